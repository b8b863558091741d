// CFontTS: the font model, glyph lookup and the chunk, sprite and built-in
// constructors. File fonts and the glyph cache are in Font_File.cpp, drawing
// in Font_Draw.cpp.
#include "Font/Font_Class.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Base/UTF8.h"
#include "Graphics/Graphics_Texture.h"
#include "Platform/MemoryManager.h"
#include "Runner/GameData_Graphics.h"

namespace {

// Returns a MemAlloc copy with its terminator, which Clear later hands to MemFree; a null text
// stays null.
char* CopyText(const char* text) {
  if (text == nullptr) return nullptr;
  const size_t n = strlen(text) + 1;
  auto* copy = static_cast<char*>(MemAlloc(n));
  memcpy(copy, text, n);
  return copy;
}

// Goes through memcpy because an offset taken from the file need not be aligned for a 32-bit read.
uint32_t Word(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

// Offset 0 means no text and succeeds with null. Any other offset must lie inside the image and
// find its terminator there, so a later strlen cannot run past the end. The result points into the
// image and is not a copy.
bool ReadString(const uint8_t* image, uint32_t size, uint32_t offset, const char** out) {
  if (offset == 0) {
    *out = nullptr;
    return true;
  }
  if (offset >= size || memchr(image + offset, 0, size - offset) == nullptr) return false;
  *out = reinterpret_cast<const char*>(image + offset);
  return true;
}

// Being a static, it starts with null function pointers. MakeFromSprite tests only `usable`, so
// whoever fills the link must set the functions it calls after that at the same time.
FontSpriteLink g_spriteLink;

// A glyph's advance from a sprite's width and the separation asked for, kept
// to what a glyph record holds (a separation near the integer range's end
// would wrap to a glyph that steps back).
int16_t GlyphShift(int64_t shift) { return static_cast<int16_t>(std::clamp<int64_t>(shift, INT16_MIN, INT16_MAX)); }

}  // namespace

FontSpriteLink& Font_SpriteLink() { return g_spriteLink; }

// Overwrites the pointers without freeing anything, so it suits only a font that owns nothing yet,
// as in the constructor. A font in use goes through Clear.
void CFontTS::Reset() {
  name = nullptr;
  size = 12.0f;
  ascenderOffset = 0;
  bold = italic = false;
  charset = 0;
  antiAlias = 0;
  first = 32;
  last = 128;
  spriteIndex = -1;
  bitmapWidth = bitmapHeight = 0;
  lineHeight = 0;
  bitmapSize = 0;
  bitmap = nullptr;
  texture = -1;
  texturePageEntry = nullptr;
  glyphCount = 0;
  glyphs = nullptr;
  scaleX = scaleY = 1.0f;
  texelInset = 0.0f;
  fileData = nullptr;
  fileSize = 0;
  glyphSlots = nullptr;
  owns_ = kOwnsNothing;
  block_ = nullptr;
  ownEntry_ = nullptr;
}

// Clear closes the cache but leaves its slot block allocated, so the block is released here.
CFontTS::~CFontTS() {
  Clear();
  glyphCache.FreeSlots();
}

// Each Make or Load function here calls this first, so a font can be rebuilt in place. What gets
// freed depends on owns_, block_ and glyphSlots, which is why those are reset only after the steps
// that test them.
void CFontTS::Clear() {
  if (name != nullptr) MemFree(name);
  name = nullptr;
  if (bitmap != nullptr) MemFree(bitmap);
  bitmap = nullptr;
  bitmapSize = 0;
  // A file font's texture is its cache's; the cache frees it with the face.
  if (glyphSlots == nullptr) FreeTexture();
  // Needs glyphCount and the pointer array intact, so the records go before the array. With
  // kOwnsBlock neither branch runs: glyphs points into block_, and freeing block_ releases array
  // and records together.
  if (owns_ == kOwnsRecords)
    for (int i = 0; i < glyphCount; ++i) MemFree(glyphs[i]);
  if (owns_ == kOwnsPointerArray || owns_ == kOwnsRecords) MemFree(glyphs);
  if (block_ != nullptr) MemFree(block_);
  block_ = nullptr;
  glyphs = nullptr;
  glyphCount = 0;
  owns_ = kOwnsNothing;
  // Only an entry the font made is deleted; one inside the file image is left alone. The hook is
  // told while the entry still exists, so that holders of the pointer can drop it.
  if (ownEntry_ != nullptr) {
    if (texturePageEntry == ownEntry_) texturePageEntry = nullptr;
    if (GameData_Graphics().entryFreed != nullptr) GameData_Graphics().entryFreed(ownEntry_);
    delete ownEntry_;
    ownEntry_ = nullptr;
  }
  if (fileData != nullptr) MemFree(fileData);
  fileData = nullptr;
  fileSize = 0;
  glyphCache.Close();
  // For a file font this handle belonged to the cache, so it is forgotten here rather than freed.
  // It has to happen while glyphSlots is still set, since that pointer is what marks a file font.
  texture = glyphSlots != nullptr ? -1 : texture;
  if (glyphSlots != nullptr) MemFree(glyphSlots);
  glyphSlots = nullptr;
  scaleX = scaleY = 1.0f;
  size = 12.0f;
  ascenderOffset = 0;
  bold = italic = false;
  first = 32;
  last = 128;
  spriteIndex = -1;
  lineHeight = 0;
  texelInset = 0.0f;
}

// When the cache holds the same handle it is dropped there too, so that closing the cache does not
// free the texture a second time.
void CFontTS::FreeTexture() {
  if (glyphSlots != nullptr && glyphCache.texture == texture) glyphCache.texture = -1;
  if (texture >= 0 && GameData_Graphics().textureFree != nullptr) GameData_Graphics().textureFree(texture);
  texture = -1;
}

// Unpacks three settings: the low 16 bits are `first`, the next byte the charset, the top byte the
// anti-alias level plus one. A zero byte leaves its field as it was. For example 0x02010020 gives
// first 32, charset 1 and antiAlias 1.
void CFontTS::ApplyRangeWord(uint32_t word) {
  first = static_cast<int32_t>(word & 0xFFFF);
  if ((word >> 16 & 0xFF) != 0) charset = static_cast<int32_t>(word >> 16 & 0xFF);
  if ((word >> 24 & 0xFF) != 0) antiAlias = static_cast<int32_t>((word >> 24 & 0xFF) - 1);
}

// Glyph records are used where they lie in the image, so the image must outlive the font. On
// failure `error` holds the reason and glyphs is still null, because the array is attached only
// after every check has passed, though some settings may already be changed.
bool CFontTS::LoadFromChunk(const uint8_t* entry, const uint8_t* image, uint32_t imageSize, int bytecodeVersion,
                            char* error, int errorSize) {
  Clear();
  // Kept in 64 bits so that the sums in the bounds checks cannot wrap.
  const uint64_t at = static_cast<uint64_t>(entry - image);
  const bool withAscender = bytecodeVersion > 16;
  // Versions above 16 have the ascender word at 40, which moves the glyph count to 44. The check
  // below covers everything up to and including the count, so the fixed fields can then be read
  // without further tests.
  const uint32_t countAt = withAscender ? 44 : 40;
  if (at + countAt + 4 > imageSize) {
    snprintf(error, static_cast<size_t>(errorSize), "lies outside the file");
    return false;
  }
  const char* display = nullptr;
  if (!ReadString(image, imageSize, Word(entry + 4), &display)) {
    snprintf(error, static_cast<size_t>(errorSize), "its face name lies outside the file");
    return false;
  }
  const uint32_t sizeWord = Word(entry + 8);
  // From version 17 a set top bit marks a float stored negated; clearing the bit gives the size.
  // 0xC1400000 is -12.0 and becomes 12.0. With the bit clear, the word is a plain integer.
  if (bytecodeVersion >= 17 && (sizeWord & 0x80000000u) != 0) {
    float f;
    const uint32_t magnitude = sizeWord & 0x7FFFFFFFu;
    memcpy(&f, &magnitude, 4);
    size = f;
  } else {
    size = static_cast<float>(static_cast<int32_t>(sizeWord));
  }
  bold = Word(entry + 12) != 0;
  italic = Word(entry + 16) != 0;
  ApplyRangeWord(Word(entry + 20));
  last = static_cast<int32_t>(Word(entry + 24));
  const uint32_t entryOffset = Word(entry + 28);
  if (entryOffset != 0) {
    if (static_cast<uint64_t>(entryOffset) + kTexturePageEntryFileSize > imageSize) {
      snprintf(error, static_cast<size_t>(errorSize), "its texture-page entry lies outside the file");
      return false;
    }
    texturePageEntry = TexturePageEntry_InFile(image + entryOffset);
    bitmapWidth = texturePageEntry->srcW;
    bitmapHeight = texturePageEntry->srcH;
  }
  memcpy(&scaleX, entry + 32, 4);
  memcpy(&scaleY, entry + 36, 4);
  if (withAscender) ascenderOffset = static_cast<int32_t>(Word(entry + 40));
  const uint32_t count = Word(entry + countAt);
  // The multiplication is done in 64 bits: a count of 0x40000000 times 4 would wrap to 0 in 32
  // bits and pass.
  if (at + countAt + 4 + static_cast<uint64_t>(count) * 4 > imageSize) {
    snprintf(error, static_cast<size_t>(errorSize), "its %u glyph offsets run past the end of the file", count);
    return false;
  }
  auto** list = static_cast<FontGlyph**>(MemAlloc(sizeof(FontGlyph*) * (count > 0 ? count : 1)));
  int32_t tallest = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t g = Word(entry + countAt + 4 + 4 * i);
    uint16_t kerning = 0;
    // The order matters: the kerning count at byte 14 is read only once the 16-byte record is
    // known to fit. The second test then adds 4 bytes a pair, so a glyph with 3 pairs needs 28
    // bytes.
    if (g == 0 || static_cast<uint64_t>(g) + 16 > imageSize ||
        (memcpy(&kerning, image + g + 14, 2), static_cast<uint64_t>(g) + 16 + 4ull * kerning > imageSize)) {
      // The font does not own the array yet, so Clear would not find it.
      MemFree(list);
      snprintf(error, static_cast<size_t>(errorSize), "glyph %u lies outside the file", i);
      return false;
    }
    list[i] = reinterpret_cast<FontGlyph*>(const_cast<uint8_t*>(image) + g);
    tallest = std::max<int32_t>(tallest, list[i]->height);
  }
  // Records must be in ascending order for the search; a file that breaks
  // this gets its own sorted pointer array (the records stay in place).
  std::stable_sort(list, list + count, [](const FontGlyph* a, const FontGlyph* b) { return a->character < b->character; });
  // From here Clear frees the pointer array, but never the records, which belong to the image.
  glyphs = list;
  glyphCount = static_cast<int32_t>(count);
  owns_ = kOwnsPointerArray;
  lineHeight = tallest;
  name = CopyText(display != nullptr ? display : "");
  return true;
}

// Frame j of the sprite becomes the j-th character of the text, and characters beyond the last
// frame are dropped. An unusable sprite leaves the font empty.
void CFontTS::MakeFromSprite(int sprite, const char* utf8, bool proportional, int separation) {
  Clear();
  const FontSpriteLink& link = g_spriteLink;
  if (link.usable == nullptr || !link.usable(sprite)) return;
  spriteIndex = sprite;
  std::vector<uint32_t> codes;
  bool hasSpace = false;
  for (const char* p = utf8 != nullptr ? utf8 : ""; *p != 0;) {
    const uint32_t c = UTF8_ReadChar(&p);
    hasSpace = hasSpace || c == 32;
    codes.push_back(c);
  }
  const int frames = link.frameCount(sprite);
  const int kept = std::min<int>(static_cast<int>(codes.size()), std::max(frames, 0));
  // A text without a space gets one appended: "ABC" on a sprite with two frames keeps A and B and
  // makes three glyphs.
  const int count = kept + (hasSpace ? 0 : 1);
  const int spriteWidth = link.width(sprite), spriteHeight = link.height(sprite);
  block_ = static_cast<uint8_t*>(MemAllocClear(sizeof(FontGlyph*) * count + sizeof(FontGlyph) * count));
  glyphs = reinterpret_cast<FontGlyph**>(block_);
  auto* records = reinterpret_cast<FontGlyph*>(block_ + sizeof(FontGlyph*) * count);
  owns_ = kOwnsBlock;
  int widest = -999;
  for (int j = 0; j < count; ++j) {
    FontGlyph& g = records[j];
    const bool appended = j >= kept;
    g.character = static_cast<uint16_t>(appended ? 32 : codes[j]);
    // Sorting reorders the glyphs by character, so the record itself has to remember its frame.
    g.width = static_cast<int16_t>(j);
    g.height = static_cast<int16_t>(spriteHeight);
    if (proportional) {
      int left = 0, right = spriteWidth;
      if (!appended && !link.frameExtent(sprite, j, &left, &right)) {
        left = 0;
        right = spriteWidth;
      }
      // The advance covers only the frame's content, and the negative offset pulls that content
      // back to the pen. An extent of 3 to 10 with separation 2 gives shift 9 and offset -3.
      g.shift = GlyphShift(int64_t{right} - left + separation);
      g.offset = static_cast<int16_t>(-left);
    } else {
      g.shift = GlyphShift(int64_t{spriteWidth} + separation);
      g.offset = 0;
    }
    if (!appended && g.character != 32) widest = std::max<int>(widest, g.shift);
    glyphs[j] = &g;
  }
  // The appended space advances as far as the widest other glyph. It is still the last record,
  // since sorting moves only the pointers.
  if (!hasSpace) records[count - 1].shift = static_cast<int16_t>(widest);
  glyphCount = count;
  lineHeight = spriteHeight;
  std::stable_sort(glyphs, glyphs + count, [](const FontGlyph* a, const FontGlyph* b) { return a->character < b->character; });
  first = count > 0 ? glyphs[0]->character : 0;
  last = first + count;
}

// Each character from firstCode to lastCode inclusive takes four bytes: x, y, width and height,
// with the width doubling as the advance. Codes are generated in ascending order, so no sort is
// needed. `texture` stays -1, so Clear does not free the caller's page.
void CFontTS::MakeFromGlyphTable(const uint8_t* metrics, int firstCode, int lastCode, int page) {
  Clear();
  name = CopyText("debug");
  size = 10.0f;
  antiAlias = 3;
  first = firstCode;
  last = lastCode;
  texelInset = 0.5f;
  const int count = std::max(0, lastCode - firstCode + 1);
  block_ = static_cast<uint8_t*>(MemAllocClear(sizeof(FontGlyph*) * (count > 0 ? count : 1) + sizeof(FontGlyph) * count));
  glyphs = reinterpret_cast<FontGlyph**>(block_);
  auto* records = reinterpret_cast<FontGlyph*>(block_ + sizeof(FontGlyph*) * (count > 0 ? count : 1));
  owns_ = kOwnsBlock;
  for (int i = 0; i < count; ++i) {
    const uint8_t* m = metrics + 4 * i;
    records[i] = FontGlyph{static_cast<uint16_t>(firstCode + i), m[0], m[1], m[2], m[3], m[2], 0, 0};
    glyphs[i] = &records[i];
    lineHeight = std::max<int32_t>(lineHeight, m[3]);
  }
  glyphCount = count;
  ownEntry_ = new TexturePageEntry{0, 0, 256, 128, 0, 0, 256, 128, 256, 128, page};
  texturePageEntry = ownEntry_;
}

// Unlike the glyph-table form, this one stores the page it creates in `texture`, so Clear frees
// it. If no page can be made, the glyphs and metrics are still built, with a bitmap size of 0 by
// 0.
void CFontTS::MakeFromDescription(const BuiltinFontDescription& d) {
  Clear();
  const ResourceGraphics& gfx = GameData_Graphics();
  int page = -1;
  if (gfx.textureFromEncoded != nullptr && d.png != nullptr && d.pngLength > 0) {
    // The texture keeps pointing at its source, so it gets a copy of its own.
    bitmap = static_cast<uint8_t*>(MemAlloc(static_cast<size_t>(d.pngLength)));
    memcpy(bitmap, d.png, static_cast<size_t>(d.pngLength));
    bitmapSize = d.pngLength;
    page = gfx.textureFromEncoded(bitmap, d.pngLength);
  }
  int w = 0, h = 0;
  float tw = 1, th = 1;
  if (page >= 0 && gfx.pageTexel != nullptr && gfx.pageTexel(page, &tw, &th)) {
    // A texel size is one over the side, so inverting it and adding a half rounds to the whole
    // side: 1/256 gives 256.
    w = static_cast<int>(1.0f / tw + 0.5f);
    h = static_cast<int>(1.0f / th + 0.5f);
  }
  texture = page;
  bitmapWidth = w;
  bitmapHeight = h;
  ownEntry_ = new TexturePageEntry{0, 0, w, h, 0, 0, w, h, w, h, page};
  texturePageEntry = ownEntry_;
  name = CopyText(d.fontName != nullptr ? d.fontName : "");
  size = static_cast<float>(d.size);
  bold = d.bold != 0;
  italic = d.italic != 0;
  ApplyRangeWord(static_cast<uint32_t>(d.rangeWord));
  last = d.last;
  scaleX = d.scaleX;
  scaleY = d.scaleY;
  const int count = std::max(0, d.glyphCount);
  size_t bytes = sizeof(FontGlyph*) * (count > 0 ? count : 1);
  // Records vary in length, as each is followed by its own 4-byte kerning pairs. This sum must
  // match the cursor steps in the copy loop below, or the copy would overrun the block.
  for (int i = 0; i < count; ++i) bytes += sizeof(FontGlyph) + 4u * d.glyphs[i].glyph.kerningCount;
  block_ = static_cast<uint8_t*>(MemAllocClear(bytes));
  glyphs = reinterpret_cast<FontGlyph**>(block_);
  uint8_t* cursor = block_ + sizeof(FontGlyph*) * (count > 0 ? count : 1);
  owns_ = kOwnsBlock;
  for (int i = 0; i < count; ++i) {
    const BuiltinGlyph& g = d.glyphs[i];
    memcpy(cursor, &g.glyph, sizeof(FontGlyph));
    const size_t pairs = 4u * g.glyph.kerningCount;
    // With no pair data given, the space stays reserved and zeroed, so the record's kerningCount
    // still describes memory inside the block.
    if (pairs > 0 && g.kerning != nullptr) memcpy(cursor + sizeof(FontGlyph), g.kerning, pairs);
    glyphs[i] = reinterpret_cast<FontGlyph*>(cursor);
    lineHeight = std::max<int32_t>(lineHeight, g.glyph.height);
    cursor += sizeof(FontGlyph) + pairs;
  }
  glyphCount = count;
  std::stable_sort(glyphs, glyphs + count, [](const FontGlyph* a, const FontGlyph* b) { return a->character < b->character; });
}

// Binary search, so glyphs must be sorted by character. The comparison is in 32 bits, so a code
// above 0xFFFF matches nothing instead of being cut to another character. An empty table gives -1.
int CFontTS::FindIndex(uint32_t c) const {
  int lo = 0, hi = glyphCount - 1;
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    const uint32_t here = glyphs[mid]->character;
    if (here == c) return mid;
    if (here < c) lo = mid + 1; else hi = mid - 1;
  }
  return -1;
}

// A missing character is replaced by kFallbackGlyph, and null comes back only when that is missing
// too. For a file font a lookup also changes state, so merely measuring text can bring glyphs into
// the cache.
FontGlyph* CFontTS::GetGlyph(uint32_t c) {
  if (glyphs == nullptr) return nullptr;
  int index = FindIndex(c);
  if (index < 0 && c != kFallbackGlyph) index = FindIndex(kFallbackGlyph);
  if (index < 0) return nullptr;
  FontGlyph* g = glyphs[index];
  if (glyphSlots != nullptr) {
    const ResourceGraphics& gfx = GameData_Graphics();
    const int frame = gfx.frameCounter != nullptr ? gfx.frameCounter() : 0;
    if (g->x == kGlyphNotResident && g->y == kGlyphNotResident)
      glyphSlots[index] = glyphCache.Insert(g, frame, antiAlias != 0);
    // Insert's result may be null, hence the test. The stamp is renewed on every lookup, not just
    // on insertion, so lastFrame tells when the glyph was last asked for.
    if (glyphSlots[index] != nullptr) glyphSlots[index]->lastFrame = frame;
  }
  return g;
}

int CFontTS::GetGlyphShift(uint32_t c) {
  const FontGlyph* g = GetGlyph(c);
  return g != nullptr ? g->shift : 0;
}

// The total is cut to a whole number after every glyph, not once at the end. Two glyphs of shift 5
// at scaleX 1.5 give 7, then 14, not 15. Kerning is not counted, and characters without a glyph
// add nothing.
int CFontTS::TextWidth(const uint32_t* text) {
  if (text == nullptr) return 0;
  int total = 0;
  for (; *text != 0; ++text) {
    const FontGlyph* g = GetGlyph(*text);
    if (g != nullptr) total = static_cast<int>(static_cast<float>(total) + static_cast<float>(g->shift) * scaleX);
  }
  return total;
}

int UTF32_Length(const uint32_t* text) {
  int n = 0;
  if (text != nullptr)
    while (text[n] != 0) ++n;
  return n;
}
