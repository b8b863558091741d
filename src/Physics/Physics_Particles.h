// The particle system of a physics world (Box2D has none; this is the
// runner's own): particles with flags, position, velocity, colour and a
// category, grouped or alone, moved by gravity, kept apart within two radii
// (with damping of approaching pairs), pushed out of the world's solid
// fixtures, and, in rigid groups, moved as one body. The particle flags add
// behaviours between neighbours (springs and elastic triangles made when a
// group is made, viscosity, powder, surface tension, colour mixing), solid
// groups keep other groups' particles out, and a group's strength scales its
// springs and triangles. Deletion is deferred to the next step, as the
// indices scripts hold stay valid until then. Positions are in metres.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>
#include <memory>
#include <vector>

class CPhysicsWorld;

constexpr uint32_t kParticleZombie = 1u << 1;
constexpr uint32_t kParticleWall = 1u << 2;
constexpr uint32_t kParticleSpring = 1u << 3;
constexpr uint32_t kParticleElastic = 1u << 4;
constexpr uint32_t kParticleViscous = 1u << 5;
constexpr uint32_t kParticlePowder = 1u << 6;
constexpr uint32_t kParticleTensile = 1u << 7;
constexpr uint32_t kParticleColourMixing = 1u << 8;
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

// A spring between two particles of a group (or of two joined groups),
// holding the distance they had when it was made.
struct PhysicsParticlePair {
  int32_t a, b;
  uint32_t flags;
  float strength;
  float distance;
};

// Three neighbouring particles of an elastic group that keep the triangle
// they made (its corners relative to its centre) up to a rotation.
struct PhysicsParticleTriad {
  int32_t a, b, c;
  uint32_t flags;
  float strength;
  b2Vec2 pa, pb, pc;
};

// Two particles near enough to act on each other in this step: the unit
// vector from a to b and a weight falling from 1 (together) to 0 (at the
// reach of the neighbour behaviours).
struct PhysicsParticleContact {
  int32_t a, b;
  float weight;
  float distance;
  b2Vec2 normal;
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
  std::vector<PhysicsParticlePair> pairs;
  std::vector<PhysicsParticleTriad> triads;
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
  // How far the neighbour behaviours (viscosity, surface tension, colour
  // mixing, solid groups) reach, beyond the touching distance.
  float Reach() const { return 1.5f * Diameter(); }
  float ParticleMass() const {
    const float stride = 0.75f * Diameter();
    return density * stride * stride;
  }
  // -1 when the maximum count is reached.
  int32_t Create(uint32_t flags, b2Vec2 position, b2Vec2 velocity, uint32_t colour, int32_t userData);
  void Destroy(int32_t index);
  // Marks every particle inside the shape (placed by xf) for deletion.
  int32_t DestroyInShape(const b2Shape& shape, const b2Transform& xf);
  // Past this many points of the grid a shape is filled from, a group is
  // refused: it would take more memory and time than a frame can give.
  static constexpr double kMaxGroupGridPoints = 1 << 22;
  // Whether the definition's shape is small enough to be filled.
  bool GroupFits(const PhysicsParticleGroupDef& def) const;
  // Null when the definition has no shape that can hold particles, or one
  // too large to fill.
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
  static uint32_t CellHash(int32_t x, int32_t y, uint32_t mask) {
    return (static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u) & mask;
  }
  // Files the particles into a hashed grid of the given cell size (cellHead_,
  // next_, cellX_, cellY_); gives the table size.
  uint32_t BuildGrid(float cell);
  bool IsSolidGroup(int32_t gi) const;
  bool InRigidGroup(size_t i) const;
  // Springs and triangles between the given particles; with a side for each
  // particle, only those that join the two sides.
  void Connect(const std::vector<int32_t>& members, const std::vector<uint8_t>* side);
  void FindContacts();
  void ApplyViscosity();
  void MixColours();
  void DampTension();
  void ApplySurfaceTension(float dt);
  bool HardPair(size_t a, size_t b) const;
  void KeepHardPairsApart(float dt);
  void ApplySprings(float dt);
  void ApplyElasticity(float dt);
  // Renumbers springs and triangles after particles moved (old index ->
  // new index, -1 for a removed particle, which drops them).
  void RemapConnections(const std::vector<int32_t>& newIndex);
  void Repel(float dt);
  void PushOutOfFixtures(CPhysicsWorld* world, float dt);
  void MoveRigidGroups(float dt);
  std::vector<int32_t> cellHead_, next_, cellX_, cellY_;
  std::vector<PhysicsParticleContact> contacts_;
};

PhysicsParticleSystem* PhysicsParticles_Create();
void PhysicsParticles_Destroy(PhysicsParticleSystem* system);
void PhysicsParticles_Step(CPhysicsWorld* world, float dt);
