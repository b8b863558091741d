// Start-up, shutdown and the restart command line of one run. Step names go to
// the start-up console (printed only with "-debugoutput"); banners and errors
// go to the release console.
#include "Linux/Tessarine.h"
#include "Runner/Runner_Load.h"
#include "TimeLine/TimeLine.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "Action/Action_Main.h"
#include "Base/CRC32.h"
#include "Base/Console.h"
#include "Code/Code_Error.h"
#include "Code/Code_Main.h"
#include "Graphics/Graphics_Main.h"
#include "Graphics/Graphics_Primitives.h"
#include "Graphics/Graphics_Shader.h"
#include "IO/IO_Main.h"
#include "IO/Linux/Window_Main.h"
#include "Function/Function_PlatformStubs.h"
#include "Function/Function_Resource.h"
#include "Function/Zarq_Functions.h"
#include "Sound/Audio_Main.h"
#include "Background/Background_Class.h"
#include "Font/Font_Class.h"
#include "Graphics/Graphics_Embedded.h"
#include "Graphics/Graphics_Text.h"
#include "Linux/Startup_Seams.h"
#include "ScriptObjects/JS_Runtime.h"
#include "Linux/Startup_Services.h"
#include "Linux/TessarineM.h"
#include "Particle/Particle_Main.h"
#include "Physics/Physics_Main.h"
#include "Linux/Tessarine_CommandLine.h"
#include "Platform/MemoryManager.h"
#include "Room/Layer_Builtins.h"
#include "Run/Startup_State.h"
#include "Sprite/Sprite_Table.h"
#include "Steam/Steam_Functions.h"
#include "Steam/Steam_Main.h"
#include "Support/Clock.h"

bool g_ErrorFormCreated = false;
int64_t g_StartTime = 0;
bool g_RuntimeChecks = true;

namespace {

void Step(const char* name) { DebugConsole.Output("%s\n", name); }

// A run that cannot start ends its pass at once; `main` then goes back to the
// game that launched it, if any, or ends the process with a failure status.
void FailStart() { RunOutcome_Set(RunOutcome::kFailedToStart); }

}  // namespace

void OnAllocFailure(const char* message, int /*code*/) {
  RunOutcome_Set(RunOutcome::kFatalError);
  Seam_Error_Raise(message);
}

bool EarlyInit() {
  MemoryManager_SetFailureCallback(OnAllocFailure);
  // Errors raised by the value layer take the runtime-error path; names are
  // looked up in the script layer's tables.
  Code_Init();
  Startup_RegisterServices();
  EmbeddedImages_Init(nullptr);
  Timing_Init();
  CRC32_InitTable();
  Platform_EarlyHook();
  Seam_Foundation_EarlyHook();
  Draw_InitCircleTable();
  Seam_Code_Constant_Init();
  Window_Init();
  Particles_Init();
  Seam_RunState_Init();
  Seam_Variable_BuiltIn_Init();
  Seam_Paths_Clear();
  Seam_HighScore_Init();
  Seam_RunLists_Init();
  Seam_Camera_Register();
  ProcessMessages();
  return true;
}

bool StartRunner() {
  Step("Create Error Form");
  Seam_ErrorForm_Create();
  g_ErrorFormCreated = true;

  ReleaseConsole.Output(
      "\n***************************************\n*     Zarq Games Runner v%d.%d(%d)[r%d]    "
      "*\n***************************************\t \n",
      kRunnerVersionMajor, kRunnerVersionMinor, kRunnerVersionBuild, kRunnerVersionRevision);

  Seam_StringRefMutex_Create();
  g_Error.headless = g_CommandLine.headless;
  g_Error.gameChange = g_LaunchedGame;
  g_Error.dialogs = !g_CommandLine.noErrors;
  if (!Seam_RunnerLoadGame()) {
    FailStart();
    return false;
  }
  g_StartTime = static_cast<int64_t>(time(nullptr));

  Step("Get Resolution");
  if (!Seam_PreLoadGameData()) {
    ReleaseConsole.Output("Failed to load the game\n");
    FailStart();
    return false;
  }

  Step("Create Window");
  CreateDesktopWindow(Seam_HeaderWindowWidth(), Seam_HeaderWindowHeight());

  Step("Init Graphics");
  if (!Seam_Runner_StartGraphics()) {
    FailStart();
    return false;
  }

  Step("IO Init");
  Input_Startup();

  Step("Process Messages");
  ProcessMessages();

  Step("Splash!");
  ShowSplashFrames();

  Step("Start Frame");
  Start_Frame();

  Step("Part Create Textures");
  ParticleShapes_CreateTextures();

  Step("Debug Init Remote Interface");
  Seam_Debug_InitRemoteInterface();

  Step("VM Init");
  Seam_VM_Init();

  Step("Create Score Form");
  Seam_ScoreForm_Create();

  Step("Create Load Form");

  Step("Do The Work");
  if (!DoTheWork()) {
    FailStart();
    return false;
  }

  int spineErrors = Seam_Spine_ErrorCount();
  if (spineErrors > 0) {
    char report[1544];
    snprintf(report, sizeof report,
             "Spine Errors Detected: %d errors found - last error:\n%s\n see console output for further errors",
             spineErrors, Seam_Spine_LastError());
    Seam_Error_Show(report, true);
    RunOutcome_Set(RunOutcome::kFatalError);
  }
  Startup_LogUnregisteredHooks();
  return true;
}

bool DoTheWork() {
  srand(static_cast<unsigned>(time(nullptr)));
  CRC32_InitTable();

  if (!Seam_Runner_LoadGameData()) {
    ReleaseConsole.Output("Failed to load the game\n");
    return false;
  }
  // Loading the game data resets the options to their defaults, error dialogs
  // on among them; "-noerrors" must still hold for the run.
  if (g_CommandLine.noErrors) Seam_Options_SetErrorDialogs(false);
  g_Error.dialogs = Seam_Options_ErrorDialogs();

  Seam_ScriptTable_Allocate();

  DebugConsole.Output("PrepareGame()\n");
  if (!PrepareGame()) return false;

  DebugConsole.Output("Run_Start\n");
  Seam_Run_Start();

  Seam_PostSystemEvent_AudioAvailable();
  return true;
}

void ShowSplashFrames() {
  if (g_CommandLine.headless) return;
  if (!Platform_WantsSplashFrames()) return;
  // No platform asks for start-up splash frames; the splash image is drawn by
  // the process entry once the first room is running.
}

void InitTSLFunctions() {
  struct Family {
    const char* label;
    void (*registrars[4])();
  };
  static const Family kFamilies[] = {
      {"HighScore..", {Seam_HighScore_Load}},
      {"Game..", {Seam_Game_Register}},
      {"Math..", {Seam_Math_Register}},
      {"Graphic..", {Seam_Graphic_Register}},
      {"Action..", {Action_Register}},
      {"File..", {Seam_File_Register}},
      {"Resource..", {Resource_RegisterFirst, Sound_RegisterResourceFamily, Resource_RegisterSecond}},
      {"Interaction..", {Seam_Interaction_Register}},
      {"3D..", {Seam_D3D_Register}},
      {"Particle..", {Particle_RegisterFunctions}},
      {"Misc..", {Seam_Misc_Register, JS_RegisterOperators}},
      {"DS..", {Seam_DS_Register}},
      {"Sound..", {Seam_Audio_Register}},
      {"Physics..", {Physics_Register}},
      {"Gamepad..", {Seam_Gamepad_Register}},
      {"Buffers..", {Seam_Buffer_Register, Seam_VertexBuffer_Register}},
      {"Networking..", {Seam_Network_Register}},
      {"Shaders..",
       {Seam_Shader_Register, Seam_VertexFormat_Register, Steam_RegisterFunctions, Push_Register}},
      {"Zarq..", {PlatformServices_Register, Actions2_Register, Layer_Register}},
  };
  for (const Family& family : kFamilies) {
    DebugConsole.Output("%s", family.label);
    for (void (*registrar)() : family.registrars) {
      if (registrar != nullptr) registrar();
    }
  }
  DebugConsole.Output("Fini\n");
}

void EndRun() {
  Input_Shutdown();
  Seam_SND_Quit();
  Seam_Profiler_EndRun();
}

void ShutdownRunner() {
  Seam_Gestures_Free();
  Seam_GC_FreeAllObjects();
  Seam_DS_DestroyAll();
  Seam_GC_Reset();
  PlatformServices_Shutdown();
  Seam_Sockets_CloseAll();
  Steam_Shutdown();
  // Without a loaded game there is no save area to keep scores in; saving
  // then would write "hiscore.dat" beside the executable.
  size_t imageSize = 0;
  if (Seam_GameImage(&imageSize) != nullptr) Seam_HighScore_Save();
  Seam_Code_Finalisers();
  Seam_Grids_Free();
  Seam_Rooms_Free();
  Seam_Values_FreeTable();
  Seam_RunLists_Free();
  Seam_EventLists_Free();
  Seam_Objects_Free();
  Seam_Objects_ShutdownHook();
  Particles_Shutdown();
  Physics_Shutdown();
  Seam_Sprite_ShutdownHook();
  Sprite_FreeAll();
  Seam_Foundation_ShutdownHook();
  Seam_VertexFormats_Free();
  Shaders_Free();
  Seam_Graphics_FreeState();
  Background_Shutdown();
  Seam_Graphics_Finaliser();
  Seam_Script_Shutdown();
  Seam_Variable_BuiltIn_Free();
  Font_Shutdown();
  Text_Shutdown();
  Seam_Graphics_ResetDrawState();
  Seam_Foundation_FreeTable();
  Seam_File_CloseAllSlots();
  TimeLine_FreeAll();
  Seam_GameData_Free();
  Seam_Sound_Free();
  Seam_Foundation_ShutdownHook();
  Seam_Profiler_Free();
  Seam_Surfaces_Free();
  if (Seam_Window_HasPlatformHandle()) {
    Platform_WindowHandleHook();
    Seam_Window_ClearPlatformHandle();
  }
  Seam_Http_Shutdown();
  Seam_VM_Shutdown();
  Seam_Buffers_Free();
}

void BuildRestartCommandLine() {
  if (!GameChange_Pending()) return;
  std::string text = "-game " + CommandLine_Quote(g_GameChange.next, true);
  if (g_GameChange.returnTo != nullptr) {
    text += " -exit " + CommandLine_Quote(g_GameChange.returnTo, true);
    fputs(text.c_str(), stdout);
  }
  g_CommandLineText = text;
  g_LaunchedGame = true;
  g_Restart = true;
  GameChange_Clear();
}

void SetRuntimeChecks(bool checks) {
  g_RuntimeChecks = checks;
  Seam_DSGrid_SetBoundsChecking(checks);
  Seam_VertexWriters_SetChecked(checks);
}
