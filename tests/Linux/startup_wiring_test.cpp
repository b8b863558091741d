// The services start-up connects, seen through the real start-up path: games
// made by the game data tool are started with EarlyInit and StartRunner, and
// the settings their header and options chunk carry must reach the parts that
// read them; the debug overlay is driven by X events and read back from the
// screen.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <unistd.h>

#include "IO/IO_Main.h"
#include "Base/TextRoutines.h"
#include "Code/Code_Error.h"
#include "Code/Variable_BuiltIn.h"
#include "Graphics/Graphics_DebugOverlay.h"
#include "Graphics/Graphics_Image.h"
#include "Graphics/Graphics_Main.h"
#include "Graphics/Graphics_RenderState.h"
#include "Graphics/Graphics_Shader.h"
#include "Graphics/Graphics_Surface.h"
#include "Graphics/Graphics_Links.h"
#include "Graphics_API/CommonOpenGL/GL_Device.h"
#include "IO/Linux/Window_Main.h"
#include "Sound/Audio_Main.h"
#include "Javascript/Instance_Services.h"
#include "Javascript/RValue.h"
#include "Linux/RunnerProcess.h"
#include "Run/Run_Frame.h"
#include "Runner/Runner_Load.h"
#include "Linux/Tessarine.h"
#include "Linux/TessarineM.h"
#include "Platform/MemoryManager.h"
#include "Linux/Tessarine_CommandLine.h"
#include "Run/Startup_State.h"
#include "Support/FrameTimer.h"
#include "XServerKeeper.h"

namespace fs = std::filesystem;

namespace {

std::vector<int> g_exits;
void RecordExit(int code) { g_exits.push_back(code); }

class StartupWiringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Start-up opens the game window.
    ASSERT_TRUE(KeepXServerUp()) << "no X display";
    char pattern[] = "/tmp/zq-wiring-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    folder_ = pattern;
    previous_ = fs::current_path();
    fs::current_path(folder_);
    CommandLine_ResetAll();
    RunOutcome_Reset();
    g_Running = false;
    g_LaunchedGame = false;
    g_exits.clear();
    Process_SetExitHook(RecordExit);
    Startup_SetTrace(&trace_);
  }

  void TearDown() override {
    Startup_SetTrace(nullptr);
    Process_SetExitHook(nullptr);
    // The sound device closes as at the runner's own end: the system OpenAL
    // library's exit clean-up aborts on a device left open while the mixer
    // thread still calls into it.
    Audio_Shutdown();
    // The game pads that start-up opened go as at the runner's own end.
    Input_Shutdown();
    Window_Destroy();
    GameData_Free();
    Error_Reset();
    CommandLine_ResetAll();
    RunOutcome_Reset();
    g_Running = false;
    g_LaunchedGame = false;
    g_RoomChangeCode = -1;
    FrameTimerGameFlag = false;
    g_FrameWaitEnabled = true;
    DebugOverlay_Reset();
    fs::current_path(previous_);
    fs::remove_all(folder_);
  }

  // Starts the runner on a tool-made game with the error dialogs off.
  void Start(const std::string& game) {
    std::string bytes = runnerprocess::ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/" + game + ".unx").c_str());
    ASSERT_FALSE(bytes.empty()) << game;
    fs::create_directories(folder_ / "assets");
    std::ofstream(folder_ / "assets" / "game.unx", std::ios::binary) << bytes;
    ParseCommandLine("-noerrors -game game.unx");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(EarlyInit());
    bool started = StartRunner();
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(started) << out;
    ASSERT_TRUE(g_Running) << out;
    ASSERT_EQ(-1, g_RoomChangeCode);
  }

  bool Traced(const std::string& name) const {
    for (const std::string& t : trace_)
      if (t == name) return true;
    return false;
  }

  fs::path folder_;
  fs::path previous_;
  std::vector<std::string> trace_;
};

TEST_F(StartupWiringTest, HeaderAndOptionsReachThePartsThatReadThem) {
  struct Case {
    const char* game;
    bool secondGeneration;
    const char* hashText;  // "a#b" after the message-text rewrite
    bool errorAbort;       // a non-fatal error shown counts as fatal
    bool dirtyOnActivate;
    bool truncatePositions;
    uint32_t windowColour;  // 0xBBGGRR
  } cases[] = {
      {"wiring_first_gen", false, "a\nb", true, true, true, 0x302010},
      {"wiring_first_gen_plain", false, "a\nb", false, false, false, 0x800000},
      {"wiring_second_gen", true, "a#b", false, true, false, 0xFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.game);
    TearDown();
    SetUp();
    Start(c.game);
    EXPECT_EQ(c.secondGeneration, FrameTimerGameFlag);
    char text[] = "a#b";
    EXPECT_EQ(3, Text_HashToNewline(text));
    EXPECT_STREQ(c.hashText, text);
    EXPECT_EQ(c.dirtyOnActivate, g_InstanceOptions.dirtyOnActivate);
    EXPECT_EQ(c.truncatePositions, g_InstanceOptions.truncatePositions);
    EXPECT_EQ(c.windowColour, Window_GetColour());

    testing::internal::CaptureStdout();
    bool fatal = Error_Show("a warning", false);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("ERROR!!! :: a warning\n")) << out;
    EXPECT_EQ(c.errorAbort, fatal);
    EXPECT_EQ(c.errorAbort ? -400 : -1, g_RoomChangeCode);
    EXPECT_TRUE(g_exits.empty());
  }
}

TEST_F(StartupWiringTest, FatalReportWithoutARaiseEndsTheGame) {
  Start("wiring_second_gen");
  // argument[3] read where no script arguments were given: reported as fatal
  // straight away, with no raise that would leave the process.
  int32_t argument = Variable_BuiltIn_Find("argument");
  ASSERT_GE(argument, 0);
  RValue value;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(Variable_GetValue(nullptr, argument, 3, &value));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("illegal access of argument, argument is not provided to script")) << out;
  EXPECT_EQ(-400, g_RoomChangeCode);
  EXPECT_TRUE(g_exits.empty());

  testing::internal::CaptureStdout();
  Runner_MainLoop();
  Runner_FinishPass();
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(g_Running);
  EXPECT_EQ(RunOutcome::kFatalError, RunOutcome_Get());
  EXPECT_EQ(1, RunOutcome_ExitStatus());
}

TEST_F(StartupWiringTest, RaisedErrorEndsAChangedToGameAndLeavesAnyOther) {
  struct Case {
    bool launched;   // started by a game change
    bool exited;     // the process was asked to exit (code 1)
    int roomChange;  // the room-change code afterwards
  } cases[] = {
      {false, true, -400},
      {true, false, -100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.launched ? "launched" : "first game");
    TearDown();
    SetUp();
    g_LaunchedGame = c.launched;
    Start("wiring_second_gen");
    testing::internal::CaptureStdout();
    Error_Raise("the %s broke", "thing");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("the thing broke")) << out;
    EXPECT_EQ(c.exited ? std::vector<int>{1} : std::vector<int>{}, g_exits);
    EXPECT_EQ(c.roomChange, g_RoomChangeCode);
    // The game end (game_end's own) takes effect at the end of the frame.
    if (c.launched) {
      g_FrameWaitEnabled = false;
      testing::internal::CaptureStdout();
      Frame_Tick();
      testing::internal::GetCapturedStdout();
      g_FrameWaitEnabled = true;
      EXPECT_FALSE(g_Running);
    }
  }
}

}  // namespace

namespace {

// One frame of the runner's loop with the X events sent so far, as the main
// loop runs it (without waiting out the frame); what it prints is dropped.
void RunFrame() {
  XSync(static_cast<Display*>(g_Window.display), False);
  testing::internal::CaptureStdout();
  Runner_PumpEvents();
  Frame_Tick();
  testing::internal::GetCapturedStdout();
}

// A left click at window pixel (x, y), sent through the X server to the game
// window (other tests' windows may cover it on the shared screen): pressed in
// one frame, released in the next.
void Click(int x, int y) {
  Display* display = static_cast<Display*>(g_Window.display);
  for (int type : {ButtonPress, ButtonRelease}) {
    XEvent event = {};
    event.xbutton.type = type;
    event.xbutton.window = g_Window.gameWindow;
    event.xbutton.x = x;
    event.xbutton.y = y;
    event.xbutton.button = Button1;
    event.xbutton.same_screen = True;
    XSendEvent(display, g_Window.gameWindow, False, NoEventMask, &event);
    RunFrame();
  }
}

}  // namespace

// In a 160 x 120 room shown through a 320 x 240 view port, taps on the cells
// of the panel's tap sequence (window pixels map onto the port) open the
// panel, and the panel names the game with the options' version.
TEST_F(StartupWiringTest, TheDebugOverlayMapsTapsThroughViewZerosPortAndNamesTheGame) {
  Start("debug_overlay");
  g_FrameWaitEnabled = false;
  ASSERT_EQ(320, g_WindowWidth);
  ASSERT_EQ(240, g_WindowHeight);
  const int w = g_DeviceWidth, h = g_DeviceHeight;
  int length = 0;
  const uint32_t* taps = DebugOverlay_TapSequence(false, &length);
  for (int i = 0; i < length; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(0, g_CommandLine.debugOverlayFlags & kOverlayPanel);
    const int column = static_cast<int>(taps[i] & 0xFF), row = static_cast<int>((taps[i] >> 8) & 0xFF);
    Click((2 * column + 1) * w / 20, (2 * row + 1) * h / 20);
  }
  ASSERT_EQ(kOverlayPanel, g_CommandLine.debugOverlayFlags & kOverlayPanel);

  // White text on the panel's band: the runner line from y 40, the game line
  // from y 54 (glyphs 13 to 15 high). Rows 57..66 hold only the game line.
  RunFrame();
  uint8_t* pixels = Screen_ReadPixels(0, 0, w, h);
  ASSERT_NE(nullptr, pixels);
  auto whiteIn = [&](int top, int bottom) {
    int count = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t* p = pixels + (static_cast<size_t>(y) * w + x) * 4;
        count += p[0] > 200 && p[1] > 200 && p[2] > 200;
      }
    return count;
  };
  const int runnerLine = whiteIn(43, 52), gameLine = whiteIn(57, 66);
  MemoryManager_Free(pixels);
  EXPECT_GT(runnerLine, 50);
  EXPECT_GT(gameLine, 50) << "no \"Game : OverlayGame v3.7\" line";
}

// The splash is drawn after the first room's Create events, under none of the
// render states they left: an opaque red splash reads back red at the centre
// whether the game left fog, a blend mode, a colour mask or an alpha test set
// (all four together from the game's Create, then each alone), and the game
// gets its own states back for its first frame.
TEST_F(StartupWiringTest, TheSplashIsDrawnUnderNoStateTheGameLeftSet) {
  std::vector<uint8_t> red(8 * 8 * 4);
  for (size_t i = 0; i < red.size(); i += 4) red[i] = red[i + 3] = 255;
  fs::create_directories(folder_ / "assets");
  ASSERT_TRUE(PNG_WriteFile((folder_ / "assets" / "splash.png").c_str(), red.data(), 8, 8));
  Start("splash_states");
  auto centre = [] {
    uint8_t* p = Screen_ReadPixels(g_Window.width / 2, g_Window.height / 2, 1, 1);
    uint32_t rgba = p == nullptr ? 0 : (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
    MemoryManager_Free(p);
    return rgba;
  };
  auto splash = [&] {
    Start_Frame();
    DrawSplash(1);
    uint32_t seen = centre();
    End_Frame(true);
    return seen;
  };
  EXPECT_EQ(0xFF0000FFu, splash()) << "with the game's Create states";
  EXPECT_EQ(1u, RenderStateManager::GetRenderState(RS_FogEnable));
  EXPECT_EQ(0u, RenderStateManager::GetRenderState(RS_ColourWriteEnable));
  EXPECT_EQ(1u, RenderStateManager::GetRenderState(RS_AlphaTestEnable));
  EXPECT_EQ(1u, RenderStateManager::GetRenderState(RS_SrcBlend));

  const struct {
    const char* name;
    void (*set)();
  } cases[] = {
      {"fog", [] { Graphics_SetFog(true, 0x00FF00, 0, 1); }},
      {"blend mode", [] { Graphics_SetBlendModeExt(1, 1); }},
      {"colour mask", [] { Graphics_SetColourWriteEnable(false, false, false, false); }},
      {"alpha test", [] {
         Graphics_SetAlphaTest(true);
         Graphics_SetAlphaRef(255);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RenderStateManager::UseDefaultStates();
    c.set();
    EXPECT_EQ(0xFF0000FFu, splash());
  }

  // A shader the game left set (one that draws all blue), and a surface it
  // left as the draw target: the splash is drawn to the window without the
  // shader, and both are the game's again afterwards.
  RenderStateManager::UseDefaultStates();
  const int blue = Shader_Find("shBlue");
  ASSERT_GE(blue, 0);
  Shader_Set(blue);
  EXPECT_EQ(0xFF0000FFu, splash()) << "under the game's shader";
  EXPECT_EQ(Shader_Get(blue), Shader_Pending());
  Shader_Reset();
  const int32_t surface = Surface_Create(64, 64, -1);
  ASSERT_TRUE(Surface_SetTarget(0, surface));
  Start_Frame();
  DrawSplash(1);
  EXPECT_EQ(surface, Surface_GetTarget());
  EXPECT_TRUE(Surface_ResetTarget());
  EXPECT_EQ(0xFF0000FFu, centre()) << "with a surface as the draw target";
  End_Frame(true);
  Surface_Free(surface, true);
  DrawSplash(-1);
}
