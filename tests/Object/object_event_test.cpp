// Performing events on instances of the fixture's objects (compiled functions
// that log a transcript), the nesting limit, the room-change filter, the
// event lists and collision pairs, the instance iterator and event names.
#include <cstring>
#include <stdexcept>

#include "ObjectTestSupport.h"
#include "Option/Option_Main.h"

namespace objecttest {
namespace {

using EventTest = ObjectGameTest;

TEST_F(EventTest, TranscriptOfEventsAcrossThreeGenerations) {
  ASSERT_TRUE(Load()) << GameData_LastError();
  CInstance* base = Make(kBase);  // #100001
  CInstance* mid = Make(kMid);    // #100002
  CInstance* leaf = Make(kLeaf);  // #100003
  // Values that no real event has, so the checks further down can tell a restored current event
  // from one left by the last performance.
  g_CurrentEvent.objectIndex = -7;
  g_CurrentEvent.type = -8;
  g_CurrentEvent.subtype = -9;
  struct Step {
    int32_t type, subtype;
  } steps[] = {{EVENT_CREATE, 0}, {EVENT_STEP, 0}, {EVENT_STEP, 2}, {EVENT_ALARM, 0},
               {EVENT_COLLISION, kWallKid}, {EVENT_DRAW, 0}, {EVENT_DESTROY, 0}};
  // Each event goes to all three generations before the next one starts, which gives the expected
  // lines their grouping.
  for (const Step& s : steps)
    for (CInstance* i : {base, mid, leaf}) PerformEventInstance(i, i, s.type, s.subtype);
  // oMid's Create and Step log and then inherit, so mid and leaf write two lines each. Step 2
  // exists in oLeaf alone. oLeaf's Alarm replaces the inherited one and does not call it. In the
  // collision with oWallKid, base and mid answer with their handler for its parent oWall, while
  // oLeaf has one of its own, yet all of them log the subtype that was performed, 4. Draw has no
  // handler and leaves no line.
  const std::vector<std::string> expected = {
      "oBase 0/0 #100001", "oMid 0/0 #100002", "oBase 0/0 #100002", "oMid 0/0 #100003", "oBase 0/0 #100003",
      "oBase 3/0 #100001", "oMid 3/0 #100002", "oBase 3/0 #100002", "oMid 3/0 #100003", "oBase 3/0 #100003",
      "oLeaf 3/2 #100003",
      "oBase 2/0 #100001", "oBase 2/0 #100002", "oLeaf 2/0 #100003",
      "oBase 4/4 #100001", "oBase 4/4 #100002", "oLeaf 4/4 #100003",
      "oBase 1/0 #100001", "oBase 1/0 #100002", "oBase 1/0 #100003",
  };
  EXPECT_EQ(expected, Transcript());
  // The current event is restored on the way out.
  EXPECT_EQ(-7, g_CurrentEvent.objectIndex);
  EXPECT_EQ(-8, g_CurrentEvent.type);
  EXPECT_EQ(-9, g_CurrentEvent.subtype);
  EXPECT_EQ(0, g_EventDepth);
  // Unknown objects and events do nothing and report nothing.
  PerformEvent(base, base, 5, EVENT_CREATE, 0);
  // 5 is a gap in the fixture's objects and 999 lies beyond the table. With the null instance
  // after them, none of these calls may add a line or raise a script error.
  PerformEvent(base, base, 999, EVENT_CREATE, 0);
  PerformEventInstance(nullptr, nullptr, EVENT_CREATE, 0);
  EXPECT_EQ(expected.size(), Transcript().size());
  EXPECT_FALSE(g_Error.scriptFlag);
}

TEST_F(EventTest, TheThirtySecondNestedPerformanceRunsAndTheThirtyThirdFails) {
  ASSERT_TRUE(Load()) << GameData_LastError();
  CInstance* base = Make(kBase);
  // The event performs itself from its own handler, so only the nesting limit ends the chain.
  ExtraAction() = [](CInstance* self, CInstance*) { PerformEvent(self, self, kBase, EVENT_OTHER, 10); };
  struct Case {
    int32_t startDepth;
    size_t runs;
    // The number of runs is what is left up to 32. From a depth of 30 the performances at 31 and
    // 32 run and the next is refused; from 32 even the first is. Every case ends in the error.
    bool error;
  } cases[] = {{0, 32, true}, {30, 2, true}, {31, 1, true}, {32, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.startDepth);
    Transcript().clear();
    Error_Reset();
    // Stands for events that are already running, without performing them.
    g_EventDepth = c.startDepth;
    testing::internal::CaptureStdout();
    PerformEvent(base, base, kBase, EVENT_OTHER, 10);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.runs, Transcript().size());
    EXPECT_EQ(c.error, out.find("PerformEvent recursion depth failure - check for infinite loops, check objects "
                                "for parenting") != std::string::npos)
        << out;
    // The refused performance must leave the depth balanced as well.
    EXPECT_EQ(c.startDepth, g_EventDepth);
  }
}

// A C++ exception out of the code an event runs (a compiled event that throws,
// nested two deep here) still restores the nesting depth, the current event
// and the action-relative flag on its way through every performer.
TEST_F(EventTest, AnExceptionThroughTheCodeRestoresDepthAndCurrentEvent) {
  ASSERT_TRUE(Load()) << GameData_LastError();
  CInstance* base = Make(kBase);
  ExtraAction() = [](CInstance* self, CInstance*) {
    // The first performance runs at depth 1 and nests one more. At depth 2 the throw is reached,
    // so the exception passes through two performers on its way out.
    if (g_EventDepth < 2) PerformEvent(self, self, kBase, EVENT_OTHER, 10);
    throw std::runtime_error("from the event");
  };
  g_CurrentEvent.objectIndex = -7;
  g_CurrentEvent.type = -8;
  g_CurrentEvent.subtype = -9;
  // Set to a value other than the default, so that a performer which merely cleared the flag would
  // be noticed.
  Code_SetArgumentRelative(1);
  EXPECT_THROW(PerformEvent(base, base, kBase, EVENT_OTHER, 10), std::runtime_error);
  EXPECT_EQ(0, g_EventDepth);
  EXPECT_EQ(-7, g_CurrentEvent.objectIndex);
  EXPECT_EQ(-8, g_CurrentEvent.type);
  EXPECT_EQ(-9, g_CurrentEvent.subtype);
  EXPECT_TRUE(Code_GetArgumentRelative());
  // The flag is global and would otherwise stay set for the tests that follow.
  Code_SetArgumentRelative(0);
  ExtraAction() = nullptr;
}

TEST_F(EventTest, ThePendingRoomChangeFiltersEvents) {
  ASSERT_TRUE(Load()) << GameData_LastError();
  CInstance* plain = Make(kBase);
  CInstance* persistent = Make(kMid);
  // The second half of the table relies on the fixture marking oMid as persistent, so this is
  // checked first.
  ASSERT_NE(0u, persistent->instanceFlags & INSTANCE_PERSISTENT);
  // With a room change pending, an ordinary instance still gets its CleanUp and nothing else that
  // is tried here. A persistent one also gets Create, Destroy, Alarm, Other and PreCreate, but
  // neither Step nor Collision. An error that has occurred blocks even CleanUp when no room change
  // is pending.
  struct Case {
    int32_t newRoom;
    CInstance* self;
    int32_t type, subtype;
    bool errorOccurred;
    bool performed;
  } cases[] = {
      {-1, plain, EVENT_STEP, 0, false, true},
      {3, plain, EVENT_STEP, 0, false, false},
      {3, plain, EVENT_CREATE, 0, false, false},
      {3, plain, EVENT_CLEANUP, 0, false, true},
      {-1, plain, EVENT_CLEANUP, 0, true, false},
      {-100, persistent, EVENT_CREATE, 0, false, true},
      {3, persistent, EVENT_DESTROY, 0, false, true},
      {3, persistent, EVENT_ALARM, 0, false, true},
      {3, persistent, EVENT_OTHER, 10, false, true},
      {3, persistent, EVENT_PRECREATE, 0, false, true},
      {3, persistent, EVENT_STEP, 0, false, false},
      {3, persistent, EVENT_COLLISION, kWall, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.newRoom) + " " + std::to_string(c.type));
    Transcript().clear();
    g_RoomChangeCode = c.newRoom;
    g_Error.occurred = c.errorOccurred;
    // The handler is always taken from oBase, so the outcome depends on the instance and the event
    // type and not on which object has the code.
    PerformEventObject(c.self, c.self, kBase, c.type, c.subtype);
    EXPECT_EQ(c.performed, !Transcript().empty());
  }
  g_RoomChangeCode = ROOM_CHANGE_NONE;
  g_Error.occurred = false;
}

TEST_F(EventTest, EventListsHoldEveryObjectThatAnswers) {
  ASSERT_TRUE(Load()) << GameData_LastError();
  Object_BuildEventLists();
  // Copies the object indices of one list into a vector, so a whole list can be compared at once,
  // order included.
  auto list = [](int32_t type, int32_t subtype) {
    const EventList& l = g_EventLists[type][subtype];
    return std::vector<int32_t>(l.objects, l.objects + l.count);
  };
  using V = std::vector<int32_t>;
  EXPECT_EQ(V({kBase, kMid, kLeaf}), list(EVENT_STEP, 0));  // oLeaf inherits Step
  EXPECT_EQ(V({kLeaf}), list(EVENT_STEP, 2));
  EXPECT_EQ(V({kBase, kMid, kLeaf}), list(EVENT_ALARM, 0));
  EXPECT_EQ(V({kBase, kMid, kLeaf}), list(EVENT_PRECREATE, 0));
  EXPECT_EQ(V({}), list(EVENT_CLEANUP, 0));  // type 12 has no list
  // Collisions are not kept in these lists; they are held as pairs, which are checked next.
  EXPECT_EQ(V({}), list(EVENT_COLLISION, kWall));
  // A physics object exists, so the pairs are built although fast collision is on.
  std::vector<std::pair<int32_t, int32_t>> pairs;
  for (int32_t i = 0; i < g_CollisionPairCount; ++i) {
    pairs.emplace_back(g_CollisionPairs[i].first, g_CollisionPairs[i].second);
    // A pair stores the object's pointer beside its index, and the two must agree.
    EXPECT_EQ(Object_Get(g_CollisionPairs[i].first), g_CollisionPairs[i].firstObject);
    EXPECT_EQ(1, g_CollisionPairs[i].active);
  }
  // oBase's handler for oWall is inherited by oMid and oLeaf and covers oWallKid through its
  // parent: three objects times two walls make six pairs. oLeaf's own handler for oWallKid adds no
  // second {2, 4}.
  std::vector<std::pair<int32_t, int32_t>> expected = {{0, 3}, {0, 4}, {1, 3}, {1, 4}, {2, 3}, {2, 4}};
  EXPECT_EQ(expected, pairs);
  // The flag marks both sides of a pair, those with the handler and those that are hit.
  for (int32_t i : {kBase, kMid, kLeaf, kWall, kWallKid})
    EXPECT_NE(0u, Object_Get(i)->flags & OBJDEF_COLLISION_PAIR) << i;
  EXPECT_EQ(0u, Object_Get(kBody)->flags & OBJDEF_COLLISION_PAIR);
}

// Objects 0..5 with events (object, type, subtype), no parents.
void MakeObjects(const std::vector<std::tuple<int32_t, int32_t, int32_t>>& events, int32_t count = 6) {
  // Starts a new table, so the indices count from 0 in each case. All objects are added before any
  // event, since the events find them by index. The events have no code; it is their presence in
  // the map that counts.
  Object_CreateTable();
  for (int32_t i = 0; i < count; ++i) Object_Add();
  for (auto& e : events)
    EventMap_Insert(&Object_Get(std::get<0>(e))->events, EventKey(std::get<1>(e), std::get<2>(e)),
                    new CEvent(nullptr, std::get<0>(e)));
}

TEST_F(EventTest, CollisionPairsKeepTheOrderTheyAreMetIn) {
  // Two objects that name each other give one pair, in the order first met: {3, 5}. When only
  // object 5 has the handler, it comes first, although its index is higher. An object that meets
  // itself is flagged once. With fast collision and no physics no pairs are made, but the flags
  // are still set.
  struct Case {
    const char* what;
    std::vector<std::tuple<int32_t, int32_t, int32_t>> events;
    bool fast;
    std::vector<std::pair<int32_t, int32_t>> pairs;
    std::vector<int32_t> flagged;
  } cases[] = {
      {"both ways", {{3, 4, 5}, {5, 4, 3}}, false, {{3, 5}}, {3, 5}},
      {"only the higher", {{5, 4, 3}}, false, {{5, 3}}, {3, 5}},
      {"with itself", {{2, 4, 2}}, false, {{2, 2}}, {2}},
      {"fast collision, no physics", {{3, 4, 5}, {1, 4, 0}}, true, {}, {0, 1, 3, 5}},
  };
  // Both values belong to the loaded game's global state and are put back at the end.
  bool savedFast = g_Options.fastCollision;
  uint64_t savedMask = g_Header.functionMask;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeObjects(c.events);
    g_Options.fastCollision = c.fast;
    g_Header.functionMask = 0;
    Object_BuildCollisionPairs();
    std::vector<std::pair<int32_t, int32_t>> pairs;
    for (int32_t i = 0; i < g_CollisionPairCount; ++i)
      pairs.emplace_back(g_CollisionPairs[i].first, g_CollisionPairs[i].second);
    EXPECT_EQ(c.pairs, pairs);
    std::vector<int32_t> flagged;
    for (int32_t i = 0; i < g_ObjectNumber; ++i)
      if (Object_Get(i)->flags & OBJDEF_COLLISION_PAIR) flagged.push_back(i);
    EXPECT_EQ(c.flagged, flagged);
  }
  g_Options.fastCollision = savedFast;
  g_Header.functionMask = savedMask;
}

TEST_F(EventTest, ListsStopAtTheHighestSubtypeOfEachType) {
  // Most subtypes here lie at the edge of what a type's lists hold: Alarm ends at 12, Draw at 77
  // and Mouse at 128. Keyboard goes up to 255. Trigger has no list even for subtype 0.
  MakeObjects({{0, EVENT_ALARM, 12}, {0, EVENT_ALARM, 13}, {1, EVENT_DRAW, 77}, {1, EVENT_DRAW, 78},
               {2, EVENT_KEYBOARD, 128}, {2, EVENT_KEYBOARD, 255}, {2, EVENT_KEYRELEASE, 160}, {2, EVENT_MOUSE, 128},
               {2, EVENT_MOUSE, 129}, {3, EVENT_STEP, 16}, {3, EVENT_TRIGGER, 0}});
  Object_BuildEventLists();
  struct Case {
    int32_t type, subtype, count;
  } cases[] = {{EVENT_ALARM, 12, 1},     {EVENT_ALARM, 13, 0},     {EVENT_DRAW, 77, 1}, {EVENT_DRAW, 78, 0},
               {EVENT_KEYBOARD, 128, 1}, {EVENT_KEYBOARD, 255, 1}, {EVENT_KEYRELEASE, 160, 1}, {EVENT_MOUSE, 128, 1},
               {EVENT_MOUSE, 129, 0},    {EVENT_STEP, 16, 1},      {EVENT_TRIGGER, 0, 0}};
  // Each subtype was given to one object, so a list that exists counts 1. The refused subtypes can
  // be looked up too and show 0.
  for (const Case& c : cases) EXPECT_EQ(c.count, g_EventLists[c.type][c.subtype].count) << c.type << "/" << c.subtype;
}

TEST_F(EventTest, TheIteratorWalksWhatATargetNames) {
  ASSERT_TRUE(Load()) << GameData_LastError();
  CInstance* base = Make(kBase);
  CInstance* mid = Make(kMid);
  CInstance* leaf = Make(kLeaf);
  CInstance* wall = Make(kWall);
  // Until the change is carried out the wall can be found in two ways: under oWall, where it still
  // is, and under oBase, which it is about to become.
  wall->ChangeObject(kBase);  // waits on the object-change list
  auto walk = [&](int32_t target, CInstance* self, CInstance* other) {
    std::vector<CInstance*> seen;
    InstanceIterator it;
    // The walk ends when the current instance is null, so an unknown target gives an empty result
    // and not an error.
    for (InstanceIterator_Init(&it, target, self, other, false); CInstance* i = InstanceIterator_Current(&it);
         InstanceIterator_Next(&it))
      seen.push_back(i);
    return seen;
  };
  using V = std::vector<CInstance*>;
  // The walk is made with mid as self and leaf as other, which is what the two special targets
  // must yield. The third instance made has the id INSTANCE_ID_FIRST + 3, which is leaf.
  struct Case {
    const char* what;
    int32_t target;
    V expected;
  } cases[] = {
      {"object and descendants, then the pending change", kBase, {base, mid, leaf, wall}},
      {"a child object", kMid, {mid, leaf}},
      {"an object whose instance is leaving", kWall, {wall}},
      {"self", TARGET_SELF, {mid}},
      {"other", TARGET_OTHER, {leaf}},
      {"an instance id", INSTANCE_ID_FIRST + 3, {leaf}},
      {"an unknown id", INSTANCE_ID_FIRST + 50, {}},
      {"an object that does not exist", 5, {}},
      {"an object without instances", kBody, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, walk(c.target, mid, leaf)) << c.what;
  // The list still refers to the wall, which TearDown deletes, so it is emptied while the instance
  // exists.
  InstancePendingList_Clear(&PendingObjectChangeList);
}

TEST_F(EventTest, NamesOfKeysAndEvents) {
  ASSERT_TRUE(Load()) << GameData_LastError();
  // The values probe the ends of each range: F12 is 123 and 124 has no name, and a negative key is
  // unknown as well.
  struct KeyCase {
    int32_t key;
    const char* name;
  } keys[] = {{0, "<no key>"}, {1, "<any key>"}, {13, "<Enter>"}, {48, "0-key"},      {65, "A-key"},
              {90, "Z-key"},   {96, "Keypad-0"}, {105, "Keypad-9"}, {106, "Keypad *"}, {108, "<unknown>"},
              {112, "F1"},     {113, "F2"},      {123, "F12"},      {124, "<unknown>"}, {-5, "<unknown>"}};
  for (const KeyCase& k : keys) EXPECT_STREQ(k.name, Key_GetName(k.key)) << k.key;
  // The texts are compared exactly, down to the leading space in " Step Event1". Numbered names
  // count from the start of their range: subtype 25 is User Defined 15 and 47 is Outside View 7.
  // Asynchronous events are of type 7 too but have their own prefix. Type 12 has no name. The
  // collision name contains the other object's name, so the fixture must be loaded.
  struct EventCase {
    int32_t type, subtype;
    const char* name;
  } events[] = {
      {0, 0, "Create Event"},
      {2, 11, "Alarm Event for alarm 11"},
      {3, 1, " Step Event1"},
      {4, kWall, "Collision Event with oWall"},
      {5, 37, "Keyboard Event for <Left> Key"},
      {6, 0, "Mouse Event for Left Button"},
      {6, 19, "Mouse Event for Joystick 1 Down"},
      {6, 43, "Mouse Event for Joystick 2 Button 8"},
      {6, 20, "Mouse Event for <unknown>"},
      {6, 58, "Mouse Event for Glob Middle Released"},
      {6, 61, "Mouse Event for Mouse Wheel Down"},
      {7, 4, "Other Event: Room Start"},
      {7, 25, "Other Event: User Defined 15"},
      {7, 47, "Other Event: Outside View 7"},
      {7, 58, "Other Event: Animation Update"},
      {7, 59, "Other Event: <unknown>"},
      {7, 62, "Async Event: HTTP"},
      {7, 64, "Async Event: <unknown>"},
      {7, 75, "Async Event: System Event"},
      {8, 64, "Draw Event"},
      {9, 32, "Key Press Event for <Space> Key"},
      {10, 65, "Key Release Event for A-key Key"},
      {12, 0, "<Unknown Event>"},
      {14, 0, "PreCreate Event"},
  };
  for (const EventCase& e : events) EXPECT_STREQ(e.name, Event_GetName(e.type, e.subtype)) << e.type << "/" << e.subtype;
  // Error reports name events and objects through the table.
  ASSERT_NE(nullptr, Code_Services().eventName);
  // The object's name has to come through the service table, the way code that knows nothing of
  // objects would ask for it.
  EXPECT_STREQ("oLeaf", Code_Services().objectName(kLeaf));
}

}  // namespace
}  // namespace objecttest
