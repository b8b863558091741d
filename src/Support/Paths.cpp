// Paths and folders.
#include "Support/Paths.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cstring>

#include "Base/UTF8.h"
#include "Platform/MemoryManager.h"

namespace {

inline bool IsSeparator(char c) { return c == '/' || c == '\\'; }

char* CopyRange(const char* begin, size_t n) {
  char* copy = static_cast<char*>(MemAlloc(n + 1));
  memcpy(copy, begin, n);
  copy[n] = 0;
  return copy;
}

const char* LastSeparator(const char* path) { return UTF8_FindLastOf(path, '/', '\\'); }

// Works on a private copy that it may cut. A path without a separator (a
// relative path's first folder) or with one only at its start (a folder of
// the root) has no parent to make, and is made itself: taking it for done
// would leave "a" of "a/b/c" unmade and every deeper folder with it. Short
// names are folders like any other here (no drive letters).
bool CreateAll(char* path) {
  Path_StripTrailingSeparator(path);
  if (path[0] == 0 || Directory_Exists(path)) return true;
  char* separator = const_cast<char*>(LastSeparator(path));
  if (separator != nullptr && separator != path) {
    *separator = 0;
    CreateAll(path);
    *separator = '/';
  }
  return mkdir(path, 0775) == 0 || Directory_Exists(path);
}

}  // namespace

bool Directory_Exists(const char* path) {
  struct stat info;
  return path != nullptr && stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

bool Directory_CreateAll(const char* path) {
  if (path == nullptr) return false;
  char* copy = CopyRange(path, strlen(path));
  // Linux knows only '/': a backslash from a script's name must not end up
  // inside a folder's name.
  // Runs of separators are one separator (the save prefix ends in "//"); the
  // walk up the path below relies on that.
  char* out = copy;
  for (const char* p = copy; *p != 0; ++p) {
    char c = *p == '\\' ? '/' : *p;
    if (c == '/' && out > copy && out[-1] == '/') continue;
    *out++ = c;
  }
  *out = 0;
  bool done = CreateAll(copy);
  MemFree(copy);
  return done;
}

char* Filename_GetDir(const char* path) {
  if (path == nullptr) return CopyRange("", 0);
  const char* separator = LastSeparator(path);
  if (separator == nullptr || separator == path) return CopyRange("", 0);
  return CopyRange(path, static_cast<size_t>(separator - path));
}

char* Filename_GetName(const char* path) {
  if (path == nullptr) return CopyRange("", 0);
  const char* separator = LastSeparator(path);
  const char* name = separator != nullptr ? separator + 1 : path;
  return CopyRange(name, strlen(name));
}

char* Filename_GetExt(const char* path) {
  if (path == nullptr) return CopyRange("", 0);
  // Only the file name's own dots count: "my.saves/data" has no extension.
  const char* separator = LastSeparator(path);
  const char* name = separator != nullptr ? separator + 1 : path;
  const char* dot = strrchr(name, '.');
  if (dot == nullptr) return CopyRange("", 0);
  return CopyRange(dot, strlen(dot));
}

void Path_StripTrailingSeparator(char* path) {
  if (path == nullptr) return;
  size_t n = strlen(path);
  if (n >= 2 && IsSeparator(path[n - 1])) path[n - 1] = 0;
}

bool Path_IsSeparatorAt(const char* path, int index) {
  if (path == nullptr || index <= 0) return false;
  return static_cast<size_t>(index) < strlen(path) && IsSeparator(path[index]);
}
