// Framed packets, the stream cutter, servers and the connect handshake, over
// real loopback sockets.
#include <cstdio>
#include <thread>

#include "Networking/NetworkTestSupport.h"

using namespace nettest;

namespace {

struct CutCase {
  const char* name;
  std::vector<std::string> reads;   // handed to the cutter one after another
  std::vector<std::string> packets; // what comes out, in order
  bool ok;                          // false: the stream is broken
};

std::string Word(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
  return s;
}

bool Collect(void* context, const uint8_t* bytes, size_t count) {
  static_cast<std::vector<std::string>*>(context)->emplace_back(reinterpret_cast<const char*>(bytes), count);
  return true;
}

TEST(PacketCut, CutsStreamsBackIntoPackets) {
  std::string a = Framed("hello"), b = Framed("world!"), big = Framed(std::string(3000, 'x'));
  std::string debug0 = Word(DEBUG_PACKET_MAGIC) + Word(44) + Word(0);
  std::string huge = Word(PACKET_MAGIC) + Word(12) + Word(0x80000000u);
  const CutCase cases[] = {
      {"two packets in one read", {a + b}, {a, b}, true},
      {"a packet split across two reads", {a.substr(0, 9), a.substr(9)}, {a}, true},
      {"a header split across two reads", {b.substr(0, 5), b.substr(5)}, {b}, true},
      {"a header cut after its length word", {big.substr(0, 11), big.substr(11, 100), big.substr(111)}, {big}, true},
      {"bytes without a header are one packet", {"just some bytes"}, {"just some bytes"}, true},
      {"five raw bytes are a packet", {"abcde"}, {"abcde"}, true},
      {"an empty packet", {Framed("")}, {Framed("")}, true},
      {"a length beyond the bound", {huge}, {}, false},
      {"a debugger packet of size 0", {debug0}, {}, false},
      {"a good packet then a bad header", {a + huge}, {a}, false},
  };
  for (const CutCase& c : cases) {
    std::vector<uint8_t> held;
    std::vector<std::string> out;
    bool ok = true;
    char why[128];
    for (const std::string& r : c.reads)
      ok = ok && Packet_Cut(&held, reinterpret_cast<const uint8_t*>(r.data()), r.size(), Collect, &out, why, sizeof why);
    EXPECT_EQ(c.ok, ok) << c.name;
    EXPECT_EQ(c.packets, out) << c.name;
    if (c.ok) {
      EXPECT_TRUE(held.empty()) << c.name;
    }
  }
}

TEST(PacketCut, HexDumpWritesLinesOfSixteen) {
  uint8_t bytes[20];
  for (int i = 0; i < 20; ++i) bytes[i] = static_cast<uint8_t>('A' + i);
  bytes[3] = 0x01;
  testing::internal::CaptureStdout();
  Network_HexDump("RCV : ", bytes, sizeof bytes);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ("RCV : 00000000 ::  41 42 43 01 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50\t A B C . E F G H I J K L M N O P\n"
            "00000010 ::  51 52 53 54\t Q R S T\n",
            out);
}

class StreamTest : public NetworkTest {};

TEST_F(StreamTest, ClientAndServerHandshakeThenDataThenDisconnect) {
  int port = FreePort();
  double server = Num("network_create_server", {0, port, 4});
  ASSERT_GE(server, 0);
  double client = Num("network_create_socket", {0});
  ASSERT_GE(client, 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, Num("network_connect", {client, "127.0.0.1", port}));
  double buffer = BufferOf("ping!");
  EXPECT_EQ(5 + 12, Num("network_send_packet", {client, buffer, 5}));
  ASSERT_TRUE(PollUntil([] { return Count(NETWORK_EVENT_DATA) == 1; }));
  Call("network_destroy", {client});
  ASSERT_TRUE(PollUntil([] { return Count(NETWORK_EVENT_DISCONNECT) == 1; }));
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, log.find("synchronous handshake step 2 completed"));
  ASSERT_EQ(3u, Events().size());
  const Seen& connected = Events()[0];
  EXPECT_EQ(NETWORK_EVENT_CONNECT, connected.type);
  EXPECT_EQ(server, connected.id);
  EXPECT_EQ(port, connected.port);
  EXPECT_EQ("127.0.0.1", connected.ip);
  EXPECT_TRUE(connected.asyncLoadSet);
  const Seen& data = Events()[1];
  EXPECT_EQ(NETWORK_EVENT_DATA, data.type);
  EXPECT_EQ(connected.socket, data.id);
  EXPECT_EQ("ping!", data.payload);
  EXPECT_EQ(NETWORK_EVENT_DISCONNECT, Events()[2].type);
  EXPECT_EQ(connected.socket, Events()[2].socket);
  EXPECT_EQ(-1, g_GameRun.asyncLoad);
}

TEST_F(StreamTest, AFullServerRefusesTheNextClientAndTakesOneAgainLater) {
  int port = FreePort();
  double server = Num("network_create_server", {0, port, 1});
  ASSERT_GE(server, 0);
  double first = Num("network_create_socket", {0});
  double second = Num("network_create_socket", {0});
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, Num("network_connect", {first, "127.0.0.1", port}));
  EXPECT_EQ(-1, Num("network_connect", {second, "127.0.0.1", port}));
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, log.find("Client Refused: 127.0.0.1"));
  EXPECT_NE(std::string::npos, log.find("The server refused the connection"));
  Call("network_destroy", {first});
  ASSERT_TRUE(PollUntil([] { return Count(NETWORK_EVENT_DISCONNECT) == 1; }));
  double third = Num("network_create_socket", {0});
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, Num("network_connect", {third, "127.0.0.1", port}));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(2, Count(NETWORK_EVENT_CONNECT));
}

TEST_F(StreamTest, AWrongAnswerIsDroppedAndItsSlotFreed) {
  int port = FreePort();
  ASSERT_GE(Num("network_create_server", {0, port, 2}), 0);
  int fd = Dial(port);
  ASSERT_GE(fd, 0);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(PollUntil([] { return g_SocketTable[1].inUse; }));
  EXPECT_EQ(std::string(HANDSHAKE_GREETING, HANDSHAKE_GREETING_SIZE), ReadExactly(fd, HANDSHAKE_GREETING_SIZE));
  std::string wrong(16, 'z');
  ASSERT_EQ(16, send(fd, wrong.data(), wrong.size(), 0));
  EXPECT_TRUE(PollUntil([] { return !g_SocketTable[1].inUse; }));
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, log.find("ERROR: login failed"));
  EXPECT_TRUE(Events().empty());
  close(fd);
}

TEST_F(StreamTest, AClientGivenAWrongGreetingFails) {
  int port = FreePort();
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  int on = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a));
  listen(listener, 1);
  double client = Num("network_create_socket", {0});
  // The peer greets with the right length but other words; it is written
  // before the connect, so it waits in the kernel until the client reads.
  std::thread peer([listener] {
    int fd = accept(listener, nullptr, nullptr);
    std::string greeting = "TS:Other-Connect!";
    greeting.push_back('\0');
    send(fd, greeting.data(), greeting.size(), 0);
    ReadExactly(fd, 16, 2000);
    close(fd);
  });
  testing::internal::CaptureStdout();
  EXPECT_EQ(-1, Num("network_connect", {client, "127.0.0.1", port}));
  std::string log = testing::internal::GetCapturedStdout();
  peer.join();
  close(listener);
  EXPECT_NE(std::string::npos, log.find("synchronous handshake step 1 failed"));
}

TEST_F(StreamTest, AHeaderSplitAcrossTwoWritesArrivesAsOnePacket) {
  int port = FreePort();
  ASSERT_GE(Num("network_create_server_raw", {0, port, 2}), 0);
  int fd = Dial(port);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(PollUntil([] { return Count(NETWORK_EVENT_CONNECT) == 1; }));
  std::string packet = Framed("split header");
  send(fd, packet.data(), 5, 0);
  for (int i = 0; i < 20; ++i) Network_Poll();
  EXPECT_EQ(0, Count(NETWORK_EVENT_DATA));
  send(fd, packet.data() + 5, packet.size() - 5, 0);
  ASSERT_TRUE(PollUntil([] { return Count(NETWORK_EVENT_DATA) == 1; }));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ("split header", Events().back().payload);
  close(fd);
}

TEST_F(StreamTest, AnImpossibleLengthDropsTheConnection) {
  const uint32_t lengths[][2] = {{DEBUG_PACKET_MAGIC, 0}, {PACKET_MAGIC, 0x80000000u}, {PACKET_MAGIC, 0xFFFFFFF8u}};
  int port = FreePort();
  ASSERT_GE(Num("network_create_server_raw", {0, port, 8}), 0);
  int dropped = 0;
  for (const auto& l : lengths) {
    int fd = Dial(port);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(PollUntil([&] { return Count(NETWORK_EVENT_CONNECT) == dropped + 1; }));
    std::string header = Word(l[0]) + Word(l[0] == PACKET_MAGIC ? 12 : 44) + Word(l[1]);
    send(fd, header.data(), header.size(), 0);
    EXPECT_TRUE(PollUntil([&] { return Count(NETWORK_EVENT_DISCONNECT) == dropped + 1; }));
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, log.find("closing the connection")) << l[1];
    ++dropped;
    // The peer sees its connection closed.
    char byte;
    EXPECT_EQ(0, recv(fd, &byte, 1, 0));
    close(fd);
  }
  EXPECT_EQ(0, Count(NETWORK_EVENT_DATA));
}

TEST_F(StreamTest, RawClientToRawServerCarriesRawBytes) {
  int port = FreePort();
  double server = Num("network_create_server_raw", {0, port, 2});
  double client = Num("network_create_socket", {0});
  EXPECT_EQ(0, Num("network_connect_raw", {client, "localhost", port}));
  ASSERT_TRUE(PollUntil([] { return Count(NETWORK_EVENT_CONNECT) == 1; }));
  double buffer = BufferOf("raw bytes here");
  EXPECT_EQ(14, Num("network_send_raw", {client, buffer, 14}));
  ASSERT_TRUE(PollUntil([] { return Count(NETWORK_EVENT_DATA) == 1; }));
  EXPECT_EQ("raw bytes here", Events().back().payload);
  // And back: the server's client answers with a framed packet.
  int clientOnServer = Events()[0].socket;
  EXPECT_EQ(12 + 4, Num("network_send_packet", {clientOnServer, buffer, 4}));
  ASSERT_TRUE(PollUntil([] { return Count(NETWORK_EVENT_DATA) == 2; }));
  EXPECT_EQ("raw ", Events().back().payload);
  EXPECT_EQ(client, Events().back().id);
  // Destroying the server leaves its client in the table as a plain socket.
  Call("network_destroy", {server});
  EXPECT_TRUE(g_SocketTable[clientOnServer].inUse);
  EXPECT_EQ(4, Num("network_send_raw", {client, buffer, 4}));
  ASSERT_TRUE(PollUntil([] { return Count(NETWORK_EVENT_DATA) == 3; }));
  EXPECT_EQ(clientOnServer, Events().back().id);
}

TEST_F(StreamTest, NonBlockingConnectReportsItsResult) {
  int port = FreePort();
  ASSERT_GE(Num("network_create_server", {0, port, 2}), 0);
  EXPECT_EQ(0, Num("network_set_config", {1, 1}));
  double good = Num("network_create_socket", {0});
  double bad = Num("network_create_socket", {0});
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, Num("network_connect", {good, "127.0.0.1", port}));
  EXPECT_EQ(0, Num("network_connect", {bad, "127.0.0.1", FreePort()}));
  ASSERT_TRUE(PollUntil([] { return Count(NETWORK_EVENT_NONBLOCKING_CONNECT) == 2; }));
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, log.find("Handshake completed"));
  for (const Seen& s : Events()) {
    if (s.type != NETWORK_EVENT_NONBLOCKING_CONNECT) continue;
    EXPECT_EQ(s.id == good ? 1 : 0, s.succeeded) << s.id;
    EXPECT_EQ(s.id, s.socket);
  }
  EXPECT_EQ(1, Count(NETWORK_EVENT_CONNECT));
}

TEST_F(StreamTest, ARefusedBlockingConnectFails) {
  double client = Num("network_create_socket", {0});
  testing::internal::CaptureStdout();
  EXPECT_EQ(-1, Num("network_connect_raw", {client, "127.0.0.1", FreePort()}));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(-1, g_SocketTable[static_cast<int>(client)].socket->descriptor);
}

TEST_F(StreamTest, TheDataEventsBufferIsGoneAfterTheEvent) {
  int port = FreePort();
  ASSERT_GE(Num("network_create_server_raw", {0, port, 2}), 0);
  int fd = Dial(port);
  ASSERT_TRUE(PollUntil([] { return Count(NETWORK_EVENT_CONNECT) == 1; }));
  static int bufferSeen = -1;
  Network_SetEventObserver([](const NetworkEvent& e, int32_t map) {
    Observe(e, map);
    if (e.type == NETWORK_EVENT_DATA) bufferSeen = e.buffer;
  });
  send(fd, "abc", 3, 0);
  ASSERT_TRUE(PollUntil([] { return Count(NETWORK_EVENT_DATA) == 1; }));
  EXPECT_EQ("abc", Events().back().payload);
  EXPECT_EQ(nullptr, Buffer_Get(bufferSeen));
  close(fd);
}

}  // namespace

// Connections that never answer the greeting: a server holds only a few of
// them (the next ones are refused at once), each for a bounded time, so
// another server still takes its clients and the slots come back.
TEST_F(StreamTest, IdleClientsAtTheHandshakeTimeOutAndCannotStarveAnotherServer) {
  int limit = g_NetworkHandshakeLimit;
  g_NetworkHandshakeLimit = 1000;
  int attacked = FreePort();
  ASSERT_GE(Num("network_create_server", {0, attacked, 500}), 0);
  int other = FreePort();
  ASSERT_GE(Num("network_create_server", {0, other, 4}), 0);
  testing::internal::CaptureStdout();
  std::vector<int> idle;
  for (int i = 0; i < NETWORK_SLOTS + 6; ++i) {
    int fd = Dial(attacked);
    ASSERT_GE(fd, 0);
    idle.push_back(fd);
    for (int j = 0; j < 4; ++j) Network_Poll();
  }
  PollUntil([] { return false; }, 100);
  auto slotsInUse = [] {
    int n = 0;
    for (const SocketSlot& s : g_SocketTable) n += s.inUse ? 1 : 0;
    return n;
  };
  EXPECT_EQ(2 + SERVER_MAX_PENDING, slotsInUse());
  // The idle clients past the limit were told no at once.
  int refused = 0;
  for (int fd : idle) refused += ReadExactly(fd, 6, 20) == "TS:BYE" ? 1 : 0;
  EXPECT_EQ(static_cast<int>(idle.size()) - SERVER_MAX_PENDING, refused);

  double client = Num("network_create_socket", {0});
  EXPECT_EQ(0, Num("network_connect", {client, "127.0.0.1", other}));
  EXPECT_EQ(1, Count(NETWORK_EVENT_CONNECT));

  // Past the limit the half-open clients are gone: their slots are free and
  // their sockets see the end of the stream.
  EXPECT_TRUE(PollUntil([&] { return slotsInUse() == 4; }, 3000));
  int ended = 0;
  for (int fd : idle) {
    char b[64];
    pollfd p{fd, POLLIN, 0};
    ssize_t r = 1;
    for (int reads = 0; r > 0 && reads < 8 && poll(&p, 1, 200) > 0; ++reads) r = recv(fd, b, sizeof b, 0);
    ended += r <= 0 ? 1 : 0;
    close(fd);
  }
  EXPECT_EQ(static_cast<int>(idle.size()), ended);
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, log.find("Handshake timed out: 127.0.0.1")) << log;
  EXPECT_EQ(0, Count(NETWORK_EVENT_DISCONNECT));
  g_NetworkHandshakeLimit = limit;
}
