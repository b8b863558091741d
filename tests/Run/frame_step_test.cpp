// The frame tick and the frame step on a fixture game, with a counting clock:
// the phases in their order, the alarm, the room-change codes, the pacing and
// the frames-per-second counter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Function/Zarq_Callbacks.h"
#include "Javascript/Instance.h"
#include "Object/Object_Event.h"
#include "Run/Run_Command.h"
#include "Run/Run_Step.h"
#include "Run/Startup_State.h"
#include "Run/RunTestSupport.h"
#include "Runner/GameData_State.h"
#include "Support/FrameTimer.h"

namespace {

using runtest::FixtureTable;
using runtest::LogEvent;
using Lines = std::vector<std::string>;

int32_t g_alarmAsks = ROOM_CHANGE_NONE;  // the code the alarm event sets
int32_t g_stepAsks = ROOM_CHANGE_NONE;   // the code the Step event sets
int64_t g_stepWork = 0;                  // microseconds the Step event "takes"

void ActorCreate(CInstance* self, CInstance* other) {
  LogEvent(self, other);
  self->SetAlarm(0, 2);
}
void ActorAlarm(CInstance* self, CInstance* other) {
  LogEvent(self, other);
  if (g_alarmAsks != ROOM_CHANGE_NONE) g_RoomChangeCode = g_alarmAsks;
}
void ActorStep(CInstance* self, CInstance* other) {
  LogEvent(self, other);
  runtest::g_now += g_stepWork;
  if (g_stepAsks != ROOM_CHANGE_NONE) {
    g_RoomChangeCode = g_stepAsks;
    g_stepAsks = ROOM_CHANGE_NONE;
  }
}

class FrameStepTest : public runtest::FrameFixture {
 protected:
  std::vector<CompiledCodeEntry> Table() const override {
    return FixtureTable({{"tsl_Object_oActor_Create_0", reinterpret_cast<void*>(&ActorCreate)},
                         {"tsl_Object_oActor_Alarm_0", reinterpret_cast<void*>(&ActorAlarm)},
                         {"tsl_Object_oActor_Step_0", reinterpret_cast<void*>(&ActorStep)}});
  }
  void SetUp() override {
    g_alarmAsks = g_stepAsks = ROOM_CHANGE_NONE;
    g_stepWork = 0;
    runtest::FrameFixture::SetUp();
  }
  void TearDown() override {
    FrameTimerGameFlag = false;
    FrameTimer_Reset(&GlobalFrameTimer);
    runtest::FrameFixture::TearDown();
  }
};

// One frame of the fixture's first room; `alarm` adds the alarm event.
Lines Frame(bool alarm) {
  Lines l = {"[TimingWait]", "frame begin", "[Garbage Collector]", "[IO&Zarq]", "[Update]", "oActor 3/1", "network", "steam"};
  if (alarm) l.push_back("oActor 2/0");
  Lines rest = {"oActor 5/0", "oActor 9/0", "oActor 10/0", "oActor 3/0", "collision", "oActor 3/2",
                "[Draw]",     "draw",       "[Scroll]",    "frame end, shown"};
  l.insert(l.end(), rest.begin(), rest.end());
  return l;
}

TEST_F(FrameStepTest, ThePhasesRunInOrderAndTheWaitCountsTheFramesWork) {
  std::string printed = Start();
  EXPECT_NE(std::string::npos,
            printed.find("**********************************.\nEntering main loop.\n**********************************.\n"))
      << printed;
  EXPECT_EQ((Lines{"oActor 0/0", "oActor 7/4"}), runtest::g_log);
  ASSERT_TRUE(g_Running);

  g_stepWork = 5000;
  Lines expected;
  for (bool alarm : {false, true, false}) {
    Lines frame = Frame(alarm);
    expected.insert(expected.end(), frame.begin(), frame.end());
  }
  EXPECT_EQ(expected, Ticks(3));
  // Room speed 30: 33,333 us a frame, less the 5,000 of the previous frame's work.
  EXPECT_EQ((std::vector<int64_t>{33333, 28333, 28333}), runtest::g_waits);
  EXPECT_EQ(3, g_RoomFrameCounter);
  EXPECT_EQ(5000 + 28333, g_GameRun.deltaTime);
}

TEST_F(FrameStepTest, ARoomChangeAskedInAnAlarmStopsTheStepAtOnce) {
  Start();
  g_alarmAsks = Room_Find("rOther");
  Lines first = Ticks(1);
  EXPECT_EQ(Frame(false), first);
  Lines second = Ticks(1);
  EXPECT_EQ((Lines{"[TimingWait]", "frame begin", "[Garbage Collector]", "[IO&Zarq]", "[Update]", "oActor 3/1",
                   "network", "steam", "oActor 2/0", "frame end, not shown"}),
            second);
  EXPECT_EQ(Room_Find("rOther"), g_GameRun.roomIndex);
  EXPECT_EQ(ROOM_CHANGE_NONE, g_RoomChangeCode);
  // The new room has no instances: only the phases run.
  EXPECT_EQ((Lines{"[TimingWait]", "frame begin", "[Garbage Collector]", "[IO&Zarq]", "[Update]", "network", "steam",
                   "collision", "[Draw]", "draw", "[Scroll]", "frame end, shown"}),
            Ticks(1));
}

TEST_F(FrameStepTest, TheTickActsOnTheRoomChangeCode) {
  struct Case {
    int32_t code;
    bool running;
    Lines afterStep;  // events the tick itself performs after the step
    int32_t codeAfter;
  } cases[] = {
      {ROOM_CHANGE_END_GAME, false, {}, ROOM_CHANGE_END_GAME},
      {ROOM_CHANGE_ABORT_GAME, false, {}, ROOM_CHANGE_ABORT_GAME},
      // A restart ends the game and starts it again at its first room.
      {ROOM_CHANGE_RESTART_GAME, true, {"oActor 0/0", "oActor 7/4"}, ROOM_CHANGE_NONE},
      {ROOM_CHANGE_LOAD_GAME, true, {}, ROOM_CHANGE_NONE},
      {-150, true, {}, ROOM_CHANGE_NONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    TearDown();
    SetUp();
    Start();
    g_stepAsks = c.code;
    Lines log = Ticks(1);
    Lines stepped = {"[TimingWait]", "frame begin", "[Garbage Collector]", "[IO&Zarq]", "[Update]", "oActor 3/1",
                     "network", "steam",      "oActor 5/0",   "oActor 9/0",  "oActor 10/0",         "oActor 3/0", "frame end, shown"};  // shown: the code is not a room
    stepped.insert(stepped.end(), c.afterStep.begin(), c.afterStep.end());
    EXPECT_EQ(stepped, log);
    EXPECT_EQ(c.running, g_Running);
    EXPECT_EQ(c.codeAfter, g_RoomChangeCode);
  }
}

TEST_F(FrameStepTest, TheWaitForARateAndTheTimeSpent) {
  struct Case {
    int32_t rate;
    int64_t elapsed;
    int64_t wait;
  } cases[] = {
      {60, 4000, 12666},     // 1,000,000 / 60 in single precision, less 4,000, truncated
      {30, 0, 33333},        {60, 20000, 0},  // a frame longer than its budget waits nothing
      {1, 0, 1000000},       {0, 0, 1000000},  // a rate below 1 runs as 1
      {-5, 250000, 750000},  {1000, 0, 1000},
  };
  for (const Case& c : cases) EXPECT_EQ(c.wait, Frame_ComputeWait(c.rate, c.elapsed)) << c.rate << " " << c.elapsed;
}

TEST_F(FrameStepTest, ARoomSpeedOfZeroRunsAtOneFramePerSecondAndSaysSoOnce) {
  Start();
  ASSERT_NE(nullptr, g_RunRoom);
  g_RunRoom->speed = 0;
  testing::internal::CaptureStdout();
  Ticks(2);
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(1, g_RunRoom->speed);
  EXPECT_EQ((std::vector<int64_t>{1000000, 1000000}), runtest::g_waits);
  EXPECT_EQ("Frame rate 0 is below 1: the game runs at 1 frame per second\n", printed);
  g_RunRoom->speed = -3;
  EXPECT_EQ(1, Frame_TargetRate());
}

TEST_F(FrameStepTest, TheTargetRateWithoutARoomAndFromTheGameSpeed) {
  EXPECT_EQ(60, Frame_TargetRate());  // no room yet
  FrameTimerGameFlag = true;
  FrameTimer_SetFps(&GlobalFrameTimer, 0.0);
  EXPECT_EQ(60, Frame_TargetRate());
  // No game speed set: paced at 60 all the same (it once waited nothing, and
  // such a game ran at whatever rate the machine gave).
  EXPECT_EQ(16666, Frame_ComputeWait(60, 0));
  FrameTimer_SetFps(&GlobalFrameTimer, std::nan(""));
  EXPECT_EQ(60, Frame_TargetRate());
  FrameTimer_SetFps(&GlobalFrameTimer, 45.7);
  EXPECT_EQ(45, Frame_TargetRate());
  FrameTimer_SetFps(&GlobalFrameTimer, 0.5);
  testing::internal::CaptureStdout();
  EXPECT_EQ(1, Frame_TargetRate());
  testing::internal::GetCapturedStdout();
}

TEST_F(FrameStepTest, FramesPerSecondChangeWhenTheWholeSecondDoes) {
  Start();
  Ticks(30);  // 30 frames of 33,333 us end at 999,990 us
  EXPECT_EQ(0, g_FrameTiming.fps);
  EXPECT_EQ(30, g_FrameTiming.frameCount);
  Ticks(1);
  EXPECT_EQ(30, g_FrameTiming.fps);
  EXPECT_EQ(30, g_GameRun.fps);
  EXPECT_EQ(1, g_FrameTiming.frameCount);
}

// A sleep that wakes late (as a loaded machine's does) is taken off the next
// frame's wait, so a game with time to spare keeps its speed: room speed 30
// holds 30 frames in every whole second though each wait wakes 1.5 ms late;
// a stall of more than a frame is not made up by a burst of frames.
TEST_F(FrameStepTest, ASleepThatWakesLateDoesNotCostFrames) {
  static const RunClock lateClock = {runtest::FakeNow, [](int64_t microseconds) {
                                       runtest::g_waits.push_back(microseconds);
                                       runtest::g_now += microseconds + 1500;
                                     }};
  Start();
  Run_SetClock(&lateClock);
  g_stepWork = 5000;
  Ticks(31);
  for (int second = 0; second < 4; ++second) {
    Ticks(30);
    EXPECT_EQ(30, g_FrameTiming.fps) << "second " << second;
  }
  // Each wait is the budget less the work and the last wake-up's lateness.
  EXPECT_EQ(33333 - 5000 - 1500, runtest::g_waits.back());
  runtest::g_now += 200000;  // a stall of six frames
  runtest::g_waits.clear();
  Ticks(2);
  EXPECT_EQ((std::vector<int64_t>{0, 33333 - 5000 - 1500}), runtest::g_waits);
}

// A room change of a second-generation game whose debugging aids are on tells
// the remote debugger which room it leaves and which it enters.
TEST_F(FrameStepTest, ARoomSwitchTellsTheDebugger) {
  Start();
  const bool version2 = g_Header.version2, debuggerOff = g_Header.debuggerOff;
  RunCommandHooks saved = Run_CommandHooks();
  RunCommandHooks hooks = saved;
  hooks.debuggerMessage = [](const char* text, int32_t kind) {
    runtest::Log(std::string(text) + " (kind " + std::to_string(kind) + ")");
  };
  Run_SetCommandHooks(&hooks);
  g_Header.version2 = true;
  g_Header.debuggerOff = false;
  g_RoomChangeCode = Room_Find("rOther");
  Lines log = Ticks(1);
  EXPECT_NE(log.end(), std::find(log.begin(), log.end(), "Room switch from rMain to rOther (kind 2)"));
  // With the header's debugger-off byte set nothing is said.
  g_Header.debuggerOff = true;
  g_RoomChangeCode = Room_Find("rMain");
  log = Ticks(1);
  EXPECT_EQ(log.end(), std::find_if(log.begin(), log.end(), [](const std::string& l) { return l.find("Room switch") == 0; }));
  g_Header.version2 = version2;
  g_Header.debuggerOff = debuggerOff;
  Run_SetCommandHooks(&saved);
}

// The runner's pause holds the frame step (the wait and the frame count go
// on); the end of a pause event lifts it unless the runner runs in debug mode.
TEST_F(FrameStepTest, TheRunnersPauseHoldsTheStep) {
  Start();
  Runner_Paused = true;
  EXPECT_EQ((Lines{"[TimingWait]"}), Ticks(1));
  g_CommandLine.debugMode = true;
  PauseEvent_Set(false);
  EXPECT_TRUE(Runner_Paused);
  g_CommandLine.debugMode = false;
  PauseEvent_Set(false);
  EXPECT_FALSE(Runner_Paused);
  EXPECT_EQ(Frame(false), Ticks(1));
}

TEST_F(FrameStepTest, AClockThatGoesBackGivesAFullWaitNotANegativeOne) {
  Start();
  Ticks(1);
  runtest::g_now -= 500000;
  runtest::g_waits.clear();
  Ticks(1);
  EXPECT_EQ((std::vector<int64_t>{33333}), runtest::g_waits);
}

TEST_F(FrameStepTest, ASizeChangeResetsTheDisplayWhenItsCountdownEnds) {
  Start();
  g_ResizeCountdown = 2;
  Lines first = Ticks(1);
  EXPECT_EQ(1, g_ResizeCountdown);
  EXPECT_EQ(Frame(false), first);
  Lines second = Ticks(1);
  ASSERT_GE(second.size(), 2u);
  EXPECT_EQ((Lines{"[TimingWait]", "reset display", "frame begin"}), Lines(second.begin(), second.begin() + 3));
  EXPECT_EQ(0, g_ResizeCountdown);
}

// "moment <step> at <position>" for the timeline moments.
void LogMoment(CInstance* self, CInstance*) {
  char line[64];
  snprintf(line, sizeof line, "moment %d at %g", g_CurrentEvent.subtype, double(self->path->timelinePosition));
  runtest::Log(line);
}

class TimelineTest : public runtest::FrameFixture {
 protected:
  std::vector<CompiledCodeEntry> Table() const override {
    return FixtureTable({{"tsl_Timeline_tMoments_0", reinterpret_cast<void*>(&LogMoment)},
                         {"tsl_Timeline_tMoments_5", reinterpret_cast<void*>(&LogMoment)},
                         {"tsl_Timeline_tMoments_10", reinterpret_cast<void*>(&LogMoment)}});
  }
  // Runs the timeline on the room's actor for `steps` steps at `speed` and
  // returns the moments performed, by the step (1 first) they came in.
  Lines Play(float speed, float start, bool loop, int steps) {
    CInstance* actor = g_RunRoom->active.head;
    InstancePath* record = actor->EnsurePath();
    record->timelineIndex = TimeLine_Find("tMoments");
    record->timelineSpeed = speed;
    record->timelinePosition = start;
    record->timelineStepPosition = start;
    actor->instanceFlags |= INSTANCE_TIMELINE_RUNNING;
    if (loop) actor->instanceFlags |= INSTANCE_TIMELINE_LOOP;
    Lines out;
    for (int step = 1; step <= steps; ++step) {
      runtest::g_log.clear();
      HandleTimelines();
      for (const std::string& line : runtest::g_log) out.push_back(std::to_string(step) + ": " + line);
    }
    return out;
  }
};

TEST_F(TimelineTest, MomentsArePlayedAsThePositionPassesThem) {
  Start();
  ASSERT_NE(nullptr, g_RunRoom->active.head);
  // Speed 1: moment 0 in the first step, 5 in the sixth, 10 in the eleventh.
  EXPECT_EQ((Lines{"1: moment 0 at 0", "6: moment 5 at 5", "11: moment 10 at 10"}), Play(1, 0, false, 12));
  EXPECT_FLOAT_EQ(12, g_RunRoom->active.head->path->timelinePosition);
}

TEST_F(TimelineTest, ALoopingTimelineStartsAgainAfterItsLastMoment) {
  Start();
  EXPECT_EQ((Lines{"1: moment 0 at 0", "6: moment 5 at 5", "11: moment 10 at 10", "12: moment 0 at 0"}),
            Play(1, 0, true, 12));
}

TEST_F(TimelineTest, BackwardsAndFractionalSpeeds) {
  Start();
  // Going back from 10 at speed -1 passes 10, then 5, then 0; looping then
  // goes on from the last moment.
  EXPECT_EQ((Lines{"1: moment 10 at 10", "6: moment 5 at 5", "11: moment 0 at 0"}), Play(-1, 10, false, 11));
  // At -1.5 from 6.5 the steps cover (5, 6.5], (3.5, 5], (2, 3.5], (0.5, 2], (-1, 0.5].
  EXPECT_EQ((Lines{"2: moment 5 at 5", "5: moment 0 at 0.5"}), Play(-1.5f, 6.5f, true, 5));
  EXPECT_FLOAT_EQ(10, g_RunRoom->active.head->path->timelinePosition);  // looped to the last moment
  // Speed 2.5 from 0: steps 0-2.5, 2.5-5, 5-7.5, 7.5-10, 10-12.5.
  EXPECT_EQ((Lines{"1: moment 0 at 0", "3: moment 5 at 5", "5: moment 10 at 10"}), Play(2.5f, 0, false, 5));
}

}  // namespace
