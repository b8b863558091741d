// Named recursive mutexes.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Platform/Bucket.h"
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

// Without memory for a new lock the process stops with a message instead of
// handing out a null lock. The child lowers its address-space limit to what it
// uses now and takes every small block left, so the lock's allocation fails.
// The sanitizers' allocators stop on exhaustion themselves, so they skip this.
TEST(Mutex, NewWithoutMemoryStopsWithAMessage) {
#if ZQ_ASAN || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's allocator stops the process first";
#else
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    dup2(fds[1], 2);
    long pages = 0;
    if (FILE* statm = fopen("/proc/self/statm", "r")) {
      if (fscanf(statm, "%ld", &pages) != 1) pages = 0;
      fclose(statm);
    }
    rlim_t now = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
    struct rlimit limit = {now, now};
    if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
    // Largest first, so the smaller requests use up every piece left; every
    // small size class is asked for, since freed pieces are kept per class.
    // The blocks go to a volatile slot, so the compiler cannot drop the calls.
    void* volatile taken = nullptr;
    auto takeAll = [&taken](size_t size) {
      for (;;) {
        void* block = malloc(size);
        taken = block;
        if (block == nullptr) return;
      }
    };
    for (size_t size = 65536; size > 1024; size /= 2) takeAll(size);
    for (size_t size = 1024; size > 0; size -= 8) takeAll(size);
    Mutex* mutex = Mutex_New("Starved");
    _exit(mutex == nullptr ? 3 : 4);
  }
  close(fds[1]);
  std::string printed;
  char buffer[256];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) printed.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  EXPECT_EQ(SIGABRT, WTERMSIG(status));
  EXPECT_NE(std::string::npos, printed.find("No memory for the mutex Starved: stopping\n")) << printed;
#endif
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
