// The status a run ends with when the game meets a fatal runtime error, with
// no dialog to show it: the report is printed, nothing after the error runs,
// and the process ends where the error was raised, with -1 (status 255) from
// the virtual machine and with 1 from a built-in function.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Linux/OutputChecks.h"
#include "Linux/RunnerProcess.h"

namespace {

using runnerprocess::ReadFile;
using runnerprocess::RunResult;

class ExitStatusTest : public runnerprocess::RunnerProcessTest {};

// Under AddressSanitizer and ThreadSanitizer a request past the largest block
// returns null while this is held, as the system's allocator does (they would
// end the process themselves).
class AllocatorMayReturnNull {
 public:
  AllocatorMayReturnNull() {
    for (Saved& s : saved_) {
      const char* value = getenv(s.name);
      s.had = value != nullptr;
      if (s.had) s.value = value;
      setenv(s.name, (s.value + ":allocator_may_return_null=1").c_str(), 1);
    }
  }
  ~AllocatorMayReturnNull() {
    for (const Saved& s : saved_) {
      if (s.had) setenv(s.name, s.value.c_str(), 1);
      else unsetenv(s.name);
    }
  }

 private:
  struct Saved {
    const char* name;
    bool had = false;
    std::string value;
  } saved_[2] = {{"ASAN_OPTIONS", false, {}}, {"TSAN_OPTIONS", false, {}}};
};

TEST_F(ExitStatusTest, AFatalRuntimeErrorEndsTheRunWithItsStatus) {
  struct Case {
    const char* game;
    std::vector<std::string> arguments;
    int status;
    const char* before;  // printed by the creation code before the error
    const char* error;
  } cases[] = {
      // Reals divided by zero give infinity; integers raise the error.
      {"fatal_vm_error.unx", {"-headless"}, 255, "inf\ndividing\n", "Divide by zero"},
      {"fatal_vm_error.unx", {"-noerrors"}, 255, "inf\ndividing\n", "Divide by zero"},
      {"fatal_builtin_error.unx", {"-headless"}, 1, "comparing\n", "array_equals :: argument 0 is not an array"},
      {"fatal_builtin_error.unx", {"-noerrors"}, 1, "comparing\n", "array_equals :: argument 0 is not an array"},
      // Raised once the layer scripts' instance exists (script objects): the
      // collector frees that instance on the way out, and only once.
      {"layer_script_fatal.unx", {"-noerrors"}, 255, "scripted\n", "Divide by zero"},
      // An Array's length set to a text that is no number (script objects).
      {"script_object_array_length.unx", {"-headless"}, 1, "3\n", "incorrect type (string) expecting a Number (ZQKU32)"},
      // A recursion without end (script objects) gets the machine's overflow
      // report whether it calls itself or goes through built-ins that call
      // functions, each of which nests native frames; native is a built-in
      // that calls itself through an object's toString.
      {"script_object_call_recursion.unx", {"-headless", "direct"}, 255, "", "VM stack overflow"},
      {"script_object_call_recursion.unx", {"-headless", "call"}, 255, "", "VM stack overflow"},
      {"script_object_call_recursion.unx", {"-headless", "apply"}, 255, "", "VM stack overflow"},
      {"script_object_call_recursion.unx", {"-headless", "toLocaleString"}, 255, "", "VM stack overflow"},
      {"script_object_call_recursion.unx", {"-headless", "native"}, 255, "", "VM stack overflow"},
  };
  for (const Case& c : cases) {
#if defined(__SANITIZE_THREAD__)
    // The built-in that calls itself nests more native frames before the
    // check fires than ThreadSanitizer can record of one stack (it stops on
    // an internal check instead).
    if (c.arguments.back() == "native") continue;
#endif
    SCOPED_TRACE(std::string(c.game) + " " + c.arguments.back());
    std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/" + c.game).c_str());
    ASSERT_FALSE(game.empty());
    WriteGame("game.unx", game);
    // The run must end by itself: its window is never closed for it.
    RunResult r = Run(c.arguments, true, 0);
    EXPECT_EQ(c.status, r.status) << r.output;
    EXPECT_TRUE(outputcheck::InOrder(
        r.output, {c.before, "ERROR!!! :: ", "FATAL ERROR in Room Creation Code for room rStart", c.error}))
        << r.output;
    EXPECT_EQ(std::string::npos, r.output.find("not reached")) << r.output;
  }
}

// A fatal error ends the process without running more of the game's code:
// the rooms freed on the way out perform no Clean Up event, neither for the
// instance whose Create failed nor for the others.
TEST_F(ExitStatusTest, AFatalErrorRunsNoCleanUpOnTheWayOut) {
  struct Case {
    const char* game;
    int status;
    const char* error;
  } cases[] = {
      {"cleanup_after_vm_error.unx", 255, "local variable q(100000, -2147483648) not set before reading it."},
      {"cleanup_after_builtin_error.unx", 1, "array_equals :: argument 0 is not an array"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.game);
    RunResult r = RunFixture(c.game, {"-headless"});
    EXPECT_EQ(c.status, r.status) << r.output;
    EXPECT_TRUE(outputcheck::InOrder(r.output, {"creating\n", "of Create Event\nfor object oA:", c.error})) << r.output;
    EXPECT_EQ(std::string::npos, r.output.find("cleanup ran")) << r.output;
  }
}

// Nor does the collection on the way out run a structure's dispose method
// (game code too) after a fatal error, from the machine or from a built-in;
// a game that ends itself still has it run.
TEST_F(ExitStatusTest, AFatalErrorRunsNoDisposeOnTheWayOut) {
  struct Case {
    const char* chosen;
    int status;
    const char* last;  // the last line expected after the structure is dropped
    bool disposed;
  } cases[] = {
      {"vm", 255, "DoDiv :: Divide by zero", false},
      {"builtin", 1, "unable to convert string \"yes\" to bool", false},
      {"end", 0, "\nend\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    RunResult r = RunFixture("dispose_on_the_way_out.unx", {c.chosen, "-headless"});
    EXPECT_EQ(c.status, r.status) << r.output;
    size_t dropped = r.output.find("structure dropped\n");
    ASSERT_NE(std::string::npos, dropped) << r.output;
    EXPECT_NE(std::string::npos, r.output.find(c.last, dropped)) << r.output;
    // The script's own top-level run at game start prints the line once
    // before the structure is made.
    EXPECT_EQ(c.disposed, r.output.find("dispose ran\n", dropped) != std::string::npos) << r.output;
  }
}

// The error state belongs to one game: a game started by a game change after
// the game before it ended on a fatal error shows its own reports, fatal and
// not, and error_occurred and error_last start clear (the flag that a fatal
// error was shown outlived the restart and silenced every later game, whose
// error_last read the old game's report). Pass 2 (B) asks for C and meets a
// fatal error; pass 3 (C) returns to B when it ends; pass 4 is B again.
TEST_F(ExitStatusTest, EachGameOfAChangeShowsItsOwnErrors) {
  WriteGame("game.unx", ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/error_reset_launcher.unx").c_str()));
  for (const char* name : {"error_reset_b.unx", "error_reset_c.unx"})
    WriteGame(name, ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/" + name).c_str()));
  RunResult r = Run({"-noerrors"}, true, 0);  // "-headless" would end before the first change
  EXPECT_TRUE(outputcheck::InOrder(
      r.output, {"\nB first\n", "ERROR!!! :: ", "DoDiv :: Divide by zero", "\nC starts",
                 "\nC error_occurred => 0\nC error_last => \n", "ERROR!!! :: ", "Trying to delete non-existing path.",
                 "\nC error_occurred after => 1\n", "ERROR!!! :: ", "FATAL ERROR in Room Creation Code for room rStart",
                 "DoDiv :: Divide by zero", "\nB again\n", "ERROR!!! :: ", "DoDiv :: Divide by zero"}))
      << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("not reached")) << r.output;
}

// A script that runs itself through action_execute_script without end gets
// the machine's overflow report, with the native stack limited or not (an
// unlimited stack still ends where the process's mappings begin); a list
// position whose storage memory cannot hold gets the memory manager's fatal
// report, not a fault.
TEST_F(ExitStatusTest, RunawayDepthAndStorageEndInAReport) {
  struct Case {
    const char* game;
    bool unlimitedStack;
    int status;
    const char* error;
  } cases[] = {
      {"action_script_recursion.unx", false, 255, "VM stack overflow"},
      {"action_script_recursion.unx", true, 255, "VM stack overflow"},
      {"ds_list_set_far.unx", false, 1, "Memory allocation failed: Attempting to allocate 32000000272 bytes"},
  };
  AllocatorMayReturnNull nullOnFailure;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.game) + (c.unlimitedStack ? " unlimited stack" : ""));
    std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/" + c.game).c_str());
    ASSERT_FALSE(game.empty());
    WriteGame("game.unx", game);
    rlimit stack = {};
    getrlimit(RLIMIT_STACK, &stack);
    rlimit wanted = stack;
    if (c.unlimitedStack) wanted.rlim_cur = wanted.rlim_max;
    if (c.unlimitedStack && wanted.rlim_cur != RLIM_INFINITY) continue;  // not allowed here
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer records at most 65536 frames of a thread's stack and
    // stops the process past them, before the machine's own depth limit.
    if (c.status == 255) continue;
#endif
    setrlimit(RLIMIT_STACK, &wanted);
    RunResult r = Run({"-noerrors"}, true, 0);
    setrlimit(RLIMIT_STACK, &stack);
    EXPECT_EQ(c.status, r.status) << r.output;
    EXPECT_TRUE(outputcheck::InOrder(r.output, {"FATAL ERROR in Room Creation Code for room rStart", c.error}))
        << r.output;
    EXPECT_EQ(std::string::npos, r.output.find("not reached")) << r.output;
  }
}

// In a game started by a game change (the "-exit" game, once the first game
// has ended itself), a failed allocation ends that game as any runtime error
// does, not the process: the code after it runs, and the run ends in the
// normal way, with its shutdown.
TEST_F(ExitStatusTest, AnAllocationFailureInALaunchedGameEndsOnlyThatGame) {
  WriteGame("game.unx", ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/headless_exit_game.unx").c_str()));
  WriteGame("next.unx", ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/ds_list_set_far.unx").c_str()));
  RunResult r;
  {
    AllocatorMayReturnNull nullOnFailure;
    r = Run({"-noerrors", "-exit", "next.unx"}, true, 0);
  }
  EXPECT_EQ(1, r.status) << r.output;
  // The list's size is printed after the report; its storage was never had.
  EXPECT_TRUE(outputcheck::InOrder(r.output, {"Memory allocation failed: Attempting to allocate 32000000272 bytes",
                                              "\n0\n", "Not shutting down steam"}))
      << r.output;
}

// A built-in's fatal report does not cut its caller short: the texture check
// of the primitive builder and the size check of a uniform array report, the
// built-in returns, and the code after it runs before the game ends.
TEST_F(ExitStatusTest, AFatalReportLetsTheCodeAfterItRun) {
  struct Case {
    const char* game;
    const char* report;
    const char* after;
  } cases[] = {
      {"illegal_texture.unx", "Illegal texture supplied.", "after the illegal texture\n"},
      {"shader_array_too_large.unx", "shader_set_uniform_f_array: Array too large for shader", "after the large array\n"},
  };
  for (const Case& c : cases) {
    std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/" + c.game).c_str());
    ASSERT_FALSE(game.empty()) << c.game;
    WriteGame("game.unx", game);
    RunResult r = Run({"-headless"}, true, 0);
    EXPECT_TRUE(outputcheck::InOrder(r.output, {"before\n", c.report, c.after, "still running\n"})) << r.output;
  }
}

// One built-in of each family meets its non-fatal error: each is reported
// with its frame ("called from") and the code goes on; the run still ends
// with status 1. A fatal error after them ends the run where it is raised.
TEST_F(ExitStatusTest, NonFatalErrorsOfEachFamilyAreReportedAndTheCodeGoesOn) {
  const std::vector<std::string> reported = {
      "Trying to close text file that has not been opened.", "after file_text_close",
      "File is not opened for reading.",                      "after file_text_eof",
      "Error reading byte.",                                  "after file_bin_read_byte",
      "Trying to delete non-existing timeline.",              "after timeline_delete",
      "Trying to delete non-existing object.",                "after object_delete",
      "Cannot assign to or from non-existing sprite",         "after sprite_assign",
      "Data structure with index does not exist.",            "after ds_list_find_value",
      "Cannot apply sqrt to negative number.",                "after sqrt",
      "string_set_byte_at : index beyond end of string",      "after string_set_byte_at",
  };
  struct Case {
    const char* game;
    const char* last;      // printed after the non-fatal errors
    const char* notShown;  // never printed
  } cases[] = {
      {"error_paths.unx", "end of room code", "FATAL ERROR in Room Creation Code for room rStart\n\n\nbuffer_create"},
      {"error_paths_fatal.unx", "buffer_create: Illegal size -1", "not reached"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.game);
    std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/" + c.game).c_str());
    ASSERT_FALSE(game.empty());
    WriteGame("game.unx", game);
    RunResult r = Run({"-headless"}, true, 0);
    EXPECT_EQ(1, r.status) << r.output;
    std::vector<std::string> expected = reported;
    expected.push_back(c.last);
    EXPECT_TRUE(outputcheck::InOrder(r.output, expected)) << r.output;
    EXPECT_EQ(std::string::npos, r.output.find(c.notShown)) << r.output;
    // Each report names where it happened.
    size_t frames = 0;
    for (size_t at = r.output.find("called from - "); at != std::string::npos; at = r.output.find("called from - ", at + 1))
      ++frames;
    EXPECT_GE(frames, 9u) << r.output;
  }
}

}  // namespace
