// Building the per-event object lists and the collision pairs.
#include "Object/Object_Lists.h"

#include <algorithm>

#include "Object/Object_Class.h"
#include "Option/Option_Main.h"
#include "Platform/MemoryManager.h"
#include "Runner/GameData_State.h"

// Turns the object definitions into flat lookup tables, so that finding who answers an event needs
// no search over every object. A full build empties and refills the lists of each type in its
// table, then makes the collision pairs, which take the place of per-subtype lists for collisions.
// A rebuild only resets counts, so arrays keep their capacity until the free function releases
// them.
EventList g_EventLists[EVENT_LIST_TYPES][EVENT_LIST_SUBTYPES];
CollisionPair* g_CollisionPairs = nullptr;
int32_t g_CollisionPairCount = 0;
int32_t g_CollisionPairCapacity = 0;

namespace {

constexpr int32_t kGrowth = 5;
constexpr const char* kSource = "Files/Object/Object_Lists.cpp";

// Grows only when full: with capacity 5, the sixth append reallocates to 10. If that fails, the
// old array and its capacity stay valid and this one entry is dropped.
void Append(EventList* list, int32_t object) {
  if (list->count >= list->capacity) {
    int32_t capacity = list->capacity + kGrowth;
    auto* grown = static_cast<int32_t*>(
        MemoryManager_Realloc(list->objects, sizeof(int32_t) * size_t(capacity), kSource, __LINE__));
    if (grown == nullptr) return;
    list->objects = grown;
    list->capacity = capacity;
  }
  list->objects[list->count++] = object;
}

// Covers all 256 subtypes, so a build with a smaller last subtype leaves no old entries above it.
void ClearCounts(int32_t type) {
  for (EventList& list : g_EventLists[type]) list.count = 0;
}

void AppendPair(const CollisionPair& pair) {
  if (g_CollisionPairCount >= g_CollisionPairCapacity) {
    int32_t capacity = g_CollisionPairCapacity + kGrowth;
    auto* grown = static_cast<CollisionPair*>(
        MemoryManager_Realloc(g_CollisionPairs, sizeof(CollisionPair) * size_t(capacity), kSource, __LINE__));
    if (grown == nullptr) return;
    g_CollisionPairs = grown;
    g_CollisionPairCapacity = capacity;
  }
  g_CollisionPairs[g_CollisionPairCount++] = pair;
}

}  // namespace

void EventList_Build(int32_t type, int32_t lastSubtype) {
  ClearCounts(type);
  // lastSubtype is inclusive: 12 fills lists 0 to 12. The second test keeps a larger value inside
  // the table.
  for (int32_t s = 0; s <= lastSubtype && s < EVENT_LIST_SUBTYPES; ++s) {
    // Walking the indices upwards is what keeps each list in increasing order.
    for (int32_t i = 0; i < g_ObjectNumber; ++i) {
      CObjectDef* def = Object_Get(i);
      if (def != nullptr && def->FindEvent(type, s) != nullptr) Append(&g_EventLists[type][s], i);
    }
  }
}

void Object_BuildEventLists() {
  struct Range {
    int32_t type;
    int32_t last;
  };
  // The keyboard types cover every key code the input dispatch reaches (up to
  // 255: the shift keys are 160 and 161), not only the first 129.
  static const Range kRanges[] = {{EVENT_CREATE, 0},     {EVENT_DESTROY, 0},   {EVENT_ALARM, 12},
                                  {EVENT_STEP, 16},      {EVENT_KEYBOARD, 255}, {EVENT_MOUSE, 128},
                                  {EVENT_OTHER, 128},    {EVENT_DRAW, 77},     {EVENT_KEYPRESS, 255},
                                  {EVENT_KEYRELEASE, 255}, {EVENT_GESTURE, 128}, {EVENT_PRECREATE, 0}};
  for (const Range& r : kRanges) {
    if (r.type == EVENT_KEYBOARD) ClearCounts(EVENT_COLLISION);
    EventList_Build(r.type, r.last);
  }
  Object_BuildCollisionPairs();
}

void Object_BuildCollisionPairs() {
  g_CollisionPairCount = 0;
  bool anyPhysics = false;
  for (int32_t i = 0; i < g_ObjectNumber; ++i) {
    CObjectDef* def = Object_Get(i);
    if (def != nullptr && def->usesPhysics) anyPhysics = true;
  }
  // One object that uses physics is enough to bring the pairs back for the whole game.
  bool pairless = g_Options.fastCollision && !anyPhysics && ((g_Header.functionMask >> 57) & 1) == 0;
  for (int32_t a = 0; a < g_ObjectNumber; ++a) {
    CObjectDef* first = Object_Get(a);
    if (first == nullptr) continue;
    for (int32_t b = 0; b < g_ObjectNumber; ++b) {
      if (first->FindEvent(EVENT_COLLISION, b) == nullptr) continue;
      CObjectDef* second = Object_Get(b);
      // In this mode objects are only flagged and the pair count stays 0.
      if (pairless) {
        first->flags |= OBJDEF_COLLISION_PAIR;
        if (second != nullptr) second->flags |= OBJDEF_COLLISION_PAIR;
        continue;
      }
      // A pair counts once whichever side has the event. If 3 and 5 both answer each other, a = 3
      // stores (3, 5), and a = 5 then finds it. If only 5 answers, (5, 3) is stored, the owner of
      // the event first.
      int32_t low = std::min(a, b), high = std::max(a, b);
      bool stored = false;
      for (int32_t p = 0; p < g_CollisionPairCount && !stored; ++p)
        stored = g_CollisionPairs[p].first == low && g_CollisionPairs[p].second == high;
      if (stored) continue;
      first->flags |= OBJDEF_COLLISION_PAIR;
      if (second != nullptr) second->flags |= OBJDEF_COLLISION_PAIR;
      AppendPair({a, b, first, second, 1});
    }
  }
}

void Object_FreeEventLists() {
  for (auto& type : g_EventLists) {
    for (EventList& list : type) {
      MemFree(list.objects);
      list.objects = nullptr;
      list.capacity = 0;
    }
  }
  MemFree(g_CollisionPairs);
  g_CollisionPairs = nullptr;
  g_CollisionPairCapacity = 0;
  g_CollisionPairCount = 0;
}
