// Modal dialogs and the queue of asynchronous ones (see IO_Dialog.h).
//
// The queue holds the pending requests, the oldest first; the oldest is the
// one on screen. A closed dialog posts its answer into its request (state
// finished); the asynchronous phase of the next frame step then completes the
// request: it builds the map, drops the request from the queue, shows the
// next one and performs the Dialog event.
#include "IO/IO_Dialog.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "Base/Console.h"
#include "IO/IO_Interaction.h"
#include "IO/Linux/Dialog_Window.h"
#include "Run/Run_Async.h"
#include "Support/Linux/Mutex.h"

namespace {

enum DialogKind { kKindGetString = 0, kKindQuestion = 1, kKindMessage = 2, kKindLogin = 3 };

struct DialogRequest : RequestContext {
  int kind = 0;
  std::string first, second, third;
  int32_t status = 0;
  std::string answer;
  size_t userLength = 0;  // a login's answer is user, '#', password: it splits here
};

DialogServices g_Services = {};
std::deque<DialogRequest*> g_Queue;
int32_t g_OnScreen = -1;
int32_t g_LastModalResult = 0;
char g_TextBuffer[kDialogTextBuffer];
char g_PasswordBuffer[kDialogPasswordBuffer];

void CopyInto(char* buffer, size_t capacity, const std::string& text) {
  size_t n = std::min(text.size(), capacity - 1);
  memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

DialogRequest* OnScreen() {
  for (DialogRequest* r : g_Queue)
    if (r->id == g_OnScreen) return r;
  return nullptr;
}

void PostResult(int32_t status, const std::string& answer, size_t userLength = 0) {
  MutexLock lock(Request_Mutex());
  DialogRequest* r = OnScreen();
  if (r == nullptr) return;
  r->status = status;
  r->answer = answer;
  r->userLength = userLength;
  r->state = REQUEST_FINISHED;
}

void GetStringDone(int result) {
  if (result == 0) g_TextBuffer[0] = '\0';
  PostResult(result != 0 ? 1 : 0, result != 0 ? g_TextBuffer : "");
}
void QuestionDone(int result) { PostResult(result != 0 ? 1 : 0, result != 0 ? "1" : ""); }
void MessageDone(int result) { PostResult(result == 1 ? 1 : 0, result == 1 ? "OK" : ""); }
void LoginDone(int result) {
  if (result == 0) {
    PostResult(0, "");
    return;
  }
  std::string user = g_TextBuffer;
  std::string password = g_PasswordBuffer;
  // The whole "user#password" stays within 1023 characters.
  if (user.size() + 1 + password.size() > 1023) password.resize(user.size() + 1 >= 1023 ? 0 : 1023 - user.size() - 1);
  PostResult(user.empty() ? 0 : static_cast<int32_t>(user.size()) + 1, user + "#" + password, user.size());
}

// Puts a request's dialog on screen. A fresh one starts from the request's
// texts; one shown again after a modal dialog keeps what was typed into it.
void ShowRequest(DialogRequest* r, bool fresh) {
  InputQueryDialog& dialog = Dialog_Object();
  g_OnScreen = r->id;
  switch (r->kind) {
    case kKindGetString:
      if (fresh) CopyInto(g_TextBuffer, sizeof g_TextBuffer, r->third);
      dialog.ShowGetString(r->first.c_str(), r->second.c_str(), g_TextBuffer, GetStringDone, false);
      break;
    case kKindQuestion:
      dialog.ShowQuestion(r->first.c_str(), r->second.c_str(), QuestionDone, false);
      break;
    case kKindMessage:
      dialog.ShowMessage(r->first.c_str(), r->second.c_str(), MessageDone, false);
      break;
    default:
      if (fresh) {
        CopyInto(g_TextBuffer, kDialogPasswordBuffer, r->first);
        CopyInto(g_PasswordBuffer, sizeof g_PasswordBuffer, r->second);
      }
      dialog.ShowLogin(g_TextBuffer, g_PasswordBuffer, LoginDone);
      break;
  }
}

// Shows the oldest request; without a dialog window it is answered at once
// as cancelled, and so is every one behind it in turn.
void ShowNext() {
  if (g_Queue.empty()) return;
  DialogRequest* r = g_Queue.front();
  if (r->state == REQUEST_FINISHED) return;  // answered, waiting for its event
  if (Dialog_Object().Enabled()) {
    ShowRequest(r, true);
    return;
  }
  g_OnScreen = r->id;
  switch (r->kind) {
    case kKindGetString: GetStringDone(0); break;
    case kKindQuestion: QuestionDone(0); break;
    case kKindMessage: MessageDone(0); break;
    default: LoginDone(0); break;
  }
}

// There is one dialog window: a modal dialog takes it from the asynchronous
// request on screen, whose answer would then never come. The request comes
// back, with what was typed into it, once the modal dialog has closed.
class ModalOverAsync {
 public:
  ModalOverAsync() {
    DialogRequest* r = OnScreen();
    if (!Dialog_Object().Visible() || r == nullptr || r->state == REQUEST_FINISHED) return;
    id_ = r->id;
    text_ = g_TextBuffer;
    password_ = g_PasswordBuffer;
  }
  ModalOverAsync(const ModalOverAsync&) = delete;
  ModalOverAsync& operator=(const ModalOverAsync&) = delete;
  ~ModalOverAsync() {
    if (id_ < 0) return;
    g_OnScreen = id_;
    DialogRequest* r = OnScreen();
    if (r == nullptr || r->state == REQUEST_FINISHED || Dialog_Object().Visible()) return;
    CopyInto(g_TextBuffer, sizeof g_TextBuffer, text_);
    CopyInto(g_PasswordBuffer, sizeof g_PasswordBuffer, password_);
    ShowRequest(r, false);
  }

 private:
  int32_t id_ = -1;
  std::string text_, password_;
};

void Forget(DialogRequest* r) {
  auto it = std::find(g_Queue.begin(), g_Queue.end(), r);
  if (it != g_Queue.end()) g_Queue.erase(it);
}

int32_t Complete(RequestContext* context, void*, int32_t* mapIndex) {
  auto* r = static_cast<DialogRequest*>(context);
  int32_t map = -1;
  switch (r->kind) {
    case kKindGetString:
    case kKindQuestion:
      if (g_Services.textMap != nullptr)
        map = g_Services.textMap(r->id, r->answer.c_str(), strtod(r->answer.c_str(), nullptr), r->status);
      break;
    case kKindLogin: {
      // The user name may hold '#' itself: the separator is the one after it.
      const size_t split = std::min(r->userLength, r->answer.size());
      const std::string user = r->answer.substr(0, split);
      const std::string password = split < r->answer.size() ? r->answer.substr(split + 1) : "";
      if (g_Services.loginMap != nullptr) map = g_Services.loginMap(r->id, user.c_str(), password.c_str(), r->status);
      break;
    }
    default:
      if (g_Services.messageMap != nullptr) map = g_Services.messageMap(r->id, r->status);
      break;
  }
  *mapIndex = map;
  Forget(r);
  ShowNext();
  return kDialogEvent;
}

void Cleanup(RequestContext* context) { Forget(static_cast<DialogRequest*>(context)); }

int32_t Create(int kind, const char* first, const char* second, const char* third) {
  auto* r = new DialogRequest;
  r->kind = kind;
  r->first = first != nullptr ? first : "";
  r->second = second != nullptr ? second : "";
  r->third = third != nullptr ? third : "";
  r->complete = Complete;
  r->cleanup = Cleanup;
  r->id = Request_NextId();
  Request_MakeHeaderMap(r);
  Request_Add(r);
  const bool wasEmpty = g_Queue.empty();
  g_Queue.push_back(r);
  if (wasEmpty) ShowNext();
  return r->id;
}

void StoreResult(int result) { g_LastModalResult = result; }

// ShowMessage and the error form of the consoles.
void MessageHook(const char* text) { Dialog_ShowMessage(Interaction_Caption(), text); }
void ErrorBoxHook(const char* text, void (*onButton)(int), bool withIgnore) {
  onButton(Dialog_ShowCodeError(text, withIgnore));
}

}  // namespace

void Dialog_SetServices(const DialogServices* services) {
  g_Services = services != nullptr ? *services : DialogServices{};
  Dialog_SetModalPump(&Dialog_Object(), g_Services.modalPump);
}

void Dialog_ShowMessage(const char* caption, const char* text) {
  InputQueryDialog& dialog = Dialog_Object();
  if (!dialog.Enabled()) {
    ReleaseConsole.Output("ShowMessage: %s\n", text != nullptr ? text : "");
    return;
  }
  if (g_Services.outsideRun != nullptr && g_Services.outsideRun()) {
    ReleaseConsole.Output("ShowMessage: %s\n", text != nullptr ? text : "");
    fflush(stdout);  // seen while the dialog waits, also through a pipe
  }
  ModalOverAsync keep;
  dialog.ShowMessage(caption, text, StoreResult, true);
}

bool InputQuery_GetString(const char* caption, const char* prompt, const char* defaultText, std::string* out) {
  {
    ModalOverAsync keep;
    CopyInto(g_TextBuffer, sizeof g_TextBuffer, defaultText != nullptr ? defaultText : "");
    Dialog_Object().ShowGetString(caption, prompt, g_TextBuffer, StoreResult, true);
    if (out != nullptr) *out = g_TextBuffer;
  }
  return g_LastModalResult != 0;
}

int32_t InputQuery_Question(const char* caption, const char* text) {
  ModalOverAsync keep;
  Dialog_Object().ShowQuestion(caption, text, StoreResult, true);
  return g_LastModalResult;
}

int32_t Dialog_ShowCodeError(const char* text, bool withIgnore) {
  // Nobody chose to go on when no box could be shown.
  g_LastModalResult = 1;
  ModalOverAsync keep;
  Dialog_Object().ShowCodeError(text, StoreResult, withIgnore);
  return g_LastModalResult;
}

int32_t DialogReq_CreateGetString(const char* caption, const char* prompt, const char* defaultText) {
  return Create(kKindGetString, caption, prompt, defaultText);
}
int32_t DialogReq_CreateQuestion(const char* caption, const char* text) {
  return Create(kKindQuestion, caption, text, nullptr);
}
int32_t DialogReq_CreateMessage(const char* caption, const char* text) {
  return Create(kKindMessage, caption, text, nullptr);
}
int32_t DialogReq_CreateLogin(const char* username, const char* password) {
  return Create(kKindLogin, username, password, nullptr);
}
int DialogQueue_Length() { return static_cast<int>(g_Queue.size()); }

bool Dialog_Active() { return Dialog_Object().Visible(); }
void Dialog_Tick() { Dialog_Object().Tick(); }
void Dialog_HandleEvent(const void* xevent) {
  XEvent copy = *static_cast<const XEvent*>(xevent);
  Dialog_Object().HandleEvent(&copy);
}

void Dialog_Attach(void* display, unsigned long window) {
  if (!Dialog_Object().Init(display, window, 480, 240)) return;
  ShowMessage_SetDialog(MessageHook);
  ErrorForm_SetDialog(ErrorBoxHook);
}

void Dialog_Detach() {
  InputQueryDialog& dialog = Dialog_Object();
  const bool wasVisible = dialog.Visible();
  dialog.Shutdown();
  ShowMessage_SetDialog(nullptr);
  ErrorForm_SetDialog(nullptr);
  // The dialog on screen is gone: answer it (and so every one behind it).
  if (wasVisible || !g_Queue.empty()) ShowNext();
}
