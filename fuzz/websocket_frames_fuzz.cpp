// Bytes from a peer into the WebSocket frame reader, on the server side (which
// takes only masked frames) or the client side, chosen by the first byte and
// handed over in pieces of a chosen size. Messages never exceed the bound and
// the held bytes stay bounded; a broken stream is reported, never followed.
// The same bytes read one message at a time (the reader stops after each, as
// a synchronous read does, and the held frames are read out before the next
// piece) give the same messages as reading them all.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Networking/Network_Internal.h"

namespace {

struct Reader {
  std::vector<std::string> messages;
  bool oneAtATime = false;
};

bool Check(void* context, const uint8_t* bytes, size_t count) {
  if (count > NETWORK_MAX_PAYLOAD + PACKET_HEADER_SIZE) abort();
  auto* reader = static_cast<Reader*>(context);
  reader->messages.emplace_back(reinterpret_cast<const char*>(bytes), count);
  return !reader->oneAtATime;
}

// The messages read from the bytes, in pieces.
std::vector<std::string> ReadAll(const std::vector<uint8_t>& input, bool serverSide, size_t piece, bool oneAtATime) {
  zqSocket socket(SOCKET_WEBSOCKET);  // no descriptor: pongs go nowhere
  socket.serverSide = serverSide;
  socket.connectionState = CONNECTION_CONNECTED;
  std::vector<uint8_t> bytes = input;  // the reader unmasks in place
  Reader reader;
  reader.oneAtATime = oneAtATime;
  for (size_t at = 0; at < bytes.size(); at += piece) {
    size_t n = bytes.size() - at < piece ? bytes.size() - at : piece;
    if (!WS_ReadFrames(&socket, bytes.data() + at, n, Check, &reader)) return reader.messages;
    while (oneAtATime && WS_HeldFrameReady(&socket))
      if (!WS_ReadFrames(&socket, nullptr, 0, Check, &reader)) return reader.messages;
    if (socket.partialFrames.size() > bytes.size() || socket.wsAssembly.size() > bytes.size()) abort();
  }
  return reader.messages;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool serverSide = (data[0] & 0x80) != 0;
  const size_t piece = static_cast<size_t>(data[0] & 0x7F) + 1;
  const std::vector<uint8_t> bytes(data + 1, data + size);
  if (ReadAll(bytes, serverSide, piece, false) != ReadAll(bytes, serverSide, piece, true)) abort();
  return 0;
}
