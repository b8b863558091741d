// The runner drawing a room in a real window, with the depth test on:
// draw_tile and draw_tilemap put their quads at the depth of the instance that
// calls them, so a nearer instance drawn after them still covers them and a
// deeper one drawn before them stays under them. draw_tilemap places the map
// where it is told, whatever the map's own position and its layer's offset.
// In a room without layers the legacy tiles and the instances are drawn
// merged by depth.
#include <gtest/gtest.h>

#include <string>

#include "Linux/OutputChecks.h"
#include "Linux/RunnerProcess.h"

namespace {

using runnerprocess::RunResult;

class TileDepthGameTest : public runnerprocess::RunnerProcessTest {};

// Pixels as the game reads them (0xBBGGRR): left of x 32 the nearer blue
// rectangle, right of it the red tile over the deeper green one; first the
// single tile, then the map.
TEST_F(TileDepthGameTest, TilesDrawnByAnInstanceLieAtItsDepth) {
  RunResult r = RunFixture("tile_depth.unx", {"-noerrors"});
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(outputcheck::InOrder(r.output, {"\n16711680\n255\n16711680\n255\n"})) << r.output;
}

// Pixels (0xBBGGRR) where the blue instance at depth 0 meets a red tile of
// depth 0, 10 and -10: at equal depth the instance is drawn first.
TEST_F(TileDepthGameTest, LegacyTilesAndInstancesAreDrawnDeepestFirst) {
  RunResult r = RunFixture("legacy_depth_order.unx", {"-noerrors"});
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(outputcheck::InOrder(r.output, {"\n255\n16711680\n255\n"})) << r.output;
}

// A red band over the top rows reads back red at the top and not at the
// bottom, from the room's screen and from a surface (0xBBGGRR).
TEST_F(TileDepthGameTest, PixelsReadBackTopRowFirst) {
  RunResult r = RunFixture("getpixel_rows.unx", {"-noerrors"});
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(outputcheck::InOrder(r.output, {"\n255\n0\n255\n65280\n"})) << r.output;
}

}  // namespace
