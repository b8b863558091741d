// A small GLX window for the drawing tests, made once per test process under
// the X server named by DISPLAY (Xvfb in the test runs), with a compatibility
// context current and the GL layer set up on it as the runner would: device
// set-up, all render states sent, a 2D view of the window in pixels. Where
// DISPLAY names a server a context that cannot be made fails the test with the
// step that failed; only a run without a display skips (ZQ_REQUIRE_GL).
#pragma once

// gtest first: the X headers define macros (None, Bool, Status) that its
// templates would otherwise trip over.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "Graphics_API/CommonOpenGL/GL_Common.h"  // GL prototypes before glx.h pulls in gl.h
#include <GL/glx.h>
#include <X11/Xlib.h>

#include "Graphics/Graphics_3D.h"
#include "Graphics/Graphics_RenderState.h"
#include "Graphics/Graphics_Links.h"
#include "Graphics_API/CommonOpenGL/GL_Batch.h"
#include "Graphics_API/CommonOpenGL/GL_Common.h"
#include "Graphics_API/CommonOpenGL/GL_Device.h"
#include "Graphics_API/CommonOpenGL/GL_Display.h"
#include "Graphics_API/CommonOpenGL/GL_Matrices.h"
#include "Graphics_API/CommonOpenGL/GL_Textures.h"
#include "Platform/MemoryManager.h"
#include "XServerKeeper.h"

constexpr int kTestWindowSize = 256;

struct TestGLWindow {
  Display* display = nullptr;
  Window window = 0;
  GLXContext context = nullptr;
  bool ok = false;
  std::string failure;  // the step that failed, when !ok
};

inline TestGLWindow& TestGL() {
  static TestGLWindow w = [] {
    TestGLWindow t;
    KeepXServerUp();  // hold the server up before this connection comes and goes
    t.display = OpenTestDisplay();
    if (t.display == nullptr) {
      t.failure = "cannot open the X display";
      return t;
    }
    int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8,
                        GLX_DEPTH_SIZE, 24, GLX_STENCIL_SIZE, 8, None};
    XVisualInfo* visual = glXChooseVisual(t.display, DefaultScreen(t.display), attributes);
    if (visual == nullptr) {
      t.failure = "no RGBA double-buffered GLX visual with depth and stencil";
      return t;
    }
    Window root = RootWindow(t.display, visual->screen);
    XSetWindowAttributes swa{};
    swa.colormap = XCreateColormap(t.display, root, visual->visual, AllocNone);
    swa.event_mask = StructureNotifyMask;
    t.window = XCreateWindow(t.display, root, 0, 0, kTestWindowSize, kTestWindowSize, 0, visual->depth, InputOutput,
                             visual->visual, CWColormap | CWEventMask, &swa);
    XMapWindow(t.display, t.window);
    XSync(t.display, False);
    t.context = glXCreateContext(t.display, visual, nullptr, True);
    XFree(visual);
    if (t.context == nullptr) {
      t.failure = "glXCreateContext failed";
      return t;
    }
    if (!glXMakeCurrent(t.display, t.window, t.context)) {
      t.failure = "glXMakeCurrent failed";
      return t;
    }
    g_WindowWidth = g_WindowHeight = kTestWindowSize;
    g_GraphicsWindow.display = t.display;
    g_GraphicsWindow.window = t.window;
    Display_QuerySize(t.display, t.window);
    t.ok = Graphics_InitDevice(t.window, kTestWindowSize, kTestWindowSize, 0);
    if (!t.ok) t.failure = "Graphics_InitDevice failed";
    return t;
  }();
  return w;
}

// Puts the GL layer into the plain 2D state the tests draw with: the default
// render states sent, no blending, the whole window as viewport, pixels as
// coordinates (y down), identity world.
inline void ResetTo2D() {
  Graphics_Flush();
  RenderStateManager::Reset();
  RenderStateManager::SetRenderState(RS_BlendEnable, 0);
  RenderStateManager::ApplyAll();
  while (Graphics_PopRenderTarget()) {
  }
  Graphics_SetViewportGL(0, 0, kTestWindowSize, kTestWindowSize);
  float identity[16];
  Graphics_MatrixIdentity(identity);
  Graphics_SetMatrix(kMatrixWorld, identity);
  D3D_SetProjectionOrtho(0.0f, 0.0f, static_cast<float>(kTestWindowSize), static_cast<float>(kTestWindowSize), 0.0f);
}

// In a test body or SetUp: go on with the shared GL context current; otherwise
// fail with the reason (DISPLAY set) or skip (no display at all).
#define ZQ_REQUIRE_GL()                                                                            \
  do {                                                                                             \
    if (!TestGL().ok) {                                                                            \
      if (TestDisplayGiven()) GTEST_FAIL() << "no GL test context: " << TestGL().failure;          \
      GTEST_SKIP() << "no X display with GLX";                                                     \
    }                                                                                              \
  } while (0)

class GLTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZQ_REQUIRE_GL();
    ResetTo2D();
    Graphics_Clear(0xFF000000u, 0, 3, 1.0f);
  }
};

inline uint32_t Colour(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  return static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16 |
         static_cast<uint32_t>(a) << 24;
}

// The RGB of a screen pixel (top-left origin).
inline uint32_t ScreenRGB(int x, int y) {
  uint8_t* p = Screen_ReadPixels(x, y, 1, 1);
  uint32_t rgb = Colour(p[0], p[1], p[2], 0);
  MemoryManager_Free(p);
  return rgb;
}

// Queues a rectangle of one colour from (x0, y0) to (x1, y1) as a colour strip.
inline void QueueRect(float x0, float y0, float x1, float y1, uint32_t colour) {
  auto* v = static_cast<VertexPC*>(Graphics_AllocVerts(kPrTriangleStrip, nullptr, kLayoutColour, 4));
  v[0] = VertexPC{x0, y0, 0, colour};
  v[1] = VertexPC{x1, y0, 0, colour};
  v[2] = VertexPC{x0, y1, 0, colour};
  v[3] = VertexPC{x1, y1, 0, colour};
}
