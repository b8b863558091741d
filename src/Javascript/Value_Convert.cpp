// Value conversions and the text form of values.
#include "Javascript/Value_Convert.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "Javascript/ObjectBase.h"
#include "Javascript/RefArray.h"
#include "Javascript/RefString.h"
#include "Javascript/Value_NativeCall.h"
#include "Javascript/Value_Services.h"
#include "Platform/MemoryManager.h"

namespace {

// Numbers every FormatValue call. Arrays and objects are stamped with it, and a stamp at or above
// g_formatOutermost means "already visited in this run". If a run starts at 10 and stamps an array
// 11, a later run starting at 20 sees 11 as old, so stamps never need clearing.
uint32_t g_formatCounter = 0;
// 0 means the next FormatValue call starts a new run. Text made from inside a toString finds it
// above 0 and so shares the visited marks of the run around it.
int32_t g_formatDepth = 0;
uint32_t g_formatOutermost = 0;
// A toString run by the text being made threw: no other runs, and the text is
// abandoned when its making ends.
bool g_formatThrew = false;

}  // namespace

// The bounds lie one past the int32 range because the cast drops the fraction: 2147483647.9 still
// gives 2147483647. NaN fails both comparisons, so the negated test sends it to INT32_MIN.
int32_t Real_ToInt32(double x) {
  if (!(x > -2147483649.0 && x < 2147483648.0)) return INT32_MIN;
  return static_cast<int32_t>(x);
}

// The upper test is "below 2^63" because the largest int64 has no exact double. The lower bound is
// exact, and the next double beneath it is already out of range.
int64_t Real_ToInt64(double x) {
  if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0)) return INT64_MIN;
  return static_cast<int64_t>(x);
}

// Only a leading number is needed: "12abc" gives 12. When nothing can be read, strtod leaves end
// at text, which is the failure sign here and in the other parsers.
bool String_ParseReal(const char* text, double* out) {
  char* end = nullptr;
  *out = strtod(text, &end);
  return end != text;
}

// Keeps the low 32 bits of what strtol reads, so with a 64-bit long "4294967297" gives 1 instead
// of being clamped. A fraction is ignored: "2.9" gives 2.
bool String_ParseInt32(const char* text, int32_t* out) {
  char* end = nullptr;
  long n = strtol(text, &end, 10);
  *out = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(n)));
  return end != text;
}

// Reading stops at the first character that is not a digit, so "1e3" gives 1. Values past the
// int64 range are clamped to its ends by strtoll.
bool String_ParseInt64(const char* text, int64_t* out) {
  char* end = nullptr;
  *out = strtoll(text, &end, 10);
  return end != text;
}

// A leading number is tried first, then the whole words "true" and "false" in any letter case.
// "0.5" is false, "1" and "TRUE" are true, "truex" is unreadable. On failure *out is not written,
// so callers set it beforehand.
bool String_ToBoolQuiet(const char* text, bool* out) {
  char* end = nullptr;
  double x = strtod(text, &end);
  if (end != text) {
    *out = x > 0.5;
    return true;
  }
  if (strcasecmp(text, "true") == 0) {
    *out = true;
    return true;
  }
  if (strcasecmp(text, "false") == 0) {
    *out = false;
    return true;
  }
  return false;
}

// The failed flag separates a text that reads as 0 from one that cannot be read, since both return
// 0. It is set whether or not report asks for the error.
double String_ToReal(const char* text, bool report, bool* failed) {
  *failed = false;
  char* end = nullptr;
  double x = strtod(text, &end);
  if (end == text) {
    *failed = true;
    if (report) Value_RaiseError("unable to convert string \"%s\" to float", text);
    return 0.0;
  }
  return x;
}

bool String_ToBool(const char* text, bool report, bool* failed) {
  *failed = false;
  bool b = false;
  if (String_ToBoolQuiet(text, &b)) return b;
  *failed = true;
  if (report) Value_RaiseError("unable to convert string \"%s\" to bool", text);
  return false;
}

int64_t String_ToInt64(const char* text, bool report, bool* failed) {
  *failed = false;
  char* end = nullptr;
  long long n = strtoll(text, &end, 10);
  if (end == text) {
    *failed = true;
    if (report) Value_RaiseError("unable to convert string \"%s\" to int64", text);
    return 0;
  }
  return n;
}

double RValue_ToReal(const RValue* v) {
  switch (RValue_Kind(v)) {
    case VALUE_REAL:
    case VALUE_BOOL:
      return v->val;
    case VALUE_STRING: {
      const char* text = RValue_StringText(v);
      // A string value with a null text converts to zero without an error, whereas an empty text
      // fails to parse and raises one. The integer and bool conversions treat the two the same
      // way.
      if (text == nullptr) return 0.0;
      double x;
      if (!String_ParseReal(text, &x)) {
        Value_RaiseError("unable to convert string \"%s\" to number", text);
        return 0.0;
      }
      return x;
    }
    case VALUE_INT32: return static_cast<double>(v->v32);
    // Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
    case VALUE_INT64: return static_cast<double>(v->v64);
    case VALUE_PTR: return static_cast<double>(v->v64);
    case VALUE_ARRAY: Value_RaiseError("REAL argument is array"); return 0.0;
    case VALUE_UNDEFINED: Value_RaiseError("REAL argument is undefined"); return 0.0;
    case VALUE_UNSET: Value_RaiseError("REAL argument is unset"); return 0.0;
    default: Value_RaiseError("REAL argument incorrect type %d", static_cast<int>(RValue_Kind(v))); return 0.0;
  }
}

int32_t RValue_ToInt32(const RValue* v) {
  switch (RValue_Kind(v)) {
    case VALUE_REAL:
    case VALUE_BOOL:
      // Out-of-range reals give INT32_MIN, unlike 64-bit integers and texts below, which wrap to
      // their low 32 bits.
      return Real_ToInt32(v->val);
    case VALUE_STRING: {
      const char* text = RValue_StringText(v);
      if (text == nullptr) return 0;
      int32_t n;
      if (!String_ParseInt32(text, &n)) {
        Value_RaiseError("unable to convert string \"%s\" to integer", text);
        return 0;
      }
      return n;
    }
    case VALUE_INT32: return v->v32;
    case VALUE_INT64:
    case VALUE_PTR:
      // Going through unsigned types keeps the low 32 bits: 4294967301 gives 5.
      return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v->v64)));
    case VALUE_ARRAY: Value_RaiseError("I32 argument is array"); return 0;
    case VALUE_UNDEFINED: Value_RaiseError("I32 argument is undefined"); return 0;
    case VALUE_UNSET: Value_RaiseError("I32 argument is unset"); return 0;
    default: Value_RaiseError("I32 argument incorrect type %d", static_cast<int>(RValue_Kind(v))); return 0;
  }
}

int64_t RValue_ToInt64(const RValue* v) {
  switch (RValue_Kind(v)) {
    case VALUE_REAL:
    case VALUE_BOOL:
      return Real_ToInt64(v->val);
    case VALUE_STRING: {
      const char* text = RValue_StringText(v);
      if (text == nullptr) return 0;
      int64_t n;
      if (!String_ParseInt64(text, &n)) {
        Value_RaiseError("unable to convert string \"%s\" to int64", text);
        return 0;
      }
      return n;
    }
    case VALUE_INT32: return v->v32;
    case VALUE_INT64:
    case VALUE_PTR:
      return v->v64;
    case VALUE_ARRAY: Value_RaiseError("INT64 argument is array"); return 0;
    case VALUE_UNDEFINED: Value_RaiseError("I64 argument is undefined"); return 0;
    case VALUE_UNSET: Value_RaiseError("I64 argument is unset"); return 0;
    default: Value_RaiseError("I64 argument incorrect type %d", static_cast<int>(RValue_Kind(v))); return 0;
  }
}

// Reals count as true above 0.5 but integers above 0, so a negative number of either sort is
// false, as is NaN.
bool RValue_ToBool(const RValue* v) {
  switch (RValue_Kind(v)) {
    case VALUE_REAL:
    case VALUE_BOOL:
      return v->val > 0.5;
    case VALUE_STRING: {
      const char* text = RValue_StringText(v);
      if (text == nullptr) return false;
      bool b = false;
      if (!String_ToBoolQuiet(text, &b)) {
        Value_RaiseError("unable to convert string \"%s\" to bool", text);
        return false;
      }
      return b;
    }
    case VALUE_INT32: return v->v32 > 0;
    case VALUE_INT64: return v->v64 > 0;
    case VALUE_PTR: Value_RaiseError("bool argument is ptr"); return false;
    // Undefined is quietly false here, while the numeric conversions raise an error for it.
    case VALUE_UNDEFINED: return false;
    case VALUE_ARRAY: Value_RaiseError("bool argument is array"); return false;
    case VALUE_UNSET: Value_RaiseError("bool argument is unset"); return false;
    default: Value_RaiseError("bool argument incorrect type %d", static_cast<int>(RValue_Kind(v))); return false;
  }
}

namespace {

// The capacity is a 32-bit count, so a text stops short of 2 GiB: an append
// that would pass that is refused with the runtime error and leaves the text
// as it was.
void Append(char** cursor, char** base, int32_t* capacity, const char* text, size_t n) {
  constexpr size_t kMaxCapacity = INT32_MAX;
  // Taken as an offset before the block can move, because the cursor points into the old block and
  // must be rebuilt from this after a realloc.
  size_t used = static_cast<size_t>(*cursor - *base);
  size_t have = *capacity > 0 ? static_cast<size_t>(*capacity) : 0;
  // n is tested alone first so that the sum after it cannot wrap around.
  if (n >= kMaxCapacity || used + 1 + n >= kMaxCapacity) {
    Value_RaiseError("text too long: a string holds less than %d bytes", INT32_MAX);
    return;
  }
  size_t need = used + 1 + n;
  if (*base == nullptr || need > have) {
    // Doubling keeps a long run of small appends from reallocating each time; a large append gets
    // what it needs instead. With 16 bytes, 10 used and 40 to add, need is 51, doubling gives only
    // 32, so the block becomes 52. The check above keeps need + 1 within the 32-bit capacity.
    size_t grown = std::min(have * 2, kMaxCapacity);
    if (grown < need + 1) grown = need + 1;
    char* fresh = static_cast<char*>(MemoryManager_Realloc(*base, grown, "Files/Code/Code_Main", __LINE__));
    if (fresh == nullptr) return;  // reported by the memory manager; the old text stays
    *base = fresh;
    *capacity = static_cast<int32_t>(grown);
    *cursor = *base + used;
  }
  // The cursor ends on the new NUL, which the next append overwrites. Even an empty append thus
  // leaves a terminated text.
  memcpy(*cursor, text, n);
  *cursor += n;
  **cursor = '\0';
}

void AppendText(char** cursor, char** base, int32_t* capacity, const char* text) {
  Append(cursor, base, capacity, text, strlen(text));
}

void FormatValue(char** cursor, char** base, int32_t* capacity, const RValue* v);

// Each level of nesting takes frames; arrays nested deeper than this print
// as an array holding itself does.
constexpr int32_t kFormatMaxDepth = 256;

// Rows are braced and each is followed by a comma, the last one too: rows 1,2 and 3 print as "{ {
// 1,2 }, { 3 },  }".
void FormatArray(char** cursor, char** base, int32_t* capacity, RefArray* a) {
  AppendText(cursor, base, capacity, "{ ");
  // The stamp stays after the array is done, so an array met twice in one run prints as "{
  // undefined }" the second time even when it does not contain itself.
  if (a != nullptr && static_cast<uint32_t>(a->visitStamp) < g_formatOutermost && g_formatDepth <= kFormatMaxDepth) {
    // Stamped before the items are walked, so an item that leads back to this array finds the mark
    // and the recursion ends.
    a->visitStamp = static_cast<int32_t>(g_formatCounter);
    for (int32_t i = 0; i < a->rowCount; ++i) {
      AppendText(cursor, base, capacity, "{ ");
      const ArrayRow* r = &a->rows[i];
      for (int32_t j = 0; j < r->length; ++j) {
        if (j > 0) AppendText(cursor, base, capacity, ",");
        FormatValue(cursor, base, capacity, &r->items[j]);
      }
      AppendText(cursor, base, capacity, " }, ");
    }
  } else {
    AppendText(cursor, base, capacity, "undefined");
  }
  AppendText(cursor, base, capacity, " }");
}

// An object's text is whatever its toString returns. One without a callable toString adds nothing,
// and so does one already visited in this run.
void FormatObject(char** cursor, char** base, int32_t* capacity, ZQObjectBase* object) {
  if (object == nullptr) {
    AppendText(cursor, base, capacity, "null");
    return;
  }
  if (object->formatStamp >= g_formatOutermost || g_formatThrew) return;
  // Must come before the call below: the toString may itself make text from this same object.
  object->formatStamp = g_formatCounter;
  RValue method;
  Value_GetProperty(object, &method, "toString");  // borrowed
  if (!Value_IsCallable(&method)) return;
  RValue result;
  RValue_InitUnset(&result);
  // A result of 2 is taken as a throw. The flag stops further toString calls in this text, but
  // numbers and strings still to come are appended as usual; RValue_FormatText decides afterwards
  // what happens to the text.
  if (Value_CallValue(object, &result, &method, 0, nullptr) == 2) {
    g_formatThrew = true;
    RValue_Free(&result);
    return;
  }
  const char* text = RValue_StringText(&result);
  if (text != nullptr) AppendText(cursor, base, capacity, text);
  RValue_Free(&result);
}

void FormatValue(char** cursor, char** base, int32_t* capacity, const RValue* v) {
  char buffer[256];
  ++g_formatCounter;
  // Set before the depth is raised, so only the first call of a run moves the mark and nested
  // calls compare against the same number.
  if (g_formatDepth == 0) g_formatOutermost = g_formatCounter;
  ++g_formatDepth;
  switch (RValue_Kind(v)) {
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL: {
      char number[512];
      // These four kinds are the ones the formatter accepts, so n is not -1. The buffer suffices
      // for the largest double, whose fixed form has 309 digits before the point.
      int n = RValue_FormatScalar(v, number, sizeof number);
      Append(cursor, base, capacity, number, static_cast<size_t>(n));
      break;
    }
    case VALUE_STRING:
      if (const char* text = RValue_StringText(v)) AppendText(cursor, base, capacity, text);
      break;
    case VALUE_ARRAY:
      FormatArray(cursor, base, capacity, v->pRefArray);
      break;
    case VALUE_PTR:
      snprintf(buffer, sizeof buffer, "%p", v->ptr);
      AppendText(cursor, base, capacity, buffer);
      break;
    case VALUE_UNDEFINED:
      AppendText(cursor, base, capacity, "undefined");
      break;
    case VALUE_OBJECT:
      FormatObject(cursor, base, capacity, v->pObj);
      break;
    case VALUE_UNSET:
      Value_RaiseError("STRING argument is unset");
      break;
    default:
      break;
  }
  // Each case leaves by break to reach this line. A return from inside the switch would leave the
  // depth raised, and later runs would take old stamps for visits of their own.
  --g_formatDepth;
}

}  // namespace

int RValue_FormatScalar(const RValue* v, char* out, size_t size) {
  // std::to_chars gives the same digits as "%lld" and "%.2f" (both exact and
  // correctly rounded) without the cost of the printf machinery.
  char* end = out + size - 1;
  // The end passed to to_chars is one byte short of the buffer, which keeps room for the NUL that
  // to_chars does not write.
  std::to_chars_result r;
  switch (RValue_Kind(v)) {
    case VALUE_REAL: {
      double x = v->val;
      // Handled first because to_chars would write NaN in its own spelling.
      if (std::isnan(x)) return snprintf(out, size, "NaN");
      // The range is tested before the cast, which is undefined for values int64 cannot hold.
      // Whole numbers in range print without decimals and the rest with two: 3.0 gives "3", 2.5
      // gives "2.50", 1e20 gives "100000000000000000000.00".
      if (x >= -9223372036854775808.0 && x < 9223372036854775808.0 &&
          x == static_cast<double>(static_cast<int64_t>(x))) {
        r = std::to_chars(out, end, static_cast<int64_t>(x));
      } else {
        r = std::to_chars(out, end, x, std::chars_format::fixed, 2);
      }
      break;
    }
    case VALUE_INT32: r = std::to_chars(out, end, v->v32); break;
    case VALUE_INT64: r = std::to_chars(out, end, v->v64); break;
    // Any nonzero number prints as 1, although RValue_ToBool needs more than 0.5: a bool holding
    // 0.3 prints "1" but converts to false.
    case VALUE_BOOL: r = std::to_chars(out, end, v->val != 0.0 ? 1 : 0); break;
    default: return -1;
  }
  *r.ptr = '\0';
  return static_cast<int>(r.ptr - out);
}

void RValue_FormatText(char** cursor, char** base, int32_t* capacity, const RValue* v) {
  // Makes an empty text up front, so a value that adds nothing, such as an object without
  // toString, still leaves a terminated string.
  if (*base == nullptr) Append(cursor, base, capacity, "", 0);
  const bool outerThrew = g_formatThrew;  // a text being made around this one
  // Cleared so that a true flag after FormatValue comes from this text alone. The outer text's
  // flag is put back afterwards, so a throw in here does not silence the toString calls still due
  // there.
  g_formatThrew = false;
  FormatValue(cursor, base, capacity, v);
  const bool threw = g_formatThrew;
  g_formatThrew = outerThrew;
  // Outside a native call the text is kept as far as it got, even when a toString threw.
  if (!threw || !NativeCall_Armed()) return;
  // A toString threw inside a native call, which is left now: nothing will
  // read the text, so its block goes here rather than in every caller.
  MemoryManager_Free(*base);
  *base = nullptr;
  *cursor = nullptr;
  *capacity = 0;
  // Comes last because it leaves the native call: the block must be freed and the outer flag
  // restored by then.
  NativeCall_ConversionThrew();
}
