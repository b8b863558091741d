// With blocks of compiled code: the instances a target names, their order
// (the virtual machine's), and self and other around the block.
#include <gtest/gtest.h>

#include <vector>

#include "CodeTestSupport.h"
#include "Code/Code_With.h"
#include "Javascript/Instance.h"
#include "Javascript/Instance_Services.h"

namespace {

// Object 0 holds the test's instances, in list order.
std::vector<CInstance*> g_objectInstances;
CObjectDef* ObjectGet(int32_t index) {
  return index == 0 ? reinterpret_cast<CObjectDef*>(&g_objectInstances) : nullptr;
}
void ObjectForEach(CObjectDef*, InstanceVisitor visit, void* context) {
  for (CInstance* i : g_objectInstances)
    if (!visit(i, context)) return;
}

class WithTest : public codetest::CodeTest {
 protected:
  void SetUp() override {
    CodeTest::SetUp();
    saved_ = Instance_Resources();
    InstanceResourceHooks hooks = {};
    hooks.objectGet = ObjectGet;
    hooks.objectForEachInstance = ObjectForEach;
    Instance_SetResourceHooks(&hooks);
    for (int i = 0; i < 5; ++i) {
      made_.push_back(new CInstance(0, 0, 300001 + i, 0, false));
      made_.back()->SetId(300001 + i, true);
    }
  }
  void TearDown() override {
    for (CInstance* i : made_) delete i;
    g_objectInstances.clear();
    Instance_SetResourceHooks(&saved_);
    CodeTest::TearDown();
  }
  // The instances a with block visits, and the other each one saw.
  std::vector<CInstance*> Visit(int32_t target, CInstance* self, CInstance* other, std::vector<CInstance*>* others) {
    std::vector<CInstance*> seen;
    WithIterator it;
    int32_t count = WithIterator_Begin(&it, &self, &other, target);
    while (WithIterator_Next(&it)) {
      seen.push_back(self);
      others->push_back(other);
    }
    WithIterator_End(&it);
    EXPECT_EQ(size_t(count), seen.size());
    EXPECT_EQ(made_[0], self) << "self is put back";
    EXPECT_EQ(made_[4], other) << "other is put back";
    return seen;
  }
  InstanceResourceHooks saved_ = {};
  std::vector<CInstance*> made_;
};

TEST_F(WithTest, TargetsAndOrder) {
  struct Case {
    int32_t target;
    size_t objectCount;      // instances of object 0 (made_[1] upward)
    std::vector<int> order;  // indices into made_
  } cases[] = {
      {0, 0, {}},
      {0, 1, {1}},
      {0, 2, {1, 2}},           // two: in collection order
      {0, 3, {3, 2, 1}},        // three or more: last collected first
      {-1, 3, {0}},             // self
      {-2, 3, {4}},             // other
      {300004, 3, {3}},         // an instance id
      {300099, 3, {}},          // an id no instance has
      {7, 3, {}},               // an object with no definition
      {-4, 3, {}},              // noone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    g_objectInstances.assign(made_.begin() + 1, made_.begin() + 1 + long(c.objectCount));
    std::vector<CInstance*> others;
    std::vector<CInstance*> seen = Visit(c.target, made_[0], made_[4], &others);
    ASSERT_EQ(c.order.size(), seen.size());
    for (size_t k = 0; k < seen.size(); ++k) {
      EXPECT_EQ(made_[size_t(c.order[k])], seen[k]) << k;
      EXPECT_EQ(made_[0], others[k]) << "other is the code's self";
    }
  }
  EXPECT_TRUE(codetest::Exits().empty());
}

TEST_F(WithTest, DeactivatedAndDestroyedInstancesAreSkipped) {
  g_objectInstances.assign(made_.begin() + 1, made_.begin() + 4);
  made_[2]->instanceFlags |= INSTANCE_DEACTIVATED;
  made_[3]->instanceFlags |= INSTANCE_DESTROYED;
  std::vector<CInstance*> others;
  std::vector<CInstance*> seen = Visit(0, made_[0], made_[4], &others);
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ(made_[1], seen[0]);
  made_[2]->instanceFlags &= ~INSTANCE_DEACTIVATED;
  made_[3]->instanceFlags &= ~INSTANCE_DESTROYED;
}

TEST_F(WithTest, GlobalAndLocalTargetsAreErrors) {
  struct Case {
    int32_t target;
    const char* message;
  } cases[] = {{-5, "Cannot use global in with statement"}, {-7, "Cannot use local in with statement"}};
  for (const Case& c : cases) {
    Error_Reset();
    codetest::Exits().clear();
    testing::internal::CaptureStdout();
    std::vector<CInstance*> others;
    EXPECT_TRUE(Visit(c.target, made_[0], made_[4], &others).empty());
    testing::internal::GetCapturedStdout();
    EXPECT_STREQ(c.message, Error_LastMessage());
    EXPECT_EQ(1u, codetest::Exits().size());
  }
}

}  // namespace
