// Touch gestures: tap, double tap, drag, flick, pinch and rotate recognised
// from the pressed touch devices (the mouse is device 0; a device is pressed
// while its button 1 is held) and performed as Gesture events with a map of
// the gesture in event_data. Distances are inches through the display's DPI
// and times microseconds, against the thresholds of Gesture_Settings().
//
// Gestures exist only in games of the newer data layout: otherwise the step
// returns at once.
#pragma once

#include <cstdint>
#include <vector>

// The event subtypes (the global forms are the same plus 64).
enum GestureEventKind : int32_t {
  GESTURE_TAP = 0,
  GESTURE_DOUBLE_TAP = 1,
  GESTURE_DRAG_START = 2,
  GESTURE_DRAGGING = 3,
  GESTURE_DRAG_END = 4,
  GESTURE_FLICK = 5,
  GESTURE_PINCH_START = 6,
  GESTURE_PINCH_IN = 7,
  GESTURE_PINCH_OUT = 8,
  GESTURE_PINCH_END = 9,
  GESTURE_ROTATE_START = 10,
  GESTURE_ROTATING = 11,
  GESTURE_ROTATE_END = 12,
};
constexpr int32_t kGestureGlobalOffset = 64;

// The maps of the events, made in the data-structure pool (registered at
// start-up; without them events carry map -1).
struct GestureServices {
  int32_t (*mapCreate)();
  void (*mapAddReal)(int32_t map, const char* key, double value);
  void (*mapDestroy)(int32_t map);
  // The serial of the map in a slot (0 for none): an event's map is freed
  // only while its slot still holds it, since the event may have destroyed
  // it and made another that took the same index.
  uint64_t (*mapSerial)(int32_t map);
};
void Gesture_SetServices(const GestureServices* services);

// Once per frame from the mouse phase of the frame step, on the clock.
void Gesture_Step();
// The same at a given time in microseconds.
void Gesture_StepAt(int64_t now);
// Frees every track, gesture and event of the frame (the runner's shutdown).
void Gesture_Shutdown();

// The events of the last step, in the order they were performed.
struct GestureEvent {
  int32_t kind;
  int32_t map;
  std::vector<int32_t> instances;
  uint64_t mapSerial = 0;
};
const std::vector<GestureEvent>& Gesture_FrameEvents();
// Live tracks and gestures (diagnostics and tests).
int Gesture_TrackCount();
int Gesture_LiveCount();
