// The pieces of one pass of the restart loop: the splash frames, the modal
// dialog pump, the main loop and the end of a pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "IO/Linux/Window_Main.h"
#include "Linux/Tessarine.h"
#include "Run/Run_Frame.h"
#include "Linux/Tessarine_CommandLine.h"
#include "Linux/TessarineM.h"
#include "Run/Startup_State.h"
#include "Support/RoomChangeCode.h"

namespace fs = std::filesystem;

namespace {

using Names = std::vector<std::string>;

class PassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zq-pass-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    folder_ = pattern;
    previous_ = fs::current_path();
    fs::current_path(folder_);
    CommandLine_ResetAll();
    GameChange_Clear();
    RunOutcome_Reset();
    g_Running = false;
    g_Restart = false;
    g_LaunchedGame = false;
    g_Window = WindowState{};
    Startup_SetTrace(&trace_);
  }

  void TearDown() override {
    Startup_SetTrace(nullptr);
    CommandLine_ResetAll();
    GameChange_Clear();
    RunOutcome_Reset();
    g_Window = WindowState{};
    g_Running = false;
    g_Restart = false;
    g_LaunchedGame = false;
    g_FirstRun = true;
    fs::current_path(previous_);
    fs::remove_all(folder_);
  }

  // Whether a frame tick ran since the last call (each tick restarts the frame's clock).
  static bool Ticked() {
    bool ticked = g_FrameTiming.frameStart != -1;
    g_FrameTiming.frameStart = -1;
    return ticked;
  }

  fs::path folder_;
  fs::path previous_;
  Names trace_;
};

TEST_F(PassTest, NoSplashWithoutTheFile) {
  Runner_ShowSplash();  // it would end the process if it tried to draw one
  EXPECT_FALSE(g_SplashActive);
}

TEST(PassDeathTest, MissingSplashFileEndsTheProcess) {
  char pattern[] = "/tmp/zq-pass-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(pattern));
  fs::path previous = fs::current_path();
  fs::current_path(pattern);
  EXPECT_EXIT(DrawSplash(1), ::testing::ExitedWithCode(1), "Unable to load the splash file\n");
  fs::current_path(previous);
  fs::remove_all(pattern);
}

TEST_F(PassTest, DialogPumpReturnsAtOnceWhenNothingRuns) {
  g_Window.doubleBuffered = true;
  ModalDialogPump();
  EXPECT_EQ(Names{}, trace_);

  // During the splash, with no dialog open, one call drains and returns
  // without ticking a dialog.
  g_SplashActive = true;
  ModalDialogPump();
  g_SplashActive = false;
  EXPECT_EQ(Names{}, trace_);
}

TEST_F(PassTest, MainLoopTicksWhileTheGameRuns) {
  Ticked();
  Runner_MainLoop();
  EXPECT_FALSE(Ticked());
  // A game that asked for its end runs one more tick, which ends the loop.
  g_Running = true;
  g_RoomChangeCode = ROOM_CHANGE_END_GAME;
  Runner_MainLoop();
  EXPECT_TRUE(Ticked());
  EXPECT_FALSE(g_Running);
  g_RoomChangeCode = ROOM_CHANGE_NONE;
}

TEST_F(PassTest, EndOfPassShutsDownInOrderAndStaysDoneWithoutAGameChange) {
  g_CommandLineText = "-game game.unx";
  Runner_FinishPass();
  ASSERT_GE(trace_.size(), 6u);
  EXPECT_EQ((Names{"Input_Shutdown", "SND_Quit", "Profiler_EndRun", "Gesture_Shutdown"}),
            Names(trace_.begin(), trace_.begin() + 4));
  EXPECT_EQ((Names{"VM_Shutdown", "Buffer_FreeAll"}), Names(trace_.end() - 2, trace_.end()));
  EXPECT_FALSE(g_Restart);
  EXPECT_FALSE(g_FirstRun);
  EXPECT_EQ("-game game.unx", g_CommandLineText);
}

TEST_F(PassTest, ExitGameReplacesTheGamesOwnChange) {
  ParseCommandLine("-game a.unx -exit \"menu game.unx\"");
  GameChange_Request("b.unx", "c.unx");
  testing::internal::CaptureStdout();
  Runner_FinishPass();
  // Only the shutdown's own line: a game that never started Steam says so.
  EXPECT_EQ("Not shutting down steam as it is not initialised\n", testing::internal::GetCapturedStdout());
  EXPECT_TRUE(g_Restart);
  EXPECT_TRUE(g_LaunchedGame);
  EXPECT_EQ("-game \"menu game.unx\"", g_CommandLineText);
  EXPECT_EQ(nullptr, g_CommandLine.exitGame);
  EXPECT_FALSE(GameChange_Pending());
}

}  // namespace
