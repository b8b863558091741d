// Fonts: CFontTS is a table of glyph records sorted by character, the texture
// the glyphs are cut from and the settings the font built-ins report. Fonts
// come from the FONT chunk (records used in place), from font files rendered
// through FreeType into a glyph cache, from a sprite whose frames are the
// glyphs, and from the two built-in forms the text code makes for its default
// font. All fonts of a game live in one table addressed by index.
//
// Invariants: `glyphs` is sorted by character; for a file font, a glyph is
// resident exactly when its x and y hold its cache cell (0xFFFF in both when
// not), and no glyph bitmap is ever written outside its cell.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Graphics/Graphics_Text.h"

struct FT_FaceRec_;
struct TexturePageEntry;
class MemoryStream;

#pragma pack(push, 1)
struct FontKerningPair {
  uint16_t other;
  int16_t amount;
};
// 16 bytes, identical in the FONT chunk and in memory; kerning pairs follow.
struct FontGlyph {
  uint16_t character;
  int16_t x, y;       // in the texture, relative to the page entry's source rectangle
  int16_t width;      // texels; for a sprite font the frame index
  int16_t height;
  int16_t shift;      // advance to the next glyph, unscaled pixels
  int16_t offset;     // pen to the glyph's left edge, unscaled
  uint16_t kerningCount;
};
#pragma pack(pop)
static_assert(sizeof(FontGlyph) == 16, "FONT glyph records are 16 bytes");

constexpr int16_t kGlyphNotResident = static_cast<int16_t>(0xFFFF);
constexpr uint32_t kFallbackGlyph = 0x25AF;

struct GlyphCacheSlot {
  GlyphCacheSlot* next = nullptr;      // towards the least recently used end
  GlyphCacheSlot* previous = nullptr;
  FontGlyph* glyph = nullptr;
  int32_t x = 0, y = 0;                // the cell in the texture
  int32_t lastFrame = -1;
};

// A fixed grid of cells in one texture, reused in least-recently-used order.
class GlyphCache {
 public:
  // (texture size, face, wanted slot count, cell size from the face's size
  // metrics, the size's ascender in 26.6) -> false when the texture cannot be made.
  bool Init(int textureWidth, int textureHeight, FT_FaceRec_* face, int wanted, int cellWidth, int cellHeight,
            long ascender);
  GlyphCacheSlot* Insert(FontGlyph* glyph, int frame, bool antiAlias);
  void Close();      // closes the face, frees the texture
  void FreeSlots();

  GlyphCacheSlot* mostRecent = nullptr;
  GlyphCacheSlot* leastRecent = nullptr;
  int32_t texture = -1;
  int32_t slotCount = 0;
  FT_FaceRec_* face = nullptr;
  int32_t cellWidth = 0, cellHeight = 0;
  int32_t textureWidth = 0, textureHeight = 0;
  int32_t padX = 2, padY = 2;
  long ascender = 0;
  GlyphCacheSlot* slots = nullptr;  // one block of slotCount
};

// What a built-in font is made from (the text code hands it over).
struct BuiltinGlyph {
  FontGlyph glyph;
  const FontKerningPair* kerning;
};
struct BuiltinFontDescription {
  const char* resourceName;
  const char* fontName;
  int32_t size;
  int32_t bold, italic;
  int32_t rangeWord;
  int32_t last;
  float scaleX, scaleY;
  int32_t glyphCount;
  const BuiltinGlyph* glyphs;
  int32_t kerningTotal;
  int32_t pngLength;
  const uint8_t* png;
};

class CFontTS : public TextFont {
 public:
  CFontTS() { Reset(); }
  ~CFontTS() override;
  CFontTS(const CFontTS&) = delete;
  CFontTS& operator=(const CFontTS&) = delete;

  // Constructors by source; each starts from the empty state.
  bool LoadFromChunk(const uint8_t* entry, const uint8_t* image, uint32_t imageSize, int bytecodeVersion,
                     char* error, int errorSize);
  void MakeFromSprite(int sprite, const char* utf8, bool proportional, int separation);
  void MakeFromGlyphTable(const uint8_t* metrics, int first, int last, int texture);
  void MakeFromDescription(const BuiltinFontDescription& description);
  // File fonts: false (after the console line) when the file cannot be used.
  bool MakeFromFile(const char* fileName, bool bold, bool italic, int first, int last, float size);
  // The default font of the newer data layout: a monospaced system face at size
  // 11; false when none is found.
  bool MakeDefault();
  // The stream form (versions 540 and 800); false, with the font left empty,
  // for another version or a record that is cut short.
  bool LoadFromStream(MemoryStream* stream);
  // Becomes a copy of the other font with glyphs, bitmap and texture of its own.
  void Assign(const CFontTS* other);
  // Frees the texture; a texture font (not a sprite font, with a name) makes a
  // new one from its 8-bit bitmap.
  void CreateTexture();

  void Clear();
  void FreeTexture();

  FontGlyph* GetGlyph(uint32_t character);
  int GetGlyphShift(uint32_t character);
  int GetGlyphAdvance(uint32_t character) { return GetGlyphShift(character); }
  int TextWidth(const uint32_t* text) override;
  int GetLineHeight() const { return static_cast<int>(static_cast<float>(lineHeight) * scaleY); }

  void Draw(const uint32_t* text, uint32_t colour, float x, float y, float alpha);
  void DrawTransformed(const uint32_t* text, uint32_t colour, float x, float y, float xs, float ys, float angle,
                       float alpha);
  void DrawColour(const uint32_t* text, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float x, float y,
                  float alpha);
  void DrawTransformedColour(const uint32_t* text, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float x,
                             float y, float xs, float ys, float angle, float alpha);

  // The text layout's view of the font.
  int LineHeight() override { return GetLineHeight(); }
  int GlyphAdvance(uint32_t c) override { return GetGlyphAdvance(c); }
  float FontScaleX() const override { return scaleX; }
  float FontScaleY() const override { return scaleY; }
  void DrawLine(const uint32_t* line, uint32_t colour, float x, float y, float alpha) override {
    Draw(line, colour, x, y, alpha);
  }
  void DrawLineTransformed(const uint32_t* line, uint32_t colour, float x, float y, float xs, float ys, float angle,
                           float alpha) override {
    DrawTransformed(line, colour, x, y, xs, ys, angle, alpha);
  }
  void DrawLineColour(const uint32_t* line, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float x, float y,
                      float alpha) override {
    DrawColour(line, c1, c2, c3, c4, x, y, alpha);
  }
  void DrawLineTransformedColour(const uint32_t* line, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float x,
                                 float y, float xs, float ys, float angle, float alpha) override {
    DrawTransformedColour(line, c1, c2, c3, c4, x, y, xs, ys, angle, alpha);
  }

  const char* GetName() const { return name; }
  float GetSize() const { return size; }
  bool GetBold() const { return bold; }
  bool GetItalic() const { return italic; }
  int GetFirst() const { return first; }
  int GetLast() const { return last; }
  bool IsFileFont() const { return glyphSlots != nullptr; }

  char* name = nullptr;
  float size = 12.0f;
  int32_t ascenderOffset = 0;
  bool bold = false, italic = false;
  int32_t charset = 0;
  int32_t antiAlias = 0;
  int32_t first = 32, last = 128;
  int32_t spriteIndex = -1;
  int32_t bitmapWidth = 0, bitmapHeight = 0;
  int32_t lineHeight = 0;
  int32_t bitmapSize = 0;
  uint8_t* bitmap = nullptr;
  int32_t texture = -1;
  TexturePageEntry* texturePageEntry = nullptr;
  int32_t glyphCount = 0;
  FontGlyph** glyphs = nullptr;
  float scaleX = 1.0f, scaleY = 1.0f;
  float texelInset = 0.0f;
  uint8_t* fileData = nullptr;
  int32_t fileSize = 0;
  GlyphCache glyphCache;
  GlyphCacheSlot** glyphSlots = nullptr;

 private:
  void Reset();
  int FindIndex(uint32_t character) const;
  void ApplyRangeWord(uint32_t word);
  // Reads the file named by `name` unless its bytes are given (the font takes them).
  bool LoadFromFile(char* data, size_t bytes);
  // The page the glyph quads sample and its texel sizes; false for none.
  bool QuadTexture(int* page, float* tw, float* th) const;

  // Pointer array and `count` records (with kerningBytes after them) in one
  // block the font owns; returns where the records start.
  uint8_t* AllocGlyphBlock(int count, size_t kerningBytes);

  enum Owns { kOwnsNothing, kOwnsPointerArray, kOwnsBlock, kOwnsRecords };
  Owns owns_ = kOwnsNothing;
  uint8_t* block_ = nullptr;                // pointer array and records in one block
  TexturePageEntry* ownEntry_ = nullptr;    // an entry the font made
};

// The largest texture side the back end makes (it refuses larger ones).
constexpr int kFontMaxTextureSide = 16384;

// The texture edge for a file font: the first of S, 2S, ... holding `fit`
// cells, then halved while it holds more than four times the glyphs wanted;
// never above maxSide, the largest texture the back end makes.
int Font_ChooseTextureSize(int startSize, int cellWidth4, int cellHeight4, int glyphCount, int first, int last,
                           int maxSide);

// The index of the first face in a font file whose style flags (1 italic,
// 2 bold) equal `style`; -1 when a face cannot be opened or none matches.
int Font_FindFaceIndex(const uint8_t* data, size_t size, int style);

// --- settings of font construction ---
extern int32_t& g_FontTextureSize;  // font_set_dynamic_texture_size, font_texture_page_size; 1024
extern bool g_FontAddAntiAlias;     // font_add_enable_aa; true

// --- the table ---
void Font_Init();
bool Font_Load(uint8_t* data, uint32_t length, uint8_t* image);
bool Font_Exists(int index);
CFontTS* Font_Get(int index);
const char* Font_GetName(int index);
int Font_Find(const char* name);
int Font_Count();
int Font_CountLive();
int Font_AddFromFile(const char* fileName, bool bold, bool italic, int first, int last, float size);
int Font_AddSprite(int sprite, int firstCharacter, bool proportional, int separation);
int Font_AddSpriteExt(int sprite, const char* utf8, bool proportional, int separation);
bool Font_ReplaceSprite(int index, int sprite, int firstCharacter, bool proportional, int separation);
bool Font_ReplaceSpriteExt(int index, int sprite, const char* utf8, bool proportional, int separation);
bool Font_ReplaceFromFile(int index, const char* fileName, float size, bool bold, bool italic, int first, int last);
bool Font_Delete(int index);
void Font_FreeTextures();
void Font_Shutdown();
int UTF32_Length(const uint32_t* text);

// Registers the FONT loader and the font table reset.
void Font_RegisterServices();
// Fills the text layout's link: fonts by index and the default font.
void Font_FillTextLink(TextFontLink* link);
void Font_InitLibrary();

// The sprites that sprite fonts are cut from. The sprite code fills this at
// start-up; until then no sprite exists for a font.
struct FontSpriteLink {
  bool (*usable)(int sprite);      // exists and its first frame has a page entry
  int (*frameCount)(int sprite);
  int (*width)(int sprite);
  int (*height)(int sprite);
  // The horizontal extent of a frame's content; false for a frame that does not exist.
  bool (*frameExtent)(int sprite, int frame, int* left, int* right);
  void (*drawFrame)(int sprite, int frame, float x, float y, float xs, float ys, float angle, uint32_t colour,
                    float alpha);
  void (*drawPart)(int sprite, int frame, float x, float y, float xs, float ys, float angle, uint32_t c1,
                   uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
};
FontSpriteLink& Font_SpriteLink();
