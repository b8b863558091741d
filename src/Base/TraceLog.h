// The event trace: a binary log of event texts and of the names they refer to,
// appended to a file through a small buffered stream. The runner opens no
// stream, so every event call returns at once; a stream set with
// TraceLog_SetStream receives the records.
//
// Records, each a 4-byte tag, a 32-bit length in the machine's byte order and
// that many bytes (no terminator): "NAME" for a name seen the first time,
// "EVNT" for an event text (cut to 511 bytes).
#pragma once

#include <cstdint>

struct TraceStream {
  char* path;
  int32_t capacity;  // below 1: every write opens, appends and closes the file
  int32_t length;
  uint8_t* buffer;
};

// A stream appending to `path`; TraceStream_Delete writes what is buffered.
TraceStream* TraceStream_New(const char* path, int32_t capacity);
void TraceStream_Delete(TraceStream* stream);
void TraceStream_Write(TraceStream* stream, const void* data, int32_t n);
// Appends the buffered bytes to the file and empties the buffer.
void TraceStream_Flush(TraceStream* stream);

// The stream that events go to (null: none, the runner's state).
void TraceLog_SetStream(TraceStream* stream);

void TraceLog_Event(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Gives the name the next id and writes its record, unless it has one.
void TraceLog_RegisterName(const char* name);
// The name's id; a new name gets the next id (and true) without a record.
bool TraceLog_GetOrAddName(const char* name, int32_t* id);
// The name's id, or -1.
int32_t TraceLog_FindName(const char* name);
// Forgets every name (ids start at 0 again).
void TraceLog_ClearNames();
