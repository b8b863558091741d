// Where the runner's error dialog opens: over the game's window and wholly on
// the screen, also for a window smaller than the dialog or near an edge of
// the screen. The dialog's place is read back from the X server by another
// client while the runner waits for an answer.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <unistd.h>

#include "Linux/RunnerProcess.h"

namespace {

namespace fs = std::filesystem;
using runnerprocess::ReadFile;
using runnerprocess::RunResult;

struct Placed {
  bool found = false;
  int x = 0, y = 0, width = 0, height = 0;  // the dialog, on the root window
  int ownerX = 0, ownerY = 0, ownerWidth = 0, ownerHeight = 0;
  int screenWidth = 0, screenHeight = 0;
};

// The process that owns a window (its _NET_WM_PID), or 0.
pid_t OwnerPid(Display* display, Window window) {
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  pid_t pid = 0;
  if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL,
                         &type, &format, &items, &after, &data) == Success && data != nullptr) {
    if (items == 1 && format == 32) pid = static_cast<pid_t>(*reinterpret_cast<long*>(data));
    XFree(data);
  }
  return pid;
}

// Whether process `pid` runs the executable `exe`.
bool Runs(pid_t pid, const fs::path& exe) {
  std::error_code error;
  return pid > 0 && fs::equivalent(fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error), exe, error);
}

class DialogPlacementTest : public runnerprocess::RunnerProcessTest {
 protected:
  // Watches the screen until a viewable dialog belongs to a window of the
  // runner under test; reads its place, then closes it and the game window as
  // a user would.
  void Watch(Placed* placed, std::atomic<bool>* stop) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return;
    XSetErrorHandler(runnerprocess::IgnoreXError);  // other tests' windows come and go
    const Window root = DefaultRootWindow(display);
    const fs::path exe = folder_ / "runner";
    while (!*stop && !placed->found) {
      Window rootReturn = 0, parent = 0, *children = nullptr;
      unsigned int count = 0;
      if (XQueryTree(display, root, &rootReturn, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && !placed->found; ++i) {
          XWindowAttributes a{};
          Window owner = 0;
          if (!XGetWindowAttributes(display, children[i], &a) || a.map_state != IsViewable) continue;
          if (!XGetTransientForHint(display, children[i], &owner) || owner == 0) continue;
          const pid_t pid = OwnerPid(display, owner);
          if (!Runs(pid, exe)) continue;
          XWindowAttributes o{};
          Window child = 0;
          if (!XGetWindowAttributes(display, owner, &o)) continue;
          XTranslateCoordinates(display, children[i], root, 0, 0, &placed->x, &placed->y, &child);
          XTranslateCoordinates(display, owner, root, 0, 0, &placed->ownerX, &placed->ownerY, &child);
          placed->width = a.width, placed->height = a.height;
          placed->ownerWidth = o.width, placed->ownerHeight = o.height;
          placed->screenWidth = DisplayWidth(display, DefaultScreen(display));
          placed->screenHeight = DisplayHeight(display, DefaultScreen(display));
          placed->found = true;
          runnerprocess::SendClose(display, children[i]);
          XSync(display, False);
          runnerprocess::CloseWindowOf(pid);
        }
        if (children != nullptr) XFree(children);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    XCloseDisplay(display);
  }
};

TEST_F(DialogPlacementTest, TheErrorDialogOpensOverTheWindowAndWhollyOnTheScreen) {
  WriteGame("game.unx", ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/dialog_placement.unx").c_str()));
  struct Case {
    int x, y;  // where the game puts its 320 x 240 window
  } cases[] = {{480, 392}, {0, 0}, {960, 784}, {1100, 900}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
    setenv("ZQ_WINDOW_X", std::to_string(c.x).c_str(), 1);
    setenv("ZQ_WINDOW_Y", std::to_string(c.y).c_str(), 1);
    Placed placed;
    std::atomic<bool> stop{false};
    std::thread watcher([&] { Watch(&placed, &stop); });
    RunResult r = Run({}, true, 0);
    stop = true;
    watcher.join();
    unsetenv("ZQ_WINDOW_X");
    unsetenv("ZQ_WINDOW_Y");
    ASSERT_NE(std::string::npos, r.output.find("placed\n")) << r.output;
    ASSERT_TRUE(placed.found) << "no dialog seen\n" << r.output;
    EXPECT_EQ(800, placed.width);
    EXPECT_EQ(640, placed.height);
    EXPECT_EQ(c.x, placed.ownerX);
    EXPECT_EQ(c.y, placed.ownerY);
    // Wholly on the screen, and as near the middle of the window as that allows.
    EXPECT_GE(placed.x, 0);
    EXPECT_GE(placed.y, 0);
    EXPECT_LE(placed.x + placed.width, placed.screenWidth);
    EXPECT_LE(placed.y + placed.height, placed.screenHeight);
    const int centredX = placed.ownerX + placed.ownerWidth / 2 - placed.width / 2;
    const int centredY = placed.ownerY + placed.ownerHeight / 2 - placed.height / 2;
    EXPECT_EQ(std::clamp(centredX, 0, placed.screenWidth - placed.width), placed.x);
    EXPECT_EQ(std::clamp(centredY, 0, placed.screenHeight - placed.height), placed.y);
  }
}

}  // namespace
