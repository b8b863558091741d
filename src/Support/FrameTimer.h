// The frame timer behind the frame tick's delta time. At a fixed rate every
// tick advances by exactly 1/fps seconds (truncated to microseconds) whatever
// the real time, so a fixed-rate game is deterministic; at real time (rate 0
// or below) a tick measures the clock. Main thread only.
#pragma once

#include <cstdint>

struct FrameTimer {
  int64_t total;   // microseconds accumulated while not paused
  int64_t last;    // time of the last tick
  bool paused;
  double fixedRate;  // frames per second; 0 or below: real time
  int64_t delta;   // microseconds between the last two ticks
};

// The runner's frame timer: reset at start-up, retimed by the game start and
// the game-speed settings.
extern FrameTimer GlobalFrameTimer;

// The game header's second-generation flag (header word 11 above 1), stored by
// the header loader; message texts keep their '#' characters when it is set.
extern bool FrameTimerGameFlag;

// The speed the frame tick runs a game at when no speed is set, and so the
// speed the timer reports before it has measured a frame.
constexpr double kFrameTimerDefaultFps = 60.0;

void FrameTimer_Reset(FrameTimer* timer);
void FrameTimer_SetFps(FrameTimer* timer, double fps);
void FrameTimer_Tick(FrameTimer* timer);
double FrameTimer_GetFps(const FrameTimer* timer);
// The same truncated to a whole rate; a speed past the 32-bit range (3e9
// frames a second, or a tiny frame time) is the range's top, not a wrapped
// negative rate.
int32_t FrameTimer_GetWholeFps(const FrameTimer* timer);
