// Bounded access to the game data image.
#include "Runner/GameData_Image.h"

#include <cstdio>

#include "Base/Console.h"

// Turns offsets found in the data file into numbers, text and chunk bounds, testing ranges against
// the image size, or the chunk length for list counts, before memory is touched. The wider
// readers, chunk check and record names build on ReadU32, which relies on Contains. Failure
// returns false: the readers stay silent, the chunk check fills the caller's buffer, and the list
// helpers print to the console.
ChunkName::ChunkName(uint32_t tag) {
  for (int i = 0; i < 4; ++i) {
    char c = char((tag >> (8 * i)) & 0xff);
    text[i] = (c >= 32 && c < 127) ? c : '?';
  }
  text[4] = '\0';
}

bool GameDataView::HasValidContainer() const {
  uint32_t length = 0;
  // The size test comes first because size_ - 8 would wrap for a smaller image.
  return image_ != nullptr && size_ >= 8 && ReadU32(4, &length) && length == size_ - 8;
}

bool GameDataView::ReadU32(uint64_t offset, uint32_t* value) const {
  if (!Contains(offset, 4)) return false;
  // Assembling single bytes lets the offset be unaligned and the host byte order differ.
  const uint8_t* p = image_ + offset;
  *value = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  return true;
}

bool GameDataView::ReadI32(uint64_t offset, int32_t* value) const {
  uint32_t raw;
  if (!ReadU32(offset, &raw)) return false;
  *value = int32_t(raw);
  return true;
}

bool GameDataView::ReadU64(uint64_t offset, uint64_t* value) const {
  uint32_t lo, hi;
  if (!ReadU32(offset, &lo) || !ReadU32(offset + 4, &hi)) return false;
  *value = uint64_t(hi) << 32 | lo;
  return true;
}

bool GameDataView::WriteU32(uint64_t offset, uint32_t value) {
  if (!Contains(offset, 4)) return false;
  uint8_t* p = image_ + offset;
  p[0] = uint8_t(value);
  p[1] = uint8_t(value >> 8);
  p[2] = uint8_t(value >> 16);
  p[3] = uint8_t(value >> 24);
  return true;
}

bool GameDataView::String(uint32_t offset, const char** text) const {
  if (offset == 0) {
    *text = nullptr;
    return true;
  }
  if (offset >= size_) return false;
  // The search stops at the image's end, so unterminated text fails instead of being read past the
  // block.
  const void* end = memchr(image_ + offset, 0, size_ - offset);
  if (end == nullptr) return false;
  *text = reinterpret_cast<const char*>(image_ + offset);
  return true;
}

bool GameData_CheckChunk(const GameDataView& view, uint64_t offset, Chunk* chunk, char* error, size_t errorSize) {
  uint32_t tag = 0, length = 0;
  if (!view.ReadU32(offset, &tag) || !view.ReadU32(offset + 4, &length)) {
    snprintf(error, errorSize, "Chunk header at offset %llu is cut short by the end of the file",
             static_cast<unsigned long long>(offset));
    return false;
  }
  if (!view.Contains(offset + 8, length)) {
    snprintf(error, errorSize, "Chunk %s at offset %llu: its length %u runs past the end of the file",
             ChunkName(tag).text, static_cast<unsigned long long>(offset), length);
    return false;
  }
  chunk->tag = tag;
  // The cast loses nothing: offset + 8 passed the check against a 32-bit size. The chunk is filled
  // only on success.
  chunk->offset = uint32_t(offset + 8);
  chunk->length = length;
  return true;
}

bool GameData_NamedListCount(const uint8_t* data, uint32_t length, const char* tag, const char* kind, uint32_t* count) {
  *count = 0;
  if (length >= 4) memcpy(count, data, 4);
  // The count word takes 4 bytes and each entry 4, so length 12 admits 2 entries but not 3. In 32
  // bits a count of 0x40000000 would multiply to 0 and pass.
  if (length < 4 || static_cast<uint64_t>(*count) * 4 + 4 > length) {
    ReleaseConsole.Output("Chunk %s: its %s count does not fit the chunk\n", tag, kind);
    *count = 0;
    return false;
  }
  return true;
}

bool GameData_RecordName(const GameDataView& view, uint32_t offset, const char* tag, const char* kind, uint32_t index,
                         const char** name) {
  uint32_t nameOffset = 0;
  *name = nullptr;
  if (!view.ReadU32(offset, &nameOffset) || !view.String(nameOffset, name)) {
    ReleaseConsole.Output("Chunk %s: the name of %s %u lies outside the file\n", tag, kind, index);
    return false;
  }
  // A name offset of 0 succeeds with null, so it becomes empty text here.
  if (*name == nullptr) *name = "";
  return true;
}
