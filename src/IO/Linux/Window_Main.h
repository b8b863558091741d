// The one X11 window the game is drawn in, its GLX context, and the hidden
// 480 x 240 window the dialogs use. CreateDesktopWindow opens the display and
// makes both windows and the context, in a fixed order; Window_Destroy takes
// them down at the end of a run. Every operation that touches X returns
// without effect while the display connection or the game window is absent.
//
// X handles are kept as opaque values (an X `Display*`, `Window`s, a
// `GLXContext`) so this header stays free of the X headers. The display and
// window copies that the GL layer reads, and the focus and full-screen flags,
// live in g_GraphicsWindow (Graphics/Graphics_Links.h).
#pragma once

#include <cstdint>

struct WindowState {
  void* display = nullptr;
  unsigned long gameWindow = 0;
  unsigned long dialogWindow = 0;
  void* context = nullptr;          // GLXContext
  unsigned long deleteAtom = 0;     // WM_DELETE_WINDOW, the only protocol of both windows
  bool doubleBuffered = false;      // buffers are swapped only when set
  int screen = 0;
  int x = 0, y = 0, width = 0, height = 0, depth = 0;  // geometry read back after creation
  float dpiX = 0.0f, dpiY = 0.0f;
  int cursor = -1;
  unsigned long blankPixmap = 0, blankCursor = 0, fontCursor = 0;
  bool fullscreenChangePending = false;
  bool resizeRequested = false;     // a new size waits for the frame tick's graphics reset
  // The interval passed to the last swap-control call, -1 before any (tests read it).
  int swapInterval = -1;
};
extern WindowState g_Window;

// Start-up: registers the window's hooks with the game data reader.
void Window_Init();
void CreateDesktopWindow(int width, int height);
bool Window_Create(const char* caption, int width, int height);
void Window_Destroy();

// The game header values the window reads: the info flags (bit 0 full screen
// at start, bit 1 vertical sync, bit 6 resizable, bit 7 F11 toggles full
// screen) and the caption mode 1..4 taken from bits 9..11.
uint32_t Window_HeaderFlags();
int Window_HeaderMode();

void Window_SetVSync(int interval);
void Window_SetFullscreen(bool on);
bool Window_GetFullscreen();
void Window_Centre();
void Window_Reapply();
void Window_SetPosition(int x, int y);
void Window_SetSize(int width, int height);
void Window_SetRectangle(int x, int y, int width, int height);
int Window_GetX();
int Window_GetY();
int Window_GetWidth();
int Window_GetHeight();
int Window_GetVisibleRects();
void Window_WarpPointer(int x, int y);
void Window_SetCursor(int cursor);
int Window_GetCursor();
void Window_CreateBlankCursor();
void Window_FreeCursors();
void Window_Resized();
bool Window_HasFocus();
void Window_SetFocus(bool focus);
void Window_SwapBuffers();

// The caption: stored always when forced, otherwise only in caption modes 2
// and 3; applied to WM_NAME while the window exists.
void Window_SetCaption(const char* text, bool force);
const char* Window_GetCaption();
// The "DisplayName" of the game's options.ini, which names the window.
void Window_SetDisplayName(const char* name);
// The window colour (0xBBGGRR): the window's background behind the drawing.
void Window_SetColour(uint32_t colour);
uint32_t Window_GetColour();

// The operating-system side of the window: its current client size (kept up to
// date by the event loop), the screen's resolution measured at creation.
double OS_GetWindowWidth();
double OS_GetWindowHeight();
float OS_GetDpiX();
float OS_GetDpiY();
// Pins the game window at width x height: its normal size hints become only a
// minimum and a maximum size, both width x height.
void OS_SetWindowFixedSize(int32_t width, int32_t height);
// Where the window's stored size limits would reach the operating system; the
// X window's size hints stay as they are, so these do nothing here.
void OS_SetWindowMinWidth(int32_t width);
void OS_SetWindowMaxWidth(int32_t width);
void OS_SetWindowMinHeight(int32_t height);
void OS_SetWindowMaxHeight(int32_t height);
