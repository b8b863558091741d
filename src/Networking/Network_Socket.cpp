// The socket layer over BSD sockets (IPv4). See Network_Socket.h.
#include "Networking/Network_Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <utility>

#include "Base/Console.h"
#include "Support/Clock.h"

// Wraps IPv4 sockets in zqSocket records, from resolving a host to closing the descriptor. A
// server calls OpenListening, Bind, Listen and then Accept, while a client calls Connect, which
// opens its own stream descriptor. Send and SendLatest offer bytes to the kernel at once and keep
// what it refuses in sendQueue or latestReply; FlushQueue drains both later and has to be called
// again until nothing waits. A descriptor of -1 means closed, and the send calls test for it.
// Network_Resolve leaves the resolver's code in g_NetworkLastError, which SendTo and Connect pass
// on when a host does not resolve.
int g_NetworkLastError = 0;
// When set, Connect returns 0 while the attempt is still in progress, so 0 then does not mean
// connected.
bool g_NetworkNonBlockingConnect = false;
int g_NetworkConnectTimeout = 50000;

namespace {

bool g_Started = false;
bool g_DebugOutput = false;

// Splits milliseconds into whole seconds and the remaining microseconds: 1500 becomes 1 s and
// 500000 us. A zero time-out means the kernel waits without limit, not that it returns at once.
void SetTimeout(int descriptor, int option, int ms, int* result) {
  timeval tv{};
  tv.tv_sec = ms / 1000;
  tv.tv_usec = (ms % 1000) * 1000;
  *result = setsockopt(descriptor, SOL_SOCKET, option, &tv, sizeof tv);
}

// Writing -1 back makes a second call do nothing, so the destructor may run after Close without
// closing a number the system has since given to another file.
void CloseDescriptor(int* descriptor) {
  if (*descriptor < 0) return;
  shutdown(*descriptor, SHUT_RDWR);
  close(*descriptor);
  *descriptor = -1;
}

}  // namespace

int64_t Network_Now() { return Timing_Now(); }

int Network_Startup() {
  if (!g_Started) {
    g_Started = true;
    signal(SIGPIPE, SIG_IGN);
  }
  return 0;
}

bool Network_DebugOutput() { return g_DebugOutput; }
void Network_SetDebugOutput(bool on) { g_DebugOutput = on; }

void Network_HexDump(const char* prefix, const void* bytes, size_t count) {
  const auto* b = static_cast<const uint8_t*>(bytes);
  ReleaseConsole.Output("%s", prefix);
  for (size_t line = 0; line < count; line += 16) {
    // A full line needs 12 characters for the offset, 48 for the hex bytes, 1 tab, 32 for the text
    // column, then the line break and terminator: 95 of the 112 here. A longer line format must
    // enlarge this.
    char text[16 * 3 + 16 * 2 + 32];
    int at = snprintf(text, sizeof text, "%08x :: ", static_cast<unsigned>(line));
    // The last line may be short: with 20 bytes the second line starts at 16 and ends at 20.
    size_t end = count - line < 16 ? count : line + 16;
    for (size_t i = line; i < end; ++i) at += snprintf(text + at, sizeof text - static_cast<size_t>(at), " %02x", b[i]);
    text[at++] = '\t';
    for (size_t i = line; i < end; ++i) {
      text[at++] = ' ';
      text[at++] = isalnum(b[i]) != 0 ? static_cast<char>(b[i]) : '.';
    }
    text[at++] = '\n';
    text[at] = '\0';
    ReleaseConsole.Output("%s", text);
  }
}

// Fills in family and address but leaves the port 0, so callers set sin_port afterwards. A null
// host returns before out is touched.
bool Network_Resolve(const char* host, sockaddr_in* out) {
  if (host == nullptr) return false;
  if (strcmp(host, "localhost") == 0) host = "127.0.0.1";
  memset(out, 0, sizeof *out);
  out->sin_family = AF_INET;
  in_addr_t numeric = inet_addr(host);
  // inet_addr returns INADDR_NONE both for text it cannot parse and for the valid broadcast
  // address, whose bits are all ones. Comparing the text tells the two apart.
  if (numeric != INADDR_NONE || strcmp(host, "255.255.255.255") == 0) {
    out->sin_addr.s_addr = numeric;
    return true;
  }
  // Only IPv4 answers: the address is copied into an IPv4 socket address.
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  g_NetworkLastError = getaddrinfo(host, nullptr, &hints, &found);
  if (g_NetworkLastError != 0 || found == nullptr) {
    if (found != nullptr) freeaddrinfo(found);
    // Keeps a failed lookup from leaving 0, which callers read as no error code.
    if (g_NetworkLastError == 0) g_NetworkLastError = EAI_NONAME;
    return false;
  }
  out->sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return true;
}

bool Network_ResolveToText(const char* host, char* out, size_t size) {
  sockaddr_in where{};
  if (!Network_Resolve(host, &where)) return false;
  // Also false when the text does not fit into size bytes, as inet_ntop then returns null.
  return inet_ntop(AF_INET, &where.sin_addr, out, static_cast<socklen_t>(size)) != nullptr;
}

// Opens no descriptor; CreateDescriptor, OpenListening or Connect does that later.
zqSocket::zqSocket(int socketKind) : kind(socketKind) { g_NetworkLastError = 0; }

// Takes ownership of the accepted descriptor: the destructor closes it.
zqSocket::zqSocket(int accepted, int socketKind, bool withReceiveBuffer) : descriptor(accepted), kind(socketKind) {
  if (withReceiveBuffer) AllocateReceiveBuffer(SOCKET_BUFFER_CLIENT);
}

zqSocket::~zqSocket() {
  CloseDescriptor(&descriptor);
  CloseDescriptor(&broadcastDescriptor);
}

// Call this only while descriptor is -1, because the old value is overwritten without being
// closed. Every kind but SOCKET_UDP gets a TCP stream.
int zqSocket::CreateDescriptor() {
  descriptor = kind == SOCKET_UDP ? socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP) : socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  return descriptor;
}

// Keeps a descriptor that is already open and only sets its options. If a stream option fails, the
// negative result is returned with the descriptor still open, and Close or the destructor releases
// it.
int zqSocket::OpenListening() {
  if (descriptor == -1) {
    if (kind == SOCKET_TCP || kind == SOCKET_WEBSOCKET) {
      descriptor = socket(AF_INET, SOCK_STREAM, 0);
    } else if (kind == SOCKET_UDP) {
      descriptor = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    } else {
      return -1;
    }
    if (descriptor == -1) {
      ReleaseConsole.Output("Error: Can't create socket\n");
      return -1;
    }
  }
  if (kind == SOCKET_TCP || kind == SOCKET_WEBSOCKET) {
    int on = 1;
    int r = setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // A server port must be usable again at once after the runner restarts.
    setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // For a debugger socket, linger on with zero seconds makes close discard unsent data and reset
    // the connection. Otherwise linger is off and close returns while the kernel still delivers
    // what it holds.
    linger l{debugger ? 1 : 0, 0};
    int r2 = setsockopt(descriptor, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    if (r < 0) return r;
    if (r2 < 0) return r2;
  }
  int on = 1;
  if (ioctl(descriptor, FIONBIO, &on) != 0) ReleaseConsole.Output("Error: Can't put socket into ASYNC mode\n");
  SetTimeouts(readTimeout, writeTimeout);
  return descriptor;
}

int zqSocket::Bind(const sockaddr_in& where) {
  int r = bind(descriptor, reinterpret_cast<const sockaddr*>(&where), sizeof where);
  if (r < 0) ReleaseConsole.Output("Error: Socket %d Can't bind port %d -- %d\n", descriptor, ntohs(where.sin_port), errno);
  return r;
}

int zqSocket::Listen(int backlog) {
  int r = listen(descriptor, backlog);
  if (r < 0) ReleaseConsole.Output("Error: Can't listen to socket\n");
  return r;
}

int zqSocket::Accept() {
  // accept overwrites the length with the size of the peer's address, so it is reset before every
  // call.
  addressLength = sizeof address;
  return accept(descriptor, reinterpret_cast<sockaddr*>(&address), &addressLength);
}

// Gives 0 for no data, a closed descriptor and a failed query alike, so 0 alone does not show that
// the peer has left.
int zqSocket::BytesAvailable() const {
  int count = 0;
  if (descriptor < 0 || ioctl(descriptor, FIONREAD, &count) != 0) return 0;
  return count;
}

int zqSocket::Receive(void* into, size_t size) {
  return static_cast<int>(recv(descriptor, into, size, 0));
}

// The sender's address and port are written only when the receive succeeds, which includes an
// empty datagram. A datagram longer than size is cut, and its tail is lost.
int zqSocket::ReceiveDatagram(void* into, size_t size, char* addressOut, size_t addressSize, int* portOut) {
  sockaddr_in from{};
  socklen_t length = sizeof from;
  int r = static_cast<int>(recvfrom(descriptor, into, size, 0, reinterpret_cast<sockaddr*>(&from), &length));
  if (r >= 0) {
    inet_ntop(AF_INET, &from.sin_addr, addressOut, static_cast<socklen_t>(addressSize));
    *portOut = ntohs(from.sin_port);
  }
  return r;
}

namespace {

// Writes what the kernel takes now: the bytes written, or -1 on a failure
// other than a full buffer.
ssize_t WriteNow(int descriptor, const uint8_t* bytes, size_t count) {
  size_t sent = 0;
  while (sent < count) {
    // MSG_DONTWAIT keeps this call from waiting even on a descriptor that is in blocking mode.
    ssize_t r = send(descriptor, bytes + sent, count - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (r > 0) {
      sent += static_cast<size_t>(r);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    // Bytes already taken must be counted even if a later send fails. If 10 of 100 went out first,
    // the result is 10, and a lasting failure shows on the next write.
    return sent > 0 ? static_cast<ssize_t>(sent) : -1;
  }
  return static_cast<ssize_t>(sent);
}

}  // namespace

int zqSocket::Send(const void* bytes, size_t count) {
  if (descriptor < 0 || sendOverflow) return -1;
  const auto* b = static_cast<const uint8_t*>(bytes);
  size_t sent = 0;
  // While bytes wait, new ones queue behind them without a system call: the
  // poll sends what the peer takes.
  if (!HasQueued()) {
    ssize_t r = WriteNow(descriptor, b, count);
    if (r < 0) return -1;
    sent = static_cast<size_t>(r);
    if (sent == count) return static_cast<int>(count);
  }
  if (descriptor < 0) return -1;
  size_t rest = count - sent;
  // The bound applies only when bytes already wait: 10 MiB queued plus 8 MiB more passes 17 MiB
  // and fails, while a single 20 MiB write onto an empty queue is taken.
  if (sendQueued > 0 && sendQueued + rest > SOCKET_SEND_QUEUE_LIMIT) {
    ReleaseConsole.Output("Socket(%d): the peer takes nothing (%zu bytes waiting to be sent), closing the connection.\n",
                          id, sendQueued);
    // Dropping queued bytes leaves a gap in the stream, so the flag makes every later Send and
    // SendLatest fail.
    sendOverflow = true;
    sendQueue.clear();
    sendQueueFront = 0;
    sendQueued = 0;
    latestReply.clear();
    return -1;
  }
  sendQueue.emplace_back(b + sent, b + count);
  sendQueued += rest;
  return static_cast<int>(count);
}

int zqSocket::SendLatest(const void* bytes, size_t count) {
  if (descriptor < 0 || sendOverflow) return -1;
  const auto* b = static_cast<const uint8_t*>(bytes);
  if (!HasQueued()) {
    ssize_t r = WriteNow(descriptor, b, count);
    if (r < 0) return -1;
    if (static_cast<size_t>(r) == count) return static_cast<int>(count);
    if (r > 0) {
      // Begun: the rest goes out before anything else.
      sendQueue.emplace_back(b, b + count);
      // The whole message is stored with an offset, unlike in Send. The nonzero offset makes
      // FlushQueue hold back latestReply until this entry is finished. For 6 bytes with 2 taken,
      // the offset is 2 and sendQueued grows by 4.
      sendQueueFront = static_cast<size_t>(r);
      sendQueued += count - static_cast<size_t>(r);
      return static_cast<int>(count);
    }
  }
  // Not begun: it waits as the newest, replacing an older one still waiting.
  latestReply.assign(b, b + count);
  return static_cast<int>(count);
}

// Loops until the queue is empty or the kernel takes only part of a write. True therefore does not
// mean that everything was sent; HasQueued tells that.
bool zqSocket::FlushQueue() {
  if (descriptor < 0) return false;
  for (;;) {
    // Between two writes (none begun) the waiting reply goes first.
    if (!latestReply.empty() && sendQueueFront == 0) {
      std::vector<uint8_t> reply;
      reply.swap(latestReply);
      ssize_t r = WriteNow(descriptor, reply.data(), reply.size());
      if (r < 0) return false;
      if (r == 0) {
        // Not begun: a newer reply may still take its place.
        latestReply.swap(reply);
        return true;
      }
      if (static_cast<size_t>(r) < reply.size()) {
        // Begun: the rest goes before anything else.
        sendQueued += reply.size() - static_cast<size_t>(r);
        // sendQueueFront was 0 here, so no other entry's offset is lost when the reply becomes the
        // new front. With 4 of 10 bytes taken, sendQueued grows by 6 and the offset becomes 4.
        sendQueue.emplace_front(std::move(reply));
        sendQueueFront = static_cast<size_t>(r);
        return true;
      }
    }
    if (sendQueue.empty()) return true;
    std::vector<uint8_t>& front = sendQueue.front();
    ssize_t r = WriteNow(descriptor, front.data() + sendQueueFront, front.size() - sendQueueFront);
    if (r < 0) return false;
    sendQueueFront += static_cast<size_t>(r);
    sendQueued -= static_cast<size_t>(r);
    // A partly sent entry means the kernel is full for now; the offset stays for the next call.
    // This test must come before pop_front, which ends the life of the reference.
    if (sendQueueFront < front.size()) return true;
    sendQueue.pop_front();
    sendQueueFront = 0;
  }
}

// Returns 0 on success, not a byte count as Send does. A host name is looked up on every call, a
// numeric address is not.
int zqSocket::SendTo(const char* host, int toPort, const void* bytes, size_t count) {
  sockaddr_in where{};
  if (!Network_Resolve(host, &where)) return g_NetworkLastError != 0 ? g_NetworkLastError : -1;
  where.sin_port = htons(static_cast<uint16_t>(toPort));
  if (descriptor < 0) return -1;
  ssize_t r = sendto(descriptor, bytes, count, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&where), sizeof where);
  if (r < 0) return NETERR_SENDTO_FAILED;
  if (static_cast<size_t>(r) < count) return NETERR_SENDTO_PARTIAL;
  return 0;
}

// The broadcast descriptor is opened on first use and kept for later calls until the destructor
// closes it.
int zqSocket::Broadcast(int toPort, const void* bytes, size_t count) {
  if (broadcastDescriptor == -1) {
    broadcastDescriptor = socket(AF_INET, SOCK_DGRAM, 0);
    if (broadcastDescriptor == -1) return -1;
    int on = 1;
    // Without this option the kernel refuses to send to the broadcast address. A failure here is
    // only reported; the sendto below then gives the error result.
    if (setsockopt(broadcastDescriptor, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0)
      ReleaseConsole.Output("Error setting SO_BROADCAST\n");
  }
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_addr.s_addr = htonl(INADDR_BROADCAST);
  where.sin_port = htons(static_cast<uint16_t>(toPort));
  ssize_t r = sendto(broadcastDescriptor, bytes, count, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&where),
                     sizeof where);
  if (r < 0) return NETERR_SENDTO_FAILED;
  if (static_cast<size_t>(r) < count) return NETERR_SENDTO_PARTIAL;
  return 0;
}

int zqSocket::Connect(const char* host, int toPort) {
  port = toPort;
  sockaddr_in where{};
  if (!Network_Resolve(host, &where)) return g_NetworkLastError != 0 ? g_NetworkLastError : -1;
  where.sin_port = htons(static_cast<uint16_t>(toPort));
  address = where;
  inet_ntop(AF_INET, &where.sin_addr, addressText, sizeof addressText);
  if (descriptor == -1) descriptor = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (descriptor == -1) return -1;
  int flags = fcntl(descriptor, F_GETFL, 0);
  // Non-blocking mode makes connect return at once with EINPROGRESS, so that poll below can bound
  // the wait.
  fcntl(descriptor, F_SETFL, flags | O_NONBLOCK);
  if (connect(descriptor, reinterpret_cast<const sockaddr*>(&where), sizeof where) == -1 && errno != EINPROGRESS) {
    ReleaseConsole.Output("socket error connecting %d\n", errno);
    CloseDescriptor(&descriptor);
    return -1;
  }
  g_NetworkLastError = 0;
  if (g_NetworkNonBlockingConnect) {
    // The descriptor stays non-blocking on this path, and connectStart lets a caller measure how
    // long the attempt has run.
    connecting = true;
    connectStart = Network_Now();
    return 0;
  }
  // A descriptor becomes writable when the attempt ends, whether it succeeded or not, so the
  // pending error must be read afterwards.
  pollfd p{descriptor, POLLOUT, 0};
  int r = poll(&p, 1, g_NetworkConnectTimeout);
  if (r == 0) {
    ReleaseConsole.Output("Socket timeout connecting\n");
    CloseDescriptor(&descriptor);
    return NETERR_CONNECT_TIMEOUT;
  }
  if (r < 0) {
    ReleaseConsole.Output("Socket error selecting %d\n", errno);
    CloseDescriptor(&descriptor);
    return NETERR_CONNECT_POLL;
  }
  // The whole int of the pending error: a refused connect is a failure.
  int pending = 0;
  socklen_t length = sizeof pending;
  if (getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &pending, &length) != 0) pending = errno;
  if (pending != 0) {
    ReleaseConsole.Output("socket error connecting %d\n", pending);
    CloseDescriptor(&descriptor);
    return -1;
  }
  // Puts back the mode the descriptor had before; the non-blocking flag was only needed for the
  // bounded wait.
  fcntl(descriptor, F_SETFL, flags);
  return g_NetworkLastError;
}

// The values are stored even when the socket is closed and -1 is returned; OpenListening applies
// them once it has a descriptor.
int zqSocket::SetTimeouts(int readMs, int writeMs) {
  readTimeout = readMs;
  writeTimeout = writeMs;
  if (descriptor < 0) return -1;
  int r = 0;
  SetTimeout(descriptor, SO_RCVTIMEO, readMs, &r);
  if (r == 0) SetTimeout(descriptor, SO_SNDTIMEO, writeMs, &r);
  return r;
}

int zqSocket::LingerOff() {
  linger l{0, 0};
  return setsockopt(descriptor, SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

// On failure the stored address and port stay as they were. The address is in network order, so
// its bytes print in reading order on any machine, while the port needs ntohs.
void zqSocket::PeerName() {
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  if (getpeername(descriptor, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return;
  const auto* a = reinterpret_cast<const uint8_t*>(&peer.sin_addr.s_addr);
  snprintf(addressText, sizeof addressText, "%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
  otherPort = ntohs(peer.sin_port);
}

// Bytes still waiting in the queue are not sent first, and the broadcast descriptor stays open.
void zqSocket::Close() { CloseDescriptor(&descriptor); }
