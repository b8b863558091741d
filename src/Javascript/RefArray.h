// Reference-counted arrays: rows of values addressed by one flat index that
// splits into row = index / 32000 and column = index % 32000 (truncating).
//
// Invariants:
// - The owner is the one value (by address) that may change a shared record in
//   place; any other holder that writes first takes a private copy. Releasing
//   the owner clears the owner; the next value that reads, indexes or copies
//   the record claims it.
// - Row tables and item arrays hold a capacity derived from their length (see
//   ArrayRow_Capacity); only the functions here change lengths, so that holds.
// - Elements that growth creates read as the number 0; new rows are empty.
// - Every int32 flat index names a row: ARRAY_MAX_ROWS is the row count that
//   the largest one asks for (a row table of about 1 MB, its rows empty), so
//   a store never needs a limit of its own. Readers of saved arrays take
//   counts up to it.
// - Once the process has a second thread (the collector's), the count and the
//   owner change only by atomic read-modify-write: the count through
//   Array_AddRef and Array_DropRef, an empty owner is claimed and a releasing
//   owner gives way by compare-and-swap. Whoever takes the count to 0 frees the
//   record; a copy-on-write decision that races with another holder's release
//   at worst makes a copy the writer did not need.
// - Releasing a value always clears its array pointer, so a value released
//   twice gives up its reference once.
#pragma once

#include <bit>
#include <cstdint>

#include "Javascript/RValue.h"

constexpr int32_t ARRAY_ROW_LENGTH = 32000;
constexpr int32_t ARRAY_MAX_ROWS = INT32_MAX / ARRAY_ROW_LENGTH + 1;

struct ArrayRow {
  int32_t length;
  RValue* items;  // null while length is 0
};

struct RefArray {
  int32_t refcount;
  uint32_t markStamp;  // the collector's pass that last walked it (cycles end there)
  ArrayRow* rows;  // null while there are no rows
  RValue* owner;   // the value that may change it in place; null for none
  int32_t visitStamp;
  int32_t rowCount;
  // The oldest generation of an object known to hold the record (through a
  // cell, or through an array that one holds): an object stored into an
  // element is remembered for every younger generation (see
  // Array_NoteHolder). Raised when the record is copied into an older owner,
  // nested into an older array, or its holder is promoted; never lowered.
  int32_t holderGeneration;
};

// The last missed array access, reported by the variable readers.
struct ArrayIndexErrorRecord {
  bool pending;
  int32_t row;
  int32_t column;
  int32_t rowCount;
  int32_t rowLength;  // -1 when the row does not exist
};
extern ArrayIndexErrorRecord ArrayIndexError;

inline void Array_SplitIndex(int32_t index, int32_t* row, int32_t* column) {
  *row = index / ARRAY_ROW_LENGTH;
  *column = index % ARRAY_ROW_LENGTH;
}

// The count and owner operations that stay sound with a second thread.
inline void Array_AddRef(RefArray* a) {
  if (Value_SingleThreaded()) {
    ++a->refcount;
  } else {
    __atomic_fetch_add(&a->refcount, 1, __ATOMIC_RELAXED);
  }
}
// Lowers the count; true when it reached 0 (the caller frees the record).
inline bool Array_DropRef(RefArray* a) {
  if (Value_SingleThreaded()) return --a->refcount <= 0;
  return __atomic_sub_fetch(&a->refcount, 1, __ATOMIC_ACQ_REL) <= 0;
}
inline int32_t Array_RefCount(const RefArray* a) {
  return Value_SingleThreaded() ? a->refcount : __atomic_load_n(&a->refcount, __ATOMIC_ACQUIRE);
}
inline RValue* Array_Owner(const RefArray* a) {
  return Value_SingleThreaded() ? a->owner : __atomic_load_n(&a->owner, __ATOMIC_ACQUIRE);
}
// Makes v the owner of a record that has none.
inline void Array_ClaimOwner(RefArray* a, RValue* v) {
  if (Value_SingleThreaded()) {
    if (a->owner == nullptr) a->owner = v;
    return;
  }
  RValue* none = nullptr;
  __atomic_compare_exchange_n(&a->owner, &none, v, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}
// Clears the owner if it is v.
inline void Array_DropOwner(RefArray* a, const RValue* v) {
  if (Value_SingleThreaded()) {
    if (a->owner == v) a->owner = nullptr;
    return;
  }
  RValue* expected = const_cast<RValue*>(v);
  __atomic_compare_exchange_n(&a->owner, &expected, nullptr, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}
// True when v must take a private copy of its record before changing it.
inline bool Array_MustCopyToWrite(const RefArray* a, const RValue* v) {
  return Array_Owner(a) != v && Array_RefCount(a) != 1;
}

RefArray* Array_CreateRef(RValue* owner);
// Raises the record's holder generation; every object it holds (through
// nested arrays too) is then remembered as if stored into it now.
void Array_NoteHolder(RefArray* a, int32_t generation);
RefArray* Array_Clone(RefArray* a, RValue* owner);

bool Array_GetElement(RValue* result, RValue* v, int32_t index);
void Array_SetElement(RValue* v, const RValue* x, int32_t index);
void Array_Assign(RValue* target, const RValue* x, int32_t index);
RValue* Array_ElementAt(RValue* v, int32_t index);
RValue* Array_ElementForWrite(RValue* v, int32_t index);
RValue* RValue_ArrayElement(RValue* v, int32_t index);

// Makes v an array value holding a new empty record that v owns (v is not
// released first).
void RValue_MakeArray(RValue* v);
// Appends a copy of x after the last element of the last row (a new row once a
// row is full); the array must be one that v may change.
void Array_Append(RValue* v, const RValue* x);

// Changes the length of a row of a record that the caller may change: dropped
// elements are released, new ones read as the number 0. False when the row
// does not exist or the length is out of range.
bool Array_ResizeRow(RefArray* a, int32_t row, int32_t length);
// Re-points the owner of every array held by values that were moved as a block
// from oldAddress to `values` (growth of an item array, a stack, a slot array):
// ownership goes by address, so a move without this silently breaks
// copy-on-write.
void Array_RelocateOwners(RValue* values, uintptr_t oldAddress, int32_t count);
// Number of elements of a row (0 for a missing row or record).
int32_t Array_RowLength(const RefArray* a, int32_t row);

// Capacity held for a given length: lengths grow geometrically without a
// separate capacity field.
inline int32_t ArrayRow_Capacity(int32_t length) {
  if (length <= 0) return 0;
  if (length <= 4) return 4;
  return static_cast<int32_t>(std::bit_ceil(static_cast<uint32_t>(length)));
}
