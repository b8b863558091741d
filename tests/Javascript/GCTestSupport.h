// Shared set-up of the collector tests: script-object mode, fresh
// generations, a global object in the oldest generation, and root sources
// standing for a current room and for one data structure (a list of values).
#pragma once

#include <vector>

#include "Javascript/GC_Collector.h"
#include "Javascript/GC_Thread.h"
#include "ValueTestSupport.h"

namespace gctest {

using namespace valuetest;

struct Roots {
  bool roomCurrent = false;
  std::vector<ZQObjectBase*> roomInstances;
  std::vector<RValue> dsList;  // the values one ds_list holds
};

inline Roots& TheRoots() {
  static Roots roots;
  return roots;
}

inline bool RoomCurrent() { return TheRoots().roomCurrent; }
inline void PushRoom(GCGeneration* roots) {
  for (ZQObjectBase* o : TheRoots().roomInstances) roots->AddRoot(o, true);
}
inline void MarkRoom(uint32_t* bitmap, int32_t bitCount) {
  for (ZQObjectBase* o : TheRoots().roomInstances) ZQObjectBase::Mark(o, bitmap, bitCount);
}
inline void PushLists(GCGeneration* roots) {
  for (const RValue& v : TheRoots().dsList) GC_PushValueObject(&v, roots);
}
inline void MarkLists(uint32_t* bitmap, int32_t bitCount) {
  for (const RValue& v : TheRoots().dsList) GC_MarkValue(&v, bitmap, bitCount);
}

class GCTest : public ValueTest {
 protected:
  void SetUp() override {
    ValueTest::SetUp();
    GC_SetScriptObjectMode(true);
    GC_FreeAllObjects();  // whatever earlier tests in this process left behind
    GC_Reset();
    ZQObjectBase::DeletePool();
    TheRoots() = Roots{};
    static const GCRootHooks hooks = {RoomCurrent, PushRoom, MarkRoom, PushLists, MarkLists, nullptr, nullptr};
    GC_SetRootHooks(&hooks);
    GC_SetMultithreaded(true);
    global_ = ZQObjectBase::Alloc(0, VALUE_UNSET, false);
    GC_AdoptGlobalObject(global_);
  }
  void TearDown() override {
    GC_StopThread();
    for (RValue& v : TheRoots().dsList) RValue_Free(&v);
    TheRoots() = Roots{};
    GC_SetRootHooks(nullptr);
    GC_FreeAllObjects();
    GC_Reset();
    GC_SetMultithreaded(true);
    GC_SetScriptObjectMode(false);
    ValueTest::TearDown();
  }

  static ZQObjectBase* New() { return ZQObjectBase::Alloc(0, VALUE_UNSET, false); }

  static int32_t Id(const char* name) { return FindOrAddSlot(name); }

  // Stores target into owner's property (null stores undefined), with the barrier.
  static void Link(ZQObjectBase* owner, int32_t id, ZQObjectBase* target) {
    RValue* cell = owner->FindOrAllocVar(id);
    RValue_Free(cell);
    cell->flags = 0;
    if (target == nullptr) {
      cell->v64 = 0;
      cell->kind = VALUE_UNDEFINED;
      return;
    }
    cell->pObj = target;
    cell->kind = VALUE_OBJECT;
    GC_WriteBarrier(owner, target);
  }
  static void Link(ZQObjectBase* owner, const char* name, ZQObjectBase* target) { Link(owner, Id(name), target); }

  // The object a property holds, or null.
  static ZQObjectBase* Field(ZQObjectBase* owner, int32_t id) {
    RValue* cell = owner->properties != nullptr ? PropertyMap_Find(owner->properties, id) : nullptr;
    return cell != nullptr && RValue_Kind(cell) == VALUE_OBJECT ? cell->pObj : nullptr;
  }

  static bool Alive(const ZQObjectBase* o) {
    const LiveObjectTable* live = LiveObjects();
    return o->liveIndex >= 0 && o->liveIndex < live->capacity && live->items[o->liveIndex] == o;
  }

  // Whether the live table still lists `o`, read without touching `o` itself
  // (a freed object must not be read).
  static bool Listed(const ZQObjectBase* o) {
    const LiveObjectTable* live = LiveObjects();
    for (int32_t i = 0; i < live->capacity; ++i)
      if (live->items[i] == o) return true;
    return false;
  }

  static bool Pooled(const ZQObjectBase* o) {
    for (ZQObjectBase* p = ObjectPool_Head(); p != nullptr; p = p->poolLink) {
      if (p == o) return true;
    }
    return false;
  }

  ZQObjectBase* global_ = nullptr;
};

}  // namespace gctest
