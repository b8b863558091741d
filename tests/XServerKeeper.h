// Keeps one connection to the test X server open for the life of the test
// process. An X server resets when its last client disconnects and refuses
// connections for a moment while it does; tests that open and close windows
// (or start the runner, which does) hold this connection first, so the server
// they talk to is never in the middle of a reset. Opening retries for two
// seconds for a server that is still starting or resetting.
#pragma once

#include <X11/Xlib.h>

#include <cstdlib>

#include <unistd.h>

inline bool KeepXServerUp() {
  static Display* keeper = [] {
    Display* display = nullptr;
    if (getenv("DISPLAY") == nullptr) return display;
    for (int attempt = 0; attempt < 40 && display == nullptr; ++attempt) {
      display = XOpenDisplay(nullptr);
      if (display == nullptr) usleep(50000);
    }
    return display;
  }();
  return keeper != nullptr;
}
