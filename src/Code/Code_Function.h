// The built-in function table and the function index space that bytecode,
// compiled code and name lookups share:
//   0 .. count-1        built-in functions, in registration order
//   100000 .. 499998    script n at 100000 + n
//   499999              "script_execute" while bytecode runs
//   500000 + n          extension function n
//   -1                  not found
// The FunctionIndex_* tests below are the one definition of those ranges; the
// lookup, the argument counts, pre-decoding and every call path use them, so
// 500000 (extension 0) is an extension everywhere.
//
// Invariants: entries are never removed or reordered, so an entry's position
// is its index for the whole run. Names are owned copies of any length.
// A handler's self and other are an instance or null, never a plain script
// object or a retired instance: every call of an entry (bytecode, compiled
// code, a function value made from it) passes them through Instance_Checked.
// Only entries added with Function_AddForAnySelf, the operators of the script
// object runtime and the calls that run script code as self, get them raw.
#pragma once

#include <cstdint>

#include "Javascript/Instance.h"
#include "Javascript/ScriptRef.h"

// The handler shape that the value layer's function objects also hold:
// (result, self, other, argument count, arguments).
using BuiltinHandler = TRoutine;

struct BuiltinFunction {
  char* name;  // owned copy
  BuiltinHandler handler;
  int32_t argCount;  // -1 accepts any number
  int32_t flag;      // always -1
  bool anySelf;      // self and other reach the handler unchecked
  // Arguments read as 32-bit patterns (bit n: argument n), from the one table
  // of them (Code_BitArguments.cpp); every other integer argument past the
  // int32 range reads as the end it lies beyond.
  uint32_t bitArgs;
};

constexpr int32_t FUNCTION_SCRIPT_BASE = 100000;
constexpr int32_t FUNCTION_SCRIPT_EXECUTE = 499999;
constexpr int32_t FUNCTION_EXTENSION_BASE = 500000;
constexpr int32_t FUNCTION_TABLE_STEP = 500;

inline bool FunctionIndex_IsBuiltin(int32_t f) { return f >= 0 && f < FUNCTION_SCRIPT_BASE; }
inline bool FunctionIndex_IsScript(int32_t f) {
  return f >= FUNCTION_SCRIPT_BASE && f < FUNCTION_EXTENSION_BASE && f != FUNCTION_SCRIPT_EXECUTE;
}
inline bool FunctionIndex_IsExtension(int32_t f) { return f >= FUNCTION_EXTENSION_BASE; }

void Function_Add(const char* name, BuiltinHandler handler, int32_t argCount, int32_t flag);
// The arguments of the built-in of that name read as 32-bit patterns (bit n:
// argument n), 0 for most.
uint32_t Function_BitArguments(const char* name);
// For a built-in that acts on whatever self or other is, script object or
// instance, and reads instance fields only through Instance_Checked.
void Function_AddForAnySelf(const char* name, BuiltinHandler handler, int32_t argCount);
void Function_Replace(const char* name, BuiltinHandler handler);
void Function_GetEntry(int32_t index, const char** name, BuiltinHandler* handler, int32_t* argCount);
int32_t Function_GetArgCount(int32_t index);
bool Function_Find(const char* name, int32_t* index);
void Function_Clear();
int32_t Function_Count();
int32_t Function_Capacity();
const BuiltinFunction* Function_Entry(int32_t index);
// Makes v the undefined value that stands in for an argument a call did not
// pass (the callers of handlers fill up to the registered count with it).
void Function_MissingArgument(RValue* v);

// The built-in being called, named by the argument readers' messages.
extern const BuiltinFunction* g_CurrentBuiltin;
const char* Function_CurrentName();

// Self or other as entry's handler receives it (see the banner).
inline CInstance* Function_Self(const BuiltinFunction* entry, CInstance* self) {
  return entry->anySelf ? self : Instance_Checked(self);
}

// Makes ref, a function value, call entry's handler as the table's calls do:
// self checked unless entry takes any self, missing arguments undefined.
inline void Function_SetReference(CScriptRef* ref, const BuiltinFunction* entry) {
  ref->handler = entry->handler;
  ref->instanceSelf = !entry->anySelf;
  ref->builtinArgCount = entry->argCount;
  ref->builtinBitArgs = entry->bitArgs;
}

// Calls from compiled game code.
void Function_CallBuiltin(CInstance* self, CInstance* other, RValue* result, int argc, int32_t index, RValue** args);
void Script_CallCompiled(CInstance* self, CInstance* other, RValue* result, int argc, int32_t script, RValue** args);
void Extension_CallForCompiled(RValue* result, int argc, int32_t index, RValue** args);
