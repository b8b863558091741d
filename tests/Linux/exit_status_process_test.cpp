// The status a run ends with when the game meets a fatal runtime error, with
// no dialog to show it: the report is printed, nothing after the error runs,
// and the process ends where the error was raised, with -1 (status 255) from
// the virtual machine and with 1 from a built-in function.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Linux/OutputChecks.h"
#include "Linux/RunnerProcess.h"

namespace {

using runnerprocess::ReadFile;
using runnerprocess::RunResult;

class ExitStatusTest : public runnerprocess::RunnerProcessTest {};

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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.game) + " " + c.arguments[0]);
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

}  // namespace
