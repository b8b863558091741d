// The drawing services that fonts and backgrounds use. The graphics back end
// sits above the game data in the link order, so it fills this table at
// start-up (Graphics_FillResourceServices); until then every entry is null and
// the resources draw nothing, make no textures and decode no images.
//
// Pages are texture page indices; an entry pointer, when given, selects the
// page-entry form of a draw and the page argument is ignored. Pixels handed
// back (decodeImage, readPixels) are memory-manager blocks the caller frees.
#pragma once

#include <cstdint>

class CBitmap32;
struct TexturePageEntry;
struct VertexTC;

struct ResourceGraphics {
  // --- the 2D batch ---
  // Room for `count` textured vertices of a triangle list on the page; null when none.
  VertexTC* (*allocTriangles)(int page, int count);
  void (*flush)();
  int (*frameCounter)();
  float (*drawDepth)();
  // The four corner colours (top-left, top-right, bottom-right, bottom-left) of a quad.
  void (*corners)(uint32_t colour, float alpha, uint32_t out[4]);
  // False for a page that does not exist; else its texel width and height.
  bool (*pageTexel)(int page, float* texelW, float* texelH);

  // --- textures ---
  int (*textureCreate)(int width, int height);  // white at alpha 0, with an in-memory image
  uint8_t* (*texturePixels)(int page);          // that image (RGBA rows), null when none
  void (*textureUpdateRect)(int page, int x, int y, int width, int height);
  void (*textureFree)(int page);
  // A page entry of the caller's own about to be freed (its script id dies with it).
  void (*entryFreed)(const TexturePageEntry* entry);
  // A texture filled a band of rows at a time (textureRows), so a large image
  // is spread over frames; -1 for a bad size. Drawn only once every row is in.
  int (*textureBegin)(int width, int height);
  void (*textureRows)(int page, const uint8_t* rows, int y, int count);
  int (*textureFromEncoded)(const void* data, int size);  // PNG, JPEG or GIF bytes; -1 on failure
  int (*textureFromBitmap)(const CBitmap32* bitmap);      // -1 for null
  // White pixels with the alpha of an 8-bit bitmap (width x height bytes); -1 on failure.
  int (*textureFromAlpha8)(int width, int height, const uint8_t* alpha);
  void (*texturePreload)(int page);
  uint8_t* (*readPixels)(int page, int x, int y, int width, int height);
  int (*maxTextureSize)();
  uint8_t* (*decodeImage)(const void* data, int size, int* width, int* height);
  // The debug overlay's 256 x 128 font texture as a page (made on first use)
  // and its glyph table: u, v, width and height bytes per code from *first to
  // *last. The page is -1 when there is no such texture (no graphics device).
  int (*debugFontPage)(const uint8_t** glyphs, int* first, int* last);

  // --- draws (entry form when the entry is given) ---
  bool (*drawSimple)(TexturePageEntry* entry, int page, float x, float y);
  bool (*drawExt)(TexturePageEntry* entry, int page, uint32_t colour, float x, float y, float xs, float ys,
                  float radians, float alpha);
  bool (*drawPart)(TexturePageEntry* entry, int page, uint32_t colour, float left, float top, float width,
                   float height, float x, float y, float xs, float ys, float alpha);
  bool (*drawGeneral)(TexturePageEntry* entry, int page, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                      float left, float top, float width, float height, float x, float y, float xs, float ys,
                      float radians, float alpha);
  bool (*drawTiled)(TexturePageEntry* entry, int page, bool horizontal, bool vertical, uint32_t colour, float x,
                    float y, float xs, float ys, float left, float top, float width, float height, float alpha);
};

ResourceGraphics& GameData_Graphics();
