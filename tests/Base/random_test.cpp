/*
 * Checks the seeded generator against a separately written step of the same algorithm, then the
 * real, integer and 31-bit draws built on it. Most of the tests work on the global g_Random, so
 * they seed it before drawing and set the old-version flag back to false after use. The
 * multiply-with-carry test needs no seeding, because it passes its own two state words.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Base/Random.h"

namespace {

std::vector<uint32_t> Draw(int32_t seed, int n) {
  Random_SetSeed(seed);
  std::vector<uint32_t> out;
  for (int i = 0; i < n; ++i) out.push_back(Random_Next());
  return out;
}

// Straight from the published WELL512a, for an independent check.
uint32_t ReferenceWell(uint32_t* s, uint32_t* index, uint32_t mask) {
  uint32_t a, b, c, d;
  a = s[*index];
  c = s[(*index + 13) & 15];
  b = a ^ c ^ (a << 16) ^ (c << 15);
  c = s[(*index + 9) & 15];
  c ^= (c >> 11);
  a = s[*index] = b ^ c;
  d = a ^ ((a << 5) & mask);
  *index = (*index + 15) & 15;
  // The index has just stepped back one slot, since adding 15 modulo 16 subtracts 1 (0 becomes
  // 15). The old word there feeds the result that then overwrites it.
  a = s[*index];
  s[*index] = a ^ b ^ d ^ (a << 2) ^ (b << 18) ^ (c << 28);
  return s[*index];
}

}  // namespace

TEST(Random, SeedingFillsThirtyOneBitWords) {
  EXPECT_EQ(0, Random_SetSeed(0));
  // Seed 0 must still give nonzero words: from an all-zero state this xor-and-shift step would
  // yield 0 forever.
  EXPECT_EQ(38u, g_Random.state[0]);
  EXPECT_EQ(162u, g_Random.state[1]);
  EXPECT_EQ(0u, g_Random.index);
  Random_SetSeed(-123456789);
  EXPECT_EQ(-123456789, Random_GetSeed());
  for (uint32_t word : g_Random.state) EXPECT_EQ(0u, word & 0x80000000u);
}

TEST(Random, MatchesTheReferenceStepAndReplays) {
  Random_SetSeed(987654);
  uint32_t s[16];
  // Copied before the first draw, so that both generators start from the same words.
  memcpy(s, g_Random.state, sizeof s);
  uint32_t index = 0;
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(ReferenceWell(s, &index, 0xDA442D24u), Random_Next()) << i;
  EXPECT_EQ(Draw(42, 100), Draw(42, 100));
  EXPECT_NE(Draw(42, 100), Draw(43, 100));
}

// The older runtime's mask differs from the published one only in bit 2, and
// (a << 5) never has that bit set: both masks temper alike, so switching the
// flag mid-sequence leaves the draws unchanged.
TEST(Random, OldVersionMaskTempersLikeThePublishedOne) {
  std::vector<uint32_t> modern = Draw(7, 40);
  Random_SetSeed(7);
  std::vector<uint32_t> mixed;
  for (int i = 0; i < 20; ++i) mixed.push_back(Random_Next());
  Random_SetOldVersion(true);
  EXPECT_TRUE(g_Random.oldVersion);
  for (int i = 0; i < 20; ++i) mixed.push_back(Random_Next());
  Random_SetOldVersion(false);
  EXPECT_EQ(modern, mixed);

  uint32_t s[16];
  Random_SetSeed(7);
  memcpy(s, g_Random.state, sizeof s);
  uint32_t index = 0;
  Random_SetOldVersion(true);
  for (int i = 0; i < 200; ++i) ASSERT_EQ(ReferenceWell(s, &index, 0xDA442D20u), Random_Next());
  Random_SetOldVersion(false);
}

TEST(Random, RangesOfTheDerivedDraws) {
  Random_SetSeed(1);
  for (int i = 0; i < 10000; ++i) {
    double r = Random_Real(1);
    ASSERT_GE(r, 0.0);
    ASSERT_LT(r, 1.0);
    ASSERT_EQ(0.0, Random_Real(0));
    ASSERT_LT(Random_Int(-7), 7u);
    // The magnitude of INT32_MIN does not fit int32_t, but as an unsigned bound it is 0x80000000.
    ASSERT_LT(Random_Int(INT32_MIN), 0x80000000u);
    ASSERT_EQ(0u, Random_Next31() & 0x80000000u);
  }
  Random_SetSeed(5);
  uint32_t next = Random_Next();
  Random_SetSeed(5);
  // Reseeding makes Random_Real use the same word as next, scaled by 2^-32 into [0, 1) and then by
  // 10.
  EXPECT_DOUBLE_EQ(next * (1.0 / 4294967296.0) * 10.0, Random_Real(10));
}

TEST(Random, MultiplyWithCarry) {
  uint32_t z = 362436069, w = 521288629;
  uint32_t first = Random_MWC(&z, &w);
  // The low half is multiplied and the high half added as the carry: 36969 * 21989 + 5530 =
  // 812916871, which fits 32 bits.
  EXPECT_EQ(36969u * (362436069u & 0xFFFF) + (362436069u >> 16), z);
  EXPECT_EQ(18000u * (521288629u & 0xFFFF) + (521288629u >> 16), w);
  EXPECT_EQ((z << 16) | (w & 0xFFFF), first);
}
