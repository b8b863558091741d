// ds grids: width x height values in one flat array, cell (x, y) at x + y * width.
//
// Every cell is always a valid value (new cells are the number 0). Regions and
// disks are clamped to the grid before any cell is touched, and they visit
// cells column by column (x outer, y inner), which fixes which of several equal
// cells a search or a maximum answers with. Sizes are checked where they enter
// (create, resize, read), so width * height always fits the cell array.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Base/Random.h"
#include "Code/Code_Args.h"
#include "Javascript/RefArray.h"
#include "Javascript/Value_Convert.h"
#include "Platform/MemoryManager.h"
#include "Support/MemoryStream.h"
#include "Support/Support_Data_Structures.h"

namespace {

constexpr int32_t kGridVersion = 602, kGridOld = 601;
// The longest text that adding two string cells makes: what a 1024-byte
// buffer holds with its NUL.
constexpr size_t kGridAddTextMax = 1023;

struct Span {
  int32_t x0, x1, y0, y1;
  bool Empty() const { return x0 > x1 || y0 > y1; }
};

Span Region(const CDS_Grid* g, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  return {std::max(std::min(x1, x2), 0), std::min(std::max(x1, x2), g->width - 1), std::max(std::min(y1, y2), 0),
          std::min(std::max(y1, y2), g->height - 1)};
}

// The disk's bounding square clamped to the grid in doubles, so no bound
// outside the grid (or a NaN) ever becomes an integer.
Span DiskSpan(const CDS_Grid* g, double cx, double cy, double r) {
  double xl = std::max(std::floor(cx - r), 0.0), xh = std::min(std::ceil(cx + r), g->width - 1.0);
  double yl = std::max(std::floor(cy - r), 0.0), yh = std::min(std::ceil(cy + r), g->height - 1.0);
  if (!(xl <= xh) || !(yl <= yh)) return {0, -1, 0, -1};
  return {static_cast<int32_t>(xl), static_cast<int32_t>(xh), static_cast<int32_t>(yl), static_cast<int32_t>(yh)};
}

inline bool InDisk(int32_t x, int32_t y, double cx, double cy, double r) {
  double dx = x - cx, dy = y - cy;
  return dx * dx + dy * dy <= r * r;
}

// Calls f(x, y) for the cells of a region or disk in visiting order; stops when f returns false.
template <class F>
void Visit(const Span& s, F f) {
  if (s.Empty()) return;
  for (int32_t x = s.x0; x <= s.x1; ++x)
    for (int32_t y = s.y0; y <= s.y1; ++y)
      if (!f(x, y)) return;
}

template <class F>
void VisitDisk(const CDS_Grid* g, double cx, double cy, double r, F f) {
  Visit(DiskSpan(g, cx, cy, r), [&](int32_t x, int32_t y) { return !InDisk(x, y, cx, cy, r) || f(x, y); });
}

double AsReal(const RValue* v) { return v->kind == VALUE_REAL ? v->val : RValue_ToReal(v); }

void SwapCells(RValue* a, RValue* b) {
  RValue t = *a;
  *a = *b;
  *b = t;
  if (RValue_Kind(a) == VALUE_ARRAY && a->pRefArray != nullptr && a->pRefArray->owner == b) a->pRefArray->owner = a;
  if (RValue_Kind(b) == VALUE_ARRAY && b->pRefArray != nullptr && b->pRefArray->owner == a) b->pRefArray->owner = b;
}

// The cell a maximum or minimum settles on, over the cells that walk visits.
template <class Walk, class Pick>
const RValue* Choose(const CDS_Grid* g, Walk walk, bool* mixed, Pick takes) {
  const RValue* best = nullptr;
  *mixed = false;
  walk([&](int32_t x, int32_t y) {
    const RValue* cell = g->Cell(x, y);
    if (best != nullptr) {
      if ((best->kind == VALUE_STRING) != (cell->kind == VALUE_STRING)) *mixed = true;
      if (takes(DS_Compare(best, cell))) best = cell;
    } else {
      best = cell;
    }
    return true;
  });
  return best;
}

bool SizeOk(int32_t width, int32_t height) {
  return width >= 0 && height >= 0 && static_cast<int64_t>(width) * height <= DS_GRID_MAX_CELLS;
}

}  // namespace

void DsGrid_ApplyOp(RValue* cell, const RValue* value, int op) {
  bool cellString = cell->kind == VALUE_STRING;
  bool valueString = value->kind == VALUE_STRING;
  switch (op) {
    case DS_GRID_SET:
      DS_Store(cell, value);
      return;
    case DS_GRID_ADD: {
      if (cellString && valueString) {
        const char* a = RValue_StringText(cell);
        const char* b = RValue_StringText(value);
        size_t na = a != nullptr ? strlen(a) : 0, nb = b != nullptr ? strlen(b) : 0;
        // Joined texts are cut to kGridAddTextMax bytes.
        na = std::min(na, kGridAddTextMax);
        nb = std::min(nb, kGridAddTextMax - na);
        auto* text = static_cast<char*>(MemAlloc(na + nb + 1));
        if (na > 0) memcpy(text, a, na);
        if (nb > 0) memcpy(text + na, b, nb);
        text[na + nb] = 0;
        RValue_Free(cell);
        RValue_AdoptString(cell, text, static_cast<int32_t>(na + nb));
        return;
      }
      if (cellString != valueString) {
        DS_Store(cell, value);
        return;
      }
      double sum = AsReal(cell) + AsReal(value);
      RValue_Free(cell);
      RValue_MakeReal(cell, sum);
      return;
    }
    case DS_GRID_MULTIPLY: {
      if (cellString || valueString) return;
      double product = AsReal(cell) * AsReal(value);
      RValue_Free(cell);
      RValue_MakeReal(cell, product);
      return;
    }
    default:
      return;
  }
}

CDS_Grid::CDS_Grid(int32_t w, int32_t h) { Allocate(w, h); }

CDS_Grid::~CDS_Grid() { Allocate(0, 0); }

bool CDS_Grid::Allocate(int32_t w, int32_t h) {
  if (!SizeOk(w, h)) return false;
  int64_t old = static_cast<int64_t>(width) * height;
  for (int64_t i = 0; i < old; ++i) RValue_Free(&cells[i]);
  if (cells != nullptr) MemFree(cells);
  int64_t n = static_cast<int64_t>(w) * h;
  cells = n > 0 ? static_cast<RValue*>(MemAllocClear(sizeof(RValue) * static_cast<size_t>(n))) : nullptr;
  capacity = cells != nullptr ? n : 0;
  // A grid with no cells keeps the sizes it was given (0 by 3 stays 3 high,
  // so widening it later gives it its rows); only a failed allocation is 0 by 0.
  const bool held = n == 0 || cells != nullptr;
  width = held ? w : 0;
  height = held ? h : 0;
  return true;
}

// Rows are whole runs of cells (y outer), so with the width kept the cells
// that stay do not move: rows go or come at the end of the block.
bool CDS_Grid::ResizeRows(int32_t h) {
  const int64_t kept = static_cast<int64_t>(width) * std::min(height, h);
  const int64_t had = static_cast<int64_t>(width) * height, n = static_cast<int64_t>(width) * h;
  for (int64_t i = kept; i < had; ++i) RValue_Free(&cells[i]);
  if (n > capacity) {
    const int64_t grown = std::max(n, capacity + capacity / 2);
    const auto oldAddress = reinterpret_cast<uintptr_t>(cells);
    auto* moved = static_cast<RValue*>(MemRealloc(cells, sizeof(RValue) * static_cast<size_t>(grown)));
    if (moved == nullptr) return false;
    Array_RelocateOwners(moved, oldAddress, static_cast<int32_t>(kept));
    cells = moved;
    capacity = grown;
  }
  if (n > kept) memset(static_cast<void*>(&cells[kept]), 0, sizeof(RValue) * static_cast<size_t>(n - kept));
  height = h;
  return true;
}

bool CDS_Grid::Resize(int32_t w, int32_t h) {
  if (!SizeOk(w, h)) return false;
  if (w == width && w > 0 && cells != nullptr) return ResizeRows(h);
  int64_t n = static_cast<int64_t>(w) * h;
  RValue* fresh = n > 0 ? static_cast<RValue*>(MemAllocClear(sizeof(RValue) * static_cast<size_t>(n))) : nullptr;
  if (n > 0 && fresh == nullptr) return false;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      RValue* old = Cell(x, y);
      if (x < w && y < h) {
        RValue* to = &fresh[static_cast<int64_t>(y) * w + x];
        *to = *old;
        if (RValue_Kind(to) == VALUE_ARRAY && to->pRefArray != nullptr && to->pRefArray->owner == old) {
          to->pRefArray->owner = to;
        }
      } else {
        RValue_Free(old);
      }
    }
  }
  if (cells != nullptr) MemFree(cells);
  cells = fresh;
  capacity = fresh != nullptr ? n : 0;
  width = w;
  height = h;
  return true;
}

void CDS_Grid::SetAll(const RValue* v) {
  for (int32_t x = 0; x < width; ++x)
    for (int32_t y = 0; y < height; ++y) DS_Store(Cell(x, y), v);
}

void CDS_Grid::Assign(const CDS_Grid* source) {
  if (source == this || source == nullptr) return;
  Allocate(source->width, source->height);
  int64_t n = static_cast<int64_t>(width) * height;
  for (int64_t i = 0; i < n; ++i) DS_Store(&cells[i], &source->cells[i]);
}

void CDS_Grid::ApplyAt(int32_t x, int32_t y, const RValue* v, int op) {
  if (Inside(x, y)) DsGrid_ApplyOp(Cell(x, y), v, op);
}

void CDS_Grid::ApplyRegion(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* v, int op) {
  Visit(Region(this, x1, y1, x2, y2), [&](int32_t x, int32_t y) {
    DsGrid_ApplyOp(Cell(x, y), v, op);
    return true;
  });
}

void CDS_Grid::ApplyDisk(double cx, double cy, double r, const RValue* v, int op) {
  VisitDisk(this, cx, cy, r, [&](int32_t x, int32_t y) {
    DsGrid_ApplyOp(Cell(x, y), v, op);
    return true;
  });
}

void CDS_Grid::ApplyGridRegion(const CDS_Grid* source, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t px,
                               int32_t py, int op) {
  Span s = Region(source, x1, y1, x2, y2);
  int64_t sx0 = s.x0, sx1 = s.x1, sy0 = s.y0, sy1 = s.y1, dpx = px, dpy = py;
  if (dpx < 0) {
    sx0 -= dpx;
    dpx = 0;
  }
  if (dpy < 0) {
    sy0 -= dpy;
    dpy = 0;
  }
  int64_t dx = dpx - sx0, dy = dpy - sy0;
  if (sx1 + dx >= width) sx1 = width - 1 - dx;
  if (sy1 + dy >= height) sy1 = height - 1 - dy;
  if (sx0 > sx1 || sy0 > sy1) return;
  // Walking away from the destination reads every source cell of a copy
  // within one grid before it is overwritten.
  int64_t xStep = dpx <= sx0 ? 1 : -1, yStep = dpy <= sy0 ? 1 : -1;
  for (int64_t i = 0; i <= sx1 - sx0; ++i) {
    int64_t sx = xStep > 0 ? sx0 + i : sx1 - i;
    for (int64_t j = 0; j <= sy1 - sy0; ++j) {
      int64_t sy = yStep > 0 ? sy0 + j : sy1 - j;
      int64_t tx = sx + dx, ty = sy + dy;
      if (tx < 0 || ty < 0 || tx >= width || ty >= height) continue;
      if (sx < 0 || sy < 0 || sx >= source->width || sy >= source->height) continue;
      DsGrid_ApplyOp(Cell(static_cast<int32_t>(tx), static_cast<int32_t>(ty)),
                     source->Cell(static_cast<int32_t>(sx), static_cast<int32_t>(sy)), op);
    }
  }
}

double CDS_Grid::GetSum(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const {
  const Span s = Region(this, x1, y1, x2, y2);
  bool objects = false;
  Visit(s, [&](int32_t x, int32_t y) {
    objects = RValue_Kind(Cell(x, y)) == VALUE_OBJECT;
    return !objects;
  });
  double sum = 0;
  if (!objects) {
    Visit(s, [&](int32_t x, int32_t y) {
      sum += Arg_GetReal(Cell(x, y), 0);
      return true;
    });
    return sum;
  }
  // A struct's number is its valueOf, game code that may destroy or resize
  // this grid: the region's values are copied first, and the copies are read
  // in visiting order without touching the grid again.
  // Released however the sum ends (a valueOf that throws leaves from it).
  struct Values : std::vector<RValue> {
    ~Values() {
      for (RValue& v : *this) DS_Release(&v);
    }
  } values;
  // Reserved whole: a copy may own its array, and must not move.
  values.reserve(static_cast<size_t>(s.x1 - s.x0 + 1) * static_cast<size_t>(s.y1 - s.y0 + 1));
  Visit(s, [&](int32_t x, int32_t y) {
    values.emplace_back();
    RValue_MakeReal(&values.back(), 0);
    DS_Store(&values.back(), Cell(x, y));
    return true;
  });
  for (const RValue& v : values) sum += Arg_GetReal(&v, 0);
  return sum;
}

double CDS_Grid::GetMean(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const {
  double sum = 0;
  int64_t n = 0;
  Visit(Region(this, x1, y1, x2, y2), [&](int32_t x, int32_t y) {
    const RValue* c = Cell(x, y);
    if (c->kind == VALUE_REAL) {
      sum += c->val;
      ++n;
    }
    return true;
  });
  return n > 0 ? sum / static_cast<double>(n) : 0;
}

double CDS_Grid::GetDiskSum(double cx, double cy, double r) const {
  double sum = 0;
  VisitDisk(this, cx, cy, r, [&](int32_t x, int32_t y) {
    const RValue* c = Cell(x, y);
    if (c->kind == VALUE_REAL) sum += c->val;
    return true;
  });
  return sum;
}

double CDS_Grid::GetDiskMean(double cx, double cy, double r) const {
  double sum = 0;
  int64_t n = 0;
  VisitDisk(this, cx, cy, r, [&](int32_t x, int32_t y) {
    const RValue* c = Cell(x, y);
    if (c->kind == VALUE_REAL) {
      sum += c->val;
      ++n;
    }
    return true;
  });
  return n > 0 ? sum / static_cast<double>(n) : 0;
}

const RValue* CDS_Grid::GetMax(int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool* mixed) const {
  Span s = Region(this, x1, y1, x2, y2);
  return Choose(this, [&](auto f) { Visit(s, f); }, mixed, [](int c) { return c < 0; });
}

const RValue* CDS_Grid::GetMin(int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool* mixed) const {
  Span s = Region(this, x1, y1, x2, y2);
  return Choose(this, [&](auto f) { Visit(s, f); }, mixed, [](int c) { return c > 0; });
}

const RValue* CDS_Grid::GetDiskMax(double cx, double cy, double r, bool* mixed) const {
  return Choose(this, [&](auto f) { VisitDisk(this, cx, cy, r, f); }, mixed, [](int c) { return c < 0; });
}

const RValue* CDS_Grid::GetDiskMin(double cx, double cy, double r, bool* mixed) const {
  return Choose(this, [&](auto f) { VisitDisk(this, cx, cy, r, f); }, mixed, [](int c) { return c > 0; });
}

bool CDS_Grid::FindValue(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* v, int32_t* fx,
                         int32_t* fy) const {
  bool found = false;
  Visit(Region(this, x1, y1, x2, y2), [&](int32_t x, int32_t y) {
    if (DS_Compare(Cell(x, y), v) != 0) return true;
    *fx = x;
    *fy = y;
    found = true;
    return false;
  });
  return found;
}

bool CDS_Grid::FindValueDisk(double cx, double cy, double r, const RValue* v, int32_t* fx, int32_t* fy) const {
  bool found = false;
  VisitDisk(this, cx, cy, r, [&](int32_t x, int32_t y) {
    if (DS_Compare(Cell(x, y), v) != 0) return true;
    *fx = x;
    *fy = y;
    found = true;
    return false;
  });
  return found;
}

void CDS_Grid::Shuffle() {
  int64_t n = static_cast<int64_t>(width) * height;
  if (n == 0) return;
  for (int64_t k = 8 * n; k > 0; --k) {
    int32_t x1 = static_cast<int32_t>(Random_Int(width));
    int32_t x2 = static_cast<int32_t>(Random_Int(width));
    int32_t y1 = static_cast<int32_t>(Random_Int(height));
    int32_t y2 = static_cast<int32_t>(Random_Int(height));
    if (x1 != x2 || y1 != y2) SwapCells(Cell(x1, y1), Cell(x2, y2));
  }
}

void CDS_Grid::Sort(int32_t column, bool ascending) {
  if (column < 0 || column >= width || height == 0) return;
  std::vector<int32_t> rows(static_cast<size_t>(height));
  for (int32_t i = 0; i < height; ++i) rows[static_cast<size_t>(i)] = i;
  int direction = ascending ? 1 : -1;
  // A merge sort stays inside the array even where mixed kinds make the
  // comparison inconsistent.
  std::stable_sort(rows.begin(), rows.end(), [&](int32_t a, int32_t b) {
    return DS_Compare(Cell(column, a), Cell(column, b)) * direction < 0;
  });
  size_t bytes = sizeof(RValue) * static_cast<size_t>(width) * static_cast<size_t>(height);
  std::vector<unsigned char> scratch(bytes);
  memcpy(scratch.data(), static_cast<void*>(cells), bytes);
  const auto* old = reinterpret_cast<const RValue*>(scratch.data());
  for (int32_t i = 0; i < height; ++i) {
    int32_t from = rows[static_cast<size_t>(i)];
    if (from == i) continue;
    memcpy(static_cast<void*>(Cell(0, i)), &old[static_cast<int64_t>(from) * width],
           sizeof(RValue) * static_cast<size_t>(width));
    Array_RelocateOwners(Cell(0, i), reinterpret_cast<uintptr_t>(Cell(0, from)), width);
  }
}

char* CDS_Grid::Write() const {
  MemoryStream s;
  s.WriteInt32(kGridVersion);
  s.WriteInt32(width);
  s.WriteInt32(height);
  for (int32_t x = 0; x < width; ++x)
    for (int32_t y = 0; y < height; ++y) DS_WriteValue(&s, Cell(x, y));
  return DS_StreamText(&s);
}

bool CDS_Grid::Read(const char* text, bool legacy) {
  MemoryStream s;
  DS_TextStream(text, &s);
  int32_t version = s.ReadInt32();
  if (version != kGridVersion && version != kGridOld) return false;
  int32_t w = s.ReadInt32();
  int32_t h = s.ReadInt32();
  if (!SizeOk(w, h) || !DS_CountFits(&s, static_cast<int64_t>(w) * h, legacy ? 16 : 4)) return false;
  int mode = legacy ? DS_READ_LEGACY : (version == kGridOld ? DS_READ_VERSION1 : DS_READ_CURRENT);
  CDS_Grid fresh(w, h);
  for (int32_t x = 0; x < fresh.width; ++x)
    for (int32_t y = 0; y < fresh.height; ++y)
      if (!DS_ReadValue(fresh.Cell(x, y), &s, mode)) return false;
  std::swap(cells, fresh.cells);
  std::swap(capacity, fresh.capacity);
  std::swap(width, fresh.width);
  std::swap(height, fresh.height);
  return true;
}
