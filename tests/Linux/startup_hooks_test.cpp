// Starts the runner on a game made by the game data tool and compares the
// hooks that are still unregistered after start-up with the list below.
//
// The list is the record of what the runner cannot do yet through its hooks:
// a subsystem that is built registers its services at start-up and removes
// their names here (the test names any hook that is registered but still
// listed, and any that is unregistered but missing from the list).
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>

#include "Linux/RunnerProcess.h"

namespace {

using runnerprocess::ReadFile;
using runnerprocess::RunResult;

class StartupHooksTest : public runnerprocess::RunnerProcessTest {};

// Hooks that nothing registers yet, as "Table.field".
const std::set<std::string> kStillUnregisteredHooks = {};

// The names of the start-up console's line "Unregistered hooks (N): a b c".
bool ParseHookLine(const std::string& output, std::set<std::string>* names, size_t* count) {
  const std::string head = "Unregistered hooks (";
  size_t at = output.find(head);
  if (at == std::string::npos) return false;
  size_t end = output.find('\n', at);
  std::istringstream line(output.substr(at + head.size(), end - at - head.size()));
  std::string word;
  line >> *count;
  line.ignore(2);  // "):"
  while (line >> word) names->insert(word);
  return true;
}

TEST_F(StartupHooksTest, HooksStillUnregisteredAfterStartUpAreTheListedOnes) {
  std::string game = ReadFile(ZQ_STARTUP_GAME);
  ASSERT_FALSE(game.empty()) << ZQ_STARTUP_GAME;
  WriteGame("game.unx", game);
  RunResult r = Run({"-debugoutput", "out.txt"});
  ASSERT_NE(std::string::npos, r.output.find("Run_Start\n")) << "start-up did not finish:\n" << r.output;

  std::set<std::string> unregistered;
  size_t count = 0;
  ASSERT_TRUE(ParseHookLine(r.output, &unregistered, &count)) << r.output;
  EXPECT_EQ(count, unregistered.size());

  const std::set<std::string>& listed = kStillUnregisteredHooks;
  std::string nowRegistered, notListed;
  for (const std::string& name : listed)
    if (unregistered.count(name) == 0) nowRegistered += " " + name;
  for (const std::string& name : unregistered)
    if (listed.count(name) == 0) notListed += " " + name;
  EXPECT_EQ("", nowRegistered) << "registered now: remove these from kStillUnregisteredHooks";
  EXPECT_EQ("", notListed) << "unregistered after start-up but not listed";
}

TEST_F(StartupHooksTest, ServicesStartUpOwnsAreRegistered) {
  WriteGame("game.unx", ReadFile(ZQ_STARTUP_GAME));
  RunResult r = Run({"-debugoutput", "out.txt"});
  std::set<std::string> unregistered;
  size_t count = 0;
  ASSERT_TRUE(ParseHookLine(r.output, &unregistered, &count)) << r.output;
  for (const char* name : {"Code.everyErrorFatal", "Code.requestRoomChange", "Code.gameEnd", "GameData.setWindowColour",
                           "GameData.registerBuiltins", "Value.errorHandler",
                           "GameData.requestGameEnd", "GameData.setTextureExtra", "Game.executablePath"})
    EXPECT_EQ(0u, unregistered.count(name)) << name;
}

}  // namespace
