// The frame tick and the frame step on a fixture game, with a counting clock:
// the phases in their order, the alarm, the room-change codes, the pacing and
// the frames-per-second counter.
#include <gtest/gtest.h>

#include "Javascript/Instance.h"
#include "Object/Object_Event.h"
#include "Run/Run_Step.h"
#include "Run/RunTestSupport.h"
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
  Lines l = {"[TimingWait]", "frame begin", "[Garbage Collector]", "[IO&Zarq]", "[Update]", "oActor 3/1"};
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
                   "oActor 2/0", "frame end, not shown"}),
            second);
  EXPECT_EQ(Room_Find("rOther"), g_GameRun.roomIndex);
  EXPECT_EQ(ROOM_CHANGE_NONE, g_RoomChangeCode);
  // The new room has no instances: only the phases run.
  EXPECT_EQ((Lines{"[TimingWait]", "frame begin", "[Garbage Collector]", "[IO&Zarq]", "[Update]", "collision",
                   "[Draw]", "draw", "[Scroll]", "frame end, shown"}),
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
                     "oActor 5/0",   "oActor 9/0",  "oActor 10/0",         "oActor 3/0", "frame end, shown"};  // shown: the code is not a room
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
  EXPECT_EQ(0, Frame_ComputeWait(60, 0));  // no game speed set: no wait at all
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

TEST_F(FrameStepTest, AClockThatGoesBackGivesAFullWaitNotANegativeOne) {
  Start();
  Ticks(1);
  runtest::g_now -= 500000;
  runtest::g_waits.clear();
  Ticks(1);
  EXPECT_EQ((std::vector<int64_t>{33333}), runtest::g_waits);
}

}  // namespace
