// The runner started with -headless on a tool-made older-format game whose
// room creation code builds, saves, loads and draws a model and moves and
// stacks the world transform through the d3d_ built-ins.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Linux/RunnerProcess.h"

namespace {

using runnerprocess::ReadFile;
using runnerprocess::RunResult;

class D3DBuiltinsGameTest : public runnerprocess::RunnerProcessTest {};

TEST_F(D3DBuiltinsGameTest, TheRoomCodeSavesLoadsAndTransforms) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/d3d_builtins.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({"-headless", "-noerrors"});
  const char* expected[] = {
      "\n1\n",       // a second model
      "\n1\n",       // its slot again after destroying it
      "\n1\n",       // the model loaded from the save area
      "d3d_model_load - unable to find file none.d3d\n",
      "\n0\n",       // the missing file
      "\n100\n",     // the buffer's first line
      "\n6\n",       // the command count
      // The console line has no line break of its own; then (1, 1, 1) scaled
      // by (2, 3, 4) after a move by (1, 1, 1).
      "\nCalling d3d_model_load_buffer{ { 3,4,5 },  }\n",
      "\n1\n", "\n1\n", "\n0\n",  // empty, pushed, not empty
      "\n1\n",       // popped
      "\n{ { 3,4,5 },  }\n",  // the pushed transform again
      "\n0\n",       // nothing left to discard
      "\nd3d done\n",
  };
  size_t at = 0;
  for (const char* line : expected) {
    size_t found = r.output.find(line, at);
    ASSERT_NE(std::string::npos, found) << "missing, in order: " << line << "\n" << r.output;
    at = found + 1;
  }
  EXPECT_EQ(0, r.status) << r.output;
  // The file saved, the one loaded from the buffer and saved again: the same bytes.
  std::string first, again;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_ / "home")) {
    if (entry.path().filename() == "m.d3d") first = ReadFile(entry.path().c_str());
    if (entry.path().filename() == "again.d3d") again = ReadFile(entry.path().c_str());
  }
  EXPECT_EQ(0u, first.find("100\n6\n0     4.0000")) << first;
  EXPECT_NE(std::string::npos, first.find("\n11     0.0000     0.0000     0.0000    10.0000    10.0000    20.0000"
                                          "     1.0000     1.0000     1.0000    24.0000\n"))
      << first;
  EXPECT_EQ(first, again);
}

}  // namespace
