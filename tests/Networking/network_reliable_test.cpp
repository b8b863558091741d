// Reliable datagrams: the receive filter on hand-made datagrams, and two
// reliable sockets talking through a lossy loopback relay.
#include <algorithm>

#include "Base/CRC32.h"
#include "Networking/NetworkTestSupport.h"

using namespace nettest;

namespace {

std::string Datagram(uint32_t type, uint32_t sequence, const std::string& payload, bool damage = false) {
  std::string d(12, '\0');
  auto put = [&d](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) d[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
  };
  put(4, type);
  put(8, sequence);
  d += payload;
  put(0, CRC32_Buffer(d.data() + 4, static_cast<int64_t>(d.size() - 4)));
  if (damage) d.back() = static_cast<char>(d.back() ^ 1);
  return d;
}

// Type 0 carries its payload from offset 8.
std::string Unreliable(const std::string& payload) {
  std::string d(8, '\0');
  d += payload;
  uint32_t crc = CRC32_Buffer(d.data() + 4, static_cast<int64_t>(d.size() - 4));
  for (int i = 0; i < 4; ++i) d[static_cast<size_t>(i)] = static_cast<char>(crc >> (8 * i));
  return d;
}

std::string Numbers(std::initializer_list<uint32_t> list) {
  std::string s;
  for (uint32_t v : list)
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
  return s;
}

bool Collect(void* context, const uint8_t* bytes, size_t count) {
  static_cast<std::vector<std::string>*>(context)->emplace_back(reinterpret_cast<const char*>(bytes), count);
  return true;
}

class ReliableTest : public NetworkTest {
 protected:
  void TearDown() override {
    Reliable_Reset();
    NetworkTest::TearDown();
  }
  std::vector<std::string> Feed(zqSocket* s, const std::string& d, const char* host = "10.0.0.1", int port = 7000) {
    std::vector<std::string> out;
    Reliable_Receive(s, reinterpret_cast<const uint8_t*>(d.data()), d.size(), host, port, Collect, &out);
    return out;
  }
};

// Sequence numbers come from one count per sender, shared by all its peers:
// a receiver sees gaps and takes each new number as it comes.
TEST_F(ReliableTest, TheFilterDropsDamagedShortAndRepeatedDatagramsAndDeliversTheRestAsTheyCome) {
  zqSocket s(SOCKET_UDP);
  s.id = 3;
  using V = std::vector<std::string>;
  testing::internal::CaptureStdout();
  EXPECT_EQ(V{"one"}, Feed(&s, Datagram(1, 1, "one")));
  EXPECT_EQ(V{}, Feed(&s, Datagram(1, 1, "one")));              // a repeat
  EXPECT_EQ(V{}, Feed(&s, Datagram(1, 2, "two", true)));        // damaged
  EXPECT_EQ(V{}, Feed(&s, std::string("\x01\x02\x03", 3)));     // shorter than the header
  EXPECT_EQ(V{}, Feed(&s, Datagram(7, 2, "")));                 // unknown type
  EXPECT_EQ(V{"three"}, Feed(&s, Datagram(1, 3, "three")));     // before 2
  EXPECT_EQ(V{"two"}, Feed(&s, Datagram(1, 2, "two")));
  EXPECT_EQ(V{}, Feed(&s, Datagram(1, 3, "three")));            // a repeat of a later one
  EXPECT_EQ(V{"plain"}, Feed(&s, Unreliable("plain")));
  EXPECT_EQ(V{"ZZ"}, Feed(&s, Unreliable("ZZ")));               // 10 bytes in all
  EXPECT_EQ(V{""}, Feed(&s, Unreliable("")));                   // 8 bytes: an empty payload
  EXPECT_EQ(V{}, Feed(&s, Datagram(2, 4, "")));                 // an acknowledgement listing nothing
  EXPECT_EQ(V{"nine"}, Feed(&s, Datagram(1, 9, "nine")));       // a gap
  EXPECT_EQ(V{}, Feed(&s, Datagram(1, 7, "").substr(0, 10)));   // a reliable one shorter than its header
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, log.find("Already received packet 1 from 10.0.0.1:7000"));
  EXPECT_NE(std::string::npos, log.find("RELY: crc on incoming packet from 10.0.0.1:7000 does not match, discarding!"));
  EXPECT_NE(std::string::npos, log.find("RELY: short packet (3 bytes) from 10.0.0.1:7000"));
  EXPECT_NE(std::string::npos, log.find("RELY: short packet (10 bytes) from 10.0.0.1:7000"));
  EXPECT_NE(std::string::npos, log.find("RELY: malformed packet from 10.0.0.1:7000 (unknown type).  discarding!"));
}

TEST_F(ReliableTest, OnlyThePeerThatGotADatagramCancelsItsResend) {
  int port = FreePort(SOCK_DGRAM);
  double socket = Num("network_create_socket", {1});
  zqSocket* s = g_SocketTable[static_cast<int>(socket)].socket;
  Num("network_set_config", {2, socket});
  double buffer = BufferOf("0123456789");
  EXPECT_EQ(10, Num("network_send_udp", {socket, "127.0.0.1", port, buffer, 10}));
  EXPECT_EQ(-4, Num("network_send_udp", {socket, "127.0.0.1", port, buffer, 0}));
  ASSERT_EQ(2u, Reliable_PendingResends());
  testing::internal::CaptureStdout();
  Feed(s, Datagram(2, 1, Numbers({1})), "127.0.0.2", port);  // somebody else
  EXPECT_EQ(2u, Reliable_PendingResends());
  Feed(s, Datagram(2, 1, Numbers({1})), "127.0.0.1", port);
  EXPECT_EQ(1u, Reliable_PendingResends());
  testing::internal::GetCapturedStdout();
}

// Sending makes no record: only a record of a peer that was heard from says
// which of its numbers were taken, and the addresses a game only sends to
// pushed it out of the bounded list, so a resend (its acknowledgement lost)
// was taken again.
TEST_F(ReliableTest, SendingToManyAddressesKeepsTheRecordOfAPeerHeardFrom) {
  double socket = Num("network_create_socket", {1});
  zqSocket* s = g_SocketTable[static_cast<int>(socket)].socket;
  Num("network_set_config", {2, socket});
  using V = std::vector<std::string>;
  testing::internal::CaptureStdout();
  EXPECT_EQ(V{"fifty"}, Feed(s, Datagram(1, 50, "fifty"), "127.0.0.1", 7000));
  double buffer = BufferOf("x");
  const int nowhere = FreePort(SOCK_DGRAM);
  for (int i = 0; i < static_cast<int>(RELIABLE_MAX_PEERS); ++i) {
    const std::string host = "127.0.1." + std::to_string(i);
    Num("network_send_udp", {socket, host.c_str(), nowhere, buffer, 1});
  }
  EXPECT_EQ(1u, Reliable_PeerCount());
  EXPECT_EQ(V{}, Feed(s, Datagram(1, 50, "fifty"), "127.0.0.1", 7000));
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, log.find("Already received packet 50 from 127.0.0.1:7000")) << log;
}

TEST_F(ReliableTest, SpoofedSourcesCannotGrowThePeerList) {
  zqSocket s(SOCKET_UDP);
  s.id = 5;
  testing::internal::CaptureStdout();
  for (int i = 0; i < 1000; ++i) {
    std::string host = "10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250);
    Feed(&s, Datagram(1, 1, "x"), host.c_str(), 9000);
  }
  testing::internal::GetCapturedStdout();
  EXPECT_LE(Reliable_PeerCount(), RELIABLE_MAX_PEERS);
}

// A plain loopback datagram socket standing in for a far peer.
struct FarPeer {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  FarPeer() {
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
  }
  ~FarPeer() { close(fd); }
  void SendTo(int port, const std::string& d) const {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(port));
    sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
};

// The game's handler of a reliable payload may send to many new addresses,
// or destroy the receiving socket: the record must outlive the delivery, and
// the sender's next datagram must still be taken in order.
TEST_F(ReliableTest, ARecordOutlivesTheDeliveryOfItsPayload) {
  enum Action { kNewPeers, kDestroy };
  for (Action action : {kNewPeers, kDestroy}) {
    const int port = FreePort(SOCK_DGRAM);
    static double b;
    static int nowhere;
    static Action now;
    b = Num("network_create_socket_ext", {1, port});
    Num("network_set_config", {2, b});
    nowhere = FreePort(SOCK_DGRAM);
    now = action;
    Events().clear();
    Network_SetEventObserver([](const NetworkEvent& e, int32_t map) {
      Observe(e, map);
      if (e.type != NETWORK_EVENT_DATA || Events().back().payload != "first") return;
      if (now == kDestroy) {
        Call("network_destroy", {b});
        return;
      }
      double buffer = BufferOf("hello");
      for (int i = 0; i < static_cast<int>(RELIABLE_MAX_PEERS); ++i) {
        const std::string host = "127.0.1." + std::to_string(i);
        Num("network_send_udp", {b, host.c_str(), nowhere, buffer, 5});
      }
    });
    FarPeer far;
    testing::internal::CaptureStdout();
    far.SendTo(port, Datagram(1, 1, "first"));
    const bool delivered = PollUntil([] { return Count(NETWORK_EVENT_DATA) >= 1; });
    if (action == kNewPeers) {
      far.SendTo(port, Datagram(1, 2, "second"));
      PollUntil([] { return Count(NETWORK_EVENT_DATA) >= 2; });
    }
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(delivered) << action;
    std::vector<std::string> got;
    for (const Seen& s : Events())
      if (s.type == NETWORK_EVENT_DATA) got.push_back(s.payload);
    const std::vector<std::string> expected =
        action == kNewPeers ? std::vector<std::string>{"first", "second"} : std::vector<std::string>{"first"};
    EXPECT_EQ(expected, got) << action;
    EXPECT_LE(Reliable_PeerCount(), RELIABLE_MAX_PEERS);
    Network_SetEventObserver(Observe);
    Network_DestroyAll();
  }
}

// Over loopback, as a peer numbering from one count for all its peers sends:
// a gapped number and a 10-byte unreliable datagram; and a peer whose record
// other sources pushed out of the bounded list, its next datagram.
TEST_F(ReliableTest, GappedNumbersShortUnreliablesAndEvictedPeersAreDelivered) {
  const int port = FreePort(SOCK_DGRAM);
  const double b = Num("network_create_socket_ext", {1, port});
  Num("network_set_config", {2, b});
  auto payloads = [] {
    std::vector<std::string> got;
    for (const Seen& s : Events())
      if (s.type == NETWORK_EVENT_DATA) got.push_back(s.payload);
    return got;
  };
  auto arrived = [&](const std::string& payload) {
    return PollUntil([&] {
      std::vector<std::string> got = payloads();
      return std::find(got.begin(), got.end(), payload) != got.end();
    });
  };
  FarPeer far, left;
  testing::internal::CaptureStdout();
  far.SendTo(port, Datagram(1, 5, "E"));
  EXPECT_TRUE(arrived("E"));
  far.SendTo(port, Unreliable("ZZ"));
  EXPECT_TRUE(arrived("ZZ"));
  far.SendTo(port, Datagram(1, 7, "G"));
  EXPECT_TRUE(arrived("G"));
  left.SendTo(port, Datagram(1, 1, "A"));
  EXPECT_TRUE(arrived("A"));
  {
    std::vector<FarPeer> others(RELIABLE_MAX_PEERS + 1);
    auto taken = [&payloads] {
      std::vector<std::string> got = payloads();
      return static_cast<size_t>(std::count(got.begin(), got.end(), "x"));
    };
    for (size_t i = 0; i < others.size(); ++i) {
      others[i].SendTo(port, Datagram(1, 1, "x"));
      // Each is taken before the next, so the oldest records make way in turn.
      bool took = PollUntil([&] { return taken() == i + 1; });
      EXPECT_TRUE(took) << i;
      if (!took) break;
    }
  }
  left.SendTo(port, Datagram(1, 2, "B"));
  EXPECT_TRUE(arrived("B"));
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, log.find("RELY: too many peers, forgetting 127.0.0.1")) << log;
  EXPECT_EQ(RELIABLE_MAX_PEERS + 6, payloads().size());
  EXPECT_LE(Reliable_PeerCount(), RELIABLE_MAX_PEERS);
}

// A relay between two loopback ports that drops a share of the datagrams in
// both directions (a fixed pseudo-random sequence, so every run is the same).
struct LossyRelay {
  int fd;
  int port;
  int a = -1;  // the first sender's port
  int b;       // the far side
  uint32_t state = 12345;
  int lossPercent;
  LossyRelay(int farPort, int loss) : b(farPort), lossPercent(loss) {
    fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
    socklen_t n = sizeof at;
    getsockname(fd, reinterpret_cast<sockaddr*>(&at), &n);
    port = ntohs(at.sin_port);
  }
  ~LossyRelay() { close(fd); }
  bool Drop() {
    state = state * 1103515245u + 12345u;
    return static_cast<int>((state >> 16) % 100) < lossPercent;
  }
  void Pump() {
    char bytes[65536];
    for (;;) {
      sockaddr_in from{};
      socklen_t n = sizeof from;
      ssize_t r = recvfrom(fd, bytes, sizeof bytes, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &n);
      if (r < 0) return;
      int source = ntohs(from.sin_port);
      int to = source == b ? a : b;
      if (source != b) a = source;
      if (to < 0 || Drop()) continue;
      sockaddr_in dest{};
      dest.sin_family = AF_INET;
      dest.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      dest.sin_port = htons(static_cast<uint16_t>(to));
      sendto(fd, bytes, static_cast<size_t>(r), 0, reinterpret_cast<sockaddr*>(&dest), sizeof dest);
    }
  }
};

TEST_F(ReliableTest, ALossyPathDeliversEachPayloadOnce) {
  Reliable_SetOption("resend_time", "0.02");
  Reliable_SetOption("ack_send_time", "0.005");
  int portA = FreePort(SOCK_DGRAM), portB = FreePort(SOCK_DGRAM);
  double a = Num("network_create_socket_ext", {1, portA});
  double b = Num("network_create_socket_ext", {1, portB});
  Num("network_set_config", {2, a});
  Num("network_set_config", {2, b});
  LossyRelay relay(portB, 30);
  constexpr int kCount = 60;
  testing::internal::CaptureStdout();
  for (int i = 0; i < kCount; ++i) {
    double buffer = BufferOf("payload " + std::to_string(i));
    std::string text = "payload " + std::to_string(i);
    EXPECT_EQ(static_cast<double>(text.size()),
              Num("network_send_udp", {a, "127.0.0.1", relay.port, buffer, static_cast<int>(text.size())}));
  }
  auto received = [b] {
    std::vector<std::string> got;
    for (const Seen& s : Events())
      if (s.type == NETWORK_EVENT_DATA && s.id == b) got.push_back(s.payload);
    return got;
  };
  int64_t end = Timing_Now() + 20'000'000;
  while (received().size() < kCount && Timing_Now() < end) {
    relay.Pump();
    Network_Poll();
    usleep(200);
  }
  // A while longer: late resends must not be delivered again.
  int64_t settle = Timing_Now() + 200'000;
  while (Timing_Now() < settle) {
    relay.Pump();
    Network_Poll();
    usleep(200);
  }
  std::string log = testing::internal::GetCapturedStdout();
  std::vector<std::string> expected;
  for (int i = 0; i < kCount; ++i) expected.push_back("payload " + std::to_string(i));
  // Delivered as they came: a resent one comes after those sent behind it.
  std::vector<std::string> got = received();
  std::sort(got.begin(), got.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, got);
  for (const Seen& s : Events()) EXPECT_NE(a, s.type == NETWORK_EVENT_DATA ? s.id : -1);  // acknowledgements only
}

}  // namespace
