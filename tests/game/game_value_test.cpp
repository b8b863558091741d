// Values in compiled game code: temporaries, ++, comparisons, conditions, and
// the unwind that a reported error starts.
#include <gtest/gtest.h>

#include <string>

#include "Code/CodeTestSupport.h"
#include "Javascript/RefString.h"
#include "game/Game_Value.h"

namespace {

using namespace game;

// Runs the helpers that compiled game code uses for values on hand-built operands, and checks both
// the result and the error path. A helper that fails throws Unwind and leaves an entry in
// codetest::Exits(), unless g_Error.suppressed makes it return instead. Temp owns its value for a
// scope, so the last test follows a string's refcount to see when references are taken and
// dropped.
class ValueTest : public codetest::CodeTest {
 protected:
  EntryMark mark_;  // as when the runner enters compiled code
};

// Starts from Number(real), so a kind other than the two integer ones keeps the double as its
// payload: Make(VALUE_BOOL, 1) is a bool holding 1.0.
RValue Make(uint32_t kind, double real = 0, int64_t integer = 0) {
  RValue v = Number(real);
  v.kind = kind;
  if (kind == VALUE_INT32) {
    v.v64 = 0;
    v.v32 = int32_t(integer);
  }
  if (kind == VALUE_INT64) v.v64 = integer;
  return v;
}

TEST_F(ValueTest, IncrementByKind) {
  struct Case {
    RValue before;
    uint32_t kind;
    double real;
    int64_t integer;
  } cases[] = {
      {Make(VALUE_REAL, 2.5), VALUE_REAL, 3.5, 0},
      {Make(VALUE_BOOL, 1), VALUE_REAL, 2, 0},
      {Make(VALUE_INT32, 0, 41), VALUE_INT32, 0, 42},
      {Make(VALUE_INT32, 0, INT32_MAX), VALUE_INT32, 0, INT32_MIN},  // wraps, as the processor does
      {Make(VALUE_INT64, 0, 1LL << 40), VALUE_INT64, 0, (1LL << 40) + 1},
  };
  for (Case& c : cases) {
    Increment(&c.before);
    EXPECT_EQ(c.kind, RValue_Kind(&c.before));
    // Only the field that the expected kind uses is read; the other counts as 0, matching the 0 in
    // the table.
    double real = c.kind == VALUE_REAL ? c.before.val : 0;
    int64_t integer = c.kind == VALUE_INT32 ? c.before.v32 : c.kind == VALUE_INT64 ? c.before.v64 : 0;
    EXPECT_EQ(c.real, real);
    EXPECT_EQ(c.integer, integer);
  }
  Temp text("41.5");
  Increment(text.get());
  ASSERT_EQ(VALUE_REAL, RValue_Kind(text.get()));
  EXPECT_EQ(42.5, text->val);
  EXPECT_EQ(0u, codetest::Exits().size());
}

TEST_F(ValueTest, IncrementOfAnotherKindRaisesAndUnwinds) {
  for (uint32_t kind : {uint32_t(VALUE_UNDEFINED), uint32_t(VALUE_UNSET), uint32_t(VALUE_PTR)}) {
    SCOPED_TRACE(kind);
    // Without a reset on each pass, the message or exit left by the previous kind could affect the
    // checks below.
    Error_Reset();
    RValue v = Make(kind);
    codetest::Exits().clear();
    EXPECT_THROW(Increment(&v), Unwind);
    EXPECT_NE(std::string::npos, std::string(Error_LastMessage()).find("invalid type for ++")) << Error_LastMessage();
    EXPECT_EQ(1u, codetest::Exits().size()) << "one error, reported once";
  }
}

TEST_F(ValueTest, ComparisonsUseTheEpsilonAndTheValueRules) {
  Temp one("1"), abc("abc"), abd("abd");
  struct Case {
    RValue a, b;
    bool less, greater, equal;
  } cases[] = {
      {Number(1), Number(1.000001), false, false, true},  // within the epsilon
      {Number(1), Number(1.001), true, false, false},
      {Number(2), Number(1), false, true, false},
      {*abc, *abd, true, false, false},
      {*abd, *abd, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    EXPECT_EQ(c.less, Less(c.a, c.b));
    EXPECT_EQ(c.greater, Greater(c.a, c.b));
    EXPECT_EQ(c.equal, Equal(c.a, c.b));
    EXPECT_EQ(!c.equal, NotEqual(c.a, c.b));
    // For 1 and 1.000001 equal holds, so LessEqual and GreaterEqual are both true while Less and
    // Greater are false.
    EXPECT_EQ(c.less || c.equal, LessEqual(c.a, c.b));
    EXPECT_EQ(c.greater || c.equal, GreaterEqual(c.a, c.b));
  }
  EXPECT_EQ(0u, codetest::Exits().size());
}

TEST_F(ValueTest, ConditionsAreTrueAboveOneHalf) {
  struct Case {
    RValue v;
    bool truth;
  } cases[] = {{Number(0.5), false}, {Number(0.51), true}, {Number(-3), false},
               {Make(VALUE_INT32, 0, 1), true}, {Make(VALUE_UNDEFINED), false}};
  for (const Case& c : cases) EXPECT_EQ(c.truth, Truth(c.v));
  // Unlike undefined, which is simply false, an array raises an error when used as a condition.
  RValue array = Make(VALUE_ARRAY);
  array.ptr = nullptr;
  EXPECT_THROW(Truth(array), Unwind);
}

TEST_F(ValueTest, ASuppressedErrorDoesNotUnwind) {
  g_Error.suppressed = true;
  RValue v = Make(VALUE_UNDEFINED);
  // The error is still recorded in occurred, but control returns here and no exit is added.
  EXPECT_NO_THROW(Increment(&v));
  EXPECT_TRUE(g_Error.occurred);
  EXPECT_EQ(0u, codetest::Exits().size());
}

TEST_F(ValueTest, TemporariesReleaseWhenOverwrittenAndOnUnwind) {
  Temp source("kept");
  // A borrowed pointer that adds no reference; source keeps the string alive for the checks.
  RefString* s = source->pRefString;
  {
    Temp copy;
    copy.Assign(*source);
    EXPECT_EQ(2, s->refcount);
    copy.SetNumber(1);
    EXPECT_EQ(1, s->refcount);
    copy.Assign(*source);
    // Must neither drop the string nor count it twice: source and copy still make 2.
    copy.Assign(*copy);  // onto itself
    EXPECT_EQ(2, s->refcount);
  }
  EXPECT_EQ(1, s->refcount);

  Temp sum;
  Add(&sum, Number(2), Number(3));
  EXPECT_EQ(5.0, sum->val);
  Add(&sum, *sum, *sum);  // the operands may be the result
  EXPECT_EQ(10.0, sum->val);
  Sub(&sum, *sum, Number(4));
  Mul(&sum, *sum, Number(2));
  EXPECT_EQ(12.0, sum->val);

  try {
    // Unwinding destroys held before the catch runs, so the count falls from 2 back to 1.
    Temp held;
    held.Assign(*source);
    RValue bad = Make(VALUE_UNDEFINED);
    Increment(&bad);
  } catch (const Unwind&) {
  }
  EXPECT_EQ(1, s->refcount);
}

}  // namespace
