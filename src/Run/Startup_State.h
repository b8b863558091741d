// Process-wide state that the process entry, the start-up sequence and the
// runner core share: the flags that drive the restart loop and the main loop,
// the game change a game may ask for, how the current run ended, and the
// settings read from the command line together with its argument table.
//
// Invariants:
// - Owned texts (file names, the launch argument, the game-change texts) are
//   memory-manager blocks, freed when replaced; null means "not given".
// - The argument table holds at most kArgumentTableSize tokens; later tokens
//   still act as options but are not kept.
// - The run outcome starts every pass as kRunning and only ever moves to a
//   worse outcome (ended < failed to start < fatal error), so a late normal end
//   cannot hide an earlier failure.
#pragma once

#include <cstdint>

// ---- Main loop and restart loop ----------------------------------------------

extern bool g_Running;        // the main loop goes on while set
extern bool g_FirstRun;       // true until the first pass of the restart loop ends
extern bool g_SplashActive;   // the splash frames are being drawn
extern bool g_CloseRequested; // the window was closed in this pass (kept until the pass ends)
extern bool g_Restart;        // another pass of the restart loop is wanted
extern bool g_LaunchedGame;   // this run was started by a game change
// A modal message shown while the game does not run (a failing start-up
// step's, or one of the Game End events after the main loop) waits for its
// answer as in a running game while this is set: from the start of a pass
// that is neither headless nor without error dialogs, until the window is
// closed or the game has ended. Otherwise the process would end and take the
// message along.
extern bool g_MessagesWaitOutsideRun;

// ---- Game change ---------------------------------------------------------------

// The game to run next and the game to return to when that one exits.
struct GameChangeRequest {
  char* next;
  char* returnTo;
};
extern GameChangeRequest g_GameChange;

// Replaces any pending request with copies of the texts (returnTo may be null).
void GameChange_Request(const char* next, const char* returnTo);
bool GameChange_Pending();
void GameChange_Clear();

// ---- Run outcome ---------------------------------------------------------------

enum class RunOutcome : int {
  kRunning = 0,        // start-up has not failed and no error ended the game
  kEnded = 1,          // the game ended normally
  kFailedToStart = 2,  // the game could not be found, loaded or started
  kFatalError = 3,     // the game was ended by a fatal error
};

void RunOutcome_Reset();
void RunOutcome_Set(RunOutcome outcome);
RunOutcome RunOutcome_Get();
// The process exit status the outcome stands for: 0 for a normal end, 1 for a
// failed start or a fatal error.
int RunOutcome_ExitStatus();

// ---- Command line ----------------------------------------------------------------

// Every setting the command line can change. Those marked "reset" are put back
// to their defaults at the start of every parse; the others keep their value
// for the life of the process unless an option changes them.
struct CommandLineSettings {
  bool debugMode;           // reset; "-debug" (before "-game")
  int debugOverlayFlags;    // reset; 2 with "-debug", bit 0x10 with "-audiodebug"
  bool extensionCallsOff;   // reset; "-ext"
  bool inputRecord;         // reset; "-record"
  bool inputPlayback;       // reset; "-playback"
  bool executeCode = true;  // reset to true; "-oldexec" clears it
  bool noAudio;             // reset; "-noaudio"
  bool inAWindow;           // reset; "-inawindow"

  bool scriptTrace;         // "-trace"
  bool vmTrace;             // "-vmtrace"
  bool noErrors;            // "-noerrors": error dialogs stay off for the whole run
  bool restrictedLibrary;   // "-steam"
  bool software;            // "-software"
  bool intel;               // "-intel"
  bool intelSecond;         // "-intel"
  bool networkDebug;        // "-networkdebug"
  bool vanillaGfx;          // "-vanillaGFX"
  bool output;              // "-output"
  bool debugOutput;         // "-debugoutput"
  bool headless;            // "-headless"
  bool multiVb;             // "-multivb"
  bool multiVbSecond;       // "-multivb"
  bool noVb;                // "-novb"
  bool noVbSecond;          // "-novb"
  bool compressTextures;    // "-compresstextures"
  bool manualVsync;         // "-manualvsync"
  bool noDirectInput;       // "-nodirectinput"
  int profileSeconds;       // "-profiledump" interval
  int sleepMargin;          // "-sleepmargin", milliseconds
  bool debugger;            // "-debugger PORT": the remote debugger link is made at the start of the run
  int debuggerPort;         // "-debugger" port (0: the game data's)

  char* gameFile;           // "-game"
  char* exitGame;           // "-exit"
  char* directory;          // "-dir"
  char* debugPath;          // "-zqdebugpath"
  char* inputFile;          // "-record" / "-playback"
  char* outputFile;         // "-output"
  char* debugOutputFile;    // "-debugoutput"
  char* profileFile;        // "-profiledump"
  char* debuggerAnnounce;   // "-debuggerannounce ADDRESS:PORT"
  char* launchArgument;     // "tsplayer:" token
};
extern CommandLineSettings g_CommandLine;

// Frees every owned text and puts every setting back to its process default.
void CommandLine_ResetAll();
// Replaces an owned text with a copy of `text` (null clears it).
void CommandLine_SetText(char** slot, const char* text);

constexpr int kArgumentTableSize = 100;

// The tokens of the last parse, options and their arguments alike.
void Arguments_Clear();
void Arguments_Append(const char* token);
int Arguments_Count();
// Entry i, or null when i is negative or not below the count.
const char* Arguments_Get(int i);
