#include "Function/Variable_Routines.h"

#include <algorithm>
#include <vector>

#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/Code_Variable.h"
#include "Code/Variable_BuiltIn.h"
#include "Javascript/Instance.h"
#include "Javascript/PropertyMap.h"
#include "Javascript/RefArray.h"
#include "Javascript/ScriptRef.h"
#include "Object/Object_Class.h"
#include "Script/Script_Main.h"
#include "ScriptObjects/JS_Runtime.h"

namespace {

constexpr int32_t kNotFound = -1;

bool IsBuiltin(int32_t id) { return id >= 0 && id <= BUILTIN_VARIABLE_ID_LIMIT; }
bool IsPerInstanceBuiltin(int32_t id) { return IsBuiltin(id) && id < FirstGameVariableIndex; }

// The variable id of name on object: built-in index or slot + 100000; -1 unknown.
int32_t Resolve(ZQObjectBase* object, const char* name, bool create) {
  if (name == nullptr) return kNotFound;
  int32_t builtin = Variable_BuiltIn_Find(name);
  if (builtin >= 0) return builtin;
  int32_t slot = create ? Code_Variable_FindOrAddSlot(object, name) : Code_Variable_FindSlot(object, name);
  return slot >= 0 ? slot + VARIABLE_ID_BASE : kNotFound;
}

bool HasValue(const RValue& v) { return RValue_Kind(&v) != VALUE_UNSET; }

void MakeUndefined(RValue* out) { RValue_Clear(out); }

// A variable defined with a getter and a setter holds the runtime's record of
// the pair, which no game sees as a value: it reads through the getter, with
// the object as this. False when the getter threw.
bool ThroughGetter(ZQObjectBase* object, RValue* value) {
  if (!JS_IsAccessorPair(value)) return true;
  RValue pair = *value;
  RValue_InitUnset(value);
  value->kind = VALUE_UNDEFINED;
  JS_CallGetter(object, value, &pair);
  RValue_Free(&pair);
  return !JS_Unwinding();
}

// Stores through the setter when the cell that a read gives (raw) holds such
// a record; true when it did (the raw value is released).
bool ThroughSetter(ZQObjectBase* object, RValue* raw, const RValue* value) {
  bool accessor = JS_IsAccessorPair(raw);
  if (accessor) {
    RValue copy;
    RValue_InitUnset(&copy);
    RValue_Copy(&copy, value);
    JS_CallSetter(object, &copy, raw);
    RValue_Free(&copy);
  }
  RValue_Free(raw);
  return accessor;
}

// Reads id of the global object (its cell slot + 100000 for a variable of the
// game's): built-ins through their getters, the rest from its cell, through
// the getter when resolve is set.
bool ReadGlobal(int32_t id, RValue* out, bool resolve) {
  if (IsBuiltin(id)) return Variable_GetValue(nullptr, id, ARRAY_INDEX_NONE, out);
  bool read = Variable_GlobalCell_Get(id - VARIABLE_ID_BASE, ARRAY_INDEX_NONE, out);
  return read && (!resolve || ThroughGetter(GlobalScopeChain, out));
}

bool ReadOn(CInstance* instance, int32_t id, RValue* out, bool resolve) {
  bool read = Variable_GetValue(instance, id, ARRAY_INDEX_NONE, out);
  return read && (!resolve || ThroughGetter(instance, out));
}

bool IsActive(const CInstance* instance) {
  return (instance->instanceFlags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)) == 0;
}

CInstance* LiveById(int32_t id) {
  if (id < 0) return nullptr;
  CInstance* instance = InstanceIdMap_Find(id);
  return instance != nullptr && (instance->instanceFlags & INSTANCE_DESTROYED) == 0 ? instance : nullptr;
}

// The object whose variable table the names functions list.
ZQObjectBase* TableOwner(int32_t id) {
  if (id == VARIABLE_GLOBAL) return GlobalScopeChain;
  return LiveById(id);
}

// Visits the slot numbers of the object's variables that hold a value, in
// table order; false when the object keeps no table.
template <typename Visit>
bool ForEachVariable(ZQObjectBase* object, Visit visit) {
  if (object == nullptr) return false;
  if (object->slots != nullptr) {
    for (uint32_t s = 0; s < object->slotCapacity; ++s)
      if (HasValue(object->slots[s])) visit(static_cast<int32_t>(s));
    return true;
  }
  const PropertyMap* map = object->properties;
  if (map == nullptr) return false;
  // The map keeps no order: visit its slots in table order.
  std::vector<int32_t> keys;
  keys.reserve(static_cast<size_t>(map->count));
  for (int32_t i = 0; i < map->capacity; ++i) {
    const PropertyEntry& e = map->entries[i];
    if (e.hash != 0 && e.key >= 0 && e.cell != nullptr && HasValue(*e.cell)) keys.push_back(e.key);
  }
  std::sort(keys.begin(), keys.end());
  for (int32_t key : keys) visit(key);
  return true;
}

}  // namespace

bool Variable_GlobalExists(const char* name) {
  int32_t id = Resolve(GlobalScopeChain, name, false);
  if (id == kNotFound || IsPerInstanceBuiltin(id)) return false;
  RValue value;
  // A variable with a getter is there whatever the getter would give.
  bool read = ReadGlobal(id, &value, false);
  bool result = read && HasValue(value);
  RValue_Free(&value);
  return result;
}

void Variable_GlobalGet(const char* name, RValue* out) {
  RValue_Free(out);
  RValue_InitUnset(out);
  int32_t id = Resolve(GlobalScopeChain, name, false);
  if (id != kNotFound && !IsPerInstanceBuiltin(id)) ReadGlobal(id, out, true);
  if (JS_Unwinding()) return;
  // A function's name that holds no global value (declared or never assigned)
  // gives a method reference to the function.
  if (name != nullptr && !IsBuiltin(id) && !HasValue(*out)) {
    int32_t function = -1;
    if (Function_Find(name, &function)) {
      CScript* script = FunctionIndex_IsScript(function) ? Script_Get(function - FUNCTION_SCRIPT_BASE) : nullptr;
      const BuiltinFunction* entry = FunctionIndex_IsBuiltin(function) ? Function_Entry(function) : nullptr;
      if (script != nullptr || entry != nullptr) {
        RValue_NewScriptRef(out);
        auto* ref = static_cast<CScriptRef*>(out->pObj);
        ref->script = script;
        if (entry != nullptr) Function_SetReference(ref, entry);
      }
    }
  }
  if (!HasValue(*out)) MakeUndefined(out);
}

void Variable_GlobalSet(const char* name, const RValue* value) {
  int32_t id = Resolve(GlobalScopeChain, name, true);
  if (id == kNotFound || IsPerInstanceBuiltin(id)) return;
  if (!IsBuiltin(id)) {
    RValue held;
    ReadGlobal(id, &held, false);
    if (ThroughSetter(GlobalScopeChain, &held, value)) return;
  }
  RValue copy;
  RValue_InitUnset(&copy);
  RValue_Copy(&copy, value);
  if (IsBuiltin(id))
    Variable_SetValue(nullptr, id, ARRAY_INDEX_NONE, &copy);
  else
    Variable_GlobalCell_Set(id - VARIABLE_ID_BASE, ARRAY_INDEX_NONE, &copy);
  RValue_Free(&copy);
}

bool Variable_InstanceExists(int32_t id, const char* name, CInstance* self, CInstance* other) {
  InstanceIterator it;
  InstanceIterator_Init(&it, id, self, other, false);
  for (CInstance* instance = InstanceIterator_Current(&it); instance != nullptr;
       InstanceIterator_Next(&it), instance = InstanceIterator_Current(&it)) {
    if (!IsActive(instance)) continue;
    int32_t variable = Resolve(instance, name, false);
    if (variable == kNotFound) continue;
    RValue value;
    bool found = ReadOn(instance, variable, &value, false) && HasValue(value);
    RValue_Free(&value);
    if (found) return true;
  }
  return false;
}

void Variable_InstanceGet(int32_t id, const char* name, RValue* out) {
  RValue_Free(out);
  RValue_InitUnset(out);
  CInstance* instance = LiveById(id);
  int32_t variable = instance != nullptr ? Resolve(instance, name, false) : kNotFound;
  if (variable != kNotFound) ReadOn(instance, variable, out, true);
  if (JS_Unwinding()) return;
  if (!HasValue(*out)) MakeUndefined(out);
}

void Variable_InstanceSet(int32_t id, const char* name, const RValue* value) {
  CInstance* instance = LiveById(id);
  if (instance == nullptr) return;
  int32_t variable = Resolve(instance, name, true);
  if (variable == kNotFound) return;
  if (!IsBuiltin(variable)) {
    RValue held;
    ReadOn(instance, variable, &held, false);
    if (ThroughSetter(instance, &held, value)) return;
  }
  RValue copy;
  RValue_InitUnset(&copy);
  RValue_Copy(&copy, value);
  Variable_SetValue(instance, variable, ARRAY_INDEX_NONE, &copy);
  RValue_Free(&copy);
}

int32_t Variable_InstanceNamesCount(int32_t id) {
  int32_t count = 0;
  if (!ForEachVariable(TableOwner(id), [&](int32_t) { ++count; })) return -1;
  return count;
}

void Variable_InstanceGetNames(int32_t id, RValue* out) {
  RValue_Free(out);
  RValue_MakeArray(out);
  // In script-object mode the global object's variables are named like any
  // object's, through the instance names.
  int32_t kind = id == VARIABLE_GLOBAL && !ScriptObjectMode ? VARIABLE_GLOBAL : VARIABLE_SELF;
  int32_t index = 0;
  ForEachVariable(TableOwner(id), [&](int32_t slot) {
    RValue name;
    RValue_InitUnset(&name);
    RValue_SetString(&name, Code_Variable_GetName(nullptr, kind, slot + VARIABLE_ID_BASE));
    Array_SetElement(out, &name, index++);
    RValue_Free(&name);
  });
}
