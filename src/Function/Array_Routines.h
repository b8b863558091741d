// The work of the array built-ins: element reads and in-place stores with
// their checks and messages, comparison, creation and copying.
//
// Invariants: stores change the record the value refers to in place, so every
// value sharing it sees the change (no copy on write here); out-of-range
// accesses report the array-access record's four numbers (row, column, row
// count, row length or -1).
#pragma once

#include <cstdint>

#include "Javascript/RValue.h"

// An array value with storage: kind word exactly 2 and a record.
bool Array_IsArray(const RValue* v);
bool Array_HasStorage(const RValue* v);

// array_get: the element into result (0 and the message when out of range).
void Array_BuiltinGet(RValue* result, RValue* array, int32_t index, const char* name);
// array_set's store: false (and the message) for a negative index.
bool Array_BuiltinSet(RValue* array, int32_t index, const RValue* value, const char* name);
// array_set_post: the old element into result, then the store.
void Array_BuiltinSetPost(RValue* result, RValue* array, int32_t index, const RValue* value, const char* name);

bool Array_Equals(const RValue* a, const RValue* b);
// A new array of size elements (only the last written with 0 when no value).
void Array_Create(RValue* result, int64_t size, const RValue* value);
// Copies length elements, highest offset first (so overlapping copies upward work).
void Array_CopyRange(RValue* destination, int32_t destinationIndex, RValue* source, int32_t sourceIndex,
                     int32_t length);
