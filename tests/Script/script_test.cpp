// The script table: loading the script chunk (and refusing damaged ones),
// lookups, binding at preparation, running a script with its arguments, and
// the stream form with plain and scrambled texts.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Code/Code_Constant.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/VM_Exec.h"
#include "Code/VariableTestSupport.h"
#include "Code/Variable_Game.h"
#include "Javascript/RefString.h"
#include "Platform/MemoryManager.h"
#include "Script/ScriptTestSupport.h"
#include "Script/Script_Main.h"
#include "Support/MemoryStream.h"
#include "Support/Scrambler.h"

namespace {

using scripttest::ScriptImage;

// What the compiled functions saw.
struct Seen {
  std::vector<std::string> calls;
  // Pushed together with calls, so the same position in both lists belongs to one call.
  std::vector<CInstance*> selves;
  // Starts at -1, because 0 is a valid count and would hide a function that never ran.
  int32_t argc = -1;
  double argumentCount = -1;
  // Read again once the nested script or event has returned, to show that the outer argument list
  // is back.
  double argumentCountAfterNested = -1;
  int32_t argument2Kind = -1;
  std::string argument1;
  double argumentCountInEvent = -1;
};

// The compiled functions have fixed signatures with no room for a context pointer, so they share
// this one object. SetUp replaces it with a new Seen before each test.
Seen& Log() {
  static Seen seen;
  return seen;
}

double ReadNumber(const char* name, int32_t index = ARRAY_INDEX_NONE) {
  RValue out;
  RValue_InitUnset(&out);
  Variable_GetValue(nullptr, Variable_BuiltIn_Find(name), index, &out);
  // A value that is not a real becomes -999, which no test expects, so the number field is read
  // only when it is the one in use.
  double v = RValue_Kind(&out) == VALUE_REAL ? out.val : -999;
  RValue_Free(&out);
  return v;
}

void ScriptTakingArguments(CInstance* self, CInstance*, RValue* result, int argc, RValue** args) {
  Log().calls.push_back("scr_args");
  Log().selves.push_back(self);
  Log().argc = argc;
  Log().argumentCount = ReadNumber("argument_count");
  RValue second;
  RValue_InitUnset(&second);
  // Despite the variable's name this is the third argument. With two arguments passed it lies
  // beyond the list, and the test expects it to read as undefined rather than fail.
  Variable_GetValue(nullptr, Variable_BuiltIn_Find("argument2"), ARRAY_INDEX_NONE, &second);
  Log().argument2Kind = static_cast<int32_t>(RValue_Kind(&second));
  // The count is checked first, since args[1] exists only from two arguments on.
  if (argc > 1 && RValue_Kind(args[1]) == VALUE_STRING) Log().argument1 = RValue_StringText(args[1]);
  // A nested script sees its own arguments; ours come back afterwards.
  RValue inner[1];
  RValue_MakeReal(&inner[0], 1);
  ScriptArgumentList list = {1, inner};
  RValue ignored;
  RValue_MakeReal(&ignored, 0);
  // Slot 1 must hold scr_plain in a test that runs this function. The nested list has one
  // argument, so argument_count would read 1 afterwards if the outer list of 2 were not put back.
  Script_Perform(1, self, self, 1, &ignored, &list);
  Log().argumentCountAfterNested = ReadNumber("argument_count");
  // Releases what the result held before it is overwritten with the number.
  RValue_Free(result);
  RValue_MakeReal(result, 42);
}

// Leaves the result alone and makes no further call, so it can serve as the nested script.
void ScriptPlain(CInstance* self, CInstance*, RValue*, int, RValue**) {
  Log().calls.push_back("scr_plain");
  Log().selves.push_back(self);
}

void GlobalInitCode(CInstance* self, CInstance*) {
  Log().calls.push_back("global_init");
  Log().selves.push_back(self);
}

// An event of compiled code: what argument_count reads in it.
void EventCode(CInstance*, CInstance*) { Log().argumentCountInEvent = ReadNumber("argument_count"); }

const CompiledCodeEntry kEvent = {"tsl_Object_o_Create_0", reinterpret_cast<void*>(EventCode)};

// argument0 = "zz", then an event runs inside the script.
void ScriptStoringArgument(CInstance* self, CInstance*, RValue*, int argc, RValue** args) {
  Log().argc = argc;
  Log().argumentCount = ReadNumber("argument_count");
  RValue text;
  text.flags = 0;
  RValue_InitString(&text, "zz");
  // Stores through the variable, while the check below reads through args[0]; both must reach the
  // same list for the new text to be seen there.
  Variable_SetValue(self, Variable_BuiltIn_Find("argument0"), ARRAY_INDEX_NONE, &text);
  RValue_Free(&text);
  // Our own reference to the text is already released, so the value read here is held by the list.
  // The argument1 field is used again, this time for argument 0.
  if (argc > 0 && RValue_Kind(args[0]) == VALUE_STRING) Log().argument1 = RValue_StringText(args[0]);
  // The event is not in the compiled table; it gets its function through the entry assigned on the
  // next line.
  CCode event(-1, 1);
  event.compiled = &kEvent;
  // Runs with no arguments, so argument_count inside the event must be 0 and not the count of the
  // script around it.
  Code_Run(self, self, &event, nullptr, 0);
  Log().argumentCountAfterNested = ReadNumber("argument_count");
}

// The position in the table is the code index, and the names need not match those of the scripts.
// The global init list names position 3, and scr_store has to stay at 4 for the call by index.
const CompiledCodeEntry kCompiled[] = {
    {"scr_args", reinterpret_cast<void*>(ScriptTakingArguments)},
    {"scr_plain", reinterpret_cast<void*>(ScriptPlain)},
    {"scr_args", reinterpret_cast<void*>(ScriptTakingArguments)},
    {"tsl_GlobalInit", reinterpret_cast<void*>(GlobalInitCode)},
    {"scr_store", reinterpret_cast<void*>(ScriptStoringArgument)},
};

class Scripts : public variabletest::VariableFixture {
 protected:
  void SetUp() override {
    VariableFixture::SetUp();
    // The built-in variables must be bound before ReadNumber and the scripts look them up by name.
    ASSERT_TRUE(Variable_Game_Bind());
    Log() = Seen{};
    // The image and the global init list are plain pointers kept between tests, so both are
    // emptied before a test sets its own.
    Script_SetImage(nullptr, 0);
    Script_SetGlobalInitList(nullptr, 0);
  }

  void TearDown() override {
    Script_Shutdown();
    Script_SetImage(nullptr, 0);
    Script_SetGlobalInitList(nullptr, 0);
    // Tests set the current arguments to arrays on their own stack, which are gone by now.
    VM_SetCurrentArgs({0, nullptr});
    VariableFixture::TearDown();
  }

  static void Compiled() {
    CompiledMode = true;
    // The count must follow the number of entries in kCompiled.
    Code_SetCompiledTable(kCompiled, 5);
  }
};

TEST_F(Scripts, LoadKeepsSlotsAndFindsTheHighestIndexOfAName) {
  Compiled();
  // Without texts, each record stores its own slot number as the code index, here 0, 2 and 3. The
  // null name keeps its place in the count but has no record.
  ScriptImage image({"scr_args", nullptr, "scr_b", "scr_args"});
  ASSERT_TRUE(image.Load());
  EXPECT_EQ(Script_Count(), 4);
  EXPECT_FALSE(Script_Exists(1));
  EXPECT_STREQ(Script_GetName(1), "<undefined>");
  // Slot 4 is the first one past the end and is answered like an empty slot.
  EXPECT_STREQ(Script_GetName(4), "<undefined>");
  EXPECT_STREQ(Script_GetName(2), "scr_b");
  // The name is in slots 0 and 3, and the higher one wins.
  EXPECT_EQ(Script_Find("scr_args"), 3);
  EXPECT_EQ(Script_Find("scr_b"), 2);
  EXPECT_EQ(Script_Find("nope"), -1);
  EXPECT_EQ(Script_Get(3)->codeIndex, 3);
  // A script that keeps a code index has no text.
  char* text = Script_Get(0)->GetText();
  EXPECT_STREQ(text, "");
  MemFree(text);
  // Asset lookups know scripts by name.
  RValue found;
  EXPECT_TRUE(Code_Constant_Find("scr_b", &found));
  EXPECT_EQ(found.val, 2);
}

TEST_F(Scripts, DamagedChunksAreRefusedWithoutReadingOutside) {
  Compiled();
  struct Case {
    const char* what;
    std::function<void(ScriptImage&)> damage;
  } cases[] = {
      {"chunk too short for a count", [](ScriptImage& i) { i.length = 2; }},
      {"count larger than the chunk", [](ScriptImage& i) { i.Patch(i.dataStart, 1000); }},
      {"record outside the image", [](ScriptImage& i) { i.Patch(i.dataStart + 4, 0x7FFFFFF0); }},
      {"record straddling the end",
       [](ScriptImage& i) { i.Patch(i.dataStart + 4, static_cast<uint32_t>(i.bytes.size()) - 4); }},
      {"name outside the image", [](ScriptImage& i) { i.Patch(i.ReadAt(i.dataStart + 4), 0xFFFFFF00); }},
      {"name without its end", [](ScriptImage& i) { i.bytes.back() = 'x'; }},
      {"chunk longer than the image", [](ScriptImage& i) { i.length = 5000; }},
  };
  for (const Case& c : cases) {
    // Undamaged, the chunk takes 4 + 2 * 4 + 2 * 8 = 28 bytes and the image 56, the last of them
    // the end of "scr_b". A record at 52 therefore has only half of its 8 bytes inside.
    ScriptImage image({"scr_a", "scr_b"});
    c.damage(image);
    EXPECT_FALSE(image.Load()) << c.what;
    // A refused chunk must not leave a partly filled table behind.
    EXPECT_EQ(Script_Count(), 0) << c.what;
  }
}

TEST_F(Scripts, WithoutCodeTheBodiesAreTextsAndCannotBeBound) {
  // Neither compiled mode nor a code chunk is set up here, so the second word of each record is
  // taken as the offset of a text.
  ScriptImage image({"scr_a", "scr_b"}, {"return 1;", "return 2;"});
  ASSERT_TRUE(image.Load());
  char* text = Script_Get(1)->GetText();
  EXPECT_STREQ(text, "return 2;");
  MemFree(text);

  EXPECT_FALSE(Script_Prepare());
  ASSERT_NE(g_Error.last, nullptr);
  // Searching backwards from position 0 can match only at the start, so this tests the beginning
  // of the message and leaves the rest open.
  EXPECT_EQ(std::string(g_Error.last->text).rfind("COMPILATION ERROR in Script: scr_a\n", 0), 0u);
  EXPECT_TRUE(g_Error.shown);

  // A text body whose offset leaves the image is refused.
  ScriptImage broken({"scr_a"}, {"x"});
  // The first slot gives the offset of the record, and the body is the second word of that record.
  broken.Patch(broken.ReadAt(broken.dataStart + 4) + 4, 0x7FFFFFFF);
  EXPECT_FALSE(broken.Load());
}

TEST_F(Scripts, PerformRunsTheScriptWithItsArgumentsAndConsumesThem) {
  Compiled();
  ScriptImage image({"scr_args", "scr_plain", nullptr});
  ASSERT_TRUE(image.Load());
  ASSERT_TRUE(Script_Prepare());

  RValue outer[1];
  RValue_MakeReal(&outer[0], 5);
  // Stands for the list of a caller. The run has to put it back, which the checks at the end
  // compare by count and by address.
  VM_SetCurrentArgs({1, outer});

  RValue args[2];
  RValue_MakeReal(&args[0], 1);
  args[1].flags = 0;
  RValue_InitString(&args[1], "two");
  ScriptArgumentList list = {2, args};
  RValue result;
  RValue_MakeReal(&result, 0);
  CInstance* self = Make(0, 0);
  // Slot 0 runs the function that in turn performs slot 1, so one call exercises both scripts.
  ASSERT_TRUE(Script_Perform(0, self, self, 2, &result, &list));

  EXPECT_EQ(result.val, 42);
  EXPECT_EQ(Log().argc, 2);
  EXPECT_EQ(Log().argumentCount, 2);
  EXPECT_EQ(Log().argument2Kind, static_cast<int32_t>(VALUE_UNDEFINED));
  EXPECT_EQ(Log().argument1, "two");
  EXPECT_EQ(Log().argumentCountAfterNested, 2);
  EXPECT_EQ(Log().calls, (std::vector<std::string>{"scr_args", "scr_plain"}));
  // The arguments are used up by the call, the string included, so the test must not free them
  // itself.
  for (const RValue& a : args) EXPECT_EQ(RValue_Kind(&a), VALUE_UNDEFINED);
  EXPECT_EQ(VM_CurrentArgCount(), 1);
  EXPECT_EQ(VM_CurrentArgs(), outer);

  EXPECT_FALSE(Script_Perform(2, self, self, 0, &result, nullptr));  // empty slot
  EXPECT_FALSE(Script_Perform(-1, self, self, 0, &result, nullptr));
  // The table has three slots, so 3 is the first index past its end.
  EXPECT_FALSE(Script_Perform(3, self, self, 0, &result, nullptr));
}

// Compiled code calls a script through its function index: the script runs
// on its own list (copies of the arguments), so a store through argument0
// changes neither the caller's value nor the caller's list, and an event run
// inside it reads an empty list.
TEST_F(Scripts, ACompiledScriptCalledByIndexRunsOnItsOwnArgumentList) {
  Compiled();
  // The three names between serve only to bring scr_store to slot 4, and with it to code index 4.
  ScriptImage image({"scr_args", "scr_plain", "scr_b", "scr_c", "scr_store"});
  ASSERT_TRUE(image.Load());
  ASSERT_TRUE(Script_Prepare());

  RValue outer[1];
  RValue_MakeReal(&outer[0], 5);
  VM_SetCurrentArgs({1, outer});
  RValue given[2];
  given[0].flags = 0;
  RValue_InitString(&given[0], "abcdef");
  RValue_MakeReal(&given[1], 2);
  RValue* pointers[2] = {&given[0], &given[1]};
  RValue result;
  RValue_MakeReal(&result, 7);
  CInstance* self = Make(0, 0);
  // Script functions are numbered from FUNCTION_SCRIPT_BASE, so adding 4 calls slot 4.
  Function_CallBuiltin(self, self, &result, 2, FUNCTION_SCRIPT_BASE + 4, pointers);

  EXPECT_EQ(Log().argc, 2);
  EXPECT_EQ(Log().argumentCount, 2);
  EXPECT_EQ(Log().argument1, "zz");  // the script's own argument 0 after the store
  // Would be 2 if the event could see the arguments of the script that runs it.
  EXPECT_EQ(Log().argumentCountInEvent, 0);
  EXPECT_EQ(Log().argumentCountAfterNested, 2);
  ASSERT_EQ(RValue_Kind(&given[0]), VALUE_STRING);
  EXPECT_STREQ(RValue_StringText(&given[0]), "abcdef");
  EXPECT_EQ(VM_CurrentArgCount(), 1);
  EXPECT_EQ(VM_CurrentArgs(), outer);
  // The script worked on copies, so the given string still belongs to the caller and is freed
  // here, unlike the list passed to Script_Perform.
  RValue_Free(&given[0]);
  RValue_Free(&result);
}

TEST_F(Scripts, EmptyBytecodeRunsNothingAndLeavesTheArguments) {
  // A code chunk with one entry whose bytecode is empty.
  std::vector<uint8_t> image(64, 0);
  const char* name = "tsl_Script_scr_empty";
  // The name takes 21 bytes with its end and so fills 40 to 60 of the 64-byte image.
  memcpy(&image[40], name, strlen(name) + 1);
  uint32_t nameOffset = 40;
  // The entry record lies at 16 and begins with the offset of its name. Its other words stay 0,
  // which makes the bytecode length 0.
  memcpy(&image[16], &nameOffset, 4);
  uint32_t entryOffsets[1] = {16};
  CodeChunkView view;
  view.image = image.data();
  view.imageSize = image.size();
  view.entryOffsets = entryOffsets;
  view.entryCount = 1;
  view.newerLayout = true;
  Code_SetChunk(&view);

  ScriptImage chunk({"scr_empty"});
  chunk.Patch(chunk.ReadAt(chunk.dataStart + 4) + 4, 0);
  ASSERT_TRUE(chunk.Load());
  ASSERT_TRUE(Script_Prepare());
  ASSERT_NE(Script_Get(0)->GetCode(), nullptr);
  EXPECT_EQ(Script_Get(0)->GetCode()->index, 0);
  EXPECT_EQ(Script_FindByCode(0), Script_Get(0));
  // The lookup takes the script's own name, without the prefix that the code entry carries.
  EXPECT_EQ(Script_FindOwner("scr_empty"), Script_Get(0));

  RValue args[1];
  RValue_MakeReal(&args[0], 8);
  ScriptArgumentList list = {1, args};
  RValue result;
  RValue_MakeReal(&result, 3);
  // Having nothing to run still counts as success. No instance is needed, since no code sees one.
  EXPECT_TRUE(Script_Perform(0, nullptr, nullptr, 1, &result, &list));
  EXPECT_EQ(result.val, 3);
  // The argument keeps its value, whereas a script that really runs leaves its arguments
  // undefined.
  EXPECT_EQ(args[0].val, 8);
  // Done here while the local view and buffers still exist; TearDown comes only after they are
  // gone.
  Script_Shutdown();
}

TEST_F(Scripts, PrepareRunsGlobalInitThenEveryTopLevelScriptOnTheGlobalObject) {
  Compiled();
  // In this mode preparing also runs the top-level scripts, so it must be on before
  // Script_Prepare.
  ScriptObjectMode = true;
  ScriptImage image({"scr_plain", nullptr});
  image.Patch(image.ReadAt(image.dataStart + 4) + 4, 1);  // scr_plain's function
  ASSERT_TRUE(image.Load());
  // One code index of four bytes, lowest first: 3 is the position of tsl_GlobalInit in kCompiled.
  // The 1 passed below counts entries, not bytes.
  uint8_t globalInit[4] = {3, 0, 0, 0};
  Script_SetGlobalInitList(globalInit, 1);
  ASSERT_TRUE(Script_Prepare());
  EXPECT_EQ(Log().calls, (std::vector<std::string>{"global_init", "scr_plain"}));
  CInstance* global = reinterpret_cast<CInstance*>(GlobalScopeChain);
  // Both run with the global object as self, which is compared by address.
  EXPECT_EQ(Log().selves, (std::vector<CInstance*>{global, global}));
}

TEST_F(Scripts, PrepareOfACompiledScriptWithoutAFunctionFails) {
  Compiled();
  ScriptImage image({"scr_a"});
  image.Patch(image.ReadAt(image.dataStart + 4) + 4, 77);  // beyond the compiled table
  // The chunk itself is well formed, so loading succeeds; the index without a function comes to
  // light only in Script_Prepare.
  ASSERT_TRUE(image.Load());
  EXPECT_FALSE(Script_Prepare());
  EXPECT_EQ(std::string(g_Error.last->text).rfind("COMPILATION ERROR in Script: scr_a\n", 0), 0u);
}

// The stream form: a table version, a slot count, then per slot a present
// flag, the name and the body (directly, or in a compressed sub-stream).
void WriteSlot(MemoryStream* s, const char* name, int32_t bodyVersion, const char* text) {
  s->WriteBool(name != nullptr);
  // An empty slot is the flag alone, with no name or body after it.
  if (name == nullptr) return;
  s->WriteString(name);
  s->WriteInt32(bodyVersion);
  // For another version no body follows, which is how the case with body version 123 is written.
  if (bodyVersion == SCRIPT_STREAM_PLAIN) {
    s->WriteString(text);
  } else if (bodyVersion == SCRIPT_STREAM_SCRAMBLED) {
    MemoryStream hidden;
    hidden.WriteString(text);
    // The position after the write is the number of bytes written, so the whole string record is
    // scrambled. This comes before compression, so a reader has to undo the two in reverse order.
    Scrambler_Scramble(&hidden, SCRIPT_TEXT_SEED, 0, hidden.GetPosition());
    s->WriteCompressedStream(&hidden);
  }
}

std::string TextOf(int32_t index) {
  char* text = Script_Get(index)->GetText();
  // The text is copied before the buffer that GetText handed over is freed.
  std::string s = text;
  MemFree(text);
  return s;
}

TEST_F(Scripts, StreamFormLoadsPlainAndScrambledTexts) {
  MemoryStream direct;
  direct.WriteInt32(SCRIPT_STREAM_SCRAMBLED);
  direct.WriteInt32(2);
  WriteSlot(&direct, "scr_hidden", SCRIPT_STREAM_SCRAMBLED, "draw_text(0, 0, \"hi\");");
  WriteSlot(&direct, nullptr, 0, nullptr);
  // Writing leaves the position at the end; the loader reads from the current position, so the
  // stream is rewound first.
  direct.SetPosition(0);
  ASSERT_TRUE(Script_LoadStream(&direct));
  EXPECT_EQ(Script_Count(), 2);
  EXPECT_FALSE(Script_Exists(1));
  EXPECT_EQ(TextOf(0), "draw_text(0, 0, \"hi\");");

  MemoryStream packed;
  packed.WriteInt32(SCRIPT_STREAM_PLAIN);
  packed.WriteInt32(1);
  MemoryStream slot;
  WriteSlot(&slot, "scr_open", SCRIPT_STREAM_PLAIN, "return 7;");
  // With this table version every slot lies in a compressed sub-stream of its own, while the
  // stream above writes its slots directly.
  packed.WriteCompressedStream(&slot);
  packed.SetPosition(0);
  // Loads over the first table without a shutdown between them; slot 0 must now be scr_open.
  ASSERT_TRUE(Script_LoadStream(&packed));
  EXPECT_STREQ(Script_GetName(0), "scr_open");
  EXPECT_EQ(TextOf(0), "return 7;");

  struct Case {
    int32_t tableVersion;
    int32_t count;
    int32_t bodyVersion;
  } bad[] = {{500, 1, SCRIPT_STREAM_PLAIN}, {SCRIPT_STREAM_SCRAMBLED, 1, 123}, {SCRIPT_STREAM_SCRAMBLED, 99999, 400}};
  // The cases are an unknown table version, an unknown body version and a count of 99999 with a
  // single slot behind it.
  for (const Case& c : bad) {
    MemoryStream s;
    s.WriteInt32(c.tableVersion);
    s.WriteInt32(c.count);
    WriteSlot(&s, "scr_x", c.bodyVersion, "x");
    s.SetPosition(0);
    EXPECT_FALSE(Script_LoadStream(&s)) << c.tableVersion << " " << c.count << " " << c.bodyVersion;
    // The first case starts with scr_open still loaded, so a refused stream is shown to empty the
    // old table too.
    EXPECT_EQ(Script_Count(), 0);
  }
}

}  // namespace
