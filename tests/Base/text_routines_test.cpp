/*
 * Checks the text helpers: number and hex formatting, trimming, copying, '#' conversion and line
 * splitting. Results go into a caller's buffer, into the text itself, or into blocks that the
 * tests release with MemFree. Line splitting takes two calls, as the count from Text_CountLines
 * tells Text_SplitLines how many entries to fill.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "Base/TextRoutines.h"
#include "Platform/MemoryManager.h"
#include "Support/FrameTimer.h"

TEST(TextRoutines, FromIntRadixTable) {
  struct Case {
    int32_t value;
    int radix;
    const char* expected;
  } cases[] = {
      {255, 16, "ff"},        {0, 10, "0"},           {-255, 16, "-ff"},          {5, 2, "101"},
      {35, 36, "z"},          {INT_MIN, 10, "-2147483648"}, {INT_MAX, 10, "2147483647"},
      {INT_MIN, 2, "-10000000000000000000000000000000"}, {7, 1, ""}, {7, 37, ""},
  };
  for (const Case& c : cases) {
    // The longest result, INT_MIN in radix 2, takes a sign, 32 digits and a terminator: 34 bytes.
    char buffer[40];
    EXPECT_STREQ(c.expected, Text_FromIntRadix(c.value, buffer, c.radix)) << c.value << " r" << c.radix;
  }
}

TEST(TextRoutines, TrimmedCopyDropsEveryByteBelow33AsSigned) {
  char* target = static_cast<char*>(MemAlloc(4));  // the old string is freed
  // As signed chars 0xC3 is -61, 0xA9 is -87 and 0x80 is -128, all below 33, so they go from the
  // ends like blanks. The space between a and b stays.
  Text_TrimmedCopy(&target, " \t\xC3\xA9 a b\r\n\x80");
  EXPECT_STREQ("a b", target);
  Text_TrimmedCopy(&target, " \n ");
  EXPECT_STREQ("", target);
  MemFree(target);
}

TEST(TextRoutines, StringCopyCopiesTheTerminator) {
  char buffer[8];
  memset(buffer, 'x', sizeof buffer);
  String_Copy(buffer, "abc");
  // Five bytes are compared so that the 'x' after the terminator shows nothing was written past
  // it.
  EXPECT_EQ(0, memcmp(buffer, "abc\0x", 5));
}

TEST(TextRoutines, DuplicateAndReplaceKeepOwnCopies) {
  EXPECT_EQ(nullptr, Text_Duplicate(nullptr));
  const char text[] = "caf\xC3\xA9";
  char* copy = Text_Duplicate(text);
  ASSERT_NE(nullptr, copy);
  EXPECT_NE(text, copy);
  EXPECT_STREQ(text, copy);
  // Replacing a text by itself keeps it: the copy is made before the old one goes.
  Text_Replace(&copy, copy);
  EXPECT_STREQ(text, copy);
  Text_Replace(&copy, "b");
  EXPECT_STREQ("b", copy);
  Text_Replace(&copy, nullptr);
  EXPECT_EQ(nullptr, copy);
}

TEST(TextRoutines, ToHexWritesHighHalfFirstInEitherCase) {
  const uint8_t bytes[] = {0x00, 0x0F, 0xA5, 0xFF};
  // Two digits for each of the four bytes, plus the terminator.
  char out[9];
  memset(out, 'x', sizeof out);
  Text_ToHex(bytes, sizeof bytes, out);
  EXPECT_STREQ("000fa5ff", out);
  Text_ToHex(bytes, sizeof bytes, out, true);
  EXPECT_STREQ("000FA5FF", out);
  // With no input bytes the terminator is still written, replacing the earlier text.
  Text_ToHex(bytes, 0, out);
  EXPECT_STREQ("", out);
}

TEST(TextRoutines, HashToNewline) {
  char text[] = "a#b\\#c";
  // The result is the new length: the six characters lose the backslash, which keeps its '#' from
  // becoming a newline.
  EXPECT_EQ(5, Text_HashToNewline(text));
  EXPECT_STREQ("a\nb#c", text);

  // With this global flag set the text stays as it is and its full length is returned. It is
  // cleared again below for the tests that follow.
  FrameTimerGameFlag = true;
  char kept[] = "a#b\\#c";
  EXPECT_EQ(6, Text_HashToNewline(kept));
  EXPECT_STREQ("a#b\\#c", kept);
  FrameTimerGameFlag = false;
}

namespace {

std::vector<std::string> Split(const char* source) {
  std::string copy(source);
  int count = Text_CountLines(copy.c_str());
  char** lines = Text_SplitLines(copy.data(), count);
  std::vector<std::string> result;
  for (int i = 0; i < count; ++i) {
    EXPECT_NE(nullptr, lines[i]) << "line " << i << " of " << count << " promised but not filled";
    // The entries are copied before the array and the local text go away; a null one is replaced,
    // since std::string cannot be built from null.
    result.push_back(lines[i] != nullptr ? lines[i] : "<null>");
  }
  MemFree(lines);
  return result;
}

}  // namespace

TEST(TextRoutines, CountAndSplitLinesAgree) {
  struct Case {
    const char* text;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\r\nb\nc", {"a", "b", "c"}},
      {"a\n", {"a", ""}},
      {"a\r\n", {"a"}},  // a text ending in CR LF or a lone CR has no empty last line
      {"a\r", {"a"}},
      {"a\rb\r", {"a", "b"}},
      {"a\r\n\n", {"a", "", ""}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"a\r\rb", {"a", "", "b"}},
      {"a\n\r\nb", {"a", "", "b"}},
      {"\nx", {"", "x"}},
      {"single", {"single"}},
  };
  // In "a\r\n\n" the CR LF pair is one break ending "a"; the last LF ends an empty line and opens
  // another, giving three.
  for (const Case& c : cases) EXPECT_EQ(c.lines, Split(c.text)) << c.text;
  EXPECT_EQ(0, Text_CountLines(""));
  EXPECT_EQ(0, Text_CountLines(nullptr));
  char empty[] = "";
  EXPECT_EQ(nullptr, Text_SplitLines(empty, 3));
  char text[] = "a\nb";
  EXPECT_EQ(nullptr, Text_SplitLines(text, 0));
}

TEST(TextRoutines, SplitLinesStopsAtCount) {
  char text[] = "a\nb\nc";
  // The text has three lines, but only the two asked for are read back.
  char** lines = Text_SplitLines(text, 2);
  EXPECT_STREQ("a", lines[0]);
  EXPECT_STREQ("b", lines[1]);
  MemFree(lines);
}
