// CBackground: images of the game data and images built at run time (see the
// header). Run-time images are kept as CBitmap32s whose bytes are the texture's
// RGBA bytes, so the filled and gradient forms are asked for with red and blue
// exchanged (their bitmaps compose a colour blue-first).
#include "Background/Background_Class.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Base/Console.h"
#include "Graphics/Graphics_Bitmap.h"
#include "Graphics/Graphics_Bitmap32.h"
#include "Graphics/Graphics_Texture.h"
#include "IO/LoadSave.h"
#include "Platform/MemoryManager.h"
#include "Runner/GameData_Graphics.h"

namespace {

// Holds a background's image either as a view into the loaded game data or as a bitmap made at run
// time, with a texture and a texture-page entry to draw it by. Run-time images pass through one
// chain: decode or compose a bitmap, limit its size, adopt it, make the texture, then make the
// entry that carries the texture's id. Ownership differs by source: entries and tile ids from the
// game data are only pointed at, while bitmaps, textures and self-made entries are freed by
// Release. Decoding, textures and drawing go through a table of function pointers, and most of
// these are checked for null before use.
uint32_t Word(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

// Exchanges the lowest and third bytes and keeps the other two, so 0x112233 becomes 0x332211.
// Applying it twice gives the first value back.
uint32_t SwapRedBlue(uint32_t c) { return (c & 0xFF00FF00u) | (c & 0xFF) << 16 | (c >> 16 & 0xFF); }

constexpr float kDegreesToRadians = 3.1415927f / 180.0f;

// The decoders' RGBA pixels as a one-image bitmap; null when none decodes.
IBitmap* DecodeToBitmap(const uint8_t* bytes, size_t size) {
  const ResourceGraphics& gfx = GameData_Graphics();
  // At least 4 bytes are needed because the signature tests below read that many; the upper limit
  // is there because the decoder takes an int.
  if (gfx.decodeImage == nullptr || bytes == nullptr || size < 4 || size > INT32_MAX) return nullptr;
  // Only data starting with a JPEG, GIF or PNG signature reaches the decoder.
  const bool known = (bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) || memcmp(bytes, "GIF8", 4) == 0 ||
                     (bytes[0] == 0x89 && memcmp(bytes + 1, "PNG", 3) == 0);
  if (!known) return nullptr;
  int w = 0, h = 0;
  uint8_t* pixels = gfx.decodeImage(bytes, static_cast<int>(size), &w, &h);
  if (pixels == nullptr) return nullptr;
  BitmapLoader* loader = BitmapLoader_FromPixels(pixels, w, h);
  MemFree(pixels);
  if (loader == nullptr) return nullptr;
  // The image is made before the loader is deleted and is then the caller's to delete.
  IBitmap* image = loader->CreateBitmap(0);
  delete loader;
  return image;
}

// A made image wider or taller than the largest texture is reported and
// clamped to it, and is red instead of what was asked for; true then.
bool ClampToTexture(int* w, int* h, int limit) {
  // An image exactly at the limit passes. Each side is cut on its own, so the proportions may
  // change: with a limit of 4096, 5000 x 100 becomes 4096 x 100.
  if (*w <= limit && *h <= limit) return false;
  ReleaseConsole.Output("Error creating background: image width or height exceeds maximum texture size of %d\n", limit);
  *w = std::min(*w, limit);
  *h = std::min(*h, limit);
  return true;
}

// Red sits in the lowest byte here, as in the other colours passed in, so it too goes through
// SwapRedBlue before a bitmap is made.
constexpr uint32_t kClampedRed = 0x0000FF;

}  // namespace

CBackground::~CBackground() { Release(); }

// Returns every field used here to its empty state and can be called repeatedly. It also clears
// the three flags, so callers that load a new image must set them after this call, not before.
void CBackground::Release() {
  delete bitmap;
  bitmap = nullptr;
  DropOwnEntry();
  FreeTexture();
  width = height = 0;
  transparent = smooth = preload = false;
  tileWidth = tileHeight = tileBorderX = tileBorderY = tileColumns = framesPerTile = tileCount = 0;
  frameTime = 0;
  // The ids lie inside the game data, so the pointer is forgotten and not freed.
  tileIds = nullptr;
}

void CBackground::Free() { Release(); }

// The entry's script id dies with it: a later entry made at the same address
// gets an id of its own, so the old value never names the next image.
void CBackground::DropOwnEntry() {
  // The hook is told while the entry still exists, since it identifies the entry by its address.
  // An entry from the game data is neither reported nor deleted.
  if (ownsTexturePageEntry && texturePageEntry != nullptr) {
    if (GameData_Graphics().entryFreed != nullptr) GameData_Graphics().entryFreed(texturePageEntry);
    delete texturePageEntry;
  }
  texturePageEntry = nullptr;
  ownsTexturePageEntry = false;
}

// -1 stands for no texture, and resetting to it keeps a second call from freeing the same id
// twice.
void CBackground::FreeTexture() {
  if (texture >= 0 && GameData_Graphics().textureFree != nullptr) GameData_Graphics().textureFree(texture);
  texture = -1;
}

// Reads one background whose fields start at entry; image is the start of the whole file, and
// offsets stored in the entry count from there. Each group of fields is checked against the file
// size before it is read, and on failure the message goes to the caller's buffer.
bool CBackground::LoadFromChunk(const uint8_t* entry, const uint8_t* image, uint32_t imageSize, bool version2,
                                char* error, int errorSize) {
  Release();
  const uint64_t at = static_cast<uint64_t>(entry - image);
  if (at + 20 > imageSize) {
    snprintf(error, static_cast<size_t>(errorSize), "lies outside the file");
    return false;
  }
  transparent = Word(entry + 4) != 0;
  smooth = Word(entry + 8) != 0;
  preload = Word(entry + 12) != 0;
  const uint32_t entryOffset = Word(entry + 16);
  // An offset of 0 means there is no texture-page entry, which is accepted and leaves the size at
  // 0.
  if (entryOffset != 0) {
    if (static_cast<uint64_t>(entryOffset) + kTexturePageEntryFileSize > imageSize) {
      snprintf(error, static_cast<size_t>(errorSize), "its texture-page entry lies outside the file");
      return false;
    }
    texturePageEntry = TexturePageEntry_InFile(image + entryOffset);
    // The size is taken from the entry's frame, the full image, and not from the part of it stored
    // on the page.
    width = texturePageEntry->frameW;
    height = texturePageEntry->frameH;
  }
  if (version2) {
    if (at + 24 > imageSize) {
      snprintf(error, static_cast<size_t>(errorSize), "its tile-set version lies outside the file");
      return false;
    }
    // The tile fields are read only when the entry's own version word is 2 or more; a lower
    // version still loads as a plain background.
    if (Word(entry + 20) >= 2) {
      if (at + 64 > imageSize) {
        snprintf(error, static_cast<size_t>(errorSize), "its tile-set data runs past the end of the file");
        return false;
      }
      tileWidth = static_cast<int32_t>(Word(entry + 24));
      tileHeight = static_cast<int32_t>(Word(entry + 28));
      tileBorderX = static_cast<int32_t>(Word(entry + 32));
      tileBorderY = static_cast<int32_t>(Word(entry + 36));
      tileColumns = static_cast<int32_t>(Word(entry + 40));
      framesPerTile = static_cast<int32_t>(Word(entry + 44));
      tileCount = static_cast<int32_t>(Word(entry + 48));
      memcpy(&frameTime, entry + 56, 8);
      // One 4-byte id is stored per tile and frame, so 100 tiles of 3 frames take 1200 bytes. With
      // both counts at 0 or above, the 64-bit product cannot wrap, and negative counts are refused
      // by the test that follows.
      const uint64_t ids = static_cast<uint64_t>(static_cast<uint32_t>(tileCount)) *
                           static_cast<uint32_t>(framesPerTile) * 4;
      if (tileCount < 0 || framesPerTile < 0 || at + 64 + ids > imageSize) {
        snprintf(error, static_cast<size_t>(errorSize), "its tile ids run past the end of the file");
        return false;
      }
      // Points straight into the file data, which therefore has to stay loaded while this
      // background uses its tiles.
      tileIds = reinterpret_cast<const uint32_t*>(entry + 64);
    }
  }
  return true;
}

// The old texture goes first, so a background without a bitmap ends with texture -1.
void CBackground::CreateTexture() {
  FreeTexture();
  const ResourceGraphics& gfx = GameData_Graphics();
  if (bitmap != nullptr && gfx.textureFromBitmap != nullptr) texture = gfx.textureFromBitmap(bitmap);
  if (texture >= 0 && preload && gfx.texturePreload != nullptr) gfx.texturePreload(texture);
}

// Describes the whole bitmap as source, target and frame alike. It copies the texture id, so it
// has to run after the texture is made, and again whenever that is replaced.
void CBackground::MakeTexturePageEntry() {
  if (texturePageEntry != nullptr && !ownsTexturePageEntry) return;  // points into the game data
  DropOwnEntry();
  if (bitmap == nullptr) return;
  const int32_t w = bitmap->GetWidth(), h = bitmap->GetHeight();
  texturePageEntry = new TexturePageEntry{0, 0, w, h, 0, 0, w, h, w, h, texture};
  ownsTexturePageEntry = true;
}

// Takes over a valid, non-null bitmap and deletes the former one. A texture already made from it
// can be handed in as madeTexture; a negative value has one created here.
void CBackground::AdoptBitmap(CBitmap32* fresh, int madeTexture) {
  delete bitmap;
  bitmap = fresh;
  width = bitmap->GetWidth();
  height = bitmap->GetHeight();
  if (madeTexture >= 0) {
    FreeTexture();
    texture = madeTexture;
    const ResourceGraphics& gfx = GameData_Graphics();
    if (preload && gfx.texturePreload != nullptr) gfx.texturePreload(texture);
  } else {
    CreateTexture();
  }
  // Comes last in both branches, because the entry records the id that the texture has by then.
  MakeTexturePageEntry();
}

// Returns a new bitmap that the caller owns, or null if there is no image or it cannot be
// converted. The source image stays the caller's, and keepAlpha picks the conversion used for it.
CBitmap32* CBackground::MakeImage(IBitmap* image, bool isTransparent, bool isSmooth, bool keepAlpha, int limit) {
  if (image == nullptr) return nullptr;
  int w = image->GetWidth(), h = image->GetHeight();
  auto* fresh = new CBitmap32();
  if (ClampToTexture(&w, &h, limit)) {
    // The source pixels are not used at all for an image over the limit; the red bitmap of the
    // clamped size goes through the same conversion instead.
    CBitmap32 red(w, h, SwapRedBlue(kClampedRed));
    TBitmap* redImage = red.CreateBitmap32();
    if (keepAlpha)
      fresh->InitFromBitmap32(redImage, isTransparent, isSmooth);
    else
      fresh->InitFromBitmap(redImage, isTransparent, isSmooth);
    delete redImage;
  } else if (keepAlpha) {
    fresh->InitFromBitmap32(image, isTransparent, isSmooth);
  } else {
    fresh->InitFromBitmap(image, isTransparent, isSmooth);
  }
  if (!fresh->IsValid()) {
    delete fresh;
    return nullptr;
  }
  return fresh;
}

CBitmap32* CBackground::DecodeImage(const uint8_t* bytes, size_t size, bool isTransparent, bool isSmooth,
                                    bool keepAlpha, int limit) {
  // A failed decode needs no branch of its own: MakeImage passes null through, and deleting a null
  // pointer does nothing.
  IBitmap* image = DecodeToBitmap(bytes, size);
  CBitmap32* made = MakeImage(image, isTransparent, isSmooth, keepAlpha, limit);
  delete image;
  return made;
}

int CBackground::MaxTextureSize() {
  const ResourceGraphics& gfx = GameData_Graphics();
  // 16384 is used when no hook can tell the real limit.
  return gfx.maxTextureSize != nullptr ? gfx.maxTextureSize() : 16384;
}

void CBackground::AdoptImage(CBitmap32* fresh, bool isTransparent, bool isSmooth, bool isPreload, int madeTexture) {
  // The order matters: Release clears the flags, and AdoptBitmap reads preload when it makes the
  // texture, so the flags are set between the two.
  Release();
  transparent = isTransparent;
  smooth = isSmooth;
  preload = isPreload;
  AdoptBitmap(fresh, madeTexture);
}

bool CBackground::CreateFromBitmap(IBitmap* image, bool isTransparent, bool isSmooth, bool isPreload, bool keepAlpha) {
  // The new bitmap is finished before the old image is touched, so on failure the background keeps
  // what it had.
  CBitmap32* fresh = MakeImage(image, isTransparent, isSmooth, keepAlpha, MaxTextureSize());
  if (fresh == nullptr) return false;
  AdoptImage(fresh, isTransparent, isSmooth, isPreload);
  return true;
}

bool CBackground::LoadFromData(const char* name, const uint8_t* bytes, size_t size, bool isTransparent, bool isSmooth,
                               bool isPreload, bool keepAlpha) {
  // As with a bitmap source, the current image is replaced only after decoding has succeeded.
  CBitmap32* fresh = DecodeImage(bytes, size, isTransparent, isSmooth, keepAlpha, MaxTextureSize());
  if (fresh == nullptr) {
    ReleaseConsole.Output("Failed to decode background data in %s\n", name != nullptr ? name : "");
    return false;
  }
  AdoptImage(fresh, isTransparent, isSmooth, isPreload);
  return true;
}

bool CBackground::LoadFromFile(const char* path, bool isTransparent, bool isSmooth, bool isPreload, bool keepAlpha) {
  size_t size = 0;
  char* bytes = File_ReadSave(path, &size);
  // A file in the save area takes precedence over one of the same name in the bundle.
  if (bytes == nullptr) bytes = File_ReadBundle(path, &size);
  if (bytes == nullptr) {
    ReleaseConsole.Output("Failed to decode background data in %s\n", path != nullptr ? path : "");
    return false;
  }
  const bool ok =
      LoadFromData(path, reinterpret_cast<const uint8_t*>(bytes), size, isTransparent, isSmooth, isPreload, keepAlpha);
  MemFree(bytes);
  return ok;
}

// Takes ownership of the bitmap in both outcomes, deleting it if it is not valid. The callers have
// released the old image by then, so a failure leaves an empty background.
bool CBackground::AdoptMade(CBitmap32* fresh, int w, int h) {
  if (!fresh->IsValid()) {
    ReleaseConsole.Output("Error creating background: could not make a %d x %d image\n", w, h);
    delete fresh;
    return false;
  }
  AdoptBitmap(fresh);
  // The image is at least 1 x 1; the background keeps the size asked for.
  width = w;
  height = h;
  return true;
}

bool CBackground::CreateColour(int w, int h, uint32_t colour, bool isPreload) {
  Release();
  preload = isPreload;
  // Changes w and h in place, so the bitmap and the size kept afterwards are both the clamped
  // ones.
  const bool clamped = ClampToTexture(&w, &h, MaxTextureSize());
  return AdoptMade(new CBitmap32(w, h, SwapRedBlue(clamped ? kClampedRed : colour)), w, h);
}

bool CBackground::CreateGradient(int w, int h, uint32_t colour1, uint32_t colour2, int kind, bool isPreload) {
  Release();
  preload = isPreload;
  // Over the limit, the gradient's colours and kind are ignored and a plain red image is made.
  if (ClampToTexture(&w, &h, MaxTextureSize())) return AdoptMade(new CBitmap32(w, h, SwapRedBlue(kClampedRed)), w, h);
  return AdoptMade(new CBitmap32(w, h, SwapRedBlue(colour1), SwapRedBlue(colour2), kind), w, h);
}

// Needs a run-time bitmap on both sides, so a background still drawn from the game data is
// refused. The alpha changes the pixels, hence the new texture, and the entry is remade to name
// it.
bool CBackground::SetAlphaFromBackground(const CBackground* other) {
  if (bitmap == nullptr || other == nullptr || other->bitmap == nullptr) {
    ReleaseConsole.Output("Both bitmaps need to be duplicated first\n");
    return false;
  }
  bitmap->SetAlphaFromBitmap(other->bitmap);
  CreateTexture();
  MakeTexturePageEntry();
  return true;
}

void CBackground::Assign(const CBackground* other) {
  // Assigning a background to itself must stop here, as Release would destroy the source before it
  // was copied.
  if (other == this || other == nullptr) return;
  Release();
  width = other->width;
  height = other->height;
  transparent = other->transparent;
  smooth = other->smooth;
  preload = other->preload;
  // An entry in the game data can be shared because neither side frees it. One that the other
  // background owns would be left dangling when that is released, so a separate one is made below.
  if (other->texturePageEntry != nullptr && !other->ownsTexturePageEntry) texturePageEntry = other->texturePageEntry;
  if (other->bitmap != nullptr) bitmap = new CBitmap32(*other->bitmap);
  CreateTexture();
  if (other->texturePageEntry == nullptr || other->ownsTexturePageEntry) MakeTexturePageEntry();
}

// Turns an image drawn from a texture page into an editable bitmap of its own by reading the
// page's pixels back. It works only while there is no bitmap yet, and returns false if the read or
// the new bitmap fails, leaving the background as it was.
bool CBackground::MakeBitmapFromTexture() {
  const ResourceGraphics& gfx = GameData_Graphics();
  TexturePageEntry* e = texturePageEntry;
  if (bitmap != nullptr || e == nullptr || gfx.readPixels == nullptr || e->srcW <= 0 || e->srcH <= 0) return false;
  uint8_t* read = gfx.readPixels(e->texture, e->srcX, e->srcY, e->srcW, e->srcH);
  if (read == nullptr) return false;
  // The factor by which the page holds the image reduced, in whole steps and at least 1. For a
  // target width of 100 stored as 50 pixels it is 2, and a frame 120 wide then gives a bitmap 60
  // wide.
  const int d = std::max(1, e->tgtW / e->srcW);
  const int w = std::max(1, e->frameW / d), h = std::max(1, e->frameH / d);
  auto* fresh = new CBitmap32(w, h, 0);
  if (!fresh->IsValid()) {
    delete fresh;
    MemFree(read);
    return false;
  }
  // The stored part may be smaller than the frame, so the border around it has to start as fully
  // zero pixels.
  std::fill(fresh->GetPixels(), fresh->GetPixels() + static_cast<size_t>(w) * h, 0u);
  const int ox = e->tgtX / d, oy = e->tgtY / d;
  for (int y = 0; y < e->srcH; ++y)
    for (int x = 0; x < e->srcW; ++x) {
      const int tx = ox + x, ty = oy + y;
      // Pixels that land outside the reduced frame are dropped; without this they would be written
      // outside the bitmap.
      if (tx < 0 || ty < 0 || tx >= w || ty >= h) continue;
      uint32_t p;
      memcpy(&p, read + (static_cast<size_t>(y) * e->srcW + x) * 4, 4);
      fresh->GetPixels()[static_cast<size_t>(ty) * w + tx] = p;
    }
  MemFree(read);
  const bool hadEntry = true;
  // MakeTexturePageEntry leaves an entry from the game data in place, so the pointer is cleared to
  // get a new one. An owned entry is kept here for that call to free.
  texturePageEntry = ownsTexturePageEntry ? texturePageEntry : nullptr;
  bitmap = fresh;
  CreateTexture();
  MakeTexturePageEntry();
  if (hadEntry && texturePageEntry != nullptr) {
    // The entry is made at the bitmap's reduced size; scaling target and frame back up keeps the
    // drawn size. In the example above, 60 becomes 120 while the source stays 60.
    texturePageEntry->tgtW = texturePageEntry->tgtW * d;
    texturePageEntry->tgtH = texturePageEntry->tgtH * d;
    texturePageEntry->frameW = texturePageEntry->tgtW;
    texturePageEntry->frameH = texturePageEntry->tgtH;
  }
  return true;
}

// --- drawing ------------------------------------------------------------------------------

bool CBackground::DrawSimple(float x, float y) {
  // This and the other drawing methods return false when the renderer has not supplied the
  // matching function.
  const ResourceGraphics& gfx = GameData_Graphics();
  return gfx.drawSimple != nullptr && gfx.drawSimple(texturePageEntry, texture, x, y);
}

// Angles arrive in degrees and are handed on in radians, so 180 becomes about 3.1416.
bool CBackground::DrawExt(uint32_t colour, float x, float y, float xs, float ys, float angle, float alpha) {
  const ResourceGraphics& gfx = GameData_Graphics();
  return gfx.drawExt != nullptr &&
         gfx.drawExt(texturePageEntry, texture, colour, x, y, xs, ys, angle * kDegreesToRadians, alpha);
}

bool CBackground::DrawStretched(uint32_t colour, float x, float y, float w, float h, float alpha) {
  // Refusing sizes of zero or less also protects the divisions below, since a background without
  // an image has width 0.
  if (w <= 0 || h <= 0 || width <= 0 || height <= 0) return false;
  const ResourceGraphics& gfx = GameData_Graphics();
  // The wanted size is turned into a scale: a background 50 wide drawn at 200 gets an x scale of
  // 4.
  return gfx.drawExt != nullptr && gfx.drawExt(texturePageEntry, texture, colour, x, y, w / static_cast<float>(width),
                                               h / static_cast<float>(height), 0.0f, alpha);
}

bool CBackground::DrawPart(float left, float top, float w, float h, float x, float y, float xs, float ys,
                           uint32_t colour, float alpha) {
  const ResourceGraphics& gfx = GameData_Graphics();
  return gfx.drawPart != nullptr && gfx.drawPart(texturePageEntry, texture, colour, left, top, w, h, x, y, xs, ys, alpha);
}

// Takes one colour for each of four corners, and unlike DrawPart it can rotate the piece, with the
// angle again converted to radians.
bool CBackground::DrawGeneral(float left, float top, float w, float h, float x, float y, float xs, float ys,
                              float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha) {
  const ResourceGraphics& gfx = GameData_Graphics();
  return gfx.drawGeneral != nullptr && gfx.drawGeneral(texturePageEntry, texture, c1, c2, c3, c4, left, top, w, h, x,
                                                       y, xs, ys, angle * kDegreesToRadians, alpha);
}

// The two flags choose the directions of repetition, and left, top, w and h are passed on
// unchanged after the scales.
bool CBackground::DrawTiled(bool horizontal, bool vertical, uint32_t colour, float x, float y, float xs, float ys,
                            float left, float top, float w, float h, float alpha) {
  const ResourceGraphics& gfx = GameData_Graphics();
  return gfx.drawTiled != nullptr &&
         gfx.drawTiled(texturePageEntry, texture, horizontal, vertical, colour, x, y, xs, ys, left, top, w, h, alpha);
}
