// GrowBufferSeam: the least of a growing binary buffer that the buffered file
// handles need (cursor, used size, raw reads and writes, save to the save
// area). It stands in for the grow-kind buffer of the binary buffer subsystem,
// which is built later and then takes this class's place behind BufferedFile.
//
// Invariants: position <= used <= capacity - 1, and data[used] is always a NUL,
// so text parsers (strtod) can never run past the used bytes.
#pragma once

#include <cstddef>
#include <cstdint>

class GrowBufferSeam {
 public:
  explicit GrowBufferSeam(size_t size);
  ~GrowBufferSeam();
  GrowBufferSeam(const GrowBufferSeam&) = delete;
  GrowBufferSeam& operator=(const GrowBufferSeam&) = delete;

  uint8_t* Data() { return data_; }
  const uint8_t* Data() const { return data_; }
  size_t UsedSize() const { return used_; }
  size_t Position() const { return position_; }

  // base 0 from the start, 1 relative to the cursor, 2 from the end; the
  // cursor is clamped to [0, used]. Any other base leaves it. Returns it.
  size_t Seek(int base, int64_t offset);

  // Whole elements moved; reads stop at the used size, writes grow the buffer.
  size_t ReadRaw(void* destination, size_t size, size_t count);
  size_t WriteRaw(const void* source, size_t size, size_t count);

  // Writes bytes [offset, offset + size) (clamped to the used bytes) to the
  // save area under `name`; false when the write fails.
  bool Save(const char* name, size_t offset, size_t size) const;

 private:
  bool Reserve(size_t bytes);

  uint8_t* data_;
  size_t capacity_;
  size_t used_ = 0;
  size_t position_ = 0;
};
