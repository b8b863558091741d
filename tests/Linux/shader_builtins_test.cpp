// The runner started on a tool-made game with two shaders, one that does not
// compile: the room creation code's calls of the shader built-ins print their
// results in order, the broken shader's compile error does not stop the game,
// and an index past the table ends it with the fatal error.
#include <gtest/gtest.h>

#include <string>

#include "Linux/RunnerProcess.h"

namespace {

using runnerprocess::ReadFile;
using runnerprocess::RunResult;

class ShaderBuiltinsTest : public runnerprocess::RunnerProcessTest {};

TEST_F(ShaderBuiltinsTest, RoomCreationCodeReachesTheShaderFamily) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/shader_builtins.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({"-headless", "-noerrors"});
  // Compiled or not, the broken one's name, shaders supported, the current
  // shader after a set, a missing uniform, the base texture's stage, none
  // current after the reset, the texel width of no texture, and an index past
  // the table (reported, not compiled).
  const char* expected[] = {"Error compiling shader:", "\ncompiled\n", "\n1\n", "\n0\n", "\nshBroken\n", "\n1\n",
                            "\n0\n", "\n-1\n", "\n0\n", "\n-1\n", "\n1\n", "Illegal shader handle", "\n0\n",
                            "Illegal shader index 99"};
  size_t at = 0;
  for (const char* line : expected) {
    size_t found = r.output.find(line, at);
    ASSERT_NE(std::string::npos, found) << "missing, in order: " << line << "\n" << r.output;
    at = found + 1;
  }
  EXPECT_EQ(std::string::npos, r.output.find("Invalid shader (is it")) << r.output;
}

}  // namespace
