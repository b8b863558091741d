// The frame profiler: marks opened and closed around built-in calls, code
// units and named engine steps, kept as a call tree with call counts and
// times. Its own cost is measured and left out of every time it reports.
// Results go to a report file every few seconds ("-profiledump") and to the
// remote debugger with each status reply. Main thread only.
//
// Invariants:
// - Push and Pop allocate nothing once the mark stack and the node table are
//   big enough; a node is found by walking the current node's children.
// - Node 0 is the root; every other node is reachable from it through first
//   child and next sibling links.
// - Marks are taken only while the active flag is set; callers test
//   Profiler_Active() before every push and pop.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class IBuffer;

// Mark kinds.
constexpr int PROFILE_BUILTIN = 0;
constexpr int PROFILE_CODE = 1;
constexpr int PROFILE_ENGINE = 6;

// Engine step numbers (mark kind 6).
enum ProfileStep : int {
  PROFILE_HandleCollision = 0,
  PROFILE_Collision_Instance,
  PROFILE_Compute_BoundingBox,
  PROFILE_PreciseCollision,
  PROFILE_HandleStep,
  PROFILE_HandleInstanceMovement,
  PROFILE_PhysicsWorldUpdate,
  PROFILE_UpdateActiveLists,
  PROFILE_HandleAlarm,
  PROFILE_HandleMouse,
  PROFILE_HandleOther,
  PROFILE_ParticleSystem_UpdateAll,
  PROFILE_DrawRoom,
  PROFILE_DrawTheRoom,
  PROFILE_GraphicsFlush,
  PROFILE_SpriteDraw,
  PROFILE_SpriteDrawSimple,
  PROFILE_SoundTick,
  PROFILE_ProcessMessages,
  PROFILE_Mainloop_Process,
  PROFILE_RoomSpeedSync,
  PROFILE_DoAStep,
  PROFILE_RoundTrip,
  PROFILE_ProfileCode,
  PROFILE_TickDebugger,
  PROFILE_Start_Frame,
  PROFILE_End_Frame,
  PROFILE_STEP_COUNT
};
const char* Profiler_StepName(int step);  // null outside 0..26

struct ProfileNode {
  uint32_t key;  // kind << 28 | id & 0x0FFFFFFF
  uint64_t calls;
  int64_t time;
  int32_t firstChild;
  int32_t nextSibling;
  int32_t frameTime;
};

// Marks are taken only while this is set.
extern bool g_ProfilerActive;
inline bool Profiler_Active() { return g_ProfilerActive; }

// Starts the profiler: with a file name (copied) it writes its report there
// every `seconds` seconds and captures at once; without one it waits for the
// debugger to switch capture on. A name without a directory goes to the save area.
void Profiler_Init(const char* file, int seconds);
bool Profiler_Initialised();
void Profiler_BeginFrame();
void Profiler_EndFrame();
void Profiler_BeginStep();
void Profiler_EndStep();
void Profiler_Push(int kind, int id);
void Profiler_Pop();
// One call of `microseconds` under the current node (when active).
void Profiler_AddSample(int kind, int id, int64_t microseconds);
void Profiler_SetSuspended(bool suspended);
void Profiler_SetCaptureEnabled(bool on);
bool Profiler_CaptureEnabled();
// The profile block of the debugger's status reply; starts a new window.
void Profiler_SendData(IBuffer* reply);
// Counters and the tree back to the root alone.
void Profiler_Reset();
// The profiler's time of the previous frame, handed to the frame tick once
// per frame by Profiler_BeginFrame (0 when not capturing).
int64_t Profiler_TakeOverhead();
// Writes the report now (file mode only).
void Profiler_WriteReport();
// End of the run: the final report in file mode.
void Profiler_EndRun();
void Profiler_Free();

// Read access for tests and the report.
const std::vector<ProfileNode>& Profiler_Nodes();
int32_t Profiler_CurrentNode();
int32_t Profiler_FrameCount();
int32_t Profiler_StackDepth();
const std::string& Profiler_FileName();
// The clock (monotonic microseconds); null puts the runner's clock back.
void Profiler_SetClock(int64_t (*now)());
// The report's game name (the "-game" value) and the per-frame records.
void Profiler_SetGameName(const char* name);
const std::vector<uint32_t>& Profiler_FrameRecords();
