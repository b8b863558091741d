// The runner started on a tool-made game that saves itself to a file in its
// save area, changes its score, a global and an instance variable, and loads
// the file: the next frame step brings the saved values back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Linux/RunnerProcess.h"

namespace {

using runnerprocess::ReadFile;
using runnerprocess::RunResult;

class SaveGameTest : public runnerprocess::RunnerProcessTest {};

TEST_F(SaveGameTest, ALoadBringsBackTheSavedStateAtTheNextStep) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/save_game.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({"-noerrors"}, true, 0);
  EXPECT_EQ(0, r.status) << r.output;
  // Score, global and instance variable as saved; the second load in the
  // same step was refused; a missing file is reported.
  const char* expected[] = {"WARNING: Load game being ignored due to load game already queued\n", "\n42\n",
                            "\nbefore\n", "\n5\n", "WARNING: Game load failed, missing.sav not found\n"};
  size_t at = 0;
  for (const char* line : expected) {
    size_t found = r.output.find(line, at);
    ASSERT_NE(std::string::npos, found) << "missing, in order: " << line << "\n" << r.output;
    at = found + 1;
  }
  // The file is in the save area and starts with the format's version.
  std::string saved;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_ / "home"))
    if (entry.path().filename() == "slot.sav") saved = ReadFile(entry.path().c_str());
  ASSERT_GE(saved.size(), 4u) << r.output;
  EXPECT_EQ(std::string("\x54\x03\x00\x00", 4), saved.substr(0, 4));
}

}  // namespace
