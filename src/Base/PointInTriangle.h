// The one point-in-triangle rule of the system, shared by the geometry
// built-ins and the hit test of vector shapes, so that a point on an edge is
// inside or outside the same way for every caller.
//
// The test is barycentric from the first corner, in single precision, and
// takes u + v < 1: the edge from the second to the third corner is outside,
// the other two are inside, and a triangle of no area contains nothing.
#pragma once

bool Math_PointInTriangle(float px, float py, float x1, float y1, float x2, float y2, float x3, float y3);
