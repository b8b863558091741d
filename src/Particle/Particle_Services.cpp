// The particle engine's links to the runner core and the room draw: the
// frame's particle step, the pending depth list, room changes and the
// drawing of systems as layer elements or by depth.
#include "Function/Misc_Routines.h"
#include "Particle/Particle_Main.h"
#include "Room/Draw/Room_DrawHooks.h"
#include "Run/Run_Pending.h"
#include "Run/Run_Services.h"

void Particle_RegisterServices() {
  RunParticleHooks run = Run_ParticleHooks();
  run.updateAll = ParticleSystem_UpdateAll;
  run.clearEffects = Effect_Clear;
  run.roomStart = ParticleSystem_RoomStart;
  run.roomEnd = ParticleSystem_RoomEnd;
  run.roomReplacing = ParticleSystem_RoomReplacing;
  Run_SetParticleHooks(&run);

  PendingListHooks pending = PendingLists_Hooks();
  pending.particleApplyDepth = ParticleSystem_ApplyDepth;
  PendingLists_SetHooks(&pending);

  RoomDrawHooks draw = RoomDraw_Hooks();
  draw.particleSystemDraw = ParticleSystem_DrawAutomatic;
  draw.particleNextDepth = ParticleSystem_NextDepthBelow;
  draw.particleDrawDepth = ParticleSystem_DrawAtDepth;
  RoomDraw_SetHooks(&draw);

  Debug_SetResourceCounter(ResourceKind::ParticleSystems, ParticleSystem_Count);
  Debug_SetResourceCounter(ResourceKind::ParticleTypes, ParticleType_Count);
  Debug_SetResourceCounter(ResourceKind::ParticleEmitters, ParticleEmitter_LiveCount);
}
