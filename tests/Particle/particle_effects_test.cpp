// The built-in effects without drawing: the speed factor at higher game
// speeds and what it does to the effects' types, the particle counts of the
// effects by size, rain and snow falling from the top of the room whatever
// the position given, and the effect systems remade when a script destroys
// them.
#include <gtest/gtest.h>

#include <cmath>

#include "Base/Random.h"
#include "Code/Variable_GameLinks.h"
#include "Particle/Particle_Main.h"
#include "Room/Room_Main.h"
#include "Run/Run_Room.h"
#include "Runner/GameData_State.h"

namespace {

class ParticleEffectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_Header.version2 = false;
    Run_RegisterServices();
    Particles_Init();
    Random_SetSeed(9);
    room_ = new CRoom();
    room_->speed = 30;
    room_->width = 640;
    room_->height = 400;
    g_RunRoom = room_;
    g_GameRun.fps = 30;
  }
  void TearDown() override {
    Particles_Init();
    g_RunRoom = nullptr;
    delete room_;
    g_GameRun.fps = 0;
  }
  static const CParticle& At(int32_t system, int32_t i) { return ParticleSystem_Get(system)->particles[i]; }
  CRoom* room_ = nullptr;
};

TEST_F(ParticleEffectsTest, SpeedFactorFollowsTheRoomSpeedAndTheMeasuredRate) {
  struct Case {
    int32_t roomSpeed, fps;
    float factor;
  } cases[] = {{60, 60, 0.5f}, {60, 40, 0.75f}, {30, 30, 1.0f}, {60, 30, 1.0f}, {20, 60, 1.0f}, {120, 110, 0.25f}};
  for (const Case& c : cases) {
    room_->speed = c.roomSpeed;
    g_GameRun.fps = c.fps;
    EXPECT_FLOAT_EQ(c.factor, Effect_SpeedFactor()) << c.roomSpeed << " " << c.fps;
  }
}

TEST_F(ParticleEffectsTest, AtTwiceTheSpeedASmallExplosionMovesHalfAsFastForTwiceAsLong) {
  room_->speed = 60;
  g_GameRun.fps = 60;
  Effect_Create(true, 0, 0, 0xFF, 50, 60);
  const int32_t s = Effect_BelowSystem();
  ASSERT_EQ(21, ParticleSystem_ParticleCount(s));
  for (int32_t i = 0; i < 20; ++i) {
    EXPECT_FLOAT_EQ(1.0f, At(s, i).speed);
    EXPECT_GE(At(s, i).life, 20);
    EXPECT_LE(At(s, i).life, 30);
    EXPECT_EQ(0xFF, At(s, i).colour);
  }
  // The core: black, and no speed.
  EXPECT_EQ(0, At(s, 20).colour);
  EXPECT_EQ(0.0f, At(s, 20).speed);
  EXPECT_EQ(30, At(s, 20).life);
}

TEST_F(ParticleEffectsTest, ParticleCountsBySize) {
  struct Case {
    int32_t kind, size, count;
  } cases[] = {{3, 0, 75}, {3, 1, 150}, {3, 2, 250}, {3, 7, 150}, {4, 0, 6},  {4, 2, 16}, {5, 1, 11},
               {1, 2, 1},  {2, 0, 1},   {6, 0, 1},   {9, 2, 1},   {10, 0, 2}, {10, 2, 9}, {11, 1, 3}};
  for (const Case& c : cases) {
    Effect_Clear();
    Effect_Create(false, c.kind, c.size, 0, 100, 100);
    EXPECT_EQ(c.count, ParticleSystem_ParticleCount(Effect_AboveSystem())) << c.kind << " size " << c.size;
  }
}

TEST_F(ParticleEffectsTest, SnowFallsFromTheTopOfTheRoomWhateverThePosition) {
  Effect_Create(false, 11, 1, 0xFFFFFF, 5000, 5000);
  const int32_t s = Effect_AboveSystem();
  ASSERT_EQ(3, ParticleSystem_ParticleCount(s));
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_GE(At(s, i).y, -30.0f);
    EXPECT_LT(At(s, i).y, -10.0f);
    EXPECT_GE(At(s, i).x, -60.0f);
    EXPECT_LT(At(s, i).x, 640 * 1.2f - 60);
    EXPECT_EQ(200, At(s, i).life);
  }
}

TEST_F(ParticleEffectsTest, EffectSystemsAreRemadeAndTypesRebuilt) {
  Effect_Create(true, 8, 1, 0, 0, 0);
  const int32_t below = Effect_BelowSystem();
  EXPECT_EQ(100000.0f, ParticleSystem_Get(below)->depth);
  EXPECT_EQ(35, ParticleType_Count());
  // A script's own system at the old index is taken as it is, depth and all.
  ParticleSystem_Destroy(below);
  EXPECT_EQ(below, ParticleSystem_Create(-1, true));
  ParticleSystem_SetDepth(below, 7);
  Effect_Create(true, 8, 1, 0, 0, 0);
  EXPECT_EQ(below, Effect_BelowSystem());
  EXPECT_EQ(7.0f, ParticleSystem_Get(below)->depth);
  // Freeing the type table makes the next effect build its types again.
  ParticleType_FreeAll();
  Effect_Create(true, 8, 1, 0, 0, 0);
  EXPECT_EQ(35, ParticleType_Count());
  EXPECT_EQ(2, ParticleSystem_ParticleCount(below));
  Effect_Clear();
  EXPECT_EQ(0, ParticleSystem_ParticleCount(below));
}

}  // namespace
