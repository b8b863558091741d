// Code objects, their buffers, the code list and table, and running code.
#include "Code/Code_Main.h"

#include <cstdarg>
#include <cstring>

#include "Base/Console.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Variable.h"
#include "Code/VM_Exec.h"
#include "Platform/MemoryManager.h"
#include "Javascript/Value_NativeCall.h"

// Builds runnable code objects from the game data's code entries and runs them, either through a
// bound compiled function or through the bytecode machine. A CCode constructor checks its entry,
// wraps the bytecode in a VMBuffer that only views the data, and links the object into a global
// list; ExecuteCode then chooses the route by kind. VMBuffer::Prepare takes its handlers from the
// table last copied by VM_SetHandlerTable, so that table must be registered before a buffer is
// prepared. The numbered table owns its objects until Code_ClearTable deletes them.
bool CompiledMode = false;
bool ScriptObjectMode = false;
bool VMBadRefsIgnore = false;
bool NewerDataLayout = true;
bool CodeExecutionEnabled = true;
bool CodeTrace = false;

namespace {

const char* const kMainSource = "Files/Code/Code_Main";
const char* const kBufferSource = "Files/Code/VMBuffer";

// Linked through CCode::next with the newest object first; g_codeCount moves in step with it in
// the constructor and destructor.
CCode* g_codeHead = nullptr;
int32_t g_codeCount = 0;

CCode** g_table = nullptr;
int32_t g_tableCapacity = 0;
int32_t g_tableCount = 0;

bool g_argumentRelative = false;

VMHandlerTable g_handlers = {};

// Copies the bytes because an offset in the image need not be a multiple of 4.
uint32_t ReadU32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

// A NUL-terminated text at offset of a block of size bytes, or null.
const char* TextAt(const uint8_t* block, size_t size, uint64_t offset) {
  // Offset 0 stands for no text. The search stops at the end of the block, so a text without its
  // NUL gives null rather than a read past the data. The result points into the block and must not
  // be freed.
  if (block == nullptr || offset == 0 || offset >= size) return nullptr;
  const void* end = memchr(block + offset, '\0', size - offset);
  return end != nullptr ? reinterpret_cast<const char*>(block + offset) : nullptr;
}

uint32_t WordAt(const uint32_t* code, int32_t byteOffset) {
  uint32_t v;
  memcpy(&v, reinterpret_cast<const uint8_t*>(code) + byteOffset, 4);
  return v;
}

// Bytes of the instruction at o, or 0 when it runs past the end.
int32_t InstructionLength(const uint32_t* code, int32_t size, int32_t o) {
  // The 0 result is what stops the walkers. With size 16, an instruction at 8 with an 8-byte
  // operand would end at 8 + 12 = 20, so it gives 0 and the walk ends there.
  if (o + 4 > size) return 0;
  uint32_t word = WordAt(code, o);
  int32_t length = 4;
  if ((word & INSTR_OPERAND) != 0) length += Code_GetOperandSize(static_cast<int>(Instr_Type1(word)));
  return o + length <= size ? length : 0;
}

// The narrow forms are tested first; whatever matches none of them falls through to the table
// entry of its operation.
VMHandler ChooseHandler(uint32_t word, const uint32_t* code, int32_t o, int32_t length) {
  uint32_t op = Instr_Operation(word);
  // Both type fields (the digits 55) must be VMTYPE_VARIABLE and the low 16 bits must be exactly
  // FFF9; a pop that differs in any of these takes the general handler.
  if (op == VMOP_POP && (word & 0xFFFFFF) == 0x55FFF9 && (word & INSTR_OPERAND) != 0) return g_handlers.popLocal;
  // The digits 52 are a second type of VMTYPE_VARIABLE and a first type of VMTYPE_INT32. The mask
  // leaves out the low byte and bits 12 to 15, so these may hold anything.
  if (op == VMOP_CONV && (word & 0xFF0F00) == 0x520000) return g_handlers.convIntToVar;
  // The length test matters: a call word without INSTR_OPERAND is only 4 bytes long, and the word
  // after it would belong to the next instruction or lie past the end.
  if (op == VMOP_CALL && Instr_Type1(word) == VMTYPE_INT32 && length >= 8) {
    int32_t f = static_cast<int32_t>(WordAt(code, o + 4));
    if (FunctionIndex_IsBuiltin(f)) return g_handlers.callBuiltin;
    if (FunctionIndex_IsScript(f)) return g_handlers.callScript;
    return g_handlers.call;
  }
  // The operation is a 5-bit field, so it cannot index beyond the 32 entries.
  return g_handlers.byOperation[op];
}

}  // namespace

int Code_GetOperandSize(int type) {
  // Types 8 to 15 add no bytes, so a VMTYPE_INT16 instruction stays 4 bytes long even with
  // INSTR_OPERAND set.
  static const int kSizes[16] = {8, 4, 4, 8, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0};
  return kSizes[type & 0xF];
}

const char* Code_GetTypeSuffix(int type) {
  static const char* const kSuffixes[16] = {".d", ".f", ".i", ".l", ".b", ".v", ".s", ".ds",
                                            ".~", ".u", "",   "",   "",   "",   "",   ".e"};
  return kSuffixes[type & 0xF];
}

// Buffers that are already prepared keep the handlers chosen from the earlier table, since Prepare
// does not run twice on a buffer.
void VM_SetHandlerTable(const VMHandlerTable* table) { g_handlers = table != nullptr ? *table : VMHandlerTable{}; }

// ---- VMBuffer --------------------------------------------------------------------

VMBuffer::VMBuffer(const uint32_t* words, int32_t bytes) : size(bytes), code(words) {}

// The storedLocals pointer is only cleared, not freed, because its array lies inside the decoded
// block released just above.
VMBuffer::~VMBuffer() {
  MemoryManager_Free(handlers);
  MemoryManager_Free(wordIndex);
  MemoryManager_Free(decoded);
  decoded = nullptr;
  storedLocals = nullptr;
  storedLocalCount = 0;
  handlers = nullptr;
  wordIndex = nullptr;
  if (ownsCode && !GameData_ContainsPointer(code)) MemoryManager_Free(const_cast<uint32_t*>(code));
  code = nullptr;
}

// Needs a non-null code pointer whenever size is 4 or more; Prepare checks this before it calls.
int32_t VMBuffer::CountInstructions() const {
  int32_t count = 0;
  for (int32_t o = 0;;) {
    int32_t length = InstructionLength(code, size, o);
    if (length == 0) break;
    ++count;
    o += length;
  }
  return count;
}

void VMBuffer::Prepare() {
  // The handler array doubles as the "already prepared" mark. It is allocated with one element
  // more than the count, so even code without instructions gets a block.
  if (handlers != nullptr) return;
  int32_t bytes = size > 0 && code != nullptr ? size : 0;
  int32_t count = code != nullptr ? CountInstructions() : 0;
  handlers = static_cast<VMHandler*>(
      MemoryManager_Alloc(sizeof(VMHandler) * static_cast<size_t>(count + 1), kBufferSource, __LINE__, true));
  // One slot per 4-byte word, so a byte offset divided by 4 finds the number of the instruction
  // that starts there.
  wordIndex = static_cast<int32_t*>(
      MemoryManager_Alloc(sizeof(int32_t) * static_cast<size_t>(bytes / 4 + 1), kBufferSource, __LINE__, true));
  int32_t number = 0;
  for (int32_t o = 0; number < count;) {
    int32_t length = InstructionLength(code, size, o);
    uint32_t word = WordAt(code, o);
    // Instructions of 4, 8 and 4 bytes start at 0, 4 and 12, so slots 0, 1 and 3 receive 0, 1 and
    // 2. Slot 2 covers an operand and is not written.
    wordIndex[o / 4] = number;
    handlers[number] = ChooseHandler(word, code, o, length);
    ++number;
    o += length;
  }
}

// ---- VMWriteBuffer -----------------------------------------------------------------

VMWriteBuffer::VMWriteBuffer(int32_t bytes) {
  // Reserve grows by doubling, and a capacity of 0 would double to 0 for ever.
  if (bytes < 4) bytes = 4;
  size = bytes;
  uint32_t* block = static_cast<uint32_t*>(MemoryManager_Alloc(static_cast<size_t>(bytes), kBufferSource, __LINE__, true));
  code = block;
  cursor = block;
  ownsCode = true;
}

VMWriteBuffer::~VMWriteBuffer() = default;

// Makes room for n more bytes. With capacity 16, 12 bytes used and n = 12, the capacity doubles
// once to 32, which leaves 20. Growing moves the block, so a pointer into the old one is stale
// afterwards; the cursor is set again from the used byte count.
void VMWriteBuffer::Reserve(int32_t n) {
  int32_t used = BytesUsed();
  if (size - used >= n) return;
  int32_t capacity = size;
  while (capacity - used < n) capacity *= 2;
  uint32_t* block = static_cast<uint32_t*>(MemoryManager_Alloc(static_cast<size_t>(capacity), kBufferSource, __LINE__, true));
  memcpy(block, code, static_cast<size_t>(used));
  MemoryManager_Free(const_cast<uint32_t*>(code));
  code = block;
  cursor = block + used / 4;
  size = capacity;
}

// Each argument after count must be a 32-bit unsigned value, because that is how va_arg reads it.
// The typed emitters below cast or split their values for this reason.
void VMWriteBuffer::Emit(int count, ...) {
  Reserve(count * 4);
  va_list args;
  va_start(args, count);
  for (int i = 0; i < count; ++i) *cursor++ = va_arg(args, uint32_t);
  va_end(args);
}

// The low half goes first: 1.0 has the bits 0x3FF0000000000000 and emits 0, then 0x3FF00000.
void VMWriteBuffer::EmitDouble(double x) {
  uint64_t bits;
  memcpy(&bits, &x, 8);
  Emit(2, static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32));
}

void VMWriteBuffer::EmitInt64(int64_t x) {
  uint64_t bits = static_cast<uint64_t>(x);
  Emit(2, static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32));
}

void VMWriteBuffer::EmitInt32(int32_t x) { Emit(1, static_cast<uint32_t>(x)); }

// Passes the bit pattern, since a float given to a variadic function would be promoted to double.
void VMWriteBuffer::EmitFloat(float x) {
  uint32_t bits;
  memcpy(&bits, &x, 4);
  Emit(1, bits);
}

// Only the low byte counts, so 256 emits 0.
void VMWriteBuffer::EmitBool(int b) { Emit(1, static_cast<uint32_t>(b & 0xFF)); }

// ---- CCode -------------------------------------------------------------------------

CCode::CCode(int32_t codeIndex, int32_t codeKind) : index(codeIndex) {
  // A bad index or entry does not stop construction: the object exists with a null code pointer,
  // and ExecuteCode then finds nothing to run.
  const CodeChunkView* chunk = Code_GetChunk();
  if (CompiledMode) {
    compiled = Code_GetCompiledEntry(codeIndex);
    name = compiled != nullptr ? compiled->name : nullptr;
    source = frameSource = "";
  } else if (codeIndex < 0 || codeIndex >= chunk->entryCount || chunk->entryOffsets == nullptr) {
    source = frameSource = "";
  } else {
    uint64_t entry = chunk->entryOffsets[codeIndex];
    // A newer entry is a header of five words; an older one is two words followed directly by its
    // first instruction.
    uint64_t entrySize = chunk->newerLayout ? 20 : 12;
    if (chunk->image == nullptr || entry + entrySize > chunk->imageSize) {
      ReleaseConsole.Output("Code entry %d lies outside the game data\n", codeIndex);
      source = frameSource = "";
    } else {
      const uint8_t* e = chunk->image + entry;
      name = TextAt(chunk->image, chunk->imageSize, ReadU32(e));
      uint32_t length = ReadU32(e + 4);
      uint32_t third = ReadU32(e + 8);
      int64_t bytecode;
      if (chunk->newerLayout) {
        // The stored offset is signed and counts from its own field at entry + 12. An entry at
        // 1000 that stores -412 has its bytecode at 600.
        bytecode = static_cast<int64_t>(entry) + 12 + static_cast<int32_t>(ReadU32(e + 12));
        startOffset = static_cast<int32_t>(ReadU32(e + 16));
        // One word packs three fields: 16 bits of locals, 13 bits of argument count, 3 bits of
        // flags. 0x20020003 gives 3 locals, 2 arguments and CODE_FLAG_ARGUMENTS.
        localsCount = static_cast<int32_t>(third & 0xFFFF);
        argumentCount = static_cast<int32_t>((third >> 16) & 0x1FFF);
        flags = static_cast<int32_t>(third >> 29);
      } else {
        // The older layout has no flag bits: its third word is already the
        // first instruction.
        bytecode = static_cast<int64_t>(entry) + 8;
      }
      // The sum is done in 64 bits so that a large length cannot wrap. The start offset is
      // compared as unsigned, which also refuses negative ones. A length of 0 passes and gives an
      // empty buffer that is not run.
      if (bytecode < 0 || static_cast<uint64_t>(bytecode) + length > chunk->imageSize || length > INT32_MAX ||
          (length > 0 && static_cast<uint32_t>(startOffset) >= length)) {
        ReleaseConsole.Output("Code entry %d has bytecode outside the game data\n", codeIndex);
      } else {
        code = new VMBuffer(reinterpret_cast<const uint32_t*>(chunk->image + bytecode), static_cast<int32_t>(length));
        code->locals = third & 0xFFFF;
        code->highWord = third >> 16;
      }
      if (chunk->sourceTable != nullptr && codeIndex < chunk->sourceCount) {
        // Two steps lead to the text: the table gives a position in the debug image, and the word
        // there holds the offset of the text itself.
        uint64_t position = chunk->sourceTable[codeIndex];
        if (chunk->debugImage != nullptr && position + 4 <= chunk->debugSize)
          source = TextAt(chunk->debugImage, chunk->debugSize, ReadU32(chunk->debugImage + position));
      }
      frameSource = source;
      if (chunk->lineTable != nullptr && codeIndex < chunk->lineCount && chunk->debugImage != nullptr) {
        uint64_t at = chunk->lineTable[codeIndex];
        if (at + 4 <= chunk->debugSize) {
          // The line table starts with its word count, and the buffer views only the words after
          // it.
          uint64_t words = ReadU32(chunk->debugImage + at);
          if (at + 4 + words * 4 <= chunk->debugSize && words * 4 <= INT32_MAX)
            lines = new VMBuffer(reinterpret_cast<const uint32_t*>(chunk->debugImage + at + 4),
                                 static_cast<int32_t>(words * 4));
        }
      }
    }
  }
  // The stored kind is one above the argument: 0 and 1 become the runnable kinds 1 and 2, and 2
  // becomes the stored constant, 3.
  kind = codeKind + 1;
  RValue_InitUnset(&constant);
  constant.kind = VALUE_REAL;
  if (codeIndex >= 0) {
    next = g_codeHead;
    g_codeHead = this;
    ++g_codeCount;
  }
}

CCode::~CCode() {
  if (!detached && index >= 0) {
    // Walks the addresses of the links, so removing the head needs no case of its own.
    for (CCode** link = &g_codeHead; *link != nullptr; link = &(*link)->next) {
      if (*link == this) {
        *link = next;
        --g_codeCount;
        break;
      }
    }
  }
  RValue_Free(&constant);
  delete code;
  // The line table's words lie in the debug side file; the buffer does not own them.
  delete lines;
}

CCode* Code_ListHead() { return g_codeHead; }
int32_t Code_ListCount() { return g_codeCount; }

// ---- Running code --------------------------------------------------------------------

bool ExecuteCode(CInstance* self, CInstance* other, CCode* code, RValue* result, int flags, int argc,
                 RValue* args) {
  // Arguments that reach no bytecode are released here.
  auto release = [argc, args]() {
    for (int i = 0; i < argc && args != nullptr; ++i) RValue_Free(&args[i]);
  };
  if (!CodeExecutionEnabled || code == nullptr) {
    release();
    return true;
  }
  // Cleared before each run that gets this far, so an error left by earlier code is not taken for
  // one of this run.
  g_Error.occurred = false;
  if (code->kind == 1 || code->kind == 2) {
    // A bound compiled function takes precedence over bytecode.
    if (code->compiled != nullptr && code->compiled->function != nullptr) {
      // Compiled code (an event) has no arguments: its list is empty, not
      // that of a script it runs inside.
      ScriptArgumentList saved = VM_SetCurrentArgs({0, nullptr});
      {
        NativeCallScriptScope script;
        reinterpret_cast<CompiledCodeFunction>(code->compiled->function)(self, other);
      }
      VM_SetCurrentArgs(saved);
    } else if (code->code != nullptr && code->code->size > 0) {
      const CodeServiceHooks& s = Code_Services();
      // Asked once and remembered, so that push and pop stay paired even if the profiler is
      // switched during the run.
      bool profiling = s.profilerOn != nullptr && s.profilerOn();
      if (profiling && s.profilerPush != nullptr) s.profilerPush(1, code->index);
      VM::Exec(code, self, other, result, nullptr, argc, args, flags, nullptr);
      if (profiling && s.profilerPop != nullptr) s.profilerPop();
      // Returns without releasing the arguments: VM::Exec has taken over their references, and
      // freeing them here would release them twice.
      return true;
    }
  } else if (code->kind == 3 && result != nullptr) {
    // The caller's old value is released first, so result must hold a valid value on entry. The
    // code object keeps its own constant.
    RValue_Free(result);
    RValue_Copy(result, &code->constant);
  }
  release();
  return true;
}

bool Code_Run(CInstance* self, CInstance* other, CCode* code, RValue* result, int flags) {
  ExecuteCode(self, other, code, result, flags);
  return true;
}

bool Code_RunScript(CInstance* self, CInstance* other, CCode* code, RValue* result, int flags, int argc,
                    RValue* args) {
  ExecuteCode(self, other, code, result, flags, argc, args);
  return true;
}

// ---- The numbered code table -----------------------------------------------------------

int32_t Code_AddToTable(int32_t codeIndex, int32_t codeKind) {
  if (g_tableCount >= g_tableCapacity) {
    // The first allocation takes the chunk's entry count; later ones grow by half, so 10 becomes
    // 15.
    int32_t capacity = g_tableCapacity == 0 ? Code_GetChunk()->entryCount : (g_tableCapacity * 3 + 1) / 2;
    // The table must hold the new entry even when the chunk has no entries.
    if (capacity <= g_tableCount) capacity = g_tableCount + 1;
    CCode** grown = static_cast<CCode**>(
        MemoryManager_Realloc(g_table, sizeof(CCode*) * static_cast<size_t>(capacity), kMainSource, __LINE__));
    // The old table and its capacity stay in force until the larger block is there.
    if (grown == nullptr) return 0;
    g_table = grown;
    g_tableCapacity = capacity;
  }
  CCode* entry = nullptr;
  // Without an object the slot still gets null and a number, so numbering stays consecutive;
  // Code_GetByIndex answers null for such a slot as it does for a number out of range.
  if (codeIndex != -1 && (CompiledMode || Code_HasChunk())) entry = new CCode(codeIndex, codeKind);
  g_table[g_tableCount] = entry;
  return g_tableCount++;
}

CCode* Code_GetByIndex(int32_t n) {
  if (n < 0 || n >= g_tableCount) return nullptr;
  return g_table[n];
}

int32_t Code_TableCount() { return g_tableCount; }

void Code_ClearTable() {
  // Each destructor also takes its object off the global list. Numbers handed out before this call
  // no longer mean anything, as the next entry starts again at 0.
  for (int32_t i = 0; i < g_tableCount; ++i) delete g_table[i];
  MemoryManager_Free(g_table);
  g_table = nullptr;
  g_tableCapacity = 0;
  g_tableCount = 0;
}

bool Code_GetArgumentRelative() { return g_argumentRelative; }
// Only exactly 1 sets the flag; any other value, such as 2, clears it.
void Code_SetArgumentRelative(int v) { g_argumentRelative = v == 1; }

void Code_Init() {
  VM_Init();
  Error_InstallValueHandler();
  Code_Variable_InstallValueHooks();
}
