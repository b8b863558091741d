// Asynchronous events: results that arrive outside the frame (HTTP transfers,
// dialogs, saved files, audio, game pads, platform services) wait as request
// contexts on one global list until the asynchronous phase of the frame step
// finds them finished. Each finished context produces its event number and
// map; the Other event of that number runs on every instance that has it with
// the map as async_load, then the map and the context are freed.
//
// Invariants:
// - The list is read and changed only with "HttpMutex" held, and during the
//   phase also "DsMutex" (always in that order). Both are released on every
//   way out of the phase, an exception thrown by an event included.
// - A context is unlinked before its completion runs, so an event that ends
//   the phase early never sees it again.
// - The phase visits the contexts oldest first (by id, which counts every
//   context made), so results ready together come in the order made.
// - A context linked while the phase delivers (a save started in a Save-Load
//   event) waits for the next phase.
// - The asynchronous map index is -1 outside an asynchronous event.
// - A map handed to an event is freed afterwards only while its slot still
//   holds the same map (same serial): event code that destroyed it and made
//   another, which took the slot, keeps the new one.
#pragma once

#include <cstdint>

struct Mutex;

constexpr int32_t REQUEST_RECEIVING = 3;
constexpr int32_t REQUEST_FINISHED = 7;

// One pending request of a producer. Producers derive from it (their own data
// follows) or fill the operations; the list owns the context once linked.
struct RequestContext {
  // Frees the header map while its slot still holds it.
  virtual ~RequestContext();

  RequestContext* next = nullptr;
  bool active = true;
  int32_t state = 0;
  // Each optional. Completion returns the event number (60 or more performs
  // it) and may store a map index in *mapIndex.
  void (*poll)(RequestContext* context) = nullptr;
  int32_t (*complete)(RequestContext* context, void* userData, int32_t* mapIndex) = nullptr;
  void (*cleanup)(RequestContext* context) = nullptr;
  void* userData = nullptr;
  int32_t id = 0;
  char* url = nullptr;  // owned by the producer that set it
  int32_t received = 0;
  int32_t expectedLength = 0;
  // The transfer's result, for producers that carry one (HTTP): the status
  // (200 until a transfer sets it), the response-header map with its serial,
  // and the response bytes (`received` of `capacity` used).
  int32_t status = 200;
  int32_t headerMap = -1;
  uint64_t headerSerial = 0;
  uint8_t* buffer = nullptr;
  int32_t capacity = 0;
  // The phase's walk that last visited this context, or during which it
  // was linked (it comes in the walk after).
  uint64_t walk = 0;
  // Its place in the phase's walk: taken when it is linked, or earlier, when
  // the request was made, for an event posted once its answer comes
  // (Request_ReservePlace).
  uint64_t place = 0;
};

using RequestCompletion = int32_t (*)(RequestContext* context, void* userData, int32_t* mapIndex);
using RequestCleanup = void (*)(RequestContext* context);

// "HttpMutex", made on first use.
Mutex* Request_Mutex();
// Links a context at the head of the list (under the mutex).
void Request_Add(RequestContext* context);
// Links a context at the tail, after every context linked before it.
void Request_Append(RequestContext* context);
// The id of the next context made: a counter over every context ever made,
// pseudo-requests included, read and advanced under the mutex.
int32_t Request_NextId();
// The id the next context will get, without taking it.
int32_t Request_PeekId();
// A place in the asynchronous phase's order, taken now for an event that
// will be posted later (Async_PostEventAt): results ready together reach the
// game in the order the game asked for them, not in the order they came.
uint64_t Request_ReservePlace();
RequestContext* Request_ListHead();
// Frees every context without an event (shutdown).
void Request_FreeAll();
// Gives a context its header map. Every pending result holds one map slot
// while it waits, as an HTTP request does for its response headers, so the
// maps a game makes meanwhile get the same indices whatever kind of result
// is pending. Freed with the context.
void Request_MakeHeaderMap(RequestContext* context);

// Posts an event that is ready now: the next asynchronous phase performs the
// Other event `event` with `map` as async_load, then frees the map. Events
// posted one after another are performed in posting order. Safe on any thread.
void Async_PostEvent(int32_t map, int32_t event);
// As Async_PostEvent, performed in the place taken by Request_ReservePlace
// when the request was made (0: a new place, as Async_PostEvent).
void Async_PostEventAt(int32_t map, int32_t event, uint64_t place);

// A finished request that carries one event and its map: what Async_PostEvent
// links, and the base of posters that carry more (a buffer).
struct PostedEvent : RequestContext {
  int32_t map = -1;
  uint64_t mapSerial = 0;
  int32_t event = 0;
};
// Fills the record, gives it the next id and links it at the tail (in the
// record's place when it has one already).
void Async_Post(PostedEvent* posted, int32_t map, int32_t event);

// The phase of the frame step.
void HandleAsyncEvents();
// Other event (7, subtype) on every instance that has it; only the
// asynchronous subtypes 60-64, 67 and 69-75 are performed.
void PerformAsyncEvent(int32_t subtype);
