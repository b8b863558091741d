// The grid operations that the CSV loader needs of the data-structure pools.
// The ds_grid pools live in the core built-in library, above the foundation,
// so that library registers its operations here when it registers its
// built-ins; until it has, there are no grids and loading reports that.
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

// Registers the pool's operations (null unregisters them).
void Csv_SetGridOps(const CsvGridOps* ops);
// The registered operations, null when none are.
const CsvGridOps* Csv_GetGridOps();
