/*
 * Checks how formatted and integer appends grow a StringBuilder and keep its text, length and
 * capacity in step. Blocks grown by StringBuilder_AppendF are released with free, those of
 * StringBuilder_AppendInt with MemFree, so each test ends with the call that matches its appends.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Base/StringBuilder.h"
#include "Platform/MemoryManager.h"

TEST(StringBuilder, PlainFormatGrowsOnceByHalf) {
  std::string hundred(100, 'q');
  StringBuilder b;
  StringBuilder_AppendF(&b, hundred.c_str(), 0);
  // 100 * 3 / 2 = 150, which leaves room for the terminator.
  EXPECT_EQ(150, b.capacity);
  EXPECT_EQ(100, b.length);
  EXPECT_EQ(hundred, b.data);
  free(b.data);
}

TEST(StringBuilder, LongConversionRetriesWithLargerBlock) {
  std::string hundred(100, 'q');
  StringBuilder b;
  StringBuilder_AppendF(&b, "%s", hundred.c_str());
  EXPECT_EQ(108, b.capacity);  // 24 first, then 108 after one retry
  EXPECT_EQ(100, b.length);
  EXPECT_EQ(hundred, b.data);
  free(b.data);
}

TEST(StringBuilder, ManyAppendsKeepTheWholeText) {
  StringBuilder b;
  std::string expected;
  for (int i = 0; i < 500; ++i) {
    // Pieces with and without "fizz" vary in length, so the block fills up at uneven points.
    StringBuilder_AppendF(&b, "%d,%s;", i, i % 3 == 0 ? "fizz" : "");
    expected += std::to_string(i) + "," + (i % 3 == 0 ? "fizz" : "") + ";";
  }
  EXPECT_EQ(expected, b.data);
  EXPECT_EQ(static_cast<int>(expected.size()), b.length);
  // Strictly less, because the terminator needs a byte that length does not count.
  EXPECT_LT(b.length, b.capacity);
  free(b.data);
}

TEST(StringBuilder, AppendIntUsesTheMemoryManager) {
  StringBuilder b;
  StringBuilder_AppendInt(&b, -42);
  EXPECT_EQ(3, b.length);
  EXPECT_EQ(6, b.capacity);  // (3 + 1) * 3 / 2
  EXPECT_GE(MemoryManager_BlockSize(b.data), 6u);  // a block of the manager, pool or big
  StringBuilder_AppendInt(&b, 2147483647);
  StringBuilder_AppendInt(&b, 0);
  EXPECT_STREQ("-4221474836470", b.data);
  // 3 characters, then 10, then 1.
  EXPECT_EQ(14, b.length);
  MemFree(b.data);
}
