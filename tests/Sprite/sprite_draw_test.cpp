// Sprites on screen and from files: frames drawn through the real texture
// draws under Xvfb and read back pixel by pixel (frame choice, culling, the
// stretched and simple forms), and sprite_add from PNG, JPEG and GIF files in
// a temporary save area.
#include "Graphics_API/CommonOpenGL/GL_TestContext.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Graphics/Graphics_Main.h"
#include "Graphics/Graphics_Primitives.h"
#include "Graphics/Graphics_Surface.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics/ImageEncoders.h"
#include "IO/LoadSave.h"
#include "Javascript/Instance.h"
#include "Linux/Startup_Services.h"
#include "Platform/MemoryManager.h"
#include "Sprite/Sprite_Class.h"
#include "Sprite/Sprite_Draw.h"
#include "Sprite/Sprite_Table.h"

namespace {

using image_encoders::Bytes;

// Frame f of the test strip is one solid colour.
const uint32_t kFrameColours[4] = {Colour(255, 0, 0, 0), Colour(0, 255, 0, 0), Colour(0, 0, 255, 0),
                                   Colour(255, 255, 0, 0)};

class SpriteDrawTest : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    if (IsSkipped()) return;
    g_WindowWidth = g_WindowHeight = kTestWindowSize;
    ASSERT_TRUE(GR_D3D_Init(TestGL().window, kTestWindowSize, kTestWindowSize, 0));
    RenderStateManager::SetRenderState(RS_BlendEnable, 0);
    Graphics_SetTextureInterpolation(false);
    Startup_RegisterSpriteGraphics();
    g_CullingOff = false;  // as a view's set-up leaves it, whatever projection an earlier test set
    // A strip of four 4 x 4 frames, red, green, blue, yellow.
    std::vector<uint8_t> rgba(16 * 4 * 4, 255);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 16; ++x) {
        uint32_t c = kFrameColours[x / 4];
        for (int k = 0; k < 3; ++k) rgba[size_t(y * 16 + x) * 4 + size_t(k)] = uint8_t(c >> (8 * k));
      }
    index_ = Sprite_AddFromPixels(rgba.data(), 16, 4, 4, false, false, 2, 2);
    ASSERT_GE(index_, 0);
    sprite_ = Sprite_Get(index_);
  }
  void TearDown() override {
    if (IsSkipped()) return;
    Sprite_FreeAll();
    Texture_FreeAll();
    Draw_ResetColour();
    Graphics_SetTextureInterpolation(true);
  }
  // Draws with f between a cleared frame and its read-back.
  template <typename F>
  void Frame(F f) {
    ASSERT_TRUE(Start_Frame());
    Draw_Clear(0xFF000000u);
    f();
    ASSERT_TRUE(End_Frame(true));
  }
  int32_t index_ = -1;
  CSprite* sprite_ = nullptr;
};

TEST_F(SpriteDrawTest, FrameChoiceOfTheGeneralAndInstanceForms) {
  struct Case {
    float subimage;
    int frame;
  } cases[] = {{0, 0}, {1.5f, 1}, {7.9f, 3}, {-0.5f, 3}, {-1, 3}, {4, 0}};
  for (const Case& c : cases) {
    Frame([&] { SpriteDraw(sprite_, 0xFFFFFF, c.subimage, 100, 100, 4, 4, 0, 1); });
    // Origin (2, 2) at 4x: the frame covers 92..107.
    EXPECT_EQ(kFrameColours[c.frame], ScreenRGB(100, 100)) << c.subimage;
    EXPECT_EQ(kFrameColours[c.frame], ScreenRGB(92, 92)) << c.subimage;
    EXPECT_EQ(kFrameColours[c.frame], ScreenRGB(107, 107)) << c.subimage;
    EXPECT_EQ(Colour(0, 0, 0, 0), ScreenRGB(91, 100)) << c.subimage;
    EXPECT_EQ(Colour(0, 0, 0, 0), ScreenRGB(108, 100)) << c.subimage;
  }
  // The instance form truncates: -0.5 is frame 0.
  CInstance instance(60, 60, 1, -1, false);
  instance.i_imageindex = -0.5f;
  Frame([&] { SpriteDrawInstance(sprite_, &instance); });
  EXPECT_EQ(kFrameColours[0], ScreenRGB(60, 60));
  EXPECT_EQ(kFrameColours[0], ScreenRGB(58, 58));
  EXPECT_EQ(Colour(0, 0, 0, 0), ScreenRGB(57, 58));
}

TEST_F(SpriteDrawTest, SimpleAndStretchedForms) {
  Frame([&] {
    SpriteDrawSimple(sprite_, 2, 20, 20);                             // 18..21
    sprite_->DrawStretched(1, 0xFFFFFF, 40, 40, 8, 2, 1);             // 40..47 x 40..41
    sprite_->DrawStretched(1, 0xFFFFFF, 60, 40, 0, 20, 1);            // nothing
    sprite_->DrawPart(3, 0xFFFFFF, 0, 0, 2, 2, 80, 80, 1, 1, 1);      // 80..81
  });
  EXPECT_EQ(kFrameColours[2], ScreenRGB(18, 18));
  EXPECT_EQ(kFrameColours[2], ScreenRGB(21, 21));
  EXPECT_EQ(Colour(0, 0, 0, 0), ScreenRGB(22, 21));
  EXPECT_EQ(kFrameColours[1], ScreenRGB(47, 41));
  EXPECT_EQ(Colour(0, 0, 0, 0), ScreenRGB(48, 41));
  EXPECT_EQ(Colour(0, 0, 0, 0), ScreenRGB(47, 42));
  EXPECT_EQ(Colour(0, 0, 0, 0), ScreenRGB(60, 45));
  EXPECT_EQ(kFrameColours[3], ScreenRGB(81, 81));
  EXPECT_EQ(Colour(0, 0, 0, 0), ScreenRGB(82, 81));
}

TEST_F(SpriteDrawTest, SpritesOutsideTheCullRectangleAreNotDrawn) {
  // A cull rectangle narrower than the window: the sprite at x 20 with radius
  // 3 (x 1) lies wholly left of it.
  Graphics_UpdateCullBounds();
  g_GraphicsView.cullLeft = 50;
  g_GraphicsView.cullStale = false;
  Frame([&] {
    SpriteDraw(sprite_, 0xFFFFFF, 0, 20, 20, 1, 1, 0, 1);
    SpriteDraw(sprite_, 0xFFFFFF, 0, 48, 20, 1, 1, 0, 1);  // reaches 50 within its radius
  });
  EXPECT_EQ(Colour(0, 0, 0, 0), ScreenRGB(20, 20));
  EXPECT_EQ(kFrameColours[0], ScreenRGB(48, 20));
  // With culling switched off (a script projection) it is drawn.
  g_GraphicsView.cullLeft = 50;
  g_GraphicsView.cullStale = false;
  g_CullingOff = true;
  Frame([&] { SpriteDraw(sprite_, 0xFFFFFF, 0, 20, 20, 1, 1, 0, 1); });
  g_CullingOff = false;
  EXPECT_EQ(kFrameColours[0], ScreenRGB(20, 20));
  g_GraphicsView.cullStale = true;
}

class SpriteFileTest : public SpriteDrawTest {
 protected:
  void SetUp() override {
    SpriteDrawTest::SetUp();
    if (IsSkipped()) return;
    dir_ = std::filesystem::temp_directory_path() / ("sprite_files_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    oldHome_ = getenv("HOME") != nullptr ? getenv("HOME") : "";
    setenv("HOME", dir_.c_str(), 1);
    SaveArea_SetGameName("spritetest");
  }
  void TearDown() override {
    if (!IsSkipped()) {
      setenv("HOME", oldHome_.c_str(), 1);
      SaveArea_SetGameName("spritetest");
      std::filesystem::remove_all(dir_);
    }
    SpriteDrawTest::TearDown();
  }
  void Save(const char* name, const Bytes& data) {
    ASSERT_TRUE(File_WriteSave(name, data.data(), data.size())) << name;
  }
  std::filesystem::path dir_;
  std::string oldHome_;
};

// A 96 x 32 image of three solid 32 x 32 squares, red, green and blue.
Bytes StripRGB() {
  Bytes rgb(96 * 32 * 3, 0);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 96; ++x) rgb[size_t(y * 96 + x) * 3 + size_t(x / 32)] = 255;
  return rgb;
}

TEST_F(SpriteFileTest, StripsFromPngJpegAndGif) {
  Save("strip.png", image_encoders::EncodePNG(96, 32, PNG_COLOR_TYPE_RGB, 8, StripRGB()));
  Save("strip.jpg", image_encoders::EncodeJPEG(96, 32, 3, StripRGB()));
  // GIF: palette entries 0 and 7 of the test palette in two halves.
  Bytes raster(96 * 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 96; ++x) raster[size_t(y * 96 + x)] = x < 48 ? 0 : 7;
  Save("strip.gif", image_encoders::EncodeGIF(96, 32, raster, -1));
  struct Case {
    const char* file;
    int32_t frames, count, width;
  } cases[] = {{"strip.png", 3, 3, 32}, {"strip.png", 0, 1, 96}, {"strip.png", 5, 5, 19},
               {"strip.jpg", 3, 3, 32}, {"strip.gif", 2, 2, 48}};
  for (const Case& c : cases) {
    int32_t before = Sprite_GetCount();
    int32_t index = Sprite_Add(c.file, c.frames, false, false, false, true, 0, 0);
    ASSERT_EQ(before, index) << c.file;
    CSprite* s = Sprite_Get(index);
    EXPECT_EQ(c.count, s->frameCount) << c.file;
    EXPECT_EQ(c.width, s->width) << c.file;
    EXPECT_EQ(32, s->height) << c.file;
    EXPECT_EQ(index, Sprite_Find(("__newsprite" + std::to_string(index)).c_str()));
  }
  // The second PNG frame drawn: green, exactly.
  int32_t png = Sprite_Add("strip.png", 3, false, false, false, true, 0, 0);
  Frame([&] { SpriteDrawSimple(Sprite_Get(png), 1, 10, 10); });
  EXPECT_EQ(Colour(0, 255, 0, 0), ScreenRGB(10, 10));
  EXPECT_EQ(Colour(0, 255, 0, 0), ScreenRGB(41, 41));
  EXPECT_EQ(Colour(0, 0, 0, 0), ScreenRGB(42, 41));
}

TEST_F(SpriteFileTest, FailedAddsDropTheirSlot) {
  Save("broken.png", Bytes{0x89, 'P', 'N', 'G', 1, 2, 3});
  const int32_t count = Sprite_GetCount();
  testing::internal::CaptureStdout();
  EXPECT_EQ(-1, Sprite_Add("missing.png", 1, false, false, false, true, 0, 0));
  EXPECT_EQ(-1, Sprite_Add("broken.png", 1, false, false, false, true, 0, 0));
  // Capitals are not a URL scheme: looked up as a file (absent).
  EXPECT_EQ(-1, Sprite_Add("HTTP://example/a.png", 1, false, false, false, true, 0, 0));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(count, Sprite_GetCount());
  Save("ok.png", image_encoders::EncodePNG(96, 32, PNG_COLOR_TYPE_RGB, 8, StripRGB()));
  EXPECT_EQ(count, Sprite_Add("ok.png", 1, false, false, false, true, 0, 0));
  EXPECT_EQ(count, Sprite_Find(("__newsprite" + std::to_string(count)).c_str()));
}

TEST_F(SpriteFileTest, DuplicatesOwnTheirFramesAndMerges) {
  int32_t copy = Sprite_Duplicate(index_);
  ASSERT_GE(copy, 0);
  CSprite* c = Sprite_Get(copy);
  EXPECT_EQ(4, c->frameCount);
  EXPECT_TRUE(c->ownsPageEntries);
  const char* error = nullptr;
  EXPECT_TRUE(c->Merge(sprite_, &error));
  EXPECT_EQ(8, c->frameCount);
  Frame([&] { SpriteDrawSimple(c, 6, 30, 30); });
  EXPECT_EQ(kFrameColours[2], ScreenRGB(30, 30));
  EXPECT_TRUE(Sprite_Assign(index_, copy));
  EXPECT_EQ(8, sprite_->frameCount);
  EXPECT_STREQ(Sprite_GetName(index_), sprite_->name);
}

// A frame sent in bands of rows (as a large downloaded image is, a bounded
// amount a frame) takes several calls, and draws every band as drawn whole.
TEST_F(SpriteDrawTest, AFrameSentInBandsDrawsEveryRow) {
  constexpr int kWidth = 64, kHeight = 40;
  auto* rgba = static_cast<uint8_t*>(MemAlloc(size_t(kWidth) * kHeight * 4));
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const uint32_t c = kFrameColours[y / 10] | 0xFF000000u;
      memcpy(rgba + (size_t(y) * kWidth + x) * 4, &c, 4);
    }
  SpriteStrip strip;
  ASSERT_TRUE(Sprite_CutStrip(rgba, kWidth, kHeight, 1, false, false, true, &strip));
  // Seven rows' worth a call: 40 rows take six calls.
  int calls = 1;
  while (!Sprite_StripMakeTextures(&strip, int64_t(kWidth) * 4 * 7)) ASSERT_LT(++calls, 100);
  EXPECT_EQ(6, calls);
  const int32_t index = Sprite_AddEmpty();
  CSprite* sprite = Sprite_Get(index);
  ASSERT_TRUE(sprite->LoadFromStrip(&strip, false, false, false, 0, 0));
  strip.Free();
  for (int y : {0, 6, 7, 9, 10, 20, 27, 28, 39}) {
    Frame([&] { SpriteDraw(sprite, 0xFFFFFF, 0, 100, 100, 1, 1, 0, 1); });
    EXPECT_EQ(kFrameColours[y / 10], ScreenRGB(100 + 33, 100 + y)) << "row " << y;
  }
}

}  // namespace
