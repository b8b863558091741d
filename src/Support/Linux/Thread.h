// Worker threads. A Thread record carries a running flag (1 from Thread_Start
// until the body has returned), a stop request that the owner raises under the
// record's own "TermMutex" and the body polls between units of work, and the
// body with its user data. The record and its term mutex live in storage from
// the plain system allocator (or inside the owner's object), never from the
// memory manager, whose own lock is a Mutex.
//
// The two flags are written by one thread and read by the other, so they are
// atomics: a plain byte would be a data race.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "Support/Linux/Mutex.h"

struct Thread;
using ThreadBody = int (*)(Thread* thread);

struct Thread {
  // Zero-fills the record and creates its "TermMutex".
  Thread();
  // Destroys the term mutex. A started thread must have been joined first.
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  pthread_t handle{};
  int32_t createResult = 0;
  std::atomic<uint8_t> stopRequest{0};
  std::atomic<uint8_t> running{0};
  void* userData = nullptr;
  ThreadBody body = nullptr;
  Mutex* termMutex = nullptr;
  bool started = false;  // created successfully and not joined yet

  bool StopRequested() const { return stopRequest.load(std::memory_order_acquire) != 0; }
  bool IsRunning() const { return running.load(std::memory_order_acquire) != 0; }
};

// Starts body(thread) on a new system thread. The name and the flag say which
// thread this is and are not used. False, with running cleared and the
// system's result in createResult, when the thread cannot be created.
bool Thread_Start(Thread* thread, ThreadBody body, void* userData, const char* name, int flag);
// Waits for a started thread to end; does nothing for one that never started.
void Thread_Join(Thread* thread);
// Raises the stop request under the term mutex, then joins.
void Thread_Stop(Thread* thread);
// Suspends the calling thread for ms milliseconds; a signal may end it early.
void Thread_Sleep(int ms);

// A record in system-allocator storage, and its disposal.
Thread* Thread_New();
void Thread_Delete(Thread* thread);
