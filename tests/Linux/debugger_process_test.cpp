// "-debugger PORT" makes the remote debugger link at the start of the run,
// listening on the loopback address; "-debuggerannounce ADDRESS:PORT" sends
// its announce datagram there. A -headless run ends in its first room's
// start, after the link is up and the first announce went out.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Linux/RunnerProcess.h"

namespace {

using runnerprocess::ReadFile;
using runnerprocess::RunResult;

class DebuggerProcessTest : public runnerprocess::RunnerProcessTest {};

TEST_F(DebuggerProcessTest, TheOptionStartsTheLinkAndItsAnnounce) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/profiler_game.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  // Where the announce goes: a datagram socket of this test on the loopback address.
  int udp = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(0, bind(udp, reinterpret_cast<sockaddr*>(&at), sizeof at));
  socklen_t length = sizeof at;
  ASSERT_EQ(0, getsockname(udp, reinterpret_cast<sockaddr*>(&at), &length));
  int announcePort = ntohs(at.sin_port);
  int port = 21000 + static_cast<int>(getpid() % 20000);

  RunResult r = Run({"-headless", "-debugger", std::to_string(port), "-debuggerannounce",
                     "127.0.0.1:" + std::to_string(announcePort)});
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("Creating Debugger server port:" + std::to_string(port) + "\n"))
      << r.output;
  EXPECT_NE(std::string::npos, r.output.find("[DbgServer]")) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("DebuggerCreateIPSocket\n")) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("PingIP 127.0.0.1 Port:" + std::to_string(announcePort) + "\n"))
      << r.output;
  EXPECT_NE(std::string::npos, r.output.find("---sent= 20\n")) << r.output;

  timeval tv{5, 0};
  setsockopt(udp, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  uint8_t datagram[64];
  ssize_t n = recv(udp, datagram, sizeof datagram, 0);
  close(udp);
  ASSERT_EQ(20, n);
  EXPECT_EQ(0, memcmp(datagram + 12, "TSR:Ping", 8));
}

TEST_F(DebuggerProcessTest, WithoutTheOptionNoLinkIsMade) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/profiler_game.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({"-headless", "-debuggerannounce", "127.0.0.1:9"});
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("Creating Debugger server")) << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("PingIP")) << r.output;
}

TEST_F(DebuggerProcessTest, ABadAnnounceAddressIsRefusedWithAMessage) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/profiler_game.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  int port = 22000 + static_cast<int>(getpid() % 20000);
  for (const char* bad : {"somewhere:80", "127.0.0.1:", "127.0.0.1:70000"}) {
    SCOPED_TRACE(bad);
    RunResult r = Run({"-headless", "-debugger", std::to_string(port), "-debuggerannounce", bad});
    EXPECT_EQ(0, r.status) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("is not ADDRESS:PORT, nothing is announced")) << r.output;
    EXPECT_EQ(std::string::npos, r.output.find("PingIP")) << r.output;
  }
}

}  // namespace
