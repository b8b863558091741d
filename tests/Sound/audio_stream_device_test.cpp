// A looping Ogg stream played by the engine through the real output device:
// OpenAL Soft's wave-file backend records the mix, and the recording must hold
// the tone going on seamlessly where the sound wraps.
//
// The device plays in real time and the stream is decoded on threads, so the
// test runs frames until the recording holds what it needs, and judges the
// stream by its own samples: on a busy machine a device fed late writes
// silence in between, which is cut out before the tone is measured. (Whether
// the stream is ever late at its loop point is the mixer-driven
// OggStreamTest.LoopingStreamWrapsWithoutAGap's to judge: it mixes each block
// only once the stream has refilled.)
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Sound/Audio_Main.h"
#include "Sound/Audio_Ogg.h"
#include "Sound/ZQOpenAL/ZQOpenAL.h"
#include "WaveFile.h"

namespace fs = std::filesystem;

namespace {

// Sample counts between the rising zero crossings of the samples.
std::vector<size_t> Periods(const std::vector<int16_t>& samples) {
  std::vector<size_t> periods;
  size_t previous = 0;
  for (size_t i = 1; i < samples.size(); ++i) {
    if (samples[i - 1] >= 0 || samples[i] < 0) continue;
    if (previous != 0) periods.push_back(i - previous);
    previous = i;
  }
  return periods;
}

TEST(AudioStreamDevice, ALoopingStreamGoesOnSeamlesslyWhereItWraps) {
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
  // A quarter second of 480 Hz (120 whole periods) at 48000 Hz.
  std::ifstream in(std::string(ZQ_OGG_FIXTURES) + "/loop_quarter.ogg", std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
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
  // 1.1 s of the stream's own sound in the recording: the sound wraps four
  // times or more.
  constexpr size_t kHeard = 52800;
  const bool heard = FramesUntil(Audio_Tick, [] {
    std::vector<int16_t> sound = WaveWithoutSilences(WaveLeftChannelOfFile("zq-output.wav"));
    return sound.size() >= kHeard;
  });
  EXPECT_TRUE(voice->active);
  Audio_StopAll(true);
  // The stop reaches the streaming thread at its next pass.
  EXPECT_TRUE(FramesUntil(Audio_Tick, [voice] { return !voice->active; }));
  Audio_Shutdown();  // stops the mixer the engine started
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(nullptr, alcGetCurrentContext());
  g_Audio.enabled = false;

  const std::vector<int16_t> tone = WaveWithoutSilences(WaveLeftChannelOfFile("zq-output.wav"));
  fs::current_path(previous);
  fs::remove_all(folder);
  ASSERT_TRUE(heard) << log;
  ASSERT_GE(tone.size(), kHeard) << log;
  // Every period of the tone between its first and its last is whole: the
  // stream neither loses nor repeats samples where it wraps, nor anywhere else.
  int peak = 0;
  for (int16_t sample : tone) peak = std::max(peak, std::abs(static_cast<int>(sample)));
  EXPECT_GT(peak, 4000);
  const std::vector<size_t> periods = Periods(tone);
  ASSERT_GT(periods.size(), 500u);
  for (size_t i = 1; i + 1 < periods.size(); ++i) {
    EXPECT_GE(periods[i], 97u) << "period " << i << " of " << periods.size();
    EXPECT_LE(periods[i], 103u) << "period " << i << " of " << periods.size();
  }
}

}  // namespace
