// Instance geometry: the axis-aligned bounding box (recomputed lazily when the
// dirty bit is set), the oriented box (the collision box rotated with the
// image angle), separating-axis tests on oriented boxes, and the collision of
// two instances. The shape tests of one instance are CInstance methods.
//
// Rounding: positions and box edges round to the nearest integer, halves to
// even, unless the game options ask for truncation (see InstanceGameOptions).
// Bounding boxes are inclusive: a box (l, t, r, b) covers x in [l, r + 1).
#pragma once

#include <cstdint>

#include "Javascript/Instance.h"

// Four corners in order around the rectangle: 0-1 and 1-2 are adjacent edges.
struct OrientedBox {
  double x[4];
  double y[4];
};

void Compute_BoundingBox(CInstance* instance, bool updateTree);
OrientedBox Instance_GetOrientedBox(const CInstance* instance);
// The box of an axis-aligned rectangle given by two corners.
OrientedBox OrientedBox_FromRect(double x1, double y1, double x2, double y2);

// Unit normal of edge n (0: corner 0 to 1, 1: corner 1 to 2).
void OrientedBox_Axis(const OrientedBox* box, int n, double* ax, double* ay);
void OrientedBox_Project(const OrientedBox* box, double ax, double ay, double* min, double* max);
bool OrientedBox_Overlaps(const OrientedBox* a, const OrientedBox* b);
bool OrientedBox_ContainsPoint(const OrientedBox* box, double px, double py);
bool OrientedBox_OverlapsEllipse(const OrientedBox* box, double cx, double cy, double rx, double ry);
bool OrientedBox_OverlapsSegment(const OrientedBox* box, double x1, double y1, double x2, double y2);

// Halves of the rectangle taken in integers.
bool EllipseContainsPoint(const InstanceBBox* rect, int32_t x, int32_t y);

bool Collision_Instance(CInstance* a, CInstance* b, bool precise);

// The rounding rule of collision positions.
int32_t Collision_Round(double v);
// A box coordinate cut toward zero into 32 bits; past the range it is held at
// the end it went past (not a number: the lowest).
int32_t Collision_BoxCoordinate(double v);
