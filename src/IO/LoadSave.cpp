// The file layer: name mapping into the bundle and the save area, the allow-list
// of user-picked paths, and whole-file reads and writes.
//
// A mapped name is lowered code point by code point (code points up to 255
// through the locale's table), its backslashes become '/', and its "." and ".."
// components are resolved; a name whose ".." would climb above the start of
// its area is refused. Writes go through a temporary file in the target's
// folder that is flushed with fsync and renamed over the target, so a crash or
// a full disk leaves either the old file or the new one, never a torn one.
// Symbolic links below the bundle's folder are followed to their real places
// when a name is mapped, and a name one of them would carry outside it is
// refused like a name that climbs out with ".."; in the save area no link is
// followed at all. Opens there walk down from the area's folder with openat,
// so the place checked is the place used.
#include "IO/LoadSave.h"
#include "Support/Paths.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Base/Console.h"
#include "Base/TextRoutines.h"
#include "Platform/MemoryManager.h"
#include "Support/Linux/Mutex.h"

AllowedPath* AllowedPaths = nullptr;

namespace {

const char kAssetsPrefix[] = "assets/";

char g_WorkingDirectory[FILE_PATH_MAX] = "assets/";
bool g_AllowAll = false;

char g_GameName[FILE_PATH_MAX] = "";
// The prefixes built so far, each kept unchanged for the life of the process:
// a caller may still be reading the text it was given while another thread
// renames the game, so a rebuild makes a new text instead of rewriting one.
std::deque<std::string>& BuiltPrefixes() {
  static auto* built = new std::deque<std::string>{std::string()};
  return *built;
}
const char* g_SavePrePend = "";
bool g_SavePrePendBuilt = false;

Mutex* SaveAreaMutex() {
  static Mutex* mutex = Mutex_New("SaveAreaMutex");
  return mutex;
}

// Bytes taken by the code point whose lead byte is c (no checks on the rest).
int LeadByteSize(unsigned char c) {
  if (c < 0x80) return 1;
  if (c >= 0xF0 && c <= 0xF7) return 4;
  if (c & 0x20) return 3;
  return 2;
}

// Decodes one code point at `text`, never reading past a NUL; `size` gets the
// bytes it took (fewer than the lead byte asks when the text ends early).
uint32_t DecodeAt(const char* text, int* size) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  int want = LeadByteSize(p[0]);
  int have = 1;
  while (have < want && p[have] != 0) ++have;
  *size = have;
  if (have < want) return p[0];
  switch (want) {
    case 1: return p[0];
    case 2: return ((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu);
    case 3: return ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
    default:
      return ((p[0] & 7u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
  }
}

uint32_t LowerCodePoint(uint32_t cp) {
  return cp <= 255 ? static_cast<uint32_t>(tolower(static_cast<int>(cp))) : cp;
}

int EncodeCodePoint(char* out, uint32_t cp) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  out[0] = static_cast<char>(0xC0 | (cp >> 6));
  out[1] = static_cast<char>(0x80 | (cp & 0x3F));
  return 2;  // lowering keeps code points below 256
}

// Appends `text` lowered to out[*length], keeping room for the NUL.
bool AppendLowered(char* out, int* length, const char* text) {
  int n = *length;
  while (*text != 0) {
    int size;
    uint32_t cp = DecodeAt(text, &size);
    uint32_t lowered = LowerCodePoint(cp);
    char encoded[4];
    int encodedSize = size;
    const char* source = text;
    if (lowered != cp) {  // untouched code points keep their exact bytes
      encodedSize = EncodeCodePoint(encoded, lowered);
      source = encoded;
    }
    if (n + encodedSize >= FILE_PATH_MAX) return false;
    memcpy(out + n, source, encodedSize);
    n += encodedSize;
    text += size;
  }
  out[n] = 0;
  *length = n;
  return true;
}

void SlashesForward(char* text) {
  for (; *text != 0; ++text)
    if (*text == '\\') *text = '/';
}

bool IsComponent(const char* start, const char* end, const char* word) {
  size_t n = strlen(word);
  return static_cast<size_t>(end - start) == n && memcmp(start, word, n) == 0;
}

// Resolves "." and ".." components of a relative name in place. A name that
// has neither is left byte for byte. False when ".." climbs above the start.
bool ResolveDots(char* name) {
  bool hasDots = false;
  for (const char* p = name; !hasDots;) {
    const char* end = strchr(p, '/');
    if (end == nullptr) end = p + strlen(p);
    hasDots = IsComponent(p, end, ".") || IsComponent(p, end, "..");
    if (*end == 0) break;
    p = end + 1;
  }
  if (!hasDots) return true;

  size_t length = strlen(name);
  bool leadingSlash = name[0] == '/';
  bool trailingSlash = length > 0 && name[length - 1] == '/';
  // Component starts and lengths of what is kept; a name of n bytes has at
  // most n / 2 + 1 components.
  const char* starts[FILE_PATH_MAX / 2 + 1];
  size_t lengths[FILE_PATH_MAX / 2 + 1];
  int count = 0;
  char copy[FILE_PATH_MAX];
  memcpy(copy, name, length + 1);
  for (const char* p = copy;;) {
    const char* end = strchr(p, '/');
    if (end == nullptr) end = p + strlen(p);
    if (IsComponent(p, end, "..")) {
      if (count == 0) return false;
      --count;
    } else if (end != p && !IsComponent(p, end, ".")) {
      starts[count] = p;
      lengths[count] = static_cast<size_t>(end - p);
      ++count;
    }
    if (*end == 0) break;
    p = end + 1;
  }
  size_t n = 0;
  if (leadingSlash) name[n++] = '/';
  for (int i = 0; i < count; ++i) {
    if (i > 0) name[n++] = '/';
    memcpy(name + n, starts[i], lengths[i]);
    n += lengths[i];
  }
  if (trailingSlash && count > 0) name[n++] = '/';
  name[n] = 0;
  return true;
}

// out = prefix + lowered(rest) with dots resolved and backslashes forward.
int Compose(char* out, const char* prefix, const char* rest, const char* original) {
  char tail[FILE_PATH_MAX];
  int tailLength = 0;
  tail[0] = 0;
  size_t prefixLength = strlen(prefix);
  if (!AppendLowered(tail, &tailLength, rest) || prefixLength >= FILE_PATH_MAX) {
    ReleaseConsole.Output("File name too long: %.64s...\n", original);
    out[0] = 0;
    errno = ENAMETOOLONG;
    return -1;
  }
  SlashesForward(tail);
  if (!ResolveDots(tail)) {
    ReleaseConsole.Output("File name leaves its folder: %s\n", original);
    out[0] = 0;
    errno = EPERM;
    return -1;
  }
  size_t tailBytes = strlen(tail);
  if (prefixLength + tailBytes >= FILE_PATH_MAX) {
    ReleaseConsole.Output("File name too long: %.64s...\n", original);
    out[0] = 0;
    errno = ENAMETOOLONG;
    return -1;
  }
  memcpy(out, prefix, prefixLength);
  memcpy(out + prefixLength, tail, tailBytes + 1);
  SlashesForward(out);
  return static_cast<int>(prefixLength + tailBytes);
}

// True when `inner` (a real path) is `area` (a real path) or lies below it.
bool IsWithin(const char* inner, const char* area) {
  size_t n = strlen(area);
  if (strncmp(inner, area, n) != 0) return false;
  return inner[n] == 0 || inner[n] == '/' || (n > 0 && area[n - 1] == '/');
}

// Follows every symbolic link standing among the components of `path` below
// its area (the first `areaLength` bytes, the area's own folder, are the
// user's to arrange): each must lead, through all its links, to a place
// inside the area. A link that leads nowhere is refused too, as a write
// through it would make a file wherever it points. In the save area
// (`noLinks`) any link is refused: its files are opened without following
// one, and a name the opener would refuse maps to nothing in the first place.
bool LinksStayInside(const char* path, size_t areaLength, bool noLinks) {
  char partial[FILE_PATH_MAX];
  char* areaReal = nullptr;
  bool inside = true;
  size_t length = strlen(path);
  for (size_t end = areaLength; end <= length && inside; ++end) {
    if (end < length && path[end] != '/') continue;
    if (end == 0 || path[end - 1] == '/') continue;  // an empty component
    memcpy(partial, path, end);
    partial[end] = 0;
    struct stat info;
    if (lstat(partial, &info) != 0) break;  // nothing further exists, so no link either
    if (!S_ISLNK(info.st_mode)) continue;
    if (noLinks) {
      inside = false;
      break;
    }
    if (areaReal == nullptr) {
      char area[FILE_PATH_MAX];
      memcpy(area, path, areaLength);
      area[areaLength] = 0;
      areaReal = realpath(areaLength > 0 ? area : ".", nullptr);
      if (areaReal == nullptr) {
        inside = false;
        break;
      }
    }
    char* target = realpath(partial, nullptr);
    inside = target != nullptr && IsWithin(target, areaReal);
    free(target);
  }
  free(areaReal);
  return inside;
}

// Compose, then the links check: a name whose path leaves the area through a
// link planted inside it maps to nothing.
int ComposeInside(char* out, const char* prefix, const char* rest, const char* original, bool noLinks) {
  int n = Compose(out, prefix, rest, original);
  if (n < 0 || LinksStayInside(out, strlen(prefix), noLinks)) return n;
  ReleaseConsole.Output("File name leads out of its folder through a link: %s\n", original);
  out[0] = 0;
  errno = ELOOP;
  return -1;
}

bool StartsWith(const char* text, const char* prefix) {
  size_t n = strlen(prefix);
  return n > 0 && strncmp(text, prefix, n) == 0;
}

// The folders of a path outside any save area (and the area's own folder),
// made by name; true when the folder exists afterwards.
bool MakeFoldersByName(const char* path) { return path[0] == 0 || (Directory_CreateAll(path) && Directory_Exists(path)); }

}  // namespace

// ---- Areas ------------------------------------------------------------------

bool File_IsInSaveArea(const char* path) {
  if (path == nullptr || path[0] == 0) return false;
  char* file = realpath(path, nullptr);
  if (file == nullptr) return false;
  GetSavePrePend();  // the current game's area is built
  std::deque<std::string> prefixes;
  {
    MutexLock lock(SaveAreaMutex());
    prefixes = BuiltPrefixes();
  }
  bool inside = false;
  for (const std::string& prefix : prefixes) {
    if (prefix.empty()) continue;
    char* area = realpath(prefix.c_str(), nullptr);
    if (area == nullptr) continue;
    size_t n = strlen(area);
    inside = strncmp(file, area, n) == 0 && (file[n] == '/' || (n > 0 && area[n - 1] == '/'));
    free(area);
    if (inside) break;
  }
  free(file);
  return inside;
}

const char* GetAssetsPrefix() { return kAssetsPrefix; }

const char* GetSavePrePend() {
  MutexLock lock(SaveAreaMutex());
  if (!g_SavePrePendBuilt) {
    g_SavePrePendBuilt = true;
    g_SavePrePend = "";
    const char* home = getenv("HOME");
    if (home != nullptr && home[0] != 0 && g_GameName[0] != 0) {
      char text[FILE_PATH_MAX];
      int n = snprintf(text, sizeof(text), "%s/.config/%s//", home, g_GameName);
      if (n >= 0 && n < static_cast<int>(sizeof(text))) {
        std::deque<std::string>& built = BuiltPrefixes();
        if (built.back() != text) built.emplace_back(text);
        g_SavePrePend = built.back().c_str();
        MakeFoldersByName(g_SavePrePend);
        ReleaseConsole.Output("SavePrePend %s \n", g_SavePrePend);
      }
    }
  }
  return g_SavePrePend;
}

void SaveArea_SetGameName(const char* name) {
  MutexLock lock(SaveAreaMutex());
  snprintf(g_GameName, sizeof(g_GameName), "%s", name != nullptr ? name : "");
  g_SavePrePendBuilt = false;
}

const char* File_GetWorkingDirectory() { return g_WorkingDirectory; }

void File_SetWorkingDirectory(const char* path) {
  snprintf(g_WorkingDirectory, sizeof(g_WorkingDirectory), "%s", path != nullptr ? path : "");
}

void File_SetAllowAll(bool allow) { g_AllowAll = allow; }
bool File_GetAllowAll() { return g_AllowAll; }

// ---- Paths the user picked --------------------------------------------------

void AllowedPaths_Add(AllowedPath** list, const char* path, bool prefix) {
  if (list == nullptr || path == nullptr) return;
  auto* entry = static_cast<AllowedPath*>(MemAlloc(sizeof(AllowedPath)));
  entry->path = Text_Duplicate(path);
  entry->prefix = prefix ? 1 : 0;
  entry->next = *list;
  *list = entry;
}

namespace {

// `path` with backslashes made '/' and its "." and ".." components resolved
// into `out`; false when it does not fit or climbs above its start.
bool NormalisePath(const char* path, char* out) {
  size_t n = strlen(path);
  if (n >= FILE_PATH_MAX) return false;
  memcpy(out, path, n + 1);
  SlashesForward(out);
  return ResolveDots(out);
}

inline char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Both texts are normalised. Bytes are compared, so no byte sequence of a
// path can stand for the NUL that ends an entry. A prefix entry matches at a
// component boundary only: "/a/b" holds "/a/b/c" but not "/a/bc".
bool EntryMatches(const char* entry, const char* path, bool prefix) {
  size_t n = strlen(entry);
  if (prefix) {
    if (n == 0 || strncmp(path, entry, n) != 0) return false;
    return entry[n - 1] == '/' || path[n] == 0 || path[n] == '/';
  }
  // Whole names compare ignoring the case of ASCII letters.
  for (size_t i = 0;; ++i) {
    if (LowerAscii(path[i]) != LowerAscii(entry[i])) return false;
    if (path[i] == 0) return true;
  }
}

bool MatchList(AllowedPath* list, const char* path, bool prefixesOnly) {
  char normal[FILE_PATH_MAX];
  if (path == nullptr || !NormalisePath(path, normal)) return false;
  char entryNormal[FILE_PATH_MAX];
  for (AllowedPath* entry = list; entry != nullptr; entry = entry->next) {
    if (prefixesOnly && !entry->prefix) continue;
    if (!NormalisePath(entry->path, entryNormal)) continue;
    if (EntryMatches(entryNormal, normal, entry->prefix != 0)) return true;
  }
  return false;
}

}  // namespace

bool AllowedPaths_Match(AllowedPath* list, const char* path) { return MatchList(list, path, false); }

bool AllowedPaths_MatchPrefix(AllowedPath* list, const char* path) { return MatchList(list, path, true); }

void AllowedPaths_Clear(AllowedPath** list) {
  while (list != nullptr && *list != nullptr) {
    AllowedPath* entry = *list;
    *list = entry->next;
    MemFree(entry->path);
    MemFree(entry);
  }
}

// ---- Mapping ----------------------------------------------------------------

int File_BundlePath(char* out, const char* name) {
  out[0] = 0;
  if (name == nullptr) return -1;
  const char* rest = StartsWith(name, g_WorkingDirectory) ? name + strlen(g_WorkingDirectory) : name;
  return ComposeInside(out, kAssetsPrefix, rest, name, false);
}

int File_SavePath(char* out, const char* name) {
  out[0] = 0;
  errno = ENOENT;
  if (name == nullptr) return -1;
  const char* prefix = GetSavePrePend();
  // Without a save area (no HOME, or no game name yet) a name has nowhere to
  // go: an empty prefix would leave it pointing wherever it points.
  if (prefix[0] == 0) return -1;
  if (StartsWith(name, g_WorkingDirectory)) return ComposeInside(out, prefix, name + strlen(g_WorkingDirectory), name, true);
  if (StartsWith(name, prefix)) return ComposeInside(out, prefix, name + strlen(prefix), name, true);
  if (g_AllowAll) {
    size_t n = strlen(name);
    if (n >= FILE_PATH_MAX) {
      errno = ENAMETOOLONG;
      return -1;
    }
    memcpy(out, name, n + 1);
    SlashesForward(out);
    return static_cast<int>(n);
  }
  // A picked path is used as the user picked it, resolved, so that what is
  // opened is what matched.
  char normal[FILE_PATH_MAX];
  if (NormalisePath(name, normal) && AllowedPaths_Match(AllowedPaths, normal)) {
    size_t n = strlen(normal);
    memcpy(out, normal, n + 1);
    return static_cast<int>(n);
  }
  return ComposeInside(out, prefix, name, name, true);
}

bool File_LinksStayInside(const char* path) {
  if (path == nullptr) return false;
  const char* save = GetSavePrePend();
  if (StartsWith(path, save)) return LinksStayInside(path, strlen(save), true);
  if (StartsWith(path, kAssetsPrefix)) return LinksStayInside(path, strlen(kAssetsPrefix), false);
  return true;
}

// ---- Opening ----------------------------------------------------------------

namespace {

// The length of the leading part of `path` that names the folder of a save
// area of this process (a built prefix without its trailing slashes), when the
// path lies in one; else 0.
size_t SaveAreaFolderLength(const char* path) {
  GetSavePrePend();  // the current game's area is built
  MutexLock lock(SaveAreaMutex());
  for (const std::string& prefix : BuiltPrefixes()) {
    size_t n = prefix.size();
    while (n > 1 && prefix[n - 1] == '/') --n;
    if (n == 0 || strncmp(path, prefix.c_str(), n) != 0) continue;
    if (path[n] == '/' || path[n] == 0) return n;
  }
  return 0;
}

void ReportLink(const char* path) { ReleaseConsole.Output("%s: a link in the save area is not followed\n", path); }

// Opens the component [name, name + length) of the folder `dir` as a folder,
// refusing a link (errno ELOOP); with `make`, a missing one is made first.
int OpenFolderStep(int dir, const char* name, size_t length, bool make) {
  char component[FILE_PATH_MAX];
  memcpy(component, name, length);
  component[length] = 0;
  if (strcmp(component, ".") == 0) return dup(dir);
  if (strcmp(component, "..") == 0) {  // mapped paths have none; a raw one climbs nowhere
    errno = EACCES;
    return -1;
  }
  const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int fd = openat(dir, component, flags);
  if (fd < 0 && errno == ENOENT && make) {
    if (mkdirat(dir, component, 0775) != 0 && errno != EEXIST) return -1;
    fd = openat(dir, component, flags);
  }
  if (fd < 0 && (errno == ENOTDIR || errno == ELOOP)) {
    const int error = errno;
    struct stat info;
    errno = fstatat(dir, component, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode) ? ELOOP : error;
  }
  return fd;
}

// Opens the folder path[0, end) of a path inside a save area whose folder is
// path[0, area): the area's folder by its name (it is the user's to place,
// through links or not), then each folder below it from the one above, never
// following a link, so that what is opened is what a rename or a planted link
// could not redirect. With `make` missing folders are made on the way.
// -1 with errno on failure, after a message for a link.
int WalkInside(const char* path, size_t area, size_t end, bool make) {
  char folder[FILE_PATH_MAX];
  memcpy(folder, path, area);
  folder[area] = 0;
  int dir = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (size_t p = area; dir >= 0 && p < end;) {
    while (p < end && path[p] == '/') ++p;
    size_t stop = p;
    while (stop < end && path[stop] != '/') ++stop;
    if (stop == p) break;
    const int next = OpenFolderStep(dir, path + p, stop - p, make);
    const int error = errno;
    close(dir);
    errno = error;
    dir = next;
    p = stop;
  }
  if (dir < 0 && errno == ELOOP) ReportLink(path);
  return dir;
}

// The folder that holds the last component of `path`, opened, and in `leaf`
// that component (empty for the area's own folder); `inside` (when given)
// tells whether the path lies in a save area. Outside the save areas the
// folder is opened by its name. -1 with errno on failure.
int OpenParent(const char* path, std::string* leaf, bool* inside = nullptr) {
  const size_t length = strlen(path);
  if (length == 0 || length >= FILE_PATH_MAX) {
    errno = ENAMETOOLONG;
    return -1;
  }
  const char* slash = strrchr(path, '/');
  *leaf = slash != nullptr ? slash + 1 : path;
  const size_t area = SaveAreaFolderLength(path);
  if (inside != nullptr) *inside = area > 0;
  if (area > 0) {
    const size_t end = static_cast<size_t>(slash - path) >= area ? static_cast<size_t>(slash - path) : area;
    if (length == area) leaf->clear();
    return WalkInside(path, area, end, false);
  }
  char folder[FILE_PATH_MAX];
  if (slash == nullptr) {
    strcpy(folder, ".");
  } else {
    const size_t n = slash == path ? 1 : static_cast<size_t>(slash - path);
    memcpy(folder, path, n);
    folder[n] = 0;
  }
  return open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Opens `leaf` in `dir` as open(2) would with `flags`, never waiting on a
// FIFO and never truncating before the checks: only a regular file is
// opened, and inside a save area (`inside`) neither a link nor a file that
// has other hard links, whose other names may stand anywhere on the disk.
int OpenLeaf(int dir, const std::string& leaf, const char* path, int flags, mode_t mode, bool inside) {
  if (leaf.empty() || leaf == "." || leaf == "..") {
    errno = EISDIR;
    return -1;
  }
  const int asked = (flags & ~O_TRUNC) | O_CLOEXEC | O_NONBLOCK | (inside ? O_NOFOLLOW : 0);
  const int fd = openat(dir, leaf.c_str(), asked, mode);
  if (fd < 0) {
    if (inside && errno == ELOOP) ReportLink(path);
    return -1;
  }
  const char* what = (flags & O_ACCMODE) == O_RDONLY ? "not read" : "not written";
  struct stat info;
  int error = 0;
  if (fstat(fd, &info) != 0) {
    error = errno;
  } else if (!S_ISREG(info.st_mode)) {
    ReleaseConsole.Output("%s is not a regular file: %s\n", path, what);
    error = EINVAL;
  } else if (inside && info.st_nlink > 1) {
    ReleaseConsole.Output("%s has other hard links: %s\n", path, what);
    error = EMLINK;
  } else if ((flags & O_TRUNC) != 0 && (flags & O_ACCMODE) != O_RDONLY && ftruncate(fd, 0) != 0) {
    error = errno;
  } else if (fcntl(fd, F_SETFL, flags & O_APPEND) != 0) {  // blocking again
    error = errno;
  }
  if (error != 0) {
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// Makes every missing folder of `path`; true when it is a folder afterwards.
bool MakeFolders(const char* path) {
  const size_t area = SaveAreaFolderLength(path);
  if (area == 0) return MakeFoldersByName(path);
  const int dir = WalkInside(path, area, strlen(path), true);
  if (dir < 0) return false;
  close(dir);
  return true;
}

// Writes all of `data` to a fresh temporary file beside `path`, flushes it to
// disk and renames it over `path`, all from the opened folder, so the file
// lands where the folder was checked to be. `what` names the caller in
// messages.
bool WriteReplacing(const char* path, const void* data, size_t length, const char* what) {
  FileReplacement file;
  if (!File_BeginReplacing(path, &file, what)) return false;
  if (!File_WriteReplacing(&file, data, length)) {
    const int error = errno;
    File_AbandonReplacing(&file);
    ReleaseConsole.Output("%s: %s: %s\n", what, path, strerror(error));
    return false;
  }
  return File_FinishReplacing(&file, path, what);
}

}  // namespace

// ---- Files written whole before they replace another ------------------------

bool File_BeginReplacing(const char* path, FileReplacement* file, const char* what) {
  static unsigned counter = 0;
  file->fd = -1;
  file->written = 0;
  file->flushed = 0;
  std::string leaf;
  file->dir = OpenParent(path, &leaf);
  // A name longer than a folder takes could never be renamed into place.
  if (file->dir < 0 || leaf.empty() || leaf.size() > NAME_MAX) {
    ReleaseConsole.Output("%s: %s: %s\n", what, path,
                          strerror(file->dir < 0 ? errno : leaf.empty() ? EISDIR : ENAMETOOLONG));
    if (file->dir >= 0) close(file->dir);
    file->dir = -1;
    return false;
  }
  memcpy(file->leaf, leaf.c_str(), leaf.size() + 1);
  for (int attempt = 0; attempt < 64 && file->fd < 0; ++attempt) {
    char suffix[64];
    const int suffixLength = snprintf(suffix, sizeof(suffix), ".%d-%u.tmp", static_cast<int>(getpid()),
                                      __atomic_fetch_add(&counter, 1u, __ATOMIC_RELAXED));
    // The temporary name is the file's name and the suffix, the name cut
    // short (never inside a UTF-8 character) when both would pass the
    // longest name a folder takes.
    size_t kept = std::min(leaf.size(), static_cast<size_t>(NAME_MAX - suffixLength));
    while (kept > 0 && kept < leaf.size() && (static_cast<unsigned char>(leaf[kept]) & 0xC0) == 0x80) --kept;
    snprintf(file->temp, sizeof(file->temp), "%.*s%s", static_cast<int>(kept), file->leaf, suffix);
    file->fd = openat(file->dir, file->temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (file->fd < 0 && errno != EEXIST) break;
  }
  if (file->fd >= 0) return true;
  ReleaseConsole.Output("%s: %s: %s\n", what, path, strerror(errno));
  close(file->dir);
  file->dir = -1;
  return false;
}

bool File_WriteReplacing(FileReplacement* file, const void* data, size_t length) {
  // Pages are sent to the disk as they fill (without waiting), so that the
  // flush before the rename has little left to wait for.
  constexpr int64_t kFlushStep = int64_t{8} << 20;
  const char* bytes = static_cast<const char*>(data);
  size_t done = 0;
  while (done < length) {
    ssize_t wrote = write(file->fd, bytes + done, length - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      if (wrote == 0) errno = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(wrote);
  }
  file->written += static_cast<int64_t>(length);
  if (file->written - file->flushed >= kFlushStep) {
    sync_file_range(file->fd, file->flushed, file->written - file->flushed, SYNC_FILE_RANGE_WRITE);
    file->flushed = file->written;
  }
  return true;
}

namespace {

// A replaced file keeps its permissions.
void KeepPermissions(const FileReplacement* file) {
  struct stat old;
  if (fstatat(file->dir, file->leaf, &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode))
    fchmod(file->fd, old.st_mode & 07777);
}

// Removes the temporary file after `error` and reports it; always false.
bool FailReplacing(FileReplacement* file, const char* path, const char* what, int error) {
  unlinkat(file->dir, file->temp, 0);
  close(file->dir);
  file->dir = -1;
  ReleaseConsole.Output("%s: %s: %s\n", what, path, strerror(error));
  return false;
}

}  // namespace

bool File_FinishReplacing(FileReplacement* file, const char* path, const char* what) {
  int error = 0;
  KeepPermissions(file);
  if (fsync(file->fd) != 0) error = errno;
  if (close(file->fd) != 0 && error == 0) error = errno;
  file->fd = -1;
  if (error == 0 && renameat(file->dir, file->temp, file->dir, file->leaf) != 0) error = errno;
  if (error != 0) return FailReplacing(file, path, what, error);
  // Make the rename itself durable; failing here loses nothing already written.
  fsync(file->dir);
  close(file->dir);
  file->dir = -1;
  return true;
}

void File_AbandonReplacing(FileReplacement* file) {
  if (file->fd >= 0) {
    close(file->fd);
    unlinkat(file->dir, file->temp, 0);
    file->fd = -1;
  }
  if (file->dir >= 0) close(file->dir);
  file->dir = -1;
}

bool File_FinishReplacingLater(FileReplacement* file, FileReplacementBatch* batch, const char* path,
                               const char* what) {
  KeepPermissions(file);
  struct stat folder;
  int error = close(file->fd) != 0 ? errno : 0;
  file->fd = -1;
  if (error == 0 && fstat(file->dir, &folder) != 0) error = errno;
  if (error != 0) return FailReplacing(file, path, what, error);
  size_t index = 0;
  while (index < batch->folders_.size() &&
         (batch->folders_[index].device != folder.st_dev || batch->folders_[index].inode != folder.st_ino))
    ++index;
  if (index < batch->folders_.size()) close(file->dir);
  else batch->folders_.push_back({file->dir, folder.st_dev, folder.st_ino});
  file->dir = -1;
  batch->pending_.push_back({index, file->temp, file->leaf, path});
  return true;
}

size_t File_CommitReplacements(FileReplacementBatch* batch, const char* what) {
  // One sync per file system sends every kept file's data to the disk before
  // any of them is renamed into place.
  int error = 0;
  for (size_t i = 0; i < batch->folders_.size() && error == 0; ++i) {
    bool synced = false;
    for (size_t j = 0; j < i && !synced; ++j) synced = batch->folders_[j].device == batch->folders_[i].device;
    if (!synced && syncfs(batch->folders_[i].fd) != 0) error = errno;
  }
  size_t failed = 0;
  for (const FileReplacementBatch::Pending& p : batch->pending_) {
    const int dir = batch->folders_[p.folder].fd;
    const int renameError =
        error != 0 ? error : renameat(dir, p.temp.c_str(), dir, p.leaf.c_str()) == 0 ? 0 : errno;
    if (renameError == 0) continue;
    unlinkat(dir, p.temp.c_str(), 0);
    ReleaseConsole.Output("%s: %s: %s\n", what, p.path.c_str(), strerror(renameError));
    ++failed;
  }
  // Make the renames durable; failing here loses nothing already written.
  for (const FileReplacementBatch::Folder& f : batch->folders_) {
    fsync(f.fd);
    close(f.fd);
  }
  batch->pending_.clear();
  batch->folders_.clear();
  return failed;
}

FileReplacementBatch::~FileReplacementBatch() {
  for (const Pending& p : pending_) unlinkat(folders_[p.folder].fd, p.temp.c_str(), 0);
  for (const Folder& f : folders_) close(f.fd);
}

int File_Open(const char* path, int flags, mode_t mode) {
  if (path == nullptr || path[0] == 0) {
    errno = ENOENT;
    return -1;
  }
  std::string leaf;
  bool inside = false;
  const int dir = OpenParent(path, &leaf, &inside);
  if (dir < 0) return -1;
  const int fd = OpenLeaf(dir, leaf, path, flags, mode, inside);
  const int error = errno;
  close(dir);
  errno = error;
  return fd;
}

FILE* File_OpenStream(const char* path, const char* mode) {
  if (mode == nullptr) return nullptr;
  const bool plus = strchr(mode, '+') != nullptr;
  const int access = plus ? O_RDWR : O_WRONLY;
  int flags;
  switch (mode[0]) {
    case 'r': flags = plus ? O_RDWR : O_RDONLY; break;
    case 'w': flags = access | O_CREAT | O_TRUNC; break;
    case 'a': flags = access | O_CREAT | O_APPEND; break;
    default: return nullptr;
  }
  const int fd = File_Open(path, flags);
  if (fd < 0) return nullptr;
  // The descriptor is already truncated or appending: the stream takes only
  // the direction from its mode.
  const char streamMode[3] = {mode[0], plus ? '+' : '\0', '\0'};
  FILE* stream = fdopen(fd, streamMode);
  if (stream == nullptr) close(fd);
  return stream;
}

bool File_Stat(const char* path, struct stat* info) {
  if (path == nullptr || path[0] == 0) return false;
  if (SaveAreaFolderLength(path) == 0) return stat(path, info) == 0;
  std::string leaf;
  const int dir = OpenParent(path, &leaf);
  if (dir < 0) return false;
  const bool found = leaf.empty() ? fstat(dir, info) == 0 : fstatat(dir, leaf.c_str(), info, AT_SYMLINK_NOFOLLOW) == 0;
  close(dir);
  return found && !S_ISLNK(info->st_mode);
}

bool File_MakeFolders(const char* path) { return path != nullptr && MakeFolders(path); }

bool File_Remove(const char* path) {
  if (path == nullptr || path[0] == 0) return false;
  if (SaveAreaFolderLength(path) == 0) return remove(path) == 0;
  std::string leaf;
  const int dir = OpenParent(path, &leaf);
  if (dir < 0) return false;
  // As remove(3): a file (or a link itself), else an empty folder.
  const bool removed = !leaf.empty() && (unlinkat(dir, leaf.c_str(), 0) == 0 ||
                                         (errno == EISDIR && unlinkat(dir, leaf.c_str(), AT_REMOVEDIR) == 0));
  close(dir);
  return removed;
}

bool File_Rename(const char* from, const char* to) {
  if (from == nullptr || to == nullptr || from[0] == 0 || to[0] == 0) return false;
  std::string fromLeaf, toLeaf;
  const int fromDir = OpenParent(from, &fromLeaf);
  const int toDir = fromDir < 0 ? -1 : OpenParent(to, &toLeaf);
  const bool renamed = toDir >= 0 && !fromLeaf.empty() && !toLeaf.empty() &&
                       renameat(fromDir, fromLeaf.c_str(), toDir, toLeaf.c_str()) == 0;
  if (fromDir >= 0) close(fromDir);
  if (toDir >= 0) close(toDir);
  return renamed;
}

namespace {

// Past this depth a folder's folders are not entered (their removal then
// fails): it bounds the folders held open at once.
constexpr int kRemoveDepth = 128;

// Empties the folder `dir` and closes it: each entry goes, a folder after
// what it holds, a link as a link, every folder opened from the one above
// without following a link. True when everything went.
bool EmptyFolder(int dir, int depth) {
  DIR* listing = fdopendir(dir);
  if (listing == nullptr) {
    close(dir);
    return false;
  }
  bool emptied = true;
  while (const dirent* entry = readdir(listing)) {
    const char* name = entry->d_name;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
    const int inner = depth > 0 ? openat(dirfd(listing), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
    const bool gone = inner >= 0 ? EmptyFolder(inner, depth - 1) && unlinkat(dirfd(listing), name, AT_REMOVEDIR) == 0
                                 : unlinkat(dirfd(listing), name, 0) == 0;
    emptied = emptied && gone;
  }
  closedir(listing);
  return emptied;
}

}  // namespace

bool File_RemoveFolder(const char* path) {
  if (path == nullptr || SaveAreaFolderLength(path) == 0) return false;
  std::string leaf;
  const int dir = OpenParent(path, &leaf);
  if (dir < 0) return false;
  const int folder = leaf.empty() ? -1 : OpenFolderStep(dir, leaf.c_str(), leaf.size(), false);
  const bool removed =
      folder >= 0 && EmptyFolder(folder, kRemoveDepth) && unlinkat(dir, leaf.c_str(), AT_REMOVEDIR) == 0;
  close(dir);
  return removed;
}


bool File_MakeParentDirs(const char* path) {
  if (path == nullptr) return false;
  const char* last = nullptr;
  for (const char* p = path; *p != 0; ++p)
    if (*p == '/' || *p == '\\') last = p;
  if (last == nullptr || last == path) return true;
  char folder[FILE_PATH_MAX];
  size_t n = static_cast<size_t>(last - path);
  if (n >= sizeof(folder)) return false;
  memcpy(folder, path, n);
  folder[n] = 0;
  return MakeFolders(folder);
}

// ---- Whole files ------------------------------------------------------------

char* File_ReadWhole(const char* path, size_t* size) {
  if (size != nullptr) *size = 0;
  if (path == nullptr || path[0] == 0) return nullptr;
  const int fd = File_Open(path, O_RDONLY);
  if (fd < 0) return nullptr;
  struct stat info;
  if (fstat(fd, &info) != 0) {
    close(fd);
    return nullptr;
  }
  size_t expected = static_cast<size_t>(info.st_size);
  char* block = static_cast<char*>(MemAlloc(expected + 1));
  if (block == nullptr) {
    close(fd);
    return nullptr;
  }
  size_t done = 0;
  while (done < expected) {
    ssize_t got = read(fd, block + done, expected - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      close(fd);
      MemFree(block);
      return nullptr;
    }
    if (got == 0) {  // the file shrank under us: keep what is there
      printf("read underflow detected\n");
      break;
    }
    done += static_cast<size_t>(got);
  }
  close(fd);
  block[done] = 0;
  if (size != nullptr) *size = done;
  return block;
}

namespace {

// Reads the file that pathOf (the save area's or the bundle's) names; a name
// that gives no path reads as nothing, with a size of 0.
char* ReadWholeAt(int (*pathOf)(char* out, const char* name), const char* name, size_t* size) {
  char path[FILE_PATH_MAX];
  if (pathOf(path, name) < 0) {
    if (size != nullptr) *size = 0;
    return nullptr;
  }
  return File_ReadWhole(path, size);
}

}  // namespace

char* File_ReadSave(const char* name, size_t* size) { return ReadWholeAt(File_SavePath, name, size); }

char* File_ReadBundle(const char* name, size_t* size) { return ReadWholeAt(File_BundlePath, name, size); }

bool File_WriteSave(const char* name, const void* data, size_t length) {
  char path[FILE_PATH_MAX];
  if (File_SavePath(path, name) < 0) return false;
  if (!File_MakeParentDirs(path)) {
    ReleaseConsole.Output("File_WriteSave: cannot make the folders of %s\n", path);
    return false;
  }
  return WriteReplacing(path, data, length, "File_WriteSave");
}

bool _WriteFile(const char* path, const void* data, size_t length) {
  if (path == nullptr || path[0] == 0 || strlen(path) >= FILE_PATH_MAX) return false;
  return WriteReplacing(path, data, length, "_WriteFile");
}

bool File_ExistsSave(const char* name) {
  char path[FILE_PATH_MAX];
  struct stat info;
  return File_SavePath(path, name) >= 0 && File_Stat(path, &info);
}

bool File_ExistsBundle(const char* name) {
  char path[FILE_PATH_MAX];
  struct stat info;
  return File_BundlePath(path, name) >= 0 && stat(path, &info) == 0;
}

bool File_Exists(const char* name) { return File_ExistsSave(name) || File_ExistsBundle(name); }
