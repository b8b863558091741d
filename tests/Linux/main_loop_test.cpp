// The runner's main loop as a user sees it: a game at room speed 30 whose
// alarm ends it after 60 frames runs about two seconds at about 30 frames per
// second and exits with status 0; closing the window ends a game that would
// run for ever, also with status 0.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "Linux/OutputChecks.h"
#include "Linux/RunnerProcess.h"

namespace {

using outputcheck::InOrder;
using runnerprocess::ReadFile;
using runnerprocess::RunResult;

class MainLoopTest : public runnerprocess::RunnerProcessTest {};

const char kMainLoop[] = "**********************************.\nEntering main loop.\n**********************************.\n";

TEST_F(MainLoopTest, SixtyFramesAtSpeedThirtyTakeTwoSeconds) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/timed_game.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  auto start = std::chrono::steady_clock::now();
  RunResult r = Run({}, true, 0);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(0, r.status) << r.output;
  size_t loop = r.output.find(kMainLoop);
  ASSERT_NE(std::string::npos, loop) << r.output;
  // The alarm prints the frames per second of the last whole second: never
  // above the room's speed.
  int fps = atoi(r.output.c_str() + loop + sizeof kMainLoop - 1);
  EXPECT_LE(fps, 31) << r.output;
  // Start-up and shutdown come on top of the 60 frames (2 seconds).
  EXPECT_GE(seconds, 1.9);
  // A runner pacing too slowly is told from a busy machine by leaving out
  // the time its main thread stood ready while others held the cores.
  if (r.runQueueSeconds < 0) {
    GTEST_LOG_(INFO) << "no run-queue time for the runner: its slowest pace is not checked";
  } else {
    double own = seconds - r.runQueueSeconds;
    EXPECT_LT(own, 10.0 * runnerprocess::kSanitizerSlowdown) << seconds << " s, " << r.runQueueSeconds << " s waiting";
    EXPECT_GE(fps * seconds / own, 20 / runnerprocess::kSanitizerSlowdown)
        << seconds << " s, " << r.runQueueSeconds << " s waiting\n" << r.output;
  }
  EXPECT_EQ(std::string::npos, r.output.find("Window closed")) << r.output;
}

TEST_F(MainLoopTest, ClosingTheWindowEndsTheRunWithStatusZero) {
  std::string game = ReadFile(ZQ_STARTUP_GAME);
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({}, true, 10);
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(InOrder(r.output, {"Total memory used = ", kMainLoop, "Window closed\n"})) << r.output;
}

// What a step prints reaches a pipe while the game runs (by the end of its
// frame), not only when the runner ends or its buffer fills.
TEST_F(MainLoopTest, WhatAStepPrintsReachesAPipeWhileTheGameRuns) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/console_game.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({}, true, 0, "tick\n");
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(r.sawBeforeClose) << r.output;
}

}  // namespace
