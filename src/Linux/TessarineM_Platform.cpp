// The Linux platform layer of the process entry and the pieces of one pass of
// the restart loop. The executable path is cached for the life of the process;
// the splash data lives from the first splash frame to DrawSplash(-1).
#include "Linux/TessarineM.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <unistd.h>

#include "Base/Console.h"
#include "Graphics/Graphics_Main.h"
#include "Graphics/Graphics_RenderState.h"
#include "Graphics/Graphics_Shader.h"
#include "Graphics_API/CommonOpenGL/GL_Device.h"
#include "Graphics_API/CommonOpenGL/GL_Matrices.h"
#include "Graphics_API/CommonOpenGL/GL_Textures.h"
#include "IO/IO_Dialog.h"
#include "IO/LoadSave.h"
#include "IO/Linux/Window_Main.h"
#include "Code/Code_Error.h"
#include "Debug/Debug_Profiler.h"
#include "Function/Function_File.h"
#include "IO/IO_Main.h"
#include "Sound/Audio_Main.h"
#include "Sound/Sound_Main.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics_API/CommonOpenGL/GL_Batch.h"
#include "Javascript/GC_Collector.h"
#include "Run/Run_Room.h"
#include "Run/Run_Frame.h"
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
int g_SplashTexture = -1;
// Set from the start of a pass's end to the next pass: an exit then does not
// end the run a second time.
bool g_PassEnding = false;
// Static initialisation runs on the process's main thread.
const std::thread::id kMainThread = std::this_thread::get_id();

// The splash texture over the whole window, on opaque black. The first room's
// Create events have run by now: the splash is drawn to the window with the
// start-up render states, no shader and an identity world matrix, whatever
// fog, blend mode, colour mask, alpha test, shader or surface target the game
// left set, and the game's own are put back afterwards for its first frame.
void DrawSplashTexture(int texture) {
  const int w = g_Window.width;
  const int h = g_Window.height;
  RenderStateSnapshot kept;
  RenderStateManager::KeepStates(&kept);
  CShader* shader = Shader_Pending();
  Shader_Reset();
  const bool onSurface = Graphics_RenderTargetDepth() > 0;
  const int sign = g_RenderTargetSign;
  if (onSurface) {
    Graphics_Flush();
    Graphics_PushRenderTarget();
    const RenderTargetLevel& screen = Graphics_RenderTargetLevelAt(0);
    Graphics_BindRenderTarget(0, screen.width, screen.height);
    g_RenderTargetSign = 1;
  }
  float world[16], identity[16];
  Graphics_GetMatrix(kMatrixWorld, world);
  Graphics_MatrixIdentity(identity);
  Graphics_SetMatrix(kMatrixWorld, identity);
  RenderStateManager::UseDefaultStates();
  Draw_Clear(0xFF000000u);
  Graphics_SetViewPort(0, 0, w, h);
  Graphics_SetViewArea(0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h), 0.0f);
  struct Vertex {
    float u, v;
    uint32_t colour;
    float x, y, z;
  };
  CGLTexture* gl = Texture_GetGLTexture(texture);
  auto* v = gl != nullptr ? static_cast<Vertex*>(Graphics_AllocVerts(kPrTriangleList, gl, kLayoutTextured, 6))
                          : nullptr;
  if (v != nullptr) {
    const float fw = static_cast<float>(w);
    const float fh = static_cast<float>(h);
    const Vertex corners[6] = {{0, 0, 0xFFFFFFFFu, 0, 0, 1},   {1, 0, 0xFFFFFFFFu, fw, 0, 1},
                               {1, 1, 0xFFFFFFFFu, fw, fh, 1}, {1, 1, 0xFFFFFFFFu, fw, fh, 1},
                               {0, 1, 0xFFFFFFFFu, 0, fh, 1},  {0, 0, 0xFFFFFFFFu, 0, 0, 1}};
    memcpy(v, corners, sizeof corners);
  }
  Graphics_Flush();
  if (onSurface) {
    Graphics_PopRenderTarget();
    g_RenderTargetSign = sign;
  }
  Graphics_SetMatrix(kMatrixWorld, world);
  RenderStateManager::PutBackStates(kept);
  if (shader != nullptr) {
    Shader_SetPending(shader);
    Shader_Commit();
  }
}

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
void OS_LockOrientation(bool, bool, bool) {}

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
      // Through the process's way out, whose last step lets the game pads,
      // the sound device and the files the game opened go.
      Process_Exit(1);
      return;  // a test's exit hook took the exit
    }
    // The texture stays for the run; the file data goes at DrawSplash(-1).
    if (g_SplashTexture < 0 || !Texture_Exists(g_SplashTexture))
      g_SplashTexture = Texture_CreateFromData(g_SplashData, static_cast<int>(g_SplashSize));
  }
  DrawSplashTexture(g_SplashTexture);
}

void ModalDialogPump() {
  bool done = false;
  for (;;) {
    if (!g_Running && !g_SplashActive && !g_MessagesWaitOutsideRun) return;
    if (done || g_Error.shown) return;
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
    Frame_Tick();
    // A frame that ends with a move to another room is not shown (End_Frame
    // leaves the present flag clear then).
    if (g_Window.doubleBuffered && Graphics_PresentFlag) Window_SwapBuffers();
  }
}

void Runner_DropPass() {
  g_MessagesWaitOutsideRun = false;
  Game_DropRun();
  GC_CollectAll(nullptr);
  EndRun();
  ShutdownRunner();
  Window_Destroy();
  RunState_Free();
}

void Runner_BeforeExit() {
  if (!g_PassEnding && std::this_thread::get_id() == kMainThread) {
    g_PassEnding = true;
    Runner_DropPass();
    return;
  }
  File_CloseAllSlots();
  Input_Shutdown();
  Profiler_EndRun();
  SND_Quit();
  Audio_Shutdown();
}

void Runner_FinishPass() {
  g_PassEnding = true;
  g_CloseRequested = false;
  Game_EndRun();
  g_MessagesWaitOutsideRun = false;
  GC_CollectAll(nullptr);
  EndRun();
  ShutdownRunner();
  Window_Destroy();
  if (g_Error.shown) RunOutcome_Set(RunOutcome::kFatalError);
  // The game to return to replaces whatever change the game itself asked for.
  if (g_CommandLine.exitGame != nullptr) {
    GameChange_Request(g_CommandLine.exitGame, nullptr);
    CommandLine_SetText(&g_CommandLine.exitGame, nullptr);
  }
  BuildRestartCommandLine();
  RunState_Free();
  g_FirstRun = false;
  g_PassEnding = false;
}
