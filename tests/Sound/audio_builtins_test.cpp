// The audio built-ins through the built-in table: the registrar's order, the
// "-noaudio" and legacy-engine result rules, argument reading and the
// deprecated music functions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Code/Code_Function.h"
#include "Sound/Audio_Main.h"
#include "Sound/ZQOpenAL/ContextFixture.h"

namespace {

class AudioBuiltinsTest : public ContextFixture {
 protected:
  void SetUp() override {
    ContextFixture::SetUp();
    Function_Clear();
    Sound_Register();
    g_Audio.enabled = true;
    g_Audio.noAudio = false;
    Audio_Init(nullptr);
    // Three assets on one buffer of tone.
    tone_.assign(4800, 1000);
    for (const char* name : {"sndA", "sndB", "sndC"}) {
      auto sound = std::make_unique<CAudioSound>();
      alGenBuffers(1, &sound->alBuffer);
      alBufferData(sound->alBuffer, AL_FORMAT_MONO16, tone_.data(), static_cast<ALsizei>(tone_.size() * 2), 48000);
      g_Audio.assets.push_back(std::move(sound));
      g_Audio.names.emplace_back(name);
    }
  }
  void TearDown() override {
    Audio_Shutdown();
    Function_Clear();
    g_Audio.enabled = false;
    g_Audio.noAudio = false;
    g_Audio.nextVoiceId = kAudioVoiceBase + 1;
    ContextFixture::TearDown();
  }

  // Calls a built-in with numbers; the result starts as `prepared`.
  RValue Call(const char* name, std::vector<double> numbers, double prepared = 0) {
    int32_t index = -1;
    EXPECT_TRUE(Function_Find(name, &index)) << name;
    const char* found = nullptr;
    BuiltinHandler handler = nullptr;
    int32_t argCount = 0;
    Function_GetEntry(index, &found, &handler, &argCount);
    std::vector<RValue> args(numbers.size());
    for (size_t i = 0; i < numbers.size(); ++i) RValue_MakeReal(&args[i], numbers[i]);
    RValue result;
    RValue_MakeReal(&result, prepared);
    handler(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
    return result;
  }

  std::vector<int16_t> tone_;
};

TEST_F(AudioBuiltinsTest, RegisteredInTheRegistrarsOrder) {
  const char* const expected[][2] = {
      {"audio_listener_position", "3"}, {"audio_system", "0"},          {"audio_play_sound", "3"},
      {"audio_play_sound_on", "4"},     {"audio_play_sound_at", "9"},   {"audio_channel_num", "1"},
      {"audio_play_music", "2"},        {"audio_group_set_gain", "3"},  {"audio_get_listener_count", "0"},
  };
  int32_t previous = -1;
  for (const auto& e : expected) {
    int32_t index = -1;
    ASSERT_TRUE(Function_Find(e[0], &index)) << e[0];
    EXPECT_GT(index, previous) << e[0];
    EXPECT_EQ(std::stoi(e[1]), Function_GetArgCount(index)) << e[0];
    previous = index;
  }
  EXPECT_EQ(95, Function_Count());
}

TEST_F(AudioBuiltinsTest, ResultsUnderNoAudioAndTheLegacyLayer) {
  struct Case {
    const char* name;
    bool noAudio, enabled;
    double prepared, expected;
  } cases[] = {
      {"audio_play_sound", true, true, 7, 7},             // left as the caller prepared it
      {"audio_system_is_available", true, true, 7, 1},    // always
      {"audio_sound_is_playable", true, true, 7, 0},      // always; the operation says no
      {"audio_system", false, false, 7, 0},               // the legacy layer is in use
      {"audio_play_sound", false, false, 7, -1},
      {"audio_system", false, true, 7, 1},
      {"audio_sound_is_playable", false, true, 7, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.noAudio ? " -noaudio" : "") + (c.enabled ? "" : " legacy"));
    g_Audio.noAudio = c.noAudio;
    g_Audio.enabled = c.enabled;
    EXPECT_EQ(c.expected, Call(c.name, {0, 1, 0}, c.prepared).val);
  }
  g_Audio.noAudio = false;
  g_Audio.enabled = true;
}

TEST_F(AudioBuiltinsTest, ArgumentsAreReadAsTheirKinds) {
  const RValue voice = Call("audio_play_sound", {2.7, 1, 0});  // sound 2.7 is sound 2
  ASSERT_EQ(kAudioVoiceBase + 1, voice.val);
  EXPECT_EQ(2, Audio_FindVoice(kAudioVoiceBase + 1)->soundId);
  RValue name = Call("audio_get_name", {voice.val});
  EXPECT_STREQ("sndC", RValue_StringText(&name));
  RValue_Free(&name);
  Call("audio_sound_gain", {2, 0.25, 0});
  EXPECT_FLOAT_EQ(0.25f, Call("audio_sound_get_gain", {2}).val);
  EXPECT_EQ(0, Call("audio_play_sound", {3, 1, 0}).val);  // names nothing
  const RValue emitter = Call("audio_emitter_create", {});
  Call("audio_emitter_position", {emitter.val, 1, 2, 3});
  EXPECT_EQ(2, Call("audio_emitter_get_y", {emitter.val}).val);
  EXPECT_GT(Call("audio_play_sound_on", {emitter.val, 0, 0, 1}).val, kAudioVoiceBase);
}

TEST_F(AudioBuiltinsTest, DeprecatedMusicFunctionsOnlySaySo) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(5, Call("audio_play_music", {1, 2}, 5).val);
  EXPECT_EQ(0, Call("audio_music_is_playing", {}, 5).val);
  EXPECT_EQ("audio_play_music :: deprecated function\naudio_music_is_playing :: deprecated function\n",
            testing::internal::GetCapturedStdout());
}

}  // namespace
