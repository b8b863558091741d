#include "Support/Linux/HugePages.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr const char* kTunable = "glibc.malloc.hugetlb";

// -1 until decided; then 0 or 1.
std::atomic<int> g_wanted{-1};

bool DecideOnce() {
  int wanted = g_wanted.load(std::memory_order_relaxed);
  if (wanted >= 0) return wanted != 0;
  // Plain reads: fopen would allocate, and this runs inside allocators.
  char setting[128] = {};
  bool known = false;
  const int fd = open("/sys/kernel/mm/transparent_hugepage/enabled", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    known = read(fd, setting, sizeof setting - 1) > 0;
    close(fd);
  }
  wanted = HugePages_Wanted(known ? setting : nullptr, getenv("GLIBC_TUNABLES")) ? 1 : 0;
  g_wanted.store(wanted, std::memory_order_relaxed);
  return wanted != 0;
}

}  // namespace

bool HugePages_Wanted(const char* kernelSetting, const char* tunables) {
  if (kernelSetting == nullptr || strstr(kernelSetting, "[madvise]") == nullptr) return false;
  return tunables == nullptr || strstr(tunables, kTunable) == nullptr;
}

void HugePages_Advise(void* block, size_t size) {
  if (block == nullptr || size < kHugePageSize || !DecideOnce()) return;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + kHugePageSize - 1) & ~(kHugePageSize - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size) & ~(kHugePageSize - 1);
  // A refusal (an old kernel, memory the kernel will not give them to) leaves
  // the block as it was.
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}
