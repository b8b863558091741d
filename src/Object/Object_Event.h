// Performing events: finding the code that answers (type, subtype) for an
// object (own or inherited, one hash lookup), running it for a self and an
// other instance with the current event recorded, and the names of events and
// keys used by error reports.
//
// Invariants:
// - The current event (g_CurrentEvent) and the nesting depth are restored on
//   every way out of a performer.
// - At most 32 performances nest; the 33rd is refused with a fatal error.
// - While a room change is pending, only events that must still run do
//   (see the room-change filter of PerformEventObject).
#pragma once

#include <cstdint>

#include "Support/RoomChangeCode.h"

class CInstance;

constexpr int32_t EVENT_MAX_DEPTH = 32;


// Nesting depth of PerformEvent.
extern int32_t g_EventDepth;

void PerformEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t subtype);
// PerformEvent behind the room-change filter.
void PerformEventObject(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t subtype);
// The same with the object of self; nothing when self is null.
void PerformEventInstance(CInstance* self, CInstance* other, int32_t type, int32_t subtype);
// One event on every active instance of the current room.
void PerformEventAll(int32_t type, int32_t subtype);
// Moment `moment` of a timeline, run for self and other with the timeline as
// the current event; nothing while a room change is pending, or when the
// timeline or the moment does not exist. Not counted in the nesting depth.
void PerformTimelineMoment(CInstance* self, CInstance* other, int32_t timeline, int32_t moment);

const char* Event_GetName(int32_t type, int32_t subtype);
const char* Key_GetName(int32_t key);
