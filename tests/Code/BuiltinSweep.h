// What the built-in sweeps share: the built-ins they leave out, the bytecode
// words their calls are made of, and the test folder their children run in.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <condition_variable>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Javascript/RValue.h"
#include "Javascript/Value_Convert.h"
#include "Platform/MemoryManager.h"
#include "ScriptObjects/JS_Runtime.h"
#include "XServerKeeper.h"

namespace sweep {

// Built-ins left out, each for what it does to the run rather than to its
// arguments.
struct LeftOut {
  const char* name;
  const char* reason;
};
inline constexpr LeftOut kLeftOut[] = {
    {"game_end", "ends the run"},
    {"execute_program", "starts a process"},
    {"execute_shell", "starts a process"},
    {"show_message", "a dialog that waits for an answer"},
    {"show_question", "a dialog that waits for an answer"},
    {"get_integer", "a dialog that waits for an answer"},
    {"get_string", "a dialog that waits for an answer"},
    {"action_message", "a dialog that waits for an answer"},
    {"action_if_question", "a dialog that waits for an answer"},
};

inline bool IsLeftOut(const char* name) {
  for (const LeftOut& l : kLeftOut)
    if (strcmp(l.name, name) == 0) return true;
  return false;
}

// The bytecode words the calls are made of (as the game data tool assembles
// push.i, conv.i.v, push.ds, conv.s.v, call.i, call.v, popz.v, b and exit.i).
constexpr uint32_t kPushInt = 0xC0020000u;
constexpr uint32_t kIntToValue = 0x07520000u;
constexpr uint32_t kPushText = 0xC0070000u;  // a text of the debugger's table
constexpr uint32_t kTextToValue = 0x07560000u;
constexpr uint32_t kCall = 0xD9020000u;  // | argument count; the index follows
constexpr uint32_t kCallValue = 0x99050000u;  // | argument count; calls the function value on top
constexpr uint32_t kDropValue = 0x9E050000u;
constexpr uint32_t kExit = 0x9D020000u;
constexpr uint32_t kBranch = 0xB6000000u;  // | the distance in words, 23 bits

inline int32_t IndexOf(const char* name) {
  int32_t index = -1;
  return Function_Find(name, &index) ? index : -1;
}

// The same, found once per name: the lookup walks the scripts and every
// built-in by name, and the sweeps' own calls (the hostile sweep's values,
// hundreds of thousands of them, and its callbacks) name a few built-ins
// over and over. The table does not change while a process runs.
inline int32_t CachedIndex(const char* name) {
  static std::unordered_map<std::string, int32_t> found;
  auto [at, added] = found.try_emplace(name, -1);
  if (added) at->second = IndexOf(name);
  return at->second;
}

// A numeric value as a double; `otherwise` for any other kind.
inline double NumberOr(const RValue& v, double otherwise) {
  switch (RValue_Kind(&v)) {
    case VALUE_REAL:
    case VALUE_BOOL:
      return v.val;
    case VALUE_INT32:
      return v.v32;
    case VALUE_INT64:
      return double(v.v64);
    default:
      return otherwise;
  }
}

// A value as the value layer writes it (arrays with their elements).
inline std::string TextOf(const RValue& v) {
  // The value layer's own formatting grows the block through the memory manager.
  int32_t capacity = 64;
  char* base = static_cast<char*>(MemoryManager_Alloc(64, "sweep", __LINE__, true));
  char* cursor = base;
  RValue_FormatText(&cursor, &base, &capacity, &v);
  std::string text(base);
  MemoryManager_Free(base);
  return text;
}

// Starts afresh after a call: raises only set the flag, a throw is dropped.
inline void ClearAfterCall() {
  g_Error.occurred = false;
  JSException.unwinding = false;
  JSException.pendingFlag = false;
}

inline RValue Real(double x) {
  RValue v;
  RValue_MakeReal(&v, x);
  return v;
}

inline RValue Text(const char* text) {
  RValue v = Real(0);
  RValue_SetString(&v, text);
  return v;
}

// Calls the built-in at `index` with `args` as `self` and `other`, then starts
// afresh; its result (0, and no call, when `index` is negative). The
// arguments stay the caller's to free.
inline RValue CallAt(int32_t index, std::vector<RValue>& args, CInstance* self, CInstance* other) {
  RValue result = Real(0);
  if (index < 0) return result;
  std::vector<RValue*> pointers;
  for (RValue& a : args) pointers.push_back(&a);
  pointers.push_back(nullptr);
  Function_CallBuiltin(self, other, &result, int(args.size()), index, pointers.data());
  ClearAfterCall();
  return result;
}

// Calls a built-in by name, with no self or other; the arguments stay the
// caller's to free.
inline RValue CallKeepingArgs(const char* name, std::vector<RValue> args) {
  return CallAt(CachedIndex(name), args, nullptr, nullptr);
}

// As CallAt, then frees the arguments (when there was a call).
inline RValue CallFreeingArgs(int32_t index, std::vector<RValue> args, CInstance* self, CInstance* other) {
  if (index < 0) return Real(0);
  RValue result = CallAt(index, args, self, other);
  for (RValue& a : args) RValue_Free(&a);
  return result;
}

// How a child ended: killed for staying silent past its limit, its wait
// status, and what it wrote after its last line end.
struct ChildEnd {
  bool silent = false;
  int status = 0;
  std::string rest;
};

inline std::mutex g_childStartMutex;

// Threads that start children are inside this gate whenever they are not
// waiting on a child (they allocate then); a fork waits until no other such
// thread is inside. The sanitizers' allocator does not make itself safe across
// a fork: a child made while another thread held its lock waits on that lock
// for ever. Forks go first: a thread waiting to fork keeps new entries out.
class ForkGate {
 public:
  void Enter() {
    std::unique_lock<std::mutex> hold(mutex_);
    changed_.wait(hold, [&] { return !forking_; });
    ++inside_;
  }
  void Leave() {
    std::lock_guard<std::mutex> hold(mutex_);
    --inside_;
    changed_.notify_all();
  }
  void BeginFork() {
    std::unique_lock<std::mutex> hold(mutex_);
    changed_.wait(hold, [&] { return !forking_; });
    forking_ = true;
    changed_.wait(hold, [&] { return inside_ == 0; });
  }
  void EndFork() {
    std::lock_guard<std::mutex> hold(mutex_);
    forking_ = false;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int inside_ = 0;
  bool forking_ = false;
};
inline ForkGate g_forkGate;
inline thread_local bool t_insideForkGate = false;

// Held by each thread that starts children, for the thread's whole life.
class ForkGateEntry {
 public:
  ForkGateEntry() {
    g_forkGate.Enter();
    t_insideForkGate = true;
  }
  ~ForkGateEntry() {
    t_insideForkGate = false;
    g_forkGate.Leave();
  }
  ForkGateEntry(const ForkGateEntry&) = delete;
  ForkGateEntry& operator=(const ForkGateEntry&) = delete;
};

// Runs `body` (which never returns) in a child whose output and errors come
// back through a pipe; hands each whole line to `onLine` as it comes, and
// kills the child when it writes nothing for `limitSeconds()` seconds (asked
// again before each wait, so a line can change it).
template <typename Body, typename OnLine, typename Limit>
ChildEnd RunChildProcess(Body&& body, OnLine&& onLine, Limit&& limitSeconds) {
  ChildEnd end;
  int fds[2];
  // Children may be started from several threads: no child may inherit
  // another child's write end, or that pipe never reaches its end.
  // Out of the gate before waiting on another thread's start.
  const bool inside = t_insideForkGate;
  if (inside) g_forkGate.Leave();
  std::unique_lock<std::mutex> starting(g_childStartMutex);
  if (pipe(fds) != 0) {
    end.status = -1;
    if (inside) g_forkGate.Enter();
    return end;
  }
  fflush(stdout);
  fflush(stderr);
  g_forkGate.BeginFork();
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[1]);
    body();
    _exit(0);
  }
  g_forkGate.EndFork();
  close(fds[1]);
  starting.unlock();
  char buffer[65536];
  for (;;) {
    pollfd p{fds[0], POLLIN, 0};
    const int limit = limitSeconds() * 1000;
    int ready = poll(&p, 1, limit);
    if (ready == 0) {
      end.silent = true;
      kill(pid, SIGKILL);
      break;
    }
    if (ready < 0 && errno == EINTR) continue;
    ssize_t got = read(fds[0], buffer, sizeof buffer);
    if (got <= 0) break;
    // Inside the gate while the lines are handled (they allocate).
    if (inside) g_forkGate.Enter();
    end.rest.append(buffer, size_t(got));
    size_t at;
    while ((at = end.rest.find('\n')) != std::string::npos) {
      std::string line = end.rest.substr(0, at);
      end.rest.erase(0, at + 1);
      onLine(line);
    }
    if (inside) g_forkGate.Leave();
  }
  close(fds[0]);
  waitpid(pid, &end.status, 0);
  if (inside) g_forkGate.Enter();
  return end;
}

// Each test runs in a folder of its own, with its own home and the null
// sound device.
class SweepFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(KeepXServerUp()) << "no X display";
    char pattern[] = "/tmp/zq-sweep-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    folder_ = pattern;
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_);
    std::filesystem::create_directories(folder_ / "home");
    setenv("HOME", (folder_ / "home").c_str(), 1);
    setenv("ALSOFT_DRIVERS", "null", 1);
  }

  void TearDown() override {
    if (folder_.empty()) return;
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(folder_);
  }

  std::filesystem::path folder_;
  std::filesystem::path previous_;
};

}  // namespace sweep
