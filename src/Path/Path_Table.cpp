// The path table and the PATH chunk loader.
#include <cstdio>
#include <cstring>

#include "Base/Console.h"
#include "Code/Code_Error.h"
#include "Code/Variable_GameLinks.h"
#include "Javascript/Instance_Services.h"
#include "Path/Path_Class.h"
#include "Platform/MemoryManager.h"
#include "Runner/GameData_Image.h"
#include "Runner/GameData_Services.h"

namespace {

// Owns the paths by index, in two parallel arrays of objects and names, and fills them from the
// PATH chunk or from calls that add, copy and delete. An index stays tied to its slot: deleting
// leaves a null hole, and new paths go at the end, so g_count counts slots, not live paths. Slots
// from g_count up to g_capacity stay empty. Lookups go through Path_Get or Path_Exists, which cope
// with holes and bad indices, and the registered hooks give other modules the same access.
CPath** g_paths = nullptr;
char** g_names = nullptr;
int32_t g_count = 0;
int32_t g_capacity = 0;

char* CopyName(const char* text) {
  size_t n = strlen(text) + 1;
  auto* copy = static_cast<char*>(MemAlloc(n));
  memcpy(copy, text, n);
  return copy;
}

char* NewPathName(int32_t index) {
  char name[32];
  // Index 12 gives "__newpath12"; the longest int32_t still fits in the 32 bytes.
  snprintf(name, sizeof name, "__newpath%d", index);
  return CopyName(name);
}

// Both arrays hold exactly `capacity` slots; new slots are empty.
void Resize(int32_t capacity) {
  // At least one slot is allocated even for a capacity of 0. Callers grow the table or size an
  // emptied one; entries cut off by a smaller size would not be released here.
  g_paths = static_cast<CPath**>(MemRealloc(g_paths, sizeof(CPath*) * size_t(capacity > 0 ? capacity : 1)));
  g_names = static_cast<char**>(MemRealloc(g_names, sizeof(char*) * size_t(capacity > 0 ? capacity : 1)));
  for (int32_t i = g_capacity; i < capacity; ++i) {
    g_paths[i] = nullptr;
    g_names[i] = nullptr;
  }
  g_capacity = capacity;
}

bool InTable(int32_t index) { return index >= 0 && index < g_count; }

// A record is five 32-bit fields (name offset, kind, closed, precision, point count) followed by
// 12 bytes per point. The checks come before the path is created, so a failure leaves nothing to
// release and the slot unchanged.
bool LoadRecord(const GameDataView& view, uint32_t offset, int32_t index, char* error, size_t errorSize) {
  uint32_t nameOffset = 0, kind = 0, closed = 0, precision = 0, count = 0;
  if (!view.ReadU32(offset, &nameOffset) || !view.ReadU32(uint64_t(offset) + 4, &kind) ||
      !view.ReadU32(uint64_t(offset) + 8, &closed) || !view.ReadU32(uint64_t(offset) + 12, &precision) ||
      !view.ReadU32(uint64_t(offset) + 16, &count)) {
    snprintf(error, errorSize, "Chunk PATH: path %d lies outside the file", index);
    return false;
  }
  // The size is worked out in 64 bits: 357913942 points need 4294967304 bytes, which would wrap to
  // 8 in 32 bits and pass the check.
  if (!view.Contains(uint64_t(offset) + 20, uint64_t(count) * 12)) {
    snprintf(error, errorSize, "Chunk PATH: the %u points of path %d run past the end of the file", count, index);
    return false;
  }
  const char* name = nullptr;
  if (!view.String(nameOffset, &name)) {
    snprintf(error, errorSize, "Chunk PATH: the name of path %d lies outside the file", index);
    return false;
  }
  auto* path = new CPath();
  if (count > 0) {
    auto* points = static_cast<PathControlPoint*>(MemAlloc(sizeof(PathControlPoint) * count));
    // Relies on PathControlPoint being exactly three packed floats, as in the file.
    memcpy(points, view.Image() + offset + 20, sizeof(PathControlPoint) * count);
    path->SetFromRecord(int32_t(kind), closed != 0, int32_t(precision), points, int32_t(count));
    // SetFromRecord has made its own copy, so the temporary array can go.
    MemFree(points);
  } else {
    path->SetFromRecord(int32_t(kind), closed != 0, int32_t(precision), nullptr, 0);
  }
  g_paths[index] = path;
  if (g_names[index] != nullptr) MemFree(g_names[index]);
  g_names[index] = CopyName(name != nullptr ? name : "");
  return true;
}

float PathLength(int32_t index) {
  CPath* path = Path_Get(index);
  return path != nullptr ? path->GetLength() : 0.0f;
}

// Without a path at the index the outputs are left untouched, so the caller should set them
// beforehand.
void PathPosition(int32_t index, float t, float* x, float* y, float* speed) {
  if (CPath* path = Path_Get(index)) path->GetPosition(t, x, y, speed);
}

int32_t FindPath(const char* name) { return Path_Find(name); }

}  // namespace

bool Path_Load(uint8_t* data, uint32_t length, uint8_t* image) {
  Path_FreeAll();
  uint32_t count = 0;
  if (!GameData_NamedListCount(data, length, "PATH", "path", &count)) return false;
  // The slots must exist before LoadRecord stores into them by index.
  Resize(int32_t(count));
  g_count = int32_t(count);
  GameDataView view(image, GameData_LoadingImageSize());
  char error[256] = "";
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t offset;
    // The offsets follow a 4-byte field; memcpy reads them whatever their alignment.
    memcpy(&offset, data + 4 + 4 * i, 4);
    // A zero offset marks an unused index; its slot stays null so later paths keep their numbers.
    if (offset == 0) continue;
    if (!LoadRecord(view, offset, int32_t(i), error, sizeof error)) {
      ReleaseConsole.Output("%s\n", error);
      // Paths loaded before the bad record stay in the table until it is freed.
      return false;
    }
  }
  return true;
}

void Path_Free() {
  // Runs over the capacity, not the count; unused slots are null, which delete accepts. The
  // contents must go before the arrays that point to them.
  for (int32_t i = 0; i < g_capacity; ++i) {
    delete g_paths[i];
    if (g_names[i] != nullptr) MemFree(g_names[i]);
  }
  if (g_paths != nullptr) MemFree(g_paths);
  if (g_names != nullptr) MemFree(g_names);
  g_paths = nullptr;
  g_names = nullptr;
  g_count = g_capacity = 0;
}

void Path_FreeAll() { Path_Free(); }

int32_t Path_GetCount() { return g_count; }

int32_t Path_CountLive() {
  int32_t live = 0;
  for (int32_t i = 0; i < g_count; ++i) live += g_paths[i] != nullptr ? 1 : 0;
  return live;
}

bool Path_Exists(int32_t index) { return InTable(index) && g_paths[index] != nullptr; }

CPath* Path_Get(int32_t index) { return InTable(index) ? g_paths[index] : nullptr; }

const char* Path_GetName(int32_t index) {
  // The pointer is the table's own string, valid until that path is deleted or the table freed.
  return Path_Exists(index) && g_names[index] != nullptr ? g_names[index] : "<undefined>";
}

// Compares case-sensitively from index 0, so the lowest index wins among equal names, and deleted
// paths are passed over.
int32_t Path_Find(const char* name) {
  if (name == nullptr) return -1;
  for (int32_t i = 0; i < g_count; ++i)
    if (g_paths[i] != nullptr && g_names[i] != nullptr && strcmp(g_names[i], name) == 0) return i;
  return -1;
}

int32_t Path_Add() {
  int32_t index = g_count;
  if (g_count >= g_capacity) {
    // Grows by half, or to 11 past the count when half adds nothing: 0 becomes 11, 10 becomes 15.
    int32_t grown = g_capacity + g_capacity / 2;
    if (grown <= g_count) grown = g_count + 11;
    Resize(grown);
  }
  g_count = index + 1;
  g_paths[index] = new CPath();
  if (g_names[index] != nullptr) MemFree(g_names[index]);
  g_names[index] = NewPathName(index);
  return index;
}

bool Path_Delete(int32_t index) {
  if (!Path_Exists(index)) return false;
  delete g_paths[index];
  // The slot is emptied but not closed up, so other paths keep their indices and a second delete
  // returns false.
  g_paths[index] = nullptr;
  if (g_names[index] != nullptr) MemFree(g_names[index]);
  g_names[index] = nullptr;
  return true;
}

int32_t Path_Duplicate(int32_t index) {
  if (!Path_Exists(index)) return -1;
  int32_t created = g_count;
  if (g_count + 1 > g_capacity) Resize(g_count + 1);
  g_count = created + 1;
  g_paths[created] = new CPath();
  g_names[created] = NewPathName(created);
  // Runs after Resize and looks the source up by index, since the arrays may have moved. The copy
  // gets its own points and a fresh name.
  g_paths[created]->Assign(g_paths[index]);
  return created;
}

bool Path_Assign(int32_t target, int32_t source) {
  // The same index is refused first, whether or not a path is there.
  if (target == source) {
    Error_Report("ERROR: Can not assign a path to itself!", false);
    return false;
  }
  if (!Path_Exists(source) || !InTable(target)) return false;
  // An empty slot below g_count may be a target and gets a new path; its name is not touched.
  if (g_paths[target] == nullptr) g_paths[target] = new CPath();
  g_paths[target]->Assign(g_paths[source]);
  return true;
}

// Only forgets the arrays; unlike Path_Free, it releases neither paths nor names.
void Path_ResetTable() {
  g_paths = nullptr;
  g_names = nullptr;
  g_count = g_capacity = 0;
}

void Path_RegisterServices() {

  // Just the two path entries are changed in the set obtained here; the rest is handed back as it
  // came.
  InstanceResourceHooks resources = Instance_Resources();
  resources.pathLength = PathLength;
  resources.pathPosition = PathPosition;
  Instance_SetResourceHooks(&resources);

  GameLinkHooks game = GameLinks();
  game.findResource[GAME_RESOURCE_PATH] = FindPath;
  GameLinks_SetHooks(&game);
}
