// The network built-ins' argument checks and results, datagrams and
// broadcasts over loopback.
#include "Networking/NetworkTestSupport.h"

using namespace nettest;

namespace {

class BuiltinsTest : public NetworkTest {};

TEST_F(BuiltinsTest, CreatorsCheckTheirArguments) {
  EXPECT_EQ(-1, Num("network_create_socket", {2}));
  EXPECT_TRUE(Raised("Error: Bluetooth not yet implemented"));
  EXPECT_FALSE(g_SocketTable[0].inUse);
  EXPECT_EQ(-1, Num("network_create_server", {0, FreePort(), 1015}));
  EXPECT_TRUE(Raised("Maximum number of clients for server must be less than 1014 on this platform"));
  EXPECT_EQ(-1, Num("network_create_server", {0, FreePort(), 0}));
  EXPECT_TRUE(Raised("Maximum number of clients for server cannot be less than 1"));
  EXPECT_EQ(0, Num("network_create_server", {0, FreePort(), 1014}));
  EXPECT_EQ(-1, Num("network_create_server", {3, FreePort(), 4}));
  EXPECT_FALSE(g_SocketTable[1].inUse);
  for (int i = 1; i < NETWORK_SLOTS; ++i) EXPECT_EQ(i, Num("network_create_socket", {0}));
  EXPECT_EQ(-1, Num("network_create_socket", {0}));
  EXPECT_TRUE(Raised("Cannot allocate any more sockets"));
  EXPECT_EQ(-1, Num("network_create_server", {0, FreePort(), 4}));
  EXPECT_TRUE(Raised("Cannot allocate anymore sockets"));
}

TEST_F(BuiltinsTest, SendersRefuseBadIdsAndSizes) {
  double socket = Num("network_create_socket", {1});
  double buffer = BufferOf("four");
  EXPECT_EQ(-1, Num("network_send_packet", {64, buffer, 4}));
  EXPECT_EQ(-1, Num("network_send_packet", {5, buffer, 4}));
  EXPECT_EQ(-1, Num("network_send_raw", {-3, buffer, 4}));
  EXPECT_STREQ("", Error_LastMessage());  // silently
  EXPECT_EQ(-1, Num("network_send_udp", {socket, "127.0.0.1", FreePort(SOCK_DGRAM), buffer, 5}));
  EXPECT_TRUE(Raised("size 5 is outside buffer"));
  EXPECT_EQ(-1, Num("network_send_udp_raw", {socket, "127.0.0.1", FreePort(SOCK_DGRAM), buffer, -1}));
  EXPECT_TRUE(Raised("outside buffer"));
  EXPECT_EQ(-1, Num("network_send_udp", {socket, "127.0.0.1", 9, 99, 1}));
  EXPECT_EQ(-1, Num("network_send_broadcast", {socket, 9, 99, 1}));
  EXPECT_TRUE(Raised("Illegal Buffer ID"));
  EXPECT_EQ(-1, Num("network_connect", {-1, "127.0.0.1", 9}));
  EXPECT_TRUE(Raised("Illegal socket index"));
  EXPECT_EQ(-1, Num("network_connect", {64, "127.0.0.1", 9}));
  EXPECT_TRUE(Raised("Illegal socket index"));
  EXPECT_EQ(-1, Num("network_connect", {socket, "127.0.0.1"}));
  EXPECT_TRUE(Raised("Illegal argument count"));
  EXPECT_EQ(-1, Num("network_set_config", {9, 0}));
  EXPECT_TRUE(Raised("network_set_config : unknown parameter"));
  EXPECT_EQ(0, Num("network_set_timeout", {40, 10, 10}));
  EXPECT_EQ(0, Num("network_set_timeout", {socket, 10, 10}));
}

TEST_F(BuiltinsTest, ResolvesNames) {
  EXPECT_EQ("127.0.0.1", Call("network_resolve", {"localhost"}).Text());
  EXPECT_EQ("192.168.100.200", Call("network_resolve", {"192.168.100.200"}).Text());
  EXPECT_EQ("", Call("network_resolve", {"no-such-host.invalid"}).Text());
  double socket = Num("network_create_socket", {0});
  testing::internal::CaptureStdout();
  EXPECT_NE(0, Num("network_connect_raw", {socket, "no-such-host.invalid", 80}));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(-1, g_SocketTable[static_cast<int>(socket)].socket->descriptor);
}

TEST_F(BuiltinsTest, DatagramsArriveWithoutTheirHeader) {
  int port = FreePort(SOCK_DGRAM);
  double receiver = Num("network_create_socket_ext", {1, port});
  ASSERT_GE(receiver, 0);
  double sender = Num("network_create_socket", {1});
  double buffer = BufferOf("datagram");
  EXPECT_EQ(8 + 12, Num("network_send_udp", {sender, "127.0.0.1", port, buffer, 8}));
  EXPECT_EQ(3, Num("network_send_udp_raw", {sender, "localhost", port, buffer, 3}));
  ASSERT_TRUE(PollUntil([] { return Count(NETWORK_EVENT_DATA) == 2; }));
  EXPECT_EQ("datagram", Events()[0].payload);
  EXPECT_EQ("dat", Events()[1].payload);
  EXPECT_EQ(receiver, Events()[0].id);
  EXPECT_EQ("127.0.0.1", Events()[0].ip);
  // A second socket on a taken port cannot bind: its slot is given back.
  EXPECT_EQ(-1, Num("network_create_socket_ext", {1, port}));
  EXPECT_FALSE(g_SocketTable[2].inUse);
}

// The end of a run destroys every map: the event's map index is forgotten with
// them, so the next event makes its own instead of clearing whatever map has
// taken that slot meanwhile.
TEST_F(BuiltinsTest, DestroyingAllStructuresForgetsTheEventMap) {
  int port = FreePort(SOCK_DGRAM);
  double receiver = Num("network_create_socket_ext", {1, port});
  ASSERT_GE(receiver, 0);
  double sender = Num("network_create_socket", {1});
  EXPECT_EQ(3, Num("network_send_udp_raw", {sender, "127.0.0.1", port, BufferOf("one"), 3}));
  ASSERT_TRUE(PollUntil([] { return Count(NETWORK_EVENT_DATA) == 1; }));
  ASSERT_GE(Network_EventMap(), 0);
  g_GameRun.asyncLoad = Network_EventMap();
  DS_DestroyAll();
  EXPECT_EQ(-1, Network_EventMap());
  EXPECT_EQ(-1, g_GameRun.asyncLoad);
  const int32_t game = DSMap_Create();  // takes the freed slot
  DSMap_AddReal(game, "mine", 1);
  EXPECT_EQ(3, Num("network_send_udp_raw", {sender, "127.0.0.1", port, BufferOf("two"), 3}));
  ASSERT_TRUE(PollUntil([] { return Count(NETWORK_EVENT_DATA) == 2; }));
  EXPECT_NE(game, Network_EventMap());
  EXPECT_EQ(1, g_DSMaps.Get(game)->Size());
}

TEST_F(BuiltinsTest, DatagramServersDeliverWithTheirOwnId) {
  int port = FreePort(SOCK_DGRAM);
  double server = Num("network_create_server", {1, port, 4});
  ASSERT_GE(server, 0);
  double sender = Num("network_create_socket", {1});
  double buffer = BufferOf("to the server");
  EXPECT_EQ(13 + 12, Num("network_send_udp", {sender, "127.0.0.1", port, buffer, 13}));
  ASSERT_TRUE(PollUntil([] { return Count(NETWORK_EVENT_DATA) == 1; }));
  EXPECT_EQ(server, Events()[0].id);
  EXPECT_EQ("to the server", Events()[0].payload);
}

// A datagram socket (network_create_socket_ext) or a datagram server on a
// free port, with room in the kernel for every datagram a test sends it, and
// each text sent to it as one datagram from a plain socket; its id, or -1.
// The events seen so far are forgotten.
double ReceiverOf(bool server, const std::vector<std::string>& texts) {
  Events().clear();
  int port = FreePort(SOCK_DGRAM);
  double id = server ? Num("network_create_server", {1, port, 4}) : Num("network_create_socket_ext", {1, port});
  if (id < 0) return -1;
  const SocketSlot& slot = g_SocketTable[static_cast<int>(id)];
  int fd = server ? slot.server->listener->descriptor : slot.socket->descriptor;
  int room = 1 << 20;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
  int sender = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(static_cast<uint16_t>(port));
  for (const std::string& text : texts)
    EXPECT_EQ(static_cast<ssize_t>(text.size()),
              sendto(sender, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to));
  close(sender);
  return id;
}

struct ReceiverCase {
  const char* what;
  bool server;
};
const ReceiverCase kReceivers[] = {{"socket", false}, {"server", true}};

// Senders that keep a datagram queue full cannot hold one frame: a poll
// takes at most NETWORK_DATAGRAMS_PER_POLL datagrams from a socket or a
// datagram server, and the rest come in the next polls, in order, none lost.
TEST_F(BuiltinsTest, APollTakesABoundedNumberOfDatagrams) {
  constexpr int kQueued = 2 * NETWORK_DATAGRAMS_PER_POLL + 37;
  std::vector<std::string> texts;
  for (int i = 0; i < kQueued; ++i) texts.push_back(std::to_string(i));
  for (const ReceiverCase& c : kReceivers) {
    SCOPED_TRACE(c.what);
    double id = ReceiverOf(c.server, texts);
    ASSERT_GE(id, 0);
    std::vector<int> perPoll;
    for (int poll = 0; poll < 4; ++poll) {
      size_t before = Events().size();
      Network_Poll();
      perPoll.push_back(static_cast<int>(Events().size() - before));
    }
    EXPECT_EQ((std::vector<int>{NETWORK_DATAGRAMS_PER_POLL, NETWORK_DATAGRAMS_PER_POLL, 37, 0}), perPoll);
    ASSERT_EQ(texts.size(), Events().size());
    for (size_t i = 0; i < texts.size(); ++i) {
      EXPECT_EQ(NETWORK_EVENT_DATA, Events()[i].type);
      EXPECT_EQ(texts[i], Events()[i].payload);
    }
    Num("network_destroy", {id});
  }
}

// An empty datagram is not delivered, and does not stop the ones behind it
// (the byte count of the queue's head is 0 for it as for an empty queue).
TEST_F(BuiltinsTest, AnEmptyDatagramHidesNothingBehindIt) {
  for (const ReceiverCase& c : kReceivers) {
    SCOPED_TRACE(c.what);
    double id = ReceiverOf(c.server, {"", "after", ""});
    ASSERT_GE(id, 0);
    EXPECT_TRUE(PollUntil([] { return Count(NETWORK_EVENT_DATA) == 1; }));
    Network_Poll();
    ASSERT_EQ(1u, Events().size());
    EXPECT_EQ("after", Events()[0].payload);
    Num("network_destroy", {id});
  }
}

TEST_F(BuiltinsTest, BroadcastsReachABoundSocket) {
  int port = FreePort(SOCK_DGRAM);
  double receiver = Num("network_create_socket_ext", {1, port});
  double sender = Num("network_create_socket", {1});
  double buffer = BufferOf("everyone");
  double sent = Num("network_send_broadcast", {sender, port, buffer, 8});
  if (sent < 0) GTEST_SKIP() << "this machine has no broadcast route (" << sent << ")";
  EXPECT_EQ(8, sent);
  // Three arguments send the whole buffer.
  EXPECT_EQ(8, Num("network_send_broadcast", {sender, port, buffer}));
  ASSERT_TRUE(PollUntil([] { return Count(NETWORK_EVENT_DATA) == 2; }));
  EXPECT_EQ("everyone", Events()[0].payload);
  EXPECT_EQ(receiver, Events()[0].id);
  zqSocket* s = g_SocketTable[static_cast<int>(sender)].socket;
  EXPECT_NE(-1, s->broadcastDescriptor);
  EXPECT_NE(s->descriptor, s->broadcastDescriptor);
}

}  // namespace
