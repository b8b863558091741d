// GIF capture on a real GL context: the GIF table, frames from surfaces on the
// fixed palette and through NeuQuant, the looping and delay extensions, saving
// into a buffer and into a save-area file, and what is refused. Every GIF made
// is decoded again with giflib.
// The data-structure helpers before the X headers, whose Bool macro they would trip over.
#include "../Function/DsTestSupport.h"
#include "Graphics_API/CommonOpenGL/GL_TestContext.h"

#include <gif_lib.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "Base/NeuQuant.h"
#include "Buffer/Buffer_Manager.h"
#include "Buffer/IBuffer.h"
#include "Function/Function_Misc.h"
#include "Graphics/Graphics_Main.h"
#include "Graphics/Graphics_Primitives.h"
#include "Graphics/Graphics_Surface.h"
#include "Graphics/Graphics_Texture.h"
#include "IO/save_area_fixture.h"
#include "Runner/GameData_State.h"
#include "QuietErrors.h"

using dstest::Call;
using dstest::Num;

namespace {


// A decoded GIF, released at the end.
struct Decoded {
  // Stays null when the data cannot be opened or decoded, so every test asserts on it before
  // looking at frames.
  GifFileType* gif = nullptr;
  std::string bytes;
  size_t at = 0;
  // DGifOpen starts reading through Read before it returns, so the bytes and the read position
  // must already be in place when the body runs. A GIF that opens but fails in DGifSlurp is closed
  // here and the pointer cleared, which keeps the destructor from closing it twice.
  explicit Decoded(std::string data) : bytes(std::move(data)) {
    int error = 0;
    gif = DGifOpen(this, Read, &error);
    if (gif != nullptr && DGifSlurp(gif) != GIF_OK) {
      DGifCloseFile(gif, &error);
      gif = nullptr;
    }
  }
  ~Decoded() {
    int error = 0;
    if (gif != nullptr) DGifCloseFile(gif, &error);
  }
  // The giflib input callback, which finds its Decoded through UserData. At the end of the data it
  // hands over fewer bytes than asked, down to 0, and giflib takes the short count as a read
  // error.
  static int Read(GifFileType* g, GifByteType* out, int n) {
    auto* self = static_cast<Decoded*>(g->UserData);
    const size_t take = std::min(size_t(n), self->bytes.size() - self->at);
    memcpy(out, self->bytes.data() + self->at, take);
    self->at += take;
    return int(take);
  }
  // The palette index of a pixel, with rows stored from the top. In a frame 32 wide, (31, 5) is
  // raster byte 5 * 32 + 31 = 191. Nothing is range checked, so the frame count has to be asserted
  // first.
  int Index(int frame, int x, int y) const {
    const SavedImage& f = gif->SavedImages[frame];
    return f.RasterBits[y * f.ImageDesc.Width + x];
  }
  // A frame's own colour map takes precedence over the one shared by the whole GIF, as the format
  // demands.
  GifColorType Colour(int frame, int x, int y) const {
    const ColorMapObject* map = gif->SavedImages[frame].ImageDesc.ColorMap;
    if (map == nullptr) map = gif->SColorMap;
    return map->Colors[Index(frame, x, y)];
  }
};

// Copies only the used part of the buffer, so the result outlives it. An unknown id gives an empty
// string, which Decoded then turns into a null GIF.
std::string BufferBytes(int32_t id) {
  IBuffer* b = Buffer_Get(id);
  return b != nullptr ? std::string(reinterpret_cast<const char*>(b->data), size_t(b->used)) : std::string();
}

class GifCaptureTest : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    // A skip in the base SetUp only leaves that function, so it has to be asked for again here and
    // in TearDown.
    if (IsSkipped()) return;
    saveArea_.SetUp();
    ASSERT_TRUE(GR_D3D_Init(TestGL().window, kTestWindowSize, kTestWindowSize, 0));
    ASSERT_TRUE(Start_Frame());
    g_Header.version2 = true;
    Function_Clear();
    Misc_Register();
    Buffer_Register();
    // The tests count live buffers and expect the first GIF's buffer to have id 0, so each one has
    // to start from an empty table.
    Buffer_FreeAll();
    QuietErrors_Begin();
  }
  void TearDown() override {
    if (IsSkipped()) return;
    g_Header.version2 = false;
    End_Frame(false);
    while (Surface_StackDepth() > 0) Surface_ResetTarget();
    // Comes after the loop that pops the target stack, so that no surface is freed while it is
    // still a render target.
    Surface_FreeAll();
    Texture_FreeAll();
    Buffer_FreeAll();
    QuietErrors_End();
    saveArea_.TearDown();
  }
  // A surface of one colour, with a blue right half when `split`.
  static int32_t Surface(int w, int h, uint32_t colour, bool split = false) {
    const int32_t s = Surface_Create(w, h, -1);
    EXPECT_TRUE(Surface_SetTarget(0, s));
    Draw_Clear(colour);
    if (split) {
      // Red sits in the lowest byte of a colour, so this is opaque blue, while 0xFF0000FF in the
      // tests is opaque red.
      Draw_SetColour(0xFFFF0000u);
      Draw_Rectangle(false, float(w / 2), 0, float(w - 1), float(h - 1));
    }
    Surface_ResetTarget();
    return s;
  }
  // A fixture used as a plain member. It needs a TestBody because the one in testing::Test is pure
  // virtual, and the using lines make the inherited members callable from outside. Its SetUp and
  // TearDown run only because GifCaptureTest calls them.
  struct SaveArea : SaveAreaTest {
    void TestBody() override {}
    using SaveAreaTest::ReadBytes;
    using SaveAreaTest::SaveDir;
    using SaveAreaTest::SetUp;
    using SaveAreaTest::TearDown;
  } saveArea_;
};

TEST_F(GifCaptureTest, TheTableReusesFreedEntries) {
  EXPECT_EQ(0, Num("gif_open", {64, 64}));
  EXPECT_EQ(1, Num("gif_open", {64, 64}));
  // Saving closes entry 0, so the next open gets 0 again. Entry 1 is still open, so the one after
  // that gets 2.
  const double buffer = Num("gif_save_buffer", {0});
  EXPECT_GE(buffer, 0);
  EXPECT_EQ(0, Num("gif_open", {64, 64}));
  EXPECT_EQ(2, Num("gif_open", {64, 64}));
  EXPECT_EQ(-1, Num("gif_save_buffer", {9}));
  EXPECT_EQ(-1, Num("gif_save", {9, "x.gif"}));
  EXPECT_EQ(-1, Num("gif_open", {64}));
  EXPECT_NE(std::string::npos, dstest::LastReport().find("gif_open: must specify dimensions for gif"));
  EXPECT_EQ(-1, Num("gif_open", {0, 64}));
  // A GIF without frames: header, a 64-pixel-wide screen, trailer.
  const std::string bytes = BufferBytes(int32_t(buffer));
  // The header takes 6 bytes and the screen descriptor 7, so anything beyond 13 leaves room for
  // the trailer checked below.
  ASSERT_GT(bytes.size(), 13u);
  EXPECT_EQ("GIF", bytes.substr(0, 3));
  EXPECT_EQ(64, uint8_t(bytes[6]) | uint8_t(bytes[7]) << 8);
  EXPECT_EQ(';', bytes.back());
}

// GIFs opened and never saved go, with the buffers they were written into,
// when every buffer goes (game end, restart, shutdown).
TEST_F(GifCaptureTest, GifsLeftOpenGoWithTheBuffers) {
  EXPECT_EQ(0, Num("gif_open", {16, 16}));
  EXPECT_EQ(1, Num("gif_open", {16, 16}));
  // Opening a GIF already creates its buffer, before any frame is added.
  EXPECT_EQ(2, Buffer_CountLive());
  Buffer_FreeAll();
  EXPECT_EQ(0, Buffer_CountLive());
  EXPECT_EQ(-1, Num("gif_save_buffer", {0}));
  EXPECT_EQ(-1, Num("gif_save_buffer", {1}));
  EXPECT_EQ(0, Num("gif_open", {16, 16}));
}

TEST_F(GifCaptureTest, FixedPaletteFramesWithOffsetLoopAndDelay) {
  const double gif = Num("gif_open", {32, 32, 0x0000FF /* red */});
  const int32_t red = Surface(32, 32, 0xFF0000FFu);
  // The arguments after the surface are the delay, the x and y offsets and the quantiser, where 0
  // picks the fixed palette. With an x offset of 16, GIF column 31 would come from surface column
  // 47, which lies outside the 32 columns.
  EXPECT_EQ(0, Num("gif_add_surface", {gif, red, 7, 16, 0, 0}));
  EXPECT_EQ(0, Num("gif_add_surface", {gif, red, 9, 0, 0, 0}));
  Decoded d(BufferBytes(int32_t(Num("gif_save_buffer", {gif}))));
  ASSERT_NE(nullptr, d.gif);
  EXPECT_EQ(224, d.gif->SBackGroundColor);
  ASSERT_EQ(2, d.gif->ImageCount);
  EXPECT_EQ(224, d.Index(0, 0, 0));
  EXPECT_EQ(224, d.Index(0, 31, 5)) << "outside the surface: the background index";
  EXPECT_EQ(224, d.Index(1, 31, 31));
  for (int frame = 0; frame < 2; ++frame) {
    const SavedImage& f = d.gif->SavedImages[frame];
    // The loop extension takes two blocks, the application name and its data, and the graphics
    // control block is the third. Asserting the count first keeps the indexing below in range.
    ASSERT_EQ(3, f.ExtensionBlockCount);
    EXPECT_EQ(APPLICATION_EXT_FUNC_CODE, f.ExtensionBlocks[0].Function);
    EXPECT_EQ(0, memcmp("NETSCAPE2.0", f.ExtensionBlocks[0].Bytes, 11));
    // Sub-block 1 followed by a 16-bit loop count of 0, which means repeat for ever.
    EXPECT_EQ(0, memcmp("\x01\x00\x00", f.ExtensionBlocks[1].Bytes, 3));
    GraphicsControlBlock control{};
    ASSERT_EQ(GIF_OK, DGifSavedExtensionToGCB(d.gif, frame, &control));
    EXPECT_EQ(frame == 0 ? 7 : 9, control.DelayTime);
    EXPECT_EQ(NO_TRANSPARENT_COLOR, control.TransparentColor);
  }
  // Index 224 is 111 000 00 in binary. The values agree with 3 bits of red, 3 of green and 2 of
  // blue, each taken near the middle of its step: 7 * 32 + 15 = 239, 15 and 31.
  const GifColorType c = d.gif->SColorMap->Colors[224];
  EXPECT_EQ(239, c.Red);
  EXPECT_EQ(15, c.Green);
  EXPECT_EQ(31, c.Blue);
}

TEST_F(GifCaptureTest, NeuQuantFramesKeepTheColours) {
  const double gif = Num("gif_open", {32, 32});
  const int32_t s = Surface(32, 32, 0xFF00FF00u /* green */, true);
  EXPECT_EQ(0, Num("gif_add_surface", {gif, s, 4, 0, 16}));  // the lowest 16 rows lie outside
  Decoded d(BufferBytes(int32_t(Num("gif_save_buffer", {gif}))));
  ASSERT_NE(nullptr, d.gif);
  ASSERT_EQ(1, d.gif->ImageCount);
  // A quantised frame carries its own colour map, which Colour then prefers.
  ASSERT_NE(nullptr, d.gif->SavedImages[0].ImageDesc.ColorMap);
  // Quantised colours are only approximate, so the three channel differences may add up to 6. For
  // green, (2, 253, 1) passes with a sum of 5.
  auto near = [](GifColorType c, int r, int g, int b) {
    return std::abs(c.Red - r) + std::abs(c.Green - g) + std::abs(c.Blue - b) <= 6;
  };
  EXPECT_TRUE(near(d.Colour(0, 2, 2), 0, 255, 0));
  EXPECT_TRUE(near(d.Colour(0, 30, 2), 0, 0, 255));
  EXPECT_TRUE(near(d.Colour(0, 5, 20), 0, 0, 0)) << "outside the surface: black";
}

TEST_F(GifCaptureTest, SmallFramesNeedTheFixedPalette) {
  const double gif = Num("gif_open", {16, 16});
  const int32_t s = Surface(16, 16, 0xFF0000FFu);
  // With the quantiser argument left out the frame goes through NeuQuant, which refuses these 16 *
  // 16 = 256 pixels. The GIF stays open and usable, so the fixed palette call below succeeds and
  // is the only frame counted at the end.
  EXPECT_EQ(-1, Num("gif_add_surface", {gif, s, 1}));
  EXPECT_STREQ("Gif too small", Error_LastMessage()) << "a runtime error, not a report";
  EXPECT_EQ(0, Num("gif_add_surface", {gif, s, 1, 0, 0, 0}));
  EXPECT_EQ(-1, Num("gif_add_surface", {gif, s + 50, 1}));
  EXPECT_EQ(-1, Num("gif_add_surface", {gif + 5, s, 1}));
  Decoded d(BufferBytes(int32_t(Num("gif_save_buffer", {gif}))));
  ASSERT_NE(nullptr, d.gif);
  EXPECT_EQ(1, d.gif->ImageCount);
}

TEST_F(GifCaptureTest, SaveWritesAFileIntoTheSaveArea) {
  const double gif = Num("gif_open", {32, 32});
  EXPECT_EQ(0, Num("gif_add_surface", {gif, Surface(32, 32, 0xFF0000FFu), 2}));
  EXPECT_EQ(0, Num("gif_save", {gif, "shots/first.gif"}));
  EXPECT_EQ(-1, Num("gif_save", {gif, "shots/first.gif"})) << "the entry is closed";
  EXPECT_EQ(0, Buffer_CountLive()) << "the GIF's buffer is deleted after the save";
  Decoded d(SaveArea::ReadBytes(saveArea_.SaveDir() / "shots" / "first.gif"));
  ASSERT_NE(nullptr, d.gif);
  EXPECT_EQ(1, d.gif->ImageCount);
}

// The script may delete a GIF's buffer while the GIF is open and its id may go
// to a new buffer: saving then touches nothing of that buffer and says the GIF
// is lost.
TEST_F(GifCaptureTest, SavingAfterTheBufferWasDeletedLeavesTheIdsNewBuffer) {
  // Each pass must leave no live buffer behind, because the next one again expects its GIF to get
  // buffer id 0.
  for (const char* save : {"gif_save", "gif_save_buffer"}) {
    const double gif = Num("gif_open", {32, 32});
    EXPECT_EQ(0, Num("gif_add_surface", {gif, Surface(32, 32, 0xFF0000FFu), 2, 0, 0, 0}));
    ASSERT_EQ(1, Buffer_CountLive());
    const int32_t buffer = 0;  // the GIF's
    ASSERT_NE(nullptr, Buffer_Get(buffer));
    Call("buffer_delete", {buffer});
    // The new buffer must land on the freed id, or the test would not exercise the mix-up at all.
    ASSERT_EQ(buffer, Num("buffer_create", {3, 0, 1}));
    Call("buffer_write", {buffer, 1 /* u8 */, 7});
    const double answer = std::string(save) == "gif_save" ? Num(save, {gif, "lost.gif"}) : Num(save, {gif});
    EXPECT_EQ(-1, answer) << save;
    EXPECT_NE(std::string::npos, dstest::LastReport().find(std::string(save) + ": the GIF's buffer was deleted"))
        << save;
    ASSERT_NE(nullptr, Buffer_Get(buffer)) << save;
    // Exactly the one byte written above: neither the frame data nor a trailer has been added to
    // the new buffer.
    EXPECT_EQ(std::string("\7", 1), BufferBytes(buffer)) << save;
    EXPECT_FALSE(std::filesystem::exists(saveArea_.SaveDir() / "lost.gif"));
    Call("buffer_delete", {buffer});
  }
}

// Four flat colours are learnt and mapped back within a few steps.
TEST(NeuQuantTest, LearnsTheColoursOfAnImage) {
  std::vector<uint32_t> pixels(64 * 64);
  const uint32_t colours[] = {0x0000C8, 0x00B400, 0x960000, 0x40A0E0};  // (b << 16 | g << 8 | r)
  // Each colour fills one 32 by 32 quadrant. The pixel at x 40, y 10 gets colour 0 * 2 + 1 = 1,
  // and the one at x 40, y 40 gets colour 3.
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) pixels[size_t(y) * 64 + x] = colours[(y / 32) * 2 + x / 32];
  NeuQuant q(pixels.data(), int32_t(pixels.size()));
  // The order matters: the index is built over the learnt colours, and Map searches that index.
  q.Learn();
  q.BuildIndex();
  for (uint32_t c : colours) {
    const int r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
    uint8_t er, eg, eb;
    // Map takes blue, green, red, whereas Entry gives back red, green, blue.
    q.Entry(q.Map(b, g, r), &er, &eg, &eb);
    EXPECT_LE(std::abs(er - r) + std::abs(eg - g) + std::abs(eb - b), 6) << std::hex << c;
  }
}

}  // namespace
