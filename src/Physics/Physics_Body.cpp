// The physics object of an instance: its body, its numbered fixtures and the
// operations scripts perform on the body (metres, radians and seconds here).
#include <cmath>

#include "Physics/Physics_World.h"

namespace {

// The world record of a body (the room's world that owns its b2World).
CPhysicsWorld* WorldOf(const b2Body* body) {
  CPhysicsWorld* w = Physics_CurrentWorld();
  return w != nullptr && w->world == body->GetWorld() ? w : nullptr;
}

bool Locked(const b2Body* body) {
  if (!body->GetWorld()->IsLocked()) return false;
  Physics_Assert(false, L"IsLocked() == false");
  return true;
}

// False (through the assertion hook) when the fixture's new density (0: the
// fixture gone) leaves a dynamic body with a mass Box2D cannot work out.
bool MassKept(const b2Body* body, const b2Fixture* changed, float density) {
  if (body->GetType() != b2_dynamicBody ||
      Physics_MassIsSound(body, body->IsFixedRotation(), nullptr, 0.0f, changed, density))
    return true;
  Physics_Assert(false, L"m_I > 0.0f");
  return false;
}

}  // namespace

bool Physics_MassIsSound(const b2Body* body, bool fixedRotation, const b2Shape* added, float addedDensity,
                         const b2Fixture* changed, float changedDensity) {
  // The sums of Box2D's ResetMassData, in its order: a new fixture goes to
  // the front of the body's list.
  float mass = 0.0f, inertia = 0.0f;
  b2Vec2 centre = b2Vec2_zero;
  auto add = [&](const b2Shape* shape, float density) {
    if (density == 0.0f) return;
    b2MassData data;
    shape->ComputeMass(&data, density);
    mass += data.mass;
    centre += data.mass * data.center;
    inertia += data.I;
  };
  if (added != nullptr) add(added, addedDensity);
  for (const b2Fixture* f = body != nullptr ? body->GetFixtureList() : nullptr; f != nullptr; f = f->GetNext())
    add(f->GetShape(), f == changed ? changedDensity : f->GetDensity());
  if (!std::isfinite(mass) || !std::isfinite(inertia)) return false;
  if (mass > 0.0f) centre *= 1.0f / mass;
  if (inertia > 0.0f && !fixedRotation) return inertia - mass * b2Dot(centre, centre) > 0.0f;
  return true;
}

void CPhysicsObject::Release() {
  if (body != nullptr && !Locked(body)) {
    // Joints on the body leave the joint table with it.
    for (b2JointEdge* edge = body->GetJointList(); edge != nullptr;) {
      b2JointEdge* next = edge->next;
      CPhysicsJoint* record = Physics_FindJointRecord(edge->joint);
      if (record != nullptr) record->world->DeleteJoint(record->id);
      edge = next;
    }
    CPhysicsWorld* w = WorldOf(body);
    for (b2Fixture* f = body->GetFixtureList(); f != nullptr && w != nullptr; f = f->GetNext())
      w->ForgetContactFixture(f);
    Physics_FreeBodyFixtureData(body);
    body->GetWorld()->DestroyBody(body);
    body = nullptr;
  }
  fixtures.clear();
}

// A dynamic body whose fixtures give it no mass (edges and chains, a circle
// of radius 0, densities of 0) still has a mass of 1: with none it would take
// no gravity and no force, and phy_mass would read 0.
static void KeepDynamicMass(b2Body* body) {
  if (body == nullptr || body->GetType() != b2_dynamicBody || body->GetMass() > 0.0f) return;
  b2MassData data;
  data.mass = 1.0f;
  data.center = body->GetLocalCenter();
  data.I = 0.0f;
  body->SetMassData(&data);
}

int32_t CPhysicsObject::AddFixture(b2Fixture* fixture) {
  KeepDynamicMass(body);
  const int32_t id = nextFixtureId++;
  for (b2Fixture* f = body->GetFixtureList(); f != nullptr; f = f->GetNext())
    if (f == fixture) fixtures.emplace_back(id, fixture);
  return id;
}

b2Fixture* CPhysicsObject::FindFixture(int32_t id) const {
  for (const auto& entry : fixtures)
    if (entry.first == id) return entry.second;
  return nullptr;
}

bool CPhysicsObject::RemoveFixture(int32_t id) {
  for (auto it = fixtures.begin(); it != fixtures.end(); ++it) {
    if (it->first != id) continue;
    if (Locked(body)) return false;
    b2Fixture* fixture = it->second;
    if (!MassKept(body, fixture, 0.0f)) return false;
    if (CPhysicsWorld* w = WorldOf(body)) w->ForgetContactFixture(fixture);
    delete Physics_FixtureData(fixture);
    body->DestroyFixture(fixture);
    KeepDynamicMass(body);
    fixtures.erase(it);
    return true;
  }
  return false;
}

float CPhysicsObject::GetFriction(int32_t id) const {
  b2Fixture* f = FindFixture(id);
  return f != nullptr ? f->GetFriction() : 0.0f;
}
float CPhysicsObject::GetDensity(int32_t id) const {
  b2Fixture* f = FindFixture(id);
  return f != nullptr ? f->GetDensity() : 0.0f;
}
float CPhysicsObject::GetRestitution(int32_t id) const {
  b2Fixture* f = FindFixture(id);
  return f != nullptr ? f->GetRestitution() : 0.0f;
}
void CPhysicsObject::SetFriction(int32_t id, float value) {
  if (b2Fixture* f = FindFixture(id)) f->SetFriction(value);
}
void CPhysicsObject::SetRestitution(int32_t id, float value) {
  if (b2Fixture* f = FindFixture(id)) f->SetRestitution(value);
}
void CPhysicsObject::SetDensity(int32_t id, float value) {
  b2Fixture* f = FindFixture(id);
  if (f == nullptr) return;
  if (!(value >= 0.0f && std::isfinite(value))) {
    Physics_Assert(false, L"b2IsValid(density) && density >= 0.0f");
    return;
  }
  if (Locked(body)) return;
  if (!MassKept(body, f, value)) return;
  f->SetDensity(value);
  body->ResetMassData();
  KeepDynamicMass(body);
}

bool CPhysicsObject::SetMassProperties(float mass, float cx, float cy, float inertia) {
  if (Locked(body)) return false;
  if (body->GetType() != b2_dynamicBody) return true;
  // Box2D needs a positive inertia about the centre of mass when it takes
  // one, worked out as it does (a mass not above 0 counts as 1).
  float m = mass;
  if (m <= 0.0f) m = 1.0f;
  if (inertia > 0.0f && !body->IsFixedRotation() && !(inertia - m * (cx * cx + cy * cy) > 0.0f)) {
    Physics_Assert(false, L"m_I > 0.0f");
    return false;
  }
  b2MassData data;
  data.mass = mass;
  data.center.Set(cx, cy);
  data.I = inertia;
  body->SetMassData(&data);
  return true;
}

void CPhysicsObject::SetPosition(float x, float y) {
  if (Locked(body)) return;
  body->SetTransform(b2Vec2(x, y), body->GetAngle());
  Physics_Wake(body);
}

void CPhysicsObject::SetRotation(float degrees) {
  if (Locked(body)) return;
  body->SetTransform(body->GetPosition(), degrees * kPhysicsPi / 180.0f);
  Physics_Wake(body);
}

void CPhysicsObject::SetLinearVelocity(float vx, float vy) {
  if (Locked(body)) return;
  const bool moving = vx != 0.0f || vy != 0.0f;
  if (moving && body->GetType() == b2_staticBody) body->SetType(b2_kinematicBody);
  if (body->GetType() != b2_staticBody) {
    if (moving) Physics_Wake(body);
    body->SetLinearVelocity(b2Vec2(vx, vy));
  }
  Physics_Wake(body);
}

void CPhysicsObject::SetAngularVelocity(float degrees) {
  if (body->GetType() != b2_staticBody) {
    const float w = degrees * kPhysicsPi / 180.0f;
    if (w != 0.0f) Physics_Wake(body);
    body->SetAngularVelocity(w);
  }
  Physics_Wake(body);
}

void CPhysicsObject::ApplyForce(float x, float y, float fx, float fy) {
  if (body->GetType() != b2_dynamicBody) return;
  Physics_Wake(body);
  body->ApplyForce(b2Vec2(fx, fy), b2Vec2(x, y), true);
}

void CPhysicsObject::ApplyImpulse(float x, float y, float ix, float iy) {
  if (body->GetType() != b2_dynamicBody) return;
  Physics_Wake(body);
  body->ApplyLinearImpulse(b2Vec2(ix, iy), b2Vec2(x, y), true);
}

void CPhysicsObject::ApplyLocalForce(float x, float y, float fx, float fy) {
  if (body->GetType() != b2_dynamicBody) return;
  Physics_Wake(body);
  body->ApplyForce(body->GetWorldVector(b2Vec2(fx, fy)), body->GetWorldPoint(b2Vec2(x, y)), true);
}

void CPhysicsObject::ApplyLocalImpulse(float x, float y, float ix, float iy) {
  if (body->GetType() != b2_dynamicBody) return;
  Physics_Wake(body);
  body->ApplyLinearImpulse(body->GetWorldVector(b2Vec2(ix, iy)), body->GetWorldPoint(b2Vec2(x, y)), true);
}

void CPhysicsObject::ApplyTorque(float torque) {
  if (body->GetType() != b2_dynamicBody) return;
  Physics_Wake(body);
  body->ApplyTorque(torque, true);
}

void CPhysicsObject::ApplyAngularImpulse(float impulse) {
  if (body->GetType() != b2_dynamicBody) return;
  Physics_Wake(body);
  body->ApplyAngularImpulse(impulse, true);
}
