// The frame an image index picks out of `count` frames: the index truncated
// toward zero, then wrapped into 0..count-1. The wrap is taken in double
// before anything becomes an integer, so an index past the 32-bit range keeps
// its place in the cycle; one that is not a finite number picks frame 0, as
// does any index without frames.
#pragma once

#include <cmath>
#include <cstdint>

inline int32_t Frame_Wrap(double index, int32_t count) {
  if (count <= 0 || !std::isfinite(index)) return 0;
  double f = std::fmod(std::trunc(index), static_cast<double>(count));
  if (f < 0.0) f += count;
  return static_cast<int32_t>(f);
}
