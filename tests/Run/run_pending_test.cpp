// The pending instance lists applied between the frame's phases: object
// changes, depth changes (rooms without layers) and deleted instances.
#include <gtest/gtest.h>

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

}  // namespace
