// CInstance: one instance of an object in a room. Script variables live in the
// object's property map (or slot array); the built-in instance variables are
// typed fields kept consistent by the setters below.
//
// Invariants:
// - The dirty bit (INSTANCE_BBOX_DIRTY) is set by every change that can move
//   the bounding box; the box is recomputed before anyone reads it.
// - hspeed/vspeed and direction/speed describe the same motion: each setter
//   recomputes the other pair, snapping results within 1e-4 of an integer.
// - Simple draw (INSTANCE_SIMPLE_DRAW) holds exactly when both scales are 1,
//   the angle 0, the blend 0xFFFFFF and the alpha 1.
// - An instance leaves the instance id map (under its current id) when it is
//   deleted, so the map does not yield a deleted instance.
// - Lifetime: the runner holds an instance (room lists, carried copies, the
//   instances made to run room and camera code) until it lets it go with
//   Instance_Release. Outside script-object mode that deletes it. In
//   script-object mode values may still hold it, so it is retired instead: it
//   leaves every list and table of the runner, its variables are released and
//   it stays a valid object (destroyed and retired) until the collector finds
//   no value holding it and frees it. The collector never frees an instance
//   that the runner still holds.
// - Code may hand a plain script object on as self or other (a with over a
//   structure, a structure's method): whatever reads instance fields through
//   such a pointer goes through Instance_Checked first. The calls of built-ins
//   do that for their handlers (see Code_Function.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "Javascript/Instance_Services.h"
#include "Javascript/ObjectBase.h"

class CCode;
class CPhysicsObject;
class MemoryStream;
struct tagIConsole;

// Instance flag bits.
constexpr uint32_t INSTANCE_DESTROYED = 0x0001;
constexpr uint32_t INSTANCE_DEACTIVATED = 0x0002;
constexpr uint32_t INSTANCE_CREATED = 0x0004;
constexpr uint32_t INSTANCE_BBOX_DIRTY = 0x0008;
constexpr uint32_t INSTANCE_VISIBLE = 0x0010;
constexpr uint32_t INSTANCE_SOLID = 0x0020;
constexpr uint32_t INSTANCE_PERSISTENT = 0x0040;
constexpr uint32_t INSTANCE_PRECISE = 0x0200;
constexpr uint32_t INSTANCE_ON_LAYER = 0x0400;
constexpr uint32_t INSTANCE_TIMELINE_RUNNING = 0x0800;
constexpr uint32_t INSTANCE_TIMELINE_LOOP = 0x1000;
constexpr uint32_t INSTANCE_SIMPLE_DRAW = 0x4000;
constexpr uint32_t INSTANCE_IN_COLLISION_TREE = 0x8000;
// Set when its destruction starts (Destroy, then Clean Up): it runs once.
constexpr uint32_t INSTANCE_BEING_DESTROYED = 0x10000;
// Let go by the runner while values still held it (see Instance_Release).
constexpr uint32_t INSTANCE_RETIRED = 0x20000;
// Hints that the instance is on the activation, depth-change or object-change
// list, so that adding it costs no search of the list when it is not there; a
// copied or restored flag word may carry one stale, so a set one is confirmed
// before it is trusted.
constexpr uint32_t INSTANCE_ACTIVATION_QUEUED = 0x40000;
constexpr uint32_t INSTANCE_DEPTH_QUEUED = 0x80000;
constexpr uint32_t INSTANCE_CHANGE_QUEUED = 0x100000;

// Counts every change that a walk of an object's instances reads: an
// object's instance lists, the pending lists, an instance's object and its
// destroyed and deactivated bits. A walk position remembered under one count
// is good while the count stands.
extern uint64_t g_InstanceWalkSerial;

// An instance's flag word. A change of the destroyed or deactivated bit counts
// in g_InstanceWalkSerial whichever code writes it; the other bits are plain.
class InstanceFlagWord {
 public:
  constexpr InstanceFlagWord(uint32_t bits = 0) : bits_(bits) {}
  InstanceFlagWord(const InstanceFlagWord&) = default;
  InstanceFlagWord& operator=(const InstanceFlagWord& other) { return Set(other.bits_); }
  InstanceFlagWord& operator=(uint32_t bits) { return Set(bits); }
  InstanceFlagWord& operator|=(uint32_t bits) { return Set(bits_ | bits); }
  InstanceFlagWord& operator&=(uint32_t bits) { return Set(bits_ & bits); }
  InstanceFlagWord& operator^=(uint32_t bits) { return Set(bits_ ^ bits); }
  constexpr operator uint32_t() const { return bits_; }

 private:
  InstanceFlagWord& Set(uint32_t bits) {
    if (((bits ^ bits_) & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)) != 0) ++g_InstanceWalkSerial;
    bits_ = bits;
    return *this;
  }
  uint32_t bits_;
};

constexpr int32_t INSTANCE_ALARM_COUNT = 12;
// Instance ids start above the object index range.
constexpr int32_t INSTANCE_ID_FIRST = 100000;

// Path and timeline state, created on first use.
struct InstancePath {
  int32_t pathIndex = -1;
  float position = 0.0f;
  float positionPrevious = 0.0f;
  float speed = 0.0f;
  float scale = 0.0f;
  float orientation = 0.0f;  // degrees
  int32_t endAction = 0;
  float originX = 0.0f;
  float originY = 0.0f;
  int32_t timelineIndex = -1;
  float timelineStepPosition = 0.0f;  // used by the timeline step
  float timelinePosition = 0.0f;
  float timelineSpeed = 1.0f;
};

// A link into one of an object definition's instance lists (maintained by the
// object definition; self-linked while on no list).
struct InstanceObjectLink {
  InstanceObjectLink* next;
  InstanceObjectLink* prev;
  void* list;
};

// A place on one of the collision step's lists (moved, dirty); kept by it.
struct InstanceCollisionLink {
  CInstance* next = nullptr;
  CInstance* prev = nullptr;
  bool listed = false;
};

// The leaf of the collision tree that holds the instance, and the id of that
// tree (a link of another tree is stale); kept by the tree.
struct InstanceTreeLink {
  void* leaf = nullptr;
  uint32_t tree = 0;
};

class CInstance : public ZQObjectBase {
 public:
  CInstance(float x, float y, int32_t id, int32_t objectIndex, bool addToObjectLists);
  ~CInstance() override;

  // Identity and object.
  void SetId(int32_t id, bool updateMap);
  // Changes the id; an entry of the id map under the old id moves with it, so
  // the map never names an instance by an id it no longer has.
  void ChangeId(int32_t id);
  void SetObjectIndex(int32_t objectIndex, bool addToLists);
  void ChangeObject(int32_t objectIndex);
  void RelinkByDepth();
  uint32_t SetDeactivated(bool deactivate);

  // Setters that keep dependent state.
  void SetPosition(float x, float y);
  void SetSpriteIndex(int32_t index);
  void SetMaskIndex(int32_t index);
  void SetImageXScale(float scale);
  void SetImageYScale(float scale);
  void SetImageAngle(float angle);
  void SetDirection(float direction);
  void SetSpeed(float speed);
  void SetHSpeed(float hspeed);
  void SetVSpeed(float vspeed);
  void AddMotion(float direction, float speed);
  int32_t GetAlarm(int32_t n) const;
  void SetAlarm(int32_t n, int32_t value);
  void SetPathPosition(float p);
  void SetPathPositionPrevious(float p);
  void UpdateSimpleDraw();
  void MarkDirty();

  float GetImageIndex();
  float GetImageNumber();
  CSkeletonInstance* GetSkeletonAnimation();
  InstancePath* EnsurePath();

  // Motion (angles in degrees, y down).
  void ComputeDirectionAndSpeed();
  void ComputeSpeeds();
  void ApplyFrictionAndGravity();
  void StartPath(int32_t pathIndex, bool relative, int32_t endAction, float speed, float scale, float orientation);
  bool AdvancePath();

  // Physics bodies (Instance_Physics.cpp).
  void CreatePhysicsBody();
  void RebuildPhysicsBody();

  void Assign(const CInstance* source, bool addToLists);
  void Dump(tagIConsole* console);

  // Saved-game record. Save fails only when variables would need a value
  // serialiser that is not registered; Load fails on a record cut short.
  bool Save(MemoryStream* stream);
  bool Load(MemoryStream* stream, bool addToLists);

  // Collision tests (Instance_Collision.cpp).
  bool CollisionPoint(bool precise, float x, float y);
  bool CollisionRectangle(bool precise, float x1, float y1, float x2, float y2);
  bool CollisionEllipse(bool precise, float x1, float y1, float x2, float y2);
  bool CollisionLine(bool precise, float x1, float y1, float x2, float y2);
  bool CollisionSkeleton(CInstance* other, bool precise);
  // The collision sprite: the mask's sprite, else the instance's own.
  bool GetCollisionSprite(InstanceSpriteInfo* out, int32_t* spriteIndex = nullptr) const;

  uint64_t createdStamp = 0;
  CObjectDef* object = nullptr;
  CPhysicsObject* physicsObject = nullptr;
  CSkeletonInstance* skeleton = nullptr;
  InstanceFlagWord instanceFlags = 0;
  int32_t i_id = 0;
  int32_t i_objindex = 0;
  int32_t i_spriteindex = -1;
  float i_imageindex = 0.0f;
  float i_imagespeed = 1.0f;
  float i_imagescalex = 1.0f;
  float i_imagescaley = 1.0f;
  float i_imageangle = 0.0f;
  float i_imagealpha = 1.0f;
  uint32_t i_imageblend = 0xFFFFFF;
  float i_x = 0.0f;
  float i_y = 0.0f;
  float i_xstart = 0.0f;
  float i_ystart = 0.0f;
  float i_xprevious = 0.0f;
  float i_yprevious = 0.0f;
  float i_direction = 0.0f;
  float i_speed = 0.0f;
  float i_friction = 0.0f;
  float i_gravitydir = 270.0f;
  float i_gravity = 0.0f;
  float i_hspeed = 0.0f;
  float i_vspeed = 0.0f;
  InstanceBBox i_bbox = {0, 0, 0, 0};
  int32_t i_timer[INSTANCE_ALARM_COUNT];
  InstancePath* path = nullptr;
  CCode* creationCode = nullptr;
  CCode* preCreationCode = nullptr;
  CObjectDef* previousObject = nullptr;
  // How many objects' instance lists hold it (counted by the objects'
  // AddInstance and RemoveInstance); 0 for one on none, as a copy made to
  // carry an instance between rooms is.
  int32_t objectListings = 0;
  int32_t layerId = -1;
  int32_t i_maskindex = -1;
  // The mouse-event pass's hover history; empty until its first update, so
  // that update reads as a change (Mouse Enter or Mouse Leave).
  int16_t mouseOverState = 0;
  CInstance* nextInRoom = nullptr;
  CInstance* prevInRoom = nullptr;
  InstanceObjectLink objectLinks[3];
  float i_depth = 0.0f;
  float sortedDepth = 0.0f;
  float lastSkeletonFrames = -1.0f;
  int32_t collisionStamp = -1;
  InstanceCollisionLink movedLink;
  InstanceCollisionLink dirtyLink;
  InstanceTreeLink treeLink;

 private:
  void ApplyObject(const InstanceObjectInfo& info, bool takeDepth);
  // Takes the instance out of every list and table of the runner and frees
  // what it owns (the destructor's work but the memory).
  void Detach();
  friend void Instance_Release(CInstance* instance);
};

// The runner lets an instance go (see the banner): deleted outside
// script-object mode, retired for the collector in it.
void Instance_Release(CInstance* instance);

// Self and other as code hands them on, when they are to be used as an
// instance: the instance, or null when the object is not one (a plain script
// object) or is a retired instance. Reads only the base object's kind word, so
// it is sound on any script object.
inline CInstance* Instance_Checked(CInstance* object) {
  const auto* base = reinterpret_cast<const ZQObjectBase*>(object);
  if (base == nullptr || base->objectKind != OBJECT_KIND_INSTANCE) return nullptr;
  return (object->instanceFlags & INSTANCE_RETIRED) == 0 ? object : nullptr;
}
inline const CInstance* Instance_Checked(const CInstance* object) {
  return Instance_Checked(const_cast<CInstance*>(object));
}
// True for an instance that the runner has let go of (a value still holds it).
inline bool Instance_IsRetired(const ZQObjectBase* object) {
  return object != nullptr && object->objectKind == OBJECT_KIND_INSTANCE &&
         (static_cast<const CInstance*>(object)->instanceFlags & INSTANCE_RETIRED) != 0;
}

// ---- Instance id map ---------------------------------------------------------
CInstance* InstanceIdMap_Find(int32_t id);
void InstanceIdMap_Add(CInstance* instance);
void InstanceIdMap_Remove(int32_t id, const CInstance* instance);
int32_t InstanceIdMap_Count();
// Visits every instance of the map in bucket order; the visitor must not
// change the map. A visitor that returns false stops the walk.
void InstanceIdMap_ForEach(InstanceVisitor visit, void* context);
// Deletes every instance held in the map and empties it (shutdown).
void InstanceIdMap_DeleteAll();

// ---- Pending lists ------------------------------------------------------------
// Instances whose object change, activation or depth change the room update
// has not applied yet. They still belong to their object for with blocks and
// target operations. Capacity starts at 32 and doubles.
struct InstancePendingList {
  CInstance** items;
  int32_t capacity;
  int32_t count;
};
extern InstancePendingList PendingObjectChangeList;
extern InstancePendingList PendingActivationList;
extern InstancePendingList PendingDepthChangeList;

bool InstancePendingList_Contains(const InstancePendingList* list, const CInstance* instance);
// Appends unless already there.
void InstancePendingList_AddOnce(InstancePendingList* list, CInstance* instance);
// Appends, whether or not it is there already.
void InstancePendingList_Append(InstancePendingList* list, CInstance* instance);
void InstancePendingList_Remove(InstancePendingList* list, const CInstance* instance);
void InstancePendingList_Clear(InstancePendingList* list);
void InstancePendingList_Free(InstancePendingList* list);

// Builds the fixture shape of a physics body from an object's shape, the
// image scales and the world's pixel scale. out->points is allocated with the
// memory manager (null when there are none); free it with MemFree. A problem
// with the data is described in message (empty when none); the build goes on.
void Instance_BuildFixtureShape(const InstancePhysicsShape& shape, float xscale, float yscale, float pixelScale,
                                const char* objectName, InstanceFixtureShape* out, char* message, size_t size);
// Shows each line of the builder's messages as a report of its own.
void Instance_ShowEachReport(const char* messages, void (*show)(const char* text));

// Snaps to the nearest integer when within 1e-4 of it.
float Instance_SnapToInteger(float v);
