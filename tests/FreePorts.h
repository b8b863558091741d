// A run of loopback TCP ports that nothing holds, for tests that must name
// their ports. The search starts at a place of this process's own and stays
// below the kernel's range of ephemeral ports (32768 and up), so neither a
// parallel test program nor an outgoing connection of one is likely to take
// a port between the search and its use.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

inline bool PortIsFree(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool bound = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);  // bound but never listening: nothing lingers
  return bound;
}

// The first of `count` consecutive free ports in [20000, 32760), or -1.
inline int FreeLoopbackPorts(int count) {
  constexpr int kLow = 20000, kHigh = 32760;
  const int span = (kHigh - kLow) / count;
  const int start = static_cast<int>(getpid() % span);
  for (int i = 0; i < span; ++i) {
    int base = kLow + ((start + i) % span) * count;
    bool free = true;
    for (int p = base; p < base + count && free; ++p) free = PortIsFree(p);
    if (free) return base;
  }
  return -1;
}
