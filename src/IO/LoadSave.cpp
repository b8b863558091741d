// The file layer: name mapping into the bundle and the save area, the allow-list
// of user-picked paths, and whole-file reads and writes.
//
// A mapped name is lowered code point by code point (code points up to 255
// through the locale's table), its backslashes become '/', and its "." and ".."
// components are resolved; a name whose ".." would climb above the start of
// its area is refused. Writes go through a temporary file in the target's
// folder that is flushed with fsync and renamed over the target, so a crash or
// a full disk leaves either the old file or the new one, never a torn one.
// Symbolic links below an area's folder are followed to their real places
// when a name is mapped, and a name one of them would carry outside the area
// is refused like a name that climbs out with "..".
#include "IO/LoadSave.h"
#include "Support/Paths.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include <fcntl.h>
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
    return -1;
  }
  SlashesForward(tail);
  if (!ResolveDots(tail)) {
    ReleaseConsole.Output("File name leaves its folder: %s\n", original);
    out[0] = 0;
    return -1;
  }
  size_t tailBytes = strlen(tail);
  if (prefixLength + tailBytes >= FILE_PATH_MAX) {
    ReleaseConsole.Output("File name too long: %.64s...\n", original);
    out[0] = 0;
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
// through it would make a file wherever it points.
bool LinksStayInside(const char* path, size_t areaLength) {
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
int ComposeInside(char* out, const char* prefix, const char* rest, const char* original) {
  int n = Compose(out, prefix, rest, original);
  if (n < 0 || LinksStayInside(out, strlen(prefix))) return n;
  ReleaseConsole.Output("File name leads out of its folder through a link: %s\n", original);
  out[0] = 0;
  return -1;
}

bool StartsWith(const char* text, const char* prefix) {
  size_t n = strlen(prefix);
  return n > 0 && strncmp(text, prefix, n) == 0;
}

// Makes `path` and every missing folder above it (permissions 0775); true when
// the folder exists afterwards.
bool MakeFolders(const char* path) { return path[0] == 0 || (Directory_CreateAll(path) && Directory_Exists(path)); }

// Writes all of `data` to a fresh temporary file beside `path`, flushes it to
// disk and renames it over `path`. `what` names the caller in messages.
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
  for (int attempt = 0; attempt < 64 && file->fd < 0; ++attempt) {
    snprintf(file->temp, sizeof(file->temp), "%s.%d-%u.tmp", path, static_cast<int>(getpid()),
             __atomic_fetch_add(&counter, 1u, __ATOMIC_RELAXED));
    file->fd = open(file->temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (file->fd < 0 && errno != EEXIST) break;
  }
  if (file->fd >= 0) return true;
  ReleaseConsole.Output("%s: %s: %s\n", what, path, strerror(errno));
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

bool File_FinishReplacing(FileReplacement* file, const char* path, const char* what) {
  int error = 0;
  // A replaced file keeps its permissions.
  struct stat old;
  if (stat(path, &old) == 0 && S_ISREG(old.st_mode)) fchmod(file->fd, old.st_mode & 07777);
  if (fsync(file->fd) != 0) error = errno;
  if (close(file->fd) != 0 && error == 0) error = errno;
  file->fd = -1;
  if (error == 0 && rename(file->temp, path) != 0) error = errno;
  if (error != 0) {
    unlink(file->temp);
    ReleaseConsole.Output("%s: %s: %s\n", what, path, strerror(error));
    return false;
  }

  // Make the rename itself durable; failing here loses nothing already written.
  char folder[FILE_PATH_MAX];
  const char* slash = strrchr(path, '/');
  if (slash == nullptr) {
    strcpy(folder, ".");
  } else {
    size_t n = slash == path ? 1 : static_cast<size_t>(slash - path);
    memcpy(folder, path, n);
    folder[n] = 0;
  }
  int dir = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

void File_AbandonReplacing(FileReplacement* file) {
  if (file->fd < 0) return;
  close(file->fd);
  unlink(file->temp);
  file->fd = -1;
}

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
        MakeFolders(g_SavePrePend);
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
  return ComposeInside(out, kAssetsPrefix, rest, name);
}

int File_SavePath(char* out, const char* name) {
  out[0] = 0;
  if (name == nullptr) return -1;
  const char* prefix = GetSavePrePend();
  // Without a save area (no HOME, or no game name yet) a name has nowhere to
  // go: an empty prefix would leave it pointing wherever it points.
  if (prefix[0] == 0) return -1;
  if (StartsWith(name, g_WorkingDirectory)) return ComposeInside(out, prefix, name + strlen(g_WorkingDirectory), name);
  if (StartsWith(name, prefix)) return ComposeInside(out, prefix, name + strlen(prefix), name);
  if (g_AllowAll) {
    size_t n = strlen(name);
    if (n >= FILE_PATH_MAX) return -1;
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
  return ComposeInside(out, prefix, name, name);
}

bool File_LinksStayInside(const char* path) {
  if (path == nullptr) return false;
  const char* save = GetSavePrePend();
  if (StartsWith(path, save)) return LinksStayInside(path, strlen(save));
  if (StartsWith(path, kAssetsPrefix)) return LinksStayInside(path, strlen(kAssetsPrefix));
  return true;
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
  // Opened without waiting: opening a FIFO for reading would otherwise block
  // until a writer comes, which may be never.
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat info;
  if (fstat(fd, &info) != 0) {
    close(fd);
    return nullptr;
  }
  if (!S_ISREG(info.st_mode)) {
    close(fd);
    ReleaseConsole.Output("%s is not a regular file: not read\n", path);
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
  return File_SavePath(path, name) >= 0 && stat(path, &info) == 0;
}

bool File_ExistsBundle(const char* name) {
  char path[FILE_PATH_MAX];
  struct stat info;
  return File_BundlePath(path, name) >= 0 && stat(path, &info) == 0;
}

bool File_Exists(const char* name) { return File_ExistsSave(name) || File_ExistsBundle(name); }
