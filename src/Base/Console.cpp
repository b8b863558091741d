// The release, debug and error-stream consoles.
#include "Base/Console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Platform/MemoryManager.h"

TConsole ReleaseConsole;
DummyConsole DebugConsole;

int TConsole::Output(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int count = vfprintf(stdout, format, args);
  va_end(args);
  return count;
}

int DummyConsole::Output(const char* format, ...) {
  if (!enabled) return 0;
  va_list args;
  va_start(args, format);
  int count = vfprintf(stdout, format, args);
  va_end(args);
  return count;
}

void DebugConsole_Enable(bool enabled) { DebugConsole.enabled = enabled; }

namespace {
constexpr uint32_t kErrStreamInitialCapacity = 102400;
// Pieces are formatted here first; longer ones are cut to its size - 1.
char g_errStreamPiece[16384];
}  // namespace

TErrStreamConsole::TErrStreamConsole()
    : capacity(kErrStreamInitialCapacity),
      text(static_cast<char*>(MemAlloc(kErrStreamInitialCapacity))) {
  text[0] = '\0';
}

TErrStreamConsole::~TErrStreamConsole() { MemFree(text); }

int TErrStreamConsole::Output(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vsnprintf(g_errStreamPiece, sizeof g_errStreamPiece, format, args);
  va_end(args);
  size_t have = strlen(text);
  size_t piece = strlen(g_errStreamPiece);
  if (have + piece + 2 >= capacity) {
    capacity = static_cast<uint32_t>(capacity + piece + 1024);
    text = static_cast<char*>(MemRealloc(text, capacity));
  }
  memcpy(text + have, g_errStreamPiece, piece + 1);
  return static_cast<int>(piece);
}

void ShowMessage(const char* text) {
  // The dialog system arrives with the window layer; until then the message
  // goes to the release console.
  ReleaseConsole.Output("ShowMessage: %s\n", text);
}
