// Instances whose object or activation changed in the step that walks or
// counts them, and activation across room ends, room starts and loads, end
// to end: each tool-made game makes the changes from its events over real
// frames, prints what the built-ins then find and ends itself.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Linux/OutputChecks.h"
#include "Linux/RunnerProcess.h"

namespace {

using outputcheck::InOrder;
using runnerprocess::RunResult;

const char kMainLoop[] = "Entering main loop.\n**********************************.\n";

class InstancePendingTest : public runnerprocess::RunnerProcessTest {
 protected:
  // What the game printed once its main loop began.
  std::string Printed(const char* game) {
    RunResult r = RunFixture(game, {});
    EXPECT_EQ(0, r.status) << r.output;
    size_t loop = r.output.find(kMainLoop);
    EXPECT_NE(std::string::npos, loop) << r.output;
    return loop == std::string::npos ? r.output : r.output.substr(loop + sizeof kMainLoop - 1);
  }
  // Everything the game printed, the first room's start included.
  std::string AllPrinted(const char* game) {
    RunResult r = RunFixture(game, {});
    EXPECT_EQ(0, r.status) << r.output;
    return r.output;
  }
};

// instance_find meets an instance waiting on the pending lists once: one
// changed from a child object into its parent, one deactivated and activated
// again in the same event, one activated and changed in the same event (the
// first two were met once on the object's list and again on a pending list,
// the third on both pending lists: instance_find(obj, 1) gave the instance
// that instance_find(obj, 0) gave).
TEST_F(InstancePendingTest, InstanceFindMeetsAPendingInstanceOnce) {
  EXPECT_EQ("100001\n-4\n100002\n-4\n100003\n-4\n", Printed("instance_find_pending.unx").substr(0, 30));
}

// An instance whose object changes in the step its activation changes is
// listed once under its new object: changed and deactivated in one event,
// then activated a step later; activated and changed in one event. Each game
// prints what a with over the new object visits and instance_number before
// the with destroys it, then instance_number, and both again once another
// instance is made. The instance was listed twice ("visit oB" twice, 2), and
// the node left behind by its destruction found the next instance made in
// its freed memory (visited and counted: 1).
TEST_F(InstancePendingTest, AnObjectChangeInTheActivationsStepListsTheInstanceOnce) {
  for (const char* game : {"same_step_change_deactivate.unx", "same_step_change_activate.unx"})
    EXPECT_EQ("visit oB\n1\n0\n0\n", Printed(game).substr(0, 15)) << game;
}

// A persistent room keeps its deactivated instances through a visit to
// another room: one deactivated in its Room End event, one left in a walk's
// snapshot by that event and one activated by id from the other room. Each
// was lost: the next room's instance_activate_all reused the old room's
// snapshot and cleared their deactivated bits, the Room End deactivation was
// never applied, and the id found the old room's instance (instance_exists
// gave 1 there).
TEST_F(InstancePendingTest, APersistentRoomKeepsItsDeactivatedInstances) {
  EXPECT_EQ("0\n1\n1\n1\n", Printed("activation_room_end.unx").substr(0, 8));
}

// A depth change and an object change made in a persistent room's Room End
// events are applied to that room: the next room's list holds its own
// instance only, and the changed instance is not counted there (the changes
// were applied in the next room, moving the old room's instances into its
// list).
TEST_F(InstancePendingTest, ChangesMadeAtRoomEndStayInTheirRoom) {
  EXPECT_EQ("1\n0\n0\n", Printed("pending_room_end.unx").substr(0, 6));
}

// The walks of the activation built-ins never reuse a list of instances that
// a room end or a load freed, nor one made before the room started:
// - a walk in a Room End event, then instance_activate_all in the next room
//   (it wrote the freed instance, and instance_number counted it: 1);
// - a walk in a Room End event, then instance_activate_all after the game
//   restarted (it read and wrote the first run's freed instance, as a run
//   under valgrind shows);
// - a walk in the global init code, when there is no room, then
//   instance_deactivate_all(true) in the first room (it deactivated nothing:
//   3);
// - a walk before game_load, then instance_activate_all after it (it wrote
//   the freed instances, and instance_number counted them with the loaded
//   ones: 6).
TEST_F(InstancePendingTest, ActivationWalksForgetRoomsThatEnded) {
  EXPECT_EQ("0\n", Printed("activation_room_end_freed.unx").substr(0, 2));
  EXPECT_EQ("1\n", Printed("activation_restart.unx").substr(0, 2));
  std::string printed = AllPrinted("activation_start_load.unx");
  EXPECT_TRUE(InOrder(printed, {"\n0\n", std::string(kMainLoop) + "3\n"})) << printed;
}

// Room ends, loads and collision passes over instances whose state changed
// in the same step, each game printing what its events then saw:
// - a Clean Up that destroys an instance whose Clean Up the room's end (or
//   the game's end, for persistent instances) already ran does not run it
//   again (it freed the list the destroyer had just made in the freed slot:
//   0);
// - placed instances collide and are listed in creation order on a room's
//   first visit (both came out reversed), and a carried persistent instance
//   that takes the place of one the room record made again is listed once;
// - a load of a save made with a depth change pending draws the deeper
//   instance first (it drew it last, in front);
// - a resting contact is reported again once an object's collisions are
//   switched off and on (it never was);
// - a carried persistent instance that takes the place of its own record
//   after a restart still collides and is found by the queries (it had left
//   the collision tree until it moved).
TEST_F(InstancePendingTest, RoomEndsLoadsAndCollisionPassesSeeEachInstanceOnce) {
  const struct {
    const char* game;
    const char* printed;
  } cases[] = {
      {"cleanup_room_end_once.unx", "child cleanup\n1\nchild cleanup\n1\n"},
      {"collision_room_start_order.unx", "100001\n100002\n100004\nhit 100001\nhit 100002\n1\n"},
      {"load_pending_depth.unx", "B 1\nA 1\nA 2\nB 2\nA 3\nB 3\n"},
      {"collisions_switched_back.unx", "B 0\nA 0\nA 3\nB 3\nB 4\nA 4\n"},
      {"carried_restart_collides.unx",
       "f=1 collision event oP with oW\nf=1 oW: place_meeting(oP)=1 collision_rectangle=100001 collision_point=100001\n"
       "f=3 collision event oP with oW\nf=3 oW: place_meeting(oP)=1 collision_rectangle=100001 collision_point=100001\n"},
  };
  for (const auto& c : cases) {
    std::string printed = Printed(c.game);
    EXPECT_EQ(c.printed, printed.substr(0, strlen(c.printed))) << c.game << "\n" << printed;
  }
}

}  // namespace
