// Script objects: allocation, the live-object table, the object pool, value
// cells and properties.
#include "Javascript/ObjectBase.h"

#include <pcre.h>

#include <cstdint>
#include <cstring>

#include "Base/Console.h"
#include "Base/GrowthRule.h"
#include "Javascript/PropertyMap.h"
#include "Javascript/Value_Services.h"
#include "Platform/Bucket.h"
#include "Platform/MemoryManager.h"

namespace {

const char* const kSource = "Files/Javascript/ObjectBase";

// 16-byte cells in 1 MiB pages, outside the memory manager's page table:
// cells are never handed back, they are recycled through the list below.
CBucket<16, 1048576, false> g_cellPool;
// Free cells are chained through their own ptr field, so the list needs no memory of its own.
// PushCell and ObjectCell_Alloc work at its head, which makes reuse last in, first out.
RValue* g_recycledCells = nullptr;

ZQObjectBase* g_objectPool = nullptr;

// A null item marks a free index. The array is allocated by the first LiveObjects_Enter. As these
// functions keep it, no free index lies below hint, so a search may start there.
LiveObjectTable g_live = {nullptr, 0, 0, 0};

constexpr int32_t kLiveInitialCapacity = 128;

// The addresses of the objects in the live-object table, so that asking
// whether an address holds a live object costs the same however many there
// are. Open addressing on a power-of-two table, kept under half full; a
// removal shifts the entries of its run back, so no tombstones build up.
struct LiveAddressSet {
  const void** slots = nullptr;
  uint32_t mask = 0;  // capacity - 1; capacity 0 when nothing was ever entered
  uint32_t count = 0;

  // Folds higher address bits down and multiplies, so that aligned, closely spaced addresses
  // spread over the table. The result depends on mask, so an entry's home changes whenever the
  // capacity does.
  static uint32_t Home(const void* p, uint32_t mask) {
    auto bits = reinterpret_cast<uintptr_t>(p);
    bits ^= bits >> 17;
    bits *= static_cast<uintptr_t>(0x9E3779B97F4A7C15ull);
    return static_cast<uint32_t>(bits >> 32) & mask;
  }

  // Starts at 256 slots, then doubles. The old array can't simply be copied, because each home
  // must be worked out again under the new mask. Insert counts the entries afresh and can't grow
  // again in here: the entries fill at most a quarter of the new table.
  void Grow() {
    uint32_t capacity = slots == nullptr ? 256 : (mask + 1) * 2;
    const void** old = slots;
    uint32_t oldCapacity = slots == nullptr ? 0 : mask + 1;
    slots = static_cast<const void**>(
        MemoryManager_Alloc(sizeof(const void*) * capacity, kSource, __LINE__, true));
    mask = capacity - 1;
    count = 0;
    for (uint32_t n = 0; n < oldCapacity; ++n)
      if (old[n] != nullptr) Insert(old[n]);
    if (old != nullptr) MemoryManager_Free(old);
  }

  void Insert(const void* p) {
    // With 256 slots the 128th entry still fits (128 * 2 = 256) and the 129th doubles the table
    // first. The empty slots this leaves are what end the probe loops here, in Contains and in
    // Erase.
    if (slots == nullptr || (count + 1) * 2 > mask + 1) Grow();
    uint32_t at = Home(p, mask);
    while (slots[at] != nullptr) {
      if (slots[at] == p) return;
      at = (at + 1) & mask;
    }
    slots[at] = p;
    ++count;
  }

  bool Contains(const void* p) const {
    if (slots == nullptr) return false;
    for (uint32_t at = Home(p, mask); slots[at] != nullptr; at = (at + 1) & mask)
      if (slots[at] == p) return true;
    return false;
  }

  void Erase(const void* p) {
    if (slots == nullptr) return;
    uint32_t at = Home(p, mask);
    while (slots[at] != p) {
      if (slots[at] == nullptr) return;
      at = (at + 1) & mask;
    }
    // Move back each later entry of the run that may stand in the hole.
    uint32_t hole = at;
    // Example: A and C have home 2, B has home 3, and they stand in slots 2, 3 and 4. Erasing A
    // opens hole 2. B stays, since its home 3 lies in (2, 3]; C moves to slot 2 and the hole
    // becomes 4, which is then emptied. Emptying slot 2 alone would make Contains(C) stop there
    // and miss it.
    for (uint32_t next = (hole + 1) & mask; slots[next] != nullptr; next = (next + 1) & mask) {
      uint32_t home = Home(slots[next], mask);
      // next may move to hole unless its home lies cyclically in (hole, next].
      bool homeAfterHole = hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
      // The second form of the test covers a run that wraps round the end. With hole 255 and next
      // 0, an entry with home 0 stays and one with home 255 moves.
      if (homeAfterHole) continue;
      slots[hole] = slots[next];
      hole = next;
    }
    slots[hole] = nullptr;
    --count;
  }

  // Keeps the array and its capacity for later entries; only the contents go.
  void Clear() {
    if (slots != nullptr) memset(static_cast<void*>(slots), 0, sizeof(const void*) * (mask + 1));
    count = 0;
  }
};
// Mirrors g_live.items: LiveObjects_Enter, LiveObjects_Remove and LiveObjects_DropAll each update
// both. Code that changes the table directly must change this set too, or LiveObjects_Find gives
// wrong answers.
LiveAddressSet g_liveAddresses;
// A pooled object keeps a slot array up to this size for the next object of
// the same size (a script call's Locals), instead of freeing it.
constexpr uint32_t kKeptSlotCapacity = 16;

// The value must already be released, because the payload is simply overwritten. Without head the
// cell goes on the global list. With head it goes on the caller's chain: pushing A, B, C gives
// head C and tail A, so tail must start as null and stays at the first cell pushed. The tail lets
// a whole chain be spliced on in one step.
void PushCell(RValue* cell, RValue** head, RValue** tail) {
  cell->v64 = 0;
  cell->flags = 0;
  cell->kind = VALUE_UNDEFINED;
  if (head == nullptr) {
    cell->ptr = g_recycledCells;
    g_recycledCells = cell;
    return;
  }
  cell->ptr = *head;
  *head = cell;
  if (tail != nullptr && *tail == nullptr) *tail = cell;
}

void ReleaseCell(RValue* cell) {
  if (RValue_NeedsFree(cell)) RValue_FreeSlow(cell);
}

// The pointers are nulled because this runs again when a pooled object is deleted, and a second
// pass must find nothing to free.
void FreeRegex(ZQObjectBase* object) {
  if (object->regex != nullptr) pcre_free(object->regex);
  if (object->regexExtra != nullptr) pcre_free(object->regexExtra);
  object->regex = nullptr;
  object->regexExtra = nullptr;
}

void ReleaseInternal(ZQObjectBase* object) {
  if (object->internal == nullptr) return;
  RValue_Free(&object->internal[0]);
  RValue_Free(&object->internal[1]);
  MemoryManager_Free(object->internal);
  object->internal = nullptr;
}

// Goes by slotCapacity, not slotCount, so every allocated slot gives up its value before the array
// is freed. The capacity is only a true array size while slots is not null.
void ReleaseSlots(ZQObjectBase* object) {
  if (object->slots != nullptr) {
    for (uint32_t i = 0; i < object->slotCapacity; ++i) RValue_Clear(&object->slots[i]);
    MemoryManager_Free(object->slots);
    object->slots = nullptr;
  }
  object->slotCount = 0;
  object->slotCapacity = 0;
}

// Releases every cell of the map; with a list, cells go there.
void ReleaseCells(PropertyMap* map, RValue** head, RValue** tail) {
  // A hash of 0 marks an empty entry. The used entries still point at their cells afterwards, and
  // those cells may be handed out again, so the caller must delete the map or zero its entries
  // straight away.
  for (int32_t i = 0; i < map->capacity; ++i) {
    PropertyEntry* e = &map->entries[i];
    if (e->hash == 0) continue;
    ReleaseCell(e->cell);
    PushCell(e->cell, head, tail);
  }
}

// The AddProperty family's shared steps: fill the cell that PreparePropertyCell
// gave (null: nothing to add) and stamp the attributes. True when it added.
template <typename Fill>
bool FillPropertyCell(RValue* cell, int32_t attributes, Fill fill) {
  if (cell == nullptr) return false;
  fill(cell);
  // Stamped after fill, so the attributes win over whatever flags the fill step left in the cell.
  cell->flags = static_cast<uint32_t>(attributes);
  return true;
}

}  // namespace

RValue* ObjectCell_Alloc() {
  // PushCell already set flags to 0 and the kind to undefined. Only the list link is left to wipe,
  // and writing v64 does that because it shares its bytes with ptr.
  if (g_recycledCells != nullptr) {
    RValue* cell = g_recycledCells;
    g_recycledCells = static_cast<RValue*>(cell->ptr);
    cell->v64 = 0;
    return cell;
  }
  auto* cell = static_cast<RValue*>(g_cellPool.Alloc(true));
  if (cell == nullptr) MemoryManager_Fatal("Out of memory for object value cells\n");
  cell->kind = VALUE_UNDEFINED;
  return cell;
}

void ObjectCell_Recycle(RValue* cell) {
  ReleaseCell(cell);
  PushCell(cell, nullptr, nullptr);
}

RValue*& ObjectCell_RecycledHead() { return g_recycledCells; }

LiveObjectTable* LiveObjects() { return &g_live; }

void LiveObjects_Enter(ZQObjectBase* object) {
  if (g_live.items == nullptr) {
    g_live.items = static_cast<ZQObjectBase**>(MemoryManager_Alloc(
        sizeof(ZQObjectBase*) * kLiveInitialCapacity, kSource, __LINE__, true));
    g_live.capacity = kLiveInitialCapacity;
  }
  // Growing first, when the table is full, guarantees that the search below finds a free index.
  // Objects keep their positions when the array moves, so every liveIndex stays valid.
  if (g_live.count >= g_live.capacity) {
    int64_t grown = Growth_HalfAgain(g_live.capacity, int64_t{g_live.count} + 1, INT32_MAX);
    if (grown < 0) MemoryManager_Fatal("Memory allocation failed: the table of live objects is full\n");
    int32_t capacity = static_cast<int32_t>(grown);
    g_live.items = static_cast<ZQObjectBase**>(MemoryManager_Realloc(
        g_live.items, sizeof(ZQObjectBase*) * static_cast<size_t>(capacity), kSource, __LINE__));
    // The added part must read as null, since null is what marks an index as free.
    memset(static_cast<void*>(g_live.items + g_live.capacity), 0,
           sizeof(ZQObjectBase*) * static_cast<size_t>(capacity - g_live.capacity));
    g_live.capacity = capacity;
  }
  // With indexes 0 to 9 taken and hint 9, removing index 3 lowers hint to 3. The next object gets
  // 3, and the one after it steps past the taken entries to 10.
  int32_t at = g_live.hint < g_live.capacity ? g_live.hint : 0;
  for (int32_t n = 0; n < g_live.capacity; ++n) {
    if (g_live.items[at] == nullptr) {
      g_live.items[at] = object;
      g_live.hint = at;
      object->liveIndex = at;
      ++g_live.count;
      g_liveAddresses.Insert(object);
      return;
    }
    if (++at == g_live.capacity) at = 0;
  }
}

void LiveObjects_Remove(ZQObjectBase* object) {
  int32_t at = object->liveIndex;
  // Checks that the table really holds this object at that index. This makes a second removal
  // harmless, and also a removal after LiveObjects_DropAll, which leaves the old liveIndex in the
  // objects.
  if (at < 0 || at >= g_live.capacity || g_live.items[at] != object) return;
  g_live.items[at] = nullptr;
  if (at < g_live.hint) g_live.hint = at;
  --g_live.count;
  object->liveIndex = -1;
  g_liveAddresses.Erase(object);
}

void LiveObjects_DropAll() {
  if (g_live.items != nullptr)
    memset(static_cast<void*>(g_live.items), 0, sizeof(ZQObjectBase*) * static_cast<size_t>(g_live.capacity));
  g_live.count = 0;
  g_live.hint = 0;
  g_liveAddresses.Clear();
}

ZQObjectBase* LiveObjects_Find(const void* p) {
  // Only the address is compared, so the cast is made just for addresses that LiveObjects_Enter
  // put into the set.
  if (p == nullptr || !g_liveAddresses.Contains(p)) return nullptr;
  return static_cast<ZQObjectBase*>(const_cast<void*>(p));
}

ZQObjectBase*& ObjectPool_Head() { return g_objectPool; }

ZQObjectBase::ZQObjectBase(uint32_t count, int32_t defaultKind) { ResetFields(count, defaultKind); }

// Overwrites the pointers without freeing anything, so slots and regex data must be released or
// saved by the caller beforehand. It leaves properties and internal alone. slotCapacity becomes
// count even when no array follows, which is why readers must test slots for null before trusting
// it.
void ZQObjectBase::ResetFields(uint32_t count, int32_t defaultKind) {
  slots = nullptr;
  poolLink = nullptr;
  outerScope = nullptr;
  prototype = nullptr;
  regex = nullptr;
  regexExtra = nullptr;
  className = nullptr;
  getOwnProperty = nullptr;
  deleteProperty = nullptr;
  defineOwnProperty = nullptr;
  // A pooled object may keep its emptied map for reuse.
  slotCount = count;
  slotCapacity = count;
  flags = OBJECT_FLAG_EXTENSIBLE;
  formatStamp = 0;
  visitStamp = g_GCPassCounter;
  generation = 0;
  creationStamp = g_GCPassCounter;
  liveIndex = -1;
  objectKind = OBJECT_KIND_PLAIN;
  defaultSlotKind = defaultKind;
}

ZQObjectBase::~ZQObjectBase() {
  // An object deleted while still live must not leave a dangling entry, in
  // the table or in a remembered set.
  if (liveIndex >= 0) LiveObjects_Remove(this);
  GC_ForgetObject(this);
  // A pooled object may arrive here with an emptied map; its entries are all zero, so no cell is
  // recycled twice.
  if (properties != nullptr) {
    ReleaseCells(properties, nullptr, nullptr);
    PropertyMap_Delete(properties);
    properties = nullptr;
  }
  ReleaseSlots(this);
  ReleaseInternal(this);
  FreeRegex(this);
}

RValue* ZQObjectBase::GetVarRef(int32_t id) { return FindOrAllocVar(id); }

ZQObjectBase* ZQObjectBase::Alloc(uint32_t count, int32_t defaultKind, bool allocateSlots) {
  ZQObjectBase* object;
  if (g_objectPool != nullptr) {
    object = g_objectPool;
    g_objectPool = object->poolLink;
    // Read before ResetFields, which nulls slots and overwrites slotCapacity; otherwise the kept
    // array would be lost.
    RValue* kept = object->slots;
    uint32_t keptCapacity = object->slotCapacity;
    object->ResetFields(count, defaultKind);
    if (kept != nullptr) {
      // Only an exact match is reused, because slotCapacity must equal the array's real size. An
      // array of 4 kept from an earlier call serves a request for 4, while a request for 3 or 6
      // frees it and allocates a new one.
      if (allocateSlots && keptCapacity == count) {
        object->slots = kept;
        memset(static_cast<void*>(kept), 0, sizeof(RValue) * static_cast<size_t>(count));
      } else {
        MemoryManager_Free(kept);
      }
    }
  } else {
    object = new ZQObjectBase(count, defaultKind);
  }
  if (allocateSlots && count > 0) {
    if (object->slots == nullptr)
      object->slots = static_cast<RValue*>(
          MemoryManager_Alloc(sizeof(RValue) * static_cast<size_t>(count), kSource, __LINE__, true));
    object->slotCapacity = count;
    // Both a reused and a new array are zeroed by now, so setting the kind is enough to give each
    // slot its default value.
    for (uint32_t i = 0; i < count; ++i) object->slots[i].kind = static_cast<uint32_t>(defaultKind);
  }
  LiveObjects_Enter(object);
  object->generation = 0;
  object->creationStamp = g_GCPassCounter;
  // Must follow LiveObjects_Enter, which assigns the liveIndex noted here.
  if (GC_ScriptObjectMode()) GC_Generation(0)->NoteIndex(object->liveIndex);
  return object;
}

void ZQObjectBase::ReleaseContents(ZQObjectBase* object, bool keepMap, RValue** cellHead, RValue** cellTail) {
  ReleaseSlots(object);
  ReleaseInternal(object);
  if (PropertyMap* map = object->properties) {
    ReleaseCells(map, cellHead, cellTail);
    // Only a map of capacity 8, the size new maps are created with here, is kept. Its entries are
    // zeroed because they still point at cells that have just been pushed on a list. A map that
    // has grown is deleted, so pooled objects don't hold on to large tables.
    if (keepMap && map->capacity == 8) {
      memset(static_cast<void*>(map->entries), 0, sizeof(PropertyEntry) * static_cast<size_t>(map->capacity));
      map->count = 0;
    } else {
      PropertyMap_Delete(map);
      object->properties = nullptr;
    }
  }
  FreeRegex(object);
  object->prototype = nullptr;
}

void ZQObjectBase::Free(ZQObjectBase* object, bool keepMap) {
  if (object == nullptr) return;
  // Functions and instances are larger than a plain object and have
  // destructors of their own (an instance leaves the id map and the pending
  // lists): they go back to the allocator, never into the plain-object pool.
  if (object->objectKind == OBJECT_KIND_FUNCTION || object->objectKind == OBJECT_KIND_INSTANCE) {
    LiveObjects_Remove(object);
    delete object;
    return;
  }
  // Done while the object is still intact. From here on, the remembered sets and the live table
  // must not lead the collector to an object that is about to enter the pool.
  GC_ForgetObject(object);
  if (object->liveIndex >= 0) {
    LiveObjects_Remove(object);
    object->generation = 0;
  }
  // "dispose" runs once per death: a collection that already ran it (and
  // kept the object for a later one) has set the flag.
  if (object->objectKind == OBJECT_KIND_PLAIN && object->slots == nullptr && GC_DisposeEnabled() &&
      (object->flags & OBJECT_FLAG_DISPOSED) == 0) {
    RValue dispose;
    Value_GetProperty(object, &dispose, "dispose");  // borrowed: not released
    if (RValue_Kind(&dispose) == VALUE_OBJECT && Value_IsCallable(&dispose)) {
      RValue result;
      RValue_InitUnset(&result);
      Value_CallValue(object, &result, &dispose, 0, nullptr);
      RValue_Free(&result);
    }
  }
  object->className = nullptr;
  object->prototype = nullptr;
  // A small slot array goes to the pool with the object, its values released.
  RValue* kept = nullptr;
  uint32_t keptCapacity = object->slotCapacity;
  if (object->slots != nullptr && keptCapacity > 0 && keptCapacity <= kKeptSlotCapacity) {
    for (uint32_t i = 0; i < keptCapacity; ++i) RValue_Clear(&object->slots[i]);
    kept = object->slots;
    // Detached so that ReleaseContents doesn't free the array. That call also sets slotCapacity to
    // 0, so both fields are put back after it.
    object->slots = nullptr;
  }
  ReleaseContents(object, keepMap, nullptr, nullptr);
  object->slots = kept;
  object->slotCapacity = kept != nullptr ? keptCapacity : 0;
  object->poolLink = g_objectPool;
  g_objectPool = object;
  object->outerScope = nullptr;
}

// The same conditions as in Free, except that GC_DisposeEnabled is not asked. The method is handed
// out without RValue_Copy, so the caller borrows it and must not release it. An unset result means
// there is nothing to call.
void ZQObjectBase::FindDisposeMethod(ZQObjectBase* object, RValue* result) {
  RValue_InitUnset(result);
  if (object->objectKind != OBJECT_KIND_PLAIN || object->slots != nullptr ||
      (object->flags & OBJECT_FLAG_DISPOSED) != 0) {
    return;
  }
  RValue found;
  Value_GetProperty(object, &found, "dispose");
  if (RValue_Kind(&found) == VALUE_OBJECT && Value_IsCallable(&found)) *result = found;
}

void ZQObjectBase::DeletePool() {
  while (g_objectPool != nullptr) {
    ZQObjectBase* object = g_objectPool;
    // The head moves on before the delete, since poolLink can't be read afterwards. The destructor
    // also frees a slot array or map that was kept for reuse.
    g_objectPool = object->poolLink;
    delete object;
  }
}

// Copies the property map only; variables in a slot array are not looked at. Each value gets a new
// cell, so later writes to one object's variable don't show in the other.
void ZQObjectBase::CopyProperties(ZQObjectBase* destination, const ZQObjectBase* source) {
  const PropertyMap* from = source->properties;
  if (from == nullptr) return;
  if (destination->properties == nullptr) destination->properties = PropertyMap_New(8);
  for (int32_t i = 0; i < from->capacity; ++i) {
    const PropertyEntry* e = &from->entries[i];
    if (e->hash == 0) continue;
    RValue* cell = ObjectCell_Alloc();
    RValue_Copy(cell, e->cell);
    PropertyMap_Insert(destination->properties, e->key, cell);
  }
}

RValue* ZQObjectBase::InternalCell(int32_t which) {
  if (internal == nullptr) {
    internal = static_cast<RValue*>(MemoryManager_Alloc(sizeof(RValue) * 2, kSource, __LINE__, true));
    RValue_InitUnset(&internal[0]);
    RValue_InitUnset(&internal[1]);
  }
  // The mask keeps any argument inside the pair: 0 and 2 give the first cell, 1 and 3 the second.
  return &internal[which & 1];
}

RValue* ZQObjectBase::FindOrAllocVar(int32_t id) {
  if (properties == nullptr) properties = PropertyMap_New(8);
  RValue* cell = PropertyMap_Find(properties, id);
  if (cell != nullptr) return cell;
  // A recycled cell and a new one both come back as undefined, but a missing variable must start
  // with this object's own default kind.
  cell = ObjectCell_Alloc();
  cell->v64 = 0;
  cell->flags = 0;
  cell->kind = static_cast<uint32_t>(defaultSlotKind);
  PropertyMap_Insert(properties, id, cell);
  return cell;
}

// May create the empty map, but never a variable: a missing id gives null, unlike FindOrAllocVar.
RValue* ZQObjectBase::FindVar(int32_t id) {
  if (properties == nullptr) properties = PropertyMap_New(8);
  return PropertyMap_Find(properties, id);
}

RValue* ZQObjectBase::GetVarRefByName(const char* name) {
  int32_t id = Value_FindVariableSlot(name);
  if (id < 0) return nullptr;
  // An object with a slot array never falls back to the map here. With capacity 4, id 3 gives the
  // last slot and id 4 gives null. Without an array, a known name creates its cell when the object
  // lacks it.
  if (slots != nullptr) return static_cast<uint32_t>(id) < slotCapacity ? &slots[id] : nullptr;
  return FindOrAllocVar(id);
}

RValue* ZQObjectBase::GetOrAddVarRefByName(const char* name) {
  int32_t id = Value_FindOrAddVariableSlot(name);
  if (id < 0) return nullptr;
  if (slots != nullptr) return static_cast<uint32_t>(id) < slotCapacity ? &slots[id] : nullptr;
  return FindOrAllocVar(id);
}

// Looks in the map only and creates neither a name nor a cell. A cell that exists but is still
// unset counts as absent.
bool ZQObjectBase::FindPropertyByName(const char* name) {
  if (properties == nullptr) return false;
  int32_t id = Value_FindVariableSlot(name);
  if (id < 0) return false;
  RValue* cell = PropertyMap_Find(properties, id);
  return cell != nullptr && RValue_Kind(cell) != VALUE_UNSET;
}

// The old value is gone when this returns, so the caller must fill the cell at once. Null means
// nothing was changed in the object: it is not extensible, the name has no id, or the id lies
// beyond the slot array.
RValue* ZQObjectBase::PreparePropertyCell(const char* name) {
  if (!IsExtensible()) return nullptr;
  int32_t id = Value_FindOrAddVariableSlot(name);
  if (id < 0) {
    ReleaseConsole.Output("AddProperty: no variable id for \"%s\" (no name table registered)\n", name);
    return nullptr;
  }
  RValue* cell;
  if (slots != nullptr) {
    if (static_cast<uint32_t>(id) >= slotCapacity) return nullptr;
    cell = &slots[id];
  } else {
    cell = FindOrAllocVar(id);
  }
  RValue_Free(cell);
  return cell;
}

void ZQObjectBase::AddPropertyObject(ZQObjectBase* object, const char* name, ZQObjectBase* value, int32_t attributes) {
  bool added = FillPropertyCell(object->PreparePropertyCell(name), attributes, [value](RValue* cell) {
    cell->pObj = value;
    cell->kind = VALUE_OBJECT;
  });
  // Called only when the reference was really stored, and after the store, so the collector learns
  // of the link from object to value.
  if (added) GC_WriteBarrier(object, value);
}

void ZQObjectBase::AddPropertyBool(ZQObjectBase* object, const char* name, bool value, int32_t attributes) {
  FillPropertyCell(object->PreparePropertyCell(name), attributes,
                   [value](RValue* cell) { RValue_MakeBool(cell, value); });
}

// Stored as a real; a double holds every 32-bit integer exactly.
void ZQObjectBase::AddPropertyInt(ZQObjectBase* object, const char* name, int32_t value, int32_t attributes) {
  FillPropertyCell(object->PreparePropertyCell(name), attributes,
                   [value](RValue* cell) { RValue_MakeReal(cell, static_cast<double>(value)); });
}

void ZQObjectBase::AddPropertyReal(ZQObjectBase* object, const char* name, double value, int32_t attributes) {
  FillPropertyCell(object->PreparePropertyCell(name), attributes,
                   [value](RValue* cell) { RValue_MakeReal(cell, value); });
}

// Kept as a 64-bit integer, because a double can't hold every integer beyond 2^53.
void ZQObjectBase::AddPropertyInt64(ZQObjectBase* object, const char* name, int64_t value, int32_t attributes) {
  FillPropertyCell(object->PreparePropertyCell(name), attributes,
                   [value](RValue* cell) { RValue_MakeInt64(cell, value); });
}

void ZQObjectBase::AddPropertyString(ZQObjectBase* object, const char* name, const char* value, int32_t attributes) {
  FillPropertyCell(object->PreparePropertyCell(name), attributes,
                   [value](RValue* cell) { RValue_InitString(cell, value); });
}

void ZQObjectBase::AddPropertyPointer(ZQObjectBase* object, const char* name, void* value, int32_t attributes) {
  FillPropertyCell(object->PreparePropertyCell(name), attributes,
                   [value](RValue* cell) { RValue_MakePtr(cell, value); });
}

void ZQObjectBase::AddPropertyValue(ZQObjectBase* object, const char* name, const RValue* value, int32_t attributes) {
  // Tested early to save the copy; PreparePropertyCell tests it again and can still refuse for
  // other reasons, which is why the copy is freed when no cell comes back.
  if (!object->IsExtensible()) return;
  GCOwnerScope owner(object);
  // Copy before the cell is released: the value may be that very cell.
  RValue fresh;
  RValue_Copy(&fresh, value);
  RValue* cell = object->PreparePropertyCell(name);
  if (cell == nullptr) {
    RValue_Free(&fresh);
    return;
  }
  *cell = fresh;
  // Replaces the flags that came with the copied value. The cell now owns what fresh held, so
  // fresh must not be freed on this path.
  cell->flags = static_cast<uint32_t>(attributes);
}

void ZQObjectBase::AddPropertyNull(ZQObjectBase* object, const char* name, int32_t attributes) {
  FillPropertyCell(object->PreparePropertyCell(name), attributes, [](RValue* cell) {
    cell->v64 = 0;
    cell->kind = VALUE_NULL;
  });
}
