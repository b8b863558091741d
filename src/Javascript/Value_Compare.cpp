// Value comparison.
#include "Javascript/Value_Compare.h"

#include <cmath>
#include <cstring>

#include "Javascript/RefString.h"
#include "Javascript/Value_Convert.h"

double MathEpsilon = 1e-05;

namespace {

inline bool IsReal(uint32_t kind) { return kind == VALUE_REAL || kind == VALUE_BOOL; }
inline bool IsInteger(uint32_t kind) { return kind == VALUE_INT32 || kind == VALUE_INT64; }

// Two infinities whose difference is not a number are equal; any other
// difference that is not a number (a NaN operand) is unequal.
int CompareReal(double a, double b, double epsilon) {
  double d = a - b;
  if (std::isnan(d)) return std::isinf(a) && std::isinf(b) ? 0 : 1;
  if (std::fabs(d) <= epsilon) return 0;
  return d < 0 ? -1 : 1;
}

int CompareSingle(float a, float b, double epsilon) {
  float d = a - b;
  if (std::isnan(d)) return std::isinf(a) && std::isinf(b) ? 0 : 1;
  if (std::fabs(d) <= epsilon) return 0;
  return d < 0 ? -1 : 1;
}

// A string read as a number against a number: exact, without the tolerance
// (a text is a precise value, not the result of arithmetic).
int CompareExact(double a, double b) {
  double d = a - b;
  if (std::isnan(d)) return std::isinf(a) && std::isinf(b) ? 0 : -1;
  if (d == 0) return 0;
  return d > 0 ? 1 : -1;
}

int CompareInteger(int64_t a, int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

inline int64_t IntegerOf(const RValue* v) {
  return RValue_Kind(v) == VALUE_INT32 ? static_cast<int64_t>(v->v32) : v->v64;
}

// Compares a string with a number-like value; `flip` when the string is on the
// right. A string that cannot be read gives 1.
int CompareStringWith(const RValue* s, const RValue* other, bool flip, bool report) {
  const char* text = RValue_StringText(s);
  if (text == nullptr) text = "";
  bool failed = false;
  int c;
  switch (RValue_Kind(other)) {
    case VALUE_REAL: {
      double x = String_ToReal(text, report, &failed);
      if (failed) return 1;
      // Ordered as the operands stand (a NaN gives -1 either way), undone by the flip below.
      c = flip ? -CompareExact(other->val, x) : CompareExact(x, other->val);
      break;
    }
    case VALUE_BOOL: {
      bool b = String_ToBool(text, report, &failed);
      if (failed) return 1;
      // The bool's number cut to an unsigned 32-bit integer.
      double t = std::trunc(other->val);
      uint32_t n = t >= 0 && t < 4294967296.0 ? static_cast<uint32_t>(t)
                   : (std::isfinite(t) && std::fabs(t) < 9.2e18 ? static_cast<uint32_t>(static_cast<int64_t>(t)) : 0u);
      c = CompareInteger(b ? 1 : 0, n);
      break;
    }
    default: {  // int32, int64
      int64_t n = String_ToInt64(text, report, &failed);
      if (failed) return 1;
      // Against an int32 the text's integer is cut to 32 bits.
      if (RValue_Kind(other) == VALUE_INT32) n = static_cast<int32_t>(static_cast<uint64_t>(n) & 0xffffffffu);
      c = CompareInteger(n, IntegerOf(other));
      break;
    }
  }
  return flip ? -c : c;
}

}  // namespace

int RValue_Compare(const RValue* lhs, const RValue* rhs, bool report, double epsilon) {
  uint32_t lk = RValue_Kind(lhs);
  uint32_t rk = RValue_Kind(rhs);
  if (IsReal(lk) && IsReal(rk)) return CompareReal(lhs->val, rhs->val, epsilon);
  if (lk == VALUE_INT32 && IsReal(rk)) {
    return CompareSingle(static_cast<float>(lhs->v32), static_cast<float>(rhs->val), epsilon);
  }
  if (IsReal(lk) && rk == VALUE_INT32) {
    return CompareSingle(static_cast<float>(lhs->val), static_cast<float>(rhs->v32), epsilon);
  }
  // A number against an int64 compares as numbers: falling through to the
  // catch-all would call 1 less than int64 1.
  if (IsReal(lk) && rk == VALUE_INT64) return CompareReal(lhs->val, static_cast<double>(rhs->v64), epsilon);
  if (lk == VALUE_INT64 && IsReal(rk)) return CompareReal(static_cast<double>(lhs->v64), rhs->val, epsilon);
  if (IsInteger(lk) && IsInteger(rk)) return CompareInteger(IntegerOf(lhs), IntegerOf(rhs));
  if (lk == VALUE_STRING && (IsReal(rk) || IsInteger(rk))) return CompareStringWith(lhs, rhs, false, report);
  if (rk == VALUE_STRING && (IsReal(lk) || IsInteger(lk))) return CompareStringWith(rhs, lhs, true, report);
  if (lk == VALUE_STRING && rk == VALUE_STRING) {
    const char* a = RValue_StringText(lhs);
    const char* b = RValue_StringText(rhs);
    int c = strcmp(a != nullptr ? a : "", b != nullptr ? b : "");
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  if (lk == VALUE_ARRAY && rk == VALUE_ARRAY) return lhs->pRefArray == rhs->pRefArray ? 0 : 1;
  if (lk == VALUE_PTR && rk == VALUE_PTR) {
    if (lhs->ptr == rhs->ptr) return 0;
    return reinterpret_cast<uintptr_t>(lhs->ptr) < reinterpret_cast<uintptr_t>(rhs->ptr) ? 1 : -1;
  }
  if (lk == VALUE_UNDEFINED && rk == VALUE_UNDEFINED) return 0;
  // An object equals itself, so a struct stored in a data structure is found again.
  if (lk == VALUE_OBJECT && rk == VALUE_OBJECT && lhs->pObj == rhs->pObj) return 0;
  return lk == VALUE_REAL ? -1 : 1;
}
