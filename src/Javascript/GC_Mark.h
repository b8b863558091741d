// The collector's marking: the mark bitmap over the live-object table and the
// traversal of objects, values and arrays.
//
// Invariants:
// - An object is traversed at most once per pass: its visit stamp equals the
//   pass counter once it has been reached; an array likewise by its mark stamp.
// - Objects older than the generation limit are not traversed unless forced
//   (roots are forced; what they hold is not).
// - The traversal keeps its own work stacks, so a long chain of objects costs
//   heap, not C stack.
#pragma once

#include <cstdint>

#include "Platform/MemoryManager.h"

class ZQObjectBase;

// A growable array in memory-manager storage, kept from pass to pass (the
// collector's work stacks and index lists): no allocation in the steady state.
template <typename T>
struct GCWorkArray {
  T* items = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;

  void Push(T item) {
    if (count == capacity) {
      int32_t grown = capacity == 0 ? 64 : capacity * 2;
      items = static_cast<T*>(
          MemoryManager_Realloc(items, sizeof(T) * static_cast<size_t>(grown), "Files/Javascript/GC_Mark", __LINE__));
      capacity = grown;
    }
    items[count++] = item;
  }
  T Pop() { return items[--count]; }
};

// Sizes (reallocating when the word count changes) and clears the bitmap for
// a table of `capacity` entries.
uint32_t* GCBitmap_Prepare(int32_t capacity);
inline bool GCBitmap_Test(const uint32_t* bitmap, int32_t bitCount, int32_t index) {
  return index >= 0 && index < bitCount && (bitmap[index >> 5] & (1u << (index & 31))) != 0;
}

// Starts a marking: marked count 0 and the generation limit (4 traverses all).
void GCMark_Begin(int32_t generationLimit);
void GCMark_SetLimit(int32_t generationLimit);
// Marks a root: traversed even when older than the limit.
void GCMark_Root(ZQObjectBase* object, uint32_t* bitmap, int32_t bitCount);
int32_t GCMark_Count();
void GCMark_SetCount(int32_t count);
