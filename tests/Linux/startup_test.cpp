#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "Base/Console.h"
#include "IO/IO_Main.h"
#include "IO/Linux/Window_Main.h"
#include "Code/Code_Function.h"
#include "Linux/Startup_Seams.h"
#include "Linux/Tessarine.h"
#include "Runner/Runner_Load.h"
#include "Linux/Tessarine_CommandLine.h"
#include "Linux/OutputChecks.h"
#include "Run/Startup_State.h"
#include "XServerKeeper.h"

namespace fs = std::filesystem;

namespace {

using Names = std::vector<std::string>;
using outputcheck::InOrder;

// Runs start-up pieces in a fresh folder (the game file is looked up relative
// to the working directory), with the stand-in trace recorded.
class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Start-up opens the game window.
    ASSERT_TRUE(KeepXServerUp()) << "no X display";
    char pattern[] = "/tmp/zq-startup-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    folder_ = pattern;
    previous_ = fs::current_path();
    fs::current_path(folder_);
    CommandLine_ResetAll();
    StartupSeams_ResetResults();
    RunOutcome_Reset();
    g_Running = false;
    StartupSeams_SetTrace(&trace_);
  }

  void TearDown() override {
    StartupSeams_SetTrace(nullptr);
    Window_Destroy();
    Seam_GameData_Free();
    StartupSeams_ResetResults();
    Seam_Options_SetErrorDialogs(true);
    DebugConsole_Enable(false);
    CommandLine_ResetAll();
    RunOutcome_Reset();
    g_Running = false;
    fs::current_path(previous_);
    fs::remove_all(folder_);
  }

  void WriteGame(const std::string& bytes) {
    fs::create_directories(folder_ / "assets");
    std::ofstream(folder_ / "assets" / "game.unx", std::ios::binary) << bytes;
  }

  // Runs `body` with the start-up console on and returns what was printed.
  template <typename Body>
  std::string Printed(Body body) {
    DebugConsole_Enable(true);
    testing::internal::CaptureStdout();
    body();
    std::string out = testing::internal::GetCapturedStdout();
    DebugConsole_Enable(false);
    return out;
  }

  bool Traced(const std::string& name) const {
    return std::find(trace_.begin(), trace_.end(), name) != trace_.end();
  }

  fs::path folder_;
  fs::path previous_;
  Names trace_;
};

const Names kStartSteps = {
    "Create Error Form\n",  "Zarq Games Runner v1.0(999)[r32908]", "RunnerLoadGame: game.unx\n",
    "Get Resolution\n",     "Create Window\n",                     "Init Graphics\n",
    "IO Init\n",            "Process Messages\n",                  "Splash!\n",
    "Start Frame\n",        "Part Create Textures\n",              "Debug Init Remote Interface\n",
    "VM Init\n",            "Create Score Form\n",                 "Create Load Form\n",
    "Do The Work\n",
};

TEST_F(StartupTest, EarlyInitRunsItsStepsInOrder) {
  EXPECT_TRUE(EarlyInit());
  EXPECT_EQ((Names{"Foundation_EarlyHook", "Code_Constant_Init",
                   "RunState_Init", "Variable_BuiltIn_Init",
                   "Paths_Clear", "HighScore_Init", "RunLists_Init", "Camera_Register"}),
            trace_);
}

TEST_F(StartupTest, NoGameFailsWithTheMessageAndNoStepNamesByDefault) {
  g_CommandLineText = "-game game.unx";
  ParseCommandLine(g_CommandLineText.c_str());
  testing::internal::CaptureStdout();
  EXPECT_FALSE(StartRunner());
  std::string out = testing::internal::GetCapturedStdout();

  EXPECT_NE(std::string::npos, out.find("ShowMessage: Unable to find game!!: game.unx\n")) << out;
  EXPECT_EQ(std::string::npos, out.find("Create Error Form")) << out;
  EXPECT_EQ(RunOutcome::kFailedToStart, RunOutcome_Get());
  EXPECT_EQ(1, RunOutcome_ExitStatus());
  EXPECT_EQ((Names{"ErrorForm_Create", "StringRefMutex_Create", "RunnerLoadGame"}), trace_);
  EXPECT_FALSE(g_Running);
}

TEST_F(StartupTest, EmptyGameNameFailsToo) {
  ParseCommandLine("-debugoutput log.txt -game \"\" -game game.unx");  // the user named an empty game
  testing::internal::CaptureStdout();
  EXPECT_FALSE(StartRunner());
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("Unable to find game!!: \n")) << out;
  EXPECT_EQ(1, RunOutcome_ExitStatus());
}

TEST_F(StartupTest, EveryStepIsLoggedInOrderUntilTheDataCannotBeRead) {
  // One chunk the reader does not know: the second pass fails.
  WriteGame(std::string("FORM\x0c\0\0\0ABCD\x04\0\0\0data", 20));
  ParseCommandLine("-game game.unx");
  g_InputFrame.lastKey = 77;
  std::string out = Printed([] { EXPECT_FALSE(StartRunner()); });

  Names expected = kStartSteps;
  expected.insert(expected.begin() + 3, "RunnerLoadGame() - assets/game.unx\n");
  expected.insert(expected.begin() + 4, "Loaded File assets/game.unx(20)\n");
  expected.insert(expected.begin() + 5, "IFF wad found\n");
  expected.push_back("LoadGameData()\n");
  expected.push_back("Failed to load the game\n");
  EXPECT_TRUE(InOrder(out, expected)) << out;
  EXPECT_EQ(std::string::npos, out.find("PrepareGame()")) << out;
  EXPECT_EQ(RunOutcome::kFailedToStart, RunOutcome_Get());
  // The window is open and input was started (which clears the state).
  EXPECT_NE(0u, g_Window.gameWindow);
  EXPECT_EQ(0, g_InputFrame.lastKey);
  EXPECT_FALSE(Traced("Run_Start"));
}

TEST_F(StartupTest, GraphicsFailureStopsBeforeInput) {
  WriteGame(std::string("FORM\0\0\0\0", 8));  // a valid container with no chunks
  StartupSeams_Results().startGraphics = false;
  ParseCommandLine("-game game.unx");
  g_InputFrame.lastKey = 77;
  std::string out = Printed([] { EXPECT_FALSE(StartRunner()); });
  EXPECT_TRUE(InOrder(out, {"Get Resolution\n", "Create Window\n", "Init Graphics\n", "GR_D3D_Init()\n"})) << out;
  EXPECT_EQ(std::string::npos, out.find("IO Init")) << out;
  EXPECT_EQ(77, g_InputFrame.lastKey);  // input was never started
  EXPECT_EQ(1, RunOutcome_ExitStatus());
}

TEST_F(StartupTest, LoadedGameIsPreparedAndStarted) {
  WriteGame(std::string("FORM\0\0\0\0", 8));  // a valid container with no chunks
  StartupSeamResults& results = StartupSeams_Results();
  results.loadGameData = true;
  results.runStart = true;
  ParseCommandLine("-game game.unx");
  std::string out = Printed([] { EXPECT_TRUE(StartRunner()); });

  Names expected = kStartSteps;
  for (const char* line : {"LoadGameData()\n", "PrepareGame()\n", "Extension_Prepare() \n",
                           "Code_Constant_Prepare() \n", "Script_Prepare() \n", "TimeLine_Prepare() \n",
                           "Object_Prepare() \n", "Room_Prepare() \n", "Sound_Prepare() \n", "InitGraphics() \n",
                           "Finished PrepareGame() \n", "Run_Start\n"})
    expected.push_back(line);
  EXPECT_TRUE(InOrder(out, expected)) << out;
  EXPECT_TRUE(g_Running);
  EXPECT_EQ(RunOutcome::kRunning, RunOutcome_Get());
  EXPECT_TRUE(Traced("PostSystemEvent_AudioAvailable"));
}

TEST_F(StartupTest, NoErrorsHoldsAfterTheOptionDefaults) {
  StartupSeams_Results().loadGameData = true;
  ParseCommandLine("-noerrors");
  EXPECT_FALSE(Seam_Options_ErrorDialogs());
  testing::internal::CaptureStdout();
  EXPECT_TRUE(DoTheWork());
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(Traced("Option_SetDefaults"));
  EXPECT_FALSE(Seam_Options_ErrorDialogs());

  // Without the option the defaults turn error dialogs on, as they should.
  CommandLine_ResetAll();
  ParseCommandLine("-game game.unx");
  testing::internal::CaptureStdout();
  EXPECT_TRUE(DoTheWork());
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(Seam_Options_ErrorDialogs());
}

TEST_F(StartupTest, FirstFailingPreparationStepStopsWithItsMessage) {
  struct Case {
    int step;
    const char* message;
    const char* lastRun;
  } cases[] = {
      {2, "Failed to compile the scripts.", "Script_Prepare"},
      {3, "Failed to compile the actions in the time lines.", "TimeLine_Prepare"},
      {5, "Failed to compile the actions in the objects.", "Room_Prepare"},
      {6, "Failed to prepare the sounds.", "Sound_Prepare"},
  };
  for (const Case& c : cases) {
    trace_.clear();
    StartupSeams_Results().failingPrepareStep = c.step;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(PrepareGame());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find(std::string("ShowMessage: ") + c.message + "\n")) << out;
    EXPECT_EQ(c.lastRun, trace_.back());
  }
}

TEST_F(StartupTest, BuiltInFamiliesRegisterInOrder) {
  std::string out = Printed([] { InitTSLFunctions(); });
  EXPECT_EQ(
      "HighScore..Game..Math..Graphic..Action..File..Resource..Interaction..3D..Particle..Misc..DS..Sound..Physics.."
      "Gamepad..GAMEPAD: Initialising Ubuntu support\nAttempting to set gamepadcount to 32\n"
      "Buffers..Networking..Shaders..InitPushFunctions...\nZarq..Fini\n",
      out);
  // The platform stub families are real registrars, not stand-ins.
  int32_t index = -1;
  EXPECT_TRUE(Function_Find("push_local_notification", &index));
  EXPECT_TRUE(Function_Find("win8_share_text", &index));
  EXPECT_TRUE(Function_Find("uwp_device_touchscreen_available", &index));
  EXPECT_TRUE(Function_Find("layer_instance_get_instance", &index));
  EXPECT_TRUE(Function_Find("action_effect", &index));
  EXPECT_TRUE(Function_Find("physics_particle_set_gravity_scale", &index));
  EXPECT_EQ((Names{"HighScore_Load", "Game_Register", "Math_Register", "Graphic_Register",
                   "File_Register", "Interaction_Register", "D3D_Register",
                   "Misc_Register", "DS_Register", "Audio_Register", "Gamepad_Register",
                   "Buffer_Register", "VertexBuffer_Register", "Network_Register", "Shader_Register",
                   "VertexFormat_Register"}),
            trace_);
}

TEST_F(StartupTest, EndRunAndShutdownRunTheirFinalisersInOrder) {
  WriteGame(std::string("FORM\0\0\0\0", 8));  // a valid container with no chunks
  ParseCommandLine("-game game.unx");
  testing::internal::CaptureStdout();
  ASSERT_TRUE(Seam_RunnerLoadGame());
  testing::internal::GetCapturedStdout();
  trace_.clear();

  EndRun();
  ShutdownRunner();
  EXPECT_EQ((Names{"SND_Quit",          "Profiler_EndRun",         "Gestures_Free",
                   "GC_FreeAllObjects",     "DS_DestroyAll",     "GC_Reset",
                   "Sockets_CloseAll",      "HighScore_Save",          "Code_Finalisers",
                   "Grids_Free",            "Rooms_Free",        "Values_FreeTable",        "RunLists_Free",
                   "EventLists_Free",       "Objects_Free",      "Objects_ShutdownHook",
                   "Sprite_ShutdownHook",   "Foundation_ShutdownHook", "VertexFormats_Free",
                   "Graphics_FreeState",    "Graphics_Finaliser",      "Script_Shutdown",
                   "Variable_BuiltIn_Free", "Graphics_ResetDrawState", "Foundation_FreeTable",
                   "File_CloseAllSlots",    "GameData_Free",           "Sound_Free",
                   "Foundation_ShutdownHook", "Profiler_Free",   "Surfaces_Free",           "Http_Shutdown",
                   "VM_Shutdown",           "Buffers_Free"}),
            trace_);
}

TEST_F(StartupTest, ShutdownWithoutAGameKeepsNoScores) {
  ShutdownRunner();
  EXPECT_FALSE(Traced("HighScore_Save"));
  EXPECT_TRUE(Traced("Buffers_Free"));
}

TEST_F(StartupTest, SkeletonErrorsEndTheRunAsFatal) {
  WriteGame(std::string("FORM\0\0\0\0", 8));  // a valid container with no chunks
  StartupSeamResults& results = StartupSeams_Results();
  results.loadGameData = true;
  results.runStart = true;
  results.spineErrors = 3;
  ParseCommandLine("-game game.unx");
  testing::internal::CaptureStdout();
  EXPECT_TRUE(StartRunner());
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("ERROR!!! :: Spine Errors Detected: 3 errors found - last error:\n")) << out;
  EXPECT_EQ(RunOutcome::kFatalError, RunOutcome_Get());
  EXPECT_EQ(1, RunOutcome_ExitStatus());
}

TEST_F(StartupTest, RuntimeChecksRebindTheCheckedHandlers) {
  SetRuntimeChecks(false);
  EXPECT_FALSE(g_RuntimeChecks);
  SetRuntimeChecks(true);
  EXPECT_TRUE(g_RuntimeChecks);
  EXPECT_EQ((Names{"DSGrid_SetBoundsChecking(0)", "VertexWriters_SetChecked(0)", "DSGrid_SetBoundsChecking(1)",
                   "VertexWriters_SetChecked(1)"}),
            trace_);
}

}  // namespace
