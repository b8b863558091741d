// WebSocket: the accept text, the frame writer and reader over a socket pair,
// a kind-6 server talking to a client written with Python's standard library,
// and a kind-6 client of this runner talking to a kind-6 server.
#include <sys/socket.h>

#include <cstdio>
#include <thread>

#include "Networking/NetworkTestSupport.h"

using namespace nettest;

namespace {

// The context is the caller's vector of strings. The bytes are copied out with their explicit
// count, so a message holding zero bytes keeps its full length, and each call adds one element,
// which lets the tests count messages.
bool Collect(void* context, const uint8_t* bytes, size_t count) {
  static_cast<std::vector<std::string>*>(context)->emplace_back(reinterpret_cast<const char*>(bytes), count);
  return true;
}

// Gathers what has arrived on a socket without knowing the length in advance. The end is judged by
// silence, so a sender that pauses for longer than 50 ms between two pieces is taken to have
// finished.
std::string Drain(int fd) {
  std::string out;
  char chunk[65536];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) break;
    ssize_t r = recv(fd, chunk, sizeof chunk, 0);
    // Zero means the peer has closed and a negative value is an error. Both end the loop, and the
    // bytes gathered so far are still returned.
    if (r <= 0) break;
    out.append(chunk, static_cast<size_t>(r));
  }
  return out;
}

TEST(WebSocket, TheSampleKeyGivesTheSampleAccept) {
  // The accept text is the base64 form of a 20-byte SHA-1 digest: 28 characters, plus one for the
  // terminator.
  char accept[29];
  const char key[] = "dGhlIHNhbXBsZSBub25jZQ==";
  // The length leaves out the literal's terminator. Hashing 25 bytes instead of 24 would give a
  // different accept text.
  WS_AcceptText(key, sizeof key - 1, accept);
  EXPECT_STREQ("s3pPLMBiTxaQ9kYGzzhZRbK+xOo=", accept);
  // A key is 16 bytes in base64, which makes 24 characters and the terminator.
  char a[25], b[25];
  WS_MakeKey(a);
  WS_MakeKey(b);
  EXPECT_EQ(24u, strlen(a));
  // The key is a nonce, so two calls in a row must not repeat it.
  EXPECT_STRNE(a, b);
}

// Follows each frame from the client's writer, over the socket pair, into a string, and from there
// into the server's reader by hand. The reader is given memory and not the descriptor, so the test
// decides where one read ends and the next begins.
TEST(WebSocket, FramesOfEveryLengthFormRoundTrip) {
  struct Case {
    size_t length;
    bool withHeader;
    size_t headerBytes;  // frame header, masking key included
  };
  // The lengths sit on both sides of each change of form. Up to 125 bytes the header is 2 bytes
  // plus the 4 of the masking key, 6 in all; from 126 to 65535 two length bytes make it 8; from
  // 65536 eight length bytes make it 14. The packet header counts as payload here: 113 + 12 is 125
  // and still short, while 114 + 12 is 126 and takes the longer form.
  const Case cases[] = {{125, false, 6}, {126, false, 8}, {65535, false, 8}, {65536, false, 14}, {113, true, 6},
                        {114, true, 8}};
  int pair[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, pair));
  zqSocket client(pair[0], SOCKET_WEBSOCKET, true);
  zqSocket server(pair[1], SOCKET_WEBSOCKET, true);
  // No upgrade handshake runs on this pair, so the role and the connected state are set by hand.
  // The role decides whether incoming frames have to be masked and whether outgoing ones are.
  server.serverSide = true;
  server.connectionState = CONNECTION_CONNECTED;
  for (const Case& c : cases) {
    std::string payload(c.length, '\0');
    // Seven is odd, so the low bytes run through all 256 values before they repeat. A byte that is
    // lost, moved by a few places or unmasked with the wrong part of the key shows up in the
    // comparison.
    for (size_t i = 0; i < c.length; ++i) payload[i] = static_cast<char>(i * 7);
    // Nothing reads the other end until this call has returned, so the whole frame, up to 65550
    // bytes here, has to fit into the socket's buffer.
    int sent = WS_WriteFrame(&client, payload.data(), payload.size(), c.withHeader);
    size_t total = c.length + (c.withHeader ? 12 : 0);
    // The writer's result counts the bytes on the wire, frame header and packet header included,
    // and not just the payload it was handed.
    EXPECT_EQ(static_cast<int>(c.headerBytes + total), sent) << c.length;
    std::string wire = Drain(pair[1]);
    ASSERT_EQ(c.headerBytes + total, wire.size()) << c.length;
    // 0x80 marks the final fragment and the low bits are opcode 2, binary.
    EXPECT_EQ(0x82, static_cast<uint8_t>(wire[0]));
    EXPECT_NE(0, static_cast<uint8_t>(wire[1]) & 0x80);  // a client masks
    // Cut in two reads: handed out once, after the second.
    std::vector<std::string> out;
    size_t half = wire.size() / 2;
    EXPECT_TRUE(WS_ReadFrames(&server, reinterpret_cast<uint8_t*>(wire.data()), half, Collect, &out));
    EXPECT_TRUE(out.empty()) << c.length;
    // Only the second half is passed in, so the reader must have kept the first half in the socket
    // between the two calls.
    EXPECT_TRUE(WS_ReadFrames(&server, reinterpret_cast<uint8_t*>(wire.data()) + half, wire.size() - half, Collect, &out));
    ASSERT_EQ(1u, out.size()) << c.length;
    EXPECT_EQ(total, out[0].size());
    // With a packet header the message starts with 12 bytes that are not in the payload, so for
    // those cases only the length is compared.
    if (!c.withHeader) {
      EXPECT_EQ(payload, out[0]) << c.length;
    }
  }
  // The server side writes without a mask.
  WS_WriteFrame(&server, "ab", 2, false);
  std::string wire = Drain(pair[0]);
  // Two header bytes and two of payload; a masking key would have made it eight.
  ASSERT_EQ(4u, wire.size());
  EXPECT_EQ(0, static_cast<uint8_t>(wire[1]) & 0x80);
}

TEST(WebSocket, BadFramesBreakTheConnection) {
  // This socket is built without a descriptor. The frames go straight to the reader, and the one
  // socket serves all the cases in turn.
  zqSocket server(SOCKET_WEBSOCKET);
  server.serverSide = true;
  server.connectionState = CONNECTION_CONNECTED;
  struct Case {
    const char* name;
    std::string bytes;
    bool ok;
    size_t messages;
  };
  // Builds a frame with the one-byte length form, so the payload may be at most 125 bytes. The
  // first byte is passed whole: 0x80 for a final fragment, plus the opcode.
  auto masked = [](uint8_t first, std::string payload) {
    std::string f;
    f.push_back(static_cast<char>(first));
    f.push_back(static_cast<char>(0x80 | payload.size()));
    f += std::string(4, '\0');  // a zero key leaves the payload as it is
    return f + payload;
  };
  // In the second case 0xff is the mask bit with 127, which announces eight length bytes. In the
  // third, 0xfe with 0x0080 declares a ping of 128 bytes, while a control frame may carry 125.
  // 0x03e8 is close code 1000. The fragments open with opcode 2 and go on with opcode 0, and only
  // the last has the final bit, so they count as one message. Opcode 3 is reserved: the call still
  // succeeds, but the good frame behind it in the same bytes is not handed out. Strings with zero
  // bytes inside are built with an explicit length.
  const Case cases[] = {
      {"unmasked from a client", std::string("\x82\x02hi", 4), false, 0},
      {"a 64-bit length beyond the bound", std::string("\x82\xff\x7f\xff\xff\xff\xff\xff\xff\xff", 10), false, 0},
      {"a long control frame", std::string("\x89\xfe\x00\x80", 4) + std::string(4 + 128, 'x'), false, 0},
      {"a close frame with one byte of payload", masked(0x88, "x"), true, 0},
      {"a close frame with a code", masked(0x88, "\x03\xe8"), true, 0},
      {"three fragments", masked(0x02, "ab") + masked(0x00, "cd") + masked(0x80, "ef"), true, 1},
      {"an unknown opcode drops the rest", masked(0x83, "zz") + masked(0x82, "ok"), true, 0},
  };
  for (const Case& c : cases) {
    std::vector<std::string> out;
    // The reader takes a writable pointer and the cases are const, so it gets a copy.
    std::string bytes = c.bytes;
    testing::internal::CaptureStdout();
    EXPECT_EQ(c.ok, WS_ReadFrames(&server, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size(), Collect, &out))
        << c.name;
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.messages, out.size()) << c.name;
    if (c.messages == 1) {
      EXPECT_EQ("abcdef", out[0]);
    }
    if (!c.ok) {
      EXPECT_NE(std::string::npos, log.find("WebSocket protocol error")) << c.name;
    }
    // Clears unread bytes and gathered fragments, so that nothing left by one case can become the
    // beginning of the next.
    server.partialFrames.clear();
    server.wsAssembly.clear();
  }
}

// Adds nothing to the base fixture; it gives the tests that go through the network functions a
// suite name of their own.
class WebSocketServerTest : public NetworkTest {};

// The process is already running. This reads its output to the end and then closes it, so the
// caller must not use the handle afterwards. It blocks until the script has finished, and
// therefore has to come after everything the script is waiting for.
std::string RunPython(FILE* process) {
  std::string out;
  char chunk[256];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, process)) > 0) out.append(chunk, n);
  pclose(process);
  return out;
}

TEST_F(WebSocketServerTest, APythonClientExchangesBinaryFrames) {
  int port = FreePort();
  double server = Num("network_create_server_raw", {6, port, 4});
  ASSERT_GE(server, 0);
  std::string command = "python3 " ZQ_NETWORK_TEST_DIR "/ws_client.py " + std::to_string(port) + " exchange";
  FILE* python = popen(command.c_str(), "r");
  ASSERT_NE(nullptr, python);
  // The script writes into the pipe opened above, so the captured text is this process's own log.
  // The capture has to start before the polling, which is where the server does its side of the
  // handshake.
  testing::internal::CaptureStdout();
  bool both = PollUntil([] { return Count(NETWORK_EVENT_DATA) == 2; }, 30000);
  std::string log = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(both) << log;
  EXPECT_NE(std::string::npos, log.find("WebSocket handshake completed, switching to WS protocol"));
  // The events have a fixed order: the connect comes first, then the two messages. The second one
  // arrives in fragments and must still count as a single event.
  ASSERT_EQ(NETWORK_EVENT_CONNECT, Events()[0].type);
  EXPECT_EQ("hello from python", Events()[1].payload);
  EXPECT_EQ("in three pieces", Events()[2].payload);
  double buffer = BufferOf("hello from the runner");
  // 21 is the length of the text without a terminator. The script prints the reply it receives, so
  // the packet is sent before RunPython waits for it to end.
  EXPECT_LT(0, Num("network_send_packet", {Events()[0].socket, buffer, 21}));
  std::string out = RunPython(python);
  EXPECT_NE(std::string::npos, out.find("HTTP/1.1 101 Switching Protocols")) << out;
  // This is the accept text of the sample key in the first test, now produced by a whole
  // handshake.
  EXPECT_NE(std::string::npos, out.find("accept s3pPLMBiTxaQ9kYGzzhZRbK+xOo=")) << out;
  // The server's frame is binary and unmasked, and the packet header that network_send_packet puts
  // in front of the text is visible to a client that is not a runner.
  EXPECT_NE(std::string::npos, out.find("reply opcode 2 masked 0 magic deadc0de text hello from the runner")) << out;
}

TEST_F(WebSocketServerTest, UnmaskedClientFramesAreRefused) {
  int port = FreePort();
  ASSERT_GE(Num("network_create_server_raw", {6, port, 4}), 0);
  std::string command = "python3 " ZQ_NETWORK_TEST_DIR "/ws_client.py " + std::to_string(port) + " unmasked";
  FILE* python = popen(command.c_str(), "r");
  testing::internal::CaptureStdout();
  // The refusal comes after a completed upgrade, so the game hears of it as a disconnect. A peer
  // dropped during the upgrade leaves without an event.
  bool gone = PollUntil([] { return Count(NETWORK_EVENT_DISCONNECT) == 1; }, 30000);
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(gone) << log;
  EXPECT_NE(std::string::npos, log.find("unmasked frame from a client"));
  EXPECT_EQ(0, Count(NETWORK_EVENT_DATA));
  EXPECT_NE(std::string::npos, RunPython(python).find("closed"));
}

TEST_F(WebSocketServerTest, BadUpgradeRequestsAreDropped) {
  // Each request is paired with the text its refusal must log. The third differs from a good one
  // only in the small c of "connection", which shows that header names are matched with their
  // case. The second has no headers at all, and the missing key is the one reported.
  const std::pair<const char*, const char*> cases[] = {
      {"HELLO\r\n\r\n", "first packet isn't a HTTP request"},
      {"GET / HTTP/1.1\r\n\r\n", "'Sec-WebSocket-Key' was not sent"},
      {"GET / HTTP/1.1\r\nconnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Key: abc\r\n\r\n",
       "'Connection' was not sent"},
      {"GET / HTTP/1.1\r\nConnection: close\r\nUpgrade: websocket\r\nSec-WebSocket-Key: abc\r\n\r\n",
       "'Connection' does not contain 'Upgrade'"},
      {"GET / HTTP/1.1\r\nConnection: Upgrade\r\nUpgrade: h2c\r\nSec-WebSocket-Key: abc\r\n\r\n",
       "'Upgrade' is not 'websocket'"},
      // The first bad line is the one named.
      {"GET / HTTP/1.1\r\nUpgrade: h2c\r\nConnection: keep-alive\r\nSec-WebSocket-Key: abc\r\n\r\n",
       "'Upgrade' is not 'websocket'"},
      // A TLS client's first bytes can never become a request: refused at
      // once, long before the handshake's time limit.
      {"\x16\x03\x01\x02\xa5\x01\x01\x01\xa1\x03\x03", "first packet isn't a HTTP request"},
  };
  int port = FreePort();
  ASSERT_GE(Num("network_create_server_raw", {6, port, 4}), 0);
  for (const auto& [request, message] : cases) {
    int fd = Dial(port);
    testing::internal::CaptureStdout();
    // None of the requests contains a zero byte, not even the TLS one, so strlen gives the full
    // length.
    send(fd, request, strlen(request), 0);
    char byte;
    bool closed = PollUntil([fd, &byte] {
      pollfd p{fd, POLLIN, 0};
      // A readable socket that yields zero bytes has been closed by the server. A byte of reply
      // would be taken off and the polling would go on, so only a real close ends it early.
      return poll(&p, 1, 0) > 0 && recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
    });
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(closed) << message;
    EXPECT_NE(std::string::npos, log.find(message)) << log;
    close(fd);
  }
  // A peer that leaves half way through "GET" was never announced to the
  // game, so its leaving is not either.
  int fd = Dial(port);
  send(fd, "GE", 2, 0);
  // The close below must wait until the server has accepted the peer, or there would be nothing to
  // clean up. Slot 1 is free again only if the refused peers before it gave it back.
  EXPECT_TRUE(PollUntil([] { return g_SocketTable[1].inUse; }));
  close(fd);
  // Stops on an event as well, so a wrongly announced leave fails at once and not at the time
  // limit.
  EXPECT_TRUE(PollUntil([] { return !g_SocketTable[1].inUse || !Events().empty(); }));
  EXPECT_TRUE(Events().empty());
  EXPECT_FALSE(g_SocketTable[1].inUse);
}

// Both ends live in this process and share one event list, so the events are told apart by their
// id.
TEST_F(WebSocketServerTest, ARunnerClientTalksToAKind6Server) {
  int port = FreePort();
  double server = Num("network_create_server", {6, port, 4});
  double client = Num("network_create_socket", {6});
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, Num("network_connect", {client, "127.0.0.1", port}));
  ASSERT_TRUE(PollUntil([] { return Count(NETWORK_EVENT_CONNECT) == 1; }));
  double buffer = BufferOf("framed both ways");
  EXPECT_LT(0, Num("network_send_packet", {client, buffer, 16}));
  ASSERT_TRUE(PollUntil([] { return Count(NETWORK_EVENT_DATA) == 1; }));
  EXPECT_EQ("framed both ways", Events().back().payload);
  // Sends the first 6 of the buffer's 16 bytes back through the accepted socket, which the connect
  // event carries.
  EXPECT_LT(0, Num("network_send_packet", {Events()[0].socket, buffer, 6}));
  ASSERT_TRUE(PollUntil([] { return Count(NETWORK_EVENT_DATA) == 2; }));
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ("framed", Events().back().payload);
  // Data that arrives at the client is reported under the client's own socket, while the connect
  // event carries the server's id and keeps the accepted peer in a separate field.
  EXPECT_EQ(client, Events().back().id);
  EXPECT_EQ(server, Events()[0].id);
}

}  // namespace

namespace {

// A listening socket on a free loopback port (its port in *port); -1 when
// none could be made.
int LoopbackListener(int* port) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in the address is still zero, which asks the system to choose a free one.
  if (bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
    close(listener);
    return -1;
  }
  // The chosen port is known only after the bind, so the address is read back, and its port is in
  // network byte order.
  socklen_t n = sizeof at;
  getsockname(listener, reinterpret_cast<sockaddr*>(&at), &n);
  listen(listener, 1);
  *port = ntohs(at.sin_port);
  return listener;
}

// An unmasked server frame of a final binary message.
std::string ServerFrame(const std::string& payload) {
  std::string f;
  f.push_back(static_cast<char>(0x82));
  // The mask bit stays clear, as it must in a server's frame. 126 and 127 in this byte would
  // announce a longer length field.
  f.push_back(static_cast<char>(payload.size()));  // short payloads only
  return f + payload;
}

// A synchronous connect reads the upgrade reply, the greeting and the
// confirmation one message at a time; bytes after the message taken (whole
// frames or the start of one) must stay for the next read. The server here
// sends the reply, the greeting, the confirmation and a first packet at once,
// or split inside the confirmation's frame.
TEST_F(WebSocketServerTest, ASynchronousConnectKeepsTheBytesAfterEachMessage) {
  struct Case {
    const char* name;
    bool split;
  } cases[] = {{"all in one write", false}, {"split inside the confirmation", true}};
  for (const Case& c : cases) {
    int port = 0;
    const int listener = LoopbackListener(&port);
    ASSERT_GE(listener, 0);
    // network_connect blocks this thread until the handshake is over, so the other side needs a
    // thread of its own.
    std::thread server([listener, c] {
      const int fd = accept(listener, nullptr, nullptr);
      std::string request;
      // Reads byte by byte, so nothing behind the blank line is taken from the socket. It gives up
      // when no byte comes in time.
      while (request.find("\r\n\r\n") == std::string::npos) {
        std::string more = ReadExactly(fd, 1, 2000);
        if (more.empty()) break;
        request += more;
      }
      // 19 is the length of the header name with its colon and space; the key runs from there to
      // the end of the line.
      const size_t keyAt = request.find("Sec-WebSocket-Key: ") + 19;
      const std::string key = request.substr(keyAt, request.find("\r\n", keyAt) - keyAt);
      char accept[29];
      WS_AcceptText(key.data(), key.size(), accept);
      uint8_t confirmation[HANDSHAKE_CONFIRM_SIZE];
      Packet_MakeConfirmation(confirmation);
      const std::string all =
          std::string("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      "Sec-WebSocket-Accept: ") +
          accept + "\r\n\r\n" + ServerFrame(std::string(HANDSHAKE_GREETING, HANDSHAKE_GREETING_SIZE)) +
          ServerFrame(std::string(reinterpret_cast<const char*>(confirmation), sizeof confirmation)) +
          ServerFrame(Framed("after"));
      // Counts the 4 bytes of the blank line, 2 of the greeting's frame header and the greeting
      // itself. The last 3 are the confirmation's frame header and one byte of its payload, so the
      // first write ends inside that payload.
      const size_t cut = c.split ? all.find("\r\n\r\n") + 4 + 2 + HANDSHAKE_GREETING_SIZE + 3 : all.size();
      send(fd, all.data(), cut, 0);
      // The pause keeps the two writes from reaching the client in a single read.
      usleep(100000);
      if (cut < all.size()) send(fd, all.data() + cut, all.size() - cut, 0);
      Drain(fd);  // the answer to the greeting
      // Holds the connection open while the client goes on to deliver the first packet.
      usleep(300000);
      close(fd);
    });
    const double client = Num("network_create_socket", {6});
    testing::internal::CaptureStdout();
    const double connected = Num("network_connect", {client, "127.0.0.1", port});
    const bool delivered = PollUntil([] { return Count(NETWORK_EVENT_DATA) == 1; });
    const std::string log = testing::internal::GetCapturedStdout();
    // Joined before the assertions: a failed one returns from the test, and destroying a thread
    // that was not joined ends the whole program.
    server.join();
    close(listener);
    EXPECT_EQ(0, connected) << c.name << "\n" << log;
    ASSERT_TRUE(delivered) << c.name << "\n" << log;
    EXPECT_EQ("after", Events().back().payload) << c.name;
    // The next case waits for exactly one data event, so it has to start with an empty list.
    Call("network_destroy", {client});
    Events().clear();
  }
}

}  // namespace

namespace {

// A non-blocking connect may get the upgrade reply in pieces: it is gathered
// over the polls until its blank line, and the frame after it is delivered.
TEST_F(WebSocketServerTest, ANonBlockingConnectGathersAReplyThatComesInPieces) {
  struct Case {
    const char* name;
    size_t cut;  // bytes of the reply in the first write (0: its blank line's middle)
  } cases[] = {{"whole", std::string::npos}, {"cut after 13 bytes", 13}, {"cut inside the headers", 34},
               {"cut inside the blank line", 0}};
  for (const Case& c : cases) {
    Network_DestroyAll();
    Events().clear();
    g_NetworkNonBlockingConnect = true;
    int port = 0;
    const int listener = LoopbackListener(&port);
    ASSERT_GE(listener, 0);
    const double client = Num("network_create_socket", {6});
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, Num("network_connect_raw", {client, "127.0.0.1", port})) << c.name;
    // The kernel completes the connection in the listen queue, so accept returns here without a
    // second thread.
    const int fd = accept(listener, nullptr, nullptr);
    std::string request;
    // The client sends its request during the polls, so each turn takes at most one byte and lets
    // the next poll run.
    PollUntil([&] {
      request += ReadExactly(fd, 1, 1);
      return request.find("\r\n\r\n") != std::string::npos;
    });
    const size_t keyAt = request.find("Sec-WebSocket-Key: ") + 19;
    const std::string key = request.substr(keyAt, request.find("\r\n", keyAt) - keyAt);
    char accept[29];
    WS_AcceptText(key.data(), key.size(), accept);
    const std::string reply =
        std::string("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                    "Sec-WebSocket-Accept: ") +
        accept + "\r\n\r\n";
    // Zero cuts two bytes before the end, between the two line ends of the blank line. The largest
    // value is brought down to the reply's size, so everything goes at once. 34 is the length of
    // the status line with its line end.
    const size_t cut = std::min(c.cut == 0 ? reply.size() - 2 : c.cut, reply.size());
    send(fd, reply.data(), cut, 0);
    zqSocket* s = g_SocketTable[static_cast<int>(client)].socket;
    // The first piece is taken (or the connect has failed) before the rest goes.
    PollUntil([s] { return s->descriptor < 0 || s->BytesAvailable() == 0; });
    // In the whole case nothing of the reply is left and this is the frame alone. Otherwise the
    // end of the reply and the frame go out together, and the frame must survive the parsing of
    // the reply.
    const std::string rest = reply.substr(cut) + ServerFrame(Framed("hi"));
    send(fd, rest.data(), rest.size(), 0);
    // The connect counts as finished only when both events are there, once each; a reply parsed
    // twice would break the count.
    const bool done =
        PollUntil([] { return Count(NETWORK_EVENT_NONBLOCKING_CONNECT) == 1 && Count(NETWORK_EVENT_DATA) == 1; });
    const std::string log = testing::internal::GetCapturedStdout();
    close(fd);
    close(listener);
    EXPECT_TRUE(done) << c.name << "\n" << log;
    for (const Seen& e : Events()) {
      if (e.type == NETWORK_EVENT_NONBLOCKING_CONNECT) {
        EXPECT_EQ(1, e.succeeded) << c.name;
      }
      if (e.type == NETWORK_EVENT_DATA) {
        EXPECT_EQ("hi", e.payload) << c.name;
      }
    }
  }
}

}  // namespace
