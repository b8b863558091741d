// Registration points of the services instances use above the value layer.
#include "Javascript/Instance_Services.h"

#include "Javascript/Instance_Profiler.h"

namespace {

// Holds the hook tables through which instances reach the rest of the runner, and wraps some of
// them in lookups with a fallback answer. The tables start zeroed, so a hook is null until
// registered, and callers must test the pointer before calling it. Setters copy a whole table and
// getters return a reference to that copy, so a later registration shows through references
// already held.
InstanceResourceHooks g_resources = {};
InstanceRoomHooks g_room = {};
InstanceSkeletonHooks g_skeleton = {};
InstancePhysicsHooks g_physics = {};
InstanceValueCodec g_codec = {};
InstanceScriptHooks g_script = {};
InstanceProfilerHooks g_profiler = {};

// Guards the parent walk against a cycle in corrupt object data.
constexpr int kMaxParentDepth = 1024;

}  // namespace

InstanceGameOptions g_InstanceOptions = {false, false};
uint64_t g_InstanceIterationCounter = 0;

// The new table replaces the old one entirely: a hook left null in it is gone, not kept from the
// earlier registration.
void Instance_SetResourceHooks(const InstanceResourceHooks* hooks) {
  g_resources = hooks != nullptr ? *hooks : InstanceResourceHooks{};
}
void Instance_SetRoomHooks(const InstanceRoomHooks* hooks) { g_room = hooks != nullptr ? *hooks : InstanceRoomHooks{}; }
void Instance_SetSkeletonHooks(const InstanceSkeletonHooks* hooks) {
  g_skeleton = hooks != nullptr ? *hooks : InstanceSkeletonHooks{};
}
void Instance_SetPhysicsHooks(const InstancePhysicsHooks* hooks) {
  g_physics = hooks != nullptr ? *hooks : InstancePhysicsHooks{};
}
void Instance_SetValueCodec(const InstanceValueCodec* codec) {
  g_codec = codec != nullptr ? *codec : InstanceValueCodec{};
}
void Instance_SetScriptHooks(const InstanceScriptHooks* hooks) {
  g_script = hooks != nullptr ? *hooks : InstanceScriptHooks{};
}

const InstanceResourceHooks& Instance_Resources() { return g_resources; }
const InstanceRoomHooks& Instance_Room() { return g_room; }
const InstanceSkeletonHooks& Instance_Skeleton() { return g_skeleton; }
const InstancePhysicsHooks& Instance_Physics() { return g_physics; }
const InstanceValueCodec& Instance_ValueCodec() { return g_codec; }
const InstanceScriptHooks& Instance_Script() { return g_script; }
void Instance_SetProfilerHooks(const InstanceProfilerHooks* hooks) {
  g_profiler = hooks != nullptr ? *hooks : InstanceProfilerHooks{};
}
const InstanceProfilerHooks& Instance_Profiler() { return g_profiler; }

CObjectDef* Object_GetDef(int32_t index) {
  return g_resources.objectGet != nullptr ? g_resources.objectGet(index) : nullptr;
}

// When this returns false for a null object or a missing hook, out has not been written, so
// callers must check the result before reading it.
bool Object_GetInfo(const CObjectDef* object, InstanceObjectInfo* out) {
  if (object == nullptr || g_resources.objectInfo == nullptr) return false;
  return g_resources.objectInfo(object, out);
}

bool Sprite_GetInfo(int32_t index, InstanceSpriteInfo* out) {
  if (g_resources.spriteGet == nullptr) return false;
  return g_resources.spriteGet(index, out);
}

// The fallback covers both a missing hook and a null name, so the result can be printed directly.
const char* Sprite_GetNameOrUndefined(int32_t index) {
  const char* name = g_resources.spriteName != nullptr ? g_resources.spriteName(index) : nullptr;
  return name != nullptr ? name : "<undefined>";
}

// Both path hooks are required, so a positive length also tells the motion code that positions can
// be looked up.
float Path_GetLengthOrZero(int32_t path) {
  if (g_resources.pathLength == nullptr || g_resources.pathPosition == nullptr) return 0.0f;
  return g_resources.pathLength(path);
}

bool Object_IsOrDescendsFrom(int32_t objectIndex, int32_t ancestorIndex) {
  int32_t index = objectIndex;
  for (int depth = 0; depth < kMaxParentDepth && index >= 0; ++depth) {
    // Compared before the definition is fetched, so an index counts as its own ancestor even if no
    // object has it. With object 7 under 3 and 3 under -1, ancestor 3 matches on the second pass;
    // ancestor 4 ends at -1 with false.
    if (index == ancestorIndex) return true;
    InstanceObjectInfo info;
    if (!Object_GetInfo(Object_GetDef(index), &info)) return false;
    index = info.parentIndex;
  }
  return false;
}
