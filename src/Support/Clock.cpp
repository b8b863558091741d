// Monotonic clock and waits.
#include "Support/Clock.h"

#include <time.h>
#include <unistd.h>

#include <atomic>

namespace {

// Measures time from a base set by Timing_Init, and builds its waits on that same clock.
std::atomic<int64_t> g_base{0};
std::atomic<int64_t> g_start{0};

int64_t RawMicroseconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // For example, 2 s and 500000 ns give 2000500.
  return static_cast<int64_t>((static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec)) / 1000.0);
}

}  // namespace

void Timing_Init() {
  int64_t now = RawMicroseconds();
  g_base.store(now);
  g_start.store(now);
}

int64_t Timing_Now() { return RawMicroseconds() - g_base.load(std::memory_order_relaxed); }

int64_t Timing_StartTime() { return g_start.load(); }

void Timing_Wait(int64_t microseconds) {
  int64_t last = Timing_Now();
  int64_t remaining = microseconds;
  while (remaining > 1000) {
    usleep(1000);
    int64_t now = Timing_Now();
    // Subtracts the time really slept, since usleep may overrun: 2500 less 1100 leaves 1400.
    remaining -= now - last;
    last = now;
  }
  // The scheduler's wake-up slack is larger than what is left: spin it out.
  const int64_t deadline = last + remaining;
  // After an overrun the deadline has already passed and the loop ends at once.
  while (Timing_Now() < deadline) {
  }
}

void Timing_Sleep(int64_t microseconds) { Timing_Wait(microseconds); }
