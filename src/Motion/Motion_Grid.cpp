// Motion-planning grids and their path search. The search is a breadth-first
// flood (every step, diagonal or not, costs 1) that keeps each reached cell's
// distance in the cell itself, so it needs no visited set; one queue, shared
// by every grid and grown by doubling, is kept between searches, so a search
// allocates nothing once the queue is large enough.
#include "Motion/Motion_Grid.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Code/Code_Error.h"
#include "Javascript/Instance.h"
#include "Javascript/Instance_Collision.h"
#include "Path/Path_Class.h"

namespace {

// A cell holds -1 when blocked and 0 when free. During a search it also holds a positive number: 1
// for the start cell, 2 for its neighbours, and so on. The same -1 answers a read outside a grid
// or of a grid that does not exist.
constexpr int32_t kBlocked = -1;
constexpr float kPointSpeed = 100.0f;

// A grid's index here is the number callers hold. Destroying a grid leaves a null slot, so the
// other numbers stay valid, and a later create may hand the freed number out again.
std::vector<CGrid*> g_grids;

// The search queue: a ring of cell indices, its capacity a power of two.
struct SearchQueue {
  int32_t* items = nullptr;
  int32_t capacity = 0;
  int32_t read = 0;
  int32_t write = 0;
  int32_t count = 0;

  void Reset() { read = write = count = 0; }

  // False means the ring could not grow; the old ring is then untouched and the cell is not
  // queued.
  bool Push(int32_t cell) {
    // Growth comes one slot early: a ring of 4096 doubles when it already holds 4095 cells. With
    // capacity 0 the test also holds, so the first push makes the first allocation.
    if (count + 1 >= capacity) {
      int32_t grown = capacity == 0 ? 4096 : capacity * 2;
      auto* bigger = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * size_t(grown)));
      if (bigger == nullptr) return false;
      // Copying unwraps the ring, oldest cell first, which is why read restarts at 0 and write at
      // count. The mask works only for a power of two: with capacity 4096 and read at 4000, item
      // 100 comes from 4100 & 4095 = 4.
      for (int32_t i = 0; i < count; ++i) bigger[i] = items[(read + i) & (capacity - 1)];
      std::free(items);
      items = bigger;
      capacity = grown;
      read = 0;
      write = count;
    }
    items[write] = cell;
    write = (write + 1) & (capacity - 1);
    ++count;
    return true;
  }

  // There is no test for an empty ring; the caller checks count first.
  int32_t Pop() {
    int32_t cell = items[read];
    read = (read + 1) & (capacity - 1);
    --count;
    return cell;
  }

  void Free() {
    std::free(items);
    *this = SearchQueue{};
  }
};

SearchQueue g_queue;

}  // namespace

CGrid::CGrid(int32_t left_, int32_t top_, int32_t horizontal, int32_t vertical, int32_t width, int32_t height)
    : left(left_),
      top(top_),
      cellWidth(width),
      cellHeight(height),
      horizontalCells(horizontal),
      verticalCells(vertical) {
  // The product is taken in 32 bits, so the counts must have been checked beforehand, as
  // MotionGrid_Create does. calloc's zeroes make each cell start out free; if it fails, the
  // creator finds out through Allocated().
  cellCount = horizontal * vertical;
  cells = static_cast<int32_t*>(std::calloc(size_t(cellCount), sizeof(int32_t)));
}

CGrid::~CGrid() { std::free(cells); }

int32_t CGrid::GetCell(int32_t x, int32_t y) const {
  if (x < 0 || y < 0 || x >= horizontalCells || y >= verticalCells) return kBlocked;
  // Cells are stored column by column: in a grid 10 cells high, cell (3, 4) is at 3 * 10 + 4 = 34.
  // The search relies on this layout, where one column over is verticalCells away and one row down
  // is 1.
  return cells[x * verticalCells + y];
}

void CGrid::SetCell(int32_t x, int32_t y, int32_t value) {
  if (x < 0 || y < 0 || x >= horizontalCells || y >= verticalCells) return;
  cells[x * verticalCells + y] = value;
}

void CGrid::SetAll(int32_t value) { std::fill(cells, cells + cellCount, value); }

// Turns two opposite corners, given in either order, into an inclusive range of columns and rows
// clamped to the grid. The outputs are written only when the result is true. The subtraction is
// done in 64 bits because the difference of two int32 values may not fit in one.
bool CGrid::CellRange(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t* c0, int32_t* r0, int32_t* c1,
                      int32_t* r1) const {
  // Truncating divisions: a rectangle a little left of the grid still
  // reaches column 0, as the room has always had it.
  int64_t first = (int64_t{std::min(x1, x2)} - left) / cellWidth;
  // With left 0 and columns 32 wide, x = -31 divides to 0 and still counts as column 0, while x =
  // -32 gives -1. The right side has no such slack: in 10 columns, x = 320 gives 10, which is
  // outside.
  int64_t last = (int64_t{std::max(x1, x2)} - left) / cellWidth;
  int64_t top0 = (int64_t{std::min(y1, y2)} - top) / cellHeight;
  int64_t bottom = (int64_t{std::max(y1, y2)} - top) / cellHeight;
  first = std::max<int64_t>(first, 0);
  top0 = std::max<int64_t>(top0, 0);
  last = std::min<int64_t>(last, horizontalCells - 1);
  bottom = std::min<int64_t>(bottom, verticalCells - 1);
  // A rectangle wholly outside ends up with its range reversed by the clamping, for example first
  // 10 and last 9.
  if (last < first || bottom < top0) return false;
  *c0 = int32_t(first);
  *c1 = int32_t(last);
  *r0 = int32_t(top0);
  *r1 = int32_t(bottom);
  return true;
}

void CGrid::SetRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t value) {
  int32_t c0, r0, c1, r1;
  if (!CellRange(x1, y1, x2, y2, &c0, &r0, &c1, &r1)) return;
  for (int32_t x = c0; x <= c1; ++x)
    for (int32_t y = r0; y <= r1; ++y) cells[x * verticalCells + y] = value;
}

// Blocks the cells the instance covers and frees none. The cell range comes from the bounding box,
// so a stale box has to be recomputed first.
void CGrid::AddInstance(CInstance* instance, bool precise) {
  if ((instance->instanceFlags & INSTANCE_BBOX_DIRTY) != 0) Compute_BoundingBox(instance, true);
  const InstanceBBox& box = instance->i_bbox;
  int32_t c0, r0, c1, r1;
  if (!CellRange(box.left, box.top, box.right, box.bottom, &c0, &r0, &c1, &r1)) return;
  // Without the precise flag only an instance drawn with a precise sprite of
  // its own (no separate mask) is tested cell by cell.
  bool test = precise;
  if (!precise) {
    InstanceSpriteInfo sprite;
    // The order matters: sprite is filled by Sprite_GetInfo and is read only after that call
    // succeeds.
    test = instance->i_maskindex < 0 && Sprite_GetInfo(instance->i_spriteindex, &sprite) && sprite.preciseMask;
  }
  for (int32_t x = c0; x <= c1; ++x) {
    for (int32_t y = r0; y <= r1; ++y) {
      int32_t& cell = cells[x * verticalCells + y];
      if (!test) {
        cell = kBlocked;
        continue;
      }
      if (cell == kBlocked) continue;
      float cx = float(left + x * cellWidth);
      float cy = float(top + y * cellHeight);
      // The far edges are the cell's last pixels, hence the - 1: a cell 32 wide at 64 is tested
      // from 64 to 95 and does not reach into its neighbour.
      if (instance->CollisionRectangle(true, cx, cy, cx + float(cellWidth - 1), cy + float(cellHeight - 1)))
        cell = kBlocked;
    }
  }
}

// Unlike CellRange, this rejects a point even one pixel left of or above the grid, since the sign
// is tested before dividing. It is also false for a blocked cell, so a search can neither start
// nor end on one.
bool CGrid::PointCell(int32_t x, int32_t y, int32_t* cell) const {
  int64_t dx = int64_t{x} - left;
  int64_t dy = int64_t{y} - top;
  if (dx < 0 || dy < 0 || dx >= int64_t{cellWidth} * horizontalCells || dy >= int64_t{cellHeight} * verticalCells)
    return false;
  *cell = int32_t(dx / cellWidth) * verticalCells + int32_t(dy / cellHeight);
  return cells[*cell] != kBlocked;
}

bool CGrid::FindPath(CPath* path, int32_t startX, int32_t startY, int32_t goalX, int32_t goalY, bool diagonal) {
  if (path == nullptr) return false;
  g_queue.Reset();
  int32_t start, goal;
  if (!PointCell(startX, startY, &start) || !PointCell(goalX, goalY, &goal)) return false;

  const int32_t h = verticalCells;
  // Starting at 1 rather than 0 marks the start as reached, so the flood cannot enter it again.
  cells[start] = 1;
  // Here found means that no push has failed so far, not that the goal was reached. A failed push
  // ends the search without a path.
  bool found = g_queue.Push(start);
  bool reached = false;
  while (found && g_queue.count > 0) {
    int32_t at = g_queue.Pop();
    if (at == goal) {
      // The path must be built before the distances are wiped below, as BuildPath follows them
      // back. If start and goal share a cell, this happens on the first pop.
      BuildPath(path, goal, start, startX, startY, goalX, goalY, diagonal);
      reached = true;
      break;
    }
    int32_t x = at / h;
    int32_t y = at % h;
    int32_t d = cells[at] + 1;
    // Which neighbours are free and unreached, noted before any changes.
    bool l = x > 0 && cells[at - h] == 0;
    bool r = x + 1 < horizontalCells && cells[at + h] == 0;
    bool u = y > 0 && cells[at - 1] == 0;
    bool dn = y + 1 < h && cells[at + 1] == 0;
    // A diagonal step needs both side cells next to it to be open as well, so it cannot cut the
    // corner of a blocked cell.
    bool ld = diagonal && l && dn && cells[at - h + 1] == 0;
    bool lu = diagonal && l && u && cells[at - h - 1] == 0;
    bool rd = diagonal && r && dn && cells[at + h + 1] == 0;
    bool ru = diagonal && r && u && cells[at + h - 1] == 0;
    const bool open[8] = {l, r, u, dn, ld, lu, rd, ru};
    // Same order as open. With h = 10, going from cell 34 (column 3, row 4) right and up adds 9
    // and lands on 43 (column 4, row 3).
    const int32_t step[8] = {-h, h, -1, 1, -h + 1, -h - 1, h + 1, h - 1};
    for (int k = 0; k < 8 && found; ++k) {
      if (!open[k]) continue;
      cells[at + step[k]] = d;
      found = g_queue.Push(at + step[k]);
    }
  }
  // Clears the distances after success and failure alike and leaves blocked cells at -1. Without
  // it the next search would take the old distances for reached cells. The early returns above
  // need no clearing, as no cell was marked yet.
  for (int32_t i = 0; i < cellCount; ++i)
    if (cells[i] > 0) cells[i] = 0;
  return reached;
}

void CGrid::BuildPath(CPath* path, int32_t goalCell, int32_t startCell, int32_t startX, int32_t startY,
                      int32_t goalX, int32_t goalY, bool diagonal) const {
  // The points are collected goal first and handed over reversed in one go:
  // a path recomputes itself on every change.
  std::vector<PathControlPoint> points;
  points.push_back({float(goalX), float(goalY), kPointSpeed});
  const int32_t h = verticalCells;
  // The walk-back order: the four sides, then the four corners.
  const int dx[8] = {-1, 1, 0, 0, -1, 1, -1, 1};
  const int dy[8] = {0, 0, -1, 1, 1, 1, -1, -1};
  const int tried = diagonal ? 8 : 4;
  int32_t at = goalCell;
  while (at != startCell) {
    int32_t x = at / h;
    int32_t y = at % h;
    // Any cell other than the start holds at least 2 here, so want is at least 1 and cannot match
    // a free or a blocked cell.
    int32_t want = cells[at] - 1;
    int32_t next = -1;
    for (int k = 0; k < tried && next < 0; ++k) {
      int32_t nx = x + dx[k];
      int32_t ny = y + dy[k];
      if (nx < 0 || ny < 0 || nx >= horizontalCells || ny >= h || cells[nx * h + ny] != want) continue;
      // A corner step keeps to the search's own rule: both cells beside it
      // free. The cell one nearer the start may have been reached from
      // another side, and stepping to it diagonally past a blocked cell would
      // cut that cell's corner.
      if (k >= 4 && (cells[nx * h + y] == kBlocked || cells[x * h + ny] == kBlocked)) continue;
      next = nx * h + ny;
    }
    if (next < 0) break;  // cannot happen on a reached cell; keeps the walk finite
    at = next;
    // The start cell's centre is left out because the exact start position is added after the
    // loop.
    if (at == startCell) break;
    // Points between the two ends are cell centres: with left 0 and width 32, column 3 gives 16 +
    // 96 = 112.
    points.push_back({float(cellWidth / 2 + left + (at / h) * cellWidth),
                      float(cellHeight / 2 + top + (at % h) * cellHeight), kPointSpeed});
  }
  points.push_back({float(startX), float(startY), kPointSpeed});
  std::reverse(points.begin(), points.end());
  path->SetFromRecord(0, false, path->GetPrecision(), points.data(), int32_t(points.size()));
}

// ---- The grid table ------------------------------------------------------------------

int32_t MotionGrid_Create(int32_t left, int32_t top, int32_t horizontalCells, int32_t verticalCells,
                          int32_t cellWidth, int32_t cellHeight) {
  char message[200];
  // Computed in 64 bits so the limits below see the true values: 65536 x 65536 cells would wrap to
  // 0 in 32 bits.
  const int64_t count = int64_t{horizontalCells} * verticalCells;
  const int64_t right = int64_t{left} + int64_t{horizontalCells} * cellWidth;
  const int64_t bottom = int64_t{top} + int64_t{verticalCells} * cellHeight;
  // Cell sizes of zero must be refused here, because CellRange and PointCell divide by them.
  if (horizontalCells <= 0 || verticalCells <= 0 || cellWidth <= 0 || cellHeight <= 0) {
    snprintf(message, sizeof message,
             "mp_grid_create: the cell counts and sizes must be positive (%d x %d cells of %d x %d)",
             horizontalCells, verticalCells, cellWidth, cellHeight);
  } else if (count > MOTION_GRID_MAX_CELLS || right > INT32_MAX || bottom > INT32_MAX) {
    snprintf(message, sizeof message, "mp_grid_create: a grid of %d x %d cells of %d x %d is too large",
             horizontalCells, verticalCells, cellWidth, cellHeight);
  } else {
    auto* grid = new CGrid(left, top, horizontalCells, verticalCells, cellWidth, cellHeight);
    if (grid->Allocated()) {
      auto slot = std::find(g_grids.begin(), g_grids.end(), nullptr);
      if (slot != g_grids.end()) {
        *slot = grid;
        return int32_t(slot - g_grids.begin());
      }
      g_grids.push_back(grid);
      return int32_t(g_grids.size() - 1);
    }
    delete grid;
    snprintf(message, sizeof message, "mp_grid_create: out of memory for %d x %d cells", horizontalCells,
             verticalCells);
  }
  // Each kind of failure ends here. The -1 returned is a number MotionGrid_Get answers with null,
  // so using it later does nothing.
  Error_Show(message, false);
  return -1;
}

CGrid* MotionGrid_Get(int32_t grid) {
  if (grid < 0 || size_t(grid) >= g_grids.size()) return nullptr;
  return g_grids[size_t(grid)];
}

void MotionGrid_Destroy(int32_t grid) {
  if (CGrid* g = MotionGrid_Get(grid)) {
    delete g;
    g_grids[size_t(grid)] = nullptr;
  }
}

void MotionGrid_ClearAll(int32_t grid) {
  if (CGrid* g = MotionGrid_Get(grid)) g->SetAll(0);
}

void MotionGrid_ClearCell(int32_t grid, int32_t x, int32_t y) {
  if (CGrid* g = MotionGrid_Get(grid)) g->SetCell(x, y, 0);
}

void MotionGrid_AddCell(int32_t grid, int32_t x, int32_t y) {
  if (CGrid* g = MotionGrid_Get(grid)) g->SetCell(x, y, kBlocked);
}

int32_t MotionGrid_GetCell(int32_t grid, int32_t x, int32_t y) {
  CGrid* g = MotionGrid_Get(grid);
  return g != nullptr ? g->GetCell(x, y) : kBlocked;
}

void MotionGrid_ClearRectangle(int32_t grid, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (CGrid* g = MotionGrid_Get(grid)) g->SetRectangle(x1, y1, x2, y2, 0);
}

void MotionGrid_AddRectangle(int32_t grid, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (CGrid* g = MotionGrid_Get(grid)) g->SetRectangle(x1, y1, x2, y2, kBlocked);
}

void MotionGrid_AddInstance(int32_t grid, CInstance* instance, bool precise) {
  CGrid* g = MotionGrid_Get(grid);
  if (g != nullptr && instance != nullptr) g->AddInstance(instance, precise);
}

bool MotionGrid_Path(int32_t grid, CPath* path, int32_t startX, int32_t startY, int32_t goalX, int32_t goalY,
                     bool diagonal) {
  CGrid* g = MotionGrid_Get(grid);
  return g != nullptr && g->FindPath(path, startX, startY, goalX, goalY, diagonal);
}

int32_t MotionGrid_Count() {
  // Counts live grids, not slots, so destroyed grids waiting for reuse are left out.
  return int32_t(std::count_if(g_grids.begin(), g_grids.end(), [](const CGrid* g) { return g != nullptr; }));
}

void MotionGrid_Shutdown() {
  // Slots of destroyed grids are null, and deleting null does nothing.
  for (CGrid* g : g_grids) delete g;
  g_grids.clear();
  g_grids.shrink_to_fit();
  g_queue.Free();
}
