// The particle system of a physics world (Box2D has none; this is the
// runner's own): particles with flags, position, velocity, colour and a
// category, grouped or alone, moved by gravity, kept apart within two radii
// (with damping of approaching pairs), pushed out of the world's solid
// fixtures, and, in rigid groups, moved as one body. Deletion is deferred to
// the next step, as the indices scripts hold stay valid until then.
// Positions are in metres.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>
#include <memory>
#include <vector>

class CPhysicsWorld;

constexpr uint32_t kParticleZombie = 1u << 1;
constexpr uint32_t kParticleWall = 1u << 2;
constexpr uint32_t kGroupSolid = 1u << 0;
constexpr uint32_t kGroupRigid = 1u << 1;

struct PhysicsParticleGroup {
  int32_t first = 0;
  int32_t count = 0;
  uint32_t groupFlags = 0;
  float strength = 1.0f;
  b2Vec2 position{0.0f, 0.0f};
  float angle = 0.0f;  // radians, as stored from the definition
  bool destroyAutomatically = true;
  bool alive = true;
};

struct PhysicsParticleGroupDef {
  uint32_t flags = 0;
  uint32_t groupFlags = 0;
  b2Vec2 position{0.0f, 0.0f};
  float angle = 0.0f;
  b2Vec2 linearVelocity{0.0f, 0.0f};
  float angularVelocity = 0.0f;
  uint8_t colour[4] = {0, 0, 0, 0};
  float strength = 1.0f;
  bool destroyAutomatically = true;
  int32_t userData = 0;
  // The shape: kind 0 none, 1 circle, 2 polygon (box or points).
  int32_t shapeKind = 0;
  float radius = 0.0f;
  int32_t vertexCount = 0;
  b2Vec2 vertices[8];
};

struct PhysicsParticleSystem {
  std::vector<uint32_t> flags;
  std::vector<b2Vec2> position;
  std::vector<b2Vec2> velocity;
  std::vector<uint32_t> colour;  // bytes r, g, b, a from the lowest
  std::vector<int32_t> userData;
  std::vector<int32_t> group;    // index into groups, -1 none
  std::vector<std::unique_ptr<PhysicsParticleGroup>> groups;  // owned; slots point here
  int32_t maxCount = 0;  // 0: no limit
  float radius = 1.0f;
  float density = 1.0f;
  float damping = 1.0f;
  float gravityScale = 1.0f;
  // The group being described by scripts, and the groups by script slot
  // (null: free).
  PhysicsParticleGroupDef definition;
  std::vector<PhysicsParticleGroup*> slots;

  int32_t Count() const { return static_cast<int32_t>(flags.size()); }
  float Diameter() const { return 2.0f * radius; }
  float ParticleMass() const {
    const float stride = 0.75f * Diameter();
    return density * stride * stride;
  }
  // -1 when the maximum count is reached.
  int32_t Create(uint32_t flags, b2Vec2 position, b2Vec2 velocity, uint32_t colour, int32_t userData);
  void Destroy(int32_t index);
  // Marks every particle inside the shape (placed by xf) for deletion.
  int32_t DestroyInShape(const b2Shape& shape, const b2Transform& xf);
  // Null when the definition has no shape that can hold particles.
  PhysicsParticleGroup* CreateGroup(const PhysicsParticleGroupDef& def);
  void JoinGroups(PhysicsParticleGroup* a, PhysicsParticleGroup* b);
  void DestroyGroupParticles(PhysicsParticleGroup* g);
  void Step(CPhysicsWorld* world, float dt);
  // Removes the particles marked for deletion and recounts the groups.
  void Compact();
  void RecountGroups();

  // Group queries.
  float GroupMass(const PhysicsParticleGroup* g) const { return ParticleMass() * static_cast<float>(g->count); }
  b2Vec2 GroupCentre(const PhysicsParticleGroup* g) const;
  b2Vec2 GroupVelocity(const PhysicsParticleGroup* g) const;
  float GroupInertia(const PhysicsParticleGroup* g) const;
  float GroupAngularVelocity(const PhysicsParticleGroup* g) const;

 private:
  void Repel(float dt);
  void PushOutOfFixtures(CPhysicsWorld* world, float dt);
  void MoveRigidGroups(float dt);
  std::vector<int32_t> cellHead_, next_;
};

PhysicsParticleSystem* PhysicsParticles_Create();
void PhysicsParticles_Destroy(PhysicsParticleSystem* system);
void PhysicsParticles_Step(CPhysicsWorld* world, float dt);
