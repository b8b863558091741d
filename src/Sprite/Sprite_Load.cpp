// Sprites made and changed at run time: frames loaded from image files or
// pixels (a strip cut into frames), copies, merges and alpha taken from
// another sprite. Every change ends by rebuilding textures, page entries,
// bounds and masks.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Base/Console.h"
#include "Graphics/Graphics_Image.h"
#include "Graphics/Graphics_Texture.h"
#include "IO/LoadSave.h"
#include "Platform/MemoryManager.h"
#include "Sprite/Image_DecodeWork.h"
#include "Sprite/Sprite_Class.h"
#include "Sprite/Sprite_Services.h"
#include "Support/Clock.h"
#include "Support/MemoryStream.h"

namespace {

// The length test comes first so that path + n - 5 cannot point before the string: "a.json" has 6
// characters and is compared from index 1. Letter case is ignored.
bool EndsWithJson(const char* path) {
  size_t n = strlen(path);
  return n > 4 && strcasecmp(path + n - 5, ".json") == 0;
}

// Makes the pixels opaque, then clears their background (and smooths it) as
// the flags ask.
void ConvertInPlace(SpriteBitmap32* image, bool removeBack, bool smooth, bool keepAlpha) {
  // Alpha has to be filled before the background goes: done afterwards, the OR would turn the
  // cleared pixels opaque again. It sets the top byte only, so 0x00123456 becomes 0xFF123456.
  if (!keepAlpha) {
    uint32_t* p = image->GetData();
    for (int64_t i = 0, n = int64_t(image->GetWidth()) * image->GetHeight(); i < n; ++i) p[i] |= 0xFF000000u;
  }
  if (removeBack) {
    image->RemoveBackground();
    if (smooth) image->SmoothEdges();
  }
}

// The image's pixels as a frame bitmap, converted as the flags ask.
SpriteBitmap32* Convert(const SpriteBitmap32& image, bool removeBack, bool smooth, bool keepAlpha) {
  // Works on a copy, so the caller's image stays as it was; the caller owns the bitmap returned.
  auto* out = new SpriteBitmap32(image);
  ConvertInPlace(out, removeBack, smooth, keepAlpha);
  return out;
}

}  // namespace

// Releases whatever the strip still holds. LoadFromStrip nulls the pointers and zeroes the counts
// of the parts it takes over, so those are passed by here and stay with the sprite.
void SpriteStrip::Free() {
  // Only the first texturesMade slots were ever written, since the array is allocated uncleared. A
  // slot of -1 stands for a frame that got no texture.
  for (int32_t i = 0; i < texturesMade; ++i)
    if (textures[i] >= 0 && Sprite_Graphics().textureFree != nullptr) Sprite_Graphics().textureFree(textures[i]);
  MemFree(textures);
  textures = nullptr;
  texturesMade = 0;
  // A texture whose rows are still being sent is not yet in the textures array, so it has to be
  // freed on its own.
  if (bandTexture >= 0 && Sprite_Graphics().textureFree != nullptr) Sprite_Graphics().textureFree(bandTexture);
  bandTexture = -1;
  bandRows = 0;
  for (int32_t i = 0; i < maskCount; ++i) MemFree(masks[i].data);
  MemFree(masks);
  masks = nullptr;
  maskCount = 0;
  for (int32_t i = 0; i < count; ++i) delete frames[i];
  MemFree(frames);
  frames = nullptr;
  count = 0;
  boundsReady = false;
}

// Works out the opaque box and the masks ahead of time, so that LoadFromStrip can take them over
// instead of computing them while it changes the sprite.
void Sprite_PrepareStrip(SpriteStrip* strip, bool precise, bool transparent) {
  if (strip->count <= 0) return;
  Sprite_OpaqueBox(strip->frames, strip->count, strip->width, strip->height, strip->opaque);
  strip->boundsReady = true;
  // LoadFromStrip accepts ready masks only for a sprite that is both precise and transparent, so
  // for other sprites they would be wasted work.
  if (!precise || !transparent) return;
  strip->masks = Sprite_PreciseMasks(strip->frames, strip->count, strip->count, strip->width, strip->height);
  strip->maskCount = strip->count;
}

// Makes the strip's textures over as many calls as needed, resuming from texturesMade and
// bandRows. It returns true once no frame is left, and false when it should be called again. With
// no frames or no create hook it returns true and leaves textures null, and LoadFromStrip then
// falls back to CreateTextures.
bool Sprite_StripMakeTextures(SpriteStrip* strip, int64_t pixelBytes, int32_t textures, int64_t micros) {
  const SpriteGraphicsHooks& g = Sprite_Graphics();
  if (strip->count <= 0 || g.textureCreate == nullptr) return true;
  if (strip->textures == nullptr)
    strip->textures = static_cast<int32_t*>(MemAlloc(sizeof(int32_t) * size_t(strip->count)));
  const bool bands = g.textureBegin != nullptr && g.textureRows != nullptr;
  // A count of zero or less sets no limit. With 10 frames, 3 already made and textures at 2, this
  // call stops at 5.
  const int32_t last = textures > 0 ? std::min(strip->count, strip->texturesMade + textures) : strip->count;
  const int64_t deadline = micros > 0 ? Timing_Now() + micros : 0;
  // While made is 0 the byte budget is not applied, so a call gets at least one piece done even
  // when that piece exceeds pixelBytes; otherwise a large frame could stall the strip for good.
  for (int64_t made = 0; strip->texturesMade < last && (made == 0 || made < pixelBytes);) {
    if (made > 0 && deadline > 0 && Timing_Now() >= deadline) break;
    const SpriteBitmap32* b = strip->frames[strip->texturesMade];
    // A null or invalid frame keeps -1 but still takes its slot, so texture numbers stay in step
    // with frame numbers.
    int32_t texture = -1;
    if (b != nullptr && b->IsValid()) {
      const auto* rgba = reinterpret_cast<const uint8_t*>(b->GetData());
      const int64_t rowBytes = int64_t(b->GetWidth()) * 4;
      // The test on bandRows keeps a frame that was begun in bands on this path, even if a later
      // call brings a budget large enough for the whole frame.
      if (bands && (strip->bandRows > 0 || rowBytes * b->GetHeight() > pixelBytes)) {
        // One frame larger than a frame's share (a huge single image) goes
        // in bands of rows over as many polls as it takes.
        const int64_t fit = std::min(pixelBytes - made, kImageTextureBandBytes) / rowBytes;
        // Example: a row of 4000 pixels takes 16000 bytes. A budget of 1000000 fits 62 rows if the
        // band limit is not smaller; 8000 bytes then remain, fit is 0 and the call ends.
        if (fit < 1 && made > 0) break;  // the next poll goes on with it
        if (strip->bandRows == 0) strip->bandTexture = g.textureBegin(b->GetWidth(), b->GetHeight());
        if (strip->bandTexture >= 0) {
          // The lower bound of 1 sends a row that is larger than the whole budget; the upper bound
          // stops at the rows the frame still has.
          const auto rows = int32_t(std::clamp<int64_t>(fit, 1, b->GetHeight() - strip->bandRows));
          g.textureRows(strip->bandTexture, rgba + rowBytes * strip->bandRows, strip->bandRows, rows);
          strip->bandRows += rows;
          made += rowBytes * rows;
          // An unfinished frame goes round the loop again without raising texturesMade, so the
          // budget and deadline are checked between bands.
          if (strip->bandRows < b->GetHeight()) continue;
        }
        texture = strip->bandTexture;
        // The finished texture now belongs to the textures array. Clearing the band state keeps
        // Free from releasing it twice and lets the next large frame begin at row 0.
        strip->bandTexture = -1;
        strip->bandRows = 0;
      } else {
        texture = g.textureCreate(rgba, b->GetWidth(), b->GetHeight(), true);
        made += rowBytes * b->GetHeight();
      }
    }
    strip->textures[strip->texturesMade++] = texture;
  }
  return strip->texturesMade == strip->count;
}

// Takes over the rgba buffer: callers hand it in and do not free it. On failure the strip is left
// empty, and a count of 0 is what LoadFromStrip reads as a failed cut.
bool Sprite_CutStrip(uint8_t* rgba, int32_t imageWidth, int32_t imageHeight, int32_t frames, bool removeBack,
                     bool smooth, bool keepAlpha, SpriteStrip* strip) {
  *strip = SpriteStrip{};
  auto* whole = new SpriteBitmap32();
  whole->Adopt(rgba, imageWidth, imageHeight);
  if (!whole->IsValid()) {
    delete whole;
    ReleaseConsole.Output("CSprite::LoadStrip :: Unable to load sprite data\n");
    return false;
  }
  // Zero or a negative number of frames is taken as one, which also keeps the division below from
  // dividing by zero.
  const int32_t count = std::max(frames, 1);
  // The division rounds down, so leftover columns on the right are dropped: 100 pixels in 3 frames
  // gives 33 each and loses one. An image 3 pixels wide cut into 5 gives 0 and is refused.
  const int32_t width = whole->GetWidth() / count;
  if (width <= 0) {
    ReleaseConsole.Output("CSprite::LoadStrip :: an image %d pixels wide cannot hold %d frames\n",
                          whole->GetWidth(), count);
    delete whole;
    return false;
  }
  // The strip itself may be wider than a texture; each frame becomes one.
  if (width > kImageMaxSide || whole->GetHeight() > kImageMaxSide) {
    ReleaseConsole.Output("CSprite::LoadStrip :: frames of %dx%d are larger than %d pixels a side\n", width,
                          whole->GetHeight(), kImageMaxSide);
    delete whole;
    return false;
  }
  // Conversion runs once on the uncut image, so background removal and smoothing see the strip as
  // a whole and not frame by frame.
  ConvertInPlace(whole, removeBack, smooth, keepAlpha);
  strip->frames = static_cast<SpriteBitmap32**>(MemAllocClear(sizeof(SpriteBitmap32*) * size_t(count)));
  strip->count = count;
  strip->width = width;
  strip->height = whole->GetHeight();
  // One frame is the whole image: it becomes the frame without a copy.
  if (count == 1 && width == whole->GetWidth()) {
    // Ownership passes to the strip here, so whole must not be deleted on this path.
    strip->frames[0] = whole;
    return true;
  }
  // Frame i starts at column i * width: a 96-pixel strip of 4 frames is cut at 0, 24, 48 and 72.
  for (int32_t i = 0; i < count; ++i) strip->frames[i] = new SpriteBitmap32(*whole, i * width, 0, width, strip->height);
  delete whole;
  return true;
}

// Tries a .json path as a skeleton first, when the hook exists, and otherwise reads the file and
// passes its bytes to LoadFromData. A skeleton that cannot be made is no final failure: the same
// path then goes through the image route.
bool CSprite::LoadFromFile(const char* path, int32_t frames, bool isPrecise, bool removeBack, bool isSmooth,
                           int32_t /*unused*/, int32_t x, int32_t y, bool keepAlpha) {
  const SpriteSkeletonHooks& sk = Sprite_Skeleton();
  if (EndsWithJson(path) && sk.createFromFiles != nullptr) {
    std::string full(path);
    size_t slash = full.find_last_of("/\\");
    std::string folder = slash == std::string::npos ? "" : full.substr(0, slash + 1);
    // The 5 is the length of ".json". For "data/hero.json" the folder is "data/" and the base is
    // 14 - 5 - 5 = 4 characters, "hero".
    std::string base = full.substr(folder.size(), full.size() - folder.size() - 5);
    void* made = sk.createFromFiles(folder.c_str(), base.c_str());
    if (made != nullptr && sk.isValid != nullptr && sk.isValid(made)) {
      // The sprite is cleared only once the new skeleton has proved valid, so a failed attempt
      // does not cost it its old contents.
      Clear();
      skeleton = made;
      spriteType = SPRITE_SKELETON;
      frameCount = SPRITE_SKELETON_FRAMES;
      return true;
    }
    if (made != nullptr && sk.destroy != nullptr) sk.destroy(made);
  }
  size_t size = 0;
  // A file the game wrote to its save area under a bundle file's name is the one read.
  char* data = File_ReadSave(path, &size);
  if (data == nullptr) data = File_ReadBundle(path, &size);
  // An empty file can still come with a buffer, so the buffer is released on this path too.
  if (data == nullptr || size == 0) {
    MemFree(data);
    return false;
  }
  bool ok = LoadFromData(data, size, frames, isPrecise, removeBack, isSmooth, x, y, keepAlpha);
  MemFree(data);
  if (!ok) ReleaseConsole.Output("Sprite: the image \"%s\" could not be decoded\n", path);
  return ok;
}

uint8_t* Sprite_DecodeImage(const void* data, size_t size, int32_t* width, int32_t* height) {
  const SpriteGraphicsHooks& g = Sprite_Graphics();
  // The decode hook takes its size as a signed 32-bit number, so anything above 0x7fffffff is
  // refused before the cast could turn it negative.
  if (data == nullptr || size == 0 || size > 0x7fffffff || g.decodeImage == nullptr) return nullptr;
  return g.decodeImage(data, int32_t(size), width, height);
}

bool CSprite::LoadFromData(const void* data, size_t size, int32_t frames, bool isPrecise, bool removeBack,
                           bool isSmooth, int32_t x, int32_t y, bool keepAlpha) {
  int32_t w = 0, h = 0;
  uint8_t* pixels = Sprite_DecodeImage(data, size, &w, &h);
  // Returning here, before LoadFromStrip, leaves the sprite untouched when the data does not
  // decode.
  if (pixels == nullptr) return false;
  SpriteStrip strip;
  // The result can be ignored because a failed cut leaves strip.count at 0, and LoadFromStrip
  // turns that into its own false.
  Sprite_CutStrip(pixels, w, h, frames, removeBack, isSmooth, keepAlpha, &strip);
  return LoadFromStrip(&strip, isPrecise, removeBack, isSmooth, x, y);
}

bool CSprite::LoadFromPixels(const uint8_t* rgba, int32_t imageWidth, int32_t imageHeight, int32_t frames,
                             bool isPrecise, bool removeBack, bool isSmooth, int32_t x, int32_t y, bool keepAlpha) {
  uint8_t* own = nullptr;
  if (rgba != nullptr && imageWidth > 0 && imageHeight > 0) {
    // Widening before multiplying matters: 30000 x 30000 x 4 is 3600000000, more than an int32_t
    // holds.
    const size_t bytes = size_t(imageWidth) * size_t(imageHeight) * 4;
    // Sprite_CutStrip keeps and alters the buffer it is given, so the caller's pixels are copied
    // first.
    own = static_cast<uint8_t*>(MemAlloc(bytes));
    memcpy(own, rgba, bytes);
  }
  SpriteStrip strip;
  Sprite_CutStrip(own, imageWidth, imageHeight, frames, removeBack, isSmooth, keepAlpha, &strip);
  return LoadFromStrip(&strip, isPrecise, removeBack, isSmooth, x, y);
}

// Moves the strip's contents into the sprite rather than copying them, and builds whatever the
// strip did not bring along. An empty strip on a sprite without frames still clears it and sets
// its flags and origin, but returns false.
bool CSprite::LoadFromStrip(SpriteStrip* strip, bool isPrecise, bool removeBack, bool isSmooth, int32_t x,
                            int32_t y) {
  // An image that could not be cut (too narrow for its frames) leaves a
  // sprite that had frames as it was: a failed replace loses nothing.
  if (strip->count <= 0 && frameCount > 0) {
    strip->Free();
    return false;
  }
  Clear();
  transparent = removeBack;
  smooth = isSmooth;
  const bool ok = strip->count > 0;
  if (ok) {
    frameCount = bitmapCount = strip->count;
    width = strip->width;
    height = strip->height;
    bitmaps = strip->frames;
    // The sprite now owns the frames; without this reset, a later Free on the strip would delete
    // them under it.
    strip->frames = nullptr;
    strip->count = 0;
  }
  bboxMode = 0;
  preload = true;
  precise = isPrecise;
  xOrigin = x;
  yOrigin = y;
  // Textures are taken over only as a full set. With 3 of 8 made, they stay with the strip and
  // CreateTextures makes new ones. The comparison uses bitmapCount because strip->count has
  // already been zeroed.
  if (ok && strip->textures != nullptr && strip->texturesMade == bitmapCount) {
    textures = strip->textures;
    textureCount = bitmapCount;
    strip->textures = nullptr;
    strip->texturesMade = 0;
  } else {
    CreateTextures();
  }
  CreatePageEntries();
  ComputeBounds(ok && strip->boundsReady ? strip->opaque : nullptr);
  // The masks may have been prepared separately, so they are checked against the sprite's final
  // flags and frame count before being adopted.
  if (ok && strip->masks != nullptr && strip->maskCount == bitmapCount && precise && transparent) {
    // Any masks the sprite holds by now must go before the pointer is overwritten, or they would
    // leak.
    FreeMasks();
    masks = strip->masks;
    maskCount = bitmapCount;
    masksReady = true;
    strip->masks = nullptr;
    strip->maskCount = 0;
  } else {
    CreateMasks();
  }
  return ok;
}

void CSprite::Assign(const CSprite* source) {
  // Assigning a sprite to itself has to stop here, since Clear would destroy the very frames about
  // to be copied.
  if (source == nullptr || source == this || source->spriteType != SPRITE_BITMAP) return;
  Clear();
  width = source->width;
  height = source->height;
  memcpy(bbox, source->bbox, sizeof bbox);
  transparent = source->transparent;
  smooth = source->smooth;
  preload = source->preload;
  bboxMode = source->bboxMode;
  precise = source->precise;
  xOrigin = source->xOrigin;
  yOrigin = source->yOrigin;
  boundingRadius = source->boundingRadius;
  frameCount = source->frameCount;
  // Page entries the source does not own are shared: the array is copied, but its pointers still
  // lead to the same entries. Entries the source owns are not shared; CreatePageEntries builds new
  // ones below.
  if (source->pageEntries != nullptr && !source->ownsPageEntries && frameCount > 0) {
    pageEntries = static_cast<TexturePageEntry**>(MemAlloc(sizeof(TexturePageEntry*) * size_t(frameCount)));
    memcpy(pageEntries, source->pageEntries, sizeof(TexturePageEntry*) * size_t(frameCount));
  }
  if (source->bitmapCount > 0) {
    bitmaps = static_cast<SpriteBitmap32**>(MemAllocClear(sizeof(SpriteBitmap32*) * size_t(source->bitmapCount)));
    for (int32_t i = 0; i < source->bitmapCount; ++i)
      bitmaps[i] = source->bitmaps[i] != nullptr ? new SpriteBitmap32(*source->bitmaps[i]) : nullptr;
    bitmapCount = source->bitmapCount;
  }
  CreateTextures();
  if (source->pageEntries == nullptr || source->ownsPageEntries) CreatePageEntries();
  CreateMasks();
}

// Appends copies of the source's frames, stretched to this sprite's size, then rebuilds what
// depends on the frames. A null source returns false with error left null, so callers cannot rely
// on a message for each failure.
bool CSprite::Merge(const CSprite* source, const char** error) {
  *error = nullptr;
  if (source == nullptr) return false;
  if (frameCount <= 0) {
    width = source->width;
    height = source->height;
  }
  // Frames on texture pages the sprite does not own keep one page entry per
  // frame it had: bitmaps read back from those pages (for its bounding box)
  // do not make it a sprite that can grow.
  if (bitmaps == nullptr || !HasOwnFrames()) {
    *error = "sprite_merge() requires the destination sprite to have been duplicated";
    return false;
  }
  if (source->bitmaps == nullptr) {
    *error = "sprite_merge() requires the source sprite to have been duplicated";
    return false;
  }
  // Read before bitmapCount grows, so merging a sprite into itself doubles it exactly once: 3
  // frames become 6.
  const int32_t added = source->bitmapCount;
  bitmaps = static_cast<SpriteBitmap32**>(MemRealloc(bitmaps, sizeof(SpriteBitmap32*) * size_t(bitmapCount + added)));
  for (int32_t i = 0; i < added; ++i) {
    // A missing source frame is added as an empty bitmap, so the frames after it keep their order
    // and place.
    auto* copy = source->bitmaps[i] != nullptr ? new SpriteBitmap32(*source->bitmaps[i]) : new SpriteBitmap32();
    copy->Stretch(width, height);
    bitmaps[bitmapCount + i] = copy;
  }
  bitmapCount += added;
  frameCount = bitmapCount;
  CreateTextures();
  CreatePageEntries();
  ComputeBounds();
  CreateMasks();
  return true;
}

bool CSprite::AddFrameFromPixels(const uint8_t* rgba, int32_t imageWidth, int32_t imageHeight, bool removeBack,
                                 bool isSmooth, bool keepAlpha) {
  // A sprite with no frames at all may start from here, but one that has frames without bitmaps
  // may not: the new frame would be numbered from bitmapCount and the existing ones lost from
  // frameCount.
  if (spriteType != SPRITE_BITMAP || !HasOwnFrames() || (frameCount > 0 && bitmaps == nullptr)) return false;
  SpriteBitmap32 image(rgba, imageWidth, imageHeight);
  if (!image.IsValid()) return false;
  // The first frame decides the sprite's size, and later ones are stretched to it: a 64x64 image
  // added to a 32x32 sprite becomes 32x32.
  if (frameCount <= 0) {
    width = imageWidth;
    height = imageHeight;
  }
  SpriteBitmap32* frame = Convert(image, removeBack, isSmooth, keepAlpha);
  frame->Stretch(width, height);
  bitmaps = static_cast<SpriteBitmap32**>(MemRealloc(bitmaps, sizeof(SpriteBitmap32*) * size_t(bitmapCount + 1)));
  bitmaps[bitmapCount] = frame;
  bitmapCount += 1;
  frameCount = bitmapCount;
  // The earlier frames are unchanged: only the new one needs a texture.
  CreateLastFrameTexture();
  ComputeBounds();
  CreateMasks();
  return true;
}

bool CSprite::SetAlphaFromSprite(const CSprite* source, const char** error) {
  *error = nullptr;
  if (source == nullptr || source->frameCount <= 0) return false;
  // A destination without frame images has nothing to take the alpha into,
  // and duplicating it is what gives it some, so it is told the same thing.
  if (!HasOwnFrames() || bitmaps == nullptr) {
    *error = "sprite_set_alpha_from_sprite() requires the destination sprite to have been duplicated";
    return false;
  }
  // The check on bitmapCount also protects the remainder taken in the loop below from a zero
  // divisor.
  if (!source->HasOwnFrames() || source->bitmaps == nullptr || source->bitmapCount <= 0) {
    *error = "sprite_set_alpha_from_sprite() requires the source sprite to have been duplicated";
    return false;
  }
  for (int32_t i = 0; i < bitmapCount; ++i) {
    // A shorter source is repeated: with 2 source frames and 5 here, the alpha comes from frames
    // 0, 1, 0, 1, 0.
    const SpriteBitmap32* other = source->bitmaps[i % source->bitmapCount];
    if (bitmaps[i] != nullptr && other != nullptr) bitmaps[i]->SetAlphaFromBitmap(*other);
  }
  CreateTextures();
  CreatePageEntries();
  return true;
}

// ---- the stream form -------------------------------------------------------------

namespace {

// Frames are never larger than a texture.
constexpr int32_t kStreamMaxSide = 16384;

// Checked before pixels are allocated. The limit keeps a frame to at most 16384 x 16384 x 4 =
// 1073741824 bytes, so a damaged size cannot ask for more.
bool SaneSize(int32_t w, int32_t h) { return w > 0 && h > 0 && w <= kStreamMaxSide && h <= kStreamMaxSide; }

// A frame bitmap record; null (after a message) when it cannot be read.
SpriteBitmap32* ReadStreamBitmap(MemoryStream* stream) {
  const int32_t version = stream->ReadInt32();
  if (version != 800 && version != 540) {
    ReleaseConsole.Output("Sprite stream: a frame of version %d cannot be read\n", version);
    return nullptr;
  }
  // Only version 540 carries this flag. False means a frame without pixels, which is a valid
  // record and so gives an empty bitmap rather than null.
  if (version == 540 && !stream->ReadBool()) return new SpriteBitmap32();
  const int32_t w = stream->ReadInt32(), h = stream->ReadInt32();
  if (!SaneSize(w, h)) {
    ReleaseConsole.Output("Sprite stream: a frame of %d x %d pixels cannot be read\n", w, h);
    return nullptr;
  }
  // Zero filling means that a record with too few bytes, or no inner stream, leaves the remaining
  // pixels transparent.
  std::vector<uint8_t> pixels(size_t(w) * size_t(h) * 4, 0);
  MemoryStream* source = version == 800 ? stream->ReadStream() : stream->ReadCompressedStream();
  if (source != nullptr) {
    // The smaller of the two sizes is read, so an inner stream longer than the frame cannot write
    // past the buffer.
    source->ReadBytes(pixels.data(), std::min<int64_t>(source->GetSize(), int64_t(pixels.size())));
    delete source;
  }
  return new SpriteBitmap32(pixels.data(), w, h);
}

}  // namespace

// Reads two record layouts. Version 542 stores size, box and flags, and its masks are built from
// the frames; version 800 takes its size from the first frame, stores its masks, and has its box
// computed. The version is checked before Clear, so an unknown one leaves the sprite alone, while
// later failures leave it partly loaded.
bool CSprite::LoadFromStream(MemoryStream* stream) {
  const int32_t version = stream->ReadInt32();
  if (version != 542 && version != 800) {
    ReleaseConsole.Output("Sprite stream: a sprite of version %d cannot be read\n", version);
    return false;
  }
  const char* savedName = name;
  const int32_t savedIndex = index;
  Clear();
  name = savedName;
  index = savedIndex;
  int32_t frames = 0;
  if (version == 542) {
    width = stream->ReadInt32();
    height = stream->ReadInt32();
    // The record holds the box as elements 0, 2, 3, 1, so these reads must keep their order.
    bbox[0] = stream->ReadInt32();
    bbox[2] = stream->ReadInt32();
    bbox[3] = stream->ReadInt32();
    bbox[1] = stream->ReadInt32();
    transparent = stream->ReadBool();
    smooth = stream->ReadBool();
    preload = stream->ReadBool();
    bboxMode = stream->ReadInt32();
    precise = stream->ReadBool();
  }
  xOrigin = stream->ReadInt32();
  yOrigin = stream->ReadInt32();
  frames = stream->ReadInt32();
  // Each frame takes at least its version word.
  if (frames < 0 || int64_t(frames) * 4 > stream->Left()) {
    ReleaseConsole.Output("Sprite stream: %d frames do not fit the record\n", frames);
    return false;
  }
  if (frames > 0) bitmaps = static_cast<SpriteBitmap32**>(MemAllocClear(sizeof(SpriteBitmap32*) * size_t(frames)));
  for (int32_t f = 0; f < frames; ++f) {
    SpriteBitmap32* b = ReadStreamBitmap(stream);
    if (b == nullptr) return false;
    // Counting each bitmap as it is stored keeps bitmapCount true to the array if a later frame
    // fails and the method returns early.
    bitmaps[bitmapCount++] = b;
    if (version == 800 && f == 0) {
      width = b->GetWidth();
      height = b->GetHeight();
    }
    // Every frame has the sprite's size; masks and textures rely on it.
    if (b->IsValid() && (b->GetWidth() != width || b->GetHeight() != height)) {
      ReleaseConsole.Output("Sprite stream: frame %d is %d x %d in a sprite of %d x %d\n", f, b->GetWidth(),
                            b->GetHeight(), width, height);
      return false;
    }
  }
  frameCount = frames;
  if (version == 542) {
    CreateMasks();
    return true;
  }
  separateMasks = stream->ReadBool();
  if (frames > 0) {
    // Either each frame has its own mask or a single one serves them all.
    const int32_t count = separateMasks ? frames : 1;
    masks = static_cast<CollisionMask*>(MemAllocClear(sizeof(CollisionMask) * size_t(count)));
    for (int32_t m = 0; m < count; ++m) {
      if (stream->ReadInt32() != 800) {
        ReleaseConsole.Output("Sprite stream: a mask record of another version cannot be read\n");
        return false;
      }
      const int32_t w = stream->ReadInt32(), h = stream->ReadInt32();
      // These four values are skipped, but must be read to bring the stream to the mask data.
      for (int k = 0; k < 4; ++k) stream->ReadInt32();
      // Each mask cell is stored as a 32-bit value, so a 64x64 mask needs 16384 bytes in the
      // stream. Checking this first avoids allocating for a record that is cut short.
      if (w != width || h != height || int64_t(w) * h * 4 > stream->Left()) {
        ReleaseConsole.Output("Sprite stream: a mask of %d x %d does not fit a sprite of %d x %d\n", w, h, width,
                              height);
        return false;
      }
      masks[m].size = w * h;
      masks[m].data = static_cast<uint8_t*>(MemAlloc(size_t(w * h > 0 ? w * h : 1)));
      // Each stored value shrinks to one byte, 0 or 1, so the mask takes a quarter of its size in
      // the stream.
      for (int32_t i = 0; i < w * h; ++i) masks[m].data[i] = stream->ReadInt32() != 0;
      // Raised mask by mask, so that an early return leaves only filled masks counted.
      maskCount = m + 1;
    }
    masksReady = true;
  }
  ComputeBounds();
  return true;
}
