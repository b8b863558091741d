// The runner started on a tool-made game whose own code reaches the run
// commands through their built-ins: the queries and placement tests, the
// moves by rule, and the instance, room and game-end commands, each answer
// printed as label=value in one step.
#include <gtest/gtest.h>

#include <string>

#include "Linux/OutputChecks.h"
#include "Linux/RunnerProcess.h"

namespace {

using runnerprocess::RunResult;

class CommandGameTest : public runnerprocess::RunnerProcessTest {};

// The scene (8 x 8 boxes): a solid wall at (100, 100), a rock at (200, 100),
// the mover at (300, 300), a parent at (400, 0) and its child at (400, 12),
// two pushers each with a pebble under it at (560, 400) and (560, 440); a
// pusher's Destroy event moves every pebble 100 pixels right.
TEST_F(CommandGameTest, TheBuiltinsAnswerAsTheCommandsDo) {
  RunResult r = RunFixture("command_builtins.unx", {"-noerrors"});
  // An instance id is never nearest or furthest; of two instances as far
  // from the point the first met wins; corners either way round find the
  // same; no instance meets itself; place_free sees solids only,
  // place_empty every instance; the list forms count every hit (the list
  // keeps all seven); what is deactivated or destroyed is never met; an
  // instance counts once, though it waits on a pending list while still in
  // its object's list (deactivated and activated again, or the child
  // changed into its parent in the same step).
  EXPECT_TRUE(outputcheck::InOrder(
      r.output, {"\nqueries\nnearest id=-4\nfurthest id=-4\nnearest equal=100004\nfurthest equal=100004\n"
                 "rect swapped=100001\nrect x swapped=100001\nmeet own object=0\nmeet self=0\n"
                 "free over rock=1\nfree over wall=0\nempty over rock=0\nempty of walls over rock=1\n"
                 "place list all=2\nplace list parent=2\nplace list id=1\nrect list parent=2\nlist size=7\n"
                 "empty over deactivated=1\nfree over destroyed=1\nmeet destroyed=0\npoint deactivated=-4\n"
                 "rect destroyed=-4\nnumber rock=0\nnumber rock again=1\nnumber parents=2\n"}))
      << r.output;
  // Halves snap to even; contact stops before the wall, not at all from
  // inside it, after 1000 steps with no maximum, and rounds a maximum to
  // even; a wall reverses hspeed, a block's corner both speeds; an advanced
  // bounce with both neighbours free keeps its direction, into a wall turns
  // back; wrapping left adds the room's and the sprite's width.
  EXPECT_TRUE(outputcheck::InOrder(
      r.output, {"\nmotion\nsnap 24=32\nsnap 8=0\nsnap 0=5\ncontact=92\ncontact inside=98\ncontact far=1000\n"
                 "outside free=300\ncontact up=108\nbounce wall h=-4\nbounce wall v=0\nbounce corner h=-4\n"
                 "bounce corner v=-4\nadvanced free=45\nwrap=643\nadvanced wall=180\noutside wall=108\n"
                 "contact 2.5=2\ncontact 3.5=4\ntowards dir=306.87\ntowards speed=10\n"}))
      << r.output;
  // A missing object is reported and gives -1; Destroy runs once though it
  // destroys its instance again; a change to the same object runs nothing,
  // one with events runs Destroy and Clean Up as the old object, then
  // Pre-Create and Create as the new; both changed instances already count
  // for their new object, and still for the old one until the pending lists
  // are applied; position_destroy takes both loggers under the point.
  EXPECT_TRUE(outputcheck::InOrder(
      r.output, {"\ninstances\n", "Creating instance for non-existing object: 12", "\ncreate missing=-1\n"
                 "twice destroy\nlogger pre\nlogger create\nchange same\nchange events\nlogger destroy\n"
                 "logger cleanup\nother pre\nother create\nchange quiet\nlogger pre\nlogger create\n"
                 "number changed=2\nposition destroy\nlogger pre\nlogger create\nlogger pre\nlogger create\n"
                 "logger destroy\nlogger cleanup\nlogger destroy\nlogger cleanup\nloggers=2\n"}))
      << r.output;
  // The point is tested as each instance is reached: the pusher's Destroy
  // event moves the pebble off it first, so the pebble is neither destroyed
  // nor changed (it stays object 10).
  EXPECT_TRUE(outputcheck::InOrder(r.output, {"\nposition moves\npebble after destroy=1\nother pre\nother create\n"
                                              "pebble after change=10\nrooms\n"}))
      << r.output;
  // room_restart sets transition_kind to 0; the end code runs once for two
  // game_end calls; the next room after the last is a fatal report.
  EXPECT_TRUE(outputcheck::InOrder(r.output, {"\ntransition=0\nend code\n", "Moving to next room after the last room.",
                                              "\nstep done\n"}))
      << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("end code", r.output.find("end code") + 1)) << r.output;
}

// Walks asked for more steps than 32 bits hold end as the steps would end
// them, at once: at the wall, where a unit step no longer moves the position
// in single precision (2^24 from the start), and at the wall again from
// beyond it.
TEST_F(CommandGameTest, FarContactWalksEndWhereTheirStepsWould) {
  RunResult r = RunFixture("contact_far.unx", {"-noerrors"});
  EXPECT_TRUE(outputcheck::InOrder(
      r.output, {"\nfar to wall=92\nfar free=16777216\nfar up=-16777216\nback to wall=108\n"}))
      << r.output;
}

}  // namespace
