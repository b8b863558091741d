// The legacy sound layer through the real output device: OpenAL Soft's
// wave-file backend records the mix of a WAV sound and then of the music
// player's Ogg stream, each heard in turn.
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

#include "IO/LoadSave.h"
#include "Sound/Audio_Main.h"
#include "Sound/Sound_Main.h"
#include "Sound/ZQOpenAL/ZQOpenAL.h"
#include "WaveFile.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A fifth of a second of a 16-bit square wave at 48000 Hz.
std::vector<uint8_t> SquareWav() {
  const uint32_t frames = 9600;
  std::vector<uint8_t> out;
  auto put32 = [&](uint32_t v) { out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); };
  auto put16 = [&](uint16_t v) { out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)}); };
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  put32(36 + frames * 2);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32(16);
  put16(1);
  put16(1);
  put32(48000);
  put32(96000);
  put16(2);
  put16(16);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  put32(frames * 2);
  for (uint32_t i = 0; i < frames; ++i) put16(static_cast<uint16_t>((i / 50) % 2 == 0 ? 8000 : -8000));
  return out;
}

// How many samples in a row at the end of the recording are below the level.
size_t QuietAtTheEnd(const std::vector<int16_t>& left, int level) {
  size_t quiet = 0;
  for (size_t i = left.size(); i > 0 && std::abs(left[i - 1]) < level; --i) ++quiet;
  return quiet;
}

// The loud samples after the first tenth of a second of quiet that follows a
// loud sample: the music's, after the WAV sound and the pause.
size_t LoudAfterThePause(const std::vector<int16_t>& left) {
  size_t at = 0, quiet = 0, loud = 0;
  while (at < left.size() && std::abs(left[at]) < 2000) ++at;
  for (; at < left.size() && quiet < 4800; ++at) quiet = std::abs(left[at]) < 300 ? quiet + 1 : 0;
  for (; at < left.size(); ++at) loud += std::abs(left[at]) >= 2000;
  return loud;
}

TEST(SoundLegacyDevice, AWavSoundAndThenTheMusicReachTheOutput) {
  char pattern[] = "/tmp/zq-legacy-device-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(pattern));
  const fs::path folder = pattern, previous = fs::current_path();
  const std::string home = getenv("HOME") != nullptr ? getenv("HOME") : "";
  fs::current_path(folder);
  setenv("HOME", pattern, 1);
  setenv("XDG_CONFIG_HOME", pattern, 1);
  setenv("ALSOFT_CONF", ZQ_AUDIO_TEST_DIR "/alsoft-wave.conf", 1);
  setenv("ALSOFT_DRIVERS", "wave", 1);
  SaveArea_SetGameName("legacydevice");
  const std::vector<uint8_t> wav = SquareWav();
  ASSERT_TRUE(File_WriteSave("square.wav", wav.data(), wav.size()));
  fs::create_directories(folder / "assets");
  fs::copy_file(std::string(ZQ_OGG_FIXTURES) + "/mono_1s.ogg", folder / "assets" / "theme.ogg");

  testing::internal::CaptureStdout();
  g_Audio.noAudio = false;
  g_Audio.enabled = false;
  SND_Init();
  ASSERT_NE(nullptr, alcGetCurrentContext());
  ASSERT_EQ(0, Sound_Add("square.wav", 0, true));
  CSound* sound = Sound_Get(0);
  SND_Play(sound->fileName.c_str(), sound->GetSoundId(), false);
  EXPECT_TRUE(SND_IsPlaying(sound->fileName.c_str(), sound->slot));
  // The sound ends, then a tenth of a second of silence is recorded after it.
  EXPECT_TRUE(FramesUntil(SoundTick, [&] { return !SND_IsPlaying(sound->fileName.c_str(), sound->slot); }));
  EXPECT_TRUE(FramesUntil(SoundTick, [] {
    const std::vector<int16_t> left = WaveLeftChannelOfFile("zq-output.wav");
    const size_t quiet = QuietAtTheEnd(left, 300);
    return quiet >= 4800 && quiet < left.size();
  }));
  SND_Play("theme.mp3", -1, false);
  EXPECT_TRUE(SND_IsPlaying("theme.mp3", -1));
  // A tenth of a second of the music is recorded.
  EXPECT_TRUE(FramesUntil(SoundTick, [] { return LoudAfterThePause(WaveLeftChannelOfFile("zq-output.wav")) >= 4800; }));
  SND_Quit();
  Sound_Free();
  SND_ClearSlots();
  Audio_Shutdown();
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(nullptr, alcGetCurrentContext());
  EXPECT_NE(std::string::npos, log.find("playing assets/theme.ogg\n")) << log;

  const std::vector<int16_t> left = WaveLeftChannel(ReadFile("zq-output.wav"));
  fs::current_path(previous);
  setenv("HOME", home.c_str(), 1);
  fs::remove_all(folder);
  ASSERT_FALSE(left.empty()) << log;
  // The square: loud from its onset for about a fifth of a second, both signs.
  size_t at = 0;
  while (at < left.size() && std::abs(left[at]) < 2000) ++at;
  ASSERT_LT(at + 9000, left.size()) << "the WAV sound was not heard";
  int high = 0, low = 0;
  for (size_t i = at; i < at + 9000; ++i) {
    high = std::max<int>(high, left[i]);
    low = std::min<int>(low, left[i]);
  }
  EXPECT_GT(high, 4000);
  EXPECT_LT(low, -4000);
  // Then a twentieth of a second of silence or more (the device may drop a few
  // samples on a loaded machine, so shorter quiet runs do not count), then
  // the music's tone.
  size_t quiet = 0;
  for (; at < left.size() && quiet < 2400; ++at) quiet = std::abs(left[at]) < 300 ? quiet + 1 : 0;
  ASSERT_EQ(2400u, quiet) << "no pause between the sound and the music";
  while (at < left.size() && std::abs(left[at]) < 2000) ++at;
  ASSERT_LT(at + 4800, left.size()) << "the music was not heard";
  int peak = 0;
  for (size_t i = at; i < at + 4800; ++i) peak = std::max(peak, std::abs(static_cast<int>(left[i])));
  EXPECT_GT(peak, 5000);
}

}  // namespace
