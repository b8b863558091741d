// The commands that move one instance by rule: snapping to a grid, wrapping
// across the room's edges, heading towards a point, stepping until contact,
// stepping out of overlap and bouncing off obstacles.
//
// Obstacles are found with the placement tests: with the all flag every
// other instance is one (place_empty of -3), else only solid instances
// (place_free). Positions and speeds change only through the instance's
// setters, so its bounding box, the collision tree and the other pair of
// speeds follow. Arithmetic is in single precision unless a step says
// otherwise: the results are compared to the pixel.
#include <cmath>
#include <limits>

#include "Javascript/Instance.h"
#include "Javascript/Instance_Collision.h"
#include "Object/Object_Class.h"
#include "Room/Room_Main.h"
#include "Run/Run_Command.h"
#include "Sprite/Sprite_Class.h"
#include "Sprite/Sprite_Table.h"

namespace {

constexpr float kPi = 3.1415927f;
constexpr int32_t kDefaultSteps = 1000;

bool Free(CInstance* self, bool all, float x, float y) {
  return all ? Command_PlaceEmpty(self, TARGET_ALL, x, y) : Command_PlaceFree(self, x, y);
}

// Rounded to the nearest integer, halves to even (the default rounding mode).
float RoundEven(float v) { return std::nearbyint(v); }

// The number of unit steps a move may make: the maximum distance rounded,
// 1000 when it is not positive.
int32_t Steps(float maximum) {
  if (!(maximum > 0.0f)) return kDefaultSteps;
  const float n = RoundEven(maximum);
  return n >= 2147483520.0f ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(n);
}

float Radians(float degrees) { return degrees * kPi / 180.0f; }

// A coordinate a step left as it was (NaN stays NaN).
bool Same(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// True when self's box lies beyond the box around every obstacle on a side it
// does not move back from (a step is (dx, -dy)): no later step can meet one.
bool PastEveryObstacle(CInstance* self, bool any, const InstanceBBox& obstacles, float dx, float dy) {
  if (!any) return true;
  if (self->instanceFlags & INSTANCE_BBOX_DIRTY) Compute_BoundingBox(self, true);
  const InstanceBBox& b = self->i_bbox;
  return (dx >= 0.0f && std::min(b.left, b.right) > obstacles.right) ||
         (dx <= 0.0f && std::max(b.left, b.right) < obstacles.left) ||
         (dy <= 0.0f && std::min(b.top, b.bottom) > obstacles.bottom) ||
         (dy >= 0.0f && std::max(b.top, b.bottom) < obstacles.top);
}

// The rest of a walk that can meet nothing: the same unit steps, added in
// single precision as each step would add them, up to where they stop moving
// the position; the position is set once at the end.
void Glide(CInstance* self, float dx, float dy, int32_t steps) {
  float x = self->i_x;
  float y = self->i_y;
  for (int32_t k = 0; k < steps; ++k) {
    const float nx = x + dx;
    const float ny = y - dy;
    if (Same(nx, x) && Same(ny, y)) break;
    x = nx;
    y = ny;
  }
  self->SetPosition(x, y);
}

}  // namespace

void Command_MoveSnap(CInstance* self, float hsnap, float vsnap) {
  if (self == nullptr) return;
  float x = self->i_x;
  float y = self->i_y;
  if (hsnap > 0.0f) x = RoundEven(x / hsnap) * hsnap;
  if (vsnap > 0.0f) y = RoundEven(y / vsnap) * vsnap;
  self->SetPosition(x, y);
}

void Command_MoveWrap(CInstance* self, bool horizontal, bool vertical) {
  if (self == nullptr || g_RunRoom == nullptr) return;
  float w = 0.0f, h = 0.0f;
  if (Sprite_Exists(self->i_spriteindex)) {
    const CSprite* sprite = Sprite_Get(self->i_spriteindex);
    w = float(sprite->width) * self->i_imagescalex;
    h = float(sprite->height) * self->i_imagescaley;
  }
  const float roomWidth = float(g_RunRoom->width);
  const float roomHeight = float(g_RunRoom->height);
  if (horizontal) {
    if (self->i_hspeed < 0.0f && self->i_x < 0.0f) self->SetPosition(self->i_x + roomWidth + w, self->i_y);
    if (self->i_hspeed > 0.0f && self->i_x >= roomWidth) self->SetPosition(self->i_x - roomWidth - w, self->i_y);
  }
  if (vertical) {
    if (self->i_vspeed < 0.0f && self->i_y < 0.0f) self->SetPosition(self->i_x, self->i_y + roomHeight + h);
    if (self->i_vspeed > 0.0f && self->i_y >= roomHeight) self->SetPosition(self->i_x, self->i_y - roomHeight - h);
  }
}

void Command_MoveTowardsPoint(CInstance* self, float x, float y, float speed) {
  if (self == nullptr) return;
  self->SetHSpeed(x - self->i_x);
  self->SetVSpeed(y - self->i_y);
  self->SetSpeed(speed);
}

void Command_MoveContact(CInstance* self, bool all, float direction, float maximum) {
  if (self == nullptr) return;
  const int32_t steps = Steps(maximum);
  const float a = Radians(direction);
  const float dx = std::cos(a);
  const float dy = std::sin(a);
  if (!Free(self, all, self->i_x, self->i_y)) return;
  InstanceBBox obstacles{};
  const bool any = Command_ObstacleBounds(self, all, &obstacles);
  for (int32_t k = 0; k < steps; ++k) {
    if (PastEveryObstacle(self, any, obstacles, dx, dy)) {
      Glide(self, dx, dy, steps - k);
      return;
    }
    const float x = self->i_x + dx;
    const float y = self->i_y - dy;
    // A step too small to move the position leaves every later one where it is.
    if (Same(x, self->i_x) && Same(y, self->i_y)) return;
    if (!Free(self, all, x, y)) return;
    self->SetPosition(x, y);
  }
}

bool Command_MoveOutside(CInstance* self, bool all, float direction, float maximum) {
  if (self == nullptr) return true;
  const int32_t steps = Steps(maximum);
  const double a = Radians(direction);
  const float dx = float(std::cos(a));
  const float dy = float(std::sin(a));
  bool free = Free(self, all, self->i_x, self->i_y);
  for (int32_t k = 0; !free && k < steps; ++k) {
    self->SetPosition(self->i_x + dx, self->i_y - dy);
    free = Free(self, all, self->i_x, self->i_y);
  }
  return free;
}

void Command_MoveBounce(CInstance* self, bool advanced, bool all) {
  if (self == nullptr) return;
  bool changed = false;
  if (!Free(self, all, self->i_x, self->i_y)) {
    self->SetPosition(self->i_xprevious, self->i_yprevious);
    changed = true;
  }
  const float x = self->i_x;
  const float y = self->i_y;
  if (!advanced) {
    const float hspeed = self->i_hspeed;
    const float vspeed = self->i_vspeed;
    const bool freeH = Free(self, all, x + hspeed, y);
    const bool freeV = Free(self, all, x, y + vspeed);
    const bool freeHV = Free(self, all, x + hspeed, y + vspeed);
    if ((!freeH && !freeV) || (freeH && freeV && !freeHV)) {
      self->SetHSpeed(-self->i_hspeed);
      self->SetVSpeed(-self->i_vspeed);
    } else if (!freeH) {
      self->SetHSpeed(-self->i_hspeed);
    } else if (!freeV) {
      self->SetVSpeed(-self->i_vspeed);
    }
    return;
  }
  const float base = RoundEven(self->i_direction / 10.0f) * 10.0f;
  const double xd = x;
  const double yd = y;
  const double s = self->i_speed;
  auto freeAt = [&](float degrees) {
    const double r = Radians(degrees);
    return Free(self, all, float(std::cos(r) * s + xd), float(yd - std::sin(r) * s));
  };
  float l = base;
  for (int i = 1; i <= 35; ++i) {
    l -= 10.0f;
    if (freeAt(l)) break;
    changed = true;
  }
  float m = base;
  bool counterClockwiseFree = false;
  for (int i = 1; i <= 35; ++i) {
    m += 10.0f;
    if (freeAt(m)) {
      counterClockwiseFree = true;
      break;
    }
    changed = true;
  }
  if (counterClockwiseFree && !changed) return;
  self->SetDirection(l + m + 180.0f - base);
}
