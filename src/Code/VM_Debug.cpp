// The virtual machine's side of the remote debugger (see VM_Debug.h).
#include "Code/VM_Debug.h"

#include <cstdlib>
#include <cstring>

#include "Code/Code_Disassemble.h"
#include "Code/Code_Main.h"
#include "Code/VM_Exec.h"

bool g_VMDebugAttached = false;

namespace {

Breakpoint g_table[BREAKPOINT_TABLE_SIZE];
DebugStepState g_step;
VMDebugHooks g_hooks = {};

// Resets the address to null as well, which is what marks a table entry as free.
void Empty(Breakpoint* b) {
  free(b->condition);
  *b = Breakpoint{0, nullptr, 0, nullptr};
}

}  // namespace

void Breakpoint_ClearAll() {
  for (Breakpoint& b : g_table) Empty(&b);
}

// The result is 64 bits wide so that an instruction word of 0xFFFFFFFF, returned as 4294967295,
// stays distinct from the failure value -1.
int64_t Breakpoint_Add(const uint32_t* address, int32_t conditionLength, const uint8_t* condition) {
  if (address == nullptr) return -1;
  for (int i = 0; i < BREAKPOINT_USABLE; ++i)
    if (g_table[i].address == address) return g_table[i].saved;
  // A free entry is taken only after the whole range was searched for the address, because
  // Breakpoint_Remove leaves gaps and the address may sit behind one.
  for (int i = 0; i < BREAKPOINT_USABLE; ++i) {
    Breakpoint& b = g_table[i];
    if (b.address != nullptr) continue;
    b.address = address;
    b.saved = *address;
    if (conditionLength > 0 && condition != nullptr) {
      b.condition = static_cast<uint8_t*>(malloc(static_cast<size_t>(conditionLength)));
      memcpy(b.condition, condition, static_cast<size_t>(conditionLength));
      b.conditionLength = conditionLength;
    }
    return b.saved;
  }
  return -1;
}

void Breakpoint_Remove(const uint32_t* address) {
  if (address == nullptr) return;
  for (int i = 0; i < BREAKPOINT_USABLE; ++i)
    if (g_table[i].address == address) Empty(&g_table[i]);
}

Breakpoint* Breakpoint_Find(const uint32_t* address) {
  if (address == nullptr) return nullptr;
  for (int i = 0; i < BREAKPOINT_USABLE; ++i)
    if (g_table[i].address == address) return &g_table[i];
  return nullptr;
}

int Breakpoint_Count() {
  int n = 0;
  for (const Breakpoint& b : g_table) n += b.address != nullptr;
  return n;
}

// Instructions differ in length, so the start positions are found by walking from offset 0. If the
// first one has a 4-byte operand, the walk goes from 0 to 8, and offset 4 is refused.
bool VM_InstructionStart(const VMBuffer* buffer, int32_t offset) {
  if (buffer == nullptr || buffer->code == nullptr || offset < 0 || offset >= buffer->size || (offset & 3) != 0)
    return false;
  for (int32_t o = 0; o < buffer->size;) {
    if (o == offset) return true;
    if (o > offset) return false;
    uint32_t word = buffer->code[o >> 2];
    int32_t operand = (word & INSTR_OPERAND) ? Code_GetOperandSize(static_cast<int>(Instr_Type1(word))) : 0;
    // A negative size would stall the walk or turn it back: 4 + -4 moves it by nothing.
    if (operand < 0) return false;
    o += 4 + operand;
  }
  return false;
}

DebugStepState& VM_DebugStep() { return g_step; }

int32_t VM_FrameLine(const VMFrame* frame, int32_t pc) {
  if (frame == nullptr || frame->lines == nullptr || frame->source == nullptr) return -1;
  const uint32_t* entry = Code_FindDebugLineEntry(frame->lines, pc);
  if (entry == nullptr) return -1;
  char* file = nullptr;
  int32_t line = Code_GetSourceLineNumber(entry, frame->source, &file);
  free(file);
  return line;
}

// A frame with call depth 2 whose parent has call depth 0 gives 3 + 1 = 4.
int32_t VM_FrameDepth(const VMFrame* frame) {
  int32_t depth = 0;
  for (const VMFrame* f = frame; f != nullptr; f = f->parent) depth += f->callDepth + 1;
  return depth;
}

// The hooks are copied, so the caller's structure need not outlive the call. Hooks without a stop
// function count as detached, and detaching drops any step in progress but leaves the breakpoints
// in place.
void VM_SetDebugHooks(const VMDebugHooks* hooks) {
  g_hooks = hooks != nullptr ? *hooks : VMDebugHooks{};
  g_VMDebugAttached = hooks != nullptr && hooks->stop != nullptr;
  VM_SetDebugLoop(g_VMDebugAttached);
  if (!g_VMDebugAttached) g_step = DebugStepState{};
}

void VM_DebugBeforeInstruction(VMFrame* f, int32_t pc) {
  if (!g_VMDebugAttached) return;
  bool stop = false;
  if (g_step.pauseRequest) {
    stop = true;
  } else if (g_step.mode >= 0) {
    const void* code = f->source != nullptr ? static_cast<const void*>(f->source) : static_cast<const void*>(f->code);
    int32_t line = VM_FrameLine(f, pc);
    int32_t depth = VM_FrameDepth(f);
    bool moved = code != g_step.code || line != g_step.line;
    // A step ends only once the code or line has changed. Stepping over from depth 3 runs through
    // a called function at depth 4, since 3 >= 4 fails, and stops at the next line at depth 3.
    // Mode 2 also requires a different code.
    stop = moved && (g_step.mode == 0 || ((g_step.mode != 2 || code != g_step.code) && g_step.depth >= depth));
  }
  if (!stop) {
    const Breakpoint* b = Breakpoint_Find(f->codeWords + (pc >> 2));
    if (b == nullptr) return;
    // A breakpoint with a condition stops the game outright when no condition hook is set to
    // decide it.
    stop = b->condition == nullptr || g_hooks.condition == nullptr || g_hooks.condition(b->condition, b->conditionLength);
    if (!stop) return;
  }
  // The request and the step are cleared before the hook runs, so a new step that the hook sets is
  // not wiped out afterwards.
  g_step.pauseRequest = false;
  g_step.mode = -1;
  if (g_hooks.stop != nullptr) g_hooks.stop(f);
}
