// Where instances (in the value layer, subsystem 2) reach the parts of the
// runner above it, which that layer does not link: object definitions,
// sprites with their per-pixel masks and paths (game data, subsystem 4:
// Object_RegisterServices, Sprite_RegisterServices, Path_RegisterServices),
// the current room with its instance list, layers and collision tree (runner
// core, 5: Run_RegisterServices, Layer_RegisterServices,
// Collision_RegisterServices), skeleton animation (13:
// Animation_RegisterServices), physics bodies (14: Physics_RegisterServices),
// and from script execution (3) the value serialiser of saved games, the
// variable names of the dump (Variable_RegisterInstanceServices) and the
// script-object accessors (JS_InstallServices). Startup_RegisterServices and
// the start-up sequence call every one of them.
//
// Until a table is registered the answer is the plain "not there": no object
// definition, no sprite, no path, no room (so no layer and no collision tree),
// no skeleton animation, no physics world, and no value serialiser (a saved
// record that would need one is refused rather than written short).
#pragma once

#include <cstdint>

class CInstance;
class CObjectDef;
class CSkeletonInstance;
class MemoryStream;
struct RValue;

// Inclusive pixel bounds.
struct InstanceBBox {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

// The sprite fields that instances read.
constexpr int32_t SPRITE_KIND_SKELETON = 2;
struct InstanceSpriteInfo {
  int32_t width;
  int32_t height;
  int32_t bboxLeft;
  int32_t bboxTop;
  int32_t bboxRight;
  int32_t bboxBottom;
  int32_t originX;
  int32_t originY;
  int32_t frameCount;
  int32_t kind;
  bool preciseMask;  // per-pixel frame masks
  bool rotatedBox;   // collisions use the box rotated with the instance
};

// Object flag word bits.
constexpr uint32_t OBJECT_SOLID = 0x01;
constexpr uint32_t OBJECT_VISIBLE = 0x02;
constexpr uint32_t OBJECT_PERSISTENT = 0x04;
// Either keeps a non-solid instance in the collision tree.
constexpr uint32_t OBJECT_COLLISION_MARKS = 0x08 | 0x20;

// The object-definition fields that instances read.
struct InstanceObjectInfo {
  const char* name;
  int32_t index;
  int32_t parentIndex;  // -1 for none
  uint32_t flags;
  int32_t spriteIndex;
  float depth;
  int32_t maskIndex;
  bool physics;
};

// An object's physics shape: kind 0 circle, 1 box, 2 polygon; points as
// float pairs (pointCount pairs at points).
struct InstancePhysicsShape {
  int32_t kind;
  const float* points;
  int32_t pointCount;
};

// The fixture shape built for a body: kind -1 when the shape kind is unknown
// (the fixture then has no shape). Circles use offset and radius, boxes and
// polygons the points (pointCount pairs, in world units).
struct InstanceFixtureShape {
  int32_t kind;
  float offsetX;
  float offsetY;
  float radius;
  int32_t pointCount;
  float* points;  // owned by the builder for the duration of createBody
};

using InstanceVisitor = bool (*)(CInstance* instance, void* context);  // false stops

struct InstanceResourceHooks {
  // Object table.
  CObjectDef* (*objectGet)(int32_t index);  // null when none
  bool (*objectInfo)(const CObjectDef* object, InstanceObjectInfo* out);
  void (*objectAddInstance)(CObjectDef* object, CInstance* instance);
  void (*objectRemoveInstance)(CObjectDef* object, CInstance* instance);
  // The object's physics shape; false when it has none.
  bool (*objectPhysicsShape)(const CObjectDef* object, InstancePhysicsShape* out);
  // Visits the list of the object's and its descendants' instances, in order.
  void (*objectForEachInstance)(CObjectDef* object, InstanceVisitor visit, void* context);

  // Sprite table.
  bool (*spriteGet)(int32_t index, InstanceSpriteInfo* out);
  const char* (*spriteName)(int32_t index);
  // Per-pixel tests of a frame placed at (x, y) with its scales and angle.
  bool (*precisePoint)(int32_t sprite, int32_t image, const InstanceBBox* box, int32_t x, int32_t y, int32_t px,
                       int32_t py, float xscale, float yscale, float angle);
  // shape 0 rectangle, 1 ellipse, 2 line, in integer coordinates.
  bool (*preciseShape)(int shape, int32_t sprite, int32_t image, const InstanceBBox* box, int32_t x, int32_t y,
                       int32_t x1, int32_t y1, int32_t x2, int32_t y2, float xscale, float yscale, float angle);
  bool (*preciseCollision)(int32_t spriteA, int32_t imageA, const InstanceBBox* boxA, int32_t xa, int32_t ya,
                           float xscaleA, float yscaleA, float angleA, int32_t spriteB, int32_t imageB,
                           const InstanceBBox* boxB, int32_t xb, int32_t yb, float xscaleB, float yscaleB,
                           float angleB);

  // Path table: length <= 0 for a missing path.
  float (*pathLength)(int32_t path);
  // Position at fraction t and the point's speed factor.
  void (*pathPosition)(int32_t path, float t, float* x, float* y, float* speedFactor);
};

// The head, tail and count of a room's instance list (the room owns it).
struct InstanceList {
  CInstance* head;
  CInstance* tail;
  int32_t count;
};

struct InstanceRoomHooks {
  InstanceList* (*activeList)();  // of the current room; null when none
  void (*unlinkPending)(CInstance* instance);
  // The collision tree.
  void (*collisionMarkDirty)(CInstance* instance);
  void (*collisionRemove)(CInstance* instance);
  void (*collisionMove)(CInstance* instance, const InstanceBBox* oldBox);
  bool (*allInstancesInTree)();
  // Raises the two flags that ask for the instance lists to be rebuilt.
  void (*requestListRebuild)();
  // Layers of the current room. find: true when a layer has the id, with
  // runnerMade set for a layer the runner made to hold a depth.
  bool (*layerFind)(int32_t id, bool* runnerMade);
  void (*layerAdd)(int32_t id, CInstance* instance);
  void (*layerRemove)(CInstance* instance);
};

struct InstanceSkeletonHooks {
  CSkeletonInstance* (*create)(int32_t sprite);  // null when the sprite has no skeleton data
  void (*destroy)(CSkeletonInstance* skeleton);
  CSkeletonInstance* (*copy)(const CSkeletonInstance* skeleton);
  // Length of the animation on the track in frames; 0 for an empty track.
  float (*animationFrames)(CSkeletonInstance* skeleton, int32_t sprite, int32_t track);
  float (*getFrame)(CSkeletonInstance* skeleton);
  void (*setFrame)(CSkeletonInstance* skeleton, int32_t frame);
  bool (*boundingBox)(CInstance* instance, int32_t box[4]);
  // shape 0 point (x1, y1), 1 rectangle, 2 ellipse, 3 line.
  bool (*collisionShape)(CInstance* instance, int shape, float x1, float y1, float x2, float y2);
  bool (*collisionSkeleton)(CInstance* a, CInstance* b);
  bool (*collisionSprite)(CInstance* skeletonInstance, CInstance* spriteInstance);
};

struct InstancePhysicsHooks {
  // Pixels-to-world scale of the current room's physics world; 0 when the
  // room has none.
  float (*worldPixelScale)();
  // Creates the body for the instance with one fixture of this shape (the
  // physical settings come from the instance's object) and stores it in the
  // instance's physics object.
  void (*createBody)(CInstance* instance, const InstanceFixtureShape* shape);
  void (*destroyBody)(CInstance* instance);
  // Shows a non-fatal error (the error reporter of script execution).
  void (*showError)(const char* text);
};

// The saved-game value form (kind, then payload by kind).
struct InstanceValueCodec {
  void (*serialise)(const RValue* value, MemoryStream* stream);
  // Replaces value, releasing what it held. False for damaged data (the
  // value is then undefined).
  bool (*deserialise)(RValue* value, MemoryStream* stream);
};

struct InstanceScriptHooks {
  // Script-object mode: the accessor properties of the built-in variables.
  void (*addBuiltinAccessors)(CInstance* instance);
  // Name of an instance variable slot, for the dump.
  const char* (*variableName)(int32_t slot);
};

// Game options that change the geometry (set by the game data loader).
struct InstanceGameOptions {
  bool truncatePositions;  // option bit 26 on and bit 27 off
  bool dirtyOnActivate;    // option bit 26 or the second-generation flag
};
extern InstanceGameOptions g_InstanceOptions;

// The instance iteration counter that the room's passes raise.
extern uint64_t g_InstanceIterationCounter;

// Registration copies the table; null unregisters.
void Instance_SetResourceHooks(const InstanceResourceHooks* hooks);
void Instance_SetRoomHooks(const InstanceRoomHooks* hooks);
void Instance_SetSkeletonHooks(const InstanceSkeletonHooks* hooks);
void Instance_SetPhysicsHooks(const InstancePhysicsHooks* hooks);
void Instance_SetValueCodec(const InstanceValueCodec* codec);
void Instance_SetScriptHooks(const InstanceScriptHooks* hooks);

const InstanceResourceHooks& Instance_Resources();
const InstanceRoomHooks& Instance_Room();
const InstanceSkeletonHooks& Instance_Skeleton();
const InstancePhysicsHooks& Instance_Physics();
const InstanceValueCodec& Instance_ValueCodec();
const InstanceScriptHooks& Instance_Script();

// Convenience lookups with the "not there" answers.
CObjectDef* Object_GetDef(int32_t index);
bool Object_GetInfo(const CObjectDef* object, InstanceObjectInfo* out);
bool Sprite_GetInfo(int32_t index, InstanceSpriteInfo* out);
const char* Sprite_GetNameOrUndefined(int32_t index);
float Path_GetLengthOrZero(int32_t path);
// True when the object at index is the given one or one of its ancestors.
bool Object_IsOrDescendsFrom(int32_t objectIndex, int32_t ancestorIndex);
