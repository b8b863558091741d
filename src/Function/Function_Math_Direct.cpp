// The maths family's direct forms for compiled game code: the same routines
// as the built-ins, with numbers and values in and out instead of argument
// arrays.
#include <cmath>
#include <cstring>
#include <string_view>

#include "Base/Random.h"
#include "Code/Code_Error.h"
#include "Function/Array_Routines.h"
#include "Function/Function_Math.h"
#include "Function/Math_Routines.h"
#include "Function/String_Routines.h"
#include "Javascript/Value_Convert.h"
#include "Platform/MemoryManager.h"

namespace {

// The size plus one covers the terminating zero, so even an empty text gets a block of one byte
// and the caller receives a complete C string that it owns and must free.
char* NewText(const std::string& text) {
  auto* out = static_cast<char*>(MemoryManager_Alloc(text.size() + 1, "Files/Function/Function_Math", __LINE__, false));
  memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

// The copy is made before the old result is freed, because the value may be the result itself or
// something it keeps alive. Freeing first would destroy the source of the copy.
void PickCopy(RValue* result, const RValue* value) {
  RValue fresh;
  RValue_Copy(&fresh, value);
  RValue_Free(result);
  *result = fresh;
}

// Values are compared as doubles, but the chosen one is copied whole and keeps its own kind. The
// comparison is strict, so the first of equal values wins: the maximum of 3, 7, 7 is the second
// argument.
template <bool Max>
void MinMax(RValue* result, int count, RValue** values) {
  if (count <= 0) {
    RValue_Free(result);
    RValue_MakeReal(result, 0);
    return;
  }
  PickCopy(result, values[0]);
  double running = RValue_ToReal(values[0]);
  for (int i = 1; i < count; ++i) {
    double b = RValue_ToReal(values[i]);
    if (Max ? running < b : running > b) {
      PickCopy(result, values[i]);
      running = b;
    }
  }
}

}  // namespace

void Builtin_ArrayGet(RValue* result, RValue* array, int32_t index) {
  if (!Array_HasStorage(array)) {
    RValue_Free(result);
    result->v64 = 0;
    result->flags = 0;
    result->kind = VALUE_UNDEFINED;
    return;
  }
  Array_BuiltinGet(result, array, index, "array_get");
}

void Builtin_ArraySet(RValue* array, int32_t index, const RValue* value) {
  // Each failed check raises its own error and returns before the array is touched.
  if (!Array_IsArray(array)) return Error_Raise("array_set :: argument 0 is not an array");
  if (!Array_HasStorage(array)) return Error_Raise("array_set :: takes 3 arguments");
  Array_BuiltinSet(array, index, value, "array_set");
}

double Builtin_Random(double x) { return x * Random_Real(1); }
double Builtin_RandomRange(double a, double b) { return Random_Range(a, b); }
// An n of 5 widens to 6 and gives 0 to 5; 2.9 truncates to 2 and gives 0 to 2; -3 widens to -4 and
// gives 0 down to -3.
int64_t Builtin_IRandom(double n) {
  // The widening by one is done in double precision.
  double widened = n >= 0 ? std::trunc(n) + 1 : std::trunc(n) - 1;
  int64_t m = Real_ToInt64(widened);
  // Negating in unsigned arithmetic is defined even for the lowest 64-bit number, where a signed
  // minus would overflow.
  uint64_t magnitude = m < 0 ? 0 - static_cast<uint64_t>(m) : static_cast<uint64_t>(m);
  uint64_t r = static_cast<uint64_t>(Random_Draw63()) % (magnitude != 0 ? magnitude : 1);
  return m < 0 ? -static_cast<int64_t>(r) : static_cast<int64_t>(r);
}
int64_t Builtin_IRandomRange(int64_t a, int64_t b) { return Random_IRandomRange(a, b); }
// Unlike Builtin_IRandom there is no widening, so n itself is excluded: 5 gives 0 to 4, and -5
// gives 0 down to -4.
int64_t Builtin_RandomBelow(int64_t n) {
  uint64_t magnitude = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  uint64_t r = static_cast<uint64_t>(Random_Draw63()) % (magnitude != 0 ? magnitude : 1);
  return n < 0 ? -static_cast<int64_t>(r) : static_cast<int64_t>(r);
}
void Builtin_Choose(RValue* result, int count, RValue** values) {
  // An empty list gives 0 and returns before a random number is drawn.
  if (count <= 0) {
    RValue_Free(result);
    RValue_MakeReal(result, 0);
    return;
  }
  PickCopy(result, values[Random_Int(count)]);
}

double Builtin_Abs(double x) { return std::fabs(x); }
double Builtin_DegToRad(double x) { return Math_DegToRad(x); }
double Builtin_Sign(double x) { return Math_Sign(x); }
double Builtin_Sin(double x) {
  double r = std::sin(x);
  // The sine of pi in doubles is about 1.2e-16, which becomes an exact 0 here.
  return std::fabs(r) < static_cast<double>(1e-5f) ? 0.0 : r;
}
double Builtin_Cos(double x) {
  double r = std::cos(x);
  return std::fabs(r) < static_cast<double>(1e-5f) ? 0.0 : r;
}
void Builtin_Min(RValue* result, int count, RValue** values) { MinMax<false>(result, count, values); }
void Builtin_Max(RValue* result, int count, RValue** values) { MinMax<true>(result, count, values); }
double Builtin_PointDirection(float x1, float y1, float x2, float y2) { return Math_PointDirection(x1, y1, x2, y2); }
double Builtin_LengthdirX(float length, float direction) { return Math_LengthdirX(length, direction); }
double Builtin_LengthdirY(float length, float direction) { return Math_LengthdirY(length, direction); }

char* RValue_ToNewString(const RValue* v) { return NewText(Value_TextForm(v)); }
int64_t Builtin_Ord(const char* text) { return text != nullptr ? String_Ord(text) : 0; }
int64_t Builtin_StringPos(const char* needle, const char* text) {
  if (needle == nullptr || text == nullptr) return -1;
  // String_Pos counts from 1 and gives 0 for no match, so "lo" in "hello" goes from 4 to 3 and a
  // miss becomes -1.
  return String_Pos(needle, text) - 1;
}
int32_t Builtin_StringByteAt(const char* text, int64_t position) {
  return String_ByteAt(text != nullptr ? text : "", position);
}
char* Builtin_StringToAscii(const char* text) {
  if (text == nullptr || *text == '\0') return nullptr;
  // Text made up only of code points above 127 still returns a block, holding just the terminator,
  // and not null.
  std::string out = String_AsciiOnly(text);
  return NewText(out);
}
