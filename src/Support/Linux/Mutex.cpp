// Named recursive mutexes over POSIX threads.
#include "Support/Linux/Mutex.h"

#include <cstdio>
#include <cstdlib>
#include <new>

void Mutex_Construct(Mutex* mutex, const char* /*name*/) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&mutex->handle, &attr);
  pthread_mutexattr_destroy(&attr);
}

void Mutex_Init(Mutex* mutex, const char* name) { Mutex_Construct(mutex, name); }

bool Mutex_Lock(Mutex* mutex) { return mutex != nullptr && pthread_mutex_lock(&mutex->handle) == 0; }

void Mutex_Unlock(Mutex* mutex) {
  if (mutex != nullptr) pthread_mutex_unlock(&mutex->handle);
}

void Mutex_Destroy(Mutex* mutex) { pthread_mutex_destroy(&mutex->handle); }

Mutex* Mutex_New(const char* name) {
  void* storage = std::malloc(sizeof(Mutex));
  if (storage == nullptr) {
    // Every caller guards shared state with it: going on without would be
    // a silent race. (The memory manager's own lock comes from here, so its
    // failure report cannot be used.)
    fprintf(stderr, "No memory for the mutex %s: stopping\n", name != nullptr ? name : "");
    abort();
  }
  Mutex* mutex = new (storage) Mutex;
  Mutex_Construct(mutex, name);
  return mutex;
}

void Mutex_Delete(Mutex* mutex) {
  if (mutex == nullptr) return;
  Mutex_Destroy(mutex);
  std::free(mutex);
}
