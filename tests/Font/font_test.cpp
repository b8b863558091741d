// Fonts: glyph search, FONT entries of both layouts, sprite fonts, the font
// table, the texture size of file fonts, glyph quads seen through the real
// batcher, and a font file from the system's fonts rendered through FreeType
// into its glyph cache and read back from the screen under Xvfb.
#include "Graphics_API/CommonOpenGL/GL_TestContext.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Font/Font_Class.h"
#include "Font/Font_Descriptor.h"
#include "Graphics/DrawRecorder.h"
#include "Graphics/Graphics_Main.h"
#include "Graphics/Graphics_Primitives.h"
#include "Graphics/Graphics_Text.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics_API/CommonOpenGL/GL_Textures.h"
#include "IO/LoadSave.h"
#include "Linux/Startup_Services.h"
#include "Support/MemoryStream.h"

namespace {

// A line of code points from plain ASCII (kept alive for the statement).
std::vector<uint32_t> Line(const char* text) {
  std::vector<uint32_t> out(text, text + strlen(text));
  out.push_back(0);
  return out;
}
#define L32(text) Line(text).data()

constexpr const char* kSystemFace = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct GlyphSpec {
  uint16_t c;
  int16_t x, y, w, h, shift, offset;
};

// A font from glyph records alone, the way the built-in description builds one.
void MakeFont(CFontTS* font, const std::vector<GlyphSpec>& specs, int page = -1, float scaleX = 1.0f) {
  std::vector<BuiltinGlyph> glyphs;
  for (const GlyphSpec& s : specs) glyphs.push_back({FontGlyph{s.c, s.x, s.y, s.w, s.h, s.shift, s.offset, 0}, nullptr});
  BuiltinFontDescription d{"f", "Face", 12, 0, 0, 32, 127, scaleX, 1.0f, static_cast<int32_t>(glyphs.size()),
                           glyphs.data(), 0, 0, nullptr};
  font->MakeFromDescription(d);
  if (page >= 0) {
    // The glyph quads sample this page through an entry covering it.
    TexturePage* p = Texture_Get(page);
    static TexturePageEntry entry;
    entry = TexturePageEntry{0, 0, p->width, p->height, 0, 0, p->width, p->height, p->width, p->height,
                             static_cast<int16_t>(page)};
    font->texturePageEntry = &entry;
  }
}

TEST(FontGlyphs, SearchFindsCharactersAndFallsBackToTheBoxGlyph) {
  CFontTS font;
  MakeFont(&font, {{32, 0, 0, 0, 0, 4, 0}, {65, 0, 0, 5, 5, 6, 0}, {66, 0, 0, 5, 5, 7, 0}, {0x25AF, 0, 0, 5, 5, 9, 0}});
  const struct {
    uint32_t asked, found;
  } cases[] = {{65, 65}, {66, 66}, {32, 32}, {67, 0x25AF}, {0x25AF, 0x25AF}, {0x10000 + 65, 0x25AF}};
  for (auto c : cases) {
    FontGlyph* g = font.GetGlyph(c.asked);
    ASSERT_NE(nullptr, g) << c.asked;
    EXPECT_EQ(c.found, g->character) << c.asked;
  }
  CFontTS one;
  MakeFont(&one, {{65, 0, 0, 5, 5, 6, 0}});
  EXPECT_NE(nullptr, one.GetGlyph(65));
  EXPECT_EQ(nullptr, one.GetGlyph(66));
  EXPECT_EQ(nullptr, one.GetGlyph(0x25AF));
  CFontTS empty;
  EXPECT_EQ(nullptr, empty.GetGlyph(65));
  EXPECT_EQ(0, empty.TextWidth(L32("AB")));
}

TEST(FontGlyphs, WidthTruncatesTheRunningTotalAtEachGlyph) {
  CFontTS font;
  MakeFont(&font, {{65, 0, 0, 3, 3, 3, 0}}, -1, 0.5f);
  EXPECT_EQ(3, font.TextWidth(L32("AAA")));  // 1.5 -> 1, 2.5 -> 2, 3.5 -> 3
  EXPECT_EQ(0, font.TextWidth(nullptr));
  EXPECT_EQ(0, font.TextWidth(L32("xyz")));
}

// A FONT entry in a small image: entry at 16, names and glyphs after it.
struct ChunkImage {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(256, 0);
  void Put(size_t at, uint32_t v) { memcpy(&bytes[at], &v, 4); }
};

TEST(FontChunk, EntriesOfBothLayoutsReadSizeRangeAndGlyphs) {
  struct Case {
    int version;
    uint32_t sizeWord;
    float size;
    uint32_t range;
    int charset, antiAlias;
    int ascender;
  };
  float negative = -12.5f;
  uint32_t negativeBits;
  memcpy(&negativeBits, &negative, 4);
  const Case cases[] = {{16, 12, 12.0f, 32, 0, 0, 0},
                        {17, 12, 12.0f, 32u | 1u << 16 | 3u << 24, 1, 2, 7},
                        {17, negativeBits, 12.5f, 32, 0, 0, 7}};
  for (const Case& c : cases) {
    ChunkImage img;
    const size_t e = 16;
    img.Put(e + 4, 200);  // display name
    memcpy(&img.bytes[200], "Sans", 5);
    img.Put(e + 8, c.sizeWord);
    img.Put(e + 20, c.range);
    img.Put(e + 24, 90);
    float one = 1.0f;
    memcpy(&img.bytes[e + 32], &one, 4);
    memcpy(&img.bytes[e + 36], &one, 4);
    size_t count = e + 40;
    if (c.version > 16) {
      img.Put(e + 40, static_cast<uint32_t>(c.ascender));
      count += 4;
    }
    img.Put(count, 2);
    img.Put(count + 4, 150);  // 'B' listed first: the loader sorts the pointers
    img.Put(count + 8, 120);
    const FontGlyph a{65, 1, 2, 3, 9, 4, 0, 0}, b{66, 5, 2, 3, 11, 4, 0, 0};
    memcpy(&img.bytes[120], &a, 16);
    memcpy(&img.bytes[150], &b, 16);
    CFontTS font;
    char error[64] = "";
    ASSERT_TRUE(font.LoadFromChunk(&img.bytes[e], img.bytes.data(), 256, c.version, error, sizeof error)) << error;
    EXPECT_FLOAT_EQ(c.size, font.GetSize()) << c.version;
    EXPECT_EQ(c.charset, font.charset);
    EXPECT_EQ(c.antiAlias, font.antiAlias);
    EXPECT_EQ(c.ascender, font.ascenderOffset);
    EXPECT_EQ(32, font.GetFirst());
    EXPECT_EQ(90, font.GetLast());
    EXPECT_STREQ("Sans", font.GetName());
    EXPECT_EQ(2, font.glyphCount);
    EXPECT_EQ(11, font.lineHeight);
    ASSERT_NE(nullptr, font.GetGlyph(65));
    EXPECT_EQ(1, font.GetGlyph(65)->x);
    // A glyph offset past the image is refused.
    img.Put(count + 8, 250);
    CFontTS bad;
    EXPECT_FALSE(bad.LoadFromChunk(&img.bytes[e], img.bytes.data(), 256, c.version, error, sizeof error));
  }
}

// A sprite of 26 frames 10 wide, whose frame j has content from column j % 3.
struct TestSprites {
  static bool Usable(int s) { return s == 4; }
  static int Frames(int) { return 26; }
  static int Width(int) { return 10; }
  static int Height(int) { return 12; }
  static bool Extent(int, int frame, int* left, int* right) {
    if (frame >= 26) return false;
    *left = frame % 3;
    *right = 8 + frame % 2;
    return true;
  }
  static void DrawFrame(int, int frame, float x, float, float, float, float, uint32_t, float) {
    drawn.push_back({frame, x});
  }
  static void DrawPart(int, int, float, float, float, float, float, uint32_t, uint32_t, uint32_t, uint32_t, float) {}
  struct Drawn {
    int frame;
    float x;
  };
  static inline std::vector<Drawn> drawn;
};

class FontTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = Font_SpriteLink();
    Font_SpriteLink() = FontSpriteLink{TestSprites::Usable, TestSprites::Frames, TestSprites::Width, TestSprites::Height,
                                       TestSprites::Extent, TestSprites::DrawFrame, TestSprites::DrawPart};
    Font_Init();
  }
  void TearDown() override {
    Font_Shutdown();
    Font_SpriteLink() = saved_;
  }
  FontSpriteLink saved_{};
};

TEST_F(FontTableTest, ASpriteFontOfTwentySixFramesHasTwentySevenGlyphs) {
  const int index = Font_AddSprite(4, 65, true, 1);
  CFontTS* font = Font_Get(index);
  ASSERT_NE(nullptr, font);
  EXPECT_EQ(27, font->glyphCount);
  EXPECT_EQ(32, font->GetFirst());
  EXPECT_EQ(59, font->GetLast());
  int widest = -999;
  for (int j = 0; j < 26; ++j) {
    const FontGlyph* g = font->GetGlyph(static_cast<uint32_t>(65 + j));
    ASSERT_NE(nullptr, g);
    EXPECT_EQ(j, g->width);  // the frame index
    EXPECT_EQ(8 + j % 2 - j % 3 + 1, g->shift);
    EXPECT_EQ(-(j % 3), g->offset);
    widest = std::max<int>(widest, g->shift);
  }
  EXPECT_EQ(widest, font->GetGlyph(32)->shift);
  // Spaces advance without drawing.
  TestSprites::drawn.clear();
  font->Draw(L32("A B"), 0xFFFFFF, 100, 0, 1);
  ASSERT_EQ(2u, TestSprites::drawn.size());
  EXPECT_EQ(1, TestSprites::drawn[1].frame);
  EXPECT_FLOAT_EQ(100.0f + 9 + widest + -1, TestSprites::drawn[1].x);
  // A text with its own space keeps it and appends nothing.
  CFontTS* own = Font_Get(Font_AddSpriteExt(4, "A B", false, 2));
  EXPECT_EQ(3, own->glyphCount);
  EXPECT_EQ(12, own->GetGlyph(32)->shift);
  EXPECT_EQ(1, own->GetGlyph(32)->width);
  // A missing sprite gives an empty font that still takes a slot.
  const int missing = Font_AddSprite(9, 65, false, 0);
  EXPECT_TRUE(Font_Exists(missing));
  EXPECT_EQ(0, Font_Get(missing)->glyphCount);
}

TEST_F(FontTableTest, TheTableGrowsByFiveAndNeverReusesSlots) {
  for (int i = 0; i < 6; ++i) EXPECT_EQ(i, Font_AddSprite(4, 65, false, 0));
  EXPECT_EQ(6, Font_Count());
  EXPECT_STREQ("__newfont5", Font_GetName(5));
  EXPECT_EQ(3, Font_Find("__newfont3"));
  EXPECT_TRUE(Font_Delete(2));
  EXPECT_FALSE(Font_Delete(2));
  EXPECT_STREQ("<undefined>", Font_GetName(2));
  EXPECT_EQ(-1, Font_Find("__newfont2"));
  EXPECT_EQ(6, Font_AddSprite(4, 65, false, 0));
  EXPECT_EQ(7, Font_Count());
  EXPECT_EQ(6, Font_CountLive());
  EXPECT_FALSE(Font_ReplaceSprite(7, 4, 65, false, 0));
  EXPECT_TRUE(Font_ReplaceSprite(2, 4, 97, false, 0));
  EXPECT_STREQ("", Font_GetName(2));  // the name went with the delete; the refilled slot has none
  EXPECT_NE(nullptr, Font_Get(2)->GetGlyph(97));
}

TEST(FontTextureSize, TheEdgeHoldsTheWantedCellsWithinFourTimes) {
  struct Case {
    int start, w4, h4, glyphs, first, last, edge;
  };
  const Case cases[] = {
      {1024, 24, 24, 3000, 32, 127, 256},  // 96 wanted: 1820, 455 > 384, 113 <= 384
      {1024, 24, 24, 50, 32, 127, 256},    // only 50 glyphs in the face: 113 <= 200
      {1024, 24, 24, 3000, 32, 32, 1024},  // first = last: every glyph may get a cell
      {64, 24, 24, 10, 32, 127, 64},       // the start fits 4 cells: stays (25 > 40 is false)
      {1024, 40, 60, 96, 0, 255, 512},     // 436 > 384, then 109
      // Never above the largest texture the back end makes.
      {32768, 504, 604, 6000, 32, 32, 16384},  // 3527 <= 24000: no halving
      {20000, 504, 604, 6000, 32, 32, 16384},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.edge, Font_ChooseTextureSize(c.start, c.w4, c.h4, c.glyphs, c.first, c.last, 16384))
        << c.w4 << "x" << c.h4 << " " << c.glyphs;
}

// --- drawing through GL ------------------------------------------------------------

class FontDrawTest : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    if (IsSkipped()) return;
    Startup_WireResourceGraphics();
    Texture_FreeAll();
    Colour_SetCornerIdMode(false);
    g_DrawDepth = 0.0f;
    page_ = Texture_CreateEmpty(64, 32, false, 0, 0);
    Text_Reset();
  }
  void TearDown() override {
    if (IsSkipped()) return;
    Font_Shutdown();
    Text_Shutdown();
    Texture_FreeAll();
  }
  int page_ = -1;
};

TEST_F(FontDrawTest, GlyphQuadsCarryABorderTexelAndAdvanceByTheShift) {
  CFontTS font;
  MakeFont(&font, {{65, 2, 3, 5, 6, 10, 1}, {66, 9, 3, 4, 6, 9, 0}}, page_);
  DrawRecorder recorder;
  font.Draw(L32("AB"), 0x00FF00, 100, 20, 1.0f);  // the page's first use sends it to GL
  recorder.Take();
  font.Draw(L32("AB"), 0x00FF00, 100, 20, 1.0f);
  auto batches = recorder.Take();
  ASSERT_EQ(1u, batches.size());  // one line, one page: one batch
  const auto& v = batches[0].tc;
  ASSERT_EQ(12u, v.size());
  EXPECT_EQ(kPrTriangleList, batches[0].type);
  EXPECT_FLOAT_EQ(100.0f, v[0].x);          // off 1 - 1
  EXPECT_FLOAT_EQ(107.0f, v[1].x);          // + w + 2
  EXPECT_FLOAT_EQ(19.0f, v[0].y);           // top is y - 1
  EXPECT_FLOAT_EQ(27.0f, v[2].y);           // + h + 2
  EXPECT_FLOAT_EQ(109.0f, v[6].x);          // B starts at pen 110, off 0, minus 1
  EXPECT_FLOAT_EQ(1.0f / 64, v[0].u);       // gx - 1
  EXPECT_FLOAT_EQ(2.0f / 32, v[0].v);       // gy - 1
  EXPECT_FLOAT_EQ(8.0f / 64, v[1].u);       // gx - 1 + w + 2
  EXPECT_EQ(0xFF00FF00u, v[0].colour);
  // Corner ids mark the corners in the low bits of red and blue.
  Colour_SetCornerIdMode(true);
  font.Draw(L32("A"), 0xFFFFFF, 0, 0, 1.5f);
  batches = recorder.Take();
  Colour_SetCornerIdMode(false);
  ASSERT_EQ(1u, batches.size());
  const uint32_t corners[6] = {0xFFFEFFFE, 0xFFFEFFFF, 0xFFFFFFFE, 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFEFFFE};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(corners[i], batches[0].tc[i].colour) << i;
}

TEST_F(FontDrawTest, TheAscenderOffsetAndTheRotationThresholdMoveTheQuads) {
  CFontTS font;
  MakeFont(&font, {{65, 2, 3, 5, 6, 10, 0}}, page_);
  font.ascenderOffset = 3;
  font.scaleY = 2.0f;
  DrawRecorder recorder;
  font.Draw(L32("A"), 0xFFFFFF, 0, 50, 1.0f);
  auto b = recorder.Take();
  ASSERT_EQ(1u, b.size());
  EXPECT_FLOAT_EQ(50.0f - 6.0f - 1.0f, b[0].tc[0].y);
  font.DrawTransformed(L32("A"), 0xFFFFFF, 0, 50, 1, 1, 0.0005f, 1.0f);
  b = recorder.Take();
  EXPECT_FLOAT_EQ(50.0f - 3.0f - 1.0f, b[0].tc[0].y);  // unrotated path: the border row is scaled by ys
  EXPECT_FLOAT_EQ(-1.0f, b[0].tc[0].x);
  font.DrawTransformed(L32("A"), 0xFFFFFF, 0, 50, 1, 1, 0.001f, 1.0f);
  b = recorder.Take();
  EXPECT_NEAR(50.0f - 3.0f + 1.0f, b[0].tc[0].y, 1e-3);  // rotated path: plus one
}

TEST_F(FontDrawTest, TextIsSplitAlignedAndSeparatedIntoQuads) {
  Font_Init();
  const int index = Font_AddSprite(-1, 65, false, 0);  // a slot to replace below
  ASSERT_EQ(0, index);
  CFontTS* font = Font_Get(index);
  MakeFont(font, {{65, 2, 3, 5, 6, 10, 0}, {66, 9, 3, 5, 6, 10, 0}, {35, 20, 3, 5, 6, 10, 0}}, page_);
  ASSERT_TRUE(Text_SetFont(index));
  struct Case {
    const char* text;
    int halign, valign, separation;
    std::vector<std::pair<float, float>> starts;  // left x and top y of each quad
  };
  const Case cases[] = {
      {"AB", 0, 0, 20, {{49, 9}, {59, 9}}},
      {"AB", 1, 0, 20, {{39, 9}, {49, 9}}},        // width 20, moved by -10
      {"AB", 2, 0, 20, {{29, 9}, {39, 9}}},
      {"A#B", 0, 0, 20, {{49, 9}, {49, 29}}},      // '#' breaks the line
      {"A\\#B", 0, 0, 20, {{49, 9}, {59, 9}, {69, 9}}},  // an escaped '#' is drawn
      {"A\r\nB", 0, 0, 15, {{49, 9}, {49, 24}}},   // CR LF is one break
      {"A\n\nB", 0, 0, 15, {{49, 9}, {49, 39}}},   // two breaks leave an empty line
      {"A#B", 0, 2, 20, {{49, -31}, {49, -11}}},   // bottom: up by separation x lines
      {"A#B", 0, 1, 20, {{49, -11}, {49, 9}}},
      {"A#B", 0, 0, -1, {{49, 9}, {49, 15}}},      // -1: the line height (6)
  };
  for (const Case& c : cases) {
    Text_SetHAlign(c.halign);
    Text_SetVAlign(c.valign);
    DrawRecorder recorder;
    Text_Draw(c.text, c.separation, -1, 50, 10);
    std::vector<VertexTC> v;
    for (auto& b : recorder.Take()) v.insert(v.end(), b.tc.begin(), b.tc.end());
    ASSERT_EQ(c.starts.size() * 6, v.size()) << c.text;
    for (size_t q = 0; q < c.starts.size(); ++q) {
      EXPECT_FLOAT_EQ(c.starts[q].first, v[q * 6].x) << c.text << " quad " << q;
      EXPECT_FLOAT_EQ(c.starts[q].second, v[q * 6].y) << c.text << " quad " << q;
    }
  }
  Text_SetHAlign(0);
  Text_SetVAlign(0);
  EXPECT_EQ(20, Text_GetWidth("AB#A", -1));
  EXPECT_EQ(26, Text_GetHeight("A#B", 20, -1));
  EXPECT_EQ(12, Text_GetHeight("A#B", -1, -1));
  EXPECT_EQ(0, Text_GetHeight("", 20, -1));
  // An index that names no font selects the default font.
  EXPECT_FALSE(Text_SetFont(99));
  EXPECT_EQ(-1, Text_GetFont());
}

// --- a font file through FreeType ------------------------------------------------------

// --- fonts of the stream form ---------------------------------------------------

// A stream-form font: 'A' at (1, 1) and 'B' at (9, 1), each 4 x 4, in a
// 16 x 8 alpha bitmap where only 'A's square is opaque.
MemoryStream* StreamFont(int32_t version, int64_t cutTo = -1) {
  MemoryStream built(0);
  MemoryStream* out = &built;
  out->WriteInt32(version);
  out->WriteString("Stream Face");
  out->WriteInt32(14);
  out->WriteBool(true);
  out->WriteBool(false);
  out->WriteInt32(32 | 2 << 16);
  out->WriteInt32(127);
  for (int c = 0; c < 256; ++c) {
    const bool a = c == 'A', b = c == 'B';
    const int32_t v[6] = {a ? 1 : b ? 9 : 0, a || b ? 1 : 0, a || b ? 4 : 0, a || b ? 4 : 0, a || b ? 5 : 0, 0};
    for (int32_t x : v) out->WriteInt32(x);
  }
  out->WriteInt32(16);
  out->WriteInt32(8);
  MemoryStream bitmap(0);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) {
      const uint8_t alpha = x >= 1 && x < 5 && y >= 1 && y < 5 ? 255 : 0;
      bitmap.WriteBytes(&alpha, 1);
    }
  if (version == 540) {
    out->WriteCompressedStream(&bitmap);
  } else {
    out->WriteInt32(int32_t(bitmap.GetPosition()));
    out->WriteBytes(bitmap.GetData(), bitmap.GetPosition());
  }
  // A stream exactly as long as what was written (or cut shorter).
  auto* exact = new MemoryStream(0);
  exact->WriteBytes(built.GetData(), cutTo >= 0 ? std::min(cutTo, built.GetPosition()) : built.GetPosition());
  exact->SetPosition(0);
  return exact;
}

// White text on black drawn with the font; the number of lit pixels and
// their leftmost column.
std::pair<int, int> DrawLit(CFontTS* font, const char* text, float x, float y) {
  Graphics_Clear(0xFF000000u, 0, 3, 1.0f);
  RenderStateManager::SetRenderState(RS_BlendEnable, 1);
  font->Draw(L32(text), 0xFFFFFF, x, y, 1.0f);
  Graphics_Flush();
  int lit = 0, left = 1 << 20;
  uint8_t* p = Screen_ReadPixels(0, 0, kTestWindowSize, kTestWindowSize);
  for (int py = 0; py < kTestWindowSize; ++py)
    for (int px = 0; px < kTestWindowSize; ++px)
      if (p[(py * kTestWindowSize + px) * 4] >= 128) {
        ++lit;
        left = std::min(left, px);
      }
  MemoryManager_Free(p);
  return {lit, left};
}

TEST_F(FontDrawTest, StreamFontsOfBothVersionsDrawFromTheirOwnBitmap) {
  for (int32_t version : {540, 800}) {
    SCOPED_TRACE(version);
    std::unique_ptr<MemoryStream> stream(StreamFont(version));
    CFontTS font;
    ASSERT_TRUE(font.LoadFromStream(stream.get()));
    EXPECT_STREQ("Stream Face", font.GetName());
    EXPECT_EQ(14.0f, font.GetSize());
    EXPECT_TRUE(font.GetBold());
    EXPECT_EQ(32, font.GetFirst());
    EXPECT_EQ(2, font.charset);
    EXPECT_EQ(127, font.GetLast());
    EXPECT_EQ(256, font.glyphCount);
    EXPECT_EQ(4, font.lineHeight);
    const FontGlyph* a = font.GetGlyph('A');
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(1, a->x);
    EXPECT_EQ(5, a->shift);
    EXPECT_EQ(0, font.GetGlyph(200)->width) << "every code below 256 has a record";
    EXPECT_EQ(16 * 8, font.bitmapSize);
    ASSERT_GE(font.texture, 0) << "the 8-bit bitmap became a texture";
    EXPECT_EQ(0xFFFFFFFFu, *reinterpret_cast<uint32_t*>(Texture_GetImage(font.texture) + (1 * 16 + 1) * 4));
    EXPECT_EQ(0x00FFFFFFu, *reinterpret_cast<uint32_t*>(Texture_GetImage(font.texture)));
    // 'A' lights its 4 x 4 square; 'B' samples a clear part of the bitmap.
    const auto [litA, leftA] = DrawLit(&font, "A", 40, 40);
    EXPECT_EQ(16, litA);
    EXPECT_EQ(40, leftA);
    EXPECT_EQ(0, DrawLit(&font, "B", 40, 40).first);
    EXPECT_EQ(16, DrawLit(&font, "BA", 40, 40).first);
    EXPECT_EQ(45, DrawLit(&font, "BA", 40, 40).second) << "B advances the pen by its shift";
  }
}

TEST_F(FontDrawTest, StreamFontsThatAreCutShortLeaveTheFontEmpty) {
  CFontTS font;
  std::unique_ptr<MemoryStream> wrongVersion(StreamFont(541));
  EXPECT_FALSE(font.LoadFromStream(wrongVersion.get()));
  std::unique_ptr<MemoryStream> shortTable(StreamFont(800, 2000));
  EXPECT_FALSE(font.LoadFromStream(shortTable.get()));
  EXPECT_EQ(0, font.glyphCount);
  EXPECT_EQ(nullptr, font.GetName());
  // The bitmap's bytes end early, in either form.
  for (int32_t version : {540, 800}) {
    std::unique_ptr<MemoryStream> whole(StreamFont(version));
    std::unique_ptr<MemoryStream> cut(StreamFont(version, whole->GetSize() - 20));
    EXPECT_FALSE(font.LoadFromStream(cut.get())) << version;
    EXPECT_EQ(nullptr, font.bitmap);
    EXPECT_EQ(-1, font.texture);
    EXPECT_EQ(0, font.glyphCount);
  }
}

TEST_F(FontDrawTest, ACopyKeepsDrawingAfterTheOriginalIsGone) {
  std::unique_ptr<MemoryStream> stream(StreamFont(800));
  auto original = std::make_unique<CFontTS>();
  ASSERT_TRUE(original->LoadFromStream(stream.get()));
  CFontTS copy;
  copy.Assign(original.get());
  EXPECT_STREQ("Stream Face", copy.GetName());
  EXPECT_NE(original->GetName(), copy.GetName());
  EXPECT_NE(original->texture, copy.texture);
  EXPECT_NE(original->bitmap, copy.bitmap);
  EXPECT_EQ(256, copy.glyphCount);
  original.reset();
  EXPECT_EQ(16, DrawLit(&copy, "A", 40, 40).first);
  // A font made from glyph records on a page of its own: the copy draws the same quads.
  CFontTS records;
  MakeFont(&records, {{65, 2, 3, 5, 6, 10, 1}}, page_);
  CFontTS recordsCopy;
  recordsCopy.Assign(&records);
  DrawRecorder recorder;
  records.Draw(L32("A"), 0xFFFFFF, 10, 10, 1.0f);
  auto a = recorder.Take();
  recordsCopy.Draw(L32("A"), 0xFFFFFF, 10, 10, 1.0f);
  auto b = recorder.Take();
  ASSERT_EQ(1u, a.size());
  ASSERT_EQ(1u, b.size());
  ASSERT_EQ(a[0].tc.size(), b[0].tc.size());
  for (size_t i = 0; i < a[0].tc.size(); ++i) {
    EXPECT_EQ(a[0].tc[i].x, b[0].tc[i].x);
    EXPECT_EQ(a[0].tc[i].u, b[0].tc[i].u);
  }
}

class FontFileTest : public FontDrawTest {
 protected:
  void SetUp() override {
    FontDrawTest::SetUp();
    if (IsSkipped()) return;
    char pattern[] = "/tmp/fonttestXXXXXX";
    home_ = mkdtemp(pattern);
    saved_ = getenv("HOME") != nullptr ? getenv("HOME") : "";
    setenv("HOME", home_.c_str(), 1);
    SaveArea_SetGameName("fonttest");
    FILE* in = fopen(kSystemFace, "rb");
    if (in == nullptr) GTEST_SKIP() << "no " << kSystemFace << " (fonts-dejavu-core)";
    std::string dir = std::string(GetSavePrePend());
    FILE* out = fopen((dir + "sans.ttf").c_str(), "wb");
    ASSERT_NE(nullptr, out);
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, in)) > 0) fwrite(buffer, 1, n, out);
    fclose(in);
    fclose(out);
    Font_Init();
    g_FontTextureSize = 1024;
    g_FontAddAntiAlias = true;
  }
  void TearDown() override {
    FontDrawTest::TearDown();
    if (!home_.empty()) {
      std::string command = "rm -rf '" + home_ + "'";
      if (system(command.c_str()) != 0) ADD_FAILURE() << "could not remove " << home_;
      setenv("HOME", saved_.c_str(), 1);
      SaveArea_SetGameName("");
    }
    g_FontTextureSize = 1024;
    g_FontAddAntiAlias = true;
  }
  // White text on black, drawn with the font at (x, y); the lit pixels' box.
  struct Box {
    int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1, lit = 0;
  };
  Box DrawAndRead(int font, const char* text, float x, float y) {
    Graphics_Clear(0xFF000000u, 0, 3, 1.0f);
    RenderStateManager::SetRenderState(RS_BlendEnable, 1);
    Text_SetFont(font);
    Draw_SetColour(0xFFFFFF);
    Text_Draw(text, -1, -1, x, y);
    Graphics_Flush();
    Box box;
    uint8_t* p = Screen_ReadPixels(0, 0, kTestWindowSize, kTestWindowSize);
    for (int py = 0; py < kTestWindowSize; ++py)
      for (int px = 0; px < kTestWindowSize; ++px) {
        if (p[(py * kTestWindowSize + px) * 4] < 128) continue;
        ++box.lit;
        box.left = std::min(box.left, px);
        box.right = std::max(box.right, px);
        box.top = std::min(box.top, py);
        box.bottom = std::max(box.bottom, py);
      }
    MemoryManager_Free(p);
    return box;
  }
  std::string home_, saved_;
};

TEST_F(FontFileTest, AFaceFromTheSaveAreaDrawsItsGlyphsOnTheScreen) {
  const int index = Font_AddFromFile("sans.ttf", false, false, 32, 127, 24);
  ASSERT_GE(index, 0);
  CFontTS* font = Font_Get(index);
  EXPECT_TRUE(font->IsFileFont());
  EXPECT_GT(font->glyphCount, 200);
  EXPECT_EQ(24.0f, font->GetSize());
  // 24 pt at 96 dpi is 32 pixels: a line of about 37.
  EXPECT_GE(font->lineHeight, 30);
  EXPECT_LE(font->lineHeight, 45);
  const Box box = DrawAndRead(index, "H", 40, 40);
  ASSERT_GT(box.lit, 40);
  // An H of a 32-pixel em: its stems are about 23 pixels tall, starting below the top of the line.
  EXPECT_GE(box.left, 40);
  EXPECT_LE(box.right, 40 + 30);
  EXPECT_GT(box.top, 40);
  EXPECT_NEAR(23, box.bottom - box.top + 1, 3);
  // Wider text lights more columns; the same text drawn again reads the same.
  const Box two = DrawAndRead(index, "HH", 40, 40);
  EXPECT_GT(two.right, box.right + 15);
  EXPECT_EQ(box.lit * 2, two.lit);
}

TEST_F(FontFileTest, ACopyOfAFileFontHasACacheOfItsOwn) {
  const int index = Font_AddFromFile("sans.ttf", false, false, 32, 127, 24);
  ASSERT_GE(index, 0);
  const std::pair<int, int> original = DrawLit(Font_Get(index), "HH", 40, 40);
  ASSERT_GT(original.first, 40);
  CFontTS copy;
  copy.Assign(Font_Get(index));
  EXPECT_TRUE(copy.IsFileFont());
  EXPECT_NE(Font_Get(index)->texture, copy.texture);
  ASSERT_TRUE(Font_Delete(index));
  EXPECT_EQ(original, DrawLit(&copy, "HH", 40, 40));
}

TEST(FontFaces, TheFaceIndexFollowsTheStyleBits) {
  struct Case {
    const char* file;
    int style, index;
  } cases[] = {
      {"DejaVuSans.ttf", 0, 0},         {"DejaVuSans.ttf", 2, -1},       {"DejaVuSans-Bold.ttf", 2, 0},
      {"DejaVuSans-Bold.ttf", 0, -1},   {"DejaVuSans-Oblique.ttf", 1, 0}, {"DejaVuSans-BoldOblique.ttf", 3, 0},
  };
  for (const Case& c : cases) {
    const std::string path = std::string("/usr/share/fonts/truetype/dejavu/") + c.file;
    FILE* in = fopen(path.c_str(), "rb");
    if (in == nullptr) GTEST_SKIP() << "no " << path;
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, in)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    fclose(in);
    EXPECT_EQ(c.index, Font_FindFaceIndex(bytes.data(), bytes.size(), c.style)) << c.file << " style " << c.style;
  }
  const uint8_t junk[64] = {1, 2, 3};
  EXPECT_EQ(-1, Font_FindFaceIndex(junk, sizeof junk, 0));
  EXPECT_EQ(-1, Font_FindFaceIndex(nullptr, 0, 0));
}

TEST_F(FontFileTest, EvictionsInOneFrameFlushFirstSoEveryGlyphStillShows) {
  // A 64-pixel texture holds few cells; drawing more distinct glyphs than cells
  // in one frame evicts cells already queued.
  const char* text = "ABCDEFGHIJKLMNOPQRSTUVWX";
  const int roomy = Font_AddFromFile("sans.ttf", false, false, 32, 32, 12);
  g_FontTextureSize = 64;
  const int tight = Font_AddFromFile("sans.ttf", false, false, 65, 70, 12);
  ASSERT_GE(roomy, 0);
  ASSERT_GE(tight, 0);
  EXPECT_LT(Font_Get(tight)->glyphCache.slotCount, 24);
  EXPECT_GE(Font_Get(roomy)->glyphCache.slotCount, 24);
  const Box reference = DrawAndRead(roomy, text, 4, 100);
  const Box evicting = DrawAndRead(tight, text, 4, 100);
  EXPECT_GT(reference.lit, 100);
  EXPECT_EQ(reference.lit, evicting.lit);
  EXPECT_EQ(reference.right, evicting.right);
}

TEST_F(FontFileTest, WithoutAntiAliasingGlyphsAreOpaqueOrClear) {
  g_FontAddAntiAlias = false;
  const int index = Font_AddFromFile("sans.ttf", false, false, 32, 127, 16);
  ASSERT_GE(index, 0);
  CFontTS* font = Font_Get(index);
  EXPECT_EQ(0, font->antiAlias);
  ASSERT_NE(nullptr, font->GetGlyph('W'));
  const uint32_t* pixels = reinterpret_cast<const uint32_t*>(Texture_GetImage(font->texture));
  const int side = font->glyphCache.textureWidth;
  int opaque = 0;
  for (int i = 0; i < side * side; ++i) {
    const uint32_t a = pixels[i] >> 24;
    ASSERT_TRUE(a == 0 || a == 255) << a;
    opaque += a == 255 ? 1 : 0;
  }
  EXPECT_GT(opaque, 20);
}

TEST_F(FontFileTest, GlyphsAreClippedToTheirCell) {
  const int index = Font_AddFromFile("sans.ttf", false, false, 32, 127, 40);
  ASSERT_GE(index, 0);
  CFontTS* font = Font_Get(index);
  // Shrink the cells far below the glyphs, then render a wide glyph.
  GlyphCache& cache = font->glyphCache;
  const int side = cache.textureWidth;
  cache.cellWidth = 6;
  cache.cellHeight = 16;
  FontGlyph* w = nullptr;  // found without rendering it
  for (int i = 0; i < font->glyphCount; ++i)
    if (font->glyphs[i]->character == 'W') w = font->glyphs[i];
  ASSERT_NE(nullptr, w);
  w->x = w->y = kGlyphNotResident;
  GlyphCacheSlot* slot = cache.Insert(w, 0, true);
  ASSERT_NE(nullptr, slot);
  const uint32_t* pixels = reinterpret_cast<const uint32_t*>(Texture_GetImage(font->texture));
  int inside = 0;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const bool inCell = x >= slot->x && x < slot->x + 6 && y >= slot->y && y < slot->y + 16;
      const uint32_t a = pixels[y * side + x] >> 24;
      if (!inCell) {
        ASSERT_EQ(0u, a) << x << "," << y;
      }
      inside += inCell && a > 0 ? 1 : 0;
    }
  EXPECT_GT(inside, 0);
}

// The dynamic texture size has no upper bound of its own, but a glyph page
// is never larger than the back end makes (here it says 2048): a 300-point
// face wanting every glyph under a setting of 32768 still draws. A setting
// of 0 or below makes no font, and says so.
TEST_F(FontFileTest, TheGlyphPageIsNeverLargerThanTheBackEndMakes) {
  const int backEnd = Graphics_GetMaxTextureSize();
  Graphics_SetMaxTextureSize(2048);
  g_FontTextureSize = 32768;
  const int big = Font_AddFromFile("sans.ttf", false, false, 32, 32, 300);
  Graphics_SetMaxTextureSize(backEnd);
  ASSERT_GE(big, 0);
  const CGLTexture* page = Texture_GetGLTexture(Font_Get(big)->texture);
  ASSERT_NE(nullptr, page);
  EXPECT_EQ(2048, page->width);
  EXPECT_GT(DrawAndRead(big, "H", 0, 0).lit, 100);
  EXPECT_EQ(32768, g_FontTextureSize);  // the setting itself is kept

  for (int setting : {0, -1}) {
    g_FontTextureSize = setting;
    testing::internal::CaptureStdout();
    // The font is not made, but its slot is added, without glyphs.
    const int none = Font_AddFromFile("sans.ttf", false, false, 32, 127, 12);
    EXPECT_EQ(Font_Count() - 1, none) << setting;
    EXPECT_EQ(nullptr, Font_Get(none)->GetGlyph('A')) << setting;
    EXPECT_FALSE(Font_ReplaceFromFile(big, "sans.ttf", 12, false, false, 32, 127)) << setting;
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, said.find("the dynamic texture size " + std::to_string(setting) + " is not a size"))
        << said;
  }
  EXPECT_TRUE(Font_Get(big)->IsFileFont());
}

// A size whose 26.6 height no face can hold is refused as 2147483647 is: the
// font has no glyphs and the console says the size could not be set. Before,
// a size past the 64-bit range (or infinite, or NaN) turned into a 1-point face.
TEST_F(FontFileTest, ASizeTheHeightCannotHoldIsRefused) {
  for (float size : {2147483647.0f, 1e19f, -1e19f, std::numeric_limits<float>::infinity(),
                     std::numeric_limits<float>::quiet_NaN()}) {
    testing::internal::CaptureStdout();
    const int index = Font_AddFromFile("sans.ttf", false, false, 32, 127, size);
    const std::string said = testing::internal::GetCapturedStdout();
    ASSERT_GE(index, 0) << size;
    EXPECT_EQ(nullptr, Font_Get(index)->GetGlyph('M')) << size;
    EXPECT_NE(std::string::npos, said.find("Unable to set font pixel size")) << size << "\n" << said;
  }
}

// A file that is missing or no font still adds a font, without glyphs: it
// measures 0 and draws nothing. A replace from such a file keeps the old font.
TEST_F(FontFileTest, AFileThatCannotBeOpenedAddsAFontWithoutGlyphsAndReplacesNothing) {
  const int good = Font_AddFromFile("sans.ttf", false, false, 32, 127, 12);
  ASSERT_EQ(0, good);
  EXPECT_EQ(1, Font_AddFromFile("missing.ttf", false, false, 32, 127, 12));
  EXPECT_EQ(2, Font_Count());
  EXPECT_EQ(nullptr, Font_Get(1)->GetGlyph('A'));
  const uint32_t text[] = {'A', 'B', 0};
  EXPECT_EQ(0, Font_Get(1)->TextWidth(text));
  EXPECT_EQ(0, DrawAndRead(1, "AB", 0, 0).lit);
  FILE* junk = fopen((std::string(GetSavePrePend()) + "junk.ttf").c_str(), "wb");
  fputs("not a font", junk);
  fclose(junk);
  EXPECT_EQ(2, Font_AddFromFile("junk.ttf", false, false, 32, 127, 12));
  EXPECT_EQ(nullptr, Font_Get(2)->GetGlyph('A'));
  EXPECT_FALSE(Font_ReplaceFromFile(good, "junk.ttf", 12, false, false, 32, 127));
  EXPECT_TRUE(Font_Get(good)->IsFileFont());
  EXPECT_NE(nullptr, Font_Get(good)->GetGlyph('A'));
  // First and last are clamped to 0..255.
  const int clamped = Font_AddFromFile("sans.ttf", false, false, -5, 300, 12);
  EXPECT_EQ(0, Font_Get(clamped)->GetFirst());
  EXPECT_EQ(255, Font_Get(clamped)->GetLast());
}

}  // namespace

namespace {

TEST(FontDescriptor, CarriesNameSizeAndStyleBits) {
  CFontTS font;
  std::vector<BuiltinGlyph> none;
  BuiltinFontDescription d{"r", "Serif", 14, 1, 1, 32, 127, 1, 1, 0, none.data(), 0, 0, nullptr};
  font.MakeFromDescription(d);
  std::unique_ptr<TFont> t(Font_MakeDescriptor(&font));
  EXPECT_STREQ("Serif", t->GetName());
  EXPECT_FLOAT_EQ(14.0f, t->GetSize());
  EXPECT_EQ(3, t->GetStyle());
  TFont copy;
  EXPECT_EQ(nullptr, copy.GetName());
  EXPECT_EQ(0, copy.GetIntValue());
  t->SetIntValue(7);
  copy.CopyFrom(t.get());
  EXPECT_STREQ("Serif", copy.GetName());
  EXPECT_NE(t->GetName(), copy.GetName());
  EXPECT_EQ(7, copy.GetIntValue());
}

}  // namespace
