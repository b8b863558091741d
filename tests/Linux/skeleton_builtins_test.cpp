// The runner started (-headless) on a tool-made game with a skeleton sprite
// (a version-2 record written by the game data tool) whose instance calls
// the skeleton built-ins in its Create event: what they print reaches the
// release console in order, the animation event's map reaches the Other
// event 59 and is gone afterwards; an animation's frame count and the
// instance's image_number at a game speed that makes them pass the 32-bit
// range.
#include <gtest/gtest.h>

#include <string>

#include "Linux/RunnerProcess.h"

namespace {

using runnerprocess::ReadFile;
using runnerprocess::RunResult;

class SkeletonBuiltinsTest : public runnerprocess::RunnerProcessTest {};

TEST_F(SkeletonBuiltinsTest, AnInstancesSkeletonAnswersTheBuiltins) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/skeleton_builtins.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({"-headless", "-noerrors"});
  const char* expected[] = {
      // the first animation, a known and an unknown name (1 either way), another
      // track; a track past the last one is refused
      "\nanimation\n", "\nspin\n", "\n1\n", "\nidle\n", "\n1\n", "\nidle\n", "\nblink\n", "\ntrack5\n\n",
      "skeleton_animation_set_ext: track 2147483647 is out of range (0 to 1023)\n", "\n-1\n", "\n2\n", "\n60\n",
      // skins and attachments
      "\nskin\n", "\n1\n", "\nalt\n", "\narm\n",
      // a white slot, a missing one (white too, the -1 colour word read
      // unsigned); red at half alpha
      "\ncolour\n", "\n4294967295\n", "\n4294967295\n", "\n4278190335\n", "\n0.50\n",
      // the list built-ins append; a bitmap sprite is refused
      "\nlists\n", "\n6\n", "\nidle\n", "skeleton_skin_list: Sprite is not a Skeleton", "\n6\n",
      "\nbounds\n", "\n2\n",
      "\ndraw\n", "skeleton_draw_instance: could not find specified instance -1\n",
      // draw_skeleton from frame 0 to 40 passes the event at 0.5 s: its map in
      // Other 59, then event_data is -1 again
      "\nevents\n", "\nevent\n", "\nstep\n", "\n7\n", "\n1.50\n", "\nthud\n", "\n0\n", "\n-1\n",
      "\nslots\n", "\n1\n", "\nhitbox\n",
      "\nblend\n", "\n1\n",
      // a negative image index wraps within the instance's animation: -15 of 60 frames is 45
      "\nwrap\n", "\n45\n",
      // the atlas pages are prefetched and flushed (-1 for a skeleton sprite)
      "\nprefetch\n", "\n-1\n", "\n-1\n", "\ndone\n",
  };
  size_t at = 0;
  for (const char* line : expected) {
    size_t found = r.output.find(line, at);
    ASSERT_NE(std::string::npos, found) << "missing, in order: " << line << "\n" << r.output;
    at = found + 1;
  }
  EXPECT_EQ(std::string::npos, r.output.find("Spine Error")) << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("does not have skeleton")) << r.output;
}

TEST_F(SkeletonBuiltinsTest, FrameCountsPastThe32BitRangeKeepTheirValue) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/skeleton_frames_past_range.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({"-headless", "-noerrors"});
  // The 2 s animation's frames by name and as the instance's image_number
  // (its sprite plays per game frame), at 30 and at 1,500,000,000 frames a
  // second.
  EXPECT_NE(std::string::npos, r.output.find("\n60\n60\n3000000000\n3000000000\n")) << r.output;
}

// A shape wholly inside a skeleton's hit box, one around it, and a skeleton
// inside another's hit box collide, as collision_point on the same spot
// does; shapes beside it do not.
TEST_F(SkeletonBuiltinsTest, ShapesInsideOrAroundTheHitBoxCollide) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/skeleton_shapes_inside.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({"-headless", "-noerrors"});
  EXPECT_NE(std::string::npos,
            r.output.find("\npoint=100001\nrectangle inside=100001\nrectangle around=100001\nrectangle beside=-4\n"
                          "line inside=100001\nline beside=-4\nsmall meets hero=100001\nhero meets small=100002\n"
                          "shapes done\n"))
      << r.output;
}

}  // namespace
