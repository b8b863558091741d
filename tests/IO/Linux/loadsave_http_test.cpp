// The HTTP layer against real servers on loopback: requests run at once (a
// slow server holding up no other), bodies and headers arrive whole, and
// every failure (refused port, silent server, refused scheme, a transfer
// past its time) finishes with status 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Function/Function_Data_Structures.h"
#include "IO/Linux/HttpTestServer.h"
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
  std::string twice;       // the X-Twice response header
  std::string statusLine;  // a key made of the status line, which must not exist
  bool delivered = false;
};

std::string HeaderValue(int32_t map, const char* key) {
  CDS_Map* m = DSMap_Get(map);
  if (m == nullptr) return "";
  RValue k;
  RValue_InitString(&k, key);
  DSMapElement* e = m->Find(&k);
  RValue_Free(&k);
  return e != nullptr && RValue_StringText(&e->value) != nullptr ? RValue_StringText(&e->value) : "";
}

int32_t Record(RequestContext* context, void* data, int32_t* map) {
  auto* reply = static_cast<Reply*>(data);
  reply->id = context->id;
  reply->status = context->status;
  reply->body.assign(reinterpret_cast<const char*>(context->buffer), static_cast<size_t>(context->received));
  reply->capacity = context->capacity;
  reply->twice = HeaderValue(context->headerMap, "X-Twice");
  reply->statusLine = HeaderValue(context->headerMap, "HTTP/1.1 200 X");
  reply->delivered = true;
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

TEST_F(HttpTest, ThreeGetsRunAtOnce) {
  Reply a, b, c;
  int32_t first = Http_Get(server_.Url("/size/1").c_str(), Record, nullptr, &a);
  int32_t second = Http_Get(server_.Url("/size/2").c_str(), Record, nullptr, &b);
  int32_t third = Http_Get(server_.Url("/size/3").c_str(), Record, nullptr, &c);
  EXPECT_EQ(first + 1, second);
  EXPECT_EQ(second + 1, third);
  // The newest stands first in the list; all three transfers run.
  RequestContext* head = Request_ListHead();
  ASSERT_NE(nullptr, head);
  EXPECT_EQ(third, head->id);
  EXPECT_EQ(1, head->state);
  EXPECT_EQ(1, head->next->state);
  EXPECT_EQ(1, head->next->next->state);
  EXPECT_EQ(3u, Http_RunningCount());
  ASSERT_TRUE(RunUntilDelivered({&a, &b, &c}));
  std::vector<httptest::Received> seen = server_.Requests();
  ASSERT_EQ(3u, seen.size());
  EXPECT_EQ("libcurl-agent/1.0", seen[0].headers["User-Agent"]);
  EXPECT_EQ("a", a.body);
  EXPECT_EQ("ab", b.body);
  EXPECT_EQ("abc", c.body);
  EXPECT_FALSE(Http_Busy());
  EXPECT_EQ(nullptr, Request_ListHead());
}

// A server that sends a byte a second holds up only its own request, and the
// transfer limit ends it as a failed request: status 0 and no body.
TEST_F(HttpTest, ASlowServerHoldsUpNoOtherRequestAndRunsOutOfTime) {
  httptest::Server slow;
  Http_SetTransferLimit(3);
  Reply dripping, quick;
  Http_Get(slow.Url("/drip/100").c_str(), Record, nullptr, &dripping);
  Http_Get(server_.Url("/size/3").c_str(), Record, nullptr, &quick);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(RunUntilDelivered({&quick}, 2));
  EXPECT_FALSE(dripping.delivered);
  EXPECT_EQ(200, quick.status);
  EXPECT_EQ("abc", quick.body);
  bool ended = RunUntilDelivered({&dripping}, 10);
  std::string out = testing::internal::GetCapturedStdout();
  Http_SetTransferLimit(60);
  ASSERT_TRUE(ended) << out;
  EXPECT_EQ(0, dripping.status);
  EXPECT_EQ("", dripping.body);
  EXPECT_NE(std::string::npos, out.find("HTTP request " + slow.Url("/drip/100") + " failed: ")) << out;
}

// Past eight running transfers, requests wait (state 9) and start as running
// ones end.
TEST_F(HttpTest, RequestsPastTheRunningLimitWaitForAFreeTransfer) {
  Http_SetTransferLimit(1);
  std::vector<Reply> silent(8);
  for (Reply& r : silent) Http_Get(server_.Url("/silent").c_str(), Record, nullptr, &r);
  Reply later1, later2;
  Http_Get(server_.Url("/size/1").c_str(), Record, nullptr, &later1);
  Http_Get(server_.Url("/size/2").c_str(), Record, nullptr, &later2);
  EXPECT_EQ(8u, Http_RunningCount());
  EXPECT_EQ(9, Request_ListHead()->state);
  EXPECT_EQ(9, Request_ListHead()->next->state);
  std::vector<Reply*> all = {&later1, &later2};
  for (Reply& r : silent) all.push_back(&r);
  testing::internal::CaptureStdout();
  bool delivered = RunUntilDelivered(all, 10);
  testing::internal::GetCapturedStdout();
  Http_SetTransferLimit(60);
  ASSERT_TRUE(delivered);
  for (Reply& r : silent) EXPECT_EQ(0, r.status);
  EXPECT_EQ("a", later1.body);
  EXPECT_EQ("ab", later2.body);
  std::vector<httptest::Received> seen = server_.Requests();
  ASSERT_EQ(10u, seen.size());
  // Both waited for a free transfer: the server saw them after the others.
  std::vector<std::string> last = {seen[8].path, seen[9].path};
  std::sort(last.begin(), last.end());
  EXPECT_EQ((std::vector<std::string>{"/size/1", "/size/2"}), last);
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
  EXPECT_EQ("first", reply.twice);
  EXPECT_EQ("", reply.statusLine);
}

TEST_F(HttpTest, ABodyOfExactlyTheBufferGrowsItOnce) {
  Http_SetMessages(true);
  Reply reply;
  testing::internal::CaptureStdout();
  Http_Get(server_.Url("/size/131072").c_str(), Record, nullptr, &reply);
  bool delivered = RunUntilDelivered({&reply});
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(delivered);
  EXPECT_EQ(131072u, reply.body.size());
  EXPECT_EQ(0x40000, reply.capacity);
  size_t at = out.find("Growing http buffer to 262144 bytes\n");
  EXPECT_NE(std::string::npos, at) << out;
  EXPECT_EQ(std::string::npos, out.find("Growing", at + 1)) << out;
}

TEST_F(HttpTest, ALargeBodyGrowsTheBufferByDoubling) {
  Http_SetMessages(true);
  Reply reply;
  testing::internal::CaptureStdout();
  Http_Get(server_.Url("/size/4194304").c_str(), Record, nullptr, &reply);
  bool delivered = RunUntilDelivered({&reply});
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(delivered);
  ASSERT_EQ(4194304u, reply.body.size());
  for (size_t i = 0; i < reply.body.size(); i += 65537)
    ASSERT_EQ(static_cast<char>('a' + i % 26), reply.body[i]) << i;
  int growths = 0;
  for (size_t at = out.find("Growing http buffer"); at != std::string::npos; at = out.find("Growing", at + 1)) ++growths;
  // 128 KiB doubled up to past 4 MiB: six growths (one per 128 KiB would be 32).
  EXPECT_GE(growths, 5);
  EXPECT_LE(growths, 6) << out;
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
