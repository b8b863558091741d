// Screen size and display modes (see GL_Display.h).
#include "Graphics_API/CommonOpenGL/GL_Display.h"

#include <algorithm>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/xf86vmode.h>

#include "Base/Console.h"
#include "Graphics/Graphics_Links.h"

// Keeps the measured display size and derives the sizes that drawing uses from it.
// Display_QuerySize fills the pair of statics, Graphics_CreateScreen chooses between them and a
// requested size, and GraphicsResetM feeds a pending window size through that same choice. The
// measurement has to come before a fullscreen Graphics_CreateScreen, or the device size becomes 0
// by 0. The pointer functions work on the X display and window held in g_GraphicsWindow, while the
// mode functions give fixed answers.
static int s_displayWidth = 0, s_displayHeight = 0;
static bool s_vsync = false;
// The device area size (read by the window-to-room mapping).
int g_DeviceAreaWidth = 0, g_DeviceAreaHeight = 0;

// A null display leaves the last measured size in place. Otherwise one of the two ways below sets
// both statics, so the width and height come from the same source.
void Display_QuerySize(void* displayPtr, unsigned long window) {
  auto* display = static_cast<Display*>(displayPtr);
  if (display == nullptr) return;
  int eventBase = 0, errorBase = 0;
  bool measured = false;
  if (XRRQueryExtension(display, &eventBase, &errorBase)) {
    // RandR uses this window only to find its screen, so the game's own window serves as well as
    // the root.
    Window root = window != 0 ? static_cast<Window>(window) : DefaultRootWindow(display);
    XRRScreenResources* resources = XRRGetScreenResources(display, root);
    if (resources != nullptr) {
      if (resources->ncrtc > 0) {
        XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, resources->crtcs[0]);
        if (crtc != nullptr) {
          // A CRTC that is switched off reports 0 by 0; it leaves measured false, so the screen
          // size is used instead.
          if (crtc->width > 0 && crtc->height > 0) {
            s_displayWidth = static_cast<int>(crtc->width);
            s_displayHeight = static_cast<int>(crtc->height);
            measured = true;
          }
          XRRFreeCrtcInfo(crtc);
        }
      }
      XRRFreeScreenResources(resources);
    }
  }
  if (!measured) {
    // No CRTC to measure (a virtual server): the screen is the display.
    int screen = DefaultScreen(display);
    s_displayWidth = DisplayWidth(display, screen);
    s_displayHeight = DisplayHeight(display, screen);
  }
  ReleaseConsole.Output("sw=%d wh=%d\n", s_displayWidth, s_displayHeight);
}

bool Display_QueryVideoModeExtension(void* displayPtr) {
  auto* display = static_cast<Display*>(displayPtr);
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  // The order matters: the version is asked for only once the server has confirmed the extension.
  if (display == nullptr || !XF86VidModeQueryExtension(display, &eventBase, &errorBase) ||
      !XF86VidModeQueryVersion(display, &major, &minor)) {
    DebugConsole.Output("XF86VidMode extension not available; skipped\n");
    return false;
  }
  DebugConsole.Output("XF86VidMode version %d.%d\n", major, minor);
  return true;
}

int Display_GetWidth() { return s_displayWidth; }
int Display_GetHeight() { return s_displayHeight; }

bool Graphics_CreateScreen(int width, int height) {
  if (g_GraphicsWindow.createBlankCursor != nullptr) g_GraphicsWindow.createBlankCursor();
  // In fullscreen the arguments are ignored: a 640 by 480 request on a 1920 by 1080 display gives
  // a 1920 by 1080 device.
  if (g_GraphicsWindow.fullscreen) {
    g_DeviceWidth = s_displayWidth;
    g_DeviceHeight = s_displayHeight;
  } else {
    g_DeviceWidth = width;
    g_DeviceHeight = height;
  }
  DebugConsole.Output(
      "This is where it would have set them fullscreen= %d, they are %d,%d    displaywidth/h %d,%d\n",
      g_GraphicsWindow.fullscreen ? 1 : 0, g_DeviceWidth, g_DeviceHeight, s_displayWidth, s_displayHeight);
  g_ClientWidth = g_DeviceWidth;
  g_ClientHeight = g_DeviceHeight;
  return true;
}

void GraphicsResetM() {
  DebugConsole.Output(
      "GraphicsResetM called with g_NewWindowWidth=%d g_NewWindowHeight=%d g_WindowWidth=%d g_WindowHeight=%d "
      "g_ClientWidth=%d g_ClientHeight=%d\n",
      g_NewWindowWidth, g_NewWindowHeight, g_WindowWidth, g_WindowHeight, g_ClientWidth, g_ClientHeight);
  // -1 in either variable means that no size is pending, so a request counts only when both are
  // set.
  if (g_NewWindowWidth != -1 && g_NewWindowHeight != -1) {
    const int w = g_NewWindowWidth, h = g_NewWindowHeight;
    g_DeviceAreaWidth = g_WindowWidth = g_ClientWidth = w;
    g_DeviceAreaHeight = g_WindowHeight = g_ClientHeight = h;
    // Clearing the request makes it apply once; later resets keep the size until a new one is
    // asked for.
    g_NewWindowWidth = g_NewWindowHeight = -1;
    // This sets the client size again from the device size, so in fullscreen it ends as the
    // display's size while the window and device area keep w by h.
    Graphics_CreateScreen(w, h);
  }
  if (g_GraphicsWindow.reapply != nullptr) g_GraphicsWindow.reapply();
}

void Graphics_ReleaseScreen() {
  if (g_GraphicsWindow.freeCursors != nullptr) g_GraphicsWindow.freeCursors();
}

int Display_GetFrequency() { return 60; }
int Display_GetColourDepth() { return 32; }
bool Display_TestAll() { return true; }
bool Display_SetMode(int, int, int, int) { return true; }
bool Display_SetSize(int, int) { return true; }
bool Display_SetFrequency(int) { return true; }
bool Display_SetColourDepth(int) { return true; }

// The first argument is ignored. The vsync choice is remembered even without a hook, so
// Display_GetVSync reports the last request.
void Display_Reset(int, bool vsync) {
  s_vsync = vsync;
  if (g_GraphicsWindow.setVSync != nullptr) g_GraphicsWindow.setVSync(vsync ? 1 : 0);
}

bool Display_GetVSync() { return s_vsync; }

// Gives the position relative to the root window, the same origin that Display_MouseSet uses. On
// failure, which includes a pointer on another X screen, x and y are not written.
static bool QueryPointer(int* x, int* y) {
  auto* display = static_cast<Display*>(g_GraphicsWindow.display);
  if (display == nullptr || g_GraphicsWindow.window == 0) return false;
  Window root = 0, child = 0;
  int rootX = 0, rootY = 0, winX = 0, winY = 0;
  unsigned int mask = 0;
  if (!XQueryPointer(display, static_cast<Window>(g_GraphicsWindow.window), &root, &child, &rootX, &rootY, &winX,
                     &winY, &mask))
    return false;
  *x = rootX;
  *y = rootY;
  return true;
}

int Display_MouseGetX() {
  int x = 0, y = 0;
  return QueryPointer(&x, &y) ? x : 0;
}

int Display_MouseGetY() {
  int x = 0, y = 0;
  return QueryPointer(&x, &y) ? y : 0;
}

void Display_MouseSet(int x, int y) {
  auto* display = static_cast<Display*>(g_GraphicsWindow.display);
  if (display == nullptr || g_GraphicsWindow.window == 0 || !g_GraphicsWindow.hasFocus) return;
  // X keeps 16 bits of a position: one past them goes to the nearest end.
  XWarpPointer(display, None, RootWindow(display, DefaultScreen(display)), 0, 0, 0, 0, std::clamp(x, -32768, 32767),
               std::clamp(y, -32768, 32767));
  // Xlib only queues the warp; the flush sends it at once instead of with some later request.
  XFlush(display);
}
