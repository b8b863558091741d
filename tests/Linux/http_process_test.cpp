// The runner started on a tool-made game that fetches a page from a server of
// the test's own: the reply reaches the object's HTTP event with async_load
// naming its map, a header value holding a CR alone adds no header, a map
// the event makes in the slot of the freed async_load outlives the event,
// requests of one frame run side by side and their events come in the order
// made, and a silent server holds up no request to another.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "IO/Linux/HttpTestServer.h"
#include "Linux/RunnerProcess.h"

namespace {

using runnerprocess::ReadFile;
using runnerprocess::RunResult;

class HttpProcessTest : public runnerprocess::RunnerProcessTest {
 protected:
  // Runs the fixture game, which reads its server's URL from ZQ_HTTP_URL,
  // until it ends itself (not headless, which would end the run as the first
  // room starts).
  RunResult RunGameAt(const char* fixture, const std::string& url) {
    std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/" + fixture).c_str());
    EXPECT_FALSE(game.empty()) << fixture;
    WriteGame("game.unx", game);
    setenv("ZQ_HTTP_URL", url.c_str(), 1);
    RunResult r = Run({"-noerrors"}, true, 0);
    unsetenv("ZQ_HTTP_URL");
    return r;
  }
};

// The text of the debug line that follows `after`.
std::string LineAfter(const std::string& output, const std::string& after) {
  size_t at = output.find("\n" + after + "\n");
  if (at == std::string::npos) return "";
  at += after.size() + 2;
  return output.substr(at, output.find('\n', at) - at);
}

TEST_F(HttpProcessTest, AReplyRunsTheHttpEventAndAMapMadeThereSurvivesIt) {
  httptest::Server server;
  server.Put("/page", "abcdefg", "X-A: a\rInjectedCR: 1\r\n");
  // The game ends itself once the reply has come (no window close needed).
  RunResult r = RunGameAt("http_builtins.unx", server.Url("/page"));
  const char* expected[] = {"\nrequest made\n", "\nhttp event\n", "\nabcdefg\n", "\n200\n", "\ntext/plain\n",
                            "\n0\n", "\nslots\n", "\nalive\n"};
  size_t at = 0;
  for (const char* line : expected) {
    size_t found = r.output.find(line, at);
    ASSERT_NE(std::string::npos, found) << "missing, in order: " << line << "\n" << r.output;
    at = found + 1;
  }
  EXPECT_EQ(LineAfter(r.output, "request made"), LineAfter(r.output, "http event")) << "the reply's id\n" << r.output;
  // The new map took the freed slot, so the event's clean-up had the chance
  // to free it, and did not.
  std::istringstream lines(r.output.substr(r.output.find("\nslots\n") + 1));
  std::string title, old, kept;
  std::getline(lines, title);
  std::getline(lines, old);
  std::getline(lines, kept);
  EXPECT_FALSE(old.empty());
  EXPECT_EQ(old, kept) << r.output;
  EXPECT_EQ(0, r.status) << r.output;
  ASSERT_EQ(1u, server.Requests().size());
  EXPECT_EQ("GET", server.Requests()[0].method);
}

// A save started in a Save-Load event comes in the next frame, though a
// request the server never answers stands before it in the list (it came in
// the same frame: a game that saves again at each finished save never ended
// its first frame).
TEST_F(HttpProcessTest, ASaveStartedInASaveEventComesInTheNextFramePastAWaitingRequest) {
  httptest::Server server;
  RunResult r = RunGameAt("async_save_follow_up.unx", server.Url("/silent"));
  EXPECT_NE(std::string::npos, r.output.find("\nsave 1 frame 1\nsave 2 frame 2\n")) << r.output;
  EXPECT_EQ(0, r.status) << r.output;
}

// Three requests made in one frame, the first slow: they run side by side
// (a quick one was answered while the slow one was still being sent), and
// each event names its own request's reply.
TEST_F(HttpProcessTest, RequestsOfOneFrameRunSideBySideAndAnswerInOrder) {
  httptest::Server server;
  RunResult r = RunGameAt("http_order.unx", server.Url(""));
  size_t at = r.output.find("\nrequest ");
  ASSERT_NE(std::string::npos, at) << r.output;
  const int id = atoi(r.output.c_str() + at + 9);
  const char* bodies[] = {"dd", "a", "ab"};  // of the requests in the order made
  for (int n = 0; n < 3; ++n)
    EXPECT_NE(std::string::npos, r.output.find("\nevent " + std::to_string(id + n) + " " + bodies[n] + "\n"))
        << r.output;
  std::vector<httptest::Received> seen = server.Requests();
  ASSERT_EQ(3u, seen.size());
  int answeredAlongside = 0;
  for (const httptest::Received& request : seen) answeredAlongside += request.answering > 0 ? 1 : 0;
  // Side by side: a request came while another's reply was still being sent,
  // or the slow one, made first, was not the first to come (a runner that
  // waits for each reply sends them in the order they were made; on a busy
  // machine the quick ones' transfers can reach the server first and be
  // answered before the slow one's starts).
  EXPECT_TRUE(answeredAlongside > 0 || seen[0].path != "/drip/2") << "each request waited for the reply before it";
  EXPECT_EQ(0, r.status) << r.output;
}

// Ten requests to a silent server (named as 127.0.0.1 only, or five times as
// 127.0.0.1 and five as localhost), then one to another: its reply comes
// while the ten wait, and the silent server never holds more than four
// connections, however it is named. The game gives up after 600 frames.
TEST_F(HttpProcessTest, ASilentServerHoldsUpNoRequestToAnother) {
  for (bool twoNames : {false, true}) {
    SCOPED_TRACE(twoNames ? "127.0.0.1 and localhost" : "127.0.0.1");
    httptest::Server silent, other;
    const std::string port = std::to_string(silent.port());
    setenv("ZQ_HTTP_SILENT_A", ("http://127.0.0.1:" + port).c_str(), 1);
    setenv("ZQ_HTTP_SILENT_B", ((twoNames ? "http://localhost:" : "http://127.0.0.1:") + port).c_str(), 1);
    RunResult r = RunGameAt("http_silent_server.unx", other.Url(""));
    unsetenv("ZQ_HTTP_SILENT_A");
    unsetenv("ZQ_HTTP_SILENT_B");
    EXPECT_NE(std::string::npos, r.output.find("\nanswer abc\n")) << r.output;
    EXPECT_EQ(std::string::npos, r.output.find("\nno answer\n")) << r.output;
    EXPECT_LE(silent.MostOpenAtOnce(), 4);
    EXPECT_EQ(0, r.status) << r.output;
  }
}

}  // namespace
