// Argument readers: accepted kinds, the messages for the others, pointer
// conversion and the scratch text area.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>
#include <cstring>
#include <functional>
#include <string>

#include "Code/Code_Args.h"
#include "Javascript/Value_NativeCall.h"
#include "Code/Code_Function.h"
#include "CodeTestSupport.h"
#include "Javascript/RValue.h"
#include "Javascript/RefArray.h"
#include "Javascript/ValueTestSupport.h"

namespace {

using codetest::CodeTest;
using valuetest::Real;
using valuetest::Str;

void Nothing(RValue&, CInstance*, CInstance*, int, RValue*) {}

class ArgsTest : public CodeTest {
 protected:
  void SetUp() override {
    CodeTest::SetUp();
    Function_Clear();
    Function_Add("buffer_write", Nothing, -1, 0);
    g_CurrentBuiltin = Function_Entry(0);
    // Messages are read back from the last raise; nothing ends.
    g_Error.suppressed = true;
    ScratchText_Reset();
  }
  void TearDown() override {
    g_CurrentBuiltin = nullptr;
    Function_Clear();
    CodeTest::TearDown();
  }

  // Runs a reader and gives the message it raised ("" for none).
  static std::string MessageOf(const std::function<void()>& read) {
    Error_Reset();
    g_Error.suppressed = true;
    read();
    return Error_LastMessage();
  }
};

RValue OfKind(uint32_t kind) {
  RValue v;
  v.v64 = 0;
  v.flags = 0;
  v.kind = kind;
  return v;
}

TEST_F(ArgsTest, WrongKindMessages) {
  RValue array;
  RValue_MakeArray(&array);
  RValue undefined = OfKind(VALUE_UNDEFINED);
  RValue str = Str("x12");
  RValue ptr;
  RValue_MakePtr(&ptr, &array);
  RValue number = Real(1.0);
  RValue unset = OfKind(VALUE_UNSET);
  RValue args[] = {array, undefined, str, ptr, number, unset};

  struct Case {
    const char* reader;
    std::function<void()> read;
    const char* message;
  };
  const Case cases[] = {
      {"real", [&] { EXPECT_EQ(Arg_GetReal(args, 0), 0.0); },
       "buffer_write argument 1 incorrect type (array) expecting a Number (ZQKR)"},
      {"real of x12", [&] { EXPECT_EQ(Arg_GetReal(args, 2), 0.0); },
       "buffer_write argument 3 incorrect type (string) expecting a Number (ZQKR)"},
      {"float", [&] { EXPECT_EQ(Arg_GetFloat(args, 1), 0.0f); },
       "buffer_write argument 2 incorrect type (undefined) expecting a Number (ZQKF)"},
      {"int32", [&] { EXPECT_EQ(Arg_GetInt32(args, 3), 0); },
       "buffer_write argument 4 incorrect type (ptr) expecting a Number (ZQKI32)"},
      {"uint32", [&] { EXPECT_EQ(Arg_GetUInt32(args, 0), 0u); },
       "buffer_write argument 1 incorrect type (array) expecting a Number (ZQKU32)"},
      {"int64", [&] { EXPECT_EQ(Arg_GetInt64(args, 1), 0); },
       "buffer_write argument 2 incorrect type (undefined) expecting a Number"},
      {"bool of string", [&] { EXPECT_FALSE(Arg_GetBool(args, 2)); },
       "buffer_write argument 3 incorrect type (string) expecting a Number (ZQKB)"},
      {"string", [&] { EXPECT_STREQ(Arg_GetString(args, 0), ""); },
       "buffer_write argument 1 incorrect type (array) expecting a String (ZQKS)"},
      {"string of unset", [&] { EXPECT_STREQ(Arg_GetString(args, 5), ""); },
       "buffer_write argument 6 incorrect type (unknown) expecting a String (ZQKS)"},
      {"pointer", [&] { EXPECT_EQ(Arg_GetPointer(args, 4), nullptr); },
       "buffer_write argument 5 incorrect type (number) expecting a Pointer"},
      {"ptr or int", [&] { EXPECT_EQ(Arg_GetPtrOrInt(args, 1), -1); },
       "buffer_write argument 2 incorrect type (undefined) expecting a Number or Pointer"},
  };
  for (const Case& c : cases) EXPECT_EQ(MessageOf(c.read), c.message) << c.reader;
  RValue_Free(&args[2]);
  RValue_Free(&array);
}

TEST_F(ArgsTest, NumberReadersConvert) {
  RValue args[] = {Real(3.9), Real(-3.9), Real(4294967296.0 + 5.0), Real(-1.0), Str("12"), Str("0x1F")};
  EXPECT_EQ(Arg_GetInt32(args, 0), 3);
  EXPECT_EQ(Arg_GetInt32(args, 1), -3);
  EXPECT_EQ(Arg_GetInt32(args, 2), INT32_MAX);
  EXPECT_EQ(Arg_GetUInt32(args, 3), 0xFFFFFFFFu);
  EXPECT_EQ(Arg_GetReal(args, 4), 12.0);
  EXPECT_EQ(Arg_GetInt64(args, 5), 31);
  EXPECT_FLOAT_EQ(Arg_GetFloat(args, 0), 3.9f);
  EXPECT_EQ(MessageOf([&] { Arg_GetReal(args, 4); }), "");
  RValue i32, i64;
  RValue_MakeInt32(&i32, -7);
  RValue_MakeInt64(&i64, int64_t(1) << 40 | 9);
  RValue more[] = {i32, i64};
  EXPECT_EQ(Arg_GetInt64(more, 0), -7);
  EXPECT_EQ(Arg_GetInt32(more, 1), INT32_MAX);
  EXPECT_EQ(Arg_GetPtrOrInt(more, 0), -7);
  RValue_Free(&args[4]);
  RValue_Free(&args[5]);
}

// An integer past the int32 range reads as the nearest end of it, so that
// 2^32 + 5 is never taken for 5, unless its built-in declares the argument a
// bit pattern: a table of (value, expected, expected as a pattern).
TEST_F(ArgsTest, Int32ReaderSaturatesUnlessTheArgumentIsABitPattern) {
  RValue i64, i64Low;
  RValue_MakeInt64(&i64, int64_t(1) << 40 | 9);
  RValue_MakeInt64(&i64Low, -(int64_t(1) << 40) - 9);
  struct Case {
    RValue value;
    int32_t expected;
    int32_t pattern;
  };
  static std::vector<Case> cases;
  cases = {
      {Real(3.9), 3, 3},
      {Real(-3.9), -3, -3},
      {Real(2147483647.9), INT32_MAX, INT32_MAX},
      {Real(-2147483648.9), INT32_MIN, INT32_MIN},
      {Real(4294967296.0 + 5.0), INT32_MAX, 5},
      {Real(4294967295.0), INT32_MAX, -1},
      {Real(-4294967301.0), INT32_MIN, -5},
      {Real(2147483648.0), INT32_MAX, INT32_MIN},
      {Real(1e300), INT32_MAX, 0},
      {Real(INFINITY), INT32_MAX, 0},
      {Real(-INFINITY), INT32_MIN, 0},
      {Real(std::nan("")), 0, 0},
      {i64, INT32_MAX, 9},
      {i64Low, INT32_MIN, -9},
      {Str("4294967301"), INT32_MAX, 5},
  };
  for (const Case& c : cases) {
    RValue v = c.value;
    EXPECT_EQ(Arg_GetInt32(&v, 0), c.expected) << RValue_KindName(&v) << " " << v.val;
  }
  // Inside a call whose built-in declares argument 1 a bit pattern: argument 0
  // saturates, argument 1 keeps its low bits.
  static size_t at;
  for (at = 0; at < cases.size(); ++at) {
    RValue pair[2] = {cases[at].value, cases[at].value};
    RValue result{};
    NativeCall_Run(
        [](RValue&, CInstance*, CInstance*, int, RValue* a) {
          EXPECT_EQ(Arg_GetInt32(a, 0), cases[at].expected) << at;
          EXPECT_EQ(Arg_GetInt32(a, 1), cases[at].pattern) << at;
        },
        result, nullptr, nullptr, 2, pair, 1u << 1);
  }
  RValue_Free(&cases.back().value);
  cases.clear();
}

// Every argument the table declares a bit pattern names a built-in that has
// it, and the table gives masks to those names only.
TEST_F(ArgsTest, BitPatternTableNamesArguments) {
  EXPECT_EQ(Function_BitArguments("draw_set_colour"), 1u);
  EXPECT_EQ(Function_BitArguments("draw_text_colour"), 0x78u);
  EXPECT_EQ(Function_BitArguments("ds_map_destroy"), 0u);
  EXPECT_EQ(Function_BitArguments(""), 0u);
  EXPECT_EQ(Function_BitArguments(nullptr), 0u);
}

TEST_F(ArgsTest, Int32OfANonNumberStringSaysNan) {
  RValue args[] = {Str("12abc")};
  EXPECT_EQ(MessageOf([&] { EXPECT_EQ(Arg_GetInt32(args, 0), 0); }),
            "buffer_write argument 1 unable to convert to integer from provided string (12abc), result is nan");
  RValue_Free(&args[0]);
}

TEST_F(ArgsTest, BoolReader) {
  RValue b;
  RValue_MakeBool(&b, true);
  RValue nanBool = OfKind(VALUE_BOOL);
  nanBool.val = std::nan("");
  RValue args[] = {OfKind(VALUE_UNDEFINED), Real(0.5), Real(0.6), b, nanBool};
  EXPECT_FALSE(Arg_GetBool(args, 0));
  EXPECT_FALSE(Arg_GetBool(args, 1));
  EXPECT_TRUE(Arg_GetBool(args, 2));
  EXPECT_TRUE(Arg_GetBool(args, 3));
  EXPECT_TRUE(Arg_GetBool(args, 4));
  EXPECT_STREQ(Error_LastMessage(), "");
}

TEST_F(ArgsTest, StringOfNumbersUsesTheScratchArea) {
  RValue b;
  RValue_MakeBool(&b, true);
  RValue i64;
  RValue_MakeInt64(&i64, -7);
  RValue args[] = {Real(2.5), Real(2.0), i64, b, Str("text")};
  const char* a = Arg_GetString(args, 0);
  const char* two = Arg_GetString(args, 1);
  EXPECT_STREQ(a, "2.50");
  EXPECT_STREQ(two, "2");
  EXPECT_NE(a, two);
  EXPECT_STREQ(Arg_GetString(args, 2), "-7");
  EXPECT_STREQ(Arg_GetString(args, 3), "1");
  EXPECT_EQ(Arg_GetString(args, 4), RValue_StringText(&args[4]));
  // Growing the area keeps the earlier texts where they are.
  for (int i = 0; i < 200; ++i) ScratchText_Alloc(1000);
  EXPECT_STREQ(a, "2.50");
  EXPECT_STREQ(two, "2");
  ScratchText_Reset();
  EXPECT_EQ(ScratchText_Used(), 0);
  RValue_Free(&args[4]);
}

// A nested run gives back only what it took since its mark: texts from before
// stay whole, in the same block or in one the nested run grew past, and the
// released room is handed out again.
TEST_F(ArgsTest, ReleasingAMarkKeepsTheTextsFromBeforeIt) {
  for (int grow : {0, 1, 200}) {
    SCOPED_TRACE(grow);
    ScratchText_Reset();
    RValue args[] = {Real(2.5)};
    const char* held = Arg_GetString(args, 0);
    const int32_t used = ScratchText_Used();
    const ScratchMark mark = ScratchText_Mark();
    char* nested = ScratchText_Alloc(16);
    memset(nested, 'x', 16);
    for (int i = 0; i < grow; ++i) memset(ScratchText_Alloc(1000), 'y', 1000);
    ScratchText_Release(mark);
    EXPECT_STREQ(held, "2.50");
    EXPECT_EQ(used, ScratchText_Used());
    // A mark whose block a full reset freed releases nothing more.
    const ScratchMark stale = ScratchText_Mark();
    ScratchText_Reset();
    ScratchText_Alloc(4);
    ScratchText_Release(stale);
    EXPECT_EQ(4, ScratchText_Used());
  }
  ScratchText_Reset();
}

TEST_F(ArgsTest, PointerConversion) {
  int target = 0;
  RValue p;
  RValue_MakePtr(&p, &target);
  RValue hex = Str("ff");
  RValue i32;
  RValue_MakeInt32(&i32, -2);
  RValue n = Real(4096.7);
  EXPECT_EQ(RValue_ToPointer(&p), &target);
  EXPECT_EQ(reinterpret_cast<intptr_t>(RValue_ToPointer(&hex)), 255);
  EXPECT_EQ(reinterpret_cast<intptr_t>(RValue_ToPointer(&i32)), -2);
  EXPECT_EQ(reinterpret_cast<intptr_t>(RValue_ToPointer(&n)), 4096);
  RValue array;
  RValue_MakeArray(&array);
  EXPECT_EQ(MessageOf([&] { EXPECT_EQ(RValue_ToPointer(&array), nullptr); }), "PTR argument is array");
  RValue undefined = OfKind(VALUE_UNDEFINED);
  EXPECT_EQ(MessageOf([&] { RValue_ToPointer(&undefined); }), "PTR argument is undefined");
  RValue vec = OfKind(VALUE_VEC4);
  EXPECT_EQ(MessageOf([&] { RValue_ToPointer(&vec); }), "PTR argument incorrect type 8");
  RValue_Free(&hex);
  RValue_Free(&array);
}

TEST_F(ArgsTest, HashByKind) {
  RValue n = Real(-7.9);
  RValue yes = valuetest::Bool(true);
  RValue text = Str("abc");
  RValue i64;
  RValue_MakeInt64(&i64, 0x123456789LL);
  RValue undefined = OfKind(VALUE_UNDEFINED);
  RValue array;
  RValue_MakeArray(&array);
  RValue one = Real(1);
  Array_SetElement(&array, &one, 0);
  EXPECT_EQ(RValue_Hash(&n), uint32_t(-7));
  EXPECT_EQ(RValue_Hash(&yes), 0u);  // the low half of 1.0's bits
  EXPECT_EQ(RValue_Hash(&text), 0xCADBBE3Du);  // CRC-32 of "abc" without the final inversion
  EXPECT_EQ(RValue_Hash(&i64), 0x23456789u);
  EXPECT_EQ(RValue_Hash(&undefined), 1u);
  EXPECT_EQ(RValue_Hash(&array), uint32_t(reinterpret_cast<uintptr_t>(array.pRefArray->rows)));
  EXPECT_NE(RValue_Hash(&array), 0u);
  RValue unset = OfKind(VALUE_UNSET);
  EXPECT_EQ(MessageOf([&] { RValue_Hash(&unset); }), "HASH argument is unset");
  RValue_Free(&text);
  RValue_Free(&array);
}

// Digit-led texts read as the script runtime's own conversion reads them:
// hexadecimal wraps to 32 bits, a trailing no-break space is white space, and
// a decimal past the doubles' range is infinite.
TEST_F(ArgsTest, DigitLedStringsReadAsTheScriptRuntimeReadsThem) {
  struct Case {
    std::string text;
    double expected;  // NaN: not a number
  } cases[] = {
      {"42 ", 42.0},         {"1e3", 1000.0},  {"0xff", 255.0},     {"0xFFFFFFFF", -1.0},
      {"5\xC2\xA0", 5.0},    {"1" + std::string(600, '0'), INFINITY},
      {"12px", std::nan("")}, {"0x", std::nan("")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20));
    RValue args[] = {Str(c.text.c_str())};
    double x = Arg_GetReal(args, 0);
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(x)) << x;
    } else {
      EXPECT_EQ(x, c.expected);
    }
    RValue_Free(&args[0]);
  }
}

}  // namespace
