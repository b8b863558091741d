// Reading back what OpenAL Soft's wave-file device wrote: the left channel of
// its 16-bit stereo data.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

// The left channel of a 16-bit stereo WAV file held in `wav` (a byte string or
// vector); empty when it holds no data chunk.
template <typename Bytes>
std::vector<int16_t> WaveLeftChannel(const Bytes& wav) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(wav.data());
  std::vector<int16_t> left;
  for (size_t at = 12; at + 8 <= wav.size();) {
    uint32_t size = 0;
    memcpy(&size, bytes + at + 4, 4);
    if (memcmp(bytes + at, "data", 4) == 0) {
      const size_t end = std::min<size_t>(wav.size(), at + 8 + size);
      for (size_t i = at + 8; i + 4 <= end; i += 4) {
        int16_t sample = 0;
        memcpy(&sample, bytes + i, 2);
        left.push_back(sample);
      }
      break;
    }
    at += 8 + static_cast<size_t>(size) + (size & 1);
  }
  return left;
}
