// The physics built-ins and the world-level particle operations they call.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>

class CPhysicsWorld;
class IBuffer;
struct PhysicsParticleGroup;
struct PhysicsParticleGroupDef;

#include "Physics/Physics_Main.h"

int32_t Physics_FunctionCount();
const char* Physics_FunctionName(int32_t n);
void Physics_BindVariables();

// Particle groups by slot.
PhysicsParticleGroup* Physics_GetParticleGroup(CPhysicsWorld* world, int32_t slot);
PhysicsParticleGroupDef& Physics_GroupDefinition(CPhysicsWorld* world);
void Physics_BeginParticleGroup(CPhysicsWorld* world, uint32_t flags, uint32_t groupFlags, int32_t colour,
                                int32_t category, float x, float y, float angle, float vx, float vy,
                                float angularVelocity, float alpha, float strength);
// The slot of the new group; -1 (with a message) when the description has no
// shape that can hold particles.
int32_t Physics_EndParticleGroup(CPhysicsWorld* world);
void Physics_JoinParticleGroups(CPhysicsWorld* world, int32_t a, int32_t b);
void Physics_DeleteParticleGroup(CPhysicsWorld* world, int32_t slot);
// 0 mass, 1 inertia, 2/3 centre x/y, 4/5 velocity x/y, 6 angular velocity,
// 7/8 position x/y, 9 angle, 10 group flags; 0 for a free or invalid slot.
double Physics_ParticleGroupQuery(CPhysicsWorld* world, int32_t slot, int query);

// Writes particles first to end - 1 into the buffer and puts its position
// back where it was.
void Physics_WriteParticleData(CPhysicsWorld* world, IBuffer* buffer, uint32_t dataFlags, int32_t first,
                               int32_t end);

// The look of physics_particle_draw_ext; null draws with the particles' own
// colours and the frame's own size.
struct PhysicsParticleLook {
  float xscale, yscale, angle;  // radians
  int32_t colour;
  float alpha;
};
void Physics_DrawParticles(CPhysicsWorld* world, uint32_t typeMask, int32_t category, int32_t sprite, int32_t frame,
                           const PhysicsParticleLook* look);
