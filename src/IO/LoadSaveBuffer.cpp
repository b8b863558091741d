// The stand-in grow buffer behind the buffered file handles. Capacity grows by
// half again each time, and one byte past the used bytes is kept for the NUL.
#include "IO/LoadSaveBuffer.h"

#include <cstdint>
#include <cstring>

#include "IO/LoadSave.h"
#include "Platform/MemoryManager.h"

GrowBufferSeam::GrowBufferSeam(size_t size) : capacity_(size + 1) {
  data_ = static_cast<uint8_t*>(MemAlloc(capacity_));
  data_[0] = 0;
}

GrowBufferSeam::~GrowBufferSeam() { MemFree(data_); }

bool GrowBufferSeam::Reserve(size_t bytes) {
  if (bytes < capacity_) return true;
  size_t grown = capacity_ + capacity_ / 2;
  size_t wanted = grown > bytes ? grown : bytes + 1;
  // A failed grow keeps the old block and its bytes: the write is refused.
  auto* fresh = static_cast<uint8_t*>(MemRealloc(data_, wanted));
  if (fresh == nullptr) return false;
  data_ = fresh;
  capacity_ = wanted;
  return true;
}

size_t GrowBufferSeam::Seek(int base, int64_t offset) {
  int64_t from;
  switch (base) {
    case 0: from = 0; break;
    case 1: from = static_cast<int64_t>(position_); break;
    case 2: from = static_cast<int64_t>(used_); break;
    default: return position_;
  }
  int64_t target;
  if (__builtin_add_overflow(from, offset, &target)) target = offset < 0 ? 0 : INT64_MAX;
  if (target < 0) target = 0;
  if (target > static_cast<int64_t>(used_)) target = static_cast<int64_t>(used_);
  position_ = static_cast<size_t>(target);
  return position_;
}

size_t GrowBufferSeam::ReadRaw(void* destination, size_t size, size_t count) {
  if (size == 0 || count == 0) return 0;
  size_t available = (used_ - position_) / size;
  size_t n = count < available ? count : available;
  memcpy(destination, data_ + position_, n * size);
  position_ += n * size;
  return n;
}

size_t GrowBufferSeam::WriteRaw(const void* source, size_t size, size_t count) {
  size_t bytes;
  if (size == 0 || count == 0 || __builtin_mul_overflow(size, count, &bytes)) return 0;
  size_t end;
  if (__builtin_add_overflow(position_, bytes, &end) || !Reserve(end)) return 0;
  memcpy(data_ + position_, source, bytes);
  position_ = end;
  if (end > used_) {
    used_ = end;
    data_[used_] = 0;
  }
  return count;
}

bool GrowBufferSeam::Save(const char* name, size_t offset, size_t size) const {
  if (offset > used_) offset = used_;
  if (size > used_ - offset) size = used_ - offset;
  return File_WriteSave(name, data_ + offset, size);
}
