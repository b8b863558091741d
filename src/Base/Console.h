// Consoles: every diagnostic line of the runner goes through one. The release
// console always prints to standard output; the debug console swallows the
// start-up log unless the runner was started with "-debugoutput"; an error
// stream console collects text into a growing buffer for error reports.
// Beside them: the two ways of putting a message in front of the user
// (ShowMessage and the error form), which reach the dialog system through
// hooks that the window layer registers once it is up.
#pragma once

#include <cstdint>

struct tagIConsole {
  virtual ~tagIConsole() = default;
  virtual bool IsOpen() = 0;
  virtual int Output(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
};

struct TConsole : tagIConsole {
  bool IsOpen() override { return true; }
  int Output(const char* format, ...) override __attribute__((format(printf, 2, 3)));
};

// Discards everything until enabled; then behaves like TConsole.
struct DummyConsole : tagIConsole {
  bool IsOpen() override { return true; }
  int Output(const char* format, ...) override __attribute__((format(printf, 2, 3)));
  bool enabled = false;
};

// Collects text. Each piece is formatted into a shared 16384-byte buffer first
// (so longer pieces are cut to 16383 characters); when the text plus the piece
// would not fit with room to spare, the capacity grows by the piece length plus
// 1024. Main thread only.
struct TErrStreamConsole : tagIConsole {
  TErrStreamConsole();
  ~TErrStreamConsole() override;
  TErrStreamConsole(const TErrStreamConsole&) = delete;
  TErrStreamConsole& operator=(const TErrStreamConsole&) = delete;
  bool IsOpen() override { return true; }
  int Output(const char* format, ...) override __attribute__((format(printf, 2, 3)));
  const char* Text() const { return text; }

  uint32_t capacity;
  char* text;
  uint32_t length = 0;  // of text, so appending does not rescan it
};

extern TConsole ReleaseConsole;
extern DummyConsole DebugConsole;

// "-debugoutput": the debug console prints like the release console.
void DebugConsole_Enable(bool enabled);

// Dialog hooks of the window layer. A message dialog shows one text; the error
// form (modal, titled "Code Error...") shows the text with an "Abort" button
// (answer 1) and, when allowed, an "Ignore" button (answer 0), and calls
// onButton with the answer before it returns. Null unregisters.
using MessageDialogHook = void (*)(const char* text);
using ErrorFormHook = void (*)(const char* text, void (*onButton)(int answer), bool withIgnore);
void ShowMessage_SetDialog(MessageDialogHook hook);
void ErrorForm_SetDialog(ErrorFormHook hook);

// Shows the text in a message dialog, or prints "ShowMessage: <text>" on the
// release console while there is no dialog system.
void ShowMessage(const char* text);

struct ErrorFormRequest {
  const char* text;
  uint8_t canIgnore;
};

// Asks whether to abort. False only when ignoring was offered and the answer
// was "Ignore". When the form closes without an answer the answer is
// "Abort": nobody chose to go on past the error. With no dialog system at
// all, an error that may be ignored is ignored (its report has gone to the
// console), as a headless run must go on.
bool ErrorForm_Show(const ErrorFormRequest* request);
void ErrorForm_OnButton(int answer);
int32_t ErrorForm_LastAnswer();

// Prints "Spine Error:<text>" on the release console, keeps the text (cut to
// 1023 characters) as the last Spine error and counts it.
void Spine_ReportError(const char* text);
int32_t Spine_ErrorCount();
const char* Spine_LastError();
