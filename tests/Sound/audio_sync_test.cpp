// Synchronised groups (their own thread mixing stems at one timeline position
// into the group's source), streams from the save area or the bundle, and the
// audio debug switches.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "IO/LoadSave.h"
#include "Run/Startup_State.h"
#include "Sound/Audio_Main.h"
#include "Sound/Audio_Ogg.h"
#include "Sound/ZQOpenAL/ContextFixture.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Every 16-bit sample of a sound, decoded from its bytes.
std::vector<int16_t> DecodeAll(CAudioSound* sound) {
  SOggChannel state;
  state.Reset(sound);
  EXPECT_EQ(0, state.OpenMemory());
  std::vector<int16_t> samples;
  char chunk[4096];
  int bitstream = 0;
  for (long got; (got = ov_read(&state.decoder, chunk, sizeof chunk, &bitstream)) > 0;)
    samples.insert(samples.end(), reinterpret_cast<int16_t*>(chunk), reinterpret_cast<int16_t*>(chunk + got));
  state.ClearDecoder();
  return samples;
}

// Polls until `done` holds; false after a minute (a hung thread: a busy
// machine may keep the group's thread waiting for seconds).
template <typename Done>
bool WaitFor(Done done) {
  const auto start = std::chrono::steady_clock::now();
  while (!done() && std::chrono::steady_clock::now() - start < std::chrono::minutes(1))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return done();
}

class AudioSyncTest : public ContextFixture {
 protected:
  void SetUp() override {
    ContextFixture::SetUp();
    g_Audio.enabled = true;
    g_Audio.noAudio = false;
    Audio_Init(nullptr);
    for (const char* name : {"mono_1s", "loop_10000"}) {
      bytes_.push_back(ReadFile(std::string(ZQ_OGG_FIXTURES) + "/" + name + ".ogg"));
      auto sound = std::make_unique<CAudioSound>();
      sound->SetFileName(name);
      sound->compressedData = bytes_.back().data();
      sound->compressedLength = static_cast<int32_t>(bytes_.back().size());
      sound->streamedFromMemory = true;
      g_Audio.assets.push_back(std::move(sound));
      g_Audio.names.emplace_back(name);
    }
    // An uncompressed sound.
    g_Audio.assets.push_back(std::make_unique<CAudioSound>());
    g_Audio.names.emplace_back("plain");
  }
  void TearDown() override {
    Audio_Shutdown();
    g_Audio.enabled = false;
    g_Audio.nextVoiceId = kAudioVoiceBase + 1;
    ContextFixture::TearDown();
  }

  static ALint Queued(OggSyncThread* group) {
    ALint queued = 0;
    alGetSourcei(group->source(), AL_BUFFERS_QUEUED, &queued);
    return queued;
  }

  std::vector<std::vector<uint8_t>> bytes_;
};

TEST_F(AudioSyncTest, TheGroupsOutputIsTheSumOfItsStems) {
  const int32_t g = Audio_CreateSyncGroup(true);
  EXPECT_EQ(0, Audio_PlayInSyncGroup(g, 0));
  EXPECT_EQ(1, Audio_PlayInSyncGroup(g, 1));
  const std::vector<int16_t> a = DecodeAll(Audio_GetSound(0)), b = DecodeAll(Audio_GetSound(1));
  ASSERT_EQ(44100u, a.size());
  ASSERT_EQ(10000u, b.size());
  EXPECT_FALSE(Audio_IsSyncGroupPlaying(g));
  Audio_StartSyncGroup(g);
  EXPECT_TRUE(Audio_IsSyncGroupPlaying(g));
  OggSyncThread* group = g_OggAudio.SyncGroup(g);
  ASSERT_TRUE(WaitFor([&] { return Queued(group) == 2; }));
  // Two blocks of 8192 mono frames are queued ahead of the start, none heard.
  EXPECT_EQ(16384, group->queuedPosition());
  EXPECT_FLOAT_EQ(0.0f, Audio_GetSyncGroupPosition(g));
  auto expectBlock = [&](int32_t half, int64_t start) {
    const int16_t* out = group->outputHalf(half);
    int mismatches = 0;
    for (int64_t t = 0; t < 8192; ++t) {
      const int32_t sum = a[static_cast<size_t>((start + t) % 44100)] + b[static_cast<size_t>((start + t) % 10000)];
      if (out[t] != std::clamp(sum, -32767, 32767)) ++mismatches;
    }
    EXPECT_EQ(0, mismatches) << "block at " << start;
  };
  expectBlock(0, 0);
  expectBlock(1, 8192);
  // Playing the first block through frees its buffer: the thread mixes the
  // third into it, the shorter stem wrapped to its own position.
  for (int i = 0; i < 7; ++i) Block(1600);
  ASSERT_TRUE(WaitFor([&] { return group->queuedPosition() == 3 * 8192; }));
  expectBlock(0, 16384);
  // The place heard is inside the second block, not the third block mixed.
  EXPECT_GE(Audio_GetSyncGroupPosition(g), 8192.0f / 44100.0f);
  EXPECT_LT(Audio_GetSyncGroupPosition(g), 16384.0f / 44100.0f);
  Audio_StopSyncGroup(g);
  EXPECT_FALSE(Audio_IsSyncGroupPlaying(g));
  EXPECT_TRUE(WaitFor([&] { return Queued(group) == 0; }));
  // Started again and, while it plays, started and stopped in one frame: the
  // second start is ignored, the stop is not.
  Audio_StartSyncGroup(g);
  ASSERT_TRUE(WaitFor([&] { return Queued(group) == 2; }));
  testing::internal::CaptureStdout();
  Audio_StartSyncGroup(g);
  Audio_StopSyncGroup(g);
  EXPECT_TRUE(WaitFor([&] { return Queued(group) == 0; })) << "the stop was lost";
  g_OggAudio.Update(g_Audio.voices);
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("already playing"));
  Audio_DestroySyncGroup(g);
  EXPECT_EQ(nullptr, g_OggAudio.SyncGroup(g));
  EXPECT_EQ(-1, Audio_GetSyncGroupPosition(g));
}

// A stream destroyed while a group plays it stays with the group, which reads
// it at every block and opens it again at every start; it goes, and its slot
// is given out again, once the group is destroyed.
TEST_F(AudioSyncTest, ADestroyedStreamStaysWithTheGroupThatPlaysIt) {
  const std::string path = std::string(ZQ_OGG_FIXTURES) + "/mono_1s.ogg";
  auto stream = std::make_unique<CAudioSound>();
  stream->streamedFromFile = stream->streamedFromMemory = true;
  stream->SetFileName(path.c_str());
  stream->SetResolvedPath(path.c_str());
  g_Audio.streams.push_back(std::move(stream));
  const int32_t g = Audio_CreateSyncGroup(true);
  ASSERT_EQ(0, Audio_PlayInSyncGroup(g, kAudioStreamBase));
  Audio_StartSyncGroup(g);
  OggSyncThread* group = g_OggAudio.SyncGroup(g);
  ASSERT_TRUE(WaitFor([&] { return Queued(group) == 2; }));
  EXPECT_EQ(1, Audio_DestroyStream(kAudioStreamBase));
  EXPECT_EQ(nullptr, Audio_GetSound(kAudioStreamBase));
  // Blocks played through: the group mixes more of the stream meanwhile, and
  // a stop and a start open it again.
  for (int i = 0; i < 3; ++i) {
    for (int k = 0; k < 7; ++k) Block(1600);
    ASSERT_TRUE(WaitFor([&] { return group->queuedPosition() >= (3 + i) * 8192; }));
    Audio_Tick();
  }
  Audio_StopSyncGroup(g);
  Audio_StartSyncGroup(g);
  ASSERT_TRUE(WaitFor([&] { return Queued(group) == 2; }));
  Audio_Tick();
  ASSERT_FALSE(g_Audio.streams.empty());
  EXPECT_NE(nullptr, g_Audio.streams[0]) << "freed while the group holds it";
  EXPECT_TRUE(Audio_IsSyncGroupPlaying(g));
  Audio_DestroySyncGroup(g);
  Audio_Tick();
  EXPECT_EQ(nullptr, g_Audio.streams[0]);
}

// A stop and a start in one step, in that order, start a playing group again
// from the beginning; the other order leaves it stopped.
TEST_F(AudioSyncTest, AStopAndAStartInOneStepKeepTheirOrder) {
  const int32_t g = Audio_CreateSyncGroup(true);
  ASSERT_EQ(0, Audio_PlayInSyncGroup(g, 0));
  Audio_StartSyncGroup(g);
  OggSyncThread* group = g_OggAudio.SyncGroup(g);
  ASSERT_TRUE(WaitFor([&] { return Queued(group) == 2; }));
  for (int k = 0; k < 7; ++k) Block(1600);
  ASSERT_TRUE(WaitFor([&] { return group->queuedPosition() == 3 * 8192; }));
  Audio_StopSyncGroup(g);
  Audio_StartSyncGroup(g);
  EXPECT_TRUE(Audio_IsSyncGroupPlaying(g));
  ASSERT_TRUE(WaitFor([&] { return group->queuedPosition() == 2 * 8192; })) << "not started again";
  EXPECT_EQ(2, Queued(group));
  ALint state = 0;
  alGetSourcei(group->source(), AL_SOURCE_STATE, &state);
  EXPECT_EQ(AL_PLAYING, state);
}

// The mix is limited before it becomes an integer: a stem a million times
// too loud gives full scale of its own sign, and silence stays silence.
TEST_F(AudioSyncTest, ALoudStemClipsToItsOwnSign) {
  Audio_GetSound(0)->gain = 1000000;
  const int32_t g = Audio_CreateSyncGroup(true);
  ASSERT_EQ(0, Audio_PlayInSyncGroup(g, 0));
  const std::vector<int16_t> a = DecodeAll(Audio_GetSound(0));
  Audio_StartSyncGroup(g);
  OggSyncThread* group = g_OggAudio.SyncGroup(g);
  ASSERT_TRUE(WaitFor([&] { return Queued(group) == 2; }));
  const int16_t* out = group->outputHalf(0);
  int mismatches = 0;
  for (size_t t = 0; t < 8192; ++t) mismatches += out[t] != (a[t] > 0 ? 32767 : (a[t] < 0 ? -32767 : 0));
  EXPECT_EQ(0, mismatches);
  testing::internal::CaptureStdout();
  Audio_SetGain(0, 0, std::nanf(""));
  Audio_SetGain(0, 0, -std::numeric_limits<float>::infinity());
  const std::string said = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, said.find("audio_sound_gain : gain nan is not a finite number\n")) << said;
  EXPECT_NE(std::string::npos, said.find("audio_sound_gain : gain -inf is not a finite number\n")) << said;
  EXPECT_FLOAT_EQ(1000000, Audio_GetGain(0));
}

// Member 0 gives the format and rate even when its stream holds no frames:
// stereo blocks of 4096 frames at the stereo member's rate.
TEST_F(AudioSyncTest, AnEmptyFirstMemberGivesTheFormat) {
  for (const char* name : {"no_frames_stereo", "stereo_1s"}) {
    bytes_.push_back(ReadFile(std::string(ZQ_OGG_FIXTURES) + "/" + name + ".ogg"));
    auto sound = std::make_unique<CAudioSound>();
    sound->SetFileName(name);
    sound->compressedData = bytes_.back().data();
    sound->compressedLength = static_cast<int32_t>(bytes_.back().size());
    sound->streamedFromMemory = true;
    g_Audio.assets.push_back(std::move(sound));
  }
  const int32_t g = Audio_CreateSyncGroup(true);
  ASSERT_EQ(0, Audio_PlayInSyncGroup(g, 3));
  ASSERT_EQ(1, Audio_PlayInSyncGroup(g, 4));
  const std::vector<int16_t> b = DecodeAll(Audio_GetSound(4));
  Audio_StartSyncGroup(g);
  OggSyncThread* group = g_OggAudio.SyncGroup(g);
  ASSERT_TRUE(WaitFor([&] { return Queued(group) == 2; }));
  EXPECT_EQ(2 * 4096, group->queuedPosition());
  ALint first = 0, channels = 0, frequency = 0;
  alGetSourcei(group->source(), AL_BUFFER, &first);
  alGetBufferi(static_cast<ALuint>(first), AL_CHANNELS, &channels);
  alGetBufferi(static_cast<ALuint>(first), AL_FREQUENCY, &frequency);
  EXPECT_EQ(2, channels);
  EXPECT_EQ(44100, frequency);
  EXPECT_TRUE(std::equal(b.begin(), b.begin() + 8192, group->outputHalf(0)));
}

TEST_F(AudioSyncTest, RefusalsAndAFullGroup) {
  testing::internal::CaptureStdout();
  const int32_t g = Audio_CreateSyncGroup(false);
  EXPECT_EQ(-1, Audio_PlayInSyncGroup(g, 2));
  EXPECT_EQ(-1, Audio_PlayInSyncGroup(g, 77));
  EXPECT_EQ(0, Audio_PlayInSyncGroup(g + 5, 0));  // no such group
  EXPECT_EQ(32, g_OggAudio.SyncGroup(g)->capacity());
  for (int32_t k = 0; k < 32; ++k) EXPECT_EQ(k, Audio_PlayInSyncGroup(g, k % 2));
  EXPECT_EQ(32, Audio_PlayInSyncGroup(g, 0));
  EXPECT_EQ(33, Audio_PlayInSyncGroup(g, 0));
  const std::string said = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, said.find("Error: cannot play uncompressed sounds in a sync group\n"));
  EXPECT_NE(std::string::npos, said.find("Error: no sound exists for soundid 77\n"));
  EXPECT_NE(std::string::npos, said.find("Too many sounds added to sync group, not adding this one.\n"));
  g_Audio.noAudio = true;
  EXPECT_EQ(-1, Audio_PlayInSyncGroup(g, 0));
  g_Audio.noAudio = false;
}

TEST_F(AudioSyncTest, AGroupWithAMissingFileGoesAway) {
  auto missing = std::make_unique<CAudioSound>();
  missing->streamedFromFile = true;
  missing->SetFileName("/nonexistent/stem.ogg");
  missing->SetResolvedPath("/nonexistent/stem.ogg");
  g_Audio.assets.push_back(std::move(missing));
  const int32_t g = Audio_CreateSyncGroup(true);
  ASSERT_EQ(0, Audio_PlayInSyncGroup(g, 3));
  Audio_StartSyncGroup(g);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(WaitFor([&] {
    Audio_Tick();
    return g_OggAudio.SyncGroup(g) == nullptr;
  }));
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("failed to open stream file!\n"));
}

TEST_F(AudioSyncTest, DebugSwitches) {
  g_CommandLine.debugOverlayFlags = 2;
  Audio_SyncGroupDebug(0);
  EXPECT_EQ(0x20, g_CommandLine.debugOverlayFlags);
  EXPECT_EQ(0, g_OggAudio.debugSyncGroup());
  Audio_Debug(true);
  EXPECT_EQ(0x10, g_CommandLine.debugOverlayFlags);
  Audio_SyncGroupDebug(-1);
  EXPECT_EQ(0, g_CommandLine.debugOverlayFlags);
  EXPECT_EQ(-1, g_OggAudio.debugSyncGroup());
}

// The streamed-audio debug view of a playing group: the count line, a box per
// buffer queued on its source with the play marker on the first, and a line
// per member with its file, frames, channels and rate, green while playing.
TEST_F(AudioSyncTest, TheStreamedAudioViewShowsTheDebugGroup) {
  std::vector<COggAudio::DebugLine> lines;
  std::vector<COggAudio::DebugBox> boxes;
  g_OggAudio.DebugView(&lines, &boxes);
  EXPECT_TRUE(lines.empty()) << "no debug group";
  g_OggAudio.SetDebugSyncGroup(999);  // names no group
  g_OggAudio.DebugView(&lines, &boxes);
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ("Audio Sync Count " + std::to_string(g_OggAudio.syncGroupCount()), lines[0].text);

  const int32_t g = Audio_CreateSyncGroup(true);
  ASSERT_EQ(0, Audio_PlayInSyncGroup(g, 0));
  ASSERT_EQ(1, Audio_PlayInSyncGroup(g, 1));
  Audio_StartSyncGroup(g);
  OggSyncThread* group = g_OggAudio.SyncGroup(g);
  ASSERT_TRUE(WaitFor([&] { return Queued(group) == 2; }));
  g_OggAudio.SetDebugSyncGroup(g);
  lines.clear();
  boxes.clear();
  g_OggAudio.DebugView(&lines, &boxes);
  ASSERT_EQ(4u, lines.size());
  EXPECT_EQ("Audio Sync Count " + std::to_string(g_OggAudio.syncGroupCount()) + " Debug " + std::to_string(g) +
                ", 2 channels, 0 fails",
            lines[0].text);
  EXPECT_EQ("2 buffers queued", lines[1].text);
  EXPECT_EQ(220.0f, lines[1].x);
  EXPECT_EQ("Channel 0 : mono_1s : 44100 bytes 1 channels 44100 hz synclen 44100 (16384)", lines[2].text);
  EXPECT_EQ("Channel 1 : loop_10000 : 10000 bytes 1 channels 44100 hz synclen 10000 (6384)", lines[3].text);
  for (size_t i = 2; i < 4; ++i) EXPECT_EQ(0xFF00FF00u, lines[i].colour) << "playing and audible";
  // Two buffer boxes and the marker at the start of the first.
  ASSERT_EQ(3u, boxes.size());
  EXPECT_EQ(10.0f, boxes[0].x);
  EXPECT_EQ(10.0f, boxes[1].x);
  EXPECT_EQ(1.0f, boxes[1].w);
  EXPECT_EQ(115.0f, boxes[2].x);
  Audio_StopSyncGroup(g);
  // Destroyed, the debug group names no group: the count line alone.
  Audio_DestroySyncGroup(g);
  lines.clear();
  g_OggAudio.DebugView(&lines, &boxes);
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ("Audio Sync Count " + std::to_string(g_OggAudio.syncGroupCount()), lines[0].text);
  g_OggAudio.SetDebugSyncGroup(-1);
}

TEST_F(AudioSyncTest, StreamsPreferTheSaveArea) {
  char pattern[] = "/tmp/zq-streams-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(pattern));
  const fs::path folder = pattern, previous = fs::current_path();
  const std::string home = getenv("HOME") != nullptr ? getenv("HOME") : "";
  fs::current_path(folder);
  setenv("HOME", pattern, 1);
  SaveArea_SetGameName("streams");
  fs::create_directories(folder / "assets");
  std::ofstream(folder / "assets" / "both.ogg") << "bundle";
  std::ofstream(folder / "assets" / "bundle.ogg") << "bundle";
  ASSERT_TRUE(File_WriteSave("both.ogg", "save", 4));
  testing::internal::CaptureStdout();
  const int32_t both = Audio_CreateStream("both.ogg");
  const int32_t bundle = Audio_CreateStream("bundle.ogg");
  EXPECT_EQ(-1, Audio_CreateStream("none.ogg"));
  EXPECT_EQ(-1, Audio_DestroyStream(250000));
  const std::string said = testing::internal::GetCapturedStdout();
  EXPECT_EQ(kAudioStreamBase, both);
  EXPECT_EQ(kAudioStreamBase + 1, bundle);
  char path[FILE_PATH_MAX];
  File_SavePath(path, "both.ogg");
  EXPECT_STREQ(path, Audio_GetSound(both)->resolvedPath);
  File_BundlePath(path, "bundle.ogg");
  EXPECT_STREQ(path, Audio_GetSound(bundle)->resolvedPath);
  EXPECT_TRUE(Audio_GetSound(both)->Streams());
  EXPECT_NE(std::string::npos, said.find("create stream 300000\n"));
  EXPECT_NE(std::string::npos, said.find("audio_create_stream : could not file file 'none.ogg'\n"));
  EXPECT_NE(std::string::npos, said.find("audio_destroy_stream : Invalid stream id: 250000\n"));
  EXPECT_EQ(1, Audio_DestroyStream(both));
  EXPECT_EQ(nullptr, Audio_GetSound(both));
  Audio_Tick();  // nothing plays it: the slot is emptied
  testing::internal::CaptureStdout();
  EXPECT_EQ(-1, Audio_DestroyStream(both));
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  EXPECT_EQ(both, Audio_CreateStream("bundle.ogg"));  // the slot is reused
  fs::current_path(previous);
  setenv("HOME", home.c_str(), 1);
  fs::remove_all(folder);
}

}  // namespace
