// What the room draw reaches through hooks: the particle systems, which lie
// above it (drawn as layer elements, and by depth in rooms without layers).
// Startup_RegisterServices registers them (Particle_RegisterServices). Until
// the particle layer registers, no particle system exists.
#pragma once

#include <cstdint>

struct RoomDrawHooks {
  // Draws one particle system when its automatic drawing is on.
  void (*particleSystemDraw)(int32_t system);
  // The greatest depth of the automatically drawn particle systems below
  // `below` (the first call passes +infinity); -1e8 or less when none is left.
  float (*particleNextDepth)(float below);
  // Draws the automatically drawn particle systems of one depth.
  void (*particleDrawDepth)(float depth);
};
void RoomDraw_SetHooks(const RoomDrawHooks* hooks);
const RoomDrawHooks& RoomDraw_Hooks();
