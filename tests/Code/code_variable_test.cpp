// Variable name tables: registration, lookups in both directions, slots of
// script objects and the locals block.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Code/Code_Variable.h"
#include "Code/Variable_BuiltIn.h"
#include "CodeTestSupport.h"
#include "Javascript/Value_Services.h"
#include "Platform/MemoryManager.h"
#include "Script/ScriptTestSupport.h"
#include "Script/Script_Main.h"

namespace {

using codetest::CodeTest;

// The id of a built-in variable in the real table.
int32_t Builtin(const char* name) { return Variable_BuiltIn_Find(name); }

// A code chunk whose two entries share one bytecode block: tsl_Script_outer
// from its start and the function declared inside it, tsl_Script_outer_inner,
// from its second word; and the script table that binds them.
struct NestedFunction {
  std::vector<uint8_t> image = std::vector<uint8_t>(160, 0);
  uint32_t entryOffsets[2] = {16, 36};
  scripttest::ScriptImage scripts{{"outer", "tsl_Script_outer_inner"}};

  void Put(size_t at, uint32_t word) { memcpy(image.data() + at, &word, 4); }
  // A newer-layout entry of 8 bytes of bytecode at 128, run from `start`.
  void Entry(uint32_t at, uint32_t name, uint32_t start) {
    Put(at, name);
    Put(at + 4, 8);
    Put(at + 8, 0);
    Put(at + 12, 128 - (at + 12));
    Put(at + 16, start);
  }
  NestedFunction() {
    memcpy(image.data() + 64, "tsl_Script_outer", 17);
    memcpy(image.data() + 96, "tsl_Script_outer_inner", 23);
    Entry(16, 64, 0);
    Entry(36, 96, 4);
  }
  bool Load() {
    CodeChunkView view;
    view.image = image.data();
    view.imageSize = image.size();
    view.entryOffsets = entryOffsets;
    view.entryCount = 2;
    view.newerLayout = true;
    Code_SetChunk(&view);
    return scripts.Load() && Script_Prepare();
  }
};

// A stand-in for the global object: only its address matters here.
ZQObjectBase* GlobalObject() {
  static int cell;
  return reinterpret_cast<ZQObjectBase*>(&cell);
}
ZQObjectBase* SomeInstance() {
  static int cell;
  return reinterpret_cast<ZQObjectBase*>(&cell);
}

class VariableTest : public CodeTest {
 protected:
  void SetUp() override {
    CodeTest::SetUp();
    Code_Variable_FreeAll();
    Variable_BuiltIn_Init();
    Code_Variable_SetGlobalObject(GlobalObject());
    Code_Variable_Init(4, 4);
  }
  void TearDown() override {
    Code_Variable_FreeAll();
    Code_Variable_SetGlobalObject(nullptr);
    Script_Free();
    Script_SetImage(nullptr, 0);
    Variable_BuiltIn_Free();
    CodeTest::TearDown();
  }
};

TEST_F(VariableTest, RegisterAndNameBothWays) {
  EXPECT_EQ(Code_Variable_Register("score", VARIABLE_GLOBAL, 2), 100002);
  EXPECT_EQ(Code_Variable_Register("hp", VARIABLE_SELF, 1), 100001);
  EXPECT_EQ(Code_Variable_Register("hp", VARIABLE_LOOKUP, 0), 100001);
  EXPECT_EQ(Code_Variable_Register("score", VARIABLE_LOOKUP, 0), 100002);
  ASSERT_GE(Builtin("speed"), 0);
  EXPECT_EQ(Code_Variable_Register("speed", VARIABLE_LOOKUP, 0), Builtin("speed"));
  EXPECT_EQ(Code_Variable_Register("missing", VARIABLE_LOOKUP, 0), -1);
  EXPECT_EQ(Code_Variable_Register("anything", -3, 9), 100009);
  EXPECT_EQ(Code_Variable_GlobalCount(), 3);
  EXPECT_EQ(Code_Variable_InstanceCount(), 2);

  EXPECT_STREQ(Code_Variable_GetName(nullptr, VARIABLE_GLOBAL, 100002), "score");
  EXPECT_STREQ(Code_Variable_GetName(nullptr, VARIABLE_GLOBAL, 100003), "<unknown variable>");
  EXPECT_STREQ(Code_Variable_GetName(nullptr, VARIABLE_SELF, 100001), "hp");
  EXPECT_STREQ(Code_Variable_GetName(nullptr, VARIABLE_INSTANCE_A, 100001), "hp");
  EXPECT_STREQ(Code_Variable_GetName(nullptr, 100005, 100001), "hp");
  EXPECT_STREQ(Code_Variable_GetName(nullptr, VARIABLE_GLOBAL, Builtin("x")), "x");  // built-in whatever the kind
  EXPECT_STREQ(Code_Variable_GetName(nullptr, -3, 100001), "<unknown variable>");
}

TEST_F(VariableTest, GlobalSlotBeyondTheDeclaredCountIsRefused) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(Code_Variable_Register("late", VARIABLE_GLOBAL, 4), -1);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("beyond the 4 declared"), std::string::npos);
}

TEST_F(VariableTest, SlotWhoseIdWouldOverflowIsRefused) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(Code_Variable_Register("huge", VARIABLE_SELF, INT32_MAX - 5), -1);
  EXPECT_EQ(Code_Variable_Register("huge", -3, INT32_MAX), -1);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("beyond any id"), std::string::npos);
  EXPECT_EQ(Code_Variable_FindInstanceSlot("huge"), -1);
  EXPECT_EQ(Code_Variable_Register("last", VARIABLE_SELF, INT32_MAX - VARIABLE_ID_BASE), INT32_MAX);
}

TEST_F(VariableTest, ArgumentsSlotLivesInTheMapOnly) {
  ScriptObjectMode = true;
  EXPECT_EQ(Code_Variable_Register("arguments", VARIABLE_SELF, 10000000), 10100000);
  EXPECT_EQ(Code_Variable_FindSlot(SomeInstance(), "arguments"), 10000000);
  EXPECT_EQ(Code_Variable_FindSlot(GlobalObject(), "arguments"), 10000000);
  EXPECT_STREQ(Code_Variable_GetName(nullptr, VARIABLE_SELF, 10100000), "arguments");
  EXPECT_EQ(Code_Variable_InstanceCount(), 0);
}

TEST_F(VariableTest, FindOrAddSlotReusesAFreeItem) {
  Code_Variable_Register("a", VARIABLE_SELF, 0);
  Code_Variable_Register("c", VARIABLE_SELF, 2);  // item 1 stays empty below the count
  EXPECT_EQ(Code_Variable_FindOrAddSlot(SomeInstance(), "b"), 1);
  EXPECT_EQ(Code_Variable_FindOrAddSlot(SomeInstance(), "b"), 1);
  EXPECT_EQ(Code_Variable_FindOrAddSlot(SomeInstance(), "d"), 3);
  EXPECT_EQ(Code_Variable_FindOrAddSlot(SomeInstance(), "e"), 4);  // grows the table
  EXPECT_EQ(Code_Variable_FindInstanceSlot("e"), 4);
  EXPECT_STREQ(Code_Variable_GetName(nullptr, VARIABLE_SELF, 100004), "e");
}

size_t g_allocated = 0;

// Names added one by one (as every member name of parsed text is) go to the
// free items first, then at the end; the whole run costs memory traffic in
// proportion to the number of names, as the table grows geometrically.
TEST_F(VariableTest, AddingManyNamesCostsInProportionToTheirNumber) {
  for (bool global : {false, true}) {
    SCOPED_TRACE(global ? "global table" : "instance table");
    Code_Variable_Init(4, 4);
    ZQObjectBase* object = global ? GlobalObject() : SomeInstance();
    int32_t kind = global ? VARIABLE_GLOBAL : VARIABLE_SELF;
    Code_Variable_Register("first", kind, 0);
    Code_Variable_Register("fourth", kind, 3);  // items 1 and 2 free below the count
    constexpr int32_t kNames = 50000;
    g_allocated = 0;
    MemoryManager_SetRecorder([](const void*, size_t size) { g_allocated += size; });
    std::vector<int32_t> slots;
    for (int32_t i = 0; i < kNames; ++i) slots.push_back(Code_Variable_FindOrAddSlot(object, ("n" + std::to_string(i)).c_str()));
    MemoryManager_SetRecorder(nullptr);
    EXPECT_LT(g_allocated, size_t(200) * kNames);
    EXPECT_EQ(1, slots[0]);
    EXPECT_EQ(2, slots[1]);
    for (int32_t i = 2; i < kNames; ++i) ASSERT_EQ(i + 2, slots[i]) << i;
    EXPECT_EQ(kNames + 2, Code_Variable_FindOrAddSlot(object, "n" "last"));
    EXPECT_EQ(3, Code_Variable_FindSlot(object, "fourth"));
    EXPECT_EQ(kNames + 1, Code_Variable_FindSlot(object, ("n" + std::to_string(kNames - 1)).c_str()));
    EXPECT_STREQ("n7", Code_Variable_GetName(nullptr, global ? VARIABLE_GLOBAL : VARIABLE_SELF, VARIABLE_ID_BASE + 9));
  }
}

TEST_F(VariableTest, GlobalObjectUsesTheGlobalTableWithoutScriptObjects) {
  EXPECT_EQ(Code_Variable_FindOrAddSlot(GlobalObject(), "lives"), 0);
  EXPECT_EQ(Code_Variable_FindSlot(GlobalObject(), "lives"), 0);
  EXPECT_EQ(Code_Variable_FindSlot(SomeInstance(), "lives"), -1);
  ScriptObjectMode = true;
  // In script-object mode the global object keeps every variable under its
  // name's instance slot, as any object keeps its properties: a global the
  // game data declared is found there, where its code's accesses land, under
  // a slot no other name shares.
  int32_t lives = Code_Variable_FindSlot(GlobalObject(), "lives");
  EXPECT_GE(lives, 0);
  EXPECT_EQ(Code_Variable_GlobalCell(0), lives);
  int32_t fresh = Code_Variable_FindOrAddSlot(GlobalObject(), "fresh");
  EXPECT_GE(fresh, 0);
  EXPECT_NE(fresh, lives);
  EXPECT_EQ(Code_Variable_FindSlot(SomeInstance(), "fresh"), fresh);
  EXPECT_EQ(Code_Variable_FindSlot(GlobalObject(), "fresh"), fresh);
}

TEST_F(VariableTest, InstanceSlotBeyondTheTableIsFoundThroughTheMap) {
  EXPECT_EQ(Code_Variable_Register("far", VARIABLE_SELF, 50), 100050);
  EXPECT_EQ(Code_Variable_FindInstanceSlot("far"), 50);
  EXPECT_EQ(Code_Variable_Lookup("far", 1), 100050);
}

// A name added at run time never takes a slot the map holds for a name
// registered past the table: the two would share one value, and the
// registered name would lose its item. The table takes that name when it
// reaches the slot.
TEST_F(VariableTest, NamesAddedAtRunTimeSkipSlotsTheMapHolds) {
  Code_Variable_Init(0, 2);
  Code_Variable_Register("aa", VARIABLE_SELF, 0);
  Code_Variable_Register("far", VARIABLE_SELF, 3);
  Code_Variable_Register("farther", VARIABLE_SELF, 5);
  std::vector<int32_t> slots;
  for (const char* name : {"n1", "n2", "n3", "n4", "n5"})
    slots.push_back(Code_Variable_FindOrAddSlot(SomeInstance(), name));
  EXPECT_EQ(slots, (std::vector<int32_t>{1, 2, 4, 6, 7}));
  EXPECT_EQ(Code_Variable_FindInstanceSlot("far"), 3);
  EXPECT_EQ(Code_Variable_FindInstanceSlot("farther"), 5);
  EXPECT_STREQ(Code_Variable_GetName(nullptr, VARIABLE_SELF, 100003), "far");
  EXPECT_STREQ(Code_Variable_GetName(nullptr, VARIABLE_SELF, 100005), "farther");
  EXPECT_STREQ(Code_Variable_GetName(nullptr, VARIABLE_SELF, 100004), "n3");
  EXPECT_EQ(Code_Variable_InstanceCount(), 8);
}

TEST_F(VariableTest, LookupByScope) {
  Code_Variable_Register("both", VARIABLE_GLOBAL, 1);
  Code_Variable_Register("both", VARIABLE_SELF, 3);
  EXPECT_EQ(Code_Variable_Lookup("both", 3), 100003);
  EXPECT_EQ(Code_Variable_Lookup("both", 0), 100001);
  EXPECT_EQ(Code_Variable_Lookup("speed", 0), Builtin("speed"));
  EXPECT_EQ(Code_Variable_Lookup("speed", 2), Builtin("speed"));
  EXPECT_EQ(Code_Variable_Lookup("nobody", 3), -1);
}

TEST_F(VariableTest, LocalsBlockAndLocalNames) {
  // Image: names at fixed offsets; block: 2 codes.
  std::vector<uint8_t> image(128, 0);
  auto text = [&](size_t at, const char* s) { memcpy(image.data() + at, s, strlen(s) + 1); };
  text(8, "tsl_Script_walk");
  text(32, "i");
  text(40, "step");
  text(48, "tsl_Script_outer");
  text(72, "tmp");
  std::vector<uint32_t> block = {2, 2, 8, 0, 32, 0, 40, 1, 48, 0, 72};
  ASSERT_TRUE(Code_Variable_LoadLocals(reinterpret_cast<const uint8_t*>(block.data()), block.size() * 4, image.data(),
                                       image.size()));
  EXPECT_EQ(Code_Variable_LocalTableCount(), 2);
  EXPECT_STREQ(Code_Variable_GetName("tsl_Script_walk", VARIABLE_LOCAL, 100001), "step");
  EXPECT_STREQ(Code_Variable_GetName("tsl_Script_walk", VARIABLE_LOCAL_B, 100002), "<unknown variable>");
  EXPECT_STREQ(Code_Variable_GetName("tsl_Script_outer_inner", VARIABLE_LOCAL, 100000), "<unknown variable>");
  // A function declared inside a script shares its bytecode, and with it the
  // script's locals.
  NestedFunction nested;
  ASSERT_TRUE(nested.Load());
  EXPECT_STREQ(Code_Variable_GetName("tsl_Script_outer_inner", VARIABLE_LOCAL, 100000), "<unknown variable>");
  ScriptObjectMode = true;
  EXPECT_STREQ(Code_Variable_GetName("tsl_Script_outer_inner", VARIABLE_LOCAL, 100000), "tmp");
  // Locals are looked up by name only in the code that runs (vm_test).
  EXPECT_EQ(Code_Variable_Lookup("step", 2), -1);

  // A block whose counts run past its end is refused.
  std::vector<uint32_t> cut = {3, 2, 8, 0};
  testing::internal::CaptureStdout();
  EXPECT_FALSE(Code_Variable_LoadLocals(reinterpret_cast<const uint8_t*>(cut.data()), cut.size() * 4, image.data(),
                                        image.size()));
  testing::internal::GetCapturedStdout();
}

TEST_F(VariableTest, FlatListOfTheOlderLayout) {
  NewerDataLayout = false;
  EXPECT_EQ(Code_Variable_FindOrAdd("x"), Builtin("x"));  // a built-in
  EXPECT_EQ(Code_Variable_FindOrAdd("alpha"), 100000);
  EXPECT_EQ(Code_Variable_FindOrAdd("beta"), 100001);
  EXPECT_EQ(Code_Variable_FindOrAdd("alpha"), 100000);
  EXPECT_EQ(Code_Variable_FindFlat("beta"), 100001);
  EXPECT_EQ(Code_Variable_FindFlat("x"), -1);
  EXPECT_STREQ(Code_Variable_GetName("any", VARIABLE_GLOBAL, 100001), "beta");
  EXPECT_STREQ(Code_Variable_GetName("any", VARIABLE_GLOBAL, 100002), "<unknown variable>");
}

TEST_F(VariableTest, ValueLayerLooksNamesUpHere) {
  Code_Variable_Register("hp", VARIABLE_SELF, 1);
  EXPECT_EQ(Value_FindVariableSlot("hp"), 1);
  EXPECT_EQ(Value_FindVariableSlot("mp"), -1);
  EXPECT_EQ(Value_FindOrAddVariableSlot("mp"), 0);
  EXPECT_EQ(Value_InstanceVariableCount(), 2);
}

}  // namespace
