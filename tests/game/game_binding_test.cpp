// A test record of compiled functions, written the way the game's own are,
// bound by name to a tool-made game (tests/game/fixtures/bind_game.json) and
// run through the runner's code path: code units through ExecuteCode, scripts
// through Script_Perform and through their function index.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Code/CodeTestSupport.h"
#include "Code/Code_Function.h"
#include "Code/Code_Variable.h"
#include "Code/Variable_BuiltIn.h"
#include "Javascript/Instance.h"
#include "Javascript/Instance_Services.h"
#include "Javascript/RefString.h"
#include "Platform/MemoryManager.h"
#include "Runner/Code_Link.h"
#include "Runner/Runner_Load.h"
#include "Script/Script_Main.h"
#include "game/Game_Calls.h"
#include "game/Game_Record.h"
#include "game/Game_Variables.h"

namespace {

using namespace game;

// ---- The test record ----------------------------------------------------------------

// Own variables by slot, and the references the binding fills.
enum : int32_t { kHp = 0, kScore = 1, kLabel = 2 };
// The last member of each reference is its id. Own variables already carry their slot (hp 0, score
// 1, label 2, as in the enum above), while x and alarm start at -1 until the load fills in the
// built-in's id. The list ends at the null pointer, so a new reference goes before it.
CompiledVariableRef g_hp{"hp", 0}, g_score{"score", 1}, g_label{"label", 2};
CompiledVariableRef g_x{"x", -1}, g_alarm{"alarm", -1};
CompiledVariableRef* g_variables[] = {&g_hp, &g_score, &g_label, &g_x, &g_alarm, nullptr};
// Ids are filled in by name during the load. The first two become the index of a registered
// built-in, the last two FUNCTION_SCRIPT_BASE plus the script's index, so one kind of reference
// can call either.
CompiledFunctionRef g_record{"game_test_record", 0}, g_fail{"game_test_fail", 0};
CompiledFunctionRef g_addHpByIndex{"add_hp", 0}, g_middleByIndex{"middle", 0};
CompiledFunctionRef* g_functions[] = {&g_record, &g_fail, &g_addHpByIndex, &g_middleByIndex, nullptr};

const RValue kFive = Number(5), kTen = Number(10), kThirty = Number(30), kNinetyNine = Number(99);
const RValue kMinusOne = Number(-1), kMinusTwo = Number(-2), kMinusThree = Number(-3), kTwenty = Number(20);

// add_hp(amount): hp += amount; return hp
void tsl_Script_add_hp(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args) {
  Frame frame("tsl_Script_add_hp", 1);
  ScriptBegin(result);
  AddAssign(Slot(self, kHp), Argument(argc, args, 0));
  frame.Line(2);
  Return(result, *Slot(self, kHp));
}

// fail_deep(): holds a text while a built-in fails; the store after it never runs.
void tsl_Script_fail_deep(CInstance* self, CInstance* other, RValue* result, int, RValue**) {
  Frame frame("tsl_Script_fail_deep", 8);
  ScriptBegin(result);
  Temp held("held while failing");
  frame.Line(9);
  Temp r;
  CallBuiltin(self, other, &r, g_fail, held);
  frame.Line(10);
  // hp is 1 when the error test runs, so a 99 there would show that execution went on past the
  // failure.
  Store(Slot(self, kHp), kNinetyNine);
}

// middle(): holds a reference to label, calls fail_deep, then would set score.
void tsl_Script_middle(CInstance* self, CInstance* other, RValue* result, int, RValue**) {
  Frame frame("tsl_Script_middle", 4);
  ScriptBegin(result);
  Temp label;
  // Adds a reference to the text in label. The error test counts references afterwards to see that
  // unwinding released this one.
  Load(&label, Slot(self, kLabel));
  frame.Line(5);
  Temp r;
  CallScript<tsl_Script_fail_deep>(self, other, &r);
  frame.Line(6);
  Store(Slot(self, kScore), kMinusOne);
}

// With x 10, hp 2 and global.score 0, one run gives x 12, alarm[2] 30, score 1, hp 7 after the
// direct call and 17 after the call by index. 17 is not above 20, so label becomes "small".
void tsl_Object_oHero_Step_0(CInstance* self, CInstance* other) {
  Frame frame("tsl_Object_oHero_Step_0", 1);
  Temp x, sum, r;
  GetBuiltin(self, g_x, &x);  // x = x + hp
  Add(&sum, *x, *Slot(self, kHp));
  frame.Line(2);
  SetBuiltin(self, g_x, *sum);
  frame.Line(3);
  SetBuiltin(self, g_alarm, kThirty, 2);  // alarm[2] = 30
  frame.Line(4);
  Increment(GlobalSlot(kScore));  // global.score++
  frame.Line(5);
  CallScript<tsl_Script_add_hp>(self, other, &r, kFive);
  frame.Line(6);
  // The temporary still holds x from before the assignment (10 in the first run), so it is read
  // again to record 12.
  GetBuiltin(self, g_x, &x);
  Temp text("step");
  CallBuiltin(self, other, &r, g_record, *Slot(self, kHp), x, text, *GlobalSlot(kScore));
  frame.Line(7);
  CallBuiltin(self, other, &r, g_addHpByIndex, kTen);  // the script through the runner's call
  frame.Line(8);
  // r now holds what add_hp returned through the runner, the hp after both additions: 17 in the
  // first run, 32 in the second.
  if (Greater(*r, kTwenty)) {
    // The temporary ends with this branch; label keeps the text alive through its own reference.
    Temp big("big");
    Store(Slot(self, kLabel), *big);
  } else {
    Temp small("small");
    Store(Slot(self, kLabel), *small);
  }
}

// Reaches the failing built-in through direct calls only, so a single unwind has to pass three
// compiled frames. The store to score must not run.
void tsl_Object_oHero_Other_10(CInstance* self, CInstance* other) {
  Frame frame("tsl_Object_oHero_Other_10", 1);
  Temp r;
  frame.Line(2);
  CallScript<tsl_Script_middle>(self, other, &r);
  frame.Line(3);
  Store(Slot(self, kScore), kMinusTwo);
}

// Calls middle through the runner, which enters compiled code again.
void tsl_Object_oHero_Other_11(CInstance* self, CInstance* other) {
  Frame frame("tsl_Object_oHero_Other_11", 1);
  Temp r;
  frame.Line(2);
  // The function index leads through the runner into a second entry of compiled code, nested in
  // the one that runs this event.
  CallBuiltin(self, other, &r, g_middleByIndex);
  frame.Line(3);
  Store(Slot(self, kScore), kMinusThree);
}

// The position in the table is the code unit's index in the fixture game: 0 to 2 are the scripts,
// 3 to 5 the events that the tests run by number. Reordering entries breaks both those numbers and
// the name check.
const CompiledCodeEntry g_table[] = {
    Script<tsl_Script_add_hp>("tsl_Script_add_hp"),
    Script<tsl_Script_fail_deep>("tsl_Script_fail_deep"),
    Script<tsl_Script_middle>("tsl_Script_middle"),
    Event<tsl_Object_oHero_Step_0>("tsl_Object_oHero_Step_0"),
    Event<tsl_Object_oHero_Other_10>("tsl_Object_oHero_Other_10"),
    Event<tsl_Object_oHero_Other_11>("tsl_Object_oHero_Other_11"),
};
// Three globals, three instance variables, the two reference lists, then the table with its
// length. The 6 is written by hand and has to follow the number of entries in g_table.
const CompiledGameRecord kTestRecord = {3, 3, g_variables, g_functions, g_table, 6};

// ---- Built-ins of the test ------------------------------------------------------------

using codetest::Record;
using codetest::Text;
// A reference to the list that Record fills, shared between tests, which is why SetUp clears it.
std::vector<std::string>& g_recorded = codetest::Recorded();

void Fail(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
  // Puts the first argument into the message, so a report also shows that the argument arrived.
  // The temporary string lives until the call returns, which keeps its c_str() valid.
  Error_Raise("game_test_fail: %s", argc > 0 ? Text(args[0]).c_str() : "");
}

// A file that can't be opened gives an empty vector, which SetUp turns into a test failure.
std::vector<uint8_t> ReadFixture() {
  std::ifstream in(ZQ_GAME_FIXTURE, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Loads the fixture game afresh for each test with kTestRecord in use, and gives it one instance,
// hero_, to run code on. Tests set the variables they depend on themselves.
class BindingTest : public codetest::CodeTest {
 protected:
  void SetUp() override {
    CodeTest::SetUp();
    GameData_Free();
    Function_Clear();
    // Registered before the load, because the load looks up the names in g_functions to fill their
    // ids.
    Function_Add("game_test_record", Record, -1, 0);
    Function_Add("game_test_fail", Fail, -1, 0);
    Code_Variable_FreeAll();
    // The built-in variables have to be registered again after the clearing, or x and alarm could
    // not be found by name.
    Variable_BuiltIn_Init();
    // What RunnerLoadGame does first: the game fills the record it is given.
    CompiledGame_Use(&kTestRecord);
    // Installs the hook called two lines below. The record must already be in use by then, since
    // the info handed to the linker is taken from it.
    Game_RegisterServices();
    CompiledGameInfo info;
    GameData_Hooks().compiledGameInfo(&info);
    Code_Link_SetCompiledGame(info);
    // Kept in a member, so the bytes outlast the GameData_Free in TearDown.
    image_ = ReadFixture();
    ASSERT_FALSE(image_.empty());
    testing::internal::CaptureStdout();
    // The stages depend on each other and stop at the first that fails. Output is captured
    // meanwhile and shown only with a failure.
    bool loaded = PreLoadGameData(image_.data(), uint32_t(image_.size())) &&
                  LoadGameData(image_.data(), uint32_t(image_.size())) && Script_Prepare();
    std::string log = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(loaded) << GameData_LastError() << log;
    g_recorded.clear();
    // Starts at x 10, the number the position checks below build on.
    hero_ = new CInstance(10, 0, 100001, 0, false);
  }
  void TearDown() override {
    // hero_ is still null if SetUp stopped early, and deleting null does nothing.
    delete hero_;
    for (CCode* c : made_) delete c;
    Script_Free();
    GameData_Free();
    Code_Variable_FreeAll();
    // The record in use is global state; dropping it and resetting the linker keeps later tests
    // from running with this game's functions.
    CompiledGame_Use(nullptr);
    Code_Link_Reset();
    CodeTest::TearDown();
  }

  // made_ owns the unit and TearDown deletes it, so callers must not.
  CCode* Code(int32_t index) {
    made_.push_back(new CCode(index, 0));
    return made_.back();
  }
  // Runs a code unit as the frame step runs an event.
  std::string RunEvent(int32_t index) {
    // Returns what the run printed. googletest allows one stdout capture at a time, so don't call
    // this while another is open.
    testing::internal::CaptureStdout();
    ExecuteCode(hero_, hero_, Code(index), nullptr, 0);
    return testing::internal::GetCapturedStdout();
  }
  RValue* Own(int32_t slot) { return Slot(hero_, slot); }

  std::vector<uint8_t> image_;
  std::vector<CCode*> made_;
  CInstance* hero_ = nullptr;
};

TEST_F(BindingTest, ReferencesAreFilledWhileTheGameLoads) {
  EXPECT_TRUE(CompiledMode);
  EXPECT_EQ(Variable_BuiltIn_Find("x"), g_x.id);
  EXPECT_EQ(Variable_BuiltIn_Find("alarm"), g_alarm.id);
  int32_t index = -1;
  ASSERT_TRUE(Function_Find("game_test_record", &index));
  EXPECT_EQ(index, g_record.id);
  // A script's reference holds an offset index, not the plain one from Script_Find.
  EXPECT_EQ(FUNCTION_SCRIPT_BASE + Script_Find("add_hp"), g_addHpByIndex.id);
  EXPECT_EQ(FUNCTION_SCRIPT_BASE + Script_Find("middle"), g_middleByIndex.id);
  // Every code unit takes its compiled function and the function's name.
  for (int32_t i = 0; i < 6; ++i) {
    CCode* code = Code(i);
    ASSERT_NE(nullptr, code->compiled) << i;
    EXPECT_STREQ(g_table[i].name, code->name);
    EXPECT_EQ(nullptr, code->code) << "no bytecode is built for compiled code";
  }
}

TEST_F(BindingTest, AnEventReadsAndWritesVariablesAndCallsBuiltinsAndScripts) {
  Store(Own(kHp), Number(2));
  Store(GlobalSlot(kScore), Number(0));
  std::string out = RunEvent(3);

  EXPECT_EQ(nullptr, g_DebugFrameHead);
  EXPECT_EQ(12.0f, hero_->i_x);                 // x = 10 + hp
  EXPECT_EQ(30, hero_->GetAlarm(2));
  ASSERT_EQ(VALUE_REAL, RValue_Kind(GlobalSlot(kScore)));
  EXPECT_EQ(1.0, GlobalSlot(kScore)->val);      // global.score++
  ASSERT_EQ(1u, g_recorded.size()) << out;
  // Recorded between the two additions, hence 7 and not 17.
  EXPECT_EQ("7,12,step,1", g_recorded[0]);      // hp after add_hp(5)
  EXPECT_EQ(17.0, Own(kHp)->val);               // and add_hp(10) through its index
  EXPECT_EQ("small", Text(*Own(kLabel)));

  // The same slot as the runner's own variable access sees it.
  RValue seen;
  // The runner addresses an own variable by VARIABLE_ID_BASE plus its slot number, so both routes
  // must reach the same value.
  Variable_GetValue(hero_, VARIABLE_ID_BASE + kHp, ARRAY_INDEX_NONE, &seen);
  EXPECT_EQ(17.0, seen.val);
  RValue_Free(&seen);

  RunEvent(3);  // x 12 + 17 = 29; hp 17 + 5 + 10
  EXPECT_EQ(29.0f, hero_->i_x);
  EXPECT_EQ(32.0, Own(kHp)->val);
  EXPECT_EQ("big", Text(*Own(kLabel)));
}

TEST_F(BindingTest, AScriptRunsThroughTheScriptTable) {
  Store(Own(kHp), Number(1));
  ScriptArgumentList args;
  RValue values[1];
  RValue_MakeReal(&values[0], 4);
  args.count = 1;
  args.values = values;
  RValue result;
  // A preset that the script can't return here, so the 5 (1 + 4) must have been written by the
  // call.
  RValue_MakeReal(&result, -7);
  ASSERT_TRUE(Script_Perform(Script_Find("add_hp"), hero_, hero_, 1, &result, &args));
  EXPECT_EQ(VALUE_REAL, RValue_Kind(&result));
  EXPECT_EQ(5.0, result.val);
  EXPECT_EQ(5.0, Own(kHp)->val);
  EXPECT_EQ(nullptr, g_DebugFrameHead);
}

TEST_F(BindingTest, OwnVariablesWithAndWithoutASlotArray) {
  // Without a slot array the variable map makes the slot, unset.
  ASSERT_EQ(nullptr, hero_->slots);
  EXPECT_EQ(nullptr, hero_->FindVar(kLabel));
  RValue* made = Own(kLabel);
  ASSERT_NE(nullptr, made);
  EXPECT_EQ(VALUE_UNSET, RValue_Kind(made));
  EXPECT_EQ(made, hero_->FindVar(kLabel));

  // With one, the same slot numbers address the array.
  CInstance* slotted = new CInstance(0, 0, 100002, 0, false);
  slotted->slots = static_cast<RValue*>(MemoryManager_Alloc(sizeof(RValue) * 3, __FILE__, __LINE__, true));
  slotted->slotCapacity = 3;
  // The allocation is raw memory for RValues; each slot is made a valid unset value before a store
  // looks at what it replaces.
  for (int i = 0; i < 3; ++i) RValue_InitUnset(&slotted->slots[i]);
  Store(Slot(slotted, kHp), Number(3));
  Store(GlobalSlot(kScore), Number(0));
  testing::internal::CaptureStdout();
  ExecuteCode(slotted, slotted, Code(3), nullptr, 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(18.0, slotted->slots[kHp].val);  // 3 + 5 + 10
  EXPECT_EQ("small", Text(slotted->slots[kLabel]));
  // The value lives in the array alone; an entry in the variable map would be a second, diverging
  // copy.
  EXPECT_EQ(nullptr, slotted->FindVar(kHp));
  delete slotted;
}

// Follows the text's reference count: 1 with the temporary alone, 2 once stored, 1 after the
// number replaces it, 2 when stored again and still 2 after the store onto itself.
TEST_F(BindingTest, StoresFollowTheCopyRules) {
  RValue* slot = Own(kLabel);
  Temp text("shared");
  Store(slot, *text);
  EXPECT_EQ(text->pRefString, slot->pRefString);
  EXPECT_EQ(2, text->pRefString->refcount);
  Store(slot, Number(1));  // the number releases the text
  EXPECT_EQ(1, text->pRefString->refcount);
  Store(slot, *text);
  Store(slot, *slot);      // onto itself: nothing changes
  EXPECT_EQ(2, text->pRefString->refcount);
  // Too large for 32 bits, so a narrowed value would show; a double could hold it exactly, so the
  // kind is checked as well.
  Store(slot, Int64(1LL << 40));
  EXPECT_EQ(VALUE_INT64, RValue_Kind(slot));
  EXPECT_EQ(1LL << 40, slot->v64);
}

// Object 0's instances, for reads of another object's variable.
std::vector<CInstance*> g_objectInstances;
// The list's address serves only as a non-null handle: ObjectForEach ignores it and walks the
// global list. Any index but 0 gives null, meaning no such object.
CObjectDef* ObjectGet(int32_t index) {
  return index == 0 ? reinterpret_cast<CObjectDef*>(&g_objectInstances) : nullptr;
}
void ObjectForEach(CObjectDef*, InstanceVisitor visit, void* context) {
  // A visitor that returns false ends the walk, which lets a caller stop at the first instance.
  for (CInstance* i : g_objectInstances)
    if (!visit(i, context)) return;
}

TEST_F(BindingTest, AVariableOfAnotherObjectIsItsFirstInstances) {
  // The hooks are global, so the previous ones are copied here and put back at the end.
  InstanceResourceHooks saved = Instance_Resources();
  InstanceResourceHooks hooks = {};
  hooks.objectGet = ObjectGet;
  hooks.objectForEachInstance = ObjectForEach;
  Instance_SetResourceHooks(&hooks);
  CInstance* second = new CInstance(99, 0, 100003, 0, false);
  // The order matters: hero_ at x 10 comes before the one at 99, so the read must give 10.
  g_objectInstances = {hero_, second};
  {
    EntryMark mark;
    Temp x;
    GetOfObject(0, g_x, &x);
    EXPECT_EQ(10.0, x->val);
    testing::internal::CaptureStdout();
    EXPECT_THROW(GetOfObject(5, g_x, &x), Unwind);  // no instance of object 5
    testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, std::string(Error_LastMessage()).find("Unable to find any instance for object index '5'"))
        << Error_LastMessage();
  }
  g_objectInstances.clear();
  delete second;
  Instance_SetResourceHooks(&saved);
}

struct ErrorCase {
  int32_t event;
  const char* calledFrom;  // the report's call stack, innermost first
  int32_t untouchedSlot;   // written only after the failing call
};

TEST_F(BindingTest, AnErrorDeepDownUnwindsEveryCompiledFrame) {
  const ErrorCase cases[] = {
      {4,
       "called from - tsl_Script_fail_deep (line 9)\n"
       "called from - tsl_Script_middle (line 5)\n"
       "called from - tsl_Object_oHero_Other_10 (line 2)\n"
       "called from - runner_side (line 7)\n",
       kScore},
      // middle entered through the runner: the inner entry stops the unwind,
      // and the outer code unwinds at its next check.
      {5,
       "called from - tsl_Script_fail_deep (line 9)\n"
       "called from - tsl_Script_middle (line 5)\n"
       "called from - tsl_Object_oHero_Other_11 (line 2)\n"
       "called from - runner_side (line 7)\n",
       kScore},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.event);
    // Clears the error and exits of the previous case, so the single exit expected below belongs
    // to this one.
    Error_Reset();
    codetest::Exits().clear();
    Temp label("kept by middle");
    Store(Own(kLabel), *label);
    Store(Own(kHp), Number(1));
    Store(Own(c.untouchedSlot), Number(0));
    // One reference from the temporary and one from the slot. middle adds its own while it runs,
    // and the count must be back at 2 afterwards.
    ASSERT_EQ(2, label->pRefString->refcount);

    // A frame outside compiled code. Unwinding has to stop above it, and the report lists it last.
    DebugFrameScope runnerSide("runner_side", 7);
    RunEvent(c.event);

    EXPECT_EQ(&runnerSide.frame, g_DebugFrameHead) << "the chain is as it was";
    ASSERT_NE(nullptr, g_Error.last);
    std::string report = g_Error.last->text;
    EXPECT_NE(std::string::npos, report.find("game_test_fail: held while failing")) << report;
    // The expected stack must follow the dashed rule directly, so an extra frame at the inner end
    // would fail the match.
    EXPECT_NE(std::string::npos, report.find(std::string(92, '-') + "\n" + c.calledFrom)) << report;
    // One error asks for one exit, even in the second case, where the unwind crosses two entries
    // into compiled code.
    ASSERT_EQ(1u, codetest::Exits().size());
    EXPECT_EQ(1, codetest::Exits()[0]);
    // Nothing after the failing call ran, and the temporaries were released.
    EXPECT_EQ(1.0, Own(kHp)->val);
    EXPECT_EQ(0.0, Own(c.untouchedSlot)->val);
    EXPECT_EQ(2, label->pRefString->refcount);
  }
  EXPECT_EQ(nullptr, g_DebugFrameHead);

  // The next event after the error runs normally.
  Error_Reset();
  Store(GlobalSlot(kScore), Number(0));
  RunEvent(3);
  // The failing events never reach game_test_record, so the one entry comes from this run.
  EXPECT_EQ(1u, g_recorded.size());
  EXPECT_EQ(nullptr, g_DebugFrameHead);
}

TEST(CompiledRecordTest, WithNoRecordInUseTheRunnerRunsBytecode) {
  CompiledGame_Use(nullptr);
  CompiledGameInfo info;
  // Preset so that the 0 expected below shows the field is written, not merely left alone.
  info.codeCount = 99;
  CompiledCode_GetInfo(&info);
  EXPECT_EQ(nullptr, info.embeddedImage);
  EXPECT_EQ(0, info.codeCount);
  EXPECT_EQ(nullptr, info.variableRefs);
  EXPECT_EQ(nullptr, info.functionRefs);
  EXPECT_EQ(nullptr, info.functionTable);
  // Handed out even without a record, unlike the tables.
  EXPECT_EQ(&g_DebugFrameHead, info.debugFrameHead);
  Code_Link_SetCompiledGame(info);
  EXPECT_FALSE(Code_Link_RunsCompiledCode());
  Code_Link_Reset();
}

TEST(CompiledRecordTest, TheRecordInUseIsHandedOut) {
  CompiledGame_Use(&kTestRecord);
  CompiledGameInfo info;
  CompiledCode_GetInfo(&info);
  EXPECT_EQ(3, info.globalCount);
  EXPECT_EQ(3, info.instanceCount);
  EXPECT_EQ(6, info.codeCount);
  // Compares addresses: the info points at the record's own lists and table, so these must outlive
  // its use.
  EXPECT_EQ(g_variables, info.variableRefs);
  EXPECT_EQ(g_functions, info.functionRefs);
  EXPECT_EQ(g_table, info.functionTable);
  EXPECT_EQ(&g_DebugFrameHead, info.debugFrameHead);
  CompiledGame_Use(nullptr);
}

}  // namespace
