// The particle built-ins: the registration list in its order (it fixes the
// built-in ids), the layer functions only with layered rooms, and a few calls
// through the function table as scripts make them.
#include <gtest/gtest.h>

#include <algorithm>
#include <algorithm>
#include <string>
#include <vector>

#include "Code/Code_Function.h"
#include "Javascript/RValue.h"
#include "Javascript/Value_NativeCall.h"
#include "Particle/Particle_Main.h"
#include "Room/Room_Main.h"
#include "Runner/GameData_State.h"

namespace {

// Checks the table of built-ins that Particle_RegisterFunctions fills, and the particle state
// reached through it. Each test starts with an empty function table and a reset engine, sets the
// layered-room flag and then registers, since that flag decides whether the names containing
// "layer" go in. Two tests compare the registered names with the list below, position by position,
// so a new, missing or moved built-in fails them. The others look up a handler by name, run it
// with real arguments, and read the outcome from its result or straight from the engine's types
// and particles.
const char* const kGolden[] = {
    "part_type_create", "part_type_destroy", "part_type_exists", "part_type_clear", "part_type_shape",
    "part_type_sprite", "part_type_size", "part_type_scale", "part_type_life", "part_type_step", "part_type_death",
    "part_type_speed", "part_type_direction", "part_type_orientation", "part_type_gravity", "part_type_color_mix",
    "part_type_color_rgb", "part_type_color_hsv", "part_type_color1", "part_type_color2", "part_type_color3",
    "part_type_color", "part_type_colour_mix", "part_type_colour_rgb", "part_type_colour_hsv", "part_type_colour1",
    "part_type_colour2", "part_type_colour3", "part_type_colour", "part_type_alpha1", "part_type_alpha2",
    "part_type_alpha3", "part_type_alpha", "part_type_blend", "part_system_create", "part_system_destroy",
    "part_system_exists", "part_system_clear", "part_system_draw_order", "part_system_depth",
    "part_system_position", "part_system_automatic_update", "part_system_automatic_draw", "part_system_update",
    "part_system_drawit", "part_system_create_layer", "part_system_get_layer", "part_system_layer",
    "part_particles_create", "part_particles_create_color", "part_particles_create_colour", "part_particles_clear",
    "part_particles_count", "part_emitter_create", "part_emitter_destroy", "part_emitter_destroy_all",
    "part_emitter_exists", "part_emitter_clear", "part_emitter_region", "part_emitter_burst", "part_emitter_stream",
    "effect_create_below", "effect_create_above", "effect_clear"};

class ParticleFunctionsTest : public ::testing::Test {
 protected:
  // Clears the function table first, so that ids start at 0 and names registered by an earlier
  // test cannot appear in the comparisons.
  void SetUp() override {
    Function_Clear();
    Particles_Init();
  }
  void TearDown() override {
    Function_Clear();
    Particles_Init();
    // The header is global and one test turns this flag on; left set, it would carry over into
    // whatever test runs next in the same process.
    g_Header.version2 = false;
  }
  // Walks the ids from 0 upwards, so a name's place in the result is its built-in id.
  static std::vector<std::string> Registered() {
    std::vector<std::string> names;
    for (int32_t i = 0; i < Function_Count(); ++i) names.push_back(Function_Entry(i)->name);
    return names;
  }
  // Calls a registered built-in with real arguments; its result as a real.
  static double Call(const char* name, std::vector<double> args) {
    int32_t index = -1;
    EXPECT_TRUE(Function_Find(name, &index)) << name;
    // EXPECT_TRUE records the failure but does not leave the function, so this return keeps an
    // index of -1 from reaching Function_Entry.
    if (index < 0) return -999;
    std::vector<RValue> values(args.size());
    for (size_t i = 0; i < args.size(); ++i) RValue_MakeReal(&values[i], args[i]);
    RValue result;
    // Starts from the same -999 as the failed lookup, a number that no expectation in these tests
    // accepts.
    RValue_MakeReal(&result, -999);
    // As every caller of a built-in runs it: with the arguments it reads as
    // bit patterns (the colours) declared.
    const BuiltinFunction* entry = Function_Entry(index);
    NativeCall_Run(entry->handler, result, nullptr, nullptr, int(args.size()), values.data(), entry->bitArgs);
    return result.val;
  }
};

TEST_F(ParticleFunctionsTest, LayeredGamesRegisterTheWholeFamilyInOrder) {
  g_Header.version2 = true;
  Particle_RegisterFunctions();
  EXPECT_EQ(std::vector<std::string>(std::begin(kGolden), std::end(kGolden)), Registered());
  // Aliases share one handler: 64 names over 55 handlers.
  std::vector<BuiltinHandler> handlers;
  for (int32_t i = 0; i < Function_Count(); ++i) {
    BuiltinHandler h = Function_Entry(i)->handler;
    // Keeps the first sight of each handler, so a name that shares a handler already listed adds
    // nothing to the count.
    if (std::find(handlers.begin(), handlers.end(), h) == handlers.end()) handlers.push_back(h);
  }
  EXPECT_EQ(55u, handlers.size());
}

TEST_F(ParticleFunctionsTest, OtherGamesLackTheLayerFunctions) {
  g_Header.version2 = false;
  Particle_RegisterFunctions();
  std::vector<std::string> expected;
  // Filters the full list instead of keeping a second one: the three names with "layer" in them
  // drop out and the other 61 must keep their relative order.
  for (const char* name : kGolden)
    if (std::string(name).find("layer") == std::string::npos) expected.push_back(name);
  EXPECT_EQ(expected, Registered());
  int32_t index = -1;
  EXPECT_FALSE(Function_Find("part_system_get_layer", &index));
}

TEST_F(ParticleFunctionsTest, ScriptCallsReachTheEngine) {
  g_Header.version2 = false;
  Particle_RegisterFunctions();
  const double type = Call("part_type_create", {});
  // The first type gets id 0 because SetUp emptied the type table.
  EXPECT_EQ(0, type);
  EXPECT_EQ(1, Call("part_type_exists", {type}));
  EXPECT_EQ(0, Call("part_type_exists", {-1}));
  Call("part_type_destroy", {type});
  EXPECT_EQ(0, Call("part_type_exists", {type}));
  const double system = Call("part_system_create", {});
  const double t2 = Call("part_type_create", {});
  Call("part_type_life", {t2, 5, 5});
  Call("part_particles_create_colour", {system, 10, 20, t2, 0xFF, 7});
  Call("part_particles_create_color", {system, 10, 20, t2, 0xFF, 3});
  EXPECT_EQ(10, Call("part_particles_count", {system}));
  // Particle 9 is the last of the 7 + 3 made, so it comes from the second call and shows that the
  // "color" spelling passes its colour on too.
  EXPECT_EQ(0xFF, ParticleSystem_Get(int32_t(system))->particles[9].colour);
  const double emitter = Call("part_emitter_create", {system});
  EXPECT_EQ(1, Call("part_emitter_exists", {system, emitter}));
  // No system 42 was created, and the script sees -1 instead of an emitter index.
  EXPECT_EQ(-1, Call("part_emitter_create", {42}));
  Call("part_emitter_region", {system, emitter, 0, 10, 0, 10, 0, 0});
  Call("part_emitter_burst", {system, emitter, t2, 5});
  EXPECT_EQ(15, Call("part_particles_count", {system}));
  Call("part_system_update", {system});
  // The count stays at 15: with a life of 5 no particle dies in the first update, and the emitter
  // has only burst, with no stream set to add more.
  EXPECT_EQ(15, Call("part_particles_count", {system}));
  Call("part_particles_clear", {system});
  EXPECT_EQ(0, Call("part_particles_count", {system}));
}

// Particle counts and lives read whole: past the 32-bit range they are the
// nearest end, never their low bits; colours keep their low 32 bits.
TEST_F(ParticleFunctionsTest, CountsAndLivesPastTheIntegerRangeAreNotCut) {
  g_Header.version2 = false;
  Particle_RegisterFunctions();
  const double type = Call("part_type_create", {});
  const double other = Call("part_type_create", {});
  // 2 to the power 32, which a double holds exactly. Adding 3 gives a number whose low 32 bits are
  // just 3, so a conversion that cut it would store 3 where INT32_MAX is expected.
  const double kTwo32 = 4294967296.0;
  struct Case {
    const char* name;
    double v1, v2;
    // The field the call should have changed; null in the colour row, which is checked against
    // colour[0] instead.
    int32_t CParticleType::*field1;
    int32_t expected1;
  } cases[] = {
      {"part_type_step", kTwo32 + 3, other, &CParticleType::stepNumber, INT32_MAX},
      {"part_type_step", -kTwo32 - 3, other, &CParticleType::stepNumber, INT32_MIN},
      {"part_type_death", kTwo32 + 3, other, &CParticleType::deathNumber, INT32_MAX},
      {"part_type_life", kTwo32 + 5, 0, &CParticleType::lifeMin, INT32_MAX},
      {"part_type_life", 1, kTwo32 + 5, &CParticleType::lifeMax, INT32_MAX},
      {"part_type_colour2", kTwo32 + 0xFF, 0, nullptr, 0xFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.v1) + " " + std::to_string(c.v2));
    Call(c.name, {type, c.v1, c.v2});
    const CParticleType* t = ParticleType_Get(int32_t(type));
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(c.expected1, c.field1 != nullptr ? t->*c.field1 : t->colour[0]);
  }
  // The type id passed next to the oversized death number arrives unchanged, and no later row sets
  // it again.
  EXPECT_EQ(int32_t(other), ParticleType_Get(int32_t(type))->deathType);
}

}  // namespace
