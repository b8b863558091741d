// The window-to-room mapping: the application surface's place in the window,
// window positions through no view, through overlapping views, through a
// rotated view and back, and through cameras, letterboxed or not.
#include <gtest/gtest.h>

#include <cmath>

#include "Graphics/Graphics_Camera.h"
#include "Graphics/Graphics_Links.h"
#include "IO/IO_Main.h"
#include "IO/Window_Ports.h"
#include "Room/Room_Main.h"

namespace {

class WindowPortsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Window_InitPorts();
    g_PortScaleX = g_PortScaleY = 1.0f;
    g_WindowPlacement.keepAspect = false;
    SetWindow(512, 384);
    SetApplication(512, 384);
    savedRoom_ = g_RunRoom;
    g_RunRoom = nullptr;
    g_CamerasInUse = false;
  }
  void TearDown() override {
    g_RunRoom = savedRoom_;
    g_CamerasInUse = false;
    g_CameraManager.Clear();
    Window_InitPorts();
  }
  static void SetWindow(int w, int h) {
    g_DeviceWidth = g_ClientWidth = w;
    g_DeviceHeight = g_ClientHeight = h;
  }
  static void SetApplication(int w, int h) {
    g_WindowPlacement.applicationWidth = w;
    g_WindowPlacement.applicationHeight = h;
  }
  // Makes view i of the room visible on the screen and maps it.
  void MapView(int i, float px, float py, float pw, float ph, float vx, float vy, float vw, float vh, float angle,
               int32_t camera = -1) {
    room_.views[i].visible = true;
    room_.views[i].surfaceId = -1;
    PortMapping_Set(i, -1, camera, px, py, pw, ph, vx, vy, vw, vh, angle);
  }
  CRoom room_;
  CRoom* savedRoom_ = nullptr;
};

TEST_F(WindowPortsTest, ApplicationPositionLetterboxesOnlyWithKeepAspect) {
  SetWindow(1280, 720);
  SetApplication(640, 480);
  int x0, y0, x1, y1;
  Window_GetApplicationPosition(&x0, &y0, &x1, &y1);
  EXPECT_EQ(0, x0);
  EXPECT_EQ(1280, x1);
  EXPECT_EQ(720, y1);
  g_WindowPlacement.keepAspect = true;
  Window_GetApplicationPosition(&x0, &y0, &x1, &y1);
  EXPECT_EQ(160, x0);
  EXPECT_EQ(0, y0);
  EXPECT_EQ(1120, x1);
  EXPECT_EQ(720, y1);
  SetWindow(640, 960);  // taller than wide: bars above and below
  Window_GetApplicationPosition(&x0, &y0, &x1, &y1);
  EXPECT_EQ(0, x0);
  EXPECT_EQ(240, y0);
  EXPECT_EQ(720, y1);
  g_WindowPlacement.applicationSurfaceInUse = false;
  Window_GetApplicationPosition(&x0, &y0, &x1, &y1);
  EXPECT_EQ(0, y0);
  EXPECT_EQ(960, y1);
}

TEST_F(WindowPortsTest, WithoutAViewTheRoomStretchesOverTheClientArea) {
  int rx = 0, ry = 0;
  Window_ToRoom(100, 50, &rx, &ry);
  EXPECT_EQ(100, rx) << "no room: the window position";
  room_.width = 1024;
  room_.height = 768;
  g_RunRoom = &room_;
  Window_ToRoom(100, 50, &rx, &ry);
  EXPECT_EQ(200, rx);
  EXPECT_EQ(100, ry);
  MapView(0, 0, 0, 512, 384, 0, 0, 512, 384, 0);
  room_.views[0].surfaceId = 3;  // drawn to a surface: not a screen view
  Window_ToRoom(100, 50, &rx, &ry);
  EXPECT_EQ(200, rx);
  EXPECT_EQ(-1, PortMapping_FindView(100, 50));
}

// With no client area (no window yet, or a minimised one) window pixels stand
// for room pixels, or application-surface pixels, one to one instead of
// dividing by zero; a room of no size maps to 0.
TEST_F(WindowPortsTest, WithoutAClientAreaWindowPixelsMapOneToOne) {
  room_.width = 1024;
  room_.height = 768;
  g_RunRoom = &room_;
  struct Case {
    int clientW, clientH, roomW, roomH, rx, ry;
  } cases[] = {
      {0, 0, 1024, 768, 100, 50},
      {0, 384, 1024, 768, 100, 100},
      {512, 0, 1024, 768, 200, 50},
      {0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.clientW << "x" << c.clientH << " room " << c.roomW << "x" << c.roomH);
    SetWindow(c.clientW, c.clientH);
    room_.width = c.roomW;
    room_.height = c.roomH;
    int rx = -7, ry = -7;
    Window_ToRoom(100, 50, &rx, &ry);
    EXPECT_EQ(c.rx, rx);
    EXPECT_EQ(c.ry, ry);
  }
  // A camera view's port test scales window pixels to the application surface.
  SetWindow(0, 0);
  room_.width = room_.height = 4000;
  g_CamerasInUse = true;
  CCamera* camera = g_CameraManager.CreateCamera();
  camera->viewX = 1000;
  camera->viewY = 500;
  camera->viewW = 256;
  camera->viewH = 192;
  camera->SetViewDirty(true);
  MapView(0, 0, 0, 512, 384, 0, 0, 0, 0, 0, camera->GetID());
  EXPECT_EQ(0, PortMapping_FindView(128, 96));
  EXPECT_EQ(-1, PortMapping_FindView(600, 96));
}

TEST_F(WindowPortsTest, OverlappingViewsMapThroughTheHigherOne) {
  room_.width = room_.height = 2000;
  g_RunRoom = &room_;
  MapView(0, 0, 0, 512, 384, 0, 0, 512, 384, 0);
  MapView(1, 0, 0, 256, 192, 1000, 1000, 512, 384, 0);  // twice the scale, far away
  int rx = 0, ry = 0;
  Window_ToRoom(100, 50, &rx, &ry);
  EXPECT_EQ(1200, rx);
  EXPECT_EQ(1100, ry);
  EXPECT_EQ(1, PortMapping_FindView(100, 50));
  Window_ToRoom(300, 250, &rx, &ry);  // outside view 1's port: view 0
  EXPECT_EQ(300, rx);
  EXPECT_EQ(250, ry);
  EXPECT_EQ(0, PortMapping_FindView(300, 250));
  g_InputFrame.mouseX[0] = 100;
  g_InputFrame.mouseY[0] = 50;
  EXPECT_EQ(1200, Input_GetMouseRoomX(0));
  EXPECT_EQ(1100, Input_GetMouseRoomY(0));
  EXPECT_EQ(0, Input_GetMouseRoomX(10));
  EXPECT_EQ(100, Input_GetViewMouseX(0));
}

TEST_F(WindowPortsTest, ARotatedViewMapsBackWithinOnePixel) {
  room_.width = room_.height = 2000;
  g_RunRoom = &room_;
  MapView(0, 0, 0, 512, 384, 300, 200, 400, 300, 90);
  for (int wx : {0, 37, 256, 400, 511})
    for (int wy : {0, 90, 192, 383}) {
      int rx = 0, ry = 0, bx = 0, by = 0;
      ASSERT_TRUE(PortMapping_WindowToRoom(0, wx, wy, &rx, &ry));
      PortMapping_RoomToWindow(0, &bx, &by, static_cast<float>(rx), static_cast<float>(ry));
      EXPECT_LE(std::abs(bx - wx), 1) << wx << "," << wy;
      EXPECT_LE(std::abs(by - wy), 1) << wx << "," << wy;
    }
  // The centre of the port is the centre of the view whatever the angle.
  int rx = 0, ry = 0;
  PortMapping_WindowToRoom(0, 256, 192, &rx, &ry);
  EXPECT_EQ(500, rx);
  EXPECT_EQ(350, ry);
}

TEST_F(WindowPortsTest, UnmappedIndicesKeepTheDefaults) {
  int wx = 0, wy = 0, rx = 7, ry = 7;
  PortMapping_RoomToWindow(3, &wx, &wy, 10.5f, 11.5f);
  EXPECT_EQ(10, wx) << "ties go to even";
  EXPECT_EQ(12, wy);
  PortMapping_RoomToWindow(40, &wx, &wy, 3.2f, 4.7f);
  EXPECT_EQ(3, wx);
  EXPECT_EQ(5, wy);
  EXPECT_FALSE(PortMapping_WindowToRoom(3, 1, 1, &rx, &ry));
  EXPECT_FALSE(PortMapping_WindowToRoom(-1, 1, 1, &rx, &ry));
  EXPECT_EQ(7, rx);
  PortMapping_Set(2, -1, -1, 0, 0, 0, 100, 0, 0, 100, 100, 0);  // a port of no width
  EXPECT_FALSE(PortMapping_WindowToRoom(2, 1, 1, &rx, &ry));
}

TEST_F(WindowPortsTest, ACameraViewMapsThroughItsMatrices) {
  g_CamerasInUse = true;
  room_.width = room_.height = 4000;
  g_RunRoom = &room_;
  CCamera* camera = g_CameraManager.CreateCamera();
  camera->viewX = 1000;
  camera->viewY = 500;
  camera->viewW = 256;
  camera->viewH = 192;
  camera->SetViewDirty(true);
  MapView(0, 0, 0, 512, 384, 0, 0, 0, 0, 0, camera->GetID());
  int rx = 0, ry = 0;
  Window_ToRoom(128, 96, &rx, &ry);
  EXPECT_EQ(1064, rx);
  EXPECT_EQ(548, ry);
  int wx = 0, wy = 0;
  g_PortMappings[0].viewW = g_PortMappings[0].viewH = 1;  // a view size makes the reverse mapping run
  PortMapping_RoomToWindow(0, &wx, &wy, 1064, 548);
  EXPECT_NEAR(128, wx, 1);
  EXPECT_NEAR(96, wy, 1);
}

TEST(WindowColourTest, PackingTable) {
  struct Case {
    float alpha;
    uint8_t byte;
  };
  for (Case c : {Case{0.0f, 0}, Case{1.0f, 255}, Case{0.5f, 127}, Case{-3.0f, 0}, Case{7.0f, 255}})
    EXPECT_EQ(c.byte, Colour_AlphaToByte(c.alpha)) << c.alpha;
  EXPECT_EQ(0, Colour_AlphaToByte(std::nanf("")));
  EXPECT_EQ(0x80123456u, Colour_MakeARGB(0x112, 0x134, 0x156, 0x80));
  EXPECT_EQ(0x7F00FF00u, Colour_WithAlpha(0xAA00FF00u, 0x7F));
  Window_SetMinWidth(200);
  Window_SetMaxHeight(900);
  EXPECT_EQ(200, g_WindowPlacement.minWidth);
  EXPECT_EQ(900, g_WindowPlacement.maxHeight);
  EXPECT_EQ(-1, g_WindowPlacement.maxWidth);
}

// Split screen with the camera layout, the window widened to 320 by 120 around
// a 160 by 120 application surface: 80 pixels of bar on each side. The view
// under the pointer is chosen from the position in the surface, so window x
// 120 is in view 0 (surface x 40), not in view 1's port at 80 to 160.
TEST_F(WindowPortsTest, ACameraViewIsChosenInsideTheLetterbox) {
  g_CamerasInUse = true;
  g_WindowPlacement.keepAspect = true;
  SetWindow(320, 120);
  SetApplication(160, 120);
  room_.width = 400;
  room_.height = 120;
  g_RunRoom = &room_;
  const float viewX[2] = {0, 200};
  for (int i = 0; i < 2; ++i) {
    CCamera* camera = g_CameraManager.CreateCamera();
    camera->viewX = viewX[i];
    camera->viewY = 0;
    camera->viewW = 80;
    camera->viewH = 120;
    camera->SetViewDirty(true);
    MapView(i, 80.0f * static_cast<float>(i), 0, 80, 120, 0, 0, 0, 0, 0, camera->GetID());
  }
  struct Case {
    int wx, view, rx;
  } cases[] = {{120, 0, 40}, {81, 0, 1}, {159, 0, 79}, {160, 1, 200}, {200, 1, 240}, {239, 1, 279}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wx);
    EXPECT_EQ(c.view, PortMapping_FindView(c.wx, 60));
    int rx = 0, ry = 0;
    Window_ToRoom(c.wx, 60, &rx, &ry);
    EXPECT_EQ(c.rx, rx);
    EXPECT_EQ(60, ry);
  }
}

}  // namespace
