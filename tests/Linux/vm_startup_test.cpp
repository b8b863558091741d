// The runner runs a tool-made game's global-initialisation bytecode at
// start-up: "-trace" lists each code and script call on the release console,
// and a runtime error in that bytecode is reported there and ends the process.
#include <gtest/gtest.h>

#include <string>

#include "Linux/RunnerProcess.h"

namespace {

using runnerprocess::ReadFile;
using runnerprocess::RunResult;

class VmStartupTest : public runnerprocess::RunnerProcessTest {};

TEST_F(VmStartupTest, GlobalInitBytecodeRunsAndItsErrorEndsTheRun) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/vm_global_init.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({"-trace", "-noerrors"});
  const char* expected[] = {
      "script = tsl_Global_first\n",
      "script call = tsl_Script_bump\n",
      "script = tsl_Global_second\n",
      "ERROR!!! :: ############################################################################################\n"
      "FATAL ERROR in\n",
      "global variable name 'missing' index (100001) not set before reading it.",
  };
  size_t at = 0;
  for (const char* line : expected) {
    size_t found = r.output.find(line, at);
    ASSERT_NE(std::string::npos, found) << "missing, in order: " << line << "\n" << r.output;
    at = found;
  }
  EXPECT_EQ(255, r.status) << r.output;
}

// A script run by a built-in with arguments (action_execute_script passes
// five) reads them as its arguments 0 to 4.
TEST_F(VmStartupTest, AScriptRunByABuiltInReadsItsArguments) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/script_arguments.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({"-headless", "-noerrors"});
  const char* expected[] = {"\nfirst\n", "\nsecond\n", "\n42\n", "\ndone\n"};
  size_t at = 0;
  for (const char* line : expected) {
    size_t found = r.output.find(line, at);
    ASSERT_NE(std::string::npos, found) << "missing, in order: " << line << "\n" << r.output;
    at = found + 1;
  }
}

}  // namespace
