// CFontTS read from its stream form, copied from another font, and the
// texture a font makes from its own 8-bit bitmap.
//
// The stream form: version (540 or 800), face name, size, bold, italic, range
// word, last character, 256 glyphs of six int32 (x, y, width, height, shift,
// offset; the character is the glyph's index), the bitmap's width and height,
// then width x height bytes of alpha in a sub-stream (compressed in 540).
// Every count and size is checked against the bytes that are there before it
// is used; a record that does not fit leaves the font empty.
//
// A copy owns everything it holds: glyph records, bitmap and texture are its
// own, so either font can be deleted first.
#include "Font/Font_Class.h"

#include <algorithm>
#include <cstring>

#include "Base/Console.h"
#include "Base/TextRoutines.h"
#include "Graphics/Graphics_Texture.h"
#include "Platform/MemoryManager.h"
#include "Runner/GameData_Graphics.h"
#include "Support/MemoryStream.h"

namespace {

constexpr int kStreamGlyphs = 256;
constexpr int64_t kStreamGlyphBytes = kStreamGlyphs * 6 * 4;

int16_t Field(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF)); }

}  // namespace

uint8_t* CFontTS::AllocGlyphBlock(int count, size_t kerningBytes) {
  const size_t pointers = sizeof(FontGlyph*) * static_cast<size_t>(count > 0 ? count : 1);
  block_ = static_cast<uint8_t*>(MemAllocClear(pointers + sizeof(FontGlyph) * static_cast<size_t>(count) + kerningBytes));
  glyphs = reinterpret_cast<FontGlyph**>(block_);
  owns_ = kOwnsBlock;
  return block_ + pointers;
}

bool CFontTS::LoadFromStream(MemoryStream* stream) {
  Clear();
  charset = antiAlias = 0;
  bitmapWidth = bitmapHeight = 0;
  if (stream == nullptr) return false;
  const int32_t version = stream->ReadInt32();
  if (version != 540 && version != 800) return false;
  name = stream->ReadString();
  size = static_cast<float>(stream->ReadInt32());
  bold = stream->ReadBool();
  italic = stream->ReadBool();
  ApplyRangeWord(static_cast<uint32_t>(stream->ReadInt32()));
  last = stream->ReadInt32();
  if (stream->Left() < kStreamGlyphBytes + 8) {
    ReleaseConsole.Output("Font stream: the glyph table of \"%s\" is cut short\n", name != nullptr ? name : "");
    Clear();
    return false;
  }
  auto* records = reinterpret_cast<FontGlyph*>(AllocGlyphBlock(kStreamGlyphs, 0));
  for (int i = 0; i < kStreamGlyphs; ++i) {
    int32_t v[6];
    for (int32_t& x : v) x = stream->ReadInt32();
    records[i] = FontGlyph{static_cast<uint16_t>(i), Field(v[0]), Field(v[1]), Field(v[2]), Field(v[3]), Field(v[4]),
                           Field(v[5]), 0};
    glyphs[i] = &records[i];
    lineHeight = std::max<int32_t>(lineHeight, records[i].height);
  }
  glyphCount = kStreamGlyphs;
  const int32_t w = stream->ReadInt32(), h = stream->ReadInt32();
  MemoryStream* pixels = version == 540 ? stream->ReadCompressedStream() : stream->ReadStream();
  const int64_t bytes = int64_t(w) * h;
  if (w < 0 || h < 0 || bytes > INT32_MAX || pixels == nullptr || pixels->GetSize() < bytes) {
    ReleaseConsole.Output("Font stream: the %d x %d bitmap of \"%s\" is not all there\n", w, h,
                          name != nullptr ? name : "");
    delete pixels;
    Clear();
    return false;
  }
  bitmapWidth = w;
  bitmapHeight = h;
  if (bytes > 0) {
    bitmap = static_cast<uint8_t*>(MemAlloc(size_t(bytes)));
    memcpy(bitmap, pixels->GetData(), size_t(bytes));
    bitmapSize = static_cast<int32_t>(bytes);
  }
  delete pixels;
  CreateTexture();
  return true;
}

void CFontTS::CreateTexture() {
  FreeTexture();
  if (spriteIndex >= 0 || name == nullptr || name[0] == 0) return;
  const ResourceGraphics& gfx = GameData_Graphics();
  if (bitmap == nullptr || gfx.textureFromAlpha8 == nullptr) return;
  if (int64_t(bitmapWidth) * bitmapHeight > bitmapSize) return;
  texture = gfx.textureFromAlpha8(bitmapWidth, bitmapHeight, bitmap);
}

void CFontTS::Assign(const CFontTS* other) {
  if (other == nullptr || other == this) return;
  Clear();
  name = Text_Duplicate(other->name);
  size = other->size;
  ascenderOffset = other->ascenderOffset;
  bold = other->bold;
  italic = other->italic;
  charset = other->charset;
  antiAlias = other->antiAlias;
  first = other->first;
  last = other->last;
  spriteIndex = other->spriteIndex;
  bitmapWidth = other->bitmapWidth;
  bitmapHeight = other->bitmapHeight;
  scaleX = other->scaleX;
  scaleY = other->scaleY;
  texelInset = other->texelInset;
  if (other->IsFileFont()) {
    // Its glyphs live in a cache of its own: the copy opens the same file bytes.
    if (other->fileData != nullptr && other->fileSize > 0) {
      auto* data = static_cast<char*>(MemAlloc(size_t(other->fileSize)));
      memcpy(data, other->fileData, size_t(other->fileSize));
      LoadFromFile(data, size_t(other->fileSize));
    }
    return;
  }
  lineHeight = other->lineHeight;
  size_t kerning = 0;
  for (int i = 0; i < other->glyphCount; ++i) kerning += 4u * other->glyphs[i]->kerningCount;
  uint8_t* cursor = AllocGlyphBlock(other->glyphCount, kerning);
  for (int i = 0; i < other->glyphCount; ++i) {
    const size_t n = sizeof(FontGlyph) + 4u * other->glyphs[i]->kerningCount;
    memcpy(cursor, other->glyphs[i], n);
    glyphs[i] = reinterpret_cast<FontGlyph*>(cursor);
    cursor += n;
  }
  glyphCount = other->glyphCount;
  if (other->bitmap != nullptr && other->bitmapSize > 0) {
    bitmap = static_cast<uint8_t*>(MemAlloc(size_t(other->bitmapSize)));
    memcpy(bitmap, other->bitmap, size_t(other->bitmapSize));
    bitmapSize = other->bitmapSize;
  }
  if (other->texturePageEntry != nullptr && other->texturePageEntry != other->ownEntry_) {
    // An entry of the game data's texture pages, which outlive every font.
    texturePageEntry = other->texturePageEntry;
  } else if (other->ownEntry_ != nullptr) {
    ownEntry_ = new TexturePageEntry(*other->ownEntry_);
    texturePageEntry = ownEntry_;
    // A texture the other font made from its encoded image is made again.
    if (other->texture >= 0 && other->texture == other->ownEntry_->texture && bitmap != nullptr &&
        GameData_Graphics().textureFromEncoded != nullptr) {
      texture = GameData_Graphics().textureFromEncoded(bitmap, bitmapSize);
      ownEntry_->texture = texture;
    }
    return;
  }
  CreateTexture();
}
