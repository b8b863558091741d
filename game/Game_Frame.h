// The frame that every compiled function of the game keeps, and how a
// runtime error leaves compiled code.
//
// Each compiled function links a DebugFrame into the chain headed by
// g_DebugFrameHead for as long as it runs and keeps the line of the statement
// it is on, so error reports list compiled functions as they list bytecode.
// The frame is a scope object: it unlinks itself on every way out.
//
// A runtime error that is reported (not suppressed) ends the game. When the
// raise returns to compiled code (the game-change path, or an exit hook that
// returns), the code must not run on with the results of the failed step: the
// helpers compare the reported-raise count with its value when the runner
// entered compiled code and throw Unwind when it has grown. Unwind passes only
// through compiled functions (which release their temporaries and frames on
// the way) and stops at the entry point in the compiled-function table that
// the runner called, so no runner code ever sees it. When the runner, called
// from compiled code, enters compiled code again and that inner code unwinds,
// the outer compiled code unwinds at its next helper call as well.
#pragma once

#include <cstdint>

#include "Code/Code_Error.h"
#include "Code/Code_Services.h"
#include "Javascript/RValue.h"

namespace game {

struct Unwind {};

// The reported-raise count when the runner last entered compiled code.
extern uint32_t g_entryRaiseMark;

// Leaves compiled code when an error was reported since the runner entered it.
inline void CheckRaised() {
  if (g_ErrorRaisedCount != g_entryRaiseMark) throw Unwind{};
}

// The debug frame of one compiled function.
class Frame : public DebugFrameScope {
 public:
  using DebugFrameScope::DebugFrameScope;
  void Line(int32_t line) { frame.line = line; }
};

using EventFunction = void (*)(CInstance* self, CInstance* other);
using ScriptFunction = void (*)(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args);

// Marks an entry from the runner for the life of a scope.
class EntryMark {
 public:
  EntryMark() : saved_(g_entryRaiseMark) { g_entryRaiseMark = g_ErrorRaisedCount; }
  ~EntryMark() { g_entryRaiseMark = saved_; }
  EntryMark(const EntryMark&) = delete;
  EntryMark& operator=(const EntryMark&) = delete;

 private:
  uint32_t saved_;
};

// The entry points that the compiled-function table holds: the runner calls
// these, compiled code calls the functions themselves.
template <EventFunction F>
void EventEntry(CInstance* self, CInstance* other) noexcept {
  EntryMark mark;
  try {
    F(self, other);
  } catch (const Unwind&) {
  }
}

template <ScriptFunction F>
void ScriptEntry(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args) noexcept {
  EntryMark mark;
  try {
    F(self, other, result, argc, args);
  } catch (const Unwind&) {
  }
}

// Table entries: an event (or room creation code) and a script.
template <EventFunction F>
CompiledCodeEntry Event(const char* name) {
  return {name, reinterpret_cast<void*>(&EventEntry<F>)};
}
template <ScriptFunction F>
CompiledCodeEntry Script(const char* name) {
  return {name, reinterpret_cast<void*>(&ScriptEntry<F>)};
}

}  // namespace game
