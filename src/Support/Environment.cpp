// Environment and fixed platform answers.
#include "Support/Environment.h"

#include <cstdlib>
#include <cstring>

#include "Platform/MemoryManager.h"

namespace {

char* g_tempDirectory = nullptr;  // never set on this platform

// The text must not be null, as strlen reads it at once; both callers test first. Copying n + 1
// bytes brings the terminator along, so "ab" takes 3 bytes.
char* Duplicate(const char* text) {
  size_t n = strlen(text);
  char* copy = static_cast<char*>(MemAlloc(n + 1));
  memcpy(copy, text, n + 1);
  return copy;
}

}  // namespace

char* OS_GetEnv(const char* name) {
  if (name == nullptr) return nullptr;
  // getenv's pointer belongs to the C library and a later change of the environment can overwrite
  // it, hence the copy. A variable set to nothing gives a 1-byte text, not null.
  const char* value = getenv(name);
  return value != nullptr ? Duplicate(value) : nullptr;
}

char* Support_NewEmptyString() { return static_cast<char*>(MemAllocClear(1)); }

char* TempDirectory() { return g_tempDirectory != nullptr ? Duplicate(g_tempDirectory) : nullptr; }

int OS_ShellExecute(const char*, const char*) { return 0; }

char* OS_ChooseGameFile() { return nullptr; }

bool Platform_NeedsByteSwap() { return false; }

void Support_Startup() {}
void Support_Shutdown() {}
void Support_OnGameDataByteOrder(const void*, int64_t) {}
void Support_ApplyIniOptions(const void*) {}
