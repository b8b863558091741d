// The texture groups the game was built with (the TGIN chunk): per group its
// texture pages, sprites, skeleton sprites, fonts and tile sets. A group's
// texture list holds the file's texture numbers (turned into texture page
// indices once the textures are loaded) followed by the atlas pages of its
// skeleton sprites.
#pragma once

#include <cstdint>

class CGLTexture;

struct TextureGroup {
  const char* name = nullptr;   // in the game data
  int textureCount = 0;         // file entries plus appended atlas pages
  int fileTextureCount = 0;
  int spriteCount = 0, skeletonCount = 0, fontCount = 0, tilesetCount = 0;
  int32_t* textures = nullptr;  // the lists, owned
  int32_t* sprites = nullptr;
  int32_t* skeletons = nullptr;
  int32_t* fonts = nullptr;
  int32_t* tilesets = nullptr;
};

// The atlas pages of a skeleton sprite (texture page indices), written to
// `pages` up to `max`; the page count. Null (no pages) until skeletons register it.
extern int (*TextureGroup_SkeletonAtlasPages)(int32_t sprite, int32_t* pages, int max);

// (chunk, its length, file image, image size) -> false, after a message, for
// a version above 1 or lists outside the image.
bool TextureGroups_Load(const uint8_t* chunk, uint32_t length, const uint8_t* image, uint32_t imageSize);
void TextureGroups_Free();
// Each group's file texture numbers below `count` become the page indices the
// texture loader gave those textures.
void TextureGroups_RemapTextures(const int32_t* pages, uint32_t count);
int TextureGroup_Count();
const TextureGroup* TextureGroup_Get(int index);
const TextureGroup* TextureGroup_Find(const char* name);
const TextureGroup* TextureGroup_FindByTexture(int32_t texture);
// The texture debug messages: a page's upload or release ("unpacked",
// "flushed") with the group that lists it, or with "None" at a level above 1.
// The texture layer reports through it while the level (texture_debug_messages)
// is above 0.
void TextureGroup_Report(const CGLTexture* texture, const char* what);
extern int TextureGroup_LogEnabled;
