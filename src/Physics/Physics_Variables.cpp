// The phy_ built-in variables: the body of the instance an access is made on,
// in pixels, degrees and game steps, and the collision the current physics
// event reports.
#include <cmath>

#include "Code/Code_Error.h"
#include "Code/Variable_BuiltIn.h"
#include "Javascript/Instance.h"
#include "Object/Object_Class.h"
#include "Physics/Physics_Functions.h"
#include "Physics/Physics_World.h"
#include "Room/Room_Main.h"
#include "Support/FrameTimer.h"

namespace {

constexpr float kPi = kPhysicsPi;

// Clears the whole 64-bit value before the kind is set, so no bits of an earlier result stay
// behind. It returns true because the read itself succeeded: the script gets undefined, not an
// error.
bool Undefined(RValue* out) {
  out->v64 = 0;
  out->flags = 0;
  out->kind = VALUE_UNDEFINED;
  return true;
}

bool Number(RValue* out, double x) {
  RValue_MakeReal(out, x);
  return true;
}

// Null when there is no instance, or one without a physics object. The getters turn that null into
// undefined, while Settable turns it into an error.
b2Body* Body(CInstance* self) {
  return self != nullptr && self->physicsObject != nullptr ? self->physicsObject->body : nullptr;
}

// Steps per second, used to convert between Box2D's metres per second and the pixels per step of
// the phy_speed variables. The frame timer decides when its flag is set, otherwise the running
// room's speed; with no room the result is 0.
float GameSpeed() {
  if (FrameTimerGameFlag) return static_cast<float>(FrameTimer_GetFps(&GlobalFrameTimer));
  return g_RunRoom != nullptr ? static_cast<float>(g_RunRoom->speed) : 0.0f;
}

// A getter of the body alone, or of the body with the world's scale s.
template <float (*Value)(const b2Body*)>
bool GetBody(CInstance* self, int32_t, RValue* out) {
  const b2Body* body = Body(self);
  return body != nullptr ? Number(out, Value(body)) : Undefined(out);
}

// Needs the current world as well as the body, since the scale comes from the world. The physics
// object is passed along because the previous position is kept there and not in the Box2D body.
template <float (*Value)(const b2Body*, const CPhysicsObject*, float)>
bool GetScaled(CInstance* self, int32_t, RValue* out) {
  const b2Body* body = Body(self);
  CPhysicsWorld* w = Physics_CurrentWorld();
  if (body == nullptr || w == nullptr) return Undefined(out);
  return Number(out, Value(body, self->physicsObject, w->scale));
}

// Radians to degrees with the sign kept: a body angle of pi/2 reads as 90. The instance's image
// angle is the negative of this, as CPhysicsWorld::Update writes it.
float Rotation(const b2Body* b) { return b->GetAngle() * 180.0f / kPi; }
float AngularVelocity(const b2Body* b) { return b->GetAngularVelocity() * 180.0f / kPi; }
float AngularDamping(const b2Body* b) { return b->GetAngularDamping(); }
float LinearDamping(const b2Body* b) { return b->GetLinearDamping(); }
// Flags are given to scripts as the numbers 1 and 0, so that they fit the same GetBody template as
// the real quantities.
float Bullet(const b2Body* b) { return b->IsBullet() ? 1.0f : 0.0f; }
float FixedRotation(const b2Body* b) { return b->IsFixedRotation() ? 1.0f : 0.0f; }
float Active(const b2Body* b) { return b->IsEnabled() ? 1.0f : 0.0f; }
float Mass(const b2Body* b) { return b->GetMass(); }
float Inertia(const b2Body* b) { return b->GetInertia(); }
float Dynamic(const b2Body* b) { return b->GetType() == b2_dynamicBody ? 1.0f : 0.0f; }
float Kinematic(const b2Body* b) { return b->GetType() == b2_kinematicBody ? 1.0f : 0.0f; }

// The scale is metres per pixel, so dividing gives pixels: at a scale of 0.1 a body at 3.2 m reads
// as 32. This is the body's own origin, which differs from the instance's position when the
// physics object has an offset.
float PositionX(const b2Body* b, const CPhysicsObject*, float s) { return b->GetPosition().x / s; }
float PositionY(const b2Body* b, const CPhysicsObject*, float s) { return b->GetPosition().y / s; }
float VelocityX(const b2Body* b, const CPhysicsObject*, float s) { return b->GetLinearVelocity().x / s; }
float VelocityY(const b2Body* b, const CPhysicsObject*, float s) { return b->GetLinearVelocity().y / s; }
// Per step instead of per second: 6 m/s at a scale of 0.1 is 60 pixels per second, which is 1
// pixel per step at a game speed of 60.
float SpeedX(const b2Body* b, const CPhysicsObject*, float s) { return b->GetLinearVelocity().x / s / GameSpeed(); }
float SpeedY(const b2Body* b, const CPhysicsObject*, float s) { return b->GetLinearVelocity().y / s / GameSpeed(); }
// The length of the velocity after both axes are converted to pixels per step, so 3 and 4 give 5.
float Speed(const b2Body* b, const CPhysicsObject*, float s) {
  const float g = GameSpeed();
  const float x = b->GetLinearVelocity().x / s / g, y = b->GetLinearVelocity().y / s / g;
  return std::sqrt(x * x + y * y);
}
// The centre of mass in world space, which moves away from the body's origin when the fixtures are
// not balanced around it.
float CentreX(const b2Body* b, const CPhysicsObject*, float s) { return b->GetWorldCenter().x / s; }
float CentreY(const b2Body* b, const CPhysicsObject*, float s) { return b->GetWorldCenter().y / s; }
// Stored in metres by the world's update before its sub-steps run, so it is where the body stood
// at the start of the last unpaused update, or where it was created if none has run since.
float PreviousX(const b2Body*, const CPhysicsObject* o, float s) { return o->previousX / s; }
float PreviousY(const b2Body*, const CPhysicsObject* o, float s) { return o->previousY / s; }

// Asks the physics object and not the Box2D body, because a static body's waking state is kept in
// the object's own flag.
bool GetSleeping(CInstance* self, int32_t, RValue* out) {
  if (Body(self) == nullptr) return Undefined(out);
  return Number(out, self->physicsObject->IsAwake() ? 0.0 : 1.0);
}

// The count covers only the contact whose collision event is running, and only if this instance
// takes part in it; at other times it is 0.
bool GetCollisionPoints(CInstance* self, int32_t, RValue* out) {
  CPhysicsWorld* w = Physics_CurrentWorld();
  if (w == nullptr) return Undefined(out);
  return Number(out, w->GetCollisionPointCount(self));
}

// One body for four variables: kNormal picks the contact normal over the point, kAxis 0 picks x
// and 1 picks y. Both are settled at compile time, so each variable gets its own plain getter.
template <bool kNormal, int kAxis>
bool GetCollision(CInstance* self, int32_t index, RValue* out) {
  CPhysicsWorld* w = Physics_CurrentWorld();
  if (w == nullptr) return Undefined(out);
  // Read without an index, the variable gives the first point; a negative
  // index names none.
  if (index == ARRAY_INDEX_NONE) index = 0;
  float x = 0.0f, y = 0.0f;
  const bool found = kNormal ? w->GetCollisionNormal(self, index, &x, &y) : w->GetCollisionPoint(self, index, &x, &y);
  // No such point, either because no collision event of this instance is running or because the
  // index is past the last point. The result is left unset, unlike the undefined given when the
  // room has no world.
  if (!found) {
    RValue_InitUnset(out);
    return true;
  }
  return Number(out, kAxis == 0 ? x : y);
}

// ---- Setters -------------------------------------------------------------------------------

const char* ObjectName(CInstance* self) {
  // Falls back to a fixed text at each missing link, since the error message prints the result
  // with %s and needs a real string.
  return self != nullptr && self->object != nullptr && self->object->name != nullptr ? self->object->name
                                                                                     : "<undefined>";
}

// The checks of a setter, raising their errors; the body when they pass.
CPhysicsObject* Settable(CInstance* self, bool needWorld) {
  // Setters that convert pixels ask for the world check, as they read the current world's scale
  // afterwards without testing the pointer again.
  if (needWorld && Physics_CurrentWorld() == nullptr) {
    Error_Raise("Can not set any physics properties as physics has not been in this room.");
    return nullptr;
  }
  if (Body(self) == nullptr) {
    Error_Raise("Can not set the physics property for object \"%s\", as physics have not been enabled for this object.",
                ObjectName(self));
    return nullptr;
  }
  return self->physicsObject;
}

bool SetRotation(CInstance* self, int32_t, RValue* v) {
  // No length is converted here, so the setter works without asking for the current world.
  CPhysicsObject* o = Settable(self, false);
  if (o == nullptr) return false;
  o->SetRotation(BuiltinArg_Single(v));
  return true;
}

template <int kAxis, bool kSpeed>
bool SetVelocity(CInstance* self, int32_t, RValue* v) {
  CPhysicsObject* o = Settable(self, true);
  if (o == nullptr) return false;
  const float s = Physics_CurrentWorld()->scale;
  const float value = BuiltinArg_Single(v) * s * (kSpeed ? GameSpeed() : 1.0f);
  // Box2D takes the velocity as one vector, so the axis that is not being set is read back and
  // passed on unchanged.
  const b2Vec2 current = o->body->GetLinearVelocity();
  o->SetLinearVelocity(kAxis == 0 ? value : current.x, kAxis == 0 ? current.y : value);
  return true;
}

// Moves the body along one axis only, keeping the other coordinate in metres as the body has it.
// The value is the body's origin in pixels, matching what PositionX and PositionY return.
template <int kAxis>
bool SetPosition(CInstance* self, int32_t, RValue* v) {
  CPhysicsObject* o = Settable(self, true);
  if (o == nullptr) return false;
  const float value = BuiltinArg_Single(v) * Physics_CurrentWorld()->scale;
  const b2Vec2 p = o->body->GetPosition();
  o->SetPosition(kAxis == 0 ? value : p.x, kAxis == 0 ? p.y : value);
  return true;
}

bool SetAngularVelocity(CInstance* self, int32_t, RValue* v) {
  CPhysicsObject* o = Settable(self, false);
  if (o == nullptr) return false;
  o->SetAngularVelocity(BuiltinArg_Single(v));
  return true;
}

bool SetAngularDamping(CInstance* self, int32_t, RValue* v) {
  CPhysicsObject* o = Settable(self, false);
  if (o == nullptr) return false;
  o->body->SetAngularDamping(BuiltinArg_Single(v));
  return true;
}

bool SetLinearDamping(CInstance* self, int32_t, RValue* v) {
  CPhysicsObject* o = Settable(self, false);
  if (o == nullptr) return false;
  o->body->SetLinearDamping(BuiltinArg_Single(v));
  return true;
}

bool SetBullet(CInstance* self, int32_t, RValue* v) {
  CPhysicsObject* o = Settable(self, false);
  if (o == nullptr) return false;
  // Any number above one half counts as true, so 0.5 is still false and 1 is true.
  o->body->SetBullet(BuiltinArg_Real(v) > 0.5);
  return true;
}

bool SetFixedRotation(CInstance* self, int32_t, RValue* v) {
  CPhysicsObject* o = Settable(self, false);
  if (o == nullptr) return false;
  // The world is locked while Box2D is inside a step. The change is dropped then, without an error
  // being raised here.
  if (o->body->GetWorld()->IsLocked()) return false;
  const bool fixed = BuiltinArg_Real(v) > 0.5;
  // Box2D works out a dynamic body's mass again when this flag changes, and asserts if the
  // rotational inertia is not above 0. The mass is tried first with the new flag and no added
  // shape; if it fails, the body keeps its old setting and the failure goes through the assertion
  // hook.
  if (o->body->GetType() == b2_dynamicBody && !Physics_MassIsSound(o->body, fixed, nullptr, 0.0f)) {
    Physics_Assert(false, L"m_I > 0.0f");
    return true;
  }
  o->body->SetFixedRotation(fixed);
  return true;
}

bool SetActive(CInstance* self, int32_t, RValue* v) {
  CPhysicsObject* o = Settable(self, false);
  if (o == nullptr) return false;
  // Enabling or disabling a body adds or removes its entries in the broad phase, which Box2D does
  // not allow during a step.
  if (o->body->GetWorld()->IsLocked()) return false;
  o->body->SetEnabled(BuiltinArg_Real(v) > 0.5);
  return true;
}

struct Binding {
  const char* name;
  BuiltinVariableGetter getter;
  // Null for the variables that have only a getter in the table.
  BuiltinVariableSetter setter;
};

// Variables of one family share a template and differ in its arguments, so a new axis or unit
// needs a row here and not a new function.
const Binding kBindings[] = {
    {"phy_rotation", GetBody<Rotation>, SetRotation},
    {"phy_position_x", GetScaled<PositionX>, SetPosition<0>},
    {"phy_position_y", GetScaled<PositionY>, SetPosition<1>},
    {"phy_angular_velocity", GetBody<AngularVelocity>, SetAngularVelocity},
    {"phy_linear_velocity_x", GetScaled<VelocityX>, SetVelocity<0, false>},
    {"phy_linear_velocity_y", GetScaled<VelocityY>, SetVelocity<1, false>},
    {"phy_speed_x", GetScaled<SpeedX>, SetVelocity<0, true>},
    {"phy_speed_y", GetScaled<SpeedY>, SetVelocity<1, true>},
    {"phy_angular_damping", GetBody<AngularDamping>, SetAngularDamping},
    {"phy_linear_damping", GetBody<LinearDamping>, SetLinearDamping},
    {"phy_bullet", GetBody<Bullet>, SetBullet},
    {"phy_fixed_rotation", GetBody<FixedRotation>, SetFixedRotation},
    {"phy_active", GetBody<Active>, SetActive},
    {"phy_mass", GetBody<Mass>, nullptr},
    {"phy_inertia", GetBody<Inertia>, nullptr},
    {"phy_com_x", GetScaled<CentreX>, nullptr},
    {"phy_com_y", GetScaled<CentreY>, nullptr},
    {"phy_speed", GetScaled<Speed>, nullptr},
    {"phy_dynamic", GetBody<Dynamic>, nullptr},
    {"phy_kinematic", GetBody<Kinematic>, nullptr},
    {"phy_sleeping", GetSleeping, nullptr},
    {"phy_position_xprevious", GetScaled<PreviousX>, nullptr},
    {"phy_position_yprevious", GetScaled<PreviousY>, nullptr},
    {"phy_collision_points", GetCollisionPoints, nullptr},
    {"phy_collision_x", GetCollision<false, 0>, nullptr},
    {"phy_collision_y", GetCollision<false, 1>, nullptr},
    {"phy_col_normal_x", GetCollision<true, 0>, nullptr},
    {"phy_col_normal_y", GetCollision<true, 1>, nullptr},
};

}  // namespace

// Hands over each row of the table in turn. The names are string literals and the functions are
// static code, so the pointers stay valid for the whole run.
void Physics_BindVariables() {
  for (const Binding& b : kBindings) Variable_BuiltIn_Bind(b.name, b.getter, b.setter);
}
