// MurmurHash3_x86_32: blocks of four little-endian bytes mixed with
// 0xCC9E2D51 / 0x1B873593, h = 5h + 0xE6546B64, then the tail and fmix32.
#include "Base/MurmurHash3.h"

#include <cstring>

namespace {

inline uint32_t Rotl(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }

// Each step can be undone, so distinct inputs keep distinct results while high bits are spread
// into low ones.
inline uint32_t Fmix32(uint32_t h) {
  h ^= h >> 16;
  h *= 0x85EBCA6B;
  h ^= h >> 13;
  h *= 0xC2B2AE35;
  h ^= h >> 16;
  return h;
}

}  // namespace

uint32_t Hash_Murmur3(const void* data, size_t length, uint32_t seed) {
  constexpr uint32_t c1 = 0xCC9E2D51, c2 = 0x1B873593;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  const size_t blocks = length / 4;
  uint32_t h = seed;

  for (size_t i = 0; i < blocks; ++i) {
    uint32_t k;
    // Copying also permits data at any alignment.
    memcpy(&k, bytes + 4 * i, 4);  // x86-64 is little-endian, as the hash wants
    k *= c1;
    k = Rotl(k, 15);
    k *= c2;
    h ^= k;
    h = Rotl(h, 13);
    h = h * 5 + 0xE6546B64;
  }

  const uint8_t* tail = bytes + blocks * 4;
  uint32_t k = 0;
  // The cases fall through to gather the leftover bytes: length 7 has one block and then bytes 4
  // to 6. With no remainder h is left alone.
  switch (length & 3) {
    case 3:
      k ^= uint32_t(tail[2]) << 16;
      [[fallthrough]];
    case 2:
      k ^= uint32_t(tail[1]) << 8;
      [[fallthrough]];
    case 1:
      k ^= tail[0];
      k *= c1;
      k = Rotl(k, 15);
      k *= c2;
      h ^= k;
  }

  // Trailing zero bytes leave k at 0 and h unchanged, so only the length tells such inputs apart.
  h ^= uint32_t(length);
  return Fmix32(h);
}

// An empty text also hashes to 0, as null does; Hash_StringEqual still tells them apart.
uint32_t Hash_String(const char* text) {
  if (text == nullptr) return 0;
  return Hash_Murmur3(text, strlen(text), 0);
}

bool Hash_StringEqual(const char* a, const char* b) {
  if (a == b) return true;
  if (a == nullptr || b == nullptr) return false;
  return strcmp(a, b) == 0;
}
