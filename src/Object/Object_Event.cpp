// Event performance with its nesting limit and room-change filter, and the
// names of events and keys.
#include "Object/Object_Event.h"

#include <cstdio>

#include "Code/Code_Error.h"
#include "Code/Code_Main.h"
#include "Code/Variable_GameLinks.h"
#include "Javascript/Instance.h"
#include "Object/Object_Class.h"
#include "Script/Script_Main.h"
#include "ScriptObjects/JS_Runtime.h"
#include "TimeLine/TimeLine.h"

int32_t g_EventDepth = 0;

namespace {

// Alarm, Other and Pre-Create still run for persistent instances and rooms
// while a room change is pending (with Create and Destroy).
constexpr uint32_t kRoomChangeTypes = 0x4084;

bool RoomPersistent() {
  RoomVariables* room = GameLinks_CurrentRoom();
  return room != nullptr && room->persistent;
}

bool PassesRoomChangeFilter(const CInstance* self, int32_t type) {
  if (type == EVENT_CLEANUP) return !g_Error.occurred;
  if (g_RoomChangeCode == ROOM_CHANGE_NONE) return true;
  bool persistent = (self != nullptr && (self->instanceFlags & INSTANCE_PERSISTENT) != 0) || RoomPersistent();
  if (!persistent) return false;
  if (type == EVENT_CREATE || type == EVENT_DESTROY) return true;
  return type >= 0 && type <= EVENT_PRECREATE && ((kRoomChangeTypes >> type) & 1) != 0;
}

// What a performance changes and must put back on every way out, a C++
// exception from the code it runs included: the nesting depth, the current
// event, the action-relative flag and the code's result.
class EventScope {
 public:
  EventScope(int32_t owner, int32_t type, int32_t subtype)
      : saved_(g_CurrentEvent), relative_(Code_GetArgumentRelative()) {
    ++g_EventDepth;
    g_CurrentEvent.objectIndex = owner;
    g_CurrentEvent.type = type;
    g_CurrentEvent.subtype = subtype;
    Code_SetArgumentRelative(0);
    RValue_InitUnset(&result);
  }
  ~EventScope() {
    RValue_Free(&result);
    Code_SetArgumentRelative(relative_ ? 1 : 0);
    g_CurrentEvent.objectIndex = saved_.objectIndex;
    g_CurrentEvent.type = saved_.type;
    g_CurrentEvent.subtype = saved_.subtype;
    --g_EventDepth;
  }
  EventScope(const EventScope&) = delete;
  EventScope& operator=(const EventScope&) = delete;

  RValue result;

 private:
  CurrentEventState saved_;
  bool relative_;
};

// Holds an event record for as long as its code runs.
class EventHold {
 public:
  explicit EventHold(CEvent* record) : record_(record) { Event_Retain(record_); }
  ~EventHold() { Event_Release(record_); }
  EventHold(const EventHold&) = delete;
  EventHold& operator=(const EventHold&) = delete;

 private:
  CEvent* record_;
};

}  // namespace

void PerformEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t subtype) {
  // While a thrown exception unwinds to its handler, no event starts: the
  // code that threw stops there, and so does whatever performed it (a Destroy
  // event that threw runs no Clean Up, a Pre-Create no Create).
  if (JS_Unwinding()) return;
  CObjectDef* object = Object_Get(objectIndex);
  if (object == nullptr) return;
  CEvent* record = object->FindEvent(type, subtype);
  if (record == nullptr) return;
  if (g_EventDepth >= EVENT_MAX_DEPTH) {
    Error_Report("PerformEvent recursion depth failure - check for infinite loops, check objects for parenting",
                 true);
    return;
  }
  EventHold hold(record);
  EventScope scope(record->owner, type, subtype);
  Code_Run(self, other, record->code, &scope.result, 0);
}

// Events run on instances only: a plain script object or a retired instance
// as self (a built-in called from a structure's method) performs nothing.
void PerformEventObject(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t subtype) {
  CInstance* instance = Instance_Checked(self);
  if (instance == nullptr) return;
  if (PassesRoomChangeFilter(instance, type)) PerformEvent(instance, other, objectIndex, type, subtype);
}

void PerformEventInstance(CInstance* self, CInstance* other, int32_t type, int32_t subtype) {
  CInstance* instance = Instance_Checked(self);
  if (instance == nullptr) return;
  PerformEventObject(instance, other, instance->i_objindex, type, subtype);
}

void PerformEventAll(int32_t type, int32_t subtype) {
  if (g_RoomChangeCode != ROOM_CHANGE_NONE) return;
  InstanceList* list = Instance_Room().activeList != nullptr ? Instance_Room().activeList() : nullptr;
  if (list == nullptr || list->count == 0) return;
  // Each successor is read before the event, which may destroy the instance.
  // An instance an event makes goes in by depth, after those of its depth, and
  // gets the event too when the walk has not passed its place: one made in a
  // Room Start is in the room that starts, and games set such instances up
  // in their own Room Start.
  // No More Lives and No More Health go only to the instances there when the
  // walk began. They tell of lives or health that ran out before it, which an
  // instance made since never saw (its maker may have set them back already),
  // and a handler that makes an instance of its own object, to take its
  // place, would feed the walk for ever.
  // The walk ends at a throw.
  const bool onlyThoseThere =
      type == EVENT_OTHER && (subtype == OTHER_NO_MORE_LIVES || subtype == OTHER_NO_MORE_HEALTH);
  const uint64_t start = g_InstanceIterationCounter++;
  for (CInstance* instance = list->head; instance != nullptr && !JS_Unwinding();) {
    CInstance* next = instance->nextInRoom;
    if ((instance->instanceFlags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)) == 0 &&
        (!onlyThoseThere || instance->createdStamp <= start) && PassesRoomChangeFilter(instance, type))
      PerformEvent(instance, instance, instance->i_objindex, type, subtype);
    instance = next;
  }
}

void PerformTimelineMoment(CInstance* self, CInstance* other, int32_t timeline, int32_t moment) {
  // A moment run by a walk of moments starts no game code once one has thrown.
  if (g_RoomChangeCode != ROOM_CHANGE_NONE || JS_Unwinding()) return;
  const CTimeLine* line = TimeLine_Get(timeline);
  if (line == nullptr || moment < 0 || moment >= line->GetCount()) return;
  CEvent* record = line->GetEvent(moment);
  int32_t script = line->GetScript(moment);
  if (record == nullptr && script < 0) return;
  // Put back on every way out, as in PerformEvent (the depth is not counted).
  // A moment's own code is an event's: its actions start absolute and leave
  // the relative flag of the code around them as it was.
  struct MomentScope {
    CurrentEventState saved = g_CurrentEvent;
    bool event;
    bool relative = Code_GetArgumentRelative();
    RValue result;
    explicit MomentScope(bool isEvent) : event(isEvent) {
      RValue_InitUnset(&result);
      if (event) Code_SetArgumentRelative(0);
    }
    ~MomentScope() {
      RValue_Free(&result);
      if (event) Code_SetArgumentRelative(relative ? 1 : 0);
      g_CurrentEvent = saved;
    }
    MomentScope(const MomentScope&) = delete;
    MomentScope& operator=(const MomentScope&) = delete;
  } scope(record != nullptr);
  EventHold hold(record);
  int32_t time = line->GetTime(moment);
  g_CurrentEvent.objectIndex = timeline;
  g_CurrentEvent.type = EVENT_TYPE_TIMELINE;
  g_CurrentEvent.subtype = time;
  g_CurrentEvent.timelineIndex = timeline;
  g_CurrentEvent.timeStep = time;
  if (record != nullptr) Code_Run(self, other, record->code, &scope.result, 0);
  else Script_Perform(script, self, other, 0, &scope.result, nullptr);
}

// ---- Names ------------------------------------------------------------------------

const char* Key_GetName(int32_t key) {
  static char text[64];
  switch (key) {
    case 0: return "<no key>";
    case 1: return "<any key>";
    case 8: return "<Backspace>";
    case 9: return "<Tab>";
    case 13: return "<Enter>";
    case 16: return "<Shift>";
    case 17: return "<Ctrl>";
    case 18: return "<Alt>";
    case 27: return "<Escape>";
    case 32: return "<Space>";
    case 33: return "<Page Up>";
    case 34: return "<Page Down>";
    case 35: return "<End>";
    case 36: return "<Home>";
    case 37: return "<Left>";
    case 38: return "<Up>";
    case 39: return "<Right>";
    case 40: return "<Down>";
    case 45: return "<Insert>";
    case 46: return "<Delete>";
    case 106: return "Keypad *";
    case 107: return "Keypad +";
    case 109: return "Keypad -";
    case 110: return "Keypad .";
    case 111: return "Keypad /";
    default: break;
  }
  if ((key >= 48 && key <= 57) || (key >= 65 && key <= 90)) {
    snprintf(text, sizeof text, "%c-key", key);
  } else if (key >= 96 && key <= 105) {
    snprintf(text, sizeof text, "Keypad-%d", key - 96);
  } else if (key >= 112 && key <= 123) {
    snprintf(text, sizeof text, "F%d", key - 111);
  } else {
    return "<unknown>";
  }
  return text;
}

namespace {

const char* MouseName(int32_t subtype) {
  static char text[32];
  static const char* const kFirst[] = {"Left Button",    "Right Button",    "Middle Button",  "No Button",
                                       "Left Pressed",   "Right Pressed",   "Middle Pressed", "Left Released",
                                       "Right Released", "Middle Released", "Mouse Enter",    "Mouse Leave"};
  static const char* const kDirections[] = {"Left", "Right", "Up", "Down"};
  static const char* const kGlobal[] = {"Glob Left Button",    "Glob Right Button",   "Glob Middle Button",
                                        "Glob Left Pressed",   "Glob Right Pressed",  "Glob Middle Pressed",
                                        "Glob Left Released",  "Glob Right Released", "Glob Middle Released"};
  if (subtype >= 0 && subtype <= 11) return kFirst[subtype];
  for (int pad = 1; pad <= 2; ++pad) {
    int base = pad == 1 ? 16 : 31;
    if (subtype >= base && subtype < base + 4) {
      snprintf(text, sizeof text, "Joystick %d %s", pad, kDirections[subtype - base]);
      return text;
    }
    if (subtype >= base + 5 && subtype < base + 13) {
      snprintf(text, sizeof text, "Joystick %d Button %d", pad, subtype - base - 4);
      return text;
    }
  }
  if (subtype >= 50 && subtype <= 58) return kGlobal[subtype - 50];
  if (subtype == 60) return "Mouse Wheel Up";
  if (subtype == 61) return "Mouse Wheel Down";
  return "<unknown>";
}

const char* OtherName(int32_t subtype) {
  static char text[32];
  static const char* const kFirst[] = {"Outside Room", "Intersect Boundary", "Game Start", "Game End",
                                       "Room Start",   "Room End",           "No More Lives", "Animation End",
                                       "End Of Path",  "No More Health"};
  if (subtype >= 0 && subtype <= 9) return kFirst[subtype];
  if (subtype >= 10 && subtype <= 25) {
    snprintf(text, sizeof text, "User Defined %d", subtype - 10);
    return text;
  }
  if (subtype == 30) return "Close Button";
  if (subtype >= 40 && subtype <= 47) {
    snprintf(text, sizeof text, "Outside View %d", subtype - 40);
    return text;
  }
  if (subtype >= 50 && subtype <= 57) {
    snprintf(text, sizeof text, "Boundary View %d", subtype - 50);
    return text;
  }
  if (subtype == 58) return "Animation Update";
  return "<unknown>";
}

const char* AsyncName(int32_t subtype) {
  switch (subtype) {
    case 60: return "Image Loaded";
    case 61: return "Sound Loaded";
    case 62: return "HTTP";
    case 63: return "Dialog";
    case 67: return "Cloud";
    case 68: return "Networking";
    case 69: return "Steam";
    case 70: return "Social";
    case 71: return "Push";
    case 72: return "Save-Load";
    case 73: return "Audio Recording";
    case 74: return "Audio Playback";
    case 75: return "System Event";
    default: return "<unknown>";
  }
}

}  // namespace

const char* Event_GetName(int32_t type, int32_t subtype) {
  static char text[512];
  switch (type) {
    case EVENT_CREATE: return "Create Event";
    case EVENT_DESTROY: return "Destroy Event";
    case EVENT_ALARM: snprintf(text, sizeof text, "Alarm Event for alarm %d", subtype); break;
    case EVENT_STEP: snprintf(text, sizeof text, " Step Event%d", subtype); break;
    case EVENT_COLLISION: {
      const char* other = Object_GetName(subtype);
      snprintf(text, sizeof text, "Collision Event with %s", other != nullptr ? other : "<unnamed>");
      break;
    }
    case EVENT_KEYBOARD: snprintf(text, sizeof text, "Keyboard Event for %s Key", Key_GetName(subtype)); break;
    case EVENT_MOUSE: snprintf(text, sizeof text, "Mouse Event for %s", MouseName(subtype)); break;
    case EVENT_OTHER:
      if (subtype > 59)
        snprintf(text, sizeof text, "Async Event: %s", AsyncName(subtype));
      else
        snprintf(text, sizeof text, "Other Event: %s", OtherName(subtype));
      break;
    case EVENT_DRAW: return "Draw Event";
    case EVENT_KEYPRESS: snprintf(text, sizeof text, "Key Press Event for %s Key", Key_GetName(subtype)); break;
    case EVENT_KEYRELEASE: snprintf(text, sizeof text, "Key Release Event for %s Key", Key_GetName(subtype)); break;
    case EVENT_PRECREATE: return "PreCreate Event";
    default: return "<Unknown Event>";
  }
  return text;
}
