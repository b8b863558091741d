// The potential planner's settings and the angle helpers the planners share.
#include "Motion/Motion_Planning.h"

#include <cmath>

PotentialSettings g_PotentialSettings;

void Motion_PotentialSettings(bool onSpot, float maxRotation, float rotationStep, float ahead) {
  // NaN fails the comparison and becomes 1 as well.
  auto atLeastOne = [](float v) { return v >= 1.0f ? v : 1.0f; };
  g_PotentialSettings.onSpot = onSpot;
  g_PotentialSettings.maxRotation = atLeastOne(maxRotation);
  g_PotentialSettings.rotationStep = atLeastOne(rotationStep);
  g_PotentialSettings.ahead = atLeastOne(ahead);
}

float Motion_PointDirection(float x0, float y0, float x1, float y1) {
  float dx = x1 - x0;
  float dy = y1 - y0;
  if (dx == 0.0f) return dy > 0.0f ? 270.0f : dy < 0.0f ? 90.0f : 0.0f;
  float a = std::atan2(dy, dx) * 180.0f / 3.1415927f;
  return a <= 0.0f ? -a : 360.0f - a;
}

float Motion_AngleDifference(float a, float b) {
  auto wrap = [](float v) {
    // fmod, not repeated steps: a huge angle would never move by 360.
    v = std::fmod(v, 360.0f);
    return v < 0.0f ? v + 360.0f : v;
  };
  float d = std::fabs(wrap(a) - wrap(b));
  return d > 180.0f ? 360.0f - d : d;
}
