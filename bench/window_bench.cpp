// The window and input layer. Window and context creation is measured against
// creating a bare GLX window with a context in the same run; the key entry
// points of the event loop against a plain loop that only stores the codes.
// Needs an X display (run under xvfb-run).
#include <benchmark/benchmark.h>

#include "Graphics_API/CommonOpenGL/GL_Common.h"
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include "IO/IO_Main.h"
#include "IO/Linux/Window_Main.h"
#include "RatioPairs.h"

namespace {

// One connection held for the whole run, so the server never resets between
// iterations (an X server resets when its last client leaves).
bool KeepServerUp() {
  static Display* keeper = [] {
    Display* d = nullptr;
    for (int i = 0; i < 40 && d == nullptr; ++i) {
      d = XOpenDisplay(nullptr);
      if (d == nullptr) usleep(50000);
    }
    return d;
  }();
  return keeper != nullptr;
}

// Reference: one connection, a double-buffered visual, a window, a context
// made current, then all of it taken down again.
void BM_BareGLXWindow(benchmark::State& state) {
  if (!KeepServerUp()) {
    state.SkipWithError("no X display");
    return;
  }
  for (auto _ : state) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
      state.SkipWithError("no X display");
      return;
    }
    int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_DEPTH_SIZE, 24, None};
    XVisualInfo* visual = glXChooseVisual(display, DefaultScreen(display), attributes);
    Window root = RootWindow(display, visual->screen);
    XSetWindowAttributes swa{};
    swa.colormap = XCreateColormap(display, root, visual->visual, AllocNone);
    Window window = XCreateWindow(display, root, 0, 0, 640, 480, 0, visual->depth, InputOutput, visual->visual,
                                  CWColormap, &swa);
    XMapWindow(display, window);
    GLXContext context = glXCreateContext(display, visual, nullptr, True);
    glXMakeCurrent(display, window, context);
    XFree(visual);
    glXMakeCurrent(display, None, nullptr);
    glXDestroyContext(display, context);
    XDestroyWindow(display, window);
    XCloseDisplay(display);
  }
}
BENCHMARK(BM_BareGLXWindow)->Unit(benchmark::kMillisecond);

void BM_CreateDesktopWindow(benchmark::State& state) {
  if (!KeepServerUp()) {
    state.SkipWithError("no X display");
    return;
  }
  // The runner logs every step; keep the console quiet while measuring.
  fflush(stdout);
  const int saved = dup(1);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  for (auto _ : state) {
    CreateDesktopWindow(640, 480);
    Window_Destroy();
  }
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
  close(null);
}
BENCHMARK(BM_CreateDesktopWindow)->Unit(benchmark::kMillisecond);

constexpr unsigned long kKeys[] = {XK_a, XK_b, XK_Left, XK_space, XK_Shift_L, XK_F5, XK_KP_4, XK_semicolon};

// Reference: the cheapest possible handling, storing each key's character.
void BM_StoreKeysOnly(benchmark::State& state) {
  int table[256] = {};
  for (auto _ : state) {
    for (unsigned long k : kKeys) {
      table[k & 0xFF] = static_cast<int>(k);
      benchmark::DoNotOptimize(table);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(sizeof kKeys / sizeof kKeys[0]));
}
BENCHMARK(BM_StoreKeysOnly);

// What one KeyPress costs the event loop: KeyDown then CharTyped, with the
// release of the previous key and a latch every 64 keys.
void BM_KeyDownCharTyped(benchmark::State& state) {
  Input_Startup();
  int64_t n = 0;
  for (auto _ : state) {
    for (unsigned long k : kKeys) {
      Input_KeyDown(k, static_cast<int>(k & 0x7F));
      Input_CharTyped(static_cast<int>(k & 0x7F));
      Input_KeyUp(k, static_cast<int>(k & 0x7F));
      if ((++n & 63) == 0) Input_Update();
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(sizeof kKeys / sizeof kKeys[0]));
}
BENCHMARK(BM_KeyDownCharTyped);

// Each project benchmark against its reference (the "ratio" column).
ZQ_RATIO_PAIR("BM_CreateDesktopWindow", "BM_BareGLXWindow");
ZQ_RATIO_PAIR("BM_KeyDownCharTyped", "BM_StoreKeysOnly");

}  // namespace
