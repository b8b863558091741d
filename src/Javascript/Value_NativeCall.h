// Native calls: how a built-in (or any native routine handed game values) is
// left at once when converting one of its values ran game code that threw.
//
// A conversion of a script object (its valueOf, its toString) runs game code,
// and that code may throw. The exception is then on its way to the game's
// catch, and the routine that asked for the conversion must do nothing more:
// no draw, no setting, no file, no request. Rather than a test after every
// read in every handler, the conversion itself leaves the routine: it throws
// NativeCallLeft, which the one place that called the routine catches
// (NativeCall_Run). The routine's result stays as it was when it left.
//
// Invariants:
// - NativeCallLeft is thrown only while a NativeCall_Run is the innermost
//   caller with no game code started since (the "armed" state): every place
//   that starts game code (the virtual machine, a compiled function) disarms
//   for its run with a NativeCallScriptScope, so the exception never crosses
//   a frame of game code. Outside a native call nothing is thrown and a
//   conversion that threw gives its neutral result, as before.
// - What a routine holds across a conversion (a lock, a block, a resource in
//   use) is released by a scope guard, never by code after the conversion.
// - A routine that runs game code itself (a callback, a comparator, an event)
//   still tests the unwinding flag after that code: only conversions leave.
//
// The innermost call's frame also tells the integer readers which of its
// arguments the built-in declares bit patterns (NativeCall_IsBitPattern).
#pragma once

#include <cstdint>

#include "Javascript/ScriptRef.h"

struct NativeCallLeft {};

// The innermost native call, while no game code has started since.
struct NativeCallFrame {
  const RValue* args;
  int argc;
  uint32_t bitArgs;  // arguments read as 32-bit patterns (bit n: argument n)
};

namespace native_call_detail {
extern const NativeCallFrame* g_frame;
}

// True while a conversion that threw would leave the innermost native call.
inline bool NativeCall_Armed() { return native_call_detail::g_frame != nullptr; }

// Called by a conversion that ran game code which threw: leaves the innermost
// native call when one is armed, else returns (the caller gives its neutral
// result).
inline void NativeCall_ConversionThrew() {
  if (native_call_detail::g_frame != nullptr) throw NativeCallLeft{};
}

// True when v is an argument of the innermost native call that its built-in
// declares a bit pattern (a colour, a mask, a seed): an integer reader keeps
// its low 32 bits rather than the end of the range it lies beyond.
inline bool NativeCall_IsBitPattern(const RValue* v) {
  const NativeCallFrame* f = native_call_detail::g_frame;
  if (f == nullptr || f->bitArgs == 0 || v < f->args || v >= f->args + f->argc) return false;
  const auto n = v - f->args;
  return n < 32 && (f->bitArgs >> n & 1u) != 0;
}

// Runs handler as every caller of a built-in or native method does. Returns
// false when the handler was left because a conversion threw.
bool NativeCall_Run(TRoutine handler, RValue& result, CInstance* self, CInstance* other, int argc, RValue* args,
                    uint32_t bitArgs = 0);

// For the life of a scope, game code runs: conversions in it do not leave the
// native call that started it (the game code's own machinery unwinds).
class NativeCallScriptScope {
 public:
  NativeCallScriptScope() : saved_(native_call_detail::g_frame) { native_call_detail::g_frame = nullptr; }
  ~NativeCallScriptScope() { native_call_detail::g_frame = saved_; }
  NativeCallScriptScope(const NativeCallScriptScope&) = delete;
  NativeCallScriptScope& operator=(const NativeCallScriptScope&) = delete;

 private:
  const NativeCallFrame* saved_;
};
