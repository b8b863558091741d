// The grid operations that the CSV loader needs of the data-structure pools.
// The ds_grid pools live in the core built-in library, above the foundation,
// so that library registers its operations here at start-up; until it does,
// the loader fills grids of plain texts kept by the stand-in pool below
// (TextGridSeam_*), which is also what the foundation's own tests read back.
#pragma once

#include <cstddef>

struct CsvGridOps {
  // A new width x height grid in the first free slot; its index, -1 on failure.
  int (*create)(int width, int height);
  // Destroys the grid and empties its slot.
  void (*destroy)(int index);
  // The number of grid slots (used or not).
  int (*slotCount)();
  // False when the slot holds no grid; else its size.
  bool (*size)(int index, int* width, int* height);
  // Stores a string value copied from `text` (length bytes) in the cell.
  void (*setCell)(int index, int column, int row, const char* text, size_t length);
};

// Registers the pool's operations; null brings back the stand-in.
void Csv_SetGridOps(const CsvGridOps* ops);
const CsvGridOps* Csv_GetGridOps();

// ---- Stand-in pool of text grids -------------------------------------------

int TextGridSeam_Create(int width, int height);
void TextGridSeam_Destroy(int index);
int TextGridSeam_SlotCount();
bool TextGridSeam_Size(int index, int* width, int* height);
void TextGridSeam_SetCell(int index, int column, int row, const char* text, size_t length);
// The cell's text; null for an empty cell, a missing grid or a cell outside.
const char* TextGridSeam_Get(int index, int column, int row);
// Destroys every grid.
void TextGridSeam_Clear();
