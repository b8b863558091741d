// The debug overlay: its font page and glyph table, the frame timing behind
// fps_real with an injected clock, the text geometry through the recording
// batcher, the tap handling, and glyphs drawn under Xvfb and read back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "DrawRecorder.h"
#include "Graphics/Graphics_Camera.h"
#include "Graphics/Graphics_DebugOverlay.h"
#include "Graphics/Graphics_Main.h"
#include "Graphics/Graphics_Embedded.h"
#include "Graphics_API/CommonOpenGL/GL_Matrices.h"
#include "Graphics_API/CommonOpenGL/GL_TestContext.h"

namespace {

int64_t g_clock = 0;
int g_flags = 0;
int g_pointerX = 0, g_pointerY = 0;
bool g_released = false;

class DebugOverlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = DebugOverlay_Links();
    DebugOverlay_Links() = DebugOverlayLinks{};
    DebugOverlay_Links().flags = &g_flags;
    DebugOverlay_Links().now = [] { return g_clock; };
    DebugOverlay_Reset();
    g_flags = 0;
    g_clock = 1000000;
  }
  void TearDown() override {
    DebugOverlay_Reset();
    DebugOverlay_Links() = saved_;
  }
  DebugOverlayLinks saved_{};
};

// The alpha of the font page at (x, y).
uint8_t PageAlpha(int x, int y) {
  const uint8_t* block = EmbeddedImage_GetData(kEmbeddedDebugFont);
  uint32_t pixel;
  memcpy(&pixel, block + 16 + (static_cast<size_t>(y) * 256 + x) * 4, 4);
  return static_cast<uint8_t>(pixel >> 24);
}

TEST(DebugFont, TheGlyphTableHoldsTheKnownEntries) {
  struct Case {
    int code;
    uint8_t u, v, w, h;
  } cases[] = {{32, 255, 2, 7, 13}, {65, 14, 32, 11, 13}, {103, 75, 65, 10, 14}, {127, 152, 81, 14, 15},
               {136, 134, 103, 13, 13}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const uint8_t* g = DebugOverlay_Glyph(c.code);
    ASSERT_NE(nullptr, g);
    EXPECT_EQ((std::vector<uint8_t>{c.u, c.v, c.w, c.h}), (std::vector<uint8_t>{g[0], g[1], g[2], g[3]}));
  }
  EXPECT_EQ(nullptr, DebugOverlay_Glyph(31));
  EXPECT_EQ(nullptr, DebugOverlay_Glyph(137));
}

// Every drawn glyph lies on the page, is 4..18 wide and 13..15 high, has ink,
// overlaps no other glyph; the page is clear outside the glyphs.
TEST(DebugFont, ThePageHoldsEveryGlyphAndNothingElse) {
  if (EmbeddedImage_GetData(kEmbeddedDebugFont) == nullptr) EmbeddedImages_Init(nullptr);
  ASSERT_EQ(256 * 128 * 4 + 16, EmbeddedImage_GetSize(kEmbeddedDebugFont));
  std::vector<int> owner(256 * 128, -1);
  for (int code = 33; code <= 136; ++code) {
    SCOPED_TRACE(code);
    const uint8_t* g = DebugOverlay_Glyph(code);
    EXPECT_GE(g[2], 4);
    EXPECT_LE(g[2], 18);
    EXPECT_GE(g[3], 13);
    EXPECT_LE(g[3], 15);
    ASSERT_LE(g[0] + g[2], 256);
    ASSERT_LE(g[1] + g[3], 128);
    int ink = 0;
    for (int y = g[1]; y < g[1] + g[3]; ++y)
      for (int x = g[0]; x < g[0] + g[2]; ++x) {
        EXPECT_EQ(-1, owner[y * 256 + x]) << "overlaps " << owner[y * 256 + x];
        owner[y * 256 + x] = code;
        ink += PageAlpha(x, y) > 128;
      }
    EXPECT_GT(ink, 3);
  }
  int stray = 0;
  for (int i = 0; i < 256 * 128; ++i)
    if (owner[i] < 0 && PageAlpha(i % 256, i / 256) != 0) ++stray;
  EXPECT_EQ(0, stray);
}

TEST_F(DebugOverlayTest, FramesSetFpsRealAndCountThemselves) {
  int32_t before = DebugOverlay_FrameCounter();
  DebugOverlay_BeginFrame();
  g_clock += 16667;
  DebugOverlay_EndFrame();
  EXPECT_NEAR(60.0f, DebugOverlay_FpsReal(), 0.01f);
  for (int i = 0; i < 9; ++i) {
    DebugOverlay_BeginFrame();
    g_clock += 20000;
    DebugOverlay_EndFrame();
  }
  EXPECT_EQ(before + 10, DebugOverlay_FrameCounter());
  EXPECT_NEAR(50.0f, DebugOverlay_FpsReal(), 0.01f);
}

TEST_F(DebugOverlayTest, BarsBeyondTheLimitAreDropped) {
  DebugOverlay_BeginFrame();
  for (int i = 0; i < 1100; ++i) {
    DebugOverlay_BarBegin(0xFF00FF00u, "bar");
    DebugOverlay_BarEnd();
  }
  EXPECT_EQ(kDebugOverlayMaxBars, DebugOverlay_BarCount());
  // A bar begun outside a frame starts one.
  DebugOverlay_EndFrame();
  DebugOverlay_BarBegin(0xFF00FF00u, "late");
  EXPECT_EQ(2, DebugOverlay_BarCount());  // "Total" and the late bar
  DebugOverlay_EndFrame();
}

// A click on CLOSE closes the panel and the menu, and counts as the first tap
// of the menu sequence.
TEST_F(DebugOverlayTest, CloseClosesThePanelAndCountsAsATap) {
  g_WindowWidth = g_WindowHeight = g_DeviceWidth = g_DeviceHeight = 400;
  DebugOverlay_Links().pointer = [](int* x, int* y) {
    *x = g_pointerX;
    *y = g_pointerY;
    return true;
  };
  DebugOverlay_Links().leftReleased = [] { return g_released; };
  g_released = true;
  g_flags = kOverlayPanel | kOverlayMenu;
  // The menu's FPS switch.
  g_pointerX = 20;
  g_pointerY = 15;
  DebugOverlay_HandleMouse();
  EXPECT_EQ(kOverlayPanel | kOverlayMenu | kOverlayFps, g_flags);
  g_pointerX = 400 - 50;
  g_pointerY = 85;
  DebugOverlay_HandleMouse();
  EXPECT_EQ(kOverlayFps, g_flags);
  g_released = false;
  DebugOverlay_HandleMouse();
  EXPECT_EQ(kOverlayFps, g_flags);
}

class DebugOverlayDrawTest : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    if (IsSkipped()) return;
    saved_ = DebugOverlay_Links();
    DebugOverlay_Links() = DebugOverlayLinks{};
    DebugOverlay_Init();
  }
  void TearDown() override { DebugOverlay_Links() = saved_; }
  static std::vector<float> QuadLefts(const std::vector<RecordedBatch>& batches) {
    std::vector<float> out;
    for (const RecordedBatch& b : batches)
      for (size_t i = 0; i < b.tc.size(); i += 6) out.push_back(b.tc[i].x);
    return out;
  }
  DebugOverlayLinks saved_{};
};

TEST_F(DebugOverlayDrawTest, TabsMoveThePenToTheNextMultipleOf64) {
  DrawRecorder recorder;
  struct Case {
    float x;
    float aAt;
  } cases[] = {{10.0f, 64.0f}, {64.0f, 64.0f}, {65.5f, 128.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    int advance = DebugOverlay_Print(0xFFFFFFFFu, "\tA", 10, c.x, 5.0f, 1.0f, 1.0f);
    auto batches = recorder.Take();
    EXPECT_EQ((std::vector<float>{c.aAt}), QuadLefts(batches));
    EXPECT_EQ(static_cast<int>(c.aAt) + 11 - static_cast<int>(c.x), advance);
  }
  EXPECT_EQ(0, DebugOverlay_PrintOutlined(0xFF000000u, 0xFFFFFFFFu, 0, 0, nullptr));
  EXPECT_TRUE(recorder.Take().empty());
  // An outlined text draws five times and gives its advance + 2.
  EXPECT_EQ(11 + 2, DebugOverlay_PrintOutlined(0xFF000000u, 0xFFFFFFFFu, 20, 20, "%c", 'A'));
  EXPECT_EQ((std::vector<float>{19, 21, 19, 21, 20}), QuadLefts(recorder.Take()));
  EXPECT_EQ(28, DebugOverlay_TextWidth("A g", 3));  // 11 + 7 + 10: the space counts its width
  EXPECT_EQ(0, DebugOverlay_TextWidth("A", 0));
}

// With the frames-per-second bit on, the end of a frame draws each bar across
// the device width at 1/15 s for the full width, then five ticks a quarter
// apart, and the frame-rate line.
TEST_F(DebugOverlayDrawTest, TheBarsSpanTheirTimes) {
  int flags = kOverlayFps;
  DebugOverlay_Links().flags = &flags;
  DebugOverlay_Links().now = [] { return g_clock; };
  g_DeviceWidth = 256;
  g_clock = 5000000;
  DrawRecorder recorder;
  DebugOverlay_BeginFrame();
  g_clock += 4166;
  DebugOverlay_BarBegin(0xFF00FF00u, "Step");
  g_clock += 4167;
  DebugOverlay_BarEnd();
  g_clock += 8334;
  DebugOverlay_EndFrame();
  std::vector<RecordedBatch> batches = recorder.Take();
  ASSERT_GE(batches.size(), 3u);
  ASSERT_EQ(kPrTriangleList, batches[0].type);
  ASSERT_EQ(12, batches[0].count());
  auto xs = [](const RecordedBatch& b, int first) {
    std::vector<float> out;
    for (int i = first; i < first + 6; ++i) out.push_back(std::round(b.pc[i].x * 10.0f) / 10.0f);
    return out;
  };
  EXPECT_EQ((std::vector<float>{0, 64, 0, 64, 64, 0}), xs(batches[0], 0));
  EXPECT_EQ((std::vector<float>{16, 32, 16, 32, 32, 16}), xs(batches[0], 6));
  EXPECT_EQ(0xFF00FF00u, batches[0].pc[6].colour);
  EXPECT_EQ(kPrLineList, batches[1].type);
  std::vector<float> ticks;
  for (const VertexPC& v : batches[1].pc) ticks.push_back(v.x);
  EXPECT_EQ((std::vector<float>{0, 0, 64, 64, 128, 128, 192, 192, 256, 256}), ticks);
  EXPECT_EQ(kLayoutTextured, batches[2].layout);  // the frame-rate line
  EXPECT_NEAR(60.0f, DebugOverlay_FpsReal(), 0.01f);
}

// "A" and "g" drawn white on black at (40, 50): the screen shows the glyphs'
// shapes where the font page has them.
// The frame counter the camera cache stamps its slots with is the overlay's:
// frames the overlay saw end before the graphics frame count too.
TEST_F(DebugOverlayDrawTest, TheCameraCacheStampsWithTheOverlaysFrameCounter) {
  for (int i = 0; i < 3; ++i) {
    DebugOverlay_BeginFrame();
    DebugOverlay_EndFrame();
  }
  ASSERT_TRUE(Start_Frame());
  ASSERT_TRUE(End_Frame(false));
  EXPECT_EQ(DebugOverlay_FrameCounter(), g_GraphicsFrameCounter);
  Camera_CacheClear();
  CCamera camera;
  camera.Init();
  Camera_SetupView(&camera, 0, 0, 64, 64, 0);
  EXPECT_EQ(DebugOverlay_FrameCounter(), Camera_CacheStamp(0));
  Camera_CacheClear();
}

// The end of a frame leaves the world matrix a game left set at identity,
// and view and projection as they were, the same with the overlay off and on.
TEST_F(DebugOverlayDrawTest, TheEndOfAFrameLeavesTheSameMatricesWithAndWithoutTheOverlay) {
  DrawRecorder recorder;
  for (int flags : {0, int(kOverlayFps), int(kOverlayPanel)}) {
    SCOPED_TRACE(flags);
    DebugOverlay_Links().flags = &flags;
    float world[16], view[16], projection[16];
    Graphics_MatrixIdentity(world);
    world[12] = 100.0f;
    Graphics_SetMatrix(kMatrixWorld, world);
    float before[16];
    Graphics_GetMatrix(kMatrixWorld, before);
    ASSERT_EQ(100.0f, before[12]);
    Graphics_GetMatrix(kMatrixView, view);
    Graphics_GetMatrix(kMatrixProjection, projection);
    DebugOverlay_BeginFrame();
    DebugOverlay_EndFrame();
    float identity[16], after[16];
    Graphics_MatrixIdentity(identity);
    Graphics_GetMatrix(kMatrixWorld, after);
    EXPECT_EQ(0, memcmp(identity, after, sizeof after)) << "world";
    Graphics_GetMatrix(kMatrixView, after);
    EXPECT_EQ(0, memcmp(view, after, sizeof after)) << "view";
    Graphics_GetMatrix(kMatrixProjection, after);
    EXPECT_EQ(0, memcmp(projection, after, sizeof after)) << "projection";
  }
  DebugOverlay_Links().flags = nullptr;
}

TEST_F(DebugOverlayDrawTest, GlyphsDrawnComeBackFromTheScreen) {
  DebugOverlay_BeginDraw();
  DebugOverlay_Print(0xFFFFFFFFu, "Ag", 2, 40.0f, 50.0f, 1.0f, 1.0f);
  DebugOverlay_EndDraw();
  for (int code : {'A', 'g'}) {
    SCOPED_TRACE(code);
    const uint8_t* g = DebugOverlay_Glyph(code);
    int left = code == 'A' ? 40 : 51;
    int matched = 0, inked = 0;
    for (int y = 0; y < g[3]; ++y)
      for (int x = 0; x < g[2]; ++x) {
        uint8_t a = PageAlpha(g[0] + x, g[1] + y);
        uint32_t rgb = ScreenRGB(left + x, 50 + y);
        if (a >= 224) {
          ++inked;
          matched += (rgb & 0xFF) >= 192;
        } else if (a == 0) {
          EXPECT_LT(rgb & 0xFF, 64u) << x << "," << y;
        }
      }
    EXPECT_GT(inked, 10);
    EXPECT_GE(matched * 10, inked * 9);
  }
}

}  // namespace
