// 32-bit frame bitmaps of sprites made at run time.
#include "Sprite/Sprite_Bitmap.h"

#include <algorithm>
#include <cstring>

#include "Platform/MemoryManager.h"

namespace {

uint32_t* NewPixels(int32_t width, int32_t height) {
  return static_cast<uint32_t*>(MemAllocClear(size_t(width) * size_t(height) * 4));
}

}  // namespace

SpriteBitmap32::SpriteBitmap32(const uint8_t* rgba, int32_t width, int32_t height) {
  if (rgba == nullptr || width <= 0 || height <= 0) return;
  pixels_ = NewPixels(width, height);
  memcpy(pixels_, rgba, size_t(width) * size_t(height) * 4);
  width_ = width;
  height_ = height;
}

SpriteBitmap32::SpriteBitmap32(const SpriteBitmap32& source, int32_t x, int32_t y, int32_t width, int32_t height) {
  // The sums are taken in 64 bits so that a large x or y cannot wrap round and pass the test.
  if (!source.IsValid() || x < 0 || y < 0 || width <= 0 || height <= 0 || int64_t(x) + width > source.width_ ||
      int64_t(y) + height > source.height_)
    return;
  pixels_ = NewPixels(width, height);
  width_ = width;
  height_ = height;
  for (int32_t row = 0; row < height; ++row)
    memcpy(pixels_ + int64_t(row) * width, source.pixels_ + int64_t(y + row) * source.width_ + x, size_t(width) * 4);
}

SpriteBitmap32::SpriteBitmap32(const SpriteBitmap32& other) {
  if (!other.IsValid()) return;
  pixels_ = NewPixels(other.width_, other.height_);
  memcpy(pixels_, other.pixels_, size_t(other.width_) * size_t(other.height_) * 4);
  width_ = other.width_;
  height_ = other.height_;
}

SpriteBitmap32::~SpriteBitmap32() { MemFree(pixels_); }

// The old pixels are freed before the new block is looked at, so the block passed in must not be
// the one this bitmap already holds.
void SpriteBitmap32::Adopt(uint8_t* rgba, int32_t width, int32_t height) {
  MemFree(pixels_);
  pixels_ = nullptr;
  width_ = height_ = 0;
  if (rgba == nullptr || width <= 0 || height <= 0) {
    MemFree(rgba);
    return;
  }
  pixels_ = reinterpret_cast<uint32_t*>(rgba);
  width_ = width;
  height_ = height;
}

void SpriteBitmap32::RemoveBackground() {
  if (!IsValid()) return;
  // The key has its top byte cleared, so the comparison ignores alpha, and storing the key in a
  // matching pixel also sets its alpha to 0.
  const uint32_t key = Pixel(0, height_ - 1) & 0xFFFFFF;
  const int64_t n = int64_t(width_) * height_;
  for (int64_t i = 0; i < n; ++i)
    if ((pixels_[i] & 0xFFFFFF) == key) pixels_[i] = key;
  BleedColours();
}

// Gives each pixel of alpha 0 the colour of its first neighbour that is not fully transparent,
// tried left, right, above, below. Its alpha stays 0, so a pixel filled here is no source for the
// next one and colours spread by one pixel per call.
void SpriteBitmap32::BleedColours() {
  if (!IsValid()) return;
  for (int32_t y = 0; y < height_; ++y) {
    for (int32_t x = 0; x < width_; ++x) {
      uint32_t& p = pixels_[int64_t(y) * width_ + x];
      if (Pixel_Alpha(p) != 0) continue;
      const int32_t nx[4] = {x - 1, x + 1, x, x};
      const int32_t ny[4] = {y, y, y - 1, y + 1};
      for (int k = 0; k < 4; ++k) {
        if (nx[k] < 0 || nx[k] >= width_ || ny[k] < 0 || ny[k] >= height_) continue;
        uint32_t q = Pixel(nx[k], ny[k]);
        if (Pixel_Alpha(q) == 0) continue;
        p = q & 0xFFFFFF;
        break;
      }
    }
  }
}

// Each pixel of alpha 0 takes 32 off the alpha of the pixels around it, diagonals included. A
// pixel of alpha 255 beside three such pixels ends at 159. The scan works in place, so a pixel
// brought to 0 before its turn counts as transparent when reached.
void SpriteBitmap32::SmoothEdges() {
  if (!IsValid()) return;
  for (int32_t y = 0; y < height_; ++y) {
    for (int32_t x = 0; x < width_; ++x) {
      if (Pixel_Alpha(Pixel(x, y)) != 0) continue;
      for (int32_t v = std::max(0, y - 1); v <= std::min(height_ - 1, y + 1); ++v)
        for (int32_t u = std::max(0, x - 1); u <= std::min(width_ - 1, x + 1); ++u) {
          uint32_t& q = pixels_[int64_t(v) * width_ + u];
          // The test leaves alphas below 32 as they are and keeps the subtraction from wrapping;
          // the colour bytes are not touched.
          if (q >= 0x20000000u) q -= 0x20000000u;
        }
    }
  }
}

void SpriteBitmap32::SetAlphaFromBitmap(const SpriteBitmap32& other) {
  if (!IsValid() || !other.IsValid()) return;
  const int32_t w = std::min(width_, other.width_);
  const int32_t h = std::min(height_, other.height_);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint32_t o = other.Pixel(x, y);
      // The plain mean of the three colour bytes, rounded down: 255, 128 and 0 give 127. The other
      // bitmap's own alpha plays no part.
      uint32_t grey = ((o & 0xFF) + ((o >> 8) & 0xFF) + ((o >> 16) & 0xFF)) / 3;
      uint32_t& p = pixels_[int64_t(y) * width_ + x];
      p = (p & 0xFFFFFF) | (std::min(Pixel_Alpha(p), grey) << 24);
    }
}

void SpriteBitmap32::Stretch(int32_t width, int32_t height) {
  if (!IsValid() || width <= 0 || height <= 0 || (width == width_ && height == height_)) return;
  uint32_t* fresh = NewPixels(width, height);
  // The products are taken in 64 bits and divided rounding down: widening 2 pixels to 4 reads
  // columns 0, 0, 1, 1, and narrowing 4 to 2 reads 0 and 2.
  for (int32_t i = 0; i < height; ++i)
    for (int32_t j = 0; j < width; ++j)
      fresh[int64_t(i) * width + j] = Pixel(int32_t(int64_t(j) * width_ / width), int32_t(int64_t(i) * height_ / height));
  MemFree(pixels_);
  pixels_ = fresh;
  width_ = width;
  height_ = height;
}

SpriteRect SpriteBitmap32::GetOpaqueBounds() const {
  if (!IsValid()) return SpriteRect{0, 0, 0, 0};
  // Starts inside out so that the first visible pixel sets all four sides. A bitmap with none
  // keeps these values: 4 x 3 gives 3, 2, 0, 0. Right and bottom name the last visible pixel, not
  // one past it.
  SpriteRect r{width_ - 1, height_ - 1, 0, 0};
  for (int32_t y = 0; y < height_; ++y)
    for (int32_t x = 0; x < width_; ++x) {
      if (Pixel_Alpha(Pixel(x, y)) == 0) continue;
      r.left = std::min(r.left, x);
      r.top = std::min(r.top, y);
      r.right = std::max(r.right, x);
      r.bottom = std::max(r.bottom, y);
    }
  return r;
}
