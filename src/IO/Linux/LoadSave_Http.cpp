// HTTP over libcurl's multi interface, several transfers at once.
//
// The back end holds the running contexts, each with its easy handle in the
// one multi handle, and counts them per server (the addresses a URL's name
// resolves to, and its port, however the server is named: "localhost" and
// 127.0.0.1 on one port are one server): a waiting request starts only while
// its own server runs fewer than four, or none, so one server's stalled or
// slow transfers leave the other servers' turns alone. Among the requests
// that may start, the oldest starts first; results that finish in the same
// step reach the game oldest first (the asynchronous phase walks them by id).
// Contexts are never freed while they run: a context leaves the list only once finished, and it is finished only
// after its handle is gone (by the poll, by a result set by id, or at
// shutdown, which release the transfer first); a context deleted anyway
// takes its transfer, and the file it was writing, with it.
#include "IO/Linux/LoadSave_Http.h"

#include <curl/curl.h>
#include <netdb.h>
#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <atomic>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "Base/Console.h"
#include "Base/TextRoutines.h"
#include "Function/Function_Data_Structures.h"
#include "IO/LoadSave.h"
#include "Platform/MemoryManager.h"
#include "Support/Linux/Mutex.h"
#include "Support/Support_Data_Structures.h"

namespace {

const char* const kSource = "Files/IO/Linux/LoadSave";
constexpr int32_t kResponseBufferStart = 0x20000;
constexpr int32_t kResponseGrowth = 0x20000;
constexpr int32_t kStateQueuedWithBody = 8;
constexpr int32_t kStateQueued = 9;
// Transfers that run at once, in all and to one server; later requests wait
// their turn in the list. A server with nothing running may start one past
// the eight, so servers that stall cannot hold up another, up to a ceiling
// that keeps the sockets bounded.
constexpr size_t kMaxTransfers = 8;
constexpr size_t kMaxTransfersPerServer = 4;
constexpr size_t kMaxTransfersAtAll = 64;
// Name lookups that run at once; a resolver that never answers holds no more.
constexpr size_t kMaxLookupThreads = 8;

}  // namespace

// A name's lookup, run on a thread of its own so that the frame never waits
// for it. What the thread fills in is shared with it, so the thread frees the
// answer itself if the lookup is dropped first. A lookup whose request went
// (owner null) stays in the list while its thread runs, so that at most a few
// threads run at once; later lookups wait in the list.
struct HttpLookupAnswer {
  std::atomic<bool> done{false};
  int error = 0;
  addrinfo* result = nullptr;
  ~HttpLookupAnswer() {
    if (result != nullptr) freeaddrinfo(result);
  }
};

struct HttpLookup {
  std::string name;
  std::shared_ptr<HttpLookupAnswer> answer;
  bool started = false;
  HTTP_REQ_CONTEXT_LINUX* owner = nullptr;
};

namespace {

std::vector<HttpLookup*> g_lookups;
size_t g_lookupThreads = 0;  // lookups in the list whose thread was started
bool g_curlReady = false;
CURLM* g_multi = nullptr;
std::vector<HTTP_REQ_CONTEXT_LINUX*> g_running;
bool g_messages = false;
long g_connectSeconds = 15;
long g_stallSeconds = 30;
long g_transferSeconds = 60;
int64_t g_memoryLimit = kHttpMemoryLimit;
int64_t g_fileLimit = kHttpFileLimit;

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

void FreeLookup(HttpLookup* lookup);

// Lookups still waiting or running at the end are dropped: one not started
// never starts, and a running thread frees its own answer when it ends.
void ReleaseLookups() {
  for (HttpLookup* lookup : std::vector<HttpLookup*>(g_lookups)) {
    if (lookup->owner != nullptr) lookup->owner->lookup = nullptr;
    lookup->owner = nullptr;
    FreeLookup(lookup);
  }
}

void ReleaseMulti() {
  if (g_multi != nullptr) curl_multi_cleanup(g_multi);
  g_multi = nullptr;
}

int64_t LimitOf(const HTTP_REQ_CONTEXT_LINUX* context) {
  return context->file != nullptr ? g_fileLimit : g_memoryLimit;
}

// Stops a body past the limit, and one announced past it before any byte
// is kept; false when the transfer is to stop.
bool WithinLimit(HTTP_REQ_CONTEXT_LINUX* context, int64_t needed) {
  const int64_t limit = LimitOf(context);
  curl_off_t announced = -1;
  if (context->received == 0) curl_easy_getinfo(context->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  if (needed <= limit && announced <= limit) return true;
  ReleaseConsole.Output("HTTP response from %s is larger than %lld bytes: transfer stopped\n", context->url,
                        static_cast<long long>(limit));
  return false;
}

// Makes room for `needed` bytes and the byte after them. An announced length
// sizes the buffer once, so a large body is never copied; otherwise at least
// 128 KiB past the need and at least double: growing by a fixed step alone
// would copy a large body once per step.
void Reserve(HTTP_REQ_CONTEXT_LINUX* context, int64_t needed) {
  if (needed < context->capacity) return;
  curl_off_t announced = -1;
  curl_easy_getinfo(context->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  int64_t grown = std::max(needed + kResponseGrowth, int64_t{context->capacity} * 2);
  if (announced >= needed) grown = announced + 1;
  grown = std::min(grown, LimitOf(context) + 1);
  auto* block = static_cast<uint8_t*>(MemoryManager_Alloc(static_cast<size_t>(grown), kSource, __LINE__, false));
  if (g_messages) ReleaseConsole.Output("Growing http buffer to %d bytes\n", static_cast<int32_t>(grown));
  if (context->buffer != nullptr) memcpy(block, context->buffer, static_cast<size_t>(context->received));
  MemoryManager_Free(context->buffer);
  context->buffer = block;
  context->capacity = static_cast<int32_t>(grown);
}

size_t WriteCallback(char* data, size_t size, size_t count, void* user) {
  auto* context = static_cast<HTTP_REQ_CONTEXT_LINUX*>(user);
  const size_t n = size * count;
  const int64_t needed = int64_t{context->received} + static_cast<int64_t>(n);
  if (!WithinLimit(context, needed)) return 0;  // libcurl ends the transfer with a write error
  if (context->file != nullptr) {
    if (context->file->fd < 0 || !File_WriteReplacing(context->file, data, n)) {
      ReleaseConsole.Output("HTTP response from %s: %s: %s\n", context->url, context->filePath, strerror(errno));
      return 0;
    }
  } else {
    Reserve(context, needed);
    memcpy(context->buffer + context->received, data, n);
  }
  context->received = static_cast<int32_t>(needed);
  return n;
}

size_t HeaderCallback(char* data, size_t size, size_t count, void* user) {
  auto* context = static_cast<HTTP_REQ_CONTEXT_LINUX*>(user);
  const size_t n = size * count;
  // Every line costs the frame that reads it, kept or not: a reply that
  // never stops sending lines would hold the frames as long as it likes.
  if (++context->headerLines > kHttpHeaderLineLimit) {
    ReleaseConsole.Output("HTTP response from %s has more than %d header lines: transfer stopped\n", context->url,
                          kHttpHeaderLineLimit);
    return 0;  // libcurl ends the transfer with a write error
  }
  // libcurl hands over a chunked reply's trailer lines here too, after the
  // blank line that ends the header block; a status line alone begins a new
  // block (after an interim reply), so only lines before a block's end count.
  const bool statusLine = n >= 5 && memcmp(data, "HTTP/", 5) == 0;
  if (context->headerBlockEnded && !statusLine) return n;
  context->headerBlockEnded = (n == 2 && memcmp(data, "\r\n", 2) == 0) || (n == 1 && data[0] == '\n');
  if (context->responseHeaderLength + n > static_cast<size_t>(kHttpMemoryLimit)) return 0;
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
  // A file is opened when its transfer starts, so waiting requests hold none;
  // one that cannot be opened (it names why) sends nothing.
  if (context->file != nullptr && context->file->fd < 0 &&
      !File_BeginReplacing(context->filePath, context->file, "http_get_file")) {
    FailToStart(context);
    return;
  }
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
  if (context->pinned != nullptr) curl_easy_setopt(easy, CURLOPT_RESOLVE, context->pinned);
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

// Whether two requests go to one server: an address in common and the same
// port; by name and port when either has no address known.
bool SameServer(const HTTP_REQ_CONTEXT_LINUX* a, const HTTP_REQ_CONTEXT_LINUX* b) {
  if (a->port != b->port) return false;
  if (a->addresses.empty() || b->addresses.empty()) {
    if (a->hostName == nullptr || b->hostName == nullptr) return a->hostName == b->hostName;
    return strcmp(a->hostName, b->hostName) == 0;
  }
  for (const std::string& address : a->addresses)
    if (std::find(b->addresses.begin(), b->addresses.end(), address) != b->addresses.end()) return true;
  return false;
}

size_t RunningTo(const HTTP_REQ_CONTEXT_LINUX* context) {
  size_t n = 0;
  for (const HTTP_REQ_CONTEXT_LINUX* c : g_running) n += SameServer(c, context) ? 1 : 0;
  return n;
}

bool MayStart(const HTTP_REQ_CONTEXT_LINUX* context) {
  if (!context->resolved || g_running.size() >= kMaxTransfersAtAll) return false;
  const size_t same = RunningTo(context);
  return same == 0 || (g_running.size() < kMaxTransfers && same < kMaxTransfersPerServer);
}

// The oldest waiting request that may start now: the last such one in the
// list, since requests are linked at the head.
HTTP_REQ_CONTEXT_LINUX* NextQueued() {
  HTTP_REQ_CONTEXT_LINUX* found = nullptr;
  for (RequestContext* c = Request_ListHead(); c != nullptr; c = c->next) {
    if (!c->active || (c->state != kStateQueuedWithBody && c->state != kStateQueued)) continue;
    auto* http = dynamic_cast<HTTP_REQ_CONTEXT_LINUX*>(c);
    if (http != nullptr && MayStart(http)) found = http;
  }
  return found;
}

// The numeric form of an address, as libcurl is given it ("[...]" for IPv6).
std::string AddressText(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address->sa_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
  else if (address->sa_family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
  else
    return "";
  return address->sa_family == AF_INET6 ? "[" + std::string(text) + "]" : std::string(text);
}

// Takes the addresses of a finished lookup; those of a name are pinned for
// libcurl, which then looks up nothing itself during the frame.
void TakeAddresses(HTTP_REQ_CONTEXT_LINUX* context, const addrinfo* found, bool pin) {
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    std::string text = AddressText(a->ai_addr);
    if (!text.empty() && std::find(context->addresses.begin(), context->addresses.end(), text) == context->addresses.end())
      context->addresses.push_back(text);
  }
  context->resolved = true;
  if (!pin || context->addresses.empty() || context->hostName == nullptr) return;
  std::string entry = std::string(context->hostName) + ":" + std::to_string(context->port) + ":";
  for (size_t i = 0; i < context->addresses.size(); ++i) entry += (i > 0 ? "," : "") + context->addresses[i];
  context->pinned = curl_slist_append(context->pinned, entry.c_str());
}

void FreeLookup(HttpLookup* lookup) {
  if (lookup->started) --g_lookupThreads;
  g_lookups.erase(std::remove(g_lookups.begin(), g_lookups.end(), lookup), g_lookups.end());
  delete lookup;
}

// Runs the lookup on a thread of its own; false when no thread can be made.
bool StartLookupThread(HttpLookup* lookup) {
  try {
    std::thread([name = lookup->name, answer = lookup->answer] {
      addrinfo hints{};
      hints.ai_socktype = SOCK_STREAM;
      hints.ai_flags = AI_ADDRCONFIG;
      answer->error = getaddrinfo(name.c_str(), nullptr, &hints, &answer->result);
      answer->done.store(true, std::memory_order_release);
    }).detach();
  } catch (const std::system_error&) {
    return false;
  }
  lookup->started = true;
  ++g_lookupThreads;
  return true;
}

// Reads the URL's name and port; a numeric address is taken at once, a name
// is looked up off the frame. A URL libcurl cannot read needs no lookup; its
// transfer fails at once.
void BeginLookup(HTTP_REQ_CONTEXT_LINUX* context) {
  const std::string url = context->url != nullptr ? context->url : "";
  context->resolved = true;
  std::string name;
  if (CURLU* parts = curl_url()) {
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_set(parts, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(parts, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(parts, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
      name = host;
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
      context->port = atoi(port);
    }
    curl_free(host);
    curl_free(port);
    curl_url_cleanup(parts);
  }
  if (name.empty()) return;
  if (name.size() > 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
  context->hostName = Text_Duplicate(name.c_str());
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST;
  addrinfo* numeric = nullptr;
  if (getaddrinfo(name.c_str(), nullptr, &hints, &numeric) == 0) {
    TakeAddresses(context, numeric, false);
    freeaddrinfo(numeric);
    return;
  }
  auto* lookup = new HttpLookup;
  lookup->name = name;
  lookup->answer = std::make_shared<HttpLookupAnswer>();
  if (g_lookupThreads < kMaxLookupThreads && !StartLookupThread(lookup) && g_lookupThreads == 0) {
    delete lookup;  // libcurl resolves it itself; it counts by name
    return;
  }
  lookup->owner = context;
  context->lookup = lookup;
  context->resolved = false;
  g_lookups.push_back(lookup);
}

// Hands every finished lookup's addresses to its request, and starts the
// waiting lookups, oldest first, as threads come free.
void PollLookups() {
  for (size_t i = g_lookups.size(); i-- > 0;) {
    HttpLookup* lookup = g_lookups[i];
    if (!lookup->started || !lookup->answer->done.load(std::memory_order_acquire)) continue;
    if (lookup->owner != nullptr) {
      lookup->owner->lookup = nullptr;
      if (lookup->answer->error == 0) TakeAddresses(lookup->owner, lookup->answer->result, true);
      lookup->owner->resolved = true;
    }
    FreeLookup(lookup);
  }
  for (size_t i = 0; i < g_lookups.size() && g_lookupThreads < kMaxLookupThreads; ++i) {
    HttpLookup* lookup = g_lookups[i];
    if (lookup->started || (lookup->owner != nullptr && StartLookupThread(lookup))) continue;
    if (lookup->owner != nullptr) {  // no thread to be had: libcurl resolves it
      lookup->owner->lookup = nullptr;
      lookup->owner->resolved = true;
    }
    FreeLookup(lookup);
    --i;
  }
}

// Starts the new context at once when its server is known and has a
// transfer free, else queues it. An older request still waiting is either
// waiting for its name or for a server that has none free, which holds the
// new one too when it goes there, so starting it passes no request of its
// own server.
int32_t Submit(HTTP_REQ_CONTEXT_LINUX* context) {
  MutexLock requests(Request_Mutex());
  const int32_t id = context->id;
  BeginLookup(context);
  context->state = context->bodyLength > 0 ? kStateQueuedWithBody : kStateQueued;
  if (MayStart(context)) StartRequest(context);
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
  done->fileWhole = result == CURLE_OK && done->file != nullptr && done->file->fd >= 0;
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
  if (lookup != nullptr) {
    // A running lookup stays counted until its thread ends; one waiting goes.
    lookup->owner = nullptr;
    if (!lookup->started) FreeLookup(lookup);
  }
  curl_slist_free_all(pinned);
  MemoryManager_Free(hostName);
  if (file != nullptr) File_AbandonReplacing(file);
  delete file;
  MemoryManager_Free(filePath);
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

int32_t Http_GetFile(const char* url, const char* path, RequestCompletion complete, RequestCleanup cleanup,
                     void* userData) {
  auto* context = new HTTP_REQ_CONTEXT_LINUX(url, "GET", nullptr, 0, complete, cleanup, userData, nullptr, 0);
  context->file = new FileReplacement;
  context->filePath = Text_Duplicate(path);
  return Submit(context);
}

bool Http_FinishFile(RequestContext* context) {
  auto* http = dynamic_cast<HTTP_REQ_CONTEXT_LINUX*>(context);
  if (http == nullptr || http->file == nullptr) return false;
  const bool whole = http->fileWhole;
  http->fileWhole = false;
  if (whole) return File_FinishReplacing(http->file, http->filePath, "http_get_file");
  File_AbandonReplacing(http->file);
  // A result given by id instead of the transfer.
  return http->buffer != nullptr && http->received > 0 && _WriteFile(http->filePath, http->buffer, http->received);
}

void Http_Poll() {
  MutexLock requests(Request_Mutex());
  PollLookups();
  const bool wasRunning = !g_running.empty();
  int running = 0;
  if (g_multi != nullptr) curl_multi_perform(g_multi, &running);
  int left = 0;
  while (CURLMsg* message = g_multi != nullptr ? curl_multi_info_read(g_multi, &left) : nullptr) {
    if (message->msg != CURLMSG_DONE) continue;
    for (HTTP_REQ_CONTEXT_LINUX* context : g_running) {
      if (context->easy != message->easy_handle) continue;
      // The message points into the handle: read it before the handle goes.
      Finish(context, message->data.result);
      break;
    }
  }
  while (HTTP_REQ_CONTEXT_LINUX* next = NextQueued()) StartRequest(next);
  if (!g_running.empty() || g_multi == nullptr) return;
  if (wasRunning) ReleaseConsole.Output("done 1\n");
  ReleaseMulti();
}

void HttpRequest_ParseHeaders(HTTP_REQ_CONTEXT* context, const char* headerText) {
  if (headerText == nullptr) return;
  DsLockScope structures;
  // A line ends at LF, and the CR just before it belongs to the ending. A CR
  // anywhere else is part of the line: splitting there would let a value
  // that holds one make a header of its own.
  for (const char* line = headerText; *line != '\0';) {
    const char* feed = strchr(line, '\n');
    const char* next = feed != nullptr ? feed + 1 : line + strlen(line);
    const char* end = feed != nullptr ? feed : next;
    if (end > line && end[-1] == '\r') --end;
    const size_t span = static_cast<size_t>(end - line);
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
    line = next;
  }
}

void Http_SetResultById(const char* text, int32_t status, int32_t id) {
  MutexLock requests(Request_Mutex());
  for (RequestContext* c = Request_ListHead(); c != nullptr; c = c->next) {
    if (c->id != id) continue;
    // A transfer still running for it ends here: the result is given.
    if (auto* http = dynamic_cast<HTTP_REQ_CONTEXT_LINUX*>(c)) {
      ReleaseTransfer(http);
      http->fileWhole = false;
    }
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
    ReleaseLookups();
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

void Http_SetBodyLimits(int64_t memoryBytes, int64_t fileBytes) {
  g_memoryLimit = std::clamp<int64_t>(memoryBytes, 0, kHttpMemoryLimit);
  g_fileLimit = std::clamp<int64_t>(fileBytes, 0, kHttpFileLimit);
}

int32_t Http_TransferLimit() { return static_cast<int32_t>(g_transferSeconds); }

bool Http_Busy() { return !g_running.empty(); }

size_t Http_RunningCount() { return g_running.size(); }
