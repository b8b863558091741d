// The runner's own dialogs: a message, a yes/no question, text entry, a login
// form and the code-error box, drawn by hand in the hidden dialog window. A
// dialog is modal (the caller waits in the modal event pump until a button
// closes it) or asynchronous (the request waits in a queue, one dialog on
// screen at a time, and its answer arrives as the Dialog asynchronous event,
// Other 63, with a map).
//
// Every request is answered. Without a dialog window (no display, no font)
// a modal question answers the previous modal answer (0 before any), text
// entry answers its default, and an asynchronous request is answered at once
// as cancelled (status 0, empty text). A dialog closed with the window's
// close button answers as cancelled too, and the next queued dialog is then
// shown.
#pragma once

#include <cstdint>
#include <string>

// What the dialogs need from the rest of the runner: the modal event pump of
// the main loop, and the maps of the Dialog event. Registered at start-up.
struct DialogServices {
  // Runs the window's events until no dialog is visible (or the game stops).
  void (*modalPump)();
  // {"id", "result", "value", "status"} of text entry and questions.
  int32_t (*textMap)(int32_t id, const char* result, double value, int32_t status);
  // {"id", "username", "password", "status"}.
  int32_t (*loginMap)(int32_t id, const char* username, const char* password, int32_t status);
  // {"id", "status"} of a message.
  int32_t (*messageMap)(int32_t id, int32_t status);
  // True while the game does not run (it is starting, or has ended): a
  // message is then printed on the console as well, where it outlasts the
  // process, which ends soon after.
  bool (*outsideRun)();
};
void Dialog_SetServices(const DialogServices* services);

constexpr int32_t kDialogEvent = 63;

// Modal dialogs.
void Dialog_ShowMessage(const char* caption, const char* text);
// True when OK was pressed; *out gets the edited text either way.
bool InputQuery_GetString(const char* caption, const char* prompt, const char* defaultText, std::string* out);
int32_t InputQuery_Question(const char* caption, const char* text);
// The code-error box: 1 Abort, 0 Ignore (only offered with `withIgnore`).
int32_t Dialog_ShowCodeError(const char* text, bool withIgnore);

// Asynchronous requests; each returns its request id.
int32_t DialogReq_CreateGetString(const char* caption, const char* prompt, const char* defaultText);
int32_t DialogReq_CreateQuestion(const char* caption, const char* text);
int32_t DialogReq_CreateMessage(const char* caption, const char* text);
int32_t DialogReq_CreateLogin(const char* username, const char* password);
// Requests queued and not yet answered (the one on screen included).
int DialogQueue_Length();

// The main loop's view of the dialog window.
bool Dialog_Active();
void Dialog_Tick();
void Dialog_HandleEvent(const void* xevent);

// Attaches the dialog object to the dialog window (and hooks ShowMessage and
// the error form to it); Detach (window destruction) answers what is queued.
void Dialog_Attach(void* display, unsigned long window);
void Dialog_Detach();
