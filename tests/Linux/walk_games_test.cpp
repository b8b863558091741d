// The runner started on tool-made games whose walks run game code that feeds
// or cuts the walk: No More Lives, No More Health, Clean Up, Animation End,
// End of Path, Game Start, Room Start, Room End and Game End events that make
// instances, events that throw inside the built-in that performed them,
// layer_destroy_instances whose Destroy events make successors or that acts
// on a room not started, instances of the runner's own put on a layer and
// then deleted, copies of a path follower, and physics collision events after
// one of them asked for another room.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Linux/OutputChecks.h"
#include "Linux/RunnerProcess.h"

namespace {

using runnerprocess::RunResult;

class WalkGameTest : public runnerprocess::RunnerProcessTest {};

// Two instances whose event makes a successor and destroys itself: each walk
// performs the event on the two there when it began (it went on through
// every successor, 50 here before the game stopped making them).
TEST_F(WalkGameTest, LivesAndHealthWalksVisitTheInstancesThereWhenTheyBegan) {
  RunResult r = RunFixture("walk_lives_makes_instances.unx", {"-noerrors"});
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(outputcheck::InOrder(r.output, {"creation code: no more lives events 2\n",
                                              "step: no more lives events 2\n", "step: no more health events 2\n",
                                              "makers 2\n"}))
      << r.output;
}

// An object whose Animation End makes a copy of itself, on a one-frame sprite
// so that every instance ends its animation at every step: the copies made in
// a step's Update walk end theirs from the next step on (the walk gave them
// the event at once, each making the next: 1, 41 and 81 with the game's cap
// of 40, and without it the second step never ended). The same for End of
// Path in a physics room, whose path walk is the world's own.
TEST_F(WalkGameTest, AnimationEndAndEndOfPathCopiesGetTheirEventFromTheNextStep) {
  for (const auto& [game, events] :
       {std::pair<const char*, const char*>{"walk_animation_end_copies.unx", "animation end events"},
        {"walk_physics_path_copies.unx", "end of path events"}}) {
    RunResult r = RunFixture(game, {"-noerrors"});
    const std::string e = events;
    EXPECT_EQ(0, r.status) << game << "\n" << r.output;
    EXPECT_TRUE(outputcheck::InOrder(r.output, {"step 1: " + e + " 1\n", "step 2: " + e + " 3\n",
                                                "step 3: " + e + " 7\n"}))
        << game << "\n" << r.output;
  }
}

// The walks of the game's and the room's start and end give their event to
// the instances made during them, which go in at the end of the room's list,
// after the successor the walk read before the event: an instance whose
// events each make one more the first time is joined by one in each walk
// (each walk left out what it made: 1, 2, 3 and 4).
TEST_F(WalkGameTest, RoomAndGameStartAndEndReachTheInstancesTheirEventsMake) {
  RunResult r = RunFixture("walk_room_events_make_instances.unx", {"-noerrors"});
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(outputcheck::Counts(r.output, {{"game start\n", 2}, {"room start\n", 3}, {"room end\n", 4},
                                             {"game end\n", 5}}))
      << r.output;
}

// Two instances whose Clean Up makes another, at a room's end and (being
// persistent) at the game's end: each walk performs it on the two there when
// it began.
TEST_F(WalkGameTest, CleanUpWalksVisitTheInstancesThereWhenTheyBegan) {
  RunResult r = RunFixture("walk_cleanup_makes_instances.unx", {"-noerrors"});
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(outputcheck::InOrder(r.output, {"room end clean ups 2\n", "persistent clean up 1\n",
                                              "persistent clean up 2\n"}))
      << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("persistent clean up 3\n")) << r.output;
}

// An event that throws stops the built-in that performed it: the walk of
// lives = 0 and of instance_destroy ends there (the second instance was
// destroyed all the same), instance_change leaves the instance as it was (it
// took the new object), and no Clean Up or Create event begins.
TEST_F(WalkGameTest, AnEventThatThrowsStopsWhatPerformedIt) {
  RunResult r = RunFixture("walk_event_throws.unx", {"-noerrors"});
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(outputcheck::InOrder(
      r.output, {"lives event begins\n", "caught lives\n", "D destroy begins\n", "caught destroy\n",
                 "G pre-create begins\n", "caught create\n", "G pre-create begins\n", "caught action\n", "D left 1\n",
                 "E destroy begins\n", "caught change\n", "E is object 4\n", "lives events 1\n",
                 "destroy events 1\n", "clean up events 0\n", "create events 0\n"}))
      << r.output;
}

// layer_destroy_instances destroys the instances the layer held once (a
// Destroy event's successor on the layer stays), leaves a deactivated
// instance its element, and with a room not started as the target destroys
// nothing in the running room; nor does layer_destroy there.
TEST_F(WalkGameTest, LayerDestroyInstancesDestroysWhatTheLayerHeldInItsOwnRoom) {
  RunResult r = RunFixture("walk_layer_destroy_instances.unx", {"-noerrors"});
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(outputcheck::InOrder(r.output, {"destroy events 1\n", "R left 1\n", "S on D 1\n", "V exists 1\n",
                                              "V2 exists 1\n", "W count 2\n"}))
      << r.output;
}

// The temporary instance of room creation code leaves the layer its code put
// it on when it is deleted, and the shared layer-script and camera-script
// instances of a persistent room leave theirs when the room ends: no element
// is left with their id 0, which layer_destroy read as object 0.
TEST_F(WalkGameTest, TheRunnersOwnInstancesLeaveTheirLayers) {
  RunResult r = RunFixture("walk_runner_instances_on_layers.unx", {"-noerrors"});
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(outputcheck::InOrder(
      r.output, {"first visit, elements on Inst 0\n", "first visit, frame 2, elements on Inst 1\n",
                 "back again, elements on Inst 0\n", "back again, frame 7, elements on Cam 1\n",
                 "third visit, elements on Cam 0\n", "victims 1\n"}))
      << r.output;
}

// A copy of a path follower and the follower carried to the next room keep
// the path's start point.
TEST_F(WalkGameTest, CopiesOfAPathFollowerKeepItsStartPoint) {
  RunResult r = RunFixture("walk_path_origin_copies.unx", {"-noerrors"});
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_EQ(7u, outputcheck::Count(r.output, "follower y 40\n")) << r.output;
  EXPECT_EQ(0u, outputcheck::Count(r.output, "follower y 0\n")) << r.output;
}

// Once a physics collision event asked for another room, the world's other
// collision events of the step run through the room-change filter (the other
// box's event ran); a negative contact point index names no point.
TEST_F(WalkGameTest, PhysicsCollisionEventsAfterARoomChangeAreFiltered) {
  RunResult r = RunFixture("walk_physics_room_change.unx", {"-noerrors"});
  EXPECT_EQ(1u, outputcheck::Count(r.output, "collision event of box ")) << r.output;
  EXPECT_TRUE(outputcheck::InOrder(r.output, {"next room: point 0 x ", "not set before reading it"})) << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("next room: point -1 x")) << r.output;
}

// A moment that clears itself in a step that runs three: the next two still
// run, once each (the step went on by position in the moment list, which the
// clear had shifted: moment 1 never ran).
TEST_F(WalkGameTest, AMomentThatClearsItselfLeavesTheStepsOtherMoments) {
  RunResult r = RunFixture("walk_moment_clears_itself.unx", {"-noerrors"});
  EXPECT_EQ(0, r.status) << r.output;
  for (const char* line : {"moment 0\n", "moment 1\n", "moment 2\n"})
    EXPECT_EQ(1u, outputcheck::Count(r.output, line)) << line << r.output;
}

// Drawing walks whose events change what they reach next (a Draw walk and a
// Draw End walk, four instances each): every instance there when the walk
// began and still active is drawn once, wherever it went. The instance moved
// to a layer drawn already was missed, and a deactivated one ended its
// layer's walk; a begin script that moved its own layer in front of the
// others ran again in the same walk.
TEST_F(WalkGameTest, DrawingWalksDrawEveryInstanceThereWhenTheyBeganOnce) {
  RunResult r = RunFixture("walk_draw_changes.unx", {"-noerrors"});
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(outputcheck::Counts(r.output, {{"draw 1\n", 4},
                                             {"draw 2\n", 4},
                                             {"draw 3\n", 3},
                                             {"draw end 1\n", 4},
                                             {"draw end 2\n", 4},
                                             {"draw end 3\n", 3}}))
      << r.output;
  const size_t runs = outputcheck::Count(r.output, "mid begin 3\n");
  EXPECT_GT(runs, 0u) << r.output;
  EXPECT_EQ(runs, outputcheck::Count(r.output, "mid begin 2\n")) << r.output;
  EXPECT_EQ(runs, outputcheck::Count(r.output, "mid begin 1\n")) << r.output;
}

// The same in a room without layers, whose walks follow the room's instance
// list: a Draw and a Draw End event that make an instance in front of their
// own (in frame 2, up to 20) are performed on the instances there when the
// walk began: once in frame 2 and twice in frame 3. The walk went on through
// every instance made in front of it, each making the next.
TEST_F(WalkGameTest, DrawingWalksWithoutLayersLeaveWhatTheirEventsMakeToTheNextFrame) {
  RunResult r = RunFixture("walk_draw_makes_legacy.unx", {"-noerrors"});
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(outputcheck::Counts(
      r.output, {{"draw 1\n", 1}, {"draw 2\n", 1}, {"draw 3\n", 2}, {"draw end 2\n", 1}, {"draw end 3\n", 2}}))
      << r.output;
}

}  // namespace
