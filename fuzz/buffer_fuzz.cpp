// Bytes from anywhere (a loaded file, a packet) in every kind of buffer, read
// back with every data type, peeked at every offset and inflated. Nothing may
// read outside the buffer; every read either gives a value or reports the end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Buffer/IBuffer.h"
#include "Platform/MemoryManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  uint32_t kind = data[0] % 4;
  int32_t alignment = 1 << (data[1] % 4);
  data += 2;
  size -= 2;
  IBuffer* b = kind == BUFFER_FAST ? static_cast<IBuffer*>(new Buffer_Fast(static_cast<int32_t>(size), kind, 1))
                                   : new Buffer_Standard(static_cast<int32_t>(size), kind, alignment);
  b->LoadMemory(data, static_cast<int64_t>(size), 0, -1, 0);
  RValue v;
  RValue_MakeReal(&v, 0);
  for (int type = 0; type <= 14; ++type) {
    b->Seek(0, 0);
    for (int i = 0; i < 64 && b->Read(type, &v) == BUFFER_OK; ++i) {
    }
    for (int32_t offset = -1; offset <= static_cast<int32_t>(size) + 1; ++offset) b->Peek(offset, type, &v);
  }
  RValue_Free(&v);
  int32_t length = 0;
  if (uint8_t* out = b->Decompress(&length)) {
    if (length < 0) abort();
    MemFree(out);
  }
  delete b;
  return 0;
}
