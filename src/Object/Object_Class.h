// Object definitions: one CObjectDef per object of the game, with its parent
// and children, its event map and the lists of its live instances, kept in one
// table keyed by object index.
//
// Invariants:
// - An event map maps (type << 32 | sign-extended subtype) to an event record.
//   After linking it also holds the entries an object inherits from its
//   ancestors (nearest ancestor first) and the collision entries spread over
//   the descendants of the other object; those entries share the record of
//   the object that defines the event, and the record's owner stays that
//   object. Every map holding a record counts one reference on it, so a record
//   is freed exactly once, by whichever map lets go of it last.
// - Parent chains never loop: a data file whose chains loop is refused at
//   load, and a parent change that would close a loop is refused. Every walk
//   up the ancestors relies on this.
// - The own list holds the instances of exactly this object; the all list of
//   an object holds the instances of the object and of every descendant, in
//   the order they were added.
// - The object count is the number of object slots (the OBJT count, one more
//   per Object_Add), not the number of live definitions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "Platform/Hash.h"
#include "Platform/RobinHoodMap.h"
#include "Platform/SLinkedList.h"

class CCode;
class CInstance;
class GameDataView;
struct Chunk;

// Counts the changes that walks of an object's instances read (kept by the
// instance layer, Javascript/Instance.h).
extern uint64_t g_InstanceWalkSerial;

// Object flag bits.
constexpr uint32_t OBJDEF_SOLID = 0x01;
constexpr uint32_t OBJDEF_VISIBLE = 0x02;
constexpr uint32_t OBJDEF_PERSISTENT = 0x04;
constexpr uint32_t OBJDEF_COLLISION_PAIR = 0x08;
constexpr uint32_t OBJDEF_COLLISIONS_ENABLED = 0x10;
constexpr uint32_t OBJDEF_TREE_MARK = 0x20;
constexpr uint32_t OBJDEF_SPREAD_DONE = 0x40;

// Event types.
enum EventType : int32_t {
  EVENT_CREATE = 0,
  EVENT_DESTROY = 1,
  EVENT_ALARM = 2,
  EVENT_STEP = 3,
  EVENT_COLLISION = 4,
  EVENT_KEYBOARD = 5,
  EVENT_MOUSE = 6,
  EVENT_OTHER = 7,
  EVENT_DRAW = 8,
  EVENT_KEYPRESS = 9,
  EVENT_KEYRELEASE = 10,
  EVENT_TRIGGER = 11,
  EVENT_CLEANUP = 12,
  EVENT_GESTURE = 13,
  EVENT_PRECREATE = 14,
};

// The Other event subtypes the run state performs.
enum OtherEvent : int32_t {
  OTHER_OUTSIDE_ROOM = 0,
  OTHER_GAME_START = 2,
  OTHER_GAME_END = 3,
  OTHER_ROOM_START = 4,
  OTHER_ROOM_END = 5,
  OTHER_NO_MORE_LIVES = 6,
  OTHER_END_OF_PATH = 8,
  OTHER_NO_MORE_HEALTH = 9,
};

inline int64_t EventKey(int32_t type, int32_t subtype) {
  return int64_t(uint64_t(uint32_t(type)) << 32) | int64_t(subtype);
}
inline int32_t EventKey_Type(int64_t key) { return int32_t(uint64_t(key) >> 32); }
inline int32_t EventKey_Subtype(int64_t key) { return int32_t(uint32_t(uint64_t(key))); }

// One event of an object (or a timeline moment): its code and the object that
// defines it.
class CEvent {
 public:
  CEvent(CCode* code, int32_t owner) : code(code), owner(owner) {}
  ~CEvent();
  CEvent(const CEvent&) = delete;
  CEvent& operator=(const CEvent&) = delete;

  CCode* code;    // null when the event has no code
  int32_t owner;  // object index of the object that defines it
  int32_t references = 0;
};

// A record lives while anything holds it: every map it is in, the timeline
// moment that owns it, and every performance running its code (the code may
// delete its own object, change the object's parent or clear its timeline,
// and must not be freed under itself).
void Event_Retain(CEvent* record);
void Event_Release(CEvent* record);

using EventMap = RobinHoodMap<int64_t, CEvent*>;
// An object's list of instances, with each listed instance's first node kept
// by address beside it: an instance leaves a list of any length without a walk
// (a room of thousands of instances ended in a walk per instance). Order,
// counts and nodes are those of the plain list; an instance listed twice
// leaves its first node first. Every change counts in g_InstanceWalkSerial.
class InstanceNodeList : public SLinkedList<CInstance*> {
 public:
  Node* Add(CInstance* item) {
    Node* node = SLinkedList::Add(item);
    if (node == nullptr) return nullptr;
    ++g_InstanceWalkSerial;
    Listing& listing = index_[item];
    if (listing.first == nullptr) listing.first = node;
    ++listing.copies;
    return node;
  }
  void Remove(CInstance* item) {
    if (Node* node = Find(item)) RemoveNode(node);
  }
  void RemoveNode(Node* node) {
    auto found = index_.find(node->item);
    if (found != index_.end()) {
      Listing& listing = found->second;
      if (--listing.copies == 0) {
        index_.erase(found);
      } else if (listing.first == node) {
        Node* next = node->next;
        while (next != nullptr && next->item != node->item) next = next->next;
        listing.first = next;
      }
    }
    SLinkedList::RemoveNode(node);
    ++g_InstanceWalkSerial;
  }
  Node* Find(CInstance* item) const {
    auto found = index_.find(item);
    return found != index_.end() ? found->second.first : nullptr;
  }
  void Clear() {
    if (count != 0) ++g_InstanceWalkSerial;
    SLinkedList::Clear();
    index_.clear();
  }

 private:
  struct Listing {
    Node* first = nullptr;
    int32_t copies = 0;
  };
  std::unordered_map<CInstance*, Listing> index_;
};

// Inserts (or replaces) an entry, taking a reference on the record and
// releasing the record it replaces.
void EventMap_Insert(EventMap* map, int64_t key, CEvent* record);
// Removes an entry and releases its record; false when the key is absent.
bool EventMap_Remove(EventMap* map, int64_t key);
// Releases every record and empties the map (its capacity stays).
void EventMap_Clear(EventMap* map);

class CObjectDef {
 public:
  explicit CObjectDef(int32_t index);
  ~CObjectDef();
  CObjectDef(const CObjectDef&) = delete;
  CObjectDef& operator=(const CObjectDef&) = delete;

  void Clear();
  void SetName(const char* text);
  // Takes ownership of a memory-manager text.
  void TakeName(char* text);
  // Fills the definition from an object record at `offset` of the image.
  // False (with a message) when the record or its events lie outside it.
  bool Load(const GameDataView& view, uint32_t offset, int32_t bytecodeVersion, char* error, size_t errorSize);

  CEvent* FindEvent(int32_t type, int32_t subtype) const { return events.Find(EventKey(type, subtype)); }
  CEvent* FindOwnEvent(int32_t type, int32_t subtype) const;
  bool HasEvent(int32_t type, int32_t subtype) const { return events.Contains(EventKey(type, subtype)); }

  void AddInstance(CInstance* instance);
  void RemoveInstance(CInstance* instance);
  bool HasAncestor(int32_t index) const;
  void RemoveInheritedEvents();
  void MarkTree();
  void SpreadCollisionEvents();

  char* name = nullptr;
  CObjectDef* parent = nullptr;
  RobinHoodMap<int32_t, CObjectDef*> children{4};
  EventMap events{8};
  float* physicsPoints = nullptr;  // malloc'd pairs of x, y
  bool usesPhysics = false;
  bool sensor = false;
  bool awake = false;
  bool kinematic = false;
  int32_t collisionShape = 0;
  int32_t collisionGroup = 0;
  float density = 0.0f;
  float restitution = 0.0f;
  float linearDamping = 0.0f;
  float angularDamping = 0.0f;
  float friction = 0.0f;
  int32_t physicsPointCount = 0;
  InstanceNodeList instances;
  InstanceNodeList instancesRecursive;
  uint32_t flags = OBJDEF_VISIBLE | OBJDEF_COLLISIONS_ENABLED;
  int32_t spriteIndex = -1;
  int32_t depth = 0;
  int32_t parentIndex = -1;
  int32_t maskIndex = -1;
  int32_t index;

 private:
  void SetDefaults();
};

// ---- The object table --------------------------------------------------------

extern Hash<CObjectDef*>* g_ObjectHash;
extern int32_t g_ObjectNumber;
// Bit 31 markers of the sprite words, ORed together (read by the debug overlay).
extern uint32_t g_ObjectMarkerWord;

void Object_CreateTable();
// The OBJT chunk. False with a message in `error` when the chunk is damaged or
// a parent chain loops.
bool Object_Load(const GameDataView& view, const Chunk& chunk, int32_t bytecodeVersion, char* error,
                 size_t errorSize);
// Links parents and children, copies inherited events and spreads collision
// events. False (with a message naming an object) when a parent chain loops.
bool Object_LinkParentsAndEvents(char* error, size_t errorSize);
bool Object_Prepare();

CObjectDef* Object_Get(int32_t index);
bool Object_Exists(int32_t index);
const char* Object_GetName(int32_t index);
int32_t Object_Find(const char* name);
int32_t Object_Add();
void Object_Delete(int32_t index);
void Object_FreeAll();
void Object_Shutdown();
void Object_ClearAllInstanceLists();

// Changes an object's parent at run time (-1: none), then links again and
// rebuilds the event lists. A parent that names the object itself or one of
// its descendants would close a loop: that is reported as a runtime error and
// the object keeps its parent. False when refused.
bool Object_SetParent(int32_t index, int32_t parentIndex);

// Registers the object table's services with the instance layer and the error
// reports (object names and event names).
void Object_RegisterServices();

// What objects read of the current room, registered by the room layer above.
// Until it registers there is no room: no deactivated instances.
struct InstanceList;
struct ObjectRoomHooks {
  InstanceList* (*deactivatedList)();  // null when there is no room
};
void Object_SetRoomHooks(const ObjectRoomHooks* hooks);
InstanceList* Object_RoomDeactivatedList();

// ---- Instance iterator -------------------------------------------------------

// Target values of script arguments that name instances.
constexpr int32_t TARGET_SELF = -1;
constexpr int32_t TARGET_OTHER = -2;
constexpr int32_t TARGET_ALL = -3;
constexpr int32_t TARGET_NOONE = -4;

struct InstanceIterator {
  enum Mode : int32_t {
    kObjectList = 0,
    kObjectChanges = 1,
    kActivations = 2,
    kDeactivated = 3,
    kRoom = 4,
    kSingle = 5,
    kEnd = 6,
  };
  int32_t target;
  int32_t mode;
  CObjectDef* object;
  InstanceNodeList::Node* node;
  CInstance* single;
  CInstance* roomInstance;
  CInstance* deactivatedInstance;
  int32_t position;
  bool includeDeactivated;
};

void InstanceIterator_Init(InstanceIterator* it, int32_t target, CInstance* self, CInstance* other,
                           bool includeDeactivated);
CInstance* InstanceIterator_Current(InstanceIterator* it);
void InstanceIterator_Next(InstanceIterator* it);
