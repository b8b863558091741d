// The growth rule of growing blocks at sizes past a third of the 32-bit range,
// where the rule worked out in 32 bits wrapped.
#include <gtest/gtest.h>

#include <cstdint>

#include "Base/GrowthRule.h"

namespace {

constexpr int64_t kInt32Max = INT32_MAX;

TEST(GrowthRule, HalfAgainWithoutWrappingUpToTheLimit) {
  struct Case {
    int64_t current, needed, limit, want;
  } cases[] = {
      {6, 8, kInt32Max, 9},                  // half again is enough
      {0, 4, kInt32Max, 6},                  // nothing yet: half again the need
      {4, 100, kInt32Max, 150},              // half again is short: half again the need
      // An empty buffer given 716 MB: 32 bits wrapped this to a negative size.
      {750000001, 750000001, 0x7FFFFFF0, 1125000001},
      // The largest text the value appends take, and its block.
      {0, 1431655754, 0x7FFFFFF0, 2147483631},
      {1431655744, 1431655745, kInt32Max, 2147483616},
      {1500000000, 1500000001, kInt32Max, kInt32Max},  // half again is past the limit: the limit
      {kInt32Max - 1, kInt32Max, kInt32Max, kInt32Max},
      {100, kInt32Max, kInt32Max, kInt32Max},          // the need itself at the limit
      {100, kInt32Max + int64_t{1}, kInt32Max, -1},    // past it: no block can hold it
      {0, int64_t{3} << 31, kInt32Max, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.want, Growth_HalfAgain(c.current, c.needed, c.limit)) << c.current << " " << c.needed;
}

}  // namespace
