// Framed packets, the stream cutter, servers and the connect handshake, over
// real loopback sockets.
#include <cstdio>
#include <thread>

#include "Networking/NetworkTestSupport.h"

using namespace nettest;

namespace {

// Checks the packet layer from the byte cutter up to whole servers. The cutter and the hex dump
// are called directly on bytes in memory; the remaining tests go through the network_* calls and
// real loopback sockets, with raw peers made by Dial where a peer has to misbehave. Client, server
// and test share one thread, so a server moves on only while PollUntil, Network_Poll or a blocking
// connect runs, and what it did is read back from Events(), g_SocketTable and captured stdout.
// Several tests look at g_SocketTable[1] and so need their server to be the first socket in an
// empty table.
struct CutCase {
  const char* name;
  std::vector<std::string> reads;   // handed to the cutter one after another
  std::vector<std::string> packets; // what comes out, in order
  bool ok;                          // false: the stream is broken
  bool raw;                         // a raw connection
};

// Lowest byte first, the order of the header words on the wire: Word(12) gives 0C 00 00 00. The
// string is built with its size, so zero bytes stay in it.
std::string Word(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
  return s;
}

// Sink for Packet_Cut: `context` is the test's vector of strings. The bytes are copied, so the
// result does not depend on how long the cutter's buffer lives.
bool Collect(void* context, const uint8_t* bytes, size_t count) {
  static_cast<std::vector<std::string>*>(context)->emplace_back(reinterpret_cast<const char*>(bytes), count);
  return true;
}

// Packets come out with their 12-byte header still on, which is why the expected values are Framed
// strings and an empty packet is expected as a bare header.
TEST(PacketCut, CutsStreamsBackIntoPackets) {
  std::string a = Framed("hello"), b = Framed("world!"), big = Framed(std::string(3000, 'x'));
  // Both bad headers are 12 bytes with no payload behind them, so the cutter has to refuse them
  // from the length word alone and not wait for more bytes.
  std::string debug0 = Word(DEBUG_PACKET_MAGIC) + Word(44) + Word(0);
  std::string huge = Word(PACKET_MAGIC) + Word(12) + Word(0x80000000u);
  // The cuts are chosen by offset. "hello" frames to 17 bytes, cut 9 + 8, so the header is short
  // by 3. The 3012-byte packet is cut at 11, one byte before its header is whole, and again at
  // 111, inside the payload. The same 5 + 13 split of "world!" appears twice: joined again on a
  // framed connection, handed out as two pieces on a raw one.
  const CutCase cases[] = {
      {"two packets in one read", {a + b}, {a, b}, true, false},
      {"a packet split across two reads", {a.substr(0, 9), a.substr(9)}, {a}, true, false},
      {"a header split across two reads", {b.substr(0, 5), b.substr(5)}, {b}, true, false},
      {"a header cut after its length word", {big.substr(0, 11), big.substr(11, 100), big.substr(111)}, {big}, true,
       false},
      {"bytes without a header are one packet", {"just some bytes"}, {"just some bytes"}, true, false},
      {"five raw bytes are a packet", {"abcde"}, {"abcde"}, true, false},
      {"an empty packet", {Framed("")}, {Framed("")}, true, false},
      {"a length beyond the bound", {huge}, {}, false, false},
      {"a debugger packet of size 0", {debug0}, {}, false, false},
      {"a good packet then a bad header", {a + huge}, {a}, false, false},
      {"raw: short pieces that begin like a header", {"\xde", "\xde\xc0\xad"}, {"\xde", "\xde\xc0\xad"}, true, true},
      {"raw: a header split across two reads", {b.substr(0, 5), b.substr(5)}, {b.substr(0, 5), b.substr(5)}, true,
       true},
      {"raw: whole packets are still cut", {a + b}, {a, b}, true, true},
  };
  for (const CutCase& c : cases) {
    // Carries an unfinished packet from one read to the next, so it lives as long as the case and
    // starts empty for each.
    std::vector<uint8_t> held;
    std::vector<std::string> out;
    bool ok = true;
    char why[128];
    // Once a read fails, `ok &&` keeps the later ones from the cutter: a broken stream is not
    // resumed.
    for (const std::string& r : c.reads)
      ok = ok && Packet_Cut(&held, reinterpret_cast<const uint8_t*>(r.data()), r.size(), Collect, &out, why, sizeof why,
                            c.raw);
    EXPECT_EQ(c.ok, ok) << c.name;
    EXPECT_EQ(c.packets, out) << c.name;
    // After good input nothing may be left behind. Bytes still held here would be a packet that
    // was swallowed, or a start that gets glued to the next read. What a broken stream leaves is
    // not checked.
    if (c.ok) {
      EXPECT_TRUE(held.empty()) << c.name;
    }
  }
}

// Twenty bytes give one full line and one of four, which shows that the offset is in hex (00000010
// for 16) and that a short line is not padded. Byte 3 is unprintable and must show as a dot in the
// text column.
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
  // Blocking connect to a server on this same thread: it can return 0 only if the server's side of
  // the handshake is run while the client waits.
  EXPECT_EQ(0, Num("network_connect", {client, "127.0.0.1", port}));
  double buffer = BufferOf("ping!");
  // The result counts the 12-byte header as well as the payload: 17 for five bytes.
  EXPECT_EQ(5 + 12, Num("network_send_packet", {client, buffer, 5}));
  ASSERT_TRUE(PollUntil([] { return Count(NETWORK_EVENT_DATA) == 1; }));
  Call("network_destroy", {client});
  ASSERT_TRUE(PollUntil([] { return Count(NETWORK_EVENT_DISCONNECT) == 1; }));
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, log.find("synchronous handshake step 2 completed"));
  // The server's connect, data and disconnect, and nothing for the client's own blocking connect.
  // It is an ASSERT because the lines below index the events.
  ASSERT_EQ(3u, Events().size());
  const Seen& connected = Events()[0];
  EXPECT_EQ(NETWORK_EVENT_CONNECT, connected.type);
  // The id of an event says whose event it is: the listening server for a connect, the accepted
  // client for data. The new client's own number is in `socket`, and the later events are matched
  // against that.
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
  // The async map was set while the connect event ran (asyncLoadSet above); it must be back at -1
  // once the events are over.
  EXPECT_EQ(-1, g_GameRun.asyncLoad);
}

TEST_F(StreamTest, AFullServerRefusesTheNextClientAndTakesOneAgainLater) {
  int port = FreePort();
  // Room for one client, so the second connect meets a full server. Both ends report it: the
  // server logs the refusal, and the client's blocking connect returns -1 instead of waiting on.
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
  // The server gives the place back when it hears the first client leave, which takes polling.
  // Connecting the third before that would be refused like the second.
  ASSERT_TRUE(PollUntil([] { return Count(NETWORK_EVENT_DISCONNECT) == 1; }));
  double third = Num("network_create_socket", {0});
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, Num("network_connect", {third, "127.0.0.1", port}));
  testing::internal::GetCapturedStdout();
  // First and third. No poll stands between the last connect and this check, so the server's
  // connect event has to be raised within that call.
  EXPECT_EQ(2, Count(NETWORK_EVENT_CONNECT));
}

TEST_F(StreamTest, AWrongAnswerIsDroppedAndItsSlotFreed) {
  int port = FreePort();
  ASSERT_GE(Num("network_create_server", {0, port, 2}), 0);
  int fd = Dial(port);
  ASSERT_GE(fd, 0);
  testing::internal::CaptureStdout();
  // The server took slot 0, so its accepted peer sits in slot 1. The slot is in use from the
  // accept on, before the handshake is done.
  ASSERT_TRUE(PollUntil([] { return g_SocketTable[1].inUse; }));
  EXPECT_EQ(std::string(HANDSHAKE_GREETING, HANDSHAKE_GREETING_SIZE), ReadExactly(fd, HANDSHAKE_GREETING_SIZE));
  std::string wrong(16, 'z');
  ASSERT_EQ(16, send(fd, wrong.data(), wrong.size(), 0));
  EXPECT_TRUE(PollUntil([] { return !g_SocketTable[1].inUse; }));
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, log.find("ERROR: login failed"));
  // The game is told of a client when its handshake completes. One that fails it raises no connect
  // event, and so no disconnect event either.
  EXPECT_TRUE(Events().empty());
  close(fd);
}

TEST_F(StreamTest, AClientGivenAWrongGreetingFails) {
  int port = FreePort();
  // A plain listener stands in for the server, since one made with network_create_server would
  // send the right greeting.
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
    // The terminating zero is part of the greeting, and building a string from a literal drops it.
    // 17 characters and this one make 18 bytes.
    greeting.push_back('\0');
    send(fd, greeting.data(), greeting.size(), 0);
    // Holds the connection open for a while after the greeting, so that the client fails on the
    // words it read and not on a stream that ended at once.
    ReadExactly(fd, 16, 2000);
    close(fd);
  });
  testing::internal::CaptureStdout();
  EXPECT_EQ(-1, Num("network_connect", {client, "127.0.0.1", port}));
  std::string log = testing::internal::GetCapturedStdout();
  // The thread still uses the listener, so it is joined before the listener is closed.
  peer.join();
  close(listener);
  EXPECT_NE(std::string::npos, log.find("synchronous handshake step 1 failed"));
}

// Dials a handshaking server and answers its greeting as a peer of this
// protocol does, each write as `writes` cuts it (its pieces reach the server
// in separate reads); -1 when the server did not greet.
int DialAndAnswer(int port, const std::vector<std::string>& writes) {
  int fd = Dial(port);
  if (fd < 0) return -1;
  std::string greeting;
  // Reading in short waits between polls is what lets the server accept and greet. Only the
  // missing bytes are asked for, so nothing behind the greeting is taken here. The result of
  // PollUntil is not needed: a greeting that stayed short fails the comparison below.
  PollUntil([&] {
    greeting += ReadExactly(fd, HANDSHAKE_GREETING_SIZE - greeting.size(), 1);
    return greeting.size() == HANDSHAKE_GREETING_SIZE;
  });
  if (greeting != std::string(HANDSHAKE_GREETING, HANDSHAKE_GREETING_SIZE)) {
    close(fd);
    return -1;
  }
  for (const std::string& w : writes) {
    send(fd, w.data(), w.size(), 0);
    // Each piece is taken by the server before the next goes out (or the
    // server has dropped the client).
    PollUntil([] {
      // Looks at slot 1, so the caller's server must be in slot 0 with no other client. The checks
      // before BytesAvailable cover a client that was dropped meanwhile, whose slot is free or
      // whose socket is gone.
      zqSocket* s = g_SocketTable[1].socket;
      return !g_SocketTable[1].inUse || s == nullptr || s->descriptor < 0 || s->BytesAvailable() == 0;
    });
  }
  // The descriptor belongs to the caller, who closes it.
  return fd;
}

std::string Answer() {
  std::string answer(HANDSHAKE_ANSWER_SIZE, '\0');
  Packet_MakeAnswer(reinterpret_cast<uint8_t*>(answer.data()));
  return answer;
}

// The answer to the greeting may come in pieces, and packets may follow it in
// the same read: it is gathered whole, and what follows is cut as packets.
TEST_F(StreamTest, AHandshakingServerTakesTheAnswerWholeAndWhatFollowsIt) {
  struct Case {
    const char* name;
    std::vector<std::string> writes;
    std::vector<std::string> payloads;
  };
  const std::string answer = Answer(), hello = Framed("hello"), more = Framed("more");
  // The splits fall inside the answer, right at its end, and inside the packet behind it. In the
  // last case 7 of the 17 bytes of framed "hello" arrive with the answer and 10 later: the server
  // must keep those 7 as the start of a packet, neither dropping them nor counting them to the
  // answer.
  const Case cases[] = {
      {"the answer and a packet in one write", {answer + hello}, {"hello"}},
      {"the answer and two packets in one write", {answer + hello + more}, {"hello", "more"}},
      {"the answer in two writes", {answer.substr(0, 8), answer.substr(8)}, {}},
      {"the answer in three writes, a packet behind the last",
       {answer.substr(0, 3), answer.substr(3, 10), answer.substr(13) + hello},
       {"hello"}},
      {"a packet split across the answer's end", {answer + hello.substr(0, 7), hello.substr(7)}, {"hello"}},
  };
  // One server serves all the cases, unlike the next test, so each case has to leave slot 1 free
  // for the next.
  int port = FreePort();
  ASSERT_GE(Num("network_create_server", {0, port, 2}), 0);
  uint8_t confirmation[HANDSHAKE_CONFIRM_SIZE];
  Packet_MakeConfirmation(confirmation);
  for (const Case& c : cases) {
    Events().clear();
    testing::internal::CaptureStdout();
    int fd = DialAndAnswer(port, c.writes);
    ASSERT_GE(fd, 0) << c.name;
    const int expected = static_cast<int>(c.payloads.size());
    // Both counts are waited for, since a case without packets would otherwise be satisfied before
    // the handshake is done.
    bool all =
        PollUntil([&] { return Count(NETWORK_EVENT_CONNECT) == 1 && Count(NETWORK_EVENT_DATA) == expected; });
    // Nothing else is sent to this peer after the greeting, so the next bytes it reads must be the
    // confirmation.
    std::string confirmed = ReadExactly(fd, HANDSHAKE_CONFIRM_SIZE);
    close(fd);
    // Waits until the server has let go of this client. The next one then gets slot 1 again, as
    // DialAndAnswer expects, and this one's disconnect event does not fall into the next case.
    PollUntil([] { return !g_SocketTable[1].inUse; });
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(all) << c.name << "\n" << log;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(confirmation), sizeof confirmation), confirmed) << c.name;
    std::vector<std::string> got;
    for (const Seen& s : Events())
      if (s.type == NETWORK_EVENT_DATA) got.push_back(s.payload);
    EXPECT_EQ(c.payloads, got) << c.name;
    EXPECT_EQ(std::string::npos, log.find("login failed")) << c.name;
  }
}

// A handshaking connection holds a header split across two reads until it is
// whole; a raw one owes no framing and hands out each piece as it came,
// whatever its first bytes.
TEST_F(StreamTest, ASplitHeaderIsHeldOnlyOnAHandshakingConnection) {
  struct Case {
    const char* name;
    bool raw;
    std::vector<std::string> writes;
    std::vector<std::string> payloads;
  };
  // 12 bytes of text behind a 12-byte header, 24 in all. Cut after 5, the handshaking server must
  // give one payload of 12 bytes, the raw one two pieces of 5 and 19.
  const std::string packet = Framed("split header");
  const Case cases[] = {
      {"handshaking: a header split after 5 bytes", false, {packet.substr(0, 5), packet.substr(5)}, {"split header"}},
      {"raw: a header split after 5 bytes", true, {packet.substr(0, 5), packet.substr(5)},
       {packet.substr(0, 5), packet.substr(5)}},
      {"raw: one byte DE, then more", true, {"\xde", "\xde\xad\xc0\xde\x0c"}, {"\xde", "\xde\xad\xc0\xde\x0c"}},
      {"raw: DE C0 and nothing more", true, {"\xde\xc0"}, {"\xde\xc0"}},
  };
  for (const Case& c : cases) {
    // Empties the table, so the new server is in slot 0 and its client in slot 1 again, whatever
    // the case before left.
    Network_DestroyAll();
    Events().clear();
    int port = FreePort();
    testing::internal::CaptureStdout();
    ASSERT_GE(Num(c.raw ? "network_create_server_raw" : "network_create_server", {0, port, 2}), 0);
    // A raw server sends no greeting, so DialAndAnswer would give up on it and return -1.
    int fd = c.raw ? Dial(port) : DialAndAnswer(port, {Answer()});
    ASSERT_GE(fd, 0) << c.name;
    ASSERT_TRUE(PollUntil([] { return Count(NETWORK_EVENT_CONNECT) == 1; })) << c.name;
    for (const std::string& w : c.writes) {
      send(fd, w.data(), w.size(), 0);
      // The piece must be read before the next is sent. Two pieces waiting together would come in
      // as one read, and the raw cases count reads.
      PollUntil([] { return g_SocketTable[1].socket->BytesAvailable() == 0; });
    }
    const int expected = static_cast<int>(c.payloads.size());
    bool all = PollUntil([&] { return Count(NETWORK_EVENT_DATA) == expected; });
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(all) << c.name;
    std::vector<std::string> got;
    for (const Seen& s : Events())
      if (s.type == NETWORK_EVENT_DATA) got.push_back(s.payload);
    EXPECT_EQ(c.payloads, got) << c.name;
    close(fd);
  }
}

// A server's accepted client is connected already: connecting it again is
// refused with a message, and the server goes on serving it, hears it leave
// and takes the next client.
TEST_F(StreamTest, ConnectOnAServersClientIsRefusedAndTheServerGoesOn) {
  for (const char* connect : {"network_connect", "network_connect_raw"}) {
    Network_DestroyAll();
    Events().clear();
    int port = FreePort();
    testing::internal::CaptureStdout();
    // Room for a single client: the next one below is accepted only if the server still notices
    // that the first has left.
    ASSERT_GE(Num("network_create_server_raw", {0, port, 1}), 0);
    int fd = Dial(port);
    ASSERT_TRUE(PollUntil([] { return Count(NETWORK_EVENT_CONNECT) == 1; })) << connect;
    int accepted = Events()[0].socket;
    // The target port is a fresh one, not the server's. The refusal must come from the state of
    // the socket, and the message check below tells it from a connect that merely failed.
    EXPECT_EQ(-1, Num(connect, {accepted, "127.0.0.1", FreePort()})) << connect;
    EXPECT_TRUE(Raised("is a client accepted by a server")) << connect;
    send(fd, "still here", 10, 0);
    EXPECT_TRUE(PollUntil([] { return Count(NETWORK_EVENT_DATA) == 1; })) << connect;
    close(fd);
    // The disconnect has to be heard before the next Dial, or the server would still be full.
    EXPECT_TRUE(PollUntil([] { return Count(NETWORK_EVENT_DISCONNECT) == 1; })) << connect;
    int next = Dial(port);
    EXPECT_TRUE(PollUntil([] { return Count(NETWORK_EVENT_CONNECT) == 2; })) << connect;
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::string::npos, log.find("Client Refused")) << connect;
    close(next);
  }
}

TEST_F(StreamTest, AnImpossibleLengthDropsTheConnection) {
  // The last length is one that wraps: 0xFFFFFFF8 plus the 12-byte header is 4 in 32 bits, so a
  // bound checked after a 32-bit addition would let it through. 0x80000000 is negative when read
  // as a signed int.
  const uint32_t lengths[][2] = {{DEBUG_PACKET_MAGIC, 0}, {PACKET_MAGIC, 0x80000000u}, {PACKET_MAGIC, 0xFFFFFFF8u}};
  int port = FreePort();
  ASSERT_GE(Num("network_create_server_raw", {0, port, 8}), 0);
  // Events are not cleared between rounds, so the counts waited for grow by one with each dropped
  // connection.
  int dropped = 0;
  for (const auto& l : lengths) {
    int fd = Dial(port);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(PollUntil([&] { return Count(NETWORK_EVENT_CONNECT) == dropped + 1; }));
    // The second word is the header size that goes with the magic: 12 for a packet, 44 for a
    // debugger packet. Only the length is impossible, so the refusal cannot come from a wrong
    // header size.
    std::string header = Word(l[0]) + Word(l[0] == PACKET_MAGIC ? 12 : 44) + Word(l[1]);
    send(fd, header.data(), header.size(), 0);
    EXPECT_TRUE(PollUntil([&] { return Count(NETWORK_EVENT_DISCONNECT) == dropped + 1; }));
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, log.find("closing the connection")) << l[1];
    ++dropped;
    // The peer sees its connection closed.
    char byte;
    // A raw server sends nothing of its own, so the first result is the end of the stream: 0, not
    // a byte and not an error.
    EXPECT_EQ(0, recv(fd, &byte, 1, 0));
    close(fd);
  }
  EXPECT_EQ(0, Count(NETWORK_EVENT_DATA));
}

TEST_F(StreamTest, RawClientToRawServerCarriesRawBytes) {
  int port = FreePort();
  double server = Num("network_create_server_raw", {0, port, 2});
  double client = Num("network_create_socket", {0});
  // A host name instead of an address, so the lookup of names is covered too.
  EXPECT_EQ(0, Num("network_connect_raw", {client, "localhost", port}));
  ASSERT_TRUE(PollUntil([] { return Count(NETWORK_EVENT_CONNECT) == 1; }));
  double buffer = BufferOf("raw bytes here");
  EXPECT_EQ(14, Num("network_send_raw", {client, buffer, 14}));
  ASSERT_TRUE(PollUntil([] { return Count(NETWORK_EVENT_DATA) == 1; }));
  EXPECT_EQ("raw bytes here", Events().back().payload);
  // And back: the server's client answers with a framed packet.
  int clientOnServer = Events()[0].socket;
  // The framing belongs to the send call, not to the connection: the receiving raw client still
  // recognises the whole packet, and its event carries the 4 payload bytes without the header.
  EXPECT_EQ(12 + 4, Num("network_send_packet", {clientOnServer, buffer, 4}));
  ASSERT_TRUE(PollUntil([] { return Count(NETWORK_EVENT_DATA) == 2; }));
  EXPECT_EQ("raw ", Events().back().payload);
  EXPECT_EQ(client, Events().back().id);
  // Destroying the server leaves its client in the table as a plain socket.
  Call("network_destroy", {server});
  // The accepted client outlives its server. It keeps its number, is still polled, and its data
  // events still come under its own id.
  EXPECT_TRUE(g_SocketTable[clientOnServer].inUse);
  EXPECT_EQ(4, Num("network_send_raw", {client, buffer, 4}));
  ASSERT_TRUE(PollUntil([] { return Count(NETWORK_EVENT_DATA) == 3; }));
  EXPECT_EQ(clientOnServer, Events().back().id);
}

TEST_F(StreamTest, NonBlockingConnectReportsItsResult) {
  int port = FreePort();
  ASSERT_GE(Num("network_create_server", {0, port, 2}), 0);
  // From here on network_connect returns 0 before the outcome is known, even for the port where
  // nobody listens. The outcome comes later as an event, one for each of the two clients.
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
    // Both the id and the socket of this event name the connecting client, so the result is
    // matched by id and the order in which the two finish does not matter.
    EXPECT_EQ(s.id == good ? 1 : 0, s.succeeded) << s.id;
    EXPECT_EQ(s.id, s.socket);
  }
  // Raised by the server for the client that got through; the failed one never reached it.
  EXPECT_EQ(1, Count(NETWORK_EVENT_CONNECT));
}

TEST_F(StreamTest, ARefusedBlockingConnectFails) {
  double client = Num("network_create_socket", {0});
  testing::internal::CaptureStdout();
  EXPECT_EQ(-1, Num("network_connect_raw", {client, "127.0.0.1", FreePort()}));
  testing::internal::GetCapturedStdout();
  // A failed connect leaves the socket in its slot but without a descriptor. Code that walks the
  // table must expect -1 there.
  EXPECT_EQ(-1, g_SocketTable[static_cast<int>(client)].socket->descriptor);
}

TEST_F(StreamTest, TheDataEventsBufferIsGoneAfterTheEvent) {
  int port = FreePort();
  ASSERT_GE(Num("network_create_server_raw", {0, port, 2}), 0);
  int fd = Dial(port);
  ASSERT_TRUE(PollUntil([] { return Count(NETWORK_EVENT_CONNECT) == 1; }));
  // Static, so that the lambda below can write to it without capturing anything.
  static int bufferSeen = -1;
  Network_SetEventObserver([](const NetworkEvent& e, int32_t map) {
    // This observer takes the place of the usual one, so it calls it first; without that, Count
    // and Events would see nothing.
    Observe(e, map);
    if (e.type == NETWORK_EVENT_DATA) bufferSeen = e.buffer;
  });
  send(fd, "abc", 3, 0);
  ASSERT_TRUE(PollUntil([] { return Count(NETWORK_EVENT_DATA) == 1; }));
  EXPECT_EQ("abc", Events().back().payload);
  // The buffer's number leads nowhere once the event is over. A handler that needs the bytes later
  // has to copy them during the event.
  EXPECT_EQ(nullptr, Buffer_Get(bufferSeen));
  close(fd);
}

}  // namespace

// Connections that never answer the greeting: a server holds only a few of
// them (the next ones are refused at once), each for a bounded time, so
// another server still takes its clients and the slots come back.
TEST_F(StreamTest, IdleClientsAtTheHandshakeTimeOutAndCannotStarveAnotherServer) {
  // A global shared with the other tests, put back at the end.
  int limit = g_NetworkHandshakeLimit;
  g_NetworkHandshakeLimit = 1000;
  int attacked = FreePort();
  ASSERT_GE(Num("network_create_server", {0, attacked, 500}), 0);
  int other = FreePort();
  ASSERT_GE(Num("network_create_server", {0, other, 4}), 0);
  testing::internal::CaptureStdout();
  std::vector<int> idle;
  // More peers than the table has slots: if each idle one kept a slot, none would be left for the
  // other server's client.
  for (int i = 0; i < NETWORK_SLOTS + 6; ++i) {
    int fd = Dial(attacked);
    ASSERT_GE(fd, 0);
    idle.push_back(fd);
    // Lets the server accept or refuse this peer before the next one dials, so they do not pile up
    // in the listen queue.
    for (int j = 0; j < 4; ++j) Network_Poll();
  }
  // The condition is never true, so this simply polls for the whole time given.
  PollUntil([] { return false; }, 100);
  auto slotsInUse = [] {
    int n = 0;
    for (const SocketSlot& s : g_SocketTable) n += s.inUse ? 1 : 0;
    return n;
  };
  // The two servers and the half-open clients, which are capped well before the table is full.
  EXPECT_EQ(2 + SERVER_MAX_PENDING, slotsInUse());
  // The idle clients past the limit were told no at once.
  int refused = 0;
  // A refused peer's first bytes are the goodbye; a held one has the greeting there, so six bytes
  // tell them apart.
  for (int fd : idle) refused += ReadExactly(fd, 6, 20) == "TS:BYE" ? 1 : 0;
  EXPECT_EQ(static_cast<int>(idle.size()) - SERVER_MAX_PENDING, refused);

  double client = Num("network_create_socket", {0});
  // Needs two free slots, one for this socket and one for the client accepted by the other server,
  // while the idle ones still hold theirs.
  EXPECT_EQ(0, Num("network_connect", {client, "127.0.0.1", other}));
  EXPECT_EQ(1, Count(NETWORK_EVENT_CONNECT));

  // Past the limit the half-open clients are gone: their slots are free and
  // their sockets see the end of the stream.
  EXPECT_TRUE(PollUntil([&] { return slotsInUse() == 4; }));
  int ended = 0;
  for (int fd : idle) {
    char b[64];
    pollfd p{fd, POLLIN, 0};
    // Starts above 0 so that the loop runs. Leftover greeting or goodbye bytes are read first;
    // then 0, or an error, counts as ended. If poll reports nothing, r stays positive and the peer
    // counts as still open.
    ssize_t r = 1;
    for (int reads = 0; r > 0 && reads < 8 && poll(&p, 1, 200) > 0; ++reads) r = recv(fd, b, sizeof b, 0);
    ended += r <= 0 ? 1 : 0;
    close(fd);
  }
  EXPECT_EQ(static_cast<int>(idle.size()), ended);
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, log.find("Handshake timed out: 127.0.0.1")) << log;
  // The game never heard of the idle clients, so their end is not reported either.
  EXPECT_EQ(0, Count(NETWORK_EVENT_DISCONNECT));
  g_NetworkHandshakeLimit = limit;
}
