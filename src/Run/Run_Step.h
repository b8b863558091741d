// The frame step: one frame of game logic, its phases in a fixed order, and
// the event passes that walk the instances of the objects listed for an event.
//
// Pass rules shared by every pass of the frame:
// - A pass raises the event-pass counter once at its start; an instance
//   created during the pass records a later value and gets none of its events.
// - Destroyed and deactivated instances are skipped.
// - Objects come from the event lists (own or inherited events); an object not
//   in the object table is skipped; each object's own instance list is walked,
//   the next instance taken before the current one is handled, and left when
//   an event deleted the object.
// After every phase that can change instances, the pending lists are applied
// and the step ends at once when a room change has been asked for.
#pragma once

#include <cstdint>
#include <vector>

#include "Javascript/Instance.h"
#include "Object/Object_Class.h"
#include "Object/Object_Lists.h"

// The room's frame counter, raised at the end of every step.
extern int32_t g_RoomFrameCounter;

void DoAStep();
// Step events: 1 Begin Step, 0 Step, 2 End Step.
void HandleStep(int32_t subtype);
void HandleAlarm();
void HandleTimelines();

// Motion and animation (Run_Motion.cpp).
void Instance_AnimationStep(CInstance* instance);
// Friction, gravity, paths and speeds of every active instance; true when the
// room has a physics world (which moves them instead).
bool HandleInstanceMovement(bool anyPath);

// The Other events of where instances are (Run_Other.cpp).
void HandleOther();
// Keyboard and mouse events from the latched input (Run_Input.cpp).
void Input_HandleKeyboard();
void HandleMouse();

// Destroyed or deactivated: the instance gets no events, though a list may
// still hold it until the pending changes are applied.
inline bool Instance_Gone(const CInstance* instance) {
  return (instance->instanceFlags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)) != 0;
}

// Whether a pass that began at `start` skips the instance.
inline bool EventPass_Skips(const CInstance* instance, uint64_t start) {
  return Instance_Gone(instance) || instance->createdStamp > start;
}

// Opens a pass: raises the counter and returns its value from before.
inline uint64_t EventPass_Begin() { return g_InstanceIterationCounter++; }

// Calls visit(instance) for every instance the pass of (type, subtype) reaches.
// The pass walks the list as it stood at its start: an event that changes a
// parent rebuilds every list at once, and reading the new list at the old
// position would perform an object twice or pass one over. An object that
// joins the list is first performed by the next pass.
template <typename Visit>
void EventPass_Walk(int32_t type, int32_t subtype, uint64_t start, Visit&& visit) {
  const EventList& list = g_EventLists[type][subtype];
  if (list.count <= 0) return;
  const std::vector<int32_t> objects(list.objects, list.objects + list.count);
  for (const int32_t index : objects) {
    CObjectDef* object = Object_Get(index);
    if (object == nullptr) continue;
    for (InstanceNodeList::Node* node = object->instances.head; node != nullptr;) {
      InstanceNodeList::Node* next = node->next;
      CInstance* instance = node->item;
      if (instance != nullptr && !EventPass_Skips(instance, start)) {
        visit(instance);
        // The event may have deleted the object, and its list with it.
        if (Object_Get(index) != object) break;
      }
      node = next;
    }
  }
}

// One pass performing (type, subtype) on every instance it reaches, with the
// instance as self and other.
void EventPass_Perform(int32_t type, int32_t subtype);
