// Memory manager entry points. (Size-class pools arrive in a following change;
// until then every request is a tagged big block, as before MemoryManager_Init.)
#include "Platform/MemoryManager.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Support/Linux/Mutex.h"

namespace {

constexpr uint32_t kTagA = 0xdeadc0de;
constexpr uint32_t kTagB = 0xbaadb00b;
constexpr size_t kHeader = 32;

struct BigHeader {
  void* link;
  uint32_t size32;
  uint32_t tagA;
  uint32_t tagB;
  uint32_t pad;
  uint64_t size;  // the full size; size32 keeps the low 32 bits for the fixed layout
};
static_assert(sizeof(BigHeader) == kHeader);

Mutex* g_mutex = nullptr;
MemoryFailureCallback g_failure = nullptr;
int64_t g_bytes = 0;
int32_t g_blocks = 0;

Mutex* Lock() {
  if (g_mutex == nullptr) g_mutex = Mutex_New("MemoryManagerMutex");
  return g_mutex;
}

BigHeader* HeaderOf(const void* block) {
  return reinterpret_cast<BigHeader*>(const_cast<char*>(static_cast<const char*>(block)) - kHeader);
}

bool IsBig(const void* block) {
  const BigHeader* h = HeaderOf(block);
  return h->tagA == kTagA && h->tagB == kTagB;
}

void ReportFailure(size_t size) {
  if (g_failure == nullptr) return;
  char message[1024];
  snprintf(message, sizeof message, "Memory allocation failed: Attempting to allocate %llu bytes\n",
           static_cast<unsigned long long>(size));
  g_failure(message, 1);
}

}  // namespace

void MemoryManager_Init() { Lock(); }

void MemoryManager_SetFailureCallback(MemoryFailureCallback callback) { g_failure = callback; }

void* MemoryManager_AllocRaw(size_t size, bool clear) {
  MutexLock lock(Lock());
  if (size > SIZE_MAX - kHeader) return nullptr;
  auto* h = static_cast<BigHeader*>(std::malloc(size + kHeader));
  if (h == nullptr) return nullptr;
  h->link = nullptr;
  h->size32 = static_cast<uint32_t>(size);
  h->tagA = kTagA;
  h->tagB = kTagB;
  h->pad = 0;
  h->size = size;
  g_bytes += static_cast<int64_t>(size);
  g_blocks += 1;
  void* block = reinterpret_cast<char*>(h) + kHeader;
  if (clear) memset(block, 0, size);
  return block;
}

void* MemoryManager_Alloc(size_t size, const char* file, int line, bool clear) {
  if (size == 0) return nullptr;
  void* block = MemoryManager_AllocRaw(size, clear);
  if (block == nullptr) ReportFailure(size);
  return block;
}

void* MemoryManager_AllocAligned(size_t size, size_t alignment, const char* file, int line, bool clear) {
  (void)size, (void)alignment, (void)file, (void)line, (void)clear;
  return nullptr;  // pending: aligned blocks come with the pools
}

void MemoryManager_Free(void* block) {
  if (block == nullptr) return;
  MutexLock lock(Lock());
  if (IsBig(block)) {
    BigHeader* h = HeaderOf(block);
    g_bytes -= static_cast<int64_t>(h->size);
    g_blocks -= 1;
    h->tagA = h->tagB = 0;
    std::free(h);
    return;
  }
  std::free(block);
}

void* MemoryManager_Realloc(void* block, size_t size, const char* file, int line) {
  if (block == nullptr) return MemoryManager_Alloc(size, file, line, true);
  MutexLock lock(Lock());
  size_t current = HeaderOf(block)->size;
  if (current >= size) return block;
  void* fresh = MemoryManager_AllocRaw(size, true);
  if (fresh == nullptr) {
    ReportFailure(size);
    return nullptr;
  }
  memcpy(fresh, block, current);
  MemoryManager_Free(block);
  return fresh;
}

void* MemoryManager_ReallocPtr(void** block, size_t size, const char* file, int line) {
  *block = MemoryManager_Realloc(*block, size, file, line);
  return *block;
}

bool MemoryManager_IsAllocated(const void* block) {
  if (block == nullptr) return false;
  MutexLock lock(Lock());
  return IsBig(block);
}

int32_t MemoryManager_GetSize(const void* block) {
  if (block == nullptr) return 0;
  MutexLock lock(Lock());
  return static_cast<int32_t>(HeaderOf(block)->size32 & 0x7fffffffu);
}

void MemoryManager_DumpTotal() {
  printf("Total memory used = %ld(0x%08lx) bytes\n", static_cast<long>(g_bytes),
         static_cast<unsigned long>(g_bytes));
}

void MemoryManager_OnMainLoopStart() {}
void MemoryManager_CountFrame() {}
int64_t MemoryManager_TotalBytes() { return g_bytes; }
int32_t MemoryManager_BlockCount() { return g_blocks; }
void MemoryTag_Push(const char*) {}
void MemoryTag_Pop() {}
