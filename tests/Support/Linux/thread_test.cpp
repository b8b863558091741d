// Worker threads: start, the running flag, the stop request, failure to start,
// and the millisecond sleep.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>

#include "Platform/MemoryManager.h"
#include "Support/Linux/Thread.h"

namespace {

// The value 42 shows that the body ran with its own user data.
int SetFlag(Thread* thread) {
  static_cast<std::atomic<int>*>(thread->userData)->store(42);
  return 7;
}

// Counts its passes until a stop is requested. The flag is looked at once per pass, so a stop
// takes effect after about one sleep of a millisecond.
int LoopUntilStopped(Thread* thread) {
  auto* passes = static_cast<std::atomic<int>*>(thread->userData);
  while (!thread->StopRequested()) {
    passes->fetch_add(1);
    Thread_Sleep(1);
  }
  return 0;
}

// Polls the running flag without joining, so the caller still has to join the thread afterwards.
void WaitUntilNotRunning(const Thread& thread) {
  while (thread.IsRunning()) Thread_Sleep(1);
}

}  // namespace

// A fresh record can be asked for its state before any start: no body, no user data, no error and
// neither flag set.
TEST(Thread, ConstructionGivesAZeroedRecordWithATermMutex) {
  Thread thread;
  EXPECT_NE(nullptr, thread.termMutex);
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_FALSE(thread.StopRequested());
  EXPECT_EQ(nullptr, thread.userData);
  EXPECT_EQ(nullptr, thread.body);
  EXPECT_EQ(0, thread.createResult);
}

TEST(Thread, BodyRunsWithItsUserDataAndRunningDropsWhenItReturns) {
  std::atomic<int> value{0};
  Thread thread;
  ASSERT_TRUE(Thread_Start(&thread, SetFlag, &value, "GC Thread", 1));
  EXPECT_EQ(0, thread.createResult);
  WaitUntilNotRunning(thread);
  // Running reads 0 before the owner joins, and the body's work is visible.
  EXPECT_EQ(42, value.load());
  Thread_Join(&thread);
  EXPECT_FALSE(thread.IsRunning());
}

TEST(Thread, StopRequestEndsTheLoop) {
  std::atomic<int> passes{0};
  Thread* thread = Thread_New();
  ASSERT_NE(nullptr, thread);
  ASSERT_TRUE(Thread_Start(thread, LoopUntilStopped, &passes, "Debugger Thread", 1));
  while (passes.load() < 3) Thread_Sleep(1);
  EXPECT_TRUE(thread->IsRunning());
  // Thread_Stop also waits for the body to end, so the running flag is clear at once and the count
  // read next is final.
  Thread_Stop(thread);
  EXPECT_FALSE(thread->IsRunning());
  int after = passes.load();
  Thread_Sleep(5);
  EXPECT_EQ(after, passes.load()) << "the body has returned";
  Thread_Delete(thread);
}

TEST(Thread, ARecordRunsOneThreadAtATime) {
  std::atomic<int> passes{0};
  Thread thread;
  ASSERT_TRUE(Thread_Start(&thread, LoopUntilStopped, &passes, "OggThread", 2));
  // The refused start leaves the first thread alone, and the Thread_Stop below still ends it.
  EXPECT_FALSE(Thread_Start(&thread, LoopUntilStopped, &passes, "OggThread", 2));
  Thread_Stop(&thread);
  // Joined: the record can start again.
  ASSERT_TRUE(Thread_Start(&thread, SetFlag, &passes, "Ogg Sync Thread", 0));
  Thread_Join(&thread);
  EXPECT_EQ(42, passes.load());
}

TEST(Thread, JoinOfAThreadThatNeverStartedReturns) {
  Thread thread;
  Thread_Join(&thread);
  // Neither call blocks without a thread. The stop request is recorded all the same.
  Thread_Stop(&thread);
  EXPECT_TRUE(thread.StopRequested());
  EXPECT_FALSE(thread.IsRunning());
}

TEST(Thread, FailedCreationLeavesRunningClear) {
  // Ask for a default stack no system can map, so creation fails.
  pthread_attr_t saved;
  ASSERT_EQ(0, pthread_getattr_default_np(&saved));
  pthread_attr_t huge;
  pthread_attr_init(&huge);
  // 1 << 46 bytes are 64 TiB. The shift needs the 64-bit size_t, as it would overflow an int.
  ASSERT_EQ(0, pthread_attr_setstacksize(&huge, size_t{1} << 46));
  // This changes the default for the whole process, so the saved attributes go back right after
  // the start, before a check can leave the test.
  ASSERT_EQ(0, pthread_setattr_default_np(&huge));
  std::atomic<int> value{0};
  Thread thread;
  bool started = Thread_Start(&thread, SetFlag, &value, "Audio group load thread", 1);
  pthread_setattr_default_np(&saved);
  pthread_attr_destroy(&huge);
  pthread_attr_destroy(&saved);
  if (started) {
    Thread_Join(&thread);
    GTEST_SKIP() << "this system created a thread with a 64 TiB stack";
  }
  // The error of the failed creation stays in the record for the caller to read.
  EXPECT_NE(0, thread.createResult);
  EXPECT_FALSE(thread.IsRunning());
  Thread_Join(&thread);  // nothing to join
  EXPECT_EQ(0, value.load());
}

TEST(Thread, SleepSplitsSecondsAndNanoseconds) {
  using Clock = std::chrono::steady_clock;
  auto start = Clock::now();
  // Zero and negative times return at once.
  Thread_Sleep(0);
  Thread_Sleep(-5);
  auto zero = Clock::now() - start;
  EXPECT_LT(zero, std::chrono::milliseconds(500)) << "no sleep at all, allowing for a slow machine";
  start = Clock::now();
  // 1500 ms have to become 1 second and 500,000,000 nanoseconds, since the nanosecond part of a
  // sleep must stay below one billion.
  Thread_Sleep(1500);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1500));
}

// The memory manager under contention: four threads allocate, write, check and
// free blocks of every class. Run under ThreadSanitizer this proves the pools race-free.
namespace {

// Works on 32 slots: a visit to an empty slot allocates a block and marks it, and the next visit
// checks the marks and frees it. Returns 0 when every mark was intact.
int Churn(Thread* thread) {
  int seed = *static_cast<int*>(thread->userData);
  static const size_t sizes[] = {5, 16, 30, 64, 100, 200, 500, 16384, 700, 3000};
  void* held[32] = {};
  bool ok = true;
  for (int round = 0; round < 4000; ++round) {
    // 7 and 32 have no common factor, so any 32 rounds in a row visit each slot once. With seed 1
    // the order starts 1, 8, 15.
    int slot = (round * 7 + seed) % 32;
    if (held[slot] != nullptr) {
      auto* p = static_cast<unsigned char*>(held[slot]);
      // A block shared with another thread would show a foreign seed, and one shared between two
      // slots a wrong slot number.
      ok = ok && p[0] == static_cast<unsigned char>(seed) && p[3] == static_cast<unsigned char>(slot);
      MemFree(p);
      held[slot] = nullptr;
    } else {
      auto* p = static_cast<unsigned char*>(MemAlloc(sizes[(round + seed) % 10]));
      p[0] = static_cast<unsigned char>(seed);
      // The smallest size is 5 bytes, so index 3 lies inside every block.
      p[3] = static_cast<unsigned char>(slot);
      held[slot] = p;
    }
    if (round % 500 == 0) {
      // Growing from 12 to 900 bytes makes the block too large for its first size, so the
      // reallocation is exercised under contention too.
      void* grown = MemRealloc(MemAlloc(12), 900);
      MemFree(grown);
    }
  }
  // Each slot was visited 4000 / 32 = 125 times, an odd number, so all 32 still hold a block here.
  for (void* p : held) MemFree(p);
  return ok ? 0 : 1;
}

// The seed belongs to one thread, while the failure counter is shared and therefore atomic.
struct ChurnResult {
  int seed;
  std::atomic<int>* failures;
};

int ChurnAndCount(Thread* thread) {
  auto* r = static_cast<ChurnResult*>(thread->userData);
  // This record is never started. It only carries the seed in the form in which Churn reads its
  // user data.
  Thread proxy;
  proxy.userData = &r->seed;
  if (Churn(&proxy) != 0) r->failures->fetch_add(1);
  return 0;
}

}  // namespace

TEST(Thread, MemoryManagerIsSafeUnderFourThreads) {
  MemoryManager_Init();
  // Taken before the threads start: once they have freed all their blocks, the total must be back
  // at this value.
  int64_t bytes = MemoryManager_TotalBytes();
  std::atomic<int> failures{0};
  ChurnResult results[4] = {{1, &failures}, {2, &failures}, {3, &failures}, {4, &failures}};
  Thread threads[4];
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(Thread_Start(&threads[i], ChurnAndCount, &results[i], "churn", 0));
  for (Thread& t : threads) Thread_Join(&t);
  EXPECT_EQ(0, failures.load());
  EXPECT_EQ(bytes, MemoryManager_TotalBytes());
  MemoryManager_CheckFreeLists();
}
