// Code objects built from a CODE chunk in both layouts, pre-decoding, the code
// list and table, and running code.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Code/Code_Main.h"
#include "Code/VM_Exec.h"
#include "CodeTestSupport.h"
#include "Javascript/RefString.h"
#include "Javascript/RValue.h"

namespace {

using codetest::CodeTest;

// A game data image with one code entry and its bytecode, and a debug image
// with its source text and line table.
struct GameImage {
  std::vector<uint8_t> image = std::vector<uint8_t>(256, 0);
  std::vector<uint8_t> debug = std::vector<uint8_t>(128, 0);
  // Byte offsets into the two blocks: the entry at 16 of the image, the source word at 0 and the
  // line table at 32 of the debug block.
  uint32_t entryOffsets[1] = {16};
  uint32_t sourceTable[1] = {0};
  uint32_t lineTable[1] = {32};

  void Put(std::vector<uint8_t>* block, size_t at, uint32_t word) { memcpy(block->data() + at, &word, 4); }

  // Four words make three instructions, because bit 30 of the second says that an operand follows,
  // here 0x1234. The operation is the low five bits of the top byte: 0x84 gives 4, 0x45 gives 5
  // and 0x0C gives 12.
  static constexpr uint32_t kCode[] = {0x840F0005u, 0x4555FFF9u, 0x00001234u, 0x0C000000u};

  GameImage(bool newer) {
    // The 16 bytes are the 15 characters of the name and its terminator.
    memcpy(image.data() + 64, "tsl_Script_jump", 16);
    Put(&image, 16, 64);  // name
    Put(&image, 20, sizeof kCode);
    if (newer) {
      // One word packs three counts: locals in the low 16 bits, arguments in the next 13 and flags
      // in the top 3.
      Put(&image, 24, 3u | (2u << 16) | (5u << 29));
      // The offset counts from its own field at 28, so 68 is stored to reach the bytecode at 96.
      Put(&image, 28, static_cast<uint32_t>(96 - (16 + 12)));
      Put(&image, 32, 4);  // start offset
      memcpy(image.data() + 96, kCode, sizeof kCode);
    } else {
      // In the older layout the bytecode follows the size word directly, so byte 24 holds an
      // instruction and no counts.
      memcpy(image.data() + 24, kCode, sizeof kCode);
    }
    Put(&debug, 0, 8);  // the source text lies at 8
    memcpy(debug.data() + 8, "x = 5;", 7);
    // The count is in words, not pairs, and gives the line buffer its size of 4 * 4 = 16 bytes.
    Put(&debug, 32, 4);  // four words: two {offset, text position} pairs
    Put(&debug, 36, 0);
    Put(&debug, 40, 0);
    Put(&debug, 44, 4);
    Put(&debug, 48, 2);
  }

  CodeChunkView View(bool newer) {
    return codetest::OneEntryView(image, entryOffsets, debug, sourceTable, lineTable, newer);
  }
};

uint8_t* HandlerA(uint32_t, uint8_t* sp, uint8_t*, VMFrame*) { return sp; }
uint8_t* HandlerB(uint32_t, uint8_t* sp, uint8_t*, VMFrame*) { return sp; }
uint8_t* HandlerLocal(uint32_t, uint8_t* sp, uint8_t*, VMFrame*) { return sp; }

int g_compiledRuns = 0;
CInstance* g_seenSelf = nullptr;
void CompiledEvent(CInstance* self, CInstance*) {
  ++g_compiledRuns;
  g_seenSelf = self;
}

class CodeMainTest : public CodeTest {
 protected:
  void SetUp() override {
    CodeTest::SetUp();
    g_compiledRuns = 0;
    g_seenSelf = nullptr;
  }
  // The handler table is a local of the test that set it, so it is taken away here along with the
  // numbered codes.
  void TearDown() override {
    Code_ClearTable();
    VM_SetHandlerTable(nullptr);
    CodeTest::TearDown();
  }
};

// Reads one entry back field by field. The code object points into the image instead of copying
// the bytecode, so the GameImage must outlive it.
TEST_F(CodeMainTest, NewerLayoutEntry) {
  GameImage game(true);
  CodeChunkView view = game.View(true);
  Code_SetChunk(&view);
  CCode code(0, 0);
  EXPECT_STREQ(code.name, "tsl_Script_jump");
  EXPECT_EQ(code.kind, 1);
  ASSERT_NE(code.code, nullptr);
  EXPECT_EQ(code.code->size, 16);
  EXPECT_EQ(code.code->code, reinterpret_cast<const uint32_t*>(game.image.data() + 96));
  EXPECT_EQ(code.code->locals, 3u);
  // The upper half of the packed word is kept whole: 2 arguments with flags 5 shifted by 13.
  EXPECT_EQ(code.code->highWord, (2u | (5u << 13)));
  EXPECT_EQ(code.startOffset, 4);
  EXPECT_EQ(code.localsCount, 3);
  EXPECT_EQ(code.argumentCount, 2);
  EXPECT_EQ(code.flags, 5);
  EXPECT_STREQ(code.source, "x = 5;");
  EXPECT_EQ(code.frameSource, code.source);
  ASSERT_NE(code.lines, nullptr);
  EXPECT_EQ(code.lines->size, 16);
  EXPECT_TRUE(GameData_ContainsPointer(code.code->code));
  // The line table lies in the debug block, which does not count as game data.
  EXPECT_FALSE(GameData_ContainsPointer(code.lines->code));
}

TEST_F(CodeMainTest, OlderLayoutEntry) {
  GameImage game(false);
  CodeChunkView view = game.View(false);
  // Without the two debug tables the code still loads, with null for its source and lines.
  view.sourceTable = nullptr;
  view.lineTable = nullptr;
  Code_SetChunk(&view);
  CCode code(0, 1);
  // The kind is the second constructor argument plus 1, so 1 gives 2 here.
  EXPECT_EQ(code.kind, 2);
  ASSERT_NE(code.code, nullptr);
  EXPECT_EQ(code.code->code, reinterpret_cast<const uint32_t*>(game.image.data() + 24));
  EXPECT_EQ(code.startOffset, 0);
  EXPECT_EQ(code.argumentCount, 0);
  EXPECT_EQ(code.flags, 0);  // the third word is an instruction here
  EXPECT_EQ(code.source, nullptr);
  EXPECT_EQ(code.lines, nullptr);
}

TEST_F(CodeMainTest, EntryOutsideTheChunkHasNoBuffer) {
  GameImage game(true);
  CodeChunkView view = game.View(true);
  Code_SetChunk(&view);
  // The valid indices end at 0. Past the end the source is an empty string rather than null, and
  // there is no bytecode.
  CCode code(1, 0);  // index == entry count
  EXPECT_EQ(code.name, nullptr);
  EXPECT_STREQ(code.source, "");
  EXPECT_EQ(code.code, nullptr);
  testing::internal::CaptureStdout();
  // Running code that has no buffer does nothing and still reports success.
  EXPECT_TRUE(ExecuteCode(nullptr, nullptr, &code, nullptr, 0));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(g_Error.occurred);

  // An entry whose bytecode points outside the image gets no buffer either.
  game.Put(&game.image, 28, 0x7ffffff0u);
  testing::internal::CaptureStdout();
  // The bytecode offset now gives 28 + 0x7ffffff0 = 0x8000000C, beyond both the 256-byte image and
  // the signed 32-bit range.
  CCode bad(0, 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(bad.code, nullptr);
}

TEST_F(CodeMainTest, PrepareDecodesOnce) {
  VMHandlerTable table = {};
  table.byOperation[4] = HandlerA;
  table.byOperation[12] = HandlerB;
  table.popLocal = HandlerLocal;
  VM_SetHandlerTable(&table);
  VMBuffer buffer(GameImage::kCode, sizeof GameImage::kCode);
  // The operand word is skipped, so 16 bytes count as three instructions.
  EXPECT_EQ(buffer.CountInstructions(), 3);
  buffer.Prepare();
  VMHandler* first = buffer.handlers;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(buffer.handlers[0], HandlerA);
  EXPECT_EQ(buffer.handlers[1], HandlerLocal);
  EXPECT_EQ(buffer.handlers[2], HandlerB);
  // One slot more than there are instructions holds null and marks the end.
  EXPECT_EQ(buffer.handlers[3], nullptr);
  // Maps a word's position to its instruction: words 0, 1 and 3 start instructions 0, 1 and 2. The
  // operand at word 2 and the end position 4 hold 0, so a 0 there does not mean the first
  // instruction.
  const int32_t words[] = {0, 1, 0, 2, 0};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(buffer.wordIndex[i], words[i]) << i;
  buffer.Prepare();
  // A second call must keep the first array, as a new one would leave pointers into the old one
  // behind.
  EXPECT_EQ(buffer.handlers, first);
}

TEST_F(CodeMainTest, OperandSizesAndSuffixes) {
  struct Case {
    int type;
    int size;
    const char* suffix;
  };
  const Case cases[] = {{0, 8, ".d"}, {1, 4, ".f"}, {2, 4, ".i"}, {3, 8, ".l"}, {4, 4, ".b"}, {5, 4, ".v"},
                        {6, 4, ".s"}, {7, 4, ".ds"}, {8, 0, ".~"}, {9, 0, ".u"}, {12, 0, ""}, {15, 0, ".e"},
                        {0x17, 4, ".ds"}};
  // Type 0x17 gives the same answers as 7, so the bits above the low four do not count. Type 12
  // has no suffix.
  for (const Case& c : cases) {
    EXPECT_EQ(Code_GetOperandSize(c.type), c.size) << c.type;
    EXPECT_STREQ(Code_GetTypeSuffix(c.type), c.suffix) << c.type;
  }
  // A word with bit 30 and type 7 takes a 4-byte operand; type 15 none.
  const uint32_t words[] = {0xC0070000u, 7u, 0xC00F0001u};
  // The first word takes the 7 after it as its operand and the third takes none, so three words
  // count as two instructions.
  VMBuffer buffer(words, sizeof words);
  EXPECT_EQ(buffer.CountInstructions(), 2);
  // A last operand cut short is not an instruction.
  VMBuffer cut(words, 4);
  EXPECT_EQ(cut.CountInstructions(), 0);
}

TEST_F(CodeMainTest, ConstantCodeCopiesItsValue) {
  CCode code(-1, 2);
  EXPECT_EQ(code.kind, 3);
  RValue_InitString(&code.constant, "level one");
  code.constant.flags = 0;
  RValue result;
  RValue_MakeReal(&result, 0.0);
  ExecuteCode(nullptr, nullptr, &code, &result, 0);
  // Running twice into the same result shows that the old value is released first: the string ends
  // with two owners, the code and the result, and not three.
  ExecuteCode(nullptr, nullptr, &code, &result, 0);
  EXPECT_STREQ(RValue_StringText(&result), "level one");
  EXPECT_EQ(code.constant.pRefString, result.pRefString);
  EXPECT_EQ(code.constant.pRefString->refcount, 2);
  RValue_Free(&result);
  EXPECT_EQ(code.constant.pRefString->refcount, 1);
}

TEST_F(CodeMainTest, CompiledModeRunsTheCompiledFunction) {
  // The function pointer is stored as void* in the table, and the entry's position is the code
  // index used below.
  static const CompiledCodeEntry table[] = {{"tsl_Object_obj_a_Create_0", reinterpret_cast<void*>(CompiledEvent)}};
  Code_SetCompiledTable(table, 1);
  CompiledMode = true;
  CCode code(0, 0);
  EXPECT_STREQ(code.name, "tsl_Object_obj_a_Create_0");
  EXPECT_EQ(code.code, nullptr);
  // Not a real instance. CompiledEvent stores and compares the pointer without reading through it,
  // so any distinct address will do.
  CInstance* self = reinterpret_cast<CInstance*>(&g_compiledRuns);
  g_Error.occurred = true;  // left over from an earlier run
  ExecuteCode(self, nullptr, &code, nullptr, 0);
  EXPECT_EQ(g_compiledRuns, 1);
  EXPECT_EQ(g_seenSelf, self);
  EXPECT_FALSE(g_Error.occurred);  // cleared before every run
  // With execution switched off the call still returns true, but the run counter stays at 1.
  CodeExecutionEnabled = false;  // "-oldexec"
  EXPECT_TRUE(ExecuteCode(self, nullptr, &code, nullptr, 0));
  EXPECT_EQ(g_compiledRuns, 1);
}

TEST_F(CodeMainTest, BytecodeRunsInTheVirtualMachine) {
  GameImage game(true);
  CodeChunkView view = game.View(true);
  Code_SetChunk(&view);
  CCode code(0, 0);
  // The bytecode pushes an int32 and stores the stack's top as a value into a
  // local: the machine runs it and reports the mismatch.
  VM_Init();
  Code_SetServiceHooks(nullptr);
  testing::internal::CaptureStdout();
  ExecuteCode(nullptr, nullptr, &code, nullptr, 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("Pop :: Execution Error - the stack does not hold the entry")) << out;
  EXPECT_NE(std::string::npos, out.find("at tsl_Script_jump")) << out;
  EXPECT_TRUE(g_Error.occurred);
  // An error raised by the machine leaves with -1, where a built-in's error leaves with 1.
  EXPECT_EQ(std::vector<int>{-1}, codetest::Exits());
}

TEST_F(CodeMainTest, CodeListLinksAndUnlinks) {
  int32_t before = Code_ListCount();
  {
    CCode a(3, 0);
    CCode b(4, 0);
    // Code with index -1 is not linked, so three objects add two to the count.
    CCode outside(-1, 0);
    EXPECT_EQ(Code_ListCount(), before + 2);
    // New objects go in at the head, so the last one linked comes first. The end of the block
    // destroys them, and that takes them off the list again.
    EXPECT_EQ(Code_ListHead(), &b);
    EXPECT_EQ(b.next, &a);
  }
  EXPECT_EQ(Code_ListCount(), before);
}

TEST_F(CodeMainTest, NumberedTable) {
  // Without compiled code or a CODE chunk the entries are empty.
  EXPECT_EQ(Code_AddToTable(0, 0), 0);
  // The empty entry still uses up number 0, so the next one added gets 1.
  EXPECT_EQ(Code_GetByIndex(0), nullptr);
  GameImage game(true);
  CodeChunkView view = game.View(true);
  Code_SetChunk(&view);
  for (int i = 1; i < 6; ++i) EXPECT_EQ(Code_AddToTable(0, 0), i);
  EXPECT_EQ(Code_AddToTable(-1, 0), 6);
  EXPECT_EQ(Code_TableCount(), 7);
  ASSERT_NE(Code_GetByIndex(5), nullptr);
  EXPECT_STREQ(Code_GetByIndex(5)->name, "tsl_Script_jump");
  // Number 6 was given out for index -1 and holds nothing. Numbers past the end and below zero
  // give null in the same way.
  EXPECT_EQ(Code_GetByIndex(6), nullptr);
  EXPECT_EQ(Code_GetByIndex(7), nullptr);
  EXPECT_EQ(Code_GetByIndex(-1), nullptr);
}

TEST_F(CodeMainTest, WriteBufferEmitsWords) {
  // The buffer starts with room for 8 bytes and has to grow: one word, two for the double and one
  // for each of the last three make 6 * 4 = 24.
  VMWriteBuffer buffer(8);
  buffer.Emit(1, 0xC0000000u);
  buffer.EmitDouble(1.0);
  buffer.EmitInt32(-2);
  buffer.EmitBool(0x101);
  buffer.EmitFloat(0.5f);
  EXPECT_EQ(buffer.BytesUsed(), 24);
  EXPECT_GE(buffer.size, 24);
  EXPECT_EQ(buffer.code[0], 0xC0000000u);
  // A double goes out with its low word first, so 1.0 is a zero word followed by 0x3FF00000.
  EXPECT_EQ(buffer.code[1], 0u);
  EXPECT_EQ(buffer.code[2], 0x3FF00000u);
  EXPECT_EQ(static_cast<int32_t>(buffer.code[3]), -2);
  // The 0x101 given to EmitBool comes out as plain 1.
  EXPECT_EQ(buffer.code[4], 1u);
  EXPECT_EQ(buffer.code[5], 0x3F000000u);
}

TEST_F(CodeMainTest, ArgumentRelative) {
  // Not every nonzero value counts as true: 2 reads back as false and 1 as true.
  Code_SetArgumentRelative(2);
  EXPECT_FALSE(Code_GetArgumentRelative());
  Code_SetArgumentRelative(1);
  EXPECT_TRUE(Code_GetArgumentRelative());
  // The setting outlives the test, so it is put back to 0.
  Code_SetArgumentRelative(0);
}

}  // namespace
