// The runner started with -headless on a tool-made newer-format game whose
// room creation code defines, enables and reads back a light, the lighting
// switch and the ambient colour through the draw_ lighting built-ins.
#include <gtest/gtest.h>

#include <string>

#include "Linux/RunnerProcess.h"

namespace {

using runnerprocess::ReadFile;
using runnerprocess::RunResult;

class LightingBuiltinsGameTest : public runnerprocess::RunnerProcessTest {};

TEST_F(LightingBuiltinsGameTest, ANewerFormatGameReadsItsLightsBack) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/lighting_builtins.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({"-headless", "-noerrors"});
  // Directional light 3 along +z in red, not yet enabled (its direction
  // reversed and made one long, the colour with alpha 255); lighting off, then
  // on; the ambient colour before and after it is defined; the light enabled.
  const char* expected[] = {"\n{ { 0,0,0,0,-1,1,4278190335 },  }\n", "\n0\n", "\n1\n", "\n4294967295\n",
                            "\n16711680\n", "\n{ { 1,0,0,0,-1,1,4278190335 },  }\n", "\nlighting done\n"};
  size_t at = 0;
  for (const char* line : expected) {
    size_t found = r.output.find(line, at);
    ASSERT_NE(std::string::npos, found) << "missing, in order: " << line << "\n" << r.output;
    at = found + 1;
  }
  EXPECT_EQ(0, r.status) << r.output;
}

}  // namespace
