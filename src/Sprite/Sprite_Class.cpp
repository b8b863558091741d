// CSprite: the record, its sprite-chunk loader, its textures and page entries.
#include "Sprite/Sprite_Class.h"
#include "Sprite/Sprite_Vector.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Base/Console.h"
#include "Base/FrameIndex.h"
#include "Graphics/Graphics_Texture.h"
#include "Platform/MemoryManager.h"
#include "Runner/GameData_Image.h"
#include "Sprite/Sprite_Services.h"

namespace {

// The fixed part of a sprite record: fifteen words.
constexpr uint32_t kFixedBytes = 60;
// Stands in the frame count's place when the record goes on with a sprite type and that type's own
// data.
constexpr int32_t kExtendedLayout = -1;

// The result of the read is dropped, so a caller that must tell a missing word from a real one
// checks the range itself.
int32_t Word(const GameDataView& view, uint64_t at) {
  int32_t v = 0;
  view.ReadI32(at, &v);
  return v;
}

// The framed report of a skeleton that did not load.
void ReportSkeletonError(const char* spriteName) {
  const SpriteSkeletonHooks& sk = Sprite_Skeleton();
  // Each hook may be unset, and the text it returns may be null or empty; both cases end in the
  // fallback wording below.
  const char* current = sk.errorText != nullptr ? sk.errorText() : "";
  char message[1024];
  // A record of a version with no skeleton object leaves the error text
  // empty: the report then names the cause itself rather than none.
  snprintf(message, sizeof message, "Spine Error Detected: %s - %s\n", spriteName != nullptr ? spriteName : "",
           current != nullptr && current[0] != '\0' ? current : "skeleton animation is not available");
  if (sk.setErrorText != nullptr) sk.setErrorText(message);
  // 77 marks, a newline and the closing NUL make up the 79 bytes.
  char line[79];
  memset(line, '!', 77);
  line[77] = '\n';
  line[78] = '\0';
  ReleaseConsole.Output("%s%s%s%s%s", line, line, message, line, line);
}

}  // namespace

// The distance from the origin to the farthest corner of the frame, rounded up. A 32 x 32 sprite
// with its origin at 16, 16 gives sqrt(512) = 22.6, so 23.
int32_t Sprite_BoundingRadius(int32_t width, int32_t height, int32_t xOrigin, int32_t yOrigin) {
  // A damaged file can give any sizes and origins: the differences are taken
  // in 64 bits and the radius is held within the 32-bit integers.
  const int64_t dx[4] = {xOrigin, int64_t(width) - xOrigin, xOrigin, int64_t(width) - xOrigin};
  const int64_t dy[4] = {yOrigin, yOrigin, int64_t(height) - yOrigin, int64_t(height) - yOrigin};
  float radius = 0;
  for (int k = 0; k < 4; ++k) {
    float sum = float(double(dx[k]) * double(dx[k])) + float(double(dy[k]) * double(dy[k]));
    radius = std::max(radius, std::ceil(std::sqrt(sum)));
  }
  // As a float the constant is 2^31, the first value an int32_t cannot hold, and casting that or
  // more would be undefined.
  return radius >= 2147483647.0f ? INT32_MAX : int32_t(radius);
}

// Clear frees what the fields point at before it resets them, so the pointers and counts need
// their empty initial values before this body runs.
CSprite::CSprite() { Clear(); }

CSprite::~CSprite() { Clear(); }

void CSprite::FreePageEntries() {
  // Shared entries live in the game data or in another sprite; the array
  // holding them is always this sprite's.
  if (ownsPageEntries && pageEntries != nullptr)
    for (int32_t i = 0; i < ownedEntryCount; ++i) {
      // The hook is called while the entry's memory is still there, so it can look at the entry it
      // is told about.
      if (Sprite_Graphics().entryFreed != nullptr) Sprite_Graphics().entryFreed(pageEntries[i]);
      MemFree(pageEntries[i]);
    }
  MemFree(pageEntries);
  pageEntries = nullptr;
  ownsPageEntries = false;
  ownedEntryCount = 0;
}

void CSprite::FreeBitmaps() {
  for (int32_t i = 0; i < bitmapCount; ++i) delete bitmaps[i];
  MemFree(bitmaps);
  bitmaps = nullptr;
  bitmapCount = 0;
}

// Releases what the sprite owns and sets the fields below to those of an empty 1 x 1 bitmap
// sprite. Both the constructor and the destructor run it, so each step has to cope with fields
// that are already empty.
void CSprite::Clear() {
  // LoadFromChunk points this into the file's image, so it is forgotten here, not freed.
  vectorData = nullptr;
  vectorSize = 0;
  FreeVectorData();
  if (skeleton != nullptr && Sprite_Skeleton().destroy != nullptr) Sprite_Skeleton().destroy(skeleton);
  skeleton = nullptr;
  delete skeletonRecord;
  skeletonRecord = nullptr;
  FreePageEntries();
  FreeBitmaps();
  // FreeTextures walks the array by textureCount, so it must run before the array is freed and the
  // count reset.
  FreeTextures();
  MemFree(textures);
  textures = nullptr;
  textureCount = 0;
  frameCount = 0;
  bbox[0] = bbox[1] = bbox[2] = bbox[3] = 0;
  transparent = true;
  smooth = false;
  preload = true;
  bboxMode = 0;
  precise = true;
  width = height = 1;
  xOrigin = yOrigin = 0;
  FreeMasks();
  // LoadFrames points this into the file's image too, so there is nothing to free.
  packedMasks = nullptr;
  packedMaskCount = 0;
  name = nullptr;
  index = 0;
  spriteType = SPRITE_BITMAP;
  boundingRadius = 0;
  vectorInChunk = false;
}

// Frame offsets, the mask count and the packed masks, from `at`.
bool CSprite::LoadFrames(const GameDataView& view, uint64_t at, bool readCount, char* error, size_t errorSize) {
  // The count is read here only when it stands before the frame offsets; otherwise the caller has
  // already put it in frameCount.
  if (readCount) {
    if (!view.ReadI32(at, &frameCount)) {
      snprintf(error, errorSize, "its frame count lies outside the file");
      return false;
    }
    at += 4;
  }
  // The sign is tested before the cast, which would turn a negative count into a huge one. The
  // extra 4 bytes are the mask count that follows the offsets.
  if (frameCount < 0 || !view.Contains(at, uint64_t(frameCount) * 4 + 4)) {
    snprintf(error, errorSize, "its %d frames run past the end of the file", frameCount);
    return false;
  }
  if (width < 0 || height < 0) {
    snprintf(error, errorSize, "its size %d x %d is negative", width, height);
    return false;
  }
  if (frameCount > 0) {
    // The array is cleared, so a frame whose offset is 0 keeps a null entry. If a later frame
    // fails, the array stays in the sprite for Clear to free.
    pageEntries = static_cast<TexturePageEntry**>(MemAllocClear(sizeof(TexturePageEntry*) * size_t(frameCount)));
    for (int32_t f = 0; f < frameCount; ++f) {
      uint32_t entry = uint32_t(Word(view, at + 4 * uint64_t(f)));
      if (entry == 0) continue;
      if (!view.Contains(entry, kTexturePageEntryFileSize)) {
        snprintf(error, errorSize, "the page entry of frame %d lies outside the file (offset %u)", f, entry);
        return false;
      }
      // The entry stays in the file's image and ownsPageEntries is left unset, so FreePageEntries
      // frees the array but not the entries.
      pageEntries[f] = TexturePageEntry_InFile(view.Image() + entry);
    }
  }
  at += 4 * uint64_t(frameCount);
  int32_t count = Word(view, at);
  at += 4;
  // True when there is one mask for each frame. Any other count still loads, as long as its masks
  // lie within the file.
  separateMasks = count == frameCount;
  if (count <= 0) return true;
  // One bit per pixel, each row filled up to whole bytes: a mask 10 pixels wide and 4 high takes 2
  // * 4 = 8 bytes.
  const uint64_t maskBytes = uint64_t((width + 7) / 8) * uint64_t(height);
  if (!view.Contains(at, maskBytes * uint64_t(count))) {
    snprintf(error, errorSize, "its %d masks of %d x %d pixels run past the end of the file", count, width, height);
    return false;
  }
  packedMasks = view.Image() + at;
  packedMaskCount = count;
  return true;
}

bool CSprite::LoadFromChunk(const GameDataView& view, uint32_t offset, bool version2, char* error,
                            size_t errorSize) {
  // Checks the fifteen fixed words at once, so the reads up to offset 56 need no checks of their
  // own. On failure the fields read so far stay set and the error buffer holds the reason.
  if (!view.Contains(offset, kFixedBytes)) {
    snprintf(error, errorSize, "its record lies outside the file (offset %u)", offset);
    return false;
  }
  // Widened to 64 bits so that adding to an offset near the 32-bit limit cannot wrap.
  const uint64_t o = offset;
  width = Word(view, o + 4);
  height = Word(view, o + 8);
  // The file stores the box in the order 0, 2, 3, 1 of this array.
  bbox[0] = Word(view, o + 12);
  bbox[2] = Word(view, o + 16);
  bbox[3] = Word(view, o + 20);
  bbox[1] = Word(view, o + 24);
  transparent = Word(view, o + 28) != 0;
  smooth = Word(view, o + 32) != 0;
  preload = Word(view, o + 36) != 0;
  bboxMode = Word(view, o + 40);
  // One word sets two flags: 1 means precise, 2 the rotated rectangle, and any other value leaves
  // both false.
  int32_t kind = Word(view, o + 44);
  precise = kind == 1;
  rotatedRectMask = kind == 2;
  xOrigin = Word(view, o + 48);
  yOrigin = Word(view, o + 52);
  frameCount = Word(view, o + 56);

  if (frameCount != kExtendedLayout) {
    // With version2, a count of 0 in the fixed part means that the real count is the next word, at
    // offset 60, ahead of the frame offsets.
    bool countFollows = frameCount == 0 && version2;
    if (!LoadFrames(view, o + kFixedBytes, countFollows, error, errorSize)) return false;
    boundingRadius = Sprite_BoundingRadius(width, height, xOrigin, yOrigin);
    return true;
  }

  // The -1 was only the layout marker and must not stay behind as a count; the types that have
  // frames set it again below.
  frameCount = 0;
  // The type at 64 ends at 68, which is 60 + 8. With version2 the playback speed and its type
  // follow at 68 and 72 and end at 76, which is 60 + 16.
  if (!view.Contains(o + kFixedBytes, version2 ? 16 : 8)) {
    snprintf(error, errorSize, "its extended header runs past the end of the file");
    return false;
  }
  spriteType = Word(view, o + 64);
  uint64_t at = o + 68;
  if (version2) {
    uint32_t bits = uint32_t(Word(view, o + 68));
    // The word holds the value's bit pattern, so it is copied, not converted as an integer would
    // be.
    memcpy(&playbackSpeed, &bits, 4);
    playbackSpeedType = Word(view, o + 72);
    at = o + 76;
  }
  switch (spriteType) {
    case SPRITE_BITMAP:
      if (!LoadFrames(view, at, version2, error, errorSize)) return false;
      boundingRadius = Sprite_BoundingRadius(width, height, xOrigin, yOrigin);
      return true;
    case SPRITE_VECTOR: {
      // The vector data is read by the vector loader; its page entries are
      // taken here.
      uint32_t version = 0;
      if (!view.ReadU32(at, &version)) {
        snprintf(error, errorSize, "its vector data version lies outside the file");
        return false;
      }
      at += 4;
      int32_t pageCount = 0;
      // Only from version 8 on does a list of page entries, a count and then the offsets, stand
      // between the version and the vector data.
      if (version >= 8) {
        int32_t count = Word(view, at);
        if (count < 0 || !view.Contains(at + 4, uint64_t(count) * 4)) {
          snprintf(error, errorSize, "its %d vector page entries run past the end of the file", count);
          return false;
        }
        if (count > 0) {
          pageEntries = static_cast<TexturePageEntry**>(MemAllocClear(sizeof(TexturePageEntry*) * size_t(count)));
          for (int32_t i = 0; i < count; ++i) {
            uint32_t entry = uint32_t(Word(view, at + 4 + 4 * uint64_t(i)));
            // Unlike in LoadFrames, a bad offset does not fail the load: the slot stays null.
            if (entry != 0 && view.Contains(entry, kTexturePageEntryFileSize))
              pageEntries[i] = TexturePageEntry_InFile(view.Image() + entry);
          }
        }
        at += 4 + 4 * uint64_t(count);
        pageCount = count;
      }
      vectorData = view.Image() + at;
      vectorSize = at < view.Size() ? view.Size() - at : 0;
      vectorInChunk = true;
      if (!LoadVector(static_cast<const uint8_t*>(vectorData), vectorSize, xOrigin, yOrigin, false)) {
        snprintf(error, errorSize, "its vector data is damaged");
        return false;
      }
      // The count waits in a local until here because the record it belongs to is used only once
      // LoadVector has succeeded.
      vector->pageEntryCount = pageCount;
      return true;
    }
    case SPRITE_SKELETON: {
      auto* record = new SpriteSkeletonRecord{};
      uint32_t version = 0;
      view.ReadU32(at, &version);
      record->version = version;
      // Versions 0 and 1 have five words after the version, version 2 has three and later ones
      // two.
      int32_t values = version <= 1 ? 5 : version == 2 ? 3 : 2;
      if (!view.Contains(at + 4, uint64_t(values) * 4)) {
        // The record is not yet attached to the sprite, so it is deleted here; once skeletonRecord
        // holds it, Clear does that.
        delete record;
        snprintf(error, errorSize, "its skeleton record runs past the end of the file");
        return false;
      }
      for (int32_t i = 0; i < values; ++i) record->values[i] = uint32_t(Word(view, at + 4 + 4 * uint64_t(i)));
      record->valueCount = values;
      at += 4 + 4 * uint64_t(values);
      if (version <= 2) {
        // The block's own layout is the skeleton animation's to read.
        record->block = view.Image() + at;
        record->blockSize = at < view.Size() ? size_t(view.Size() - at) : 0;
      }
      skeletonRecord = record;
      frameCount = SPRITE_SKELETON_FRAMES;
      const SpriteSkeletonHooks& sk = Sprite_Skeleton();
      // Only versions up to 2 carry a block to build from. For later ones, or without the hook,
      // skeleton stays null and the load still returns true.
      if (version <= 2 && sk.createFromChunk != nullptr)
        skeleton = sk.createFromChunk(version, record->values, values, record->block, record->blockSize);
      // A skeleton that did not load is reported by the table, which knows
      // the sprite's name (Sprite_SkeletonFailed).
      return true;
    }
    default:
      // An unknown type is accepted with its header fields only and no frames.
      return true;
  }
}

bool Sprite_SkeletonFailed(const CSprite* sprite) {
  if (sprite->spriteType != SPRITE_SKELETON) return false;
  const SpriteSkeletonHooks& sk = Sprite_Skeleton();
  // A missing isValid hook counts as a failure, since nothing can then vouch for the skeleton.
  return sprite->skeleton == nullptr || sk.isValid == nullptr || !sk.isValid(sprite->skeleton);
}

void Sprite_ReportSkeletonError(const char* spriteName) { ReportSkeletonError(spriteName); }

// Frees the textures but keeps the array and its count. Each slot is set to -1, so a second call
// frees nothing twice.
void CSprite::FreeTextures() {
  for (int32_t i = 0; i < textureCount; ++i) {
    if (textures[i] >= 0 && Sprite_Graphics().textureFree != nullptr) Sprite_Graphics().textureFree(textures[i]);
    textures[i] = -1;
  }
}

void CSprite::CreateTextures() {
  FreeTextures();
  // Shared page entries bring their own textures, so none are made from the bitmaps. This sprite's
  // earlier textures are already gone by now.
  if (pageEntries != nullptr && !ownsPageEntries) return;
  MemFree(textures);
  textures = nullptr;
  textureCount = 0;
  if (bitmapCount <= 0) return;
  textures = static_cast<int32_t*>(MemAlloc(sizeof(int32_t) * size_t(bitmapCount)));
  textureCount = bitmapCount;
  // Fills every slot, which matters because MemAlloc, unlike MemAllocClear, is not asked for
  // cleared memory.
  for (int32_t i = 0; i < bitmapCount; ++i) textures[i] = FrameTexture(i);
}

// Gives -1 for a frame without usable pixels or when no texture hook is set; FreeTextures skips
// such slots.
int32_t CSprite::FrameTexture(int32_t frame) const {
  const SpriteBitmap32* b = bitmaps[frame];
  if (b == nullptr || !b->IsValid() || Sprite_Graphics().textureCreate == nullptr) return -1;
  return Sprite_Graphics().textureCreate(reinterpret_cast<const uint8_t*>(b->GetData()), b->GetWidth(),
                                         b->GetHeight(), preload);
}

namespace {
// An entry covering the whole of a frame's bitmap on its own texture.
void FillPageEntry(TexturePageEntry* e, const SpriteBitmap32* bitmap, int32_t texture) {
  *e = TexturePageEntry{};
  const int32_t w = bitmap != nullptr ? bitmap->GetWidth() : 0;
  const int32_t h = bitmap != nullptr ? bitmap->GetHeight() : 0;
  // Source, target and frame sizes are all the bitmap's own, so nothing is cropped or scaled. The
  // offsets stay 0, and a null bitmap gives an empty entry.
  e->srcW = e->tgtW = e->frameW = w;
  e->srcH = e->tgtH = e->frameH = h;
  e->texture = texture;
}
}  // namespace

// Makes a new entry that the caller must keep and free. The frame's texture has to be in place and
// counted in textureCount first, or the entry gets -1.
TexturePageEntry* CSprite::FramePageEntry(int32_t frame) const {
  auto* e = static_cast<TexturePageEntry*>(MemAllocClear(sizeof(TexturePageEntry)));
  FillPageEntry(e, bitmaps[frame], frame < textureCount ? textures[frame] : -1);
  return e;
}

// Run after a bitmap has been added at the end: makes one new texture and entry instead of all of
// them again.
void CSprite::CreateLastFrameTexture() {
  const int32_t last = bitmapCount - 1;
  // With 4 bitmaps the short way needs exactly 3 textures and 3 entries of the sprite's own. For a
  // first bitmap there must be no entries at all. Anything else is rebuilt whole.
  const bool earlierInPlace =
      last >= 0 && textureCount == last &&
      (last == 0 ? pageEntries == nullptr : ownsPageEntries && pageEntries != nullptr && ownedEntryCount == last);
  if (!earlierInPlace) {
    CreateTextures();
    CreatePageEntries();
    return;
  }
  textures = static_cast<int32_t*>(MemRealloc(textures, sizeof(int32_t) * size_t(bitmapCount)));
  textures[last] = FrameTexture(last);
  // Raised before FramePageEntry runs below, since that gives -1 for a frame not yet counted here.
  textureCount = bitmapCount;
  // The earlier textures stay, but their entries start again from the whole
  // frame: a collision mask may have cropped them and a duplicate scaled them.
  for (int32_t i = 0; i < last; ++i) FillPageEntry(pageEntries[i], bitmaps[i], textures[i]);
  pageEntries =
      static_cast<TexturePageEntry**>(MemRealloc(pageEntries, sizeof(TexturePageEntry*) * size_t(bitmapCount)));
  pageEntries[last] = FramePageEntry(last);
  ownsPageEntries = true;
  ownedEntryCount = bitmapCount;
}

void CSprite::CreatePageEntries() {
  // Entries shared with the game data or another sprite are left as they are and stand in for any
  // the bitmaps would give.
  if (pageEntries != nullptr && !ownsPageEntries) return;
  FreePageEntries();
  if (bitmapCount <= 0) return;
  pageEntries = static_cast<TexturePageEntry**>(MemAllocClear(sizeof(TexturePageEntry*) * size_t(bitmapCount)));
  // Takes the texture numbers from the textures array, so CreateTextures must have run before.
  for (int32_t i = 0; i < bitmapCount; ++i) pageEntries[i] = FramePageEntry(i);
  ownsPageEntries = true;
  ownedEntryCount = bitmapCount;
}

int32_t CSprite::WrapFrame(int32_t frame) const {
  if (frameCount <= 0) return 0;
  // The remainder keeps the sign of the frame: with 4 frames, -1 stays -1 and becomes 3 below,
  // while 9 gives 1.
  int32_t f = frame % frameCount;
  return f < 0 ? f + frameCount : f;
}

int32_t CSprite::FrameOfIndex(double index) const {
  // Skeleton sprites do not wrap: their index is only cut to a whole number and held within the
  // 32-bit range.
  if (spriteType != SPRITE_SKELETON) return Frame_Wrap(index, frameCount);
  // Written as a negated comparison so that NaN, which fails every comparison, comes in here too
  // and gives 0.
  if (!(index > INT32_MIN)) return std::isnan(index) ? 0 : INT32_MIN;
  return index < INT32_MAX ? static_cast<int32_t>(index) : INT32_MAX;
}

TexturePageEntry* CSprite::GetPageEntry(int32_t frame) const {
  // After these checks the result can still be null, for a frame whose offset in the file was 0.
  if (spriteType != SPRITE_BITMAP || frameCount <= 0 || pageEntries == nullptr) return nullptr;
  return pageEntries[WrapFrame(frame)];
}

intptr_t CSprite::GetTexture(int32_t frame) const {
  if (spriteType == SPRITE_VECTOR || frameCount <= 0) return -1;
  if (pageEntries == nullptr && textures == nullptr) return -1;
  int32_t f = WrapFrame(frame);
  // The result has two meanings: the address of a page entry when the sprite has entries,
  // otherwise a texture number. A null entry comes back as 0, not -1.
  if (pageEntries != nullptr) return reinterpret_cast<intptr_t>(pageEntries[f]);
  return f < textureCount ? textures[f] : -1;
}

SpriteRect CSprite::GetFrameBounds(int32_t frame) const {
  // A frame out of range gives an empty rectangle here; it is not wrapped as in GetPageEntry and
  // GetTexture.
  if (frame < 0 || frame >= frameCount) return SpriteRect{0, 0, 0, 0};
  if (spriteType == SPRITE_VECTOR) {
    if (vector == nullptr || size_t(frame) >= vector->timeline.frames.size()) return SpriteRect{0, 0, 0, 0};
    const VectorBounds& b = vector->timeline.frames[size_t(frame)].bounds;
    // The casts cut towards zero, so a bound of -2.5 becomes -2.
    return SpriteRect{int32_t(b.xMin), int32_t(b.yMin), int32_t(b.xMax), int32_t(b.yMax)};
  }
  if (spriteType != SPRITE_BITMAP) return SpriteRect{0, 0, 0, 0};
  if (pageEntries != nullptr) {
    const TexturePageEntry* e = pageEntries[frame];
    if (e == nullptr) return SpriteRect{0, 0, 0, 0};
    // An offset of 2 with a width of 10 gives a right side of 12, one past the last column, while
    // GetOpaqueBounds below gives the last column itself.
    return SpriteRect{e->tgtX, e->tgtY, e->tgtX + e->srcW, e->tgtY + e->srcH};
  }
  // Reached only without page entries, when the bitmap's pixels have to be scanned on every call.
  if (frame < bitmapCount && bitmaps[frame] != nullptr) return bitmaps[frame]->GetOpaqueBounds();
  return SpriteRect{0, 0, 0, 0};
}
