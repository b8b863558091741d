/*
 * Writes tagged records to a file through an optional memory buffer, and numbers names in order of
 * first appearance. Events and new names become records that go to the one current stream, which
 * the caller sets and which is not owned here. The name table is separate from the stream: names
 * get ids even when no stream is set.
 */
#include "Base/TraceLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Platform/MemoryManager.h"
#include "Platform/RobinHoodMap.h"

namespace {

using NameTable = RobinHoodMap<const char*, int32_t>;

// Built on first use. Ids start at 0, so callers take a negative result from Find as absent.
NameTable& Names() {
  static NameTable names(8, -1);
  return names;
}
int32_t g_nextId = 0;
TraceStream* g_stream = nullptr;

char* Copy(const char* text) {
  size_t n = strlen(text);
  auto* c = static_cast<char*>(MemAlloc(n + 1));
  memcpy(c, text, n + 1);
  return c;
}

// The file is open only during the call. If it cannot be opened the bytes are dropped, and
// TraceStream_Flush empties its buffer all the same.
void AppendToFile(const char* path, const void* data, size_t n) {
  if (n == 0) return;
  FILE* f = fopen(path, "ab");
  if (f == nullptr) return;
  fwrite(data, 1, n, f);
  fclose(f);
}

// The parts must be written in this order, as a reader needs the length to find the next tag. An
// empty text leaves a record of 8 bytes.
void WriteRecord(const char tag[4], const char* text, int32_t n) {
  TraceStream_Write(g_stream, tag, 4);
  TraceStream_Write(g_stream, &n, 4);
  TraceStream_Write(g_stream, text, n);
}

}  // namespace

TraceStream* TraceStream_New(const char* path, int32_t capacity) {
  auto* s = static_cast<TraceStream*>(MemAllocClear(sizeof(TraceStream)));
  s->path = Copy(path);
  s->capacity = capacity;
  if (capacity > 0) s->buffer = static_cast<uint8_t*>(MemAlloc(static_cast<size_t>(capacity)));
  return s;
}

void TraceStream_Flush(TraceStream* stream) {
  if (stream == nullptr || stream->length <= 0) return;
  AppendToFile(stream->path, stream->buffer, static_cast<size_t>(stream->length));
  stream->length = 0;
}

void TraceStream_Delete(TraceStream* stream) {
  if (stream == nullptr) return;
  TraceStream_Flush(stream);
  // Detaches the stream so that later events do not write through a freed pointer.
  if (g_stream == stream) g_stream = nullptr;
  MemFree(stream->buffer);
  MemFree(stream->path);
  MemFree(stream);
}

void TraceStream_Write(TraceStream* stream, const void* data, int32_t n) {
  if (stream == nullptr || n <= 0) return;
  if (stream->capacity < 1) {
    AppendToFile(stream->path, data, static_cast<size_t>(n));
    return;
  }
  // Flushes even on an exact fit: capacity 16 with 10 bytes held and 6 coming. Any write as large
  // as the buffer also passes here first, so older bytes reach the file before it.
  if (stream->length + static_cast<int64_t>(n) >= stream->capacity) TraceStream_Flush(stream);
  if (n >= stream->capacity) {
    AppendToFile(stream->path, data, static_cast<size_t>(n));
    return;
  }
  memcpy(stream->buffer + stream->length, data, static_cast<size_t>(n));
  stream->length += n;
}

void TraceLog_SetStream(TraceStream* stream) { g_stream = stream; }

void TraceLog_Event(const char* format, ...) {
  if (g_stream == nullptr) return;
  char text[512];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  text[sizeof text - 1] = '\0';
  WriteRecord("EVNT", text, static_cast<int32_t>(strlen(text)));
}

bool TraceLog_GetOrAddName(const char* name, int32_t* id) {
  if (name == nullptr) return false;
  int32_t found = Names().Find(name);
  if (found >= 0) {
    if (id != nullptr) *id = found;
    return false;
  }
  found = g_nextId++;
  // The table keeps the pointer as its key, so it gets its own copy, which TraceLog_ClearNames
  // frees.
  Names().Insert(Copy(name), found);
  if (id != nullptr) *id = found;
  return true;
}

void TraceLog_RegisterName(const char* name) {
  int32_t id = -1;
  // Without a stream the name still takes its id, so registering it again later writes no record.
  if (!TraceLog_GetOrAddName(name, &id) || g_stream == nullptr) return;
  WriteRecord("NAME", name, static_cast<int32_t>(strlen(name)));
}

int32_t TraceLog_FindName(const char* name) { return name != nullptr ? Names().Find(name) : -1; }

void TraceLog_ClearNames() {
  // The keys dangle between this line and Clear, so no lookup may come between them.
  Names().ForEach([](const char* key, int32_t) { MemFree(const_cast<char*>(key)); });
  Names().Clear();
  g_nextId = 0;
}
