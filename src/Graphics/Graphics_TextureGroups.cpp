// Texture groups (see Graphics_TextureGroups.h).
#include "Graphics/Graphics_TextureGroups.h"

#include <cstring>

#include "Base/Console.h"
#include "Graphics/Graphics_Links.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics_API/CommonOpenGL/GL_Textures.h"
#include "Platform/MemoryManager.h"

// Parses the TGIN chunk into a table of texture groups and answers lookups by index, by name and
// by texture page. TextureGroups_Load builds the table from offsets into the file image,
// TextureGroups_RemapTextures then turns the file's texture numbers into page indices, and only
// after that does TextureGroup_FindByTexture, on which TextureGroup_Report relies, compare like
// with like. The table and its count are shared state that a new load replaces. Group names point
// into the image, so the image has to outlive the table.
int (*TextureGroup_SkeletonAtlasPages)(int32_t, int32_t*, int) = nullptr;

namespace {

TextureGroup* s_groups = nullptr;
int s_count = 0;

// The offset is 64 bits wide so that at + 4 cannot wrap for an offset near the 32-bit limit. The
// copy works at any alignment, and nothing is written to `out` on failure.
bool Word(const uint8_t* image, uint32_t size, uint64_t at, uint32_t* out) {
  if (at + 4 > size) return false;
  memcpy(out, image + at, 4);
  return true;
}

// A list at `at` (count, then the ids) copied out; false when it leaves the image.
bool List(const uint8_t* image, uint32_t size, uint32_t at, int32_t** out, int* count, int extra = 0) {
  uint32_t n = 0;
  // Offset 0 stands for an absent list and gives an empty one, which still gets an allocation of
  // at least one element.
  if (at == 0) {
    n = 0;
  } else if (!Word(image, size, at, &n) || n > (size - at - 4) / 4) {
    // Word has shown that at + 4 fits, so the subtraction cannot wrap. With size 120 and at 100
    // there are 16 bytes after the count, so up to 4 ids are accepted.
    return false;
  }
  *out = static_cast<int32_t*>(MemAllocClear(sizeof(int32_t) * (n + extra > 0 ? n + extra : 1)));
  // The count handed back leaves out the `extra` places, which the caller fills and counts itself.
  if (n > 0) memcpy(*out, image + at + 4, 4ull * n);
  *count = static_cast<int>(n);
  return true;
}

void FreeGroup(TextureGroup& g) {
  MemFree(g.textures);
  MemFree(g.sprites);
  MemFree(g.skeletons);
  MemFree(g.fonts);
  MemFree(g.tilesets);
  g = TextureGroup{};
}

bool LoadGroup(const uint8_t* image, uint32_t size, uint32_t at, TextureGroup& g) {
  uint32_t w[6];
  // The six words are offsets from the start of the image: name, textures, sprites, skeletons,
  // fonts and tile sets.
  for (int k = 0; k < 6; ++k)
    if (!Word(image, size, uint64_t(at) + 4u * k, &w[k])) return false;
  if (w[0] != 0) {
    // The name must end in a zero byte inside the image, because later code passes it to strcmp
    // and to %s.
    if (w[0] >= size || memchr(image + w[0], 0, size - w[0]) == nullptr) return false;
    g.name = reinterpret_cast<const char*>(image + w[0]);
  }
  // The texture list waits until last: its size depends on the atlas pages, and these are asked
  // for by skeleton id.
  if (!List(image, size, w[2], &g.sprites, &g.spriteCount) || !List(image, size, w[3], &g.skeletons, &g.skeletonCount) ||
      !List(image, size, w[4], &g.fonts, &g.fontCount) || !List(image, size, w[5], &g.tilesets, &g.tilesetCount))
    return false;
  // The atlas pages of the skeleton sprites follow the file's textures.
  int atlas = 0;
  // A first pass with no buffer only counts pages, so one allocation can hold both kinds of entry.
  for (int i = 0; i < g.skeletonCount && TextureGroup_SkeletonAtlasPages != nullptr; ++i) {
    const int pages = TextureGroup_SkeletonAtlasPages(g.skeletons[i], nullptr, 0);
    if (pages > 0) atlas += pages;
  }
  if (!List(image, size, w[1], &g.textures, &g.fileTextureCount, atlas)) return false;
  g.textureCount = g.fileTextureCount;
  for (int i = 0; i < g.skeletonCount && TextureGroup_SkeletonAtlasPages != nullptr; ++i) {
    // What is left of the reserved places. Clamping to it keeps textureCount inside the allocation
    // even if the callback reports more pages than in the first pass.
    const int room = g.fileTextureCount + atlas - g.textureCount;
    const int pages = TextureGroup_SkeletonAtlasPages(g.skeletons[i], g.textures + g.textureCount, room);
    if (pages > 0) g.textureCount += pages < room ? pages : room;
  }
  return true;
}

}  // namespace

void TextureGroups_Free() {
  for (int i = 0; i < s_count; ++i) FreeGroup(s_groups[i]);
  delete[] s_groups;
  s_groups = nullptr;
  s_count = 0;
}

bool TextureGroups_Load(const uint8_t* chunk, uint32_t length, const uint8_t* image, uint32_t imageSize) {
  // The old table goes before any check, so a failed load leaves no groups at all.
  TextureGroups_Free();
  uint32_t version = 0, count = 0;
  if (length < 8) {
    ReleaseConsole.Output("Chunk TGIN: too short for its version and count\n");
    return false;
  }
  memcpy(&version, chunk, 4);
  memcpy(&count, chunk + 4, 4);
  if (version > 1) {
    ReleaseConsole.Output("Chunk TGIN: version %u is not supported\n", version);
    return false;
  }
  // Comparing by division avoids the overflow of 4 * count. A chunk of 20 bytes has room for (20 -
  // 8) / 4 = 3 group offsets.
  if (count > (length - 8) / 4) {
    ReleaseConsole.Output("Chunk TGIN: its %u groups do not fit the chunk\n", count);
    return false;
  }
  s_groups = new TextureGroup[count > 0 ? count : 1];
  // Set before the groups are read, so that TextureGroups_Free also releases the lists of a group
  // that failed halfway.
  s_count = static_cast<int>(count);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t at = 0;
    memcpy(&at, chunk + 8 + 4 * i, 4);
    if (!LoadGroup(image, imageSize, at, s_groups[i])) {
      ReleaseConsole.Output("Chunk TGIN: group %u points outside the file\n", i);
      TextureGroups_Free();
      return false;
    }
  }
  return true;
}

void TextureGroups_RemapTextures(const int32_t* pages, uint32_t count) {
  if (pages == nullptr) return;
  for (int i = 0; i < s_count; ++i) {
    TextureGroup& g = s_groups[i];
    // Only the file part is remapped, since the atlas entries behind it are page indices already.
    // A second call would treat the new indices as file numbers, so this runs once per load.
    for (int k = 0; k < g.fileTextureCount; ++k)
      if (g.textures[k] >= 0 && static_cast<uint32_t>(g.textures[k]) < count) g.textures[k] = pages[g.textures[k]];
  }
}

int TextureGroup_Count() { return s_count; }

const TextureGroup* TextureGroup_Get(int index) { return index >= 0 && index < s_count ? &s_groups[index] : nullptr; }

const TextureGroup* TextureGroup_Find(const char* name) {
  if (name == nullptr) return nullptr;
  for (int i = 0; i < s_count; ++i)
    if (s_groups[i].name != nullptr && strcmp(s_groups[i].name, name) == 0) return &s_groups[i];
  return nullptr;
}

int TextureGroup_LogEnabled = 0;

void TextureGroup_Report(const CGLTexture* texture, const char* what) {
  if (texture == nullptr) return;
  int page = -1;
  // The texture record is searched for among the pages, because groups list page indices and not
  // records.
  for (int i = 0; i < Texture_Count() && page < 0; ++i)
    if (Texture_GetGLTexture(i) == texture) page = i;
  if (page < 0) return;  // not a texture page
  if (const TextureGroup* group = TextureGroup_FindByTexture(page))
    ReleaseConsole.Output("Texture %s - Group: \"%s\", Texture ID: %d, Width: %d, Height %d\n", what,
                          group->name != nullptr ? group->name : "", page, texture->width, texture->height);
  else if (TextureGroup_LogEnabled > 1)
    ReleaseConsole.Output("Texture %s - Group: None, Texture ID: %d, Width: %d, Height %d\n", what, page,
                          texture->width, texture->height);
}


const TextureGroup* TextureGroup_FindByTexture(int32_t texture) {
  // The first group that lists the page wins. The search covers textureCount, so atlas pages are
  // found too.
  for (int i = 0; i < s_count; ++i)
    for (int k = 0; k < s_groups[i].textureCount; ++k)
      if (s_groups[i].textures[k] == texture) return &s_groups[i];
  return nullptr;
}
