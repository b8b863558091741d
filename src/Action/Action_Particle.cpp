// The particle actions: one particle system of the actions' own (made on
// first use, persistent, on no layer), with 16 numbered slots for particle
// types and 16 for emitters, each filled on first use. A slot number outside
// 0..15 names no slot: the action reports it and does nothing.
#include <cstdio>

#include "Action/Action_Internal.h"
#include "Action/Action_Main.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Particle/Particle_Main.h"

namespace {

// Holds ids only, with -1 for nothing made yet. The system and the slots are separate state: a
// particle type can outlive the system, so clearing one field must not be taken to clear the
// others.
struct ActionParticles {
  int32_t system = -1;
  int32_t types[kActionParticleSlots];
  int32_t emitters[kActionParticleSlots];
  ActionParticles() { ForgetSlots(); }
  // Only the ids are dropped; nothing is destroyed here. The next use of a slot finds -1 and makes
  // a new type or emitter.
  void ForgetSlots() {
    for (int32_t n = 0; n < kActionParticleSlots; ++n) types[n] = emitters[n] = -1;
  }
};
ActionParticles g_actionParticles;

// Each action that needs a system goes through here, so scripts may use particles without creating
// a system first. After F_PartSystDestroy has put -1 back, the next call makes a new one.
int32_t System() {
  if (g_actionParticles.system == -1) g_actionParticles.system = ParticleSystem_Create(-1, true);
  return g_actionParticles.system;
}

bool SlotOk(int32_t slot, const char* what) {
  // The upper bound is exclusive: 15 passes, 16 and -1 are reported. This check must come before
  // the slot number is used as an index, because it comes straight from the script.
  if (slot >= 0 && slot < kActionParticleSlots) return true;
  char text[160];
  snprintf(text, sizeof text, "%s: %s slot %d is outside 0..%d.", Function_CurrentName(), what, slot,
           kActionParticleSlots - 1);
  Error_Report(text, false);
  return false;
}

// The slot's particle type, made when the slot is empty; -1 for a bad slot.
int32_t TypeOfSlot(int32_t slot) {
  // Called for its effect alone. It runs before the slot check, so even an action with a bad slot
  // number leaves a system behind.
  System();
  if (!SlotOk(slot, "particle type")) return -1;
  // A reference, so that the id made below is stored in the slot and the next action on the same
  // slot changes the same type.
  int32_t& type = g_actionParticles.types[slot];
  if (type == -1) type = ParticleType_Create();
  return type;
}

}  // namespace

// These three only look and never create: -1 means that nothing has been made or that it was
// dropped.
int32_t ActionParticles_System() { return g_actionParticles.system; }
int32_t ActionParticles_Type(int32_t slot) {
  // A slot outside the range gives -1 without a report, so the caller can't tell it from an empty
  // slot.
  return slot >= 0 && slot < kActionParticleSlots ? g_actionParticles.types[slot] : -1;
}
int32_t ActionParticles_Emitter(int32_t slot) {
  return slot >= 0 && slot < kActionParticleSlots ? g_actionParticles.emitters[slot] : -1;
}

namespace actions {

ACTION_HANDLER(F_PartSystCreate) {
  const float depth = F(args, 0);
  const int32_t system = System();
  ParticleSystem_Clear(system);
  ParticleSystem_SetDepth(system, depth);
  // Empties the 16 type slots as well as the 16 emitter slots, so types set up before this action
  // have to be set up again afterwards.
  g_actionParticles.ForgetSlots();
}

ACTION_HANDLER(F_PartSystDestroy) {
  // Looks at the field and not at System(), which would make a system just to destroy it.
  if (g_actionParticles.system == -1) return;
  ParticleSystem_Destroy(g_actionParticles.system);
  g_actionParticles.system = -1;
  // Emitters belong to the system and went with it; particle types do not.
  for (int32_t& emitter : g_actionParticles.emitters) emitter = -1;
}

// Removes the particles but keeps the system, the types and the emitters, so emission can go on
// with the same slots.
ACTION_HANDLER(F_PartSystClear) {
  if (g_actionParticles.system != -1) ParticleSystem_ClearParticles(g_actionParticles.system);
}

ACTION_HANDLER(F_PartTypeCreateOld) {
  const int32_t type = TypeOfSlot(I(args, 0));
  if (type == -1) return;
  ParticleType_Shape(type, I(args, 1));
  // This form has no argument for growth and passes 0 for it; F_PartTypeCreate takes it from
  // argument 5.
  ParticleType_Size(type, F(args, 2), F(args, 3), 0.0f, 0.0f);
  ParticleType_Colour2(type, I(args, 4), I(args, 5));
}

ACTION_HANDLER(F_PartTypeCreate) {
  const int32_t type = TypeOfSlot(I(args, 0));
  if (type == -1) return;
  ParticleType_Shape(type, I(args, 1));
  ParticleType_Sprite(type, I(args, 2), true, false, false);
  ParticleType_Size(type, F(args, 3), F(args, 4), F(args, 5), 0.0f);
}

ACTION_HANDLER(F_PartTypeColour) {
  const int32_t type = TypeOfSlot(I(args, 0));
  if (type == -1) return;
  // The same two colours are used either way; argument 1 only picks how. Nonzero goes to Colour2
  // and 0 to ColourMix.
  if (I(args, 1) != 0)
    ParticleType_Colour2(type, I(args, 2), I(args, 3));
  else
    ParticleType_ColourMix(type, I(args, 2), I(args, 3));
  ParticleType_Alpha2(type, F(args, 4), F(args, 5));
}

ACTION_HANDLER(F_PartTypeLife) {
  const int32_t type = TypeOfSlot(I(args, 0));
  if (type != -1) ParticleType_Life(type, I(args, 1), I(args, 2));
}

ACTION_HANDLER(F_PartTypeSpeed) {
  const int32_t type = TypeOfSlot(I(args, 0));
  if (type == -1) return;
  // Argument 5 is given as a slowdown, while the particle type takes a change per step, so the
  // sign is turned: 0.1 is passed as -0.1. Arguments 3 and 4 belong to the direction call below.
  ParticleType_Speed(type, F(args, 1), F(args, 2), -F(args, 5), 0.0f);
  ParticleType_Direction(type, F(args, 3), F(args, 4), 0.0f, 0.0f);
}

ACTION_HANDLER(F_PartTypeGravity) {
  const int32_t type = TypeOfSlot(I(args, 0));
  if (type != -1) ParticleType_Gravity(type, F(args, 1), F(args, 2));
}

ACTION_HANDLER(F_PartTypeSecondary) {
  const int32_t type = TypeOfSlot(I(args, 0));
  const int32_t stepSlot = I(args, 1), deathSlot = I(args, 3);
  // Both slots are checked before anything is set, so a bad death slot does not leave the step
  // half changed. Unlike the main type, these two slots are only read: an empty one passes on its
  // -1 and no type is made for it.
  if (type == -1 || !SlotOk(stepSlot, "step particle type") || !SlotOk(deathSlot, "death particle type")) return;
  ParticleType_Step(type, I(args, 2), g_actionParticles.types[stepSlot]);
  ParticleType_Death(type, I(args, 4), g_actionParticles.types[deathSlot]);
}

ACTION_HANDLER(F_PartEmitCreate) {
  const int32_t system = System();
  const int32_t slot = I(args, 0);
  if (!SlotOk(slot, "emitter")) return;
  int32_t& emitter = g_actionParticles.emitters[slot];
  // An emitter already in the slot is kept and only gets the new region, so repeating the action
  // moves it and does not add a second one.
  if (emitter == -1) emitter = ParticleEmitter_Create(system);
  ParticleEmitter_Region(system, emitter, F(args, 2), F(args, 3), F(args, 4), F(args, 5), I(args, 1), 0);
}

ACTION_HANDLER(F_PartEmitDestroy) {
  const int32_t system = System();
  const int32_t slot = I(args, 0);
  if (!SlotOk(slot, "emitter")) return;
  int32_t& emitter = g_actionParticles.emitters[slot];
  // Destroying an empty slot is no error and is not reported.
  if (emitter == -1) return;
  ParticleEmitter_Destroy(system, emitter);
  // Without this the slot would keep the id of a destroyed emitter, and a later burst would pass
  // the check in EmitFromSlot.
  emitter = -1;
}

namespace {
// Burst and stream differ only in the particle call made at the end, so that function is a
// template argument and both share the same checks in the same order.
template <void (*Emit)(int32_t, int32_t, int32_t, int32_t)>
void EmitFromSlot(Args args) {
  const int32_t system = System();
  const int32_t slot = I(args, 0), typeSlot = I(args, 1), count = I(args, 2);
  if (!SlotOk(slot, "emitter")) return;
  // Emitters are not made on demand here, because only F_PartEmitCreate knows the region they
  // need.
  if (g_actionParticles.emitters[slot] == -1) {
    Error_Report("The particle emitter must first be created.", false);
    return;
  }
  if (!SlotOk(typeSlot, "particle type")) return;
  // The type slot is read as it is and not filled: a type has to be set up by one of the type
  // actions first, or -1 is passed on.
  Emit(system, g_actionParticles.emitters[slot], g_actionParticles.types[typeSlot], count);
}
}  // namespace

ACTION_HANDLER(F_PartEmitBurst) { EmitFromSlot<ParticleEmitter_Burst>(args); }
ACTION_HANDLER(F_PartEmitStream) { EmitFromSlot<ParticleEmitter_Stream>(args); }

}  // namespace actions
