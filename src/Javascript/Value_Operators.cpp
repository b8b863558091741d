// Value operators for compiled code.
#include "Javascript/Value_Operators.h"

#include <cstring>

#include "Base/GrowthRule.h"
#include "Base/StringBuilder.h"
#include "Javascript/RefArray.h"
#include "Javascript/RefString.h"
#include "Javascript/Value_Compare.h"
#include "Javascript/Value_Convert.h"
#include "Javascript/Value_Services.h"
#include "Platform/MemoryManager.h"

namespace {

const char* const kSource = "Files/Code/Code_Main";

// Longest text that string repetition may build (and, two thirds of it, the
// longest that an append may grow a buffer to: growth adds half again).
constexpr int64_t kMaxRepeatLength = 0x7FFFFFF0;

// The sum is formed in unsigned arithmetic, which wraps modulo 2^32, because signed overflow is
// undefined in C++. INT32_MAX + 1 gives INT32_MIN.
inline int32_t WrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t WrapSub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
// Keeps the low 32 bits of the product: 100000 * 100000 is 10000000000, which wraps to 1410065408.
inline int32_t WrapMul(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
// The 64-bit helpers wrap modulo 2^64 in the same way, so INT64_MAX + 1 gives INT64_MIN.
inline int64_t WrapAdd64(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
inline int64_t WrapSub64(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
inline int64_t WrapMul64(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

// The right operand as a double: its own for a number, converted otherwise.
inline double RealOf(const RValue* v) { return RValue_Kind(v) == VALUE_REAL ? v->val : RValue_ToReal(v); }

// Replaces whatever v held by a real. x arrives by value, so a caller may compute it from v's old
// payload in the call itself: it is evaluated before RValue_Free runs.
inline void SetReal(RValue* v, double x) {
  RValue_Free(v);
  v->val = x;
  v->kind = VALUE_REAL;
}

// Tests the two operand pairs whose quotient an int32 cannot hold. Callers divide only on true, so
// after a reported error the left operand keeps its value. INT32_MIN / -1 would be 2147483648, one
// past INT32_MAX.
bool CheckDivide32(int32_t a, int32_t b) {
  if (b == 0) {
    Value_RaiseError("integer division by zero");
    return false;
  }
  if (a == INT32_MIN && b == -1) {
    Value_RaiseError("integer division overflow: %d / -1", a);
    return false;
  }
  return true;
}

// Serves each integer division where either side is 64 bits wide; an int32 operand widens on the
// way in. Only INT64_MIN / -1 overflows here.
bool CheckDivide64(int64_t a, int64_t b) {
  if (b == 0) {
    Value_RaiseError("integer division by zero");
    return false;
  }
  if (a == INT64_MIN && b == -1) {
    Value_RaiseError("integer division overflow: %lld / -1", static_cast<long long>(a));
    return false;
  }
  return true;
}

// Runs a compound operator on a working copy of a and hands the outcome to a
// fresh result.
template <typename Op>
RValue* Binary(RValue* result, const RValue* a, Op op) {
  // op changes only this copy, so a is untouched, and result is written after op has finished
  // reading the right operand. If op reports an error and returns, the copy still equals a, and
  // that value becomes the result.
  RValue work;
  RValue_Copy(&work, a);
  op(&work);
  RValue_Copy(result, &work);
  RValue_Free(&work);
  return result;
}

}  // namespace

// The left kind picks the arithmetic. An integer left turns real only for a real right (int32 5
// plus 0.5 gives real 5.5); any other right is converted to the left's width and added with
// wrapping. An int32 left therefore stays int32 even when the right is an int64.
RValue* RValue_AddAssign(RValue* lhs, const RValue* rhs) {
  uint32_t rk = RValue_Kind(rhs);
  switch (RValue_Kind(lhs)) {
    case VALUE_REAL:
    case VALUE_BOOL:
      // Booleans keep their number in val as reals do, and the kind is left alone: a boolean
      // holding 1, plus 1, holds 2 and is still VALUE_BOOL.
      lhs->val += rk == VALUE_REAL ? rhs->val : RValue_ToReal(rhs);
      break;
    case VALUE_STRING: {
      // A string left accepts only a string right. Nothing is converted, and after the error lhs
      // still holds its old text.
      if (rk != VALUE_STRING) {
        Value_RaiseError("unable to add a number to string");
        break;
      }
      // The joined text is built before lhs is released, since lhs's text is one of its inputs,
      // and both of them when a value is added to itself.
      char* text = String_Concat(RValue_StringText(lhs), RValue_StringText(rhs));
      RValue_Free(lhs);
      // strlen must not be given a null pointer, so a null text is adopted with length 0.
      RValue_AdoptString(lhs, text, text != nullptr ? static_cast<int32_t>(strlen(text)) : 0);
      break;
    }
    case VALUE_INT32:
      if (rk == VALUE_REAL) {
        SetReal(lhs, static_cast<double>(lhs->v32) + rhs->val);
      } else {
        lhs->v32 = WrapAdd(lhs->v32, RValue_ToInt32(rhs));
      }
      break;
    case VALUE_INT64:
      if (rk == VALUE_REAL) {
        SetReal(lhs, static_cast<double>(lhs->v64) + rhs->val);
      } else {
        lhs->v64 = WrapAdd64(lhs->v64, RValue_ToInt64(rhs));
      }
      break;
    default:
      RValue_TypeError("+=", lhs, rhs);
      break;
  }
  return lhs;
}

RValue* RValue_AddAssignReal(RValue* lhs, double x) {
  switch (lhs->kind) {
    case VALUE_REAL:
    case VALUE_BOOL:
      lhs->val += x;
      break;
    case VALUE_STRING:
      Value_RaiseError("unable to add a number to string");
      break;
    case VALUE_INT32:
      SetReal(lhs, static_cast<double>(WrapAdd(lhs->v32, Real_ToInt32(x))));
      break;
    case VALUE_INT64:
      SetReal(lhs, static_cast<double>(lhs->v64) + x);
      break;
    default: {
      // RValue_TypeError prints two values, so the plain number is boxed here, on the failing path
      // only.
      RValue number;
      RValue_MakeReal(&number, x);
      RValue_TypeError("+=", lhs, &number);
      break;
    }
  }
  return lhs;
}

// An integer left keeps its kind and wraps: int32 5 plus 2 is int32 7. RValue_SubInt and
// RValue_MulInt differ, because they box n as a real and so turn an integer left into a real.
RValue* RValue_AddAssignInt(RValue* lhs, int32_t n) {
  switch (lhs->kind) {
    case VALUE_REAL:
    case VALUE_BOOL:
      lhs->val += n;
      break;
    case VALUE_STRING:
      Value_RaiseError("unable to add a number to string");
      break;
    case VALUE_INT32:
      lhs->v32 = WrapAdd(lhs->v32, n);
      break;
    case VALUE_INT64:
      lhs->v64 = WrapAdd64(lhs->v64, n);
      break;
    default: {
      RValue number;
      RValue_MakeReal(&number, n);
      RValue_TypeError("+=", lhs, &number);
      break;
    }
  }
  return lhs;
}

// Follows the kind rules of RValue_AddAssign except for strings: a string left is converted to a
// number and the result is a real, where addition would join two texts or report an error.
RValue* RValue_SubAssign(RValue* lhs, const RValue* rhs) {
  uint32_t rk = RValue_Kind(rhs);
  switch (RValue_Kind(lhs)) {
    case VALUE_REAL:
    case VALUE_BOOL:
      lhs->val -= RealOf(rhs);
      break;
    case VALUE_STRING: {
      // Both operands are read before SetReal releases lhs, whose text is the source of l, and of
      // r as well when both sides are the same value.
      double l = RValue_ToReal(lhs);
      double r = RealOf(rhs);
      SetReal(lhs, l - r);
      break;
    }
    case VALUE_INT32:
      if (rk == VALUE_REAL) {
        SetReal(lhs, static_cast<double>(lhs->v32) - rhs->val);
      } else {
        // The right side is brought to 32 bits first and the difference wraps: INT32_MIN - 1 gives
        // INT32_MAX.
        lhs->v32 = WrapSub(lhs->v32, RValue_ToInt32(rhs));
      }
      break;
    case VALUE_INT64:
      if (rk == VALUE_REAL) {
        SetReal(lhs, static_cast<double>(lhs->v64) - rhs->val);
      } else {
        lhs->v64 = WrapSub64(lhs->v64, RValue_ToInt64(rhs));
      }
      break;
    default:
      RValue_TypeError("-=", lhs, rhs);
      break;
  }
  return lhs;
}

// A number times a string repeats the string, and this is tested before the arithmetic: 3 * "ab"
// gives "ababab". The order of the operands matters, since a string on the left is not in the test
// and ends in the type error below.
RValue* RValue_MulAssign(RValue* lhs, const RValue* rhs) {
  uint32_t rk = RValue_Kind(rhs);
  uint32_t word = lhs->kind;
  if ((word == VALUE_REAL || word == VALUE_INT32 || word == VALUE_INT64 || word == VALUE_BOOL) &&
      rk == VALUE_STRING) {
    RValue_RepeatString(lhs, rhs);
    return lhs;
  }
  switch (RValue_Kind(lhs)) {
    case VALUE_REAL:
    case VALUE_BOOL:
      lhs->val *= RealOf(rhs);
      break;
    case VALUE_INT32:
      if (rk == VALUE_INT64) {
        // The left operand is widened before multiplying, so int32 100000 times int64 100000 gives
        // int64 10000000000. Two int32 operands take the next branch, stay 32 bits wide and wrap.
        RValue_MakeInt64(lhs, WrapMul64(static_cast<int64_t>(lhs->v32), rhs->v64));
      } else if (rk == VALUE_INT32) {
        lhs->v32 = WrapMul(lhs->v32, rhs->v32);
      } else {
        // The left number is read before RealOf, because converting a script object can run game
        // code. The product then uses the value lhs had when the operator started.
        int32_t l = lhs->v32;
        SetReal(lhs, static_cast<double>(l) * RealOf(rhs));
      }
      break;
    case VALUE_INT64:
      if (rk == VALUE_INT64) {
        lhs->v64 = WrapMul64(lhs->v64, rhs->v64);
      } else if (rk == VALUE_INT32) {
        lhs->v64 = WrapMul64(lhs->v64, static_cast<int64_t>(rhs->v32));
      } else {
        int64_t l = lhs->v64;
        SetReal(lhs, static_cast<double>(l) * RealOf(rhs));
      }
      break;
    default:
      RValue_TypeError("*=", lhs, rhs);
      break;
  }
  return lhs;
}

// Two integers give an integer quotient cut toward zero, and a real on either side gives a real:
// int32 7 / 2 is 3, while 7 / 2.0 is 3.5. Only the integer divisions pass through the CheckDivide
// helpers.
RValue* RValue_DivAssign(RValue* lhs, const RValue* rhs) {
  uint32_t rk = RValue_Kind(rhs);
  switch (RValue_Kind(lhs)) {
    case VALUE_REAL:
    case VALUE_BOOL:
      // A pointer divisor is a type error here and for an int64 left, while an int32 left divides
      // by the pointer's RValue_ToReal value.
      if (rk == VALUE_PTR) {
        RValue_TypeError("/=", lhs, rhs);
      } else {
        // Real division needs no zero check: under IEEE rules 1 / 0.0 is infinity and 0.0 / 0.0 is
        // NaN, and neither raises an error.
        lhs->val /= RealOf(rhs);
      }
      break;
    case VALUE_STRING: {
      // As in RValue_SubAssign, both numbers are taken before SetReal releases the left string.
      double l = RValue_ToReal(lhs);
      double r = RealOf(rhs);
      SetReal(lhs, l / r);
      break;
    }
    case VALUE_INT32: {
      int32_t l = lhs->v32;
      if (rk == VALUE_PTR) {
        SetReal(lhs, static_cast<double>(l) / RValue_ToReal(rhs));
      } else if (rk == VALUE_INT64) {
        // The division is done in 64 bits and the result becomes an int64, so INT32_MIN / -1
        // passes the check here and gives 2147483648.
        if (CheckDivide64(l, rhs->v64)) RValue_MakeInt64(lhs, static_cast<int64_t>(l) / rhs->v64);
      } else if (rk == VALUE_INT32) {
        if (CheckDivide32(l, rhs->v32)) lhs->v32 = l / rhs->v32;
      } else {
        SetReal(lhs, static_cast<double>(l) / RealOf(rhs));
      }
      break;
    }
    case VALUE_INT64: {
      int64_t l = lhs->v64;
      if (rk == VALUE_PTR) {
        RValue_TypeError("/=", lhs, rhs);
      } else if (rk == VALUE_INT64) {
        if (CheckDivide64(l, rhs->v64)) lhs->v64 = l / rhs->v64;
      } else if (rk == VALUE_INT32) {
        // The int32 divisor widens both for the check and for the division, and lhs stays an
        // int64.
        if (CheckDivide64(l, rhs->v32)) lhs->v64 = l / static_cast<int64_t>(rhs->v32);
      } else {
        SetReal(lhs, static_cast<double>(l) / RealOf(rhs));
      }
      break;
    }
    default:
      RValue_TypeError("/=", lhs, rhs);
      break;
  }
  return lhs;
}

// The two-operand forms all work like this one: Binary copies a, and the matching compound
// operator changes the copy. Kind rules and errors are thus kept in one place, the compound
// operators.
RValue* RValue_Add(RValue* result, const RValue* a, const RValue* b) {
  return Binary(result, a, [b](RValue* w) { RValue_AddAssign(w, b); });
}

RValue* RValue_AddInt(RValue* result, const RValue* a, int32_t n) {
  return Binary(result, a, [n](RValue* w) { RValue_AddAssignInt(w, n); });
}

RValue* RValue_AddReal(RValue* result, const RValue* a, double x) {
  return Binary(result, a, [x](RValue* w) { RValue_AddAssignReal(w, x); });
}

RValue* RValue_Sub(RValue* result, const RValue* a, const RValue* b) {
  return Binary(result, a, [b](RValue* w) { RValue_SubAssign(w, b); });
}

// n is boxed as a real, which holds every int32 exactly, so an int32 7 less 2 gives a real 5 and
// does not wrap. The box outlives the call to Binary, which lets the lambda take it by reference.
RValue* RValue_SubInt(RValue* result, const RValue* a, int32_t n) {
  RValue number;
  RValue_MakeReal(&number, n);
  return Binary(result, a, [&number](RValue* w) { RValue_SubAssign(w, &number); });
}

RValue* RValue_SubReal(RValue* result, const RValue* a, double x) {
  RValue number;
  RValue_MakeReal(&number, x);
  return Binary(result, a, [&number](RValue* w) { RValue_SubAssign(w, &number); });
}

RValue* RValue_Mul(RValue* result, const RValue* a, const RValue* b) {
  return Binary(result, a, [b](RValue* w) { RValue_MulAssign(w, b); });
}

// The boxed real makes an integer a give a real product. A string a is a type error, as repetition
// needs the string on the right.
RValue* RValue_MulInt(RValue* result, const RValue* a, int32_t n) {
  RValue number;
  RValue_MakeReal(&number, n);
  return Binary(result, a, [&number](RValue* w) { RValue_MulAssign(w, &number); });
}

RValue* RValue_MulReal(RValue* result, const RValue* a, double x) {
  RValue number;
  RValue_MakeReal(&number, x);
  return Binary(result, a, [&number](RValue* w) { RValue_MulAssign(w, &number); });
}

// The divisor is always a real, so integer division and its checks are never reached: an int32 7
// divided by 2 gives 3.5, and a zero x gives infinity or NaN rather than an error.
RValue* RValue_DivReal(RValue* result, const RValue* a, double x) {
  RValue number;
  RValue_MakeReal(&number, x);
  return Binary(result, a, [&number](RValue* w) { RValue_DivAssign(w, &number); });
}

// Goes through RValue_Compare, as the four functions after it do, so that MathEpsilon is applied
// alike. The equality tests pass false as the third argument and the ordering tests pass true.
bool RValue_EqualsInt(const RValue* v, int32_t n) {
  RValue number;
  RValue_MakeReal(&number, n);
  return RValue_Compare(v, &number, false, MathEpsilon) == 0;
}

// n stays an int64 because a double holds every integer only up to 2^53: 9007199254740993 boxed as
// a real would become 9007199254740992.
bool RValue_EqualsInt64(const RValue* v, int64_t n) {
  RValue number;
  RValue_MakeInt64(&number, n);
  return RValue_Compare(v, &number, false, MathEpsilon) == 0;
}

bool RValue_LessInt(const RValue* v, int32_t n) {
  RValue number;
  RValue_MakeReal(&number, n);
  return RValue_Compare(v, &number, true, MathEpsilon) < 0;
}

bool RValue_GreaterInt(const RValue* v, int32_t n) {
  RValue number;
  RValue_MakeReal(&number, n);
  return RValue_Compare(v, &number, true, MathEpsilon) > 0;
}

// n is passed as the first operand, so a negative outcome means n < v, the mirror of
// RValue_GreaterInt.
bool RValue_IntLess(int32_t n, const RValue* v) {
  RValue number;
  RValue_MakeReal(&number, n);
  return RValue_Compare(&number, v, true, MathEpsilon) < 0;
}

// Finds v's text, checks the joined size, grows the block if needed, then copies. Undefined or an
// oversized text is reported before the buffer is touched, so after an error it still holds its
// earlier content.
void RValue_AppendAsString(StringBuilder* buffer, const RValue* v) {
  if (RValue_Kind(v) == VALUE_UNDEFINED) {
    Value_RaiseError("unable to add undefined to a string");
    return;
  }
  // Strings and scalars need no formatting block; everything else is
  // formatted into a temporary one.
  char local[512];
  // text points at v's own string, at local or at temp. Only temp is a block of this function; it
  // stays null on the first two routes, so the one free at the end suits all three.
  char* temp = nullptr;
  const char* text;
  int32_t n;
  if (RValue_Kind(v) == VALUE_STRING) {
    text = RValue_StringText(v);
    if (text == nullptr) text = "";
    n = static_cast<int32_t>(strlen(text));
  } else if ((n = RValue_FormatScalar(v, local, sizeof local)) >= 0) {
    text = local;
  } else {
    // Reached when v is no string and RValue_FormatScalar gave a negative length. The formatter
    // gets the addresses of cursor, block and capacity and may change them, so text and n are
    // taken from temp and cursor only after it returns.
    int32_t tempCapacity = 256;
    temp = static_cast<char*>(MemoryManager_Alloc(256, kSource, __LINE__, false));
    temp[0] = '\0';
    char* cursor = temp;
    RValue_FormatText(&cursor, &temp, &tempCapacity, v);
    text = temp;
    n = static_cast<int32_t>(cursor - temp);
  }
  // The sum is made in 64 bits because length + n can pass int32. The limit is 2147483632 / 3 * 2
  // = 1431655754, and half as much again is 2147483631, still within kMaxRepeatLength.
  if (static_cast<int64_t>(buffer->length) + n + 1 > kMaxRepeatLength / 3 * 2) {
    // The buffer's 32-bit capacity could not hold the grown text.
    Value_RaiseError("string too long: unable to append %d bytes to %d", n, buffer->length);
    MemoryManager_Free(temp);
    return;
  }
  // Asks for one byte more than text and terminator need: with capacity 16 and length 10, n = 4
  // fits (5 < 5 is false) and n = 5 grows. A new buffer with capacity 0 always grows, so even an
  // empty text leaves it with a block and a terminator.
  if (buffer->capacity - buffer->length - 1 < n + 1) {
    // Within the check above, which keeps the grown capacity in 32 bits.
    const int64_t capacity = Growth_HalfAgain(buffer->capacity != 0 ? buffer->capacity : int64_t{n} + 1,
                                              int64_t{buffer->length} + n + 1, kMaxRepeatLength);
    char* grown = static_cast<char*>(MemoryManager_Alloc(static_cast<size_t>(capacity), kSource, __LINE__, false));
    // The old block is freed only after its content has been copied; a builder that has no block
    // yet skips the copy.
    if (buffer->data != nullptr) memcpy(grown, buffer->data, static_cast<size_t>(buffer->capacity));
    MemoryManager_Free(buffer->data);
    buffer->data = grown;
    buffer->capacity = static_cast<int32_t>(capacity);
  }
  // n leaves out the terminator, which is written anew after each append. length never counts it,
  // so the next append starts on top of it.
  memcpy(buffer->data + buffer->length, text, static_cast<size_t>(n));
  buffer->length += n;
  buffer->data[buffer->length] = '\0';
  MemoryManager_Free(temp);
}

void RValue_TypeError(const char* op, const RValue* lhs, const RValue* rhs) {
  // Both texts are freed however the message ends: an object's toString that
  // throws inside a built-in leaves it from the second append.
  struct Texts {
    StringBuilder left, right;
    ~Texts() {
      MemoryManager_Free(left.data);
      MemoryManager_Free(right.data);
    }
  } t;
  // An undefined operand reports its own error in the append and leaves data null, which is why
  // the message below falls back to an empty text. Value_RaiseError cuts the message at 1023
  // characters, so a long left text can push the right one out.
  RValue_AppendAsString(&t.left, lhs);
  RValue_AppendAsString(&t.right, rhs);
  Value_RaiseError("invalid type for %s lhs=%s (type=%d), rhs=%s (type=%d)", op,
                   t.left.data != nullptr ? t.left.data : "", static_cast<int>(RValue_Kind(lhs)),
                   t.right.data != nullptr ? t.right.data : "", static_cast<int>(RValue_Kind(rhs)));
}

// Turns a number into a string in place. The text is built in a new block first, and lhs is
// replaced only once that is complete. With 3 and "ab", unit is 2, total is 6 and 7 bytes are
// allocated. A zero or negative count, or an empty text, gives the empty string.
void RValue_RepeatString(RValue* lhs, const RValue* rhs) {
  const char* text = RValue_StringText(rhs);
  if (text == nullptr) text = "";
  // The whole count: cut to 32 bits, a count past int32 became another
  // (5e9 a negative one, and the empty string; 2^32 + 1 one copy) instead of
  // too many copies. A number past the int64 range is too many as well.
  const uint32_t kind = RValue_Kind(lhs);
  // Reals and booleans both keep their number in val. The bound is 2^63, which a double holds
  // exactly, unlike INT64_MAX; from there on the count is pinned to INT64_MAX and the length check
  // refuses it unless the text is empty.
  int64_t n = kind != VALUE_REAL && kind != VALUE_BOOL ? RValue_ToInt64(lhs)
              : lhs->val >= 9223372036854775808.0      ? INT64_MAX
                                                       : Real_ToInt64(lhs->val);
  int64_t unit = static_cast<int64_t>(strlen(text));
  // Compared by division: unit * n may not fit 64 bits.
  if (n > 0 && unit > 0 && n > kMaxRepeatLength / unit) {
    Value_RaiseError("string repetition is too long: %lld copies of %lld bytes", static_cast<long long>(n),
                     static_cast<long long>(unit));
    // lhs is still the number it was. Past this point total is at most kMaxRepeatLength, so it
    // fits the int32 length given to RValue_AdoptString.
    return;
  }
  int64_t total = n > 0 ? unit * n : 0;
  char* out = static_cast<char*>(MemoryManager_Alloc(static_cast<size_t>(total) + 1, kSource, __LINE__, false));
  char* at = out;
  // The test on unit matters for an empty text: it skips the length check above, so n may be as
  // large as INT64_MAX and the loop would otherwise run that often copying nothing.
  for (int64_t i = 0; i < n && unit > 0; ++i, at += unit) memcpy(at, text, static_cast<size_t>(unit));
  *at = '\0';
  RValue_Free(lhs);
  RValue_AdoptString(lhs, out, static_cast<int32_t>(total));
}

// Tries the registered reader, then picks one message by cause: a bad array index first, then a
// target without instances, else a general one. On failure nothing is written to result here,
// though the reader may have done so.
bool Variable_GetOrReport(int32_t target, int32_t variable, int32_t index, RValue* result) {
  const VariableTargetHooks* hooks = Value_GetVariableTargetHooks();
  // Cleared before the read, so that a flag left by an earlier access is not taken for the cause
  // of this failure.
  ArrayIndexError.pending = false;
  if (hooks->getValueOnTarget != nullptr && hooks->getValueOnTarget(target, variable, index, result)) return true;
  if (ArrayIndexError.pending) {
    Value_RaiseError("Variable Index [%d,%d] out of range [%d,%d] - %d.%d(%d,%d)", ArrayIndexError.row,
                     ArrayIndexError.column, ArrayIndexError.rowCount, ArrayIndexError.rowLength, target, variable,
                     variable, index);
  } else if (hooks->accessFailed != nullptr && hooks->accessFailed()) {
    // Both a missing objectName hook and a null name end up as "<undefined>" in the message.
    const char* name = hooks->objectName != nullptr ? hooks->objectName(target) : nullptr;
    Value_RaiseError("Unable to find any instance for object index '%d' name '%s'", target,
                     name != nullptr ? name : "<undefined>");
  } else {
    // Also the outcome when no hooks are registered, since the hook table itself is never null but
    // its members may be.
    Value_RaiseError("Variable Get %d (%d, %d)", target, variable, index);
  }
  return false;
}
