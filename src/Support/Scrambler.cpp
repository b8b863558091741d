// Scrambler: the identity shuffled by kSwaps swaps of neighbouring entries.
// The swap positions step through the table by an odd amount derived from the
// seed, so every entry is visited; the start position comes from the seed too.
#include "Support/Scrambler.h"

#include <algorithm>

#include "Support/MemoryStream.h"

namespace {

constexpr int kSwaps = 10007;

void Apply(MemoryStream* stream, const uint8_t table[256], int64_t start, int64_t length) {
  if (stream == nullptr || stream->data == nullptr || start < 0 || start >= stream->size) return;
  int64_t end = length <= 0 ? stream->size : std::min(stream->size, start + length);
  for (int64_t i = start; i < end; ++i) stream->data[i] = table[stream->data[i]];
}

}  // namespace

void Scrambler_BuildTable(int32_t seed, uint8_t table[256]) {
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);
  uint32_t mixed = static_cast<uint32_t>(seed) * 2654435761u;
  uint32_t at = mixed & 255;
  uint32_t step = ((mixed >> 8) % 255) | 1;
  for (int i = 0; i < kSwaps; ++i) {
    at = (at + step) & 255;
    std::swap(table[at], table[(at + 1) & 255]);
  }
}

void Scrambler_Scramble(MemoryStream* stream, int32_t seed, int64_t start, int64_t length) {
  uint8_t table[256];
  Scrambler_BuildTable(seed, table);
  Apply(stream, table, start, length);
}

void Scrambler_Unscramble(MemoryStream* stream, int32_t seed, int64_t start, int64_t length) {
  uint8_t table[256];
  uint8_t inverse[256];
  Scrambler_BuildTable(seed, table);
  for (int i = 0; i < 256; ++i) inverse[table[i]] = static_cast<uint8_t>(i);
  Apply(stream, inverse, start, length);
}
