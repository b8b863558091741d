// The geometry tests of the game family, in single precision throughout.
// Rectangles are closed and, where a rule says so, not normalised: a
// rectangle given with x1 > x2 contains no point. The triangle tests use the
// shared point-in-triangle rule (Base/PointInTriangle.h).
#include <algorithm>
#include <cmath>

#include "Function/Function_Game.h"

// Answers containment and overlap questions between points, rectangles, triangles and circles: 0
// means apart, 1 contained, and 2, from the rectangle tests, a partial meeting. The triangle test
// projects both shapes through Polygon_ProjectOnAxis, which seeds its range from the first point
// and so needs a count of at least 1. The circle-in-rectangle test builds on the
// rectangle-in-circle one; no state is shared.
void Polygon_ProjectOnAxis(const float* points, int32_t count, float ax, float ay, float* minimum, float* maximum) {
  float lo = ax * points[0] + ay * points[1];
  float hi = lo;
  for (int32_t i = 1; i < count; ++i) {
    float p = ax * points[2 * i] + ay * points[2 * i + 1];
    lo = std::min(lo, p);
    hi = std::max(hi, p);
  }
  *minimum = lo;
  *maximum = hi;
}

int32_t Geometry_PointInRectangle(float px, float py, float x1, float y1, float x2, float y2) {
  return (x1 <= px && px <= x2 && y1 <= py && py <= y2) ? 1 : 0;
}

int32_t Geometry_PointInCircle(float px, float py, float cx, float cy, float radius) {
  float dx = px - cx;
  float dy = py - cy;
  // Comparing the root, not squares, keeps the radius's sign: a negative radius contains nothing.
  return std::sqrt(dy * dy + dx * dx) <= radius ? 1 : 0;
}

int32_t Geometry_RectangleInRectangle(float sx1, float sy1, float sx2, float sy2, float dx1, float dy1, float dx2,
                                      float dy2) {
  if (sx1 > sx2) std::swap(sx1, sx2);
  if (sy1 > sy2) std::swap(sy1, sy2);
  if (dx1 > dx2) std::swap(dx1, dx2);
  if (dy1 > dy2) std::swap(dy1, dy2);
  // Containment goes first, since a contained rectangle also passes the overlap test below.
  // Touching counts there: spans 0..10 and 10..20 meet.
  if (dx1 <= sx1 && sx2 <= dx2 && dy1 <= sy1 && sy2 <= dy2) return 1;
  return (sx1 <= dx2 && dx1 <= sx2 && sy1 <= dy2 && dy1 <= sy2) ? 2 : 0;
}

int32_t Geometry_RectangleInTriangle(float sx1, float sy1, float sx2, float sy2, float x1, float y1, float x2,
                                     float y2, float x3, float y3) {
  const float rect[8] = {sx1, sy1, sx2, sy1, sx2, sy2, sx1, sy2};
  int inside = 0;
  for (int i = 0; i < 4; ++i) inside += Math_PointInTriangle(rect[2 * i], rect[2 * i + 1], x1, y1, x2, y2, x3, y3);
  if (inside == 4) return 1;
  if (inside > 0) return 2;
  // No corner inside: separating axes, the two of the rectangle first, then
  // the normals of the triangle's edges 1-2, 2-3 and 3-1.
  const float tri[6] = {x1, y1, x2, y2, x3, y3};
  // An edge (4, 2) gives the normal (-2, 4); its length doesn't matter, as both shapes use the
  // same axis.
  const float axes[10] = {0.0f, 1.0f, 1.0f, 0.0f, -(y2 - y1), x2 - x1, -(y3 - y2), x3 - x2, -(y1 - y3), x1 - x3};
  for (int a = 0; a < 5; ++a) {
    float tmin, tmax, rmin, rmax;
    Polygon_ProjectOnAxis(tri, 3, axes[2 * a], axes[2 * a + 1], &tmin, &tmax);
    Polygon_ProjectOnAxis(rect, 4, axes[2 * a], axes[2 * a + 1], &rmin, &rmax);
    // Here mere touching is apart. Two equal triangle corners give a zero axis, where all
    // projections are 0, so the answer is 0.
    if (tmax <= rmin || rmax <= tmin) return 0;
  }
  return 2;
}

int32_t Geometry_RectangleInCircle(float sx1, float sy1, float sx2, float sy2, float cx, float cy, float radius) {
  // Clamping the centre finds the rectangle's nearest point, which needs ordered corners: for
  // 0..10, centre x 13 gives 10.
  float nx = std::min(sx2, std::max(sx1, cx));
  float ny = std::min(sy2, std::max(sy1, cy));
  float r2 = radius * radius;
  auto squared = [&](float x, float y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy); };
  if (squared(nx, ny) > r2) return 0;
  // A disc is convex, so holding four corners means holding the whole rectangle.
  bool all = squared(sx1, sy1) <= r2 && squared(sx2, sy1) <= r2 && squared(sx2, sy2) <= r2 && squared(sx1, sy2) <= r2;
  return all ? 1 : 2;
}

int32_t Geometry_CircleInRectangle(float sx1, float sy1, float sx2, float sy2, float cx, float cy, float radius) {
  if (Geometry_RectangleInCircle(sx1, sy1, sx2, sy2, cx, cy, radius) == 0) return 0;
  // In a 0..10 square, centre (5, 5) with radius 3 gives 1; radius 5 touches the edges and gives
  // 2.
  bool clear = std::fabs(cx - sx1) > radius && std::fabs(cx - sx2) > radius && std::fabs(cy - sy1) > radius &&
               std::fabs(cy - sy2) > radius;
  return clear ? 1 : 2;
}
