// The runner started on tool-made games whose events pull things from under
// themselves or under the walk that performs them: an event that deletes its
// own object, an inherited event whose object drops its parent, a timeline
// moment that clears its timeline, a Step pass over an object deleted by its
// first instance, collision pairs of a deleted object; instances destroyed before the motion and animation walks;
// game speeds past the 32-bit range; a path assigned to itself; particles
// born inside a particle step; and parents changed inside the passes and the
// collision step that walk the event lists, and under the collision tree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Linux/OutputChecks.h"
#include "Linux/RunnerProcess.h"

namespace {

using runnerprocess::RunResult;

class EventLifetimeGameTest : public runnerprocess::RunnerProcessTest {};

TEST_F(EventLifetimeGameTest, CodeRunsToItsEndWhatItsEventFrees) {
  struct Case {
    const char* game;
    std::vector<std::string> lines;
  } cases[] = {
      // The Create event deletes its object, then builds 200 strings.
      {"event_code_create_deletes.unx", {"built after delete\n3200\n"}},
      // The child's map held the last reference to the inherited Step event.
      {"event_code_inherited_unparent.unx", {"built after unparent\n3200\n"}},
      // The moment clears the timeline that holds it.
      {"event_code_moment_clears.unx", {"built after clear\n3200\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.game);
    RunResult r = RunFixture(c.game, {"-noerrors"});
    EXPECT_EQ(0, r.status) << r.output;
    EXPECT_TRUE(outputcheck::InOrder(r.output, c.lines)) << r.output;
  }
}

// The first of two instances deletes their object in its Step event: the
// pass leaves the object's freed instance list instead of going on to the
// second instance through it.
TEST_F(EventLifetimeGameTest, APassLeavesAnObjectItsEventDeleted) {
  RunResult r = RunFixture("event_pass_object_deleted.unx", {"-noerrors"});
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_EQ(1u, outputcheck::Count(r.output, "step of oTwo\n")) << r.output;
}

// Without the fast option the collision step walks the object pairs made at
// the start: a pair whose object was deleted since is passed over, its freed
// definition never read.
TEST_F(EventLifetimeGameTest, CollisionPairsOfADeletedObjectArePassedOver) {
  RunResult r = RunFixture("collision_pair_object_deleted.unx", {"-noerrors"});
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(outputcheck::InOrder(r.output, {"Entering main loop.", "frames done\n"})) << r.output;
}

// A parent given or taken inside a pass rebuilds the event lists; the pass
// and the collision step (without the fast option) go on with the lists they
// began with: each object is performed once. In the Step pass oParent gives
// oChild, listed before it, a parent (oParent was performed a second time),
// and oA's inherited Step takes oA's parent oP away (oP was passed over);
// oChild's inherited Step starts with the next frame. oP's collision event
// gives oX, whose pair comes before oP's, oP as its parent (oP collided twice).
TEST_F(EventLifetimeGameTest, AParentChangedInsideAPassPerformsEachObjectOnce) {
  RunResult r = RunFixture("parent_change_step_pass.unx", {"-noerrors"});
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(outputcheck::Counts(r.output, {{"step 1 oParent\n", 1},
                                             {"step 1 oA\n", 1},
                                             {"step 1 oP\n", 1},
                                             {"step 1 oChild\n", 0},
                                             {"step 2 oChild\n", 1},
                                             {"step 2 oParent\n", 1},
                                             {"step 2 oA\n", 0},
                                             {"step 2 oP\n", 1}}))
      << r.output;

  r = RunFixture("parent_change_collision_pass.unx", {"-noerrors"});
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_EQ(1u, outputcheck::Count(r.output, "collision 1 oP\n")) << r.output;
  EXPECT_EQ(1u, outputcheck::Count(r.output, "collision 2 oP\n")) << r.output;
  EXPECT_EQ(0u, outputcheck::Count(r.output, "oX\n")) << r.output;
}

// With the fast option, instances that exist when their object is given a
// parent join the collision tree: oChild's instance, under oA, now collides
// with oA (whose event is with oChild's new parent) in every frame, and
// oKid's instance, given a parent a query had put in the tree, is found by
// that query.
TEST_F(EventLifetimeGameTest, ExistingInstancesCollideUnderTheirNewParent) {
  RunResult r = RunFixture("parent_change_tree.unx", {"-noerrors"});
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(outputcheck::InOrder(r.output, {"before -4\n", "after 100005\n"})) << r.output;
  for (const char* line : {"collision 1 oA with oChild\n", "collision 2 oA with oChild\n", "collision 3 oA with oChild\n"})
    EXPECT_EQ(1u, outputcheck::Count(r.output, line)) << line << r.output;
}

// An instance destroyed in its Step event still reaches the end of its path
// in the motion walk, and one destroyed in its Draw event still ends its
// animation in the next Update walk: neither gets the event.
TEST_F(EventLifetimeGameTest, DestroyedInstancesGetNoMotionOrAnimationEvents) {
  RunResult r = RunFixture("destroyed_get_no_events.unx", {"-noerrors"});
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_EQ(1u, outputcheck::Count(r.output, "end of path\n1\n")) << r.output;
  EXPECT_EQ(0u, outputcheck::Count(r.output, "end of path\n0\n")) << r.output;
  EXPECT_EQ(1u, outputcheck::Count(r.output, "animation end\n1\n")) << r.output;
  EXPECT_EQ(0u, outputcheck::Count(r.output, "animation end\n0\n")) << r.output;
}

// 3e9 frames a second, 0.0001 microseconds a frame and a room speed of 3e9
// are faster than any 32-bit rate: no wait, not one frame a second.
TEST_F(EventLifetimeGameTest, SpeedsPastTheRangeDoNotWait) {
  struct Case {
    const char* game;
    std::vector<std::string> lines;
  } cases[] = {
      {"speed_past_range.unx", {"speed\n3000000000\n", "frames done\n"}},
      {"room_speed_past_range.unx", {"room speed\n2147483647\n", "frames done\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.game);
    RunResult r = RunFixture(c.game, {"-noerrors"});
    EXPECT_EQ(0, r.status) << r.output;
    EXPECT_TRUE(outputcheck::InOrder(r.output, c.lines)) << r.output;
    EXPECT_EQ(std::string::npos, r.output.find("is below 1")) << r.output;
    EXPECT_EQ(std::string::npos, r.output.find("room speed to a value <= 0")) << r.output;
  }
}

// The same index is refused as an assignment to itself before the source is
// looked at: a missing path and a deleted one say so too.
TEST_F(EventLifetimeGameTest, PathAssignedToItselfSaysSoFirst) {
  RunResult r = RunFixture("path_assign_self.unx", {"-noerrors"});
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(outputcheck::InOrder(
      r.output, {"missing\n", "ERROR: Can not assign a path to itself!", "Error assigning a path.", "deleted\n",
                 "ERROR: Can not assign a path to itself!", "Error assigning a path.", "assigned\n"}))
      << r.output;
}

// Particles born in a particle step are aged by it: life-1 trail and death
// particles are never left to be drawn. Only a type that dies into itself
// waits, one generation a step.
TEST_F(EventLifetimeGameTest, ParticlesBornInAStepAgeInIt) {
  RunResult r = RunFixture("particle_spawn_timing.unx", {"-noerrors"});
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(outputcheck::InOrder(r.output, {"step spawn\n1\n", "death spawn\n0\n", "dies into itself\n1\n",
                                              "dies into itself through another\n1\n"}))
      << r.output;
}

// A particle born of a death into its own type is aged in that pass like any
// other newborn and makes its step particle there: only a type repeating
// among the newborns of a line waits for the next pass.
TEST_F(EventLifetimeGameTest, AParticleDyingIntoItsOwnTypeHasItsChildAgedInThePass) {
  RunResult r = RunFixture("particle_newborn_own_type.unx", {"-noerrors"});
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(outputcheck::InOrder(r.output, {"after update 1: count 2\n", "after update 2: count 3\n", "after update 3: count 4\n", "after update 4: count 5\n", "after update 5: count 6\n"})) << r.output;
}

}  // namespace
