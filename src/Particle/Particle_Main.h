// The particle engine: particle types (the recipes), particle systems (the
// containers, with their layer elements in rooms built of layers), the
// particles and emitters inside a system, the step that ages, spawns, moves
// and recolours them, and their drawing.
//
// Invariants:
// - The type table and the system table are arrays of owned records; a slot
//   holding no record is free, and an index is its slot. New records take the
//   lowest free slot, or one slot added at the end.
// - A system's live particles are the first `count` entries of its particle
//   array, oldest first; `capacity` is the length of that array (it grows by
//   half its length, at least 100 and at least what a burst needs at once).
// - A system's emitter array only grows, by one; destroyed emitters keep their
//   slot (exists false) until a new emitter reuses it. ParticleEmitter_LiveCount
//   counts the existing emitters of every system.
// - A particle refers to its type by index only: a destroyed type's particles
//   keep ageing but do not move, recolour, draw or spawn.
// - Every random draw comes from the runner's generator in a fixed order, so a
//   seeded run makes the same particles.
#pragma once

#include <cstdint>

// ---- Types ---------------------------------------------------------------------------

struct CParticleType {
  int32_t sprite;
  bool animate;
  bool stretch;
  bool randomImage;
  int32_t shape;
  float sizeMin, sizeMax, sizeIncrement, sizeWiggle;
  float xScale, yScale;
  int32_t lifeMin, lifeMax;
  int32_t deathType, deathNumber;
  int32_t stepType, stepNumber;
  float speedMin, speedMax, speedIncrement, speedWiggle;
  float directionMin, directionMax, directionIncrement, directionWiggle;
  float gravityAmount, gravityDirection;
  float orientationMin, orientationMax, orientationIncrement, orientationWiggle;
  bool orientationRelative;
  int32_t colourMode;
  int32_t colour[6];
  float alpha[3];
  bool additive;
};

constexpr int32_t kParticleShapeCount = 14;

int32_t ParticleType_Create();
void ParticleType_Destroy(int32_t index);
bool ParticleType_Exists(int32_t index);
// The record of a live type, null for any other index.
CParticleType* ParticleType_Get(int32_t index);
void ParticleType_Clear(int32_t index);
void ParticleType_Shape(int32_t index, int32_t shape);
void ParticleType_Sprite(int32_t index, int32_t sprite, bool animate, bool stretch, bool random);
void ParticleType_Size(int32_t index, float min, float max, float increment, float wiggle);
void ParticleType_Scale(int32_t index, float x, float y);
void ParticleType_Life(int32_t index, int32_t min, int32_t max);
void ParticleType_Step(int32_t index, int32_t number, int32_t type);
void ParticleType_Death(int32_t index, int32_t number, int32_t type);
void ParticleType_Speed(int32_t index, float min, float max, float increment, float wiggle);
void ParticleType_Direction(int32_t index, float min, float max, float increment, float wiggle);
void ParticleType_Orientation(int32_t index, float min, float max, float increment, float wiggle, bool relative);
void ParticleType_Gravity(int32_t index, float amount, float direction);
void ParticleType_Colour1(int32_t index, int32_t colour);
void ParticleType_Colour2(int32_t index, int32_t start, int32_t end);
void ParticleType_Colour3(int32_t index, int32_t start, int32_t middle, int32_t end);
void ParticleType_ColourRGB(int32_t index, int32_t rmin, int32_t rmax, int32_t gmin, int32_t gmax, int32_t bmin,
                            int32_t bmax);
void ParticleType_ColourHSV(int32_t index, int32_t hmin, int32_t hmax, int32_t smin, int32_t smax, int32_t vmin,
                            int32_t vmax);
void ParticleType_ColourMix(int32_t index, int32_t colour1, int32_t colour2);
void ParticleType_Alpha1(int32_t index, float a);
void ParticleType_Alpha2(int32_t index, float start, float end);
void ParticleType_Alpha3(int32_t index, float a1, float a2, float a3);
void ParticleType_Blend(int32_t index, bool additive);
int32_t ParticleType_Count();
// Frees every type and the table, and makes the built-in effects build their
// types again.
void ParticleType_FreeAll();

// ---- Particles and emitters ------------------------------------------------------------

struct CParticle {
  bool alive;
  int32_t type;
  int32_t age;
  int32_t life;
  float x, y;
  float xPrevious, yPrevious;
  float speed;
  float direction;
  float orientation;
  int32_t colour;
  float alpha;
  float size;
  int32_t imageOffset;
  int32_t seed;
};

struct CParticleEmitter {
  bool exists;
  int32_t streamNumber;
  float xMin, xMax, yMin, yMax;
  int32_t distribution;  // 0 linear, 1 gaussian, 2 inverse gaussian
  int32_t shape;         // 0 rectangle, 1 ellipse, 2 diamond, 3 line
  int32_t streamType;
};

// The uniform birth range: min when max - min is not above 0.
float Particle_RangeValue(float min, float max);
// The particle's colour from its type's colour mode, at birth or over life.
void Particle_ComputeColour(const CParticleType& type, CParticle* particle);
// The alpha over life.
float Particle_AlphaAt(const CParticleType& type, int32_t age, int32_t life);
// The triangle wave between -1 and +1 with period P at phase k.
float Particle_Wiggle(int32_t period, int64_t phase);
void Particle_Init(int32_t type, CParticle* particle, float x, float y);
float Particle_RandomRange(float min, float max, int32_t distribution);
float Particle_DirectionFromVector(float vx, float vy);
void Particle_VectorFromDirection(float direction, float speed, float* vx, float* vy);

void ParticleSystem_CreateParticles(int32_t system, int32_t type, float x, float y, int32_t count);
void ParticleSystem_CreateParticlesColour(int32_t system, int32_t type, float x, float y, int32_t colour,
                                          int32_t count);
void ParticleSystem_ClearParticles(int32_t system);
int32_t ParticleSystem_ParticleCount(int32_t system);
int32_t ParticleEmitter_Create(int32_t system);
void ParticleEmitter_Destroy(int32_t system, int32_t emitter);
void ParticleEmitter_DestroyAll(int32_t system);
bool ParticleEmitter_Exists(int32_t system, int32_t emitter);
void ParticleEmitter_Clear(int32_t system, int32_t emitter);
void ParticleEmitter_Region(int32_t system, int32_t emitter, float xMin, float xMax, float yMin, float yMax,
                            int32_t shape, int32_t distribution);
void ParticleEmitter_Burst(int32_t system, int32_t emitter, int32_t type, int32_t number);
void ParticleEmitter_Stream(int32_t system, int32_t emitter, int32_t type, int32_t number);
int32_t ParticleEmitter_LiveCount();
void ParticleSystem_Update(int32_t system);
void ParticleSystem_UpdateAll();

// ---- Systems ----------------------------------------------------------------------------

struct CParticleSystem {
  int32_t capacity;
  CParticle* particles;
  int32_t count;
  int32_t emitterCapacity;
  CParticleEmitter* emitters;
  int32_t emitterCount;
  // No free emitter slot lies below this one.
  int32_t emitterFree;
  bool oldestFirst;
  float depth;
  float x, y;
  bool automaticUpdate;
  bool automaticDraw;
  int32_t elementId;
  bool destroyAtRoomEnd;
  // The depth walk that last drew it (rooms without layers).
  uint32_t walkDrawn;
};

int32_t ParticleSystem_Create(int32_t layerId, bool persistent);
bool ParticleSystem_Exists(int32_t index);
CParticleSystem* ParticleSystem_Get(int32_t index);
int32_t ParticleSystem_Count();
// The number of slots of the system table (free ones included).
int32_t ParticleSystem_SlotCount();
void ParticleSystem_Clear(int32_t index);
void ParticleSystem_Destroy(int32_t index);
void ParticleSystem_DestroyAll();
void ParticleSystem_SetDrawOrder(int32_t index, bool oldestFirst);
void ParticleSystem_SetDepth(int32_t index, float depth);
void ParticleSystem_ApplyDepth(int32_t index);
void ParticleSystem_SetPosition(int32_t index, float x, float y);
void ParticleSystem_SetAutomaticUpdate(int32_t index, bool on);
void ParticleSystem_SetAutomaticDraw(int32_t index, bool on);
int32_t ParticleSystem_GetLayer(int32_t index);
void ParticleSystem_SetLayer(int32_t index, int32_t layerId);
void ParticleSystem_RoomEnd();
// A load replaces the room: as RoomEnd, but no system is destroyed.
void ParticleSystem_RoomReplacing();
void ParticleSystem_RoomStart();
void Particles_Init();

// ---- Drawing and shape images -------------------------------------------------------------

void ParticleSystem_Draw(int32_t system);
void ParticleSystem_DrawAutomatic(int32_t system);
float ParticleSystem_MaxDepth();
float ParticleSystem_NextDepthBelow(float x);
void ParticleSystem_DrawAtDepth(float x);
void ParticleSystem_DrawRange(int32_t system, int32_t first, int32_t end, int32_t step);
void ParticleShapes_CreateTextures();
void ParticleShapes_FindEmbedded();
void Particles_Shutdown();

// ---- Built-in effects ---------------------------------------------------------------------

void Effect_Create(bool below, int32_t kind, int32_t size, int32_t colour, float x, float y);
void Effect_Clear();
void Effect_EnsureSystems();
float Effect_SpeedFactor();
// The two effect systems' indices (-1 before the first effect).
int32_t Effect_BelowSystem();
int32_t Effect_AboveSystem();
// Cleared by ParticleType_FreeAll.
extern bool g_EffectTypesMade;

// ---- Built-ins and services -----------------------------------------------------------------

void Particle_RegisterFunctions();
// The frame step, the pending depth list, room changes and the room draw
// reach the particle engine through their hooks, registered here.
void Particle_RegisterServices();
