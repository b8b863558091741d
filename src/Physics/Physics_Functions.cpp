// The physics built-ins: world, fixture definitions, bodies of the calling
// instance, joints, particles and particle groups, registered in one table
// whose order fixes their ids. Arguments arrive in pixels and degrees and are
// converted with the current room world's scale.
#include <cmath>
#include <cstdio>
#include <vector>

#include "Buffer/Buffer_Manager.h"
#include "Buffer/IBuffer.h"
#include "Code/Code_ArgNumbers.h"
#include "Code/Code_Args.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics_API/CommonOpenGL/GL_Batch.h"
#include "Javascript/Instance.h"
#include "Javascript/RValue.h"
#include "Javascript/Value_Convert.h"
#include "Object/Object_Class.h"
#include "Physics/Physics_Fixture.h"
#include "Physics/Physics_Functions.h"
#include "Physics/Physics_Particles.h"
#include "Physics/Physics_World.h"
#include "Room/Room_Main.h"
#include "Sprite/Sprite_Class.h"
#include "Sprite/Sprite_Table.h"
#include "Support/FrameTimer.h"
#include "Support/Support_Data_Structures.h"

namespace {

using Args = RValue*;

// These messages are shared so that a condition reads the same from different built-ins.
// ParticleWorld also puts kNoWorld after the name of the calling built-in.
constexpr const char* kNoRoom = "No room is available to create a physics world for";
constexpr const char* kNoWorld = "The current room does not have a physics world representation";
constexpr const char* kNoFixture = "The physics fixture does not exist";
constexpr const char* kNoBody = "The instance does not have an associated physics representation";
// F_RemoveFixture reports this one too, although it binds nothing.
constexpr const char* kNoBind = "Cannot bind a fixture if no physics world exists for the current room";
constexpr const char* kNoJoint = "A joint does not exist";

// Returns void, so a void handler can write `return Report(...)` to report and leave in one
// statement.
void Report(const char* text) { Error_Report(text, false); }

// The old value is freed first because a handler may set the result more than once: many store a
// default of -1 and replace it when the work succeeds.
void SetReal(RValue& result, double x) {
  RValue_Free(&result);
  RValue_MakeReal(&result, x);
}

// These four share the signature (Args, int), which lets F_FixtureSet take one of them as its
// template argument `Read`.
int32_t I(Args a, int n) { return Arg_GetInt32(a, n); }
uint32_t U(Args a, int n) { return Arg_GetUInt32(a, n); }
float F(Args a, int n) { return Arg_GetFloat(a, n); }
bool B(Args a, int n) { return Arg_GetBool(a, n); }

CPhysicsWorld* World() { return Physics_CurrentWorld(); }

int32_t GameSpeed(const CRoom* room) {
  // This is the update speed a world gets from F_WorldCreate. F_WorldUpdateSpeed can replace it
  // afterwards.
  return FrameTimerGameFlag ? FrameTimer_GetWholeFps(&GlobalFrameTimer) : room->speed;
}

// The world, reporting R or W when there is none.
CPhysicsWorld* WorldOrReport() {
  // The room is tested first so that the script is told whether the room or just its world is
  // absent. Either way the caller gets null and must not report again.
  if (g_RunRoom == nullptr) {
    Report(kNoRoom);
    return nullptr;
  }
  if (World() == nullptr) Report(kNoWorld);
  return World();
}

CPhysicsFixture* FixtureOrReport(Args a) {
  // The fixture id is read from argument 0, so a built-in that uses this helper must keep the id
  // there and its other values from argument 1 on.
  CPhysicsFixture* f = PhysicsFixture_Find(I(a, 0));
  if (f == nullptr) Report(kNoFixture);
  return f;
}

// Fixes the parameter names that the handler bodies and ZQ_UNUSED rely on. A `template` line may
// stand before it, as F_FixtureSet shows.
#define ZQ_HANDLER(name) void name(RValue& result, CInstance* self, CInstance* other, int argc, Args a)
// Casting to void silences unused-parameter warnings and does nothing else, so a handler may still
// use any of the parameters after it.
#define ZQ_UNUSED (void)result, (void)self, (void)other, (void)argc, (void)a

// ---- World -------------------------------------------------------------------------------

ZQ_HANDLER(F_WorldCreate) {
  ZQ_UNUSED;
  const float scale = F(a, 0);
  CRoom* room = g_RunRoom;
  if (room == nullptr) {
    Report(kNoRoom);
    return;
  }
  if (room->physicsWorldObject == nullptr) {
    // The world is stored on the room, so a later call in the same room finds it and takes the
    // other branch.
    room->physicsWorldObject = new CPhysicsWorld(GameSpeed(room), scale);
  } else {
    // A second call keeps the existing world and changes just its scale and update speed. Nothing
    // already in metres is converted again here, so fixture definitions made earlier keep the
    // lengths they got from the old scale.
    room->physicsWorldObject->scale = scale;
    room->physicsWorldObject->updateSpeed = GameSpeed(room);
  }
}

ZQ_HANDLER(F_WorldGravity) {
  ZQ_UNUSED;
  const float x = F(a, 0), y = F(a, 1);
  // The two components are passed on as given; no scale is applied here, unlike the lengths in the
  // fixture built-ins.
  if (CPhysicsWorld* w = WorldOrReport()) w->SetGravity(x, y);
}

ZQ_HANDLER(F_WorldUpdateSpeed) {
  ZQ_UNUSED;
  const int32_t speed = I(a, 0);
  if (CPhysicsWorld* w = WorldOrReport()) w->updateSpeed = speed;
}

ZQ_HANDLER(F_WorldUpdateIterations) {
  ZQ_UNUSED;
  const int32_t n = I(a, 0);
  if (CPhysicsWorld* w = WorldOrReport()) w->iterations = n;
}

ZQ_HANDLER(F_WorldDrawDebug) {
  ZQ_UNUSED;
  const uint32_t flags = U(a, 0);
  if (World() == nullptr) return Report(kNoWorld);
  // The flags are script bits, translated by CPhysicsWorld::DrawDebug: 1 shapes, 2 joints, 4
  // centres of mass, 8 bounding boxes, 64 pairs.
  World()->DrawDebug(flags);
}

ZQ_HANDLER(F_PauseEnable) {
  ZQ_UNUSED;
  const bool pause = B(a, 0);
  if (World() == nullptr) return Report("physics_pause_enable() The current room does not have a physics world representation");
  World()->paused = pause;
}

// ---- Fixture definitions ---------------------------------------------------------------------

ZQ_HANDLER(F_FixtureCreate) {
  ZQ_UNUSED;
  // A definition needs no world, so it can be created before the room has one. Ids count up from
  // 1, which leaves 0 and -1 free to mean no fixture.
  SetReal(result, PhysicsFixture_Create()->id);
}

ZQ_HANDLER(F_FixtureSetKinematic) {
  ZQ_UNUSED;
  // Can set the flag but not clear it, as the built-in takes no value. Giving the definition
  // another shape leaves the flag as it is.
  if (CPhysicsFixture* f = FixtureOrReport(a)) f->kinematic = true;
}

// One body serves the fields that need neither checking nor conversion. The field and its reader
// are template arguments, so each table entry is a separate plain function that fits
// BuiltinHandler. The reader must return the field's own type: density pairs with F, groupIndex
// with I.
template <typename T, T CPhysicsFixture::*Field, T (*Read)(Args, int)>
ZQ_HANDLER(F_FixtureSet) {
  ZQ_UNUSED;
  CPhysicsFixture* f = FixtureOrReport(a);
  if (f != nullptr) f->*Field = Read(a, 1);
}

ZQ_HANDLER(F_FixtureSetFriction) {
  ZQ_UNUSED;
  // Friction does not go through F_FixtureSet because SetFriction raises negative values to 0:
  // -0.5 is stored as 0.
  if (CPhysicsFixture* f = FixtureOrReport(a)) f->SetFriction(F(a, 1));
}

ZQ_HANDLER(F_FixtureSetCircle) {
  ZQ_UNUSED;
  CPhysicsFixture* f = FixtureOrReport(a);
  if (f == nullptr) return;
  // A world is needed here for its scale alone. The definition itself belongs to no world.
  if (World() == nullptr) return Report(kNoWorld);
  // The length becomes metres now and not at binding: a radius of 32 pixels at scale 0.1 is stored
  // as 3.2.
  f->SetCircleShape(F(a, 1) * World()->scale);
}

ZQ_HANDLER(F_FixtureSetBox) {
  ZQ_UNUSED;
  CPhysicsFixture* f = FixtureOrReport(a);
  if (f == nullptr) return;
  if (World() == nullptr) return Report(kNoWorld);
  const float s = World()->scale;
  // The arguments are half sizes: 16 and 8 at scale 0.1 are stored as 1.6 and 0.8, a box 3.2 by
  // 1.6 metres. BuildShape drops any minus sign.
  f->SetBoxShape(F(a, 1) * s, F(a, 2) * s);
}

ZQ_HANDLER(F_FixtureSetEdge) {
  ZQ_UNUSED;
  CPhysicsFixture* f = FixtureOrReport(a);
  if (f == nullptr) return;
  if (World() == nullptr) return Report(kNoWorld);
  const float s = World()->scale;
  // Both ends are given at once, so an edge is complete after this call and F_FixtureAddPoint
  // refuses to extend it.
  f->SetEdgeShape(F(a, 1) * s, F(a, 2) * s, F(a, 3) * s, F(a, 4) * s);
}

ZQ_HANDLER(F_FixtureSetPolygon) {
  ZQ_UNUSED;
  // Drops the former shape and starts an empty point list. No world is needed yet, because lengths
  // are first converted in F_FixtureAddPoint.
  if (CPhysicsFixture* f = FixtureOrReport(a)) f->SetPolygonShape();
}

ZQ_HANDLER(F_FixtureSetChain) {
  ZQ_UNUSED;
  // Argument 1 chooses a loop, which joins the last point to the first and needs at least 3 points
  // when it is bound; an open chain needs 2.
  if (CPhysicsFixture* f = FixtureOrReport(a)) f->SetChainShape(B(a, 1));
}

ZQ_HANDLER(F_FixtureAddPoint) {
  ZQ_UNUSED;
  CPhysicsFixture* f = FixtureOrReport(a);
  if (f == nullptr) return;
  if (World() == nullptr) return Report(kNoWorld);
  const float s = World()->scale;
  // An absent shape and a polygon that fails CheckConvex have already reported a message of their
  // own, so those cases give two. A ninth polygon point, or a point for a circle, box or edge,
  // gives this one alone.
  if (!f->AddPoint(F(a, 1) * s, F(a, 2) * s))
    Report("The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 points");
}

void Bind(RValue& result, CInstance* self, CInstance* other, Args a, float ox, float oy) {
  // Set first so that each early return below, and a target that matches no live instance, leaves
  // -1 for the script.
  SetReal(result, -1);
  CPhysicsFixture* f = FixtureOrReport(a);
  if (f == nullptr) return;
  if (g_RunRoom == nullptr || World() == nullptr) return Report(kNoBind);
  const int32_t target = I(a, 1);
  InstanceIterator it;
  // The target in argument 1 may stand for several instances, and the same definition is bound to
  // each in turn. This works because BuildShape makes a fresh Box2D shape for every binding and
  // leaves the definition as it was.
  for (InstanceIterator_Init(&it, target, self, other, false); CInstance* instance = InstanceIterator_Current(&it);
       InstanceIterator_Next(&it)) {
    // Skips instances marked destroyed or deactivated, so that neither kind is given a fixture.
    if ((instance->instanceFlags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)) != 0) continue;
    // Each pass replaces the result, so with several instances the script receives the value for
    // the last one bound.
    SetReal(result, World()->BindFixture(f, instance, ox, oy));
  }
}

ZQ_HANDLER(F_FixtureBind) {
  ZQ_UNUSED;
  Bind(result, self, other, a, 0.0f, 0.0f);
}

ZQ_HANDLER(F_FixtureBindExt) {
  ZQ_UNUSED;
  // The offset is handed on as given; unlike the fixture's own lengths, it is not scaled here.
  Bind(result, self, other, a, F(a, 2), F(a, 3));
}

ZQ_HANDLER(F_FixtureDelete) {
  ZQ_UNUSED;
  // An unknown id is passed over without a message: PhysicsFixture_Delete returns false for it and
  // the value is dropped.
  PhysicsFixture_Delete(I(a, 0));
}

// ---- Bodies of the calling instance ----------------------------------------------------------

// The caller's physics object, reporting I (and W when the world is needed).
CPhysicsObject* BodyOrReport(CInstance* caller, bool needWorld) {
  CInstance* self = Instance_Checked(caller);
  // The three cases share one message. A caller that gets a non-null object can therefore use its
  // body without testing it again.
  if (self == nullptr || self->physicsObject == nullptr || self->physicsObject->body == nullptr) {
    Report(kNoBody);
    return nullptr;
  }
  // With needWorld set, a non-null return also means World() is not null. F_ApplyFour and
  // F_MassProperties rely on this when they read the scale without a test.
  if (needWorld && World() == nullptr) {
    Report(kNoWorld);
    return nullptr;
  }
  return self->physicsObject;
}

// Forces and impulses, in their plain and local forms, take the same four numbers, so the member
// to call is a template argument.
template <void (CPhysicsObject::*Apply)(float, float, float, float)>
ZQ_HANDLER(F_ApplyFour) {
  ZQ_UNUSED;
  const float x = F(a, 0), y = F(a, 1), fx = F(a, 2), fy = F(a, 3);
  CPhysicsObject* o = BodyOrReport(self, true);
  // Only the point is scaled: (100, 50) at scale 0.1 becomes (10, 5) metres. The force or impulse
  // goes on as given.
  if (o != nullptr) (o->*Apply)(x * World()->scale, y * World()->scale, fx, fy);
}

ZQ_HANDLER(F_ApplyAngularImpulse) {
  ZQ_UNUSED;
  if (CPhysicsObject* o = BodyOrReport(self, true)) o->ApplyAngularImpulse(F(a, 0));
}

ZQ_HANDLER(F_ApplyTorque) {
  ZQ_UNUSED;
  // Nothing is converted with the scale, so the body is enough and no world is asked for.
  if (CPhysicsObject* o = BodyOrReport(self, false)) o->ApplyTorque(F(a, 0));
}

ZQ_HANDLER(F_MassProperties) {
  ZQ_UNUSED;
  const float mass = F(a, 0), cx = F(a, 1), cy = F(a, 2), inertia = F(a, 3);
  CPhysicsObject* o = BodyOrReport(self, true);
  // The centre is a position and is scaled; mass and inertia are passed on as given.
  if (o != nullptr) o->SetMassProperties(mass, cx * World()->scale, cy * World()->scale, inertia);
}

ZQ_HANDLER(F_DrawDebug) {
  ZQ_UNUSED;
  if (g_RunRoom == nullptr || World() == nullptr) return Report(kNoWorld);
  self = Instance_Checked(self);
  // CPhysicsObject::DrawDebug multiplies, so it gets the reciprocal of the scale: 0.1 metres per
  // pixel becomes 10 pixels per metre. An instance with no physics object draws nothing and is not
  // reported, and DrawDebug itself returns when there is no body.
  if (self != nullptr && self->physicsObject != nullptr) self->physicsObject->DrawDebug(1.0f / World()->scale);
}

ZQ_HANDLER(F_TestOverlap) {
  ZQ_UNUSED;
  // Stored before the checks, so a caller without a body gets 0, the same answer as no overlap,
  // along with the reported message.
  SetReal(result, 0);
  const float x = F(a, 0), y = F(a, 1), angle = F(a, 2);
  int32_t target = I(a, 3);
  if (BodyOrReport(self, true) == nullptr) return;  // self is an instance past this
  // Replaces -1 with the caller's own id, so the iterator receives an ordinary instance id.
  if (target == -1) target = self->i_id;
  const float s = World()->scale;
  InstanceIterator it;
  for (InstanceIterator_Init(&it, target, self, other, false); CInstance* instance = InstanceIterator_Current(&it);
       InstanceIterator_Next(&it)) {
    if ((instance->instanceFlags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)) != 0) continue;
    // The position is scaled to metres and the angle turned from degrees to radians: 90 becomes
    // about 1.571.
    if (World()->TestOverlap(self, instance, x * s, y * s, angle * kPhysicsPi / 180.0f)) {
      // The first overlap settles the answer, so the remaining instances are not tested.
      SetReal(result, 1);
      return;
    }
  }
}

ZQ_HANDLER(F_RemoveFixture) {
  ZQ_UNUSED;
  SetReal(result, -1);
  const int32_t target = I(a, 0), id = I(a, 1);
  if (g_RunRoom == nullptr || World() == nullptr) return Report(kNoBind);
  InstanceIterator it;
  for (InstanceIterator_Init(&it, target, self, other, false); CInstance* instance = InstanceIterator_Current(&it);
       InstanceIterator_Next(&it)) {
    if ((instance->instanceFlags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)) != 0) continue;
    // The result is 1 when the fixture was removed and 0 when it was not, and the last instance
    // with a physics object decides it: a removal from the first and none from the second gives 0.
    // It stays -1 when no such instance is found.
    if (instance->physicsObject != nullptr) SetReal(result, instance->physicsObject->RemoveFixture(id) ? 1 : 0);
  }
}

// The getter is a template argument, so friction, density and restitution share this body. The -1
// stored first remains when the caller has no body.
template <float (CPhysicsObject::*Get)(int32_t) const>
ZQ_HANDLER(F_BodyGet) {
  ZQ_UNUSED;
  SetReal(result, -1);
  const int32_t id = I(a, 0);
  if (CPhysicsObject* o = BodyOrReport(self, false)) SetReal(result, (o->*Get)(id));
}

template <void (CPhysicsObject::*Set)(int32_t, float), bool kClampAtZero>
ZQ_HANDLER(F_BodySet) {
  ZQ_UNUSED;
  SetReal(result, 0);
  const int32_t id = I(a, 0);
  float value = F(a, 1);
  // Friction is registered with kClampAtZero true, which matches SetFriction on the definitions:
  // -0.3 becomes 0. Density and restitution are registered with false and pass through as given.
  if (kClampAtZero && value < 0.0f) value = 0.0f;
  if (CPhysicsObject* o = BodyOrReport(self, false)) (o->*Set)(id, value);
}

// ---- Joints ------------------------------------------------------------------------------------

// An instance a joint may take: not destroyed and not deactivated.
CInstance* LiveOrNull(CInstance* instance) {
  // Null is accepted, so the result of a lookup can be handed straight to this function.
  if (instance == nullptr || (instance->instanceFlags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)) != 0) return nullptr;
  return instance;
}

// -1 self, -2 other, below 100000 the first live instance of that object,
// else the live instance with that id.
CInstance* ResolveInstance(int32_t value, CInstance* self, CInstance* other) {
  // The caller and `other` go through Instance_Checked and not LiveOrNull, so their destroyed and
  // deactivated flags are not tested here.
  if (value == -1) return Instance_Checked(self);
  if (value == -2) return Instance_Checked(other);
  if (value < INSTANCE_ID_FIRST) {
    CObjectDef* object = Object_Get(value);
    if (object == nullptr) return nullptr;
    // Goes past instances that are destroyed or deactivated, so an object whose first instance is
    // deactivated still resolves to the next live one.
    for (InstanceNodeList::Node* n = object->instances.head; n != nullptr; n = n->next)
      if (CInstance* live = LiveOrNull(n->item)) return live;
    return nullptr;
  }
  return LiveOrNull(InstanceIdMap_Find(value));
}

// The two instances of a joint creation, with the checks in their order;
// false when the creation must not go on (the message is reported).
bool JointInstances(const char* name, CInstance* self, CInstance* other, Args a, CInstance** first,
                    CInstance** second) {
  // Both instances are resolved before either body is examined, so an unknown second instance is
  // reported ahead of a first instance without a body.
  for (int n = 0; n < 2; ++n) {
    const int32_t value = I(a, n);
    CInstance* instance = ResolveInstance(value, self, other);
    if (instance == nullptr) {
      char text[256];
      snprintf(text, sizeof text, "Unable to find instance: %d", value);
      Report(text);
      return false;
    }
    (n == 0 ? *first : *second) = instance;
  }
  for (CInstance* instance : {*first, *second}) {
    if (instance->physicsObject == nullptr || instance->physicsObject->body == nullptr) {
      // Without a world the missing body is only a consequence, so the absent world is reported
      // instead.
      if (World() != nullptr) {
        char text[256];
        snprintf(text, sizeof text, "%s: %s", name, "An instance does not have an associated physics representation");
        Report(text);
      } else {
        Report(kNoWorld);
      }
      return false;
    }
  }
  // Both instances having bodies does not show that the current room has a world. After this test,
  // a return of true lets the joint handlers use World() directly.
  if (World() == nullptr) {
    Report(kNoWorld);
    return false;
  }
  return true;
}

ZQ_HANDLER(F_JointDistance) {
  ZQ_UNUSED;
  // The joint creators share one pattern: store -1, let JointInstances resolve and check arguments
  // 0 and 1, then replace -1 with the result of the creation. A failed check therefore leaves -1.
  SetReal(result, -1);
  CInstance *p = nullptr, *q = nullptr;
  if (!JointInstances("physics_joint_distance_create", self, other, a, &p, &q)) return;
  // The numbers go on as the script gave them; no scale is applied here.
  SetReal(result, World()->CreateDistanceJoint(p, q, F(a, 2), F(a, 3), F(a, 4), F(a, 5), B(a, 6)));
}

ZQ_HANDLER(F_JointRope) {
  ZQ_UNUSED;
  SetReal(result, -1);
  CInstance *p = nullptr, *q = nullptr;
  if (!JointInstances("physics_joint_rope_create", self, other, a, &p, &q)) return;
  // Takes one number more than the distance joint, so the flag moves from argument 6 to argument
  // 7.
  SetReal(result, World()->CreateRopeJoint(p, q, F(a, 2), F(a, 3), F(a, 4), F(a, 5), F(a, 6), B(a, 7)));
}

ZQ_HANDLER(F_JointRevolute) {
  ZQ_UNUSED;
  SetReal(result, -1);
  CInstance *p = nullptr, *q = nullptr;
  if (!JointInstances("physics_joint_revolute_create", self, other, a, &p, &q)) return;
  const float rad = kPhysicsPi / 180.0f;
  // The world method takes its three flags first, so arguments 6, 9 and 10 are read ahead of the
  // numbers around them. Arguments 4 and 5 are angles and become radians: 45 degrees is about
  // 0.785.
  SetReal(result, World()->CreateRevoluteJoint(p, q, B(a, 6), B(a, 9), B(a, 10), F(a, 2), F(a, 3), F(a, 4) * rad,
                                               F(a, 5) * rad, F(a, 7), F(a, 8)));
}

ZQ_HANDLER(F_JointPrismatic) {
  ZQ_UNUSED;
  SetReal(result, -1);
  CInstance *p = nullptr, *q = nullptr;
  if (!JointInstances("physics_joint_prismatic_create", self, other, a, &p, &q)) return;
  // As with the revolute joint, the flags (8, 11 and 12) move to the front. The remaining numbers
  // keep their script order, and none is converted here.
  SetReal(result, World()->CreatePrismaticJoint(p, q, B(a, 8), B(a, 11), B(a, 12), F(a, 2), F(a, 3), F(a, 4),
                                                F(a, 5), F(a, 6), F(a, 7), F(a, 9), F(a, 10)));
}

ZQ_HANDLER(F_JointPulley) {
  ZQ_UNUSED;
  SetReal(result, -1);
  CInstance *p = nullptr, *q = nullptr;
  if (!JointInstances("physics_joint_pulley_create", self, other, a, &p, &q)) return;
  // The flag is the script's last argument but the method's first number; arguments 2 to 10 follow
  // it in order.
  SetReal(result, World()->CreatePulleyJoint(p, q, B(a, 11), F(a, 2), F(a, 3), F(a, 4), F(a, 5), F(a, 6), F(a, 7),
                                             F(a, 8), F(a, 9), F(a, 10)));
}

ZQ_HANDLER(F_JointWheel) {
  ZQ_UNUSED;
  SetReal(result, -1);
  CInstance *p = nullptr, *q = nullptr;
  if (!JointInstances("physics_joint_wheel_create", self, other, a, &p, &q)) return;
  // Flags 6 and 11 go first, then the numbers 2 to 5 and 7 to 10, skipping argument 6.
  SetReal(result, World()->CreateWheelJoint(p, q, B(a, 6), B(a, 11), F(a, 2), F(a, 3), F(a, 4), F(a, 5), F(a, 7),
                                            F(a, 8), F(a, 9), F(a, 10)));
}

ZQ_HANDLER(F_JointWeld) {
  ZQ_UNUSED;
  SetReal(result, -1);
  CInstance *p = nullptr, *q = nullptr;
  if (!JointInstances("physics_joint_weld_create", self, other, a, &p, &q)) return;
  SetReal(result, World()->CreateWeldJoint(p, q, B(a, 7), F(a, 2), F(a, 3), F(a, 4), F(a, 5), F(a, 6)));
}

ZQ_HANDLER(F_JointFriction) {
  ZQ_UNUSED;
  SetReal(result, -1);
  CInstance *p = nullptr, *q = nullptr;
  if (!JointInstances("physics_joint_friction_create", self, other, a, &p, &q)) return;
  SetReal(result, World()->CreateFrictionJoint(p, q, B(a, 6), F(a, 2), F(a, 3), F(a, 4), F(a, 5)));
}

ZQ_HANDLER(F_JointGear) {
  ZQ_UNUSED;
  SetReal(result, -1);
  CInstance *p = nullptr, *q = nullptr;
  if (!JointInstances("physics_joint_gear_create", self, other, a, &p, &q)) return;
  // The two instances serve only for the checks in JointInstances. The gear is made from the
  // joints named by arguments 2 and 3.
  CPhysicsJoint* j1 = Physics_FindJoint(I(a, 2));
  CPhysicsJoint* j2 = Physics_FindJoint(I(a, 3));
  if (j1 == nullptr || j2 == nullptr) return Report(kNoJoint);
  SetReal(result, World()->CreateGearJoint(j1, j2, F(a, 4)));
}

ZQ_HANDLER(F_JointEnableMotor) {
  ZQ_UNUSED;
  CPhysicsJoint* j = Physics_FindJoint(I(a, 0));
  // Joints are found by id without going through World(), so a missing joint is the one failure
  // reported here.
  if (j == nullptr) return Report(kNoJoint);
  j->EnableMotor(B(a, 1));
}

ZQ_HANDLER(F_JointGetValue) {
  ZQ_UNUSED;
  CPhysicsJoint* j = Physics_FindJoint(I(a, 0));
  // No default is stored before this test, so a missing joint leaves `result` as the handler
  // received it.
  if (j == nullptr) return Report(kNoJoint);
  SetReal(result, j->GetValue(I(a, 1)));
}

ZQ_HANDLER(F_JointSetValue) {
  ZQ_UNUSED;
  CPhysicsJoint* j = Physics_FindJoint(I(a, 0));
  if (j == nullptr) return Report(kNoJoint);
  j->SetValue(I(a, 1), F(a, 2));
}

ZQ_HANDLER(F_JointDelete) {
  ZQ_UNUSED;
  if (World() == nullptr) return Report(kNoWorld);
  // The id is handed over untested, so kNoJoint is not reported from here.
  World()->DeleteJoint(I(a, 0));
}

// ---- Particles ---------------------------------------------------------------------------------

// The world for a particle built-in; reports "<prefix> <W>" without one.
CPhysicsWorld* ParticleWorld(const char* prefix) {
  // Unlike WorldOrReport, a missing room and a missing world give the same message, with the
  // built-in's name in front.
  if (g_RunRoom != nullptr && World() != nullptr) return World();
  char text[256];
  snprintf(text, sizeof text, "%s %s", prefix, kNoWorld);
  Report(text);
  return nullptr;
}

uint32_t ColourWord(int32_t colour, float alpha) {
  const uint32_t c = static_cast<uint32_t>(colour);
  // Past the int32 range the byte is 0, not a conversion the language leaves undefined.
  const uint32_t a = static_cast<uint32_t>(static_cast<uint8_t>(Real_ToInt32(alpha * 255.0f)));
  // The mask clears whatever the colour holds in its top byte, so that it cannot mix with the
  // alpha placed there: colour 0x0080FF with alpha 1 gives 0xFF0080FF.
  return (c & 0xFFFFFF) | a << 24;
}

ZQ_HANDLER(F_ParticleCreate) {
  ZQ_UNUSED;
  SetReal(result, -1);
  CPhysicsWorld* w = ParticleWorld("physics_particle_create()");
  if (w == nullptr) return;
  const float s = w->scale;
  // Arguments 1 to 4 are two pairs, both scaled to metres. The colour in argument 5 and the alpha
  // in argument 6 travel as one word.
  SetReal(result, w->particles->Create(U(a, 0), b2Vec2(F(a, 1) * s, F(a, 2) * s), b2Vec2(F(a, 3) * s, F(a, 4) * s),
                                       ColourWord(I(a, 5), F(a, 6)), I(a, 7)));
}

ZQ_HANDLER(F_ParticleDelete) {
  ZQ_UNUSED;
  if (CPhysicsWorld* w = ParticleWorld("physics_particle_delete()")) w->particles->Destroy(I(a, 0));
}

ZQ_HANDLER(F_ParticleDeleteCircle) {
  ZQ_UNUSED;
  CPhysicsWorld* w = ParticleWorld("physics_particle_delete_region_circle()");
  if (w == nullptr) return;
  const float s = w->scale;
  b2CircleShape circle;
  circle.m_radius = F(a, 2) * s;
  // The circle's own centre stays at zero, as Box2D constructs it, and the transform carries the
  // position. Setting both would add the offset twice.
  w->particles->DestroyInShape(circle, b2Transform(b2Vec2(F(a, 0) * s, F(a, 1) * s), b2Rot(0.0f)));
}

ZQ_HANDLER(F_ParticleDeleteBox) {
  ZQ_UNUSED;
  CPhysicsWorld* w = ParticleWorld("physics_particle_delete_region_box()");
  if (w == nullptr) return;
  const float s = w->scale;
  b2PolygonShape box;
  // SetAsBox takes half sizes and places the corners by their signs, so negative arguments are
  // made positive to keep the polygon's winding.
  box.SetAsBox(std::fabs(F(a, 2) * s), std::fabs(F(a, 3) * s));
  w->particles->DestroyInShape(box, b2Transform(b2Vec2(F(a, 0) * s, F(a, 1) * s), b2Rot(0.0f)));
}

ZQ_HANDLER(F_ParticleDeletePoly) {
  ZQ_UNUSED;
  CPhysicsWorld* w = ParticleWorld("physics_particle_delete_region_poly()");
  if (w == nullptr) return;
  const int32_t index = I(a, 0);
  int32_t lists = 0;
  CDS_List** pool = DSList_GetPool(&lists);
  // An index out of range and an empty slot in the pool both end as null and share one message.
  CDS_List* list = index >= 0 && index < lists ? pool[index] : nullptr;
  if (list == nullptr) return Report("Data structure with index does not exist.");
  const int32_t n = list->Size();
  // An empty list ends quietly, before the polygon test that would report it.
  if (n < 1) return;
  const float s = w->scale;
  b2Vec2 points[8];
  int32_t count = 0;
  // The list holds x and y in turn. A value left without a partner is ignored, so 7 entries give 3
  // points, and reading stops after 8 points, the size of the array.
  for (int32_t k = 0; k + 1 < n && count < 8; k += 2)
    points[count++].Set(static_cast<float>(RValue_ToReal(list->GetEntry(k))) * s,
                        static_cast<float>(RValue_ToReal(list->GetEntry(k + 1))) * s);
  b2PolygonShape polygon;
  // Physics_SetPolygon refuses points that Box2D would stop the process on, such as fewer than
  // three or a hull without area, so these are reported and nothing is destroyed.
  if (!Physics_SetPolygon(&polygon, points, count)) {
    Physics_Assert(false, L"3 <= count && count <= b2_maxPolygonVertices");
    return;
  }
  // The points are already world positions in metres, so the transform adds neither an offset nor
  // a turn.
  w->particles->DestroyInShape(polygon, b2Transform(b2Vec2_zero, b2Rot(0.0f)));
}

ZQ_HANDLER(F_ParticleSetFlags) {
  ZQ_UNUSED;
  CPhysicsWorld* w = ParticleWorld("physics_particle_set_flags()");
  if (w == nullptr) return;
  const int32_t index = I(a, 0);
  const uint32_t flags = U(a, 1);
  // The new flags replace the old ones whole and are not merged with them. An index with no
  // particle is ignored without a message.
  if (index >= 0 && index < w->particles->Count()) w->particles->flags[static_cast<size_t>(index)] = flags;
}

ZQ_HANDLER(F_ParticleSetCategoryFlags) {
  ZQ_UNUSED;
  CPhysicsWorld* w = ParticleWorld("physics_particle_set_category_flags()");
  if (w == nullptr) return;
  const int32_t category = I(a, 0);
  const uint32_t flags = U(a, 1);
  PhysicsParticleSystem* p = w->particles;
  // Category 0 matches every particle, so particles whose own userData is 0 cannot be picked out
  // by themselves.
  for (int32_t i = 0; i < p->Count(); ++i)
    if (category == 0 || p->userData[static_cast<size_t>(i)] == category) p->flags[static_cast<size_t>(i)] = flags;
}

ZQ_HANDLER(F_ParticleDraw) {
  ZQ_UNUSED;
  CPhysicsWorld* w = ParticleWorld("physics_particles_draw()");
  if (w == nullptr) return;
  // Passes null for the look, where F_ParticleDrawExt passes one built from its extra arguments.
  // Arguments 0 to 3 mean the same in both.
  Physics_DrawParticles(w, U(a, 0), I(a, 1), I(a, 2), I(a, 3), nullptr);
}

ZQ_HANDLER(F_ParticleDrawExt) {
  ZQ_UNUSED;
  CPhysicsWorld* w = ParticleWorld("physics_particles_draw()");
  if (w == nullptr) return;
  // Argument 6 is an angle in degrees and is converted to radians here; the other members take
  // their arguments as given, in the order the struct declares them.
  const PhysicsParticleLook look{F(a, 4), F(a, 5), F(a, 6) * kPhysicsPi / 180.0f, I(a, 7), F(a, 8)};
  Physics_DrawParticles(w, U(a, 0), I(a, 1), I(a, 2), I(a, 3), &look);
}

ZQ_HANDLER(F_ParticleCount) {
  ZQ_UNUSED;
  SetReal(result, -1);
  // The script can tell no world, which gives -1, from a world without particles, which gives 0.
  if (CPhysicsWorld* w = ParticleWorld("physics_particle_count()")) SetReal(result, w->particles->Count());
}

// `end` is one past the last particle to write, so equal bounds write nothing. The buffer is
// looked up first, so a bad buffer index is reported even for an empty range.
void WriteData(CPhysicsWorld* w, int32_t bufferId, uint32_t dataFlags, int32_t first, int32_t end) {
  IBuffer* buffer = Buffer_Get(bufferId);
  if (buffer == nullptr) return Report("Illegal Buffer Index");
  Physics_WriteParticleData(w, buffer, dataFlags, first, end);
}

ZQ_HANDLER(F_ParticleGetData) {
  ZQ_UNUSED;
  SetReal(result, -1);
  CPhysicsWorld* w = ParticleWorld("physics_particle_data()");
  if (w == nullptr) return;
  WriteData(w, I(a, 0), U(a, 1), 0, w->particles->Count());
}

ZQ_HANDLER(F_ParticleGetDataParticle) {
  ZQ_UNUSED;
  SetReal(result, -1);
  CPhysicsWorld* w = ParticleWorld("physics_particle_get_data_particle()");
  if (w == nullptr) return;
  const int32_t index = I(a, 0);
  // The buffer is checked whether or not there is such a particle; none
  // writes nothing (and the end of the last index there is would wrap).
  const bool exists = index >= 0 && index < w->particles->Count();
  // Index 4 gives the range 4 to 5, which is that particle alone; an index with no particle gives
  // 0 to 0.
  WriteData(w, I(a, 1), U(a, 2), exists ? index : 0, exists ? index + 1 : 0);
}

// ---- Particle groups ---------------------------------------------------------------------------

PhysicsParticleGroup* Group(CPhysicsWorld* w, int32_t slot) { return Physics_GetParticleGroup(w, slot); }

ZQ_HANDLER(F_GroupBegin) {
  ZQ_UNUSED;
  CPhysicsWorld* w = ParticleWorld("physics_particle_group_begin()");
  if (w == nullptr) return;
  // The integers in arguments 8 and 11 move ahead of the floats, which keep their script order: 2
  // to 7, then 9 and 10. No scale is applied here.
  Physics_BeginParticleGroup(w, U(a, 0), U(a, 1), I(a, 8), I(a, 11), F(a, 2), F(a, 3), F(a, 4), F(a, 5), F(a, 6),
                             F(a, 7), F(a, 9), F(a, 10));
}

ZQ_HANDLER(F_GroupCircle) {
  ZQ_UNUSED;
  CPhysicsWorld* w = ParticleWorld("physics_particle_group_circle()");
  if (w == nullptr) return;
  // The shape built-ins below edit this same definition, held for the world and not named by any
  // argument. A later shape call therefore replaces the kind set by an earlier one.
  PhysicsParticleGroupDef& def = Physics_GroupDefinition(w);
  def.shapeKind = 1;
  def.radius = std::fabs(F(a, 0) * w->scale);
}

ZQ_HANDLER(F_GroupBox) {
  ZQ_UNUSED;
  CPhysicsWorld* w = ParticleWorld("physics_particle_group_box()");
  if (w == nullptr) return;
  float hw = F(a, 0), hh = F(a, 1);
  // A half size of 0 becomes 1 pixel so that the box keeps an area. The test comes before scaling,
  // so at scale 0.1 the half size ends as 0.1 metres.
  if (hw == 0.0f) hw = 1.0f;
  if (hh == 0.0f) hh = 1.0f;
  PhysicsParticleGroupDef& def = Physics_GroupDefinition(w);
  const float s = w->scale;
  hw = std::fabs(hw * s);
  hh = std::fabs(hh * s);
  // A box is stored as a polygon of four vertices, the same kind F_GroupPolygon sets, so
  // F_GroupAddPoint can still extend it.
  def.shapeKind = 2;
  def.vertexCount = 4;
  // The corners run round the box in order, centred on the origin: half sizes of 16 and 8 pixels
  // at scale 0.1 start at (-1.6, -0.8).
  def.vertices[0].Set(-hw, -hh);
  def.vertices[1].Set(hw, -hh);
  def.vertices[2].Set(hw, hh);
  def.vertices[3].Set(-hw, hh);
}

ZQ_HANDLER(F_GroupPolygon) {
  ZQ_UNUSED;
  CPhysicsWorld* w = ParticleWorld("physics_particle_group_polygon()");
  if (w == nullptr) return;
  PhysicsParticleGroupDef& def = Physics_GroupDefinition(w);
  def.shapeKind = 2;
  // Resetting the count discards the vertices of an earlier box or polygon, so F_GroupAddPoint
  // starts again from the first slot.
  def.vertexCount = 0;
}

ZQ_HANDLER(F_GroupAddPoint) {
  ZQ_UNUSED;
  CPhysicsWorld* w = ParticleWorld("physics_particle_group_add_point()");
  if (w == nullptr) return;
  PhysicsParticleGroupDef& def = Physics_GroupDefinition(w);
  // A point for a definition that is not a polygon, or one beyond the eighth, is ignored without a
  // message. The limit also keeps the write below inside the vertices.
  if (def.shapeKind != 2 || def.vertexCount >= 8) return;
  def.vertices[def.vertexCount++].Set(F(a, 0) * w->scale, F(a, 1) * w->scale);
}

ZQ_HANDLER(F_GroupEnd) {
  ZQ_UNUSED;
  SetReal(result, -1);
  CPhysicsWorld* w = ParticleWorld("physics_particle_group_end()");
  if (w == nullptr) return;
  SetReal(result, Physics_EndParticleGroup(w));
}

ZQ_HANDLER(F_GroupJoin) {
  ZQ_UNUSED;
  CPhysicsWorld* w = ParticleWorld("physics_particle_group_join()");
  if (w != nullptr) Physics_JoinParticleGroups(w, I(a, 0), I(a, 1));
}

ZQ_HANDLER(F_GroupDelete) {
  ZQ_UNUSED;
  CPhysicsWorld* w = ParticleWorld("physics_particle_group_delete()");
  if (w != nullptr) Physics_DeleteParticleGroup(w, I(a, 0));
}

ZQ_HANDLER(F_GroupCount) {
  ZQ_UNUSED;
  SetReal(result, -1);
  CPhysicsWorld* w = ParticleWorld("physics_particle_group_count()");
  if (w == nullptr) return;
  PhysicsParticleGroup* g = Group(w, I(a, 0));
  // A slot without a group counts as 0 particles, while -1 means there is no world.
  SetReal(result, g != nullptr ? g->count : 0);
}

ZQ_HANDLER(F_GroupGetData) {
  ZQ_UNUSED;
  SetReal(result, -1);
  CPhysicsWorld* w = ParticleWorld("physics_particle_group_get_data()");
  if (w == nullptr) return;
  PhysicsParticleGroup* g = Group(w, I(a, 0));
  // A group's particles lie side by side in the system, so first and count describe them all:
  // first 20 and count 5 give the range 20 to 25. A missing group gives an empty range, and
  // WriteData still checks the buffer.
  const int32_t first = g != nullptr ? g->first : 0, count = g != nullptr ? g->count : 0;
  WriteData(w, I(a, 1), U(a, 2), first, first + count);
}

// kQuery selects both the name used in the message and the value Physics_ParticleGroupQuery
// returns. The number in each kFamily entry must therefore agree with both.
template <int kQuery>
ZQ_HANDLER(F_GroupQuery) {
  ZQ_UNUSED;
  SetReal(result, -1);
  // The position in this array is the query number, 0 for mass up to 10 for the group flags, so a
  // new name belongs at the end.
  static const char* const kPrefixes[] = {
      "physics_particle_group_get_mass()",    "physics_particle_group_get_inertia()",
      "physics_particle_group_get_centre_x()", "physics_particle_group_get_centre_y()",
      "physics_particle_group_get_vel_x()",   "physics_particle_group_get_vel_y()",
      "physics_particle_group_get_ang_vel()", "physics_particle_group_get_x()",
      "physics_particle_group_get_y()",       "physics_particle_group_get_angle()",
      "physics_particle_get_group_flags()"};
  CPhysicsWorld* w = ParticleWorld(kPrefixes[kQuery]);
  if (w == nullptr) return;
  SetReal(result, Physics_ParticleGroupQuery(w, I(a, 0), kQuery));
}

ZQ_HANDLER(F_GroupSetFlags) {
  ZQ_UNUSED;
  CPhysicsWorld* w = ParticleWorld("physics_particle_set_group_flags()");
  if (w == nullptr) return;
  // Replaces the group's flags whole; a slot without a group is ignored without a message.
  if (PhysicsParticleGroup* g = Group(w, I(a, 0))) g->groupFlags = U(a, 1);
}

// The setting numbers are shared with F_ParticleSetSetting: 0 maximum count, 1 radius, 2 density,
// 3 damping, 4 gravity scale. Both arrays here must keep that order.
template <int kSetting>
ZQ_HANDLER(F_ParticleGetSetting) {
  ZQ_UNUSED;
  SetReal(result, -1);
  static const char* const kPrefixes[] = {"physics_particle_max_count()", "physics_particle_radius()",
                                          "physics_particle_density()", "physics_particle_damping()",
                                          "physics_particle_gravity_scale()"};
  CPhysicsWorld* w = ParticleWorld(kPrefixes[kSetting]);
  if (w == nullptr) return;
  const PhysicsParticleSystem* p = w->particles;
  // The radius is held in metres and divided back into pixels: 0.5 at scale 0.1 gives 5. The count
  // needs its cast because braces refuse to turn an integer variable into a double.
  const double values[] = {static_cast<double>(p->maxCount), p->radius / w->scale, p->density, p->damping,
                           p->gravityScale};
  SetReal(result, values[kSetting]);
}

template <int kSetting>
ZQ_HANDLER(F_ParticleSetSetting) {
  ZQ_UNUSED;
  static const char* const kPrefixes[] = {"physics_particle_set_max_count()", "physics_particle_set_radius()",
                                          "physics_particle_set_density()", "physics_particle_set_damping()",
                                          "physics_particle_set_gravity_scale()"};
  CPhysicsWorld* w = ParticleWorld(kPrefixes[kSetting]);
  if (w == nullptr) return;
  PhysicsParticleSystem* p = w->particles;
  // kSetting is fixed at compile time, so each table entry runs just one of these cases.
  switch (kSetting) {
    case 0: {
      const int32_t count = I(a, 0);
      // A negative count is stored as 0.
      p->maxCount = count > 0 ? count : 0;
      break;
    }
    case 1: {
      const float r = F(a, 0) * w->scale;
      // The test comes after scaling, and NaN fails it too. A refused radius is reported and the
      // old one is kept; density below follows the same rule.
      if (r > 0.0f) p->radius = r;
      else Physics_Assert(false, L"radius > 0.0f");
      break;
    }
    case 2: {
      const float d = F(a, 0);
      if (d > 0.0f) p->density = d;
      else Physics_Assert(false, L"density > 0.0f");
      break;
    }
    case 3: p->damping = F(a, 0); break;
    default: p->gravityScale = F(a, 0); break;
  }
}

struct Entry {
  const char* name;
  BuiltinHandler handler;
  // Must exceed the highest argument index the handler reads, because the handlers use fixed
  // positions and do not look at argc. F_JointPrismatic reads up to argument 12, so its entry says
  // 13.
  int32_t argCount;
};

// Add new entries at the end: one inserted higher up shifts the id of each entry below it. The
// template arguments tie a name to its field, member or query number, so check the two together
// when editing a line.
const Entry kFamily[] = {
    {"physics_world_create", F_WorldCreate, 1},
    {"physics_world_gravity", F_WorldGravity, 2},
    {"physics_world_update_speed", F_WorldUpdateSpeed, 1},
    {"physics_world_update_iterations", F_WorldUpdateIterations, 1},
    {"physics_world_draw_debug", F_WorldDrawDebug, 1},
    {"physics_pause_enable", F_PauseEnable, 1},
    {"physics_fixture_create", F_FixtureCreate, 0},
    {"physics_fixture_set_kinematic", F_FixtureSetKinematic, 1},
    {"physics_fixture_set_awake", F_FixtureSet<bool, &CPhysicsFixture::awake, B>, 2},
    {"physics_fixture_set_density", F_FixtureSet<float, &CPhysicsFixture::density, F>, 2},
    {"physics_fixture_set_restitution", F_FixtureSet<float, &CPhysicsFixture::restitution, F>, 2},
    {"physics_fixture_set_friction", F_FixtureSetFriction, 2},
    {"physics_fixture_set_collision_group", F_FixtureSet<int32_t, &CPhysicsFixture::groupIndex, I>, 2},
    {"physics_fixture_set_sensor", F_FixtureSet<bool, &CPhysicsFixture::sensor, B>, 2},
    {"physics_fixture_set_linear_damping", F_FixtureSet<float, &CPhysicsFixture::linearDamping, F>, 2},
    {"physics_fixture_set_angular_damping", F_FixtureSet<float, &CPhysicsFixture::angularDamping, F>, 2},
    {"physics_fixture_set_circle_shape", F_FixtureSetCircle, 2},
    {"physics_fixture_set_box_shape", F_FixtureSetBox, 3},
    {"physics_fixture_set_edge_shape", F_FixtureSetEdge, 5},
    {"physics_fixture_set_polygon_shape", F_FixtureSetPolygon, 1},
    {"physics_fixture_set_chain_shape", F_FixtureSetChain, 2},
    {"physics_fixture_add_point", F_FixtureAddPoint, 3},
    {"physics_fixture_bind", F_FixtureBind, 2},
    {"physics_fixture_bind_ext", F_FixtureBindExt, 4},
    {"physics_fixture_delete", F_FixtureDelete, 1},
    {"physics_apply_force", F_ApplyFour<&CPhysicsObject::ApplyForce>, 4},
    {"physics_apply_impulse", F_ApplyFour<&CPhysicsObject::ApplyImpulse>, 4},
    {"physics_apply_angular_impulse", F_ApplyAngularImpulse, 1},
    {"physics_apply_local_force", F_ApplyFour<&CPhysicsObject::ApplyLocalForce>, 4},
    {"physics_apply_local_impulse", F_ApplyFour<&CPhysicsObject::ApplyLocalImpulse>, 4},
    {"physics_apply_torque", F_ApplyTorque, 1},
    {"physics_mass_properties", F_MassProperties, 4},
    {"physics_draw_debug", F_DrawDebug, 0},
    {"physics_test_overlap", F_TestOverlap, 4},
    {"physics_remove_fixture", F_RemoveFixture, 2},
    {"physics_get_friction", F_BodyGet<&CPhysicsObject::GetFriction>, 1},
    {"physics_get_density", F_BodyGet<&CPhysicsObject::GetDensity>, 1},
    {"physics_get_restitution", F_BodyGet<&CPhysicsObject::GetRestitution>, 1},
    {"physics_set_friction", F_BodySet<&CPhysicsObject::SetFriction, true>, 2},
    {"physics_set_density", F_BodySet<&CPhysicsObject::SetDensity, false>, 2},
    {"physics_set_restitution", F_BodySet<&CPhysicsObject::SetRestitution, false>, 2},
    {"physics_joint_distance_create", F_JointDistance, 7},
    {"physics_joint_rope_create", F_JointRope, 8},
    {"physics_joint_revolute_create", F_JointRevolute, 11},
    {"physics_joint_prismatic_create", F_JointPrismatic, 13},
    {"physics_joint_pulley_create", F_JointPulley, 12},
    {"physics_joint_wheel_create", F_JointWheel, 12},
    {"physics_joint_gear_create", F_JointGear, 5},
    {"physics_joint_weld_create", F_JointWeld, 8},
    {"physics_joint_friction_create", F_JointFriction, 7},
    {"physics_joint_enable_motor", F_JointEnableMotor, 2},
    {"physics_joint_get_value", F_JointGetValue, 2},
    {"physics_joint_set_value", F_JointSetValue, 3},
    {"physics_joint_delete", F_JointDelete, 1},
    {"physics_particle_create", F_ParticleCreate, 8},
    {"physics_particle_delete", F_ParticleDelete, 1},
    {"physics_particle_delete_region_circle", F_ParticleDeleteCircle, 3},
    {"physics_particle_delete_region_box", F_ParticleDeleteBox, 4},
    {"physics_particle_delete_region_poly", F_ParticleDeletePoly, 1},
    {"physics_particle_set_flags", F_ParticleSetFlags, 2},
    {"physics_particle_set_category_flags", F_ParticleSetCategoryFlags, 2},
    {"physics_particle_draw", F_ParticleDraw, 4},
    {"physics_particle_draw_ext", F_ParticleDrawExt, 9},
    {"physics_particle_count", F_ParticleCount, 0},
    {"physics_particle_get_data", F_ParticleGetData, 2},
    {"physics_particle_get_data_particle", F_ParticleGetDataParticle, 3},
    {"physics_particle_group_begin", F_GroupBegin, 12},
    {"physics_particle_group_circle", F_GroupCircle, 2},
    {"physics_particle_group_box", F_GroupBox, 3},
    {"physics_particle_group_polygon", F_GroupPolygon, 1},
    {"physics_particle_group_add_point", F_GroupAddPoint, 3},
    {"physics_particle_group_end", F_GroupEnd, 0},
    {"physics_particle_group_join", F_GroupJoin, 2},
    {"physics_particle_group_delete", F_GroupDelete, 1},
    {"physics_particle_group_count", F_GroupCount, 1},
    {"physics_particle_group_get_data", F_GroupGetData, 3},
    {"physics_particle_group_get_mass", F_GroupQuery<0>, 1},
    {"physics_particle_group_get_inertia", F_GroupQuery<1>, 1},
    {"physics_particle_group_get_centre_x", F_GroupQuery<2>, 1},
    {"physics_particle_group_get_centre_y", F_GroupQuery<3>, 1},
    {"physics_particle_group_get_vel_x", F_GroupQuery<4>, 1},
    {"physics_particle_group_get_vel_y", F_GroupQuery<5>, 1},
    {"physics_particle_group_get_ang_vel", F_GroupQuery<6>, 1},
    {"physics_particle_group_get_x", F_GroupQuery<7>, 1},
    {"physics_particle_group_get_y", F_GroupQuery<8>, 1},
    {"physics_particle_group_get_angle", F_GroupQuery<9>, 1},
    {"physics_particle_set_group_flags", F_GroupSetFlags, 2},
    {"physics_particle_get_group_flags", F_GroupQuery<10>, 1},
    {"physics_particle_get_max_count", F_ParticleGetSetting<0>, 0},
    {"physics_particle_get_radius", F_ParticleGetSetting<1>, 0},
    {"physics_particle_get_density", F_ParticleGetSetting<2>, 0},
    {"physics_particle_get_damping", F_ParticleGetSetting<3>, 0},
    {"physics_particle_get_gravity_scale", F_ParticleGetSetting<4>, 0},
    {"physics_particle_set_max_count", F_ParticleSetSetting<0>, 1},
    {"physics_particle_set_radius", F_ParticleSetSetting<1>, 1},
    {"physics_particle_set_density", F_ParticleSetSetting<2>, 1},
    {"physics_particle_set_damping", F_ParticleSetSetting<3>, 1},
    {"physics_particle_set_gravity_scale", F_ParticleSetSetting<4>, 1},
};

// Each handler runs with its number arguments settled first (ArgNumbers):
// an argument's valueOf may destroy the instance, fixture or joint a handler
// works on, and one that throws stops it before it changes anything.
constexpr auto kSettled = SettledHandlers<kFamily>();

}  // namespace

void Physics_Register() {
  // Registers the settled form of each handler and not the one written in the table. The same
  // index picks the name, handler and argument count, so the three stay matched.
  for (size_t i = 0; i < std::size(kFamily); ++i) Function_Add(kFamily[i].name, SettledHandlerAt<kFamily>(kSettled, i), kFamily[i].argCount, -1);
  Physics_BindVariables();
}

// Worked out from the table itself, so it follows when entries are added.
int32_t Physics_FunctionCount() { return static_cast<int32_t>(sizeof kFamily / sizeof kFamily[0]); }
const char* Physics_FunctionName(int32_t n) {
  // The range test runs before the table is read, so a negative or too large number gives null.
  return n >= 0 && n < Physics_FunctionCount() ? kFamily[n].name : nullptr;
}
