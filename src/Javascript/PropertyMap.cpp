// Robin Hood property maps of script objects.
#include "Javascript/PropertyMap.h"

#include "Javascript/ObjectBase.h"

#include "Platform/MemoryManager.h"

namespace {

// Maps int32 ids to value cells by linear probing, with entries kept in order of their distance
// from the home slot. That order lets the search shared by lookup, insertion and removal stop
// early. An insertion searches first, then doubles a table that is too full before placing the
// entry.
const char* const kSource = "Files/Javascript/PropertyMap";

// Steps from the home slot, wrapped by the mask: home 6, slot 1 and mask 7 give (1 - 6) & 7 = 3.
inline int32_t Distance(const PropertyMap* map, int32_t hash, int32_t slot) {
  return (slot - (hash & map->mask)) & map->mask;
}

void SetCapacity(PropertyMap* map, int32_t capacity) {
  map->capacity = capacity;
  map->mask = capacity - 1;
  // The smallest map holds one entry, so a free entry always ends a search.
  map->threshold = capacity > 2 ? static_cast<int32_t>(capacity * 0.6) : 0;
  map->count = 0;
  // Overwrites the old pointer without freeing it, so growth must save the old table first.
  map->entries = static_cast<PropertyEntry*>(
      MemoryManager_Alloc(sizeof(PropertyEntry) * static_cast<size_t>(capacity), kSource, __LINE__, true));
}

void Place(PropertyMap* map, PropertyEntry entry) {
  int32_t slot = entry.hash & map->mask;
  int32_t distance = 0;
  for (;;) {
    PropertyEntry* e = &map->entries[slot];
    if (e->hash == 0) {
      *e = entry;
      ++map->count;
      return;
    }
    if (e->hash == entry.hash && e->key == entry.key) {
      e->cell = entry.cell;
      return;
    }
    int32_t theirs = Distance(map, e->hash, slot);
    // The entry nearer its home gives up the slot and is carried on; FindSlot's early stop relies
    // on this.
    if (theirs < distance) {
      PropertyEntry displaced = *e;
      *e = entry;
      entry = displaced;
      distance = theirs;
    }
    slot = (slot + 1) & map->mask;
    ++distance;
  }
}

int32_t FindSlot(const PropertyMap* map, int32_t id) {
  int32_t hash = PropertyMap_Hash(id);
  int32_t slot = hash & map->mask;
  for (int32_t distance = 0;; ++distance) {
    const PropertyEntry* e = &map->entries[slot];
    if (e->hash == 0 || Distance(map, e->hash, slot) < distance) return -1;
    if (e->hash == hash && e->key == id) return slot;
    slot = (slot + 1) & map->mask;
  }
}

}  // namespace

PropertyMap* PropertyMap_New(int32_t capacity) {
  int32_t c = 2;
  while (c < capacity) c <<= 1;
  auto* map = static_cast<PropertyMap*>(MemoryManager_Alloc(sizeof(PropertyMap), kSource, __LINE__, true));
  SetCapacity(map, c);
  return map;
}

void PropertyMap_Delete(PropertyMap* map) {
  if (map == nullptr) return;
  MemoryManager_Free(map->entries);
  MemoryManager_Free(map);
}

RValue* PropertyMap_Find(const PropertyMap* map, int32_t id) {
  int32_t slot = FindSlot(map, id);
  return slot >= 0 ? map->entries[slot].cell : nullptr;
}

void PropertyMap_Insert(PropertyMap* map, int32_t id, RValue* cell) {
  int32_t slot = FindSlot(map, id);
  if (slot >= 0) {
    // The map owns its cells: the one replaced is released and recycled.
    RValue* old = map->entries[slot].cell;
    map->entries[slot].cell = cell;
    if (old != nullptr && old != cell) ObjectCell_Recycle(old);
    return;
  }
  // Capacity 4 has threshold 2: it takes a third entry and doubles on the fourth.
  if (map->count > map->threshold) {
    PropertyEntry* old = map->entries;
    int32_t oldCapacity = map->capacity;
    // This resets count to 0; Place counts the entries again.
    SetCapacity(map, oldCapacity * 2);
    for (int32_t i = 0; i < oldCapacity; ++i) {
      if (old[i].hash != 0) Place(map, old[i]);
    }
    MemoryManager_Free(old);
  }
  Place(map, PropertyEntry{cell, id, PropertyMap_Hash(id)});
}

RValue* PropertyMap_Remove(PropertyMap* map, int32_t id) {
  int32_t slot = FindSlot(map, id);
  if (slot < 0) return nullptr;
  RValue* cell = map->entries[slot].cell;
  for (;;) {
    int32_t next = (slot + 1) & map->mask;
    PropertyEntry* n = &map->entries[next];
    // An entry already at home must not move back. At capacity 4, ids 0, 4 and 1 inserted in turn
    // fill slots 1 to 3; removing 0 shifts 4 to slot 1 and 1 to slot 2.
    if (n->hash == 0 || Distance(map, n->hash, next) == 0) break;
    map->entries[slot] = *n;
    slot = next;
  }
  map->entries[slot] = PropertyEntry{nullptr, 0, 0};
  --map->count;
  return cell;
}
