// "-headless": the process ends with the game's exit code right after the
// first room creation code that runs; a first room without creation code
// does not end it.
#include <gtest/gtest.h>

#include <string>

#include "Linux/RunnerProcess.h"

namespace {

using runnerprocess::ReadFile;
using runnerprocess::RunResult;

class HeadlessTest : public runnerprocess::RunnerProcessTest {};

TEST_F(HeadlessTest, TheRunEndsAfterTheFirstRoomCreationCode) {
  struct Case {
    const char* game;
    std::vector<std::string> arguments;
    bool endsInsideTheRoomStart;
  } cases[] = {
      {"headless_game.unx", {"-headless"}, true},
      {"headless_game.unx", {}, false},
      {"startup_game.unx", {"-headless"}, false},  // its room has no creation code
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.game) + (c.arguments.empty() ? "" : " -headless"));
    std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/" + c.game).c_str());
    ASSERT_FALSE(game.empty());
    WriteGame("game.unx", game);
    RunResult r = Run(c.arguments);
    EXPECT_EQ(0, r.status) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("Zarq Games Runner")) << r.output;
    // The memory total is printed once the first room has started.
    EXPECT_EQ(!c.endsInsideTheRoomStart, r.output.find("Total memory used = ") != std::string::npos) << r.output;
  }
}

}  // namespace
