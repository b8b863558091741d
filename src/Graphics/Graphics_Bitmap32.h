// CBitmap32: the in-memory 32-bit image that sprites and backgrounds keep for
// frames that came from files, streams or scripts. Pixels are row-major, top
// row first, alpha in the top byte; a pixel at most 0x00FFFFFF is transparent.
//
// Invariants: a valid bitmap with pixels has byteLength = width x height x 4;
// an invalid one has no pixels and every operation on it does nothing. Sizes
// taken from data are bounded by the data and the image limits before any
// allocation.
#pragma once

#include <cstdint>

class IBitmap;
class MemoryStream;
class TBitmap;

struct BitmapBounds {
  int32_t left, top, right, bottom;
};

class CBitmap32 {
 public:
  CBitmap32() = default;
  explicit CBitmap32(MemoryStream* stream);  // a stream record (version 800 or 540)
  CBitmap32(const CBitmap32& other);
  CBitmap32(int width, int height, uint32_t colour);                        // filled, opaque
  CBitmap32(int width, int height, uint32_t colour1, uint32_t colour2, int kind);  // gradient
  CBitmap32(IBitmap* bitmap, bool removeBackground, bool smooth, bool keepAlpha);
  virtual ~CBitmap32();
  CBitmap32& operator=(const CBitmap32&) = delete;

  bool InitFromSubRect(const CBitmap32& source, int x, int y, int width, int height);
  bool InitFromBitmap(IBitmap* bitmap, bool removeBackground, bool smooth);
  bool InitFromBitmap32(IBitmap* bitmap, bool removeBackground, bool smooth);
  bool InitFromBitmapAny(IBitmap* bitmap, bool removeBackground, bool smooth);

  void RemoveBackground();
  void BleedColours();
  void SmoothEdges();
  void SetAlphaFromBitmap(const CBitmap32* other);
  void SetAlpha(uint8_t alpha);
  void Stretch(int width, int height);
  BitmapBounds* GetOpaqueBounds() const;  // the caller deletes it
  TBitmap* CreateBitmap24() const;
  TBitmap* CreateBitmap32() const;
  void Assign(const CBitmap32& other);
  void FreeData();
  void WriteToStream(MemoryStream* stream) const;

  bool IsValid() const { return valid_; }
  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }
  int GetByteLength() const { return byteLength_; }
  uint32_t* GetPixels() const { return pixels_; }
  uint32_t Pixel(int x, int y) const { return pixels_[static_cast<int64_t>(y) * width_ + x]; }

 private:
  bool Allocate(int width, int height);  // zeroed pixels; false (invalid) for a bad size
  void InitGradient(int width, int height, uint32_t colour1, uint32_t colour2, int kind);

  bool valid_ = false;
  int width_ = 0, height_ = 0;
  int byteLength_ = 0;
  uint32_t* pixels_ = nullptr;
};

// The Windows-style colour 0x00BBGGRR as the 0xAARRGGBB pixels the filled and
// gradient forms compose (alpha 255).
inline uint32_t Bitmap32_FromColour(uint32_t colour) {
  return 0xFF000000u | (colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF);
}
