// Request contexts with a result (HTTP and its kin) and the posters through
// which any subsystem hands a finished result to the next asynchronous phase.
//
// Invariants:
// - A context is made and linked under "HttpMutex" and then "DsMutex", never
//   the other way round, so a poster may run on any thread.
// - Its id comes from the one counter of every request context, pseudo-
//   requests included.
// - Its header map and a posted buffer are freed only while their slots still
//   hold what the context made (map serial, buffer generation): event code
//   may destroy them and a new structure may take the same index.
#pragma once

#include <cstdint>

#include "Run/Run_Async.h"

class HTTP_REQ_CONTEXT : public RequestContext {
 public:
  // A context in state 1 with a buffer of `bufferSize` bytes set to 0xFF
  // (none for 0), its own copy of the url and a new header map; linked at the
  // tail with `append` (when the list is not empty), else at the head.
  HTTP_REQ_CONTEXT(const char* url, int32_t bufferSize, RequestCompletion complete, RequestCleanup cleanup,
                   void* userData, bool append);
  ~HTTP_REQ_CONTEXT() override;
  HTTP_REQ_CONTEXT(const HTTP_REQ_CONTEXT&) = delete;
  HTTP_REQ_CONTEXT& operator=(const HTTP_REQ_CONTEXT&) = delete;
};

// As Async_PostEvent; the buffer is deleted after the event (while its slot
// still holds the buffer that was posted).
void Async_PostEventWithBuffer(int32_t map, int32_t buffer, int32_t event);
// A finished pseudo-request with the caller's completion and no clean-up,
// linked at the head.
void Async_PostCustom(RequestCompletion complete, void* userData);
