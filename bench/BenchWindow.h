// The window the drawing benchmarks draw into: a mapped window of the given
// size on the default X display with a current GLX context (double-buffered
// 8-bit RGBA, 24-bit depth, 8-bit stencil). The runner's window size is set to
// match. False without a display, a visual or a context.
#pragma once

#include "Graphics_API/CommonOpenGL/GL_Common.h"
#include <GL/glx.h>
#include <X11/Xlib.h>

#include "Graphics/Graphics_Links.h"

struct BenchWindow {
  Display* display = nullptr;
  Window window = 0;
};

inline bool Bench_OpenWindow(int width, int height, BenchWindow* out) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8,
                      GLX_DEPTH_SIZE, 24, GLX_STENCIL_SIZE, 8, None};
  XVisualInfo* visual = glXChooseVisual(display, DefaultScreen(display), attributes);
  if (visual == nullptr) return false;
  Window root = RootWindow(display, visual->screen);
  XSetWindowAttributes swa{};
  swa.colormap = XCreateColormap(display, root, visual->visual, AllocNone);
  Window window = XCreateWindow(display, root, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                                visual->depth, InputOutput, visual->visual, CWColormap, &swa);
  XMapWindow(display, window);
  GLXContext context = glXCreateContext(display, visual, nullptr, True);
  if (context == nullptr || !glXMakeCurrent(display, window, context)) return false;
  g_WindowWidth = width;
  g_WindowHeight = height;
  out->display = display;
  out->window = window;
  return true;
}
