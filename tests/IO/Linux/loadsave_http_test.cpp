// The HTTP layer against real servers on loopback: requests run side by side
// (a slow or silent server holding up only its own, within four transfers a
// server and results ready together delivered oldest first), bodies and
// headers arrive whole,
// a body past its limit stops, a file reply goes to its file, and every
// failure (refused port, silent server, refused scheme, a transfer past its
// time) finishes with status 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Function/Function_Data_Structures.h"
#include "IO/Linux/HttpTestServer.h"
#include "IO/Linux/LoadSave_Request.h"
#include "IO/Linux/LoadSave_Http.h"
#include "Run/Run_Services.h"
#include "Support/Support_Data_Structures.h"

namespace {

// What a completion saw of its finished context.
struct Reply {
  int32_t id = -1;
  int32_t status = -1;
  std::string body;
  int32_t capacity = 0;
  std::map<std::string, std::string> headers;  // the response-header map
  bool fileWritten = false;                    // what Http_FinishFile said
  bool delivered = false;
  int order = 0;  // 1 for the first reply delivered in the test, and so on
};

int g_deliveries = 0;

std::map<std::string, std::string> Entries(int32_t map) {
  std::map<std::string, std::string> entries;
  CDS_Map* m = DSMap_Get(map);
  for (DSMapElement* e = m != nullptr ? m->FindFirst() : nullptr; e != nullptr; e = m->Next(e))
    entries[RValue_StringText(&e->key)] = RValue_StringText(&e->value) != nullptr ? RValue_StringText(&e->value) : "";
  return entries;
}

int32_t Record(RequestContext* context, void* data, int32_t* map) {
  auto* reply = static_cast<Reply*>(data);
  reply->id = context->id;
  reply->status = context->status;
  reply->body.assign(reinterpret_cast<const char*>(context->buffer), static_cast<size_t>(context->received));
  reply->capacity = context->capacity;
  reply->headers = Entries(context->headerMap);
  reply->fileWritten = Http_FinishFile(context);
  reply->delivered = true;
  reply->order = ++g_deliveries;
  *map = -1;
  return 0;  // no event: the test reads the reply itself
}

class HttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = Run_FrameHooks();
    RunFrameHooks hooks = saved_;
    hooks.httpPoll = Http_Poll;
    hooks.dsLock = DsLock;
    hooks.dsUnlock = DsUnlock;
    hooks.mapDestroy = DSMap_Destroy;
    hooks.mapSerial = DSMap_Serial;
    Run_SetFrameHooks(&hooks);
    Http_SetTimeouts(5, 5);
    g_deliveries = 0;
  }
  void TearDown() override {
    Http_Shutdown();
    Request_FreeAll();
    Http_SetTimeouts(15, 30);
    Http_SetMessages(false);
    Run_SetFrameHooks(&saved_);
  }

  // Frames of the asynchronous phase until every reply is delivered.
  static bool RunUntilDelivered(std::vector<Reply*> replies, double seconds = 10) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
      HandleAsyncEvents();
      bool all = true;
      for (Reply* r : replies) all = all && r->delivered;
      if (all) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  httptest::Server server_;
  RunFrameHooks saved_;
};

// True once every request in the list has finished (7), stepping the
// transfers only: nothing is delivered.
static bool AllFinished(double seconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    Http_Poll();
    bool all = true;
    for (RequestContext* c = Request_ListHead(); c != nullptr; c = c->next) all = all && c->state == 7;
    if (all) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Three requests in one frame, the first slow: all three run at once (the
// first also when it waits for its name to be looked up: the others do not
// wait for it). Finished in one step, their results come oldest first,
// though the newest finished first.
TEST_F(HttpTest, ThreeGetsRunAtOnceAndResultsReadyTogetherComeOldestFirst) {
  for (bool named : {false, true}) {
    SCOPED_TRACE(named ? "first named" : "first by address");
    g_deliveries = 0;
    httptest::Server server;
    const std::string first = named ? "http://localhost:" + std::to_string(server.port()) : server.Url("");
    Reply a, b, d;
    int32_t id1 = Http_Get((first + "/drip/2").c_str(), Record, nullptr, &a);
    int32_t id2 = Http_Get(server.Url("/size/1").c_str(), Record, nullptr, &b);
    int32_t id3 = Http_Get(server.Url("/size/3").c_str(), Record, nullptr, &d);
    EXPECT_EQ(id1 + 1, id2);
    EXPECT_EQ(id2 + 1, id3);
    // The newest stands first in the list.
    RequestContext* head = Request_ListHead();
    ASSERT_NE(nullptr, head);
    EXPECT_EQ(id3, head->id);
    EXPECT_EQ(1, head->state);
    EXPECT_EQ(1, head->next->state);
    EXPECT_EQ(named ? 9 : 1, head->next->next->state);
    EXPECT_EQ(named ? 2u : 3u, Http_RunningCount());
    ASSERT_TRUE(AllFinished(10));  // a hang guard only
    ASSERT_TRUE(RunUntilDelivered({&a, &b, &d}));
    std::vector<httptest::Received> seen = server.Requests();
    ASSERT_EQ(3u, seen.size());
    EXPECT_EQ("libcurl-agent/1.0", seen[0].headers["User-Agent"]);
    EXPECT_EQ("dd", a.body);
    EXPECT_EQ("a", b.body);
    EXPECT_EQ("abc", d.body);
    EXPECT_EQ(1, a.order);
    EXPECT_EQ(2, b.order);
    EXPECT_EQ(3, d.order);
    EXPECT_FALSE(Http_Busy());
    EXPECT_EQ(nullptr, Request_ListHead());
  }
}

// A server that sends a byte a second holds up only its own request, and the
// transfer limit ends it as a failed request: status 0 and no body.
TEST_F(HttpTest, ASlowServerHoldsUpNoOtherRequestAndRunsOutOfTime) {
  httptest::Server slow;
  Http_SetTransferLimit(10);
  Reply dripping, quick;
  Http_Get(slow.Url("/drip/100").c_str(), Record, nullptr, &dripping);
  Http_Get(server_.Url("/size/3").c_str(), Record, nullptr, &quick);
  testing::internal::CaptureStdout();
  const bool quickFirst = RunUntilDelivered({&quick}, 9) && !dripping.delivered;
  bool ended = RunUntilDelivered({&dripping}, 20);  // a hang guard only
  std::string out = testing::internal::GetCapturedStdout();
  Http_SetTransferLimit(60);
  EXPECT_TRUE(quickFirst) << "the quick reply waited for the slow one";
  EXPECT_EQ(200, quick.status);
  EXPECT_EQ("abc", quick.body);
  ASSERT_TRUE(ended) << out;
  EXPECT_EQ(0, dripping.status);
  EXPECT_EQ("", dripping.body);
  EXPECT_NE(std::string::npos, out.find("HTTP request " + slow.Url("/drip/100") + " failed: ")) << out;
}

// At most four transfers run to one server and eight in all: a request past
// its server's limit waits (state 9) and starts as a running one ends; past
// eight, only a server with nothing running starts one.
TEST_F(HttpTest, RequestsPastTheServerOrTheRunningLimitWaitForAFreeTransfer) {
  Http_SetTransferLimit(1);
  httptest::Server other, third;
  std::vector<Reply> silent(8);
  for (size_t i = 0; i < silent.size(); ++i)
    Http_Get((i < 4 ? server_ : other).Url("/silent").c_str(), Record, nullptr, &silent[i]);
  EXPECT_EQ(8u, Http_RunningCount());
  Reply sameServer, thirdServer;
  Http_Get(server_.Url("/size/1").c_str(), Record, nullptr, &sameServer);  // its server runs four
  Http_Get(third.Url("/size/2").c_str(), Record, nullptr, &thirdServer);   // its server runs none
  EXPECT_EQ(9u, Http_RunningCount());
  EXPECT_EQ(1, Request_ListHead()->state);
  EXPECT_EQ(9, Request_ListHead()->next->state);
  std::vector<Reply*> all = {&sameServer, &thirdServer};
  for (Reply& r : silent) all.push_back(&r);
  testing::internal::CaptureStdout();
  bool delivered = RunUntilDelivered(all, 10);  // a hang guard only
  testing::internal::GetCapturedStdout();
  Http_SetTransferLimit(60);
  ASSERT_TRUE(delivered);
  for (Reply& r : silent) EXPECT_EQ(0, r.status);
  EXPECT_EQ("a", sameServer.body);
  EXPECT_EQ("ab", thirdServer.body);
  // The same server's request waited for one of its own: the server saw it last.
  std::vector<httptest::Received> seen = server_.Requests();
  ASSERT_EQ(5u, seen.size());
  EXPECT_EQ("/size/1", seen[4].path);
}

// Frames until `count` transfers run (names are looked up off the frame).
static bool RunningReaches(size_t count) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (Http_RunningCount() != count && std::chrono::steady_clock::now() < until) {
    Http_Poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return Http_RunningCount() == count;
}

// Servers are told apart by the address and port a URL resolves to, however
// they are named: the name's case, "localhost" for 127.0.0.1, a written
// default port or another scheme to the same port make no other server.
TEST_F(HttpTest, AServerIsItsAddressAndPortHoweverNamed) {
  const std::string port = std::to_string(server_.port());
  const std::string urls[] = {"http://127.0.0.1:" + port + "/silent", "http://LOCALHOST:" + port + "/silent",
                              "http://localhost:" + port + "/silent", "http://127.0.0.1/silent",
                              "http://127.0.0.1:80/silent", "https://127.0.0.1:80/silent"};
  struct Case {
    std::vector<int> urls;  // indexes into urls, five requests
    size_t running;
  };
  const Case cases[] = {
      {{0, 0, 0, 0, 0}, 4}, {{1, 2, 1, 2, 1}, 4}, {{0, 1, 0, 1, 0}, 4}, {{3, 4, 3, 4, 3}, 4}, {{3, 5, 3, 5, 3}, 4},
  };
  for (const Case& c : cases) {
    std::vector<Reply> replies(c.urls.size());
    for (size_t i = 0; i < c.urls.size(); ++i) Http_Get(urls[c.urls[i]].c_str(), Record, nullptr, &replies[i]);
    EXPECT_TRUE(RunningReaches(c.running)) << Http_RunningCount();
    Http_Shutdown();
    Request_FreeAll();
  }
}

// Ten requests to a server that never answers, then one to another: the
// other's answer arrives while the ten are still pending. One silent server
// named two ways gets four transfers, not eight; with two such servers
// holding eight, a request to a third server with nothing running starts at
// once and is answered while they stall.
TEST_F(HttpTest, ServersThatStallLeaveAServerWithNothingRunningItsTurn) {
  Http_SetTimeouts(5, 30);
  {
    httptest::Server silentHost;
    std::vector<Reply> stalled(10);
    for (Reply& r : stalled) Http_Get(silentHost.Url("/silent").c_str(), Record, nullptr, &r);
    Reply good;
    Http_Get(server_.Url("/size/3").c_str(), Record, nullptr, &good);
    EXPECT_EQ(5u, Http_RunningCount()) << "four to the silent server and the other's";
    ASSERT_TRUE(RunUntilDelivered({&good}, 20));  // a hang guard only
    EXPECT_EQ(200, good.status);
    EXPECT_EQ("abc", good.body);
    for (const Reply& r : stalled) EXPECT_FALSE(r.delivered);
    EXPECT_EQ(4u, Http_RunningCount()) << "the silent server's waiting requests stay waiting";
    EXPECT_LE(silentHost.MostOpenAtOnce(), 4);
    Http_Shutdown();
    Request_FreeAll();
  }
  httptest::Server silentA, silentB;
  std::vector<Reply> stalled(16);
  for (size_t i = 0; i < stalled.size(); ++i) {
    httptest::Server& to = i < 8 ? silentA : silentB;
    const std::string name = i % 2 == 0 ? "127.0.0.1" : "localhost";
    Http_Get(("http://" + name + ":" + std::to_string(to.port()) + "/silent").c_str(), Record, nullptr, &stalled[i]);
  }
  EXPECT_TRUE(RunningReaches(8)) << Http_RunningCount();
  Reply good;
  Http_Get(("http://localhost:" + std::to_string(server_.port()) + "/size/3").c_str(), Record, nullptr, &good);
  ASSERT_TRUE(RunUntilDelivered({&good}, 20));  // a hang guard only
  EXPECT_EQ(200, good.status);
  EXPECT_EQ("abc", good.body);
  for (const Reply& r : stalled) EXPECT_FALSE(r.delivered);
  EXPECT_LE(silentA.MostOpenAtOnce(), 4);
  EXPECT_LE(silentB.MostOpenAtOnce(), 4);
}

// Names are looked up on threads of the runner's own, a few at a time:
// requests freed while their lookups wait or run leave nothing behind that
// holds up later lookups, and a burst of named requests past the lookups that
// run at once is answered whole.
TEST_F(HttpTest, LookupsOfRequestsFreedOnTheWayHoldUpNoLaterOne) {
  const std::string url = "http://localhost:" + std::to_string(server_.port()) + "/size/3";
  for (int round = 0; round < 5; ++round) {
    std::vector<Reply> dropped(20);
    for (Reply& r : dropped) Http_Get(url.c_str(), Record, nullptr, &r);
    Request_FreeAll();
    for (const Reply& r : dropped) EXPECT_FALSE(r.delivered);
  }
  std::vector<Reply> replies(20);
  std::vector<Reply*> all;
  for (Reply& r : replies) {
    Http_Get(url.c_str(), Record, nullptr, &r);
    all.push_back(&r);
  }
  ASSERT_TRUE(RunUntilDelivered(all, 20));  // a hang guard only
  for (const Reply& r : replies) {
    EXPECT_EQ(200, r.status);
    EXPECT_EQ("abc", r.body);
  }
}

TEST_F(HttpTest, RequestsFinishWithTheServersStatusAndBody) {
  struct Case {
    const char* method;
    const char* path;
    int32_t status;
    const char* body;
  };
  const Case cases[] = {
      {"GET", "/size/26", 200, "abcdefghijklmnopqrstuvwxyz"},
      {"GET", "/status/404", 404, "missing"},
      {"GET", "/status/500", 500, "missing"},
      {"GET", "/redirect", 302, "moved"},  // not followed
      {"DELETE", "/other", 200, "ok"},
      {"PATCH", "/other", 200, "ok"},
  };
  for (const Case& c : cases) {
    Reply reply;
    Http_Request(server_.Url(c.path).c_str(), c.method, nullptr, nullptr, Record, nullptr, &reply, 0);
    ASSERT_TRUE(RunUntilDelivered({&reply})) << c.method << " " << c.path;
    EXPECT_EQ(c.status, reply.status) << c.path;
    EXPECT_EQ(c.body, reply.body) << c.path;
    EXPECT_EQ(c.method, server_.Requests().back().method);
  }
}

TEST_F(HttpTest, HeaderLinesAreSentAndTheFirstOfARepeatedResponseHeaderIsKept) {
  Reply reply;
  char headers[] = "X-One: 1\r\n\r\nX-Two: two words\r\n";
  Http_Request(server_.Url("/headers").c_str(), "GET", headers, nullptr, Record, nullptr, &reply, 0);
  ASSERT_TRUE(RunUntilDelivered({&reply}));
  httptest::Received seen = server_.Requests().back();
  EXPECT_EQ("1", seen.headers["X-One"]);
  EXPECT_EQ("two words", seen.headers["X-Two"]);
  EXPECT_EQ("first", reply.headers["X-Twice"]);
  EXPECT_EQ(0u, reply.headers.count("HTTP/1.1 200 X"));
}

// Only CR LF or LF ends a response header line: a CR alone is part of the
// value, so a value holding one cannot add a header of its own.
// The trailer lines after a chunked body are no headers of the reply.
TEST_F(HttpTest, TrailerLinesOfAChunkedReplyStayOutOfTheHeaders) {
  Reply r;
  Http_Get(server_.Url("/trailers").c_str(), Record, nullptr, &r);
  ASSERT_TRUE(RunUntilDelivered({&r}));
  EXPECT_EQ(200, r.status);
  EXPECT_EQ("abc", r.body);
  EXPECT_EQ("1", r.headers["X-Head"]);
  EXPECT_EQ("chunked", r.headers["Transfer-Encoding"]);
  EXPECT_EQ(0u, r.headers.count("Content-Length"));
  EXPECT_EQ(0u, r.headers.count("Set-Cookie"));
}

// Every header and trailer line costs the frame that reads it, so a reply
// stops at its line limit: the request ends with status 0, no body and a
// console line naming the limit. A reply within the limit arrives whole.
TEST_F(HttpTest, AReplyPastItsHeaderLineLimitEndsTheRequest) {
  const struct {
    std::string path;
    bool stopped;
  } cases[] = {
      {"/header-lines/" + std::to_string(kHttpHeaderLineLimit - 10), false},
      {"/header-lines/" + std::to_string(kHttpHeaderLineLimit + 1), true},
      {"/trailers/" + std::to_string(kHttpHeaderLineLimit - 10), false},
      {"/trailers/" + std::to_string(kHttpHeaderLineLimit + 1), true},
      {"/trailers/200000", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Reply r;
    testing::internal::CaptureStdout();
    Http_Get(server_.Url(c.path).c_str(), Record, nullptr, &r);
    const bool delivered = RunUntilDelivered({&r});
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(delivered);
    EXPECT_EQ(c.stopped ? 0 : 200, r.status);
    EXPECT_EQ(c.stopped ? "" : "abc", r.body);
    EXPECT_EQ(c.stopped, out.find("more than " + std::to_string(kHttpHeaderLineLimit) + " header lines") !=
                             std::string::npos)
        << out;
  }
}

TEST_F(HttpTest, ACarriageReturnAloneStaysInsideItsHeaderValue) {
  struct Case {
    const char* sent;  // header lines as the server sends them
    const char* name;
    const char* value;
  };
  const Case cases[] = {
      {"X-A: a\rInjectedCR: 1\r\n", "X-A", "a\rInjectedCR: 1"},
      {"X-A: a\r\rInjectedCR: 1\r\n", "X-A", "a\r\rInjectedCR: 1"},
      {"X-A: a\n", "X-A", "a"},
      {"X-A: a\rb\nX-B: c\r\n", "X-B", "c"},
  };
  for (const Case& c : cases) {
    server_.Put("/crlf", "body", c.sent);
    Reply reply;
    Http_Get(server_.Url("/crlf").c_str(), Record, nullptr, &reply);
    ASSERT_TRUE(RunUntilDelivered({&reply})) << c.sent;
    EXPECT_EQ(200, reply.status) << c.sent;
    EXPECT_EQ(c.value, reply.headers[c.name]) << c.sent;
    EXPECT_EQ(0u, reply.headers.count("InjectedCR")) << c.sent;
    EXPECT_EQ("text/plain", reply.headers["Content-Type"]) << c.sent;
  }
}

// An announced length sizes the buffer once, with room for the byte after
// the body, however large the body.
TEST_F(HttpTest, AnAnnouncedLengthSizesTheBufferOnce) {
  Http_SetMessages(true);
  for (int32_t size : {131071, 131072, 4194304}) {
    Reply reply;
    testing::internal::CaptureStdout();
    Http_Get(server_.Url("/size/" + std::to_string(size)).c_str(), Record, nullptr, &reply);
    bool delivered = RunUntilDelivered({&reply});
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(delivered);
    ASSERT_EQ(static_cast<size_t>(size), reply.body.size());
    for (size_t i = 0; i < reply.body.size(); i += 65537)
      ASSERT_EQ(static_cast<char>('a' + i % 26), reply.body[i]) << i;
    if (size < 0x20000) {
      EXPECT_EQ(0x20000, reply.capacity);
      EXPECT_EQ(std::string::npos, out.find("Growing")) << out;
      continue;
    }
    EXPECT_EQ(size + 1, reply.capacity);
    size_t at = out.find("Growing http buffer to " + std::to_string(size + 1) + " bytes\n");
    EXPECT_NE(std::string::npos, at) << out;
    EXPECT_EQ(std::string::npos, out.find("Growing", at + 1)) << out;
  }
}

TEST_F(HttpTest, ABodyOfUnknownLengthGrowsTheBufferByDoubling) {
  Http_SetMessages(true);
  Reply reply;
  testing::internal::CaptureStdout();
  Http_Get(server_.Url("/stream/4194304").c_str(), Record, nullptr, &reply);
  bool delivered = RunUntilDelivered({&reply});
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(delivered);
  ASSERT_EQ(4194304u, reply.body.size());
  for (size_t i = 0; i < reply.body.size(); i += 65537)
    ASSERT_EQ(static_cast<char>('a' + i % 26), reply.body[i]) << i;
  EXPECT_GT(reply.capacity, 4194304);
  int growths = 0;
  for (size_t at = out.find("Growing http buffer"); at != std::string::npos; at = out.find("Growing", at + 1)) ++growths;
  // 128 KiB doubled up to past 4 MiB: six growths (one per 128 KiB would be 32).
  EXPECT_GE(growths, 5);
  EXPECT_LE(growths, 6) << out;
}

// A body held in memory stops at 64 MiB and one written to a file at 1 GiB,
// whether the server announces more or just keeps sending; the request ends
// as a failed one. The bodies sent whole run against lowered limits.
TEST_F(HttpTest, ABodyPastItsLimitEndsTheTransfer) {
  constexpr int64_t kLowered = 1 << 20;
  struct Case {
    std::string path;
    bool toFile;
    bool lowered;  // against limits of 1 MiB
    int32_t status;
    int64_t received;
  };
  const Case cases[] = {
      {"/announce/" + std::to_string(kHttpMemoryLimit + 1), false, false, 0, 0},
      {"/announce/" + std::to_string(kHttpFileLimit + 1), true, false, 0, 0},
      {"/stream/" + std::to_string(kLowered + 1), false, true, 0, 0},
      {"/stream/" + std::to_string(kLowered), false, true, 200, kLowered},
      {"/size/" + std::to_string(kLowered + 1), true, true, 0, 0},
      {"/stream/" + std::to_string(kLowered + 1), true, true, 0, 0},
  };
  const std::string path = std::filesystem::temp_directory_path() / ("zq_http_limit_" + std::to_string(getpid()));
  for (const Case& c : cases) {
    if (c.lowered) Http_SetBodyLimits(kLowered, kLowered);
    Reply reply;
    testing::internal::CaptureStdout();
    if (c.toFile) Http_GetFile(server_.Url(c.path).c_str(), path.c_str(), Record, nullptr, &reply);
    else Http_Get(server_.Url(c.path).c_str(), Record, nullptr, &reply);
    bool delivered = RunUntilDelivered({&reply}, 20);
    std::string out = testing::internal::GetCapturedStdout();
    Http_SetBodyLimits(kHttpMemoryLimit, kHttpFileLimit);
    ASSERT_TRUE(delivered) << c.path;
    EXPECT_EQ(c.status, reply.status) << c.path;
    EXPECT_EQ(c.received, static_cast<int64_t>(reply.body.size())) << c.path;
    const int64_t limit = c.lowered ? kLowered : c.toFile ? kHttpFileLimit : kHttpMemoryLimit;
    const std::string refused = "larger than " + std::to_string(limit) + " bytes: transfer stopped";
    EXPECT_EQ(c.status == 0, out.find(refused) != std::string::npos) << c.path << "\n" << out;
    EXPECT_FALSE(reply.fileWritten) << c.path;
    EXPECT_FALSE(std::filesystem::exists(path)) << c.path;
  }
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A file reply is written as it arrives: the context holds no body, and the
// file replaces the old one only once the transfer has ended whole.
TEST_F(HttpTest, AFileReplyGoesToItsFileAsItArrives) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("zq_http_file_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::string path = folder / "reply.bin";
  struct Case {
    const char* urlPath;
    bool written;
    const char* content;  // the file afterwards (null: the body)
  };
  const Case cases[] = {
      {"/size/4194304", true, nullptr},
      {"/stream/100", true, nullptr},
      {"/size/0", true, ""},
      {"/announce/100", false, "old"},  // cut short: the old file stays
  };
  for (const Case& c : cases) {
    std::ofstream(path, std::ios::binary) << "old";
    Reply reply;
    testing::internal::CaptureStdout();
    Http_GetFile(server_.Url(c.urlPath).c_str(), path.c_str(), Record, nullptr, &reply);
    bool delivered = RunUntilDelivered({&reply});
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(delivered) << c.urlPath;
    EXPECT_EQ(c.written, reply.fileWritten) << c.urlPath;
    EXPECT_EQ(0, reply.capacity) << "the body was held in memory: " << c.urlPath;
    const std::string content = ReadWhole(path);
    if (c.content != nullptr) {
      EXPECT_EQ(c.content, content) << c.urlPath;
    } else {
      const size_t size = strtoul(strrchr(c.urlPath, '/') + 1, nullptr, 10);
      ASSERT_EQ(size, content.size()) << c.urlPath;
      for (size_t i = 0; i < size; i += 4099) ASSERT_EQ(static_cast<char>('a' + i % 26), content[i]) << i;
    }
    // No temporary file is left beside it.
    EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()))
        << c.urlPath;
  }
  std::filesystem::remove_all(folder);
}

TEST_F(HttpTest, APostOfTwoHundredThousandBytesArrivesWhole) {
  std::string body(200000, 'x');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('0' + i % 10);
  Reply reply;
  Http_Post(server_.Url("/echo").c_str(), body.c_str(), Record, nullptr, &reply);
  ASSERT_TRUE(RunUntilDelivered({&reply}));
  EXPECT_EQ("200000", reply.body);
  httptest::Received seen = server_.Requests().back();
  EXPECT_EQ("POST", seen.method);
  EXPECT_EQ(body, seen.body);
}

TEST_F(HttpTest, FailuresFinishWithStatusZeroAndTheQueueMovesOn) {
  // A port nobody listens on: bind one, note it, close it.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  const std::string refused = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";

  Http_SetTimeouts(5, 1);
  const std::string urls[] = {refused, server_.Url("/silent"), "file:///etc/hostname", "ftp://127.0.0.1/x",
                              "gopher://127.0.0.1/"};
  std::vector<Reply> replies(std::size(urls));
  for (size_t i = 0; i < std::size(urls); ++i) Http_Get(urls[i].c_str(), Record, nullptr, &replies[i]);
  Reply after;
  Http_Get(server_.Url("/size/4").c_str(), Record, nullptr, &after);
  std::vector<Reply*> all = {&after};
  for (Reply& r : replies) all.push_back(&r);
  testing::internal::CaptureStdout();
  auto start = std::chrono::steady_clock::now();
  bool delivered = RunUntilDelivered(all, 20);
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(delivered) << out;
  for (size_t i = 0; i < std::size(urls); ++i) {
    EXPECT_EQ(0, replies[i].status) << urls[i];
    EXPECT_EQ("", replies[i].body) << urls[i];
    EXPECT_NE(std::string::npos, out.find("HTTP request " + urls[i] + " failed: ")) << out;
  }
  EXPECT_LT(took, 10.0) << "the silent server held the queue";
  EXPECT_EQ(200, after.status);
  EXPECT_EQ("abcd", after.body);
}

TEST_F(HttpTest, ResultsSetByIdFinishTheRequest) {
  Reply reply;
  Http_SetTimeouts(5, 1);
  Http_Get(server_.Url("/silent").c_str(), Record, nullptr, &reply);  // keeps the transfer busy
  Reply set;
  int32_t id = Http_Get(server_.Url("/size/1").c_str(), Record, nullptr, &set);
  Http_SetResultById("given", 201, id);
  HandleAsyncEvents();
  EXPECT_TRUE(set.delivered);
  EXPECT_EQ(201, set.status);
  EXPECT_EQ(std::string("given", 6), set.body);  // with its zero
}

}  // namespace
