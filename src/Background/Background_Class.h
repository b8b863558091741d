// Backgrounds: an image resource that is either a rectangle of a texture page
// from the BGND chunk (used in place, no bitmap) or an image built at run time
// (from a file, a web address, a colour, a gradient or another background)
// that owns a bitmap, a texture and an entry covering that texture. In data of
// the newer layout a background also describes a tile set.
//
// Invariants: a background that owns a bitmap owns its texture and its entry;
// a failed add or replace leaves the table and the replaced background as they
// were.
#pragma once

#include <cstddef>
#include <cstdint>

class CBitmap32;
class IBitmap;
struct TexturePageEntry;

class CBackground {
 public:
  CBackground() = default;
  ~CBackground();
  CBackground(const CBackground&) = delete;
  CBackground& operator=(const CBackground&) = delete;

  bool LoadFromChunk(const uint8_t* entry, const uint8_t* image, uint32_t imageSize, bool version2, char* error,
                     int errorSize);
  // Replaces the image; false (nothing changed) when the image is unusable.
  bool CreateFromBitmap(IBitmap* image, bool transparent, bool smooth, bool preload, bool keepAlpha);
  // Decodes PNG, JPEG or GIF bytes by their first bytes; false (with the
  // message naming `name`, nothing changed) when no decoder accepts them.
  bool LoadFromData(const char* name, const uint8_t* bytes, size_t size, bool transparent, bool smooth, bool preload,
                    bool keepAlpha);
  bool LoadFromFile(const char* path, bool transparent, bool smooth, bool preload, bool keepAlpha);
  // The image of a background made from `image` (or from PNG, JPEG or GIF
  // bytes), clamped to `limit` a side; null when it is unusable. Touches no
  // graphics and no background, so it may run on any thread.
  static CBitmap32* MakeImage(IBitmap* image, bool transparent, bool smooth, bool keepAlpha, int limit);
  static CBitmap32* DecodeImage(const uint8_t* bytes, size_t size, bool transparent, bool smooth, bool keepAlpha,
                                int limit);
  static int MaxTextureSize();
  // Replaces the image with `image` (taken), its texture and its entry; a
  // `texture` of the image's pixels made already (taken) is used as it is.
  void AdoptImage(CBitmap32* image, bool transparent, bool smooth, bool preload, int texture = -1);
  // False (with a console line, the background left empty) when the image
  // cannot be made.
  bool CreateColour(int width, int height, uint32_t colour, bool preload);
  bool CreateGradient(int width, int height, uint32_t colour1, uint32_t colour2, int kind, bool preload);
  bool SetAlphaFromBackground(const CBackground* other);
  void Assign(const CBackground* other);
  bool MakeBitmapFromTexture();
  void CreateTexture();
  void MakeTexturePageEntry();
  void FreeTexture();
  void Free();

  int GetWidth() const { return width; }
  int GetHeight() const { return height; }
  bool GetTransparent() const { return transparent; }
  bool GetSmooth() const { return smooth; }
  bool GetPreload() const { return preload; }
  const CBitmap32* GetBitmap() const { return bitmap; }

  bool DrawSimple(float x, float y);
  bool DrawExt(uint32_t colour, float x, float y, float xs, float ys, float angle, float alpha);
  bool DrawStretched(uint32_t colour, float x, float y, float w, float h, float alpha);
  bool DrawPart(float left, float top, float w, float h, float x, float y, float xs, float ys, uint32_t colour,
                float alpha);
  bool DrawGeneral(float left, float top, float w, float h, float x, float y, float xs, float ys, float angle,
                   uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
  bool DrawTiled(bool horizontal, bool vertical, uint32_t colour, float x, float y, float xs, float ys, float left,
                 float top, float w, float h, float alpha);

  int32_t width = 0, height = 0;
  bool transparent = false, smooth = false, preload = false;
  int32_t texture = -1;
  CBitmap32* bitmap = nullptr;
  TexturePageEntry* texturePageEntry = nullptr;
  bool ownsTexturePageEntry = false;
  int32_t tileWidth = 0, tileHeight = 0, tileBorderX = 0, tileBorderY = 0, tileColumns = 0, framesPerTile = 0,
          tileCount = 0;
  int64_t frameTime = 0;
  const uint32_t* tileIds = nullptr;

 private:
  void Release();  // bitmap, owned entry and texture; settings and tile fields to zero
  void DropOwnEntry();  // the owned entry, with its script id
  // Takes a new bitmap and rebuilds texture and entry from it.
  void AdoptBitmap(CBitmap32* fresh, int madeTexture = -1);
  // Takes a filled or gradient image of the asked size; an invalid one is
  // refused with a console line.
  bool AdoptMade(CBitmap32* fresh, int width, int height);
};

// --- the table ---
void Background_Clear();
bool Background_Load(uint8_t* data, uint32_t length, uint8_t* image);
void Background_InitTextures();
int Background_Count();
bool Background_Exists(int index);
CBackground* Background_Get(int index);
const char* Background_GetName(int index);
int Background_Find(const char* name);
int Background_AddEmpty();
int Background_Add(const char* name, bool removeBackground, bool smooth, bool preload);
int Background_AddAlpha(const char* name, bool preload);
bool Background_Replace(int index, const char* name, bool removeBackground, bool smooth, bool preload);
bool Background_ReplaceAlpha(int index, const char* name, bool preload);
bool Background_Delete(int index);
int Background_Duplicate(int index);
bool Background_Assign(int destination, int source);
void Background_Shutdown();

// A finished image request (the HTTP layer calls this with its response):
// decodes the body into the background when the reply is 200 with a body and
// the slot still holds a background, and returns the Image Loaded event
// number (60) with its map in *map.
constexpr int kEventImageLoaded = 60;
int Background_OnImageLoaded(const char* url, int index, int flags, int httpStatus, const uint8_t* body, size_t size,
                             int32_t* map);

// A reply's image decoding off the frame: when the web link can watch it
// (awaitDecode), Background_OnImageLoaded returns 0 (no event yet, *map -1)
// and hands it over; the main thread polls it once a frame, finishes it once
// the poll says done (the slot takes the image when it still holds a
// background; the map and event as above) and discards it in every case, last.
struct BackgroundDecode;
bool Background_PollDecode(BackgroundDecode* decode);
int32_t Background_FinishDecode(BackgroundDecode* decode, int32_t* map);
void Background_DiscardDecode(BackgroundDecode* decode);

// What backgrounds need of the HTTP layer and of the data structures (both
// above the game data); registered at start-up by their owners.
struct BackgroundWebLink {
  // Starts a GET of the address; the layer later calls Background_OnImageLoaded
  // with the index and the packed flags. False when no request could start.
  bool (*httpGet)(const char* url, int index, int flags);
  void (*setProgressLogging)(bool on);
  // The Image Loaded map: "filename", "id", "http_status", "status".
  int32_t (*makeImageMap)(const char* url, int index, int httpStatus, int status);
  // Watches a decode under way from the asynchronous phase of each frame.
  void (*awaitDecode)(BackgroundDecode* decode);
};
BackgroundWebLink& Background_WebLink();

// Registers the BGND loader, the table reset and the resource lookups.
void Background_RegisterServices();
