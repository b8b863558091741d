// The sound-resource built-ins of the resource family. With the audio engine
// enabled they answer from its sounds; otherwise they answer from the legacy
// sound table, which this runner does not build: it holds no sound, so the
// queries find none and adding a sound fails with a console line.
#include <iterator>

#include "Base/Console.h"
#include "Code/Code_Args.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Sound/Audio_Main.h"

namespace {

using Args = RValue*;

void SetReal(RValue& result, double x) {
  RValue_Free(&result);
  RValue_MakeReal(&result, x);
}

void F_Exists(RValue& result, CInstance*, CInstance*, int, Args args) {
  SetReal(result, g_Audio.enabled && Audio_Exists(Arg_GetInt32(args, 0)) ? 1 : 0);
}

void F_GetName(RValue& result, CInstance*, CInstance*, int, Args args) {
  const char* name = g_Audio.enabled ? Audio_GetName(Arg_GetInt32(args, 0)) : nullptr;
  RValue_Free(&result);
  RValue_InitString(&result, name != nullptr ? name : "<undefined>");
}

// Kind and preload belong to legacy sounds only.
void F_GetKind(RValue& result, CInstance*, CInstance*, int, Args) { SetReal(result, -1); }
void F_GetPreload(RValue& result, CInstance*, CInstance*, int, Args) { SetReal(result, 0); }

// Releasing and reloading a legacy sound: none exists.
void F_Discard(RValue&, CInstance*, CInstance*, int, Args) {}
void F_Restore(RValue&, CInstance*, CInstance*, int, Args) {}

void F_Add(RValue& result, CInstance*, CInstance*, int, Args args) {
  if (g_Audio.enabled) return;
  ReleaseConsole.Output("sound_add: the legacy sound layer is not available (%s)\n", Arg_GetString(args, 0));
  SetReal(result, -1);
}

void F_Replace(RValue& result, CInstance*, CInstance*, int, Args) {
  if (g_Audio.enabled) return;
  SetReal(result, 0);
}

void F_Delete(RValue& result, CInstance*, CInstance*, int, Args) {
  if (g_Audio.enabled) return;
  Error_Show("Trying to delete non-existing sound.", false);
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
