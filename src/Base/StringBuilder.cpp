// String builder: growth by half again, the system allocator for formatted
// appends, the memory manager for integer appends.
#include "Base/StringBuilder.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Base/GrowthRule.h"
#include "Base/TextRoutines.h"
#include "Platform/MemoryManager.h"

namespace {

// Moves the builder to a system block of the new capacity, keeping the old
// capacity's bytes. False (the builder untouched) when there is no memory.
bool GrowSystem(StringBuilder* b, int64_t capacity) {
  if (capacity < 0) return false;  // past a 32-bit capacity
  char* fresh = static_cast<char*>(malloc(static_cast<size_t>(capacity)));
  if (fresh == nullptr) return false;
  if (b->data != nullptr) {
    memcpy(fresh, b->data, static_cast<size_t>(b->capacity));
    free(b->data);
  }
  b->data = fresh;
  b->capacity = static_cast<int32_t>(capacity);
  return true;
}

}  // namespace

void StringBuilder_AppendF(StringBuilder* b, const char* format, ...) {
  const int32_t L = static_cast<int32_t>(strlen(format));
  const int32_t M = std::max(L, 16);
  if (b->capacity - 1 - b->length < M) {
    if (!GrowSystem(b, Growth_HalfAgain(b->capacity != 0 ? b->capacity : M, int64_t{M} + b->length, INT32_MAX)))
      return;
  }
  b->data[b->length] = 0;
  for (;;) {
    int32_t room = b->capacity - 1 - b->length;
    va_list args;
    va_start(args, format);
    int written = vsnprintf(b->data + b->length, static_cast<size_t>(room), format, args);
    va_end(args);
    if (written < 0) {  // an encoding error: keep the text as it was
      b->data[b->length] = 0;
      return;
    }
    if (written < room) {
      b->length += written;
      b->data[b->length] = 0;
      return;
    }
    const int64_t G = int64_t{std::max(L, 32)} * 3 / 2;
    if (!GrowSystem(b, Growth_HalfAgain(b->capacity != 0 ? b->capacity : G, b->capacity + G + b->length, INT32_MAX))) {
      if (b->data != nullptr) b->data[b->length] = 0;  // the cut piece is dropped
      return;
    }
  }
}

void StringBuilder_AppendInt(StringBuilder* b, int32_t value) {
  char digits[40];
  Text_FromIntRadix(value, digits, 10);
  const int32_t N = static_cast<int32_t>(strlen(digits));
  if (N >= b->capacity - 1 - b->length) {
    const int64_t capacity =
        Growth_HalfAgain(b->capacity != 0 ? b->capacity : N + 1, int64_t{b->length} + N + 1, INT32_MAX);
    if (capacity < 0) return;  // past a 32-bit capacity: the digits are dropped
    char* fresh = static_cast<char*>(MemAlloc(static_cast<size_t>(capacity)));
    if (b->data != nullptr) {
      memcpy(fresh, b->data, static_cast<size_t>(b->capacity));
      MemFree(b->data);
    }
    b->data = fresh;
    b->capacity = static_cast<int32_t>(capacity);
  }
  memcpy(b->data + b->length, digits, static_cast<size_t>(N) + 1);
  b->length += N;
}
