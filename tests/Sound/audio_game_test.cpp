// The audio engine on a tool-made game with sounds in three audio groups: the
// sound, audio data and group chunks (and damaged copies of them), group files
// loaded on their thread with progress and one event, the play operations'
// result codes, fades, emitters and the listener, on a mixer context driven
// block by block.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "Buffer/Buffer_Manager.h"
#include "Buffer/IBuffer.h"
#include "Code/Code_Error.h"
#include "Function/Json_Routines.h"
#include "Platform/MemoryManager.h"
#include "Runner/Runner_Load.h"
#include "Sound/Audio_Group.h"
#include "Sound/Audio_Main.h"
#include "Sound/ZQOpenAL/ContextFixture.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v;
  memcpy(&v, &b[at], 4);
  return v;
}
void PutU32(std::vector<uint8_t>* b, size_t at, uint32_t v) { memcpy(&(*b)[at], &v, 4); }

// The content offset of a chunk of the game file.
size_t ChunkAt(const std::vector<uint8_t>& image, const char* tag) {
  for (size_t at = 8; at + 8 <= image.size(); at += 8 + U32(image, at + 4))
    if (memcmp(&image[at], tag, 4) == 0) return at + 8;
  return 0;
}

struct Event {
  int32_t event;
  std::string json;
};
std::vector<Event> g_events;
void RecordEvent(int32_t map, int32_t event) {
  char* text = Json_EncodeMap(map);
  g_events.push_back({event, text != nullptr ? text : ""});
  MemFree(text);
}

int64_t g_clock = 0;
int64_t TestClock() { return g_clock; }

class AudioGameTest : public ContextFixture {
 protected:
  void SetUp() override {
    ContextFixture::SetUp();
    char pattern[] = "/tmp/zq-audio-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    folder_ = pattern;
    previous_ = fs::current_path();
    fs::create_directories(folder_ / "assets");
    for (const char* name : {"audiogroup1.dat", "audiogroup2.dat"})
      fs::copy_file(fs::path(ZQ_AUDIO_FIXTURES) / name, folder_ / "assets" / name);
    fs::current_path(folder_);
    Audio_RegisterServices();
    Audio_SetAsyncPoster(RecordEvent);
    g_events.clear();
    GameData_Free();
    Error_Reset();
    g_Error.headless = true;
    g_Audio.now = TestClock;
    g_clock = 1000000;
  }
  void TearDown() override {
    Audio_Shutdown();
    Buffer_FreeAll();
    GameData_Free();
    g_Audio.enabled = false;
    g_Audio.noAudio = false;
    g_Audio.now = nullptr;
    g_Audio.falloffModel = 0;
    g_Audio.emitters.clear();
    g_Audio.nextVoiceId = kAudioVoiceBase + 1;
    Audio_SetAsyncPoster(nullptr);
    Error_Reset();
    g_Error.headless = false;
    fs::current_path(previous_);
    fs::remove_all(folder_);
    ContextFixture::TearDown();
  }

  // Loads the game file (or a changed copy) and starts the engine on it.
  bool Load(std::vector<uint8_t> image = {}) {
    image_ = image.empty() ? ReadBytes(fs::path(ZQ_AUDIO_FIXTURES) / "audio_game.unx") : std::move(image);
    testing::internal::CaptureStdout();
    bool ok = PreLoadGameData(image_.data(), uint32_t(image_.size())) &&
              LoadGameData(image_.data(), uint32_t(image_.size()));
    if (ok) {
      g_Audio.enabled = true;
      Audio_Init(nullptr);
      Audio_Prepare();
    }
    output_ = testing::internal::GetCapturedStdout();
    return ok;
  }
  // Ticks (each after one mixed block) until the group leaves the loading
  // state, for a minute at most (its thread may wait long on a busy machine).
  void TickUntilLoaded(int32_t g) {
    const auto start = std::chrono::steady_clock::now();
    while (AudioGroup_Get(g)->state == kGroupLoading &&
           std::chrono::steady_clock::now() - start < std::chrono::minutes(1)) {
      usleep(1000);
      Tick();
    }
  }
  void Tick() {
    g_clock += 16000;
    Block(800);
    Audio_Tick();
  }
  ALuint SourceOfVoice(int32_t voiceId) {
    for (auto& voice : g_Audio.voices)
      if (voice->voiceId == voiceId) return Audio_SourceOf(voice.get());
    return 0;
  }
  float SourceFloat(int32_t voiceId, ALenum what) {
    ALfloat v = -1;
    alGetSourcef(SourceOfVoice(voiceId), what, &v);
    return v;
  }
  // The gain set on the voice's source (reading AL_GAIN gives the last mixed gain).
  float SourceGain(int32_t voiceId) { return Source(SourceOfVoice(voiceId))->gain; }

  fs::path folder_, previous_;
  std::vector<uint8_t> image_;
  std::string output_;
};

TEST_F(AudioGameTest, SoundChunksMakeRecordsAndGroupZeroIsPlayable) {
  ASSERT_TRUE(Load()) << output_;
  ASSERT_EQ(8, Audio_GetSoundCount());
  EXPECT_STREQ("sndQuiet", Audio_GetSoundName(1));
  EXPECT_EQ(4, Audio_FindSound("sndLevelC"));
  EXPECT_EQ(-1, Audio_FindSound("sndNone"));
  EXPECT_STREQ("agLevel", AudioGroup_Name(1));
  EXPECT_STREQ("<undefined>", AudioGroup_Name(3));
  EXPECT_EQ(3, AudioGroup_Count());
  EXPECT_EQ(4, AudioGroup_Get(1)->soundCount);

  CAudioSound* quiet = Audio_GetSound(1);
  EXPECT_FLOAT_EQ(0.5f, quiet->gain);
  EXPECT_FLOAT_EQ(1.0f, quiet->pitch);
  EXPECT_GT(static_cast<int32_t>(quiet->alBuffer), 0);
  EXPECT_FLOAT_EQ(0.1f, Audio_GetLength(1));  // 4800 frames at 48000 Hz
  // A group-1 sound has neither data nor buffer until its group loads.
  EXPECT_EQ(nullptr, Audio_GetSound(2)->waveData);
  EXPECT_EQ(0u, Audio_GetSound(2)->alBuffer);
  // Kind 1 streams from a file, looked up at its first play.
  EXPECT_TRUE(Audio_GetSound(7)->streamedFromFile);
  EXPECT_EQ(1, Audio_GetType(7));
  EXPECT_EQ(0, Audio_GetType(0));
}

TEST_F(AudioGameTest, DamagedSoundDataFailsTheLoadWithAMessageNamingIt) {
  std::vector<uint8_t> original = ReadBytes(fs::path(ZQ_AUDIO_FIXTURES) / "audio_game.unx");
  const size_t sond = ChunkAt(original, "SOND"), audo = ChunkAt(original, "AUDO");
  ASSERT_NE(0u, sond);
  ASSERT_NE(0u, audo);
  const uint32_t record1 = U32(original, sond + 4 + 4);
  const uint32_t entry1 = U32(original, audo + 4 + 4);
  struct Case {
    const char* name;
    size_t at;
    uint32_t value;
    const char* message;
  } cases[] = {
      {"record outside the file", sond + 4 + 4, 0x7FFFFFF0, "Sound 1: its record lies outside the game data"},
      {"name outside the file", record1, 0x7FFFFFF0, "Sound 1: its name lies outside the game data"},
      {"file name outside the file", record1 + 12, 0xFFFFFFF0, "Sound sndQuiet: its file name lies outside"},
      {"sound count beyond the chunk", sond, 5000, "the SOND chunk holds fewer offsets"},
      {"audio entry longer than the file", entry1, 0x00FFFFFF, "Sound sndQuiet: its audio data runs past the end of the game data"},
      {"audio entry outside the file", audo + 4 + 4, 0xFFFFFFFE, "Sound sndQuiet: its audio data runs past the end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> image = original;
    PutU32(&image, c.at, c.value);
    EXPECT_FALSE(Load(image));
    EXPECT_NE(std::string::npos, output_.find(c.message)) << output_;
    GameData_Free();
    Audio_Shutdown();
  }
}

TEST_F(AudioGameTest, GroupLoadsOnItsThreadWithProgressThenOneEvent) {
  ASSERT_TRUE(Load()) << output_;
  EXPECT_FALSE(AudioGroup_IsLoaded(1));
  EXPECT_EQ(0, AudioGroup_LoadProgress(1));
  EXPECT_EQ(-1, Audio_PlaySimpleSound(2, 0, 1));  // not loaded yet
  testing::internal::CaptureStdout();
  ASSERT_TRUE(AudioGroup_LoadFile(1));
  EXPECT_FALSE(AudioGroup_LoadFile(1));  // already loading
  const int32_t early = AudioGroup_LoadProgress(1);
  EXPECT_TRUE(early % 25 == 0 && early >= 0 && early <= 100) << early;
  TickUntilLoaded(1);
  for (int i = 0; i < 3; ++i) Tick();  // later ticks post nothing more
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, log.find("Audio group 1 -> Loading...\nAudio group 1 -> Loaded\n")) << log;
  ASSERT_EQ(1u, g_events.size());
  EXPECT_EQ(72, g_events[0].event);
  EXPECT_NE(std::string::npos, g_events[0].json.find("\"type\": \"audiogroup_load\"")) << g_events[0].json;
  EXPECT_NE(std::string::npos, g_events[0].json.find("\"group_id\": 1")) << g_events[0].json;
  EXPECT_EQ(4, AudioGroup_Get(1)->progressCount);
  EXPECT_EQ(100, AudioGroup_LoadProgress(1));
  EXPECT_TRUE(AudioGroup_IsLoaded(1));
  EXPECT_GT(static_cast<int32_t>(Audio_GetSound(3)->alBuffer), 0);
  EXPECT_FLOAT_EQ(0.02f, Audio_GetLength(3));
  EXPECT_FALSE(AudioGroup_LoadFile(1));  // loaded

  // Unloading while one of its sounds plays waits for that voice to stop.
  const int32_t voice = Audio_PlaySimpleSound(2, 1, 1);
  ASSERT_GT(voice, kAudioVoiceBase);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(AudioGroup_Unload(1));
  EXPECT_FALSE(AudioGroup_Unload(1));
  EXPECT_FALSE(Audio_IsPlaying(voice));  // the fading stop was asked
  Tick();
  EXPECT_EQ(kGroupUnloading, AudioGroup_Get(1)->state);
  Tick();  // the voice stops on the second tick; the group empties on the next
  Tick();
  const std::string unload = testing::internal::GetCapturedStdout();
  EXPECT_EQ(kGroupUnloaded, AudioGroup_Get(1)->state) << unload;
  EXPECT_EQ(0xFFFFFFFFu, Audio_GetSound(2)->alBuffer);
  EXPECT_EQ(nullptr, AudioGroup_Get(1)->fileData);
  EXPECT_TRUE(AudioGroup_LoadFile(1));  // and loads again
  TickUntilLoaded(1);
  EXPECT_TRUE(AudioGroup_IsLoaded(1));
}

// A group's load thread walks the asset records: letting them go (the sound
// table's reset) waits for it. The mixer's lock, held by another thread for
// 200 ms, keeps the load thread inside its first sound meanwhile.
TEST_F(AudioGameTest, LettingTheRecordsGoWaitsForAGroupStillLoading) {
  ASSERT_TRUE(Load()) << output_;
  std::atomic<bool> held{false};
  std::thread holder([&] {
    Mutex_Lock(context_->lock);
    held = true;
    usleep(200000);
    Mutex_Unlock(context_->lock);
  });
  while (!held) usleep(100);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(AudioGroup_LoadFile(1));
  Audio_ResetAssets();
  const bool stillLoading = AudioGroup_Get(1)->loadThread->IsRunning();
  holder.join();
  AudioGroups_Destroy();
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(stillLoading);
  EXPECT_TRUE(g_Audio.assets.empty());
}

TEST_F(AudioGameTest, GroupRequestsThatAreRefused) {
  ASSERT_TRUE(Load()) << output_;
  EXPECT_TRUE(AudioGroup_IsLoaded(0));
  EXPECT_EQ(100, AudioGroup_LoadProgress(0));
  for (int32_t g : {0, -1, 3, 99}) {
    EXPECT_FALSE(AudioGroup_LoadFile(g)) << g;
    EXPECT_FALSE(AudioGroup_Unload(g)) << g;
  }
  EXPECT_FALSE(AudioGroup_Unload(2));  // not loaded
  EXPECT_EQ(0, AudioGroup_LoadProgress(7));

  const std::vector<uint8_t> original = ReadBytes(folder_ / "assets" / "audiogroup2.dat");
  const uint32_t entry = U32(original, 16 + 4);  // the file offset of sndVoice's entry
  struct Case {
    const char* name;
    bool remove;
    size_t at;
    uint32_t value;
    const char* message;
  } cases[] = {
      {"missing file", true, 0, 0, "Failed to load audiogroup2.dat\n"},
      {"wrong tag", false, 8, 0x4F445541 + 1, "Format error loading audiogroup2.dat\n"},
      {"empty chunk", false, 12, 0, "Format error loading audiogroup2.dat\n"},
      {"chunk past the end", false, 12, 0x10000000, "Format error loading audiogroup2.dat"},
      {"entry past the end", false, entry, static_cast<uint32_t>(original.size()),
       "Sound sndVoice: its audio data runs past the end of audiogroup2.dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = original;
    if (c.remove) {
      fs::remove(folder_ / "assets" / "audiogroup2.dat");
    } else {
      PutU32(&bytes, c.at, c.value);
      WriteBytes(folder_ / "assets" / "audiogroup2.dat", bytes);
    }
    testing::internal::CaptureStdout();
    EXPECT_FALSE(AudioGroup_LoadFile(2));
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, said.find(c.message)) << said;
    EXPECT_EQ(kGroupUnloaded, AudioGroup_Get(2)->state);
    EXPECT_EQ(nullptr, Audio_GetSound(6)->waveData);
  }
  WriteBytes(folder_ / "assets" / "audiogroup2.dat", original);
  EXPECT_TRUE(AudioGroup_LoadFile(2));
  TickUntilLoaded(2);
  EXPECT_TRUE(AudioGroup_IsLoaded(2));
}

TEST_F(AudioGameTest, PlayResultCodes) {
  ASSERT_TRUE(Load()) << output_;
  testing::internal::CaptureStdout();
  const int32_t first = Audio_PlaySimpleSound(0, 1, 1);
  EXPECT_EQ(kAudioVoiceBase + 1, first);
  EXPECT_EQ(kAudioVoiceBase + 2, Audio_PlaySoundAt(1, 0, 10, 0, 0, 100, 1000, 1, 1));
  EXPECT_EQ(0, Audio_PlaySimpleSound(8, 0, 1));      // the asset count names nothing
  EXPECT_EQ(0, Audio_PlaySimpleSound(123456, 0, 1));  // no such buffer sound
  EXPECT_EQ(-1, Audio_PlaySimpleSound(6, 0, 1));      // group 2 is not loaded
  EXPECT_EQ(0, Audio_PlaySoundAt(6, 0, 0, 0, 0, 1, 2, 1, 1));
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, log.find("Error: no sound exists for soundid 8\n")) << log;
  EXPECT_NE(std::string::npos, log.find("sndVoice: Audio Group 2 is not loaded\n")) << log;
  EXPECT_TRUE(Audio_IsPlaying(first));
  EXPECT_TRUE(Audio_IsPlaying(0));
  EXPECT_TRUE(Audio_Exists(first));
  EXPECT_STREQ("sndSquare", Audio_GetName(first));

  // A full pool: a play of no higher priority gets no voice; a higher one steals.
  Audio_SetChannelCount(2);
  EXPECT_GT(Audio_PlaySimpleSound(0, 1, 5), 0);
  EXPECT_GT(Audio_PlaySimpleSound(0, 1, 5), 0);
  EXPECT_EQ(-1, Audio_PlaySimpleSound(1, 1, 5));
  EXPECT_GT(Audio_PlaySimpleSound(1, 1, 6), 0);

  // A disabled engine answers -1 to every play.
  g_Audio.enabled = false;
  EXPECT_EQ(-1, Audio_PlaySimpleSound(0, 0, 1));
  EXPECT_EQ(-1, Audio_PlaySoundAt(0, 0, 0, 0, 0, 1, 2, 1, 1));
  g_Audio.enabled = true;
}

TEST_F(AudioGameTest, ControlAndQueries) {
  ASSERT_TRUE(Load()) << output_;
  const int32_t voice = Audio_PlaySimpleSound(1, 1, 1);
  Audio_PauseSound(1);
  EXPECT_TRUE(Audio_IsPaused(voice));
  EXPECT_TRUE(Audio_IsPlaying(1));  // a paused voice counts as playing
  Audio_ResumeSound(voice);
  EXPECT_FALSE(Audio_IsPaused(1));

  Audio_SetPitch(voice, 0);
  EXPECT_FLOAT_EQ(0.0039f, Audio_GetPitch(voice));
  Audio_SetPitch(1, 1000);
  EXPECT_FLOAT_EQ(256.0f, Audio_GetPitch(1));
  EXPECT_FLOAT_EQ(256.0f, SourceFloat(voice, AL_PITCH));

  EXPECT_TRUE(Audio_Exists(250000));
  EXPECT_FALSE(Audio_Exists(100000));
  EXPECT_FALSE(Audio_Exists(8));

  Audio_SetTrackPos(1, 0.2f);  // at or past the length: unchanged
  EXPECT_FLOAT_EQ(0, Audio_GetTrackPos(1));
  Audio_SetTrackPos(1, -3);
  EXPECT_FLOAT_EQ(0, Audio_GetTrackPos(1));
  Audio_SetTrackPos(1, 0.05f);
  EXPECT_FLOAT_EQ(0.05f, Audio_GetTrackPos(1));

  const int32_t map = Audio_GetListenerInfo(0);
  char* text = Json_EncodeMap(map);
  EXPECT_NE(std::string::npos, std::string(text).find("\"name\": \"default\"")) << text;
  MemFree(text);
  EXPECT_EQ(-1, Audio_GetListenerInfo(1));
  EXPECT_EQ(-1, Audio_GetListenerData(1));

  Audio_StopSound(voice);
  EXPECT_FALSE(Audio_IsPlaying(voice));
  EXPECT_FLOAT_EQ(0, SourceGain(voice));  // silent at once
}

TEST_F(AudioGameTest, FadesReachTheirGainAtTheExactTick) {
  ASSERT_TRUE(Load()) << output_;
  const int32_t voice = Audio_PlaySimpleSound(0, 1, 1);
  const int64_t start = g_clock;
  Audio_SetGain(voice, 1000, 0);
  Audio_SetGain(1, 1000, 0.25f);  // sound level, from 0.5
  struct Step {
    int64_t at;  // microseconds after the start
    float voiceGain, soundGain;
    bool fading;
  } steps[] = {
      {500000, 0.5f, 0.375f, true},
      {1000000, 0.0f, 0.25f, true},  // the end time itself: the target by interpolation
      {1000001, 0.0f, 0.25f, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.at);
    g_clock = start + s.at;
    Audio_Tick();
    CAudioVoice* v = Audio_FindVoice(voice);
    ASSERT_NE(nullptr, v);
    EXPECT_FLOAT_EQ(s.voiceGain, v->gain);
    EXPECT_FLOAT_EQ(s.soundGain, Audio_GetSound(1)->gain);
    EXPECT_EQ(s.fading, v->fadeEndTime != 0);
    EXPECT_FLOAT_EQ(s.voiceGain, SourceGain(voice));  // sound 0's gain is 1
  }
  // Setting the gain it has with no fade running sends nothing.
  Audio_SetGain(1, 0, 0.25f);
  EXPECT_FLOAT_EQ(0.25f, Audio_GetGain(1));
}

// A negative duration sets the gain at once, early in a run as later (one
// ending before the run began was kept as a fade the tick never applied).
TEST_F(AudioGameTest, ANegativeFadeDurationSetsTheGainAtOnce) {
  ASSERT_TRUE(Load()) << output_;
  const int32_t voice = Audio_PlaySimpleSound(0, 1, 1);
  Audio_SetGain(1, 0, 1.0f);
  Audio_SetGain(voice, -100000, 0.5f);
  Audio_SetGain(1, -100000, 0.25f);
  Audio_Tick();
  CAudioVoice* v = Audio_FindVoice(voice);
  ASSERT_NE(nullptr, v);
  EXPECT_FLOAT_EQ(0.5f, v->gain);
  EXPECT_EQ(0, v->fadeEndTime);
  EXPECT_FLOAT_EQ(0.25f, Audio_GetGain(1));
}

// Durations whose microseconds pass 2^31 (about 35.8 minutes) and 2^32: the
// fade still runs its whole length, at voice and at sound level.
TEST_F(AudioGameTest, FadesLongerThanHalfAnHourRunTheirWholeLength) {
  ASSERT_TRUE(Load()) << output_;
  for (const int32_t minutes : {40, 80}) {
    SCOPED_TRACE(minutes);
    const int32_t voice = Audio_PlaySimpleSound(0, 1, 1);
    Audio_SetGain(1, 0, 1.0f);
    const int64_t start = g_clock;
    const int64_t length = int64_t(minutes) * 60 * 1000000;
    Audio_SetGain(voice, minutes * 60 * 1000, 0);
    Audio_SetGain(1, minutes * 60 * 1000, 0.5f);
    g_clock = start + 1000000;
    Audio_Tick();
    CAudioVoice* v = Audio_FindVoice(voice);
    ASSERT_NE(nullptr, v);
    EXPECT_TRUE(v->fadeEndTime != 0);
    EXPECT_NEAR(1.0f - 1.0f / (minutes * 60), v->gain, 1e-5f);
    g_clock = start + length / 2;
    Audio_Tick();
    EXPECT_NEAR(0.5f, v->gain, 1e-5f);
    EXPECT_NEAR(0.75f, Audio_GetSound(1)->gain, 1e-5f);
    g_clock = start + length + 1;
    Audio_Tick();
    EXPECT_FLOAT_EQ(0.0f, v->gain);
    EXPECT_FLOAT_EQ(0.5f, Audio_GetSound(1)->gain);
    EXPECT_EQ(0, v->fadeEndTime);
    Audio_StopSound(voice);
  }
}

TEST_F(AudioGameTest, EmittersGrowReuseAndCarryTheirVoices) {
  ASSERT_TRUE(Load()) << output_;
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(i, Audio_CreateEmitter());
  EXPECT_EQ(8u, g_Audio.emitters.size());
  EXPECT_EQ(8, Audio_CreateEmitter());
  EXPECT_EQ(16u, g_Audio.emitters.size());
  Audio_SetEmitterGain(3, 0.5f);
  Audio_FreeEmitter(3);
  EXPECT_FALSE(Audio_EmitterExists(3));
  EXPECT_EQ(3, Audio_CreateEmitter());
  EXPECT_FLOAT_EQ(1, Audio_GetEmitterGain(3));
  EXPECT_FLOAT_EQ(100, g_Audio.emitters[3]->falloffReference);
  EXPECT_FLOAT_EQ(100000, g_Audio.emitters[3]->falloffMaximum);
  Audio_SetEmitterGain(3, -1);
  EXPECT_FLOAT_EQ(1, Audio_GetEmitterGain(3));
  EXPECT_FLOAT_EQ(0, Audio_GetEmitterGain(40));
  EXPECT_FLOAT_EQ(1, Audio_GetEmitterPitch(40));

  testing::internal::CaptureStdout();
  EXPECT_EQ(-1, Audio_PlaySound(10, 0, 0, 1));  // an empty slot
  EXPECT_EQ(-1, Audio_PlaySound(99, 0, 0, 1));  // beyond the list: no message
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find(
                                   "Audio_PlaySound Attempting to play sound on inactive emitter 10\n"));

  Audio_SetPitch(0, 1.5f);
  Audio_SetEmitterPosition(2, 5, 6, 7);
  const int32_t voice = Audio_PlaySound(2, 0, 1, 1);
  ASSERT_GT(voice, kAudioVoiceBase);
  Audio_SetEmitterPitch(2, 2);
  EXPECT_FLOAT_EQ(3, SourceFloat(voice, AL_PITCH));
  Audio_SetEmitterPosition(2, -40, 0, 0);
  Tick();
  EXPECT_FLOAT_EQ(-40, Source(SourceOfVoice(voice))->position[0]);
  Audio_SetEmitterGain(2, 0.25f);
  Tick();
  EXPECT_FLOAT_EQ(0.25f, SourceGain(voice));

  // A voice whose one-shot sound ends leaves the emitter's list on the next tick.
  const int32_t once = Audio_PlaySound(4 - 4, 1, 0, 1);  // sndQuiet, 0.1 s, not looping
  ASSERT_GT(once, 0);
  for (int i = 0; i < 12; ++i) Tick();
  bool listed = false;
  for (CAudioVoice* v : g_Audio.emitters[0]->voices) listed = listed || (v != nullptr && v->voiceId == once);
  EXPECT_FALSE(listed);
}

TEST_F(AudioGameTest, AnEmitterToTheRightIsHeardInTheRightChannelOnly) {
  ASSERT_TRUE(Load()) << output_;
  Audio_SetFalloffModel(0);
  const int32_t e = Audio_CreateEmitter();
  // The listener looks along +z with +y up: its right is -x.
  Audio_SetEmitterPosition(e, -100, 0, 0);
  ASSERT_GT(Audio_PlaySound(e, 0, 1, 1), 0);
  Tick();
  const std::vector<float> mix = Block(4800);
  double left = 0, right = 0;
  for (size_t i = 0; i < mix.size(); i += 2) {
    left += std::abs(mix[i]);
    right += std::abs(mix[i + 1]);
  }
  EXPECT_GT(right, 100.0);
  EXPECT_LT(left, right * 1e-3);
}

TEST_F(AudioGameTest, FalloffModelsAndTheListener) {
  ASSERT_TRUE(Load()) << output_;
  testing::internal::CaptureStdout();
  Audio_SetFalloffModel(9);
  EXPECT_EQ(9, g_Audio.falloffModel);
  const int32_t voice = Audio_PlaySoundAt(0, 1, 0, 0, 0, 1, 2, 1, 1);
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, log.find("Attempting to set audio falloff to unknown model\n")) << log;
  EXPECT_NE(std::string::npos, log.find("Audio falloff is an unknown model\n")) << log;
  EXPECT_GT(voice, 0);

  Audio_SetListenerPosition(0, 1, 2, 3);
  Audio_SetListenerOrientation(0, 0, 0, -1, 0, 1, 0);
  Audio_SetListenerPosition(1, 9, 9, 9);  // only listener 0
  Tick();
  EXPECT_FLOAT_EQ(2, context_->listenerPosition[1]);
  EXPECT_FLOAT_EQ(-1, context_->listenerAt[2]);
  char* text = Json_EncodeMap(Audio_GetListenerData(0));
  EXPECT_NE(std::string::npos, std::string(text).find("\"z\": 3")) << text;
  MemFree(text);
  Audio_SetMasterGain(0, -2);
  EXPECT_FLOAT_EQ(0, Audio_GetMasterGain(0));
  Audio_SetMasterGain(0, 0.75f);
  EXPECT_FLOAT_EQ(0.75f, context_->listenerGain);
  EXPECT_FLOAT_EQ(0, Audio_GetMasterGain(1));
}

TEST_F(AudioGameTest, SuspendedEngineAdvancesNoFade) {
  ASSERT_TRUE(Load()) << output_;
  Audio_SetGain(1, 100, 0);
  testing::internal::CaptureStdout();
  Audio_Suspend();
  g_clock += 500000;
  Audio_Tick();
  EXPECT_FLOAT_EQ(0.5f, Audio_GetSound(1)->gain);
  Audio_Resume();
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ("Suspending Audio...\nAudio Suspended\n", log);
  Audio_Tick();
  EXPECT_FLOAT_EQ(0, Audio_GetSound(1)->gain);
}

TEST_F(AudioGameTest, AFileStreamedSoundPlaysFromTheBundle) {
  ASSERT_TRUE(Load()) << output_;
  // Without its file the play still gives a voice id, but nothing plays.
  testing::internal::CaptureStdout();
  const int32_t missing = Audio_PlaySimpleSound(7, 0, 1);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(kAudioVoiceBase + 1, missing);
  EXPECT_FALSE(Audio_IsPlaying(missing));
  EXPECT_EQ(nullptr, Audio_GetSound(7)->resolvedPath);

  fs::copy_file(fs::path(ZQ_OGG_FIXTURES) / "mono_1s.ogg", folder_ / "assets" / "music.ogg");
  const int32_t voice = Audio_PlaySimpleSound(7, 0, 1);
  ASSERT_TRUE(Audio_IsPlaying(voice));
  ASSERT_NE(nullptr, Audio_GetSound(7)->resolvedPath);
  EXPECT_NE(std::string::npos, std::string(Audio_GetSound(7)->resolvedPath).find("assets/music.ogg"));
  EXPECT_NEAR(1.0f, Audio_GetLength(7), 1e-4);
  // The stream plays to its end (mixing waits for each refill), then its voice finishes.
  const ALuint source = SourceOfVoice(voice);
  int blocks = 0;
  const auto start = std::chrono::steady_clock::now();
  while (Audio_FindVoice(voice) != nullptr && std::chrono::steady_clock::now() - start < std::chrono::minutes(1)) {
    usleep(1000);
    ALint processed = 0, state = 0;
    alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    if (processed == 0 && state == AL_PLAYING) {
      Block(800);
      ++blocks;
    }
    Audio_Tick();
  }
  EXPECT_EQ(nullptr, Audio_FindVoice(voice));
  EXPECT_NEAR(60, blocks, 3);  // one second of 800-frame blocks
}

// A start offset set on a sound is where every later voice of it begins, however
// it is played: the 0.1 s sound from 0.05 s plays its last 2400 frames and ends.
TEST_F(AudioGameTest, EveryLaterStartOfASoundBeginsAtItsStartOffset) {
  ASSERT_TRUE(Load()) << output_;
  const int32_t e = Audio_CreateEmitter();
  Audio_SetTrackPos(1, 0.05f);
  ASSERT_FLOAT_EQ(0.05f, Audio_GetTrackPos(1));
  const struct {
    const char* how;
    int32_t (*play)(int32_t emitter);
  } plays[] = {
      {"audio_play_sound", [](int32_t) { return Audio_PlaySimpleSound(1, 0, 1); }},
      {"audio_play_sound_at", [](int32_t) { return Audio_PlaySoundAt(1, 0, 10, 0, 0, 100, 1000, 1, 1); }},
      {"audio_play_sound_on", [](int32_t emitter) { return Audio_PlaySound(emitter, 1, 0, 1); }},
      {"audio_play_sound again", [](int32_t) { return Audio_PlaySimpleSound(1, 0, 1); }},
  };
  for (const auto& p : plays) {
    SCOPED_TRACE(p.how);
    const int32_t voice = p.play(e);
    ASSERT_GT(voice, kAudioVoiceBase);
    EXPECT_NEAR(0.05f, Audio_GetTrackPos(voice), 1e-4);
    Block(800);
    EXPECT_NEAR(0.05f + 800 / 48000.0f, Audio_GetTrackPos(voice), 1e-4);
    Block(1600);
    EXPECT_FALSE(Audio_IsPlaying(voice));
  }
  EXPECT_FLOAT_EQ(0.05f, Audio_GetTrackPos(1));  // the offset stays for the next start
}

// Changing the channel count lets every voice go. An emitter whose streaming
// voice was still stopping, and a play queue, must not keep pointing at them:
// the frame update, the next queued sound and the emitter's free read them.
TEST_F(AudioGameTest, ChangingTheChannelCountLeavesNoEmitterOrQueueOnAVoiceLetGo) {
  ASSERT_TRUE(Load()) << output_;
  fs::copy_file(fs::path(ZQ_OGG_FIXTURES) / "mono_1s.ogg", folder_ / "assets" / "music.ogg");
  const int32_t e = Audio_CreateEmitter();
  ASSERT_GT(Audio_PlaySound(e, 7, 1, 1), kAudioVoiceBase);  // streams: its stop waits for its channel
  ASSERT_GT(Audio_PlaySound(e, 0, 1, 1), kAudioVoiceBase);
  const int32_t q = Audio_CreatePlayQueue(4, 48000, 0);  // buffer_s16, mono
  const int32_t b = Buffer_Create(960, BUFFER_FIXED, 1);
  std::vector<int16_t> samples(480, 8000);
  Buffer_Get(b)->WriteRaw(samples.data(), 2, 480);
  ASSERT_GT(Audio_QueueSound(q, b, 0, 0), kAudioVoiceBase);
  ASSERT_GT(Audio_PlaySimpleSound(q, 0, 1), kAudioVoiceBase);

  testing::internal::CaptureStdout();
  Audio_SetChannelCount(16);
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, log.find("Audio setting channel count to 16\n")) << log;
  auto held = [](const CAudioVoice* voice) {
    if (voice == nullptr) return true;
    for (auto& owned : g_Audio.voices)
      if (owned.get() == voice) return true;
    return false;
  };
  for (const CAudioVoice* voice : g_Audio.emitters[static_cast<size_t>(e)]->voices) EXPECT_TRUE(held(voice));
  EXPECT_TRUE(held(Audio_GetSound(q)->queueVoice));

  Tick();
  Tick();
  ASSERT_GT(Audio_QueueSound(q, b, 0, 0), kAudioVoiceBase);
  const int32_t again = Audio_PlaySimpleSound(q, 0, 1);
  ASSERT_GT(again, kAudioVoiceBase);
  EXPECT_GT(Block(100)[20], 0);  // the queue plays on its new voice
  EXPECT_GT(Audio_PlaySound(e, 0, 1, 1), kAudioVoiceBase);
  Audio_FreeEmitter(e);
  EXPECT_FALSE(Audio_IsPlaying(0));  // the emitter's free stopped its new voice
}

}  // namespace
