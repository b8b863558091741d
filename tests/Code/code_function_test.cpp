// The built-in function table, the shared function index space and the calls
// of compiled code.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Code/Code_Args.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "CodeTestSupport.h"
#include "Javascript/Instance.h"
#include "Javascript/RValue.h"
#include "Javascript/ScriptRef.h"
#include "Script/ScriptTestSupport.h"
#include "Script/Script_Main.h"
#include "ScriptObjects/JS_Runtime.h"

namespace {

using codetest::CodeTest;

std::vector<std::string> g_calls;
std::vector<double> g_seenArgs;

// Asks for the current name during the call, the time when the current entry is set, and returns
// argc * 10 so that a test can see the argument count in the result.
void Record(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  g_calls.push_back(Function_CurrentName());
  for (int i = 0; i < argc; ++i) g_seenArgs.push_back(args[i].val);
  RValue_MakeReal(&result, argc * 10.0);
}

// Differs from Record in address and result, so a test can tell which handler an entry holds.
void Other(RValue& result, CInstance*, CInstance*, int, RValue*) { RValue_MakeReal(&result, -1.0); }

// The one extension has id 0, the value that a check for "greater than zero" would miss. -1 means
// not found, and -100 below is the count for an unknown id.
int32_t FindExtension(const char* name) { return strcmp(name, "ext_first") == 0 ? 0 : -1; }
int32_t ExtensionArgs(int32_t id) { return id == 0 ? 2 : -100; }
std::vector<int32_t> g_extensionCalls;
// The result is 100 plus the argument count, which no handler in this file's table tests returns
// for two arguments.
bool CallExtension(int32_t id, int argc, RValue*, RValue* result) {
  g_extensionCalls.push_back(id);
  RValue_MakeReal(result, 100.0 + argc);
  return true;
}

class FunctionTest : public CodeTest {
 protected:
  void SetUp() override {
    CodeTest::SetUp();
    // An empty table gives the first function added index 0, and the tests rely on such fixed
    // indices.
    Function_Clear();
    g_calls.clear();
    g_seenArgs.clear();
    g_extensionCalls.clear();
  }
  void TearDown() override {
    Function_Clear();
    Script_Free();
    Script_SetImage(nullptr, 0);
    CodeTest::TearDown();
  }
  // The script table holds scr_move at index 5; one extension, ext_first.
  void UseServices() {
    // The flag is on just while the script image loads and is put back at once.
    Script_SetCodeChunkPresent(true);
    // A failed ASSERT in a helper leaves the helper, not the test that called it.
    ASSERT_TRUE(scripts_.Load());
    Script_SetCodeChunkPresent(false);
    CodeServiceHooks hooks = {};
    hooks.extensionFind = FindExtension;
    hooks.extensionArgCount = ExtensionArgs;
    hooks.extensionCall = CallExtension;
    Code_SetServiceHooks(&hooks);
  }
  // The null names keep their places, so scr_move stays at 5 and its function index is 100000 + 5.
  scripttest::ScriptImage scripts_{{"scr_a", nullptr, nullptr, nullptr, nullptr, "scr_move"}};
};

// The first 500 entries fill the table exactly and the 501st makes it grow to 1000. Entries 123
// and 500 are looked up afterwards to show that growth moved no index. Argument counts follow i %
// 3, so entry 4 has 1.
TEST_F(FunctionTest, TableGrowsBy500KeepingIndices) {
  for (int i = 0; i < 500; ++i) Function_Add(("f" + std::to_string(i)).c_str(), Record, i % 3, 0);
  EXPECT_EQ(Function_Capacity(), 500);
  Function_Add("f500", Other, -1, 1);
  EXPECT_EQ(Function_Capacity(), 1000);
  EXPECT_EQ(Function_Count(), 501);
  int32_t index = -2;
  ASSERT_TRUE(Function_Find("f123", &index));
  EXPECT_EQ(index, 123);
  ASSERT_TRUE(Function_Find("f500", &index));
  EXPECT_EQ(index, 500);
  // The entry was added with 1 as its last argument, and the flag reads back as -1.
  EXPECT_EQ(Function_Entry(500)->flag, -1);
  EXPECT_EQ(Function_GetArgCount(500), -1);
  EXPECT_EQ(Function_GetArgCount(4), 1);
}

TEST_F(FunctionTest, ArgCountsAcrossTheIndexSpace) {
  UseServices();
  Function_Add("abs", Record, 1, 0);
  struct Case {
    int32_t index;
    int32_t expected;
  };
  // Built-ins count from 0, scripts from 100000, script_execute has 499999 to itself, and
  // extensions count from 500000. -1 stands for a variable number of arguments and -100 for an
  // index with no function behind it, such as 1 when the table holds one entry.
  const Case cases[] = {{0, 1}, {1, -100}, {-3, -100}, {100005, -1}, {499999, -1}, {500000, 2}, {500001, -100}};
  for (const Case& c : cases) EXPECT_EQ(Function_GetArgCount(c.index), c.expected) << c.index;
}

TEST_F(FunctionTest, FindOrderAndScriptExecute) {
  UseServices();
  // The script of this name wins over the built-in, so the lookup gives 100005 and not 0.
  Function_Add("scr_move", Record, 0, 0);  // also a built-in of that name
  Function_Add("script_execute", Record, -1, 0);
  int32_t index = 0;
  EXPECT_TRUE(Function_Find("scr_move", &index));
  EXPECT_EQ(index, 100005);
  EXPECT_TRUE(Function_Find("script_execute", &index));
  EXPECT_EQ(index, 499999);
  // In compiled mode script_execute is an ordinary table entry, here index 1, instead of the
  // reserved 499999.
  CompiledMode = true;
  EXPECT_TRUE(Function_Find("script_execute", &index));
  EXPECT_EQ(index, 1);
  EXPECT_FALSE(Function_Find("nothing", &index));
  // A failed lookup writes -1 over the index found before, so the caller cannot go on with an old
  // one.
  EXPECT_EQ(index, -1);
  EXPECT_FALSE(Function_Find("", &index));
  EXPECT_FALSE(Function_Find(nullptr, &index));
}

TEST_F(FunctionTest, ExtensionZeroIsAnExtensionEverywhere) {
  UseServices();
  int32_t index = 0;
  ASSERT_TRUE(Function_Find("ext_first", &index));
  EXPECT_EQ(index, 500000);
  EXPECT_TRUE(FunctionIndex_IsExtension(index));
  EXPECT_FALSE(FunctionIndex_IsScript(index));
  EXPECT_EQ(Function_GetArgCount(index), 2);

  // Compiled code calling by that index reaches the extension, not a script.
  RValue a, b;
  RValue_MakeReal(&a, 1.0);
  RValue_MakeReal(&b, 2.0);
  // Compiled code passes an array of pointers to values, while a handler receives the values
  // themselves side by side.
  RValue* args[] = {&a, &b};
  RValue result;
  RValue_MakeReal(&result, 0.0);
  Function_CallBuiltin(nullptr, nullptr, &result, 2, index, args);
  // The index is turned back into an id, 500000 - 500000 = 0, before the extension is called.
  EXPECT_EQ(g_extensionCalls, std::vector<int32_t>{0});
  EXPECT_EQ(result.val, 102.0);

  // Pre-decoding sends a call of 500000 to the general call handler.
  static uint8_t* (*const general)(uint32_t, uint8_t*, uint8_t*, VMFrame*) = [](uint32_t, uint8_t* sp, uint8_t*,
                                                                               VMFrame*) { return sp; };
  // Returning sp + 1 gives this function a body unlike the general one, so a linker that merges
  // identical functions cannot give both the same address.
  static uint8_t* (*const script)(uint32_t, uint8_t*, uint8_t*, VMFrame*) = [](uint32_t, uint8_t* sp, uint8_t*,
                                                                              VMFrame*) { return sp + 1; };
  VMHandlerTable table = {};
  table.call = general;
  table.callScript = script;
  VM_SetHandlerTable(&table);
  // The low bits of a call word hold the argument count and the next word the function index. That
  // makes two instructions in four words, so the handlers to check are 0 and 1.
  const uint32_t words[] = {0xD9020002u, 500000u, 0xD9020001u, 100003u};  // call.i with 2 and 1 arguments
  VMBuffer buffer(words, sizeof words);
  buffer.Prepare();
  EXPECT_EQ(buffer.handlers[0], general);
  EXPECT_EQ(buffer.handlers[1], script);
  // The table is a local, so it is withdrawn before it goes out of scope.
  VM_SetHandlerTable(nullptr);
}

// With its terminator the name needs 65 bytes. The entries before and after it show that the long
// name neither gets cut nor spills into its neighbour's name or handler.
TEST_F(FunctionTest, SixtyFourCharacterNameIsKeptWhole) {
  const char* longName = "switch_irsensor_moment_config_set_preprocess_intensity_threshold";
  ASSERT_EQ(strlen(longName), 64u);
  Function_Add("before", Record, 0, 0);
  Function_Add(longName, Record, 2, 0);
  Function_Add("after", Other, 0, 0);
  int32_t index = -1;
  ASSERT_TRUE(Function_Find(longName, &index));
  EXPECT_EQ(index, 1);
  EXPECT_STREQ(Function_Entry(1)->name, longName);
  ASSERT_TRUE(Function_Find("after", &index));
  EXPECT_EQ(index, 2);
  EXPECT_EQ(Function_Entry(2)->handler, &Other);
}

// The result arrives holding a string, so the call must release that before the handler stores a
// number: 3 arguments give 30. Afterwards no built-in is current, as none was when the call began.
TEST_F(FunctionTest, CallBuiltinSetsTheCurrentEntryAndCopiesArguments) {
  Function_Add("draw_text", Record, 3, 0);
  RValue x, y, s;
  RValue_MakeReal(&x, 4.0);
  RValue_MakeReal(&y, 5.0);
  RValue_MakeReal(&s, 6.0);
  RValue* args[] = {&x, &y, &s};
  RValue result;
  RValue_InitString(&result, "old result");  // released by the call
  Function_CallBuiltin(nullptr, nullptr, &result, 3, 0, args);
  EXPECT_EQ(g_calls, std::vector<std::string>{"draw_text"});
  EXPECT_EQ(g_seenArgs, (std::vector<double>{4.0, 5.0, 6.0}));
  EXPECT_EQ(RValue_Kind(&result), VALUE_REAL);
  EXPECT_EQ(result.val, 30.0);
  EXPECT_EQ(g_CurrentBuiltin, nullptr);
}

bool g_wentOn = false;
// The flag is set after the read, so it stays false if reading the argument leaves the handler.
void ReadsAReal(RValue&, CInstance*, CInstance*, int, RValue* args) {
  Arg_GetReal(args, 0);
  g_wentOn = true;
}

// A built-in that compiled code calls is left, as one the machine calls, when
// an argument's conversion ran game code that threw: nothing after the read
// runs, the exception stays on its way to the game's catch, and the current
// built-in is the caller's again.
TEST_F(FunctionTest, CallBuiltinLeavesAHandlerWhoseArgumentThrew) {
  Function_Add("reads_a_real", ReadsAReal, 1, 0);
  // An object whose valueOf throws: the conversion leaves the exception unwinding.
  Args_SetObjectToNumber([](const RValue*) {
    // Marks an exception as under way and returns normally, which is how a script's throw looks to
    // the code that asked for the conversion.
    JSException.unwinding = true;
    return 0.0;
  });
  // The object has a kind but no object behind it; that is enough, since the replaced conversion
  // ignores its argument.
  RValue object = {};
  object.kind = VALUE_OBJECT;
  RValue* args[] = {&object};
  RValue result;
  RValue_MakeReal(&result, 0.0);
  g_wentOn = false;
  Function_CallBuiltin(nullptr, nullptr, &result, 1, 0, args);
  EXPECT_FALSE(g_wentOn);
  EXPECT_TRUE(JS_Unwinding());
  EXPECT_EQ(g_CurrentBuiltin, nullptr);
  // The exception was left unwinding on purpose and has to be cleared before other tests run
  // script code.
  JS_ResetExceptionState();
  JS_InstallServices();  // the runtime's own conversion again
}

CInstance* g_seenSelf = nullptr;
CInstance* g_seenOther = nullptr;
void SeeSelf(RValue&, CInstance* self, CInstance* other, int, RValue*) {
  g_seenSelf = self;
  g_seenOther = other;
}

// A handler's self and other are an instance or null, whichever way it is
// called, unless it was added for any self.
TEST_F(FunctionTest, HandlersSeeSelfAsAnInstanceOrNull) {
  // This entry gets index 0 and the one for any self index 1; the loop below picks the expected
  // value by that index.
  Function_Add("sees_instance", SeeSelf, 0, -1);
  Function_AddForAnySelf("sees_any", SeeSelf, 0);
  ASSERT_FALSE(Function_Entry(0)->anySelf);
  ASSERT_TRUE(Function_Entry(1)->anySelf);
  CInstance live(0, 0, 100001, 0, false);
  CInstance retired(0, 0, 100002, 0, false);
  // A retired instance still exists in memory, but a checked handler must see null in its place.
  retired.instanceFlags |= INSTANCE_RETIRED;
  ZQObjectBase* plain = ZQObjectBase::Alloc(2, static_cast<int32_t>(VALUE_UNSET), false);
  // The cast only gives the object the parameter's type. It is not an instance, and that is what
  // the check has to find out.
  auto* structure = reinterpret_cast<CInstance*>(plain);
  struct Case {
    const char* what;
    CInstance* given;
    CInstance* checked;  // what a handler of Function_Add sees
  } cases[] = {
      {"an instance", &live, &live},
      {"a retired instance", &retired, nullptr},
      {"a plain script object", structure, nullptr},
      {"none", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int32_t index : {0, 1}) {
      CInstance* expected = index == 0 ? c.checked : c.given;
      RValue result;
      RValue_MakeReal(&result, 0.0);
      // Both start at a live instance, so where null is expected a handler that did not run is
      // noticed.
      g_seenSelf = g_seenOther = &live;
      Function_CallBuiltin(c.given, c.given, &result, 0, index, nullptr);
      EXPECT_EQ(expected, g_seenSelf) << "compiled call of " << index;
      EXPECT_EQ(expected, g_seenOther) << "compiled call of " << index;

      // The same built-in taken as a function value, called on the object.
      CScriptRef* f = JS_MakeNativeFunction(SeeSelf, 0, false);
      // A function value carries its own switch for the check, set here to match the table entry
      // it is compared with.
      f->instanceSelf = index == 0;
      g_seenSelf = &live;
      JS_CallFunction(reinterpret_cast<ZQObjectBase*>(c.given), &result, f, 0, nullptr);
      EXPECT_EQ(expected, g_seenSelf) << "function value of " << index;
      RValue_Free(&result);
    }
  }
  ZQObjectBase::Free(plain, false);
}

TEST_F(FunctionTest, CallOfAMissingIndexIsReported) {
  RValue result;
  RValue_MakeReal(&result, 0.0);
  testing::internal::CaptureStdout();
  // The table is empty, so 42 has no entry. The call raises an error with the index in its text
  // and, as with other built-in errors, exits with 1.
  Function_CallBuiltin(nullptr, nullptr, &result, 0, 42, nullptr);
  testing::internal::GetCapturedStdout();
  EXPECT_STREQ(Error_LastMessage(), "call to non-existent built-in function 42");
  EXPECT_EQ(codetest::Exits(), std::vector<int>{1});
}

// Two entries share a name to show that just the first is rebound. The name must match in case, so
// the upper-case call changes nothing.
TEST_F(FunctionTest, ReplaceRebindsTheFirstExactName) {
  Function_Add("ds_grid_get", Record, 3, 0);
  Function_Add("ds_grid_get", Record, 3, 0);
  Function_Replace("ds_grid_get", Other);
  Function_Replace("DS_GRID_GET", Record);  // no entry: no change
  EXPECT_EQ(Function_Entry(0)->handler, &Other);
  EXPECT_EQ(Function_Entry(1)->handler, &Record);
  const char* name = nullptr;
  BuiltinHandler handler = nullptr;
  int32_t argc = 99;
  // An index past the end leaves the outputs as they were, which is why argc still holds 99.
  Function_GetEntry(7, &name, &handler, &argc);
  EXPECT_EQ(argc, 99);
  Function_GetEntry(0, &name, &handler, &argc);
  EXPECT_STREQ(name, "ds_grid_get");
  EXPECT_EQ(argc, 3);
}

TEST_F(FunctionTest, MissingArgumentsReadAsUndefined) {
  UseServices();
  // The handler must convert to a plain function pointer, so it cannot capture; a static can be
  // used without that.
  static std::string seen;
  Function_Add("three", [](RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    seen = std::to_string(argc) + ":";
    // Reads all three declared arguments although one was passed. argc stays 1, and the places up
    // to the declared count are filled with undefined.
    for (int i = 0; i < 3; ++i) seen += " " + std::string(RValue_KindName(&args[i]));
    RValue_MakeReal(&result, 0);
  }, 3, 0);
  RValue one;
  RValue_MakeReal(&one, 1);
  RValue* args[] = {&one};
  RValue result;
  RValue_InitUnset(&result);
  Function_CallBuiltin(nullptr, nullptr, &result, 1, 0, args);
  EXPECT_EQ("1: number undefined undefined", seen);
  RValue_Free(&result);
}

}  // namespace
