// Networking on loopback against plain sockets in the same run:
// - framed packets cut and delivered as events by a server, with 1 and 64
//   clients, against a plain echo of the same bytes over the same kind of
//   connections (poll, recv, send back);
// - one poll of a server with 1,000 idle clients against one poll() of the
//   same descriptors;
// - reliable datagrams through a relay losing 0, 10 and 30 % against plain
//   datagrams without loss;
// - hostile peers against a quiet frame: the network poll of one frame while
//   a peer floods the game, against the same poll with the same connections
//   idle, for a WebSocket client that pings and never reads, a debugger
//   client that sends "alive" requests and never reads, and a client of a
//   framed server (type 0) that streams 13-byte packets. Each reports
//   `frame_ratio` (the longest flooded frame over the longest quiet one) and
//   `mem_ratio` (the heap in use at its peak while flooded over the heap in
//   use when quiet). A flooded frame does one read's worth of work and never
//   waits for the peer, so neither grows however long the flood lasts (a
//   frame that waited 120 ms per answer once gave ratios near 10^5).
// Read the ratio of each pair.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Buffer/Buffer_Manager.h"
#include "Buffer/IBuffer.h"
#include "Debug/Debug_Link.h"
#include "LoopbackPort.h"
#include "Networking/Network_Builtins.h"
#include "Networking/Network_Internal.h"
#include "RatioPairs.h"
#include "Support/Clock.h"

namespace {

constexpr int kPacketsPerClient = 64;
constexpr size_t kPayload = 256;

int g_DataEvents = 0;
void CountData(const NetworkEvent& e, int32_t) { g_DataEvents += e.type == NETWORK_EVENT_DATA ? 1 : 0; }

// `receiveBuffer` (bytes, 0 for the system's own): a small window, so a peer
// that never reads is full at once.
int Dial(int port, int receiveBuffer = 0) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (receiveBuffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  return fd;
}

void Reset() {
  Network_DestroyAll();
  Network_ClearTable();
  Network_SetEventObserver(CountData);
  g_DataEvents = 0;
}

std::string Burst() {
  std::string payload(kPayload, 'p');
  std::string one(12, '\0');
  Packet_WriteHeader(reinterpret_cast<uint8_t*>(one.data()), kPayload);
  one += payload;
  std::string burst;
  for (int i = 0; i < kPacketsPerClient; ++i) burst += one;
  return burst;
}

void BM_FramedPackets(benchmark::State& state) {
  Timing_Init();
  Reset();
  int clients = static_cast<int>(state.range(0));
  int port = Bench_FreePort(SOCK_STREAM);
  // A raw game server (no handshake): each accepted client takes one of the
  // 64 table slots, so 64 fit. (A debugger link's server would take no slots,
  // but it closes any client that sends a game packet.)
  zqServer* server = new zqServer(true);
  Server_Start(server, SOCKET_TCP, port, clients, false);
  std::vector<int> fds;
  for (int i = 0; i < clients; ++i) {
    fds.push_back(Dial(port));
    Server_Poll(server);  // the backlog is 5: accept as they come
  }
  // Bounded waits: a server that drops a client or stops delivering ends the
  // benchmark with an error instead of spinning for ever.
  const int64_t limit = Timing_Now() + 10 * 1000000;
  bool failed = false;
  while (server->clientCount < clients && !failed) {
    Server_Poll(server);
    failed = Timing_Now() > limit;
  }
  std::string burst = Burst();
  for (auto _ : state) {
    if (failed) break;
    g_DataEvents = 0;
    for (int fd : fds) send(fd, burst.data(), burst.size(), 0);
    const int64_t deadline = Timing_Now() + 10 * 1000000;
    while (g_DataEvents < clients * kPacketsPerClient && !failed) {
      Server_Poll(server);
      failed = server->clientCount < clients || Timing_Now() > deadline;
    }
  }
  if (failed) state.SkipWithError("the server lost a client or stopped delivering packets");
  state.SetItemsProcessed(state.iterations() * clients * kPacketsPerClient);
  state.SetBytesProcessed(state.iterations() * clients * static_cast<int64_t>(burst.size()));
  // The accepted clients belong to the socket table.
  Network_DestroyAll();
  Network_ClearTable();
  delete server;
  for (int fd : fds) close(fd);
}
BENCHMARK(BM_FramedPackets)->Arg(1)->Arg(64)->UseRealTime();

// The same bytes over plain connections: the far end polls, reads and sends
// them back, the near end reads the echo.
void BM_FramedPackets_Reference(benchmark::State& state) {
  int clients = static_cast<int>(state.range(0));
  int port = Bench_FreePort(SOCK_STREAM);
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(listener, 128);
  std::vector<int> near, far;
  for (int i = 0; i < clients; ++i) {
    near.push_back(Dial(port));
    far.push_back(accept(listener, nullptr, nullptr));
  }
  std::string burst = Burst();
  std::vector<char> chunk(65536);
  std::vector<pollfd> set(far.size());
  for (auto _ : state) {
    for (int fd : near) send(fd, burst.data(), burst.size(), 0);
    size_t echoed = 0;
    while (echoed < burst.size() * far.size()) {
      for (size_t i = 0; i < far.size(); ++i) set[i] = pollfd{far[i], POLLIN, 0};
      poll(set.data(), set.size(), 0);
      for (size_t i = 0; i < far.size(); ++i) {
        if (set[i].revents == 0) continue;
        ssize_t r = recv(far[i], chunk.data(), chunk.size(), MSG_DONTWAIT);
        if (r > 0) {
          send(far[i], chunk.data(), static_cast<size_t>(r), 0);
          echoed += static_cast<size_t>(r);
        }
      }
    }
    for (int fd : near) {
      size_t got = 0;
      while (got < burst.size()) {
        ssize_t r = recv(fd, chunk.data(), chunk.size(), 0);
        if (r <= 0) break;
        got += static_cast<size_t>(r);
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * clients * kPacketsPerClient);
  state.SetBytesProcessed(state.iterations() * clients * static_cast<int64_t>(burst.size()));
  for (int fd : near) close(fd);
  for (int fd : far) close(fd);
  close(listener);
}
BENCHMARK(BM_FramedPackets_Reference)->Arg(1)->Arg(64)->UseRealTime();

constexpr int kIdle = 1000;

// A server whose clients take no table slots (the debugger link's kind), so
// that a thousand fit.
struct IdleServer {
  zqServer* server = new zqServer(true);
  std::vector<int> fds;
  IdleServer() {
    rlimit limit{4096, 4096};
    setrlimit(RLIMIT_NOFILE, &limit);
    Reset();
    int port = Bench_FreePort(SOCK_STREAM);
    Server_Start(server, SOCKET_TCP, port, kIdle, true);
    for (int i = 0; i < kIdle; ++i) {
      fds.push_back(Dial(port));
      Server_Poll(server);
    }
    while (server->clientCount < kIdle) Server_Poll(server);
  }
  ~IdleServer() {
    for (zqSocket* c : server->clients)
      if (c != server->listener) delete c;
    delete server;
    for (int fd : fds) close(fd);
  }
};

void BM_PollIdleClients(benchmark::State& state) {
  IdleServer idle;
  for (auto _ : state) Server_Poll(idle.server);
  state.SetItemsProcessed(state.iterations() * kIdle);
}
BENCHMARK(BM_PollIdleClients);

void BM_PollIdleClients_Reference(benchmark::State& state) {
  IdleServer idle;
  std::vector<pollfd> set;
  for (zqSocket* c : idle.server->clients) set.push_back(pollfd{c->descriptor, POLLIN, 0});
  for (auto _ : state) benchmark::DoNotOptimize(poll(set.data(), set.size(), 0));
  state.SetItemsProcessed(state.iterations() * kIdle);
}
BENCHMARK(BM_PollIdleClients_Reference);

// Relays datagrams between two ports, dropping a share of them.
struct Relay {
  int fd, port, a = -1, b, loss;
  uint32_t state = 99;
  Relay(int far, int lossPercent) : b(far), loss(lossPercent) {
    fd = socket(AF_INET, SOCK_DGRAM, 0);
    port = Bench_FreePort(SOCK_DGRAM);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    at.sin_port = htons(static_cast<uint16_t>(port));
    bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
  }
  ~Relay() { close(fd); }
  void Pump() {
    char bytes[65536];
    for (;;) {
      sockaddr_in from{};
      socklen_t n = sizeof from;
      ssize_t r = recvfrom(fd, bytes, sizeof bytes, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &n);
      if (r < 0) return;
      int source = ntohs(from.sin_port);
      int to = source == b ? a : b;
      if (source != b) a = source;
      state = state * 1103515245u + 12345u;
      if (to < 0 || static_cast<int>((state >> 16) % 100) < loss) continue;
      sockaddr_in dest{};
      dest.sin_family = AF_INET;
      dest.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      dest.sin_port = htons(static_cast<uint16_t>(to));
      sendto(fd, bytes, static_cast<size_t>(r), 0, reinterpret_cast<sockaddr*>(&dest), sizeof dest);
    }
  }
};

constexpr int kDatagrams = 200;

void RunDatagrams(benchmark::State& state, bool reliable, int loss) {
  Timing_Init();
  Reset();
  Reliable_Reset();
  Reliable_SetOption("resend_time", "0.005");
  Reliable_SetOption("ack_send_time", "0.002");
  int portA = Bench_FreePort(SOCK_DGRAM), portB = Bench_FreePort(SOCK_DGRAM);
  zqSocket* ends[2];
  int ports[2] = {portA, portB};
  for (int i = 0; i < 2; ++i) {
    ends[i] = new zqSocket(SOCKET_UDP);
    ends[i]->id = i;
    ends[i]->reliable = reliable;
    ends[i]->CreateDescriptor();
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_ANY);
    at.sin_port = htons(static_cast<uint16_t>(ports[i]));
    ends[i]->Bind(at);
    g_SocketTable[i] = SocketSlot{true, false, ends[i], nullptr};
  }
  Relay relay(portB, loss);
  std::vector<uint8_t> payload(kPayload, 'r');
  for (auto _ : state) {
    g_DataEvents = 0;
    for (int i = 0; i < kDatagrams; ++i) {
      if (reliable) {
        Reliable_Send(ends[0], "127.0.0.1", relay.port, payload.data(), payload.size());
      } else {
        Packet_SendDatagram(ends[0], "127.0.0.1", relay.port, payload.data(), payload.size(), false);
      }
      relay.Pump();
      Network_Poll();
    }
    while (g_DataEvents < kDatagrams) {
      relay.Pump();
      Network_Poll();
    }
  }
  state.SetItemsProcessed(state.iterations() * kDatagrams);
  Reliable_Reset();
  Reset();
}

void BM_ReliableDatagrams(benchmark::State& state) { RunDatagrams(state, true, static_cast<int>(state.range(0))); }
BENCHMARK(BM_ReliableDatagrams)->Arg(0)->Arg(10)->Arg(30)->UseRealTime();

void BM_ReliableDatagrams_Reference(benchmark::State& state) { RunDatagrams(state, false, 0); }
BENCHMARK(BM_ReliableDatagrams_Reference)->UseRealTime();

double HeapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<double>(m.uordblks + m.hblkhd);
}

constexpr int kFrames = 60;

bool ReadAll(int fd, size_t n) {
  char bytes[64];
  for (size_t got = 0; got < n;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 2000) <= 0) return false;
    ssize_t r = recv(fd, bytes, std::min(sizeof bytes, n - got), 0);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

// The greeting, the answer and the confirmation of a framed server.
bool Handshake(int fd, const std::function<void()>& poll) {
  for (int i = 0; i < 2000; ++i) {
    poll();
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 1) > 0) break;
  }
  if (!ReadAll(fd, HANDSHAKE_GREETING_SIZE)) return false;
  uint8_t answer[HANDSHAKE_ANSWER_SIZE];
  Packet_MakeAnswer(answer);
  send(fd, answer, sizeof answer, MSG_NOSIGNAL);
  for (int i = 0; i < 20; ++i) poll();
  return ReadAll(fd, HANDSHAKE_CONFIRM_SIZE);
}

// Runs kFrames quiet frames, then kFrames frames each after `flood` wrote
// what the peer's socket takes, and reports both ratios.
void Measure(benchmark::State& state, const std::function<void()>& frame, const std::function<void()>& flood) {
  double quietLongest = 0, floodLongest = 0, quietHeap = 0, floodHeap = 0;
  auto timed = [&](double* longest) {
    auto start = std::chrono::steady_clock::now();
    frame();
    *longest = std::max(*longest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  };
  for (auto _ : state) {
    for (int i = 0; i < kFrames; ++i) {
      timed(&quietLongest);
      quietHeap = std::max(quietHeap, HeapInUse());
    }
    for (int i = 0; i < kFrames; ++i) {
      flood();
      timed(&floodLongest);
      floodHeap = std::max(floodHeap, HeapInUse());
    }
  }
  state.counters["frame_ratio"] = quietLongest > 0 ? floodLongest / quietLongest : 0;
  state.counters["mem_ratio"] = quietHeap > 0 ? floodHeap / quietHeap : 0;
}

// Writes copies of `unit` until the socket takes no more (never waits).
void Fill(int fd, const std::string& many) {
  for (int i = 0; i < 64; ++i)
    if (send(fd, many.data(), many.size(), MSG_DONTWAIT | MSG_NOSIGNAL) <= 0) return;
}

std::string Repeat(const std::string& unit, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += unit;
  return out;
}

void Start() {
  Timing_Init();
  Reset();
}

void BM_PingFloodNeverRead(benchmark::State& state) {
  Start();
  int port = Bench_FreePort(SOCK_STREAM);
  int id = Network_AllocSlot();
  auto* server = new zqServer(true);
  g_SocketTable[id].server = server;
  Server_Start(server, SOCKET_WEBSOCKET, port, 4, false);
  Server_SetId(server, id);
  int fd = Dial(port, 4096);
  std::string upgrade =
      "GET / HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
  send(fd, upgrade.data(), upgrade.size(), MSG_NOSIGNAL);
  for (int i = 0; i < 200 && server->clientCount < 1; ++i) {
    Network_Poll();
    usleep(1000);
  }
  for (int i = 0; i < 50; ++i) Network_Poll();
  std::string ping = {static_cast<char>(0x89), static_cast<char>(0x80 | 125), 0, 0, 0, 0};
  ping += std::string(125, 'p');
  const std::string many = Repeat(ping, 64);
  Measure(state, Network_Poll, [&] { Fill(fd, many); });
  close(fd);
  Network_DestroyAll();
}
BENCHMARK(BM_PingFloodNeverRead)->Iterations(1)->UseRealTime();

bool AnswerDebugger(zqServer*, zqSocket* client, const uint8_t* bytes, size_t count) {
  return Debug_ProcessPacket(client, bytes, count);
}

void BM_DebuggerAliveFloodNeverRead(benchmark::State& state) {
  Start();
  int port = Bench_FreePort(SOCK_STREAM);
  NetworkDebuggerHooks hooks = {nullptr, nullptr, AnswerDebugger};
  Network_SetDebuggerHooks(&hooks);
  auto* server = new zqServer(false);
  Server_Start(server, SOCKET_TCP, port, 1, true, true);
  auto frame = [server] { Server_Poll(server); };
  int fd = Dial(port, 4096);
  if (!Handshake(fd, frame)) state.SkipWithError("no handshake");
  uint32_t alive[4] = {DEBUG_MAGIC, 44, 16, DEBUG_ALIVE};
  const std::string many = Repeat(std::string(reinterpret_cast<const char*>(alive), sizeof alive), 256);
  Measure(state, frame, [&] { Fill(fd, many); });
  close(fd);
  Network_SetDebuggerHooks(nullptr);
  for (zqSocket* c : server->clients)
    if (c != server->listener) delete c;
  delete server;
}
BENCHMARK(BM_DebuggerAliveFloodNeverRead)->Iterations(1)->UseRealTime();

void BM_SmallPacketStream(benchmark::State& state) {
  Start();
  int port = Bench_FreePort(SOCK_STREAM);
  int id = Network_AllocSlot();
  auto* server = new zqServer(false);
  g_SocketTable[id].server = server;
  Server_Start(server, SOCKET_TCP, port, 4, false);
  Server_SetId(server, id);
  int fd = Dial(port, 4096);
  if (!Handshake(fd, Network_Poll)) state.SkipWithError("no handshake");
  std::string packet(12, '\0');
  Packet_WriteHeader(reinterpret_cast<uint8_t*>(packet.data()), 1);
  packet += 'x';
  const std::string many = Repeat(packet, 1024);
  Measure(state, Network_Poll, [&] { Fill(fd, many); });
  close(fd);
  Network_DestroyAll();
}
BENCHMARK(BM_SmallPacketStream)->Iterations(1)->UseRealTime();

// Each project benchmark against its reference (the "ratio" column).
ZQ_RATIO_PAIR("BM_FramedPackets", "BM_FramedPackets_Reference");
ZQ_RATIO_PAIR("BM_PollIdleClients", "BM_PollIdleClients_Reference");
ZQ_RATIO_PAIR("BM_ReliableDatagrams", "BM_ReliableDatagrams_Reference");

}  // namespace
