#include "Support/Linux/HugePages.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace {

constexpr const char* kTunable = "glibc.malloc.hugetlb";

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizerAllocator = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitizerAllocator = true;
#else
constexpr bool kSanitizerAllocator = false;
#endif
#else
constexpr bool kSanitizerAllocator = false;
#endif

}  // namespace

bool HugePages_ShouldRestart(const char* kernelSetting, const char* tunables) {
  if (kernelSetting == nullptr || strstr(kernelSetting, "[madvise]") == nullptr) return false;
  return tunables == nullptr || strstr(tunables, kTunable) == nullptr;
}

std::string HugePages_Tunables(const char* tunables) {
  std::string result = tunables != nullptr ? tunables : "";
  if (!result.empty()) result += ':';
  return result + kTunable + "=1";
}

void HugePages_RestartIfWanted(char** argv) {
  if (kSanitizerAllocator || argv == nullptr || argv[0] == nullptr) return;
  char setting[128] = {};
  FILE* f = fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r");
  if (f == nullptr) return;
  const bool read = fgets(setting, sizeof setting, f) != nullptr;
  fclose(f);
  const char* tunables = getenv("GLIBC_TUNABLES");
  if (!read || !HugePages_ShouldRestart(setting, tunables)) return;
  const std::string before = tunables != nullptr ? tunables : "";
  const bool wasSet = tunables != nullptr;
  if (setenv("GLIBC_TUNABLES", HugePages_Tunables(tunables).c_str(), 1) != 0) return;
  fflush(nullptr);
  execv("/proc/self/exe", argv);
  // Not started again: go on as the process is, with the settings it had.
  if (wasSet)
    setenv("GLIBC_TUNABLES", before.c_str(), 1);
  else
    unsetenv("GLIBC_TUNABLES");
}
