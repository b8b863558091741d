/*
 * Checks the seeded byte table and the scrambling of a stream's bytes in place. Scrambling and
 * unscrambling must be given the same seed, start and length to restore the text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "Support/MemoryStream.h"
#include "Support/Scrambler.h"

TEST(Scrambler, TableIsAPermutationThatDependsOnTheSeed) {
  uint8_t a[256], b[256];
  Scrambler_BuildTable(1234, a);
  Scrambler_BuildTable(1235, b);
  // A set drops duplicates, so 256 entries mean that each byte value occurs once, which is what
  // makes the table reversible.
  EXPECT_EQ(256u, std::set<uint8_t>(a, a + 256).size());
  EXPECT_NE(0, memcmp(a, b, 256));
  int moved = 0;
  for (int i = 0; i < 256; ++i) moved += a[i] != i;
  EXPECT_GT(moved, 200);
}

TEST(Scrambler, UnscrambleUndoesScrambleOverTheRange) {
  const std::string text = "show_message(\"hello\"); x = 1;";
  for (int64_t start : {0, 5}) {
    // Length 0 reaches to the end of the data. From start 5, length 10 covers bytes 5 to 14, while
    // 1000 is cut at the text's 29 bytes.
    for (int64_t length : {0, 10, 1000}) {
      MemoryStream stream(0);
      stream.WriteBytes(text.data(), static_cast<int64_t>(text.size()));
      stream.size = stream.position;  // exactly the text
      Scrambler_Scramble(&stream, 99, start, length);
      std::string scrambled(reinterpret_cast<char*>(stream.data), text.size());
      EXPECT_EQ(text.substr(0, static_cast<size_t>(start)), scrambled.substr(0, static_cast<size_t>(start)));
      // Bytes after the range stay as they were.
      const size_t end = length <= 0 ? text.size() : std::min(text.size(), static_cast<size_t>(start + length));
      EXPECT_EQ(text.substr(end), scrambled.substr(end)) << start << " " << length;
      EXPECT_NE(text, scrambled);
      Scrambler_Unscramble(&stream, 99, start, length);
      EXPECT_EQ(text, std::string(reinterpret_cast<char*>(stream.data), text.size()));
    }
  }
  MemoryStream empty(0);
  Scrambler_Unscramble(&empty, 1, 0, 0);  // no data: nothing to do
  EXPECT_EQ(nullptr, empty.data);
}
