// CInstance: construction, identity, the object it belongs to, the setters
// that keep dependent fields consistent, copying and the debug dump. Motion and
// paths are in Instance_Motion.cpp, geometry in Instance_Collision.cpp, the
// saved-game record in Instance_Save.cpp, the id map in Instance_IdMap.cpp.
#include "Javascript/Instance.h"

#include <cmath>
#include <cstring>

#include "Base/Console.h"
#include "Javascript/Instance_List.h"
#include "Javascript/PropertyMap.h"
#include "Javascript/Value_Convert.h"
#include "Javascript/Value_Services.h"
#include "Platform/MemoryManager.h"
#include "Support/FrameTimer.h"

namespace {

// A pending list gets this many entries on its first append and doubles after that: 32, 64, 128.
constexpr int32_t kPendingInitialCapacity = 32;

}  // namespace

// ---- Construction --------------------------------------------------------------

CInstance::CInstance(float x, float y, int32_t id, int32_t objectIndex, bool addToObjectLists)
    : ZQObjectBase(static_cast<uint32_t>(Value_InstanceVariableCount() > 0 ? Value_InstanceVariableCount() : 0),
                   static_cast<int32_t>(VALUE_UNSET)) {
  createdStamp = g_InstanceIterationCounter;
  // An unlinked node is a ring of one that points at itself, with no list as its owner.
  for (InstanceObjectLink& link : objectLinks) {
    link.next = &link;
    link.prev = &link;
    link.list = nullptr;
  }
  // -1 is also what GetAlarm returns for an index out of range.
  for (int32_t& alarm : i_timer) alarm = -1;
  // Runs before the fields below are filled in, so the object list hook sees the instance without
  // its position and id. The depth, mask, sprite and flags set here come from the object and are
  // kept.
  SetObjectIndex(objectIndex, addToObjectLists);
  i_x = x;
  i_y = y;
  // The id is only stored. The constructor does not call InstanceIdMap_Add; SetId with updateMap
  // does.
  i_id = id;
  i_imageindex = 0.0f;
  i_imagespeed = 1.0f;
  i_imagescalex = 1.0f;
  i_imagescaley = 1.0f;
  i_imageangle = 0.0f;
  i_imagealpha = 1.0f;
  i_imageblend = 0xFFFFFF;
  i_xstart = i_xprevious = x;
  i_ystart = i_yprevious = y;
  // Needs the scale, angle, alpha and blend values from above; with these defaults it turns simple
  // drawing on.
  UpdateSimpleDraw();
  // Must come before NoteIndex, which is given the live index that this call assigns.
  LiveObjects_Enter(this);
  if (GC_ScriptObjectMode()) {
    GC_Generation(0)->NoteIndex(liveIndex);
    if (Instance_Script().addBuiltinAccessors != nullptr) Instance_Script().addBuiltinAccessors(this);
  }
  objectKind = OBJECT_KIND_INSTANCE;
}

// A retired instance was already detached by Instance_Release, so only its entry in the
// live-object table is left to remove.
CInstance::~CInstance() {
  if ((instanceFlags & INSTANCE_RETIRED) == 0) Detach();
  LiveObjects_Remove(this);
}

// Cuts the instance's ties to the room, physics, layer, object lists, skeleton, id map and pending
// lists. It runs from the destructor or from Instance_Release, and the retired flag keeps the two
// from both doing it. The hooks receive the instance while its object pointers and id are still
// intact.
void CInstance::Detach() {
  const InstanceRoomHooks& room = Instance_Room();
  if (room.unlinkPending != nullptr) room.unlinkPending(this);
  // No activation walk hands out the instance from a list made before.
  if (room.requestListRebuild != nullptr) room.requestListRebuild();
  if (physicsObject != nullptr && Instance_Physics().destroyBody != nullptr) Instance_Physics().destroyBody(this);
  // Cleared even when no hook is registered, so nothing later takes the old body for a live one.
  physicsObject = nullptr;
  delete path;
  path = nullptr;
  if (room.collisionRemove != nullptr) room.collisionRemove(this);
  // Its layer element goes with it (one of the runner's temporary instances
  // that its code put on a layer included): a layer keeps no instance gone.
  if ((instanceFlags & INSTANCE_ON_LAYER) != 0 && room.layerRemove != nullptr) room.layerRemove(this);
  // While an object change is pending the instance is still on the lists of
  // the object it came from.
  CObjectDef* listed = previousObject != nullptr ? previousObject : object;
  if (listed != nullptr && Instance_Resources().objectRemoveInstance != nullptr)
    Instance_Resources().objectRemoveInstance(listed, this);
  if (skeleton != nullptr && Instance_Skeleton().destroy != nullptr) Instance_Skeleton().destroy(skeleton);
  skeleton = nullptr;
  InstanceIdMap_Remove(i_id, this);
  // The pending lists hold plain pointers, so an instance left on one would be a dangling entry
  // after the delete.
  InstancePendingList_Remove(&PendingObjectChangeList, this);
  InstancePendingList_Remove(&PendingActivationList, this);
  InstancePendingList_Remove(&PendingDepthChangeList, this);
}

// Ends an instance in one of two ways. Outside script-object mode, or without an entry in the
// live-object table, it is deleted at once. Otherwise it is detached and emptied but stays
// allocated and in the table, because script values may still point to it.
void Instance_Release(CInstance* instance) {
  if (instance == nullptr || (instance->instanceFlags & INSTANCE_RETIRED) != 0) return;
  if (!GC_ScriptObjectMode() || instance->liveIndex < 0) {
    delete instance;
    return;
  }
  instance->Detach();
  // The retired flag turns a second release into a no-op and makes the destructor skip Detach.
  instance->instanceFlags |= INSTANCE_DESTROYED | INSTANCE_RETIRED;
  // Cleared only after Detach, which needs these two pointers to find the object whose lists hold
  // the instance.
  instance->previousObject = nullptr;
  instance->object = nullptr;
  // Only the instance's own links are cleared; the neighbours' links are not touched here.
  instance->prevInRoom = instance->nextInRoom = nullptr;
  // What its variables held is no longer reachable through it.
  ZQObjectBase::ReleaseContents(instance, false, nullptr, nullptr);
}

void CInstance::SetId(int32_t id, bool updateMap) {
  if (!updateMap) {
    i_id = id;
    return;
  }
  // The old entry has to go while i_id still holds the old id, since the map is addressed by id.
  // Without updateMap the map is left as it is, and keeping it consistent is up to the caller.
  InstanceIdMap_Remove(i_id, this);
  i_id = id;
  InstanceIdMap_Add(this);
}

// Copies the object's defaults onto the instance. SetObjectIndex lets it take the depth, while
// ChangeObject does not, because a depth change there also has to queue the instance for
// relinking.
void CInstance::ApplyObject(const InstanceObjectInfo& info, bool takeDepth) {
  i_maskindex = info.maskIndex;
  if (takeDepth) i_depth = info.depth;
  const InstanceRoomHooks& room = Instance_Room();
  if ((info.flags & OBJECT_SOLID) != 0) {
    instanceFlags |= INSTANCE_SOLID | INSTANCE_BBOX_DIRTY;
    if (room.collisionMarkDirty != nullptr) room.collisionMarkDirty(this);
  } else {
    instanceFlags &= ~INSTANCE_SOLID;
    // A non-solid instance stays in the collision structure if the room keeps all instances there
    // or if its object is flagged OBJECT_COLLISION_MARKS.
    bool keep = (room.allInstancesInTree != nullptr && room.allInstancesInTree()) ||
                (info.flags & OBJECT_COLLISION_MARKS) != 0;
    if (!keep && room.collisionRemove != nullptr) room.collisionRemove(this);
  }
  if ((info.flags & OBJECT_VISIBLE) != 0)
    instanceFlags |= INSTANCE_VISIBLE;
  else
    instanceFlags &= ~INSTANCE_VISIBLE;
  if ((info.flags & OBJECT_PERSISTENT) != 0)
    instanceFlags |= INSTANCE_PERSISTENT;
  else
    instanceFlags &= ~INSTANCE_PERSISTENT;
  SetSpriteIndex(info.spriteIndex);
  // SetSpriteIndex returns early when the sprite is unchanged, so the new mask needs its own
  // marking here.
  MarkDirty();
}

// Changes the object at once, lists included, whereas ChangeObject leaves the lists to
// RelinkByDepth.
void CInstance::SetObjectIndex(int32_t objectIndex, bool addToLists) {
  i_objindex = objectIndex == -1 ? 0 : objectIndex;
  ++g_InstanceWalkSerial;
  const InstanceResourceHooks& res = Instance_Resources();
  // Must run before the object pointer is replaced, since the old object is the one whose lists
  // hold the instance.
  if (object != nullptr && res.objectRemoveInstance != nullptr) res.objectRemoveInstance(object, this);
  object = Object_GetDef(objectIndex);
  InstanceObjectInfo info;
  // Without object information the instance ends up with no object and on no object's lists; its
  // sprite, mask and depth keep their values.
  if (!Object_GetInfo(object, &info)) {
    object = nullptr;
    return;
  }
  if (addToLists && res.objectAddInstance != nullptr) res.objectAddInstance(object, this);
  ApplyObject(info, true);
}

// Switches the object now but leaves the object lists alone until RelinkByDepth, so list walks in
// progress are not disturbed. Until then previousObject names the object whose lists still hold
// the instance.
void CInstance::ChangeObject(int32_t objectIndex) {
  InstancePendingList_AddOnce(&PendingObjectChangeList, this);
  i_objindex = objectIndex;
  ++g_InstanceWalkSerial;
  // Only the first change is remembered: going from A to B to C before the relink keeps A, because
  // A's lists are the ones the instance is on.
  if (previousObject == nullptr) previousObject = object;
  object = Object_GetDef(objectIndex);
  InstanceObjectInfo info;
  if (!Object_GetInfo(object, &info)) {
    object = nullptr;
    return;
  }
  ApplyObject(info, false);
  // With FrameTimerGameFlag set the instance keeps its old depth. Otherwise it takes the new
  // object's depth and is queued to be sorted under it.
  if (!FrameTimerGameFlag) {
    i_depth = info.depth;
    InstancePendingList_AddOnce(&PendingDepthChangeList, this);
  }
  const InstancePhysicsHooks& physics = Instance_Physics();
  // The old body goes before a new one is made, and no body remains if the new object does not use
  // physics.
  if (physicsObject != nullptr && physics.destroyBody != nullptr) physics.destroyBody(this);
  physicsObject = nullptr;
  if (info.physics) CreatePhysicsBody();
  MarkDirty();
}

// Completes what ChangeObject and depth changes left pending: first the object lists, then the
// instance's place in the room's depth-ordered active list.
void CInstance::RelinkByDepth() {
  const InstanceResourceHooks& res = Instance_Resources();
  if (previousObject != nullptr) {
    if (res.objectRemoveInstance != nullptr) res.objectRemoveInstance(previousObject, this);
    previousObject = nullptr;
  }
  // A deactivated instance is on no object's lists (its activation enters
  // it in its object's), and one activated in this step is on them already.
  if ((instanceFlags & INSTANCE_DEACTIVATED) != 0) return;
  // The listing count guards against entering the instance in its object's lists twice.
  if (object != nullptr && objectListings == 0 && res.objectAddInstance != nullptr) res.objectAddInstance(object, this);
  InstanceList* list = Instance_Room().activeList != nullptr ? Instance_Room().activeList() : nullptr;
  if (list == nullptr) return;
  // Unlinked first, so that the search below cannot find the instance itself as its own neighbour.
  InstanceList_Unlink(list, this);
  CInstance* after = InstanceList_FindDepthPlace(list, i_depth, false);
  // Records the depth the instance was placed under, separately from i_depth, which can change
  // before the next relink.
  sortedDepth = i_depth;
  // The instance goes right after the one found: in A, B, C with B found, it is linked before C.
  // With none found it goes before the head.
  InstanceList_LinkBefore(list, after != nullptr ? after->nextInRoom : list->head, this);
}

// Returns the flags from before the change, so a caller can tell whether the instance was already
// in the requested state.
uint32_t CInstance::SetDeactivated(bool deactivate) {
  uint32_t old = instanceFlags;
  const InstanceRoomHooks& room = Instance_Room();
  if (g_InstanceOptions.dirtyOnActivate && !deactivate && (old & INSTANCE_DEACTIVATED) != 0 &&
      room.collisionMarkDirty != nullptr) {
    room.collisionMarkDirty(this);
  }
  if (deactivate)
    instanceFlags |= INSTANCE_DEACTIVATED;
  else
    instanceFlags &= ~INSTANCE_DEACTIVATED;
  // The XOR isolates a real change of the flag, so deactivating an instance twice asks for one
  // list rebuild.
  if (((old ^ instanceFlags) & INSTANCE_DEACTIVATED) != 0 && room.requestListRebuild != nullptr)
    room.requestListRebuild();
  return old;
}

// ---- Setters -------------------------------------------------------------------

void CInstance::MarkDirty() {
  // The flag marks the instance's own box as outdated, and the hook tells the room's collision
  // side; setters that affect the shape or position need both.
  instanceFlags |= INSTANCE_BBOX_DIRTY;
  if (Instance_Room().collisionMarkDirty != nullptr) Instance_Room().collisionMarkDirty(this);
}

void CInstance::UpdateSimpleDraw() {
  // The comparisons are exact: a scale of 1.5 clears the flag and setting 1.0 again restores it.
  // Code that writes one of these five fields directly must call this afterwards.
  if (i_imagescalex == 1.0f && i_imagescaley == 1.0f && i_imageangle == 0.0f && i_imageblend == 0xFFFFFF &&
      i_imagealpha == 1.0f)
    instanceFlags |= INSTANCE_SIMPLE_DRAW;
  else
    instanceFlags &= ~INSTANCE_SIMPLE_DRAW;
}

void CInstance::SetPosition(float x, float y) {
  InstanceSpriteInfo sprite;
  // Called for its side effect: it creates a missing skeleton, which the test on the next line
  // depends on.
  if (Sprite_GetInfo(i_spriteindex, &sprite) && sprite.kind == SPRITE_KIND_SKELETON) GetSkeletonAnimation();
  // An unchanged position is ignored only without a skeleton; with one, the box is marked dirty on
  // every call.
  if (skeleton == nullptr && x == i_x && y == i_y) return;
  i_x = x;
  i_y = y;
  MarkDirty();
}

void CInstance::SetSpriteIndex(int32_t index) {
  if (index == i_spriteindex) return;
  // Forgets the old animation's length, so GetImageIndex does not scale the frame by a ratio
  // between two different sprites.
  lastSkeletonFrames = -1.0f;
  i_spriteindex = index;
  InstanceSpriteInfo sprite;
  bool exists = Sprite_GetInfo(index, &sprite);
  if (exists) {
    const InstanceSkeletonHooks& sk = Instance_Skeleton();
    if (skeleton != nullptr && sk.destroy != nullptr) sk.destroy(skeleton);
    skeleton = nullptr;
    if (sprite.kind == SPRITE_KIND_SKELETON && sk.create != nullptr) skeleton = sk.create(index);
  }
  int32_t frames = exists ? sprite.frameCount : 0;
  // A frame beyond the new sprite's end restarts at 0: with 4 frames, 3.0 stays and 4.0 becomes 0.
  // A sprite that does not exist counts as 0 frames.
  if (Real_ToInt32(i_imageindex) >= frames) i_imageindex = 0.0f;
  MarkDirty();
}

void CInstance::SetMaskIndex(int32_t index) {
  if (index == i_maskindex) return;
  i_maskindex = index;
  MarkDirty();
}

void CInstance::SetImageXScale(float scale) {
  // An equal value returns before marking, which spares the collision side needless work when
  // scripts set the same scale every step.
  if (scale == i_imagescalex) return;
  i_imagescalex = scale;
  UpdateSimpleDraw();
  MarkDirty();
}

void CInstance::SetImageYScale(float scale) {
  if (scale == i_imagescaley) return;
  i_imagescaley = scale;
  UpdateSimpleDraw();
  MarkDirty();
}

void CInstance::SetImageAngle(float angle) {
  // Angles are not wrapped: 360 differs from 0 here, is stored as given and turns simple drawing
  // off.
  if (angle == i_imageangle) return;
  i_imageangle = angle;
  UpdateSimpleDraw();
  MarkDirty();
}

int32_t CInstance::GetAlarm(int32_t n) const {
  // The unsigned cast folds both bounds into one comparison, since -1 becomes a huge number and
  // fails it.
  return static_cast<uint32_t>(n) < static_cast<uint32_t>(INSTANCE_ALARM_COUNT) ? i_timer[n] : -1;
}

void CInstance::SetAlarm(int32_t n, int32_t value) {
  // An index out of range is ignored without a report.
  if (static_cast<uint32_t>(n) < static_cast<uint32_t>(INSTANCE_ALARM_COUNT)) i_timer[n] = value;
}

// The path data is created on first use, so instances that never follow a path do not pay for it.
// The instance owns it and Detach deletes it.
InstancePath* CInstance::EnsurePath() {
  if (path == nullptr) path = new InstancePath();
  return path;
}

static float ClampUnit(float p) {
  // 1.25 becomes 1 and -0.5 becomes 0. A NaN fails both comparisons and is returned unchanged.
  if (p < 0.0f) return 0.0f;
  if (p > 1.0f) return 1.0f;
  return p;
}

void CInstance::SetPathPosition(float p) { EnsurePath()->position = ClampUnit(p); }

void CInstance::SetPathPositionPrevious(float p) { EnsurePath()->positionPrevious = ClampUnit(p); }

// ---- Getters with logic ----------------------------------------------------------

CSkeletonInstance* CInstance::GetSkeletonAnimation() {
  // Creates the skeleton on demand and keeps it. The result is null when the sprite is missing, is
  // not a skeleton sprite, or no create hook is registered.
  if (skeleton == nullptr) {
    InstanceSpriteInfo sprite;
    if (Sprite_GetInfo(i_spriteindex, &sprite) && sprite.kind == SPRITE_KIND_SKELETON &&
        Instance_Skeleton().create != nullptr)
      skeleton = Instance_Skeleton().create(i_spriteindex);
  }
  return skeleton;
}

// Not a plain read: when the skeleton animation's frame count has changed since the last call, the
// stored index is rescaled to keep the same relative position.
float CInstance::GetImageIndex() {
  const InstanceSkeletonHooks& sk = Instance_Skeleton();
  if (skeleton != nullptr && sk.animationFrames != nullptr) {
    // Whole frames, kept as a float: at billions of frames a second the
    // count passes the 32-bit range.
    const float frames = std::trunc(sk.animationFrames(skeleton, i_spriteindex, 0));
    if (frames > 0) {
      float count = frames;
      // The first known count is only recorded, because there is no earlier one to scale from;
      // this also keeps the division below away from zero.
      if (lastSkeletonFrames <= 0.0f) {
        lastSkeletonFrames = count;
      } else if (count != lastSkeletonFrames) {
        float ratio = count / lastSkeletonFrames;
        // With the count going from 30 to 60 the ratio is 2, so index 10 becomes 20. The
        // skeleton's own frame is scaled by the same ratio to stay in step.
        i_imageindex *= ratio;
        if (sk.getFrame != nullptr && sk.setFrame != nullptr)
          sk.setFrame(skeleton, Real_ToInt32(static_cast<double>(sk.getFrame(skeleton) * ratio)));
        lastSkeletonFrames = count;
      }
    }
  }
  return i_imageindex;
}

float CInstance::GetImageNumber() {
  InstanceSpriteInfo sprite;
  if (!Sprite_GetInfo(i_spriteindex, &sprite)) return 0;
  if (sprite.kind == SPRITE_KIND_SKELETON) {
    // May create the skeleton, so asking for the frame count can change the instance.
    CSkeletonInstance* animation = GetSkeletonAnimation();
    if (animation == nullptr || Instance_Skeleton().animationFrames == nullptr) return 0;
    return std::trunc(Instance_Skeleton().animationFrames(animation, i_spriteindex, 0));
  }
  return static_cast<float>(sprite.frameCount);
}

// ---- Copy and dump -------------------------------------------------------------

void CInstance::Assign(const CInstance* source, bool addToLists) {
  // Makes this instance a copy of the source, id included. The source must be a different
  // instance, because this one's own variables are deleted before the source's are read.
  const InstanceResourceHooks& res = Instance_Resources();
  if (object != nullptr && res.objectRemoveInstance != nullptr) res.objectRemoveInstance(object, this);
  ChangeId(source->i_id);
  i_spriteindex = source->i_spriteindex;
  i_imageindex = source->i_imageindex;
  i_imagespeed = source->i_imagespeed;
  i_imagescalex = source->i_imagescalex;
  i_imagescaley = source->i_imagescaley;
  i_imageangle = source->i_imageangle;
  i_imagealpha = source->i_imagealpha;
  i_imageblend = source->i_imageblend;
  i_maskindex = source->i_maskindex;
  i_depth = source->i_depth;
  i_x = source->i_x;
  i_y = source->i_y;
  i_xstart = source->i_xstart;
  i_ystart = source->i_ystart;
  i_xprevious = source->i_xprevious;
  i_yprevious = source->i_yprevious;
  i_direction = source->i_direction;
  i_speed = source->i_speed;
  i_friction = source->i_friction;
  i_gravitydir = source->i_gravitydir;
  i_gravity = source->i_gravity;
  i_hspeed = source->i_hspeed;
  i_vspeed = source->i_vspeed;
  i_bbox = source->i_bbox;
  // The flags are copied further down anyway; this call is what informs the collision side.
  if ((source->instanceFlags & INSTANCE_BBOX_DIRTY) != 0) MarkDirty();
  i_objindex = source->i_objindex;
  ++g_InstanceWalkSerial;
  object = source->object;
  if (addToLists && object != nullptr && res.objectAddInstance != nullptr) res.objectAddInstance(object, this);
  for (int32_t n = 0; n < INSTANCE_ALARM_COUNT; ++n) i_timer[n] = source->i_timer[n];
  if (source->properties != nullptr) {
    if (properties != nullptr) {
      // The cells are handed back before the map is deleted, since the map's entries are the way
      // to reach them. Entries with hash 0 are empty and have no cell to return.
      for (int32_t i = 0; i < properties->capacity; ++i)
        if (properties->entries[i].hash != 0) ObjectCell_Recycle(properties->entries[i].cell);
      PropertyMap_Delete(properties);
      properties = nullptr;
    }
    // The scope object lives until the end of this block, so this instance is the owner while the
    // properties are copied.
    GCOwnerScope owner(this);
    ZQObjectBase::CopyProperties(this, source);
  }
  // Whether it waits on a pending list is its own, not the source's.
  constexpr uint32_t kQueued = INSTANCE_ACTIVATION_QUEUED | INSTANCE_DEPTH_QUEUED | INSTANCE_CHANGE_QUEUED;
  // Apart from the queued bits the source's flags replace this instance's. Taking over a queued
  // bit would make Contains search for an instance that is not there, and losing one would make
  // AddOnce enter it twice.
  instanceFlags = (source->instanceFlags & ~kQueued) | (instanceFlags & kQueued);
  if (source->path != nullptr) {
    // Copied field by field into this instance's own path data; sharing the pointer would have
    // both instances delete it.
    InstancePath* p = EnsurePath();
    const InstancePath* s = source->path;
    p->pathIndex = s->pathIndex;
    p->position = ClampUnit(s->position);
    p->positionPrevious = s->positionPrevious;
    p->speed = s->speed;
    p->scale = s->scale;
    p->orientation = s->orientation;
    p->endAction = s->endAction;
    p->originX = s->originX;
    p->originY = s->originY;
    p->timelineIndex = s->timelineIndex;
    p->timelineStepPosition = s->timelineStepPosition;
    p->timelinePosition = s->timelinePosition;
    p->timelineSpeed = s->timelineSpeed;
  }
  creationCode = source->creationCode;
  preCreationCode = source->preCreationCode;
  if (source->skeleton != nullptr) {
    const InstanceSkeletonHooks& sk = Instance_Skeleton();
    if (skeleton != nullptr && sk.destroy != nullptr) sk.destroy(skeleton);
    // The copy hook supplies a separate skeleton, since each instance destroys its own in Detach.
    skeleton = sk.copy != nullptr ? sk.copy(source->skeleton) : nullptr;
  }
  layerId = source->layerId;
  // Makes the next GetImageIndex record the frame count afresh instead of rescaling the index just
  // copied.
  lastSkeletonFrames = -1.0f;
}

void CInstance::Dump(tagIConsole* console) {
  console->Output("i_id                   = %d\n", i_id);
  console->Output("i_spriteindex          = %d(%s)\n", i_spriteindex, Sprite_GetNameOrUndefined(i_spriteindex));
  console->Output("i_imageindex           = %f\n", double(i_imageindex));
  console->Output("i_imagespeed           = %f\n", double(i_imagespeed));
  console->Output("i_imagescalex          = %f\n", double(i_imagescalex));
  console->Output("i_imagescaley          = %f\n", double(i_imagescaley));
  console->Output("i_imageangle           = %f\n", double(i_imageangle));
  console->Output("i_imagealpha           = %f\n", double(i_imagealpha));
  console->Output("i_imageblend           = %d\n", static_cast<int32_t>(i_imageblend));
  console->Output("i_maskindex            = %d\n", i_maskindex);
  console->Output("i_depth                = %f\n", double(i_depth));
  console->Output("i_x                    = %f\n", double(i_x));
  console->Output("i_y                    = %f\n", double(i_y));
  console->Output("i_xstart               = %f\n", double(i_xstart));
  console->Output("i_ystart               = %f\n", double(i_ystart));
  console->Output("i_xprevious            = %f\n", double(i_xprevious));
  console->Output("i_yprevious            = %f\n", double(i_yprevious));
  console->Output("i_direction            = %f\n", double(i_direction));
  console->Output("i_speed                = %f\n", double(i_speed));
  console->Output("i_friction             = %f\n", double(i_friction));
  console->Output("i_gravitydir           = %f\n", double(i_gravitydir));
  console->Output("i_gravity              = %f\n", double(i_gravity));
  console->Output("i_hspeed               = %f\n", double(i_hspeed));
  console->Output("i_vspeed               = %f\n", double(i_vspeed));
  console->Output("i_bbox.left            = %d\n", i_bbox.left);
  console->Output("i_bbox.right           = %d\n", i_bbox.right);
  console->Output("i_bbox.top             = %d\n", i_bbox.top);
  console->Output("i_bbox.bottom          = %d\n", i_bbox.bottom);
  console->Output("i_objindex             = %d\n", i_objindex);
  for (int32_t n = 0; n < INSTANCE_ALARM_COUNT; ++n) console->Output("i_timer[%d]           = %d\n", n, i_timer[n]);
  // The built-in fields are always printed; the script variables follow only if the instance has
  // any, in table order rather than by name.
  if (properties == nullptr) return;
  for (int32_t i = 0; i < properties->capacity; ++i) {
    const PropertyEntry& e = properties->entries[i];
    // The hash must be tested first, as an empty entry has no cell whose kind could be read.
    if (e.hash == 0 || RValue_Kind(e.cell) == VALUE_UNSET) continue;
    const char* name = Instance_Script().variableName != nullptr ? Instance_Script().variableName(e.key) : nullptr;
    console->Output("%s = ", name != nullptr ? name : "<unknown variable>");
    // Only a starting size: the formatter receives the addresses of the buffer, cursor and
    // capacity so that it can replace them. The text is therefore printed and freed through base
    // as it stands after the call.
    int32_t capacity = 256;
    char* base = static_cast<char*>(MemAlloc(static_cast<size_t>(capacity)));
    char* cursor = base;
    *cursor = '\0';
    RValue_FormatText(&cursor, &base, &capacity, e.cell);
    console->Output("%s\n", base);
    MemFree(base);
  }
}

// ---- Pending lists -------------------------------------------------------------

uint64_t g_InstanceWalkSerial = 0;

// These lists do not own their instances. Detach removes an instance from all three before it goes
// away.
InstancePendingList PendingObjectChangeList = {nullptr, 0, 0};
InstancePendingList PendingActivationList = {nullptr, 0, 0};
InstancePendingList PendingDepthChangeList = {nullptr, 0, 0};

namespace {

// The flag that marks the instances on a list (none for another list).
uint32_t QueuedFlag(const InstancePendingList* list) {
  // The lists are told apart by address, so a copy of one of them would count as a list without a
  // flag.
  if (list == &PendingActivationList) return INSTANCE_ACTIVATION_QUEUED;
  if (list == &PendingDepthChangeList) return INSTANCE_DEPTH_QUEUED;
  if (list == &PendingObjectChangeList) return INSTANCE_CHANGE_QUEUED;
  return 0;
}

}  // namespace

bool InstancePendingList_Contains(const InstancePendingList* list, const CInstance* instance) {
  const uint32_t flag = QueuedFlag(list);
  // Every instance on a flagged list carries its flag: without it, no search.
  if (flag != 0 && (instance->instanceFlags & flag) == 0) return false;
  // A set flag is not proof by itself, because AddOnce sets it before an append that can fail for
  // lack of memory; the search decides.
  for (int32_t i = 0; i < list->count; ++i)
    if (list->items[i] == instance) return true;
  return false;
}

// Many instances changing depth (or activation, or object) in one step each
// cost no search of the list, where a search each made the step quadratic.
void InstancePendingList_AddOnce(InstancePendingList* list, CInstance* instance) {
  if (InstancePendingList_Contains(list, instance)) return;
  instance->instanceFlags |= QueuedFlag(list);
  InstancePendingList_Append(list, instance);
}

// Neither checks for duplicates nor sets the queued flag. On one of the three flagged lists the
// caller must set it, as AddOnce does, or Contains will miss the entry.
void InstancePendingList_Append(InstancePendingList* list, CInstance* instance) {
  if (list->count >= list->capacity) {
    int32_t capacity = list->capacity > 0 ? list->capacity * 2 : kPendingInitialCapacity;
    auto* items = static_cast<CInstance**>(MemRealloc(list->items, sizeof(CInstance*) * size_t(capacity)));
    // If the list cannot grow, the old array and its entries stay in use and the instance is not
    // added.
    if (items == nullptr) return;
    list->items = items;
    list->capacity = capacity;
  }
  list->items[list->count++] = instance;
  ++g_InstanceWalkSerial;
}

void InstancePendingList_Remove(InstancePendingList* list, const CInstance* instance) {
  // Searched whatever the flag says: an instance about to be freed is never
  // left on a list.
  const_cast<CInstance*>(instance)->instanceFlags &= ~QueuedFlag(list);
  // Compacts in place and keeps the order: removing A from A, B, A, C leaves B, C.
  int32_t kept = 0;
  for (int32_t i = 0; i < list->count; ++i)
    if (list->items[i] != instance) list->items[kept++] = list->items[i];
  // The serial moves only if an entry was really taken out, so removing an absent instance does
  // not count as a change.
  if (kept != list->count) ++g_InstanceWalkSerial;
  list->count = kept;
}

void InstancePendingList_Clear(InstancePendingList* list) {
  const uint32_t flag = QueuedFlag(list);
  // Writes to each listed instance, so they must all still exist. The storage is kept for the next
  // step.
  for (int32_t i = 0; i < list->count; ++i) list->items[i]->instanceFlags &= ~flag;
  if (list->count != 0) ++g_InstanceWalkSerial;
  list->count = 0;
}

// Releases the storage without touching the instances, which may already be gone; the queued flags
// of any that remain are left as they were. The list can be appended to again afterwards.
void InstancePendingList_Free(InstancePendingList* list) {
  MemFree(list->items);
  list->items = nullptr;
  list->capacity = 0;
  list->count = 0;
  ++g_InstanceWalkSerial;
}
