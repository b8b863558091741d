/*
 * Pins the two ways a frame timer advances. With a rate set, each tick adds a fixed step in
 * microseconds whatever the clock says; with rate 0 it measures the time since the last tick.
 */
#include <gtest/gtest.h>

#include "Support/Clock.h"
#include "Support/FrameTimer.h"

TEST(FrameTimer, FixedRateTicksExactFrames) {
  FrameTimer timer;
  FrameTimer_SetFps(&timer, 60);
  int64_t start = timer.last;
  for (int i = 0; i < 10; ++i) {
    FrameTimer_Tick(&timer);
    // 1000000 / 60 is cut to 16666, so ten ticks total 166660 and not 166666.
    EXPECT_EQ(16666, timer.delta);
  }
  EXPECT_EQ(166660, timer.total);
  EXPECT_EQ(start + 166660, timer.last);
  EXPECT_EQ(60.0, FrameTimer_GetFps(&timer));
}

TEST(FrameTimer, PausedTimerKeepsItsTotal) {
  FrameTimer timer;
  FrameTimer_SetFps(&timer, 30);
  FrameTimer_Tick(&timer);
  timer.paused = true;
  FrameTimer_Tick(&timer);
  // The paused tick adds nothing, and delta keeps the value of the tick before.
  EXPECT_EQ(33333, timer.delta);
  EXPECT_EQ(33333, timer.total);
}

TEST(FrameTimer, RealTimeMeasuresFromTheReset) {
  FrameTimer timer;
  FrameTimer_SetFps(&timer, 0);
  // No tick yet: the speed the frame tick runs such a game at.
  EXPECT_EQ(kFrameTimerDefaultFps, FrameTimer_GetFps(&timer));
  int64_t reset = timer.last;
  Timing_Wait(2000);
  FrameTimer_Tick(&timer);
  EXPECT_GE(timer.delta, 2000);
  EXPECT_EQ(timer.last - reset, timer.delta);
  EXPECT_EQ(timer.delta, timer.total);
  EXPECT_DOUBLE_EQ(1000000.0 / static_cast<double>(timer.delta), FrameTimer_GetFps(&timer));
}
