// The runner started on a tool-made game whose instance connects to a server
// of its own: the connection event reaches the object's networking event with
// async_load naming its map, once however the event changes the objects'
// parents.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "Base/CRC32.h"
#include "FreePorts.h"
#include "Linux/OutputChecks.h"
#include "Linux/RunnerProcess.h"
#include "Networking/Network_Internal.h"

namespace {

using runnerprocess::ReadFile;
using runnerprocess::RunResult;

class NetworkProcessTest : public runnerprocess::RunnerProcessTest {};

TEST_F(NetworkProcessTest, AConnectionRunsTheNetworkingEvent) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/network_builtins.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({"-headless", "-noerrors"});
  if (r.output.find("Can't bind port") != std::string::npos) GTEST_SKIP() << "port 39517 is taken";
  const char* expected[] = {"\nnetworking event\n", "\n1\n", "\n127.0.0.1\n", "\nconnect returned\n", "\n0\n"};
  size_t at = 0;
  for (const char* line : expected) {
    size_t found = r.output.find(line, at);
    ASSERT_NE(std::string::npos, found) << "missing, in order: " << line << "\n" << r.output;
    at = found + 1;
  }
}

// The connection's networking event gives an object listed before oNet oNet
// as its parent, which rebuilds the event lists: the walk over the objects
// with networking events goes on with the list it began with, and oNet's
// instance gets the event once, not a second time from the rebuilt list.
TEST_F(NetworkProcessTest, AParentChangedInTheNetworkingEventRunsItOnce) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/parent_change_networking.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({"-headless", "-noerrors"});
  if (r.output.find("Can't bind port") != std::string::npos) GTEST_SKIP() << "port 39541 is taken";
  EXPECT_TRUE(outputcheck::InOrder(r.output, {"net 1 oNet\n", "connect returned 0\n"})) << r.output;
  EXPECT_EQ(1u, outputcheck::Count(r.output, "net 1 oNet\n")) << r.output;
}

// Misuse of the network built-ins is reported as a runtime error that does
// not end the game: each built-in gives its neutral result, the creation code
// runs on, and the run ends with status 1 for the reports.
TEST_F(NetworkProcessTest, MisuseIsReportedAndTheGameGoesOn) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/network_errors.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({"-headless"}, true, 0);
  EXPECT_EQ(1, r.status) << r.output;
  EXPECT_TRUE(outputcheck::InOrder(
      r.output, {"Error: Bluetooth not yet implemented", "\n-1\n",
                 "Maximum number of clients for server must be less than 1014 on this platform", "\n-1\n",
                 "network_set_config : unknown parameter", "\n-1\n", "Illegal socket index",
                 "\n-1\n0\nwent on\n"}))
      << r.output;
}

// Ports outside 0 to 65535 would be cut to 16 bits and used as another port;
// a negative connect time-out would make a blocking connect wait for ever; a
// broadcast called with too few arguments would read them from below the
// call. Each is refused with a report and -1, and the game goes on.
TEST_F(NetworkProcessTest, PortsTimeOutsAndArgumentCountsOutsideTheirRangeAreRefused) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/network_ports.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({"-headless"}, true, 0);
  if (r.output.find("Can't bind port") != std::string::npos) GTEST_SKIP() << "port 39531 is taken";
  EXPECT_EQ(1, r.status) << r.output;
  EXPECT_TRUE(outputcheck::InOrder(
      r.output,
      {"network_create_server: port 112927 is outside 0 to 65535", "\n-1\n",
       "network_create_server: port -1 is outside 0 to 65535", "\n-1\n0\n",
       "network_connect_raw: port 105067 is outside 0 to 65535", "\n-1\n",
       "network_create_socket_ext: port 105068 is outside 0 to 65535", "\n-1\n",
       "network_send_udp_raw: port 70000 is outside 0 to 65535", "\n-1\n",
       "network_send_udp: port -5 is outside 0 to 65535", "\n-1\n",
       "network_send_broadcast: port 70000 is outside 0 to 65535", "\n-1\n",
       "network_set_config : the connect time-out -1 is negative", "\n-1\n",
       "Illegal argument count", "\n-1\n0\n", "Illegal argument count", "\n-1\nwent on\n"}))
      << r.output;
}

// A WebSocket server of the test's own answers the game's upgrade request
// with a reply whose header names are written in the case given; HTTP header
// names hold in any case, so only a wrong accept value refuses the server.
TEST_F(NetworkProcessTest, AWebSocketClientTakesTheUpgradeReplyHeadersInAnyCase) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/network_ws_reply.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  struct Case {
    const char* name;  // how the accept header is written
    bool rightValue;
    const char* returned;
  } cases[] = {{"Sec-WebSocket-Accept", true, "\nconnect returned\n0\n"},
               {"sec-websocket-accept", true, "\nconnect returned\n0\n"},
               {"SEC-WEBSOCKET-ACCEPT", true, "\nconnect returned\n0\n"},
               {"sec-websocket-accept", false, "\nconnect returned\n-1\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + std::string(c.rightValue ? "" : ", wrong value"));
    int port = FreeLoopbackPorts(1);
    ASSERT_GT(port, 0);
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    at.sin_port = htons(static_cast<uint16_t>(port));
    ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at));
    ASSERT_EQ(0, listen(listener, 1));
    std::thread peer([listener, &c] {
      int fd = accept(listener, nullptr, nullptr);
      if (fd < 0) return;
      std::string request;
      char chunk[512];
      while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t r = recv(fd, chunk, sizeof chunk, 0);
        if (r <= 0) break;
        request.append(chunk, static_cast<size_t>(r));
      }
      const size_t keyAt = request.find("Sec-WebSocket-Key: ");
      std::string key = keyAt == std::string::npos
                            ? std::string()
                            : request.substr(keyAt + 19, request.find("\r\n", keyAt) - keyAt - 19);
      if (!c.rightValue) key += "x";
      char accept[29];
      WS_AcceptText(key.data(), key.size(), accept);
      std::string reply = std::string("HTTP/1.1 101 Switching Protocols\r\nupgrade: websocket\r\n"
                                      "connection: Upgrade\r\n") +
                          c.name + ": " + accept + "\r\n\r\n";
      send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
      // Held open until the runner ends and closes its side.
      while (recv(fd, chunk, sizeof chunk, 0) > 0) {
      }
      close(fd);
    });
    setenv("ZQ_WS_PORT", std::to_string(port).c_str(), 1);
    RunResult r = Run({"-headless", "-noerrors"});
    unsetenv("ZQ_WS_PORT");
    shutdown(listener, SHUT_RDWR);
    peer.join();
    close(listener);
    EXPECT_NE(std::string::npos, r.output.find(c.returned)) << r.output;
    EXPECT_EQ(!c.rightValue, r.output.find("wrong Sec-WebSocket-Accept") != std::string::npos) << r.output;
  }
}

// A reliable datagram (type 1) as a peer sends it: CRC, type, number, payload.
std::string ReliableDatagram(uint32_t sequence, const std::string& payload) {
  std::string d(12, '\0');
  auto put = [&d](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) d[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
  };
  put(4, 1);
  put(8, sequence);
  d += payload;
  put(0, CRC32_Buffer(d.data() + 4, static_cast<int64_t>(d.size() - 4)));
  return d;
}

// A peer sends number 50 until the game answers. Having taken it, the game
// sends to 256 other addresses and then answers; the peer, whose
// acknowledgement of 50 never came, sends 50 again, then 51 ("end"). The
// addresses the game only sent to must not cost it the record of what the
// peer's 50 was: the game takes "fifty" once.
TEST_F(NetworkProcessTest, AResentReliableDatagramIsRefusedAfterSendingToManyAddresses) {
  const int gamePort = FreeLoopbackPorts(1);
  ASSERT_GT(gamePort, 0);
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at));
  timeval wait{0, 50000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  at.sin_port = htons(static_cast<uint16_t>(gamePort));
  std::atomic<bool> stop{false}, answered{false};
  std::thread peer([&] {
    const std::string fifty = ReliableDatagram(50, std::string("fifty", 6));
    const std::string end = ReliableDatagram(51, std::string("end", 4));
    auto send = [&](const std::string& d) {
      sendto(fd, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&at), sizeof at);
    };
    // Until the game is up and has answered, 50 again and again (the game
    // refuses every copy after the first); then the resend and the end, again
    // until the game is gone.
    while (!stop && !answered) {
      send(fifty);
      char bytes[512];
      ssize_t r = recv(fd, bytes, sizeof bytes, 0);
      if (r >= 12 && bytes[4] == 1 && std::string(bytes + 12, static_cast<size_t>(r) - 12) == std::string("sent", 5))
        answered = true;
    }
    while (!stop) {
      send(fifty);
      send(end);
      usleep(50000);
    }
  });
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/network_reliable_resend.unx").c_str());
  WriteGame("game.unx", game);
  setenv("ZQ_UDP_PORT", std::to_string(gamePort).c_str(), 1);
  RunResult r = Run({"-headless", "-noerrors"}, true, 0);
  unsetenv("ZQ_UDP_PORT");
  stop = true;
  peer.join();
  close(fd);
  ASSERT_TRUE(answered) << r.output;
  EXPECT_TRUE(outputcheck::InOrder(r.output, {"\nfifty\n", "\nend\n"})) << r.output;
  EXPECT_EQ(1u, outputcheck::Count(r.output, "\nfifty\n")) << r.output;
}

}  // namespace
