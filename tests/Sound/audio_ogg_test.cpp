// Ogg decoding into mixer buffers, sound information, the memory data source,
// and streaming channels on their threads, on a mixer context driven block by
// block.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Sound/Audio_Main.h"
#include "Sound/Audio_Ogg.h"
#include "Sound/ZQOpenAL/ContextFixture.h"

namespace {

std::vector<uint8_t> ReadOgg(const char* name) {
  std::ifstream in(std::string(ZQ_OGG_FIXTURES) + "/" + name + ".ogg", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A sound record over Ogg bytes held by the test.
std::unique_ptr<CAudioSound> MemorySound(const std::vector<uint8_t>& bytes, const char* name) {
  auto sound = std::make_unique<CAudioSound>();
  sound->SetFileName(name);
  sound->compressedData = bytes.data();
  sound->compressedLength = static_cast<int32_t>(bytes.size());
  sound->streamedFromMemory = true;
  return sound;
}

using OggTest = ContextFixture;

TEST_F(OggTest, WholeSoundsDecodeToTheExactFrameCount) {
  struct Case {
    const char* name;
    int channels;
    int frames;
    ALenum format;
  };
  const Case cases[] = {{"mono_1s", 1, 44100, AL_FORMAT_MONO16},
                        {"stereo_1s", 2, 44100, AL_FORMAT_STEREO16},
                        {"mono_2_5s", 1, 110250, AL_FORMAT_MONO16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = ReadOgg(c.name);
    ASSERT_GT(bytes.size(), 100u);
    auto sound = MemorySound(bytes, c.name);
    testing::internal::CaptureStdout();
    const ALuint buffer = g_OggAudio.DecodeWhole(sound.get());
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ("Decoding ogg " + std::string(c.name) + " ...\n", log);
    ASSERT_NE(0u, buffer);
    ALint size = 0, channels = 0, rate = 0;
    alGetBufferi(buffer, AL_SIZE, &size);
    alGetBufferi(buffer, AL_CHANNELS, &channels);
    alGetBufferi(buffer, AL_FREQUENCY, &rate);
    EXPECT_EQ(c.frames * 2 * c.channels, size);
    EXPECT_EQ(c.channels, channels);
    EXPECT_EQ(44100, rate);
    alDeleteBuffers(1, &buffer);
    EXPECT_EQ(AL_NO_ERROR, alGetError());
  }
}

TEST_F(OggTest, BadOrEmptyDataGivesNoBufferWithItsMessage) {
  std::vector<uint8_t> garbage(4000, 0x5A);
  auto bad = MemorySound(garbage, "noise.ogg");
  testing::internal::CaptureStdout();
  EXPECT_EQ(0u, g_OggAudio.DecodeWhole(bad.get()));
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, log.find("Decoding ogg noise.ogg ...\n")) << log;
  EXPECT_NE(std::string::npos, log.find(" opening ogg stream for noise.ogg\n")) << log;

  std::vector<uint8_t> none;
  auto empty = MemorySound(none, "empty.ogg");
  testing::internal::CaptureStdout();
  EXPECT_EQ(0u, g_OggAudio.DecodeWhole(empty.get()));
  EXPECT_EQ("", testing::internal::GetCapturedStdout());

  // Information of bad bytes leaves the record as it was.
  bad->length = -1;
  g_OggAudio.ReadInfo(bad.get());
  EXPECT_EQ(-1.0f, bad->length);
  EXPECT_EQ(0, bad->sampleRate);
}

TEST_F(OggTest, DamagedStreamGivesNoBufferWithAMessage) {
  // A page damaged near the end leaves the stream without a usable length.
  std::vector<uint8_t> bytes = ReadOgg("mono_2_5s");
  ASSERT_GT(bytes.size(), 3000u);
  for (size_t i = bytes.size() * 3 / 4; i < bytes.size() * 3 / 4 + 20; ++i) bytes[i] ^= 0xFF;
  auto sound = MemorySound(bytes, "damaged");
  testing::internal::CaptureStdout();
  EXPECT_EQ(0u, g_OggAudio.DecodeWhole(sound.get()));
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, log.find("ERROR: failed to allocate buffer of ")) << log;
  EXPECT_NE(std::string::npos, log.find(" bytes for sound damaged\n")) << log;
  EXPECT_EQ(AL_NO_ERROR, alGetError());
}

TEST_F(OggTest, SoundInformationFromMemory) {
  struct Case {
    const char* name;
    float seconds;
    int channels;
    int64_t frames;
  };
  const Case cases[] = {{"mono_2_5s", 2.5f, 1, 110250}, {"stereo_1s", 1.0f, 2, 44100}, {"loop_quarter", 0.25f, 1, 12000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = ReadOgg(c.name);
    auto sound = MemorySound(bytes, c.name);
    g_OggAudio.GetSoundInfo(sound.get());
    EXPECT_FLOAT_EQ(c.seconds, sound->length);
    EXPECT_EQ(c.channels, sound->channels);
    EXPECT_EQ(c.frames, sound->totalFrames);
    EXPECT_EQ(std::string(c.name) == "loop_quarter" ? 48000 : 44100, sound->sampleRate);
  }
}

TEST(OggMemorySource, ReadSeekAndTell) {
  std::vector<uint8_t> bytes(100);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  CAudioSound sound;
  sound.compressedData = bytes.data();
  sound.compressedLength = 100;
  SOggChannel state;
  state.sound = &sound;
  struct Case {
    int64_t offset;
    int origin;
    int result;
    long position;
  };
  // Applied in order from position 10.
  const Case cases[] = {{5, SEEK_CUR, 0, 15}, {0, SEEK_END, 0, 100}, {-30, SEEK_END, 0, 70},
                        {40, SEEK_SET, 0, 40}, {101, SEEK_SET, -1, 100}, {20, SEEK_SET, 0, 20},
                        {90, SEEK_CUR, -1, 100}, {3, 7, -1, 100}};
  state.readPosition = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(c.result, OggMemory_Seek(&state, c.offset, c.origin));
    EXPECT_EQ(c.position, OggMemory_Tell(&state));
  }
  uint8_t out[16] = {};
  OggMemory_Seek(&state, 90, SEEK_SET);
  EXPECT_EQ(10u, OggMemory_Read(out, 4, 4, &state));  // only 10 are left
  EXPECT_EQ(90, out[0]);
  EXPECT_EQ(99, out[9]);
  EXPECT_EQ(0u, OggMemory_Read(out, 1, 16, &state));
  EXPECT_EQ(0, OggMemory_Close(&state));
}

// The engine on the fixture's context, with streaming channels on threads.
class OggStreamTest : public ContextFixture {
 protected:
  void SetUp() override {
    ContextFixture::SetUp();
    g_Audio.enabled = true;
    g_Audio.noAudio = false;
    testing::internal::CaptureStdout();
    Audio_Init(nullptr);
    testing::internal::GetCapturedStdout();
  }
  void TearDown() override {
    Audio_Shutdown();
    g_Audio.enabled = false;
    ContextFixture::TearDown();
  }

  // Adds an asset sound and plays it on a new voice.
  CAudioVoice* Play(const std::vector<uint8_t>& bytes, bool loop) {
    g_Audio.assets.push_back(MemorySound(bytes, "stream"));
    const auto id = static_cast<int32_t>(g_Audio.assets.size() - 1);
    CAudioVoice* voice = Audio_AllocVoice(id, 1.0f);
    voice->soundId = id;
    voice->loop = loop;
    EXPECT_EQ(1, Audio_StartVoice(Audio_GetSound(id), voice));
    return voice;
  }

  // Waits for the streaming thread; false after a minute (a hung thread: a
  // busy machine may keep it waiting for seconds).
  template <typename Pred>
  static bool WaitFor(Pred pred) {
    const auto start = std::chrono::steady_clock::now();
    while (!pred()) {
      if (std::chrono::steady_clock::now() - start > std::chrono::minutes(1)) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  ALint State(ALuint source) {
    ALint state = 0;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    return state;
  }
  ALint Queued(ALuint source) {
    ALint n = 0;
    alGetSourcei(source, AL_BUFFERS_QUEUED, &n);
    return n;
  }
  ALint Processed(ALuint source) {
    ALint n = 0;
    alGetSourcei(source, AL_BUFFERS_PROCESSED, &n);
    return n;
  }
};

TEST_F(OggStreamTest, LoopingStreamWrapsWithoutAGap) {
  std::vector<uint8_t> bytes = ReadOgg("loop_10000");
  CAudioVoice* voice = Play(bytes, true);
  const ALuint source = g_Audio.sources[static_cast<size_t>(voice->sourceIndex)];
  ASSERT_TRUE(WaitFor([&] { return State(source) == AL_PLAYING; }));
  // About 1.4 s of mixing: the 10000-frame sound wraps six times, inside the
  // 16 KB halves. Each block waits until the thread has refilled and queued
  // again (the test mixes faster than real time).
  std::vector<float> left;
  for (int block = 0; block < 64; ++block) {
    ASSERT_TRUE(WaitFor([&] { return Processed(source) == 0 && Queued(source) == 2; }));
    std::vector<float> out = Block(1024);
    for (size_t i = 0; i < out.size(); i += 2) left.push_back(out[i]);
  }
  // A 441 Hz tone never stays near zero for more than a few samples.
  float peak = 0;
  int run = 0, longest = 0;
  for (size_t i = 64; i < left.size(); ++i) {
    peak = std::max(peak, std::fabs(left[i]));
    run = std::fabs(left[i]) < 0.004f ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  EXPECT_GT(peak, 0.1f);
  EXPECT_LT(longest, 8);
  SOggChannel* channel = g_OggAudio.GetChannel(voice->sourceIndex, -1);
  ASSERT_NE(nullptr, channel);
  EXPECT_GT(channel->completedBuffers, 6);
  Audio_Tick();
  EXPECT_TRUE(voice->active);
}

TEST_F(OggStreamTest, OnceStreamEndsAndItsVoiceFinishesAtTheNextUpdate) {
  std::vector<uint8_t> bytes = ReadOgg("loop_10000");
  CAudioVoice* voice = Play(bytes, false);
  const ALuint source = g_Audio.sources[static_cast<size_t>(voice->sourceIndex)];
  ASSERT_TRUE(WaitFor([&] { return State(source) == AL_PLAYING; }));
  for (int block = 0; block < 20 && State(source) == AL_PLAYING; ++block) Block(1024);
  EXPECT_NE(AL_PLAYING, State(source));
  EXPECT_TRUE(voice->active);
  ASSERT_TRUE(WaitFor([&] {
    Audio_Tick();
    return !voice->active;
  }));
  EXPECT_EQ(0, g_OggAudio.CountPlaying(Audio_GetSound(voice->soundId)));
}

TEST_F(OggStreamTest, StopPostedBeforeThePassWins) {
  std::vector<uint8_t> bytes = ReadOgg("mono_1s");
  g_Audio.assets.push_back(MemorySound(bytes, "stream"));
  CAudioVoice* voice = Audio_AllocVoice(0, 1.0f);
  voice->soundId = 0;
  ASSERT_EQ(1, Audio_StartVoice(Audio_GetSound(0), voice));
  Audio_StopVoice(voice, true);  // in the same frame, before the thread's pass
  EXPECT_TRUE(voice->stopPending);
  ASSERT_TRUE(WaitFor([&] {
    Audio_Tick();
    return !voice->active;
  }));
  const ALuint source = g_Audio.sources[static_cast<size_t>(voice->sourceIndex)];
  EXPECT_NE(AL_PLAYING, State(source));
  ALint queued = -1;
  alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
  EXPECT_EQ(0, queued);
}

TEST_F(OggStreamTest, ChannelsAreDealtToTheThreadsInTurn) {
  EXPECT_EQ(4, g_OggAudio.threadCount());
  EXPECT_EQ(128, g_OggAudio.channelTotal());
  std::vector<uint8_t> bytes = ReadOgg("mono_1s");
  auto sound = MemorySound(bytes, "s");
  // Source 5 is thread 1's slot 1; thread 1 serves 1, 5, 9, ...
  EXPECT_EQ(1, g_OggAudio.PlaySound(5, sound.get(), false, 1, -1, 0));
  SOggChannel* channel = g_OggAudio.GetChannel(5, -1);
  ASSERT_NE(nullptr, channel);
  EXPECT_EQ(5, channel->channelIndex);
  EXPECT_EQ(g_Audio.sources[5], channel->source);
  EXPECT_EQ(nullptr, g_OggAudio.GetChannel(4, -1));  // thread 0 not started
  g_OggAudio.StopSound(5);
  ASSERT_TRUE(WaitFor([&] { return g_OggAudio.CountPlaying(sound.get()) == 0; }));
}

// Counts that are not a multiple of the four threads (2 and 6 sources) still
// give every source its streaming channel: the first threads serve one more,
// and a sync group has room for that many sounds.
TEST_F(OggStreamTest, EverySourceHasAStreamingChannelWhateverTheCount) {
  std::vector<uint8_t> bytes = ReadOgg("mono_1s");
  auto sound = MemorySound(bytes, "s");
  for (const auto& [requested, sources] : {std::pair{2, 2}, std::pair{5, 6}, std::pair{7, 10}}) {
    SCOPED_TRACE(requested);
    testing::internal::CaptureStdout();
    Audio_SetChannelCount(requested);
    EXPECT_EQ("Audio setting channel count to " + std::to_string(sources) + "\n", testing::internal::GetCapturedStdout());
    EXPECT_EQ(sources, g_OggAudio.channelTotal());
    // A sync group holds as many sounds as the busiest thread has channels.
    const int32_t group = g_OggAudio.CreateSyncGroup(false);
    EXPECT_EQ((sources + 3) / 4, g_OggAudio.SyncGroup(group)->capacity());
    g_OggAudio.DestroySyncGroup(group);
    testing::internal::CaptureStdout();
    for (int index = 0; index < sources; ++index) {
      EXPECT_EQ(index / 4, g_OggAudio.PlaySound(index, sound.get(), false, 1, -1, 0)) << index;
      SOggChannel* channel = g_OggAudio.GetChannel(index, -1);
      ASSERT_NE(nullptr, channel) << index;
      EXPECT_EQ(index, channel->channelIndex);
      EXPECT_EQ(g_Audio.sources[static_cast<size_t>(index)], channel->source);
    }
    // An index past the pool still has none.
    EXPECT_EQ(-1, g_OggAudio.PlaySound(sources, sound.get(), false, 1, -1, 0));
    EXPECT_EQ("COggAudio::PlaySound- no streaming channel for source " + std::to_string(sources) + "\n",
              testing::internal::GetCapturedStdout());
    EXPECT_EQ(nullptr, g_OggAudio.GetChannel(sources, -1));
    for (int index = 0; index < sources; ++index) g_OggAudio.StopSound(index);
    // The threads may still be opening the stream: the sound stays until they
    // let go, as the runner keeps a destroyed stream until no channel plays it.
    ASSERT_TRUE(WaitFor([&] { return g_OggAudio.CountPlaying(sound.get()) == 0; }));
  }
}

TEST_F(OggStreamTest, MissingFileIsRefusedWithItsMessage) {
  CAudioSound sound;
  sound.SetFileName("no_such_music.ogg");
  sound.streamedFromFile = true;
  for (int call = 0; call < 2; ++call) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(-1, g_OggAudio.PlaySound(0, &sound, true, 1, -1, 0));
    EXPECT_EQ("COggAudio::PlaySound- could not find audio file for sound no_such_music.ogg\n",
              testing::internal::GetCapturedStdout());
  }
}

}  // namespace
