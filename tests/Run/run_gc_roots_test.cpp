// The rooms as roots of the collector in script-object mode: objects held by
// the active and deactivated instances of the running room and of the
// persistent rooms it keeps, and by the layer-script instance, stay reachable
// while a room runs, and only then.
#include <vector>

#include "Javascript/GCTestSupport.h"
#include "Javascript/Instance.h"
#include "Room/Room_Layers.h"
#include "Room/Room_Main.h"
#include "Run/Run_Room.h"

using namespace gctest;

namespace {

class RoomRootsTest : public GCTest {
 protected:
  void SetUp() override {
    GCTest::SetUp();
    Run_RegisterGCRoots();  // the room's hooks over the fixture's stand-ins
  }
  void TearDown() override {
    g_RunRoom = nullptr;
    Layer_DeleteScriptInstance();
    GCTest::TearDown();
  }
};

TEST_F(RoomRootsTest, InstancesOfTheRunningRoomKeepWhatTheyHold) {
  CRoom room;
  auto* active = new CInstance(0, 0, 100001, -1, false);
  auto* deactivated = new CInstance(0, 0, 100002, -1, false);
  room.AddInstance(active);
  room.AddInstance(deactivated);
  deactivated->instanceFlags |= INSTANCE_DEACTIVATED;
  room.ApplyActivations();
  ASSERT_EQ(deactivated, room.inactive.head);
  Layer_EnsureScriptInstance();
  ASSERT_NE(nullptr, Layer_ScriptInstance());

  ZQObjectBase* byActive = New();
  ZQObjectBase* byDeactivated = New();
  ZQObjectBase* byLayerScript = New();
  Link(active, "held", byActive);
  Link(deactivated, "held", byDeactivated);
  Link(Layer_ScriptInstance(), "held", byLayerScript);

  const GCRootHooks& hooks = GC_RootHooks();
  EXPECT_FALSE(hooks.roomCurrent());
  for (ZQObjectBase* o : {byActive, byDeactivated, byLayerScript}) EXPECT_TRUE(GC_CollectAll(o)) << "no room: unreachable";

  g_RunRoom = &room;
  EXPECT_TRUE(hooks.roomCurrent());
  for (ZQObjectBase* o : {byActive, byDeactivated, byLayerScript}) EXPECT_FALSE(GC_CollectAll(o));
  GCGeneration* roots = GC_Generation(0);
  roots->ClearRoots();
  hooks.pushRoomRoots(roots);
  ASSERT_EQ(3, roots->rootCount);
  EXPECT_EQ(active, roots->roots[0]);
  EXPECT_EQ(deactivated, roots->roots[1]);
  EXPECT_EQ(Layer_ScriptInstance(), roots->roots[2]);
  roots->ClearRoots();

  // A young collection with the room current keeps them too.
  GC_Collect(0, 1, true);
  for (ZQObjectBase* o : {byActive, byDeactivated, byLayerScript}) EXPECT_TRUE(Alive(o));

  g_RunRoom = nullptr;
  room.UnlinkInstance(active);
  room.inactive = {nullptr, nullptr, 0};
}

// A persistent room the run has left keeps its instances for its return:
// what they hold survives collections made in the other room.
TEST_F(RoomRootsTest, APersistentRoomLeftBehindKeepsWhatItsInstancesHold) {
  CRoom running;
  CRoom left;
  auto* waiting = new CInstance(0, 0, 100003, -1, false);
  left.AddInstance(waiting);
  ZQObjectBase* held = New();
  Link(waiting, "held", held);
  std::vector<CRoom*>& kept = Run_LiveRooms();
  const std::vector<CRoom*> before = kept;
  kept.push_back(&left);
  kept.push_back(&running);
  g_RunRoom = &running;

  EXPECT_FALSE(GC_CollectAll(held));
  GC_Collect(0, 1, true);
  GC_Collect(3, 2, true);
  EXPECT_TRUE(Listed(held));

  kept = before;
  g_RunRoom = nullptr;
  left.UnlinkInstance(waiting);
}

}  // namespace
