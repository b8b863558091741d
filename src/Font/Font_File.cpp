// File fonts: a font file opened with FreeType, one glyph record per character
// of its Unicode map, and the glyph cache that renders glyphs on first use into
// a grid of cells of one texture, reusing cells in least-recently-used order.
//
// Every glyph bitmap is clipped to its cell (font files come from the save
// area, so their metrics are not trusted), and the records' width and height
// are bounded by the cell, so a drawn quad samples only its own cell and the
// padding around it.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Base/Console.h"
#include "Code/Variable_GameLinks.h"
#include "Font/Font_Class.h"
#include "IO/LoadSave.h"
#include "Platform/MemoryManager.h"
#include "Runner/GameData_Graphics.h"

namespace {

// Turns an outline font file into glyph records and a texture filled on demand. MakeFromFile and
// MakeDefault set the font's fields, then LoadFromFile opens the face, builds and sorts the
// records, picks a texture size and starts the GlyphCache. Records read from the character map
// begin as not resident; Insert gives one a cell, renders it there and marks the evicted record as
// not resident again. The faces share this one library handle, created on first need. FreeType
// reads a memory face in place, so the file's bytes must outlive the face.
FT_Library g_library = nullptr;

// 26.6 fixed point rounded up to whole pixels.
long Ceil64(long v) { return (v + 63) >> 6; }
// Only the low 16 bits are kept, so a huge metric wraps; LoadFromFile later clamps width and
// height to the cell. A value of 650 becomes (650 + 63) >> 6 = 11 pixels.
int16_t Ceil64Field(long v) { return static_cast<int16_t>(static_cast<uint16_t>(Ceil64(v) & 0xFFFF)); }

constexpr uint32_t kClearPixel = 0x00FFFFFFu;  // white at alpha 0

}  // namespace

// The one setting behind font_set_dynamic_texture_size and the variable
// font_texture_page_size (1024 at start).
int32_t& g_FontTextureSize = g_GameRun.fontTexturePageSize;
// Read when MakeFromFile runs, so a change touches only fonts made afterwards. MakeDefault ignores
// it.
bool g_FontAddAntiAlias = true;

// May be called repeatedly. After a failure the handle stays null, so the next call tries again.
void Font_InitLibrary() {
  if (g_library != nullptr) return;
  const FT_Error error = FT_Init_FreeType(&g_library);
  if (error != 0) {
    ReleaseConsole.Output("Error while initialising FreeType %d\n", error);
    g_library = nullptr;
  }
}

// Returns the first face whose style bits equal the given ones, or -1. The bits are FreeType's, 1
// for italic and 2 for bold, which is the reverse of the TFont style word.
int Font_FindFaceIndex(const uint8_t* data, size_t size, int style) {
  Font_InitLibrary();
  if (g_library == nullptr || data == nullptr || size == 0 || size > INT32_MAX) return -1;
  const auto bytes = static_cast<FT_Long>(size);
  // The real number of faces is known only once a face is open, so the loop starts by assuming one
  // and corrects the bound inside.
  for (FT_Long index = 0, faces = 1; index < faces; ++index) {
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(g_library, data, bytes, index, &face) != 0) return -1;
    faces = face->num_faces;
    const bool match = (face->style_flags & 3) == style;
    FT_Done_Face(face);
    if (match) return static_cast<int>(index);
  }
  return -1;
}

// Halves the side while the texture would hold more than four times the cells needed. From 1024
// with 20x24 cells and 96 glyphs the limit is 384: 1024 holds 2184, 512 holds 546 and 256 holds
// 136, so 256 is chosen.
int Font_ChooseTextureSize(int startSize, int cellWidth4, int cellHeight4, int glyphCount, int firstCode,
                           int lastCode, int maxSide) {
  const int64_t area = static_cast<int64_t>(std::max(cellWidth4, 1)) * std::max(cellHeight4, 1);
  const int64_t s = std::max(startSize, 1);
  const int64_t fit = (s / std::max(cellWidth4, 1)) * (s / std::max(cellHeight4, 1));
  int64_t t = s;
  const int64_t largest = std::max(maxSide, 1);
  while (t * t / area < fit && t < largest) t *= 2;
  // A range that is empty or reversed sets no limit, and the count then falls back to all the
  // glyphs.
  const int64_t wanted = lastCode > firstCode ? lastCode - firstCode + 1 : static_cast<int64_t>(glyphCount) + 1;
  const int64_t count = std::min<int64_t>(glyphCount, wanted);
  while (t > 1 && t * t / area > 4 * count) t /= 2;
  return static_cast<int>(std::min(t, largest));
}

// --- the cache ---------------------------------------------------------------------------

bool GlyphCache::Init(int texW, int texH, FT_FaceRec_* ftFace, int wanted, int cellW, int cellH, long ascent) {
  FreeSlots();
  // The cache takes over the face: Close passes it to FT_Done_Face, so the caller must not free
  // it, even when Init returns false.
  face = ftFace;
  cellWidth = std::max(cellW, 1);
  cellHeight = std::max(cellH, 1);
  padX = padY = 2;
  ascender = ascent;
  textureWidth = texW;
  textureHeight = texH;
  // A margin of 2 pixels is kept at each edge and after each cell. A 256 texture with 16x20 cells
  // gives 252 / 18 = 14 across and 252 / 22 = 11 down.
  const int64_t across = std::max(0, (texW - 4) / (cellWidth + padX));
  const int64_t down = std::max(0, (texH - 4) / (cellHeight + padY));
  // There is at least one slot even if no cell fits, because the list ends below are taken from
  // the array; Insert clips such a cell to the texture.
  slotCount = static_cast<int32_t>(std::max<int64_t>(1, std::min<int64_t>(across * down, wanted)));
  const ResourceGraphics& gfx = GameData_Graphics();
  texture = gfx.textureCreate != nullptr ? gfx.textureCreate(texW, texH) : -1;
  uint8_t* image = texture >= 0 && gfx.texturePixels != nullptr ? gfx.texturePixels(texture) : nullptr;
  if (image != nullptr) {
    auto* pixels = reinterpret_cast<uint32_t*>(image);
    std::fill(pixels, pixels + static_cast<size_t>(texW) * texH, kClearPixel);
  }
  slots = new GlyphCacheSlot[static_cast<size_t>(slotCount)];
  int x = 2, y = 2;
  for (int i = 0; i < slotCount; ++i) {
    GlyphCacheSlot& s = slots[i];
    s.x = x;
    s.y = y;
    // The list starts in grid order with the last slot as least recent, so an empty cache fills
    // from the end of the grid backwards.
    s.previous = i > 0 ? &slots[i - 1] : nullptr;
    s.next = i + 1 < slotCount ? &slots[i + 1] : nullptr;
    x += cellWidth + padX;
    // The row wraps when the next cell would cross the right edge. With 16-pixel cells in 256 the
    // last x is 236, as 254 exceeds 240, which gives the 14 cells counted above.
    if (x > texW - cellWidth) {
      x = 2;
      y += cellHeight + padY;
    }
  }
  mostRecent = &slots[0];
  leastRecent = &slots[slotCount - 1];
  // The slots are built even without a texture, so a false result still leaves a usable list for
  // layout alone.
  return texture >= 0;
}

// Expects a glyph that holds no cell yet. There is no search for an existing slot, so a resident
// glyph would end up in two, and evicting the older one would mark it as not resident.
GlyphCacheSlot* GlyphCache::Insert(FontGlyph* glyph, int frame, bool antiAlias) {
  if (slots == nullptr || glyph == nullptr) return nullptr;
  const ResourceGraphics& gfx = GameData_Graphics();
  GlyphCacheSlot* slot = leastRecent;
  // Moves the tail of the list to its head. With a single slot both ends are the same and there is
  // no previous slot to become the tail.
  if (slot != mostRecent) {
    leastRecent = slot->previous;
    leastRecent->next = nullptr;
    slot->previous = nullptr;
    slot->next = mostRecent;
    mostRecent->previous = slot;
    mostRecent = slot;
  }
  if (slot->glyph != nullptr) {
    // Quads queued this frame may still sample the cell.
    if (slot->lastFrame == frame && gfx.flush != nullptr) gfx.flush();
    // The old owner is reset before the new position is stored, so a cell handed back to the same
    // glyph still ends up resident.
    slot->glyph->x = kGlyphNotResident;
    slot->glyph->y = kGlyphNotResident;
  }
  slot->glyph = glyph;
  glyph->x = static_cast<int16_t>(slot->x);
  glyph->y = static_cast<int16_t>(slot->y);

  uint8_t* image = texture >= 0 && gfx.texturePixels != nullptr ? gfx.texturePixels(texture) : nullptr;
  if (image == nullptr) return slot;
  auto* pixels = reinterpret_cast<uint32_t*>(image);
  // Cells lie inside the texture by construction; clip anyway against the image.
  const int cellRight = std::min(slot->x + cellWidth, textureWidth);
  const int cellBottom = std::min(slot->y + cellHeight, textureHeight);
  // The whole cell is cleared first, or the remains of a larger glyph would show around a smaller
  // one.
  for (int y = slot->y; y < cellBottom; ++y)
    std::fill(pixels + static_cast<size_t>(y) * textureWidth + slot->x, pixels + static_cast<size_t>(y) * textureWidth + cellRight,
              kClearPixel);

  if (face != nullptr) {
    const FT_UInt index = FT_Get_Char_Index(face, glyph->character);
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) == 0 &&
        FT_Render_Glyph(face->glyph, antiAlias ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) == 0) {
      const FT_Bitmap& b = face->glyph->bitmap;
      // Rows between the cell's top and the glyph's top, which puts glyphs on a common baseline:
      // ascender 832 less bearing 576 is 256, or 4 rows. A glyph rising above the ascender starts
      // at row 0.
      const long drop = std::max(0L, Ceil64(ascender - face->glyph->metrics.horiBearingY));
      const int rows = static_cast<int>(b.rows), columns = static_cast<int>(b.width);
      for (int r = 0; r < rows; ++r) {
        const int y = slot->y + static_cast<int>(drop) + r;
        if (y >= cellBottom) break;
        // Rows are stepped by the bitmap's pitch, which can exceed the width through padding and
        // can be negative, hence the signed offset.
        const uint8_t* source = b.buffer + static_cast<ptrdiff_t>(r) * b.pitch;
        uint32_t* row = pixels + static_cast<size_t>(y) * textureWidth;
        const int width = std::min(columns, cellRight - slot->x);
        for (int c = 0; c < width; ++c) {
          uint32_t alpha;
          switch (b.pixel_mode) {
            // One bit per pixel, highest bit first: column 10 is bit 5 of byte 1.
            case FT_PIXEL_MODE_MONO: alpha = (source[c >> 3] >> (7 - (c & 7)) & 1) ? 255 : 0; break;
            case FT_PIXEL_MODE_GRAY:
            case FT_PIXEL_MODE_LCD:
            case FT_PIXEL_MODE_LCD_V: alpha = source[c]; break;
            case FT_PIXEL_MODE_GRAY2: alpha = (source[c >> 2] >> (6 - 2 * (c & 3)) & 3) * 63; break;
            case FT_PIXEL_MODE_GRAY4: alpha = (source[c >> 1] >> (4 - 4 * (c & 1)) & 15) * 7; break;
            // An unhandled pixel format ends the row by pushing c to the limit, so the cell stays
            // clear.
            default: c = width; continue;
          }
          // Only the alpha byte carries coverage: 128 gives 0x80FFFFFF.
          row[slot->x + c] = kClearPixel | alpha << 24;
        }
      }
    }
  }
  // Runs even when rendering failed, so the cleared cell replaces the old glyph in the texture.
  if (gfx.textureUpdateRect != nullptr) gfx.textureUpdateRect(texture, slot->x, slot->y, cellWidth, cellHeight);
  return slot;
}

// Resetting both handles makes a second call harmless. The slots are left to FreeSlots, and the
// face must be closed before the file's bytes are freed.
void GlyphCache::Close() {
  if (face != nullptr) FT_Done_Face(face);
  face = nullptr;
  if (texture >= 0 && GameData_Graphics().textureFree != nullptr) GameData_Graphics().textureFree(texture);
  texture = -1;
}

void GlyphCache::FreeSlots() {
  delete[] slots;
  slots = nullptr;
  mostRecent = leastRecent = nullptr;
  slotCount = 0;
}

// --- the file font -----------------------------------------------------------------------

bool CFontTS::MakeFromFile(const char* fileName, bool isBold, bool isItalic, int firstCode, int lastCode,
                           float pointSize) {
  Clear();
  const size_t n = fileName != nullptr ? strlen(fileName) + 1 : 1;
  name = static_cast<char*>(MemAlloc(n));
  memcpy(name, fileName != nullptr ? fileName : "", n);
  size = pointSize;
  bold = isBold;
  italic = isItalic;
  // The range is cut to 0..255, so 32..1000 becomes 32..255. In LoadFromFile it limits the cells
  // and texture size, not which characters get records.
  first = std::max(firstCode, 0);
  last = std::min(lastCode, 255);
  charset = 0;
  antiAlias = g_FontAddAntiAlias ? 3 : 0;
  if (g_FontTextureSize <= 0) {
    ReleaseConsole.Output("Font %s: the dynamic texture size %d is not a size; the font is not made\n", name,
                          g_FontTextureSize);
    return false;
  }
  return LoadFromFile(nullptr, 0);
}

namespace {
// The face of the default font of the newer layout. The runner carries no
// glyph sheet of its own for that font: a monospaced face of the system's
// fonts, at the same size, stands in for it.
constexpr const char* kDefaultFontFiles[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"};
constexpr float kDefaultFontSize = 11.0f;
}  // namespace

// Clear runs only after a file has been read in full, so when none can be read the font keeps its
// present state.
bool CFontTS::MakeDefault() {
  for (const char* path : kDefaultFontFiles) {
    FILE* file = fopen(path, "rb");
    if (file == nullptr) continue;
    fseek(file, 0, SEEK_END);
    const long length = ftell(file);
    fseek(file, 0, SEEK_SET);
    char* data = length > 0 ? static_cast<char*>(MemAlloc(static_cast<size_t>(length))) : nullptr;
    const bool read = data != nullptr && fread(data, 1, static_cast<size_t>(length), file) == static_cast<size_t>(length);
    fclose(file);
    if (!read) {
      if (data != nullptr) MemFree(data);
      continue;
    }
    Clear();
    const size_t n = strlen(path) + 1;
    name = static_cast<char*>(MemAlloc(n));
    memcpy(name, path, n);
    size = kDefaultFontSize;
    first = 32;
    last = 127;
    antiAlias = 3;
    // The buffer belongs to LoadFromFile from here on, whether it succeeds or not, so it is not
    // freed in this loop.
    if (LoadFromFile(data, static_cast<size_t>(length))) return true;
  }
  return false;
}

// The size as FreeType's 26.6 height. A size no height can hold (past the
// int32 range, infinite, NaN) is asked as 2147483647 points, which the face
// refuses: converted as it was, it overflowed into a 1-point face.
static FT_F26Dot6 CharHeight(float size) {
  constexpr double kLargest = 2147483647.0 * 64.0;
  const double height = double(size) * 64.0;
  // The range is tested before the cast because converting a double that the integer type cannot
  // hold is undefined. In the normal case 12 points becomes 768.
  if (!std::isfinite(height) || std::fabs(height) > kLargest) return static_cast<FT_F26Dot6>(kLargest);
  return static_cast<FT_F26Dot6>(height);
}

// Needs name, size, first and last to be set already. Without data passed in, the save area is
// tried before the bundle, so a saved file wins over a bundled one of the same name.
bool CFontTS::LoadFromFile(char* data, size_t bytes) {
  Font_InitLibrary();
  if (data == nullptr) data = File_ReadSave(name, &bytes);
  if (data == nullptr) data = File_ReadBundle(name, &bytes);
  if (data == nullptr || bytes > INT32_MAX) {
    if (data != nullptr) MemFree(data);
    ReleaseConsole.Output("FreeType :: unable to find font file %s\n", name);
    return false;
  }
  // The font now holds the buffer, so the failure paths below close the face but do not free the
  // bytes.
  fileData = reinterpret_cast<uint8_t*>(data);
  fileSize = static_cast<int32_t>(bytes);
  FT_Face face = nullptr;
  FT_Error error = g_library == nullptr ? FT_Err_Invalid_Library_Handle
                                        : FT_New_Memory_Face(g_library, fileData, fileSize, 0, &face);
  if (error != 0) {
    ReleaseConsole.Output("FreeType :: error = %08x(%d) :: Unable to open font file %s\n", error, error, name);
    return false;
  }
  // A width of 0 means the same as the height; at 96 dots per inch, 12 points is 16 pixels.
  error = FT_Set_Char_Size(face, 0, CharHeight(size), 96, 96);
  if (error != 0) {
    ReleaseConsole.Output("FreeType :: error = %08x(%d) :: Unable to set font pixel size\n", error, error);
    FT_Done_Face(face);
    return false;
  }
  error = FT_Select_Charmap(face, FT_ENCODING_UNICODE);
  if (error != 0) {
    ReleaseConsole.Output("FreeType :: error = %08x(%d) :: Unable to select unicode font character map\n", error,
                          error);
    FT_Done_Face(face);
    return false;
  }
  // The map is walked twice, first to size the array and then to fill it. An index of 0 marks its
  // end, and codes above 0xFFFF are left out because a record's character has 16 bits.
  int mapped = 0;
  FT_UInt index = 0;
  for (FT_ULong code = FT_Get_First_Char(face, &index); index != 0; code = FT_Get_Next_Char(face, code, &index))
    if (code <= 0xFFFF) ++mapped;
  const int count = mapped + 1;
  glyphs = static_cast<FontGlyph**>(MemAllocClear(sizeof(FontGlyph*) * count));
  owns_ = kOwnsRecords;
  auto record = [](uint16_t character) {
    auto* g = static_cast<FontGlyph*>(MemAllocClear(sizeof(FontGlyph)));
    g->character = character;
    return g;
  };
  const FT_Size_Metrics& metrics = face->size->metrics;
  // This extra space carries only an advance, so the font has a record for 32 even if its map
  // lacks one.
  FontGlyph* space = record(32);
  if (FT_Load_Glyph(face, FT_Get_Char_Index(face, 32), FT_LOAD_DEFAULT) == 0)
    space->shift = Ceil64Field(face->glyph->metrics.horiAdvance);
  glyphs[0] = space;
  int filled = 1;
  for (FT_ULong code = FT_Get_First_Char(face, &index); index != 0 && filled < count;
       code = FT_Get_Next_Char(face, code, &index)) {
    if (code > 0xFFFF) continue;
    FontGlyph* g = record(static_cast<uint16_t>(code));
    g->x = g->y = kGlyphNotResident;
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) == 0) {
      const FT_Glyph_Metrics& m = face->glyph->metrics;
      g->width = Ceil64Field(m.width);
      // Height is measured from the ascender line, not the glyph's own top, to match how Insert
      // places it: 9 rows starting 4 below the ascender give 13.
      g->height = Ceil64Field(m.height + metrics.ascender - m.horiBearingY);
      g->shift = Ceil64Field(m.horiAdvance);
      g->offset = Ceil64Field(m.horiBearingX);
    }
    if (code == 0x21)
      ReleaseConsole.Output("Font character (%04x) glyph=%d width=%d, shift=%d, offset=%d\n", static_cast<unsigned>(code),
                            index, g->width, g->shift, g->offset);
    glyphs[filled++] = g;
  }
  glyphCount = filled;
  // The map may list 32 too; a stable sort keeps the extra space record ahead of that one.
  std::stable_sort(glyphs, glyphs + glyphCount, [](const FontGlyph* a, const FontGlyph* b) { return a->character < b->character; });
  lineHeight = static_cast<int32_t>(Ceil64(metrics.height));
  const int cellW = static_cast<int>(Ceil64(metrics.max_advance));
  const ResourceGraphics& gfx = GameData_Graphics();
  const int maxSide = gfx.maxTextureSize != nullptr ? gfx.maxTextureSize() : kFontMaxTextureSide;
  const int side = Font_ChooseTextureSize(g_FontTextureSize, cellW + 4, lineHeight + 4, glyphCount, first, last,
                                          std::min(maxSide, kFontMaxTextureSide));
  const int wanted = last > first ? last - first + 1 : glyphCount + 1;
  // A font whose glyphs have nowhere to go would measure text and draw none.
  // (Without a texture maker at all, as in tests of the layout alone, there
  // is nothing to refuse.)
  if (!glyphCache.Init(side, side, face, std::min(glyphCount, wanted), cellW, lineHeight, metrics.ascender) &&
      gfx.textureCreate != nullptr) {
    ReleaseConsole.Output("Font %s: no glyph texture of %dx%d could be made; the font is not made\n", name,
                          side, side);
    return false;
  }
  // A record larger than its cell would sample the neighbouring cell.
  for (int i = 0; i < glyphCount; ++i) {
    // The lower bound matters as well: a metric that wrapped to a negative value in Ceil64Field
    // becomes 0.
    glyphs[i]->width = static_cast<int16_t>(std::clamp<int>(glyphs[i]->width, 0, glyphCache.cellWidth));
    glyphs[i]->height = static_cast<int16_t>(std::clamp<int>(glyphs[i]->height, 0, glyphCache.cellHeight));
  }
  glyphSlots = static_cast<GlyphCacheSlot**>(MemAllocClear(sizeof(GlyphCacheSlot*) * glyphCount));
  texture = glyphCache.texture;
  // With no inset, the quads in Font_Draw.cpp are not widened beyond the glyph and its border.
  texelInset = 0.0f;
  return true;
}
