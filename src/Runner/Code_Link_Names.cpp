// The linker's view of the name tables, the function table and the global
// object.
#include "Runner/Code_Link_Names.h"

#include <algorithm>
#include <cstdio>

#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/Code_Variable.h"
#include "Code/Variable_BuiltIn.h"
#include "Code/Code_Services.h"
#include "Javascript/GC_Barrier.h"
#include "Javascript/GC_Thread.h"
#include "Javascript/ObjectBase.h"
#include "Runner/GameData_Image.h"
#include "Runner/GameData_Services.h"

namespace {
ZQObjectBase* g_globalObject = nullptr;
int32_t g_localCount = 0;
}  // namespace

void LinkNames_Init(int32_t globals, int32_t instances, int32_t locals) {
  Code_Variable_Init(globals, instances);
  if (locals >= 0) {
    g_localCount = locals;
    Code_Variable_SetGameLocalCount(locals);
  }
}

int32_t LinkNames_GlobalCount() { return Code_Variable_GlobalCount(); }
int32_t LinkNames_InstanceCount() { return Code_Variable_InstanceCount(); }

int32_t LinkNames_RegisterVariable(const char* name, int32_t kind, int32_t id) {
  return Code_Variable_Register(name, kind, id);
}

int32_t LinkNames_FindOrAddVariable(const char* name) { return Code_Variable_FindOrAdd(name); }

void LinkNames_AppendGlobalName(const char* name, int32_t slot) { Code_Variable_Register(name, VARIABLE_GLOBAL, slot); }

int32_t LinkNames_FindBuiltinVariable(const char* name) { return Variable_BuiltIn_Find(name); }

int32_t LinkNames_FindFunction(const char* name) {
  int32_t index = -1;
  return Function_Find(name, &index) ? index : -1;
}

int LinkNames_OperandSize(int type) { return Code_GetOperandSize(type); }

bool LinkNames_LoadCodeLocals(const GameDataView& view, uint32_t offset, uint32_t length, char* error,
                              size_t errorSize) {
  if (Code_Variable_LoadLocals(view.Image() + offset, length, view.Image(), view.Size())) return true;
  snprintf(error, errorSize, "Chunk FUNC: the code locals are cut short");
  return false;
}

void LinkNames_SetCompiledCode(bool compiled, const CompiledGameInfo& info) {
  CompiledMode = compiled;
  if (compiled && info.functionTable != nullptr)
    Code_SetCompiledTable(info.functionTable, info.codeCount);
}

bool LinkNames_GlobalObjectExists() { return g_globalObject != nullptr; }

bool LinkNames_CreateGlobalObject(bool scriptObjects, char* error, size_t errorSize) {
  if (g_globalObject != nullptr) return true;
  // Its variables live in its property map, so the count only says whether it
  // has storage: it always has, since a name the game never declared still gets
  // its slot when the variable built-ins store it.
  uint32_t slots = uint32_t(std::max({Code_Variable_InstanceCount(), Code_Variable_GlobalCount(), 1}));
  g_globalObject = ZQObjectBase::Alloc(slots, int32_t(VALUE_UNSET), false);
  if (g_globalObject == nullptr) {
    snprintf(error, errorSize, "The global object could not be made");
    return false;
  }
  g_globalObject->prototype = nullptr;
  Code_Variable_SetGlobalObject(g_globalObject);
  // Global code runs with it as self, at the head of the global scope chain.
  GlobalScopeChain = g_globalObject;
  if (scriptObjects) {
    // The oldest generation's root; its contents are released on the
    // collector's thread from now on.
    GC_AdoptGlobalObject(g_globalObject);
    GC_StartThread();
  }
  return true;
}

void LinkNames_ReportLoadError(const char* text) { Error_Show(text, true); }

void LinkNames_FreeGlobalObject() {
  if (g_globalObject == nullptr) return;
  ZQObjectBase* global = g_globalObject;
  LinkNames_ForgetGlobalObject();
  ZQObjectBase::Free(global, false);
}

void LinkNames_ForgetGlobalObject() {
  if (g_globalObject == nullptr) return;
  Code_Variable_SetGlobalObject(nullptr);
  if (GlobalScopeChain == g_globalObject) GlobalScopeChain = nullptr;
  g_globalObject = nullptr;
}
