// The runner drawing a room with layers in a real window: one frame runs the
// draw-type events in the room draw's order, the deeper layer's instance
// before the front one's, and the GUI events after the post-draw event; with
// script objects a layer's script runs on the global object.
#include <gtest/gtest.h>

#include <string>

#include "Linux/OutputChecks.h"
#include "Linux/RunnerProcess.h"

namespace {

using outputcheck::InOrder;
using runnerprocess::ReadFile;
using runnerprocess::RunResult;

class RoomDrawProcessTest : public runnerprocess::RunnerProcessTest {};

TEST_F(RoomDrawProcessTest, OneFrameRunsTheDrawEventsInDrawingOrder) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/draw_events.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({"-noerrors"}, true, 0);
  EXPECT_EQ(0, r.status) << r.output;
  // Each line ends where the next begins.
  EXPECT_TRUE(InOrder(r.output, {"\npre\n", "begin\n", "draw back\n", "draw front\n", "end\n", "post\n",
                                 "gui begin\n", "gui\n", "gui end\n"}))
      << r.output;
  // game_end in the GUI end event: the frame was the only one.
  EXPECT_EQ(std::string::npos, r.output.find("\npre\n", r.output.find("\ngui end\n"))) << r.output;
}

// What a layer's begin script stores on self, the next room's creation code
// (which runs on the global object) finds there.
TEST_F(RoomDrawProcessTest, WithScriptObjectsLayerScriptsRunOnTheGlobalObject) {
  RunResult r = RunFixture("layer_script_self.unx", {"-noerrors"});
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(InOrder(r.output, {"\nmarker\n7\n"})) << r.output;
}

}  // namespace
