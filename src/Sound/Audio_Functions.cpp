// The audio built-ins for playing, sounds, emitters, the listener and audio
// groups: thin handlers over the engine operations. With "-noaudio" a handler
// returns at once and leaves the result as the caller prepared it, unless its
// row says it always runs.
#include <iterator>

#include "Base/Console.h"
#include "Buffer/Buffer_Manager.h"
#include "Code/Code_Args.h"
#include "Code/Code_Function.h"
#include "Sound/Audio_Group.h"
#include "Sound/Audio_Main.h"
#include "Sound/Sound_Main.h"

namespace {

using Args = RValue*;

// The old value is released before the new one is written, so a string held in the result is not
// leaked. Every numeric result in this table goes through here, and integers and booleans arrive
// converted to double, a true as 1.
void SetReal(RValue& result, double x) {
  RValue_Free(&result);
  RValue_MakeReal(&result, x);
}
// The old value of the result is freed first, so the text passed in must not point into that old
// value.
void SetText(RValue& result, const char* text) {
  RValue_Free(&result);
  RValue_SetString(&result, text);
}

// The index counts from zero. Neither this helper nor the two below look at argc, so the argument
// count in a function's kFamily row must cover the highest index its handler reads.
int32_t Int(Args args, int n) { return Arg_GetInt32(args, n); }
float Float(Args args, int n) { return Arg_GetFloat(args, n); }
// Reads the argument as a double and narrows it here, whereas Float leaves the whole conversion to
// Arg_GetFloat. Handlers use one or the other, so check which before swapping them.
float Real(Args args, int n) { return static_cast<float>(Arg_GetReal(args, n)); }

// Every handler reads each of its arguments once, into locals, before it does
// anything: a read whose valueOf or toString throws leaves it with nothing
// played, stopped or changed.
#define AUDIO_HANDLER(name) void name(RValue& result, CInstance*, CInstance*, int argc, Args args)
// Must stand first in a handler, before any argument is read, so that under "-noaudio" no script
// conversion runs at all. It ends in a bare if whose return leaves the handler itself, so it needs
// the semicolon at the place of use and must not be the unbraced body of another if. The casts
// only silence unused parameter warnings.
#define QUIET_UNLESS_AUDIO \
  (void)result, (void)argc, (void)args; \
  if (g_Audio.noAudio) return

// The script passes sound, priority, loop, while the engine operation takes sound, loop, priority.
// The locals are read in script order and reordered only in the call.
AUDIO_HANDLER(F_PlaySound) {
  QUIET_UNLESS_AUDIO;
  const int32_t sound = Int(args, 0);
  const float priority = Real(args, 1);
  const int32_t loop = Int(args, 2);
  SetReal(result, Audio_PlaySimpleSound(sound, loop, priority));
}
AUDIO_HANDLER(F_PlaySoundOn) {
  QUIET_UNLESS_AUDIO;
  // Initialisers in one declaration run from left to right, so the arguments are still converted
  // in the order 0, 1, 2. Reading them inside the call's own argument list would leave that order
  // unspecified.
  const int32_t emitter = Int(args, 0), sound = Int(args, 1), loop = Int(args, 2);
  const float priority = Real(args, 3);
  SetReal(result, Audio_PlaySound(emitter, sound, loop, priority));
}
// Arguments 1 to 6 fill r[0] to r[5], so loop is argument 7 and priority argument 8, which makes
// the nine in the table row. The engine call wants loop ahead of the six reals.
AUDIO_HANDLER(F_PlaySoundAt) {
  QUIET_UNLESS_AUDIO;
  const int32_t sound = Int(args, 0);
  float r[6];
  for (int i = 0; i < 6; ++i) r[i] = Real(args, 1 + i);
  const int32_t loop = Int(args, 7);
  const float priority = Real(args, 8);
  SetReal(result, Audio_PlaySoundAt(sound, loop, r[0], r[1], r[2], r[3], r[4], r[5], priority));
}
// A handler that hands its one int argument to an operation with no result.
template <void (*Operation)(int32_t)>
AUDIO_HANDLER(F_IdOp) {
  QUIET_UNLESS_AUDIO;
  const int32_t id = Int(args, 0);
  // The result is not written, so the script sees whatever the caller prepared. Use F_IdQuery for
  // an operation whose return value matters.
  Operation(id);
}
// A handler whose result is what an operation gives for its one int argument.
template <auto Query>
AUDIO_HANDLER(F_IdQuery) {
  QUIET_UNLESS_AUDIO;
  const int32_t id = Int(args, 0);
  // The auto template parameter lets one handler serve functions with different return types, such
  // as the bool of AudioGroup_IsLoaded and the int32_t of AudioGroup_LoadProgress. It also serves
  // operations that change state and report an outcome, such as AudioGroup_LoadFile, so a query
  // here is not always free of side effects.
  SetReal(result, Query(id));
}
AUDIO_HANDLER(F_PauseAll) {
  QUIET_UNLESS_AUDIO;
  Audio_PauseAll();
}
AUDIO_HANDLER(F_ResumeAll) {
  QUIET_UNLESS_AUDIO;
  Audio_ResumeAll();
}
AUDIO_HANDLER(F_StopAll) {
  QUIET_UNLESS_AUDIO;
  Audio_StopAll(false);
}
// Always: the operation itself answers false under "-noaudio".
AUDIO_HANDLER(F_SoundIsPlayable) {
  (void)argc;
  const int32_t id = Int(args, 0);
  // This is the same engine call as audio_exists, but that one goes through F_IdQuery and leaves
  // the result unwritten under "-noaudio", while this one writes an answer there too.
  SetReal(result, Audio_Exists(id));
}
AUDIO_HANDLER(F_System) {
  QUIET_UNLESS_AUDIO;
  // Gives 1 or 0 by the enabled flag, and only when "-noaudio" is off. With it on, the result
  // stays as prepared.
  SetReal(result, g_Audio.enabled ? 1 : 0);
}
// Always, touching nothing.
AUDIO_HANDLER(F_SystemIsAvailable) {
  (void)argc, (void)args;
  // The answer is a constant 1 that depends on neither noAudio nor enabled. A script that wants
  // the engine's real state has to ask audio_system.
  SetReal(result, 1);
}
// The script order is id, gain, milliseconds, but the engine takes the time before the gain:
// audio_sound_gain(5, 0.5, 1000) becomes Audio_SetGain(5, 1000, 0.5). Both are numbers, so the
// compiler would not catch them being swapped.
AUDIO_HANDLER(F_SoundGain) {
  QUIET_UNLESS_AUDIO;
  const int32_t id = Int(args, 0);
  const float gain = Float(args, 1);
  const int32_t ms = Int(args, 2);
  Audio_SetGain(id, ms, gain);
}
AUDIO_HANDLER(F_SoundPitch) {
  QUIET_UNLESS_AUDIO;
  const int32_t id = Int(args, 0);
  const float pitch = Float(args, 1);
  Audio_SetPitch(id, pitch);
}
AUDIO_HANDLER(F_SetTrackPosition) {
  QUIET_UNLESS_AUDIO;
  const int32_t id = Int(args, 0);
  const float seconds = Float(args, 1);
  Audio_SetTrackPos(id, seconds);
}
// Takes the text path because F_IdQuery can only store numbers.
AUDIO_HANDLER(F_GetName) {
  QUIET_UNLESS_AUDIO;
  const int32_t id = Int(args, 0);
  SetText(result, Audio_GetName(id));
}
AUDIO_HANDLER(F_MasterGain) {
  QUIET_UNLESS_AUDIO;
  const float gain = Real(args, 0);
  // The one-argument form works on listener 0. audio_set_master_gain reaches the same operation
  // with the listener chosen by the script.
  Audio_SetMasterGain(0, gain);
}
AUDIO_HANDLER(F_SetMasterGain) {
  QUIET_UNLESS_AUDIO;
  const int32_t listener = Int(args, 0);
  const float gain = Real(args, 1);
  Audio_SetMasterGain(listener, gain);
}
AUDIO_HANDLER(F_EmitterCreate) {
  QUIET_UNLESS_AUDIO;
  SetReal(result, Audio_CreateEmitter());
}
// An emitter, or listener, and the three reals of a position, velocity or
// falloff.
template <void (*Operation)(int32_t, float, float, float)>
AUDIO_HANDLER(F_IdThree) {
  QUIET_UNLESS_AUDIO;
  const int32_t id = Int(args, 0);
  const float a = Real(args, 1), b = Real(args, 2), c = Real(args, 3);
  // The listener functions with "set" in their name come through here as well, with the listener
  // index as the first argument. The older forms without it use F_ListenerThree, which fixes that
  // index at 0.
  Operation(id, a, b, c);
}
template <void (*Operation)(int32_t, float)>
AUDIO_HANDLER(F_EmitterValue) {
  QUIET_UNLESS_AUDIO;
  const int32_t e = Int(args, 0);
  const float value = Real(args, 1);
  // Serves both emitter gain and emitter pitch. Neither writes a result.
  Operation(e, value);
}
// One coordinate of the emitter's position (velocity when V is set).
template <int Axis, bool V>
AUDIO_HANDLER(F_EmitterGet) {
  QUIET_UNLESS_AUDIO;
  const int32_t e = Int(args, 0);
  float v[3];
  // The engine gives all three coordinates at once, and one of them is picked afterwards. For
  // example audio_emitter_get_vy is F_EmitterGet<1, true>: it fetches the velocity and returns
  // v[1]. Axis must be 0, 1 or 2, as it indexes the array directly.
  if (V)
    Audio_GetEmitterVelocity(e, &v[0], &v[1], &v[2]);
  else
    Audio_GetEmitterPosition(e, &v[0], &v[1], &v[2]);
  SetReal(result, v[Axis]);
}
// An emitter or voice and a listener mask.
template <void (*Operation)(int32_t, int32_t)>
AUDIO_HANDLER(F_SetMask) {
  QUIET_UNLESS_AUDIO;
  const int32_t id = Int(args, 0), mask = Int(args, 1);
  // Voices and emitters have separate mask operations, so the table row decides what the id means.
  // The mask is passed on unchanged as a signed 32-bit integer.
  Operation(id, mask);
}
// The first listener's position or velocity.
template <void (*Operation)(int32_t, float, float, float)>
AUDIO_HANDLER(F_ListenerThree) {
  QUIET_UNLESS_AUDIO;
  const float a = Real(args, 0), b = Real(args, 1), c = Real(args, 2);
  Operation(0, a, b, c);
}
AUDIO_HANDLER(F_ListenerOrientation) {
  QUIET_UNLESS_AUDIO;
  float r[6];
  // There is no listener argument here, so the six reals start at argument 0.
  // F_ListenerSetOrientation reads the same six one place later, after the index.
  for (int i = 0; i < 6; ++i) r[i] = Real(args, i);
  Audio_SetListenerOrientation(0, r[0], r[1], r[2], r[3], r[4], r[5]);
}
AUDIO_HANDLER(F_ListenerSetOrientation) {
  QUIET_UNLESS_AUDIO;
  const int32_t listener = Int(args, 0);
  float r[6];
  for (int i = 0; i < 6; ++i) r[i] = Real(args, 1 + i);
  Audio_SetListenerOrientation(listener, r[0], r[1], r[2], r[3], r[4], r[5]);
}
AUDIO_HANDLER(F_GetListenerMask) {
  QUIET_UNLESS_AUDIO;
  SetReal(result, Audio_GetDefaultMask());
}
AUDIO_HANDLER(F_GetListenerCount) {
  QUIET_UNLESS_AUDIO;
  SetReal(result, Audio_GetListenerCount());
}
// The six music functions of an older audio system: each only says so.
template <const char* const* Line, bool ZeroResult>
AUDIO_HANDLER(F_Deprecated) {
  QUIET_UNLESS_AUDIO;
  // The line is passed as data to "%s" rather than as the format itself, so a percent sign in it
  // would be printed as it stands.
  ReleaseConsole.Output("%s", *Line);
  // Only audio_music_is_playing asks for the zero, which a script reads as not playing. The other
  // five leave the result alone.
  if (ZeroResult) SetReal(result, 0);
}
// Each message is a named pointer because a string literal cannot be a template argument, while
// the address of a namespace variable can. F_Deprecated therefore takes a pointer to the pointer.
constexpr const char* kPlayMusic = "audio_play_music :: deprecated function\n";
constexpr const char* kStopMusic = "audio_stop_music :: deprecated function\n";
constexpr const char* kPauseMusic = "audio_pause_music :: deprecated function\n";
constexpr const char* kResumeMusic = "audio_resume_music :: deprecated function\n";
constexpr const char* kMusicIsPlaying = "audio_music_is_playing :: deprecated function\n";
constexpr const char* kMusicGain = "audio_music_gain :: deprecated function\n";

AUDIO_HANDLER(F_GroupName) {
  QUIET_UNLESS_AUDIO;
  const int32_t group = Int(args, 0);
  // An unknown group is not an error here, as AudioGroup_Name answers with the text "<undefined>".
  SetText(result, AudioGroup_Name(group));
}
AUDIO_HANDLER(F_GroupSetGain) {
  QUIET_UNLESS_AUDIO;
  const int32_t group = Int(args, 0);
  const float gain = Float(args, 1);
  const int32_t ms = Int(args, 2);
  // As with F_SoundGain, the time and the gain change places between the script and the engine. A
  // gain that is not finite is refused inside the operation, not here.
  Audio_SetGroupGain(group, ms, gain);
}

AUDIO_HANDLER(F_CreateBufferSound) {
  QUIET_UNLESS_AUDIO;
  int32_t a[6];
  // Arguments 3 and 4 are read with Buffer_ArgExtent and the other four with Int. One loop does
  // both, so conversions still happen in argument order and all finish before the sound is
  // created.
  for (int i = 0; i < 6; ++i) a[i] = i == 3 || i == 4 ? Buffer_ArgExtent(args, i) : Int(args, i);
  SetReal(result, Audio_CreateBufferSound(a[0], a[1], a[2], a[3], a[4], a[5]));
}
AUDIO_HANDLER(F_CreatePlayQueue) {
  QUIET_UNLESS_AUDIO;
  const int32_t type = Int(args, 0), rate = Int(args, 1), channels = Int(args, 2);
  SetReal(result, Audio_CreatePlayQueue(type, rate, channels));
}
AUDIO_HANDLER(F_QueueSound) {
  QUIET_UNLESS_AUDIO;
  int32_t a[4];
  // Here the last two arguments, 2 and 3, are the ones read with Buffer_ArgExtent.
  for (int i = 0; i < 4; ++i) a[i] = i >= 2 ? Buffer_ArgExtent(args, i) : Int(args, i);
  SetReal(result, Audio_QueueSound(a[0], a[1], a[2], a[3]));
}
AUDIO_HANDLER(F_CreateSyncGroup) {
  QUIET_UNLESS_AUDIO;
  const int32_t looping = Int(args, 0);
  // Only a value above zero counts as looping, so both 0 and -1 give a group that does not loop.
  SetReal(result, Audio_CreateSyncGroup(looping > 0));
}
AUDIO_HANDLER(F_PlayInSyncGroup) {
  QUIET_UNLESS_AUDIO;
  const int32_t group = Int(args, 0), sound = Int(args, 1);
  SetReal(result, Audio_PlayInSyncGroup(group, sound));
}
// A sync group operation whose result is 0 (and destroy).
template <void (*Operation)(int32_t)>
AUDIO_HANDLER(F_SyncGroupOp) {
  QUIET_UNLESS_AUDIO;
  const int32_t group = Int(args, 0);
  Operation(group);
  // The operations return nothing, so this 0 is written whatever happened and tells a script
  // nothing about success.
  SetReal(result, 0);
}
AUDIO_HANDLER(F_CreateStream) {
  QUIET_UNLESS_AUDIO;
  const char* file = Arg_GetString(args, 0);
  SetReal(result, Audio_CreateStream(file));
}
AUDIO_HANDLER(F_AudioDebug) {
  QUIET_UNLESS_AUDIO;
  const int32_t on = Int(args, 0);
  // Switched on only by a value above zero, the same rule as in F_CreateSyncGroup.
  Audio_Debug(on > 0);
  SetReal(result, 0);
}
// Always: a recorder is stopped also under "-noaudio".
AUDIO_HANDLER(F_StopRecording) {
  (void)argc;
  const int32_t recorder = Int(args, 0);
  SetReal(result, Audio_StopRecording(recorder));
}
AUDIO_HANDLER(F_GetRecorderCount) {
  QUIET_UNLESS_AUDIO;
  SetReal(result, Audio_CountRecorders());
}

// One row of the table below. The count is what Function_Add is told, and it has to match the
// arguments the handler reads, since the handlers do not check it.
struct Entry {
  const char* name;
  BuiltinHandler handler;
  int32_t argCount;
};

// In the registrar's order, after the legacy sound, CD and MCI functions.
const Entry kFamily[] = {
    {"audio_listener_position", F_ListenerThree<Audio_SetListenerPosition>, 3},
    {"audio_listener_velocity", F_ListenerThree<Audio_SetListenerVelocity>, 3},
    {"audio_listener_orientation", F_ListenerOrientation, 6},
    {"audio_emitter_position", F_IdThree<Audio_SetEmitterPosition>, 4},
    {"audio_emitter_velocity", F_IdThree<Audio_SetEmitterVelocity>, 4},
    {"audio_system", F_System, 0},
    {"audio_emitter_create", F_EmitterCreate, 0},
    {"audio_emitter_free", F_IdOp<Audio_FreeEmitter>, 1},
    {"audio_play_sound", F_PlaySound, 3},
    {"audio_play_sound_on", F_PlaySoundOn, 4},
    {"audio_play_sound_at", F_PlaySoundAt, 9},
    {"audio_falloff_set_model", F_IdOp<Audio_SetFalloffModel>, 1},
    {"audio_stop_sound", F_IdOp<Audio_StopSound>, 1},
    {"audio_pause_sound", F_IdOp<Audio_PauseSound>, 1},
    {"audio_resume_sound", F_IdOp<Audio_ResumeSound>, 1},
    {"audio_pause_all", F_PauseAll, 0},
    {"audio_resume_all", F_ResumeAll, 0},
    {"audio_is_playing", F_IdQuery<Audio_IsPlaying>, 1},
    {"audio_is_paused", F_IdQuery<Audio_IsPaused>, 1},
    {"audio_exists", F_IdQuery<Audio_Exists>, 1},
    {"audio_system_is_available", F_SystemIsAvailable, 0},
    {"audio_sound_is_playable", F_SoundIsPlayable, 1},
    {"audio_master_gain", F_MasterGain, 1},
    {"audio_emitter_exists", F_IdQuery<Audio_EmitterExists>, 1},
    {"audio_get_type", F_IdQuery<Audio_GetType>, 1},
    {"audio_emitter_gain", F_EmitterValue<Audio_SetEmitterGain>, 2},
    {"audio_emitter_pitch", F_EmitterValue<Audio_SetEmitterPitch>, 2},
    {"audio_emitter_falloff", F_IdThree<Audio_SetEmitterFalloff>, 4},
    {"audio_channel_num", F_IdOp<Audio_SetChannelCount>, 1},
    {"audio_play_music", F_Deprecated<&kPlayMusic, false>, 2},
    {"audio_stop_music", F_Deprecated<&kStopMusic, false>, 0},
    {"audio_pause_music", F_Deprecated<&kPauseMusic, false>, 0},
    {"audio_resume_music", F_Deprecated<&kResumeMusic, false>, 0},
    {"audio_music_is_playing", F_Deprecated<&kMusicIsPlaying, true>, 0},
    {"audio_music_gain", F_Deprecated<&kMusicGain, false>, 2},
    {"audio_sound_gain", F_SoundGain, 3},
    {"audio_sound_pitch", F_SoundPitch, 2},
    {"audio_stop_all", F_StopAll, 0},
    {"audio_sound_length", F_IdQuery<Audio_GetLength>, 1},
    {"audio_emitter_get_gain", F_IdQuery<Audio_GetEmitterGain>, 1},
    {"audio_emitter_get_pitch", F_IdQuery<Audio_GetEmitterPitch>, 1},
    {"audio_emitter_get_x", F_EmitterGet<0, false>, 1},
    {"audio_emitter_get_y", F_EmitterGet<1, false>, 1},
    {"audio_emitter_get_z", F_EmitterGet<2, false>, 1},
    {"audio_emitter_get_vx", F_EmitterGet<0, true>, 1},
    {"audio_emitter_get_vy", F_EmitterGet<1, true>, 1},
    {"audio_emitter_get_vz", F_EmitterGet<2, true>, 1},
    {"audio_listener_set_position", F_IdThree<Audio_SetListenerPosition>, 4},
    {"audio_listener_set_velocity", F_IdThree<Audio_SetListenerVelocity>, 4},
    {"audio_listener_set_orientation", F_ListenerSetOrientation, 7},
    {"audio_listener_get_data", F_IdQuery<Audio_GetListenerData>, 1},
    {"audio_set_master_gain", F_SetMasterGain, 2},
    {"audio_get_master_gain", F_IdQuery<Audio_GetMasterGain>, 1},
    {"audio_sound_get_gain", F_IdQuery<Audio_GetGain>, 1},
    {"audio_sound_get_pitch", F_IdQuery<Audio_GetPitch>, 1},
    {"audio_get_name", F_GetName, 1},
    {"audio_sound_set_track_position", F_SetTrackPosition, 2},
    {"audio_sound_get_track_position", F_IdQuery<Audio_GetTrackPos>, 1},
    {"audio_group_load", F_IdQuery<AudioGroup_LoadFile>, 1},
    {"audio_group_unload", F_IdQuery<AudioGroup_Unload>, 1},
    {"audio_group_is_loaded", F_IdQuery<AudioGroup_IsLoaded>, 1},
    {"audio_group_load_progress", F_IdQuery<AudioGroup_LoadProgress>, 1},
    {"audio_group_name", F_GroupName, 1},
    {"audio_group_stop_all", F_IdOp<Audio_StopGroup>, 1},
    {"audio_group_set_gain", F_GroupSetGain, 3},
    {"audio_create_buffer_sound", F_CreateBufferSound, 6},
    {"audio_free_buffer_sound", F_IdQuery<Audio_FreeBufferSound>, 1},
    {"audio_create_play_queue", F_CreatePlayQueue, 3},
    {"audio_free_play_queue", F_IdQuery<Audio_FreePlayQueue>, 1},
    {"audio_queue_sound", F_QueueSound, 4},
    {"audio_start_recording", F_IdQuery<Audio_StartRecording>, 1},
    {"audio_stop_recording", F_StopRecording, 1},
    {"audio_get_recorder_count", F_GetRecorderCount, 0},
    {"audio_get_recorder_info", F_IdQuery<Audio_GetRecorderInfo>, 1},
    {"audio_sound_get_listener_mask", F_IdQuery<Audio_GetVoiceMask>, 1},
    {"audio_sound_set_listener_mask", F_SetMask<Audio_SetVoiceMask>, 2},
    {"audio_emitter_get_listener_mask", F_IdQuery<Audio_GetEmitterMask>, 1},
    {"audio_emitter_set_listener_mask", F_SetMask<Audio_SetEmitterMask>, 2},
    {"audio_get_listener_mask", F_GetListenerMask, 0},
    {"audio_set_listener_mask", F_IdOp<Audio_SetDefaultMask>, 1},
    {"audio_get_listener_info", F_IdQuery<Audio_GetListenerInfo>, 1},
    {"audio_get_listener_count", F_GetListenerCount, 0},
    {"audio_create_sync_group", F_CreateSyncGroup, 1},
    {"audio_destroy_sync_group", F_SyncGroupOp<Audio_DestroySyncGroup>, 1},
    {"audio_play_in_sync_group", F_PlayInSyncGroup, 4},
    {"audio_start_sync_group", F_SyncGroupOp<Audio_StartSyncGroup>, 1},
    {"audio_pause_sync_group", F_SyncGroupOp<Audio_PauseSyncGroup>, 1},
    {"audio_resume_sync_group", F_SyncGroupOp<Audio_ResumeSyncGroup>, 1},
    {"audio_stop_sync_group", F_SyncGroupOp<Audio_StopSyncGroup>, 1},
    {"audio_sync_group_get_track_pos", F_IdQuery<Audio_GetSyncGroupPosition>, 1},
    {"audio_sync_group_debug", F_SyncGroupOp<Audio_SyncGroupDebug>, 1},
    {"audio_sync_group_is_playing", F_IdQuery<Audio_IsSyncGroupPlaying>, 1},
    {"audio_create_stream", F_CreateStream, 1},
    {"audio_destroy_stream", F_IdQuery<Audio_DestroyStream>, 1},
    {"audio_debug", F_AudioDebug, 1},
};
// Adding or removing a row stops the build until this number is changed too, so a row cannot
// vanish unnoticed.
static_assert(std::size(kFamily) == 95, "the engine's play, emitter, listener, group, buffer sound, queue, recording, sync group and stream built-ins");

}  // namespace

// The legacy functions go first to keep the order stated above kFamily, and the rows follow in
// table order. Each is added with the same last argument, -1.
void Sound_Register() {
  Sound_RegisterLegacy();
  for (const Entry& e : kFamily) Function_Add(e.name, e.handler, e.argCount, -1);
}
