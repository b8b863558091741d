// Reference-counted arrays with copy-on-write through an owner value.
#include "Javascript/RefArray.h"

#include <cstring>
#include <vector>

#include "Javascript/GC_Collector.h"
#include "Javascript/RefString.h"
#include "Javascript/Value_Services.h"
#include "Platform/MemoryManager.h"

ArrayIndexErrorRecord ArrayIndexError = {};

namespace {

const char* const kArraySource = "Files/Code/Code_Main";

// Grows a block that holds `oldCount` items of `size` bytes (capacity by
// ArrayRow_Capacity) so that it holds `newCount`; the new items are zeroed.
inline void* GrowBlock(void* block, int32_t oldCount, int32_t newCount, size_t size) {
  int32_t oldCap = ArrayRow_Capacity(oldCount);
  if (newCount > oldCap) {
    size_t bytes = static_cast<size_t>(ArrayRow_Capacity(newCount)) * size;
    MemoryTag_Push("Array Set Value");
    block = MemoryManager_Realloc(block, bytes, kArraySource, __LINE__);
    MemoryTag_Pop();
  }
  char* fresh = static_cast<char*>(block) + static_cast<size_t>(oldCount) * size;
  size_t bytes = static_cast<size_t>(newCount - oldCount) * size;
  if (bytes == 16) {
    memset(fresh, 0, 16);  // the common append: one element, inlined
  } else {
    memset(fresh, 0, bytes);
  }
  return block;
}

void NoteMiss(const RefArray* a, int32_t row, int32_t column) {
  ArrayIndexError.pending = true;
  ArrayIndexError.row = row;
  ArrayIndexError.column = column;
  int32_t rows = a != nullptr ? a->rowCount : 0;
  ArrayIndexError.rowCount = rows;
  ArrayIndexError.rowLength = (a != nullptr && row >= 0 && row < rows) ? a->rows[row].length : -1;
}

// Makes room for row `row` (new rows empty); a negative row needs none.
inline void EnsureRows(RefArray* a, int32_t row) {
  if (row < a->rowCount) return;
  a->rows = static_cast<ArrayRow*>(GrowBlock(a->rows, a->rowCount, row + 1, sizeof(ArrayRow)));
  a->rowCount = row + 1;
}

inline void EnsureColumns(ArrayRow* r, int32_t column) {
  if (column < r->length) return;
  uintptr_t old = reinterpret_cast<uintptr_t>(r->items);
  r->items = static_cast<RValue*>(GrowBlock(r->items, r->length, column + 1, sizeof(RValue)));
  Array_RelocateOwners(r->items, old, r->length);
  r->length = column + 1;
}

// Frees a record whose count reached 0 and everything only it held. Nested
// arrays it held last go on a work list rather than down the stack: a game
// may nest arrays deeper than a thread has frames. The list stays unallocated
// for the common flat array.
void FreeContents(RefArray* top) {
  std::vector<RefArray*> pending;
  for (RefArray* a = top; a != nullptr;) {
    for (int32_t i = 0; i < a->rowCount; ++i) {
      ArrayRow* r = &a->rows[i];
      for (int32_t j = 0; j < r->length; ++j) {
        RValue* e = &r->items[j];
        if ((e->kind & KIND_MASK) == VALUE_ARRAY) {
          RefArray* nested = e->pRefArray;
          e->pRefArray = nullptr;
          if (nested != nullptr) {
            Array_DropOwner(nested, e);
            if (Array_DropRef(nested)) pending.push_back(nested);
          }
        } else if (RValue_NeedsFree(e)) {
          RValue_FreeSlow(e);
        }
        e->v64 = 0;
        e->flags = 0;
        e->kind = VALUE_UNDEFINED;
      }
      MemoryManager_Free(r->items);
    }
    MemoryManager_Free(a->rows);
    MemoryManager_Free(a);
    a = nullptr;
    if (!pending.empty()) {
      a = pending.back();
      pending.pop_back();
    }
  }
}

// Moves a freshly made value into a slot that the caller has released; a plain
// byte copy is right because a fresh copy never owns an array.
inline void MoveInto(RValue* dst, const RValue* fresh) { *dst = *fresh; }

// Every store into an element goes through the array barrier: an object is
// remembered below the array's holders, a nested array takes them on.
inline void ElementBarrier(const RefArray* a, const RValue* stored) {
  if (a->holderGeneration == 0) return;
  if ((stored->kind & KIND_MASK) == VALUE_ARRAY)
    Array_NoteHolder(stored->pRefArray, a->holderGeneration);
  else
    GC_ArrayStoreBarrierValue(a->holderGeneration, stored);
}

// Replaces result with a copy of source. The copy is taken before result is
// released, since source may be held by result (an element of its array).
inline void ReplaceWithCopy(RValue* result, const RValue* source) {
  RValue fresh;
  RValue_Copy(&fresh, source);
  if (RValue_Kind(result) == VALUE_STRING || RValue_Kind(result) == VALUE_ARRAY) RValue_FreeSlow(result);
  MoveInto(result, &fresh);
}

}  // namespace

// Called by RValue_FreeSlow for arrays.
void Array_Release(RValue* v) {
  RefArray* a = v->pRefArray;
  v->pRefArray = nullptr;
  if (a == nullptr) return;
  Array_DropOwner(a, v);
  if (Array_DropRef(a)) FreeContents(a);
}

RefArray* Array_CreateRef(RValue* owner) {
  RefArray* a = static_cast<RefArray*>(MemoryManager_Alloc(sizeof(RefArray), kArraySource, __LINE__, true));
  a->refcount = 1;
  a->owner = owner;
  return a;
}

void Array_NoteHolder(RefArray* top, int32_t generation) {
  if (top == nullptr || generation <= top->holderGeneration || !GC_ScriptObjectMode()) return;
  top->holderGeneration = generation;
  std::vector<RefArray*> pending{top};
  while (!pending.empty()) {
    RefArray* a = pending.back();
    pending.pop_back();
    for (int32_t r = 0; r < a->rowCount; ++r) {
      const ArrayRow& row = a->rows[r];
      for (int32_t i = 0; i < row.length; ++i) {
        const RValue& v = row.items[i];
        if ((v.kind & KIND_MASK) != VALUE_ARRAY) {
          GC_ArrayStoreBarrierValue(generation, &v);
        } else if (v.pRefArray != nullptr && v.pRefArray->holderGeneration < generation) {
          v.pRefArray->holderGeneration = generation;  // before the walk: cycles end here
          pending.push_back(v.pRefArray);
        }
      }
    }
  }
}

RefArray* Array_Clone(RefArray* a, RValue* owner) {
  if (a == nullptr) return nullptr;
  RefArray* c = Array_CreateRef(owner);
  c->holderGeneration = a->holderGeneration;
  if (a->rowCount > 0) {
    c->rows = static_cast<ArrayRow*>(GrowBlock(nullptr, 0, a->rowCount, sizeof(ArrayRow)));
    c->rowCount = a->rowCount;
    for (int32_t i = 0; i < a->rowCount; ++i) {
      const ArrayRow* src = &a->rows[i];
      ArrayRow* dst = &c->rows[i];
      if (src->length == 0) continue;
      dst->items = static_cast<RValue*>(GrowBlock(nullptr, 0, src->length, sizeof(RValue)));
      dst->length = src->length;
      for (int32_t j = 0; j < src->length; ++j) RValue_Copy(&dst->items[j], &src->items[j]);
    }
  }
  // The caller swaps its reference to `a` for the clone. The others that
  // held `a` may have let it go meanwhile (another thread), and then the
  // last reference is this one.
  if (Array_DropRef(a)) FreeContents(a);
  return c;
}

void RValue_MakeArray(RValue* v) {
  v->flags = 0;
  v->kind = VALUE_ARRAY;
  v->pRefArray = Array_CreateRef(v);
}

bool Array_GetElement(RValue* result, RValue* v, int32_t index) {
  if (RValue_Kind(v) == VALUE_ARRAY) {
    RefArray* a = v->pRefArray;
    if (a != nullptr) Array_ClaimOwner(a, v);
    if (index == ARRAY_INDEX_NONE) {
      if (result == v) return true;
      ReplaceWithCopy(result, v);
      return true;
    }
    int32_t row, column;
    Array_SplitIndex(index, &row, &column);
    if (a != nullptr && row >= 0 && row < a->rowCount && column >= 0 && column < a->rows[row].length) {
      ReplaceWithCopy(result, &a->rows[row].items[column]);
      return true;
    }
    NoteMiss(a, row, column);
    RValue_MakeReal(result, 0.0);
    return false;
  }
  if (index != ARRAY_INDEX_NONE) Value_RaiseError("trying to index a variable which is not an array");
  if (result == v) return true;
  ReplaceWithCopy(result, v);
  return true;
}

void Array_SetElement(RValue* v, const RValue* x, int32_t index) {
  RefArray* a = v->pRefArray;
  if (a == nullptr) return;
  // Take the copy first: x may be an element of this very array, which the
  // growth below can move.
  RValue fresh;
  RValue_Copy(&fresh, x);
  int32_t row, column;
  Array_SplitIndex(index, &row, &column);
  EnsureRows(a, row);
  if (row < 0 || column < 0) {
    NoteMiss(a, row, column);
    RValue_Free(&fresh);
    return;
  }
  ArrayRow* r = &a->rows[row];
  EnsureColumns(r, column);
  RValue* e = &r->items[column];
  RValue_Free(e);
  MoveInto(e, &fresh);
  ElementBarrier(a, e);
}

void Array_Assign(RValue* target, const RValue* x, int32_t index) {
  if (index == ARRAY_INDEX_NONE) {
    if (target == x) return;
    RValue fresh;
    RValue_Copy(&fresh, x);  // claims an ownerless array for x
    RValue_Free(target);
    MoveInto(target, &fresh);
    return;
  }
  RefArray* a = RValue_Kind(target) == VALUE_ARRAY ? target->pRefArray : nullptr;
  if (a != nullptr) {
    if (Array_MustCopyToWrite(a, target)) {
      target->pRefArray = Array_Clone(a, target);
      a = target->pRefArray;
    }
  } else {
    RValue_Free(target);
    RValue_MakeArray(target);
    a = target->pRefArray;
  }
  // An ownerless record that target alone holds becomes target's: the value
  // being stored lives elsewhere and must not steer this array's copies.
  Array_ClaimOwner(a, target);
  Array_SetElement(target, x, index);
}

RValue* Array_ElementAt(RValue* v, int32_t index) {
  if (RValue_Kind(v) == VALUE_UNSET) {
    Value_RaiseError("ARRAY argument is unset");
    return nullptr;
  }
  if (RValue_Kind(v) != VALUE_ARRAY || v->pRefArray == nullptr) return nullptr;
  RefArray* a = v->pRefArray;
  int32_t row, column;
  Array_SplitIndex(index, &row, &column);
  if (row < 0 || row >= a->rowCount || column < 0 || column >= a->rows[row].length) return nullptr;
  return &a->rows[row].items[column];
}

RValue* Array_ElementForWrite(RValue* v, int32_t index) {
  int32_t row, column;
  Array_SplitIndex(index, &row, &column);
  if (RValue_Kind(v) != VALUE_ARRAY || v->pRefArray == nullptr) {
    RValue_Free(v);
    RValue_MakeArray(v);
  } else if (Array_MustCopyToWrite(v->pRefArray, v)) {
    v->pRefArray = Array_Clone(v->pRefArray, v);
  }
  RefArray* a = v->pRefArray;
  EnsureRows(a, row);
  if (row < 0 || column < 0) return nullptr;
  ArrayRow* r = &a->rows[row];
  EnsureColumns(r, column);
  return &r->items[column];
}

RValue* RValue_ArrayElement(RValue* v, int32_t index) {
  if (RValue_Kind(v) != VALUE_ARRAY || v->pRefArray == nullptr) {
    Value_RaiseError("trying to index variable that is not an array");
    return v;
  }
  RefArray* a = v->pRefArray;
  int32_t row, column;
  Array_SplitIndex(index, &row, &column);
  Array_ClaimOwner(a, v);
  if (row < 0 || row >= a->rowCount) {
    Value_RaiseError("first index out of bounds request %d maximum size is %d", row, a->rowCount);
    return nullptr;
  }
  if (column < 0 || column >= a->rows[row].length) {
    Value_RaiseError("second index out of bounds request %d,%d maximum size is %d", row, column, a->rowCount);
    return nullptr;
  }
  return &a->rows[row].items[column];
}

void Array_Append(RValue* v, const RValue* x) {
  RefArray* a = v->pRefArray;
  if (a == nullptr) return;
  if (a->rowCount > 0) {
    // Room left in the last row's block: no growth, nothing moves.
    ArrayRow* last = &a->rows[a->rowCount - 1];
    if (last->length < ARRAY_ROW_LENGTH && last->length < ArrayRow_Capacity(last->length)) {
      RValue_Copy(&last->items[last->length], x);
      ElementBarrier(a, &last->items[last->length]);
      ++last->length;
      return;
    }
  }
  int32_t row = a->rowCount > 0 ? a->rowCount - 1 : 0;
  int32_t column = a->rowCount > 0 ? a->rows[row].length : 0;
  if (column >= ARRAY_ROW_LENGTH) {
    ++row;
    column = 0;
  }
  Array_SetElement(v, x, row * ARRAY_ROW_LENGTH + column);
}

bool Array_ResizeRow(RefArray* a, int32_t row, int32_t length) {
  if (a == nullptr || row < 0 || row >= a->rowCount || length < 0 || length > ARRAY_ROW_LENGTH) return false;
  ArrayRow* r = &a->rows[row];
  if (length > r->length) {
    EnsureColumns(r, length - 1);
    return true;
  }
  for (int32_t j = length; j < r->length; ++j) RValue_Clear(&r->items[j]);
  if (length == 0) {
    MemoryManager_Free(r->items);
    r->items = nullptr;
  } else if (ArrayRow_Capacity(length) < ArrayRow_Capacity(r->length)) {
    // Move to a block of the smaller capacity so the derived capacity holds.
    RValue* smaller = static_cast<RValue*>(GrowBlock(nullptr, 0, length, sizeof(RValue)));
    memcpy(static_cast<void*>(smaller), r->items, static_cast<size_t>(length) * sizeof(RValue));
    uintptr_t old = reinterpret_cast<uintptr_t>(r->items);
    MemoryManager_Free(r->items);
    r->items = smaller;
    Array_RelocateOwners(r->items, old, length);
  }
  r->length = length;
  return true;
}

void Array_RelocateOwners(RValue* values, uintptr_t oldAddress, int32_t count) {
  if (reinterpret_cast<uintptr_t>(values) == oldAddress) return;
  for (int32_t i = 0; i < count; ++i) {
    RValue* e = &values[i];
    if (RValue_Kind(e) != VALUE_ARRAY || e->pRefArray == nullptr) continue;
    if (reinterpret_cast<uintptr_t>(e->pRefArray->owner) == oldAddress + static_cast<uintptr_t>(i) * sizeof(RValue)) {
      e->pRefArray->owner = e;
    }
  }
}

int32_t Array_RowLength(const RefArray* a, int32_t row) {
  if (a == nullptr || row < 0 || row >= a->rowCount) return 0;
  return a->rows[row].length;
}
