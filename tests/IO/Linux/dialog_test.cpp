// The runner's dialogs against a real X server (Xvfb in the test runs): the
// dialog window found by another client (xwininfo), its pixels read back,
// clicks made with XTest, the close message a window manager sends, the
// queue of asynchronous requests answered through the asynchronous phase,
// and every request answered when no dialog can be shown.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "Code/Code_Function.h"
#include "IO/IO_Dialog.h"
#include "IO/IO_Interaction.h"
#include "IO/Linux/Dialog_Window.h"
#include "IO/Linux/Window_Main.h"
#include "Linux/TessarineM.h"
#include "Run/Run_Async.h"
#include "Run/Startup_State.h"
#include "XServerKeeper.h"

namespace {

struct Answer {
  int32_t id;
  std::string result;  // the text answer, or "user#password" of a login
  int32_t status;
  std::string user, password;  // a login's two parts as its map gives them
};
// Filled by the three recording callbacks below in order of arrival. Tests compare positions in it
// with the ids they were given, so it is emptied before each test and again wherever a test loops
// over cases.
std::vector<Answer> g_Answers;
// The answer given to a dialog's close callback, or -1 while none has come. It is a global so that
// a lambda without captures can set it.
int g_Closed = -1;

// Stands in for the service that delivers a text or question answer, keeping the text and the
// status. The number passed between them is ignored.
int32_t RecordText(int32_t id, const char* result, double, int32_t status) {
  g_Answers.push_back({id, result, status, "", ""});
  return -1;
}
// Keeps the joined form as well as the two parts: a user name may contain '#', so the parts could
// not be recovered from the joined text with certainty.
int32_t RecordLogin(int32_t id, const char* user, const char* password, int32_t status) {
  g_Answers.push_back({id, std::string(user) + "#" + password, status, user, password});
  return -1;
}
// A message has no text to answer, so its result is recorded as an empty string and only the
// status tells how it ended.
int32_t RecordMessage(int32_t id, int32_t status) {
  g_Answers.push_back({id, "", status, "", ""});
  return -1;
}

// Gives each test a fresh 480 x 240 dialog window on one shared X connection, with recording
// callbacks as the dialog services. Tests either pump real X events through PumpUntil or hand
// made-up events straight to the dialog object. Asynchronous answers reach g_Answers only when the
// asynchronous phase runs, which AnswerPhasesUntil does.
class DialogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    KeepXServerUp();
    shared_ = OpenTestDisplay();
  }
  static void TearDownTestSuite() {
    if (shared_ != nullptr) XCloseDisplay(shared_);
    shared_ = nullptr;
  }

  void SetUp() override {
    display_ = shared_;
    if (display_ == nullptr) {
      // A display that was named but does not answer is a failure, so a broken test setup cannot
      // pass as a skip. With no display named the tests are skipped.
      if (TestDisplayGiven()) GTEST_FAIL() << "the X server named by DISPLAY does not answer";
      GTEST_SKIP() << "no X display";
    }
    XSetWindowAttributes attributes{};
    // X delivers only the kinds of event a client selected. Without these bits the window would
    // get no keys, clicks, repaints or focus changes, and the waits would run out.
    attributes.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                            ExposureMask | StructureNotifyMask | FocusChangeMask;
    window_ = XCreateWindow(display_, DefaultRootWindow(display_), 0, 0, 480, 240, 0, CopyFromParent, InputOutput,
                            CopyFromParent, CWEventMask, &attributes);
    Atom deleteAtom = XInternAtom(display_, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display_, window_, &deleteAtom, 1);
    // Passing True throws away events still queued on the shared connection, so that those of an
    // earlier test's window do not reach this one.
    XSync(display_, True);
    g_Window = WindowState{};
    g_Window.display = display_;
    g_Window.dialogWindow = window_;
    g_Window.deleteAtom = deleteAtom;
    g_Running = true;
    // The modal pump is the real one, so modal calls run their event loop here. The other entries
    // are the recorders above. Two later tests replace the pump with one that closes the dialog at
    // once.
    DialogServices services = {ModalDialogPump, RecordText, RecordLogin, RecordMessage, nullptr};
    Dialog_SetServices(&services);
    Dialog_Attach(display_, window_);
    ASSERT_TRUE(Dialog_Object().Enabled()) << "no dialog font";
    g_Answers.clear();
    g_Closed = -1;
  }

  void TearDown() override {
    // GoogleTest runs TearDown even after SetUp failed or skipped, so a missing display has to be
    // tolerated here.
    if (display_ == nullptr) return;
    // The dialog is detached while its window still exists. After that the pending requests are
    // freed and the services removed, and the window itself is destroyed last.
    Dialog_Detach();
    Request_FreeAll();
    Dialog_SetServices(nullptr);
    g_Window = WindowState{};
    g_Running = false;
    XDestroyWindow(display_, window_);
    XSync(display_, True);
  }

  // Hands the dialog window's events to the dialog until `done` (at most two
  // seconds).
  bool PumpUntil(const std::function<bool()>& done) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < end) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        // The connection may carry events for other windows, so only those for the dialog window
        // are passed on. The condition is tested once the queue is empty and the dialog has
        // ticked, so it sees the effect of everything that had arrived.
        if (event.xany.window == window_) Dialog_HandleEvent(&event);
      }
      if (Dialog_Active()) Dialog_Tick();
      if (done()) return true;
      usleep(2000);
    }
    // One last look at the condition, in case it came true during the final sleep.
    return done();
  }

  bool Viewable() {
    XWindowAttributes a{};
    XGetWindowAttributes(display_, window_, &a);
    // IsViewable means that the window and its ancestors are mapped. It does not say that the
    // window has been painted or that nothing covers it.
    return a.map_state == IsViewable;
  }

  // A click of another client's pointer at window coordinates. Other tests'
  // windows share the screen: the window is raised and the button pressed
  // only once the pointer is over it.
  static void Click(Display* display, Window window, int x, int y) {
    // Up to 200 attempts 10 ms apart, about two seconds. If the pointer never settles the button
    // is pressed anyway, and the test then fails on the answer it waits for.
    for (int attempt = 0; attempt < 200; ++attempt) {
      XRaiseWindow(display, window);
      int rx = 0, ry = 0;
      Window child = 0;
      // XTest moves the pointer in root coordinates, so the window position is translated on every
      // attempt in case the window has moved.
      XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &rx, &ry, &child);
      XTestFakeMotionEvent(display, -1, rx, ry, 0);
      // The sync makes the server process the motion before the pointer is queried. Otherwise the
      // query could still see the old position.
      XSync(display, False);
      Window root = 0, under = 0;
      int px = 0, py = 0, wx = 0, wy = 0;
      unsigned int mask = 0;
      // Matching coordinates are not enough, since another window may lie on top at that point.
      // The topmost child of the root there must be the dialog window too.
      if (XQueryPointer(display, window, &root, &under, &px, &py, &wx, &wy, &mask) && wx == x && wy == y &&
          WindowAt(display, rx, ry) == window)
        break;
      usleep(10000);
    }
    XTestFakeButtonEvent(display, 1, True, 0);
    XTestFakeButtonEvent(display, 1, False, 0);
    XFlush(display);
  }

  // The top-level window at a root position.
  static Window WindowAt(Display* display, int rx, int ry) {
    Window root = DefaultRootWindow(display), child = 0;
    int x = 0, y = 0;
    // Translating from the root to itself leaves the position unchanged. The call is made for its
    // last output, the child of the root that contains the point, which is 0 when there is none.
    XTranslateCoordinates(display, root, root, rx, ry, &x, &y, &child);
    return child;
  }

  void SendClose() {
    XEvent close = {};
    close.xclient.type = ClientMessage;
    close.xclient.window = window_;
    close.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    // With an empty event mask X delivers the event to the client that created the window, which
    // is how a window manager's close request arrives.
    XSendEvent(display_, window_, False, NoEventMask, &close);
    XFlush(display_);
  }

  // Frames of the asynchronous phase until `count` answers have arrived.
  void AnswerPhasesUntil(size_t count) {
    // Stops after ten frames even if answers are missing, so callers assert the number of answers
    // afterwards instead of relying on this to wait.
    for (int frame = 0; frame < 10 && g_Answers.size() < count; ++frame) HandleAsyncEvents();
  }

  static Display* shared_;
  Display* display_ = nullptr;
  Window window_ = 0;
};

Display* DialogTest::shared_ = nullptr;

std::string Shell(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  // A command that cannot be started gives an empty string, which then fails the caller's search
  // for the expected text.
  if (pipe == nullptr) return out;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  pclose(pipe);
  return out;
}

// Black pixels in the rows [top, bottom) and columns [left, right).
int BlackIn(XImage* image, int left, int top, int right, int bottom) {
  int count = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x)
      if ((XGetPixel(image, x, y) & 0xFFFFFF) == 0) ++count;
  return count;
}

TEST_F(DialogTest, AMessageIsSeenByOtherClientsDrawnWrappedAndAnsweredByAClick) {
  // 48 characters fit a line: the first line breaks after "dog, " (45
  // characters), the second at the line break.
  const char* text = "The quick brown fox jumps over the lazy dog, then rests.\nZzz";
  Dialog_Object().ShowMessage("Dialog under test", text, [](int answer) { g_Closed = answer; }, false);
  ASSERT_TRUE(PumpUntil([&] { return Viewable(); }));
  // xwininfo is a separate program with its own connection. Finding the window by its title shows
  // that the title, the mapping and the size reached the server and are not just local state.
  const std::string info = Shell("xwininfo -name 'Dialog under test'");
  EXPECT_NE(std::string::npos, info.find("Map State: IsViewable")) << info;
  EXPECT_NE(std::string::npos, info.find("Width: 480")) << info;
  EXPECT_NE(std::string::npos, info.find("Height: 240")) << info;

  // Wait for the first paint, then read the window back.
  PumpUntil([] { return false; });
  // The pump before this has a condition that is never true, so it runs its full two seconds and
  // leaves time for the paint before the pixels are read.
  XImage* image = XGetImage(display_, window_, 0, 0, 480, 240, AllPlanes, ZPixmap);
  ASSERT_NE(nullptr, image);
  EXPECT_EQ(0xE0E0E0u, XGetPixel(image, 5, 5) & 0xFFFFFF) << "the background";
  EXPECT_EQ(0xC0C0C0u, XGetPixel(image, 200, 200) & 0xFFFFFF) << "the OK button's face";
  EXPECT_GT(BlackIn(image, 225, 195, 255, 225), 10) << "the button's text";
  // Three lines of text at baselines 40, 55 and 70 (9x15: ascent 12, descent 3).
  EXPECT_GT(BlackIn(image, 20, 28, 460, 43), 100) << "line 1";
  EXPECT_GT(BlackIn(image, 20, 43, 120, 58), 50) << "line 2";
  // "then rests." has 11 characters of 9 pixels, so it ends at x = 20 + 99 = 119 and the row must
  // be blank from there on. The first line is checked the same way: 45 characters end at 20 + 405
  // = 425.
  EXPECT_EQ(0, BlackIn(image, 20 + 9 * 11, 43, 460, 58)) << "line 2 is \"then rests.\"";
  EXPECT_GT(BlackIn(image, 20, 58, 60, 73), 5) << "line 3";
  EXPECT_EQ(0, BlackIn(image, 60, 58, 460, 73)) << "line 3 is short";
  EXPECT_EQ(0, BlackIn(image, 20, 75, 460, 185)) << "nothing below the text";
  // The first line ends at its last space, not at the edge.
  EXPECT_EQ(0, BlackIn(image, 20 + 9 * 45, 28, 460, 43));
  XDestroyImage(image);

  Click(display_, window_, 240, 210);
  ASSERT_TRUE(PumpUntil([] { return g_Closed != -1; }));
  EXPECT_EQ(1, g_Closed);
  EXPECT_FALSE(Dialog_Active());
  EXPECT_TRUE(PumpUntil([&] { return !Viewable(); }));
}

TEST_F(DialogTest, ModalQuestionWaitsForAClickOfAnotherClient) {
  struct Case {
    int x;
    int32_t answer;
  };
  for (const Case c : {Case{120, 1}, Case{360, 0}}) {
    std::atomic<bool> clicked{false};
    const Window window = window_;
    // The question blocks this thread until it is answered, so the click has to come from another
    // one. That thread opens its own connection, acting as a separate client and leaving the
    // shared one to the modal pump.
    std::thread user([&] {
      Display* other = XOpenDisplay(nullptr);
      // Waits up to 400 times 5 ms, two seconds, for the dialog to be mapped. The thread starts
      // before the question is opened, so the window is not there at first.
      for (int i = 0; i < 400; ++i) {
        XWindowAttributes a{};
        XGetWindowAttributes(other, window, &a);
        if (a.map_state == IsViewable) break;
        usleep(5000);
      }
      Click(other, window, c.x, 200);
      XCloseDisplay(other);
      clicked = true;
    });
    EXPECT_EQ(c.answer, InputQuery_Question("Question", "Go on?"));
    // The join comes before the loop goes on because the thread refers to locals of this
    // iteration.
    user.join();
    EXPECT_TRUE(clicked);
    EXPECT_FALSE(Dialog_Active());
  }
}

TEST_F(DialogTest, ModalTextEntryShowsItsDefaultAndCancelStillReturnsTheEditedText) {
  struct Case {
    int x;  // OK or Cancel
    bool ok;
  };
  for (const Case c : {Case{120, true}, Case{360, false}}) {
    const Window window = window_;
    std::thread user([&] {
      Display* other = XOpenDisplay(nullptr);
      for (int i = 0; i < 400; ++i) {
        XWindowAttributes a{};
        XGetWindowAttributes(other, window, &a);
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(other, &focus, &revert);
        // Simulated keys go to whichever window has the input focus, so being visible is not
        // enough: keys sent too early would be lost to another window.
        if (a.map_state == IsViewable && focus == window) break;
        usleep(5000);
      }
      for (KeySym key : {XK_7, XK_BackSpace, XK_8}) {
        XTestFakeKeyEvent(other, XKeysymToKeycode(other, key), True, 0);
        XTestFakeKeyEvent(other, XKeysymToKeycode(other, key), False, 0);
      }
      XSync(other, False);
      // Gives the dialog 100 ms to take in the keys before the click closes it.
      usleep(100000);
      Click(other, window, c.x, 200);
      XCloseDisplay(other);
    });
    std::string text;
    // The return value tells OK from Cancel, while the text is written in both cases. A caller
    // that wants to discard a cancelled entry must look at the return value.
    EXPECT_EQ(c.ok, InputQuery_GetString("Entry", "A number:", "5", &text));
    user.join();
    EXPECT_EQ("58", text) << "the default 5, then 7 typed and taken back, then 8";
  }
}

// The built-ins over the modal text entry: a number as default shows as its
// digits, and Cancel still returns what was typed (get_integer reads it as a
// number); with no dialog window each answers its default.
TEST_F(DialogTest, GetStringAndGetIntegerReturnTheEditedTextAlsoAfterCancel) {
  // The function table is shared by the process. It is emptied before the built-ins are registered
  // and again at the end of the test.
  Function_Clear();
  Interaction_Register();
  for (const char* name : {"get_string", "get_integer"}) {
    const Window window = window_;
    std::thread user([&] {
      Display* other = XOpenDisplay(nullptr);
      for (int i = 0; i < 400; ++i) {
        XWindowAttributes a{};
        XGetWindowAttributes(other, window, &a);
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(other, &focus, &revert);
        if (a.map_state == IsViewable && focus == window) break;
        usleep(5000);
      }
      XTestFakeKeyEvent(other, XKeysymToKeycode(other, XK_3), True, 0);
      XTestFakeKeyEvent(other, XKeysymToKeycode(other, XK_3), False, 0);
      XSync(other, False);
      usleep(100000);
      Click(other, window, 360, 200);  // Cancel
      XCloseDisplay(other);
    });
    int32_t index = -1;
    ASSERT_TRUE(Function_Find(name, &index)) << name;
    RValue args[2];
    RValue_InitString(&args[0], "A number:");
    RValue_MakeReal(&args[1], 5);
    RValue result;
    RValue_InitUnset(&result);
    // The handler is called directly, without the script runner, and blocks until the other thread
    // clicks Cancel. The default 5 followed by the typed 3 gives "53" as a string and 53 as a
    // number.
    Function_Entry(index)->handler(result, nullptr, nullptr, 2, args);
    user.join();
    if (strcmp(name, "get_string") == 0) {
      ASSERT_EQ(uint32_t(VALUE_STRING), RValue_Kind(&result));
      EXPECT_STREQ("53", RValue_StringText(&result));
    } else {
      ASSERT_EQ(uint32_t(VALUE_REAL), RValue_Kind(&result));
      EXPECT_EQ(53, result.val);
    }
    for (RValue& v : args) RValue_Free(&v);
    RValue_Free(&result);
  }
  // With no dialog window they answer the default without asking: a number
  // as its digits, read back as a number by get_integer (0 for no number).
  Dialog_Detach();
  struct Case {
    const char* name;
    double defaultNumber;
    const char* defaultText;  // used instead of the number when set
    const char* answer;
  };
  const Case cases[] = {
      {"get_string", 5, nullptr, "5"},
      {"get_integer", 0, "12abc", "12"},
      {"get_integer", 0, "none", "0"},
  };
  for (const Case& c : cases) {
    int32_t index = -1;
    ASSERT_TRUE(Function_Find(c.name, &index)) << c.name;
    RValue args[2];
    RValue_InitString(&args[0], "Question:");
    if (c.defaultText != nullptr) {
      RValue_InitString(&args[1], c.defaultText);
    } else {
      RValue_MakeReal(&args[1], c.defaultNumber);
    }
    RValue result;
    RValue_InitUnset(&result);
    Function_Entry(index)->handler(result, nullptr, nullptr, 2, args);
    // Turns either kind of result into text so that one comparison serves both functions. "12abc"
    // therefore has to come back as the number 12, and "none" as 0.
    const std::string got = RValue_Kind(&result) == VALUE_STRING ? RValue_StringText(&result)
                                                                  : std::to_string(int(result.val));
    EXPECT_EQ(c.answer, got) << c.name;
    for (RValue& v : args) RValue_Free(&v);
    RValue_Free(&result);
  }
  Function_Clear();
}

TEST_F(DialogTest, QueuedDialogsAnswerInOrderAlsoWhenClosedByTheWindowManager) {
  // Output is captured from here on because closing a dialog through the window manager prints a
  // line, which the end of the test looks for.
  testing::internal::CaptureStdout();
  const int32_t first = DialogReq_CreateQuestion("Q", "first?");
  const int32_t second = DialogReq_CreateQuestion("Q", "second?");
  const int32_t third = DialogReq_CreateMessage("M", "third");
  EXPECT_NE(first, second);
  EXPECT_NE(second, third);
  EXPECT_EQ(3, DialogQueue_Length());

  ASSERT_TRUE(PumpUntil([&] { return Viewable(); }));
  Click(display_, window_, 120, 200);  // YES
  ASSERT_TRUE(PumpUntil([] { return !Dialog_Active(); }));
  // The click only closes the dialog. The answer is delivered when the asynchronous phase runs,
  // and by the end of that the next request is on screen.
  AnswerPhasesUntil(1);
  ASSERT_EQ(1u, g_Answers.size());
  EXPECT_EQ(first, g_Answers[0].id);
  EXPECT_EQ("1", g_Answers[0].result);
  EXPECT_EQ(1, g_Answers[0].status);
  EXPECT_TRUE(Dialog_Active()) << "the second question is shown next";

  // The window manager's close button answers the question and the message.
  for (size_t answered = 2; answered <= 3; ++answered) {
    ASSERT_TRUE(PumpUntil([&] { return Viewable(); }));
    SendClose();
    ASSERT_TRUE(PumpUntil([] { return !Dialog_Active(); }));
    AnswerPhasesUntil(answered);
    ASSERT_EQ(answered, g_Answers.size());
  }
  EXPECT_EQ(second, g_Answers[1].id);
  // A question closed by the window manager gives an empty text and status 0, while clicking YES
  // gave "1" and status 1.
  EXPECT_EQ("", g_Answers[1].result);
  EXPECT_EQ(0, g_Answers[1].status);
  EXPECT_EQ(third, g_Answers[2].id);
  EXPECT_EQ(0, g_Answers[2].status);
  EXPECT_EQ(0, DialogQueue_Length());
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("Dialog Window closed\n")) << out;
}

// The built-ins register before the window and its caption exist; their
// dialogs are titled with the caption the window has when they open.
TEST_F(DialogTest, BuiltinDialogsAreTitledWithTheWindowCaption) {
  Function_Clear();
  Interaction_Register();
  // The caption is set after registration on purpose: a title copied when the built-ins were
  // registered would not match the one searched for below.
  Window_SetCaption("Caption of the game", true);
  int32_t index = -1;
  ASSERT_TRUE(Function_Find("show_message_async", &index));
  RValue text{}, result{};
  RValue_SetString(&text, "hello");
  Function_Entry(index)->handler(result, nullptr, nullptr, 1, &text);
  RValue_Free(&text);
  ASSERT_TRUE(PumpUntil([&] { return Viewable(); }));
  const std::string info = Shell("xwininfo -name 'Caption of the game'");
  EXPECT_NE(std::string::npos, info.find("Map State: IsViewable")) << info;
  SendClose();
  PumpUntil([] { return !Dialog_Active(); });
  // Lets the closed request deliver its answer before the test ends. The caption is then emptied,
  // since later tests share it.
  AnswerPhasesUntil(1);
  Window_SetCaption("", true);
  Function_Clear();
}

TEST_F(DialogTest, WithoutADialogWindowEveryRequestIsAnswered) {
  // One request is on screen when the window goes; it and the rest answer.
  const int32_t shown = DialogReq_CreateGetString("T", "name?", "5");
  ASSERT_TRUE(Dialog_Active());
  Dialog_Detach();
  // The first request was on screen when the window was detached; the other three are made with no
  // window at all. All four must answer in order of creation with status 0, so that no script
  // waits forever.
  const int32_t ids[] = {shown, DialogReq_CreateQuestion("Q", "?"), DialogReq_CreateMessage("M", "!"),
                         DialogReq_CreateLogin("me", "pw")};
  AnswerPhasesUntil(4);
  ASSERT_EQ(4u, g_Answers.size());
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(ids[i], g_Answers[i].id) << i;
    EXPECT_EQ(0, g_Answers[i].status) << i;
  }
  EXPECT_EQ("#", g_Answers[3].result) << "a cancelled login has no user and no password";
  // Modal ones answer without asking: the default text, the last answer.
  std::string text;
  EXPECT_FALSE(InputQuery_GetString("T", "number?", "5", &text));
  EXPECT_EQ("5", text);
  EXPECT_EQ(0, InputQuery_Question("Q", "?"));
}

// The answer of a login is the user name, '#', the password; the name may
// hold '#' itself, so the two parts split after the name.
TEST_F(DialogTest, ALoginAnswerSplitsAfterTheUserName) {
  // The status doubles as the split position. "a#b" has 3 characters, so in "a#b#pw" the password
  // starts at 4; for "me" and "p#w" it starts at 3. Searching for a '#' from either end would get
  // one of the two cases wrong.
  struct Case {
    const char* user;
    const char* password;
    int32_t status;  // the user name's length + 1
  } cases[] = {{"a#b", "pw", 4}, {"me", "p#w", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    g_Answers.clear();
    const int32_t id = DialogReq_CreateLogin(c.user, c.password);
    ASSERT_TRUE(PumpUntil([&] { return Viewable(); }));
    Click(display_, window_, 120, 200);  // OK
    ASSERT_TRUE(PumpUntil([] { return !Dialog_Active(); }));
    AnswerPhasesUntil(1);
    ASSERT_EQ(1u, g_Answers.size());
    EXPECT_EQ(id, g_Answers[0].id);
    EXPECT_EQ(c.user, g_Answers[0].user);
    EXPECT_EQ(c.password, g_Answers[0].password);
    EXPECT_EQ(c.status, g_Answers[0].status);
  }
}

TEST_F(DialogTest, LabelsWrapAtBreaksSpacesCommasAndPeriodsOrCutHard) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  const std::string words = "word word word word word word word word word word word word";
  // A line holds 48 characters and breaks after the last space, comma or period that fits. Nine
  // times "word " is 45 characters and a tenth word would not fit, so the cut is at 45. With no
  // such place, 50 characters are cut into 48 and 2. A run of line breaks counts as one.
  const Case cases[] = {
      {"short", {"short"}},
      {"one\ntwo", {"one", "two"}},
      {"one\r\n\n\ntwo", {"one", "two"}},
      {words, {words.substr(0, 45), words.substr(45)}},
      {std::string(40, 'a') + "," + std::string(20, 'b'), {std::string(40, 'a') + ",", std::string(20, 'b')}},
      {std::string(30, 'a') + "." + std::string(30, 'b'), {std::string(30, 'a') + ".", std::string(30, 'b')}},
      {std::string(50, 'x'), {std::string(48, 'x'), "xx"}},
  };
  InputQueryDialog& dialog = Dialog_Object();
  for (const Case& c : cases) {
    // Setting the size also starts the dialog afresh: exactly one control is expected in every
    // round although the same dialog object is reused.
    dialog.SetSize(480, 240);
    dialog.AddLabel(20, 40, c.text.c_str(), false);
    int count = 0;
    const DialogControl* controls = dialog.Controls(&count);
    ASSERT_EQ(1, count);
    EXPECT_EQ(c.lines, dialog.LabelLines(controls[0])) << c.text;
  }
}

// Builds a pointer event with just a type, a position and, for presses and releases, the left
// button. It names no window, so it is meant for the dialog's own HandleEvent and not for the
// connection.
XEvent Pointer(int type, int x, int y) {
  XEvent e = {};
  e.type = type;
  if (type == MotionNotify) {
    e.xmotion.x = x;
    e.xmotion.y = y;
  } else {
    e.xbutton.x = x;
    e.xbutton.y = y;
    e.xbutton.button = 1;
  }
  return e;
}

TEST_F(DialogTest, AButtonLeftWhilePressedClosesNothing) {
  InputQueryDialog& dialog = Dialog_Object();
  dialog.ShowMessage("M", "text", [](int answer) { g_Closed = answer; }, false);
  // Press on OK, leave, release outside, come back and release again. The release outside ends the
  // press, so the second release has no press before it and must not count as a click.
  const XEvent steps[] = {Pointer(ButtonPress, 240, 210), Pointer(MotionNotify, 10, 10),
                          Pointer(ButtonRelease, 10, 10), Pointer(MotionNotify, 240, 210),
                          Pointer(ButtonRelease, 240, 210)};
  for (XEvent e : steps) dialog.HandleEvent(&e);
  EXPECT_EQ(-1, g_Closed) << "moving back does not arm the button again";
  EXPECT_TRUE(dialog.Visible());
  for (XEvent e : {Pointer(ButtonPress, 240, 210), Pointer(ButtonRelease, 240, 210)}) dialog.HandleEvent(&e);
  EXPECT_EQ(1, g_Closed);
}

TEST_F(DialogTest, LoginEditsTakeTheFocusByClickAndTypedKeys) {
  InputQueryDialog& dialog = Dialog_Object();
  // The dialog edits these buffers in place: they supply the initial text and hold the typed text
  // afterwards, so they must outlive the dialog.
  char user[kDialogPasswordBuffer] = "me";
  char password[kDialogPasswordBuffer] = "";
  dialog.ShowLogin(user, password, [](int answer) { g_Closed = answer; });
  int count = 0;
  const DialogControl* controls = dialog.Controls(&count);
  ASSERT_EQ(6, count);
  // Control 2 is the user name edit, focused at the start, and control 3 the password edit. The
  // click at y = 95 moves the focus, and the old edit must lose its hot flag so that keys go to
  // one of them only.
  EXPECT_EQ(&controls[2], dialog.FocusedEdit());
  EXPECT_TRUE(controls[3].password);
  XEvent click = Pointer(ButtonPress, 200, 95);
  dialog.HandleEvent(&click);
  EXPECT_EQ(&controls[3], dialog.FocusedEdit());
  EXPECT_FALSE(controls[2].hot);
  for (KeySym key : {XK_p, XK_w, XK_BackSpace, XK_x, XK_Return}) {
    XEvent press = {};
    press.type = KeyPress;
    // Xlib needs the display in the event to turn the key code into a character. A made-up event
    // has none unless it is set.
    press.xkey.display = display_;
    press.xkey.keycode = XKeysymToKeycode(display_, key);
    dialog.HandleEvent(&press);
  }
  EXPECT_STREQ("px", password);
  EXPECT_STREQ("me", user);
}

// There is one dialog window: a modal dialog opened over an asynchronous one
// takes it, and gives it back when it closes, so that the asynchronous
// request, with what was typed into it, is still answered.
TEST_F(DialogTest, AModalDialogOverAnAsynchronousOneGivesTheWindowBack) {
  // Static so that the pump below, a lambda without captures, can write to it.
  static std::string modalText;
  // This replacement pump runs in place of the modal event loop. It notes the first label of the
  // dialog on screen and closes it with 1, so the modal call returns on the same thread without
  // any clicks.
  DialogServices services = {[] {
                               int count = 0;
                               const DialogControl* c = Dialog_Object().Controls(&count);
                               modalText = count > 0 ? c[0].label : "";
                               Dialog_Object().Close(1);
                             },
                             RecordText, RecordLogin, RecordMessage, nullptr};
  Dialog_SetServices(&services);
  struct Case {
    std::function<int32_t()> openAsync;
    std::function<void()> modal;
    const char* modalText;
    const char* asyncText;  // the first label of the asynchronous dialog
    const char* answer;
  };
  const Case cases[] = {
      {[] { return DialogReq_CreateMessage("M", "a-async"); }, [] { Dialog_ShowMessage("M", "b-modal"); }, "b-modal",
       "a-async", ""},
      {[] { return DialogReq_CreateGetString("T", "name?", "5"); },
       [] {
         std::string text;
         EXPECT_TRUE(InputQuery_GetString("T", "modal?", "x", &text));
         EXPECT_EQ("x", text);
       },
       "modal?", "name?", "57"},
      {[] { return DialogReq_CreateQuestion("Q", "first?"); },
       [] { EXPECT_EQ(1, InputQuery_Question("Q", "modal?")); }, "modal?", "first?", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asyncText);
    g_Answers.clear();
    modalText.clear();
    const int32_t id = c.openAsync();
    ASSERT_TRUE(Dialog_Active());
    // Of the three requests, the text entry is the one with an edit to type into. The 7 goes in
    // after the default 5 before the modal dialog takes the window, and the expected answer "57"
    // proves that the typed text survived.
    if (Dialog_Object().FocusedEdit() != nullptr) {
      XEvent press = {};
      press.type = KeyPress;
      press.xkey.display = display_;
      press.xkey.keycode = XKeysymToKeycode(display_, XK_7);
      Dialog_HandleEvent(&press);
    }
    c.modal();
    EXPECT_EQ(c.modalText, modalText) << "the modal dialog was on screen";
    ASSERT_TRUE(Dialog_Active()) << "the asynchronous dialog is back";
    int count = 0;
    const DialogControl* controls = Dialog_Object().Controls(&count);
    ASSERT_GT(count, 0);
    EXPECT_EQ(c.asyncText, controls[0].label);
    // Closes the returned asynchronous dialog with 1. The single answer and the empty queue after
    // it show that the interruption neither lost the request nor answered it twice.
    Dialog_Object().Close(1);
    AnswerPhasesUntil(1);
    ASSERT_EQ(1u, g_Answers.size());
    EXPECT_EQ(id, g_Answers[0].id);
    EXPECT_EQ(c.answer, g_Answers[0].result);
    EXPECT_EQ(1, g_Answers[0].status);
    EXPECT_EQ(0, DialogQueue_Length());
  }
}

TEST_F(DialogTest, TheCodeErrorBoxKeepsItsTextInsideTheWindow) {
  static std::vector<DialogControl> seen;
  seen.clear();
  DialogServices services = {[] {
                               int count = 0;
                               const DialogControl* c = Dialog_Object().Controls(&count);
                               // The controls belong to the dialog, so they are copied before it
                               // closes and checked after the call has returned.
                               seen.assign(c, c + count);
                               Dialog_Object().Close(0);
                             },
                             RecordText, RecordLogin, RecordMessage, nullptr};
  Dialog_SetServices(&services);
  // The 0 passed to Close comes back as the result of the error box.
  EXPECT_EQ(0, Dialog_ShowCodeError("ERROR in action number 1", true));
  ASSERT_EQ(3u, seen.size());
  const int ascent = 12;  // 9x15
  // A label's y is its baseline, and the letters rise 12 pixels above it in this font. A baseline
  // below 12 would cut off the top of the first line.
  EXPECT_GE(seen[0].y - ascent, 0) << "the first line starts inside the window";
  EXPECT_EQ(20, seen[0].x);
  EXPECT_EQ(30, seen[1].x);
  EXPECT_EQ(590, seen[1].y);
  EXPECT_EQ("Abort", seen[1].label);
  EXPECT_EQ(150, seen[2].x);
  EXPECT_EQ("Ignore", seen[2].label);
  EXPECT_EQ(800, Dialog_Object().Width());
  EXPECT_EQ(640, Dialog_Object().Height());
}

}  // namespace
