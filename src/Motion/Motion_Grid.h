// Motion-planning grids: a rectangle of the room cut into equal cells, each
// free (0) or blocked (-1), and a breadth-first search for a path of cells
// between two points.
//
// Invariants:
// - Between calls every cell holds 0 or -1. During a search, reached cells
//   hold their distance from the start (start = 1); the search clears them.
// - Cell (x, y) is at x * verticalCells + y (column after column).
// - A grid's size was checked when it was made: positive cells and cell
//   sizes, a cell count that fits, and a pixel extent that fits in 32 bits.
//   So no cell range computed later divides by zero or overflows.
// - A destroyed grid leaves a null slot; the next create takes the lowest.
#pragma once

#include <cstdint>

class CInstance;
class CPath;

class CGrid {
 public:
  CGrid(int32_t left, int32_t top, int32_t horizontalCells, int32_t verticalCells, int32_t cellWidth,
        int32_t cellHeight);
  virtual ~CGrid();
  CGrid(const CGrid&) = delete;
  CGrid& operator=(const CGrid&) = delete;

  bool Allocated() const { return cells != nullptr; }
  int32_t GetCell(int32_t x, int32_t y) const;
  void SetCell(int32_t x, int32_t y, int32_t value);
  void SetAll(int32_t value);
  // Room coordinates in either order; the covered cells get the value.
  void SetRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t value);
  void AddInstance(CInstance* instance, bool precise);
  bool FindPath(CPath* path, int32_t startX, int32_t startY, int32_t goalX, int32_t goalY, bool diagonal);

  int32_t left, top;
  int32_t cellWidth, cellHeight;
  int32_t horizontalCells, verticalCells;
  int32_t* cells = nullptr;
  int32_t cellCount = 0;

 private:
  // The inclusive cell range of a rectangle; false when it is empty.
  bool CellRange(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t* c0, int32_t* r0, int32_t* c1,
                 int32_t* r1) const;
  bool PointCell(int32_t x, int32_t y, int32_t* cell) const;
  void BuildPath(CPath* path, int32_t goalCell, int32_t startCell, int32_t startX, int32_t startY, int32_t goalX,
                 int32_t goalY, bool diagonal) const;
};

// ---- The grid table ------------------------------------------------------------------

// The index of a new grid, or -1 after a message for a size that cannot be
// made (cells or cell sizes not positive, too many cells, an extent past
// 32 bits).
int32_t MotionGrid_Create(int32_t left, int32_t top, int32_t horizontalCells, int32_t verticalCells,
                          int32_t cellWidth, int32_t cellHeight);
void MotionGrid_Destroy(int32_t grid);
// The grid of an index, null for an index outside the table or a destroyed grid.
CGrid* MotionGrid_Get(int32_t grid);
void MotionGrid_ClearAll(int32_t grid);
void MotionGrid_ClearCell(int32_t grid, int32_t x, int32_t y);
void MotionGrid_AddCell(int32_t grid, int32_t x, int32_t y);
// -1 for a missing grid or a cell outside it.
int32_t MotionGrid_GetCell(int32_t grid, int32_t x, int32_t y);
void MotionGrid_ClearRectangle(int32_t grid, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void MotionGrid_AddRectangle(int32_t grid, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void MotionGrid_AddInstance(int32_t grid, CInstance* instance, bool precise);
bool MotionGrid_Path(int32_t grid, CPath* path, int32_t startX, int32_t startY, int32_t goalX, int32_t goalY,
                     bool diagonal);
int32_t MotionGrid_Count();
// Deletes every grid and frees the table and the search queue (shutdown).
void MotionGrid_Shutdown();

// Largest cell count a grid may have.
constexpr int64_t MOTION_GRID_MAX_CELLS = int64_t{1} << 28;
