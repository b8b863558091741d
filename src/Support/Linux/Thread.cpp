// Worker threads over POSIX threads.
#include "Support/Linux/Thread.h"

#include <time.h>

#include <cstdlib>
#include <new>

namespace {

void* Thread_Run(void* arg) {
  auto* thread = static_cast<Thread*>(arg);
  intptr_t result = thread->body(thread);
  // Released after the body has returned, so a thread that reads 0 with acquire order also sees
  // what the body wrote.
  thread->running.store(0, std::memory_order_release);
  return reinterpret_cast<void*>(result);
}

}  // namespace

Thread::Thread() : termMutex(Mutex_New("TermMutex")) {}

Thread::~Thread() { Mutex_Delete(termMutex); }

bool Thread_Start(Thread* thread, ThreadBody body, void* userData, const char* /*name*/, int /*flag*/) {
  if (thread->started) return false;  // one record runs one thread until joined
  thread->body = body;
  thread->userData = userData;
  thread->stopRequest.store(0, std::memory_order_relaxed);
  // Set before pthread_create because the new thread may finish before that call returns; a later
  // store of 1 would overwrite its 0.
  thread->running.store(1, std::memory_order_release);
  thread->createResult = pthread_create(&thread->handle, nullptr, Thread_Run, thread);
  if (thread->createResult != 0) {
    thread->running.store(0, std::memory_order_release);
    thread->started = false;
    return false;
  }
  thread->started = true;
  return true;
}

void Thread_Join(Thread* thread) {
  if (!thread->started) return;
  pthread_join(thread->handle, nullptr);
  thread->started = false;
}

// Only asks: the body has to notice stopRequest and return, or the join waits forever. The lock
// ends before the join, so a body that takes termMutex can still finish.
void Thread_Stop(Thread* thread) {
  {
    MutexLock lock(thread->termMutex);
    thread->stopRequest.store(1, std::memory_order_release);
  }
  Thread_Join(thread);
}

void Thread_Sleep(int ms) {
  if (ms <= 0) return;
  timespec wait;
  wait.tv_sec = ms / 1000;
  // tv_nsec must stay below one second: 1500 ms becomes 1 s and 500000000 ns.
  wait.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  nanosleep(&wait, nullptr);
}

Thread* Thread_New() {
  void* storage = std::malloc(sizeof(Thread));
  if (storage == nullptr) return nullptr;
  return new (storage) Thread;
}

// Does not join, so a started thread must be joined first; Thread_Run still uses the record.
void Thread_Delete(Thread* thread) {
  if (thread == nullptr) return;
  thread->~Thread();
  std::free(thread);
}
