// The graphics back end's links to parts of the runner that do not exist yet:
// the window (its display connection, sizes and operations), the runner core's
// room-change code and command-line flags, the texture-group log, vertex formats and the matrix maths. Each is kept here, in one place, as
// the least that the GL layer needs: plain values that their owners set, and
// hooks that do nothing until an owner registers a real one. Nothing here
// pretends to do the owner's work.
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
// `Display*` and a `Window`); null / 0 while there is no window.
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

// --- Runner core -------------------------------------------------------------
// "-intel": clears are drawn as a quad.
extern bool g_OptionIntelClear;

// --- Runtime errors (their owner is script execution) -----------------------
// A fatal runtime error (it may return: errors can be suppressed or the game
// set to go on), and a non-fatal one. Null until registered: the message then
// goes to the release console.
extern void (*Graphics_ErrorRaise)(const char* message);
extern void (*Graphics_ErrorReport)(const char* message);

// --- Graphics built-ins ------------------------------------------------------
// texture_global_scale: 1 by default; PNG halving and texture read-back read it.
extern int g_TextureGlobalScale;
// Texture-group logging (non-zero = report unpacks and flushes).
extern int TextureGroup_LogEnabled;
// Reports; no-ops until the texture-group code registers its own.
extern void (*TextureGroup_LogUnpack)(CGLTexture* texture);
extern void (*TextureGroup_LogFlush)(CGLTexture* texture);

// --- Vertex formats -----------------------------------------------------------
// Graphics shutdown: deletes the GL buffer objects of every frozen vertex
// buffer (the buffers stay and are frozen again at their next draw). Set by the
// vertex-buffer code when it registers; null before.
extern void (*Graphics_ReleaseVertexBuffers)();

// --- Matrices (the foundation's maths) ---------------------------------------
// destination = left x right; 16 floats row by row, row vectors on the left.
void GraphicsSeam_MatrixMultiply(float* destination, const float* left, const float* right);
void GraphicsSeam_MatrixIdentity(float* destination);
// Orthographic view of (x, y, w, h) turned by the angle (degrees), set as view
// and projection (Graphics_3D.cpp).
void D3D_SetProjectionOrtho(float x, float y, float w, float h, float angle);
