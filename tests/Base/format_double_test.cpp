/*
 * Checks the text that FormatDouble writes into a caller's buffer. A digit count of 0 asks for the
 * shortest text that reads back to the same double, a positive count for at most that many
 * significant digits. The tests go through one helper that turns a null return into a string, so
 * tables, a pseudo-random sweep and buffer limits are compared as text.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "Base/FormatDouble.h"

namespace {

// size is what FormatDouble is told and may be less than the real 512 bytes, so refusals need no
// second buffer. The returned pointer must stand on the terminating NUL.
std::string Format(double value, int digits = 0, int size = 256) {
  char buffer[512];
  char* end = FormatDouble(buffer, &value, digits, size);
  if (end == nullptr) return "<null>";
  EXPECT_EQ(static_cast<size_t>(end - buffer), strlen(buffer));
  return buffer;
}

}  // namespace

TEST(FormatDouble, ShortestTable) {
  struct Case {
    double value;
    const char* expected;
  } cases[] = {
      {0.1, "0.1"},
      {1.0 / 3.0, "0.3333333333333333"},
      {100, "100"},
      {1.5e-7, "1.5e-7"},
      {0.000001, "0.000001"},
      {1.5e-6, "0.0000015"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {1.2e21, "1200000000000000000000"},
      {DBL_MAX, "1.7976931348623157e+308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {-0.0, "-0"},
      {0.0, "0"},
      {-2.5, "-2.5"},
      {123.456, "123.456"},
      {1e-7, "1e-7"},
      {std::nan(""), "NaN"},
      {-std::nan(""), "NaN"},
      {INFINITY, "Infinity"},
      {-INFINITY, "-Infinity"},
      {12345678901234567890.0, "12345678901234567000"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, Format(c.value)) << c.expected;
}

TEST(FormatDouble, ShortestTextReadsBackExactly) {
  uint64_t bits = 0x123456789abcdefULL;
  for (int i = 0; i < 20000; ++i) {
    // Unsigned overflow wraps by definition, so the same 20000 bit patterns come up on every run.
    bits = bits * 6364136223846793005ULL + 1442695040888963407ULL;
    double value;
    memcpy(&value, &bits, sizeof value);
    // NaN does not equal itself and would fail the comparison below.
    if (!std::isfinite(value)) continue;
    std::string text = Format(value);
    EXPECT_EQ(value, strtod(text.c_str(), nullptr)) << text;
  }
}

TEST(FormatDouble, SignificantDigitsMode) {
  struct Case {
    double value;
    int digits;
    const char* expected;
  } cases[] = {
      {1.0 / 3.0, 3, "0.333"}, {2.0 / 3.0, 3, "0.667"}, {123456, 2, "120000"},
      {0.5, 5, "0.5"},         {1e22, 1, "1e+22"},       {1.25, 2, "1.2"},  // ties go to even
      {9.99, 2, "10"},         {1.0 / 3.0, 30, "0.333333333333333314829616256247"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, Format(c.value, c.digits)) << c.expected;
}

TEST(FormatDouble, RefusesSmallBuffers) {
  EXPECT_EQ("<null>", Format(1.0, 0, 9));
  EXPECT_EQ("1", Format(1.0, 0, 10));
  // "1" and its NUL would fit in 14 bytes, but the 5 digits asked for enter the size check.
  EXPECT_EQ("<null>", Format(1.0, 5, 14));
  // 0.3333333333333333 needs 19 bytes with its NUL; k + 6 = 22 is the floor.
  EXPECT_EQ("<null>", Format(1.0 / 3.0, 0, 21));
  EXPECT_EQ("0.3333333333333333", Format(1.0 / 3.0, 0, 22));
  EXPECT_EQ("<null>", Format(1e20, 0, 21));  // 21 digits and the NUL do not fit
  // A digit count near the int limit must not wrap the size check.
  EXPECT_EQ("<null>", Format(1.0, INT_MAX, 256));
  // The smallest count for which adding 6 passes INT_MAX.
  EXPECT_EQ("<null>", Format(1.0, INT_MAX - 5, 256));
}
