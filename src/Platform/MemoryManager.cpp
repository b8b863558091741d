// Memory manager: the eight size-class pools, the page table that tells which
// pool owns a pointer, per-thread caches of pool elements, tagged big blocks
// and aligned blocks.
//
// Which kind a pointer is, is decided without ever reading memory that the
// manager did not hand out:
// - the page table places pool elements by address alone: a two-level table
//   over 64 KiB chunks of the address space, each chunk naming the (at most
//   two) pages that overlap it, with their pool;
// - every live big block, and every aligned block whose address moved inside
//   its raw block, is entered in a registry (an open-addressing hash table
//   keyed by the address handed out). The header tags are only read after the
//   registry has vouched for the pointer, and then serve as a check that
//   nothing overwrote them.
// A pointer found in neither came from the plain system allocator. The registry
// costs one probe on insert and one on erase per big block, next to a malloc
// and a free, and allocates nothing per block.
//
// Locking. "MemoryManagerMutex" (recursive) guards the pools' free lists, the
// registry, the statistics and page-table writes. Pool elements do not take it
// one by one: each thread keeps a small stack of free elements per size class,
// taken from the pool and given back in batches under the mutex, so the common
// allocate and free touch only the thread's own stack. A free finds its pool
// through the page table without the mutex, which is safe because pages are
// never returned: a chunk's entries are written once, under the mutex, with a
// release store of the page start after its end, and every pointer a thread
// frees reached it after its page was entered (through the allocating
// thread's own order, or whatever handed the pointer over). An element freed
// by another thread goes to the freeing thread's stack. A thread's stacks go
// back to the pools when it ends. Each thread also remembers the pages it
// freed into lately (where their elements start, their span and element
// size), so that the common free checks its pointer against one of those
// instead of walking the page table; the check is the same.
#include "Platform/MemoryManager.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <sys/sysinfo.h>

#include "Base/Console.h"
#include "Platform/Bucket.h"
#include "Support/Linux/HugePages.h"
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

constexpr int kClassCount = 8;
constexpr uint32_t kClassSize[kClassCount] = {8, 16, 32, 64, 128, 256, 512, 16384};
constexpr uint32_t kClassPageSize[kClassCount] = {131072, 262144, 262144, 524288, 524288, 1048576, 2097152, 262144};
// log2 of each class's size, and the elements a page of the class holds.
constexpr int kClassShift[kClassCount] = {3, 4, 5, 6, 7, 8, 9, 14};
constexpr uintptr_t kClassElements[kClassCount] = {
    131072 / 8 - 1, 262144 / 16 - 1, 262144 / 32 - 1, 524288 / 64 - 1,
    524288 / 128 - 1, 1048576 / 256 - 1, 2097152 / 512 - 1, 262144 / 16384 - 1};
static_assert([] {
  for (int c = 0; c < kClassCount; ++c)
    if ((uint32_t{1} << kClassShift[c]) != kClassSize[c] || kClassElements[c] != kClassPageSize[c] / kClassSize[c] - 1)
      return false;
  return true;
}());
// Elements a thread keeps per class, and how many move in one batch.
// The smallest classes keep more, so that a working set of a few dozen
// blocks churns without moving batches to and fro under the mutex.
constexpr int32_t kCacheCapacity[kClassCount] = {256, 256, 256, 256, 128, 128, 128, 16};
constexpr int32_t kMaxCacheCapacity = 256;

// The size class of a pool request, or -1 for a big block.
inline int ClassOf(size_t size) {
  if (size <= 8) return 0;
  if (size <= 512) return std::bit_width(size - 1) - 3;
  return size == 16384 ? 7 : -1;
}

// The page table: for each 64 KiB chunk of the (47-bit) address space, the
// pages that overlap it. A page is larger than a chunk, so at most two do: one
// ending in it and one starting in it. Leaves of 65536 chunks cover 4 GiB each
// and come from the system allocator (zero-filled, so untouched parts cost no
// memory); they are made on demand and never freed.
constexpr int kChunkShift = 16;
constexpr int kLeafShift = 32;
constexpr size_t kLeafChunks = size_t{1} << (kLeafShift - kChunkShift);
constexpr size_t kRootEntries = size_t{1} << (47 - kLeafShift);

struct PageSpan {
  std::atomic<uintptr_t> start;  // page address | pool class; 0 when unused
  std::atomic<uintptr_t> end;    // the page's last byte
};
struct Chunk {
  PageSpan spans[2];
};
constinit std::atomic<Chunk*> g_pageRoot[kRootEntries] = {};
int g_pageCount = 0;

struct PageHit {
  uintptr_t page;  // 0 when the address lies in no pool page
  int cls;
};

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

std::atomic<bool> g_poolsEnabled{false};
std::atomic<MemoryRecorder> g_recorder{nullptr};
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

// The pool page that holds `address`, without the mutex.
inline PageHit LookUpPage(const void* address) {
  const uintptr_t a = Address(address);
  if ((a >> 47) != 0) return {0, 0};
  const Chunk* leaf = g_pageRoot[a >> kLeafShift].load(std::memory_order_acquire);
  if (leaf == nullptr) return {0, 0};
  const Chunk& chunk = leaf[(a >> kChunkShift) & (kLeafChunks - 1)];
  for (const PageSpan& span : chunk.spans) {
    const uintptr_t start = span.start.load(std::memory_order_acquire);
    if (start == 0) continue;
    const uintptr_t page = start & ~uintptr_t{15};
    if (a >= page && a <= span.end.load(std::memory_order_relaxed)) return {page, static_cast<int>(start & 15)};
  }
  return {0, 0};
}

char* PageOf(const void* address) { return reinterpret_cast<char*>(LookUpPage(address).page); }

// True when `block` is the start of a handed-out element of the page (with
// AddressSanitizer, an element on a free list or in a thread's stack is
// poisoned and so not handed out).
// Sizes are powers of two, so the element number is a shift, not a division.
inline bool IsLiveElement(PageHit hit, const void* block) {
  const uintptr_t size = kClassSize[hit.cls];
  const uintptr_t first = (hit.page + sizeof(BucketPageHeader) + size) & ~(size - 1);
  const uintptr_t b = Address(block);
  if (b < first || ((b - first) & (size - 1)) != 0) return false;
  if (((b - first) >> kClassShift[hit.cls]) >= kClassElements[hit.cls]) return false;
  return !Bucket_IsPoisoned(block);
}

CBucketBase* OwnerOf(char* page) { return reinterpret_cast<BucketPageHeader*>(page)->owner; }

void ReportFailure(size_t size) {
  if (g_failure == nullptr) return;
  char message[1024];
  snprintf(message, sizeof message, "Memory allocation failed: Attempting to allocate %llu bytes\n",
           static_cast<unsigned long long>(size));
  g_failure(message, 1);
}

// Takes up to n elements of class `cls` from its pool (caller holds the mutex).
int32_t TakeFromPool(int cls, char** out, int32_t n) {
  switch (cls) {
    case 0: return g_pool8.TakeBatch(out, n);
    case 1: return g_pool16.TakeBatch(out, n);
    case 2: return g_pool32.TakeBatch(out, n);
    case 3: return g_pool64.TakeBatch(out, n);
    case 4: return g_pool128.TakeBatch(out, n);
    case 5: return g_pool256.TakeBatch(out, n);
    case 6: return g_pool512.TakeBatch(out, n);
    default: return g_pool16k.TakeBatch(out, n);
  }
}

void GiveToPool(int cls, char* const* in, int32_t n) {
  switch (cls) {
    case 0: g_pool8.GiveBatch(in, n); break;
    case 1: g_pool16.GiveBatch(in, n); break;
    case 2: g_pool32.GiveBatch(in, n); break;
    case 3: g_pool64.GiveBatch(in, n); break;
    case 4: g_pool128.GiveBatch(in, n); break;
    case 5: g_pool256.GiveBatch(in, n); break;
    case 6: g_pool512.GiveBatch(in, n); break;
    default: g_pool16k.GiveBatch(in, n); break;
  }
}

// A thread's stacks of free elements, one per class (poisoned, counted as used
// by their pools); slots[cls][counts[cls] - 1] is the next element handed out.
// The counts sit together in front, so the common allocate and free touch one
// line of counts and one of slots.
struct ThreadCache {
  int32_t counts[kClassCount];
  bool registered;
  char* slots[kClassCount][kMaxCacheCapacity];
};
constinit thread_local ThreadCache t_cache = {};

// Pages this thread freed into lately, by address: a free whose pointer lies
// on one of them at an element's start needs no page-table lookup. An entry
// stays true for good since pages are never given back. Direct-mapped by
// 128 KiB region of the address; an empty entry matches nothing (span 0). The
// table is only filled by a free that also registered the thread's stacks, and
// emptied when they are given back at the thread's end, so a hit always finds
// the stacks registered.
struct alignas(32) RecentPage {
  uintptr_t first;  // the page's first element
  uintptr_t span;   // elements x element size
  uint32_t mask;    // element size - 1
  int32_t cls;
  int32_t limit;  // the class's stack capacity
};
static_assert(sizeof(RecentPage) == 32);
constexpr int kRecentPages = 8;
constinit thread_local RecentPage t_recent[kRecentPages] = {};

inline RecentPage& RecentSlot(uintptr_t a) { return t_recent[(a >> 17) & (kRecentPages - 1)]; }

void NoteRecentPage(uintptr_t a, PageHit hit) {
  const uintptr_t size = kClassSize[hit.cls];
  RecentPage& r = RecentSlot(a);
  r.first = (hit.page + sizeof(BucketPageHeader) + size) & ~(size - 1);
  r.span = kClassElements[hit.cls] << kClassShift[hit.cls];
  r.mask = static_cast<uint32_t>(size - 1);
  r.cls = hit.cls;
  r.limit = kCacheCapacity[hit.cls];
}

// Gives every element of the thread's stacks back to the pools (caller holds
// the mutex).
void FlushCache(ThreadCache* cache) {
  for (int cls = 0; cls < kClassCount; ++cls) {
    GiveToPool(cls, cache->slots[cls], cache->counts[cls]);
    cache->counts[cls] = 0;
  }
}

void OnThreadEnd(void* cache) {
  MutexLock lock(ManagerMutex());
  FlushCache(static_cast<ThreadCache*>(cache));
  static_cast<ThreadCache*>(cache)->registered = false;
  // A later free in this thread (another key's destructor) takes the full
  // path again, which registers the stacks anew.
  for (RecentPage& r : t_recent) r = RecentPage{};
}

// Arranges for the thread's stacks to go back to the pools when it ends.
void RegisterCache() {
  static const pthread_key_t key = [] {
    pthread_key_t k;
    if (pthread_key_create(&k, OnThreadEnd) != 0) MemoryManager_Fatal("MemoryManager: no thread key\n");
    return k;
  }();
  pthread_setspecific(key, &t_cache);
  t_cache.registered = true;
}

// Fills an empty stack with a batch from the pool; false when the pool cannot
// grow.
bool Refill(int cls) {
  if (!t_cache.registered) RegisterCache();
  char* batch[kMaxCacheCapacity];
  int32_t n;
  {
    MutexLock lock(ManagerMutex());
    n = TakeFromPool(cls, batch, kCacheCapacity[cls] / 2);
  }
  // The first element taken goes on top.
  char** slots = t_cache.slots[cls];
  for (int32_t i = 0; i < n; ++i) slots[i] = batch[n - 1 - i];
  t_cache.counts[cls] = n;
  return n > 0;
}

// Gives the older half of a full stack back to the pool.
[[gnu::noinline]] void Drain(int cls) {
  const int32_t half = kCacheCapacity[cls] / 2;
  char** slots = t_cache.slots[cls];
  {
    MutexLock lock(ManagerMutex());
    GiveToPool(cls, slots, half);
  }
  int32_t& count = t_cache.counts[cls];
  memmove(slots, slots + half, static_cast<size_t>(count - half) * sizeof(char*));
  count -= half;
}

// Takes the top of the thread's non-empty stack of class cls.
inline void* Pop(int cls, bool clear) {
  char* element = t_cache.slots[cls][--t_cache.counts[cls]];
  Bucket_Unpoison(element, kClassSize[cls]);
  return clear ? memset(element, 0, kClassSize[cls]) : element;
}

// Puts a poisoned element of class cls on the thread's registered stack, whose
// capacity is `limit`.
inline void Push(int cls, int32_t limit, void* block) {
  int32_t& count = t_cache.counts[cls];
  t_cache.slots[cls][count] = static_cast<char*>(block);
  if (++count == limit) [[unlikely]] Drain(cls);
}

inline void* PoolAlloc(size_t size, bool clear) {
  if (!g_poolsEnabled.load(std::memory_order_relaxed)) return nullptr;
  const int cls = ClassOf(size);
  if (cls < 0) return nullptr;
  if (t_cache.counts[cls] == 0 && !Refill(cls)) return nullptr;
  return Pop(cls, clear);
}

// Puts a live element of class cls on the thread's stack.
inline void PushFreed(int cls, void* block) {
  Bucket_Poison(block, kClassSize[cls]);
  if (!t_cache.registered) RegisterCache();
  Push(cls, kCacheCapacity[cls], block);
}

// Takes back a pool element found in the page table.
inline void PoolFree(PageHit hit, void* block) {
  if (!IsLiveElement(hit, block)) MemoryManager_Fatal("Freeing a block that is not a live pool element\n");
  NoteRecentPage(Address(block), hit);
  PushFreed(hit.cls, block);
}

// The system allocation runs outside the mutex; only the registry and the
// statistics take it.
void* BigAlloc(size_t size, bool clear) {
  if (size > kMaxBigBlock) return nullptr;
  size_t total = size + sizeof(BigHeader);
  auto* h = static_cast<BigHeader*>(clear ? std::calloc(1, total) : std::malloc(total));
  if (h == nullptr) return nullptr;
  // Decoded images and texture pages are written whole soon after: a huge
  // page at a time, not 4 KiB at a time.
  HugePages_Advise(h, total);
  uintptr_t block = Address(h) + sizeof(BigHeader);
  h->link = nullptr;
  h->size32 = static_cast<uint32_t>(size);
  h->tagA = kTagA;
  h->tagB = kTagB;
  h->unused = 0;
  h->size = size;
  {
    MutexLock lock(ManagerMutex());
    if (g_registry.Insert(block, 0)) {
      g_bytes += static_cast<int64_t>(size);
      g_blocks += 1;
      return reinterpret_cast<void*>(block);
    }
  }
  std::free(h);
  return nullptr;
}

// `block` is a registered big block.
BigHeader* CheckedHeader(uintptr_t block) {
  BigHeader* h = HeaderOf(block);
  if (h->tagA != kTagA || h->tagB != kTagB) {
    MemoryManager_Fatal("The header of a memory block was overwritten\n");
  }
  return h;
}

// Takes a registered big block out of the registry (caller holds the mutex);
// the caller gives the returned header back to the system.
BigHeader* BigRelease(BlockRegistry::Slot* entry) {
  uintptr_t block = entry->key;
  BigHeader* h = CheckedHeader(block);
  g_registry.Erase(entry);
  g_bytes -= static_cast<int64_t>(h->size);
  g_blocks -= 1;
  h->tagA = h->tagB = 0;
  return h;
}

// The registry entry of a block, or null when the block is not registered.
BlockRegistry::Slot* Registered(const void* block) { return g_registry.Find(Address(block)); }

// Usable bytes of a block of the manager; 0 for anything else.
size_t SizeOf(const void* block) {
  if (const PageHit hit = LookUpPage(block); hit.page != 0) return IsLiveElement(hit, block) ? kClassSize[hit.cls] : 0;
  MutexLock lock(ManagerMutex());
  const auto* entry = Registered(block);
  if (entry == nullptr) return 0;
  if (entry->value == 0) return CheckedHeader(entry->key)->size;
  return CheckedHeader(entry->value)->size - (entry->key - entry->value);
}

}  // namespace

bool PageTable_Insert(char* start, char* end) {
  CBucketBase* owner = OwnerOf(start);
  int cls = 0;
  while (cls < kClassCount && g_pools[cls] != owner) ++cls;
  const uintptr_t first = Address(start), last = Address(end);
  if (cls == kClassCount || (first & 15) != 0 || (last >> 47) != 0) return false;
  // Make every leaf first, so a failure leaves the table as it was.
  for (uintptr_t r = first >> kLeafShift; r <= last >> kLeafShift; ++r) {
    if (g_pageRoot[r].load(std::memory_order_relaxed) != nullptr) continue;
    auto* leaf = static_cast<Chunk*>(std::calloc(kLeafChunks, sizeof(Chunk)));
    if (leaf == nullptr) return false;
    g_pageRoot[r].store(leaf, std::memory_order_release);
  }
  for (uintptr_t k = first >> kChunkShift; k <= last >> kChunkShift; ++k) {
    Chunk& chunk = g_pageRoot[k >> (kLeafShift - kChunkShift)].load(std::memory_order_relaxed)[k & (kLeafChunks - 1)];
    PageSpan& span = chunk.spans[chunk.spans[0].start.load(std::memory_order_relaxed) == 0 ? 0 : 1];
    if (span.start.load(std::memory_order_relaxed) != 0) MemoryManager_Fatal("MemoryManager: overlapping pages\n");
    span.end.store(last, std::memory_order_relaxed);
    span.start.store(first | static_cast<uintptr_t>(cls), std::memory_order_release);
  }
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
  g_poolsEnabled.store(true, std::memory_order_relaxed);
}

bool MemoryManager_PoolsEnabled() { return g_poolsEnabled.load(std::memory_order_relaxed); }

void MemoryManager_SetFailureCallback(MemoryFailureCallback callback) {
  MutexLock lock(ManagerMutex());
  g_failure = callback;
}

void* BucketAlloc(size_t size, bool clear) { return PoolAlloc(size, clear); }

void* MemoryManager_AllocRaw(size_t size, bool clear) {
  void* block = PoolAlloc(size, clear);
  if (block == nullptr) block = BigAlloc(size, clear);
  if (MemoryRecorder recorder = g_recorder.load(std::memory_order_relaxed); recorder != nullptr && block != nullptr)
      [[unlikely]]
    recorder(block, size);
  return block;
}

void MemoryManager_SetRecorder(MemoryRecorder recorder) { g_recorder.store(recorder, std::memory_order_relaxed); }

namespace {

// Everything but a pop from the thread's stack.
[[gnu::noinline]] void* AllocSlow(size_t size, bool clear) {
  if (size == 0) return nullptr;
  void* block = MemoryManager_AllocRaw(size, clear);
  // Outside the lock: the callback ends in the fatal error report.
  if (block == nullptr) ReportFailure(size);
  return block;
}

}  // namespace

void* MemoryManager_Alloc(size_t size, const char* /*file*/, int /*line*/, bool clear) {
  // Up to 512 bytes with an element on the thread's stack: a pop. (The
  // stacks only ever hold elements once the pools are enabled.) The class is
  // ClassOf's, without its branch: 1..8 bytes have the bit width of 7.
  if (size - 1 < 512 && g_recorder.load(std::memory_order_relaxed) == nullptr) [[likely]] {
    const int cls = std::bit_width((size - 1) | 7) - 3;
    if (t_cache.counts[cls] > 0) [[likely]] return Pop(cls, clear);
  }
  return AllocSlow(size, clear);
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

namespace {

// Every free but that of an element on a page the thread freed into lately.
[[gnu::noinline]] void FreeSlow(void* block) {
  if (MemoryRecorder recorder = g_recorder.load(std::memory_order_relaxed); recorder != nullptr) [[unlikely]] {
    if (block != nullptr) recorder(block, 0);
  }
  if (block == nullptr) return;
  if (const PageHit hit = LookUpPage(block); hit.page != 0) {
    PoolFree(hit, block);
    return;
  }
  void* system = block;  // a plain system allocation unless registered
  uintptr_t raw = 0;       // the raw block of an aligned block
  {
    MutexLock lock(ManagerMutex());
    if (BlockRegistry::Slot* entry = Registered(block)) {
      raw = entry->value;
      if (raw == 0) {
        system = BigRelease(entry);
      } else {
        g_registry.Erase(entry);
        system = nullptr;
      }
    }
  }
  if (raw != 0) MemoryManager_Free(reinterpret_cast<void*>(raw));
  std::free(system);
}

}  // namespace

void MemoryManager_Free(void* block) {
  // The start of an element on a page this thread freed into lately (null
  // and everything else miss: their offset is not below the span, or not a
  // multiple of the element size) goes straight to the thread's stack; the
  // rest takes the full lookup, whose checks are the same. A recorder sees
  // every free, so it sends them all the long way.
  const RecentPage& recent = RecentSlot(Address(block));
  if (const uintptr_t off = Address(block) - recent.first;
      off < recent.span && (off & recent.mask) == 0 && g_recorder.load(std::memory_order_relaxed) == nullptr &&
      !Bucket_IsPoisoned(block)) [[likely]] {
    Bucket_Poison(block, recent.mask + 1);
    Push(recent.cls, recent.limit, block);
    return;
  }
  FreeSlow(block);
}

void* MemoryManager_Realloc(void* block, size_t size, const char* file, int line) {
  if (block == nullptr) return MemoryManager_Alloc(size, file, line, true);
  size_t current = 0;
  if (const PageHit hit = LookUpPage(block); hit.page != 0) {
    if (IsLiveElement(hit, block)) current = kClassSize[hit.cls];
  } else {
    MutexLock lock(ManagerMutex());
    if (const auto* entry = Registered(block)) {
      // No caller grows an aligned block, and a grown copy would lose the alignment.
      if (entry->value != 0) MemoryManager_Fatal("Reallocating an aligned block is not supported\n");
      current = CheckedHeader(entry->key)->size;
    }
  }
  if (current == 0) MemoryManager_Fatal("Why are we reallocing a block that we didn't alloc?!\n");
  if (current >= size) return block;  // blocks never shrink
  if (void* fresh = MemoryManager_AllocRaw(size, true)) {
    memcpy(fresh, block, current);
    MemoryManager_Free(block);
    return fresh;
  }
  // The callback ends in the fatal error report. The old block stays allocated.
  // It runs outside the manager's lock (taken only around its tables), so a
  // report that allocates, or waits on another thread, holds no allocation up.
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
  if (PageOf(block) != nullptr) return false;
  MutexLock lock(ManagerMutex());
  return Registered(block) != nullptr;
}

int32_t MemoryManager_GetSize(const void* block) {
  if (block == nullptr) return 0;
  return static_cast<int32_t>(std::min<size_t>(SizeOf(block), INT32_MAX));
}

size_t MemoryManager_BlockSize(const void* block) {
  if (block == nullptr) return 0;
  return SizeOf(block);
}

void MemoryManager_CheckFreeLists() {
  MutexLock lock(ManagerMutex());
  FlushCache(&t_cache);  // the calling thread's stacks are checked with the lists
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

uint64_t MemoryManager_MachineBytes() {
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return UINT64_MAX;
  return (static_cast<uint64_t>(info.totalram) + info.totalswap) * info.mem_unit;
}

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
