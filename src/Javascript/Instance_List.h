// Linking instances into a room's instance lists, finding where an instance
// goes by its depth, and reading a list by position. The runner links and
// unlinks through here, which keeps what is known of each list (its order, its
// runs by depth, the last position read) up to date; a list changed by other
// means is looked at afresh.
#pragma once

#include <cstdint>

#include "Javascript/Instance_Services.h"

class CInstance;

// Links the instance before `at` (at the tail when at is null). Its sort depth
// is what it holds; callers that place by depth set it first.
void InstanceList_LinkBefore(InstanceList* list, CInstance* at, CInstance* instance);
void InstanceList_Append(InstanceList* list, CInstance* instance);
// Takes the instance out; nothing when it is on no list.
void InstanceList_Unlink(InstanceList* list, CInstance* instance);

// Where an instance of this depth goes: the instance the walk back from the
// tail stops at, or null for the head. With `nanStops` the walk stops at the
// first instance whose sort depth is not greater than the depth (a NaN on
// either side stops it); without, at the first whose sort depth is at most the
// depth (a NaN never does).
CInstance* InstanceList_FindDepthPlace(InstanceList* list, float depth, bool nanStops);

// The instance at position n (the head is 0); null outside the list. A read
// next to the last one read starts from there, so reading a whole list in
// order, either way, walks it once.
CInstance* InstanceList_At(InstanceList* list, int32_t n);
