// Variables in compiled game code.
//
// The game's own variables have fixed slot numbers: the same number addresses
// the variable of that name in any instance and in the global object. A slot
// is taken from the object's slot array when it has one large enough, else
// from the object's variable map (GetVarRef creates it unset). Built-in
// variables and variables of other objects go through the runner's variable
// access with the id that the binding wrote into the game's reference entry,
// read at every use.
#pragma once

#include <cstdint>

#include "Javascript/ObjectBase.h"
#include "Runner/GameData_Services.h"
#include "game/Game_Value.h"

namespace game {

// The slot of an own variable of an instance (or of the global object).
inline RValue* Slot(ZQObjectBase* object, int32_t id) {
  if (object->slots != nullptr && static_cast<uint32_t>(id) < object->slotCapacity) return &object->slots[id];
  return object->GetVarRef(id);
}
RValue* GlobalSlot(int32_t id);

// Stores into a slot: a number or 64-bit integer replaces the payload, any
// other value is copied by the copy rules (an object through the collector's
// write barrier, owned by the innermost GC owner).
void Store(RValue* slot, const RValue& value);
inline void Load(Temp* out, const RValue* slot) { out->Assign(*slot); }

// The array index that means "not indexed".
constexpr int32_t kNotIndexed = ARRAY_INDEX_NONE;

// Built-in variables of self; index selects an element (an alarm number).
void GetBuiltin(CInstance* self, const CompiledVariableRef& ref, Temp* out, int32_t index = kNotIndexed);
void SetBuiltin(CInstance* self, const CompiledVariableRef& ref, const RValue& value, int32_t index = kNotIndexed);
// A variable of another object (its first instance), by object index.
void GetOfObject(int32_t objectIndex, const CompiledVariableRef& ref, Temp* out);

}  // namespace game
