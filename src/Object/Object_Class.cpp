// CObjectDef: one object's definition, its event map with shared records, its
// instance lists and the walks over its ancestors and descendants.
#include "Object/Object_Class.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Code/Code_Main.h"
#include "Javascript/Instance.h"
#include "Platform/MemoryManager.h"
#include "Runner/GameData_Image.h"

// ---- Event records and maps ---------------------------------------------------

CEvent::~CEvent() { delete code; }

void Event_Retain(CEvent* record) {
  if (record != nullptr) ++record->references;
}

void Event_Release(CEvent* record) {
  // A new record starts at zero references, so one released without ever being retained drops to
  // -1; testing for zero or less frees that one too.
  if (record != nullptr && --record->references <= 0) delete record;
}

// The count follows entries, not maps: a record stored under three keys of one map holds three
// references.
void EventMap_Insert(EventMap* map, int64_t key, CEvent* record) {
  if (CEvent** held = map->Lookup(key)) {
    // The entry already counts its reference, so storing the same record again must leave the
    // count alone.
    if (*held == record) return;
    Event_Retain(record);
    Event_Release(*held);
    *held = record;
    return;
  }
  if (map->Insert(key, record)) Event_Retain(record);
}

bool EventMap_Remove(EventMap* map, int64_t key) {
  CEvent* removed = nullptr;
  if (!map->Delete(key, nullptr, &removed)) return false;
  Event_Release(removed);
  return true;
}

void EventMap_Clear(EventMap* map) {
  // Releases once per entry, which balances a record listed under several keys. The map still
  // holds the pointers during this walk, so it is emptied only afterwards.
  map->ForEach([](int64_t, CEvent* record) { Event_Release(record); });
  map->Clear();
}

// ---- CObjectDef -----------------------------------------------------------------

CObjectDef::CObjectDef(int32_t objectIndex) : index(objectIndex) {}

CObjectDef::~CObjectDef() { Clear(); }

void CObjectDef::SetDefaults() {
  parent = nullptr;
  usesPhysics = sensor = awake = kinematic = false;
  collisionShape = collisionGroup = 0;
  density = restitution = linearDamping = angularDamping = friction = 0.0f;
  physicsPointCount = 0;
  // Plain assignment also drops OBJDEF_TREE_MARK and OBJDEF_SPREAD_DONE, so a cleared object can
  // have its collision events spread again.
  flags = OBJDEF_VISIBLE | OBJDEF_COLLISIONS_ENABLED;
  spriteIndex = -1;
  depth = 0;
  parentIndex = -1;
  maskIndex = -1;
}

// Returns the object to its defaults but leaves index and children as they are.
void CObjectDef::Clear() {
  MemFree(name);
  name = nullptr;
  instances.Clear();
  instancesRecursive.Clear();
  EventMap_Clear(&events);
  // The points come from malloc in Load, unlike the name, which belongs to the memory manager;
  // each must go back to its own allocator.
  free(physicsPoints);
  physicsPoints = nullptr;
  SetDefaults();
}

// Null or empty text leaves the name null. The old name is freed before the copy, so text must not
// point into it.
void CObjectDef::SetName(const char* text) {
  MemFree(name);
  name = nullptr;
  if (text == nullptr || text[0] == '\0') return;
  size_t length = strlen(text);
  name = static_cast<char*>(MemAlloc(length + 1));
  if (name != nullptr) memcpy(name, text, length + 1);
}

void CObjectDef::TakeName(char* text) {
  MemFree(name);
  name = text;
}

namespace {

// Failure sticks: the first bad read writes the message and clears ok, and later reads return 0
// without touching either. Load can therefore read a run of fields and test ok once.
struct RecordReader {
  const GameDataView& view;
  char* error;
  size_t errorSize;
  int32_t objectIndex;
  bool ok = true;

  uint32_t U32(uint64_t offset) {
    uint32_t value = 0;
    if (ok && !view.ReadU32(offset, &value)) {
      snprintf(error, errorSize, "Chunk OBJT: object %d reads past the end of the file at offset %llu", objectIndex,
               static_cast<unsigned long long>(offset));
      ok = false;
    }
    return ok ? value : 0;
  }
  int32_t I32(uint64_t offset) { return static_cast<int32_t>(U32(offset)); }
  float F32(uint64_t offset) {
    uint32_t bits = U32(offset);
    float f;
    // Copies the bits unchanged into the float; a cast would convert the integer's value instead.
    memcpy(&f, &bits, sizeof f);
    return f;
  }
  // A list of count words at offset: false when it would leave the image.
  bool Fits(uint64_t offset, uint64_t count) {
    if (ok && !view.Contains(offset, count * 4)) {
      snprintf(error, errorSize, "Chunk OBJT: object %d has a list of %llu entries that runs past the end of the file",
               objectIndex, static_cast<unsigned long long>(count));
      ok = false;
    }
    return ok;
  }
};

}  // namespace

// Resets the object first, name included, so a name has to be set after this call. A false return
// can leave fields and events partly filled.
bool CObjectDef::Load(const GameDataView& view, uint32_t offset, int32_t bytecodeVersion, char* error,
                      size_t errorSize) {
  Clear();
  RecordReader r{view, error, errorSize, index};
  uint64_t at = offset;
  uint32_t sprite = r.U32(at + 4);
  // Bit 31 is a marker only when bits 28 to 30 are clear: 0x80000005 becomes sprite 5 with the
  // marker recorded, while 0xFFFFFFFF passes untouched and stays -1.
  if ((sprite & 0x70000000u) == 0) {
    g_ObjectMarkerWord |= sprite & 0x80000000u;
    sprite &= 0x7FFFFFFFu;
  }
  spriteIndex = static_cast<int32_t>(sprite);
  // Visible is on by default and needs clearing as well; the solid and persistent bits are off
  // after Clear and only ever need setting.
  if (r.U32(at + 8) != 0) flags |= OBJDEF_VISIBLE; else flags &= ~OBJDEF_VISIBLE;
  if (r.U32(at + 12) != 0) flags |= OBJDEF_SOLID;
  depth = r.I32(at + 16);
  if (r.U32(at + 20) != 0) flags |= OBJDEF_PERSISTENT;
  parentIndex = r.I32(at + 24);
  maskIndex = r.I32(at + 28);
  uint64_t events = at + 32;
  if (bytecodeVersion >= 6) {
    usesPhysics = r.U32(at + 32) != 0;
    sensor = r.U32(at + 36) != 0;
    collisionShape = r.I32(at + 40);
    density = r.F32(at + 44);
    restitution = r.F32(at + 48);
    collisionGroup = r.I32(at + 52);
    linearDamping = r.F32(at + 56);
    angularDamping = r.F32(at + 60);
    uint32_t points = r.U32(at + 64);
    uint64_t pointsAt;
    if (bytecodeVersion >= 9) {
      friction = r.F32(at + 68);
      awake = r.U32(at + 72) != 0;
      kinematic = r.U32(at + 76) != 0;
      // Three extra words precede the points from version 9 on. With two points the event table
      // then starts at record offset 80 + 16 = 96, against 68 + 16 = 84 for version 8.
      pointsAt = at + 80;
    } else {
      friction = 0.2f;
      awake = true;
      kinematic = false;
      pointsAt = at + 68;
    }
    // Also false when an earlier read failed, so the allocation and the raw copy below never work
    // from a bad count.
    if (!r.Fits(pointsAt, uint64_t(points) * 2)) return false;
    physicsPointCount = static_cast<int32_t>(points);
    if (points > 0) {
      physicsPoints = static_cast<float*>(malloc(size_t(points) * 2 * sizeof(float)));
      if (physicsPoints == nullptr) {
        snprintf(error, errorSize, "Chunk OBJT: object %d: no memory for %u physics points", index, points);
        physicsPointCount = 0;
        return false;
      }
      memcpy(physicsPoints, view.Image() + pointsAt, size_t(points) * 2 * sizeof(float));
    }
    events = pointsAt + uint64_t(points) * 8;
  }
  if (!r.ok) return false;

  // The table has levels of offsets: one list per event type, its position being the type number;
  // each list holds a count and entry offsets; each entry holds a subtype, an action count and
  // action offsets. Only the first action is read, for its code index.
  uint32_t types = r.U32(events);
  if (!r.Fits(events + 4, types)) return false;
  bool makeCode = CompiledMode || Code_HasChunk();
  for (uint32_t type = 0; type < types && r.ok; ++type) {
    uint32_t list = r.U32(events + 4 + 4 * uint64_t(type));
    uint32_t count = r.U32(list);
    if (!r.Fits(uint64_t(list) + 4, count)) return false;
    for (uint32_t e = 0; e < count && r.ok; ++e) {
      uint32_t entry = r.U32(uint64_t(list) + 4 + 4 * uint64_t(e));
      int32_t subtype = r.I32(entry);
      uint32_t actions = r.U32(uint64_t(entry) + 4);
      int32_t codeIndex = -1;
      if (actions > 0) {
        uint32_t action = r.U32(uint64_t(entry) + 8);
        codeIndex = r.I32(uint64_t(action) + 32);
      }
      // Tested before anything is allocated, so a failed read never produces a record.
      if (!r.ok) return false;
      // Without code the record is still inserted, so HasEvent reports the event either way.
      CCode* code = (makeCode && actions > 0) ? new CCode(codeIndex, 0) : nullptr;
      // The local named events is a file offset, hence the explicit this. A repeated type and
      // subtype replaces the earlier record, which is released.
      EventMap_Insert(&this->events, EventKey(int32_t(type), subtype), new CEvent(code, index));
    }
  }
  return r.ok;
}

// Filters out inherited records by owner. A collision entry spread from this object's own event
// still passes, because it shares that record.
CEvent* CObjectDef::FindOwnEvent(int32_t type, int32_t subtype) const {
  CEvent* record = FindEvent(type, subtype);
  return record != nullptr && record->owner == index ? record : nullptr;
}

void CObjectDef::AddInstance(CInstance* instance) {
  instances.Add(instance);
  // Starts at the object itself, so its recursive list includes its own instances. objectListings
  // rises by one however long the chain is.
  for (CObjectDef* d = this; d != nullptr; d = d->parent) d->instancesRecursive.Add(instance);
  ++instance->objectListings;
}

void CObjectDef::RemoveInstance(CInstance* instance) {
  // An instance on no object's list (a copy made to carry an instance
  // between rooms, one never placed) costs no walk of the lists.
  if (instance->objectListings == 0) return;
  if (InstanceNodeList::Node* node = instances.Find(instance)) {
    instances.RemoveNode(node);
    --instance->objectListings;
  }
  // Follows the parent pointers as they stand now; the recursive list of a former ancestor is not
  // reached.
  for (CObjectDef* d = this; d != nullptr; d = d->parent) d->instancesRecursive.Remove(instance);
}

bool CObjectDef::HasAncestor(int32_t ancestor) const {
  // Goes through parentIndex and the table instead of the parent pointers, so it does not depend
  // on linking. The object does not count as its own ancestor.
  for (CObjectDef* d = Object_Get(parentIndex); d != nullptr; d = Object_Get(d->parentIndex))
    if (d->index == ancestor) return true;
  return false;
}

void CObjectDef::RemoveInheritedEvents() {
  // Keys are gathered first because removing entries would change the map while ForEach walks it.
  std::vector<int64_t> inherited;
  events.ForEach([&](int64_t key, CEvent* record) {
    if (record == nullptr || record->owner != index) inherited.push_back(key);
  });
  for (int64_t key : inherited) EventMap_Remove(&events, key);
}

void CObjectDef::MarkTree() {
  flags |= OBJDEF_TREE_MARK;
  children.ForEach([](int32_t, CObjectDef* child) {
    // A child that is already marked or carries OBJDEF_COLLISION_PAIR is skipped together with its
    // whole subtree.
    if (child != nullptr && (child->flags & (OBJDEF_COLLISION_PAIR | OBJDEF_TREE_MARK)) == 0) child->MarkTree();
  });
}

namespace {

// Gives every descendant of `other` the collision key with the record, unless
// the map has that key already; such a descendant and its subtree are skipped.
void SpreadOver(EventMap* map, const CObjectDef* other, CEvent* record) {
  other->children.ForEach([&](int32_t, CObjectDef* child) {
    if (child == nullptr) return;
    int64_t key = EventKey(EVENT_COLLISION, child->index);
    // Keeps the closer event. If the map has collisions with 5 and its child 7, and 7 has child 9,
    // the walk from 5 stops at 7 and 9 gets the record of 7, whichever pair is handled first.
    if (map->Contains(key)) return;
    EventMap_Insert(map, key, record);
    SpreadOver(map, child, record);
  });
}

}  // namespace

// Needs the children maps and parent pointers linked beforehand. The done flag limits the work to
// one pass per object until the flag is cleared.
void CObjectDef::SpreadCollisionEvents() {
  if ((flags & OBJDEF_SPREAD_DONE) != 0) return;
  // The parent goes first so that the copy below sees its map with the spread entries already in
  // it.
  if (parent != nullptr && (parent->flags & OBJDEF_SPREAD_DONE) == 0) parent->SpreadCollisionEvents();
  struct Pair {
    CEvent* record;
    CObjectDef* other;
  };
  // Collected before spreading, since SpreadOver inserts into the map being walked. The bare
  // record pointers stay valid because spreading adds absent keys and replaces nothing.
  std::vector<Pair> pairs;
  pairs.reserve(256);
  events.ForEach([&](int64_t key, CEvent* record) {
    if (EventKey_Type(key) != EVENT_COLLISION) return;
    CObjectDef* other = Object_Get(EventKey_Subtype(key));
    if (other != nullptr && other->children.count > 0) pairs.push_back({record, other});
  });
  for (const Pair& p : pairs) SpreadOver(&events, p.other, p.record);
  if (parent != nullptr) {
    parent->events.ForEach([&](int64_t key, CEvent* record) {
      if (EventKey_Type(key) != EVENT_COLLISION || !Object_Exists(EventKey_Subtype(key))) return;
      // The object's own and spread entries win over the parent's; a copied entry shares the
      // record, so its owner remains the defining object.
      if (!events.Contains(key)) EventMap_Insert(&events, key, record);
    });
  }
  flags |= OBJDEF_SPREAD_DONE;
}
