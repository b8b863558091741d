// Runtime errors: the two raising entry points (Error_Raise for built-ins and
// engine code, VM_Error for the virtual machine), the report with its call
// stack, the error dialog text and the global error state that the built-in
// variables error_occurred and error_last read.
//
// Invariants:
// - Once a fatal error has been shown, later reports are dropped until the
//   shown flag is cleared (a game change restarting the runner).
// - While errors are suppressed, raising only sets the error-occurred flag:
//   nothing is shown or printed and the process goes on.
// - Every way out of the process goes through Process_Exit, whose hook tests
//   replace to observe the exit code; when the hook returns, the raising
//   function returns to its caller as in the game-change case.
#pragma once

#include <cstdint>

struct RefString;
struct VMFrame;
class CCode;

// One record per running compiled function (and per built-in called from
// bytecode, with line -1), linked from the innermost outwards.
struct DebugFrame {
  DebugFrame* previous;
  const char* name;
  int32_t line;  // negative when unknown
};
extern DebugFrame* g_DebugFrameHead;

// Links a record for the life of a scope.
struct DebugFrameScope {
  DebugFrame frame;
  DebugFrameScope(const char* name, int32_t line) : frame{g_DebugFrameHead, name, line} { g_DebugFrameHead = &frame; }
  ~DebugFrameScope() { g_DebugFrameHead = frame.previous; }
  DebugFrameScope(const DebugFrameScope&) = delete;
  DebugFrameScope& operator=(const DebugFrameScope&) = delete;
};

// Event types with a context of their own in reports.
constexpr int32_t EVENT_TYPE_TIMELINE = 100000;
constexpr int32_t EVENT_TYPE_SHADER = -1;
constexpr int32_t EVENT_TYPE_ROOM_CREATION = -2;

// The event being performed, kept by event performance.
struct CurrentEventState {
  int32_t type;
  int32_t subtype;
  int32_t objectIndex;
  int32_t actionNumber;
  int32_t timeStep;
  int32_t timelineIndex;
  int32_t roomIndex;
  const char* shaderName;
  bool fragmentShader;
};
extern CurrentEventState g_CurrentEvent;

struct ErrorFormRecord {
  char* text;  // memory-manager block, owned
  bool allowIgnore;
};

struct ErrorState {
  bool occurred;     // cleared before every code run
  bool suppressed;   // raising only sets `occurred`
  bool shown;        // a fatal error has been shown
  bool scriptFlag;   // error_occurred
  RefString* last;   // error_last
  RefString* compileError;
  ErrorFormRecord form;
  int32_t exitCode;  // of the process; a report sets it to 1
  // Settings from the command line and the runner core.
  bool headless;     // "-headless": no dialog
  bool dialogs;      // off with "-noerrors"
  bool gameChange;   // this game was started from another game
};
extern ErrorState g_Error;

// Raises that were reported rather than suppressed, counted from process
// start. The game ends after such a raise, so compiled game code that sees
// the count change under it stops and unwinds to where the runner entered it.
extern uint32_t g_ErrorRaisedCount;

// Watches for errors raised during a scope (argument reads that may be
// refused): `occurred` starts clear and, when the scope ends however it ends
// (a read whose valueOf threw leaves it by an exception), is what it was
// before or what the scope raised.
class ErrorWatch {
 public:
  ErrorWatch() : occurred_(g_Error.occurred), raised_(g_ErrorRaisedCount) { g_Error.occurred = false; }
  ~ErrorWatch() { g_Error.occurred = occurred_ || g_Error.occurred; }
  ErrorWatch(const ErrorWatch&) = delete;
  ErrorWatch& operator=(const ErrorWatch&) = delete;
  // True when an error was raised in the scope so far.
  bool Raised() const { return g_Error.occurred || g_ErrorRaisedCount != raised_; }

 private:
  bool occurred_;
  uint32_t raised_;
};

void Error_Raise(const char* format, ...) __attribute__((format(printf, 1, 2)));
void VM_Error(VMFrame* frame, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Error_Report(const char* text, bool fatal);
bool Error_Show(const char* text, bool fatal);
bool Error_ShowDialog(const char* text, bool allowIgnore);
void Code_ReportCompileError(CCode* code, int32_t position, const char* message);
void VM_Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The dialog form of a report: a new memory-manager text.
char* Error_FormatDialogText(const char* text);
// The message of the last raise (shown or suppressed), "" before any.
const char* Error_LastMessage();

// Clears the flags and texts of the error state (a restart of the runner);
// the settings and the exit code stay.
void Error_Reset();

// The one way out of the process. The hook (null restores the default, which
// calls exit) receives the exit code.
using ProcessExitHook = void (*)(int code);
void Process_SetExitHook(ProcessExitHook hook);
void Process_Exit(int code);
// A step that runs before the process really exits through Process_Exit (not
// when a hook takes the exit): what the game left open is written out there.
// Process_Exit called again from inside the step returns at once.
void Process_SetBeforeExit(void (*step)());
// True once a reported runtime error has started the process's exit: the
// wind-down then runs none of the game's code (no Clean Up events).
bool Process_EndingOnError();

// Routes the value layer's runtime errors here.
void Error_InstallValueHandler();
