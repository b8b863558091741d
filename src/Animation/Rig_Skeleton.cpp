// Posing a skeleton (world transforms, setup pose, skins), its bounding
// polygons and the triangle clipper. See Rig_Skeleton.h.
//
// The y-down root: the root's rotation and scale act in world space, after
// the flip of the file's y axis, so a positive root rotation turns the
// picture clockwise on a y-down screen while rotations below the root keep
// the file's sense (counter-clockwise as authored).
#include "Animation/Rig_Skeleton.h"

#include <algorithm>
#include <cmath>

// Turns local bone values into world matrices, finds the attachment each slot shows, tests points
// and segments against bounding polygons, and cuts triangles to a clip polygon.
// UpdateWorldTransform must run again after local values or this flag change, because the matrices
// are stored, not worked out on reading. RigBounds and RigClipper likewise keep the vertices
// computed in Update and ClipStart, and their later calls work on those copies. Clipping runs as
// ClipStart, ClipTriangles for each mesh, then ClipEnd.
bool g_RigYDown = true;

namespace {

constexpr float kDegToRad = 3.14159265358979f / 180.0f;
constexpr float kRadToDeg = 180.0f / 3.14159265358979f;

float Cross(float ax, float ay, float bx, float by) { return ax * by - ay * bx; }

bool SegmentsMeet(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4) {
  const float d1x = x2 - x1, d1y = y2 - y1, d2x = x4 - x3, d2y = y4 - y3;
  const float den = Cross(d1x, d1y, d2x, d2y);
  if (den == 0) return false;  // parallel (collinear overlaps count as no crossing)
  // Here t and u are the fractions along each segment where the two lines cross. For (0,0)-(4,0)
  // and (1,-1)-(1,3), den is 16 and both are 0.25, which is the point (1,0). Touching end points
  // count.
  const float t = Cross(x3 - x1, y3 - y1, d2x, d2y) / den;
  const float u = Cross(x3 - x1, y3 - y1, d1x, d1y) / den;
  return t >= 0 && t <= 1 && u >= 0 && u <= 1;
}

float SignedArea(const std::vector<float>& p) {
  float area = 0;
  const size_t n = p.size() / 2;
  for (size_t i = 0; i < n; ++i) {
    const size_t j = (i + 1) % n;
    area += p[2 * i] * p[2 * j + 1] - p[2 * j] * p[2 * i + 1];
  }
  return area / 2;
}

}  // namespace

// ---- bones ---------------------------------------------------------------------------

void RigBone::SetToSetupPose() {
  x = data->x;
  y = data->y;
  rotation = data->rotation;
  scaleX = data->scaleX;
  scaleY = data->scaleY;
}

// The columns (a, c) and (b, d) are the bone's x and y axes in world space. Scales are their
// lengths, so a mirrored axis shows in its rotation, not as a negative scale.
float RigBone::WorldRotationX() const { return std::atan2(c, a) * kRadToDeg; }
float RigBone::WorldRotationY() const { return std::atan2(d, b) * kRadToDeg; }
float RigBone::WorldScaleX() const { return std::sqrt(a * a + c * c); }
float RigBone::WorldScaleY() const { return std::sqrt(b * b + d * d); }

// ---- skeleton ------------------------------------------------------------------------

RigSkeleton::RigSkeleton(const RigSkeletonData* d) : data(d) {
  // Parents, slot bones and the draw order are pointers into these vectors, so both get their full
  // size before an address is taken, and resizing them later would leave those pointers dangling.
  bones.resize(d->bones.size());
  for (size_t i = 0; i < bones.size(); ++i) {
    bones[i].data = d->bones[i].get();
    bones[i].parent = d->bones[i]->parent != nullptr ? &bones[size_t(d->bones[i]->parent->index)] : nullptr;
    bones[i].SetToSetupPose();
  }
  slots.resize(d->slots.size());
  drawOrder.resize(slots.size());
  for (size_t i = 0; i < slots.size(); ++i) {
    slots[i].data = d->slots[i].get();
    slots[i].bone = &bones[size_t(d->slots[i]->bone->index)];
    drawOrder[i] = &slots[i];
  }
  SetSlotsToSetupPose();
}

void RigSkeleton::UpdateWorldTransform() {
  const float flip = g_RigYDown ? -1.0f : 1.0f;
  // A single pass is enough only if each parent stands before its children, since a child reads
  // its parent's finished matrix.
  for (RigBone& bone : bones) {
    bone.appliedRotation = bone.rotation;
    const float r = bone.rotation * kDegToRad;
    const float cs = std::cos(r), sn = std::sin(r);
    if (bone.parent == nullptr) {
      const float sx = bone.scaleX * scaleX, sy = bone.scaleY * scaleY;
      bone.a = cs * sx;
      // The flip negates the local y axis and y position of a root, and children inherit it
      // through the matrix. Under an unrotated, unscaled root at the origin, a child at y 5 lands
      // at world y -5 when y points down.
      bone.b = -sn * sy * flip;
      bone.c = sn * sx;
      bone.d = cs * sy * flip;
      bone.worldX = bone.x * scaleX + x;
      bone.worldY = bone.y * scaleY * flip + y;
      continue;
    }
    const RigBone& p = *bone.parent;
    const float la = cs * bone.scaleX, lb = -sn * bone.scaleY, lc = sn * bone.scaleX, ld = cs * bone.scaleY;
    bone.worldX = p.a * bone.x + p.b * bone.y + p.worldX;
    bone.worldY = p.c * bone.x + p.d * bone.y + p.worldY;
    // This is the parent matrix times the local one, so the parent's scale also stretches a
    // rotated child and can skew it.
    bone.a = p.a * la + p.b * lc;
    bone.b = p.a * lb + p.b * ld;
    bone.c = p.c * la + p.d * lc;
    bone.d = p.c * lb + p.d * ld;
  }
}

void RigSkeleton::SetBonesToSetupPose() {
  for (RigBone& bone : bones) bone.SetToSetupPose();
}

void RigSkeleton::SetSlotsToSetupPose() {
  for (size_t i = 0; i < slots.size(); ++i) {
    RigSlot& s = slots[i];
    // Also undoes any reordering of the slots.
    drawOrder[i] = &s;
    s.colour = s.data->colour;
    s.hasDark = s.data->hasDark;
    s.dark = s.data->dark;
    s.attachment = s.data->attachmentName.empty() ? nullptr : GetAttachment(int32_t(i), s.data->attachmentName);
  }
}

bool RigSkeleton::SetSkinByName(const std::string& name) {
  const RigSkin* found = data->FindSkin(name);
  if (found == nullptr) return false;
  SetSkin(found);
  return true;
}

// Moving from one skin to another, or to null, changes only later lookups; slots keep the
// attachments they show until they are set again.
void RigSkeleton::SetSkin(const RigSkin* s) {
  // Slots that show the setup attachment take the new skin's attachment of
  // that name (the callers put every slot in its setup pose afterwards).
  if (s != nullptr && skin == nullptr) {
    for (size_t i = 0; i < slots.size(); ++i) {
      const std::string& name = slots[i].data->attachmentName;
      if (name.empty()) continue;
      if (RigAttachment* a = s->GetAttachment(int32_t(i), name)) slots[i].attachment = a;
    }
  }
  skin = s;
}

RigAttachment* RigSkeleton::GetAttachment(int32_t slotIndex, const std::string& name) const {
  if (skin != nullptr) {
    // The chosen skin needs to hold only what differs, as the default skin fills the gaps.
    if (RigAttachment* a = skin->GetAttachment(slotIndex, name)) return a;
  }
  if (data->defaultSkin != nullptr) return data->defaultSkin->GetAttachment(slotIndex, name);
  return nullptr;
}

RigBone* RigSkeleton::FindBone(const std::string& name) {
  for (RigBone& b : bones)
    if (b.data->name == name) return &b;
  return nullptr;
}

RigSlot* RigSkeleton::FindSlot(const std::string& name) {
  for (RigSlot& s : slots)
    if (s.data->name == name) return &s;
  return nullptr;
}

int32_t RigSkeleton::FindSlotIndex(const std::string& name) const {
  for (size_t i = 0; i < slots.size(); ++i)
    if (slots[i].data->name == name) return int32_t(i);
  return -1;
}

// ---- bounds --------------------------------------------------------------------------

void RigBounds::Update(const RigSkeleton& skeleton, bool updateBox) {
  count = 0;
  boxes.clear();
  for (const RigSlot& slot : skeleton.slots) {
    if (slot.attachment == nullptr || slot.attachment->kind != RigAttachmentKind::BoundingBox) continue;
    const auto* box = static_cast<const RigBoundingBoxAttachment*>(slot.attachment);
    // Polygon buffers are reused between updates, so there may be more of them than count; only
    // the first count are current, each matching the box at the same index.
    if (size_t(count) == polygons.size()) polygons.emplace_back();
    std::vector<float>& polygon = polygons[size_t(count)];
    polygon.resize(size_t(box->worldVerticesLength));
    box->ComputeWorldVertices(slot, 0, box->worldVerticesLength, polygon.data(), 0, 2);
    boxes.push_back(box);
    ++count;
  }
  if (!updateBox) return;
  minX = minY = 1e30f;
  maxX = maxY = -1e30f;
  for (int32_t i = 0; i < count; ++i) {
    const std::vector<float>& p = polygons[size_t(i)];
    for (size_t k = 0; k + 1 < p.size(); k += 2) {
      minX = std::min(minX, p[k]), maxX = std::max(maxX, p[k]);
      minY = std::min(minY, p[k + 1]), maxY = std::max(maxY, p[k + 1]);
    }
  }
  // With no vertices the starting limits are still crossed, and the box collapses to zero.
  if (minX > maxX) minX = minY = maxX = maxY = 0;
}

bool RigBounds::PolygonContains(int index, float px, float py) const {
  const std::vector<float>& p = polygons[size_t(index)];
  const size_t n = p.size() / 2;
  bool inside = false;
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    const float xi = p[2 * i], yi = p[2 * i + 1], xj = p[2 * j], yj = p[2 * j + 1];
    // Counts the edges crossed by a ray towards larger x; an odd number means inside. The uneven
    // comparison counts a shared corner once and skips level edges, so yj - yi is not zero. In the
    // square from (0,0) to (4,4), the point (1,2) crosses only the edge at x 4.
    if ((yi < py) != (yj < py) && px < (xj - xi) * (py - yi) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}

bool RigBounds::PolygonIntersects(int index, float x1, float y1, float x2, float y2) const {
  const std::vector<float>& p = polygons[size_t(index)];
  const size_t n = p.size() / 2;
  // Only edges are tested, so a segment wholly inside the polygon doesn't count as meeting it.
  for (size_t i = 0; i < n; ++i) {
    const size_t j = (i + 1) % n;
    if (SegmentsMeet(x1, y1, x2, y2, p[2 * i], p[2 * i + 1], p[2 * j], p[2 * j + 1])) return true;
  }
  return false;
}

const RigBoundingBoxAttachment* RigBounds::ContainsPoint(float px, float py) const {
  for (int32_t i = 0; i < count; ++i)
    if (PolygonContains(i, px, py)) return boxes[size_t(i)];
  return nullptr;
}

const RigBoundingBoxAttachment* RigBounds::IntersectsSegment(float x1, float y1, float x2, float y2) const {
  for (int32_t i = 0; i < count; ++i)
    if (PolygonIntersects(i, x1, y1, x2, y2)) return boxes[size_t(i)];
  return nullptr;
}

// ---- clipping ------------------------------------------------------------------------

bool Rig_PolygonIsConvex(const std::vector<float>& v) {
  const size_t n = v.size() / 2;
  if (n < 3) return false;
  int sign = 0;
  for (size_t i = 0; i < n; ++i) {
    const size_t j = (i + 1) % n, k = (i + 2) % n;
    const float c = Cross(v[2 * j] - v[2 * i], v[2 * j + 1] - v[2 * i + 1], v[2 * k] - v[2 * j],
                          v[2 * k + 1] - v[2 * j + 1]);
    // Points in a straight line give no turn and are passed over; if all are like that, sign stays
    // 0 and the answer is false.
    if (c == 0) continue;
    const int s = c > 0 ? 1 : -1;
    if (sign != 0 && s != sign) return false;
    sign = s;
  }
  return sign != 0;
}

void RigClipper::ClipStart(const RigSlot& slot, const RigClippingAttachment* clip) {
  // Clips don't nest: a second one is ignored until the first ends.
  if (clip_ != nullptr) return;
  const int n = clip->worldVerticesLength;
  if (n < 6) return;
  polygon_.resize(size_t(n));
  clip->ComputeWorldVertices(slot, 0, n, polygon_.data(), 0, 2);
  // ClipTriangles takes the inside to be where the cross product is not negative, which holds for
  // a positive area, so the other winding is reversed point by point.
  if (SignedArea(polygon_) < 0) {
    for (size_t i = 0, j = polygon_.size() / 2 - 1; i < j; ++i, --j) {
      std::swap(polygon_[2 * i], polygon_[2 * j]);
      std::swap(polygon_[2 * i + 1], polygon_[2 * j + 1]);
    }
  }
  clip_ = clip;
}

void RigClipper::ClipEnd(const RigSlot& slot) {
  // Safe to call for each slot drawn, as only the clip's end slot ends it.
  if (clip_ != nullptr && clip_->endSlot == slot.data) ClipEnd();
}

void RigClipper::ClipEnd() {
  clip_ = nullptr;
  clippedVertices.clear();
  clippedUVs.clear();
  clippedTriangles.clear();
}

// Here triangleCount is the number of indices, so 6 means two triangles, and stride is in floats
// for both vertices and uvs. Each call replaces the previous output. Without an active clip the
// output is empty, which doesn't mean that everything was cut away.
void RigClipper::ClipTriangles(const float* vertices, int vertexFloats, const uint16_t* triangles,
                               int triangleCount, const float* uvs, int stride) {
  clippedVertices.clear();
  clippedUVs.clear();
  clippedTriangles.clear();
  if (clip_ == nullptr) return;
  const size_t edges = polygon_.size() / 2;
  for (int t = 0; t + 2 < triangleCount; t += 3) {
    const int i0 = triangles[t] * stride, i1 = triangles[t + 1] * stride, i2 = triangles[t + 2] * stride;
    if (i0 + 1 >= vertexFloats || i1 + 1 >= vertexFloats || i2 + 1 >= vertexFloats) continue;
    const float x0 = vertices[i0], y0 = vertices[i0 + 1], x1 = vertices[i1], y1 = vertices[i1 + 1];
    const float x2 = vertices[i2], y2 = vertices[i2 + 1];
    work_.assign({x0, y0, x1, y1, x2, y2});
    // Each edge trims what the previous ones left, which gives the right shape only for a convex
    // clip polygon.
    for (size_t e = 0; e < edges && !work_.empty(); ++e) {
      const float ax = polygon_[2 * e], ay = polygon_[2 * e + 1];
      const float bx = polygon_[2 * ((e + 1) % edges)], by = polygon_[2 * ((e + 1) % edges) + 1];
      next_.clear();
      const size_t n = work_.size() / 2;
      for (size_t i = 0; i < n; ++i) {
        const size_t j = (i + 1) % n;
        const float px = work_[2 * i], py = work_[2 * i + 1], qx = work_[2 * j], qy = work_[2 * j + 1];
        const float sp = Cross(bx - ax, by - ay, px - ax, py - ay), sq = Cross(bx - ax, by - ay, qx - ax, qy - ay);
        if (sp >= 0) next_.insert(next_.end(), {px, py});
        if ((sp >= 0) != (sq >= 0)) {
          // The two sides differ in sign, so the divisor can't be zero. With sp 3 and sq -1 the
          // cut lies 0.75 of the way from p to q.
          const float f = sp / (sp - sq);
          next_.insert(next_.end(), {px + (qx - px) * f, py + (qy - py) * f});
        }
      }
      work_.swap(next_);
    }
    const size_t n = work_.size() / 2;
    if (n < 3) continue;
    // Texture coordinates by barycentric weights in the source triangle.
    const float den = (y1 - y2) * (x0 - x2) + (x2 - x1) * (y0 - y2);
    // Output from all triangles shares one list, so this piece's indices start after the points
    // already there.
    const size_t first = clippedVertices.size() / 2;
    for (size_t i = 0; i < n; ++i) {
      const float px = work_[2 * i], py = work_[2 * i + 1];
      float w0 = 1, w1 = 0;
      // A triangle without area has no weights to solve for, so its points take the first corner's
      // coordinates.
      if (den != 0) {
        w0 = ((y1 - y2) * (px - x2) + (x2 - x1) * (py - y2)) / den;
        w1 = ((y2 - y0) * (px - x2) + (x0 - x2) * (py - y2)) / den;
      }
      const float w2 = 1 - w0 - w1;
      clippedVertices.insert(clippedVertices.end(), {px, py});
      clippedUVs.push_back(uvs[i0] * w0 + uvs[i1] * w1 + uvs[i2] * w2);
      clippedUVs.push_back(uvs[i0 + 1] * w0 + uvs[i1 + 1] * w1 + uvs[i2 + 1] * w2);
    }
    // The piece is convex, so a fan from its first point covers it: four points give 0,1,2 and
    // 0,2,3, counted from first.
    for (size_t i = 1; i + 1 < n; ++i) {
      clippedTriangles.push_back(uint16_t(first));
      clippedTriangles.push_back(uint16_t(first + i));
      clippedTriangles.push_back(uint16_t(first + i + 1));
    }
  }
}
