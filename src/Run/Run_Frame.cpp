// The frame tick and the opening of the main loop.
#include "Run/Run_Frame.h"

#include "Run/Run_SaveState.h"

#include <cstdio>

#include "Base/Console.h"
#include "Code/Code_Args.h"
#include "Code/Code_Services.h"
#include "Code/Variable_GameLinks.h"
#include "Platform/MemoryManager.h"
#include "Room/Room_Main.h"
#include "Run/Run_Command.h"
#include "Run/Run_Room.h"
#include "Run/Run_Services.h"
#include "Run/Run_Step.h"
#include "Run/Startup_State.h"
#include "Support/FrameTimer.h"
#include "Support/RoomChangeCode.h"

FrameTiming g_FrameTiming = {};
bool g_DebuggerPause = false;
bool Runner_Paused = false;
bool g_FrameWaitEnabled = true;
bool g_DrawEnabled = true;
int32_t g_ResizeCountdown = 0;

namespace {

constexpr int64_t kSecond = 1000000;
constexpr uint32_t kWaitBarColour = 0xFF804040;

bool g_slowRateReported = false;

void ReportSlowRate(int32_t asked) {
  if (g_slowRateReported) return;
  g_slowRateReported = true;
  ReleaseConsole.Output("Frame rate %d is below 1: the game runs at 1 frame per second\n", asked);
}

void ClearInput() {
  if (Code_Services().inputClearAll != nullptr) Code_Services().inputClearAll();
}

bool Profiling() { return Code_Services().profilerOn != nullptr && Code_Services().profilerOn(); }

void Wait(int64_t microseconds) {
  const RunFrameHooks& hooks = Run_FrameHooks();
  if (hooks.barBegin != nullptr) hooks.barBegin(kWaitBarColour, "TimingWait");
  bool profiling = Profiling() && Code_Services().profilerPush != nullptr && Code_Services().profilerPop != nullptr;
  if (profiling) Code_Services().profilerPush(6, 20);  // RoomSpeedSync
  Run_Clock().sleep(microseconds);
  if (profiling) Code_Services().profilerPop();
  if (hooks.barEnd != nullptr) hooks.barEnd();
}

void CountFrame(int64_t now) {
  FrameTiming& t = g_FrameTiming;
  if (now < t.secondStart) t.secondStart = now;
  if (now / kSecond > t.secondStart / kSecond) {
    t.fps = t.frameCount;
    t.frameCount = 1;
    t.secondStart = now;
  } else {
    ++t.frameCount;
  }
  g_GameRun.fps = t.fps;
}

void DebugTick() {
  if (GameLinks().debuggerTick != nullptr) GameLinks().debuggerTick();
}

// Ends the main loop after this tick.
int32_t EndRun() {
  g_Running = false;
  return kDefaultFrameRate;
}

}  // namespace

int32_t Frame_TargetRate() {
  if (FrameTimerGameFlag) {
    if (!(GlobalFrameTimer.fixedRate > 0.0)) return kDefaultFrameRate;  // none set, or NaN
    int32_t rate = FrameTimer_GetWholeFps(&GlobalFrameTimer);
    if (rate < 1) {
      ReportSlowRate(rate);
      rate = 1;
    }
    return rate;
  }
  if (g_RunRoom == nullptr) return kDefaultFrameRate;
  if (g_RunRoom->speed < 1) {
    ReportSlowRate(g_RunRoom->speed);
    g_RunRoom->speed = 1;
  }
  return g_RunRoom->speed;
}

int64_t Frame_ComputeWait(int32_t rate, int64_t elapsed) {
  if (rate < 1) rate = 1;
  float wait = 1000000.0f / static_cast<float>(rate) - static_cast<float>(elapsed);
  if (wait < 0.0f) wait = 0.0f;
  int64_t whole = static_cast<int64_t>(wait);
  return whole > kSecond ? kSecond : whole;
}

void Frame_Reset() {
  g_FrameTiming = FrameTiming{};
  g_FrameTiming.targetRate = kDefaultFrameRate;
  g_DebuggerPause = false;
  Runner_Paused = false;
  g_FrameWaitEnabled = true;
  g_DrawEnabled = true;
  g_ResizeCountdown = 0;
  g_slowRateReported = false;
}

int32_t Frame_Tick() {
  FrameTiming& t = g_FrameTiming;
  const RunFrameHooks& hooks = Run_FrameHooks();
  ScratchText_Reset();
  int64_t profilerOverhead = hooks.profilerBeginFrame != nullptr ? hooks.profilerBeginFrame() : 0;
  MemoryManager_CountFrame();

  t.tickTime = Run_Clock().now();
  if (t.tickTime < t.frameStart) t.frameStart = t.tickTime;
  if (FrameTimerGameFlag) FrameTimer_Tick(&GlobalFrameTimer);
  t.targetRate = Frame_TargetRate();
  t.elapsed = t.tickTime - t.frameStart;
  if (Profiling()) t.elapsed -= profilerOverhead;
  t.wait = Frame_ComputeWait(t.targetRate, t.elapsed);
  if (g_FrameWaitEnabled) Wait(t.wait);

  int64_t now = Run_Clock().now();
  // The next frame's budget runs from when this wait was due to end, so a
  // sleep that wakes late shortens the next wait and the rate holds. Lateness
  // of a whole frame or more (a stall) is not made up.
  int64_t due = t.tickTime + t.wait;
  int64_t late = now - due;
  t.frameStart = g_FrameWaitEnabled && late >= 0 && late < kSecond / t.targetRate ? due : now;
  CountFrame(now);

  if (hooks.soundTick != nullptr) hooks.soundTick();

  if (!g_DebuggerPause && !Runner_Paused) {
    if (g_ResizeCountdown >= 2) {
      --g_ResizeCountdown;
    } else if (g_ResizeCountdown == 1) {
      if (hooks.resetDisplay != nullptr) hooks.resetDisplay();
      g_ResizeCountdown = 0;
    }
    if (hooks.startFrame != nullptr) hooks.startFrame();
    bool profiling = Profiling() && hooks.profilerBeginStep != nullptr && hooks.profilerEndStep != nullptr;
    if (profiling) hooks.profilerBeginStep();
    DoAStep();
    if (profiling) hooks.profilerEndStep();
    if (hooks.drawVirtualKeys != nullptr) hooks.drawVirtualKeys();
    if (hooks.endFrame != nullptr) hooks.endFrame(g_RoomChangeCode < 0 && g_DrawEnabled);

    if (GameChange_Pending()) {
      g_RoomChangeCode = ROOM_CHANGE_ABORT_GAME;
      return EndRun();
    }
    // A room change or load the game asked for after the debugger's restart
    // has replaced that restart: the game may end itself again.
    if (g_RoomChangeCode != ROOM_CHANGE_NONE && g_RoomChangeCode != ROOM_CHANGE_RESTART_GAME)
      g_DebuggerRestartPending = false;
    switch (g_RoomChangeCode) {
      case ROOM_CHANGE_NONE:
        break;
      case ROOM_CHANGE_END_GAME:
      case ROOM_CHANGE_ABORT_GAME:
        return EndRun();
      case ROOM_CHANGE_LOAD_GAME:
        // The requested file is read and queued; the next step applies it.
        g_RoomChangeCode = ROOM_CHANGE_NONE;
        ClearInput();
        if (SaveState_RequestedFile() != nullptr) Game_LoadFromFile(SaveState_RequestedFile());
        SaveState_SetRequestedFile(nullptr);
        break;
      case ROOM_CHANGE_RESTART_GAME:
        Game_EndRun();
        // The new run ends itself as any run does.
        g_DebuggerRestartPending = false;
        Game_StartRun();
        if (Run_FrameHooks().gameRestarted != nullptr) Run_FrameHooks().gameRestarted();
        break;
      default:
        if (g_RoomChangeCode >= 0) Room_Switch(g_RoomChangeCode);
        else g_RoomChangeCode = ROOM_CHANGE_NONE;  // no such code: nothing to act on
        break;
    }
  }
  if (hooks.profilerEndFrame != nullptr) hooks.profilerEndFrame();
  DebugTick();
  // What the frame printed reaches a console that is a pipe (a launcher, a
  // log being followed) by the end of the frame, not when the buffer fills.
  fflush(stdout);
  return Frame_TargetRate();
}

void Run_Start() {
  if (!g_Running) {
    g_Running = true;
    Game_StartRun();
  }
  // A window closed before the run got here (during a dialog the first room's
  // Create events opened, or earlier in start-up) still ends the game: the
  // main loop then runs no frame and the pass shuts down. Setting the flag
  // again without looking would lose that close, and the game would run on.
  g_Running = !g_CloseRequested;
  g_DebuggerPause = false;

  int64_t now = Run_Clock().now();
  g_FrameTiming.frameStart = g_FrameTiming.secondStart = now;
  g_FrameTiming.fps = 0;
  g_FrameTiming.frameCount = 0;

  ReleaseConsole.Output("**********************************.\n");
  ReleaseConsole.Output("Entering main loop.\n");
  ReleaseConsole.Output("**********************************.\n");
  // Whoever watches the console (a terminal, a pipe) sees the start at once.
  fflush(stdout);
  MemoryManager_OnMainLoopStart();
  g_FrameTiming.lastStepTime = Run_Clock().now();
}
