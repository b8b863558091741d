// Frame timer.
#include "Support/FrameTimer.h"

#include "Support/Clock.h"

namespace {

struct ResetAtStart {
  ResetAtStart() { FrameTimer_Reset(&GlobalFrameTimer); }
};

}  // namespace

FrameTimer GlobalFrameTimer;
bool FrameTimerGameFlag = false;
static ResetAtStart g_resetAtStart;

// fixedRate is left as it is, which lets FrameTimer_SetFps store the rate first and then reset.
void FrameTimer_Reset(FrameTimer* timer) {
  timer->total = 0;
  timer->delta = 0;
  timer->paused = false;
  timer->last = Timing_Now();
}

void FrameTimer_SetFps(FrameTimer* timer, double fps) {
  timer->fixedRate = fps;
  FrameTimer_Reset(timer);
}

void FrameTimer_Tick(FrameTimer* timer) {
  // At a fixed 60 the step is 16666 microseconds, added to the last tick and not to the clock.
  int64_t now = timer->fixedRate > 0 ? timer->last + static_cast<int64_t>((1.0 / timer->fixedRate) * 1000000.0)
                                     : Timing_Now();
  timer->delta = now - timer->last;
  // While paused, last still moves on, so the pause is not added to total afterwards.
  if (!timer->paused) timer->total += timer->delta;
  timer->last = now;
}

double FrameTimer_GetFps(const FrameTimer* timer) {
  if (timer->fixedRate > 0) return timer->fixedRate;
  // Right after a reset delta is 0, and dividing by it would give no usable rate.
  if (timer->delta < 1) return kFrameTimerDefaultFps;
  return 1000000.0 / static_cast<double>(timer->delta);
}

int32_t FrameTimer_GetWholeFps(const FrameTimer* timer) {
  const double fps = FrameTimer_GetFps(timer);
  // Casting a double outside the int32_t range is undefined in C++, so both bounds are tested
  // first.
  if (!(fps < 2147483647.0)) return INT32_MAX;
  return fps > -2147483648.0 ? static_cast<int32_t>(fps) : INT32_MIN;
}
