// The Linux platform layer of the process entry and the pieces of one pass of
// the restart loop. The executable path is cached for the life of the process;
// the splash data lives from the first splash frame to DrawSplash(-1).
#include "Linux/TessarineM.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "Base/Console.h"
#include "Graphics/Graphics_Main.h"
#include "Graphics_API/CommonOpenGL/GL_Device.h"
#include "IO/IO_Dialog.h"
#include "IO/LoadSave.h"
#include "IO/Linux/Window_Main.h"
#include "Linux/Startup_Seams.h"
#include "Linux/Tessarine.h"
#include "Platform/MemoryManager.h"
#include "Run/Startup_State.h"
#include "Support/Paths.h"

namespace {

constexpr int kSplashFrames = 180;
constexpr const char kSplashFile[] = "splash.png";

char* g_ExecutablePath = nullptr;
char* g_SplashData = nullptr;
size_t g_SplashSize = 0;

}  // namespace

const char* GetExecutablePath() {
  if (g_ExecutablePath != nullptr) return g_ExecutablePath;
  char link[4096];
  ssize_t length = readlink("/proc/self/exe", link, sizeof link);
  // A link that fills the whole buffer may have been cut; treat it as unknown.
  if (length <= 0 || length >= static_cast<ssize_t>(sizeof link)) length = 0;
  link[length] = '\0';
  ReleaseConsole.Output("ExeName= %s\n", link);
  g_ExecutablePath = static_cast<char*>(MemoryManager_Alloc(length + 1, __FILE__, __LINE__, true));
  memcpy(g_ExecutablePath, link, length + 1);
  return g_ExecutablePath;
}

bool ChangeToExecutableFolder() {
  const char* path = GetExecutablePath();
  if (path[0] == '\0') return false;
  char* folder = Filename_GetDir(path);
  // An executable directly under the root has an empty folder part.
  bool changed = chdir(folder[0] != '\0' ? folder : "/") == 0;
  MemFree(folder);
  return changed;
}

void ProcessMessages() {}
void Platform_OnGameEnd() {}
void Platform_EarlyHook() {}
bool Platform_WantsSplashFrames() { return false; }
void Platform_WindowHandleHook() {}
void Platform_Shutdown() { Seam_Http_Shutdown(); }

void DrawSplash(int frame) {
  if (g_SplashData != nullptr && frame < 0) {
    MemFree(g_SplashData);
    g_SplashData = nullptr;
    g_SplashSize = 0;
    return;
  }
  if (frame < 0) return;
  if (g_SplashData == nullptr) {
    g_SplashData = File_ReadBundle(kSplashFile, &g_SplashSize);
    if (g_SplashData == nullptr) {
      fputs("Unable to load the splash file\n", stderr);
      fflush(stdout);
      exit(1);
    }
  }
  Seam_Splash_Draw(reinterpret_cast<const unsigned char*>(g_SplashData), g_SplashSize);
}

void ModalDialogPump() {
  bool done = false;
  for (;;) {
    if (!g_Running && !g_SplashActive) return;
    if (done || Seam_Error_FatalShown()) return;
    Runner_PumpDialogEvents();
    if (Dialog_Active()) Dialog_Tick();
    else done = true;
    if (g_Window.doubleBuffered) Window_SwapBuffers();
  }
}

void Runner_ShowSplash() {
  if (!File_ExistsBundle(kSplashFile)) return;
  g_SplashActive = true;
  for (int frame = 0; frame < kSplashFrames; ++frame) {
    Start_Frame();
    DrawSplash(1);
    End_Frame(true);
    ModalDialogPump();
  }
  DrawSplash(-1);
  g_SplashActive = false;
}

void Runner_MainLoop() {
  while (g_Running) {
    Runner_PumpEvents();
    if (Dialog_Active()) Dialog_Tick();
    Seam_Frame_Tick();
    // A frame that ends with a move to another room is not shown (End_Frame
    // leaves the present flag clear then).
    if (g_Window.doubleBuffered && Graphics_PresentFlag) Window_SwapBuffers();
  }
}

void Runner_FinishPass() {
  Seam_Game_EndRun();
  EndRun();
  ShutdownRunner();
  Window_Destroy();
  if (Seam_Error_FatalShown()) RunOutcome_Set(RunOutcome::kFatalError);
  // The game to return to replaces whatever change the game itself asked for.
  if (g_CommandLine.exitGame != nullptr) {
    GameChange_Request(g_CommandLine.exitGame, nullptr);
    CommandLine_SetText(&g_CommandLine.exitGame, nullptr);
  }
  BuildRestartCommandLine();
  Seam_RunState_Free();
  g_FirstRun = false;
}
