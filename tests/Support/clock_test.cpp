#include <gtest/gtest.h>

#include "Support/Clock.h"

TEST(Clock, StartsNearZeroAndNeverGoesBack) {
  Timing_Init();
  int64_t first = Timing_Now();
  EXPECT_GE(first, 0);
  EXPECT_LT(first, 1000);  // a generous bound for a loaded machine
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
