// A posed skeleton: bones with their local values and world transforms, slots
// with their colours and current attachments, the current skin; and the
// geometry built on a pose (bounding polygons, the clipper).
//
// World transform: each bone's 2x2 matrix (a b / c d) and world position are
// its parent's times its local rotation and scale, in bone order (parents come
// first). The root takes the skeleton's position and scale signs; with the
// y-down switch on, world y grows downwards (the file's y points up).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Animation/Rig_Data.h"

// World y grows downwards while set; the drawing code sets it before posing.
extern bool g_RigYDown;

struct RigBone {
  const RigBoneData* data = nullptr;
  RigBone* parent = nullptr;
  float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1;
  float appliedRotation = 0;
  float a = 1, b = 0, c = 0, d = 1, worldX = 0, worldY = 0;

  void SetToSetupPose();
  float WorldRotationX() const;  // degrees
  float WorldRotationY() const;
  float WorldScaleX() const;
  float WorldScaleY() const;
};

struct RigSlot {
  const RigSlotData* data = nullptr;
  RigBone* bone = nullptr;
  RigColour colour;
  RigColour dark{0, 0, 0, 1};
  bool hasDark = false;
  RigAttachment* attachment = nullptr;
};

class RigSkeleton {
 public:
  explicit RigSkeleton(const RigSkeletonData* data);

  void UpdateWorldTransform();
  void SetBonesToSetupPose();
  void SetSlotsToSetupPose();
  // False (nothing changes) when the data has no skin of that name.
  bool SetSkinByName(const std::string& name);
  void SetSkin(const RigSkin* skin);
  // From the current skin, then the default skin; null when neither has it.
  RigAttachment* GetAttachment(int32_t slotIndex, const std::string& name) const;
  RigBone* FindBone(const std::string& name);
  RigSlot* FindSlot(const std::string& name);
  int32_t FindSlotIndex(const std::string& name) const;

  const RigSkeletonData* data;
  std::vector<RigBone> bones;
  std::vector<RigSlot> slots;
  std::vector<RigSlot*> drawOrder;
  const RigSkin* skin = nullptr;
  RigColour colour;
  float x = 0, y = 0, scaleX = 1, scaleY = 1;
};

// The world polygons of the bounding-box attachments shown by a pose.
class RigBounds {
 public:
  void Update(const RigSkeleton& skeleton, bool updateBox);
  // The first polygon that contains the point (even-odd), null when none.
  const RigBoundingBoxAttachment* ContainsPoint(float px, float py) const;
  // The first polygon an edge of which meets the segment, null when none.
  const RigBoundingBoxAttachment* IntersectsSegment(float x1, float y1, float x2, float y2) const;
  bool PolygonContains(int index, float px, float py) const;
  bool PolygonIntersects(int index, float x1, float y1, float x2, float y2) const;

  int32_t count = 0;
  std::vector<const RigBoundingBoxAttachment*> boxes;
  std::vector<std::vector<float>> polygons;  // reused across updates; only the first count are current
  float minX = 0, minY = 0, maxX = 0, maxY = 0;
};

// Clips triangles against the (convex) polygon of a clipping attachment from
// its slot until its end slot.
class RigClipper {
 public:
  void ClipStart(const RigSlot& slot, const RigClippingAttachment* clip);
  void ClipEnd(const RigSlot& slot);
  void ClipEnd();
  bool IsClipping() const { return clip_ != nullptr; }
  // Fills clippedVertices, clippedUVs and clippedTriangles.
  void ClipTriangles(const float* vertices, int vertexFloats, const uint16_t* triangles, int triangleCount,
                     const float* uvs, int stride);

  std::vector<float> clippedVertices, clippedUVs;
  std::vector<uint16_t> clippedTriangles;

 private:
  const RigClippingAttachment* clip_ = nullptr;
  std::vector<float> polygon_;  // world, counter-clockwise in y-up terms after normalising
  std::vector<float> work_, next_;
};

// The clipping polygons this runtime accepts: convex ones.
bool Rig_PolygonIsConvex(const std::vector<float>& vertices);
