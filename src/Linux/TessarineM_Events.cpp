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
#include "Linux/Startup_Seams.h"
#include "Linux/TessarineM.h"
#include "Run/Startup_State.h"

namespace {

// Header info flag: F11 toggles full screen.
constexpr int kInfoFlagF11Fullscreen = 0x80;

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

// Re-reads the pointer after an expose, in window pixels like every other
// pointer position the runner keeps.
void RereadPointer(WindowLink& link) {
  Display* display = static_cast<Display*>(link.display);
  if (display == nullptr || link.gameWindow == 0) return;
  Window root, child;
  int rootX, rootY, windowX, windowY;
  unsigned int mask;
  if (XQueryPointer(display, link.gameWindow, &root, &child, &rootX, &rootY, &windowX, &windowY, &mask)) {
    link.mouseRawX = windowX;
    link.mouseRawY = windowY;
  }
}

bool IsCloseMessage(const WindowLink& link, const XEvent& event) {
  return event.type == ClientMessage && link.deleteAtom != 0 &&
         static_cast<unsigned long>(event.xclient.data.l[0]) == link.deleteAtom;
}

void CloseWindow() {
  ReleaseConsole.Output("Window closed\n");
  g_Running = false;
}

bool IsDialogEvent(const WindowLink& link, const XEvent& event) {
  return link.dialogWindow != 0 && event.xany.window == link.dialogWindow;
}

}  // namespace

void Runner_DispatchEvent(XEvent* event) {
  WindowLink& link = Seam_WindowLink();
  Display* display = static_cast<Display*>(link.display);
  if (IsDialogEvent(link, *event)) {
    XEvent copy = *event;
    Seam_Dialog_HandleEvent(&copy);
    return;
  }
  switch (event->type) {
    case KeyPress: {
      KeyLookup key = LookUpKey(&event->xkey);
      Seam_Input_KeyDown(key.keysym, 0, key.character);
      Seam_Input_CharTyped(key.keysym, key.character);
      if (key.keysym == XK_F11 && (Seam_HeaderInfoFlags() & kInfoFlagF11Fullscreen) != 0) {
        Seam_Window_SetFullscreen(!Seam_Window_GetFullscreen());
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
      Seam_Input_KeyUp(key.keysym, 0, key.character);
      break;
    }
    case ButtonPress:
    case ButtonRelease: {
      link.mouseRawX = event->xbutton.x;
      link.mouseRawY = event->xbutton.y;
      int button = RunnerButton(event->xbutton.button);
      if (button == 0) break;
      if (event->type == ButtonPress) Seam_Input_MouseDown(button);
      else Seam_Input_MouseUp(button);
      break;
    }
    case MotionNotify:
      link.mouseRawX = event->xmotion.x;
      link.mouseRawY = event->xmotion.y;
      break;
    case FocusIn:
      link.hasFocus = true;
      break;
    case FocusOut: {
      link.hasFocus = false;
      if (display == nullptr) break;
      Window focus = 0;
      int revert = 0;
      XGetInputFocus(display, &focus, &revert);
      if (focus != link.gameWindow) Seam_Pause_RequestNotice();
      break;
    }
    case Expose:
      if (event->xexpose.count != 0) break;
      RereadPointer(link);
      Seam_Frame_Tick();
      if (link.doubleBuffered) Seam_Window_SwapBuffers();
      break;
    case ConfigureNotify: {
      const XConfigureEvent& c = event->xconfigure;
      if (c.window != link.gameWindow) break;
      if (c.width == link.glSceneWidth && c.height == link.glSceneHeight) break;
      link.glSceneWidth = link.windowWidth = link.displayWidth = c.width;
      link.glSceneHeight = link.windowHeight = link.displayHeight = c.height;
      Seam_Window_ResizeHook();
      ReleaseConsole.Output("Window Size w=%d h=%d\n", c.width, c.height);
      link.fullscreenChangePending = false;
      break;
    }
    case ClientMessage:
      if (IsCloseMessage(link, *event)) CloseWindow();
      break;
    default:
      break;
  }
}

void Runner_PumpEvents() {
  Display* display = static_cast<Display*>(Seam_WindowLink().display);
  while (display != nullptr && XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    Runner_DispatchEvent(&event);
  }
}

void Runner_PumpDialogEvents() {
  WindowLink& link = Seam_WindowLink();
  Display* display = static_cast<Display*>(link.display);
  while (display != nullptr && XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    if (IsDialogEvent(link, event)) {
      XEvent copy = event;
      Seam_Dialog_HandleEvent(&copy);
    } else if (IsCloseMessage(link, event)) {
      CloseWindow();
    } else if (event.type == Expose && event.xexpose.count == 0) {
      RereadPointer(link);
      if (link.doubleBuffered) Seam_Window_SwapBuffers();
    }
  }
}
