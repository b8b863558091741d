// The frame step and its step, alarm and timeline passes.
#include "Run/Run_Step.h"

#include <vector>

#include "Code/Code_Services.h"
#include "Run/Run_SaveState.h"

#include "Code/Code_Error.h"
#include "Code/Variable_GameLinks.h"
#include "Javascript/GC_Collector.h"
#include "Object/Object_Event.h"
#include "Room/Room_Main.h"
#include "Run/Run_Async.h"
#include "Run/Run_Collision.h"
#include "Run/Run_Frame.h"
#include "Run/Run_Pending.h"
#include "Run/Run_Services.h"
#include "TimeLine/TimeLine.h"

int32_t g_RoomFrameCounter = 0;

namespace {

// Timing-bar colours of the step's phases.
constexpr uint32_t kBarCollector = 0xFF808080;
constexpr uint32_t kBarInput = 0xFF00FF00;
constexpr uint32_t kBarUpdate = 0xFF0000FF;
constexpr uint32_t kBarDraw = 0xFF00FFFF;
constexpr uint32_t kBarScroll = 0xFF008080;

// A phase's timing bar, closed on every way out of the phase.
class PhaseBar {
 public:
  PhaseBar(uint32_t colour, const char* label) {
    if (Run_FrameHooks().barBegin != nullptr) Run_FrameHooks().barBegin(colour, label);
  }
  ~PhaseBar() {
    if (Run_FrameHooks().barEnd != nullptr) Run_FrameHooks().barEnd();
  }
  PhaseBar(const PhaseBar&) = delete;
  PhaseBar& operator=(const PhaseBar&) = delete;
};

// Applies the pending lists; true when the step must end (a room change).
bool ApplyAndCheck() {
  UpdateActiveLists();
  return g_RoomChangeCode != ROOM_CHANGE_NONE;
}

// The Update walk: previous positions, animation, and what the later phases
// need to know of the room.
struct UpdateWalk {
  bool anyTimeline = false;
  bool anyPath = false;
};

// A pass like the event passes: an instance made during it (by an Animation
// End event) is first stepped in the next frame, as one made in any later
// event of this frame is. Stepped here, it would end its own animation in the
// walk that made it, and an Animation End that makes a copy of its instance
// would feed the walk for ever.
UpdateWalk WalkForUpdate(CRoom* room) {
  UpdateWalk walk;
  const uint64_t start = EventPass_Begin();
  for (CInstance* instance = room->active.head; instance != nullptr;) {
    CInstance* next = instance->nextInRoom;
    if (instance->createdStamp > start) {
      instance = next;
      continue;
    }
    instance->i_xprevious = instance->i_x;
    instance->i_yprevious = instance->i_y;
    if (instance->path != nullptr) {
      instance->path->positionPrevious = instance->path->position;
      if (instance->path->pathIndex >= 0) walk.anyPath = true;
    }
    if ((instance->instanceFlags & INSTANCE_TIMELINE_RUNNING) != 0) walk.anyTimeline = true;
    Instance_AnimationStep(instance);
    instance = next;
  }
  return walk;
}

// The Update phase; false when a room change ended it early.
bool UpdatePhase() {
  PhaseBar bar(kBarUpdate, "Update");
  CRoom* room = g_RunRoom;
  UpdateWalk walk = room != nullptr ? WalkForUpdate(room) : UpdateWalk{};
  if (room != nullptr) room->ScrollLayers();

  HandleStep(1);
  if (ApplyAndCheck()) return false;
  if (Run_FrameHooks().networkPoll != nullptr) Run_FrameHooks().networkPoll();
  if (Run_FrameHooks().steamProcess != nullptr) Run_FrameHooks().steamProcess();
  if (ApplyAndCheck()) return false;
  if (walk.anyTimeline) HandleTimelines();
  if (ApplyAndCheck()) return false;
  HandleAlarm();
  if (ApplyAndCheck()) return false;
  Input_HandleKeyboard();
  if (ApplyAndCheck()) return false;
  if (ApplyAndCheck()) return false;
  HandleMouse();
  if (ApplyAndCheck()) return false;
  HandleStep(0);
  if (ApplyAndCheck()) return false;
  bool physicsRoom = HandleInstanceMovement(walk.anyPath);
  if (ApplyAndCheck()) return false;
  HandleOther();
  if (ApplyAndCheck()) return false;
  HandleAsyncEvents();
  if (ApplyAndCheck()) return false;
  if (!physicsRoom) {
    HandleCollision();
    if (ApplyAndCheck()) return false;
  }
  HandleStep(2);
  if (ApplyAndCheck()) return false;
  if (Run_ParticleHooks().updateAll != nullptr) Run_ParticleHooks().updateAll();
  return true;
}

void PerformMoment(CInstance* instance, int32_t timeline, int32_t moment) {
  PerformTimelineMoment(instance, instance, timeline, moment);
}

// The times of the moments a step runs, as they were when the step began.
// Moments are found again by time before each runs: one that an earlier
// moment cleared is passed over, one it added waits for a later step, and
// moments that shift along the list as others come and go each run once.
class MomentTimes {
 public:
  void Add(int32_t time) {
    if (count_ < kInline) inline_[count_] = time;
    else more_.push_back(time);
    ++count_;
  }
  int32_t size() const { return count_; }
  int32_t operator[](int32_t i) const { return i < kInline ? inline_[i] : more_[size_t(i - kInline)]; }

 private:
  static constexpr int32_t kInline = 8;
  int32_t inline_[kInline];
  int32_t count_ = 0;
  std::vector<int32_t> more_;
};

void PerformMoments(CInstance* instance, int32_t timeline, const MomentTimes& times) {
  for (int32_t i = 0; i < times.size(); ++i) {
    const CTimeLine* line = TimeLine_Get(timeline);
    if (line == nullptr) return;
    const int32_t moment = line->FindMoment(times[i]);
    if (moment >= 0) PerformMoment(instance, timeline, moment);
  }
}

// The moments of one instance's timeline for this step, then its position.
void StepTimeline(CInstance* instance, InstancePath* record, const CTimeLine* line) {
  double p = record->timelinePosition;
  double s = record->timelineSpeed;
  int32_t timeline = record->timelineIndex;
  MomentTimes times;
  if (s > 0) {
    int32_t end = line->FirstMomentFrom(p + s);
    for (int32_t m = line->FirstMomentFrom(p); m < end; ++m) times.Add(line->GetTime(m));
  } else if (s < 0) {
    // The moments passed going back are those after p + s up to p, every one
    // of them, as going forward. Stopping at the first moment at or after
    // p + s instead would skip moments the step passes: from 4 at speed -1.5
    // over moments 1 to 4, moment 3 (and later moment 1) never ran.
    int32_t end = line->LastMomentUpTo(p + s);
    for (int32_t m = line->LastMomentUpTo(p); m > end; --m) times.Add(line->GetTime(m));
  } else {
    int32_t end = line->FirstMomentFrom(p);
    for (int32_t m = line->FirstMomentFrom(record->timelineStepPosition); m < end; ++m)
      times.Add(line->GetTime(m));
  }
  PerformMoments(instance, timeline, times);
  // The moments may have destroyed the record's timeline or moved the position.
  record = instance->path;
  if (record == nullptr) return;
  if (static_cast<double>(record->timelinePosition) == static_cast<float>(p))
    record->timelinePosition = static_cast<float>(p + s);
  record->timelineStepPosition = static_cast<float>(p);
  if ((instance->instanceFlags & INSTANCE_TIMELINE_LOOP) == 0) return;
  const CTimeLine* now = TimeLine_Get(record->timelineIndex);
  if (now == nullptr || now->GetCount() == 0) return;
  float last = static_cast<float>(now->GetTime(now->GetCount() - 1));
  if (s >= 0) {
    if (record->timelinePosition > last) record->timelinePosition = 0.0f;
  } else if (record->timelinePosition < 0.0f) {
    record->timelinePosition = last;
  }
}

}  // namespace

void EventPass_Perform(int32_t type, int32_t subtype) {
  uint64_t start = EventPass_Begin();
  EventPass_Walk(type, subtype, start,
                 [&](CInstance* instance) { PerformEventInstance(instance, instance, type, subtype); });
}

void HandleStep(int32_t subtype) {
  EngineStepScope mark(MARK_HANDLE_STEP);
  EventPass_Perform(EVENT_STEP, subtype);
}

void HandleAlarm() {
  EngineStepScope mark(MARK_HANDLE_ALARM);
  uint64_t start = EventPass_Begin();
  for (int32_t alarm = 0; alarm < INSTANCE_ALARM_COUNT; ++alarm) {
    EventPass_Walk(EVENT_ALARM, alarm, start, [&](CInstance* instance) {
      int32_t value = instance->GetAlarm(alarm);
      if (value < 0) return;
      instance->SetAlarm(alarm, value - 1);
      if (value - 1 == 0) PerformEventInstance(instance, instance, EVENT_ALARM, alarm);
    });
  }
}

void HandleTimelines() {
  CRoom* room = g_RunRoom;
  if (room == nullptr) return;
  uint64_t start = EventPass_Begin();
  for (CInstance* instance = room->active.head; instance != nullptr;) {
    CInstance* next = instance->nextInRoom;
    InstancePath* record = instance->path;
    if (!EventPass_Skips(instance, start) && (instance->instanceFlags & INSTANCE_TIMELINE_RUNNING) != 0 &&
        record != nullptr && record->timelineIndex >= 0) {
      const CTimeLine* line = TimeLine_Get(record->timelineIndex);
      if (line != nullptr && line->GetCount() > 0) StepTimeline(instance, record, line);
    }
    instance = next;
  }
}

void DoAStep() {
  const RunFrameHooks& hooks = Run_FrameHooks();
  int64_t now = Run_Clock().now();
  g_GameRun.deltaTime = now - g_FrameTiming.lastStepTime;
  g_FrameTiming.lastStepTime = now;

  {
    PhaseBar bar(kBarCollector, "Garbage Collector");
    GC_Step();
  }
  if (hooks.applyRenderStates != nullptr) hooks.applyRenderStates();
  SaveState_ApplyQueued();
  {
    PhaseBar bar(kBarInput, "IO&Zarq");
    if (hooks.inputUpdate != nullptr) hooks.inputUpdate();
    if (hooks.pauseFrameHook != nullptr) hooks.pauseFrameHook();
  }
  if (!UpdatePhase()) return;
  {
    PhaseBar bar(kBarDraw, "Draw");
    if (g_RunRoom != nullptr) g_RunRoom->RemoveDeadInstances();
    if (g_DrawEnabled) {
      if (hooks.drawRoom != nullptr) hooks.drawRoom();
      UpdateActiveLists();
    }
  }
  {
    PhaseBar bar(kBarScroll, "Scroll");
    if (g_RunRoom != nullptr) g_RunRoom->ScrollBackgrounds();
    UpdateActiveLists();
    ++g_RoomFrameCounter;
  }
}
