// The X11 window, its GLX context and the dialog window (see Window_Main.h).
//
// X protocol errors go to our own handler, which reports them and lets the run
// go on (a window operation that fails must not end the game); a broken
// connection cannot be recovered, so that handler ends the process with a
// message and a failure status.
#include "IO/Linux/Window_Main.h"

#include "Graphics_API/CommonOpenGL/GL_Common.h"  // GL prototypes before glx.h pulls in gl.h
#include <GL/glx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "Base/Console.h"
#include "Graphics/Graphics_Image.h"
#include "Graphics/Graphics_Main.h"
#include "Graphics_API/CommonOpenGL/GL_Device.h"
#include "Graphics/Graphics_Links.h"
#include "Graphics_API/CommonOpenGL/GL_Display.h"
#include "Code/Code_Error.h"
#include "IO/IO_Dialog.h"
#include "IO/Linux/Window_GLDriver.h"
#include "IO/LoadSave.h"
#include "IO/Window_Ports.h"
#include "Option/Option_Main.h"
#include "Platform/MemoryManager.h"
#include "Run/Run_Frame.h"
#include "Run/Startup_State.h"
#include "Runner/GameData_Services.h"
#include "Runner/GameData_State.h"

// Opens the X connection, builds the game window with its GLX context and a dialog window, and
// carries out the game's window operations on them. CreateDesktopWindow connects, settles the
// sizes and the caption and calls Window_Create, which chooses the visual, makes the context, then
// the windows, and applies VSync and fullscreen last. The handles live in g_Window, and
// g_GraphicsWindow receives a copy together with function pointers back into this code. Run-time
// operations test Present() before they talk to X, so they can be called with no window.
// Window_Destroy takes everything down and resets both structures, ready for another creation.
WindowState g_Window;

namespace {

constexpr int kDialogWidth = 480;
constexpr int kDialogHeight = 240;
constexpr const char kDefaultCaption[] = "Made with Tessarine: Ostrel";

// Header info flags the window reads.
constexpr uint32_t kFlagFullscreen = 0x01;
constexpr uint32_t kFlagVSync = 0x02;
constexpr uint32_t kFlagResizable = 0x40;

// An owned copy of the caption. It outlives the window: Window_Destroy leaves it alone and the
// next Window_SetCaption replaces it.
char* g_Caption = nullptr;
char* g_DisplayName = nullptr;  // options.ini [Linux] DisplayName
// Laid out as 0xAABBGGRR with the top byte held at 0xFF; Window_GetColour masks that byte off
// again.
uint32_t g_WindowColour = 0xFF000000u;

Display* Dpy() { return static_cast<Display*>(g_Window.display); }
// Both handles are tested because the display is set well before the window exists. During the
// first part of Window_Create this is still false, so calls made there only store their values.
bool Present() { return g_Window.display != nullptr && g_Window.gameWindow != 0; }

// Null is taken as the empty text, so the result can be used as a string at once. The caller owns
// the copy and frees it with MemFree.
char* CopyText(const char* text) {
  if (text == nullptr) text = "";
  size_t n = strlen(text) + 1;
  char* copy = static_cast<char*>(MemAlloc(n));
  memcpy(copy, text, n);
  return copy;
}

// Xlib calls this when it reads the error from the connection, which may be well after the call
// that caused it. The request codes and the resource id are therefore what ties the report to an
// operation. Xlib ignores the return value.
int OnXError(Display* display, XErrorEvent* error) {
  char text[256] = "";
  XGetErrorText(display, error->error_code, text, sizeof text);
  ReleaseConsole.Output("X error: %s (request %d.%d, resource 0x%lx); carrying on\n", text,
                        static_cast<int>(error->request_code), static_cast<int>(error->minor_code),
                        static_cast<unsigned long>(error->resourceid));
  return 0;
}

int OnXIOError(Display*) {
  // _exit does not flush stdio, so the log is written out by hand first. It also skips exit
  // handlers and destructors, which could otherwise use the dead connection.
  fflush(stdout);
  fputs("The connection to the X display was lost; the game cannot go on\n", stderr);
  _exit(1);
}

// Minimum and maximum size both (w, h): the user cannot resize the window.
void PinSize(int w, int h) { OS_SetWindowFixedSize(w, h); }

// The top-left corner that centres a g_WindowWidth x g_WindowHeight window on
// the first output; the screen's origin and size when the server has no CRTC.
void CentredPosition(int* x, int* y) {
  Display* display = Dpy();
  int ox = 0, oy = 0;
  int ow = DisplayWidth(display, g_Window.screen), oh = DisplayHeight(display, g_Window.screen);
  int eventBase = 0, errorBase = 0;
  if (XRRQueryExtension(display, &eventBase, &errorBase)) {
    XRRScreenResources* resources = XRRGetScreenResources(display, g_Window.gameWindow);
    if (resources != nullptr) {
      if (resources->ncrtc > 0) {
        XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, resources->crtcs[0]);
        if (crtc != nullptr) {
          // A CRTC that drives no output reports a size of zero; the whole-screen values set above
          // then stay in force.
          if (crtc->width > 0 && crtc->height > 0) {
            // With a 1920 x 1080 output at (1920, 0) and a 1280 x 720 window, the corner becomes
            // 1920 + 640 / 2 = 2240 across and 0 + 360 / 2 = 180 down.
            ox = crtc->x;
            oy = crtc->y;
            ow = static_cast<int>(crtc->width);
            oh = static_cast<int>(crtc->height);
          }
          XRRFreeCrtcInfo(crtc);
        }
      }
      XRRFreeScreenResources(resources);
    }
  }
  *x = ox + (ow - g_WindowWidth) / 2;
  *y = oy + (oh - g_WindowHeight) / 2;
}

// Swaps the red and blue bytes and drops the alpha byte: 0xFF112233 becomes 0x332211.
unsigned long PixelOf(uint32_t colour) {
  // 0xBBGGRR to a 24-bit TrueColor pixel.
  return ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
}

// Sets the window title and the icon name to the same text; no icon pixmap, command line or size
// hints are given, so the size limits are left to the hint calls elsewhere.
void SetStandardProperties(Window window, const char* caption) {
  XSetStandardProperties(Dpy(), window, caption, caption, None, nullptr, 0, nullptr);
}

// The _NET_WM_ICON data of an RGBA image: width, height, then 0xAARRGGBB per
// pixel in native longs.
unsigned long* BuildIcon(const uint8_t* rgba, int w, int h, int* count) {
  *count = w * h + 2;
  // Xlib takes 32-bit property data as an array of long, even where long has 64 bits, so the
  // element type must stay unsigned long. The count is in elements: a 16 x 16 image gives 258. The
  // caller frees the block with MemFree.
  auto* data = static_cast<unsigned long*>(MemAlloc(sizeof(unsigned long) * static_cast<size_t>(*count)));
  data[0] = static_cast<unsigned long>(w);
  data[1] = static_cast<unsigned long>(h);
  for (int i = 0; i < w * h; ++i) {
    const uint8_t* p = rgba + static_cast<size_t>(i) * 4;
    // The bytes are reordered from R, G, B, A: a pixel of 10 20 30 FF (hex) becomes 0xFF102030.
    data[i + 2] = static_cast<unsigned long>(p[3]) << 24 | static_cast<unsigned long>(p[0]) << 16 |
                  static_cast<unsigned long>(p[1]) << 8 | p[2];
  }
  return data;
}

// Takes only values from -22 to 0, since the negated value indexes the table directly: -21 reads
// entry 21, XC_hand1. Window_SetCursor checks the range and deals with -1 itself, so entry 1 is
// just a placeholder that keeps the positions aligned.
unsigned int FontCursorFor(int cursor) {
  static const unsigned int kShapes[23] = {
      XC_left_ptr,          // 0 cr_default
      0,                    // -1 cr_none: the blank cursor
      XC_left_ptr,          // -2 cr_arrow
      XC_cross,             // -3 cr_cross
      XC_xterm,             // -4 cr_beam
      XC_left_ptr,          // -5
      XC_sizing,            // -6 cr_size_nesw
      XC_sb_v_double_arrow, // -7 cr_size_ns
      XC_sizing,            // -8 cr_size_nwse
      XC_sb_h_double_arrow, // -9 cr_size_we
      XC_sb_up_arrow,       // -10 cr_uparrow
      XC_watch,             // -11 cr_hourglass
      XC_hand1,             // -12 cr_drag
      XC_X_cursor, XC_X_cursor, XC_X_cursor, XC_X_cursor, XC_X_cursor, XC_X_cursor,  // -13 .. -18
      XC_watch,             // -19 cr_appstart
      XC_question_arrow,    // -20 cr_help
      XC_hand1,             // -21 cr_handpoint
      XC_sizing,            // -22 cr_size_all
  };
  return kShapes[-cursor];
}

}  // namespace

// --- header values -------------------------------------------------------------------

uint32_t Window_HeaderFlags() { return g_Header.infoFlags; }

// Reduces three header bits to a mode from 1 to 4. The combined test has to come first, or 0x600
// would yield 1 instead of 4; 0xC00 yields 2 because bit 10 is tested before bit 11. With none of
// the bits set the result is 3. Modes 2 and 3 are the ones in which the header's name and unforced
// caption changes are used.
int Window_HeaderMode() {
  const uint32_t f = g_Header.infoFlags;
  const bool b9 = (f & 0x200) != 0, b10 = (f & 0x400) != 0, b11 = (f & 0x800) != 0;
  if (b9 && b10) return 4;
  if (b9) return 1;
  if (b10) return 2;
  if (b11) return 3;
  return 3;
}

// --- creation ----------------------------------------------------------------------------

void Window_Init() {
  GameData_Hooks().setDisplayName = Window_SetDisplayName;
  Window_InitPorts();
}

// Null or an empty name clears the setting. The name is read when CreateDesktopWindow picks its
// caption, so one set later does not change a window that already exists.
void Window_SetDisplayName(const char* name) {
  MemFree(g_DisplayName);
  g_DisplayName = name != nullptr && name[0] != '\0' ? CopyText(name) : nullptr;
}

void CreateDesktopWindow(int width, int height) {
  // Both handlers hold for the whole process and go in before the connection opens, so that no
  // request runs under Xlib's default handlers, which end the process on any error.
  XSetErrorHandler(OnXError);
  XSetIOErrorHandler(OnXIOError);
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    fflush(stdout);  // what was logged comes before the message
    fputs("Cannot open X Display\n", stderr);
    // Through the process's way out, whose last step lets the game pads and
    // the files the game opened go.
    Process_Exit(1);
    return;  // a test's exit hook took the exit
  }
  ReleaseConsole.Output("display=%p\n", static_cast<void*>(display));
  g_Window.display = display;
  g_Window.screen = DefaultScreen(display);

  const int sw = DisplayWidth(display, 0), sh = DisplayHeight(display, 0);
  const int mmw = DisplayWidthMM(display, 0), mmh = DisplayHeightMM(display, 0);
  ReleaseConsole.Output("Display Size(Pixels): %d,%d\n", sw, sh);
  // 0.03937008 is the number of inches in a millimetre: 1920 pixels over 508 mm (20 inches) give
  // 96. A server that reports no physical size gives 0 instead of a division by zero.
  g_Window.dpiX = mmw > 0 ? static_cast<float>(sw) / (static_cast<float>(mmw) * 0.03937008f) : 0.0f;
  g_Window.dpiY = mmh > 0 ? static_cast<float>(sh) / (static_cast<float>(mmh) * 0.03937008f) : 0.0f;

  if (width > sw) width = sw;
  if (height > sh) height = sh;
  // The device, client and window sizes all start from the size as cut to the screen, while the
  // device area keeps the header's uncut size.
  g_RealDeviceWidth = g_ClientWidth = g_WindowWidth = width;
  g_RealDeviceHeight = g_ClientHeight = g_WindowHeight = height;
  g_DeviceAreaWidth = g_Header.windowWidth;
  g_DeviceAreaHeight = g_Header.windowHeight;
  ReleaseConsole.Output("CreateDesktopWindow %d,%d\n", width, height);

  // The name from the options wins, then the header's name if the mode lets it through and it is
  // not empty, then the default.
  const char* caption = kDefaultCaption;
  const int mode = Window_HeaderMode();
  if (g_DisplayName != nullptr) {
    caption = g_DisplayName;
  } else if ((mode == 2 || mode == 3) && g_Header.displayName != nullptr && g_Header.displayName[0] != '\0') {
    caption = g_Header.displayName;
  }
  Window_Create(caption, width, height);
}

// Needs the display and the screen number already in g_Window. The result is false only when no
// visual fits; a context that cannot be made or made current is reported on the console and
// creation goes on.
bool Window_Create(const char* caption, int width, int height) {
  Display* display = Dpy();
  ReleaseConsole.Output("Win #1\n");
  // Forced, so the header mode cannot block the first caption. The window does not exist yet, so
  // this only stores the text, which SetStandardProperties puts on both windows further down.
  Window_SetCaption(caption, true);
  Display_QueryVideoModeExtension(display);

  // GLX_RGBA and GLX_DOUBLEBUFFER stand alone; each of the other names is followed by the smallest
  // size accepted, and None ends the list. The fallback list gives up double buffering and is
  // content with 16 bits of depth.
  int doubleList[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 4, GLX_GREEN_SIZE, 4,
                      GLX_BLUE_SIZE, 4, GLX_DEPTH_SIZE, 24, None};
  int singleList[] = {GLX_RGBA, GLX_RED_SIZE, 4, GLX_GREEN_SIZE, 4, GLX_BLUE_SIZE, 4, GLX_DEPTH_SIZE, 16, None};
  XVisualInfo* visual = glXChooseVisual(display, g_Window.screen, doubleList);
  if (visual != nullptr) {
    ReleaseConsole.Output("Got Doublebuffered Visual!\n");
    g_Window.doubleBuffered = true;
  } else {
    visual = glXChooseVisual(display, g_Window.screen, singleList);
    ReleaseConsole.Output("Only Singlebuffered Visual!\n");
    g_Window.doubleBuffered = false;
  }
  if (visual == nullptr) {
    ReleaseConsole.Output("No GLX visual fits; the game cannot be drawn\n");
    return false;
  }
  int glxMajor = 0, glxMinor = 0;
  glXQueryVersion(display, &glxMajor, &glxMinor);
  ReleaseConsole.Output("glX-Version %d.%d\n", glxMajor, glxMinor);
  // The window below is created with this same visual, since glXMakeCurrent requires the context
  // and the drawable to match. True asks for direct rendering, but GLX may still give an indirect
  // context, hence the glXIsDirect check later.
  GLXContext context = glXCreateContext(display, visual, nullptr, True);
  g_Window.context = context;
  // The context has loaded the driver: it stays for the next pass's window.
  if (context != nullptr) Window_KeepGLDriverLoaded();
  Window root = RootWindow(display, visual->screen);
  XSetWindowAttributes attributes{};
  // The chosen visual may differ from the root window's. XCreateWindow then fails with a BadMatch
  // error unless the window gets a colormap of its own visual and an explicit border pixel.
  attributes.colormap = XCreateColormap(display, root, visual->visual, AllocNone);
  attributes.border_pixel = 0;
  attributes.background_pixel = PixelOf(g_WindowColour);
  attributes.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                          ExposureMask | StructureNotifyMask | FocusChangeMask;
  const unsigned long mask = CWBorderPixel | CWBackPixel | CWEventMask | CWColormap;

  // The icon, when the bundle has one.
  size_t iconFileSize = 0;
  char* iconFile = File_ReadBundle("icon.png", &iconFileSize);
  unsigned long* icon = nullptr;
  int iconCount = 0;
  if (iconFile != nullptr) {
    int iw = 0, ih = 0;
    uint8_t* rgba = PNG_DecodeToRGBA(iconFile, static_cast<int>(iconFileSize), &iw, &ih, false);
    if (rgba != nullptr && iw > 0 && ih > 0) {
      ReleaseConsole.Output("Icon: w=%d h=%d\n", iw, ih);
      icon = BuildIcon(rgba, iw, ih, &iconCount);
    } else {
      ReleaseConsole.Output("icon.png cannot be read; the window gets no icon\n");
    }
    // BuildIcon has copied the pixels by now, so `rgba` is not used past this point. The file's
    // bytes and the icon data are freed separately, after the icon property is set.
    PNG_FreeDecoded();
  }

  Window window = XCreateWindow(display, root, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                                visual->depth, InputOutput, visual->visual, mask, &attributes);
  // From here on Present() is true, which the centring, size pinning, VSync and fullscreen calls
  // below depend on.
  g_Window.gameWindow = window;
  XSync(display, False);
  Atom deleteAtom = XInternAtom(display, "WM_DELETE_WINDOW", False);
  g_Window.deleteAtom = deleteAtom;
  // Without this protocol a window manager closes the window by cutting the client's connection,
  // which would end in OnXIOError; with it the close arrives as a client message.
  XSetWMProtocols(display, window, &deleteAtom, 1);
  XSync(display, False);
  ReleaseConsole.Output("Creating window of width %d, height %d\n", width, height);
  SetStandardProperties(window, Window_GetCaption());
  // The process that owns the window, for window managers (and tools) that
  // ask it to close.
  long pid = static_cast<long>(getpid());
  // Format 32 data is read as long, which is why the process id is widened first.
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
  XSync(display, False);
  if (icon != nullptr) {
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_ICON", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(icon), iconCount);
  }
  // The window must be mapped before Window_SetFullscreen runs at the end, because window managers
  // act on a _NET_WM_STATE message only for a mapped window.
  XMapRaised(display, window);
  g_GraphicsWindow.display = display;
  g_GraphicsWindow.window = window;
  // Focus is assumed from the start, so that Window_WarpPointer works even before a focus event
  // has come.
  g_GraphicsWindow.hasFocus = true;
  g_GraphicsWindow.createBlankCursor = Window_CreateBlankCursor;
  g_GraphicsWindow.freeCursors = Window_FreeCursors;
  g_GraphicsWindow.reapply = Window_Reapply;
  g_GraphicsWindow.setVSync = Window_SetVSync;

  Display_QuerySize(display, window);
  // The window was created at (0, 0); this moves it, using the window size that
  // CreateDesktopWindow stored.
  Window_Centre();
  MemFree(icon);
  MemFree(iconFile);

  // This has to precede Window_SetVSync: the SGI and MESA calls take no drawable and act on the
  // current context.
  if (context == nullptr || !glXMakeCurrent(display, window, context)) {
    ReleaseConsole.Output("Could not make the GL context current; the game cannot be drawn\n");
  }
  Window rootReturn = 0;
  int gx = 0, gy = 0;
  unsigned int gw = 0, gh = 0, border = 0, depth = 0;
  // Asks the server for the geometry it really holds instead of trusting the requested one. The
  // position is relative to the parent window, which may be a window manager's frame.
  XGetGeometry(display, window, &rootReturn, &gx, &gy, &gw, &gh, &border, &depth);
  g_Window.x = gx;
  g_Window.y = gy;
  g_Window.width = static_cast<int>(gw);
  g_Window.height = static_cast<int>(gh);
  g_Window.depth = static_cast<int>(depth);
  ReleaseConsole.Output("Depth %d\n", g_Window.depth);
  // Start-up detail: printed with "-debugoutput".
  if (context != nullptr && glXIsDirect(display, context)) DebugConsole.Output("Congrats, you have Direct Rendering!\n");
  else DebugConsole.Output("Sorry, no Direct Rendering possible!\n");

  // The flag is set in the shared header itself, so Window_HeaderFlags and later reads report
  // fullscreen as well.
  if (g_LaunchedGame) g_Header.infoFlags |= kFlagFullscreen;
  if ((g_Header.infoFlags & kFlagFullscreen) != 0) {
    ReleaseConsole.Output("Setting dimensions to %d by %d\n", Display_GetWidth(), Display_GetHeight());
    g_DeviceWidth = Display_GetWidth();
    g_DeviceHeight = Display_GetHeight();
  } else if ((g_Header.infoFlags & kFlagResizable) == 0) {
    // A window that is neither fullscreen nor resizable gets its size pinned. The fullscreen case
    // skips this, since a pinned size would stand in the way of the enlargement.
    PinSize(width, height);
  }
  Window_SetVSync((g_Header.infoFlags & kFlagVSync) != 0 ? 1 : 0);
  if (g_Window.doubleBuffered) ReleaseConsole.Output("DOUBLE BUFFERED\n");

  // Shares the visual and attributes of the game window but is not mapped here. Its corner is
  // worked out in root coordinates: a 1024 x 768 game gives (272, 264).
  Window dialog = XCreateWindow(display, root, (width - kDialogWidth) / 2, (height - kDialogHeight) / 2, kDialogWidth,
                                kDialogHeight, 0, visual->depth, InputOutput, visual->visual, mask, &attributes);
  g_Window.dialogWindow = dialog;
  SetStandardProperties(dialog, Window_GetCaption());
  XSetWMProtocols(display, dialog, &deleteAtom, 1);
  // Tells the window manager that the dialog belongs to the game window, so it is usually kept
  // above it.
  XSetTransientForHint(display, dialog, window);
  // Freed only now because the dialog window was the last to need the visual.
  XFree(visual);
  Dialog_Attach(display, dialog);

  if ((g_Header.infoFlags & kFlagFullscreen) != 0) {
    // Window_SetFullscreen does nothing when the stored state already matches; it takes effect
    // here on a later pass too, because Window_Destroy puts that state back to false.
    Window_SetFullscreen(true);
    ReleaseConsole.Output("DeviceWidth/h %d by %d\n", g_DeviceWidth, g_DeviceHeight);
    ReleaseConsole.Output("ClientWidth/h %d by %d\n", g_ClientWidth, g_ClientHeight);
    ReleaseConsole.Output("RealDeviceWidth/h %d by %d\n", g_RealDeviceWidth, g_RealDeviceHeight);
    ReleaseConsole.Output("WindowWidth/h %d by %d\n", g_WindowWidth, g_WindowHeight);
  }
  return true;
}

void Window_Destroy() {
  Display* display = Dpy();
  // The GL objects go with the context; the device is set up again on the
  // next window's context.
  if (Graphics_Started() && g_Window.context != nullptr) {
    // The device must go while the context still exists, as deleting GL objects needs one.
    Graphics_ShutdownDevice();
    Graphics_ShutdownGL();
  }
  if (display != nullptr) {
    if (g_Window.context != nullptr) {
      // A context that is still current is only marked for deletion by glXDestroyContext, so it is
      // released first.
      if (!glXMakeCurrent(display, None, nullptr)) ReleaseConsole.Output("Could not release drawing context.\n");
      glXDestroyContext(display, static_cast<GLXContext>(g_Window.context));
    }
    // The dialog code lets go of its window before that window and the connection disappear.
    Dialog_Detach();
    // True throws away the events still queued, so none is left that refers to the windows about
    // to go.
    XSync(display, True);
    if (g_Window.dialogWindow != 0) XDestroyWindow(display, g_Window.dialogWindow);
    if (g_Window.gameWindow != 0) XDestroyWindow(display, g_Window.gameWindow);
    XCloseDisplay(display);
  }
  // Clears every handle at once, which makes Present() false. The cursors and the pixmap need no
  // freeing of their own: the server drops a client's resources when its connection closes.
  g_Window = WindowState{};
  g_GraphicsWindow.display = nullptr;
  g_GraphicsWindow.window = 0;
  g_GraphicsWindow.fullscreen = false;
  g_GraphicsWindow.hasFocus = true;
}

// --- run-time operations -----------------------------------------------------------------

void Window_SetVSync(int interval) {
  if (!Present()) return;
  // Only the low byte counts: 256 becomes 0 and -1 becomes 255.
  interval &= 0xFF;
  Display* display = Dpy();
  ReleaseConsole.Output("sync = %d\n", interval);
  const char* extensions = glXQueryExtensionsString(display, 0);
  if (extensions == nullptr) extensions = "";
  DebugConsole.Output("**** GLX Extensions ***\n%s\n", extensions);  // start-up detail
  ReleaseConsole.Output("Checking for GLX_EXT_swap_control\n");
  // The extension string decides, not the address alone: glXGetProcAddressARB may return a pointer
  // for a function the driver does not support. The three extensions are tried in turn and the
  // first usable one ends the search.
  if (strstr(extensions, "GLX_EXT_swap_control") != nullptr) {
    auto* swap = reinterpret_cast<void (*)(Display*, GLXDrawable, int)>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXSwapIntervalEXT")));
    if (swap != nullptr) {
      ReleaseConsole.Output("Vsync: GLX_EXT\n");
      swap(display, g_Window.gameWindow, interval);
      g_Window.swapInterval = interval;
      return;
    }
  }
  ReleaseConsole.Output("Checking for GLX_SGI_swap_control\n");
  if (strstr(extensions, "GLX_SGI_swap_control") != nullptr) {
    auto* swap =
        reinterpret_cast<int (*)(int)>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXSwapIntervalSGI")));
    if (swap != nullptr) {
      ReleaseConsole.Output("Vsync: GLX_SGI\n");
      // The SGI call refuses 0: the driver's interval stays as it is.
      if (interval != 0) {
        swap(interval);
        g_Window.swapInterval = interval;
      }
      // Returns for an interval of 0 too, so swapInterval goes on naming the interval last set and
      // the MESA call is not tried.
      return;
    }
  }
  ReleaseConsole.Output("Checking for GLX_MESA_swap_control\n");
  if (strstr(extensions, "GLX_MESA_swap_control") != nullptr) {
    auto* swap =
        reinterpret_cast<int (*)(unsigned)>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXSwapIntervalMESA")));
    if (swap != nullptr) {
      ReleaseConsole.Output("Vsync: GLX_MESA\n");
      swap(static_cast<unsigned>(interval));
      g_Window.swapInterval = interval;
      return;
    }
  }
  ReleaseConsole.Output("Sync to vblank: Unable to switch on\n");
}

bool Window_GetFullscreen() { return g_GraphicsWindow.fullscreen; }

void Window_SetFullscreen(bool on) {
  if (on == g_GraphicsWindow.fullscreen) return;
  ReleaseConsole.Output("Set Fullscreen %d\n", on ? 1 : 0);
  // Recorded even when there is no window, so Window_GetFullscreen answers with the state last
  // asked for.
  g_GraphicsWindow.fullscreen = on;
  if (!Present()) return;
  Display* display = Dpy();
  const bool resizable = (g_Header.infoFlags & kFlagResizable) != 0;
  // A fixed-size window has its minimum and maximum pinned, and a window manager may refuse to
  // enlarge it. These hints replace the pinned ones: no minimum, and the root window's size as the
  // maximum.
  if (!resizable && on) {
    XWindowAttributes rootAttributes{};
    XGetWindowAttributes(display, RootWindow(display, g_Window.screen), &rootAttributes);
    XSizeHints* hints = XAllocSizeHints();
    hints->flags = PMaxSize;
    hints->max_width = rootAttributes.width;
    hints->max_height = rootAttributes.height;
    XSetWMNormalHints(display, g_Window.gameWindow, hints);
    XFree(hints);
  }
  // Fullscreen is asked of the window manager, not done here: the message goes to the root window
  // with the substructure masks so that the manager receives it. In data.l[0], 1 adds the state
  // and 0 removes it.
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.serial = 0;
  event.xclient.send_event = True;
  event.xclient.window = g_Window.gameWindow;
  event.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = on ? 1 : 0;
  event.xclient.data.l[1] = static_cast<long>(XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False));
  XSendEvent(display, RootWindow(display, g_Window.screen), False, SubstructureRedirectMask | SubstructureNotifyMask,
             &event);
  XSync(display, False);
  g_Window.fullscreenChangePending = true;
  // Leaving fullscreen restores the fixed size that was lifted on the way in.
  if (!resizable && !on) PinSize(g_WindowWidth, g_WindowHeight);
}

void Window_Centre() {
  if (!Present()) return;
  int x = 0, y = 0;
  CentredPosition(&x, &y);
  ReleaseConsole.Output("WindowCentre: %d,%d\n", x, y);
  XMoveWindow(Dpy(), g_Window.gameWindow, x, y);
  // Nothing here waits for a reply, so the request could sit in Xlib's buffer; the flush sends it
  // now.
  XFlush(Dpy());
}

void Window_Reapply() {
  if (!Present()) return;
  Window_SetFullscreen(g_GraphicsWindow.fullscreen);
  if (g_GraphicsWindow.fullscreen) return;
  int x = 0, y = 0;
  CentredPosition(&x, &y);
  // While the stored size fits the screen, Window_SetSize sees no change and plans no display
  // reset, but it still sends the size and, for a fixed window, the limits again.
  Window_SetRectangle(x, y, g_WindowWidth, g_WindowHeight);
}

// X carries a position in 16 bits: one past them is taken to the nearest end
// rather than cut to its low bits (65586 would land at 50).
static int XPosition(int v) { return std::clamp(v, -32768, 32767); }

void Window_SetPosition(int x, int y) {
  if (!Present() || g_GraphicsWindow.fullscreen) return;
  XMoveWindow(Dpy(), g_Window.gameWindow, XPosition(x), XPosition(y));
  XFlush(Dpy());
}

void Window_SetSize(int width, int height) {
  if (g_GraphicsWindow.fullscreen) return;
  // The size becomes the device size at the next reset: a window of no pixels
  // is refused, and one past the screen is cut to it as at creation (X keeps
  // only 16 bits of a size, and the drawing buffers follow the window).
  if (width < 1 || height < 1) {
    ReleaseConsole.Output("window_set_size: %d x %d is refused, the window keeps its size\n", width, height);
    return;
  }
  if (Present()) {
    width = std::min(width, DisplayWidth(Dpy(), g_Window.screen));
    height = std::min(height, DisplayHeight(Dpy(), g_Window.screen));
  }
  // Compared after the cut to the screen: on a 1920-wide screen, asking for 3000 when the window
  // is already 1920 wide counts as no change in width.
  if (width != g_WindowWidth || height != g_WindowHeight) {
    g_NewWindowWidth = width;
    g_NewWindowHeight = height;
    g_Window.resizeRequested = true;
    // The next frame tick resets the display to the new size.
    g_ResizeCountdown = 1;
  }
  // With no window the new size has still been noted above for the frame tick; only the X calls
  // are left out.
  if (!Present()) return;
  // The limits move before the size does, since the old minimum and maximum would let the window
  // manager refuse the new size.
  if ((g_Header.infoFlags & kFlagResizable) == 0) PinSize(width, height);
  XResizeWindow(Dpy(), g_Window.gameWindow, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XFlush(Dpy());
}

void Window_SetRectangle(int x, int y, int width, int height) {
  Window_SetPosition(x, y);
  Window_SetSize(width, height);
}

int Window_GetX() {
  if (!Present()) return 0;
  int x = 0, y = 0;
  Window child = 0;
  // Translates the window's own (0, 0) into root coordinates. The position from XGetGeometry would
  // not do, as it counts from the window manager's frame once the window has been placed in one.
  // Each call waits for the server's answer.
  XTranslateCoordinates(Dpy(), g_Window.gameWindow, RootWindow(Dpy(), g_Window.screen), 0, 0, &x, &y, &child);
  return x;
}

int Window_GetY() {
  if (!Present()) return 0;
  int x = 0, y = 0;
  Window child = 0;
  XTranslateCoordinates(Dpy(), g_Window.gameWindow, RootWindow(Dpy(), g_Window.screen), 0, 0, &x, &y, &child);
  return y;
}

// This is the device size; the size measured from the window itself is what OS_GetWindowWidth
// returns.
int Window_GetWidth() { return g_DeviceWidth; }
int Window_GetHeight() { return g_DeviceHeight; }
int Window_GetVisibleRects() { return 0; }

void Window_WarpPointer(int x, int y) {
  // Without focus the pointer belongs to another program and is left where it is.
  if (!Present() || !g_GraphicsWindow.hasFocus) return;
  // With no source window the move is unconditional, and the target is counted from the game
  // window's top-left corner.
  XWarpPointer(Dpy(), None, g_Window.gameWindow, 0, 0, 0, 0, XPosition(x), XPosition(y));
  XFlush(Dpy());
}

void Window_SetCursor(int cursor) {
  // With the cursor option off, whatever is asked for becomes the blank cursor.
  if (!g_Options.cursor) cursor = -1;
  // This range check keeps FontCursorFor inside its table of 23 entries.
  if (!Present() || cursor < -22 || cursor > 0) return;
  if (cursor != g_Window.cursor) {
    Display* display = Dpy();
    if (g_Window.fontCursor != 0) {
      // The server keeps a freed cursor alive while a window still uses it, so the old shape stays
      // until XDefineCursor replaces it.
      XFreeCursor(display, g_Window.fontCursor);
      g_Window.fontCursor = 0;
    }
    if (cursor == -1) {
      // The blank cursor is made on first need and kept for reuse, while a font cursor is made
      // anew at each change of shape.
      if (g_Window.blankCursor == 0) Window_CreateBlankCursor();
      XDefineCursor(display, g_Window.gameWindow, g_Window.blankCursor);
    } else {
      g_Window.fontCursor = XCreateFontCursor(display, FontCursorFor(cursor));
      XDefineCursor(display, g_Window.gameWindow, g_Window.fontCursor);
    }
    XFlush(display);
  }
  g_Window.cursor = cursor;
}

int Window_GetCursor() { return g_Window.cursor; }

void Window_CreateBlankCursor() {
  if (!Present()) return;
  Display* display = Dpy();
  // Eight rows of one byte each make the 8 x 8 bitmap. It serves as both shape and mask, and an
  // all-zero mask draws no pixel, so the black given below never shows.
  static const char kZeroBits[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  // A repeated call replaces the earlier pair, which would otherwise pile up on the server.
  if (g_Window.blankCursor != 0) XFreeCursor(display, g_Window.blankCursor);
  if (g_Window.blankPixmap != 0) XFreePixmap(display, g_Window.blankPixmap);
  Pixmap pixmap = XCreateBitmapFromData(display, g_Window.gameWindow, kZeroBits, 8, 8);
  XColor black{};
  g_Window.blankPixmap = pixmap;
  g_Window.blankCursor = XCreatePixmapCursor(display, pixmap, pixmap, &black, &black, 0, 0);
}

void Window_FreeCursors() {
  if (!Present()) return;
  Display* display = Dpy();
  if (g_Window.blankPixmap != 0) XFreePixmap(display, g_Window.blankPixmap);
  if (g_Window.blankCursor != 0) XFreeCursor(display, g_Window.blankCursor);
  if (g_Window.fontCursor != 0) XFreeCursor(display, g_Window.fontCursor);
  // Zeroed so that a second call frees nothing twice and Window_SetCursor knows to make the blank
  // cursor again.
  g_Window.blankPixmap = g_Window.blankCursor = g_Window.fontCursor = 0;
  XUndefineCursor(display, g_Window.gameWindow);
}

void Window_Resized() {}

bool Window_HasFocus() { return g_GraphicsWindow.hasFocus; }
// Only the flag changes; X is not asked to move the input focus.
void Window_SetFocus(bool focus) { g_GraphicsWindow.hasFocus = focus; }

void Window_SwapBuffers() {
  // The context is checked as well because a window can exist without one when its creation
  // failed. On a single-buffered window glXSwapBuffers has no effect.
  if (!Present() || g_Window.context == nullptr) return;
  glXSwapBuffers(Dpy(), g_Window.gameWindow);
}

// --- caption and colour ------------------------------------------------------------------

void Window_SetCaption(const char* text, bool force) {
  const int mode = Window_HeaderMode();
  // A call without `force` is dropped in modes 1 and 4, and the stored caption stays as it was.
  if (!force && mode != 2 && mode != 3) return;
  MemFree(g_Caption);
  g_Caption = CopyText(text);
  if (!Present()) return;
  XTextProperty property{};
  char* list[1] = {g_Caption};
  // A nonzero result means success. Xlib allocates the property's value, so it is released with
  // XFree and not with MemFree.
  if (XStringListToTextProperty(list, 1, &property) != 0) {
    XSetWMName(Dpy(), g_Window.gameWindow, &property);
    XFree(property.value);
    XFlush(Dpy());
  }
}

// The pointer is good only until the next caption change, which frees the text behind it.
const char* Window_GetCaption() { return g_Caption != nullptr ? g_Caption : ""; }

void Window_SetColour(uint32_t colour) {
  g_WindowColour = colour | 0xFF000000u;
  if (!Present()) return;
  // X does not repaint on this call; the new colour appears where the window is next cleared or
  // exposed.
  XSetWindowBackground(Dpy(), g_Window.gameWindow, PixelOf(g_WindowColour));
  XFlush(Dpy());
}

uint32_t Window_GetColour() { return g_WindowColour & 0xFFFFFFu; }

double OS_GetWindowWidth() { return static_cast<double>(g_Window.width); }
double OS_GetWindowHeight() { return static_cast<double>(g_Window.height); }

void OS_SetWindowFixedSize(int32_t width, int32_t height) {
  if (!Present()) return;
  XSizeHints* hints = XAllocSizeHints();
  if (hints == nullptr) return;
  // Equal minimum and maximum leave the window manager no other size to offer. The call replaces
  // the normal hints as a whole, including the maximum set for fullscreen.
  hints->flags = PMinSize | PMaxSize;
  hints->min_width = hints->max_width = width;
  hints->min_height = hints->max_height = height;
  XSetWMNormalHints(Dpy(), g_Window.gameWindow, hints);
  XFree(hints);
  XFlush(Dpy());
}

// The four single limits are accepted and ignored; size limits come only from
// OS_SetWindowFixedSize and the fullscreen switch.
void OS_SetWindowMinWidth(int32_t) {}
void OS_SetWindowMaxWidth(int32_t) {}
void OS_SetWindowMinHeight(int32_t) {}
void OS_SetWindowMaxHeight(int32_t) {}

// Measured once when the display is opened; a caller that divides by it must allow for 0.
float OS_GetDpiX() { return g_Window.dpiX; }
float OS_GetDpiY() { return g_Window.dpiY; }
