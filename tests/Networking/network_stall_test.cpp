// Peers that flood or never read, over real loopback sockets: the game's
// thread never waits for one. What a peer does not take waits in a bounded
// queue per socket (a peer that lets it pass its bound is closed, and the game
// hears of it), pongs to a peer that pings without reading are answered by the
// newest only, and one poll hands out a bounded number of packets per socket.
#include <sys/ioctl.h>

#include "Networking/NetworkTestSupport.h"

using namespace nettest;

namespace {

class StallTest : public NetworkTest {
 protected:
  // A peer of a raw WebSocket server of the game, its upgrade request sent and
  // its connection heard of; -1 when it did not get that far.
  static int WebSocketPeer(int receiveBuffer) {
    int port = FreePort();
    if (Num("network_create_server_raw", {6, port, 4}) < 0) return -1;
    int fd = Dial(port, receiveBuffer);
    if (fd < 0) return -1;
    const std::string upgrade =
        "GET / HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    if (send(fd, upgrade.data(), upgrade.size(), 0) != static_cast<ssize_t>(upgrade.size()) ||
        !PollUntil([] { return Count(NETWORK_EVENT_CONNECT) == 1; })) {
      close(fd);
      return -1;
    }
    return fd;
  }
};

constexpr int kSmall = 4096;

void ShrinkSendBuffer(int socketId) {
  zqSocket* s = Network_SlotSocket(socketId);
  ASSERT_NE(nullptr, s);
  setsockopt(s->descriptor, SOL_SOCKET, SO_SNDBUF, &kSmall, sizeof kSmall);
}

// Writes all of `bytes` without blocking, polling the network meanwhile;
// false when the runner did not take them within the safety limit.
bool WriteWhilePolling(int fd, const std::string& bytes) {
  size_t at = 0;
  int64_t end = Timing_Now() + 30 * 1000000LL;
  while (at < bytes.size()) {
    if (Timing_Now() > end) return false;
    ssize_t r = send(fd, bytes.data() + at, bytes.size() - at, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (r > 0) at += static_cast<size_t>(r);
    Network_Poll();
  }
  return true;
}

// What the peer receives until nothing more comes for `quietUs`, polling the
// network meanwhile when `poll`.
std::string ReadUntilQuiet(int fd, int64_t quietUs, bool poll) {
  std::string got;
  int64_t quietSince = Timing_Now();
  while (Timing_Now() - quietSince < quietUs) {
    if (poll) Network_Poll();
    char chunk[65536];
    ssize_t r = recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (r > 0) {
      got.append(chunk, static_cast<size_t>(r));
      quietSince = Timing_Now();
    } else {
      usleep(1000);
    }
  }
  return got;
}

std::string MaskedPing(uint32_t n) {
  std::string payload(125, 'p');
  memcpy(payload.data(), &n, 4);
  std::string frame = {static_cast<char>(0x89), static_cast<char>(0x80 | 125), 0, 0, 0, 0};  // mask key 0
  return frame + payload;
}

TEST_F(StallTest, APeerThatPingsAndNeverReadsGetsOnlyTheNewestPongs) {
  int fd = WebSocketPeer(kSmall);
  ASSERT_GE(fd, 0);
  int id = Events()[0].socket;
  ShrinkSendBuffer(id);
  constexpr uint32_t kPings = 4000;
  std::string pings;
  for (uint32_t n = 0; n < kPings; ++n) pings += MaskedPing(n);
  // Each pong that found the peer's window shut used to hold the frame: the
  // pings were never all taken.
  ASSERT_TRUE(WriteWhilePolling(fd, pings));
  zqSocket* s = Network_SlotSocket(id);
  // Taken: nothing left on the peer's side nor waiting for the runner.
  ASSERT_TRUE(PollUntil([s, fd] {
    int unsent = 0;
    ioctl(fd, TIOCOUTQ, &unsent);
    return unsent == 0 && s->BytesAvailable() == 0 && !Packet_HasWaiting(s);
  }));
  EXPECT_LE(s->sendQueued, 131u * 2);  // at most the pong begun and the newest
  // Now the peer reads: the upgrade reply, then pong frames.
  const std::string got = ReadUntilQuiet(fd, 300000, true);
  close(fd);
  size_t at = got.find("\r\n\r\n");
  ASSERT_NE(std::string::npos, at);
  at += 4;
  uint32_t pongs = 0, last = 0;
  while (at + 2 + 125 <= got.size()) {
    ASSERT_EQ(static_cast<char>(0x8A), got[at]);
    ASSERT_EQ(125, got[at + 1]);
    memcpy(&last, got.data() + at + 2, 4);
    ++pongs;
    at += 2 + 125;
  }
  EXPECT_EQ(got.size(), at);
  EXPECT_LT(pongs, kPings);
  EXPECT_EQ(kPings - 1, last);
}

// The game keeps sending to a peer that takes nothing: once what waits for
// it would pass the bound the send fails, and the next poll closes the
// connection with the disconnection event.
TEST_F(StallTest, APeerThatNeverReadsIsClosedWhenItsQueuePassesTheBound) {
  struct Case {
    const char* name;
    bool gameIsServer;
  } cases[] = {{"the game's server", true}, {"the game's client", false}};
  std::string megabyte(1 << 20, 'm');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Events().clear();
    int port = FreePort();
    int id = -1, peer = -1, listener = -1;
    if (c.gameIsServer) {
      ASSERT_GE(Num("network_create_server_raw", {0, port, 4}), 0);
      peer = Dial(port, kSmall);
      ASSERT_GE(peer, 0);
      ASSERT_TRUE(PollUntil([] { return Count(NETWORK_EVENT_CONNECT) == 1; }));
      id = Events()[0].socket;
    } else {
      listener = socket(AF_INET, SOCK_STREAM, 0);
      setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &kSmall, sizeof kSmall);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(static_cast<uint16_t>(port));
      ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a));
      ASSERT_EQ(0, listen(listener, 1));
      id = static_cast<int>(Num("network_create_socket", {0}));
      ASSERT_EQ(0, Num("network_connect_raw", {id, "127.0.0.1", port}));
      peer = accept(listener, nullptr, nullptr);
      ASSERT_GE(peer, 0);
    }
    ShrinkSendBuffer(id);
    double buffer = BufferOf(megabyte);
    int refused = 0;
    for (int i = 0; i < 40 && refused == 0; ++i)
      refused = Num("network_send_raw", {id, buffer, 1 << 20}) < 0 ? i + 1 : 0;
    EXPECT_GT(refused, 16);
    ASSERT_TRUE(PollUntil([] { return Count(NETWORK_EVENT_DISCONNECT) == 1; }));
    for (const Seen& e : Events()) {
      if (e.type == NETWORK_EVENT_DISCONNECT) {
        EXPECT_EQ(id, e.socket);
      }
    }
    Call("network_destroy", {id});
    close(peer);
    if (listener >= 0) close(listener);
  }
}

// A client of a framed server that streams small packets: one poll hands out
// at most the per-poll bound, the rest follow in later polls, in order.
TEST_F(StallTest, OnePollHandsOutABoundedNumberOfPackets) {
  int port = FreePort();
  ASSERT_GE(Num("network_create_server", {0, port, 4}), 0);
  int fd = Dial(port);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(PollUntil([fd] {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
  }));
  ASSERT_EQ(std::string(HANDSHAKE_GREETING, HANDSHAKE_GREETING_SIZE), ReadExactly(fd, HANDSHAKE_GREETING_SIZE));
  uint8_t answer[HANDSHAKE_ANSWER_SIZE];
  Packet_MakeAnswer(answer);
  ASSERT_EQ(static_cast<ssize_t>(sizeof answer), send(fd, answer, sizeof answer, 0));
  ASSERT_TRUE(PollUntil([] { return Count(NETWORK_EVENT_CONNECT) == 1; }));
  constexpr int kPackets = 1000;
  std::string stream;
  for (int n = 0; n < kPackets; ++n) stream += Framed(std::string(1, static_cast<char>(n)));
  ASSERT_EQ(static_cast<ssize_t>(stream.size()), send(fd, stream.data(), stream.size(), 0));
  zqSocket* s = Network_SlotSocket(Events()[0].socket);
  // Every byte is in before the poll (no poll meanwhile: it would take them).
  for (int i = 0; i < 2000 && s->BytesAvailable() < kPackets * 13; ++i) usleep(1000);
  ASSERT_EQ(kPackets * 13, s->BytesAvailable());
  Events().clear();
  Network_Poll();
  EXPECT_EQ(NETWORK_PACKETS_PER_POLL, Count(NETWORK_EVENT_DATA));
  ASSERT_TRUE(PollUntil([] { return Count(NETWORK_EVENT_DATA) == kPackets; }));
  for (int n = 0; n < kPackets; ++n)
    ASSERT_EQ(std::string(1, static_cast<char>(n)), Events()[static_cast<size_t>(n)].payload) << n;
  close(fd);
}

// A WebSocket peer that floods pings: each ping counts toward the per-poll
// bound like a packet, so one poll answers at most that many; the rest wait
// for later polls, and a message sent after them still arrives.
TEST_F(StallTest, OnePollAnswersABoundedNumberOfPings) {
  int fd = WebSocketPeer(0);
  ASSERT_GE(fd, 0);
  zqSocket* s = Network_SlotSocket(Events()[0].socket);
  std::string reply;
  ASSERT_TRUE(PollUntil([fd, &reply] {
    char chunk[4096];
    ssize_t r = recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (r > 0) reply.append(chunk, static_cast<size_t>(r));
    return reply.find("\r\n\r\n") != std::string::npos;
  }));
  constexpr uint32_t kPings = 400;  // 52 KB: all in the kernel before the poll
  std::string flood;
  for (uint32_t n = 0; n < kPings; ++n) flood += MaskedPing(n);
  const std::string after = "after the pings";
  flood += {static_cast<char>(0x82), static_cast<char>(0x80 | after.size()), 0, 0, 0, 0};
  flood += after;
  ASSERT_EQ(static_cast<ssize_t>(flood.size()), send(fd, flood.data(), flood.size(), 0));
  // Every byte is in before the poll (no poll meanwhile: it would take them).
  for (int i = 0; i < 2000 && s->BytesAvailable() < static_cast<int>(flood.size()); ++i) usleep(1000);
  ASSERT_EQ(static_cast<int>(flood.size()), s->BytesAvailable());
  Events().clear();
  Network_Poll();
  // The pongs of that one poll: each ping's, as the peer's window was open.
  std::string pongs = ReadUntilQuiet(fd, 100000, false);
  constexpr size_t kPong = 2 + 125;
  ASSERT_EQ(0u, pongs.size() % kPong);
  EXPECT_EQ(static_cast<size_t>(NETWORK_PACKETS_PER_POLL), pongs.size() / kPong);
  EXPECT_EQ(0, Count(NETWORK_EVENT_DATA));
  EXPECT_TRUE(Packet_HasWaiting(s));
  // The rest follows in later polls: the message after the pings, and the
  // newest pong answers the last ping.
  uint32_t last = 0;
  ASSERT_TRUE(PollUntil([fd, &pongs, &last] {
    char chunk[65536];
    ssize_t r = recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (r > 0) pongs.append(chunk, static_cast<size_t>(r));
    if (pongs.size() >= kPong) memcpy(&last, pongs.data() + (pongs.size() / kPong - 1) * kPong + 2, 4);
    return Count(NETWORK_EVENT_DATA) == 1 && last == kPings - 1;
  }));
  EXPECT_EQ(after, Events().back().payload);
  close(fd);
}

}  // namespace
