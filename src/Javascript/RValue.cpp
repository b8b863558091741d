// Releasing, copying and making script values.
#include "Javascript/RValue.h"

#include "Javascript/GC_Barrier.h"
#include "Javascript/ObjectBase.h"
#include "Javascript/RefArray.h"
#include "Javascript/RefString.h"
#include "Javascript/ScriptRef.h"
#include "Javascript/Value_Services.h"

// Holds the out-of-line work behind script values: dropping or sharing a payload according to its
// kind, and building string and object values. The inline RValue_Free and RValue_Copy call in here
// for kinds that need more than a plain copy. The setters release the old payload themselves,
// while the init, adopt and new functions overwrite it, so their target must hold nothing that
// needs releasing.
void Array_Release(RValue* v);  // RefArray.cpp

void (*g_RValueIteratorRetain)(void* iterator) = nullptr;
void (*g_RValueIteratorRelease)(void* iterator) = nullptr;

// The kind stays as it was, so released pointers are nulled to make a second release do nothing.
void RValue_FreeSlow(RValue* v) {
  switch (v->kind & KIND_MASK) {
    case VALUE_ITERATOR:
      if (v->ptr != nullptr && g_RValueIteratorRelease != nullptr) g_RValueIteratorRelease(v->ptr);
      v->ptr = nullptr;
      break;
    case VALUE_STRING:
      if (v->pRefString != nullptr) RefString_Release(v->pRefString);
      v->pRefString = nullptr;
      break;
    case VALUE_ARRAY:
      Array_Release(v);
      break;
    case VALUE_PTR:
      // A pointer without the owning flag is only borrowed and is left in place.
      if ((v->flags & VALUE_FLAG_OWNS_POINTER) != 0 && v->ptr != nullptr) {
        delete static_cast<ValueOwnedObject*>(v->ptr);
        v->ptr = nullptr;
      }
      break;
    default:
      break;
  }
}

void RValue_CopyArray(RValue* dst, const RValue* src) {
  RefArray* a = src->pRefArray;
  dst->pRefArray = a;
  if (a == nullptr) return;
  Array_AddRef(a);
  // The source, not the copy, claims an ownerless record: with two references, a later write
  // through dst then clones it.
  Array_ClaimOwner(a, const_cast<RValue*>(src));
  // Copied into an object's cell: the object holds the record now.
  if (ZQObjectBase* owner = GCOwner_Top()) Array_NoteHolder(a, owner->generation);
}

void RValue_CopyObject(RValue* dst, const RValue* src) {
  dst->pObj = src->pObj;
  if (dst->pObj != nullptr) GC_WriteBarrier(GCOwner_Top(), dst->pObj);
}

void RValue_SetString(RValue* v, const char* text) {
  // Make the record first: text may belong to the value being replaced.
  RefString* s = RefString_New(text);
  RValue_Free(v);
  v->pRefString = s;
  v->flags = 0;
  v->kind = VALUE_STRING;
}

// Leaves the flags word untouched, unlike RValue_SetString.
void RValue_InitString(RValue* v, const char* text) {
  v->pRefString = RefString_New(text);
  v->kind = VALUE_STRING;
}

void RValue_SetStringRef(RValue* v, RefString* s) {
  // The reference is taken before the release because v may hold the last one to this same record:
  // the count goes 1, 2, 1 instead of reaching 0.
  if (s != nullptr) RefString_Inc(s);
  RValue_Free(v);
  v->pRefString = s;
  v->flags = 0;
  v->kind = VALUE_STRING;
}

void RValue_AdoptString(RValue* v, char* text, int32_t length) {
  v->pRefString = RefString_Adopt(text, length);
  v->flags = 0;
  v->kind = VALUE_STRING;
}

void RValue_NewObject(RValue* v) {
  v->pObj = ZQObjectBase::Alloc(static_cast<uint32_t>(Value_InstanceVariableCount()), VALUE_UNSET, false);
  v->kind = VALUE_OBJECT;
}

// Shares VALUE_OBJECT with plain objects, so the kind alone cannot tell them apart.
void RValue_NewScriptRef(RValue* v) {
  v->pObj = new CScriptRef(static_cast<uint32_t>(Value_InstanceVariableCount()), VALUE_UNSET);
  v->kind = VALUE_OBJECT;
}

const char* RValue_KindName(const RValue* v) {
  switch (v->kind & KIND_MASK) {
    case VALUE_REAL: return "number";
    case VALUE_STRING: return "string";
    case VALUE_ARRAY: return "array";
    case VALUE_PTR: return "ptr";
    case VALUE_VEC3: return "vec3";
    case VALUE_UNDEFINED: return "undefined";
    case VALUE_OBJECT:
      // A null object pointer reads as "object".
      return (v->pObj != nullptr && v->pObj->objectKind == OBJECT_KIND_FUNCTION) ? "method" : "object";
    case VALUE_INT32: return "int32";
    case VALUE_VEC4: return "vec4";
    case VALUE_VEC44: return "vec44";
    case VALUE_INT64: return "int64";
    case VALUE_ACCESSOR: return "accessor";
    case VALUE_NULL: return "null";
    case VALUE_BOOL: return "bool";
    case VALUE_ITERATOR: return "iterator";
    default: return "unknown";
  }
}

// The text still belongs to the string record, so the pointer must not outlive it.
const char* RValue_StringText(const RValue* v) {
  if ((v->kind & KIND_MASK) != VALUE_STRING || v->pRefString == nullptr) return nullptr;
  return v->pRefString->text;
}
