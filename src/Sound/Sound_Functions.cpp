// The legacy sound built-ins (sound_*), the CD built-ins (cd_*) and
// MCI_command. A legacy sound handler does nothing, and leaves the result as
// the caller prepared it, with "-noaudio" or when the audio engine serves the
// game; otherwise it finds the sound (reporting "Sound does not exist." when
// there is none) and loads it into the hardware layer when it has no slot yet,
// so even the handlers whose effect this platform ignores load the sound.
// There is no CD drive: presence answers 1, every count, state, length and
// position 0, and every action does nothing.
#include <cmath>
#include <iterator>
#include <limits>

#include "Base/Console.h"
#include "Code/Code_Args.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Sound/Audio_Main.h"
#include "Sound/Sound_Main.h"

namespace {

using Args = RValue*;

void SetReal(RValue& result, double x) {
  RValue_Free(&result);
  RValue_MakeReal(&result, x);
}

bool LegacyLayer() { return !g_Audio.noAudio && !g_Audio.enabled; }

// The sound of that index, or null after the report.
CSound* LookupIndex(int32_t index) {
  CSound* sound = Sound_Get(index);
  if (sound == nullptr) Error_Report("Sound does not exist.", false);
  return sound;
}

// The sound named by argument 0, or null after the report; null without one
// when reading the argument ran a valueOf or toString that threw.
CSound* Lookup(Args args) {
  const int32_t index = Arg_GetInt32(args, 0);
  return LookupIndex(index);
}

// False, with a message, for a volume that is not a finite number where the
// mixer takes it (in single precision): the mixer would refuse the gain made
// from it (or, from an infinity, from the next fade) and go on with the old one.
bool IsVolume(const char* builtin, double volume) {
  if (std::fabs(volume) <= std::numeric_limits<float>::max()) return true;
  ReleaseConsole.Output("%s : volume %g is not a finite number\n", builtin, volume);
  return false;
}

const char* NameOf(const CSound* sound) { return sound->fileName.c_str(); }

#define SOUND_HANDLER(name) void name(RValue& result, CInstance*, CInstance*, int argc, Args args)

template <bool Loop>
SOUND_HANDLER(F_SoundPlay) {
  (void)result, (void)argc;
  if (!LegacyLayer()) return;
  CSound* sound = Lookup(args);
  if (sound == nullptr) return;
  const int32_t slot = sound->GetSoundId();
  SND_Play(NameOf(sound), slot, Loop);
  SND_SetVolume(slot, 1, sound->volume);
}

SOUND_HANDLER(F_SoundStop) {
  (void)result, (void)argc;
  if (!LegacyLayer()) return;
  CSound* sound = Lookup(args);
  if (sound != nullptr) SND_Stop(NameOf(sound), sound->GetSoundId());
}

SOUND_HANDLER(F_SoundStopAll) {
  (void)result, (void)argc, (void)args;
  if (LegacyLayer()) SND_StopAll();
}

SOUND_HANDLER(F_SoundIsPlaying) {
  (void)argc;
  if (!LegacyLayer()) return;
  const int32_t index = Arg_GetInt32(args, 0);
  CSound* sound = Sound_Get(index);
  SetReal(result, sound != nullptr && SND_IsPlaying(NameOf(sound), sound->GetSoundId()) ? 1 : 0);
}

SOUND_HANDLER(F_SoundVolume) {
  (void)result, (void)argc;
  if (!LegacyLayer()) return;
  // Every argument is read once, before the sound is looked up: a valueOf may
  // delete or replace the sound.
  const int32_t index = Arg_GetInt32(args, 0);
  const double volume = Arg_GetReal(args, 1);
  CSound* sound = LookupIndex(index);
  if (sound == nullptr || !IsVolume("sound_volume", volume)) return;
  sound->volume = volume;
  SND_SetVolume(sound->GetSoundId(), 1, sound->volume);
}

SOUND_HANDLER(F_SoundFade) {
  (void)result, (void)argc;
  if (!LegacyLayer()) return;
  const int32_t index = Arg_GetInt32(args, 0);
  const double volume = Arg_GetReal(args, 1);
  const int32_t ms = Arg_GetInt32(args, 2);
  CSound* sound = LookupIndex(index);
  if (sound != nullptr && IsVolume("sound_fade", volume)) SND_SetVolume(sound->GetSoundId(), ms, volume);
}

// Pan, effects and 3D placement: the sound is looked up and loaded, the values
// have no hardware here.
SOUND_HANDLER(F_SoundSlotOnly) {
  (void)result, (void)argc;
  if (!LegacyLayer()) return;
  CSound* sound = Lookup(args);
  if (sound != nullptr) sound->GetSoundId();
}

// Pan: the sound is looked up and loaded; the pan is read (a value of the
// wrong kind is an error as anywhere else) and has no hardware here.
SOUND_HANDLER(F_SoundPan) {
  (void)result, (void)argc;
  if (!LegacyLayer()) return;
  const int32_t index = Arg_GetInt32(args, 0);
  (void)Arg_GetReal(args, 1);
  if (CSound* sound = LookupIndex(index)) sound->GetSoundId();
}

// The tempo (a number) or the search folder (a text): read, then ignored.
template <bool Text>
SOUND_HANDLER(F_SoundReadIgnored) {
  (void)result, (void)argc;
  if (!LegacyLayer()) return;
  if (Text)
    (void)Arg_GetString(args, 0);
  else
    (void)Arg_GetReal(args, 0);
}

SOUND_HANDLER(F_SoundGlobalVolume) {
  (void)result, (void)argc;
  if (!LegacyLayer()) return;
  const double volume = Arg_GetReal(args, 0);
  if (IsVolume("sound_global_volume", volume)) SND_SetMasterVolume(static_cast<float>(volume));
}

// The CD answers and actions read their track and position arguments as
// ints, so a value of the wrong kind is reported as by any built-in, and then
// ignore them.
template <int Value, int Reads = 0>
SOUND_HANDLER(F_CdAnswer) {
  (void)argc;
  for (int i = 0; i < Reads; ++i) (void)Arg_GetInt32(args, i);
  SetReal(result, Value);
}

template <int Reads = 0>
SOUND_HANDLER(F_CdAction) {
  (void)result, (void)argc;
  for (int i = 0; i < Reads; ++i) (void)Arg_GetInt32(args, i);
}

SOUND_HANDLER(F_MciCommand) {
  (void)argc, (void)args;
  RValue_Free(&result);
  RValue_SetString(&result, "");
}

struct Entry {
  const char* name;
  BuiltinHandler handler;
  int32_t argCount;
};

// In the registrar's order; the audio engine's names follow.
const Entry kLegacy[] = {
    {"sound_play", F_SoundPlay<false>, 1},
    {"sound_loop", F_SoundPlay<true>, 1},
    {"sound_stop", F_SoundStop, 1},
    {"sound_stop_all", F_SoundStopAll, 0},
    {"sound_isplaying", F_SoundIsPlaying, 1},
    {"sound_volume", F_SoundVolume, 2},
    {"sound_fade", F_SoundFade, 3},
    {"sound_pan", F_SoundPan, 2},
    {"sound_background_tempo", F_SoundReadIgnored<false>, 1},
    {"sound_global_volume", F_SoundGlobalVolume, 1},
    {"sound_set_search_directory", F_SoundReadIgnored<true>, 1},
    {"sound_effect_set", F_SoundSlotOnly, 2},
    {"sound_effect_chorus", F_SoundSlotOnly, 8},
    {"sound_effect_compressor", F_SoundSlotOnly, 7},
    {"sound_effect_echo", F_SoundSlotOnly, 6},
    {"sound_effect_flanger", F_SoundSlotOnly, 8},
    {"sound_effect_gargle", F_SoundSlotOnly, 3},
    {"sound_effect_equalizer", F_SoundSlotOnly, 4},
    {"sound_effect_reverb", F_SoundSlotOnly, 5},
    {"sound_3d_set_sound_position", F_SoundSlotOnly, 4},
    {"sound_3d_set_sound_velocity", F_SoundSlotOnly, 4},
    {"sound_3d_set_sound_distance", F_SoundSlotOnly, 3},
    {"sound_3d_set_sound_cone", F_SoundSlotOnly, 7},
    {"cd_init", F_CdAction<>, 0},
    {"cd_present", F_CdAnswer<1>, 0},
    {"cd_number", F_CdAnswer<0>, 0},
    {"cd_playing", F_CdAnswer<0>, 0},
    {"cd_paused", F_CdAnswer<0>, 0},
    {"cd_track", F_CdAnswer<0>, 0},
    {"cd_length", F_CdAnswer<0>, 0},
    {"cd_track_length", F_CdAnswer<0, 1>, 1},
    {"cd_position", F_CdAnswer<0>, 0},
    {"cd_track_position", F_CdAnswer<0>, 0},
    {"cd_play", F_CdAction<2>, 2},
    {"cd_stop", F_CdAction<>, 0},
    {"cd_pause", F_CdAction<>, 0},
    {"cd_resume", F_CdAction<>, 0},
    {"cd_set_position", F_CdAction<1>, 1},
    {"cd_set_track_position", F_CdAction<1>, 1},
    {"cd_open_door", F_CdAction<>, 0},
    {"cd_close_door", F_CdAction<>, 0},
    {"MCI_command", F_MciCommand, 1},
};
static_assert(std::size(kLegacy) == 42, "the legacy sound, CD and MCI built-ins");

}  // namespace

void Sound_RegisterLegacy() {
  for (const Entry& e : kLegacy) Function_Add(e.name, e.handler, e.argCount, -1);
}
