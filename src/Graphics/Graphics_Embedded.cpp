// The program's embedded images and the EMBI chunk (see Graphics_Embedded.h).
// The program's table is data, made at build time by
// tools/embedded/make_embedded_images (which draws the particle shapes).
#include "Graphics/Graphics_Embedded.h"

#include <cstring>

#include "Base/Console.h"
#include "Graphics/Graphics_PageEntry.h"
#include "Graphics_API/CommonOpenGL/GL_Textures.h"
#include "Platform/MemoryManager.h"

namespace {

#include "EmbeddedImageTable.inc"

// Gives access to two separate sets of images: a table of image files addressed by index, and the
// named texture entries of a game's EMBI chunk. EmbeddedImages_Init selects the table, and the
// lookups by index read its directory on each call, finding nothing before that.
// EmbeddedTextures_Load checks the chunk and builds an array that EmbeddedTexture_Find searches
// and EmbeddedTextures_Free releases. Both sets point into memory they do not own, so the table
// and the file image must outlive their use.
const uint8_t* g_table = nullptr;
uint64_t g_total = 0;

uint32_t Word(const uint8_t* p) {
  uint32_t v;
  // Copying the bytes allows a word at any address, aligned or not.
  memcpy(&v, p, 4);
  return v;
}

EmbeddedTexture* g_textures = nullptr;
int g_textureCount = 0;

}  // namespace

const uint8_t* EmbeddedImages_ProgramTable(size_t* size) {
  if (size != nullptr) *size = sizeof kProgramTable;
  return kProgramTable;
}

void EmbeddedImages_Init(const uint8_t* table) {
  // Must be set before the loop, since the count and the sizes are read through g_table.
  g_table = table != nullptr ? table : EmbeddedImages_ProgramTable(nullptr);
  g_total = 0;
  for (int i = 0; i < EmbeddedImage_Count(); ++i) g_total += static_cast<uint32_t>(EmbeddedImage_GetSize(i));
}

void EmbeddedImages_Shutdown() {}

int EmbeddedImage_Count() { return g_table != nullptr ? static_cast<int>(Word(g_table)) : 0; }

const uint8_t* EmbeddedImage_GetData(int index) {
  if (index < 0 || index >= EmbeddedImage_Count()) return nullptr;
  // Entries are 8 bytes and start at byte 4, size first: image 15 has its size at byte 124 and its
  // offset at byte 128.
  return g_table + Word(g_table + 8 + 8 * index);
}

int EmbeddedImage_GetSize(int index) {
  if (index < 0 || index >= EmbeddedImage_Count()) return 0;
  return static_cast<int>(Word(g_table + 4 + 8 * index));
}

CGLTexture* EmbeddedImage_CreateTexture(int index) {
  TextureInfo info{};
  return CGLTexture::CreateFromImage(EmbeddedImage_GetData(index), EmbeddedImage_GetSize(index), &info, 0, true);
}

bool EmbeddedImage_Contains(const void* pointer) {
  if (g_table == nullptr || pointer == nullptr) return false;
  const uint8_t* p = static_cast<const uint8_t*>(pointer);
  return p >= g_table && p < g_table + g_total;
}

// --- EMBI ------------------------------------------------------------------------------

bool EmbeddedTextures_Load(uint8_t* data, uint32_t length, uint8_t* image, uint32_t imageSize) {
  // The old entries go first, so a failed load leaves none behind.
  EmbeddedTextures_Free();
  if (length < 8) {
    ReleaseConsole.Output("Chunk EMBI: too short for its version and count\n");
    return false;
  }
  const uint32_t version = Word(data), count = Word(data + 4);
  if (version != 1) {
    ReleaseConsole.Output("Chunk EMBI: version %u is not supported\n", version);
    return false;
  }
  // Multiplied in 64 bits because a count of 0x20000000 would wrap to 0 in 32 bits and pass. The
  // subtraction cannot wrap, as shorter chunks were refused above.
  if (static_cast<uint64_t>(count) * 8 > length - 8) {
    ReleaseConsole.Output("Chunk EMBI: its %u entries do not fit the chunk\n", count);
    return false;
  }
  auto* entries = static_cast<EmbeddedTexture*>(MemAllocClear(sizeof(EmbeddedTexture) * (count > 0 ? count : 1)));
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t nameOffset = Word(data + 8 + 8 * i), entryOffset = Word(data + 12 + 8 * i);
    // Offset 0 means no name. Any other name needs its terminator inside the image, or the string
    // search in EmbeddedTexture_Find would run past the end.
    const bool nameOk = nameOffset == 0 ||
                        (nameOffset < imageSize && memchr(image + nameOffset, 0, imageSize - nameOffset) != nullptr);
    const bool entryOk =
        entryOffset == 0 || static_cast<uint64_t>(entryOffset) + kTexturePageEntryFileSize <= imageSize;
    if (!nameOk || !entryOk) {
      ReleaseConsole.Output("Chunk EMBI: entry %u points outside the file\n", i);
      MemFree(entries);
      return false;
    }
    entries[i].name = nameOffset != 0 ? reinterpret_cast<const char*>(image + nameOffset) : nullptr;
    entries[i].entry = entryOffset != 0 ? TexturePageEntry_InFile(image + entryOffset) : nullptr;
  }
  // Published after every entry has passed, so a search never sees a half-filled array.
  g_textures = entries;
  g_textureCount = static_cast<int>(count);
  return true;
}

void EmbeddedTextures_Free() {
  // Frees just the array; names and page entries belong to the file image.
  if (g_textures != nullptr) MemFree(g_textures);
  g_textures = nullptr;
  g_textureCount = 0;
}

int EmbeddedTextures_Count() { return g_textureCount; }

// Entries without a name are skipped, and the comparison is case-sensitive. The result points into
// the array and is valid until the next load or free.
const EmbeddedTexture* EmbeddedTexture_Find(const char* name, bool substring) {
  if (name == nullptr) return nullptr;
  for (int i = 0; i < g_textureCount; ++i) {
    const char* n = g_textures[i].name;
    if (n == nullptr) continue;
    if (substring ? strstr(n, name) != nullptr : strcmp(n, name) == 0) return &g_textures[i];
  }
  return nullptr;
}
