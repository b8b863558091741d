// Reliable datagrams: a UDP socket in reliable mode puts a CRC, a type and a
// sequence number in front of each datagram; the receiver drops damaged and
// duplicate ones, hands each new payload to the game as it arrives and
// acknowledges what it took, in batches on a timer; the sender keeps every
// reliable datagram and resends it until the peer that received it
// acknowledges it. Acknowledgements are reliable too.
//
// Datagram (32-bit little-endian words): CRC register of bytes 4.. (start
// 0xFFFFFFFF, no final inversion), type (0 unreliable, 1 reliable, 2
// acknowledgement; low byte examined), sequence number (type 0: payload
// starts here), then the payload or the acknowledged numbers.
//
// Invariants:
// - One sequence count for the whole runner, from 1, numbers every reliable
//   datagram and acknowledgement whatever its peer, so a receiver sees gaps in
//   any one peer's numbers: a number is only ever tested for being new (among
//   the last 255 taken from that peer), never waited for.
// - An acknowledgement cancels a resend only when it comes from the peer the
//   datagram went to.
// - A peer's record is made by what arrives from it, never by sending: only
//   a record says which numbers were taken, so addresses a game merely sends
//   to must not push out the record of one it hears from.
// - Peers and resends are bounded; the least recently heard peer makes way,
//   after its pending numbers are acknowledged, so its sender does not resend
//   what was taken. The game's handler of a payload may make new peers or
//   destroy the socket, so the receive path holds its record (shared).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <strings.h>

#include "Base/CRC32.h"
#include "Base/Console.h"
#include "Networking/Network_Internal.h"

namespace {

constexpr int kRing = 255;
// Acknowledge before the ring of received numbers can wrap.
constexpr int kAckEarly = 128;

struct Peer {
  std::string address;
  int port;
  int socketId;
  uint32_t ring[kRing];
  int acked;
  int write;
  int64_t lastAck;
  int64_t lastHeard;
  bool forgotten = false;  // taken out of the list (socket destroyed, reset)
};

struct Resend {
  uint32_t sequence;
  std::vector<uint8_t> datagram;
  std::string address;
  int port;
  int socketId;
  int64_t sent;
};

std::deque<std::shared_ptr<Peer>> g_Peers;
std::deque<Resend> g_Resends;
float g_ResendTime = 3.0f;
float g_AckTime = 1.0f;
uint32_t g_NextSequence = 1;

uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void WriteU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

int Pending(const Peer* p) { return p->write >= p->acked ? p->write - p->acked : p->write + kRing - p->acked; }

bool Elapsed(int64_t since, float seconds) {
  return static_cast<float>(static_cast<double>(Network_Now() - since) / 1000000.0) > seconds;
}

std::shared_ptr<Peer> FindPeer(const std::string& address, int port, int socketId) {
  for (const std::shared_ptr<Peer>& p : g_Peers)
    if (p->port == port && p->socketId == socketId && p->address == address) return p;
  return nullptr;
}

void AcknowledgeNow(zqSocket* socket, Peer* peer);

std::shared_ptr<Peer> MakePeer(const std::string& address, int port, int socketId) {
  if (g_Peers.size() >= RELIABLE_MAX_PEERS) {
    auto oldest = g_Peers.begin();
    for (auto at = g_Peers.begin(); at != g_Peers.end(); ++at)
      if ((*at)->lastHeard < (*oldest)->lastHeard) oldest = at;
    std::shared_ptr<Peer> gone = *oldest;
    ReleaseConsole.Output("RELY: too many peers, forgetting %s:%d\n", gone->address.c_str(), gone->port);
    zqSocket* socket = Network_SlotSocket(gone->socketId);
    if (socket != nullptr && !socket->dead) AcknowledgeNow(socket, gone.get());
    gone->forgotten = true;
    g_Peers.erase(std::find(g_Peers.begin(), g_Peers.end(), gone));
  }
  auto p = std::make_shared<Peer>();
  p->address = address;
  p->port = port;
  p->socketId = socketId;
  p->acked = p->write = 0;
  p->lastAck = p->lastHeard = Network_Now();
  g_Peers.push_back(p);
  return p;
}

std::shared_ptr<Peer> PeerOf(const std::string& address, int port, int socketId) {
  std::shared_ptr<Peer> p = FindPeer(address, port, socketId);
  return p != nullptr ? p : MakePeer(address, port, socketId);
}

// Builds, sends and keeps for resending one datagram of type 1 or 2.
int SendKept(zqSocket* socket, const std::string& address, int port, uint32_t type, const uint8_t* payload,
             size_t size) {
  uint32_t sequence = g_NextSequence++;
  std::vector<uint8_t> datagram(RELIABLE_HEADER_SIZE + size);
  WriteU32(datagram.data() + 4, type);
  WriteU32(datagram.data() + 8, sequence);
  if (size > 0) memcpy(datagram.data() + RELIABLE_HEADER_SIZE, payload, size);
  WriteU32(datagram.data(), CRC32_Buffer(datagram.data() + 4, static_cast<int64_t>(datagram.size() - 4)));
  int r = Packet_SendDatagram(socket, address.c_str(), port, datagram.data(), datagram.size(), false);
  if (g_Resends.size() >= RELIABLE_MAX_RESENDS) {
    ReleaseConsole.Output("RELY: too many datagrams waiting for acknowledgement, dropping the oldest\n");
    g_Resends.pop_front();
  }
  g_Resends.push_back(Resend{sequence, std::move(datagram), address, port, socket->id, Network_Now()});
  return r;
}

void AcknowledgeNow(zqSocket* socket, Peer* peer) {
  int pending = Pending(peer);
  if (pending == 0) return;
  std::vector<uint8_t> list(static_cast<size_t>(pending) * 4);
  for (int i = 0, at = peer->acked; i < pending; ++i, at = (at + 1) % kRing) WriteU32(list.data() + 4 * i, peer->ring[at]);
  if (socket != nullptr) SendKept(socket, peer->address, peer->port, RELIABLE_ACK, list.data(), list.size());
  peer->acked = peer->write;
  peer->lastAck = Network_Now();
}

// Records a number; false for one already among the peer's last 255.
bool Take(Peer* peer, uint32_t sequence, const char* host, int port) {
  for (uint32_t taken : peer->ring) {
    if (taken == sequence) {
      ReleaseConsole.Output("Already received packet %u from %s:%d\n", sequence, host, port);
      return false;
    }
  }
  peer->ring[peer->write] = sequence;
  peer->write = (peer->write + 1) % kRing;
  return true;
}

}  // namespace

int Reliable_Send(zqSocket* socket, const char* host, int port, const uint8_t* payload, size_t size) {
  char address[64];
  if (!Network_ResolveToText(host, address, sizeof address)) return g_NetworkLastError != 0 ? g_NetworkLastError : -1;
  int r = SendKept(socket, address, port, RELIABLE_DATA, payload, size);
  if (r < 0) return r;
  if (r <= static_cast<int>(RELIABLE_HEADER_SIZE)) return NETERR_SHORT_RELIABLE;
  return r - static_cast<int>(RELIABLE_HEADER_SIZE);
}

void Reliable_Receive(zqSocket* socket, const uint8_t* bytes, size_t count, const char* host, int port,
                      PacketSink sink, void* context) {
  // A type 0 datagram carries its payload from offset 8; the others have a
  // sequence number there.
  if (count < RELIABLE_UNRELIABLE_HEADER_SIZE ||
      (bytes[4] != RELIABLE_UNRELIABLE && count < RELIABLE_HEADER_SIZE)) {
    ReleaseConsole.Output("RELY: short packet (%d bytes) from %s:%d, discarding!\n", static_cast<int>(count), host,
                          port);
    return;
  }
  if (CRC32_Buffer(bytes + 4, static_cast<int64_t>(count - 4)) != ReadU32(bytes)) {
    ReleaseConsole.Output("RELY: crc on incoming packet from %s:%d does not match, discarding!\n", host, port);
    return;
  }
  uint32_t type = bytes[4];
  if (type == RELIABLE_UNRELIABLE) {
    sink(context, bytes + RELIABLE_UNRELIABLE_HEADER_SIZE, count - RELIABLE_UNRELIABLE_HEADER_SIZE);
    return;
  }
  if (type != RELIABLE_DATA && type != RELIABLE_ACK) {
    ReleaseConsole.Output("RELY: malformed packet from %s:%d (unknown type).  discarding!\n", host, port);
    return;
  }
  uint32_t sequence = ReadU32(bytes + 8);
  // Held for the whole delivery: the game's handler may make the list forget it.
  std::shared_ptr<Peer> peer = PeerOf(host, port, socket->id);
  peer->lastHeard = Network_Now();
  if (!Take(peer.get(), sequence, host, port)) return;
  if (type == RELIABLE_ACK) {
    for (size_t at = RELIABLE_HEADER_SIZE; at + 4 <= count; at += 4) {
      uint32_t acknowledged = ReadU32(bytes + at);
      auto found = std::find_if(g_Resends.begin(), g_Resends.end(), [&](const Resend& r) {
        return r.sequence == acknowledged && r.port == port && r.socketId == socket->id && r.address == host;
      });
      if (found != g_Resends.end()) g_Resends.erase(found);
    }
  } else {
    sink(context, bytes + RELIABLE_HEADER_SIZE, count - RELIABLE_HEADER_SIZE);
  }
  if (!socket->dead && !peer->forgotten && Pending(peer.get()) >= kAckEarly) AcknowledgeNow(socket, peer.get());
}

void Reliable_Timers() {
  for (const std::shared_ptr<Peer>& peer : g_Peers) {
    if (Pending(peer.get()) != 0 && Elapsed(peer->lastAck, g_AckTime)) {
      zqSocket* socket = Network_SlotSocket(peer->socketId);
      if (socket != nullptr && !socket->dead) AcknowledgeNow(socket, peer.get());
    }
  }
  while (!g_Resends.empty() && Elapsed(g_Resends.front().sent, g_ResendTime)) {
    Resend entry = std::move(g_Resends.front());
    g_Resends.pop_front();
    zqSocket* socket = Network_SlotSocket(entry.socketId);
    if (socket == nullptr || socket->dead) continue;
    int r = Packet_SendDatagram(socket, entry.address.c_str(), entry.port, entry.datagram.data(),
                                entry.datagram.size(), false);
    if (r < 0) continue;
    entry.sent = Network_Now();
    g_Resends.push_back(std::move(entry));
    break;
  }
}

void Reliable_SetOption(const char* name, const char* value) {
  if (name == nullptr || value == nullptr) return;
  float number = strtof(value, nullptr);
  if (strcasecmp(name, "resend_time") == 0 && number <= 30.0f) g_ResendTime = number;
  if (strcasecmp(name, "ack_send_time") == 0 && number <= 10.0f) g_AckTime = number;
}

void Reliable_Reset() {
  for (const std::shared_ptr<Peer>& p : g_Peers) p->forgotten = true;
  g_Peers.clear();
  g_Resends.clear();
  g_ResendTime = 3.0f;
  g_AckTime = 1.0f;
  g_NextSequence = 1;
}

size_t Reliable_PendingResends() { return g_Resends.size(); }
size_t Reliable_PeerCount() { return g_Peers.size(); }

void Reliable_ForgetSocket(int socketId) {
  if (socketId < 0) return;
  for (auto it = g_Peers.begin(); it != g_Peers.end();) {
    if ((*it)->socketId == socketId) {
      (*it)->forgotten = true;
      it = g_Peers.erase(it);
    } else {
      ++it;
    }
  }
  std::erase_if(g_Resends, [socketId](const Resend& r) { return r.socketId == socketId; });
}
