#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "Graphics/Graphics_3D_Model.h"
#include "Base/Console.h"
#include "IO/IO_Main.h"
#include "IO/Linux/Window_Main.h"
#include "Code/Code_Error.h"
#include "Sound/Audio_Main.h"
#include "Sound/Audio_Ogg.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Linux/Startup_Services.h"
#include "Option/Option_Main.h"
#include "Runner/GameData_Services.h"
#include "Runner/GameData_State.h"
#include "Linux/Tessarine.h"
#include "Runner/Runner_Load.h"
#include "Linux/Tessarine_CommandLine.h"
#include "Linux/OutputChecks.h"
#include "Run/Startup_State.h"
#include "Code/Code_Constant.h"
#include "Linux/RunnerProcess.h"
#include "Run/Run_Score.h"
#include "Script/ScriptTestSupport.h"
#include "Support/RoomChangeCode.h"
#include "XServerKeeper.h"

namespace fs = std::filesystem;

#define ZQ_SPINE_ERROR_GAME ZQ_FIXTURE_GAMES "/spine_error_game.unx"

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
    RunOutcome_Reset();
    g_Running = false;
    Startup_SetTrace(&trace_);
  }

  void TearDown() override {
    Startup_SetTrace(nullptr);
    // The sound device closes as at the runner's own end: the system OpenAL
    // library's exit clean-up aborts on a device left open while the mixer
    // thread still calls into it.
    Audio_Shutdown();
    // The game pads that start-up opened go as at the runner's own end.
    Input_Shutdown();
    Window_Destroy();
    GameData_Free();
    Option_SetNoErrors(false);
    g_Options.errorDialogs = true;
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
  EXPECT_EQ((Names{"EmbeddedImages_Init", "Timing_Init", "CRC32_InitTable", "Draw_InitCircleTable",
                   "Code_Constant_Init", "Window_Init", "Particles_Init", "RunState_Init", "Variable_BuiltIn_Init",
                   "Path_ResetTable", "HighScore_Init", "PendingLists_Init", "Camera_Register", "ProcessMessages"}),
            trace_);
}

TEST_F(StartupTest, NoGameFailsWithTheMessageAndNoStepNamesByDefault) {
  g_CommandLineText = "-game game.unx";
  ParseCommandLine(g_CommandLineText.c_str());
  testing::internal::CaptureStdout();
  EXPECT_FALSE(StartRunner());
  std::string out = testing::internal::GetCapturedStdout();

  // The message names both places where the file was looked for.
  std::string searched = (fs::current_path() / "assets" / "game.unx").string() + " or " +
                         (fs::current_path() / "game.unx").string();
  EXPECT_NE(std::string::npos, out.find("ShowMessage: Unable to find game!!: " + searched + "\n")) << out;
  EXPECT_EQ(std::string::npos, out.find("Create Error Form")) << out;
  EXPECT_EQ(RunOutcome::kFailedToStart, RunOutcome_Get());
  EXPECT_EQ(1, RunOutcome_ExitStatus());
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
}

TEST_F(StartupTest, GraphicsFailureStopsBeforeInput) {
  WriteGame(std::string("FORM\0\0\0\0", 8));  // a valid container with no chunks
  GameData_Hooks().startGraphics = [](int32_t, int32_t, uint32_t) { return false; };
  ParseCommandLine("-game game.unx");
  g_InputFrame.lastKey = 77;
  std::string out = Printed([] { EXPECT_FALSE(StartRunner()); });
  Startup_RegisterServices();
  EXPECT_TRUE(InOrder(out, {"Get Resolution\n", "Create Window\n", "Init Graphics\n"})) << out;
  EXPECT_EQ(std::string::npos, out.find("IO Init")) << out;
  EXPECT_EQ(77, g_InputFrame.lastKey);  // input was never started
  EXPECT_EQ(1, RunOutcome_ExitStatus());
}

TEST_F(StartupTest, LoadedGameIsPreparedAndStarted) {
  WriteGame(std::string("FORM\0\0\0\0", 8));  // a valid container with no chunks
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
}

TEST_F(StartupTest, NoErrorsHoldsAfterTheOptionDefaults) {
  WriteGame(std::string("FORM\0\0\0\0", 8));  // a valid container with no chunks
  ParseCommandLine("-noerrors -game game.unx");
  EXPECT_FALSE(g_Options.errorDialogs);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(StartRunner());  // loading the data resets the options to their defaults
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(g_Options.errorDialogs);
  EXPECT_FALSE(g_Error.dialogs);

  // Without the option the defaults turn error dialogs on, as they should.
  Window_Destroy();
  GameData_Free();
  CommandLine_ResetAll();
  Option_SetNoErrors(false);
  ParseCommandLine("-game game.unx");
  testing::internal::CaptureStdout();
  EXPECT_TRUE(StartRunner());
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(g_Options.errorDialogs);
  EXPECT_TRUE(g_Error.dialogs);
}

// The preparation steps of the subsystems above the reader note themselves
// and fail at one chosen step.
std::vector<int> g_preparedSteps;
int g_failingStep = -1;
template <GameDataPrepareStep kStep>
bool NotedStep() {
  g_preparedSteps.push_back(kStep);
  return kStep != g_failingStep;
}

TEST_F(StartupTest, FirstFailingPreparationStepStopsWithItsMessage) {
  // The scripts' own step fails for real: a compiled script whose function
  // the compiled game lacks.
  struct Case {
    int failing;  // a registered step, or -1 for the scripts
    const char* message;
    std::vector<int> ran;  // the registered steps that ran
  } cases[] = {
      {-1, "Failed to compile the scripts.", {kPrepareExtensions}},
      {kPrepareRooms, "Failed to compile the actions in the objects.", {kPrepareExtensions, kPrepareRooms}},
      {kPrepareSounds, "Failed to prepare the sounds.", {kPrepareExtensions, kPrepareRooms, kPrepareSounds}},
  };
  GameData_SetPrepareStep(kPrepareExtensions, NotedStep<kPrepareExtensions>);
  GameData_SetPrepareStep(kPrepareRooms, NotedStep<kPrepareRooms>);
  GameData_SetPrepareStep(kPrepareSounds, NotedStep<kPrepareSounds>);
  const bool headless = g_Error.headless;
  g_Error.headless = true;
  for (const Case& c : cases) {
    g_preparedSteps.clear();
    g_failingStep = c.failing;
    scripttest::ScriptImage scripts({"scr_lost"});
    if (c.failing < 0) {
      CompiledMode = true;
      scripts.Patch(scripts.ReadAt(scripts.dataStart + 4) + 4, 77);  // beyond the compiled table
      ASSERT_TRUE(scripts.Load());
    }
    testing::internal::CaptureStdout();
    EXPECT_FALSE(PrepareGame());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find(std::string("ShowMessage: ") + c.message + "\n")) << out;
    EXPECT_EQ(c.ran, g_preparedSteps);  // nothing runs after the failing step
    Script_Free();
    Script_SetImage(nullptr, 0);
    CompiledMode = false;
    Error_Reset();
    g_RoomChangeCode = ROOM_CHANGE_NONE;
  }
  g_Error.headless = headless;
  Startup_RegisterServices();  // the real steps again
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
  EXPECT_EQ((Names{"HighScore_Load", "Game_Register", "Math_Register", "Graphic_Register", "Action_Register",
                   "File_Register", "Resource_RegisterFirst", "Sound_RegisterResourceFamily",
                   "Resource_RegisterSecond", "Interaction_Register", "D3D_RegisterFamily",
                   "Particle_RegisterFunctions", "Misc_Register", "DS_Register", "Sound_Register",
                   "Physics_Register", "Gamepad_Register", "Buffer_Register", "VertexBuffer_Register",
                   "Network_Register", "Shader_RegisterFunctions", "VertexFormat_Register", "Steam_RegisterFunctions",
                   "Push_Register", "PlatformServices_Register", "JS_RegisterOperators", "Actions2_Register",
                   "Layer_Register"}),
            trace_);
}

// A built-in's index is its place in the table, so the operators of the
// script-object runtime, registered right after the platform services, sit
// between the last platform name and the first of the next family, and the
// core library's last built-in is followed by the data structures' first (the
// operators once came between them, and every index from the data
// structures to the platform services was 26 higher).
TEST_F(StartupTest, TheScriptObjectOperatorsFollowThePlatformServicesInTheTable) {
  Function_Clear();
  Printed([] { InitTSLFunctions(); });
  struct Neighbours {
    const char* name;
    const char* next;
  } cases[] = {
      {"extension_get_string", "ds_set_precision"},
      {"switch_error_set_language_code", "$PRINT"},
      {"@@ForInIteratorDelete@@", "win8_livetile_tile_notification"},
  };
  for (const Neighbours& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t index = -1;
    ASSERT_TRUE(Function_Find(c.name, &index));
    const BuiltinFunction* next = Function_Entry(index + 1);
    ASSERT_NE(nullptr, next);
    EXPECT_STREQ(c.next, next->name);
  }
}

TEST_F(StartupTest, EndRunAndShutdownRunTheirFinalisersInOrder) {
  WriteGame(std::string("FORM\0\0\0\0", 8));  // a valid container with no chunks
  ParseCommandLine("-game game.unx");
  testing::internal::CaptureStdout();
  ASSERT_TRUE(EarlyInit());
  ASSERT_TRUE(StartRunner());
  testing::internal::GetCapturedStdout();
  trace_.clear();
  ASSERT_GT(Code_Constant_Count(), 0);
  const int32_t model = D3DModel_Create();
  const int32_t group = g_OggAudio.CreateSyncGroup(true);
  ASSERT_NE(nullptr, g_OggAudio.SyncGroup(group));

  EndRun();
  // A sync group decodes its sounds from the game data, which the shutdown
  // frees before the audio engine: it ends with the run.
  EXPECT_EQ(nullptr, g_OggAudio.SyncGroup(group));
  ShutdownRunner();
  EXPECT_EQ((Names{"Input_Shutdown", "SND_Quit", "Profiler_EndRun", "Gesture_Shutdown", "GC_FreeAllObjects",
                   "DS_DestroyAll", "GC_Reset", "PlatformServices_Shutdown", "Network_DestroyAll", "Steam_Shutdown",
                   "HighScore_Save", "Code_Constant_Free", "Function_Clear", "Gamepad_ClearMappings",
                   "MotionGrid_Shutdown", "Room_Shutdown",
                   "PendingLists_Init", "Object_FreeEventLists", "Object_FreeAll", "Object_Shutdown",
                   "Particles_Shutdown", "Physics_Shutdown", "Sprite_FreeAll", "D3DModel_FreeAll", "VertexFormat_FreeAll",
                   "Shaders_Free", "Background_Shutdown", "Script_Shutdown", "Variable_BuiltIn_Free",
                   "Font_Shutdown", "Text_Shutdown", "Draw_ResetColour", "File_CloseAllSlots", "TimeLine_FreeAll",
                   "GameData_Free", "Sound_Free", "Profiler_Free", "Surface_FreeAll", "Http_Shutdown",
                   "VM_Shutdown", "Buffer_FreeAll"}),
            trace_);
  // The built-in constants go with the run, so the next pass defines them once.
  EXPECT_EQ(0, Code_Constant_Count());
  // Nor does a 3D model of the game outlive it.
  EXPECT_FALSE(D3DModel_Exists(model));
}

TEST_F(StartupTest, EveryPassDefinesTheBuiltInConstantsOnce) {
  ASSERT_TRUE(EarlyInit());
  int32_t first = Code_Constant_Count();
  ShutdownRunner();
  ASSERT_TRUE(EarlyInit());
  EXPECT_EQ(first, Code_Constant_Count());
}

// The built-in functions too: each pass registers its table into an empty
// one (every pass added a whole table more, after those of earlier games).
TEST_F(StartupTest, EveryPassRegistersTheBuiltInFunctionsOnce) {
  ShutdownRunner();
  int32_t counts[2] = {};
  for (int32_t& count : counts) {
    ASSERT_TRUE(EarlyInit());
    Printed([] { InitTSLFunctions(); });
    count = Function_Count();
    EndRun();
    ShutdownRunner();
    EXPECT_EQ(0, Function_Count());
  }
  EXPECT_GT(counts[0], 1000);
  EXPECT_EQ(counts[0], counts[1]);
}

TEST_F(StartupTest, ShutdownWithoutAGameKeepsNoScores) {
  HighScore_Add("someone", 10);
  ShutdownRunner();
  EXPECT_FALSE(fs::exists(folder_ / "hiscore.dat"));
  EXPECT_TRUE(Traced("Buffer_FreeAll"));
}

TEST_F(StartupTest, SkeletonErrorsEndTheRunAsFatal) {
  WriteGame(std::string("FORM\0\0\0\0", 8));  // a valid container with no chunks
  std::string bytes = runnerprocess::ReadFile(ZQ_SPINE_ERROR_GAME);
  ASSERT_FALSE(bytes.empty()) << ZQ_SPINE_ERROR_GAME;
  WriteGame(bytes);
  ParseCommandLine("-noerrors -game game.unx");
  testing::internal::CaptureStdout();
  ASSERT_TRUE(EarlyInit());
  EXPECT_TRUE(StartRunner());
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("Spine Errors Detected: 1 errors found - last error:\n")) << out;
  EXPECT_EQ(RunOutcome::kFatalError, RunOutcome_Get());
  EXPECT_EQ(1, RunOutcome_ExitStatus());
}

TEST_F(StartupTest, RuntimeChecksRebindTheCheckedHandlers) {
  SetRuntimeChecks(false);
  EXPECT_FALSE(g_RuntimeChecks);
  SetRuntimeChecks(true);
  EXPECT_TRUE(g_RuntimeChecks);
  EXPECT_EQ((Names{"DSGrid_SetBoundsChecking(0)", "VertexBuilder_SetChecking(0)", "DSGrid_SetBoundsChecking(1)",
                   "VertexBuilder_SetChecking(1)"}),
            trace_);
}

}  // namespace
