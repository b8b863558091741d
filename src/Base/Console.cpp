// The release, debug and error-stream consoles, ShowMessage, the error form
// and the Spine error record.
#include "Base/Console.h"
#include "Base/ConsoleHold.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Platform/MemoryManager.h"

TConsole ReleaseConsole;
DummyConsole DebugConsole;

namespace {

thread_local std::string* t_held = nullptr;

int Print(const char* format, va_list args) {
  if (t_held == nullptr) return vfprintf(stdout, format, args);
  va_list again;
  va_copy(again, args);
  const int count = vsnprintf(nullptr, 0, format, args);
  if (count > 0) {
    const size_t at = t_held->size();
    t_held->resize(at + static_cast<size_t>(count) + 1);
    vsnprintf(t_held->data() + at, static_cast<size_t>(count) + 1, format, again);
    t_held->resize(at + static_cast<size_t>(count));
  }
  va_end(again);
  return count;
}

}  // namespace

void Console_HoldThreadOutput(std::string* held) { t_held = held; }

int TConsole::Output(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int count = Print(format, args);
  va_end(args);
  return count;
}

int DummyConsole::Output(const char* format, ...) {
  if (!enabled) return 0;
  va_list args;
  va_start(args, format);
  int count = Print(format, args);
  va_end(args);
  return count;
}

void DebugConsole_Enable(bool enabled) { DebugConsole.enabled = enabled; }

namespace {
constexpr uint32_t kErrStreamInitialCapacity = 102400;
char g_errStreamPiece[16384];
}  // namespace

TErrStreamConsole::TErrStreamConsole()
    : capacity(kErrStreamInitialCapacity), text(static_cast<char*>(MemAlloc(kErrStreamInitialCapacity))) {
  if (text == nullptr) capacity = 0;  // the failure callback has reported it
  else text[0] = '\0';
}

TErrStreamConsole::~TErrStreamConsole() { MemFree(text); }

int TErrStreamConsole::Output(const char* format, ...) {
  if (text == nullptr) return 0;
  va_list args;
  va_start(args, format);
  int formatted = vsnprintf(g_errStreamPiece, sizeof g_errStreamPiece, format, args);
  va_end(args);
  if (formatted <= 0) return 0;
  uint32_t piece = static_cast<uint32_t>(strlen(g_errStreamPiece));
  if (static_cast<uint64_t>(length) + piece + 2 >= capacity) {
    uint32_t grown = capacity + piece + 1024;
    auto* bigger = static_cast<char*>(MemRealloc(text, grown));
    if (bigger == nullptr) return 0;  // the old text stays whole; this piece is lost
    text = bigger;
    capacity = grown;
  }
  memcpy(text + length, g_errStreamPiece, piece + 1);
  length += piece;
  return static_cast<int>(piece);
}

namespace {
MessageDialogHook g_messageDialog = nullptr;
ErrorFormHook g_errorForm = nullptr;
int32_t g_lastAnswer = 1;
}  // namespace

void ShowMessage_SetDialog(MessageDialogHook hook) { g_messageDialog = hook; }
void ErrorForm_SetDialog(ErrorFormHook hook) { g_errorForm = hook; }

void ShowMessage(const char* text) {
  if (g_messageDialog != nullptr) {
    g_messageDialog(text);
    return;
  }
  ReleaseConsole.Output("ShowMessage: %s\n", text);
}

void ErrorForm_OnButton(int answer) { g_lastAnswer = answer; }
int32_t ErrorForm_LastAnswer() { return g_lastAnswer; }

bool ErrorForm_Show(const ErrorFormRequest* request) {
  // With no form to show, nobody can choose to abort: an error that may be
  // ignored is ignored (the report has gone to the console all the same).
  if (g_errorForm == nullptr) return request->canIgnore == 0;
  // An answer left from an earlier form must not decide this one.
  g_lastAnswer = 1;
  g_errorForm(request->text, ErrorForm_OnButton, request->canIgnore != 0);
  return !(request->canIgnore != 0 && g_lastAnswer == 0);
}

namespace {
char g_spineLastError[1024];
int32_t g_spineErrorCount = 0;
}  // namespace

void Spine_ReportError(const char* text) {
  ReleaseConsole.Output("Spine Error:%s\n", text);
  snprintf(g_spineLastError, sizeof g_spineLastError, "%s", text);
  ++g_spineErrorCount;
}

int32_t Spine_ErrorCount() { return g_spineErrorCount; }
const char* Spine_LastError() { return g_spineLastError; }
