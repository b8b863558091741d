// The pool template: page geometry, the order of the first page's free list,
// element fill, giving elements back and free-list checks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "Platform/Bucket.h"

namespace {

uintptr_t Addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Fills one whole page of a fresh pool and checks the geometry of its elements.
template <uint32_t E, uint32_t P>
void CheckOnePage(uint32_t expectedElements) {
  SCOPED_TRACE(testing::Message() << E << " in " << P);
  using Pool = CBucket<E, P, false>;
  Pool pool;
  EXPECT_EQ(expectedElements, Pool::kElementsPerPage);
  std::vector<char*> got;
  for (uint32_t i = 0; i < expectedElements; ++i) got.push_back(static_cast<char*>(pool.Alloc(false)));
  char* page = pool.NewestPage();
  ASSERT_NE(nullptr, page);
  EXPECT_EQ(0, pool.FreeCount());
  EXPECT_EQ(static_cast<int32_t>(expectedElements), pool.UsedCount());
  char* first = Pool::FirstElement(page);
  EXPECT_EQ(0u, Addr(first) % E);
  EXPECT_GT(first, page + 16);
  EXPECT_LE(first, page + 16 + E);
  // Handed out from the last element down to the first, all inside the allocation.
  for (uint32_t i = 0; i < expectedElements; ++i) {
    ASSERT_EQ(first + static_cast<size_t>(expectedElements - 1 - i) * E, got[i]) << i;
  }
  EXPECT_LE(got.front() + E, page + Pool::kPageAllocation);
  // One more takes a second page.
  void* extra = pool.Alloc(false);
  EXPECT_NE(page, pool.NewestPage());
  EXPECT_FALSE(Addr(extra) >= Addr(page) && Addr(extra) < Addr(page) + Pool::kPageAllocation);
  for (char* p : got) EXPECT_TRUE(pool.Free(p));
  EXPECT_TRUE(pool.Free(extra));
  EXPECT_EQ(0, pool.UsedCount());
  pool.CheckFreeList();
  pool.ReleasePages();
}

}  // namespace

TEST(Bucket, PageGeometryOfEveryPoolOfTheProgram) {
  CheckOnePage<8, 131072>(16383);
  CheckOnePage<16, 262144>(16383);
  CheckOnePage<32, 262144>(8191);
  CheckOnePage<64, 524288>(8191);
  CheckOnePage<128, 524288>(4095);
  CheckOnePage<256, 1048576>(4095);
  CheckOnePage<512, 2097152>(4095);
  CheckOnePage<16384, 262144>(15);
  CheckOnePage<16, 1048576>(65535);  // value cells of script objects
  CheckOnePage<32768, 1048576>(31);  // virtual-machine stacks
}

TEST(Bucket, NewElementsHoldTheFillByteUnlessCleared) {
  CBucket<64, 4096, false> pool;
  auto* p = static_cast<unsigned char*>(pool.Alloc(false));
  for (int i = 8; i < 64; ++i) EXPECT_EQ(0x78, p[i]) << i;  // the first word held the link
  auto* q = static_cast<unsigned char*>(pool.Alloc(true));
  for (int i = 0; i < 64; ++i) EXPECT_EQ(0, q[i]) << i;
  pool.Free(p);
  pool.Free(q);
  pool.ReleasePages();
}

TEST(Bucket, FreeTakesBackOnlyItsOwnElements) {
  CBucket<32, 1024, false> pool;
  CBucket<32, 1024, false> other;
  auto* p = static_cast<char*>(pool.Alloc(false));
  auto* o = static_cast<char*>(other.Alloc(false));
  alignas(32) static char local[64];
  EXPECT_FALSE(pool.Free(local));
  EXPECT_FALSE(pool.Free(o)) << "another pool's element";
  EXPECT_FALSE(pool.Free(p + 8)) << "inside an element";
  EXPECT_FALSE(pool.Free(pool.NewestPage() + 16)) << "slack before the first element";
  EXPECT_EQ(1, pool.UsedCount());
  EXPECT_TRUE(pool.Free(p));
  EXPECT_EQ(0, pool.UsedCount());
  EXPECT_EQ(static_cast<int32_t>(CBucket<32, 1024, false>::kElementsPerPage), pool.FreeCount());
  EXPECT_EQ(p, pool.Alloc(false)) << "the last freed element comes back first";
  pool.Free(p);
  other.Free(o);
  pool.ReleasePages();
  other.ReleasePages();
}

TEST(Bucket, ElementsAreDistinct) {
  CBucket<16, 512, false> pool;  // 31 elements a page: several pages
  std::set<void*> seen;
  std::vector<void*> all;
  for (int i = 0; i < 200; ++i) {
    void* p = pool.Alloc(false);
    EXPECT_TRUE(seen.insert(p).second);
    all.push_back(p);
  }
  for (void* p : all) EXPECT_TRUE(pool.Free(p));
  int64_t before = Bucket_FreeElementsChecked.load();
  pool.CheckFreeList();
  EXPECT_EQ(pool.FreeCount(), Bucket_FreeElementsChecked.load() - before);
  pool.ReleasePages();
}

TEST(Bucket, ClearForgetsPagesAndTheFreeList) {
  CBucket<64, 1024, false> pool;
  void* p = pool.Alloc(false);
  char* page = pool.NewestPage();
  pool.Clear();
  EXPECT_EQ(nullptr, pool.NewestPage());
  EXPECT_EQ(0, pool.UsedCount());
  EXPECT_EQ(0, pool.FreeCount());
  EXPECT_FALSE(pool.Free(p)) << "its page is forgotten";
  void* q = pool.Alloc(false);
  EXPECT_NE(page, pool.NewestPage());
  pool.Free(q);
  pool.ReleasePages();
  // Clear does not release pages; this test gives its forgotten one back.
  Bucket_Unpoison(page, CBucket<64, 1024, false>::kPageAllocation);
  ::operator delete(page);
}

namespace {
using SmallPool = CBucket<32, 1024, false>;

void CorruptAndCheck() {
  fflush(stdout);
  dup2(2, 1);
  static SmallPool pool;
  auto* p = static_cast<char*>(pool.Alloc(false));
  pool.Free(p);
  // p heads the free list; point its link outside every page.
  static char elsewhere[64];
  char* bad = elsewhere;
  Bucket_Unpoison(p, sizeof bad);
  memcpy(p, &bad, sizeof bad);
  pool.CheckFreeList();
}
}  // namespace

TEST(BucketDeathTest, CorruptFreeListStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(CorruptAndCheck(), "Corrupt free list");
  EXPECT_FALSE(Bucket_CorruptFreeListSeen()) << "only the child saw it";
}
