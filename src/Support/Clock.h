// The runner's one clock: monotonic microseconds since Timing_Init, safe to
// read from any thread, never decreasing. Frame pacing, the collector's
// thread, the profiler, time-outs and the sound devices all read it.
#pragma once

#include <cstdint>

// Sets the base so that Timing_Now starts near 0 (early initialisation).
void Timing_Init();
int64_t Timing_Now();
// The base of Timing_Now in raw monotonic microseconds, kept as the start time.
int64_t Timing_StartTime();

// Waits the given microseconds: 1 ms sleeps while more than 1000 us remain,
// then a spin on the clock for the rest, so a frame ends close to its deadline.
void Timing_Wait(int64_t microseconds);
void Timing_Sleep(int64_t microseconds);
