// The HTTP request built-ins called through the real function table against a
// real server on loopback: what each sends, and the asynchronous map its
// completion builds from the reply.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>

#include "Buffer/Buffer_Manager.h"
#include "Buffer/IBuffer.h"
#include "FileFamilyTestSupport.h"
#include "IO/Linux/HttpTestServer.h"
#include "IO/Linux/LoadSave_Http.h"
#include "Linux/Startup_Services.h"

namespace {

using dstest::Call;
using dstest::Num;
using dstest::Value;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class HttpBuiltinsTest : public FileFamilyTest {
 protected:
  void SetUp() override {
    FileFamilyTest::SetUp();
    Startup_WireHttp();
    DS_DestroyAll();
  }
  void TearDown() override {
    Http_Shutdown();
    Request_FreeAll();
    Buffer_FreeAll();
    DS_DestroyAll();
    Http_SetMessages(false);
    FileFamilyTest::TearDown();
  }

  // Steps the transfer until the newest request is finished, then runs its
  // completion as the asynchronous phase would and gives the map's entries
  // by key.
  static std::map<std::string, Value> Deliver(int32_t id) {
    std::map<std::string, Value> entries;
    RequestContext* context = nullptr;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
      Http_Poll();
      context = Request_ListHead();
      while (context != nullptr && context->id != id) context = context->next;
      if (context != nullptr && context->state == REQUEST_FINISHED) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(context != nullptr && context->state == REQUEST_FINISHED) << "request " << id << " did not finish";
    if (context == nullptr || context->state != REQUEST_FINISHED) return entries;
    int32_t map = -1;
    EXPECT_EQ(62, context->complete(context, context->userData, &map));
    CDS_Map* m = DSMap_Get(map);
    for (DSMapElement* e = m != nullptr ? m->FindFirst() : nullptr; e != nullptr; e = m->Next(e)) {
      Value v;
      RValue_Copy(&v.v, &e->value);
      entries[RValue_StringText(&e->key)] = v;
    }
    DSMap_Destroy(map);
    context->complete = nullptr;  // delivered: the phase below only frees it
    // Transfers run at once: while another request still waits for its own
    // Deliver, the phase would deliver it here unseen, so it runs later.
    bool waiting = false;
    for (RequestContext* c = Request_ListHead(); c != nullptr; c = c->next) waiting = waiting || c->complete != nullptr;
    if (!waiting) HandleAsyncEvents();
    return entries;
  }

  httptest::Server server_;
};

TEST_F(HttpBuiltinsTest, OnlyWebAddressesStartRequestsAndIdsFollowEachOther) {
  for (const char* url : {"ftp://127.0.0.1/", "HTTP://127.0.0.1/", "file:///etc/passwd", "", "http:/x"})
    EXPECT_EQ(-1, Num("http_get", {url})) << url;
  EXPECT_EQ(-1, Num("http_get_file", {"Https://127.0.0.1/", "a.txt"}));
  EXPECT_EQ(-1, Num("http_post_string", {"ftp://127.0.0.1/", "x"}));
  EXPECT_EQ(-1, Num("http_request", {"gopher://127.0.0.1/", "GET", -1, ""}));
  // Calls short of arguments start nothing.
  EXPECT_EQ(-1, Num("http_request", {server_.Url("/").c_str(), "GET", -1}));
  EXPECT_EQ(-1, Num("http_post_string", {server_.Url("/").c_str()}));
  EXPECT_EQ(-1, Num("http_get_file", {server_.Url("/").c_str()}));
  EXPECT_EQ(-1, Num("http_get"));
  EXPECT_EQ(nullptr, Request_ListHead()) << "a refused address made a request";
  const double first = Num("http_get", {server_.Url("/size/1").c_str()});
  const double second = Num("http_get", {server_.Url("/size/2").c_str()});
  EXPECT_GE(first, 0);
  EXPECT_EQ(first + 1, second);
  Deliver(static_cast<int32_t>(first));
  Deliver(static_cast<int32_t>(second));
}

TEST_F(HttpBuiltinsTest, TextRepliesCarryTheBodyStatusAndHeaders) {
  struct Case {
    const char* path;
    const char* result;
    double httpStatus;
    double status;
  };
  const Case cases[] = {
      {"/size/3", "abc", 200, 0},
      {"/status/404", "missing", 404, 0},
      {"/size/0", "", 200, -1},  // no bytes: status -1
      {"/zero", "ab", 200, 0},   // the text ends at a zero byte
  };
  server_.Put("/zero", std::string("ab\0cd", 5));
  for (const Case& c : cases) {
    const std::string url = server_.Url(c.path);
    const double id = Num("http_get", {url.c_str()});
    auto map = Deliver(static_cast<int32_t>(id));
    EXPECT_EQ(id, map["id"].Real()) << c.path;
    EXPECT_EQ(url, map["url"].Text());
    EXPECT_EQ(c.result, map["result"].Text()) << c.path;
    EXPECT_EQ(c.httpStatus, map["http_status"].Real()) << c.path;
    EXPECT_EQ(c.status, map["status"].Real()) << c.path;
    EXPECT_EQ(1u, map.count("response_headers"));
    EXPECT_EQ(0u, map.count("contentLength"));
    EXPECT_EQ(6u, map.size());
  }
}

TEST_F(HttpBuiltinsTest, PostStringSendsTheText) {
  const double id = Num("http_post_string", {server_.Url("/echo").c_str(), "name=fennet"});
  auto map = Deliver(static_cast<int32_t>(id));
  EXPECT_EQ("11", map["result"].Text());
  EXPECT_EQ("POST", server_.Requests().back().method);
  EXPECT_EQ("name=fennet", server_.Requests().back().body);
}

// The length entry is found in any spelling of its name: header names
// compare without case, so the server takes "content-length" for the body's.
TEST_F(HttpBuiltinsTest, AContentLengthHeaderLowersTheBufferBody) {
  struct Case {
    const char* name;
    int32_t held;
    const char* given;
    const char* sentLength;
  };
  for (const Case& c : {Case{"Content-Length", 25, "10", "10"}, Case{"Content-Length", 5, "10", "5"},
                        Case{"content-length", 25, "10", "10"}, Case{"CONTENT-LENGTH", 11, "abc", "11"},
                        Case{"content-Length", 8, "-1", "8"}}) {
    int32_t buffer = Buffer_Create(64, 1, 1);
    std::string bytes(static_cast<size_t>(c.held), 'q');
    Builtin_BufferWriteBytes(buffer, bytes.data(), c.held);
    int32_t headers = DSMap_Create();
    DSMap_AddString(headers, c.name, c.given);
    DSMap_AddString(headers, "X-A", "b");
    const double id = Num("http_request", {server_.Url("/echo").c_str(), "PUT", headers, buffer});
    auto map = Deliver(static_cast<int32_t>(id));
    httptest::Received seen = server_.Requests().back();
    EXPECT_EQ("PUT", seen.method);
    EXPECT_EQ(c.sentLength, seen.headers[c.name]) << c.name << " " << c.held;
    EXPECT_EQ("b", seen.headers["X-A"]);
    EXPECT_EQ(c.sentLength, map["result"].Text()) << "the body the server read";
    Buffer_Free(buffer);
  }
}

// A length entry that is no count, below zero or above the body is not
// believed: the whole body goes, zero bytes and all, under its true length.
TEST_F(HttpBuiltinsTest, AContentLengthHeaderThatIsNotACountIsNotBelieved) {
  const std::string bytes("ab\0cd\0ef", 8);
  for (const char* given : {"-1", "abc", "100", "4x", ""}) {
    int32_t buffer = Buffer_Create(64, 1, 1);
    Builtin_BufferWriteBytes(buffer, bytes.data(), static_cast<int32_t>(bytes.size()));
    int32_t headers = DSMap_Create();
    DSMap_AddString(headers, "Content-Length", given);
    const double id = Num("http_request", {server_.Url("/echo").c_str(), "POST", headers, buffer});
    auto map = Deliver(static_cast<int32_t>(id));
    httptest::Received seen = server_.Requests().back();
    EXPECT_EQ("8", seen.headers["Content-Length"]) << given;
    EXPECT_EQ(bytes, seen.body) << given;
    Buffer_Free(buffer);
  }
  int32_t headers = DSMap_Create();
  DSMap_AddString(headers, "Content-Length", "100");
  const double id = Num("http_request", {server_.Url("/echo").c_str(), "POST", headers, "name=fennet"});
  auto map = Deliver(static_cast<int32_t>(id));
  EXPECT_EQ("11", server_.Requests().back().headers["Content-Length"]);
  EXPECT_EQ("name=fennet", server_.Requests().back().body);
}

// The method goes out as the request line's first word: one that is not a
// single word of token characters (empty, or holding a blank or a line break
// that would add header lines) is refused and nothing is sent.
TEST_F(HttpBuiltinsTest, AMethodThatIsNotOneWordIsRefused) {
  for (const char* method : {"GET /smuggled HTTP/1.1\r\nX-Evil: 1\r\nX-Pad:", "", "GET /x", "PO\nST"}) {
    testing::internal::CaptureStdout();
    const double id = Num("http_request", {server_.Url("/echo").c_str(), method, -1, ""});
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(-1, id) << method;
    EXPECT_NE(std::string::npos, out.find("is not a request method: request refused")) << out;
    EXPECT_FALSE(Http_Busy());
  }
  EXPECT_TRUE(server_.Requests().empty());
  auto map = Deliver(static_cast<int32_t>(Num("http_request", {server_.Url("/echo").c_str(), "PATCH", -1, ""})));
  ASSERT_EQ(1u, server_.Requests().size());
}

// A header name or value with a line break would go out as several header
// lines: the request is refused with a message and nothing is sent.
TEST_F(HttpBuiltinsTest, AHeaderHoldingALineBreakIsRefused) {
  struct Case {
    const char* name;
    const char* value;
  };
  for (const Case& c : {Case{"X-A", "b\r\nX-Injected: 1"}, Case{"X-A", "b\nX-Injected: 1"},
                        Case{"X-A", "b\rX-Injected: 1"}, Case{"X-A\r\nX-Injected", "1"}}) {
    int32_t headers = DSMap_Create();
    DSMap_AddString(headers, c.name, c.value);
    testing::internal::CaptureStdout();
    const double id = Num("http_request", {server_.Url("/echo").c_str(), "GET", headers, ""});
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(-1, id) << c.value;
    EXPECT_NE(std::string::npos, out.find("holds a line break: request refused")) << out;
    EXPECT_FALSE(Http_Busy());
  }
  // The same header without the break goes out.
  int32_t headers = DSMap_Create();
  DSMap_AddString(headers, "X-A", "b");
  auto map = Deliver(static_cast<int32_t>(Num("http_request", {server_.Url("/echo").c_str(), "GET", headers, ""})));
  ASSERT_EQ(1u, server_.Requests().size());
  EXPECT_EQ("b", server_.Requests().back().headers["X-A"]);
  EXPECT_EQ(0u, server_.Requests().back().headers.count("X-Injected"));
}

TEST_F(HttpBuiltinsTest, AnEmptyBufferReceivesTheReplyAtItsPosition) {
  int32_t buffer = Buffer_Create(4, 1, 1);
  Buffer_Get(buffer)->Seek(0, 2);
  const double id = Num("http_request", {server_.Url("/size/26").c_str(), "GET", -1, buffer});
  auto map = Deliver(static_cast<int32_t>(id));
  EXPECT_EQ(28, map["result"].Real());
  EXPECT_EQ(26, map["contentLength"].Real());
  EXPECT_EQ(26, map["sizeDownloaded"].Real());
  EXPECT_EQ(0, map["status"].Real());
  EXPECT_EQ(8u, map.size());
  IBuffer* b = Buffer_Get(buffer);
  EXPECT_EQ("abcdefghijklmnopqrstuvwxyz", std::string(reinterpret_cast<char*>(b->data) + 2, 26));
  // No header lines were sent but libcurl's own.
  httptest::Received seen = server_.Requests().back();
  for (const auto& [name, value] : seen.headers)
    EXPECT_TRUE(name == "Host" || name == "User-Agent" || name == "Accept") << name;
}

TEST_F(HttpBuiltinsTest, AReplyForABufferFreedMeanwhileTouchesNoOtherBuffer) {
  int32_t buffer = Buffer_Create(4, 1, 1);
  const double id = Num("http_request", {server_.Url("/size/26").c_str(), "GET", -1, buffer});
  Buffer_Free(buffer);
  int32_t other = Buffer_Create(4, 1, 1);
  ASSERT_EQ(buffer, other) << "the id is reused";
  auto map = Deliver(static_cast<int32_t>(id));
  EXPECT_EQ(-1, map["result"].Real());
  EXPECT_EQ(0, Buffer_Get(other)->used);
}

TEST_F(HttpBuiltinsTest, AFileReplyIsWrittenToTheSaveArea) {
  const double id = Num("http_get_file", {server_.Url("/size/5").c_str(), "downloads/five.txt"});
  auto map = Deliver(static_cast<int32_t>(id));
  const std::string path = prefix_ + "downloads/five.txt";
  ASSERT_TRUE(std::filesystem::exists(map["result"].Text())) << map["result"].Text();
  EXPECT_TRUE(std::filesystem::equivalent(path, map["result"].Text()));
  EXPECT_EQ(0, map["status"].Real());
  EXPECT_EQ(200, map["http_status"].Real());
  EXPECT_EQ("abcde", ReadFile(path));
}

// A target the save area refuses is refused by the call: no request is
// made or sent, and one line names the target and why. A name of 250 bytes
// (its temporary name cut to fit) is written.
TEST_F(HttpBuiltinsTest, AFileTargetTheSaveAreaRefusesSendsNothing) {
  const std::string longName(250, 'n');
  const double id = Num("http_get_file", {server_.Url("/size/5").c_str(), longName.c_str()});
  ASSERT_GE(id, 0);
  auto map = Deliver(static_cast<int32_t>(id));
  EXPECT_EQ(0, map["status"].Real());
  EXPECT_EQ("abcde", ReadFile(prefix_ + longName));
  const size_t sent = server_.Requests().size();
  struct Case {
    std::string name;
    std::string line;
  } cases[] = {
      {std::string(256, 'm'), "http_get_file: " + prefix_ + std::string(256, 'm') + ": File name too long\n"},
      {std::string(3000, 'w'), ": File name too long\n"},
      {"../../outside.txt", "http_get_file: ../../outside.txt: Operation not permitted\n"},
      {longName + "/below.txt", "http_get_file: " + prefix_ + longName + "/below.txt: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 40));
    testing::internal::CaptureStdout();
    const double refused = Num("http_get_file", {server_.Url("/size/5").c_str(), c.name.c_str()});
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(-1, refused);
    EXPECT_NE(std::string::npos, out.find(c.line)) << out;
    EXPECT_EQ(std::string::npos, out.find(": : ")) << out;
    EXPECT_EQ(std::string::npos, out.find("Success")) << out;
  }
  EXPECT_EQ(nullptr, Request_ListHead());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(sent, server_.Requests().size());
}

// A large text reply becomes the "result" string without a copy: the string
// holds the very bytes the transfer wrote. A small one is copied out of its
// mostly empty block.
TEST_F(HttpBuiltinsTest, ALargeTextReplyIsHandedOverNotCopied) {
  struct Case {
    size_t size;
    bool handedOver;
  };
  for (const Case& c : {Case{1 << 20, true}, Case{100, false}}) {
    const int32_t id = static_cast<int32_t>(Num("http_get", {server_.Url("/size/" + std::to_string(c.size)).c_str()}));
    RequestContext* context = nullptr;
    for (int i = 0; i < 10000 && (context == nullptr || context->state != REQUEST_FINISHED); ++i) {
      Http_Poll();
      context = Request_ListHead();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(context != nullptr && context->id == id && context->state == REQUEST_FINISHED);
    const void* body = context->buffer;
    int32_t map = -1;
    ASSERT_EQ(62, context->complete(context, context->userData, &map));
    RValue key;
    RValue_InitString(&key, "result");
    DSMapElement* result = DSMap_Get(map)->Find(&key);
    RValue_Free(&key);
    ASSERT_NE(nullptr, result);
    const char* text = RValue_StringText(&result->value);
    ASSERT_NE(nullptr, text);
    EXPECT_EQ(c.size, strlen(text));
    EXPECT_EQ(c.handedOver, static_cast<const void*>(text) == body) << c.size;
    EXPECT_EQ("abcdefghij", std::string(text, 10).substr(0, std::min<size_t>(10, c.size)));
    DSMap_Destroy(map);
    context->complete = nullptr;
    HandleAsyncEvents();
  }
}

// A transfer cut short leaves the file it was to replace as it was.
TEST_F(HttpBuiltinsTest, AFileReplyCutShortLeavesTheOldFile) {
  const std::string path = prefix_ + "downloads/kept.txt";
  std::filesystem::create_directories(prefix_ + "downloads");
  std::ofstream(path) << "old";
  testing::internal::CaptureStdout();
  const double id = Num("http_get_file", {server_.Url("/announce/100").c_str(), "downloads/kept.txt"});
  auto map = Deliver(static_cast<int32_t>(id));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(-1, map["status"].Real());
  EXPECT_EQ(0, map["http_status"].Real());
  EXPECT_TRUE(std::filesystem::equivalent(path, map["result"].Text()));
  EXPECT_EQ("old", ReadFile(path));
}

TEST_F(HttpBuiltinsTest, CrossOriginIsAlwaysEmpty) {
  Call("http_set_request_crossorigin", {"use-credentials"});
  EXPECT_EQ("", Call("http_get_request_crossorigin").Text());
}

}  // namespace
