// The object table: loading OBJT, linking parents and events, adding and
// deleting objects at run time, the parent change, and the services the
// object table offers to the instance layer and to error reports.
//
// The table is a chained hash of 512 buckets keyed by object index; lookups of
// an index with no node (or a node with no definition) name no object.
#include <cstdio>
#include <cstring>
#include <vector>

#include "Base/Console.h"
#include "Code/Code_Error.h"
#include "Code/Code_Services.h"
#include "Code/Variable_GameLinks.h"
#include "Javascript/Instance.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Object/Object_Lists.h"
#include "Platform/MemoryManager.h"
#include "Runner/GameData_Image.h"
#include "Support/Clock.h"

Hash<CObjectDef*>* g_ObjectHash = nullptr;
int32_t g_ObjectNumber = 0;
uint32_t g_ObjectMarkerWord = 0;

namespace {

constexpr int32_t kTableBuckets = 512;
constexpr int32_t kMaxParentIndex = 99999;

ObjectRoomHooks g_roomHooks = {};

// The instances of a definition about to be freed forget it, so none of them
// reaches the freed definition when it is deleted later.
void DetachInstances(CObjectDef* def) {
  for (CInstance* instance : def->instances) {
    if (instance->object == def) instance->object = nullptr;
    if (instance->previousObject == def) instance->previousObject = nullptr;
  }
}

void DeleteAllDefinitions() {
  if (g_ObjectHash == nullptr) return;
  for (auto& node : *g_ObjectHash) {
    if (node.value != nullptr) DetachInstances(node.value);
    delete node.value;
    node.value = nullptr;
  }
  g_ObjectHash->Clear(HASH_DISPOSE_KEEP);
}

template <typename F>
void ForEachObject(F&& f) {
  if (g_ObjectHash == nullptr) return;
  for (auto& node : *g_ObjectHash)
    if (node.value != nullptr) f(node.value);
}

// The object at the end of `steps` parent links from `start`, or null when the
// chain ends first.
CObjectDef* WalkUp(CObjectDef* start, int32_t steps) {
  CObjectDef* d = start;
  for (int32_t i = 0; i < steps && d != nullptr; ++i) d = d->parent;
  return d;
}

// A loop of parent pointers: every object on it loses its parent, so no later
// walk can run forever, and the first one found is named.
bool RefuseParentLoops(char* error, size_t errorSize) {
  int32_t objects = g_ObjectHash != nullptr ? g_ObjectHash->count : 0;
  CObjectDef* looping = nullptr;
  ForEachObject([&](CObjectDef* def) {
    if (looping == nullptr) looping = WalkUp(def, objects + 1);
  });
  if (looping == nullptr) return true;
  snprintf(error, errorSize, "Chunk OBJT: the parent chain of object %s (%d) loops back on itself",
           looping->name != nullptr ? looping->name : "<unnamed>", looping->index);
  std::vector<CObjectDef*> loop;
  CObjectDef* d = looping;
  do {
    loop.push_back(d);
    d = d->parent;
  } while (d != looping);
  for (CObjectDef* member : loop) {
    member->parent = nullptr;
    member->parentIndex = -1;
  }
  return false;
}

// Takes the instances of the object and of all its descendants off the all
// lists of the object's ancestors; returns them.
std::vector<CInstance*> LeaveAncestorLists(CObjectDef* def) {
  std::vector<CInstance*> leaving(def->instancesRecursive.begin(), def->instancesRecursive.end());
  for (CObjectDef* a = def->parent; a != nullptr; a = a->parent)
    for (CInstance* instance : leaving) a->instancesRecursive.Remove(instance);
  return leaving;
}

const char* ObjectNameForReports(int32_t index) { return Object_GetName(index); }

bool ObjectInfo(const CObjectDef* object, InstanceObjectInfo* out) {
  out->name = object->name;
  out->index = object->index;
  out->parentIndex = object->parentIndex;
  out->flags = object->flags;
  out->spriteIndex = object->spriteIndex;
  out->depth = static_cast<float>(object->depth);
  out->maskIndex = object->maskIndex;
  out->physics = object->usesPhysics;
  return true;
}

bool ObjectPhysicsShape(const CObjectDef* object, InstancePhysicsShape* out) {
  if (!object->usesPhysics) return false;
  out->kind = object->collisionShape;
  out->points = object->physicsPoints;
  out->pointCount = object->physicsPointCount;
  return true;
}

void ObjectForEachInstance(CObjectDef* object, InstanceVisitor visit, void* context) {
  for (auto* n = object->instancesRecursive.head; n != nullptr;) {
    auto* next = n->next;
    if (!visit(n->item, context)) return;
    n = next;
  }
}

}  // namespace

void Object_CreateTable() {
  Object_FreeAll();
  g_ObjectHash = new Hash<CObjectDef*>(kTableBuckets, HASH_DISPOSE_KEEP);
  g_ObjectNumber = 0;
  g_ObjectMarkerWord = 0;
  Object_RegisterServices();
}

bool Object_Load(const GameDataView& view, const Chunk& chunk, int32_t bytecodeVersion, char* error,
                 size_t errorSize) {
  if (g_ObjectHash == nullptr) Object_CreateTable();
  uint32_t count = 0;
  if (!view.ReadU32(chunk.offset, &count) || uint64_t(count) * 4 + 4 > chunk.length) {
    snprintf(error, errorSize, "Chunk OBJT: its object count does not fit the chunk");
    return false;
  }
  g_ObjectNumber = static_cast<int32_t>(count);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t offset = 0;
    view.ReadU32(uint64_t(chunk.offset) + 4 + 4 * uint64_t(i), &offset);
    if (offset == 0) continue;
    auto* def = new CObjectDef(static_cast<int32_t>(i));
    g_ObjectHash->Insert(def->index, def);
    if (!def->Load(view, offset, bytecodeVersion, error, errorSize)) return false;
    uint32_t nameOffset = 0;
    const char* name = nullptr;
    if (!view.ReadU32(offset, &nameOffset) || !view.String(nameOffset, &name)) {
      snprintf(error, errorSize, "Chunk OBJT: the name of object %u lies outside the file", i);
      return false;
    }
    def->SetName(name);
  }
  return Object_LinkParentsAndEvents(error, errorSize);
}

bool Object_LinkParentsAndEvents(char* error, size_t errorSize) {
  ForEachObject([](CObjectDef* def) {
    def->parent = nullptr;
    if (def->parentIndex < 0 || def->parentIndex > kMaxParentIndex) return;
    CObjectDef* parent = Object_Get(def->parentIndex);
    if (parent == nullptr) return;
    def->parent = parent;
    parent->children.Insert(def->index, def);
  });
  if (!RefuseParentLoops(error, errorSize)) return false;

  int64_t start = Timing_Now();
  ForEachObject([](CObjectDef* def) {
    for (CObjectDef* a = Object_Get(def->parentIndex); a != nullptr; a = Object_Get(a->parentIndex)) {
      a->events.ForEach([&](int64_t key, CEvent* record) {
        if (!def->events.Contains(key)) EventMap_Insert(&def->events, key, record);
      });
    }
  });
  ForEachObject([](CObjectDef* def) { def->SpreadCollisionEvents(); });
  ReleaseConsole.Output("Collision Event time(microsecs)=%ld\n", static_cast<long>(Timing_Now() - start));
  return true;
}

bool Object_Prepare() {
  DebugConsole.Output("Preparing %d objects:\n", g_ObjectNumber);
  return true;
}

CObjectDef* Object_Get(int32_t index) {
  if (g_ObjectHash == nullptr) return nullptr;
  auto* node = g_ObjectHash->Find(index);
  return node != nullptr ? node->value : nullptr;
}

bool Object_Exists(int32_t index) { return Object_Get(index) != nullptr; }

const char* Object_GetName(int32_t index) {
  CObjectDef* def = Object_Get(index);
  return def != nullptr ? def->name : "<undefined>";
}

int32_t Object_Find(const char* name) {
  if (name == nullptr || g_ObjectHash == nullptr) return -1;
  for (auto& node : *g_ObjectHash)
    if (node.value != nullptr && node.value->name != nullptr && strcmp(node.value->name, name) == 0)
      return node.value->index;
  return -1;
}

int32_t Object_Add() {
  if (g_ObjectHash == nullptr) Object_CreateTable();
  int32_t index = g_ObjectNumber;
  auto* def = new CObjectDef(index);
  char name[32];
  snprintf(name, sizeof name, "__newobject%d", index);
  def->SetName(name);
  g_ObjectHash->Insert(index, def);
  ++g_ObjectNumber;
  return index;
}

void Object_Delete(int32_t index) {
  CObjectDef* def = Object_Get(index);
  if (def == nullptr) return;
  // The chain is cut here: a later removal of a descendant's instance follows
  // the cut chain and could no longer take it off the ancestors' lists.
  LeaveAncestorLists(def);
  DetachInstances(def);
  if (def->parent != nullptr) def->parent->children.Delete(index);
  def->children.ForEach([](int32_t, CObjectDef* child) {
    if (child != nullptr) child->parent = nullptr;
  });
  g_ObjectHash->Delete(index, HASH_DISPOSE_KEEP);
  delete def;
}

void Object_FreeAll() {
  DeleteAllDefinitions();
  delete g_ObjectHash;
  g_ObjectHash = nullptr;
  g_ObjectNumber = 0;
}

void Object_Shutdown() {}

void Object_ClearAllInstanceLists() {
  ForEachObject([](CObjectDef* def) {
    def->instances.Clear();
    def->instancesRecursive.Clear();
  });
}

bool Object_SetParent(int32_t index, int32_t parentIndex) {
  CObjectDef* def = Object_Get(index);
  if (def == nullptr) return false;
  CObjectDef* parent = Object_Get(parentIndex);
  if (parent != nullptr && (parent == def || parent->HasAncestor(index))) {
    char text[512];
    snprintf(text, sizeof text,
             "object_set_parent: object %s cannot take %s as its parent: %s is %s, so the parent chain would loop",
             def->name != nullptr ? def->name : "<unnamed>", parent->name != nullptr ? parent->name : "<unnamed>",
             parent->name != nullptr ? parent->name : "<unnamed>",
             parent == def ? "the object itself" : "one of its descendants");
    Error_Show(text, false);
    return false;
  }
  // The instances of the object and its descendants leave the all lists of
  // the old ancestors and join those of the new ones.
  std::vector<CInstance*> moving = LeaveAncestorLists(def);
  if (def->parent != nullptr) def->parent->children.Delete(index);
  def->parentIndex = parentIndex;
  def->parent = nullptr;
  ++g_InstanceWalkSerial;  // which objects an instance is of
  ForEachObject([](CObjectDef* d) {
    d->RemoveInheritedEvents();
    d->flags &= ~OBJDEF_SPREAD_DONE;
  });
  char error[256];
  Object_LinkParentsAndEvents(error, sizeof error);  // no loop can form: refused above
  for (CObjectDef* a = def->parent; a != nullptr; a = a->parent)
    for (CInstance* instance : moving) a->instancesRecursive.Add(instance);
  Object_BuildEventLists();
  // An object below one the collision tree tracks is tracked too: a new
  // instance marks its object so when it is made, and the objects whose
  // instances exist already are marked here, so that the room can file them
  // (Collision_FileTracked).
  ForEachObject([](CObjectDef* d) {
    if ((d->flags & (OBJDEF_COLLISION_PAIR | OBJDEF_TREE_MARK)) != 0) return;
    for (CObjectDef* a = d->parent; a != nullptr; a = a->parent)
      if ((a->flags & (OBJDEF_COLLISION_PAIR | OBJDEF_TREE_MARK)) != 0) {
        d->flags |= OBJDEF_TREE_MARK;
        return;
      }
  });
  return true;
}

void Object_SetRoomHooks(const ObjectRoomHooks* hooks) { g_roomHooks = hooks != nullptr ? *hooks : ObjectRoomHooks{}; }

InstanceList* Object_RoomDeactivatedList() {
  return g_roomHooks.deactivatedList != nullptr ? g_roomHooks.deactivatedList() : nullptr;
}

void Object_RegisterServices() {
  InstanceResourceHooks resources = Instance_Resources();
  resources.objectGet = Object_Get;
  resources.objectInfo = ObjectInfo;
  resources.objectAddInstance = [](CObjectDef* object, CInstance* instance) { object->AddInstance(instance); };
  resources.objectRemoveInstance = [](CObjectDef* object, CInstance* instance) { object->RemoveInstance(instance); };
  resources.objectPhysicsShape = ObjectPhysicsShape;
  resources.objectForEachInstance = ObjectForEachInstance;
  Instance_SetResourceHooks(&resources);

  CodeServiceHooks services = Code_Services();
  services.eventName = Event_GetName;
  services.objectName = ObjectNameForReports;
  Code_SetServiceHooks(&services);

  GameLinkHooks game = GameLinks();
  game.findResource[GAME_RESOURCE_OBJECT] = Object_Find;
  game.performEventAll = PerformEventAll;
  GameLinks_SetHooks(&game);
}
