// Code objects: one unit of script code of the game (an object event, a
// script, room or instance creation code, a timeline moment, or a stored
// constant). A code object runs either the compiled function bound to its
// index or its bytecode from the CODE chunk, wrapped in a VMBuffer.
//
// Invariants:
// - A code object with an index of 0 or more is on the global code list from
//   construction to destruction (unless detached).
// - A VMBuffer's code block is deleted by the buffer only when it lies outside
//   the game data image and the buffer owns it; line tables point into the
//   debug side file and are never freed with their code object.
// - VMBuffer::Prepare builds the handler array and the word index once; a
//   buffer that has them is never decoded again.
//
// The switches here are set by the game data loader and the command line.
#pragma once

#include <cstdint>

#include "Code/Code_Services.h"
#include "Javascript/RValue.h"

struct VMFrame;

// Compiled functions run wherever the compiled-function table has one.
extern bool CompiledMode;
// The standard script objects exist and the global object is keyed like any
// other script object.
extern bool ScriptObjectMode;
// The game data's bytecode version is above 14: separate global, instance and
// local name tables and the newer code-entry layout.
extern bool NewerDataLayout;
// "-oldexec" clears it: code objects then run nothing.
extern bool CodeExecutionEnabled;
// "-trace".
extern bool CodeTrace;
// debug_event("VMBadRefsIgnore") / ("VMBadRefsCrash"): a property read or
// store through an undefined or unset object (the -9 scope) reads undefined
// and skips the store instead of throwing, and a call of a value that is no
// function (but is set) calls nothing and gives undefined.
extern bool VMBadRefsIgnore;

// Bytecode instruction word fields.
constexpr uint32_t INSTR_BRANCH = 1u << 29;
constexpr uint32_t INSTR_OPERAND = 1u << 30;
constexpr uint32_t INSTR_ONE_TYPE = 1u << 31;
inline uint32_t Instr_Operation(uint32_t word) { return (word >> 24) & 0x1F; }
inline uint32_t Instr_Type1(uint32_t word) { return (word >> 16) & 0xF; }
inline uint32_t Instr_Type2(uint32_t word) { return (word >> 20) & 0xF; }

enum VMOperation : uint32_t {
  VMOP_POP = 5,
  VMOP_CONV = 7,
  VMOP_CALL = 25,
};

enum VMType : uint32_t {
  VMTYPE_DOUBLE = 0,
  VMTYPE_FLOAT = 1,
  VMTYPE_INT32 = 2,
  VMTYPE_INT64 = 3,
  VMTYPE_BOOL = 4,
  VMTYPE_VARIABLE = 5,
  VMTYPE_STRING = 6,
  VMTYPE_DEBUG_STRING = 7,
  VMTYPE_INT16 = 15,
};

// Operand bytes and text suffix of a type field (only its low 4 bits count).
int Code_GetOperandSize(int type);
const char* Code_GetTypeSuffix(int type);

// An instruction handler of the virtual machine. The machine registers its
// handler table; pre-decoding picks one handler per instruction from it.
using VMHandler = uint8_t* (*)(uint32_t word, uint8_t* sp, uint8_t* operand, VMFrame* frame);
struct VMHandlerTable {
  VMHandler byOperation[32];
  VMHandler popLocal;      // pop.v.v into a local variable
  VMHandler convIntToVar;  // conv.i.v
  VMHandler callBuiltin;   // call.i of a built-in
  VMHandler callScript;    // call.i of a script
  VMHandler call;          // every other call
};
// Copies the table (null clears it; handlers then decode as null).
void VM_SetHandlerTable(const VMHandlerTable* table);

struct VMDecoded;

class VMBuffer {
 public:
  VMBuffer() = default;
  // A view of code words that the buffer does not own.
  VMBuffer(const uint32_t* code, int32_t size);
  virtual ~VMBuffer();
  VMBuffer(const VMBuffer&) = delete;
  VMBuffer& operator=(const VMBuffer&) = delete;

  // Pre-decodes once: one handler per instruction and the word index.
  void Prepare();
  // Number of instructions (walking the code; a truncated last operand ends it).
  int32_t CountInstructions() const;

  int32_t size = 0;
  uint32_t locals = 0;
  uint32_t highWord = 0;
  const uint32_t* code = nullptr;
  VMHandler* handlers = nullptr;
  int32_t* wordIndex = nullptr;
  // The virtual machine's decoded form (VM_Decode), made on first run.
  VMDecoded* decoded = nullptr;
  // The local slots the code's pop-into-a-local instructions name, each once
  // (in the decoded form's block, made with it): every slot of its Locals
  // the plain loop's own forms can write.
  const int32_t* storedLocals = nullptr;
  int32_t storedLocalCount = 0;

 protected:
  bool ownsCode = false;
};

// A buffer that owns a growable code block: size is its capacity.
class VMWriteBuffer : public VMBuffer {
 public:
  explicit VMWriteBuffer(int32_t size);
  ~VMWriteBuffer() override;

  void Reserve(int32_t n);
  void Emit(int count, ...);
  void EmitDouble(double x);
  void EmitInt64(int64_t x);
  void EmitInt32(int32_t x);
  void EmitFloat(float x);
  void EmitBool(int b);
  int32_t BytesUsed() const { return static_cast<int32_t>(cursor - code) * 4; }

  uint32_t* cursor = nullptr;
};

class CCode {
 public:
  CCode(int32_t index, int32_t kind);
  virtual ~CCode();
  CCode(const CCode&) = delete;
  CCode& operator=(const CCode&) = delete;

  CCode* next = nullptr;
  int32_t kind = 0;  // 1, 2 runnable; 3 a stored constant
  const char* source = nullptr;       // read by compile-error reports
  const char* frameSource = nullptr;  // handed to the VM frame
  RValue constant = {};
  VMBuffer* code = nullptr;
  VMBuffer* lines = nullptr;
  const char* name = nullptr;
  int32_t index = -1;
  const CompiledCodeEntry* compiled = nullptr;
  uint8_t detached = 0;
  int32_t startOffset = 0;
  int32_t localsCount = 0;
  int32_t argumentCount = 0;
  int32_t flags = 0;  // bit 0 arguments object, bit 1 locals outlive the call, bit 2 no locals
};

// Code flags.
constexpr int32_t CODE_FLAG_ARGUMENTS = 1;
constexpr int32_t CODE_FLAG_KEEP_LOCALS = 2;
constexpr int32_t CODE_FLAG_NO_LOCALS = 4;

CCode* Code_ListHead();
int32_t Code_ListCount();

// argc arguments (args) go to bytecode, which takes over their references.
bool ExecuteCode(CInstance* self, CInstance* other, CCode* code, RValue* result, int flags, int argc = 0,
                 RValue* args = nullptr);
bool Code_Run(CInstance* self, CInstance* other, CCode* code, RValue* result, int flags);
bool Code_RunScript(CInstance* self, CInstance* other, CCode* code, RValue* result, int flags, int argc = 0,
                    RValue* args = nullptr);

// The numbered code table of room and instance creation code.
int32_t Code_AddToTable(int32_t index, int32_t kind);
CCode* Code_GetByIndex(int32_t n);
int32_t Code_TableCount();
// Deletes every code object of the table and empties it.
void Code_ClearTable();

bool Code_GetArgumentRelative();
void Code_SetArgumentRelative(int v);

// Code the runner starts on its own (an event, creation code) begins with the
// action-relative flag clear and leaves the flag of the code around it as it
// was, however it ends.
class ArgumentRelativeScope {
 public:
  ArgumentRelativeScope() : saved_(Code_GetArgumentRelative()) { Code_SetArgumentRelative(0); }
  ~ArgumentRelativeScope() { Code_SetArgumentRelative(saved_ ? 1 : 0); }
  ArgumentRelativeScope(const ArgumentRelativeScope&) = delete;
  ArgumentRelativeScope& operator=(const ArgumentRelativeScope&) = delete;

 private:
  bool saved_;
};

// Start-up of code execution: routes the value layer's runtime errors and
// name lookups to this subsystem.
void Code_Init();
