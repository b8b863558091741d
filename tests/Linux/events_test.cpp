// The main loop's X event handling against a real X server (Xvfb under
// scripts/test). The window is created but never mapped, so the server sends
// no events of its own.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "Function/Zarq_Callbacks.h"
#include "Graphics/Graphics_Links.h"
#include "IO/IO_Dialog.h"
#include "Action/Action_Main.h"
#include "IO/IO_Main.h"
#include "IO/Linux/Dialog_Window.h"
#include "IO/Linux/Window_Main.h"
#include "Run/Run_Frame.h"
#include "Linux/TessarineM.h"
#include "Run/Startup_State.h"
#include "Runner/GameData_State.h"
#include "XServerKeeper.h"

namespace {


// Fixture for handing hand-built X events straight to Runner_DispatchEvent and reading the effect
// from the runner's globals. Those globals outlive a test, so SetUp and TearDown both put them
// back to a known state.
class EventsTest : public ::testing::Test {
 protected:
  // One connection for the whole suite.
  static void SetUpTestSuite() {
    KeepXServerUp();
    shared_ = OpenTestDisplay();
  }
  static void TearDownTestSuite() {
    if (shared_ != nullptr) XCloseDisplay(shared_);
    shared_ = nullptr;
  }

  // A missing display fails the test only when DISPLAY was given; otherwise the test is skipped.
  // Either macro returns from here with both windows still 0, and TearDown still runs, which is
  // why it checks display_ for null.
  void SetUp() override {
    display_ = shared_;
    if (display_ == nullptr) {
      if (TestDisplayGiven()) GTEST_FAIL() << "the X server named by DISPLAY does not answer";
      GTEST_SKIP() << "no X display";
    }
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 64, 48, 0, 0, 0);
    dialog_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 32, 32, 0, 0, 0);
    // The True argument discards events already queued, so a test that counts the queue starts
    // from zero on the shared connection.
    XSync(display_, True);
    g_Window = WindowState{};
    g_Window.display = display_;
    g_Window.gameWindow = window_;
    g_Window.dialogWindow = dialog_;
    g_Window.deleteAtom = XInternAtom(display_, "WM_DELETE_WINDOW", False);
    // Same size as the window created above, so a ConfigureNotify of 64 by 48 counts as no change.
    g_Window.width = 64;
    g_Window.height = 48;
    g_GraphicsWindow.fullscreen = false;
    // A value without the 0x80 bit, with which F11 leaves the mode alone.
    g_Header.infoFlags = 2;
    Input_Startup();
    Input_Update();
    g_Running = true;
  }

  void TearDown() override {
    g_Window = WindowState{};
    g_GraphicsWindow.fullscreen = false;
    g_Header.infoFlags = 2;
    Input_Startup();
    g_Running = false;
    if (display_ != nullptr) {
      XDestroyWindow(display_, window_);
      XDestroyWindow(display_, dialog_);
      XSync(display_, True);
    }
  }

  // A window of 0 stands for the game window. All fields not set here stay zero, which tests rely
  // on, for example for an Expose count of 0 or a key without modifiers.
  XEvent Event(int type, Window window = 0) {
    XEvent event = {};
    event.type = type;
    event.xany.display = display_;
    event.xany.window = window != 0 ? window : window_;
    return event;
  }

  // The keycode is looked up in the server's own keymap, since codes differ between keymaps. The
  // time matters because a release and a press are paired as auto-repeat by it.
  XEvent Key(int type, KeySym keysym, Time time) {
    XEvent event = Event(type);
    event.xkey.keycode = XKeysymToKeycode(display_, keysym);
    event.xkey.time = time;
    event.xkey.root = DefaultRootWindow(display_);
    return event;
  }

  // Takes the event by value, so the caller's copy can be sent again or altered. Google Test
  // allows one stdout capture at a time, so this must not be called while a test holds its own.
  std::string Printed(XEvent event) {
    testing::internal::CaptureStdout();
    Runner_DispatchEvent(&event);
    return testing::internal::GetCapturedStdout();
  }

  static Display* shared_;
  Display* display_ = nullptr;
  Window window_ = 0;
  Window dialog_ = 0;
};

Display* EventsTest::shared_ = nullptr;

TEST_F(EventsTest, MouseButtonsMapToRunnerCodes) {
  // X numbers the middle button 2 and the right one 3, while the runner has them the other way
  // round: X button 3 must give runner button 2. Buttons 4 and 5 are wheel steps and hold nothing;
  // 6 maps to nothing but still moves the mouse.
  struct Case {
    unsigned int xButton;
    int button;      // runner button held after the press, 0 for none
    bool wheelUp, wheelDown;
  };
  const Case cases[] = {{1, 1, false, false}, {2, 3, false, false}, {3, 2, false, false},
                        {4, 0, true, false},  {5, 0, false, true},  {6, 0, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xButton);
    XEvent press = Event(ButtonPress);
    press.xbutton.button = c.xButton;
    // The position differs per case, 11 to 16, so a position left over from the case before would
    // be noticed.
    press.xbutton.x = 10 + static_cast<int>(c.xButton);
    press.xbutton.y = 20;
    Runner_DispatchEvent(&press);
    // Dispatching only fills the incoming state; this call carries it into the frame that the
    // checks read.
    Input_Update();
    EXPECT_EQ(10 + static_cast<int>(c.xButton), g_InputFrame.mouseX[0]);
    for (int b = 1; b <= 3; ++b) EXPECT_EQ(b == c.button, Input_CheckMouseButton(b, 0)) << b;
    EXPECT_EQ(c.wheelUp, Input_MouseWheelUp(0));
    EXPECT_EQ(c.wheelDown, Input_MouseWheelDown(0));
    XEvent release = press;
    release.type = ButtonRelease;
    Runner_DispatchEvent(&release);
    Input_Update();
    if (c.button != 0) {
      EXPECT_TRUE(Input_CheckMouseButtonReleased(c.button, 0));
    }
  }

  XEvent motion = Event(MotionNotify);
  motion.xmotion.x = 33;
  motion.xmotion.y = 44;
  Runner_DispatchEvent(&motion);
  // Read from the incoming state, as no Input_Update has followed the motion.
  EXPECT_EQ(33, g_InputIncoming.mouseX);
  EXPECT_EQ(44, g_InputIncoming.mouseY);
}

TEST_F(EventsTest, KeysReachTheInputLayer) {
  // The one-element vector gives a temporary event an address; it lives until the end of the
  // statement, so the pointer holds for the whole call.
  Runner_DispatchEvent(std::vector<XEvent>{Key(KeyPress, XK_a, 100)}.data());
  Input_Update();
  EXPECT_TRUE(Input_KeyPressed('A'));
  EXPECT_TRUE(Input_KeyHeld('A'));
  EXPECT_STREQ("a", Input_GetKeyboardString());
  Runner_DispatchEvent(std::vector<XEvent>{Key(KeyRelease, XK_a, 200)}.data());
  Input_Update();
  EXPECT_FALSE(Input_KeyHeld('A'));
  EXPECT_TRUE(Input_KeyReleased('A'));
}

TEST_F(EventsTest, AutoRepeatPairIsDroppedWhole) {
  Runner_DispatchEvent(std::vector<XEvent>{Key(KeyPress, XK_a, 299)}.data());
  Input_Update();
  XEvent repeatPress = Key(KeyPress, XK_a, 300);
  // Puts the press at the head of the queue, where the handler of the release can find it, as a
  // real auto-repeat pair would arrive: same key, same time.
  XPutBackEvent(display_, &repeatPress);
  XEvent repeatRelease = Key(KeyRelease, XK_a, 300);
  Runner_DispatchEvent(&repeatRelease);
  // Zero left means the handler took the press out together with the release.
  EXPECT_EQ(0, XEventsQueued(display_, QueuedAlready));
  Input_Update();
  // Neither a release nor a second press nor a second character.
  EXPECT_TRUE(Input_KeyHeld('A'));
  EXPECT_FALSE(Input_KeyPressed('A'));
  EXPECT_FALSE(Input_KeyReleased('A'));
  EXPECT_STREQ("a", Input_GetKeyboardString());

  // A press at another time is a real new press: the release counts.
  XEvent laterPress = Key(KeyPress, XK_a, 301);
  XPutBackEvent(display_, &laterPress);
  XEvent release = Key(KeyRelease, XK_a, 300);
  Runner_DispatchEvent(&release);
  // The press at 301 does not match the release at 300, so it must stay queued for its own turn.
  EXPECT_EQ(1, XEventsQueued(display_, QueuedAlready));
  Input_Update();
  EXPECT_TRUE(Input_KeyReleased('A'));
  EXPECT_FALSE(Input_KeyHeld('A'));
  XEvent queued;
  XNextEvent(display_, &queued);
}

TEST_F(EventsTest, F11TogglesFullscreenOnlyWithTheHeaderFlag) {
  if (XKeysymToKeycode(display_, XK_F11) == 0) GTEST_SKIP() << "no F11 key in this keymap";
  Runner_DispatchEvent(std::vector<XEvent>{Key(KeyPress, XK_F11, 1)}.data());
  EXPECT_FALSE(Window_GetFullscreen());

  g_Header.infoFlags = 0x80;
  testing::internal::CaptureStdout();
  Runner_DispatchEvent(std::vector<XEvent>{Key(KeyPress, XK_F11, 2)}.data());
  EXPECT_TRUE(Window_GetFullscreen());
  Runner_DispatchEvent(std::vector<XEvent>{Key(KeyPress, XK_F11, 3)}.data());
  EXPECT_FALSE(Window_GetFullscreen());
  EXPECT_EQ("Set Fullscreen 1\nSet Fullscreen 0\n", testing::internal::GetCapturedStdout());
}

TEST_F(EventsTest, FullscreenActionSetsLeavesOrTogglesTheMode) {
  // The mode carries over from step to step, starting windowed: 0 turns it on, 0 off, 2 on, 2
  // again keeps it on, 7 toggles it off, 1 keeps it off, -1 toggles it on and 1 turns it off.
  struct Step {
    int32_t kind;
    bool fullscreen;
  };
  // Any kind but 1 and 2 toggles: twice returns to the starting mode.
  const Step steps[] = {{0, true}, {0, false}, {2, true}, {2, true}, {7, false}, {1, false}, {-1, true}, {1, false}};
  testing::internal::CaptureStdout();
  for (const Step& s : steps) {
    Action_Fullscreen(s.kind);
    EXPECT_EQ(s.fullscreen, Window_GetFullscreen()) << s.kind;
  }
  testing::internal::GetCapturedStdout();
}

TEST_F(EventsTest, ResizeOfTheGameWindowIsReportedOnce) {
  XEvent same = Event(ConfigureNotify);
  // In a ConfigureNotify the field Event() fills through xany is the window the event was reported
  // to; the window that changed is a separate field and must be set as well.
  same.xconfigure.window = window_;
  same.xconfigure.width = 64;
  same.xconfigure.height = 48;
  EXPECT_EQ("", Printed(same));

  XEvent other = same;
  // An id that is not the game window's. The width differs too, so only the id can be the reason
  // nothing is reported.
  other.xconfigure.window = dialog_ + 1000;
  other.xconfigure.width = 100;
  EXPECT_EQ("", Printed(other));

  XEvent bigger = same;
  bigger.xconfigure.width = 320;
  bigger.xconfigure.height = 200;
  // Set beforehand so that the last check shows the resize clearing it.
  g_Window.fullscreenChangePending = true;
  EXPECT_EQ("Window Size w=320 h=200\n", Printed(bigger));
  // The first report stored 320 by 200, so the same event now brings no change.
  EXPECT_EQ("", Printed(bigger));
  EXPECT_EQ(320, g_Window.width);
  EXPECT_EQ(200, g_Window.height);
  EXPECT_EQ(320, g_DeviceWidth);
  EXPECT_EQ(200, g_ClientHeight);
  EXPECT_EQ(320, g_RealDeviceWidth);
  EXPECT_FALSE(g_Window.fullscreenChangePending);
}

TEST_F(EventsTest, CloseMessageEndsTheMainLoop) {
  XEvent other = Event(ClientMessage);
  other.xclient.format = 32;
  // Another window manager protocol: a client message alone must not close the game, only one
  // whose first data item is the delete atom.
  other.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_TAKE_FOCUS", False));
  EXPECT_EQ("", Printed(other));
  EXPECT_TRUE(g_Running);

  XEvent close = other;
  close.xclient.data.l[0] = static_cast<long>(g_Window.deleteAtom);
  EXPECT_EQ("Window closed\n", Printed(close));
  EXPECT_FALSE(g_Running);
}

TEST_F(EventsTest, PumpDeliversQueuedEventsFromTheServer) {
  XEvent close = Event(ClientMessage);
  close.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  close.xclient.format = 32;
  close.xclient.data.l[0] = static_cast<long>(g_Window.deleteAtom);
  // With an empty event mask the server sends the event to the client that created the window, so
  // no event selection is needed.
  ASSERT_NE(0, XSendEvent(display_, window_, False, NoEventMask, &close));
  // Waits until the server has handled the request, so the event is in the queue before the pump
  // runs. False keeps it there; True would throw it away.
  XSync(display_, False);
  testing::internal::CaptureStdout();
  Runner_PumpEvents();
  EXPECT_EQ("Window closed\n", testing::internal::GetCapturedStdout());
  EXPECT_FALSE(g_Running);
}

int g_DialogAnswer = -1;

TEST_F(EventsTest, DialogWindowEventsGoOnlyToTheDialog) {
  ASSERT_TRUE(Dialog_Object().Init(display_, dialog_, 480, 240));
  g_DialogAnswer = -1;
  Dialog_Object().ShowMessage("caption", "text", [](int answer) { g_DialogAnswer = answer; }, false);
  ASSERT_TRUE(Dialog_Active());
  // A click on the dialog's OK button (its centre is 240, 210).
  for (int type : {ButtonPress, ButtonRelease}) {
    XEvent click = Event(type, dialog_);
    click.xbutton.button = 1;
    click.xbutton.x = 240;
    click.xbutton.y = 210;
    Runner_DispatchEvent(&click);
  }
  EXPECT_EQ(1, g_DialogAnswer);
  EXPECT_FALSE(Dialog_Active());
  // Without this update a click that leaked into the incoming state would not show in the checks
  // below.
  Input_Update();
  EXPECT_FALSE(Input_CheckMouseButtonPressed(1, 0)) << "the game saw the dialog's click";
  EXPECT_FALSE(Input_CheckMouseButtonReleased(1, 0));
  Dialog_Object().Shutdown();
}

TEST_F(EventsTest, FocusAndExpose) {
  Runner_DispatchEvent(std::vector<XEvent>{Event(FocusIn)}.data());
  EXPECT_TRUE(Window_HasFocus());
  // The unmapped window cannot hold the focus, so losing it signals the pause
  // event: the next frame hook reports the pause for one frame.
  PauseEvent_Set(false);
  Runner_DispatchEvent(std::vector<XEvent>{Event(FocusOut)}.data());
  EXPECT_FALSE(Window_HasFocus());
  testing::internal::CaptureStdout();
  PauseEvent_Update();
  EXPECT_TRUE(PauseEvent_IsPaused());
  PauseEvent_Update();
  EXPECT_FALSE(PauseEvent_IsPaused());
  EXPECT_EQ("Pause event has been registered for this frame\nPause event has been unregistered\n",
            testing::internal::GetCapturedStdout());

  // Each frame tick restarts the frame's clock: only the last expose ticks.
  g_FrameTiming.frameStart = -1;
  XEvent partial = Event(Expose);
  // The count says how many exposes are still to follow, so 2 marks this one as not the last; the
  // zeroed event below has 0 and is.
  partial.xexpose.count = 2;
  Runner_DispatchEvent(&partial);
  EXPECT_EQ(-1, g_FrameTiming.frameStart);
  XEvent last = Event(Expose);
  Runner_DispatchEvent(&last);
  EXPECT_NE(-1, g_FrameTiming.frameStart);
}

}  // namespace
