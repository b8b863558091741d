// The socket layer: one record (zqSocket) around a BSD socket, used by script
// sockets, servers and their clients, and reliable datagrams. Everything runs
// on the main thread; readiness is asked with poll() and a zero or bounded
// time-out, or with the byte count FIONREAD reports, so no call blocks longer
// than its time-out. Sends never wait for a peer: what the kernel cannot take
// now waits in the socket's send queue and goes out as the peer reads.
//
// Invariants:
// - descriptor and broadcastDescriptor are -1 whenever they are not open.
// - Every send uses MSG_NOSIGNAL: a peer that went away gives an error result,
//   never a signal that ends the process.
// - A socket is destroyed only by its owner (the socket table or a server);
//   while the network poll runs, destruction is deferred (see Network_Table),
//   so code that delivered an event re-checks `dead` before going on.
// - sendQueued is the byte count of sendQueue less sendQueueFront; a queue
//   that would pass SOCKET_SEND_QUEUE_LIMIT is dropped and sendOverflow set,
//   after which every send fails until the poll closes the socket.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

struct zqServer;

// Socket kinds as the script names them.
constexpr int SOCKET_TCP = 0;
constexpr int SOCKET_UDP = 1;
constexpr int SOCKET_BLUETOOTH = 2;
constexpr int SOCKET_WEBSOCKET = 6;

inline bool Socket_IsStreamKind(int kind) { return kind == 0 || kind == 3 || kind == 6; }
inline bool Socket_IsDatagramKind(int kind) { return kind == 1 || kind == 4 || kind == 5; }

// Connection states (server side and handshakes).
constexpr int CONNECTION_NONE = 0;
constexpr int CONNECTION_WAIT_ANSWER = 1;
constexpr int CONNECTION_CONNECTED = 2;
constexpr int CONNECTION_CLOSED = 3;
constexpr int CONNECTION_WAIT_UPGRADE = 4;

// Error codes the callers see.
constexpr int NETERR_FAILED = -1;
constexpr int NETERR_SENDTO_FAILED = -2;
constexpr int NETERR_SENDTO_PARTIAL = -3;
constexpr int NETERR_SHORT_RELIABLE = -4;
constexpr int NETERR_CONNECT_TIMEOUT = -5;
constexpr int NETERR_CONNECT_POLL = -6;

// The bytes a socket's send queue may hold for a peer that does not read. One
// write of any size is taken onto an empty queue (the largest packet, a
// debugger answer); a queue already holding bytes that would pass the bound
// closes the connection instead of growing.
constexpr size_t SOCKET_SEND_QUEUE_LIMIT = 17u * 1024 * 1024;

// Receive buffer sizes.
constexpr size_t SOCKET_BUFFER_SCRIPT = 65536;
constexpr size_t SOCKET_BUFFER_CLIENT = 4096;

struct zqSocket {
  int descriptor = -1;
  int broadcastDescriptor = -1;
  int kind = SOCKET_TCP;
  sockaddr_in address{};
  socklen_t addressLength = sizeof(sockaddr_in);
  int connectionState = CONNECTION_NONE;
  bool debugger = false;
  bool connecting = false;
  bool handshakeAfterConnect = false;
  bool protocolHandshake = false;
  bool handshaking = false;
  bool reliable = false;
  bool dead = false;  // destroyed while the poll was running; freed after it
  int handshakeStep = 0;
  int64_t stepStart = 0;
  int64_t connectStart = 0;
  std::vector<uint8_t> receive;        // its size is the capacity
  std::vector<uint8_t> sendScratch;    // outgoing frames are assembled here
  std::vector<uint8_t> packetCopy;     // each delivered packet
  std::vector<uint8_t> partialPacket;  // unfinished tail of the byte stream
  std::vector<uint8_t> partialFrames;  // unfinished tail of WebSocket frames
  std::vector<uint8_t> wsAssembly;     // fragments of one WebSocket message
  int id = -1;
  char addressText[64] = {};
  int port = 0;
  int otherPort = 0;
  int readTimeout = 120;
  int writeTimeout = 120;
  zqServer* owner = nullptr;  // set on a server's accepted clients
  int64_t acceptedAt = 0;     // Network_Now() when a server accepted it
  bool serverSide = false;    // accepted by a server: its WebSocket frames go unmasked
  std::string wsKey;          // the Sec-WebSocket-Key a client sent
  std::deque<std::vector<uint8_t>> sendQueue;  // writes the kernel has not taken yet
  size_t sendQueueFront = 0;        // bytes of the first entry already sent
  size_t sendQueued = 0;            // bytes still waiting in the queue
  std::vector<uint8_t> latestReply; // a reply of which only the newest counts (a pong)
  bool sendOverflow = false;        // the queue passed its bound: the poll closes the socket
  bool packetsHeld = false;         // whole packets wait for the next poll (per-poll bound)
  bool rawStream = false;           // a raw connection: short pieces are handed out as they came
  std::vector<uint8_t> upgradeReply;  // the WebSocket upgrade reply gathered so far (a client)

  explicit zqSocket(int kind);
  // An accepted client.
  zqSocket(int descriptor, int kind, bool withReceiveBuffer);
  ~zqSocket();
  zqSocket(const zqSocket&) = delete;
  zqSocket& operator=(const zqSocket&) = delete;

  void AllocateReceiveBuffer(size_t size) { receive.assign(size, 0); }
  int CreateDescriptor();
  // For servers: kinds 0 and 6 a stream, 1 a datagram descriptor; -1 for others.
  int OpenListening();
  int Bind(const sockaddr_in& where);
  int Listen(int backlog);
  int Accept();
  int BytesAvailable() const;
  int Receive(void* into, size_t size);
  int ReceiveDatagram(void* into, size_t size, char* addressOut, size_t addressSize, int* portOut);
  // Hands every byte to the kernel or, for what it cannot take now, to the
  // send queue (never waiting); count, or -1 when the socket is closed, the
  // send failed with nothing taken, or the queue passed its bound.
  int Send(const void* bytes, size_t count);
  // A reply of which only the newest matters: sent at once when nothing
  // waits, else it replaces the one still waiting (sent between two writes).
  int SendLatest(const void* bytes, size_t count);
  // Sends what waits, as far as the kernel takes it; false when the
  // connection failed.
  bool FlushQueue();
  bool HasQueued() const { return sendQueued > 0 || !latestReply.empty(); }
  int SendTo(const char* host, int port, const void* bytes, size_t count);
  int Broadcast(int port, const void* bytes, size_t count);
  int Connect(const char* host, int port);
  int SetTimeouts(int readMs, int writeMs);
  int LingerOff();
  void PeerName();
  void Close();
};

// Module settings.
extern int g_NetworkLastError;
extern bool g_NetworkNonBlockingConnect;
extern int g_NetworkConnectTimeout;  // milliseconds, 50,000 at start

// The platform start-up of networking (ignores SIGPIPE once).
int Network_Startup();

// The IPv4 address of a host text; false when it does not resolve (the
// resolver's code is then the last network error).
bool Network_Resolve(const char* host, sockaddr_in* out);
// The numeric address as text into out (at least 64 bytes); false when the
// host does not resolve.
bool Network_ResolveToText(const char* host, char* out, size_t size);

// "-networkdebug": the hex dump of each received packet and written frame.
bool Network_DebugOutput();
void Network_SetDebugOutput(bool on);
// Lines of 16 bytes: "%08x :: " offset, " %02x" per byte, a tab, " %c" per
// byte (the byte when alphanumeric, else '.') and a line break.
void Network_HexDump(const char* prefix, const void* bytes, size_t count);

// Microsecond clock.
int64_t Network_Now();
