// CSkeletonInstance: one posed skeleton with its animation player, its own mix
// table, bounding polygons and the attachments scripts made from sprite
// frames. Every game instance whose sprite is a skeleton sprite owns one; the
// drawing built-ins make short-lived ones.
//
// Frames drive time: Update turns the step from the last frame applied to
// the new one into seconds (wrapping across the animation's end in the
// direction of play), advances the player and poses the skeleton. A call with
// the same frame, position, scale and angle as the last one does not advance
// or re-pose (exact comparisons), unless SetAnimationFrame forced it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CInstance;
class CSkeletonSprite;
class SkeletonLoaded;
class CSprite;
class RigAtlas;
class RigBounds;
class RigMixTable;
class RigPlayer;
class RigSkeleton;
class RigSkeletonData;
struct RigAnimation;
struct RigRegionAttachment;

constexpr int32_t kOtherAnimationUpdate = 58;
constexpr int32_t kOtherAnimationEvent = 59;

class CSkeletonInstance {
 public:
  CSkeletonInstance();
  explicit CSkeletonInstance(const CSkeletonSprite* sprite);
  ~CSkeletonInstance();
  CSkeletonInstance(const CSkeletonInstance&) = delete;
  CSkeletonInstance& operator=(const CSkeletonInstance&) = delete;

  void Init(RigSkeletonData* skeletonData);
  // Builds this freshly made instance as a copy of the source.
  void CopyFrom(const CSkeletonInstance& source);

  // Frames and animations.
  void Update(CInstance* instance, CSprite* sprite, float frame, float x, float y, float xs, float ys, float angle);
  void UpdateByTime(float time, float x, float y, float xs, float ys, float angle);
  void SetAnimation(const char* name);
  void SetAnimationOnTrack(const char* name, int32_t track);
  void ClearTrack(int32_t track);
  void SetMix(const char* from, const char* to, float duration);
  std::string GetAnimationName(int32_t track) const;
  float GetAnimationFrames(CSprite* sprite, int32_t track) const;
  float GetAnimationFrame(int32_t track) const;
  void SetAnimationFrame(int32_t track, float frame);
  float GetAnimationDuration(const char* name) const;
  double GetAnimationFramesByName(const char* name) const;

  // Skins, attachments, slots and bones.
  void SetSkin(const char* name);
  std::string GetSkinName() const;
  void SetAttachment(const char* slot, const char* attachment, bool createdOnly);
  std::string GetAttachment(const char* slot) const;
  // The attachment name when a skin or a created attachment has it; null otherwise.
  const char* FindAttachment(const char* slot, const char* attachment) const;
  bool CreateAttachment(const char* name, CSprite* sprite, int32_t image, uint32_t colour, float xo, float yo,
                        float xs, float ys, float angle, float alpha);
  // `textureSerial` is the texture page's serial when the attachment was
  // made: the attachment draws nothing once its page is gone.
  void AddRegionAttachment(const char* name, const char* pageName, int32_t textureId, uint32_t textureSerial,
                           int32_t pageWidth, int32_t pageHeight, int32_t width, int32_t height, float u, float v,
                           float u2, float v2, float x, float y, float xs, float ys, float rotation, float r, float g,
                           float b, float a);
  void SetSlotColour(const char* slot, uint32_t colour);
  void SetSlotAlpha(const char* slot, float alpha);
  int64_t GetSlotColour(const char* slot) const;  // 0xFFFFFFFF for an unknown slot
  float GetSlotAlpha(const char* slot) const;
  void ListSlots(int32_t list) const;
  bool GetBoneData(const char* bone, int32_t map) const;
  bool SetBoneData(const char* bone, int32_t map);
  bool GetBoneState(const char* bone, int32_t map) const;
  bool SetBoneState(const char* bone, int32_t map);

  // Bounds and collision (Skeleton_Collision.cpp).
  bool GetBoundingBox(int32_t box[4], float frame, float x, float y, float xs, float ys, float angle);
  bool GetMinMax(float* minX, float* minY, float* maxX, float* maxY);
  int32_t GetNumBounds();
  bool GetBounds(int32_t index, std::string* name, int32_t* pointCount, std::vector<float>* points);
  bool CollidePoint(float frame, float x, float y, float xs, float ys, float angle, float px, float py);
  bool CollideLine(float frame, float x, float y, float xs, float ys, float angle, float x1, float y1, float x2,
                   float y2);
  bool CollideRectangle(float frame, float x, float y, float xs, float ys, float angle, float x1, float y1, float x2,
                        float y2);
  bool CollideEllipse(int32_t left, int32_t top, int32_t right, int32_t bottom, float frame, float x, float y,
                      float xs, float ys, float angle);
  bool CollideSkeleton(CSkeletonInstance* other, float frame, float x, float y, float xs, float ys, float angle,
                       float otherFrame, float otherX, float otherY, float otherXs, float otherYs, float otherAngle);
  bool CollideMask(CSprite* otherSprite, const int32_t otherBox[4], int32_t otherImage, float frame, float x, float y,
                   float xs, float ys, float angle, float otherX, float otherY, float otherXs, float otherYs,
                   float otherAngle);

  // The frames per second of frame conversions (see the .cpp).
  static float FramesPerSecond(CSprite* sprite, bool spriteRule);

  // The sprite's load this skeleton was made from, kept while it lives (the
  // skeleton, its attachments and its player point into it): first, so that
  // it goes last.
  std::shared_ptr<const SkeletonLoaded> loaded;
  float lastFrame = 0;
  int32_t wrapDirection = 0;
  bool drawCollision = false;
  // Whether a skin of the data holds a bounding-box attachment: a skeleton
  // without one never has polygons, so a bounding-box refresh leaves it be.
  bool hasBoundingBoxes = false;
  bool forceUpdate = false;
  // While the instance's Animation Update event runs: a draw or a collision
  // test inside it poses the skeleton again without running the event again.
  bool inUpdateEvent = false;
  float rootScaleX = 1, rootScaleY = 1;
  std::vector<std::unique_ptr<RigRegionAttachment>> created;
  std::vector<std::unique_ptr<RigAtlas>> createdAtlases;
  std::unique_ptr<RigSkeleton> skeleton;
  std::unique_ptr<RigBounds> bounds;
  const RigAnimation* currentAnimation = nullptr;
  std::unique_ptr<RigMixTable> mixTable;
  std::unique_ptr<RigPlayer> player;
  RigSkeletonData* data = nullptr;
  // Deleted through Skeleton_Release (Skeleton_Hold.h): posing runs the
  // instance's events, which may give it a new sprite or destroy it.
  mutable int32_t holds = 0;
  bool released = false;
};
