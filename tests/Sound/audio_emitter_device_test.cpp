// A looping tone played on an emitter to the listener's right, through the real
// output device: OpenAL Soft's wave-file backend records the mix, and the
// recording must hold the tone in the right channel and silence in the left.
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
#include "Sound/ZQOpenAL/ZQOpenAL.h"
#include "WaveFile.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The interleaved samples of a 16-bit WAV file's data chunk.
std::vector<int16_t> Samples(const std::vector<uint8_t>& wav) {
  std::vector<int16_t> out;
  for (size_t at = 12; at + 8 <= wav.size();) {
    uint32_t size = 0;
    std::memcpy(&size, &wav[at + 4], 4);
    if (std::memcmp(&wav[at], "data", 4) == 0) {
      const size_t end = std::min(wav.size(), at + 8 + size);
      out.resize((end - at - 8) / 2);
      std::memcpy(out.data(), &wav[at + 8], out.size() * 2);
      break;
    }
    at += 8 + size + (size & 1);
  }
  return out;
}

// Samples of the right channel at or above the level in the recording so far.
size_t LoudOnTheRight(int level) {
  const std::vector<int16_t> samples = Samples(ReadFile("zq-output.wav"));
  size_t loud = 0;
  for (size_t i = 1; i < samples.size(); i += 2) loud += std::abs(static_cast<int>(samples[i])) >= level;
  return loud;
}

TEST(AudioEmitterDevice, AnEmitterToTheRightIsHeardOnlyInTheRightChannel) {
  char pattern[] = "/tmp/zq-emitter-XXXXXX";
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
  // A square wave of 1 kHz at 48000 Hz, looped.
  std::vector<int16_t> tone(480);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = (i / 24) % 2 == 0 ? 8000 : -8000;
  auto sound = std::make_unique<CAudioSound>();
  sound->SetFileName("square");
  alGenBuffers(1, &sound->alBuffer);
  alBufferData(sound->alBuffer, AL_FORMAT_MONO16, tone.data(), static_cast<ALsizei>(tone.size() * 2), 48000);
  g_Audio.assets.push_back(std::move(sound));
  g_Audio.names.emplace_back("square");

  // The listener looks along +z with +y up, so its right is -x.
  const int32_t emitter = Audio_CreateEmitter();
  Audio_SetEmitterPosition(emitter, -200, 0, 0);
  const int32_t voice = Audio_PlaySound(emitter, 0, 1, 1);
  EXPECT_GT(voice, kAudioVoiceBase);
  // The device plays in real time: frames run until a tenth of a second of
  // the square is recorded.
  EXPECT_TRUE(FramesUntil(Audio_Tick, [] { return LoudOnTheRight(4000) >= 4800; }));
  EXPECT_TRUE(Audio_IsPlaying(voice));
  Audio_StopAll(true);
  Audio_Shutdown();  // stops the mixer the engine started
  const std::string log = testing::internal::GetCapturedStdout();
  g_Audio.enabled = false;
  g_Audio.emitters.clear();
  g_Audio.nextVoiceId = kAudioVoiceBase + 1;

  const std::vector<int16_t> samples = Samples(ReadFile("zq-output.wav"));
  fs::current_path(previous);
  fs::remove_all(folder);
  ASSERT_GT(samples.size(), 2u * 4800) << log;
  int leftPeak = 0, rightPeak = 0;
  for (size_t i = 0; i + 1 < samples.size(); i += 2) {
    leftPeak = std::max(leftPeak, std::abs(static_cast<int>(samples[i])));
    rightPeak = std::max(rightPeak, std::abs(static_cast<int>(samples[i + 1])));
  }
  EXPECT_GT(rightPeak, 4000) << log;
  EXPECT_LT(leftPeak, 40) << log;
}

}  // namespace
