// The runner drawing a room with layers in a real window: one frame runs the
// draw-type events in the room draw's order, the deeper layer's instance
// before the front one's, and the GUI events after the post-draw event.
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

}  // namespace
