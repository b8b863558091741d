// Stand-ins for the services that start-up, the main loop and shutdown call in
// parts of the runner that are not built yet: the game data reader, code and
// built-in tables, the window and input, graphics, audio, networking,
// particles, physics, platform services, and the runner core's frame, room and
// run-state code. They are kept here, in one place, so that each can be
// replaced by a call to the real service when it lands (delete the stand-in's
// body and call through; the callers do not change).
//
// Rules every stand-in keeps:
// - It does nothing that pretends to work. A step that would load or prepare
//   the game reports failure ("not loaded"), so a run fails cleanly with the
//   message the real step would give. Devices that are absent behave as their
//   null back end (nothing is drawn, nothing is heard), and finalisers and
//   registrars of tables that do not exist have nothing to do.
// - Steps that only log still log their own text.
// - Each call is noted by name in the stand-in trace when one is installed, so
//   tests can check the order in which start-up and shutdown call them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct RValue;

// ---- Trace and test control ---------------------------------------------------

// Every stand-in called appends its name; null stops tracing.
void StartupSeams_SetTrace(std::vector<std::string>* trace);

// Results of the stand-ins that decide whether a run can go on. The defaults
// are the honest ones for a runner without a game data reader; tests change
// them to walk the sequence past a step whose subsystem is missing.
struct StartupSeamResults {
  bool loadGameData = false;   // the second pass over the game data
  bool startGraphics = true;   // the null graphics device always starts
  bool runStart = false;       // no room can be started without rooms
  int failingPrepareStep = -1; // index of the preparation step that fails, -1 none
  int spineErrors = 0;         // skeleton errors met while loading
};
StartupSeamResults& StartupSeams_Results();
void StartupSeams_ResetResults();

// ---- Game data reader ------------------------------------------------------------

// Finds the game file named by "-game" (the bundle first, then the save area)
// and reads it whole. When none can be read, shows "Unable to find game!!: %s"
// and returns false.
bool Seam_RunnerLoadGame();
// The image read by Seam_RunnerLoadGame (null when none) and its size.
const unsigned char* Seam_GameImage(size_t* size);
// False when the first pass finds the file damaged.
bool Seam_PreLoadGameData();
bool Seam_Runner_StartGraphics();
bool Seam_Runner_LoadGameData();
void Seam_GameData_Free();
int Seam_HeaderWindowWidth();
int Seam_HeaderWindowHeight();
// Game preparation steps, in order; each false stops the preparation.
bool Seam_Code_Constant_Prepare();
bool Seam_Script_Prepare();
bool Seam_TimeLine_Prepare();
bool Seam_Object_Prepare();
bool Seam_Room_Prepare();
bool Seam_SND_Init_Sound_Prepare();
// The error-dialog option: the option defaults turn it on when the data loads.
void Seam_Options_SetErrorDialogs(bool on);
bool Seam_Options_ErrorDialogs();
void Seam_Options_SetDefaults();

// ---- Script execution ------------------------------------------------------------

[[noreturn]] void Seam_Error_Raise(const char* message);
void Seam_Error_Show(const char* text, bool fatal);
bool Seam_Error_FatalShown();
void Seam_Code_Constant_Init();
void Seam_Variable_BuiltIn_Init();
void Seam_VM_Init();
void Seam_ScriptTable_Allocate();
void Seam_Script_Shutdown();
void Seam_Variable_BuiltIn_Free();
void Seam_Code_Finalisers();
void Seam_VM_Shutdown();
void Seam_StringRefMutex_Create();

// ---- Values and collector ---------------------------------------------------------

void Seam_GC_FreeAllObjects();
void Seam_GC_Reset();
void Seam_Values_FreeTable();

// ---- Built-in families --------------------------------------------------------------

void Seam_HighScore_Load();
void Seam_Game_Register();
void Seam_Math_Register();
void Seam_Graphic_Register();
void Seam_File_Register();
void Seam_Interaction_Register();
void Seam_D3D_Register();
void Seam_Misc_Register();
void Seam_DS_Register();
void Seam_Audio_Register();
void Seam_Gamepad_Register();
void Seam_Buffer_Register();
void Seam_VertexBuffer_Register();
void Seam_Network_Register();
void Seam_Shader_Register();
void Seam_VertexFormat_Register();
void Seam_Camera_Register();
void Seam_DSGrid_SetBoundsChecking(bool on);
void Seam_VertexWriters_SetChecked(bool on);

// ---- Graphics ----------------------------------------------------------------------

void Seam_Graphics_SetClearByQuad(bool on);
void Seam_Graphics_FreeState();
void Seam_Graphics_Finaliser();
void Seam_Graphics_ResetDrawState();
void Seam_Surfaces_Free();
// Makes the splash texture from PNG bytes and draws it over the window.
void Seam_Splash_Draw(const unsigned char* png, size_t size);

// ---- Window, input and dialogs -------------------------------------------------------

// Asks for the "pause" notice on the next frame (the game lost the focus).
bool Seam_Window_HasPlatformHandle();
void Seam_Window_ClearPlatformHandle();
void Seam_Gestures_Free();

// ---- Audio ---------------------------------------------------------------------------

void Seam_SND_Quit();
void Seam_Sound_Free();

// ---- Buffers, networking, HTTP and debugger link -----------------------------------------

void Seam_Debug_InitRemoteInterface();
void Seam_Profiler_EndRun();
void Seam_Profiler_Free();
void Seam_Sockets_CloseAll();
void Seam_Http_Shutdown();
void Seam_Buffers_Free();
void Seam_PostSystemEvent_AudioAvailable();

// ---- Core built-ins ------------------------------------------------------------------

void Seam_DS_DestroyAll();
void Seam_File_CloseAllSlots();

// ---- Particles, 3D and skeletons ---------------------------------------------------------

void Seam_VertexFormats_Free();
int Seam_Spine_ErrorCount();
const char* Seam_Spine_LastError();

// ---- Platform services, extensions and Steam ---------------------------------------------

void Seam_ErrorForm_Create();
void Seam_ScoreForm_Create();

// ---- Runner core parts built later ----------------------------------------------------------

void Seam_RunState_Init();
void Seam_Paths_Clear();
void Seam_HighScore_Init();
void Seam_HighScore_Save();
void Seam_RunLists_Init();
void Seam_RunLists_Free();
void Seam_Grids_Free();
void Seam_Rooms_Free();
void Seam_EventLists_Free();
void Seam_Objects_Free();
void Seam_Objects_ShutdownHook();
void Seam_Sprite_ShutdownHook();
void Seam_Run_Start();
// The game end that `game_end` and errors (when this game was started by a
// game change) ask for: room-change code "end of game", main loop stopped.
// The game-end code queue of the run commands is not there yet.
void Seam_Builtin_GameEnd(int argc, RValue* args);
void Seam_Frame_Tick();
void Seam_Game_EndRun();
void Seam_RunState_Free();

// ---- Runtime foundation -----------------------------------------------------------------

void Seam_Foundation_EarlyHook();
void Seam_Foundation_ShutdownHook();
void Seam_Foundation_FreeTable();
