// Registration of the frame profiler and the debugger link (see Debug_Services.h).
#include "Debug/Debug_Services.h"

#include "Code/Code_Services.h"
#include "Code/Variable_GameLinks.h"
#include "Debug/Debug_Link.h"
#include "Debug/Debug_Profiler.h"
#include "Run/Run_Command.h"
#include "Run/Run_Services.h"
#include "Runner/GameData_State.h"

namespace {

// Connects the profiler and the debugger link to the code, frame, game and command layers through
// tables of function pointers. Debug_RegisterServices fills in the tables, and the small adapters
// before it fit the link's and the profiler's functions to the hooks, dropping messages while
// there is no link.
int64_t BeginFrame() {
  Profiler_BeginFrame();
  return Profiler_TakeOverhead();
}

void QueueMessage(const char* text, int32_t kind) {
  // The text is an argument of "%s", so a percent sign in it is not read as a format.
  if (Debug_HasLink()) Debug_QueueMessage(kind, "%s", text != nullptr ? text : "");
}

// Messages go to the debugger with newer game data whose debugging aids are on.
void QueueGameMessage(int kind, const char* text) {
  if (Debug_HasLink() && g_Header.version2 && !g_Header.debuggerOff)
    Debug_QueueMessage(kind, "%s", text != nullptr ? text : "");
}

// The message is queued before the thread starts; Debug_StopThread is the matching end hook.
bool DialogStart(const char* message) {
  if (!Debug_IsConnected()) return false;
  if (message != nullptr) QueueGameMessage(1, message);
  Debug_StartThread();
  return true;
}

}  // namespace

void Debug_RegisterServices() {
  // Each table is read, changed and set back whole, so entries filled in elsewhere are kept.
  CodeServiceHooks code = Code_Services();
  code.profilerOn = Profiler_Active;
  code.profilerPush = Profiler_Push;
  code.profilerPop = Profiler_Pop;
  code.debuggerConnected = Debug_IsConnected;
  code.debuggerShowError = Debug_ShowError;
  Code_SetServiceHooks(&code);

  RunFrameHooks frame = Run_FrameHooks();
  frame.profilerBeginFrame = BeginFrame;
  frame.profilerEndFrame = Profiler_EndFrame;
  frame.profilerBeginStep = Profiler_BeginStep;
  frame.profilerEndStep = Profiler_EndStep;
  Run_SetFrameHooks(&frame);

  GameLinkHooks game = GameLinks();
  game.debuggerHoldsStart = Debug_HoldsStart;
  game.debuggerTick = Debug_Tick;
  game.debuggerDialogStart = DialogStart;
  game.debuggerDialogEnd = Debug_StopThread;
  game.debuggerQueueMessage = QueueGameMessage;
  GameLinks_SetHooks(&game);

  RunCommandHooks commands = Run_CommandHooks();
  commands.debuggerMessage = QueueMessage;
  Run_SetCommandHooks(&commands);
}
