// The audio built-ins through the built-in table: the registrar's order, the
// "-noaudio" and legacy-engine result rules, argument reading and the
// deprecated music functions.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "Code/Code_Function.h"
#include "Sound/Audio_Main.h"
#include "Sound/ZQOpenAL/ContextFixture.h"

namespace {

// Runs audio built-ins the way the interpreter reaches them: by name through the global function
// table, with RValue arguments and a result slot. SetUp empties the table, lets Sound_Register
// fill it and adds three assets to the engine, which Call then plays or queries through the
// handlers. The result slot starts with a value chosen by the test, which shows whether a handler
// wrote to it or left it alone. The table, the g_Audio flags and the voice counter are global, so
// TearDown puts them back for the tests that follow.
class AudioBuiltinsTest : public ContextFixture {
 protected:
  void SetUp() override {
    ContextFixture::SetUp();
    // The table must start empty, because the registration test compares its total count and every
    // position from 0 with its own list.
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
      // Assets and names are parallel lists: the position in both is the sound id, so sound 2 is
      // sndC. Pushing to one without the other would shift the names.
      g_Audio.assets.push_back(std::move(sound));
      g_Audio.names.emplace_back(name);
    }
  }
  void TearDown() override {
    Audio_Shutdown();
    Function_Clear();
    g_Audio.enabled = false;
    g_Audio.noAudio = false;
    // The argument test expects its first voice to be exactly kAudioVoiceBase + 1, which holds
    // only if the counter is put back each time.
    g_Audio.nextVoiceId = kAudioVoiceBase + 1;
    ContextFixture::TearDown();
  }

  // Calls a built-in with numbers; the result starts as `prepared`.
  RValue Call(const char* name, std::vector<double> numbers, double prepared = 0) {
    int32_t index = -1;
    // A failed lookup is reported with the name but does not stop the call, since ASSERT cannot be
    // used in a function that returns a value.
    EXPECT_TRUE(Function_Find(name, &index)) << name;
    const char* found = nullptr;
    BuiltinHandler handler = nullptr;
    int32_t argCount = 0;
    Function_GetEntry(index, &found, &handler, &argCount);
    std::vector<RValue> args(numbers.size());
    for (size_t i = 0; i < numbers.size(); ++i) RValue_MakeReal(&args[i], numbers[i]);
    RValue result;
    RValue_MakeReal(&result, prepared);
    // The handler is called directly, so the count declared at registration is not enforced here.
    // The result test relies on this: it passes three numbers even to audio_system, which is
    // declared with none.
    handler(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
    // The caller owns the result. Numbers need nothing more, but a string such as the one from
    // audio_get_name must be released with RValue_Free.
    return result;
  }

  std::vector<int16_t> tone_;
};

// The whole family, in the order that fixes the built-in ids, with the
// argument counts.
TEST_F(AudioBuiltinsTest, RegisteredInTheRegistrarsOrder) {
  const struct {
    const char* name;
    int32_t argCount;
  } expected[] = {
      {"sound_play", 1}, {"sound_loop", 1}, {"sound_stop", 1}, {"sound_stop_all", 0}, {"sound_isplaying", 1},
      {"sound_volume", 2}, {"sound_fade", 3}, {"sound_pan", 2}, {"sound_background_tempo", 1},
      {"sound_global_volume", 1}, {"sound_set_search_directory", 1}, {"sound_effect_set", 2},
      {"sound_effect_chorus", 8}, {"sound_effect_compressor", 7}, {"sound_effect_echo", 6},
      {"sound_effect_flanger", 8}, {"sound_effect_gargle", 3}, {"sound_effect_equalizer", 4},
      {"sound_effect_reverb", 5}, {"sound_3d_set_sound_position", 4}, {"sound_3d_set_sound_velocity", 4},
      {"sound_3d_set_sound_distance", 3}, {"sound_3d_set_sound_cone", 7}, {"cd_init", 0}, {"cd_present", 0},
      {"cd_number", 0}, {"cd_playing", 0}, {"cd_paused", 0}, {"cd_track", 0}, {"cd_length", 0},
      {"cd_track_length", 1}, {"cd_position", 0}, {"cd_track_position", 0}, {"cd_play", 2}, {"cd_stop", 0},
      {"cd_pause", 0}, {"cd_resume", 0}, {"cd_set_position", 1}, {"cd_set_track_position", 1}, {"cd_open_door", 0},
      {"cd_close_door", 0}, {"MCI_command", 1}, {"audio_listener_position", 3}, {"audio_listener_velocity", 3},
      {"audio_listener_orientation", 6}, {"audio_emitter_position", 4}, {"audio_emitter_velocity", 4},
      {"audio_system", 0}, {"audio_emitter_create", 0}, {"audio_emitter_free", 1}, {"audio_play_sound", 3},
      {"audio_play_sound_on", 4}, {"audio_play_sound_at", 9}, {"audio_falloff_set_model", 1}, {"audio_stop_sound", 1},
      {"audio_pause_sound", 1}, {"audio_resume_sound", 1}, {"audio_pause_all", 0}, {"audio_resume_all", 0},
      {"audio_is_playing", 1}, {"audio_is_paused", 1}, {"audio_exists", 1}, {"audio_system_is_available", 0},
      {"audio_sound_is_playable", 1}, {"audio_master_gain", 1}, {"audio_emitter_exists", 1}, {"audio_get_type", 1},
      {"audio_emitter_gain", 2}, {"audio_emitter_pitch", 2}, {"audio_emitter_falloff", 4}, {"audio_channel_num", 1},
      {"audio_play_music", 2}, {"audio_stop_music", 0}, {"audio_pause_music", 0}, {"audio_resume_music", 0},
      {"audio_music_is_playing", 0}, {"audio_music_gain", 2}, {"audio_sound_gain", 3}, {"audio_sound_pitch", 2},
      {"audio_stop_all", 0}, {"audio_sound_length", 1}, {"audio_emitter_get_gain", 1}, {"audio_emitter_get_pitch", 1},
      {"audio_emitter_get_x", 1}, {"audio_emitter_get_y", 1}, {"audio_emitter_get_z", 1}, {"audio_emitter_get_vx", 1},
      {"audio_emitter_get_vy", 1}, {"audio_emitter_get_vz", 1}, {"audio_listener_set_position", 4},
      {"audio_listener_set_velocity", 4}, {"audio_listener_set_orientation", 7}, {"audio_listener_get_data", 1},
      {"audio_set_master_gain", 2}, {"audio_get_master_gain", 1}, {"audio_sound_get_gain", 1},
      {"audio_sound_get_pitch", 1}, {"audio_get_name", 1}, {"audio_sound_set_track_position", 2},
      {"audio_sound_get_track_position", 1}, {"audio_group_load", 1}, {"audio_group_unload", 1},
      {"audio_group_is_loaded", 1}, {"audio_group_load_progress", 1}, {"audio_group_name", 1},
      {"audio_group_stop_all", 1}, {"audio_group_set_gain", 3}, {"audio_create_buffer_sound", 6},
      {"audio_free_buffer_sound", 1}, {"audio_create_play_queue", 3}, {"audio_free_play_queue", 1},
      {"audio_queue_sound", 4}, {"audio_start_recording", 1}, {"audio_stop_recording", 1},
      {"audio_get_recorder_count", 0}, {"audio_get_recorder_info", 1}, {"audio_sound_get_listener_mask", 1},
      {"audio_sound_set_listener_mask", 2}, {"audio_emitter_get_listener_mask", 1},
      {"audio_emitter_set_listener_mask", 2}, {"audio_get_listener_mask", 0}, {"audio_set_listener_mask", 1},
      {"audio_get_listener_info", 1}, {"audio_get_listener_count", 0}, {"audio_create_sync_group", 1},
      {"audio_destroy_sync_group", 1}, {"audio_play_in_sync_group", 4}, {"audio_start_sync_group", 1},
      {"audio_pause_sync_group", 1}, {"audio_resume_sync_group", 1}, {"audio_stop_sync_group", 1},
      {"audio_sync_group_get_track_pos", 1}, {"audio_sync_group_debug", 1}, {"audio_sync_group_is_playing", 1},
      {"audio_create_stream", 1}, {"audio_destroy_stream", 1}, {"audio_debug", 1},
  };
  // ASSERT, because the loop below indexes the list by the table's count and would read past its
  // end if the table were longer.
  ASSERT_EQ(static_cast<int32_t>(std::size(expected)), Function_Count());
  for (int32_t i = 0; i < Function_Count(); ++i) {
    const char* name = nullptr;
    BuiltinHandler handler = nullptr;
    int32_t argCount = 0;
    Function_GetEntry(i, &name, &handler, &argCount);
    EXPECT_STREQ(expected[i].name, name) << i;
    EXPECT_EQ(expected[i].argCount, argCount) << name;
    EXPECT_NE(nullptr, handler) << name;
  }
}

// Each row sets both flags and starts the result at 7, a value none of these built-ins produces,
// so an expected 7 means the handler did not write at all. That separates audio_play_sound under
// no audio, which keeps 7, from the legacy layer, which writes -1.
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
    // The same three arguments go to every row; the first names asset 0, which exists, so a
    // refusal comes from the flags and not from a bad sound id.
    EXPECT_EQ(c.expected, Call(c.name, {0, 1, 0}, c.prepared).val);
  }
  // The last row happens to leave these values already, but restoring them keeps TearDown
  // independent of how the rows are ordered.
  g_Audio.noAudio = false;
  g_Audio.enabled = true;
}

// Numbers arrive as doubles and are cut to whole ids, not rounded: 2.7 has to give sound 2, as
// rounding would give 3, which is past the last of the three assets.
TEST_F(AudioBuiltinsTest, ArgumentsAreReadAsTheirKinds) {
  const RValue voice = Call("audio_play_sound", {2.7, 1, 0});  // sound 2.7 is sound 2
  ASSERT_EQ(kAudioVoiceBase + 1, voice.val);
  EXPECT_EQ(2, Audio_FindVoice(kAudioVoiceBase + 1)->soundId);
  // A voice id is accepted where a sound is asked for, and the name is that of the asset the voice
  // plays.
  RValue name = Call("audio_get_name", {voice.val});
  EXPECT_STREQ("sndC", RValue_StringText(&name));
  RValue_Free(&name);
  // Here 2 is the asset itself and not a voice. The gain must survive as a fraction, so it is read
  // as a real number and not cut like an id.
  Call("audio_sound_gain", {2, 0.25, 0});
  EXPECT_FLOAT_EQ(0.25f, Call("audio_sound_get_gain", {2}).val);
  EXPECT_EQ(0, Call("audio_play_sound", {3, 1, 0}).val);  // names nothing
  const RValue emitter = Call("audio_emitter_create", {});
  // Three different coordinates, so that reading back 2 proves the y value was stored and fetched,
  // not a neighbour.
  Call("audio_emitter_position", {emitter.val, 1, 2, 3});
  EXPECT_EQ(2, Call("audio_emitter_get_y", {emitter.val}).val);
  EXPECT_GT(Call("audio_play_sound_on", {emitter.val, 0, 0, 1}).val, kAudioVoiceBase);
}

// Both print a notice, but they treat the result differently: audio_play_music keeps the prepared
// 5, while audio_music_is_playing writes 0, so a game asking gets a plain no. The captured text is
// compared as a whole, so any extra output from either call fails the test.
TEST_F(AudioBuiltinsTest, DeprecatedMusicFunctionsOnlySaySo) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(5, Call("audio_play_music", {1, 2}, 5).val);
  EXPECT_EQ(0, Call("audio_music_is_playing", {}, 5).val);
  EXPECT_EQ("audio_play_music :: deprecated function\naudio_music_is_playing :: deprecated function\n",
            testing::internal::GetCapturedStdout());
}

}  // namespace
