// Views and the GUI layer: following an instance, port scale factors and
// mappings, the device size a room asks for, the camera cache (under a real
// GL context, since set-ups apply their matrices), the GUI transforms and
// the fit of the application surface into the window.
#include "Graphics_API/CommonOpenGL/GL_TestContext.h"

#include "Graphics/Graphics_Camera.h"
#include "Graphics/Graphics_Main.h"
#include "IO/Window_Ports.h"
#include "Room/Draw/Room_Draw.h"
#include "Room/Draw/Room_Views.h"
#include "Room/Room_Main.h"

namespace {

// A speed of -1 lets the view jump to its target at once. The fraction of p is dropped first:
// 110.9 counts as 110, left of 100 + 32, so the view moves to 110 - 32 = 78. On the right, 290 +
// 32 - 200 gives 122. The room's right edge is applied after its left one, which is why a view of
// 1200 in a room of 1000 ends at -200 and not at 0.
TEST(ViewFollow, OneAxisTable) {
  struct Case {
    const char* what;
    // The speed caps the step towards the target and not the target itself: from 0 the target is
    // 200 + 32 - 100 = 132, and speed 4 gets only as far as 4.
    float at, size, p, border, room, speed, expected;
  } cases[] = {
      {"inside the borders: unchanged", 100, 200, 200, 32, 1000, -1, 100},
      {"past the left border", 100, 200, 110.9f, 32, 1000, -1, 78},
      {"past the right border", 100, 200, 290, 32, 1000, -1, 122},
      {"at the room's right edge: clamped", 0, 100, 995, 32, 1000, -1, 900},
      {"wider than the room: negative", 0, 1200, 500, 32, 1000, -1, -200},
      {"no wider than two borders: centred", 0, 60, 300.7f, 30, 1000, -1, 270},
      {"kept inside on the left", 50, 200, 10, 32, 1000, -1, 0},
      {"a jump of 100 moves 4 at speed 4", 0, 100, 200, 32, 1000, 4, 4},
      {"going back at speed 4", 500, 100, 200, 32, 1000, 4, 496},
      {"speed 0 does not move", 100, 200, 10, 32, 1000, 0, 100},
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(c.expected, View_FollowAxis(c.at, c.size, c.p, c.border, c.room, c.speed)) << c.what;
}

// Needs no GL context: the tests point the global running room at a plain CRoom owned by the
// fixture and read the results from the global scale and mappings.
class RoomViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = g_RunRoom;
    room_.width = 2000;
    room_.height = 1000;
    // Every view starts hidden, with the same 320 x 240 rectangle for view and port, so a test
    // sets only what differs.
    for (RoomViewSlot& v : room_.views) v = RoomViewSlot{false, 0, 0, 320, 240, 0, 0, 320, 240, 0, 32, 32, -1, -1,
                                                          -1, -1, -1};
    g_RunRoom = &room_;
    g_PortScaleX = g_PortScaleY = 1.0f;
    for (PortMapping& m : g_PortMappings) m.active = false;
  }
  void TearDown() override {
    // The global must stop pointing at room_ before the fixture is destroyed.
    g_RunRoom = saved_;
    g_PortScaleX = g_PortScaleY = 1.0f;
    for (PortMapping& m : g_PortMappings) m.active = false;
  }
  CRoom room_;
  CRoom* saved_ = nullptr;
};

// The two ports together cover 640 x 240, so a surface of 1280 x 480 gives 2 on both axes. The
// mappings keep the port position unscaled: 320, not 640.
TEST_F(RoomViewsTest, TwoPortsSideBySideOnAWideSurfaceScaleByTwo) {
  room_.viewsEnabled = true;
  room_.views[0].visible = true;
  room_.views[1].visible = true;
  room_.views[1].xport = 320;
  room_.views[1].xview = 640;
  g_WindowPlacement.applicationWidth = 1280;
  g_WindowPlacement.applicationHeight = 480;
  Room_UpdateViews();
  EXPECT_FLOAT_EQ(2.0f, g_PortScaleX);
  EXPECT_FLOAT_EQ(2.0f, g_PortScaleY);
  ASSERT_TRUE(g_PortMappings[1].active);
  EXPECT_FLOAT_EQ(320.0f, g_PortMappings[1].portX);
  EXPECT_FLOAT_EQ(640.0f, g_PortMappings[1].viewX);
  for (int v = 2; v < ROOM_SLOT_COUNT; ++v) EXPECT_FALSE(g_PortMappings[v].active) << v;
}

TEST_F(RoomViewsTest, ViewsOffRemoveEveryMappingAndKeepTheScale) {
  // Switched on by hand, so that the update has something to remove in every slot; view 0 is
  // visible to show that the room's own switch overrules it.
  for (int v = 0; v < ROOM_SLOT_COUNT; ++v) g_PortMappings[v].active = true;
  room_.viewsEnabled = false;
  room_.views[0].visible = true;
  Room_UpdateViews();
  for (int v = 0; v < ROOM_SLOT_COUNT; ++v) EXPECT_FALSE(g_PortMappings[v].active) << v;
  EXPECT_FLOAT_EQ(1.0f, g_PortScaleX);
  EXPECT_FLOAT_EQ(1.0f, g_PortScaleY);
}

// With views off the room's size counts, with views on the extent of the visible ports; either is
// limited to the 1920 x 1080 display. The 4 x 4 port shows that the large room no longer matters
// and that 8 is the floor.
TEST_F(RoomViewsTest, DeviceSizeTable) {
  struct Case {
    const char* what;
    int roomW, roomH;
    bool views;
    int portW, portH;
    int expectedW, expectedH;
  } cases[] = {
      {"room larger than the display, views off", 4000, 3000, false, 0, 0, 1920, 1080},
      {"room smaller than the display", 640, 360, false, 0, 0, 640, 360},
      {"one tiny port: at least 8", 4000, 3000, true, 4, 4, 8, 8},
      {"a port past the display", 640, 360, true, 2500, 700, 1920, 700},
  };
  for (const Case& c : cases) {
    room_.width = c.roomW;
    room_.height = c.roomH;
    room_.viewsEnabled = c.views;
    room_.views[0].visible = c.views;
    room_.views[0].wport = c.portW;
    room_.views[0].hport = c.portH;
    int w = 0, h = 0;
    Room_DeviceSizeFor(&room_, 1920, 1080, &w, &h);
    EXPECT_EQ(c.expectedW, w) << c.what;
    EXPECT_EQ(c.expectedH, h) << c.what;
  }
}

// The smaller of the two ratios wins. For 1920 x 1080, 1920 / 640 = 3 and 1080 / 480 = 2.25, so
// the picture is 1440 x 1080 and the 480 left over are split into two bands of 240.
TEST(ApplicationSurfaceFit, KeepAspectBands) {
  struct Case {
    float sw, sh, w, h;
    float x, y, bw, bh;
  } cases[] = {
      {640, 480, 1920, 1080, 240, 0, 1440, 1080},  // wider window: side bands
      {640, 480, 640, 960, 0, 240, 640, 480},      // taller window: bands above and below
      {640, 480, 1280, 960, 0, 0, 1280, 960},      // same aspect: the whole window
  };
  for (const Case& c : cases) {
    // These go in as the whole window and come back as the fitted rectangle.
    float x = 0, y = 0, w = c.w, h = c.h;
    Room_FitAspect(c.sw, c.sh, &x, &y, &w, &h);
    EXPECT_FLOAT_EQ(c.x, x);
    EXPECT_FLOAT_EQ(c.y, y);
    EXPECT_FLOAT_EQ(c.bw, w);
    EXPECT_FLOAT_EQ(c.bh, h);
  }
}

class CameraCacheTest : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    // A skip inside the base set-up only leaves that function, so it is asked for here before the
    // cache is touched.
    if (IsSkipped()) return;
    Camera_CacheClear();
  }
  void TearDown() override { Camera_CacheClear(); }
  // A stamp of -1 marks a slot that holds no camera.
  static int UsedSlots() {
    int used = 0;
    for (int i = 0; i < kCameraCacheSize; ++i) used += Camera_CacheStamp(i) != -1 ? 1 : 0;
    return used;
  }
};

TEST_F(CameraCacheTest, TheSameRectangleTwiceComesFromTheCache) {
  CCamera camera;
  camera.Init();
  Camera_SetupView(&camera, 10, 20, 300, 200, 0);
  EXPECT_EQ(1, UsedSlots());
  EXPECT_FLOAT_EQ(10.0f, g_GraphicsView.areaX);
  // A prepared camera is taken as it is: a mark in the cached copy shows up.
  CCamera* cached = Camera_CacheFind(10, 20, 300, 200, 0);
  ASSERT_NE(nullptr, cached);
  cached->view[12] += 1.0f;
  const float marked = cached->view[12];
  // The second set-up falls in a later frame, so the hit cannot depend on both being in the same
  // one.
  ++g_GraphicsFrameCounter;
  CCamera other;
  other.Init();
  Camera_SetupView(&other, 10, 20, 300, 200, 0);
  EXPECT_EQ(1, UsedSlots());
  EXPECT_FLOAT_EQ(marked, other.view[12]);
  // Half a pixel of width is enough to make another key.
  Camera_SetupView(&other, 10, 20, 300.5f, 200, 0);
  EXPECT_EQ(2, UsedSlots());
}

TEST_F(CameraCacheTest, AFullCacheReusesTheSlotUsedLongestAgo) {
  CCamera camera;
  camera.Init();
  for (int i = 0; i < kCameraCacheSize; ++i) {
    // A frame of its own for each rectangle gives every slot a different age, so the oldest is
    // never a tie.
    g_GraphicsFrameCounter += 1;
    Camera_SetupView(&camera, static_cast<float>(i), 0, 100, 100, 0);
  }
  EXPECT_EQ(kCameraCacheSize, UsedSlots());
  // Rectangle 0 is used again; rectangle 1 is now the oldest and goes.
  g_GraphicsFrameCounter += 1;
  Camera_SetupView(&camera, 0, 0, 100, 100, 0);
  g_GraphicsFrameCounter += 1;
  Camera_SetupView(&camera, 500, 0, 100, 100, 0);
  EXPECT_NE(nullptr, Camera_CacheFind(0, 0, 100, 100, 0));
  EXPECT_EQ(nullptr, Camera_CacheFind(1, 0, 100, 100, 0));
  EXPECT_NE(nullptr, Camera_CacheFind(500, 0, 100, 100, 0));
}

TEST_F(CameraCacheTest, GUIMatricesAndTheGUIAreaSeenInTheWindow) {
  const int savedW = g_DeviceWidth, savedH = g_DeviceHeight;
  g_DeviceWidth = g_DeviceHeight = kTestWindowSize;
  g_WindowPlacement.keepAspect = false;
  g_GUISettings = GUISettings{};
  g_GUISettings.width = 128;
  g_GUISettings.height = 64;
  float m[16], inv[16], sx, sy, ox, oy;
  GUI_BuildTransforms(m, inv, &sx, &sy, &ox, &oy);
  // The window is 256 pixels wide and high: 256 / 128 = 2 and 256 / 64 = 4, and the offsets are
  // half the window, negated.
  EXPECT_FLOAT_EQ(2.0f, sx);
  EXPECT_FLOAT_EQ(4.0f, sy);
  EXPECT_FLOAT_EQ(-128.0f, ox);
  EXPECT_FLOAT_EQ(-128.0f, oy);
  EXPECT_FLOAT_EQ(16000.0f, m[14]);
  EXPECT_FLOAT_EQ(0.5f, inv[0]);
  EXPECT_FLOAT_EQ(0.25f, inv[5]);
  GUI_Setup();
  EXPECT_EQ(0, g_RoomDraw.viewLeft);
  EXPECT_EQ(0, g_RoomDraw.viewTop);
  EXPECT_EQ(128, g_RoomDraw.viewRight);
  EXPECT_EQ(64, g_RoomDraw.viewBottom);
  // GUI pixel (10, 5) lands on window pixel (20, 20).
  Draw_Clear(0xFF000000u);
  // Scaled by 2 and 4, the rectangle covers window pixels 20 to 21 across and 20 to 23 down, so
  // (18, 18) must keep the clear colour.
  QueueRect(10, 5, 11, 6, 0xFF00FF00u);
  Graphics_Flush();
  EXPECT_EQ(Colour(0, 255, 0, 0), ScreenRGB(20, 20));
  EXPECT_EQ(Colour(0, 0, 0, 0), ScreenRGB(18, 18));
  g_GUISettings = GUISettings{};
  g_DeviceWidth = savedW;
  g_DeviceHeight = savedH;
}

}  // namespace
