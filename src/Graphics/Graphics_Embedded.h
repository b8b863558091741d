// Images that live in the program itself, and the named images of the game
// data's EMBI chunk.
//
// The program's table is a little-endian block: count, then count pairs of
// (size in bytes, offset of the image from the table start), then the images.
// Index 0 is a white 64 x 64 "RAW " block, 1-14 the fourteen particle shapes
// (64 x 64 "RAW " blocks), 15 the debug font's 256 x 128 "RAW " block (white
// glyphs rendered from a DejaVu face at build time), 16 a 64 x 64 RGBA PNG
// and 17 a 1920 x 1080 RGB PNG. The table is made at build time and is part
// of the program's read-only data.
#pragma once

#include <cstddef>
#include <cstdint>

class CGLTexture;
struct TexturePageEntry;

constexpr int kEmbeddedImageCount = 18;
constexpr int kEmbeddedDebugFont = 15;

// The program's own table (built on first call) and its size in bytes.
const uint8_t* EmbeddedImages_ProgramTable(size_t* size);
// Remembers a table (null: the program's own) and the total of its image sizes.
void EmbeddedImages_Init(const uint8_t* table);
void EmbeddedImages_Shutdown();
int EmbeddedImage_Count();
const uint8_t* EmbeddedImage_GetData(int index);  // null at or beyond the count
int EmbeddedImage_GetSize(int index);              // 0 at or beyond the count
CGLTexture* EmbeddedImage_CreateTexture(int index);
bool EmbeddedImage_Contains(const void* pointer);

// --- EMBI: names and texture-page entries inside the game data ---
struct EmbeddedTexture {
  const char* name;
  TexturePageEntry* entry;
};
// (chunk data, chunk length, file image, image size) -> false for a version
// other than 1 or offsets outside the image (with a message).
bool EmbeddedTextures_Load(uint8_t* data, uint32_t length, uint8_t* image, uint32_t imageSize);
void EmbeddedTextures_Free();
int EmbeddedTextures_Count();
// The first entry whose name equals the text, or contains it with `substring`.
const EmbeddedTexture* EmbeddedTexture_Find(const char* name, bool substring);
