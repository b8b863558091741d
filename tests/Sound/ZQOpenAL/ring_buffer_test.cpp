// The capture ring: counts, wrapping, and a full ring keeping its oldest bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Sound/ZQOpenAL/RingBuffer.h"

namespace {

struct Step {
  char op;  // 'w' write, 'r' read
  std::string bytes;     // written, or expected back
  uint64_t length;       // asked for
  uint64_t done;         // bytes written or read
  uint64_t available;    // afterwards
};

TEST(RingBufferTest, WritesAndReadsWrapAndOverflowDropsTheNewest) {
  const Step steps[] = {
      {'w', "abcde", 5, 5, 5},
      {'r', "abc", 3, 3, 2},
      {'w', "fghij", 5, 5, 7},   // crosses the end of the data
      {'w', "klm", 3, 0, 7},     // full: 7 of 8 bytes, the rest dropped
      {'r', "defghij", 10, 7, 0},  // crosses the end too
      {'r', "", 4, 0, 0},
      {'w', "nopqrstuv", 9, 7, 7},  // only 7 fit
      {'r', "nopqrst", 7, 7, 0},
  };
  RingBuffer ring;
  RingBuffer_Init(&ring, 8);
  for (const Step& s : steps) {
    if (s.op == 'w') {
      EXPECT_EQ(s.done, RingBuffer_Write(&ring, s.bytes.data(), s.length)) << s.bytes;
    } else {
      std::vector<char> out(s.length + 1, '#');
      EXPECT_EQ(s.done, RingBuffer_Read(&ring, out.data(), s.length)) << s.bytes;
      EXPECT_EQ(s.bytes, std::string(out.data(), s.done));
      EXPECT_EQ('#', out[s.done]);  // nothing written past what was read
    }
    EXPECT_EQ(s.available, RingBuffer_Available(&ring)) << s.op << " " << s.bytes;
    EXPECT_EQ(7 - s.available, RingBuffer_Free(&ring));
  }
  RingBuffer_Destroy(&ring);
  EXPECT_EQ(nullptr, ring.data);
}

TEST(RingBufferTest, CaptureSizedRingHoldsOneByteLessThanItsCapacity) {
  RingBuffer ring;
  RingBuffer_Init(&ring, 64000);
  std::vector<uint8_t> block(2048, 0x5a);
  uint64_t total = 0;
  for (int i = 0; i < 40; ++i) total += RingBuffer_Write(&ring, block.data(), block.size());
  EXPECT_EQ(63999u, total);
  EXPECT_EQ(63999u, RingBuffer_Available(&ring));
  EXPECT_EQ(0u, RingBuffer_Free(&ring));
  RingBuffer_Destroy(&ring);
}

}  // namespace
