// Support of the networking tests: the built-ins called by name through the
// real function table, the networking events recorded as they are raised (with
// a copy of each data event's payload), loopback helpers and a poll loop.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Buffer/Buffer_Manager.h"
#include "Buffer/IBuffer.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Variable_GameLinks.h"
#include "Function/DsTestSupport.h"
#include "Function/Function_Data_Structures.h"
#include "Networking/Network_Builtins.h"
#include "Networking/Network_Internal.h"
#include "Support/Clock.h"
#include "QuietErrors.h"

namespace nettest {

using dstest::Call;
using dstest::Num;
using dstest::Value;

struct Seen {
  int type, id, socket, port, otherPort, size, succeeded;
  std::string ip;
  std::string payload;
  bool asyncLoadSet;
};

inline std::vector<Seen>& Events() {
  static std::vector<Seen> events;
  return events;
}

inline void Observe(const NetworkEvent& e, int32_t map) {
  Seen s{e.type, e.id, e.socket, e.port, e.otherPort, e.size, e.succeeded, e.ip != nullptr ? e.ip : "", "",
         g_GameRun.asyncLoad == map};
  if (e.type == NETWORK_EVENT_DATA) {
    IBuffer* b = Buffer_Get(e.buffer);
    if (b != nullptr) s.payload.assign(reinterpret_cast<const char*>(b->data), static_cast<size_t>(e.size));
  }
  Events().push_back(s);
}


// A free loopback port (bound once to port 0 and released).
inline int FreePort(int type = SOCK_STREAM) {
  int fd = socket(AF_INET, type, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  close(fd);
  return ntohs(a.sin_port);
}

// A plain OS socket connected to the loopback port; `receiveBuffer` (bytes, 0
// for the system's own) keeps its window small, so a runner writing to a peer
// that never reads fills it at once.
inline int Dial(int port, int receiveBuffer = 0) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (receiveBuffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Reads exactly n bytes within a second (empty on failure).
inline std::string ReadExactly(int fd, size_t n, int ms = 1000) {
  std::string out;
  int64_t end = Timing_Now() + ms * 1000;
  while (out.size() < n && Timing_Now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10) <= 0) continue;
    char chunk[4096];
    ssize_t r = recv(fd, chunk, std::min(sizeof chunk, n - out.size()), 0);
    if (r <= 0) break;
    out.append(chunk, static_cast<size_t>(r));
  }
  return out;
}

// Polls the network until the condition holds or ms pass; the condition's
// value. The default only stops a hung wait: on a busy machine loopback
// delivery and the other side's thread may take seconds.
inline bool PollUntil(const std::function<bool()>& done, int ms = 60000) {
  int64_t end = Timing_Now() + static_cast<int64_t>(ms) * 1000;
  while (!done()) {
    if (Timing_Now() > end) return false;
    Network_Poll();
    usleep(500);
  }
  return true;
}

inline std::string Framed(const std::string& payload) {
  std::string out(12, '\0');
  Packet_WriteHeader(reinterpret_cast<uint8_t*>(out.data()), static_cast<uint32_t>(payload.size()));
  return out + payload;
}

// A buffer holding the text's bytes.
inline double BufferOf(const std::string& text) {
  int32_t id = Buffer_Create(static_cast<int32_t>(text.size()), BUFFER_FIXED, 1);
  IBuffer* b = Buffer_Get(id);
  if (!text.empty()) memcpy(b->data, text.data(), text.size());
  b->used = static_cast<int32_t>(text.size());
  return id;
}

class NetworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Timing_Init();
    Function_Clear();
    DS_Register();
    Buffer_Register();
    Network_Register();
    Buffer_FreeAll();
    QuietErrors_Begin();
    g_GameRun.asyncLoad = -1;
    g_NetworkConnectTimeout = 50000;
    g_NetworkNonBlockingConnect = false;
    Events().clear();
    Network_SetEventObserver(Observe);
  }
  void TearDown() override {
    Network_DestroyAll();
    Network_SetEventObserver(nullptr);
    Buffer_FreeAll();
    QuietErrors_End();
  }
  bool Raised(const char* text) {
    bool seen = std::string(Error_LastMessage()).find(text) != std::string::npos ||
                (g_Error.last != nullptr && g_Error.last->text != nullptr && strstr(g_Error.last->text, text));
    Error_Reset();
    return seen;
  }
  static int Count(int type) {
    int n = 0;
    for (const Seen& s : Events()) n += s.type == type ? 1 : 0;
    return n;
  }
};

}  // namespace nettest
