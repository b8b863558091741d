// Pinning the loaded GL driver (see Window_GLDriver.h).
#include "IO/Linux/Window_GLDriver.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

bool IsDriver(const char* path) {
  static const char kSuffix[] = "_dri.so";
  const size_t length = strlen(path), suffix = sizeof kSuffix - 1;
  return length > suffix && strcmp(path + length - suffix, kSuffix) == 0;
}

int CollectDriver(dl_phdr_info* info, size_t, void* data) {
  if (info->dlpi_name != nullptr && IsDriver(info->dlpi_name))
    static_cast<std::vector<std::string>*>(data)->push_back(info->dlpi_name);
  return 0;
}

}  // namespace

int Window_KeepGLDriverLoaded() {
  // The loader's list is walked under its lock, so the drivers are opened
  // after the walk.
  std::vector<std::string> drivers;
  dl_iterate_phdr(CollectDriver, &drivers);
  int kept = 0;
  for (const std::string& path : drivers) {
    // RTLD_NOLOAD takes the copy already loaded and loads nothing; the
    // RTLD_NODELETE mark stays with it once this reference is dropped.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    if (handle == nullptr) continue;
    dlclose(handle);
    ++kept;
  }
  return kept;
}
