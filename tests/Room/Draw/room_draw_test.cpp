// The frame's room draw under Xvfb, read back pixel by pixel: the room
// colour, the layers through the application surface into the window, the
// application surface freed when disabled and given its size back when
// enabled again, and a surface target left set in the frame: the error, and
// no application surface shown. The surface is shown exactly, texel for
// pixel, at its own size and filtered when stretched; the window clear the
// room asks for still reaches every pixel the surface does not set, and the
// window's depth buffer.
#include "Graphics_API/CommonOpenGL/GL_TestContext.h"

#include <memory>
#include <vector>

#include "Code/Code_Error.h"
#include "Graphics/Graphics_RenderState.h"
#include "Graphics/Graphics_Main.h"
#include "Graphics/Graphics_Surface.h"
#include "Graphics/Graphics_Texture.h"
#include "IO/Window_Ports.h"
#include "Linux/Startup_Services.h"
#include "Room/Draw/Room_Draw.h"
#include "Room/Draw/Room_DrawHooks.h"
#include "Room/Draw/Room_Views.h"
#include "Room/Draw/TwoLayerRoom.h"
#include "IO/Linux/Window_Main.h"
#include "Room/Room_Main.h"
#include "Sprite/Sprite_Class.h"
#include "Sprite/Sprite_Table.h"

namespace {

class RoomDrawTest : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    if (IsSkipped()) return;
    g_WindowWidth = g_WindowHeight = kTestWindowSize;
    ASSERT_TRUE(GR_D3D_Init(TestGL().window, kTestWindowSize, kTestWindowSize, 0));
    RenderStateManager::SetRenderState(RS_BlendEnable, 0);
    Graphics_SetTextureInterpolation(false);
    Startup_RegisterSpriteGraphics();
    std::vector<uint8_t> white(4 * 4 * 4, 255);
    sprite_ = Sprite_AddFromPixels(white.data(), 4, 4, 1, false, false, 0, 0);
    ASSERT_GE(sprite_, 0);
    layers_ = std::make_unique<TwoLayerRoom>(sprite_);
    CRoom& room = layers_->room;
    room.width = room.height = kTestWindowSize;
    room.showColour = true;
    room.colour = 0xFF0000;  // blue
    WindowPlacement& p = g_WindowPlacement;
    p.applicationSurfaceEnabled = true;
    p.applicationSurfaceInUse = true;
    p.applicationWidth = p.applicationHeight = 0;
    p.keepAspect = false;
    p.restoreWidth = p.restoreHeight = -1;
    g_Error.headless = true;
  }
  void TearDown() override {
    if (IsSkipped()) return;
    while (Surface_StackDepth() > 0) Surface_ResetTarget();
    layers_.reset();
    RoomDraw_SetHooks(nullptr);
    Surface_FreeAll();
    Sprite_FreeAll();
    Texture_FreeAll();
    g_WindowPlacement = WindowPlacement{};
    Graphics_SetTextureInterpolation(true);
    g_Error.headless = false;
    Error_Reset();
  }
  void Frame() {
    ASSERT_TRUE(Start_Frame());
    DrawRoom();
  }
  std::unique_ptr<TwoLayerRoom> layers_;
  int32_t sprite_ = -1;
};

TEST_F(RoomDrawTest, TheRoomReachesTheWindowThroughTheApplicationSurface) {
  Frame();
  ASSERT_TRUE(Surface_Exists(g_ApplicationSurface));
  EXPECT_EQ(kTestWindowSize, Surface_GetWidth(g_ApplicationSurface));
  EXPECT_EQ(g_ApplicationSurface, g_GameRun.applicationSurface);
  EXPECT_EQ(Colour(255, 0, 0, 0), ScreenRGB(4, 4)) << "the deeper layer";
  EXPECT_EQ(Colour(0, 255, 0, 0), ScreenRGB(20, 20)) << "the front layer over it";
  EXPECT_EQ(Colour(0, 0, 255, 0), ScreenRGB(100, 100)) << "the room colour";
  EXPECT_EQ(0, Surface_StackDepth());
  EXPECT_EQ(0, g_GameRun.viewCurrent);
  End_Frame(false);
}

TEST_F(RoomDrawTest, AViewDrawsItsRectangleIntoItsPort) {
  layers_->room.viewsEnabled = true;
  layers_->room.views[0] = RoomViewSlot{true, 16, 16, 128, 128, 0, 0, 256, 256, 0, 0, 0, -1, -1, -1, -1, -1};
  Frame();
  // The view from (16, 16) at scale 2: room (20, 20) is window (8, 8).
  EXPECT_EQ(Colour(0, 255, 0, 0), ScreenRGB(8, 8));
  EXPECT_EQ(Colour(0, 0, 255, 0), ScreenRGB(200, 200));
  EXPECT_TRUE(g_PortMappings[0].active);
  End_Frame(false);
  layers_->room.viewsEnabled = false;
}

TEST_F(RoomDrawTest, DisablingFreesTheSurfaceAndEnablingGivesItsSizeBack) {
  g_WindowPlacement.applicationWidth = g_WindowPlacement.applicationHeight = 128;
  Frame();
  End_Frame(false);
  EXPECT_EQ(128, Surface_GetWidth(g_ApplicationSurface));
  g_WindowPlacement.applicationSurfaceEnabled = false;
  Frame();
  End_Frame(false);
  EXPECT_EQ(kNoApplicationSurface, g_ApplicationSurface);
  EXPECT_FALSE(g_WindowPlacement.applicationSurfaceInUse);
  EXPECT_EQ(kTestWindowSize, g_WindowPlacement.applicationWidth);
  g_WindowPlacement.applicationSurfaceEnabled = true;
  Frame();
  ASSERT_TRUE(Surface_Exists(g_ApplicationSurface));
  EXPECT_EQ(128, Surface_GetWidth(g_ApplicationSurface));
  EXPECT_EQ(128, g_WindowPlacement.applicationWidth);
  EXPECT_EQ(Colour(0, 255, 0, 0), ScreenRGB(40, 40)) << "room (20, 20) stretched by 2";
  End_Frame(false);
}

TEST_F(RoomDrawTest, APendingResizeIsAppliedOnTheNextFrame) {
  Frame();
  End_Frame(false);
  g_ApplicationSurfaceResize = ApplicationSurfaceResize{true, 64, 32};
  Frame();
  EXPECT_FALSE(g_ApplicationSurfaceResize.pending);
  EXPECT_EQ(64, Surface_GetWidth(g_ApplicationSurface));
  EXPECT_EQ(32, Surface_GetHeight(g_ApplicationSurface));
  EXPECT_EQ(64, g_WindowPlacement.applicationWidth);
  // Room (20, 20) on a 64 x 32 surface of the 256 x 256 room, stretched over the window: (20, 40).
  EXPECT_EQ(Colour(0, 255, 0, 0), ScreenRGB(20, 40));
  End_Frame(false);
}

TEST_F(RoomDrawTest, ASurfaceLeftSetIsReportedAndTheFrameShowsNothing) {
  // A particle system of the front layer sets a surface and never resets it.
  static int32_t leftSet = -1;
  leftSet = Surface_Create(16, 16, -1);
  ASSERT_GE(leftSet, 0);
  RoomDrawHooks hooks{};
  hooks.particleSystemDraw = [](int32_t) { Surface_SetTarget(0, leftSet); };
  RoomDraw_SetHooks(&hooks);
  CLayerParticleElement particles;
  particles.kind = LAYER_ELEMENT_PARTICLES;
  particles.systemId = 0;
  layers_->frontSprite.next = &particles;
  layers_->front.elementsTail = &particles;
  ASSERT_TRUE(Start_Frame());
  Draw_Clear(0xFF000000u);
  testing::internal::CaptureStdout();
  DrawRoom();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos,
            out.find("Unbalanced surface stack. You MUST use surface_reset_target() for each set."))
      << out;
  EXPECT_EQ(1, Surface_StackDepth()) << "the application surface is still the target";
  while (Surface_StackDepth() > 0) Surface_ResetTarget();
  EXPECT_EQ(Colour(0, 0, 0, 0), ScreenRGB(100, 100)) << "the application surface is not shown";
  End_Frame(false);
  layers_->frontSprite.next = nullptr;
  layers_->front.elementsTail = &layers_->frontSprite;
}

// Texture filtering on, as most games have it.
class ShownSurfaceTest : public RoomDrawTest {
 protected:
  void SetUp() override {
    RoomDrawTest::SetUp();
    if (IsSkipped()) return;
    Graphics_SetTextureInterpolation(true);
    Window_SetColour(0x000000);
  }
  void TearDown() override {
    if (IsSkipped()) return;
    RenderStateManager::SetRenderState(RS_ColourWriteEnable, 15);
    RoomDrawTest::TearDown();
  }
  // The window red all over, its depth 0, as a frame left it.
  static void StaleWindow() {
    Draw_Clear(0xFF0000FFu);
    glClearDepth(0.0);
    glClear(GL_DEPTH_BUFFER_BIT);
    glClearDepth(1.0);
  }
  static float WindowDepth(int x, int y) {
    float depth = -1;
    glReadPixels(x, kTestWindowSize - 1 - y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    return depth;
  }
};

TEST_F(ShownSurfaceTest, AtItsOwnSizeEveryTexelIsOnePixel) {
  // A checker of single pixels in the back layer's corner.
  std::vector<uint8_t> checker(4 * 4 * 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      uint8_t* p = &checker[(y * 4 + x) * 4];
      const bool light = (x + y) % 2 == 0;
      p[0] = light ? 255 : 0;
      p[1] = light ? 200 : 40;
      p[2] = light ? 0 : 90;
      p[3] = 255;
    }
  const int32_t sprite = Sprite_AddFromPixels(checker.data(), 4, 4, 1, false, false, 0, 0);
  ASSERT_GE(sprite, 0);
  layers_->backSprite.spriteIndex = sprite;
  layers_->backSprite.xscale = layers_->backSprite.yscale = 1;
  layers_->backSprite.blend = 0xFFFFFF;
  layers_->backSprite.x = layers_->backSprite.y = 100;
  Frame();
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ((x + y) % 2 == 0 ? Colour(255, 200, 0, 0) : Colour(0, 40, 90, 0), ScreenRGB(100 + x, 100 + y))
          << x << ", " << y;
  End_Frame(false);
}

TEST_F(ShownSurfaceTest, StretchedItIsStillFiltered) {
  g_WindowPlacement.applicationWidth = g_WindowPlacement.applicationHeight = 128;
  Frame();
  // The red layer ends at surface column 16 (room 32), window column 32:
  // window pixel 31 lies between surface texels 15 (red) and 16 (blue).
  const uint32_t between = ScreenRGB(31, 4);
  const int red = static_cast<int>(between & 0xFF), blue = static_cast<int>(between >> 16 & 0xFF);
  EXPECT_GT(red, 0) << std::hex << between;
  EXPECT_LT(red, 255) << std::hex << between;
  EXPECT_GT(blue, 0) << std::hex << between;
  EXPECT_LT(blue, 255) << std::hex << between;
  End_Frame(false);
}

TEST_F(ShownSurfaceTest, TheWindowClearStillReachesDepthUnderACoveringSurface) {
  layers_->room.clearDisplayBuffer = true;
  ASSERT_TRUE(Start_Frame());
  StaleWindow();
  DrawRoom();
  EXPECT_EQ(Colour(0, 0, 255, 0), ScreenRGB(100, 100)) << "the room colour, over the whole window";
  EXPECT_EQ(Colour(255, 0, 0, 0), ScreenRGB(4, 4));
  EXPECT_FLOAT_EQ(1.0f, WindowDepth(100, 100));
  End_Frame(false);
}

TEST_F(ShownSurfaceTest, TheWindowClearStillReachesTheBarsBesideAKeptAspect) {
  layers_->room.clearDisplayBuffer = true;
  g_WindowPlacement.keepAspect = true;
  g_WindowPlacement.applicationWidth = 128;
  g_WindowPlacement.applicationHeight = 64;
  ASSERT_TRUE(Start_Frame());
  StaleWindow();
  DrawRoom();
  // A band 256 x 128 from y = 64; the window colour above and below it.
  EXPECT_EQ(Colour(0, 0, 0, 0), ScreenRGB(100, 10));
  EXPECT_EQ(Colour(0, 0, 0, 0), ScreenRGB(100, 250));
  EXPECT_EQ(Colour(0, 0, 255, 0), ScreenRGB(100, 150));
  EXPECT_FLOAT_EQ(1.0f, WindowDepth(100, 10));
  End_Frame(false);
}

TEST_F(ShownSurfaceTest, TheWindowClearStillGivesTheChannelsTheSurfaceLeavesAlone) {
  layers_->room.clearDisplayBuffer = true;
  ASSERT_TRUE(Start_Frame());
  StaleWindow();
  RenderStateManager::SetRenderState(RS_ColourWriteEnable, 14);  // green, blue and alpha only
  DrawRoom();
  RenderStateManager::SetRenderState(RS_ColourWriteEnable, 15);
  EXPECT_EQ(Colour(0, 0, 255, 0), ScreenRGB(100, 100)) << "red from the window colour, blue from the surface";
  End_Frame(false);
}

}  // namespace
