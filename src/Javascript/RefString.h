// Reference-counted string payloads and the texts they hold.
//
// Invariants:
// - A record lives while values refer to it; refcount counts those values.
// - Counts change atomically once the process has a second thread (the
//   collector's thread releases values of dead objects while the main thread
//   copies and releases its own; whichever takes a count to 0 frees the
//   record). While the process is single-threaded, plain arithmetic does.
//   Array counts follow the same rule (see RefArray.h).
// - Texts come from the memory manager; the record itself from the C++ heap.
// - A record's text never changes once made; each record gets a serial no
//   other record has had, so a pointer and a serial name one text even after
//   the record is freed and its address reused (a place remembered in a text
//   is keyed to both). Code that ever changes a text in place must give the
//   record a new serial (RefString_NextSerial).
#pragma once

#include <sys/single_threaded.h>

#include <cstddef>
#include <cstdint>

struct RefString {
  char* text;        // NUL-terminated UTF-8, owned; null for a null text
  int32_t refcount;  // 1 when made
  int32_t length;    // bytes without the NUL
  uint64_t serial;   // unique to this record and its text
};

// A serial no record has had yet.
uint64_t RefString_NextSerial();

// The longest text a string value holds: its length is 32-bit.
constexpr size_t kMaxStringBytes = 0x7FFFFFF0;

// Makes a record holding a copy of text (refcount 1). A text longer than
// kMaxStringBytes is the runtime error "string too long" and gives the empty
// string.
RefString* RefString_New(const char* text);
// Makes a record that takes over a memory-manager text (refcount 1).
RefString* RefString_Adopt(char* text, int32_t length);
// True until the process starts its second thread (glibc clears it then,
// before that thread runs, and never sets it again).
inline bool Value_SingleThreaded() { return __libc_single_threaded != 0; }

inline void RefString_Inc(RefString* s) {
  if (Value_SingleThreaded()) {
    ++s->refcount;
  } else {
    __atomic_fetch_add(&s->refcount, 1, __ATOMIC_RELAXED);
  }
}
void RefString_Release(RefString* s);
void RefString_Dec(RefString* s);

// The second "MemoryManagerMutex", for the collector's bulk releases.
void StringMutex_Init();
void StringMutex_Lock();
void StringMutex_Unlock();

char* String_Duplicate(const char* s);
char* String_Concat(const char* a, const char* b);
int String_LengthBounded(const char* s, int limit);
void Mem_FreeBlock(void* p);
