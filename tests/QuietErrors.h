// Errors raised by the code under test, kept for the test to read: no dialog,
// no console report, and a fatal error does not end the test program.
// Begin in SetUp, End in TearDown; Take reads the last message and clears it.
#pragma once

#include <string>

#include "Code/Code_Error.h"
#include "Javascript/RefString.h"

inline void QuietErrors_Begin() {
  Process_SetExitHook([](int) {});
  Error_Reset();
  g_Error.headless = true;
  g_Error.dialogs = false;
  g_Error.suppressed = true;
}

inline void QuietErrors_End() {
  Error_Reset();
  g_Error.suppressed = false;
  Process_SetExitHook(nullptr);
}

// The text of the error raised since the last Take (empty if none); errors
// stay quiet afterwards.
inline std::string QuietErrors_Take() {
  std::string text = g_Error.occurred ? Error_LastMessage() : "";
  if (text.empty() && g_Error.last != nullptr && g_Error.last->text != nullptr) text = g_Error.last->text;
  Error_Reset();
  g_Error.suppressed = true;
  return text;
}
