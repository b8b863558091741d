// Event lists: for each event type 0 to 14 and subtype 0 to 255, the indices
// of the objects that answer that event (own or inherited), in increasing
// index order; and the list of object pairs that have collision events. The
// frame's passes walk these instead of asking every object.
//
// The lists are rebuilt at the start of a run and whenever a parent changes or
// an event is cleared. Arrays grow by 5 entries and are reused by rebuilds.
#pragma once

#include <cstdint>

class CObjectDef;

constexpr int32_t EVENT_LIST_TYPES = 15;
constexpr int32_t EVENT_LIST_SUBTYPES = 256;

struct EventList {
  int32_t count;
  int32_t capacity;
  int32_t* objects;
};
// Indexed [type][subtype].
extern EventList g_EventLists[EVENT_LIST_TYPES][EVENT_LIST_SUBTYPES];

struct CollisionPair {
  int32_t first;
  int32_t second;
  CObjectDef* firstObject;
  CObjectDef* secondObject;
  int32_t active;  // 1
};
extern CollisionPair* g_CollisionPairs;
extern int32_t g_CollisionPairCount;
extern int32_t g_CollisionPairCapacity;

void Object_BuildEventLists();
void EventList_Build(int32_t type, int32_t lastSubtype);
void Object_BuildCollisionPairs();
void Object_FreeEventLists();
