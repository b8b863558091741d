// What each particle flag and group flag does to particles stepped in a real
// world, each against plain particles in the same scene: springs and elastic
// triangles hold a spinning disc together (the harder the stronger the
// group), viscous particles come to move like their neighbours, powder grains
// do not pack into each other, surface tension keeps a drop round, colour
// mixing moves touching colours together, and a solid group keeps another
// group's particles out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Physics/Physics_Functions.h"
#include "Physics/Physics_Particles.h"
#include "Physics/Physics_World.h"

namespace {

constexpr float kStep = 1.0f / 60.0f;

// A world of scale 1 (pixels are metres) with particles one metre across.
class ParticleBehaviourTest : public ::testing::Test {
 protected:
  void SetUp() override {
    world_ = new CPhysicsWorld(60, 1.0f);
    p_ = world_->particles;
    p_->radius = 0.5f;
  }
  void TearDown() override { delete world_; }
  void Gravity(float y) { world_->world->SetGravity(b2Vec2(0.0f, y)); }
  int32_t Box(uint32_t flags, uint32_t groupFlags, float x, float y, float halfW, float halfH, float vx = 0,
              float vy = 0, float spin = 0, float strength = 1, int32_t colour = 0) {
    Physics_BeginParticleGroup(world_, flags, groupFlags, colour, 0, x, y, 0, vx, vy, spin, 1, strength);
    PhysicsParticleGroupDef& def = Physics_GroupDefinition(world_);
    def.shapeKind = 2;
    def.vertexCount = 4;
    const b2Vec2 corners[4] = {{-halfW, -halfH}, {halfW, -halfH}, {halfW, halfH}, {-halfW, halfH}};
    for (int k = 0; k < 4; ++k) def.vertices[k] = corners[k];
    return Physics_EndParticleGroup(world_);
  }
  int32_t Disc(uint32_t flags, float radius, float spin, float strength) {
    Physics_BeginParticleGroup(world_, flags, 0, 0, 0, 0, 0, 0, 0, 0, spin, 1, strength);
    PhysicsParticleGroupDef& def = Physics_GroupDefinition(world_);
    def.shapeKind = 1;
    def.radius = radius;
    return Physics_EndParticleGroup(world_);
  }
  // A static box body of half size (w, h) at (x, y).
  void Ground(float x, float y, float w, float h) {
    b2BodyDef bd;
    bd.position.Set(x, y);
    b2Body* body = world_->world->CreateBody(&bd);
    b2PolygonShape box;
    box.SetAsBox(w, h);
    body->CreateFixture(&box, 0.0f);
  }
  void Run(int steps) {
    for (int n = 0; n < steps; ++n) p_->Step(world_, kStep);
  }
  // Lattice neighbours as made (nearer than 1.01 spacings) and the mean of
  // how far their distance has moved from that, as a share of it.
  std::vector<std::pair<int32_t, int32_t>> Neighbours() const {
    std::vector<std::pair<int32_t, int32_t>> out;
    const float near = 1.01f * 0.75f * p_->Diameter();
    for (int32_t i = 0; i < p_->Count(); ++i)
      for (int32_t j = i + 1; j < p_->Count(); ++j)
        if ((p_->position[static_cast<size_t>(j)] - p_->position[static_cast<size_t>(i)]).Length() < near)
          out.emplace_back(i, j);
    return out;
  }
  float Stretch(const std::vector<std::pair<int32_t, int32_t>>& pairs) const {
    const float rest = 0.75f * p_->Diameter();
    double sum = 0;
    for (auto [i, j] : pairs)
      sum += std::fabs((p_->position[static_cast<size_t>(j)] - p_->position[static_cast<size_t>(i)]).Length() - rest) / rest;
    return static_cast<float>(sum / static_cast<double>(pairs.size()));
  }
  CPhysicsWorld* world_ = nullptr;
  PhysicsParticleSystem* p_ = nullptr;
};

TEST_F(ParticleBehaviourTest, SpringsAndTrianglesHoldASpinningDiscTogether) {
  struct Case {
    uint32_t flags;
    float atMost, atLeast;
  };
  const Case cases[] = {
      {0, 1e9f, 1.0f},                  // plain particles fly off along their paths
      {kParticleSpring, 0.1f, 0.0f},
      {kParticleElastic, 0.1f, 0.0f},
      {kParticleSpring | kParticleElastic, 0.1f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    TearDown();
    SetUp();
    Gravity(0);
    ASSERT_EQ(0, Disc(c.flags, 6, 120, 1));
    const auto neighbours = Neighbours();
    ASSERT_GT(neighbours.size(), 100u);
    EXPECT_EQ((c.flags & kParticleSpring) != 0, !p_->pairs.empty());
    EXPECT_EQ((c.flags & kParticleElastic) != 0, !p_->triads.empty());
    Run(120);
    const float stretch = Stretch(neighbours);
    EXPECT_LE(stretch, c.atMost);
    EXPECT_GE(stretch, c.atLeast);
    // Still spinning, not stopped by its springs.
    if (c.flags != 0) {
      EXPECT_GT(std::fabs(Physics_ParticleGroupQuery(world_, 0, 6)), 60.0);
    }
  }
}

TEST_F(ParticleBehaviourTest, AStrongerGroupDeformsLess) {
  std::vector<float> stretch;
  for (float strength : {1.0f, 0.3f, 0.05f}) {
    TearDown();
    SetUp();
    Gravity(0);
    ASSERT_EQ(0, Disc(kParticleSpring | kParticleElastic, 6, 240, strength));
    const auto neighbours = Neighbours();
    Run(60);
    stretch.push_back(Stretch(neighbours));
  }
  EXPECT_LT(stretch[0] * 1.5f, stretch[1]);
  EXPECT_LT(stretch[1] * 1.5f, stretch[2]);
}

TEST_F(ParticleBehaviourTest, ViscousParticlesComeToMoveLikeTheirNeighbours) {
  // Particles start with scattered velocities: the mean difference between
  // neighbours' velocities, against what it was.
  std::vector<std::pair<int32_t, int32_t>> neighbours;
  auto difference = [this, &neighbours]() {
    double sum = 0;
    for (auto [i, j] : neighbours)
      sum += (p_->velocity[static_cast<size_t>(j)] - p_->velocity[static_cast<size_t>(i)]).Length();
    return sum / static_cast<double>(neighbours.size());
  };
  std::vector<double> ratio;
  for (uint32_t flags : {0u, kParticleViscous}) {
    TearDown();
    SetUp();
    Gravity(0);
    // Ten by ten, not quite touching.
    for (int k = 0; k < 100; ++k)
      p_->Create(flags, b2Vec2(1.2f * (k % 10), 1.2f * (k / 10)), b2Vec2_zero, 0, 0);
    uint32_t seed = 12345;
    auto next = [&seed]() {
      seed = seed * 1664525u + 1013904223u;
      return static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    };
    for (b2Vec2& v : p_->velocity) v.Set(0.2f * next(), 0.2f * next());
    neighbours.clear();
    for (int k = 0; k < 100; ++k) {
      if (k % 10 != 9) neighbours.emplace_back(k, k + 1);
      if (k < 90) neighbours.emplace_back(k, k + 10);
    }
    const double before = difference();
    Run(30);
    ratio.push_back(difference() / before);
  }
  EXPECT_GT(ratio[0], 0.8);
  EXPECT_LT(ratio[1], 0.2);
}

TEST_F(ParticleBehaviourTest, PowderGrainsDoNotPackIntoEachOther) {
  // A column falls onto the ground: the nearest two particles, in diameters.
  std::vector<float> closest;
  for (uint32_t flags : {0u, kParticlePowder}) {
    TearDown();
    SetUp();
    Gravity(10);
    Ground(0, 1, 40, 1);
    ASSERT_EQ(0, Box(flags, 0, 0, -6, 3, 6));
    Run(600);
    float nearest = 1e9f;
    for (int32_t i = 0; i < p_->Count(); ++i)
      for (int32_t j = i + 1; j < p_->Count(); ++j)
        nearest = std::min(nearest, (p_->position[static_cast<size_t>(j)] - p_->position[static_cast<size_t>(i)]).Length());
    closest.push_back(nearest / p_->Diameter());
  }
  EXPECT_LT(closest[0], 0.8f);
  EXPECT_GT(closest[1], 0.9f);
}

TEST_F(ParticleBehaviourTest, SurfaceTensionKeepsADropRoundOnTheGround) {
  // A round drop falls onto the ground: what lies there, height over width.
  // Plain particles spread out into a film one particle high.
  for (float radius : {2.5f, 4.0f}) {
    SCOPED_TRACE(radius);
    std::vector<float> shape;
    for (uint32_t flags : {0u, kParticleTensile}) {
      TearDown();
      SetUp();
      Gravity(10);
      Ground(0, 1, 40, 1);
      Physics_BeginParticleGroup(world_, flags, 0, 0, 0, 0, -radius - 1, 0, 0, 0, 0, 1, 1);
      PhysicsParticleGroupDef& def = Physics_GroupDefinition(world_);
      def.shapeKind = 1;
      def.radius = radius;
      ASSERT_EQ(0, Physics_EndParticleGroup(world_));
      Run(600);
      float left = 1e9f, right = -1e9f, top = 1e9f, bottom = -1e9f;
      for (const b2Vec2& q : p_->position) {
        left = std::min(left, q.x);
        right = std::max(right, q.x);
        top = std::min(top, q.y);
        bottom = std::max(bottom, q.y);
      }
      // Resting on the ground (its top at 0), not sunk into it.
      EXPECT_LT(bottom, 0.0f);
      EXPECT_GT(bottom, -p_->radius - 0.1f);
      shape.push_back((bottom - top) / (right - left));
    }
    EXPECT_LT(shape[0], 0.2f);
    EXPECT_GT(shape[1], 0.6f);
  }
}

TEST_F(ParticleBehaviourTest, ColourMixingMovesTouchingColoursTogether) {
  struct Case {
    uint32_t flagsA, flagsB;
    bool mixes;
  };
  const Case cases[] = {
      {kParticleColourMixing, kParticleColourMixing, true},
      {kParticleColourMixing, 0, false},
      {0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.flagsA << " " << c.flagsB);
    TearDown();
    SetUp();
    Gravity(0);
    const uint32_t red = 0xFF0000FF, blue = 0x80FF0000;  // alpha, blue, green, red from the top
    p_->Create(c.flagsA, b2Vec2(0, 0), b2Vec2_zero, red, 0);
    p_->Create(c.flagsB, b2Vec2(0.9f, 0), b2Vec2_zero, blue, 0);
    // A third particle far off is left alone.
    p_->Create(c.flagsA, b2Vec2(20, 0), b2Vec2_zero, red, 0);
    Run(30);
    const uint32_t a = p_->colour[0], b = p_->colour[1];
    auto channel = [](uint32_t colour, int k) { return static_cast<int>((colour >> (8 * k)) & 0xFF); };
    if (c.mixes) {
      for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_LE(std::abs(channel(a, k) - channel(b, k)), 8);
        // What one loses the other gains.
        EXPECT_NEAR(channel(red, k) + channel(blue, k), channel(a, k) + channel(b, k), 1);
      }
    } else {
      EXPECT_EQ(red, a);
      EXPECT_EQ(blue, b);
    }
    EXPECT_EQ(red, p_->colour[2]);
  }
}

TEST_F(ParticleBehaviourTest, ASolidGroupKeepsAnotherGroupsParticlesOut) {
  struct Result {
    float closest;  // nearest pair of one group and the other over the run
    int crossed;    // particles of the moving group past the other's middle
  };
  std::vector<Result> results;
  for (uint32_t groupFlags : {0u, kGroupSolid}) {
    TearDown();
    SetUp();
    Gravity(0);
    ASSERT_EQ(0, Box(0, groupFlags, -6, 0, 3, 3, 30, 0));
    ASSERT_EQ(1, Box(0, groupFlags, 6, 0, 3, 3));
    const PhysicsParticleGroup* a = p_->slots[0];
    const PhysicsParticleGroup* b = p_->slots[1];
    float closest = 1e9f;
    for (int n = 0; n < 90; ++n) {
      Run(1);
      for (int32_t i = a->first; i < a->first + a->count; ++i)
        for (int32_t j = b->first; j < b->first + b->count; ++j)
          closest = std::min(closest, (p_->position[static_cast<size_t>(j)] - p_->position[static_cast<size_t>(i)]).Length());
    }
    float middle = 0;
    for (int32_t j = b->first; j < b->first + b->count; ++j) middle += p_->position[static_cast<size_t>(j)].x;
    middle /= static_cast<float>(b->count);
    int crossed = 0;
    for (int32_t i = a->first; i < a->first + a->count; ++i) crossed += p_->position[static_cast<size_t>(i)].x > middle;
    results.push_back({closest / p_->Diameter(), crossed});
  }
  EXPECT_LT(results[0].closest, 0.4f);
  EXPECT_GT(results[1].closest, 0.6f);
  EXPECT_EQ(0, results[1].crossed);
}

TEST_F(ParticleBehaviourTest, SpringsFollowTheirParticlesThroughDeletionAndJoining) {
  Gravity(0);
  ASSERT_EQ(0, Box(kParticleSpring, 0, 0, 0, 2, 2));
  ASSERT_EQ(1, Box(kParticleSpring, 0, 3.75f, 0, 2, 2));
  const size_t ownPairs = p_->pairs.size();
  // Joining adds springs only across the seam where the groups touch.
  Physics_JoinParticleGroups(world_, 0, 1);
  EXPECT_GT(p_->pairs.size(), ownPairs);
  EXPECT_LT(p_->pairs.size(), ownPairs + ownPairs / 4);
  const float spacing = 0.75f * p_->Diameter();
  for (const PhysicsParticlePair& s : p_->pairs)
    EXPECT_NEAR(s.distance, (p_->position[static_cast<size_t>(s.b)] - p_->position[static_cast<size_t>(s.a)]).Length(),
                1e-4f);
  // Deleting the left half drops its springs; the rest still join the same
  // particles as before (their lengths still match).
  b2PolygonShape left;
  left.SetAsBox(2.5f, 3);
  p_->DestroyInShape(left, b2Transform(b2Vec2(0, 0), b2Rot(0)));
  Run(1);
  ASSERT_GT(p_->Count(), 0);
  ASSERT_FALSE(p_->pairs.empty());
  for (const PhysicsParticlePair& s : p_->pairs) {
    ASSERT_LT(s.a, p_->Count());
    ASSERT_LT(s.b, p_->Count());
    EXPECT_GT(p_->position[static_cast<size_t>(s.a)].x, 2.4f);
    EXPECT_NEAR(s.distance, (p_->position[static_cast<size_t>(s.b)] - p_->position[static_cast<size_t>(s.a)]).Length(),
                0.2f * spacing);
  }
  // Triangles go the same way.
  Physics_DeleteParticleGroup(world_, 0);
  Run(1);
  EXPECT_EQ(0, p_->Count());
  EXPECT_TRUE(p_->pairs.empty());
}

}  // namespace
