// Bytes from a peer into the stream cutter, handed over in pieces whose sizes
// the input chooses. Whatever comes in, every packet handed out lies within
// what was given, the held tail stays bounded by the largest packet, and a
// broken stream is reported rather than followed. A reader that stops after a
// few packets in each call (its per-poll bound) loses nothing: what it left
// comes out of the later calls.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Networking/Network_Internal.h"

namespace {

struct Totals {
  size_t given;
  size_t handed;
  int budget;  // packets per call, 0 for no bound
  int left;
};

bool Count(void* context, const uint8_t*, size_t count) {
  auto* t = static_cast<Totals*>(context);
  t->handed += count;
  if (count > NETWORK_MAX_PAYLOAD + PACKET_HEADER_SIZE || t->handed > t->given) abort();
  return t->budget == 0 || --t->left > 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first byte chooses the piece size (1 to 256 bytes), the second the
  // packets taken per call (0: all, else 1 to 7) and, in its bit 3, a raw
  // connection.
  size_t piece = static_cast<size_t>(data[0]) + 1;
  int budget = data[1] & 7;
  bool raw = (data[1] & 8) != 0;
  data += 2;
  size -= 2;
  std::vector<uint8_t> held;
  Totals totals{0, 0, budget, 0};
  char why[128];
  for (size_t at = 0; at < size; at += piece) {
    size_t n = size - at < piece ? size - at : piece;
    totals.given += n;
    totals.left = budget;
    if (!Packet_Cut(&held, data + at, n, Count, &totals, why, sizeof why, raw)) return 0;
    if (budget == 0 && held.size() > NETWORK_MAX_PAYLOAD + PACKET_HEADER_SIZE) abort();
  }
  // What the bound left is handed out by calls with nothing new.
  for (size_t before = held.size() + 1; budget != 0 && held.size() < before;) {
    before = held.size();
    totals.left = budget;
    if (!Packet_Cut(&held, nullptr, 0, Count, &totals, why, sizeof why, raw)) return 0;
  }
  if (totals.handed + held.size() != totals.given) abort();
  return 0;
}
