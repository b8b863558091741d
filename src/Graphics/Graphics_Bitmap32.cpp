// CBitmap32: construction, conversion and the pixel operations (see the header).
#include "Graphics/Graphics_Bitmap32.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Base/Console.h"
#include "Graphics/Graphics_Bitmap.h"
#include "Graphics/Graphics_Image.h"
#include "Platform/MemoryManager.h"
#include "Support/MemoryStream.h"

namespace {

// The first integer of a record selects its layout. A plain record holds width, height, a byte
// count and raw pixels; a packed one holds a valid flag, width, height and a compressed stream.
// WriteToStream produces only the packed kind.
constexpr int32_t kStreamVersionPlain = 800;
constexpr int32_t kStreamVersionPacked = 540;

// True when the alpha byte is zero, whatever the colour bits hold: 0x00123456 counts as
// transparent, 0x01000000 does not.
bool Transparent(uint32_t p) { return p <= 0x00FFFFFFu; }

// Blends the three low bytes separately, with t as the weight of c2. Adding 0.5 before the floor
// rounds to nearest, so 0 and 255 at t = 0.5 give 128. The top byte of the result stays zero.
uint32_t Mix(uint32_t c1, uint32_t c2, double t) {
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const double a = (c1 >> shift) & 0xFF, b = (c2 >> shift) & 0xFF;
    const double v = std::floor(b * t + a * (1.0 - t) + 0.5);
    out |= static_cast<uint32_t>(std::clamp(v, 0.0, 255.0)) << shift;
  }
  return out;
}

// A bitmap the game makes may be as large as a texture can be.
bool SizeAllowed(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= kImageMaxSide && height <= kImageMaxSide;
}

// A record read from a stream also keeps to the decoders' pixel count, as any
// image read from outside data does.
bool RecordSizeAllowed(int64_t width, int64_t height) {
  // SizeAllowed runs first and bounds both sides before they are multiplied.
  return SizeAllowed(width, height) && width * height <= kImageMaxPixels;
}

}  // namespace

// Old pixels are released before the size is tested, so any failure leaves an empty, invalid
// bitmap. Because FreeData looks at pixels_, a constructor that calls this needs that pointer to
// start as null. Cleared memory means that pixels nobody fills stay transparent black.
bool CBitmap32::Allocate(int width, int height) {
  FreeData();
  if (!SizeAllowed(width, height)) return false;
  const size_t bytes = static_cast<size_t>(width) * height * 4;
  pixels_ = static_cast<uint32_t*>(MemAllocClear(bytes));
  if (pixels_ == nullptr) return false;
  valid_ = true;
  width_ = width;
  height_ = height;
  byteLength_ = static_cast<int>(bytes);
  return true;
}

CBitmap32::~CBitmap32() { FreeData(); }

void CBitmap32::FreeData() {
  if (pixels_ != nullptr) MemFree(pixels_);
  pixels_ = nullptr;
  byteLength_ = 0;
  width_ = height_ = 0;
  valid_ = false;
}

CBitmap32::CBitmap32(MemoryStream* stream) {
  if (stream == nullptr) return;
  const int32_t version = stream->ReadInt32();
  if (version == kStreamVersionPlain) {
    const int32_t width = stream->ReadInt32();
    const int32_t height = stream->ReadInt32();
    if (!RecordSizeAllowed(width, height)) {
      ReleaseConsole.Output("Bitmap record: size %d x %d is not a valid image size\n", width, height);
      return;
    }
    uint32_t count = 0;
    // The count comes from the stream, so it is compared with the bytes left before any memory is
    // taken.
    if (stream->ReadBytes(&count, 4) != 4 || count > static_cast<uint64_t>(stream->Left())) {
      ReleaseConsole.Output("Bitmap record: its pixel data runs past the end of the stream\n");
      return;
    }
    if (!Allocate(width, height)) return;
    // The stored count need not match the image. A 2 x 2 image holds 16 bytes: a count of 20 reads
    // 16 and skips 4, so the stream ends up after the record, while a count of 8 leaves the last
    // two pixels transparent.
    const int64_t take = std::min<int64_t>(count, byteLength_);
    stream->ReadBytes(pixels_, take);
    stream->SetPosition(stream->GetPosition() + (static_cast<int64_t>(count) - take));
  } else if (version == kStreamVersionPacked) {
    // A zero flag marks an invalid bitmap, for which WriteToStream stores nothing further.
    if (stream->ReadInt32() == 0) return;
    const int32_t width = stream->ReadInt32();
    const int32_t height = stream->ReadInt32();
    if (!RecordSizeAllowed(width, height)) {
      ReleaseConsole.Output("Bitmap record: size %d x %d is not a valid image size\n", width, height);
      return;
    }
    // The packed data is read before allocation, so it has already been taken from the stream if
    // Allocate fails. The returned stream belongs to this constructor and is deleted on both
    // paths.
    MemoryStream* packed = stream->ReadCompressedStream();
    if (!Allocate(width, height)) {
      delete packed;
      return;
    }
    if (packed != nullptr) {
      // Taking the smaller size keeps the copy inside both buffers; if the data is short, the rest
      // stays zero.
      memcpy(pixels_, packed->GetData(), static_cast<size_t>(std::min<int64_t>(packed->GetSize(), byteLength_)));
      delete packed;
    }
  }
}

CBitmap32::CBitmap32(const CBitmap32& other) { Assign(other); }

void CBitmap32::Assign(const CBitmap32& other) {
  // Without this test, assigning a bitmap to itself would free the pixels it is about to copy.
  if (&other == this) return;
  FreeData();
  if (!other.valid_) return;
  // A bitmap can be valid and have a size but no pixels. That state is copied as it is, without
  // allocating, and the pixel operations below test pixels_ because of it.
  if (other.pixels_ == nullptr) {
    valid_ = true;
    width_ = other.width_;
    height_ = other.height_;
    return;
  }
  if (Allocate(other.width_, other.height_)) memcpy(pixels_, other.pixels_, static_cast<size_t>(byteLength_));
}

CBitmap32::CBitmap32(int width, int height, uint32_t colour) {
  // Zero and negative sides are raised to 1, so a request for 0 x 5 makes a 1 x 5 bitmap. Only a
  // side that is too large or a failed allocation leaves it empty.
  if (!Allocate(std::max(width, 1), std::max(height, 1))) return;
  const uint32_t p = Bitmap32_FromColour(colour);
  std::fill(pixels_, pixels_ + static_cast<size_t>(width_) * height_, p);
}

CBitmap32::CBitmap32(int width, int height, uint32_t colour1, uint32_t colour2, int kind) {
  InitGradient(std::max(width, 1), std::max(height, 1), colour1, colour2, kind);
}

// Works out a weight t for each pixel, where 0 gives c1 and values near 1 approach c2. Kind 0 runs
// left to right, 1 top to bottom, 2 from all edges inward, 3 in nested ellipses, 4 from the left
// and right sides inward, and 5 from top and bottom inward. Any other kind fills with opaque
// black.
void CBitmap32::InitGradient(int w, int h, uint32_t c1, uint32_t c2, int kind) {
  if (!Allocate(w, h)) return;
  auto put = [&](int x, int y, double t) { pixels_[static_cast<size_t>(y) * w + x] = Bitmap32_FromColour(Mix(c1, c2, t)); };
  const double half = std::min(w, h) / 2.0;
  switch (kind) {
    case 0:
    case 1:
    case 2:
    case 4:
    case 5:
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          // The weight never reaches 1. For kind 0 and a width of 4 it takes 0, 0.25, 0.5 and
          // 0.75; for kind 4 and a width of 5 the middle column gets 2 / 2.5 = 0.8.
          double t = 0;
          if (kind == 0) t = static_cast<double>(x) / w;
          if (kind == 1) t = static_cast<double>(y) / h;
          if (kind == 2) t = std::min({x, w - 1 - x, y, h - 1 - y}) / half;
          if (kind == 4) t = std::min(x, w - 1 - x) / (w / 2.0);
          if (kind == 5) t = std::min(y, h - 1 - y) / (h / 2.0);
          put(x, y, t);
        }
      break;
    case 3: {
      // Ring i is the ellipse inside the box inset by i; the rings nest, so
      // each pixel takes the colour of the innermost ring that holds it.
      auto inside = [&](int x, int y, int i) {
        // The box test comes first. It fails for every pixel once i reaches half the shorter side,
        // so the radii below are never zero when they are used as divisors.
        if (x < i || x >= w - i || y < i || y >= h - i) return false;
        const double rx = (w - 2.0 * i) / 2.0, ry = (h - 2.0 * i) / 2.0;
        const double dx = (x - w / 2.0) / rx, dy = (y - h / 2.0) / ry;
        return dx * dx + dy * dy <= 1.0;
      };
      const int rings = static_cast<int>(std::ceil(half));  // i < min(w, h) / 2
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          // Nesting allows a binary search instead of trying each ring. In a 4 x 4 image, pixel
          // (2, 2) starts with lo = -1 and hi = 2, passes rings 0 and 1, and ends with lo = 1,
          // giving t = 1 / 2 = 0.5. A corner pixel ends with lo = -1 and takes the first colour.
          int lo = -1, hi = rings;  // inside(lo) holds (or lo = -1), inside(hi) fails
          while (hi - lo > 1) {
            const int mid = (lo + hi) / 2;
            if (inside(x, y, mid)) lo = mid; else hi = mid;
          }
          if (lo < 0) put(x, y, 0.0); else put(x, y, lo / half);
        }
      break;
    }
    default:
      std::fill(pixels_, pixels_ + static_cast<size_t>(w) * h, 0xFF000000u);
      break;
  }
}

CBitmap32::CBitmap32(IBitmap* bitmap, bool removeBackground, bool smooth, bool keepAlpha) {
  // With keepAlpha the source must be 32-bit and its alpha is copied, while removeBackground and
  // smooth are ignored. Otherwise the pixels are made opaque first and the two options apply.
  if (keepAlpha)
    InitFromBitmap32(bitmap, false, false);
  else
    InitFromBitmap(bitmap, removeBackground, smooth);
}

// The source must be another bitmap: this one is emptied first, so passing itself returns false.
// The rectangle has to lie wholly inside the source, and it is not clipped. The sums use 64 bits
// so that a large x or width cannot wrap past the test.
bool CBitmap32::InitFromSubRect(const CBitmap32& source, int x, int y, int width, int height) {
  FreeData();
  if (!source.valid_ || source.pixels_ == nullptr || x < 0 || y < 0 || width <= 0 || height <= 0 ||
      static_cast<int64_t>(x) + width > source.width_ || static_cast<int64_t>(y) + height > source.height_)
    return false;
  if (!Allocate(width, height)) return false;
  for (int row = 0; row < height; ++row)
    memcpy(pixels_ + static_cast<size_t>(row) * width, source.pixels_ + static_cast<size_t>(y + row) * source.width_ + x,
           static_cast<size_t>(width) * 4);
  return true;
}

bool CBitmap32::InitFromBitmap(IBitmap* bitmap, bool removeBackground, bool smooth) {
  FreeData();
  if (bitmap == nullptr) return false;
  const int format = bitmap->GetPixelFormat();
  // An 8-bit file loaded through TBitmap was already turned into 32 bits by ConvertPalette8, so it
  // takes this direct route.
  if (format == kBitmap24 || format == kBitmap32) return InitFromBitmapAny(bitmap, removeBackground, smooth);
  TBitmap converted;
  converted.Assign(bitmap);
  const int after = converted.GetPixelFormat();
  if (after != kBitmap24 && after != kBitmap32) return false;
  return InitFromBitmapAny(&converted, removeBackground, smooth);
}

// Reads three or four bytes a pixel, ignores any fourth byte and sets alpha to 255. Rows are
// reached from row 0 by the stride, so the source must keep them one after another at that
// distance.
bool CBitmap32::InitFromBitmapAny(IBitmap* bitmap, bool removeBackground, bool smooth) {
  FreeData();
  if (bitmap == nullptr) return false;
  const int w = bitmap->GetWidth(), h = bitmap->GetHeight();
  const int bytes = bitmap->GetPixelFormat() == kBitmap24 ? 3 : 4;
  uint8_t* row = nullptr;
  int stride = 0;
  if (!SizeAllowed(w, h) || bitmap->GetScanLine(0, &row, &stride) == nullptr || row == nullptr ||
      stride < w * bytes)
    return false;
  if (!Allocate(w, h)) return false;
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = row + static_cast<size_t>(y) * stride;
    uint32_t* d = pixels_ + static_cast<size_t>(y) * w;
    for (int x = 0; x < w; ++x, s += bytes)
      d[x] = s[0] | static_cast<uint32_t>(s[1]) << 8 | static_cast<uint32_t>(s[2]) << 16 | 0xFF000000u;
  }
  bitmap->ReleaseScanLine();
  if (removeBackground) {
    RemoveBackground();
    if (smooth) SmoothEdges();
  }
  return true;
}

bool CBitmap32::InitFromBitmap32(IBitmap* bitmap, bool removeBackground, bool smooth) {
  FreeData();
  if (bitmap == nullptr) return false;
  // When there is an attached bitmap, its content is assigned into the caller's bitmap, so the
  // argument itself changes.
  if (IBitmap* attached = bitmap->GetAttachedBitmap()) bitmap->Assign(attached);
  if (bitmap->GetPixelFormat() != kBitmap32) return false;
  const int w = bitmap->GetWidth(), h = bitmap->GetHeight();
  uint8_t* row = nullptr;
  int stride = 0;
  if (!SizeAllowed(w, h) || bitmap->GetScanLine(0, &row, &stride) == nullptr || row == nullptr || stride < w * 4)
    return false;
  if (!Allocate(w, h)) return false;
  // Whole pixels are copied, alpha included, unlike in InitFromBitmapAny. Copying row by row
  // allows a source stride wider than the image.
  for (int y = 0; y < h; ++y)
    memcpy(pixels_ + static_cast<size_t>(y) * w, row + static_cast<size_t>(y) * stride, static_cast<size_t>(w) * 4);
  bitmap->ReleaseScanLine();
  if (removeBackground) {
    RemoveBackground();
    if (smooth) SmoothEdges();
  }
  return true;
}

void CBitmap32::RemoveBackground() {
  if (!valid_ || pixels_ == nullptr) return;
  // The key is the colour of the bottom-left pixel, as row 0 is the top. Alpha is masked off, so
  // with a key of 0xFF00FF the pixel 0xFFFF00FF matches and becomes 0x00FF00FF.
  const uint32_t key = pixels_[static_cast<size_t>(height_ - 1) * width_] & 0xFFFFFFu;
  const size_t n = static_cast<size_t>(width_) * height_;
  for (size_t i = 0; i < n; ++i)
    if ((pixels_[i] & 0xFFFFFFu) == key) pixels_[i] = key;
  BleedColours();
}

// Gives each transparent pixel the colour of its first visible neighbour, trying left, right,
// above and below, so the key colour no longer lies directly beside visible pixels. Alpha stays
// zero, so a filled pixel never serves as a source for the next one and colour spreads by one
// pixel only. Neighbours outside the image count as transparent.
void CBitmap32::BleedColours() {
  if (!valid_ || pixels_ == nullptr) return;
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) {
      uint32_t& p = pixels_[static_cast<size_t>(y) * width_ + x];
      if (!Transparent(p)) continue;
      const uint32_t candidates[4] = {x >= 1 ? Pixel(x - 1, y) : 0u, x < width_ - 1 ? Pixel(x + 1, y) : 0u,
                                      y >= 1 ? Pixel(x, y - 1) : 0u, y < height_ - 1 ? Pixel(x, y + 1) : 0u};
      for (uint32_t c : candidates)
        if (!Transparent(c)) {
          p = c & 0xFFFFFFu;
          break;
        }
    }
}

// Each transparent pixel takes 0x20 of alpha from every pixel in the 3 x 3 area around it, so the
// loss adds up: an opaque pixel touching three transparent ones drops from 255 to 159.
void CBitmap32::SmoothEdges() {
  if (!valid_ || pixels_ == nullptr) return;
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) {
      if (!Transparent(Pixel(x, y))) continue;
      for (int yy = std::max(0, y - 1); yy <= std::min(height_ - 1, y + 1); ++yy)
        for (int xx = std::max(0, x - 1); xx <= std::min(width_ - 1, x + 1); ++xx) {
          uint32_t& q = pixels_[static_cast<size_t>(yy) * width_ + xx];
          // The test stops the subtraction from wrapping. An opaque pixel can fall only to 0x1F
          // after seven steps, so it never becomes transparent and spreads the effect further.
          if (q >= 0x20000000u) q -= 0x20000000u;
        }
    }
}

// Uses the average of the other bitmap's three colour bytes as a mask. The smaller of mask and
// present alpha wins, so this can only lower alpha: bytes 255, 128 and 1 average 128, and an
// opaque pixel drops to 128. Pixels outside the shared area keep their alpha.
void CBitmap32::SetAlphaFromBitmap(const CBitmap32* other) {
  if (!valid_ || pixels_ == nullptr || other == nullptr || other->pixels_ == nullptr) return;
  const int w = std::min(width_, other->width_), h = std::min(height_, other->height_);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t o = other->Pixel(x, y);
      const uint32_t grey = ((o & 0xFF) + (o >> 8 & 0xFF) + (o >> 16 & 0xFF)) / 3;
      uint32_t& p = pixels_[static_cast<size_t>(y) * width_ + x];
      p = (p & 0xFFFFFFu) | std::min(p >> 24, grey) << 24;
    }
}

// Overwrites every alpha value, so pixels that were transparent show their stored colour again if
// alpha is above zero.
void CBitmap32::SetAlpha(uint8_t alpha) {
  if (!valid_ || pixels_ == nullptr) return;
  const size_t n = static_cast<size_t>(width_) * height_;
  for (size_t i = 0; i < n; ++i) pixels_[i] = (pixels_[i] & 0xFFFFFFu) | static_cast<uint32_t>(alpha) << 24;
}

// Picks one source pixel for each target pixel, without blending. Going from 4 columns to 2 takes
// columns 0 and 2; from 2 to 4 takes 0, 0, 1, 1. A refused size or failed allocation leaves the
// bitmap as it was.
void CBitmap32::Stretch(int width, int height) {
  if (!valid_ || pixels_ == nullptr || (width == width_ && height == height_) || !SizeAllowed(width, height)) return;
  auto* fresh = static_cast<uint32_t*>(MemAlloc(static_cast<size_t>(width) * height * 4));
  if (fresh == nullptr) return;
  for (int i = 0; i < height; ++i)
    for (int j = 0; j < width; ++j)
      fresh[static_cast<size_t>(i) * width + j] =
          Pixel(static_cast<int>(static_cast<int64_t>(j) * width_ / width), static_cast<int>(static_cast<int64_t>(i) * height_ / height));
  // Pixel reads the old buffer with the old width, so the fields are replaced only after the loop.
  MemFree(pixels_);
  pixels_ = fresh;
  width_ = width;
  height_ = height;
  byteLength_ = width * height * 4;
}

// The caller owns the result. Right and bottom are inclusive, and faintly visible pixels count
// too. Without pixels all four values are 0.
BitmapBounds* CBitmap32::GetOpaqueBounds() const {
  auto* b = new BitmapBounds{0, 0, 0, 0};
  if (!valid_ || pixels_ == nullptr || width_ == 0 || height_ == 0) return b;
  *b = {width_ - 1, height_ - 1, 0, 0};
  // The bounds start inside out so that the first visible pixel sets them all. A wholly
  // transparent image keeps that state, which callers can tell by left > right when it is wider
  // than one pixel.
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x)
      if (!Transparent(Pixel(x, y))) {
        b->left = std::min(b->left, x);
        b->right = std::max(b->right, x);
        b->top = std::min(b->top, y);
        b->bottom = std::max(b->bottom, y);
      }
  return b;
}

TBitmap* CBitmap32::CreateBitmap24() const {
  if (!valid_ || pixels_ == nullptr) return nullptr;
  auto* out = new TBitmap();
  // Format and size must be set before GetScanLine, which allocates the block from them. Alpha is
  // dropped in the copy, and the caller owns the new bitmap.
  out->SetPixelFormat(kBitmap24);
  out->SetWidth(width_);
  out->SetHeight(height_);
  uint8_t* row = nullptr;
  int stride = 0;
  out->GetScanLine(0, &row, &stride);
  for (int y = 0; y < height_; ++y) {
    uint8_t* d = row + static_cast<size_t>(y) * stride;
    for (int x = 0; x < width_; ++x, d += 3) {
      const uint32_t p = Pixel(x, y);
      d[0] = p & 0xFF;
      d[1] = p >> 8 & 0xFF;
      d[2] = p >> 16 & 0xFF;
    }
  }
  return out;
}

TBitmap* CBitmap32::CreateBitmap32() const {
  if (!valid_ || pixels_ == nullptr) return nullptr;
  auto* out = new TBitmap();
  out->SetPixelFormat(kBitmap32);
  out->SetWidth(width_);
  out->SetHeight(height_);
  uint8_t* row = nullptr;
  out->GetScanLine(0, &row, nullptr);
  // One copy is enough because both sides hold rows of 4 * width bytes with no gap.
  memcpy(row, pixels_, static_cast<size_t>(byteLength_));
  return out;
}

// The order of fields must match the packed branch of the stream constructor. An invalid bitmap
// ends after its zero flag, and a valid one without pixels writes its size and then an empty
// source stream.
void CBitmap32::WriteToStream(MemoryStream* stream) const {
  if (stream == nullptr) return;
  stream->WriteInt32(kStreamVersionPacked);
  stream->WriteInt32(valid_ ? 1 : 0);
  if (!valid_) return;
  stream->WriteInt32(width_);
  stream->WriteInt32(height_);
  MemoryStream source;
  if (pixels_ != nullptr) MemoryStream_Attach(&source, pixels_, byteLength_);
  stream->WriteCompressedStream(&source);
}
