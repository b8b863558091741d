// The built-in function table and the calls that compiled code makes by index.
#include "Code/Code_Function.h"

#include <cstring>

#include "Code/Code_Error.h"
#include "Code/Code_Main.h"
#include "Code/Code_Services.h"
#include "Code/VM_Exec.h"
#include "Javascript/RValue.h"
#include "Platform/MemoryManager.h"
#include "Script/Script_Main.h"
#include "Javascript/Value_NativeCall.h"

// Keeps a growing table of native handlers and routes calls made by index to a built-in, a script
// or an extension. Registration order gives a built-in its index, and Function_Find maps a name
// into the index space that Function_CallBuiltin later splits by range. Built-ins run on plain
// copies that borrow the caller's values, while scripts and extensions get copies that are freed
// after the call. g_CurrentBuiltin names the running built-in and is put back afterwards, so
// nested calls keep the outer name.
const BuiltinFunction* g_CurrentBuiltin = nullptr;

namespace {

const char* const kSource = "Files/Code/Code_Function";

// Growth can move the block, so a pointer from Function_Entry holds only until the next
// registration that grows the table.
BuiltinFunction* g_functions = nullptr;
int32_t g_count = 0;
int32_t g_capacity = 0;

// Arguments of compiled calls are copied onto the native stack up to this
// many; longer lists take a block.
constexpr int kLocalArgs = 16;

}  // namespace

// Names are not checked for duplicates: a second registration gets its own index, but lookup by
// name and Function_Replace stop at the first.
void Function_Add(const char* name, BuiltinHandler handler, int32_t argCount, int32_t /*flag*/) {
  if (name == nullptr) name = "";
  if (g_count == g_capacity) {
    int32_t capacity = g_capacity + FUNCTION_TABLE_STEP;
    BuiltinFunction* grown = static_cast<BuiltinFunction*>(
        MemoryManager_Realloc(g_functions, sizeof(BuiltinFunction) * static_cast<size_t>(capacity), kSource, __LINE__));
    // When growth fails the old table stays in use and the function is not registered.
    if (grown == nullptr) return;
    g_functions = grown;
    g_capacity = capacity;
  }
  size_t length = strlen(name);
  char* copy = static_cast<char*>(MemoryManager_Alloc(length + 1, kSource, __LINE__, false));
  memcpy(copy, name, length + 1);
  BuiltinFunction& entry = g_functions[g_count];
  entry.name = copy;
  entry.handler = handler;
  entry.argCount = argCount;
  // The flag parameter is ignored; the field gets the same value for each entry.
  entry.flag = -1;
  entry.anySelf = false;
  entry.bitArgs = Function_BitArguments(copy);
  ++g_count;
}

void Function_AddForAnySelf(const char* name, BuiltinHandler handler, int32_t argCount) {
  const int32_t before = g_count;
  Function_Add(name, handler, argCount, -1);
  // The count tells whether the entry was stored. If so it sits at the old count; if not, that
  // slot must not be touched.
  if (g_count > before) g_functions[before].anySelf = true;
}

// Swaps only the handler, so index, argument count and self checking stay as registered. A
// function value set up earlier by Function_SetReference holds the old handler. An unknown name
// changes nothing.
void Function_Replace(const char* name, BuiltinHandler handler) {
  if (name == nullptr) return;
  for (int32_t i = 0; i < g_count; ++i) {
    if (strcmp(g_functions[i].name, name) == 0) {
      g_functions[i].handler = handler;
      return;
    }
  }
}

void Function_GetEntry(int32_t index, const char** name, BuiltinHandler* handler, int32_t* argCount) {
  // The outputs stay untouched for a bad index, so callers must set them beforehand.
  if (index < 0 || index >= g_count) return;
  *name = g_functions[index].name;
  *handler = g_functions[index].handler;
  *argCount = g_functions[index].argCount;
}

int32_t Function_GetArgCount(int32_t index) {
  // Tested first because extension indices also lie above the script base: 500003 asks for
  // extension 3. The result -1 means any number of arguments, -100 no such function.
  if (FunctionIndex_IsExtension(index)) {
    const CodeServiceHooks& s = Code_Services();
    return s.extensionArgCount != nullptr ? s.extensionArgCount(index - FUNCTION_EXTENSION_BASE) : -100;
  }
  if (index >= FUNCTION_SCRIPT_BASE) return -1;
  if (index < 0 || index >= g_count) return -100;
  return g_functions[index].argCount;
}

bool Function_Find(const char* name, int32_t* index) {
  *index = -1;
  if (name == nullptr || name[0] == '\0') return false;
  int32_t script = Script_Find(name);
  // The limit is 399999, so script 399998 is the last that fits, at 499998; the next would collide
  // with the index of script_execute.
  if (script >= 0 && script < FUNCTION_SCRIPT_EXECUTE - FUNCTION_SCRIPT_BASE) {
    *index = FUNCTION_SCRIPT_BASE + script;
    return true;
  }
  const CodeServiceHooks& s = Code_Services();
  if (s.extensionFind != nullptr) {
    int32_t id = s.extensionFind(name);
    // The upper bound keeps the addition below from overflowing.
    if (id >= 0 && id <= INT32_MAX - FUNCTION_EXTENSION_BASE) {
      *index = FUNCTION_EXTENSION_BASE + id;
      return true;
    }
  }
  // Scripts and extensions were tried earlier, so either can hide this name or a built-in. In
  // compiled mode the name falls through to the table.
  if (!CompiledMode && strcmp(name, "script_execute") == 0) {
    *index = FUNCTION_SCRIPT_EXECUTE;
    return true;
  }
  for (int32_t i = 0; i < g_count; ++i) {
    if (strcmp(g_functions[i].name, name) == 0) {
      *index = i;
      return true;
    }
  }
  return false;
}

void Function_Clear() {
  for (int32_t i = 0; i < g_count; ++i) MemoryManager_Free(g_functions[i].name);
  MemoryManager_Free(g_functions);
  g_functions = nullptr;
  g_count = 0;
  g_capacity = 0;
  // It may point into the freed table.
  g_CurrentBuiltin = nullptr;
}

int32_t Function_Count() { return g_count; }
int32_t Function_Capacity() { return g_capacity; }

// Writes the fields without freeing what v held, so v must own nothing; it may be fresh memory.
void Function_MissingArgument(RValue* v) {
  v->v64 = 0;
  v->flags = 0;
  v->kind = VALUE_UNDEFINED;
}

const BuiltinFunction* Function_Entry(int32_t index) {
  return index >= 0 && index < g_count ? &g_functions[index] : nullptr;
}

const char* Function_CurrentName() { return g_CurrentBuiltin != nullptr ? g_CurrentBuiltin->name : "<unknown>"; }

void Function_CallBuiltin(CInstance* self, CInstance* other, RValue* result, int argc, int32_t index, RValue** args) {
  if (index < 0 || index >= g_count) {
    if (FunctionIndex_IsScript(index)) {
      Script_CallCompiled(self, other, result, argc, index - FUNCTION_SCRIPT_BASE, args);
    } else if (FunctionIndex_IsExtension(index)) {
      Extension_CallForCompiled(result, argc, index, args);
    } else {
      // Reached for -1, for the gap between the table's count and 100000, and for 499999. The
      // result is left as the caller had it.
      Error_Raise("call to non-existent built-in function %d", index);
    }
    return;
  }
  if (argc < 0) argc = 0;
  // A call with fewer arguments than the function was registered with gets
  // undefined in the missing places, so no handler reads past what it was given.
  const int slots = argc < g_functions[index].argCount ? g_functions[index].argCount : argc;
  RValue local[kLocalArgs];
  RValue* copied = local;
  if (slots > kLocalArgs)
    copied = static_cast<RValue*>(MemoryManager_Alloc(sizeof(RValue) * static_cast<size_t>(slots), kSource, __LINE__, false));
  // Plain 16-byte copies: the handler borrows the caller's values.
  for (int i = 0; i < argc; ++i) copied[i] = *args[i];
  // For a function registered with 3 arguments and called with 1, places 1 and 2 become undefined,
  // yet the handler is still told argc is 1.
  for (int i = argc; i < slots; ++i) Function_MissingArgument(&copied[i]);
  // The old result is released and set to undefined, which is what the caller gets if the handler
  // stores nothing.
  RValue_Free(result);
  result->v64 = 0;
  result->flags = 0;
  result->kind = VALUE_UNDEFINED;
  const BuiltinFunction* saved = g_CurrentBuiltin;
  const BuiltinFunction* entry = &g_functions[index];
  g_CurrentBuiltin = entry;
  NativeCall_Run(entry->handler, *result, Function_Self(entry, self), Function_Self(entry, other), argc, copied,
                 entry->bitArgs);
  g_CurrentBuiltin = saved;
  // Only the block is freed. The values still belong to the caller, so freeing them here would
  // release them twice.
  if (copied != local) MemoryManager_Free(copied);
}

void Script_CallCompiled(CInstance* self, CInstance* other, RValue* result, int argc, int32_t script, RValue** args) {
  // The result starts as real 0, unlike the undefined of a built-in, and stays so when no compiled
  // function exists for the script.
  RValue_Free(result);
  result->val = 0.0;
  result->kind = VALUE_REAL;
  CompiledScriptFunction function = Script_GetCompiled(script);
  if (function == nullptr) return;
  if (argc < 0) argc = 0;
  // The script runs on copies of its arguments, its own current list: a
  // store through an argument variable replaces a copy, never the caller's
  // value that the argument pointers name.
  RValue local[kLocalArgs];
  RValue* copies = local;
  if (argc > kLocalArgs)
    copies = static_cast<RValue*>(MemoryManager_Alloc(sizeof(RValue) * static_cast<size_t>(argc), kSource, __LINE__, false));
  // The compiled function takes an array of pointers, so a second list is built that points at the
  // copies.
  RValue* localPointers[kLocalArgs];
  RValue** pointers = localPointers;
  if (argc > kLocalArgs)
    pointers = static_cast<RValue**>(MemoryManager_Alloc(sizeof(RValue*) * static_cast<size_t>(argc), kSource, __LINE__, false));
  for (int i = 0; i < argc; ++i) {
    RValue_Copy(&copies[i], args[i]);
    pointers[i] = &copies[i];
  }
  ScriptArgumentList saved = VM_SetCurrentArgs({argc, copies});
  {
    NativeCallScriptScope script;
    function(self, other, result, argc, pointers);
  }
  // The previous list is restored before the copies are freed, so the current arguments do not
  // name released values.
  VM_SetCurrentArgs(saved);
  for (int i = 0; i < argc; ++i) RValue_Free(&copies[i]);
  if (copies != local) MemoryManager_Free(copies);
  if (pointers != localPointers) MemoryManager_Free(pointers);
}

void Extension_CallForCompiled(RValue* result, int argc, int32_t index, RValue** args) {
  if (argc < 0) argc = 0;
  RValue local[kLocalArgs];
  RValue* copies = local;
  if (argc > kLocalArgs)
    copies = static_cast<RValue*>(MemoryManager_Alloc(sizeof(RValue) * static_cast<size_t>(argc), kSource, __LINE__, false));
  for (int i = 0; i < argc; ++i) RValue_Copy(&copies[i], args[i]);
  const CodeServiceHooks& s = Code_Services();
  // A missing service or an index below the extension range counts as not called. The result is
  // not preset here, so its old value goes to the service.
  bool called = FunctionIndex_IsExtension(index) && s.extensionCall != nullptr &&
                s.extensionCall(index - FUNCTION_EXTENSION_BASE, argc, copies, result);
  for (int i = 0; i < argc; ++i) RValue_Free(&copies[i]);
  if (copies != local) MemoryManager_Free(copies);
  // Raised after the copies are freed because the raise may end the process or return here. The
  // number shown is the extension's own: index 500003 reports 3.
  if (!called) Error_Raise("extension function %d is not available", index - FUNCTION_EXTENSION_BASE);
}
