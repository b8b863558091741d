// The built-in variable table: registration order and lookup, get and set on
// instances and targets, global variables, the global scope chain and the
// globals section of saved games.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include <cstring>
#include <string>

#include "Base/MurmurHash3.h"
#include "Code/Code_Function.h"
#include "Code/Code_Serialise.h"
#include "Javascript/RefArray.h"
#include "Javascript/ScriptRef.h"
#include "Support/MemoryStream.h"
#include "VariableTestSupport.h"

namespace {

using variabletest::Get;
using variabletest::kGlobalFn;
using variabletest::kGlobalScore;
using variabletest::kHp;
using variabletest::kName;
using variabletest::Real;
using variabletest::Set;
using variabletest::VariableFixture;

class VariableBuiltInTest : public VariableFixture {};

// The literal ids pin the order of registration: an entry inserted ahead of alarm would move alarm
// off 16 and shift the later literal rows with it. Scripts' view of a variable is the id, so the
// rows check the way from name to id and back again.
TEST_F(VariableBuiltInTest, RegistrationOrderFixesTheIds) {
  // The last two rows are relative: fps has to sit directly before fps_real, and browser_height
  // has to be the final entry, whatever their absolute ids are.
  struct Case {
    const char* name;
    int32_t id;
    bool canSet;
  } cases[] = {{"x", 0, true},
               {"y", 1, true},
               {"in_collision_tree", 13, false},
               {"alarm", 16, true},
               {"bbox_left", 21, false},
               {"timeline_loop", 51, true},
               {"async_load", 52, false},
               {"phy_active", 66, true},
               {"webgl_enabled", 84, false},
               {"layer", 85, true},
               {"argument_relative", 86, false},
               {"argument0", 88, true},
               {"argument15", 103, true},
               {"room", 111, true},
               {"fps", Variable_BuiltIn_Find("fps_real") - 1, false},
               {"browser_height", BuiltinVariableCount - 1, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(Variable_BuiltIn_Find(c.name), c.id) << c.name;
    // The id indexes the table on the next line. If fps_real were not registered, the lookup would
    // give -1 and the fps row would carry -2, so the test must stop here.
    ASSERT_GE(c.id, 0) << c.name;
    EXPECT_EQ(BuiltinVariables[c.id].canSet, c.canSet) << c.name;
    EXPECT_STREQ(Variable_BuiltIn_GetName(c.id), c.name);
  }
  // This is the id of argument_relative in the rows above, so layer at 85 is the last entry before
  // the boundary.
  EXPECT_EQ(FirstGameVariableIndex, 86);
  EXPECT_EQ(BuiltinVariables[Variable_BuiltIn_Find("background_color")].canSet, true);
}

// A failed lookup by name gives -1 and a failed lookup by id gives a null pointer. Names are case
// sensitive, which is why "X" does not find x.
TEST_F(VariableBuiltInTest, UnknownNamesAndIndexes) {
  EXPECT_EQ(Variable_BuiltIn_Find("no_such_variable"), -1);
  EXPECT_EQ(Variable_BuiltIn_Find("X"), -1);
  // A name whose masked hash equals that of "x" is still told apart.
  uint32_t home = (Hash_String("x") & 0x7fffffffu) & 127u;
  std::string twin;
  // Tries twin0, twin1 and so on until the low seven bits of the hash match those of x. With 128
  // possible values a match turns up after roughly that many tries, and the loop ends because twin
  // is then no longer empty.
  for (int n = 0; twin.empty(); ++n) {
    std::string candidate = "twin" + std::to_string(n);
    if (((Hash_String(candidate.c_str()) & 0x7fffffffu) & 127u) == home) twin = candidate;
  }
  EXPECT_EQ(Variable_BuiltIn_Find(twin.c_str()), -1);
  // The two indexes lie just outside either end of the valid range, which runs from 0 to
  // BuiltinVariableCount - 1.
  EXPECT_EQ(Variable_BuiltIn_GetName(-1), nullptr);
  EXPECT_EQ(Variable_BuiltIn_GetName(BuiltinVariableCount), nullptr);
}

bool Zero(CInstance*, int32_t, RValue* out) {
  RValue_MakeReal(out, 0.0);
  return true;
}

// Each filler name carries the id it should receive, so finding filler499 at 499 shows that ids
// are handed out without gaps up to the limit.
TEST_F(VariableBuiltInTest, TheTableHoldsFiveHundredEntries) {
  for (int32_t n = BuiltinVariableCount; n < BUILTIN_VARIABLE_MAX; ++n)
    Variable_BuiltIn_Add(("filler" + std::to_string(n)).c_str(), Zero, nullptr);
  EXPECT_EQ(BuiltinVariableCount, 500);
  EXPECT_EQ(Variable_BuiltIn_Find("filler499"), 499);
  // An entry beyond the limit is dropped: the count stays at 500 and the name cannot be found
  // afterwards.
  Variable_BuiltIn_Add("one_too_many", Zero, nullptr);
  EXPECT_EQ(BuiltinVariableCount, 500);
  EXPECT_EQ(Variable_BuiltIn_Find("one_too_many"), -1);
}

// room and fps have table entries but no handlers in this fixture; Variable_Game_Bind, which the
// game variable tests call, supplies them. The entry for room has canSet true and still refuses
// the store, so canSet alone does not promise that a store succeeds.
TEST_F(VariableBuiltInTest, UnboundFamiliesReadUndefinedAndRefuseStores) {
  CInstance* i = Make(0, 0);
  RValue out;
  EXPECT_FALSE(Variable_GetValue(i, Variable_BuiltIn_Find("room"), ARRAY_INDEX_NONE, &out));
  EXPECT_EQ(RValue_Kind(&out), VALUE_UNDEFINED);
  RValue v = Real(3);
  EXPECT_FALSE(Variable_SetValue(i, Variable_BuiltIn_Find("room"), ARRAY_INDEX_NONE, &v));
  EXPECT_FALSE(Variable_SetValue(i, Variable_BuiltIn_Find("fps"), ARRAY_INDEX_NONE, &v));
}

bool FortyTwo(CInstance*, int32_t, RValue* out) {
  RValue_MakeReal(out, 42.0);
  return true;
}

// Binding fills in an entry that is already registered and keeps its id. The null setter leaves
// canSet false, and a name that is not in the table makes the bind return false.
TEST_F(VariableBuiltInTest, BindGivesAnEntryItsHandlers) {
  int32_t id = Variable_BuiltIn_Find("score");
  EXPECT_TRUE(Variable_BuiltIn_Bind("score", FortyTwo, nullptr));
  EXPECT_EQ(Variable_BuiltIn_Find("score"), id);
  EXPECT_FALSE(BuiltinVariables[id].canSet);
  // The read passes no instance, which works because FortyTwo ignores that argument.
  EXPECT_EQ(Get(nullptr, "score"), 42.0);
  EXPECT_FALSE(Variable_BuiltIn_Bind("not_a_variable", FortyTwo, nullptr));
}

// The instance has four slots from the start, but a read fails until something has been stored, so
// the same read of kHp is expected to fail first and succeed after the store.
TEST_F(VariableBuiltInTest, SelfVariablesWithArrayIndexes) {
  CInstance* i = Make(0, 0);
  ASSERT_EQ(i->slotCount, 4u);
  RValue out;
  EXPECT_FALSE(Variable_GetValue(i, kHp, ARRAY_INDEX_NONE, &out));  // no slot yet
  RValue v = Real(7);
  EXPECT_TRUE(Variable_SetValue(i, kHp, ARRAY_INDEX_NONE, &v));
  EXPECT_TRUE(Variable_GetValue(i, kHp, ARRAY_INDEX_NONE, &out));
  EXPECT_EQ(out.val, 7.0);
  v = Real(9);
  EXPECT_TRUE(Variable_SetValue(i, kName, 32000 * 1 + 2, &v));  // row 1, column 2
  EXPECT_TRUE(Variable_GetValue(i, kName, 32002, &out));
  EXPECT_EQ(out.val, 9.0);
  EXPECT_FALSE(Variable_GetValue(i, kName, 5, &out));  // row 0 is empty
  RValue_Free(&out);
}

// An instance made before any instance variable was declared (an old-layout
// game declares none) still keeps what is stored in it.
TEST_F(VariableBuiltInTest, InstanceWithoutDeclaredSlotsKeepsSelfVariables) {
  // The hooks have to be cleared before Make, because the slot count is settled when the instance
  // is made. The store below then has to provide room for the value in an instance that starts
  // with none.
  Value_SetVariableNameHooks(nullptr);
  CInstance* i = Make(0, 0);
  ASSERT_EQ(i->slotCount, 0u);
  RValue v = Real(1);
  EXPECT_TRUE(Variable_SetValue(i, kHp, ARRAY_INDEX_NONE, &v));
  RValue out;
  ASSERT_TRUE(Variable_GetValue(i, kHp, ARRAY_INDEX_NONE, &out));
  EXPECT_EQ(VALUE_REAL, RValue_Kind(&out));
  EXPECT_EQ(1.0, out.val);
}

// Variable 0 is x, so the value read tells which instance answered: 5 is a and 6 is b. Target -3
// takes the first active instance, 1 reaches instances of the child object through its parent, 2
// names their object directly, and 100002 is an instance id. The failing rows are an object
// without instances, an unknown object, -4 and an unknown instance id.
TEST_F(VariableBuiltInTest, ReadsOnTargets) {
  world_.AddObject(1, "obj_parent");
  world_.AddObject(2, "obj_child", 1);
  world_.AddObject(3, "obj_lonely");
  CInstance* a = Make(5, 0, 100001, 2, true);
  CInstance* b = Make(6, 0, 100002, 2, true);
  InstanceIdMap_Add(a);
  InstanceIdMap_Add(b);
  RValue out;
  struct Case {
    int32_t target;
    bool ok;
    double x;
  } cases[] = {{-3, true, 5}, {1, true, 5}, {2, true, 5}, {100002, true, 6}, {3, false, 0},
               {99, false, 0}, {-4, false, 0}, {100099, false, 0}};
  for (const Case& c : cases) {
    bool ok = Variable_GetValueOnTarget(c.target, 0, ARRAY_INDEX_NONE, &out);
    EXPECT_EQ(ok, c.ok) << c.target;
    // The flag has to mirror the result of the read just made, since callers such as the value
    // layer ask for it separately.
    EXPECT_EQ(VariableAccessFailed, !c.ok) << c.target;
    if (c.ok) {
      EXPECT_EQ(out.val, c.x) << c.target;
    }
  }
  // A read that finds no target only sets the flag and leaves the error message empty; a store
  // that finds none raises an error, as a later test shows.
  EXPECT_TRUE(std::string(Error_LastMessage()).empty());
  // Destroyed and deactivated instances are skipped.
  a->instanceFlags |= INSTANCE_DEACTIVATED;
  // With a deactivated, the first usable instance is b, so the answer changes from 5 to 6.
  EXPECT_TRUE(Variable_GetValueOnTarget(-3, 0, ARRAY_INDEX_NONE, &out));
  EXPECT_EQ(out.val, 6.0);
  b->instanceFlags |= INSTANCE_DESTROYED;
  // Being in the id map is not enough: b is still listed under 100002, but its destroyed flag
  // hides it.
  EXPECT_FALSE(Variable_GetValueOnTarget(100002, 0, ARRAY_INDEX_NONE, &out));
  EXPECT_STREQ(Variable_GetTargetObjectName(-3), "<unknown_object>");
  EXPECT_TRUE(VariableAccessFailed);
  EXPECT_STREQ(Variable_GetTargetObjectName(2), "obj_child");
  // An instance id is answered with the name of that instance's object, here even though a is
  // deactivated.
  EXPECT_STREQ(Variable_GetTargetObjectName(100001), "obj_child");
  // The test put these pointers into the map by hand, so it also takes them out before the
  // instances go away.
  InstanceIdMap_Remove(100001, a);
  InstanceIdMap_Remove(100002, b);
}

TEST_F(VariableBuiltInTest, PendingInstancesBelongToTheirObject) {
  world_.AddObject(1, "obj_parent");
  world_.AddObject(2, "obj_child", 1);
  CInstance* a = Make(8, 0, 100001, -1, false);
  // The instance is made with object index -1 and only then given 2, so the pending list is what
  // leads from an object to it. Target 1 is the parent of 2, which shows that the parent chain is
  // followed for pending instances too.
  a->i_objindex = 2;
  InstancePendingList_AddOnce(&PendingActivationList, a);
  RValue out;
  EXPECT_TRUE(Variable_GetValueOnTarget(1, 0, ARRAY_INDEX_NONE, &out));
  EXPECT_EQ(out.val, 8.0);
  RValue v = Real(12);
  EXPECT_TRUE(Variable_SetValueOnTarget(1, 0, ARRAY_INDEX_NONE, &v));
  EXPECT_EQ(a->i_x, 12.0f);
}

// A store reaches all the matching instances, where a read takes one. That is why both a and b are
// checked after the store on -3, and why hp is read back from b, the second instance.
TEST_F(VariableBuiltInTest, WritesOnTargets) {
  world_.AddObject(1, "obj_player");
  CInstance* a = Make(0, 0, 100001, 1, true);
  CInstance* b = Make(0, 0, 100002, 1, true);
  // Only b is addressed by its id below, so only b needs an entry in the map.
  InstanceIdMap_Add(b);
  RValue v = Real(30);
  EXPECT_TRUE(Variable_SetValueOnTarget(-3, 0, ARRAY_INDEX_NONE, &v));
  EXPECT_EQ(a->i_x, 30.0f);
  EXPECT_EQ(b->i_x, 30.0f);
  v = Real(4);
  EXPECT_TRUE(Variable_SetValueOnTarget(1, kHp, ARRAY_INDEX_NONE, &v));
  RValue out;
  EXPECT_TRUE(Variable_GetValue(b, kHp, ARRAY_INDEX_NONE, &out));
  EXPECT_EQ(out.val, 4.0);
  // Neither refusal raises an error: the first target exists but its id variable does not take the
  // store, and -7 names no instance.
  EXPECT_FALSE(Variable_SetValueOnTarget(100002, Variable_BuiltIn_Find("id"), ARRAY_INDEX_NONE, &v));
  EXPECT_FALSE(Variable_SetValueOnTarget(-7, 0, ARRAY_INDEX_NONE, &v));
  EXPECT_TRUE(std::string(Error_LastMessage()).empty());
  InstanceIdMap_Remove(100002, b);
}

TEST_F(VariableBuiltInTest, WritesThatFindNoInstanceRaise) {
  world_.AddObject(4, "obj_empty");
  g_Error.suppressed = true;
  RValue v = Real(1);
  // An index in the object range is reported with the object's name, or with '(null)' when there
  // is no such object. An instance id such as 100500 is reported without a name.
  struct Case {
    int32_t target;
    const char* message;
  } cases[] = {{4, "Unable to find any instance for object index '4' name 'obj_empty'"},
               {77, "Unable to find any instance for object index '77' name '(null)'"},
               {100500, "Unable to find any instance for object index '100500'"}};
  for (const Case& c : cases) {
    // Cleared for each row, so that a message left by the row before cannot pass for this one.
    Error_Reset();
    EXPECT_FALSE(Variable_SetValueOnTarget(c.target, 0, ARRAY_INDEX_NONE, &v));
    EXPECT_STREQ(Error_LastMessage(), c.message);
  }
  // Without a room even target -3 finds nothing, and unlike -7 in the test above it raises an
  // error.
  instancetest::TheWorld().hasRoom = false;
  Error_Reset();
  EXPECT_FALSE(Variable_SetValueOnTarget(-3, 0, ARRAY_INDEX_NONE, &v));
  EXPECT_STREQ(Error_LastMessage(), "Unable to find any instance for object index '-3'");
  g_Error.suppressed = false;
}

TEST_F(VariableBuiltInTest, TheValueLayerReportsAMissingTargetWithTheObjectName) {
  world_.AddObject(4, "obj_empty");
  const VariableTargetHooks* hooks = Value_GetVariableTargetHooks();
  RValue out;
  // accessFailed reports on the latest read, so the read has to come first.
  EXPECT_FALSE(hooks->getValueOnTarget(4, 0, ARRAY_INDEX_NONE, &out));
  EXPECT_TRUE(hooks->accessFailed());
  EXPECT_STREQ(hooks->objectName(4), "obj_empty");
  EXPECT_STREQ(hooks->objectName(100001), "<undefined>");
}

// Gives the registered name a handler to point at; the test checks that the handler is there and
// does not call it.
void TestHandler(RValue& result, CInstance*, CInstance*, int, RValue*) { RValue_MakeReal(&result, 5.0); }

// A global that holds no value but shares its name with a registered function reads as a reference
// to that function. Once a value is stored in the global, the value wins.
TEST_F(VariableBuiltInTest, GlobalsAndTheBuiltinFunctionFallback) {
  Function_Clear();
  Function_Add("test_builtin_fn", TestHandler, 0, -1);
  RValue out;
  EXPECT_TRUE(Variable_Global_Get(kGlobalFn, ARRAY_INDEX_NONE, &out));
  ASSERT_EQ(RValue_Kind(&out), VALUE_OBJECT);
  EXPECT_NE(static_cast<CScriptRef*>(out.pObj)->handler, nullptr);
  RValue_Free(&out);

  RValue v = Real(11);
  Variable_Global_Set(kGlobalFn, ARRAY_INDEX_NONE, &v);
  EXPECT_TRUE(Variable_Global_Get(kGlobalFn, ARRAY_INDEX_NONE, &out));
  EXPECT_EQ(out.val, 11.0);
  // Slots in the global object count from VARIABLE_ID_BASE, so kGlobalFn lives in slot 1, as
  // kGlobalScore does in slot 0.
  EXPECT_EQ(global_->FindVar(1)->flags, 7u);

  // No function goes by this name, so the value stays unset, yet the read still returns true. A
  // missing instance variable returns false instead.
  EXPECT_TRUE(Variable_Global_Get(kGlobalScore, ARRAY_INDEX_NONE, &out));
  EXPECT_EQ(RValue_Kind(&out), VALUE_UNSET);
  Function_Clear();
}

TEST_F(VariableBuiltInTest, GlobalScopeChain) {
  ZQObjectBase* outer = ZQObjectBase::Alloc(4, static_cast<int32_t>(VALUE_UNSET), false);
  global_->outerScope = outer;
  RValue out;
  // With the variable in neither scope, reading succeeds with an unset value and deleting
  // something absent counts as success.
  EXPECT_TRUE(GlobalScope_GetVar(kGlobalScore, ARRAY_INDEX_NONE, &out));
  EXPECT_EQ(RValue_Kind(&out), VALUE_UNSET);
  EXPECT_TRUE(GlobalScope_DeleteVar(kGlobalScore, ARRAY_INDEX_NONE));

  // A variable held by the outer scope is read and written there.
  RValue v = Real(3);
  RValue* cell = outer->FindOrAllocVar(0);
  *cell = v;
  // Cleared after the assignment, so that the cell has no flags whatever the copy left in them.
  cell->flags = 0;  // not deletable
  EXPECT_TRUE(GlobalScope_GetVar(kGlobalScore, ARRAY_INDEX_NONE, &out));
  EXPECT_EQ(out.val, 3.0);
  v = Real(4);
  GlobalScope_SetVar(kGlobalScore, ARRAY_INDEX_NONE, &v);
  EXPECT_EQ(outer->FindVar(0)->val, 4.0);
  // A store into an existing variable changes the value and keeps the flags, so it cannot make the
  // variable deletable.
  EXPECT_EQ(outer->FindVar(0)->flags, 0u);
  EXPECT_FALSE(GlobalScope_DeleteVar(kGlobalScore, ARRAY_INDEX_NONE));
  EXPECT_EQ(outer->FindVar(0)->val, 4.0);

  // A new variable goes to the global object, deletable.
  v = Real(6);
  GlobalScope_SetVar(VARIABLE_ID_BASE + 2, ARRAY_INDEX_NONE, &v);
  EXPECT_EQ(global_->FindVar(2)->flags, 7u);
  EXPECT_TRUE(GlobalScope_DeleteVar(VARIABLE_ID_BASE + 2, ARRAY_INDEX_NONE));
  // Deleting leaves the slot in place with an unset value, so FindVar still returns a cell here.
  EXPECT_EQ(RValue_Kind(global_->FindVar(2)), VALUE_UNSET);
  // The global object must let go of the outer scope before it is freed, or it would be left
  // pointing at released memory.
  global_->outerScope = nullptr;
  ZQObjectBase::Free(outer, false);
}

// Flags are stored by id minus VARIABLE_ID_BASE, so the valid positions are 0 to 9999 and the last
// check is one past the end. The plain 3 reads false although position 3 is set, because ids below
// the base are not taken as positions.
TEST_F(VariableBuiltInTest, GlobalFlags) {
  EXPECT_EQ(GlobalVarFlags_Length(), 10000);
  EXPECT_FALSE(GlobalVarFlags_IsSet(VARIABLE_ID_BASE + 3));
  GlobalVarFlags_Set(VARIABLE_ID_BASE + 3);
  GlobalVarFlags_Set(5);  // below 100000: ignored
  EXPECT_TRUE(GlobalVarFlags_IsSet(VARIABLE_ID_BASE + 3));
  EXPECT_FALSE(GlobalVarFlags_IsSet(3));
  EXPECT_FALSE(GlobalVarFlags_IsSet(VARIABLE_ID_BASE + 10000));
}

TEST_F(VariableBuiltInTest, GlobalsRoundTripThroughASavedGame) {
  RValue v = Real(2.5);
  Variable_Global_Set(kGlobalScore, ARRAY_INDEX_NONE, &v);
  RValue s;
  RValue_InitString(&s, "fennet");
  s.flags = 0;
  Variable_Global_Set(VARIABLE_ID_BASE + 2, ARRAY_INDEX_NONE, &s);
  // The global keeps its text after this release, which the load and the second save below depend
  // on.
  RValue_Free(&s);
  GlobalVarFlags_Set(VARIABLE_ID_BASE + 1);
  MemoryStream saved;
  Variable_Global_Save(&saved);
  // The sum is the count, a number as kind and eight bytes, an unset value as kind alone, the text
  // as kind and seven bytes for its six letters and one more, another unset value, the flag count,
  // and 10000 flags of four bytes: 40039 in all.
  EXPECT_EQ(saved.GetPosition(), 4 + (4 + 8) + 4 + (4 + 7) + 4 + 4 + 10000 * 4);

  // Overwrites the four globals, and the flags after them, so that what is read later can only
  // have come from the file.
  for (int32_t n = 0; n < 4; ++n) {
    RValue zero = Real(0);
    Variable_Global_Set(VARIABLE_ID_BASE + n, ARRAY_INDEX_NONE, &zero);
  }
  GlobalVarFlags_Init();
  saved.SetPosition(0);
  EXPECT_TRUE(Variable_Global_Load(&saved));
  RValue out;
  Variable_Global_Get(kGlobalScore, ARRAY_INDEX_NONE, &out);
  EXPECT_EQ(out.val, 2.5);
  Variable_Global_Get(VARIABLE_ID_BASE + 2, ARRAY_INDEX_NONE, &out);
  EXPECT_STREQ(RValue_StringText(&out), "fennet");
  RValue_Free(&out);
  EXPECT_TRUE(GlobalVarFlags_IsSet(VARIABLE_ID_BASE + 1));
  EXPECT_EQ(GlobalVarFlags_Length(), 10000);

  MemoryStream again;
  Variable_Global_Save(&again);
  // Loading left saved at the end of what it read, so equal positions also show that a load
  // consumes as many bytes as a save writes. Comparing the bytes covers globals 1 and 3, which are
  // not read back one by one.
  ASSERT_EQ(again.GetPosition(), saved.GetPosition());
  EXPECT_EQ(memcmp(again.GetData(), saved.GetData(), static_cast<size_t>(saved.GetPosition())), 0);
}

TEST_F(VariableBuiltInTest, AnEmptyFlagArrayInTheFileEmptiesTheFlags) {
  MemoryStream file;
  file.WriteInt32(variabletest::kGlobalCount);
  for (int n = 0; n < variabletest::kGlobalCount; ++n) file.WriteInt32(5);  // undefined values
  // A flag count of zero is taken literally: the array shrinks from 10000 to nothing, and even the
  // first global id then reads as not set.
  file.WriteInt32(0);
  file.SetPosition(0);
  EXPECT_TRUE(Variable_Global_Load(&file));
  EXPECT_EQ(GlobalVarFlags_Length(), 0);
  EXPECT_FALSE(GlobalVarFlags_IsSet(VARIABLE_ID_BASE));
}

TEST_F(VariableBuiltInTest, AnotherGlobalCountRaisesAndGoesOn) {
  MemoryStream file;
  // The file claims two globals but carries kGlobalCount values. The difference is reported as an
  // error, and the load still returns true.
  file.WriteInt32(2);
  for (int n = 0; n < variabletest::kGlobalCount; ++n) file.WriteInt32(5);
  file.WriteInt32(0);
  file.SetPosition(0);
  g_Error.suppressed = true;
  EXPECT_TRUE(Variable_Global_Load(&file));
  EXPECT_STREQ(Error_LastMessage(), "Save game format has changed");
  g_Error.suppressed = false;
}

TEST_F(VariableBuiltInTest, DamagedSavedGlobalsFailAndChangeNothing) {
  RValue kept = Real(7);
  Variable_Global_Set(VARIABLE_ID_BASE + 2, ARRAY_INDEX_NONE, &kept);
  RValue before = Real(3);
  Variable_Global_Set(kGlobalScore, ARRAY_INDEX_NONE, &before);
  // Two good values, then the file ends inside the third.
  MemoryStream cut;
  cut.WriteInt32(variabletest::kGlobalCount);
  cut.WriteInt32(0);  // a number
  cut.WriteReal(1.0);
  cut.WriteInt32(5);  // undefined
  cut.WriteInt32(0);  // a number whose payload is missing
  // A written stream's size is its capacity: read through a view of the written bytes only.
  int64_t written = cut.GetPosition();
  cut.SetPosition(0);
  MemoryStream file;
  ASSERT_EQ(file.CopyFrom(&cut, written, true), written);
  file.SetPosition(0);
  EXPECT_FALSE(Variable_Global_Load(&file));
  // The file holds 1.0 for this global, so still reading 3.0 shows that nothing is stored until
  // the whole section has been read.
  RValue out;
  Variable_Global_Get(kGlobalScore, ARRAY_INDEX_NONE, &out);
  EXPECT_EQ(out.val, 3.0);  // the good values before the damage are not taken either
  Variable_Global_Get(VARIABLE_ID_BASE + 2, ARRAY_INDEX_NONE, &out);
  EXPECT_EQ(out.val, 7.0);
  // A failed load also puts the stream back where it started.
  EXPECT_EQ(file.GetPosition(), 0);

  // Whole values, but a flag array longer than the data.
  MemoryStream flags;
  flags.WriteInt32(variabletest::kGlobalCount);
  for (int n = 0; n < variabletest::kGlobalCount; ++n) flags.WriteInt32(5);
  // Announces 1000 flags but supplies one. The existing flags must keep their length, so the new
  // count may not be applied before the data is known to be there.
  flags.WriteInt32(1000);
  flags.WriteInt32(1);
  flags.SetPosition(0);
  const int32_t flagsBefore = GlobalVarFlags_Length();
  EXPECT_FALSE(Variable_Global_Load(&flags));
  EXPECT_EQ(GlobalVarFlags_Length(), flagsBefore);
}

TEST_F(VariableBuiltInTest, DumpNamesMarksReadOnlyEntries) {
  // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
  // pointer to a literal.
  char dir[] = "/tmp/vnamesXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  // The dump goes to vnames.txt in the current directory, so the test works in a fresh one and
  // returns to the old one afterwards. The file is removed first, since rmdir only takes an empty
  // directory.
  ASSERT_EQ(chdir(dir), 0);
  Variable_BuiltIn_DumpNames();
  FILE* f = fopen("vnames.txt", "r");
  ASSERT_NE(f, nullptr);
  char line[128];
  std::string first, fourteenth;
  // Lines follow the ids from 0, so the fourteenth line is id 13, in_collision_tree, whose star
  // marks it as read-only.
  for (int n = 0; n < 14 && fgets(line, sizeof line, f) != nullptr; ++n) {
    if (n == 0) first = line;
    if (n == 13) fourteenth = line;
  }
  fclose(f);
  remove("vnames.txt");
  ASSERT_EQ(chdir(old), 0);
  rmdir(dir);
  EXPECT_EQ(first, "x\n");
  EXPECT_EQ(fourteenth, "in_collision_tree*\n");
}

// The game data tool refuses these names on instance scopes without the
// lookup kind: its list must be the table's.
TEST_F(VariableBuiltInTest, TheGameDataToolKnowsEveryBuiltInName) {
  FILE* f = fopen(ZQ_GAMEDATA_BUILTIN_VARIABLES, "r");
  ASSERT_NE(f, nullptr) << ZQ_GAMEDATA_BUILTIN_VARIABLES;
  std::string listed, registered;
  char line[128];
  while (fgets(line, sizeof line, f) != nullptr)
    if (line[0] != '#') listed += line;
  fclose(f);
  // Both texts are compared whole, so the list has to match in order as well as in content. Lines
  // starting with # are left out of it.
  for (int32_t i = 0; i < BuiltinVariableCount; ++i) registered += std::string(Variable_BuiltIn_GetName(i)) + "\n";
  EXPECT_EQ(registered, listed);
}

}  // namespace
