// Pending instance lists: object changes, depth changes, activations and
// particle-system depth changes that events ask for while the frame's passes
// walk the room's lists. UpdateActiveLists applies them between the phases,
// when no pass is walking a list. Destroyed instances are not queued: they
// are marked and removed from the room before drawing.
//
// The first three lists belong to the instance layer (an instance drops out
// of them when it is deleted); the particle-depth list lives here.
#pragma once

#include <cstdint>

class CInstance;
struct InstanceList;

struct ParticleDepthList {
  int32_t* items;
  int32_t capacity;
  int32_t count;
};
extern ParticleDepthList PendingParticleDepthList;
void PendingParticleDepth_Add(int32_t system);
// Drops a destroyed system's queued depth change, so that a system made in its
// slot before the lists are applied is not moved by it.
void PendingParticleDepth_Remove(int32_t system);

// What applying the lists needs of the layers above the room: the activation
// pass of the current room, the layer move of an instance whose depth changed
// (second-generation rooms) and a particle system's new depth. Until the room
// layer registers, there is no current room and so no activation to apply;
// until the layer system registers, depth changes reorder the room's active
// list as rooms without layers do; until particles register, a particle depth
// change has no system to move.
struct PendingListHooks {
  void (*applyActivations)();
  void (*layerDepthChanged)(CInstance* instance);
  void (*particleApplyDepth)(int32_t system);
};
void PendingLists_SetHooks(const PendingListHooks* hooks);
const PendingListHooks& PendingLists_Hooks();

// The snapshot flags of the activation walks: raised when an instance's
// activation changes (both), when an instance is destroyed (the one of the
// list it is in), when an instance is freed and when a room ends or starts
// (both); the walks clear them as they rebuild their snapshots of the active
// and deactivated instances.
extern bool g_ActiveListChanged;
extern bool g_DeactivatedListChanged;
void PendingLists_RequestSnapshots();
// Raises the flag of the list a destroyed instance was in (deactivated or
// active), so that no later walk hands out the instance from an old snapshot.
void PendingLists_InstanceGone(const CInstance* instance);

// Empties the object-change and depth-change lists (early start-up).
void PendingLists_Init();
// Applies and empties the four lists: activations, object changes, depth
// changes, particle depths.
void UpdateActiveLists();
// Re-inserts an instance into the active list by depth: after the last
// instance (from the tail) whose sort depth is not greater than its depth.
void PendingLists_InsertByDepth(InstanceList* list, CInstance* instance);
// Inserts each instance as PendingLists_InsertByDepth would, one after the
// other in the given order, in one pass over a list kept in depth order.
void PendingLists_InsertManyByDepth(InstanceList* list, CInstance* const* instances, int32_t count);
// Takes an instance out of a room list; nothing when it is not on it.
void PendingLists_Unlink(InstanceList* list, CInstance* instance);
