// The bytecode virtual machine: the entry that runs a code object's bytecode,
// the frame and stack model, and the two run loops.
//
// Each VM::Exec runs on its own stack block, a byte stack that grows downward
// from block + stack size. Entries have the size of their type (8, 4, 4, 8, 4,
// 16, 8 bytes for double, float, int32, int64, bool, variable, string).
// Script calls made by the bytecode run inside the same loop: a SavedCall
// record below the callee's arguments keeps the caller's state, and the
// callee's stack grows below the record.
//
// Invariants:
// - No instruction reads or writes outside its stack block: every push checks
//   the room left (and grows the block or reports), every pop checks that the
//   entry lies above the stack pointer and below the current call level's
//   record.
// - A shadow byte per stack word says what starts there (a raw number, a
//   string pointer, a value). Instructions that take a string or a value
//   check it first, so bytecode that mixes up its types gets a runtime error,
//   never a pointer made of a number.
// - A `with` record is only popped by the popenv that matches the innermost
//   open pushenv of the same call level.
#pragma once

#include <cstdint>

#include "Code/Code_Main.h"
#include "Code/Variable_Game.h"

class CInstance;
class ZQObjectBase;
struct VMFrameReport;
struct RValue;

// One try block of a call level: where a throw continues (-1 for none).
struct TryRecord {
  TryRecord* next;
  int32_t catchOffset;
  int32_t finallyOffset;
  // The stack as the try block found it (distance from the stack top, -1
  // unknown): a handler cuts the stack back to here, so that with records
  // and loop counters beneath the try block stay.
  int32_t depth;
  // A finally block that an exception entered leaves a mark in the list
  // beneath the block's own record, holding that exception until the block
  // ends. Nested try blocks with a finally part opened in it are counted, so
  // that their ends do not pass for its own.
  bool mark = false;
  int32_t innerFinallies = 0;
  RValue* exception = nullptr;
};


// A script call's record of its caller, on the VM stack.
struct SavedCall {
  int32_t pc;
  int32_t argc;
  int32_t framePointer;  // distance from the stack top, -1 when none
  int32_t arguments;     // distance from the stack top to the caller's arguments
  CInstance* self;
  CInstance* other;
  VMBuffer* buffer;  // null only in the bottom record
  CCode* code;       // the caller's code (its name, lines and source go with it)
  ZQObjectBase* locals;
  const VMDecoded* resume;  // the caller's decoded entry to go on at
  int32_t localsShared;
  int32_t withDepth;  // open with records of the caller's level
  int32_t padding;
  // The caller's local slots as the plain loop kept them (the slot array and
  // the count it may use), written by the lean call only.
  uint32_t callerSlotCount;
  TryRecord* tries;   // the try blocks of the level this record starts, innermost first
  RValue* callerSlots;
  // The plain loop's count of hand-overs at the lean call that made this
  // record; -1 for the records made elsewhere (see VM::Run).
  int64_t leanAt;
};

// An open `with` record: where it lies (distance from the stack top).
struct VMWithMark {
  int32_t at;
};

struct VMFrame {
  VMFrame* child;
  VMFrame* parent;
  uint8_t* stackBlock;
  uint8_t* tags;  // one byte per stack word
  bool pooledBlock;
  int32_t localsShared;
  ZQObjectBase* locals;
  CInstance* self;
  CInstance* other;
  RValue* args;
  int32_t argc;
  const uint32_t* codeWords;
  SavedCall* framePointer;
  VMBuffer* buffer;
  CCode* code;
  const char* name;
  VMBuffer* lines;
  const char* source;
  int32_t stackSize;
  int32_t pc;
  int32_t nextIndex;
  int32_t callDepth;
  int32_t size;
  int32_t currentPc;
  VMHandler* handlers;
  int32_t* wordIndex;
  VMDecoded* decoded;
  bool stopped;  // a runtime error ended the run: unwind every level
  VMWithMark* with;
  int32_t withCount;
  int32_t withCapacity;
  int32_t withBase;  // first record of the current call level
  uint8_t* sp;       // the stack pointer when the frame last called out
  // A Locals a returned call left behind, emptied, that the next call needing
  // as many slots takes instead of a new one; freed when the run ends.
  ZQObjectBase* spareLocals;
};

// Stack entry shadow tags.
constexpr uint8_t VMTAG_RAW = 0;
constexpr uint8_t VMTAG_STRING = 1;
constexpr uint8_t VMTAG_VALUE = 2;

constexpr int32_t VM_STACK_SIZE = 0x4000;
constexpr int32_t VM_STACK_BLOCK = 0x8000;
constexpr int32_t VM_STACK_GROWTH = 0x4000;
constexpr int32_t VM_CALL_HEADROOM = 0x400;

namespace VM {
// Runs a code object's bytecode. locals may be null (a new Locals is made);
// args holds argc values whose references the run takes over (it releases
// them when it ends); result receives the value the code leaves (may be
// null).
void Exec(CCode* code, CInstance* self, CInstance* other, RValue* result, ZQObjectBase* locals, int argc,
          RValue* args, int flags, ZQObjectBase* argumentsObject);
// The plain loop. A call with a null frame runs nothing: it only makes the
// loop's labels known to VM_LoopLabel.
void Run(VMFrame* frame, RValue* result);
// The loop that dispatches through the handler table one instruction at a
// time, re-setting the current frame around each.
void RunDebug(VMFrame* frame, RValue* result, bool freeLocals);
uint8_t* PopCallFrame(VMFrame* frame);
}  // namespace VM

// Chooses VM::RunDebug for every run (the remote debugger's loop).
void VM_SetDebugLoop(bool on);

// Where the plain loop runs a decoded form (a VMDecodedOp), for VM_Decode.
const void* VM_LoopLabel(int op);

ZQObjectBase* Locals_Create(int32_t slots);
int VM_GetStackEntrySize(int type);

// Registers the handler table and the machine's services with code execution.
void VM_Init();
void VM_Shutdown();

// The frame of the innermost running VM::Exec, or null.
VMFrame* VM_CurrentFrame();
// Before a call that nests native frames (a new machine run, a function
// called by a built-in): true, after reporting "VM stack overflow" on the
// current frame, when the native stack is nearly used up; the caller then
// gives up the call.
bool VM_NativeStackOverflow();
// The current argument list: the arguments of the innermost call, the one
// list that argument access (scope -13) and the argument built-in variables
// read and that stores through them write. The loop sets it at every script
// call and return, VM::Exec for every code it runs (an event's list is
// empty); code that runs outside the machine (a compiled script or event)
// makes its own list current with VM_SetCurrentArgs and puts back the list
// that call returned when it ends. Only the first count values exist.
RValue* VM_CurrentArgs();
int32_t VM_CurrentArgCount();
ScriptArgumentList VM_SetCurrentArgs(ScriptArgumentList list);

// The in-place script call: returns the callee's stack pointer.
uint8_t* VM_CallScript(CCode* code, const char* scriptName, int argc, uint8_t* sp, VMFrame* frame,
                       ZQObjectBase* locals);
// The report of the innermost running frame; false when none runs.
bool VM_CurrentFrameReport(VMFrameReport* out);
// Ends the running code of a frame after a runtime error.
void VM_Stop(VMFrame* frame);

// Try blocks of the running call level (the top of the current frame).
// argc: the try hook's argument count, which lies on the stack above the
// try block's own entries while the hook runs.
void VM_PushTry(int32_t catchOffset, int32_t finallyOffset, int32_t argc);
void VM_PopTry();
// At the end of a finally block: true when an exception entered this very
// block, its value then moved into *exception (which the caller frees) for the
// block's end to throw on; false when the block was entered normally.
bool VM_EndFinally(RValue* exception);

// The handler the search chose for a thrown exception.
struct VMExceptionHandler {
  VMFrame* frame;
  SavedCall* level;  // the call level its try block hangs on
  int32_t pc;
  int32_t depth;  // the try block's stack depth (TryRecord)
  bool finally;   // a finally block, not a catch block
};
// Finds the innermost try block of the running frames for a thrown value:
// the frame, the call level whose try record was chosen and the offset to
// continue at. The chosen record is spent: a throw out of its catch block goes
// to its finally block, and one out of its finally block goes further out.
bool VM_FindExceptionHandler(VMExceptionHandler* out);
// Called by the loops after an instruction that left an exception unwinding:
// the handler frame cuts its stack back to the handler's level, pushes the
// thrown value and goes on (true); any other frame ends its run (false).
bool VM_TakeException(VMFrame* f, uint8_t** sp);
// The value the machine's script-object mode keeps for a frame's Locals when
// a function value is made in it (the Locals outlives the call).
void VM_ShareCurrentLocals();

// The game data's string table, for push.s.
const char* VM_GetString(int32_t index);
// The string table of the debugger expression being evaluated, for push.ds
// (null: none; the caller keeps the texts alive while it is set).
void VM_SetDebugStrings(const char* const* strings, int32_t count);

// Stack blocks handed out and not yet given back (tests).
int32_t VM_StackBlocksInUse();
