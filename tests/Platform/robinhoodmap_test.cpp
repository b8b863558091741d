/*
 * Drives the Robin Hood hash map through growth, replacement, lookup, deletion and failed
 * allocation, partly by reading its slots directly. Two trait types replace the normal hashing:
 * one makes a key its own hash, so the slot of each entry can be worked out by hand, and the other
 * gives all keys one hash. A shared order check walks the finished table after deletions, since
 * lookups alone would not show every broken order. The last test lowers the process's
 * address-space limit, and has to put it back before it checks the results.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Base/MurmurHash3.h"
#include "Platform/MemoryManager.h"
#include "Platform/RobinHoodMap.h"

namespace {

// Keys hash to themselves, so tests can place entries where they want them.
struct IdentityTraits {
  static uint32_t Hash(int32_t key) { return uint32_t(key); }
  static bool Same(int32_t a, int32_t b) { return a == b; }
  static bool Equal(int32_t a, int32_t b) { return a == b; }
};

// Every key has the same hash: only the key tells entries apart.
struct ConstantTraits {
  static uint32_t Hash(int32_t) { return 0x1234; }
  static bool Same(int32_t a, int32_t b) { return a == b; }
  static bool Equal(int32_t a, int32_t b) { return a == b; }
};

// The Robin-Hood rule: along every run, no entry is closer to its home than
// the entry before it is, less one.
template <typename Map>
void ExpectRobinHoodOrder(const Map& map) {
  for (int32_t i = 0; i < map.capacity; ++i) {
    // The mask takes the last slot on to slot 0 (with capacity 8, (7 + 1) & 7 = 0), so runs that
    // cross the end are checked too.
    int32_t next = (i + 1) & map.mask;
    // Hash 0 marks an empty slot; one on either side ends the run and leaves no pair to compare.
    if (map.slots[i].hash == 0 || map.slots[next].hash == 0) continue;
    // Distances 0, 1, 2, 2 pass; a step from 0 to 2 would mean that the second entry should have
    // taken the first one's slot.
    EXPECT_LE(map.Distance(next), map.Distance(i) + 1) << "slot " << i;
  }
}

}  // namespace

TEST(RobinHoodMap, GrowsWhenAnInsertFindsTheCountAboveSixTenths) {
  struct Case {
    int32_t capacity;
    int32_t threshold;
  };
  // Six tenths of the capacity, rounded down: 16 gives 9.6, so 9, and 1024 gives 614.4, so 614.
  for (const Case& c : {Case{8, 4}, Case{16, 9}, Case{128, 76}, Case{4, 2}, Case{1024, 614}})
    EXPECT_EQ(c.threshold, (RobinHoodMap<int32_t, int32_t>::ThresholdFor(c.capacity))) << c.capacity;

  RobinHoodMap<int32_t, int32_t> map(8, -1);
  EXPECT_EQ(8, map.capacity);
  EXPECT_EQ(7, map.mask);
  EXPECT_EQ(4, map.growThreshold);
  // Growth is decided before the entry goes in: the fifth insert sees a count of 4, not above 4,
  // and stays in 8 slots. The sixth sees 5 and doubles the table.
  for (int32_t k = 0; k < 5; ++k) map.Insert(k, k * 2);
  EXPECT_EQ(8, map.capacity);
  EXPECT_EQ(5, map.count);
  map.Insert(5, 10);
  EXPECT_EQ(16, map.capacity);
  EXPECT_EQ(9, map.growThreshold);
  EXPECT_EQ(6, map.count);
  for (int32_t k = 0; k < 6; ++k) EXPECT_EQ(k * 2, map.Find(k));
  EXPECT_EQ(-1, map.Find(6));
}

TEST(RobinHoodMap, SamePointerReplacesEqualTextAddsAnEntry) {
  RobinHoodMap<const char*, int32_t> map(8, -1);
  // Equal text in two separate buffers gives two different pointers, and insertion replaces an
  // entry only on the same pointer.
  std::string first = "speed", second = "speed";
  map.Insert(first.c_str(), 1);
  map.Insert(first.c_str(), 2);
  EXPECT_EQ(1, map.count);
  EXPECT_EQ(2, map.Find("speed"));

  map.Insert(second.c_str(), 3);
  EXPECT_EQ(2, map.count);
  // Lookups compare texts and take whichever entry the probe meets first.
  int32_t found = map.Find("speed");
  EXPECT_TRUE(found == 2 || found == 3) << found;
  EXPECT_EQ(-1, map.Find("speeds"));
}

TEST(RobinHoodMap, KeysWithEqualHashesAreToldApart) {
  // Two names whose 31-bit MurmurHash3 values collide.
  const char* a = "var47053";
  const char* b = "var66952";
  // Without a collision the checks below would prove nothing, so the test stops here if the hash
  // function ever changes.
  ASSERT_EQ(Hash_String(a) & 0x7fffffff, Hash_String(b) & 0x7fffffff);
  RobinHoodMap<const char*, int32_t> names(8, -1);
  names.Insert(a, 10);
  EXPECT_EQ(-1, names.Find(b));  // a hash match alone is not a hit
  EXPECT_FALSE(names.Delete(b));
  names.Insert(b, 20);
  EXPECT_EQ(10, names.Find(a));
  EXPECT_EQ(20, names.Find(b));
  EXPECT_TRUE(names.Delete(a));
  EXPECT_EQ(-1, names.Find(a));
  EXPECT_EQ(20, names.Find(b));

  RobinHoodMap<int32_t, int32_t, ConstantTraits> same(8, -1);
  // All entries share one home slot and form a single run, which each growth has to rebuild: past
  // the thresholds 4, 9, 19 and 38 the table doubles from 8 up to 128.
  for (int32_t k = 0; k < 40; ++k) same.Insert(k, 100 + k);
  EXPECT_EQ(40, same.count);
  for (int32_t k = 0; k < 40; ++k) EXPECT_EQ(100 + k, same.Find(k));
  EXPECT_EQ(-1, same.Find(40));
  for (int32_t k = 0; k < 40; k += 2) EXPECT_TRUE(same.Delete(k));
  for (int32_t k = 0; k < 40; ++k) EXPECT_EQ(k % 2 ? 100 + k : -1, same.Find(k));
}

TEST(RobinHoodMap, DeleteInsideAProbeRunShiftsTheRestBack) {
  RobinHoodMap<int32_t, int32_t, IdentityTraits> map(16, -1);
  // 1, 17 and 33 share home slot 1; 2 has home 2 and is pushed to slot 4.
  for (int32_t k : {1, 17, 33, 2}) map.Insert(k, k);
  EXPECT_EQ(1, map.slots[1].key);
  EXPECT_EQ(17, map.slots[2].key);
  EXPECT_EQ(33, map.slots[3].key);
  // Key 2 is 0 from home at slot 2 and 1 at slot 3, nearer than 17 (1) and 33 (2) are there, so it
  // displaces neither.
  EXPECT_EQ(2, map.slots[4].key);

  int32_t removedKey = 0, removedValue = 0;
  EXPECT_TRUE(map.Delete(17, &removedKey, &removedValue));
  EXPECT_EQ(17, removedKey);
  EXPECT_EQ(17, removedValue);
  EXPECT_EQ(33, map.slots[2].key);
  EXPECT_EQ(2, map.slots[3].key);
  // The hole moves to the end of the run, so no probe meets an empty slot before it reaches its
  // key.
  EXPECT_EQ(0, map.slots[4].hash);
  for (int32_t k : {1, 33, 2}) EXPECT_EQ(k, map.Find(k));
  EXPECT_EQ(-1, map.Find(17));
  EXPECT_EQ(3, map.count);
  ExpectRobinHoodOrder(map);
}

TEST(RobinHoodMap, ProbeRunsWrapAroundTheEnd) {
  RobinHoodMap<int32_t, int32_t, IdentityTraits> map(8, -1);
  for (int32_t k : {7, 15, 23}) map.Insert(k, k);  // home 7: slots 7, 0, 1
  EXPECT_EQ(15, map.slots[0].key);
  EXPECT_EQ(23, map.slots[1].key);
  // The shift has to cross the end of the table: 15 goes from slot 0 to slot 7, then 23 from slot
  // 1 to slot 0.
  EXPECT_TRUE(map.Delete(7));
  EXPECT_EQ(15, map.slots[7].key);
  EXPECT_EQ(23, map.slots[0].key);
  EXPECT_EQ(15, map.Find(15));
  EXPECT_EQ(23, map.Find(23));
}

TEST(RobinHoodMap, AgreesWithAReferenceMapUnderRandomWork) {
  RobinHoodMap<int32_t, int32_t> map(8, -1);
  std::map<int32_t, int32_t> reference;
  std::mt19937 rng(1234);
  for (int step = 0; step < 60000; ++step) {
    // Only 5000 keys, -2500 to 2499, for 60000 steps, so inserts often overwrite and deletes often
    // find something.
    int32_t key = int32_t(rng() % 5000) - 2500;
    switch (rng() % 4) {
      case 0:
      case 1:
        map.Insert(key, step);
        reference[key] = step;
        break;
      case 2:
        EXPECT_EQ(reference.erase(key) == 1, map.Delete(key));
        break;
      default: {
        auto it = reference.find(key);
        // Stored values are step numbers, zero or above, so -1 can only mean a missing key.
        ASSERT_EQ(it == reference.end() ? -1 : it->second, map.Find(key)) << key;
      }
    }
  }
  EXPECT_EQ(int32_t(reference.size()), map.count);
  size_t seen = 0;
  map.ForEach([&](int32_t key, int32_t value) {
    EXPECT_EQ(reference.at(key), value);
    ++seen;
  });
  EXPECT_EQ(reference.size(), seen);
  ExpectRobinHoodOrder(map);
}

TEST(RobinHoodMap, KeyKindsAndTheirHashes) {
  // Key 0 gets hash 1, which keeps it apart from the empty-slot mark.
  EXPECT_EQ(1u, HashMap_IntKeyHash(0));
  EXPECT_EQ(0x9E3779B2u, HashMap_IntKeyHash(1));
  EXPECT_EQ(uint32_t((Hash_String("x") & 0x7fffffff)), uint32_t(RobinHoodMap<const char*, int32_t>::HashOf("x")));

  // Event keys: (type << 32) | subtype, the subtype sign-extended.
  RobinHoodMap<int64_t, int32_t> events(8, -1);
  const int64_t step = int64_t(3) << 32 | 1;
  // Sign extension fills the upper half with ones too, so the OR gives -1 and the 7 does not show
  // in the key.
  const int64_t negative = int64_t(7) << 32 | int64_t(-1);
  events.Insert(step, 11);
  events.Insert(negative, 22);
  EXPECT_EQ(11, events.Find(step));
  EXPECT_EQ(22, events.Find(negative));
  EXPECT_EQ(-1, events.Find(int64_t(3) << 32));

  int objects[3];
  RobinHoodMap<int*, int32_t> slots(8, -1);
  for (int i = 0; i < 3; ++i) slots.Insert(&objects[i], i);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(i, slots.Find(&objects[i]));
  EXPECT_EQ(nullptr, slots.Lookup(nullptr));

  // The empty text hashes to 0, the empty-slot mark: it is still stored.
  RobinHoodMap<const char*, int32_t> names(8, -1);
  names.Insert("", 5);
  EXPECT_EQ(5, names.Find(""));
  EXPECT_EQ(1, names.count);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZQ_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZQ_UNDER_SANITIZER 1
#endif
#endif

namespace {
std::string g_failureMessage;
}

TEST(RobinHoodMap, FailedGrowthIsReportedAndTheMapKeepsWorking) {
#ifdef ZQ_UNDER_SANITIZER
  GTEST_SKIP() << "address-space limits do not mix with sanitizer shadow memory";
#else
  // The large value brings a slot to 256 bytes, so 131072 slots take 32 MiB.
  struct Wide {
    char bytes[248];
  };
  using WideMap = RobinHoodMap<int32_t, Wide>;
  WideMap map(65536);
  ASSERT_EQ(65536, map.capacity);
  // The threshold is 39321, so 39322 entries go in without growth.
  const int32_t full = map.growThreshold + 1;  // the next insert grows
  for (int32_t k = 0; k < full; ++k) map.Insert(k, Wide{{char(k)}});

  g_failureMessage.clear();
  MemoryManager_SetFailureCallback([](const char* message, int) { g_failureMessage = message; });
  // Leave 16 MiB of address space: the doubled table needs twice that.
  long pages = 0;
  FILE* statm = fopen("/proc/self/statm", "r");
  ASSERT_NE(nullptr, statm);
  ASSERT_EQ(1, fscanf(statm, "%ld", &pages));
  fclose(statm);
  rlimit saved;
  getrlimit(RLIMIT_AS, &saved);
  rlimit tight = saved;
  // The first number in statm is the size of the whole address space in pages. Only the soft limit
  // is lowered, so the process may raise it again.
  tight.rlim_cur = rlim_t(pages) * 4096 + (16u << 20);
  ASSERT_EQ(0, setrlimit(RLIMIT_AS, &tight));
  // The result is kept until the old limit is back, because the test framework's own checks may
  // need memory.
  const bool inserted = map.Insert(full, Wide{{7}});
  setrlimit(RLIMIT_AS, &saved);
  MemoryManager_SetFailureCallback(nullptr);

  const size_t wanted = sizeof(WideMap::Slot) * 131072;
  char expected[128];
  snprintf(expected, sizeof expected, "Memory allocation failed: Attempting to allocate %llu bytes\n",
           static_cast<unsigned long long>(wanted));
  EXPECT_EQ(expected, g_failureMessage);
  EXPECT_TRUE(inserted);  // there was still room in the old table
  EXPECT_EQ(65536, map.capacity);
  EXPECT_EQ(full + 1, map.count);
  for (int32_t k = 0; k <= full; k += 997) ASSERT_NE(nullptr, map.Lookup(k)) << k;
  EXPECT_EQ(7, map.Lookup(full)->bytes[0]);

  // With the limit gone the next insertion grows as usual.
  EXPECT_TRUE(map.Insert(full + 1, Wide{}));
  EXPECT_EQ(131072, map.capacity);
  EXPECT_EQ(full + 2, map.count);
#endif
}
