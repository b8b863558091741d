// Barycentric point-in-triangle test in single precision.
#include "Base/PointInTriangle.h"

bool Math_PointInTriangle(float px, float py, float x1, float y1, float x2, float y2, float x3, float y3) {
  float ax = x3 - x1, ay = y3 - y1;
  float bx = x2 - x1, by = y2 - y1;
  float cx = px - x1, cy = py - y1;
  float d00 = ax * ax + ay * ay;
  float d01 = ax * bx + ay * by;
  float d02 = ax * cx + ay * cy;
  float d11 = bx * bx + by * by;
  float d12 = bx * cx + by * cy;
  float inv = 1.0f / (d00 * d11 - d01 * d01);
  float u = (d11 * d02 - d01 * d12) * inv;
  float v = (d00 * d12 - d01 * d02) * inv;
  // A triangle of no area gives inv = inf and u, v NaN or infinite: outside.
  return u >= 0.0f && v >= 0.0f && u + v < 1.0f;
}
