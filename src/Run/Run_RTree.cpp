// The line test of the collision tree's segment search.
#include "Run/Run_RTree.h"

// Rejects a segment whose extent misses the rectangle, then clips it to the rectangle's x range
// and compares the clipped ends' y.
bool RTree_LineHits(const RTreeRect& r, float x0, float y0, float dx, float dy) {
  const float x1 = x0 + dx, y1 = y0 + dy;
  const float minX = float(r.min[0]), minY = float(r.min[1]);
  const float maxX = float(r.max[0]), maxY = float(r.max[1]);
  if (x0 >= maxX + 1.0f || minX > x1) return false;
  const float lowY = y0 < y1 ? y0 : y1, highY = y0 < y1 ? y1 : y0;
  if (lowY >= maxY + 1.0f || minY > highY) return false;
  // With dx >= 0 the divisor is at least 1, even for a vertical segment.
  const float ya = x0 < minX ? y0 + (minX - x0) * ((y1 - y0 + 1.0f) / (x1 - x0 + 1.0f)) : y0;
  const float from = x0 > minX ? x0 : minX;
  const float yb = x1 > maxX ? y1 + (y1 - ya + 1.0f) / (x1 - from + 1.0f) * (maxX - x1) : y1;
  // Ends on opposite sides count as a hit.
  if (ya < minY && yb < minY) return false;
  if (ya >= maxY + 1.0f && yb >= maxY + 1.0f) return false;
  return true;
}
