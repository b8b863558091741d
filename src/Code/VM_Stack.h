// The virtual machine's stack discipline, shared by the instruction files.
//
// Every entry that is pushed writes the shadow tag of each word it covers
// (the first word says what the entry is), so a later pop can tell a value or
// a string pointer from a number that bytecode put there. Pops are bounded by
// the current call level's record, pushes by the block's base (growing the
// block when needed).
#pragma once

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Code/Code_Error.h"
#include "Code/VM_Exec.h"
#include "Javascript/RValue.h"

namespace vmstack {

inline uint8_t* TagAt(VMFrame* f, const uint8_t* p) { return f->tags + ((p - f->stackBlock) >> 2); }
inline uint8_t* Limit(VMFrame* f) { return reinterpret_cast<uint8_t*>(f->framePointer); }
inline uint8_t* Top(VMFrame* f) { return f->stackBlock + f->stackSize; }

// Grows the block so that n more bytes fit below sp; false (after reporting)
// when the stack would pass its limit.
bool GrowFor(VMFrame* f, uint8_t** sp, int32_t n);

inline bool Room(VMFrame* f, uint8_t** sp, int32_t n) {
  if (*sp - n >= f->stackBlock) return true;
  return GrowFor(f, sp, n);
}

// The top n bytes lie in the current level.
inline bool Has(VMFrame* f, const uint8_t* sp, int32_t n) { return sp + n <= Limit(f); }

inline void MarkRaw(VMFrame* f, uint8_t* p, int32_t n) {
  uint8_t* t = TagAt(f, p);
  for (int32_t k = 0; k < (n >> 2); ++k) t[k] = VMTAG_RAW;
}
inline void MarkValue(VMFrame* f, uint8_t* p) {
  uint8_t* t = TagAt(f, p);
  t[0] = VMTAG_VALUE;
  t[1] = t[2] = t[3] = VMTAG_RAW;
}
inline void MarkString(VMFrame* f, uint8_t* p) {
  uint8_t* t = TagAt(f, p);
  t[0] = VMTAG_STRING;
  t[1] = VMTAG_RAW;
}
inline bool IsValue(VMFrame* f, const uint8_t* p) { return *TagAt(f, p) == VMTAG_VALUE; }

// The tags of a frame's block as a run loop keeps them in a register: the
// tag of the word at p lies at origin + p / 4 (blocks are 4-byte aligned).
// Taken again whenever the block may have changed.
struct LoopTags {
  uintptr_t origin;
  static LoopTags Of(const VMFrame* f) {
    return {reinterpret_cast<uintptr_t>(f->tags) - (reinterpret_cast<uintptr_t>(f->stackBlock) >> 2)};
  }
};
inline uint8_t* TagAt(const LoopTags& t, const uint8_t* p) {
  return reinterpret_cast<uint8_t*>(t.origin + (reinterpret_cast<uintptr_t>(p) >> 2));
}
inline bool IsValue(const LoopTags& t, const uint8_t* p) { return *TagAt(t, p) == VMTAG_VALUE; }
inline void MarkValue(const LoopTags& t, uint8_t* p) {
  uint8_t* tag = TagAt(t, p);
  tag[0] = VMTAG_VALUE;
  tag[1] = tag[2] = tag[3] = VMTAG_RAW;
}
inline void MarkRaw(const LoopTags& t, uint8_t* p, int32_t n) {
  uint8_t* tag = TagAt(t, p);
  for (int32_t k = 0; k < (n >> 2); ++k) tag[k] = VMTAG_RAW;
}
inline bool IsString(VMFrame* f, const uint8_t* p) { return *TagAt(f, p) == VMTAG_STRING; }

// No string or value starts in the n bytes at p (a number may be read there
// and dropped without leaking what an entry holds).
inline bool IsRaw(VMFrame* f, const uint8_t* p, int32_t n) {
  const uint8_t* t = TagAt(f, p);
  for (int32_t k = 0; k < (n >> 2); ++k)
    if (t[k] != VMTAG_RAW) return false;
  return true;
}

// Values start on 4-byte boundaries: an int32 entry below one leaves it 4
// bytes off an 8-byte boundary. The machine reads and writes the fields of a
// stack value by copy (KindAt, NumberAt, LoadValue, StoreValue) and hands out
// RValue pointers only through ValueAt and ValuesAt, which give the entry
// itself when it is aligned and an aligned copy otherwise.
inline bool IsAligned(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 7) == 0; }
inline uint32_t KindAt(const uint8_t* p) {
  uint32_t kind;
  memcpy(&kind, p + 12, 4);
  return kind;
}
inline double NumberAt(const uint8_t* p) {
  double x;
  memcpy(&x, p, 8);
  return x;
}
inline void SetNumberAt(uint8_t* p, double x) { memcpy(p, &x, 8); }
// One bit test that is true for every kind whose value holds references
// (RValue_NeedsFree's kinds) and false for numbers and unset values; other
// kinds may pass it, for which releasing does nothing. Kinds are read by
// their low five bits: the kinds 1-4 and 14, and no others below 32.
inline bool MayHoldReferences(uint32_t kind) { return ((0x401Eu >> (kind & 31)) & 1u) != 0; }
static_assert(VALUE_STRING == 1 && VALUE_ARRAY == 2 && VALUE_PTR == 3 && VALUE_VEC3 == 4 && VALUE_ITERATOR == 14 &&
                  (VALUE_UNSET & 31) == 31 && VALUE_REAL == 0,
              "the kinds MayHoldReferences tests");

// The entry at p holds a value with references to release.
inline bool NeedsFreeAt(const uint8_t* p) {
  uint32_t kind = KindAt(p) & KIND_MASK;
  return kind - 1u < 4u || kind == VALUE_ITERATOR;
}
inline RValue LoadValue(const uint8_t* p) {
  RValue v;
  memcpy(static_cast<void*>(&v), p, 16);
  return v;
}
inline void StoreValue(uint8_t* p, const RValue& v) { memcpy(p, static_cast<const void*>(&v), 16); }
// Writes a number value into a stack entry in one 16-byte store: the 16-byte
// copy a pop or a return makes of it next is then forwarded from that store,
// where one made of pieces would wait for them to reach the cache.
inline void StoreNumber(void* p, double x, uint32_t flags) {
#if defined(__SSE2__)
  __m128i tail = _mm_cvtsi64_si128(int64_t(uint64_t(VALUE_REAL) << 32 | flags));
  _mm_storeu_si128(static_cast<__m128i*>(p), _mm_unpacklo_epi64(_mm_castpd_si128(_mm_set_sd(x)), tail));
#else
  RValue v;
  v.val = x;
  v.flags = flags;
  v.kind = VALUE_REAL;
  memcpy(p, static_cast<const void*>(&v), 16);
#endif
}

// n values at p as RValues. An array whose owner is the stack entry is owned
// by the copy while the view lives and by the entry again afterwards; the
// copies go back to the stack when the view ends.
class ValuesAt {
 public:
  explicit ValuesAt(uint8_t* p, int32_t n = 1);
  ~ValuesAt();
  ValuesAt(const ValuesAt&) = delete;
  ValuesAt& operator=(const ValuesAt&) = delete;
  RValue* get() { return values_; }
  RValue* operator->() { return values_; }

 private:
  uint8_t* at_;
  int32_t count_;
  RValue* values_;
  RValue local_[4];
};
using ValueAt = ValuesAt;

// Releases the value at p.
void FreeValueAt(uint8_t* p);
// Copies src into the entry at p, taking references.
void CopyValueTo(uint8_t* p, const RValue* src);
// Tells arrays owned by the n values now at p that were at from that they moved.
void RelocateValuesAt(uint8_t* p, uintptr_t from, int32_t n);

// Stops the code after a runtime error: the loops unwind every level.
void Fail(VMFrame* f, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Reports bytecode whose stack does not hold what the instruction takes.
void BadStack(VMFrame* f, const char* what);

template <typename T>
inline T Read(const uint8_t* p) {
  T v;
  memcpy(&v, p, sizeof v);
  return v;
}
template <typename T>
inline void Write(uint8_t* p, T v) {
  memcpy(p, &v, sizeof v);
}

// Takes the top entry of a type (0-6) as a value; false when the stack does
// not hold one. int32 entries become numbers, int64 ones int64 values unless
// int64AsNumber.
bool TakeValue(VMFrame* f, uint8_t** sp, int type, RValue* out, bool int64AsNumber);

// Releases whatever an entry of a type holds (strings and values).
void ReleaseEntry(VMFrame* f, uint8_t* p, int type);

}  // namespace vmstack

// Handlers of the instruction files.
uint8_t* DoConv(uint32_t, uint8_t*, uint8_t*, VMFrame*);
uint8_t* DoConvIntToVar(uint32_t, uint8_t*, uint8_t*, VMFrame*);
uint8_t* DoMul(uint32_t, uint8_t*, uint8_t*, VMFrame*);
uint8_t* DoDiv(uint32_t, uint8_t*, uint8_t*, VMFrame*);
uint8_t* DoRem(uint32_t, uint8_t*, uint8_t*, VMFrame*);
uint8_t* DoMod(uint32_t, uint8_t*, uint8_t*, VMFrame*);
uint8_t* DoAdd(uint32_t, uint8_t*, uint8_t*, VMFrame*);
uint8_t* DoSub(uint32_t, uint8_t*, uint8_t*, VMFrame*);
uint8_t* DoAnd(uint32_t, uint8_t*, uint8_t*, VMFrame*);
uint8_t* DoOr(uint32_t, uint8_t*, uint8_t*, VMFrame*);
uint8_t* DoXor(uint32_t, uint8_t*, uint8_t*, VMFrame*);
uint8_t* DoNeg(uint32_t, uint8_t*, uint8_t*, VMFrame*);
uint8_t* DoNot(uint32_t, uint8_t*, uint8_t*, VMFrame*);
uint8_t* DoShl(uint32_t, uint8_t*, uint8_t*, VMFrame*);
uint8_t* DoShr(uint32_t, uint8_t*, uint8_t*, VMFrame*);
uint8_t* DoSet(uint32_t, uint8_t*, uint8_t*, VMFrame*);
uint8_t* DoPushVariable(uint32_t, uint8_t*, uint8_t*, VMFrame*);
uint8_t* DoPushLocal(uint32_t, uint8_t*, uint8_t*, VMFrame*);
uint8_t* DoPushGlobal(uint32_t, uint8_t*, uint8_t*, VMFrame*);
uint8_t* DoPushBuiltin(uint32_t, uint8_t*, uint8_t*, VMFrame*);
uint8_t* DoPop(uint32_t, uint8_t*, uint8_t*, VMFrame*);
uint8_t* DoPopLocal(uint32_t, uint8_t*, uint8_t*, VMFrame*);
uint8_t* DoPushEnv(uint32_t, uint8_t*, uint8_t*, VMFrame*);
uint8_t* DoPopEnv(uint32_t, uint8_t*, uint8_t*, VMFrame*);
// Frees the iteration lists of the with records at or above position index of
// the frame's record stack (a level that returns with its records open).
void VM_DropWithRecords(VMFrame* frame, int32_t from);
// The same for blocks that a caught exception leaves: self and other become
// what they were before the outermost of them began.
void VM_LeaveWithRecords(VMFrame* frame, int32_t from);
