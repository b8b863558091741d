// The runner started on a tool-made game that fetches a page from a server of
// the test's own: the reply reaches the object's HTTP event with async_load
// naming its map, a header value holding a CR alone adds no header, a map
// the event makes in the slot of the freed async_load outlives the event, and
// requests of one frame run one after another, their events in that order.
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

// Three requests made in one frame, the first slow: the server sees them one
// after another in the order they were made (each once the reply before it
// was sent whole), and the game gets their events in that order. They ran
// at once, and the quick replies came first, the newest first of all.
TEST_F(HttpProcessTest, RequestsOfOneFrameRunOneAfterAnotherAndAnswerInOrder) {
  httptest::Server server;
  RunResult r = RunGameAt("http_order.unx", server.Url(""));
  size_t at = r.output.find("\nrequest ");
  ASSERT_NE(std::string::npos, at) << r.output;
  const int id = atoi(r.output.c_str() + at + 9);
  const std::string expected[] = {"event " + std::to_string(id) + " dd", "event " + std::to_string(id + 1) + " a",
                                  "event " + std::to_string(id + 2) + " ab"};
  size_t from = 0;
  for (const std::string& line : expected) {
    size_t found = r.output.find("\n" + line + "\n", from);
    ASSERT_NE(std::string::npos, found) << "missing, in order: " << line << "\n" << r.output;
    from = found + 1;
  }
  std::vector<httptest::Received> seen = server.Requests();
  ASSERT_EQ(3u, seen.size());
  EXPECT_EQ("/drip/2", seen[0].path);
  EXPECT_EQ("/size/1", seen[1].path);
  EXPECT_EQ("/size/2", seen[2].path);
  for (const httptest::Received& request : seen) EXPECT_EQ(0, request.answering) << request.path;
  EXPECT_EQ(0, r.status) << r.output;
}

}  // namespace
