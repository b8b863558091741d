// The twelve built-in effects. They share two persistent systems, one far
// behind and one far in front of the instances, and 35 particle types that
// they re-tune at every call. Their values are tuned for 30 steps a second:
// speeds, increments and gravity are multiplied by the speed factor f and
// lives divided by it, so an effect lasts as long in seconds at any speed.
#include <cmath>

#include "Base/Random.h"
#include "Code/Variable_GameLinks.h"
#include "Particle/Particle_Main.h"
#include "Room/Room_Layers.h"
#include "Support/FrameTimer.h"

namespace {

// Both ids stay -1 until the first effect. Effect_EnsureSystems replaces either one when its
// system no longer exists, so read them only after that call.
int32_t g_below = -1;
int32_t g_above = -1;

// The effect types, made once in this order.
enum : int32_t {
  // The burst of a size sits at slot 2 * size and its core one above, so a medium explosion uses
  // slots 2 and 3.
  kExplosion = 0,  // burst and core for each size: 0..5
  kRing = 6,
  kEllipse = 9,
  kFirework = 12,
  kSmoke = 15,
  kSmokeUp = 18,
  kStar = 21,
  kSpark = 24,
  kFlare = 27,
  kCloud = 30,
  kRain = 33,
  kSnow = 34,
  kEffectTypeCount = 35
};
// Holds engine indices, which need not equal the slot numbers: ParticleType_Create hands out the
// lowest free index, and scripts may have made types before the first effect.
int32_t g_types[kEffectTypeCount];

// Needs f above 0. Effect_SpeedFactor returns more than 0 and at most 1, so lives only stretch: 15
// steps at f = 0.5 become 30.
int32_t Life(float steps, float f) { return static_cast<int32_t>(std::lrint(steps / f)); }

void SetLife(int32_t type, float min, float max, float f) { ParticleType_Life(type, Life(min, f), Life(max, f)); }

// Orientation or direction set with no increment, no wiggle, not relative.
void Orientation(int32_t type, float min, float max) { ParticleType_Orientation(type, min, max, 0, 0, false); }
void Direction(int32_t type, float min, float max) { ParticleType_Direction(type, min, max, 0, 0); }

// Effect_Create has already reduced size to 0..2, so the effects index their three-entry tables
// with it unchecked.
struct Place {
  int32_t system;
  int32_t size;  // 0 small, 1 medium, 2 large
  int32_t colour;
  float x, y;
};

// The core grows twice as fast as the burst and lives as long as the longest-lived burst particle.
// It is one particle of colour 0, whatever colour the caller gave.
void Explosion(const Place& at, float f) {
  static const float kBurstSize[3] = {0.1f, 0.3f, 0.4f}, kBurstGrow[3] = {0.05f, 0.1f, 0.2f};
  static const float kBurstSpeed[3] = {2, 4, 7}, kBurstSlow[3] = {-0.1f, -0.18f, -0.2f};
  static const float kBurstLife[3][2] = {{10, 15}, {12, 17}, {15, 20}};
  static const float kCoreGrow[3] = {0.1f, 0.2f, 0.4f}, kCoreLife[3] = {15, 17, 20};
  const int32_t burst = g_types[kExplosion + 2 * at.size], core = g_types[kExplosion + 2 * at.size + 1];
  ParticleType_Shape(burst, 10);
  Orientation(burst, 0, 360);
  ParticleType_Size(burst, kBurstSize[at.size], kBurstSize[at.size], kBurstGrow[at.size] * f, 0);
  // The slowdown is too small to reverse the motion: at f = 1 a small burst starts at 2 and loses
  // at most 15 * 0.1 = 1.5.
  ParticleType_Speed(burst, kBurstSpeed[at.size] * f, kBurstSpeed[at.size] * f, kBurstSlow[at.size] * f, 0);
  SetLife(burst, kBurstLife[at.size][0], kBurstLife[at.size][1], f);
  Direction(burst, 0, 360);
  ParticleType_Alpha2(burst, 0.6f, 0);
  ParticleType_Shape(core, 10);
  Orientation(core, 0, 360);
  ParticleType_Size(core, kBurstSize[at.size], kBurstSize[at.size], kCoreGrow[at.size] * f, 0);
  SetLife(core, kCoreLife[at.size], kCoreLife[at.size], f);
  ParticleType_Alpha2(core, 0.8f, 0);
  ParticleSystem_CreateParticlesColour(at.system, burst, at.x, at.y, at.colour, 20);
  ParticleSystem_CreateParticlesColour(at.system, core, at.x, at.y, 0, 1);
}

void RingOrEllipse(const Place& at, float f, bool ellipse) {
  static const float kRingGrow[3] = {0.15f, 0.25f, 0.4f}, kEllipseGrow[3] = {0.2f, 0.35f, 0.6f};
  static const float kLife[3][2] = {{10, 12}, {13, 15}, {18, 20}};
  const int32_t t = g_types[(ellipse ? kEllipse : kRing) + at.size];
  ParticleType_Shape(t, 6);
  ParticleType_Alpha2(t, 1, 0);
  // Growth is multiplied by f and life divided by it, so the final size holds: a large ring
  // reaches 0.4 * 20 = 8 at f = 1 and 0.2 * 40 = 8 at f = 0.5.
  ParticleType_Size(t, 0, 0, (ellipse ? kEllipseGrow : kRingGrow)[at.size] * f, 0);
  SetLife(t, kLife[at.size][0], kLife[at.size][1], f);
  // Rings and ellipses have separate slots, so this flattening never carries over to a ring.
  if (ellipse) ParticleType_Scale(t, 1, 0.5f);
  ParticleSystem_CreateParticlesColour(at.system, t, at.x, at.y, at.colour, 1);
}

void Firework(const Place& at, float f) {
  static const float kSpeed[3] = {3, 6, 8}, kLife[3][2] = {{15, 25}, {20, 30}, {30, 40}};
  static const float kGravity[3] = {0.1f, 0.15f, 0.17f};
  static const int32_t kCount[3] = {75, 150, 250};
  // Every size re-tunes this one slot. Particles refer to their type by index, so sparks still in
  // flight follow the newest call's gravity and alpha.
  const int32_t t = g_types[kFirework + 1];
  ParticleType_Shape(t, 8);
  ParticleType_Size(t, 0.1f, 0.2f, 0, 0);
  Direction(t, 0, 360);
  ParticleType_Alpha2(t, 1, 0.4f);
  ParticleType_Speed(t, 0.5f * f, kSpeed[at.size] * f, 0, 0);
  SetLife(t, kLife[at.size][0], kLife[at.size][1], f);
  ParticleType_Gravity(t, kGravity[at.size] * f, 270);
  ParticleSystem_CreateParticlesColour(at.system, t, at.x, at.y, at.colour, kCount[at.size]);
}

// Puffs are created one by one because each needs its own position. Only the rising kind sets a
// speed and direction, in slots that plain smoke does not share.
void Smoke(const Place& at, float f, bool rising) {
  static const float kSize[3][2] = {{0.2f, 0.4f}, {0.4f, 0.7f}, {0.4f, 1.0f}}, kLife[3] = {25, 30, 50};
  static const int32_t kHalf[3] = {5, 15, 30}, kCount[3] = {6, 11, 16};
  static const float kRise[3][2] = {{3, 4}, {5, 6}, {6, 7}};
  const int32_t t = g_types[(rising ? kSmokeUp : kSmoke) + at.size];
  ParticleType_Shape(t, 10);
  ParticleType_Alpha2(t, 0.4f, 0);
  ParticleType_Size(t, kSize[at.size][0], kSize[at.size][1], -0.01f * f, 0);
  SetLife(t, kLife[at.size], kLife[at.size], f);
  if (rising) {
    ParticleType_Speed(t, kRise[at.size][0] * f, kRise[at.size][1] * f, 0, 0);
    Direction(t, 90, 90);
  }
  const int32_t h = kHalf[at.size];
  for (int32_t k = 0; k < kCount[at.size]; ++k) {
    // Subtracting h centres the square on the position: for medium smoke, Random_Int(30) less 15.
    // Keep x drawn before y, or a seeded run places the puffs differently.
    const float x = at.x - h + static_cast<float>(Random_Int(2 * h));
    const float y = at.y - h + static_cast<float>(Random_Int(2 * h));
    ParticleSystem_CreateParticlesColour(at.system, t, x, y, at.colour, 1);
  }
}

void Single(const Place& at, float f, int32_t first, int32_t shape) {
  static const float kSize[3] = {0.4f, 0.75f, 1.2f}, kShrink[3] = {-0.02f, -0.03f, -0.04f}, kLife[3] = {20, 25, 30};
  const int32_t t = g_types[first + at.size];
  ParticleType_Shape(t, shape);
  Orientation(t, 0, 360);
  // The small star's maximum is below its minimum, so it always starts at 0.4.
  const float max = first == kStar && at.size == 0 ? 0.3f : kSize[at.size];
  // The shrink uses up the starting size exactly over the life: medium loses 0.03 * 25 = 0.75,
  // large 0.04 * 30 = 1.2.
  ParticleType_Size(t, kSize[at.size], max, kShrink[at.size] * f, 0);
  SetLife(t, kLife[at.size], kLife[at.size], f);
  ParticleSystem_CreateParticlesColour(at.system, t, at.x, at.y, at.colour, 1);
}

void Cloud(const Place& at, float f) {
  static const float kSize[3] = {2, 4, 8};
  const int32_t t = g_types[kCloud + at.size];
  ParticleType_Shape(t, 10);
  ParticleType_Size(t, kSize[at.size], kSize[at.size], 0, 0);
  ParticleType_Scale(t, 1, 0.5f);
  // Fades in from nothing to 0.3 and out again over the 100 steps, so a cloud neither pops up nor
  // vanishes abruptly.
  ParticleType_Alpha3(t, 0, 0.3f, 0);
  SetLife(t, 100, 100, f);
  ParticleSystem_CreateParticlesColour(at.system, t, at.x, at.y, at.colour, 1);
}

// With no current room both sizes are 0, which gives rain and snow a life of 0 steps.
void RoomSize(float* width, float* height) {
  const RoomVariables* room = GameLinks_CurrentRoom();
  *width = room != nullptr ? static_cast<float>(room->width) : 0.0f;
  *height = room != nullptr ? static_cast<float>(room->height) : 0.0f;
}

// The rain and snow fall over the room whatever the position given.
void Rain(const Place& at, float f) {
  static const int32_t kCount[3] = {2, 5, 9};
  float w, h;
  RoomSize(&w, &h);
  const int32_t t = g_types[kRain];
  ParticleType_Shape(t, 3);
  ParticleType_Size(t, 0.2f, 0.3f, 0, 0);
  ParticleType_Orientation(t, 0, 0, 0, 0, true);
  ParticleType_Speed(t, 7 * f, 7 * f, 0, 0);
  Direction(t, 260, 260);
  ParticleType_Alpha1(t, 0.4f);
  // At 7 a step this life covers 1.4 room heights, enough to cross the room from above its top
  // edge. A height of 600 gives 120 steps and 840 pixels at f = 1.
  const int32_t life = static_cast<int32_t>(std::lrint(h * 0.2f / f));
  ParticleType_Life(t, life, life);
  for (int32_t k = 0; k < kCount[at.size]; ++k) {
    // Drops drift left at direction 260, so they start across 1.2 room widths to reach the right
    // side too. The factor is the float 1.2 widened to double; a plain 1.2 could change the low
    // bits of x.
    const double x = w * (Random_Real(1.0) * static_cast<double>(1.2f));
    const double y = Random_Real(20.0) - 30.0;
    ParticleSystem_CreateParticlesColour(at.system, t, static_cast<float>(x), static_cast<float>(y), at.colour, 1);
  }
}

void Snow(const Place& at, float f) {
  static const int32_t kCount[3] = {1, 3, 7};
  float w, h;
  RoomSize(&w, &h);
  const int32_t t = g_types[kSnow];
  ParticleType_Shape(t, 13);
  ParticleType_Size(t, 0.1f, 0.25f, 0, 0);
  ParticleType_Alpha1(t, 0.6f);
  Orientation(t, 0, 360);
  ParticleType_Speed(t, 2.5f * f, 3 * f, 0, 0);
  ParticleType_Direction(t, 240, 300, 0, 20);
  // Both ends are half the room height over f, one divided in float and one in double, so they
  // differ only if rounding separates them. A height of 768 gives 384 at f = 1.
  ParticleType_Life(t, static_cast<int32_t>(std::lrint(h * 0.5f / f)),
                    static_cast<int32_t>(std::lrint(static_cast<double>(h) * 0.5 / f)));
  for (int32_t k = 0; k < kCount[at.size]; ++k) {
    // Flakes drift both ways, so the range overhangs both sides: a room 1000 wide gets -60 to
    // 1140.
    const double x = w * (Random_Real(1.0) * static_cast<double>(1.2f)) - 60.0;
    const double y = Random_Real(20.0) - 30.0;
    ParticleSystem_CreateParticlesColour(at.system, t, static_cast<float>(x), static_cast<float>(y), at.colour, 1);
  }
}

}  // namespace

int32_t Effect_BelowSystem() { return g_below; }
int32_t Effect_AboveSystem() { return g_above; }

// Runs before every effect, as scripts can destroy these systems by id and ParticleType_FreeAll
// clears the types flag. Depth is chosen only when a system is created.
void Effect_EnsureSystems() {
  const bool layered = Layer_SystemActive();
  if (!ParticleSystem_Exists(g_below)) {
    g_below = ParticleSystem_Create(-1, true);
    ParticleSystem_SetDepth(g_below, layered ? 50.0f : 100000.0f);
  }
  if (!ParticleSystem_Exists(g_above)) {
    g_above = ParticleSystem_Create(-1, true);
    ParticleSystem_SetDepth(g_above, layered ? -15000.0f : -100000.0f);
  }
  if (!g_EffectTypesMade) {
    for (int32_t& t : g_types) t = ParticleType_Create();
    g_EffectTypesMade = true;
  }
}

// Rooms at 30 steps or fewer, and games measured at 30 or fewer, get 1, so effects are never sped
// up beyond their tuned values.
float Effect_SpeedFactor() {
  int32_t speed = 0;
  if (Layer_SystemActive()) {
    speed = FrameTimer_GetWholeFps(&GlobalFrameTimer);
  } else {
    const RoomVariables* room = GameLinks_CurrentRoom();
    speed = room != nullptr ? room->speed : 0;
  }
  const float s = static_cast<float>(speed), measured = static_cast<float>(g_GameRun.fps);
  // Uses the set speed unless the game lags it by a fifth or more: 60 set and 55 measured give 30
  // / 60 = 0.5, while 60 set and 40 measured give 30 / 40 = 0.75.
  if (s > 30.0f && measured > 30.0f) return s / measured < 1.2f ? 30.0f / s : 30.0f / measured;
  return 1.0f;
}

void Effect_Create(bool below, int32_t kind, int32_t size, int32_t colour, float x, float y) {
  Effect_EnsureSystems();
  const float f = Effect_SpeedFactor();
  // A size other than 0 or 2, such as -1 or 7, becomes medium.
  const Place at{below ? g_below : g_above, size == 0 ? 0 : size == 2 ? 2 : 1, colour, x, y};
  switch (kind) {
    case 0: Explosion(at, f); break;
    case 1: RingOrEllipse(at, f, false); break;
    case 2: RingOrEllipse(at, f, true); break;
    case 3: Firework(at, f); break;
    case 4: Smoke(at, f, false); break;
    case 5: Smoke(at, f, true); break;
    case 6: Single(at, f, kStar, 4); break;
    case 7: Single(at, f, kSpark, 9); break;
    case 8: Single(at, f, kFlare, 8); break;
    case 9: Cloud(at, f); break;
    case 10: Rain(at, f); break;
    case 11: Snow(at, f); break;
    default: break;
  }
}

// Empties the systems but keeps them and their types for the next effect. Before the first effect
// it does nothing.
void Effect_Clear() {
  if (g_below != -1) ParticleSystem_ClearParticles(g_below);
  if (g_above != -1) ParticleSystem_ClearParticles(g_above);
}
