// The maths family through the real built-in table: kind tests and arrays,
// random numbers, maths and geometry, strings and conversions, and the
// registration order that fixes the built-in ids.
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>

#include "DsTestSupport.h"
#include "Base/Random.h"
#include "Function/Function_Math.h"
#include "Function/Math_Routines.h"
#include "Function/String_Routines.h"
#include "Javascript/RefArray.h"
#include "Javascript/RefString.h"
#include "Javascript/ScriptRef.h"
#include "Javascript/Value_Compare.h"
#include "Javascript/Value_Services.h"
#include "Platform/MemoryManager.h"

using namespace dstest;

namespace {

// Gives each test a freshly registered maths table, a known epsilon and errors that are kept for
// reading instead of shown. Tests call built-ins by name and then take the error text with
// Reported or Message, both of which clear it for the next check.
class MathFamilyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The table is emptied first so that ids start at 0 and the registration test can compare
    // entry i with name i.
    Function_Clear();
    Math_Register();
    Process_SetExitHook(RecordExit);
    Error_Reset();
    g_Error.headless = true;
    g_Error.dialogs = false;
    g_Error.suppressed = true;
    // The epsilon is global and math_set_epsilon changes it, so it is set here and put back in
    // TearDown, even after a test that fails.
    MathEpsilon = 1e-05;
    // The value layer's errors take the runtime-error path, as at start-up.
    Value_SetErrorHandler([](const char* message) { Error_Raise("%s", message); });
  }
  void TearDown() override {
    Value_SetErrorHandler(nullptr);
    Error_Reset();
    g_Error.suppressed = false;
    Process_SetExitHook(nullptr);
    MathEpsilon = 1e-05;
  }
  // True when the last report (a framed, non-fatal error) names text.
  static bool Reported(const char* text) {
    // The report is read before the reset and is then used up, so a second call does not see the
    // same error again. The suppressed flag is set after the reset so that it holds for the next
    // call.
    bool seen = LastReport().find(text) != std::string::npos;
    Error_Reset();
    g_Error.suppressed = true;
    return seen;
  }
  // The last message raised since the previous call ("" for none).
  static std::string Message() {
    // A raised error that is still marked as occurred takes precedence over the last report.
    // Because the text is cleared on reading, an empty result proves that the calls since the last
    // reading were quiet.
    std::string m = g_Error.occurred ? Error_LastMessage() : LastReport();
    Error_Reset();
    g_Error.suppressed = true;
    return m;
  }
  static Value Array(std::vector<Value> items) {
    Value a;
    // The array is made before the items are appended, so an empty list still gives an array and
    // not an undefined value.
    RValue_MakeArray(&a.v);
    for (const Value& item : items) Array_Append(&a.v, item.P());
    return a;
  }
  // Joins all rows into one list, row 0 first, so row borders are lost. The elements are read as
  // doubles without a look at their kind, so the array should hold reals.
  static std::vector<double> Numbers(const Value& a) {
    std::vector<double> out;
    const RefArray* r = a.v.pRefArray;
    // A missing array record gives an empty list.
    for (int32_t row = 0; r != nullptr && row < r->rowCount; ++row)
      for (int32_t i = 0; i < r->rows[row].length; ++i) out.push_back(r->rows[row].items[i].val);
    return out;
  }
};

TEST_F(MathFamilyTest, RegistrationOrderAndCount) {
  // The position in this list is the built-in's id, so a name inserted anywhere but at the end
  // moves every id after it.
  const char* const expected[] = {
      "is_bool", "is_real", "is_string", "is_array", "is_undefined", "is_int32", "is_int64", "is_ptr", "is_vec3",
      "is_vec4", "is_matrix", "is_nan", "is_infinity", "typeof", "array_length_1d", "array_length_2d",
      "array_height_2d", "array_get", "array_set", "array_set_pre", "array_set_post", "array_get_2D",
      "array_set_2D", "array_set_2D_pre", "array_set_2D_post", "array_equals", "array_create", "array_copy",
      "random", "random_range", "irandom", "irandom_range", "random_use_old_version", "random_set_seed",
      "random_get_seed", "randomize", "randomise", "abs", "round", "floor", "ceil", "sign", "frac", "sqrt", "sqr",
      "exp", "ln", "log2", "log10", "sin", "cos", "tan", "arcsin", "arccos", "arctan", "arctan2", "dsin", "dcos",
      "dtan", "darcsin", "darccos", "darctan", "darctan2", "degtorad", "radtodeg", "power", "logn", "min", "max",
      "min3", "max3", "mean", "median", "choose", "clamp", "lerp", "real", "bool", "string", "int64", "ptr",
      "string_format", "chr", "ansi_char", "ord", "string_length", "string_pos", "string_copy", "string_char_at",
      "string_ord_at", "string_byte_length", "string_byte_at", "string_set_byte_at", "string_delete",
      "string_insert", "string_lower", "string_upper", "string_repeat", "string_letters", "string_digits",
      "string_lettersdigits", "string_replace", "string_replace_all", "string_count", "string_hash_to_newline",
      "point_distance", "point_direction", "lengthdir_x", "lengthdir_y", "point_distance_3d", "dot_product",
      "dot_product_normalised", "dot_product_normalized", "dot_product_3d", "dot_product_3d_normalised",
      "dot_product_3d_normalized", "math_set_epsilon", "math_get_epsilon", "angle_difference"};
  // This has to stop the test on failure, because the loop below reads exactly 119 entries.
  ASSERT_EQ(Function_Count(), 119);
  for (int32_t i = 0; i < 119; ++i) EXPECT_STREQ(Function_Entry(i)->name, expected[i]) << i;
  // A count of -1 stands for a variable number of arguments: choose and min are called in this
  // file with none and with several.
  struct Count {
    const char* name;
    int32_t args;
  } counts[] = {{"array_create", -1}, {"choose", -1}, {"min3", 3}, {"random_get_seed", 0}, {"array_copy", 5},
                {"point_distance_3d", 6}, {"string_format", 3}, {"min", -1}};
  for (const Count& c : counts) {
    int32_t index = -1;
    ASSERT_TRUE(Function_Find(c.name, &index));
    EXPECT_EQ(Function_GetArgCount(index), c.args) << c.name;
  }
  // The second spellings share their handler.
  int32_t a = -1, b = -1;
  Function_Find("randomize", &a);
  Function_Find("randomise", &b);
  EXPECT_EQ(Function_Entry(a)->handler, Function_Entry(b)->handler);
}

TEST_F(MathFamilyTest, KindTestsAndTypeof) {
  // These two are held as raw RValues because the test frees their objects by hand at its end.
  RValue method;
  RValue_NewScriptRef(&method);
  RValue object;
  RValue_NewObject(&object);
  Value m;
  m.v = method;
  Value o;
  o.v = object;
  struct Case {
    Value value;
    const char* type;
    double isReal, isBool, isString;
  } cases[] = {
      {Value(1.5), "number", 1, 0, 0},
      {Value::Int32(3), "int32", 0, 0, 0},
      {Value::Bool(true), "bool", 0, 1, 0},
      {Value("x"), "string", 0, 0, 1},
      {Value(), "undefined", 0, 0, 0},
      {Value::Int64(4), "int64", 0, 0, 0},
      {m, "method", 0, 0, 0},
      {o, "object", 0, 0, 0},
  };
  // Only a plain number counts as real; int32 and int64 values answer 0 to is_real, although they
  // hold numbers.
  for (const Case& c : cases) {
    EXPECT_EQ(Call("typeof", {c.value}).Text(), c.type);
    EXPECT_EQ(Num("is_real", {c.value}), c.isReal) << c.type;
    EXPECT_EQ(Num("is_bool", {c.value}), c.isBool) << c.type;
    EXPECT_EQ(Num("is_string", {c.value}), c.isString) << c.type;
  }
  // Text that is no number answers 0 here without an error, while real("abc") raises one.
  EXPECT_EQ(Num("is_nan", {Value("abc")}), 0);
  EXPECT_EQ(Message(), "");  // read quietly
  EXPECT_EQ(Num("is_nan", {Value(std::nan(""))}), 1);
  EXPECT_EQ(Num("is_infinity", {Value(INFINITY)}), 1);
  EXPECT_EQ(Num("is_infinity", {Value(std::nan(""))}), 0);
  // The objects are freed only after the last case has used them. From here on m, o and their
  // copies in cases hold dangling pointers.
  ZQObjectBase::Free(method.pObj, false);
  ZQObjectBase::Free(object.pObj, false);
  // Marking the values undefined keeps their clean-up at the end of the test away from the freed
  // objects.
  m.v.kind = VALUE_UNDEFINED;
  o.v.kind = VALUE_UNDEFINED;
  // The copies in cases need the same treatment. The other rows keep their kind, so the string row
  // can still be cleaned up as a string.
  for (Case& c : cases) c.value.v.kind = RValue_Kind(&c.value.v) == VALUE_OBJECT ? VALUE_UNDEFINED : c.value.v.kind;
}

TEST_F(MathFamilyTest, ArraysWithTheirMessages) {
  EXPECT_EQ(Numbers(Call("array_create", {3})), (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(Numbers(Call("array_create", {0})), std::vector<double>{});
  Value xs = Call("array_create", {2, "x"});
  EXPECT_EQ(Call("array_get", {xs, 1}).Text(), "x");

  Value a = Array({1, 2, 3});
  Value shared = a;  // another variable holding the same array
  // A read out of range gives 0 and a message. The first pair in it is row and column, the second
  // the number of rows and the length of the row.
  EXPECT_EQ(Num("array_get", {a, 5}), 0);
  EXPECT_EQ(Message(), "array_get :: Index [0,5] out of range [1,3]");
  // Writing at 5 in an array of three grows it to six and fills places 3 and 4 with 0. The result
  // is read through shared to show that both variables see the same array.
  Call("array_set", {a, 5, 9});
  EXPECT_EQ(Numbers(shared), (std::vector<double>{1, 2, 3, 0, 0, 9}));
  Call("array_set", {a, -1, 7});
  EXPECT_EQ(Message(), "array_set :: variable Index [0,-1] out of range [1,6]");
  // The refused write at -1 left the length as it was.
  EXPECT_EQ(Numbers(a).size(), 6u);

  struct Misuse {
    const char* name;
    std::vector<Value> args;
    const char* message;
  } misuse[] = {
      {"array_get", {Value(1), 0}, "array_get :: argument 0 is not an array"},
      {"array_set", {Value(1), 0, 0}, "array_set :: argument 0 is not an array"},
      {"array_set", {a, 0}, "array_set :: takes 3 arguments"},
      {"array_get_2D", {a, 0}, "array_get_2D :: takes 3 arguments"},
      {"array_set_2D", {Value(1), 0, 0, 0}, "array_set_2d :: argument 0 is not an array"},
      {"array_equals", {a}, "array_equals :: takes 2 arguments"},
      {"array_equals", {a, Value(1)}, "array_equals :: argument 1 is not an array"},
      {"array_copy", {a, 0, Value(1), 0, 1}, "array_copy :: argument 2 is not an array"},
      {"array_set_post", {Value(1), 0, 0}, "trying to index a variable which is not an array"},
  };
  for (Misuse& m : misuse) {
    // Message clears the error after each row, so a row that raised nothing would show an empty
    // text and not the message of the row before.
    Call(m.name, m.args);
    EXPECT_EQ(Message(), m.message) << m.name;
  }

  Value grid = Array({1});
  // Row 1 does not exist yet. Writing column 2 makes it with three columns, hence the length of 3
  // and the height of 2 below.
  Call("array_set_2D", {grid, 1, 2, 42});
  // A flat index holds 32000 columns to a row, so row 1, column 2 is 1 * 32000 + 2 = 32002.
  EXPECT_EQ(Num("array_get", {grid, 32002}), 42);
  EXPECT_EQ(Num("array_get_2D", {grid, 1, 2}), 42);
  EXPECT_EQ(Num("array_length_2d", {grid, 1}), 3);
  EXPECT_EQ(Num("array_height_2d", {grid}), 2);
  EXPECT_EQ(Num("array_height_2d", {Array({1, 2})}), 1);
  EXPECT_EQ(Num("array_length_1d", {Array({1, 2})}), 2);
  EXPECT_EQ(Num("array_length_1d", {Value(5)}), 0);
  // The post form returns the value that was there before the write, 1, and the pre form returns
  // the value just written, 6.
  EXPECT_EQ(Num("array_set_post", {a, 0, 5}), 1);
  EXPECT_EQ(Num("array_set_pre", {a, 0, 6}), 6);
  // The lowest flat index, and 2-D indices whose flat index passes 32 bits,
  // name no element: refused, never the whole array nor a cell of row 0.
  EXPECT_EQ(Num("array_get", {a, -2147483648.0}), 0);
  // -2147483648 splits into row -67108 and column -27648, since 67108 * 32000 + 27648 =
  // 2147483648. There is no such row, so its length is given as -1.
  EXPECT_EQ(Message(), "array_get :: Index [-67108,-27648] out of range [1,-1]");
  EXPECT_EQ(Num("array_get_2D", {a, -67108, -27648}), 0);
  EXPECT_EQ(Message(), "array_get_2d :: variable Index [-67108,-27648] out of range [1,-1]");
  // 134218 * 32000 is 4294976000, which would wrap in 32 bits to 8704, a column of row 0. The
  // message names the lowest index instead, and the length check after it shows that nothing was
  // written.
  Call("array_set_2D", {a, 134218, 0, 7});
  EXPECT_EQ(Message(), "array_set_2d :: variable Index [-67108,-27648] out of range [1,-1]");
  EXPECT_EQ(Numbers(a).size(), 6u);

  // Elements are compared within the epsilon: 2 and 2.000001 differ by 1e-06, less than the 1e-05
  // set in SetUp. A different length or number of rows makes arrays unequal.
  struct Equal {
    Value a, b;
    bool equal;
  } equals[] = {
      {Array({1, 2}), Array({1, 2.000001}), true},
      {Array({1, 2}), Array({1, 2, 3}), false},
      {Array({1, 2}), grid, false},
      {Array({}), Array({}), true},
  };
  for (const Equal& e : equals) {
    Value r = Call("array_equals", {e.a, e.b});
    EXPECT_EQ(r.Kind(), VALUE_BOOL);
    EXPECT_EQ(r.Real() != 0, e.equal);
  }

  Value c = Array({1, 2, 3, 4});
  // Source and target overlap in one array. Copying forward item by item would read places already
  // overwritten and give 1, 1, 1, 1.
  Call("array_copy", {c, 1, c, 0, 3});
  EXPECT_EQ(Numbers(c), (std::vector<double>{1, 1, 2, 3}));
}

TEST_F(MathFamilyTest, RandomGoldenSequencesAndRanges) {
  // Golden sequences: six irandom(100) then three random(10) after each seed,
  // the same on every run and every machine.
  struct Golden {
    int32_t seed;
    std::vector<double> irandom100;
    std::vector<double> random10;
  } goldens[] = {
      {0, {62, 91, 7, 82, 39, 98}, {8.1024368712678552, 0.47534963581711054, 7.5586788565851748}},
      {12345, {40, 82, 57, 74, 37, 2}, {6.8136642267927527, 1.3481609686277807, 3.008900280110538}},
  };
  for (const Golden& g : goldens) {
    // The second run shows that setting the seed restarts the sequence completely, whatever was
    // drawn before.
    for (int run = 0; run < 2; ++run) {
      Call("random_set_seed", {g.seed});
      std::vector<double> integers, reals;
      // The six integers must be drawn before the three reals, because the golden numbers hold for
      // this order only.
      for (int i = 0; i < 6; ++i) integers.push_back(Num("irandom", {100}));
      for (int i = 0; i < 3; ++i) reals.push_back(Num("random", {10}));
      EXPECT_EQ(integers, g.irandom100) << g.seed;
      EXPECT_EQ(reals, g.random10) << g.seed;
    }
  }

  Call("random_set_seed", {-1});
  // The seed reads back as an unsigned 32-bit number, so -1 becomes 4294967295.
  EXPECT_EQ(Num("random_get_seed"), 4294967295.0);
  // Changing the generator version must not change the seed that is reported. The setting is put
  // back at once, because the draws below depend on it.
  Call("random_use_old_version", {1});
  EXPECT_EQ(Num("random_get_seed"), 4294967295.0);
  Call("random_use_old_version", {0});

  // Bounds may come in either order and a negative limit counts down from 0. Fractions are
  // dropped, so irandom(2.9) draws from 0, 1 and 2.
  struct Range {
    const char* name;
    std::vector<Value> args;
    double low, high;
    bool integer;
  } ranges[] = {
      {"irandom", {0}, 0, 0, true},         {"irandom", {1}, 0, 1, true},       {"irandom", {-2}, -2, 0, true},
      {"irandom", {2.9}, 0, 2, true},       {"irandom_range", {5, 3}, 3, 5, true}, {"irandom_range", {2, 2}, 2, 2, true},
      {"random", {0}, 0, 0, false},         {"random", {-10}, -10, 0, false},   {"random_range", {3, 1}, 1, 3, false},
  };
  for (const Range& r : ranges) {
    std::set<double> seen;
    // The widest integer range here has three values, so 400 draws practically cannot miss one.
    for (int i = 0; i < 400; ++i) {
      double x = Num(r.name, r.args);
      EXPECT_GE(x, r.low) << r.name;
      EXPECT_LE(x, r.high) << r.name;
      if (r.integer) seen.insert(x);
    }
    if (r.integer) {
      // Both ends have to turn up: irandom_range(5, 3) must give 5 - 3 + 1 = 3 different values.
      EXPECT_EQ(seen.size(), static_cast<size_t>(r.high - r.low + 1)) << r.name;
    }
  }
  EXPECT_EQ(Num("choose"), 0);
  EXPECT_EQ(Call("choose", {"a"}).Text(), "a");
  // randomize returns the seed it has set. Both sides are compared as unsigned 32-bit numbers, so
  // the sign of the stored form does not matter.
  uint32_t seed = static_cast<uint32_t>(Num("randomize"));
  EXPECT_EQ(static_cast<uint32_t>(Random_GetSeed()), seed);
}

TEST_F(MathFamilyTest, MathsExactness) {
  // Halves round to the even neighbour, so 2.5 and 1.5 both give 2. The median of an even count is
  // the upper of the two middle values. Directions run against the clock with y pointing down, so
  // a point below is at 270. Angle differences lie from -180 up to but not including 180: 10 - 350
  // = -340 becomes 20.
  struct Case {
    const char* name;
    std::vector<Value> args;
    double expected;
  } cases[] = {
      {"lengthdir_x", {10, 60}, 4.999999523162842},
      {"lengthdir_x", {10, 90}, 0},
      {"lengthdir_y", {10, 90}, -10},
      {"lengthdir_y", {10, 30}, -5},
      {"lengthdir_y", {10, 180}, 0},
      {"round", {2.5}, 2},
      {"round", {0.5}, 0},
      {"round", {1.5}, 2},
      {"round", {-0.5}, 0},
      {"round", {std::nan("")}, -9223372036854775808.0},
      {"dcos", {90}, 0},
      {"dsin", {90}, 1},
      {"sin", {3.141592653589793}, 0},
      {"darctan2", {1, 1}, 45},
      {"sign", {-0.0}, 0},
      {"sign", {-3}, -1},
      {"frac", {-2.25}, -0.25},
      {"logn", {2, 8}, 3},
      {"log2", {8}, 3},
      {"median", {1, 2, 3, 4}, 3},
      {"median", {5}, 5},
      {"median", {}, 0},
      {"mean", {1, 2}, 1.5},
      {"mean", {}, 0},
      {"clamp", {5, 10, 0}, 0},
      {"lerp", {2, 4, 0.5}, 3},
      {"min", {}, 0},
      {"point_direction", {0, 0, 10, 0}, 0},
      {"point_direction", {0, 0, 0, 10}, 270},
      {"point_direction", {0, 0, 0, -10}, 90},
      {"point_direction", {0, 0, -10, 0}, 180},
      {"point_direction", {0, 0, 0, 0}, 0},
      {"point_distance", {0, 0, 3, 4}, 5},
      {"point_distance_3d", {0, 0, 0, 2, 3, 6}, 7},
      {"dot_product", {1, 2, 3, 4}, 11},
      {"dot_product_normalised", {2, 0, 5, 0}, 1},
      {"angle_difference", {10, 350}, 20},
      {"angle_difference", {350, 10}, -20},
      {"angle_difference", {180, 0}, -180},
      {"degtorad", {180}, 3.1415927410125732},
      {"sqrt", {-1}, 0},
      {"arcsin", {1.5}, 0},
  };
  // The comparison is exact, without a tolerance. Results such as 4.999999523162842 and
  // 3.1415927410125732 are single-precision values, and computing them in double precision would
  // fail here.
  for (const Case& c : cases) EXPECT_EQ(Num(c.name, c.args), c.expected) << c.name;
  // EXPECT_EQ takes 0 and -0.0 as equal, so the sign needs a check of its own.
  EXPECT_TRUE(std::signbit(Num("lengthdir_x", {10, 90})));  // a negative zero

  // The table above checked only the 0 these calls return. They run again one at a time so that
  // each report can be read before the next replaces it.
  Num("sqrt", {-1});
  EXPECT_TRUE(Reported("Cannot apply sqrt to negative number."));
  Num("darccos", {2});
  // The degree form reports under the name of the radian form.
  EXPECT_TRUE(Reported("Error in function arccos()."));
  Num("arcsin", {1.5});
  EXPECT_TRUE(Reported("Error in function arcsin()."));

  Value mins = Call("min", {3, 1, Value::Int32(1)});
  EXPECT_EQ(mins.Kind(), VALUE_REAL);  // the first 1 wins
  // The text "10" wins over 2, although in character order "2" would come after it.
  EXPECT_EQ(Call("max", {2, "10"}).Text(), "10");

  // Zero is accepted but raised to 1e-11, the smallest epsilon kept. The values 2 and -1 are
  // refused and leave that setting as it is.
  Call("math_set_epsilon", {0});
  EXPECT_EQ(Num("math_get_epsilon"), 1e-11);
  Call("math_set_epsilon", {2});
  Call("math_set_epsilon", {-1});
  EXPECT_EQ(Num("math_get_epsilon"), 1e-11);
}

TEST_F(MathFamilyTest, StringsAndConversions) {
  // Positions count code points from 1, so the two bytes of é are one place. Copying from position
  // 0 starts at 1, but deleting at 0 changes nothing. Replacing goes on after each match and does
  // not search the inserted text: "aaa" with "aa" made "b" gives "ba", and "a" made "aa" ends
  // after one step.
  struct Case {
    const char* name;
    std::vector<Value> args;
    std::string text;
  } texts[] = {
      {"string_char_at", {"héllo", 2}, "é"},
      {"string_copy", {"hello", 2, 3}, "ell"},
      {"string_copy", {"hello", 0, 2}, "he"},
      {"string_copy", {"hello", 4, 10}, "lo"},
      {"string_copy", {"hello", 9, 2}, ""},
      {"string_copy", {"héllo", 2, 2}, "él"},
      {"string_char_at", {"abc", 0}, "a"},
      {"string_char_at", {"abc", 4}, ""},
      {"string_set_byte_at", {"abc", 2, 65}, "aAc"},
      {"string_delete", {"hello", 2, 2}, "hlo"},
      {"string_delete", {"hello", 4, 10}, "hel"},
      {"string_delete", {"hello", 0, 2}, "hello"},
      {"string_delete", {"héllo", 2, 1}, "hllo"},
      {"string_insert", {"XY", "hello", 1}, "XYhello"},
      {"string_insert", {"XY", "hello", 3}, "heXYllo"},
      {"string_insert", {"XY", "hello", 99}, "helloXY"},
      {"string_replace_all", {"aaa", "aa", "b"}, "ba"},
      {"string_replace_all", {"a", "a", "aa"}, "aa"},
      {"string_replace", {"abcabc", "b", ""}, "acabc"},
      {"string_replace_all", {"héhé", "é", "e"}, "hehe"},
      {"string_hash_to_newline", {"a#b"}, "a\r\nb"},
      {"string_hash_to_newline", {"a\\#b"}, "a\\#b"},
      {"string", {1.5}, "1.50"},
      {"string", {2}, "2"},
      {"string", {-0.5}, "-0.50"},
      {"string", {1e20}, "100000000000000000000.00"},
      {"string_format", {3.14159, 5, 2}, "    3.14"},
      {"string_format", {"abc", 5, 2}, "abc"},
      {"string_format", {2.5, 0, 0}, "2"},
      {"string_format", {7, 3, 0}, "  7"},
      {"chr", {233}, "\xC3\xA9"},
      {"chr", {0}, ""},
      {"ansi_char", {256 + 65}, "A"},
      {"string_letters", {"a1-é"}, "a"},
      {"string_digits", {"a1-2"}, "12"},
      {"string_lettersdigits", {"a1-é2"}, "a12"},
      {"string_repeat", {"ab", 3}, "ababab"},
      {"string_repeat", {"ab", 0}, ""},
      {"string_lower", {"AbC"}, "abc"},
      {"string_upper", {"aBc1"}, "ABC1"},
  };
  for (const Case& c : texts) EXPECT_EQ(Call(c.name, c.args).Text(), c.text) << c.name;

  // Counting lets matches overlap, unlike replacing: "aa" is found three times in "aaaa". An empty
  // search text counts once for each character. string_byte_at moves a position outside the text
  // to the nearest byte, so 10 in "abc" reads c, while string_ord_at gives -1 past the end.
  struct Number {
    const char* name;
    std::vector<Value> args;
    double expected;
  } numbers[] = {
      {"string_length", {"héllo"}, 5},     {"string_byte_length", {"héllo"}, 6}, {"string_ord_at", {"héllo", 2}, 233},
      {"string_pos", {"lo", "hello"}, 4},  {"string_pos", {"", "hello"}, 0},     {"string_pos", {"x", "hello"}, 0},
      {"string_pos", {"l", "héllo"}, 3},   {"string_ord_at", {"abc", 4}, -1},    {"string_byte_at", {"abc", 10}, 99},
      {"string_byte_at", {"abc", 0}, 97},  {"string_count", {"aa", "aaaa"}, 3},  {"string_count", {"", "abc"}, 3},
      {"string_count", {"a", ""}, 0},      {"string_count", {"é", "ééé"}, 3},     {"string_count", {"é", "éaé"}, 2},
      {"string_count", {"éé", "ééé"}, 2},      {"ord", {"é"}, 233},                  {"ord", {""}, 0},
      {"real", {"12.5"}, 12.5},            {"real", {Value::Int32(4)}, 4},
  };
  for (const Number& n : numbers) EXPECT_EQ(Num(n.name, n.args), n.expected) << n.name;

  // Only bytes 1 to 3 exist, so the text comes back unchanged and the error is reported.
  EXPECT_EQ(Call("string_set_byte_at", {"abc", 4, 65}).Text(), "abc");
  EXPECT_TRUE(Reported("string_set_byte_at : index beyond end of string"));
  Value b = Call("bool", {2});
  EXPECT_EQ(b.Kind(), VALUE_BOOL);
  // Any true number is stored as 1, so the 2 does not survive the conversion.
  EXPECT_EQ(b.Real(), 1);
  EXPECT_EQ(Call("int64", {7.9}).Kind(), VALUE_INT64);
  Num("real", {"abc"});
  EXPECT_EQ(Message(), "unable to convert string \"abc\" to number");
}

// string_char_at, string_ord_at and string_byte_at remember the text they
// read last and the place they reached in it. Reads in any order of one text
// value, of another text made at the freed record's address, and of a record
// whose text changed in place with a new serial all read what a walk from
// the start of that text reads.
TEST_F(MathFamilyTest, ReadingCodePointsInAnyOrderReadsWhatAWalkFromTheStartReads) {
  // The literal is split before b because a hex escape takes all hex digits that follow, and b is
  // one of them. The same holds for the a in the next string.
  const std::string first = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80" "b\xC3";  // 1, 2, 3 and 4 bytes, a cut end
  const std::string second = "\xF0\x9F\x98\x80\xE2\x82\xAC\xC3\xA9" "abc";
  // The order steps forward, jumps back, repeats places, goes below 1 and passes the end. The
  // first text has six code points but twelve bytes, so position 8 is past its end for characters
  // and inside it for bytes.
  const int positions[] = {1, 2, 3, 4, 5, 6, 7, 8, 0, -2, 4, 3, 6, 2, 1, 9, 5};
  // The expected answers come from the String_ functions, which are given the text and the
  // position anew each time. The three built-ins take turns at every position, so a place
  // remembered by one is there when the next reads.
  auto readAll = [&](const Value& text, const std::string& expected, const char* what) {
    for (int p : positions) {
      SCOPED_TRACE(std::string(what) + ", position " + std::to_string(p));
      EXPECT_EQ(Call("string_char_at", {text, p}).Text(), String_CharAt(expected, p));
      EXPECT_EQ(Num("string_ord_at", {text, p}), double(String_OrdAt(expected, p)));
      EXPECT_EQ(Num("string_byte_at", {text, p}), double(String_ByteAt(expected, p)));
    }
  };
  Value one(first.c_str());
  readAll(one, first, "one text");
  Value other(second.c_str());
  readAll(other, second, "another text");
  // Going back to a text that is still alive shows that reading another one in between leaves
  // nothing wrong behind.
  readAll(one, first, "the first again");
  // Read up to a place, free the text, make one at the same address.
  const RefString* freed = one.v.pRefString;
  EXPECT_EQ(Call("string_char_at", {one, 5}).Text(), String_CharAt(first, 5));
  one = Value(0);
  Value reused(second.c_str());
  // Both texts are twelve bytes long, which makes reuse of the block likely, but the allocator
  // decides. If the address differs, this part is skipped.
  if (reused.v.pRefString == freed) readAll(reused, second, "a new text at a freed record's address");
  // A text changed in place carries a new serial: what it reads then is the new text.
  EXPECT_EQ(Call("string_char_at", {reused, 4}).Text(), String_CharAt(second, 4));
  RefString* record = reused.v.pRefString;
  const std::string edited = "abcdefgh";
  // The copy goes straight into the record, so the new text must not be longer than the old: eight
  // bytes fit in twelve.
  ASSERT_LE(edited.size(), size_t(record->length));
  memcpy(record->text, edited.c_str(), edited.size() + 1);
  // The address stays the same, so the new serial is what tells the changed text from the one
  // remembered.
  record->serial = RefString_NextSerial();
  readAll(reused, edited, "a text changed in place");
}

TEST_F(MathFamilyTest, CaseMappingFollowsTheUsersLocaleWithoutTouchingTheProcessLocale) {
  // LC_ALL overrides the other locale variables, so the result does not depend on the settings of
  // the machine.
  setenv("LC_ALL", "C.UTF-8", 1);
  EXPECT_EQ(Call("string_upper", {"héllo"}).Text(), "HÉLLO");
  EXPECT_EQ(Call("string_lower", {"HÉLLO"}).Text(), "héllo");
  // A null locale only asks for the current one and changes nothing.
  EXPECT_STREQ(setlocale(LC_CTYPE, nullptr), "C");  // the process locale is left alone
  // The expected result changes within one process, so a locale kept from the first call would
  // fail here.
  setenv("LC_ALL", "C", 1);
  EXPECT_EQ(Call("string_upper", {"héllo"}).Text(), "HéLLO");  // the C locale maps ASCII only
  unsetenv("LC_ALL");
}

TEST_F(MathFamilyTest, TenMegabyteStringsInAndOut) {
  std::string big(10 * 1024 * 1024, 'a');
  // One # in the middle makes the sizes below easy to work out: turning it into a carriage return
  // and line feed adds exactly one byte.
  big[big.size() / 2] = '#';
  EXPECT_EQ(Call("string_upper", {big.c_str()}).Text().size(), big.size());
  EXPECT_EQ(Call("string_hash_to_newline", {big.c_str()}).Text().size(), big.size() + 1);
  // Every byte but the # doubles, which gives 2 * (n - 1) + 1 = 2n - 1.
  EXPECT_EQ(Call("string_replace_all", {big.c_str(), "a", "bb"}).Text().size(), 2 * big.size() - 1);
  EXPECT_EQ(Call("string_repeat", {"abcde", 2 * 1024 * 1024}).Text().size(), 10u * 1024 * 1024);
  // The width covers only the part before the point: 300 places, the point and two decimals make
  // 303.
  EXPECT_EQ(Call("string_format", {1, 300, 2}).Text().size(), 303u);
  // The # is at offset n / 2 counted from zero, and positions count from one.
  EXPECT_EQ(Num("string_pos", {"#", big.c_str()}), big.size() / 2 + 1);
}

TEST_F(MathFamilyTest, DirectFormsForCompiledCode) {
  Value a = Array({1, 2, 3});
  Value got;
  // Array indices count from 0, so 1 reads the second element.
  Builtin_ArrayGet(&got.v, &a.v, 1);
  EXPECT_EQ(got.Real(), 2);
  Value four(4);
  Builtin_ArrayGet(&got.v, &four.v, 0);
  // got still held 2 from the read before, so this also shows that the old result is replaced when
  // the source is no array.
  EXPECT_TRUE(got.IsUndefined());
  Builtin_ArraySet(&a.v, 4, Value(9).P());
  EXPECT_EQ(Numbers(a), (std::vector<double>{1, 2, 3, 0, 9}));
  Value notArray(3);
  Builtin_ArraySet(&notArray.v, 0, Value(1).P());
  EXPECT_EQ(Message(), "array_set :: argument 0 is not an array");

  Value one(1), five(5), minusTwo(-2);
  RValue* values[] = {&one.v, &five.v, &minusTwo.v};
  Value picked;
  Builtin_Min(&picked.v, 3, values);
  EXPECT_EQ(picked.Real(), -2);
  // The count limits what is looked at: with 2, only 1 and 5 are compared.
  Builtin_Max(&picked.v, 2, values);
  EXPECT_EQ(picked.Real(), 5);
  // With a count of 0 no pointer is read and the result is 0, as for choose without arguments.
  Builtin_Choose(&picked.v, 0, values);
  EXPECT_EQ(picked.Real(), 0);

  // M_PI is not exactly pi, and the plain library sine of it is about 1.2e-16. The direct forms
  // must give exactly 0, as the built-in does in the table above.
  EXPECT_EQ(Builtin_Sin(M_PI), 0);
  EXPECT_EQ(Builtin_Cos(M_PI / 2), 0);
  EXPECT_EQ(Builtin_Sign(std::nan("")), -1);
  EXPECT_EQ(Builtin_LengthdirX(10, 60), 4.999999523162842);
  EXPECT_EQ(Builtin_PointDirection(0, 0, 0, 10), 270);
  for (int i = 0; i < 200; ++i) {
    int64_t below = Builtin_RandomBelow(-3);
    // A negative limit gives numbers from just above it up to 0, so -3 allows -2, -1 and 0.
    EXPECT_TRUE(below > -3 && below <= 0);
    int64_t r = Builtin_IRandom(2.9);
    EXPECT_TRUE(r >= 0 && r <= 2);
  }
  // This form counts from 0 and gives -1 for no match, where the built-in string_pos gives 4 and 0
  // for the same texts.
  EXPECT_EQ(Builtin_StringPos("lo", "hello"), 3);
  EXPECT_EQ(Builtin_StringPos("x", "hello"), -1);
  EXPECT_EQ(Builtin_StringPos("", "hello"), -1);
  EXPECT_EQ(Builtin_Ord(nullptr), 0);
  // Unlike Builtin_StringPos, this one counts from 1, so place 2 in "abc" is b, 98.
  EXPECT_EQ(Builtin_StringByteAt("abc", 2), 98);
  char* ascii = Builtin_StringToAscii("h\xC3\xA9llo");
  // Both bytes of é are dropped and nothing is put in their place. The result is a new block that
  // the caller has to free.
  EXPECT_STREQ(ascii, "hllo");
  MemoryManager_Free(ascii);
  // Empty text gives a null pointer and no block, so callers must check before they read the
  // result.
  EXPECT_EQ(Builtin_StringToAscii(""), nullptr);
  // The Value is a temporary that is gone after this statement, so the text has to be a copy of
  // its own, freed below.
  char* text = RValue_ToNewString(Value(1.5).P());
  EXPECT_STREQ(text, "1.50");
  MemoryManager_Free(text);
}

// These functions are called directly and need no registered table, so the test does without the
// fixture.
TEST(StringRoutines, MalformedTextStopsAtItsEnd) {
  // A sequence cut off by the end of the text counts as one character: a followed by two bytes of
  // a three-byte sequence has length 2.
  struct Case {
    std::string text;
    int64_t length;
  } cases[] = {{"\xF0", 1}, {"a\xE2\x82", 2}, {"\xC3", 1}, {"", 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(String_CodePointCount(c.text), c.length);
    // The count of 10 is more than each text holds, and the copy must return every byte, the cut
    // sequence included, without reading past the end.
    EXPECT_EQ(String_Copy(c.text, 1, 10), c.text);
    EXPECT_EQ(String_OrdAt(c.text, 99), -1);
  }
}

}  // namespace
