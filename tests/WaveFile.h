// Reading back what OpenAL Soft's wave-file device wrote: the left channel of
// its 16-bit stereo data, also while the device is still writing it (its
// header then gives the largest lengths, and the file holds what was written
// so far). The device writes in real time, so a test waits for what it needs
// to be in the file rather than for a time; and on a busy machine the device
// may be fed late and write silence meanwhile, which is not the sound's.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

// Runs `frame` (the engine's frame work) at about 60 a second until `done`
// holds; false after a minute (a hung device or thread, not a slow one).
template <typename Frame, typename Done>
bool FramesUntil(Frame frame, Done done) {
  const auto start = std::chrono::steady_clock::now();
  while (!done()) {
    if (std::chrono::steady_clock::now() - start > std::chrono::minutes(1)) return false;
    frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
  }
  return true;
}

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

// The left channel of the WAV file at `path` as it is now; empty when there is
// none yet.
inline std::vector<int16_t> WaveLeftChannelOfFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  return WaveLeftChannel(bytes);
}

// The samples with the device's silences cut out: every run of at least
// `shortest` samples below `level` (the dither's noise, and the edges of its
// fades in and out). What is left is the sound's own samples in order (a
// device fed late resumes where it was), less a few of its quietest.
inline std::vector<int16_t> WaveWithoutSilences(const std::vector<int16_t>& samples, size_t shortest = 16,
                                                int level = 64) {
  std::vector<int16_t> out;
  size_t quietFrom = 0;
  for (size_t i = 0; i <= samples.size(); ++i) {
    if (i < samples.size() && std::abs(samples[i]) < level) continue;
    if (i - quietFrom < shortest) out.insert(out.end(), samples.begin() + quietFrom, samples.begin() + i);
    if (i < samples.size()) out.push_back(samples[i]);
    quietFrom = i + 1;
  }
  return out;
}
