// The dialog object (see Dialog_Window.h). Sizes follow the 9-pixel cell of
// the "9x15" font: an edit shows (width - 8) / 9 characters and a label
// (available width) / 9 per line.
#include "IO/Linux/Dialog_Window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstring>

#include "Base/Console.h"

namespace {

// The colours go to X as raw pixel values with no colour allocation, so they read as 0xRRGGBB only
// on a TrueColor visual with that layout.
constexpr unsigned long kBackground = 0xE0E0E0;
constexpr unsigned long kArmed = 0xDD4814;
constexpr unsigned long kFace = 0xC0C0C0;
constexpr unsigned long kHotButton = 0x40;
constexpr unsigned long kHotEdit = 0x80;
constexpr unsigned long kBlack = 0x000000;
constexpr unsigned long kWhite = 0xFFFFFF;
// OnKey stops at this many characters even when the buffer is larger: an edit over
// kDialogTextBuffer (8193 bytes) still takes no more than 1022 typed characters.
constexpr int kEditLimit = 1022;
constexpr int kCell = 9;

// Both edges count as inside, which matches the outline XDrawRectangle draws: a button 100 wide at
// x 190 accepts 190 to 290.
bool Inside(const DialogControl& c, int px, int py) {
  return c.x <= px && px <= c.x + c.width && c.y <= py && py <= c.y + c.height;
}
bool IsBreak(char c) { return c == '\r' || c == '\n'; }

InputQueryDialog g_Dialog;

}  // namespace

InputQueryDialog& Dialog_Object() { return g_Dialog; }
void Dialog_SetModalPump(InputQueryDialog* dialog, void (*pump)()) { dialog->modalPump_ = pump; }

// Binds the object to a window the caller has already created. The object counts as enabled while
// display_ is set, so the failure path below clears display_ and the drawing and event methods
// then return early.
bool InputQueryDialog::Init(void* display, unsigned long window, int width, int height) {
  // This must come before display_ is overwritten, because the old graphics context and font can
  // only be freed through the display they came from.
  Shutdown();
  display_ = display;
  window_ = window;
  width_ = width;
  height_ = height;
  Display* d = static_cast<Display*>(display);
  if (d == nullptr) return false;
  PinSize();
  XFontStruct* font = XLoadQueryFont(d, "9x15");
  if (font == nullptr) font = XLoadQueryFont(d, "fixed");
  if (font == nullptr) {
    ReleaseConsole.Output("Failed to load debug font: dialogs disabled\n");
    display_ = nullptr;
    return false;
  }
  font_ = font;
  XSetWindowBackground(d, window, kBackground);
  XGCValues values{};
  values.font = font->fid;
  values.foreground = BlackPixel(d, 0);
  values.fill_style = FillSolid;
  gc_ = XCreateGC(d, window, GCFont | GCForeground | GCFillStyle, &values);
  XClearWindow(d, window);
  visible_ = false;
  focused_ = nullptr;
  count_ = 0;
  return true;
}

// Frees what Init made, the graphics context and the font; the display and the window stay with
// the caller. A pending callback is dropped without being called. A second call finds display_
// null and frees nothing.
void InputQueryDialog::Shutdown() {
  Display* d = static_cast<Display*>(display_);
  if (d != nullptr) {
    if (gc_ != nullptr) XFreeGC(d, static_cast<GC>(gc_));
    if (font_ != nullptr) XFreeFont(d, static_cast<XFontStruct*>(font_));
  }
  display_ = nullptr;
  gc_ = nullptr;
  font_ = nullptr;
  window_ = 0;
  visible_ = false;
  focused_ = nullptr;
  count_ = 0;
  callback_ = nullptr;
}

// Equal minimum and maximum sizes tell the window manager not to offer resizing. The hints have to
// be renewed whenever width_ or height_ changes, or they would contradict the new size.
void InputQueryDialog::PinSize() {
  Display* d = static_cast<Display*>(display_);
  XSizeHints* hints = XAllocSizeHints();
  if (hints == nullptr) return;
  hints->flags = PMinSize | PMaxSize;
  hints->min_width = hints->max_width = width_;
  hints->min_height = hints->max_height = height_;
  XSetWMNormalHints(d, window_, hints);
  XFree(hints);
}

// Centred over the window the dialog belongs to (its transient owner; the
// screen when it has none), then moved wholly onto the screen: a dialog larger
// than a small game window, or one over a window near an edge, would otherwise
// open with its text and buttons cut off. A dialog larger than the screen
// keeps its top-left corner on it.
void InputQueryDialog::Place() {
  Display* d = static_cast<Display*>(display_);
  const ::Window root = DefaultRootWindow(d);
  XWindowAttributes screen{};
  if (!XGetWindowAttributes(d, root, &screen)) return;
  int centreX = screen.width / 2, centreY = screen.height / 2;
  ::Window owner = 0, child = 0;
  XWindowAttributes a{};
  int ownerX = 0, ownerY = 0;
  // The owner's origin is translated to root coordinates, since its own x and y are relative to
  // its parent, which may be a window manager frame. If a step fails, the screen centre set above
  // stays in use.
  if (XGetTransientForHint(d, window_, &owner) && owner != 0 && XGetWindowAttributes(d, owner, &a) &&
      XTranslateCoordinates(d, owner, root, 0, 0, &ownerX, &ownerY, &child)) {
    centreX = ownerX + a.width / 2;
    centreY = ownerY + a.height / 2;
  }
  // On a screen 1920 wide, a 480 wide dialog over a centre of 1900 gets min(1660, 1440) = 1440,
  // and over a centre of 100 it gets max(0, -140) = 0. The outer max wins when the dialog is
  // larger than the screen.
  const int x = std::max(0, std::min(centreX - width_ / 2, screen.width - width_));
  const int y = std::max(0, std::min(centreY - height_ / 2, screen.height - height_));
  XMoveWindow(d, window_, x, y);
}

// Without a font the width is estimated from the 9-pixel cell, so controls can still be laid out
// while the object is disabled.
int InputQueryDialog::TextWidth(const char* text, int length) const {
  return font_ != nullptr ? XTextWidth(static_cast<XFontStruct*>(font_), text, length) : kCell * length;
}

// Starts a new dialog by emptying the control list. focused_ points into controls_, so it has to
// be cleared together with count_. The size is recorded even when the object is disabled, because
// the Show methods place their controls by it.
void InputQueryDialog::SetSize(int width, int height) {
  count_ = 0;
  caret_ = 0;
  focused_ = nullptr;
  // The reset above comes before this return because two dialogs of the same size in a row still
  // need an empty list.
  if (width == width_ && height == height_) return;
  width_ = width;
  height_ = height;
  if (display_ == nullptr) return;
  PinSize();
  XResizeWindow(static_cast<Display*>(display_), window_, static_cast<unsigned>(width), static_cast<unsigned>(height));
}

// cx and cy are the centre of a fixed 100 by 40 box. Once kDialogMaxControls controls exist,
// further ones are dropped silently.
void InputQueryDialog::AddButton(int cx, int cy, const char* text, int value) {
  if (count_ >= kDialogMaxControls) return;
  DialogControl& c = controls_[count_++];
  // Slots are reused from dialog to dialog, so the old label, flags and scroll must be wiped
  // first.
  c = DialogControl{};
  c.x = cx - 50;
  c.y = cy - 20;
  c.width = 100;
  c.height = 40;
  c.kind = kDialogButton;
  c.value = value;
  c.label = text;
}

// The edit works directly in the caller's buffer, which must hold a terminated string and outlive
// the dialog. The box runs to 20 pixels from the right edge: x 20 in a 480 wide window gives a
// width of 440.
void InputQueryDialog::AddEdit(int x, int y, char* buffer, size_t capacity, bool password) {
  if (count_ >= kDialogMaxControls) return;
  DialogControl& c = controls_[count_++];
  c = DialogControl{};
  c.x = x;
  c.y = y;
  c.width = width_ - x - 20;
  c.height = 30;
  c.kind = kDialogEdit;
  c.edit = buffer;
  c.capacity = capacity;
  c.password = password;
  // The first edit added takes the keyboard focus, with the caret after the existing text. A 440
  // wide box shows (440 - 8) / 9 = 48 characters, so a text of 60 starts scrolled by 12.
  if (focused_ == nullptr) {
    focused_ = &c;
    caret_ = static_cast<int>(strlen(buffer));
    c.hot = true;
    c.scroll = std::max(0, caret_ - (c.width - 8) / kCell);
  }
}

void InputQueryDialog::AddLabel(int x, int y, const char* text, bool centred) {
  if (count_ >= kDialogMaxControls) return;
  DialogControl& c = controls_[count_++];
  c = DialogControl{};
  c.x = x;
  c.y = y;
  c.kind = kDialogLabel;
  c.label = text != nullptr ? text : "";
  c.centred = centred;
  // This is the width of the whole text on one line, even if LabelLines later wraps it;
  // DrawControl uses it to centre a label that fits on one line.
  c.width = TextWidth(c.label.c_str(), static_cast<int>(c.label.size()));
  c.height = font_ != nullptr ? static_cast<XFontStruct*>(font_)->ascent : 0;
}

// Only maps the window; the controls are painted when the Expose event arrives. A modal show
// returns after the pump does, and without a pump it returns at once like any other.
void InputQueryDialog::Show(const char* caption, bool modal) {
  if (display_ == nullptr) return;
  Display* d = static_cast<Display*>(display_);
  visible_ = true;
  caretShown_ = false;
  // Zero makes the next Tick with focus turn the caret on at once instead of waiting out a blink
  // period.
  blink_ = 0;
  XStoreName(d, window_, caption != nullptr ? caption : "");
  Place();
  XMapRaised(d, window_);
  XFlush(d);
  if (modal && modalPump_ != nullptr) modalPump_();
}

void InputQueryDialog::Close(int result) {
  if (display_ == nullptr) return;
  visible_ = false;
  XUnmapWindow(static_cast<Display*>(display_), window_);
  XFlush(static_cast<Display*>(display_));
  // The callback is taken out of the member before it runs, so it may open another dialog:
  // clearing the member afterwards would erase the callback that dialog had just stored. It also
  // means a second Close calls nothing.
  Callback callback = callback_;
  callback_ = nullptr;
  if (callback != nullptr) callback(result);
}

// --- the dialogs ----------------------------------------------------------------------

void InputQueryDialog::ShowMessage(const char* caption, const char* text, Callback callback, bool modal) {
  // SetSize has to come first in each of these builders: it empties the control list, and the
  // positions below are computed from the width_ and height_ it stores.
  SetSize(480, 240);
  callback_ = callback;
  AddLabel(20, 40, text, false);
  AddButton(width_ / 2, height_ - 30, "OK", 1);
  Show(caption, modal);
}

// YES reports 1 and NO reports 0. Closing the window also reports 0, so the callback can't tell it
// from NO.
void InputQueryDialog::ShowQuestion(const char* caption, const char* text, Callback callback, bool modal) {
  SetSize(480, 240);
  callback_ = callback;
  AddLabel(width_ / 2, 40, text, true);
  AddButton(static_cast<int>(width_ * 0.25), height_ - 40, "YES", 1);
  AddButton(static_cast<int>(width_ * 0.75), height_ - 40, "NO", 0);
  Show(caption, modal);
}

// buffer must have room for kDialogTextBuffer bytes. Typing changes it as it happens, so after
// Cancel it holds the edited text and the callback has to go by the result.
void InputQueryDialog::ShowGetString(const char* caption, const char* prompt, char* buffer, Callback callback,
                                     bool modal) {
  SetSize(480, 240);
  callback_ = callback;
  AddLabel(20, static_cast<int>(height_ * 0.25), prompt, false);
  AddEdit(20, static_cast<int>(height_ * 0.35), buffer, kDialogTextBuffer, false);
  AddButton(static_cast<int>(width_ * 0.25), height_ - 40, "OK", 1);
  AddButton(static_cast<int>(width_ * 0.75), height_ - 40, "Cancel", 0);
  Show(caption, modal);
}

// Both buffers need kDialogPasswordBuffer bytes. The username edit is added first and so gets the
// focus. Each label's baseline lies 20 pixels below the top of its edit box, which lines the two
// up.
void InputQueryDialog::ShowLogin(char* username, char* password, Callback callback) {
  SetSize(480, 240);
  callback_ = callback;
  AddLabel(20, 60, "Username", false);
  AddLabel(20, 100, "Password", false);
  AddEdit(110, 40, username, kDialogPasswordBuffer, false);
  AddEdit(110, 80, password, kDialogPasswordBuffer, true);
  AddButton(static_cast<int>(width_ * 0.25), height_ - 40, "OK", 1);
  AddButton(static_cast<int>(width_ * 0.75), height_ - 40, "Cancel", 0);
  Show("Login", false);
}

void InputQueryDialog::ShowCodeError(const char* text, Callback callback, bool withIgnore) {
  SetSize(800, 640);
  callback_ = callback;
  // The first baseline lies inside the window, one margin below its top.
  const int ascent = font_ != nullptr ? static_cast<XFontStruct*>(font_)->ascent : 0;
  AddLabel(20, 20 + ascent, text, false);
  AddButton(80, height_ - 30, "Abort", 1);
  if (withIgnore) AddButton(200, height_ - 30, "Ignore", 0);
  Show("Code Error...", true);
}

// --- events -----------------------------------------------------------------------------

DialogControl* InputQueryDialog::ControlAt(int px, int py) {
  for (int i = 0; i < count_; ++i)
    if (Inside(controls_[i], px, py)) return &controls_[i];
  return nullptr;
}

// Expects an edit control, not null. The caret goes to the end of the text, the one place where
// OnKey inserts and deletes.
void InputQueryDialog::Focus(DialogControl* edit) {
  if (focused_ == edit) return;
  if (focused_ != nullptr) {
    // The old caret must be erased while focused_ and caret_ still describe it, since DrawCaret
    // takes its position from them.
    DrawCaret(false);
    focused_->hot = false;
    focused_->dirty = true;
  }
  focused_ = edit;
  edit->hot = true;
  edit->dirty = true;
  caret_ = static_cast<int>(strlen(edit->edit));
  caretShown_ = false;
}

void InputQueryDialog::HandleEvent(union _XEvent* event) {
  if (display_ == nullptr) return;
  Display* d = static_cast<Display*>(display_);
  switch (event->type) {
    case KeyPress:
      OnKey(event);
      break;
    case ButtonPress: {
      DialogControl* c = ControlAt(event->xbutton.x, event->xbutton.y);
      if (c == nullptr) break;
      if (c->kind == kDialogButton) {
        // A press only arms the button; the release closes the dialog. Moving off the button in
        // between disarms it, so the user can still back out.
        c->armed = true;
        c->dirty = true;
      } else if (c->kind == kDialogEdit) {
        Focus(c);
      }
      break;
    }
    case ButtonRelease: {
      DialogControl* c = ControlAt(event->xbutton.x, event->xbutton.y);
      if (c != nullptr && c->kind == kDialogButton && c->armed) {
        // The flags are changed before Close, because its callback may build a new dialog in the
        // same controls_ array, and c would then point at one of that dialog's controls.
        c->armed = false;
        c->dirty = true;
        Close(c->value);
      }
      break;
    }
    case MotionNotify:
      for (int i = 0; i < count_; ++i) {
        DialogControl& c = controls_[i];
        if (c.kind != kDialogButton) continue;
        const bool inside = Inside(c, event->xmotion.x, event->xmotion.y);
        if (inside != c.hot) {
          c.hot = inside;
          c.dirty = true;
        }
        if (c.armed && !inside) {
          c.armed = false;
          c.dirty = true;
        }
      }
      break;
    case FocusIn:
    case FocusOut:
      hasFocus_ = event->type == FocusIn;
      if (focused_ != nullptr && focused_->hot != hasFocus_) {
        focused_->hot = hasFocus_;
        focused_->dirty = true;
      }
      // Ticking right away repaints the edit's border and removes the caret on loss of focus,
      // without waiting for the next regular tick.
      Tick();
      break;
    case Expose:
      // count tells how many Expose events still follow. Everything is repainted anyway, so only
      // the last one of a series does the work.
      if (event->xexpose.count != 0) break;
      XClearWindow(d, window_);
      DrawAll();
      // DrawAll has just painted over the edit, and Tick would not redraw a caret whose state
      // hasn't changed.
      if (caretShown_) DrawCaret(true);
      break;
    case MapNotify:
      // X refuses the input focus to a window that is not yet viewable (BadMatch), so the request
      // waits until the window is mapped.
      XSetInputFocus(d, window_, RevertToParent, CurrentTime);
      break;
    case ClientMessage:
      if (static_cast<Atom>(event->xclient.data.l[0]) == XInternAtom(d, "WM_DELETE_WINDOW", False)) {
        ReleaseConsole.Output("Dialog Window closed\n");
        Close(0);
      }
      break;
    default:
      break;
  }
}

// Keys go to the focused edit; a dialog without one ignores the keyboard. The text changes here,
// but the repaint is left to Tick through the dirty flag.
void InputQueryDialog::OnKey(union _XEvent* event) {
  if (focused_ == nullptr) return;
  char text[10] = {0};
  KeySym keysym = NoSymbol;
  int n = XLookupString(&event->xkey, text, sizeof text, &keysym, nullptr);
  char* buffer = focused_->edit;
  int length = static_cast<int>(strlen(buffer));
  // The first range is printable ASCII, the second the numeric keypad. A keypad key that produces
  // no text has n = 0 and adds nothing.
  if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xFF80 && keysym <= 0xFFB9)) {
    // The strict comparison with capacity leaves a byte for the terminator written below.
    if (n > 0 && length + n <= kEditLimit && static_cast<size_t>(length + n) < focused_->capacity) {
      memcpy(buffer + length, text, static_cast<size_t>(n));
      buffer[length + n] = '\0';
      caret_ += n;
    }
  } else if ((keysym == XK_BackSpace || keysym == XK_Delete) && length > 0) {
    // Delete acts like BackSpace, because the caret sits at the end and there is nothing after it
    // to remove.
    buffer[length - 1] = '\0';
    caret_ = std::max(0, caret_ - 1);
  }
  // Scrolls just far enough to keep the caret in the box: with room for 48 characters, a caret at
  // 50 gives a scroll of 2.
  focused_->scroll = std::max(0, caret_ - (focused_->width - 8) / kCell);
  focused_->dirty = true;
}

// Expected at a steady rate, since the blink is counted in calls: blink_ runs from 15 down to 1
// and the next call toggles the caret, so it changes every 15 calls while the window has focus.
void InputQueryDialog::Tick() {
  if (display_ == nullptr) return;
  bool shown = caretShown_;
  if (hasFocus_ && focused_ != nullptr) {
    if (blink_ <= 1) {
      blink_ = 15;
      shown = !shown;
    } else {
      --blink_;
    }
  } else {
    shown = false;
  }
  // Dirty controls first: an edit redrawn over its caret gets it back below.
  bool caretRedrawn = false;
  for (int i = 0; i < count_; ++i) {
    if (!controls_[i].dirty) continue;
    DrawControl(controls_[i]);
    controls_[i].dirty = false;
    if (&controls_[i] == focused_) caretRedrawn = true;
  }
  if (focused_ != nullptr && (shown != caretShown_ || (caretRedrawn && shown))) DrawCaret(shown);
  caretShown_ = shown;
  XFlush(static_cast<Display*>(display_));
}

// --- drawing ----------------------------------------------------------------------------

void InputQueryDialog::DrawCaret(bool shown) {
  if (display_ == nullptr || focused_ == nullptr) return;
  Display* d = static_cast<Display*>(display_);
  GC gc = static_cast<GC>(gc_);
  // The 4 pixel inset is the one the text is drawn with, so the caret falls between character
  // cells. Hiding it draws the same line in the box's white, and the line stays inside the 30
  // pixel high border.
  const int x = focused_->x + 4 + kCell * (caret_ - focused_->scroll);
  XSetForeground(d, gc, shown ? kBlack : kWhite);
  XDrawLine(d, window_, gc, x, focused_->y + 2, x, focused_->y + 27);
}

std::vector<std::string> InputQueryDialog::LabelLines(const DialogControl& label) const {
  std::vector<std::string> lines;
  const int available = label.centred ? width_ - 40 : width_ - label.x - 20;
  // At least one character per line, or the loop below would never advance. A 480 wide window
  // leaves 440 pixels, which is 48 characters.
  const int c = std::max(1, available / kCell);
  const std::string& text = label.label;
  const bool hasBreak = text.find_first_of("\r\n") != std::string::npos;
  // Empty text also leaves here, as a single empty line.
  if (static_cast<int>(text.size()) <= c && !hasBreak) {
    lines.push_back(text);
    return lines;
  }
  size_t at = 0;
  while (at < text.size()) {
    const size_t window = std::min(static_cast<size_t>(c), text.size() - at);
    size_t length = window;
    bool broke = false;
    for (size_t i = 0; i < window; ++i) {
      if (IsBreak(text[at + i])) {
        length = i;
        broke = true;
        break;
      }
    }
    // The text goes on past this line, so it is cut after the last space, comma or full stop that
    // fits. With 8 characters per line, "hello world" becomes "hello " and "world". A word with no
    // such place is cut at the full width.
    if (!broke && window == static_cast<size_t>(c) && at + window < text.size()) {
      for (size_t i = window; i > 0; --i) {
        const char ch = text[at + i - 1];
        if (ch == ' ' || ch == ',' || ch == '.') {
          length = i;
          break;
        }
      }
    }
    lines.push_back(text.substr(at, length));
    at += length;
    // A run of break characters counts as one, so blank lines vanish and "\r\n" doesn't give an
    // extra line. Skipping them also moves the loop on when length is 0.
    if (broke)
      while (at < text.size() && IsBreak(text[at])) ++at;
  }
  return lines;
}

// Needs the font and graphics context from Init. It leaves the dirty flag to its callers and does
// not draw the caret, which an edit's fill wipes out.
void InputQueryDialog::DrawControl(DialogControl& c) {
  Display* d = static_cast<Display*>(display_);
  GC gc = static_cast<GC>(gc_);
  const int ascent = static_cast<XFontStruct*>(font_)->ascent;
  const int descent = static_cast<XFontStruct*>(font_)->descent;
  switch (c.kind) {
    case kDialogButton: {
      XSetForeground(d, gc, c.armed ? kArmed : kFace);
      XFillRectangle(d, window_, gc, c.x, c.y, static_cast<unsigned>(c.width), static_cast<unsigned>(c.height));
      XSetForeground(d, gc, c.hot ? kHotButton : kBlack);
      XDrawRectangle(d, window_, gc, c.x, c.y, static_cast<unsigned>(c.width), static_cast<unsigned>(c.height));
      const int length = static_cast<int>(c.label.size());
      XSetForeground(d, gc, kBlack);
      XDrawString(d, window_, gc, c.x + (c.width - TextWidth(c.label.c_str(), length)) / 2,
                  c.y + (c.height + ascent) / 2, c.label.c_str(), length);
      break;
    }
    case kDialogEdit: {
      XSetForeground(d, gc, kWhite);
      XFillRectangle(d, window_, gc, c.x, c.y, static_cast<unsigned>(c.width), static_cast<unsigned>(c.height));
      XSetForeground(d, gc, c.hot ? kHotEdit : kBlack);
      XDrawRectangle(d, window_, gc, c.x, c.y, static_cast<unsigned>(c.width), static_cast<unsigned>(c.height));
      const int length = static_cast<int>(strlen(c.edit));
      // The buffer belongs to the caller and may have become shorter than the scroll offset.
      // Clamping n to zero and the start to length keeps the copy within the string.
      const int n = std::max(0, std::min(length - c.scroll, (c.width - 8) / kCell));
      std::string shown = c.password ? std::string(static_cast<size_t>(std::min(n, 511)), '*')
                                     : std::string(c.edit + std::min(c.scroll, length), static_cast<size_t>(n));
      XSetForeground(d, gc, kBlack);
      XDrawString(d, window_, gc, c.x + 4, c.y + (c.height + ascent) / 2, shown.c_str(),
                  static_cast<int>(shown.size()));
      break;
    }
    case kDialogLabel: {
      XSetForeground(d, gc, kBlack);
      const int x = c.centred ? std::max(20, static_cast<int>(width_ * 0.5 - c.width / 2)) : c.x;
      std::vector<std::string> lines = LabelLines(c);
      int y = c.y;
      for (const std::string& line : lines) {
        // Wrapped lines are centred one by one using the 9-pixel cell, while a single line uses
        // its measured width and keeps at least 20 pixels of left margin.
        const int lx = c.centred && lines.size() > 1
                           ? static_cast<int>((width_ - kCell * static_cast<int>(line.size())) * 0.5)
                           : x;
        XDrawString(d, window_, gc, lx, y, line.c_str(), static_cast<int>(line.size()));
        y += ascent + descent;
      }
      break;
    }
    default:
      break;
  }
}

void InputQueryDialog::DrawAll() {
  for (int i = 0; i < count_; ++i) {
    DrawControl(controls_[i]);
    controls_[i].dirty = false;
  }
}
