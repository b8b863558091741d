// Array built-in work.
#include "Function/Array_Routines.h"


#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "Code/Code_Error.h"
#include "Javascript/RefArray.h"
#include "Javascript/Value_Compare.h"
#include "Platform/MemoryManager.h"

namespace {

// Every form names the index a "variable Index" except array_get's own read.
void RaiseOutOfRange(const char* name) {
  const ArrayIndexErrorRecord& e = ArrayIndexError;
  const char* word = strcmp(name, "array_get") == 0 ? "" : "variable ";
  Error_Raise("%s :: %sIndex [%d,%d] out of range [%d,%d]", name, word, e.row, e.column, e.rowCount, e.rowLength);
  ArrayIndexError.pending = false;
}

// The index that stands for "the whole array" inside the machine names no
// element here: a built-in given it (or a 2-D index past 32 bits) reports it
// out of range instead of handing back or replacing the array itself.
bool RefusedIndex(const RValue* array, int32_t index, const char* name) {
  if (index != ARRAY_INDEX_NONE) return false;
  const RefArray* a = Array_HasStorage(array) ? array->pRefArray : nullptr;
  ArrayIndexError.pending = true;
  Array_SplitIndex(index, &ArrayIndexError.row, &ArrayIndexError.column);
  ArrayIndexError.rowCount = a != nullptr ? a->rowCount : 0;
  ArrayIndexError.rowLength = -1;
  RaiseOutOfRange(name);
  return true;
}

}  // namespace

bool Array_IsArray(const RValue* v) { return v->kind == VALUE_ARRAY; }
bool Array_HasStorage(const RValue* v) { return Array_IsArray(v) && v->pRefArray != nullptr; }

void Array_BuiltinGet(RValue* result, RValue* array, int32_t index, const char* name) {
  if (RefusedIndex(array, index, name)) return;
  if (!Array_GetElement(result, array, index)) RaiseOutOfRange(name);
}

bool Array_BuiltinSet(RValue* array, int32_t index, const RValue* value, const char* name) {
  if (RefusedIndex(array, index, name)) return false;
  ArrayIndexError.pending = false;
  Array_SetElement(array, value, index);
  if (!ArrayIndexError.pending) return true;
  RaiseOutOfRange(name);
  return false;
}

void Array_BuiltinSetPost(RValue* result, RValue* array, int32_t index, const RValue* value, const char* name) {
  if (RefusedIndex(array, index, name)) return;
  ArrayIndexError.pending = false;
  if (!Array_GetElement(result, array, index) && Array_IsArray(array)) RaiseOutOfRange(name);
  if (Array_HasStorage(array)) Array_BuiltinSet(array, index, value, name);
}

bool Array_Equals(const RValue* a, const RValue* b) {
  const RefArray* x = RValue_Kind(a) == VALUE_ARRAY ? a->pRefArray : nullptr;
  const RefArray* y = RValue_Kind(b) == VALUE_ARRAY ? b->pRefArray : nullptr;
  int32_t rows = x != nullptr ? x->rowCount : 0;
  if (rows != (y != nullptr ? y->rowCount : 0)) return false;
  for (int32_t r = 0; r < rows; ++r) {
    const ArrayRow& p = x->rows[r];
    const ArrayRow& q = y->rows[r];
    if (p.length != q.length) return false;
    for (int32_t i = 0; i < p.length; ++i) {
      if (RValue_Compare(&p.items[i], &q.items[i], false, MathEpsilon) != 0) return false;
    }
  }
  return true;
}

void Array_Create(RValue* result, int64_t size, const RValue* value) {
  RValue_Free(result);
  RValue_MakeArray(result);
  if (size < 1) return;
  int64_t last = size - 1;
  if (last > INT32_MAX) {
    Error_Raise("array_create :: size %lld is larger than an array can hold", static_cast<long long>(size));
    return;
  }
  // Filling every element of a size the machine cannot hold would end in the
  // system killing the process part way through, with no report.
  if (value != nullptr && static_cast<uint64_t>(size) > MemoryManager_MachineBytes() / sizeof(RValue)) {
    Error_Raise("array_create :: size %lld needs more memory than this machine has", static_cast<long long>(size));
    return;
  }
  if (value == nullptr) {
    RValue zero;
    RValue_MakeReal(&zero, 0);
    Array_SetElement(result, &zero, static_cast<int32_t>(last));
    return;
  }
  for (int64_t i = last; i >= 0; --i) Array_SetElement(result, value, static_cast<int32_t>(i));
}

void Array_CopyRange(RValue* destination, int32_t destinationIndex, RValue* source, int32_t sourceIndex,
                     int32_t length) {
  // Only offsets that read an element of the source and land on a valid
  // destination index can store anything. The elements are gathered first,
  // row by row and only where a row holds them (a huge length, a far negative
  // index or one element in a far row is no walk over billions of empty
  // offsets), and stored afterwards: a copy within one array then reads no
  // element it has already overwritten, whichever way it moves.
  const RefArray* from = Array_HasStorage(source) ? source->pRefArray : nullptr;
  if (from == nullptr || from->rowCount < 1 || length < 1) return;
  const int64_t highest = std::min<int64_t>(static_cast<int64_t>(length) - 1,
                                            static_cast<int64_t>(INT32_MAX) - destinationIndex);
  const int64_t lowest = std::max<int64_t>({0, -static_cast<int64_t>(sourceIndex), -static_cast<int64_t>(destinationIndex)});
  if (highest < lowest) return;
  const int64_t firstFlat = sourceIndex + lowest, lastFlat = sourceIndex + highest;
  std::vector<std::pair<int32_t, RValue>> gathered;
  const int64_t lastRow = std::min<int64_t>(lastFlat / ARRAY_ROW_LENGTH, from->rowCount - 1);
  for (int64_t r = lastRow; r >= firstFlat / ARRAY_ROW_LENGTH; --r) {
    const ArrayRow& row = from->rows[r];
    const int64_t base = r * ARRAY_ROW_LENGTH;
    const int64_t top = std::min<int64_t>(row.length - 1, lastFlat - base);
    const int64_t bottom = std::max<int64_t>(0, firstFlat - base);
    for (int64_t c = top; c >= bottom; --c) {
      gathered.emplace_back(static_cast<int32_t>(destinationIndex + (base + c - sourceIndex)), RValue{});
      RValue_Copy(&gathered.back().second, &row.items[c]);
    }
  }
  // Highest first, as the copy is defined: the destination grows once.
  for (auto& [to, value] : gathered) {
    Array_SetElement(destination, &value, to);
    RValue_Free(&value);
  }
}
