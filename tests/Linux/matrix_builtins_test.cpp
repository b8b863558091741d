// The runner started on tool-made games whose room creation code calls the
// matrix, matrix-stack and frustum built-ins, and builds matrices and
// projections from degenerate input, and prints their results.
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

// Degenerate input builds the identity, never a matrix of NaNs that makes
// every later 3D drawing vanish: look-at from where it looks, with no up
// vector or one along the line of sight, d3d_set_projection and
// d3d_set_projection_ext from where they look, a perspective of width 0 (view
// and projection), and a rotation about no axis.
TEST_F(MatrixBuiltinsGameTest, DegenerateInputBuildsTheIdentity) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/projection_degenerate.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({"-headless", "-noerrors"});
  const std::string identity = "{ { 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1 },  }\n";
  size_t at = 0;
  for (const char* name : {"lookat from at to=", "lookat no up=", "lookat up along=", "projection view=",
                           "perspective view=", "perspective projection=", "ext view=", "rotation world="}) {
    const size_t found = r.output.find(std::string("\n") + name + identity, at);
    ASSERT_NE(std::string::npos, found) << "missing, in order: " << name << "\n" << r.output;
    at = found + 1;
  }
  EXPECT_NE(std::string::npos, r.output.find("\nprojections done\n", at)) << r.output;
  EXPECT_EQ(0, r.status) << r.output;
}

}  // namespace
