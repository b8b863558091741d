// WebSocket (RFC 6455, version 13) for sockets of kind 6: the opening
// handshake on both sides, the frame reader and the frame writer. Packets
// travel inside binary frames exactly as on TCP.
//
// Invariants:
// - Every length is checked against what is present and against
//   NETWORK_MAX_PAYLOAD before it is used; a frame or message beyond it, an
//   unmasked frame from a client, or a control frame longer than 125 bytes
//   drops the connection.
// - A client masks with a key from getrandom, and accepts a server only when
//   its Sec-WebSocket-Accept matches the key it sent.
#include <strings.h>
#include <sys/random.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "Base/Base64.h"
#include "Base/Console.h"
#include "Base/SHA1.h"
#include "Networking/Network_Internal.h"

namespace {

constexpr size_t kMaxMessage = NETWORK_MAX_PAYLOAD + PACKET_HEADER_SIZE;
constexpr size_t kMaxRequest = 16384;  // an upgrade request longer than this is refused

void RandomBytes(void* out, size_t count) {
  auto* b = static_cast<uint8_t*>(out);
  size_t got = 0;
  while (got < count) {
    ssize_t r = getrandom(b + got, count - got, 0);
    if (r <= 0) {
      // No entropy source at all: the clock, which at least varies.
      uint64_t t = static_cast<uint64_t>(Network_Now()) * 0x9E3779B97F4A7C15ull;
      for (; got < count; ++got, t = t * 6364136223846793005ull + 1442695040888963407ull)
        b[got] = static_cast<uint8_t>(t >> 56);
      return;
    }
    got += static_cast<size_t>(r);
  }
}

// Sends a control or data frame with the given opcode (final).
int WriteFrame(zqSocket* s, uint8_t opcode, const uint8_t* bytes, size_t n, bool withHeader) {
  if (Network_DebugOutput()) Network_HexDump("WRI : ", bytes, n);
  size_t length = n + (withHeader ? PACKET_HEADER_SIZE : 0);
  bool masked = !s->serverSide;
  size_t header = length < 126 ? 2 : length < 65536 ? 4 : 10;
  std::vector<uint8_t>& out = s->sendScratch;
  out.resize(header + (masked ? 4 : 0) + length);
  out[0] = static_cast<uint8_t>(0x80 | opcode);
  if (length < 126) {
    out[1] = static_cast<uint8_t>(length);
  } else if (length < 65536) {
    out[1] = 126;
    out[2] = static_cast<uint8_t>(length >> 8);
    out[3] = static_cast<uint8_t>(length);
  } else {
    out[1] = 127;
    for (int i = 0; i < 8; ++i) out[2 + i] = static_cast<uint8_t>(static_cast<uint64_t>(length) >> (56 - 8 * i));
  }
  size_t at = header;
  uint8_t key[4] = {0, 0, 0, 0};
  if (masked) {
    out[1] |= 0x80;
    RandomBytes(key, sizeof key);
    memcpy(out.data() + at, key, 4);
    at += 4;
  }
  uint8_t* payload = out.data() + at;
  if (withHeader) Packet_WriteHeader(payload, static_cast<uint32_t>(n));
  if (n > 0) memcpy(payload + (withHeader ? PACKET_HEADER_SIZE : 0), bytes, n);
  if (masked)
    for (size_t i = 0; i < length; ++i) payload[i] ^= key[i & 3];
  // A pong answers the newest ping only: a peer that pings and never reads
  // gets one waiting pong, not one for every ping.
  if (opcode == 0xA) return s->SendLatest(out.data(), out.size());
  return s->Send(out.data(), out.size());
}

bool StartsWith(const uint8_t* bytes, size_t count, const char* text) {
  size_t n = strlen(text);
  return count >= n && memcmp(bytes, text, n) == 0;
}

const uint8_t* Find(const uint8_t* bytes, size_t count, const char* text) {
  size_t n = strlen(text);
  for (size_t i = 0; i + n <= count; ++i)
    if (memcmp(bytes + i, text, n) == 0) return bytes + i;
  return nullptr;
}

// The value of a header line "Name: value" (exact name and case), or false.
// Calls visit(name, value) for each "Name: value" line, in order, until it
// returns false; false then.
template <typename Visit>
bool EachHeader(const uint8_t* bytes, size_t count, Visit visit) {
  size_t at = 0;
  while (at < count) {
    size_t end = at;
    while (end < count && bytes[end] != '\r' && bytes[end] != '\n') ++end;
    const char* line = reinterpret_cast<const char*>(bytes) + at;
    size_t lineLength = end - at;
    const void* colon = memchr(line, ':', lineLength);
    if (colon != nullptr) {
      size_t nameEnd = static_cast<size_t>(static_cast<const char*>(colon) - line);
      size_t valueStart = std::min(nameEnd + 1, lineLength);
      while (valueStart < lineLength && line[valueStart] == ' ') ++valueStart;
      if (!visit(std::string_view(line, nameEnd), std::string_view(line + valueStart, lineLength - valueStart)))
        return false;
    }
    at = end;
    if (at < count && bytes[at] == '\r') ++at;
    if (at < count && bytes[at] == '\n') ++at;
  }
  return true;
}

// The value of the named header of a server's reply; header names are
// matched in any case, as HTTP has them.
bool HeaderValue(const uint8_t* bytes, size_t count, const char* name, std::string* value) {
  bool found = false;
  const size_t nameLength = strlen(name);
  EachHeader(bytes, count, [&](std::string_view n, std::string_view v) {
    if (n.size() != nameLength || strncasecmp(n.data(), name, nameLength) != 0) return true;
    value->assign(v);
    found = true;
    return false;
  });
  return found;
}

void RefuseRequest(zqServer* server, zqSocket* client, const char* why, const uint8_t* bytes, size_t count) {
  ReleaseConsole.Output("Socket(%d): WS handshake failed (%s).\n", client->id, why);
  if (bytes != nullptr) {
    std::string dump = "Request data:";
    char one[8];
    for (size_t i = 0; i < count && i < 256; ++i) {
      if (bytes[i] < 0x20 || bytes[i] >= 0x80) {
        snprintf(one, sizeof one, " %02x", bytes[i]);
      } else {
        snprintf(one, sizeof one, " %c", bytes[i]);
      }
      dump += one;
    }
    ReleaseConsole.Output("%s\n", dump.c_str());
  }
  Server_DropClient(server, client);
}

// Keeps bytes not read yet for the next read, ahead of any held meanwhile.
void HoldRest(zqSocket* s, const uint8_t* bytes, size_t count) {
  if (count > 0) s->partialFrames.insert(s->partialFrames.begin(), bytes, bytes + count);
}

bool ProtocolError(zqSocket* s, const char* what) {
  ReleaseConsole.Output("Socket(%d): WebSocket protocol error (%s), closing the connection.\n", s->id, what);
  s->partialFrames.clear();
  s->wsAssembly.clear();
  return false;
}

}  // namespace

int WS_WriteFrame(zqSocket* socket, const void* bytes, size_t length, bool withPacketHeader) {
  return WriteFrame(socket, 0x2, static_cast<const uint8_t*>(bytes), length, withPacketHeader);
}

bool WS_ReadFrames(zqSocket* s, uint8_t* data, size_t count, PacketSink sink, void* context, int* handed) {
  if (s->kind != SOCKET_WEBSOCKET) {
    if (count > 0) sink(context, data, count);
    return true;
  }
  if (s->connectionState == CONNECTION_WAIT_UPGRADE) {
    // The upgrade request is handed out whole once its blank line is in;
    // frames that follow it in the same read are read as frames.
    s->partialFrames.insert(s->partialFrames.end(), data, data + count);
    std::vector<uint8_t> request;
    request.swap(s->partialFrames);
    const uint8_t* blank = Find(request.data(), request.size(), "\r\n\r\n");
    // Bytes that can never begin "GET" (a TLS client's hello, say) are
    // handed out at once to be refused; the rest of a split "GET" is waited for.
    const bool neverARequest = memcmp(request.data(), "GET", std::min<size_t>(request.size(), 3)) != 0;
    if (blank == nullptr && request.size() < kMaxRequest && !neverARequest) {
      request.swap(s->partialFrames);
      return true;
    }
    size_t length = blank != nullptr ? static_cast<size_t>(blank - request.data()) + 4 : request.size();
    if (!sink(context, request.data(), length) || s->dead || s->descriptor < 0) return true;
    if (length == request.size() || s->connectionState == CONNECTION_WAIT_UPGRADE) return true;
    return WS_ReadFrames(s, request.data() + length, request.size() - length, sink, context, handed);
  }
  std::vector<uint8_t> joined;
  if (!s->partialFrames.empty()) {
    joined.swap(s->partialFrames);
    joined.insert(joined.end(), data, data + count);
    data = joined.data();
    count = joined.size();
  }
  size_t at = 0;
  // Pings cost a pong each: a peer that floods them must not get more of a
  // frame than one that floods packets.
  auto countOne = [handed] {
    if (handed != nullptr) ++*handed;
  };
  while (at < count) {
    if (handed != nullptr && *handed >= NETWORK_PACKETS_PER_POLL) break;
    uint8_t* p = data + at;
    size_t left = count - at;
    if (left < 2) break;
    bool fin = (p[0] & 0x80) != 0;
    int opcode = p[0] & 0x0F;
    bool masked = (p[1] & 0x80) != 0;
    uint64_t length = p[1] & 0x7F;
    size_t header = 2;
    if (length == 126) {
      if (left < 4) break;
      length = static_cast<uint64_t>(p[2]) << 8 | p[3];
      header = 4;
    } else if (length == 127) {
      if (left < 10) break;
      length = 0;
      for (int i = 0; i < 8; ++i) length = length << 8 | p[2 + i];
      header = 10;
    }
    if (length > kMaxMessage) return ProtocolError(s, "frame too large");
    if (opcode >= 8 && length > 125) return ProtocolError(s, "control frame too large");
    // RFC 6455: a server takes only masked frames from its clients.
    if (s->serverSide && !masked) return ProtocolError(s, "unmasked frame from a client");
    size_t keyAt = header;
    if (masked) header += 4;
    if (left < header || left - header < length) break;
    uint8_t* payload = p + header;
    if (masked) {
      const uint8_t* key = p + keyAt;
      for (size_t i = 0; i < length; ++i) payload[i] ^= key[i & 3];
    }
    size_t frame = header + static_cast<size_t>(length);
    switch (opcode) {
      case 0:
      case 1:
      case 2:
        if (opcode != 0 && fin) {
          s->wsAssembly.clear();
          at += frame;
          if (!sink(context, payload, static_cast<size_t>(length))) {
            // The reader took what it wanted (a synchronous read takes one
            // message): what follows stays for the next read.
            HoldRest(s, data + at, count - at);
            return true;
          }
          continue;
        }
        if (opcode != 0) s->wsAssembly.clear();
        if (s->wsAssembly.size() + length > kMaxMessage) return ProtocolError(s, "message too large");
        s->wsAssembly.insert(s->wsAssembly.end(), payload, payload + length);
        at += frame;
        if (fin) {
          std::vector<uint8_t> message;
          message.swap(s->wsAssembly);
          if (!sink(context, message.data(), message.size())) {
            HoldRest(s, data + at, count - at);
            return true;
          }
        } else {
          countOne();
        }
        continue;
      case 9:
        WriteFrame(s, 0xA, payload, static_cast<size_t>(length), false);
        at += frame;
        countOne();
        continue;
      case 10:
        at += frame;
        countOne();
        continue;
      case 8:
        if (length >= 2) {
          ReleaseConsole.Output("Socket(%d): Connection closed, error code %d.\n", s->id, payload[0] << 8 | payload[1]);
        } else {
          ReleaseConsole.Output("Socket(%d): Connection closed, no error.\n", s->id);
        }
        return true;
      default:
        ReleaseConsole.Output("Socket(%d): Unknown WebSocket opcode %d (header is 0x%x, length is %d)\n", s->id, opcode,
                              p[0], static_cast<int>(left));
        return true;
    }
  }
  HoldRest(s, data + at, count - at);
  return true;
}

bool WS_HeldFrameReady(const zqSocket* s) {
  if (s->kind != SOCKET_WEBSOCKET || s->connectionState == CONNECTION_WAIT_UPGRADE) return false;
  const std::vector<uint8_t>& held = s->partialFrames;
  if (held.size() < 2) return false;
  uint64_t length = held[1] & 0x7F;
  size_t header = 2;
  if (length == 126) {
    if (held.size() < 4) return false;
    length = static_cast<uint64_t>(held[2]) << 8 | held[3];
    header = 4;
  } else if (length == 127) {
    if (held.size() < 10) return false;
    length = 0;
    for (int i = 0; i < 8; ++i) length = length << 8 | held[2 + i];
    header = 10;
  }
  const bool masked = (held[1] & 0x80) != 0;
  if (masked) header += 4;
  // A header the reader refuses is ready too: the refusal needs no more bytes.
  if (length > kMaxMessage || ((held[0] & 0x0F) >= 8 && length > 125) || (s->serverSide && !masked)) return true;
  return held.size() >= header && held.size() - header >= length;
}

void WS_MakeKey(char out[25]) {
  uint8_t raw[16];
  RandomBytes(raw, sizeof raw);
  Base64_Encode(raw, sizeof raw, out);
}

void WS_AcceptText(const char* key, size_t keyLength, char out[29]) {
  std::string joined(key, keyLength);
  joined += WS_GUID;
  uint8_t digest[20];
  SHA1_Digest(joined.data(), joined.size(), digest);
  Base64_Encode(digest, sizeof digest, out);
}

void WS_SendUpgradeRequest(zqSocket* socket) {
  char key[25];
  WS_MakeKey(key);
  socket->wsKey = key;
  socket->upgradeReply.clear();
  std::string request = "GET / HTTP/1.1\r\nHost: ";
  request += socket->addressText;
  request += "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: ";
  request += key;
  request += "\r\nSec-WebSocket-Version: 13\r\n\r\n";
  socket->Send(request.data(), request.size());
}

namespace {

struct ReplyMessages {
  zqSocket* socket;
  bool protocolHandshake;
  bool first;
  bool greeted;
};

bool ReplyMessage(void* context, const uint8_t* bytes, size_t count) {
  auto* r = static_cast<ReplyMessages*>(context);
  bool first = r->first;
  r->first = false;
  if (r->protocolHandshake) {
    if (first && count == HANDSHAKE_GREETING_SIZE && memcmp(bytes, HANDSHAKE_GREETING, count) == 0) {
      uint8_t answer[HANDSHAKE_ANSWER_SIZE];
      Packet_MakeAnswer(answer);
      WS_WriteFrame(r->socket, answer, sizeof answer, false);
      r->greeted = true;
    }
    return false;
  }
  Packet_Deliver(r->socket, bytes, count);
  return !r->socket->dead;
}

}  // namespace

int WS_ReadUpgradeReply(zqSocket* socket, int limitMs, bool protocolHandshake) {
  // The reply is read whole (up to its blank line); frames that follow it in
  // the same read are taken as frames. Without a time limit the bytes read so
  // far wait in the socket for the next call.
  std::vector<uint8_t>& gathered = socket->upgradeReply;
  int64_t start = Network_Now();
  const uint8_t* end = nullptr;
  for (;;) {
    int available = socket->BytesAvailable();
    if (available > 0 && gathered.size() < 65536) {
      size_t had = gathered.size();
      size_t want = std::min<size_t>(static_cast<size_t>(available), 65536 - had);
      gathered.resize(had + want);
      int r = socket->Receive(gathered.data() + had, want);
      gathered.resize(had + static_cast<size_t>(r > 0 ? r : 0));
    }
    end = Find(gathered.data(), gathered.size(), "\r\n\r\n");
    if (end != nullptr || gathered.size() >= 65536) break;
    if (limitMs <= 0 || Network_Now() - start > static_cast<int64_t>(limitMs) * 1000) break;
    socket->FlushQueue();
    Network_PollAllServers();
  }
  static const char kStatus[] = "HTTP/1.1 101";
  size_t compared = std::min(gathered.size(), sizeof kStatus - 1);
  bool statusSoFar = compared == 0 || memcmp(gathered.data(), kStatus, compared) == 0;
  if (end == nullptr && statusSoFar && gathered.size() < 65536 && limitMs <= 0 && socket->descriptor >= 0) return 3;
  std::vector<uint8_t> reply;
  reply.swap(gathered);
  if (reply.size() < 12 || !statusSoFar) {
    ReleaseConsole.Output("Socket(%d): WebSocket upgrade refused by the server.\n", socket->id);
    socket->Close();
    return 0;
  }
  if (end == nullptr) {
    ReleaseConsole.Output("Socket(%d): WebSocket upgrade reply is incomplete.\n", socket->id);
    socket->Close();
    return 0;
  }
  size_t headersLength = static_cast<size_t>(end - reply.data());
  std::string accept;
  char expected[29];
  WS_AcceptText(socket->wsKey.data(), socket->wsKey.size(), expected);
  if (!HeaderValue(reply.data(), headersLength, "Sec-WebSocket-Accept", &accept) || accept != expected) {
    ReleaseConsole.Output("Socket(%d): WebSocket upgrade reply has a wrong Sec-WebSocket-Accept.\n", socket->id);
    socket->Close();
    return 0;
  }
  int savedStep = socket->handshakeStep;
  socket->handshakeStep = 5;  // frames from here on
  ReplyMessages messages{socket, protocolHandshake, true, false};
  size_t rest = reply.size() - headersLength - 4;
  if (rest > 0 && !WS_ReadFrames(socket, reply.data() + headersLength + 4, rest, ReplyMessage, &messages)) {
    socket->Close();
    return 0;
  }
  socket->handshakeStep = savedStep;
  return messages.greeted ? 2 : 1;
}

void WS_ServeUpgradeRequest(zqServer* server, zqSocket* client, const uint8_t* bytes, size_t count) {
  if (count < 4 || !StartsWith(bytes, count, "GET")) {
    RefuseRequest(server, client, "first packet isn't a HTTP request", bytes, count);
    return;
  }
  // The lines are checked in the order they came: the first bad one is the
  // one named.
  std::string key;
  bool haveKey = false, haveConnection = false, haveUpgrade = false;
  const char* failure = nullptr;
  EachHeader(bytes, count, [&](std::string_view name, std::string_view value) {
    if (name == "Sec-WebSocket-Key") {
      key.assign(value);
      haveKey = true;
    } else if (name == "Connection") {
      haveConnection = true;
      if (value.find("Upgrade") == std::string_view::npos) failure = "'Connection' does not contain 'Upgrade'";
    } else if (name == "Upgrade") {
      haveUpgrade = true;
      if (value.substr(0, 9) != "websocket") failure = "'Upgrade' is not 'websocket'";
    }
    return failure == nullptr;
  });
  if (failure == nullptr) {
    if (!haveKey || key.empty()) {
      failure = "'Sec-WebSocket-Key' was not sent";
    } else if (!haveConnection) {
      failure = "'Connection' was not sent";
    } else if (!haveUpgrade) {
      failure = "'Upgrade' was not sent";
    }
  }
  if (failure != nullptr) {
    RefuseRequest(server, client, failure, nullptr, 0);
    return;
  }
  char accept[29];
  WS_AcceptText(key.data(), key.size(), accept);
  std::string reply =
      "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: ";
  reply += accept;
  reply += "\r\n\r\n";
  client->Send(reply.data(), reply.size());
  ReleaseConsole.Output("Socket(%d): WebSocket handshake completed, switching to WS protocol.\n", client->id);
  if (server->raw) {
    client->connectionState = CONNECTION_CONNECTED;
    NetworkEvent event{};
    event.type = NETWORK_EVENT_CONNECT;
    event.id = server->id;
    event.socket = client->id;
    event.port = client->port;
    event.otherPort = client->otherPort;
    event.ip = client->addressText;
    Network_RaiseEvent(event);
  } else {
    client->connectionState = CONNECTION_WAIT_ANSWER;
    WS_WriteFrame(client, HANDSHAKE_GREETING, HANDSHAKE_GREETING_SIZE, false);
  }
}
