// The audio built-ins for playing, sounds, emitters, the listener and audio
// groups: thin handlers over the engine operations. With "-noaudio" a handler
// returns at once and leaves the result as the caller prepared it, unless its
// row says it always runs.
#include <iterator>

#include "Base/Console.h"
#include "Code/Code_Args.h"
#include "Code/Code_Function.h"
#include "Sound/Audio_Group.h"
#include "Sound/Audio_Main.h"
#include "Sound/Sound_Main.h"

namespace {

using Args = RValue*;

void SetReal(RValue& result, double x) {
  RValue_Free(&result);
  RValue_MakeReal(&result, x);
}
void SetText(RValue& result, const char* text) {
  RValue_Free(&result);
  RValue_SetString(&result, text);
}

int32_t Int(Args args, int n) { return Arg_GetInt32(args, n); }
float Float(Args args, int n) { return Arg_GetFloat(args, n); }
float Real(Args args, int n) { return static_cast<float>(Arg_GetReal(args, n)); }

#define AUDIO_HANDLER(name) void name(RValue& result, CInstance*, CInstance*, int argc, Args args)
#define QUIET_UNLESS_AUDIO \
  (void)result, (void)argc, (void)args; \
  if (g_Audio.noAudio) return

AUDIO_HANDLER(F_PlaySound) {
  QUIET_UNLESS_AUDIO;
  SetReal(result, Audio_PlaySimpleSound(Int(args, 0), Int(args, 2), Real(args, 1)));
}
AUDIO_HANDLER(F_PlaySoundOn) {
  QUIET_UNLESS_AUDIO;
  SetReal(result, Audio_PlaySound(Int(args, 0), Int(args, 1), Int(args, 2), Real(args, 3)));
}
AUDIO_HANDLER(F_PlaySoundAt) {
  QUIET_UNLESS_AUDIO;
  SetReal(result, Audio_PlaySoundAt(Int(args, 0), Int(args, 7), Real(args, 1), Real(args, 2), Real(args, 3),
                                    Real(args, 4), Real(args, 5), Real(args, 6), Real(args, 8)));
}
AUDIO_HANDLER(F_StopSound) {
  QUIET_UNLESS_AUDIO;
  Audio_StopSound(Int(args, 0));
}
AUDIO_HANDLER(F_PauseSound) {
  QUIET_UNLESS_AUDIO;
  Audio_PauseSound(Int(args, 0));
}
AUDIO_HANDLER(F_ResumeSound) {
  QUIET_UNLESS_AUDIO;
  Audio_ResumeSound(Int(args, 0));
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
AUDIO_HANDLER(F_IsPlaying) {
  QUIET_UNLESS_AUDIO;
  SetReal(result, Audio_IsPlaying(Int(args, 0)));
}
AUDIO_HANDLER(F_IsPaused) {
  QUIET_UNLESS_AUDIO;
  SetReal(result, Audio_IsPaused(Int(args, 0)));
}
AUDIO_HANDLER(F_Exists) {
  QUIET_UNLESS_AUDIO;
  SetReal(result, Audio_Exists(Int(args, 0)));
}
// Always: the operation itself answers false under "-noaudio".
AUDIO_HANDLER(F_SoundIsPlayable) {
  (void)argc;
  SetReal(result, Audio_Exists(Int(args, 0)));
}
AUDIO_HANDLER(F_GetType) {
  QUIET_UNLESS_AUDIO;
  SetReal(result, Audio_GetType(Int(args, 0)));
}
AUDIO_HANDLER(F_System) {
  QUIET_UNLESS_AUDIO;
  SetReal(result, g_Audio.enabled ? 1 : 0);
}
// Always, touching nothing.
AUDIO_HANDLER(F_SystemIsAvailable) {
  (void)argc, (void)args;
  SetReal(result, 1);
}
AUDIO_HANDLER(F_ChannelNum) {
  QUIET_UNLESS_AUDIO;
  Audio_SetChannelCount(Int(args, 0));
}
AUDIO_HANDLER(F_SoundGain) {
  QUIET_UNLESS_AUDIO;
  Audio_SetGain(Int(args, 0), Int(args, 2), Float(args, 1));
}
AUDIO_HANDLER(F_SoundGetGain) {
  QUIET_UNLESS_AUDIO;
  SetReal(result, Audio_GetGain(Int(args, 0)));
}
AUDIO_HANDLER(F_SoundPitch) {
  QUIET_UNLESS_AUDIO;
  Audio_SetPitch(Int(args, 0), Float(args, 1));
}
AUDIO_HANDLER(F_SoundGetPitch) {
  QUIET_UNLESS_AUDIO;
  SetReal(result, Audio_GetPitch(Int(args, 0)));
}
AUDIO_HANDLER(F_SoundLength) {
  QUIET_UNLESS_AUDIO;
  SetReal(result, Audio_GetLength(Int(args, 0)));
}
AUDIO_HANDLER(F_SetTrackPosition) {
  QUIET_UNLESS_AUDIO;
  Audio_SetTrackPos(Int(args, 0), Float(args, 1));
}
AUDIO_HANDLER(F_GetTrackPosition) {
  QUIET_UNLESS_AUDIO;
  SetReal(result, Audio_GetTrackPos(Int(args, 0)));
}
AUDIO_HANDLER(F_GetName) {
  QUIET_UNLESS_AUDIO;
  SetText(result, Audio_GetName(Int(args, 0)));
}
AUDIO_HANDLER(F_MasterGain) {
  QUIET_UNLESS_AUDIO;
  Audio_SetMasterGain(0, Real(args, 0));
}
AUDIO_HANDLER(F_SetMasterGain) {
  QUIET_UNLESS_AUDIO;
  Audio_SetMasterGain(Int(args, 0), Real(args, 1));
}
AUDIO_HANDLER(F_GetMasterGain) {
  QUIET_UNLESS_AUDIO;
  SetReal(result, Audio_GetMasterGain(Int(args, 0)));
}
AUDIO_HANDLER(F_FalloffSetModel) {
  QUIET_UNLESS_AUDIO;
  Audio_SetFalloffModel(Int(args, 0));
}
AUDIO_HANDLER(F_EmitterCreate) {
  QUIET_UNLESS_AUDIO;
  SetReal(result, Audio_CreateEmitter());
}
AUDIO_HANDLER(F_EmitterFree) {
  QUIET_UNLESS_AUDIO;
  Audio_FreeEmitter(Int(args, 0));
}
AUDIO_HANDLER(F_EmitterExists) {
  QUIET_UNLESS_AUDIO;
  SetReal(result, Audio_EmitterExists(Int(args, 0)));
}
AUDIO_HANDLER(F_EmitterPosition) {
  QUIET_UNLESS_AUDIO;
  Audio_SetEmitterPosition(Int(args, 0), Real(args, 1), Real(args, 2), Real(args, 3));
}
AUDIO_HANDLER(F_EmitterVelocity) {
  QUIET_UNLESS_AUDIO;
  Audio_SetEmitterVelocity(Int(args, 0), Real(args, 1), Real(args, 2), Real(args, 3));
}
AUDIO_HANDLER(F_EmitterGain) {
  QUIET_UNLESS_AUDIO;
  Audio_SetEmitterGain(Int(args, 0), Real(args, 1));
}
AUDIO_HANDLER(F_EmitterPitch) {
  QUIET_UNLESS_AUDIO;
  Audio_SetEmitterPitch(Int(args, 0), Real(args, 1));
}
AUDIO_HANDLER(F_EmitterFalloff) {
  QUIET_UNLESS_AUDIO;
  Audio_SetEmitterFalloff(Int(args, 0), Real(args, 1), Real(args, 2), Real(args, 3));
}
AUDIO_HANDLER(F_EmitterGetGain) {
  QUIET_UNLESS_AUDIO;
  SetReal(result, Audio_GetEmitterGain(Int(args, 0)));
}
AUDIO_HANDLER(F_EmitterGetPitch) {
  QUIET_UNLESS_AUDIO;
  SetReal(result, Audio_GetEmitterPitch(Int(args, 0)));
}
// One coordinate of the emitter's position (velocity when V is set).
template <int Axis, bool V>
AUDIO_HANDLER(F_EmitterGet) {
  QUIET_UNLESS_AUDIO;
  float v[3];
  if (V)
    Audio_GetEmitterVelocity(Int(args, 0), &v[0], &v[1], &v[2]);
  else
    Audio_GetEmitterPosition(Int(args, 0), &v[0], &v[1], &v[2]);
  SetReal(result, v[Axis]);
}
AUDIO_HANDLER(F_EmitterGetMask) {
  QUIET_UNLESS_AUDIO;
  SetReal(result, Audio_GetEmitterMask(Int(args, 0)));
}
AUDIO_HANDLER(F_EmitterSetMask) {
  QUIET_UNLESS_AUDIO;
  Audio_SetEmitterMask(Int(args, 0), Int(args, 1));
}
AUDIO_HANDLER(F_ListenerPosition) {
  QUIET_UNLESS_AUDIO;
  Audio_SetListenerPosition(0, Real(args, 0), Real(args, 1), Real(args, 2));
}
AUDIO_HANDLER(F_ListenerVelocity) {
  QUIET_UNLESS_AUDIO;
  Audio_SetListenerVelocity(0, Real(args, 0), Real(args, 1), Real(args, 2));
}
AUDIO_HANDLER(F_ListenerOrientation) {
  QUIET_UNLESS_AUDIO;
  Audio_SetListenerOrientation(0, Real(args, 0), Real(args, 1), Real(args, 2), Real(args, 3), Real(args, 4),
                               Real(args, 5));
}
AUDIO_HANDLER(F_ListenerSetPosition) {
  QUIET_UNLESS_AUDIO;
  Audio_SetListenerPosition(Int(args, 0), Real(args, 1), Real(args, 2), Real(args, 3));
}
AUDIO_HANDLER(F_ListenerSetVelocity) {
  QUIET_UNLESS_AUDIO;
  Audio_SetListenerVelocity(Int(args, 0), Real(args, 1), Real(args, 2), Real(args, 3));
}
AUDIO_HANDLER(F_ListenerSetOrientation) {
  QUIET_UNLESS_AUDIO;
  Audio_SetListenerOrientation(Int(args, 0), Real(args, 1), Real(args, 2), Real(args, 3), Real(args, 4),
                               Real(args, 5), Real(args, 6));
}
AUDIO_HANDLER(F_ListenerGetData) {
  QUIET_UNLESS_AUDIO;
  SetReal(result, Audio_GetListenerData(Int(args, 0)));
}
AUDIO_HANDLER(F_SoundGetListenerMask) {
  QUIET_UNLESS_AUDIO;
  SetReal(result, Audio_GetVoiceMask(Int(args, 0)));
}
AUDIO_HANDLER(F_SoundSetListenerMask) {
  QUIET_UNLESS_AUDIO;
  Audio_SetVoiceMask(Int(args, 0), Int(args, 1));
}
AUDIO_HANDLER(F_GetListenerMask) {
  QUIET_UNLESS_AUDIO;
  SetReal(result, Audio_GetDefaultMask());
}
AUDIO_HANDLER(F_SetListenerMask) {
  QUIET_UNLESS_AUDIO;
  Audio_SetDefaultMask(Int(args, 0));
}
AUDIO_HANDLER(F_GetListenerInfo) {
  QUIET_UNLESS_AUDIO;
  SetReal(result, Audio_GetListenerInfo(Int(args, 0)));
}
AUDIO_HANDLER(F_GetListenerCount) {
  QUIET_UNLESS_AUDIO;
  SetReal(result, Audio_GetListenerCount());
}
// The six music functions of an older audio system: each only says so.
template <const char* const* Line, bool ZeroResult>
AUDIO_HANDLER(F_Deprecated) {
  QUIET_UNLESS_AUDIO;
  ReleaseConsole.Output("%s", *Line);
  if (ZeroResult) SetReal(result, 0);
}
constexpr const char* kPlayMusic = "audio_play_music :: deprecated function\n";
constexpr const char* kStopMusic = "audio_stop_music :: deprecated function\n";
constexpr const char* kPauseMusic = "audio_pause_music :: deprecated function\n";
constexpr const char* kResumeMusic = "audio_resume_music :: deprecated function\n";
constexpr const char* kMusicIsPlaying = "audio_music_is_playing :: deprecated function\n";
constexpr const char* kMusicGain = "audio_music_gain :: deprecated function\n";

AUDIO_HANDLER(F_GroupLoad) {
  QUIET_UNLESS_AUDIO;
  SetReal(result, AudioGroup_LoadFile(Int(args, 0)));
}
AUDIO_HANDLER(F_GroupUnload) {
  QUIET_UNLESS_AUDIO;
  SetReal(result, AudioGroup_Unload(Int(args, 0)));
}
AUDIO_HANDLER(F_GroupIsLoaded) {
  QUIET_UNLESS_AUDIO;
  SetReal(result, AudioGroup_IsLoaded(Int(args, 0)));
}
AUDIO_HANDLER(F_GroupLoadProgress) {
  QUIET_UNLESS_AUDIO;
  SetReal(result, AudioGroup_LoadProgress(Int(args, 0)));
}
AUDIO_HANDLER(F_GroupName) {
  QUIET_UNLESS_AUDIO;
  SetText(result, AudioGroup_Name(Int(args, 0)));
}
AUDIO_HANDLER(F_GroupStopAll) {
  QUIET_UNLESS_AUDIO;
  Audio_StopGroup(Int(args, 0));
}
AUDIO_HANDLER(F_GroupSetGain) {
  QUIET_UNLESS_AUDIO;
  Audio_SetGroupGain(Int(args, 0), Int(args, 2), Float(args, 1));
}

AUDIO_HANDLER(F_CreateBufferSound) {
  QUIET_UNLESS_AUDIO;
  SetReal(result, Audio_CreateBufferSound(Int(args, 0), Int(args, 1), Int(args, 2), Int(args, 3), Int(args, 4),
                                          Int(args, 5)));
}
AUDIO_HANDLER(F_FreeBufferSound) {
  QUIET_UNLESS_AUDIO;
  SetReal(result, Audio_FreeBufferSound(Int(args, 0)));
}
AUDIO_HANDLER(F_CreatePlayQueue) {
  QUIET_UNLESS_AUDIO;
  SetReal(result, Audio_CreatePlayQueue(Int(args, 0), Int(args, 1), Int(args, 2)));
}
AUDIO_HANDLER(F_QueueSound) {
  QUIET_UNLESS_AUDIO;
  SetReal(result, Audio_QueueSound(Int(args, 0), Int(args, 1), Int(args, 2), Int(args, 3)));
}
AUDIO_HANDLER(F_FreePlayQueue) {
  QUIET_UNLESS_AUDIO;
  SetReal(result, Audio_FreePlayQueue(Int(args, 0)));
}
AUDIO_HANDLER(F_CreateSyncGroup) {
  QUIET_UNLESS_AUDIO;
  SetReal(result, Audio_CreateSyncGroup(Int(args, 0) > 0));
}
AUDIO_HANDLER(F_DestroySyncGroup) {
  QUIET_UNLESS_AUDIO;
  Audio_DestroySyncGroup(Int(args, 0));
  SetReal(result, 0);
}
AUDIO_HANDLER(F_PlayInSyncGroup) {
  QUIET_UNLESS_AUDIO;
  SetReal(result, Audio_PlayInSyncGroup(Int(args, 0), Int(args, 1)));
}
template <void (*Operation)(int32_t)>
AUDIO_HANDLER(F_SyncGroupOp) {
  QUIET_UNLESS_AUDIO;
  Operation(Int(args, 0));
  SetReal(result, 0);
}
AUDIO_HANDLER(F_SyncGroupGetTrackPos) {
  QUIET_UNLESS_AUDIO;
  SetReal(result, Audio_GetSyncGroupPosition(Int(args, 0)));
}
AUDIO_HANDLER(F_SyncGroupIsPlaying) {
  QUIET_UNLESS_AUDIO;
  SetReal(result, Audio_IsSyncGroupPlaying(Int(args, 0)));
}
AUDIO_HANDLER(F_CreateStream) {
  QUIET_UNLESS_AUDIO;
  SetReal(result, Audio_CreateStream(Arg_GetString(args, 0)));
}
AUDIO_HANDLER(F_DestroyStream) {
  QUIET_UNLESS_AUDIO;
  SetReal(result, Audio_DestroyStream(Int(args, 0)));
}
AUDIO_HANDLER(F_AudioDebug) {
  QUIET_UNLESS_AUDIO;
  Audio_Debug(Int(args, 0) > 0);
  SetReal(result, 0);
}
AUDIO_HANDLER(F_StartRecording) {
  QUIET_UNLESS_AUDIO;
  SetReal(result, Audio_StartRecording(Int(args, 0)));
}
// Always: a recorder is stopped also under "-noaudio".
AUDIO_HANDLER(F_StopRecording) {
  (void)argc;
  SetReal(result, Audio_StopRecording(Int(args, 0)));
}
AUDIO_HANDLER(F_GetRecorderCount) {
  QUIET_UNLESS_AUDIO;
  SetReal(result, Audio_CountRecorders());
}
AUDIO_HANDLER(F_GetRecorderInfo) {
  QUIET_UNLESS_AUDIO;
  SetReal(result, Audio_GetRecorderInfo(Int(args, 0)));
}

struct Entry {
  const char* name;
  BuiltinHandler handler;
  int32_t argCount;
};

// In the registrar's order, after the legacy sound, CD and MCI functions.
const Entry kFamily[] = {
    {"audio_listener_position", F_ListenerPosition, 3},
    {"audio_listener_velocity", F_ListenerVelocity, 3},
    {"audio_listener_orientation", F_ListenerOrientation, 6},
    {"audio_emitter_position", F_EmitterPosition, 4},
    {"audio_emitter_velocity", F_EmitterVelocity, 4},
    {"audio_system", F_System, 0},
    {"audio_emitter_create", F_EmitterCreate, 0},
    {"audio_emitter_free", F_EmitterFree, 1},
    {"audio_play_sound", F_PlaySound, 3},
    {"audio_play_sound_on", F_PlaySoundOn, 4},
    {"audio_play_sound_at", F_PlaySoundAt, 9},
    {"audio_falloff_set_model", F_FalloffSetModel, 1},
    {"audio_stop_sound", F_StopSound, 1},
    {"audio_pause_sound", F_PauseSound, 1},
    {"audio_resume_sound", F_ResumeSound, 1},
    {"audio_pause_all", F_PauseAll, 0},
    {"audio_resume_all", F_ResumeAll, 0},
    {"audio_is_playing", F_IsPlaying, 1},
    {"audio_is_paused", F_IsPaused, 1},
    {"audio_exists", F_Exists, 1},
    {"audio_system_is_available", F_SystemIsAvailable, 0},
    {"audio_sound_is_playable", F_SoundIsPlayable, 1},
    {"audio_master_gain", F_MasterGain, 1},
    {"audio_emitter_exists", F_EmitterExists, 1},
    {"audio_get_type", F_GetType, 1},
    {"audio_emitter_gain", F_EmitterGain, 2},
    {"audio_emitter_pitch", F_EmitterPitch, 2},
    {"audio_emitter_falloff", F_EmitterFalloff, 4},
    {"audio_channel_num", F_ChannelNum, 1},
    {"audio_play_music", F_Deprecated<&kPlayMusic, false>, 2},
    {"audio_stop_music", F_Deprecated<&kStopMusic, false>, 0},
    {"audio_pause_music", F_Deprecated<&kPauseMusic, false>, 0},
    {"audio_resume_music", F_Deprecated<&kResumeMusic, false>, 0},
    {"audio_music_is_playing", F_Deprecated<&kMusicIsPlaying, true>, 0},
    {"audio_music_gain", F_Deprecated<&kMusicGain, false>, 2},
    {"audio_sound_gain", F_SoundGain, 3},
    {"audio_sound_pitch", F_SoundPitch, 2},
    {"audio_stop_all", F_StopAll, 0},
    {"audio_sound_length", F_SoundLength, 1},
    {"audio_emitter_get_gain", F_EmitterGetGain, 1},
    {"audio_emitter_get_pitch", F_EmitterGetPitch, 1},
    {"audio_emitter_get_x", F_EmitterGet<0, false>, 1},
    {"audio_emitter_get_y", F_EmitterGet<1, false>, 1},
    {"audio_emitter_get_z", F_EmitterGet<2, false>, 1},
    {"audio_emitter_get_vx", F_EmitterGet<0, true>, 1},
    {"audio_emitter_get_vy", F_EmitterGet<1, true>, 1},
    {"audio_emitter_get_vz", F_EmitterGet<2, true>, 1},
    {"audio_listener_set_position", F_ListenerSetPosition, 4},
    {"audio_listener_set_velocity", F_ListenerSetVelocity, 4},
    {"audio_listener_set_orientation", F_ListenerSetOrientation, 7},
    {"audio_listener_get_data", F_ListenerGetData, 1},
    {"audio_set_master_gain", F_SetMasterGain, 2},
    {"audio_get_master_gain", F_GetMasterGain, 1},
    {"audio_sound_get_gain", F_SoundGetGain, 1},
    {"audio_sound_get_pitch", F_SoundGetPitch, 1},
    {"audio_get_name", F_GetName, 1},
    {"audio_sound_set_track_position", F_SetTrackPosition, 2},
    {"audio_sound_get_track_position", F_GetTrackPosition, 1},
    {"audio_group_load", F_GroupLoad, 1},
    {"audio_group_unload", F_GroupUnload, 1},
    {"audio_group_is_loaded", F_GroupIsLoaded, 1},
    {"audio_group_load_progress", F_GroupLoadProgress, 1},
    {"audio_group_name", F_GroupName, 1},
    {"audio_group_stop_all", F_GroupStopAll, 1},
    {"audio_group_set_gain", F_GroupSetGain, 3},
    {"audio_create_buffer_sound", F_CreateBufferSound, 6},
    {"audio_free_buffer_sound", F_FreeBufferSound, 1},
    {"audio_create_play_queue", F_CreatePlayQueue, 3},
    {"audio_free_play_queue", F_FreePlayQueue, 1},
    {"audio_queue_sound", F_QueueSound, 4},
    {"audio_start_recording", F_StartRecording, 1},
    {"audio_stop_recording", F_StopRecording, 1},
    {"audio_get_recorder_count", F_GetRecorderCount, 0},
    {"audio_get_recorder_info", F_GetRecorderInfo, 1},
    {"audio_sound_get_listener_mask", F_SoundGetListenerMask, 1},
    {"audio_sound_set_listener_mask", F_SoundSetListenerMask, 2},
    {"audio_emitter_get_listener_mask", F_EmitterGetMask, 1},
    {"audio_emitter_set_listener_mask", F_EmitterSetMask, 2},
    {"audio_get_listener_mask", F_GetListenerMask, 0},
    {"audio_set_listener_mask", F_SetListenerMask, 1},
    {"audio_get_listener_info", F_GetListenerInfo, 1},
    {"audio_get_listener_count", F_GetListenerCount, 0},
    {"audio_create_sync_group", F_CreateSyncGroup, 1},
    {"audio_destroy_sync_group", F_DestroySyncGroup, 1},
    {"audio_play_in_sync_group", F_PlayInSyncGroup, 4},
    {"audio_start_sync_group", F_SyncGroupOp<Audio_StartSyncGroup>, 1},
    {"audio_pause_sync_group", F_SyncGroupOp<Audio_PauseSyncGroup>, 1},
    {"audio_resume_sync_group", F_SyncGroupOp<Audio_ResumeSyncGroup>, 1},
    {"audio_stop_sync_group", F_SyncGroupOp<Audio_StopSyncGroup>, 1},
    {"audio_sync_group_get_track_pos", F_SyncGroupGetTrackPos, 1},
    {"audio_sync_group_debug", F_SyncGroupOp<Audio_SyncGroupDebug>, 1},
    {"audio_sync_group_is_playing", F_SyncGroupIsPlaying, 1},
    {"audio_create_stream", F_CreateStream, 1},
    {"audio_destroy_stream", F_DestroyStream, 1},
    {"audio_debug", F_AudioDebug, 1},
};
static_assert(std::size(kFamily) == 95, "the engine's play, emitter, listener, group, buffer sound, queue, recording, sync group and stream built-ins");

}  // namespace

void Sound_Register() {
  Sound_RegisterLegacy();
  for (const Entry& e : kFamily) Function_Add(e.name, e.handler, e.argCount, -1);
}
