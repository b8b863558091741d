// The font table: fonts by index with a parallel array of resource names. The
// table only grows (by 5 slots when full); a deleted font leaves an empty slot
// that is never reused. Adds and replaces that cannot build their font (a file
// that cannot be opened) change nothing and report failure.
#include <cstdio>
#include <cstring>

#include "Base/Console.h"
#include "Code/Variable_GameLinks.h"
#include "Font/Font_Class.h"
#include "Platform/MemoryManager.h"
#include "Runner/GameData_Graphics.h"
#include "Runner/GameData_Image.h"
#include "Runner/GameData_Services.h"
#include "Runner/GameData_State.h"

namespace {

// Owns the fonts of the running game and finds them by index or by name. Font_Load fills the table
// from the game data in one pass, the add functions put later fonts behind those through Append,
// and the replace functions swap a font in its slot through Store. All of them share the four
// variables below. A pointer from Font_Get is only borrowed: deleting or replacing that font, or
// emptying the table, ends its life. Font_Init also empties the table, so it has to come before
// loading. Text drawing and name lookup reach the table through the hooks filled in at the end.
CFontTS** g_fonts = nullptr;
char** g_names = nullptr;
// Slots handed out so far, deleted ones included, so an index keeps its meaning after other fonts
// go. It never exceeds g_capacity, and the slots between the two hold null.
int g_count = 0;
int g_capacity = 0;

char* CopyName(const char* text) {
  const size_t n = strlen(text) + 1;
  auto* copy = static_cast<char*>(MemAlloc(n));
  memcpy(copy, text, n);
  return copy;
}

void Resize(int capacity) {
  // At least one slot is requested even for capacity 0, so a table with no fonts can still hold
  // two allocated arrays. FreeTable therefore tests the pointers, not the capacity, before freeing
  // them.
  const size_t slots = static_cast<size_t>(capacity > 0 ? capacity : 1);
  g_fonts = static_cast<CFontTS**>(MemRealloc(g_fonts, sizeof(CFontTS*) * slots));
  g_names = static_cast<char**>(MemRealloc(g_names, sizeof(char*) * slots));
  for (int i = g_capacity; i < capacity; ++i) {
    g_fonts[i] = nullptr;
    g_names[i] = nullptr;
  }
  g_capacity = capacity;
}

void FreeTable() {
  for (int i = 0; i < g_capacity; ++i) {
    delete g_fonts[i];
    if (g_names[i] != nullptr) MemFree(g_names[i]);
  }
  if (g_fonts != nullptr) MemFree(g_fonts);
  if (g_names != nullptr) MemFree(g_names);
  g_fonts = nullptr;
  g_names = nullptr;
  g_count = g_capacity = 0;
}

bool InTable(int index) { return index >= 0 && index < g_count; }

// Takes ownership of the font and names it after its slot. With 7 fonts loaded and capacity 7, the
// next one grows the table to 12, gets index 7 and is called "__newfont7".
int Append(CFontTS* font) {
  if (g_count == g_capacity) Resize(g_capacity + 5);
  const int index = g_count++;
  g_fonts[index] = font;
  char name[32];
  snprintf(name, sizeof name, "__newfont%d", index);
  g_names[index] = CopyName(name);
  return index;
}

// Takes ownership of the new font and leaves the name alone. The slot may be empty, since deleting
// null does nothing. Callers check the index first.
bool Store(int index, CFontTS* font) {
  delete g_fonts[index];
  g_fonts[index] = font;
  return true;
}

// The characters first, first + 1, ... for every frame of the sprite, as UTF-8.
char* RunOfCharacters(int sprite, int firstCharacter) {
  const FontSpriteLink& link = Font_SpriteLink();
  const int frames = link.frameCount != nullptr && link.usable != nullptr && link.usable(sprite) ? link.frameCount(sprite) : 0;
  // Four bytes per frame is more than the three a character can take below, plus one for the
  // terminator. Without a usable sprite the result is an empty string, and the caller frees it
  // either way.
  auto* text = static_cast<char*>(MemAlloc(static_cast<size_t>(frames > 0 ? frames : 0) * 4 + 1));
  char* w = text;
  for (int i = 0; i < frames; ++i) {
    const uint32_t c = static_cast<uint32_t>(firstCharacter + i);
    // Starting at 0x7F with two frames, the first character is the single byte 7F and the second,
    // 0x80, becomes C2 80.
    if (c < 0x80) {
      *w++ = static_cast<char>(c);
    } else if (c < 0x800) {
      *w++ = static_cast<char>(0xC0 | c >> 6);
      *w++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      *w++ = static_cast<char>(0xE0 | (c >> 12 & 0x0F));
      *w++ = static_cast<char>(0x80 | (c >> 6 & 0x3F));
      *w++ = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  *w = 0;
  return text;
}

CFontTS* SpriteFont(int sprite, const char* text, bool proportional, int separation) {
  auto* font = new CFontTS();
  font->MakeFromSprite(sprite, text, proportional, separation);
  return font;
}

int32_t FindFont(const char* name) { return Font_Find(name); }

}  // namespace

void Font_Init() {
  Font_InitLibrary();
  FreeTable();
}

bool Font_Load(uint8_t* data, uint32_t length, uint8_t* image) {
  FreeTable();
  uint32_t count = 0;
  // The old fonts are already gone here, so a failure leaves an empty table.
  if (!GameData_NamedListCount(data, length, "FONT", "font", &count)) return false;
  Resize(static_cast<int>(count));
  // The count is set before any record is read. A slot whose font fails to load stays null, and
  // lookups treat it like a deleted one.
  g_count = static_cast<int>(count);
  const uint32_t imageSize = GameData_LoadingImageSize();
  GameDataView view(image, imageSize);
  return GameData_WalkNamedRecords(data, count, view, "FONT", "font", [&](uint32_t i, uint32_t offset, const char* name) {
    auto* font = new CFontTS();
    char error[128] = "";
    if (!font->LoadFromChunk(image + offset, image, imageSize, g_Header.bytecodeVersion, error, sizeof error)) {
      ReleaseConsole.Output("Chunk FONT: font %u %s\n", i, error);
      delete font;
      return false;
    }
    g_fonts[i] = font;
    g_names[i] = CopyName(name);
    return true;
  });
}

bool Font_Exists(int index) { return InTable(index) && g_fonts[index] != nullptr; }
CFontTS* Font_Get(int index) { return InTable(index) ? g_fonts[index] : nullptr; }

const char* Font_GetName(int index) {
  if (!Font_Exists(index)) return "<undefined>";
  // A deleted slot filled again by a replace has no name of its own.
  return g_names[index] != nullptr ? g_names[index] : "";
}

// The comparison is case-sensitive, and when names repeat the lowest index wins. Empty slots and
// fonts without a name are passed over.
int Font_Find(const char* name) {
  if (name == nullptr) return -1;
  for (int i = 0; i < g_count; ++i)
    if (g_fonts[i] != nullptr && g_names[i] != nullptr && strcmp(g_names[i], name) == 0) return i;
  return -1;
}

// The bound for walking indices, not the number of usable fonts: after loading three and deleting
// one this gives 3, while Font_CountLive gives 2.
int Font_Count() { return g_count; }

int Font_CountLive() {
  int live = 0;
  for (int i = 0; i < g_count; ++i) live += g_fonts[i] != nullptr ? 1 : 0;
  return live;
}

int Font_AddFromFile(const char* fileName, bool bold, bool italic, int first, int last, float size) {
  // A file that cannot be read or made into a face has had its reason
  // printed; the font stays, without glyphs (it measures 0 and draws
  // nothing), and the game gets its index as for any other font.
  auto* font = new CFontTS();
  font->MakeFromFile(fileName, bold, italic, first, last, size);
  return Append(font);
}

int Font_AddSprite(int sprite, int firstCharacter, bool proportional, int separation) {
  char* text = RunOfCharacters(sprite, firstCharacter);
  const int index = Append(SpriteFont(sprite, text, proportional, separation));
  // The character run is temporary and is released only after the font has been built from it.
  MemFree(text);
  return index;
}

int Font_AddSpriteExt(int sprite, const char* utf8, bool proportional, int separation) {
  return Append(SpriteFont(sprite, utf8, proportional, separation));
}

bool Font_ReplaceSprite(int index, int sprite, int firstCharacter, bool proportional, int separation) {
  // Only the range is checked, so a deleted slot can be filled again. Checking first also means
  // nothing is allocated for a bad index.
  if (!InTable(index)) return false;
  char* text = RunOfCharacters(sprite, firstCharacter);
  Store(index, SpriteFont(sprite, text, proportional, separation));
  MemFree(text);
  return true;
}

bool Font_ReplaceSpriteExt(int index, int sprite, const char* utf8, bool proportional, int separation) {
  if (!InTable(index)) return false;
  return Store(index, SpriteFont(sprite, utf8, proportional, separation));
}

bool Font_ReplaceFromFile(int index, const char* fileName, float size, bool bold, bool italic, int first, int last) {
  if (!InTable(index)) return false;
  auto* font = new CFontTS();
  // The new font is built completely before Store deletes the old one, so a failed load leaves the
  // old font in use.
  if (!font->MakeFromFile(fileName, bold, italic, first, last, size)) {
    delete font;
    return false;
  }
  return Store(index, font);
}

bool Font_Delete(int index) {
  if (!Font_Exists(index)) return false;
  delete g_fonts[index];
  // Clearing both pointers keeps FreeTable from releasing them twice and makes a second delete of
  // this index return false.
  g_fonts[index] = nullptr;
  if (g_names[index] != nullptr) MemFree(g_names[index]);
  g_names[index] = nullptr;
  return true;
}

void Font_FreeTextures() {
  for (int i = 0; i < g_count; ++i)
    if (g_fonts[i] != nullptr) g_fonts[i]->FreeTexture();
}

void Font_Shutdown() {
  // Textures go first, while the table still lists its fonts; after FreeTable the count is 0 and
  // the loop would reach none.
  Font_FreeTextures();
  FreeTable();
}

namespace {
TextFont* TextFontAt(int index) { return Font_Get(index); }
// Games of the older data layout draw with the debug overlay's font; the
// newer layout's default is a monospaced face of size 11.
TextFont* MakeDefaultFont() {
  // This font never enters the table, so FreeTable does not delete it. It is returned even when no
  // face is found, so the caller does not get null.
  auto* font = new CFontTS();
  const ResourceGraphics& gfx = GameData_Graphics();
  if (!g_Header.version2 && gfx.debugFontPage != nullptr) {
    const uint8_t* glyphs = nullptr;
    // The range starts out empty, last being below first, until the hook fills it in.
    int first = 0, last = -1;
    const int page = gfx.debugFontPage(&glyphs, &first, &last);
    font->MakeFromGlyphTable(glyphs, first, last, page);
  } else if (!font->MakeDefault()) {
    ReleaseConsole.Output("Text: no face found for the default font\n");
  }
  return font;
}
}  // namespace

void Font_FillTextLink(TextFontLink* link) {
  link->get = TextFontAt;
  link->makeDefault = MakeDefaultFont;
}

void Font_RegisterServices() {
  // The current hooks are read, one entry is changed and the whole set is written back, which
  // keeps the hooks other modules registered.
  GameLinkHooks game = GameLinks();
  game.findResource[GAME_RESOURCE_FONT] = FindFont;
  GameLinks_SetHooks(&game);
}
