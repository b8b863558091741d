// Keeps one connection to the test X server open for the life of the test
// process. An X server resets when its last client disconnects and refuses
// connections for a moment while it does; tests that open and close windows
// (or start the runner, which does) hold this connection first, so the server
// they talk to is never in the middle of a reset. Opening retries for five
// seconds for a server that is still starting, resetting or busy. (The test
// script also starts Xvfb with -noreset, so a parallel run never sees a reset.)
//
// Where DISPLAY names a server, a test that needs it and cannot have it
// fails with the reason: a drawing test must never pass by skipping. Only a
// run without any display skips them.
#pragma once

#include <X11/Xlib.h>

#include <cstdlib>

#include <unistd.h>

// Opens a connection to the server DISPLAY names, retrying for about five
// seconds; null when there is no DISPLAY or the server never answers.
inline Display* OpenTestDisplay() {
  if (getenv("DISPLAY") == nullptr) return nullptr;
  Display* display = nullptr;
  for (int attempt = 0; attempt < 100 && display == nullptr; ++attempt) {
    display = XOpenDisplay(nullptr);
    if (display == nullptr) usleep(50000);
  }
  return display;
}

inline bool KeepXServerUp() {
  static Display* keeper = OpenTestDisplay();
  return keeper != nullptr;
}

// True when the tests run under a display, where a missing server or context
// is a failure rather than a reason to skip.
inline bool TestDisplayGiven() { return getenv("DISPLAY") != nullptr; }

// In a test body or SetUp: go on when the X server answers; otherwise fail
// (DISPLAY set) or skip (no display at all).
#define ZQ_REQUIRE_X_SERVER()                                                                      \
  do {                                                                                             \
    if (!KeepXServerUp()) {                                                                        \
      if (TestDisplayGiven()) GTEST_FAIL() << "the X server named by DISPLAY does not answer";     \
      GTEST_SKIP() << "no X display";                                                              \
    }                                                                                              \
  } while (0)
