// Framed packets, the stream cutter, delivery to the game and the client side
// of the connect handshake.
//
// A stream is cut by its 12-byte headers. An unfinished packet, and an
// unfinished header (fewer than 12 bytes that begin like one), are held until
// the rest arrives, except on a raw connection, which hands out whatever
// arrives; bytes that do not begin like a header are handed out whole, as they
// came. A handshaking server's client first gives its answer, taken whole
// (it may come in pieces, or with packets behind it) before anything is cut.
// Every announced length is bounded before anything is buffered for it.
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Base/Console.h"
#include "Buffer/Buffer_Manager.h"
#include "Buffer/IBuffer.h"
#include "Networking/Network_Internal.h"

namespace {

// The bytes are joined by hand, so p needs no alignment and the host's byte order does not matter:
// DE C0 AD DE reads as 0xDEADC0DE. Each byte is widened before its shift, because a plain int
// shifted by 24 could run into the sign bit.
uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// The reverse of ReadU32: 12 is stored as 0C 00 00 00. Four bytes must be free at p.
void WriteU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// Whether count (< 12) bytes could be the start of a packet or debugger header.
bool BeginsLikeHeader(const uint8_t* p, size_t count) {
  uint8_t framed[8], debug[8];
  WriteU32(framed, PACKET_MAGIC);
  WriteU32(framed + 4, PACKET_HEADER_SIZE);
  WriteU32(debug, DEBUG_PACKET_MAGIC);
  WriteU32(debug + 4, DEBUG_PACKET_HEADER_WORD);
  // Only the magic and the second word are fixed; bytes 8 to 11 carry a length and may hold
  // anything, so at most 8 bytes are compared. Both magics start with DE C0 on the wire, so one or
  // two such bytes match either header and the third byte decides.
  size_t n = std::min<size_t>(count, 8);
  return memcmp(p, framed, n) == 0 || memcmp(p, debug, n) == 0;
}

// Reads up to n bytes into the socket's receive buffer (from its start).
int ReadUpTo(zqSocket* s, size_t n) {
  size_t got = 0;
  for (;;) {
    int available = s->BytesAvailable();
    if (available <= 0) break;
    size_t room = s->receive.size() - got;
    // Growth follows what is available, not n. With a 65,536-byte buffer and 70,000 bytes waiting,
    // 4,464 + 16,384 bytes are added. The resize may move the buffer, so pointers into it from
    // before this call are no longer valid.
    if (static_cast<size_t>(available) > room) s->receive.resize(s->receive.size() + (available - room) + 16384);
    room = s->receive.size() - got;
    // Capped at what is still missing, so bytes beyond n stay in the kernel for a later read.
    size_t want = std::min(room, n - got);
    if (want == 0) break;
    int r = s->Receive(s->receive.data() + got, want);
    if (r <= 0) break;
    got += static_cast<size_t>(r);
    if (got >= n) break;
  }
  return static_cast<int>(got);
}

// State of one Packet_ReadStream call, passed as the sinks' context. A sink's false can also mean
// a dead socket or a reached bound, so `broken` separately records that the framing was violated.
// A null server means the packets go to the game.
struct StreamContext {
  zqSocket* socket;
  zqServer* server;
  bool broken;
  int handed;  // packets handed out in this poll
};

// Both tests are needed: a closed socket has a negative descriptor, while a destroyed one is
// marked dead and may still have its record.
bool Alive(const zqSocket* s) { return !s->dead && s->descriptor >= 0; }

// The sink Packet_Cut calls for each packet. Either branch may run script, so the socket is
// examined again afterwards. The 128th packet of a poll sets packetsHeld, which makes this return
// false; Packet_Cut then puts the remaining bytes back into partialPacket.
bool HandPacket(void* context, const uint8_t* bytes, size_t count) {
  auto* c = static_cast<StreamContext*>(context);
  if (c->server != nullptr) {
    Server_RoutePacket(c->server, c->socket, bytes, count);
  } else {
    Packet_Deliver(c->socket, bytes, count);
  }
  if (++c->handed >= NETWORK_PACKETS_PER_POLL) c->socket->packetsHeld = true;
  return Alive(c->socket) && !c->socket->packetsHeld;
}

// Gathers a server's client's answer in its partial bytes (nothing is cut
// before it); once whole, or once it can no longer match, it goes to the
// router. False while the answer is not whole or the client was dropped.
bool TakeAnswer(StreamContext* c, const uint8_t** bytes, size_t* count) {
  zqSocket* s = c->socket;
  std::vector<uint8_t>& answer = s->partialPacket;
  // The gathered part is shorter than 16 bytes on entry, because a whole or mismatching answer is
  // swapped out below. With 10 bytes gathered and 20 arriving, 6 are taken and 14 stay with the
  // caller to be cut as packets.
  size_t take = std::min(*count, HANDSHAKE_ANSWER_SIZE - answer.size());
  answer.insert(answer.end(), *bytes, *bytes + take);
  *bytes += take;
  *count -= take;
  uint8_t expected[HANDSHAKE_ANSWER_SIZE];
  Packet_MakeAnswer(expected);
  // Checked at every length, so a client that sends something else is passed on at its first wrong
  // byte instead of being waited for. The last four bytes are not compared, just as in
  // Packet_IsAnswer, but a matching answer still waits for all 16.
  bool mismatch = !answer.empty() && memcmp(answer.data(), expected, std::min<size_t>(answer.size(), 12)) != 0;
  if (answer.size() < HANDSHAKE_ANSWER_SIZE && !mismatch) return false;
  std::vector<uint8_t> whole;
  // Emptied before routing, since partialPacket serves the packet cutter from here on and must not
  // still contain the answer.
  whole.swap(answer);
  Server_RoutePacket(c->server, s, whole.data(), whole.size());
  return Alive(s) && s->connectionState == CONNECTION_CONNECTED;
}

// The sink WS_ReadFrames calls for each message, and also the way to resume: called with no bytes,
// it cuts what partialPacket still holds. Control passes from here through Packet_Cut to
// HandPacket.
bool HandMessage(void* context, const uint8_t* bytes, size_t count) {
  auto* c = static_cast<StreamContext*>(context);
  char why[128];
  // Cleared first because HandPacket stops the cutting whenever it is set; a flag left from the
  // last poll would end this one after a single packet.
  c->socket->packetsHeld = false;
  if (c->server != nullptr && c->socket->connectionState == CONNECTION_WAIT_ANSWER) {
    if (!TakeAnswer(c, &bytes, &count)) return Alive(c->socket);
    // The answer used up all the bytes. Packets that came right behind it go on to the cutter
    // below.
    if (count == 0) return true;
  }
  if (!Packet_Cut(&c->socket->partialPacket, bytes, count, HandPacket, context, why, sizeof why,
                  c->socket->rawStream)) {
    ReleaseConsole.Output("Socket(%d): %s, closing the connection.\n", c->socket->id, why);
    c->broken = true;
    return false;
  }
  // Whole packets left behind by the bound are cut before the next message.
  if (c->handed >= NETWORK_PACKETS_PER_POLL && !c->socket->partialPacket.empty()) c->socket->packetsHeld = true;
  return Alive(c->socket) && !c->socket->packetsHeld;
}

// Sink for payloads that Reliable_Receive accepts; here the context is the socket itself, not a
// StreamContext.
bool DeliverSink(void* context, const uint8_t* bytes, size_t count) {
  auto* s = static_cast<zqSocket*>(context);
  Packet_Deliver(s, bytes, count);
  return !s->dead;
}

void SendAnswer(zqSocket* s) {
  uint8_t answer[HANDSHAKE_ANSWER_SIZE];
  Packet_MakeAnswer(answer);
  if (s->kind == SOCKET_WEBSOCKET) {
    // Sent without a packet header: the answer is bare in its WebSocket frame, as it is on a plain
    // stream.
    WS_WriteFrame(s, answer, sizeof answer, false);
  } else {
    s->Send(answer, sizeof answer);
  }
}

// A full server answers with its refusal and closes.
bool PeerRefused(zqSocket* s) {
  char peek[sizeof HANDSHAKE_REFUSAL - 1];
  // Peeked, so that bytes which are not a refusal stay queued for the greeting read. Fewer than 6
  // bytes count as no refusal yet, and the next step looks again.
  ssize_t r = recv(s->descriptor, peek, sizeof peek, MSG_PEEK | MSG_DONTWAIT);
  if (r != static_cast<ssize_t>(sizeof peek) || memcmp(peek, HANDSHAKE_REFUSAL, sizeof peek) != 0) return false;
  ReleaseConsole.Output("Socket(%d): The server refused the connection (full).\n", s->id);
  s->Close();
  return true;
}

// Readable with nothing to read: the peer closed.
bool PeerClosed(zqSocket* s) {
  pollfd p{s->descriptor, POLLIN, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0 && s->BytesAvailable() == 0;
}

// The timeout is in milliseconds and Network_Now in microseconds, so a timeout of 5000 allows
// 5,000,000. True means keep waiting. On false the socket is already closed, and the caller just
// reports the failure. stepStart is renewed as the handshake advances, so the limit applies to
// each wait, not to the whole handshake.
bool CheckTimeLimit(zqSocket* s, int step) {
  int64_t now = Network_Now();
  if (now - s->stepStart <= static_cast<int64_t>(g_NetworkConnectTimeout) * 1000) return true;
  ReleaseConsole.Output("Socket(%d): Handshake step %d timed out (start=%lld, now=%lld).\n", s->id, step,
                        static_cast<long long>(s->stepStart), static_cast<long long>(now));
  s->Close();
  return false;
}

}  // namespace

void Packet_WriteHeader(uint8_t* out, uint32_t payloadLength) {
  WriteU32(out, PACKET_MAGIC);
  WriteU32(out + 4, PACKET_HEADER_SIZE);
  WriteU32(out + 8, payloadLength);
}

// The 64-bit word goes out low half first, which makes all 8 bytes little-endian. The total size,
// 16, and a zero word follow.
void Packet_MakeAnswer(uint8_t out[HANDSHAKE_ANSWER_SIZE]) {
  WriteU32(out, static_cast<uint32_t>(HANDSHAKE_ANSWER_WORD));
  WriteU32(out + 4, static_cast<uint32_t>(HANDSHAKE_ANSWER_WORD >> 32));
  WriteU32(out + 8, HANDSHAKE_ANSWER_SIZE);
  WriteU32(out + 12, 0);
}

void Packet_MakeConfirmation(uint8_t out[HANDSHAKE_CONFIRM_SIZE]) {
  WriteU32(out, static_cast<uint32_t>(HANDSHAKE_CONFIRM_WORD));
  WriteU32(out + 4, static_cast<uint32_t>(HANDSHAKE_CONFIRM_WORD >> 32));
  WriteU32(out + 8, HANDSHAKE_CONFIRM_SIZE);
}

// The first 12 bytes decide: the 8-byte word and the size. The zero word at the end is not
// compared, and bytes beyond it do not matter.
bool Packet_IsAnswer(const uint8_t* bytes, size_t count) {
  uint8_t answer[HANDSHAKE_ANSWER_SIZE];
  Packet_MakeAnswer(answer);
  return count >= 12 && memcmp(bytes, answer, 12) == 0;
}

bool Packet_IsConfirmation(const uint8_t* bytes, size_t count) {
  uint8_t confirmation[HANDSHAKE_CONFIRM_SIZE];
  Packet_MakeConfirmation(confirmation);
  return count >= HANDSHAKE_CONFIRM_SIZE && memcmp(bytes, confirmation, HANDSHAKE_CONFIRM_SIZE) == 0;
}

// The sink gets pointers into `data` or into the joined copy, valid only during its call. `held`
// is written after the sink returns, so its owner must still exist then, even if the sink closed
// the socket. `why` is filled only when the result is false.
bool Packet_Cut(std::vector<uint8_t>* held, const uint8_t* data, size_t count, PacketSink sink, void* context,
                char* why, size_t whySize, bool raw) {
  // Cut from the held bytes and the new ones together; the held vector is
  // emptied first, so a sink that holds more cannot disturb the cursor.
  std::vector<uint8_t> joined;
  if (!held->empty()) {
    joined.swap(*held);
    joined.insert(joined.end(), data, data + count);
    data = joined.data();
    count = joined.size();
  }
  size_t at = 0;
  while (at < count) {
    const uint8_t* p = data + at;
    size_t left = count - at;
    // Too short to read the three header words. In a framed stream, 5 bytes that match a header so
    // far are held; 5 others are handed out at once. `left` is at least 1 here, so an empty
    // remainder never reaches the sink.
    if (left < PACKET_HEADER_SIZE) {
      if (!raw && BeginsLikeHeader(p, left)) {
        held->assign(p, p + left);
        return true;
      }
      sink(context, p, left);
      return true;
    }
    uint32_t magic = ReadU32(p), second = ReadU32(p + 4), third = ReadU32(p + 8);
    size_t total;
    if (magic == PACKET_MAGIC && second == PACKET_HEADER_SIZE) {
      // Tested before the sum and before anything is held: a length near 2^32 would wrap the
      // 32-bit addition to a small total. The largest accepted total is 16,777,216 + 12.
      if (third > NETWORK_MAX_PAYLOAD) {
        snprintf(why, whySize, "packet header announces %u bytes (at most %u)", third, NETWORK_MAX_PAYLOAD);
        return false;
      }
      total = PACKET_HEADER_SIZE + third;
    } else if (magic == DEBUG_PACKET_MAGIC && second == DEBUG_PACKET_HEADER_WORD) {
      // Here the third word is the total size, header included, unlike the payload length of a
      // framed packet. The lower bound also guarantees that the cursor moves on by at least 12
      // bytes; a size of 0 would loop forever.
      if (third < PACKET_HEADER_SIZE || third > NETWORK_MAX_PAYLOAD + PACKET_HEADER_SIZE) {
        snprintf(why, whySize, "debugger packet header announces %u bytes", third);
        return false;
      }
      total = third;
    } else {
      // Without a header there is no length to find the next boundary by, so everything left goes
      // out as one piece. The sink's result is ignored because nothing remains to be kept.
      sink(context, p, left);
      return true;
    }
    // For example, with a payload length of 100 the total is 112; if 60 bytes are here, all 60 are
    // held, header included, and the next call parses them again from the start.
    if (left < total) {
      held->assign(p, p + left);
      return true;
    }
    // Moved past the packet before the sink runs, so a packet that stops the loop is not held and
    // handed out twice.
    at += total;
    if (!sink(context, p, total)) {
      // The reader stopped (its bound for this poll, or the socket died):
      // what follows is kept for the next call, so nothing is lost.
      held->assign(data + at, data + count);
      return true;
    }
  }
  return true;
}

int Packet_Send(zqSocket* socket, const void* payload, size_t length) {
  // Header and payload are joined in the socket's reusable buffer for a single Send. The payload
  // must not lie in sendScratch itself, because the resize may move it. A length above
  // NETWORK_MAX_PAYLOAD makes a receiving Packet_Cut give up the stream.
  socket->sendScratch.resize(PACKET_HEADER_SIZE + length);
  Packet_WriteHeader(socket->sendScratch.data(), static_cast<uint32_t>(length));
  if (length > 0) memcpy(socket->sendScratch.data() + PACKET_HEADER_SIZE, payload, length);
  if (Network_DebugOutput()) Network_HexDump("WRI : ", socket->sendScratch.data(), socket->sendScratch.size());
  return socket->Send(socket->sendScratch.data(), socket->sendScratch.size());
}

int Packet_SendDatagram(zqSocket* socket, const char* host, int port, const void* payload, size_t length,
                        bool withHeader) {
  const void* bytes = payload;
  size_t count = length;
  if (withHeader) {
    socket->sendScratch.resize(PACKET_HEADER_SIZE + length);
    Packet_WriteHeader(socket->sendScratch.data(), static_cast<uint32_t>(length));
    if (length > 0) memcpy(socket->sendScratch.data() + PACKET_HEADER_SIZE, payload, length);
    bytes = socket->sendScratch.data();
    count = socket->sendScratch.size();
  }
  int r = socket->SendTo(host, port, bytes, count);
  // A zero from SendTo counts as success and becomes the number of bytes passed to it, header
  // included; any other result is returned unchanged.
  return r < 0 || r > 0 ? r : static_cast<int>(count);
}

bool Packet_HasWaiting(const zqSocket* socket) { return socket->packetsHeld || WS_HeldFrameReady(socket); }

bool Packet_ReadStream(zqSocket* socket, zqServer* server) {
  if (socket->receive.empty()) socket->AllocateReceiveBuffer(SOCKET_BUFFER_CLIENT);
  StreamContext context{socket, server, false, 0};
  auto broken = [&] {
    // The peer broke the framing: nothing after this point can be trusted.
    socket->partialPacket.clear();
    socket->partialFrames.clear();
    socket->packetsHeld = false;
    // A client socket closes itself. A server's client is left open here, and the false result
    // tells the caller about it.
    if (server == nullptr) socket->Close();
    return false;
  };
  // Packets the last poll's bound left behind go first; nothing more is read
  // from the peer while they wait, so what is held stays one read's worth.
  const bool wasHeld = socket->packetsHeld;
  if (wasHeld) {
    HandMessage(&context, nullptr, 0);
    if (context.broken) return broken();
    // Either the bound was reached again or script closed the socket. True, because neither means
    // that the peer left.
    if (socket->packetsHeld || !Alive(socket)) return true;
  }
  int n = 0;
  // With a whole frame already held, nothing is read and n stays 0; WS_ReadFrames then works from
  // the held bytes alone.
  if (!WS_HeldFrameReady(socket)) {
    // The amount is fixed before reading, so a peer that keeps sending cannot prolong this read.
    int available = socket->BytesAvailable();
    // Called for held packets only, no bytes is no sign that the peer left.
    if (available <= 0) return wasHeld;
    n = ReadUpTo(socket, static_cast<size_t>(available));
    if (n <= 0) return false;
  }
  // Whole frames left by a synchronous read or the bound are handed out first.
  bool kept =
      WS_ReadFrames(socket, socket->receive.data(), static_cast<size_t>(n), HandMessage, &context, &context.handed);
  if (!kept || context.broken) return broken();
  return true;
}

void Packet_ReadDatagrams(zqSocket* socket) {
  if (socket->receive.empty()) socket->AllocateReceiveBuffer(SOCKET_BUFFER_SCRIPT);
  // Delivery may run script that destroys or closes the socket, so both conditions are tested
  // before every datagram.
  for (int taken = 0; taken < NETWORK_DATAGRAMS_PER_POLL && !socket->dead && socket->descriptor >= 0; ++taken) {
    int available = socket->BytesAvailable();
    if (available > static_cast<int>(socket->receive.size())) socket->receive.resize(socket->receive.size() + 32768);
    if (available < 1) {
      // A dropped empty datagram also counts towards the bound, so a flood of them cannot hold the
      // frame either.
      if (Packet_DropEmptyDatagram(socket)) continue;
      break;
    }
    char from[64];
    int fromPort = 0;
    int r = socket->ReceiveDatagram(socket->receive.data(), socket->receive.size(), from, sizeof from, &fromPort);
    if (r < 1) break;
    // Stored before delivery, because the data event takes its address and port from the socket.
    // They therefore name the sender of the latest datagram.
    memcpy(socket->addressText, from, sizeof from);
    socket->port = fromPort;
    socket->otherPort = fromPort;
    if (socket->reliable) {
      Reliable_Receive(socket, socket->receive.data(), static_cast<size_t>(r), from, fromPort, DeliverSink, socket);
    } else {
      Packet_Deliver(socket, socket->receive.data(), static_cast<size_t>(r));
    }
  }
}

bool Packet_DropEmptyDatagram(zqSocket* socket) {
  pollfd p{socket->descriptor, POLLIN, 0};
  if (socket->descriptor < 0 || poll(&p, 1, 0) <= 0 || (p.revents & POLLIN) == 0) return false;
  char none;
  // On a datagram socket, recv gives 0 for an empty datagram but -1 for an empty queue, which
  // tells apart the two cases that FIONREAD reports alike. On a stream, 0 would mean that the peer
  // closed.
  return recv(socket->descriptor, &none, sizeof none, MSG_DONTWAIT) == 0;
}

void Packet_Deliver(zqSocket* socket, const uint8_t* bytes, size_t count) {
  if (Network_DebugOutput()) Network_HexDump("RCV : ", bytes, count);
  socket->packetCopy.assign(bytes, bytes + count);
  const uint8_t* payload = socket->packetCopy.data();
  size_t length = count;
  // The game sees payloads without the 12-byte header; bytes that do not begin with one, debugger
  // packets included, are passed on whole.
  if (count >= PACKET_HEADER_SIZE && ReadU32(payload) == PACKET_MAGIC && ReadU32(payload + 4) == PACKET_HEADER_SIZE) {
    // A datagram may announce more than it carries: only what came is handed out.
    length = std::min<size_t>(ReadU32(payload + 8), count - PACKET_HEADER_SIZE);
    payload += PACKET_HEADER_SIZE;
  }
  // A packet that is only a header still raises its event, with size 0. If no buffer can be made,
  // the packet is dropped without an event.
  int32_t id = Buffer_Create(static_cast<int32_t>(length), BUFFER_FIXED, 1);
  if (id < 0) return;
  // Taken before the event, so the free below can tell this buffer from a later one under the same
  // id. The buffer lasts only for the event; script that needs the data longer must copy it.
  uint32_t generation = Buffer_Generation(id);
  IBuffer* buffer = Buffer_Get(id);
  if (length > 0) memcpy(buffer->data, payload, length);
  buffer->used = static_cast<int32_t>(length);
  NetworkEvent event{};
  event.type = NETWORK_EVENT_DATA;
  event.id = socket->id;
  event.ip = socket->addressText;
  event.port = socket->port;
  event.buffer = id;
  event.size = static_cast<int>(length);
  Network_RaiseEvent(event);
  // The script may have deleted the buffer (and its id been reused) meanwhile.
  Buffer_FreeOwned(id, generation);
}

// Moves a socket from connecting to handshaking to done, and raises the connect result at the end.
// When the connect completes, the first handshake step runs in the same call.
void Packet_Progress(zqSocket* socket) {
  if (socket->connecting) {
    pollfd p{socket->descriptor, POLLOUT, 0};
    if (socket->descriptor >= 0 && poll(&p, 1, 0) > 0) {
      int pending = 0;
      socklen_t length = sizeof pending;
      // Writable alone does not mean connected: a refused connect wakes poll too. SO_ERROR holds
      // the outcome, 0 for success; a failed query counts as a failure.
      if (getsockopt(socket->descriptor, SOL_SOCKET, SO_ERROR, &pending, &length) != 0) pending = -1;
      if (pending == 0) {
        socket->connectStart = 0;
        socket->connecting = false;
        if (socket->handshakeAfterConnect) {
          socket->handshakeStep = 0;
          socket->handshaking = true;
        } else {
          Network_RaiseConnectResult(socket, true);
        }
      } else {
        // A refused connect: reported as a failure at once.
        ReleaseConsole.Output("socket error connecting %d\n", pending);
        socket->connecting = false;
        socket->connectStart = 0;
        // Closed and taken out of the connecting state before the event, so script that looks at
        // the socket finds the finished state and a later call does not report the failure again.
        socket->Close();
        Network_RaiseConnectResult(socket, false);
        return;
      }
    } else if (Network_Now() - socket->connectStart > static_cast<int64_t>(g_NetworkConnectTimeout) * 1000) {
      socket->connectStart = 0;
      socket->connecting = false;
      socket->Close();
      Network_RaiseConnectResult(socket, false);
      return;
    }
  }
  if (socket->handshaking && !socket->dead) {
    int r = Packet_HandshakeStep(socket);
    if (r == 2) {
      // Cleared before the event runs script, so no further handshake step is taken for a connect
      // already reported.
      socket->handshaking = false;
      Network_RaiseConnectResult(socket, true);
    } else if (r == 0) {
      socket->handshaking = false;
      Network_RaiseConnectResult(socket, false);
    }
  }
}

int Packet_HandshakeStep(zqSocket* socket) {
  // A plain stream goes 0, 1, 3. A WebSocket goes 0, 4 and then 1, 3, or straight to 3 when the
  // greeting was answered along with the upgrade reply. Without the protocol handshake it ends
  // after 0 or 4. No state has the number 2; as a result, 2 means done.
  switch (socket->handshakeStep) {
    case 0:
      socket->stepStart = Network_Now();
      if (socket->kind == SOCKET_WEBSOCKET) {
        ReleaseConsole.Output("Starting WebSocket handshake for socket(%d) at t=%lld\n", socket->id,
                              static_cast<long long>(socket->stepStart));
        WS_SendUpgradeRequest(socket);
        socket->handshakeStep = 4;
        return 1;
      }
      if (!socket->protocolHandshake) return 2;
      ReleaseConsole.Output("Starting TSR handshake for socket(%d) at t=%lld\n", socket->id,
                            static_cast<long long>(socket->stepStart));
      socket->handshakeStep = 1;
      return 1;
    case 1: {
      int available = socket->BytesAvailable();
      ReleaseConsole.Output("Socket(%d): Waiting for handshake step 1 (have %d, need %d)\n", socket->id, available,
                            static_cast<int>(HANDSHAKE_GREETING_SIZE));
      // Looked for before the size test: a refusal is 6 bytes, so waiting for the greeting's 18
      // would only end in a timeout.
      if (PeerRefused(socket)) return 0;
      // A plain stream waits until all 18 bytes are queued, because the read below makes a single
      // pass and a short result counts as a mismatch. On a WebSocket the byte count includes frame
      // headers, so any new byte is worth a try.
      if (available < static_cast<int>(HANDSHAKE_GREETING_SIZE) && socket->kind != SOCKET_WEBSOCKET)
        return CheckTimeLimit(socket, 1) ? 1 : 0;
      if (available < 1) return CheckTimeLimit(socket, 1) ? 1 : 0;
      std::vector<uint8_t> got;
      int n = Packet_SyncRead(socket, 0, HANDSHAKE_GREETING_SIZE, &got);
      // No whole message yet: the partial frame is kept in the socket, and the wait goes on under
      // the same time limit.
      if (n == 0 && socket->kind == SOCKET_WEBSOCKET) return CheckTimeLimit(socket, 1) ? 1 : 0;
      if (n != static_cast<int>(HANDSHAKE_GREETING_SIZE) ||
          memcmp(got.data(), HANDSHAKE_GREETING, HANDSHAKE_GREETING_SIZE) != 0) {
        ReleaseConsole.Output("Socket(%d): Handshake step 1 failed (format mismatch).\n", socket->id);
        socket->Close();
        return 0;
      }
      SendAnswer(socket);
      ReleaseConsole.Output("Socket(%d): Handshake step 1 completed.\n", socket->id);
      socket->stepStart = Network_Now();
      socket->handshakeStep = 3;
      return 1;
    }
    case 3: {
      int available = socket->BytesAvailable();
      ReleaseConsole.Output("Socket(%d): Waiting for handshake step 2 (have %d, need %d)\n", socket->id, available,
                            static_cast<int>(HANDSHAKE_CONFIRM_SIZE));
      if (available < static_cast<int>(HANDSHAKE_CONFIRM_SIZE) && socket->kind != SOCKET_WEBSOCKET)
        return CheckTimeLimit(socket, 2) ? 1 : 0;
      if (available < 1) return CheckTimeLimit(socket, 2) ? 1 : 0;
      std::vector<uint8_t> got;
      // Asks for exactly the confirmation, so on a plain stream, packets the server sent right
      // behind it stay queued for Packet_ReadStream.
      int n = Packet_SyncRead(socket, 0, HANDSHAKE_CONFIRM_SIZE, &got);
      if (n == 0 && socket->kind == SOCKET_WEBSOCKET) return CheckTimeLimit(socket, 2) ? 1 : 0;
      if (Packet_IsConfirmation(got.data(), static_cast<size_t>(n))) {
        ReleaseConsole.Output("Socket(%d): Handshake completed.\n", socket->id);
        return 2;
      }
      ReleaseConsole.Output("Socket(%d): Handshake step 2 failed (format mismatch).\n", socket->id);
      socket->Close();
      return 0;
    }
    case 4: {
      int available = socket->BytesAvailable();
      ReleaseConsole.Output("Socket(%d): Waiting for websocket handshake (have %d, need %d)\n", socket->id, available,
                            13);
      auto waitOrExpire = [socket] {
        int64_t now = Network_Now();
        if (now - socket->stepStart <= static_cast<int64_t>(g_NetworkConnectTimeout) * 1000) return 1;
        ReleaseConsole.Output("Socket(%d): WebSocket handshake expired (start=%lld, now=%lld).\n", socket->id,
                              static_cast<long long>(socket->stepStart), static_cast<long long>(now));
        socket->upgradeReply.clear();
        socket->Close();
        return 0;
      };
      // Once part of the reply came, every further byte may be its end.
      if (available < (socket->upgradeReply.empty() ? 13 : 1)) return waitOrExpire();
      int r = WS_ReadUpgradeReply(socket, 0, socket->protocolHandshake);
      if (r == 0) return 0;
      if (r == 3) return waitOrExpire();
      ReleaseConsole.Output("Socket(%d): WebSocket handshake completed.\n", socket->id);
      if (!socket->protocolHandshake) return 2;
      socket->stepStart = Network_Now();
      if (r == 2) {
        ReleaseConsole.Output("Socket(%d): Handshake step 1 completed (was after WS handshake).\n", socket->id);
        socket->handshakeStep = 3;
      } else {
        socket->handshakeStep = 1;
      }
      return 1;
    }
    default:
      return 1;
  }
}

// In non-blocking mode, 0 only means that the connect has begun; Packet_Progress reports the
// outcome later as an event. Otherwise this waits for the whole handshake, with up to 5 seconds
// for each reply, and 0 means that it is complete.
int Packet_ConnectWithHandshake(zqSocket* socket, const char* host, int port, bool protocolHandshake) {
  int r = socket->Connect(host, port);
  if (r != 0) return r;
  socket->protocolHandshake = protocolHandshake;
  if (g_NetworkNonBlockingConnect) {
    socket->handshakeAfterConnect = true;
    return 0;
  }
  bool greeted = false;
  if (socket->kind == SOCKET_WEBSOCKET) {
    WS_SendUpgradeRequest(socket);
    int reply = WS_ReadUpgradeReply(socket, 5000, protocolHandshake);
    if (reply == 0) {
      ReleaseConsole.Output("Socket(%d): synchronous WebSocket handshake failed.\n", socket->id);
      return -1;
    }
    ReleaseConsole.Output("Socket(%d): synchronous WebSocket handshake completed.\n", socket->id);
    // With a reply of 2 the greeting has already been read and answered, so reading it again would
    // wait for something that does not come.
    greeted = reply == 2;
  }
  if (!protocolHandshake) return 0;
  std::vector<uint8_t> got;
  if (!greeted) {
    int n = Packet_SyncRead(socket, 5000, HANDSHAKE_GREETING_SIZE, &got);
    // The 6 bytes come back before the time limit when the server closes after its refusal, since
    // Packet_SyncRead stops at a closed peer. This only adds the reason; the size test below is
    // what fails the connect.
    if (n == static_cast<int>(sizeof HANDSHAKE_REFUSAL - 1) && memcmp(got.data(), HANDSHAKE_REFUSAL, 6) == 0)
      ReleaseConsole.Output("Socket(%d): The server refused the connection (full).\n", socket->id);
    if (n != static_cast<int>(HANDSHAKE_GREETING_SIZE) ||
        memcmp(got.data(), HANDSHAKE_GREETING, HANDSHAKE_GREETING_SIZE) != 0) {
      ReleaseConsole.Output("Socket(%d): synchronous handshake step 1 failed.\n", socket->id);
      socket->Close();
      return -1;
    }
    SendAnswer(socket);
  }
  ReleaseConsole.Output("Socket(%d): synchronous handshake step 1 completed.\n", socket->id);
  int n = Packet_SyncRead(socket, 5000, HANDSHAKE_CONFIRM_SIZE, &got);
  if (n > 0 && Packet_IsConfirmation(got.data(), static_cast<size_t>(n))) {
    ReleaseConsole.Output("Socket(%d): synchronous handshake step 2 completed.\n", socket->id);
    return 0;
  }
  ReleaseConsole.Output("Socket(%d): synchronous handshake step 2 failed.\n", socket->id);
  socket->Close();
  return -1;
}

namespace {

struct FirstMessage {
  std::vector<uint8_t>* out;
  bool got;
};

// Returns false even for the message it takes, so that WS_ReadFrames stops there and later
// messages are not consumed.
bool TakeFirst(void* context, const uint8_t* bytes, size_t count) {
  auto* f = static_cast<FirstMessage*>(context);
  if (f->got) return false;
  f->out->assign(bytes, bytes + count);
  f->got = true;
  return false;
}

}  // namespace

// With limitMs at 0 this makes one pass and returns what was there. On a plain stream the result
// may be short, and those bytes are already taken from the queue. On a WebSocket it is the size of
// the first message, which need not equal count.
int Packet_SyncRead(zqSocket* socket, int limitMs, size_t count, std::vector<uint8_t>* out) {
  int64_t start = Network_Now();
  out->clear();
  // In state 4 the upgrade reply is still awaited, and that is plain text rather than frames.
  bool framed = socket->kind == SOCKET_WEBSOCKET && socket->handshakeStep != 4;
  for (;;) {
    if (socket->descriptor < 0) return 0;
    if (framed) {
      // One frame from the server: its header, then count bytes.
      size_t frame = count + (count < 126 ? 2 : count < 65536 ? 4 : 10);
      std::vector<uint8_t> bytes;
      int available = socket->BytesAvailable();
      if (available > 0) {
        bytes.resize(std::min(frame, static_cast<size_t>(available)));
        int r = socket->Receive(bytes.data(), bytes.size());
        bytes.resize(r > 0 ? static_cast<size_t>(r) : 0);
      }
      // Bytes held from an earlier read come first, even when nothing new came.
      if (!bytes.empty() || WS_HeldFrameReady(socket)) {
        FirstMessage first{out, false};
        if (!WS_ReadFrames(socket, bytes.data(), bytes.size(), TakeFirst, &first)) return 0;
        // An empty message does not count as a result; the loop goes on to the next one.
        if (first.got && !out->empty()) return static_cast<int>(out->size());
      }
    } else if (out->size() < count) {
      int available = socket->BytesAvailable();
      if (available > 0) {
        // Never more than is missing, so pieces add up across passes: with 18 wanted and 10 read,
        // at most 8 more are taken.
        size_t want = std::min(count - out->size(), static_cast<size_t>(available));
        size_t had = out->size();
        out->resize(had + want);
        int r = socket->Receive(out->data() + had, want);
        out->resize(had + static_cast<size_t>(r > 0 ? r : 0));
        if (out->size() == count) return static_cast<int>(count);
      }
    }
    if (limitMs <= 0) break;
    // Tested after the read above, so the last bytes of a peer that sent and then closed are still
    // collected.
    if (PeerClosed(socket)) break;
    if (Network_Now() - start > static_cast<int64_t>(limitMs) * 1000) {
      ReleaseConsole.Output("Socket(%d): Synchronous read timed out.\n", socket->id);
      break;
    }
    // Output still queued goes out while waiting; the other side may need it before it can reply.
    socket->FlushQueue();
    // The server may live in this same process and could not answer while this loop blocks.
    // Serving it may run script that closes this socket, which is why the descriptor is tested at
    // the top of every pass.
    Network_PollAllServers();
    // Waits for the socket (briefly, so a server of this runner is served too).
    pollfd p{socket->descriptor, POLLIN, 0};
    poll(&p, 1, 1);
  }
  return static_cast<int>(out->size());
}
