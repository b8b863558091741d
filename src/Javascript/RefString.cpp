// Reference-counted strings and the string mutex.
#include "Javascript/RefString.h"

#include <cstring>

#include "Javascript/Value_Services.h"
#include "Platform/MemoryManager.h"
#include "Support/Linux/Mutex.h"

namespace {

// Created on first use (a thread-safe static) and never destroyed: the
// collector's thread may still release values while the process winds down.
Mutex* StringMutex() {
  static Mutex* mutex = Mutex_New("MemoryManagerMutex");
  return mutex;
}

const char* const kTextSource = "Files/Code/VM_Exec";

// Copies exactly n bytes and writes the NUL itself, so s must have n readable bytes but needs no
// terminator there. For "abc", n is 3 and the block is 4 bytes.
char* CopyText(const char* s, size_t n) {
  MemoryTag_Push("string copy");
  char* out = static_cast<char*>(MemoryManager_Alloc(n + 1, kTextSource, __LINE__, false));
  MemoryTag_Pop();
  memcpy(out, s, n);
  out[n] = '\0';
  return out;
}

}  // namespace

void StringMutex_Init() { StringMutex(); }

void StringMutex_Lock() { Mutex_Lock(StringMutex()); }

void StringMutex_Unlock() { Mutex_Unlock(StringMutex()); }

// The counter is raised before it is returned, so the first serial is 1 and 0 is never handed out.
// Relaxed order is enough with threads: only uniqueness matters, and no other data is published
// through the counter.
uint64_t RefString_NextSerial() {
  static uint64_t next = 0;
  return Value_SingleThreaded() ? ++next : __atomic_add_fetch(&next, 1, __ATOMIC_RELAXED);
}

RefString* RefString_New(const char* text) {
  RefString* s = new RefString;
  s->refcount = 1;
  s->serial = RefString_NextSerial();
  if (text == nullptr) {
    s->text = nullptr;
    s->length = 0;
  } else {
    size_t n = strlen(text);
    if (n > kMaxStringBytes) {
      Value_RaiseError("string too long: %zu bytes", n);
      // The empty text still goes through CopyText, so the record owns a one-byte block and its
      // text is not null.
      n = 0;
      text = "";
    }
    s->text = CopyText(text, n);
    s->length = static_cast<int32_t>(n);
  }
  return s;
}

// Nothing is copied or measured: length must already be the byte count before the NUL. The text
// must come from the memory manager, because RefString_Release hands it back there.
RefString* RefString_Adopt(char* text, int32_t length) {
  RefString* s = new RefString;
  s->refcount = 1;
  s->serial = RefString_NextSerial();
  s->text = text;
  s->length = text == nullptr ? 0 : length;
  return s;
}

void RefString_Release(RefString* s) {
  if (s == nullptr) return;
  // Exactly one thread sees the count reach 0. Acquire-release order makes the other threads'
  // earlier use of the record happen before that thread frees it.
  int32_t left = Value_SingleThreaded() ? --s->refcount : __atomic_sub_fetch(&s->refcount, 1, __ATOMIC_ACQ_REL);
  if (left == 0) {
    MemoryManager_Free(s->text);
    s->text = nullptr;
    s->length = 0;
    delete s;
  }
}

void RefString_Dec(RefString* s) { RefString_Release(s); }

char* String_Duplicate(const char* s) {
  if (s == nullptr) return nullptr;
  return CopyText(s, strlen(s));
}

char* String_Concat(const char* a, const char* b) {
  if (a == nullptr && b == nullptr) return nullptr;
  if (a == nullptr) return String_Duplicate(b);
  if (b == nullptr) return String_Duplicate(a);
  size_t na = strlen(a);
  size_t nb = strlen(b);
  MemoryTag_Push("string copy");
  char* out = static_cast<char*>(MemoryManager_Alloc(na + nb + 1, kTextSource, __LINE__, false));
  MemoryTag_Pop();
  memcpy(out, a, na);
  // Copying nb + 1 bytes brings b's NUL along. For "ab" and "cde" the block is 6 bytes, b starts
  // at offset 2 and the NUL lands at 5.
  memcpy(out + na, b, nb + 1);
  return out;
}

// Reads no more than limit bytes, so s may lack a NUL within them. With limit 3, "ab" gives 2 and
// "abcdef" gives 3.
int String_LengthBounded(const char* s, int limit) {
  if (s == nullptr || limit <= 0) return 0;
  const void* end = memchr(s, '\0', static_cast<size_t>(limit));
  return end == nullptr ? limit : static_cast<int>(static_cast<const char*>(end) - s);
}

void Mem_FreeBlock(void* p) { MemoryManager_Free(p); }
