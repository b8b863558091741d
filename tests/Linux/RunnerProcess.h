// Runs the real runner executable for the process tests. Each test copies it
// into a fresh folder (the runner moves to its own folder and looks for its
// game there), points HOME at a folder inside it, starts it from another
// working directory, and collects what it prints and its exit status. Its
// sound goes to OpenAL Soft's null device unless a test names another.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "XServerKeeper.h"

namespace runnerprocess {

// A sanitizer build runs the runner several times slower (ThreadSanitizer
// most, and more on a loaded machine: a short game took 20-30 s there), so
// the limit that tells a hung runner from a slow one grows with it.
#if defined(__SANITIZE_THREAD__)
inline constexpr int kSanitizerSlowdown = 6;
#elif defined(__SANITIZE_ADDRESS__)
inline constexpr int kSanitizerSlowdown = 3;
#else
inline constexpr int kSanitizerSlowdown = 1;
#endif
// How long a runner may take before it is taken for hung and ended. It only
// stops a hung run, so it is minutes: with the machine's cores shared by many
// builds and test runs (load 50 on 8 cores), a game decoding four large
// images took over 30 s, and no test waits for it to pass.
inline constexpr unsigned kRunnerLimitSeconds = 180u * kSanitizerSlowdown;

namespace fs = std::filesystem;

// Asks the window of process `pid` (its _NET_WM_PID) to close, as a window
// manager does; false when no such window is found.
// Other tests share the X server and open and close their windows while this
// walks the root's children, so a window can vanish between XQueryTree and
// the property read: such errors are ignored here instead of ending the test
// process through Xlib's default handler.
inline int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// The close message a window manager sends to a window.
inline void SendClose(Display* display, Window window) {
  XEvent close = {};
  close.xclient.type = ClientMessage;
  close.xclient.window = window;
  close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  close.xclient.format = 32;
  close.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  XSendEvent(display, window, False, NoEventMask, &close);
}

inline bool CloseWindowOf(pid_t pid) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  XErrorHandler previous = XSetErrorHandler(IgnoreXError);
  Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
  unsigned int count = 0;
  bool sent = false;
  if (XQueryTree(display, root, &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count && !sent; ++i) {
      Atom type = 0;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                             &data) == Success && data != nullptr) {
        bool match = items == 1 && format == 32 && static_cast<pid_t>(*reinterpret_cast<long*>(data)) == pid;
        XFree(data);
        if (!match) continue;
        SendClose(display, children[i]);
        sent = true;
      }
    }
    if (children != nullptr) XFree(children);
  }
  XSync(display, False);  // errors of the requests above arrive while ours is in place
  XSetErrorHandler(previous);
  XCloseDisplay(display);
  return sent;
}

// The bytes of a file (a game made at build time), or "" when it cannot be read.
inline std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct RunResult {
  int status = -1;  // exit status, or -1 when the process did not exit normally
  std::string output;  // standard output and standard error, interleaved
  bool sawBeforeClose = false;  // Run's `closeAfter` text came while the game ran
  // How long the runner's main thread stood ready to run while other
  // processes held the cores, in seconds; -1 where the kernel does not keep
  // that count. Wall time minus this is the time the runner itself took.
  double runQueueSeconds = -1;
};

// The second field of a task's schedstat: nanoseconds spent waiting on a run
// queue. Read while the task is a zombie, it covers its whole life.
inline double RunQueueSeconds(pid_t pid) {
  std::string path = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/schedstat";
  std::ifstream in(path);
  unsigned long long running = 0, waiting = 0;
  if (!(in >> running >> waiting)) return -1;
  return static_cast<double>(waiting) / 1e9;
}

class RunnerProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The runner opens its window on this display.
    ASSERT_TRUE(KeepXServerUp()) << "no X display";
    char pattern[] = "/tmp/zq-runner-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    folder_ = pattern;
    fs::create_directories(folder_ / "home");
    fs::create_directories(folder_ / "elsewhere");
    fs::copy_file(ZQ_RUNNER_EXECUTABLE, folder_ / "runner");
  }

  void TearDown() override { fs::remove_all(folder_); }

  // How "Unable to find game!!: " names a game looked for beside the runner:
  // both places searched, its bundle first, as full paths, and the end of
  // the line.
  std::string Searched(const std::string& name) const {
    return (folder_ / "assets" / name).string() + " or " + (folder_ / name).string() + "\n";
  }

  // The runner opens its window on the test's X display (Xvfb in the test
  // runs); `withDisplay` false takes the display away. A game that reaches
  // its main loop runs until its window is closed: with `closeAfterFrames`
  // above 0 the test closes it once the main loop has run for about that
  // many frames (counted at 60 per second), as a user would; a test that
  // needs frames to have run waits for a text instead. With `closeAfter`,
  // the window is closed once that text has come from the running game: a
  // run that never prints it goes on until it ends or the runner limit ends
  // it, as a busy machine may take any time to get there.
  RunResult Run(const std::vector<std::string>& arguments, bool withDisplay = true, int closeAfterFrames = 2,
                const char* closeAfter = nullptr) {
    int pipeFds[2];
    EXPECT_EQ(0, pipe(pipeFds));
    std::string runner = (folder_ / "runner").string();
    std::string home = home_.empty() ? (folder_ / "home").string() : home_;
    std::string elsewhere = (folder_ / "elsewhere").string();
    pid_t pid = fork();
    if (pid == 0) {
      dup2(pipeFds[1], 1);
      dup2(pipeFds[1], 2);
      close(pipeFds[0]);
      close(pipeFds[1]);
      if (chdir(elsewhere.c_str()) != 0) _exit(126);
      setenv("HOME", home.c_str(), 1);
      // Sound goes to OpenAL Soft's null device (or the one the test names,
      // the wave-file writer for a test that listens): the runs do not
      // depend on the machine's sound server (or on the sanitizers' view of
      // its client library, which is not built with them).
      setenv("ALSOFT_DRIVERS", soundDriver_, 1);
      if (!withDisplay) unsetenv("DISPLAY");
      if (stackLimitBytes_ > 0) {
        rlimit stack = {stackLimitBytes_, stackLimitBytes_};
        setrlimit(RLIMIT_STACK, &stack);
      }
      // A runner that waits for ever is ended (the alarm outlives exec) and
      // shows as a run that did not exit.
      alarm(kRunnerLimitSeconds);
      std::vector<char*> argv = {const_cast<char*>(runner.c_str())};
      for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(runner.c_str(), argv.data());
      _exit(127);
    }
    close(pipeFds[1]);
    RunResult result;
    char buffer[4096];
    ssize_t n;
    bool closed = closeAfterFrames <= 0 && closeAfter == nullptr && !closeAtOnce_;
    bool waited = false;
    for (;;) {
      // Until the window is closed, wake up every 50 ms to try again.
      pollfd wait = {pipeFds[0], POLLIN, 0};
      int ready = poll(&wait, 1, closed ? -1 : 50);
      if (ready < 0 && errno == EINTR) continue;
      if (ready > 0) {
        n = read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        result.output.append(buffer, static_cast<size_t>(n));
      }
      if (!closed && closeAtOnce_) {
        closed = CloseWindowOf(pid);
      } else if (!closed && closeAfter != nullptr) {
        size_t loop = result.output.find("Entering main loop.\n");
        result.sawBeforeClose =
            loop != std::string::npos && result.output.find(closeAfter, loop) != std::string::npos;
        if (result.sawBeforeClose) closed = CloseWindowOf(pid);
      } else if (!closed && result.output.find("Entering main loop.\n") != std::string::npos) {
        if (!waited) usleep(static_cast<useconds_t>(closeAfterFrames) * 16667);
        waited = true;
        closed = CloseWindowOf(pid);
      }
    }
    close(pipeFds[0]);
    // Its run-queue wait is read after it exits but before it is reaped.
    siginfo_t exited = {};
    while (waitid(P_PID, static_cast<id_t>(pid), &exited, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    result.runQueueSeconds = RunQueueSeconds(pid);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
    // In the AddressSanitizer runs a leak ends the process with status 1, the
    // status some runs expect anyway: the report itself fails the test.
    EXPECT_EQ(std::string::npos, result.output.find("ERROR: LeakSanitizer")) << result.output;
    return result;
  }

  void WriteGame(const std::string& name, const std::string& bytes) {
    fs::create_directories(folder_ / "assets");
    std::ofstream(folder_ / "assets" / name, std::ios::binary) << bytes;
  }

#ifdef ZQ_FIXTURE_GAMES
  // Runs a game made at build time (named in the fixture folder) that ends by
  // itself, with the given command line.
  RunResult RunFixture(const char* name, const std::vector<std::string>& arguments) {
    std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/" + name).c_str());
    EXPECT_FALSE(game.empty()) << name;
    WriteGame("game.unx", game);
    return Run(arguments, true, 0);
  }
#endif

  fs::path folder_;
  // The window is closed as soon as it exists (the close then waits in the
  // runner's event queue for the first event pump: a dialog's or the splash's).
  bool closeAtOnce_ = false;
  std::string home_;  // HOME for the runner when set; else the folder's "home"
  const char* soundDriver_ = "null";
  // The runner's stack size when above 0 (its main thread's and, through the
  // C library's default, its other threads'): a test of deep input shows a
  // walk that recurses per level without building input deep enough to
  // overflow the usual 8 MB.
  rlim_t stackLimitBytes_ = 0;
};

}  // namespace runnerprocess
