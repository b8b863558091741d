// TBitmap and BitmapLoader: header-plus-rows images (see Graphics_Bitmap.h).
#include "Graphics/Graphics_Bitmap.h"

#include <cstring>

#include "Graphics/Graphics_Image.h"
#include "Platform/MemoryManager.h"
#include "Support/MemoryStream.h"

namespace {

// Block offsets of the header fields (the file without its "BM").
constexpr int kOffPixelData = 8;
// Offsets here are two lower than in a BMP file on disk: the width at file offset 18 sits at block
// offset 16.
constexpr int kOffHeaderSize = 12;
constexpr int kOffWidth = 16;
constexpr int kOffHeight = 20;
constexpr int kOffPlanes = 24;
constexpr int kOffBitCount = 26;
constexpr int kOffCompression = 28;

// Copying through memcpy lets p be unaligned. The bytes are taken in the machine's own order, so
// the little-endian fields of a BMP read correctly only on a little-endian machine.
uint32_t Get32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}
uint16_t Get16(const uint8_t* p) {
  uint16_t v;
  memcpy(&v, p, 2);
  return v;
}
void Put32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }
void Put16(uint8_t* p, uint16_t v) { memcpy(p, &v, 2); }

// The caller must supply at least kBitmapHeaderSize bytes. Clearing them first makes the fields
// that are not set below read as zero. The pixel offset counts from the start of the block, which
// is why blocks built here go through TakeHeader with a signature length of 0.
void WriteMemoryHeader(uint8_t* block, int width, int height, int bits) {
  memset(block, 0, kBitmapHeaderSize);
  Put32(block + kOffPixelData, kBitmapHeaderSize);
  Put32(block + kOffHeaderSize, 40);
  Put32(block + kOffWidth, static_cast<uint32_t>(width));
  Put32(block + kOffHeight, static_cast<uint32_t>(height));
  Put16(block + kOffPlanes, 1);
  Put16(block + kOffBitCount, static_cast<uint16_t>(bits));
  Put32(block + kOffCompression, 0);
}

// Inverse of Bitmap_FormatFromBitCount; the two switches must stay in step, or a header written by
// GetScanLine would read back as another format.
int BitsOf(int format) {
  switch (format) {
    case kBitmap1: return 1;
    case kBitmap4: return 4;
    case kBitmap8: return 8;
    case kBitmap15: return 15;
    case kBitmap16: return 16;
    case kBitmap24: return 24;
    default: return 32;
  }
}

// The caller owns the returned bitmap. A failed read is deleted here, so a null result leaves
// nothing to free.
TBitmap* LoadStreamBitmap(MemoryStream* stream) {
  auto* bitmap = new TBitmap();
  if (!bitmap->LoadFromStream(stream)) {
    delete bitmap;
    return nullptr;
  }
  return bitmap;
}

}  // namespace

// A bit count that is not listed, such as 2, is treated as 32, and TakeHeader then requires four
// bytes for each pixel.
int Bitmap_FormatFromBitCount(int bits) {
  switch (bits) {
    case 1: return kBitmap1;
    case 4: return kBitmap4;
    case 8: return kBitmap8;
    case 15: return kBitmap15;
    case 16: return kBitmap16;
    case 24: return kBitmap24;
    default: return kBitmap32;
  }
}

// TBitmap steps from one row to the next by this number of bytes. Formats of 15 and 16 bits both
// take two bytes a pixel, so 10 pixels need 20 bytes, against 30 at 24 bits.
int Bitmap_RowSize(int format, int width) {
  switch (format) {
    case kBitmap1: return width / 8;
    case kBitmap4: return width / 2;
    case kBitmap8: return width;
    case kBitmap15:
    case kBitmap16: return 2 * width;
    case kBitmap24: return 3 * width;
    default: return 4 * width;
  }
}

// --- TBitmap ------------------------------------------------------------------------

TBitmap::~TBitmap() { ResetBlock(); }

// Both pointers go together because pixels_ points into block_. Width, height and format stay, so
// a later GetScanLine can build a blank block of the same shape.
void TBitmap::ResetBlock() {
  if (block_ != nullptr) MemFree(block_);
  block_ = nullptr;
  pixels_ = nullptr;
  blockSize_ = 0;
}

// Fields are written only after the tests have passed. On failure they keep their old values, and
// the callers clear the sizes themselves.
bool TBitmap::TakeHeader(int signatureBytes) {
  if (block_ == nullptr || blockSize_ < kBitmapHeaderSize) return false;
  const uint32_t offset = Get32(block_ + kOffPixelData);
  const int32_t width = static_cast<int32_t>(Get32(block_ + kOffWidth));
  const int32_t height = static_cast<int32_t>(Get32(block_ + kOffHeight));
  const int format = Bitmap_FormatFromBitCount(Get16(block_ + kOffBitCount));
  // Width and height are read as signed, so a negative height, which BMP uses for top-down rows,
  // is refused here.
  if (width <= 0 || height <= 0 || width > kImageMaxSide || height > kImageMaxSide) return false;
  const int rowSize = Bitmap_RowSize(format, width);
  // A loaded file's offset counts its 2-byte signature, which the block does not hold.
  if (offset < static_cast<uint32_t>(signatureBytes)) return false;
  // A file offset of 54 becomes 54 - 2 = 52 in the block, while a block built in memory stores 52
  // and passes 0 for the signature.
  const uint64_t start = offset - static_cast<uint32_t>(signatureBytes);
  // The start is tested first so that blockSize_ - start cannot wrap below zero, and the product
  // is taken in 64 bits so that it cannot overflow.
  if (start > static_cast<uint64_t>(blockSize_) ||
      static_cast<uint64_t>(rowSize) * static_cast<uint64_t>(height) > blockSize_ - start)
    return false;
  pixels_ = block_ + start;
  width_ = width;
  height_ = height;
  format_ = format;
  rowSize_ = rowSize;
  return true;
}

bool TBitmap::LoadFromStream(MemoryStream* stream) {
  // The old image goes first, so it is lost even when the new one fails to load.
  FreeData();
  if (stream == nullptr || stream->Left() < 2) return false;
  char signature[2];
  stream->ReadBytes(signature, 2);
  if (signature[0] != 'B' || signature[1] != 'M') return false;
  // The block is everything after the first two bytes of the stream's data, and the position moves
  // to the end once it is copied.
  const int64_t size = stream->GetSize() - 2;
  if (size < kBitmapHeaderSize || size > INT32_MAX) return false;
  block_ = static_cast<uint8_t*>(MemAlloc(static_cast<size_t>(size)));
  if (block_ == nullptr) return false;
  memcpy(block_, stream->GetData() + 2, static_cast<size_t>(size));
  blockSize_ = static_cast<int>(size);
  stream->SetPosition(stream->GetSize());
  if (!TakeHeader(2)) {
    ResetBlock();
    width_ = height_ = rowSize_ = 0;
    return false;
  }
  // Rows are stored bottom-up in the file.
  auto* row = static_cast<uint8_t*>(MemAlloc(static_cast<size_t>(rowSize_) + 1));
  // Swapping from both ends turns the image in place. With 5 rows, 0 and 4 swap, then 1 and 3, and
  // row 2 stays. The spare byte in the scratch row keeps its size above zero when rowSize_ is 0,
  // as for a 1-bit image 5 pixels wide.
  for (int top = 0, bottom = height_ - 1; top < bottom; ++top, --bottom) {
    uint8_t* a = pixels_ + static_cast<size_t>(top) * rowSize_;
    uint8_t* b = pixels_ + static_cast<size_t>(bottom) * rowSize_;
    memcpy(row, a, rowSize_);
    memcpy(a, b, rowSize_);
    memcpy(b, row, rowSize_);
  }
  MemFree(row);
  // Conversion copies pixels in their present order, so it has to follow the flip.
  if (format_ == kBitmap8) ConvertPalette8();
  ++changes_;
  return true;
}

void TBitmap::ConvertPalette8() {
  const uint32_t headerSize = Get32(block_ + kOffHeaderSize);
  const uint64_t paletteStart = 12ull + headerSize;  // after the file header part and the information header
  const uint64_t pixelStart = static_cast<uint64_t>(pixels_ - block_);
  const size_t n = static_cast<size_t>(width_) * height_;
  auto* fresh = static_cast<uint8_t*>(MemAlloc(n * 4 + kBitmapHeaderSize));
  memcpy(fresh, block_, kBitmapHeaderSize);
  Put16(fresh + kOffBitCount, 32);
  Put32(fresh + kOffPixelData, kBitmapHeaderSize);
  auto* out = reinterpret_cast<uint32_t*>(fresh + kBitmapHeaderSize);
  for (size_t i = 0; i < n; ++i) {
    // With a 40-byte information header the palette starts at 52, so index 3 reads bytes 64 to 67.
    // The fourth byte is ignored and the alpha is set to 255 below.
    const uint64_t entry = paletteStart + 4ull * pixels_[i];
    uint32_t colour = 0;
    // A palette entry outside the header area reads as black.
    if (entry + 4 <= pixelStart) {
      const uint8_t* e = block_ + entry;
      colour = e[0] | static_cast<uint32_t>(e[1]) << 8 | static_cast<uint32_t>(e[2]) << 16;
    }
    out[i] = colour | 0xFF000000u;
  }
  // The old block holds both the indices and the palette, so it can be freed only after the loop.
  MemFree(block_);
  block_ = fresh;
  blockSize_ = static_cast<int>(n * 4 + kBitmapHeaderSize);
  pixels_ = fresh + kBitmapHeaderSize;
  format_ = kBitmap32;
  rowSize_ = 4 * width_;
}

void TBitmap::SetWidth(int width) {
  width_ = width;
  rowSize_ = Bitmap_RowSize(format_, width_);
  ++changes_;
}

void TBitmap::SetHeight(int height) {
  height_ = height;
  ++changes_;
}

void TBitmap::SetPixelFormat(int format) {
  format_ = format;
  rowSize_ = Bitmap_RowSize(format_, width_);
  ++changes_;
}

// Storage is created on the first call, from the width, height and format set by then. To build a
// new image, set all three before calling this. The new pixels start as zero.
uint8_t* TBitmap::GetScanLine(int row, uint8_t** rowPointer, int* rowSize) {
  if (block_ == nullptr) {
    if (width_ < 0 || height_ < 0 || static_cast<int64_t>(rowSize_) * height_ > INT32_MAX - kBitmapHeaderSize)
      return nullptr;
    blockSize_ = rowSize_ * height_ + kBitmapHeaderSize;
    block_ = static_cast<uint8_t*>(MemAllocClear(static_cast<size_t>(blockSize_)));
    WriteMemoryHeader(block_, width_, height_, BitsOf(format_));
    pixels_ = block_ + kBitmapHeaderSize;
  }
  if (rowPointer != nullptr) {
    // A row outside the image gives a null row pointer, though the return value is still the first
    // pixel.
    const bool inside = row >= 0 && row < height_;
    *rowPointer = inside ? pixels_ + static_cast<size_t>(row) * rowSize_ : nullptr;
  }
  if (rowSize != nullptr) *rowSize = rowSize_;
  return pixels_;
}

void TBitmap::Assign(IBitmap* other) {
  FreeData();
  if (other == nullptr) return;
  width_ = other->GetWidth();
  height_ = other->GetHeight();
  auto* t = dynamic_cast<TBitmap*>(other);
  if (t != nullptr && t->block_ != nullptr) {
    block_ = static_cast<uint8_t*>(MemAlloc(static_cast<size_t>(t->blockSize_)));
    memcpy(block_, t->block_, static_cast<size_t>(t->blockSize_));
    blockSize_ = t->blockSize_;
    // The pointer is rebuilt from its distance into the source block, since the copy lies at
    // another address.
    pixels_ = block_ + (t->pixels_ - t->block_);
    width_ = t->width_;
    height_ = t->height_;
    format_ = t->format_;
    rowSize_ = t->rowSize_;
  }
  ++changes_;
}

void TBitmap::FreeData() {
  ResetBlock();
  ++changes_;
}

// Ownership of the block passes to the bitmap, even if its header is refused. It must come from
// MemAlloc because ResetBlock releases it with MemFree.
void TBitmap::AttachData(uint8_t* block, int size) {
  ResetBlock();
  block_ = block;
  blockSize_ = size;
  if (!TakeHeader(0)) {
    // A block that does not describe itself is kept but holds no image.
    width_ = height_ = rowSize_ = 0;
    pixels_ = nullptr;
  }
  format_ = kBitmap32;
  rowSize_ = 4 * width_;
  ++changes_;
}

IBitmap* Bitmap_Create() { return new TBitmap(); }

// --- BitmapLoader --------------------------------------------------------------------

BitmapLoader::~BitmapLoader() {
  if (block_ != nullptr) MemFree(block_);
}

// Each bitmap receives its own copy of the block because AttachData takes ownership. Changing or
// deleting one leaves the loader and the other bitmaps untouched.
IBitmap* BitmapLoader::CreateBitmap(int frame) {
  if (frame < 0 || frame >= frames_ || block_ == nullptr) return nullptr;
  auto* copy = static_cast<uint8_t*>(MemAlloc(static_cast<size_t>(size_)));
  memcpy(copy, block_, static_cast<size_t>(size_));
  auto* bitmap = new TBitmap();
  bitmap->AttachData(copy, size_);
  return bitmap;
}

BitmapLoader* BitmapLoader_FromPixels(const void* pixels, int width, int height) {
  if (pixels == nullptr || width <= 0 || height <= 0 || width > kImageMaxSide || height > kImageMaxSide) return nullptr;
  const size_t bytes = static_cast<size_t>(width) * height * 4;
  auto* block = static_cast<uint8_t*>(MemAlloc(bytes + kBitmapHeaderSize));
  WriteMemoryHeader(block, width, height, 32);
  memcpy(block + kBitmapHeaderSize, pixels, bytes);
  // The loader now owns the block and frees it in its destructor; the caller keeps its own pixels.
  return new BitmapLoader(block, static_cast<int>(bytes + kBitmapHeaderSize), 1);
}

void Bitmap_RegisterStreamLoader() { MemoryStream_SetBitmapLoader(LoadStreamBitmap); }
