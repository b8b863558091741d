// The instance built-in variables (x, speed, alarm, sprite_index, path_position
// ...): getters and setters over CInstance fields, and group one of the
// built-in variable table in its fixed order.
//
// Getters give numbers (kind real); setters read R (the real payload, or the
// value converted) and narrow it as each variable asks (single, nearest,
// floor, truncated); a whole number past the 32-bit range keeps the end it
// lies beyond, so alarm[0] = 3e9 stays pending. Only alarm uses the array
// index. Access on something that is not an instance reads undefined and
// stores nothing.
#include <cmath>
#include <initializer_list>

#include "Code/Code_Args.h"
#include "Code/Variable_BuiltIn.h"
#include "Code/Variable_Services.h"
#include "Javascript/Instance.h"
#include "Javascript/Instance_Collision.h"
#include "Javascript/Value_Convert.h"

namespace {

// Serves script reads and writes of instance variables through getter and setter handlers that
// RegisterInstanceVariables puts into the built-in table. A handler first passes the incoming
// pointer through Self; on null a getter ends in NoInstance and returns false, while a setter
// skips the store and still returns true. Plain fields are covered by templates that take the
// member as a parameter. Variables with dependent state go through a CInstance method, or update
// flags, the pending depth list, and the collision and layer hooks here.
CInstance* Self(CInstance* self) { return Instance_Checked(self); }

// Returns true so that a getter can fill the result and report success in one expression, opposite
// NoInstance in the same conditional.
bool Number(RValue* out, double v) {
  RValue_MakeReal(out, v);
  return true;
}

// Clears the payload and flags as well as the kind, so nothing from an earlier value stays in the
// caller's RValue.
bool NoInstance(RValue* out) {
  out->v64 = 0;
  out->flags = 0;
  out->kind = VALUE_UNDEFINED;
  return false;
}

// Changes just the bits in the mask; the other instance flags keep their state, which matters
// because unrelated variables share this one word.
void SetFlag(CInstance* i, uint32_t flag, bool on) {
  if (on)
    i->instanceFlags |= flag;
  else
    i->instanceFlags &= ~flag;
}

// Plain single-precision fields.
template <float CInstance::*Field>
bool GetField(CInstance* self, int32_t, RValue* out) {
  // The float widens to double exactly, so a script that stored 0.1 reads back about 0.100000001,
  // not 0.1.
  CInstance* i = Self(self);
  return i != nullptr ? Number(out, (i->*Field)) : NoInstance(out);
}

// The field is a template argument rather than a runtime one, so each instantiation is an ordinary
// function with the signature the table expects. Use it for fields where a bare store is enough.
template <float CInstance::*Field>
bool SetField(CInstance* self, int32_t, RValue* value) {
  if (CInstance* i = Self(self)) i->*Field = BuiltinArg_Single(value);
  return true;
}

// Fields behind a setter of CInstance.
template <void (CInstance::*Setter)(float)>
bool SetThrough(CInstance* self, int32_t, RValue* value) {
  // The store is left to the CInstance method, so whatever that method does beyond writing the
  // field also happens on a script assignment. SetField would bypass it.
  if (CInstance* i = Self(self)) (i->*Setter)(BuiltinArg_Single(value));
  return true;
}

// ---- Position and motion ----

bool SetX(CInstance* self, int32_t, RValue* value) {
  // SetPosition takes both coordinates, so the current y is passed back unchanged. Writing i_x
  // directly would skip the work done for a move.
  if (CInstance* i = Self(self)) i->SetPosition(BuiltinArg_Single(value), i->i_y);
  return true;
}

bool SetY(CInstance* self, int32_t, RValue* value) {
  if (CInstance* i = Self(self)) i->SetPosition(i->i_x, BuiltinArg_Single(value));
  return true;
}

// ---- Identity, alarms and flags ----

template <uint32_t Flag>
bool GetFlag(CInstance* self, int32_t, RValue* out) {
  // The masked bit is compared with 0, so a script reads 1 or 0 and not the numeric value of the
  // flag.
  CInstance* i = Self(self);
  return i != nullptr ? Number(out, (i->instanceFlags & Flag) != 0 ? 1.0 : 0.0) : NoInstance(out);
}

// visible and persistent: single nearest not 0.
template <uint32_t Flag>
bool SetFlagNonZero(CInstance* self, int32_t, RValue* value) {
  // The test follows rounding: 0.4 becomes 0 and clears the flag, 0.6 becomes 1 and sets it, and
  // -1 also sets it because it is not 0.
  if (CInstance* i = Self(self)) SetFlag(i, Flag, BuiltinArg_SingleNearest(value) != 0);
  return true;
}

// timeline_running and timeline_loop: nearest at least 1.
template <uint32_t Flag>
bool SetFlagAtLeastOne(CInstance* self, int32_t, RValue* value) {
  // Unlike visible and persistent, a negative number clears the flag here: -1 fails the test,
  // while 0.6 rounds to 1 and passes.
  if (CInstance* i = Self(self)) SetFlag(i, Flag, BuiltinArg_NearestEnd(value) >= 1);
  return true;
}

bool GetObjectIndex(CInstance* self, int32_t, RValue* out) {
  CInstance* i = Self(self);
  return i != nullptr ? Number(out, i->i_objindex) : NoInstance(out);
}

bool GetId(CInstance* self, int32_t, RValue* out) {
  CInstance* i = Self(self);
  return i != nullptr ? Number(out, i->i_id) : NoInstance(out);
}

// An index outside the range falls back to alarm 0 instead of failing, so alarm[-1] reads and
// writes the same slot as alarm[0]. This keeps the index given to the CInstance methods within the
// alarm array.
int32_t AlarmOf(int32_t index) { return index >= 0 && index < INSTANCE_ALARM_COUNT ? index : 0; }

bool GetAlarm(CInstance* self, int32_t index, RValue* out) {
  CInstance* i = Self(self);
  return i != nullptr ? Number(out, i->GetAlarm(AlarmOf(index))) : NoInstance(out);
}

bool SetAlarm(CInstance* self, int32_t index, RValue* value) {
  // Flooring goes towards minus infinity: 2.9 stores 2, and -0.5 stores -1 rather than 0.
  if (CInstance* i = Self(self)) i->SetAlarm(AlarmOf(index), BuiltinArg_Floor(value));
  return true;
}

// Turning solid on and off is not symmetrical: on marks the bounding box stale and reports the
// instance to the collision layer, off may take the instance out of that layer altogether.
bool SetSolid(CInstance* self, int32_t, RValue* value) {
  CInstance* i = Self(self);
  if (i == nullptr) return true;
  const InstanceRoomHooks& room = Instance_Room();
  if (BuiltinArg_SingleNearest(value) != 0) {
    // Both flags are in place before the hook runs, so the collision layer sees the instance as
    // solid and its box as stale.
    i->instanceFlags |= INSTANCE_SOLID | INSTANCE_BBOX_DIRTY;
    if (room.collisionMarkDirty != nullptr) room.collisionMarkDirty(i);
    return true;
  }
  i->instanceFlags &= ~INSTANCE_SOLID;
  InstanceObjectInfo info;
  // Object_GetInfo is tested first, so info.flags is read only after the call has filled it. An
  // object without info counts as unmarked.
  bool marked = Object_GetInfo(i->object, &info) && (info.flags & OBJECT_COLLISION_MARKS) != 0;
  // Losing solidity does not remove an instance that belongs in the collision structure for
  // another reason: the room keeps all instances there, or its object carries collision marks. An
  // unregistered allInstancesInTree hook counts as no.
  bool keep = (room.allInstancesInTree != nullptr && room.allInstancesInTree()) || marked;
  if (!keep && room.collisionRemove != nullptr) room.collisionRemove(i);
  return true;
}

// ---- Depth and bounding box ----

bool SetDepth(CInstance* self, int32_t, RValue* value) {
  CInstance* i = Self(self);
  if (i == nullptr) return true;
  float depth = BuiltinArg_Single(value);
  // The comparison comes after narrowing to single. With a stored depth of 0.1f, assigning 0.1
  // again narrows to the same float and queues nothing; comparing the double would find a change
  // on such assignments.
  if (depth != i->i_depth) {
    i->i_depth = depth;
    // The field already holds the new depth at this point; the list entry records that the
    // instance still needs its depth change processed.
    InstancePendingList_AddOnce(&PendingDepthChangeList, i);
  }
  return true;
}

template <int32_t InstanceBBox::*Edge>
bool GetBBox(CInstance* self, int32_t, RValue* out) {
  CInstance* i = Self(self);
  if (i == nullptr) return NoInstance(out);
  // The box is computed lazily: changes such as SetSolid only raise the dirty flag, and the first
  // edge read afterwards pays for the computation. Reading i_bbox without this test could give
  // edges from before the change.
  if ((i->instanceFlags & INSTANCE_BBOX_DIRTY) != 0) Compute_BoundingBox(i, true);
  return Number(out, i->i_bbox.*Edge);
}

// ---- Sprite and image ----

bool GetSpriteIndex(CInstance* self, int32_t, RValue* out) {
  CInstance* i = Self(self);
  return i != nullptr ? Number(out, i->i_spriteindex) : NoInstance(out);
}

// A number is truncated and, past the range, keeps the end it lies beyond: a
// huge value names no sprite, where the low 32 bits of an int64 could name
// one. Texts and other kinds convert as integers do.
int32_t SpriteIndexOf(const RValue* value) {
  // Worked case: the int64 4294967301 has low 32 bits equal to 5, so plain narrowing would select
  // sprite 5. Truncation with clamping gives 2147483647 instead. Reals and bools take the same
  // path, so 3.9 selects sprite 3.
  switch (RValue_Kind(value)) {
    case VALUE_REAL:
    case VALUE_BOOL:
    case VALUE_INT64: return BuiltinArg_Truncated(value);
    default: return RValue_ToInt32(value);
  }
}

bool SetSpriteIndex(CInstance* self, int32_t, RValue* value) {
  if (CInstance* i = Self(self)) i->SetSpriteIndex(SpriteIndexOf(value));
  return true;
}

bool GetImageIndex(CInstance* self, int32_t, RValue* out) {
  CInstance* i = Self(self);
  return i != nullptr ? Number(out, i->GetImageIndex()) : NoInstance(out);
}

// Answers -1 while the animation runs, meaning no single frame is held; a NaN speed counts as
// running. At speed 0 it gives the current frame.
bool GetImageSingle(CInstance* self, int32_t, RValue* out) {
  CInstance* i = Self(self);
  if (i == nullptr) return NoInstance(out);
  if (i->i_imagespeed != 0.0f || std::isnan(i->i_imagespeed)) return Number(out, -1.0);
  return Number(out, i->GetImageIndex());
}

// The counterpart of GetImageSingle. Assigning 3 stores frame 3 and speed 0, which freezes the
// image there. Assigning -1 sets speed 1 and leaves the frame where it was, so the next read gives
// -1. Zero is not negative and therefore freezes frame 0.
bool SetImageSingle(CInstance* self, int32_t, RValue* value) {
  CInstance* i = Self(self);
  if (i == nullptr) return true;
  if (BuiltinArg_Real(value) < 0.0) {
    i->i_imagespeed = 1.0f;
  } else {
    i->i_imageindex = BuiltinArg_Single(value);
    i->i_imagespeed = 0.0f;
  }
  return true;
}

bool GetImageNumber(CInstance* self, int32_t, RValue* out) {
  CInstance* i = Self(self);
  return i != nullptr ? Number(out, i->GetImageNumber()) : NoInstance(out);
}

enum SpriteMeasure { WIDTH, HEIGHT, XOFFSET, YOFFSET };

// The measure is fixed at compile time, giving one handler per variable from a single body. The
// sign of the scale is kept: a sprite 32 wide with image_xscale -2 reads a sprite_width of -64.
template <SpriteMeasure Measure>
bool GetSpriteMeasure(CInstance* self, int32_t, RValue* out) {
  CInstance* i = Self(self);
  if (i == nullptr) return NoInstance(out);
  InstanceSpriteInfo s;
  // An index that names no sprite reads 0 for all four measures, still as a successful read, and s
  // is not touched.
  if (!Sprite_GetInfo(i->i_spriteindex, &s)) return Number(out, 0.0);
  float v = 0.0f;
  switch (Measure) {
    case WIDTH: v = static_cast<float>(s.width) * i->i_imagescalex; break;
    case HEIGHT: v = static_cast<float>(s.height) * i->i_imagescaley; break;
    case XOFFSET: v = static_cast<float>(s.originX) * i->i_imagescalex; break;
    case YOFFSET: v = static_cast<float>(s.originY) * i->i_imagescaley; break;
  }
  return Number(out, v);
}

bool SetImageAlpha(CInstance* self, int32_t, RValue* value) {
  if (CInstance* i = Self(self)) {
    i->i_imagealpha = BuiltinArg_Single(value);
    // Runs after the store so that the update works from the new alpha; image_blend follows the
    // same order.
    i->UpdateSimpleDraw();
  }
  return true;
}

bool GetImageBlend(CInstance* self, int32_t, RValue* out) {
  CInstance* i = Self(self);
  return i != nullptr ? Number(out, static_cast<double>(i->i_imageblend)) : NoInstance(out);
}

bool SetImageBlend(CInstance* self, int32_t, RValue* value) {
  if (CInstance* i = Self(self)) {
    // The helper takes an argument list and a position, so the single value is passed as a list
    // with position 0.
    i->i_imageblend = Arg_GetUInt32(value, 0);
    i->UpdateSimpleDraw();
  }
  return true;
}

bool GetMaskIndex(CInstance* self, int32_t, RValue* out) {
  CInstance* i = Self(self);
  return i != nullptr ? Number(out, i->i_maskindex) : NoInstance(out);
}

bool SetMaskIndex(CInstance* self, int32_t, RValue* value) {
  if (CInstance* i = Self(self)) i->SetMaskIndex(BuiltinArg_SingleNearest(value));
  return true;
}

// ---- Path and timeline ----

template <typename T, T InstancePath::*Field, int Default>
bool GetPathField(CInstance* self, int32_t, RValue* out) {
  // Reading does not create the path record. Without one the template's Default is returned: -1
  // for path_index and for timeline_index, timeline_position and timeline_speed, 0 for the other
  // path variables.
  CInstance* i = Self(self);
  if (i == nullptr) return NoInstance(out);
  return Number(out, i->path != nullptr ? static_cast<double>(i->path->*Field) : Default);
}

// EnsurePath supplies the record to write to, so an assignment also works on an instance that has
// no path data yet. It is reached only for a real instance, so a refused access allocates nothing.
template <float InstancePath::*Field>
bool SetPathSingle(CInstance* self, int32_t, RValue* value) {
  if (CInstance* i = Self(self)) i->EnsurePath()->*Field = BuiltinArg_Single(value);
  return true;
}

// For whole-number fields: the value is rounded to nearest, so path_endaction = 2.6 stores 3,
// where truncation would give 2.
template <int32_t InstancePath::*Field>
bool SetPathSingleNearest(CInstance* self, int32_t, RValue* value) {
  if (CInstance* i = Self(self)) i->EnsurePath()->*Field = BuiltinArg_SingleNearest(value);
  return true;
}

bool SetPathPosition(CInstance* self, int32_t, RValue* value) {
  if (CInstance* i = Self(self)) i->SetPathPosition(BuiltinArg_Single(value));
  return true;
}

bool SetPathPositionPrevious(CInstance* self, int32_t, RValue* value) {
  if (CInstance* i = Self(self)) i->SetPathPositionPrevious(BuiltinArg_Single(value));
  return true;
}

// ---- Layer ----

bool GetLayer(CInstance* self, int32_t, RValue* out) {
  CInstance* i = Self(self);
  if (i == nullptr) return NoInstance(out);
  // An instance can hold a layer id without being on a layer, since SetLayer stores the id even
  // when no such layer is found. The flag is therefore tested before the id is trusted.
  if ((i->instanceFlags & INSTANCE_ON_LAYER) == 0) return Number(out, -1.0);
  bool runnerMade = false;
  bool found = Instance_Room().layerFind != nullptr && Instance_Room().layerFind(i->layerId, &runnerMade);
  // A layer the runner made for itself is hidden from scripts and reads -1, as does an id that
  // layerFind does not know or cannot be asked about.
  return Number(out, found && !runnerMade ? i->layerId : -1.0);
}

bool SetLayer(CInstance* self, int32_t, RValue* value) {
  CInstance* i = Self(self);
  if (i == nullptr) return true;
  const InstanceRoomHooks& room = Instance_Room();
  // Removal must come first: the hook receives only the instance, and layerId and the flag still
  // describe the old layer here. Overwriting them earlier would lose which layer to leave.
  if (room.layerRemove != nullptr) room.layerRemove(i);
  i->instanceFlags &= ~INSTANCE_ON_LAYER;
  // The id is stored whether or not the layer exists; 7.9 stores 7.
  i->layerId = BuiltinArg_Truncated(value);
  bool runnerMade = false;
  // The instance joins the new layer only when layerFind knows it. Otherwise it stays on no layer,
  // with the flag clear, and GetLayer reads -1. The runnerMade answer is not consulted when
  // storing.
  if (room.layerFind != nullptr && room.layerFind(i->layerId, &runnerMade) && room.layerAdd != nullptr)
    room.layerAdd(i->layerId, i);
  return true;
}

// Reserves a table entry with placeholder handlers until the owning family binds its own. A null
// setter is how the table marks a variable as read-only.
void AddUnbound(const char* name, bool readOnly) {
  Variable_BuiltIn_Add(name, Variable_UnboundGet, readOnly ? nullptr : Variable_UnboundSet);
}

}  // namespace

// The sequence of calls is the group's fixed order, so moving or inserting a line changes it. That
// is why entries owned by other families are reserved here in their places rather than added by
// their owners.
void RegisterInstanceVariables() {
  Variable_BuiltIn_Add("x", GetField<&CInstance::i_x>, SetX);
  Variable_BuiltIn_Add("y", GetField<&CInstance::i_y>, SetY);
  Variable_BuiltIn_Add("xprevious", GetField<&CInstance::i_xprevious>, SetField<&CInstance::i_xprevious>);
  Variable_BuiltIn_Add("yprevious", GetField<&CInstance::i_yprevious>, SetField<&CInstance::i_yprevious>);
  Variable_BuiltIn_Add("xstart", GetField<&CInstance::i_xstart>, SetField<&CInstance::i_xstart>);
  Variable_BuiltIn_Add("ystart", GetField<&CInstance::i_ystart>, SetField<&CInstance::i_ystart>);
  Variable_BuiltIn_Add("hspeed", GetField<&CInstance::i_hspeed>, SetThrough<&CInstance::SetHSpeed>);
  Variable_BuiltIn_Add("vspeed", GetField<&CInstance::i_vspeed>, SetThrough<&CInstance::SetVSpeed>);
  Variable_BuiltIn_Add("direction", GetField<&CInstance::i_direction>, SetThrough<&CInstance::SetDirection>);
  Variable_BuiltIn_Add("speed", GetField<&CInstance::i_speed>, SetThrough<&CInstance::SetSpeed>);
  Variable_BuiltIn_Add("friction", GetField<&CInstance::i_friction>, SetField<&CInstance::i_friction>);
  Variable_BuiltIn_Add("gravity", GetField<&CInstance::i_gravity>, SetField<&CInstance::i_gravity>);
  Variable_BuiltIn_Add("gravity_direction", GetField<&CInstance::i_gravitydir>, SetField<&CInstance::i_gravitydir>);
  Variable_BuiltIn_Add("in_collision_tree", GetFlag<INSTANCE_IN_COLLISION_TREE>, nullptr);
  Variable_BuiltIn_Add("object_index", GetObjectIndex, nullptr);
  Variable_BuiltIn_Add("id", GetId, nullptr);
  Variable_BuiltIn_Add("alarm", GetAlarm, SetAlarm);
  Variable_BuiltIn_Add("solid", GetFlag<INSTANCE_SOLID>, SetSolid);
  Variable_BuiltIn_Add("visible", GetFlag<INSTANCE_VISIBLE>, SetFlagNonZero<INSTANCE_VISIBLE>);
  Variable_BuiltIn_Add("persistent", GetFlag<INSTANCE_PERSISTENT>, SetFlagNonZero<INSTANCE_PERSISTENT>);
  Variable_BuiltIn_Add("depth", GetField<&CInstance::i_depth>, SetDepth);
  Variable_BuiltIn_Add("bbox_left", GetBBox<&InstanceBBox::left>, nullptr);
  Variable_BuiltIn_Add("bbox_right", GetBBox<&InstanceBBox::right>, nullptr);
  Variable_BuiltIn_Add("bbox_top", GetBBox<&InstanceBBox::top>, nullptr);
  Variable_BuiltIn_Add("bbox_bottom", GetBBox<&InstanceBBox::bottom>, nullptr);
  Variable_BuiltIn_Add("sprite_index", GetSpriteIndex, SetSpriteIndex);
  // The two directions differ: reads go through GetImageIndex, while writes store the raw field
  // without a CInstance setter.
  Variable_BuiltIn_Add("image_index", GetImageIndex, SetField<&CInstance::i_imageindex>);
  Variable_BuiltIn_Add("image_single", GetImageSingle, SetImageSingle);
  Variable_BuiltIn_Add("image_number", GetImageNumber, nullptr);
  Variable_BuiltIn_Add("sprite_width", GetSpriteMeasure<WIDTH>, nullptr);
  Variable_BuiltIn_Add("sprite_height", GetSpriteMeasure<HEIGHT>, nullptr);
  Variable_BuiltIn_Add("sprite_xoffset", GetSpriteMeasure<XOFFSET>, nullptr);
  Variable_BuiltIn_Add("sprite_yoffset", GetSpriteMeasure<YOFFSET>, nullptr);
  Variable_BuiltIn_Add("image_xscale", GetField<&CInstance::i_imagescalex>, SetThrough<&CInstance::SetImageXScale>);
  Variable_BuiltIn_Add("image_yscale", GetField<&CInstance::i_imagescaley>, SetThrough<&CInstance::SetImageYScale>);
  Variable_BuiltIn_Add("image_angle", GetField<&CInstance::i_imageangle>, SetThrough<&CInstance::SetImageAngle>);
  Variable_BuiltIn_Add("image_alpha", GetField<&CInstance::i_imagealpha>, SetImageAlpha);
  Variable_BuiltIn_Add("image_blend", GetImageBlend, SetImageBlend);
  Variable_BuiltIn_Add("image_speed", GetField<&CInstance::i_imagespeed>, SetField<&CInstance::i_imagespeed>);
  Variable_BuiltIn_Add("mask_index", GetMaskIndex, SetMaskIndex);
  // The last template argument is the value read when the instance has no path record; it must
  // suit the variable, as -1 does for an index.
  Variable_BuiltIn_Add("path_index", GetPathField<int32_t, &InstancePath::pathIndex, -1>, nullptr);
  Variable_BuiltIn_Add("path_position", GetPathField<float, &InstancePath::position, 0>, SetPathPosition);
  Variable_BuiltIn_Add("path_positionprevious", GetPathField<float, &InstancePath::positionPrevious, 0>,
                       SetPathPositionPrevious);
  Variable_BuiltIn_Add("path_speed", GetPathField<float, &InstancePath::speed, 0>, SetPathSingle<&InstancePath::speed>);
  Variable_BuiltIn_Add("path_scale", GetPathField<float, &InstancePath::scale, 0>, SetPathSingle<&InstancePath::scale>);
  Variable_BuiltIn_Add("path_orientation", GetPathField<float, &InstancePath::orientation, 0>,
                       SetPathSingle<&InstancePath::orientation>);
  Variable_BuiltIn_Add("path_endaction", GetPathField<int32_t, &InstancePath::endAction, 0>,
                       SetPathSingleNearest<&InstancePath::endAction>);
  Variable_BuiltIn_Add("timeline_index", GetPathField<int32_t, &InstancePath::timelineIndex, -1>,
                       SetPathSingleNearest<&InstancePath::timelineIndex>);
  Variable_BuiltIn_Add("timeline_position", GetPathField<float, &InstancePath::timelinePosition, -1>,
                       SetPathSingle<&InstancePath::timelinePosition>);
  Variable_BuiltIn_Add("timeline_speed", GetPathField<float, &InstancePath::timelineSpeed, -1>,
                       SetPathSingle<&InstancePath::timelineSpeed>);
  Variable_BuiltIn_Add("timeline_running", GetFlag<INSTANCE_TIMELINE_RUNNING>,
                       SetFlagAtLeastOne<INSTANCE_TIMELINE_RUNNING>);
  Variable_BuiltIn_Add("timeline_loop", GetFlag<INSTANCE_TIMELINE_LOOP>, SetFlagAtLeastOne<INSTANCE_TIMELINE_LOOP>);

  // Game-wide and physics variables that sit in group one; their owners bind them.
  AddUnbound("async_load", true);
  AddUnbound("event_data", true);
  // These physics variables accept assignment, so they also get the placeholder setter; the next
  // list has none.
  for (const char* name : {"phy_rotation", "phy_position_x", "phy_position_y", "phy_angular_velocity",
                           "phy_linear_velocity_x", "phy_linear_velocity_y", "phy_speed_x", "phy_speed_y",
                           "phy_angular_damping", "phy_linear_damping", "phy_bullet", "phy_fixed_rotation",
                           "phy_active"})
    AddUnbound(name, false);
  // Not all names here concern physics: display_aa, delta_time and webgl_enabled sit at the end of
  // the list because the order requires it.
  for (const char* name : {"phy_mass", "phy_inertia", "phy_com_x", "phy_com_y", "phy_speed", "phy_dynamic",
                           "phy_kinematic", "phy_sleeping", "phy_position_xprevious", "phy_position_yprevious",
                           "phy_collision_points", "phy_collision_x", "phy_collision_y", "phy_col_normal_x",
                           "phy_col_normal_y", "display_aa", "delta_time", "webgl_enabled"})
    AddUnbound(name, true);

  // Bound directly to its handlers, yet added after the reserved names to keep its place at the
  // end of the group.
  Variable_BuiltIn_Add("layer", GetLayer, SetLayer);
}
