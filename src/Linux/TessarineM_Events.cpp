// X events of the game window: the main loop drains the queue through
// Runner_DispatchEvent each pass, and ModalDialogPump drains it while a modal
// dialog is open. Events of the dialog window always go to the dialog.
//
// A held key makes X send a KeyRelease and a KeyPress with the same time and
// key code for every repeat; such a pair is dropped whole, so the game sees one
// key-down when the key goes down and one key-up when it is let go.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "Base/Console.h"
#include "Function/Zarq_Callbacks.h"
#include "Graphics/Graphics_Links.h"
#include "IO/IO_Dialog.h"
#include "IO/IO_Main.h"
#include "IO/Linux/Window_Main.h"
#include "Run/Run_Frame.h"
#include "Linux/TessarineM.h"
#include "Run/Startup_State.h"

namespace {

// Header info flag: F11 toggles full screen.
constexpr uint32_t kInfoFlagF11Fullscreen = 0x80;

// X button numbers 1 to 5 as runner button codes (left, middle, right, wheel
// up, wheel down); 0 for buttons the runner ignores.
int RunnerButton(unsigned int xButton) {
  static const int kCodes[] = {0, 1, 3, 2, 4, 5};
  return xButton < sizeof kCodes / sizeof kCodes[0] ? kCodes[xButton] : 0;
}

struct KeyLookup {
  KeySym keysym;
  int character;
};

KeyLookup LookUpKey(XKeyEvent* event) {
  char buffer[1] = {0};
  KeySym keysym = NoSymbol;
  int count = XLookupString(event, buffer, sizeof buffer, &keysym, nullptr);
  return {keysym, count > 0 ? static_cast<unsigned char>(buffer[0]) : 0};
}

bool IsAutoRepeatRelease(Display* display, const XKeyEvent& release) {
  if (display == nullptr || XEventsQueued(display, QueuedAfterReading) <= 0) return false;
  XEvent next;
  XPeekEvent(display, &next);
  return next.type == KeyPress && next.xkey.time == release.time && next.xkey.keycode == release.keycode;
}

void SetPointer(int x, int y) {
  g_InputIncoming.mouseX = x;
  g_InputIncoming.mouseY = y;
}

// Re-reads the pointer after an expose, in window pixels like every other
// pointer position the runner keeps.
void RereadPointer() {
  Display* display = static_cast<Display*>(g_Window.display);
  if (display == nullptr || g_Window.gameWindow == 0) return;
  Window root, child;
  int rootX, rootY, windowX, windowY;
  unsigned int mask;
  if (XQueryPointer(display, g_Window.gameWindow, &root, &child, &rootX, &rootY, &windowX, &windowY, &mask))
    SetPointer(windowX, windowY);
}

bool IsCloseMessage(const XEvent& event) {
  return event.type == ClientMessage && g_Window.deleteAtom != 0 &&
         static_cast<unsigned long>(event.xclient.data.l[0]) == g_Window.deleteAtom;
}

void CloseWindow() {
  ReleaseConsole.Output("Window closed\n");
  g_Running = false;
  g_MessagesWaitOutsideRun = false;  // the user is gone: nobody will answer
  g_CloseRequested = true;
}

bool IsDialogEvent(const XEvent& event) {
  return g_Window.dialogWindow != 0 && event.xany.window == g_Window.dialogWindow;
}

}  // namespace

void Runner_DispatchEvent(XEvent* event) {
  Display* display = static_cast<Display*>(g_Window.display);
  if (IsDialogEvent(*event)) {
    Dialog_HandleEvent(event);
    return;
  }
  switch (event->type) {
    case KeyPress: {
      KeyLookup key = LookUpKey(&event->xkey);
      Input_KeyDown(key.keysym, key.character);
      Input_CharTyped(key.character);
      if (key.keysym == XK_F11 && (Window_HeaderFlags() & kInfoFlagF11Fullscreen) != 0) {
        Window_SetFullscreen(!Window_GetFullscreen());
      }
      break;
    }
    case KeyRelease: {
      if (IsAutoRepeatRelease(display, event->xkey)) {
        XEvent repeat;
        XNextEvent(display, &repeat);
        break;
      }
      KeyLookup key = LookUpKey(&event->xkey);
      Input_KeyUp(key.keysym, key.character);
      break;
    }
    case ButtonPress:
    case ButtonRelease: {
      SetPointer(event->xbutton.x, event->xbutton.y);
      int button = RunnerButton(event->xbutton.button);
      if (button == 0) break;
      if (event->type == ButtonPress) Input_MouseDown(button);
      else Input_MouseUp(button);
      break;
    }
    case MotionNotify:
      SetPointer(event->xmotion.x, event->xmotion.y);
      break;
    case FocusIn:
      Window_SetFocus(true);
      break;
    case FocusOut: {
      Window_SetFocus(false);
      if (display == nullptr) break;
      Window focus = 0;
      int revert = 0;
      XGetInputFocus(display, &focus, &revert);
      if (focus != g_Window.gameWindow) PauseEvent_Post();
      break;
    }
    case Expose:
      if (event->xexpose.count != 0) break;
      RereadPointer();
      Frame_Tick();
      if (g_Window.doubleBuffered) Window_SwapBuffers();
      break;
    case ConfigureNotify: {
      const XConfigureEvent& c = event->xconfigure;
      if (c.window != g_Window.gameWindow) break;
      if (c.width == g_Window.width && c.height == g_Window.height) break;
      g_Window.width = g_DeviceWidth = g_ClientWidth = g_RealDeviceWidth = c.width;
      g_Window.height = g_DeviceHeight = g_ClientHeight = g_RealDeviceHeight = c.height;
      Window_Resized();
      ReleaseConsole.Output("Window Size w=%d h=%d\n", c.width, c.height);
      g_Window.fullscreenChangePending = false;
      break;
    }
    case ClientMessage:
      if (IsCloseMessage(*event)) CloseWindow();
      break;
    default:
      break;
  }
}

void Runner_PumpEvents() {
  Display* display = static_cast<Display*>(g_Window.display);
  while (display != nullptr && XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    Runner_DispatchEvent(&event);
  }
}

void Runner_PumpDialogEvents() {
  Display* display = static_cast<Display*>(g_Window.display);
  while (display != nullptr && XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    if (IsDialogEvent(event)) {
      Dialog_HandleEvent(&event);
    } else if (IsCloseMessage(event)) {
      CloseWindow();
    } else if (event.type == Expose && event.xexpose.count == 0) {
      RereadPointer();
      if (g_Window.doubleBuffered) Window_SwapBuffers();
    }
  }
}
