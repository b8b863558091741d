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

// Reads the arguments the call was given, each as its letter in `kinds` says
// ('s' text, 'i' integer, 'b' flag, '-' not read), as a handler whose service
// would take them does: an argument of a kind the reader refuses raises the
// reader's error even though nothing on this platform uses the value. True
// when every argument read was accepted.
bool ReadArgs(int argc, Args args, const char* kinds);

// The kinds of a pass-through handler's arguments, as a template argument.
template <size_t N>
struct ArgKinds {
  char text[N];
  constexpr ArgKinds(const char (&kinds)[N]) {  // NOLINT: made from a literal
    for (size_t i = 0; i < N; ++i) text[i] = kinds[i];
  }
};

// A built-in whose service does nothing here: reads its arguments, leaves
// the result untouched.
template <ArgKinds K>
void F_Pass(RValue&, CInstance*, CInstance*, int argc, Args args) {
  ReadArgs(argc, args, K.text);
}
// The same with the result set to 0 first.
template <ArgKinds K>
void F_PassZero(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, 0);
  ReadArgs(argc, args, K.text);
}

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
