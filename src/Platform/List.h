// List<T>: a growable array of pointers or 32-bit numbers with room for 32 to
// start with; the capacity doubles when an Add finds it full, so elements keep
// their order and indices. Clear keeps the storage.
#pragma once

#include <cstdint>
#include <type_traits>

#include "Platform/MemoryManager.h"

template <typename T>
class List {
  static_assert(std::is_trivially_copyable_v<T>, "elements move by reallocation");

 public:
  static constexpr int32_t kInitialCapacity = 32;

  List() {
    items = static_cast<T*>(MemAllocClear(sizeof(T) * kInitialCapacity));
    capacity = items != nullptr ? kInitialCapacity : 0;
  }
  ~List() { MemFree(items); }

  List(const List&) = delete;
  List& operator=(const List&) = delete;

  // False when the list was full and memory ran out (nothing was added).
  bool Add(T element) {
    if (count == capacity) {
      // Doubling past the largest int32 is refused before it is computed.
      if (capacity > INT32_MAX / 2) return false;
      int32_t grown = capacity > 0 ? capacity * 2 : kInitialCapacity;
      T* bigger = static_cast<T*>(MemRealloc(items, sizeof(T) * size_t(grown)));
      if (bigger == nullptr) return false;
      items = bigger;
      capacity = grown;
    }
    items[count++] = element;
    return true;
  }

  void Clear() { count = 0; }

  T& operator[](int32_t i) { return items[i]; }
  const T& operator[](int32_t i) const { return items[i]; }
  T* begin() { return items; }
  T* end() { return items + count; }
  const T* begin() const { return items; }
  const T* end() const { return items + count; }

  T* items = nullptr;
  int32_t capacity = 0;
  int32_t count = 0;
};
