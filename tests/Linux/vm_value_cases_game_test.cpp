// The runner started on tool-made games that reach the virtual machine's
// value forms: one case of the value-cases game a run (its first command-line
// word names it), a read from nothing outside script-object mode,
// exceptions thrown out of with blocks, typed comparisons and text repeats at
// their limits, and Array keys that are no element index.
#include <gtest/gtest.h>

#include <string>

#include "Linux/OutputChecks.h"
#include "Linux/RunnerProcess.h"

namespace {

using runnerprocess::ReadFile;
using runnerprocess::RunResult;

class VmValueCasesGameTest : public runnerprocess::RunnerProcessTest {
 protected:
  RunResult RunGame(const char* name, const char* chosen) {
    std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/" + name).c_str());
    EXPECT_FALSE(game.empty()) << name;
    WriteGame("game.unx", game);
    return Run({chosen, "-headless"}, true, 0);
  }
  RunResult RunCase(const char* chosen) { return RunGame("vm_value_cases.unx", chosen); }
};

// The operand that shl and mul cannot use is named as these handlers name it:
// shl's top operand without a side, mul without the handler's name and with
// its own word for kinds other than arrays, pointers and undefined.
TEST_F(VmValueCasesGameTest, ShlAndMulNameTheOperandTheyCannotUse) {
  struct Case {
    const char* chosen;
    const char* error;
  } cases[] = {
      {"shl_array", "DoShl :: illegal array use"},      {"shl_pointer", "DoShl :: illegal pointer use"},
      {"shl_undefined", "DoShl :: undefined value"},    {"shl_unset", "DoShl :: Malformed variable"},
      {"shl_second", "DoShl :2: illegal array use"},    {"mul_null", "\nVariable is malformed"},
      {"mul_object", "\nVariable is malformed"},        {"mul_unset", "\nVariable is malformed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    RunResult r = RunCase(c.chosen);
    EXPECT_EQ(255, r.status) << r.output;
    EXPECT_TRUE(outputcheck::InOrder(r.output, {"FATAL ERROR", c.error})) << r.output;
    EXPECT_EQ(std::string::npos, r.output.find("DoShl :1:")) << r.output;
    EXPECT_EQ(std::string::npos, r.output.find("\nend\n")) << r.output;
  }
}

// Cases that print what they read back:
// - room_speed: a newer-format game paces itself with the frame timer, which
//   keeps the fractional rate a script gives;
// - number_texts: abs reads a digit-led text as the script runtime converts
//   it: hexadecimal wraps to 32 bits (-1), a trailing no-break space is white
//   space, a decimal past the doubles' range is infinite;
// - arguments_object: a function called with (42, "b") reads its Arguments
//   object by element, with a number key and a text key, and its length;
// - array_owner: an array that array_create (or a script) returns belongs to
//   the variable it is stored in, so a write through that variable is seen
//   by a second variable that shares the array (9, and 7 for the script's),
//   while a write through the second one takes a copy of its own (0);
// - array_named_index: an Array's property named 4294967295, past the
//   largest index, is a named property like any other: it reads back, is
//   listed before the elements and is deleted (1), then reads as undefined;
// - font_page_size: font_texture_page_size and font_set/get_dynamic_texture_size
//   are one setting, the one the font code makes its pages with.
TEST_F(VmValueCasesGameTest, ValuesReadBackAsGiven) {
  struct Case {
    const char* chosen;
    const char* printed;
  } cases[] = {
      {"room_speed", "\n59.94\nend\n"},
      {"number_texts", "\n1\n5\ninf\nend\n"},
      {"arguments_object", "\n42\nb\n2\nend\n"},
      {"array_owner", "\n9\n0\n7\nend\n"},
      {"array_named_index", "\nv\n4294967295,0,1,2\n1\nundefined\nend\n"},
      {"font_page_size", "\n512\n2048\nend\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    RunResult r = RunCase(c.chosen);
    EXPECT_EQ(0, r.status) << r.output;
    EXPECT_TRUE(outputcheck::InOrder(r.output, {c.printed})) << r.output;
  }
}

// A pointer at an address where no object lives is no object: reading a
// property through it (as an object and as a container) and storing one are
// type errors a try block catches, not a read of that address. A pointer to a
// live object still reaches it.
TEST_F(VmValueCasesGameTest, PropertyOfAPointerThatIsNoObjectIsATypeError) {
  RunResult r = RunCase("pointer_property");
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(outputcheck::InOrder(r.output, {"TypeError: Variable ptr.x(", "cannot be resolved.\n",
                                              "TypeError: Variable ptr[x](", "cannot be resolved.\n",
                                              "TypeError: Variable ptr.x(", "cannot be resolved.\n", "5\nend\n"}))
      << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("not refused")) << r.output;
}

// Nor is such a pointer the self of a function value's call: the call is a
// runtime error that ends the run.
TEST_F(VmValueCasesGameTest, PointerThatIsNoObjectIsNoSelfOfACall) {
  RunResult r = RunCase("callv_pointer");
  EXPECT_EQ(255, r.status) << r.output;
  EXPECT_TRUE(outputcheck::InOrder(r.output, {"FATAL ERROR", "could not convert rvalue of kind=3 to object"}))
      << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("\nend\n")) << r.output;
}

// An exception thrown inside with blocks and caught outside them leaves the
// handler and the code after it running as the code that began the blocks
// (instance 100004), over one instance, over a list of instances and from a
// nested block. An uncaught exception's report takes the call stack only
// from the thrown object's own property, not from its prototype's.
TEST_F(VmValueCasesGameTest, CaughtExceptionRestoresSelfAndUncaughtReportsOwnCallstack) {
  RunResult r = RunGame("with_exception.unx", "-headless");
  EXPECT_NE(0, r.status) << r.output;
  EXPECT_TRUE(outputcheck::InOrder(r.output, {"\n100004\n100004\n100004\n100004\n",
                                              "Unable to find a handler for exception [object Object]\nNO CALLSTACK\n"}))
      << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("from the prototype")) << r.output;
}

// Outside script-object mode nothing (scope -14) reads as a variable that
// was never set, and the run ends there.
TEST_F(VmValueCasesGameTest, ReadFromNothingIsAVariableNotSet) {
  RunResult r = RunGame("vm_read_nothing.unx", "-headless");
  EXPECT_EQ(255, r.status) << r.output;
  EXPECT_TRUE(outputcheck::InOrder(
      r.output, {"reading\n", "Variable <unknown_object>.target(", ", -2147483648) not set before reading it."}))
      << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("not reached")) << r.output;
}

// A bool against a double compares their difference cut to int32; the cut
// saturates and NaN stays unordered, so a double far below int32 is below
// true and nothing orders against NaN (the plain cut made such differences
// INT32_MIN: true < -1e10 held, and NaN < true, true < NaN both held). Inside
// int32 the cut stays (true == 1.5). Typed mul repeats a text the whole count
// of times (trunc of a double count).
TEST_F(VmValueCasesGameTest, BoolAgainstFarDoublesAndTextRepeats) {
  RunResult r = RunGame("vm_typed_edges.unx", "none");
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(outputcheck::InOrder(r.output, {"\ntrue < -1e10=0\ntrue > -1e10=1\n-1e10 < true=1\ntrue < 1e10=1\n"
                                              "true < NaN=0\ntrue >= NaN=0\nNaN < true=0\ntrue == 1.5=1\n"
                                              "abc * 1025 length=3075\nab * 2.9=abab\nend\n"}))
      << r.output;
}

// A repeat whose text would pass the longest string is the runtime error a
// join past it is, whatever the count's type or size; it never hands back a
// shorter text (the count was cut to make 2^30 bytes, and a count past the
// int64 range gave the empty string). Each case is refused before any of the
// text is made.
TEST_F(VmValueCasesGameTest, RepeatPastTheLongestStringIsAnError) {
  struct Case {
    const char* chosen;
    const char* error;
  } cases[] = {
      {"repeat_past_longest", "string too long: unable to repeat 2 bytes 2000000000 times"},
      {"repeat_int_past_longest", "string too long: unable to repeat 1 bytes 2147483647 times"},
      {"repeat_count_past_int64", "string too long: unable to repeat 8 bytes 9223372036854775807 times"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    RunResult r = RunGame("vm_typed_edges.unx", c.chosen);
    EXPECT_EQ(1, r.status) << r.output;
    EXPECT_TRUE(outputcheck::InOrder(r.output, {"FATAL ERROR in Room Creation Code for room rStart", c.error}))
        << r.output;
    EXPECT_EQ(std::string::npos, r.output.find(" length=", r.output.find("ab * 2.9"))) << r.output;
    EXPECT_EQ(std::string::npos, r.output.find("\nend\n")) << r.output;
  }
}

// An Array read through a container reads what a store with the same key
// wrote: a whole index is an element, any other key (1.5, -1, true) the
// property its text names. A fractional key read element int32(key), and -1
// and true missed what their store had put under "-1" and "true".
TEST_F(VmValueCasesGameTest, ArrayKeysReadBackWhatTheyStored) {
  RunResult r = RunGame("array_keys_read_back.unx", "-headless");
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(outputcheck::InOrder(r.output, {"a[1.5] before => undefined\na[1.5] => 99\na['1.5'] => 99\n"
                                              "a[-1] => 7\na[true] => 5\na[2] => 33\na[1] => 20\nend\n"}))
      << r.output;
}

}  // namespace
