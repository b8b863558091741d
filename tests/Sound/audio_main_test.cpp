// The audio engine core: sound id ranges, the source pool, voice allocation
// and stealing, fading and immediate stops, and the channel count, on a mixer
// context driven block by block.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Sound/Audio_Main.h"
#include "Sound/ZQOpenAL/ALc_Internal.h"
#include "Sound/ZQOpenAL/ContextFixture.h"

namespace {

class AudioEngineTest : public ContextFixture {
 protected:
  void SetUp() override {
    ContextFixture::SetUp();
    g_Audio.enabled = true;
    g_Audio.noAudio = false;
    testing::internal::CaptureStdout();
    Audio_Init(nullptr);
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
    // One asset: a second of silence-free tone in a mixer buffer.
    std::vector<int16_t> tone(48000);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<int16_t>((i % 100) * 100);
    tone_ = tone;
    auto sound = std::make_unique<CAudioSound>();
    sound->SetFileName("tone.wav");
    alGenBuffers(1, &sound->alBuffer);
    alBufferData(sound->alBuffer, AL_FORMAT_MONO16, tone_.data(), static_cast<ALsizei>(tone_.size() * 2), 48000);
    g_Audio.assets.push_back(std::move(sound));
  }
  void TearDown() override {
    Audio_Shutdown();
    g_Audio.enabled = false;
    g_Audio.nextVoiceId = kAudioVoiceBase + 1;
    ContextFixture::TearDown();
  }

  // Plays asset 0 looped with a priority, as the play operations do.
  CAudioVoice* Play(float priority) {
    CAudioVoice* voice = Audio_AllocVoice(0, priority);
    if (voice == nullptr) return nullptr;
    voice->soundId = 0;
    voice->voiceId = g_Audio.nextVoiceId++;
    voice->priority = priority;
    voice->loop = true;
    EXPECT_EQ(1, Audio_StartVoice(Audio_GetSound(0), voice));
    return voice;
  }
  ALint State(const CAudioVoice* voice) {
    ALint state = 0;
    alGetSourcei(g_Audio.sources[static_cast<size_t>(voice->sourceIndex)], AL_SOURCE_STATE, &state);
    return state;
  }

  std::vector<int16_t> tone_;
};

TEST_F(AudioEngineTest, StartUpBuildsThePoolOf128Sources) {
  EXPECT_EQ(128, g_Audio.sourceCount);
  EXPECT_EQ(128, g_Audio.maxVoices);
  EXPECT_EQ(128u, g_Audio.sources.size());
  EXPECT_EQ(kAudioVoiceBase + 1, g_Audio.nextVoiceId);
  CAudioVoice* first = Play(1);
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(kAudioVoiceBase + 1, first->voiceId);
  EXPECT_EQ(0, first->sourceIndex);
  EXPECT_EQ(AL_PLAYING, State(first));
  EXPECT_TRUE(Audio_IsVoicePlaying(first));
  EXPECT_EQ(first, Audio_FindVoice(kAudioVoiceBase + 1));
}

TEST_F(AudioEngineTest, SoundIdsResolveByRange) {
  g_Audio.bufferSounds.push_back(std::make_unique<CAudioSound>());
  g_Audio.bufferSounds.push_back(nullptr);
  g_Audio.queues.push_back(std::make_unique<CAudioSound>());
  g_Audio.streams.push_back(std::make_unique<CAudioSound>());
  g_Audio.streams.push_back(std::make_unique<CAudioSound>());
  g_Audio.streams[1]->destroyed = true;
  struct Case {
    int32_t id;
    CAudioSound* expected;
  };
  const Case cases[] = {{0, g_Audio.assets[0].get()},
                        {1, nullptr},  // the asset count itself
                        {-1, nullptr},
                        {100000, g_Audio.bufferSounds[0].get()},
                        {100001, nullptr},  // an empty slot
                        {100002, nullptr},
                        {200000, g_Audio.queues[0].get()},
                        {300000, g_Audio.streams[0].get()},
                        {300001, nullptr},  // destroyed
                        {400001, nullptr}};
  for (const Case& c : cases) EXPECT_EQ(c.expected, Audio_GetSound(c.id)) << c.id;
}

TEST_F(AudioEngineTest, TheFullPoolStealsTheEarliestLowestPriority) {
  std::vector<CAudioVoice*> voices;
  for (int i = 0; i < 128; ++i) voices.push_back(Play(i == 7 || i == 30 ? 0.5f : 2.0f));
  for (CAudioVoice* v : voices) ASSERT_NE(nullptr, v);
  struct Case {
    float priority;
    int stolenIndex;  // -1: no voice
  };
  const Case cases[] = {{0.5f, -1}, {0.25f, -1}, {1.0f, 7}, {1.0f, 30}, {1.0f, -1}, {2.0f, 7}, {3.0f, 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.priority);
    CAudioVoice* got = Play(c.priority);
    if (c.stolenIndex < 0) {
      EXPECT_EQ(nullptr, got);
      continue;
    }
    ASSERT_EQ(voices[static_cast<size_t>(c.stolenIndex)], got);
    EXPECT_EQ(c.stolenIndex, got->sourceIndex);
    EXPECT_EQ(AL_PLAYING, State(got));
  }
  // Ids went up by one for every play that obtained a voice.
  EXPECT_EQ(kAudioVoiceBase + 1 + 128 + 4, g_Audio.nextVoiceId);
  EXPECT_EQ(128u, g_Audio.voices.size());
}

// A voice leaves its emitter however it ends. One whose emitter was freed
// and made anew while it faded out is no longer in the new emitter's list,
// and a plain play that reuses it is not ruled by that emitter (a gain of 0
// there once silenced it). A streaming voice stolen for another stream
// leaves its emitter at once, as a finished one does.
TEST_F(AudioEngineTest, AVoiceLeavesItsEmitterWhenFinishedOrStolen) {
  const int32_t e = Audio_CreateEmitter();
  Audio_SetFalloffModel(2);  // the emitter's play falls off with distance
  CAudioVoice* voice = Audio_FindVoice(Audio_PlaySound(e, 0, 1, 1));
  Audio_SetFalloffModel(0);
  ASSERT_NE(nullptr, voice);
  Audio_FreeEmitter(e);
  ASSERT_EQ(e, Audio_CreateEmitter());
  Audio_SetEmitterGain(e, 0);
  Audio_Tick();
  Audio_Tick();
  ASSERT_FALSE(voice->active);
  EXPECT_EQ(nullptr, voice->emitter);
  EXPECT_EQ(voice, Audio_FindVoice(Audio_PlaySimpleSound(0, 1, 1)));
  EXPECT_EQ(nullptr, voice->emitter);
  // The plain play on the emitter's old source has no falloff: the
  // emitter's distance model does not come along with the source.
  ALint model = -1;
  alGetSourcei(Audio_SourceOf(voice), ZQAL_SOURCE_DISTANCE_MODEL, &model);
  EXPECT_EQ(AL_NONE, model);

  auto stream = std::make_unique<CAudioSound>();
  stream->streamedFromMemory = true;
  g_Audio.assets.push_back(std::move(stream));
  std::vector<CAudioVoice*> voices;
  for (int i = 0; i < 128; ++i) voices.push_back(i == 0 ? voice : Play(2.0f));
  CAudioVoice* streaming = voices[3];
  streaming->soundId = 1;
  streaming->streams = true;
  streaming->priority = 0.5f;
  CAudioEmitter* emitter = g_Audio.emitters[static_cast<size_t>(e)].get();
  streaming->emitter = emitter;
  emitter->voices.push_back(streaming);
  ASSERT_EQ(streaming, Audio_AllocVoice(1, 5.0f));
  EXPECT_EQ(nullptr, streaming->emitter);
  for (CAudioVoice* held : emitter->voices) EXPECT_NE(streaming, held);
}

// An emitter's voice whose sound ended lets its buffer go when the emitter
// update clears it, as a finished voice does: the buffer may be deleted while
// the voice waits, and a play queue given the voice next played that buffer.
TEST_F(AudioEngineTest, AnEmitterVoiceWhoseSoundEndedLetsItsBufferGo) {
  const int32_t e = Audio_CreateEmitter();
  CAudioVoice* voice = Audio_FindVoice(Audio_PlaySound(e, 0, 0, 1));
  ASSERT_NE(nullptr, voice);
  const ALuint source = Audio_SourceOf(voice);
  Block(48000 + 512);  // past the second of tone
  ASSERT_EQ(AL_STOPPED, State(voice));
  Audio_Tick();
  EXPECT_FALSE(voice->active);
  ALint buffer = -1;
  alGetSourcei(source, AL_BUFFER, &buffer);
  EXPECT_EQ(0, buffer);
}

// The audio debug view names a source's buffer only while the engine's voice
// of that source plays: a finished voice's source still holds its buffer.
TEST_F(AudioEngineTest, TheDebugViewNamesOnlyTheBuffersOfActiveVoices) {
  CAudioVoice* voice = Play(1);
  ASSERT_NE(nullptr, voice);
  const ALsource* source = nullptr;
  for (ALsource* s = context_->sourceHead; s != nullptr; s = s->next)
    if (static_cast<ALuint>(s->id) == g_Audio.sources[static_cast<size_t>(voice->sourceIndex)]) source = s;
  ASSERT_NE(nullptr, source);
  ASSERT_NE(nullptr, source->currentBuffer);
  EXPECT_EQ(source->currentBuffer, Audio_DebugShownBuffer(source));
  voice->active = false;  // ended; the source keeps its buffer
  EXPECT_EQ(nullptr, Audio_DebugShownBuffer(source));
  voice->active = true;
  // A source past the engine's pool (a sync group's) is named by nothing.
  ALsource outside = *source;
  outside.id = static_cast<int32_t>(g_Audio.voices.size() + 1);
  EXPECT_EQ(nullptr, Audio_DebugShownBuffer(&outside));
}

TEST_F(AudioEngineTest, FadingStopSilencesAtOnceAndStopsOnTheSecondTick) {
  CAudioVoice* voice = Play(1);
  const int32_t id = voice->voiceId;
  Audio_StopVoice(voice, false);
  EXPECT_EQ(nullptr, Audio_FindVoice(id));  // a stopping voice is not found
  EXPECT_EQ(-1e9f, voice->priority);
  Block(2048);  // the gain ramps down over the first block
  for (float sample : Block(512)) ASSERT_EQ(0.0f, sample);
  Audio_Tick();
  EXPECT_TRUE(voice->active);
  EXPECT_EQ(AL_PLAYING, State(voice));
  Audio_Tick();
  EXPECT_FALSE(voice->active);
  EXPECT_EQ(AL_STOPPED, State(voice));
  // The finished voice is reused by the next play.
  EXPECT_EQ(voice, Play(1));
}

TEST_F(AudioEngineTest, VoicesWhoseSoundEndedAreReclaimed) {
  CAudioVoice* voice = Audio_AllocVoice(0, 1);
  voice->soundId = 0;
  voice->loop = false;
  ASSERT_EQ(1, Audio_StartVoice(Audio_GetSound(0), voice));
  for (int i = 0; i < 50 && State(voice) == AL_PLAYING; ++i) Block(1024);
  EXPECT_EQ(AL_STOPPED, State(voice));
  EXPECT_TRUE(voice->active);  // until a later allocation reclaims it
  EXPECT_FALSE(Audio_IsVoicePlaying(voice));
  EXPECT_EQ(voice, Audio_AllocVoice(0, 1));
  EXPECT_FALSE(voice->active);
  EXPECT_EQ(1u, g_Audio.voices.size());
}

TEST_F(AudioEngineTest, ChannelCounts) {
  struct Case {
    int32_t requested;
    int32_t sources;
  };
  const Case cases[] = {{5, 6}, {1, 2}, {2, 2}, {3, 6}, {7, 10}, {8, 8}, {128, 128}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requested);
    Play(1);
    const int32_t before = g_Audio.sourceCount;
    testing::internal::CaptureStdout();
    Audio_SetChannelCount(c.requested);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.sources, g_Audio.sourceCount);
    EXPECT_EQ(static_cast<size_t>(c.sources), g_Audio.sources.size());
    if (before == c.sources) {
      EXPECT_EQ("", log);
      EXPECT_FALSE(g_Audio.voices.empty());
    } else {
      EXPECT_EQ("Audio setting channel count to " + std::to_string(c.sources) + "\n", log);
      EXPECT_TRUE(g_Audio.voices.empty());  // every voice is forgotten
      EXPECT_EQ(nullptr, Audio_FindVoice(g_Audio.nextVoiceId - 1));
    }
  }
}

TEST_F(AudioEngineTest, NoAudioKeepsTheEngineQuiet) {
  Audio_Shutdown();
  g_Audio.noAudio = true;
  g_Audio.enabled = true;
  Audio_Init(nullptr);
  EXPECT_FALSE(g_Audio.enabled);
  EXPECT_TRUE(g_Audio.sources.empty());
  EXPECT_EQ(nullptr, Audio_AllocVoice(0, 1));
  CAudioVoice voice;
  EXPECT_EQ(0, Audio_StartVoice(Audio_GetSound(0), &voice));
  Audio_SetChannelCount(16);
  EXPECT_TRUE(g_Audio.sources.empty());
  EXPECT_TRUE(Audio_StartDevice());  // starts nothing
  EXPECT_FALSE(g_Audio.deviceStarted);
  g_Audio.noAudio = false;
}

TEST_F(AudioEngineTest, AnErrorIsLoggedWithItsLabel) {
  ZQOpenAL_SetError(AL_INVALID_NAME);
  testing::internal::CaptureStdout();
  EXPECT_EQ(AL_INVALID_NAME, Audio_CheckError("here"));
  EXPECT_EQ("OpenAL error: 40961 (here)\n", testing::internal::GetCapturedStdout());
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, Audio_CheckError(nullptr));
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
}

}  // namespace
