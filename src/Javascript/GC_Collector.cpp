// Generational collection, the full collection, the choice of the next
// generation, and the teardown at shutdown.
//
// A collection of generation g: wait for the thread's last batch, mark from
// g's remembered set and the registered roots, find the dead objects of
// generations 0..g in their index range, run the "dispose" methods of those
// that have one (before anything is freed, so the methods see intact objects),
// free or hand over the rest, move the young remembered sets up, and after a
// collection of generation 2 or 3 promote and compact the live-object table.
#include "Javascript/GC_Collector.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "Base/Console.h"
#include "Javascript/GC_Mark.h"
#include "Javascript/GC_Thread.h"
#include "Javascript/Instance.h"
#include "Javascript/ObjectBase.h"
#include "Javascript/PropertyMap.h"
#include "Javascript/RefArray.h"
#include "Javascript/Value_Services.h"
#include "Support/Clock.h"

namespace {

int32_t g_stepGeneration = 0;
int32_t g_stepCount = 0;
bool g_multithreadRequested = true;
bool g_multithreadActive = true;
GCRootHooks g_hooks = {};

// Live-table indices of the dead objects a sweep found, and of those among
// them whose "dispose" runs.
GCWorkArray<int32_t> g_dead;
GCWorkArray<int32_t> g_disposing;
// Those of them that no root reached after the methods ran.
GCWorkArray<int32_t> g_unreached;

bool RoomCurrent() { return g_hooks.roomCurrent != nullptr && g_hooks.roomCurrent(); }

// The "dispose" method of dead objects, as ZQObjectBase::FindDisposeMethod
// finds it, remembering what each prototype level already answered.
class DisposeLookup {
 public:
  void Find(ZQObjectBase* object, RValue* result) {
    RValue_InitUnset(result);
    if (object->objectKind != OBJECT_KIND_PLAIN || object->slots != nullptr ||
        (object->flags & OBJECT_FLAG_DISPOSED) != 0)
      return;
    const ScriptObjectHooks& hooks = Value_GetScriptObjectHooks();
    if (hooks.getPropertyAtLevel == nullptr) {
      ZQObjectBase::FindDisposeMethod(object, result);
      return;
    }
    RValue found;
    RValue_InitUnset(&found);
    path_.clear();
    for (ZQObjectBase* o = object; o != nullptr; o = o->prototype) {
      auto known = answers_.find(o);
      if (known != answers_.end()) {
        found = known->second;
        break;
      }
      path_.push_back(o);
      int at = hooks.getPropertyAtLevel(o, &found, "dispose");
      if (at != 0) {
        if (at < 0) RValue_InitUnset(&found);
        break;
      }
    }
    for (ZQObjectBase* o : path_) answers_[o] = found;
    if (RValue_Kind(&found) == VALUE_OBJECT && Value_IsCallable(&found)) *result = found;
  }

 private:
  std::unordered_map<ZQObjectBase*, RValue> answers_;  // borrowed values
  std::vector<ZQObjectBase*> path_;
};

// An object that a sweep of generations 0..g may free at entry i: unmarked,
// young enough, older than this pass, and where the table says it is.
// An entry whose object names another index is reported (when asked) and
// left alone: freeing it could not clear the entry.
bool IsDead(ZQObjectBase* object, int32_t index, int32_t generation, const uint32_t* bitmap, int32_t bitCount,
            bool report) {
  if (object == nullptr || GCBitmap_Test(bitmap, bitCount, index)) return false;
  if (object->generation > generation || object->creationStamp == g_GCPassCounter) return false;
  // An instance is the runner's until it lets it go; only then is it ours.
  if (object->objectKind == OBJECT_KIND_INSTANCE && !Instance_IsRetired(object)) return false;
  if (object->liveIndex != index) {
    if (report) ReleaseConsole.Output("Entry in wrong slot - entry = %d, actual = %d\n", object->liveIndex, index);
    return false;
  }
  return true;
}

// Looks up "dispose" on every dead plain object (at most once per death) and
// calls those found, while every dead object is still whole. True when any ran.
bool RunDisposeMethods() {
  LiveObjectTable* live = LiveObjects();
  g_disposing.count = 0;
  if (!GC_DisposeEnabled()) return false;
  // What the lookup finds from each object of the chains walked so far: the
  // dead objects of a long prototype chain share their levels, which are then
  // each looked at once instead of once per object below them. No game code
  // runs while the lookups are made.
  DisposeLookup lookup;
  for (int32_t n = 0; n < g_dead.count; ++n) {
    ZQObjectBase* object = live->items[g_dead.items[n]];
    if (object->objectKind != OBJECT_KIND_PLAIN || object->slots != nullptr) continue;
    RValue method;
    lookup.Find(object, &method);
    // Marked as looked at, so that freeing it does not look again.
    object->flags |= OBJECT_FLAG_DISPOSED;
    if (RValue_Kind(&method) == VALUE_OBJECT) g_disposing.Push(g_dead.items[n]);
  }
  if (g_disposing.count == 0) return false;
  for (int32_t n = 0; n < g_disposing.count; ++n) {
    ZQObjectBase* object = live->items[g_disposing.items[n]];
    RValue method;
    Value_GetProperty(object, &method, "dispose");  // borrowed
    if (RValue_Kind(&method) != VALUE_OBJECT || !Value_IsCallable(&method)) continue;
    RValue result;
    RValue_InitUnset(&result);
    Value_CallValue(object, &result, &method, 0, nullptr);
    RValue_Free(&result);
  }
  return true;
}

// Frees an object whose "dispose" has been dealt with.
void FreeDead(ZQObjectBase* object, int32_t generation, bool threaded) {
  for (int32_t k = 0; k <= generation; ++k) GC_RememberedRemove(GC_Generation(k), object);
  if (!threaded || object->objectKind == OBJECT_KIND_FUNCTION || object->objectKind == OBJECT_KIND_INSTANCE) {
    ZQObjectBase::Free(object, false);
  } else {
    LiveObjects_Remove(object);
    GC_HandOver(object);
  }
}

// Steps 5 and 6: the roots of generation g, then marking from them.
void MarkGeneration(int32_t g, bool withRoots, uint32_t* bitmap, int32_t bitCount, int32_t* maxAge) {
  GCGeneration* record = GC_Generation(g);
  record->ClearRoots();
  if (withRoots) {
    if (RoomCurrent() && g_hooks.pushRoomRoots != nullptr) g_hooks.pushRoomRoots(record);
    // The data structures outlive rooms and a restart: they are roots with
    // or without a room.
    if (g_hooks.pushDataStructures != nullptr) g_hooks.pushDataStructures(record);
    if (g_hooks.pushScriptStacks != nullptr) g_hooks.pushScriptStacks(record);
  }
  GCMark_Begin(g);
  *maxAge = 0;
  const PointerSet* set = record->remembered;
  for (int32_t i = 0; i < set->capacity; ++i) {
    const PointerSetEntry& e = set->entries[i];
    if (e.hash == 0) continue;
    GCMark_Root(e.key, bitmap, bitCount);
    if (e.key->generation == g)
      *maxAge = std::max(*maxAge, static_cast<int32_t>(g_GCPassCounter - e.key->creationStamp));
  }
  for (int32_t i = 0; i < record->rootCount; ++i) GCMark_Root(record->roots[i], bitmap, bitCount);
  GCMark_SetLimit(GC_GENERATIONS);
}

// The marking of a full collection: the global object and every root.
void MarkFromEveryRoot(uint32_t* bitmap, int32_t bitCount) {
  GCMark_Begin(GC_GENERATIONS);
  GCMark_Root(GC_GlobalObject(), bitmap, bitCount);
  if (RoomCurrent() && g_hooks.markRoomRoots != nullptr) g_hooks.markRoomRoots(bitmap, bitCount);
  // The collection at the end of a game runs after its rooms are gone, and
  // the data structures live on into the restarted game: what they hold must
  // be kept.
  if (g_hooks.markDataStructures != nullptr) g_hooks.markDataStructures(bitmap, bitCount);
  if (g_hooks.markScriptStacks != nullptr) g_hooks.markScriptStacks(bitmap, bitCount);
}

// After "dispose" methods ran: a method may have stored its own object, or
// any other dead one, where a root reaches it, so marking starts again from
// the roots on a fresh bitmap (a new pass) and what it reaches is alive after
// all. The disposed objects that no root reached are noted in g_unreached;
// then every disposed object and what it holds is marked, so that nothing a
// method could still reach is freed under it (the caller frees the unreached
// ones now or at a later collection). g < 0 asks for a full collection's
// marking. Returns the new bitmap; the marked count stays the first marking's.
uint32_t* MarkAgainAfterDispose(int32_t g, bool withRoots, int32_t* bitCount) {
  int32_t marked = GCMark_Count();
  ++g_GCPassCounter;
  LiveObjectTable* live = LiveObjects();
  *bitCount = live->capacity;
  uint32_t* bitmap = GCBitmap_Prepare(*bitCount);
  if (g < 0) {
    MarkFromEveryRoot(bitmap, *bitCount);
  } else {
    int32_t maxAge = 0;
    MarkGeneration(g, withRoots, bitmap, *bitCount, &maxAge);
  }
  g_unreached.count = 0;
  for (int32_t n = 0; n < g_disposing.count; ++n) {
    int32_t index = g_disposing.items[n];
    ZQObjectBase* object = live->items[index];
    if (object != nullptr && object->liveIndex == index && !GCBitmap_Test(bitmap, *bitCount, index))
      g_unreached.Push(index);
  }
  for (int32_t n = 0; n < g_disposing.count; ++n) {
    ZQObjectBase* object = live->items[g_disposing.items[n]];
    if (object != nullptr) GCMark_Root(object, bitmap, *bitCount);
  }
  // Marking clears the "dispose has run" flag; these have run.
  for (int32_t n = 0; n < g_disposing.count; ++n) {
    ZQObjectBase* object = live->items[g_disposing.items[n]];
    if (object != nullptr) object->flags |= OBJECT_FLAG_DISPOSED;
  }
  GCMark_SetCount(marked);
  return bitmap;
}

// Step 7: the dead objects of generations 0..g, found in their index range.
// The walk stops once it has passed every object the table held.
void FindDead(int32_t g, int32_t liveCount, const uint32_t* bitmap, int32_t bitCount) {
  LiveObjectTable* live = LiveObjects();
  int32_t low = 0x7FFFFFFF;
  int32_t high = -1;
  for (int32_t k = 0; k <= g; ++k) {
    low = std::min(low, GC_Generation(k)->lowestIndex);
    high = std::max(high, GC_Generation(k)->highestIndex);
  }
  g_dead.count = 0;
  int32_t seen = 0;
  for (int32_t i = std::max(low, 0); i <= high && i < live->capacity && seen < liveCount; ++i) {
    ZQObjectBase* object = live->items[i];
    if (object == nullptr && !GCBitmap_Test(bitmap, bitCount, i)) continue;
    ++seen;
    if (IsDead(object, i, g, bitmap, bitCount, true)) g_dead.Push(i);
  }
}

// Step 9: the remembered sets of the generations that are promoted move up.
void MoveRememberedSets(int32_t g) {
  for (int32_t k = g - 2; k >= 0; --k) {
    PointerSet* from = GC_Generation(k)->remembered;
    GCGeneration* to = GC_Generation(k + 1);
    for (int32_t i = 0; i < from->capacity; ++i) {
      if (from->entries[i].hash != 0) GC_RememberedInsert(to, from->entries[i].key);
    }
    PointerSet_Clear(from);
  }
}

// A promoted object's arrays are held by its new generation from now on.
void NoteArraysOf(ZQObjectBase* object) {
  auto note = [object](const RValue& v) {
    if ((v.kind & KIND_MASK) == VALUE_ARRAY) Array_NoteHolder(v.pRefArray, object->generation);
  };
  if (const PropertyMap* map = object->properties) {
    for (int32_t i = 0; i < map->capacity; ++i)
      if (map->entries[i].hash != 0) note(*map->entries[i].cell);
  }
  if (object->slots != nullptr) {
    for (uint32_t i = 0; i < object->slotCount && i < object->slotCapacity; ++i) note(object->slots[i]);
  }
  if (object->internal != nullptr) {
    note(object->internal[0]);
    note(object->internal[1]);
  }
}

// Step 10: promotion by one of every object younger than g - 1, and
// compaction of the table in order, noting each generation's index range.
void PromoteAndCompact(int32_t g) {
  for (int32_t k = 0; k < GC_GENERATIONS; ++k) {
    GC_Generation(k)->lowestIndex = 0x7FFFFFFF;
    GC_Generation(k)->highestIndex = -1;
  }
  LiveObjectTable* live = LiveObjects();
  int32_t next = 0;
  for (int32_t i = 0; i < live->capacity; ++i) {
    ZQObjectBase* object = live->items[i];
    if (object == nullptr) continue;
    if (object->generation < g - 1) {
      ++object->generation;
      NoteArraysOf(object);
    }
    if (next < i) {
      live->items[next] = object;
      live->items[i] = nullptr;
      object->liveIndex = next;
    }
    GC_Generation(std::clamp(object->generation, 0, GC_GENERATIONS - 1))->NoteIndex(next);
    ++next;
  }
  live->hint = next;
}

// Step 11: the statistics that GC_Step's choice reads.
void NoteStatistics(int32_t g, int32_t step, int32_t maxAge, int64_t start) {
  GCGeneration* record = GC_Generation(g);
  int32_t marked = GCMark_Count();
  int32_t last = record->lastStep;
  if (last == -1) {
    record->baseMarkedCount = marked;
    record->targetGeneration = g;
  } else if (last + 1 < step) {
    record->targetGeneration = g;
    for (int32_t h = g + 1; h < GC_GENERATIONS; ++h) {
      if (GC_Generation(h)->lastStep <= last) continue;
      record->baseMarkedCount = marked;
      record->freedRatio = marked != 0 ? static_cast<float>(record->freedCount) / static_cast<float>(marked) : 4096.0f;
      record->previousMaxAge = record->maxAge;
      record->targetGeneration = h;
    }
  }
  record->maxAge = maxAge;
  record->lastStep = step;
  record->lastMarkedCount = marked;
  record->lastDuration = Timing_Now() - start;
}

}  // namespace

void GC_SetRootHooks(const GCRootHooks* hooks) { g_hooks = hooks != nullptr ? *hooks : GCRootHooks{}; }
const GCRootHooks& GC_RootHooks() { return g_hooks; }

void GC_SetMultithreaded(bool on) { g_multithreadRequested = on; }
bool GC_MultithreadRequested() { return g_multithreadRequested; }
bool GC_MultithreadActive() { return g_multithreadActive; }

int32_t GC_StepGeneration() { return g_stepGeneration; }
int32_t GC_StepCount() { return g_stepCount; }
int32_t GC_MarkedCount() { return GCMark_Count(); }

void GC_Collect(int32_t g, int32_t step, bool withRoots) {
  if (!GC_ScriptObjectMode() || g < 0 || g >= GC_GENERATIONS) return;
  ++g_GCPassCounter;
  GC_ThreadWaitAndSplice();
  g_multithreadActive = g_multithreadRequested;
  bool threaded = g_multithreadActive && GC_ThreadRunning();

  int64_t start = Timing_Now();
  LiveObjectTable* live = LiveObjects();
  int32_t bitCount = live->capacity;
  int32_t liveCount = live->count;
  uint32_t* bitmap = GCBitmap_Prepare(bitCount);

  int32_t maxAge = 0;
  MarkGeneration(g, withRoots, bitmap, bitCount, &maxAge);

  GCGeneration* record = GC_Generation(g);
  record->freedCount = 0;
  FindDead(g, liveCount, bitmap, bitCount);
  g_unreached.count = 0;
  if (RunDisposeMethods()) bitmap = MarkAgainAfterDispose(g, withRoots, &bitCount);
  for (int32_t n = 0; n < g_dead.count; ++n) {
    int32_t index = g_dead.items[n];
    ZQObjectBase* object = live->items[index];
    // A method may have freed objects or made new ones in freed entries.
    if (!IsDead(object, index, g, bitmap, bitCount, false)) continue;
    FreeDead(object, g, threaded);
    ++record->freedCount;
  }
  // Unthreaded, an object whose "dispose" ran is released at once unless the
  // method made it reachable again; threaded, it waits for the next
  // collection that finds it dead.
  for (int32_t n = 0; n < g_unreached.count; ++n) {
    ZQObjectBase* object = live->items[g_unreached.items[n]];
    if (object == nullptr || object->liveIndex != g_unreached.items[n]) continue;
    if (!threaded) FreeDead(object, g, false);
    ++record->freedCount;
  }
  if (threaded) GC_HandOverCommit();

  MoveRememberedSets(g);
  if (g >= 2) PromoteAndCompact(g);
  NoteStatistics(g, step, maxAge, start);
}

int32_t GC_ChooseNextGeneration(int32_t c) {
  if (c < 0 || c >= GC_GENERATIONS) return 0;
  GCGeneration* record = GC_Generation(c);
  if (record->baseMarkedCount == 0 || record->lastMarkedCount <= 200) return 0;
  int32_t e = 0;
  if (static_cast<double>(record->lastMarkedCount) / record->baseMarkedCount > 2.0) {
    e = 1;
  } else {
    if (record->lastMarkedCount > 0 && record->freedRatio > 0) {
      float ratio = record->freedRatio;
      float r = static_cast<float>(record->freedCount) / static_cast<float>(record->lastMarkedCount);
      if (r < 4.0f && r / ratio < 0.5f) e = 1;
      record->freedRatio = ratio * 1.1f;
    }
    if (e == 0 && c == 1) {
      int64_t young = GC_Generation(0)->lastDuration;
      if (young > 0 && static_cast<double>(record->lastDuration) / static_cast<double>(young) > 2.0) e = 1;
    }
  }
  if (c <= 1 && record->maxAge > 30) {
    e = 1;
    if (record->targetGeneration > c && record->maxAge >= record->previousMaxAge) e = 2;
  }
  if (e == 0) return 0;
  int32_t next = c + e;
  if (next > GC_GENERATIONS - 1) {
    GCGeneration* oldest = GC_Generation(GC_GENERATIONS - 1);
    oldest->baseMarkedCount = oldest->lastMarkedCount;
    return 0;
  }
  return next;
}

void GC_Step() {
  if (!GC_ScriptObjectMode()) return;
  int32_t collected = g_stepGeneration;
  GC_Collect(collected, g_stepCount, true);
  g_stepGeneration = GC_ChooseNextGeneration(collected);
  ++g_stepCount;
}

bool GC_CollectAll(ZQObjectBase* object) {
  if (!GC_ScriptObjectMode()) return false;
  ++g_GCPassCounter;
  GC_ThreadWaitAndSplice();
  LiveObjectTable* live = LiveObjects();
  int32_t bitCount = live->capacity;
  uint32_t* bitmap = GCBitmap_Prepare(bitCount);
  MarkFromEveryRoot(bitmap, bitCount);
  if (object != nullptr) return !GCBitmap_Test(bitmap, bitCount, object->liveIndex);

  g_dead.count = 0;
  for (int32_t i = 0; i < bitCount && i < live->capacity; ++i) {
    if (IsDead(live->items[i], i, GC_GENERATIONS - 1, bitmap, bitCount, true)) g_dead.Push(i);
  }
  g_unreached.count = 0;
  if (RunDisposeMethods()) bitmap = MarkAgainAfterDispose(-1, true, &bitCount);
  for (int32_t n = 0; n < g_dead.count; ++n) {
    int32_t index = g_dead.items[n];
    ZQObjectBase* dead = live->items[index];
    if (IsDead(dead, index, GC_GENERATIONS - 1, bitmap, bitCount, false)) FreeDead(dead, GC_GENERATIONS - 1, false);
  }
  for (int32_t n = 0; n < g_unreached.count; ++n) {
    ZQObjectBase* disposed = live->items[g_unreached.items[n]];
    if (disposed != nullptr && disposed->liveIndex == g_unreached.items[n])
      FreeDead(disposed, GC_GENERATIONS - 1, false);
  }
  return false;
}

void GC_FreeAllObjects() {
  if (!GC_ScriptObjectMode()) return;
  GC_ThreadWaitAndSplice();
  // Restored as found: off stays off (a process ending on a fatal error runs
  // no "dispose" in anything freed after this).
  const bool disposeWasEnabled = GC_DisposeEnabled();
  GC_SetDisposeEnabled(false);
  LiveObjectTable* live = LiveObjects();
  while (live->count > 0) {
    int32_t before = live->count;
    for (int32_t i = 0; i < live->capacity; ++i) {
      if (live->items[i] != nullptr) ZQObjectBase::Free(live->items[i], false);
    }
    if (live->count >= before) {
      // An entry whose object does not know its place cannot be removed by
      // freeing it; drop such entries rather than loop for ever.
      ReleaseConsole.Output("GC_FreeAllObjects: %d table entries could not be freed\n", live->count);
      LiveObjects_DropAll();
    }
  }
  GC_AdoptGlobalObject(nullptr);
  GC_SetDisposeEnabled(disposeWasEnabled);
}

void GC_Reset() {
  if (!GC_ScriptObjectMode()) return;
  GC_ThreadWaitAndSplice();
  g_stepGeneration = 0;
  g_stepCount = 0;
  for (int32_t k = 0; k < GC_GENERATIONS; ++k) GC_Generation(k)->Reset();
}
