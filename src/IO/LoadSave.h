// The file layer: maps the short names that scripts use into the game bundle
// (read-only, under "assets/" beside the executable) or into the save area
// ("%s/.config/%s//" under HOME), lower-casing them, and reads and writes whole
// files there.
//
// Invariants:
// - A mapped path never leaves its area: "." and ".." components of a name are
//   resolved, and a name that climbs above the bundle or the save area is
//   refused (the mapping gives the empty text and -1). So is a name whose
//   path passes through a symbolic link in the save area, or one in the
//   bundle leading outside it or nowhere. Only paths the user picked (the
//   allow-list) or the allow-all switch pass through unchanged.
// - Every file and folder of the save area is opened, made and replaced
//   through File_Open and its companions below, from the area's folder one
//   component at a time without following a link: a check by name followed
//   by an open by name could be raced by another process swapping a folder
//   for a link in between. A file there with other hard links is refused,
//   as its other name may stand anywhere.
// - A name is matched against the allow-list only after its "." and ".."
//   components are resolved, byte for byte, and a prefix entry only at a
//   component boundary, so no name reaches outside what the user picked.
// - While the save prefix is empty (no HOME, or no game name yet) the save
//   mapping maps nothing.
// - A whole-file write never destroys the previous file: the data goes to a
//   temporary file in the same folder, is flushed to disk, and is renamed over
//   the old one. Any failure on the way reports false and leaves the old file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

// Size of the buffers that mapped paths are built in, NUL included.
constexpr int FILE_PATH_MAX = 2048;

// ---- Areas ------------------------------------------------------------------

// The bundle prefix, "assets/".
const char* GetAssetsPrefix();

// The save-area prefix "%s/.config/%s//" built from HOME and the game's name;
// its folders are made on first use. Empty when HOME or the name is missing.
// The text stays valid and unchanged for the life of the process, also when
// the game's name changes afterwards.
const char* GetSavePrePend();

// The game's name, set by the loader before the first file access. Setting it
// (also to the same name) rebuilds the save prefix from HOME on next use.
void SaveArea_SetGameName(const char* name);

// True when the file at `path` lies inside a save area of this process (the
// current game's or one built earlier, before a game change): both are taken
// through their real paths, so links and ".." cannot hide the place.
bool File_IsInSaveArea(const char* path);

// The working directory shown to scripts; "assets/" once the game is loaded.
const char* File_GetWorkingDirectory();
void File_SetWorkingDirectory(const char* path);

// The allow-all switch of the game's options: every name outside both areas is
// used as it is.
void File_SetAllowAll(bool allow);
bool File_GetAllowAll();

// ---- Paths the user picked --------------------------------------------------

struct AllowedPath {
  AllowedPath* next;
  char* path;
  uint8_t prefix;  // 1: matches every path that starts with `path`
};

// The list of paths the file dialogs, buffer options and Steam layer allow,
// newest first.
extern AllowedPath* AllowedPaths;

void AllowedPaths_Add(AllowedPath** list, const char* path, bool prefix);
bool AllowedPaths_Match(AllowedPath* list, const char* path);
bool AllowedPaths_MatchPrefix(AllowedPath* list, const char* path);
void AllowedPaths_Clear(AllowedPath** list);

// ---- Mapping ----------------------------------------------------------------

// Both write a path of at most FILE_PATH_MAX bytes (NUL included) into `out`
// and return its length; -1 and the empty text for a null name, a name that
// leaves its area, or a result that would not fit (File_SavePath then sets
// errno: ENAMETOOLONG, EPERM for a name that climbs out, ELOOP for a link
// that leads out, ENOENT without a save area).
int File_BundlePath(char* out, const char* name);
int File_SavePath(char* out, const char* name);

// False when `path`, a mapped path of the save area or the bundle, passes
// through a symbolic link inside its area that leads outside it (or nowhere);
// for the matches of a search, whose pattern could not be checked name by
// name. Other paths give true.
bool File_LinksStayInside(const char* path);

// ---- Opening ----------------------------------------------------------------

// The one opener of the runner's files: open(2) of `path` with `flags`, for a
// regular file only (anything else is refused with a message, and a FIFO is
// never waited on). A path inside a save area is opened from the area's
// folder one component at a time without following any link, and a file
// there with other hard links is refused with a message; O_TRUNC takes
// effect only after those checks. -1 with errno on failure (ELOOP: a link,
// EMLINK: other hard links, EINVAL: not a regular file).
int File_Open(const char* path, int flags, mode_t mode = 0666);
// File_Open as a stdio stream; `mode` as fopen's ("r", "wb", "a+", ...).
FILE* File_OpenStream(const char* path, const char* mode);
// stat(2) of `path`; inside a save area, reached the same way and never
// through a link (a link there is not found). False when nothing is there.
bool File_Stat(const char* path, struct stat* info);
// Makes the folder `path` and every missing folder above it (0775), inside a
// save area with mkdirat from each opened parent. True when it is a folder
// afterwards.
bool File_MakeFolders(const char* path);
// remove(3) and rename(2), from the opened folders inside a save area: the
// entry removed or renamed is the one in the folder that was checked.
bool File_Remove(const char* path);
bool File_Rename(const char* from, const char* to);
// Removes the folder `path` strictly inside a save area and all it holds.
// Every folder on the way is opened from the one above without following a
// link (a link is removed as a link), so a folder swapped for a link while
// this runs cannot lead the removal outside. False for anything else, or when
// something could not be removed.
bool File_RemoveFolder(const char* path);

// Creates every missing folder of a file path up to its last '/' or '\\'.
bool File_MakeParentDirs(const char* path);

// ---- Whole files ------------------------------------------------------------

// Reads the file at `path` (unmapped) into a new memory-manager block of
// size + 1 bytes with a NUL after the data; null when it cannot be read.
// Anything but a regular file (a FIFO, a device, a folder) is refused with a
// message and never waited on. `size` may be null.
char* File_ReadWhole(const char* path, size_t* size);
char* File_ReadSave(const char* name, size_t* size);
char* File_ReadBundle(const char* name, size_t* size);

// Replace the whole file with `data`; false when anything fails, and then the
// previous file is untouched. File_WriteSave maps the name into the save area
// and makes its folders; _WriteFile writes the path as it is.
bool File_WriteSave(const char* name, const void* data, size_t length);
bool _WriteFile(const char* path, const void* data, size_t length);

// The same in steps, for data that arrives over time: the bytes go to a
// fresh temporary file beside `path` (Begin, Write), which Finish flushes and
// renames over `path`; Abandon removes it and leaves `path` untouched. Begin
// and Finish report their failures as "what: path: reason"; Write leaves the
// reason in errno.
// Inside a save area the folder is the one reached without following links,
// held open from Begin to Finish, so the file lands where it was checked to be.
struct FileReplacement {
  int fd = -1;
  int dir = -1;  // the folder that holds the file
  int64_t written = 0;
  int64_t flushed = 0;
  char leaf[FILE_PATH_MAX] = {};       // the file's name in `dir`
  char temp[FILE_PATH_MAX + 64] = {};  // the temporary file's name in `dir`
};
bool File_BeginReplacing(const char* path, FileReplacement* file, const char* what);
bool File_WriteReplacing(FileReplacement* file, const void* data, size_t length);
bool File_FinishReplacing(FileReplacement* file, const char* path, const char* what);
void File_AbandonReplacing(FileReplacement* file);

// Many files replaced together (an archive's entries): FinishLater closes a
// written file and keeps it aside, its folder held open once for all its
// files; Commit makes every kept file's data durable with one sync of each
// file system, renames each over its path, and syncs each folder once, so a
// file costs no sync of its own and none is ever in place half written.
// Commit gives the number of files not put in place (each reported as
// "what: path: reason", its temporary file removed); a batch left
// uncommitted removes its temporary files when it goes.
class FileReplacementBatch {
 public:
  FileReplacementBatch() = default;
  ~FileReplacementBatch();
  FileReplacementBatch(const FileReplacementBatch&) = delete;
  FileReplacementBatch& operator=(const FileReplacementBatch&) = delete;
  size_t Files() const { return pending_.size(); }
  size_t Folders() const { return folders_.size(); }

 private:
  friend bool File_FinishReplacingLater(FileReplacement*, FileReplacementBatch*, const char*, const char*);
  friend size_t File_CommitReplacements(FileReplacementBatch*, const char*);
  struct Pending {
    size_t folder;  // index into folders_
    std::string temp, leaf, path;
  };
  struct Folder {
    int fd;
    dev_t device;
    ino_t inode;
  };
  std::vector<Pending> pending_;
  std::vector<Folder> folders_;
};
bool File_FinishReplacingLater(FileReplacement* file, FileReplacementBatch* batch, const char* path,
                               const char* what);
size_t File_CommitReplacements(FileReplacementBatch* batch, const char* what);

bool File_ExistsSave(const char* name);
bool File_ExistsBundle(const char* name);
bool File_Exists(const char* name);
