// Request contexts with a result and the posters of finished results.
#include "IO/Linux/LoadSave_Request.h"

#include <cstring>

#include "Base/TextRoutines.h"
#include "Buffer/Buffer_Manager.h"
#include "Function/Function_Data_Structures.h"
#include "Platform/MemoryManager.h"
#include "Support/Linux/Mutex.h"
#include "Support/Support_Data_Structures.h"

namespace {

// Makes request contexts that own a buffer, a url copy and a header map, and wraps results that
// are already finished as contexts, so that both kinds go through the one request list. The
// constructor links the context itself, while the posters allocate one, fill it in and hand it
// over. A posted buffer is remembered by index and generation, and its clean-up needs both.
const char* const kSource = "Files/IO/LoadSaveFOpen";

}  // namespace

HTTP_REQ_CONTEXT::HTTP_REQ_CONTEXT(const char* text, int32_t bufferSize, RequestCompletion completion,
                                   RequestCleanup cleanupFunction, void* data, bool append) {
  MutexLock requests(Request_Mutex());
  DsLockScope structures;
  if (bufferSize > 0) {
    buffer = static_cast<uint8_t*>(MemoryManager_Alloc(static_cast<size_t>(bufferSize), kSource, __LINE__, false));
    memset(buffer, 0xFF, static_cast<size_t>(bufferSize));
    capacity = bufferSize;
  }
  received = 0;
  expectedLength = -1;
  state = 1;
  active = true;
  // The context is linked before its url, id and map are set; the request mutex held since the top
  // keeps other holders of it from meeting the half-filled entry.
  if (append && Request_ListHead() != nullptr) Request_Append(this);
  else Request_Add(this);
  complete = completion;
  cleanup = cleanupFunction;
  userData = data;
  url = Text_Duplicate(text);
  id = Request_NextId();
  status = 200;
  headerMap = DSMap_Create();
  headerSerial = DSMap_Serial(headerMap);
}

HTTP_REQ_CONTEXT::~HTTP_REQ_CONTEXT() {
  MutexLock requests(Request_Mutex());
  MemoryManager_Free(buffer);
  MemoryManager_Free(url);
  buffer = nullptr;
  url = nullptr;
  DsLockScope structures;
  DSMap_DestroyOwned(headerMap, headerSerial);
  headerMap = -1;
}

namespace {

struct PostedBufferEvent : PostedEvent {
  int32_t bufferId = -1;
  uint32_t generation = 0;
};

void FreePostedBuffer(RequestContext* context) {
  // The cast holds only for a PostedBufferEvent, so this clean-up may be set on no other kind of
  // context.
  auto* posted = static_cast<PostedBufferEvent*>(context);
  if (posted->bufferId >= 0) Buffer_FreeOwned(posted->bufferId, posted->generation);
}

}  // namespace

void Async_PostEventWithBuffer(int32_t map, int32_t buffer, int32_t event) {
  auto* posted = new PostedBufferEvent;
  posted->bufferId = buffer;
  posted->generation = Buffer_Generation(buffer);
  posted->cleanup = FreePostedBuffer;
  Async_Post(posted, map, event);
}

void Async_PostCustom(RequestCompletion completion, void* data) {
  auto* posted = new RequestContext;
  posted->id = Request_NextId();
  posted->state = REQUEST_FINISHED;
  posted->complete = completion;
  posted->userData = data;
  // Linked last: the context is already marked finished, so it must be complete once the list can
  // hand it out.
  Request_Add(posted);
}
