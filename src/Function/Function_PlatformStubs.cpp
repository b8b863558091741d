// Built-ins of other platforms: push notifications, Windows 8 and UWP. Games
// that call them still run; each answers with a neutral value and, where a
// player or developer would wonder, one console line.
#include "Function/Function_PlatformStubs.h"

#include <cstring>
#include <iterator>

#include "Base/Console.h"
#include "Code/Code_Function.h"
#include "Platform/MemoryManager.h"
#include "Support/Linux/Mutex.h"

namespace {

using Args = RValue*;

// Releases what result held before turning it into a real, so a string or array left there by the
// caller is not dropped unreleased. Every handler below answers through this.
void SetReal(RValue& result, double x) {
  RValue_Free(&result);
  RValue_MakeReal(&result, x);
}

// ---- Push notifications -----------------------------------------------------

void F_PushLocalNotification(RValue& result, CInstance*, CInstance*, int, Args) {
  ReleaseConsole.Output("Push notification functionality not supported on this platform\n");
  SetReal(result, 0);
}

void F_PushMinusOne(RValue& result, CInstance*, CInstance*, int, Args) { SetReal(result, -1); }

// One queued event. The node and its text are separate allocations that the queue owns, and
// FreeQueue releases both.
struct PushEvent {
  PushEvent* next;
  uint8_t flag;
  int32_t type;
  char* text;
};

// Guards g_pushQueue. It is created on first use by PushQueue_Init or PushQueue_Add and then kept,
// so a null value means that neither has run yet.
Mutex* g_pushMutex = nullptr;
PushEvent* g_pushQueue = nullptr;

// Frees a whole chain and accepts an empty one. It takes no lock itself; the caller must hold the
// mutex when the chain is the shared queue.
void FreeQueue(PushEvent* head) {
  while (head != nullptr) {
    // The link is read before the node is freed, since head->next is gone afterwards.
    PushEvent* next = head->next;
    MemFree(head->text);
    MemFree(head);
    head = next;
  }
}

struct Entry {
  const char* name;
  BuiltinHandler handler;
  int32_t argCount;
};

// The handlers ignore their arguments, so the counts matter only to the registration.
const Entry kPush[] = {
    {"push_local_notification", F_PushLocalNotification, 4},
    {"push_get_first_local_notification", F_PushMinusOne, 1},
    {"push_get_next_local_notification", F_PushMinusOne, 1},
    {"push_cancel_local_notification", F_PushMinusOne, 1},
    {"push_get_application_badge_number", F_PushMinusOne, 0},
    {"push_set_application_badge_number", F_PushMinusOne, 1},
};

// ---- Windows 8 and UWP ------------------------------------------------------

void F_Win8PlatformStub(RValue& result, CInstance*, CInstance*, int, Args) {
  ReleaseConsole.Output("Windows8 functionality not supported\n");
  SetReal(result, 0);
}

void F_UwpPlatformStub(RValue& result, CInstance*, CInstance*, int, Args) {
  ReleaseConsole.Output("Windows UWP functionality not supported\n");
  SetReal(result, 0);
}

// Has no handler member: a whole table shares one handler, which Actions2_Register picks.
struct Stub {
  const char* name;
  int32_t argCount;
};

const Stub kWin8[] = {
    {"win8_livetile_tile_notification", 4},
    {"win8_livetile_tile_clear", 0},
    {"win8_livetile_badge_notification", 1},
    {"win8_livetile_badge_clear", 0},
    {"win8_livetile_queue_enable", 1},
    {"win8_appbar_enable", 1},
    {"win8_appbar_add_element", 6},
    {"win8_appbar_remove_element", 1},
    {"win8_share_image", 3},
    {"win8_share_screenshot", 2},
    {"win8_share_file", 3},
    {"win8_share_url", 3},
    {"win8_share_text", 3},
    {"win8_settingscharm_add_entry", 2},
    {"win8_settingscharm_add_html_entry", 3},
    {"win8_settingscharm_add_xaml_entry", 4},
    {"win8_settingscharm_set_xaml_property", 4},
    {"win8_settingscharm_get_xaml_property", 3},
    {"win8_settingscharm_remove_entry", 1},
    {"win8_search_enable", 1},
    {"win8_search_disable", 0},
    {"win8_search_add_suggestions", 1},
    {"win8_device_touchscreen_available", 0},
    {"win8_secondarytile_pin", 8},
    {"win8_secondarytile_delete", 1},
    {"win8_secondarytile_badge_notification", 2},
    {"win8_livetile_notification_begin", 1},
    {"win8_livetile_notification_secondary_begin", 2},
    {"win8_livetile_notification_expiry", 1},
    {"win8_livetile_notification_tag", 1},
    {"win8_livetile_notification_text_add", 1},
    {"win8_livetile_notification_image_add", 1},
    {"win8_livetile_notification_end", 0},
};
// Stops the build when a row is added or lost without the count being changed too.
static_assert(std::size(kWin8) == 33, "33 Windows 8 names");

const Stub kUwp[] = {
    {"uwp_livetile_tile_clear", 0},
    {"uwp_livetile_badge_notification", 1},
    {"uwp_livetile_badge_clear", 0},
    {"uwp_livetile_queue_enable", 1},
    {"uwp_secondarytile_pin", 8},
    {"uwp_secondarytile_delete", 1},
    {"uwp_secondarytile_badge_notification", 2},
    {"uwp_secondarytile_tile_clear", 1},
    {"uwp_secondarytile_badge_clear", 1},
    {"uwp_livetile_notification_begin", 1},
    {"uwp_livetile_notification_secondary_begin", 2},
    {"uwp_livetile_notification_expiry", 1},
    {"uwp_livetile_notification_tag", 1},
    {"uwp_livetile_notification_text_add", 1},
    {"uwp_livetile_notification_image_add", 1},
    {"uwp_livetile_notification_end", 0},
    {"uwp_livetile_notification_template_add", 1},
    {"uwp_appbar_enable", 1},
    {"uwp_appbar_add_element", 7},
    {"uwp_appbar_remove_element", 1},
    {"uwp_device_touchscreen_available", 0},
};
static_assert(std::size(kUwp) == 21, "21 UWP names");

}  // namespace

void Push_Register() {
  DebugConsole.Output("InitPushFunctions...\n");
  // Makes the mutex and starts with an empty queue before the built-ins become callable.
  PushQueue_Init();
  for (const Entry& e : kPush) Function_Add(e.name, e.handler, e.argCount, -1);
}

void Actions2_Register() {
  for (const Stub& s : kWin8) Function_Add(s.name, F_Win8PlatformStub, s.argCount, -1);
  for (const Stub& s : kUwp) Function_Add(s.name, F_UwpPlatformStub, s.argCount, -1);
}

void PushQueue_Init() {
  // A repeated call keeps the first mutex and only empties the queue.
  if (g_pushMutex == nullptr) g_pushMutex = Mutex_New("PushQMutex");
  MutexLock lock(g_pushMutex);
  FreeQueue(g_pushQueue);
  // FreeQueue leaves the global pointing at freed nodes, so it must be cleared before the lock is
  // released.
  g_pushQueue = nullptr;
}

void PushQueue_Add(bool flag, int32_t type, const char* text) {
  // The event is built in full before the lock is taken, so the lock covers only the linking.
  auto* event = static_cast<PushEvent*>(MemAllocClear(sizeof(PushEvent)));
  event->flag = flag ? 1 : 0;
  event->type = type;
  size_t n = text != nullptr ? std::strlen(text) : 0;
  // A null text becomes an empty string: n is 0 and one byte is allocated for the terminator. A
  // queued event therefore has a text of its own and does not depend on the caller's buffer.
  event->text = static_cast<char*>(MemAlloc(n + 1));
  if (n > 0) std::memcpy(event->text, text, n);
  event->text[n] = '\0';
  ReleaseConsole.Output("Queue PushEvent: type=%d\n", type);
  if (g_pushMutex == nullptr) g_pushMutex = Mutex_New("PushQMutex");
  MutexLock lock(g_pushMutex);
  // New events go in front, so the list runs from newest to oldest: adding A and then B gives B,
  // A.
  event->next = g_pushQueue;
  g_pushQueue = event;
}

int32_t PushQueue_Count() {
  // Without a mutex nothing was ever queued, and there is nothing to lock.
  if (g_pushMutex == nullptr) return 0;
  MutexLock lock(g_pushMutex);
  int32_t n = 0;
  // The length is not stored; it is counted under the lock on each call.
  for (const PushEvent* e = g_pushQueue; e != nullptr; e = e->next) ++n;
  return n;
}

// No platform service delivers push events here: the queue is left as it is.
void PushQueue_Process() {}
