// Bytes from a peer into the WebSocket frame reader, on the server side (which
// takes only masked frames) or the client side, chosen by the first byte and
// handed over in pieces of a chosen size. Messages never exceed the bound and
// the held bytes stay bounded; a broken stream is reported, never followed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Networking/Network_Internal.h"

namespace {

bool Check(void*, const uint8_t*, size_t count) {
  if (count > NETWORK_MAX_PAYLOAD + PACKET_HEADER_SIZE) abort();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  zqSocket socket(SOCKET_WEBSOCKET);  // no descriptor: pongs go nowhere
  socket.serverSide = (data[0] & 0x80) != 0;
  socket.connectionState = CONNECTION_CONNECTED;
  size_t piece = static_cast<size_t>(data[0] & 0x7F) + 1;
  std::vector<uint8_t> bytes(data + 1, data + size);
  for (size_t at = 0; at < bytes.size(); at += piece) {
    size_t n = bytes.size() - at < piece ? bytes.size() - at : piece;
    if (!WS_ReadFrames(&socket, bytes.data() + at, n, Check, nullptr)) return 0;
    if (socket.partialFrames.size() > bytes.size() || socket.wsAssembly.size() > bytes.size()) abort();
  }
  return 0;
}
