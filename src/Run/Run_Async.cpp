// The asynchronous phase of the frame step and the global request list.
#include "Run/Run_Async.h"

#include "Code/Variable_GameLinks.h"
#include "Object/Object_Event.h"
#include "Run/Run_Services.h"
#include "Run/Run_Step.h"
#include "Support/Linux/Mutex.h"

namespace {

constexpr int32_t kHttpEvent = 62;

Mutex* g_requestMutex = nullptr;
RequestContext* g_requestHead = nullptr;

// The data-structure lock for the phase, released on every way out.
class DsLockHold {
 public:
  DsLockHold() {
    if (Run_FrameHooks().dsLock != nullptr) Run_FrameHooks().dsLock();
  }
  ~DsLockHold() {
    if (Run_FrameHooks().dsUnlock != nullptr) Run_FrameHooks().dsUnlock();
  }
  DsLockHold(const DsLockHold&) = delete;
  DsLockHold& operator=(const DsLockHold&) = delete;
};

uint64_t MapSerial(int32_t index) {
  return Run_FrameHooks().mapSerial != nullptr && index >= 0 ? Run_FrameHooks().mapSerial(index) : 0;
}

// Frees the map of the event that ran, while its slot still holds the map
// that was handed to the event, and clears async_load.
void FreeMap(uint64_t serial) {
  int32_t index = g_GameRun.asyncLoad;
  g_GameRun.asyncLoad = -1;
  if (index < 0 || Run_FrameHooks().mapDestroy == nullptr) return;
  if (MapSerial(index) != serial) return;
  Run_FrameHooks().mapDestroy(index);
}

// Frees the map even when the event leaves by an exception. The serial is
// taken once the map is known (Keep), before the event runs.
class MapRelease {
 public:
  MapRelease() = default;
  ~MapRelease() { FreeMap(serial_); }
  void Keep() { serial_ = MapSerial(g_GameRun.asyncLoad); }
  MapRelease(const MapRelease&) = delete;
  MapRelease& operator=(const MapRelease&) = delete;

 private:
  uint64_t serial_ = 0;
};

// Cleans up and frees an unlinked context on every way out of its completion.
class ContextRelease {
 public:
  explicit ContextRelease(RequestContext* context) : context_(context) {}
  ~ContextRelease() {
    if (context_->cleanup != nullptr) context_->cleanup(context_);
    delete context_;
  }
  ContextRelease(const ContextRelease&) = delete;
  ContextRelease& operator=(const ContextRelease&) = delete;

 private:
  RequestContext* context_;
};

void Finish(RequestContext* context) {
  ContextRelease release(context);
  g_GameRun.asyncLoad = -1;
  MapRelease map;
  if (context->complete != nullptr) {
    int32_t number = context->complete(context, context->userData, &g_GameRun.asyncLoad);
    map.Keep();
    if (number >= 60) PerformAsyncEvent(number);
  }
}

void ReportProgress(RequestContext* context) {
  g_GameRun.asyncLoad = -1;
  if (Run_FrameHooks().progressMap == nullptr) return;
  MapRelease release;
  g_GameRun.asyncLoad =
      Run_FrameHooks().progressMap(context->id, context->url, context->expectedLength, context->received);
  release.Keep();
  PerformAsyncEvent(kHttpEvent);
}

}  // namespace

Mutex* Request_Mutex() {
  if (g_requestMutex == nullptr) g_requestMutex = Mutex_New("HttpMutex");
  return g_requestMutex;
}

void Request_Add(RequestContext* context) {
  MutexLock lock(Request_Mutex());
  context->next = g_requestHead;
  g_requestHead = context;
}

void Request_Append(RequestContext* context) {
  MutexLock lock(Request_Mutex());
  context->next = nullptr;
  RequestContext** link = &g_requestHead;
  while (*link != nullptr) link = &(*link)->next;
  *link = context;
}

RequestContext* Request_ListHead() { return g_requestHead; }

namespace {
int32_t g_requestCounter = 0;
}  // namespace

int32_t Request_NextId() {
  MutexLock lock(Request_Mutex());
  return g_requestCounter++;
}

int32_t Request_PeekId() {
  MutexLock lock(Request_Mutex());
  return g_requestCounter;
}

void Request_FreeAll() {
  MutexLock lock(Request_Mutex());
  while (g_requestHead != nullptr) {
    RequestContext* context = g_requestHead;
    g_requestHead = context->next;
    if (context->cleanup != nullptr) context->cleanup(context);
    delete context;
  }
}

namespace {

// Hands the posted map to the event only while its slot still holds it: the
// game may have destroyed it (ds_map_destroy on a guessed index,
// ds_destroy_all) and made another that took the slot.
int32_t CompletePosted(RequestContext* context, void*, int32_t* mapIndex) {
  auto* posted = static_cast<PostedEvent*>(context);
  *mapIndex = posted->map >= 0 && MapSerial(posted->map) == posted->mapSerial ? posted->map : -1;
  return posted->event;
}

}  // namespace

RequestContext::~RequestContext() {
  if (headerMap < 0 || Run_FrameHooks().mapDestroy == nullptr) return;
  DsLockHold structures;
  if (MapSerial(headerMap) == headerSerial) Run_FrameHooks().mapDestroy(headerMap);
  headerMap = -1;
}

void Request_MakeHeaderMap(RequestContext* context) {
  if (Run_FrameHooks().mapCreate == nullptr) return;
  context->headerMap = Run_FrameHooks().mapCreate();
  context->headerSerial = MapSerial(context->headerMap);
}

void Async_Post(PostedEvent* posted, int32_t map, int32_t event) {
  // The id and the header map are taken under the list's lock, so posters on
  // other threads take them in the same order.
  MutexLock requests(Request_Mutex());
  posted->id = Request_NextId();
  Request_MakeHeaderMap(posted);
  posted->map = map;
  posted->mapSerial = MapSerial(map);
  posted->event = event;
  posted->state = REQUEST_FINISHED;
  posted->complete = CompletePosted;
  Request_Append(posted);
}

void Async_PostEvent(int32_t map, int32_t event) { Async_Post(new PostedEvent, map, event); }

void HandleAsyncEvents() {
  if (Run_FrameHooks().scriptCallbacks != nullptr) Run_FrameHooks().scriptCallbacks();
  if (Run_FrameHooks().httpPoll != nullptr) Run_FrameHooks().httpPoll();
  MutexLock requests(Request_Mutex());
  DsLockHold structures;
  static uint64_t walks = 0;
  const uint64_t walk = ++walks;
  RequestContext* previous = nullptr;
  for (RequestContext* context = g_requestHead; context != nullptr;) {
    if (!context->active) {
      previous = context;
      context = context->next;
      continue;
    }
    if (context->poll != nullptr) context->poll(context);
    if (context->state == REQUEST_FINISHED) {
      if (previous != nullptr) previous->next = context->next;
      else g_requestHead = context->next;
      Finish(context);
      // From the head again: an event just performed may have linked a request
      // there that is finished already (a save started in a Save-Load event),
      // and it is delivered in this phase whether or not a request still
      // waiting stands before the one delivered. The contexts before it are
      // polled again; a receiving one still reports its progress once.
      previous = nullptr;
      context = g_requestHead;
      continue;
    }
    if (context->state == REQUEST_RECEIVING && context->complete != nullptr && context->progressWalk != walk) {
      context->progressWalk = walk;
      ReportProgress(context);
    }
    previous = context;
    context = context->next;
  }
}

void PerformAsyncEvent(int32_t subtype) {
  bool performed = (subtype >= 60 && subtype <= 64) || subtype == 67 || (subtype >= 69 && subtype <= 75);
  if (!performed) return;
  uint64_t start = EventPass_Begin();
  EventPass_Walk(EVENT_OTHER, subtype, start,
                 [&](CInstance* instance) { PerformEvent(instance, instance, instance->i_objindex, EVENT_OTHER, subtype); });
}
