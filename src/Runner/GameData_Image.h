// The game data image: the whole data file in one writable block, read once
// per run and used in place. Chunk data, strings and bytecode are never copied;
// loaders keep pointers into the image, and the variable and function linking
// patches the bytecode inside it.
//
// Every read that a loader makes through these helpers is checked against the
// image, so a truncated or corrupt file gives a message naming the chunk
// instead of a read (or a patch) outside the block.
#pragma once

#include <cstdint>
#include <cstring>

// A four-letter chunk tag read as one little-endian 32-bit value.
constexpr uint32_t ChunkTag(const char (&t)[5]) {
  return uint32_t(uint8_t(t[0])) | uint32_t(uint8_t(t[1])) << 8 | uint32_t(uint8_t(t[2])) << 16 |
         uint32_t(uint8_t(t[3])) << 24;
}

// The tag as text, for messages ("GEN8"); non-printing bytes become '?'.
struct ChunkName {
  char text[5];
  explicit ChunkName(uint32_t tag);
};

// One chunk of a FORM container: its tag, the offset of its data from the
// image start, and its length.
struct Chunk {
  uint32_t tag;
  uint32_t offset;  // of the data, just past the length word
  uint32_t length;
};

// A view over a FORM image with bounded readers. Offsets are from the image
// start, as every offset inside the file is.
class GameDataView {
 public:
  GameDataView(uint8_t* image, uint32_t size) : image_(image), size_(size) {}

  uint8_t* Image() const { return image_; }
  uint32_t Size() const { return size_; }

  // The length word says size - 8 (a file of 8 bytes is a container with no chunks).
  bool HasValidContainer() const;

  // True when [offset, offset + length) lies inside the image.
  bool Contains(uint64_t offset, uint64_t length) const { return offset <= size_ && length <= size_ - offset; }
  bool ContainsPointer(const void* p) const {
    auto* b = static_cast<const uint8_t*>(p);
    return b >= image_ && b < image_ + size_;
  }

  // Little-endian reads; false when the value would lie outside the image.
  bool ReadU32(uint64_t offset, uint32_t* value) const;
  bool ReadI32(uint64_t offset, int32_t* value) const;
  bool ReadU64(uint64_t offset, uint64_t* value) const;
  bool WriteU32(uint64_t offset, uint32_t value);
  uint8_t ReadU8Or(uint64_t offset, uint8_t fallback) const { return Contains(offset, 1) ? image_[offset] : fallback; }

  // The NUL-terminated text at a string offset: null for offset 0; false when
  // the offset lies outside the image or the text has no NUL before its end.
  bool String(uint32_t offset, const char** text) const;

 private:
  uint8_t* image_;
  uint32_t size_;
};

// Walks the chunks of a container from offset 8 while the offset is below the
// size. Calls visit(chunk) for every chunk (zero-length ones included) and
// stops early when it returns false. A chunk whose header or data would run
// past the end stops the walk and is reported in `error` (1 KiB); the result
// is then false.
template <typename Visit>
bool GameData_WalkChunks(const GameDataView& view, Visit visit, char* error, size_t errorSize);

bool GameData_CheckChunk(const GameDataView& view, uint64_t offset, Chunk* chunk, char* error, size_t errorSize);

template <typename Visit>
bool GameData_WalkChunks(const GameDataView& view, Visit visit, char* error, size_t errorSize) {
  uint64_t offset = 8;
  while (offset < view.Size()) {
    Chunk chunk;
    if (!GameData_CheckChunk(view, offset, &chunk, error, errorSize)) return false;
    if (!visit(chunk)) return true;
    offset = uint64_t(chunk.offset) + chunk.length;
  }
  return true;
}

// A chunk that is a counted list of record offsets, each record starting with
// its name's offset. GameData_NamedListCount reads the count, printing
// "Chunk <tag>: its <kind> count does not fit the chunk" (and giving false)
// when the list would run past the chunk. GameData_WalkNamedRecords then calls
// visit(index, recordOffset, name) for every non-zero offset of the first
// `count`, name never null; a name outside the file prints its message and
// gives false, and so does a visit that returns false (it prints its own).
bool GameData_NamedListCount(const uint8_t* data, uint32_t length, const char* tag, const char* kind, uint32_t* count);
bool GameData_RecordName(const GameDataView& view, uint32_t offset, const char* tag, const char* kind, uint32_t index,
                         const char** name);

template <typename Visit>
bool GameData_WalkNamedRecords(const uint8_t* data, uint32_t count, const GameDataView& view, const char* tag,
                               const char* kind, Visit visit) {
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t offset;
    memcpy(&offset, data + 4 + 4 * uint64_t(i), 4);
    if (offset == 0) continue;
    const char* name = nullptr;
    if (!GameData_RecordName(view, offset, tag, kind, i, &name) || !visit(i, offset, name)) return false;
  }
  return true;
}
