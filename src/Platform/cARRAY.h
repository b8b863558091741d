// Growable arrays of the runner, in four flavours that differ in what they do
// with their elements when the length drops to 0:
//   cARRAY_CLASS            owns its objects and deletes them;
//   cARRAY_CLASS_NO_DELETE  holds pointers it never deletes;
//   cARRAY_MEMORY           frees the elements that are big blocks of the
//                           memory manager and leaves any other pointer alone
//                           (names that point into a loaded file, pool blocks);
//   cARRAY_STRUCTURE        holds plain records or numbers by value.
//
// Items come from the memory manager and grow by reallocation, which never
// shrinks a block: shortening keeps the storage and deletes nothing. Slots that
// a lengthening adds are always null (zero), even when the block did not move
// and still holds what a shortening left behind. A failed reallocation leaves
// the array as it was and SetLength returns false. Indexing outside the length
// is the caller's business.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "Platform/MemoryManager.h"

namespace carray_detail {

// A debugging heap fills freed memory with this word; an array whose first
// slot, or an element whose first word, holds it was freed already.
constexpr uint32_t kFreedFill = 0xfeeefeee;

inline bool ResizeItems(void** items, int32_t oldLength, int32_t newLength, size_t elementSize) {
  void* grown = MemRealloc(*items, elementSize * size_t(newLength));
  if (grown == nullptr) return false;
  if (newLength > oldLength)
    memset(static_cast<char*>(grown) + elementSize * size_t(oldLength), 0,
           elementSize * size_t(newLength - oldLength));
  *items = grown;
  return true;
}

// SetLength of the flavours that hold pointers without owning objects: a
// length of 0 hands every slot to release (what the flavour does with the
// element), empties it and frees the block.
template <typename T, typename Release>
bool SetPointerLength(T**& items, int32_t& length, int32_t n, Release release) {
  if (n < 0) return false;
  if (n > 0) {
    if (!ResizeItems(reinterpret_cast<void**>(&items), length, n, sizeof(T*))) return false;
    length = n;
    return true;
  }
  if (items != nullptr) {
    for (int32_t i = 0; i < length; ++i) {
      release(items[i]);
      items[i] = nullptr;
    }
    MemFree(items);
  }
  items = nullptr;
  length = 0;
  return true;
}

inline bool LooksFreed(const void* pointer) {
  uint32_t word;
  memcpy(&word, &pointer, sizeof word);
  return word == kFreedFill;
}

}  // namespace carray_detail

// Owns the objects its slots point to. Two uses: by length (SetLength), and as
// a counted table (Add) whose slots 0..count-1 are in use, that grows by
// growStep slots when full and reuses null slots first.
template <typename T>
class cARRAY_CLASS {
 public:
  cARRAY_CLASS() = default;
  // The counted form: capacity null slots to start with.
  cARRAY_CLASS(int32_t capacity, int32_t step) : growStep(step) {
    if (capacity > 0 && carray_detail::ResizeItems(reinterpret_cast<void**>(&items), 0, capacity, sizeof(T*)))
      length = capacity;
  }
  ~cARRAY_CLASS() { SetLength(0); }

  cARRAY_CLASS(const cARRAY_CLASS&) = delete;
  cARRAY_CLASS& operator=(const cARRAY_CLASS&) = delete;

  bool SetLength(int32_t n) {
    if (n == length || n < 0) return n >= 0;
    if (n > 0) {
      if (!carray_detail::ResizeItems(reinterpret_cast<void**>(&items), length, n, sizeof(T*))) return false;
      length = n;
      if (count > n) count = n;
      return true;
    }
    if (items != nullptr && length > 0) {
      const bool arrayFreed = carray_detail::LooksFreed(items[0]);
      for (int32_t i = 0; i < length; ++i) {
        if (items[i] != nullptr && !arrayFreed && !ElementFreed(items[i])) DeleteElement(items[i]);
        items[i] = nullptr;
      }
    }
    MemFree(items);
    items = nullptr;
    length = 0;
    count = 0;
    return true;
  }

  // Puts item into the first null slot below count, else at count (growing by
  // growStep when count has reached the length). Returns the index, or -1 when
  // memory ran out.
  int32_t Add(T* item) {
    for (int32_t i = 0; i < count; ++i) {
      if (items[i] == nullptr) {
        items[i] = item;
        return i;
      }
    }
    if (count >= length) {
      int32_t grown = length + (growStep > 0 ? growStep : 1);
      if (!carray_detail::ResizeItems(reinterpret_cast<void**>(&items), length, grown, sizeof(T*))) return -1;
      length = grown;
    }
    items[count] = item;
    return count++;
  }

  // Deletes the object in slot i (when there is one) and empties the slot.
  void Delete(int32_t i) {
    if (items[i] != nullptr) DeleteElement(items[i]);
    items[i] = nullptr;
  }

  T*& operator[](int32_t i) { return items[i]; }
  T* operator[](int32_t i) const { return items[i]; }

  int32_t length = 0;  // slots in items
  int32_t count = 0;   // counted form: slots in use
  int32_t growStep = 8;
  T** items = nullptr;

 private:
  static bool ElementFreed(const T* element) {
    if constexpr (std::is_class_v<T> && sizeof(T) >= sizeof(uint32_t)) {
      uint32_t word;
      memcpy(&word, element, sizeof word);
      return word == carray_detail::kFreedFill;
    } else {
      return false;
    }
  }

  // Objects are deleted (virtually where the class says so); plain text and
  // numbers held by pointer are memory-manager blocks.
  static void DeleteElement(T* element) {
    if constexpr (std::is_class_v<T>)
      delete element;
    else
      MemFree(const_cast<std::remove_cv_t<T>*>(element));
  }
};

// Holds pointers it does not own.
template <typename T>
class cARRAY_CLASS_NO_DELETE {
 public:
  cARRAY_CLASS_NO_DELETE() = default;
  ~cARRAY_CLASS_NO_DELETE() { SetLength(0); }

  cARRAY_CLASS_NO_DELETE(const cARRAY_CLASS_NO_DELETE&) = delete;
  cARRAY_CLASS_NO_DELETE& operator=(const cARRAY_CLASS_NO_DELETE&) = delete;

  bool SetLength(int32_t n) {
    return carray_detail::SetPointerLength(items, length, n, [](T*) {});
  }

  T*& operator[](int32_t i) { return items[i]; }
  T* operator[](int32_t i) const { return items[i]; }

  int32_t length = 0;
  T** items = nullptr;
};

// Slots point to memory-manager blocks (or to memory it does not own).
template <typename T>
class cARRAY_MEMORY {
 public:
  cARRAY_MEMORY() = default;
  ~cARRAY_MEMORY() { SetLength(0); }

  cARRAY_MEMORY(const cARRAY_MEMORY&) = delete;
  cARRAY_MEMORY& operator=(const cARRAY_MEMORY&) = delete;

  bool SetLength(int32_t n) {
    return carray_detail::SetPointerLength(items, length, n, [](T* element) {
      if (MemoryManager_IsAllocated(element)) MemFree(const_cast<std::remove_cv_t<T>*>(element));
    });
  }

  T*& operator[](int32_t i) { return items[i]; }
  T* operator[](int32_t i) const { return items[i]; }

  int32_t length = 0;
  T** items = nullptr;
};

// Plain records or numbers by value.
template <typename T>
class cARRAY_STRUCTURE {
  static_assert(std::is_trivially_copyable_v<T>, "elements move by reallocation");

 public:
  cARRAY_STRUCTURE() = default;
  ~cARRAY_STRUCTURE() { SetLength(0); }

  cARRAY_STRUCTURE(const cARRAY_STRUCTURE&) = delete;
  cARRAY_STRUCTURE& operator=(const cARRAY_STRUCTURE&) = delete;

  bool SetLength(int32_t n) {
    if (n < 0) return false;
    if (n > 0) {
      if (!carray_detail::ResizeItems(reinterpret_cast<void**>(&items), length, n, sizeof(T))) return false;
      length = n;
      return true;
    }
    MemFree(items);
    items = nullptr;
    length = 0;
    return true;
  }

  T& operator[](int32_t i) { return items[i]; }
  const T& operator[](int32_t i) const { return items[i]; }

  int32_t length = 0;
  T* items = nullptr;
};
