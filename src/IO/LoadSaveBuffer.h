// BufferCore: the byte core of the runtime's binary buffer. A block of bytes
// with a kind (fixed, grow, wrap, fast, vertex), an alignment, a cursor and a
// used size (the high-water mark of bytes written), with bounded raw reads and
// writes, seeking, resizing and saving to the save area.
//
// The script-facing buffer (IBuffer, with typed reads and writes of script
// values) is built on it, and the buffered file handles hold one of the grow
// kind, so files and scripts share one buffer implementation.
//
// Invariants:
// - data + size never runs past the block: every raw read and write is bounded
//   by the size (a wrap buffer goes round its end instead).
// - 0 <= used <= size; the cursor may stand past the end (reads and writes
//   there are refused), never below 0.
// - The block is freed only when the buffer owns it; a resize always moves the
//   bytes into a block of the buffer's own (zero-filled past the kept bytes),
//   so memory given by a caller is never freed or reallocated by the buffer.
// - Holders that still need the buffer (inUse: pending loads, buffer sounds)
//   keep it from being deleted; only those that read its bytes in place
//   (pinned: a buffer sound, whose samples are these bytes) keep the block
//   from being resized or moved. A pending load holds no pointer into it.
// - The block may be larger than size + alignment (a grow buffer keeps spare
//   room after appends); the spare bytes are always zero.
#pragma once

#include <cstdint>

enum BufferKind : uint32_t {
  BUFFER_FIXED = 0,
  BUFFER_GROW = 1,
  BUFFER_WRAP = 2,
  BUFFER_FAST = 3,
  BUFFER_VBUFFER = 4,
};

class BufferCore {
 public:
  BufferCore() = default;
  // A zero-filled block of its own; a negative size counts as 0.
  BufferCore(int32_t size, uint32_t kind, int32_t alignment);
  // Wraps `memory`; frees it at the end only when `owns`.
  BufferCore(void* memory, int32_t size, uint32_t kind, int32_t alignment, bool owns);
  virtual ~BufferCore();
  BufferCore(const BufferCore&) = delete;
  BufferCore& operator=(const BufferCore&) = delete;

  // base 0 from the start, 1 relative to the cursor (a wrap buffer goes round),
  // 2 back from the end of the block. Any other base leaves the cursor. The
  // new cursor.
  int32_t Seek(int base, int32_t offset);
  // False (nothing changes) when the buffer is pinned or the size is negative.
  bool Resize(int32_t newSize);

  // Moves the cursor up to the alignment, as a typed read or write does first.
  void AlignCursor();

  // Bytes moved. Writes to a grow buffer grow it to fit; other kinds stop at
  // the end of the block (a wrap buffer goes round it).
  int32_t WriteRaw(const void* source, int32_t elementSize, int32_t count);
  int32_t ReadRaw(void* destination, int32_t elementSize, int32_t count);

  // The used range (offset, size) as start and length; false when empty.
  bool UsedRange(int32_t offset, int32_t size, int32_t* start, int32_t* length) const;
  // Writes the used range (offset, size) to the save area under `name`.
  bool Save(const char* name, int32_t offset, int32_t size) const;

  void* raw = nullptr;
  uint32_t allocated = 0;
  uint8_t* data = nullptr;
  int32_t size = 0;
  int32_t alignment = 1;
  uint32_t kind = BUFFER_GROW;
  int32_t cursor = 0;
  int32_t used = 0;
  int32_t phase = 0;
  bool ownsMemory = true;
  int32_t inUse = 0;   // holders of every kind
  int32_t pinned = 0;  // those of them that read the bytes in place

 protected:
  // Sets the size to `newSize` (larger than today's) for a write that runs
  // past the end. The block behind it grows at least twofold, so a run of
  // appends copies each byte a bounded number of times; the size itself
  // stays exactly what the writes reached.
  bool GrowTo(int32_t newSize);
  // A wrap buffer's position brought into 0..size-1, the phase moved by the
  // laps taken (size > 0).
  int64_t Laps(int64_t target);
  void NoteUsed(int64_t end);
};
