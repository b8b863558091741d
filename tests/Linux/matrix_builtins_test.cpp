// The runner started on a tool-made game whose room creation code calls the
// matrix, matrix-stack and frustum built-ins and prints their results.
#include <gtest/gtest.h>

#include <string>

#include "Linux/RunnerProcess.h"

namespace {

using runnerprocess::ReadFile;
using runnerprocess::RunResult;

class MatrixBuiltinsGameTest : public runnerprocess::RunnerProcessTest {};

TEST_F(MatrixBuiltinsGameTest, TheRoomCodeBuildsTransformsAndStacks) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/matrix_builtins.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({"-headless", "-noerrors"});
  // The origin moved by (1, 2, 3); the stack empty, then not after a push;
  // before any frustum is built a sphere at negative coordinates passes.
  const char* expected[] = {"\n{ { 1,2,3 },  }\n", "\n1\n", "\n0\n", "\n1\n", "\nmatrix done\n"};
  size_t at = 0;
  for (const char* line : expected) {
    size_t found = r.output.find(line, at);
    ASSERT_NE(std::string::npos, found) << "missing, in order: " << line << "\n" << r.output;
    at = found + 1;
  }
  EXPECT_EQ(0, r.status) << r.output;
}

}  // namespace
