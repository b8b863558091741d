// Particle types: the type table, the setters, and the rules by which a type
// gives a particle its birth values, its colour and alpha over life and its
// wiggle waves. Setters store what they are given unchanged (no clamping, no
// ordering of minimum and maximum); every operation ignores an index that
// names no type.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Base/ColourRoutines.h"
#include "Base/Random.h"
#include "Particle/Particle_Main.h"
#include "Platform/MemoryManager.h"

// Keeps a table of separately allocated type records and turns their stored ranges and curves into
// values for single particles. A particle holds just the index of its type, so each use looks the
// record up afresh through ParticleType_Get. Particle_Init draws the birth values with
// Particle_RangeValue and Particle_ComputeColour, and the step then recomputes colour, alpha and
// wiggle from age and life. Changing a type therefore alters the increments, fades and wiggles of
// living particles at once, while birth ranges affect later particles only.
bool g_EffectTypesMade = false;

namespace {

// A null entry is a free slot. Growing the table moves the pointers and not the records, so a
// CParticleType* stays valid until its type is destroyed.
CParticleType** g_types = nullptr;
// Slots handed out so far, freed ones included; destroying a type does not lower it. Entries from
// here up to g_typeCapacity are not set yet and must not be read.
int32_t g_typeSlots = 0;
int32_t g_typeCapacity = 0;
// No free slot lies below this one.
int32_t g_typeFree = 0;

// The blend flag and colour[3] to colour[5] are copied out first because the memset wipes the
// whole record. Whatever is not assigned after it stays zero: colour mode 0, no spawns, no
// gravity, no increments or wiggles.
void SetDefaults(CParticleType* t, bool keepBlendAndHighColours) {
  const bool additive = t->additive;
  int32_t high[3] = {t->colour[3], t->colour[4], t->colour[5]};
  memset(static_cast<void*>(t), 0, sizeof *t);
  t->sprite = -1;
  t->animate = true;
  t->sizeMin = t->sizeMax = 1.0f;
  t->xScale = t->yScale = 1.0f;
  t->lifeMin = t->lifeMax = 100;
  t->gravityDirection = 270.0f;
  t->colour[0] = t->colour[1] = t->colour[2] = 0xFFFFFF;
  t->alpha[0] = t->alpha[1] = t->alpha[2] = 1.0f;
  if (keepBlendAndHighColours) {
    t->additive = additive;
    memcpy(&t->colour[3], high, sizeof high);
  }
}

// A birth range over integer fields: the float rule, truncated.
int64_t RangeTruncated(float min, float max) {
  const float v = Particle_RangeValue(min, max);
  return std::isfinite(v) ? static_cast<int64_t>(v) : 0;
}

float Unsigned(int32_t v) { return static_cast<float>(static_cast<uint32_t>(v)); }

}  // namespace

CParticleType* ParticleType_Get(int32_t index) {
  return index >= 0 && index < g_typeSlots ? g_types[index] : nullptr;
}

int32_t ParticleType_Create() {
  // The lowest free slot; the table grows by half its size.
  int32_t slot = g_typeFree;
  while (slot < g_typeSlots && g_types[slot] != nullptr) ++slot;
  if (slot == g_typeSlots) {
    if (slot == g_typeCapacity) {
      // Capacity runs 0, 8, 16, 24, 36: at least 8 more each time, then half the size.
      const int32_t capacity = slot + std::max(slot / 2, 8);
      g_types = static_cast<CParticleType**>(MemRealloc(g_types, sizeof(CParticleType*) * size_t(capacity)));
      g_typeCapacity = capacity;
    }
    g_types[g_typeSlots++] = nullptr;
  }
  // The scan has just shown every slot below this one to be taken, so the next search can start
  // after it.
  g_typeFree = slot + 1;
  // The memory must be zeroed because SetDefaults reads the blend flag and high colours before it
  // clears them.
  auto* t = static_cast<CParticleType*>(MemAllocClear(sizeof(CParticleType)));
  SetDefaults(t, false);
  g_types[slot] = t;
  return slot;
}

// Particles of this type are not removed: they go on ageing but no longer move, change looks or
// spawn. If a new type takes the index, they follow that one.
void ParticleType_Destroy(int32_t index) {
  CParticleType* t = ParticleType_Get(index);
  if (t == nullptr) return;
  MemFree(t);
  g_types[index] = nullptr;
  // Without this the freed slot would lie below the search start and never be reused.
  g_typeFree = std::min(g_typeFree, index);
}

bool ParticleType_Exists(int32_t index) { return ParticleType_Get(index) != nullptr; }

void ParticleType_Clear(int32_t index) {
  if (CParticleType* t = ParticleType_Get(index)) SetDefaults(t, true);
}

void ParticleType_Shape(int32_t index, int32_t shape) {
  if (CParticleType* t = ParticleType_Get(index)) {
    t->shape = shape;
    t->sprite = -1;
  }
}

void ParticleType_Sprite(int32_t index, int32_t sprite, bool animate, bool stretch, bool random) {
  if (CParticleType* t = ParticleType_Get(index)) {
    t->sprite = sprite;
    t->animate = animate;
    t->stretch = stretch;
    t->randomImage = random;
  }
}

void ParticleType_Size(int32_t index, float min, float max, float increment, float wiggle) {
  if (CParticleType* t = ParticleType_Get(index)) {
    t->sizeMin = min;
    t->sizeMax = max;
    t->sizeIncrement = increment;
    t->sizeWiggle = wiggle;
  }
}

void ParticleType_Scale(int32_t index, float x, float y) {
  if (CParticleType* t = ParticleType_Get(index)) {
    t->xScale = x;
    t->yScale = y;
  }
}

// A particle whose life comes out as 1 or less dies the first time it is aged.
void ParticleType_Life(int32_t index, int32_t min, int32_t max) {
  if (CParticleType* t = ParticleType_Get(index)) {
    t->lifeMin = min;
    t->lifeMax = max;
  }
}

// A positive number is a count per step; a negative one is a chance, so -4 makes one particle in
// about a quarter of the steps. A type naming itself is stored here but refused with an error when
// the step tries the spawn.
void ParticleType_Step(int32_t index, int32_t number, int32_t type) {
  if (CParticleType* t = ParticleType_Get(index)) {
    t->stepNumber = number;
    t->stepType = type;
  }
}

// The number is coded as for the step spawn, but here a type may name itself.
void ParticleType_Death(int32_t index, int32_t number, int32_t type) {
  if (CParticleType* t = ParticleType_Get(index)) {
    t->deathNumber = number;
    t->deathType = type;
  }
}

void ParticleType_Speed(int32_t index, float min, float max, float increment, float wiggle) {
  if (CParticleType* t = ParticleType_Get(index)) {
    t->speedMin = min;
    t->speedMax = max;
    t->speedIncrement = increment;
    t->speedWiggle = wiggle;
  }
}

void ParticleType_Direction(int32_t index, float min, float max, float increment, float wiggle) {
  if (CParticleType* t = ParticleType_Get(index)) {
    t->directionMin = min;
    t->directionMax = max;
    t->directionIncrement = increment;
    t->directionWiggle = wiggle;
  }
}

void ParticleType_Orientation(int32_t index, float min, float max, float increment, float wiggle, bool relative) {
  if (CParticleType* t = ParticleType_Get(index)) {
    t->orientationMin = min;
    t->orientationMax = max;
    t->orientationIncrement = increment;
    t->orientationWiggle = wiggle;
    t->orientationRelative = relative;
  }
}

// Directions are in degrees with 90 pointing to smaller y, so the default of 270 pulls towards
// larger y.
void ParticleType_Gravity(int32_t index, float amount, float direction) {
  if (CParticleType* t = ParticleType_Get(index)) {
    t->gravityAmount = amount;
    t->gravityDirection = direction;
  }
}

void ParticleType_Colour1(int32_t index, int32_t colour) {
  if (CParticleType* t = ParticleType_Get(index)) {
    t->colourMode = 0;
    t->colour[0] = colour;
  }
}

void ParticleType_Colour2(int32_t index, int32_t start, int32_t end) {
  if (CParticleType* t = ParticleType_Get(index)) {
    t->colourMode = 1;
    t->colour[0] = start;
    t->colour[1] = end;
  }
}

void ParticleType_Colour3(int32_t index, int32_t start, int32_t middle, int32_t end) {
  if (CParticleType* t = ParticleType_Get(index)) {
    t->colourMode = 2;
    t->colour[0] = start;
    t->colour[1] = middle;
    t->colour[2] = end;
  }
}

void ParticleType_ColourRGB(int32_t index, int32_t rmin, int32_t rmax, int32_t gmin, int32_t gmax, int32_t bmin,
                            int32_t bmax) {
  if (CParticleType* t = ParticleType_Get(index)) {
    t->colourMode = 3;
    // Stored as minimum and maximum pairs, the order in which Particle_ComputeColour reads them.
    const int32_t p[6] = {rmin, rmax, gmin, gmax, bmin, bmax};
    memcpy(t->colour, p, sizeof p);
  }
}

void ParticleType_ColourHSV(int32_t index, int32_t hmin, int32_t hmax, int32_t smin, int32_t smax, int32_t vmin,
                            int32_t vmax) {
  if (CParticleType* t = ParticleType_Get(index)) {
    t->colourMode = 4;
    const int32_t p[6] = {hmin, hmax, smin, smax, vmin, vmax};
    memcpy(t->colour, p, sizeof p);
  }
}

void ParticleType_ColourMix(int32_t index, int32_t colour1, int32_t colour2) {
  if (CParticleType* t = ParticleType_Get(index)) {
    t->colourMode = 5;
    t->colour[0] = colour1;
    t->colour[1] = colour2;
  }
}

void ParticleType_Alpha1(int32_t index, float a) { ParticleType_Alpha3(index, a, a, a); }

void ParticleType_Alpha2(int32_t index, float start, float end) {
  // The midpoint makes both halves of the three-point curve one straight line: from 1 to 0 the
  // middle is 0.5, and a quarter through life gives 0.75.
  ParticleType_Alpha3(index, start, (start + end) * 0.5f, end);
}

void ParticleType_Alpha3(int32_t index, float a1, float a2, float a3) {
  if (CParticleType* t = ParticleType_Get(index)) {
    t->alpha[0] = a1;
    t->alpha[1] = a2;
    t->alpha[2] = a3;
  }
}

void ParticleType_Blend(int32_t index, bool additive) {
  if (CParticleType* t = ParticleType_Get(index)) t->additive = additive;
}

int32_t ParticleType_Count() {
  int32_t n = 0;
  for (int32_t i = 0; i < g_typeSlots; ++i) n += g_types[i] != nullptr;
  return n;
}

void ParticleType_FreeAll() {
  for (int32_t i = 0; i < g_typeSlots; ++i) MemFree(g_types[i]);
  MemFree(g_types);
  g_types = nullptr;
  g_typeSlots = g_typeCapacity = g_typeFree = 0;
  g_EffectTypesMade = false;
}

// ---- Rules --------------------------------------------------------------------------

float Particle_RangeValue(float min, float max) {
  // An empty or reversed range, such as 5 to 2, gives the minimum and uses up no random number.
  const float d = max - min;
  // A width that is not a number is no positive width either: the minimum.
  if (!(d > 0.0f)) return min;
  return static_cast<float>(min + d * Random_Real(1.0));
}

void Particle_ComputeColour(const CParticleType& t, CParticle* p) {
  const int32_t* c = t.colour;
  // Birth case: Particle_Init sets age to 0 before calling. Modes 3 to 5 choose their colour here
  // alone, and later calls leave it untouched.
  if (p->age < 1 || p->life < 1) {
    switch (t.colourMode) {
      case 0:
      case 1:
      case 2: p->colour = c[0]; break;
      case 3: {
        const int64_t r = RangeTruncated(Unsigned(c[0]), Unsigned(c[1]));
        const int64_t g = RangeTruncated(Unsigned(c[2]), Unsigned(c[3]));
        const int64_t b = RangeTruncated(Unsigned(c[4]), Unsigned(c[5]));
        // Red sits in the lowest byte: 255, 128, 0 gives 0x0080FF. Values over 255 wrap, so 300
        // becomes 44.
        p->colour = static_cast<int32_t>((r & 0xFF) | (g & 0xFF) << 8 | (b & 0xFF) << 16);
        break;
      }
      case 4: {
        const int64_t h = RangeTruncated(Unsigned(c[0]), Unsigned(c[1]));
        const int64_t s = RangeTruncated(Unsigned(c[2]), Unsigned(c[3]));
        const int64_t v = RangeTruncated(Unsigned(c[4]), Unsigned(c[5]));
        const ColourHSV hsv = Colour_ClampHSV(static_cast<float>(h), static_cast<float>(s), static_cast<float>(v));
        p->colour = static_cast<int32_t>(Colour_FromHSV(hsv.h, hsv.s, hsv.v));
        break;
      }
      case 5:
        p->colour = static_cast<int32_t>(Colour_Merge(static_cast<uint32_t>(c[0]), static_cast<uint32_t>(c[1]),
                                                      Random_Real(1.0)));
        break;
      default: break;
    }
    return;
  }
  const float a = static_cast<float>(p->age), life = static_cast<float>(p->life);
  if (t.colourMode == 1) {
    const float f = std::fmin(1.0f, a / life);
    p->colour = static_cast<int32_t>(Colour_Merge(static_cast<uint32_t>(c[0]), static_cast<uint32_t>(c[1]), f));
  } else if (t.colourMode == 2) {
    // f runs from 0 to 2 over the life, one unit for each pair of colours. At age 75 of 100 it is
    // 1.5, halfway between the second and third.
    const float f = std::fmin(2.0f, 2.0f * a / life);
    p->colour = f < 1.0f ? static_cast<int32_t>(Colour_Merge(uint32_t(c[0]), uint32_t(c[1]), f))
                         : static_cast<int32_t>(Colour_Merge(uint32_t(c[1]), uint32_t(c[2]), f - 1.0f));
  }
}

float Particle_AlphaAt(const CParticleType& t, int32_t age, int32_t life) {
  // Avoids dividing by zero. A newborn held back from ageing can get here with a life of 0.
  if (life < 1) return t.alpha[1];
  const float f = 2.0f * static_cast<float>(age) / static_cast<float>(life);
  if (f < 1.0f) return (1.0f - f) * t.alpha[0] + f * t.alpha[1];
  return (2.0f - f) * t.alpha[1] + (f - 1.0f) * t.alpha[2];
}

// A triangle wave from -1 up to 1 and back. With period 20, phases 0, 5, 10 and 15 give -1, 0, 1
// and 0.
float Particle_Wiggle(int32_t period, int64_t phase) {
  int64_t k = phase % period;
  // The remainder of a negative phase is negative in C++; adding the period brings it back into
  // range, as -3 becomes 17 for period 20.
  if (k < 0) k += period;
  const float q = static_cast<float>(k) * 4.0f / static_cast<float>(period);
  const float s = q <= 2.0f ? q : 4.0f - q;
  return s - 1.0f;
}
