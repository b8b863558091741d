// Instance geometry and collision tests. Each test runs a cheap prefilter on
// the axis-aligned bounding box, then the oriented box for sprites that rotate
// their box, then (only when asked for precise collisions and the mask has
// per-pixel data) the sprite's or skeleton's own test.
#include "Javascript/Instance_Collision.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Base/FrameIndex.h"
#include "Javascript/Instance_Profiler.h"
#include "Javascript/Value_Convert.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// The profiler's engine steps (mark kind 6) of this file, by their numbers
// in its table of step names.
constexpr int kMarkEngineStep = 6;
constexpr int kMarkCollisionInstance = 1;
constexpr int kMarkComputeBoundingBox = 2;

// Times the step for the scope it lives in, when the profiler captures.
class StepMark {
 public:
  // The answer of on() is kept in open_, so the destructor pops exactly when a step was pushed,
  // even if the capture starts or stops while the scope is running.
  explicit StepMark(int step) {
    const InstanceProfilerHooks& p = Instance_Profiler();
    open_ = p.on != nullptr && p.push != nullptr && p.pop != nullptr && p.on();
    if (open_) p.push(kMarkEngineStep, step);
  }
  ~StepMark() {
    if (open_) Instance_Profiler().pop();
  }
  // A copy would carry open_ along and pop the same step a second time.
  StepMark(const StepMark&) = delete;
  StepMark& operator=(const StepMark&) = delete;

 private:
  bool open_;
};

// Refreshes a skeleton's box and any dirty box; false for a destroyed instance.
bool PrepareForCollision(CInstance* instance) {
  if ((instance->instanceFlags & INSTANCE_DESTROYED) != 0) return false;
  // Called before skeleton is read, so the check below sees whatever this call leaves there. Its
  // own result is not used.
  instance->GetSkeletonAnimation();
  const InstanceSkeletonHooks& sk = Instance_Skeleton();
  if (instance->skeleton != nullptr && sk.boundingBox != nullptr) {
    int32_t box[4];
    if (sk.boundingBox(instance, box)) {
      instance->i_bbox = InstanceBBox{box[0], box[1], box[2], box[3]};
      // Clearing the dirty bit here keeps the recompute below from replacing the skeleton's box
      // with one built from the sprite. When the hook returns false the bit stays as it was, and a
      // dirty box is computed the usual way.
      instance->instanceFlags = (instance->instanceFlags & ~INSTANCE_BBOX_DIRTY) | INSTANCE_PRECISE;
    }
  }
  if ((instance->instanceFlags & INSTANCE_BBOX_DIRTY) != 0) Compute_BoundingBox(instance, true);
  return true;
}

// Right and bottom belong to the box, so sharing one column is enough: 0..9 meets 9..20 but not
// 10..20.
bool BoxesOverlapInclusive(const InstanceBBox& a, const InstanceBBox& b) {
  return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

// The shape's extent [lo, hi] against the box's half-open [edge, far + 1).
bool SpanHitsBox(double lo, double hi, int32_t edge, int32_t far) {
  // For a box of 10..19, a span of 19.5 to 30 hits and one of 20 to 30 misses, while a span that
  // ends exactly at 10 hits. The 1 is added in doubles, so an edge at INT32_MAX does not overflow.
  return hi >= static_cast<double>(edge) && lo < static_cast<double>(far) + 1.0;
}

// The first test of the shape checks: the instance can collide and the
// rectangle from (x1, y1) to (x2, y2), either corner first, reaches its box.
bool ShapeReachesBox(CInstance* instance, float x1, float y1, float x2, float y2) {
  if (!PrepareForCollision(instance)) return false;
  const InstanceBBox& box = instance->i_bbox;
  return SpanHitsBox(std::min(x1, x2), std::max(x1, x2), box.left, box.right) &&
         SpanHitsBox(std::min(y1, y2), std::max(y1, y2), box.top, box.bottom);
}

// Touching counts as apart: 0..5 and 5..9 do not overlap. Two intervals that are both the single
// value 0 are apart as well, which decides what happens on a zero axis from OrientedBox_Axis.
bool ApartOnAxis(double min1, double max1, double min2, double max2) { return min2 >= max1 || min1 >= max2; }

void ProjectSegment(double x1, double y1, double x2, double y2, double ax, double ay, double* min, double* max) {
  double p = x1 * ax + y1 * ay;
  double q = x2 * ax + y2 * ay;
  *min = std::min(p, q);
  *max = std::max(p, q);
}

// A box coordinate: one beyond the 32-bit range stands at the nearer end of
// it, so a far instance keeps its side of the room and cannot meet one far
// on the other side. One that is not a number is the lowest integer.

// The far edge is inclusive: one less than the rounded end. An end held at
// either limit of the range stays put, so the box never turns inside out.
int32_t InclusiveEdge(int32_t end) { return end > INT32_MIN && end < INT32_MAX ? end - 1 : end; }

// The frame of the collision sprite's `frames` the instance's image index
// picks; wrapped before it becomes an integer, so an index past the 32-bit
// range tests the frame it draws.
int32_t ImageIndexOf(CInstance* instance, int32_t frames) { return Frame_Wrap(instance->i_imageindex, frames); }

// Offsets from the instance's position before rotation, with the far edges exclusive. A negative
// scale leaves l greater than r or t greater than b, so users must take the minimum and maximum
// themselves.
struct SpriteBounds {
  double l, r, t, b;
};

// The added 1 turns the inclusive last pixel into an end. With a box of 0..15, origin 8 and scale
// 2, l is (0 - 8) * 2 = -16 and r is (15 - 8 + 1) * 2 = 16.
SpriteBounds ScaledBounds(const InstanceSpriteInfo& s, float sx, float sy) {
  double left = std::min(s.bboxLeft, s.bboxRight);
  double right = std::max(s.bboxLeft, s.bboxRight);
  double top = std::min(s.bboxTop, s.bboxBottom);
  double bottom = std::max(s.bboxTop, s.bboxBottom);
  return SpriteBounds{(left - s.originX) * sx, (right - s.originX + 1.0) * sx, (top - s.originY) * sy,
                      (bottom - s.originY + 1.0) * sy};
}

}  // namespace

int32_t Collision_BoxCoordinate(double v) {
  // Both ends and NaN are handled before the cast because converting a double outside the int32
  // range is undefined in C++. NaN needs its own check, as it fails each comparison.
  if (std::isnan(v) || v <= -2147483648.0) return INT32_MIN;
  if (v >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(v);
}

int32_t Collision_Round(double v) {
  // nearbyint follows the current floating-point rounding mode. In the default mode 2.5 gives 2
  // and 3.5 gives 4; with truncation 2.7 gives 2.
  return Collision_BoxCoordinate(g_InstanceOptions.truncatePositions ? v : std::nearbyint(v));
}

// ---- Bounding box and oriented box ----------------------------------------------

void Compute_BoundingBox(CInstance* instance, bool updateTree) {
  StepMark mark(kMarkComputeBoundingBox);
  // Copied before box, a reference to the same field, is written, because the room hook at the end
  // needs the previous box.
  InstanceBBox old = instance->i_bbox;
  InstanceSpriteInfo s;
  const double x = instance->i_x;
  const double y = instance->i_y;
  InstanceBBox& box = instance->i_bbox;
  // With no collision sprite the box shrinks to the one pixel under the position, cut toward zero
  // whatever the rounding option: x = 10.7 gives left = right = 10.
  if (!instance->GetCollisionSprite(&s)) {
    box.left = box.right = Collision_BoxCoordinate(x);
    box.top = box.bottom = Collision_BoxCoordinate(y);
    instance->instanceFlags &= ~(INSTANCE_PRECISE | INSTANCE_BBOX_DIRTY);
  } else {
    const float sx = instance->i_imagescalex;
    const float sy = instance->i_imagescaley;
    const float angle = instance->i_imageangle;
    if (angle != 0.0f || std::isnan(angle)) {
      SpriteBounds k = ScaledBounds(s, sx, sy);
      double a = angle * kPi / 180.0;
      double c = std::cos(a);
      double sn = std::sin(a);
      // Each corner pairs one of l, r with one of t, b, so the extremes of the two terms can be
      // taken separately and added. At 90 degrees with l, r = -16, 16, t, b = -4, 4 and x = 100,
      // the x range is 96 to 104, stored as 96..103. The sine is subtracted for y because y grows
      // downward.
      box.left = Collision_Round(x + std::min(k.l * c, k.r * c) + std::min(k.t * sn, k.b * sn));
      box.right = InclusiveEdge(Collision_Round(x + std::max(k.l * c, k.r * c) + std::max(k.t * sn, k.b * sn)));
      box.top = Collision_Round(y + std::min(k.t * c, k.b * c) - std::max(k.l * sn, k.r * sn));
      box.bottom = InclusiveEdge(Collision_Round(y + std::max(k.t * c, k.b * c) - std::min(k.l * sn, k.r * sn)));
    } else {
      double width = s.bboxRight + 1.0 - s.bboxLeft;
      double height = s.bboxBottom + 1.0 - s.bboxTop;
      // The box's distance from the origin in doubles: either may lie at an
      // end of the int32 range (a sprite offset or box set past it).
      box.left = Collision_Round(x + (static_cast<double>(s.bboxLeft) - s.originX) * sx);
      // Measured from the rounded left edge, not from x, so a sprite with a whole scaled width
      // keeps that width at any fractional position. Sixteen pixels wide, unscaled and with no
      // offset, it covers 10..25 at x = 10.4 and 11..26 at x = 10.6.
      box.right = Collision_Round(box.left + width * sx);
      // A negative scale puts the far end first. The swap must come before InclusiveEdge so that
      // the 1 is taken from the larger end: at x = 100, sixteen pixels at scale -1 give 100 and
      // 84, then 84..99.
      if (box.right < box.left) std::swap(box.left, box.right);
      box.top = Collision_Round(y + (static_cast<double>(s.bboxTop) - s.originY) * sy);
      box.bottom = Collision_Round(box.top + height * sy);
      if (box.bottom < box.top) std::swap(box.top, box.bottom);
      box.right = InclusiveEdge(box.right);
      box.bottom = InclusiveEdge(box.bottom);
    }
    // The rectangle, ellipse and line tests read this flag instead of the sprite's mask, so it has
    // to be refreshed together with the box.
    if (s.preciseMask)
      instance->instanceFlags |= INSTANCE_PRECISE;
    else
      instance->instanceFlags &= ~INSTANCE_PRECISE;
    instance->instanceFlags &= ~INSTANCE_BBOX_DIRTY;
  }
  if (updateTree && Instance_Room().collisionMove != nullptr) Instance_Room().collisionMove(instance, &old);
}

bool CInstance::GetCollisionSprite(InstanceSpriteInfo* out, int32_t* spriteIndex) const {
  // A mask index of zero or more takes the place of the drawn sprite. The chosen index is written
  // out even when the lookup then fails, so callers must check the result first.
  int32_t index = i_maskindex >= 0 ? i_maskindex : i_spriteindex;
  if (spriteIndex != nullptr) *spriteIndex = index;
  return Sprite_GetInfo(index, out);
}

OrientedBox Instance_GetOrientedBox(const CInstance* instance) {
  InstanceSpriteInfo s;
  if (!instance->GetCollisionSprite(&s)) s = InstanceSpriteInfo{};
  SpriteBounds k = ScaledBounds(s, instance->i_imagescalex, instance->i_imagescaley);
  // The angle is negated because y grows downward. With the formulas below this turns the corners
  // the same way as the terms in Compute_BoundingBox, and the two must stay in agreement.
  double a = -static_cast<double>(instance->i_imageangle) * kPi / 180.0;
  double c = std::cos(a);
  double sn = std::sin(a);
  // The half-pixel shift centres the box on whole pixel positions. Bounds of 0 to 16 at x = 100
  // become 99.5 to 115.5, so 100 through 115 lie strictly inside and 116 lies outside.
  double u = instance->i_x - 0.5;
  double v = instance->i_y - 0.5;
  const double px[4] = {k.l, k.r, k.r, k.l};
  const double qy[4] = {k.t, k.t, k.b, k.b};
  OrientedBox box;
  for (int i = 0; i < 4; ++i) {
    box.x[i] = u + px[i] * c - qy[i] * sn;
    box.y[i] = v + px[i] * sn + qy[i] * c;
  }
  return box;
}

OrientedBox OrientedBox_FromRect(double x1, double y1, double x2, double y2) {
  return OrientedBox{{x1, x2, x2, x1}, {y1, y1, y2, y2}};
}

// ---- Separating-axis tests --------------------------------------------------------

void OrientedBox_Axis(const OrientedBox* box, int n, double* ax, double* ay) {
  double dx = box->x[n + 1] - box->x[n];
  double dy = box->y[n + 1] - box->y[n];
  double length = std::sqrt(dx * dx + dy * dy);
  // An edge without length has no normal. The zero axis projects everything to 0, so ApartOnAxis
  // and the strict test in OrientedBox_ContainsPoint both report a miss for such a box.
  if (length == 0.0) {
    *ax = 0.0;
    *ay = 0.0;
    return;
  }
  *ax = -dy / length;
  *ay = dx / length;
}

void OrientedBox_Project(const OrientedBox* box, double ax, double ay, double* min, double* max) {
  double lo = box->x[0] * ax + box->y[0] * ay;
  double hi = lo;
  for (int i = 1; i < 4; ++i) {
    double p = box->x[i] * ax + box->y[i] * ay;
    lo = std::min(lo, p);
    hi = std::max(hi, p);
  }
  *min = lo;
  *max = hi;
}

bool OrientedBox_Overlaps(const OrientedBox* a, const OrientedBox* b) {
  const OrientedBox* boxes[2] = {a, b};
  // Opposite edges of a rectangle are parallel, so two normals from each box cover all the
  // directions in which a gap can show. One gap is enough to settle the answer.
  for (const OrientedBox* owner : boxes) {
    for (int n = 0; n < 2; ++n) {
      double ax, ay, min1, max1, min2, max2;
      OrientedBox_Axis(owner, n, &ax, &ay);
      OrientedBox_Project(a, ax, ay, &min1, &max1);
      OrientedBox_Project(b, ax, ay, &min2, &max2);
      if (ApartOnAxis(min1, max1, min2, max2)) return false;
    }
  }
  return true;
}

bool OrientedBox_ContainsPoint(const OrientedBox* box, double px, double py) {
  for (int n = 0; n < 2; ++n) {
    double ax, ay, min, max;
    OrientedBox_Axis(box, n, &ax, &ay);
    OrientedBox_Project(box, ax, ay, &min, &max);
    double p = px * ax + py * ay;
    // Strict on both sides, so a point on an edge is outside. Written as a negation so that a NaN
    // coordinate also counts as outside.
    if (!(p > min && p < max)) return false;
  }
  return true;
}

bool OrientedBox_OverlapsSegment(const OrientedBox* box, double x1, double y1, double x2, double y2) {
  for (int n = 0; n < 2; ++n) {
    double ax, ay, min1, max1, min2, max2;
    OrientedBox_Axis(box, n, &ax, &ay);
    OrientedBox_Project(box, ax, ay, &min1, &max1);
    ProjectSegment(x1, y1, x2, y2, ax, ay, &min2, &max2);
    if (ApartOnAxis(min1, max1, min2, max2)) return false;
  }
  double dx = x2 - x1;
  double dy = y2 - y1;
  double length = std::sqrt(dx * dx + dy * dy);
  // The segment's own normal catches lines that slip past a corner. For a box of 0..10 both ways
  // and a segment from (9, 15) to (15, 9), both box axes overlap, but on this normal the box ends
  // near 14.1 and the segment lies near 17. A segment without length is a point, which the box
  // axes already settle.
  if (length > 0.0) {
    double ax = -dy / length;
    double ay = dx / length;
    double min1, max1, min2, max2;
    OrientedBox_Project(box, ax, ay, &min1, &max1);
    ProjectSegment(x1, y1, x2, y2, ax, ay, &min2, &max2);
    if (ApartOnAxis(min1, max1, min2, max2)) return false;
  }
  return true;
}

bool OrientedBox_OverlapsEllipse(const OrientedBox* box, double cx, double cy, double rx, double ry) {
  // A flat ellipse is tested as a segment, which also keeps the division below away from zero.
  if (rx == 0.0 || ry == 0.0) return OrientedBox_OverlapsSegment(box, cx - rx, cy - ry, cx + rx, cy + ry);
  // Scaling x by ry / rx turns the ellipse into a circle of radius ry, whose projection on any
  // unit axis is its centre plus or minus r. With rx = 20 and ry = 10, x is halved and r is 10.
  // The normals must come from the scaled corners, since scaling changes the edge directions.
  double k = std::fabs(ry / rx);
  double r = std::fabs(ry);
  OrientedBox scaled = *box;
  for (double& x : scaled.x) x *= k;
  double sx = cx * k;
  for (int n = 0; n < 2; ++n) {
    double ax, ay, min, max;
    OrientedBox_Axis(&scaled, n, &ax, &ay);
    OrientedBox_Project(&scaled, ax, ay, &min, &max);
    double c = sx * ax + cy * ay;
    if (c - r >= max || min >= c + r) return false;
  }
  return true;
}

// A point on the outline counts as inside. For a rectangle of 0..10 by 0..6 the centre is (5, 3):
// (10, 3) gives exactly 1 and is in, (9, 5) gives about 1.08 and is out.
bool EllipseContainsPoint(const InstanceBBox* rect, int32_t x, int32_t y) {
  // In 64 bits: a shape's corners may lie at the ends of the integer range.
  const int64_t cx = (int64_t{rect->left} + rect->right) / 2;
  const int64_t cy = (int64_t{rect->top} + rect->bottom) / 2;
  const int64_t hx = (int64_t{rect->right} - rect->left) / 2;
  const int64_t hy = (int64_t{rect->bottom} - rect->top) / 2;
  // A zero half-axis: only points on that axis line can be inside.
  auto term = [](int64_t offset, int64_t half) {
    // The 2.0 only has to exceed 1, so that the sum fails whatever the other axis adds.
    if (half == 0) return offset == 0 ? 0.0 : 2.0;
    double q = static_cast<double>(offset) / half;
    return q * q;
  };
  return term(y - cy, hy) + term(x - cx, hx) <= 1.0;
}

// ---- Instance against shapes -------------------------------------------------------

bool CInstance::CollisionPoint(bool precise, float x, float y) {
  if (!PrepareForCollision(this)) return false;
  if (!(i_bbox.left <= x && x < i_bbox.right + 1.0f && i_bbox.top <= y && y < i_bbox.bottom + 1.0f)) return false;
  InstanceSpriteInfo s;
  int32_t sprite;
  // A sprite without frames cannot be hit, and the check also keeps a zero count from reaching
  // ImageIndexOf.
  if (!GetCollisionSprite(&s, &sprite) || s.frameCount <= 0) return false;
  if (s.rotatedBox) {
    OrientedBox box = Instance_GetOrientedBox(this);
    if (!OrientedBox_ContainsPoint(&box, x, y)) return false;
  }
  if (!precise || !s.preciseMask) return true;
  // A skeleton without its hook is a miss, whereas a sprite without precisePoint keeps the hit its
  // boxes gave. Shape 0 is the point, passed as both corners.
  if (skeleton != nullptr) {
    return Instance_Skeleton().collisionShape != nullptr &&
           Instance_Skeleton().collisionShape(this, 0, x, y, x, y);
  }
  if (Instance_Resources().precisePoint == nullptr) return true;
  return Instance_Resources().precisePoint(sprite, ImageIndexOf(this, s.frameCount), &i_bbox, Collision_Round(i_x),
                                           Collision_Round(i_y), Collision_Round(x), Collision_Round(y),
                                           i_imagescalex, i_imagescaley, i_imageangle);
}

// The shared end of the rectangle, ellipse and line tests: the per-pixel step.
static bool PreciseShape(CInstance* self, int shape, int32_t sprite, int32_t frames, float x1, float y1, float x2, float y2) {
  // Shapes are 0 for a rectangle, 1 for an ellipse and 2 for a line. The skeleton hook has the
  // point at 0, hence the added 1.
  if (self->skeleton != nullptr) {
    return Instance_Skeleton().collisionShape != nullptr &&
           Instance_Skeleton().collisionShape(self, shape + 1, x1, y1, x2, y2);
  }
  if (Instance_Resources().preciseShape == nullptr) return true;
  return Instance_Resources().preciseShape(shape, sprite, ImageIndexOf(self, frames), &self->i_bbox, Collision_Round(self->i_x),
                                           Collision_Round(self->i_y), Collision_Round(x1), Collision_Round(y1),
                                           Collision_Round(x2), Collision_Round(y2), self->i_imagescalex,
                                           self->i_imagescaley, self->i_imageangle);
}

bool CInstance::CollisionRectangle(bool precise, float x1, float y1, float x2, float y2) {
  if (!ShapeReachesBox(this, x1, y1, x2, y2)) return false;
  InstanceSpriteInfo s;
  int32_t sprite;
  if (!GetCollisionSprite(&s, &sprite) || s.frameCount <= 0) return false;
  if (s.rotatedBox) {
    OrientedBox box = Instance_GetOrientedBox(this);
    OrientedBox rect = OrientedBox_FromRect(x1, y1, x2, y2);
    if (!OrientedBox_Overlaps(&box, &rect)) return false;
  }
  // Reads the flag, not s.preciseMask, because PrepareForCollision sets it for a skeleton's box
  // whatever the sprite's mask says.
  if (!precise || (instanceFlags & INSTANCE_PRECISE) == 0) return true;
  return PreciseShape(this, 0, sprite, s.frameCount, x1, y1, x2, y2);
}

bool CInstance::CollisionEllipse(bool precise, float x1, float y1, float x2, float y2) {
  if (!ShapeReachesBox(this, x1, y1, x2, y2)) return false;
  InstanceBBox rect = {Collision_Round(std::min(x1, x2)), Collision_Round(std::min(y1, y2)),
                       Collision_Round(std::max(x1, x2)), Collision_Round(std::max(y1, y2))};
  // An ellipse that rounds to no width or height, such as x from 10.1 to 10.4, is handled as a
  // rectangle with the unrounded corners.
  if (rect.left == rect.right || rect.top == rect.bottom) return CollisionRectangle(precise, x1, y1, x2, y2);
  const float cx = (x1 + x2) * 0.5f;
  const float cy = (y1 + y2) * 0.5f;
  bool outsideX = cx < i_bbox.left || cx > i_bbox.right;
  bool outsideY = cy < i_bbox.top || cy > i_bbox.bottom;
  // When the centre is beyond the box on both axes, the nearest part of the box is a corner, so an
  // ellipse that only overlaps with its bounding rectangle is rejected here. In line with the box
  // on either axis, ShapeReachesBox has already given the answer.
  if (outsideX && outsideY) {
    bool corner = EllipseContainsPoint(&rect, i_bbox.left, i_bbox.top) ||
                  EllipseContainsPoint(&rect, i_bbox.right, i_bbox.top) ||
                  EllipseContainsPoint(&rect, i_bbox.left, i_bbox.bottom) ||
                  EllipseContainsPoint(&rect, i_bbox.right, i_bbox.bottom);
    if (!corner) return false;
  }
  InstanceSpriteInfo s;
  int32_t sprite;
  if (!GetCollisionSprite(&s, &sprite) || s.frameCount <= 0) return false;
  if (s.rotatedBox) {
    OrientedBox box = Instance_GetOrientedBox(this);
    if (!OrientedBox_OverlapsEllipse(&box, cx, cy, std::fabs(x2 - x1) * 0.5, std::fabs(y2 - y1) * 0.5)) return false;
  }
  if (!precise || (instanceFlags & INSTANCE_PRECISE) == 0) return true;
  return PreciseShape(this, 1, sprite, s.frameCount, x1, y1, x2, y2);
}

bool CInstance::CollisionLine(bool precise, float x1, float y1, float x2, float y2) {
  if (!ShapeReachesBox(this, x1, y1, x2, y2)) return false;
  // Clip the segment to the box's x range and see whether it reaches its y range.
  double cx1 = x1, cy1 = y1, cx2 = x2, cy2 = y2;
  // A vertical line needs no clipping, since ShapeReachesBox has checked its x, and it would
  // divide by zero in the slope.
  if (x1 != x2) {
    double lo = i_bbox.left;
    double hi = i_bbox.right + 1.0;
    // Ordering the ends left to right lets each clip below handle one side; y moves along with x
    // to keep the slope. For a box of 10..19 by 0..9, the segment from (0, 0) to (20, 40) has
    // slope 2 and enters at y = 20, so it misses although its bounding rectangle overlaps.
    if (cx1 > cx2) {
      std::swap(cx1, cx2);
      std::swap(cy1, cy2);
    }
    double slope = (cy2 - cy1) / (cx2 - cx1);
    if (cx1 < lo) {
      cy1 += (lo - cx1) * slope;
      cx1 = lo;
    }
    if (cx2 > hi) {
      cy2 -= (cx2 - hi) * slope;
      cx2 = hi;
    }
  }
  if (!SpanHitsBox(std::min(cy1, cy2), std::max(cy1, cy2), i_bbox.top, i_bbox.bottom)) return false;
  InstanceSpriteInfo s;
  int32_t sprite;
  if (!GetCollisionSprite(&s, &sprite) || s.frameCount <= 0) return false;
  if (s.rotatedBox) {
    OrientedBox box = Instance_GetOrientedBox(this);
    if (!OrientedBox_OverlapsSegment(&box, cx1, cy1, cx2, cy2)) return false;
  }
  if (!precise || (instanceFlags & INSTANCE_PRECISE) == 0) return true;
  // The per-pixel step gets the original ends, not the clipped ones used for the oriented box.
  return PreciseShape(this, 2, sprite, s.frameCount, x1, y1, x2, y2);
}

// ---- Instance against instance -------------------------------------------------------

bool CInstance::CollisionSkeleton(CInstance* other, bool precise) {
  if (!PrepareForCollision(this) || !PrepareForCollision(other)) return false;
  if (!BoxesOverlapInclusive(i_bbox, other->i_bbox)) return false;
  InstanceSpriteInfo mine, theirs;
  if (!other->GetCollisionSprite(&theirs) || theirs.frameCount <= 0) return false;
  if (!precise) return true;
  // This instance may lack a sprite of its own and then counts as not precise; mine is read only
  // after a successful lookup. The other instance must have one with frames.
  bool minePrecise = GetCollisionSprite(&mine) && mine.preciseMask;
  if (!minePrecise && !theirs.preciseMask) return true;
  const InstanceSkeletonHooks& sk = Instance_Skeleton();
  // The other instance picks the hook: skeleton against skeleton, or skeleton against sprite. A
  // missing hook means no collision.
  if (other->skeleton != nullptr)
    return sk.collisionSkeleton != nullptr && sk.collisionSkeleton(this, other);
  return sk.collisionSprite != nullptr && sk.collisionSprite(this, other);
}

bool Collision_Instance(CInstance* a, CInstance* b, bool precise) {
  StepMark mark(kMarkCollisionInstance);
  if (a == b) return false;
  if (!PrepareForCollision(a) || !PrepareForCollision(b)) return false;
  if (!BoxesOverlapInclusive(a->i_bbox, b->i_bbox)) return false;
  // A skeleton uses its own shape only while no mask index replaces it; otherwise it goes on as an
  // ordinary sprite. The next line swaps the roles so that the skeleton is always the receiver.
  if (a->skeleton != nullptr && a->i_maskindex < 0) return a->CollisionSkeleton(b, precise);
  if (b->skeleton != nullptr && b->i_maskindex < 0) return b->CollisionSkeleton(a, precise);
  InstanceSpriteInfo sa, sb;
  int32_t spriteA, spriteB;
  if (!a->GetCollisionSprite(&sa, &spriteA) || sa.frameCount <= 0) return false;
  if (!b->GetCollisionSprite(&sb, &spriteB) || sb.frameCount <= 0) return false;
  bool eitherPrecise = sa.preciseMask || sb.preciseMask;
  // Precise pairs take the oriented test even when neither sprite rotates its box, so the
  // per-pixel hook runs only for pairs whose turned boxes really meet.
  if (sa.rotatedBox || sb.rotatedBox || (precise && eitherPrecise)) {
    OrientedBox boxA = Instance_GetOrientedBox(a);
    OrientedBox boxB = Instance_GetOrientedBox(b);
    if (!OrientedBox_Overlaps(&boxA, &boxB)) return false;
  }
  if (!precise || !eitherPrecise) return true;
  if (Instance_Resources().preciseCollision == nullptr) return true;
  return Instance_Resources().preciseCollision(
      spriteA, ImageIndexOf(a, sa.frameCount), &a->i_bbox, Collision_Round(a->i_x), Collision_Round(a->i_y), a->i_imagescalex,
      a->i_imagescaley, a->i_imageangle, spriteB, ImageIndexOf(b, sb.frameCount), &b->i_bbox, Collision_Round(b->i_x),
      Collision_Round(b->i_y), b->i_imagescalex, b->i_imagescaley, b->i_imageangle);
}
