// Instance motion: the two descriptions of a velocity (hspeed/vspeed and
// direction/speed) kept in step, friction and gravity, and path following.
//
// Everything is single precision with pi as 3.1415927, angles in degrees and y
// growing downwards, so a direction of 90 moves up. Results that land within
// 1e-4 of an integer are snapped to it, so that axis-aligned motion stays
// exact after a round trip through sin and cos.
#include <cmath>

#include "Javascript/Instance.h"

namespace {

// Keeps an instance's two velocity forms in agreement and moves it along paths. A change to one
// form recomputes the other: ComputeSpeeds derives the components from direction and speed,
// ComputeDirectionAndSpeed goes the other way. StartPath fills the path record that AdvancePath
// then steps, and AdvancePath passes each step's displacement through the component setters to
// obtain a direction. Path lookups go through the registered resource hooks.
constexpr float kPi = 3.1415927f;
constexpr float kSnap = 1e-4f;

float Radians(float degrees) { return degrees * kPi / 180.0f; }

float ClampUnit(float p) {
  if (p < 0.0f) return 0.0f;
  if (p > 1.0f) return 1.0f;
  return p;
}

struct PathPoint {
  float x;
  float y;
  float speedFactor;
};

// Without a path hook the result is the point (0, 0) at factor 100, which AdvancePath divides out
// to an unchanged speed.
PathPoint PathAt(int32_t path, float t) {
  PathPoint p = {0.0f, 0.0f, 100.0f};
  if (Instance_Resources().pathPosition != nullptr) Instance_Resources().pathPosition(path, t, &p.x, &p.y, &p.speedFactor);
  return p;
}

}  // namespace

// 2.99995 becomes 3, while 2.9998 is left alone.
float Instance_SnapToInteger(float v) {
  float n = std::nearbyint(v);
  return std::fabs(v - n) < kSnap ? n : v;
}

void CInstance::ComputeDirectionAndSpeed() {
  float d;
  if (i_hspeed != 0.0f) {
    d = std::atan2(i_vspeed, i_hspeed) * 180.0f / kPi;
    // atan2 sees y growing downwards, so its sign is turned round: components (1, 1) give 45 and
    // become 315, (1, -1) give -45 and become 45.
    d = d <= 0.0f ? -d : 360.0f - d;
  } else if (i_vspeed > 0.0f) {
    d = 270.0f;
  } else if (i_vspeed < 0.0f) {
    d = 90.0f;
  } else {
    d = 0.0f;
  }
  // Snapping comes before the wrap, so 359.99997 becomes 360 and then 0. The speed below is a
  // square root, so a negative speed comes back positive with its direction turned to match.
  i_direction = std::fmod(Instance_SnapToInteger(d), 360.0f);
  i_speed = Instance_SnapToInteger(std::sqrt(i_hspeed * i_hspeed + i_vspeed * i_vspeed));
  MarkDirty();
}

void CInstance::ComputeSpeeds() {
  float r = Radians(i_direction);
  // Direction 90 at speed 4 gives a cosine term of about -1.7e-7, which the snap reduces to zero.
  i_hspeed = Instance_SnapToInteger(std::cos(r) * i_speed);
  i_vspeed = Instance_SnapToInteger(-std::sin(r) * i_speed);
  MarkDirty();
}

void CInstance::SetDirection(float direction) {
  // fmod keeps the sign: 450 becomes 90, but -450 becomes -90.
  i_direction = std::fmod(direction, 360.0f);
  ComputeSpeeds();
}

void CInstance::SetSpeed(float speed) {
  // A speed of 0 keeps the direction, so a later nonzero speed resumes along it; zeroing both
  // components instead resets the direction to 0.
  if (speed == i_speed) return;
  i_speed = speed;
  ComputeSpeeds();
}

void CInstance::SetHSpeed(float hspeed) {
  if (hspeed == i_hspeed) return;
  i_hspeed = hspeed;
  ComputeDirectionAndSpeed();
}

void CInstance::SetVSpeed(float vspeed) {
  if (vspeed == i_vspeed) return;
  i_vspeed = vspeed;
  ComputeDirectionAndSpeed();
}

void CInstance::AddMotion(float direction, float speed) {
  float r = Radians(direction);
  i_hspeed += std::cos(r) * speed;
  i_vspeed -= std::sin(r) * speed;
  ComputeDirectionAndSpeed();
}

void CInstance::ApplyFrictionAndGravity() {
  if (i_friction != 0.0f) {
    // Friction acts towards zero from either side: with friction 0.5, speed 2 becomes 1.5 and -2
    // becomes -1.5. At 0.3 the result would be -0.2, so the instance stops. One already at rest
    // matches neither branch below.
    float n = i_speed > 0.0f ? i_speed - i_friction : i_speed + i_friction;
    // Friction slows an instance down to rest; it never reverses it.
    if ((i_speed > 0.0f && n < 0.0f) || (i_speed < 0.0f && n > 0.0f)) {
      i_speed = 0.0f;
      ComputeSpeeds();
    } else if (i_speed != 0.0f && n != i_speed) {
      i_speed = n;
      ComputeSpeeds();
    }
  }
  // Gravity works on the components friction has just reduced, so swapping the two steps would
  // change the result.
  if (i_gravity != 0.0f) {
    float r = Radians(i_gravitydir);
    i_hspeed += std::cos(r) * i_gravity;
    i_vspeed -= std::sin(r) * i_gravity;
    ComputeDirectionAndSpeed();
  }
}

void CInstance::StartPath(int32_t pathIndex, bool relative, int32_t endAction, float speed, float scale,
                          float orientation) {
  InstancePath* p = EnsurePath();
  p->pathIndex = pathIndex;
  if (Path_GetLengthOrZero(pathIndex) <= 0.0f) {
    p->pathIndex = -1;
    return;
  }
  p->speed = speed;
  // A negative speed runs the path backwards, from its end.
  p->position = speed >= 0.0f ? 0.0f : 1.0f;
  p->positionPrevious = p->position;
  p->scale = scale;
  if (scale < 0.0f) p->pathIndex = -1;
  p->orientation = orientation;
  p->endAction = endAction;
  if (relative) {
    p->originX = i_x;
    p->originY = i_y;
  } else {
    PathPoint at = PathAt(pathIndex, p->position);
    SetPosition(at.x, at.y);
    // The origin is the point at fraction 0 even when starting from the end, because AdvancePath
    // measures its offsets from there.
    PathPoint start = PathAt(pathIndex, 0.0f);
    p->originX = start.x;
    p->originY = start.y;
  }
}

bool CInstance::AdvancePath() {
  if (path == nullptr) return false;
  InstancePath* p = path;
  // Held in a local because an end action may set pathIndex to -1 while the final position must
  // still be looked up.
  const int32_t index = p->pathIndex;
  const float length = Path_GetLengthOrZero(index);
  if (index < 0 || length <= 0.0f) return false;

  PathPoint here = PathAt(index, p->position);
  // Speed 4 at factor 100, scale 1 and length 200 advances 0.02; scale 2 halves that. Clamping
  // drops any overshoot, so the tests below see exactly 0 or 1.
  p->position = ClampUnit(p->position + here.speedFactor / (p->scale * 100.0f) * p->speed / length);

  bool ended = false;
  if (p->position >= 1.0f || p->position <= 0.0f) {
    ended = p->speed != 0.0f;
    const bool atEnd = p->position >= 1.0f;
    switch (p->endAction) {
      case 0:
        p->position = atEnd ? 1.0f : 0.0f;
        p->pathIndex = -1;
        break;
      case 1:
        p->position += atEnd ? -1.0f : 1.0f;
        break;
      case 2: {
        PathPoint start = PathAt(index, 0.0f);
        PathPoint end = PathAt(index, 1.0f);
        float dx = end.x - start.x;
        float dy = end.y - start.y;
        float o = Radians(p->orientation);
        float c = std::cos(o);
        float s = std::sin(o);
        float sign = atEnd ? 1.0f : -1.0f;
        // The origin moves by the path's rotated and scaled start-to-end vector, so the next lap
        // begins where this one finished. A path from (0, 0) to (100, 0) at scale 1 and
        // orientation 0 shifts it by 100 in x as the position goes from 1 to 0.
        p->originX += sign * p->scale * (dx * c + dy * s);
        p->originY += sign * p->scale * (dy * c - dx * s);
        p->position += atEnd ? -1.0f : 1.0f;
        break;
      }
      case 3:
        if (atEnd) {
          p->position = 2.0f - p->position;
          // The position stays at its end; the sign of the speed is what turns the motion back.
          p->speed = -std::fabs(p->speed);
        } else {
          p->position = -p->position;
          p->speed = std::fabs(p->speed);
        }
        break;
      default:
        p->position = 1.0f;
        p->pathIndex = -1;
        break;
    }
  }

  PathPoint start = PathAt(index, 0.0f);
  PathPoint at = PathAt(index, p->position);
  float px = at.x - start.x;
  float py = at.y - start.y;
  float o = Radians(p->orientation);
  float c = std::cos(o);
  float s = std::sin(o);
  float x = p->originX + p->scale * (px * c + py * s);
  float y = p->originY + p->scale * (py * c - px * s);
  // The displacement is set as a velocity only to derive the direction; left in place, it would
  // remain as motion on top of the path's.
  SetHSpeed(x - i_x);
  SetVSpeed(y - i_y);
  if (i_speed != 0.0f) {
    i_speed = 0.0f;
    ComputeSpeeds();
  }
  // ComputeSpeeds cleared hspeed/vspeed; the direction still points along the path.
  SetPosition(x, y);
  return ended;
}
