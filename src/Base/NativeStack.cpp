// The native stack's lower end, found once per thread from the thread's own
// attributes (the main thread's come from its mapping and the stack limit).
// Stacks grow downwards on every platform the runner is built for.
#include "Base/NativeStack.h"

#include <pthread.h>

#include <algorithm>
#include <cstdint>

namespace {

constexpr size_t kReserve = size_t{1} << 20;
constexpr size_t kMaxUse = size_t{64} << 20;

// The lowest address a frame may lie at; 0 when the thread's stack is unknown
// (the check then never fires).
uintptr_t FindFloor() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  void* base = nullptr;
  size_t size = 0;
  int got = pthread_attr_getstack(&attr, &base, &size);
  pthread_attr_destroy(&attr);
  if (got != 0 || base == nullptr || size == 0) return 0;
  // A stack without a limit (ulimit -s unlimited) is reported as reaching
  // down to whatever lies below it, which it cannot grow into: only its top
  // kMaxUse bytes are counted on.
  const uintptr_t top = reinterpret_cast<uintptr_t>(base) + size;
  size = std::min(size, kMaxUse);
  // A quarter of a large stack, 1 MiB of a middling one, half of a small one.
  size_t reserve = std::max(size / 4, std::min(kReserve, size / 2));
  return top - size + reserve;
}

}  // namespace

bool NativeStack_Low() {
  thread_local const uintptr_t floor = FindFloor();
  return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < floor;
}
