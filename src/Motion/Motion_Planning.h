// The local motion planners: the linear planner steps straight at a goal and
// stops when blocked; the potential-field planner fans out from the goal's
// direction, limited by how far the instance may turn in one step, and looks
// ahead before it steps. Directions are in degrees, 0 right and 90 up.
#pragma once

// Settings of the potential planner. Each number is kept at 1 or more.
struct PotentialSettings {
  float maxRotation = 30.0f;   // largest turn in one step, degrees
  float rotationStep = 10.0f;  // between tried directions, degrees
  float ahead = 3.0f;          // look-ahead distance in steps
  bool onSpot = true;          // turn on the spot when no direction works
};
extern PotentialSettings g_PotentialSettings;

void Motion_PotentialSettings(bool onSpot, float maxRotation, float rotationStep, float ahead);

// The direction from (x0, y0) to (x1, y1), in [0, 360).
float Motion_PointDirection(float x0, float y0, float x1, float y1);
// The difference of two angles, 0 to 180.
float Motion_AngleDifference(float a, float b);
