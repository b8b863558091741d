// The binary buffer's byte core: construction, cursor, alignment, resizing,
// raw reads and writes and saving.
//
// Alignment works on cursor + phase, where the phase of a wrap buffer counts
// the laps it has made (modulo the alignment), so a value written just after
// the wrap point keeps the alignment it would have had in one long stream.
#include "IO/LoadSaveBuffer.h"

#include <algorithm>
#include <cstring>

#include "Base/Console.h"
#include "IO/LoadSave.h"
#include "Platform/MemoryManager.h"

namespace {

int32_t RoundAlignment(int32_t a) {
  int32_t r = 1;
  while (r < a && r < 512) r <<= 1;
  return r;
}

uint8_t* AlignedIn(void* block, int32_t alignment) {
  auto p = reinterpret_cast<uintptr_t>(block);
  uintptr_t a = static_cast<uintptr_t>(alignment);
  return reinterpret_cast<uint8_t*>((p + a - 1) & ~(a - 1));
}

}  // namespace

BufferCore::BufferCore(int32_t n, uint32_t k, int32_t a) : alignment(RoundAlignment(a)), kind(k) {
  if (n < 0) n = 0;
  allocated = static_cast<uint32_t>(n) + static_cast<uint32_t>(alignment);
  raw = MemAllocClear(allocated);
  if (raw == nullptr) {
    // The memory manager could not give the block (it has reported it): the
    // buffer holds nothing rather than claiming bytes at no address.
    allocated = 0;
    return;
  }
  data = AlignedIn(raw, alignment);
  size = n;
}

BufferCore::BufferCore(void* memory, int32_t n, uint32_t k, int32_t a, bool owns)
    : raw(memory), data(static_cast<uint8_t*>(memory)), size(n < 0 ? 0 : n), alignment(RoundAlignment(a)), kind(k),
      ownsMemory(owns) {
  allocated = static_cast<uint32_t>(size) + static_cast<uint32_t>(alignment);
}

BufferCore::~BufferCore() {
  if (ownsMemory && raw != nullptr) MemFree(raw);
  raw = nullptr;
  data = nullptr;
  size = used = 0;
}

void BufferCore::NoteUsed(int64_t end) {
  if (end > used) used = static_cast<int32_t>(end < size ? end : size);
}

void BufferCore::AlignCursor() {
  // In 64 bits: rounding a cursor near INT32_MAX up passes it.
  const int64_t a = alignment;
  int64_t c = ((static_cast<int64_t>(cursor) + phase + a - 1) / a) * a - phase;
  if (kind == BUFFER_WRAP && size > 0 && c >= size) c = Laps(c);
  // Past the largest position is past the end of every buffer: it stays there.
  cursor = static_cast<int32_t>(std::min<int64_t>(c, INT32_MAX));
}

int64_t BufferCore::Laps(int64_t target) {
  // Each lap forward adds the size to the phase, each lap back takes it away
  // (modulo the alignment); counted at once, not lap by lap.
  const int64_t a = alignment, step = size % a;
  if (target < 0) {
    const int64_t laps = (-target + size - 1) / size;
    phase = static_cast<int32_t>(((phase - (laps % a) * step) % a + a) % a);
    target += laps * size;
  }
  if (target >= size) {
    const int64_t laps = target / size;
    phase = static_cast<int32_t>((phase + (laps % a) * step) % a);
    target -= laps * size;
  }
  return target;
}

bool BufferCore::Resize(int32_t newSize) {
  if (newSize < 0) return false;
  if (pinned > 0) {
    ReleaseConsole.Output("Cannot resize buffer, it's in use by %d others\n", pinned);
    return false;
  }
  uint32_t bytes = static_cast<uint32_t>(newSize) + static_cast<uint32_t>(alignment);
  void* block = MemAllocClear(bytes);
  if (block == nullptr) return false;
  uint8_t* fresh = AlignedIn(block, alignment);
  int32_t keep = newSize < size ? newSize : size;
  if (keep > 0 && data != nullptr) memcpy(fresh, data, static_cast<size_t>(keep));
  if (ownsMemory && raw != nullptr) MemFree(raw);
  raw = block;
  allocated = bytes;
  data = fresh;
  size = newSize;
  ownsMemory = true;
  if (cursor >= size) cursor = phase = 0;
  if (used > size) used = size;
  NoteUsed(cursor);
  return true;
}

bool BufferCore::GrowTo(int32_t newSize) {
  if (pinned > 0) return Resize(newSize);
  int64_t room = ownsMemory && raw != nullptr ? static_cast<int64_t>(allocated) - (data - static_cast<uint8_t*>(raw)) : 0;
  if (newSize <= room) {
    // The spare bytes past the size were zero-filled with the block and no
    // write reaches past the size, so they already read as zero.
    size = newSize;
    return true;
  }
  int64_t reserve = std::max<int64_t>(newSize, static_cast<int64_t>(size) * 2);
  reserve = std::min<int64_t>(reserve, INT32_MAX - alignment);
  if (!Resize(static_cast<int32_t>(reserve))) return false;
  size = newSize;
  return true;
}

int32_t BufferCore::Seek(int base, int32_t offset) {
  switch (base) {
    case 0:
      cursor = offset > 0 ? offset : 0;
      phase = 0;
      break;
    case 1: {
      int64_t target = static_cast<int64_t>(cursor) + offset;
      if (kind == BUFFER_WRAP && size > 0) {
        target = Laps(target);
      } else if (target < 0) {
        target = 0;
      }
      cursor = static_cast<int32_t>(target > INT32_MAX ? INT32_MAX : target);
      break;
    }
    case 2: {
      int32_t back = offset > 0 ? offset : 0;
      cursor = size - (back < size ? back : size);
      phase = 0;
      break;
    }
    default:
      break;
  }
  return cursor;
}

int32_t BufferCore::WriteRaw(const void* source, int32_t elementSize, int32_t count) {
  int64_t n = static_cast<int64_t>(elementSize) * count;
  if (source == nullptr || elementSize <= 0 || count <= 0 || n > INT32_MAX) return 0;
  if (cursor < 0) cursor = 0;
  const auto* s = static_cast<const uint8_t*>(source);
  if (kind == BUFFER_GROW && cursor + n > size) {
    if (cursor + n > INT32_MAX || !GrowTo(static_cast<int32_t>(cursor + n))) return 0;
  }
  if (kind == BUFFER_WRAP) {
    if (size == 0) return 0;
    cursor %= size;
    for (int64_t done = 0; done < n;) {
      int64_t piece = std::min<int64_t>(n - done, size - cursor);
      memcpy(data + cursor, s + done, static_cast<size_t>(piece));
      done += piece;
      cursor = static_cast<int32_t>((cursor + piece) % size);
      NoteUsed(cursor == 0 ? size : cursor);
    }
    return static_cast<int32_t>(n);
  }
  if (cursor >= size) return 0;
  int64_t piece = std::min<int64_t>(n, size - cursor);
  memcpy(data + cursor, s, static_cast<size_t>(piece));
  cursor += static_cast<int32_t>(piece);
  NoteUsed(cursor);
  return static_cast<int32_t>(piece);
}

int32_t BufferCore::ReadRaw(void* destination, int32_t elementSize, int32_t count) {
  int64_t n = static_cast<int64_t>(elementSize) * count;
  if (destination == nullptr || elementSize <= 0 || count <= 0 || n > INT32_MAX || size == 0) return 0;
  auto* d = static_cast<uint8_t*>(destination);
  if (cursor < 0) cursor = 0;
  if (kind == BUFFER_WRAP) {
    cursor %= size;
    for (int64_t done = 0; done < n;) {
      int64_t piece = std::min<int64_t>(n - done, size - cursor);
      memcpy(d + done, data + cursor, static_cast<size_t>(piece));
      done += piece;
      cursor = static_cast<int32_t>((cursor + piece) % size);
    }
    return static_cast<int32_t>(n);
  }
  if (cursor >= size) return 0;
  int64_t piece = std::min<int64_t>(n, size - cursor);
  memcpy(d, data + cursor, static_cast<size_t>(piece));
  cursor += static_cast<int32_t>(piece);
  return static_cast<int32_t>(piece);
}

bool BufferCore::UsedRange(int32_t offset, int32_t n, int32_t* start, int32_t* length) const {
  if (used <= 0) return false;
  int32_t s = std::clamp(offset, 0, used - 1);
  int64_t l = n < 0 ? used : n;
  *start = s;
  *length = static_cast<int32_t>(std::min<int64_t>(l, used - s));
  return *length > 0;
}

bool BufferCore::Save(const char* name, int32_t offset, int32_t n) const {
  int32_t start = 0, length = 0;
  if (!UsedRange(offset, n, &start, &length)) return File_WriteSave(name, "", 0);
  return File_WriteSave(name, data + start, static_cast<size_t>(length));
}
