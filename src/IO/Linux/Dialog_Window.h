// The dialog object: one hidden X window filled with hand-drawn buttons,
// edit boxes and labels in the fixed-width X font "9x15" (else "fixed"),
// with core X drawing only. It builds the runner's dialogs from those
// controls, shows one at a time and calls the dialog's callback once with
// the value of the button that closed it (0 for the window's close button).
//
// Without a display or a font the object is disabled: every show returns at
// once without calling the callback.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

union _XEvent;

constexpr int kDialogTextBuffer = 8193;
constexpr int kDialogPasswordBuffer = 1024;
constexpr int kDialogMaxControls = 10;

enum DialogControlKind { kDialogButton = 0, kDialogEdit = 1, kDialogLabel = 2 };

struct DialogControl {
  int x = 0, y = 0, width = 0, height = 0;  // for a label, y is the first baseline
  int kind = kDialogButton;
  int value = 0;
  std::string label;         // buttons and labels
  char* edit = nullptr;      // an edit's buffer (not owned)
  size_t capacity = 0;
  int scroll = 0;
  bool hot = false, armed = false, dirty = false, centred = false, password = false;
};

class InputQueryDialog {
 public:
  using Callback = void (*)(int result);

  // False (and the object disabled, with the console line) when no font loads.
  bool Init(void* display, unsigned long window, int width, int height);
  void Shutdown();
  bool Enabled() const { return display_ != nullptr; }
  bool Visible() const { return visible_; }
  unsigned long Window() const { return window_; }
  int Width() const { return width_; }
  int Height() const { return height_; }

  void SetSize(int width, int height);
  void AddButton(int cx, int cy, const char* text, int value);
  void AddEdit(int x, int y, char* buffer, size_t capacity, bool password);
  void AddLabel(int x, int y, const char* text, bool centred);
  void Show(const char* caption, bool modal);
  void Close(int result);

  void ShowMessage(const char* caption, const char* text, Callback callback, bool modal);
  void ShowQuestion(const char* caption, const char* text, Callback callback, bool modal);
  void ShowGetString(const char* caption, const char* prompt, char* buffer, Callback callback, bool modal);
  void ShowLogin(char* username, char* password, Callback callback);
  void ShowCodeError(const char* text, Callback callback, bool withIgnore);

  void HandleEvent(union _XEvent* event);
  void Tick();

  // The lines a label is drawn in (wrapped as drawn), for tests.
  std::vector<std::string> LabelLines(const DialogControl& label) const;
  const DialogControl* Controls(int* count) const {
    *count = count_;
    return controls_;
  }
  const DialogControl* FocusedEdit() const { return focused_; }

 private:
  void PinSize();
  void Place();
  void DrawControl(DialogControl& c);
  void DrawAll();
  void DrawCaret(bool shown);
  DialogControl* ControlAt(int px, int py);
  void OnKey(union _XEvent* event);
  void Focus(DialogControl* edit);
  int TextWidth(const char* text, int length) const;

  void* display_ = nullptr;
  unsigned long window_ = 0;
  void* gc_ = nullptr;
  void* font_ = nullptr;  // XFontStruct
  DialogControl controls_[kDialogMaxControls];
  int count_ = 0;
  Callback callback_ = nullptr;
  DialogControl* focused_ = nullptr;
  int caret_ = 0;
  bool caretShown_ = false;
  int blink_ = 0;
  bool hasFocus_ = false;
  bool visible_ = false;
  int width_ = 0, height_ = 0;
  void (*modalPump_)() = nullptr;

  friend void Dialog_SetModalPump(InputQueryDialog* dialog, void (*pump)());
};

void Dialog_SetModalPump(InputQueryDialog* dialog, void (*pump)());
// The one dialog object of the runner.
InputQueryDialog& Dialog_Object();
