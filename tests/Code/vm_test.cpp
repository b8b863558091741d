// The virtual machine running assembled bytecode from a tool-made game data
// file (tests/Code/fixtures/vm_game.json), loaded through the real reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Code/Code_Disassemble.h"
#include "Code/Code_Function.h"
#include "Code/Code_Services.h"
#include "Code/Code_Variable.h"
#include "Code/VM_Exec.h"
#include "CodeTestSupport.h"
#include "Javascript/GC_Collector.h"
#include "Javascript/GC_Mark.h"
#include "Javascript/Instance.h"
#include "Javascript/Instance_Services.h"
#include "Javascript/ObjectBase.h"
#include "Javascript/RefString.h"
#include "Runner/GameData_Services.h"
#include "Runner/Runner_Load.h"
#include "Script/Script_Main.h"

namespace {

using codetest::CodeTest;
using codetest::Exits;

using codetest::Record;
using codetest::Text;
std::vector<std::string>& g_recorded = codetest::Recorded();
std::vector<CInstance*> g_probeSelf;
std::vector<CInstance*> g_probeOther;

void Probe(RValue& result, CInstance* self, CInstance* other, int, RValue*) {
  g_probeSelf.push_back(self);
  g_probeOther.push_back(other);
  RValue_MakeReal(&result, 0.0);
}

// The collector's view while bytecode runs: what the machine's root hook
// marks, by live index.
ZQObjectBase* g_madeObject = nullptr;
std::vector<int32_t> g_marked;

void NewObject(RValue& result, CInstance*, CInstance*, int, RValue*) {
  RValue_NewObject(&result);
  g_madeObject = result.pObj;
}

void GcProbe(RValue& result, CInstance*, CInstance*, int, RValue*) {
  int32_t bits = 1 << 16;
  uint32_t* bitmap = GCBitmap_Prepare(bits);
  GCMark_Begin(4);
  ++g_GCPassCounter;  // a new marking pass, as a collection starts one
  GC_RootHooks().markScriptStacks(bitmap, bits);
  g_marked.clear();
  for (int32_t i = 0; i < bits; ++i)
    if (GCBitmap_Test(bitmap, bits, i)) g_marked.push_back(i);
  RValue_MakeReal(&result, 0.0);
}

// Registered with three arguments: reads all three whatever it is given and
// records their kinds.
void ReadThree(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  std::string line = std::to_string(argc) + ":";
  for (int i = 0; i < 3; ++i) line += " " + std::string(RValue_KindName(&args[i]));
  g_recorded.push_back(line);
  RValue_MakeReal(&result, args[0].val);
}

// A profiler that a built-in switches on and off: script entries pushed and
// every pop, and whether a pop ever came without its push.
struct ProfileCount {
  bool on = false;
  int scriptPushes = 0;
  int depth = 0;
  bool unbalanced = false;
} g_profile;

void SwitchProfile(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  g_profile.on = argc > 0 && args[0].val != 0.0;
  RValue_MakeReal(&result, 0.0);
}

// Looks its argument up as a local of the running code; records the name
// the id stands for there, or -1.
std::vector<std::string> g_lookups;
void LookupLocal(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  std::string name = Text(args[0]);
  int32_t id = Code_Variable_Lookup(name.c_str(), 2);
  g_lookups.push_back(name + "=" + (id < 0 ? "-1" : Code_Variable_GetName("local_lookup", VARIABLE_LOCAL, id)));
  RValue_MakeReal(&result, double(id));
}

// Keeps a value in the running call level's Locals outside its slots (as a
// built-in may), and tells whether the running level's Locals holds one: a
// Locals that something outside the loop changed must not serve the next
// call.
constexpr int32_t kMarkId = 900;

void MarkLocals(RValue& result, CInstance*, CInstance*, int, RValue*) {
  VMFrame* f = VM_CurrentFrame();
  if (f != nullptr && f->locals != nullptr) RValue_MakeReal(f->locals->FindOrAllocVar(kMarkId), 1.0);
  RValue_MakeReal(&result, 0.0);
}

void LocalsMarked(RValue& result, CInstance*, CInstance*, int, RValue*) {
  VMFrame* f = VM_CurrentFrame();
  bool marked = f != nullptr && f->locals != nullptr && f->locals->properties != nullptr &&
                f->locals->FindVar(kMarkId) != nullptr;
  RValue_MakeReal(&result, marked ? 1.0 : 0.0);
}

std::vector<uint8_t> ReadFixture() {
  std::ifstream in(std::string(ZQ_VM_FIXTURE), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class VmTest : public CodeTest {
 protected:
  void SetUp() override {
    CodeTest::SetUp();
    GameData_Free();
    Function_Clear();
    Function_Add("vm_record", Record, -1, 0);
    Function_Add("vm_with_probe", Probe, 0, 0);
    Function_Add("vm_new_object", NewObject, 0, 0);
    Function_Add("vm_gc_probe", GcProbe, 0, 0);
    Function_Add("vm_three", ReadThree, 3, 0);
    Function_Add("vm_profile", SwitchProfile, 1, 0);
    Function_Add("vm_lookup_local", LookupLocal, 1, 0);
    Function_Add("vm_mark_locals", MarkLocals, 0, 0);
    Function_Add("vm_locals_marked", LocalsMarked, 0, 0);
    Code_Variable_FreeAll();
    VM_Init();
    image_ = ReadFixture();
    ASSERT_FALSE(image_.empty());
    testing::internal::CaptureStdout();
    bool loaded = PreLoadGameData(image_.data(), uint32_t(image_.size())) &&
                  LoadGameData(image_.data(), uint32_t(image_.size())) && Script_Prepare();
    std::string log = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(loaded) << GameData_LastError() << log;
    g_recorded.clear();
    g_probeSelf.clear();
    g_probeOther.clear();
    g_lookups.clear();
  }
  void TearDown() override {
    for (CCode* c : made_) delete c;
    Script_Free();
    GameData_Free();
    Code_Variable_FreeAll();
    CodeTest::TearDown();
  }

  CCode* Code(const char* name) {
    const CodeChunkView* chunk = Code_GetChunk();
    for (int32_t i = 0; i < chunk->entryCount; ++i) {
      auto* c = new CCode(i, 0);
      made_.push_back(c);
      if (c->name != nullptr && strcmp(c->name, name) == 0) return c;
    }
    ADD_FAILURE() << "no code " << name;
    return nullptr;
  }

  // Runs a code entry; the result and the message of a runtime error.
  RValue Run(const char* name, CInstance* self = nullptr, std::string* error = nullptr) {
    Error_Reset();
    Exits().clear();
    RValue result;
    RValue_InitUnset(&result);
    CCode* code = Code(name);
    if (code == nullptr) return result;
    testing::internal::CaptureStdout();
    VM::Exec(code, self, self, &result, nullptr, 0, nullptr, 0, nullptr);
    std::string out = testing::internal::GetCapturedStdout();
    if (error != nullptr) *error = Exits().empty() ? "" : Error_LastMessage();
    EXPECT_EQ(0, VM_StackBlocksInUse()) << name;
    return result;
  }

  std::vector<uint8_t> image_;
  std::vector<CCode*> made_;
};

TEST_F(VmTest, ProgramsGiveTheirResults) {
  struct Case {
    const char* code;
    uint32_t kind;
    double value;
  } cases[] = {
      {"sum_loop", VALUE_REAL, 500500},     // 1 + 2 + ... + 1000
      {"deep_300", VALUE_REAL, 45150},      // 300 nested calls, across stack growth
      {"call_quitter", VALUE_REAL, 1},      // exit in a callee returns 0 to it
      {"call_nothing", VALUE_UNDEFINED, 0}, // ret of undefined
      {"falls_off", VALUE_REAL, 7},
      {"globals", VALUE_REAL, 42},
      {"break_index_ok", VALUE_REAL, 31999},
      {"fused_mid_target", VALUE_REAL, 105},  // a branch into a fused sequence
      {"fused_to_end", VALUE_REAL, 9},        // a fused branch to the end of the code
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    std::string error;
    RValue r = Run(c.code, nullptr, &error);
    EXPECT_EQ("", error);
    EXPECT_EQ(c.kind, RValue_Kind(&r));
    if (c.kind == VALUE_REAL) {
      EXPECT_EQ(c.value, r.val);
    }
    RValue_Free(&r);
  }
}

TEST_F(VmTest, LocalsAreFoundByNameInTheRunningCode) {
  EXPECT_EQ(-1, Code_Variable_Lookup("step", 2));  // no code runs
  RValue r = Run("local_lookup");
  EXPECT_EQ(3, r.val);
  EXPECT_EQ((std::vector<std::string>{"step=step", "nobody=-1"}), g_lookups);
  EXPECT_EQ(-1, Code_Variable_Lookup("step", 2));
}

TEST_F(VmTest, DupFormsAndStrings) {
  struct Case {
    const char* code;
    const char* recorded;  // argument 0 (the top of the stack) first
  } cases[] = {
      {"dup_three", "3,2,1,3,2,1"},
      {"dup_swap", "1,3,2"},
      {"dup_swap_none", "3,2,1"},
      {"strings", "abcd"},
      {"pop_e_rotate", "7,5"},  // the top value moves below the int32 under it
      {"misaligned_values", "x,15"},  // deep(2 + 3), then a built-in, over an int32
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    g_recorded.clear();
    RValue r = Run(c.code);
    ASSERT_EQ(1u, g_recorded.size());
    EXPECT_EQ(c.recorded, g_recorded[0]);
    RValue_Free(&r);
  }
}

TEST_F(VmTest, RuntimeErrorsNameTheFault) {
  struct Case {
    const char* code;
    const char* message;
  } cases[] = {
      {"unset_local", "local variable never("},
      {"unset_global", "not set before reading it."},
      {"pop_all", "Pop :: Execution Error - Variable references invalid object (-3).x"},
      {"bad_branch", "branch at 0 of bad_branch to 400, which is not an instruction"},
      {"bad_stack", "DoPopNull :: Execution Error - the stack does not hold"},
      {"break_index_neg", "Array index must be positive"},
      {"break_index_big", "Array index must be < 32000"},
      {"stray_popenv", "popenv :: no with block of this code is open here"},
      {"pop_e_split", "Pop :: Execution Error - the stack does not hold the entry"},
      {"fused_unset", "local variable never("},  // a fused sequence reports as its first instruction
      // The second call's local was never set in it, though the first call
      // (with as many locals, whose Locals the second may reuse) set its own.
      {"spare_locals", "local variable never("},
      {"wide_spare_locals", "local variable never("},  // a Locals of hundreds of slots
      // The same when a script without Locals of its own stored into the
      // first call's.
      {"shared_locals_go", "local variable q("},
      {"add_ii_on_value", "DoAdd :: Execution Error - the stack does not hold the entry"},
      {"recurse_forever", "VM stack overflow: more than 67108864 bytes"},  // soon: the block doubles
      {"exec_missing", "call to non-existent script"},  // script_execute(40) of a game with fewer
      {"pop_float", "Pop :: Execution Engine"},
      {"builtin_out_of_range", "DoPushBuiltin :: variable index is out of range 99999 max is "},
      {"index_out_of_range", "Push :: Execution Error - Variable Index [0,5] out of range [1,1] - -7.row("},
      {"callv_number", "Invalid callv target #2"},  // without script-object mode: reported, not thrown
      // An element store at a negative index stores nothing, and says so.
      {"store_negative_index", "Pop :: Execution Error - Variable Index [0,-1] out of range [1,0] - -7.row("},
      {"store_negative_global", "Pop :: Execution Error - Variable Index [0,-2] out of range [1,0] - -5.row("},
      // An index outside 32 bits (and the lowest int32 itself) names no
      // element: refused, not taken as the whole value.
      {"store_wide_index", "Pop :: Execution Error - Variable Index [-67108,-27648] out of range [1,-1] - -7.row("},
      {"store_lowest_global",
       "Pop :: Execution Error - Variable Index [-67108,-27648] out of range [1,-1] - -5.row("},
      {"read_wide_index", "Push :: Execution Error - Variable Index [-67108,-27648] out of range [1,-1] - -7.row("},
      {"read_wide_number", "Push :: Execution Error - Variable Index [-67108,-27648] out of range [0,-1] - -7.row("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    std::string error;
    RValue r = Run(c.code, nullptr, &error);
    EXPECT_NE(std::string::npos, error.find(c.message)) << error;
    ASSERT_FALSE(Exits().empty());
    EXPECT_EQ(-1, Exits()[0]);
    RValue_Free(&r);
  }
}

// Sequences the plain loop runs as one step give what their instructions give
// one by one, in both loops, whatever the operands hold.
TEST_F(VmTest, FusedSequencesMatchTheirInstructions) {
  CInstance* self = new CInstance(0, 0, 100001, 0, false);
  for (bool debug : {false, true}) {
    SCOPED_TRACE(debug ? "debug loop" : "plain loop");
    VM_SetDebugLoop(debug);
    std::string error;
    RValue text = Run("fused_strings", nullptr, &error);
    EXPECT_EQ("", error);
    ASSERT_EQ(VALUE_STRING, RValue_Kind(&text));
    EXPECT_STREQ("xy", RValue_StringText(&text));
    RValue_Free(&text);
    RValue count = Run("self_count", self, &error);
    EXPECT_EQ("", error);
    EXPECT_EQ(VALUE_REAL, RValue_Kind(&count));
    EXPECT_EQ(13, count.val);
    RValue_Free(&count);
  }
  VM_SetDebugLoop(false);
  delete self;
}

// The loop's shortcuts (a number, an argument or a local pushed and
// returned, a result dropped by the caller at once, a sum returned, a loop's step with its test, a constant taken away, a call
// returning to its code's last instruction, global reads and number stores,
// a number stored into a local, a call's Locals kept for the next call)
// give what the instructions give one by one in the debugger's loop, whatever
// the operands hold.
TEST_F(VmTest, ShortcutsGiveWhatTheirInstructionsGive) {
  struct Case {
    const char* code;
    uint32_t kind;
    double value;
    const char* text;   // a string result
    const char* error;  // part of the runtime error, "" for none
    size_t calls;       // lines vm_record got
  } cases[] = {
      {"return_forms", VALUE_REAL, 21, nullptr, "", 0},
      {"return_text", VALUE_STRING, 0, "hi", "", 0},
      {"discard_results", VALUE_REAL, 6, nullptr, "", 0},
      {"return_missing_arg", VALUE_UNDEFINED, 0, nullptr, "", 0},
      {"top_return", VALUE_REAL, 3, nullptr, "", 0},
      {"step_loop", VALUE_REAL, 63, nullptr, "", 0},
      {"sub_int_min", VALUE_REAL, 2147483649.0, nullptr, "", 0},
      {"step_on_text", VALUE_UNSET, 0, nullptr, "DoAdd", 0},
      {"globals_fast", VALUE_REAL, 14, nullptr, "", 0},
      {"globals_text", VALUE_STRING, 0, "abab", "", 0},
      {"globals_unset", VALUE_UNSET, 0, nullptr, "global variable name 'g_never' index", 0},
      // The callee returns once to the instruction after the call.
      {"call_then_truncated", VALUE_UNSET, 0, nullptr, "runs past the end of call_then_truncated", 1},
      {"call_then_truncated_shifted", VALUE_UNSET, 0, nullptr, "runs past the end of call_then_truncated_shifted", 1},
      {"store_local_forms", VALUE_REAL, 21, nullptr, "", 0},
      {"arg_steps", VALUE_REAL, 2147483653.0, nullptr, "", 0},
      {"mixed_args", VALUE_REAL, 3, nullptr, "", 0},
      {"arg_steps_text", VALUE_UNSET, 0, nullptr, "DoSub :: Execution Engine - Cannot operate on string type", 0},
      {"arg_steps_missing", VALUE_UNSET, 0, nullptr, "DoSub :2: undefined value", 0},
      // A call's Locals that a built-in gave a property is not the next
      // call's spare, whether that call took it as the spare or not.
      {"marked_locals_go", VALUE_REAL, 0, nullptr, "", 0},
  };
  for (bool trace : {false, true}) {
    for (bool debug : {false, true}) {
      SCOPED_TRACE(std::string(debug ? "debug loop" : "plain loop") + (trace ? ", traced" : ""));
      VM_SetDebugLoop(debug);
      CodeTrace = trace;  // traced calls take the general call path
      for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        std::string error;
        g_recorded.clear();
        RValue r = Run(c.code, nullptr, &error);
        EXPECT_EQ(c.calls, g_recorded.size());
        if (*c.error == '\0') {
          EXPECT_EQ("", error);
          EXPECT_EQ(c.kind, RValue_Kind(&r));
        } else {
          EXPECT_NE(std::string::npos, error.find(c.error)) << error;
        }
        if (c.kind == VALUE_REAL) {
          EXPECT_EQ(c.value, r.val);
        }
        if (c.text != nullptr && RValue_Kind(&r) == VALUE_STRING) {
          EXPECT_STREQ(c.text, RValue_StringText(&r));
        }
        RValue_Free(&r);
      }
    }
  }
  CodeTrace = false;
  VM_SetDebugLoop(false);
}

TEST_F(VmTest, ValueInstructionsByTypePair) {
  struct Case {
    const char* code;
    uint32_t kind;     // of the result, when no error
    double number;     // number, bool or int64 results
    const char* text;  // string results, or the error message
  } cases[] = {
      {"ar_add_wrap", VALUE_REAL, -2147483648.0, nullptr},
      {"ar_add_strings", VALUE_STRING, 0, "abcd"},
      {"ar_add_d_s", VALUE_REAL, 3, nullptr},
      {"ar_sub_d_s", VALUE_REAL, 1 - 2.7, nullptr},
      {"ar_mul_d_s", VALUE_STRING, 0, "ababab"},
      {"ar_mul_l_s", VALUE_UNSET, 0, "DoMul :: Execution Error"},
      {"ar_div_7_2", VALUE_REAL, 3, nullptr},
      {"ar_div_m7_2", VALUE_REAL, -3, nullptr},
      {"ar_div_zero", VALUE_UNSET, 0, "DoDiv :: Divide by zero"},
      {"ar_rem_small", VALUE_UNSET, 0, "DoRem :: Divide by zero"},
      {"ar_rem_d_d", VALUE_REAL, 3, nullptr},
      {"ar_rem_i_far", VALUE_REAL, 0, nullptr},  // INT32_MIN div 3e9: a divisor past int32 is not cut to one
      {"ar_mod_d_d", VALUE_REAL, 1.5, nullptr},
      {"ar_mod_i_i", VALUE_REAL, -1, nullptr},
      {"ar_eq_tolerant", VALUE_BOOL, 1, nullptr},
      {"ar_eq_apart", VALUE_BOOL, 0, nullptr},
      {"ar_ne_undefined", VALUE_BOOL, 1, nullptr},
      {"ar_eq_undefined", VALUE_BOOL, 1, nullptr},
      {"ar_conv_TRUE", VALUE_BOOL, 1, nullptr},
      {"ar_conv_yes", VALUE_UNSET, 0, "unable to convert string \"yes\" to bool"},
      {"ar_conv_i_v", VALUE_REAL, 5, nullptr},
      {"ar_neg_i", VALUE_REAL, -5, nullptr},
      {"ar_shr_d", VALUE_REAL, 18446744073709551612.0, nullptr},
      {"ar_shr_i", VALUE_REAL, -4, nullptr},
      {"ar_add_undefined", VALUE_UNSET, 0, "DoAdd :1: undefined value"},
      {"ar_sub_text", VALUE_UNSET, 0, "DoSub :: Execution Engine - Cannot operate on string type"},
      {"ar_and_bools", VALUE_BOOL, 0, nullptr},
      {"ar_or_f", VALUE_UNSET, 0, "DoOr :: Execution Error"},
      {"ar_shl_l", VALUE_INT64, double(int64_t(1) << 40), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    std::string error;
    RValue r = Run(c.code, nullptr, &error);
    if (c.kind == VALUE_UNSET) {
      EXPECT_NE(std::string::npos, error.find(c.text)) << error;
    } else {
      EXPECT_EQ("", error);
      ASSERT_EQ(c.kind, RValue_Kind(&r));
      if (c.kind == VALUE_STRING) {
        EXPECT_EQ(c.text, Text(r));
      } else if (c.kind == VALUE_INT64) {
        EXPECT_EQ(c.number, double(r.v64));
      } else {
        EXPECT_DOUBLE_EQ(c.number, r.val);
      }
    }
    RValue_Free(&r);
  }
}

// A field of /proc/self/status in KiB ("VmRSS:", "VmHWM:"), or -1.
int64_t StatusKiB(const std::string& field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, field.size(), field) == 0) return std::stoll(line.substr(field.size()));
  return -1;
}

// A string repeated 2^27 times takes 128 MiB: the text is built once where
// the result keeps it, not in a scratch copy first (which doubled the peak;
// at the 1 GiB cap the machine needed 2 GiB).
TEST_F(VmTest, ARepeatedStringIsBuiltOnce) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the thread sanitizer's shadow of the text counts as resident too";
#endif
  // Writing 5 to clear_refs resets the peak to what is resident now.
  { std::ofstream("/proc/self/clear_refs") << "5"; }
  int64_t before = StatusKiB("VmRSS:");
  RValue r = Run("ar_mul_128_mib");
  int64_t peak = StatusKiB("VmHWM:");
  ASSERT_EQ(VALUE_STRING, RValue_Kind(&r));
  EXPECT_EQ(int32_t(1) << 27, r.pRefString->length);
  RValue_Free(&r);
  ASSERT_GT(before, 0);
  EXPECT_LT(peak - before, int64_t(192) << 10) << "KiB above the start while the text was made";
}

// A string's length is 32-bit: a join past the longest string is the
// "string too long" error and gives the empty string (it made a record of a
// negative length, which the JSON writer then read as a size past the text).
TEST_F(VmTest, AJoinPastTheLongestStringIsAnError) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a 1 GiB text and the thread sanitizer's shadow of it";
#endif
  std::string error;
  RValue r = Run("ar_add_2_gib", nullptr, &error);
  EXPECT_NE(std::string::npos, error.find("string too long")) << error;
  ASSERT_EQ(VALUE_STRING, RValue_Kind(&r));
  EXPECT_EQ(0, r.pRefString->length);
  RValue_Free(&r);
}

// The object table as the object subsystem registers it: object 0 has the
// instances of the test, in list order.
std::vector<CInstance*> g_objectInstances;
CObjectDef* ObjectGet(int32_t index) {
  return index == 0 ? reinterpret_cast<CObjectDef*>(&g_objectInstances) : nullptr;
}
void ObjectForEach(CObjectDef*, InstanceVisitor visit, void* context) {
  for (CInstance* i : g_objectInstances)
    if (!visit(i, context)) return;
}

TEST_F(VmTest, WithIteratesInstancesInOrder) {
  // A table of one object of its own, in place of the loaded game's objects.
  InstanceResourceHooks saved = Instance_Resources();
  InstanceResourceHooks hooks = {};
  hooks.objectGet = ObjectGet;
  hooks.objectForEachInstance = ObjectForEach;
  Instance_SetResourceHooks(&hooks);
  std::vector<CInstance*> made;
  for (int i = 0; i < 4; ++i) made.push_back(new CInstance(0, 0, 200001 + i, 0, false));
  CInstance* caller = made[0];
  struct Case {
    size_t count;
    const char* code;
    std::vector<int> order;  // indices into the instances
  } cases[] = {
      {1, "with_object", {0}},
      {2, "with_object", {0, 1}},
      {4, "with_object", {3, 2, 1, 0}},
      {4, "with_break", {3}},
      {4, "with_noone", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.code) + " " + std::to_string(c.count));
    g_objectInstances.assign(made.begin(), made.begin() + long(c.count));
    g_probeSelf.clear();
    g_probeOther.clear();
    std::string error;
    RValue r = Run(c.code, caller, &error);
    EXPECT_EQ("", error);
    ASSERT_EQ(c.order.size(), g_probeSelf.size());
    for (size_t k = 0; k < c.order.size(); ++k) {
      EXPECT_EQ(made[size_t(c.order[k])], g_probeSelf[k]) << k;
      EXPECT_EQ(caller, g_probeOther[k]) << k;
    }
    RValue_Free(&r);
  }
  for (CInstance* i : made) delete i;
  Instance_SetResourceHooks(&saved);
}

TEST_F(VmTest, CollectorSeesTheMachinesValuesAndLocals) {
  // gc_roots keeps a new object on its stack and calls a script, which calls
  // the probe: both levels' Locals and the object are roots.
  RValue r = Run("gc_roots");
  ASSERT_NE(nullptr, g_madeObject);
  auto marked = [](int32_t index) { return std::find(g_marked.begin(), g_marked.end(), index) != g_marked.end(); };
  EXPECT_TRUE(marked(g_madeObject->liveIndex));
  EXPECT_GE(g_marked.size(), 3u);  // the object and two Locals
  RValue_Free(&r);
}

// A built-in switches the profiler on inside one script and off inside
// another: each call's entry is popped by its own return, so a script entered
// while the profiler was off pops nothing and one entered while it was on
// pops its entry though the profiler is off by then.
TEST_F(VmTest, ProfilerEntriesOfScriptCallsStayBalanced) {
  CodeServiceHooks saved = Code_Services();
  CodeServiceHooks hooks = saved;
  hooks.profilerOn = [] { return g_profile.on; };
  hooks.profilerPush = [](int kind, int) {
    if (kind == 1) ++g_profile.scriptPushes;
    ++g_profile.depth;
  };
  hooks.profilerPop = [] {
    if (--g_profile.depth < 0) g_profile.unbalanced = true;
  };
  Code_SetServiceHooks(&hooks);
  g_profile = ProfileCount();
  std::string error;
  RValue r = Run("profiled_calls", nullptr, &error);
  Code_SetServiceHooks(&saved);
  EXPECT_EQ("", error);
  EXPECT_EQ(7.0, r.val);
  EXPECT_EQ(2, g_profile.scriptPushes);  // nothing_back and the second switch
  EXPECT_EQ(0, g_profile.depth);
  EXPECT_FALSE(g_profile.unbalanced);
  RValue_Free(&r);
}

TEST_F(VmTest, TraceNamesScriptsAndCalls) {
  CodeTrace = true;
  CCode* code = Code("call_quitter");
  Error_Reset();
  testing::internal::CaptureStdout();
  VM::Exec(code, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr);
  std::string out = testing::internal::GetCapturedStdout();
  CodeTrace = false;
  EXPECT_NE(std::string::npos, out.find("script = call_quitter\n")) << out;
  EXPECT_NE(std::string::npos, out.find("script call = quitter\n")) << out;
}

TEST_F(VmTest, DisassemblyListsTheInstructions) {
  CCode* code = Code("hello");
  ASSERT_NE(nullptr, code);
  std::string listing;
  const auto* bytes = reinterpret_cast<const uint8_t*>(code->code->code);
  for (int32_t at = 0; at < code->code->size;) listing += Code_DisassembleLine("hello", bytes, code->code->size, at, &at);
  EXPECT_NE(std::string::npos, listing.find("push.s"));
  EXPECT_NE(std::string::npos, listing.find("\"hello from bytecode\"")) << listing;
  EXPECT_NE(std::string::npos, listing.find("call.i    vm_record\n")) << listing;
  EXPECT_NE(std::string::npos, listing.find("conv.s.v")) << listing;
}

TEST(VmListing, BranchTargetsAndOperands) {
  // A b at 0x40 with word offset -4 lists its target 0x30.
  std::vector<uint32_t> code(17, 0);
  code[16] = 0xB6000000u | (uint32_t(-4) & 0x7FFFFF);
  int32_t next;
  std::string line = Code_DisassembleLine("t", reinterpret_cast<uint8_t*>(code.data()), 68, 64, &next);
  EXPECT_EQ(68, next);
  EXPECT_NE(std::string::npos, line.find(" b ")) << line;
  EXPECT_NE(std::string::npos, line.find("0x00000030\n")) << line;
  // A push of bool 1 lists true.
  uint32_t push[2] = {0xC0040000u, 1};
  line = Code_DisassembleLine("t", reinterpret_cast<uint8_t*>(push), 8, 0, &next);
  EXPECT_NE(std::string::npos, line.find("push.b")) << line;
  EXPECT_NE(std::string::npos, line.find("true\n")) << line;
}

TEST(VmSourceLines, LineNumbersAndTexts) {
  const char* text = "a = 1;\n\nb = 2;\nc = 3;";
  struct Case {
    uint32_t position;
    int32_t line;
    const char* lineText;
  } cases[] = {
      {0, 1, "a = 1;"}, {7, 2, ""}, {10, 3, "b = 2;"}, {1000, 4, "c = 3;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    uint32_t entry[2] = {0, c.position};
    EXPECT_EQ(c.line, Code_GetSourceLineNumber(entry, text, nullptr));
    EXPECT_STREQ(c.lineText, Code_GetSourceLineText(entry, text));
  }
}

TEST_F(VmTest, MissingArgumentsOfABuiltinReadAsUndefined) {
  // vm_three is registered with three arguments and called with one.
  RValue r = Run("call_short");
  EXPECT_EQ(7, r.val);
  RValue_Free(&r);
  ASSERT_EQ(1u, g_recorded.size());
  EXPECT_EQ("1: number undefined undefined", g_recorded[0]);
}

}  // namespace
