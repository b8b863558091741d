// A looping Ogg stream played by the engine through the real output device:
// OpenAL Soft's wave-file backend records the mix, and the recording must hold
// the tone without a gap where the sound wraps.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "Sound/Audio_Main.h"
#include "Sound/Audio_Ogg.h"
#include "Sound/ZQOpenAL/ZQOpenAL.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The left channel of a 16-bit stereo WAV file; empty when it is not one.
std::vector<int16_t> LeftChannel(const std::vector<uint8_t>& wav) {
  std::vector<int16_t> left;
  for (size_t at = 12; at + 8 <= wav.size();) {
    uint32_t size = 0;
    std::memcpy(&size, &wav[at + 4], 4);
    if (std::memcmp(&wav[at], "data", 4) == 0) {
      const size_t end = std::min(wav.size(), at + 8 + size);
      for (size_t i = at + 8; i + 4 <= end; i += 4) {
        int16_t sample = 0;
        std::memcpy(&sample, &wav[i], 2);
        left.push_back(sample);
      }
      break;
    }
    at += 8 + size + (size & 1);
  }
  return left;
}

TEST(AudioStreamDevice, LoopingStreamHasNoGapAtTheLoopPoint) {
  char pattern[] = "/tmp/zq-stream-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(pattern));
  const fs::path folder = pattern, previous = fs::current_path();
  fs::current_path(folder);
  setenv("HOME", pattern, 1);
  setenv("XDG_CONFIG_HOME", pattern, 1);
  setenv("ALSOFT_CONF", ZQ_AUDIO_TEST_DIR "/alsoft-wave.conf", 1);
  setenv("ALSOFT_DRIVERS", "wave", 1);

  testing::internal::CaptureStdout();
  g_Audio.noAudio = false;
  g_Audio.enabled = true;
  ASSERT_TRUE(Audio_StartDevice());
  Audio_Init(nullptr);
  // A quarter second of 480 Hz (a whole number of periods) at 48000 Hz.
  const std::vector<uint8_t> bytes = ReadFile(std::string(ZQ_OGG_FIXTURES) + "/loop_quarter.ogg");
  auto sound = std::make_unique<CAudioSound>();
  sound->SetFileName("loop_quarter");
  sound->compressedData = bytes.data();
  sound->compressedLength = static_cast<int32_t>(bytes.size());
  sound->streamedFromMemory = true;
  g_Audio.assets.push_back(std::move(sound));
  CAudioVoice* voice = Audio_AllocVoice(0, 1);
  ASSERT_NE(nullptr, voice);
  voice->soundId = 0;
  voice->loop = true;
  ASSERT_EQ(1, Audio_StartVoice(Audio_GetSound(0), voice));
  // 1.5 s of frames: the sound wraps five times.
  for (int frame = 0; frame < 90; ++frame) {
    Audio_Tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
  }
  EXPECT_TRUE(voice->active);
  Audio_StopAll(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  Audio_Tick();
  EXPECT_FALSE(voice->active);
  Audio_Shutdown();  // stops the mixer the engine started
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(nullptr, alcGetCurrentContext());
  g_Audio.enabled = false;

  const std::vector<int16_t> left = LeftChannel(ReadFile("zq-output.wav"));
  fs::current_path(previous);
  fs::remove_all(folder);
  ASSERT_GT(left.size(), 48000u) << log;
  size_t onset = 0;
  while (onset < left.size() && std::abs(left[onset]) < 1000) ++onset;
  ASSERT_LT(onset + 48000, left.size()) << "the tone is shorter than a second";
  // One second from the onset: four loop points, never more than a few
  // samples near zero in a row.
  int run = 0, longest = 0, peak = 0;
  for (size_t i = onset; i < onset + 48000; ++i) {
    peak = std::max(peak, std::abs(static_cast<int>(left[i])));
    run = std::abs(left[i]) < 300 ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  EXPECT_GT(peak, 4000);
  EXPECT_LT(longest, 8);
}

}  // namespace
