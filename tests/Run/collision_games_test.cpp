// The runner started on tool-made games that watch the collision step over
// frames: a room with a physics world leaves its instances' collision events
// to the world, a mass destruction (the tree rebuilt at once) leaves the
// contacts of the instances that remain as they were, and the solid rule
// sees what the Collision events made solid or not.
#include <gtest/gtest.h>

#include <string>

#include "Linux/OutputChecks.h"
#include "Linux/RunnerProcess.h"

namespace {

using runnerprocess::RunResult;

class CollisionGameTest : public runnerprocess::RunnerProcessTest {
 protected:
  RunResult RunGame(const char* name) { return RunFixture(name, {"-noerrors"}); }
};

// Two overlapping instances with bodiless objects: three steps in the physics
// room give no collision event; the same three steps in a plain room give one
// for each.
TEST_F(CollisionGameTest, APhysicsRoomSkipsTheCollisionStep) {
  RunResult r = RunGame("physics_room_collisions.unx");
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(outputcheck::InOrder(r.output, {"\nphysics\n0\nplain\n3\n"})) << r.output;
}

// Three hundred instances touching a wall are destroyed at the end of step 2
// (600 contacts before: two steps each). From step 3 to step 12 they give
// none, the instance resting on the wall keeps one contact a step (10), and
// the one moving in meets the wall at steps 11 and 12.
TEST_F(CollisionGameTest, ContactsStayRightAfterAMassDestruction) {
  RunResult r = RunGame("mass_destruction.unx");
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(outputcheck::InOrder(r.output, {"\nbefore\n600\n", "after\n0\n10\n2\n"})) << r.output;
}

// The solid rule asks again after the two events: a wall the event made
// solid sends its mover back to x 0 (not left at 4), and a wall the event
// made not solid leaves its mover, which turned back, at x 0 (not moved on
// to -4).
TEST_F(CollisionGameTest, TheSolidRuleSeesWhatTheEventsChanged) {
  RunResult r = RunGame("solid_changed_in_event.unx");
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(outputcheck::InOrder(r.output, {"\nmade solid\n0\nmade not solid\n0\n"})) << r.output;
}

}  // namespace
