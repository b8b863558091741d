// The collector's write barrier, its owner stack and the per-generation
// remembered sets. The collector itself (marking, sweeping, promotion, the "GC
// Thread") builds on these records.
//
// Invariants:
// - Whenever an object of generation g is stored into an object of an older
//   generation h, the stored object is in the remembered set of g and the
//   owner in those of every generation strictly between g and h; collecting a
//   generation then needs no scan of the older ones.
// - Generic value code does not know the object it writes into: it takes the
//   top of the owner stack as the owner, so code that fills a known object
//   through generic copies brackets the work with GCOwner_Push / GCOwner_Pop.
// - Outside script-object mode the barrier and the owner stack do nothing.
#pragma once

#include <cstdint>

class ZQObjectBase;

// Open-addressing Robin Hood set keyed by object address; removal shifts the
// following entries back, so no tombstones.
struct PointerSetEntry {
  void* value;
  ZQObjectBase* key;
  int32_t hash;  // 0: empty
};

struct PointerSet {
  PointerSetEntry* entries;
  int32_t capacity;  // a power of two
  int32_t count;
  int32_t mask;
  int32_t threshold;  // grows when an insertion finds count above this
};

int32_t PointerKeyHash(const void* key);
PointerSet* PointerSet_New(int32_t capacity);
void PointerSet_Delete(PointerSet* set);
bool PointerSet_Insert(PointerSet* set, ZQObjectBase* key);
bool PointerSet_Remove(PointerSet* set, ZQObjectBase* key);
bool PointerSet_Contains(const PointerSet* set, const ZQObjectBase* key);
void PointerSet_Grow(PointerSet* set);
// Empties the set, keeping its capacity.
void PointerSet_Clear(PointerSet* set);

constexpr int GC_GENERATIONS = 4;

struct GCGeneration {
  PointerSet* remembered;
  ZQObjectBase** roots;
  int32_t rootCount;
  int32_t rootCapacity;
  int32_t number;
  int32_t lowestIndex;   // 0x7FFFFFFF: none
  int32_t highestIndex;  // -1: none
  int32_t lastStep;      // -1: never collected
  int32_t baseMarkedCount;
  int32_t lastMarkedCount;
  int32_t freedCount;
  float freedRatio;
  int32_t previousMaxAge;
  int32_t maxAge;
  int32_t targetGeneration;
  int64_t lastDuration;

  void NoteIndex(int32_t index);
  // Appends to the root list when forced or when the object is of this generation.
  void AddRoot(ZQObjectBase* object, bool force);
  void ClearRoots();
  void Reset();
};

// Generation records, created on first use (remembered sets of 16 entries).
GCGeneration* GC_Generation(int generation);

// Incremented by every collection pass; objects stamp it when entered.
extern uint32_t g_GCPassCounter;

// Script-object mode (bit 15 of the game data's information flags): the
// collector and the barrier run only in it.
void GC_SetScriptObjectMode(bool on);
bool GC_ScriptObjectMode();

// Whether freeing a plain structure first calls its "dispose" method.
void GC_SetDisposeEnabled(bool on);
bool GC_DisposeEnabled();

void GC_WriteBarrier(ZQObjectBase* owner, ZQObjectBase* stored);
// The barrier of a store into an array element. The store cannot name the
// array's holders (an array is shared by values in any objects, and nested
// in other arrays); the array keeps the oldest generation that holds it, and
// the stored object enters the remembered set of its own generation and of
// every generation below that one, as it would with the holder for owner.
void GC_ArrayStoreBarrier(int32_t holderGeneration, ZQObjectBase* stored);
void GC_RememberedInsert(GCGeneration* generation, ZQObjectBase* object);
void GC_RememberedRemove(GCGeneration* generation, ZQObjectBase* object);
bool GC_RememberedFind(GCGeneration* generation, ZQObjectBase* object);
// Takes an object that is being freed out of every remembered set (and drops
// it as the collector's global object): a set must never hold a freed object,
// since every entry is marked as a root.
void GC_ForgetObject(ZQObjectBase* object);

// The global object: the oldest generation's root. Adopting it puts it in
// generation 3 and in that generation's remembered set.
void GC_AdoptGlobalObject(ZQObjectBase* object);
ZQObjectBase* GC_GlobalObject();

void GCOwner_Push(ZQObjectBase* object);
void GCOwner_Pop();
ZQObjectBase* GCOwner_Top();
int32_t GCOwner_Depth();

// Pushes an owner for the life of a scope.
class GCOwnerScope {
 public:
  explicit GCOwnerScope(ZQObjectBase* object) : pushed_(GC_ScriptObjectMode()) {
    if (pushed_) GCOwner_Push(object);
  }
  ~GCOwnerScope() {
    if (pushed_) GCOwner_Pop();
  }
  GCOwnerScope(const GCOwnerScope&) = delete;
  GCOwnerScope& operator=(const GCOwnerScope&) = delete;

 private:
  bool pushed_;
};
