// The memory manager: size classes, reallocation, aligned blocks, pointers it
// did not hand out, failure reports and sanitizer poisoning of pool elements.
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Bucket.h"
#include "Platform/MemoryManager.h"

namespace {

class MemoryManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { MemoryManager_Init(); }
};

uintptr_t Addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

std::string g_failureMessage;
int g_failureCode = 0;
void RecordFailure(const char* message, int code) {
  g_failureMessage = message;
  g_failureCode = code;
}

// Installs the recording failure callback for one test.
struct FailureRecorder {
  FailureRecorder() {
    g_failureMessage.clear();
    g_failureCode = 0;
    MemoryManager_SetFailureCallback(RecordFailure);
  }
  ~FailureRecorder() { MemoryManager_SetFailureCallback(nullptr); }
};

}  // namespace

TEST_F(MemoryManagerTest, ZeroSizeAndNull) {
  EXPECT_EQ(nullptr, MemAlloc(0));
  EXPECT_EQ(nullptr, MemoryManager_AllocAligned(0, 128, __FILE__, __LINE__, true));
  MemFree(nullptr);
  EXPECT_FALSE(MemoryManager_IsAllocated(nullptr));
  EXPECT_EQ(0, MemoryManager_GetSize(nullptr));
}

TEST_F(MemoryManagerTest, RequestsLandInTheirSizeClass) {
  struct Case {
    size_t request;
    size_t blockSize;  // element size of the class, or the request for a big block
    bool big;
  };
  const Case cases[] = {
      {1, 8, false},         {8, 8, false},         {9, 16, false},      {16, 16, false},
      {17, 32, false},       {33, 64, false},       {100, 128, false},   {129, 256, false},
      {300, 512, false},     {512, 512, false},     {513, 513, true},    {4096, 4096, true},
      {16383, 16383, true},  {16384, 16384, false}, {16385, 16385, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    void* p = MemAlloc(c.request);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(c.blockSize, MemoryManager_BlockSize(p));
    EXPECT_EQ(c.big, MemoryManager_IsAllocated(p));
    EXPECT_EQ(static_cast<int32_t>(c.blockSize), MemoryManager_GetSize(p));
    if (!c.big) {
      EXPECT_EQ(0u, Addr(p) % c.blockSize) << "pool elements are aligned to their size";
    }
    memset(p, 0xab, c.request);
    MemFree(p);
  }
}

TEST_F(MemoryManagerTest, ClearZeroFillsPoolAndBigBlocks) {
  for (size_t size : {size_t{24}, size_t{500}, size_t{16384}, size_t{7000}}) {
    SCOPED_TRACE(size);
    // Dirty a block of the same class first, so a reused element would show it.
    void* dirty = MemAlloc(size);
    memset(dirty, 0xee, size);
    MemFree(dirty);
    auto* p = static_cast<unsigned char*>(MemAllocClear(size));
    ASSERT_NE(nullptr, p);
    for (size_t i = 0; i < size; ++i) ASSERT_EQ(0, p[i]) << i;
    MemFree(p);
  }
}

TEST_F(MemoryManagerTest, BigBlocksCarryTheTaggedHeaderAndStatistics) {
  int64_t bytes = MemoryManager_TotalBytes();
  int32_t blocks = MemoryManager_BlockCount();
  auto* p = static_cast<unsigned char*>(MemAlloc(1000));
  uint32_t words[3];
  memcpy(words, p - 24, sizeof words);
  EXPECT_EQ(1000u, words[0]);
  EXPECT_EQ(0xdeadc0deu, words[1]);
  EXPECT_EQ(0xbaadb00bu, words[2]);
  void* link;
  memcpy(&link, p - 32, sizeof link);
  EXPECT_EQ(nullptr, link);
  EXPECT_EQ(bytes + 1000, MemoryManager_TotalBytes());
  EXPECT_EQ(blocks + 1, MemoryManager_BlockCount());
  void* element = MemAlloc(100);  // pool elements leave the statistics alone
  EXPECT_EQ(bytes + 1000, MemoryManager_TotalBytes());
  MemFree(element);
  MemFree(p);
  EXPECT_EQ(bytes, MemoryManager_TotalBytes());
  EXPECT_EQ(blocks, MemoryManager_BlockCount());
}

TEST_F(MemoryManagerTest, ReallocKeepsBlocksThatAreLargeEnough) {
  auto* p = static_cast<unsigned char*>(MemAlloc(10));
  for (int i = 0; i < 16; ++i) p[i] = static_cast<unsigned char>(i + 1);
  EXPECT_EQ(16u, MemoryManager_BlockSize(p));
  EXPECT_EQ(p, MemRealloc(p, 16));
  EXPECT_EQ(p, MemRealloc(p, 0)) << "size 0 keeps the block";
  EXPECT_EQ(p, MemRealloc(p, 3)) << "blocks never shrink";

  auto* q = static_cast<unsigned char*>(MemRealloc(p, 17));
  ASSERT_NE(p, q);
  EXPECT_EQ(32u, MemoryManager_BlockSize(q));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(i + 1, q[i]);
  for (int i = 16; i < 32; ++i) EXPECT_EQ(0, q[i]) << "grown part reads as zero";

  auto* big = static_cast<unsigned char*>(MemRealloc(q, 5000));
  EXPECT_TRUE(MemoryManager_IsAllocated(big));
  EXPECT_EQ(5000u, MemoryManager_BlockSize(big));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(i + 1, big[i]);
  for (int i = 32; i < 5000; ++i) ASSERT_EQ(0, big[i]);
  EXPECT_EQ(big, MemRealloc(big, 4000));
  MemFree(big);
}

TEST_F(MemoryManagerTest, ReallocOfNullIsAZeroFilledAllocation) {
  auto* p = static_cast<unsigned char*>(MemRealloc(nullptr, 40));
  ASSERT_NE(nullptr, p);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(0, p[i]);
  MemFree(p);
  EXPECT_EQ(nullptr, MemRealloc(nullptr, 0));
  void* slot = nullptr;
  void* got = MemoryManager_ReallocPtr(&slot, 700, __FILE__, __LINE__);
  EXPECT_EQ(got, slot);
  EXPECT_EQ(700u, MemoryManager_BlockSize(slot));
  MemFree(slot);
}

// Sizes are compared in 64 bits: a request whose low 32 bits are 8 must not read
// as 8 and keep (or hand out) an 8- or 16-byte block. 1 TiB + 8 is refused up
// front, so this costs no memory.
TEST_F(MemoryManagerTest, SizesAboveFourGiBAreNotTruncated) {
  FailureRecorder recorder;
  const size_t huge = (size_t{1} << 40) + 8;
  auto* p = static_cast<unsigned char*>(MemAlloc(10));
  memcpy(p, "0123456789", 10);
  EXPECT_EQ(nullptr, MemRealloc(p, huge)) << "a too-small block came back";
  EXPECT_EQ("Memory allocation failed: Attempting to allocate 1099511627784 bytes\n", g_failureMessage);
  EXPECT_EQ(0, memcmp(p, "0123456789", 10));
  MemFree(p);

  g_failureMessage.clear();
  EXPECT_EQ(nullptr, MemAlloc(huge)) << "not an 8-byte pool element";
  EXPECT_EQ("Memory allocation failed: Attempting to allocate 1099511627784 bytes\n", g_failureMessage);
  EXPECT_EQ(nullptr, BucketAlloc(huge, false));
  EXPECT_EQ(nullptr, BucketAlloc((size_t{1} << 32) + 16384, false));
}

// A real block above 4 GiB. The system may or may not give it; either the block
// really grows, or the failure is reported and the old block stays intact. The
// sanitizers' allocators touch all of it, so they skip this.
TEST_F(MemoryManagerTest, ReallocToAboveFourGiBReallyGrows) {
#if ZQ_ASAN || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "would touch 4 GiB under a sanitizer";
#else
  FailureRecorder recorder;
  const size_t huge = (size_t{1} << 32) + 8;
  auto* p = static_cast<unsigned char*>(MemAlloc(10));
  memcpy(p, "0123456789", 10);
  auto* q = static_cast<unsigned char*>(MemRealloc(p, huge));
  ASSERT_NE(p, q) << "a too-small block came back";
  if (q == nullptr) {
    EXPECT_EQ("Memory allocation failed: Attempting to allocate 4294967304 bytes\n", g_failureMessage);
    EXPECT_EQ(0, memcmp(p, "0123456789", 10));
    MemFree(p);
    return;
  }
  EXPECT_TRUE(g_failureMessage.empty());
  EXPECT_EQ(huge, MemoryManager_BlockSize(q));
  EXPECT_EQ(INT32_MAX, MemoryManager_GetSize(q));
  EXPECT_EQ(0, memcmp(q, "0123456789", 10));
  EXPECT_EQ(0, q[huge - 1]);
  EXPECT_EQ(q, MemRealloc(q, huge - 1)) << "a 4 GiB block is large enough for less";
  EXPECT_EQ(q, MemRealloc(q, 32));
  MemFree(q);
#endif
}

TEST_F(MemoryManagerTest, FailedAllocationsReachTheCallback) {
  FailureRecorder recorder;
  const size_t absurd = size_t{1} << 41;
  EXPECT_EQ(nullptr, MemAlloc(absurd));
  EXPECT_EQ("Memory allocation failed: Attempting to allocate 2199023255552 bytes\n", g_failureMessage);
  EXPECT_EQ(1, g_failureCode);

  g_failureMessage.clear();
  EXPECT_EQ(nullptr, MemAlloc(SIZE_MAX));
  EXPECT_EQ("Memory allocation failed: Attempting to allocate 18446744073709551615 bytes\n", g_failureMessage);

  g_failureMessage.clear();
  auto* p = static_cast<char*>(MemAlloc(600));
  strcpy(p, "kept");
  EXPECT_EQ(nullptr, MemRealloc(p, absurd));
  EXPECT_EQ("Memory allocation failed: Attempting to allocate 2199023255552 bytes\n", g_failureMessage);
  EXPECT_TRUE(MemoryManager_IsAllocated(p)) << "the old block stays allocated";
  EXPECT_STREQ("kept", p);
  MemFree(p);

  EXPECT_EQ(nullptr, MemoryManager_AllocAligned(absurd, 128, __FILE__, __LINE__, true));

  // Through the caller's pointer: on failure it still names the old block.
  void* slot = MemAlloc(600);
  strcpy(static_cast<char*>(slot), "still here");
  void* const before = slot;
  EXPECT_EQ(nullptr, MemoryManager_ReallocPtr(&slot, absurd, __FILE__, __LINE__));
  EXPECT_EQ(before, slot);
  EXPECT_STREQ("still here", static_cast<char*>(slot));
  MemFree(slot);
}

TEST_F(MemoryManagerTest, AlignedBlocks) {
  // 100 at 128 fits the 256-byte class, aligned to 256: no marker, not "allocated".
  void* small = MemoryManager_AllocAligned(100, 128, __FILE__, __LINE__, true);
  ASSERT_NE(nullptr, small);
  EXPECT_EQ(0u, Addr(small) % 128);
  EXPECT_EQ(256u, MemoryManager_BlockSize(small));
  EXPECT_FALSE(MemoryManager_IsAllocated(small));
  MemFree(small);

  int64_t bytes = MemoryManager_TotalBytes();
  int moved = 0;
  std::vector<void*> blocks;
  for (int i = 0; i < 16; ++i) {
    auto* p = static_cast<unsigned char*>(MemoryManager_AllocAligned(1000, 128, __FILE__, __LINE__, true));
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(0u, Addr(p) % 128);
    EXPECT_TRUE(MemoryManager_IsAllocated(p));
    // Usable: what is left of the raw block of 1000 + 127 bytes past the aligned address.
    EXPECT_GE(MemoryManager_GetSize(p), 1000);
    EXPECT_LE(MemoryManager_GetSize(p), 1127);
    for (int j = 0; j < 1000; ++j) ASSERT_EQ(0, p[j]);
    uint32_t marker[2];
    memcpy(marker, p - 8, sizeof marker);
    if (marker[0] == 0x1234abcdu && (marker[1] & 0x80000000u) != 0) {
      ++moved;
      uint32_t offset = marker[1] & 0x7fffffffu;
      EXPECT_LT(offset, 128u);
      uint32_t tags[2];
      memcpy(tags, p - offset - 32 + 12, sizeof tags);
      EXPECT_EQ(0xdeadc0deu, tags[0]);
      EXPECT_EQ(0xbaadb00bu, tags[1]);
    }
    blocks.push_back(p);
  }
  // The system allocator hands out 16-aligned addresses; most are not 128-aligned.
  EXPECT_GT(moved, 0);
  for (void* p : blocks) MemFree(p);
  EXPECT_EQ(bytes, MemoryManager_TotalBytes());

  EXPECT_EQ(nullptr, MemoryManager_AllocAligned(64, 48, __FILE__, __LINE__, false)) << "not a power of two";
}

// Pointers from the plain system allocator (and interior pointers) are told
// apart without reading before them: under AddressSanitizer any such read of a
// small malloc block would be reported as a heap overflow.
TEST_F(MemoryManagerTest, ForeignPointersAreNeverReadBefore) {
  int32_t blocks = MemoryManager_BlockCount();
  for (size_t size : {size_t{1}, size_t{8}, size_t{40}, size_t{5000}}) {
    void* p = std::malloc(size);
    EXPECT_FALSE(MemoryManager_IsAllocated(p));
    EXPECT_EQ(0, MemoryManager_GetSize(p));
    EXPECT_EQ(0u, MemoryManager_BlockSize(p));
    MemFree(p);  // released with the system's free
  }
  EXPECT_EQ(blocks, MemoryManager_BlockCount());

  auto* element = static_cast<char*>(MemAlloc(64));
  EXPECT_FALSE(MemoryManager_IsAllocated(element));
  EXPECT_FALSE(MemoryManager_IsAllocated(element + 8));
  EXPECT_EQ(0u, MemoryManager_BlockSize(element + 8));
  MemFree(element);

  auto* big = static_cast<char*>(MemAlloc(2000));
  EXPECT_FALSE(MemoryManager_IsAllocated(big + 64));
  EXPECT_EQ(0u, MemoryManager_BlockSize(big + 64));
  MemFree(big);
}

TEST_F(MemoryManagerTest, ManyPagesStayInThePageTable) {
  // 15 elements a page: 400 blocks take 27 pages, past the table's first 16 pairs.
  std::vector<unsigned char*> blocks;
  for (int i = 0; i < 400; ++i) {
    auto* p = static_cast<unsigned char*>(MemAlloc(16384));
    ASSERT_NE(nullptr, p);
    p[0] = static_cast<unsigned char>(i);
    p[16383] = static_cast<unsigned char>(i);
    blocks.push_back(p);
  }
  for (size_t i = 0; i < blocks.size(); ++i) {
    EXPECT_EQ(16384u, MemoryManager_BlockSize(blocks[i]));
    EXPECT_FALSE(MemoryManager_IsAllocated(blocks[i]));
    EXPECT_EQ(static_cast<unsigned char>(i), blocks[i][16383]);
  }
  for (auto* p : blocks) MemFree(p);
  int64_t before = Bucket_FreeElementsChecked.load();
  MemoryManager_CheckFreeLists();
  EXPECT_GE(Bucket_FreeElementsChecked.load() - before, 400);
  EXPECT_FALSE(Bucket_CorruptFreeListSeen());
}

// Only the start of a handed-out element counts as a pool block: a pointer
// inside an element of any class, and the element-aligned address just past a
// page's last element (the page's slack), are refused.
TEST_F(MemoryManagerTest, OnlyTheStartOfAnElementIsAPoolBlock) {
  for (size_t size : {size_t{8}, size_t{16}, size_t{32}, size_t{64}, size_t{128}, size_t{256}, size_t{512},
                      size_t{16384}}) {
    auto* p = static_cast<char*>(MemAlloc(size));
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(size, MemoryManager_BlockSize(p));
    for (size_t inside : {size_t{1}, size_t{4}, size / 2 + 1, size - 1}) {
      EXPECT_EQ(0u, MemoryManager_BlockSize(p + inside)) << size << " + " << inside;
    }
    MemFree(p);
  }
  // 16384-byte elements, 15 a page: a run of 15 blocks 16384 bytes apart is a
  // whole page (pages lie further apart than that), and the next element-sized
  // step after its last element lands in the page's slack.
  std::vector<char*> blocks;
  for (int i = 0; i < 600; ++i) blocks.push_back(static_cast<char*>(MemAlloc(16384)));
  std::vector<char*> sorted = blocks;
  std::sort(sorted.begin(), sorted.end());
  int pages = 0;
  for (size_t i = 0; i < sorted.size();) {
    size_t j = i + 1;
    while (j < sorted.size() && sorted[j] == sorted[j - 1] + 16384) ++j;
    if (j - i == 15) {
      ++pages;
      EXPECT_EQ(0u, MemoryManager_BlockSize(sorted[j - 1] + 16384)) << "slack after a page's last element";
    }
    i = j;
  }
  EXPECT_GE(pages, 4);
  for (char* b : blocks) MemFree(b);
}

// Thousands of live big blocks, freed in a scattered order: every block still
// live is found with its size after each round of frees.
TEST_F(MemoryManagerTest, BigBlockRegistryKeepsEveryLiveBlock) {
  std::vector<std::pair<void*, size_t>> live;
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (int i = 0; i < 5000; ++i) {
    size_t size = 513 + next() % 3000;
    live.emplace_back(MemAlloc(size), size);
  }
  while (!live.empty()) {
    for (int k = 0; k < 700 && !live.empty(); ++k) {
      size_t at = next() % live.size();
      MemFree(live[at].first);
      live[at] = live.back();
      live.pop_back();
    }
    for (const auto& [block, size] : live) {
      ASSERT_TRUE(MemoryManager_IsAllocated(block));
      ASSERT_EQ(size, MemoryManager_BlockSize(block));
    }
  }
}

TEST_F(MemoryManagerTest, FreedElementsAreReusedFirst) {
  void* a = MemAlloc(200);
  MemFree(a);
  void* b = MemAlloc(256);
  EXPECT_EQ(a, b);
  MemFree(b);
}

TEST_F(MemoryManagerTest, DumpTotalPrintsTheBigBlockBytes) {
  testing::internal::CaptureStdout();
  MemoryManager_DumpTotal();
  std::string out = testing::internal::GetCapturedStdout();
  long bytes = static_cast<long>(MemoryManager_TotalBytes());
  char expected[128];
  snprintf(expected, sizeof expected, "Total memory used = %ld(0x%08lx) bytes\n", bytes,
           static_cast<unsigned long>(bytes));
  EXPECT_EQ(expected, out);
}

TEST_F(MemoryManagerTest, FrameCounterCounts) {
  int32_t before = MemoryManager_FrameCount();
  MemoryManager_CountFrame();
  MemoryManager_CountFrame();
  EXPECT_EQ(before + 2, MemoryManager_FrameCount());
}

TEST_F(MemoryManagerTest, FreedPoolElementsArePoisoned) {
#if ZQ_ASAN
  auto* p = static_cast<char*>(MemAlloc(48));
  EXPECT_FALSE(Bucket_IsPoisoned(p));
  EXPECT_FALSE(Bucket_IsPoisoned(p + 63)) << "the whole element is usable";
  MemFree(p);
  EXPECT_TRUE(Bucket_IsPoisoned(p));
  EXPECT_TRUE(Bucket_IsPoisoned(p + 63));
#else
  GTEST_SKIP() << "needs AddressSanitizer";
#endif
}

using MemoryManagerDeathTest = MemoryManagerTest;

TEST_F(MemoryManagerDeathTest, EverythingIsABigBlockBeforeInit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child starts afresh, so the pools are still off there until it enables them.
  EXPECT_EXIT(
      {
        bool ok = true;
        if (!MemoryManager_PoolsEnabled()) {
          void* p = MemAlloc(8);
          ok = MemoryManager_IsAllocated(p) && MemoryManager_BlockSize(p) == 8;
          MemFree(p);
        }
        MemoryManager_Init();
        void* q = MemAlloc(8);
        ok = ok && MemoryManager_PoolsEnabled() && !MemoryManager_IsAllocated(q);
        MemFree(q);
        _exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(MemoryManagerDeathTest, FreeOfAPointerInsideAnElementStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        fflush(stdout);
        dup2(2, 1);
        auto* p = static_cast<char*>(MemAlloc(64));
        MemFree(p + 16);
      },
      "not a live pool element");
}

TEST_F(MemoryManagerDeathTest, ReallocOfAForeignBlockStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  void* p = std::malloc(40);
  // The message goes to the release console (standard output): send it where
  // the death test looks.
  EXPECT_DEATH(
      {
        fflush(stdout);
        dup2(2, 1);
        MemRealloc(p, 80);
      },
      "Why are we reallocing a block that we didn't alloc\\?!");
  std::free(p);
}

#if ZQ_ASAN
TEST_F(MemoryManagerDeathTest, UseAfterFreeOfAPoolElementIsCaught) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto* p = static_cast<volatile char*>(MemAlloc(24));
        MemFree(const_cast<char*>(p));
        p[5] = 1;
      },
      "use-after-poison");
}

TEST_F(MemoryManagerDeathTest, DoubleFreeOfAPoolElementStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        fflush(stdout);
        dup2(2, 1);
        void* p = MemAlloc(24);
        MemFree(p);
        MemFree(p);
      },
      "not a live pool element");
}
#endif

// Eight threads share 2,048 slots: each step takes a slot's lock, checks the
// block there against the slot's shadow record (size and fill pattern), then
// frees it, grows it or leaves it, or fills an empty slot with a fresh block.
// Blocks are freed and grown by other threads than the ones that made them. At
// the end no two live blocks overlap and every free list is sound.
TEST_F(MemoryManagerTest, EightThreadsAllocatingAndFreeingEachOthersBlocks) {
  struct Slot {
    std::mutex lock;
    unsigned char* block = nullptr;
    size_t size = 0;
    unsigned char fill = 0;
  };
  constexpr int kSlots = 2048;
  std::vector<Slot> slots(kSlots);
  std::atomic<int> mismatches{0};
  auto fits = [](const Slot& s) {
    for (size_t i = 0; i < s.size; i += (i < 64 ? 1 : 61))
      if (s.block[i] != static_cast<unsigned char>(s.fill + i)) return false;
    return s.block[s.size - 1] == static_cast<unsigned char>(s.fill + s.size - 1);
  };
  auto paint = [](Slot& s, size_t from) {
    for (size_t i = from; i < s.size; ++i) s.block[i] = static_cast<unsigned char>(s.fill + i);
  };
  auto work = [&](uint32_t seed) {
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    const size_t sizes[] = {1, 8, 12, 16, 24, 33, 64, 100, 128, 200, 256, 500, 512, 16384, 513, 3000};
    for (int step = 0; step < 30000; ++step) {
      Slot& s = slots[(next() >> 8) % kSlots];
      std::lock_guard<std::mutex> hold(s.lock);
      if (s.block == nullptr) {
        s.size = sizes[(next() >> 8) % std::size(sizes)];
        s.block = static_cast<unsigned char*>(MemAlloc(s.size));
        s.fill = static_cast<unsigned char>(next() >> 24);
        paint(s, 0);
        continue;
      }
      if (!fits(s)) mismatches.fetch_add(1);
      switch ((next() >> 8) % 3) {
        case 0:
          MemFree(s.block);
          s.block = nullptr;
          break;
        case 1: {
          const size_t grown = s.size + 1 + (next() >> 8) % 700;
          s.block = static_cast<unsigned char*>(MemRealloc(s.block, grown));
          const size_t old = s.size;
          s.size = grown;
          paint(s, old);
          break;
        }
        default:
          break;
      }
    }
  };
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < 8; ++t) threads.emplace_back(work, 977u * (t + 1));
  for (auto& t : threads) t.join();
  EXPECT_EQ(0, mismatches.load());

  std::vector<std::pair<uintptr_t, uintptr_t>> ranges;
  for (Slot& s : slots) {
    if (s.block == nullptr) continue;
    EXPECT_TRUE(fits(s));
    EXPECT_GE(MemoryManager_BlockSize(s.block), s.size);
    ranges.emplace_back(Addr(s.block), Addr(s.block) + s.size);
  }
  std::sort(ranges.begin(), ranges.end());
  for (size_t i = 1; i < ranges.size(); ++i) EXPECT_LE(ranges[i - 1].second, ranges[i].first) << "blocks overlap";
  for (Slot& s : slots) MemFree(s.block);
  MemoryManager_CheckFreeLists();
  EXPECT_FALSE(Bucket_CorruptFreeListSeen());
}

// A thread that ends gives its cached elements back: after many threads each
// freed a batch of elements, the pools' free lists hold them all.
TEST_F(MemoryManagerTest, ElementsCachedByAnEndedThreadGoBackToThePool) {
  std::vector<void*> blocks;
  for (int i = 0; i < 600; ++i) blocks.push_back(MemAlloc(48));
  MemoryManager_CheckFreeLists();  // the main thread's stacks are empty now
  const int64_t before = Bucket_FreeElementsChecked.load();
  MemoryManager_CheckFreeLists();
  const int64_t freeBefore = Bucket_FreeElementsChecked.load() - before;
  for (int t = 0; t < 6; ++t) {
    std::thread([&blocks, t] {
      for (int i = t * 100; i < t * 100 + 100; ++i) MemFree(blocks[static_cast<size_t>(i)]);
    }).join();
  }
  const int64_t after = Bucket_FreeElementsChecked.load();
  MemoryManager_CheckFreeLists();
  EXPECT_EQ(freeBefore + 600, Bucket_FreeElementsChecked.load() - after);
}

// A thread may still free blocks after its stacks went back to the pools: in
// another key's destructor that runs after the manager's. Those frees register
// the stacks again, so they too reach the pools when the thread is done, even
// for blocks on a page the thread had freed into before.
TEST_F(MemoryManagerTest, FreesInALaterThreadDestructorStillReachThePool) {
  static std::vector<void*> late;  // freed by the ending thread's destructor
  late.clear();
  std::vector<void*> early;
  for (int i = 0; i < 40; ++i) {
    early.push_back(MemAlloc(40));
    late.push_back(MemAlloc(40));
  }
  MemoryManager_CheckFreeLists();
  const int64_t before = Bucket_FreeElementsChecked.load();
  MemoryManager_CheckFreeLists();
  const int64_t freeBefore = Bucket_FreeElementsChecked.load() - before;

  // Created after the manager's key (made by the main thread's first free), so
  // its destructor runs after the manager's in each round.
  pthread_key_t key;
  ASSERT_EQ(0, pthread_key_create(&key, [](void*) {
              for (void* p : late) MemFree(p);
            }));
  std::thread([&early, key] {
    for (void* p : early) MemFree(p);  // the same pages as the late blocks
    pthread_setspecific(key, &early);
  }).join();
  pthread_key_delete(key);

  const int64_t after = Bucket_FreeElementsChecked.load();
  MemoryManager_CheckFreeLists();
  EXPECT_EQ(freeBefore + 80, Bucket_FreeElementsChecked.load() - after);
}
