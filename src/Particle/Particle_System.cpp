// Particle systems: the system table, creation, clearing and destruction,
// the per-system settings, and the layer element that represents each system
// in the current room when rooms are built of layers.
//
// A system's element lives only in the current room: room end deletes every
// element (remembering the name of a user layer a system was on) and room
// start attaches each system the new room does not hold again, to a layer of
// that name or to a runner-made layer at its depth. Depth changes are queued on the pending
// particle-depth list and applied by the frame between its phases.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Particle/Particle_Main.h"
#include "Platform/MemoryManager.h"
#include "Room/Room_Layers.h"
#include "Room/Room_Main.h"
#include "Run/Run_Pending.h"

namespace {

CParticleSystem** g_systems = nullptr;
int32_t g_systemSlots = 0;
int32_t g_systemCapacity = 0;
// No free slot lies below this one.
int32_t g_systemFree = 0;

// Names of the user layers the systems were on when the last room ended, by
// system index; empty between room start and room end.
std::vector<std::string> g_savedLayerNames;
std::vector<bool> g_savedHasName;

void DeleteElement(CParticleSystem* s) {
  if (s->elementId >= 0 && g_RunRoom != nullptr) Layer_DeleteElement(g_RunRoom, s->elementId, true, false);
  s->elementId = -1;
}

CLayerParticleElement* NewElement(int32_t index) {
  CLayerParticleElement* e = Layer_NewParticleElement();
  e->systemId = index;
  return e;
}

// Adds an element to the current room's runner-made layer of that depth
// (made when missing); the element id, or -1 (the element given back) when
// there is no current room.
int32_t AddAtDepth(CLayerParticleElement* e, int32_t depth) {
  int32_t id = Layer_AddElementAtDepth(g_RunRoom, depth, e, true, true);
  if (id < 0) Layer_FreeElement(e);
  return id;
}

int32_t DepthAsLayerDepth(float depth) {
  if (!std::isfinite(depth)) return 0;
  if (depth >= 2147483647.0f) return INT32_MAX;
  if (depth <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(depth);
}

}  // namespace

// Emitter bookkeeping shared with the step.
void ParticleSystem_ReleaseEmitters(CParticleSystem* s);

CParticleSystem* ParticleSystem_Get(int32_t index) {
  return index >= 0 && index < g_systemSlots ? g_systems[index] : nullptr;
}

bool ParticleSystem_Exists(int32_t index) { return ParticleSystem_Get(index) != nullptr; }

int32_t ParticleSystem_SlotCount() { return g_systemSlots; }

int32_t ParticleSystem_Count() {
  int32_t n = 0;
  for (int32_t i = 0; i < g_systemSlots; ++i) n += g_systems[i] != nullptr;
  return n;
}

int32_t ParticleSystem_Create(int32_t layerId, bool persistent) {
  const bool layered = Layer_SystemActive();
  CLayerParticleElement* element = nullptr;
  CLayer* layer = nullptr;
  if (layered) {
    if (layerId != -1) {
      CRoom* target = Layer_GetTargetRoom();
      layer = Layer_FindById(target, layerId);
      if (layer == nullptr) return -1;
      element = Layer_NewParticleElement();
      if (target == g_RunRoom) {
        if (Layer_AddElement(target, layer, element, true) == -1) {
          Layer_FreeElement(element);
          return -1;
        }
      } else {
        layer = nullptr;
        if (AddAtDepth(element, 0) < 0) element = nullptr;
      }
    } else {
      element = Layer_NewParticleElement();
      if (AddAtDepth(element, 0) < 0) element = nullptr;
    }
  }
  // The lowest free slot; the table grows by half its size.
  int32_t slot = g_systemFree;
  while (slot < g_systemSlots && g_systems[slot] != nullptr) ++slot;
  if (slot == g_systemSlots) {
    if (slot == g_systemCapacity) {
      const int32_t capacity = slot + std::max(slot / 2, 8);
      g_systems = static_cast<CParticleSystem**>(MemRealloc(g_systems, sizeof(CParticleSystem*) * size_t(capacity)));
      g_systemCapacity = capacity;
    }
    g_systems[g_systemSlots++] = nullptr;
  }
  g_systemFree = slot + 1;
  auto* s = static_cast<CParticleSystem*>(MemAllocClear(sizeof(CParticleSystem)));
  s->elementId = -1;
  g_systems[slot] = s;
  ParticleSystem_Clear(slot);
  if (element != nullptr) {
    element->systemId = slot;
    s->elementId = element->id;
    s->destroyAtRoomEnd = !persistent;
    if (layer != nullptr) s->depth = static_cast<float>(layer->depth);
    else if (layerId != -1 && element->layer != nullptr) s->depth = static_cast<float>(element->layer->depth);
  }
  return slot;
}

void ParticleSystem_Clear(int32_t index) {
  CParticleSystem* s = ParticleSystem_Get(index);
  if (s == nullptr) return;
  MemFree(s->particles);
  s->particles = nullptr;
  s->capacity = s->count = 0;
  ParticleSystem_ReleaseEmitters(s);
  s->oldestFirst = true;
  s->depth = 0;
  s->x = s->y = 0;
  s->automaticUpdate = s->automaticDraw = true;
  if (Layer_SystemActive()) {
    DeleteElement(s);
    s->destroyAtRoomEnd = false;
  }
}

void ParticleSystem_Destroy(int32_t index) {
  CParticleSystem* s = ParticleSystem_Get(index);
  if (s == nullptr) return;
  ParticleSystem_Clear(index);
  // Outside layered rooms an element can only come from a depth change.
  DeleteElement(s);
  PendingParticleDepth_Remove(index);
  MemFree(s);
  g_systems[index] = nullptr;
  g_systemFree = std::min(g_systemFree, index);
}

void ParticleSystem_DestroyAll() {
  for (int32_t i = 0; i < g_systemSlots; ++i) ParticleSystem_Destroy(i);
  MemFree(g_systems);
  g_systems = nullptr;
  g_systemSlots = g_systemCapacity = g_systemFree = 0;
}

void ParticleSystem_SetDrawOrder(int32_t index, bool oldestFirst) {
  if (CParticleSystem* s = ParticleSystem_Get(index)) s->oldestFirst = oldestFirst;
}

void ParticleSystem_SetDepth(int32_t index, float depth) {
  CParticleSystem* s = ParticleSystem_Get(index);
  if (s == nullptr) return;
  s->depth = depth;
  PendingParticleDepth_Add(index);
}

void ParticleSystem_ApplyDepth(int32_t index) {
  CParticleSystem* s = ParticleSystem_Get(index);
  if (s == nullptr) return;
  DeleteElement(s);
  s->elementId = AddAtDepth(NewElement(index), DepthAsLayerDepth(s->depth));
}

void ParticleSystem_SetPosition(int32_t index, float x, float y) {
  if (CParticleSystem* s = ParticleSystem_Get(index)) {
    s->x = x;
    s->y = y;
  }
}

void ParticleSystem_SetAutomaticUpdate(int32_t index, bool on) {
  if (CParticleSystem* s = ParticleSystem_Get(index)) s->automaticUpdate = on;
}

void ParticleSystem_SetAutomaticDraw(int32_t index, bool on) {
  if (CParticleSystem* s = ParticleSystem_Get(index)) s->automaticDraw = on;
}

int32_t ParticleSystem_GetLayer(int32_t index) {
  CParticleSystem* s = ParticleSystem_Get(index);
  if (s == nullptr || s->elementId < 0 || g_RunRoom == nullptr) return -1;
  CLayer* layer = nullptr;
  if (Layer_FindElement(g_RunRoom, s->elementId, &layer) == nullptr || layer == nullptr) return -1;
  return layer->id;
}

void ParticleSystem_SetLayer(int32_t index, int32_t layerId) {
  CParticleSystem* s = ParticleSystem_Get(index);
  if (s == nullptr || !Layer_SystemActive()) return;
  DeleteElement(s);
  CRoom* target = Layer_GetTargetRoom();
  if (target == nullptr) return;
  CLayerParticleElement* e = NewElement(index);
  CLayer* layer = Layer_FindById(target, layerId);
  if (layer != nullptr && target == g_RunRoom) {
    int32_t id = Layer_AddElement(target, layer, e, true);
    if (id == -1) {
      Layer_FreeElement(e);
      return;
    }
    s->elementId = id;
    s->depth = static_cast<float>(layer->depth);
    return;
  }
  s->elementId = AddAtDepth(e, DepthAsLayerDepth(s->depth));
}

namespace {

// Detaches every system from the current room, keeping the names of the user
// layers they were on for the next room start.
void DetachAll(bool destroyMarked) {
  if (!Layer_SystemActive()) return;
  g_savedLayerNames.assign(size_t(g_systemSlots), std::string());
  g_savedHasName.assign(size_t(g_systemSlots), false);
  for (int32_t i = 0; i < g_systemSlots; ++i) {
    CParticleSystem* s = g_systems[i];
    if (s == nullptr) continue;
    CLayer* layer = nullptr;
    if (s->elementId >= 0 && g_RunRoom != nullptr) {
      if (Layer_FindElement(g_RunRoom, s->elementId, &layer) == nullptr) layer = nullptr;
      if (layer != nullptr && layer->name != nullptr && !layer->dynamic) {
        g_savedLayerNames[size_t(i)] = layer->name;
        g_savedHasName[size_t(i)] = true;
      }
      DeleteElement(s);
    }
    s->elementId = -1;
    if (destroyMarked && s->destroyAtRoomEnd) {
      ParticleSystem_Destroy(i);
      g_savedHasName[size_t(i)] = false;
      g_savedLayerNames[size_t(i)].clear();
    }
  }
}

// Whether the room holds the system's element. A system made or moved while
// the last room was being destroyed (by a Clean Up event, or at a restart)
// got its element in that room, which took the element with it.
bool HeldBy(CRoom* room, const CParticleSystem* s, int32_t index) {
  if (s->elementId < 0) return false;
  const CLayerElementBase* e = Layer_FindElement(room, s->elementId, nullptr);
  return e != nullptr && e->kind == LAYER_ELEMENT_PARTICLES &&
         static_cast<const CLayerParticleElement*>(e)->systemId == index;
}

}  // namespace

void ParticleSystem_RoomEnd() { DetachAll(true); }
void ParticleSystem_RoomReplacing() { DetachAll(false); }

void ParticleSystem_RoomStart() {
  if (!Layer_SystemActive()) return;
  if (g_savedLayerNames.size() < size_t(g_systemSlots)) {
    g_savedLayerNames.resize(size_t(g_systemSlots));
    g_savedHasName.resize(size_t(g_systemSlots), false);
  }
  CRoom* room = g_RunRoom;
  for (int32_t i = 0; i < g_systemSlots && room != nullptr; ++i) {
    CParticleSystem* s = g_systems[i];
    if (s == nullptr || HeldBy(room, s, i)) continue;
    s->elementId = -1;
    CLayerParticleElement* e = NewElement(i);
    int32_t id = -1;
    if (g_savedHasName[size_t(i)]) {
      const char* name = g_savedLayerNames[size_t(i)].c_str();
      CLayer* layer = Layer_FindByName(room, name);
      if (layer == nullptr) layer = Layer_Create(room, DepthAsLayerDepth(s->depth), name);
      id = Layer_AddElement(room, layer, e, true);
    }
    if (id < 0) id = AddAtDepth(e, DepthAsLayerDepth(s->depth));
    s->elementId = id;
  }
  g_savedLayerNames.clear();
  g_savedHasName.clear();
}

void Particles_Init() {
  ParticleType_FreeAll();
  ParticleSystem_DestroyAll();
}
