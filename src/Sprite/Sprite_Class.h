// CSprite: an animated image resource. Its frames are held in one of three
// ways, looked at in this order by every operation:
//   skeleton (spriteType 2): no frames of its own, the skeleton object draws;
//   vector (spriteType 1): shapes and bitmaps placed by a timeline (Sprite_Vector.h);
//   bitmap (spriteType 0): page entries into the game data (frames on texture
//     pages, not owned), or bitmaps in memory with one texture each and page
//     entries the sprite made itself (ownsPageEntries), whose texture field
//     holds the texture id.
//
// Collision masks are one byte per pixel (1 solid). Masks packed in the game
// data are expanded on first use (masksReady tells which state holds); while
// masksReady is false every pixel of the frame counts as solid.
//
// Everything read from the game data or from a file is checked against the
// sprite's size before it is used: a sprite whose frames or masks do not fit
// fails to load with a message.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Sprite/Sprite_Bitmap.h"

#include <vector>

class GameDataView;
struct VectorSpriteData;
class MemoryStream;
struct TexturePageEntry;

struct CollisionMask {
  int32_t size;   // width x height bytes
  uint8_t* data;  // rows of width, 1 solid, 0 empty
};

// The skeleton block of a skeleton sprite record, kept for the skeleton
// animation: its version, the values before it and the block itself (inside
// the game data).
struct SpriteSkeletonRecord {
  uint32_t version;
  uint32_t values[5];
  int32_t valueCount;
  const uint8_t* block;
  size_t blockSize;
};

constexpr int32_t SPRITE_BITMAP = 0;
constexpr int32_t SPRITE_VECTOR = 1;
constexpr int32_t SPRITE_SKELETON = 2;
constexpr int32_t SPRITE_SKELETON_FRAMES = 0x7fffffff;

// Mask kinds of SetCollisionMask.
constexpr int32_t MASK_PRECISE = 0;
constexpr int32_t MASK_RECTANGLE = 1;
constexpr int32_t MASK_ELLIPSE = 2;
constexpr int32_t MASK_DIAMOND = 3;

// The frames of a strip image, converted and cut, before they become a
// sprite's: memory-manager blocks, no textures.
// A decode off the frame also works out the frames' bounds and precise masks
// (Sprite_PrepareStrip) and makes their textures a few at a time
// (Sprite_StripMakeTextures); the sprite takes whatever is ready.
struct SpriteStrip {
  SpriteBitmap32** frames = nullptr;
  int32_t count = 0;
  int32_t width = 0, height = 0;
  int32_t opaque[4] = {0, 0, 0, 0};  // the frames' opaque box, once boundsReady
  bool boundsReady = false;
  CollisionMask* masks = nullptr;  // maskCount precise masks, or null
  int32_t maskCount = 0;
  int32_t* textures = nullptr;     // one per frame once texturesMade == count
  int32_t texturesMade = 0;
  int32_t bandTexture = -1;  // frame texturesMade's texture while its rows go in
  int32_t bandRows = 0;      // the rows of it sent
  void Free();
};

// Cuts decoded pixels (a memory-manager block the call takes) into `frames`
// frames, made opaque unless keepAlpha and cleared of their background as the
// flags ask; one frame keeps the block itself. Touches no graphics, so it may
// run on any thread. False, after a message and with an empty strip, when the
// image is empty or too narrow for the frames.
bool Sprite_CutStrip(uint8_t* rgba, int32_t width, int32_t height, int32_t frames, bool removeBack, bool smooth,
                     bool keepAlpha, SpriteStrip* strip);
// Any thread: the strip's opaque box, and its precise masks when the sprite
// will be precise and transparent.
void Sprite_PrepareStrip(SpriteStrip* strip, bool precise, bool transparent);
// Main thread: makes the textures of the strip's next frames, about
// `pixelBytes` of pixels (at least one frame, or one band of rows of a frame
// larger than that), at most `textures` of them (no bound when 0) and, when
// `micros` is above 0, no more once that many microseconds have gone (after
// the first); true once every frame has one.
bool Sprite_StripMakeTextures(SpriteStrip* strip, int64_t pixelBytes, int32_t textures = 0, int64_t micros = 0);
// The union of the frames' opaque bounds, from {width - 1, height - 1, 0, 0}.
void Sprite_OpaqueBox(SpriteBitmap32* const* frames, int32_t count, int32_t width, int32_t height, int32_t box[4]);
// Precise masks (one byte a pixel, 1 where alpha is not 0) of width x height
// for `count` masks, frame f from frames[f] when f < frameCount.
CollisionMask* Sprite_PreciseMasks(SpriteBitmap32* const* frames, int32_t frameCount, int32_t count, int32_t width,
                                   int32_t height);
// JPEG, GIF or PNG data told apart by their first bytes -> memory-manager
// pixels, or null. Safe on any thread.
uint8_t* Sprite_DecodeImage(const void* data, size_t size, int32_t* width, int32_t* height);

class CSprite {
 public:
  CSprite();
  virtual ~CSprite();
  CSprite(const CSprite&) = delete;
  CSprite& operator=(const CSprite&) = delete;

  void Clear();
  // One record of the sprite chunk at offset. False, with the damage named in
  // error, when the record does not fit the file or its frames and masks do
  // not fit the sprite.
  bool LoadFromChunk(const GameDataView& view, uint32_t offset, bool version2, char* error, size_t errorSize);

  void CreateTextures();
  void CreatePageEntries();
  // After a frame was appended: makes the texture of the last frame alone
  // when every earlier frame still has its own (their entries are made
  // afresh in place), else rebuilds them all. Either way the sprite ends as
  // CreateTextures and CreatePageEntries would leave it.
  void CreateLastFrameTexture();
  void FreeTextures();
  // The page entry of the frame (as a pointer value) or its texture id; -1
  // when there is none.
  intptr_t GetTexture(int32_t frame) const;
  TexturePageEntry* GetPageEntry(int32_t frame) const;
  SpriteRect GetFrameBounds(int32_t frame) const;
  // frame mod frameCount, made non-negative (0 without frames).
  int32_t WrapFrame(int32_t frame) const;
  // The frame an image index (truncated) picks, wrapped as WrapFrame but in
  // double, so an index past the 32-bit range picks its own frame. A skeleton
  // sprite wraps its frames by its animation, so it gets the index truncated
  // (held to the 32-bit range).
  int32_t FrameOfIndex(double index) const;
  bool HasOwnFrames() const { return pageEntries == nullptr || ownsPageEntries; }

  // Masks and bounds (Sprite_Mask.cpp).
  void UnpackMasks();
  void CreateMasks();
  void FreeMasks();
  void SetPrecise(bool flag);
  void SetCollisionMask(bool separate, int32_t mode, int32_t left, int32_t top, int32_t right, int32_t bottom,
                        int32_t kind, uint32_t tolerance);
  void GenerateMask(const CollisionMask* unionMask, CollisionMask* target, const SpriteBitmap32* bitmap, int32_t kind,
                    uint32_t tolerance) const;
  void SetBBoxMode(int32_t mode);
  void SetBBox(int32_t left, int32_t top, int32_t right, int32_t bottom);
  // `opaque`: the frames' opaque box when it is known already.
  void ComputeBounds(const int32_t* opaque = nullptr);
  void ComputeBoundingRadius();
  bool BuildBitmapsFromPages();
  // Solid pixel of a frame (the frame already reduced by the mask count).
  bool MaskSolid(int32_t maskIndex, int32_t u, int32_t v) const {
    return !masksReady || masks[maskIndex].data[int64_t(v) * width + u] != 0;
  }
  int32_t MaskFrame(int32_t frame) const;

  bool PointCollision(int32_t frame, int32_t x, int32_t y, int32_t px, int32_t py, float xscale, float yscale,
                      float angle);
  bool RectangleCollision(int32_t frame, const int32_t box[4], int32_t x, int32_t y, int32_t left, int32_t top,
                          int32_t right, int32_t bottom, float xscale, float yscale, float angle);
  bool EllipseCollision(int32_t frame, const int32_t box[4], int32_t x, int32_t y, int32_t left, int32_t top,
                        int32_t right, int32_t bottom, float xscale, float yscale, float angle);
  bool LineCollision(int32_t frame, const int32_t box[4], int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2,
                     int32_t y2, float xscale, float yscale, float angle);

  // Run-time loading (Sprite_Load.cpp).
  bool LoadFromFile(const char* path, int32_t frames, bool precise, bool removeBack, bool smooth, int32_t unused,
                    int32_t xOrigin, int32_t yOrigin, bool keepAlpha);
  bool LoadFromPixels(const uint8_t* rgba, int32_t imageWidth, int32_t imageHeight, int32_t frames, bool precise,
                      bool removeBack, bool smooth, int32_t xOrigin, int32_t yOrigin, bool keepAlpha);
  // JPEG, GIF or PNG data (told apart by their first bytes) loaded as a strip;
  // false, with the sprite unchanged, when the data does not decode.
  bool LoadFromData(const void* data, size_t size, int32_t frames, bool precise, bool removeBack, bool smooth,
                    int32_t xOrigin, int32_t yOrigin, bool keepAlpha);
  // One sprite record of the stream form (versions 542 and 800). False, with a
  // message, for another version or a record whose frames and masks do not
  // fit the sprite.
  bool LoadFromStream(MemoryStream* stream);
  // Takes the strip's frames (an empty strip leaves the sprite without frames
  // and gives false); makes textures, page entries, bounds and masks.
  bool LoadFromStrip(SpriteStrip* strip, bool precise, bool removeBack, bool smooth, int32_t xOrigin,
                     int32_t yOrigin);
  // Appends one frame made from w x h RGBA pixels, stretched to the sprite's
  // size (a sprite without frames takes the pixels' size). False for a sprite
  // that is not a bitmap or does not hold its own frames.
  bool AddFrameFromPixels(const uint8_t* rgba, int32_t width, int32_t height, bool removeBack, bool smooth,
                          bool keepAlpha);
  void Assign(const CSprite* source);
  bool Merge(const CSprite* source, const char** error);
  bool SetAlphaFromSprite(const CSprite* source, const char** error);

  // Vector data (Sprite_Vector.cpp): reads it, makes its textures and sets
  // size, bounds, radius and masks; false (with a message) for data that is
  // missing or damaged, which leaves the sprite as it was.
  bool LoadVector(const uint8_t* data, size_t size, int32_t xOrigin, int32_t yOrigin, bool fromFile);
  void FreeVectorData();
  // Run-length masks of width x height: each byte b gives (b & 0x7F) + 1
  // mask bytes of value b >> 7. Kept only for precise sprites.
  void SetVectorMasks(const std::vector<std::vector<uint8_t>>& runs);

  // Drawing of single frames (Sprite_Draw.cpp).
  void DrawStretched(int32_t frame, uint32_t colour, float x, float y, float w, float h, float alpha);
  void DrawPart(int32_t frame, uint32_t colour, float left, float top, float w, float h, float x, float y, float xs,
                float ys, float alpha);
  void DrawGeneral(int32_t frame, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float left, float top, float w,
                   float h, float x, float y, float xs, float ys, float angle, float alpha);
  void DrawTiled(int32_t frame, bool horizontal, bool vertical, uint32_t colour, float x, float y, float xs, float ys,
                 float left, float top, float w, float h, float alpha);
  void DrawPos(int32_t frame, uint32_t colour, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
               float y4, float alpha);
  void DrawVectorTiled(int32_t frame, bool horizontal, bool vertical, uint32_t colour, float x, float y, float xs,
                       float ys, float left, float top, float w, float h, float alpha);

  int32_t maskCount = 0;
  CollisionMask* masks = nullptr;
  int32_t bitmapCount = 0;
  SpriteBitmap32** bitmaps = nullptr;
  int32_t textureCount = 0;
  int32_t* textures = nullptr;
  TexturePageEntry** pageEntries = nullptr;
  void* skeleton = nullptr;
  SpriteSkeletonRecord* skeletonRecord = nullptr;  // owned
  const uint8_t* packedMasks = nullptr;
  const char* name = nullptr;
  void* vectorData = nullptr;  // the vector record inside the game data (kept for the vector loader)
  size_t vectorSize = 0;
  VectorSpriteData* vector = nullptr;  // owned: the loaded items and timeline
  int32_t bboxMode = 0;
  int32_t bbox[4] = {0, 0, 0, 0};  // left, top, right, bottom, inclusive
  int32_t frameCount = 0;
  int32_t width = 1;
  int32_t height = 1;
  int32_t xOrigin = 0;
  int32_t yOrigin = 0;
  int32_t boundingRadius = 0;
  int32_t ownedEntryCount = 0;
  int32_t index = 0;
  int32_t packedMaskCount = 0;
  float playbackSpeed = 30.0f;
  int32_t playbackSpeedType = 0;
  int32_t spriteType = SPRITE_BITMAP;
  bool vectorInChunk = false;
  bool precise = true;
  bool rotatedRectMask = false;
  bool masksReady = false;
  bool transparent = true;
  bool smooth = false;
  bool preload = true;
  bool separateMasks = true;
  bool ownsPageEntries = false;

 private:
  bool LoadFrames(const GameDataView& view, uint64_t at, bool readCount, char* error, size_t errorSize);
  void FreePageEntries();
  void FreeBitmaps();
  // The texture (or -1) and a new owned page entry of one frame's bitmap.
  int32_t FrameTexture(int32_t frame) const;
  TexturePageEntry* FramePageEntry(int32_t frame) const;
};

// Whether two placed frames share a solid pixel. Boxes are room-space
// (left, top, right, bottom), inclusive.
bool PreciseCollision(CSprite* s1, int32_t frame1, const int32_t box1[4], int32_t x1, int32_t y1, float xscale1,
                      float yscale1, float angle1, CSprite* s2, int32_t frame2, const int32_t box2[4], int32_t x2,
                      int32_t y2, float xscale2, float yscale2, float angle2);

// The bounding radius of a frame size and origin.
int32_t Sprite_BoundingRadius(int32_t width, int32_t height, int32_t xOrigin, int32_t yOrigin);
