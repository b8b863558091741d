// Conversions and the text form of values.
#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

#include "Javascript/RefArray.h"
#include "Javascript/Value_Convert.h"
#include "Platform/MemoryManager.h"
#include "ValueTestSupport.h"

using namespace valuetest;

namespace {

// Checks how values become text and numbers: the growing buffer behind RValue_FormatText, its
// limits on size, depth and repeated objects, and the numeric conversions. A failed conversion
// gives a fallback such as zero and records a message, so tests check the result together with
// LastError. Limits that are part of normal behaviour, such as a cycle or a number out of range,
// show only in the result.
class ValueConvertTest : public ValueTest {
 protected:
  // Starts with no buffer: null pointers and zero capacity make the formatter allocate one. The
  // block then belongs to the caller, so the text is copied out before it is freed.
  static std::string Format(const RValue* v) {
    char* base = nullptr;
    char* cursor = nullptr;
    int32_t capacity = 0;
    RValue_FormatText(&cursor, &base, &capacity, v);
    std::string out = base;
    MemoryManager_Free(base);
    return out;
  }
};

// A text that has grown to just under 2 GiB: one more append would pass the
// 32-bit capacity. The block is reserved but never filled, so the test
// costs address space, not memory.
TEST_F(ValueConvertTest, TextReachingTwoGigabytesIsRefused) {
  // The capacity is already at its maximum, so the buffer cannot grow and only the room left
  // decides. With 4 bytes left, "abc" and its terminator would fill the block exactly and are
  // refused; with 5 left they are accepted.
  int32_t capacity = INT32_MAX;
  char* base = static_cast<char*>(MemoryManager_Alloc(size_t(INT32_MAX), __FILE__, __LINE__, false));
  ASSERT_NE(nullptr, base);
  const struct {
    int32_t used;
    const char* text;
    bool appended;
  } cases[] = {{INT32_MAX - 8, "0123456789", false}, {INT32_MAX - 4, "abc", false}, {INT32_MAX - 5, "abc", true}};
  for (const auto& c : cases) {
    // Without this, the message of a refused case would still be there when the accepted case
    // expects none.
    Errors().clear();
    char* cursor = base + c.used;
    RValue text = Str(c.text);
    RValue_FormatText(&cursor, &base, &capacity, &text);
    RValue_Free(&text);
    EXPECT_EQ(INT32_MAX, capacity) << c.used;
    if (c.appended) {
      EXPECT_EQ(base + c.used + 3, cursor);
      EXPECT_STREQ("abc", base + c.used);
      EXPECT_EQ("", LastError());
    } else {
      // A refusal leaves the cursor where it was, so the text written so far keeps its length.
      EXPECT_EQ(base + c.used, cursor);
      EXPECT_NE(std::string::npos, LastError().find("text too long")) << LastError();
    }
  }
  MemoryManager_Free(base);
}

TEST_F(ValueConvertTest, TextForms) {
  struct Case {
    RValue v;
    const char* text;
  } cases[] = {
      {Real(2.5), "2.50"},          {Real(2.0), "2"},      {Real(-0.0), "0"},
      {Real(NAN), "NaN"},           {Real(1e300), nullptr}, {Int32(-3), "-3"},
      {Int64(-7), "-7"},            {Bool(true), "1"},     {Bool(false), "0"},
      {Undefined(), "undefined"},   {Str("hi"), "hi"},
  };
  for (Case& c : cases) {
    std::string got = Format(&c.v);
    if (c.text != nullptr) {
      EXPECT_EQ(got, c.text);
    }
    RValue_Free(&c.v);
  }
  // This is the 1e300 entry, whose text is too long to list in the table. It can still be read
  // after the loop released it because a number holds no reference.
  EXPECT_EQ(Format(&cases[4].v).substr(0, 4), "1000");  // beyond int64: "%.2f"
  EXPECT_TRUE(Errors().empty());
  RValue unset = Unset();
  EXPECT_EQ(Format(&unset), "");
  EXPECT_EQ(LastError(), "STRING argument is unset");
}

TEST_F(ValueConvertTest, ArraysPrintRowsAndStopAtCycles) {
  RValue a;
  RValue_MakeArray(&a);
  for (int i = 0; i < 3; ++i) {
    RValue x = Real(i + 1);
    Array_SetElement(&a, &x, i);
  }
  // The outer braces are the array and the inner ones its row; a row is followed by a comma even
  // when it is the last.
  EXPECT_EQ(Format(&a), "{ { 1,2,3 },  }");
  // An array that holds itself prints "undefined" at the inner occurrence.
  Array_SetElement(&a, &a, 3);
  EXPECT_EQ(Format(&a), "{ { 1,2,3,{ undefined } },  }");
  // Break the cycle so the array can be freed.
  RValue_Clear(Array_ElementAt(&a, 3));
  // While the array held itself its count was 2, and this release alone would have left it at 1
  // and never freed it.
  RValue_Free(&a);
}

// A chain of arrays far deeper than the stack has frames for prints its
// first levels and "undefined" below them, as a cycle does.
TEST_F(ValueConvertTest, ArraysNestedPastTheStackPrintUndefinedBelow) {
  RValue outer = NestedArrays(100000);
  outer.pRefArray->owner = &outer;  // the value moved here
  std::string text = Format(&outer);
  size_t undefinedAt = text.find("undefined");
  ASSERT_NE(undefinedAt, std::string::npos);
  EXPECT_EQ(text.find("undefined", undefinedAt + 1), std::string::npos);
  // Each of the 256 printed levels opens two braces, one for the array and one for its row. The
  // level where printing stops opens one more before "undefined", giving 513.
  EXPECT_EQ(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(undefinedAt), '{'), 2 * 256 + 1);
  RValue_Free(&outer);
}

// Reals truncate toward zero, while NaN, infinities and values out of range give the minimum of
// the target type. 4294967301 is 2^32 + 5: too large for int32, yet exact as int64.
TEST_F(ValueConvertTest, NumericConversionsNeverTrap) {
  struct Case {
    double x;
    int32_t i32;
    int64_t i64;
  } cases[] = {
      {3.9, 3, 3}, {-3.9, -3, -3}, {4294967301.0, INT32_MIN, 4294967301LL},
      {NAN, INT32_MIN, INT64_MIN}, {INFINITY, INT32_MIN, INT64_MIN}, {1e30, INT32_MIN, INT64_MIN},
  };
  for (const Case& c : cases) {
    RValue v = Real(c.x);
    EXPECT_EQ(RValue_ToInt32(&v), c.i32) << c.x;
    EXPECT_EQ(RValue_ToInt64(&v), c.i64) << c.x;
  }
  RValue s = Str("12.7");
  EXPECT_EQ(RValue_ToInt32(&s), 12);
  EXPECT_EQ(RValue_ToReal(&s), 12.7);
  RValue_Free(&s);
  // The same number held as an int64 keeps its low 32 bits and gives 5, where the real gave
  // INT32_MIN.
  RValue big = Int64(0x100000005LL);
  EXPECT_EQ(RValue_ToInt32(&big), 5);
  EXPECT_TRUE(Errors().empty());
}

TEST_F(ValueConvertTest, ConversionErrors) {
  struct Case {
    RValue v;
    const char* real;
    const char* i32;
    const char* i64;
  } cases[] = {
      {Undefined(), "REAL argument is undefined", "I32 argument is undefined", "I64 argument is undefined"},
      {Unset(), "REAL argument is unset", "I32 argument is unset", "I64 argument is unset"},
      {Str("x"), "unable to convert string \"x\" to number", "unable to convert string \"x\" to integer",
       "unable to convert string \"x\" to int64"},
  };
  for (Case& c : cases) {
    EXPECT_EQ(RValue_ToReal(&c.v), 0.0);
    EXPECT_EQ(LastError(), c.real);
    EXPECT_EQ(RValue_ToInt32(&c.v), 0);
    EXPECT_EQ(LastError(), c.i32);
    EXPECT_EQ(RValue_ToInt64(&c.v), 0);
    EXPECT_EQ(LastError(), c.i64);
    RValue_Free(&c.v);
  }
  // Null has no wording of its own here, so the general message reports the kind by number.
  RValue nul = Undefined();
  nul.kind = VALUE_NULL;
  RValue_ToReal(&nul);
  EXPECT_EQ(LastError(), "REAL argument incorrect type 12");

  bool failed = false;
  EXPECT_EQ(String_ToReal("1.5", true, &failed), 1.5);
  EXPECT_FALSE(failed);
  String_ToReal("zz", false, &failed);
  EXPECT_TRUE(failed);
  bool b = false;
  // Case is ignored. The return value says whether the text was recognised, and the boolean itself
  // comes back through the pointer.
  EXPECT_TRUE(String_ToBoolQuiet("TRUE", &b));
  EXPECT_TRUE(b);
  EXPECT_FALSE(String_ToBoolQuiet("maybe", &b));
}

// The object being printed arrives as self, so the handler can read its label. Seeing that label
// in the output proves the right object was passed.
void ToStringHandler(RValue& result, CInstance* self, CInstance*, int, RValue*) {
  auto* object = reinterpret_cast<ZQObjectBase*>(self);
  RValue_SetString(&result, RValue_StringText(object->GetVarRefByName("label")));
}

TEST_F(ValueConvertTest, ObjectsPrintThroughTheirToString) {
  RValue fn;
  RValue_NewScriptRef(&fn);
  static_cast<CScriptRef*>(fn.pObj)->handler = ToStringHandler;
  ZQObjectBase* o = ZQObjectBase::Alloc(0, VALUE_UNSET, false);
  ZQObjectBase::AddPropertyObject(o, "toString", fn.pObj, 7);
  ZQObjectBase::AddPropertyString(o, "label", "seed", 7);
  RValue v;
  v.pObj = o;
  v.flags = 0;
  v.kind = VALUE_OBJECT;
  EXPECT_EQ(Format(&v), "seed");
  // Inside one formatting call an object prints once.
  RValue a;
  RValue_MakeArray(&a);
  Array_SetElement(&a, &v, 0);
  Array_SetElement(&a, &v, 1);
  // The second occurrence adds empty text, so only the separating comma remains after "seed". The
  // repeated call below shows that the mark on the object does not outlast one formatting call.
  EXPECT_EQ(Format(&a), "{ { seed, },  }");
  EXPECT_EQ(Format(&a), "{ { seed, },  }");  // and again in the next call
  RValue null = v;
  null.pObj = nullptr;
  EXPECT_EQ(Format(&null), "null");
  // The array goes first, while the object its elements point at still exists.
  RValue_Free(&a);
  ZQObjectBase::Free(o, false);
  ZQObjectBase::Free(fn.pObj, false);
}

}  // namespace
