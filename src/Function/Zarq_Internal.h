// What the files of the platform-service family share: the handler helpers
// and the group registrars that PlatformServices_Register calls in order.
#pragma once

#include <cstdint>

#include "Code/Code_Args.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Javascript/RValue.h"
#include "Javascript/Value_Convert.h"

namespace zarq {

using Args = RValue*;

struct Entry {
  const char* name;
  BuiltinHandler handler;
  int32_t argCount;
};

template <size_t N>
void AddAll(const Entry (&entries)[N]) {
  for (const Entry& e : entries) Function_Add(e.name, e.handler, e.argCount, -1);
}

inline void SetReal(RValue& result, double x) {
  RValue_Free(&result);
  RValue_MakeReal(&result, x);
}
inline void SetString(RValue& result, const char* text) {
  RValue_Free(&result);
  RValue_InitString(&result, text != nullptr ? text : "");
}
inline bool IsString(const RValue* v) { return RValue_Kind(v) == VALUE_STRING; }
inline bool IsNumber(const RValue* v) {
  const uint32_t k = RValue_Kind(v);
  return k == VALUE_REAL || k == VALUE_INT32 || k == VALUE_INT64 || k == VALUE_BOOL;
}
// The text of an argument that the call was given, "" for one it was not.
inline const char* TextArg(int argc, Args args, int n) { return n < argc ? Arg_GetString(args, n) : ""; }
inline int32_t IntArg(int argc, Args args, int n) { return n < argc ? Arg_GetInt32(args, n) : 0; }

// The group registrars, each adding its names in the family's order.
void RegisterVirtualKeys();
void RegisterAchievements();
void RegisterSocial();
void RegisterDeviceInput();
void RegisterHashes();
void RegisterPhoneTiles();
void RegisterOtherPlatforms();

// Handlers shared between groups.
void F_DisplaySetGuiSize(RValue& result, CInstance*, CInstance*, int argc, Args args);
void F_DisplayGetGuiWidth(RValue& result, CInstance*, CInstance*, int argc, Args args);
void F_DisplayGetGuiHeight(RValue& result, CInstance*, CInstance*, int argc, Args args);
void F_DisplaySetGuiMaximise(RValue& result, CInstance*, CInstance*, int argc, Args args);
void F_OsIsPaused(RValue& result, CInstance*, CInstance*, int argc, Args args);

// Makes the callback queue's lock (the registrar).
void ScriptCallbacks_MakeLock();
// The GUI size settings back to their defaults (each run).
void GuiSize_Reset();

}  // namespace zarq
