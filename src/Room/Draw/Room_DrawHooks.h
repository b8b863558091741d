// What the room draw reaches through hooks: particle systems (subsystem 13,
// above it: drawn as layer elements, and by depth in rooms without layers)
// and the layer's shader set around its drawing (the graphics back end; the
// draw tests put their own step there). Startup_RegisterServices registers
// them (RegisterShaderServices, Particle_RegisterServices). Until an owner
// registers an entry, no shader is set and no particle system exists.
#pragma once

#include <cstdint>

struct RoomDrawHooks {
  void (*shaderSet)(int32_t shader);
  void (*shaderReset)();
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
