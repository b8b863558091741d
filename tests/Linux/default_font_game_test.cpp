// The runner started with -headless on a tool-made older-format game that
// measures and draws text without setting a font: the default font is the
// debug overlay's font page with its glyph table, drawn through GL into a
// surface and read back.
#include <gtest/gtest.h>

#include <string>

#include "Linux/OutputChecks.h"
#include "Linux/RunnerProcess.h"

namespace {

using runnerprocess::ReadFile;
using runnerprocess::RunResult;

class DefaultFontGameTest : public runnerprocess::RunnerProcessTest {};

TEST_F(DefaultFontGameTest, OlderGamesDrawWithTheDebugFont) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/default_font.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({"-headless", "-noerrors"});
  EXPECT_EQ(0, r.status) << r.output;
  // The page's "A" and "B" are 11 texels wide; the tallest glyph is 15.
  // Pixels of the "A" drawn at (0, 0) are its texels: the apex (4, 1), the
  // crossbar (5, 7) and the left leg (1, 9) are white, the hole under the
  // crossbar (5, 9) and the right of the apex row (11, 1) black.
  EXPECT_TRUE(outputcheck::InOrder(r.output, {"\ndefault font\n11\n15\n22\n",
                                               "16777215\n16777215\n16777215\n0\n0\ntext done\n"}))
      << r.output;
}

}  // namespace
