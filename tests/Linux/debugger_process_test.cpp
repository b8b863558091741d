// "-debugger PORT" makes the remote debugger link at the start of the run,
// listening on the loopback address; "-debuggerannounce ADDRESS:PORT" sends
// its announce datagram there. A -headless run ends in its first room's
// start, after the link is up and the first announce went out.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "FreePorts.h"
#include "Linux/OutputChecks.h"
#include "Linux/RunnerProcess.h"
#include "Networking/Network_Internal.h"

namespace {

using runnerprocess::ReadFile;
using runnerprocess::RunResult;

bool ReadAll(int fd, uint8_t* p, size_t n) {
  for (size_t got = 0; got < n;) {
    ssize_t r = recv(fd, p + got, n - got, 0);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

// A debugger's link to the runner on `port`: tries again until the server
// listens, however long the start-up takes, and makes the handshake. The
// socket, or -1 once `done` is set or the handshake failed.
int ConnectDebugger(int port, const std::atomic<bool>& done) {
  while (!done) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd);
      usleep(50000);
      continue;
    }
    uint8_t greeting[HANDSHAKE_GREETING_SIZE], confirmation[HANDSHAKE_CONFIRM_SIZE], answer[HANDSHAKE_ANSWER_SIZE];
    Packet_MakeAnswer(answer);
    if (ReadAll(fd, greeting, sizeof greeting) && send(fd, answer, sizeof answer, MSG_NOSIGNAL) > 0 &&
        ReadAll(fd, confirmation, sizeof confirmation))
      return fd;
    close(fd);
    return -1;
  }
  return -1;
}

// Reads what the link sends until the runner's end closes it, then closes it.
void DrainUntilClosed(int fd) {
  uint8_t rest[4096];
  while (recv(fd, rest, sizeof rest, 0) > 0) {
  }
  close(fd);
}

// A datagram socket of the test on the loopback address, and its port.
int LoopbackDatagramSocket(int* port) {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) return -1;
  socklen_t length = sizeof at;
  getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length);
  *port = ntohs(at.sin_port);
  return fd;
}

class DebuggerProcessTest : public runnerprocess::RunnerProcessTest {
 protected:
  // Runs the debugger game with `side` as its debug side file (none when
  // empty) and reads its structure; the instance's creation code is `shown`.
  void ReadStructure(const std::string& side, const std::string& shown);
};

TEST_F(DebuggerProcessTest, TheOptionStartsTheLinkAndItsAnnounce) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/profiler_game.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  // Where the announce goes: a datagram socket of this test on the loopback address.
  int announcePort = 0;
  int udp = LoopbackDatagramSocket(&announcePort);
  ASSERT_GE(udp, 0);
  int port = FreeLoopbackPorts(1);
  ASSERT_GT(port, 0);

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
  int port = FreeLoopbackPorts(1);
  ASSERT_GT(port, 0);
  for (const char* bad : {"somewhere:80", "127.0.0.1:", "127.0.0.1:70000"}) {
    SCOPED_TRACE(bad);
    RunResult r = Run({"-headless", "-debugger", std::to_string(port), "-debuggerannounce", bad});
    EXPECT_EQ(0, r.status) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("is not ADDRESS:PORT, nothing is announced")) << r.output;
    EXPECT_EQ(std::string::npos, r.output.find("PingIP")) << r.output;
  }
}


// Attached to a windowed run started with the option, a debugger reads the
// game's structure: the room section lists the creation code of the instance
// the room places, named by the debug side file's table ("<null>" without
// one), and after its quit command and leaving, the link is taken down.
TEST_F(DebuggerProcessTest, ADebuggerReadsTheStructureOfTheRunningGame) {
  // A side file with one chunk INST: count 1, then the offset of a text
  // whose length word stands just before it.
  auto sideFile = [](const std::string& name) {
    std::string inst;
    auto u32 = [&](uint32_t v) { inst.append(reinterpret_cast<const char*>(&v), 4); };
    u32(1);
    u32(8 + 8 + 4 + 4 + 4);  // FORM header, INST header, count, the entry, the length word
    u32(static_cast<uint32_t>(name.size()));
    inst += name;
    inst += '\0';
    std::string chunk = "INST";
    uint32_t length = static_cast<uint32_t>(inst.size());
    chunk.append(reinterpret_cast<const char*>(&length), 4);
    chunk += inst;
    std::string form = "FORM";
    uint32_t formLength = static_cast<uint32_t>(chunk.size());
    form.append(reinterpret_cast<const char*>(&formLength), 4);
    return form + chunk;
  };
  struct Case {
    const char* side;  // the name the side file's table gives, or none
    std::string shown;
  };
  for (const Case& c : {Case{nullptr, "<null>"}, Case{"rOne_first", "rOne_first"}}) {
    SCOPED_TRACE(c.shown);
    ASSERT_NO_FATAL_FAILURE(ReadStructure(c.side != nullptr ? sideFile(c.side) : std::string(), c.shown));
  }
}

// The debugger's restart holds the game's own game_end off until the restart
// is carried out: the Room End event that calls game_end as the restart ends
// the room runs no game-end code, and the code runs when the restarted game
// ends itself (it ran during the restart and was then used up).
TEST_F(DebuggerProcessTest, ARestartFromTheDebuggerKeepsTheGameEndCodeForTheRealEnd) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/debugger_restart.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  int port = FreeLoopbackPorts(1);
  ASSERT_GT(port, 0);
  std::atomic<bool> done{false};
  std::thread peer([&] {
    int fd = ConnectDebugger(port, done);
    if (fd < 0) return;
    uint32_t restart[4] = {0xBE11C0DEu, 44, 16, 14};
    if (send(fd, restart, 16, MSG_NOSIGNAL) != 16) {
      close(fd);
      return;
    }
    DrainUntilClosed(fd);
  });
  RunResult r = Run({"-debugger", std::to_string(port)}, true, 0);
  done = true;
  peer.join();
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(outputcheck::InOrder(
      r.output, {"first run\n", "room end\n", "restarted\n", "game ends\n", "end code\n", "room end\n"}))
      << r.output;
  EXPECT_EQ(1u, outputcheck::Count(r.output, "end code\n")) << r.output;
}

// The announce socket is the link's own: a game that destroys socket 0 and
// makes a socket of its own keeps that socket when a debugger attaches (the
// link then ends its announce), and sends from it.
TEST_F(DebuggerProcessTest, AttachingLeavesTheGamesOwnSocketAlone) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/debugger_game_socket.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  // The announce's and the game's datagrams each come to a socket of the test.
  int announcePort = 0, peerPort = 0;
  const int announce = LoopbackDatagramSocket(&announcePort), peerSocket = LoopbackDatagramSocket(&peerPort);
  ASSERT_GE(announce, 0);
  ASSERT_GE(peerSocket, 0);
  int port = FreeLoopbackPorts(1);
  ASSERT_GT(port, 0);
  std::atomic<bool> done{false};
  std::thread peer([&] {
    int fd = ConnectDebugger(port, done);
    if (fd >= 0) DrainUntilClosed(fd);
  });
  setenv("ZQ_PEER_PORT", std::to_string(peerPort).c_str(), 1);
  RunResult r = Run({"-noerrors", "-debugger", std::to_string(port), "-debuggerannounce",
                     "127.0.0.1:" + std::to_string(announcePort)},
                    true, 0);
  unsetenv("ZQ_PEER_PORT");
  done = true;
  peer.join();
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(outputcheck::InOrder(r.output, {"DebuggerCreateIPSocket\n", "\ngame socket\n0\n",
                                              "Debugger connected\n", "sent from the game socket\n4\n"}))
      << r.output;
  timeval tv{2, 0};
  setsockopt(peerSocket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  uint8_t datagram[64];
  EXPECT_EQ(4, recv(peerSocket, datagram, sizeof datagram, 0)) << "the game's datagram";
  close(peerSocket);
  close(announce);
}

void DebuggerProcessTest::ReadStructure(const std::string& side, const std::string& shown) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/debugger_game.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  if (!side.empty()) WriteGame("game.zqdebug", side);
  int port = FreeLoopbackPorts(1);
  ASSERT_GT(port, 0);
  std::vector<uint8_t> reply;
  std::atomic<bool> done{false};
  std::thread peer([&] {
    // A read waits as long as the runner lives (its end closes the link).
    int fd = ConnectDebugger(port, done);
    if (fd < 0) return;
    uint32_t structure[4] = {0xBE11C0DEu, 44, 16, 2}, quit[4] = {0xBE11C0DEu, 44, 16, 20};
    uint8_t head[8];
    if (send(fd, structure, 16, MSG_NOSIGNAL) == 16 && ReadAll(fd, head, 8)) {
      uint32_t size;
      memcpy(&size, head + 4, 4);
      if (size >= 8 && size < (16u << 20)) {
        reply.assign(head, head + 8);
        reply.resize(size);
        if (ReadAll(fd, reply.data() + 8, size - 8)) send(fd, quit, 16, MSG_NOSIGNAL);
      }
    }
    close(fd);
  });
  // The quit command takes the link down and the game goes on: its window is
  // closed once the server is gone, however long the exchange took.
  RunResult r = Run({"-debugger", std::to_string(port)}, true, 0, "Killing debug server\n");
  done = true;
  peer.join();
  EXPECT_EQ(0, r.status) << r.output;
  ASSERT_GE(reply.size(), 12u) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("Got Debugger quit command\n")) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("Killing debug server\n")) << r.output;
  // The room section: its tag, one room "rOne" with its creation code, one
  // instance creation code.
  std::vector<uint8_t> tag = {0x44, 0x4F, 0x43, 0x43, 1, 0, 0, 0, 5, 0, 0, 0, 'r', 'O', 'n', 'e', 0};
  auto at = std::search(reply.begin(), reply.end(), tag.begin(), tag.end());
  ASSERT_NE(reply.end(), at);
  size_t p = static_cast<size_t>(at - reply.begin()) + tag.size();
  auto word = [&](size_t o) {
    uint32_t v = 0;
    if (o + 4 <= reply.size()) memcpy(&v, reply.data() + o, 4);
    return v;
  };
  EXPECT_NE(0xFFFFFFFFu, word(p));  // the room's own creation code
  p += 12;
  ASSERT_EQ(1u, word(p)) << "instance creation codes";
  EXPECT_NE(0u, word(p + 8) | word(p + 12));  // its code address
  ASSERT_EQ(shown.size() + 1, word(p + 16));
  EXPECT_EQ(0, memcmp(reply.data() + p + 20, shown.c_str(), shown.size() + 1));
  EXPECT_EQ(100001u, word(p + 20 + shown.size() + 1));
}

}  // namespace
