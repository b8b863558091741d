// Registration points for the parts above the value layer.
#include "Javascript/Value_Services.h"

#include <cstdarg>
#include <cstdio>

#include "Base/Console.h"
#include "Javascript/RValue.h"

namespace {

// These four hold all the registrations and start out null. The wrappers below test the pointer
// they need at each call, so a hook table may be filled in part, and a later registration takes
// effect at once.
ValueErrorHandler g_errorHandler = nullptr;
VariableNameHooks g_nameHooks = {};
VariableTargetHooks g_targetHooks = {};
ScriptObjectHooks g_objectHooks = {};

}  // namespace

void Value_SetErrorHandler(ValueErrorHandler handler) { g_errorHandler = handler; }
ValueErrorHandler Value_GetErrorHandler() { return g_errorHandler; }

// The text is cut to 1023 characters plus terminator. It lives on this stack frame, so a handler
// that keeps it must copy it. The handler may return, so callers go on to a defined result of
// their own.
void Value_RaiseError(const char* format, ...) {
  char message[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(message, sizeof message, format, args);
  va_end(args);
  if (g_errorHandler != nullptr) {
    g_errorHandler(message);
  } else {
    ReleaseConsole.Output("ERROR (no error reporter registered): %s\n", message);
  }
}

// The table is copied, so the caller's struct may be a temporary. Null clears every hook; the
// other two hook setters behave alike.
void Value_SetVariableNameHooks(const VariableNameHooks* hooks) {
  g_nameHooks = hooks != nullptr ? *hooks : VariableNameHooks{};
}

const VariableNameHooks& Value_GetVariableNameHooks() { return g_nameHooks; }

// Without a hook this gives -1, the same answer as for an unknown name.
int32_t Value_FindVariableSlot(const char* name) {
  return g_nameHooks.findSlot != nullptr ? g_nameHooks.findSlot(name) : -1;
}

int32_t Value_FindOrAddVariableSlot(const char* name) {
  return g_nameHooks.findOrAddSlot != nullptr ? g_nameHooks.findOrAddSlot(name) : -1;
}

int32_t Value_InstanceVariableCount() {
  return g_nameHooks.instanceVariableCount != nullptr ? g_nameHooks.instanceVariableCount() : 0;
}

void Value_SetVariableTargetHooks(const VariableTargetHooks* hooks) {
  g_targetHooks = hooks != nullptr ? *hooks : VariableTargetHooks{};
}

// Points at the static table, so it is never null, but callers must test each member before
// calling it.
const VariableTargetHooks* Value_GetVariableTargetHooks() { return &g_targetHooks; }

void Value_SetScriptObjectHooks(const ScriptObjectHooks* hooks) {
  g_objectHooks = hooks != nullptr ? *hooks : ScriptObjectHooks{};
}

const ScriptObjectHooks& Value_GetScriptObjectHooks() { return g_objectHooks; }

// Without a hook result is still written, as unset, so the caller can read it either way.
void Value_GetProperty(ZQObjectBase* object, RValue* result, const char* name) {
  if (g_objectHooks.getProperty != nullptr) {
    g_objectHooks.getProperty(object, result, name);
  } else {
    RValue_InitUnset(result);
  }
}

bool Value_IsCallable(const RValue* value) {
  return g_objectHooks.isCallable != nullptr && g_objectHooks.isCallable(value);
}

// Unlike Value_GetProperty, a missing hook leaves result untouched here; the return value 1 tells
// the caller so.
int Value_CallValue(ZQObjectBase* self, RValue* result, RValue* function, int argc, RValue* args) {
  if (g_objectHooks.callValue == nullptr) return 1;
  return g_objectHooks.callValue(self, result, function, argc, args);
}
