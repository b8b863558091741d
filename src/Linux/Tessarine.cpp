// Start-up, shutdown and the restart command line of one run. Each sequence
// below is the order in which one run comes up or goes down, written as the
// list of each subsystem's own init, register and shutdown functions. Step
// names go to the start-up console (printed only with "-debugoutput");
// banners and errors go to the release console.
#include "Linux/Tessarine.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "Action/Action_Main.h"
#include "Animation/Skeleton_Main.h"
#include "Animation/Skeleton_Sprite.h"
#include "Background/Background_Class.h"
#include "Base/CRC32.h"
#include "Base/Console.h"
#include "Buffer/Buffer_Manager.h"
#include "Buffer/Buffer_Vertex.h"
#include "Code/Code_Args.h"
#include "Code/Code_Constant.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/VM_Exec.h"
#include "Code/Variable_BuiltIn.h"
#include "Code/Variable_Game.h"
#include "Debug/Debug_Link.h"
#include "Debug/Debug_Profiler.h"
#include "Font/Font_Class.h"
#include "Function/Function_Camera.h"
#include "Function/Function_D3D.h"
#include "Function/Function_Data_Structures.h"
#include "Function/Function_File.h"
#include "Function/Function_Game.h"
#include "Function/Function_Graphic.h"
#include "Function/Function_Math.h"
#include "Function/Function_Matrix.h"
#include "Function/Function_Misc.h"
#include "Function/Function_PlatformStubs.h"
#include "Function/Function_Resource.h"
#include "Function/Function_Shader.h"
#include "Function/Function_Tiles.h"
#include "Function/Function_VertexFormat.h"
#include "Function/Zarq_Functions.h"
#include "Graphics/Graphics_3D.h"
#include "Graphics/Graphics_3D_Model.h"
#include "Graphics/Graphics_Embedded.h"
#include "Graphics/Graphics_Main.h"
#include "Graphics/Graphics_Primitives.h"
#include "Graphics/Graphics_Shader.h"
#include "Graphics/Graphics_Surface.h"
#include "Graphics/Graphics_Text.h"
#include "Graphics/Graphics_VertexFormat.h"
#include "IO/Gamepad_Builtins.h"
#include "IO/Gamepad_Class.h"
#include "IO/Gamepad_Mapping.h"
#include "IO/Gesture_Main.h"
#include "IO/IO_Interaction.h"
#include "IO/IO_Main.h"
#include "IO/Linux/LoadSave_Http.h"
#include "IO/Linux/Window_Main.h"
#include "IO/LoadSave.h"
#include "Javascript/GC_Collector.h"
#include "Javascript/RefString.h"
#include "Linux/Startup_Services.h"
#include "Linux/TessarineM.h"
#include "Linux/Tessarine_CommandLine.h"
#include "Motion/Motion_Grid.h"
#include "Networking/Network_Builtins.h"
#include "Networking/Network_Socket.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Object/Object_Lists.h"
#include "Option/Option_Main.h"
#include "Particle/Particle_Main.h"
#include "Path/Path_Class.h"
#include "Physics/Physics_Main.h"
#include "Platform/MemoryManager.h"
#include "Room/Layer_Builtins.h"
#include "Room/Room_Main.h"
#include "Run/Run_Async.h"
#include "Run/Run_Command.h"
#include "Run/Run_Frame.h"
#include "Run/Run_Pending.h"
#include "Run/Run_Room.h"
#include "Run/Run_Score.h"
#include "Run/Startup_State.h"
#include "Runner/Code_Link_Names.h"
#include "Runner/GameData_Services.h"
#include "Runner/GameData_State.h"
#include "Runner/Runner_Load.h"
#include "Script/Script_Main.h"
#include "ScriptObjects/JS_Runtime.h"
#include "Sound/Audio_Main.h"
#include "Sound/Audio_Ogg.h"
#include "Sound/Sound_Main.h"
#include "Sprite/Sprite_Table.h"
#include "Steam/Steam_Functions.h"
#include "Steam/Steam_Main.h"
#include "Support/Clock.h"
#include "Support/Environment.h"
#include "Support/Support_Data_Structures.h"
#include "TimeLine/TimeLine.h"

bool g_ErrorFormCreated = false;
int64_t g_StartTime = 0;
bool g_RuntimeChecks = true;

namespace {

std::vector<std::string>* g_Trace = nullptr;

// One call of a sequence: the function's own name (for the trace) and the call.
struct Call {
  const char* name;
  void (*run)();
};

template <size_t N>
void RunInOrder(const Call (&calls)[N]) {
  for (const Call& call : calls) {
    if (g_Trace != nullptr) g_Trace->emplace_back(call.name);
    call.run();
  }
}

void Note(const char* name) {
  if (g_Trace != nullptr) g_Trace->emplace_back(name);
}

// A logged step of StartRunner.
void Step(const char* name) { DebugConsole.Output("%s\n", name); }

// A run that cannot start ends its pass at once; `main` then goes back to the
// game that launched it, if any, or ends the process with a failure status.
void FailStart() { RunOutcome_Set(RunOutcome::kFailedToStart); }

// ---- Early initialisation ----------------------------------------------------------

const Call kEarlyInit[] = {
    {"EmbeddedImages_Init", [] { EmbeddedImages_Init(nullptr); }},
    {"Timing_Init", Timing_Init},
    {"CRC32_InitTable", CRC32_InitTable},
    {"Draw_InitCircleTable", Draw_InitCircleTable},
    // "-steam" (or the header) leaves out the external-library constants.
    {"Code_Constant_Init",
     [] {
       Code_Constant_SetSteamOption(g_CommandLine.restrictedLibrary);
       Code_Constant_Init();
     }},
    {"Window_Init", Window_Init},
    {"Particles_Init", Particles_Init},
    // A new run starts with no room change pending (an earlier pass may have
    // ended on one).
    {"RunState_Init",
     [] {
       g_RoomChangeCode = ROOM_CHANGE_NONE;
       RunState_Init();
       Frame_Reset();
     }},
    {"Variable_BuiltIn_Init",
     [] {
       Variable_BuiltIn_Init();
       Variable_Game_Bind();
       RegisterOSVariables();
     }},
    {"Path_ResetTable", Path_ResetTable},
    {"HighScore_Init", HighScore_Init},
    {"PendingLists_Init", PendingLists_Init},
    {"Camera_Register", Camera_Register},
    {"ProcessMessages", ProcessMessages},
};

// ---- Built-in families ---------------------------------------------------------------

// The graphic family with the queries it shares with the resource, tile and
// skeleton families.
void RegisterGraphicFamily() {
  Graphic_Register(GraphicFamilyLinks{Resource_RegisterTextureQueries, Tile_Register, Skeleton_RegisterFunctions});
}

}  // namespace

void D3D_RegisterFamily() {
  D3D_SetNewerLayout(g_Header.version2);  // the 3D depth clamp applies to layered-room games
  if (!g_Header.version2) D3D_RegisterOlderBlock();
  Matrix_Register();
  Gpu_RegisterFlush();
  if (!g_Header.version2) return;
  // Newer-format games start drawing in opaque white.
  Draw_SetColour(0xFFFFFF);
  Draw_SetAlpha(1.0f);
  MatrixStack_Register();
  Gpu_RegisterState();
  D3D_RegisterLighting();
  MatrixStack_SetBaseIdentity();
}

namespace {

// A pad appearing or going away: the System Event with its map.
void PostGamepadEvent(const char* eventType, int32_t padIndex) {
  int32_t map = DSMap_CreateFromArgs(2, "event_type", 0.0, eventType, "pad_index", static_cast<double>(padIndex),
                                     static_cast<const char*>(nullptr));
  Async_PostEvent(map, 75);
}

void RegisterGamepadFamily() {
  Gamepad_SetEventSink(PostGamepadEvent);
  Gamepad_Register();
}

void RegisterNetworkFamily() {
  Network_SetDebugOutput(g_CommandLine.networkDebug);
  Network_Register();
}

struct Family {
  const char* label;
  Call registrars[4];
};

const Family kFamilies[] = {
    {"HighScore..", {{"HighScore_Load", HighScore_Load}}},
    {"Game..", {{"Game_Register", Game_Register}}},
    {"Math..", {{"Math_Register", Math_Register}}},
    {"Graphic..", {{"Graphic_Register", RegisterGraphicFamily}}},
    {"Action..", {{"Action_Register", Action_Register}}},
    {"File..", {{"File_Register", File_Register}}},
    {"Resource..",
     {{"Resource_RegisterFirst", Resource_RegisterFirst},
      {"Sound_RegisterResourceFamily", Sound_RegisterResourceFamily},
      {"Resource_RegisterSecond", Resource_RegisterSecond}}},
    {"Interaction..", {{"Interaction_Register", Interaction_Register}}},
    {"3D..", {{"D3D_RegisterFamily", D3D_RegisterFamily}}},
    {"Particle..", {{"Particle_RegisterFunctions", Particle_RegisterFunctions}}},
    {"Misc..", {{"Misc_Register", Misc_Register}}},
    {"DS..", {{"DS_Register", DS_Register}}},
    {"Sound..", {{"Sound_Register", Sound_Register}}},
    {"Physics..", {{"Physics_Register", Physics_Register}}},
    {"Gamepad..", {{"Gamepad_Register", RegisterGamepadFamily}}},
    {"Buffers..", {{"Buffer_Register", Buffer_Register}, {"VertexBuffer_Register", VertexBuffer_Register}}},
    {"Networking..", {{"Network_Register", RegisterNetworkFamily}}},
    {"Shaders..",
     {{"Shader_RegisterFunctions", Shader_RegisterFunctions},
      {"VertexFormat_Register", VertexFormat_Register},
      {"Steam_RegisterFunctions", Steam_RegisterFunctions},
      {"Push_Register", Push_Register}}},
    {"Zarq..",
     {{"PlatformServices_Register", PlatformServices_Register},
      // The script-object operators close the platform services' block of the
      // table; the indices of everything before them depend on it.
      {"JS_RegisterOperators", JS_RegisterOperators},
      {"Actions2_Register", Actions2_Register},
      {"Layer_Register", Layer_Register}}},
};

// ---- End of the run and shutdown -----------------------------------------------------------

const Call kEndRun[] = {
    {"Input_Shutdown", Input_Shutdown},
    {"SND_Quit",
     [] {
       SND_Quit();
       Audio_StopAll(true);
       // The streaming threads and the sync groups decode sounds from the game
       // data in place, and the game data is freed before the audio engine
       // shuts down: they end with the run.
       g_OggAudio.Shutdown();
     }},
    {"Profiler_EndRun", Profiler_EndRun},
};

// The finalisers of every subsystem, in the order in which they may run: the
// objects and structures that reference resources go before the resources,
// and the graphics resources before the GL context (which Window_Destroy
// releases after this).
const Call kShutdown[] = {
    {"Gesture_Shutdown", Gesture_Shutdown},
    {"GC_FreeAllObjects",
     [] {
       // The global object goes with the rest: the reader must not free it again.
       if (GC_ScriptObjectMode()) LinkNames_ForgetGlobalObject();
       GC_FreeAllObjects();
     }},
    {"DS_DestroyAll", DS_DestroyAll},
    {"GC_Reset", GC_Reset},
    {"PlatformServices_Shutdown", PlatformServices_Shutdown},
    {"Network_DestroyAll", Network_DestroyAll},
    {"Steam_Shutdown", Steam_Shutdown},
    // Without a loaded game there is no save area to keep scores in; saving
    // then would write "hiscore.dat" beside the executable.
    {"HighScore_Save",
     [] {
       if (g_GameData.image != nullptr) HighScore_Save();
     }},
    // The script layer's finaliser: the built-in constants go, so the next
    // pass defines them afresh (for the data format of the game it runs).
    {"Code_Constant_Free", Code_Constant_Free},
    // The built-in functions go as well: the next pass registers those of its
    // own game's data format into an empty table. Kept, its names would find
    // this game's entries first (a game of the older format could call the
    // newer format's built-ins), and each pass would add a whole table more.
    {"Function_Clear", Function_Clear},
    // So do the pad mappings the game pad registrar loaded and the game added
    // (the pads that pointed into them went with the end of the run).
    {"Gamepad_ClearMappings", Gamepad_ClearMappings},
    {"MotionGrid_Shutdown", MotionGrid_Shutdown},
    {"Room_Shutdown", Room_Shutdown},
    {"PendingLists_Init", PendingLists_Init},
    {"Object_FreeEventLists", Object_FreeEventLists},
    {"Object_FreeAll", Object_FreeAll},
    {"Object_Shutdown", Object_Shutdown},
    {"Particles_Shutdown", Particles_Shutdown},
    {"Physics_Shutdown", Physics_Shutdown},
    {"Sprite_FreeAll", Sprite_FreeAll},
    // The 3D models hold vertex buffers of the GL context.
    {"D3DModel_FreeAll", D3DModel_FreeAll},
    {"VertexFormat_FreeAll",
     [] {
       VertexBuffer_FreeAllGL();
       VertexFormat_FreeAll();
     }},
    {"Shaders_Free", Shaders_Free},
    {"Background_Shutdown", Background_Shutdown},
    {"Script_Shutdown", Script_Shutdown},
    {"Variable_BuiltIn_Free", Variable_BuiltIn_Free},
    {"Font_Shutdown", Font_Shutdown},
    {"Text_Shutdown", Text_Shutdown},
    // The draw state back to its defaults for the next pass.
    {"Draw_ResetColour", Draw_ResetColour},
    {"File_CloseAllSlots", File_CloseAllSlots},
    {"TimeLine_FreeAll", TimeLine_FreeAll},
    {"GameData_Free", GameData_Free},
    {"Sound_Free",
     [] {
       Sound_Free();
       SND_ClearSlots();
       Audio_Shutdown();
     }},
    {"Profiler_Free", Profiler_Free},
    {"Surface_FreeAll", Surface_FreeAll},
    {"Http_Shutdown",
     [] {
       Http_Shutdown();
       Request_FreeAll();
     }},
    {"VM_Shutdown", VM_Shutdown},
    {"Buffer_FreeAll",
     [] {
       Buffer_FreeAll();
       VertexBuffer_FreeAll();
     }},
};

// Hands the reader the settings it reads (it sits below the runner core),
// reads the game, and takes back what the options file changed.
bool LoadGameFile() {
  CommandLineSettings& s = g_CommandLine;
  g_GameLoad = GameLoadSettings{};
  g_GameLoad.gameName = s.gameFile;
  g_GameLoad.inAWindow = s.inAWindow;
  g_GameLoad.launchedGame = g_LaunchedGame;
  g_GameLoad.headless = s.headless;
  g_GameLoad.restrictedLibrary = s.restrictedLibrary;
  g_GameLoad.debugMode = s.debugMode;
  g_GameLoad.debugOverlayFlags = s.debugOverlayFlags;
  g_GameLoad.scriptTrace = s.scriptTrace;
  bool loaded = RunnerLoadGame();
  s.debugMode = g_GameLoad.debugMode;
  s.debugOverlayFlags = g_GameLoad.debugOverlayFlags;
  // "-trace" (or Trace in options.ini) lists every code run and script call.
  // The command line's setting stays as the user gave it: it lasts into a
  // game started by a game change, and the options file's only into its own
  // game (the debug settings are set afresh from the command line each run).
  CodeTrace = g_GameLoad.scriptTrace;
  if (!loaded) return false;
  // The chosen path replaces the "-game" value.
  CommandLine_SetText(&s.gameFile, g_GameData.fileName);
  return true;
}

}  // namespace

void Startup_SetTrace(std::vector<std::string>* trace) { g_Trace = trace; }

void OnAllocFailure(const char* message, int /*code*/) {
  // The runtime-error path reports the failure and ends the process. It
  // returns in two cases, and the allocation then gives null to its caller:
  // in a game started by a game change it has asked for that game's end (the
  // process, the caller's among them, must go on to that end and to the game
  // that follows); while errors are suppressed it only records the error.
  if (!g_Error.suppressed) RunOutcome_Set(RunOutcome::kFatalError);
  Error_Raise("%s", message);
  fflush(stdout);
}

bool EarlyInit() {
  MemoryManager_SetFailureCallback(OnAllocFailure);
  // Errors raised by the value layer take the runtime-error path; names are
  // looked up in the script layer's tables.
  Code_Init();
  Startup_RegisterServices();
  RunInOrder(kEarlyInit);
  return true;
}

bool StartRunner() {
  // The messages of a failing step wait for the user; a headless run and one
  // without error dialogs never wait for anyone.
  g_MessagesWaitOutsideRun = !g_CommandLine.headless && !g_CommandLine.noErrors;
  // The error and score forms of other platforms have nothing to hold here:
  // errors are shown by the runtime-error path, scores by the high-score table.
  Step("Create Error Form");
  g_ErrorFormCreated = true;

  ReleaseConsole.Output(
      "\n***************************************\n*     Zarq Games Runner v%d.%d(%d)[r%d]    "
      "*\n***************************************\t \n",
      kRunnerVersionMajor, kRunnerVersionMinor, kRunnerVersionBuild, kRunnerVersionRevision);

  StringMutex_Init();
  // Each pass starts with no error shown, none recorded for error_last and
  // error_occurred, and none suppressed: a fatal error of a game that a game
  // change ended must not silence the reports of the games that follow it.
  // The exit code stays (the process's own).
  Error_Reset();
  g_Error.headless = g_CommandLine.headless;
  g_Error.gameChange = g_LaunchedGame;
  g_Error.dialogs = !g_CommandLine.noErrors;
  if (!LoadGameFile()) {
    FailStart();
    return false;
  }
  g_StartTime = static_cast<int64_t>(time(nullptr));

  Step("Get Resolution");
  bool preloaded = PreLoadGameData(g_GameData.image, g_GameData.size);
  if (!preloaded) {
    ReleaseConsole.Output("Failed to load the game\n");
    FailStart();
    return false;
  }

  Step("Create Window");
  CreateDesktopWindow(g_Header.windowWidth, g_Header.windowHeight);

  Step("Init Graphics");
  if (!Runner_StartGraphics()) {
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

  // The debugger link starts with the run, and only when "-debugger" asks for it.
  Step("Debug Init Remote Interface");

  Step("VM Init");
  VM_Init();
  // The script object runtime: its services below it, and its set-up at each
  // load of a game with the script-object flag.
  JS_InstallServices();

  Step("Create Score Form");

  Step("Create Load Form");

  Step("Do The Work");
  if (!DoTheWork()) {
    FailStart();
    return false;
  }

  int spineErrors = Skeleton_LoadErrorCount();
  if (spineErrors > 0) {
    char report[1544];
    snprintf(report, sizeof report,
             "Spine Errors Detected: %d errors found - last error:\n%s\n see console output for further errors",
             spineErrors, Skeleton_ErrorText());
    Error_Show(report, true);
    RunOutcome_Set(RunOutcome::kFatalError);
  }
  Startup_LogUnregisteredHooks();
  return true;
}

bool DoTheWork() {
  srand(static_cast<unsigned>(time(nullptr)));
  CRC32_InitTable();

  Skeleton_ResetLoadErrors();
  if (!Runner_LoadGameData()) {
    ReleaseConsole.Output("Failed to load the game\n");
    return false;
  }
  g_Error.dialogs = g_Options.errorDialogs;

  DebugConsole.Output("PrepareGame()\n");
  if (!PrepareGame()) return false;

  DebugConsole.Output("Run_Start\n");
  // The profiler starts with the run unless the game data turns the debugging aids off.
  if (!g_Header.debuggerOff) {
    Profiler_SetGameName(g_CommandLine.gameFile);
    Profiler_Init(g_CommandLine.profileFile, g_CommandLine.profileSeconds);
  }
  if (g_CommandLine.debugger) Debug_StartFromCommandLine(g_CommandLine.debuggerPort, g_CommandLine.debuggerAnnounce);
  // A "-headless" run ends right after the first room creation code that
  // runs (in the room start); rooms without creation code do not end it, so
  // such a game runs its frames until it ends itself or enters a room that
  // has creation code.
  Run_Start();

  Audio_PostSystemStatus();
  return true;
}

void ShowSplashFrames() {
  // No platform here asks for start-up splash frames (so "-headless" has
  // nothing to skip); the splash image is drawn by the process entry once the
  // first room is running.
}

void InitTSLFunctions() {
  // The header's restricted-library bit restricts the external-library
  // built-ins as "-steam" does, so it reaches the setting before any family
  // registers.
  g_CommandLine.restrictedLibrary = g_CommandLine.restrictedLibrary || g_GameLoad.restrictedLibrary;
  for (const Family& family : kFamilies) {
    DebugConsole.Output("%s", family.label);
    for (const Call& registrar : family.registrars) {
      if (registrar.run == nullptr) continue;
      Note(registrar.name);
      registrar.run();
    }
  }
  DebugConsole.Output("Fini\n");
}

void EndRun() { RunInOrder(kEndRun); }

void ShutdownRunner() { RunInOrder(kShutdown); }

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
  Note(checks ? "DSGrid_SetBoundsChecking(1)" : "DSGrid_SetBoundsChecking(0)");
  DSGrid_SetBoundsChecking(checks);
  Note(checks ? "VertexBuilder_SetChecking(1)" : "VertexBuilder_SetChecking(0)");
  VertexBuilder_SetChecking(checks);
}
