// The game window against a real X server (Xvfb in the test runs): what the
// window manager is told (read back with xprop), the close message and keys
// sent by other X clients, and the window operations.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "Graphics/Graphics_Image.h"
#include "Graphics/Graphics_Links.h"
#include "Graphics_API/CommonOpenGL/GL_Display.h"
#include "IO/IO_Main.h"
#include "IO/Linux/Window_Main.h"
#include "IO/Window_Ports.h"
#include "Run/Run_Frame.h"
#include "Linux/TessarineM.h"
#include "Option/Option_Main.h"
#include "Run/Startup_State.h"
#include "Runner/GameData_State.h"
#include "XServerKeeper.h"

namespace fs = std::filesystem;

namespace {

// Runs the command through the shell and returns what it wrote to standard output, read in blocks
// until the pipe reaches its end. Standard error is not part of it unless the command redirects
// it, as Xprop() does. When the pipe cannot be opened the result is an empty string.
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

// Bytes of the process's private mappings that are writable and executable
// at once: the GL driver's heap for the code it generates is the one here.
size_t WritableExecutableBytes() {
  std::ifstream maps("/proc/self/maps");
  size_t total = 0;
  std::string line;
  while (std::getline(maps, line)) {
    unsigned long start = 0, end = 0;
    char permissions[8] = {};
    // A line such as "7f0000000000-7f0000010000 rwxp ..." counts 0x10000, or 65536, bytes. The
    // final p stands for a private mapping, so a shared one (rwxs) is left out. The width of 7
    // leaves room for the terminating zero in the 8-byte array.
    if (sscanf(line.c_str(), "%lx-%lx %7s", &start, &end, permissions) == 3 && strcmp(permissions, "rwxp") == 0)
      total += end - start;
  }
  return total;
}

// Runs each test in a fresh temporary folder made the current directory, which is where a test
// puts its assets/icon.png. SetUp creates no window: tests first choose the header flags and
// display name that creation reads, then call Create() themselves. The window, options and header
// are process-wide globals, so TearDown puts back the ones that creation depends on.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZQ_REQUIRE_X_SERVER();
    char pattern[] = "/tmp/zq-window-XXXXXX";
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array and
    // not a string literal.
    ASSERT_NE(nullptr, mkdtemp(pattern));
    folder_ = pattern;
    previous_ = fs::current_path();
    fs::current_path(folder_);
    // The starting flags have neither 0x40, which makes the window resizable, nor the caption bits
    // 0x200 to 0x800. Tests combine those with 2 as they need them.
    g_Header.infoFlags = 2;
    g_Options.cursor = true;
    g_LaunchedGame = false;
    Input_Startup();
  }

  void TearDown() override {
    // folder_ is filled in only after mkdtemp has succeeded, so an empty one means SetUp stopped
    // early and there is nothing to undo.
    if (folder_.empty()) return;
    Window_Destroy();
    Window_SetDisplayName(nullptr);
    g_Header.infoFlags = 2;
    g_Options.cursor = true;
    g_Running = false;
    // The process must leave the folder before it is removed; otherwise the next SetUp would ask
    // for a current directory that no longer exists.
    fs::current_path(previous_);
    fs::remove_all(folder_);
  }

  // Creates the window and waits until the server shows it.
  std::string Create(int width, int height) {
    // The capture covers creation alone, so the returned text is just the creation log that tests
    // search.
    testing::internal::CaptureStdout();
    CreateDesktopWindow(width, height);
    std::string out = testing::internal::GetCapturedStdout();
    Display* display = static_cast<Display*>(g_Window.display);
    XWindowAttributes attributes{};
    // Mapping a window takes effect on the server's own time, so this polls for up to 200 rounds
    // of 5 ms, about one second. Running out of rounds is not reported here; the test simply goes
    // on with the window as it is.
    for (int i = 0; i < 200; ++i) {
      XGetWindowAttributes(display, g_Window.gameWindow, &attributes);
      if (attributes.map_state == IsViewable) break;
      usleep(5000);
    }
    return out;
  }

  // xprop connects as a client of its own, so the text shows the properties the server really
  // holds and not this process's idea of them. The longest command is 12 characters, 16 hex digits
  // and 5 more, well inside the 64 bytes.
  std::string Xprop() {
    char command[64];
    snprintf(command, sizeof command, "xprop -id 0x%lx 2>&1", g_Window.gameWindow);
    return RunCommand(command);
  }

  // The server turns XTest input into events on its own time: under load the
  // event can arrive after XSync returns. Waits (up to two seconds) until an
  // event of the type is queued, leaving it in the queue.
  static bool WaitForEvent(int type) {
    Display* display = static_cast<Display*>(g_Window.display);
    for (int i = 0; i < 2000; ++i) {
      // XSync with False reads what the server has sent and keeps it queued; True would throw away
      // the very event being waited for.
      XSync(display, False);
      XEvent event;
      if (XCheckTypedEvent(display, type, &event)) {
        // XCheckTypedEvent takes the event out of the queue, so it has to go back for the next
        // Pump() to handle it. XPutBackEvent puts it at the head, ahead of events that arrived
        // before it.
        XPutBackEvent(display, &event);
        return true;
      }
      usleep(1000);
    }
    return false;
  }

  // Drains the window's events, returning what they printed.
  static std::string Pump() {
    // The round trip brings in the events caused by earlier requests, so one call handles them
    // instead of leaving them for a later one.
    XSync(static_cast<Display*>(g_Window.display), False);
    testing::internal::CaptureStdout();
    Runner_PumpEvents();
    return testing::internal::GetCapturedStdout();
  }

  fs::path folder_;
  fs::path previous_;
};

TEST_F(WindowTest, CreationLogsInOrderAndTheWindowManagerSeesCaptionProtocolAndPinnedSize) {
  std::string out = Create(320, 200);
  const char* steps[] = {"display=0x", "Display Size(Pixels): ", "CreateDesktopWindow 320,200\n", "Win #1\n",
                         "Got Doublebuffered Visual!\n", "glX-Version ", "Creating window of width 320, height 200\n",
                         "sw=", "WindowCentre: ", "Depth ", "sync = 1\n", "DOUBLE BUFFERED\n"};
  // Each search begins where the previous step was found, so a line that is present but printed
  // too early fails the test. A missing step stops the loop at once, since npos is no usable
  // starting point for the next search.
  size_t at = 0;
  for (const char* step : steps) {
    size_t found = out.find(step, at);
    ASSERT_NE(std::string::npos, found) << step << "\n" << out;
    at = found;
  }
  // Which line appears depends on the swap-control support of the GL driver, so either one is
  // accepted.
  EXPECT_TRUE(Contains(out, "Sync to vblank: Unable to switch on\n") || Contains(out, "Vsync: GLX_")) << out;
  EXPECT_TRUE(g_Window.doubleBuffered);
  EXPECT_NE(nullptr, g_Window.context);
  EXPECT_EQ(320, g_Window.width);
  EXPECT_EQ(200, g_Window.height);
  // The graphics layer keeps its own record of the display and window, and both must name the same
  // ones as the window layer.
  EXPECT_EQ(g_Window.display, g_GraphicsWindow.display);
  EXPECT_EQ(g_Window.gameWindow, g_GraphicsWindow.window);
  EXPECT_GT(OS_GetDpiX(), 0.0f);

  std::string props = Xprop();
  EXPECT_TRUE(Contains(props, "WM_NAME(STRING) = \"Made with Tessarine: Ostrel\"")) << props;
  EXPECT_TRUE(Contains(props, "WM_PROTOCOLS(ATOM): protocols  WM_DELETE_WINDOW")) << props;
  // Equal minimum and maximum sizes in the normal hints are how a window manager is told that the
  // user may not resize a window.
  EXPECT_TRUE(Contains(props, "program specified minimum size: 320 by 200")) << props;
  EXPECT_TRUE(Contains(props, "program specified maximum size: 320 by 200")) << props;
  EXPECT_FALSE(Contains(props, "_NET_WM_ICON")) << props;  // no icon.png in the bundle
}

TEST_F(WindowTest, IconFromTheBundleAndTheCaptionOfTheOptionsOrHeader) {
  fs::create_directories(folder_ / "assets");
  // A 5 by 3 image takes 60 bytes. Unequal sides reveal a swapped width and height, and a
  // different value in each channel reveals a swapped channel order.
  std::vector<uint8_t> pixels(5 * 3 * 4);
  for (size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = 0x11;      // red
    pixels[i + 1] = 0x22;  // green
    pixels[i + 2] = 0x33;  // blue
    pixels[i + 3] = 0x80;  // alpha
  }
  ASSERT_TRUE(PNG_WriteFile((folder_ / "assets" / "icon.png").c_str(), pixels.data(), 5, 3));

  struct Case {
    const char* iniName;   // options.ini DisplayName, or null
    uint32_t modeBits;     // header flags choosing the caption mode
    const char* caption;
  };
  // The header keeps a pointer to this local array, so displayName is set back to null before the
  // array goes out of scope.
  char headerName[] = "Header Name";
  g_Header.displayName = headerName;
  // 0x600 is 0x200 and 0x400 together, yet it gives the built-in caption and not the header's
  // name. The bits therefore have to be read as one field, not tested one by one.
  const Case cases[] = {
      {"From Options", 0x200, "From Options"},   // the options name wins in every mode
      {nullptr, 0x400, "Header Name"},           // mode 2
      {nullptr, 0x800, "Header Name"},           // mode 3
      {nullptr, 0x200, "Made with Tessarine: Ostrel"},  // mode 1
      {nullptr, 0x600, "Made with Tessarine: Ostrel"},  // mode 4
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    // The name and the flags have to be in place before Create(), because the caption is already
    // checked on the newly made window. Each case destroys its window so that the next one starts
    // afresh.
    Window_SetDisplayName(c.iniName);
    g_Header.infoFlags = 2 | c.modeBits;
    std::string out = Create(64, 48);
    EXPECT_TRUE(Contains(out, "Icon: w=5 h=3\n")) << out;
    std::string props = Xprop();
    EXPECT_TRUE(Contains(props, std::string("WM_NAME(STRING) = \"") + c.caption + "\"")) << props;
    EXPECT_TRUE(Contains(props, std::string("WM_ICON_NAME(STRING) = \"") + c.caption + "\"")) << props;
    EXPECT_EQ(c.caption, std::string(Window_GetCaption()));
    Window_Destroy();
  }
  g_Header.displayName = nullptr;

  Create(64, 48);
  Display* display = static_cast<Display*>(g_Window.display);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // The length of 1024 counts 32-bit units, far more than the 2 + 15 = 17 values expected here:
  // the width, the height and one value for each pixel.
  ASSERT_EQ(Success, XGetWindowProperty(display, g_Window.gameWindow, XInternAtom(display, "_NET_WM_ICON", False), 0,
                                        1024, False, AnyPropertyType, &type, &format, &count, &after, &data));
  ASSERT_NE(nullptr, data);
  EXPECT_EQ(32, format);
  EXPECT_EQ(5u * 3u + 2u, count);
  // Xlib hands back format 32 data as an array of C longs, 8 bytes apiece on 64-bit Linux, so
  // reading it as 32-bit integers would misplace the values. The pixel check masks the low 32 bits
  // because the upper half carries no image data.
  const auto* values = reinterpret_cast<const unsigned long*>(data);
  EXPECT_EQ(5u, values[0]);
  EXPECT_EQ(3u, values[1]);
  EXPECT_EQ(0x80112233u, values[2] & 0xFFFFFFFFu);  // 0xAARRGGBB
  XFree(data);
}

// The two sides are clamped separately: a width of 100000 becomes the screen's while the height of
// 150 stays. The log line has to show the size after clamping.
TEST_F(WindowTest, HeaderSizeLargerThanTheScreenIsClampedAndResizableWindowsAreNotPinned) {
  g_Header.infoFlags = 2 | 0x40;
  std::string out = Create(100000, 150);
  Display* display = static_cast<Display*>(g_Window.display);
  const int screenWidth = DisplayWidth(display, 0);
  EXPECT_EQ(screenWidth, g_WindowWidth);
  EXPECT_EQ(150, g_WindowHeight);
  EXPECT_TRUE(Contains(out, "CreateDesktopWindow " + std::to_string(screenWidth) + ",150\n")) << out;
  EXPECT_FALSE(Contains(Xprop(), "program specified minimum size"));
}

TEST_F(WindowTest, CloseMessageFromAnotherClientEndsTheRun) {
  Create(64, 48);
  const unsigned long target = g_Window.gameWindow;
  // The child opens its own connection, because two processes cannot share one Xlib connection
  // without mixing up its protocol stream. It leaves through _exit, so neither the exit handlers
  // nor the buffered output inherited from the parent run a second time.
  pid_t child = fork();
  if (child == 0) {
    Display* other = XOpenDisplay(nullptr);
    if (other == nullptr) _exit(2);
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = target;
    close.xclient.message_type = XInternAtom(other, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(other, "WM_DELETE_WINDOW", False));
    // With an empty event mask the server delivers the event to the client that created the
    // window, which is the runner. The XSync that follows makes sure the server has handled the
    // request before the child disconnects.
    XSendEvent(other, target, False, NoEventMask, &close);
    XSync(other, False);
    XCloseDisplay(other);
    _exit(0);
  }
  int status = -1;
  waitpid(child, &status, 0);
  ASSERT_EQ(0, WEXITSTATUS(status));
  // No game loop runs in this test, so the flag is raised by hand to let the close message be seen
  // clearing it.
  g_Running = true;
  std::string out;
  for (int i = 0; i < 100 && g_Running; ++i) {
    out += Pump();
    if (g_Running) usleep(5000);
  }
  EXPECT_TRUE(Contains(out, "Window closed\n")) << out;
  EXPECT_FALSE(g_Running);
}

// Every pass of the runner closes its display with its window and opens both
// again. The driver's process-long state must not be lost and made anew each
// time: the address space after the third pass is that after the first.
TEST_F(WindowTest, EveryWindowPassDrawsWithTheSameLoadedDriver) {
  // The bytes are counted after the window is destroyed, so the figure is what the driver keeps
  // between passes. glFinish makes it complete the drawing, and with it the code generation,
  // before the window goes.
  auto pass = [this] {
    Create(64, 48);
    // A drawn triangle makes the driver generate its vertex code.
    glBegin(GL_TRIANGLES);
    glVertex2f(0, 0);
    glVertex2f(1, 0);
    glVertex2f(0, 1);
    glEnd();
    glFinish();
    Window_Destroy();
    return WritableExecutableBytes();
  };
  // The first pass is the baseline because the driver sets up its lasting state on first use.
  // Anything left behind by each later pass would have been added twice by the time the third is
  // measured.
  const size_t first = pass();
  pass();
  EXPECT_EQ(first, pass());
}

// Pumping only gathers events; Input_Update turns them into the state of one frame. An update with
// no new event therefore ends "pressed" but leaves "held" until the release arrives.
TEST_F(WindowTest, KeyPressedThroughXTestIsPressedForExactlyOneFrame) {
  Create(64, 48);
  Display* display = static_cast<Display*>(g_Window.display);
  int eventBase, errorBase, major, minor;
  if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor)) GTEST_SKIP() << "no XTest";
  // The server sends faked keys to the window with the input focus, so the test claims it instead
  // of relying on a window manager. The Pump and Input_Update after it clear away what creation
  // left, so that the first frame checked holds nothing but the faked key.
  XSetInputFocus(display, g_Window.gameWindow, RevertToParent, CurrentTime);
  Pump();
  Input_Update();
  // Key codes depend on the server's keyboard map, so the code for the letter is looked up and not
  // written as a number.
  const KeyCode code = XKeysymToKeycode(display, XK_a);
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  ASSERT_TRUE(WaitForEvent(KeyPress));
  Pump();
  Input_Update();
  EXPECT_TRUE(Input_KeyHeld('A'));
  EXPECT_TRUE(Input_KeyPressed('A'));
  // The key state is indexed by the upper-case letter, while the typed character keeps the case
  // that the keyboard produced.
  EXPECT_EQ('a', Input_GetLastChar());
  Input_Update();
  EXPECT_TRUE(Input_KeyHeld('A'));
  EXPECT_FALSE(Input_KeyPressed('A'));
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  ASSERT_TRUE(WaitForEvent(KeyRelease));
  Pump();
  Input_Update();
  EXPECT_FALSE(Input_KeyHeld('A'));
  EXPECT_TRUE(Input_KeyReleased('A'));
  EXPECT_STREQ("a", Input_GetKeyboardString());

  // A button and a move through XTest reach the mouse state in window pixels.
  // Other tests run at the same time on this server and centre their windows;
  // the bottom-right corner of the screen is left to this one, so the pointer
  // lands on it.
  Window_SetPosition(DisplayWidth(display, 0) - 64, DisplayHeight(display, 0) - 48);
  XRaiseWindow(display, g_Window.gameWindow);
  XSync(display, False);
  // Faked motion uses screen coordinates, so the window's position is added. The offset of 7 and 9
  // lies inside the 64 by 48 window and is what the mouse state must report.
  XTestFakeMotionEvent(display, 0, Window_GetX() + 7, Window_GetY() + 9, CurrentTime);
  XTestFakeButtonEvent(display, 3, True, CurrentTime);
  ASSERT_TRUE(WaitForEvent(ButtonPress));
  Pump();
  Input_Update();
  EXPECT_TRUE(Input_CheckMouseButtonPressed(2, 0));  // X button 3 is the right button
  EXPECT_EQ(7, g_InputFrame.mouseX[0]);
  EXPECT_EQ(9, g_InputFrame.mouseY[0]);
  // The button state belongs to the server and outlives this window, so the button must not be
  // left held down for the other clients.
  XTestFakeButtonEvent(display, 3, False, CurrentTime);
  Pump();
}

// The second identical request prints nothing, which shows that a request for the current state is
// dropped. Size limits are absent in full screen and come back with the old 120 by 80 on leaving
// it.
TEST_F(WindowTest, FullscreenRequestIsSentOnceAndPinsAgainWhenLeft) {
  Create(120, 80);
  testing::internal::CaptureStdout();
  Window_SetFullscreen(true);
  Window_SetFullscreen(true);
  Window_SetSize(50, 50);  // nothing in full screen, not even the pending size
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ("Set Fullscreen 1\n", out);
  // -1 means that no new size is pending.
  EXPECT_EQ(-1, g_NewWindowWidth);
  EXPECT_FALSE(g_Window.resizeRequested);
  std::string props = Xprop();
  EXPECT_FALSE(Contains(props, "program specified minimum size")) << props;

  testing::internal::CaptureStdout();
  Window_SetFullscreen(false);
  EXPECT_EQ("Set Fullscreen 0\n", testing::internal::GetCapturedStdout());
  props = Xprop();
  EXPECT_TRUE(Contains(props, "program specified minimum size: 120 by 80")) << props;

  Window_SetSize(200, 100);
  EXPECT_EQ(200, g_NewWindowWidth);
  EXPECT_EQ(100, g_NewWindowHeight);
  EXPECT_TRUE(g_Window.resizeRequested);
  EXPECT_EQ(1, g_ResizeCountdown);  // the next frame tick resets the display
  // The countdown and the pending size are globals that no frame tick consumes here, so the test
  // clears them itself before another test can see them.
  g_ResizeCountdown = 0;
  EXPECT_TRUE(Contains(Xprop(), "program specified maximum size: 200 by 100"));
  g_NewWindowWidth = g_NewWindowHeight = -1;
}

TEST_F(WindowTest, CentringAWindowWiderThanTheOutputGoesLeftOfItsOrigin) {
  Create(64, 48);
  Display* display = static_cast<Display*>(g_Window.display);
  const int screenWidth = DisplayWidth(display, 0);
  // Only the recorded width changes; the real window stays 64 wide. On a 1280-pixel screen the
  // centred position is (1280 - 1480) / 2 = -100, and the result is the same for any screen width.
  g_WindowWidth = screenWidth + 200;
  testing::internal::CaptureStdout();
  Window_Centre();
  std::string out = testing::internal::GetCapturedStdout();
  int x = 0, y = 0;
  ASSERT_EQ(2, sscanf(out.c_str(), "WindowCentre: %d,%d", &x, &y)) << out;
  // The output is the screen under Xvfb (its only output, or the screen itself
  // when the server reports no output).
  EXPECT_EQ(-100, x);
  EXPECT_EQ(Display_GetWidth(), screenWidth);
}

// With no active output (a server without CRTCs, or one whose only CRTC is
// off) the display size is the screen size.
TEST_F(WindowTest, DisplaySizeFallsBackToTheScreenWithoutAnActiveOutput) {
  Create(64, 48);
  Display* display = static_cast<Display*>(g_Window.display);
  Window root = DefaultRootWindow(display);
  XRRScreenResources* resources = XRRGetScreenResources(display, root);
  // This server already has no CRTC, so the fallback is checked directly and nothing has to be
  // switched off.
  if (resources == nullptr || resources->ncrtc == 0) {
    if (resources != nullptr) XRRFreeScreenResources(resources);
    testing::internal::CaptureStdout();
    Display_QuerySize(display, g_Window.gameWindow);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(DisplayWidth(display, 0), Display_GetWidth());
    return;
  }
  RRCrtc crtc = resources->crtcs[0];
  // These saved settings are the only way back to the old output. They must stay allocated until
  // the restoring call has used the mode and the output list in them.
  XRRCrtcInfo* info = XRRGetCrtcInfo(display, resources, crtc);
  ASSERT_NE(nullptr, info);
  // Passing no mode and no outputs switches the CRTC off. A server may refuse, and then the test
  // is skipped with its settings untouched.
  if (XRRSetCrtcConfig(display, resources, crtc, CurrentTime, 0, 0, None, RR_Rotate_0, nullptr, 0) != Success) {
    XRRFreeCrtcInfo(info);
    XRRFreeScreenResources(resources);
    GTEST_SKIP() << "the server keeps its output on";
  }
  testing::internal::CaptureStdout();
  Display_QuerySize(display, g_Window.gameWindow);
  std::string out = testing::internal::GetCapturedStdout();
  // The output is switched on again before any expectation is checked, so a failing check cannot
  // leave the server without it.
  XRRSetCrtcConfig(display, resources, crtc, CurrentTime, info->x, info->y, info->mode, info->rotation, info->outputs,
                   info->noutput);
  XSync(display, False);
  XRRFreeCrtcInfo(info);
  XRRFreeScreenResources(resources);
  const int sw = DisplayWidth(display, 0), sh = DisplayHeight(display, 0);
  EXPECT_EQ(sw, Display_GetWidth());
  EXPECT_EQ(sh, Display_GetHeight());
  EXPECT_EQ("sw=" + std::to_string(sw) + " wh=" + std::to_string(sh) + "\n", out);
}

TEST_F(WindowTest, CursorsAndPointerWarp) {
  Create(64, 48);
  struct Case {
    int request;
    bool showCursor;
    int current;
  };
  // The rows run in order and each starts from the cursor the one before it left: a request for 1
  // after -3 still reads -3. With the cursor option off, a request for -4 reads back as -1.
  const Case cases[] = {{-3, true, -3}, {-23, true, -3}, {1, true, -3}, {-1, true, -1},
                        {-21, true, -21}, {-4, false, -1}, {0, true, 0}};
  for (const Case& c : cases) {
    g_Options.cursor = c.showCursor;
    Window_SetCursor(c.request);
    EXPECT_EQ(c.current, Window_GetCursor()) << c.request;
  }
  Window_FreeCursors();
  EXPECT_EQ(0u, g_Window.fontCursor);

  // Without the focus the pointer stays where it is.
  Display* display = static_cast<Display*>(g_Window.display);
  // XQueryPointer waits for the server's answer, and requests on one connection are handled in
  // order, so a warp sent just before has already taken effect when the position is read.
  auto pointer = [&] {
    Window root, child;
    int rx, ry, wx = -1, wy = -1;
    unsigned int mask;
    XQueryPointer(display, g_Window.gameWindow, &root, &child, &rx, &ry, &wx, &wy, &mask);
    return std::make_pair(wx, wy);
  };
  Window_SetFocus(true);
  Window_WarpPointer(5, 6);
  EXPECT_EQ(std::make_pair(5, 6), pointer());
  Window_SetFocus(false);
  Window_WarpPointer(20, 21);
  EXPECT_EQ(std::make_pair(5, 6), pointer());
}

TEST_F(WindowTest, ProtocolErrorsAreReportedAndTheRunGoesOn) {
  Create(64, 48);
  Display* display = static_cast<Display*>(g_Window.display);
  testing::internal::CaptureStdout();
  // The request itself returns without an error; the server's refusal reaches the error handler
  // during the XSync below.
  XMapWindow(display, 0x7fffff0);  // no such window
  XSync(display, False);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(Contains(out, "X error: BadWindow")) << out;
  // Getting here is part of the check, since Xlib's default error handler would have ended the
  // process.
  EXPECT_EQ(64, g_Window.width);
}

TEST_F(WindowTest, ALostConnectionEndsTheRunWithAMessage) {
  Create(64, 48);
  // The statement runs in a child process. Closing the socket there leaves this process's copy
  // open, so TearDown can still destroy the window over a working connection.
  EXPECT_EXIT(
      {
        close(ConnectionNumber(static_cast<Display*>(g_Window.display)));
        XSync(static_cast<Display*>(g_Window.display), False);
      },
      ::testing::ExitedWithCode(1), "The connection to the X display was lost");
}

TEST_F(WindowTest, EveryOperationIsANoOpWithoutAWindow) {
  Window_Destroy();
  g_GraphicsWindow.fullscreen = false;
  testing::internal::CaptureStdout();
  Window_SetVSync(1);
  Window_Centre();
  Window_Reapply();
  Window_SetPosition(3, 4);
  Window_SetCursor(-3);
  Window_WarpPointer(1, 1);
  Window_SwapBuffers();
  Window_CreateBlankCursor();
  Window_FreeCursors();
  Runner_PumpEvents();
  // None of the calls may print anything. The queries then give their resting values, and the
  // cursor reads -1 even though -3 was requested above.
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  EXPECT_EQ(0, Window_GetX());
  EXPECT_EQ(0, Window_GetY());
  EXPECT_EQ(-1, Window_GetCursor());
  EXPECT_EQ(0, Window_GetVisibleRects());
}

TEST_F(WindowTest, CaptionChangesReachTheWindowOnlyInModesTwoAndThree) {
  struct Case {
    uint32_t modeBits;
    bool changes;
  };
  // A header with none of these bits accepts changes too. Where a change is refused, neither the
  // stored caption nor the property on the server may move, so both are checked.
  const Case cases[] = {{0x200, false}, {0x400, true}, {0x800, true}, {0x600, false}, {0, true}};
  for (const Case& c : cases) {
    g_Header.infoFlags = 2 | c.modeBits;
    Create(64, 48);
    Window_SetCaption("Changed", false);
    EXPECT_EQ(c.changes, std::string(Window_GetCaption()) == "Changed") << c.modeBits;
    EXPECT_EQ(c.changes, Contains(Xprop(), "WM_NAME(STRING) = \"Changed\"")) << c.modeBits;
    Window_Destroy();
  }
}

TEST_F(WindowTest, WindowColourKeepsItsAlphaOpaque) {
  Window_SetColour(0x123456);
  EXPECT_EQ(0x123456u, Window_GetColour());
  // The top byte, 0x80, is not handed back: the colour reads as 0xABCDEF.
  Window_SetColour(0x80ABCDEF);
  EXPECT_EQ(0xABCDEFu, Window_GetColour());
}

}  // namespace

TEST_F(WindowTest, OperatingSystemSizeQueriesAndTheFixedSizeHints) {
  g_Header.infoFlags = 2 | 0x40;  // resizable: creation sets no size limits
  Create(320, 200);
  Display* display = static_cast<Display*>(g_Window.display);
  EXPECT_EQ(320.0, OS_GetWindowWidth());
  EXPECT_EQ(200.0, OS_GetWindowHeight());
  const int screen = g_Window.screen;
  // There are 25.4 millimetres to an inch, so 1000 pixels across 254 mm make 100 dots per inch.
  // The two axes are computed separately because their pixel sizes may differ.
  EXPECT_NEAR(DisplayWidth(display, screen) * 25.4 / DisplayWidthMM(display, screen), OS_GetDpiX(), 0.01);
  EXPECT_NEAR(DisplayHeight(display, screen) * 25.4 / DisplayHeightMM(display, screen), OS_GetDpiY(), 0.01);

  auto hintsNow = [&](XSizeHints* hints) {
    // XGetWMNormalHints returns zero when the window has no such property, which limitFlags reads
    // as no limits.
    long supplied = 0;
    return XGetWMNormalHints(display, g_Window.gameWindow, hints, &supplied) != 0;
  };
  // No size limits: either no normal hints at all or hints without them.
  auto limitFlags = [&]() {
    XSizeHints hints{};
    return hintsNow(&hints) ? hints.flags & (PMinSize | PMaxSize) : 0L;
  };
  EXPECT_EQ(0L, limitFlags());

  // The window layer's limits stay its own: the window remains resizable.
  Window_SetMaxWidth(640);
  Window_SetMinWidth(100);
  Window_SetMaxHeight(480);
  Window_SetMinHeight(50);
  // The limit is recorded in the window layer's placement, while the hints seen by the window
  // manager stay as they were.
  EXPECT_EQ(640, g_WindowPlacement.maxWidth);
  EXPECT_EQ(0L, limitFlags());

  OS_SetWindowFixedSize(800, 600);
  XSizeHints fixed{};
  ASSERT_TRUE(hintsNow(&fixed));
  // An exact comparison: the two size limits are set and no other hint comes with them.
  EXPECT_EQ(PMinSize | PMaxSize, fixed.flags);
  EXPECT_EQ(800, fixed.min_width);
  EXPECT_EQ(800, fixed.max_width);
  EXPECT_EQ(600, fixed.min_height);
  EXPECT_EQ(600, fixed.max_height);
}
