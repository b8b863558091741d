// The local motion planners: the linear planner steps straight at a goal and
// stops when blocked; the potential-field planner fans out from the goal's
// direction, limited by how far the instance may turn in one step, and looks
// ahead before it steps. Directions are in degrees, 0 right and 90 up.
#pragma once

#include <cstdint>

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

class CInstance;
class CPath;

// Whether the instance would be free at (x, y): with target -3, of every
// instance (check all) or of solid ones; with an object or id, of that target.
bool Motion_IsFree(CInstance* instance, int32_t target, bool checkAll, float x, float y);
// One step towards the goal; true once it is reached, or when the goal lies
// within the step but is blocked (the instance then stays).
bool Motion_LinearStep(CInstance* instance, int32_t target, bool checkAll, float goalX, float goalY, float speed);
bool Motion_PotentialStep(CInstance* instance, int32_t target, bool checkAll, float goalX, float goalY, float speed);
// Runs the steps on the instance, records every position visited into the
// path (straight, open, speed 100), then puts the instance back (position,
// then direction). True when the goal was reached.
bool Motion_LinearPath(CInstance* instance, CPath* path, int32_t target, bool checkAll, float goalX, float goalY,
                       float step);
// With no finite length limit (an infinite factor) the potential path fails
// once it has taken this many steps without arriving.
constexpr int32_t kPotentialPathMaxSteps = 100000;
bool Motion_PotentialPath(CInstance* instance, CPath* path, int32_t target, bool checkAll, float goalX, float goalY,
                          float step, float factor);
