// The graphics back end's links to the parts of the runner above it, which its
// library does not link: the window (subsystem 7: its display connection,
// sizes and operations), the command-line flag it reads, the texture scale the
// graphics built-ins set, and the vertex buffers (subsystem 9). It reads plain
// values that their owners write and calls hooks that do nothing until their
// owner registers the real one. Nothing here pretends to do the owner's work.
// The runtime errors of the back end go straight to script execution's error
// path (Error_Raise, Error_Report), which lies below it.
#pragma once

#include <cstdint>

#include "Support/RoomChangeCode.h"

class CGLTexture;
struct CVertexFormat;

// --- Window (its owner is the window code) ---------------------------------
// Sizes in pixels. The window code writes them; the GL layer reads them and,
// on a graphics reset, applies a pending size.
extern int g_WindowWidth, g_WindowHeight;
extern int g_ClientWidth, g_ClientHeight;
extern int g_DeviceWidth, g_DeviceHeight;
extern int g_RealDeviceWidth, g_RealDeviceHeight;
extern int g_NewWindowWidth, g_NewWindowHeight;  // -1 = no pending size

// The X display connection and the game window, as opaque values (an X
// `Display*` and a `Window`); null / 0 while there is no window. The window
// code (subsystem 7, above this one) fills it and registers the operations
// when it creates the window (CreateDesktopWindow).
struct GraphicsWindowLink {
  void* display = nullptr;
  unsigned long window = 0;
  bool hasFocus = false;
  bool fullscreen = false;
  // Window operations; null hooks are skipped.
  void (*createBlankCursor)() = nullptr;
  void (*freeCursors)() = nullptr;
  void (*reapply)() = nullptr;
  void (*setVSync)(int interval) = nullptr;
};
extern GraphicsWindowLink g_GraphicsWindow;

// --- Command line ---------------------------------------------------------------
// "-intel": clears are drawn as a quad (set by the command-line parser).
extern bool g_OptionIntelClear;

// --- Graphics built-ins ------------------------------------------------------
// texture_global_scale: 1 by default; PNG halving and texture read-back read it.
extern int g_TextureGlobalScale;

// --- Vertex formats -----------------------------------------------------------
// Graphics shutdown: deletes the GL buffer objects of every frozen vertex
// buffer (the buffers stay and are frozen again at their next draw). The
// vertex buffers (subsystem 9, above) set it when they register
// (VertexBuffer_Register, from the built-in registration); null before.
extern void (*Graphics_ReleaseVertexBuffers)();
