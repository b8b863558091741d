// Runtime errors, their reports and the process exit.
#include "Code/Code_Error.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Base/Console.h"
#include "Code/Code_Main.h"
#include "Code/Code_Services.h"
#include "Code/VM_Exec.h"
#include "Javascript/GC_Barrier.h"
#include "Javascript/RefString.h"
#include "Javascript/Value_Services.h"
#include "Platform/MemoryManager.h"

// Turns a raised message into either a quiet flag or a full report that ends the run. Both raise
// functions format the text, keep it as the last message and then branch on g_Error.suppressed. An
// unsuppressed raise goes through ReportAndEnd to Error_Report, which gathers context from
// g_CurrentEvent, the current VM frame and the DebugFrame chain, and on to Error_Show for the
// dialog, the console and the stored last error. Control can come back to the raiser when the game
// ends by a game change or an exit hook returns. Compile errors take a separate path and are only
// stored.
DebugFrame* g_DebugFrameHead = nullptr;
CurrentEventState g_CurrentEvent = {0, 0, -1, 0, 0, -1, -1, nullptr, false};
// Initialised by position: the single true is dialogs, so dialogs are on until a setting turns
// them off.
ErrorState g_Error = {false, false, false, false, nullptr, nullptr, {nullptr, false}, 0, false, true, false};
uint32_t g_ErrorRaisedCount = 0;

namespace {

const char* const kSource = "Files/Code/Code_Error";
// The size includes the terminator, so a raised message is cut after 1023 bytes.
constexpr int kMessageSize = 1024;

char g_lastMessage[kMessageSize] = "";
ProcessExitHook g_exitHook = nullptr;
bool g_endingOnError = false;
void (*g_beforeExit)() = nullptr;

const char* OrEmpty(const char* s) { return s != nullptr ? s : ""; }

const char* NameOr(const char* name) { return name != nullptr ? name : "<undefined>"; }

// The new string is made before the old one is released, so text may point into the string being
// replaced.
void SetRefString(RefString** slot, const char* text) {
  RefString* fresh = RefString_New(text);
  if (*slot != nullptr) RefString_Release(*slot);
  *slot = fresh;
}

// Formats a raised message into text and keeps it as the last message.
void KeepRaised(char* text, size_t size, const char* format, va_list args) {
  vsnprintf(text, size, format, args);
  // The text is already formatted. Passing it through "%s" keeps a percent sign in it from being
  // read as a conversion.
  snprintf(g_lastMessage, sizeof g_lastMessage, "%s", text);
}

// The error path of a raise that was not suppressed: report it, then end the
// game when this game came from a game change, else leave the process.
void ReportAndEnd(const char* text, int exitCode) {
  // Counted before anything that can return, so a caller that regains control can tell from the
  // changed count that the raise was reported.
  ++g_ErrorRaisedCount;
  Error_Report(text, true);
  // Here the process lives on and this function returns, so code after a raise must be ready to
  // run.
  if (g_Error.gameChange) {
    if (Code_Services().gameEnd != nullptr) Code_Services().gameEnd(0, nullptr);
    return;
  }
  // The process ends here. Its wind-down writes out what the game left open
  // but runs none of the game's code: no Clean Up event runs as the rooms are
  // freed, and the collection that frees the script objects calls none of
  // their "dispose" methods.
  g_endingOnError = g_exitHook == nullptr;
  // With a hook installed the process may continue, so the dispose setting is left alone then.
  if (g_endingOnError) GC_SetDisposeEnabled(false);
  Process_Exit(exitCode);
}

// The action number a "#line " file name of an object event stands for: the
// digits at its end.
int32_t ActionFromLineFile(const char* file, int32_t fallback) {
  // The fallback is kept for a missing name or another prefix; 10 is the length of "tsl_Object".
  if (file == nullptr || strncmp(file, "tsl_Object", 10) != 0) return fallback;
  size_t n = strlen(file);
  // Walks back from the end over the digits: a name ending in "_12" stops at the '1' and gives 12.
  // A matching name with no digits at its end gives 0, not the fallback.
  size_t start = n;
  while (start > 0 && isdigit(static_cast<unsigned char>(file[start - 1]))) --start;
  if (start == n) return 0;
  return static_cast<int32_t>(strtol(file + start, nullptr, 10));
}

void Rule(TErrStreamConsole* console, char c) {
  char line[93];
  memset(line, c, 92);
  line[92] = '\0';
  console->Output("%s\n", line);
}

}  // namespace

void Process_SetExitHook(ProcessExitHook hook) { g_exitHook = hook; }
bool Process_EndingOnError() { return g_endingOnError; }
void Process_SetBeforeExit(void (*step)()) { g_beforeExit = step; }

void Process_Exit(int code) {
  if (g_exitHook != nullptr) {
    g_exitHook(code);
    return;
  }
  // An error raised while the step winds the run down (a clean-up event that
  // fails again) is reported and the wind-down goes on: leaving from inside it
  // would skip the rest, the saves and closes among it. The first code stands.
  thread_local bool windingDown = false;
  // The flag is per thread, so only a call made by the thread running the step returns early.
  if (windingDown) return;
  if (void (*step)() = g_beforeExit) {
    // Cleared before the step is called, so a later exit finds no step and goes straight to exit.
    g_beforeExit = nullptr;  // once
    windingDown = true;
    step();
    windingDown = false;
  }
  exit(code);
}

const char* Error_LastMessage() { return g_lastMessage; }

// Callers must return by themselves after this call: it comes back when errors are suppressed,
// after a game change, and when an exit hook returns.
void Error_Raise(const char* format, ...) {
  char text[kMessageSize];
  va_list args;
  va_start(args, format);
  KeepRaised(text, sizeof text, format, args);
  va_end(args);
  if (g_Error.suppressed) {
    g_Error.occurred = true;
    return;
  }
  ReportAndEnd(text, 1);
}

void VM_Error(VMFrame* frame, const char* format, ...) {
  // Set before suppression is looked at, so unlike Error_Raise this marks the error in the
  // reported case too.
  g_Error.occurred = true;
  char text[kMessageSize];
  va_list args;
  va_start(args, format);
  KeepRaised(text, sizeof text, format, args);
  va_end(args);
  if (g_Error.suppressed) {
    // A suppressed error stops only this frame's run; without a frame the flag is the sole trace.
    if (frame != nullptr) VM_Stop(frame);
    return;
  }
  ReportAndEnd(text, -1);
}

void Error_Report(const char* text, bool fatal) {
  g_Error.exitCode = 1;
  text = OrEmpty(text);
  const char* header = fatal ? "FATAL " : "";
  // Action numbers are stored from 0 and shown from 1: a stored 2 prints as 3. A source position
  // in an object event file replaces the result with the number at the end of that file's name,
  // with nothing added.
  int32_t action = g_CurrentEvent.actionNumber + 1;

  VMFrameReport frame = {};
  bool haveFrame = VM_CurrentFrameReport(&frame);
  if (haveFrame && frame.hasLines) action = ActionFromLineFile(frame.lineFile, action);

  TErrStreamConsole stack;
  Rule(&stack, '-');
  // Runs from the innermost record outwards. The stack is collected first but printed last, below
  // the second '#' rule.
  for (const DebugFrame* f = g_DebugFrameHead; f != nullptr; f = f->previous) {
    if (f->line < 0) {
      stack.Output("called from - %s\n", OrEmpty(f->name));
    } else {
      stack.Output("called from - %s (line %d)\n", OrEmpty(f->name), f->line);
    }
  }

  const CodeServiceHooks& s = Code_Services();
  TErrStreamConsole context;
  // Each name comes through an optional service. A missing service or a null name prints as
  // "<undefined>", so a report can be built before the services are filled in.
  switch (g_CurrentEvent.type) {
    case EVENT_TYPE_TIMELINE:
      context.Output("%sERROR in\naction number %d\nat time step%d\nof time line %s:\n\n\n%s", header, action,
                     g_CurrentEvent.timeStep,
                     NameOr(s.timelineName != nullptr ? s.timelineName(g_CurrentEvent.timelineIndex) : nullptr), text);
      break;
    case EVENT_TYPE_SHADER:
      context.Output("%s%s\n\n\n%s\n",
                     g_CurrentEvent.fragmentShader ? "FATAL ERROR in Fragment Shader compilation\n\nShaderName: "
                                                   : "FATAL ERROR in Vertex Shader compilation\n\nShaderName: ",
                     OrEmpty(g_CurrentEvent.shaderName), text);
      break;
    case EVENT_TYPE_ROOM_CREATION:
      context.Output("%sFATAL ERROR in Room Creation Code for room %s\n\n\n%s\n", header,
                     NameOr(s.roomName != nullptr ? s.roomName(g_CurrentEvent.roomIndex) : nullptr), text);
      break;
    default:
      context.Output("%sERROR in\naction number %d\nof %s\nfor object %s:\n\n\n%s", header, action,
                     NameOr(s.eventName != nullptr ? s.eventName(g_CurrentEvent.type, g_CurrentEvent.subtype) : nullptr),
                     NameOr(s.objectName != nullptr ? s.objectName(g_CurrentEvent.objectIndex) : nullptr), text);
      break;
  }

  TErrStreamConsole report;
  Rule(&report, '#');
  report.Output("%s\n", OrEmpty(context.Text()));
  if (haveFrame) {
    if (frame.hasLines) {
      report.Output(" at %s (line %d) - %s\n", frame.lineFile != nullptr ? frame.lineFile : OrEmpty(frame.codeName),
                    frame.line, OrEmpty(frame.lineText));
    } else {
      report.Output("at %s\n", OrEmpty(frame.codeName));
    }
  }
  Rule(&report, '#');
  report.Output("%s", OrEmpty(stack.Text()));

  // The returned verdict is dropped, so the answer given in the dialog does not change what this
  // function's caller does next.
  if (!g_Error.shown) Error_Show(report.Text(), fatal);
}

// Returns whether the error counts as fatal. A non-fatal one can become fatal through
// everyErrorFatal or the dialog's answer. Once a fatal error has been shown, a call returns its
// own argument and leaves the stored last error as it was.
bool Error_Show(const char* text, bool fatal) {
  if (g_Error.shown) return fatal;
  const CodeServiceHooks& s = Code_Services();
  if (s.everyErrorFatal != nullptr && s.everyErrorFatal()) fatal = true;
  // With dialogs off nobody is asked, so a non-fatal error stays non-fatal.
  if (!g_Error.headless && g_Error.dialogs) {
    if (fatal) {
      Error_ShowDialog(text, false);
    } else {
      fatal = Error_ShowDialog(text, true);
    }
  }
  if (s.inputClearAll != nullptr) s.inputClearAll();
  SetRefString(&g_Error.last, text);
  // Suppression silences only this console line; the last error and the script flag are set
  // regardless.
  if (!g_Error.suppressed) ReleaseConsole.Output("ERROR!!! :: %s\n", OrEmpty(text));
  g_Error.scriptFlag = true;
  if (fatal) {
    g_Error.shown = true;
    if (s.requestRoomChange != nullptr) s.requestRoomChange(-400);
  }
  return fatal;
}

char* Error_FormatDialogText(const char* text) {
  text = OrEmpty(text);
  size_t length = strlen(text);
  // The frame takes 47 characters, a line break grows to two and a tab to seven. Since many tabs
  // can exceed this size, put drops what does not fit and leaves room for the terminator.
  size_t capacity = 2 * length + 256;
  char* out = static_cast<char*>(MemoryManager_Alloc(capacity, kSource, __LINE__, true));
  size_t used = 0;
  auto put = [&](char c) {
    if (used + 1 < capacity) out[used++] = c;
  };
  auto puts = [&](const char* s) {
    while (*s != '\0') put(*s++);
  };
  puts("\r\n");
  for (int i = 0; i < 43; ++i) put('_');
  puts("\r\n");
  for (const char* p = text; *p != '\0';) {
    char c = *p++;
    if (c == '\r' || c == '\n') {
      puts("\r\n");
      // Two break characters in a row make one break, whichever they are: "\r\n" and "\n\n" each
      // give one, "\n\n\n" gives two.
      if (*p == '\r' || *p == '\n') ++p;
    } else if (c == '\t') {
      puts("       ");
    } else {
      put(c);
    }
  }
  out[used] = '\0';
  return out;
}

bool Error_ShowDialog(const char* text, bool allowIgnore) {
  // Formatted before the previous dialog text is freed, so text may be that previous one.
  // g_Error.form owns the new block until the next dialog or reset; the debugger and the form
  // request only borrow it.
  char* dialog = Error_FormatDialogText(text);
  MemoryManager_Free(g_Error.form.text);
  g_Error.form.text = dialog;
  g_Error.form.allowIgnore = allowIgnore;
  const CodeServiceHooks& s = Code_Services();
  // A connected debugger takes the place of the form, and false lets a non-fatal error continue.
  if (s.debuggerConnected != nullptr && s.debuggerConnected()) {
    if (s.debuggerShowError != nullptr) s.debuggerShowError(dialog);
    return false;
  }
  ErrorFormRequest request = {dialog, static_cast<uint8_t>(allowIgnore ? 1 : 0)};
  return ErrorForm_Show(&request);
}

void Code_ReportCompileError(CCode* code, int32_t position, const char* message) {
  // The first error wins: until occurred is cleared, later ones do not overwrite the stored
  // message.
  if (g_Error.occurred) return;
  g_Error.occurred = true;
  const char* source = code != nullptr ? OrEmpty(code->source) : "";
  int32_t length = static_cast<int32_t>(strlen(source));
  if (position < 0) position = 0;
  if (position > length) position = length;
  int32_t line = 1;
  int32_t lineStart = 0;
  for (int32_t i = 0; i < position; ++i) {
    if (source[i] == '\n') {
      ++line;
      lineStart = i + 1;
    }
  }
  int32_t column = 0;
  // Carriage returns are left out, so they do not shift the reported column.
  for (int32_t i = lineStart; i < position; ++i)
    if (source[i] != '\r') ++column;
  int32_t lineEnd = lineStart;
  while (source[lineEnd] != '\0' && source[lineEnd] != '\n' && source[lineEnd] != '\r') ++lineEnd;

  TErrStreamConsole out;
  if (code != nullptr && code->kind == 1) {
    // The source line has no terminator of its own, so its length is passed as the precision.
    out.Output("Error in code at line %d:\n   %.*s\n\nat position %d: %s", line, lineEnd - lineStart,
               source + lineStart, column + 1, OrEmpty(message));
  } else {
    out.Output("Error in expression: %s\n position %d: %s", source, column + 1, OrEmpty(message));
  }
  SetRefString(&g_Error.compileError, out.Text());
}

void VM_Printf(const char* format, ...) {
  char text[kMessageSize];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  ReleaseConsole.Output("%s", text);
}

void Error_Reset() {
  g_Error.occurred = false;
  g_Error.suppressed = false;
  g_Error.shown = false;
  g_Error.scriptFlag = false;
  if (g_Error.last != nullptr) RefString_Release(g_Error.last);
  // Nulled after the release, so the next SetRefString or reset does not release the same string
  // again.
  g_Error.last = nullptr;
  if (g_Error.compileError != nullptr) RefString_Release(g_Error.compileError);
  g_Error.compileError = nullptr;
  MemoryManager_Free(g_Error.form.text);
  g_Error.form = {nullptr, false};
  g_lastMessage[0] = '\0';
}

namespace {
// The value layer hands over a finished string, while Error_Raise expects a format; "%s" bridges
// the two.
void RaiseFromValueLayer(const char* message) { Error_Raise("%s", message); }
}  // namespace

void Error_InstallValueHandler() { Value_SetErrorHandler(RaiseFromValueLayer); }
