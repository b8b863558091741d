// The runner executable's aligned allocation entries (posix_memalign,
// aligned_alloc, memalign) in front of the C library's: the same blocks, and a
// large one asks for huge pages before its caller first writes it. A software
// renderer keeps each texture in such a block and clears it as it makes it,
// so a large texture is cleared a huge page at a time, not 4 KiB at a time.
// The C library's entries are found as the next definition after this
// executable, so a tool that puts its own allocator in front of the C
// library's (valgrind) still sees every block. Only the executables link this
// file; builds under a sanitizer, whose allocator defines these entries, leave
// them alone.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)

#include <dlfcn.h>
#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>

#include "Support/Linux/HugePages.h"

namespace {

template <typename Fn>
Fn Next(std::atomic<Fn>& cached, const char* name) {
  Fn fn = cached.load(std::memory_order_acquire);
  if (fn == nullptr) {
    fn = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
    cached.store(fn, std::memory_order_release);
  }
  return fn;
}

using PosixMemalignFn = int (*)(void**, size_t, size_t);
using AlignedAllocFn = void* (*)(size_t, size_t);

std::atomic<PosixMemalignFn> g_posixMemalign{nullptr};
std::atomic<AlignedAllocFn> g_alignedAlloc{nullptr};
std::atomic<AlignedAllocFn> g_memalign{nullptr};

}  // namespace

extern "C" {

int posix_memalign(void** out, size_t alignment, size_t size) noexcept {
  PosixMemalignFn next = Next(g_posixMemalign, "posix_memalign");
  if (next == nullptr) return ENOMEM;
  const int status = next(out, alignment, size);
  if (status == 0) HugePages_Advise(*out, size);
  return status;
}

void* aligned_alloc(size_t alignment, size_t size) noexcept {
  AlignedAllocFn next = Next(g_alignedAlloc, "aligned_alloc");
  if (next == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  void* block = next(alignment, size);
  HugePages_Advise(block, size);
  return block;
}

void* memalign(size_t alignment, size_t size) noexcept {
  AlignedAllocFn next = Next(g_memalign, "memalign");
  if (next == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  void* block = next(alignment, size);
  HugePages_Advise(block, size);
  return block;
}

}  // extern "C"

#endif
