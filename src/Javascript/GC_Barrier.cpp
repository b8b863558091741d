// Write barrier, owner stack and remembered sets.
#include "Javascript/GC_Barrier.h"

#include <cstring>

#include "Javascript/GC_Collector.h"
#include "Javascript/ObjectBase.h"
#include "Platform/MemoryManager.h"

// Keeps the records that let a collection of one generation skip the older ones. Stores reach
// GC_WriteBarrier or GC_ArrayStoreBarrier, which compare generations and put objects into the
// remembered set of each generation concerned; the collector later marks from those sets and moves
// or empties them. The sets are Robin Hood hash tables of object addresses, and the four
// generation records holding them are built on the first GC_Generation call. The owner stack
// supplies an owner to code that does not know which object it fills. Script-object mode must be
// on before stores count, since the barriers and GCOwner_Push do nothing without it.
uint32_t g_GCPassCounter = 0;

namespace {

bool g_scriptObjectMode = false;
bool g_disposeEnabled = true;
ZQObjectBase* g_globalObject = nullptr;

GCGeneration g_generations[GC_GENERATIONS];
bool g_generationsReady = false;

ZQObjectBase** g_ownerStack = nullptr;
int32_t g_ownerCount = 0;
int32_t g_ownerCapacity = 0;

const char* const kSource = "Files/Javascript/GC_Barrier";

// How far an entry sits from its home slot, counted across the table's end: with mask 15, home 14
// and slot 1, (1 - 14) & 15 gives 3.
inline int32_t ProbeDistance(const PointerSet* set, int32_t hash, int32_t slot) {
  return (slot - (hash & set->mask)) & set->mask;
}

// The key must not be in the set yet, as equal keys are not looked for here. The loop ends only at
// an empty slot, so callers keep the table from filling up.
void PlaceEntry(PointerSet* set, PointerSetEntry entry) {
  int32_t slot = entry.hash & set->mask;
  int32_t distance = 0;
  for (;;) {
    PointerSetEntry* e = &set->entries[slot];
    if (e->hash == 0) {
      *e = entry;
      ++set->count;
      return;
    }
    int32_t theirs = ProbeDistance(set, e->hash, slot);
    // The entry further from home takes the slot and the resident moves on. This keeps distances
    // ordered along a run, which FindSlot's early stop depends on.
    if (theirs < distance) {
      PointerSetEntry displaced = *e;
      *e = entry;
      entry = displaced;
      distance = theirs;
    }
    slot = (slot + 1) & set->mask;
    ++distance;
  }
}

int32_t FindSlot(const PointerSet* set, const ZQObjectBase* key) {
  int32_t hash = PointerKeyHash(key);
  int32_t slot = hash & set->mask;
  for (int32_t distance = 0;; ++distance) {
    const PointerSetEntry* e = &set->entries[slot];
    // An insertion of this key would have displaced a resident closer to its home than this, so
    // the key cannot lie further on.
    if (e->hash == 0 || ProbeDistance(set, e->hash, slot) < distance) return -1;
    if (e->hash == hash && e->key == key) return slot;
    slot = (slot + 1) & set->mask;
  }
}

}  // namespace

// The address's bits are mixed: objects lie about 150 bytes apart, so the
// address over 256 gave runs of neighbours one home each for two objects, and
// every insertion walked a cluster as long as the run (a game storing tens of
// thousands of new structs into globals stalled for seconds).
int32_t PointerKeyHash(const void* key) {
  auto bits = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key));
  bits ^= bits >> 17;
  bits *= 0x9E3779B97F4A7C15ull;
  const auto h = static_cast<int32_t>((bits >> 33) & 0x7FFFFFFF);
  return h != 0 ? h : 1;  // 0 marks an empty entry
}

PointerSet* PointerSet_New(int32_t capacity) {
  int32_t c = 16;
  while (c < capacity) c <<= 1;
  auto* set = static_cast<PointerSet*>(MemoryManager_Alloc(sizeof(PointerSet), kSource, __LINE__, true));
  set->entries = static_cast<PointerSetEntry*>(
      MemoryManager_Alloc(sizeof(PointerSetEntry) * static_cast<size_t>(c), kSource, __LINE__, true));
  set->capacity = c;
  set->mask = c - 1;
  // 16 slots give 9: the insertion that finds 10 entries doubles the table first, so empty slots
  // remain to end every probe.
  set->threshold = static_cast<int32_t>(c * 0.6);
  set->count = 0;
  return set;
}

void PointerSet_Delete(PointerSet* set) {
  if (set == nullptr) return;
  MemoryManager_Free(set->entries);
  MemoryManager_Free(set);
}

void PointerSet_Grow(PointerSet* set) {
  PointerSetEntry* old = set->entries;
  int32_t oldCapacity = set->capacity;
  set->capacity = oldCapacity * 2;
  set->mask = set->capacity - 1;
  set->threshold = static_cast<int32_t>(set->capacity * 0.6);
  // PlaceEntry counts each entry again as it moves over.
  set->count = 0;
  set->entries = static_cast<PointerSetEntry*>(MemoryManager_Alloc(
      sizeof(PointerSetEntry) * static_cast<size_t>(set->capacity), kSource, __LINE__, true));
  for (int32_t i = 0; i < oldCapacity; ++i) {
    // The stored hash is reused; only its home slot changes, with the wider mask.
    if (old[i].hash != 0) PlaceEntry(set, old[i]);
  }
  MemoryManager_Free(old);
}

bool PointerSet_Insert(PointerSet* set, ZQObjectBase* key) {
  // Looking first keeps duplicates out and spares a needless growth when the key is already
  // present.
  if (FindSlot(set, key) >= 0) return false;
  if (set->count > set->threshold) PointerSet_Grow(set);
  PlaceEntry(set, PointerSetEntry{key, key, PointerKeyHash(key)});
  return true;
}

bool PointerSet_Remove(PointerSet* set, ZQObjectBase* key) {
  int32_t slot = FindSlot(set, key);
  if (slot < 0) return false;
  // Each follower moves back one slot until a gap or an entry already at home. With two entries of
  // home 3 in slots 3 and 4, removing the first moves the second to 3 and empties 4. Leaving a gap
  // at 3 instead would hide the second from FindSlot.
  for (;;) {
    int32_t next = (slot + 1) & set->mask;
    PointerSetEntry* n = &set->entries[next];
    if (n->hash == 0 || ProbeDistance(set, n->hash, next) == 0) break;
    set->entries[slot] = *n;
    slot = next;
  }
  set->entries[slot] = PointerSetEntry{nullptr, nullptr, 0};
  --set->count;
  return true;
}

bool PointerSet_Contains(const PointerSet* set, const ZQObjectBase* key) { return FindSlot(set, key) >= 0; }

void PointerSet_Clear(PointerSet* set) {
  memset(static_cast<void*>(set->entries), 0, sizeof(PointerSetEntry) * static_cast<size_t>(set->capacity));
  set->count = 0;
}

// Only widens the range; a sweep looks for dead objects between these bounds, so a live index left
// out would not be examined.
void GCGeneration::NoteIndex(int32_t index) {
  if (index < lowestIndex) lowestIndex = index;
  if (index > highestIndex) highestIndex = index;
}

void GCGeneration::AddRoot(ZQObjectBase* object, bool force) {
  if (!force && object->generation != number) return;
  if (rootCount >= rootCapacity) {
    // Capacity goes 1, 2, 4 and so on; ClearRoots and Reset keep the array for reuse.
    int32_t capacity = rootCapacity == 0 ? 1 : rootCapacity * 2;
    roots = static_cast<ZQObjectBase**>(
        MemoryManager_Realloc(roots, sizeof(ZQObjectBase*) * static_cast<size_t>(capacity), kSource, __LINE__));
    rootCapacity = capacity;
  }
  roots[rootCount++] = object;
}

void GCGeneration::ClearRoots() { rootCount = 0; }

void GCGeneration::Reset() {
  // A set that has grown keeps its size across a reset, though its entries are dropped.
  int32_t capacity = remembered != nullptr ? remembered->capacity : 16;
  PointerSet_Delete(remembered);
  remembered = PointerSet_New(capacity);
  rootCount = 0;
  lowestIndex = 0x7FFFFFFF;
  highestIndex = -1;
  lastStep = -1;
  baseMarkedCount = 0;
  lastMarkedCount = 0;
  freedCount = 0;
  freedRatio = 4096.0f;
  previousMaxAge = 0;
  maxAge = 0;
  targetGeneration = 0;
}

// The index must be 0..3; it is not checked.
GCGeneration* GC_Generation(int generation) {
  if (!g_generationsReady) {
    for (int i = 0; i < GC_GENERATIONS; ++i) {
      g_generations[i] = GCGeneration{};
      g_generations[i].number = i;
      g_generations[i].Reset();
    }
    g_generationsReady = true;
  }
  return &g_generations[generation];
}

void GC_SetScriptObjectMode(bool on) { g_scriptObjectMode = on; }
bool GC_ScriptObjectMode() { return g_scriptObjectMode; }
void GC_SetDisposeEnabled(bool on) { g_disposeEnabled = on; }
bool GC_DisposeEnabled() { return g_disposeEnabled; }

void GC_RememberedInsert(GCGeneration* generation, ZQObjectBase* object) {
  PointerSet_Insert(generation->remembered, object);
}

void GC_RememberedRemove(GCGeneration* generation, ZQObjectBase* object) {
  PointerSet_Remove(generation->remembered, object);
}

bool GC_RememberedFind(GCGeneration* generation, ZQObjectBase* object) {
  return PointerSet_Contains(generation->remembered, object);
}

void GC_ForgetObject(ZQObjectBase* object) {
  if (object == g_globalObject) g_globalObject = nullptr;
  // Without records no set can hold the object, and freeing it need not create them.
  if (!g_generationsReady) return;
  for (GCGeneration& generation : g_generations) {
    if (generation.remembered->count > 0) PointerSet_Remove(generation.remembered, object);
  }
}

void GC_AdoptGlobalObject(ZQObjectBase* object) {
  g_globalObject = object;
  // Null only drops the current global object, as the teardown does.
  if (object == nullptr) return;
  object->generation = GC_GENERATIONS - 1;
  GCGeneration* oldest = GC_Generation(GC_GENERATIONS - 1);
  GC_RememberedInsert(oldest, object);
  if (object->liveIndex >= 0) oldest->NoteIndex(object->liveIndex);
}

ZQObjectBase* GC_GlobalObject() { return g_globalObject; }

void GC_WriteBarrier(ZQObjectBase* owner, ZQObjectBase* stored) {
  if (owner == nullptr || stored == nullptr || !g_scriptObjectMode) return;
  int32_t low = stored->generation;
  int32_t high = owner->generation;
  // An owner of the same or a younger generation needs no record.
  if (low >= high) return;
  GC_RememberedInsert(GC_Generation(low), stored);
  // Owner in 3, stored in 0: the stored object enters set 0 and the owner sets 1 and 2. Owner in
  // 2, stored in 1: only set 1 gains an entry.
  for (int32_t g = low + 1; g < high; ++g) GC_RememberedInsert(GC_Generation(g), owner);
}

void GC_ArrayStoreBarrier(int32_t holderGeneration, ZQObjectBase* stored) {
  if (stored == nullptr || !g_scriptObjectMode) return;
  // Holder generation 2 and a stored object of 0 fill sets 0 and 1; a stored object of 2 or above
  // fills none.
  for (int32_t g = stored->generation; g < holderGeneration && g < GC_GENERATIONS; ++g)
    GC_RememberedInsert(GC_Generation(g), stored);
}

void GC_WriteBarrierValue(ZQObjectBase* owner, const RValue* stored) {
  if (owner == nullptr || !g_scriptObjectMode) return;
  // The callback captures nothing, so the owner travels as its context pointer.
  GC_ValueObjects(
      stored, [](ZQObjectBase* object, void* context) { GC_WriteBarrier(static_cast<ZQObjectBase*>(context), object); },
      owner);
}

void GC_ArrayStoreBarrierValue(int32_t holderGeneration, const RValue* stored) {
  // No generation is younger than 0, so the value need not be walked.
  if (holderGeneration == 0 || !g_scriptObjectMode) return;
  GC_ValueObjects(
      stored,
      [](ZQObjectBase* object, void* context) {
        // The context is the holder's generation itself carried in the pointer, not an address to
        // read.
        GC_ArrayStoreBarrier(static_cast<int32_t>(reinterpret_cast<intptr_t>(context)), object);
      },
      reinterpret_cast<void*>(static_cast<intptr_t>(holderGeneration)));
}

void GCOwner_Push(ZQObjectBase* object) {
  if (!g_scriptObjectMode) return;
  if (g_ownerCount >= g_ownerCapacity) {
    int32_t capacity = g_ownerCapacity == 0 ? 1 : g_ownerCapacity * 2;
    g_ownerStack = static_cast<ZQObjectBase**>(MemoryManager_Realloc(
        g_ownerStack, sizeof(ZQObjectBase*) * static_cast<size_t>(capacity), kSource, __LINE__));
    g_ownerCapacity = capacity;
  }
  g_ownerStack[g_ownerCount++] = object;
}

// Works whatever the mode, so an owner pushed before the mode went off can still be removed.
void GCOwner_Pop() {
  if (g_ownerCount > 0) --g_ownerCount;
}

// Null on an empty stack, which GC_WriteBarrier takes as nothing to record.
ZQObjectBase* GCOwner_Top() { return g_ownerCount > 0 ? g_ownerStack[g_ownerCount - 1] : nullptr; }

int32_t GCOwner_Depth() { return g_ownerCount; }
