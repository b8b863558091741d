// The display and window built-ins against the game window on a real X server
// (Xvfb in the test runs): what other X clients see of the caption (xprop)
// and the size (xwininfo), and the settings the built-ins keep or refuse.
#include "DsTestSupport.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <string>

#include <unistd.h>

#include "Function/Function_Graphic.h"
#include "Graphics/Graphics_Links.h"
#include "IO/IO_Main.h"
#include "IO/Linux/Window_Main.h"
#include "Javascript/RefArray.h"
#include "Option/Option_Main.h"
#include "Run/Run_Frame.h"
#include "Run/Startup_State.h"
#include "Runner/GameData_State.h"
#include "XServerKeeper.h"

using namespace dstest;

namespace {

// Drives the window and display built-ins by name and checks them from two sides: what their
// getters give back, and what separate X client programs print for the same window id. The fixture
// sets the shared globals first, then creates the window and waits for it to become viewable. The
// tests change settings through Call, and Tool brings the server up to date before it runs a
// program whose output they search.
std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class GraphicWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZQ_REQUIRE_X_SERVER();
    g_Header.infoFlags = 2 | 0x400;  // caption mode 2: scripts may change the caption
    g_Options.cursor = true;
    g_LaunchedGame = false;
    Input_Startup();
    Function_Clear();
    Graphic_Register(GraphicFamilyLinks{});
    Error_Reset();
    g_Error.headless = true;
    g_Error.dialogs = false;
    g_Error.suppressed = true;
    testing::internal::CaptureStdout();
    CreateDesktopWindow(160, 120);
    testing::internal::GetCapturedStdout();
    Display* display = static_cast<Display*>(g_Window.display);
    ASSERT_NE(nullptr, display);
    XWindowAttributes attributes{};
    // The server maps the window in its own time, so this polls up to 200 times with 5 ms between,
    // about one second. Running out of tries is not a failure here; the test simply goes on.
    for (int i = 0; i < 200; ++i) {
      XGetWindowAttributes(display, g_Window.gameWindow, &attributes);
      if (attributes.map_state == IsViewable) break;
      usleep(5000);
    }
    created_ = true;
  }
  void TearDown() override {
    // GoogleTest runs TearDown even when an assertion ended SetUp early, and then there may be no
    // window to destroy.
    if (!created_) return;
    Window_Destroy();
    g_Header.infoFlags = 2;
    g_ResizeCountdown = 0;
    g_NewWindowWidth = g_NewWindowHeight = -1;
    Error_Reset();
    g_Error.suppressed = false;
  }
  std::string Tool(const char* tool) {
    // The tool asks the server over its own connection. Without waiting for this connection's
    // queued requests to be handled, it could still print the old caption or size.
    XSync(static_cast<Display*>(g_Window.display), False);
    char command[96];
    snprintf(command, sizeof command, "%s -id 0x%lx 2>&1", tool, g_Window.gameWindow);
    return RunCommand(command);
  }
  bool created_ = false;
};

TEST_F(GraphicWindowTest, CaptionAndSizeReachTheWindowManager) {
  Call("window_set_caption", {"Graphics family"});
  EXPECT_EQ("Graphics family", Call("window_get_caption").Text());
  std::string props = Tool("xprop");
  EXPECT_TRUE(Contains(props, "WM_NAME(STRING) = \"Graphics family\"")) << props;

  // The current size schedules nothing; a new one resizes at once and
  // resets the display at the next frame tick.
  g_ResizeCountdown = 0;
  Call("window_set_size", {160, 120});
  EXPECT_EQ(0, g_ResizeCountdown);
  Call("window_set_size", {200, 130});
  EXPECT_EQ(1, g_ResizeCountdown);
  std::string info = Tool("xwininfo");
  EXPECT_TRUE(Contains(info, "Width: 200")) << info;
  EXPECT_TRUE(Contains(info, "Height: 130")) << info;
  // The maximum size hint must move along with the size: one left at 160 by 120 could make a
  // window manager hold the window back.
  EXPECT_TRUE(Contains(Tool("xprop"), "program specified maximum size: 200 by 130"));
}

TEST_F(GraphicWindowTest, KeptAndRefusedSettings) {
  Call("window_set_visible", {0});
  Call("window_set_stayontop", {1});
  // Both requests are ignored: visible stays 1 after a 0, and stayontop stays 0 after a 1.
  EXPECT_EQ(1, Num("window_get_visible"));
  EXPECT_EQ(0, Num("window_get_stayontop"));

  Call("window_set_cursor", {-3});
  EXPECT_EQ(-3, Num("window_get_cursor"));
  // Neither -23 nor 1 is accepted, so the getter still gives the earlier -3.
  Call("window_set_cursor", {-23});
  Call("window_set_cursor", {1});
  EXPECT_EQ(-3, Num("window_get_cursor"));

  Call("window_set_colour", {0x123456});
  EXPECT_EQ(0x123456, Num("window_get_color"));

  Call("display_set_timing_method", {0});
  Call("display_set_timing_method", {2});
  EXPECT_EQ(0, Num("display_get_timing_method"));
  Call("display_set_timing_method", {1});
  // The margin reads back as an unsigned 32-bit number, so -1 becomes 4294967295, which is 2^32 -
  // 1. The 10 set afterwards replaces that huge margin.
  Call("display_set_sleep_margin", {-1});
  EXPECT_EQ(4294967295.0, Num("display_get_sleep_margin"));
  Call("display_set_sleep_margin", {10});

  Value rects = Call("window_get_visible_rects", {0, 0, 100, 100});
  ASSERT_EQ(VALUE_ARRAY, rects.Kind());
  const RefArray* a = rects.v.pRefArray;
  // No visible rectangles may come as a null array, an array without rows or a first row of length
  // 0; all three count as 0 here.
  EXPECT_EQ(0, a == nullptr || a->rowCount < 1 ? 0 : a->rows[0].length);
  EXPECT_EQ(32, Num("display_get_colordepth"));
  EXPECT_EQ(60, Num("display_get_frequency"));
  EXPECT_GT(Num("display_get_width"), 0);
}

}  // namespace
