// Object definitions and the object table: OBJT in both record layouts, the
// table, parents and instance lists, inherited and spread events, the parent
// change and the deletion of objects whose event records are shared.
#include <algorithm>
#include <cstring>

#include "ObjectTestSupport.h"
#include "Runner/GameData_Image.h"

namespace objecttest {
namespace {

// Tests one global object table, which is either filled by Load from a fixture game or built up
// from nothing by Object_CreateTable and Object_Add. Object_Get then gives the definitions whose
// links, instance lists and event maps are compared. Event checks mostly compare record pointers,
// not contents, since an inherited or spread event has to be the very record of the object that
// defined it. The byte helpers serve the test that overwrites words of a raw image before loading
// it. Two tests unlink instances by hand and list them again before they end.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
// Writes the low byte first, the order U32 reads, over four bytes already in the vector. It never
// grows the vector, so `at` may be at most size - 4.
void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
// Returns the offset of the chunk's data, past its tag and length. The first chunk header lies at
// 8, so a hit is at least 16 and 0 can stand for "not found".
size_t FindChunk(const std::vector<uint8_t>& b, const char* tag) {
  // Each step skips the 8 header bytes and the data: a chunk at 8 with length 100 leads to 116.
  // The bound keeps the header read inside the buffer.
  for (size_t at = 8; at + 8 <= b.size(); at += 8 + U32(b, at + 4))
    if (memcmp(&b[at], tag, 4) == 0) return at + 8;
  return 0;
}

using ObjectTableTest = ObjectGameTest;

TEST_F(ObjectTableTest, TheChunkFillsTheTable) {
  ASSERT_TRUE(Load()) << GameData_LastError();
  EXPECT_EQ(7, g_ObjectNumber);
  struct Row {
    int32_t index;
    const char* name;
    int32_t parent;
    uint32_t flags;
    int32_t depth;
  } rows[] = {
      {kBase, "oBase", -1, OBJDEF_SOLID | OBJDEF_VISIBLE | OBJDEF_COLLISIONS_ENABLED, 10},
      {kMid, "oMid", kBase, OBJDEF_VISIBLE | OBJDEF_PERSISTENT | OBJDEF_COLLISIONS_ENABLED, 0},
      {kLeaf, "oLeaf", kMid, OBJDEF_COLLISIONS_ENABLED, 0},
      {kWallKid, "oWallKid", kWall, OBJDEF_VISIBLE | OBJDEF_COLLISIONS_ENABLED, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    CObjectDef* def = Object_Get(r.index);
    ASSERT_NE(nullptr, def);
    EXPECT_STREQ(r.name, def->name);
    EXPECT_EQ(r.parent, def->parentIndex);
    // A root has parentIndex -1 and must have a null parent pointer; for the others the pointer
    // must be the very definition the table returns for that index.
    EXPECT_EQ(r.parent < 0 ? nullptr : Object_Get(r.parent), def->parent);
    // The spread mark is masked out, so the rows need to list only the other flags.
    EXPECT_EQ(r.flags, def->flags & ~OBJDEF_SPREAD_DONE);
    EXPECT_EQ(r.depth, def->depth);
    EXPECT_EQ(-1, def->spriteIndex);
    EXPECT_EQ(r.index, Object_Find(r.name));
  }
  // The empty slot 5 names no object, but counts.
  EXPECT_FALSE(Object_Exists(5));
  EXPECT_STREQ("<undefined>", Object_GetName(5));
  EXPECT_EQ(-1, Object_Find("oNothing"));
  // A new object takes the old count as its index. The hole at 5 is not filled, so seven slots
  // give index 7 and a count of 8.
  EXPECT_EQ(7, Object_Add());
  EXPECT_STREQ("__newobject7", Object_GetName(7));
  EXPECT_EQ(8, g_ObjectNumber);
  EXPECT_NE(std::string::npos, output_.find("Collision Event time(microsecs)="));
}

TEST_F(ObjectTableTest, PhysicsFieldsOfBothRecordLayouts) {
  ASSERT_TRUE(Load()) << GameData_LastError();
  CObjectDef* body = Object_Get(kBody);
  ASSERT_NE(nullptr, body);
  EXPECT_TRUE(body->usesPhysics);
  EXPECT_TRUE(body->sensor);
  EXPECT_EQ(2, body->collisionShape);
  EXPECT_FLOAT_EQ(2.5f, body->density);
  EXPECT_FLOAT_EQ(0.75f, body->friction);
  EXPECT_FALSE(body->awake);
  EXPECT_TRUE(body->kinematic);
  // A point takes two floats, so three points fill indexes 0 to 5 and physicsPoints[5] below is
  // the last value.
  ASSERT_EQ(3, body->physicsPointCount);
  EXPECT_FLOAT_EQ(8.0f, body->physicsPoints[2]);
  EXPECT_FLOAT_EQ(4.0f, body->physicsPoints[5]);
  EXPECT_FALSE(Object_Get(kBase)->usesPhysics);

  // From here on index 0 is an object of the second game, so `body` from the first one is not used
  // again.
  ASSERT_TRUE(Load("object_old_game.unx", false)) << GameData_LastError();
  CObjectDef* old = Object_Get(0);
  ASSERT_NE(nullptr, old);
  EXPECT_STREQ("oOldBody", old->name);
  EXPECT_FLOAT_EQ(0.2f, old->friction);
  EXPECT_TRUE(old->awake);
  EXPECT_FALSE(old->kinematic);
  ASSERT_EQ(2, old->physicsPointCount);
  const float expected[] = {1, 2, 3, 4};
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(expected[i], old->physicsPoints[i]) << i;
}

TEST_F(ObjectTableTest, DamagedRecordsAndLoopingParentsFailTheLoad) {
  // Each case damages a fresh copy of the image. The first writes kLeaf into the parent word, 24
  // bytes into the first record, which makes an ancestor of oLeaf its child. The second moves the
  // first record's offset to 8 bytes before the end, too close for a whole record.
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&, size_t objt)> damage;
    const char* message;
  } cases[] = {
      {"a parent loop", [](std::vector<uint8_t>& b, size_t objt) { PutU32(b, U32(b, objt + 4) + 24, kLeaf); },
       "loops back on itself"},
      {"an object offset past the end",
       [](std::vector<uint8_t>& b, size_t objt) { PutU32(b, objt + 8, uint32_t(b.size()) - 8); },
       "reads past the end of the file"},
      {"an event list past the end",
       [](std::vector<uint8_t>& b, size_t objt) {
         // The chunk's data starts with a count, so the word at objt + 4 is the file offset of the
         // first object's record.
         uint32_t record = U32(b, objt + 4);
         uint32_t events = record + 80;  // no physics points
         // The value is far larger than the file yet still positive as a signed number, so a test
         // for negative values alone would let it through.
         PutU32(b, events, 0x7FFFFFF0u);
       },
       "runs past the end of the file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> image = ReadFixture("object_game.unx");
    size_t objt = FindChunk(image, "OBJT");
    ASSERT_NE(0u, objt);
    c.damage(image, objt);
    // Static, so the arrays outlive the call that is given their addresses.
    static CompiledVariableRef* noVariables[] = {nullptr};
    static CompiledFunctionRef* noFunctions[] = {nullptr};
    Code_Link_SetCompiledGame(CompiledGameInfo{nullptr, 0, 0, 0, 0, noVariables, noFunctions, nullptr, nullptr});
    // Only one capture of stdout can be open at a time, so it is closed right after loading,
    // before any check can print or the next round starts.
    testing::internal::CaptureStdout();
    // Either stage may refuse the image; when the first does, the second is not run.
    bool ok = PreLoadGameData(image.data(), uint32_t(image.size())) &&
              LoadGameData(image.data(), uint32_t(image.size()));
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(ok);
    EXPECT_NE(nullptr, strstr(GameData_LastError(), c.message)) << GameData_LastError();
    if (std::string(c.what) == "a parent loop") {
      EXPECT_NE(nullptr, strstr(GameData_LastError(), "object oLeaf (2)")) << GameData_LastError();
      // No walk up the ancestors can run forever afterwards.
      EXPECT_FALSE(Object_Get(kLeaf)->HasAncestor(kWall));
    }
    // Needed after a failed load too, so the next case does not start with this one's objects.
    GameData_Free();
  }
}

TEST_F(ObjectTableTest, ObjectsSharingABucketAreBothFound) {
  Object_CreateTable();
  // The indexes run from 0 to 517. Those 512 apart share a bucket, so 5 and 517 both land in
  // bucket 5, in the order they were added.
  for (int i = 0; i < 518; ++i) Object_Add();
  EXPECT_EQ(518, g_ObjectNumber);
  auto* bucket = &g_ObjectHash->buckets[5];
  ASSERT_NE(nullptr, bucket->head);
  EXPECT_EQ(5, bucket->head->key);
  ASSERT_NE(nullptr, bucket->head->next);
  EXPECT_EQ(517, bucket->head->next->key);
  EXPECT_STREQ("__newobject5", Object_GetName(5));
  EXPECT_STREQ("__newobject517", Object_GetName(517));
  // Key 5 is the head of the chain; unlinking it must leave 517 behind it reachable.
  Object_Delete(5);
  EXPECT_FALSE(Object_Exists(5));
  EXPECT_TRUE(Object_Exists(517));
  // g_ObjectNumber is the next index to give out, not the number of living objects, so a deletion
  // leaves it alone and the next object gets 518 instead of the freed 5.
  EXPECT_EQ(518, g_ObjectNumber);
  EXPECT_EQ(518, Object_Add());
}

TEST_F(ObjectTableTest, InstanceListsFollowTheAncestors) {
  ASSERT_TRUE(Load()) << GameData_LastError();
  CInstance* p = Make(kBase);
  CInstance* q = Make(kMid);
  CInstance* r = Make(kLeaf);
  // Copying a list into a vector makes the comparisons check the order as well as the members; the
  // lists keep the order of creation.
  auto items = [](const InstanceNodeList& list) {
    std::vector<CInstance*> v(list.begin(), list.end());
    return v;
  };
  using V = std::vector<CInstance*>;
  EXPECT_EQ(V({r}), items(Object_Get(kLeaf)->instances));
  EXPECT_EQ(V({r}), items(Object_Get(kLeaf)->instancesRecursive));
  EXPECT_EQ(V({q, r}), items(Object_Get(kMid)->instancesRecursive));
  EXPECT_EQ(V({p, q, r}), items(Object_Get(kBase)->instancesRecursive));
  EXPECT_EQ(V({p}), items(Object_Get(kBase)->instances));
  // One removal has to reach the recursive lists of the object and of all its ancestors, here
  // oLeaf, oMid and oBase.
  Destroy(r);
  EXPECT_EQ(V({}), items(Object_Get(kLeaf)->instancesRecursive));
  EXPECT_EQ(V({q}), items(Object_Get(kMid)->instancesRecursive));
  EXPECT_EQ(V({p, q}), items(Object_Get(kBase)->instancesRecursive));
  // Instances take their object's settings.
  EXPECT_EQ(10.0f, p->i_depth);
  EXPECT_NE(0u, p->instanceFlags & INSTANCE_SOLID);
  EXPECT_NE(0u, q->instanceFlags & INSTANCE_PERSISTENT);
}

// An instance leaves the lists of every object that listed it, and one that
// no object lists (a carried copy) leaves the lists as they are.
TEST_F(ObjectTableTest, RemovingAnInstanceFollowsTheObjectsThatListIt) {
  ASSERT_TRUE(Load()) << GameData_LastError();
  CInstance* p = Make(kBase);
  CObjectDef* leaf = Object_Get(kLeaf);
  CObjectDef* base = Object_Get(kBase);
  auto items = [](const InstanceNodeList& list) { return std::vector<CInstance*>(list.begin(), list.end()); };
  using V = std::vector<CInstance*>;
  // The copy has the id of p but another address. Since p must stay listed, removal has to go by
  // the instance itself and not by its id.
  CInstance copy(0, 0, p->i_id, kBase, false);
  base->RemoveInstance(&copy);
  EXPECT_EQ(V({p}), items(base->instances));
  // Listed by a second object before the first let it go (an object change
  // still pending): each removal takes it off its own object's lists.
  leaf->AddInstance(p);
  // The base's recursive list holds p twice now, once on its own account and once through the
  // leaf. This takes off one entry and leaves the other for the leaf's removal.
  base->RemoveInstance(p);
  EXPECT_EQ(V({}), items(base->instances));
  EXPECT_EQ(V({p}), items(base->instancesRecursive)) << "still there through the leaf";
  leaf->RemoveInstance(p);
  EXPECT_EQ(V({}), items(leaf->instances));
  EXPECT_EQ(V({}), items(base->instancesRecursive));
  // p is on no list at this point, so it goes back to its own object before the test ends.
  base->AddInstance(p);
}

// Instances leaving in any order (reverse, from the middle, one listed twice
// by a pending object change) leave every list in the order the rest came.
TEST_F(ObjectTableTest, InstancesLeavingInAnyOrderKeepTheRestInOrder) {
  ASSERT_TRUE(Load()) << GameData_LastError();
  CObjectDef* base = Object_Get(kBase);
  CObjectDef* leaf = Object_Get(kLeaf);
  using V = std::vector<CInstance*>;
  auto items = [](const InstanceNodeList& list) { return V(list.begin(), list.end()); };
  V made;
  // Every third instance belongs to oBase and the rest to oLeaf, which gives 10 and 20, mixed in
  // the base's recursive list.
  for (int k = 0; k < 30; ++k) made.push_back(Make(k % 3 == 0 ? kBase : kLeaf));
  // Listed twice on the base's all list: through the leaf and its own.
  base->AddInstance(made[4]);
  V all = made;
  all.push_back(made[4]);
  EXPECT_EQ(all, items(base->instancesRecursive));
  // find picks the earliest entry. For made[4], listed at position 4 and again at the end, the
  // first removal must therefore take the one at position 4 and keep the later one.
  auto leave = [&](CInstance* i) {
    i->object->RemoveInstance(i);
    all.erase(std::find(all.begin(), all.end(), i));
  };
  // Takes entries near the end, from the middle and from the head, and one of the two for made[4].
  // The 31 entries shrink to 24.
  for (int k : {29, 28, 15, 0, 4, 16, 1}) leave(made[size_t(k)]);
  EXPECT_EQ(all, items(base->instancesRecursive));
  // The stored count must agree with what a walk over the list finds.
  EXPECT_EQ(int32_t(all.size()), base->instancesRecursive.count);
  base->RemoveInstance(made[4]);
  all.erase(std::find(all.begin(), all.end(), made[4]));
  EXPECT_EQ(all, items(base->instancesRecursive));
  // The leaf's own lists must equal the base's recursive list with the other objects' instances
  // left out, in the same order: 15 of the 23 entries that remain.
  V leaves;
  for (CInstance* i : all)
    if (i->object == leaf) leaves.push_back(i);
  EXPECT_EQ(leaves, items(leaf->instances));
  EXPECT_EQ(leaves, items(leaf->instancesRecursive));
  EXPECT_EQ(nullptr, leaf->instancesRecursive.Find(made[16]));
  EXPECT_EQ(made[17], leaf->instancesRecursive.Find(made[17])->item);
  // Loops over a copy, because leave erases from `all` and would invalidate the iterators of a
  // loop over it.
  for (CInstance* i : V(all)) leave(i);
  EXPECT_EQ(V({}), items(base->instancesRecursive));
  EXPECT_EQ(V({}), items(leaf->instances));
  // Lists every instance under its object again, as all were taken off above.
  for (CInstance* i : made) i->object->AddInstance(i);
}

TEST_F(ObjectTableTest, HasAncestorWalksParentsOnly) {
  ASSERT_TRUE(Load()) << GameData_LastError();
  // Covers one step up, two steps up, the wrong direction and an unrelated branch. An object does
  // not count as its own ancestor.
  struct Case {
    int32_t object, ancestor;
    bool expected;
  } cases[] = {{kLeaf, kMid, true},  {kLeaf, kBase, true}, {kLeaf, kLeaf, false}, {kBase, kBase, false},
               {kMid, kLeaf, false}, {kWallKid, kWall, true}, {kWallKid, kBase, false}};
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, Object_Get(c.object)->HasAncestor(c.ancestor)) << c.object << " " << c.ancestor;
}

TEST_F(ObjectTableTest, InheritedAndSpreadEventsShareTheDefiningRecord) {
  ASSERT_TRUE(Load()) << GameData_LastError();
  CObjectDef* base = Object_Get(kBase);
  CObjectDef* mid = Object_Get(kMid);
  CObjectDef* leaf = Object_Get(kLeaf);
  // Defined by oBase for oWall; most cases below expect this same pointer to come back.
  CEvent* baseWall = base->FindEvent(EVENT_COLLISION, kWall);
  ASSERT_NE(nullptr, baseWall);
  struct Case {
    CObjectDef* object;
    int32_t type, subtype;
    CEvent* record;
  } cases[] = {
      {base, EVENT_COLLISION, kWallKid, baseWall},                        // spread to the wall's child
      {mid, EVENT_COLLISION, kWall, baseWall},                            // inherited
      {mid, EVENT_COLLISION, kWallKid, baseWall},                         // inherited spread entry
      {leaf, EVENT_COLLISION, kWall, baseWall},                           // from the grandparent
      {leaf, EVENT_COLLISION, kWallKid, leaf->FindOwnEvent(EVENT_COLLISION, kWallKid)},  // own wins
      {leaf, EVENT_STEP, 0, mid->FindOwnEvent(EVENT_STEP, 0)},            // nearest ancestor wins
      {leaf, EVENT_ALARM, 0, leaf->FindOwnEvent(EVENT_ALARM, 0)},
      {leaf, EVENT_DESTROY, 0, base->FindOwnEvent(EVENT_DESTROY, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.object->name) + " " + std::to_string(c.type) + "/" + std::to_string(c.subtype));
    // Without this check an event missing on both sides would pass, as two null pointers compare
    // equal.
    ASSERT_NE(nullptr, c.record);
    EXPECT_EQ(c.record, c.object->FindEvent(c.type, c.subtype));
  }
  // FindOwnEvent leaves out inherited events, while FindEvent gave oMid's step record for the same
  // key above.
  EXPECT_EQ(nullptr, leaf->FindOwnEvent(EVENT_STEP, 0));
  // Sharing does not change the owner: it still names the object that defined the event.
  EXPECT_EQ(kBase, leaf->FindEvent(EVENT_DESTROY, 0)->owner);
  // A collision event is not mirrored: oBase reacting to oWall gives oWall no event for oBase.
  EXPECT_EQ(nullptr, Object_Get(kWall)->FindEvent(EVENT_COLLISION, kBase));
}

// Builds objects by index with parents and own events (records without code).
void BuildObjects(const std::vector<std::pair<int32_t, int32_t>>& parents,
                  const std::vector<std::tuple<int32_t, int32_t, int32_t>>& events) {
  // Starts from an empty table. Object_Add gives out indexes in sequence, so objects are added
  // until the highest wanted index exists, gaps included.
  Object_CreateTable();
  int32_t highest = 0;
  for (auto& p : parents) highest = std::max(highest, p.first);
  while (g_ObjectNumber <= highest) Object_Add();
  // Sets the index only. Parent pointers, inherited events and spread events come from
  // Object_LinkParentsAndEvents, so all parents and own events must be in place before that call.
  for (auto& p : parents) Object_Get(p.first)->parentIndex = p.second;
  for (auto& e : events)
    EventMap_Insert(&Object_Get(std::get<0>(e))->events, EventKey(std::get<1>(e), std::get<2>(e)),
                    new CEvent(nullptr, std::get<0>(e)));
  char error[256];
  testing::internal::CaptureStdout();
  EXPECT_TRUE(Object_LinkParentsAndEvents(error, sizeof error)) << error;
  testing::internal::GetCapturedStdout();
}

TEST_F(ObjectTableTest, CollisionEventsSpreadOverTheOtherObjectsDescendants) {
  // A = 0 collides with X = 1 and with Z = 3; Y = 2 and Z are children of X.
  BuildObjects({{0, -1}, {1, -1}, {2, 1}, {3, 1}}, {{0, EVENT_COLLISION, 1}, {0, EVENT_COLLISION, 3}});
  CObjectDef* a = Object_Get(0);
  // The event for X also answers for its child Y. Z has an event of its own, which spreading must
  // not replace, so A ends with three entries: 1, 2 and 3.
  EXPECT_EQ(a->FindEvent(EVENT_COLLISION, 1), a->FindEvent(EVENT_COLLISION, 2));
  EXPECT_NE(a->FindEvent(EVENT_COLLISION, 1), a->FindEvent(EVENT_COLLISION, 3));
  EXPECT_EQ(3, a->events.count);
  // The children of A are not touched, and X itself has no events.
  EXPECT_EQ(0, Object_Get(1)->events.count);
}

TEST_F(ObjectTableTest, EventMapGrowsOnTheSixthInsert) {
  struct Case {
    int inserts;
    int32_t capacity;
  } cases[] = {{0, 8}, {4, 8}, {5, 8}, {6, 16}, {10, 16}, {11, 32}};
  // Capacity 8 holds five entries and 16 holds ten; the insert after that doubles it. The cases
  // sit on both sides of each step.
  for (const Case& c : cases) {
    EventMap map(8);
    for (int i = 0; i < c.inserts; ++i) EventMap_Insert(&map, EventKey(EVENT_ALARM, i), new CEvent(nullptr, 0));
    EXPECT_EQ(c.capacity, map.capacity) << c.inserts;
    EXPECT_EQ(c.inserts, map.count);
    // Each key must still be found after the map has grown.
    for (int i = 0; i < c.inserts; ++i) EXPECT_NE(nullptr, map.Find(EventKey(EVENT_ALARM, i)));
    EventMap_Clear(&map);
  }
}

TEST_F(ObjectTableTest, EventKeysSignExtendTheSubtype) {
  // The subtype is sign-extended before it is combined with the type, so -1 sets all 64 bits and
  // the type is lost. The hash is the upper half of the product plus 1, cut to 31 bits so it is
  // never negative. For key -1 the upper half is 0x61C88646 and the hash 0x61C88647.
  struct Case {
    int32_t type, subtype;
    int64_t key;
    uint32_t hash;
  } cases[] = {
      {3, 0, int64_t(3) << 32, uint32_t(((uint64_t(3) << 32) * 0x9E3779B97F4A7C55ull) >> 32) + 1u},
      {4, -1, int64_t(-1), uint32_t((uint64_t(-1) * 0x9E3779B97F4A7C55ull) >> 32) + 1u},
      {7, 10, (int64_t(7) << 32) | 10, uint32_t((((uint64_t(7) << 32) | 10) * 0x9E3779B97F4A7C55ull) >> 32) + 1u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.key, EventKey(c.type, c.subtype));
    EXPECT_EQ(int32_t(c.hash & 0x7FFFFFFF), EventMap::HashOf(c.key));
  }
  // A record replaced under its key is released; the map holds one entry.
  EventMap map(8);
  auto* first = new CEvent(nullptr, 0);
  EventMap_Insert(&map, EventKey(3, 0), first);
  // `first` is released here and must not be used afterwards; the owner read below tells the new
  // record from the old.
  EventMap_Insert(&map, EventKey(3, 0), new CEvent(nullptr, 1));
  EXPECT_EQ(1, map.count);
  EXPECT_EQ(1, map.Find(EventKey(3, 0))->owner);
  EXPECT_TRUE(EventMap_Remove(&map, EventKey(3, 0)));
  EXPECT_FALSE(EventMap_Remove(&map, EventKey(3, 0)));
}

TEST_F(ObjectTableTest, DeletingParentsAndChildrenInEitherOrderFreesRecordsOnce) {
  for (bool parentFirst : {true, false}) {
    SCOPED_TRACE(parentFirst ? "parent first" : "children first");
    ASSERT_TRUE(Load()) << GameData_LastError();
    CInstance* leaf = Make(kLeaf);
    if (parentFirst) {
      // oMid and oLeaf still refer to the destroy record that oBase defined, so deleting oBase
      // must not free it.
      Object_Delete(kBase);
      // The child still answers the inherited event: the record lives on.
      PerformEvent(leaf, leaf, kLeaf, EVENT_DESTROY, 0);
      EXPECT_EQ(1u, Transcript().size());
      Object_Delete(kMid);
      Object_Delete(kLeaf);
    } else {
      Object_Delete(kLeaf);
      Object_Delete(kMid);
      Object_Delete(kBase);
    }
    // The instance lost its object and can still be deleted.
    EXPECT_EQ(nullptr, leaf->object);
    Destroy(leaf);
    // Clears what the first order left behind, since the second one loads the game afresh.
    Transcript().clear();
    GameData_Free();
  }
}

TEST_F(ObjectTableTest, AParentChangeThatWouldLoopIsRefused) {
  ASSERT_TRUE(Load()) << GameData_LastError();
  CInstance* leaf = Make(kLeaf);
  // Puts an object under its grandchild, under itself and under its child.
  struct Case {
    int32_t object, parent;
  } loops[] = {{kBase, kLeaf}, {kBase, kBase}, {kMid, kLeaf}};
  for (const Case& c : loops) {
    // A refused change must leave the old parent in place, so the index is noted first.
    int32_t before = Object_Get(c.object)->parentIndex;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(Object_SetParent(c.object, c.parent));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("the parent chain would loop")) << out;
    EXPECT_EQ(before, Object_Get(c.object)->parentIndex);
  }
  // A sound change relinks: oLeaf under oWall leaves oBase's events and lists.
  testing::internal::CaptureStdout();
  EXPECT_TRUE(Object_SetParent(kLeaf, kWall));
  testing::internal::GetCapturedStdout();
  CObjectDef* def = Object_Get(kLeaf);
  EXPECT_EQ(Object_Get(kWall), def->parent);
  // Step and destroy came from the old ancestors and must go with them; the alarm is oLeaf's own
  // and stays.
  EXPECT_EQ(nullptr, def->FindEvent(EVENT_STEP, 0));
  EXPECT_EQ(nullptr, def->FindEvent(EVENT_DESTROY, 0));
  EXPECT_NE(nullptr, def->FindEvent(EVENT_ALARM, 0));
  EXPECT_TRUE(Object_Get(kWall)->children.Contains(kLeaf));
  EXPECT_FALSE(Object_Get(kMid)->children.Contains(kLeaf));
  // The living instance moves along: it leaves the recursive lists of oMid and oBase and appears
  // in that of oWall.
  EXPECT_EQ(0, Object_Get(kMid)->instancesRecursive.count);
  EXPECT_EQ(0, Object_Get(kBase)->instancesRecursive.count);
  EXPECT_EQ(leaf, Object_Get(kWall)->instancesRecursive.head->item);
  // This list holds the indexes of the objects that answer the event, inherited or not, so it has
  // to be rebuilt when a parent changes.
  const EventList& steps = g_EventLists[EVENT_STEP][0];
  ASSERT_EQ(2, steps.count);  // oBase and oMid, no longer oLeaf
  EXPECT_EQ(kBase, steps.objects[0]);
  EXPECT_EQ(kMid, steps.objects[1]);
}

}  // namespace
}  // namespace objecttest
