// RobinHoodMap<K, V>: an open-addressing map with Robin-Hood linear probing.
//
// Slots hold {value, key, hash}. Hashes are 31 bits; 0 marks an empty slot, so a
// key whose hash comes out 0 is stored under 1. The capacity is a power of two;
// an insertion that finds the count above the grow threshold (capacity * 0.6 in
// single precision, truncated: 4 for 8 slots, 76 for 128) doubles the table
// first and re-inserts every entry in old slot order.
//
// Robin-Hood rule: an entry never sits further from its home slot
// (hash & mask) than the entries it passed, so a lookup stops at the first
// slot whose entry is closer to its own home than the probe has travelled.
// Lookups confirm the key, not just the hash: two keys whose hashes agree are
// still told apart. Insert matches keys with KeyTraits::Same (for string keys
// the pointer, so an equal text under another pointer is a second entry);
// Find and Delete with KeyTraits::Equal (for string keys the text).
#pragma once

#include <cstdint>
#include <type_traits>

#include "Base/MurmurHash3.h"
#include "Platform/MemoryManager.h"

// Hash of a signed 32-bit key (before the 31-bit mask).
inline uint32_t HashMap_IntKeyHash(int32_t key) { return uint32_t(key) * 0x9E3779B1u + 1u; }

// Hash of a 64-bit key such as an event key (type << 32 | subtype).
inline uint32_t HashMap_Int64KeyHash(int64_t key) {
  return uint32_t((uint64_t(key) * 0x9E3779B97F4A7C55ull) >> 32) + 1u;
}

// Per key kind: Hash (any 32 bits; the map keeps 31), Same (insert's
// replace test) and Equal (lookup's confirmation).
template <typename K>
struct RobinHoodKeyTraits;

template <>
struct RobinHoodKeyTraits<const char*> {
  static uint32_t Hash(const char* key) { return Hash_String(key); }
  static bool Same(const char* a, const char* b) { return a == b; }
  static bool Equal(const char* a, const char* b) { return Hash_StringEqual(a, b); }
};

// Mutable text keys hash and compare as texts too, never by address.
template <>
struct RobinHoodKeyTraits<char*> : RobinHoodKeyTraits<const char*> {};

template <>
struct RobinHoodKeyTraits<int32_t> {
  static uint32_t Hash(int32_t key) { return HashMap_IntKeyHash(key); }
  static bool Same(int32_t a, int32_t b) { return a == b; }
  static bool Equal(int32_t a, int32_t b) { return a == b; }
};

template <>
struct RobinHoodKeyTraits<int64_t> {
  static uint32_t Hash(int64_t key) { return HashMap_Int64KeyHash(key); }
  static bool Same(int64_t a, int64_t b) { return a == b; }
  static bool Equal(int64_t a, int64_t b) { return a == b; }
};

template <typename T>
struct RobinHoodKeyTraits<T*> {
  static uint32_t Hash(T* key) { return uint32_t(reinterpret_cast<uintptr_t>(key) >> 8) + 1u; }
  static bool Same(T* a, T* b) { return a == b; }
  static bool Equal(T* a, T* b) { return a == b; }
};

template <typename K, typename V>
struct RobinHoodSlot {
  V value;
  K key;
  int32_t hash;  // 31-bit hash; 0 = empty
};

template <typename K, typename V, typename KeyTraits = RobinHoodKeyTraits<K>>
class RobinHoodMap {
  static_assert(std::is_trivially_copyable_v<K> && std::is_trivially_copyable_v<V>,
                "slots are zero-filled memory-manager blocks");

 public:
  using Slot = RobinHoodSlot<K, V>;
  static constexpr int32_t kMaxCapacity = 1 << 30;

  static int32_t HashOf(const K& key) {
    int32_t h = int32_t(KeyTraits::Hash(key) & 0x7fffffffu);
    return h != 0 ? h : 1;
  }
  static int32_t ThresholdFor(int32_t capacity) { return int32_t(float(capacity) * 0.6f); }

  // capacity is rounded up to a power of two; miss is what Find returns for a
  // key that is absent.
  explicit RobinHoodMap(int32_t initialCapacity, V missValue = V{}) : miss(missValue) {
    int32_t n = 1;
    while (n < initialCapacity && n < kMaxCapacity) n <<= 1;
    slots = static_cast<Slot*>(MemAllocClear(sizeof(Slot) * size_t(n)));
    if (slots != nullptr) SetCapacity(n);
  }

  ~RobinHoodMap() { MemFree(slots); }

  RobinHoodMap(const RobinHoodMap&) = delete;
  RobinHoodMap& operator=(const RobinHoodMap&) = delete;

  // Inserts, or replaces the value of the entry whose key is Same. False only
  // when memory ran out with the table full (the failure went to the memory
  // manager's failure callback).
  bool Insert(const K& key, V value) {
    if (slots == nullptr || count > growThreshold) Grow();
    if (slots == nullptr) return false;
    const int32_t hash = HashOf(key);
    if (count >= capacity) return ReplaceInFullTable(key, hash, value);
    ++count;
    Place(key, hash, value);
    return true;
  }

  // Pointer to the stored value, or null.
  V* Lookup(const K& key) const {
    int32_t index = FindIndex(key);
    return index >= 0 ? &slots[index].value : nullptr;
  }

  V Find(const K& key) const {
    int32_t index = FindIndex(key);
    return index >= 0 ? slots[index].value : miss;
  }

  bool Contains(const K& key) const { return FindIndex(key) >= 0; }

  // Removes the entry with backward shifting; the removed key and value go to
  // the optional outputs so that an owner can free what they point to.
  bool Delete(const K& key, K* removedKey = nullptr, V* removedValue = nullptr) {
    int32_t index = FindIndex(key);
    if (index < 0) return false;
    if (removedKey != nullptr) *removedKey = slots[index].key;
    if (removedValue != nullptr) *removedValue = slots[index].value;
    for (;;) {
      int32_t next = (index + 1) & mask;
      if (slots[next].hash == 0 || Distance(next) == 0) break;
      slots[index] = slots[next];
      index = next;
    }
    slots[index] = Slot{};
    --count;
    return true;
  }

  // Doubles the capacity. On failure the table is left as it was.
  bool Grow() {
    if (slots != nullptr && capacity >= kMaxCapacity) return false;
    int32_t newCapacity = slots == nullptr ? 8 : capacity * 2;
    Slot* fresh = static_cast<Slot*>(MemAllocClear(sizeof(Slot) * size_t(newCapacity)));
    if (fresh == nullptr) return false;
    Slot* old = slots;
    int32_t oldCapacity = slots != nullptr ? capacity : 0;
    slots = fresh;
    SetCapacity(newCapacity);
    for (int32_t i = 0; i < oldCapacity; ++i) {
      if (old[i].hash > 0) {
        ++count;
        Place(old[i].key, old[i].hash, old[i].value);
      }
    }
    MemFree(old);
    return true;
  }

  // Empties every slot; the capacity stays.
  void Clear() {
    for (int32_t i = 0; i < capacity; ++i) slots[i] = Slot{};
    count = 0;
  }

  // Calls f(key, value) for every entry, in slot order.
  template <typename F>
  void ForEach(F&& f) const {
    for (int32_t i = 0; i < capacity; ++i)
      if (slots[i].hash > 0) f(slots[i].key, slots[i].value);
  }

  // Distance of the entry in slot index from its home slot.
  int32_t Distance(int32_t index) const { return (index + capacity - (slots[index].hash & mask)) & mask; }

  int32_t capacity = 0;
  int32_t count = 0;
  int32_t mask = -1;
  int32_t growThreshold = 0;
  Slot* slots = nullptr;
  V miss;

 private:
  void SetCapacity(int32_t n) {
    capacity = n;
    mask = n - 1;
    growThreshold = ThresholdFor(n);
    count = 0;
  }

  int32_t FindIndex(const K& key) const {
    if (slots == nullptr) return -1;
    const int32_t hash = HashOf(key);
    int32_t index = hash & mask;
    for (int32_t d = 0; d < capacity; ++d) {
      const Slot& s = slots[index];
      if (s.hash == 0) return -1;
      if (s.hash == hash && KeyTraits::Equal(s.key, key)) return index;
      if (Distance(index) < d) return -1;
      index = (index + 1) & mask;
    }
    return -1;
  }

  // Robin-Hood placement of an entry the count already includes.
  void Place(K key, int32_t hash, V value) {
    Slot carried{value, key, hash};
    int32_t index = hash & mask;
    int32_t d = 0;
    for (;;) {
      Slot& s = slots[index];
      if (s.hash == 0) {
        s = carried;
        return;
      }
      int32_t e = Distance(index);
      if (e < d) {
        Slot evicted = s;
        s = carried;
        carried = evicted;
        d = e;
      } else if (s.hash == carried.hash && e == d && KeyTraits::Same(s.key, carried.key)) {
        s.value = carried.value;
        s.key = carried.key;
        --count;
        return;
      }
      index = (index + 1) & mask;
      ++d;
    }
  }

  bool ReplaceInFullTable(const K& key, int32_t hash, V value) {
    for (int32_t i = 0; i < capacity; ++i) {
      if (slots[i].hash == hash && KeyTraits::Same(slots[i].key, key)) {
        slots[i].value = value;
        return true;
      }
    }
    return false;
  }
};
