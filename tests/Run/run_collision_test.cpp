// The collision step: events in the order a with b, then b with a; contacts
// that last; the solid rule; objects with collisions switched off; the pair
// array's growth; and the fast path (the instance tree) against the slow path
// (the collision pair list) on random scenes.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/Code_Services.h"
#include "Code/Code_Variable.h"
#include "Code/Variable_BuiltIn.h"
#include "Javascript/Instance.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Object/Object_Lists.h"
#include "Option/Option_Main.h"
#include "Room/Room_Main.h"
#include "Run/Run_Collision.h"
#include "Run/Run_Command.h"
#include "Run/Run_Room.h"
#include "Runner/Code_Link.h"
#include "Runner/GameData_Services.h"
#include "Runner/Runner_Load.h"
#include "Sprite/Sprite_Table.h"

namespace {

struct Event {
  int32_t self, other;
  bool operator<(const Event& e) const { return std::tie(self, other) < std::tie(e.self, e.other); }
  bool operator==(const Event& e) const { return self == e.self && other == e.other; }
};
std::vector<Event> g_events;
// What the wall's bumper saw of itself when its event ran.
float g_xAtEvent = 0.0f;

void Record(CInstance* self, CInstance* other) {
  g_events.push_back(Event{self != nullptr ? self->i_id : -1, other != nullptr ? other->i_id : -1});
}
void RecordMover(CInstance* self, CInstance* other) {
  g_xAtEvent = self->i_x;
  Record(self, other);
}

const CompiledCodeEntry kTable[] = {
    {"tsl_Object_oA_Collision_oB", reinterpret_cast<void*>(&Record)},
    {"tsl_Object_oB_Collision_oA", reinterpret_cast<void*>(&Record)},
    {"tsl_Object_oC_Collision_oA", reinterpret_cast<void*>(&Record)},
    {"tsl_Object_oMover_Collision_oWall", reinterpret_cast<void*>(&RecordMover)},
    {"tsl_Object_oBlink_Collision_oA", reinterpret_cast<void*>(&Record)},
    {"tsl_Object_oFlip_Collision_oA", reinterpret_cast<void*>(&Record)},
};

enum { oA = 0, oB = 1, oC = 2, oWall = 3, oMover = 4, oBlink = 5, oFlip = 6, oPlain = 7 };

class CollisionStepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GameData_Free();
    Code_Variable_FreeAll();
    Function_Clear();
    Variable_BuiltIn_Init();
    Error_Reset();
    Object_RegisterServices();
    Run_RegisterServices();
    Sprite_RegisterServices();
    RunState_Init();
    g_events.clear();
    static CompiledVariableRef* noVariables[] = {nullptr};
    static CompiledFunctionRef* noFunctions[] = {nullptr};
    Code_Link_SetCompiledGame(
        CompiledGameInfo{nullptr, 0, 0, 0, int32_t(std::size(kTable)), noVariables, noFunctions, kTable, nullptr});
    std::ifstream in(std::string(ZQ_FIXTURE_GAMES) + "/collision_game.unx", std::ios::binary);
    ASSERT_TRUE(in.good());
    image_.assign(std::istreambuf_iterator<char>(in), {});
    testing::internal::CaptureStdout();
    bool ok = PreLoadGameData(image_.data(), uint32_t(image_.size())) &&
              LoadGameData(image_.data(), uint32_t(image_.size()));
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ok) << out;
  }
  void TearDown() override {
    Game_EndRun();
    Room_FreeAll();
    Object_FreeEventLists();
    Sprite_FreeAll();
    GameData_Free();
    Code_ClearTable();
    Code_Variable_FreeAll();
    CompiledMode = false;
    Error_Reset();
  }
  // Starts the room with the fast path on or off.
  void Start(bool fast) {
    g_Options.fastCollision = fast;
    for (int32_t k = 0; k < g_ObjectNumber; ++k) Object_Get(k)->flags &= ~OBJDEF_COLLISION_PAIR;
    Game_StartRun();
    ASSERT_NE(nullptr, g_RunRoom);
    g_events.clear();
  }
  CInstance* Make(int32_t object, float x, float y) { return g_RunRoom->CreateInstance(object, x, y); }
  std::vector<Event> Step() {
    g_events.clear();
    HandleCollision();
    return g_events;
  }
  std::vector<uint8_t> image_;
};

TEST_F(CollisionStepTest, EachGetsItsEventOnceAWithBThenBWithA) {
  for (bool fast : {true, false}) {
    SCOPED_TRACE(fast ? "fast" : "slow");
    Start(fast);
    CInstance* a = Make(oA, 0, 0);
    CInstance* b = Make(oB, 4, 4);
    std::vector<Event> events = Step();
    ASSERT_EQ(2u, events.size());
    // The tree path's first mover is the newest instance (the moved list takes
    // instances at its front); the pair list's is the first object's instance.
    CInstance* first = fast ? b : a;
    CInstance* second = fast ? a : b;
    EXPECT_EQ((Event{first->i_id, second->i_id}), events[0]);
    EXPECT_EQ((Event{second->i_id, first->i_id}), events[1]);
    // A contact that lasts is reported again at every step, though neither moves.
    EXPECT_EQ(2u, Step().size());
    EXPECT_EQ(2u, Step().size());
    // Apart: nothing.
    b->SetPosition(40, 40);
    EXPECT_TRUE(Step().empty());
    Game_EndRun();
  }
}

TEST_F(CollisionStepTest, OneSidedEventsReachOnlyTheirOwner) {
  Start(true);
  CInstance* a = Make(oA, 0, 0);
  CInstance* c = Make(oC, 2, 2);
  std::vector<Event> events = Step();
  ASSERT_EQ(1u, events.size());
  EXPECT_EQ((Event{c->i_id, a->i_id}), events[0]);
}

TEST_F(CollisionStepTest, SolidWallsPutTheMoverBack) {
  for (bool fast : {true, false}) {
    SCOPED_TRACE(fast ? "fast" : "slow");
    Start(fast);
    Make(oWall, 20, 0);
    CInstance* m = Make(oMover, 10, 0);
    m->i_xprevious = 10;
    m->i_yprevious = 0;
    m->SetHSpeed(4);
    m->SetPosition(14, 0);  // moved into the wall (it spans 20..27, the mover 14..21)
    std::vector<Event> events = Step();
    ASSERT_EQ(1u, events.size());
    EXPECT_FLOAT_EQ(10.0f, g_xAtEvent);  // put back before its event
    // Moved again by its speed (to 14), still overlapping: back at 10.
    EXPECT_FLOAT_EQ(10.0f, m->i_x);
    Game_EndRun();
  }
}

TEST_F(CollisionStepTest, NeitherSolidKeepsThePositions) {
  Start(true);
  CInstance* a = Make(oA, 0, 0);
  CInstance* b = Make(oB, 4, 0);
  a->i_xprevious = -30;
  b->i_xprevious = 30;
  Step();
  EXPECT_FLOAT_EQ(0.0f, a->i_x);
  EXPECT_FLOAT_EQ(4.0f, b->i_x);
}

TEST_F(CollisionStepTest, ObjectsWithCollisionsOffStayOutOfTheTree) {
  Start(true);
  Object_Get(oB)->flags &= ~OBJDEF_COLLISIONS_ENABLED;
  Make(oA, 0, 0);
  CInstance* b = Make(oB, 4, 4);
  EXPECT_EQ(0u, b->instanceFlags & INSTANCE_IN_COLLISION_TREE);
  EXPECT_TRUE(Step().empty());
  Object_Get(oB)->flags |= OBJDEF_COLLISIONS_ENABLED;
}

TEST_F(CollisionStepTest, InstancesMadeByACollisionAreNotTestedAgainstThatPair) {
  // Slow path: an instance whose creation counter is above the pair's pass is
  // passed over; the next step meets it.
  Start(false);
  Make(oA, 0, 0);
  Make(oB, 4, 4);
  CInstance* late = Make(oB, 2, 2);
  late->createdStamp = g_InstanceIterationCounter + 5;
  EXPECT_EQ(2u, Step().size());
  late->createdStamp = 0;
  EXPECT_EQ(4u, Step().size());
}

TEST_F(CollisionStepTest, ThePairArrayDoublesPastSixtyFour) {
  Start(true);
  CInstance* a = Make(oA, 0, 0);
  for (int i = 0; i < 64; ++i) Make(oB, 1, 1);
  Step();
  EXPECT_EQ(64, Collision_PairCapacity());
  Make(oB, 1, 1);
  a->SetPosition(0, 0);
  Step();
  EXPECT_EQ(128, Collision_PairCapacity());
}

TEST_F(CollisionStepTest, RestingAnimatedPreciseInstancesAreAskedEveryStep) {
  Start(true);
  CInstance* blink = Make(oBlink, 0, 0);
  Make(oA, 4, 4);
  EXPECT_EQ(1u, Step().size());
  (void)blink;
  // Neither moves; the blinking one stays a mover.
  EXPECT_EQ(1u, Step().size());
}

// Instances kept on the moved list for their animated precise masks are
// asked about next step in the order in which this step examined them (the
// list once ended reversed). Two such instances rest with a box of oA over
// each one's corner, touching no pixel of the first frame: the pairs are
// collected but not handled, so nothing else moves them. Made in the order
// x, p, y, q, the instances are examined q, y, p, x; on the second frame
// both contacts are real, and y's pair comes first.
TEST_F(CollisionStepTest, RecheckedInstancesKeepTheOrderInWhichTheyWereExamined) {
  Start(true);
  CInstance* x = Make(oFlip, 0, 0);
  CInstance* p = Make(oA, 6, 6);
  CInstance* y = Make(oFlip, 100, 0);
  CInstance* q = Make(oA, 106, 6);
  EXPECT_TRUE(Step().empty());
  x->i_imageindex = 1;
  y->i_imageindex = 1;
  std::vector<Event> expected = {{y->i_id, q->i_id}, {x->i_id, p->i_id}};
  EXPECT_EQ(expected, Step());
}

// A room made while another runs (room_add here; a room copy or the loader
// alike) is reset on construction, and the reset starts the current room's
// tree afresh: the marks a query over all instances left on the objects are
// cleared, and the query flag with them, while the instances the step tracks
// are filed again.
TEST_F(CollisionStepTest, MakingAnotherRoomRebuildsTheTreeAndForgetsTheQueries) {
  Start(true);
  CInstance* a = Make(oA, 0, 0);
  Make(oB, 4, 4);
  CInstance* plain = Make(oPlain, 2, 2);
  EXPECT_EQ(2u, Step().size());
  EXPECT_EQ(0u, plain->instanceFlags & INSTANCE_IN_COLLISION_TREE);
  Collision_EnsureTree(TARGET_ALL, nullptr);
  ASSERT_TRUE(g_CollisionAllInserted);
  ASSERT_NE(0u, plain->instanceFlags & INSTANCE_IN_COLLISION_TREE);
  ASSERT_NE(0u, Object_Get(oPlain)->flags & OBJDEF_TREE_MARK);
  ASSERT_GE(Room_Add(), 0);
  EXPECT_FALSE(g_CollisionAllInserted);
  EXPECT_EQ(0u, Object_Get(oPlain)->flags & OBJDEF_TREE_MARK);
  EXPECT_NE(0u, a->instanceFlags & INSTANCE_IN_COLLISION_TREE);
  EXPECT_EQ(2u, Step().size());
}

// The removal pass after 251 or more destructions rebuilds the tree rather
// than pruning it entry by entry; with 250 it prunes. A deactivated instance
// keeps its entry in the tree it was filed in, so its in-tree mark shows
// which happened: a rebuilt tree holds no inactive instance.
TEST_F(CollisionStepTest, TheTreeIsRebuiltFromTwoHundredFiftyOneDestructions) {
  for (int32_t destroyed : {COLLISION_REBUILD_AFTER - 1, COLLISION_REBUILD_AFTER}) {
    SCOPED_TRACE(destroyed);
    Start(true);
    CInstance* sleeper = Make(oA, 300, 300);
    CInstance* a = Make(oA, 0, 0);
    Make(oB, 4, 4);
    std::vector<CInstance*> doomed;
    for (int32_t k = 0; k < destroyed; ++k) doomed.push_back(Make(oB, float(100 + k % 50), float(100 + k / 50)));
    Step();
    sleeper->SetDeactivated(true);
    g_RunRoom->ApplyActivations();
    ASSERT_NE(0u, sleeper->instanceFlags & INSTANCE_IN_COLLISION_TREE);
    for (CInstance* i : doomed) Command_InstanceDestroy(i);
    g_RunRoom->RemoveDeadInstances();
    EXPECT_EQ(destroyed >= COLLISION_REBUILD_AFTER, (sleeper->instanceFlags & INSTANCE_IN_COLLISION_TREE) == 0);
    EXPECT_NE(0u, a->instanceFlags & INSTANCE_IN_COLLISION_TREE);
    EXPECT_EQ(2u, Step().size());
    Game_EndRun();
  }
}

// The same scenes through both paths give the same events (as multisets).
TEST_F(CollisionStepTest, FastAndSlowPathsAgreeOnRandomScenes) {
  std::mt19937 rng(99);
  for (int scene = 0; scene < 12; ++scene) {
    struct Placement {
      int32_t object;
      float x, y;
    };
    std::vector<Placement> placements;
    for (int i = 0; i < 60; ++i)
      placements.push_back({int32_t(rng() % 3), float(rng() % 120), float(rng() % 120)});
    std::vector<Event> results[2];
    for (int path = 0; path < 2; ++path) {
      Start(path == 0);
      std::vector<CInstance*> made;
      for (const Placement& p : placements) made.push_back(Make(p.object, p.x, p.y));
      std::vector<Event> events = Step();
      // Ids differ between the runs: name instances by their place in the list.
      for (Event& e : events) {
        for (size_t k = 0; k < made.size(); ++k) {
          if (made[k]->i_id == e.self) e.self = int32_t(k);
          else if (made[k]->i_id == e.other) e.other = int32_t(k);
        }
      }
      std::sort(events.begin(), events.end());
      results[path] = events;
      Game_EndRun();
    }
    EXPECT_FALSE(results[0].empty());
    EXPECT_EQ(results[0], results[1]) << "scene " << scene;
  }
}

}  // namespace
