// The argument variables (argument_count, argument0 .. argument15, argument)
// of scripts that tool-made games call every way bytecode calls them, on the
// whole runner: directly, through script_execute, through
// action_execute_script, recursively, as a function value (with and without
// script-object mode), and from an event
// that runs inside a script. Each reads its own call's list, and a store
// through them changes that list only: the caller's own values stay whole
// (the store test runs under AddressSanitizer with the sanitizer builds).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Linux/RunnerProcess.h"

namespace {

using runnerprocess::RunResult;

class ScriptArgumentGameTest : public runnerprocess::RunnerProcessTest {
 protected:
  RunResult RunGame(const char* name) { return RunFixture(name, {"-headless"}); }
};

// What one call prints, in the order the game makes the calls. Each line is
// "<tag> n=<argument_count> a0=<argument0> a1=<argument1>" (or what the
// script prints instead).
struct Call {
  const char* what;
  std::vector<const char*> lines;
};

// Checks the calls in order; a call whose lines are missing is named.
void ExpectCalls(const std::string& output, const std::vector<Call>& calls) {
  size_t at = 0;
  for (const Call& call : calls) {
    for (const char* line : call.lines) {
      std::string whole = std::string("\n") + line + "\n";
      size_t found = output.find(whole, at);
      ASSERT_NE(std::string::npos, found) << call.what << ": missing, in order: " << line << "\n" << output;
      at = found + whole.size() - 1;
    }
  }
}

TEST_F(ScriptArgumentGameTest, EveryCallReadsItsOwnArgumentList) {
  RunResult r = RunGame("script_argument_calls.unx");
  ExpectCalls(r.output,
              {
                  {"show(\"direct\", 22)", {"direct n=2 a0=direct a1=22"}},
                  {"script_execute(show, \"exec\", 22)", {"exec n=2 a0=exec a1=22"}},
                  {"action_execute_script(outer, 11, 22, 33, 44, 55): outer calls show(\"nested\"), makes an "
                   "instance whose Create event prints, then prints its own list",
                   {"nested n=1 a0=nested a1=undefined", "event n=0 a0=undefined a1=undefined",
                    "outer n=5 a0=11 a1=22"}},
                  {"rec(3): each level calls rec(n - 1, n, n) and prints its own list after the call",
                   {"rec n=3 a0=0 a1=1", "rec n=3 a0=1 a1=2", "rec n=3 a0=2 a1=3", "rec n=1 a0=3 a1=undefined"}},
                  {"script_execute(rec, 1)", {"rec n=3 a0=0 a1=1", "rec n=1 a0=1 a1=undefined"}},
                  {"idx(7) prints argument[0]", {"index 7"}},
                  {"the end", {"done"}},
              });
  EXPECT_EQ(0, r.status) << r.output;
}

TEST_F(ScriptArgumentGameTest, StoresThroughArgumentsChangeOnlyTheRunningCallsList) {
  RunResult r = RunGame("script_argument_calls.unx");
  // clobber(s) stores "zz" into argument0, where the caller passed its own
  // local string "abcdef", and prints its list; the caller prints its local.
  ExpectCalls(r.output, {
                            {"action_execute_script(clobber, s, 0, 0, 0, 0)",
                             {"clobber n=5 a0=zz a1=0", "kept abcdef"}},
                            {"clobber(s)", {"clobber n=1 a0=zz a1=undefined", "kept abcdef"}},
                            {"the end", {"done"}},
                        });
  EXPECT_EQ(0, r.status) << r.output;
}

TEST_F(ScriptArgumentGameTest, AFunctionValueReadsTheArgumentsItIsCalledWith) {
  RunResult r = RunGame("script_argument_function_value.unx");
  ExpectCalls(r.output, {
                            {"the script's top-level run at game start", {"fv n=0 a0=undefined a2=undefined"}},
                            {"the function value called with (1, 2, 3)", {"calling", "fv n=3 a0=1 a2=3", "done"}},
                        });
  EXPECT_EQ(0, r.status) << r.output;
}

// Without script-object mode a function value is called as well: only a
// value that is no function is refused.
TEST_F(ScriptArgumentGameTest, AFunctionValueIsCalledOutsideScriptObjectMode) {
  RunResult r = RunGame("script_argument_function_value_plain.unx");
  ExpectCalls(r.output, {
                            {"the function value called with (7)", {"calling", "fv got 7", "3", "done"}},
                        });
  EXPECT_EQ(0, r.status) << r.output;
}

}  // namespace
