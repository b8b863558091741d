// Pausing and seeking streamed sounds through the engine's operations, with the
// streaming channels on their threads and the mixer driven block by block.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "Sound/Audio_Main.h"
#include "Sound/Audio_Ogg.h"
#include "Sound/ZQOpenAL/AL_Context.h"
#include "Sound/ZQOpenAL/ContextFixture.h"

namespace {

class StreamControlTest : public ContextFixture {
 protected:
  void SetUp() override {
    ContextFixture::SetUp();
    g_Audio.enabled = true;
    g_Audio.noAudio = false;
    testing::internal::CaptureStdout();
    Audio_Init(nullptr);
    testing::internal::GetCapturedStdout();
    std::ifstream in(std::string(ZQ_OGG_FIXTURES) + "/mono_2_5s.ogg", std::ios::binary);
    bytes_.assign(std::istreambuf_iterator<char>(in), {});
    auto sound = std::make_unique<CAudioSound>();
    sound->SetFileName("stream");
    sound->compressedData = bytes_.data();
    sound->compressedLength = static_cast<int32_t>(bytes_.size());
    sound->streamedFromMemory = true;
    g_Audio.assets.push_back(std::move(sound));
    g_Audio.names.emplace_back("stream");
  }
  void TearDown() override {
    Audio_Shutdown();
    g_Audio.enabled = false;
    g_Audio.nextVoiceId = kAudioVoiceBase + 1;
    ContextFixture::TearDown();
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
  ALint State() {
    ALint state = 0;
    alGetSourcei(source_, AL_SOURCE_STATE, &state);
    return state;
  }
  // Frames into the current buffer, read under the context's lock as the
  // mixer and the streaming thread change it (the interface answers 0 for a
  // source that is not playing); all bits set when there is no such source.
  uint32_t Offset() {
    ContextLock lock;
    const ALsource* source = lock.context != nullptr ? FindSource(lock.context, source_) : nullptr;
    return source != nullptr ? source->offset : ~0u;
  }
  ALint Queued() {
    ALint n = 0;
    alGetSourcei(source_, AL_BUFFERS_QUEUED, &n);
    return n;
  }
  ALint Processed() {
    ALint n = 0;
    alGetSourcei(source_, AL_BUFFERS_PROCESSED, &n);
    return n;
  }
  // Mixes `blocks` blocks of 4,096 frames (at 48 kHz, less than one streaming
  // buffer each), waiting after each for the thread to take the heard buffer
  // back and, with `refilled`, to queue it again. False when it does not.
  bool Mix(int blocks, bool refilled) {
    for (int i = 0; i < blocks; ++i) {
      Block(4096);
      if (!WaitFor([&] { return Processed() == 0 && (!refilled || Queued() == 2); })) return false;
    }
    return true;
  }
  int32_t Play() {
    const int32_t voice = Audio_PlaySimpleSound(0, 0, 1);
    CAudioVoice* v = Audio_FindVoice(voice);
    EXPECT_NE(nullptr, v);
    source_ = v != nullptr ? Audio_SourceOf(v) : 0;
    return voice;
  }

  std::vector<uint8_t> bytes_;
  ALuint source_ = 0;
};

TEST_F(StreamControlTest, APauseBeforeTheThreadStartsTheSoundHasNoEffect) {
  const int32_t voice = Play();
  Audio_PauseSound(voice);  // the play command is still pending
  ASSERT_TRUE(WaitFor([&] { return State() == AL_PLAYING; }));
  EXPECT_FALSE(Audio_IsPaused(voice));
  Block(1024);
  EXPECT_GT(Offset(), 0u);
}

TEST_F(StreamControlTest, ASeekOnAPausedStreamRestartsThereAndStaysPaused) {
  const int32_t voice = Play();
  ASSERT_TRUE(WaitFor([&] { return State() == AL_PLAYING && Queued() == 2; }));
  Block(1024);
  Block(1024);
  Audio_PauseSound(voice);
  ASSERT_EQ(AL_PAUSED, State());
  ASSERT_GT(Offset(), 0u);
  Audio_SetTrackPos(voice, 1.5f);
  // The thread restarts the channel at 1.5 s with fresh buffers, then pauses it.
  ASSERT_TRUE(WaitFor([&] { return State() == AL_PAUSED && Offset() == 0 && Queued() == 2; }));
  EXPECT_TRUE(Audio_IsPaused(voice));
  EXPECT_FLOAT_EQ(1.5f, Audio_GetTrackPos(voice));
  Block(1024);  // a paused source does not move
  EXPECT_EQ(0u, Offset());
  Audio_ResumeSound(voice);
  EXPECT_EQ(AL_PLAYING, State());
  Block(4800);  // 0.1 s
  EXPECT_NEAR(1.6, Audio_GetTrackPos(voice), 0.002);
}

// A position set in the frame whose stop the thread has not taken yet leaves
// the stop as it is: the stream ends (it was sought and played on).
TEST_F(StreamControlTest, ASeekAfterAStopInOneFrameLeavesTheStop) {
  const int32_t voice = Play();
  ASSERT_TRUE(WaitFor([&] { return State() == AL_PLAYING && Queued() == 2; }));
  CAudioVoice* v = Audio_FindVoice(voice);
  ASSERT_NE(nullptr, v);
  Audio_StopVoice(v, true);
  Audio_SetTrackPos(voice, 1.0f);
  ASSERT_TRUE(WaitFor([&] { return State() != AL_PLAYING; }));
  Block(4096);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_NE(AL_PLAYING, State());
}

// A streamed voice given a listener mask keeps it through a seek: the channel
// played its source again with the mask it started with.
TEST_F(StreamControlTest, AStreamKeepsTheMaskItWasGivenThroughASeek) {
  const int32_t voice = Play();
  ASSERT_TRUE(WaitFor([&] { return State() == AL_PLAYING && Queued() == 2; }));
  Block(1024);
  ASSERT_NE(0u, Offset());
  Audio_SetVoiceMask(voice, 0);
  Audio_SetTrackPos(voice, 1.0f);
  // The streaming thread takes the seek at one of its passes and plays the
  // source again from the start of fresh buffers.
  ASSERT_TRUE(WaitFor([&] { return State() == AL_PLAYING && Queued() == 2 && Offset() == 0; }));
  ContextLock lock;
  const ALsource* source = lock.context != nullptr ? FindSource(lock.context, source_) : nullptr;
  ASSERT_NE(nullptr, source);
  EXPECT_EQ(0, source->playMask);
}

// A position past the end of a stream that does not loop ends it (the stream
// played on from where it was while its position read the end).
TEST_F(StreamControlTest, APositionPastTheEndEndsTheStream) {
  const int32_t voice = Play();
  ASSERT_TRUE(WaitFor([&] { return State() == AL_PLAYING && Queued() == 2; }));
  Audio_SetTrackPos(voice, 100.0f);
  ASSERT_TRUE(WaitFor([&] { return State() != AL_PLAYING; }));
  Block(4096);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_NE(AL_PLAYING, State());
}

// A position that is not a finite number is refused: the stream plays on where
// it was and reports a position in it.
TEST_F(StreamControlTest, ASeekToNoFiniteNumberIsRefused) {
  const int32_t voice = Play();
  ASSERT_TRUE(WaitFor([&] { return State() == AL_PLAYING && Queued() == 2; }));
  Block(4800);
  for (const float seconds : {std::nanf(""), std::numeric_limits<float>::infinity()}) {
    SCOPED_TRACE(seconds);
    testing::internal::CaptureStdout();
    Audio_SetTrackPos(voice, seconds);
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, said.find("audio_sound_set_track_position : position ")) << said;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_NEAR(0.1, Audio_GetTrackPos(voice), 0.002);
  }
}

// A seek in the last buffer of a stream that does not loop, after its
// decoder ran out, plays the stream again from there to its end.
TEST_F(StreamControlTest, ASeekAfterTheDecoderRanOutPlaysOnToTheEnd) {
  const int32_t voice = Play();
  ASSERT_TRUE(WaitFor([&] { return State() == AL_PLAYING && Queued() == 2; }));
  // 2.5 s in buffers of 8,192 frames: 13 full ones and a last one of 3,754
  // frames. The decoder runs out once 13 buffers (2.41 s) are heard. Mix to
  // 2.47 s, inside the last buffer. Every block up to there that hands a
  // buffer back gets the next one queued (the last, partial one too, in the
  // 27th block), and the mix waits for it: a block mixed with the refill still
  // decoding runs the source dry, the source stops and is started again on
  // the next buffer, and the frames of that block are not heard, so the mix
  // would end short of the last buffer. Only the 29th block's hand-back
  // finds nothing more to decode.
  ASSERT_TRUE(Mix(28, true));
  ASSERT_TRUE(Mix(1, false));
  // The thread hands back the heard buffer and, with nothing left to decode,
  // queues no other: one buffer stays (waited for, as the thread runs on a
  // busy machine at its own pace).
  ASSERT_TRUE(WaitFor([&] { return Queued() == 1; })) << Queued();
  Audio_SetTrackPos(voice, 0.0f);
  ASSERT_TRUE(WaitFor([&] { return Queued() == 2 && Offset() == 0; }));
  // Two seconds more with the queue kept full (the whole stream is 2.5 s).
  EXPECT_TRUE(Mix(23, true));
}

// A looped stream without a single frame of sound ends: a rewind that
// yields nothing again is the end, not a reason to rewind once more.
TEST_F(StreamControlTest, ALoopedStreamWithoutSoundEnds) {
  std::ifstream in(std::string(ZQ_OGG_FIXTURES) + "/no_frames.ogg", std::ios::binary);
  bytes_.assign(std::istreambuf_iterator<char>(in), {});
  ASSERT_FALSE(bytes_.empty());
  CAudioSound* sound = g_Audio.assets.back().get();
  sound->compressedData = bytes_.data();
  sound->compressedLength = static_cast<int32_t>(bytes_.size());
  const int32_t voice = Audio_PlaySimpleSound(0, 1, 1);
  EXPECT_TRUE(WaitFor([&] {
    Audio_Tick();
    return !Audio_IsPlaying(voice);
  }));
}

}  // namespace
