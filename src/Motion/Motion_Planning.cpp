// The potential planner's settings, the angle helpers, and the two local
// planners with their step and path forms.
#include "Motion/Motion_Planning.h"

#include <cmath>
#include <vector>

#include "Javascript/Instance.h"
#include "Object/Object_Class.h"
#include "Path/Path_Class.h"
#include "Run/Run_Command.h"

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

// ---- The planners ------------------------------------------------------------------------------

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kPointSpeed = 100.0f;

float Distance(float x0, float y0, float x1, float y1) {
  float dx = x1 - x0;
  float dy = y1 - y0;
  return std::sqrt(dx * dx + dy * dy);
}

// The points a path form records, with the running length of the straight,
// open path through them (summed as the path itself sums it). The path is
// written once at the end: a path recomputes itself on every change.
struct Recording {
  std::vector<PathControlPoint> points;
  float length = 0.0f;

  void Add(float x, float y) {
    if (!points.empty()) length += Distance(points.back().x, points.back().y, x, y);
    points.push_back({x, y, kPointSpeed});
  }
  void WriteTo(CPath* path) const {
    path->Clear();
    path->SetFromRecord(0, false, path->GetPrecision(), points.data(), int32_t(points.size()));
  }
};

bool TryDirection(CInstance* instance, int32_t target, bool checkAll, float direction, float speed) {
  if (Motion_AngleDifference(instance->i_direction, direction) > g_PotentialSettings.maxRotation) return false;
  float r = direction * kPi / 180.0f;
  float c = std::cos(r);
  float s = std::sin(r);
  float ahead = g_PotentialSettings.ahead * speed;
  if (!Motion_IsFree(instance, target, checkAll, instance->i_x + c * ahead, instance->i_y - s * ahead)) return false;
  float x = instance->i_x + c * speed;
  float y = instance->i_y - s * speed;
  if (!Motion_IsFree(instance, target, checkAll, x, y)) return false;
  instance->SetDirection(direction);
  instance->SetPosition(x, y);
  return true;
}

}  // namespace

bool Motion_IsFree(CInstance* instance, int32_t target, bool checkAll, float x, float y) {
  if (target == TARGET_ALL)
    return checkAll ? Command_PlaceEmpty(instance, TARGET_ALL, x, y) : Command_PlaceFree(instance, x, y);
  return !Command_PlaceMeeting(instance, target, x, y);
}

bool Motion_LinearStep(CInstance* instance, int32_t target, bool checkAll, float goalX, float goalY, float speed) {
  const float x = instance->i_x;
  const float y = instance->i_y;
  if (x == goalX && y == goalY) return true;
  const float d = Distance(x, y, goalX, goalY);
  const bool arrived = speed >= d;
  const float nx = arrived ? goalX : x + speed * (goalX - x) / d;
  const float ny = arrived ? goalY : y + speed * (goalY - y) / d;
  if (!Motion_IsFree(instance, target, checkAll, nx, ny)) return arrived;
  instance->SetDirection(Motion_PointDirection(x, y, nx, ny));
  instance->SetPosition(nx, ny);
  return arrived;
}

bool Motion_PotentialStep(CInstance* instance, int32_t target, bool checkAll, float goalX, float goalY,
                          float speed) {
  const float x = instance->i_x;
  const float y = instance->i_y;
  if (x == goalX && y == goalY) return true;
  if (speed >= Distance(x, y, goalX, goalY)) {
    if (Motion_IsFree(instance, target, checkAll, goalX, goalY)) {
      instance->SetDirection(Motion_PointDirection(x, y, goalX, goalY));
      instance->SetPosition(goalX, goalY);
    }
    return true;
  }
  const float g = Motion_PointDirection(x, y, goalX, goalY);
  for (float s = 0.0f; s < 180.0f; s += g_PotentialSettings.rotationStep) {
    if (TryDirection(instance, target, checkAll, g - s, speed)) return false;
    if (TryDirection(instance, target, checkAll, g + s, speed)) return false;
  }
  if (g_PotentialSettings.onSpot) instance->SetDirection(instance->i_direction + g_PotentialSettings.maxRotation);
  return false;
}

bool Motion_LinearPath(CInstance* instance, CPath* path, int32_t target, bool checkAll, float goalX, float goalY,
                       float step) {
  if (path == nullptr || !(step > 0.0f)) return false;
  // From or to a place that is no finite number no walk arrives, and a step
  // from one leaves the position no number: the walk would never see it stop.
  if (!std::isfinite(goalX) || !std::isfinite(goalY) || !std::isfinite(instance->i_x) ||
      !std::isfinite(instance->i_y))
    return false;
  const float x = instance->i_x, y = instance->i_y, direction = instance->i_direction;
  Recording rec;
  bool reached = false;
  for (;;) {
    const float px = instance->i_x, py = instance->i_y;
    rec.Add(px, py);
    if (Motion_LinearStep(instance, target, checkAll, goalX, goalY, step)) {
      rec.Add(goalX, goalY);
      reached = true;
      break;
    }
    if (instance->i_x == px && instance->i_y == py) break;
    if (!std::isfinite(instance->i_x) || !std::isfinite(instance->i_y)) break;
  }
  instance->SetPosition(x, y);
  instance->SetDirection(direction);
  rec.WriteTo(path);
  return reached;
}

bool Motion_PotentialPath(CInstance* instance, CPath* path, int32_t target, bool checkAll, float goalX, float goalY,
                          float step, float factor) {
  if (!(step > 0.0f) || path == nullptr || !(factor >= 1.0f)) return false;
  const float x = instance->i_x, y = instance->i_y, direction = instance->i_direction;
  const float limit = Distance(x, y, goalX, goalY) * factor;
  Recording rec;
  rec.Add(x, y);
  bool reached = false;
  float previous = -1.0f;
  int32_t unchanged = 0;
  // A finite limit ends every walk that does not arrive: each step that moves
  // lengthens the path, and one that does not counts towards the no-progress
  // end. With no finite limit (an infinite factor) an instance circling an
  // obstacle would walk on for ever: only such a walk has a step count limit.
  const bool bounded = std::isfinite(limit);
  for (int64_t steps = 0; bounded || steps < kPotentialPathMaxSteps; ++steps) {
    if (Motion_PotentialStep(instance, target, checkAll, goalX, goalY, step)) {
      rec.Add(goalX, goalY);
      reached = true;
      break;
    }
    rec.Add(instance->i_x, instance->i_y);
    if (rec.length > limit) break;
    unchanged = rec.length == previous ? unchanged + 1 : 0;
    if (unchanged >= 101) break;
    previous = rec.length;
  }
  instance->SetPosition(x, y);
  instance->SetDirection(direction);
  rec.WriteTo(path);
  return reached;
}
