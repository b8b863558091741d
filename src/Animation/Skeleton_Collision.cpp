// Bounds and collision of skeleton instances: the bounding box and polygons
// of a pose, and whether a point, segment, rectangle, ellipse, another
// skeleton or another instance's sprite mask meets the polygons. Every test
// first poses the skeleton (Update with no instance and no sprite; the
// bounding box poses it for the instance under test); a pose without bounding
// polygons meets nothing.
//
// A shape meets the polygons when their edges cross and also when one lies
// wholly inside the other: a rectangle, line or skeleton inside a polygon,
// or a polygon inside a rectangle or inside another skeleton's polygon, is a
// collision, as the point test on the same spot says it is.
#include <algorithm>
#include <cmath>

#include "Animation/Rig_Skeleton.h"
#include "Animation/Skeleton_Instance.h"
#include "Animation/Skeleton_Sprite.h"
#include "Javascript/Instance_Collision.h"
#include "Sprite/Sprite_Class.h"

namespace {

// Far bounds, and points that map far off a mask, stay at the edge of the
// 32-bit range they went past.
int32_t Truncate(double v) { return Collision_BoxCoordinate(v); }

int32_t Round(float v) { return Truncate(static_cast<double>(v) + 0.5); }

// Whether a corner of some polygon lies in the rectangle (edges included).
// With no edge crossing the rectangle's, a polygon that has one there lies
// wholly inside it.
bool PolygonCornerIn(const RigBounds& bounds, float left, float top, float right, float bottom) {
  for (int32_t k = 0; k < bounds.count; ++k) {
    const std::vector<float>& p = bounds.polygons[size_t(k)];
    for (size_t i = 0; i + 1 < p.size(); i += 2)
      if (p[i] >= left && p[i] <= right && p[i + 1] >= top && p[i + 1] <= bottom) return true;
  }
  return false;
}

// Whether a corner of some polygon of `inner` lies inside a polygon of `outer`.
bool PolygonCornerInside(const RigBounds& inner, const RigBounds& outer) {
  for (int32_t k = 0; k < inner.count; ++k) {
    const std::vector<float>& p = inner.polygons[size_t(k)];
    for (size_t i = 0; i + 1 < p.size(); i += 2)
      if (outer.ContainsPoint(p[i], p[i + 1]) != nullptr) return true;
  }
  return false;
}

}  // namespace

bool CSkeletonInstance::GetBoundingBox(int32_t box[4], float frame, float x, float y, float xs, float ys,
                                       float angle) {
  // Posed first, whenever the skeleton has a bounding polygon to show at all,
  // and the polygons of this pose decide. Asked of the previous pose, an
  // animation that hid every polygon for a moment stopped every later refresh
  // from posing the skeleton: one that is not drawn stood in that pose for
  // good, with the sprite's box and no polygons to meet. A pose that shows
  // none has no box of its own (its empty bounds would put one at the room's
  // corner): the instance takes its sprite's.
  if (bounds == nullptr || !hasBoundingBoxes) return false;
  // Posed for the instance being tested: its animation events run, its
  // sprite's speed times the frames, and the draw finds this pose ready.
  Update(CurrentSkeletonInstance, nullptr, frame, x, y, xs, ys, angle);
  if (bounds == nullptr || bounds->count == 0) return false;
  box[0] = Round(bounds->minX);
  box[1] = Round(bounds->minY);
  box[2] = Round(bounds->maxX);
  box[3] = Round(bounds->maxY);
  return true;
}

// The polygons of the skeleton as it stands now (an attachment or a bone
// state set since the last pose counts): counted after the refresh, not
// before, so polygons that a script has just shown are found.
bool CSkeletonInstance::GetMinMax(float* minX, float* minY, float* maxX, float* maxY) {
  if (bounds == nullptr || skeleton == nullptr) return false;
  skeleton->UpdateWorldTransform();
  bounds->Update(*skeleton, true);
  if (bounds->count == 0) return false;
  *minX = bounds->minX, *minY = bounds->minY, *maxX = bounds->maxX, *maxY = bounds->maxY;
  return true;
}

int32_t CSkeletonInstance::GetNumBounds() {
  if (bounds == nullptr) return 0;
  bounds->Update(*skeleton, true);
  return bounds->count;
}

bool CSkeletonInstance::GetBounds(int32_t index, std::string* name, int32_t* pointCount, std::vector<float>* points) {
  if (bounds == nullptr || skeleton == nullptr || index < 0) return false;
  skeleton->UpdateWorldTransform();
  bounds->Update(*skeleton, true);
  if (index >= bounds->count) return false;
  if (name != nullptr) *name = bounds->boxes[size_t(index)]->name;
  const std::vector<float>& p = bounds->polygons[size_t(index)];
  if (pointCount != nullptr) *pointCount = int32_t(p.size() / 2);
  if (points != nullptr) *points = p;
  return true;
}

bool CSkeletonInstance::CollidePoint(float frame, float x, float y, float xs, float ys, float angle, float px,
                                     float py) {
  Update(nullptr, nullptr, frame, x, y, xs, ys, angle);
  return bounds != nullptr && bounds->ContainsPoint(px, py) != nullptr;
}

bool CSkeletonInstance::CollideLine(float frame, float x, float y, float xs, float ys, float angle, float x1,
                                    float y1, float x2, float y2) {
  Update(nullptr, nullptr, frame, x, y, xs, ys, angle);
  // A segment that crosses no edge lies wholly inside a polygon or outside them all.
  return bounds != nullptr &&
         (bounds->IntersectsSegment(x1, y1, x2, y2) != nullptr || bounds->ContainsPoint(x1, y1) != nullptr);
}

bool CSkeletonInstance::CollideRectangle(float frame, float x, float y, float xs, float ys, float angle, float x1,
                                         float y1, float x2, float y2) {
  Update(nullptr, nullptr, frame, x, y, xs, ys, angle);
  if (bounds == nullptr) return false;
  const float segments[5][4] = {
      {x1, y1, x2, y2}, {x1, y1, x2, y1}, {x2, y1, x2, y2}, {x2, y2, x1, y2}, {x1, y2, x1, y1},
  };
  for (const auto& s : segments)
    if (bounds->IntersectsSegment(s[0], s[1], s[2], s[3]) != nullptr) return true;
  // No edge crosses: the rectangle lies inside a polygon, a polygon inside the
  // rectangle, or they are apart.
  return bounds->ContainsPoint(x1, y1) != nullptr ||
         PolygonCornerIn(*bounds, std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
}

bool CSkeletonInstance::CollideEllipse(int32_t left, int32_t top, int32_t right, int32_t bottom, float frame,
                                       float x, float y, float xs, float ys, float angle) {
  Update(nullptr, nullptr, frame, x, y, xs, ys, angle);
  if (bounds == nullptr || bounds->count == 0) return false;
  const int64_t cx = (int64_t(left) + right) / 2, cy = (int64_t(top) + bottom) / 2;
  const int64_t rx = (int64_t(right) - left) / 2, ry = (int64_t(bottom) - top) / 2;
  const int32_t x0 = std::max(Truncate(bounds->minX), left), x1 = std::min(Truncate(bounds->maxX), right);
  const int32_t y0 = std::max(Truncate(bounds->minY), top), y1 = std::min(Truncate(bounds->maxY), bottom);
  const float width = bounds->maxX - bounds->minX, height = bounds->maxY - bounds->minY;
  const float fromX = skeleton->x - bounds->minX, fromY = skeleton->y - bounds->minY;
  const bool plain = xs == 1 && ys == 1 && std::fabs(angle) < 0.0001f;
  for (int64_t i = x0; i <= x1; ++i) {  // 64-bit: a range may end at INT32_MAX
    for (int64_t j = y0; j <= y1; ++j) {
      const double ex = double(i - cx) / rx, ey = double(j - cy) / ry;
      if (!(ex * ex + ey * ey <= 1)) continue;
      float u, v;
      if (plain) {
        u = float(i - Truncate(x - fromX - 0.5f));
        v = float(j - Truncate(y - fromY - 0.5f));
      } else {
        // The box is in room space, already scaled and turned with the
        // skeleton, so the pixel is measured from its corner as it stands.
        // Taking the pixel back through the scale and angle first and then
        // comparing it with the scaled box kept only the middle of a shrunk
        // skeleton (and reached past the box of a grown one).
        u = std::floor(float(i) - bounds->minX);
        v = std::floor(float(j) - bounds->minY);
      }
      if (u < 0 || u >= width || v < 0 || v >= height) continue;
      if (bounds->ContainsPoint(float(i), float(j)) != nullptr) return true;
    }
  }
  return false;
}

bool CSkeletonInstance::CollideSkeleton(CSkeletonInstance* other, float frame, float x, float y, float xs, float ys,
                                        float angle, float otherFrame, float otherX, float otherY, float otherXs,
                                        float otherYs, float otherAngle) {
  Update(nullptr, nullptr, frame, x, y, xs, ys, angle);
  other->Update(nullptr, nullptr, otherFrame, otherX, otherY, otherXs, otherYs, otherAngle);
  if (bounds == nullptr || other->bounds == nullptr) return false;
  const RigBounds& theirs = *other->bounds;
  for (int32_t k = 0; k < theirs.count; ++k) {
    const std::vector<float>& p = theirs.polygons[size_t(k)];
    const size_t n = p.size() / 2;
    for (size_t i = 0; i < n; ++i) {
      const size_t j = (i + 1) % n;
      if (bounds->IntersectsSegment(p[2 * i], p[2 * i + 1], p[2 * j], p[2 * j + 1]) != nullptr) return true;
    }
  }
  // No edges cross: one skeleton's polygon may still lie inside the other's.
  return PolygonCornerInside(theirs, *bounds) || PolygonCornerInside(*bounds, theirs);
}

bool CSkeletonInstance::CollideMask(CSprite* otherSprite, const int32_t otherBox[4], int32_t otherImage, float frame,
                                    float x, float y, float xs, float ys, float angle, float otherX, float otherY,
                                    float otherXs, float otherYs, float otherAngle) {
  Update(nullptr, nullptr, frame, x, y, xs, ys, angle);
  if (otherSprite == nullptr || otherSprite->frameCount <= 0 || bounds == nullptr || bounds->count == 0) return false;
  otherSprite->UnpackMasks();
  const bool useMasks = otherSprite->masksReady && otherSprite->maskCount > 0;
  const int32_t mask = otherSprite->MaskFrame(otherImage);
  const int32_t x0 = std::max(Truncate(bounds->minX), otherBox[0]), x1 = std::min(Truncate(bounds->maxX), otherBox[2]);
  const int32_t y0 = std::max(Truncate(bounds->minY), otherBox[1]), y1 = std::min(Truncate(bounds->maxY), otherBox[3]);
  const float radians = otherAngle * -0.017453292f;
  const float s = std::sin(radians), c = std::cos(radians);
  for (int64_t i = x0; i <= x1; ++i) {
    for (int64_t j = y0; j <= y1; ++j) {
      const float dx = float(i) - otherX, dy = float(j) - otherY;
      const int32_t mx = Truncate(float(otherSprite->xOrigin) + (s * dy + c * dx) / otherXs);
      const int32_t my = Truncate(float(otherSprite->yOrigin) + (dy * c - dx * s) / otherYs);
      if (mx < 0 || my < 0 || mx >= otherSprite->width || my >= otherSprite->height) continue;
      if (useMasks && otherSprite->masks[mask].data[int64_t(my) * otherSprite->width + mx] == 0) continue;
      if (bounds->ContainsPoint(float(i), float(j)) != nullptr) return true;
    }
  }
  return false;
}
