// The HTTP request built-ins (http_get, http_post_string, http_get_file,
// http_request and the two cross-origin names) and the completions that turn
// a finished transfer into the asynchronous map of the HTTP event (62).
//
// The transfers, the request list and buffers are above this library; their
// owners register the link below at start-up. Without it every request
// built-in gives -1.
#pragma once

#include <cstdint>

#include "Run/Run_Async.h"

class BufferCore;

struct HttpLink {
  // Each starts a request (at once or queued) and gives its id.
  int32_t (*get)(const char* url, RequestCompletion complete, RequestCleanup cleanup, void* userData);
  int32_t (*post)(const char* url, const char* body, RequestCompletion complete, RequestCleanup cleanup,
                  void* userData);
  // `headers` is cut in place; a negative length takes the body as text.
  int32_t (*request)(const char* url, const char* method, char* headers, const void* body, RequestCompletion complete,
                     RequestCleanup cleanup, void* userData, int32_t bodyLength);
  // A GET whose reply goes to the file at `path` as it arrives, and the step
  // of its completion that puts the file in place (true when it holds the
  // reply). Without them a file reply is kept in memory and written whole.
  int32_t (*getFile)(const char* url, const char* path, RequestCompletion complete, RequestCleanup cleanup,
                     void* userData);
  bool (*finishFile)(RequestContext* context);
  // Switches the HTTP layer's console messages on.
  void (*setMessages)(bool on);
  // The buffer with that id, null when there is none; with its generation,
  // which changes when the id is given to another buffer.
  BufferCore* (*buffer)(int32_t id, uint32_t* generation);
};
HttpLink& Http_Link();

// Registers the six names in their fixed order (a group of the file family).
void Http_Register();

// The completions, reached here so tests and other callers can use them.
int32_t HttpReply_ToString(RequestContext* context, void* userData, int32_t* map);
int32_t HttpReply_ToBuffer(RequestContext* context, void* userData, int32_t* map);
int32_t HttpReply_ToFile(RequestContext* context, void* userData, int32_t* map);
