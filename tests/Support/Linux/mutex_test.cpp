// Named recursive mutexes.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cerrno>

#include "Support/Linux/Mutex.h"
#include "Support/Linux/Thread.h"

namespace {

struct TryLock {
  Mutex* mutex;
  int result = -1;
};

int TryFromAnotherThread(Thread* thread) {
  auto* t = static_cast<TryLock*>(thread->userData);
  t->result = pthread_mutex_trylock(&t->mutex->handle);
  if (t->result == 0) Mutex_Unlock(t->mutex);
  return 0;
}

int TryLockResult(Mutex* mutex) {
  TryLock t{mutex};
  Thread thread;
  EXPECT_TRUE(Thread_Start(&thread, TryFromAnotherThread, &t, "test", 0));
  Thread_Join(&thread);
  return t.result;
}

}  // namespace

TEST(Mutex, IsRecursiveAndUnlocksAsOftenAsLocked) {
  Mutex* mutex = Mutex_New("DsMutex");
  ASSERT_NE(nullptr, mutex);
  EXPECT_TRUE(Mutex_Lock(mutex));
  EXPECT_TRUE(Mutex_Lock(mutex)) << "the holder takes it again at once";
  Mutex_Unlock(mutex);
  EXPECT_EQ(EBUSY, TryLockResult(mutex)) << "still held once";
  Mutex_Unlock(mutex);
  EXPECT_EQ(0, TryLockResult(mutex));
  Mutex_Delete(mutex);
}

TEST(Mutex, ConstructAndInitBuildTheSameLock) {
  Mutex a, b;
  Mutex_Construct(&a, "HttpMutex");
  Mutex_Init(&b, "MemoryManagerMutex");
  for (Mutex* m : {&a, &b}) {
    EXPECT_TRUE(Mutex_Lock(m));
    EXPECT_TRUE(Mutex_Lock(m));
    Mutex_Unlock(m);
    Mutex_Unlock(m);
    EXPECT_EQ(0, TryLockResult(m));
    Mutex_Destroy(m);
  }
}

// A lock that could not be made: nothing is locked, and neither locking,
// unlocking nor a scoped lock touches it.
TEST(Mutex, NullIsNeverLockedAndNeverTouched) {
  EXPECT_FALSE(Mutex_Lock(nullptr));
  Mutex_Unlock(nullptr);
  { MutexLock scoped(nullptr); }
  Mutex_Delete(nullptr);
}

TEST(Mutex, ScopedLockReleases) {
  Mutex* mutex = Mutex_New("Buffer_Alloc");
  {
    MutexLock lock(mutex);
    EXPECT_EQ(EBUSY, TryLockResult(mutex));
  }
  EXPECT_EQ(0, TryLockResult(mutex));
  Mutex_Delete(mutex);
}
