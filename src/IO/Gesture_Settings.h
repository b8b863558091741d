// The thresholds of the touch gesture recognisers and the gesture_ built-ins
// that set and read them. Times are microseconds, distances inches, speeds
// inches per second, angles degrees. Nothing limits a value: a negative time
// or distance makes its limit always exceeded.
#pragma once

#include <cstdint>

struct GestureSettings {
  int64_t dragTime = 160000;
  float dragDistance = 0.1f;
  float flickSpeed = 2.0f;
  int64_t doubleTapTime = 100000;
  float doubleTapDistance = 0.1f;
  float pinchDistance = 0.1f;
  float pinchAngleTowards = 45.0f;
  float pinchAngleAway = 45.0f;
  float pinchOpposingAngle = 45.0f;  // fixed
  int64_t rotateTime = 160000;
  float rotateAngle = 5.0f;
  bool tapCount = true;
};

// The process-wide settings (defaults until a built-in changes them).
GestureSettings& Gesture_Settings();

// Registers the 22 gesture_ built-ins, setters then getters.
void Gesture_Register();
