// Bytes from a peer into the stream cutter, handed over in pieces whose sizes
// the input chooses. Whatever comes in, every packet handed out lies within
// what was given, the held tail stays bounded by the largest packet, and a
// broken stream is reported rather than followed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Networking/Network_Internal.h"

namespace {

struct Totals {
  size_t given;
  size_t handed;
};

bool Count(void* context, const uint8_t*, size_t count) {
  auto* t = static_cast<Totals*>(context);
  t->handed += count;
  if (count > NETWORK_MAX_PAYLOAD + PACKET_HEADER_SIZE || t->handed > t->given) abort();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte chooses the piece size (1 to 256 bytes).
  size_t piece = static_cast<size_t>(data[0]) + 1;
  ++data;
  --size;
  std::vector<uint8_t> held;
  Totals totals{0, 0};
  char why[128];
  for (size_t at = 0; at < size; at += piece) {
    size_t n = size - at < piece ? size - at : piece;
    totals.given += n;
    if (!Packet_Cut(&held, data + at, n, Count, &totals, why, sizeof why)) return 0;
    if (held.size() > NETWORK_MAX_PAYLOAD + PACKET_HEADER_SIZE) abort();
  }
  if (totals.handed + held.size() != totals.given) abort();
  return 0;
}
