// The frame tick: one pass of the main loop. It paces the game to its target
// rate (the room speed, or the game speed of second-generation games), counts
// frames per second, ticks audio, brackets the frame step with the frame begin
// and end of the graphics back end, then acts on the room-change code: end the
// game, restart it, load a saved game or go to another room. Run_Start opens
// the main loop at the end of start-up.
//
// Invariants:
// - The wait is measured from when the previous wait was due to end (its
//   real end when it ended a whole frame late or more), so the work of a
//   frame and a sleep's late wake-up count against the budget; it is never
//   negative and never more than one second.
// - A game with no speed set runs at 60 frames a second, second-generation
//   games included.
// - A target rate below 1 (a room speed of 0, or a game speed below 1) is run
//   as 1: the tick never divides by zero or spins. A room speed below 1 is
//   raised to 1 in the room itself; the console says so once per run.
// - A clock that goes back resets the frame start and the second start.
#pragma once

#include <cstdint>

struct FrameTiming {
  int64_t frameStart;   // when the previous wait ended
  int64_t tickTime;     // when this tick began
  int64_t elapsed;      // tickTime - frameStart
  int64_t wait;         // the wait of this tick, 0..1,000,000
  int64_t secondStart;  // start of the fps counter's current second
  int32_t frameCount;   // frames counted in the current second
  int32_t fps;          // frames counted in the last whole second
  int32_t targetRate;   // the rate this tick paces to
  int64_t lastStepTime; // start of the last frame step
};
extern FrameTiming g_FrameTiming;

// Flags of the main loop.
extern bool g_DebuggerPause;     // a debugger holds the game: no step, no room change
// The runner's pause: while set the tick runs no frame step (as the debugger
// pause). A platform service that pauses the application sets it; the pause
// event's end (PauseEvent_Set(false)) clears it unless the runner runs in
// debug mode or a remote debugger is connected.
extern bool Runner_Paused;
extern bool g_FrameWaitEnabled;  // the debugger link may switch the wait off
extern bool g_DrawEnabled;       // draw_enable_drawevent
extern int32_t g_ResizeCountdown;  // frames until the display is reset after a size change

constexpr int32_t kDefaultFrameRate = 60;

// The rate the tick paces to: the game speed (second-generation games) or the
// room speed, 60 without a room or a set game speed.
int32_t Frame_TargetRate();
// The wait in microseconds for a rate and the time already spent in the frame.
int64_t Frame_ComputeWait(int32_t rate, int64_t elapsed);

// One tick; returns the target rate after it (60 when the run is ending).
int32_t Frame_Tick();
// The last start-up step: starts the game's first room and opens the main loop.
void Run_Start();
// Puts the timing and the flags back to their start values (start of a run).
void Frame_Reset();
