// The built-in variable table: a flat array of 500 entries indexed by id, and
// a Robin Hood map from name to index used only when names are resolved (at
// load). Registration order fixes the ids, so group one (per-instance
// variables, Variable_Instance.cpp) comes first and group two (game-wide
// variables) follows from FirstGameVariableIndex on.
//
// Variable access picks between the table (ids 0..9999) and the instance's
// slots (ids from 100000); target access applies that to one instance (reads)
// or to every instance a target names (writes).
#include "Code/Variable_BuiltIn.h"

#include <cmath>
#include <initializer_list>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Base/Console.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/Code_Services.h"
#include "Code/Code_Variable.h"
#include "Code/Variable_Services.h"
#include "Javascript/Instance.h"
#include "Javascript/RefArray.h"
#include "Javascript/ScriptRef.h"
#include "Javascript/Value_Convert.h"
#include "Javascript/Value_Services.h"
#include "Platform/MemoryManager.h"
#include "Platform/RobinHoodMap.h"
#include "ScriptObjects/JS_Runtime.h"
#include "Support/MemoryStream.h"

// An entry below BuiltinVariableCount owns its name copy and has a non-null getter, because
// Variable_BuiltIn_Add and Variable_BuiltIn_Bind put Variable_UnboundGet in place of a null one.
// Readers therefore call the getter without a check, but must test canSet before calling the
// setter, which is null for a read-only variable.
BuiltinVariable BuiltinVariables[BUILTIN_VARIABLE_MAX];
int32_t BuiltinVariableCount = 0;
int32_t FirstGameVariableIndex = 0;
// Variable_GetValueOnTarget clears this before it looks for an instance. The object read and the
// object-name lookup set it but do not clear it, so after calling those directly, a true value may
// date from an earlier access.
bool VariableAccessFailed = false;
// Head of a chain linked through outerScope. The Variable_GlobalCell functions use just this head
// object, while the GlobalScope functions walk outwards from it.
ZQObjectBase* GlobalScopeChain = nullptr;

namespace {

constexpr int32_t kNameMapBuckets = 128;
constexpr int32_t kGlobalFlagsInitial = 10000;
constexpr int32_t kTargetAll = -3;
// A freshly created global slot: enumerable, configurable, writable.
constexpr uint32_t kNewSlotFlags = 7;

RobinHoodMap<const char*, int32_t>* g_nameMap = nullptr;

// One byte per global, at id - VARIABLE_ID_BASE. The pointer and the length change together: a
// null table goes with length 0, so the bounds checks also cover the time before
// GlobalVarFlags_Init.
uint8_t* g_globalFlags = nullptr;
int32_t g_globalFlagsLength = 0;

// readOnly matters at registration alone, where it decides between a null setter and the unbound
// one. A later Variable_BuiltIn_Bind replaces both handlers and does not look back at this flag.
struct GameVariableEntry {
  const char* name;
  bool readOnly;
};

// Group two, in table order. Its families belong to the game, room, view,
// input and platform layers, which bind their handlers when they start.
const GameVariableEntry kGameVariables[] = {
    {"argument_relative", true}, {"argument", false}, {"argument0", false}, {"argument1", false},
    {"argument2", false}, {"argument3", false}, {"argument4", false}, {"argument5", false},
    {"argument6", false}, {"argument7", false}, {"argument8", false}, {"argument9", false},
    {"argument10", false}, {"argument11", false}, {"argument12", false}, {"argument13", false},
    {"argument14", false}, {"argument15", false}, {"argument_count", true}, {"debug_mode", true},
    {"pointer_invalid", true}, {"pointer_null", true}, {"undefined", true}, {"NaN", true},
    {"infinity", true}, {"room", false}, {"room_first", true}, {"room_last", true},
    {"transition_kind", false}, {"transition_steps", false}, {"score", false}, {"lives", false},
    {"health", false}, {"game_id", true}, {"game_guid", true}, {"game_display_name", true},
    {"game_project_name", true}, {"game_save_id", true}, {"working_directory", true}, {"temp_directory", true},
    {"program_directory", true}, {"instance_count", true}, {"instance_id", true}, {"room_width", false},
    {"room_height", false}, {"room_caption", false}, {"room_speed", false}, {"room_persistent", false},
    {"background_color", false}, {"background_showcolor", false}, {"background_colour", false},
    {"background_showcolour", false}, {"background_visible", false}, {"background_foreground", false},
    {"background_index", false}, {"background_x", false}, {"background_y", false}, {"background_width", true},
    {"background_height", true}, {"background_htiled", false}, {"background_vtiled", false},
    {"background_xscale", false}, {"background_yscale", false}, {"background_hspeed", false},
    {"background_vspeed", false}, {"background_blend", false}, {"background_alpha", false},
    {"view_enabled", false}, {"view_current", true}, {"view_visible", false}, {"view_xview", false},
    {"view_yview", false}, {"view_wview", false}, {"view_hview", false}, {"view_xport", false},
    {"view_yport", false}, {"view_wport", false}, {"view_hport", false}, {"view_angle", false},
    {"view_hborder", false}, {"view_vborder", false}, {"view_hspeed", false}, {"view_vspeed", false},
    {"view_object", false}, {"view_surface_id", false}, {"view_camera", false}, {"mouse_x", true},
    {"mouse_y", true}, {"mouse_button", false}, {"mouse_lastbutton", false}, {"keyboard_key", false},
    {"keyboard_lastkey", false}, {"keyboard_lastchar", false}, {"keyboard_string", false},
    {"cursor_sprite", false}, {"show_score", false}, {"show_lives", false}, {"show_health", false},
    {"caption_score", false}, {"caption_lives", false}, {"caption_health", false}, {"fps", true},
    {"fps_real", true}, {"current_time", true}, {"current_year", true}, {"current_month", true},
    {"current_day", true}, {"current_weekday", true}, {"current_hour", true}, {"current_minute", true},
    {"current_second", true}, {"event_type", true}, {"event_number", true}, {"event_object", true},
    {"event_action", true}, {"secure_mode", true}, {"error_occurred", false}, {"error_last", false},
    {"application_surface", true}, {"font_texture_page_size", false}, {"os_type", true}, {"os_device", true},
    {"os_version", true}, {"os_browser", true}, {"browser_width", true}, {"browser_height", true},
};

// The object table's name of an index, "<undefined>" when it names none.
const char* ObjectNameOf(int32_t objectIndex) {
  InstanceObjectInfo info;
  return Object_GetInfo(Object_GetDef(objectIndex), &info) ? info.name : "<undefined>";
}

const VariableTargetHooks kTargetHooks = {
    Variable_GetValueOnTarget,
    []() { return VariableAccessFailed; },
    ObjectNameOf,
};

const char* BuiltinVariableNameOrNull(int32_t index) {
  return index >= 0 && index < BuiltinVariableCount ? BuiltinVariables[index].name : nullptr;
}

char* DuplicateName(const char* name) {
  size_t length = strlen(name);
  auto* copy = static_cast<char*>(MemAlloc(length + 1));
  if (copy != nullptr) memcpy(copy, name, length + 1);
  return copy;
}

// The instance must not be null. This test is stricter than the one in LiveInstanceById: a
// deactivated instance fails here, yet can still be reached by its own id.
bool IsLive(const CInstance* instance) {
  return (instance->instanceFlags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)) == 0;
}

// The slot of a self variable: the flat slot array entry, else the property
// cell (created when asked). Every instance has the property map, whatever
// slot count it was made with: the old data layout declares no instance
// slots, and a name added at run time comes after the instances the room
// made, yet the values stored must be kept.
RValue* SelfSlot(ZQObjectBase* object, int32_t slot, bool create) {
  // An object with a flat array does not fall back to the property map: a slot past its capacity
  // gives null. The unsigned cast lets one comparison refuse negative slots too, since -1 becomes
  // 4294967295.
  if (object->slots != nullptr)
    return static_cast<uint32_t>(slot) < object->slotCapacity ? &object->slots[slot] : nullptr;
  return create ? object->FindOrAllocVar(slot) : object->FindVar(slot);
}

// Stores into a self variable's slot. A slot that held nothing becomes a
// property like one a script-object assignment makes (flags 7), so that the
// object's variables read and write the same as its properties; a slot that
// held a value keeps its flags.
void StoreSelfSlot(ZQObjectBase* object, RValue* slot, RValue* value, int32_t index) {
  // Both facts are taken before Array_Assign writes to the slot, since afterwards the old state
  // can no longer be told from the new. The flags are then put back in either case, so those
  // carried by the incoming value do not stick.
  bool wasUnset = RValue_Kind(slot) == VALUE_UNSET;
  uint32_t flags = slot->flags;
  GCOwnerScope owner(object);
  Array_Assign(slot, value, index);
  slot->flags = wasUnset ? kNewSlotFlags : flags;
}

// Ids above this limit but below VARIABLE_ID_BASE belong to neither range. Variable_GetValue
// returns false for them, and Variable_SetValue stores nothing and returns true.
bool IsBuiltinId(int32_t id) { return id >= 0 && id <= BUILTIN_VARIABLE_ID_LIMIT; }

// Built-in ids outside the registered entries read as undefined and refuse stores.
const BuiltinVariable* BuiltinEntry(int32_t id) { return id < BuiltinVariableCount ? &BuiltinVariables[id] : nullptr; }

CInstance* FirstLiveInRoom() {
  InstanceList* list = Instance_Room().activeList != nullptr ? Instance_Room().activeList() : nullptr;
  if (list == nullptr) return nullptr;
  for (CInstance* i = list->head; i != nullptr; i = i->nextInRoom)
    if (IsLive(i)) return i;
  return nullptr;
}

// Tests for destroyed but not for deactivated, so naming an instance by id reaches it while it is
// deactivated. Access through an object index or through "all" skips it, because those paths use
// IsLive.
CInstance* LiveInstanceById(int32_t id) {
  CInstance* instance = InstanceIdMap_Find(id);
  return instance != nullptr && (instance->instanceFlags & INSTANCE_DESTROYED) == 0 ? instance : nullptr;
}

struct FindFirst {
  CInstance* found;
};

// True asks the walk to go on past an instance that is not live; false ends it once one has been
// kept in the context.
bool TakeFirstLive(CInstance* instance, void* context) {
  if (!IsLive(instance)) return true;
  static_cast<FindFirst*>(context)->found = instance;
  return false;
}

// The first live instance of an object or its descendants, the pending lists
// included (an instance there matches through its object's parent chain, or
// only by its own object index when exact).
CInstance* FirstLiveOfObject(int32_t objectIndex, bool exact) {
  // The object's own walk comes first, and the pending lists are consulted when it finds nothing.
  // They are searched even if the index has no object definition, because the match there uses the
  // instance's i_objindex.
  FindFirst first = {nullptr};
  CObjectDef* object = Object_GetDef(objectIndex);
  if (object != nullptr && Instance_Resources().objectForEachInstance != nullptr)
    Instance_Resources().objectForEachInstance(object, TakeFirstLive, &first);
  if (first.found != nullptr) return first.found;
  for (const InstancePendingList* list : {&PendingObjectChangeList, &PendingActivationList}) {
    for (int32_t i = 0; i < list->count; ++i) {
      CInstance* instance = list->items[i];
      bool matches = exact ? instance->i_objindex == objectIndex
                           : Object_IsOrDescendsFrom(instance->i_objindex, objectIndex);
      if (matches && IsLive(instance)) return instance;
    }
  }
  return nullptr;
}

// Applies one store to one instance and tracks the result of a target write.
struct TargetStore {
  int32_t id;
  int32_t index;
  RValue* value;
  // Counts the instances reached, whether or not they accepted the store. This lets the caller
  // tell "no instance at all", which raises an error, from "the variable refused the value", which
  // just returns false.
  int32_t visited;
  // Overwritten at each instance, so a target write reports the last one. If three instances are
  // visited and the setter answers true, true, false, visited is 3 and the result is false.
  bool result;
};

void StoreOn(CInstance* instance, TargetStore* store) {
  ++store->visited;
  if (IsBuiltinId(store->id)) {
    const BuiltinVariable* entry = BuiltinEntry(store->id);
    store->result = entry != nullptr && entry->canSet ? entry->setter(instance, store->index, store->value) : false;
    return;
  }
  // A self variable counts as stored even when SelfSlot has no slot for it; false comes just from
  // the built-in branch above.
  store->result = true;
  RValue* slot = SelfSlot(instance, store->id - VARIABLE_ID_BASE, true);
  if (slot != nullptr) StoreSelfSlot(instance, slot, store->value, store->index);
}

bool StoreIfLive(CInstance* instance, void* context) {
  if (IsLive(instance)) StoreOn(instance, static_cast<TargetStore*>(context));
  return true;
}

// The map's keys are the name copies freed here, so table and map have to be emptied together. The
// loop covers the whole array, including entries that were not registered, whose name is null.
void ClearTable() {
  for (BuiltinVariable& entry : BuiltinVariables) {
    MemFree(entry.name);
    entry = BuiltinVariable{};
  }
  BuiltinVariableCount = 0;
  FirstGameVariableIndex = 0;
  delete g_nameMap;
  g_nameMap = nullptr;
}

}  // namespace

// ---- Registration and lookup ---------------------------------------------------------

void Variable_BuiltIn_Init() {
  // Clearing first makes a repeated call hand out the same ids from 0 again. It also drops
  // anything registered or bound earlier, so Variable_BuiltIn_Bind has to come after this call.
  ClearTable();
  g_nameMap = new RobinHoodMap<const char*, int32_t>(kNameMapBuckets, -1);
  RegisterInstanceVariables();
  RegisterGameVariables();
  Value_SetVariableTargetHooks(&kTargetHooks);
  Variable_RegisterInstanceServices();
}

void RegisterGameVariables() {
  // Taken before the loop, so the entry at position k of kGameVariables gets id
  // FirstGameVariableIndex + k: "argument0" is third and gets + 2, "room" is twenty-sixth and gets
  // + 25. Inserting a row in the middle shifts the id of the rows after it.
  FirstGameVariableIndex = BuiltinVariableCount;
  for (const GameVariableEntry& e : kGameVariables)
    Variable_BuiltIn_Add(e.name, Variable_UnboundGet, e.readOnly ? nullptr : Variable_UnboundSet);
}

// The id is the current count, so the order of calls decides it. A null getter becomes the unbound
// one and a null setter makes the variable read-only. The last parameter is ignored. When the
// table is full, a message is shown and nothing is added.
void Variable_BuiltIn_Add(const char* name, BuiltinVariableGetter getter, BuiltinVariableSetter setter, int32_t) {
  if (BuiltinVariableCount >= BUILTIN_VARIABLE_MAX) {
    ShowMessage("INTERNAL ERROR: Adding too many variables");
    return;
  }
  // Allows a variable to be added before Variable_BuiltIn_Init has made the map, though Init then
  // clears the table and such an entry is lost.
  if (g_nameMap == nullptr) g_nameMap = new RobinHoodMap<const char*, int32_t>(kNameMapBuckets, -1);
  BuiltinVariable& entry = BuiltinVariables[BuiltinVariableCount];
  MemFree(entry.name);
  entry.name = DuplicateName(name);
  entry.getter = getter != nullptr ? getter : Variable_UnboundGet;
  entry.setter = setter;
  entry.canSet = setter != nullptr;
  // Keyed by the table's own copy, which lives as long as the entry.
  if (entry.name != nullptr) g_nameMap->Insert(entry.name, BuiltinVariableCount);
  // The count advances even if the name could not be copied. Later variables keep their expected
  // ids, and the nameless entry cannot be found by name.
  ++BuiltinVariableCount;
}

int32_t Variable_BuiltIn_Find(const char* name) {
  if (g_nameMap == nullptr || name == nullptr) return -1;
  return g_nameMap->Find(name);
}

// Null past either end: the debugger counts the names by walking until null,
// so a placeholder text here would make it send its whole walk limit.
const char* Variable_BuiltIn_GetName(int32_t index) { return BuiltinVariableNameOrNull(index); }

// Swaps the handlers in place, so the id that name resolution has already given out stays valid. A
// null setter makes the variable read-only from now on. False means the name is not registered,
// and nothing is changed.
bool Variable_BuiltIn_Bind(const char* name, BuiltinVariableGetter getter, BuiltinVariableSetter setter) {
  int32_t index = Variable_BuiltIn_Find(name);
  if (index < 0) return false;
  BuiltinVariable& entry = BuiltinVariables[index];
  entry.getter = getter != nullptr ? getter : Variable_UnboundGet;
  entry.setter = setter;
  entry.canSet = setter != nullptr;
  return true;
}

void Variable_BuiltIn_DumpNames() {
  FILE* file = fopen("vnames.txt", "wt");
  if (file == nullptr) return;
  // A star after the name marks a variable that cannot be set.
  for (int32_t i = 0; i < BuiltinVariableCount; ++i)
    fprintf(file, BuiltinVariables[i].canSet ? "%s\n" : "%s*\n", BuiltinVariables[i].name);
  fclose(file);
}

void Variable_BuiltIn_Free() {
  ClearTable();
  GlobalVarFlags_Destroy();
}

// ---- Access on one instance ------------------------------------------------------------

bool Variable_GetValue(CInstance* instance, int32_t id, int32_t index, RValue* out) {
  // The output is initialised, not freed: callers such as Variable_Global_Save pass a raw RValue.
  // A caller whose output already holds a value must release it first, or its reference is lost.
  RValue_InitUnset(out);
  if (IsBuiltinId(id)) {
    const BuiltinVariable* entry = BuiltinEntry(id);
    if (entry == nullptr) return Variable_UnboundGet(instance, index, out);
    return entry->getter(instance, index, out);
  }
  if (instance == nullptr || id < VARIABLE_ID_BASE) return false;
  // Does not ask for creation, so reading an unknown variable of an instance without a flat array
  // leaves no empty property behind. The caller sees false instead.
  RValue* slot = SelfSlot(instance, id - VARIABLE_ID_BASE, false);
  if (slot == nullptr) return false;
  // The common case, a whole non-array value, is a plain copy into the unset out.
  if (index == ARRAY_INDEX_NONE && RValue_Kind(slot) != VALUE_ARRAY) {
    RValue_Copy(out, slot);
    return true;
  }
  return Array_GetElement(out, slot, index);
}

// False means that a built-in refused the store, either because it has no entry or setter or
// because the setter said so. A null instance or a self variable without a slot stores nothing and
// still returns true.
bool Variable_SetValue(CInstance* instance, int32_t id, int32_t index, RValue* value) {
  if (IsBuiltinId(id)) {
    const BuiltinVariable* entry = BuiltinEntry(id);
    if (entry == nullptr || !entry->canSet) return false;
    return entry->setter(instance, index, value);
  }
  if (instance == nullptr || id < VARIABLE_ID_BASE) return true;
  RValue* slot = SelfSlot(instance, id - VARIABLE_ID_BASE, true);
  if (slot == nullptr) return true;
  StoreSelfSlot(instance, slot, value, index);
  return true;
}

// ---- Access on a target -------------------------------------------------------------------

bool Variable_GetValueOnTarget(int32_t target, int32_t id, int32_t index, RValue* out) {
  // The target's range decides who is read: 5 is an object index and goes to its first live
  // instance, 100005 is an instance id, and -3 is the first live instance in the room. Other
  // negative targets find no instance, so they set the failure flag and leave the output unset.
  VariableAccessFailed = false;
  if (target >= 0 && target < VARIABLE_ID_BASE) return Variable_GetValueOnObject(target, id, index, out);
  CInstance* instance = nullptr;
  if (target == kTargetAll)
    instance = FirstLiveInRoom();
  else if (target >= VARIABLE_ID_BASE)
    instance = LiveInstanceById(target);
  if (instance == nullptr) {
    RValue_InitUnset(out);
    VariableAccessFailed = true;
    return false;
  }
  return Variable_GetValue(instance, id, index, out);
}

bool Variable_GetValueOnObject(int32_t objectIndex, int32_t id, int32_t index, RValue* out) {
  CInstance* instance = FirstLiveOfObject(objectIndex, false);
  if (instance == nullptr) {
    RValue_InitUnset(out);
    VariableAccessFailed = true;
    return false;
  }
  return Variable_GetValue(instance, id, index, out);
}

bool Variable_SetValueOnTarget(int32_t target, int32_t id, int32_t index, RValue* value) {
  TargetStore store = {id, index, value, 0, false};
  if (target == kTargetAll) {
    InstanceList* list = Instance_Room().activeList != nullptr ? Instance_Room().activeList() : nullptr;
    for (CInstance* i = list != nullptr ? list->head : nullptr; i != nullptr;) {
      CInstance* next = i->nextInRoom;  // a setter may relink the instance
      if (IsLive(i)) StoreOn(i, &store);
      i = next;
    }
    // An empty room is an error here, while a read from "all" reports the same case through
    // VariableAccessFailed.
    if (store.visited == 0) {
      Error_Raise("Unable to find any instance for object index '%d'", target);
      return false;
    }
    return store.result;
  }
  if (target < 0) return false;
  if (target < VARIABLE_ID_BASE) {
    CObjectDef* object = Object_GetDef(target);
    if (object != nullptr && Instance_Resources().objectForEachInstance != nullptr)
      Instance_Resources().objectForEachInstance(object, StoreIfLive, &store);
    // Instances waiting in these lists are matched through the parent chain, so that a write to a
    // parent object reaches them just as the object walk reaches descendants. They add to the same
    // visited count, and one pending instance is enough to avoid the error below.
    for (const InstancePendingList* list : {&PendingObjectChangeList, &PendingActivationList}) {
      for (int32_t i = 0; i < list->count; ++i) {
        CInstance* instance = list->items[i];
        if (IsLive(instance) && Object_IsOrDescendsFrom(instance->i_objindex, target)) StoreOn(instance, &store);
      }
    }
    if (store.visited == 0) {
      InstanceObjectInfo info;
      const char* name = Object_GetInfo(object, &info) ? info.name : "(null)";
      Error_Raise("Unable to find any instance for object index '%d' name '%s'", target, name);
      return false;
    }
    return store.result;
  }
  CInstance* instance = LiveInstanceById(target);
  if (instance == nullptr) {
    Error_Raise("Unable to find any instance for object index '%d'", target);
    return false;
  }
  StoreOn(instance, &store);
  return store.result;
}

// An object index is named from the object table, whether or not it has instances; the other
// targets need an instance and give its object's name. The unknown text means no instance was
// found, "<undefined>" that the object has no information. Only a failed "all" lookup sets
// VariableAccessFailed.
const char* Variable_GetTargetObjectName(int32_t target) {
  static const char* const kUnknown = "<unknown_object>";
  CInstance* instance = nullptr;
  if (target == kTargetAll) {
    instance = FirstLiveInRoom();
    if (instance == nullptr) {
      VariableAccessFailed = true;
      return kUnknown;
    }
  } else if (target >= 0 && target < VARIABLE_ID_BASE) {
    InstanceObjectInfo info;
    return Object_GetInfo(Object_GetDef(target), &info) ? info.name : "<undefined>";
  } else if (target >= VARIABLE_ID_BASE) {
    instance = LiveInstanceById(target);
  }
  if (instance == nullptr) return kUnknown;
  InstanceObjectInfo info;
  return Object_GetInfo(instance->object, &info) ? info.name : "<undefined>";
}

// Takes a slot number, not a variable id, so VARIABLE_ID_BASE must already be subtracted: id
// 100004 is slot 4. Unlike Variable_GetValue it creates a missing property cell, and among pending
// instances it accepts those whose own object index is the target.
bool Variable_GetSlotOnTarget(int32_t target, int32_t slot, int32_t index, RValue* out) {
  RValue_InitUnset(out);
  CInstance* instance = nullptr;
  if (target == kTargetAll)
    instance = FirstLiveInRoom();
  else if (target >= 0 && target < VARIABLE_ID_BASE)
    instance = FirstLiveOfObject(target, true);
  else if (target >= VARIABLE_ID_BASE)
    instance = LiveInstanceById(target);
  if (instance == nullptr) return false;
  RValue* cell = SelfSlot(instance, slot, true);
  return cell != nullptr && Array_GetElement(out, cell, index);
}

bool Variable_SetSlotOnTarget(int32_t target, int32_t slot, int32_t index, RValue* value) {
  auto store = [&](CInstance* instance) {
    RValue* cell = SelfSlot(instance, slot, true);
    if (cell != nullptr) StoreSelfSlot(instance, cell, value, index);
  };
  if (target == kTargetAll) {
    InstanceList* list = Instance_Room().activeList != nullptr ? Instance_Room().activeList() : nullptr;
    // The next link can be read after the store, because a slot store calls no built-in setter.
    // Variable_SetValueOnTarget has to save it beforehand.
    for (CInstance* i = list != nullptr ? list->head : nullptr; i != nullptr; i = i->nextInRoom)
      if (IsLive(i)) store(i);
    return true;
  }
  if (target < 0) return false;
  if (target < VARIABLE_ID_BASE) {
    // The object walk takes a plain function and a context pointer, so the capturing lambda cannot
    // be passed itself. Its address travels in this struct, which stays alive on the stack for the
    // whole walk.
    struct Context {
      decltype(store)* fn;
    } context = {&store};
    CObjectDef* object = Object_GetDef(target);
    if (object != nullptr && Instance_Resources().objectForEachInstance != nullptr) {
      Instance_Resources().objectForEachInstance(
          object,
          [](CInstance* instance, void* c) {
            if (IsLive(instance)) (*static_cast<Context*>(c)->fn)(instance);
            return true;
          },
          &context);
    }
    for (int32_t i = 0; i < PendingObjectChangeList.count; ++i) {
      CInstance* instance = PendingObjectChangeList.items[i];
      if (IsLive(instance) && instance->i_objindex == target) store(instance);
    }
    return true;
  }
  if (CInstance* instance = LiveInstanceById(target)) store(instance);
  return true;
}

// ---- Global variables ---------------------------------------------------------------------

namespace {

// The cell of the global object that holds a global variable id: the id's
// global slot, or in script-object mode the slot its name has among the
// object's properties (Code_Variable_GlobalCell). -1 for none.
int32_t GlobalCellOf(int32_t id) {
  // Removes the id base before asking for the cell: id 100007 is global slot 7, which
  // script-object mode may map to another cell. Code that holds a cell must therefore not treat it
  // as the slot of the id.
  return id < VARIABLE_ID_BASE ? -1 : Code_Variable_GlobalCell(id - VARIABLE_ID_BASE);
}

// The kind that names the global object's cells.
int32_t GlobalCellNameKind() { return ScriptObjectMode ? VARIABLE_SELF : VARIABLE_GLOBAL; }

}  // namespace

bool Variable_Global_Get(int32_t id, int32_t index, RValue* out) {
  RValue_InitUnset(out);
  if (id < VARIABLE_ID_BASE) return false;
  return Variable_GlobalCell_Get(GlobalCellOf(id), index, out);
}

void Variable_Global_Set(int32_t id, int32_t index, RValue* value) {
  if (id < VARIABLE_ID_BASE) return;
  Variable_GlobalCell_Set(GlobalCellOf(id), index, value);
}

bool Variable_GlobalCell_Get(int32_t cell, int32_t index, RValue* out) {
  RValue_InitUnset(out);
  ZQObjectBase* global = GlobalScopeChain;
  // A global object with no slots counts as not set up yet. Such reads return false with the
  // output unset, and Variable_GlobalCell_Set drops the store.
  if (global == nullptr || global->slotCount == 0 || cell < 0) return false;
  RValue* slot = SelfSlot(global, cell, true);
  if (slot == nullptr) return false;
  bool result = Array_GetElement(out, slot, index);
  if (RValue_Kind(out) != VALUE_UNSET) return result;
  // An unset global named like a built-in function reads as that function.
  const char* name = Code_Variable_GetName(nullptr, GlobalCellNameKind(), cell + VARIABLE_ID_BASE);
  int32_t function = -1;
  if (name != nullptr && Function_Find(name, &function) && FunctionIndex_IsBuiltin(function)) {
    const BuiltinFunction* entry = Function_Entry(function);
    if (entry != nullptr) {
      // The reference is built in the output alone and the slot stays unset, so a later assignment
      // to the global takes over from the function.
      RValue_NewScriptRef(out);
      auto* ref = static_cast<CScriptRef*>(out->pObj);
      Function_SetReference(ref, entry);
      return true;
    }
  }
  return result;
}

void Variable_GlobalCell_Set(int32_t cell, int32_t index, RValue* value) {
  ZQObjectBase* global = GlobalScopeChain;
  if (global == nullptr || global->slotCount == 0 || cell < 0) return;
  RValue* slot = SelfSlot(global, cell, true);
  if (slot != nullptr) StoreSelfSlot(global, slot, value, index);
}

// Looks for the same cell number in each scope from the innermost outwards and returns the first
// value that is set. Scopes without slots are passed over. If none holds a value, the output is
// unset and the result is that of the last scope examined.
bool GlobalScope_GetVar(int32_t id, int32_t index, RValue* out) {
  RValue_InitUnset(out);
  bool result = false;
  int32_t cell = GlobalCellOf(id);
  if (cell < 0) return false;
  for (ZQObjectBase* scope = GlobalScopeChain; scope != nullptr; scope = scope->outerScope) {
    if (scope->slotCount == 0) continue;
    RValue* slot = SelfSlot(scope, cell, true);
    if (slot == nullptr) continue;
    result = Array_GetElement(out, slot, index);
    if (RValue_Kind(out) == VALUE_UNSET) continue;
    if (RValue_Kind(out) == VALUE_OBJECT && out->pObj != nullptr && out->pObj->objectKind == OBJECT_KIND_ACCESSOR) {
      // The accessor's getter, called with the scope as this.
      RValue pair = *out;
      RValue_InitUnset(out);
      JS_CallGetter(scope, out, &pair);
    }
    return true;
  }
  return result;
}

void GlobalScope_SetVar(int32_t id, int32_t index, RValue* value) {
  ZQObjectBase* owner = nullptr;
  RValue* target = nullptr;
  int32_t cell = GlobalCellOf(id);
  if (cell < 0) return;
  // The nearest scope that already holds a value takes the store. With an inner scope A and an
  // outer scope B, a variable set just in B is changed in B; one set in neither is created in A,
  // the head of the chain.
  for (ZQObjectBase* scope = GlobalScopeChain; scope != nullptr; scope = scope->outerScope) {
    if (scope->slotCount == 0) continue;
    RValue* slot = SelfSlot(scope, cell, true);
    if (slot != nullptr && RValue_Kind(slot) != VALUE_UNSET) {
      owner = scope;
      target = slot;
      break;
    }
  }
  if (target == nullptr) {
    owner = GlobalScopeChain;
    if (owner == nullptr || owner->slotCount == 0) return;
    target = SelfSlot(owner, cell, true);
    if (target == nullptr) return;
  }
  if (RValue_Kind(target) == VALUE_OBJECT && target->pObj != nullptr &&
      target->pObj->objectKind == OBJECT_KIND_ACCESSOR) {
    // Assigning to an accessor runs its setter and leaves the slot alone, so the accessor survives
    // the assignment. The array index plays no part on this path.
    RValue pair = *target;
    JS_CallSetter(owner, value, &pair);
    return;
  }
  bool wasUnset = RValue_Kind(target) == VALUE_UNSET;
  uint32_t flags = target->flags;
  GCOwnerScope scope(owner);
  Array_Assign(target, value, index);
  target->flags = wasUnset ? kNewSlotFlags : flags;
}

// Removes the value from the nearest scope that holds it, leaving outer scopes untouched, so an
// outer value of the same cell becomes visible again. A variable found nowhere counts as deleted;
// false is returned just for one that is not configurable.
bool GlobalScope_DeleteVar(int32_t id, int32_t index) {
  int32_t cell = GlobalCellOf(id);
  if (cell < 0) return true;
  for (ZQObjectBase* scope = GlobalScopeChain; scope != nullptr; scope = scope->outerScope) {
    if (scope->slotCount == 0) continue;
    RValue* slot = SelfSlot(scope, cell, true);
    if (slot == nullptr) continue;
    // Reads into a temporary merely to learn whether the value at this index is set, which also
    // works for a single array element. The temporary may hold a reference, so it is released
    // before the loop goes on.
    RValue probe;
    RValue_InitUnset(&probe);
    Array_GetElement(&probe, slot, index);
    bool held = RValue_Kind(&probe) != VALUE_UNSET;
    RValue_Free(&probe);
    if (!held) continue;
    if ((slot->flags & VALUE_FLAG_CONFIGURABLE) == 0) return false;
    RValue unset;
    RValue_InitUnset(&unset);
    GCOwnerScope owner(scope);
    // Deleting stores an unset value and keeps the cell. The flags are put back because the
    // assignment may replace them with those of the unset value.
    uint32_t flags = slot->flags;
    Array_Assign(slot, &unset, index);
    slot->flags = flags;
    return true;
  }
  return true;
}

// ---- Global variable flags -------------------------------------------------------------------

void GlobalVarFlags_Init() {
  GlobalVarFlags_Destroy();
  g_globalFlags = static_cast<uint8_t*>(MemAllocClear(kGlobalFlagsInitial));
  // The length follows the allocation: if that failed it stays 0, and setting or testing a flag
  // becomes a harmless no-op.
  g_globalFlagsLength = g_globalFlags != nullptr ? kGlobalFlagsInitial : 0;
}

// The table does not grow here. With its initial length it covers ids 100000 to 109999, and an id
// outside is ignored and later reads as not set.
void GlobalVarFlags_Set(int32_t id) {
  int32_t at = id - VARIABLE_ID_BASE;
  if (at >= 0 && at < g_globalFlagsLength) g_globalFlags[at] = 1;
}

bool GlobalVarFlags_IsSet(int32_t id) {
  int32_t at = id - VARIABLE_ID_BASE;
  return at >= 0 && at < g_globalFlagsLength && g_globalFlags[at] != 0;
}

int32_t GlobalVarFlags_Length() { return g_globalFlagsLength; }

void GlobalVarFlags_Destroy() {
  MemFree(g_globalFlags);
  // Reset after the free so that a second call, such as the one at the start of
  // GlobalVarFlags_Init, does not free the same block again.
  g_globalFlags = nullptr;
  g_globalFlagsLength = 0;
}

// ---- Saved games ------------------------------------------------------------------------------

void Variable_Global_Save(MemoryStream* stream) {
  // The layout is the global count, the values in slot order, the flag length and then the flags.
  // Variable_Global_Stage reads the same sequence, so both must change together. A flag is one
  // byte in memory but four in the stream: 10000 flags take 40000 bytes.
  StreamSerialBuffer buffer(stream);
  int32_t count = Code_Variable_GlobalCount();
  stream->WriteInt32(count);
  for (int32_t n = 0; n < count; ++n) {
    RValue value;
    Variable_Global_Get(VARIABLE_ID_BASE + n, ARRAY_INDEX_NONE, &value);
    RValue_Serialise(&value, &buffer);
    RValue_Free(&value);
  }
  stream->WriteInt32(g_globalFlagsLength);
  for (int32_t i = 0; i < g_globalFlagsLength; ++i) stream->WriteInt32(g_globalFlags[i] != 0 ? 1 : 0);
}

// Holds a fully read set of globals before any live global is touched. It owns its values and must
// be handed to either Variable_Global_Commit or Variable_Global_Discard, both of which delete it.
struct GlobalsStage {
  std::vector<RValue> values;
  std::vector<uint8_t> flags;
};

GlobalsStage* Variable_Global_Stage(MemoryStream* stream) {
  StreamSerialBuffer buffer(stream);
  // Remembered so that a failure after reading has begun can put the stream back. The first check
  // below has consumed nothing and needs no reset.
  const int64_t start = stream->GetPosition();
  if (stream->Left() < 4) {
    ReleaseConsole.Output("Saved globals are cut short\n");
    return nullptr;
  }
  int32_t stored = stream->ReadInt32();
  int32_t count = Code_Variable_GlobalCount();
  // Raised before the values are read: read for another count they are out of
  // step, and whatever fails after that would name the wrong cause.
  if (stored != count) Error_Raise("Save game format has changed");
  auto* stage = new GlobalsStage;
  stage->values.reserve(static_cast<size_t>(count > 0 ? count : 0));
  for (int32_t n = 0; n < count; ++n) {
    RValue value;
    // Set before deserialising, so that the release on the failure path works on a valid value
    // even if nothing was read into it.
    RValue_InitUnset(&value);
    if (!RValue_Deserialise(&value, &buffer)) {
      RValue_Free(&value);
      ReleaseConsole.Output("Saved globals are damaged at global %d of %d\n", n, count);
      Variable_Global_Discard(stage);
      stream->SetPosition(start);
      return nullptr;
    }
    // The stage takes over the value, which is why it is not released here but in
    // Variable_Global_Discard.
    stage->values.push_back(value);
  }
  // A stream with no room for the length gives -1, which the check below rejects in the same way
  // as a negative stored length.
  int32_t length = stream->Left() >= 4 ? stream->ReadInt32() : -1;
  // Each flag takes 4 bytes: a length beyond the data is a corrupt file.
  if (length < 0 || length > stream->Left() / 4) {
    ReleaseConsole.Output("Saved global flags hold a bad length (%d)\n", length);
    Variable_Global_Discard(stage);
    stream->SetPosition(start);
    return nullptr;
  }
  stage->flags.resize(static_cast<size_t>(length));
  for (int32_t i = 0; i < length; ++i) stage->flags[static_cast<size_t>(i)] = stream->ReadInt32() != 0 ? 1 : 0;
  return stage;
}

void Variable_Global_Discard(GlobalsStage* stage) {
  if (stage == nullptr) return;
  for (RValue& value : stage->values) RValue_Free(&value);
  delete stage;
}

// Consumes the stage, so the caller must not use or discard it afterwards. Value n goes to id
// 100000 + n, the numbering Variable_Global_Save used.
void Variable_Global_Commit(GlobalsStage* stage) {
  if (stage == nullptr) return;
  for (size_t n = 0; n < stage->values.size(); ++n)
    Variable_Global_Set(VARIABLE_ID_BASE + static_cast<int32_t>(n), ARRAY_INDEX_NONE, &stage->values[n]);
  const auto length = static_cast<int32_t>(stage->flags.size());
  // Handled apart from the reallocation, since a request for zero bytes may yield null and would
  // then look like a failure. If a real reallocation fails, the old table and its length stay in
  // use.
  if (length == 0) {
    GlobalVarFlags_Destroy();
  } else if (auto* flags = static_cast<uint8_t*>(MemRealloc(g_globalFlags, stage->flags.size()))) {
    g_globalFlags = flags;
    g_globalFlagsLength = length;
    memcpy(g_globalFlags, stage->flags.data(), stage->flags.size());
  }
  Variable_Global_Discard(stage);
}

// Nothing is committed until the whole block has been read, so a false return leaves the globals
// and their flags as they were.
bool Variable_Global_Load(MemoryStream* stream) {
  GlobalsStage* stage = Variable_Global_Stage(stream);
  if (stage == nullptr) return false;
  Variable_Global_Commit(stage);
  return true;
}

// ---- Value conversions -------------------------------------------------------------------------

double BuiltinArg_Real(const RValue* v) { return RValue_Kind(v) == VALUE_REAL ? v->val : RValue_ToReal(v); }
float BuiltinArg_Single(const RValue* v) { return static_cast<float>(BuiltinArg_Real(v)); }
// Under the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int32_t BuiltinArg_Nearest(const RValue* v) { return Real_ToInt32(std::nearbyint(BuiltinArg_Real(v))); }

namespace {

// A whole number as an int32; past the range, the end it lies beyond, where
// the processor's conversion gives the lowest int32 (alarm[0] = 3e9 switched
// the alarm off). NaN lies beyond neither end and gives the lowest, as before.
int32_t EndOf(double whole) {
  // The range is tested before converting: 3e9 gives 2147483647 and -3e9 gives -2147483648. Both
  // comparisons are false for NaN, which therefore reaches Real_ToInt32.
  if (whole >= 2147483647.0) return INT32_MAX;
  if (whole <= -2147483648.0) return INT32_MIN;
  return Real_ToInt32(whole);
}

}  // namespace

// These keep the nearest end: nearest (this form), single nearest, floor and
// truncated. BuiltinArg_Nearest above does not: colours are stored through it.
int32_t BuiltinArg_NearestEnd(const RValue* v) { return EndOf(std::nearbyint(BuiltinArg_Real(v))); }
// Narrowing to float comes before rounding, so large whole numbers lose their low digits: 16777217
// becomes 16777216.
int32_t BuiltinArg_SingleNearest(const RValue* v) {
  return EndOf(static_cast<double>(std::nearbyint(BuiltinArg_Single(v))));
}
int32_t BuiltinArg_Floor(const RValue* v) { return EndOf(static_cast<double>(std::floor(BuiltinArg_Single(v)))); }
int32_t BuiltinArg_Truncated(const RValue* v) { return EndOf(std::trunc(BuiltinArg_Real(v))); }

// A missing kept string still produces a string value, not undefined, so both paths return true
// with the output holding a string.
bool BuiltinResult_KeptString(RValue* out, RefString* kept) {
  if (kept == nullptr) {
    out->flags = 0;
    RValue_InitString(out, "");
    return true;
  }
  // Marks the output as holding nothing before the reference is attached, so its earlier kind is
  // not taken for a live value.
  out->kind = VALUE_UNDEFINED;
  RValue_SetStringRef(out, kept);
  return true;
}

// Takes strings alone; any other kind returns false and leaves the kept string unchanged. A string
// value with a null pointer is accepted and clears what was kept.
bool BuiltinStore_KeepString(RefString** kept, const RValue* value) {
  if (RValue_Kind(value) != VALUE_STRING) return false;
  RefString* s = value->pRefString;
  // The new reference is counted before the old one is dropped, because both may be the same
  // string. With a count of 1 it goes to 2 and back to 1; the other order would reach 0 and free
  // the string about to be kept.
  if (s != nullptr) RefString_Inc(s);
  if (*kept != nullptr) RefString_Release(*kept);
  *kept = s;
  return true;
}
