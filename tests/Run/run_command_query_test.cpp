// The target rule, the collision and instance queries and the placement
// tests, with the collision tree in use and without it; and the tree and the
// list walks against each other on random scenes.
#include <random>
#include <tuple>

#include "Run/CommandTestSupport.h"
#include "Runner/GameData_State.h"

namespace {

using namespace commandtest;

// Each test builds a small scene with Start and Make, asks the Command_ queries about it and
// compares the answers with tables worked out by hand. Where the answer must hold in both modes,
// the body runs once with the tree and once with plain lists, and Game_EndRun closes each run
// before the next Start. The last test has no table: it plays the same seeded scene in both modes
// and compares the two records.
class CommandQueryTest : public CommandFixture {};

TEST_F(CommandQueryTest, TargetsCountLiveInstancesOfObjectsWithDescendantsAndIds) {
  for (bool fast : {true, false}) {
    SCOPED_TRACE(fast ? "tree" : "lists");
    Start(fast);
    Make(oWall, 0, 0);
    Make(oParent, 20, 0);
    CInstance* child = Make(oChild, 40, 0);
    CInstance* loner = Make(oLoner, 60, 0);
    // A parent object counts its children's instances too, so oParent gives 2 (parent and child)
    // while oChild gives 1. An instance id counts as a target of one. Numbers that match no object
    // or instance, negative ones included, give 0 rather than an error.
    const struct {
      int32_t target;
      int32_t count;
    } cases[] = {
        {TARGET_ALL, 4}, {oParent, 2}, {oChild, 1}, {oWall, 1}, {loner->i_id, 1}, {oBare, 0},
        {999, 0},        {-5, 0},      {-1, 0},     {-2, 0},    {12345678, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.count, Command_InstanceNumber(c.target)) << c.target;
    // Neither instance is unlinked here, only marked, so the queries themselves have to skip them:
    // the total drops from 4 to 2 and oParent from 2 to 1. The points asked for below, (42, 2) and
    // (62, 2), lie over these two.
    child->instanceFlags |= INSTANCE_DESTROYED;
    loner->SetDeactivated(true);
    EXPECT_EQ(2, Command_InstanceNumber(TARGET_ALL));
    EXPECT_EQ(1, Command_InstanceNumber(oParent));
    EXPECT_EQ(0, Command_InstanceNumber(loner->i_id));
    EXPECT_EQ(nullptr, Command_CollisionPoint(nullptr, TARGET_ALL, false, false, nullptr, 42, 2));
    EXPECT_EQ(nullptr, Command_InstancePosition(loner->i_id, nullptr, 62, 2));
    Game_EndRun();
  }
}

TEST_F(CommandQueryTest, ListFormsGetEveryHitForEachKindOfTarget) {
  for (bool fast : {true, false}) {
    SCOPED_TRACE(fast ? "tree" : "lists");
    Start(fast);
    CInstance* wall = Make(oWall, 0, 0);
    CInstance* parent = Make(oParent, 20, 0);
    CInstance* child = Make(oChild, 40, 0);
    CInstance* loner = Make(oLoner, 60, 0);
    // Standing at y 100 keeps it clear of the row at y 0, so the shape queries can't reach it, and
    // it only gets there when a placement query moves it.
    CInstance* self = Make(oBig, 0, 100);  // 16 x 16
    const struct {
      int32_t target;
      std::vector<CInstance*> hits;
    } cases[] = {
        {TARGET_ALL, {wall, parent, child, loner}},
        {oParent, {parent, child}},
        {oChild, {child}},
        {child->i_id, {child}},
        {oBare, {}},
        {999, {}},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.target);
      InstanceHits expected(c.hits.begin(), c.hits.end());
      InstanceHits hits;
      // Rectangles with their corners either way round find the same.
      EXPECT_EQ(nullptr, Command_CollisionRectangle(self, c.target, false, true, &hits, 0, 0, 70, 4));
      EXPECT_EQ(Ids(expected), Ids(hits));
      hits.clear();
      Command_CollisionRectangle(self, c.target, false, true, &hits, 70, 4, 0, 0);
      EXPECT_EQ(Ids(expected), Ids(hits));
      hits.clear();
      Command_CollisionLine(self, c.target, false, true, &hits, -5, 3, 75, 3);
      EXPECT_EQ(Ids(expected), Ids(hits));
      hits.clear();
      // The big instance moved over the wall's corner meets the wall only,
      // and comes back.
      EXPECT_EQ(nullptr, Command_InstancePlace(self, c.target, &hits, 0, -4));
      // Only the TARGET_ALL row lists the wall, so for the other targets this stays empty and the
      // same placement must find nothing.
      InstanceHits atWall;
      for (CInstance* h : expected)
        if (h == wall) atWall.push_back(h);
      EXPECT_EQ(Ids(atWall), Ids(hits));
      // The query tries the place by moving the instance, so its own position has to be back
      // afterwards.
      EXPECT_FLOAT_EQ(100.0f, self->i_y);
      // The offsets make each hit the only possible one. For the parent at (20, 0), self goes to
      // (24, -8) and covers x 24 to 40 and y -8 to 8: it overlaps the parent and ends just where
      // the child begins at 40.
      for (CInstance* h : expected) EXPECT_EQ(h, Command_InstancePlace(self, c.target, nullptr, h->i_x + 4, h->i_y - 8));
      hits.clear();
      Command_CollisionEllipse(self, c.target, false, true, &hits, -10, -10, 80, 14);
      EXPECT_EQ(Ids(expected), Ids(hits));
      // Without a list: the first hit, which is one of them.
      CInstance* first = Command_CollisionRectangle(self, c.target, false, true, nullptr, 0, 0, 70, 4);
      if (expected.empty())
        EXPECT_EQ(nullptr, first);
      else
        EXPECT_NE(expected.end(), std::find(expected.begin(), expected.end(), first));
    }
    Game_EndRun();
  }
}

TEST_F(CommandQueryTest, PlacementTestsMeetOthersNeverThemselves) {
  for (bool fast : {true, false}) {
    SCOPED_TRACE(fast ? "tree" : "lists");
    Start(fast);
    CInstance* self = Make(oLoner, 100, 100);
    // Alone: its own object is not met at its own place.
    EXPECT_FALSE(Command_PlaceMeeting(self, oLoner, 100, 100));
    EXPECT_FALSE(Command_PlaceMeeting(self, self->i_id, 100, 100));
    EXPECT_TRUE(Command_PlaceEmpty(self, TARGET_ALL, 100, 100));
    CInstance* other = Make(oLoner, 104, 100);
    CInstance* wall = Make(oWall, 100, 120);
    // The place is free when no solid is in the way, and empty when no instance at all is. The
    // other loner is not solid, so the first row is free but not empty. Self is 8 high and the
    // wall's top is at 120: from y 113 it reaches 121 and meets the wall, from 112 it ends at 120
    // and doesn't.
    const struct {
      const char* what;
      float x, y;
      bool meetLoner, emptyAll, free;
      CInstance* place;
    } cases[] = {
        {"overlapping the other loner", 100, 100, true, false, true, other},
        {"on the wall", 100, 116, false, false, false, wall},
        {"touching the wall's top edge", 100, 113, false, false, false, wall},
        {"just above the wall", 100, 112, false, true, true, nullptr},
        {"far away", 300, 300, false, true, true, nullptr},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(c.meetLoner, Command_PlaceMeeting(self, oLoner, c.x, c.y));
      EXPECT_EQ(c.emptyAll, Command_PlaceEmpty(self, TARGET_ALL, c.x, c.y));
      // The flag picks the rule: true must answer as PlaceEmpty does for all instances, false as
      // PlaceFree does.
      EXPECT_EQ(c.emptyAll, Command_PlaceFreeOrEmpty(self, true, c.x, c.y));
      EXPECT_EQ(c.free, Command_PlaceFree(self, c.x, c.y));
      EXPECT_EQ(c.free, Command_PlaceFreeOrEmpty(self, false, c.x, c.y));
      EXPECT_EQ(c.place, Command_InstancePlace(self, TARGET_ALL, nullptr, c.x, c.y));
      EXPECT_FLOAT_EQ(100.0f, self->i_x);
      EXPECT_FLOAT_EQ(100.0f, self->i_y);
    }
    // A destroyed wall and a deactivated loner are no obstacles.
    wall->instanceFlags |= INSTANCE_DESTROYED;
    other->SetDeactivated(true);
    // Both places were blocked in the table above, so these answers can only come from the two
    // marks just set.
    EXPECT_TRUE(Command_PlaceFree(self, 100, 116));
    EXPECT_TRUE(Command_PlaceEmpty(self, TARGET_ALL, 100, 100));
    EXPECT_FALSE(Command_PlaceMeeting(self, other->i_id, 100, 100));
    // No self: nothing can be placed, so nothing is met.
    EXPECT_TRUE(Command_PlaceFree(nullptr, 0, 0));
    EXPECT_EQ(nullptr, Command_InstancePlace(nullptr, TARGET_ALL, nullptr, 0, 0));
    Game_EndRun();
  }
}

TEST_F(CommandQueryTest, PointAndPositionQueriesUseTheMask) {
  Start(true);
  CInstance* dot = Make(oDot, 10, 10);  // only its top left pixel is set
  // The dot's box runs from 10 up to but not including 14 on both axes, so 13.9 hits and 14
  // misses. At (11, 10) the answer depends on the precise flag: inside the box, but over a pixel
  // that is not set.
  const struct {
    float x, y;
    bool precise, hit;
  } cases[] = {
      {10, 10, true, true}, {11, 10, true, false}, {11, 10, false, true}, {13.9f, 13.9f, false, true},
      {14, 10, false, false}, {9.9f, 10, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << (c.precise ? " precise" : ""));
    EXPECT_EQ(c.hit ? dot : nullptr, Command_CollisionPoint(nullptr, TARGET_ALL, c.precise, false, nullptr, c.x, c.y));
    // PositionMeeting takes no precise flag and goes by the mask, so it is compared in the precise
    // rows only.
    if (c.precise) {
      EXPECT_EQ(c.hit, Command_PositionMeeting(oDot, c.x, c.y));
    }
  }
  // Not-me leaves out the caller itself.
  EXPECT_EQ(nullptr, Command_CollisionPoint(dot, TARGET_ALL, true, true, nullptr, 10, 10));
  EXPECT_EQ(nullptr, Command_CollisionPoint(dot, dot->i_id, true, true, nullptr, 10, 10));
  // With not-me off, the same call finds the caller, which shows that the flag alone hid it above.
  EXPECT_EQ(dot, Command_CollisionPoint(dot, dot->i_id, true, false, nullptr, 10, 10));
}

TEST_F(CommandQueryTest, NearestAndFurthestWeighOriginsAndKeepTheFirstOfEquals) {
  Start(true);
  CInstance* a = Make(oLoner, 10, 0);
  CInstance* b = Make(oLoner, 0, 10);   // as far from the origin as a
  CInstance* c = Make(oChild, 3, 4);    // nearer
  CInstance* d = Make(oParent, 30, 40); // furthest
  // Distances from (0, 0) are 10 for a and b, 5 for c and 50 for d. Among loners a and b tie, and
  // a, made first, wins both as nearest and as furthest, so a later equal must not replace the one
  // already kept. For oParent the child c takes part as well.
  const struct {
    int32_t target;
    CInstance* nearest;
    CInstance* furthest;
  } cases[] = {
      {TARGET_ALL, c, d}, {oLoner, a, a}, {oParent, c, d}, {oChild, c, c}, {oBare, nullptr, nullptr},
      {999, nullptr, nullptr}, {b->i_id, nullptr, nullptr},  // an id is not searched
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.target);
    EXPECT_EQ(k.nearest, Command_InstanceNearest(k.target, 0, 0));
    EXPECT_EQ(k.furthest, Command_InstanceFurthest(k.target, 0, 0));
  }
  // Comparisons with NaN are false, so no instance ever becomes the best and the result stays
  // null, although the scene has four candidates.
  EXPECT_EQ(nullptr, Command_InstanceNearest(TARGET_ALL, std::nanf(""), 0));
}

TEST_F(CommandQueryTest, AChangedInstanceCountsForItsNewObjectBeforeTheListsAreApplied) {
  Start(true);
  CInstance* loner = Make(oLoner, 0, 0);
  Make(oParent, 50, 0);
  EXPECT_EQ(1, Command_InstanceNumber(oParent));
  // The change is only queued; until UpdateActiveLists runs, the instance is still linked under
  // its old object. The count must include it already, and must not count it twice once it has
  // been relinked.
  loner->ChangeObject(oParent);
  EXPECT_EQ(2, Command_InstanceNumber(oParent));
  UpdateActiveLists();
  EXPECT_EQ(2, Command_InstanceNumber(oParent));
  EXPECT_EQ(0, Command_InstanceNumber(oLoner));
}

TEST_F(CommandQueryTest, PlaceFreeWithTheTreeDoesNotSeeSolidsWhoseCollisionsAreOff) {
  for (bool fast : {true, false}) {
    SCOPED_TRACE(fast ? "tree" : "lists");
    Start(fast);
    // This has to come before the wall is made, so that the wall starts out with collisions off.
    // The flag belongs to the object, not the instance, and is put back at the end of each pass.
    Object_Get(oWall)->flags &= ~OBJDEF_COLLISIONS_ENABLED;
    CInstance* self = Make(oLoner, 0, 0);
    Make(oWall, 100, 0);
    // Self would stand exactly on the wall. The list walk sees it and says not free; the tree
    // doesn't hold it, so the place counts as free. Ask this before the queries below, because
    // they put the wall into the tree.
    EXPECT_EQ(fast, Command_PlaceFree(self, 100, 0));
    // The other queries put what they need into the tree and find it.
    EXPECT_TRUE(Command_PlaceMeeting(self, oWall, 100, 0));
    EXPECT_FALSE(Command_PlaceEmpty(self, TARGET_ALL, 100, 0));
    Object_Get(oWall)->flags |= OBJDEF_COLLISIONS_ENABLED;
    Game_EndRun();
  }
}

TEST_F(CommandQueryTest, InstancesPutInTheTreeByAQueryFollowTheirMoves) {
  Start(true);
  CInstance* self = Make(oLoner, 0, 0);
  CInstance* parent = Make(oParent, 100, 0);
  EXPECT_TRUE(Command_PlaceMeeting(self, oParent, 100, 0));
  // The query above is what filed the parent. From here on SetPosition has to keep the tree up to
  // date, or the old place would still hit and the new one would miss.
  EXPECT_NE(0u, parent->instanceFlags & INSTANCE_IN_COLLISION_TREE);
  parent->SetPosition(200, 50);
  EXPECT_FALSE(Command_PlaceMeeting(self, oParent, 100, 0));
  EXPECT_TRUE(Command_PlaceMeeting(self, oParent, 200, 50));
  // A child made afterwards is in the tree as well.
  Make(oChild, 300, 0);
  EXPECT_TRUE(Command_PlaceMeeting(self, oParent, 300, 0));
  EXPECT_EQ(COLLISION_TREE_NONE, Collision_EnsureTree(oBare, nullptr));
  // An instance id gets SCAN even though that very instance is in the tree; only an object target
  // gets USE, and it hands back the object's definition through the second argument.
  EXPECT_EQ(COLLISION_TREE_SCAN, Collision_EnsureTree(parent->i_id, nullptr));
  CObjectDef* found = nullptr;
  EXPECT_EQ(COLLISION_TREE_USE, Collision_EnsureTree(oParent, &found));
  EXPECT_EQ(Object_Get(oParent), found);
}

// One random scene and the hits of a fixed series of queries, as sorted ids.
std::vector<std::vector<int32_t>> PlayScene(uint32_t seed) {
  // Both modes must draw the same numbers in the same order, so no draw may depend on what a query
  // found. One that did would let the scenes drift apart after the first difference and hide its
  // cause.
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> where(-40.0f, 160.0f);
  const int32_t kinds[] = {oWall, oParent, oChild, oLoner, oPair, oBare, oDot, oBig};
  std::vector<CInstance*> scene;
  for (int k = 0; k < 80; ++k) {
    CInstance* i = g_RunRoom->CreateInstance(kinds[random() % std::size(kinds)], where(random), where(random));
    if (random() % 4 == 0) i->SetImageXScale(-1.5f);
    if (random() % 5 == 0) i->SetImageAngle(float(random() % 360));
    scene.push_back(i);
  }
  std::vector<std::vector<int32_t>> results;
  // One target in four is everything, one in four a single instance, and the other half are
  // objects, since cases 2 and 3 both fall to the default.
  auto targetOf = [&]() -> int32_t {
    switch (random() % 4) {
      case 0: return TARGET_ALL;
      case 1: return scene[random() % scene.size()]->i_id;
      default: return kinds[random() % std::size(kinds)];
    }
  };
  for (int q = 0; q < 300; ++q) {
    // Now and then an instance moves, is destroyed or deactivated.
    CInstance* some = scene[random() % scene.size()];
    switch (random() % 10) {
      case 0: some->SetPosition(where(random), where(random)); break;
      case 1: some->instanceFlags |= INSTANCE_DESTROYED; break;
      case 2: some->SetDeactivated(!(some->instanceFlags & INSTANCE_DEACTIVATED)); break;
      default: break;
    }
    // The caller may itself be destroyed or deactivated by now, and both modes must agree on that
    // case too.
    CInstance* self = scene[random() % scene.size()];
    const int32_t target = targetOf();
    const bool precise = random() % 2 == 0;
    const float x1 = where(random), y1 = where(random), x2 = where(random), y2 = where(random);
    InstanceHits hits;
    switch (q % 8) {
      case 0: Command_CollisionRectangle(self, target, precise, true, &hits, x1, y1, x1 + 20, y1 + 12); break;
      case 1: Command_CollisionLine(self, target, precise, true, &hits, x1, y1, x2, y2); break;
      case 2: Command_InstancePlace(self, target, &hits, x1, y1); break;
      case 3: Command_CollisionEllipse(self, target, precise, false, &hits, x1, y1, x1 + 30, y1 + 18); break;
      case 4: Command_CollisionPoint(self, target, precise, false, &hits, x1, y1); break;
      // The yes-or-no queries are stored as a single 0 or 1, so each of the 300 queries leaves
      // exactly one entry and the index of a mismatch is the query's number.
      case 5: results.push_back({Command_PlaceMeeting(self, target, x1, y1)}); break;
      case 6: results.push_back({Command_PlaceEmpty(self, target, x1, y1)}); break;
      case 7: results.push_back({Command_PlaceFree(self, x1, y1)}); break;
    }
    if (q % 8 < 5) results.push_back(Ids(hits));
  }
  return results;
}

TEST_F(CommandQueryTest, TreeAndListsFindTheSameInstancesOnRandomScenes) {
  for (uint32_t seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(seed);
    // Each scene is a new game, its ids counted from the header's again (a
    // restart of one game would go on counting).
    Room_SetLastInstanceId(int32_t(g_Header.lastInstanceId));
    Start(true);
    std::vector<std::vector<int32_t>> tree = PlayScene(seed);
    Game_EndRun();
    Room_SetLastInstanceId(int32_t(g_Header.lastInstanceId));
    Start(false);
    std::vector<std::vector<int32_t>> lists = PlayScene(seed);
    Game_EndRun();
    // The loop below indexes both records by one count, so a difference in length must stop the
    // test here.
    ASSERT_EQ(lists.size(), tree.size());
    size_t hits = 0;
    for (size_t k = 0; k < tree.size(); ++k) {
      EXPECT_EQ(lists[k], tree[k]) << "query " << k;
      // Instance ids are at least 100000, which keeps the 0 and 1 of the yes-or-no queries out of
      // this count.
      if (!tree[k].empty() && tree[k][0] >= 100000) ++hits;
    }
    // Two records of empty lists would also be equal. With 300 entries the limit is 300 / 16 = 18,
    // so at least 19 queries must have found an instance.
    EXPECT_GT(hits, tree.size() / 16) << "the scenes should give queries something to find";
  }
}

}  // namespace
