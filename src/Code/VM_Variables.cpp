// Variable access instructions: push of a variable, push.l, push.g, push.b,
// pop and the fast pop into a local.
//
// A reference operand names the variable by id (bits 0-27) and says where
// the scope and the array index come from: bit 29 the scope is the
// instruction's immediate (else an int32 popped from the stack), bit 30 adds
// 100000 to it, bit 31 no index (else an int32 popped first). Local slots are
// id - 100000 of the running code's Locals; every slot number is checked
// against the Locals before it is used.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "Code/Code_Args.h"
#include "Code/Code_Variable.h"
#include "Code/VM_Stack.h"
#include "Code/Variable_BuiltIn.h"
#include "Javascript/Instance.h"
#include "Javascript/ObjectBase.h"
#include "Javascript/RefArray.h"
#include "ScriptObjects/JS_Runtime.h"

using namespace vmstack;

namespace {

constexpr uint32_t REF_FLAG_NO_DELETE = 1u << 28;
constexpr uint32_t REF_IMMEDIATE = 1u << 29;
constexpr uint32_t REF_OFFSET = 1u << 30;
constexpr uint32_t REF_NO_INDEX = 1u << 31;

constexpr int32_t SCOPE_SELF = -1, SCOPE_OTHER = -2, SCOPE_ALL = -3, SCOPE_NOONE = -4, SCOPE_GLOBAL = -5,
                  SCOPE_BUILTIN = -6, SCOPE_LOCAL = -7, SCOPE_LOCAL_OR_SELF = -8, SCOPE_GLOBAL_CHAIN = -11,
                  SCOPE_ENCLOSING = -12, SCOPE_ARGUMENT = -13, SCOPE_NOTHING = -14, SCOPE_STACK_OBJECT = -9,
                  SCOPE_CONTAINER = -10;

struct Reference {
  int32_t id;
  int32_t scope;
  int32_t index;
  // An index was given but names no element: the stack's int32 holds the
  // lowest value, which the array routines read as "no index" (a number
  // outside 32 bits converts to it).
  bool wideIndex = false;
  // Scopes -9 and -10: the object (or container) and the key taken from the
  // stack, owned by the instruction until it ends.
  RValue object;
  RValue key;
  Reference() {
    RValue_InitUnset(&object);
    RValue_InitUnset(&key);
  }
  Reference(const Reference&) = delete;
  Reference& operator=(const Reference&) = delete;
  ~Reference() {
    RValue_Free(&object);
    RValue_Free(&key);
  }
};

const char* CodeName(VMFrame* f) { return f->name != nullptr ? f->name : ""; }

// A 4-byte reference follows the word (its type gives it an operand of 4 bytes).
bool HasReference(uint32_t word) {
  return (word & INSTR_OPERAND) != 0 && Code_GetOperandSize(int(Instr_Type1(word))) == 4;
}

// The name table a scope's variables are named in.
int32_t NameKind(int32_t scope) {
  switch (scope) {
    case SCOPE_GLOBAL:
    case SCOPE_GLOBAL_CHAIN: return VARIABLE_GLOBAL;
    case SCOPE_LOCAL:
    case SCOPE_ENCLOSING: return VARIABLE_LOCAL;
    default: return VARIABLE_SELF;
  }
}

// Takes the index and the scope that the reference asks for; false (after
// reporting) when the stack does not hold them.
bool Decode(VMFrame* f, uint32_t word, const uint8_t* operand, uint8_t** sp, Reference* r, const char* who) {
  uint32_t ref = HasReference(word) ? Read<uint32_t>(operand) : (REF_NO_INDEX | REF_IMMEDIATE);
  r->id = HasReference(word) ? int32_t(ref & 0x0FFFFFFF) : -1;
  r->index = ARRAY_INDEX_NONE;
  if ((ref & REF_NO_INDEX) == 0) {
    if (!Has(f, *sp, 4) || !IsRaw(f, *sp, 4)) {
      BadStack(f, who);
      return false;
    }
    r->index = Read<int32_t>(*sp);
    r->wideIndex = r->index == ARRAY_INDEX_NONE;
    *sp += 4;
  }
  if ((ref & REF_IMMEDIATE) != 0) {
    r->scope = int16_t(word & 0xFFFF);
    if ((ref & REF_OFFSET) != 0) r->scope = int32_t(word & 0xFFFF) + 100000;
  } else {
    if (!Has(f, *sp, 4) || !IsRaw(f, *sp, 4)) {
      BadStack(f, who);
      return false;
    }
    r->scope = Read<int32_t>(*sp);
    *sp += 4;
  }
  RValue_InitUnset(&r->object);
  RValue_InitUnset(&r->key);
  if (r->scope == SCOPE_STACK_OBJECT || r->scope == SCOPE_CONTAINER) {
    if (!TakeValue(f, sp, VMTYPE_VARIABLE, &r->object, false)) {
      BadStack(f, who);
      return false;
    }
    if (r->scope == SCOPE_CONTAINER) {
      // The container is on top, the key below it.
      r->key = r->object;
      RValue_InitUnset(&r->object);
      RValue container = r->key;
      if (!TakeValue(f, sp, VMTYPE_VARIABLE, &r->key, false)) {
        RValue_InitUnset(&r->key);
        r->object = container;
        BadStack(f, who);
        return false;
      }
      r->object = container;
    }
  }
  return true;
}

const char* PropertyName(VMFrame* f, const Reference& r) { return Code_Variable_GetName(CodeName(f), VARIABLE_SELF, r.id); }

// The object of a -9 or -10 reference for a read: objects as they are, other
// values converted; null after throwing.
ZQObjectBase* ReferenceObject(VMFrame* f, Reference& r, bool forWrite) {
  RValue* o = &r.object;
  uint32_t kind = RValue_Kind(o);
  // A pointer stands for an object only where one lives: any other address
  // (ptr(4096), an object freed since) is no object and is never read.
  ZQObjectBase* target = kind == VALUE_OBJECT ? o->pObj : kind == VALUE_PTR ? LiveObjects_Find(o->ptr) : nullptr;
  if (target != nullptr && Instance_IsRetired(target)) {
    // A value still naming an instance the room has let go of: the error a
    // destroyed instance's id gives.
    int32_t id = static_cast<CInstance*>(target)->i_id;
    Fail(f, "Unable to find any instance for object index '%d' name '%s'", id, Variable_GetTargetObjectName(id));
    return nullptr;
  }
  if (target != nullptr) return target;
  char message[512];
  if (r.scope == SCOPE_CONTAINER) {
    snprintf(message, sizeof message, "Variable %s[%s](%d, %d) cannot be resolved.", RValue_KindName(o),
             RValue_Kind(&r.key) == VALUE_STRING ? RValue_StringText(&r.key) : RValue_KindName(&r.key), r.id, r.index);
  } else {
    snprintf(message, sizeof message, "Variable %s.%s(%d, %d) cannot be resolved.", RValue_KindName(o),
             PropertyName(f, r), r.id, r.index);
  }
  // A store into anything but an object is a type error, whatever the value.
  if (kind == VALUE_UNSET && !forWrite) {
    JS_ThrowReferenceError(message);
    return nullptr;
  }
  // null is read like the other values that are no object: it fails to
  // convert, with the conversion's message.
  if (forWrite || kind == VALUE_UNDEFINED || kind == VALUE_OBJECT || kind == VALUE_PTR) {
    JS_ThrowTypeError(message);
    return nullptr;
  }
  RValue converted;
  RValue_InitUnset(&converted);
  if (F_JS_ToObject(&converted, o) != 0 || RValue_Kind(&converted) != VALUE_OBJECT) {
    RValue_Free(&converted);
    JS_ThrowTypeError("unable to convert to object");
    return nullptr;
  }
  RValue_Free(o);
  *o = converted;
  return o->pObj;
}

// The key of a -10 reference as text (a new string into name); false after throwing.
bool KeyText(Reference& r, RValue* name) {
  RValue_InitUnset(name);
  if (JS_ToString(name, &r.key) != 0 || RValue_Kind(name) != VALUE_STRING) {
    RValue_Free(name);
    if (!JS_Unwinding()) JS_ThrowTypeError("could not convert array-style access key to a string");
    return false;
  }
  return true;
}

bool IsArrayObject(const ZQObjectBase* o) { return o->className != nullptr && strcmp(o->className, "Array") == 0; }

// A key that names an Array object's element directly: a number that is a
// whole element index. Any other key (1.5, -1, a bool) is read, as it is
// stored, as the property its text names, so what a key stores reads back.
bool IsElementKey(const RValue& key) {
  uint32_t kind = RValue_Kind(&key);
  if (kind != VALUE_REAL && kind != VALUE_INT32 && kind != VALUE_INT64) return false;
  double at = JS_NumberOf(&key);
  return at >= 0 && at <= double(INT32_MAX) && at == std::trunc(at);
}

// A bad reference that debug_event("VMBadRefsIgnore") tolerates: an undefined
// or unset object of a -9 reference.
bool ToleratedBadReference(const Reference& r) {
  if (!VMBadRefsIgnore || r.scope != SCOPE_STACK_OBJECT) return false;
  uint32_t kind = RValue_Kind(&r.object);
  return kind == VALUE_UNSET || kind == VALUE_UNDEFINED;
}

// Reads a property of a -9 or -10 reference (accessors call their getter).
bool ReadProperty(VMFrame* f, Reference& r, RValue* out) {
  if (ToleratedBadReference(r)) {
    RValue_Free(out);
    out->v64 = 0;
    out->flags = 0;
    out->kind = VALUE_UNDEFINED;
    return true;
  }
  if (r.scope == SCOPE_CONTAINER && RValue_Kind(&r.object) == VALUE_ARRAY) {
    RValue index;
    RValue_InitUnset(&index);
    JS_ToInt32(&index, &r.key);
    return Array_GetElement(out, &r.object, RValue_Kind(&index) == VALUE_REAL ? int32_t(index.val) : 0);
  }
  ZQObjectBase* o = ReferenceObject(f, r, false);
  if (o == nullptr) return true;  // an exception is unwinding
  if (r.scope == SCOPE_CONTAINER && IsArrayObject(o) && IsElementKey(r.key)) {
    // An Array object's element.
    ZQObjectBase* store = JS_InternalObject(o, 1);
    double at = JS_NumberOf(&r.key);
    RValue_Free(out);
    out->v64 = 0;
    out->flags = 0;
    out->kind = VALUE_UNDEFINED;
    if (store != nullptr && store->slots != nullptr && at >= 0 && at < double(store->slotCount) &&
        RValue_Kind(&store->slots[int32_t(at)]) != VALUE_UNSET) {
      RValue_Copy(out, &store->slots[int32_t(at)]);
      out->flags = 0;
    }
    return true;
  }
  RValue nameValue;
  RValue_InitUnset(&nameValue);
  const char* name;
  if (r.scope == SCOPE_CONTAINER) {
    if (!KeyText(r, &nameValue)) return true;
    name = RValue_StringText(&nameValue);
  } else {
    name = PropertyName(f, r);
  }
  RValue found;
  RValue_InitUnset(&found);
  JS_Get(o, &found, name != nullptr ? name : "");
  RValue_Free(&nameValue);
  if (RValue_Kind(&found) == VALUE_UNSET) found.kind = VALUE_UNDEFINED;  // an absent property reads as undefined
  if (r.index != ARRAY_INDEX_NONE && RValue_Kind(&found) == VALUE_ARRAY) {
    bool ok = Array_GetElement(out, &found, r.index);
    RValue_Free(&found);
    return ok;
  }
  RValue_Free(out);
  *out = found;
  return true;
}

void ReportIndexMiss(VMFrame* f, const char* who, int32_t scope, const char* name, int32_t id, int32_t index);

// Stores a property of a -9 or -10 reference (accessors call their setter);
// false after the report of an array key that missed.
bool StoreProperty(VMFrame* f, Reference& r, RValue* value) {
  if (ToleratedBadReference(r)) return true;
  if (r.scope == SCOPE_CONTAINER && RValue_Kind(&r.object) == VALUE_ARRAY) {
    RValue index;
    RValue_InitUnset(&index);
    JS_ToInt32(&index, &r.key);
    ArrayIndexError.pending = false;
    Array_SetElement(&r.object, value, RValue_Kind(&index) == VALUE_REAL ? int32_t(index.val) : 0);
    // A key that missed (a negative one) stored nothing: reported as every
    // element store's miss is, and as the read of that key is.
    if (ArrayIndexError.pending) {
      ReportIndexMiss(f, "Pop", r.scope, Code_Variable_GetName(CodeName(f), NameKind(r.scope), r.id), r.id, r.index);
      return false;
    }
    return true;
  }
  ZQObjectBase* o = ReferenceObject(f, r, true);
  if (o == nullptr) return true;
  RValue nameValue;
  RValue_InitUnset(&nameValue);
  const char* name;
  if (r.scope == SCOPE_CONTAINER) {
    if (!KeyText(r, &nameValue)) return true;
    name = RValue_StringText(&nameValue);
  } else {
    name = PropertyName(f, r);
  }
  GCOwnerScope owner(o);
  RValue stored = *value;
  stored.flags = JS_ATTR_ALL;
  JS_Put(o, &stored, name != nullptr ? name : "", false);
  RValue_Free(&nameValue);
  return true;
}

bool LocalsHaveSlots(const ZQObjectBase* locals) { return locals != nullptr && locals->slotCount > 0; }

// The slot of a Locals, or null when the id names none of its slots.
RValue* LocalSlot(ZQObjectBase* locals, int32_t id) {
  if (locals == nullptr) return nullptr;
  int64_t slot = int64_t(id) - VARIABLE_ID_BASE;
  if (slot < 0 || slot >= int64_t(locals->slotCount)) return nullptr;
  if (locals->slots != nullptr) return uint64_t(slot) < locals->slotCapacity ? &locals->slots[slot] : nullptr;
  return locals->FindOrAllocVar(int32_t(slot));
}

// In script-object mode self may be any script object (the this of a method):
// only an instance has an object index.
int32_t SelfObjectIndex(VMFrame* f) {
  const CInstance* self = Instance_Checked(f->self);
  return self != nullptr ? self->i_objindex : -1;
}

// The element store of the arguments of the call whose Locals lies depth
// levels up the enclosing chain (slot 0 of that Locals holds the call's
// arguments object); null when the chain is shorter or holds none there.
ZQObjectBase* OuterArguments(VMFrame* f, int32_t depth) {
  ZQObjectBase* l = f->locals;
  for (int32_t k = 0; k < depth && l != nullptr; ++k) l = l->outerScope;
  RValue* slot = LocalSlot(l, VARIABLE_ID_BASE);
  if (slot == nullptr || RValue_Kind(slot) != VALUE_OBJECT || slot->pObj == nullptr) return nullptr;
  const char* cls = slot->pObj->className;
  if (cls == nullptr || strcmp(cls, "Arguments") != 0) return nullptr;
  ZQObjectBase* store = JS_InternalObject(slot->pObj, 1);
  return store != nullptr && store->slots != nullptr ? store : nullptr;
}

// Argument n of such a store, or null past its end.
RValue* OuterArgument(ZQObjectBase* store, int32_t n) {
  return uint32_t(n) < store->slotCount && uint32_t(n) < store->slotCapacity ? &store->slots[n] : nullptr;
}

// Element of a slot by index into out (unset when the slot is unset).
bool ReadSlot(RValue* slot, int32_t index, RValue* out) {
  RValue_InitUnset(out);
  if (slot == nullptr) return false;
  if (index == ARRAY_INDEX_NONE && RValue_Kind(slot) != VALUE_ARRAY) {
    RValue_Copy(out, slot);
    return true;
  }
  return Array_GetElement(out, slot, index);
}

// Fills the out-of-range record for an index that names no element of what
// the variable holds.
void FillWideIndexError(const RValue* held) {
  ArrayIndexError.pending = true;
  Array_SplitIndex(ARRAY_INDEX_NONE, &ArrayIndexError.row, &ArrayIndexError.column);
  bool array = held != nullptr && RValue_Kind(held) == VALUE_ARRAY && held->pRefArray != nullptr;
  ArrayIndexError.rowCount = array ? held->pRefArray->rowCount : 0;
  ArrayIndexError.rowLength = -1;
}

// Reports the miss that ArrayIndexError holds, and clears it; who is "Push"
// or "Pop".
void ReportIndexMiss(VMFrame* f, const char* who, int32_t scope, const char* name, int32_t id, int32_t index) {
  ArrayIndexError.pending = false;
  Fail(f, "%s :: Execution Error - Variable Index [%d,%d] out of range [%d,%d] - %d.%s(%d,%d)", who,
       ArrayIndexError.row, ArrayIndexError.column, ArrayIndexError.rowCount, ArrayIndexError.rowLength, scope, name,
       id, index);
}

void ReportReadFailure(VMFrame* f, const Reference& r) {
  const char* name = Code_Variable_GetName(CodeName(f), NameKind(r.scope), r.id);
  if (ArrayIndexError.pending) {
    ReportIndexMiss(f, "Push", r.scope == SCOPE_SELF ? SelfObjectIndex(f) : r.scope, name, r.id, r.index);
  } else if (VariableAccessFailed || r.scope == SCOPE_NOONE) {
    Fail(f, "Unable to find any instance for object index '%d' name '%s'", r.scope,
         Variable_GetTargetObjectName(r.scope));
  } else {
    Fail(f, "Push :: Execution Error - Variable Get %d.%s(%d, %d)", r.scope == SCOPE_SELF ? SelfObjectIndex(f) : r.scope,
         name, r.id, r.index);
  }
}

// Reads a variable by scope without reporting a miss; false for a miss, and
// after a report for a scope that cannot be read at all.
bool FetchVariable(VMFrame* f, Reference& r, RValue* out) {
  RValue_InitUnset(out);
  ArrayIndexError.pending = false;
  VariableAccessFailed = false;
  bool ok;
  switch (r.scope) {
    case SCOPE_SELF:
      ok = Variable_GetValue(f->self, r.id, r.index, out);
      break;
    case SCOPE_OTHER:
      ok = Variable_GetValue(f->other, r.id, r.index, out);
      break;
    case SCOPE_NOONE:
      VariableAccessFailed = true;
      ok = false;
      break;
    case SCOPE_GLOBAL:
      ok = Variable_Global_Get(r.id, r.index, out);
      break;
    case SCOPE_BUILTIN:
      ok = GlobalVarFlags_IsSet(r.id) ? Variable_Global_Get(r.id, r.index, out)
                                      : Variable_GetValue(f->self, r.id, r.index, out);
      break;
    case SCOPE_GLOBAL_CHAIN:
      ok = GlobalScope_GetVar(r.id, r.index, out);
      break;
    case SCOPE_LOCAL:
      ok = LocalsHaveSlots(f->locals) && ReadSlot(LocalSlot(f->locals, r.id), r.index, out);
      break;
    case SCOPE_LOCAL_OR_SELF: {
      RValue* slot = LocalSlot(f->locals, r.id);
      ok = slot != nullptr ? ReadSlot(slot, r.index, out) : Variable_GetValue(f->self, r.id, r.index, out);
      break;
    }
    case SCOPE_ENCLOSING: {
      ok = false;
      for (ZQObjectBase* l = f->locals; l != nullptr; l = l->outerScope) {
        RValue* slot = LocalSlot(l, r.id);
        if (slot != nullptr && RValue_Kind(slot) != VALUE_UNSET) {
          ok = ReadSlot(slot, r.index, out);
          break;
        }
      }
      break;
    }
    case SCOPE_ARGUMENT: {
      int32_t depth = (r.id >> 8) & 0xFF, n = r.id & 0xFF;
      if (depth != 0) {
        ZQObjectBase* store = OuterArguments(f, depth);
        if (store == nullptr) {
          Fail(f, "Unable to find any instance for argument scope '%d / %d'", n, depth);
          return false;
        }
        RValue* element = OuterArgument(store, n);
        if (element != nullptr) {
          RValue_Copy(out, element);
        } else {
          out->kind = VALUE_UNDEFINED;
        }
        return true;
      }
      RValue* args = VM_CurrentArgs();
      if (n < VM_CurrentArgCount() && args != nullptr) {
        RValue_Copy(out, &args[n]);
      } else {
        out->kind = VALUE_UNDEFINED;
      }
      return true;
    }
    case SCOPE_NOTHING:
      ok = true;  // an unset value, reported below outside script-object mode
      break;
    case SCOPE_STACK_OBJECT:
    case SCOPE_CONTAINER:
      ok = ReadProperty(f, r, out);
      if (JS_Unwinding()) {
        RValue_Free(out);
        return false;
      }
      break;
    default:
      if (r.scope >= 0 || r.scope == SCOPE_ALL) {
        ok = Variable_GetValueOnTarget(r.scope, r.id, r.index, out);
      } else {
        Fail(f, "Push :: Execution Error - variable scope %d is not available in this runner (%s)", r.scope,
             Code_Variable_GetName(CodeName(f), NameKind(r.scope), r.id));
        return false;
      }
      break;
  }
  return ok;
}

// Reads a variable by scope; false after a report.
bool ReadVariable(VMFrame* f, Reference& r, RValue* out) {
  if (r.wideIndex) r.index = ARRAY_INDEX_NONE;
  bool ok = FetchVariable(f, r, out);
  if (f->stopped || JS_Unwinding()) {
    RValue_Free(out);
    return false;
  }
  // An argument is read whole, whatever index comes with it.
  if (r.scope == SCOPE_ARGUMENT) return ok;
  if (ok && r.wideIndex) {
    FillWideIndexError(out);
    ok = false;
  }
  if (!ok) {
    RValue_Free(out);
    ReportReadFailure(f, r);
    return false;
  }
  if (RValue_Kind(out) == VALUE_UNSET && !ScriptObjectMode) {
    const char* target = r.scope == SCOPE_SELF && f->self != nullptr ? Variable_GetTargetObjectName(SelfObjectIndex(f))
                                                                    : Variable_GetTargetObjectName(r.scope);
    Fail(f, "Variable %s.%s(%d, %d) not set before reading it.", target,
         Code_Variable_GetName(CodeName(f), NameKind(r.scope), r.id), r.id, r.index);
    return false;
  }
  return true;
}

uint8_t* PushValue(VMFrame* f, uint8_t* sp, const RValue& value) {
  if (!Room(f, &sp, 16)) {
    RValue copy = value;
    RValue_Free(&copy);
    return sp;
  }
  sp -= 16;
  memcpy(sp, &value, 16);
  MarkValue(f, sp);
  return sp;
}

// Stores a value (the caller's copy is released afterwards by the caller);
// false after a report.
// A store through an index that names no element stores nothing. The report
// gives the bounds of what the variable holds, read where that reads nothing
// else (no property getters, no argument scopes).
bool RefuseWideStore(VMFrame* f, Reference& r) {
  RValue held;
  RValue_InitUnset(&held);
  r.index = ARRAY_INDEX_NONE;
  bool plain = r.scope >= 0 || r.scope == SCOPE_ALL || r.scope == SCOPE_SELF || r.scope == SCOPE_OTHER ||
               r.scope == SCOPE_GLOBAL || r.scope == SCOPE_BUILTIN || r.scope == SCOPE_GLOBAL_CHAIN ||
               r.scope == SCOPE_LOCAL || r.scope == SCOPE_LOCAL_OR_SELF || r.scope == SCOPE_ENCLOSING;
  if (plain) FetchVariable(f, r, &held);
  FillWideIndexError(&held);
  RValue_Free(&held);
  ReportIndexMiss(f, "Pop", r.scope, Code_Variable_GetName(CodeName(f), NameKind(r.scope), r.id), r.id, r.index);
  return false;
}

bool StoreVariable(VMFrame* f, Reference& r, RValue* value) {
  if (r.wideIndex) return RefuseWideStore(f, r);
  ArrayIndexError.pending = false;
  VariableAccessFailed = false;
  bool ok = true;
  switch (r.scope) {
    case SCOPE_SELF:
      ok = Variable_SetValue(f->self, r.id, r.index, value);
      break;
    case SCOPE_OTHER:
      ok = Variable_SetValue(f->other, r.id, r.index, value);
      break;
    case SCOPE_BUILTIN:
    case SCOPE_LOCAL_OR_SELF:
      // Local-or-self stores where it reads: into the Locals slot when there
      // is one. Storing into self there would leave `v = v + 1` reading the
      // local and writing the instance.
      if (r.scope == SCOPE_LOCAL_OR_SELF && LocalSlot(f->locals, r.id) != nullptr) {
        Array_Assign(LocalSlot(f->locals, r.id), value, r.index);
      } else if (GlobalVarFlags_IsSet(r.id)) {
        Variable_Global_Set(r.id, r.index, value);
      } else {
        ok = Variable_SetValue(f->self, r.id, r.index, value);
      }
      break;
    case SCOPE_GLOBAL:
      Variable_Global_Set(r.id, r.index, value);
      break;
    case SCOPE_GLOBAL_CHAIN:
      GlobalScope_SetVar(r.id, r.index, value);
      break;
    case SCOPE_LOCAL: {
      RValue* slot = LocalSlot(f->locals, r.id);
      if (slot == nullptr) {
        ok = !LocalsHaveSlots(f->locals) ? true : false;
        if (!ok) {
          Fail(f, "Pop :: Execution Error - local variable id %d is not a slot of the %u locals of %s", r.id,
               f->locals->slotCount, CodeName(f));
          return false;
        }
        break;
      }
      Array_Assign(slot, value, r.index);
      break;
    }
    case SCOPE_ENCLOSING: {
      // Every Locals has room for every local, so the one that holds the
      // variable is the first whose slot is set, as a read finds it; a
      // variable no Locals of the chain holds yet is the running code's own.
      ZQObjectBase* owner = nullptr;
      RValue* slot = nullptr;
      for (ZQObjectBase* l = f->locals; l != nullptr; l = l->outerScope) {
        RValue* at = LocalSlot(l, r.id);
        if (at == nullptr) continue;
        if (slot == nullptr) {
          owner = l;
          slot = at;
        }
        if (RValue_Kind(at) != VALUE_UNSET) {
          owner = l;
          slot = at;
          break;
        }
      }
      if (slot != nullptr) {
        GCOwnerScope scope(owner);
        Array_Assign(slot, value, r.index);
      }
      break;
    }
    case SCOPE_ARGUMENT: {
      int32_t depth = (r.id >> 8) & 0xFF, n = r.id & 0xFF;
      if (depth != 0) {
        ZQObjectBase* store = OuterArguments(f, depth);
        RValue* element = store != nullptr ? OuterArgument(store, n) : nullptr;
        if (element == nullptr) {
          Fail(f, "Unable to find any instance for argument scope '%d / %d'", n, depth);
          return false;
        }
        GCOwnerScope owner(store);
        Array_Assign(element, value, r.index);
        break;
      }
      RValue* args = VM_CurrentArgs();
      if (args == nullptr || n >= VM_CurrentArgCount()) {
        Fail(f, "Unable to find any instance for argument scope '%d / %d'", n, depth);
        return false;
      }
      Array_Assign(&args[n], value, r.index);
      break;
    }
    case SCOPE_STACK_OBJECT:
    case SCOPE_CONTAINER:
      return StoreProperty(f, r, value);
    default:
      if (r.scope < 0) {
        // All, noone, nothing (-14) and every number below it name no object
        // to store into.
        Fail(f, "Pop :: Execution Error - Variable references invalid object (%d).%s", r.scope,
             Code_Variable_GetName(CodeName(f), NameKind(r.scope), r.id));
        return false;
      }
      ok = Variable_SetValueOnTarget(r.scope, r.id, r.index, value);
      break;
  }
  // An element store whose index missed (a negative one) stored nothing; the
  // stores report success all the same, so the miss is what tells.
  if (ArrayIndexError.pending) ok = false;
  if (!ok) {
    const char* name = Code_Variable_GetName(CodeName(f), NameKind(r.scope), r.id);
    if (ArrayIndexError.pending) {
      ReportIndexMiss(f, "Pop", r.scope, name, r.id, r.index);
    } else {
      Fail(f, "Pop :: Execution Error - Variable set failed %s - read only variable?", name);
    }
    return false;
  }
  return true;
}

// The delete form of pop (all scopes but the script object ones): false
// when the failed store was reported.
bool DeleteVariable(VMFrame* f, Reference& r, bool* deleted) {
  *deleted = false;
  switch (r.scope) {
    case SCOPE_LOCAL: {
      RValue* slot = LocalSlot(f->locals, r.id);
      *deleted = slot != nullptr && RValue_Kind(slot) == VALUE_UNDEFINED;
      return true;
    }
    case SCOPE_GLOBAL_CHAIN:
      *deleted = GlobalScope_DeleteVar(r.id, r.index);
      return true;
    case SCOPE_ENCLOSING:
      for (ZQObjectBase* l = f->locals; l != nullptr; l = l->outerScope) {
        RValue* slot = LocalSlot(l, r.id);
        if (slot == nullptr || RValue_Kind(slot) == VALUE_UNSET) continue;
        // A variable stored as not deletable stays.
        if ((slot->flags & VALUE_FLAG_CONFIGURABLE) == 0) return true;
        RValue undefined = {};
        undefined.kind = VALUE_UNDEFINED;
        uint32_t flags = slot->flags;
        GCOwnerScope owner(l);
        RValue_Free(slot);
        *slot = undefined;
        slot->flags = flags;
        *deleted = true;
        return true;
      }
      Fail(f, "Pop :: Execution Error - Variable set failed %s - read only variable?",
           Code_Variable_GetName(CodeName(f), NameKind(r.scope), r.id));
      return false;
    default:
      return true;
  }
}

// In script-object mode a variable never holds the unset marker: storing it
// throws (a try block may catch it). True when the store was refused.
bool RefuseUnsetStore(VMFrame* f, Reference& r, const RValue* value) {
  if (!ScriptObjectMode || RValue_Kind(value) != VALUE_UNSET) return false;
  char message[512];
  snprintf(message, sizeof message, "Attempting to set variable %s to an invalid value",
           Code_Variable_GetName(CodeName(f), NameKind(r.scope), r.id));
  JS_ThrowReferenceError(message);
  return true;
}

// The stack rearrangement of pop.e.
// Every string or value that starts in [from, to) ends inside it.
bool WholeEntries(VMFrame* f, uint8_t* from, uint8_t* to) {
  for (uint8_t* p = from; p < to; p += 4) {
    if (IsValue(f, p) && p + 16 > to) return false;
    if (IsString(f, p) && p + 8 > to) return false;
  }
  return true;
}

// pop.e: the top entry (of the second type's size) moves below the n bytes
// under it, then the stack pointer moves by d bytes. Entries are moved whole
// or not at all.
uint8_t* Rearrange(VMFrame* f, uint32_t word, uint8_t* sp) {
  int type = int(Instr_Type2(word));
  int32_t len = VM_GetStackEntrySize(type);
  int32_t n = 4 * int8_t(word & 0xFF);
  int32_t d = 4 * int8_t((word >> 8) & 0xFF);
  bool topWhole = type == VMTYPE_VARIABLE ? IsValue(f, sp) : type == VMTYPE_STRING ? IsString(f, sp) : true;
  if (len == 0 || n < 0 || !Has(f, sp, n + len) || !topWhole || !WholeEntries(f, sp, sp + len) ||
      !WholeEntries(f, sp + len, sp + len + n)) {
    BadStack(f, "Pop");
    return sp;
  }
  uint8_t saved[16];
  uint8_t savedTags[4];
  memcpy(saved, sp, size_t(len));
  memcpy(savedTags, TagAt(f, sp), size_t(len / 4));
  memmove(sp, sp + len, size_t(n));
  memmove(TagAt(f, sp), TagAt(f, sp + len), size_t(n / 4));
  memcpy(sp + n, saved, size_t(len));
  memcpy(TagAt(f, sp + n), savedTags, size_t(len / 4));
  uint8_t* next = sp + d;
  if (next < f->stackBlock || next > Limit(f) || (d > 0 && !WholeEntries(f, sp, next))) {
    BadStack(f, "Pop");
    return sp;
  }
  if (d > 0) {
    for (uint8_t* p = sp; p < next; p += 4) ReleaseEntry(f, p, IsValue(f, p) ? VMTYPE_VARIABLE : VMTYPE_STRING);
    MarkRaw(f, sp, d);
  } else if (d < 0) {
    MarkRaw(f, next, -d);
  }
  return next;
}

}  // namespace

uint8_t* DoPushVariable(uint32_t word, uint8_t* sp, uint8_t* operand, VMFrame* f) {
  Reference r;
  if (!Decode(f, word, operand, &sp, &r, "Push")) return sp;
  RValue value;
  if (!ReadVariable(f, r, &value)) return sp;
  return PushValue(f, sp, value);
}

uint8_t* DoPushLocal(uint32_t word, uint8_t* sp, uint8_t* operand, VMFrame* f) {
  int32_t id = HasReference(word) ? int32_t(Read<uint32_t>(operand) & 0x0FFFFFFF) : -1;
  RValue* slot = LocalSlot(f->locals, id);
  if (slot == nullptr || RValue_Kind(slot) == VALUE_UNSET) {
    Fail(f, "local variable %s(%d, %d) not set before reading it.", Code_Variable_GetName(CodeName(f), -7, id), id,
         ARRAY_INDEX_NONE);
    return sp;
  }
  if (!Room(f, &sp, 16)) return sp;
  sp -= 16;
  CopyValueTo(sp, slot);
  MarkValue(f, sp);
  return sp;
}

uint8_t* DoPushGlobal(uint32_t word, uint8_t* sp, uint8_t* operand, VMFrame* f) {
  int32_t id = HasReference(word) ? int32_t(Read<uint32_t>(operand) & 0x0FFFFFFF) : -1;
  RValue value;
  bool ok = Variable_Global_Get(id, ARRAY_INDEX_NONE, &value);
  if (!ok || RValue_Kind(&value) == VALUE_UNSET) {
    RValue_Free(&value);
    Fail(f, "global variable name '%s' index (%d) not set before reading it.",
         Code_Variable_GetName(CodeName(f), VARIABLE_GLOBAL, id), id);
    return sp;
  }
  return PushValue(f, sp, value);
}

uint8_t* DoPushBuiltin(uint32_t word, uint8_t* sp, uint8_t* operand, VMFrame* f) {
  int32_t id = HasReference(word) ? int32_t(Read<uint32_t>(operand) & 0x0FFFFFFF) : -1;
  if (id < 0 || id >= BuiltinVariableCount) {
    Fail(f, "DoPushBuiltin :: variable index is out of range %d max is %d", id, BuiltinVariableCount);
    return sp;
  }
  RValue value;
  RValue_MakeReal(&value, 0.0);
  RValue_InitUnset(&value);
  BuiltinVariables[id].getter(nullptr, ARRAY_INDEX_NONE, &value);
  return PushValue(f, sp, value);
}

uint8_t* DoPop(uint32_t word, uint8_t* sp, uint8_t* operand, VMFrame* f) {
  int first = int(Instr_Type1(word)), second = int(Instr_Type2(word));
  if (first == VMTYPE_INT16) return Rearrange(f, word, sp);
  RValue value;
  Reference r;
  if (first == VMTYPE_INT32) {
    if (second == VMTYPE_FLOAT || second > int(VMTYPE_STRING)) {
      Fail(f, "Pop :: Execution Engine");
      return sp;
    }
    if (!TakeValue(f, &sp, second, &value, true)) {
      BadStack(f, "Pop");
      return sp;
    }
    if (!Decode(f, word, operand, &sp, &r, "Pop")) {
      RValue_Free(&value);
      return sp;
    }
    if (HasReference(word) && (Read<uint32_t>(operand) & REF_FLAG_NO_DELETE) != 0)
      value.flags &= ~VALUE_FLAG_CONFIGURABLE;
  } else if (first == VMTYPE_VARIABLE) {
    if (!Decode(f, word, operand, &sp, &r, "Pop")) return sp;
    if (second == 8 && (r.scope == SCOPE_STACK_OBJECT || r.scope == SCOPE_CONTAINER)) {
      // The delete operator on a property.
      if (RValue_Kind(&r.object) == VALUE_UNSET) {
        JS_ThrowReferenceError("Cannot find variable to delete");
        return sp;
      }
      ZQObjectBase* o = ReferenceObject(f, r, false);
      if (o == nullptr) return sp;
      RValue nameValue;
      RValue_InitUnset(&nameValue);
      const char* name = PropertyName(f, r);
      if (r.scope == SCOPE_CONTAINER) {
        if (!KeyText(r, &nameValue)) return sp;
        name = RValue_StringText(&nameValue);
      }
      RValue result;
      RValue_MakeBool(&result, JS_DeleteProperty(o, name != nullptr ? name : "", false));
      RValue_Free(&nameValue);
      if (JS_Unwinding()) return sp;
      return PushValue(f, sp, result);
    }
    if (second == 8) {
      bool deleted = false;
      if (!DeleteVariable(f, r, &deleted)) return sp;
      RValue result;
      RValue_MakeBool(&result, deleted);
      return PushValue(f, sp, result);
    }
    if (second == 9) {
      if (r.scope == SCOPE_ENCLOSING) {
        RValue* slot = r.id != VARIABLE_ID_BASE ? LocalSlot(f->locals, r.id) : nullptr;
        if (slot != nullptr) {
          RValue undefined = {};
          undefined.kind = VALUE_UNDEFINED;
          GCOwnerScope owner(f->locals);
          Array_Assign(slot, &undefined, r.index);
        }
        return sp;
      }
      RValue unset;
      RValue_InitUnset(&unset);
      if (RefuseUnsetStore(f, r, &unset)) return sp;
      StoreVariable(f, r, &unset);
      return sp;
    }
    if (second == VMTYPE_FLOAT || second > int(VMTYPE_STRING)) {
      Fail(f, "Pop :: Execution Engine");
      return sp;
    }
    if (!TakeValue(f, &sp, second, &value, false)) {
      BadStack(f, "Pop");
      return sp;
    }
  } else {
    Fail(f, "Pop :: Execution Error - Instruction malformed");
    return sp;
  }
  if (!RefuseUnsetStore(f, r, &value)) StoreVariable(f, r, &value);
  RValue_Free(&value);
  return sp;
}

uint8_t* DoPopLocal(uint32_t word, uint8_t* sp, uint8_t* operand, VMFrame* f) {
  uint32_t ref = Read<uint32_t>(operand);
  int32_t index = ARRAY_INDEX_NONE;
  bool wideIndex = false;
  if ((ref & REF_NO_INDEX) == 0) {
    if (!Has(f, sp, 4)) {
      BadStack(f, "Pop");
      return sp;
    }
    index = Read<int32_t>(sp);
    wideIndex = index == ARRAY_INDEX_NONE;
    sp += 4;
  }
  if ((ref & REF_IMMEDIATE) == 0) sp += 4;
  if (!Has(f, sp, 16) || !IsValue(f, sp)) {
    BadStack(f, "Pop");
    return sp;
  }
  int32_t id = int32_t(ref & 0x0FFFFFFF);
  if (ScriptObjectMode && (KindAt(sp) & KIND_MASK) == VALUE_UNSET) {
    // The fast store refuses what pop refuses: a store behaves the same in
    // the plain loop and in the debugger's, which runs pop itself. The entry
    // holds nothing to release.
    Reference r;
    r.scope = SCOPE_LOCAL;
    r.id = id;
    r.index = ARRAY_INDEX_NONE;
    MarkRaw(f, sp, 16);
    RValue unset;
    RValue_InitUnset(&unset);
    RefuseUnsetStore(f, r, &unset);
    return sp + 16;
  }
  RValue* slot = LocalSlot(f->locals, id);
  ValueAt view(sp);
  RValue* value = view.get();
  if (wideIndex) {
    FillWideIndexError(slot);
    ReportIndexMiss(f, "Pop", SCOPE_LOCAL, Code_Variable_GetName(CodeName(f), VARIABLE_LOCAL, id), id, index);
    RValue_Free(value);
    MarkRaw(f, sp, 16);
    return sp + 16;
  }
  GCOwnerScope owner(f->locals);
  if (slot == nullptr) {
    if (LocalsHaveSlots(f->locals)) {
      Fail(f, "Pop :: Execution Error - local variable id %d is not a slot of the %u locals of %s", id,
           f->locals->slotCount, CodeName(f));
      return sp;
    }
  } else if (index == ARRAY_INDEX_NONE && RValue_Kind(slot) != VALUE_ARRAY && RValue_Kind(value) != VALUE_ARRAY) {
    // The common store: the value moves into the slot (a moved object still
    // passes the write barrier, as a copy would).
    RValue_Free(slot);
    memcpy(slot, value, 16);
    if (RValue_Kind(slot) == VALUE_OBJECT) GC_WriteBarrier(f->locals, slot->pObj);
    MarkRaw(f, sp, 16);
    return sp + 16;
  } else {
    ArrayIndexError.pending = false;
    Array_Assign(slot, value, index);
    if (ArrayIndexError.pending) {
      // A missed index stored nothing: reported as pop reports it.
      ReportIndexMiss(f, "Pop", SCOPE_LOCAL, Code_Variable_GetName(CodeName(f), VARIABLE_LOCAL, id), id, index);
    }
  }
  RValue_Free(value);
  MarkRaw(f, sp, 16);
  return sp + 16;
}
