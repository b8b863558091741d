// The sound-resource built-ins of the resource family. With the audio engine
// enabled the queries answer from its sounds and the legacy-only changes do
// nothing; otherwise they answer from, and change, the legacy sound table.
// Kind and preload always come from the legacy table. Each handler reads its
// arguments once, before it acts, and does nothing when a read ran a valueOf
// or toString that threw (the reader's 0 names the first sound).
#include <iterator>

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

void F_Exists(RValue& result, CInstance*, CInstance*, int, Args args) {
  const int32_t id = Arg_GetInt32(args, 0);
  SetReal(result, (g_Audio.enabled ? Audio_Exists(id) : Sound_Exists(id)) ? 1 : 0);
}

void F_GetName(RValue& result, CInstance*, CInstance*, int, Args args) {
  const int32_t id = Arg_GetInt32(args, 0);
  const char* name = g_Audio.enabled ? Audio_GetName(id) : Sound_GetName(id);
  RValue_Free(&result);
  RValue_InitString(&result, name != nullptr ? name : "<undefined>");
}

void F_GetKind(RValue& result, CInstance*, CInstance*, int, Args args) {
  const int32_t id = Arg_GetInt32(args, 0);
  const CSound* sound = Sound_Get(id);
  SetReal(result, sound != nullptr ? sound->kind : -1);
}
void F_GetPreload(RValue& result, CInstance*, CInstance*, int, Args args) {
  const int32_t id = Arg_GetInt32(args, 0);
  const CSound* sound = Sound_Get(id);
  SetReal(result, sound != nullptr && sound->preload ? 1 : 0);
}

void F_Discard(RValue&, CInstance*, CInstance*, int, Args args) {
  if (g_Audio.enabled) return;
  const int32_t id = Arg_GetInt32(args, 0);
  if (CSound* sound = Sound_Get(id)) sound->Release();
}
void F_Restore(RValue&, CInstance*, CInstance*, int, Args args) {
  if (g_Audio.enabled) return;
  const int32_t id = Arg_GetInt32(args, 0);
  if (CSound* sound = Sound_Get(id)) sound->LoadIntoHardware();
}

void F_Add(RValue& result, CInstance*, CInstance*, int, Args args) {
  if (g_Audio.enabled) return;
  const char* file = Arg_GetString(args, 0);
  const int32_t kind = Arg_GetInt32(args, 1);
  const bool preload = Arg_GetBool(args, 2);
  SetReal(result, Sound_Add(file, kind, preload));
}

void F_Replace(RValue& result, CInstance*, CInstance*, int, Args args) {
  if (g_Audio.enabled) return;
  const int32_t id = Arg_GetInt32(args, 0);
  const char* file = Arg_GetString(args, 1);
  const int32_t kind = Arg_GetInt32(args, 2);
  const bool preload = Arg_GetBool(args, 3);
  SetReal(result, Sound_Exists(id) && Sound_Replace(id, file, kind, preload));
}

void F_Delete(RValue& result, CInstance*, CInstance*, int, Args args) {
  if (g_Audio.enabled) return;
  const int32_t id = Arg_GetInt32(args, 0);
  if (Sound_Delete(id)) {
    SetReal(result, 1);
    return;
  }
  Error_Report("Trying to delete non-existing sound.", false);
  SetReal(result, 0);
}

struct Entry {
  const char* name;
  BuiltinHandler handler;
  int32_t argCount;
};
constexpr Entry kFamily[] = {
    {"sound_name", F_GetName, 1},       {"sound_exists", F_Exists, 1},        {"sound_get_name", F_GetName, 1},
    {"sound_get_kind", F_GetKind, 1},   {"sound_get_preload", F_GetPreload, 1}, {"sound_discard", F_Discard, 1},
    {"sound_restore", F_Restore, 1},    {"sound_add", F_Add, 3},              {"sound_replace", F_Replace, 4},
    {"sound_delete", F_Delete, 1},      {"audio_delete", F_Delete, 1},
};
static_assert(std::size(kFamily) == 11, "the sound-resource family registers 11 built-ins");

}  // namespace

void Sound_RegisterResourceFamily() {
  for (const Entry& e : kFamily) Function_Add(e.name, e.handler, e.argCount, -1);
}
