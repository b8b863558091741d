// Operators of compiled code: compound assignments by kind pairs, the
// two-operand forms, comparisons with integers, text appends and the errors.
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "Base/StringBuilder.h"
#include "Javascript/RefArray.h"
#include "Javascript/Value_Compare.h"
#include "Javascript/Value_Operators.h"
#include "Platform/MemoryManager.h"
#include "ValueTestSupport.h"

using namespace valuetest;

namespace {

// A value description for the tables: kind plus the payload that kind reads.
struct V {
  // The payload read depends on the kind: d for numbers, bools and the element of an array, i for
  // both integer kinds, s for strings. Undefined and null read none.
  uint32_t kind;
  double d = 0;
  int64_t i = 0;
  const char* s = nullptr;
};

V N(double d) { return {VALUE_REAL, d}; }
// The makers fill V by position, so the integer ones pass 0 for d first. The value stays 64 bits
// wide here and is cut to int32 in Make and ExpectValue.
V I32(int64_t i) { return {VALUE_INT32, 0, i}; }
V I64(int64_t i) { return {VALUE_INT64, 0, i}; }
// Takes a double because a bool keeps its number in val: true += 1 is expected as B(2), and true
// /= 4 as B(0.25).
V B(double d) { return {VALUE_BOOL, d}; }
V S(const char* s) { return {VALUE_STRING, 0, 0, s}; }
V Arr1() { return {VALUE_ARRAY, 1}; }  // a one-element array holding d
V Und() { return {VALUE_UNDEFINED}; }
V Nul() { return {VALUE_NULL}; }

// Builds a live value from its description. Strings and arrays come back holding a reference, so
// the caller ends with RValue_Free.
RValue Make(const V& v) {
  RValue r;
  switch (v.kind) {
    case VALUE_REAL: return Real(v.d);
    case VALUE_INT32: return Int32(static_cast<int32_t>(v.i));
    case VALUE_INT64: return Int64(v.i);
    // Built as a number and then relabelled, so that d is kept as it is instead of being reduced
    // to 0 or 1.
    case VALUE_BOOL: r = Real(v.d); r.kind = VALUE_BOOL; return r;
    case VALUE_STRING: return Str(v.s);
    case VALUE_ARRAY: {
      RValue_MakeArray(&r);
      RValue x = Real(v.d);
      Array_SetElement(&r, &x, 0);
      return r;
    }
    default:
      // Payload and flags are set by hand, so an undefined or null value does not depend on what r
      // happened to hold.
      r.v64 = 0;
      r.flags = 0;
      r.kind = v.kind;
      return r;
  }
}

// Checks the kind, then only the payload which that kind uses. Arrays, undefined and null are
// compared by kind alone, so Arr1() as a wanted result says "still an array" and nothing about its
// element.
void ExpectValue(const RValue& got, const V& want, const std::string& where) {
  // A mismatch returns from this helper only, before a payload is read under the wrong kind. The
  // calling test goes on to its error check and frees.
  ASSERT_EQ(RValue_Kind(&got), want.kind) << where;
  switch (want.kind) {
    case VALUE_REAL:
    case VALUE_BOOL:
      // Infinity needs the exact comparison: EXPECT_DOUBLE_EQ allows 4 units in the last place,
      // and the largest finite double is just one unit away from infinity.
      if (std::isinf(want.d)) {
        EXPECT_EQ(got.val, want.d) << where;
      } else {
        EXPECT_DOUBLE_EQ(got.val, want.d) << where;
      }
      break;
    case VALUE_INT32: EXPECT_EQ(got.v32, static_cast<int32_t>(want.i)) << where; break;
    case VALUE_INT64: EXPECT_EQ(got.v64, want.i) << where; break;
    case VALUE_STRING: EXPECT_EQ(Text(got), want.s) << where; break;
    default: break;
  }
}

using CompoundOp = RValue* (*)(RValue*, const RValue*);

// One row of a table. The operators work in place, so out describes lhs after the call; for a
// refused operation it repeats the original lhs.
struct Case {
  V lhs;
  V rhs;
  V out;
  const char* error;  // the last runtime error raised, or null for none
};

class ValueOperatorsTest : public ValueTest {
 protected:
  // Runs each row on fresh operands: the operator must return its first argument, leave out in lhs
  // and raise the expected error. `where` names the operator and the row, counted from 0, in
  // failure messages.
  void RunTable(const char* name, CompoundOp op, const std::vector<Case>& cases) {
    for (size_t n = 0; n < cases.size(); ++n) {
      const Case& c = cases[n];
      std::string where = std::string(name) + " case " + std::to_string(n);
      // Without this, an error raised by an earlier row would fail the next row that expects none.
      Errors().clear();
      RValue lhs = Make(c.lhs);
      RValue rhs = Make(c.rhs);
      EXPECT_EQ(op(&lhs, &rhs), &lhs) << where;
      ExpectValue(lhs, c.out, where);
      if (c.error == nullptr) {
        EXPECT_TRUE(Errors().empty()) << where << ": " << LastError();
      } else {
        // Only the last error is compared, so a row passes when others came before it, as with an
        // undefined lhs of +=.
        EXPECT_EQ(LastError(), c.error) << where;
      }
      // Both are freed whatever the operator did: after 3 *= "ab" lhs is a new string, and rhs
      // must still hold its own reference.
      RValue_Free(&lhs);
      RValue_Free(&rhs);
    }
  }
};

// The left kind decides most results. A real converts the right side (2 + "4" = 6), a bool stays a
// bool, and a string takes only strings. An int32 becomes real with a real, but stays int32 with
// an int64, and wraps: INT32_MAX + 1 gives INT32_MIN.
TEST_F(ValueOperatorsTest, AddAssignByKinds) {
  RunTable("+=", RValue_AddAssign,
           {
               {N(2), N(3), N(5), nullptr},
               {N(2), I32(3), N(5), nullptr},
               {N(2), I64(3), N(5), nullptr},
               {N(2), B(1), N(3), nullptr},
               {N(2), S("4"), N(6), nullptr},
               {N(2), Arr1(), N(2), "REAL argument is array"},
               {N(2), Und(), N(2), "REAL argument is undefined"},
               {B(1), N(1), B(2), nullptr},
               {S("a"), S("b"), S("ab"), nullptr},
               {S("a"), N(1), S("a"), "unable to add a number to string"},
               {I32(5), I32(3), I32(8), nullptr},
               {I32(5), N(2.5), N(7.5), nullptr},
               {I32(5), I64(3), I32(8), nullptr},
               {I32(INT32_MAX), I32(1), I32(INT32_MIN), nullptr},
               {I32(5), S("x"), I32(5), "unable to convert string \"x\" to integer"},
               {I64(5), N(0.5), N(5.5), nullptr},
               {I64(5), I32(2), I64(7), nullptr},
               {Und(), N(1), Und(), "invalid type for += lhs= (type=5), rhs=1 (type=0)"},
               {Arr1(), N(1), Arr1(), "invalid type for += lhs={ { 1 },  } (type=2), rhs=1 (type=0)"},
               {Nul(), N(1.5), Nul(), "invalid type for += lhs= (type=12), rhs=1.50 (type=0)"},
           });
}

TEST_F(ValueOperatorsTest, UndefinedOperandOfATypeErrorIsReportedFirst) {
  RValue lhs = Make(Und());
  RValue rhs = Real(1);
  RValue_AddAssign(&lhs, &rhs);
  // The first error is the one RValue_AppendAsString raises for undefined; the type error, whose
  // text leaves lhs blank, comes second. The += table sees only that second one.
  ASSERT_EQ(Errors().size(), 2u);
  EXPECT_EQ(Errors()[0], "unable to add undefined to a string");
}

// Unlike +=, a string on the left is converted and the result is real: "10" - 4 = 6. A text that
// is no number reports an error and counts as 0, so "x" - 1 gives -1.
TEST_F(ValueOperatorsTest, SubAssignByKinds) {
  RunTable("-=", RValue_SubAssign,
           {
               {N(5), N(2), N(3), nullptr},
               {B(1), N(1), B(0), nullptr},
               {S("10"), N(4), N(6), nullptr},
               {S("x"), N(1), N(-1), "unable to convert string \"x\" to number"},
               {I32(5), N(0.5), N(4.5), nullptr},
               {I32(5), I32(7), I32(-2), nullptr},
               {I32(INT32_MIN), I32(1), I32(INT32_MAX), nullptr},
               {I64(5), I32(7), I64(-2), nullptr},
               {I64(5), N(7), N(-2), nullptr},
               {Nul(), N(1), Nul(), "invalid type for -= lhs= (type=12), rhs=1 (type=0)"},
           });
}

// A count on the left repeats a string on the right, and zero or a negative count gives the empty
// string; the reverse order is a type error. Int32 times int64 widens to int64, while int32 times
// int32 wraps: 0x10000 * 0x10000 = 2^32 gives 0.
TEST_F(ValueOperatorsTest, MulAssignByKinds) {
  RunTable("*=", RValue_MulAssign,
           {
               {N(3), S("ab"), S("ababab"), nullptr},
               {N(0), S("ab"), S(""), nullptr},
               {N(-2), S("ab"), S(""), nullptr},
               {I32(2), S("xy"), S("xyxy"), nullptr},
               {B(1), S("q"), S("q"), nullptr},
               {N(2), N(3.5), N(7), nullptr},
               {B(1), N(3), B(3), nullptr},
               {I32(-3), I64(4), I64(-12), nullptr},
               {I32(3), I32(4), I32(12), nullptr},
               {I32(0x10000), I32(0x10000), I32(0), nullptr},
               {I32(3), N(0.5), N(1.5), nullptr},
               {I64(3), I32(4), I64(12), nullptr},
               {I64(3), I64(4), I64(12), nullptr},
               {I64(3), N(0.5), N(1.5), nullptr},
               {S("a"), N(2), S("a"), "invalid type for *= lhs=a (type=1), rhs=2 (type=0)"},
           });
}

// Two integers divide as integers, truncating toward zero (-7 / 2 = -3), and the result is int64
// if either side is. With a real on either side 7 / 2 is 3.5, and a real 1 / 0 is infinity without
// an error.
TEST_F(ValueOperatorsTest, DivAssignByKinds) {
  const double inf = INFINITY;
  RunTable("/=", RValue_DivAssign,
           {
               {I32(7), I32(2), I32(3), nullptr},
               {N(7), I32(2), N(3.5), nullptr},
               {I32(-7), I32(2), I32(-3), nullptr},
               {I32(7), I64(2), I64(3), nullptr},
               {I32(7), N(2), N(3.5), nullptr},
               {I64(7), I32(2), I64(3), nullptr},
               {I64(-7), I64(2), I64(-3), nullptr},
               {I64(7), N(2), N(3.5), nullptr},
               {S("9"), N(3), N(3), nullptr},
               {S("9"), I32(2), N(4.5), nullptr},
               {N(1), N(0), N(inf), nullptr},
               {B(1), N(4), B(0.25), nullptr},
               // Integer faults raise the runtime error and leave lhs alone.
               {I32(1), I32(0), I32(1), "integer division by zero"},
               {I32(INT32_MIN), I32(-1), I32(INT32_MIN), "integer division overflow: -2147483648 / -1"},
               {I32(1), I64(0), I32(1), "integer division by zero"},
               {I64(1), I32(0), I64(1), "integer division by zero"},
               {I64(1), I64(0), I64(1), "integer division by zero"},
               {I64(INT64_MIN), I64(-1), I64(INT64_MIN), "integer division overflow: -9223372036854775808 / -1"},
               {I64(INT64_MIN), I32(-1), I64(INT64_MIN), "integer division overflow: -9223372036854775808 / -1"},
               {Nul(), N(1), Nul(), "invalid type for /= lhs= (type=12), rhs=1 (type=0)"},
           });
}

TEST_F(ValueOperatorsTest, PointerDivisorIsATypeErrorForNumbersOnly) {
  int target = 0;
  RValue p;
  RValue_MakePtr(&p, &target);
  // The message is 49 characters plus the address. An address of 14 characters, 0x and 12 digits,
  // makes 63, which with the NUL just fills the buffer.
  char text[64];
  snprintf(text, sizeof text, "invalid type for /= lhs=6 (type=0), rhs=%p (type=3)", static_cast<void*>(&target));
  RValue n = Real(6);
  RValue_DivAssign(&n, &p);
  EXPECT_EQ(LastError(), text);
  EXPECT_EQ(n.val, 6.0);
  RValue i = Int32(6);
  RValue_DivAssign(&i, &p);
  // Only the kind is checked, as the quotient depends on where target lies.
  EXPECT_EQ(i.kind, VALUE_REAL);  // int32 divides by the pointer's value
}

// Covers the forms that take a plain double or int32 on the right; `real` picks which one is
// called. They differ from RValue_AddAssign for an int32 with a fraction: 5 += 2.5 gives 7 here
// and 7.5 there. An int64 keeps the fraction: 5.5.
TEST_F(ValueOperatorsTest, AddAssignWithConstants) {
  struct Case {
    V lhs;
    bool real;
    double x;
    V out;
    const char* error;
  } cases[] = {
      {I32(5), true, 2.5, N(7), nullptr},  // the double is truncated before the add
      {I32(5), false, 3, I32(8), nullptr},
      {N(1), true, 0.5, N(1.5), nullptr},
      {B(1), false, 1, B(2), nullptr},
      {I64(5), false, 2, I64(7), nullptr},
      {I64(5), true, 0.5, N(5.5), nullptr},
      {S("a"), false, 1, S("a"), "unable to add a number to string"},
      {Nul(), true, 2, Nul(), "invalid type for += lhs= (type=12), rhs=2 (type=0)"},
  };
  for (const Case& c : cases) {
    Errors().clear();
    RValue v = Make(c.lhs);
    if (c.real) {
      RValue_AddAssignReal(&v, c.x);
    } else {
      RValue_AddAssignInt(&v, static_cast<int32_t>(c.x));
    }
    ExpectValue(v, c.out, std::to_string(c.x));
    EXPECT_EQ(LastError(), c.error != nullptr ? c.error : "");
    RValue_Free(&v);
  }
  // A kind word with upper bits set is no int32 to these operators.
  RValue odd = Int32(1);
  // The report names the type without the extra bit, as 7, and names the int32 constant as a
  // number, type 0.
  odd.kind |= 0x01000000;
  RValue_AddAssignInt(&odd, 1);
  EXPECT_EQ(LastError(), "invalid type for += lhs=1 (type=7), rhs=1 (type=0)");
}

// Each result goes to r, which the test frees before reuse only where it holds a string or an
// array; numbers own nothing.
TEST_F(ValueOperatorsTest, TwoOperandFormsLeaveTheOperandsAlone) {
  RValue a = Int32(5);
  RValue r;
  RValue_AddInt(&r, &a, 3);
  ExpectValue(r, I32(8), "AddInt");
  // Of the int32 forms only AddInt keeps the int32 kind; the same operand gives a real here and in
  // MulInt.
  RValue_SubInt(&r, &a, 3);
  ExpectValue(r, N(2), "SubInt gives a number");
  RValue_MulInt(&r, &a, 3);
  ExpectValue(r, N(15), "MulInt gives a number");
  // The constant is truncated as in RValue_AddAssignReal, 5 + 2 = 7, whereas SubReal below keeps
  // its fraction: 5 - 0.5 = 4.5.
  RValue_AddReal(&r, &a, 2.5);
  ExpectValue(r, N(7), "AddReal");
  RValue_SubReal(&r, &a, 0.5);
  ExpectValue(r, N(4.5), "SubReal");
  RValue_MulReal(&r, &a, 0.5);
  ExpectValue(r, N(2.5), "MulReal");
  RValue_DivReal(&r, &a, 2);
  ExpectValue(r, N(2.5), "DivReal");
  ExpectValue(a, I32(5), "operand");

  RValue s = Str("ab");
  RValue t = Str("cd");
  RValue_Add(&r, &s, &t);
  ExpectValue(r, S("abcd"), "Add strings");
  // The joined text is a string of its own, and no extra reference to the operand is left behind.
  EXPECT_EQ(s.pRefString->refcount, 1);
  RValue_Free(&r);
  RValue three = Real(3);
  RValue_Mul(&r, &three, &s);
  ExpectValue(r, S("ababab"), "Mul repeats");
  RValue_Free(&r);
  // The same value serves as both operands.
  RValue_Sub(&r, &three, &three);
  ExpectValue(r, N(0), "Sub");

  RValue arr = Make(Arr1());
  RValue_Add(&r, &arr, &three);  // type error: result is a copy of the array
  EXPECT_EQ(r.pRefArray, arr.pRefArray);
  EXPECT_EQ(arr.pRefArray->refcount, 2);
  // Gives back only the reference the copy took, so arr still owns its array until its own free
  // below.
  RValue_Free(&r);
  EXPECT_EQ(arr.pRefArray->refcount, 1);
  RValue_Free(&arr);
  RValue_Free(&s);
  RValue_Free(&t);
  // The array addition is the one error of the whole test.
  EXPECT_TRUE(Errors().size() == 1u);
}

TEST_F(ValueOperatorsTest, ComparisonsWithIntegers) {
  // Equality allows a difference of MathEpsilon: 3.000001 is 0.000001 away and counts as 3, while
  // 3.0001 is 0.0001 away and counts as greater.
  RValue a = Real(3.000001);
  RValue b = Real(3.0001);
  EXPECT_TRUE(RValue_EqualsInt(&a, 3));
  EXPECT_FALSE(RValue_EqualsInt(&b, 3));
  EXPECT_TRUE(RValue_GreaterInt(&b, 3));
  EXPECT_FALSE(RValue_LessInt(&b, 3));
  EXPECT_TRUE(RValue_IntLess(3, &b));
  // 2^40 does not fit in an int32, and a neighbour just 1 away must still be told apart.
  RValue i64 = Int64(1LL << 40);
  EXPECT_TRUE(RValue_EqualsInt64(&i64, 1LL << 40));
  EXPECT_FALSE(RValue_EqualsInt64(&i64, (1LL << 40) + 1));

  RValue s = Str("5");
  EXPECT_TRUE(RValue_EqualsInt(&s, 5));
  RValue x = Str("x");
  EXPECT_FALSE(RValue_EqualsInt(&x, 5));
  EXPECT_TRUE(Errors().empty());  // equality does not report
  EXPECT_FALSE(RValue_LessInt(&x, 5));
  EXPECT_EQ(LastError(), "unable to convert string \"x\" to float");

  // MathEpsilon is shared by all comparisons, so it is put back for the tests that follow. At
  // 1e-11 the 0.000001 between a and 3 is too much.
  double saved = MathEpsilon;
  MathEpsilon = 1e-11;
  EXPECT_FALSE(RValue_EqualsInt(&a, 3));
  MathEpsilon = saved;
  RValue_Free(&s);
  RValue_Free(&x);
}

TEST_F(ValueOperatorsTest, CompareByKindPairs) {
  RValue arr = Make(Arr1());
  RValue arr2;
  // A copy shares the array and compares equal. `other` has the same contents in an array of its
  // own and compares as different, so identity decides, not the elements.
  RValue_Copy(&arr2, &arr);
  RValue other = Make(Arr1());
  int x = 0, y = 0;
  RValue lo, hi;
  // The order of two locals in memory is not fixed, so it is found at run time. The lower address
  // against the higher one gives 1, the opposite sign to numbers.
  RValue_MakePtr(&lo, &x < &y ? &x : &y);
  RValue_MakePtr(&hi, &x < &y ? &y : &x);
  // Infinity minus infinity is NaN, which no tolerance test accepts, so equal infinities have to
  // be recognised before any subtraction.
  RValue inf1 = Real(INFINITY), inf2 = Real(INFINITY);
  // 16777217 is 2^24 + 1, which single precision cannot hold. It rounds to 16777216, so the pair
  // compares equal although the integers differ by 1.
  RValue big = Int32(16777217), bigf = Real(16777216.0);
  RValue sa = Str("a"), sb = Str("b");
  RValue und = Undefined(), nul = Make(Nul());
  RValue one = Real(1);
  RValue i64one = Int64(1), i64two = Int64(2), half = Real(1.5);
  struct Case {
    const RValue* l;
    const RValue* r;
    int want;
  } cases[] = {
      {&arr, &arr2, 0},  {&arr, &other, 1},  {&lo, &hi, 1},    {&hi, &lo, -1}, {&lo, &lo, 0},
      {&inf1, &inf2, 0}, {&big, &bigf, 0},   {&sa, &sb, -1},   {&sb, &sa, 1},  {&und, &und, 0},
      {&one, &nul, -1},  {&nul, &one, 1},    {&sa, &sa, 0},
      // numbers against int64, both ways
      {&one, &i64one, 0}, {&i64one, &one, 0}, {&half, &i64two, -1}, {&i64two, &half, 1}, {&i64one, &half, -1},
  };
  for (size_t n = 0; n < sizeof cases / sizeof cases[0]; ++n) {
    EXPECT_EQ(RValue_Compare(cases[n].l, cases[n].r, false, 1e-5), cases[n].want) << n;
  }
  RValue_Free(&arr);
  RValue_Free(&arr2);
  RValue_Free(&other);
  RValue_Free(&sa);
  RValue_Free(&sb);
}

TEST_F(ValueOperatorsTest, AppendAsStringGrowsByHalves) {
  StringBuilder b;
  RValue v = Str("abc");
  RValue_AppendAsString(&b, &v);
  // An empty buffer gets half as much again as the text and its NUL need: (3 + 1) * 3 / 2 = 6.
  EXPECT_EQ(b.capacity, 6);
  EXPECT_EQ(b.length, 3);
  RValue n = Real(2.5);
  RValue_AppendAsString(&b, &n);
  EXPECT_STREQ(b.data, "abc2.50");
  EXPECT_EQ(b.capacity, 9);  // 6 * 3 / 2 fits 3 + 4 + 1
  // Fractions are written with two decimals, whole numbers with none, and true as 1, so "-7", "1"
  // and "2" follow "abc2.50".
  RValue i = Int64(-7), t = Bool(true), whole = Real(2.0);
  RValue_AppendAsString(&b, &i);
  RValue_AppendAsString(&b, &t);
  RValue_AppendAsString(&b, &whole);
  EXPECT_STREQ(b.data, "abc2.50-712");
  RValue u = Undefined();
  RValue_AppendAsString(&b, &u);
  EXPECT_EQ(LastError(), "unable to add undefined to a string");
  // The undefined value added nothing: 3 + 4 + 2 + 1 + 1 characters.
  EXPECT_EQ(b.length, 11);
  MemoryManager_Free(b.data);
  RValue_Free(&v);
}

// A text that would take the buffer past the longest its guard names is
// refused with the error, before any memory is touched.
TEST_F(ValueOperatorsTest, AppendAsStringRefusesPastItsLimit) {
  StringBuilder b;
  b.length = 1431655750;  // the guard's limit is 1431655754 bytes with the NUL
  // The buffer claims to be full, so the append would have to grow it. 1431655750 + 4 + 1 is
  // 1431655755, one past the limit. With data null, any write to the claimed text would crash.
  b.capacity = b.length + 1;
  RValue over = Str("abcd");
  RValue_AppendAsString(&b, &over);
  EXPECT_EQ(LastError(), "string too long: unable to append 4 bytes to 1431655750");
  EXPECT_EQ(b.length, 1431655750);
  EXPECT_EQ(b.data, nullptr);
  RValue_Free(&over);
}

// A text of 716 MB and more appended to an empty buffer: its capacity was
// worked out in 32 bits, wrapped, and asked the memory manager for
// 18446744072672067970 bytes. The text and the buffer take 1.9 GB, so the
// test is skipped where less than 4 GiB are available.
TEST_F(ValueOperatorsTest, AppendAsStringTakesATextPastAThirdOfTheIntegerRange) {
  FILE* meminfo = fopen("/proc/meminfo", "r");
  ASSERT_NE(meminfo, nullptr);
  char line[256];
  // Stays 0 if the line is not found, and the test is then skipped.
  long long availableKiB = 0;
  while (fgets(line, sizeof line, meminfo) != nullptr)
    if (sscanf(line, "MemAvailable: %lld kB", &availableKiB) == 1) break;
  fclose(meminfo);
  // The figure is in KiB, and 4 << 20 KiB is 4 GiB.
  if (availableKiB < (4ll << 20)) GTEST_SKIP() << "less than 4 GiB of memory available";
  const int32_t n = 750000000;
  char* text = static_cast<char*>(MemoryManager_Alloc(size_t(n) + 1, __FILE__, __LINE__, false));
  memset(text, 'q', size_t(n));
  text[n] = '\0';
  RValue big;
  // The value takes over the block, so text is not freed here but with big at the end.
  RValue_AdoptString(&big, text, n);
  StringBuilder b;
  RValue_AppendAsString(&b, &big);
  EXPECT_EQ(LastError(), "");
  ASSERT_NE(b.data, nullptr);
  EXPECT_EQ(b.length, n);
  // (750000000 + 1) * 3 / 2, rounded down. The product before halving, 2250000003, is already past
  // INT32_MAX.
  EXPECT_EQ(b.capacity, 1125000001);
  EXPECT_EQ(b.data[0], 'q');
  EXPECT_EQ(b.data[n - 1], 'q');
  EXPECT_EQ(b.data[n], '\0');
  MemoryManager_Free(b.data);
  RValue_Free(&big);
}

// A count is taken whole: one past int32, or past int64, is too many copies
// (cut to 32 bits, 5e9 gave the empty string and 2^32 + 1 one copy).
TEST_F(ValueOperatorsTest, RepetitionTooLongIsRefused) {
  // This count fits an int32, but 2000000000 * 2 bytes does not.
  RValue n = Int32(2000000000);
  RValue s = Str("ab");
  RValue_MulAssign(&n, &s);
  EXPECT_EQ(LastError(), "string repetition is too long: 2000000000 copies of 2 bytes");
  ExpectValue(n, I32(2000000000), "unchanged");
  // Counts beyond int32. 1e300 is beyond int64 too and is reported as the largest int64.
  struct Case {
    RValue count;
    const char* error;
  } cases[] = {
      {Real(5e9), "string repetition is too long: 5000000000 copies of 2 bytes"},
      {Int64((int64_t(1) << 32) + 1), "string repetition is too long: 4294967297 copies of 2 bytes"},
      {Real(1e300), "string repetition is too long: 9223372036854775807 copies of 2 bytes"},
  };
  for (Case& c : cases) {
    RValue_MulAssign(&c.count, &s);
    EXPECT_EQ(LastError(), c.error);
    // A refused repetition leaves the count a number, so the counts need no free.
    EXPECT_NE(VALUE_STRING, RValue_Kind(&c.count)) << c.error;
  }
  RValue_Free(&s);
}

// Stands in for the variable lookup. The hooks are plain functions without an object, so static
// flags steer the answers: ok for success, noInstance for the reason of a failure.
struct FakeTarget {
  static bool ok;
  static bool noInstance;
  static bool Get(int32_t, int32_t, int32_t index, RValue* result) {
    if (ok) RValue_MakeReal(result, 42);
    if (!ok && index == 99) {
      // A failure at index 99 also leaves the details that the message prints: index [0,99], range
      // [1,3]. Other failures leave the record alone.
      ArrayIndexError = {true, 0, 99, 1, 3};
    }
    return ok;
  }
  static bool Failed() { return noInstance; }
  static const char* Name(int32_t) { return "obj_player"; }
};
bool FakeTarget::ok = false;
bool FakeTarget::noInstance = false;

// Walks through success and the three failure messages: index out of range, no instance, then the
// general one. The index error recorded by the call with 99 must not carry over, as the later
// calls with index 0 expect other texts.
TEST_F(ValueOperatorsTest, VariableGetOrReportMessages) {
  VariableTargetHooks hooks = {FakeTarget::Get, FakeTarget::Failed, FakeTarget::Name};
  Value_SetVariableTargetHooks(&hooks);
  RValue out = Unset();
  FakeTarget::ok = true;
  EXPECT_TRUE(Variable_GetOrReport(100001, 7, ARRAY_INDEX_NONE, &out));
  EXPECT_EQ(out.val, 42.0);
  FakeTarget::ok = false;
  EXPECT_FALSE(Variable_GetOrReport(100001, 7, 99, &out));
  EXPECT_EQ(LastError(), "Variable Index [0,99] out of range [1,3] - 100001.7(7,99)");
  FakeTarget::noInstance = true;
  EXPECT_FALSE(Variable_GetOrReport(4, 7, 0, &out));
  EXPECT_EQ(LastError(), "Unable to find any instance for object index '4' name 'obj_player'");
  FakeTarget::noInstance = false;
  EXPECT_FALSE(Variable_GetOrReport(4, 7, 0, &out));
  EXPECT_EQ(LastError(), "Variable Get 4 (7, 0)");
  // The hooks are shared state built from a local and the fake's functions, so they are taken out
  // before the test ends.
  Value_SetVariableTargetHooks(nullptr);
}

}  // namespace
