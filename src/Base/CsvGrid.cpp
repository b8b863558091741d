// The registered grid operations and the stand-in pool of text grids: slots in
// a growing array, a new grid taking the first free slot as ds_grid does.
#include "Base/CsvGrid.h"

#include <cstring>

#include "Platform/MemoryManager.h"

namespace {

struct TextGrid {
  int width;
  int height;
  char** cells;  // row after row; null for an empty cell
};

TextGrid** g_Slots = nullptr;
int g_SlotCount = 0;

const CsvGridOps kTextGridOps = {TextGridSeam_Create, TextGridSeam_Destroy, TextGridSeam_SlotCount,
                                 TextGridSeam_Size, TextGridSeam_SetCell};
const CsvGridOps* g_Ops = &kTextGridOps;

TextGrid* GridAt(int index) { return index >= 0 && index < g_SlotCount ? g_Slots[index] : nullptr; }

}  // namespace

void Csv_SetGridOps(const CsvGridOps* ops) { g_Ops = ops != nullptr ? ops : &kTextGridOps; }
const CsvGridOps* Csv_GetGridOps() { return g_Ops; }

int TextGridSeam_Create(int width, int height) {
  if (width < 0 || height < 0) return -1;
  int index = 0;
  while (index < g_SlotCount && g_Slots[index] != nullptr) ++index;
  if (index == g_SlotCount) {
    int grown = g_SlotCount == 0 ? 8 : g_SlotCount * 2;
    g_Slots = static_cast<TextGrid**>(MemRealloc(g_Slots, sizeof(TextGrid*) * static_cast<size_t>(grown)));
    for (int i = g_SlotCount; i < grown; ++i) g_Slots[i] = nullptr;
    g_SlotCount = grown;
  }
  auto* grid = static_cast<TextGrid*>(MemAlloc(sizeof(TextGrid)));
  grid->width = width;
  grid->height = height;
  size_t cells = static_cast<size_t>(width) * static_cast<size_t>(height);
  grid->cells = static_cast<char**>(MemAllocClear(sizeof(char*) * (cells > 0 ? cells : 1)));
  g_Slots[index] = grid;
  return index;
}

void TextGridSeam_Destroy(int index) {
  TextGrid* grid = GridAt(index);
  if (grid == nullptr) return;
  size_t cells = static_cast<size_t>(grid->width) * static_cast<size_t>(grid->height);
  for (size_t i = 0; i < cells; ++i)
    if (grid->cells[i] != nullptr) MemFree(grid->cells[i]);
  MemFree(grid->cells);
  MemFree(grid);
  g_Slots[index] = nullptr;
}

int TextGridSeam_SlotCount() { return g_SlotCount; }

bool TextGridSeam_Size(int index, int* width, int* height) {
  TextGrid* grid = GridAt(index);
  if (grid == nullptr) return false;
  *width = grid->width;
  *height = grid->height;
  return true;
}

void TextGridSeam_SetCell(int index, int column, int row, const char* text, size_t length) {
  TextGrid* grid = GridAt(index);
  if (grid == nullptr || column < 0 || row < 0 || column >= grid->width || row >= grid->height) return;
  char*& cell = grid->cells[static_cast<size_t>(row) * static_cast<size_t>(grid->width) + static_cast<size_t>(column)];
  if (cell != nullptr) MemFree(cell);
  cell = static_cast<char*>(MemAlloc(length + 1));
  memcpy(cell, text, length);
  cell[length] = 0;
}

const char* TextGridSeam_Get(int index, int column, int row) {
  TextGrid* grid = GridAt(index);
  if (grid == nullptr || column < 0 || row < 0 || column >= grid->width || row >= grid->height) return nullptr;
  return grid->cells[static_cast<size_t>(row) * static_cast<size_t>(grid->width) + static_cast<size_t>(column)];
}

void TextGridSeam_Clear() {
  for (int i = 0; i < g_SlotCount; ++i) TextGridSeam_Destroy(i);
}
