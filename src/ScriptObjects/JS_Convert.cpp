// Conversions and comparisons of script values.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "Base/FormatDouble.h"
#include "Base/GrowthRule.h"
#include "Base/StringBuilder.h"
#include "Base/UTF8.h"
#include "Code/Code_Error.h"
#include "Code/Code_Variable.h"
#include "Javascript/GC_Barrier.h"
#include "Javascript/Value_Operators.h"
#include "Platform/MemoryManager.h"
#include "ScriptObjects/JS_Runtime.h"

namespace {

const char* const kSource = "Files/ScriptObjects/JS_Convert";

// Turns a null text pointer into an empty literal, so callers can index the result or hand it to
// strlen and strcmp without a check of their own.
const char* TextOf(const RValue* v) {
  const char* t = RValue_StringText(v);
  return t != nullptr ? t : "";
}

void SetUndefined(RValue* v) {
  v->v64 = 0;
  v->flags = 0;
  v->kind = VALUE_UNDEFINED;
}

// White space for number texts: 9-13, 32, the no-break space, and the space,
// line and paragraph separators above it.
bool IsWhite(uint32_t c) {
  if ((c >= 9 && c <= 13) || c == 32 || c == 160) return true;
  // Nothing between 161 and 0x167F counts as white, so ordinary characters leave here before the
  // longer list of tests.
  if (c < 0x1680) return false;
  return c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Reads ahead through q and moves p only once the character is known to be white. The result
// therefore points at the first other character or at the terminator, never past it.
const char* SkipWhite(const char* p) {
  for (;;) {
    const char* q = p;
    uint32_t c = UTF8_ReadChar(&q);
    if (c == 0 || !IsWhite(c)) return p;
    p = q;
  }
}

// Only the first 16 entries of each table are compared, so 'g' gives -1. The terminator gives -1
// too, which is what stops the digit loop in JS_StringToNumber at the end of the text.
int HexDigit(char c) {
  static const char* const kLower = "0123456789abcdefghijklmnopqrstuvwxyz";
  static const char* const kUpper = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (int i = 0; i < 16; ++i)
    if (kLower[i] == c || kUpper[i] == c) return i;
  return -1;
}

// The old value goes first, so text must not point into a string that result holds. Callers here
// pass literals or a local buffer.
void StringValue(RValue* result, const char* text) {
  RValue_Free(result);
  RValue_InitString(result, text);
}

// Two byte runs compared as unsigned bytes, a run that is a prefix of the
// other first: <0, 0 or >0.
int CompareSequences(const char* a, const char* endA, const char* b, const char* endB) {
  size_t na = size_t(endA - a), nb = size_t(endB - b);
  // The shared length decides first and the lengths only break a tie: "ab" against "abc" matches
  // over 2 bytes, then 2 < 3 gives -1.
  if (int c = memcmp(a, b, std::min(na, nb)); c != 0) return c;
  return na < nb ? -1 : (na > nb ? 1 : 0);
}

}  // namespace

// JS_Object_DefaultValue uses this to decide whether a method's answer is acceptable. An object is
// not primitive even when its pointer is null; F_JS_ToPrimitive turns that case into null.
bool JS_IsPrimitive(const RValue* v) {
  switch (RValue_Kind(v)) {
    case VALUE_REAL:
    case VALUE_STRING:
    case VALUE_UNDEFINED:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_NULL:
    case VALUE_BOOL: return true;
    default: return false;
  }
}

// A bool counts as a number here, unlike in the nx and ny tests of JS_LooseEquals, which leave it
// out so that it is converted first.
bool JS_IsNumberKind(const RValue* v) {
  uint32_t k = RValue_Kind(v);
  return k == VALUE_REAL || k == VALUE_INT32 || k == VALUE_INT64 || k == VALUE_BOOL;
}

// The default branch reads val, which is right for reals and bools only, so check the kind first.
// A 64-bit integer beyond 2^53 is rounded: 9007199254740993 becomes 9007199254740992.
double JS_NumberOf(const RValue* v) {
  switch (RValue_Kind(v)) {
    case VALUE_INT32: return double(v->v32);
    case VALUE_INT64: return double(v->v64);
    default: return v->val;
  }
}

namespace {

bool IsIntegerKind(const RValue* v) { return RValue_Kind(v) == VALUE_INT32 || RValue_Kind(v) == VALUE_INT64; }
// Meaningful only after IsIntegerKind has said yes, since every kind but the 32-bit one is read
// through v64.
int64_t IntegerOf(const RValue* v) { return RValue_Kind(v) == VALUE_INT32 ? int64_t(v->v32) : v->v64; }

}  // namespace

bool JS_NumbersEqual(const RValue* x, const RValue* y) {
  // Two integers are compared as 64-bit values, because as doubles 9007199254740993 and
  // 9007199254740992 would come out equal.
  if (IsIntegerKind(x) && IsIntegerKind(y)) return IntegerOf(x) == IntegerOf(y);
  return JS_NumberOf(x) == JS_NumberOf(y);
}

bool JS_ToBoolean(const RValue* v) {
  switch (RValue_Kind(v)) {
    case VALUE_REAL:
    // Negative zero compares equal to 0.0 and so is false as well; NaN needs its own test because
    // it equals nothing.
    case VALUE_BOOL: return !(v->val == 0.0 || std::isnan(v->val));
    case VALUE_INT32: return v->v32 != 0;
    case VALUE_INT64: return v->v64 != 0;
    // Only emptiness matters, so the text "0" is true.
    case VALUE_STRING: return TextOf(v)[0] != '\0';
    case VALUE_UNDEFINED:
    case VALUE_NULL: return false;
    case VALUE_OBJECT: return true;
    default: Error_Raise("unhandled type (%d) for JS_ToBoolean", int(RValue_Kind(v))); return false;
  }
}

// Returns 0 with a primitive in result, 1 when no primitive could be made, or 2 passed up from a
// method lookup or call. Callers here raise their own TypeError for 1 at most and hand 2 on
// unchanged.
int F_JS_ToPrimitive(RValue* result, const RValue* value, int hint) {
  if (JS_IsPrimitive(value)) {
    RValue copy;
    // The copy is taken before result is freed, so result and value may be the same variable.
    RValue_Copy(&copy, value);
    RValue_Free(result);
    *result = copy;
    return 0;
  }
  if (RValue_Kind(value) == VALUE_OBJECT) {
    if (value->pObj == nullptr) {
      RValue_Free(result);
      result->v64 = 0;
      result->flags = 0;
      result->kind = VALUE_NULL;
      return 0;
    }
    // Hints 7 and 10 act as 0. Any other hint besides 0 and 1 is settled by class name below: a
    // Date gets 1 and so tries toString first, everything else gets 0.
    if (hint == 7 || hint == 10) hint = 0;
    if (hint != 0 && hint != 1)
      hint = value->pObj->className != nullptr && strcmp(value->pObj->className, "Date") == 0 ? 1 : 0;
    return JS_Object_DefaultValue(value->pObj, result, hint);
  }
  Error_Raise("unhandled type for F_JS_ToPrimitive (%d)", int(RValue_Kind(value)));
  return 1;
}

// Calls the two conversion methods in turn and keeps the first primitive answer. Result is
// replaced only on success, so after 1 or 2 it still holds its old value.
int JS_Object_DefaultValue(ZQObjectBase* object, RValue* result, int hint) {
  if (hint != 0 && hint != 1) {
    Error_Raise("unhandled type for JS_Object_DefaultValue");
    return 1;
  }
  // Hint 0 tries valueOf and then toString; hint 1 tries them the other way round.
  const char* order[2] = {hint == 0 ? "valueOf" : "toString", hint == 0 ? "toString" : "valueOf"};
  for (const char* name : order) {
    RValue method;
    RValue_InitUnset(&method);
    if (JS_Get(object, &method, name) == 2) return 2;
    if (RValue_Kind(&method) == VALUE_OBJECT && JS_IsCallable(&method)) {
      RValue out;
      RValue_InitUnset(&out);
      // If the call leaves out as it is, the answer is undefined, which counts as a primitive and
      // ends the search.
      out.kind = VALUE_UNDEFINED;
      int status = JS_CallValue(object, &out, &method, 0, nullptr);
      // The method is released before the status is looked at, so every path below is rid of it.
      RValue_Free(&method);
      // Only 2 stops the search. After any other status the kind of out decides whether the second
      // method gets its turn.
      if (status == 2) {
        RValue_Free(&out);
        return 2;
      }
      if (JS_IsPrimitive(&out)) {
        // The plain assignment that follows hands the contents of out to result, so out must not
        // be freed on this path.
        RValue_Free(result);
        *result = out;
        return 0;
      }
      RValue_Free(&out);
    } else {
      if (RValue_Kind(&method) != VALUE_OBJECT) JS_IsCallable(&method);  // reports kinds it does not know
      RValue_Free(&method);
    }
  }
  return 1;
}

// Reads the whole text as one number with optional white space around it; anything left over makes
// it NaN. Works on the bytes directly and never fails in another way.
double JS_StringToNumber(const char* text) {
  const char* p = SkipWhite(text);
  // Empty text and text of white space only are 0, not NaN.
  if (*p == '\0') return 0.0;
  double value;
  const char* end;
  // No sign may precede the hexadecimal prefix. "-0x10" goes to the decimal branch instead and
  // ends as NaN there.
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    const char* q = p + 2;
    // The prefix needs at least one digit after it, so "0x" alone is NaN.
    if (HexDigit(*q) < 0) return std::numeric_limits<double>::quiet_NaN();
    uint32_t acc = 0;  // wraps as a signed 32-bit number
    while (HexDigit(*q) >= 0) acc = acc * 16u + uint32_t(HexDigit(*q++));
    // "0xFFFFFFFF" gives -1, and with more than eight digits the high ones are pushed out:
    // "0x100000001" gives 1.
    value = double(int32_t(acc));
    end = q;
  } else if (strncmp(p, "+Infinity", 9) == 0 || strncmp(p, "-Infinity", 9) == 0) {
    value = p[0] == '-' ? -INFINITY : INFINITY;
    end = p + 9;
  } else if (strncmp(p, "Infinity", 8) == 0) {
    value = INFINITY;
    end = p + 8;
  } else if (*p == '+' || *p == '-' || *p == '.' || (*p >= '0' && *p <= '9')) {
    // The decimal forms only: strtod would also read hexadecimal, "inf" and "nan".
    const char* q = p;
    if (*q == '+' || *q == '-') ++q;
    const char* digits = q;
    while (*q >= '0' && *q <= '9') ++q;
    if (*q == '.') ++q;
    while (*q >= '0' && *q <= '9') ++q;
    // One digit on either side of the point is enough: "5." and ".5" pass, while "." and "+" have
    // none and give NaN.
    bool any = false;
    for (const char* d = digits; d < q; ++d) any = any || (*d >= '0' && *d <= '9');
    if (!any) return std::numeric_limits<double>::quiet_NaN();
    if (*q == 'e' || *q == 'E') {
      const char* e = q + 1;
      if (*e == '+' || *e == '-') ++e;
      // The exponent is taken in only if it has a digit. For "1e" q stays on the 'e', which the
      // final check then rejects as left over.
      if (*e >= '0' && *e <= '9') {
        while (*e >= '0' && *e <= '9') ++e;
        q = e;
      }
    }
    char* stop = nullptr;
    value = strtod(p, &stop);
    // strtod may read further than the scan above allowed, so the end is capped at q. For "-0x10"
    // strtod can take all five characters, but q stops at the 'x' and the result is NaN.
    end = stop != nullptr && stop <= q ? stop : q;
  } else {
    return std::numeric_limits<double>::quiet_NaN();
  }
  end = SkipWhite(end);
  // Trailing white space is accepted and anything else is not: " 12 " is 12, "12px" is NaN.
  return *end == '\0' ? value : std::numeric_limits<double>::quiet_NaN();
}

// Stores the number as a real whatever kind it came from. A nonzero status comes only from
// converting an object, and result is then left alone.
int JS_ToNumber(RValue* result, const RValue* value) {
  switch (RValue_Kind(value)) {
    case VALUE_REAL:
    case VALUE_BOOL:
    case VALUE_INT32:
    case VALUE_INT64: {
      // Read before the free, so result may be the same variable as value.
      double x = JS_NumberOf(value);
      RValue_Free(result);
      RValue_MakeReal(result, x);
      return 0;
    }
    case VALUE_UNDEFINED:
      RValue_Free(result);
      RValue_MakeReal(result, std::numeric_limits<double>::quiet_NaN());
      return 0;
    case VALUE_NULL:
      RValue_Free(result);
      RValue_MakeReal(result, 0.0);
      return 0;
    case VALUE_STRING: {
      double x = JS_StringToNumber(TextOf(value));
      RValue_Free(result);
      RValue_MakeReal(result, x);
      return 0;
    }
    case VALUE_OBJECT: {
      RValue primitive;
      RValue_InitUnset(&primitive);
      // Hint 0 asks for valueOf first. What comes back is never an object, so the call to
      // JS_ToNumber below goes only one level deep.
      int status = F_JS_ToPrimitive(&primitive, value, 0);
      if (status != 0) return status;
      status = JS_ToNumber(result, &primitive);
      RValue_Free(&primitive);
      return status;
    }
    default: return 0;
  }
}

// Writes a finite number as text and returns its length. JS_ToString deals with NaN and the
// infinities before calling it.
int JS_NumberText(double x, char* buffer, int size) {
  // Negative zero also takes this path, so its sign is never printed.
  if (x == 0.0) return snprintf(buffer, size_t(size), "0");
  char* end = FormatDouble(buffer, &x, 0, size);
  // When FormatDouble gives no end pointer, the number is printed with 17 significant digits,
  // enough to read the same double back.
  if (end == nullptr) return snprintf(buffer, size_t(size), "%.17g", x);
  return int(end - buffer);
}

// Replaces result with the text of value. As in JS_ToNumber, only an object can fail, and its
// status is passed on with result untouched.
int JS_ToString(RValue* result, const RValue* value) {
  switch (RValue_Kind(value)) {
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64: {
      double x = JS_NumberOf(value);
      if (std::isnan(x)) {
        StringValue(result, "NaN");
      } else if (std::isinf(x)) {
        StringValue(result, x > 0 ? "Infinity" : "-Infinity");
      } else {
        char b[256];
        JS_NumberText(x, b, int(sizeof b));
        StringValue(result, b);
      }
      return 0;
    }
    case VALUE_STRING: {
      RValue copy;
      RValue_Copy(&copy, value);
      RValue_Free(result);
      *result = copy;
      // The string is taken over but the flags copied along with it are not.
      result->flags = 0;
      return 0;
    }
    case VALUE_UNDEFINED: StringValue(result, "undefined"); return 0;
    case VALUE_NULL: StringValue(result, "null"); return 0;
    case VALUE_BOOL: StringValue(result, value->val != 0.0 ? "true" : "false"); return 0;
    case VALUE_OBJECT: {
      RValue primitive;
      RValue_InitUnset(&primitive);
      // Hint 1 prefers toString, the opposite of JS_ToNumber, so the same object may give
      // unrelated text and number.
      int status = F_JS_ToPrimitive(&primitive, value, 1);
      if (status != 0) return status;
      status = JS_ToString(result, &primitive);
      RValue_Free(&primitive);
      return status;
    }
    default: StringValue(result, "[[unknown]]"); return 0;
  }
}

ZQObjectBase* JS_NewNumberObject(double value) {
  ZQObjectBase* o = JS_NewObject();
  JS_SetupObject(o, "Number", JS.numberPrototype);
  // The wrapped value lives in an own property under this key, the same one that toISOString reads
  // for a Date.
  JS_SetOwnReal(o, "[[PrimitiveValue]]", value, 0);
  return o;
}

ZQObjectBase* JS_NewBooleanObject(bool value) {
  ZQObjectBase* o = JS_NewObject();
  JS_SetupObject(o, "Boolean", JS.booleanPrototype);
  RValue b;
  RValue_MakeBool(&b, value);
  JS_SetOwn(o, "[[PrimitiveValue]]", &b, 0);
  // A Boolean object also gets a fresh object of its own whose constructor property refers back to
  // it, so the two refer to each other.
  ZQObjectBase* prototype = JS_NewObject();
  JS_SetOwnObject(prototype, "constructor", o, JS_ATTR_METHOD);
  JS_SetInternalObject(o, 0, prototype, 0);
  return o;
}

namespace {

// Shared body of F_JS_ToObject and JS_ToObject. The quiet flag matters only for unknown kinds,
// where both raise an error but return different statuses: 0 when quiet, 1 otherwise.
int ToObject(RValue* result, const RValue* value, bool quiet) {
  ZQObjectBase* made = nullptr;
  switch (RValue_Kind(value)) {
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64: made = JS_NewNumberObject(JS_NumberOf(value)); break;
    case VALUE_STRING: made = JS_NewStringObject(value); break;
    case VALUE_BOOL: made = JS_NewBooleanObject(value->val != 0.0); break;
    case VALUE_OBJECT: {
      RValue copy;
      RValue_Copy(&copy, value);
      RValue_Free(result);
      *result = copy;
      return 0;
    }
    case VALUE_UNDEFINED:
    // No error is raised for undefined and null; the caller learns of it from the 1 and finds
    // result unchanged.
    case VALUE_NULL: return 1;
    default:
      if (quiet) {
        Error_Raise("Calling ToObject on an unhandled type %d", int(RValue_Kind(value)));
        return 0;
      }
      Error_Raise("unhandled type (%d) for F_JS_ToObject", int(RValue_Kind(value)));
      return 1;
  }
  // Freed only now because the wrapper was built from value, which may be result itself.
  RValue_Free(result);
  result->pObj = made;
  result->flags = 0;
  result->kind = VALUE_OBJECT;
  return 0;
}

}  // namespace

int F_JS_ToObject(RValue* result, const RValue* value) { return ToObject(result, value, false); }
int JS_ToObject(RValue* result, const RValue* value) { return ToObject(result, value, true); }

// Wraps into -2147483648 to 2147483647 while staying a double, since casting an out-of-range
// double to an int is undefined in C++. NaN and the infinities become 0.
double JS_DoubleToInt32(double x) {
  if (std::isnan(x) || std::isinf(x) || x == 0.0) return 0.0;
  double t = std::trunc(x);
  double m = std::fmod(t, 4294967296.0);
  // fmod keeps the sign of its first operand, so negatives are shifted up first: -1 becomes
  // 4294967295, and the next line brings that back to -1.
  if (m < 0) m += 4294967296.0;
  // The upper half of the range stands for negative numbers: 3000000000 becomes -1294967296.
  if (m >= 2147483648.0) m -= 4294967296.0;
  return m;
}

double JS_DoubleToUint32(double x) {
  if (std::isnan(x) || std::isinf(x) || x == 0.0) return 0.0;
  double m = std::fmod(std::trunc(x), 4294967296.0);
  if (m < 0) m += 4294967296.0;
  return m;
}

int JS_ToInteger(RValue* result, const RValue* value) {
  RValue n;
  RValue_InitUnset(&n);
  int status = JS_ToNumber(&n, value);
  if (status != 0) return status;
  double x = n.val;
  // NaN becomes 0 and infinities pass through. The rest is cut toward zero by taking floor of the
  // magnitude: -2.7 gives -2, where a plain floor would give -3.
  if (std::isnan(x)) x = 0.0;
  else if (x != 0.0 && !std::isinf(x)) x = x < 0 ? -std::floor(-x) : std::floor(x);
  RValue_Free(result);
  RValue_MakeReal(result, x);
  return 0;
}

// The conversion goes into a local first, so result may be value itself and keeps its content when
// a status other than 0 is returned.
int JS_ToInt32(RValue* result, const RValue* value) {
  RValue n;
  RValue_InitUnset(&n);
  int status = JS_ToNumber(&n, value);
  if (status != 0) return status;
  RValue_Free(result);
  RValue_MakeReal(result, JS_DoubleToInt32(n.val));
  return 0;
}

int JS_ToUint32(RValue* result, const RValue* value) {
  RValue n;
  RValue_InitUnset(&n);
  int status = JS_ToNumber(&n, value);
  if (status != 0) return status;
  RValue_Free(result);
  RValue_MakeReal(result, JS_DoubleToUint32(n.val));
  return 0;
}

// Answers x < y with 1 or 0, or undefined when either side is NaN. The leftFirst flag changes only
// which operand is converted first, which scripts can notice because conversion may run their
// methods; the comparison itself stays x < y.
int JS_RelationalCompare(RValue* result, const RValue* x, const RValue* y, bool leftFirst) {
  RValue px, py;
  RValue_InitUnset(&px);
  RValue_InitUnset(&py);
  int s1, s2 = 0;
  if (leftFirst) {
    s1 = F_JS_ToPrimitive(&px, x, 0);
    // The second operand is not converted once the first has failed, so its methods do not run.
    if (s1 == 0) s2 = F_JS_ToPrimitive(&py, y, 0);
  } else {
    s1 = F_JS_ToPrimitive(&py, y, 0);
    if (s1 == 0) s2 = F_JS_ToPrimitive(&px, x, 0);
  }
  if (s1 != 0 || s2 != 0) {
    RValue_Free(&px);
    RValue_Free(&py);
    // 2 is passed up without raising anything more; only a plain failure gets a TypeError.
    if (s1 == 2 || s2 == 2) return 2;
    JS_ThrowTypeError("Comparison failed to convert left argument to primitive value.");
    return 1;
  }
  RValue_Free(result);
  if (RValue_Kind(&px) == VALUE_STRING && RValue_Kind(&py) == VALUE_STRING) {
    const char* a = TextOf(&px);
    const char* b = TextOf(&py);
    size_t la = strlen(a), lb = strlen(b);
    bool less;
    // Covers equal texts and those where b is a prefix of a: "abc" < "ab" and "ab" < "ab" are both
    // false.
    if (lb <= la && strncmp(a, b, lb) == 0) {
      less = false;
    } else if (la < lb && strncmp(a, b, la) == 0) {
      less = true;
    } else {
      // Neither text is a prefix of the other here, so a difference must turn up before either
      // ends. The first one decides, by code point.
      less = true;
      for (;;) {
        const char* atA = a;
        const char* atB = b;
        uint32_t ca = UTF8_ReadChar(&a), cb = UTF8_ReadChar(&b);
        if (ca == 0 || cb == 0) {
          Error_Raise("I don't think we should get here...");
          break;
        }
        if (ca != cb) {
          less = ca < cb;
          break;
        }
        // Sequences that decode alike yet differ (every incomplete one
        // decodes to the same value, and continuation bytes are not checked)
        // are told apart by their bytes: the texts differ, so some do
        // before either ends.
        if (int byBytes = CompareSequences(atA, a, atB, b); byBytes != 0) {
          less = byBytes < 0;
          break;
        }
      }
    }
    RValue_MakeReal(result, less ? 1.0 : 0.0);
  } else if (IsIntegerKind(&px) && IsIntegerKind(&py)) {
    // Integers are compared exactly, for the same reason as in JS_NumbersEqual.
    RValue_MakeReal(result, IntegerOf(&px) < IntegerOf(&py) ? 1.0 : 0.0);
  } else {
    RValue nx, ny;
    RValue_InitUnset(&nx);
    RValue_InitUnset(&ny);
    // The status can be ignored because both sides are already primitives, and JS_ToNumber fails
    // only for objects.
    JS_ToNumber(&nx, &px);
    JS_ToNumber(&ny, &py);
    double a = nx.val, b = ny.val;
    if (std::isnan(a) || std::isnan(b)) {
      // Undefined lets a caller tell an unordered pair from a plain false.
      SetUndefined(result);
    } else {
      bool less;
      if (a == b) less = false;
      else if (a == INFINITY) less = false;
      else if (b == INFINITY) less = true;
      else if (b == -INFINITY) less = false;
      else if (a == -INFINITY) less = true;
      else less = a < b;
      RValue_MakeReal(result, less ? 1.0 : 0.0);
    }
  }
  RValue_Free(&px);
  RValue_Free(&py);
  return 0;
}

// Converts nothing. Numbers of different kinds are equal by value, so an integer 1 equals a real
// 1.0; strings compare by bytes and objects by identity.
bool JS_StrictEquals(const RValue* x, const RValue* y) {
  if (JS_IsNumberKind(x) && JS_IsNumberKind(y)) return JS_NumbersEqual(x, y);
  uint32_t kx = RValue_Kind(x), ky = RValue_Kind(y);
  if (kx != ky) return false;
  switch (kx) {
    case VALUE_UNDEFINED:
    case VALUE_NULL: return true;
    case VALUE_STRING: return strcmp(TextOf(x), TextOf(y)) == 0;
    case VALUE_OBJECT: return x->pObj == y->pObj;
    default: return false;
  }
}

// Works on its own copies and converts one side per round until the kinds can be compared. For "1"
// == true, the bool becomes 1 in the first round, the string becomes 1 in the second, and the
// third finds them equal.
int JS_LooseEquals(RValue* result, const RValue* x0, const RValue* y0) {
  RValue x, y;
  RValue_Copy(&x, x0);
  RValue_Copy(&y, y0);
  int status = 0;
  bool equal = false;
  bool xConverted = false, yConverted = false;
  for (;;) {
    uint32_t kx = RValue_Kind(&x), ky = RValue_Kind(&y);
    // Bools are left out on purpose, so that a bool facing another kind is turned into a number
    // below.
    bool nx = kx == VALUE_REAL || kx == VALUE_INT32 || kx == VALUE_INT64;
    bool ny = ky == VALUE_REAL || ky == VALUE_INT32 || ky == VALUE_INT64;
    if ((nx && ny) || kx == ky) {
      if (nx && ny) equal = JS_NumbersEqual(&x, &y);
      else if (kx == VALUE_BOOL) equal = x.val == y.val;
      else equal = JS_StrictEquals(&x, &y);
      break;
    }
    if ((kx == VALUE_UNDEFINED && ky == VALUE_NULL) || (kx == VALUE_NULL && ky == VALUE_UNDEFINED)) {
      equal = true;
      break;
    }
    // A bool or a string against a number side becomes a number.
    if (kx == VALUE_BOOL || (kx == VALUE_STRING && ny)) {
      RValue n;
      RValue_InitUnset(&n);
      status = JS_ToNumber(&n, &x);
      if (status != 0) {
        // A TypeError is raised only for status 1; 2 goes straight to the exit, which returns it.
        if (status == 1) JS_ThrowTypeError("Failed to convert left-hand-side of == to a number.");
        break;
      }
      RValue_Free(&x);
      // The contents of n move into x, so n is not freed; the other conversions below do the same.
      x = n;
      continue;
    }
    if (ky == VALUE_BOOL || (ky == VALUE_STRING && nx)) {
      RValue n;
      RValue_InitUnset(&n);
      status = JS_ToNumber(&n, &y);
      if (status != 0) {
        if (status == 1) JS_ThrowTypeError("Failed to convert right-hand-side of == to a number.");
        break;
      }
      RValue_Free(&y);
      y = n;
      continue;
    }
    if ((nx || kx == VALUE_STRING) && ky == VALUE_OBJECT && !yConverted) {
      RValue p;
      RValue_InitUnset(&p);
      status = F_JS_ToPrimitive(&p, &y, 0);
      if (status != 0) {
        if (status == 1) JS_ThrowTypeError("Failed to convert right-hand-side of == to a primitive.");
        break;
      }
      RValue_Free(&y);
      y = p;
      // Limits each side to one object conversion, so the loop is sure to end.
      yConverted = true;
      continue;
    }
    if (kx == VALUE_OBJECT && (ny || ky == VALUE_STRING) && !xConverted) {
      RValue p;
      RValue_InitUnset(&p);
      status = F_JS_ToPrimitive(&p, &x, 0);
      if (status != 0) {
        if (status == 1) JS_ThrowTypeError("Failed to convert left-hand-side of == to a primitive.");
        break;
      }
      RValue_Free(&x);
      x = p;
      xConverted = true;
      continue;
    }
    // No rule fits the pair, so equal stays false; null against 0 ends here.
    break;
  }
  RValue_Free(&x);
  RValue_Free(&y);
  // JS_Unwinding is asked even when the status is 0, so a comparison during which unwinding began
  // does not report an answer.
  if (status == 2 || JS_Unwinding()) return 2;
  if (status != 0) return status;
  RValue_Free(result);
  RValue_MakeReal(result, equal ? 1.0 : 0.0);
  return 0;
}

namespace {

// Appends text to a builder grown by the memory manager, as the value appends
// grow it (a builder is grown by one allocator only).
void AppendManaged(StringBuilder* b, const char* text) {
  int32_t n = static_cast<int32_t>(strlen(text));
  // One byte of the capacity is kept for the terminator. With capacity and length both 0 the left
  // side is -1, so even an empty text gets a block.
  if (b->capacity - b->length - 1 < n) {
    // Counted in 64 bits, since length plus n can exceed what an int32_t holds.
    const int64_t needed = int64_t{b->length} + n + 1;
    const int64_t capacity = std::max<int64_t>(Growth_HalfAgain(needed, needed, INT32_MAX), 16);
    if (capacity < needed) return;  // past a 32-bit capacity: the text stops here
    char* grown = static_cast<char*>(MemoryManager_Alloc(static_cast<size_t>(capacity), kSource, __LINE__, false));
    // Copies the characters without their terminator; the last line of the function writes a new
    // one.
    if (b->data != nullptr) memcpy(grown, b->data, static_cast<size_t>(b->length));
    MemoryManager_Free(b->data);
    b->data = grown;
    b->capacity = static_cast<int32_t>(capacity);
  }
  memcpy(b->data + b->length, text, static_cast<size_t>(n));
  b->length += n;
  b->data[b->length] = '\0';
}

}  // namespace

// Builds one "key = value" line per key the iterator yields. The text comes from the memory
// manager on both return paths and belongs to the caller.
char* JS_DescribeObject(ZQObjectBase* object) {
  StringBuilder b;
  JS_ForInIterator* it = JS_ForInIterator_New(object, 0, false, true, nullptr);
  RValue key;
  RValue_InitUnset(&key);
  while (JS_ForInNext(it, &key)) {
    RValue value;
    // Objects made outside the script engine (structs) carry no property hooks:
    // their own cells are read directly.
    JS_GetPropertyFirstHook(object, &value, TextOf(&key));
    if (RValue_Kind(&value) == VALUE_UNSET) JS_DefaultGetOwnProperty(object, &value, TextOf(&key));
    AppendManaged(&b, TextOf(&key));
    AppendManaged(&b, " = ");
    RValue_AppendAsString(&b, &value);
    AppendManaged(&b, "\n");
    // Released each round because the next JS_ForInNext fills the same variable.
    RValue_Free(&key);
  }
  JS_ForInIterator_Free(it);
  // Nothing was appended, so a one-byte empty string is allocated and the caller gets a block to
  // release here too.
  if (b.data == nullptr) {
    auto* empty = static_cast<char*>(MemoryManager_Alloc(1, kSource, __LINE__, true));
    empty[0] = '\0';
    return empty;
  }
  return b.data;
}
