// Joints between the bodies of two instances, the joint table (ids from 1,
// never reused) and the value codes scripts read and write them through.
//
// Box2D's distance joint carries both the distance and the rope joint: a rope
// is a distance joint that may shorten freely down to no length and not grow
// beyond its maximum. Spring settings are kept as frequency and damping ratio
// and handed to Box2D as stiffness and damping.
#include <cfloat>
#include <cmath>
#include <map>

#include "Javascript/Instance.h"
#include "Physics/Physics_World.h"

namespace {

// Gives scripts integer handles on Box2D joints. The create methods wake the bodies, fill a Box2D
// definition and pass it to CreateJoint, which enters a record in one table shared by the worlds;
// a refused joint comes back as -1. GetValue and SetValue then work by a numeric code and the kind
// that KindOf finds. What Box2D does not keep in the scripts' terms (frequency, damping ratio, the
// rope flag, the set length) stays in the record, and the spring helpers must run again after such
// a value changes.
std::map<int32_t, CPhysicsJoint*> g_joints;
// The last id handed out. CreateJoint raises it before use, so the first joint gets 1 and a
// deleted joint's number is not given back.
int32_t g_lastJointId = 0;

enum JointKind : int32_t {
  kRevolute = 1,
  kPrismatic = 2,
  kDistance = 3,
  kPulley = 4,
  kGear = 6,
  kWheel = 7,
  kWeld = 8,
  kFriction = 9,
  kRope = 10,
  kOther = 0,
};

// Box2D's type alone cannot tell a rope from a distance joint, so the record's rope flag decides.
// Types outside the list become kOther, for which the kind-bound codes read 0 and set nothing.
JointKind KindOf(const CPhysicsJoint* j) {
  switch (j->joint->GetType()) {
    case e_revoluteJoint: return kRevolute;
    case e_prismaticJoint: return kPrismatic;
    case e_distanceJoint: return j->rope ? kRope : kDistance;
    case e_pulleyJoint: return kPulley;
    case e_gearJoint: return kGear;
    case e_wheelJoint: return kWheel;
    case e_weldJoint: return kWeld;
    case e_frictionJoint: return kFriction;
    default: return kOther;
  }
}

// Falls back to 1 without a current world or with a scale of 0, so the divisions in GetValue have
// no zero divisor.
float Scale() {
  CPhysicsWorld* w = Physics_CurrentWorld();
  return w != nullptr && w->scale != 0.0f ? w->scale : 1.0f;
}

// Each sub-step lasts 1/speed seconds, so the speed is the inverse step that
// turns the joint's impulses into forces; one over it would read newtons
// scaled by the square of the step.
float InverseStep(const CPhysicsJoint* j) {
  // At speed 60 an impulse of 0.5 reads as a force of 30. At speed 0 the factor is 0 and the
  // forces read as none.
  return j->world->updateSpeed != 0 ? static_cast<float>(j->world->updateSpeed) : 0.0f;
}

// Box2D leaves sleeping bodies out of its solver, so both ends are woken before a motor is
// changed.
void WakeBoth(b2Joint* joint) {
  Physics_Wake(joint->GetBodyA());
  Physics_Wake(joint->GetBodyB());
}

// Null for an instance without a physics object; the instance itself must not be null.
b2Body* BodyOf(CInstance* instance) { return instance->physicsObject != nullptr ? instance->physicsObject->body : nullptr; }

// Applies a distance joint's spring: no frequency holds the length rigidly.
void ApplyDistanceSpring(CPhysicsJoint* j) {
  auto* d = static_cast<b2DistanceJoint*>(j->joint);
  // A rope lives by its maximum alone; either branch below would overwrite that maximum.
  if (j->rope) return;
  if (j->frequency > 0.0f) {
    float stiffness = 0.0f, damping = 0.0f;
    // Stiffness follows from the bodies' masses at this moment and stays until the next call. With
    // a combined mass of 1, frequency 1 and ratio 0.5, the angular frequency is 6.28, the
    // stiffness 39.5 and the damping 6.28.
    b2LinearStiffness(stiffness, damping, j->frequency, j->dampingRatio, d->GetBodyA(), d->GetBodyB());
    d->SetStiffness(stiffness);
    d->SetDamping(damping);
    // A rigid joint has equal limits, which leave a spring no room to move, so the range is opened
    // when the spring is switched on.
    d->SetMinLength(0.0f);
    d->SetMaxLength(FLT_MAX);
  } else {
    // The minimum is clamped to the maximum and the maximum to the minimum:
    // the maximum is opened first, so that a longer length is held too.
    d->SetStiffness(0.0f);
    d->SetDamping(0.0f);
    d->SetMaxLength(FLT_MAX);
    // Going from a held length of 2 to 5, the minimum can rise to 5 only because the maximum is
    // already open; against the old maximum it would stop at 2.
    d->SetMinLength(d->GetLength());
    d->SetMaxLength(d->GetLength());
  }
}

// Unlike the distance joint there is no rigid case: frequency 0 gives stiffness and damping 0, and
// the wheel slides freely along its axis.
void ApplyWheelSpring(CPhysicsJoint* j) {
  auto* w = static_cast<b2WheelJoint*>(j->joint);
  float stiffness = 0.0f, damping = 0.0f;
  b2LinearStiffness(stiffness, damping, j->frequency, j->dampingRatio, w->GetBodyA(), w->GetBodyB());
  w->SetStiffness(stiffness);
  w->SetDamping(damping);
}

void ApplyWeldSpring(CPhysicsJoint* j) {
  auto* w = static_cast<b2WeldJoint*>(j->joint);
  float stiffness = 0.0f, damping = 0.0f;
  // The angular form uses the bodies' rotational inertia instead of their mass. Without a positive
  // frequency both values stay 0, which Box2D takes as a fully rigid weld.
  if (j->frequency > 0.0f)
    b2AngularStiffness(stiffness, damping, j->frequency, j->dampingRatio, w->GetBodyA(), w->GetBodyB());
  w->SetStiffness(stiffness);
  w->SetDamping(damping);
}

}  // namespace

// An unknown or deleted id gives null, and so does the -1 of a failed create, since ids start at
// 1.
CPhysicsJoint* Physics_FindJoint(int32_t id) {
  auto it = g_joints.find(id);
  return it != g_joints.end() ? it->second : nullptr;
}

// The table is keyed by id, so the way back from a Box2D joint is a walk through all records.
// DeleteJoint needs it to find the record of a gear.
CPhysicsJoint* Physics_FindJointRecord(const b2Joint* joint) {
  for (auto& entry : g_joints)
    if (entry.second->joint == joint) return entry.second;
  return nullptr;
}

int32_t Physics_JointCount() { return static_cast<int32_t>(g_joints.size()); }
// Fit only for an empty table: with joint 1 still alive, the next CreateJoint would hand out 1
// again and replace its entry.
void Physics_ResetJointIds() { g_lastJointId = 0; }

// Frees the records only. The Box2D joints belong to their b2World, which releases them when it is
// destroyed, so no record pointer may be used after this.
void Physics_DeleteAllJointRecords() {
  for (auto& entry : g_joints) delete entry.second;
  g_joints.clear();
}

CPhysicsJoint* CPhysicsWorld::CreateJoint(const b2JointDef& definition) {
  // Box2D creates no joint in the middle of a step, so the record would be left without one.
  // Callers turn the null into -1.
  if (world->IsLocked()) {
    Physics_Assert(false, L"IsLocked() == false");
    return nullptr;
  }
  // An instance joined to itself, or a gear whose two joints end on one body.
  if (definition.bodyA == definition.bodyB) {
    Physics_Assert(false, L"def->bodyA != def->bodyB");
    return nullptr;
  }
  // The id is raised after both checks, so a refused joint uses up no number. Create methods that
  // need the remaining fields fill them in once this returns.
  auto* record = new CPhysicsJoint{this, world->CreateJoint(&definition), ++g_lastJointId, 0.0f, 0.0f, false, 0.0f};
  g_joints[record->id] = record;
  return record;
}

// Returns false and leaves the table alone when the id is unknown or a step is running.
bool CPhysicsWorld::DeleteJoint(int32_t id) {
  auto it = g_joints.find(id);
  if (it == g_joints.end() || world->IsLocked()) return false;
  CPhysicsJoint* record = it->second;
  // The record leaves the table before its gears are sought, but stays allocated until the end
  // because the search compares against its joint.
  g_joints.erase(it);
  // A gear joint on this joint goes first: it would hold the joint after it.
  if (record->joint->GetType() == e_revoluteJoint || record->joint->GetType() == e_prismaticJoint) {
    for (b2Joint* other = world->GetJointList(); other != nullptr;) {
      b2Joint* next = other->GetNext();
      if (other->GetType() == e_gearJoint) {
        auto* gear = static_cast<b2GearJoint*>(other);
        if (gear->GetJoint1() == record->joint || gear->GetJoint2() == record->joint) {
          CPhysicsJoint* gearRecord = Physics_FindJointRecord(other);
          if (gearRecord != nullptr) {
            // The recursion goes one level deep: a gear is neither revolute nor prismatic, so it
            // starts no search of its own.
            DeleteJoint(gearRecord->id);
            // The gear has been unlinked and freed, so the walk starts over at the head of the
            // changed list. It ends because each restart follows the removal of one gear.
            next = world->GetJointList();
          }
        }
      }
      other = next;
    }
  }
  // Destroyed while the record still holds both the joint and its world; the record is freed
  // after.
  record->world->world->DestroyJoint(record->joint);
  delete record;
  return true;
}

int32_t CPhysicsWorld::CreateDistanceJoint(CInstance* a, CInstance* b, float x1, float y1, float x2, float y2,
                                           bool collide) {
  b2Body *ba = BodyOf(a), *bb = BodyOf(b);
  Physics_Wake(ba);
  Physics_Wake(bb);
  b2DistanceJointDef def;
  // Initialize takes the length from the scaled anchors: at scale 0.1, points (0,0) and (30,40)
  // lie 5 apart.
  def.Initialize(ba, bb, b2Vec2(x1 * scale, y1 * scale), b2Vec2(x2 * scale, y2 * scale));
  def.collideConnected = collide;
  // Equal limits make the joint rigid from the start, matching the record's frequency of 0, so no
  // spring call is needed here.
  def.minLength = def.maxLength = def.length;
  CPhysicsJoint* j = CreateJoint(def);
  if (j == nullptr) return -1;
  // Box2D raises a length near zero to its small minimum; the record keeps the plain distance for
  // code 15 to read back.
  j->length = b2Distance(b2Vec2(x1 * scale, y1 * scale), b2Vec2(x2 * scale, y2 * scale));
  return j->id;
}

int32_t CPhysicsWorld::CreateRopeJoint(CInstance* a, CInstance* b, float x1, float y1, float x2, float y2,
                                       float maxLength, bool collide) {
  b2Body *ba = BodyOf(a), *bb = BodyOf(b);
  Physics_Wake(ba);
  Physics_Wake(bb);
  b2DistanceJointDef def;
  def.bodyA = ba;
  def.bodyB = bb;
  // Each anchor is stored in its body's own frame. The gap between the anchors plays no part in
  // the rope's length, which comes from maxLength alone.
  def.localAnchorA = ba->GetLocalPoint(b2Vec2(x1 * scale, y1 * scale));
  def.localAnchorB = bb->GetLocalPoint(b2Vec2(x2 * scale, y2 * scale));
  def.collideConnected = collide;
  def.maxLength = maxLength * scale;
  def.length = def.maxLength;
  def.minLength = 0.0f;
  CPhysicsJoint* j = CreateJoint(def);
  if (j == nullptr) return -1;
  // Until this is set KindOf takes the joint for a distance joint, and code 22 would not reach it.
  j->rope = true;
  return j->id;
}

int32_t CPhysicsWorld::CreateRevoluteJoint(CInstance* a, CInstance* b, bool enableLimit, bool enableMotor,
                                           bool collide, float x, float y, float lower, float upper, float maxTorque,
                                           float motorSpeed) {
  if (enableLimit && lower > upper) {
    Physics_Assert(false, L"lower <= upper");
    return -1;
  }
  b2Body *ba = BodyOf(a), *bb = BodyOf(b);
  Physics_Wake(ba);
  Physics_Wake(bb);
  b2RevoluteJointDef def;
  def.Initialize(ba, bb, b2Vec2(x * scale, y * scale));
  def.collideConnected = collide;
  def.enableLimit = enableLimit;
  // Limits arrive in radians, as Box2D takes them, while codes 19 and 20 work in degrees.
  def.lowerAngle = lower;
  def.upperAngle = upper;
  def.enableMotor = enableMotor;
  def.motorSpeed = motorSpeed;
  def.maxMotorTorque = maxTorque;
  CPhysicsJoint* j = CreateJoint(def);
  return j != nullptr ? j->id : -1;
}

int32_t CPhysicsWorld::CreatePrismaticJoint(CInstance* a, CInstance* b, bool enableLimit, bool enableMotor,
                                            bool collide, float x, float y, float axisX, float axisY, float lower,
                                            float upper, float maxForce, float motorSpeed) {
  // Compares the squared length, so an axis of (0.0001, 0) with square 1e-8 is refused. The
  // negated form also refuses NaN. The axis is a direction that Box2D normalizes, so it is not
  // scaled.
  if (!(axisX * axisX + axisY * axisY > b2_epsilon)) {
    Physics_Assert(false, L"axis.Length() > b2_epsilon");
    return -1;
  }
  if (enableLimit && !(lower <= upper)) {
    Physics_Assert(false, L"lower <= upper");
    return -1;
  }
  b2Body *ba = BodyOf(a), *bb = BodyOf(b);
  Physics_Wake(ba);
  Physics_Wake(bb);
  b2PrismaticJointDef def;
  def.Initialize(ba, bb, b2Vec2(x * scale, y * scale), b2Vec2(axisX, axisY));
  def.collideConnected = collide;
  def.lowerTranslation = lower * scale;
  def.upperTranslation = upper * scale;
  // Box2D wants the limits in order even when they are off, where they do
  // nothing (and no value code reads them back).
  if (!(def.lowerTranslation <= def.upperTranslation)) def.lowerTranslation = def.upperTranslation = 0.0f;
  def.enableLimit = enableLimit;
  def.enableMotor = enableMotor;
  def.maxMotorForce = maxForce;
  def.motorSpeed = motorSpeed;
  CPhysicsJoint* j = CreateJoint(def);
  return j != nullptr ? j->id : -1;
}

int32_t CPhysicsWorld::CreatePulleyJoint(CInstance* a, CInstance* b, bool collide, float g1x, float g1y, float g2x,
                                         float g2y, float l1x, float l1y, float l2x, float l2y, float ratio) {
  if (!(ratio > b2_epsilon)) {
    Physics_Assert(false, L"ratio > b2_epsilon");
    return -1;
  }
  b2Body *ba = BodyOf(a), *bb = BodyOf(b);
  Physics_Wake(ba);
  Physics_Wake(bb);
  // The offset turns with the body before it is added to the position: a body at (2, 3) turned by
  // 90 degrees, with offset (1, 0), is anchored at (2, 4).
  const b2Vec2 anchorA = ba->GetPosition() + b2Mul(ba->GetTransform().q, b2Vec2(l1x, l1y));
  const b2Vec2 anchorB = bb->GetPosition() + b2Mul(bb->GetTransform().q, b2Vec2(l2x, l2y));
  b2PulleyJointDef def;
  // Box2D keeps length A plus ratio times length B constant, starting from the present lengths.
  // With ratio 2, shortening B by 1 lets A grow by 2.
  def.Initialize(ba, bb, b2Vec2(g1x * scale, g1y * scale), b2Vec2(g2x * scale, g2y * scale), anchorA, anchorB, ratio);
  def.collideConnected = collide;
  CPhysicsJoint* j = CreateJoint(def);
  return j != nullptr ? j->id : -1;
}

int32_t CPhysicsWorld::CreateWheelJoint(CInstance* a, CInstance* b, bool enableMotor, bool collide, float x, float y,
                                        float axisX, float axisY, float maxTorque, float motorSpeed, float frequency,
                                        float dampingRatio) {
  if (!(axisX * axisX + axisY * axisY > b2_epsilon)) {
    Physics_Assert(false, L"axis.Length() > b2_epsilon");
    return -1;
  }
  b2Body *ba = BodyOf(a), *bb = BodyOf(b);
  Physics_Wake(ba);
  Physics_Wake(bb);
  b2WheelJointDef def;
  def.Initialize(ba, bb, b2Vec2(x * scale, y * scale), b2Vec2(axisX, axisY));
  def.collideConnected = collide;
  def.enableMotor = enableMotor;
  def.maxMotorTorque = maxTorque;
  def.motorSpeed = motorSpeed;
  CPhysicsJoint* j = CreateJoint(def);
  if (j == nullptr) return -1;
  // Stored before the call, as ApplyWheelSpring reads both from the record.
  j->frequency = frequency;
  j->dampingRatio = dampingRatio;
  ApplyWheelSpring(j);
  return j->id;
}

int32_t CPhysicsWorld::CreateWeldJoint(CInstance* a, CInstance* b, bool collide, float x, float y,
                                       float referenceDegrees, float frequency, float dampingRatio) {
  b2Body *ba = BodyOf(a), *bb = BodyOf(b);
  Physics_Wake(ba);
  Physics_Wake(bb);
  b2WeldJointDef def;
  def.Initialize(ba, bb, b2Vec2(x * scale, y * scale));
  // Must follow Initialize, which sets this angle from the bodies' present rotation. The sign is
  // turned as well: 90 degrees becomes -1.571 radians.
  def.referenceAngle = referenceDegrees * -kPhysicsPi / 180.0f;
  def.collideConnected = collide;
  CPhysicsJoint* j = CreateJoint(def);
  if (j == nullptr) return -1;
  j->frequency = frequency;
  j->dampingRatio = dampingRatio;
  ApplyWeldSpring(j);
  return j->id;
}

int32_t CPhysicsWorld::CreateFrictionJoint(CInstance* a, CInstance* b, bool collide, float x, float y,
                                           float maxForce, float maxTorque) {
  // Written as a negated test so that NaN, which fails every comparison, is refused along with
  // negative values.
  if (!(maxForce >= 0.0f && maxTorque >= 0.0f)) {
    Physics_Assert(false, L"b2IsValid(force) && force >= 0.0f");
    return -1;
  }
  b2Body *ba = BodyOf(a), *bb = BodyOf(b);
  Physics_Wake(ba);
  Physics_Wake(bb);
  b2FrictionJointDef def;
  def.Initialize(ba, bb, b2Vec2(x * scale, y * scale));
  def.collideConnected = collide;
  def.maxForce = maxForce;
  def.maxTorque = maxTorque;
  CPhysicsJoint* j = CreateJoint(def);
  return j != nullptr ? j->id : -1;
}

int32_t CPhysicsWorld::CreateGearJoint(CPhysicsJoint* joint1, CPhysicsJoint* joint2, float ratio) {
  // Box2D can gear only revolute and prismatic joints. DeleteJoint relies on the same pair when it
  // looks for dependent gears.
  auto geared = [](const CPhysicsJoint* j) {
    return j->joint->GetType() == e_revoluteJoint || j->joint->GetType() == e_prismaticJoint;
  };
  if (!geared(joint1) || !geared(joint2)) return -1;
  if (joint1->world != this || joint2->world != this) return -1;
  Physics_Wake(joint1->joint->GetBodyB());
  Physics_Wake(joint2->joint->GetBodyB());
  b2GearJointDef def;
  // A gear drives the second body of each joint. If both joints share that body, CreateJoint
  // refuses the gear.
  def.bodyA = joint1->joint->GetBodyB();
  def.bodyB = joint2->joint->GetBodyB();
  // The gear keeps plain pointers to both joints, which is why DeleteJoint removes it before
  // either of them.
  def.joint1 = joint1->joint;
  def.joint2 = joint2->joint;
  def.ratio = ratio;
  def.collideConnected = false;
  CPhysicsJoint* j = CreateJoint(def);
  return j != nullptr ? j->id : -1;
}

// Kinds without a motor are left as they are, and their bodies are not woken.
void CPhysicsJoint::EnableMotor(bool enable) {
  switch (joint->GetType()) {
    case e_revoluteJoint:
      WakeBoth(joint);
      static_cast<b2RevoluteJoint*>(joint)->EnableMotor(enable);
      break;
    case e_prismaticJoint:
      WakeBoth(joint);
      static_cast<b2PrismaticJoint*>(joint)->EnableMotor(enable);
      break;
    case e_wheelJoint:
      WakeBoth(joint);
      static_cast<b2WheelJoint*>(joint)->EnableMotor(enable);
      break;
    default:
      break;
  }
}

// Codes that are unknown or do not fit the joint's kind read 0. Anchors and lengths are divided by
// the scale, so at scale 0.1 an anchor at 5 reads as 50.
float CPhysicsJoint::GetValue(int32_t code) const {
  const JointKind kind = KindOf(this);
  const float s = Scale();
  const float invDt = InverseStep(this);
  // The joint as its own kind, taken only once the kind is known to be it.
  auto revolute = [this] { return static_cast<b2RevoluteJoint*>(joint); };
  auto prismatic = [this] { return static_cast<b2PrismaticJoint*>(joint); };
  auto wheel = [this] { return static_cast<b2WheelJoint*>(joint); };
  switch (code) {
    case 0: return joint->GetAnchorA().x / s;
    case 1: return joint->GetAnchorA().y / s;
    case 2: return joint->GetAnchorB().x / s;
    case 3: return joint->GetAnchorB().y / s;
    case 4: return joint->GetReactionForce(invDt).x;
    case 5: return joint->GetReactionForce(invDt).y;
    case 6: return joint->GetReactionTorque(invDt);
    case 7:
      if (kind == kRevolute) return revolute()->GetMotorSpeed();
      if (kind == kPrismatic) return prismatic()->GetMotorSpeed();
      if (kind == kWheel) return wheel()->GetMotorSpeed();
      return 0.0f;
    case 8:
      if (kind == kRevolute) return revolute()->GetJointAngle();
      // The angle given at creation, not the present one between the bodies.
      if (kind == kWeld) return static_cast<b2WeldJoint*>(joint)->GetReferenceAngle();
      return 0.0f;
    case 9:
      if (kind == kRevolute) return revolute()->GetMotorTorque(invDt);
      if (kind == kWheel) return wheel()->GetMotorTorque(invDt);
      return 0.0f;
    case 10:
      if (kind == kRevolute) return revolute()->GetMaxMotorTorque();
      if (kind == kWheel) return wheel()->GetMaxMotorTorque();
      return 0.0f;
    case 11:
      if (kind == kPrismatic) return prismatic()->GetJointTranslation() / s;
      if (kind == kWheel) return wheel()->GetJointTranslation() / s;
      return 0.0f;
    case 12:
      if (kind == kPrismatic) return prismatic()->GetJointSpeed();
      if (kind == kWheel) return wheel()->GetJointLinearSpeed();
      return 0.0f;
    case 13: return kind == kPrismatic ? prismatic()->GetMotorForce(invDt) : 0.0f;
    case 14: return kind == kPrismatic ? prismatic()->GetMaxMotorForce() : 0.0f;
    case 15:
      // Read from the record, so a script gets back the length it set even where Box2D raised it.
      // Ropes read 0 here and use code 22.
      if (kind == kDistance) return length / s;
      if (kind == kPulley) return static_cast<b2PulleyJoint*>(joint)->GetLengthA() / s;
      return 0.0f;
    case 16: return kind == kPulley ? static_cast<b2PulleyJoint*>(joint)->GetLengthB() / s : 0.0f;
    // Box2D holds only the derived stiffness and damping, so this and code 18 come from the
    // record.
    case 17: return kind == kDistance || kind == kWheel || kind == kWeld ? dampingRatio : 0.0f;
    case 18: return kind == kDistance || kind == kWheel || kind == kWeld ? frequency : 0.0f;
    // Radians to degrees, the reverse of SetValue: 1.571 reads as 90.
    case 19: return kind == kRevolute ? revolute()->GetLowerLimit() * 180.0f / kPhysicsPi : 0.0f;
    case 20: return kind == kRevolute ? revolute()->GetUpperLimit() * 180.0f / kPhysicsPi : 0.0f;
    case 21: return kind == kRevolute && revolute()->IsLimitEnabled() ? 1.0f : 0.0f;
    case 22: return kind == kRope ? static_cast<b2DistanceJoint*>(joint)->GetMaxLength() / s : 0.0f;
    case 23: return kind == kFriction ? static_cast<b2FrictionJoint*>(joint)->GetMaxTorque() : 0.0f;
    case 24: return kind == kFriction ? static_cast<b2FrictionJoint*>(joint)->GetMaxForce() : 0.0f;
    default: return 0.0f;
  }
}

// Measured values such as anchors, reaction forces and joint angle have no case here, so setting
// them does nothing, as does a code meant for another kind.
void CPhysicsJoint::SetValue(int32_t code, float value) {
  const JointKind kind = KindOf(this);
  const float s = Scale();
  auto revolute = [this] { return static_cast<b2RevoluteJoint*>(joint); };
  switch (code) {
    case 7:
      if (kind == kRevolute || kind == kPrismatic || kind == kWheel) WakeBoth(joint);
      if (kind == kRevolute) revolute()->SetMotorSpeed(value);
      if (kind == kPrismatic) static_cast<b2PrismaticJoint*>(joint)->SetMotorSpeed(value);
      if (kind == kWheel) static_cast<b2WheelJoint*>(joint)->SetMotorSpeed(value);
      return;
    case 10:
      if (kind == kRevolute) revolute()->SetMaxMotorTorque(value);
      if (kind == kWheel) static_cast<b2WheelJoint*>(joint)->SetMaxMotorTorque(value);
      return;
    case 14:
      if (kind == kPrismatic) static_cast<b2PrismaticJoint*>(joint)->SetMaxMotorForce(value);
      return;
    case 15:
      if (kind != kDistance) return;
      length = value * s;
      // The new length goes in first: without a frequency, ApplyDistanceSpring copies it into both
      // limits, and would otherwise hold the old one.
      static_cast<b2DistanceJoint*>(joint)->SetLength(length);
      ApplyDistanceSpring(this);
      return;
    // Stiffness and damping both depend on the frequency, and damping on the ratio too, so a
    // change of either value recomputes the pair.
    case 17:
    case 18:
      if (kind != kDistance && kind != kWheel && kind != kWeld) return;
      (code == 17 ? dampingRatio : frequency) = value;
      if (kind == kDistance) ApplyDistanceSpring(this);
      if (kind == kWheel) ApplyWheelSpring(this);
      if (kind == kWeld) ApplyWeldSpring(this);
      return;
    case 19:
    case 20: {
      if (kind != kRevolute) return;
      // Box2D sets the two limits together, so the one not being changed is read back first.
      float lower = revolute()->GetLowerLimit(), upper = revolute()->GetUpperLimit();
      (code == 19 ? lower : upper) = value * kPhysicsPi / 180.0f;
      // Each change is checked against the other limit's present value. To move 0..90 to 100..180
      // a script must set the upper limit first; a lower limit of 100 against 90 is refused and
      // both stay.
      if (!(lower <= upper)) {
        Physics_Assert(false, L"lower <= upper");
        return;
      }
      revolute()->SetLimits(lower, upper);
      return;
    }
    case 21:
      if (kind == kRevolute) revolute()->EnableLimit(value > 0.5f);
      return;
    case 22:
      if (kind != kRope) return;
      // Maximum and length are kept equal, as CreateRopeJoint sets them.
      static_cast<b2DistanceJoint*>(joint)->SetMaxLength(value * s);
      static_cast<b2DistanceJoint*>(joint)->SetLength(value * s);
      return;
    case 23:
      if (kind != kFriction) return;
      // Box2D asserts on such values, so infinity, NaN and negatives are stopped here and the old
      // torque stays.
      if (std::isfinite(value) && value >= 0.0f) static_cast<b2FrictionJoint*>(joint)->SetMaxTorque(value);
      else Physics_Assert(false, L"b2IsValid(torque) && torque >= 0.0f");
      return;
    case 24:
      if (kind != kFriction) return;
      if (std::isfinite(value) && value >= 0.0f) static_cast<b2FrictionJoint*>(joint)->SetMaxForce(value);
      else Physics_Assert(false, L"b2IsValid(force) && force >= 0.0f");
      return;
    default:
      return;
  }
}
