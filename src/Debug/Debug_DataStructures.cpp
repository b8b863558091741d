// The debugger's reads and writes of data structures: one reader and one
// setter per kind. Every index names a live structure of that kind and every
// position lies inside it, or nothing is read or changed.
#include <algorithm>

#include "Base/Console.h"
#include "Buffer/IBuffer.h"
#include "Debug/Debug_Link.h"
#include "Javascript/RValue.h"
#include "Support/Support_Data_Structures.h"

namespace {

// Sent alone in place of the size when the index finds no structure, so a missing one reads
// differently from an empty one, which sends size 0 and count 0.
constexpr uint32_t kMissing = 0xFFFFFFFFu;
// Caps one reply; a longer structure is read in steps by raising start.
constexpr int32_t kMostEntries = 50;
constexpr int32_t kMostGridCells = 400;

// The counted range: uint32 size, uint32 count; the first entry in *start.
int32_t Range(IBuffer* out, int32_t size, int32_t* start) {
  int32_t count;
  // From a given start, 120 entries yield 50 at start 0, 20 at start 100 and none at start 120 or
  // beyond, where the clamp turns a negative remainder into 0.
  if (*start >= 0) {
    count = std::clamp(size - *start, 0, kMostEntries);
  } else {
    *start = 0;
    // A negative start asks for everything or nothing: 50 entries are all sent, 51 send none. The
    // size still goes out, so the reader can tell too long from empty and ask again by range.
    count = size <= kMostEntries ? size : 0;
  }
  DebugOut_U32(out, static_cast<uint32_t>(size));
  DebugOut_U32(out, static_cast<uint32_t>(count));
  return count;
}

void GetDSList(IBuffer* out, int32_t index, int32_t start) {
  CDS_List* list = g_DSLists.Get(index);
  if (list == nullptr) return DebugOut_U32(out, kMissing);
  int32_t n = Range(out, list->count, &start);
  // Range has already turned a negative start into 0, so the index cannot fall before the first
  // item.
  for (int32_t i = 0; i < n; ++i) Debug_WriteValue(out, &list->items[start + i]);
}

void GetDSStack(IBuffer* out, int32_t index, int32_t start) {
  CDS_Stack* stack = g_DSStacks.Get(index);
  if (stack == nullptr) return DebugOut_U32(out, kMissing);
  // Position 0 is the top: with 5 items and start 1, n is 4 and items[3] down to items[0] are
  // sent. SetDSStack must count the same way.
  int32_t n = Range(out, stack->count, &start);
  // From the top down.
  for (int32_t i = 0; i < n; ++i) Debug_WriteValue(out, &stack->items[stack->count - 1 - start - i]);
}

void GetDSQueue(IBuffer* out, int32_t index, int32_t start) {
  CDS_Queue* queue = g_DSQueues.Get(index);
  if (queue == nullptr) return DebugOut_U32(out, kMissing);
  int32_t n = Range(out, queue->Size(), &start);
  // Positions count from head, not from the start of the array: with head 3, position 2 is
  // items[5].
  for (int32_t i = 0; i < n; ++i) Debug_WriteValue(out, &queue->items[queue->head + start + i]);
}

void GetDSPriority(IBuffer* out, int32_t index, int32_t start) {
  CDS_Priority* queue = g_DSPriorities.Get(index);
  if (queue == nullptr) return DebugOut_U32(out, kMissing);
  int32_t n = Range(out, queue->count, &start);
  for (int32_t i = 0; i < n; ++i) {
    // Each entry is a value followed by its priority as a double, in array order; nothing is
    // sorted here.
    Debug_WriteValue(out, &queue->values[start + i]);
    DebugOut_F64(out, Debug_NumberOf(&queue->priorities[start + i]));
  }
}

// The position-th element in iteration order, or null.
DSMapElement* MapEntry(CDS_Map* map, int32_t position) {
  // Walks from the first element, so the cost grows with position. GetDSMap and SetDSMap both
  // count through here, so a position means the same element to both only while the map's
  // iteration order stays unchanged.
  DSMapElement* e = map->FindFirst();
  for (int32_t i = 0; i < position && e != nullptr; ++i) e = map->Next(e);
  return e;
}

void GetDSMap(IBuffer* out, int32_t index, int32_t start) {
  // Taken before the lookup and held until return, because e points into the map during the whole
  // walk.
  DsLockScope lock;
  CDS_Map* map = g_DSMaps.Get(index);
  if (map == nullptr) return DebugOut_U32(out, kMissing);
  int32_t n = Range(out, map->Size(), &start);
  DSMapElement* e = n > 0 ? MapEntry(map, start) : nullptr;
  for (int32_t i = 0; i < n; ++i) {
    if (e == nullptr) {
      ReleaseConsole.Output("GetDSMap ERROR: mapSize=%d startIndex=%d count=%d\n", map->Size(), start, n);
      continue;
    }
    Debug_WriteValue(out, &e->key);
    Debug_WriteValue(out, &e->value);
    e = map->Next(e);
  }
}

void GetDSGrid(IBuffer* out, int32_t index, int32_t column) {
  CDS_Grid* grid = g_DSGrids.Get(index);
  if (grid == nullptr) return DebugOut_U32(out, kMissing);
  DebugOut_U32(out, static_cast<uint32_t>(grid->width));
  DebugOut_U32(out, static_cast<uint32_t>(grid->height));
  int32_t n;
  if (column >= 0) {
    // A column past the grid's width sends none.
    n = column < grid->width ? 1 : 0;
  } else {
    // A negative column asks for the whole grid: 20 by 20 is 400 cells and sends all 20 columns,
    // 20 by 21 sends none. The product is widened first, as two large int32 sides could overflow
    // and pass the test.
    n = static_cast<int64_t>(grid->width) * grid->height <= kMostGridCells ? grid->width : 0;
    column = 0;
  }
  DebugOut_U32(out, static_cast<uint32_t>(n));
  // Cells go out column by column, each from row 0 down, so the reader needs the height sent above
  // to split them.
  for (int32_t x = column; x < column + n; ++x)
    for (int32_t y = 0; y < grid->height; ++y) Debug_WriteValue(out, grid->Cell(x, y));
}

bool Inside(int32_t position, int32_t size) { return position >= 0 && position < size; }

bool SetDSList(int32_t index, int32_t position, const RValue* value) {
  CDS_List* list = g_DSLists.Get(index);
  if (list == nullptr || !Inside(position, list->count)) return false;
  // Setters overwrite an existing entry and never append: a position equal to the count is refused
  // by Inside.
  DS_Store(&list->items[position], value);
  return true;
}

bool SetDSStack(int32_t index, int32_t position, const RValue* value) {
  CDS_Stack* stack = g_DSStacks.Get(index);
  if (stack == nullptr || !Inside(position, stack->count)) return false;
  DS_Store(&stack->items[stack->count - 1 - position], value);
  return true;
}

bool SetDSQueue(int32_t index, int32_t position, const RValue* value) {
  CDS_Queue* queue = g_DSQueues.Get(index);
  if (queue == nullptr || !Inside(position, queue->Size())) return false;
  DS_Store(&queue->items[queue->head + position], value);
  return true;
}

bool SetDSPriority(int32_t index, int32_t position, const RValue* value) {
  CDS_Priority* queue = g_DSPriorities.Get(index);
  if (queue == nullptr || !Inside(position, queue->count)) return false;
  // The priority stored at the same position is left as it was.
  DS_Store(&queue->values[position], value);
  return true;
}

bool SetDSMap(int32_t index, int32_t position, const RValue* value) {
  DsLockScope lock;
  CDS_Map* map = g_DSMaps.Get(index);
  if (map == nullptr || !Inside(position, map->Size())) return false;
  DSMapElement* e = MapEntry(map, position);
  if (e == nullptr) return false;
  // Only the value changes; the key, and so the element's place in the map, stays.
  DS_Store(&e->value, value);
  return true;
}

bool SetDSGrid(int32_t index, int32_t column, int32_t row, const RValue* value) {
  CDS_Grid* grid = g_DSGrids.Get(index);
  // Both coordinates are checked by the grid itself, since a cell needs a column and a row.
  if (grid == nullptr || !grid->Inside(column, row)) return false;
  grid->ApplyAt(column, row, value, DS_GRID_SET);
  return true;
}

}  // namespace

// For a grid, start is a column rather than an entry position. An unknown kind writes nothing at
// all, not even kMissing.
void Debug_WriteDSContents(IBuffer* out, uint32_t kind, int32_t index, int32_t start) {
  switch (kind) {
    case DEBUG_DS_LIST:
      return GetDSList(out, index, start);
    case DEBUG_DS_MAP:
      return GetDSMap(out, index, start);
    case DEBUG_DS_STACK:
      return GetDSStack(out, index, start);
    case DEBUG_DS_QUEUE:
      return GetDSQueue(out, index, start);
    case DEBUG_DS_PRIORITY:
      return GetDSPriority(out, index, start);
    case DEBUG_DS_GRID:
      return GetDSGrid(out, index, start);
    default:
      return;
  }
}

// i is the entry's position, or the column of a grid; j is the row and is ignored for the other
// kinds.
bool Debug_SetDSValue(uint32_t kind, int32_t index, int32_t i, int32_t j, const RValue* value) {
  switch (kind) {
    case DEBUG_DS_LIST:
      return SetDSList(index, i, value);
    case DEBUG_DS_MAP:
      return SetDSMap(index, i, value);
    case DEBUG_DS_STACK:
      return SetDSStack(index, i, value);
    case DEBUG_DS_QUEUE:
      return SetDSQueue(index, i, value);
    case DEBUG_DS_PRIORITY:
      return SetDSPriority(index, i, value);
    case DEBUG_DS_GRID:
      return SetDSGrid(index, i, j, value);
    default:
      return false;
  }
}
