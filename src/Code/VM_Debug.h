// What the virtual machine keeps for a remote debugger: the breakpoint table,
// the step state, and the check the debug run loop makes before each
// instruction while a debugger is attached.
//
// Breakpoints are not written into the bytecode: the debug loop looks each
// instruction's address up in the table instead, so the loaded code (and any
// form pre-decoded from it) is never changed, and an address that is not the
// start of an instruction of loaded code is never accepted (see
// VM_InstructionStart).
#pragma once

#include <cstdint>

struct VMFrame;
class VMBuffer;

struct Breakpoint {
  uint32_t saved;            // the instruction word at the address
  const uint32_t* address;   // null: empty
  int32_t conditionLength;   // bytes of the condition (0 for none)
  uint8_t* condition;        // owned copy, null for none
};
constexpr int BREAKPOINT_TABLE_SIZE = 256;
constexpr int BREAKPOINT_USABLE = 255;  // Add and Remove use entries 0..254

void Breakpoint_ClearAll();
// The instruction word now at the address (the saved word), or -1 when the
// table is full. An address already in the table keeps its entry.
int64_t Breakpoint_Add(const uint32_t* address, int32_t conditionLength, const uint8_t* condition);
void Breakpoint_Remove(const uint32_t* address);
Breakpoint* Breakpoint_Find(const uint32_t* address);
int Breakpoint_Count();

// True when offset is the first byte of an instruction of the buffer.
bool VM_InstructionStart(const VMBuffer* buffer, int32_t offset);

// The step state the link sets: mode -1 none, 0 into, 1 over, 2 out.
struct DebugStepState {
  int32_t mode = -1;
  const void* code = nullptr;  // the code (source text) the step began in
  int32_t line = -1;
  int32_t depth = 0;
  bool pauseRequest = false;
};
DebugStepState& VM_DebugStep();

// The source line of a frame's current position (-1 without line data) and
// the depth of the frame chain (the sum of call depth + 1 over it).
int32_t VM_FrameLine(const VMFrame* frame, int32_t pc);
int32_t VM_FrameDepth(const VMFrame* frame);

// Set by the link while a debugger is attached: the debug loop then checks
// every instruction, and `stop` is called (with the frame about to run the
// instruction at pc) when a breakpoint or a step stops the game. `condition`
// decides a breakpoint with a condition (true: stop).
struct VMDebugHooks {
  void (*stop)(VMFrame* frame);
  bool (*condition)(const uint8_t* bytes, int32_t length);
};
void VM_SetDebugHooks(const VMDebugHooks* hooks);  // null: no debugger attached
extern bool g_VMDebugAttached;
// Called by the debug loop before each instruction while attached.
void VM_DebugBeforeInstruction(VMFrame* frame, int32_t pc);
