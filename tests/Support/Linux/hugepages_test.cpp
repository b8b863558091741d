// Which large blocks ask the kernel for huge pages, and that the asking marks
// their memory (read back from the kernel's own account of the process).
#include "Support/Linux/HugePages.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

TEST(HugePagesTest, AsksOnlyWhereTheKernelWantsToBeAskedAndNobodySaid) {
  const struct {
    const char* kernel;
    const char* tunables;
    bool wanted;
  } cases[] = {
      {"always [madvise] never\n", nullptr, true},
      {"always [madvise] never\n", "glibc.malloc.arena_max=2", true},
      {"always [madvise] never\n", "glibc.malloc.hugetlb=0", false},
      {"always [madvise] never\n", "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1", false},
      {"[always] madvise never\n", nullptr, false},  // every block gets them already
      {"always madvise [never]\n", nullptr, false},  // none to be had
      {nullptr, nullptr, false},                     // the setting could not be read
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.wanted, HugePages_Wanted(c.kernel, c.tunables))
        << (c.kernel != nullptr ? c.kernel : "unknown") << " / " << (c.tunables != nullptr ? c.tunables : "unset");
}

std::string ReadFile(const char* path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The kernel's flags for the mapping that holds `address` ("hg": asked for
// huge pages).
std::string FlagsOf(const void* address) {
  std::istringstream smaps(ReadFile("/proc/self/smaps"));
  const auto at = reinterpret_cast<uintptr_t>(address);
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    unsigned long begin = 0, end = 0;
    if (sscanf(line.c_str(), "%lx-%lx ", &begin, &end) == 2 && line.find(':') != std::string::npos &&
        line.find('-') < line.find(' ')) {
      inside = at >= begin && at < end;
      continue;
    }
    if (inside && line.rfind("VmFlags:", 0) == 0) return line + " ";
  }
  return "";
}

// A fresh mapping of 8 huge pages, placed one huge page into it: the whole
// huge pages inside the block ask, the partial ones at its ends and small
// blocks do not.
TEST(HugePagesTest, ALargeBlockAsksForItsWholeHugePages) {
  const char* tunables = getenv("GLIBC_TUNABLES");
  if (!HugePages_Wanted(ReadFile("/sys/kernel/mm/transparent_hugepage/enabled").c_str(), tunables))
    GTEST_SKIP() << "large blocks do not ask on this machine";
  const size_t span = 8 * kHugePageSize;
  void* mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(MAP_FAILED, mapped);
  const uintptr_t base = (reinterpret_cast<uintptr_t>(mapped) + kHugePageSize - 1) & ~(kHugePageSize - 1);
  auto* block = reinterpret_cast<char*>(base + 4096);  // starts inside its first huge page
  const size_t size = 3 * kHugePageSize;               // ends inside its fourth
  HugePages_Advise(block, size);
  EXPECT_EQ(std::string::npos, FlagsOf(block).find(" hg ")) << "the first, partial huge page";
  EXPECT_NE(std::string::npos, FlagsOf(block + kHugePageSize).find(" hg ")) << FlagsOf(block + kHugePageSize);
  EXPECT_NE(std::string::npos, FlagsOf(block + 2 * kHugePageSize).find(" hg "));
  EXPECT_EQ(std::string::npos, FlagsOf(block + 3 * kHugePageSize).find(" hg ")) << "the last, partial huge page";
  char* small = reinterpret_cast<char*>(base + 5 * kHugePageSize);
  HugePages_Advise(small, kHugePageSize - 1);
  EXPECT_EQ(std::string::npos, FlagsOf(small).find(" hg ")) << "a block below a huge page";
  munmap(mapped, span);
}

}  // namespace
