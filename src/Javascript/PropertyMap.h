// The property map of a script object: an open-addressing Robin Hood map from
// an int32 variable id (its slot number) to a value cell.
//
// Invariants:
// - hash = (id * 0x9E3779B1 + 1) & 0x7FFFFFFF, 0 marks an empty entry. The
//   one id whose hash comes out 0 takes 1 instead, and negative ids share
//   hashes with non-negative ones, so lookups compare the key as well.
// - Capacity is a power of two, at least 2; an insertion that finds the count
//   above 0.6 of the capacity (above 0 at capacity 2) doubles it first. Cells
//   never move: the map holds pointers, so callers may keep a cell across
//   growth.
#pragma once

#include <cstdint>

struct RValue;

struct PropertyEntry {
  RValue* cell;
  int32_t key;
  int32_t hash;  // 0: empty
};
static_assert(sizeof(PropertyEntry) == 16);

struct PropertyMap {
  int32_t capacity;
  int32_t count;
  int32_t mask;
  int32_t threshold;
  PropertyEntry* entries;
};

inline int32_t PropertyMap_Hash(int32_t id) {
  int32_t hash = static_cast<int32_t>((static_cast<uint32_t>(id) * 0x9E3779B1u + 1u) & 0x7FFFFFFFu);
  return hash != 0 ? hash : 1;
}

PropertyMap* PropertyMap_New(int32_t capacity);
void PropertyMap_Delete(PropertyMap* map);
RValue* PropertyMap_Find(const PropertyMap* map, int32_t id);
// Inserts or replaces the cell of id; a replaced cell is released and goes
// back to the cell pool (ObjectCell_Recycle).
void PropertyMap_Insert(PropertyMap* map, int32_t id, RValue* cell);
// Removes id; returns its cell or null.
RValue* PropertyMap_Remove(PropertyMap* map, int32_t id);
