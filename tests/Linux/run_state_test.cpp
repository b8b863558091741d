// The game's run state in the real program: what a game's start sets (its
// speed, its draw colour), what its end resets (sounds), the self of room
// creation code in script-object mode, and the instance lists and motion
// planning that the frames walk. Each game is tool-made and prints what it
// finds; the runner runs it headless or until the game ends itself.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "Linux/OutputChecks.h"
#include "Linux/RunnerProcess.h"

namespace {

using outputcheck::InOrder;
using runnerprocess::ReadFile;
using runnerprocess::RunResult;

const char kMainLoop[] = "Entering main loop.\n**********************************.\n";

class RunStateTest : public runnerprocess::RunnerProcessTest {
 protected:
  void UseGame(const char* name) {
    std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/" + name).c_str());
    ASSERT_FALSE(game.empty()) << name;
    WriteGame("game.unx", game);
  }
  // What the game printed after the main loop began.
  static std::string AfterLoop(const RunResult& r) {
    size_t loop = r.output.find(kMainLoop);
    return loop == std::string::npos ? std::string() : r.output.substr(loop + sizeof kMainLoop - 1);
  }
};

// A second-generation game that never sets a speed runs at its first room's
// speed from its first frame (it once ran unpaced, 114 to 163 frames a
// second for a room of speed 60, until a script set a speed), and the speed
// it reports is that speed.
TEST_F(RunStateTest, ASecondGenerationGameIsPacedFromItsFirstFrame) {
  UseGame("run_state_paced.unx");
  auto start = std::chrono::steady_clock::now();
  RunResult r = Run({}, true, 0);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(0, r.status) << r.output;
  std::string printed = AfterLoop(r);
  ASSERT_FALSE(printed.empty()) << r.output;
  // fps of the last whole second: never above the room's speed (an unpaced
  // first second ran 114 to 163 frames).
  int fps = atoi(printed.c_str());
  EXPECT_LE(fps, 61) << r.output;
  EXPECT_NE(std::string::npos, printed.find("\n60\n60\n")) << r.output;  // room_speed, game_get_speed(0)
  // 120 frames at 60 a second, start-up and shutdown on top.
  EXPECT_GE(seconds, 1.9);
  // How far below the room's speed a busy machine keeps the rate is not the
  // runner's doing: the rate is scaled by the share of the run its main
  // thread was not standing ready while others held the cores.
  if (r.runQueueSeconds < 0) {
    GTEST_LOG_(INFO) << "no run-queue time for the runner: its slowest pace is not checked";
  } else {
    double own = seconds - r.runQueueSeconds;
    EXPECT_GE(fps * seconds / own, 40 / runnerprocess::kSanitizerSlowdown)
        << seconds << " s, " << r.runQueueSeconds << " s waiting\n" << r.output;
  }
}

// game_restart stops every sound: a looping sound that plays before the
// restart is silent after it.
TEST_F(RunStateTest, ARestartStopsEverySound) {
  UseGame("run_state_restart.unx");
  RunResult r = Run({}, true, 0);
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(InOrder(r.output, {"started\n", kMainLoop, "1\n0\n"})) << r.output;
  EXPECT_EQ(1u, outputcheck::Count(r.output, "started\n")) << r.output;
}

// The instance and tile id counters only grow: after a restart a new
// instance and a new tile get ids the first run never gave, so ids a game
// kept in globals from before the restart name nothing (the counters once
// went back to the header's values, and both kept ids named the new ones).
TEST_F(RunStateTest, ARestartGivesNewInstancesAndTilesNewIds) {
  UseGame("restart_ids.unx");
  RunResult r = Run({}, true, 0);
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(InOrder(r.output, {"restarted\n0\n0\n"})) << r.output;
}

// A game whose header leaves texture interpolation off draws unfiltered in
// every run: the end of a run resets the render states (filtering on), and
// the next run's start applies the game's setting again (after a restart the
// game once read 1).
TEST_F(RunStateTest, ARestartKeepsTheGamesTextureInterpolation) {
  UseGame("run_state_texfilter.unx");
  RunResult r = Run({}, true, 0);
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_EQ(2u, outputcheck::Count(r.output, "filter\n")) << r.output;
  EXPECT_TRUE(InOrder(r.output, {"filter\n0\n", "filter\n0\n"})) << r.output;
}

// A new instance that is not under the mouse gets Mouse Leave on its first
// frame (its hover history starts empty, so not being over it is a change)
// and on no later frame; it never gets Mouse Enter. One made by the mouse
// event pass just before the hover update (a No Button event) starts its
// history in the next frame, when its Step event has counted 1 (it left in
// the frame it was made in, at 0).
TEST_F(RunStateTest, ANewInstanceAwayFromTheMouseLeavesItOnItsFirstFrame) {
  struct Case {
    const char* game;
    std::vector<std::string> printed;  // in order
  } cases[] = {
      {"run_state_mouse_leave.unx", {"leave\n", "end\n"}},
      {"run_state_mouse_leave_new.unx", {"made\n", "leave\n1\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.game);
    UseGame(c.game);
    RunResult r = Run({}, true, 0);
    EXPECT_EQ(0, r.status) << r.output;
    EXPECT_EQ(1u, outputcheck::Count(r.output, "leave\n")) << r.output;
    EXPECT_EQ(0u, outputcheck::Count(r.output, "enter\n")) << r.output;
    EXPECT_TRUE(InOrder(r.output, c.printed)) << r.output;
  }
}

// debug_event("VMBadRefsIgnore") lets a call of a value that is no function
// pass: the call gives undefined in place of the function, its self and its
// two arguments, and the code goes on (it threw "Invalid callv target #2"
// whatever the switch said). With "VMBadRefsCrash" the same call throws.
TEST_F(RunStateTest, ACallOfANonFunctionPassesWhileBadReferencesAreTolerated) {
  UseGame("run_state_bad_callv.unx");
  RunResult r = Run({"-headless"});
  EXPECT_TRUE(InOrder(r.output, {"\nundefined\ncalled\n", "Invalid callv target #2"})) << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("not reached")) << r.output;
}

// In script-object mode room creation code runs on the global object: what
// the first room's code stores in self is there for the second room's code
// (a temporary instance made for each code forgot it, and the second code
// read undefined).
TEST_F(RunStateTest, ScriptObjectRoomCreationCodeRunsOnTheGlobalObject) {
  UseGame("run_state_global_self.unx");
  RunResult r = Run({}, true, 0);
  EXPECT_EQ(0, r.status) << r.output;
  // Both rooms start before the main loop: the first room's code asks for
  // the next room, which the game's start enters at once.
  EXPECT_NE(std::string::npos, r.output.find("\n7\n")) << r.output;
}

// An instance activated, deactivated and activated again in one event is on
// the activation list once, so instance_number counts it once (it once
// counted each time it was listed: 3).
TEST_F(RunStateTest, AnInstanceWhoseActivationChangesThriceIsCountedOnce) {
  UseGame("run_state_activation.unx");
  RunResult r = Run({}, true, 0);
  EXPECT_EQ(0, r.status) << r.output;
  std::string printed = AfterLoop(r);
  EXPECT_EQ(1, atoi(printed.c_str())) << r.output;
}

// Every destroy raises the flag that makes the next walk of the active
// instances rebuild its list, and so does every new instance: after a
// region walk that matched nothing, position_destroy removes an instance
// (freed when the room start ends) and the next step's
// instance_deactivate_all walks a fresh list (it once read the freed
// instance from the old one); an instance created after such a walk is
// deactivated with the rest (it once stayed active).
TEST_F(RunStateTest, DestroyedAndNewInstancesReachTheNextActivationWalk) {
  UseGame("run_state_destroy_snapshot.unx");
  RunResult r = Run({}, true, 0);
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_EQ("0\n0\n", AfterLoop(r).substr(0, 4)) << r.output;
}

// Games run headless whose first room's creation code prints what it finds:
// - the game's start takes the options' draw colour 0x80FF8000 (colour
//   0xFF8000, alpha 0x80 / 255) and the first room's speed 45 as the game
//   speed;
// - mp_potential_path with an infinite factor towards a goal inside a wall
//   ends (it once circled the wall for ever): 0 after its step limit, the
//   path holding the start and every step;
// - debug_event("VMBadRefsIgnore") is read by the machine: a property read
//   of an undefined value gives undefined and a store into one is skipped,
//   where both threw "cannot be resolved";
// - the resource counts of debug_event name the live audio emitters (the
//   line once said 0 whatever the game had made);
// - a game starts with the captions "Score: ", "Lives: " and "Health: "
//   (they were empty);
// - instance_change with events of an instance whose Destroy event destroys
//   it runs Destroy, Clean Up and the new object's Create once each, and the
//   instance lives on as the new object (Destroy and Clean Up ran twice, then
//   Create on an instance already gone).
TEST_F(RunStateTest, HeadlessGamesPrintWhatTheirStartAndTheirCallsGive) {
  struct Case {
    const char* game;
    std::vector<std::string> printed;  // in order
    const char* absent;
  } cases[] = {
      {"run_state_start.unx", {"\n16744448\n0.50\n45\n"}, nullptr},
      {"run_state_potential.unx", {"\n0\n100001\ndone\n"}, nullptr},
      {"run_state_bad_refs.unx", {"\nundefined\nstored\n"}, "cannot be resolved"},
      {"run_state_counts.unx", {"Resource Counts\n", "Audio Emitters: 1\n", "Particle Systems: "}, nullptr},
      {"run_state_captions.unx", {"captions\nScore: \nLives: \nHealth: \n"}, nullptr},
      {"run_state_change_destroys_self.unx", {"\na destroy\na cleanup\nb create\n1\n"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.game);
    UseGame(c.game);
    RunResult r = Run({"-headless"});
    EXPECT_EQ(0, r.status) << r.output;
    EXPECT_TRUE(InOrder(r.output, c.printed)) << r.output;
    if (c.absent != nullptr) {
      EXPECT_EQ(std::string::npos, r.output.find(c.absent)) << r.output;
    }
  }
}

}  // namespace
