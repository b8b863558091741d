// The runner started on a tool-made game whose options chunk changes what the
// game sees from its first room on: the draw colour it names, its sleep
// margin, and the sandbox it switches off.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Linux/OutputChecks.h"
#include "Linux/RunnerProcess.h"

namespace {

using runnerprocess::ReadFile;
using runnerprocess::RunResult;

class GameOptionsProcessTest : public runnerprocess::RunnerProcessTest {};

// "@@DrawColour" 0xFF0000FF is the draw colour (red, opaque) from the start,
// in a first-generation game too, and with the sandbox off a plain file name
// is used as it stands: the file lies in the runner's folder, where it runs,
// and not in the save area.
TEST_F(GameOptionsProcessTest, OptionsReachTheGame) {
  std::string game = ReadFile(ZQ_FIXTURE_GAMES "/game_options.unx");
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({"-headless", "-noerrors"});
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(outputcheck::InOrder(r.output, {"\ndraw colour\n255\n1\n3\nwritten\n"})) << r.output;
  const struct {
    std::filesystem::path file;
    bool exists;
  } files[] = {{folder_ / "sandbox_probe.txt", true},
               {folder_ / "home" / ".config" / "GameOptions" / "sandbox_probe.txt", false}};
  for (const auto& f : files) EXPECT_EQ(f.exists, std::filesystem::exists(f.file)) << f.file;
}

}  // namespace
