// The tiles of one direction of a tiled draw that can be seen.
//
// Tiles lie side by side from `start`, `step` apart, `count` of them. One at
// least a pixel wide is always drawn. A narrower one shows only where a pixel
// centre (a whole coordinate plus one half) falls inside it, and each centre
// falls in exactly one tile of the run, so only the tile under each centre is
// drawn: the others cover no centre and draw nothing. The work is then bounded
// by the pixels of the region, not by how small the tiles are (a scale of
// 0.00001 asked for billions of tiles).
#pragma once

#include <cmath>
#include <cstdint>

// The number of tiles a tiled draw may ask for in one direction: the region
// over the tile size, past which the count means nothing more.
inline int64_t Tiling_Count(double span, double step) {
  if (!(step > 0.0) || !(span > 0.0)) return 0;
  const double n = std::ceil(span / step);
  return n < 9.0e15 ? static_cast<int64_t>(n) : static_cast<int64_t>(9.0e15);
}

// Calls visit(i) for each tile i in [0, count) that can be seen, in order.
template <typename Visit>
void Tiling_EachVisible(double start, double step, int64_t count, Visit visit) {
  if (count <= 0) return;
  if (!(step < 1.0)) {
    for (int64_t i = 0; i < count; ++i) visit(i);
    return;
  }
  if (!(step > 0.0) || !std::isfinite(start)) return;
  const double end = start + static_cast<double>(count) * step;
  double centre = std::floor(start) + 0.5;
  if (centre < start) centre += 1.0;
  int64_t last = -1;
  for (; centre < end; centre += 1.0) {
    const double at = std::floor((centre - start) / step);
    if (!(at >= 0.0)) continue;
    const int64_t i = at < static_cast<double>(count) ? static_cast<int64_t>(at) : count - 1;
    if (i == last) continue;
    last = i;
    visit(i);
  }
}

// How many tiles Tiling_EachVisible visits.
inline int64_t Tiling_VisibleCount(double start, double step, int64_t count) {
  if (count <= 0) return 0;
  if (!(step < 1.0)) return count;
  int64_t n = 0;
  Tiling_EachVisible(start, step, count, [&n](int64_t) { ++n; });
  return n;
}
