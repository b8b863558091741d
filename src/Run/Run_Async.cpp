// The asynchronous phase of the frame step and the global request list.
#include "Run/Run_Async.h"

#include <algorithm>
#include <vector>

#include "Code/Variable_GameLinks.h"
#include "Object/Object_Event.h"
#include "Run/Run_Services.h"
#include "Run/Run_Step.h"
#include "Support/Linux/Mutex.h"

namespace {

constexpr int32_t kHttpEvent = 62;

Mutex* g_requestMutex = nullptr;
RequestContext* g_requestHead = nullptr;
// Counts the links and the frees of contexts made outside the phase's own
// delivery, so that the phase knows when its order of the list is stale.
uint64_t g_linked = 0;
uint64_t g_freed = 0;
// The last place in the walk handed out (see RequestContext::place).
uint64_t g_places = 0;
// The phase's walk under way (0: none). A context linked during it counts as
// visited by it: what the delivered events start comes in a later step, or a
// game that saves again at each finished save would never end its frame.
uint64_t g_deliveringWalk = 0;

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
  if (context->place == 0) context->place = ++g_places;
  if (g_deliveringWalk != 0) context->walk = g_deliveringWalk;
  context->next = g_requestHead;
  g_requestHead = context;
  ++g_linked;
}

void Request_Append(RequestContext* context) {
  MutexLock lock(Request_Mutex());
  if (context->place == 0) context->place = ++g_places;
  if (g_deliveringWalk != 0) context->walk = g_deliveringWalk;
  context->next = nullptr;
  RequestContext** link = &g_requestHead;
  while (*link != nullptr) link = &(*link)->next;
  *link = context;
  ++g_linked;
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

uint64_t Request_ReservePlace() {
  MutexLock lock(Request_Mutex());
  return ++g_places;
}

void Request_FreeAll() {
  MutexLock lock(Request_Mutex());
  ++g_freed;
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

void Async_PostEventAt(int32_t map, int32_t event, uint64_t place) {
  auto* posted = new PostedEvent;
  posted->place = place;
  Async_Post(posted, map, event);
}

namespace {

// The active contexts not yet visited in this walk, oldest first: a context
// takes its place when it is linked, and an event posted for an answer takes
// the place its request reserved when it was made, so the place order is the
// order the requests were made (HTTP requests are linked at the head, posted
// events at the tail). Ids cannot give that order: an answer posted as an
// event takes its id only when it comes, after requests made later.
void WalkOrder(uint64_t walk, std::vector<RequestContext*>* order) {
  order->clear();
  for (RequestContext* c = g_requestHead; c != nullptr; c = c->next)
    if (c->active && c->walk != walk) order->push_back(c);
  std::stable_sort(order->begin(), order->end(),
                   [](const RequestContext* a, const RequestContext* b) { return a->place < b->place; });
}

void Unlink(RequestContext* context) {
  RequestContext** link = &g_requestHead;
  while (*link != nullptr && *link != context) link = &(*link)->next;
  if (*link != nullptr) *link = context->next;
}

}  // namespace

void HandleAsyncEvents() {
  if (Run_FrameHooks().scriptCallbacks != nullptr) Run_FrameHooks().scriptCallbacks();
  if (Run_FrameHooks().httpPoll != nullptr) Run_FrameHooks().httpPoll();
  MutexLock requests(Request_Mutex());
  DsLockHold structures;
  static uint64_t walks = 0;
  const uint64_t walk = ++walks;
  // Every context active when the walk begins is visited once, oldest first,
  // so results that are ready together reach the game in the order their
  // requests were made. A context linked by an event performed here (a save
  // started in a Save-Load event) is marked as visited and waits for the next
  // step; the order is taken again whenever code run here linked or freed
  // contexts, so no context is reached after it is gone.
  struct Delivering {
    explicit Delivering(uint64_t w) : outer(g_deliveringWalk) { g_deliveringWalk = w; }
    ~Delivering() { g_deliveringWalk = outer; }
    uint64_t outer;
    Delivering(const Delivering&) = delete;
    Delivering& operator=(const Delivering&) = delete;
  } delivering(walk);
  std::vector<RequestContext*> order;
  size_t at = 0;
  uint64_t linked = g_linked, freed = g_freed;
  WalkOrder(walk, &order);
  while (at < order.size()) {
    RequestContext* context = order[at++];
    context->walk = walk;
    if (!context->active) continue;
    if (context->poll != nullptr) context->poll(context);
    if (freed == g_freed) {
      if (context->state == REQUEST_FINISHED) {
        Unlink(context);
        Finish(context);
      } else if (context->state == REQUEST_RECEIVING && context->complete != nullptr) {
        ReportProgress(context);
      }
    }
    if (linked != g_linked || freed != g_freed) {
      linked = g_linked;
      freed = g_freed;
      WalkOrder(walk, &order);
      at = 0;
    }
  }
}

void PerformAsyncEvent(int32_t subtype) {
  bool performed = (subtype >= 60 && subtype <= 64) || subtype == 67 || (subtype >= 69 && subtype <= 75);
  if (!performed) return;
  uint64_t start = EventPass_Begin();
  EventPass_Walk(EVENT_OTHER, subtype, start,
                 [&](CInstance* instance) {
                   // Behind the room-change filter, as every pass of the step.
                   PerformEventObject(instance, instance, instance->i_objindex, EVENT_OTHER, subtype);
                 });
}
