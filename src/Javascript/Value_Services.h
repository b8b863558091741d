// Where the value layer (subsystem 2) calls up into script execution
// (subsystem 3), which it does not link: the runtime-error reporter (Code_Init
// registers it), the variable name tables (Code_Variable), the variable access
// on instances (Variable_BuiltIn_Init) and the script object runtime
// (JS_InstallServices). The start-up sequence runs each of those before any
// game code. Until one is registered the value layer says so plainly: errors
// go to the console, name lookups find nothing, property lookups find nothing
// and calls fail.
#pragma once

#include <cstdint>

struct RValue;
class ZQObjectBase;

// ---- Runtime errors -------------------------------------------------------
// The runtime-error path receives the formatted message. It may return (errors
// suppressed: the operation carries on with its documented result).
using ValueErrorHandler = void (*)(const char* message);
void Value_SetErrorHandler(ValueErrorHandler handler);
ValueErrorHandler Value_GetErrorHandler();
void Value_RaiseError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---- Variable name tables ---------------------------------------------------
// Slots are variable ids minus 100000; -1 means no such name.
struct VariableNameHooks {
  int32_t (*findSlot)(const char* name);
  int32_t (*findOrAddSlot)(const char* name);
  int32_t (*instanceVariableCount)();
};
void Value_SetVariableNameHooks(const VariableNameHooks* hooks);
const VariableNameHooks& Value_GetVariableNameHooks();
int32_t Value_FindVariableSlot(const char* name);
int32_t Value_FindOrAddVariableSlot(const char* name);
int32_t Value_InstanceVariableCount();

// ---- Variable access on targets ---------------------------------------------
struct VariableTargetHooks {
  // Reads variable (id) of target at a flat index (ARRAY_INDEX_NONE for all).
  bool (*getValueOnTarget)(int32_t target, int32_t variable, int32_t index, RValue* result);
  // True when the last failed read found no instance for its target.
  bool (*accessFailed)();
  const char* (*objectName)(int32_t objectIndex);
};
void Value_SetVariableTargetHooks(const VariableTargetHooks* hooks);
const VariableTargetHooks* Value_GetVariableTargetHooks();

// ---- Script object runtime -------------------------------------------------
struct ScriptObjectHooks {
  // The first property of that name along the prototype chain; unset when none.
  void (*getProperty)(ZQObjectBase* object, RValue* result, const char* name);
  // One level of that lookup: 1 the object itself holds the name, 0 it does
  // not, -1 the lookup ends there.
  int (*getPropertyAtLevel)(ZQObjectBase* level, RValue* result, const char* name);
  bool (*isCallable)(const RValue* value);
  // 0 success, 1 failure, 2 an exception is unwinding.
  int (*callValue)(ZQObjectBase* self, RValue* result, RValue* function, int argc, RValue* args);
};
void Value_SetScriptObjectHooks(const ScriptObjectHooks* hooks);
const ScriptObjectHooks& Value_GetScriptObjectHooks();
// Lookup and call through the hooks; without hooks the lookup gives unset and
// the call fails (1).
void Value_GetProperty(ZQObjectBase* object, RValue* result, const char* name);
bool Value_IsCallable(const RValue* value);
int Value_CallValue(ZQObjectBase* self, RValue* result, RValue* function, int argc, RValue* args);
