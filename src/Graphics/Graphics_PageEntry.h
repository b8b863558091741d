// Texture page entries: where an image lies on a texture page. The game data
// keeps them as 22-byte records of signed 16-bit fields (TPAG); the runner
// holds every entry, those it reads and those it makes at run time, in a
// record of 32-bit fields. Texture ids count every texture made while the game
// runs, freed ones included, so an entry made after 32,767 of them must hold
// its id whole: cut to 16 bits it named no page, or another resource's.
//
// A file entry is read once per place in the file image and shared by
// everything that names that place (sprites, backgrounds, fonts, embedded
// images): the texture that the texture chunk's loader gives it is the one
// they all draw. A record stands for the bytes it was read from; a request
// whose bytes differ (another image at the same address) reads them again.
#pragma once

#include <cstdint>

struct TexturePageEntry {
  int32_t srcX, srcY, srcW, srcH;  // the rectangle on the page, in texels
  int32_t tgtX, tgtY, tgtW, tgtH;  // where it sits inside the untrimmed frame, and its size there
  int32_t frameW, frameH;          // the untrimmed frame
  int32_t texture;                 // texture page index
};

// TPAG: srcX, srcY, srcW, srcH, tgtX, tgtY, tgtW, tgtH, frameW, frameH, then
// the texture (the index of the texture chunk's entry), each a signed 16-bit
// little-endian field.
constexpr uint32_t kTexturePageEntryFileSize = 22;

// The record of the file entry whose 22 bytes start at `bytes` (the caller
// has checked that they lie in the image).
TexturePageEntry* TexturePageEntry_InFile(const uint8_t* bytes);
// Drops every record of file entries (the game data is being replaced or
// freed), handing each to `forget` first when given.
void TexturePageEntry_FreeFileEntries(void (*forget)(const TexturePageEntry*));
