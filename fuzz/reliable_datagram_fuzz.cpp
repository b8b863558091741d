// Datagrams from anywhere into the reliable datagram filter: the input is cut
// into datagrams (a length byte before each) from a few sources. Payloads
// handed out always lie inside their datagram, and the peer list stays bounded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Networking/Network_Internal.h"

namespace {

struct Span {
  const uint8_t* begin;
  const uint8_t* end;
};

bool Inside(void* context, const uint8_t* bytes, size_t count) {
  auto* d = static_cast<Span*>(context);
  // Payloads are handed out as they arrive, from their own datagram.
  if (bytes < d->begin || bytes + count > d->end) abort();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const kSources[] = {"10.0.0.1", "10.0.0.2", "127.0.0.1", "192.168.1.9"};
  zqSocket socket(SOCKET_UDP);  // no descriptor: acknowledgements go nowhere
  socket.id = 7;
  size_t at = 0;
  while (at + 2 <= size) {
    size_t length = data[at];
    const char* source = kSources[data[at + 1] & 3];
    int port = 9000 + (data[at + 1] >> 6);
    at += 2;
    if (length > size - at) length = size - at;
    Span span{data + at, data + at + length};
    Reliable_Receive(&socket, data + at, length, source, port, Inside, &span);
    at += length;
  }
  if (Reliable_PeerCount() > RELIABLE_MAX_PEERS) abort();
  Reliable_Reset();
  return 0;
}
