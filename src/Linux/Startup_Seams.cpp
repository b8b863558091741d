// Stand-ins for services of subsystems that are not built yet; see
// Startup_Seams.h for the rules they keep.
#include "Linux/Startup_Seams.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "Base/Console.h"
#include "Function/Function_D3D.h"
#include "Graphics/Graphics_3D.h"
#include "Graphics/Graphics_Seams.h"
#include "Graphics/Graphics_Surface.h"
#include "Code/Code_Constant.h"
#include "Code/Code_Args.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/Variable_BuiltIn.h"
#include "Code/Variable_Game.h"
#include "Code/VM_Exec.h"
#include "Buffer/Buffer_Manager.h"
#include "Buffer/Buffer_Vertex.h"
#include "Debug/Debug_Link.h"
#include "Debug/Debug_Profiler.h"
#include "Networking/Network_Builtins.h"
#include "Networking/Network_Socket.h"
#include "Function/Function_Data_Structures.h"
#include "Support/Support_Data_Structures.h"
#include "Script/Script_Main.h"
#include "ScriptObjects/JS_Runtime.h"
#include "Sound/Audio_Main.h"
#include "Sound/Sound_Main.h"
#include "IO/LoadSave.h"
#include "IO/Linux/LoadSave_Http.h"
#include "IO/IO_Interaction.h"
#include "Run/Run_Score.h"
#include "IO/Gamepad_Builtins.h"
#include "IO/Gamepad_Class.h"
#include "IO/Gesture_Main.h"
#include "Function/Function_Camera.h"
#include "Function/Function_File.h"
#include "Function/Function_Graphic.h"
#include "Function/Function_Matrix.h"
#include "Graphics/Graphics_Primitives.h"
#include "Function/Function_Game.h"
#include "Motion/Motion_Grid.h"
#include "Function/Function_Math.h"
#include "Function/Function_Misc.h"
#include "Function/Function_Resource.h"
#include "Function/Function_Shader.h"
#include "Function/Function_VertexFormat.h"
#include "Graphics/Graphics_VertexFormat.h"
#include "Function/Function_Tiles.h"
#include "Function/Zarq_Functions.h"
#include "Animation/Skeleton_Main.h"
#include "Javascript/GC_Collector.h"
#include "Javascript/RefString.h"
#include "Platform/MemoryManager.h"
#include "Run/Run_Command.h"
#include "Run/Startup_State.h"
#include "Linux/Startup_Services.h"
#include "Linux/Tessarine.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Object/Object_Lists.h"
#include "Option/Option_Main.h"
#include "Room/Room_Main.h"
#include "Run/Run_Pending.h"
#include "Run/Run_Room.h"
#include "Run/Run_Frame.h"
#include "Run/Run_Async.h"
#include "Runner/GameData_Seams.h"
#include "Runner/Code_Link_Names.h"
#include "Runner/GameData_State.h"
#include "Runner/Runner_Load.h"
#include "TimeLine/TimeLine.h"
#include "Support/Environment.h"

namespace {

std::vector<std::string>* g_Trace = nullptr;
StartupSeamResults g_Results;

// The game file image, as read by Seam_RunnerLoadGame.
char* g_FirstGameName = nullptr;


void Note(const char* name) {
  if (g_Trace != nullptr) g_Trace->emplace_back(name);
}

// Prepare steps are numbered in the order they run.
bool PrepareStep(int index, const char* name) {
  Note(name);
  return g_Results.failingPrepareStep != index;
}

}  // namespace

void StartupSeams_SetTrace(std::vector<std::string>* trace) { g_Trace = trace; }
StartupSeamResults& StartupSeams_Results() { return g_Results; }
void StartupSeams_ResetResults() { g_Results = StartupSeamResults{}; }

// ---- Game data reader ------------------------------------------------------------

bool Seam_RunnerLoadGame() {
  Note("RunnerLoadGame");
  CommandLineSettings& s = g_CommandLine;
  // The reader sits below the runner core: hand it the settings it reads.
  g_GameLoad = GameLoadSettings{};
  g_GameLoad.gameName = s.gameFile;
  g_GameLoad.inAWindow = s.inAWindow;
  g_GameLoad.launchedGame = g_LaunchedGame;
  g_GameLoad.headless = s.headless;
  g_GameLoad.restrictedLibrary = s.restrictedLibrary;
  g_GameLoad.debugMode = s.debugMode;
  g_GameLoad.debugOverlayFlags = s.debugOverlayFlags;
  g_GameLoad.scriptTrace = s.scriptTrace;
  GameData_Hooks().registerBuiltins = InitTSLFunctions;
  bool loaded = RunnerLoadGame();
  s.debugMode = g_GameLoad.debugMode;
  s.debugOverlayFlags = g_GameLoad.debugOverlayFlags;
  s.scriptTrace = g_GameLoad.scriptTrace;
  // "-trace" (or Trace in options.ini) lists every code run and script call.
  CodeTrace = s.scriptTrace;
  if (!loaded) return false;
  // The chosen path replaces the "-game" value.
  CommandLine_SetText(&s.gameFile, g_GameData.fileName);
  if (g_FirstGameName == nullptr) CommandLine_SetText(&g_FirstGameName, s.gameFile);
  return true;
}

const unsigned char* Seam_GameImage(size_t* size) {
  if (size != nullptr) *size = g_GameData.size;
  return g_GameData.image;
}

bool Seam_PreLoadGameData() {
  Note("PreLoadGameData");
  if (g_GameData.image == nullptr) return true;  // nothing to read (tests walk the sequence without a game)
  bool ok = PreLoadGameData(g_GameData.image, g_GameData.size);
  g_CommandLine.restrictedLibrary = g_CommandLine.restrictedLibrary || g_GameLoad.restrictedLibrary;
  return ok;
}

bool Seam_Runner_StartGraphics() {
  Note("Runner_StartGraphics");
  if (!g_Results.startGraphics) {
    DebugConsole.Output("GR_D3D_Init()\n");
    return false;
  }
  return Runner_StartGraphics();
}

bool Seam_Runner_LoadGameData() {
  Note("Runner_LoadGameData");
  Option_SetNoErrors(g_CommandLine.noErrors);
  if (g_GameData.image == nullptr) {
    DebugConsole.Output("LoadGameData()\n");
    if (!g_Results.loadGameData) return false;
    Seam_Options_SetDefaults();
    return true;
  }
  return Runner_LoadGameData();
}

void Seam_GameData_Free() {
  Note("GameData_Free");
  GameData_Free();
}

int Seam_HeaderWindowWidth() { return g_Header.windowWidth; }
int Seam_HeaderWindowHeight() { return g_Header.windowHeight; }

bool Seam_Code_Constant_Prepare() { return PrepareStep(1, "Code_Constant_Prepare") && Code_Constant_Prepare(); }
bool Seam_Script_Prepare() { return PrepareStep(2, "Script_Prepare") && Script_Prepare(); }
bool Seam_TimeLine_Prepare() { return PrepareStep(3, "TimeLine_Prepare") && TimeLine_Prepare(); }
bool Seam_Object_Prepare() { return PrepareStep(4, "Object_Prepare") && Object_Prepare(); }
bool Seam_Room_Prepare() { return PrepareStep(5, "Room_Prepare") && Room_Prepare(); }
// The sound layer's preparation starts the mixer (the silent device when no
// output opens; nothing with "-noaudio") and the audio engine on it, then
// preloads the legacy sounds.
bool Seam_SND_Init_Sound_Prepare() {
  if (!PrepareStep(6, "Sound_Prepare")) return false;
  g_Audio.noAudio = g_CommandLine.noAudio;
  g_Audio.enabled = g_Options.newAudio;
  SND_Init();
  return Sound_Prepare();
}

namespace {
// The preparation steps of the game data reader, until their subsystems
// register their own.
const bool g_prepareStandInsRegistered = [] {
  GameData_SetPrepareStep(kPrepareConstants, Seam_Code_Constant_Prepare);
  GameData_SetPrepareStep(kPrepareScripts, Seam_Script_Prepare);
  GameData_SetPrepareStep(kPrepareTimelines, Seam_TimeLine_Prepare);
  GameData_SetPrepareStep(kPrepareObjects, Seam_Object_Prepare);
  GameData_SetPrepareStep(kPrepareRooms, Seam_Room_Prepare);
  GameData_SetPrepareStep(kPrepareSounds, Seam_SND_Init_Sound_Prepare);
  return true;
}();
}  // namespace

void Seam_Options_SetErrorDialogs(bool on) {
  // Only "-noerrors" turns them off, and that holds through every reset of
  // the option defaults.
  if (!on) Option_SetNoErrors(true);
  g_Options.errorDialogs = on && g_Options.errorDialogs;
}
bool Seam_Options_ErrorDialogs() { return g_Options.errorDialogs; }
void Seam_Options_SetDefaults() {
  Note("Option_SetDefaults");
  Option_SetDefaults();
}

// ---- Script execution ------------------------------------------------------------

void Seam_Error_Raise(const char* message) {
  // The runtime-error path ends the process itself; it returns only while
  // errors are suppressed, and an allocation failure must not go on then.
  Error_Raise("%s", message);
  fflush(stdout);
  exit(1);
}

void Seam_Error_Show(const char* text, bool fatal) {
  Note("Error_Show");
  Error_Show(text, fatal);
}

bool Seam_Error_FatalShown() { return g_Error.shown; }

void Seam_Code_Constant_Init() {
  Note("Code_Constant_Init");
  Code_Constant_SetSteamOption(g_CommandLine.restrictedLibrary);
  Code_Constant_Init();
}
void Seam_Variable_BuiltIn_Init() {
  Note("Variable_BuiltIn_Init");
  Variable_BuiltIn_Init();
  Variable_Game_Bind();
  RegisterOSVariables();
}
void Seam_VM_Init() {
  Note("VM_Init");
  VM_Init();
  // The script object runtime: its services below it, and its set-up at each
  // load of a game with the script-object flag.
  JS_InstallServices();
  GameData_Hooks().initScriptPrototypes = JS_InitPrototypes;
  GameData_Hooks().initScriptGlobalFunctions = Startup_MakeResourceObject;
}
void Seam_ScriptTable_Allocate() { Note("ScriptTable_Allocate"); }
void Seam_Script_Shutdown() {
  Note("Script_Shutdown");
  Script_Shutdown();
}
void Seam_Variable_BuiltIn_Free() {
  Note("Variable_BuiltIn_Free");
  Variable_BuiltIn_Free();
}
void Seam_Code_Finalisers() { Note("Code_Finalisers"); }
void Seam_VM_Shutdown() {
  Note("VM_Shutdown");
  VM_Shutdown();
}
void Seam_StringRefMutex_Create() {
  Note("StringRefMutex_Create");
  StringMutex_Init();
}

// ---- Values and collector ---------------------------------------------------------

void Seam_GC_FreeAllObjects() {
  Note("GC_FreeAllObjects");
  // The global object goes with the rest: the reader must not free it again.
  if (GC_ScriptObjectMode()) LinkNames_ForgetGlobalObject();
  GC_FreeAllObjects();
}
void Seam_GC_Reset() {
  Note("GC_Reset");
  GC_Reset();
}
void Seam_Values_FreeTable() { Note("Values_FreeTable"); }

// ---- Built-in families --------------------------------------------------------------

void Seam_HighScore_Load() {
  Note("HighScore_Load");
  HighScore_Load();
}
void Seam_Game_Register() {
  Note("Game_Register");
  Game_Register();
}
void Seam_Math_Register() {
  Note("Math_Register");
  Math_Register();
}
void Seam_Graphic_Register() {
  Note("Graphic_Register");
  Graphic_Register(GraphicFamilyLinks{Resource_RegisterTextureQueries, Tile_Register, Skeleton_RegisterFunctions});
}
void Seam_File_Register() {
  Note("File_Register");
  File_Register();
}
void Seam_Interaction_Register() {
  Note("Interaction_Register");
  Interaction_Register();
}
// The 3D family in its blocks by data format: the older format's d3d_ block
// (ending with the two alpha-blend names), then the matrix and flush names
// that every format gets, then the newer format's GPU-state, matrix-stack and
// lighting names.
void Seam_D3D_Register() {
  Note("D3D_Register");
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
void Seam_Misc_Register() {
  Note("Misc_Register");
  Misc_Register();
}
void Seam_DS_Register() {
  Note("DS_Register");
  DS_Register();
}
void Seam_Audio_Register() {
  Note("Audio_Register");
  Sound_Register();
}
namespace {

// A pad appearing or going away: the System Event with its map.
void PostGamepadEvent(const char* eventType, int32_t padIndex) {
  int32_t map = DSMap_CreateFromArgs(2, "event_type", 0.0, eventType, "pad_index", static_cast<double>(padIndex),
                                     static_cast<const char*>(nullptr));
  Async_PostEvent(map, 75);
}

}  // namespace

void Seam_Gamepad_Register() {
  Note("Gamepad_Register");
  Gamepad_SetEventSink(PostGamepadEvent);
  Gamepad_Register();
}
void Seam_Buffer_Register() {
  Note("Buffer_Register");
  Buffer_Register();
}
void Seam_VertexBuffer_Register() {
  Note("VertexBuffer_Register");
  VertexBuffer_Register();
}
void Seam_Network_Register() {
  Note("Network_Register");
  Network_SetDebugOutput(g_CommandLine.networkDebug);
  Network_Register();
}
void Seam_Shader_Register() {
  Note("Shader_Register");
  Shader_RegisterFunctions();
}
void Seam_VertexFormat_Register() {
  Note("VertexFormat_Register");
  VertexFormat_Register();
}
void Seam_Camera_Register() {
  Note("Camera_Register");
  Camera_Register();
}
void Seam_DSGrid_SetBoundsChecking(bool on) {
  Note(on ? "DSGrid_SetBoundsChecking(1)" : "DSGrid_SetBoundsChecking(0)");
  DSGrid_SetBoundsChecking(on);
}
void Seam_VertexWriters_SetChecked(bool on) {
  Note(on ? "VertexWriters_SetChecked(1)" : "VertexWriters_SetChecked(0)");
  VertexBuilder_SetChecking(on);
}

// ---- Graphics ----------------------------------------------------------------------

void Seam_Graphics_SetClearByQuad(bool on) { g_OptionIntelClear = on; }
void Seam_Graphics_FreeState() { Note("Graphics_FreeState"); }
void Seam_Graphics_Finaliser() { Note("Graphics_Finaliser"); }
void Seam_Graphics_ResetDrawState() { Note("Graphics_ResetDrawState"); }
void Seam_Surfaces_Free() {
  Note("Surfaces_Free");
  Surface_FreeAll();
}
void Seam_Splash_Draw(const unsigned char*, size_t) { Note("Splash_Draw"); }

// ---- Window, input and dialogs -------------------------------------------------------

bool Seam_Window_HasPlatformHandle() { return false; }
void Seam_Window_ClearPlatformHandle() { Note("Window_ClearPlatformHandle"); }
void Seam_Gestures_Free() {
  Note("Gestures_Free");
  Gesture_Shutdown();
}

// ---- Audio ---------------------------------------------------------------------------

void Seam_SND_Quit() {
  Note("SND_Quit");
  SND_Quit();
  Audio_StopAll(true);
}
void Seam_Sound_Free() {
  Note("Sound_Free");
  Sound_Free();
  SND_ClearSlots();
  Audio_Shutdown();
}

// ---- Buffers, networking, HTTP and debugger link -----------------------------------------

void Seam_Debug_InitRemoteInterface() { Note("Debug_InitRemoteInterface"); }
void Seam_Profiler_EndRun() {
  Note("Profiler_EndRun");
  Profiler_EndRun();
}
void Seam_Profiler_Free() {
  Note("Profiler_Free");
  Profiler_Free();
}
void Seam_Sockets_CloseAll() {
  Note("Sockets_CloseAll");
  Network_DestroyAll();
}
void Seam_Http_Shutdown() {
  Note("Http_Shutdown");
  Http_Shutdown();
  Request_FreeAll();
}
void Seam_Buffers_Free() {
  Note("Buffers_Free");
  Buffer_FreeAll();
  VertexBuffer_FreeAll();
}
void Seam_PostSystemEvent_AudioAvailable() {
  Note("PostSystemEvent_AudioAvailable");
  Audio_PostSystemStatus();
}

// ---- Core built-ins ------------------------------------------------------------------

void Seam_DS_DestroyAll() {
  Note("DS_DestroyAll");
  DS_DestroyAll();
}
void Seam_File_CloseAllSlots() {
  Note("File_CloseAllSlots");
  File_CloseAllSlots();
}

// ---- Particles, 3D and skeletons ---------------------------------------------------------

void Seam_VertexFormats_Free() {
  Note("VertexFormats_Free");
  VertexBuffer_FreeAllGL();
  VertexFormat_FreeAll();
}
int Seam_Spine_ErrorCount() { return g_Results.spineErrors; }
const char* Seam_Spine_LastError() { return g_Results.spineErrors > 0 ? "skeleton data could not be read" : ""; }

// ---- Platform services, extensions and Steam ---------------------------------------------

void Seam_ErrorForm_Create() { Note("ErrorForm_Create"); }
void Seam_ScoreForm_Create() { Note("ScoreForm_Create"); }

// ---- Runner core parts built later ----------------------------------------------------------

void Seam_RunState_Init() {
  Note("RunState_Init");
  // A new run starts with no room change pending (an earlier pass may have
  // ended on one).
  g_RoomChangeCode = ROOM_CHANGE_NONE;
  RunState_Init();
  Frame_Reset();
}
void Seam_Paths_Clear() { Note("Paths_Clear"); }
void Seam_HighScore_Init() {
  Note("HighScore_Init");
  HighScore_Init();
}
void Seam_HighScore_Save() {
  Note("HighScore_Save");
  HighScore_Save();
}
void Seam_RunLists_Init() {
  Note("RunLists_Init");
  PendingLists_Init();
}
void Seam_RunLists_Free() { Note("RunLists_Free"); }
void Seam_Grids_Free() {
  Note("Grids_Free");
  MotionGrid_Shutdown();
}
void Seam_Rooms_Free() {
  Note("Rooms_Free");
  Game_EndRun();
  Room_Shutdown();
}
void Seam_EventLists_Free() {
  Note("EventLists_Free");
  Object_FreeEventLists();
}
void Seam_Objects_Free() {
  Note("Objects_Free");
  Object_FreeAll();
}
void Seam_Objects_ShutdownHook() {
  Note("Objects_ShutdownHook");
  Object_Shutdown();
}
void Seam_Sprite_ShutdownHook() { Note("Sprite_ShutdownHook"); }

void Seam_Run_Start() {
  Note("Run_Start");
  // Walking the sequence without a game (tests) has no rooms to start.
  if (g_GameData.image != nullptr) {
    // The profiler starts with the run unless the game data turns the debugging aids off.
    if (!g_Header.debuggerOff) {
      Profiler_SetGameName(g_CommandLine.gameFile);
      Profiler_Init(g_CommandLine.profileFile, g_CommandLine.profileSeconds);
    }
    // The debugger link exists only when the command line asks for it.
    if (g_CommandLine.debugger) Debug_StartFromCommandLine(g_CommandLine.debuggerPort, g_CommandLine.debuggerAnnounce);
    Run_Start();
    return;
  }
  if (g_Results.runStart) {
    g_Running = true;
    return;
  }
  ReleaseConsole.Output("Run_Start: no game is loaded, so no room starts\n");
}

void Seam_Builtin_GameEnd(int, RValue*) {
  Note("Builtin_GameEnd");
  g_RoomChangeCode = ROOM_CHANGE_END_GAME;
  g_Running = false;
}

void Seam_Frame_Tick() {
  Note("Frame_Tick");
  Frame_Tick();
}

void Seam_Game_EndRun() {
  Note("Game_EndRun");
  Game_EndRun();
  GC_CollectAll(nullptr);
}
void Seam_RunState_Free() {
  Note("RunState_Free");
  RunState_Free();
}

// ---- Runtime foundation -----------------------------------------------------------------

void Seam_Foundation_EarlyHook() { Note("Foundation_EarlyHook"); }
void Seam_Foundation_ShutdownHook() { Note("Foundation_ShutdownHook"); }
void Seam_Foundation_FreeTable() { Note("Foundation_FreeTable"); }
