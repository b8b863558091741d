// Variables in compiled game code (see Game_Variables.h).
#include "game/Game_Variables.h"

#include "Code/Variable_BuiltIn.h"
#include "Javascript/GC_Barrier.h"
#include "Javascript/Value_Operators.h"

namespace game {

RValue* GlobalSlot(int32_t id) { return Slot(GlobalScopeChain, id); }

void Store(RValue* slot, const RValue& value) {
  uint32_t kind = RValue_Kind(&value);
  if (kind == VALUE_REAL || kind == VALUE_INT64) {
    RValue_Free(slot);
    slot->v64 = value.v64;
    slot->flags = 0;
    slot->kind = value.kind;
    return;
  }
  if (slot == &value) return;
  // Take the new reference before the old one goes: the value may live
  // inside what the slot holds.
  RValue copy;
  RValue_Copy(&copy, &value);
  RValue_Free(slot);
  *slot = copy;
  if (kind == VALUE_OBJECT && value.pObj != nullptr) GC_WriteBarrier(GCOwner_Top(), value.pObj);
}

void GetBuiltin(CInstance* self, const CompiledVariableRef& ref, Temp* out, int32_t index) {
  out->Clear();
  Variable_GetValue(self, ref.id, index, out->get());
  CheckRaised();
}

void SetBuiltin(CInstance* self, const CompiledVariableRef& ref, const RValue& value, int32_t index) {
  // The setters take the value without keeping it.
  Variable_SetValue(self, ref.id, index, const_cast<RValue*>(&value));
  CheckRaised();
}

void GetOfObject(int32_t objectIndex, const CompiledVariableRef& ref, Temp* out) {
  out->Clear();
  Variable_GetOrReport(objectIndex, ref.id, kNotIndexed, out->get());
  CheckRaised();
}

}  // namespace game
