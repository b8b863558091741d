// Consoles: every diagnostic line of the runner goes through one. The release
// console always prints to standard output; the debug console swallows the
// start-up log unless the runner was started with "-debugoutput"; an error
// stream console collects text into a growing buffer for error reports.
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

struct TErrStreamConsole : tagIConsole {
  TErrStreamConsole();
  ~TErrStreamConsole() override;
  bool IsOpen() override { return true; }
  int Output(const char* format, ...) override __attribute__((format(printf, 2, 3)));
  const char* Text() const { return text; }

  uint32_t capacity;
  char* text;
};

extern TConsole ReleaseConsole;
extern DummyConsole DebugConsole;

// "-debugoutput": the debug console prints like the release console.
void DebugConsole_Enable(bool enabled);

void ShowMessage(const char* text);
