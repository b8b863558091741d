// Texture pages and the texture draw family (see Graphics_Texture.h).
//
// Corner colours: c0 top-left, c1 top-right, c2 bottom-right, c3 bottom-left.
// The standard vertex order of a quad is top-left, top-right, bottom-right,
// bottom-right, bottom-left, top-left; the entry part draw and the tiled entry
// draw use orders of their own, as noted there. A rotation by `angle` (radians,
// counter-clockwise on screen with y down) moves an offset (dx, dy) from the
// pivot to (dx·c + dy·s, −dx·s + dy·c).
#include "Graphics/Graphics_Texture.h"

#include "Graphics/Graphics_Bitmap.h"
#include "Graphics/Graphics_Bitmap32.h"
#include "Graphics/Graphics_Image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "Base/Tiling.h"
#include "Graphics/Graphics_Main.h"
#include "Graphics/Graphics_Primitives.h"
#include "Graphics/Graphics_Surface.h"
#include "Graphics_API/CommonOpenGL/GL_Batch.h"
#include "Graphics_API/CommonOpenGL/GL_Textures.h"
#include "Platform/MemoryManager.h"

// Keeps a growable table of texture pages addressed by index, and turns draws of whole pages, or
// of entries (rectangles on a page), into textured triangles. A draw resolves its page through
// ValidPage, works out corners, colours and texture coordinates, then writes them into vertices
// from Graphics_AllocVerts. Pages are claimed by NewPage and given back by Texture_Free, which
// keeps the record for reuse until the table is cleared. Entries name their page by index and can
// be given ids, which Texture_PageOfValue accepts beside plain page indexes. The draws share the
// current depth and the corner-id mode, so both must be set first.
bool g_SurfaceDepthBuffers = true;
// Put copies this into the z of each vertex, so a change affects only vertices written afterwards.
float g_DrawDepth = 0.0f;
// While this is null the view counts as 2D. Only the tiled entry draw asks it.
bool (*Graphics_ActiveCameraIs2D)() = nullptr;

namespace {

// Each record is allocated on its own, so a TexturePage pointer survives the growth of this array.
// The first g_PageCount elements are non-null, in use or not.
TexturePage** g_Pages = nullptr;
int g_PageCount = 0;
int g_PageCapacity = 0;
// No page below this index is free: a sprite of thousands of frames makes its
// pages without walking the table for each one.
int g_FirstFree = 0;
// Pages whose GL texture another owner keeps (by page index).
std::vector<bool> g_Borrowed;
// The whole-page entries of Texture_PageValue, by page; freed with their page.
std::vector<TexturePageEntry*> g_PageEntries;

// The white corner sets, cached per alpha (plain and corner-id forms).
bool g_CornerId = false;
// The alpha both white sets below were built for; the three change together in Colour_MakeCorners.
float g_WhiteAlpha = 1.0f;
uint32_t g_WhitePlain[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
uint32_t g_WhiteIds[4] = {0xFFFEFFFEu, 0xFFFEFFFFu, 0xFFFFFFFEu, 0xFFFFFFFFu};

// The two directions of the id registry. An id is kEntryIdBase plus the position in g_EntriesById,
// so that vector may not be compacted while ids are in use.
std::unordered_map<const TexturePageEntry*, int64_t> g_EntryIds;
std::vector<TexturePageEntry*> g_EntriesById;

// With ids on, the corner number 0 to 3 goes into bits 0 and 16, the lowest bits of two colour
// channels. 0x80FFFFFF becomes 0x80FEFFFE, 0x80FEFFFF, 0x80FFFFFE and 0x80FFFFFF. Clearing both
// bits first keeps the additions from carrying.
void CornerSet(uint32_t c, uint32_t out[4], bool ids) {
  if (!ids) {
    out[0] = out[1] = out[2] = out[3] = c;
    return;
  }
  const uint32_t c0 = c & ~0x10001u;
  out[0] = c0;
  out[1] = c0 + 1;
  out[2] = c0 + 0x10000u;
  out[3] = c | 0x10001u;
}

// A freed slot keeps its record with inUse false, so the index range alone does not prove that a
// page exists.
TexturePage* ValidPage(int index) {
  if (index < 0 || index >= g_PageCount) return nullptr;
  TexturePage* p = g_Pages[index];
  return p != nullptr && p->inUse ? p : nullptr;
}

TexturePage* EntryPage(TexturePageEntry* entry) { return entry == nullptr ? nullptr : ValidPage(entry->texture); }

// Null means no vertices were given. The bool draws then skip the writing but still return true.
VertexTC* Quad(CGLTexture* texture) {
  return static_cast<VertexTC*>(Graphics_AllocVerts(kPrTriangleList, texture, kLayoutTextured, 6));
}

// Element i goes with colour i of a corner set, which is what WriteStandard relies on.
struct Corners {
  float x[4], y[4];  // top-left, top-right, bottom-right, bottom-left
};

// The rectangle (left, top, right extent, bottom extent) around (x, y), turned
// about (x, y) when |angle| reaches the threshold.
Corners Box(float x, float y, float left, float top, float right, float bottom, float angle, float threshold) {
  const float dx[4] = {left, right, right, left};
  const float dy[4] = {top, top, bottom, bottom};
  Corners k;
  // Near-zero angles skip the trigonometry and keep the edges exactly straight. Callers that never
  // turn pass angle 0 with threshold 1.
  if (std::fabs(angle) < threshold) {
    for (int i = 0; i < 4; ++i) {
      k.x[i] = x + dx[i];
      k.y[i] = y + dy[i];
    }
    return k;
  }
  // At a quarter turn s = 1 and c = 0, so the offset (10, 0) becomes (0, -10), which is up on
  // screen.
  const float s = sinf(angle), c = cosf(angle);
  for (int i = 0; i < 4; ++i) {
    k.x[i] = x + dx[i] * c + dy[i] * s;
    k.y[i] = y - dx[i] * s + dy[i] * c;
  }
  return k;
}

void Put(VertexTC& v, float u, float vv, uint32_t colour, float x, float y) {
  v.u = u;
  v.v = vv;
  v.colour = colour;
  v.x = x;
  v.y = y;
  v.z = g_DrawDepth;
}

// The standard order: TL, TR, BR, BR, BL, TL.
void WriteStandard(VertexTC* v, const Corners& k, float u0, float v0, float u1, float v1, const uint32_t c[4]) {
  // Two triangles meeting on the top-left to bottom-right diagonal. v needs room for six vertices.
  Put(v[0], u0, v0, c[0], k.x[0], k.y[0]);
  Put(v[1], u1, v0, c[1], k.x[1], k.y[1]);
  Put(v[2], u1, v1, c[2], k.x[2], k.y[2]);
  Put(v[3], u1, v1, c[2], k.x[2], k.y[2]);
  Put(v[4], u0, v1, c[3], k.x[3], k.y[3]);
  Put(v[5], u0, v0, c[0], k.x[0], k.y[0]);
}

// The entry's rectangle on its page, drawn one thousandth of a texel inside
// its edges: a pixel centre that falls exactly on the edge of a quad (tiles
// under a view scrolled by fractions) then samples the entry's own edge texel,
// not the neighbour past it on the page. Inside the entry nothing moves by
// more than that thousandth.
void EntryUV(const TexturePageEntry* e, const TexturePage* p, float* u0, float* v0, float* u1, float* v1) {
  // In texels, applied before the scaling by texelW and texelH. An entry at 64 with width 32
  // samples from about 64.001 to 95.999.
  constexpr float kInset = 1.0f / 1024.0f;
  *u0 = (e->srcX + kInset) * p->texelW;
  *v0 = (e->srcY + kInset) * p->texelH;
  *u1 = (e->srcX + e->srcW - kInset) * p->texelW;
  *v1 = (e->srcY + e->srcH - kInset) * p->texelH;
}

// Writes into the entry itself. TexturePageEntry_DrawPart divides by both sizes, so zero must be
// gone before it does.
void RepairTarget(TexturePageEntry* e) {
  if (e->tgtW == 0) e->tgtW = 1;
  if (e->tgtH == 0) e->tgtH = 1;
}

// The top byte of colour is discarded, so an alpha already in it has no effect.
uint32_t WithAlpha(uint32_t colour, uint8_t alpha) { return static_cast<uint32_t>(alpha) << 24 | (colour & 0xFFFFFFu); }

uint32_t g_LastPageSerial = 0;

// Claims a slot for the texture. A null texture still gets a page and a valid index, so creators
// that need a texture must check for one afterwards.
int NewPage(CGLTexture* texture, int width, int height, float texelW, float texelH) {
  const int index = TexturePage_AllocSlot();
  TexturePage* p = g_Pages[index];
  // Skips 0 when the counter wraps, because Texture_Serial returns 0 for no page.
  if (++g_LastPageSerial == 0) ++g_LastPageSerial;
  p->serial = g_LastPageSerial;
  p->texture = texture;
  p->width = width;
  p->height = height;
  p->texelW = texelW;
  p->texelH = texelH;
  p->inUse = true;
  // The back reference holds one index: if a texture is put on a second page, the later page
  // replaces the earlier.
  if (texture != nullptr) texture->textureIndex = index;
  return index;
}

// A size left at 0, as in a TextureInfo nobody filled, gives 1 and not a division by zero.
float Inverse(int size) { return size > 0 ? 1.0f / static_cast<float>(size) : 1.0f; }

}  // namespace

// --- the table ------------------------------------------------------------------------

int TexturePage_AllocSlot() {
  // The slot is only found here, not claimed: until NewPage sets inUse, a second call returns the
  // same index.
  for (; g_FirstFree < g_PageCount; ++g_FirstFree)
    if (!g_Pages[g_FirstFree]->inUse) return g_FirstFree;
  if (g_PageCount == g_PageCapacity) {
    g_PageCapacity = g_PageCapacity < 16 ? 16 : g_PageCapacity * 2;
    g_Pages = static_cast<TexturePage**>(MemRealloc(g_Pages, sizeof(TexturePage*) * size_t(g_PageCapacity)));
  }
  g_Pages[g_PageCount] = static_cast<TexturePage*>(MemAllocClear(sizeof(TexturePage)));
  // The new record is zeroed and so still free, which makes it the lowest free index.
  g_FirstFree = g_PageCount;
  return g_PageCount++;
}

int Texture_CreateEmpty(int width, int height, bool renderTarget, uint8_t depthRequest, int formatKind) {
  const int format = formatKind == 1 ? 12 : formatKind == 2 ? 13 : kTexFormatRGBA8888;
  int flags = 0;
  // depthRequest sits from bit 3 up, above the render target bits. A request of 1 gives 8 | 6 = 14
  // with g_SurfaceDepthBuffers on and 8 | 2 = 10 with it off.
  if (renderTarget) flags = depthRequest << 3 | (g_SurfaceDepthBuffers ? 6 : 2);
  CGLTexture* t = CGLTexture::Create(width, height, flags, format);
  // Taken from the texture's real size, not the requested one, so coordinates stay right if the
  // two differ.
  const float tw = t != nullptr && t->width > 0 ? 1.0f / t->width : 1.0f;
  const float th = t != nullptr && t->height > 0 ? 1.0f / t->height : 1.0f;
  return NewPage(t, width, height, tw, th);
}

int Texture_CreateFromImage(int width, int height, const void* data, int size) {
  CGLTexture* t = nullptr;
  TextureInfo info{};
  // Data of exactly width * height * 4 bytes is taken as raw RGBA, for example 16384 bytes for 64
  // x 64; any other size is decoded as an image file. The 64-bit product cannot overflow here.
  if (static_cast<int64_t>(width) * height * 4 == size) {
    t = CGLTexture::CreateFromRGBA(static_cast<const uint8_t*>(data), width, height, &info);
  } else {
    t = CGLTexture::CreateFromImage(data, size, &info, kTexFormatRGBA8888, true);
  }
  return NewPage(t, width, height, Inverse(info.width), Inverse(info.height));
}

int Texture_CreateFromAlpha8(int width, int height, const uint8_t* alpha) {
  if (width <= 0 || height <= 0 || alpha == nullptr) return -1;
  const size_t n = static_cast<size_t>(width) * height;
  auto* pixels = static_cast<uint32_t*>(MemAlloc(n * 4));
  if (pixels == nullptr) return -1;
  // White pixels that carry the source value as their alpha: 0x80 becomes 0x80FFFFFF.
  for (size_t i = 0; i < n; ++i) pixels[i] = 0xFFFFFFu | static_cast<uint32_t>(alpha[i]) << 24;
  // A formatKind other than 1 and 2 selects RGBA8888, which the 32-bit pixels above need.
  const int index = Texture_CreateEmpty(width, height, false, 0, 4);
  CGLTexture* t = Texture_GetGLTexture(index);
  const bool ok = t != nullptr && t->pixels != nullptr;
  if (ok) {
    CGLTexture::SetPixels(t, width, height, reinterpret_cast<const uint8_t*>(pixels));
  }
  MemFree(pixels);
  // The page exists even when its texture or pixel memory does not, so it is given back before
  // reporting failure.
  if (!ok) {
    Texture_Free(index);
    return -1;
  }
  return index;
}

// The page takes its size from the decoded image, whereas Texture_CreateFromImage keeps the size
// the caller named.
int Texture_LoadFromChunk(const uint8_t* data, uint32_t size, bool flag) {
  TextureInfo info{};
  CGLTexture* t = CGLTexture::CreateFromImage(data, static_cast<int>(size), &info, kTexFormatRGBA8888, flag);
  return NewPage(t, info.width, info.height, Inverse(info.width), Inverse(info.height));
}

int Texture_CreateFromData(const void* data, int size) {
  return Texture_LoadFromChunk(static_cast<const uint8_t*>(data), static_cast<uint32_t>(size), false);
}

int Texture_CreateFromGLTexture(CGLTexture* texture, int width, int height) {
  const int index = NewPage(texture, width, height, Inverse(width), Inverse(height));
  // The flags grow only when a page is borrowed, so an index past the end means the texture is the
  // page's own.
  if (g_Borrowed.size() <= size_t(index)) g_Borrowed.resize(size_t(index) + 1);
  g_Borrowed[size_t(index)] = true;
  return index;
}

// The size comes from the page, so pixels must cover its whole width and height.
void Texture_UpdatePixels(int index, const uint8_t* pixels) {
  TexturePage* p = ValidPage(index);
  if (p == nullptr || p->texture == nullptr || pixels == nullptr) return;
  CGLTexture::SetPixels(p->texture, p->width, p->height, pixels);
}

// Success promises a pixel image in memory, which Texture_GetImage hands out; without one the page
// is freed and -1 returned.
int Texture_Create(int width, int height) {
  if (width <= 0 || height <= 0 || width > kImageMaxSide || height > kImageMaxSide) return -1;
  const int index = Texture_CreateEmpty(width, height, false, 0, 4);
  CGLTexture* t = Texture_GetGLTexture(index);
  if (t == nullptr || t->pixels == nullptr) {
    Texture_Free(index);
    return -1;
  }
  return index;
}

// Points at the texture's own pixels, not a copy, so the pointer must not be kept past the page.
// After writing, call Texture_UpdateRect for the changed area.
uint8_t* Texture_GetImage(int index) {
  CGLTexture* t = Texture_GetGLTexture(index);
  return t != nullptr ? t->pixels : nullptr;
}

void Texture_UpdateRect(int index, int x, int y, int width, int height) {
  CGLTexture* t = Texture_GetGLTexture(index);
  if (t == nullptr || t->pixels == nullptr) return;
  // A texture not on the GPU yet sends its whole image at its first bind.
  CGLTexture::UpdateRegion(t, x, y, width, height);
}

int Texture_CreateFromBitmap(const CBitmap32* bitmap) {
  if (bitmap == nullptr || !bitmap->IsValid() || bitmap->GetPixels() == nullptr) return -1;
  // Bitmap pixels hold the colour in the byte order of their source; texture
  // pixels are RGBA bytes, which is the same layout for decoded images.
  return Texture_CreateFromImage(bitmap->GetWidth(), bitmap->GetHeight(), bitmap->GetPixels(),
                                 bitmap->GetByteLength());
}

// The given bitmap is left unchanged: the flags act on a temporary copy, and the intermediate
// bitmap is deleted here.
int Texture_CreateFromBitmapFlags(const CBitmap32* bitmap, bool removeBackground, bool smooth) {
  if (bitmap == nullptr) return -1;
  // The copy is read as an opaque image, as a loaded one is, before the flags apply.
  TBitmap* source = bitmap->CreateBitmap32();
  CBitmap32 copy;
  copy.InitFromBitmap(source, removeBackground, smooth);
  delete source;
  return Texture_CreateFromBitmap(&copy);
}

void Texture_Free(int index) {
  TexturePage* p = ValidPage(index);
  if (p == nullptr) return;
  // A borrowed texture is neither unloaded nor freed, only detached from the page.
  const bool borrowed = size_t(index) < g_Borrowed.size() && g_Borrowed[size_t(index)];
  if (p->texture != nullptr && !borrowed) {
    p->texture->Unload();
    p->texture->Free();
  }
  p->texture = nullptr;
  p->inUse = false;
  if (size_t(index) < g_PageEntries.size() && g_PageEntries[size_t(index)] != nullptr) {
    // Must come before the delete. The registry is keyed by address, so a leftover id would lead
    // to a dead entry, and a new entry at the same address would inherit it.
    TexturePageEntry_Forget(g_PageEntries[size_t(index)]);
    delete g_PageEntries[size_t(index)];
    g_PageEntries[size_t(index)] = nullptr;
  }
  // Keeps the rule that no page below g_FirstFree is free.
  if (index < g_FirstFree) g_FirstFree = index;
  // The slot will be reused, and its next texture must not count as borrowed.
  if (borrowed) g_Borrowed[size_t(index)] = false;
}

bool Texture_Exists(int index) { return ValidPage(index) != nullptr; }
TexturePage* Texture_Get(int index) { return ValidPage(index); }
// Indexes are reused after a free, so a holder of an index can compare serials to notice that it
// now names a different page.
uint32_t Texture_Serial(int index) {
  const TexturePage* p = ValidPage(index);
  return p != nullptr ? p->serial : 0;
}
CGLTexture* Texture_GetGLTexture(int index) {
  TexturePage* p = ValidPage(index);
  return p == nullptr ? nullptr : p->texture;
}
int Texture_Count() { return g_PageCount; }

// Binds to the batch's current texture stage; an index without a page binds null.
void Texture_Bind(int index) { Graphics_SetTexture(g_Batch.textureStage, Texture_GetGLTexture(index)); }
// Loads nothing: this and Texture_SetPriority only report whether the page exists, and the
// priority value is ignored.
bool Texture_Preload(int index) { return Texture_Exists(index); }
bool Texture_SetPriority(int index, float) { return Texture_Exists(index); }

void Texture_FlushAll(bool all) { GLTexture_UnloadAll(all); }

void Texture_ClearTable() {
  // Frees the records only. Textures the pages own must already be released, as Texture_FreeAll
  // does first.
  for (int i = 0; i < g_PageCount; ++i) MemFree(g_Pages[i]);
  MemFree(g_Pages);
  g_Pages = nullptr;
  g_PageCount = g_PageCapacity = g_FirstFree = 0;
  g_Borrowed.clear();
}

void Texture_FreeAll() {
  // Pages go one by one while the table and the id registry still stand, because Texture_Free uses
  // both.
  for (int i = 0; i < g_PageCount; ++i)
    if (g_Pages[i]->inUse) Texture_Free(i);
  Texture_ClearTable();
  TexturePageEntry_ClearRegistry();
}

void Texture_Shutdown() {
  // Surfaces first: their records name pages that are about to go.
  Surface_FreeAll();
  Texture_FreeAll();
}

// The share of the texture the page covers: 100 texels on a 128-wide texture give 0.78125.
float Texture_GetUVWidth(int index) {
  TexturePage* p = ValidPage(index);
  return p == nullptr ? 1.0f : p->width * p->texelW;
}
float Texture_GetUVHeight(int index) {
  TexturePage* p = ValidPage(index);
  return p == nullptr ? 1.0f : p->height * p->texelH;
}

// --- entry ids ----------------------------------------------------------------------------

int64_t TexturePageEntry_Id(const TexturePageEntry* entry) {
  // An id is handed out at the first request and stays the same until the entry is forgotten.
  if (entry == nullptr) return -1;
  auto found = g_EntryIds.find(entry);
  if (found != g_EntryIds.end()) return found->second;
  const int64_t id = kEntryIdBase + static_cast<int64_t>(g_EntriesById.size());
  g_EntriesById.push_back(const_cast<TexturePageEntry*>(entry));
  g_EntryIds.emplace(entry, id);
  return id;
}

// Null comes back for ids below the base, ids not handed out yet and entries since forgotten.
TexturePageEntry* TexturePageEntry_FromId(int64_t id) {
  if (id < kEntryIdBase) return nullptr;
  const int64_t i = id - kEntryIdBase;
  if (i >= static_cast<int64_t>(g_EntriesById.size())) return nullptr;
  return g_EntriesById[static_cast<size_t>(i)];
}

// Must be called before an entry that may have an id is deleted. Its position is set to null, not
// removed, so later ids keep their meaning; an entry without an id is ignored.
void TexturePageEntry_Forget(const TexturePageEntry* entry) {
  auto found = g_EntryIds.find(entry);
  if (found == g_EntryIds.end()) return;
  g_EntriesById[static_cast<size_t>(found->second - kEntryIdBase)] = nullptr;
  g_EntryIds.erase(found);
}

// Tries the value as an entry id first, then as a page index. The range check comes before the
// narrowing cast, so a large value cannot wrap onto a real page.
int Texture_PageOfValue(int64_t value) {
  if (const TexturePageEntry* e = TexturePageEntry_FromId(value)) return Texture_Exists(e->texture) ? e->texture : -1;
  if (value < 0 || value > INT32_MAX) return -1;
  return Texture_Exists(static_cast<int>(value)) ? static_cast<int>(value) : -1;
}

int64_t Texture_PageValue(int index) {
  TexturePage* p = ValidPage(index);
  if (p == nullptr) return -1;
  if (g_PageEntries.size() <= size_t(index)) g_PageEntries.resize(size_t(index) + 1, nullptr);
  // A reference into the vector, valid because the resize is already done. Storing through it
  // keeps one entry per page, so repeated calls return the same id.
  TexturePageEntry*& e = g_PageEntries[size_t(index)];
  if (e == nullptr)
    e = new TexturePageEntry{0, 0, p->width, p->height, 0, 0, p->width, p->height, p->width, p->height, index};
  return TexturePageEntry_Id(e);
}

// Numbering starts again at the base, so ids from before must not be used afterwards.
void TexturePageEntry_ClearRegistry() {
  g_EntryIds.clear();
  g_EntriesById.clear();
}

// --- colours -------------------------------------------------------------------------------

uint8_t Colour_AlphaByte(float alpha) {
  const float a = alpha * 255.0f;
  // Written as a negated test so that NaN also gives 0. The fraction is dropped at the end: 0.5
  // gives 127.5 and so 127.
  if (!(a > 0.0f)) return 0;
  if (a >= 255.0f) return 255;
  return static_cast<uint8_t>(a);
}

// Rounds where Colour_AlphaByte truncates: under the default rounding mode 0.5 gives 128. NaN ends
// as 0 here too.
uint8_t Colour_AlphaByteRounded(float alpha) {
  float a = alpha * 255.0f;
  if (!(a > 0.0f)) a = 0.0f;
  if (a > 255.0f) a = 255.0f;
  return static_cast<uint8_t>(lrintf(a));
}

void Colour_SetCornerIdMode(bool on) { g_CornerId = on; }
bool Colour_GetCornerIdMode() { return g_CornerId; }

void Colour_MakeCorners(uint32_t colour, float alpha, uint32_t corners[4]) {
  const uint8_t a = Colour_AlphaByte(alpha);
  if ((colour & 0xFFFFFFu) == 0xFFFFFFu) {
    // Alphas within 0.0001 share the cached sets; that is about 0.03 of a byte step. Both forms
    // are rebuilt together, so switching the corner-id mode needs no recalculation.
    if (std::fabs(alpha - g_WhiteAlpha) > 0.0001f) {
      g_WhiteAlpha = alpha;
      CornerSet(WithAlpha(0xFFFFFF, a), g_WhitePlain, false);
      CornerSet(WithAlpha(0xFFFFFF, a), g_WhiteIds, true);
    }
    memcpy(corners, g_CornerId ? g_WhiteIds : g_WhitePlain, 4 * sizeof(uint32_t));
    return;
  }
  CornerSet(WithAlpha(colour, a), corners, g_CornerId);
}

// --- draws of whole pages ---------------------------------------------------------------------

bool Texture_DrawSimple(int index, float x, float y) {
  TexturePage* p = ValidPage(index);
  if (p == nullptr) return false;
  uint32_t c[4];
  // Only the alpha of the draw colour is used; the page is drawn in white, leaving its own colours
  // unchanged.
  Colour_MakeCorners(0xFFFFFF, static_cast<float>(g_DrawColour >> 24) / 255.0f, c);
  Corners k = Box(x, y, 0, 0, p->width, p->height, 0, 1);
  VertexTC* v = Quad(p->texture);
  if (v != nullptr) WriteStandard(v, k, 0, 0, p->width * p->texelW, p->height * p->texelH, c);
  return true;
}

bool Texture_DrawStretched(int index, uint32_t colour, float x, float y, float w, float h, float alpha) {
  TexturePage* p = ValidPage(index);
  if (p == nullptr) return false;
  uint32_t c[4];
  // Passes false, so no corner ids are written even when that mode is on, unlike
  // Texture_DrawSimple.
  CornerSet(WithAlpha(colour, Colour_AlphaByte(alpha)), c, false);
  Corners k = Box(x, y, 0, 0, w, h, 0, 1);
  VertexTC* v = Quad(p->texture);
  if (v != nullptr) WriteStandard(v, k, 0, 0, p->width * p->texelW, p->height * p->texelH, c);
  return true;
}

bool Texture_DrawExt(int index, uint32_t colour, float xo, float yo, float x, float y, float xs, float ys, float angle,
                     float alpha) {
  TexturePage* p = ValidPage(index);
  if (p == nullptr) return false;
  // An empty page is given a size of 8 with texels of 1/8, so its coordinates run from 0 to 1. The
  // change stays on the page.
  if (p->width == 0 || p->height == 0) {
    p->width = p->height = 8;
    p->texelW = p->texelH = 0.125f;
  }
  // The origin scales with the page and becomes the turning point at (x, y). With width 32, xo 16
  // and xs 2 the quad runs from x - 32 to x + 32.
  const float ox = xo * xs, oy = yo * ys;
  Corners k = Box(x, y, -ox, -oy, p->width * xs - ox, p->height * ys - oy, angle, 0.001f);
  uint32_t c[4];
  CornerSet(WithAlpha(colour, Colour_AlphaByte(alpha)), c, false);
  VertexTC* v = Quad(p->texture);
  if (v != nullptr) WriteStandard(v, k, 0, 0, p->width * p->texelW, p->height * p->texelH, c);
  return true;
}

bool Texture_DrawPart(int index, uint32_t colour, float left, float top, float width, float height, float x, float y,
                      float xs, float ys, float angle, float alpha) {
  TexturePage* p = ValidPage(index);
  if (p == nullptr) return false;
  // The part's top-left corner sits at (x, y) and is the pivot. The part is not clipped to the
  // page, unlike in the entry version.
  Corners k = Box(x, y, 0, 0, width * xs, height * ys, angle, 0.001f);
  uint32_t c[4];
  CornerSet(WithAlpha(colour, Colour_AlphaByte(alpha)), c, false);
  VertexTC* v = Quad(p->texture);
  if (v != nullptr)
    WriteStandard(v, k, left * p->texelW, top * p->texelH, (left + width) * p->texelW, (top + height) * p->texelH, c);
  return true;
}

bool Texture_DrawGeneral(int index, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float left, float top,
                         float width, float height, float x, float y, float xs, float ys, float angle, float alpha) {
  TexturePage* p = ValidPage(index);
  if (p == nullptr) return false;
  Corners k = Box(x, y, 0, 0, width * xs, height * ys, angle, 0.0001f);
  // One alpha replaces the top byte of all four corner colours.
  const uint8_t a = Colour_AlphaByte(alpha);
  const uint32_t c[4] = {WithAlpha(c1, a), WithAlpha(c2, a), WithAlpha(c3, a), WithAlpha(c4, a)};
  VertexTC* v = Quad(p->texture);
  if (v != nullptr)
    WriteStandard(v, k, left * p->texelW, top * p->texelH, (left + width) * p->texelW, (top + height) * p->texelH, c);
  return true;
}

bool Texture_DrawTiled(int index, bool horizontal, bool vertical, uint32_t colour, float xo, float yo, float x, float y,
                       float xs, float ys, float left, float top, float width, float height, float alpha) {
  TexturePage* p = ValidPage(index);
  if (p == nullptr) return false;
  // Tiles advance by whole pixels though each quad keeps its unrounded size: 33 * 0.5 = 16.5
  // advances by 16. A step of 0 would make the loops below endless, hence the early return.
  const int tw = static_cast<int>(p->width * xs), th = static_cast<int>(p->height * ys);
  if (tw <= 0 || th <= 0) return false;
  const uint32_t c = WithAlpha(colour, Colour_AlphaByteRounded(alpha));
  const float u1 = p->width * p->texelW, v1 = p->height * p->texelH;
  // Finds a start in phase with i and one step before the area, so a tile cut by the edge is
  // drawn. With i = 70, step = 32 and low = 100, r goes 6, -26, then up to 102, and 70 is
  // returned.
  auto firstOf = [](int i, int step, float low, bool tiled) {
    if (!tiled) return i;
    int r = i % step;
    if (r > 0) r -= step;
    while (r < low) r += step;
    return r - step;
  };
  const int ix = static_cast<int>(lrintf(x)), iy = static_cast<int>(lrintf(y));
  for (int col = firstOf(ix, tw, left, horizontal); col < left + width; col += tw) {
    for (int row = firstOf(iy, th, top, vertical); row < top + height; row += th) {
      auto* v = static_cast<VertexTC*>(Graphics_AllocVerts(kPrTriangleFan, p->texture, kLayoutTextured, 4));
      if (v != nullptr) {
        const float l = col - xo * xs, r = col + (p->width - xo) * xs;
        const float t = row - yo * ys, b = row + (p->height - yo) * ys;
        Put(v[0], 0, 0, c, l, t);
        Put(v[1], u1, 0, c, r, t);
        Put(v[2], u1, v1, c, r, b);
        Put(v[3], 0, v1, c, l, b);
      }
      // A direction that is not tiled gets one pass, and only if its position lies before the far
      // edge of the area.
      if (!vertical) break;
    }
    if (!horizontal) break;
  }
  return true;
}

// Corners are final screen positions in the order top-left, top-right, bottom-right, bottom-left.
// Colours are used as given, alpha included.
void Texture_DrawQuad(CGLTexture* texture, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float x1, float y1,
                      float x2, float y2, float x3, float y3, float x4, float y4, float u0, float v0, float u1,
                      float v1) {
  Corners k = {{x1, x2, x3, x4}, {y1, y2, y3, y4}};
  const uint32_t c[4] = {c1, c2, c3, c4};
  VertexTC* v = Quad(texture);
  if (v != nullptr) WriteStandard(v, k, u0, v0, u1, v1, c);
}

// --- draws of entries ----------------------------------------------------------------------------

bool TexturePageEntry_DrawSimple(TexturePageEntry* entry, float x, float y) {
  TexturePage* p = EntryPage(entry);
  if (p == nullptr) return false;
  RepairTarget(entry);
  uint32_t c[4];
  Colour_MakeCorners(0xFFFFFF, static_cast<float>(g_DrawColour >> 24) / 255.0f, c);
  // tgtX and tgtY put the trimmed picture back at its place inside the full frame.
  Corners k = Box(x + entry->tgtX, y + entry->tgtY, 0, 0, entry->tgtW, entry->tgtH, 0, 1);
  float u0, v0, u1, v1;
  EntryUV(entry, p, &u0, &v0, &u1, &v1);
  VertexTC* v = Quad(p->texture);
  if (v != nullptr) WriteStandard(v, k, u0, v0, u1, v1, c);
  return true;
}

bool TexturePageEntry_DrawExt(TexturePageEntry* entry, uint32_t colour, float xo, float yo, float x, float y, float xs,
                              float ys, float angle, float alpha) {
  TexturePage* p = EntryPage(entry);
  if (p == nullptr) return false;
  RepairTarget(entry);
  // The trimmed margin is folded into the origin, so the picture turns about the frame's origin.
  // With xo 16, tgtX 4 and xs 2, ox is 24 and the left edge starts 24 before x.
  const float ox = (xo - entry->tgtX) * xs, oy = (yo - entry->tgtY) * ys;
  Corners k = Box(x, y, -ox, -oy, entry->tgtW * xs - ox, entry->tgtH * ys - oy, angle, 0.001f);
  uint32_t c[4];
  Colour_MakeCorners(colour, alpha, c);
  float u0, v0, u1, v1;
  EntryUV(entry, p, &u0, &v0, &u1, &v1);
  VertexTC* v = Quad(p->texture);
  if (v != nullptr) WriteStandard(v, k, u0, v0, u1, v1, c);
  return true;
}

// The corners place the entry's stored rectangle directly; the target offset and size play no
// part.
bool TexturePageEntry_DrawCorners(TexturePageEntry* entry, uint32_t colour, float x1, float y1, float x2, float y2,
                                  float x3, float y3, float x4, float y4, float alpha) {
  TexturePage* p = EntryPage(entry);
  if (p == nullptr) return false;
  uint32_t c[4];
  Colour_MakeCorners(colour, alpha, c);
  float u0, v0, u1, v1;
  EntryUV(entry, p, &u0, &v0, &u1, &v1);
  Texture_DrawQuad(p->texture, c[0], c[1], c[2], c[3], x1, y1, x2, y2, x3, y3, x4, y4, u0, v0, u1, v1);
  return true;
}

namespace {

// Steps 1 to 3 of the entry part draw: a left or top edge inside the trimmed
// margin moves the quad by the margin (truncated to whole pixels).
void ClipToTarget(const TexturePageEntry* e, float angle, float xs, float ys, float* left, float* top, float* width,
                  float* height, float* x, float* y) {
  const float s = sinf(angle), c = cosf(angle);
  // Turns a frame coordinate into one of the trimmed picture. With tgtX 4, left 0, width 20, xs 2
  // and no angle, x moves by 8, width becomes 16 and left 0; a left of 10 simply becomes 6.
  if (*left < e->tgtX) {
    const float d = e->tgtX - *left;
    *x += static_cast<float>(static_cast<int>(d * c * xs));
    *y -= static_cast<float>(static_cast<int>(d * s * ys));
    *width -= d;
    *left = 0;
  } else {
    *left -= e->tgtX;
  }
  // The same for the top edge, moving along the turned vertical axis.
  if (*top < e->tgtY) {
    const float d = e->tgtY - *top;
    *x += static_cast<float>(static_cast<int>(d * s * xs));
    *y += static_cast<float>(static_cast<int>(d * c * ys));
    *height -= d;
    *top = 0;
  } else {
    *top -= e->tgtY;
  }
}

}  // namespace

bool TexturePageEntry_DrawPart(TexturePageEntry* entry, uint32_t colour, float left, float top, float width,
                               float height, float x, float y, float xs, float ys, float angle, float alpha) {
  TexturePage* p = EntryPage(entry);
  if (p == nullptr) return false;
  RepairTarget(entry);
  ClipToTarget(entry, angle, xs, ys, &left, &top, &width, &height, &x, &y);
  // Cuts the part at the picture's right and bottom edges: tgtW 24 and left 10 reduce a width of
  // 20 to 14.
  const float w = left + width > entry->tgtW ? entry->tgtW - left : width;
  const float h = top + height > entry->tgtH ? entry->tgtH - top : height;
  // A part lying wholly in the trimmed margin has nothing to draw, which still counts as success.
  if (w <= 0 || h <= 0) return true;
  Corners k = Box(x, y, 0, 0, w * xs, h * ys, angle, 0.001f);
  // Converts target units to page texels where the stored picture has another size: srcW 16 for
  // tgtW 32 gives 0.5, so a left of 8 starts 4 texels in.
  const float kx = static_cast<float>(entry->srcW) / entry->tgtW, ky = static_cast<float>(entry->srcH) / entry->tgtH;
  const float u0 = (entry->srcX + left * kx) * p->texelW, v0 = (entry->srcY + top * ky) * p->texelH;
  const float u1 = (entry->srcX + (left + w) * kx) * p->texelW, v1 = (entry->srcY + (top + h) * ky) * p->texelH;
  uint32_t c[4];
  Colour_MakeCorners(colour, alpha, c);
  VertexTC* v = Quad(p->texture);
  if (v == nullptr) return true;
  // TL, TR, BL, TR, BR, BL.
  Put(v[0], u0, v0, c[0], k.x[0], k.y[0]);
  // These triangles meet on the top-right to bottom-left diagonal, the other one from
  // WriteStandard, so unequal corner colours blend differently.
  Put(v[1], u1, v0, c[1], k.x[1], k.y[1]);
  Put(v[2], u0, v1, c[3], k.x[3], k.y[3]);
  Put(v[3], u1, v0, c[1], k.x[1], k.y[1]);
  Put(v[4], u1, v1, c[2], k.x[2], k.y[2]);
  Put(v[5], u0, v1, c[3], k.x[3], k.y[3]);
  return true;
}

bool TexturePageEntry_DrawGeneral(TexturePageEntry* entry, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                                  float left, float top, float width, float height, float x, float y, float xs,
                                  float ys, float angle, float alpha) {
  TexturePage* p = EntryPage(entry);
  if (p == nullptr) return false;
  // From here left and top count from the trimmed picture, which is what the texture coordinates
  // add to srcX and srcY.
  ClipToTarget(entry, angle, xs, ys, &left, &top, &width, &height, &x, &y);
  const float w = width < entry->tgtW ? width : entry->tgtW;
  const float h = height < entry->tgtH ? height : entry->tgtH;
  Corners k = Box(x, y, 0, 0, w * xs, h * ys, angle, 0.0001f);
  const uint8_t a = Colour_AlphaByteRounded(alpha);
  uint32_t c[4] = {WithAlpha(c1, a), WithAlpha(c2, a), WithAlpha(c3, a), WithAlpha(c4, a)};
  // The same id bits as CornerSet, set one by one because the four colours may differ.
  if (g_CornerId) {
    c[0] &= ~0x10001u;
    c[1] = (c[1] & ~0x10001u) | 1u;
    c[2] = (c[2] & ~0x10001u) | 0x10000u;
    c[3] |= 0x10001u;
  }
  const float u0 = (entry->srcX + left) * p->texelW, v0 = (entry->srcY + top) * p->texelH;
  const float u1 = (entry->srcX + left + w) * p->texelW, v1 = (entry->srcY + top + h) * p->texelH;
  VertexTC* v = Quad(p->texture);
  if (v != nullptr) WriteStandard(v, k, u0, v0, u1, v1, c);
  return true;
}

bool TexturePageEntry_DrawTiled(TexturePageEntry* entry, bool horizontal, bool vertical, uint32_t colour, float xo,
                                float yo, float x, float y, float xs, float ys, float alpha) {
  if (xs < 0.0001f || ys < 0.0001f) return false;
  TexturePage* p = EntryPage(entry);
  if (p == nullptr) return false;
  // Under a camera that is not 2D the view rectangle is not used to repeat the picture, and it is
  // drawn once.
  if (Graphics_ActiveCameraIs2D != nullptr && !Graphics_ActiveCameraIs2D()) horizontal = vertical = false;
  if (!horizontal && !vertical) return TexturePageEntry_DrawExt(entry, colour, xo, yo, x, y, xs, ys, 0, alpha);
  // Tiles repeat by the full frame, not the trimmed size, so trimmed margins remain as gaps.
  const float stepX = entry->frameW * xs, stepY = entry->frameH * ys;
  if (stepX <= 0 || stepY <= 0) return true;
  const GraphicsViewState& view = g_GraphicsView;
  const float left = static_cast<float>(view.viewLeft), right = static_cast<float>(view.viewRight);
  const float top = static_cast<float>(view.viewTop), bottom = static_cast<float>(view.viewBottom);
  float spanX = stepX, spanY = stepY;
  if (horizontal) {
    // Keeps the phase of x but starts less than two steps before the view. With left 100, stepX 64
    // and x 300: fmodf(200, 64) = 8, so x becomes 44.
    x = fmodf(x - left, stepX) + left - stepX;
    // The two extra steps make up for the early start. A view 640 wide with step 64 gives 12.98
    // steps, cut to 12 columns below.
    spanX = ((stepX - 1 + (right - left)) / stepX + 2) * stepX;
  }
  if (vertical) {
    y = fmodf(y - top, stepY) + top - stepY;
    spanY = ((stepY - 1 + (bottom - top)) / stepY + 2) * stepY;
  }
  // The cap keeps a huge quotient within the range of int64_t before the cast.
  const int64_t columns = static_cast<int64_t>(std::min(spanX / stepX, 9.0e15f));
  const int64_t rows = static_cast<int64_t>(std::min(spanY / stepY, 9.0e15f));
  if (columns < 1 || rows < 1) return true;
  uint32_t c[4];
  Colour_MakeCorners(colour, alpha, c);
  float u0, v0, u1, v1;
  EntryUV(entry, p, &u0, &v0, &u1, &v1);
  const float w = entry->tgtW * xs, h = entry->tgtH * ys;
  // A direction that is not tiled has its one tile whatever its size.
  const double pitchX = horizontal ? stepX : 1.0, pitchY = vertical ? stepY : 1.0;
  const double firstX = x + entry->tgtX * xs, firstY = y + entry->tgtY * ys;
  // Counts the vertices ahead so they can be reserved in blocks. It must use the same arguments as
  // the Tiling_EachVisible calls below, or the reserved and written amounts would differ.
  int64_t remaining = Tiling_VisibleCount(firstX, pitchX, columns) * Tiling_VisibleCount(firstY, pitchY, rows) * 6;
  VertexTC* v = nullptr;
  int room = 0;
  bool out = false;
  Tiling_EachVisible(firstY, pitchY, rows, [&](int64_t r) {
    const float ty = y + entry->tgtY * ys + r * stepY;
    Tiling_EachVisible(firstX, pitchX, columns, [&](int64_t col) {
      // The callbacks cannot end the loops, so after a failed allocation each remaining call
      // returns at once.
      if (out) return;
      if (room == 0) {
        int64_t chunk = remaining < Graphics_GetMaxBatchVerts() ? remaining : Graphics_GetMaxBatchVerts();
        // Keeps whole quads in a block: a limit of 1000 vertices becomes 996, so room comes down
        // to exactly 0.
        if (chunk > 6) chunk -= chunk % 6;
        v = static_cast<VertexTC*>(
            Graphics_AllocVerts(kPrTriangleList, p->texture, kLayoutTextured, static_cast<int>(chunk)));
        if (v == nullptr) {
          out = true;
          return;
        }
        room = static_cast<int>(chunk);
        remaining -= chunk;
      }
      // Worked out from the column number, not added up tile by tile, so rounding errors do not
      // build up across the row.
      const float tx = x + entry->tgtX * xs + col * stepX;
      // BL, TL, TR, TR, BR, BL with c0 bottom-left, c1 top-left, c2 top-right, c3 bottom-right.
      Put(v[0], u0, v1, c[0], tx, ty + h);
      Put(v[1], u0, v0, c[1], tx, ty);
      Put(v[2], u1, v0, c[2], tx + w, ty);
      Put(v[3], u1, v0, c[2], tx + w, ty);
      Put(v[4], u1, v1, c[3], tx + w, ty + h);
      Put(v[5], u0, v1, c[0], tx, ty + h);
      v += 6;
      room -= 6;
    });
  });
  return true;
}

// --- textures filled in bands ---------------------------------------------------

int Texture_CreateInBands(int width, int height) {
  if (width <= 0 || height <= 0 || width > kImageMaxSide || height > kImageMaxSide) return -1;
  CGLTexture* t = CGLTexture::CreateForBands(width, height);
  if (t == nullptr) return -1;
  // No page has been made yet, so the texture is freed directly and not through Texture_Free.
  if (t->pixels == nullptr) {
    t->Free();
    return -1;
  }
  return NewPage(t, width, height, Inverse(width), Inverse(height));
}

// The texture is looked up for each band, so the page must still exist while its rows are being
// sent.
void Texture_SendRows(int index, const uint8_t* rows, int y, int count) {
  CGLTexture::SendRows(Texture_GetGLTexture(index), rows, y, count);
}
