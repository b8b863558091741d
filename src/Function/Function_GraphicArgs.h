// Argument reading and result making shared by the graphics built-ins. A
// handler reads only the arguments its call gave: past the count the readers
// give 0, false or "" and never touch the array.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "Code/Code_Args.h"
#include "Javascript/RValue.h"

namespace gfxargs {

using Args = RValue*;

inline float F(int argc, const RValue* args, int n) { return n < argc ? Arg_GetFloat(args, n) : 0.0f; }
inline double D(int argc, const RValue* args, int n) { return n < argc ? Arg_GetReal(args, n) : 0.0; }
inline int32_t I(int argc, const RValue* args, int n) { return n < argc ? Arg_GetInt32(args, n) : 0; }
inline uint32_t U(int argc, const RValue* args, int n) { return static_cast<uint32_t>(I(argc, args, n)); }
inline bool B(int argc, const RValue* args, int n) { return n < argc && Arg_GetBool(args, n); }
inline const char* S(int argc, const RValue* args, int n) {
  const char* s = n < argc ? Arg_GetString(args, n) : nullptr;
  return s != nullptr ? s : "";
}
// A texture argument: an integer or a pointer value (page index or entry id); -1 when missing.
inline int64_t T(int argc, const RValue* args, int n) { return n < argc ? Arg_GetPtrOrInt(args, n) : -1; }

inline void SetReal(RValue& result, double x) {
  RValue_Free(&result);
  RValue_MakeReal(&result, x);
}
inline void SetBool(RValue& result, bool b) { SetReal(result, b ? 1.0 : 0.0); }
// A pointer-kind result whose payload is a number (an entry id or a page index).
inline void SetPointer(RValue& result, int64_t payload) {
  RValue_Free(&result);
  RValue_MakePtr(&result, reinterpret_cast<void*>(static_cast<intptr_t>(payload)));
}

}  // namespace gfxargs

// Makes the result a new one-dimensional array of the reals given, in order.
void RValue_MakeRealArray(RValue* result, std::initializer_list<double> values);
