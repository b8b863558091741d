// SpriteBitmap32: a frame held in memory as 32-bit pixels, four bytes each in the
// byte order the image decoders give (red, green, blue, alpha), so a pixel read
// as one little-endian word has its alpha in the top byte. Sprites made at run
// time keep their frames in these; textures are made from the pixels as they
// are.
//
// A bitmap is valid when it has pixels; the operations on an invalid bitmap do
// nothing.
#pragma once

#include <cstdint>

struct SpriteRect {
  int32_t left, top, right, bottom;
};

class SpriteBitmap32 {
 public:
  SpriteBitmap32() = default;
  // A copy of width x height pixels (rows top-down, 4 bytes each); null or a
  // size below 1 gives an invalid bitmap.
  SpriteBitmap32(const uint8_t* rgba, int32_t width, int32_t height);
  // The sub-rectangle of a source; invalid when it leaves the source.
  SpriteBitmap32(const SpriteBitmap32& source, int32_t x, int32_t y, int32_t width, int32_t height);
  ~SpriteBitmap32();
  SpriteBitmap32(const SpriteBitmap32& other);
  SpriteBitmap32& operator=(const SpriteBitmap32&) = delete;
  // Takes a memory-manager block of width x height pixels as the bitmap's own
  // (no copy); null or a size below 1 frees it and leaves the bitmap invalid.
  void Adopt(uint8_t* rgba, int32_t width, int32_t height);

  bool IsValid() const { return pixels_ != nullptr; }
  int32_t GetWidth() const { return width_; }
  int32_t GetHeight() const { return height_; }
  uint32_t* GetData() { return pixels_; }
  const uint32_t* GetData() const { return pixels_; }
  uint32_t Pixel(int32_t x, int32_t y) const { return pixels_[int64_t(y) * width_ + x]; }

  // The colour of the bottom-left pixel becomes transparent wherever it is.
  void RemoveBackground();
  void BleedColours();
  void SmoothEdges();
  // alpha = min(alpha, grey level of the other's pixel) over the common area.
  void SetAlphaFromBitmap(const SpriteBitmap32& other);
  // Nearest lower sample.
  void Stretch(int32_t width, int32_t height);
  // The pixels with alpha not 0, from (width - 1, height - 1, 0, 0); all zero
  // for an invalid bitmap.
  SpriteRect GetOpaqueBounds() const;

 private:
  uint32_t* pixels_ = nullptr;
  int32_t width_ = 0;
  int32_t height_ = 0;
};

// Alpha of a pixel word.
inline uint32_t Pixel_Alpha(uint32_t pixel) { return pixel >> 24; }
