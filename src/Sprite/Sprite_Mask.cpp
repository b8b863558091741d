// Collision masks, bounding boxes and the per-pixel collision tests.
//
// Masks are one byte per pixel so that a test is one read. The tests visit only
// the overlap of the boxes, column by column, and stop at the first pixel that
// is solid in both; sine and cosine are taken once per call. Pixel centres sit
// at -0.5 from the instance position in the general mapping (dx = px - (X - 0.5)).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Graphics/Graphics_Texture.h"
#include "Code/Code_Services.h"
#include "Javascript/Instance_Services.h"
#include "Platform/MemoryManager.h"
#include "Sprite/Sprite_Class.h"
#include "Sprite/Sprite_Services.h"
#include "Sprite/Sprite_Table.h"
#include "Sprite/Sprite_Vector.h"

namespace {

// Negated because room y grows downward and the maps turn a room pixel back into the frame. At 90
// degrees the sine is -1 and the cosine 0, so a pixel 5 above the instance (dy = -5) gives s * dy
// = 5 and reads a column right of the origin.
constexpr float kMinusPi = -3.1415927f;

// Returns one zeroed array of headers plus one zeroed buffer per mask; FreeMasks releases both
// levels. A width or height of zero or less gives size 0, yet one byte is still requested for the
// buffer.
CollisionMask* NewMasks(int32_t count, int32_t width, int32_t height) {
  auto* masks = static_cast<CollisionMask*>(MemAllocClear(sizeof(CollisionMask) * size_t(count)));
  const int64_t size = int64_t(width > 0 ? width : 0) * int64_t(height > 0 ? height : 0);
  for (int32_t i = 0; i < count; ++i) {
    masks[i].size = int32_t(size);
    masks[i].data = static_cast<uint8_t*>(MemAllocClear(size_t(size > 0 ? size : 1)));
  }
  return masks;
}

// The mask column (or row) of a frame coordinate, which is cut toward zero
// (`truncated`) or down: false when it falls outside the frame's `size`
// pixels. The test is made on the float, so that a coordinate that is no
// number (a NaN angle or scale compares false with everything) or lies past
// the int32 range never becomes a cell index.
inline bool CellOf(float f, int32_t size, bool truncated, int32_t* cell) {
  // With size 16, 15.9 is cell 15 and 16.0 is outside. At the low end the two modes differ: -0.5
  // is cell 0 when truncated and outside when cut down.
  if (!((truncated ? f > -1.0f : f >= 0.0f) && f < float(size))) return false;
  *cell = f > 0.0f ? int32_t(f) : 0;
  return true;
}

// Frame coordinates of a room pixel for the sprite-against-sprite test.
struct PixelMap {
  const CSprite* sprite;
  // Index already wrapped by MaskFrame, so the sprite's masks must be unpacked before the map is
  // built.
  int32_t mask;
  int32_t x, y;
  // Reciprocals of the scales, so that each pixel costs a multiplication instead of a division.
  float ix, iy;
  // One pixel of shift for a mirrored axis, otherwise 0. With xscale -1 and origin 0, room pixel x
  // - 1 gives (-1 + 1) * -1 = 0, the first column, and x - 4 gives column 3; without the shift the
  // image would sit one pixel off.
  float fx, fy;
  bool rotated, plain;
  float s, c;

  // `rotatedForm`: either sprite of the pair is turned, so both map pixels
  // the same way, with their bounds tested in floats.
  PixelMap(const CSprite* sp, int32_t frame, int32_t px, int32_t py, float xscale, float yscale, float angle,
           bool rotatedForm)
      : sprite(sp), mask(sp->MaskFrame(frame)), x(px), y(py) {
    // The scales must not be zero here; PreciseCollision turns such a pair away before it builds
    // the maps.
    ix = 1.0f / xscale;
    iy = 1.0f / yscale;
    fx = ix < 0.0f ? 1.0f : 0.0f;
    fy = iy < 0.0f ? 1.0f : 0.0f;
    rotated = rotatedForm;
    // PreciseCollision sets this on both maps afterwards, since it depends on the scales and
    // angles of the pair and not of one sprite.
    plain = false;
    s = c = 0.0f;
    if (rotated) {
      float a = angle * kMinusPi / 180.0f;
      s = std::sin(a);
      c = std::cos(a);
    }
  }

  // Room pixels and their distances from the instance in 64 bits: a box may
  // reach either end of the int32 range.
  bool Solid(int64_t rx, int64_t ry) const {
    const CSprite* sp = sprite;
    // Integer path for an unturned, unscaled pair: no rounding, and the bounds are checked in 64
    // bits before the narrowing to a cell index.
    if (plain) {
      const int64_t u = rx - x + sp->xOrigin;
      const int64_t v = ry - y + sp->yOrigin;
      if (u < 0 || v < 0 || u >= sp->width || v >= sp->height) return false;
      return sp->MaskSolid(mask, int32_t(u), int32_t(v));
    }
    int32_t u, v;
    // Unturned but scaled: coordinates are cut toward zero. At xscale 2 with origin 0, a pixel 3
    // to the right gives 1.5 and reads column 1; one pixel to the left gives -0.5 and still reads
    // column 0, while two to the left gives -1 and is outside.
    if (!rotated) {
      return CellOf((float(rx - x) + fx) * ix + float(sp->xOrigin), sp->width, true, &u) &&
             CellOf((float(ry - y) + fy) * iy + float(sp->yOrigin), sp->height, true, &v) &&
             sp->MaskSolid(mask, u, v);
    }
    // The drawing steps undone in reverse: first the rotation, then the scale, then the origin is
    // added. Scaling before turning back would skew a sprite whose two scales differ.
    const float dx = float(rx - x) + fx;
    const float dy = float(ry - y) + fy;
    return CellOf((s * dy + c * dx) * ix + float(sp->xOrigin), sp->width, false, &u) &&
           CellOf((c * dy - s * dx) * iy + float(sp->yOrigin), sp->height, false, &v) && sp->MaskSolid(mask, u, v);
  }
};

// Frame coordinates for the shape tests (general and fast forms).
struct ShapeMap {
  const CSprite* sprite;
  int32_t mask;
  int32_t X, Y;
  float xs, ys;
  float s, c;
  // Set when the integer offset alone finds the cell, which lets Solid skip the float mapping.
  bool fast;

  ShapeMap(const CSprite* sp, int32_t frame, int32_t x, int32_t y, float xscale, float yscale, float angle,
           bool fastAllowed)
      : sprite(sp), mask(sp->MaskFrame(frame)), X(x), Y(y), xs(xscale), ys(yscale) {
    float a = angle * kMinusPi / 180.0f;
    s = std::sin(a);
    c = std::cos(a);
    // At scale 1 and angle 0 the general form yields px - X + 0.5 + xOrigin cut down, which is px
    // - X + xOrigin, so the integer path picks the same cell as long as the floats can still hold
    // the half.
    fast = fastAllowed && xscale == 1.0f && yscale == 1.0f && std::fabs(angle) < 0.0001f;
  }

  // Takes 64-bit cells and narrows them after the bounds check, so a far-off pixel cannot wrap
  // round into the frame.
  bool SolidAt(int64_t u, int64_t v) const {
    if (u < 0 || v < 0 || u >= sprite->width || v >= sprite->height) return false;
    return sprite->MaskSolid(mask, int32_t(u), int32_t(v));
  }

  // The general form for a point given as floats.
  bool General(float px, float py) const {
    // Adding half a pixel samples the middle of the room pixel: for px equal to X, dx is 0.5.
    float dx = px - (float(X) - 0.5f);
    float dy = py - (float(Y) - 0.5f);
    int32_t u, v;
    // A zero scale is not turned away earlier: the division then gives an infinity or a NaN, both
    // of which CellOf refuses, so the point counts as not solid.
    return CellOf((s * dy + c * dx) / xs + float(sprite->xOrigin), sprite->width, false, &u) &&
           CellOf((c * dy - s * dx) / ys + float(sprite->yOrigin), sprite->height, false, &v) &&
           sprite->MaskSolid(mask, u, v);
  }

  bool Solid(int64_t px, int64_t py) const {
    if (fast) return SolidAt(px - X + sprite->xOrigin, py - Y + sprite->yOrigin);
    return General(float(px), float(py));
  }
};

// Both rectangles include their right and bottom pixels, so touching in one pixel is an overlap.
// The shape's corners may come in any order, but the box must be ordered: box 10..20 against a
// shape from 25 to 15 gives 15..20.
bool Overlap(const int32_t box[4], int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t out[4]) {
  out[0] = std::max(box[0], std::min(left, right));
  out[1] = std::max(box[1], std::min(top, bottom));
  out[2] = std::min(box[2], std::max(left, right));
  out[3] = std::min(box[3], std::max(top, bottom));
  return out[0] <= out[2] && out[1] <= out[3];
}

}  // namespace

// Wraps any frame number into the masks that exist. The remainder keeps the sign of the frame, so
// with 4 masks frame -1 gives -1 and is moved to 3; with a single shared mask the result is 0 for
// every frame.
int32_t CSprite::MaskFrame(int32_t frame) const {
  if (maskCount <= 0) return 0;
  int32_t f = frame % maskCount;
  return f < 0 ? f + maskCount : f;
}

// Each pixel buffer goes before the array that points to it. The packed form is left alone, so
// with masksReady cleared the next UnpackMasks can expand it again.
void CSprite::FreeMasks() {
  for (int32_t i = 0; i < maskCount; ++i) MemFree(masks[i].data);
  MemFree(masks);
  masks = nullptr;
  maskCount = 0;
  masksReady = false;
}

void CSprite::UnpackMasks() {
  // Collision tests call this each time; after the first expansion it returns here. Without packed
  // data masksReady stays false, which the shape tests read as "no masks".
  if (masksReady || packedMaskCount <= 0 || packedMasks == nullptr) return;
  // Equal counts mean a mask per frame; otherwise MaskFrame spreads the fewer masks over the
  // frames.
  separateMasks = packedMaskCount == frameCount;
  masks = NewMasks(packedMaskCount, width, height);
  maskCount = packedMaskCount;
  // Rows are padded to whole bytes with the leftmost pixel in the highest bit. A width of 10 takes
  // 2 bytes a row, and x = 9 is byte 1, shifted down by 6.
  const int32_t rowBytes = (width + 7) / 8;
  const uint8_t* packed = packedMasks;
  // The packed pointer runs on from one mask to the next, so the masks must lie back to back with
  // no gap.
  for (int32_t m = 0; m < maskCount; ++m) {
    uint8_t* out = masks[m].data;
    for (int32_t y = 0; y < height; ++y, packed += rowBytes)
      for (int32_t x = 0; x < width; ++x) *out++ = (packed[x >> 3] >> (7 - (x & 7))) & 1;
  }
  masksReady = true;
}

void CSprite::CreateMasks() {
  // Freed before the conditions are checked, so a sprite that no longer qualifies ends without its
  // old masks.
  FreeMasks();
  if (!precise || !transparent || frameCount <= 0 || spriteType != SPRITE_BITMAP || !HasOwnFrames()) return;
  if (bitmapCount <= 0) return;
  // The number of masks follows frameCount even when fewer bitmaps are held, which keeps
  // MaskFrame's wrapping in step with the frames.
  masks = Sprite_PreciseMasks(bitmaps, bitmapCount, frameCount, width, height);
  maskCount = frameCount;
  masksReady = true;
}

// Makes `count` masks that the caller owns. A frame past frameCount, or one without a valid
// bitmap, keeps its zeroed mask and so has no solid pixel.
CollisionMask* Sprite_PreciseMasks(SpriteBitmap32* const* frames, int32_t frameCount, int32_t count, int32_t width,
                                   int32_t height) {
  CollisionMask* made = NewMasks(count, width, height);
  for (int32_t f = 0; f < count; ++f) {
    const SpriteBitmap32* b = f < frameCount ? frames[f] : nullptr;
    if (b == nullptr || !b->IsValid()) continue;
    // A bitmap may differ in size from the sprite. The shared part alone is read, while the mask's
    // row length remains the sprite's width.
    const int32_t w = std::min(width, b->GetWidth());
    const int32_t h = std::min(height, b->GetHeight());
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) made[f].data[int64_t(y) * width + x] = Pixel_Alpha(b->Pixel(x, y)) != 0;
  }
  return made;
}

void CSprite::SetPrecise(bool flag) {
  if (flag == precise) return;
  precise = flag;
  // Runs for both values of the flag: CreateMasks drops the masks when precise has been turned
  // off.
  if (spriteType == SPRITE_BITMAP) CreateMasks();
}

void CSprite::GenerateMask(const CollisionMask* unionMask, CollisionMask* target, const SpriteBitmap32* bitmap,
                           int32_t kind, uint32_t tolerance) const {
  uint8_t* out = target->data;
  // Cleared first because the branches below write just the part covered by the bitmap or the box.
  memset(out, 0, size_t(target->size));
  const int32_t w = bitmap != nullptr ? std::min(width, bitmap->GetWidth()) : 0;
  const int32_t h = bitmap != nullptr ? std::min(height, bitmap->GetHeight()) : 0;
  // Alpha is compared where it lies, in the top byte, so the tolerance uses the same scale: 0
  // accepts any non-zero alpha, and 0x7F000000 accepts 128 and up.
  if (kind == MASK_PRECISE) {
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) out[int64_t(y) * width + x] = (bitmap->Pixel(x, y) & 0xFF000000u) > tolerance;
  } else if (kind >= MASK_RECTANGLE && kind <= MASK_DIAMOND) {
    // Clipped to the frame so that writes stay inside the buffer. The centre and radii below come
    // from the unclipped box, so a box hanging over the edge gives a cut-off shape, not a squeezed
    // one.
    const int32_t left = std::max(bbox[0], 0), top = std::max(bbox[1], 0);
    const int32_t right = std::min(bbox[2], width - 1), bottom = std::min(bbox[3], height - 1);
    // The centre in 64 bits: a box set past the int32 range keeps its ends.
    const float cx = float((int64_t(bbox[0]) + bbox[2]) / 2);
    const float cy = float((int64_t(bbox[1]) + bbox[3]) / 2);
    // The extra half makes the radius reach the outer edge of the end pixels. A box of 0..8 has
    // centre 4 and radius 4.5, so x = 0 lies at -0.89 and can still be inside; with radius 4 it
    // would lie at -1 and fail the strict test.
    const float rx = cx - float(bbox[0]) + 0.5f;
    const float ry = cy - float(bbox[1]) + 0.5f;
    for (int32_t y = top; y <= bottom; ++y)
      for (int32_t x = left; x <= right; ++x) {
        bool solid = false;
        if (kind == MASK_RECTANGLE) {
          solid = true;
        } else if (rx > 0.0f && ry > 0.0f) {
          float qx = (float(x) - cx) / rx;
          float qy = (float(y) - cy) / ry;
          if (kind == MASK_ELLIPSE)
            solid = qx * qx + qy * qy < 1.0f;
          else
            solid = double(std::fabs(qx)) + double(std::fabs(qy)) < 1.0;
        }
        out[int64_t(y) * width + x] = solid;
      }
  }
  // Adds the solid pixels of the other mask, up to the shorter of the two.
  if (unionMask != nullptr)
    for (int32_t i = 0; i < target->size && i < unionMask->size; ++i) out[i] |= unionMask->data[i];
}

// Settles the bounding box first and generates the masks after it, because the rectangle, ellipse
// and diamond kinds are drawn from bbox. A mode outside 0..2 keeps the present box and mode.
void CSprite::SetCollisionMask(bool separate, int32_t mode, int32_t left, int32_t top, int32_t right,
                               int32_t bottom, int32_t kind, uint32_t tolerance) {
  if (spriteType != SPRITE_BITMAP) return;
  FreeMasks();
  if (!HasOwnFrames()) return;
  if (frameCount <= 0) return;
  masks = NewMasks(frameCount, width, height);
  maskCount = frameCount;
  // Gives null for a frame without a usable bitmap. A precise mask is then empty, while the shaped
  // kinds need no pixels.
  auto frameBitmap = [&](int32_t f) -> const SpriteBitmap32* {
    return f < bitmapCount && bitmaps[f] != nullptr && bitmaps[f]->IsValid() ? bitmaps[f] : nullptr;
  };
  if (mode >= 0 && mode <= 2) bboxMode = mode;
  if (mode == 1) {
    bbox[0] = 0;
    bbox[1] = 0;
    bbox[2] = width - 1;
    bbox[3] = height - 1;
  } else if (mode == 2) {
    // Limits each side to the frame: for a width of 100, -5 becomes 0 and 120 becomes 99.
    auto clamp = [](int32_t v, int32_t size) { return v < 0 ? 0 : v >= size ? size - 1 : v; };
    bbox[0] = clamp(left, width);
    bbox[1] = clamp(top, height);
    bbox[2] = clamp(right, width);
    bbox[3] = clamp(bottom, height);
  } else if (mode == 0) {
    // Starts inside out so that the first counted pixel sets all four sides; a right side still
    // below the left afterwards means nothing was found.
    int32_t box[4] = {2147483647, 2147483647, -2147483647 - 1, -2147483647 - 1};
    for (int32_t f = 0; f < frameCount; ++f) {
      const SpriteBitmap32* b = frameBitmap(f);
      if (b == nullptr) continue;
      // Kept apart from `box`: this one is per frame and takes in every pixel with any alpha,
      // because it trims what is drawn. Pixels too faint to collide must remain visible.
      int32_t crop[4] = {2147483647, 2147483647, -1, -1};
      for (int32_t y = 0; y < b->GetHeight(); ++y)
        for (int32_t x = 0; x < b->GetWidth(); ++x) {
          uint32_t p = b->Pixel(x, y);
          if ((p & 0xFF000000u) > tolerance) {
            box[0] = std::min(box[0], x);
            box[1] = std::min(box[1], y);
            box[2] = std::max(box[2], x);
            box[3] = std::max(box[3], y);
          }
          if (Pixel_Alpha(p) != 0) {
            crop[0] = std::min(crop[0], x);
            crop[1] = std::min(crop[1], y);
            crop[2] = std::max(crop[2], x);
            crop[3] = std::max(crop[3], y);
          }
        }
      // Page entries are trimmed for a sprite that owns them, and the entry index is checked
      // separately because there may be fewer entries than frames.
      if (ownsPageEntries && pageEntries != nullptr && f < ownedEntryCount && pageEntries[f] != nullptr) {
        TexturePageEntry* e = pageEntries[f];
        // A wholly transparent frame has no crop rectangle, so its target becomes a single pixel
        // at the corner.
        if (crop[2] < 0) {
          e->tgtX = 0;
          e->tgtY = 0;
          e->tgtW = 1;
          e->tgtH = 1;
        } else {
          // The crop is taken from the whole frame, not from the last crop:
          // the frame's own source corner is the entry's source less its
          // target offset (0 until a crop moved both by the same amount), so
          // that setting the mask again leaves the image where it is.
          e->srcX = e->srcX - e->tgtX + crop[0];
          // The old target offset has to be read before it is overwritten below. With srcY 104,
          // tgtY 4 and a new crop starting at row 6, the source becomes 104 - 4 + 6 = 106 and the
          // target 6.
          e->srcY = e->srcY - e->tgtY + crop[1];
          e->srcW = e->tgtW = crop[2] - crop[0] + 1;
          e->srcH = e->tgtH = crop[3] - crop[1] + 1;
          e->tgtX = crop[0];
          e->tgtY = crop[1];
        }
      }
    }
    // No pixel passed the tolerance in any frame: the box shrinks to the single pixel 0,0 instead
    // of keeping the extreme start values.
    if (box[2] < box[0]) {
      box[0] = box[1] = box[2] = box[3] = 0;
    }
    memcpy(bbox, box, sizeof bbox);
  }
  for (int32_t f = 0; f < frameCount; ++f) {
    // Without separate masks, each later frame also gets frame 0's solid pixels. Frame 0 must
    // therefore be finished first, which the ascending loop ensures.
    const CollisionMask* with = !separate && f > 0 ? &masks[0] : nullptr;
    GenerateMask(with, &masks[f], frameBitmap(f), kind, tolerance);
  }
  masksReady = true;
}

// Switching to mode 2 keeps the box as it stands, since ComputeBounds leaves it alone in that
// mode; SetBBox can then change it.
void CSprite::SetBBoxMode(int32_t mode) {
  if (mode < 0 || mode > 2 || mode == bboxMode) return;
  bboxMode = mode;
  ComputeBounds();
}

// Ignored unless the mode is 2. The values are stored without clamping, so a box may reach outside
// the frame, and GenerateMask clips for itself.
void CSprite::SetBBox(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (bboxMode != 2) return;
  bbox[0] = left;
  bbox[1] = top;
  bbox[2] = right;
  bbox[3] = bottom;
}

void CSprite::ComputeBoundingRadius() { boundingRadius = Sprite_BoundingRadius(width, height, xOrigin, yOrigin); }

void Sprite_OpaqueBox(SpriteBitmap32* const* frames, int32_t count, int32_t width, int32_t height, int32_t box[4]) {
  // Starts reversed, from the last column and row back to 0, so that the bounds of the frames
  // widen it. Null frames are skipped.
  box[0] = width - 1;
  box[1] = height - 1;
  box[2] = box[3] = 0;
  for (int32_t f = 0; f < count; ++f) {
    if (frames[f] == nullptr) continue;
    SpriteRect r = frames[f]->GetOpaqueBounds();
    box[0] = std::min(box[0], r.left);
    box[1] = std::min(box[1], r.top);
    box[2] = std::max(box[2], r.right);
    box[3] = std::max(box[3], r.bottom);
  }
}

void CSprite::ComputeBounds(const int32_t* opaque) {
  // Done before any return, because the radius depends on size and origin and is needed in every
  // box mode.
  ComputeBoundingRadius();
  if (bboxMode == 2) return;
  // There is no return after this: the full frame is a starting value that an empty sprite or a
  // vector timeline still replaces below.
  if (bboxMode == 1 || !transparent) {
    bbox[0] = 0;
    bbox[1] = 0;
    bbox[2] = width - 1;
    bbox[3] = height - 1;
  }
  if (frameCount <= 0) {
    bbox[0] = bbox[1] = bbox[2] = bbox[3] = 0;
    return;
  }
  if (spriteType == SPRITE_VECTOR) {
    if (vector != nullptr) {
      const VectorBounds& b = vector->timeline.bounds;
      bbox[0] = int32_t(b.xMin);
      bbox[1] = int32_t(b.yMin);
      bbox[2] = int32_t(b.xMax);
      bbox[3] = int32_t(b.yMax);
    }
    return;
  }
  if (bboxMode != 0 || spriteType != SPRITE_BITMAP) return;
  // Pixels held only on texture pages are read back and kept as the sprite's bitmaps. If that
  // fails, the box stays as it was.
  if (bitmapCount <= 0) BuildBitmapsFromPages();
  if (bitmapCount <= 0) return;
  // A box already measured by the caller spares the scan of every frame.
  if (opaque != nullptr) {
    memcpy(bbox, opaque, sizeof bbox);
    return;
  }
  Sprite_OpaqueBox(bitmaps, bitmapCount, width, height, bbox);
}

// All or nothing: the new bitmaps are gathered in a separate array and replace the old ones once
// every frame has been read, so a failure leaves the sprite as it was.
bool CSprite::BuildBitmapsFromPages() {
  if (spriteType != SPRITE_BITMAP || pageEntries == nullptr || frameCount <= 0) return false;
  const SpriteGraphicsHooks& g = Sprite_Graphics();
  if (g.readPixels == nullptr) return false;
  auto** made = static_cast<SpriteBitmap32**>(MemAllocClear(sizeof(SpriteBitmap32*) * size_t(frameCount)));
  for (int32_t f = 0; f < frameCount; ++f) {
    const TexturePageEntry* e = pageEntries[f];
    uint8_t* source = e != nullptr && e->srcW > 0 && e->srcH > 0
                          ? g.readPixels(e->texture, e->srcX, e->srcY, e->srcW, e->srcH)
                          : nullptr;
    // Frames before f are complete and are deleted here; the buffer of frame f was never obtained.
    if (source == nullptr) {
      for (int32_t k = 0; k < f; ++k) delete made[k];
      MemFree(made);
      return false;
    }
    // A page drawn at a lower resolution than the frame: the frame is rebuilt
    // at the page's resolution (a ratio below 1 is taken as 1).
    int32_t scale = std::max(1, int32_t(float(e->tgtW) / float(e->srcW)));
    // A 64-pixel target from a 32-pixel source gives scale 2, so a frame 100 wide is rebuilt 50
    // wide and a target offset of 10 becomes 5. Division may reach 0 for a tiny frame, hence the
    // minimum of 1.
    const int32_t w = std::max(1, e->frameW / scale), h = std::max(1, e->frameH / scale);
    auto* pixels = static_cast<uint32_t*>(MemAllocClear(size_t(w) * size_t(h) * 4));
    const int32_t ox = e->tgtX / scale, oy = e->tgtY / scale;
    for (int32_t row = 0; row < e->srcH; ++row) {
      int32_t y = oy + row;
      // Integer division can leave the source a little larger than the rebuilt frame, so rows and
      // columns outside it are dropped.
      if (y < 0 || y >= h) continue;
      for (int32_t col = 0; col < e->srcW; ++col) {
        int32_t x = ox + col;
        if (x < 0 || x >= w) continue;
        memcpy(&pixels[int64_t(y) * w + x], source + (int64_t(row) * e->srcW + col) * 4, 4);
      }
    }
    MemFree(source);
    made[f] = new SpriteBitmap32(reinterpret_cast<const uint8_t*>(pixels), w, h);
    MemFree(pixels);
  }
  for (int32_t i = 0; i < bitmapCount; ++i) delete bitmaps[i];
  MemFree(bitmaps);
  bitmaps = made;
  bitmapCount = frameCount;
  return true;
}

// ---- per-pixel tests ------------------------------------------------------------------

bool PreciseCollision(CSprite* s1, int32_t frame1, const int32_t box1[4], int32_t x1, int32_t y1, float xscale1,
                      float yscale1, float angle1, CSprite* s2, int32_t frame2, const int32_t box2[4], int32_t x2,
                      int32_t y2, float xscale2, float yscale2, float angle2) {
  if (s1 == nullptr || s2 == nullptr || s1->frameCount <= 0 || s2->frameCount <= 0) return false;
  EngineStepScope mark(MARK_PRECISE_COLLISION);
  if (xscale1 == 0.0f || yscale1 == 0.0f || xscale2 == 0.0f || yscale2 == 0.0f) return false;
  // Must come before the maps are built: MaskFrame answers 0 while no masks are unpacked, which
  // would pin every frame to the first mask.
  s1->UnpackMasks();
  s2->UnpackMasks();
  const int32_t left = std::max(box1[0], box2[0]), right = std::min(box1[2], box2[2]);
  const int32_t top = std::max(box1[1], box2[1]), bottom = std::min(box1[3], box2[3]);
  if (left > right || top > bottom) return false;
  // One turned sprite puts both on the rotated form, so that the pair is rounded by the same rule.
  const bool rotated = angle1 != 0.0f || angle2 != 0.0f;
  PixelMap a(s1, frame1, x1, y1, xscale1, yscale1, angle1, rotated);
  PixelMap b(s2, frame2, x2, y2, xscale2, yscale2, angle2, rotated);
  const bool unscaled = a.ix == 1.0f && a.iy == 1.0f && b.ix == 1.0f && b.iy == 1.0f;
  if (angle1 == 0.0f && angle2 == 0.0f && unscaled) a.plain = b.plain = true;
  // The counters are 64-bit because `right` or `bottom` may be the largest int32, where a 32-bit
  // counter would overflow before the loop could end.
  for (int64_t x = left; x <= right; ++x)
    for (int64_t y = top; y <= bottom; ++y)
      if (a.Solid(x, y) && b.Solid(x, y)) return true;
  return false;
}

bool CSprite::PointCollision(int32_t frame, int32_t x, int32_t y, int32_t px, int32_t py, float xscale, float yscale,
                             float angle) {
  UnpackMasks();
  // Without masks there is nothing finer than the box, so the answer is a hit. The caller is
  // expected to have tested the box, which this method does not receive.
  if (!masksReady) return true;
  if (frameCount <= 0) return false;
  // A tiny angle is snapped to exactly 0, giving sine 0 and cosine 1. The fast form is refused, as
  // the test goes straight to General.
  ShapeMap map(this, frame, x, y, xscale, yscale, std::fabs(angle) < 0.0001f ? 0.0f : angle, false);
  return map.General(float(px), float(py));
}

bool CSprite::RectangleCollision(int32_t frame, const int32_t box[4], int32_t x, int32_t y, int32_t left, int32_t top,
                                 int32_t right, int32_t bottom, float xscale, float yscale, float angle) {
  UnpackMasks();
  if (!masksReady) return true;
  if (frameCount <= 0) return false;
  int32_t o[4];
  // Corners may be given in any order; Overlap sorts them and clips to the instance's box, which
  // bounds the pixels visited.
  if (!Overlap(box, left, top, right, bottom, o)) return false;
  ShapeMap map(this, frame, x, y, xscale, yscale, angle, true);
  for (int64_t px = o[0]; px <= o[2]; ++px)
    for (int64_t py = o[1]; py <= o[3]; ++py)
      if (map.Solid(px, py)) return true;
  return false;
}

bool CSprite::EllipseCollision(int32_t frame, const int32_t box[4], int32_t x, int32_t y, int32_t left, int32_t top,
                               int32_t right, int32_t bottom, float xscale, float yscale, float angle) {
  UnpackMasks();
  if (!masksReady) return true;
  if (frameCount <= 0) return false;
  // In 64 bits: the shape's corners may lie at the ends of the integer range.
  const float cx = float((int64_t{left} + right) / 2), cy = float((int64_t{top} + bottom) / 2);
  // Halves are whole numbers: a shape from 10 to 20 has centre 15 and radius 5, so its end pixel
  // 10 lies at exactly -1 and still counts on the centre row.
  const float rx = float((int64_t{right} - left) / 2), ry = float((int64_t{bottom} - top) / 2);
  int32_t o[4];
  if (!Overlap(box, left, top, right, bottom, o)) return false;
  ShapeMap map(this, frame, x, y, xscale, yscale, angle, true);
  for (int64_t px = o[0]; px <= o[2]; ++px) {
    const float qx = (float(px) - cx) / rx;
    for (int64_t py = o[1]; py <= o[3]; ++py) {
      const float qy = (float(py) - cy) / ry;
      // A zero radius gives 0 / 0 on the centre line, which is not outside.
      if (qx * qx + qy * qy > 1.0f) continue;
      if (map.Solid(px, py)) return true;
    }
  }
  return false;
}

bool CSprite::LineCollision(int32_t frame, const int32_t box[4], int32_t x, int32_t y, int32_t x1, int32_t y1,
                            int32_t x2, int32_t y2, float xscale, float yscale, float angle) {
  // A straight horizontal or vertical line is a rectangle one pixel thick. Taking it out here also
  // keeps the divisions below from having a zero length.
  if (x1 == x2 || y1 == y2)
    return RectangleCollision(frame, box, x, y, std::min(x1, x2), std::min(y1, y2), std::max(x1, x2),
                              std::max(y1, y2), xscale, yscale, angle);
  UnpackMasks();
  if (!masksReady) return true;
  if (frameCount <= 0) return false;
  // Samples fall between pixels across the line's main direction, so the integer fast form is not
  // used.
  ShapeMap map(this, frame, x, y, xscale, yscale, angle, false);
  // Distances in 64 bits: the ends may lie more than 2^31 apart, at either
  // end of the int32 range.
  if (std::abs(int64_t{x2} - x1) < std::abs(int64_t{y2} - y1)) {
    // Sampled once per row, from the end with the lower y.
    const int64_t ylo = std::min(y1, y2), yhi = std::max(y1, y2);
    // These are the x values at the low-y and high-y ends, not the smaller and larger x. From
    // (10,0) to (4,12), row 6 gives 10 + 6 * -6 / 12 = 7.
    const float xlo = float(y1 < y2 ? x1 : x2), xhi = float(y1 < y2 ? x2 : x1);
    for (int64_t py = std::max<int64_t>(ylo, box[1]); py <= std::min<int64_t>(yhi, box[3]); ++py) {
      float lx = xlo + float(py - ylo) * (xhi - xlo) / float(yhi - ylo);
      if (map.General(lx, float(py))) return true;
    }
  } else {
    // Stepping along the longer axis gives one sample in each column and leaves no gaps; equal
    // distances come here too. The range is clipped to the box along this axis, and General
    // rejects samples that miss the frame on the other.
    const int64_t xlo = std::min(x1, x2), xhi = std::max(x1, x2);
    const float ylo = float(x1 < x2 ? y1 : y2), yhi = float(x1 < x2 ? y2 : y1);
    for (int64_t px = std::max<int64_t>(xlo, box[0]); px <= std::min<int64_t>(xhi, box[2]); ++px) {
      float ly = ylo + float(px - xlo) * (yhi - ylo) / float(xhi - xlo);
      if (map.General(float(px), ly)) return true;
    }
  }
  return false;
}

// ---- the instance side's per-pixel hooks ------------------------------------------------

namespace {

// Puts a box into the left, top, right, bottom order that the tests index as 0 to 3.
struct BoxWords {
  int32_t w[4];
  explicit BoxWords(const InstanceBBox* box) : w{box->left, box->top, box->right, box->bottom} {}
};

bool HookPoint(int32_t sprite, int32_t image, const InstanceBBox* /*box*/, int32_t x, int32_t y, int32_t px,
               int32_t py, float xscale, float yscale, float angle) {
  CSprite* s = Sprite_Get(sprite);
  // A missing sprite counts as a hit, the same answer as a sprite without masks.
  return s == nullptr || s->PointCollision(image, x, y, px, py, xscale, yscale, angle);
}

bool HookShape(int shape, int32_t sprite, int32_t image, const InstanceBBox* box, int32_t x, int32_t y, int32_t x1,
               int32_t y1, int32_t x2, int32_t y2, float xscale, float yscale, float angle) {
  CSprite* s = Sprite_Get(sprite);
  if (s == nullptr) return true;
  BoxWords words(box);
  const int32_t* b = words.w;
  switch (shape) {
    case 0:
      return s->RectangleCollision(image, b, x, y, x1, y1, x2, y2, xscale, yscale, angle);
    case 1:
      // The ellipse gets sorted corners. The line below keeps its ends as paired, since sorting x
      // and y separately could flip its slope.
      return s->EllipseCollision(image, b, x, y, std::min(x1, x2), std::min(y1, y2), std::max(x1, x2),
                                 std::max(y1, y2), xscale, yscale, angle);
    default:
      return s->LineCollision(image, b, x, y, x1, y1, x2, y2, xscale, yscale, angle);
  }
}

bool HookPrecise(int32_t spriteA, int32_t imageA, const InstanceBBox* boxA, int32_t xa, int32_t ya, float xscaleA,
                 float yscaleA, float angleA, int32_t spriteB, int32_t imageB, const InstanceBBox* boxB, int32_t xb,
                 int32_t yb, float xscaleB, float yscaleB, float angleB) {
  // The temporary boxes last until the call has returned, so passing their arrays is valid. A
  // missing sprite gives false here, unlike in the point and shape hooks.
  return PreciseCollision(Sprite_Get(spriteA), imageA, BoxWords(boxA).w, xa, ya, xscaleA, yscaleA, angleA,
                          Sprite_Get(spriteB), imageB, BoxWords(boxB).w, xb, yb, xscaleB, yscaleB, angleB);
}

}  // namespace

// Fills in three entries of the caller's table, which must not be null, and leaves the rest
// untouched.
void Sprite_RegisterCollisionServices(InstanceResourceHooks* resources) {
  resources->precisePoint = HookPoint;
  resources->preciseShape = HookShape;
  resources->preciseCollision = HookPrecise;
}
