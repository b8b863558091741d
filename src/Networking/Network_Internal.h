// What the networking files share: framed packets and the connect handshake,
// servers and the socket table, WebSocket framing, reliable datagrams and the
// networking event. The script-facing side is Network_Builtins.h.
//
// Invariants:
// - Every length read from the wire is bounded before it is used: a framed
//   packet carries at most NETWORK_MAX_PAYLOAD bytes, a WebSocket message at
//   most NETWORK_MAX_PAYLOAD plus the packet header; a peer that announces more
//   is dropped with a message.
// - Code that hands a packet to the game (which runs script) re-checks the
//   socket's `dead` flag afterwards: the script may have destroyed it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Networking/Network_Socket.h"

// ---- Framed packets --------------------------------------------------------------

// Header of a framed packet: magic, header size (12), payload length; all
// 32-bit little-endian.
constexpr uint32_t PACKET_MAGIC = 0xDEADC0DEu;
constexpr uint32_t PACKET_HEADER_SIZE = 12;
// Header of a debugger packet in the same stream: magic, 44, total size.
constexpr uint32_t DEBUG_PACKET_MAGIC = 0xBE11C0DEu;
constexpr uint32_t DEBUG_PACKET_HEADER_WORD = 44;
constexpr uint32_t NETWORK_MAX_PAYLOAD = 16u * 1024 * 1024;

// The connect handshake.
constexpr char HANDSHAKE_GREETING[] = "TS:Ostrel-Connect";  // sent with its zero byte: 18 bytes
constexpr size_t HANDSHAKE_GREETING_SIZE = 18;
constexpr uint64_t HANDSHAKE_ANSWER_WORD = 0x9E3779B97F4A7C15ull;
constexpr uint64_t HANDSHAKE_CONFIRM_WORD = 0xC2B2AE3D27D4EB4Full;
constexpr size_t HANDSHAKE_ANSWER_SIZE = 16;
constexpr size_t HANDSHAKE_CONFIRM_SIZE = 12;
constexpr char HANDSHAKE_REFUSAL[] = "TS:BYE";  // 6 bytes, no zero byte

void Packet_WriteHeader(uint8_t* out, uint32_t payloadLength);
void Packet_MakeAnswer(uint8_t out[HANDSHAKE_ANSWER_SIZE]);
void Packet_MakeConfirmation(uint8_t out[HANDSHAKE_CONFIRM_SIZE]);
bool Packet_IsAnswer(const uint8_t* bytes, size_t count);
bool Packet_IsConfirmation(const uint8_t* bytes, size_t count);

// Cuts a byte stream back into the packets that were sent. `held` keeps an
// unfinished packet (or an unfinished header) between calls. Each complete
// packet goes to sink; sink returns false to stop (the socket died, or the
// reader's bound was reached), and the bytes after that packet are then held
// with the rest for the next call. On a raw connection fewer than 12 bytes
// are handed out as they came even when they begin like a header: a raw peer
// owes no framing, and its bytes must not wait for more that may never come.
// Returns false, with the reason in `why`, when a header is impossible (a
// length beyond NETWORK_MAX_PAYLOAD, a debugger packet shorter than its
// header): the stream cannot be followed any further and the connection must
// be dropped.
using PacketSink = bool (*)(void* context, const uint8_t* bytes, size_t count);
bool Packet_Cut(std::vector<uint8_t>* held, const uint8_t* data, size_t count, PacketSink sink, void* context,
                char* why, size_t whySize, bool raw = false);

// Header and payload in one send; length + 12 when all went out.
int Packet_Send(zqSocket* socket, const void* payload, size_t length);
// Length (+ 12 with the header) or the negative code of SendTo.
int Packet_SendDatagram(zqSocket* socket, const char* host, int port, const void* payload, size_t length,
                        bool withHeader);
// Hands out the packets held back by the last poll and, when none wait, what
// is available now, at most NETWORK_PACKETS_PER_POLL packets in all (to the
// server's router, or to the game). False when nothing was available (after
// poll said readable: the peer closed) or the peer broke the framing.
bool Packet_ReadStream(zqSocket* socket, zqServer* server);
// The most datagrams one socket takes in one network poll. Senders that
// keep the queue full cannot hold the frame: what is left waits in the
// kernel for the next poll.
constexpr int NETWORK_DATAGRAMS_PER_POLL = 128;
// The most packets one stream socket hands out in one network poll, for the
// same reason: the rest stays cut for the next poll (and the peer's further
// bytes in the kernel), nothing lost.
constexpr int NETWORK_PACKETS_PER_POLL = 128;
// True when a stream socket holds packets or frames ready for the next poll
// without anything new from the peer.
bool Packet_HasWaiting(const zqSocket* socket);
// Reads and delivers the waiting datagrams, at most NETWORK_DATAGRAMS_PER_POLL.
void Packet_ReadDatagrams(zqSocket* socket);
// When an empty datagram heads the socket's queue (FIONREAD says 0 for it as
// for an empty queue), takes it off; true when it did. Left there it would
// hide every datagram behind it.
bool Packet_DropEmptyDatagram(zqSocket* socket);
// One packet to the game as a data event in a fresh buffer.
void Packet_Deliver(zqSocket* socket, const uint8_t* bytes, size_t count);
// Finishes a pending non-blocking connect and drives the client handshake.
void Packet_Progress(zqSocket* socket);
// 0 failed (socket closed), 1 in progress, 2 done.
int Packet_HandshakeStep(zqSocket* socket);
int Packet_ConnectWithHandshake(zqSocket* socket, const char* host, int port, bool protocolHandshake);
// Reads count bytes (one message on a WebSocket) within limitMs, polling every
// server while it waits; the bytes read (into `out`).
int Packet_SyncRead(zqSocket* socket, int limitMs, size_t count, std::vector<uint8_t>* out);

// ---- Servers and the socket table ----------------------------------------------------

constexpr int NETWORK_SLOTS = 64;
constexpr int SERVER_MAX_CLIENTS = 1014;
// Accepted clients that have not finished the handshake (greeting answer or
// WebSocket upgrade) a server holds at once; more are refused, so one
// server's half-open connections leave the shared table room for the others.
constexpr int SERVER_MAX_PENDING = 8;
// How long an accepted client may take over its handshake before it is
// dropped and its slot freed (milliseconds, 5,000 at start).
extern int g_NetworkHandshakeLimit;

struct zqServer {
  zqSocket* listener = nullptr;
  std::vector<zqSocket*> clients;  // the listening socket first
  std::vector<uint8_t> receive = std::vector<uint8_t>(65536);
  int id = -1;
  bool raw = false;
  bool dead = false;
  bool polling = false;
  int kind = SOCKET_TCP;
  int maxClients = SERVER_MAX_CLIENTS;
  int clientCount = 0;

  explicit zqServer(bool isRaw);
  ~zqServer();
  zqServer(const zqServer&) = delete;
  zqServer& operator=(const zqServer&) = delete;
};

struct SocketSlot {
  bool inUse;
  bool acceptedClient;
  zqSocket* socket;
  zqServer* server;
};
extern SocketSlot g_SocketTable[NETWORK_SLOTS];

// With loopbackOnly the listening socket takes connections from this machine
// only (127.0.0.1).
int Server_Start(zqServer* server, int kind, int port, int maxClients, bool debugger, bool loopbackOnly = false);
void Server_SetId(zqServer* server, int id);
// Serves the server's sockets, then drops clients whose handshake ran past
// g_NetworkHandshakeLimit.
void Server_Poll(zqServer* server);
// Accepted clients still in their handshake.
int Server_PendingCount(const zqServer* server);
void Server_RoutePacket(zqServer* server, zqSocket* client, const uint8_t* bytes, size_t count);
bool Server_RemoveClient(zqServer* server, zqSocket* client);
// Takes the client out of its server and frees its slot and record, with no event.
void Server_DropClient(zqServer* server, zqSocket* client);

// A socket of the script's table (as network_create_socket makes it): its
// slot, or -1 (with the runtime error) when none could be made.
int32_t Network_CreateSocket(int kind);
void Network_ClearTable();
int Network_AllocSlot();
int Network_FreeSocketSlot(zqSocket* socket);
void Network_DestroySlot(int id);
void Network_DestroyAll();
// The slot's socket, or the listening socket when it holds a server; null
// for an id outside 0..63 or a free slot.
zqSocket* Network_SlotSocket(int id);
// Once per frame step: every socket and server of the table, then the
// reliable datagram timers.
void Network_Poll();
void Network_PollAllServers();
// Deletes a socket or server now, or after the running poll when one runs.
void Network_Dispose(zqSocket* socket);
void Network_Dispose(zqServer* server);

// Held while code that may run script (events) works on sockets: records
// disposed meanwhile are freed when the outermost holder ends.
struct NetworkBusy {
  NetworkBusy();
  ~NetworkBusy();
  NetworkBusy(const NetworkBusy&) = delete;
  NetworkBusy& operator=(const NetworkBusy&) = delete;
};

// The debugger link's side of a debugger server: a client that passed the
// handshake (up), one that left (down), and each debugger packet a connected
// client sends (false: the packet is bad and the client is dropped).
struct NetworkDebuggerHooks {
  void (*up)(zqServer* server, zqSocket* client);
  void (*down)(zqServer* server, zqSocket* client);
  bool (*packet)(zqServer* server, zqSocket* client, const uint8_t* bytes, size_t count);
};
void Network_SetDebuggerHooks(const NetworkDebuggerHooks* hooks);
// Drops a server's client as if it had left (the debugger link goes down).
void Server_Disconnect(zqServer* server, zqSocket* client);

// ---- WebSocket -------------------------------------------------------------------------

constexpr char WS_GUID[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// One final binary frame (masked from a client socket); send's result.
int WS_WriteFrame(zqSocket* socket, const void* bytes, size_t length, bool withPacketHeader);
// Hands every complete message in the bytes to sink (a socket that is not a
// WebSocket, or a server-side one before its upgrade, hands the bytes whole).
// Unfinished frames are kept for the next read. False when the peer broke the
// protocol (the connection must be dropped); the reason is printed. With
// `handed`, every frame the sink does not see (a control frame, a fragment)
// adds one to it, and no frame is begun once it reaches
// NETWORK_PACKETS_PER_POLL: the rest is kept for the next read.
bool WS_ReadFrames(zqSocket* socket, uint8_t* data, size_t count, PacketSink sink, void* context,
                   int* handed = nullptr);
// True when the bytes held from earlier reads begin with a whole frame, so a
// read has something to hand out without new bytes.
bool WS_HeldFrameReady(const zqSocket* socket);
void WS_SendUpgradeRequest(zqSocket* socket);
// 0 failed (closed), 1 done, 2 done and the greeting already answered, 3
// not whole yet: with no time limit the reply may come in pieces, and what
// came is kept in the socket until its blank line arrives.
int WS_ReadUpgradeReply(zqSocket* socket, int limitMs, bool protocolHandshake);
void WS_ServeUpgradeRequest(zqServer* server, zqSocket* client, const uint8_t* bytes, size_t count);
// The Sec-WebSocket-Accept text of a key (28 characters and a zero).
void WS_AcceptText(const char* key, size_t keyLength, char out[29]);
// 16 random bytes as base64 (24 characters and a zero).
void WS_MakeKey(char out[25]);

// ---- Reliable datagrams ---------------------------------------------------------------

constexpr uint32_t RELIABLE_UNRELIABLE = 0;
constexpr uint32_t RELIABLE_DATA = 1;
constexpr uint32_t RELIABLE_ACK = 2;
constexpr size_t RELIABLE_HEADER_SIZE = 12;
constexpr size_t RELIABLE_UNRELIABLE_HEADER_SIZE = 8;  // CRC and type: a type 0 payload follows
// Peers and held datagrams are bounded so that spoofed sources cannot grow
// memory without end.
constexpr size_t RELIABLE_MAX_PEERS = 256;
constexpr size_t RELIABLE_MAX_RESENDS = 8192;

// Payload bytes sent, -4 when fewer than 13 bytes went out, or the negative send result.
int Reliable_Send(zqSocket* socket, const char* host, int port, const uint8_t* payload, size_t size);
// The payload of one datagram goes to sink as it arrives (none for
// duplicates, damaged datagrams and acknowledgements).
void Reliable_Receive(zqSocket* socket, const uint8_t* bytes, size_t count, const char* host, int port,
                      PacketSink sink, void* context);
void Reliable_Timers();
void Reliable_SetOption(const char* name, const char* value);
void Reliable_Reset();
// For tests: resend entries waiting and peers known.
size_t Reliable_PendingResends();
size_t Reliable_PeerCount();
// Forgets every peer and resend of a socket that goes away.
void Reliable_ForgetSocket(int socketId);

// ---- Events ------------------------------------------------------------------------------

constexpr int NETWORK_EVENT_CONNECT = 1;
constexpr int NETWORK_EVENT_DISCONNECT = 2;
constexpr int NETWORK_EVENT_DATA = 3;
constexpr int NETWORK_EVENT_NONBLOCKING_CONNECT = 4;

struct NetworkEvent {
  int type;
  int id;         // server id (1, 2) or socket id (3, 4)
  int socket;     // client id (1, 2) or socket id (4)
  int port;
  int otherPort;  // 1, 2
  const char* ip;
  int buffer;     // 3
  int size;       // 3
  int succeeded;  // 4
};

// Fills the networking event map, sets async_load and performs Other 68 on
// every instance that has it.
void Network_RaiseEvent(const NetworkEvent& event);
void Network_RaiseConnectResult(zqSocket* socket, bool succeeded);
