// The skeleton animation's links to the sprites, the instances and the
// texture groups: skeleton sprites made from records and files and drawn
// through the sprite drawing functions, the instances' skeletons with their
// frames, bounding boxes and collision tests, and the atlas pages a texture
// group holds. Each hook names the game instance it works for as
// CurrentSkeletonInstance while it runs, so skeleton events reach it.
#include <algorithm>

#include "Animation/Rig_Skeleton.h"
#include "Animation/Skeleton_Hold.h"
#include "Animation/Skeleton_Instance.h"
#include "Animation/Skeleton_Main.h"
#include "Animation/Skeleton_Sprite.h"
#include "Graphics/Graphics_TextureGroups.h"
#include "Javascript/Instance.h"
#include "Javascript/Instance_Services.h"
#include "Sprite/Sprite_Class.h"
#include "Sprite/Sprite_Draw.h"
#include "Sprite/Sprite_Services.h"
#include "Sprite/Sprite_Table.h"

// Plugs the skeleton code into the sprite, instance and texture-group code through tables of
// function pointers, so those callers handle skeletons as opaque pointers. Registration starts
// with the page-texture hooks and then fills the tables. Drawing and collision hooks first name
// the current game instance, and the collision and bounding-box hooks also set the rig's y
// direction and hold the skeletons they use before passing the instance's position, scale and
// angle on. Failed loads from records are counted in one file-wide counter that start-up code can
// read and reset.
void Skeleton_RegisterPageHooks();

namespace {

// Names the instance for the length of a scope.
class CurrentInstanceScope {
 public:
  // The previous value is saved rather than assumed null, so a scope opened inside another, for
  // example by game code that a skeleton event runs, gives the outer instance back when it ends.
  explicit CurrentInstanceScope(CInstance* instance) : saved_(CurrentSkeletonInstance) {
    CurrentSkeletonInstance = instance;
  }
  ~CurrentInstanceScope() { CurrentSkeletonInstance = saved_; }
  CurrentInstanceScope(const CurrentInstanceScope&) = delete;
  CurrentInstanceScope& operator=(const CurrentInstanceScope&) = delete;

 private:
  CInstance* saved_;
};

// Counts failures of CreateFromChunk only; a failed CreateFromFiles leaves it unchanged.
int g_loadErrors = 0;

// Returns an object even when loading failed, so the caller must ask IsValid before using it. The
// count is checked against what each version reads: five values for versions 0 and 1 (three
// lengths, width, height) and three for version 2 (two lengths and the texture count).
void* CreateFromChunk(uint32_t version, const uint32_t* values, int32_t count, const uint8_t* block, size_t size) {
  auto* s = new CSkeletonSprite();
  bool loaded = false;
  if (version <= 1 && count >= 5)
    loaded = s->LoadFromRecord1(block, size, values[0], values[1], values[2], int32_t(values[3]), int32_t(values[4]));
  else if (version == 2 && count >= 3)
    loaded = s->LoadFromRecord2(block, size, values[0], values[1], values[2]);
  else
    Skeleton_SetErrorText("the skeleton record's version is not 1 or 2");
  if (!loaded) ++g_loadErrors;
  return s;
}

// The result of LoadFiles is dropped here; failure shows through IsValid and the error text. Note
// that the two arguments change places in the call.
void* CreateFromFiles(const char* folder, const char* base) {
  auto* s = new CSkeletonSprite();
  s->LoadFiles(base, folder);
  return s;
}

bool IsValid(void* skeleton) { return static_cast<CSkeletonSprite*>(skeleton)->IsValid(); }
void Destroy(void* skeleton) { Skeleton_Release(static_cast<CSkeletonSprite*>(skeleton)); }

void DrawSprite(void* skeleton, uint32_t colour, float frame, float x, float y, float xs, float ys, float angle,
                float alpha) {
  CurrentInstanceScope scope(g_SpriteDrawInstance);
  static_cast<CSkeletonSprite*>(skeleton)->Draw(colour, frame, x, y, xs, ys, angle, alpha);
}

// Gives null for an unknown sprite and for a sprite of another kind, because the skeleton pointer
// is only meaningful when the type is SPRITE_SKELETON.
const CSkeletonSprite* SkeletonOf(int32_t sprite) {
  const CSprite* s = Sprite_Get(sprite);
  return s != nullptr && s->spriteType == SPRITE_SKELETON ? static_cast<const CSkeletonSprite*>(s->skeleton)
                                                          : nullptr;
}

CSkeletonInstance* CreateInstance(int32_t sprite) {
  const CSkeletonSprite* s = SkeletonOf(sprite);
  if (s == nullptr || s->data == nullptr) return nullptr;
  return new CSkeletonInstance(s);
}

void DestroyInstance(CSkeletonInstance* skeleton) { Skeleton_Release(skeleton); }

// The source is held until the copy is complete, so a release of it in the meantime cannot pull
// the data away.
CSkeletonInstance* CopyInstance(const CSkeletonInstance* source) {
  SkeletonHold<CSkeletonInstance> hold(source);
  auto* copy = new CSkeletonInstance();
  copy->CopyFrom(*source);
  return copy;
}

float AnimationFrames(CSkeletonInstance* skeleton, int32_t sprite, int32_t track) {
  return skeleton->GetAnimationFrames(Sprite_Get(sprite), track);
}

// The frame getter and setter both work on track 0, the base track; other tracks are reached only
// through AnimationFrames.
float GetFrame(CSkeletonInstance* skeleton) { return skeleton->GetAnimationFrame(0); }
void SetFrame(CSkeletonInstance* skeleton, int32_t frame) { skeleton->SetAnimationFrame(0, float(frame)); }

// The instance must already have a skeleton, as the pointer is used unchecked. Locals are
// destroyed in reverse order, so the hold ends while this instance is still the current one, and
// only then is the former instance restored.
bool BoundingBox(CInstance* instance, int32_t box[4]) {
  CurrentInstanceScope scope(instance);
  g_RigYDown = true;
  SkeletonHold<CSkeletonInstance> hold(instance->skeleton);
  return instance->skeleton->GetBoundingBox(box, instance->i_imageindex, instance->i_x, instance->i_y,
                                            instance->i_imagescalex, instance->i_imagescaley, instance->i_imageangle);
}

// Shape 0 is a point and uses only x1 and y1, 1 is a rectangle, 2 an ellipse, and any other value
// is taken as a line.
bool CollisionShape(CInstance* instance, int shape, float x1, float y1, float x2, float y2) {
  CurrentInstanceScope scope(instance);
  g_RigYDown = true;
  CSkeletonInstance* s = instance->skeleton;
  SkeletonHold<CSkeletonInstance> hold(s);
  const float frame = instance->i_imageindex, x = instance->i_x, y = instance->i_y;
  const float xs = instance->i_imagescalex, ys = instance->i_imagescaley, angle = instance->i_imageangle;
  switch (shape) {
    case 0:
      return s->CollidePoint(frame, x, y, xs, ys, angle, x1, y1);
    case 1:
      return s->CollideRectangle(frame, x, y, xs, ys, angle, x1, y1, x2, y2);
    case 2:
      // The ellipse test takes an ordered integer box, so the corners are sorted and their
      // fractions cut off: x1 = 20.7 and x2 = 5.2 become 5 and 20.
      return s->CollideEllipse(int32_t(std::min(x1, x2)), int32_t(std::min(y1, y2)), int32_t(std::max(x1, x2)),
                               int32_t(std::max(y1, y2)), frame, x, y, xs, ys, angle);
    default:
      return s->CollideLine(frame, x, y, xs, ys, angle, x1, y1, x2, y2);
  }
}

// Both skeletons are held for the test, but only the first instance is named as current, so events
// raised during it go to that one.
bool CollisionSkeleton(CInstance* a, CInstance* b) {
  CurrentInstanceScope scope(a);
  g_RigYDown = true;
  SkeletonHold<CSkeletonInstance> holdA(a->skeleton), holdB(b->skeleton);
  return a->skeleton->CollideSkeleton(b->skeleton, a->i_imageindex, a->i_x, a->i_y, a->i_imagescalex,
                                      a->i_imagescaley, a->i_imageangle, b->i_imageindex, b->i_x, b->i_y,
                                      b->i_imagescalex, b->i_imagescaley, b->i_imageangle);
}

bool CollisionSprite(CInstance* a, CInstance* b) {
  CurrentInstanceScope scope(a);
  g_RigYDown = true;
  // A mask index of 0 or more replaces the sprite for collisions; a negative one means the
  // instance collides with its own sprite. The lookup may give null, which is why the frame falls
  // back to 0 below.
  CSprite* sprite = Sprite_Get(b->i_maskindex >= 0 ? b->i_maskindex : b->i_spriteindex);
  const int32_t box[4] = {b->i_bbox.left, b->i_bbox.top, b->i_bbox.right, b->i_bbox.bottom};
  SkeletonHold<CSkeletonInstance> hold(a->skeleton);
  return a->skeleton->CollideMask(sprite, box, sprite != nullptr ? sprite->FrameOfIndex(b->i_imageindex) : 0, a->i_imageindex, a->i_x, a->i_y,
                                  a->i_imagescalex, a->i_imagescaley, a->i_imageangle, b->i_x, b->i_y,
                                  b->i_imagescalex, b->i_imagescaley, b->i_imageangle);
}

// Returns the full page count however many ids were written, so a caller can pass null first to
// learn the size. With 3 pages and max 2, two ids are stored and 3 is returned.
int AtlasPages(int32_t sprite, int32_t* pages, int max) {
  const CSkeletonSprite* s = SkeletonOf(sprite);
  if (s == nullptr) return 0;
  const int count = s->GetNumAtlasTextures();
  for (int i = 0; pages != nullptr && i < count && i < max; ++i) pages[i] = s->GetAtlasTextureID(i);
  return count;
}

}  // namespace

int Skeleton_LoadErrorCount() { return g_loadErrors; }
void Skeleton_ResetLoadErrors() { g_loadErrors = 0; }

void Animation_RegisterServices() {
  Skeleton_RegisterPageHooks();
  // The current table is copied, changed and set again as a whole, so entries not assigned here
  // keep their values.
  SpriteSkeletonHooks sprites = Sprite_Skeleton();
  sprites.createFromChunk = CreateFromChunk;
  sprites.createFromFiles = CreateFromFiles;
  sprites.isValid = IsValid;
  sprites.destroy = Destroy;
  sprites.draw = DrawSprite;
  sprites.errorText = Skeleton_ErrorText;
  sprites.setErrorText = Skeleton_SetErrorText;
  Sprite_SetSkeletonHooks(&sprites);

  InstanceSkeletonHooks instances = Instance_Skeleton();
  instances.create = CreateInstance;
  instances.destroy = DestroyInstance;
  instances.copy = CopyInstance;
  instances.animationFrames = AnimationFrames;
  instances.getFrame = GetFrame;
  instances.setFrame = SetFrame;
  instances.boundingBox = BoundingBox;
  instances.collisionShape = CollisionShape;
  instances.collisionSkeleton = CollisionSkeleton;
  instances.collisionSprite = CollisionSprite;
  Instance_SetSkeletonHooks(&instances);

  TextureGroup_SkeletonAtlasPages = AtlasPages;
}
