// The pending instance lists applied between the frame's phases: object
// changes, depth changes (rooms without layers) and deleted instances.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "Javascript/Instance.h"
#include "Object/Object_Class.h"
#include "Run/Run_Pending.h"
#include "Runner/GameData_State.h"

namespace {

class PendingListsTest : public ::testing::Test {
 protected:
  static InstanceList& Active() {
    static InstanceList list = {nullptr, nullptr, 0};
    return list;
  }
  void SetUp() override {
    Object_CreateTable();
    for (int i = 0; i < 3; ++i) Object_Add();
    Active() = InstanceList{nullptr, nullptr, 0};
    saved_ = Instance_Room();
    InstanceRoomHooks hooks = saved_;
    hooks.activeList = [] { return &Active(); };
    Instance_SetRoomHooks(&hooks);
    g_Header.version2 = false;
  }
  void TearDown() override {
    for (CInstance* i : made_) delete i;
    InstancePendingList_Clear(&PendingDepthChangeList);
    InstancePendingList_Clear(&PendingObjectChangeList);
    Instance_SetRoomHooks(&saved_);
    Object_FreeAll();
  }
  // An instance of object 0 at a depth, linked into the active list by depth.
  CInstance* Make(float depth) {
    auto* i = new CInstance(0, 0, INSTANCE_ID_FIRST + 1 + int32_t(made_.size()), 0, true);
    i->i_depth = depth;
    PendingLists_InsertByDepth(&Active(), i);
    made_.push_back(i);
    return i;
  }
  void SetDepth(CInstance* i, float depth) {
    i->i_depth = depth;
    InstancePendingList_AddOnce(&PendingDepthChangeList, i);
  }
  std::vector<CInstance*> Order() {
    std::vector<CInstance*> v;
    for (CInstance* i = Active().head; i != nullptr; i = i->nextInRoom) v.push_back(i);
    return v;
  }
  InstanceRoomHooks saved_;
  std::vector<CInstance*> made_;
};

using V = std::vector<CInstance*>;

TEST_F(PendingListsTest, DepthChangesReorderTheActiveListInTheOrderMade) {
  CInstance* a = Make(0);
  CInstance* b = Make(10);
  CInstance* c = Make(20);
  CInstance* d = Make(30);
  EXPECT_EQ(V({a, b, c, d}), Order());
  // Two instances moved to one depth keep the order of their changes, and go
  // after instances already at that depth.
  SetDepth(d, 10);
  SetDepth(a, 10);
  UpdateActiveLists();
  EXPECT_EQ(V({b, d, a, c}), Order());
  EXPECT_EQ(4, Active().count);
  EXPECT_EQ(10.0f, a->sortedDepth);
  EXPECT_EQ(0, PendingDepthChangeList.count);
  // A deactivated instance whose depth changed is not put back.
  c->SetDeactivated(true);
  PendingLists_Unlink(&Active(), c);
  SetDepth(c, -5);
  UpdateActiveLists();
  EXPECT_EQ(V({b, d, a}), Order());
  EXPECT_EQ(3, Active().count);
}

TEST_F(PendingListsTest, AnInstanceDeletedAfterADepthChangeLeavesTheList) {
  CInstance* a = Make(0);
  CInstance* b = Make(10);
  SetDepth(a, 50);
  SetDepth(b, 60);
  PendingLists_Unlink(&Active(), b);
  made_.erase(made_.begin() + 1);
  delete b;
  ASSERT_EQ(1, PendingDepthChangeList.count);
  EXPECT_EQ(a, PendingDepthChangeList.items[0]);
  UpdateActiveLists();
  EXPECT_EQ(V({a}), Order());
}

TEST_F(PendingListsTest, AnObjectChangedTwiceIsRelinkedOnceToTheLatest) {
  CInstance* a = Make(0);
  a->ChangeObject(1);
  a->ChangeObject(2);
  EXPECT_EQ(1, PendingObjectChangeList.count);
  // Until applied it is still on the lists of the object it came from.
  EXPECT_EQ(1, Object_Get(0)->instances.count);
  UpdateActiveLists();
  EXPECT_EQ(0, PendingObjectChangeList.count);
  EXPECT_EQ(0, Object_Get(0)->instances.count);
  EXPECT_EQ(0, Object_Get(1)->instances.count);
  ASSERT_EQ(1, Object_Get(2)->instances.count);
  EXPECT_EQ(a, Object_Get(2)->instances.head->item);
  EXPECT_EQ(V({a}), Order());
}

// Many depth changes at once land exactly where inserting them one by one
// puts them: ties after the depths already there and in the order of the
// changes, in lists in depth order and out of it, with NaN depths too.
TEST_F(PendingListsTest, ManyDepthChangesLandWhereOneByOneInsertionPutsThem) {
  struct Case {
    const char* name;
    int staying, moving, depths;
    bool shuffled;  // the list out of depth order (as a loaded room appends)
    bool nan;
  };
  const Case cases[] = {
      {"few", 20, 3, 5, false, false},         {"many with ties", 200, 120, 7, false, false},
      {"many distinct", 300, 200, 100000, false, false}, {"all moving", 0, 50, 4, false, false},
      {"out of order", 100, 60, 9, true, false}, {"a NaN depth", 100, 60, 9, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 rng(3);
    auto depth = [&] { return float(rng() % uint32_t(c.depths)); };
    // Two equal lists, each with its own instances: one gets the batch, the
    // other the one-by-one insertion.
    InstanceList lists[2] = {{nullptr, nullptr, 0}, {nullptr, nullptr, 0}};
    std::vector<CInstance*> all[2];
    std::vector<float> start, next;
    for (int k = 0; k < c.staying + c.moving; ++k) start.push_back(depth());
    for (int k = 0; k < c.moving; ++k) next.push_back(c.nan && k == c.moving / 2 ? NAN : depth());
    for (int t = 0; t < 2; ++t) {
      for (size_t k = 0; k < start.size(); ++k) {
        auto* i = new CInstance(0, 0, INSTANCE_ID_FIRST + 1000 + int32_t(made_.size()), 0, false);
        made_.push_back(i);
        all[t].push_back(i);
        i->i_depth = start[k];
        if (c.shuffled) {
          i->sortedDepth = start[k];
          i->prevInRoom = lists[t].tail;
          (lists[t].tail != nullptr ? lists[t].tail->nextInRoom : lists[t].head) = i;
          lists[t].tail = i;
          ++lists[t].count;
        } else {
          PendingLists_InsertByDepth(&lists[t], i);
        }
      }
    }
    std::vector<CInstance*> moving[2];
    for (int t = 0; t < 2; ++t) {
      // The movers are every other instance from the back, then the rest.
      for (int k = 0; k < c.moving; ++k) {
        CInstance* i = all[t][size_t((k * 7 + 3) % (c.staying + c.moving))];
        bool taken = false;
        for (CInstance* m : moving[t]) taken = taken || m == i;
        if (taken) continue;
        PendingLists_Unlink(&lists[t], i);
        i->i_depth = next[size_t(k)];
        moving[t].push_back(i);
      }
    }
    PendingLists_InsertManyByDepth(&lists[0], moving[0].data(), int32_t(moving[0].size()));
    for (CInstance* i : moving[1]) PendingLists_InsertByDepth(&lists[1], i);
    std::vector<int32_t> order[2];
    for (int t = 0; t < 2; ++t) {
      const CInstance* last = nullptr;
      for (CInstance* i = lists[t].head; i != nullptr; last = i, i = i->nextInRoom) {
        ASSERT_EQ(last, i->prevInRoom);
        order[t].push_back(i->i_id - all[t][0]->i_id);
      }
      EXPECT_EQ(last, lists[t].tail);
      EXPECT_EQ(int32_t(order[t].size()), lists[t].count);
    }
    EXPECT_EQ(order[1], order[0]);
    for (int t = 0; t < 2; ++t)
      for (CInstance* i : all[t]) i->prevInRoom = i->nextInRoom = nullptr;
  }
}

}  // namespace
