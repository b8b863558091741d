// When the process starts itself again asking for huge pages, and the
// settings it starts with.
#include "Support/Linux/HugePages.h"

#include <gtest/gtest.h>

namespace {

TEST(HugePagesTest, StartsAgainOnlyWhereTheKernelWantsToBeAskedAndNobodySaid) {
  const struct {
    const char* kernel;
    const char* tunables;
    bool restart;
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
    EXPECT_EQ(c.restart, HugePages_ShouldRestart(c.kernel, c.tunables))
        << (c.kernel != nullptr ? c.kernel : "unknown") << " / " << (c.tunables != nullptr ? c.tunables : "unset");
}

TEST(HugePagesTest, TheRequestIsAddedToTheSettingsGiven) {
  EXPECT_EQ("glibc.malloc.hugetlb=1", HugePages_Tunables(nullptr));
  EXPECT_EQ("glibc.malloc.hugetlb=1", HugePages_Tunables(""));
  EXPECT_EQ("glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1", HugePages_Tunables("glibc.malloc.arena_max=2"));
}

}  // namespace
