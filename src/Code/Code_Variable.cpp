// Variable name tables and the lookups in both directions.
#include "Code/Code_Variable.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "Base/Console.h"
#include "Code/Code_Main.h"
#include "Code/Code_Services.h"
#include "Code/VM_Exec.h"
#include "Code/Variable_BuiltIn.h"
#include "Javascript/Value_Services.h"
#include "Platform/MemoryManager.h"
#include "Platform/RobinHoodMap.h"
#include "Platform/cARRAY.h"
#include "Script/Script_Main.h"

namespace {

const char* const kSource = "Files/Code/Code_Variable";
// The name of a slot that has none: a report that prints it must still
// say something readable rather than crash on a null name.
const char* const kUnknown = "<unknown variable>";

using NameMap = RobinHoodMap<const char*, int32_t>;

struct LocalNameTable {
  char* codeName;
  int32_t count;
  char** names;
};

cARRAY_CLASS<char>* g_globals = nullptr;
cARRAY_CLASS<char>* g_instances = nullptr;
NameMap* g_instanceMap = nullptr;
// The first position of each global name; the keys are the table's items at
// those positions (not copies), so an entry goes before its item does.
NameMap* g_globalIndex = nullptr;
// Every item of its table below these is in use: a new name's free item is
// never looked for below them again.
int32_t g_globalsInUse = 0;
int32_t g_instancesInUse = 0;
// Instance slots at or past the table's end that the map holds for names
// registered from the game data: the table has not reached them yet, and a
// name added at run time must never be given one.
std::set<int32_t> g_instanceSlotsAhead;

LocalNameTable* g_locals = nullptr;
int32_t g_localCount = 0;
int32_t g_gameLocalCount = 0;

char** g_flat = nullptr;
int32_t g_flatCount = 0;
int32_t g_flatCapacity = 0;
// Position of each flat name. Names enter the list only when absent, so the
// map's one entry per name is the list's first match; the keys are the
// list's own copies.
NameMap* g_flatIndex = nullptr;

ZQObjectBase* g_globalObject = nullptr;

// In script-object mode the global object keeps every variable under its
// name's instance slot, as any object keeps its properties; item g is the
// cell of global slot g (-1 until first asked). A global and a property of
// another name then never share a cell.
std::vector<int32_t> g_globalCells;

char* Copy(const char* name) {
  size_t n = strlen(name);
  char* c = static_cast<char*>(MemoryManager_Alloc(n + 1, kSource, __LINE__, false));
  memcpy(c, name, n + 1);
  return c;
}

void FreeMap(NameMap* map) {
  if (map == nullptr) return;
  map->ForEach([](const char* key, int32_t) { MemoryManager_Free(const_cast<char*>(key)); });
  delete map;
}

void EnsureTables() {
  if (g_globals == nullptr) g_globals = new cARRAY_CLASS<char>(8, 8);
  if (g_globalIndex == nullptr) g_globalIndex = new NameMap(128, -1);
  if (g_instances == nullptr) g_instances = new cARRAY_CLASS<char>(8, 8);
  if (g_instanceMap == nullptr) g_instanceMap = new NameMap(128, -1);
}

// First position of name among the global items, -1 when absent.
int32_t GlobalFind(const char* name) { return g_globalIndex != nullptr ? g_globalIndex->Find(name) : -1; }

// Makes global item slot the first position of its text when it comes before
// the one the index holds.
void IndexGlobal(int32_t slot) {
  char* item = g_globals->items[slot];
  int32_t first = g_globalIndex->Find(item);
  if (first >= 0 && first <= slot) return;
  if (first >= 0) g_globalIndex->Delete(item);
  g_globalIndex->Insert(item, slot);
}

// Takes global item slot out of the index before it is freed: a later copy
// of its text, if any, becomes the first.
void UnindexGlobal(int32_t slot) {
  const char* item = g_globals->items[slot];
  if (item == nullptr || g_globalIndex->Find(item) != slot) return;
  g_globalIndex->Delete(item);
  for (int32_t i = slot + 1; i < g_globals->count; ++i) {
    if (g_globals->items[i] != nullptr && strcmp(g_globals->items[i], item) == 0) {
      g_globalIndex->Insert(g_globals->items[i], i);
      return;
    }
  }
}

int32_t MapFind(const char* name) {
  if (g_instanceMap == nullptr) return -1;
  return g_instanceMap->Find(name);
}

void MapInsert(const char* name, int32_t slot) {
  EnsureTables();
  g_instanceMap->Insert(Copy(name), slot);
}

// The largest table whose every slot still has an id.
constexpr int32_t kMaxTableLength = INT32_MAX - VARIABLE_ID_BASE + 1;

// Puts name (a copy the table then owns) where cARRAY_CLASS::Add would: the
// first null item below the count, else at the count. Unlike Add it neither
// scans from item 0 each time nor grows by the table's step: every member
// name of parsed JSON text becomes a name here, so n names must cost O(n) in
// all, not O(n^2). inUse only moves forward; the block doubles when full.
// -1 (name not taken) when the table can grow no further.
int32_t AddName(cARRAY_CLASS<char>* table, int32_t* inUse, char* name) {
  int32_t i = *inUse;
  while (i < table->count && table->items[i] != nullptr) ++i;
  if (i == table->count) {
    if (table->count >= table->length) {
      int64_t grown = std::max<int64_t>(int64_t(table->length) * 2, table->growStep > 0 ? table->growStep : 8);
      grown = std::min<int64_t>(grown, kMaxTableLength);
      if (grown <= table->length || !table->SetLength(int32_t(grown))) return -1;
    }
    ++table->count;
  }
  table->items[i] = name;
  *inUse = i + 1;
  return i;
}

int32_t AddCopy(cARRAY_CLASS<char>* table, int32_t* inUse, const char* name) {
  char* copy = Copy(name);
  int32_t slot = AddName(table, inUse, copy);
  if (slot < 0) MemoryManager_Free(copy);
  return slot;
}

// When the instance table has just reached slot, a slot the map already
// holds for a registered name: the item takes that name in place of the new
// one, and true says the new name needs another slot.
bool TakenAhead(int32_t slot) {
  auto held = g_instanceSlotsAhead.find(slot);
  if (held == g_instanceSlotsAhead.end()) return false;
  g_instanceSlotsAhead.erase(held);
  const char* owner = nullptr;
  g_instanceMap->ForEach([&](const char* key, int32_t value) {
    if (owner == nullptr && value == slot) owner = key;
  });
  MemoryManager_Free(g_instances->items[slot]);
  g_instances->items[slot] = owner != nullptr ? Copy(owner) : nullptr;
  return true;
}

// Puts a copy of name in item slot of a table sized by Init.
void SetItem(cARRAY_CLASS<char>* table, int32_t slot, const char* name) {
  if (table->items[slot] != nullptr) MemoryManager_Free(table->items[slot]);
  table->items[slot] = Copy(name);
  if (table->count < slot + 1) table->count = slot + 1;
}

const LocalNameTable* FindLocals(const char* codeName) {
  if (codeName == nullptr) return nullptr;
  for (int32_t i = 0; i < g_localCount; ++i)
    if (g_locals[i].codeName != nullptr && strcmp(g_locals[i].codeName, codeName) == 0) return &g_locals[i];
  return nullptr;
}

void FreeLocals() {
  for (int32_t i = 0; i < g_localCount; ++i) {
    for (int32_t j = 0; j < g_locals[i].count; ++j) MemoryManager_Free(g_locals[i].names[j]);
    MemoryManager_Free(g_locals[i].names);
    MemoryManager_Free(g_locals[i].codeName);
  }
  MemoryManager_Free(g_locals);
  g_locals = nullptr;
  g_localCount = 0;
}

uint32_t ReadU32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

// A copy of the NUL-terminated text at offset of the image, or null.
char* CopyImageText(const uint8_t* image, size_t imageSize, uint32_t offset) {
  if (image == nullptr || offset == 0 || offset >= imageSize) return nullptr;
  if (memchr(image + offset, '\0', imageSize - offset) == nullptr) return nullptr;
  return Copy(reinterpret_cast<const char*>(image + offset));
}

bool IsGlobalTable(ZQObjectBase* object) { return object != nullptr && object == g_globalObject && !ScriptObjectMode; }

// A new instance slot for name: the first free item (never one the map holds
// ahead for a registered name), entered into the map. -1 when the table is full.
int32_t AddInstanceName(const char* name) {
  int32_t s;
  do {
    s = AddCopy(g_instances, &g_instancesInUse, name);
  } while (s >= 0 && TakenAhead(s));
  if (s >= 0) MapInsert(name, s);
  return s;
}

}  // namespace

void Code_Variable_Init(int32_t globalCount, int32_t instanceCount) {
  EnsureTables();
  if (globalCount < 0) globalCount = 0;
  if (instanceCount < 0) instanceCount = 0;
  g_globalIndex->Clear();
  g_globals->SetLength(0);
  g_globals->SetLength(globalCount);
  g_globals->count = 0;
  g_instances->SetLength(0);
  g_instances->SetLength(instanceCount);
  g_instances->count = 0;
  g_globalsInUse = 0;
  g_instancesInUse = 0;
  g_instanceSlotsAhead.clear();
  g_globalCells.clear();
  FreeMap(g_instanceMap);
  g_instanceMap = new NameMap(128, -1);
}

int32_t Code_Variable_Register(const char* name, int32_t kind, int32_t slot) {
  if (name == nullptr) return -1;
  // Slots come from the game data; one whose id would not fit in 32 bits is damage.
  if (kind != VARIABLE_LOOKUP && slot > INT32_MAX - VARIABLE_ID_BASE) {
    ReleaseConsole.Output("variable %s has slot %d, beyond any id\n", name, slot);
    return -1;
  }
  EnsureTables();
  switch (kind) {
    case VARIABLE_SELF:
      if (slot < 0) return -1;
      if (slot < g_instances->length)
        SetItem(g_instances, slot, name);
      else
        g_instanceSlotsAhead.insert(slot);
      MapInsert(name, slot);
      return VARIABLE_ID_BASE + slot;
    case VARIABLE_GLOBAL:
      // The declared global count is a hard limit: there is no item to write.
      if (slot < 0 || slot >= g_globals->length) {
        ReleaseConsole.Output("global variable %s has slot %d beyond the %d declared\n", name, slot, g_globals->length);
        return -1;
      }
      UnindexGlobal(slot);
      SetItem(g_globals, slot, name);
      IndexGlobal(slot);
      if (size_t(slot) < g_globalCells.size()) g_globalCells[size_t(slot)] = -1;
      return VARIABLE_ID_BASE + slot;
    case VARIABLE_LOOKUP: {
      int32_t g = GlobalFind(name);
      if (g >= 0) return VARIABLE_ID_BASE + g;
      int32_t s = MapFind(name);
      if (s >= 0) return VARIABLE_ID_BASE + s;
      return Variable_BuiltIn_Find(name);
    }
    default:
      return VARIABLE_ID_BASE + slot;
  }
}

bool Code_Variable_LoadLocals(const uint8_t* block, size_t blockSize, const uint8_t* image, size_t imageSize) {
  FreeLocals();
  if (block == nullptr || blockSize < 4) return blockSize == 0;
  uint32_t codes = ReadU32(block);
  // Each code record takes at least 8 bytes: a larger count is corrupt.
  if (codes > (blockSize - 4) / 8) {
    ReleaseConsole.Output("Local variable names: %u code records do not fit in %zu bytes\n", codes, blockSize);
    return false;
  }
  g_locals = static_cast<LocalNameTable*>(
      MemoryManager_Alloc(sizeof(LocalNameTable) * (codes > 0 ? codes : 1), kSource, __LINE__, true));
  size_t at = 4;
  for (uint32_t i = 0; i < codes; ++i) {
    if (blockSize - at < 8) break;
    uint32_t count = ReadU32(block + at);
    uint32_t codeName = ReadU32(block + at + 4);
    at += 8;
    if (count > (blockSize - at) / 8) {
      ReleaseConsole.Output("Local variable names: record %u is cut short\n", i);
      return false;
    }
    LocalNameTable& t = g_locals[g_localCount++];
    t.codeName = CopyImageText(image, imageSize, codeName);
    t.count = static_cast<int32_t>(count);
    t.names = static_cast<char**>(MemoryManager_Alloc(sizeof(char*) * (count > 0 ? count : 1), kSource, __LINE__, true));
    for (uint32_t j = 0; j < count; ++j) {
      t.names[j] = CopyImageText(image, imageSize, ReadU32(block + at + 4));
      at += 8;
    }
  }
  return true;
}

int32_t Code_Variable_FindFlat(const char* name) {
  if (name == nullptr || g_flatIndex == nullptr) return -1;
  int32_t position = g_flatIndex->Find(name);
  return position >= 0 ? VARIABLE_ID_BASE + position : -1;
}

int32_t Code_Variable_FindOrAdd(const char* name) {
  if (name == nullptr) return -1;
  int32_t builtin = Variable_BuiltIn_Find(name);
  if (builtin >= 0) return builtin;
  int32_t id = Code_Variable_FindFlat(name);
  if (id >= 0) return id;
  if (g_flatCount == g_flatCapacity) {
    int32_t capacity = g_flatCapacity < 16 ? 16 : g_flatCapacity * 2;
    g_flat = static_cast<char**>(
        MemoryManager_Realloc(g_flat, sizeof(char*) * static_cast<size_t>(capacity), kSource, __LINE__));
    g_flatCapacity = capacity;
  }
  if (g_flatIndex == nullptr) g_flatIndex = new NameMap(128, -1);
  g_flat[g_flatCount] = Copy(name);
  g_flatIndex->Insert(g_flat[g_flatCount], g_flatCount);
  return VARIABLE_ID_BASE + g_flatCount++;
}

int32_t Code_Variable_Lookup(const char* name, int32_t scope) {
  if (name == nullptr) return -1;
  int32_t builtin = Variable_BuiltIn_Find(name);
  if (builtin >= 0) return builtin;
  if (scope == 1 || scope == 3) {
    int32_t s = MapFind(name);
    if (s >= 0) return VARIABLE_ID_BASE + s;
  }
  if (scope == 0 || scope == 3) {
    int32_t g = GlobalFind(name);
    if (g >= 0) return VARIABLE_ID_BASE + g;
  }
  if (scope == 2 || scope == 3) {
    VMFrameReport frame = {};
    if (VM_CurrentFrameReport(&frame)) {
      if (const LocalNameTable* t = FindLocals(frame.codeName)) {
        for (int32_t j = 0; j < t->count; ++j)
          if (t->names[j] != nullptr && strcmp(t->names[j], name) == 0) return VARIABLE_ID_BASE + j;
      }
    }
  }
  return -1;
}

int32_t Code_Variable_FindInstanceSlot(const char* name) {
  if (name == nullptr) return -1;
  return MapFind(name);
}

// In script-object mode a global the game data declares lives in the global
// object under its name's instance slot (given one when the name has none
// yet), so that reading, writing and testing it by name meets the cell the
// game's code uses.
int32_t ScriptObjectGlobalFind(ZQObjectBase* object, const char* name) {
  int32_t s = MapFind(name);
  if (s >= 0 || object == nullptr || object != g_globalObject || !ScriptObjectMode) return s;
  int32_t g = GlobalFind(name);
  return g >= 0 ? Code_Variable_GlobalCell(g) : -1;
}

int32_t Code_Variable_FindSlot(ZQObjectBase* object, const char* name) {
  if (name == nullptr) return -1;
  if (IsGlobalTable(object)) return GlobalFind(name);
  return ScriptObjectGlobalFind(object, name);
}

int32_t Code_Variable_FindOrAddSlot(ZQObjectBase* object, const char* name) {
  if (name == nullptr) return -1;
  EnsureTables();
  if (IsGlobalTable(object)) {
    int32_t g = GlobalFind(name);
    if (g >= 0) return g;
    g = AddCopy(g_globals, &g_globalsInUse, name);
    if (g >= 0) IndexGlobal(g);
    return g;
  }
  int32_t s = ScriptObjectGlobalFind(object, name);
  if (s >= 0) return s;
  return AddInstanceName(name);
}

int32_t Code_Variable_GlobalCell(int32_t globalSlot) {
  if (!ScriptObjectMode) return globalSlot;
  if (globalSlot < 0 || g_globals == nullptr || globalSlot >= g_globals->count) return -1;
  size_t at = size_t(globalSlot);
  if (at < g_globalCells.size() && g_globalCells[at] >= 0) return g_globalCells[at];
  const char* name = g_globals->items[globalSlot];
  // A slot no name claims has no cell: its name is what gives it one.
  if (name == nullptr) return -1;
  int32_t cell = MapFind(name);
  if (cell < 0) cell = AddInstanceName(name);
  if (cell < 0) return -1;
  if (at >= g_globalCells.size()) g_globalCells.resize(size_t(g_globals->count), -1);
  g_globalCells[at] = cell;
  return cell;
}

const char* Code_Variable_GetName(const char* codeName, int32_t kind, int32_t id) {
  if (id >= 0 && id < VARIABLE_ID_BASE) {
    const char* name = Variable_BuiltIn_GetName(id);
    return name != nullptr ? name : kUnknown;
  }
  if (id < 0) return kUnknown;
  int32_t slot = id - VARIABLE_ID_BASE;
  if (!NewerDataLayout) return slot < g_flatCount ? g_flat[slot] : kUnknown;

  if (kind == VARIABLE_GLOBAL) {
    if (g_globals == nullptr || slot >= g_globals->count || g_globals->items[slot] == nullptr) return kUnknown;
    return g_globals->items[slot];
  }
  if (kind == VARIABLE_SELF || kind == VARIABLE_INSTANCE_A || kind == VARIABLE_INSTANCE_B || kind > 100000) {
    if (g_instances != nullptr && slot < g_instances->count && g_instances->items[slot] != nullptr)
      return g_instances->items[slot];
    const char* found = nullptr;
    if (g_instanceMap != nullptr) {
      g_instanceMap->ForEach([&](const char* key, int32_t value) {
        if (found == nullptr && value == slot) found = key;
      });
    }
    return found != nullptr ? found : kUnknown;
  }
  if (kind == VARIABLE_LOCAL || kind == VARIABLE_LOCAL_B) {
    const LocalNameTable* t = FindLocals(codeName);
    if (t == nullptr && ScriptObjectMode && codeName != nullptr) {
      const CScript* owner = Script_FindOwner(codeName);
      if (owner != nullptr && owner->name != nullptr) {
        char ownerCode[4096];
        snprintf(ownerCode, sizeof ownerCode, "tsl_Script_%s", owner->name);
        t = FindLocals(ownerCode);
      }
    }
    if (t == nullptr || slot >= t->count || t->names[slot] == nullptr) return kUnknown;
    return t->names[slot];
  }
  return kUnknown;
}

void Code_Variable_SetGlobalObject(ZQObjectBase* object) { g_globalObject = object; }
ZQObjectBase* Code_Variable_GlobalObject() { return g_globalObject; }

int32_t Code_Variable_GlobalCount() { return g_globals != nullptr ? g_globals->count : 0; }
int32_t Code_Variable_InstanceCount() { return g_instances != nullptr ? g_instances->count : 0; }
int32_t Code_Variable_FlatCount() { return g_flatCount; }
int32_t Code_Variable_LocalTableCount() { return g_localCount; }

bool Code_Variable_LocalTable(int32_t index, const char** codeName, int32_t* count, const char* const** names) {
  if (index < 0 || index >= g_localCount || g_locals == nullptr) return false;
  *codeName = g_locals[index].codeName;
  *count = g_locals[index].count;
  *names = g_locals[index].names;
  return true;
}

void Code_Variable_SetGameLocalCount(int32_t count) { g_gameLocalCount = count > 0 ? count : 0; }
int32_t Code_Variable_GameLocalCount() { return g_gameLocalCount; }

namespace {
int32_t HookFindSlot(const char* name) { return Code_Variable_FindSlot(nullptr, name); }
int32_t HookFindOrAddSlot(const char* name) { return Code_Variable_FindOrAddSlot(nullptr, name); }
int32_t HookInstanceCount() { return Code_Variable_InstanceCount(); }
}  // namespace

void Code_Variable_InstallValueHooks() {
  static const VariableNameHooks hooks = {HookFindSlot, HookFindOrAddSlot, HookInstanceCount};
  Value_SetVariableNameHooks(&hooks);
}

void Code_Variable_FreeAll() {
  g_gameLocalCount = 0;
  delete g_globalIndex;  // its keys are the table's items, freed below
  g_globalIndex = nullptr;
  delete g_globals;
  g_globals = nullptr;
  delete g_instances;
  g_instances = nullptr;
  g_globalsInUse = 0;
  g_instancesInUse = 0;
  g_instanceSlotsAhead.clear();
  FreeMap(g_instanceMap);
  g_instanceMap = nullptr;
  FreeLocals();
  delete g_flatIndex;  // its keys are the list's copies, freed below
  g_flatIndex = nullptr;
  for (int32_t i = 0; i < g_flatCount; ++i) MemoryManager_Free(g_flat[i]);
  MemoryManager_Free(g_flat);
  g_flat = nullptr;
  g_flatCount = 0;
  g_flatCapacity = 0;
}
