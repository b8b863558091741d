// Device-independent bitmaps: TBitmap holds an image as a BMP-style header
// block followed by pixel rows of 1 to 32 bits (rows top-down once loaded), and
// BitmapLoader hands out one image made from 32-bit pixels. These are plain
// memory images with no GL behind them, so the resources below the graphics
// back end (backgrounds, sprites, fonts) build and convert them directly.
//
// Invariants: a block is at least 52 bytes when present; `pixels` points into
// it and every row access stays inside it (a header whose sizes would reach
// past the block loads nothing).
#pragma once

#include <cstddef>
#include <cstdint>

class MemoryStream;

// Pixel format codes.
enum BitmapFormat : int {
  kBitmap1 = 1, kBitmap4 = 2, kBitmap8 = 3, kBitmap15 = 4, kBitmap16 = 5, kBitmap24 = 6, kBitmap32 = 7
};
int Bitmap_FormatFromBitCount(int bits);
int Bitmap_RowSize(int format, int width);

// Blocks built in memory: a 52-byte header (pixel data offset 52, header size
// 40, planes 1, 32 bits, no compression), then the pixels.
constexpr int kBitmapHeaderSize = 52;

class IBitmap {
 public:
  virtual ~IBitmap() = default;
  virtual bool LoadFromStream(MemoryStream* stream) = 0;
  virtual void SetWidth(int width) = 0;
  virtual int GetWidth() = 0;
  virtual void SetHeight(int height) = 0;
  virtual int GetHeight() = 0;
  virtual void SetPixelFormat(int format) = 0;
  virtual int GetPixelFormat() = 0;
  virtual uint8_t* GetScanLine(int row, uint8_t** rowPointer, int* rowSize) = 0;
  virtual void ReleaseScanLine() {}
  virtual void Assign(IBitmap* other) = 0;
  virtual void FreeData() = 0;
  virtual IBitmap* GetAttachedBitmap() { return nullptr; }
  virtual void AttachData(uint8_t* block, int size) = 0;
};

class TBitmap : public IBitmap {
 public:
  TBitmap() = default;
  ~TBitmap() override;
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  bool LoadFromStream(MemoryStream* stream) override;
  void SetWidth(int width) override;
  int GetWidth() override { return width_; }
  void SetHeight(int height) override;
  int GetHeight() override { return height_; }
  void SetPixelFormat(int format) override;
  int GetPixelFormat() override { return format_; }
  uint8_t* GetScanLine(int row, uint8_t** rowPointer, int* rowSize) override;
  void Assign(IBitmap* other) override;
  void FreeData() override;
  void AttachData(uint8_t* block, int size) override;

  const uint8_t* Block() const { return block_; }
  int BlockSize() const { return blockSize_; }
  int RowSize() const { return rowSize_; }
  int ChangeCount() const { return changes_; }

 private:
  void ResetBlock();
  bool TakeHeader(int signatureBytes);  // reads sizes and format from the block's header
  void ConvertPalette8();

  uint8_t* block_ = nullptr;
  uint8_t* pixels_ = nullptr;
  int blockSize_ = 0;
  int format_ = kBitmap32;
  int width_ = 0, height_ = 0;
  int rowSize_ = 0;
  int changes_ = -1;
};

IBitmap* Bitmap_Create();

class IBitmapLoader {
 public:
  virtual ~IBitmapLoader() = default;
  virtual bool TakesFramesWhole() { return false; }
  virtual int GetFrameCount() = 0;
  virtual IBitmap* CreateBitmap(int frame) = 0;
};

class BitmapLoader : public IBitmapLoader {
 public:
  BitmapLoader(uint8_t* block, int size, int frames) : block_(block), size_(size), frames_(frames) {}
  ~BitmapLoader() override;
  BitmapLoader(const BitmapLoader&) = delete;
  BitmapLoader& operator=(const BitmapLoader&) = delete;
  int GetFrameCount() override { return frames_; }
  IBitmap* CreateBitmap(int frame) override;

 private:
  uint8_t* block_;
  int size_;
  int frames_;
};

// One frame of width x height 32-bit pixels (copied); null for a bad size.
BitmapLoader* BitmapLoader_FromPixels(const void* pixels, int width, int height);

// The bitmap reader that MemoryStream::ReadBitmap uses.
void Bitmap_RegisterStreamLoader();
