// A small game world for instance tests, registered through the instance
// seams the way the resource and room layers register theirs: a sprite
// table, object definitions with parents and instance lists, one straight
// path, a room with an active list and layers, and a collision-tree log.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Javascript/Instance.h"
#include "Javascript/Instance_Collision.h"
#include "Javascript/Instance_Services.h"
#include "Javascript/Value_Services.h"

namespace instancetest {

// Answers the instance code's questions about objects, sprites, paths, rooms and layers from one
// static World. The free functions read or change that World and are handed over as two hook
// tables by WorldFixture::Install. A test then fills in objects and sprites, makes instances, and
// reads back the lists, counters and recorded arguments. Remove must follow Install, since it
// deletes the instances and unregisters the hooks. InstanceWorldTest ties both calls to each
// test's set-up and tear-down.
struct TestObject {
  InstanceObjectInfo info;
  std::string name;
  std::vector<CInstance*> own;
  std::vector<CInstance*> all;  // own and descendants'
};

struct World {
  std::map<int32_t, InstanceSpriteInfo> sprites;
  std::map<int32_t, std::unique_ptr<TestObject>> objects;
  // Linked through the instances' own prevInRoom and nextInRoom, so it owns nothing; WorldFixture
  // deletes the instances.
  InstanceList active = {nullptr, nullptr, 0};
  // When false, ActiveList answers null, though the list above keeps its contents.
  bool hasRoom = true;
  std::map<int32_t, bool> layers;  // id -> made by the runner
  // The three counters count hook calls; the instance passed to MarkDirty or TreeRemove is not
  // kept.
  int32_t markDirtyCalls = 0;
  int32_t removeCalls = 0;
  int32_t rebuildRequests = 0;
  // The per-pixel point test: its answer and the arguments of the last call.
  bool preciseAnswer = false;
  int32_t preciseCalls = 0;
  int32_t preciseArgs[4] = {0, 0, 0, 0};  // x, y, px, py
};

inline World& TheWorld() {
  static World world;
  return world;
}

// A CObjectDef pointer in these tests is the address of a TestObject in disguise, so pass pointers
// that came from ObjectGet. Null stays null, which the parent walks rely on.
inline TestObject* AsObject(const CObjectDef* def) {
  return reinterpret_cast<TestObject*>(const_cast<CObjectDef*>(def));
}

inline CObjectDef* ObjectGet(int32_t index) {
  auto it = TheWorld().objects.find(index);
  return it == TheWorld().objects.end() ? nullptr : reinterpret_cast<CObjectDef*>(it->second.get());
}

inline bool ObjectInfo(const CObjectDef* def, InstanceObjectInfo* out) {
  *out = AsObject(def)->info;
  return true;
}

// Enters the instance in its object's own list, then in the all list of that object and of each
// ancestor. With object 2 under parent 1, an instance of 2 lands in own of 2 and in all of both 2
// and 1. A negative or unregistered parent index ends the walk, so a parent chain must not form a
// loop.
inline void ObjectAdd(CObjectDef* def, CInstance* instance) {
  TestObject* o = AsObject(def);
  o->own.push_back(instance);
  for (TestObject* a = o; a != nullptr;) {
    a->all.push_back(instance);
    a = a->info.parentIndex >= 0 ? AsObject(ObjectGet(a->info.parentIndex)) : nullptr;
  }
}

inline void EraseFrom(std::vector<CInstance*>& list, CInstance* instance) {
  list.erase(std::remove(list.begin(), list.end(), instance), list.end());
}

// Walks the same chain as ObjectAdd. If a parent index changed between the two calls, the former
// ancestors would keep the pointer in their all lists.
inline void ObjectRemove(CObjectDef* def, CInstance* instance) {
  TestObject* o = AsObject(def);
  EraseFrom(o->own, instance);
  for (TestObject* a = o; a != nullptr;) {
    EraseFrom(a->all, instance);
    a = a->info.parentIndex >= 0 ? AsObject(ObjectGet(a->info.parentIndex)) : nullptr;
  }
}

inline void ObjectForEach(CObjectDef* def, InstanceVisitor visit, void* context) {
  // The walk runs over a copy, so a visitor may cause instances to be added or removed without
  // upsetting the iteration. Instances added meanwhile are not visited, and removed ones still
  // are, so they must not be deleted before their turn.
  std::vector<CInstance*> copy = AsObject(def)->all;
  for (CInstance* i : copy)
    if (!visit(i, context)) return;
}

// On a miss, out is left untouched, so callers must test the result first.
inline bool SpriteGet(int32_t index, InstanceSpriteInfo* out) {
  auto it = TheWorld().sprites.find(index);
  if (it == TheWorld().sprites.end()) return false;
  *out = it->second;
  return true;
}

inline const char* SpriteName(int32_t index) { return TheWorld().sprites.count(index) ? "spr_test" : nullptr; }

inline bool PrecisePoint(int32_t, int32_t, const InstanceBBox*, int32_t x, int32_t y, int32_t px, int32_t py, float,
                         float, float) {
  World& w = TheWorld();
  ++w.preciseCalls;
  w.preciseArgs[0] = x;
  w.preciseArgs[1] = y;
  w.preciseArgs[2] = px;
  w.preciseArgs[3] = py;
  return w.preciseAnswer;
}

// Path 0: a straight line from (0, 0) to (100, 0), speed factor 100.
inline float PathLength(int32_t path) { return path == 0 ? 100.0f : 0.0f; }
// The path index is ignored and t is not clamped: 0.25 gives x = 25, and 1.5 would give 150.
inline void PathPosition(int32_t, float t, float* x, float* y, float* f) {
  *x = 100.0f * t;
  *y = 0.0f;
  *f = 100.0f;
}

inline InstanceList* ActiveList() { return TheWorld().hasRoom ? &TheWorld().active : nullptr; }
inline void MarkDirty(CInstance*) { ++TheWorld().markDirtyCalls; }
inline void TreeRemove(CInstance*) { ++TheWorld().removeCalls; }
inline void Rebuild() { ++TheWorld().rebuildRequests; }
inline bool LayerFind(int32_t id, bool* runnerMade) {
  auto it = TheWorld().layers.find(id);
  if (it == TheWorld().layers.end()) return false;
  *runnerMade = it->second;
  return true;
}
// Sets the id and the flag together without checking that the layer is registered. LayerRemove
// clears just the flag, so layerId still shows the last layer afterwards.
inline void LayerAdd(int32_t id, CInstance* instance) {
  instance->layerId = id;
  instance->instanceFlags |= INSTANCE_ON_LAYER;
}
inline void LayerRemove(CInstance* instance) { instance->instanceFlags &= ~INSTANCE_ON_LAYER; }

// The old tail is read before it is replaced. In an empty list the instance becomes both head and
// tail. An instance must not be appended twice, as its links would be overwritten.
inline void AppendToRoom(CInstance* instance) {
  InstanceList& l = TheWorld().active;
  instance->prevInRoom = l.tail;
  instance->nextInRoom = nullptr;
  if (l.tail != nullptr)
    l.tail->nextInRoom = instance;
  else
    l.head = instance;
  l.tail = instance;
  ++l.count;
}

// A 16 x 16 sprite with its box covering every pixel.
inline InstanceSpriteInfo Square16(int32_t originX = 0, int32_t originY = 0) {
  InstanceSpriteInfo s = {};
  s.width = 16;
  s.height = 16;
  s.bboxLeft = 0;
  s.bboxTop = 0;
  // Box edges are inclusive, so the last column of a 16-pixel width is 15.
  s.bboxRight = 15;
  s.bboxBottom = 15;
  s.originX = originX;
  s.originY = originY;
  s.frameCount = 1;
  return s;
}

// Registers the world and deletes every instance made through it on Remove.
class WorldFixture {
 public:
  // Instances made here have no variable storage unless a test registers
  // variable names itself.
  void Install() {
    Value_SetVariableNameHooks(nullptr);
    World& w = TheWorld();
    // Destroys the objects of the previous test and zeroes the counters. The World itself stays at
    // the same address.
    w = World{};
    // Static, because the hooks are registered by address and must outlive this call. Zeroing the
    // table first leaves hooks that are not assigned here null.
    static const InstanceResourceHooks resources = [] {
      InstanceResourceHooks h = {};
      h.objectGet = ObjectGet;
      h.objectInfo = ObjectInfo;
      h.objectAddInstance = ObjectAdd;
      h.objectRemoveInstance = ObjectRemove;
      h.objectForEachInstance = ObjectForEach;
      h.spriteGet = SpriteGet;
      h.spriteName = SpriteName;
      h.precisePoint = PrecisePoint;
      h.pathLength = PathLength;
      h.pathPosition = PathPosition;
      return h;
    }();
    Instance_SetResourceHooks(&resources);
    static const InstanceRoomHooks room = [] {
      InstanceRoomHooks h = {};
      h.activeList = ActiveList;
      h.collisionMarkDirty = MarkDirty;
      h.collisionRemove = TreeRemove;
      h.requestListRebuild = Rebuild;
      h.layerFind = LayerFind;
      h.layerAdd = LayerAdd;
      h.layerRemove = LayerRemove;
      return h;
    }();
    Instance_SetRoomHooks(&room);
    g_InstanceOptions = {false, false};
  }

  void Remove() {
    // Instances go first, while the hooks are still registered, so whatever their destruction asks
    // of the room or the objects is answered by this world.
    for (CInstance* i : made_) delete i;
    made_.clear();
    // These lists are globals that outlive the fixture; freeing them keeps one test's entries out
    // of the next.
    InstancePendingList_Free(&PendingObjectChangeList);
    InstancePendingList_Free(&PendingActivationList);
    InstancePendingList_Free(&PendingDepthChangeList);
    Instance_SetResourceHooks(nullptr);
    Instance_SetRoomHooks(nullptr);
    g_InstanceOptions = {false, false};
  }

  TestObject* AddObject(int32_t index, const char* name, int32_t parent = -1, uint32_t flags = OBJECT_VISIBLE,
                        int32_t sprite = -1, float depth = 0.0f) {
    auto o = std::make_unique<TestObject>();
    o->name = name;
    o->info = InstanceObjectInfo{nullptr, index, parent, flags, sprite, depth, -1, false};
    // Taken before the move below empties the unique_ptr. The map owns the object, and adding the
    // same index again destroys the earlier one.
    TestObject* raw = o.get();
    TheWorld().objects[index] = std::move(o);
    // Points into the object's own string, so changing name later requires setting this pointer
    // again.
    raw->info.name = raw->name.c_str();
    return raw;
  }

  // An instance deleted on Remove (unless the test deletes it and says so).
  CInstance* Make(float x, float y, int32_t id = 100001, int32_t object = -1, bool inRoom = false) {
    // Calls that leave the id at its default all produce 100001; pass distinct ids when a test
    // tells instances apart by id.
    auto* i = new CInstance(x, y, id, object, true);
    made_.push_back(i);
    if (inRoom) AppendToRoom(i);
    return i;
  }

  // Needed when a test deletes an instance itself, or Remove would delete it a second time. It
  // does not unlink the instance from the room list.
  void Forget(CInstance* i) { made_.erase(std::remove(made_.begin(), made_.end(), i), made_.end()); }

 private:
  std::vector<CInstance*> made_;
};

class InstanceWorldTest : public ::testing::Test {
 protected:
  void SetUp() override { world_.Install(); }
  void TearDown() override { world_.Remove(); }

  TestObject* AddObject(int32_t index, const char* name, int32_t parent = -1, uint32_t flags = OBJECT_VISIBLE,
                        int32_t sprite = -1, float depth = 0.0f) {
    return world_.AddObject(index, name, parent, flags, sprite, depth);
  }
  CInstance* Make(float x, float y, int32_t id = 100001, int32_t object = -1, bool inRoom = false) {
    return world_.Make(x, y, id, object, inRoom);
  }
  void Forget(CInstance* i) { world_.Forget(i); }

  WorldFixture world_;
};

}  // namespace instancetest
