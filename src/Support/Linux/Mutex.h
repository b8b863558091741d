// Named recursive mutexes. Every lock of the runner is one of these; the name
// says what the lock guards and is not stored. The storage of a Mutex comes from
// the plain system allocator, never from the memory manager, because the memory
// manager itself locks one.
#pragma once

#include <pthread.h>

struct Mutex {
  pthread_mutex_t handle;
};

void Mutex_Construct(Mutex* mutex, const char* name);
void Mutex_Init(Mutex* mutex, const char* name);
// A null mutex is not locked (the result is false) and unlocking it does
// nothing.
bool Mutex_Lock(Mutex* mutex);
void Mutex_Unlock(Mutex* mutex);
void Mutex_Destroy(Mutex* mutex);

// Allocates (system allocator) and constructs a mutex; Mutex_Delete undoes it.
// Never null: without memory for it the process stops with a message.
Mutex* Mutex_New(const char* name);
void Mutex_Delete(Mutex* mutex);

// Holds a mutex for the life of a scope.
class MutexLock {
 public:
  explicit MutexLock(Mutex* mutex) : mutex_(mutex) { Mutex_Lock(mutex_); }
  ~MutexLock() { Mutex_Unlock(mutex_); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex* mutex_;
};
