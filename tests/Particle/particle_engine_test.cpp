// The particle engine without drawing: the type table and its rules (birth
// ranges, colour and alpha over life, the wiggle wave), systems and their
// indices, particles and emitters, and the step, with the random source
// seeded so every run makes the same particles.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Base/Random.h"
#include "Code/Code_Error.h"
#include "Particle/Particle_Main.h"
#include "Runner/GameData_State.h"

namespace {

class ParticleEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_Header.version2 = false;
    Particles_Init();
    Random_SetSeed(1234);
    Error_Reset();
    g_Error.dialogs = false;
  }
  void TearDown() override {
    Particles_Init();
    Error_Reset();
  }
  // Runs f and returns what it printed.
  template <typename F>
  static std::string Printed(F f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
  }
  static CParticle& At(int32_t system, int32_t i) { return ParticleSystem_Get(system)->particles[i]; }
};

TEST_F(ParticleEngineTest, TypeIndicesOfDestroyedTypesAreReusedLowestFirst) {
  EXPECT_EQ(0, ParticleType_Create());
  EXPECT_EQ(1, ParticleType_Create());
  EXPECT_EQ(2, ParticleType_Create());
  ParticleType_Destroy(1);
  EXPECT_FALSE(ParticleType_Exists(1));
  EXPECT_EQ(2, ParticleType_Count());
  EXPECT_EQ(1, ParticleType_Create());
  EXPECT_EQ(3, ParticleType_Create());
  EXPECT_FALSE(ParticleType_Exists(-1));
  EXPECT_FALSE(ParticleType_Exists(99));
  // Setters ignore ids that name nothing.
  ParticleType_Life(99, 1, 2);
  ParticleType_Blend(-5, true);
  ParticleType_FreeAll();
  EXPECT_EQ(0, ParticleType_Count());
  EXPECT_EQ(0, ParticleType_Create());
}

// Types, systems and emitters each take the lowest free slot, however many
// were made and in whatever order they went: ids past the tables' growth
// steps, freed ones taken again from the lowest, then new ones at the end.
TEST_F(ParticleEngineTest, ManyTypesSystemsAndEmittersTakeTheLowestFreeSlot) {
  struct Table {
    const char* name;
    std::function<int32_t()> create;
    std::function<void(int32_t)> destroy;
    std::function<bool(int32_t)> exists;
  };
  int32_t host = -1;
  const Table tables[] = {
      {"types", [] { return ParticleType_Create(); }, [](int32_t i) { ParticleType_Destroy(i); },
       [](int32_t i) { return ParticleType_Exists(i); }},
      {"systems", [] { return ParticleSystem_Create(-1, true); }, [](int32_t i) { ParticleSystem_Destroy(i); },
       [](int32_t i) { return ParticleSystem_Exists(i); }},
      {"emitters", [&] { return ParticleEmitter_Create(host); }, [&](int32_t i) { ParticleEmitter_Destroy(host, i); },
       [&](int32_t i) { return ParticleEmitter_Exists(host, i); }},
  };
  for (const Table& t : tables) {
    SCOPED_TRACE(t.name);
    Particles_Init();
    if (std::string(t.name) == "emitters") host = ParticleSystem_Create(-1, true);
    for (int32_t k = 0; k < 300; ++k) ASSERT_EQ(k, t.create());
    for (int32_t k : {299, 150, 7, 151, 0, 64}) t.destroy(k);
    for (int32_t k : {0, 7, 64, 150, 151, 299}) EXPECT_FALSE(t.exists(k)) << k;
    EXPECT_TRUE(t.exists(298));
    for (int32_t k : {0, 7, 64, 150, 151, 299, 300, 301}) EXPECT_EQ(k, t.create());
    t.destroy(5);
    t.destroy(3);
    EXPECT_EQ(3, t.create());
    t.destroy(2);
    EXPECT_EQ(2, t.create());
    EXPECT_EQ(5, t.create());
    EXPECT_EQ(302, t.create());
  }
  EXPECT_EQ(303, ParticleEmitter_LiveCount());
}

TEST_F(ParticleEngineTest, SettersAndClearFollowTheirRules) {
  const int32_t t = ParticleType_Create();
  CParticleType* r = ParticleType_Get(t);
  ASSERT_NE(nullptr, r);
  EXPECT_EQ(-1, r->sprite);
  EXPECT_EQ(100, r->lifeMin);
  EXPECT_EQ(270.0f, r->gravityDirection);
  EXPECT_EQ(0xFFFFFF, r->colour[0]);
  EXPECT_EQ(0, r->colour[3]);

  ParticleType_Alpha2(t, 1, 0);
  EXPECT_EQ(1.0f, r->alpha[0]);
  EXPECT_EQ(0.5f, r->alpha[1]);
  EXPECT_EQ(0.0f, r->alpha[2]);

  ParticleType_Sprite(t, 4, false, true, true);
  ParticleType_Shape(t, 7);
  EXPECT_EQ(-1, r->sprite);
  EXPECT_EQ(7, r->shape);

  // A colour setter changes only the mode and the parameters it names.
  ParticleType_ColourRGB(t, 1, 2, 3, 4, 5, 6);
  ParticleType_Colour2(t, 10, 20);
  EXPECT_EQ(1, r->colourMode);
  EXPECT_EQ((std::vector<int32_t>{10, 20, 3, 4, 5, 6}), std::vector<int32_t>(r->colour, r->colour + 6));

  ParticleType_Blend(t, true);
  ParticleType_Life(t, 3, 4);
  ParticleType_Clear(t);
  EXPECT_TRUE(r->additive);
  EXPECT_EQ(100, r->lifeMin);
  EXPECT_EQ(0, r->colourMode);
  EXPECT_EQ((std::vector<int32_t>{0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 4, 5, 6}),
            std::vector<int32_t>(r->colour, r->colour + 6));
}

TEST_F(ParticleEngineTest, BirthRangesAlphaAndWiggleFollowTheirFormulas) {
  // A maximum below the minimum always gives the minimum.
  for (int k = 0; k < 20; ++k) EXPECT_EQ(30.0f, Particle_RangeValue(30, 10));
  // So does a maximum that is not a number (no width greater than 0).
  EXPECT_EQ(30.0f, Particle_RangeValue(30, std::numeric_limits<float>::quiet_NaN()));
  for (int k = 0; k < 20; ++k) {
    float v = Particle_RangeValue(2, 4);
    EXPECT_GE(v, 2.0f);
    EXPECT_LT(v, 4.0f);
  }
  CParticleType t{};
  t.alpha[0] = 1, t.alpha[1] = 0.5f, t.alpha[2] = 0;
  struct AlphaCase {
    int32_t age, life;
    float alpha;
  } alphas[] = {{0, 100, 1.0f}, {25, 100, 0.75f}, {50, 100, 0.5f}, {75, 100, 0.25f}, {100, 100, 0.0f}, {3, 0, 0.5f}};
  for (const AlphaCase& c : alphas) EXPECT_FLOAT_EQ(c.alpha, Particle_AlphaAt(t, c.age, c.life)) << c.age;
  // The triangle wave: -1 at phase 0, +1 at half the period, back at the period.
  struct WaveCase {
    int32_t period;
    int64_t phase;
    float w;
  } waves[] = {{16, 0, -1}, {16, 4, 0}, {16, 8, 1}, {16, 12, 0}, {16, 16, -1}, {20, 25, 0}, {24, 18, 0}};
  for (const WaveCase& c : waves) EXPECT_FLOAT_EQ(c.w, Particle_Wiggle(c.period, c.phase)) << c.phase;
}

TEST_F(ParticleEngineTest, ColourModesAtBirthAndOverLife) {
  const int32_t type = ParticleType_Create();
  CParticleType& t = *ParticleType_Get(type);
  CParticle p{};
  p.life = 100;
  // Three colours at age 75: halfway between the second and the third.
  ParticleType_Colour3(type, 0x000000, 0x0000FF, 0xFF0000);
  p.age = 75;
  Particle_ComputeColour(t, &p);
  EXPECT_EQ(0x800080, p.colour);
  // Two colours, past the end of life, stay at the end colour.
  ParticleType_Colour2(type, 0x000000, 0x00FF00);
  p.age = 150;
  Particle_ComputeColour(t, &p);
  EXPECT_EQ(0x00FF00, p.colour);
  // Random RGB within its channel ranges; later steps keep it.
  ParticleType_ColourRGB(type, 10, 20, 100, 100, 200, 255);
  for (int k = 0; k < 10; ++k) {
    p.age = 0;
    Particle_ComputeColour(t, &p);
    EXPECT_GE(p.colour & 0xFF, 10);
    EXPECT_LT(p.colour & 0xFF, 20);
    EXPECT_EQ(100, (p.colour >> 8) & 0xFF);
    EXPECT_GE((p.colour >> 16) & 0xFF, 200);
    const int32_t born = p.colour;
    p.age = 40;
    Particle_ComputeColour(t, &p);
    EXPECT_EQ(born, p.colour);
  }
}

TEST_F(ParticleEngineTest, SystemsEmittersAndBadIds) {
  EXPECT_EQ(0, ParticleSystem_Create(-1, true));
  EXPECT_EQ(1, ParticleSystem_Create(-1, true));
  const int32_t e0 = ParticleEmitter_Create(1), e1 = ParticleEmitter_Create(1);
  EXPECT_EQ(0, e0);
  EXPECT_EQ(1, e1);
  ParticleEmitter_Region(1, 0, 5, 6, 7, 8, 1, 1);
  ParticleEmitter_Destroy(1, 0);
  EXPECT_FALSE(ParticleEmitter_Exists(1, 0));
  EXPECT_EQ(1, ParticleEmitter_LiveCount());
  // The slot comes back with the old region gone.
  EXPECT_EQ(0, ParticleEmitter_Create(1));
  EXPECT_EQ(0.0f, ParticleSystem_Get(1)->emitters[0].xMax);
  EXPECT_EQ(2, ParticleEmitter_LiveCount());
  // Destroying a system with two emitters lowers the live count by two.
  ParticleSystem_Destroy(1);
  EXPECT_EQ(0, ParticleEmitter_LiveCount());
  EXPECT_EQ(1, ParticleSystem_Create(-1, true));

  const int32_t type = ParticleType_Create();
  struct Case {
    const char* what;
    void (*call)(int32_t type);
    const char* printed;
  } cases[] = {
      {"no system", [](int32_t t) { ParticleSystem_CreateParticles(7, t, 0, 0, 1); },
       "part_particles_create :: particle system does not exist!"},
      {"negative system", [](int32_t t) { ParticleSystem_CreateParticlesColour(-1, t, 0, 0, 0, 1); },
       "part_particles_create :: particle system does not exist!"},
      {"no type", [](int32_t) { ParticleSystem_CreateParticles(0, 55, 0, 0, 1); },
       "part_particles_create :: particle type does not exist!"},
      {"stream without system", [](int32_t t) { ParticleEmitter_Stream(9, 0, t, 1); },
       "part_emitter_stream :: particle system does not exist!"},
      {"stream past the emitters", [](int32_t t) { ParticleEmitter_Stream(0, 3, t, 1); },
       "part_emitter_stream :: specified emitter does not exist"},
      {"burst of a missing emitter", [](int32_t t) { ParticleEmitter_Burst(0, -1, t, 5); }, ""},
      {"count of a missing system", [](int32_t) { EXPECT_EQ(0, ParticleSystem_ParticleCount(44)); }, ""},
      {"emitter of a missing system", [](int32_t) { EXPECT_EQ(-1, ParticleEmitter_Create(44)); }, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.printed, Printed([&] { c.call(type); })) << c.what;
  EXPECT_EQ(0, ParticleSystem_ParticleCount(0));
}

// Particles made one call at a time, many at once, or by bursts are the same
// particles in the same order (oldest first): the array's growth shows in
// nothing a game reads.
TEST_F(ParticleEngineTest, ParticlesKeepTheirOrderWhateverTheGrowth) {
  auto state = [](int32_t s) {
    std::vector<float> out;
    for (int32_t i = 0; i < ParticleSystem_ParticleCount(s); ++i) {
      const CParticle& p = ParticleSystem_Get(s)->particles[i];
      out.insert(out.end(), {p.x, p.y, p.speed, p.direction, p.size, float(p.life), float(p.colour), float(p.seed)});
    }
    return out;
  };
  auto make = [&](const std::vector<int32_t>& calls) {
    Particles_Init();
    Random_SetSeed(5);
    const int32_t s = ParticleSystem_Create(-1, true), t = ParticleType_Create();
    ParticleType_Speed(t, 1, 4, 0, 0);
    ParticleType_Life(t, 10, 4000);
    ParticleType_ColourHSV(t, 0, 255, 100, 200, 150, 255);
    for (size_t k = 0; k < calls.size(); ++k) ParticleSystem_CreateParticles(s, t, float(k), 0, calls[k]);
    return s;
  };
  const std::vector<int32_t> ones(2500, 1);
  int32_t s = make(ones);
  ASSERT_EQ(2500, ParticleSystem_ParticleCount(s));
  EXPECT_LE(2500, ParticleSystem_Get(s)->capacity);
  const std::vector<float> oneByOne = state(s);
  for (int32_t i = 0; i < 2500; ++i) ASSERT_EQ(float(i), At(s, i).x) << i;
  s = make({250, 2250});
  EXPECT_EQ(2500, ParticleSystem_ParticleCount(s));
  s = make({2500});
  std::vector<float> atOnce = state(s);
  for (size_t i = 0; i < atOnce.size(); i += 8) atOnce[i] = float(i / 8);  // x: made at one place here
  EXPECT_EQ(oneByOne, atOnce);
  // Bursts append after the particles there, oldest first, and a cleared
  // system starts empty.
  const int32_t e = ParticleEmitter_Create(s);
  ParticleEmitter_Region(s, e, 1000, 1000, 2000, 2000, 0, 0);
  for (int k = 0; k < 30; ++k) ParticleEmitter_Burst(s, e, 0, 97);
  ASSERT_EQ(2500 + 30 * 97, ParticleSystem_ParticleCount(s));
  EXPECT_LE(ParticleSystem_ParticleCount(s), ParticleSystem_Get(s)->capacity);
  for (int32_t i = 2500; i < ParticleSystem_ParticleCount(s); ++i) ASSERT_EQ(1000.0f, At(s, i).x) << i;
  ParticleSystem_ClearParticles(s);
  EXPECT_EQ(0, ParticleSystem_ParticleCount(s));
  EXPECT_EQ(0, ParticleSystem_Get(s)->capacity);
}

// The position after each step of one particle with no randomness left.
TEST_F(ParticleEngineTest, MotionSteps) {
  struct Case {
    const char* what;
    float speed, speedIncrement, direction, gravity, gravityDirection;
    std::vector<float> x, y;
    float finalDirection;
  } cases[] = {
      {"speed 3 slowing by 1", 3, -1, 0, 0, 270, {2, 3, 3, 3}, {0, 0, 0, 0}, 0},
      {"falling under gravity 0.5", 0, 0, 0, 0.5f, 270, {0, 0, 0, 0}, {0.5f, 1.5f, 3.0f, 5.0f}, 270},
      {"moving up at 2", 2, 0, 90, 0, 270, {0, 0, 0, 0}, {-2, -4, -6, -8}, 90},
  };
  for (const Case& c : cases) {
    Particles_Init();
    const int32_t s = ParticleSystem_Create(-1, true), t = ParticleType_Create();
    ParticleType_Speed(t, c.speed, c.speed, c.speedIncrement, 0);
    ParticleType_Direction(t, c.direction, c.direction, 0, 0);
    ParticleType_Gravity(t, c.gravity, c.gravityDirection);
    ParticleSystem_CreateParticles(s, t, 0, 0, 1);
    for (size_t k = 0; k < c.x.size(); ++k) {
      ParticleSystem_Update(s);
      ASSERT_EQ(1, ParticleSystem_ParticleCount(s)) << c.what;
      EXPECT_NEAR(c.x[k], At(s, 0).x, 1e-4) << c.what << " step " << k;
      EXPECT_NEAR(c.y[k], At(s, 0).y, 1e-4) << c.what << " step " << k;
    }
    EXPECT_NEAR(c.finalDirection, At(s, 0).direction, 1e-3) << c.what;
  }
}

TEST_F(ParticleEngineTest, LifeDeathAndStepSpawns) {
  const int32_t s = ParticleSystem_Create(-1, true);
  const int32_t t = ParticleType_Create(), child = ParticleType_Create();
  ParticleType_Life(t, 30, 10);  // max below min: every particle lives 30
  ParticleSystem_CreateParticles(s, t, 0, 0, 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(30, At(s, i).life);

  // A life of 2: dies in the second step and leaves 4 children there.
  ParticleType_Life(t, 2, 2);
  ParticleType_Death(t, 4, child);
  ParticleType_Life(child, 5, 5);
  ParticleSystem_ClearParticles(s);
  ParticleSystem_CreateParticles(s, t, 10, 20, 1);
  ParticleSystem_Update(s);
  EXPECT_EQ(1, ParticleSystem_ParticleCount(s));
  ParticleSystem_Update(s);
  ASSERT_EQ(4, ParticleSystem_ParticleCount(s));
  // Born during the ageing pass: aged by the same pass.
  EXPECT_EQ(child, At(s, 0).type);
  EXPECT_EQ(1, At(s, 0).age);

  // Two types that step each other: the first type's child of the pass is
  // aged (only newborns count as the line), the next child of the second
  // type would start the round again among the newborns, so it waits.
  const int32_t other = ParticleType_Create();
  ParticleSystem_ClearParticles(s);
  ParticleType_Death(t, 0, 0);
  ParticleType_Life(t, 10, 10);
  ParticleType_Step(t, 1, other);
  ParticleType_Life(other, 10, 10);
  ParticleType_Step(other, 1, t);
  ParticleSystem_CreateParticles(s, t, 0, 0, 1);
  ParticleSystem_Update(s);
  ASSERT_EQ(4, ParticleSystem_ParticleCount(s));
  EXPECT_EQ(1, At(s, 1).age);
  EXPECT_EQ(1, At(s, 2).age);
  EXPECT_EQ(0, At(s, 3).age);
  ParticleType_Step(t, 0, 0);
  ParticleType_Destroy(other);

  // Life 1 or 0 with itself as the death type: each step makes one new
  // generation, and the step returns (the newborn that would die into its
  // own type again waits for the next pass).
  for (int life : {1, 0}) {
    SCOPED_TRACE(life);
    ParticleSystem_ClearParticles(s);
    ParticleType_Life(t, life, life);
    ParticleType_Death(t, 1, t);
    ParticleSystem_CreateParticles(s, t, 10, 20, 1);
    for (int k = 0; k < 3; ++k) {
      ParticleSystem_Update(s);
      ASSERT_EQ(1, ParticleSystem_ParticleCount(s));
      EXPECT_EQ(0, At(s, 0).age);
    }
  }

  // A chain that goes on only by chance (a death number of -2: one child with
  // a chance of 1 in 2) ends within the pass whatever the seed: no newborn
  // waits, so none of life 0 outlives its update. A chance of 1 in 1 always
  // spawns: that chain waits as one of a positive number does. The same for
  // two types that step each other by chance.
  struct ChanceCase {
    const char* what;
    int32_t number;
    bool stepping;  // the types step each other instead of dying into themselves
    bool waits;
  };
  const ChanceCase chances[] = {{"death by chance", -2, false, false},
                                {"death always (1 in 1)", -1, false, true},
                                {"steps by chance", -2, true, false}};
  const int32_t partner = ParticleType_Create();
  for (const ChanceCase& c : chances) {
    for (int32_t seed = 0; seed < 40; ++seed) {
      SCOPED_TRACE(std::string(c.what) + " seed " + std::to_string(seed));
      Random_SetSeed(seed);
      ParticleSystem_ClearParticles(s);
      ParticleType_Life(t, c.stepping ? 10 : 0, c.stepping ? 10 : 0);
      ParticleType_Death(t, c.stepping ? 0 : c.number, c.stepping ? 0 : t);
      ParticleType_Step(t, c.stepping ? c.number : 0, c.stepping ? partner : 0);
      ParticleType_Life(partner, 10, 10);
      ParticleType_Step(partner, c.stepping ? c.number : 0, t);
      ParticleSystem_CreateParticles(s, t, 10, 20, 1);
      ParticleSystem_Update(s);
      int32_t waiting = 0;
      for (int32_t i = 0; i < ParticleSystem_ParticleCount(s); ++i) waiting += At(s, i).age == 0 ? 1 : 0;
      EXPECT_EQ(c.waits ? 1 : 0, waiting);
    }
  }
  ParticleType_Step(t, 0, 0);
  ParticleType_Destroy(partner);

  // A type that steps its own type reports it for each particle each step.
  ParticleSystem_ClearParticles(s);
  ParticleType_Death(t, 0, 0);
  ParticleType_Life(t, 10, 10);
  ParticleType_Step(t, 1, t);
  ParticleSystem_CreateParticles(s, t, 0, 0, 2);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  ParticleSystem_Update(s);
  std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  EXPECT_EQ(2, ParticleSystem_ParticleCount(s));
  EXPECT_NE(std::string::npos, out.find("a particle cannot spawn another of the same type")) << out;

  // A destroyed type's particles keep ageing and die, unmoved.
  ParticleType_Step(t, 0, 0);
  ParticleType_Speed(t, 5, 5, 0, 0);
  ParticleSystem_ClearParticles(s);
  ParticleSystem_CreateParticles(s, t, 0, 0, 1);
  ParticleType_Destroy(t);
  for (int k = 0; k < 9; ++k) ParticleSystem_Update(s);
  ASSERT_EQ(1, ParticleSystem_ParticleCount(s));
  EXPECT_EQ(0.0f, At(s, 0).x);
  ParticleSystem_Update(s);
  EXPECT_EQ(0, ParticleSystem_ParticleCount(s));
}

TEST_F(ParticleEngineTest, EmitterRegionsKeepTheirShapes) {
  const int32_t s = ParticleSystem_Create(-1, true), t = ParticleType_Create(), e = ParticleEmitter_Create(s);
  struct Case {
    const char* what;
    int32_t shape, distribution;
  } cases[] = {{"ellipse linear", 1, 0},    {"ellipse gaussian", 1, 1}, {"diamond", 2, 0},
               {"line linear", 3, 0},       {"line inverse", 3, 2},     {"rectangle inverse", 0, 2}};
  for (const Case& c : cases) {
    ParticleSystem_ClearParticles(s);
    ParticleEmitter_Region(s, e, 100, 200, 50, 150, c.shape, c.distribution);
    ParticleEmitter_Burst(s, e, t, 300);
    ASSERT_EQ(300, ParticleSystem_ParticleCount(s)) << c.what;
    for (int32_t i = 0; i < 300; ++i) {
      const float fx = (At(s, i).x - 100) / 100, fy = (At(s, i).y - 50) / 100;
      ASSERT_TRUE(fx >= 0 && fx <= 1 && fy >= 0 && fy <= 1) << c.what;
      if (c.shape == 1) {
        ASSERT_LE((fx - 0.5f) * (fx - 0.5f) + (fy - 0.5f) * (fy - 0.5f), 0.2501f) << c.what;
      } else if (c.shape == 2) {
        ASSERT_LE(std::fabs(fx - 0.5f) + std::fabs(fy - 0.5f), 0.5001f) << c.what;
      } else if (c.shape == 3) {
        ASSERT_NEAR(fx, fy, 1e-4) << c.what;
      }
    }
  }
}

TEST_F(ParticleEngineTest, NegativeBurstsAndStreamsAreChances) {
  const int32_t s = ParticleSystem_Create(-1, true), t = ParticleType_Create(), e = ParticleEmitter_Create(s);
  ParticleType_Life(t, 100000, 100000);
  for (int k = 0; k < 400; ++k) ParticleEmitter_Burst(s, e, t, -4);
  const int32_t bursts = ParticleSystem_ParticleCount(s);
  EXPECT_GT(bursts, 60);
  EXPECT_LT(bursts, 140);
  ParticleSystem_ClearParticles(s);
  ParticleEmitter_Stream(s, e, t, -4);
  for (int k = 0; k < 400; ++k) ParticleSystem_Update(s);
  EXPECT_GT(ParticleSystem_ParticleCount(s), 60);
  EXPECT_LT(ParticleSystem_ParticleCount(s), 140);
  // A stream set on a destroyed emitter emits nothing until the slot is reused,
  // and the reuse resets the stream.
  ParticleSystem_ClearParticles(s);
  ParticleEmitter_Destroy(s, e);
  EXPECT_EQ("", Printed([&] { ParticleEmitter_Stream(s, e, t, 5); }));
  ParticleSystem_Update(s);
  EXPECT_EQ(0, ParticleSystem_ParticleCount(s));
  EXPECT_EQ(e, ParticleEmitter_Create(s));
  ParticleSystem_Update(s);
  EXPECT_EQ(0, ParticleSystem_ParticleCount(s));
}

// A seeded burst and stream with every random feature make the same
// particles on every run.
TEST_F(ParticleEngineTest, SeededRunsRepeat) {
  auto run = [] {
    Particles_Init();
    Random_SetSeed(77);
    const int32_t s = ParticleSystem_Create(-1, true), t = ParticleType_Create();
    ParticleType_Speed(t, 1, 4, -0.05f, 0.5f);
    ParticleType_Direction(t, 0, 360, 1, 10);
    ParticleType_Size(t, 0.2f, 1, 0.01f, 0.1f);
    ParticleType_Life(t, 10, 40);
    ParticleType_ColourHSV(t, 0, 255, 100, 200, 150, 255);
    ParticleType_Gravity(t, 0.1f, 270);
    const int32_t e = ParticleEmitter_Create(s);
    ParticleEmitter_Region(s, e, 0, 100, 0, 50, 1, 1);
    ParticleEmitter_Burst(s, e, t, 50);
    ParticleEmitter_Stream(s, e, t, 3);
    for (int k = 0; k < 25; ++k) ParticleSystem_Update(s);
    std::vector<float> state;
    for (int32_t i = 0; i < ParticleSystem_ParticleCount(s); ++i) {
      const CParticle& p = ParticleSystem_Get(s)->particles[i];
      state.insert(state.end(), {p.x, p.y, p.speed, p.direction, p.size, p.alpha, float(p.colour), float(p.seed)});
    }
    return state;
  };
  const std::vector<float> first = run();
  EXPECT_GT(first.size(), 8u * 50);
  EXPECT_EQ(first, run());
}

}  // namespace
