// Asynchronous buffer saves and loads: each call records a file entry; the
// work is done by a request context in the next asynchronous step, after which
// the game receives Other event 72 with {"id", "status", "error"}. Calls made
// between buffer_async_group_begin and buffer_async_group_end form one group,
// whose name is also the folder of its files.
//
// File names stay inside their group's folder: a name with a ".." part, a
// leading slash or a backslash is refused. The "temprloc" option adds a
// location to the file layer's allowed paths; the groups' folders stay in the
// save area. While the game's options keep the sandbox, the location must be a
// folder inside the save area (a name that climbs out is refused, since an
// allowed path is used as it is named); with the sandbox off it may be any
// folder.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "Base/Console.h"
#include "Buffer/Buffer_Async.h"
#include "Buffer/Buffer_Manager.h"
#include "Buffer/IBuffer.h"
#include "Code/Code_Args.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Function/Function_Data_Structures.h"
#include "IO/LoadSave.h"
#include "Platform/MemoryManager.h"
#include "Run/Run_Async.h"

namespace {

constexpr int32_t kSaveLoadEvent = 72;

struct FileEntry {
  FileEntry* next = nullptr;
  int32_t buffer = -1;
  uint32_t generation = 0;  // the load's hold on its buffer
  char* name = nullptr;
  uint8_t* data = nullptr;
  int32_t length = 0;
  int32_t offset = 0;
};

void FreeEntries(FileEntry* e) {
  while (e != nullptr) {
    FileEntry* next = e->next;
    MemFree(e->name);
    MemFree(e->data);
    delete e;
    e = next;
  }
}

struct SaveLoadContext : RequestContext {
  ~SaveLoadContext() override { FreeEntries(entries); }
  FileEntry* entries = nullptr;
  std::string group;
  bool save = false;
  bool success = true;
  int32_t error = 0;
};

// Module state.
FileEntry* g_pendingSaves = nullptr;
FileEntry* g_pendingLoads = nullptr;
bool g_groupOpen = false;
std::string g_groupName;
struct {
  std::string subtitle, slotTitle;
  bool showDialog = false;
  int32_t savePadIndex = 0, saveSlotSize = 0, accountIndex = -1, outOfSpaceMessage = 0;
} g_options;

void SetReal(RValue& result, double x) {
  RValue_Free(&result);
  RValue_MakeReal(&result, x);
}

char* CopyText(const char* text) {
  const size_t n = strlen(text) + 1;
  auto* copy = static_cast<char*>(MemAlloc(n));
  memcpy(copy, text, n);
  return copy;
}

// A name that stays inside its folder: relative, forward slashes, no "..".
bool StaysInFolder(const char* name) {
  if (name == nullptr || name[0] == '\0' || name[0] == '/' || strchr(name, '\\') != nullptr) return false;
  for (const char* part = name; part != nullptr;) {
    const char* slash = strchr(part, '/');
    const size_t n = slash != nullptr ? size_t(slash - part) : strlen(part);
    if (n == 2 && part[0] == '.' && part[1] == '.') return false;
    part = slash != nullptr ? slash + 1 : nullptr;
  }
  return true;
}

// The file's path: inside the group's folder in the save area.
std::string GroupPath(const SaveLoadContext* c, const char* name) {
  std::string inside = c->group + "/" + name;
  char path[FILE_PATH_MAX];
  return File_SavePath(path, inside.c_str()) < 0 ? std::string() : std::string(path);
}

char* ReadAt(const std::string& path, size_t* size) { return path.empty() ? nullptr : File_ReadWhole(path.c_str(), size); }

// True when an entry before `entry` (a newer call: the list is newest first)
// saves under the same name; that newer save is the one the file keeps.
bool SavedByNewer(const SaveLoadContext* c, const FileEntry* entry) {
  for (const FileEntry* e = c->entries; e != entry; e = e->next)
    if (strcmp(e->name, entry->name) == 0) return true;
  return false;
}

// Copies a load's data into its buffer, as it is now: the load holds no
// pointer into it, so the buffer may have grown, shrunk or moved meanwhile.
void CopyLoaded(const FileEntry* entry, const char* data, size_t size) {
  IBuffer* b = Buffer_Get(entry->buffer);
  if (b == nullptr || Buffer_Generation(entry->buffer) != entry->generation) return;
  Buffer_CopyIn(b, reinterpret_cast<const uint8_t*>(data), int64_t(size), 0, entry->length, entry->offset,
                (b->kind == BUFFER_GROW), false, false);
}

void Step(RequestContext* context) {
  auto* c = static_cast<SaveLoadContext*>(context);
  if (c->state == REQUEST_FINISHED) return;
  // In the order of the calls (the list is newest first): of two loads into
  // the same bytes, the later call's data is what the buffer keeps.
  std::vector<FileEntry*> calls;
  for (FileEntry* e = c->entries; e != nullptr; e = e->next) calls.push_back(e);
  std::reverse(calls.begin(), calls.end());
  for (FileEntry* e : calls) {
    if (c->save) {
      if (SavedByNewer(c, e)) continue;
      const std::string path = GroupPath(c, e->name);
      if (path.empty() || !File_MakeParentDirs(path.c_str()) || !_WriteFile(path.c_str(), e->data, size_t(e->length)))
        c->success = false;
      continue;
    }
    // The group's folder first, then the bundle; then the bare name the same way.
    size_t size = 0;
    char* data = nullptr;
    const std::string inside = c->group + "/" + e->name;
    const std::string path = GroupPath(c, e->name);
    struct stat info;
    if (!path.empty() && File_Stat(path.c_str(), &info)) {
      data = ReadAt(path, &size);
      if (data == nullptr) {
        c->success = false;
        continue;
      }
    } else {
      data = File_ReadBundle(inside.c_str(), &size);
      if (data == nullptr) data = File_ExistsSave(e->name) ? File_ReadSave(e->name, &size) : File_ReadBundle(e->name, &size);
    }
    if (data == nullptr) {
      c->success = false;
      continue;
    }
    CopyLoaded(e, data, size);
    MemFree(data);
  }
  c->state = REQUEST_FINISHED;
}

int32_t Complete(RequestContext* context, void*, int32_t* mapIndex) {
  auto* c = static_cast<SaveLoadContext*>(context);
  if (!c->save) {
    for (FileEntry* e = c->entries; e != nullptr; e = e->next) {
      switch (Buffer_Release(e->buffer, e->generation, false)) {
        case BUFFER_RELEASE_BAD_ID:
          ReleaseConsole.Output("Attempting to dec buffer ref count on buffer with invalid index %d\n", e->buffer);
          break;
        case BUFFER_RELEASE_GONE:
          ReleaseConsole.Output("Attempting to dec buffer ref count on buffer that doesn't exist index: %d\n",
                                e->buffer);
          break;
        case BUFFER_RELEASE_BELOW_ZERO:
          ReleaseConsole.Output("Decrementing buffer ref count to less than zero\n");
          break;
        case BUFFER_RELEASED:
          break;
      }
    }
  }
  *mapIndex = DSMap_CreateFromArgs(3, "id", double(c->id), nullptr, "status", c->success ? 1.0 : 0.0, nullptr,
                                   "error", double(c->error), nullptr);
  return kSaveLoadEvent;
}

// Takes the pending entries into a new context; its id, or -1.
int32_t CreateGroup(bool save, const std::string& group) {
  FileEntry* entries = save ? g_pendingSaves : g_pendingLoads;
  g_pendingSaves = g_pendingLoads = nullptr;
  if (!save && entries != nullptr) {
    // Only a group of several files is checked against the bundle; every load
    // reports its counts.
    int files = 0, inBundle = 0;
    for (FileEntry* e = entries; e != nullptr; e = e->next) ++files;
    for (FileEntry* e = entries; files > 1 && e != nullptr; e = e->next) {
      ReleaseConsole.Output("LOAD: checking file %s\n", e->name);
      if (File_ExistsBundle((group + "/" + e->name).c_str()) || File_ExistsBundle(e->name)) ++inBundle;
    }
    ReleaseConsole.Output("LOAD: numFiles %d, numBundleFiles %d\n", files, inBundle);
    if (inBundle != 0 && inBundle != files) {
      for (FileEntry* e = entries; e != nullptr; e = e->next)
        Buffer_Release(e->buffer, e->generation, false);
      FreeEntries(entries);
      Error_Raise("Do not mix buffer loads from bundle and savedata in one group.");
      return -1;
    }
  }
  auto* c = new SaveLoadContext;
  c->entries = entries;
  c->group = group;
  c->save = save;
  c->poll = Step;
  c->complete = Complete;
  c->state = 1;
  c->id = Request_NextId();
  Request_MakeHeaderMap(c);
  const int32_t id = c->id;
  Request_Add(c);
  return id;
}

// The allowed path that "temprloc" adds for `text`, into `location` without
// trailing slashes; false when it is refused. Under the sandbox a location is
// a script name mapped into the save area, or an absolute path inside the save
// area's folder, and what is allowed is that folder in the area: a game must
// not name its way out of the area through an allowed path.
bool Location(const char* text, std::string* location) {
  *location = text;
  if (!File_GetAllowAll()) {
    const std::string prefix = GetSavePrePend();
    std::string area = prefix;
    while (area.size() > 1 && area.back() == '/') area.pop_back();
    const char* name = text;
    if (text[0] == '/') {
      const size_t n = area.size();
      const bool inArea = !area.empty() && location->compare(0, n, area) == 0 && (text[n] == '/' || text[n] == '\0');
      name = inArea ? text + n : nullptr;
      while (name != nullptr && *name == '/') ++name;
    }
    char path[FILE_PATH_MAX];
    if (name == nullptr || File_SavePath(path, name) < 0 || prefix.empty() || strncmp(path, prefix.c_str(), prefix.size()) != 0)
      return false;
    *location = path;
  }
  // One slash between parts (the save area's prefix ends in two), so that the
  // allowed path matches the paths named inside it.
  std::string single;
  for (char c : *location)
    if (c != '/' || single.empty() || single.back() != '/') single += c;
  *location = single;
  while (location->size() > 1 && location->back() == '/') location->pop_back();
  return true;
}

void SetLocation(const char* text) {
  std::string location;
  if (!Location(text, &location)) {
    ReleaseConsole.Output("buffer_async_group_option: temprloc %s is not a folder inside the save area: refused\n", text);
    return;
  }
  if (!location.empty()) AllowedPaths_Add(&AllowedPaths, location.c_str(), true);
}

// buffer, file name, offset, size: every argument read, in order, before the
// buffer is looked up (a value's valueOf or toString may delete it or throw).
struct Entry {
  int32_t id = -1;
  const char* name = nullptr;
  int32_t offset = 0, size = 0;
  IBuffer* buffer = nullptr;
};

// The shared checks of the two calls; false when the call stops.
bool ReadEntry(RValue* args, Entry* e) {
  e->id = Arg_GetInt32(args, 0);
  e->name = Arg_GetString(args, 1);
  e->offset = Buffer_ArgExtent(args, 2);
  e->size = Buffer_ArgExtent(args, 3);
  e->buffer = Buffer_Get(e->id);
  if (e->buffer == nullptr) {
    Error_Raise("Illegal Buffer Index %d", e->id);
    return false;
  }
  if (!StaysInFolder(e->name)) {
    Error_Report("buffer async: the file name must stay inside its group's folder (no \"..\", no leading '/' or '\\')",
                 false);
    return false;
  }
  return true;
}

}  // namespace

void F_BufferSaveAsync(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  SetReal(result, -1);
  if (argc < 4) return;
  if (g_pendingLoads != nullptr) {
    Error_Raise("mixing async save and loads in the same group");
    return;
  }
  Entry entry;
  if (!ReadEntry(args, &entry)) return;
  const IBuffer* b = entry.buffer;
  const char* name = entry.name;
  const int32_t offset = entry.offset;
  // An offset outside the buffer is refused before the rest is taken from it
  // (an offset at the low end of the range overflowed b->size - offset).
  const bool inside = offset >= 0 && offset <= b->size;
  int32_t size = entry.size;
  if (size < 0 && inside) size = b->size - offset;
  if (!inside || size < 0 || size > b->size - offset) {
    Error_Report("buffer_save_async: the range to save lies outside the buffer", false);
    return;
  }
  auto* e = new FileEntry;
  e->name = CopyText(name);
  e->data = static_cast<uint8_t*>(MemAlloc(size_t(size) + 1));  // the bytes as they are now
  if (size > 0) memcpy(e->data, b->data + offset, size_t(size));
  e->length = size;
  e->offset = offset;
  e->next = g_pendingSaves;
  g_pendingSaves = e;
  if (!g_groupOpen) SetReal(result, CreateGroup(true, "default"));
}

void F_BufferLoadAsync(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  SetReal(result, -1);
  if (argc < 4) return;
  if (g_pendingSaves != nullptr) {
    Error_Raise("mixing async save and loads in the same group");
    return;
  }
  Entry entry;
  if (!ReadEntry(args, &entry)) return;
  auto* e = new FileEntry;
  e->buffer = entry.id;
  Buffer_Hold(e->buffer, &e->generation, false);
  e->name = CopyText(entry.name);
  e->offset = entry.offset;
  e->length = entry.size;
  e->next = g_pendingLoads;
  g_pendingLoads = e;
  if (!g_groupOpen) SetReal(result, CreateGroup(false, "default"));
}

void F_BufferAsyncGroupBegin(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
  if (argc < 1) return;
  if (g_groupOpen) {
    Error_Raise("only one buffer group at a time");
    return;
  }
  const char* name = Arg_GetString(args, 0);
  if (name == nullptr || strpbrk(name, " \t\r\n\\/") != nullptr || strcmp(name, "..") == 0 || strcmp(name, ".") == 0 ||
      name[0] == '\0') {
    Error_Raise("Group name should not contain whitespace or slash characters.");
    return;
  }
  g_groupName = name;
  g_groupOpen = true;
}

void F_BufferAsyncGroupOption(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  SetReal(result, 0);
  if (argc < 2) return;
  const char* option = Arg_GetString(args, 0);
  if (option == nullptr) return;
  auto text = [&] {
    const char* t = Arg_GetString(args, 1);
    return std::string(t != nullptr ? t : "");
  };
  if (strcmp(option, "subtitle") == 0) {
    g_options.subtitle = text();
    SetReal(result, 1);
  } else if (strcmp(option, "slottitle") == 0) {
    g_options.slotTitle = text();
    SetReal(result, 1);
  } else if (strcmp(option, "showdialog") == 0) {
    g_options.showDialog = Arg_GetReal(args, 1) > 0.5;
    SetReal(result, 1);
  } else if (strcmp(option, "temprloc") == 0) {
    SetLocation(text().c_str());
  } else if (strcmp(option, "savepadindex") == 0) {
    g_options.savePadIndex = Arg_GetInt32(args, 1);
  } else if (strcmp(option, "saveslotsize") == 0) {
    g_options.saveSlotSize = Arg_GetInt32(args, 1);
  } else if (strcmp(option, "accountindex") == 0) {
    g_options.accountIndex = Arg_GetInt32(args, 1);
  } else if (strcmp(option, "vita_outofspace_msg") == 0) {
    g_options.outOfSpaceMessage = Arg_GetInt32(args, 1);
  } else {
    ReleaseConsole.Output("unknown option %s passed to F_BUFFER_Async_Group_Option\n", option);
  }
}

void F_BufferAsyncGroupEnd(RValue& result, CInstance*, CInstance*, int, RValue*) {
  SetReal(result, -1);
  if (!g_groupOpen) {
    Error_Raise("no matching buffer_group_begin");
    return;
  }
  int32_t id = -1;
  if (g_pendingLoads != nullptr)
    id = CreateGroup(false, g_groupName);
  else if (g_pendingSaves != nullptr)
    id = CreateGroup(true, g_groupName);
  else
    Error_Raise("no content in group to save");
  g_options.accountIndex = -1;
  g_groupOpen = false;
  g_groupName.clear();
  SetReal(result, id);
}

void Buffer_ResetAsync() {
  FreeEntries(g_pendingSaves);
  FreeEntries(g_pendingLoads);
  g_pendingSaves = g_pendingLoads = nullptr;
  g_groupOpen = false;
  g_groupName.clear();
  g_options = {};
}
