// What the room draw reaches in parts of the runner that are not built yet:
// shaders (a layer's shader is set around its drawing) and particle systems
// (drawn as layer elements, and by depth in rooms without layers). Until an
// owner registers an entry, no shader is set and no particle system exists.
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
