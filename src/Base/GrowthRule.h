// The growth rule of the runtime's growing blocks (text buffers, tables of
// records): half again, worked out in 64 bits. A block of a 32-bit capacity
// that holds a third of that range or more would otherwise wrap to a negative
// size (or one past 2^63 once widened) on its next growth.
#pragma once

#include <cstdint>

// The capacity for a block of capacity `current` that must hold `needed`:
// current x 3 / 2, or needed x 3 / 2 when that is still short of needed, cut
// to `limit` (which keeps it within the caller's 32-bit field) but never below
// needed. -1 when needed itself is past the limit: the block cannot grow.
constexpr int64_t Growth_HalfAgain(int64_t current, int64_t needed, int64_t limit) {
  if (needed > limit) return -1;
  int64_t capacity = current * 3 / 2;
  if (capacity < needed) capacity = needed * 3 / 2;
  if (capacity > limit) capacity = limit;
  return capacity < needed ? needed : capacity;
}
