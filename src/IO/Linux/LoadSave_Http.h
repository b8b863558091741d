// HTTP requests over libcurl's multi interface, several transfers at once,
// stepped once per frame on the main thread (no waiting: names are looked up
// on threads of the layer's own). At most four transfers run to one server
// (an address and port, however named) and eight in all, but a server with
// nothing running may always start one (up to 64 in all): a silent or slow
// server holds only its own requests. Requests past the limits, or whose
// name is being looked up, wait in the request list (state 8 with a body, 9
// without) and start oldest first as transfers end. The response body
// collects in the context's buffer (or goes straight to a file), the
// response headers in its header map; a finished transfer marks its context
// finished (7) and the asynchronous phase of the same frame step delivers it
// through the caller's completion (results finished together, oldest first).
//
// What the layer adds to a bare transfer, so that one game's URL cannot hang
// or harm the run:
// - only http:// and https:// are fetched, for the request and for any
//   redirect (redirects themselves are not followed); certificates are
//   checked as libcurl does by default;
// - a connection that is not made within the connect limit (15 s), a
//   transfer that moves under 1 byte/s for the stall limit (30 s), or one
//   that runs past the transfer limit (60 s in all) ends with status 0;
// - a response body held in memory stops at 64 MiB, one written to a file at
//   1 GiB: past that (or when the announced length is past it) the transfer
//   ends with status 0 and a console line; so does a reply past its header
//   line limit (trailer lines included);
// - an announced length sizes the buffer once; without one the buffer grows
//   to 128 KiB past the need and at least to twice its size. The buffer always
//   keeps a byte past the body, so the body can become a text in place;
// - every transfer that ends with a libcurl error gets status 0, no body
//   (what arrived of it is dropped: a cut answer is no answer), and one
//   console line naming the URL and the error; a file it was writing is
//   removed and the file it was to replace stays as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "IO/Linux/LoadSave_Request.h"

struct curl_slist;
struct FileReplacement;

class HTTP_REQ_CONTEXT_LINUX : public HTTP_REQ_CONTEXT {
 public:
  // `headerText` is cut into lines in place; a negative `bodyLength` takes
  // the body as text up to its zero; a null body means none.
  HTTP_REQ_CONTEXT_LINUX(const char* url, const char* method, char* headerText, int32_t bufferSize,
                         RequestCompletion complete, RequestCleanup cleanup, void* userData, const void* body,
                         int32_t bodyLength);
  ~HTTP_REQ_CONTEXT_LINUX() override;
  HTTP_REQ_CONTEXT_LINUX(const HTTP_REQ_CONTEXT_LINUX&) = delete;
  HTTP_REQ_CONTEXT_LINUX& operator=(const HTTP_REQ_CONTEXT_LINUX&) = delete;

  char* method = nullptr;
  char* responseHeaders = nullptr;  // every header line received, zero-terminated
  size_t responseHeaderLength = 0;
  bool headerBlockEnded = false;  // the blank line after the headers came
  int32_t headerLines = 0;        // every header line received, trailers included
  curl_slist* headerList = nullptr;
  int32_t bodyLength = 0;
  void* easy = nullptr;  // the running transfer
  // The URL's name and port, and the addresses the name resolves to (looked
  // up off the frame; the transfer connects to none other).
  char* hostName = nullptr;
  int32_t port = 0;
  std::vector<std::string> addresses;
  bool resolved = false;
  struct HttpLookup* lookup = nullptr;  // the name's lookup while it runs
  curl_slist* pinned = nullptr;         // the addresses, handed to libcurl
  // A reply that goes to a file: the file being written, the path it is to
  // replace, and whether the transfer ended whole with every byte written.
  FileReplacement* file = nullptr;
  char* filePath = nullptr;
  bool fileWhole = false;
};

// Each makes a context with a 128 KiB response buffer at the head of the list
// and starts it at once when its address is known (a numeric address) and
// its server has a transfer free, else queues it. The context's id is returned.
int32_t Http_Get(const char* url, RequestCompletion complete, RequestCleanup cleanup, void* userData);
int32_t Http_Post(const char* url, const char* body, RequestCompletion complete, RequestCleanup cleanup,
                  void* userData);
// Any method; header lines separated by "\r\n" (cut in place).
int32_t Http_Request(const char* url, const char* method, char* headerText, const void* body,
                     RequestCompletion complete, RequestCleanup cleanup, void* userData, int32_t bodyLength);

// A GET whose reply is written to `path` as it arrives (the context keeps no
// body); Http_FinishFile puts the file in place.
int32_t Http_GetFile(const char* url, const char* path, RequestCompletion complete, RequestCleanup cleanup,
                     void* userData);
// For a finished file request: renames the written file over its path when
// the transfer ended whole, else removes it; true when the path now holds the
// reply. A request finished by Http_SetResultById writes the given text.
bool Http_FinishFile(RequestContext* context);

// One step of the running transfers (finished ones are marked, waiting ones
// started); the asynchronous phase calls it before it walks the request list.
void Http_Poll();
// Marks every context with the id finished with the status (a transfer still
// running for it ends); a text is copied with its zero into its buffer.
void Http_SetResultById(const char* text, int32_t status, int32_t id);
// Ends the running transfers and libcurl (program end).
void Http_Shutdown();

// The console messages of the layer ("Error starting http request",
// "Growing http buffer to %d bytes"): off until a request built-in runs.
void Http_SetMessages(bool on);
// The connect and stall limits in seconds (see above).
void Http_SetTimeouts(int32_t connectSeconds, int32_t stallSeconds);
// The longest a transfer may run, connection included, in seconds (60 at
// start; 0 lifts the limit).
void Http_SetTransferLimit(int32_t seconds);
int32_t Http_TransferLimit();
// Whether a transfer is running, and how many.
bool Http_Busy();
size_t Http_RunningCount();

// The most bytes of one response body: held in memory, written to a file.
constexpr int64_t kHttpMemoryLimit = int64_t{64} << 20;
constexpr int64_t kHttpFileLimit = int64_t{1} << 30;
// The most header lines one reply may have, its interim replies' lines,
// status lines, blank lines and a chunked body's trailer lines all counted.
constexpr int32_t kHttpHeaderLineLimit = 1000;
// Lowers the two (never past the values above), for tests that reach them
// without moving a limit's worth of bytes.
void Http_SetBodyLimits(int64_t memoryBytes, int64_t fileBytes);

// Fills the context's header map from "Name: value" lines, each ended by
// CR LF or LF (a CR alone stays in the value); the first value of a repeated
// name is kept; status lines are skipped.
void HttpRequest_ParseHeaders(HTTP_REQ_CONTEXT* context, const char* headerText);
