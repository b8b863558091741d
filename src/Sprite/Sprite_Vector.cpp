// The vector sprite loader: reads the items, timeline and masks of vector data
// (from the sprite chunk or a ".zqs" file), checking every count and index
// against the data, makes the textures of bitmap items and gradient fills, and
// sets the sprite's size, bounds and radius.
#include "Sprite/Sprite_Vector.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Base/Console.h"
#include "IO/LoadSave.h"
#include "Platform/MemoryManager.h"
#include "Sprite/Sprite_Class.h"

namespace {

// Turns a block of vector data into items, style groups, fills and frames, and hands them to a
// sprite with its size, bounds and collision masks. VectorData_Parse moves one Reader through the
// data from front to back; after the first failure the Reader returns zeros, so helpers can read
// runs of words without testing each one. Textures are made and freed through these shared hooks,
// which must be set before a load and still suit the textures alive when data is freed. LoadVector
// replaces a sprite's old data only after parsing has succeeded.
VectorTextureHooks g_hooks{};

constexpr float kUnit = 0.05f;  // one vector unit in pixels
// The most elements any one array may claim: more than the data could hold
// is refused by the size check anyway; this only keeps the products small.
constexpr uint32_t kMaxElements = 0x4000000;

// Reads little-endian words from the data, remembering the first failure.
class Reader {
 public:
  // Keeps pointers to the data and the error text without copying either, so both must outlive the
  // reader.
  Reader(const uint8_t* data, size_t size, std::string* error) : data_(data), size_(size), error_(error) {}
  bool ok() const { return ok_; }
  size_t at() const { return at_; }
  size_t left() const { return ok_ ? size_ - at_ : 0; }
  // Only the first failure writes the error text; later ones would merely be its consequences. It
  // returns false so that a check can report and return in one statement.
  bool Fail(const char* what) {
    if (ok_) {
      char text[160];
      snprintf(text, sizeof text, "%s at byte %zu of %zu", what, at_, size_);
      *error_ = text;
    }
    ok_ = false;
    return false;
  }
  uint32_t Word() {
    // After a failure this gives 0 without moving, which turns later counts into 0 and lets
    // callers finish a run of reads before testing ok(). The position grows only by amounts
    // already checked, so it stays within the size.
    if (!ok_ || size_ - at_ < 4 || at_ > size_) {
      Fail("the vector data ends early");
      return 0;
    }
    uint32_t v;
    // Copied bytewise because the position in the caller's buffer need not be aligned for a 32-bit
    // read.
    memcpy(&v, data_ + at_, 4);
    at_ += 4;
    return v;
  }
  int32_t Int() { return static_cast<int32_t>(Word()); }
  float Float() {
    uint32_t w = Word();
    float f;
    memcpy(&f, &w, 4);
    return f;
  }
  // A count of elements of `words` words each that must fit in what is left.
  uint32_t Count(uint32_t words, const char* what) {
    uint32_t n = Word();
    if (!ok_) return 0;
    // Bounds a count before anything is sized by it: 10 elements of 2 words need 80 bytes still
    // unread. The product is taken in 64 bits, and `words` is the least an element takes, not
    // always its full length.
    if (n > kMaxElements || uint64_t(n) * words * 4 > size_ - at_) {
      char text[120];
      snprintf(text, sizeof text, "%s count %u runs past the data", what, n);
      Fail(text);
      return 0;
    }
    return n;
  }
  // `n` bytes padded to a multiple of 4; null when they do not fit.
  const uint8_t* Bytes(uint64_t n) {
    // 5 bytes move the position by 8, and 8 bytes by 8. The padding must be present in the data
    // too, even at its very end. The pointer returned leads into the caller's buffer, and a length
    // of 0 gives a non-null one.
    uint64_t padded = (n + 3) & ~uint64_t(3);
    if (!ok_ || padded > size_ - at_) {
      Fail("a block of bytes runs past the data");
      return nullptr;
    }
    const uint8_t* p = data_ + at_;
    at_ += size_t(padded);
    return p;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
  std::string* error_;
  bool ok_ = true;
};

VectorMatrix ReadMatrix(Reader& r) {
  float w[9];
  // All nine words are read to keep the position right, but w[6] to w[8] are not used. The first
  // three words serve x and the next three y, so they are stored transposed, with the translation
  // in the last row. Unlike bounds, the translation is not scaled by kUnit.
  for (float& f : w) f = r.Float();
  VectorMatrix m{};
  m.m[0] = w[0], m.m[1] = w[3];  // row 0: a, c
  m.m[4] = w[1], m.m[5] = w[4];  // row 1: b, d
  m.m[10] = 1.0f;
  m.m[12] = w[2], m.m[13] = w[5];  // row 3: tx, ty
  m.m[15] = 1.0f;
  return m;
}

VectorBounds ReadBounds(Reader& r) {
  VectorBounds b;
  // The file order is both x limits and then both y limits. A stored 2000 becomes 100 pixels.
  b.xMin = r.Float() * kUnit;
  b.xMax = r.Float() * kUnit;
  b.yMin = r.Float() * kUnit;
  b.yMax = r.Float() * kUnit;
  return b;
}

void ReadPoints(Reader& r, uint32_t n, std::vector<VectorPoint>* out) {
  // Sized at once, so the caller must already have checked n against the data left. ReadTriangles
  // and ReadEdges rely on the same check.
  out->resize(n);
  for (VectorPoint& p : *out) p.x = r.Float(), p.y = r.Float();
}
void ReadTriangles(Reader& r, uint32_t n, std::vector<VectorTriangle>* out) {
  out->resize(n);
  for (VectorTriangle& t : *out) {
    // Each index takes a full word in the data but only its low 16 bits are stored; CheckIndices
    // tests the stored values.
    t.a = uint16_t(r.Word());
    t.b = uint16_t(r.Word());
    t.c = uint16_t(r.Word());
  }
}
void ReadEdges(Reader& r, uint32_t n, std::vector<VectorEdge>* out) {
  out->resize(n);
  for (VectorEdge& e : *out) e.a = uint16_t(r.Word()), e.b = uint16_t(r.Word());
}

// Triangles and fringe edges must name vertices the subshape has, and a
// fringe needs an offset for every vertex its edges name.
bool CheckIndices(Reader& r, const std::vector<VectorTriangle>& triangles, const std::vector<VectorEdge>& edges,
                  size_t vertices, size_t offsets, const char* part) {
  for (const VectorTriangle& t : triangles)
    if (t.a >= vertices || t.b >= vertices || t.c >= vertices) {
      char text[120];
      snprintf(text, sizeof text, "a %s triangle names a vertex beyond the %zu it has", part, vertices);
      return r.Fail(text);
    }
  // An edge needs both a vertex and an offset: with 10 vertices and 6 offsets it may name 0 to 5.
  // Without offsets no edge passes.
  const size_t limit = std::min(vertices, offsets);
  for (const VectorEdge& e : edges)
    if (e.a >= limit || e.b >= limit) {
      char text[120];
      snprintf(text, sizeof text, "a %s fringe edge names a vertex beyond the %zu with offsets", part, limit);
      return r.Fail(text);
    }
  return true;
}

// The first word picks the layout of the rest. The fill returned belongs to the style group that
// receives it and is released by VectorData_Free. An unknown kind gives null after that one word,
// and code that walks the fills must allow for it.
VectorFill* ReadFill(Reader& r, int32_t version, const std::vector<VectorItem>& items) {
  const int32_t kind = r.Int();
  if (kind == kVectorFillSolid) {
    auto* f = new VectorFill;
    f->kind = kind;
    f->colour = r.Word();
    return f;
  }
  if (kind == kVectorFillGradient) {
    auto* f = new VectorFill;
    f->kind = kind;
    f->gradientKind = r.Int();
    if (version >= 8) f->pageEntry = r.Int();
    f->matrix = ReadMatrix(r);
    const uint32_t stops = r.Count(2, "gradient stop");
    f->stops.resize(stops);
    for (VectorGradientStop& s : f->stops) s.ratio = r.Int(), s.colour = r.Word();
    return f;
  }
  if (kind == kVectorFillBitmap) {
    auto* f = new VectorFill;
    f->kind = kind;
    f->flags = r.Int();
    f->bitmapId = r.Int();
    f->matrix = ReadMatrix(r);
    // Only items already read can be found, so a bitmap has to come before the shape that uses it.
    // Without a match bitmapItem keeps its initial value. The first item with the id wins.
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i].id == f->bitmapId) {
        f->bitmapItem = int32_t(i);
        break;
      }
    return f;
  }
  return nullptr;
}

void ReadSubShape(Reader& r, int32_t version, VectorSubShape* s) {
  s->spare = r.Int();
  s->fillIndex = r.Int();
  s->lineIndex = r.Int();
  // Older data has fewer counts: the fill fringe pair comes with version 5 and the line fringe
  // pair with version 6. Counts not read stay 0 and give empty arrays.
  uint32_t counts[9] = {};
  for (int i = 0; i < 5; ++i) counts[i] = r.Word();
  if (version >= 5) counts[5] = r.Word(), counts[6] = r.Word();
  if (version >= 6) counts[7] = r.Word(), counts[8] = r.Word();
  // Words per element, in the order the arrays are read below; the two must be changed together. 4
  // fill vertices and 2 fill triangles need 4 * 2 + 2 * 3 = 14 words, or 56 bytes.
  static const uint32_t kWords[9] = {2, 2, 3, 2, 3, 2, 2, 2, 2};
  uint64_t words = 0;
  for (int i = 0; i < 9; ++i) {
    if (counts[i] > kMaxElements) {
      r.Fail("a subshape array count is too large");
      return;
    }
    words += uint64_t(counts[i]) * kWords[i];
  }
  if (!r.ok()) return;
  // One check for the whole subshape before anything is allocated.
  if (words * 4 > r.left()) {
    r.Fail("a subshape's arrays run past the data");
    return;
  }
  ReadPoints(r, counts[0], &s->fillVertices);
  s->sparePairs.resize(counts[1]);
  for (uint32_t& p : s->sparePairs) {
    uint32_t a = r.Word() & 0xFFFF, b = r.Word() & 0xFFFF;
    // The first value goes into the low half and the second into the high half: 1 and 2 give
    // 0x00020001.
    p = a | (b << 16);
  }
  ReadTriangles(r, counts[2], &s->fillTriangles);
  ReadPoints(r, counts[3], &s->lineVertices);
  ReadTriangles(r, counts[4], &s->lineTriangles);
  ReadEdges(r, counts[5], &s->fillFringeEdges);
  ReadPoints(r, counts[6], &s->fillFringeOffsets);
  ReadEdges(r, counts[7], &s->lineFringeEdges);
  ReadPoints(r, counts[8], &s->lineFringeOffsets);
  if (!r.ok()) return;
  // The result is dropped on purpose: a failed check is remembered by the reader, where the parser
  // sees it.
  CheckIndices(r, s->fillTriangles, s->fillFringeEdges, s->fillVertices.size(), s->fillFringeOffsets.size(), "fill") &&
      CheckIndices(r, s->lineTriangles, s->lineFringeEdges, s->lineVertices.size(), s->lineFringeOffsets.size(),
                   "line");
}

// Each subshape's fill index must name a fill of its group (or be -1), its
// line index a line colour.
bool CheckGroup(Reader& r, const VectorStyleGroup& g) {
  for (const VectorSubShape& s : g.subShapes) {
    // Null fills of unknown kind count here as well, because they hold their place in the list and
    // keep later indices right.
    if (s.fillIndex < -1 || (s.fillIndex >= 0 && size_t(s.fillIndex) >= g.fills.size()))
      return r.Fail("a subshape names a fill its style group does not have");
    if (s.lineIndex < -1 || (s.lineIndex >= 0 && size_t(s.lineIndex) >= g.lineColours.size()))
      return r.Fail("a subshape names a line colour its style group does not have");
  }
  return true;
}

int32_t MakeTexture(const uint8_t* rgba, int32_t w, int32_t h) {
  // -1 stands for no texture, and VectorData_Free passes such ids over. Without a create hook the
  // data still loads, just without textures.
  if (g_hooks.create == nullptr || w <= 0 || h <= 0) return -1;
  return g_hooks.create(rgba, w, h);
}

void ReadBitmap(Reader& r, int32_t version, const uint8_t* tables, size_t tablesSize, VectorItem* item) {
  const int32_t kind = r.Int();
  item->width = r.Int();
  item->height = r.Int();
  // From version 8 on the item names a page entry and carries no pixel blocks, so reading on would
  // eat into the next item.
  if (version >= 8) {
    item->pageEntry = r.Int();
    return;
  }
  const uint32_t s1 = r.Word(), s2 = r.Word(), s3 = r.Word();
  // The three blocks lie back to back and are padded once as a whole: sizes 10, 3 and 0 take 16
  // bytes, not 12 + 4 + 0 computed one by one. The sum is taken in 64 bits so that large sizes
  // cannot wrap.
  const uint8_t* block = r.Bytes(uint64_t(s1) + s2 + s3);
  if (block == nullptr) return;
  int32_t w = 0, h = 0;
  std::vector<uint8_t> pixels = VectorBitmap_Decode(kind, item->width, item->height, block, s1, block + s1, s2,
                                                    block + s1 + s2, s3, tables, tablesSize, &w, &h);
  // An image that cannot be decoded does not fail the sprite; the item simply gets no texture.
  if (pixels.empty()) return;
  item->width = w;
  item->height = h;
  // Made before the rest of the record has been checked, so when a later read fails
  // VectorData_Free has to release it.
  item->textureId = MakeTexture(pixels.data(), w, h);
}

}  // namespace

// The hooks are copied, so the caller's struct need not live on; null switches them all off.
void Vector_SetTextureHooks(const VectorTextureHooks* hooks) { g_hooks = hooks != nullptr ? *hooks : VectorTextureHooks{}; }
const VectorTextureHooks& Vector_TextureHooks() { return g_hooks; }

uint32_t VectorGradient_Sample(const VectorFill& g, int32_t r) {
  if (g.stops.empty()) return 0;
  r = std::clamp(r, 0, 255);
  // Values outside the stops take the nearest end's colour: the first stop's here, the last one's
  // after the walk. A single stop therefore colours the whole range.
  if (r < g.stops[0].ratio) return g.stops[0].colour;
  size_t i = 1;
  while (i < g.stops.size() && g.stops[i].ratio < r) ++i;
  if (i >= g.stops.size()) return g.stops.back().colour;
  const VectorGradientStop &a = g.stops[i - 1], &b = g.stops[i];
  // Ratios come from the file as they stand: in 64 bits, and the weight kept
  // within the two stops, however far apart or out of order they are.
  const int64_t t = a.ratio == b.ratio ? 0
                                       : std::clamp((int64_t(r) - a.ratio) * 256 / (int64_t(b.ratio) - a.ratio),
                                                    int64_t{0}, int64_t{256});
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const int64_t hi = (b.colour >> shift) & 0xFF, lo = (a.colour >> shift) & 0xFF;
    // Each half is cut to an integer on its own. Between 0xFF000000 at 0 and 0xFFFFFFFF at 255, r
    // = 128 gives t = 128, so a colour byte becomes 127 and alpha 127 + 127 = 254.
    const int64_t v = (hi * t) / 256 + (lo * (256 - t)) / 256;
    out |= uint32_t(v & 0xFF) << shift;
  }
  return out;
}

// Kind 0 gives a strip of 256 samples and kind 1 a 64 by 64 square. Another kind gives no pixels
// and a size of 0 by 0, and the parser then makes no texture.
std::vector<uint32_t> VectorGradient_Pixels(const VectorFill& g, int32_t* width, int32_t* height) {
  std::vector<uint32_t> pixels;
  *width = *height = 0;
  if (g.gradientKind == 0) {
    *width = 256, *height = 1;
    pixels.resize(256);
    for (int i = 0; i < 256; ++i) pixels[i] = VectorGradient_Sample(g, i);
  } else if (g.gradientKind == 1) {
    *width = *height = 64;
    pixels.resize(64 * 64);
    for (int i = 0; i < 64; ++i)
      for (int j = 0; j < 64; ++j) {
        const float d = std::sqrt(float((i - 31) * (i - 31) + (j - 31) * (j - 31)));
        // The centre is pixel (31, 31), and a distance of 31 reaches 255. At distance 15 the
        // sample is 123; the corner (0, 0) gives 360, which VectorGradient_Sample clamps to 255.
        pixels[i * 64 + j] = VectorGradient_Sample(g, int32_t(d / 31.0f * 255.0f));
      }
  }
  return pixels;
}

// Returns four bytes a pixel, or an empty vector when the image cannot be used. Kinds 0 to 4 go
// through the decode hook, which also decides their size; 5 and 8 look up a palette; 6, 7 and 9
// are taken as plain pixels.
std::vector<uint8_t> VectorBitmap_Decode(int32_t kind, int32_t width, int32_t height, const uint8_t* image,
                                         size_t imageSize, const uint8_t* alpha, size_t alphaSize,
                                         const uint8_t* palette, size_t paletteSize, const uint8_t* tables,
                                         size_t tablesSize, int32_t* outWidth, int32_t* outHeight) {
  std::vector<uint8_t> pixels;
  *outWidth = width, *outHeight = height;
  auto decode = [&](const uint8_t* data, size_t size) {
    if (g_hooks.decode == nullptr || size == 0 || size > 0x7FFFFFFF) return;
    int32_t w = 0, h = 0;
    // The hook passes ownership of its buffer, which is released with MemFree, so it must allocate
    // in the matching way.
    uint8_t* p = g_hooks.decode(data, int32_t(size), &w, &h);
    if (p == nullptr) return;
    pixels.assign(p, p + size_t(w) * size_t(h) * 4);
    MemFree(p);
    *outWidth = w, *outHeight = h;
  };
  if (kind < 0 || kind > 9) return pixels;
  if (kind <= 4) {
    if (kind == 0 && tablesSize > 0) {
      // The shared tables are put in front of the image so that the hook receives one continuous
      // stream.
      std::vector<uint8_t> joined(tables, tables + tablesSize);
      joined.insert(joined.end(), image, image + imageSize);
      decode(joined.data(), joined.size());
    } else {
      decode(image, imageSize);
    }
    if (kind == 2 && !pixels.empty() && alphaSize > 4) {
      // A 32-bit length, then zlib data whose bytes are the alpha of pixels
      // 0, 1, 2 ...; a short block leaves the rest as decoded.
      std::vector<uint8_t> bytes(pixels.size() / 4);
      z_stream z{};
      if (inflateInit(&z) == Z_OK) {
        z.next_in = const_cast<Bytef*>(alpha + 4);
        // The first four bytes are skipped and the length in them is not used. avail_out is the
        // pixel count, so longer alpha data stops there and cannot write past the image.
        z.avail_in = uInt(std::min<size_t>(alphaSize - 4, 0x7FFFFFFF));
        z.next_out = bytes.data();
        z.avail_out = uInt(bytes.size());
        inflate(&z, Z_FINISH);
        // total_out, not the result of inflate, says how many bytes are valid, so a damaged stream
        // still supplies the alpha it yielded before the fault.
        for (uLong i = 0; i < z.total_out; ++i) pixels[i * 4 + 3] = bytes[i];
        inflateEnd(&z);
      }
    }
    if (pixels.empty()) ReleaseConsole.Output("Vector sprite: an image of kind %d could not be decoded\n", kind);
    return pixels;
  }
  // At most 67108864 pixels, which 8192 by 8192 just reaches. The product is taken in 64 bits
  // because two int32 sizes could overflow before the test.
  if (width <= 0 || height <= 0 || int64_t(width) * height > (int64_t(1) << 26)) return pixels;
  const size_t count = size_t(width) * size_t(height);
  if (kind == 5 || kind == 8) {
    // Each row is padded to a multiple of 4: a width of 5 takes 8 bytes, so 5 by 3 pixels need 24.
    const size_t stride = (size_t(width) + 3) & ~size_t(3);
    if (imageSize < stride * size_t(height)) {
      ReleaseConsole.Output("Vector sprite: a %dx%d palette image holds only %zu bytes\n", width, height, imageSize);
      return pixels;
    }
    const size_t entries = paletteSize / 4;
    pixels.assign(count * 4, 0);
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) {
        const uint8_t index = image[size_t(y) * stride + size_t(x)];
        // An index beyond the palette leaves the pixel at its zero fill.
        if (index < entries) memcpy(&pixels[(size_t(y) * width + x) * 4], palette + size_t(index) * 4, 4);
      }
    return pixels;
  }
  // Dividing the size avoids a product that might overflow; bytes beyond the last pixel are
  // ignored.
  if (imageSize / 4 < count) {
    ReleaseConsole.Output("Vector sprite: a %dx%d image holds only %zu bytes\n", width, height, imageSize);
    return pixels;
  }
  pixels.assign(image, image + count * 4);
  return pixels;
}

VectorSpriteData* VectorData_Parse(const uint8_t* data, size_t size, std::string* error, int32_t* widthOut,
                                   int32_t* heightOut, std::vector<std::vector<uint8_t>>* masksOut) {
  if (data == nullptr) {
    *error = "no vector data";
    return nullptr;
  }
  Reader r(data, size, error);
  auto* v = new VectorSpriteData;
  const uint32_t header = r.Word();
  uint32_t tablesLength = header;
  // The top bit marks data with a version word: 0x80000010 means 16 bytes of tables with the
  // version in the next word. Without the bit the whole word is the table length and the version
  // keeps its default.
  if (header & 0x80000000u) {
    tablesLength = header & 0x7FFFFFFFu;
    v->version = r.Int();
  }
  const uint8_t* tables = tablesLength != 0 ? r.Bytes(tablesLength) : nullptr;
  const uint32_t itemCount = r.Count(2, "item");
  v->items.reserve(itemCount);
  for (uint32_t i = 0; i < itemCount && r.ok(); ++i) {
    VectorItem item;
    item.type = r.Int();
    item.id = r.Int();
    if (item.type == kVectorItemBitmap) {
      ReadBitmap(r, v->version, tables, tables != nullptr ? tablesLength : 0, &item);
    } else if (item.type == kVectorItemShape) {
      for (int32_t& value : item.values) value = r.Int();
      const uint32_t groups = r.Count(3, "style group");
      item.styleGroups.resize(groups);
      for (VectorStyleGroup& g : item.styleGroups) {
        if (!r.ok()) break;
        const uint32_t fills = r.Count(1, "fill"), lines = r.Count(1, "line colour"),
                       subs = r.Count(3, "subshape");
        // Reading stops at the first failure, but the fills so far are already owned by the group.
        // Null fills are pushed too, so the subshapes' fill indices still match.
        for (uint32_t k = 0; k < fills && r.ok(); ++k) g.fills.push_back(ReadFill(r, v->version, v->items));
        g.lineColours.resize(lines);
        for (uint32_t& c : g.lineColours) c = r.Word();
        g.subShapes.resize(subs);
        for (VectorSubShape& s : g.subShapes) {
          if (!r.ok()) break;
          ReadSubShape(r, v->version, &s);
        }
        if (r.ok()) CheckGroup(r, g);
      }
    } else {
      // An item of another type stays as an empty entry, so the frames' item indices do not shift.
      // Only its two words are read.
      item.type = 0;
      item.id = 0;
    }
    // Runs even after a failed read: the item may hold fills and a texture, and VectorData_Free
    // reaches them only through this list.
    v->items.push_back(std::move(item));
  }
  v->timeline.value = r.Int();
  const uint32_t frames = r.Count(1, "frame");
  v->timeline.bounds = ReadBounds(r);
  const uint32_t masks = r.Word();
  *widthOut = r.Int();
  *heightOut = r.Int();
  v->timeline.frames.resize(r.ok() ? frames : 0);
  for (VectorFrame& f : v->timeline.frames) {
    if (!r.ok()) break;
    // Each item takes 25 words, so 3 items need at least 300 bytes to be left.
    const uint32_t items = r.Count(25, "frame item");
    f.bounds = ReadBounds(r);
    f.items.resize(r.ok() ? items : 0);
    for (VectorFrameItem& it : f.items) {
      it.shown = r.Int();
      it.itemIndex = r.Int();
      it.depth = r.Int();
      it.clipDepth = r.Int();
      for (int32_t& c : it.colourMultiply) c = r.Int();
      for (int32_t& c : it.colourAdd) c = r.Int();
      // Equal to colourAdd except for the first entry, which is always 0 here.
      it.fringeColourAdd[0] = 0;
      for (int k = 1; k < 4; ++k) it.fringeColourAdd[k] = it.colourAdd[k];
      it.bounds = ReadBounds(r);
      it.matrix = ReadMatrix(r);
      // The index is tested only for items that are shown; code using a hidden item's index has to
      // check it itself.
      if (r.ok() && it.shown != 0 && (it.itemIndex < 0 || size_t(it.itemIndex) >= v->items.size()))
        r.Fail("a frame places an item the sprite does not have");
    }
  }
  if (r.ok() && masks > kMaxElements) r.Fail("the mask count is too large");
  for (uint32_t m = 0; m < masks && r.ok(); ++m) {
    const uint32_t n = r.Word();
    const uint8_t* bytes = r.Bytes(n);
    // Copied out of the input, since the caller may free that buffer after loading.
    if (bytes != nullptr && masksOut != nullptr) masksOut->emplace_back(bytes, bytes + n);
  }
  // Failures in any of the helpers arrive here. What was built is freed, and the caller finds the
  // first reason in *error.
  if (!r.ok()) {
    VectorData_Free(v);
    return nullptr;
  }
  // Textures last, once the whole record is known to be sound.
  for (VectorItem& item : v->items)
    for (VectorStyleGroup& g : item.styleGroups)
      for (VectorFill* f : g.fills) {
        if (f == nullptr || f->kind != kVectorFillGradient) continue;
        int32_t w = 0, h = 0;
        std::vector<uint32_t> pixels = VectorGradient_Pixels(*f, &w, &h);
        if (!pixels.empty()) f->textureId = MakeTexture(reinterpret_cast<const uint8_t*>(pixels.data()), w, h);
      }
  return v;
}

void VectorData_Free(VectorSpriteData* v) {
  if (v == nullptr) return;
  for (VectorItem& item : v->items) {
    // Textures go back through the hooks in force now, not those in force when they were made. Ids
    // below 0 mean that there is nothing to free.
    if (item.textureId >= 0 && g_hooks.free != nullptr) g_hooks.free(item.textureId);
    for (VectorStyleGroup& g : item.styleGroups)
      for (VectorFill* f : g.fills) {
        if (f != nullptr && f->textureId >= 0 && g_hooks.free != nullptr) g_hooks.free(f->textureId);
        delete f;
      }
  }
  delete v;
}

// ---- the sprite's side ------------------------------------------------------------------

void CSprite::SetVectorMasks(const std::vector<std::vector<uint8_t>>& runs) {
  // The old masks go first, so a sprite that is not precise, or data without runs, ends up with
  // none. width, height and precise must therefore be set before the call.
  FreeMasks();
  if (runs.empty() || !precise) return;
  const size_t size = size_t(std::max(width, 0)) * size_t(std::max(height, 0));
  masks = static_cast<CollisionMask*>(MemAllocClear(sizeof(CollisionMask) * runs.size()));
  maskCount = int32_t(runs.size());
  for (size_t m = 0; m < runs.size(); ++m) {
    masks[m].size = int32_t(size);
    // Starts as all zeros, so runs that end early leave the remaining pixels clear. At least one
    // byte is allocated even for a sprite without area.
    masks[m].data = static_cast<uint8_t*>(MemAllocClear(std::max<size_t>(size, 1)));
    size_t at = 0;
    for (uint8_t b : runs[m]) {
      // The top bit is the pixel value and the low seven bits the length less one: 0x83 writes
      // four ones and 0x04 five zeros. Runs may cross row ends, and anything beyond the mask size
      // is dropped.
      const size_t n = size_t(b & 0x7F) + 1;
      const uint8_t value = b >> 7;
      for (size_t k = 0; k < n && at < size; ++k) masks[m].data[at++] = value;
    }
  }
  masksReady = true;
}

bool CSprite::LoadVector(const uint8_t* data, size_t size, int32_t xo, int32_t yo, bool fromFile) {
  if (data == nullptr) return false;
  std::string error;
  int32_t w = 0, h = 0;
  std::vector<std::vector<uint8_t>> runs;
  VectorSpriteData* v = VectorData_Parse(data, size, &error, &w, &h, &runs);
  if (v == nullptr) {
    ReleaseConsole.Output("Vector sprite %s: %s\n", name != nullptr ? name : "", error.c_str());
    return false;
  }
  // The old data is released only now, so a failed parse leaves the sprite as it was.
  FreeVectorData();
  vector = v;
  const VectorBounds& b = v->timeline.bounds;
  if (runs.empty()) {
    width = int32_t(b.xMax);
    height = int32_t(b.yMax);
    if (fromFile) precise = false;
  } else {
    width = w;
    height = h;
    // Must precede SetVectorMasks, which keeps no masks for a sprite that is not precise.
    if (fromFile) precise = true;
    SetVectorMasks(runs);
  }
  if (fromFile) {
    bboxMode = 0;
    preload = true;
  }
  // A sprite from the chunk that is not precise keeps the box and origin it already has; otherwise
  // both come from the timeline bounds and the arguments.
  if (fromFile || precise) {
    bbox[0] = int32_t(b.xMin);
    bbox[1] = int32_t(b.yMin);
    bbox[2] = int32_t(b.xMax);
    bbox[3] = int32_t(b.yMax);
    xOrigin = xo;
    yOrigin = yo;
  }
  frameCount = int32_t(v->timeline.frames.size());
  transparent = true;
  // The origin may lie at an end of the int32 range (sprite_add reads it
  // whole): the distances are taken in 64 bits and the radius is held within
  // the 32-bit integers.
  float radius = 0.0f;
  for (int32_t cx : {bbox[0], bbox[2]})
    for (int32_t cy : {bbox[1], bbox[3]}) {
      const float dx = float(int64_t(cx) - xOrigin), dy = float(int64_t(cy) - yOrigin);
      // The farthest corner of the box counts: a box from (0, 0) to (30, 40) with its origin at
      // (0, 0) gives 50.
      radius = std::max(radius, std::sqrt(dx * dx + dy * dy));
    }
  // Converting a float of 2147483648 or more to int32 is undefined, so the limit is tested before
  // the cast.
  boundingRadius = radius >= 2147483647.0f ? INT32_MAX : int32_t(radius);
  return true;
}

void CSprite::FreeVectorData() {
  // The null afterwards makes a second call harmless, as VectorData_Free ignores null.
  VectorData_Free(vector);
  vector = nullptr;
}

bool Sprite_LoadVectorFile(CSprite* sprite, const char* name, int32_t xo, int32_t yo) {
  if (sprite == nullptr || name == nullptr) return false;
  size_t size = 0;
  char* data = nullptr;
  // The save area first, as for images: a file the game wrote there is the one read.
  if (File_ExistsSave(name)) data = File_ReadSave(name, &size);
  else if (File_ExistsBundle(name)) data = File_ReadBundle(name, &size);
  if (data == nullptr) return false;
  const bool ok = sprite->LoadVector(reinterpret_cast<const uint8_t*>(data), size, xo, yo, true);
  // The buffer can go whether or not the load worked, because the sprite keeps no pointer into it.
  MemFree(data);
  // Set only on success, so a failed load does not turn an existing sprite into a vector sprite.
  if (ok) sprite->spriteType = SPRITE_VECTOR;
  return ok;
}
