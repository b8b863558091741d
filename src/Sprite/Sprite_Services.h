// Where sprites (game data, subsystem 4) reach the parts of the runner above
// them, which their library does not link: the graphics back end (6: textures
// made from frame bitmaps, pixels read back from texture pages, the image
// decoders, the texture draw family and the cull state), registered by
// Startup_RegisterSpriteGraphics; the skeleton animation of skeleton sprites
// (13), registered by Animation_RegisterServices; and the HTTP layer and data
// structures (9, 8) that downloads go through (Sprite_WebLink), registered by
// Startup_WireResourceGraphics. Startup_RegisterServices calls all three.
//
// Until a table is registered the answer is the plain "not there": no texture
// is made (frames stay in memory), a read-back fails, nothing decodes, every
// draw reports failure, nothing is culled, no skeleton loads (a skeleton record
// is reported as an error).
#pragma once

#include <cstddef>
#include <cstdint>

struct TexturePageEntry;

// What sprite drawing needs to know to cull.
struct SpriteCullState {
  int32_t left, top, right, bottom;  // the cull rectangle in room space (current)
  bool cullingOff;                   // drawing to a target or under a projection that turns culling off
  bool mode3D;                       // 3D mode
  bool cameraNot2D;                  // an active camera that is not plain 2D
};

class CSprite;
struct SpriteDecode;

struct SpriteGraphicsHooks {
  // A texture from width x height RGBA pixels -> texture id, -1 on failure.
  int32_t (*textureCreate)(const uint8_t* rgba, int32_t width, int32_t height, bool preload);
  void (*textureFree)(int32_t id);
  // A page entry of the sprite's own about to be freed (its script id dies with it).
  void (*entryFreed)(const TexturePageEntry* entry);
  // A texture filled a band of rows at a time (textureRows), for a frame too
  // large to make on one frame -> texture id, -1 on failure. It is drawn only
  // once its last row is in.
  int32_t (*textureBegin)(int32_t width, int32_t height);
  // Copies `count` rows of RGBA pixels into the texture from row y and sends them.
  void (*textureRows)(int32_t id, const uint8_t* rows, int32_t y, int32_t count);
  // The rectangle of a texture page as RGBA pixels from the memory manager
  // (the caller frees them), or null.
  uint8_t* (*readPixels)(int32_t page, int32_t x, int32_t y, int32_t width, int32_t height);
  // Decodes JPEG, GIF or PNG by the first bytes -> memory-manager RGBA pixels or null.
  // The image is a strip of frames: it may be wider than one texture.
  uint8_t* (*decodeImage)(const void* data, int32_t size, int32_t* width, int32_t* height);
  // The draw family; each returns false when it drew nothing.
  bool (*entryDrawExt)(TexturePageEntry* entry, uint32_t colour, float xo, float yo, float x, float y, float xs,
                       float ys, float angle, float alpha);
  bool (*textureDrawExt)(int index, uint32_t colour, float xo, float yo, float x, float y, float xs, float ys,
                         float angle, float alpha);
  bool (*entryDrawSimple)(TexturePageEntry* entry, float x, float y);
  bool (*textureDrawSimple)(int index, float x, float y);
  bool (*entryDrawPart)(TexturePageEntry* entry, uint32_t colour, float left, float top, float width, float height,
                        float x, float y, float xs, float ys, float angle, float alpha);
  bool (*textureDrawPart)(int index, uint32_t colour, float left, float top, float width, float height, float x,
                          float y, float xs, float ys, float angle, float alpha);
  bool (*entryDrawGeneral)(TexturePageEntry* entry, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float left,
                           float top, float width, float height, float x, float y, float xs, float ys, float angle,
                           float alpha);
  bool (*textureDrawGeneral)(int index, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float left, float top,
                             float width, float height, float x, float y, float xs, float ys, float angle,
                             float alpha);
  bool (*entryDrawTiled)(TexturePageEntry* entry, bool horizontal, bool vertical, uint32_t colour, float xo, float yo,
                         float x, float y, float xs, float ys, float alpha);
  bool (*textureDrawTiled)(int index, bool horizontal, bool vertical, uint32_t colour, float xo, float yo, float x,
                           float y, float xs, float ys, float left, float top, float width, float height,
                           float alpha);
  bool (*entryDrawCorners)(TexturePageEntry* entry, uint32_t colour, float x1, float y1, float x2, float y2, float x3,
                           float y3, float x4, float y4, float alpha);
  // One frame of a vector sprite (colour 24-bit, angle in degrees); false
  // when it drew nothing.
  bool (*vectorDrawFrame)(CSprite* sprite, int32_t frame, uint32_t colour, float xo, float yo, float x, float y,
                          float xs, float ys, float angle, float alpha);
  // Fills the cull state (recomputing a stale cull rectangle first).
  void (*cullState)(SpriteCullState* out);
};

// The skeleton animation of skeleton sprites (opaque objects of its own).
struct SpriteSkeletonHooks {
  // From the skeleton block of the sprite chunk: the data version, the values
  // that precede the block, and the block. Null when it cannot be made.
  void* (*createFromChunk)(uint32_t version, const uint32_t* values, int32_t valueCount, const uint8_t* block,
                           size_t blockSize);
  // From "<folder><base>.atlas" and "<folder><base>.json"; null when they do not load.
  void* (*createFromFiles)(const char* folder, const char* base);
  bool (*isValid)(void* skeleton);
  void (*destroy)(void* skeleton);
  // Draws at a wrapped frame.
  void (*draw)(void* skeleton, uint32_t colour, float frame, float x, float y, float xs, float ys, float angle,
               float alpha);
  // The current error text (empty when none), and replacing it.
  const char* (*errorText)();
  void (*setErrorText)(const char* text);
};

void Sprite_SetGraphicsHooks(const SpriteGraphicsHooks* hooks);
void Sprite_SetSkeletonHooks(const SpriteSkeletonHooks* hooks);
const SpriteGraphicsHooks& Sprite_Graphics();
const SpriteSkeletonHooks& Sprite_Skeleton();

// ---- downloads ----------------------------------------------------------------------

// What rides with a sprite's HTTP request until its reply: the slot that
// receives the image and how to load it.
constexpr int32_t kDownloadPrecise = 1, kDownloadRemoveBack = 2, kDownloadSmooth = 4, kDownloadPreload = 8;
struct SpriteDownload {
  int32_t index;
  int32_t frames;
  int32_t xOrigin, yOrigin;
  int32_t flags;  // kDownload* bits; the preload bit is carried, not used
};

// What downloads need of the HTTP layer and of the data structures (both
// above the game data); registered at start-up by their owners.
struct SpriteWebLink {
  // Starts a GET; the layer later hands the reply to Sprite_OnDownload with
  // the download. False when no request could start.
  bool (*httpGet)(const char* url, const SpriteDownload& download);
  void (*setProgressLogging)(bool on);
  // The Image Loaded map: "filename", "id", "http_status", "status".
  int32_t (*makeImageMap)(const char* url, int index, int httpStatus, int status);
  // Watches a decode under way from the asynchronous phase of each frame:
  // once Sprite_PollDecode says done, Sprite_FinishDecode gives the event
  // and its map; Sprite_DiscardDecode ends the decode in every case, last.
  void (*awaitDecode)(SpriteDecode* decode);
};
SpriteWebLink& Sprite_WebLink();

// Turns the HTTP layer's messages on and starts the GET; false (with a
// message) when there is no HTTP layer or the request did not start.
bool Sprite_StartDownload(const char* url, const SpriteDownload& download);

// The reply of a download: makes the Image Loaded map (*map), loads the image
// into the slot when the status is 200, the body is not empty and the slot
// still holds a sprite, and returns the event number of Image Loaded (60).
// A reply that will load is decoded on a worker thread instead: the call
// returns 0 (no event yet, *map -1) and hands the decode to awaitDecode.
// Decodes are admitted by the memory their image needs (Image_DecodeWork.h);
// the others wait for the poll to start them.
constexpr int32_t kSpriteImageLoadedEvent = 60;
int32_t Sprite_OnDownload(const char* url, int32_t httpStatus, const uint8_t* body, size_t size,
                          const SpriteDownload& download, int32_t* map);
// Main thread, once a frame: starts the decode when it is admitted, then
// makes its frames' textures a bounded amount a frame (a large image only in
// its turn: one large image finishes at a time, Image_DecodeWork.h); true
// once all are made.
bool Sprite_PollDecode(SpriteDecode* decode);
// The image decodes (sprites' and backgrounds') whose workers run now.
int Sprite_DecodesRunning();
// Main thread, once done: loads the slot (textures made here) when it still
// holds a sprite, makes the map and returns the Image Loaded event.
int32_t Sprite_FinishDecode(SpriteDecode* decode, int32_t* map);
// Waits for the worker and frees the decode and whatever it still holds.
void Sprite_DiscardDecode(SpriteDecode* decode);
