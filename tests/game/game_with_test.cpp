// With blocks in compiled game code: self and other come back however the
// block ends, also when an error unwinds through it.
#include <gtest/gtest.h>

#include <vector>

#include "Code/CodeTestSupport.h"
#include "Javascript/Instance.h"
#include "Javascript/Instance_Services.h"
#include "game/Game_Variables.h"
#include "game/Game_With.h"

namespace {

using namespace game;

// Runs two functions shaped like compiled events over real instances and checks what a With leaves
// behind. The resource hooks answer object 0 with the list in g_objectInstances, With points self
// at its members from last to first, and each function copies self and other to globals once its
// block has ended. A test fills slots, calls Run, then compares those globals with the instances
// passed in.
std::vector<CInstance*> g_objectInstances;
// The list's address serves as an opaque non-null handle; ObjectForEach ignores it and reads the
// list directly.
CObjectDef* ObjectGet(int32_t index) {
  return index == 0 ? reinterpret_cast<CObjectDef*>(&g_objectInstances) : nullptr;
}
void ObjectForEach(CObjectDef*, InstanceVisitor visit, void* context) {
  for (CInstance* i : g_objectInstances)
    if (!visit(i, context)) return;
}

CInstance* g_selfAfter = nullptr;
CInstance* g_otherAfter = nullptr;

// with (object 0) counter++; the counter of an instance without one is
// undefined, and ++ on it fails.
void tsl_Object_oCaller_Step_0(CInstance* self, CInstance* other) {
  Frame frame("tsl_Object_oCaller_Step_0", 1);
  // With takes the addresses of self and other so that it can repoint them; Slot(self, 0) is then
  // the counter of the instance being visited.
  for (With with(&self, &other, 0); with.Next();) {
    frame.Line(2);
    Increment(Slot(self, 0));
  }
  g_selfAfter = self;
  g_otherAfter = other;
}

// with (object 0) { leave at the first instance }
void tsl_Object_oCaller_Step_1(CInstance* self, CInstance* other) {
  Frame frame("tsl_Object_oCaller_Step_1", 1);
  {
    // The inner braces destroy With before self and other are recorded, though Next was called
    // only once and instances remain unvisited.
    With with(&self, &other, 0);
    if (with.Next()) Store(Slot(self, 1), Number(7));
  }
  g_selfAfter = self;
  g_otherAfter = other;
}

class GameWithTest : public codetest::CodeTest {
 protected:
  void SetUp() override {
    CodeTest::SetUp();
    // Kept so that TearDown can put the previous hooks back.
    saved_ = Instance_Resources();
    InstanceResourceHooks hooks = {};
    hooks.objectGet = ObjectGet;
    hooks.objectForEachInstance = ObjectForEach;
    Instance_SetResourceHooks(&hooks);
    // Instances 0 and 4 stay out of the list and act as the caller's self and other, so a pointer
    // left on a visited instance is noticed.
    for (int i = 0; i < 5; ++i) made_.push_back(new CInstance(0, 0, 400001 + i, 0, false));
    g_objectInstances.assign(made_.begin() + 1, made_.begin() + 4);  // visited 3, 2, 1
    g_selfAfter = g_otherAfter = nullptr;
  }
  void TearDown() override {
    for (CInstance* i : made_) delete i;
    g_objectInstances.clear();
    Instance_SetResourceHooks(&saved_);
    CodeTest::TearDown();
  }
  // Has no catch, so an Unwind must end inside entry.function.
  void Run(CompiledCodeEntry entry) {
    testing::internal::CaptureStdout();
    reinterpret_cast<CompiledCodeFunction>(entry.function)(made_[0], made_[4]);
    testing::internal::GetCapturedStdout();
  }
  InstanceResourceHooks saved_ = {};
  std::vector<CInstance*> made_;
};

TEST_F(GameWithTest, EveryInstanceRunsTheBlockAndSelfComesBack) {
  for (int i = 1; i <= 3; ++i) Store(Slot(made_[i], 0), Number(i * 10));
  Run(Event<tsl_Object_oCaller_Step_0>("tsl_Object_oCaller_Step_0"));
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(i * 10 + 1, Slot(made_[i], 0)->val) << i;
  EXPECT_EQ(made_[0], g_selfAfter);
  EXPECT_EQ(made_[4], g_otherAfter);
  EXPECT_EQ(nullptr, g_DebugFrameHead);

  Run(Event<tsl_Object_oCaller_Step_1>("tsl_Object_oCaller_Step_1"));
  EXPECT_EQ(7.0, Slot(made_[3], 1)->val);  // the first visited
  EXPECT_EQ(VALUE_UNSET, RValue_Kind(Slot(made_[2], 1)));
  EXPECT_EQ(made_[0], g_selfAfter);
  EXPECT_EQ(made_[4], g_otherAfter);
}

TEST_F(GameWithTest, AnErrorInsideTheBlockUnwindsOutOfIt) {
  // The first counter goes from 1 to 2, the second raises, and made_[1], third in turn, keeps its
  // 5.
  Store(Slot(made_[3], 0), Number(1));  // visited first; made_[2] has no counter
  Store(Slot(made_[1], 0), Number(5));
  Run(Event<tsl_Object_oCaller_Step_0>("tsl_Object_oCaller_Step_0"));
  EXPECT_EQ(2.0, Slot(made_[3], 0)->val);
  EXPECT_EQ(5.0, Slot(made_[1], 0)->val) << "the block stopped at the error";
  EXPECT_EQ(nullptr, g_selfAfter) << "nothing after the block ran";
  ASSERT_EQ(1u, codetest::Exits().size());
  EXPECT_NE(nullptr, strstr(Error_LastMessage(), "invalid type for ++")) << Error_LastMessage();
  EXPECT_EQ(nullptr, g_DebugFrameHead);
}

}  // namespace
