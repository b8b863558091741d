// The HTTP request built-ins and their completions.
//
// The request id a built-in returns is the id its context took, so the
// asynchronous map of the reply carries the same number. Every completion
// returns 62, the HTTP event. The user data of a request (the save path of a
// file reply, the buffer of a buffer reply) is freed by its clean-up, which
// runs after the completion and also when the run ends with the request
// still pending.
//
// A text reply hands the context's block to the string of its "result" when
// the block is large and the text fills most of it, so a large body is never
// copied on its way to the game; a file reply is written as it arrives and
// only put in place here.
#include "Function/Function_Http.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "Base/Console.h"
#include "Code/Code_Args.h"
#include "Code/Code_Function.h"
#include "Function/Function_Data_Structures.h"
#include "IO/LoadSave.h"
#include "IO/LoadSaveBuffer.h"
#include "Platform/MemoryManager.h"
#include "Support/Support_Data_Structures.h"

namespace {

using Args = RValue*;

constexpr int32_t kHttpEvent = 62;

HttpLink g_link;

// A reply that lands in a buffer: the buffer while its id still names it.
struct BufferTarget {
  int32_t id;
  uint32_t generation;
};

bool IsWebAddress(const char* url) {
  return url != nullptr && (strncmp(url, "http://", 7) == 0 || strncmp(url, "https://", 8) == 0);
}

// Common first steps: the messages on, and the address checked.
bool Ready(const char* url) {
  if (g_link.setMessages != nullptr) g_link.setMessages(true);
  return IsWebAddress(url) && g_link.get != nullptr;
}

void FreeText(RequestContext* context) {
  MemoryManager_Free(context->userData);
  context->userData = nullptr;
}

void FreeTarget(RequestContext* context) {
  delete static_cast<BufferTarget*>(context->userData);
  context->userData = nullptr;
}

const char* UrlOf(const RequestContext* context) { return context->url != nullptr ? context->url : ""; }

// Below this a text is always copied: the block of a small reply is mostly
// empty (it starts at 128 KiB).
constexpr size_t kHandOverFrom = 64 * 1024;

// The reply's bytes up to the first zero byte, as a string value. The block
// goes to the string itself when the text fills at least half of it (an
// announced length sizes it exactly; growth at most doubles it); the context
// then has no body left.
void ReplyText(RequestContext* context, RValue* out) {
  const size_t count = context->buffer != nullptr ? static_cast<size_t>(context->received) : 0;
  const char* bytes = reinterpret_cast<const char*>(context->buffer);
  const size_t length = count > 0 ? strnlen(bytes, count) : 0;
  const size_t block = context->capacity > 0 ? static_cast<size_t>(context->capacity) : 0;
  if (length >= kHandOverFrom && length < block && block - length <= length + 1) {
    context->buffer[length] = 0;
    RValue_AdoptString(out, reinterpret_cast<char*>(context->buffer), static_cast<int32_t>(length));
    context->buffer = nullptr;
    context->capacity = 0;
    context->received = 0;
    return;
  }
  char* copy = static_cast<char*>(MemoryManager_Alloc(length + 1, __FILE__, __LINE__, false));
  if (length > 0) memcpy(copy, bytes, length);
  copy[length] = 0;
  RValue_AdoptString(out, copy, static_cast<int32_t>(length));
}

// A header length entry holds a plain decimal count: no sign, nothing after.
bool ReadCount(const std::string& text, int64_t* count) {
  size_t at = text.find_first_not_of(' ');
  if (at == std::string::npos || text.size() - at > 10) return false;
  int64_t n = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) n = n * 10 + (text[at] - '0');
  if (at < text.size() && text.find_first_not_of(' ', at) != std::string::npos) return false;
  *count = n;
  return text.find_first_of("0123456789") != std::string::npos;
}

struct Header {
  std::string name, value;
  bool textName;  // only a text key names the body's length
};

// The map's entries as texts. A key or value read as text may run game code
// (a struct's toString) that changes or frees the map, so the entries are
// copied under the lock first and read from the copies. False, with a
// message, when a name or value holds a line break, which would make one
// entry into several header lines.
bool HeaderEntries(int32_t map, std::vector<Header>* headers) {
  // Freed however the reading ends (a toString that throws leaves from it).
  struct Copies : std::vector<RValue> {
    ~Copies() {
      for (RValue& v : *this) RValue_Free(&v);
    }
  } copies;
  {
    DsLockScope structures;
    const CDS_Map* entries = DSMap_Get(map);
    if (entries == nullptr) return true;
    for (const DSMapElement* e = entries->FindFirst(); e != nullptr; e = entries->Next(e)) {
      for (const RValue* v : {&e->key, &e->value}) {
        copies.emplace_back();
        RValue_InitUnset(&copies.back());
        RValue_Copy(&copies.back(), v);
      }
    }
  }
  bool clean = true;
  for (size_t i = 0; clean && i + 1 < copies.size(); i += 2) {
    std::string name = Arg_GetString(&copies[i], 0);
    std::string value = Arg_GetString(&copies[i + 1], 0);
    if (name.find_first_of("\r\n") != std::string::npos || value.find_first_of("\r\n") != std::string::npos) {
      ReleaseConsole.Output("http_request: the header \"%s\" holds a line break: request refused\n",
                            name.substr(0, name.find_first_of("\r\n")).c_str());
      clean = false;
    } else {
      headers->push_back({std::move(name), std::move(value), RValue_Kind(&copies[i]) == VALUE_STRING});
    }
  }
  return clean;
}

// "Name: value\r\n" for every entry. `contentLength` comes in as the body's
// length (from the buffer or the text), and a "Content-Length" entry can only
// lower it: a count above the body, below zero or not a count at all is not
// believed, and the line sent always says what the body holds.
std::string HeaderText(const std::vector<Header>& headers, int32_t* contentLength) {
  std::string text;
  for (const Header& h : headers) {
    std::string value = h.value;
    // Header names compare without case: a peer reads "content-length" as
    // the body's length too.
    if (h.textName && strcasecmp(h.name.c_str(), "Content-Length") == 0) {
      int64_t given = 0;
      if (ReadCount(value, &given) && given < *contentLength) *contentLength = static_cast<int32_t>(given);
      value = std::to_string(*contentLength);
    }
    text += h.name + ": " + value + "\r\n";
  }
  return text;
}

void F_HttpGet(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  RValue_MakeReal(&result, -1);
  if (argc < 1) return;
  const char* url = Arg_GetString(args, 0);
  if (!Ready(url)) return;
  RValue_MakeReal(&result, g_link.get(url, HttpReply_ToString, nullptr, nullptr));
}

void F_HttpPostString(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  RValue_MakeReal(&result, -1);
  if (argc < 2) return;
  const char* url = Arg_GetString(args, 0);
  const char* body = Arg_GetString(args, 1);
  RValue_MakeReal(&result, -1);
  if (!Ready(url)) return;
  RValue_MakeReal(&result, g_link.post(url, body, HttpReply_ToString, nullptr, nullptr));
}

void F_HttpGetFile(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  RValue_MakeReal(&result, -1);
  if (argc < 2) return;
  const char* url = Arg_GetString(args, 0);
  const char* name = Arg_GetString(args, 1);
  RValue_MakeReal(&result, -1);
  if (!Ready(url)) return;
  // A target the save area refuses is refused before anything is sent: the
  // reply would have nowhere to go.
  char path[FILE_PATH_MAX];
  if (File_SavePath(path, name) < 0) {
    ReleaseConsole.Output("http_get_file: %s: %s\n", name != nullptr ? name : "", strerror(errno));
    return;
  }
  if (!File_MakeParentDirs(path)) {
    ReleaseConsole.Output("http_get_file: %s: %s\n", path, strerror(errno));
    return;
  }
  // The same opening the transfer makes, tried now (it names its failure).
  FileReplacement trial;
  if (!File_BeginReplacing(path, &trial, "http_get_file")) return;
  File_AbandonReplacing(&trial);
  char* kept = static_cast<char*>(MemoryManager_Alloc(strlen(path) + 1, __FILE__, __LINE__, false));
  memcpy(kept, path, strlen(path) + 1);
  if (g_link.getFile != nullptr) RValue_MakeReal(&result, g_link.getFile(url, kept, HttpReply_ToFile, FreeText, kept));
  else RValue_MakeReal(&result, g_link.get(url, HttpReply_ToFile, FreeText, kept));
}

// The method is sent as the first word of the request line: only a word of
// the characters a method may hold, so that it cannot add lines of its own.
bool IsRequestMethod(const char* method) {
  if (method == nullptr || method[0] == '\0') return false;
  for (const char* c = method; *c != '\0'; ++c)
    if (!isalnum(static_cast<unsigned char>(*c)) && strchr("!#$%&'*+-.^_`|~", *c) == nullptr) return false;
  return true;
}

void F_HttpRequest(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  RValue_MakeReal(&result, -1);
  if (argc < 4) return;  // a call short of arguments is refused, not read past
  const char* url = Arg_GetString(args, 0);
  const char* method = Arg_GetString(args, 1);
  if (g_link.setMessages != nullptr) g_link.setMessages(true);
  if (!IsRequestMethod(method)) {
    ReleaseConsole.Output("http_request: \"%s\" is not a request method: request refused\n",
                          method != nullptr ? method : "");
    return;
  }

  const char* text = nullptr;
  BufferCore* buffer = nullptr;
  uint32_t generation = 0;
  int32_t bufferId = -1;
  const bool textBody = RValue_Kind(&args[3]) == VALUE_STRING;
  if (textBody) {
    text = Arg_GetString(args, 3);
  } else {
    bufferId = Arg_GetInt32(args, 3);
  }
  std::vector<Header> entries;
  if (!HeaderEntries(Arg_GetInt32(args, 2), &entries)) return;
  // The body's length as the body itself gives it. The buffer is looked up
  // only now: the headers' game code may have deleted it.
  int32_t contentLength = 0;
  if (textBody) {
    if (text != nullptr) contentLength = static_cast<int32_t>(std::min<size_t>(strlen(text), INT32_MAX));
  } else {
    buffer = g_link.buffer != nullptr ? g_link.buffer(bufferId, &generation) : nullptr;
    if (buffer != nullptr && buffer->used > 0) contentLength = buffer->used;
  }
  std::string headers = HeaderText(entries, &contentLength);
  if (!IsWebAddress(url) || g_link.request == nullptr) return;

  const void* body = nullptr;
  RequestCompletion complete = HttpReply_ToString;
  RequestCleanup cleanup = nullptr;
  void* data = nullptr;
  int32_t length = 0;
  if (text != nullptr && text[0] != '\0') {
    body = text;
    length = contentLength;
  } else if (buffer != nullptr && buffer->used > 0) {
    body = buffer->data;
    length = contentLength;
  } else if (buffer != nullptr) {
    complete = HttpReply_ToBuffer;
    cleanup = FreeTarget;
    data = new BufferTarget{bufferId, generation};
  }
  RValue_MakeReal(&result, g_link.request(url, method, headers.data(), body, complete, cleanup, data, length));
}

void F_HttpGetRequestCrossOrigin(RValue& result, CInstance*, CInstance*, int, Args) {
  RValue_SetString(&result, "");
}

void F_HttpSetRequestCrossOrigin(RValue&, CInstance*, CInstance*, int, Args) {}

struct Entry {
  const char* name;
  BuiltinHandler handler;
  int32_t argCount;
};

const Entry kFamily[] = {
    {"http_post_string", F_HttpPostString, 2},
    {"http_get", F_HttpGet, 1},
    {"http_get_file", F_HttpGetFile, 2},
    {"http_request", F_HttpRequest, 4},
    {"http_get_request_crossorigin", F_HttpGetRequestCrossOrigin, 0},
    {"http_set_request_crossorigin", F_HttpSetRequestCrossOrigin, 1},
};
static_assert(std::size(kFamily) == 6, "the HTTP group registers 6 built-ins");

}  // namespace

HttpLink& Http_Link() { return g_link; }

void Http_Register() {
  for (const Entry& e : kFamily) Function_Add(e.name, e.handler, e.argCount, -1);
}

int32_t HttpReply_ToString(RequestContext* context, void*, int32_t* map) {
  const size_t count = context->buffer != nullptr ? static_cast<size_t>(context->received) : 0;
  RValue text;
  ReplyText(context, &text);
  *map = DSMap_CreateFromArgs(2, "id", static_cast<double>(context->id), nullptr, "url", 0.0, UrlOf(context));
  DSMap_AddValueLocked(*map, "result", &text);
  RValue_Free(&text);
  DSMap_AddRealLocked(*map, "http_status", static_cast<double>(context->status));
  DSMap_AddRealLocked(*map, "response_headers", static_cast<double>(context->headerMap));
  DSMap_AddRealLocked(*map, "status", count > 0 ? 0.0 : -1.0);
  return kHttpEvent;
}

int32_t HttpReply_ToBuffer(RequestContext* context, void* data, int32_t* map) {
  const auto* target = static_cast<const BufferTarget*>(data);
  uint32_t generation = 0;
  BufferCore* buffer = g_link.buffer != nullptr ? g_link.buffer(target->id, &generation) : nullptr;
  if (buffer != nullptr && generation != target->generation) buffer = nullptr;  // the game freed it meanwhile
  const int32_t count = context->buffer != nullptr ? context->received : 0;
  if (buffer != nullptr && count > 0) buffer->WriteRaw(context->buffer, 1, count);
  const double position = buffer != nullptr ? buffer->cursor : -1.0;
  *map = DSMap_CreateFromArgs(8, "id", static_cast<double>(context->id), nullptr, "url", 0.0, UrlOf(context),
                              "result", position, nullptr, "http_status", static_cast<double>(context->status),
                              nullptr, "response_headers", static_cast<double>(context->headerMap), nullptr,
                              "contentLength", static_cast<double>(count), nullptr, "sizeDownloaded",
                              static_cast<double>(count), nullptr, "status", count > 0 ? 0.0 : -1.0, nullptr);
  return kHttpEvent;
}

int32_t HttpReply_ToFile(RequestContext* context, void* data, int32_t* map) {
  const char* path = static_cast<const char*>(data);
  const size_t count = context->buffer != nullptr ? static_cast<size_t>(context->received) : 0;
  const bool written =
      g_link.finishFile != nullptr ? g_link.finishFile(context) : _WriteFile(path, context->buffer, count);
  *map = DSMap_CreateFromArgs(6, "id", static_cast<double>(context->id), nullptr, "url", 0.0, UrlOf(context),
                              "result", 0.0, path, "http_status", static_cast<double>(context->status), nullptr,
                              "response_headers", static_cast<double>(context->headerMap), nullptr, "status",
                              written ? 0.0 : -1.0, nullptr);
  return kHttpEvent;
}
