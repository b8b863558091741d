// CSkeletonSprite: the skeleton data of a sprite of the skeleton kind, read
// from the skeleton record of the game data or from an ".atlas" and ".json"
// pair of files, with the atlas whose pages hold its textures. Every
// CSkeletonInstance of the sprite shares the data read-only, and holds it
// (with the atlas its attachments point into) as long as it lives: a sprite
// deleted under its instances leaves them a whole skeleton.
//
// Usable only when IsValid: the atlas was read and the skeleton data read
// against it. Page textures belong to the atlas and are freed only by this
// destructor (the release flag); hand-built atlases of created attachments
// point at other sprites' textures and never free them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class CDS_List;
class CInstance;
class CSkeletonInstance;
class CSprite;
class RigAtlas;
class RigBounds;
class RigClipper;
class RigSkeleton;
class RigSkeletonData;

// The skeleton data and the atlas (with its page textures) of one load,
// shared by the sprite and the skeleton instances made from it; the last of
// them to let go frees both.
class SkeletonLoaded {
 public:
  SkeletonLoaded() = default;
  ~SkeletonLoaded();
  SkeletonLoaded(const SkeletonLoaded&) = delete;
  SkeletonLoaded& operator=(const SkeletonLoaded&) = delete;

  RigSkeletonData* data = nullptr;
  RigAtlas* atlas = nullptr;
};

// The game instance named while a skeleton is drawn or tested; skeleton
// events go to it. Null otherwise.
extern CInstance* CurrentSkeletonInstance;

class CSkeletonSprite {
 public:
  CSkeletonSprite() = default;
  ~CSkeletonSprite();
  CSkeletonSprite(const CSkeletonSprite&) = delete;
  CSkeletonSprite& operator=(const CSkeletonSprite&) = delete;

  // The record's text area (`available` bytes from it lie inside the data):
  // version 1 holds the JSON text, the atlas text and one texture's encoded
  // image; version 2 the two texts and textureCount entries of
  // {width, height, length, bytes}. False, with the error text set, when the
  // lengths run past the data or the skeleton does not read. The page
  // textures decode their images from the record when first drawn: the record
  // must live as long as the sprite (in the runner it is the game data's).
  bool LoadFromRecord1(const uint8_t* text, size_t available, uint32_t jsonLength, uint32_t atlasLength,
                       uint32_t textureLength, int32_t width, int32_t height);
  bool LoadFromRecord2(const uint8_t* text, size_t available, uint32_t jsonLength, uint32_t atlasLength,
                       uint32_t textureCount);
  // "<dir>/<name>.json": loads "<dir>/<name>.atlas" and that file.
  void LoadFromPath(const char* path);
  bool LoadFiles(const char* name, const char* directory);
  bool IsValid() const { return readerMade_ && data != nullptr && atlas != nullptr; }

  int32_t GetNumAtlasTextures() const;
  int32_t GetAtlasTextureID(int32_t index) const;

  void ListAnimations(CDS_List* list) const;
  void ListSkins(CDS_List* list) const;
  void ListBones(CDS_List* list) const;
  void ListSlots(CDS_List* list) const;
  void ListSlotData(CDS_List* list) const;

  void SetPremultiplied(bool on) { premultiplied = on; }
  bool GetPremultiplied() const { return premultiplied; }

  // Drawing (Skeleton_Draw.cpp). Colours are 0xBBGGRR, angles in degrees.
  void Draw(uint32_t colour, float frame, float x, float y, float xs, float ys, float angle, float alpha);
  void DrawFrame(const char* animation, const char* skin, uint32_t colour, CInstance* instance, float frame, float x,
                 float y, float xs, float ys, float angle, float alpha);
  void DrawTime(const char* animation, const char* skin, uint32_t colour, float time, float x, float y, float xs,
                float ys, float angle, float alpha);
  void DrawInstance(const CSkeletonInstance* source, const char* animation, const char* skin, uint32_t colour,
                    float frame, float x, float y, float xs, float ys, float angle, float alpha);
  void DrawCollision(const char* animation, CSprite* rateSprite, float frame, float x, float y, float xs, float ys,
                     float angle);
  void DrawSkeleton(RigSkeleton& skeleton, uint32_t colour, float alpha);
  // The names of the slots under the point, topmost first, into the list.
  void FindSlotsAtPoint(CInstance* instance, const char* animation, const char* skin, int32_t list, float frame,
                        float x, float y, float xs, float ys, float angle, float px, float py);

  // Splits "dir/sub/name.ext" into "name" and "dir/sub/" (either separator);
  // a path without a separator has an empty directory.
  static void SplitPath(const char* path, std::string* name, std::string* directory);

  RigSkeletonData* data = nullptr;
  RigAtlas* atlas = nullptr;
  std::shared_ptr<const SkeletonLoaded> loaded;  // owns data and atlas
  RigClipper* clipper = nullptr;
  bool premultiplied = false;
  // Deleted through Skeleton_Release (Skeleton_Hold.h): a draw may run game
  // code that deletes the sprite.
  mutable int32_t holds = 0;
  bool released = false;

 private:
  void Clear();
  bool Build(const char* json, size_t jsonLength, const char* atlasText, size_t atlasLength, const char* directory,
             bool logFirst);
  bool readerMade_ = false;
};

// Outlines the bounding box and every polygon of the bounds in the draw colour.
void Skeleton_DrawBounds(const RigBounds& bounds);

// The error text of the last skeleton that failed to load ("" when none).
const char* Skeleton_ErrorText();
void Skeleton_SetErrorText(const char* text);
// The skeleton sprites of the game data that failed to load since the count
// was last reset (start-up reports them once the game is loaded).
int Skeleton_LoadErrorCount();
void Skeleton_ResetLoadErrors();

// The reversible scrambling of the texts in skeleton records (its own inverse).
void Skeleton_Scramble(uint8_t* text, size_t length);

// Whether skeleton drawing sets the slots' blend modes (draw_enable_skeleton_blendmodes).
extern bool g_SkeletonBlendModes;
