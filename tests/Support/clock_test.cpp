#include <gtest/gtest.h>

#include "Support/Clock.h"

TEST(Clock, StartsNearZeroAndNeverGoesBack) {
  Timing_Init();
  int64_t first = Timing_Now();
  EXPECT_GE(first, 0);
  // Since the start, not since boot: a generous bound, as a loaded machine
  // (a sanitizer build under a load of 20 took 1.3 ms) may preempt between
  // the two calls.
  EXPECT_LT(first, 100000);
  EXPECT_GT(Timing_StartTime(), 0);
  int64_t previous = first;
  for (int i = 0; i < 100000; ++i) {
    int64_t now = Timing_Now();
    ASSERT_GE(now, previous);
    previous = now;
  }
}

// Lower bounds only: a wait may overshoot on a busy machine, never undershoot.
TEST(Clock, WaitsLastAtLeastTheTimeAsked) {
  Timing_Init();
  for (int64_t asked : {0, 500, 1000, 3500}) {
    int64_t before = Timing_Now();
    Timing_Wait(asked);
    EXPECT_GE(Timing_Now() - before, asked) << asked;
  }
  int64_t before = Timing_Now();
  Timing_Sleep(2000);
  EXPECT_GE(Timing_Now() - before, 2000);
}
