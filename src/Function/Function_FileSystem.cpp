// Handlers of the whole-file, folder, file-name, search, process, parameter
// and environment built-ins. Every name a script gives is mapped into the
// save area or the bundle; a name that leaves them matches nothing.
#include "Function/Function_FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <unordered_set>
#include <vector>

#include "Base/Console.h"
#include "Base/CsvLoader.h"
#include "Code/Code_Args.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "IO/LoadSave.h"
#include "Platform/MemoryManager.h"
#include "Run/Startup_State.h"
#include "Support/Environment.h"
#include "Support/Linux/OS.h"
#include "Support/Paths.h"

namespace {

using Args = RValue*;

void SetReal(RValue& result, double x) {
  RValue_Free(&result);
  RValue_MakeReal(&result, x);
}

void SetText(RValue& result, const std::string& text) {
  RValue_Free(&result);
  RValue_SetString(&result, text.c_str());
}

// A memory-manager text as a string (freed); "" for null.
std::string Take(char* text) {
  std::string s = text != nullptr ? text : "";
  if (text != nullptr) MemFree(text);
  return s;
}

std::string SavePath(const char* name) {
  char path[FILE_PATH_MAX];
  return name != nullptr && File_SavePath(path, name) >= 0 ? std::string(path) : std::string();
}

std::string BundlePath(const char* name) {
  char path[FILE_PATH_MAX];
  return name != nullptr && File_BundlePath(path, name) >= 0 ? std::string(path) : std::string();
}

bool IsDirectory(const std::string& path) {
  struct stat info;
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// ---- Whole files ------------------------------------------------------------

void F_FileExists(RValue& result, CInstance*, CInstance*, int, Args args) {
  const char* name = Arg_GetString(args, 0);
  SetReal(result, name != nullptr && (File_ExistsBundle(name) || File_ExistsSave(name)) ? 1 : 0);
}

void F_FileDelete(RValue& result, CInstance*, CInstance*, int, Args args) {
  const char* name = Arg_GetString(args, 0);
  SetReal(result, 0);
  if (name == nullptr || !File_ExistsSave(name)) return;
  std::string path = SavePath(name);
  SetReal(result, !path.empty() && File_Remove(path.c_str()) ? 1 : 0);
}

void F_FileRename(RValue& result, CInstance*, CInstance*, int, Args args) {
  const char* from = Arg_GetString(args, 0);
  const char* to = Arg_GetString(args, 1);
  if (from == nullptr || !File_ExistsSave(from)) return;
  std::string source = SavePath(from), target = SavePath(to);
  SetReal(result, !target.empty() && File_Rename(source.c_str(), target.c_str()) ? 1 : 0);
}

void F_FileCopy(RValue& result, CInstance*, CInstance*, int, Args args) {
  const char* from = Arg_GetString(args, 0);
  const char* to = Arg_GetString(args, 1);
  SetReal(result, -1);
  std::string source = from != nullptr && File_ExistsSave(from)     ? SavePath(from)
                       : from != nullptr && File_ExistsBundle(from) ? BundlePath(from)
                                                                    : std::string();
  // The destination's folders are made before the source is read, whether or
  // not it can be.
  std::string target = SavePath(to);
  if (!target.empty()) File_MakeParentDirs(target.c_str());
  size_t size = 0;
  char* data = source.empty() ? nullptr : File_ReadWhole(source.c_str(), &size);
  if (data == nullptr) {
    ReleaseConsole.Output("Unable to open source file %s\n", from != nullptr ? from : "");
    return;
  }
  if (target.empty() || !_WriteFile(target.c_str(), data, size)) {
    ReleaseConsole.Output("Unable to open destination file %s\n", to != nullptr ? to : "");
    MemFree(data);
    return;
  }
  MemFree(data);
  SetReal(result, 0);
}

void F_FileAttributes(RValue& result, CInstance*, CInstance*, int, Args args) {
  Arg_GetString(args, 0);
  Arg_GetInt32(args, 1);
  SetReal(result, 0);
}

// ---- Folders ----------------------------------------------------------------

void F_DirectoryExists(RValue& result, CInstance*, CInstance*, int, Args args) {
  const char* name = Arg_GetString(args, 0);
  SetReal(result, IsDirectory(SavePath(name)) || IsDirectory(BundlePath(name)) ? 1 : 0);
}

void F_DirectoryCreate(RValue& result, CInstance*, CInstance*, int, Args args) {
  std::string path = SavePath(Arg_GetString(args, 0));
  SetReal(result, !path.empty() && File_MakeFolders(path.c_str()) ? 1 : 0);
}

// Removes nothing: the name is mapped into the save area and left there, so
// no folder of the game's saved files, empty or not, goes through this call.
void F_DirectoryDestroy(RValue&, CInstance*, CInstance*, int, Args args) { SavePath(Arg_GetString(args, 0)); }

// ---- File names -------------------------------------------------------------

std::string Text(Args args, int n) {
  const char* t = Arg_GetString(args, n);
  return t != nullptr ? t : "";
}

void F_FilenameName(RValue& result, CInstance*, CInstance*, int, Args args) {
  std::string name = Text(args, 0);
  size_t cut = name.find_last_of("/\\");
  SetText(result, cut == std::string::npos ? name : name.substr(cut + 1));
}

// The folder part of a name; for a bare name, of the path it is found at.
std::string DirectoryPart(const char* name) {
  std::string dir = Take(Filename_GetDir(name));
  if (!dir.empty()) return dir;
  if (File_ExistsSave(name)) return Take(Filename_GetDir(SavePath(name).c_str()));
  if (File_ExistsBundle(name)) return Take(Filename_GetDir(BundlePath(name).c_str()));
  return dir;
}

void F_FilenamePath(RValue& result, CInstance*, CInstance*, int, Args args) {
  const char* name = Arg_GetString(args, 0);
  if (name == nullptr) {
    Error_Show("null string passed to filename_path", true);
    return;
  }
  std::string dir = DirectoryPart(name);
  SetText(result, dir.empty() ? dir : dir + "/");
}

void F_FilenameDir(RValue& result, CInstance*, CInstance*, int, Args args) {
  const char* name = Arg_GetString(args, 0);
  if (name == nullptr) {
    Error_Show("null string passed to filename_dir", true);
    return;
  }
  std::string dir = DirectoryPart(name);
  if (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
  SetText(result, dir);
}

void F_FilenameDrive(RValue& result, CInstance*, CInstance*, int, Args args) { SetText(result, Text(args, 0)); }

void F_FilenameExt(RValue& result, CInstance*, CInstance*, int, Args args) {
  std::string name = Text(args, 0);
  size_t dot = name.rfind('.');
  SetText(result, dot == std::string::npos ? std::string() : name.substr(dot));
}

void F_FilenameChangeExt(RValue& result, CInstance*, CInstance*, int, Args args) {
  std::string name = Text(args, 0), ext = Text(args, 1);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos)
    SetText(result, name.substr(0, dot) + ext);
  else
    SetText(result, name + (!ext.empty() && ext[0] != '.' ? "." : "") + ext);
}

// ---- File search ------------------------------------------------------------

struct FileFindList {
  int32_t index = 0;
  std::vector<std::string> names;
};
FileFindList g_find;
bool g_found = false;

// Keeps a found name unless it is "." or ".." or already listed.
void AddFound(void* list, const char* name) {
  auto* find = static_cast<FileFindList*>(list);
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return;
  for (const std::string& n : find->names)
    if (n == name) return;
  find->names.emplace_back(name);
}

// The folders the current search looks in, as the matches spell them: the
// leading folders of each pattern that no wildcard touches.
std::string g_searchFolders[2];

// The length of the save area's own folder at the start of a mapped path
// (built from the home folder and the game's name, which may hold '*', '?',
// '[' or '\\': no wildcards of the game's), or 0.
size_t SaveFolderLength(const std::string& path) {
  const char* prefix = GetSavePrePend();
  const size_t n = std::strlen(prefix);
  return n > 0 && path.compare(0, n, prefix) == 0 ? n : 0;
}

// The part of a pattern's path up to the last '/' before its first wildcard
// ("" when there is none): the folder the search looks in.
std::string SearchFolder(const std::string& path) {
  const size_t wildcard = path.find_first_of("*?[", SaveFolderLength(path));
  const size_t slash = path.rfind('/', wildcard == std::string::npos ? std::string::npos : wildcard);
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Whether a relative path, walked component by component, never climbs
// above where it starts.
bool StaysBelow(const char* path) {
  int depth = 0;
  for (const char* at = path; *at != 0;) {
    const char* end = std::strchr(at, '/');
    const size_t n = end != nullptr ? static_cast<size_t>(end - at) : std::strlen(at);
    if (n == 2 && at[0] == '.' && at[1] == '.') {
      if (--depth < 0) return false;
    } else if (n > 0 && !(n == 1 && at[0] == '.')) {
      ++depth;
    }
    at += n;
    if (*at == '/') ++at;
  }
  return true;
}

// A match the search may list: one inside the folder searched. A wildcard can
// match "..", which the names a game gives are refused for, so a match through
// it may have left the area. Only the part below the searched folder is
// judged: a ".." in the folder itself (a home folder named with one, or a
// path the game named with the sandbox off) leaves nothing.
bool FoundStaysInside(const char* path) {
  for (const std::string& folder : g_searchFolders) {
    if (folder.empty() || std::strncmp(path, folder.c_str(), folder.size()) != 0) continue;
    return StaysBelow(path + folder.size()) && File_LinksStayInside(path);
  }
  return StaysBelow(path) && File_LinksStayInside(path);
}

// The pattern for glob: the save area's own folder taken as it is, the rest
// as the game's pattern.
std::string GlobPattern(const std::string& path) {
  const size_t n = SaveFolderLength(path);
  std::string pattern;
  for (size_t i = 0; i < n; ++i) {
    if (std::strchr("*?[\\", path[i]) != nullptr) pattern += '\\';
    pattern += path[i];
  }
  return pattern + path.substr(n);
}

void F_FindFirst(RValue& result, CInstance*, CInstance*, int, Args args) {
  const char* pattern = Arg_GetString(args, 0);
  Arg_GetInt32(args, 1);
  SetText(result, "");
  g_found = false;
  g_find = FileFindList{};
  if (pattern == nullptr) return;
  const std::string save = SavePath(pattern), bundle = BundlePath(pattern);
  g_searchFolders[0] = SearchFolder(save);
  g_searchFolders[1] = SearchFolder(bundle);
  OS_FindFiles(AddFound, &g_find, GlobPattern(save).c_str(), GlobPattern(bundle).c_str(), FoundStaysInside);
  if (!g_find.names.empty()) {
    g_found = true;
    SetText(result, g_find.names[0]);
  }
}

void F_FindNext(RValue& result, CInstance*, CInstance*, int, Args) {
  SetText(result, "");
  if (!g_found) return;
  if (g_find.index < static_cast<int32_t>(g_find.names.size())) ++g_find.index;
  if (g_find.index < static_cast<int32_t>(g_find.names.size())) SetText(result, g_find.names[g_find.index]);
}

void F_FindClose(RValue&, CInstance*, CInstance*, int, Args) {
  if (g_found) g_find = FileFindList{};
  g_found = false;
}

// ---- Processes, parameters, environment -------------------------------------

void F_ExecuteProgram(RValue& result, CInstance*, CInstance*, int, Args args) {
  std::string program = Text(args, 0);
  Arg_GetString(args, 1);
  Arg_GetBool(args, 2);
  ReleaseConsole.Output("Cannot execute %s\n", program.c_str());
  SetReal(result, -1);
}

void F_ExecuteShell(RValue& result, CInstance*, CInstance*, int, Args args) {
  const char* program = Arg_GetString(args, 0);
  const char* arguments = Arg_GetString(args, 1);
  if (program == nullptr || program[0] == '\0') {
    SetReal(result, 0);
    return;
  }
  // Nothing is started on this platform: the service always refuses.
  OS_ShellExecute(program, arguments);
  ReleaseConsole.Output("Cannot execute %s\n", program);
  SetReal(result, -1);
}

void F_ParameterCount(RValue& result, CInstance*, CInstance*, int, Args) { SetReal(result, Arguments_Count()); }

void F_ParameterString(RValue& result, CInstance*, CInstance*, int, Args args) {
  const char* word = Arguments_Get(Arg_GetInt32(args, 0));
  SetText(result, word != nullptr ? word : "");
}

void F_EnvironmentGetVariable(RValue& result, CInstance*, CInstance*, int, Args args) {
  const char* name = Arg_GetString(args, 0);
  SetText(result, name != nullptr ? Take(OS_GetEnv(name)) : std::string());
}


// ---- Archives and CSV -------------------------------------------------------

// True when an entry's name would leave the folder it is unpacked into: a
// "..", a leading '/', a backslash or a drive letter.
bool EntryLeavesTarget(const std::string& name) {
  if (name.empty() || name[0] == '/' || name.find('\\') != std::string::npos) return true;
  if (name.size() >= 2 && name[1] == ':') return true;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0) return true;
    start = end + 1;
  }
  return false;
}

int64_t g_unzipLimit = FILE_UNZIP_LIMIT;

// Entries are inflated and written a piece at a time: the size an archive
// states for an entry is never what memory is taken by.
constexpr size_t kUnzipPiece = 64 * 1024;

enum class Unpacked { Written, Failed, OverLimit };

// Streams entry `index` into the save-area file `name` through the file
// layer's replacement: into a temporary file beside it, kept in `batch` once
// the entry came whole, to be flushed and renamed over it with the others (so
// a failed entry leaves the old file). Stops when more than `room` bytes
// come; `*taken` is what came.
Unpacked UnpackEntry(zip_t* archive, zip_uint64_t index, zip_uint64_t stated, const char* path, int64_t room,
                     std::vector<char>* piece, int64_t* taken, FileReplacementBatch* batch) {
  *taken = 0;
  if (!File_MakeParentDirs(path)) return Unpacked::Failed;
  zip_file_t* entry = zip_fopen_index(archive, index, 0);
  if (entry == nullptr) return Unpacked::Failed;
  FileReplacement out;
  Unpacked result = File_BeginReplacing(path, &out, "UNZIP") ? Unpacked::Written : Unpacked::Failed;
  while (result == Unpacked::Written) {
    zip_int64_t n = zip_fread(entry, piece->data(), piece->size());
    if (n <= 0) {
      if (n < 0) result = Unpacked::Failed;
      break;
    }
    *taken += n;
    if (*taken > room) {
      result = Unpacked::OverLimit;
    } else if (!File_WriteReplacing(&out, piece->data(), static_cast<size_t>(n))) {
      result = Unpacked::Failed;
    }
  }
  zip_fclose(entry);
  // An entry that ends before or after its stated size is damaged.
  if (result == Unpacked::Written && static_cast<zip_uint64_t>(*taken) != stated) result = Unpacked::Failed;
  if (result == Unpacked::Written) {
    if (!File_FinishReplacingLater(&out, batch, path, "UNZIP")) result = Unpacked::Failed;
  } else {
    File_AbandonReplacing(&out);
  }
  return result;
}

// True when one of the folders `path` lies in is a file waiting in `pending`.
bool InsidePendingFile(const std::string& path, const std::unordered_set<std::string>& pending) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
    if (pending.count(path.substr(0, slash)) != 0) return true;
  return false;
}

// Unpacks every entry of the archive at `path` under the save area's
// `directory`; the number of entries in the archive, 0 when it cannot be read.
// At most the unzip limit is written, from at most the entry limit's first
// entries: the entry that would pass either and every entry after it are
// refused, with one message. The entries' files are put in place together,
// with one sync for them all (a batch holds a few of their folders open). An
// entry inside a file an earlier entry made puts the waiting files in place
// first, so that it finds that file where its folder would be and fails, as
// it would had the entries been written one by one in archive order.
int32_t Unzip(const std::string& path, const std::string& directory) {
  int error = 0;
  // Opened by the file layer, so that an archive in the save area is read
  // where it was found, never through a link.
  const int fd = path.empty() ? -1 : File_Open(path.c_str(), O_RDONLY);
  zip_t* archive = fd >= 0 ? zip_fdopen(fd, 0, &error) : nullptr;
  if (archive == nullptr && fd >= 0) close(fd);
  if (archive == nullptr) {
    ReleaseConsole.Output("Unable to open %s for decompression\n", path.c_str());
    return 0;
  }
  std::vector<char> piece(kUnzipPiece);
  FileReplacementBatch batch;
  std::unordered_set<std::string> pending;  // the paths of the files in the batch
  constexpr size_t kBatchFolders = 64;
  int64_t written = 0;
  bool full = false;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count && !full; ++i) {
    if (i == FILE_UNZIP_ENTRY_LIMIT) {
      const char* first = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
      ReleaseConsole.Output("UNZIP: %s and the entries after it were not unpacked: the archive has more than %d entries\n",
                            first != nullptr ? first : "?", FILE_UNZIP_ENTRY_LIMIT);
      break;
    }
    if (batch.Folders() >= kBatchFolders) {
      File_CommitReplacements(&batch, "UNZIP");
      pending.clear();
    }
    zip_stat_t info;
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &info) != 0 || (info.valid & ZIP_STAT_NAME) == 0) continue;
    const std::string name = info.name;
    if (EntryLeavesTarget(name)) {
      ReleaseConsole.Output("UNZIP: skipped entry %s: its name leaves the target folder\n", name.c_str());
      continue;
    }
    if ((info.valid & ZIP_STAT_SIZE) == 0 || info.size == 0) continue;  // folders among them
    int64_t taken = 0;
    const int64_t room = g_unzipLimit - written;
    const std::string target = SavePath((directory + "/" + name).c_str());
    if (InsidePendingFile(target, pending)) {
      File_CommitReplacements(&batch, "UNZIP");
      pending.clear();
    }
    Unpacked result = info.size > static_cast<zip_uint64_t>(room) ? Unpacked::OverLimit
                      : target.empty()                             ? Unpacked::Failed
                                                                   : UnpackEntry(archive, static_cast<zip_uint64_t>(i),
                                                                                 info.size, target.c_str(), room,
                                                                                 &piece, &taken, &batch);
    if (result == Unpacked::Written) {
      written += taken;
      pending.insert(target);
    }
    if (result == Unpacked::Failed) ReleaseConsole.Output("UNZIP: Failed to write compressed file entry :o");
    if (result == Unpacked::OverLimit) {
      ReleaseConsole.Output("UNZIP: %s and the entries after it were not unpacked: the archive holds more than %lld bytes\n",
                            name.c_str(), static_cast<long long>(g_unzipLimit));
      full = true;
    }
  }
  File_CommitReplacements(&batch, "UNZIP");
  zip_discard(archive);
  return static_cast<int32_t>(count);
}

void F_ZipUnzip(RValue& result, CInstance*, CInstance*, int, Args args) {
  const char* archive = Arg_GetString(args, 0);
  const char* directory = Arg_GetString(args, 1);
  std::string path = archive != nullptr && File_ExistsSave(archive)     ? SavePath(archive)
                     : archive != nullptr && File_ExistsBundle(archive) ? BundlePath(archive)
                                                                        : SavePath(archive);
  SetReal(result, Unzip(path, directory != nullptr ? directory : ""));
}

void F_LoadCsv(RValue& result, CInstance*, CInstance*, int, Args args) {
  SetReal(result, -1);
  if (RValue_Kind(&args[0]) != VALUE_STRING) {
    Error_Raise("load_csv - parameter should be a filename");
    return;
  }
  SetReal(result, Csv_LoadFile(RValue_StringText(&args[0])));
}

struct Entry {
  const char* name;
  BuiltinHandler handler;
  int32_t argCount;
};

const Entry kFamily[] = {
    {"file_exists", F_FileExists, 1},
    {"file_delete", F_FileDelete, 1},
    {"file_rename", F_FileRename, 2},
    {"file_copy", F_FileCopy, 2},
    {"directory_exists", F_DirectoryExists, 1},
    {"directory_create", F_DirectoryCreate, 1},
    {"directory_destroy", F_DirectoryDestroy, 1},
    {"file_find_first", F_FindFirst, 2},
    {"file_find_next", F_FindNext, 0},
    {"file_find_close", F_FindClose, 0},
    {"file_attributes", F_FileAttributes, 2},
    {"filename_name", F_FilenameName, 1},
    {"filename_path", F_FilenamePath, 1},
    {"filename_dir", F_FilenameDir, 1},
    {"filename_drive", F_FilenameDrive, 1},
    {"filename_ext", F_FilenameExt, 1},
    {"filename_change_ext", F_FilenameChangeExt, 2},
    {"execute_program", F_ExecuteProgram, 3},
    {"execute_shell", F_ExecuteShell, 2},
    {"parameter_count", F_ParameterCount, 0},
    {"parameter_string", F_ParameterString, 1},
    {"environment_get_variable", F_EnvironmentGetVariable, 1},
};
static_assert(std::size(kFamily) == 22, "the file system group registers 22 built-ins");

const Entry kArchive[] = {
    {"zip_unzip", F_ZipUnzip, 2},
    {"load_csv", F_LoadCsv, 1},
};

}  // namespace

void FileArchive_SetUnzipLimit(int64_t bytes) { g_unzipLimit = bytes > 0 ? bytes : FILE_UNZIP_LIMIT; }

void FileArchive_Register() {
  for (const Entry& e : kArchive) Function_Add(e.name, e.handler, e.argCount, -1);
}

void FileSystem_Register() {
  g_find = FileFindList{};
  g_found = false;
  for (const Entry& e : kFamily) Function_Add(e.name, e.handler, e.argCount, -1);
}
