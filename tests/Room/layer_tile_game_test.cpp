// The runner playing a tool-made game whose instance calls the tile map,
// tile element and layer query built-ins from its bytecode, saves the game
// with a background element on a layer and loads it back: every answer, and
// the background element's settings as saved, reach the console in order.
#include <gtest/gtest.h>

#include <string>

#include "Linux/OutputChecks.h"
#include "Linux/RunnerProcess.h"

namespace {

using runnerprocess::ReadFile;
using runnerprocess::RunResult;

class LayerTileGameTest : public runnerprocess::RunnerProcessTest {};

TEST_F(LayerTileGameTest, TileMapsLayerElementsAndASavedBackgroundAnswerTheGame) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/layer_tile_game.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({"-noerrors"}, true, 0);
  EXPECT_EQ(0, r.status) << r.output;
  // One answer a line; only the start of the main loop comes between the
  // save and the load.
  EXPECT_TRUE(outputcheck::InOrder(
      r.output, {
                    // Ground is 3 wide, then 1: its first column stays; the word with bit 31
                    // reads back unsigned; x 7 is column 0, x 9 is right of the narrowed map.
                    "\n3\n1\n1\n2147483649\n0\n-1\n",
                    // Inst at depth 40 and oA with it; three layers (the one made for oB
                    // not listed); oA's element is kind 2 holding 100005, then on Ground.
                    "40\n40\n3\n2\n100005\n20\n20\n",
                    // The tile element: kind 7, its blend, a four-value region, on Inst.
                    "7\n4210752\n4\n30\n1\nsaving\n",
                    // Visible, its blend and sprite: before the save and after the load.
                    "1\n4227327\n0\n", "\nloaded\n1\n4227327\n0\n",
                    // The map as saved, and Inst's depth.
                    "1\n2147483649\n40\n",
                }))
      << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("ERROR")) << r.output;
}

}  // namespace
