// Memory manager: the eight size-class pools, the page table that tells which
// pool owns a pointer, tagged big blocks and aligned blocks.
//
// Which kind a pointer is, is decided without ever reading memory that the
// manager did not hand out:
// - the page table (sorted page bounds) places pool elements by address alone;
// - every live big block, and every aligned block whose address moved inside
//   its raw block, is entered in a registry (an open-addressing hash table
//   keyed by the address handed out). The header tags are only read after the
//   registry has vouched for the pointer, and then serve as a check that
//   nothing overwrote them.
// A pointer found in neither came from the plain system allocator. The registry
// costs one probe on insert and one on erase per big block, next to a malloc
// and a free, and allocates nothing per block.
//
// Every entry point holds "MemoryManagerMutex" (recursive) for its whole run.
#include "Platform/MemoryManager.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Base/Console.h"
#include "Platform/Bucket.h"
#include "Support/Linux/Mutex.h"

namespace {

constexpr uint32_t kTagA = 0xdeadc0de;
constexpr uint32_t kTagB = 0xbaadb00b;
constexpr uint32_t kAlignMarker = 0x1234abcd;
constexpr uint32_t kAlignOffsetBit = 0x80000000u;

// No real request comes near this; refusing larger ones up front keeps the
// failure path uniform (the sanitizers' allocators stop the process instead of
// returning null beyond it) and keeps size + header from overflowing.
constexpr size_t kMaxBigBlock = size_t{1} << 40;

struct BigHeader {
  void* link;       // always null
  uint32_t size32;  // low 32 bits of the size
  uint32_t tagA;
  uint32_t tagB;
  uint32_t unused;
  uint64_t size;  // the full size
};
static_assert(sizeof(BigHeader) == 32);

constinit CBucket<8, 131072, true> g_pool8;
constinit CBucket<16, 262144, true> g_pool16;
constinit CBucket<32, 262144, true> g_pool32;
constinit CBucket<64, 524288, true> g_pool64;
constinit CBucket<128, 524288, true> g_pool128;
constinit CBucket<256, 1048576, true> g_pool256;
constinit CBucket<512, 2097152, true> g_pool512;
constinit CBucket<16384, 262144, true> g_pool16k;

CBucketBase* const g_pools[] = {&g_pool8, &g_pool16, &g_pool32, &g_pool64,
                                &g_pool128, &g_pool256, &g_pool512, &g_pool16k};

// The page table: 2 * count pointers, page start then page end (its last byte),
// sorted. Storage comes from the system allocator.
uintptr_t* g_pageBounds = nullptr;
int g_pageCount = 0;
int g_pageCapacity = 0;

// The registry: address handed out -> 0 for a big block, or the raw block an
// aligned block was cut from. Open addressing with linear probing, at most half
// full; an erase shifts the entries behind it back, so a probe stops at the
// first empty slot and no tombstones build up. Keys are never 0. Storage comes
// from the system allocator.
class BlockRegistry {
 public:
  struct Slot {
    uintptr_t key;
    uintptr_t value;
  };

  Slot* Find(uintptr_t key) const {
    if (slots_ == nullptr) return nullptr;
    for (size_t i = Home(key);; i = (i + 1) & mask_) {
      if (slots_[i].key == key) return &slots_[i];
      if (slots_[i].key == 0) return nullptr;
    }
  }

  bool Insert(uintptr_t key, uintptr_t value) {
    if ((count_ + 1) * 2 > mask_ + 1 && !Grow()) return false;
    Place(key, value);
    ++count_;
    return true;
  }

  void Erase(Slot* slot) {
    size_t hole = static_cast<size_t>(slot - slots_);
    for (size_t j = (hole + 1) & mask_; slots_[j].key != 0; j = (j + 1) & mask_) {
      // An entry may fill the hole only if its home does not lie cyclically in (hole, j].
      size_t home = Home(slots_[j].key);
      bool stays = hole <= j ? (home > hole && home <= j) : (home > hole || home <= j);
      if (stays) continue;
      slots_[hole] = slots_[j];
      hole = j;
    }
    slots_[hole] = Slot{0, 0};
    --count_;
  }

 private:
  size_t Home(uintptr_t key) const {
    uint64_t h = key;  // addresses: mix the low bits, which alignment leaves zero
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return static_cast<size_t>(h) & mask_;
  }

  void Place(uintptr_t key, uintptr_t value) {
    size_t i = Home(key);
    while (slots_[i].key != 0) i = (i + 1) & mask_;
    slots_[i] = Slot{key, value};
  }

  bool Grow() {
    size_t capacity = slots_ == nullptr ? 1024 : (mask_ + 1) * 2;
    auto* fresh = static_cast<Slot*>(std::calloc(capacity, sizeof(Slot)));
    if (fresh == nullptr) return false;
    Slot* old = slots_;
    size_t oldCapacity = old == nullptr ? 0 : mask_ + 1;
    slots_ = fresh;
    mask_ = capacity - 1;
    for (size_t i = 0; i < oldCapacity; ++i) {
      if (old[i].key != 0) Place(old[i].key, old[i].value);
    }
    std::free(old);
    return true;
  }

  Slot* slots_ = nullptr;
  size_t mask_ = 0;
  size_t count_ = 0;
};

constinit BlockRegistry g_registry;

bool g_poolsEnabled = false;
MemoryFailureCallback g_failure = nullptr;
int64_t g_bytes = 0;
int32_t g_blocks = 0;
std::atomic<int32_t> g_frames{0};

// Created on first use by whichever thread gets here first; a function-local
// static makes that race-free. The storage comes from the system allocator.
Mutex* ManagerMutex() {
  static Mutex* mutex = Mutex_New("MemoryManagerMutex");
  return mutex;
}

uintptr_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

BigHeader* HeaderOf(uintptr_t block) { return reinterpret_cast<BigHeader*>(block - sizeof(BigHeader)); }

// The page that holds `address`, or null. A lower bound over the bounds lands
// on an odd position exactly when start < address <= end.
char* PageOf(const void* address) {
  if (g_pageCount == 0) return nullptr;
  uintptr_t a = Address(address);
  uintptr_t* end = g_pageBounds + 2 * g_pageCount;
  uintptr_t* at = std::lower_bound(g_pageBounds, end, a);
  if (at == end || ((at - g_pageBounds) & 1) == 0) return nullptr;
  return reinterpret_cast<char*>(at[-1]);
}

CBucketBase* OwnerOf(char* page) { return reinterpret_cast<BucketPageHeader*>(page)->owner; }

void ReportFailure(size_t size) {
  if (g_failure == nullptr) return;
  char message[1024];
  snprintf(message, sizeof message, "Memory allocation failed: Attempting to allocate %llu bytes\n",
           static_cast<unsigned long long>(size));
  g_failure(message, 1);
}

void* PoolAlloc(size_t size, bool clear) {
  if (!g_poolsEnabled) return nullptr;
  if (size <= 8) return g_pool8.Alloc(clear);
  if (size <= 16) return g_pool16.Alloc(clear);
  if (size <= 32) return g_pool32.Alloc(clear);
  if (size <= 64) return g_pool64.Alloc(clear);
  if (size <= 128) return g_pool128.Alloc(clear);
  if (size <= 256) return g_pool256.Alloc(clear);
  if (size <= 512) return g_pool512.Alloc(clear);
  if (size == 16384) return g_pool16k.Alloc(clear);
  return nullptr;
}

void* BigAlloc(size_t size, bool clear) {
  if (size > kMaxBigBlock) return nullptr;
  size_t total = size + sizeof(BigHeader);
  auto* h = static_cast<BigHeader*>(clear ? std::calloc(1, total) : std::malloc(total));
  if (h == nullptr) return nullptr;
  uintptr_t block = Address(h) + sizeof(BigHeader);
  if (!g_registry.Insert(block, 0)) {
    std::free(h);
    return nullptr;
  }
  h->link = nullptr;
  h->size32 = static_cast<uint32_t>(size);
  h->tagA = kTagA;
  h->tagB = kTagB;
  h->unused = 0;
  h->size = size;
  g_bytes += static_cast<int64_t>(size);
  g_blocks += 1;
  return reinterpret_cast<void*>(block);
}

// `block` is a registered big block.
BigHeader* CheckedHeader(uintptr_t block) {
  BigHeader* h = HeaderOf(block);
  if (h->tagA != kTagA || h->tagB != kTagB) {
    MemoryManager_Fatal("The header of a memory block was overwritten\n");
  }
  return h;
}

void BigFree(BlockRegistry::Slot* entry) {
  uintptr_t block = entry->key;
  BigHeader* h = CheckedHeader(block);
  g_registry.Erase(entry);
  g_bytes -= static_cast<int64_t>(h->size);
  g_blocks -= 1;
  h->tagA = h->tagB = 0;
  std::free(h);
}

// The registry entry of a block, or null when the block is not registered.
BlockRegistry::Slot* Registered(const void* block) { return g_registry.Find(Address(block)); }

// Usable bytes of a block of the manager; 0 for anything else.
size_t SizeOf(const void* block) {
  if (char* page = PageOf(block)) {
    CBucketBase* pool = OwnerOf(page);
    return pool->IsElement(page, block) ? pool->GetElementSize() : 0;
  }
  const auto* entry = Registered(block);
  if (entry == nullptr) return 0;
  if (entry->value == 0) return CheckedHeader(entry->key)->size;
  return CheckedHeader(entry->value)->size - (entry->key - entry->value);
}

}  // namespace

bool PageTable_Insert(char* start, char* end) {
  if (g_pageBounds == nullptr) {
    g_pageBounds = static_cast<uintptr_t*>(std::malloc(16 * 2 * sizeof(uintptr_t)));
    if (g_pageBounds == nullptr) return false;
    g_pageCapacity = 16;
  }
  if (g_pageCount + 1 >= g_pageCapacity) {
    int capacity = g_pageCapacity * 3 / 2;
    void* grown = std::realloc(g_pageBounds, static_cast<size_t>(capacity) * 2 * sizeof(uintptr_t));
    if (grown == nullptr) return false;
    g_pageBounds = static_cast<uintptr_t*>(grown);
    g_pageCapacity = capacity;
  }
  int at = 0;
  while (at < g_pageCount && g_pageBounds[2 * at] <= Address(start)) ++at;
  memmove(g_pageBounds + 2 * at + 2, g_pageBounds + 2 * at,
          static_cast<size_t>(g_pageCount - at) * 2 * sizeof(uintptr_t));
  g_pageBounds[2 * at] = Address(start);
  g_pageBounds[2 * at + 1] = Address(end);
  ++g_pageCount;
  return true;
}

namespace {
bool g_corruptFreeList = false;
}
std::atomic<int64_t> Bucket_FreeElementsChecked{0};
void Bucket_OnNewPage(uint32_t, uint32_t) {}
void Bucket_OnCorruptFreeList(uint32_t, uint32_t) { g_corruptFreeList = true; }
bool Bucket_CorruptFreeListSeen() { return g_corruptFreeList; }

void MemoryManager_Init() {
  MutexLock lock(ManagerMutex());
  g_poolsEnabled = true;
}

bool MemoryManager_PoolsEnabled() {
  MutexLock lock(ManagerMutex());
  return g_poolsEnabled;
}

void MemoryManager_SetFailureCallback(MemoryFailureCallback callback) {
  MutexLock lock(ManagerMutex());
  g_failure = callback;
}

void* BucketAlloc(size_t size, bool clear) {
  MutexLock lock(ManagerMutex());
  return PoolAlloc(size, clear);
}

void* MemoryManager_AllocRaw(size_t size, bool clear) {
  MutexLock lock(ManagerMutex());
  if (void* element = PoolAlloc(size, clear)) return element;
  return BigAlloc(size, clear);
}

void* MemoryManager_Alloc(size_t size, const char* /*file*/, int /*line*/, bool clear) {
  if (size == 0) return nullptr;
  void* block = MemoryManager_AllocRaw(size, clear);
  // Outside the lock: the callback ends in the fatal error report.
  if (block == nullptr) ReportFailure(size);
  return block;
}

void* MemoryManager_AllocAligned(size_t size, size_t alignment, const char* /*file*/, int /*line*/,
                                 bool clear) {
  if (size == 0) return nullptr;
  if (alignment == 0) alignment = 1;
  // The offset to the aligned address is recorded in 31 bits.
  if ((alignment & (alignment - 1)) != 0 || alignment > (size_t{1} << 30)) return nullptr;
  if (size > kMaxBigBlock) return nullptr;
  MutexLock lock(ManagerMutex());
  void* raw = MemoryManager_AllocRaw(size + alignment - 1, false);
  if (raw == nullptr) return nullptr;
  uintptr_t aligned = (Address(raw) + alignment - 1) & ~(alignment - 1);
  if (aligned != Address(raw)) {
    // Only big blocks move (pool elements are aligned to their own size, which
    // is at least the alignment), and they move by a multiple of 8 since the
    // system allocator's addresses are 8-aligned: the marker fits in the raw block.
    if (!g_registry.Insert(aligned, Address(raw))) {
      MemoryManager_Free(raw);
      return nullptr;
    }
    uint32_t marker[2] = {kAlignMarker, static_cast<uint32_t>(aligned - Address(raw)) | kAlignOffsetBit};
    memcpy(reinterpret_cast<void*>(aligned - 8), marker, sizeof marker);
  }
  if (clear) memset(reinterpret_cast<void*>(aligned), 0, size);
  return reinterpret_cast<void*>(aligned);
}

void MemoryManager_Free(void* block) {
  if (block == nullptr) return;
  MutexLock lock(ManagerMutex());
  if (char* page = PageOf(block)) {
    if (!OwnerOf(page)->FreeInPage(page, block)) {
      MemoryManager_Fatal("Freeing a block that is not a live pool element\n");
    }
    return;
  }
  if (BlockRegistry::Slot* entry = Registered(block)) {
    uintptr_t raw = entry->value;
    if (raw == 0) {
      BigFree(entry);
    } else {
      g_registry.Erase(entry);
      MemoryManager_Free(reinterpret_cast<void*>(raw));
    }
    return;
  }
  std::free(block);  // from the plain system allocator
}

void* MemoryManager_Realloc(void* block, size_t size, const char* file, int line) {
  if (block == nullptr) return MemoryManager_Alloc(size, file, line, true);
  {
    MutexLock lock(ManagerMutex());
    size_t current = 0;
    if (char* page = PageOf(block)) {
      CBucketBase* pool = OwnerOf(page);
      if (pool->IsElement(page, block)) current = pool->GetElementSize();
    } else if (const auto* entry = Registered(block)) {
      // No caller grows an aligned block, and a grown copy would lose the alignment.
      if (entry->value != 0) MemoryManager_Fatal("Reallocating an aligned block is not supported\n");
      current = CheckedHeader(entry->key)->size;
    }
    if (current == 0) MemoryManager_Fatal("Why are we reallocing a block that we didn't alloc?!\n");
    if (current >= size) return block;  // blocks never shrink
    if (void* fresh = MemoryManager_AllocRaw(size, true)) {
      memcpy(fresh, block, current);
      MemoryManager_Free(block);
      return fresh;
    }
  }
  // Outside the lock: the callback ends in the fatal error report. The old
  // block stays allocated.
  ReportFailure(size);
  return nullptr;
}

void* MemoryManager_ReallocPtr(void** block, size_t size, const char* file, int line) {
  // On failure the caller keeps its old block (still allocated) and gets null.
  void* grown = MemoryManager_Realloc(*block, size, file, line);
  if (grown != nullptr) *block = grown;
  return grown;
}

bool MemoryManager_IsAllocated(const void* block) {
  if (block == nullptr) return false;
  MutexLock lock(ManagerMutex());
  return PageOf(block) == nullptr && Registered(block) != nullptr;
}

int32_t MemoryManager_GetSize(const void* block) {
  if (block == nullptr) return 0;
  MutexLock lock(ManagerMutex());
  return static_cast<int32_t>(std::min<size_t>(SizeOf(block), INT32_MAX));
}

size_t MemoryManager_BlockSize(const void* block) {
  if (block == nullptr) return 0;
  MutexLock lock(ManagerMutex());
  return SizeOf(block);
}

void MemoryManager_CheckFreeLists() {
  MutexLock lock(ManagerMutex());
  for (CBucketBase* pool : g_pools) pool->CheckFreeList();
}

void MemoryManager_DumpTotal() {
  int64_t bytes = MemoryManager_TotalBytes();
  ReleaseConsole.Output("Total memory used = %ld(0x%08lx) bytes\n", static_cast<long>(bytes),
                        static_cast<unsigned long>(bytes));
}

void MemoryManager_Fatal(const char* message) {
  ReleaseConsole.Output("%s", message);
  fflush(stdout);
  abort();
}

void MemoryManager_OnMainLoopStart() {}
void MemoryManager_CountFrame() { g_frames.fetch_add(1, std::memory_order_relaxed); }
int32_t MemoryManager_FrameCount() { return g_frames.load(std::memory_order_relaxed); }

int64_t MemoryManager_TotalBytes() {
  MutexLock lock(ManagerMutex());
  return g_bytes;
}

int32_t MemoryManager_BlockCount() {
  MutexLock lock(ManagerMutex());
  return g_blocks;
}

void MemoryTag_Push(const char*) {}
void MemoryTag_Pop() {}
