// Tool-made games run headless whose code prints what the built-ins give:
// copies of rooms with views, instances put back on their own layers,
// precise collisions with one sprite turned, and skeleton instances posed
// for collision tests and drawn, with game code changing them meanwhile.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Linux/OutputChecks.h"
#include "Linux/RunnerProcess.h"

namespace {

using outputcheck::InOrder;
using runnerprocess::ReadFile;
using runnerprocess::RunResult;

class RoomCopyGamesTest : public runnerprocess::RunnerProcessTest {};

// - room_duplicate and room_assign give each view of the copy a camera of its
//   own with the source camera's settings (width 40, and the position the
//   source had): moving one copy's camera leaves the others where they were
//   (the copies once shared the source's camera, so 50 and 70 came back);
// - layer_add_instance of an instance to the layer it is on takes it off and
//   puts it back as a new element at the head, in the current room and in
//   another room (the call once did nothing, so the head stayed the same);
// - precise squares, one scaled by 1.5 at angle 0, the other at angle 0.001:
//   both are mapped turned, so the column two thirds of a pixel left of the
//   scaled one's frame is outside it (it was rounded into its first column);
// - a skeleton instance is posed for itself by the bounding-box refresh of
//   collision_point, so its Other event 58 runs there; moved to frame 20 of
//   "spin", the sprite's 30 frames a second put the pose past the event at
//   0.5 s (the game's 60 did not) and Other 59 runs too (none ran); draw_skeleton_time at 1 s
//   and draw_skeleton_instance at frame 0 draw the arm up and to the right;
// - probed twice from room creation code, before anything has drawn or posed
//   it, a skeleton instance is posed for itself by each bounding-box refresh
//   too (its bounds held no polygon until its first pose, so the refresh
//   never posed it and no Other 58 ran);
// - rA assigned to rB, an instance record added to rA, then rC assigned to
//   rA and rB to rC: no assign makes live instances (each once added its
//   room's instances to the object's count, and entering the room made them
//   again), and entering rC makes the one record rB took from rA (rB once
//   kept rA's record list, which the record added and the room replaced
//   freed). This game runs on past its first room, so not headless;
// - skeleton instances whose Other event 58 or 59 gives them a bitmap sprite
//   mid-draw, or whose sprite is deleted under them, go on (each once
//   crashed); an event 59 that replaces event_data by a map of its own keeps
//   it (the map was destroyed after the event); draw_sprite of another
//   skeleton sprite in a Draw event draws that sprite at its own frame (the
//   instance's skeleton was drawn, at a frame wrapped by its animation); and
//   draw_skeleton_instance shows the arm2 attachment the instance switched
//   to (the setup arm was drawn).
// - rTiled assigned to rPlain: entering rPlain shows rTiled's two legacy
//   tiles (the assigned room once kept no tile records, so it had none).
TEST_F(RoomCopyGamesTest, HeadlessGamesPrintWhatTheBuiltinsGive) {
  struct Case {
    const char* game;
    std::vector<std::string> printed;  // in order
    bool headless = true;              // else the game ends itself
  } cases[] = {
      {"room_copy_cameras.unx", {"\n40\n40\n0\n50\n40\n50\ndone\n"}},
      {"layer_readd.unx", {"\n100001\n100002\n2\n100003\n100004\n2\ndone\n"}},
      {"precise_one_rotated.unx", {"\n0\ndone\n"}},
      {"skeleton_refresh.unx",
       {"\nprobe\nupdate\n100001\nevent\nstep\nupdate\n100001\nprobed\n", "\ntime\n65280\n0\ninstance\n0\n65280\ndone\n"}},
      {"skeleton_room_code.unx", {"\nfirst\nupdate\n100001\nsecond\nupdate\n100001\ndone\n"}},
      {"room_assign_chain.unx", {"\n0\n0\n0\n", "entered\n1\ndone\n"}, false},
      {"skeleton_swap_update.unx", {"\nbefore\nupdate\ndrawn\n1\n"}},
      {"skeleton_swap_event.unx", {"\nevent\ndrawn\n1\n"}},
      {"skeleton_sprite_deleted.unx", {"\nspin\nidle\n2\n1\ndone\n"}},
      {"skeleton_event_map_kept.unx", {"\n0\ndrawn\n0\n5\ndone\n"}},
      // A query or a draw inside the Animation Update event poses the
      // skeleton without running the event again (it recursed to a fatal
      // error); a NaN frame moves nothing and is not kept.
      // A copy's skeleton is posed at the source's scale and mirror.
      {"skeleton_copy_scaled.unx", {"source minmax { { 36,84,100,116 },  }\ncopy minmax { { 36,84,100,116 },  }\n"}},
      {"skeleton_update_event_reentry.unx", {"draw image_index 1 Other 58 ran 1 times; frame 1\n"}},
      {"skeleton_nan_frame.unx",
       {"image_index set to 0\nbefore draw image_index 0\nafter draw frame 0 arm worldAngleX 0\n"
        "before draw image_index 1\nafter draw frame 1 arm worldAngleX -3.00\n"},
       false},
      // A copy stands where its source stands in the animation, and the two
      // draw in step (the copy was walked to the frame at the game speed,
      // not the sprite's 15 a second, and stayed 20 frames behind).
      {"skeleton_copy_phase.unx",
       {"source frame 40\ncopy image_index 20 copy frame 40\n", "draw id 100003 image_index 20.50 frame 41",
        "draw id 100001 image_index 20.50 frame 41"},
       false},
      // Animation events reach the game once the pose is made: an animation
      // set there starts at its own first frame (it went on from frame 15),
      // and a collision test there does not advance the pose again (it ran
      // one frame ahead from then on).
      {"skeleton_event_sets_animation.unx",
       {"set idle 1\ndraw image_index 0 idle frame 0\ndraw image_index 1 idle frame 1\n"
        "draw image_index 2 idle frame 2\n"},
       false},
      {"skeleton_event_reposes.unx",
       {"draw image_index 14 frame 14\nevent step depth count 1\ndraw image_index 15 frame 15\n"
        "draw image_index 16 frame 16\n"},
       false},
      // Collision tests pose a skeleton whose animation hid all its polygons
      // for a while: the second loop finds the hitbox again (the pose stood
      // still, with the sprite's box); a hitbox a script shows is counted by
      // skeleton_get_minmax and skeleton_get_bounds (they answered none).
      {"skeleton_hidden_bounds.unx",
       {"step image_index 7 hit at 100,100 100001 bbox_left 91 num_bounds 1\n", "shown minmax { { 103,84,135,116 },  } bounds { { 4,hitbox,",
        "step image_index 0 hit", "step image_index 1 hit at 100,100 100001 bbox_left 85 num_bounds 1\n",
        "step image_index 7 hit at 100,100 100001 bbox_left 91 num_bounds 1\n"},
       false},
      {"skeleton_draw_other.unx", {"\n255\n255\n0\n0\n0\ndone\n"}, false},
      {"skeleton_instance_attachment.unx", {"\narm2\n0\n65280\n0\ndone\n"}},
      {"room_assign_tiles.unx", {"entered\n2\n1\n1\n"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.game);
    std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/" + c.game).c_str());
    ASSERT_FALSE(game.empty());
    WriteGame("game.unx", game);
    RunResult r = c.headless ? Run({"-headless"}) : Run({"-noerrors"}, true, 0);
    EXPECT_EQ(0, r.status) << r.output;
    EXPECT_TRUE(InOrder(r.output, c.printed)) << r.output;
    EXPECT_EQ(std::string::npos, r.output.find("does not exist")) << r.output;
  }
}

}  // namespace
