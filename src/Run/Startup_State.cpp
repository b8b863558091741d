// Process-wide run state shared by the process entry, start-up and the runner
// core. See Startup_State.h for the invariants.
#include "Run/Startup_State.h"

#include <cstring>

#include "Base/TextRoutines.h"
#include "Code/Code_Main.h"
#include "Platform/MemoryManager.h"

bool g_Running = false;
bool g_FirstRun = true;
bool g_SplashActive = false;
bool g_CloseRequested = false;
bool g_Restart = false;
bool g_LaunchedGame = false;
bool g_MessagesWaitOutsideRun = false;

GameChangeRequest g_GameChange = {nullptr, nullptr};
CommandLineSettings g_CommandLine = {};

namespace {

RunOutcome g_Outcome = RunOutcome::kRunning;

char* g_Arguments[kArgumentTableSize] = {};
int g_ArgumentCount = 0;

}  // namespace

void GameChange_Request(const char* next, const char* returnTo) {
  Text_Replace(&g_GameChange.next, next);
  Text_Replace(&g_GameChange.returnTo, returnTo);
}

// Only the next game decides this: a request with a null `next` leaves nothing pending, even when
// returnTo is given.
bool GameChange_Pending() { return g_GameChange.next != nullptr; }

void GameChange_Clear() {
  Text_Replace(&g_GameChange.next, nullptr);
  Text_Replace(&g_GameChange.returnTo, nullptr);
}

void RunOutcome_Reset() { g_Outcome = RunOutcome::kRunning; }

void RunOutcome_Set(RunOutcome outcome) {
  // The enum's numbers are the ranking: after kFatalError (3), setting kEnded (1) changes nothing,
  // and only RunOutcome_Reset goes back to 0.
  if (static_cast<int>(outcome) > static_cast<int>(g_Outcome)) g_Outcome = outcome;
}

RunOutcome RunOutcome_Get() { return g_Outcome; }

int RunOutcome_ExitStatus() {
  // kRunning gives 0 too, so a run that never set an outcome exits as a success.
  return (g_Outcome == RunOutcome::kFailedToStart || g_Outcome == RunOutcome::kFatalError) ? 1 : 0;
}

void CommandLine_SetText(char** slot, const char* text) { Text_Replace(slot, text); }

void CommandLine_ResetAll() {
  CommandLineSettings& s = g_CommandLine;
  char** texts[] = {&s.gameFile,   &s.exitGame,        &s.directory,   &s.debugPath,     &s.inputFile,
                    &s.outputFile, &s.debugOutputFile, &s.profileFile, &s.launchArgument,
                    &s.debuggerAnnounce};
  // The blocks must be freed before the assignment below overwrites their pointers; an owned text
  // missing from this list would leak.
  for (char** text : texts) Text_Replace(text, nullptr);
  s = CommandLineSettings{};
  s.executeCode = true;
  // This flag lives outside the struct, so resetting the settings alone would leave it as it was.
  CodeExecutionEnabled = true;
}

void Arguments_Clear() {
  // Entries from the count upwards are already null, so a repeated call does nothing.
  for (int i = 0; i < g_ArgumentCount; ++i) {
    MemFree(g_Arguments[i]);
    g_Arguments[i] = nullptr;
  }
  g_ArgumentCount = 0;
}

void Arguments_Append(const char* token) {
  // With 100 tokens held, the next is dropped silently and the count stays 100.
  if (g_ArgumentCount >= kArgumentTableSize) return;
  g_Arguments[g_ArgumentCount++] = Text_Duplicate(token);
}

int Arguments_Count() { return g_ArgumentCount; }

const char* Arguments_Get(int i) {
  if (i < 0 || i >= g_ArgumentCount) return nullptr;
  // The table keeps ownership: the pointer is good only until Arguments_Clear frees it.
  return g_Arguments[i];
}
