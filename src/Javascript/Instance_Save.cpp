// The instance record of a saved game, written and read field by field in one
// fixed order. Every number is 4 bytes little-endian (s32, u32 or f32); script
// variables follow in the value form of the registered codec.
//
// A record is read into locals and checked against the bytes left before any
// field of the instance changes, so a record cut short leaves the instance as
// it was and reports the fault.
#include <cstring>
#include <initializer_list>

#include "Base/Console.h"
#include "Javascript/Instance.h"
#include "Javascript/Instance_Collision.h"
#include "Javascript/Value_Services.h"
#include "Support/MemoryStream.h"

namespace {

constexpr int64_t kFixedBytes = 44 * 4;
constexpr int64_t kPathBytes = 13 * 4;

void WriteF32(MemoryStream* s, float v) {
  int32_t bits;
  memcpy(&bits, &v, sizeof bits);
  s->WriteInt32(bits);
}

void WriteU32(MemoryStream* s, uint32_t v) { s->WriteInt32(static_cast<int32_t>(v)); }

float ReadF32(MemoryStream* s) {
  int32_t bits = s->ReadInt32();
  float v;
  memcpy(&v, &bits, sizeof v);
  return v;
}

float ClampUnit(float p) {
  if (p < 0.0f) return 0.0f;
  if (p > 1.0f) return 1.0f;
  return p;
}

// The value cell of variable slot n, or null when the instance has none.
RValue* VariableCell(CInstance* instance, int32_t n, bool create) {
  if (instance->slots != nullptr)
    return static_cast<uint32_t>(n) < instance->slotCapacity ? &instance->slots[n] : nullptr;
  return create ? instance->FindOrAllocVar(n) : instance->FindVar(n);
}

}  // namespace

bool CInstance::Save(MemoryStream* s) {
  const InstanceValueCodec& codec = Instance_ValueCodec();
  if (slotCount != 0 && codec.serialise == nullptr) {
    ReleaseConsole.Output("Instance %d not saved: no value serialiser is registered\n", i_id);
    return false;
  }
  if ((instanceFlags & INSTANCE_BBOX_DIRTY) != 0) Compute_BoundingBox(this, true);
  s->WriteInt32(i_id);
  WriteU32(s, instanceFlags);
  s->WriteInt32(i_objindex);
  s->WriteInt32(i_spriteindex);
  for (float v : {i_imageindex, i_imagespeed, i_imagescalex, i_imagescaley, i_imageangle, i_imagealpha})
    WriteF32(s, v);
  WriteU32(s, i_imageblend);
  s->WriteInt32(i_maskindex);
  WriteF32(s, i_depth);
  for (float v : {i_x, i_y, i_xstart, i_ystart, i_xprevious, i_yprevious, i_direction, i_speed, i_friction,
                  i_gravitydir, i_gravity, i_hspeed, i_vspeed})
    WriteF32(s, v);
  s->WriteInt32(i_bbox.left);
  s->WriteInt32(i_bbox.right);
  s->WriteInt32(i_bbox.top);
  s->WriteInt32(i_bbox.bottom);
  s->WriteInt32((instanceFlags & INSTANCE_PERSISTENT) != 0 ? 1 : 0);
  for (int32_t alarm : i_timer) s->WriteInt32(alarm);
  s->WriteInt32(path != nullptr ? 1 : 0);
  if (path != nullptr) {
    s->WriteInt32(path->pathIndex);
    WriteF32(s, path->position);
    WriteF32(s, path->positionPrevious);
    WriteF32(s, path->speed);
    WriteF32(s, path->scale);
    WriteF32(s, path->orientation);
    s->WriteInt32(path->endAction);
    WriteF32(s, path->originX);
    WriteF32(s, path->originY);
    s->WriteInt32(path->timelineIndex);
    WriteF32(s, path->timelineStepPosition);
    WriteF32(s, path->timelinePosition);
    WriteF32(s, path->timelineSpeed);
  }
  s->WriteInt32(layerId);
  if (slotCount != 0) {
    int32_t count = Value_InstanceVariableCount();
    s->WriteInt32(count);
    RValue unset;
    RValue_InitUnset(&unset);
    for (int32_t n = 0; n < count; ++n) {
      const RValue* cell = VariableCell(this, n, false);
      codec.serialise(cell != nullptr ? cell : &unset, s);
    }
  }
  return true;
}

bool CInstance::Load(MemoryStream* s, bool addToLists) {
  if (s->Left() < kFixedBytes) {
    ReleaseConsole.Output("Saved instance record is cut short (%lld bytes left)\n", static_cast<long long>(s->Left()));
    return false;
  }
  const int64_t start = s->GetPosition();
  int32_t id = s->ReadInt32();
  uint32_t flagWord = static_cast<uint32_t>(s->ReadInt32());
  int32_t objectIndex = s->ReadInt32();
  int32_t spriteIndex = s->ReadInt32();
  float image[6];
  for (float& v : image) v = ReadF32(s);
  uint32_t blend = static_cast<uint32_t>(s->ReadInt32());
  int32_t mask = s->ReadInt32();
  float depth = ReadF32(s);
  float motion[13];
  for (float& v : motion) v = ReadF32(s);
  InstanceBBox box;
  box.left = s->ReadInt32();
  box.right = s->ReadInt32();
  box.top = s->ReadInt32();
  box.bottom = s->ReadInt32();
  int32_t persistent = s->ReadInt32();
  int32_t alarms[INSTANCE_ALARM_COUNT];
  for (int32_t& alarm : alarms) alarm = s->ReadInt32();
  int32_t hasPath = s->ReadInt32();
  if (s->Left() < (hasPath != 0 ? kPathBytes : 0) + 4) {
    ReleaseConsole.Output("Saved instance record is cut short (%lld bytes left)\n", static_cast<long long>(s->Left()));
    s->SetPosition(start);
    return false;
  }
  InstancePath loaded;
  if (hasPath != 0) {
    loaded.pathIndex = s->ReadInt32();
    loaded.position = ClampUnit(ReadF32(s));
    loaded.positionPrevious = ClampUnit(ReadF32(s));
    loaded.speed = ReadF32(s);
    loaded.scale = ReadF32(s);
    loaded.orientation = ReadF32(s);
    loaded.endAction = s->ReadInt32();
    loaded.originX = ReadF32(s);
    loaded.originY = ReadF32(s);
    loaded.timelineIndex = s->ReadInt32();
    loaded.timelineStepPosition = ReadF32(s);
    loaded.timelinePosition = ReadF32(s);
    loaded.timelineSpeed = ReadF32(s);
  }
  int32_t layer = s->ReadInt32();

  ChangeId(id);
  instanceFlags = (flagWord & ~INSTANCE_ON_LAYER) | (instanceFlags & INSTANCE_ON_LAYER);
  SetObjectIndex(objectIndex, addToLists && (instanceFlags & INSTANCE_DEACTIVATED) == 0);
  // The object's flags are only where the instance started: its own visible
  // and solid, as saved, stand.
  constexpr uint32_t kOwn = INSTANCE_VISIBLE | INSTANCE_SOLID;
  instanceFlags = (instanceFlags & ~kOwn) | (flagWord & kOwn);
  lastSkeletonFrames = -1.0f;
  i_spriteindex = spriteIndex;
  i_imageindex = image[0];
  i_imagespeed = image[1];
  i_imagescalex = image[2];
  i_imagescaley = image[3];
  i_imageangle = image[4];
  i_imagealpha = image[5];
  i_imageblend = blend;
  i_maskindex = mask;
  i_depth = depth;
  float* fields[13] = {&i_x,      &i_y,     &i_xstart,   &i_ystart,  &i_xprevious, &i_yprevious, &i_direction,
                       &i_speed,  &i_friction, &i_gravitydir, &i_gravity, &i_hspeed,    &i_vspeed};
  for (int i = 0; i < 13; ++i) *fields[i] = motion[i];
  i_bbox = box;
  if (persistent != 0)
    instanceFlags |= INSTANCE_PERSISTENT;
  else
    instanceFlags &= ~INSTANCE_PERSISTENT;
  for (int32_t n = 0; n < INSTANCE_ALARM_COUNT; ++n) i_timer[n] = alarms[n];
  if (hasPath != 0) *EnsurePath() = loaded;
  layerId = layer;

  if (slotCount == 0) return true;
  const InstanceValueCodec& codec = Instance_ValueCodec();
  int32_t count = s->ReadInt32();
  if (count != Value_InstanceVariableCount())
    ReleaseConsole.Output("WARNING! game_load variable mismatch - unpredictable results!\n");
  // Every stored value takes at least its 4-byte kind word.
  if (count < 0 || count > s->Left() / 4) {
    ReleaseConsole.Output("Saved instance record holds a bad variable count (%d)\n", count);
    return false;
  }
  if (codec.deserialise == nullptr) {
    ReleaseConsole.Output("Instance %d variables not loaded: no value serialiser is registered\n", i_id);
    return false;
  }
  for (int32_t n = 0; n < count; ++n) {
    RValue* cell = VariableCell(this, n, true);
    bool read;
    if (cell == nullptr) {
      RValue discard;
      RValue_InitUnset(&discard);
      read = codec.deserialise(&discard, s);
      RValue_Free(&discard);
    } else {
      // Released once here and left holding nothing, so a codec that releases
      // what it overwrites finds nothing left to release.
      RValue_Clear(cell);
      read = codec.deserialise(cell, s);
    }
    // Past a damaged value the data is out of step: the rest keep their values.
    if (!read) {
      ReleaseConsole.Output("Instance %d: saved variable %d is damaged\n", i_id, n);
      return false;
    }
  }
  return true;
}
