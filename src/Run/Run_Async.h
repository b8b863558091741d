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
// - The asynchronous map index is -1 outside an asynchronous event.
#pragma once

#include <cstdint>

struct Mutex;

constexpr int32_t REQUEST_RECEIVING = 3;
constexpr int32_t REQUEST_FINISHED = 7;

// One pending request of a producer. Producers derive from it (their own data
// follows) or fill the operations; the list owns the context once linked.
struct RequestContext {
  virtual ~RequestContext() = default;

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
  char* url = nullptr;  // not owned
  int32_t received = 0;
  int32_t expectedLength = 0;
};

// "HttpMutex", made on first use.
Mutex* Request_Mutex();
// Links a context at the head of the list (under the mutex).
void Request_Add(RequestContext* context);
// The id of the next context made: a counter over every context ever made,
// pseudo-requests included, read and advanced under the mutex.
int32_t Request_NextId();
RequestContext* Request_ListHead();
// Frees every context without an event (shutdown).
void Request_FreeAll();

// Posts an event that is ready now: the next asynchronous phase performs the
// Other event `event` with `map` as async_load, then frees the map.
void Async_PostEvent(int32_t map, int32_t event);

// The phase of the frame step.
void HandleAsyncEvents();
// Other event (7, subtype) on every instance that has it; only the
// asynchronous subtypes 60-64, 67 and 69-75 are performed.
void PerformAsyncEvent(int32_t subtype);
