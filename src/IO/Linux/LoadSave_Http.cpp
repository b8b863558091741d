// HTTP over libcurl's multi interface, several transfers at once.
//
// The back end holds the running contexts, each with its easy handle in the
// one multi handle. Contexts are never freed while they run: a context leaves
// the list only once finished, and it is finished only after its handle is
// gone (by the poll, by a result set by id, or at shutdown, which release the
// transfer first); a context deleted anyway takes its transfer with it.
#include "IO/Linux/LoadSave_Http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "Base/Console.h"
#include "Base/TextRoutines.h"
#include "Function/Function_Data_Structures.h"
#include "Platform/MemoryManager.h"
#include "Support/Linux/Mutex.h"
#include "Support/Support_Data_Structures.h"

namespace {

const char* const kSource = "Files/IO/Linux/LoadSave";
constexpr int32_t kResponseBufferStart = 0x20000;
constexpr int32_t kResponseGrowth = 0x20000;
// Past this a response is refused: the buffer's sizes are 32-bit and one
// server's endless answer must not take the machine's memory.
constexpr int64_t kResponseLimit = int64_t{1} << 30;
constexpr int32_t kStateQueuedWithBody = 8;
constexpr int32_t kStateQueued = 9;
// Transfers that run at once; later requests wait their turn in the list.
constexpr size_t kMaxTransfers = 8;

bool g_curlReady = false;
CURLM* g_multi = nullptr;
std::vector<HTTP_REQ_CONTEXT_LINUX*> g_running;
bool g_messages = false;
long g_connectSeconds = 15;
long g_stallSeconds = 30;
long g_transferSeconds = 60;

// Takes the context's transfer out of the multi handle and the running set.
void ReleaseTransfer(HTTP_REQ_CONTEXT_LINUX* context) {
  if (context->easy != nullptr) {
    if (g_multi != nullptr) curl_multi_remove_handle(g_multi, context->easy);
    curl_easy_cleanup(context->easy);
    context->easy = nullptr;
  }
  g_running.erase(std::remove(g_running.begin(), g_running.end(), context), g_running.end());
}

void ReleaseAllTransfers() {
  while (!g_running.empty()) ReleaseTransfer(g_running.back());
}

void ReleaseMulti() {
  if (g_multi != nullptr) curl_multi_cleanup(g_multi);
  g_multi = nullptr;
}

size_t WriteCallback(char* data, size_t size, size_t count, void* user) {
  auto* context = static_cast<HTTP_REQ_CONTEXT_LINUX*>(user);
  const size_t n = size * count;
  const int64_t needed = int64_t{context->received} + static_cast<int64_t>(n);
  if (needed + kResponseGrowth > kResponseLimit) {
    ReleaseConsole.Output("HTTP response from %s is larger than %lld bytes: transfer stopped\n", context->url,
                          static_cast<long long>(kResponseLimit - kResponseGrowth));
    return 0;  // libcurl ends the transfer with a write error
  }
  if (needed >= context->capacity) {
    // At least 128 KiB past the need, and at least double: growing by a fixed
    // step alone would copy a large body once per step (quadratic time, and
    // seconds of frozen frames for a body of a few tens of megabytes).
    const int64_t grown64 = std::max(needed + kResponseGrowth, int64_t{context->capacity} * 2);
    const int32_t grown = static_cast<int32_t>(std::min(grown64, kResponseLimit));
    auto* block = static_cast<uint8_t*>(MemoryManager_Alloc(static_cast<size_t>(grown), kSource, __LINE__, true));
    if (g_messages) ReleaseConsole.Output("Growing http buffer to %d bytes\n", grown);
    if (context->buffer != nullptr) memcpy(block, context->buffer, static_cast<size_t>(context->received));
    MemoryManager_Free(context->buffer);
    context->buffer = block;
    context->capacity = grown;
  }
  memcpy(context->buffer + context->received, data, n);
  context->received = static_cast<int32_t>(needed);
  return n;
}

size_t HeaderCallback(char* data, size_t size, size_t count, void* user) {
  auto* context = static_cast<HTTP_REQ_CONTEXT_LINUX*>(user);
  const size_t n = size * count;
  if (context->responseHeaderLength + n > static_cast<size_t>(kResponseLimit)) return 0;
  MemoryManager_ReallocPtr(reinterpret_cast<void**>(&context->responseHeaders),
                           context->responseHeaderLength + n + 1, kSource, __LINE__);
  memcpy(context->responseHeaders + context->responseHeaderLength, data, n);
  context->responseHeaderLength += n;
  context->responseHeaders[context->responseHeaderLength] = '\0';
  return n;
}

void FailToStart(HTTP_REQ_CONTEXT_LINUX* context) {
  if (g_messages) ReleaseConsole.Output("Error starting http request\n");
  context->state = REQUEST_FINISHED;
  context->status = 0;
  if (!g_running.empty()) return;
  ReleaseConsole.Output("done 1\n");
  ReleaseMulti();
}

void StartRequest(HTTP_REQ_CONTEXT_LINUX* context) {
  if (!g_curlReady) {
    curl_global_init(CURL_GLOBAL_ALL);
    g_curlReady = true;
  }
  if (g_multi == nullptr) g_multi = curl_multi_init();
  CURL* easy = g_multi != nullptr ? curl_easy_init() : nullptr;
  if (easy == nullptr) {
    FailToStart(context);
    return;
  }
  context->easy = easy;
  curl_easy_setopt(easy, CURLOPT_URL, context->url != nullptr ? context->url : "");
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, WriteCallback);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, context);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, HeaderCallback);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, context);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, "libcurl-agent/1.0");
  if (context->bodyLength > 0) {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(context->bodyLength));
    curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, context->buffer);
  }
  curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, context->method != nullptr ? context->method : "GET");
  if (context->headerList != nullptr) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, context->headerList);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, g_connectSeconds);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, g_stallSeconds);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT, g_transferSeconds);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  if (curl_multi_add_handle(g_multi, easy) != CURLM_OK) {
    curl_easy_cleanup(easy);
    context->easy = nullptr;
    FailToStart(context);
    return;
  }
  context->state = 1;
  g_running.push_back(context);
}

// The oldest waiting request: the last one in the list, since requests are
// linked at the head.
HTTP_REQ_CONTEXT_LINUX* NextQueued() {
  HTTP_REQ_CONTEXT_LINUX* found = nullptr;
  for (RequestContext* c = Request_ListHead(); c != nullptr; c = c->next) {
    if (!c->active || (c->state != kStateQueuedWithBody && c->state != kStateQueued)) continue;
    if (auto* http = dynamic_cast<HTTP_REQ_CONTEXT_LINUX*>(c)) found = http;
  }
  return found;
}

// Starts the new context at once when a transfer is free, else queues it.
int32_t Submit(HTTP_REQ_CONTEXT_LINUX* context) {
  MutexLock requests(Request_Mutex());
  const int32_t id = context->id;
  if (g_running.size() < kMaxTransfers) StartRequest(context);
  else context->state = context->bodyLength > 0 ? kStateQueuedWithBody : kStateQueued;
  return id;
}

// A transfer libcurl reports done: status, headers, and the end of its handle.
// A transfer that failed (refused, timed out, cut off) keeps no body, so a
// partial answer is never taken for a whole one.
void Finish(HTTP_REQ_CONTEXT_LINUX* done, CURLcode result) {
  long code = 0;
  curl_easy_getinfo(done->easy, CURLINFO_RESPONSE_CODE, &code);
  done->status = static_cast<int32_t>(code);
  if (result != CURLE_OK) {
    done->status = 0;
    done->received = 0;
    ReleaseConsole.Output("HTTP request %s failed: %s\n", done->url, curl_easy_strerror(result));
  }
  HttpRequest_ParseHeaders(done, done->responseHeaders);
  ReleaseTransfer(done);
  done->state = REQUEST_FINISHED;
}

}  // namespace

HTTP_REQ_CONTEXT_LINUX::HTTP_REQ_CONTEXT_LINUX(const char* text, const char* verb, char* headerText,
                                               int32_t bufferSize, RequestCompletion completion,
                                               RequestCleanup cleanupFunction, void* data, const void* body,
                                               int32_t length)
    : HTTP_REQ_CONTEXT(text, bufferSize, completion, cleanupFunction, data, false) {
  method = Text_Duplicate(verb);
  if (headerText != nullptr) {
    char* line = headerText;
    while (*line != '\0') {
      line += strspn(line, "\r\n");
      if (*line == '\0') break;
      const size_t span = strcspn(line, "\r\n");
      const bool last = line[span] == '\0';
      line[span] = '\0';
      headerList = curl_slist_append(headerList, line);
      if (last) break;
      line += span + 1;
    }
  }
  if (body == nullptr) length = 0;
  else if (length < 0) length = static_cast<int32_t>(strlen(static_cast<const char*>(body)));
  if (length > capacity) {
    MemoryManager_Free(buffer);
    buffer = static_cast<uint8_t*>(MemoryManager_Alloc(static_cast<size_t>(length), kSource, __LINE__, false));
    capacity = length;
  }
  if (length > 0) memcpy(buffer, body, static_cast<size_t>(length));
  bodyLength = length;
}

HTTP_REQ_CONTEXT_LINUX::~HTTP_REQ_CONTEXT_LINUX() {
  ReleaseTransfer(this);
  MemoryManager_Free(method);
  MemoryManager_Free(responseHeaders);
  curl_slist_free_all(headerList);
}

int32_t Http_Get(const char* url, RequestCompletion complete, RequestCleanup cleanup, void* userData) {
  return Submit(new HTTP_REQ_CONTEXT_LINUX(url, "GET", nullptr, kResponseBufferStart, complete, cleanup, userData,
                                           nullptr, 0));
}

int32_t Http_Post(const char* url, const char* body, RequestCompletion complete, RequestCleanup cleanup,
                  void* userData) {
  return Submit(new HTTP_REQ_CONTEXT_LINUX(url, "POST", nullptr, kResponseBufferStart, complete, cleanup, userData,
                                           body, -1));
}

int32_t Http_Request(const char* url, const char* method, char* headerText, const void* body,
                     RequestCompletion complete, RequestCleanup cleanup, void* userData, int32_t bodyLength) {
  return Submit(new HTTP_REQ_CONTEXT_LINUX(url, method, headerText, kResponseBufferStart, complete, cleanup,
                                           userData, body, bodyLength));
}

void Http_Poll() {
  MutexLock requests(Request_Mutex());
  if (g_running.empty()) return;
  int running = 0;
  curl_multi_perform(g_multi, &running);
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(g_multi, &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    for (HTTP_REQ_CONTEXT_LINUX* context : g_running) {
      if (context->easy != message->easy_handle) continue;
      // The message points into the handle: read it before the handle goes.
      Finish(context, message->data.result);
      break;
    }
  }
  while (g_running.size() < kMaxTransfers) {
    HTTP_REQ_CONTEXT_LINUX* next = NextQueued();
    if (next == nullptr) break;
    StartRequest(next);
  }
  if (!g_running.empty()) return;
  ReleaseConsole.Output("done 1\n");
  ReleaseMulti();
}

void HttpRequest_ParseHeaders(HTTP_REQ_CONTEXT* context, const char* headerText) {
  if (headerText == nullptr) return;
  DsLockScope structures;
  const char* line = headerText;
  while (*line != '\0') {
    line += strspn(line, "\r\n");
    const size_t span = strcspn(line, "\r\n");
    if (span == 0) break;
    const char* end = line + span;
    const char* colon = nullptr;
    for (const char* p = line; p + 1 < end; ++p)
      if (p[0] == ':' && p[1] == ' ') {
        colon = p;
        break;
      }
    if (colon != nullptr) {
      char* key = static_cast<char*>(MemoryManager_Alloc(span + 1, kSource, __LINE__, false));
      memcpy(key, line, span);
      key[span] = '\0';
      key[colon - line] = '\0';
      DSMap_AddStringLocked(context->headerMap, key, key + (colon - line) + 2);
      MemoryManager_Free(key);
    }
    line = end;
  }
}

void Http_SetResultById(const char* text, int32_t status, int32_t id) {
  MutexLock requests(Request_Mutex());
  for (RequestContext* c = Request_ListHead(); c != nullptr; c = c->next) {
    if (c->id != id) continue;
    // A transfer still running for it ends here: the result is given.
    if (auto* http = dynamic_cast<HTTP_REQ_CONTEXT_LINUX*>(c)) ReleaseTransfer(http);
    c->state = REQUEST_FINISHED;
    c->status = status;
    if (text == nullptr) continue;
    const int32_t length = static_cast<int32_t>(strlen(text)) + 1;
    if (length > c->capacity) {
      MemoryManager_Free(c->buffer);
      c->buffer = static_cast<uint8_t*>(MemoryManager_Alloc(static_cast<size_t>(length), kSource, __LINE__, false));
      c->capacity = length;
    }
    memcpy(c->buffer, text, static_cast<size_t>(length));
    c->received = length;
  }
}

void Http_Shutdown() {
  if (!g_curlReady) return;
  ReleaseConsole.Output("done 1\n");
  {
    MutexLock requests(Request_Mutex());
    ReleaseAllTransfers();
    ReleaseMulti();
  }
  curl_global_cleanup();
  g_curlReady = false;
}

void Http_SetMessages(bool on) { g_messages = on; }

void Http_SetTimeouts(int32_t connectSeconds, int32_t stallSeconds) {
  g_connectSeconds = connectSeconds;
  g_stallSeconds = stallSeconds;
}

void Http_SetTransferLimit(int32_t seconds) { g_transferSeconds = seconds > 0 ? seconds : 0; }

int32_t Http_TransferLimit() { return static_cast<int32_t>(g_transferSeconds); }

bool Http_Busy() { return !g_running.empty(); }

size_t Http_RunningCount() { return g_running.size(); }
