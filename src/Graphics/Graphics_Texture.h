// Texture pages and the texture draw family. Every image the runner draws lives
// on a page: a GL texture record registered under a small integer, the texture
// index. Sprites, backgrounds and fonts address rectangles of pages through
// TexturePageEntry records (Graphics_PageEntry.h).
//
// Page indices are stable: a freed page keeps its record with in-use clear and
// the next creation takes the lowest free index. A page's texel scales turn
// texels into texture coordinates, so width x texel width is the fraction of
// the GL texture that the page covers.
//
// Every draw writes six vertices of the 24-byte layout straight into the draw
// batch (one triangle list per page), so consecutive draws from one page share
// one GL draw call.
#pragma once

#include <cstdint>

#include "Graphics/Graphics_PageEntry.h"

class CBitmap32;
class CGLTexture;

struct TexturePage {
  CGLTexture* texture;
  int32_t width, height;
  float texelW, texelH;
  bool inUse;
  // Unique to this page among all pages made since the start (never 0): a
  // slot freed with its page is handed out again, so a holder that keeps a
  // page index across its owner's deletion keeps the serial too and checks it.
  uint32_t serial;
};

// --- the table ---------------------------------------------------------------
int TexturePage_AllocSlot();
// The serial of the page at index, 0 when there is none.
uint32_t Texture_Serial(int index);
int Texture_CreateEmpty(int width, int height, bool renderTarget, uint8_t depthRequest, int formatKind);
// RGBA pixels (size width * height * 4) are copied; any other size is an
// encoded image that the texture reads at its first bind and again whenever it
// comes back after being dropped, so those bytes must outlive the texture (the
// game data does; a caller holding a passing copy decodes it to RGBA first).
int Texture_CreateFromImage(int width, int height, const void* data, int size);
int Texture_CreateFromAlpha8(int width, int height, const uint8_t* alpha);
int Texture_CreateFromData(const void* data, int size);
int Texture_LoadFromChunk(const uint8_t* data, uint32_t size, bool flag);
// A page over a texture that stays its owner's (the debug overlay's font):
// freeing the page leaves the texture alone.
int Texture_CreateFromGLTexture(CGLTexture* texture, int width, int height);
void Texture_UpdatePixels(int index, const uint8_t* pixels);
// A texture with an in-memory RGBA image the caller fills (all zero at first)
// and uploads a rectangle of at a time; -1 for a bad size.
int Texture_Create(int width, int height);
uint8_t* Texture_GetImage(int index);
void Texture_UpdateRect(int index, int x, int y, int width, int height);
// A texture of the bitmap's pixels; -1 for null or an invalid bitmap.
int Texture_CreateFromBitmap(const CBitmap32* bitmap);
// A texture of the bitmap read as an opaque image with background removal
// (the bottom-left pixel's colour made transparent) and, with it, edge
// smoothing; the bitmap is left alone. -1 for null.
int Texture_CreateFromBitmapFlags(const CBitmap32* bitmap, bool removeBackground, bool smooth);
// A texture whose image comes a band of rows at a time (Texture_SendRows),
// so a large one is spread over frames; -1 for a bad size. Nothing may draw
// it before its last row is in.
int Texture_CreateInBands(int width, int height);
// Copies `count` rows of RGBA pixels into the texture from row y and sends them.
void Texture_SendRows(int index, const uint8_t* rows, int y, int count);
void Texture_Free(int index);
bool Texture_Exists(int index);
TexturePage* Texture_Get(int index);
CGLTexture* Texture_GetGLTexture(int index);
void Texture_Bind(int index);
bool Texture_Preload(int index);
bool Texture_SetPriority(int index, float priority);
void Texture_FlushAll(bool all);
void Texture_ClearTable();
void Texture_FreeAll();
// Graphics shutdown, while the context is still current: every surface and
// every page with its GL texture (pages over textures another owner keeps leave
// those textures alone).
void Texture_Shutdown();
int Texture_Count();
float Texture_GetUVWidth(int index);
float Texture_GetUVHeight(int index);

// Surface depth buffers (surface_depth_disable clears it; on at start).
extern bool g_SurfaceDepthBuffers;

// --- entries as script values ---------------------------------------------------
// Scripts hold entries as numbers, never as addresses: each entry handed out
// gets an id from this registry (kEntryIdBase and up), and only ids it gave
// out lead back to an entry.
constexpr int64_t kEntryIdBase = 0x40000000;
int64_t TexturePageEntry_Id(const TexturePageEntry* entry);
TexturePageEntry* TexturePageEntry_FromId(int64_t id);
// Called before an entry's memory is freed: its id names nothing from then
// on, like any id never given out, and an entry made later at the same address
// gets an id of its own.
void TexturePageEntry_Forget(const TexturePageEntry* entry);
void TexturePageEntry_ClearRegistry();
// The page a script's texture value names: a page in use, or the page of an
// entry id handed out before; -1 for anything else.
int Texture_PageOfValue(int64_t value);
// The script value of a whole page handed out by itself (a surface's
// texture): the id of an entry covering the page, which dies with the page, so
// the value never names the texture that later takes the page's slot. -1 for
// a page not in use.
int64_t Texture_PageValue(int index);

// --- colours ---------------------------------------------------------------------
// An alpha 0..1 as a byte, truncated (and clamped); the rounding form rounds.
uint8_t Colour_AlphaByte(float alpha);
uint8_t Colour_AlphaByteRounded(float alpha);
// The four corner colours of a quad (top-left, top-right, bottom-right,
// bottom-left); in corner-id mode each carries its corner number.
void Colour_MakeCorners(uint32_t colour, float alpha, uint32_t corners[4]);
void Colour_SetCornerIdMode(bool on);
bool Colour_GetCornerIdMode();

// The drawing depth of new vertices (the 3D code's d3d depth).
extern float g_DrawDepth;

// --- the draw family ----------------------------------------------------------------
// Each returns false for a bad page or a null entry and leaves the batch alone.
bool Texture_DrawSimple(int index, float x, float y);
bool TexturePageEntry_DrawSimple(TexturePageEntry* entry, float x, float y);
bool Texture_DrawStretched(int index, uint32_t colour, float x, float y, float w, float h, float alpha);
bool Texture_DrawExt(int index, uint32_t colour, float xo, float yo, float x, float y, float xs, float ys, float angle,
                     float alpha);
bool TexturePageEntry_DrawExt(TexturePageEntry* entry, uint32_t colour, float xo, float yo, float x, float y, float xs,
                              float ys, float angle, float alpha);
bool TexturePageEntry_DrawCorners(TexturePageEntry* entry, uint32_t colour, float x1, float y1, float x2, float y2,
                                  float x3, float y3, float x4, float y4, float alpha);
bool Texture_DrawPart(int index, uint32_t colour, float left, float top, float width, float height, float x, float y,
                      float xs, float ys, float angle, float alpha);
bool TexturePageEntry_DrawPart(TexturePageEntry* entry, uint32_t colour, float left, float top, float width,
                               float height, float x, float y, float xs, float ys, float angle, float alpha);
bool Texture_DrawGeneral(int index, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float left, float top,
                         float width, float height, float x, float y, float xs, float ys, float angle, float alpha);
bool TexturePageEntry_DrawGeneral(TexturePageEntry* entry, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                                  float left, float top, float width, float height, float x, float y, float xs,
                                  float ys, float angle, float alpha);
bool Texture_DrawTiled(int index, bool horizontal, bool vertical, uint32_t colour, float xo, float yo, float x, float y,
                       float xs, float ys, float left, float top, float width, float height, float alpha);
bool TexturePageEntry_DrawTiled(TexturePageEntry* entry, bool horizontal, bool vertical, uint32_t colour, float xo,
                                float yo, float x, float y, float xs, float ys, float alpha);
void Texture_DrawQuad(CGLTexture* texture, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float x1, float y1,
                      float x2, float y2, float x3, float y3, float x4, float y4, float u0, float v0, float u1, float v1);

// Tiling is switched off under a camera that is not plain 2D with the newer
// data layout; the camera code registers the test (null: always 2D).
extern bool (*Graphics_ActiveCameraIs2D)();
