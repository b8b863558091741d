// Applying the pending instance lists between the frame's phases.
#include "Run/Run_Pending.h"

#include <algorithm>
#include <vector>

#include "Code/Code_Services.h"
#include "Javascript/Instance.h"
#include "Javascript/Instance_List.h"
#include "Platform/MemoryManager.h"
#include "Runner/GameData_State.h"

ParticleDepthList PendingParticleDepthList = {nullptr, 0, 0};

namespace {

PendingListHooks g_hooks = {};

InstanceList* ActiveList() { return Instance_Room().activeList != nullptr ? Instance_Room().activeList() : nullptr; }

void LinkBefore(InstanceList* list, CInstance* at, CInstance* instance) {
  instance->sortedDepth = instance->i_depth;
  InstanceList_LinkBefore(list, at, instance);
}

}  // namespace

void PendingParticleDepth_Add(int32_t system) {
  ParticleDepthList& list = PendingParticleDepthList;
  // A system queued twice before the lists are applied moves once, to its last depth.
  for (int32_t i = 0; i < list.count; ++i)
    if (list.items[i] == system) return;
  if (list.count >= list.capacity) {
    int32_t capacity = list.capacity > 0 ? list.capacity * 2 : 32;
    auto* grown = static_cast<int32_t*>(
        MemoryManager_Realloc(list.items, sizeof(int32_t) * size_t(capacity), "Platform/List", __LINE__));
    if (grown == nullptr) return;
    list.items = grown;
    list.capacity = capacity;
  }
  list.items[list.count++] = system;
}

void PendingParticleDepth_Remove(int32_t system) {
  ParticleDepthList& list = PendingParticleDepthList;
  for (int32_t i = 0; i < list.count; ++i)
    if (list.items[i] == system) {
      std::copy(list.items + i + 1, list.items + list.count, list.items + i);
      --list.count;
      return;
    }
}

bool g_ActiveListChanged = true;
bool g_DeactivatedListChanged = true;

void PendingLists_RequestSnapshots() {
  g_ActiveListChanged = true;
  g_DeactivatedListChanged = true;
}

void PendingLists_InstanceGone(const CInstance* instance) {
  if ((instance->instanceFlags & INSTANCE_DEACTIVATED) != 0)
    g_DeactivatedListChanged = true;
  else
    g_ActiveListChanged = true;
}

void PendingLists_SetHooks(const PendingListHooks* hooks) { g_hooks = hooks != nullptr ? *hooks : PendingListHooks{}; }
const PendingListHooks& PendingLists_Hooks() { return g_hooks; }

void PendingLists_Init() {
  InstancePendingList_Clear(&PendingObjectChangeList);
  InstancePendingList_Clear(&PendingDepthChangeList);
}

void PendingLists_Unlink(InstanceList* list, CInstance* instance) { InstanceList_Unlink(list, instance); }

void PendingLists_InsertByDepth(InstanceList* list, CInstance* instance) {
  CInstance* after = InstanceList_FindDepthPlace(list, instance->i_depth, true);
  LinkBefore(list, after != nullptr ? after->nextInRoom : list->head, instance);
}

namespace {

// Whether every sort depth is at or below the next one's (no NaN anywhere).
bool SortedByDepth(const InstanceList* list) {
  for (const CInstance* i = list->head; i != nullptr && i->nextInRoom != nullptr; i = i->nextInRoom)
    if (!(i->sortedDepth <= i->nextInRoom->sortedDepth)) return false;
  return true;
}

}  // namespace

void PendingLists_InsertManyByDepth(InstanceList* list, CInstance* const* instances, int32_t count) {
  // A few go one by one; so does anything the merge below would not place
  // exactly where the one-by-one insertion puts it (a list out of order, a
  // NaN depth).
  constexpr int32_t kOneByOne = 8;
  bool merge = count > kOneByOne && SortedByDepth(list);
  for (int32_t k = 0; k < count && merge; ++k)
    if (instances[k]->i_depth != instances[k]->i_depth) merge = false;
  if (!merge) {
    for (int32_t k = 0; k < count; ++k) PendingLists_InsertByDepth(list, instances[k]);
    return;
  }
  // In a sorted list each insertion lands after every instance whose depth is
  // not greater, the ones inserted before it included: the stable order of
  // the new ones by depth, merged in after equal depths already there.
  std::vector<CInstance*> order(instances, instances + count);
  std::stable_sort(order.begin(), order.end(),
                   [](const CInstance* a, const CInstance* b) { return a->i_depth < b->i_depth; });
  CInstance* at = list->head;
  for (CInstance* instance : order) {
    while (at != nullptr && at->sortedDepth <= instance->i_depth) at = at->nextInRoom;
    LinkBefore(list, at, instance);
  }
}

void UpdateActiveLists() {
  const CodeServiceHooks& services = Code_Services();
  bool profiling = services.profilerOn != nullptr && services.profilerOn();
  if (profiling && services.profilerPush != nullptr) services.profilerPush(6, 7);

  if (PendingActivationList.count > 0) {
    if (g_hooks.applyActivations != nullptr) g_hooks.applyActivations();
    InstancePendingList_Clear(&PendingActivationList);
  }

  // Relinking may queue nothing new: the list is read by index while it is applied.
  for (int32_t i = 0; i < PendingObjectChangeList.count; ++i) PendingObjectChangeList.items[i]->RelinkByDepth();
  InstancePendingList_Clear(&PendingObjectChangeList);

  InstancePendingList& depths = PendingDepthChangeList;
  if (depths.count > 0) {
    if (g_Header.version2 && g_hooks.layerDepthChanged != nullptr) {
      for (int32_t i = 0; i < depths.count; ++i) g_hooks.layerDepthChanged(depths.items[i]);
    } else if (InstanceList* list = ActiveList()) {
      std::vector<CInstance*> moving;
      moving.reserve(size_t(depths.count));
      for (int32_t i = 0; i < depths.count; ++i)
        if ((depths.items[i]->instanceFlags & INSTANCE_DEACTIVATED) == 0) {
          PendingLists_Unlink(list, depths.items[i]);
          moving.push_back(depths.items[i]);
        }
      PendingLists_InsertManyByDepth(list, moving.data(), int32_t(moving.size()));
    }
    InstancePendingList_Clear(&depths);
  }

  ParticleDepthList& particles = PendingParticleDepthList;
  if (g_hooks.particleApplyDepth != nullptr)
    for (int32_t i = 0; i < particles.count; ++i) g_hooks.particleApplyDepth(particles.items[i]);
  particles.count = 0;

  if (profiling && services.profilerPop != nullptr) services.profilerPop();
}
