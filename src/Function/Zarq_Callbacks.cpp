// The script callback queue, the pause event and the family's frame hook (see
// Zarq_Callbacks.h).
#include "Function/Zarq_Callbacks.h"

#include <vector>

#include "Base/Console.h"
#include "Code/Code_Services.h"
#include "Function/Zarq_Achievements.h"
#include "Function/Zarq_Internal.h"
#include "Run/Run_Frame.h"
#include "Run/Startup_State.h"
#include "Script/Script_Main.h"
#include "Support/Linux/Mutex.h"
#include "Support/Support_Data_Structures.h"

namespace {

int32_t g_queueIndex = -1;
const CDS_Queue* g_queue = nullptr;
bool g_pausePending = false;
bool g_paused = false;

// Made once, by the registrar or by the first call that needs it.
Mutex* CallbackLock() {
  static Mutex* lock = Mutex_New("comstslcallbacks");
  return lock;
}

// The queue, while its slot still holds it (a script may have destroyed it,
// and a game end destroys every structure); made anew when asked.
CDS_Queue* Queue(bool create) {
  DsLockScope structures;
  if (g_queueIndex >= 0 && g_queue != nullptr && g_DSQueues.Get(g_queueIndex) == g_queue)
    return g_DSQueues.slots[g_queueIndex];
  if (!create) return nullptr;
  g_queueIndex = g_DSQueues.Alloc();
  g_DSQueues.slots[g_queueIndex] = new CDS_Queue();
  g_queue = g_DSQueues.slots[g_queueIndex];
  return g_DSQueues.slots[g_queueIndex];
}

void EnqueueReal(CDS_Queue* queue, double x) {
  RValue v;
  RValue_MakeReal(&v, x);
  queue->Enqueue(&v);
}

bool IsNumber(const RValue* v) { return zarq::IsNumber(v); }

}  // namespace

void ScriptCallbacks_Queue(int32_t script, int32_t argc, const RValue* args) {
  if (script < 0) return;
  if (argc < 0 || (argc > 0 && args == nullptr)) argc = 0;
  MutexLock lock(CallbackLock());
  CDS_Queue* queue = Queue(true);
  DsLockScope structures;
  EnqueueReal(queue, script);
  EnqueueReal(queue, argc);
  for (int32_t i = 0; i < argc; ++i) {
    if (RValue_Kind(&args[i]) == VALUE_STRING) {
      // A text of its own, so the caller's thread keeps no share in it. A
      // string with no text stays a string (""): the script was handed a
      // string and should not find a number in its place.
      const char* text = RValue_StringText(&args[i]);
      RValue copy;
      copy.flags = 0;
      RValue_InitString(&copy, text != nullptr ? text : "");
      queue->Enqueue(&copy);
      RValue_Free(&copy);
    } else {
      queue->Enqueue(&args[i]);
    }
  }
}

int32_t ScriptCallbacks_Pending() {
  MutexLock lock(CallbackLock());
  CDS_Queue* queue = Queue(false);
  DsLockScope structures;
  return queue != nullptr ? queue->Size() : 0;
}

void ScriptCallbacks_Process() {
  // Held through the calls: a callback that queues another re-enters the lock
  // on this thread, and its call runs in this same drain.
  MutexLock lock(CallbackLock());
  for (;;) {
    RValue head;
    RValue_MakeReal(&head, 0);
    {
      CDS_Queue* queue = Queue(false);
      DsLockScope structures;
      if (queue == nullptr || queue->Size() == 0 || !queue->Dequeue(&head)) return;
    }
    if (!IsNumber(&head) || RValue_ToReal(&head) < 0) {
      RValue_Free(&head);
      continue;
    }
    const int32_t script = RValue_ToInt32(&head);
    std::vector<RValue> arguments;
    {
      CDS_Queue* queue = Queue(false);
      DsLockScope structures;
      RValue count;
      RValue_MakeReal(&count, 0);
      if (queue == nullptr || !queue->Dequeue(&count)) return;
      const int32_t argc = IsNumber(&count) ? RValue_ToInt32(&count) : 0;
      RValue_Free(&count);
      for (int32_t i = 0; i < argc && queue->Size() > 0; ++i) {
        RValue value;
        RValue_MakeReal(&value, 0);
        queue->Dequeue(&value);
        arguments.push_back(value);
      }
    }
    ScriptArgumentList list{static_cast<int32_t>(arguments.size()), arguments.data()};
    RValue result;
    RValue_MakeReal(&result, 0);
    // The machine reports a script's own errors as it raises them; only a
    // script that is not there has nobody else to say so.
    if (!Script_Perform(script, nullptr, nullptr, list.count, &result, &list)) {
      char text[96];
      snprintf(text, sizeof text, "Script callback: there is no script %d", script);
      Error_Report(text, false);
    }
    RValue_Free(&result);
    for (RValue& v : arguments) RValue_Free(&v);
  }
}

void PauseEvent_Post() { g_pausePending = true; }

void PauseEvent_Set(bool paused) {
  if (paused) {
    g_pausePending = true;
    return;
  }
  g_pausePending = false;
  g_paused = false;
  // A runner in debug mode, or held by a debugger, stays paused.
  const CodeServiceHooks& services = Code_Services();
  bool debugger = services.debuggerConnected != nullptr && services.debuggerConnected();
  if (!g_CommandLine.debugMode && !debugger) Runner_Paused = false;
}

void PauseEvent_Update() {
  if (g_pausePending) {
    ReleaseConsole.Output("Pause event has been registered for this frame\n");
    g_paused = true;
    g_pausePending = false;
  } else if (g_paused) {
    ReleaseConsole.Output("Pause event has been unregistered\n");
    g_paused = false;
  }
}

bool PauseEvent_IsPaused() { return g_paused; }

void PauseFrameHook() {
  // This platform has no frame step of its own.
  AchievementCache_Process();
  PauseEvent_Update();
}

namespace zarq {

void F_OsIsPaused(RValue& result, CInstance*, CInstance*, int, Args) { SetReal(result, g_paused ? 1 : 0); }

void ScriptCallbacks_MakeLock() { CallbackLock(); }

}  // namespace zarq
