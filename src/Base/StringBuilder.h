// A growing text buffer with printf-style and integer appends.
//
// The text at data is always NUL-terminated once anything was appended, and
// length counts its bytes without the NUL. Two allocators feed builders:
// StringBuilder_AppendF takes blocks from the system allocator (malloc/free),
// StringBuilder_AppendInt (and the value appends of compiled code) from the
// memory manager. A builder is grown by appenders of one kind only, and its
// owner frees data with the allocator that made it: free() after AppendF,
// MemFree after AppendInt.
#pragma once

#include <cstdint>

struct StringBuilder {
  char* data = nullptr;
  int32_t capacity = 0;
  int32_t length = 0;
};

void StringBuilder_AppendF(StringBuilder* builder, const char* format, ...) __attribute__((format(printf, 2, 3)));
void StringBuilder_AppendInt(StringBuilder* builder, int32_t value);
