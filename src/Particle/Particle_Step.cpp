// Particles and emitters inside a system, and the step: ageing (with the
// death and step spawns), moving, the looks (size, colour, alpha), then the
// emitters' streams.
//
// Particles are stored by value in the system's array; the live ones are the
// first `count`, oldest first. Creation may grow the array, so no pointer to
// a particle is held across a creation. Particles born during the ageing pass
// (death and step spawns) are aged by the same pass, so a child of life 1 dies
// before it is ever drawn. Only a newborn that would surely spawn in turn and
// whose own type already stands among the newborns of its line (a type that
// dies or steps into itself, directly or through others) waits for the next
// pass: such a line would otherwise make generation after generation without
// end. With the wait a line that always spawns is at most one longer than
// there are types; one that goes on by a chance of 1 in 2 or less ends by
// chance, as soon as a throw fails.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "Base/Console.h"
#include "Base/Random.h"
#include "Code/Code_Error.h"
#include "Code/Code_Services.h"
#include "Particle/Particle_Main.h"
#include "Platform/MemoryManager.h"

namespace {

constexpr float kDegToRad = 3.1415927f / 180.0f;
// The least growth of a particle array; past it the array grows by half its
// size, so that particles made one by one are copied O(1) times each.
constexpr int64_t kParticleGrowth = 100;

int32_t g_liveEmitters = 0;

// Whether `more` particles fit beside the live ones in what the machine's
// memory and swap can hold; when not, a line says so and none are made. Made
// one at a time, such a count would fill the memory for minutes and then end
// the process part way.
bool ParticlesFit(const CParticleSystem* s, int64_t more) {
  const int64_t wanted = int64_t(s->count) + more;
  if (wanted > INT32_MAX) {
    ReleaseConsole.Output("part_particles_create :: %lld particles are more than a system can hold\n",
                          static_cast<long long>(more));
    return false;
  }
  if (static_cast<uint64_t>(wanted) <= MemoryManager_MachineBytes() / sizeof(CParticle)) return true;
  ReleaseConsole.Output("part_particles_create :: %lld particles need more memory than this machine has\n",
                        static_cast<long long>(more));
  return false;
}

// Room for at least `slots` particles afterwards.
void ReserveParticles(CParticleSystem* s, int64_t slots) {
  if (slots <= s->capacity) return;
  const int64_t step = std::max<int64_t>(kParticleGrowth, s->capacity / 2);
  slots = std::min<int64_t>(std::max<int64_t>(slots, int64_t(s->capacity) + step), INT32_MAX);
  const size_t bytes = static_cast<size_t>(slots) * sizeof(CParticle);
  s->particles = static_cast<CParticle*>(MemRealloc(s->particles, bytes));
  s->capacity = static_cast<int32_t>(slots);
}

CParticleEmitter* LiveEmitter(int32_t system, int32_t emitter) {
  CParticleSystem* s = ParticleSystem_Get(system);
  if (s == nullptr || emitter < 0 || emitter >= s->emitterCount || !s->emitters[emitter].exists) return nullptr;
  return &s->emitters[emitter];
}

// A spawn of number n: n particles, or for n < 0 one with a chance of 1 in |n|.
int32_t SpawnCount(int32_t n) {
  if (n > 0) return n;
  if (n < 0) {
    const double magnitude = -static_cast<double>(n);
    return static_cast<int64_t>(magnitude * Random_Real(1.0)) == 0 ? 1 : 0;
  }
  return 0;
}

// For each particle born in the current ageing pass (by its place after the
// particles the pass began with), the particle that made it.
std::vector<int32_t> g_madeBy;

// Whether the newborn at `i` has a particle of its own type above it among
// the newborns of its line: the particle that made it while that was born in
// this pass too, that one's maker, and so on. The particle the pass began with
// does not count: a child of its type is aged like any other, and a line that
// repeats a type is still stopped one generation later.
bool RepeatsItsLine(const CParticleSystem* s, int32_t existing, int32_t i) {
  const int32_t type = s->particles[i].type;
  for (int32_t maker = g_madeBy[size_t(i - existing)]; maker >= existing; maker = g_madeBy[size_t(maker - existing)])
    if (s->particles[maker].type == type) return true;
  return false;
}

// Whether a spawn of number n always makes a particle: a count, or a chance
// of 1 in 1. A chain carried on by a lesser chance ends within the pass.
bool AlwaysSpawns(int32_t n) { return n > 0 || n == -1; }

// Whether ageing the particle now would surely make particles: a death spawn
// when it is about to die, else a step spawn.
bool SurelySpawns(const CParticle& p) {
  const CParticleType* t = ParticleType_Get(p.type);
  if (t == nullptr) return false;
  return AlwaysSpawns(p.age + 1 >= p.life ? t->deathNumber : t->stepNumber);
}

void Spawn(int32_t index, CParticleSystem* s, int32_t existing, int32_t maker, int32_t type, float x, float y,
           int32_t n) {
  ParticleSystem_CreateParticles(index, type, x, y, n);
  g_madeBy.resize(size_t(s->count - existing), maker);
}

void AgeParticles(int32_t index, CParticleSystem* s) {
  bool anyDead = false;
  const int32_t existing = s->count;
  g_madeBy.clear();
  for (int32_t i = 0; i < s->count; ++i) {
    if (i >= existing && SurelySpawns(s->particles[i]) && RepeatsItsLine(s, existing, i)) continue;
    CParticle& p = s->particles[i];
    const int32_t typeIndex = p.type;
    const CParticleType* t = ParticleType_Get(typeIndex);
    ++p.age;
    const float x = p.x, y = p.y;
    if (p.age >= p.life) {
      p.alive = false;
      anyDead = true;
      if (t != nullptr) {
        const int32_t n = SpawnCount(t->deathNumber);
        if (n > 0) Spawn(index, s, existing, i, t->deathType, x, y, n);
      }
      continue;
    }
    if (t == nullptr || t->stepNumber == 0) continue;
    const int32_t n = SpawnCount(t->stepNumber);
    if (n <= 0) continue;
    if (t->stepType == typeIndex) {
      Error_Report("Error: a particle cannot spawn another of the same type", false);
      continue;
    }
    Spawn(index, s, existing, i, t->stepType, x, y, n);
  }
  if (!anyDead) return;
  int32_t live = 0;
  for (int32_t i = 0; i < s->count; ++i) {
    if (!s->particles[i].alive) continue;
    if (live != i) s->particles[live] = s->particles[i];
    ++live;
  }
  s->count = live;
}

// Moving and then the looks (size, colour, alpha) of each particle: each
// particle's move and looks depend on it alone, so one walk does both.
void MoveAndUpdateLooks(CParticleSystem* s) {
  int32_t lastType = -1;
  const CParticleType* t = nullptr;
  for (int32_t i = 0; i < s->count; ++i) {
    CParticle& p = s->particles[i];
    if (p.type != lastType || t == nullptr) {
      lastType = p.type;
      t = ParticleType_Get(p.type);
    }
    if (t == nullptr) continue;
    p.xPrevious = p.x;
    p.yPrevious = p.y;
    p.speed += t->speedIncrement;
    if (!(p.speed >= 0.0f)) p.speed = 0.0f;
    p.direction += t->directionIncrement;
    p.orientation += t->orientationIncrement;
    if (t->gravityAmount != 0.0f) {
      const float d = p.direction * kDegToRad, g = t->gravityDirection * kDegToRad;
      const float vx = std::cos(d) * p.speed + std::cos(g) * t->gravityAmount;
      const float vy = -std::sin(d) * p.speed - std::sin(g) * t->gravityAmount;
      p.direction = Particle_DirectionFromVector(vx, vy);
      p.speed = std::sqrt(vx * vx + vy * vy);
    }
    float speed = p.speed, direction = p.direction;
    if (t->speedWiggle != 0.0f) speed += t->speedWiggle * Particle_Wiggle(20, int64_t(p.age) + 4 * int64_t(p.seed));
    if (t->directionWiggle != 0.0f)
      direction += t->directionWiggle * Particle_Wiggle(24, int64_t(p.age) + 3 * int64_t(p.seed));
    const float a = direction * kDegToRad;
    p.x += std::cos(a) * speed;
    p.y -= std::sin(a) * speed;

    p.size += t->sizeIncrement;
    if (p.size < 0.0f) p.size = 0.0f;
    if (t->colourMode == 1 || t->colourMode == 2) Particle_ComputeColour(*t, &p);
    p.alpha = Particle_AlphaAt(*t, p.age, p.life);
  }
}

}  // namespace

// ---- Particles -------------------------------------------------------------------------

void Particle_Init(int32_t type, CParticle* p, float x, float y) {
  const CParticleType& t = *ParticleType_Get(type);
  p->alive = true;
  p->type = type;
  p->age = 0;
  p->x = p->xPrevious = x;
  p->y = p->yPrevious = y;
  p->speed = Particle_RangeValue(t.speedMin, t.speedMax);
  p->direction = Particle_RangeValue(t.directionMin, t.directionMax);
  p->orientation = Particle_RangeValue(t.orientationMin, t.orientationMax);
  const float life = Particle_RangeValue(static_cast<float>(t.lifeMin), static_cast<float>(t.lifeMax));
  p->life = std::isfinite(life) && std::fabs(life) < 2147483520.0f ? static_cast<int32_t>(life) : t.lifeMin;
  Particle_ComputeColour(t, p);
  p->alpha = t.alpha[0];
  p->size = Particle_RangeValue(t.sizeMin, t.sizeMax);
  p->imageOffset = t.randomImage ? static_cast<int32_t>(Random_Int(10000)) : 0;
  p->seed = static_cast<int32_t>(Random_Int(100000));
}

void ParticleSystem_CreateParticles(int32_t system, int32_t type, float x, float y, int32_t count) {
  CParticleSystem* s = ParticleSystem_Get(system);
  if (s == nullptr) {
    ReleaseConsole.Output("part_particles_create :: particle system does not exist!");
    return;
  }
  if (!ParticleType_Exists(type)) {
    ReleaseConsole.Output("part_particles_create :: particle type does not exist!");
    return;
  }
  if (count <= 0 || !ParticlesFit(s, count)) return;
  ReserveParticles(s, int64_t(s->count) + count);  // the whole count at once, as a burst does
  for (int32_t k = 0; k < count; ++k) {
    CParticle* p = &s->particles[s->count++];
    memset(static_cast<void*>(p), 0, sizeof *p);
    Particle_Init(type, p, x, y);
  }
}

void ParticleSystem_CreateParticlesColour(int32_t system, int32_t type, float x, float y, int32_t colour,
                                          int32_t count) {
  CParticleSystem* s = ParticleSystem_Get(system);
  const int32_t before = s != nullptr ? s->count : 0;
  ParticleSystem_CreateParticles(system, type, x, y, count);
  if (s == nullptr) return;
  for (int32_t i = before; i < s->count; ++i) s->particles[i].colour = colour;
}

void ParticleSystem_ClearParticles(int32_t system) {
  CParticleSystem* s = ParticleSystem_Get(system);
  if (s == nullptr) return;
  MemFree(s->particles);
  s->particles = nullptr;
  s->capacity = s->count = 0;
}

int32_t ParticleSystem_ParticleCount(int32_t system) {
  CParticleSystem* s = ParticleSystem_Get(system);
  return s != nullptr ? s->count : 0;
}

float Particle_RandomRange(float min, float max, int32_t distribution) {
  const float d = max - min;
  if (d <= 0.0f) return min;
  if (distribution != 1 && distribution != 2) return static_cast<float>(min + d * Random_Real(1.0));
  float v;
  for (;;) {
    v = static_cast<float>((Random_Real(1.0) - 0.5) * 6.0);
    const double p = std::exp(-0.5 * v * v);
    if (p > Random_Real(1.0)) break;
  }
  if (distribution == 1) return min + d * (v + 3.0f) * 0.16666667f;
  if (v < 0.0f) v += 6.0f;
  return min + d * v * 0.16666667f;
}

float Particle_DirectionFromVector(float vx, float vy) {
  float direction;
  if (vx != 0.0f) {
    const float a = std::atan2(vy, vx) * 180.0f / 3.1415927f;
    direction = a > 0.0f ? 360.0f - a : -a;
  } else {
    direction = vy <= 0.0f ? 90.0f : 270.0f;
  }
  return direction - 360.0f * std::floor(direction / 360.0f);
}

void Particle_VectorFromDirection(float direction, float speed, float* vx, float* vy) {
  const float d = direction * kDegToRad;
  *vx = std::cos(d) * speed;
  *vy = -std::sin(d) * speed;
}

// ---- Emitters --------------------------------------------------------------------------

void ParticleSystem_ReleaseEmitters(CParticleSystem* s) {
  for (int32_t e = 0; e < s->emitterCount; ++e) g_liveEmitters -= s->emitters[e].exists;
  MemFree(s->emitters);
  s->emitters = nullptr;
  s->emitterCapacity = s->emitterCount = s->emitterFree = 0;
}

int32_t ParticleEmitter_LiveCount() { return g_liveEmitters; }

int32_t ParticleEmitter_Create(int32_t system) {
  CParticleSystem* s = ParticleSystem_Get(system);
  if (s == nullptr) return -1;
  // The lowest free slot, found from the lowest that may be free; the table
  // grows by half its size, so making n emitters copies O(n) of them.
  int32_t slot = s->emitterFree;
  while (slot < s->emitterCount && s->emitters[slot].exists) ++slot;
  if (slot == s->emitterCount) {
    if (slot == s->emitterCapacity) {
      const int32_t capacity = slot + std::max(slot / 2, 4);
      s->emitters = static_cast<CParticleEmitter*>(MemRealloc(s->emitters, sizeof(CParticleEmitter) * size_t(capacity)));
      s->emitterCapacity = capacity;
    }
    s->emitterCount = slot + 1;
  }
  s->emitterFree = slot + 1;
  memset(static_cast<void*>(&s->emitters[slot]), 0, sizeof(CParticleEmitter));
  s->emitters[slot].exists = true;
  ++g_liveEmitters;
  return slot;
}

void ParticleEmitter_Destroy(int32_t system, int32_t emitter) {
  if (CParticleEmitter* e = LiveEmitter(system, emitter)) {
    e->exists = false;
    --g_liveEmitters;
    CParticleSystem* s = ParticleSystem_Get(system);
    s->emitterFree = std::min(s->emitterFree, emitter);
  }
}

void ParticleEmitter_DestroyAll(int32_t system) {
  if (CParticleSystem* s = ParticleSystem_Get(system)) ParticleSystem_ReleaseEmitters(s);
}

bool ParticleEmitter_Exists(int32_t system, int32_t emitter) { return LiveEmitter(system, emitter) != nullptr; }

void ParticleEmitter_Clear(int32_t system, int32_t emitter) {
  if (CParticleEmitter* e = LiveEmitter(system, emitter)) {
    memset(static_cast<void*>(e), 0, sizeof *e);
    e->exists = true;
  }
}

void ParticleEmitter_Region(int32_t system, int32_t emitter, float xMin, float xMax, float yMin, float yMax,
                            int32_t shape, int32_t distribution) {
  if (CParticleEmitter* e = LiveEmitter(system, emitter)) {
    e->xMin = xMin;
    e->xMax = xMax;
    e->yMin = yMin;
    e->yMax = yMax;
    e->shape = shape;
    e->distribution = distribution;
  }
}

void ParticleEmitter_Burst(int32_t system, int32_t emitter, int32_t type, int32_t number) {
  CParticleSystem* s = ParticleSystem_Get(system);
  const CParticleEmitter* e = LiveEmitter(system, emitter);
  if (e == nullptr) return;
  if (number < 0) {
    if (Random_Int(number) != 0) return;
    number = 1;
  }
  if (number == 0 || !ParticlesFit(s, number)) return;
  ReserveParticles(s, int64_t(s->count) + number);
  // The region is copied: creating particles cannot move the emitters, but
  // the copy keeps the loop independent of them.
  const CParticleEmitter r = *e;
  for (int32_t k = 0; k < number; ++k) {
    float fx, fy;
    for (;;) {
      fx = Particle_RandomRange(0.0f, 1.0f, r.distribution);
      fy = Particle_RandomRange(0.0f, 1.0f, r.distribution);
      if (r.distribution == 2 && r.shape != 3) {
        const double r1 = Random_Real(1.0), r2 = Random_Real(1.0);
        if (r1 < 0.5) fx = static_cast<float>(r2);
        else fy = static_cast<float>(r2);
      }
      if (r.shape == 2 && std::fabs(fx - 0.5f) + std::fabs(fy - 0.5f) > 0.5f) continue;
      if (r.shape == 1 && (fx - 0.5f) * (fx - 0.5f) + (fy - 0.5f) * (fy - 0.5f) > 0.25f) continue;
      break;
    }
    if (r.shape == 3) fy = fx;
    ParticleSystem_CreateParticles(system, type, r.xMin + (r.xMax - r.xMin) * fx, r.yMin + (r.yMax - r.yMin) * fy, 1);
  }
}

void ParticleEmitter_Stream(int32_t system, int32_t emitter, int32_t type, int32_t number) {
  CParticleSystem* s = ParticleSystem_Get(system);
  if (s == nullptr) {
    ReleaseConsole.Output("part_emitter_stream :: particle system does not exist!");
    return;
  }
  if (emitter < 0 || emitter >= s->emitterCount) {
    ReleaseConsole.Output("part_emitter_stream :: specified emitter does not exist");
    return;
  }
  s->emitters[emitter].streamType = type;
  s->emitters[emitter].streamNumber = number;
}

// ---- The step ----------------------------------------------------------------------------

void ParticleSystem_Update(int32_t system) {
  CParticleSystem* s = ParticleSystem_Get(system);
  if (s == nullptr) return;
  AgeParticles(system, s);
  MoveAndUpdateLooks(s);
  for (int32_t e = 0; e < s->emitterCount; ++e) {
    const CParticleEmitter& em = s->emitters[e];
    if (em.exists && em.streamNumber != 0) ParticleEmitter_Burst(system, e, em.streamType, em.streamNumber);
  }
}

void ParticleSystem_UpdateAll() {
  const CodeServiceHooks& code = Code_Services();
  const bool profiling = code.profilerOn != nullptr && code.profilerOn() && code.profilerPush != nullptr;
  if (profiling) code.profilerPush(6, 11);
  for (int32_t i = 0; i < ParticleSystem_SlotCount(); ++i) {
    CParticleSystem* s = ParticleSystem_Get(i);
    if (s != nullptr && s->automaticUpdate) ParticleSystem_Update(i);
  }
  if (profiling && code.profilerPop != nullptr) code.profilerPop();
}
