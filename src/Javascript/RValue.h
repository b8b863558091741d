// The script value. Every variable, element, slot, stack entry, argument and
// result of script code is one of these: 16 bytes, an 8-byte payload read by
// the kind, a flags word and a kind word whose low 24 bits are the kind.
//
// Invariants:
// - A value needs releasing exactly when its kind lies in 1..4 (string, array,
//   ptr, vec3); whoever overwrites or discards such a value releases it first.
// - Copying never releases the destination; releasing never changes the kind.
// - Only one value owns a pointee (flags bit 3): copies of it do not.
// - An array is changed in place only through the value that owns it, and the
//   owner is identified by the value's address: a container that moves values
//   (memcpy, vector growth) must not hold array owners.
#pragma once

#include <cstdint>

#include "Javascript/RefString.h"

struct RefArray;
class ZQObjectBase;

enum RValueKind : uint32_t {
  VALUE_REAL = 0,
  VALUE_STRING = 1,
  VALUE_ARRAY = 2,
  VALUE_PTR = 3,
  VALUE_VEC3 = 4,
  VALUE_UNDEFINED = 5,
  VALUE_OBJECT = 6,
  VALUE_INT32 = 7,
  VALUE_VEC4 = 8,
  VALUE_VEC44 = 9,
  VALUE_INT64 = 10,
  VALUE_ACCESSOR = 11,
  VALUE_NULL = 12,
  VALUE_BOOL = 13,
  VALUE_ITERATOR = 14,
  VALUE_UNSET = 0x00ffffff,
};

constexpr uint32_t KIND_MASK = 0x00ffffff;

// Flags word. Bits 0-2 are property attributes while the value sits in a
// script object's property cell; bit 3 says a ptr value owns its pointee.
constexpr uint32_t VALUE_FLAG_ENUMERABLE = 1;
constexpr uint32_t VALUE_FLAG_CONFIGURABLE = 2;
constexpr uint32_t VALUE_FLAG_WRITABLE = 4;
constexpr uint32_t VALUE_FLAG_OWNS_POINTER = 8;

// The flat index that stands for "no index: the whole value".
constexpr int32_t ARRAY_INDEX_NONE = INT32_MIN;

// A pointee owned by a ptr value is destroyed through its virtual deleting
// destructor, so owned pointees derive from this.
struct ValueOwnedObject {
  virtual ~ValueOwnedObject() = default;
};

struct RValue {
  union {
    double val;
    int32_t v32;
    int64_t v64;
    void* ptr;
    RefString* pRefString;
    RefArray* pRefArray;
    ZQObjectBase* pObj;
  };
  uint32_t flags;
  uint32_t kind;
};
static_assert(sizeof(RValue) == 16, "the value layout is shared with the virtual machine's stack");

inline uint32_t RValue_Kind(const RValue* v) { return v->kind & KIND_MASK; }
inline bool RValue_NeedsFree(const RValue* v) {
  const uint32_t kind = v->kind & KIND_MASK;
  return kind - 1u < 4u || kind == VALUE_ITERATOR;
}

// Iterator values share their record: a copy takes a reference and a free
// drops one. The script runtime, which makes iterators, sets both.
extern void (*g_RValueIteratorRetain)(void* iterator);
extern void (*g_RValueIteratorRelease)(void* iterator);

// Out-of-line halves of the inline operations below.
void RValue_FreeSlow(RValue* v);
void RValue_CopyObject(RValue* dst, const RValue* src);
void RValue_CopyArray(RValue* dst, const RValue* src);

// Releases the payload; the kind is left for the caller to set.
inline void RValue_Free(RValue* v) {
  if (RValue_NeedsFree(v)) RValue_FreeSlow(v);
}

// Copies src into dst taking references; dst is not released first.
inline void RValue_Copy(RValue* dst, const RValue* src) {
  dst->kind = src->kind;
  dst->flags = src->flags;
  switch (src->kind & KIND_MASK) {
    case VALUE_PTR:
      // A copy never owns the pointee: two owners would destroy it twice.
      dst->ptr = src->ptr;
      dst->flags &= ~VALUE_FLAG_OWNS_POINTER;
      break;
    case VALUE_REAL:
    case VALUE_INT64:
    case VALUE_BOOL:
      dst->v64 = src->v64;
      break;
    case VALUE_ITERATOR:
      dst->v64 = src->v64;
      if (dst->ptr != nullptr && g_RValueIteratorRetain != nullptr) g_RValueIteratorRetain(dst->ptr);
      break;
    case VALUE_STRING:
      dst->pRefString = src->pRefString;
      if (dst->pRefString != nullptr) RefString_Inc(dst->pRefString);
      break;
    case VALUE_ARRAY:
      RValue_CopyArray(dst, src);
      break;
    case VALUE_OBJECT:
      RValue_CopyObject(dst, src);
      break;
    case VALUE_INT32:
      dst->v32 = src->v32;
      break;
    default:
      break;
  }
}

// Releases and clears to undefined (payload 0, flags 0).
inline void RValue_Clear(RValue* v) {
  RValue_Free(v);
  v->v64 = 0;
  v->flags = 0;
  v->kind = VALUE_UNDEFINED;
}

inline void RValue_InitUnset(RValue* v) {
  v->v64 = 0;
  v->flags = 0;
  v->kind = VALUE_UNSET;
}

// Simple makers: they overwrite without releasing (for values known to hold
// nothing, or after the caller released them).
inline void RValue_MakeReal(RValue* v, double x) {
  v->val = x;
  v->flags = 0;
  v->kind = VALUE_REAL;
}
inline void RValue_MakeInt32(RValue* v, int32_t n) {
  v->v64 = 0;
  v->v32 = n;
  v->flags = 0;
  v->kind = VALUE_INT32;
}
inline void RValue_MakeInt64(RValue* v, int64_t n) {
  v->v64 = n;
  v->flags = 0;
  v->kind = VALUE_INT64;
}
inline void RValue_MakeBool(RValue* v, bool b) {
  v->val = b ? 1.0 : 0.0;
  v->flags = 0;
  v->kind = VALUE_BOOL;
}
inline void RValue_MakePtr(RValue* v, void* p) {
  v->ptr = p;
  v->flags = 0;
  v->kind = VALUE_PTR;
}

void RValue_SetString(RValue* v, const char* text);
void RValue_InitString(RValue* v, const char* text);
void RValue_SetStringRef(RValue* v, RefString* s);
// Takes ownership of a memory-manager text (no copy); for texts built here.
void RValue_AdoptString(RValue* v, char* text, int32_t length);

void RValue_NewObject(RValue* v);
void RValue_NewScriptRef(RValue* v);

const char* RValue_KindName(const RValue* v);
// The text of a string value, or null when it has no record or text.
const char* RValue_StringText(const RValue* v);
