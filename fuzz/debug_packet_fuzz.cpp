// Debugger packets from a peer into the link's dispatcher: the input is the
// request body of a packet whose command the first byte chooses. Whatever the
// body holds, every read stays inside the packet (the sanitizers check), a
// bad request is refused, and breakpoints land only on instructions.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Buffer/Buffer_Manager.h"
#include "Code/VM_Debug.h"
#include "Debug/Debug_Link.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    Debug_CreateLink(true);
    // A buffer for the buffer reads to find.
    int32_t id = Buffer_Create(3000, 0, 1);
    (void)id;
    ready = true;
  }
  if (size < 1) return 0;
  uint32_t command = data[0] % 24;
  std::vector<uint8_t> packet(16 + size - 1);
  uint32_t header[4] = {DEBUG_MAGIC, 44, static_cast<uint32_t>(packet.size()), command};
  memcpy(packet.data(), header, 16);
  if (size > 1) memcpy(packet.data() + 16, data + 1, size - 1);
  // No client: replies are built and not sent.
  Debug_ProcessPacket(nullptr, packet.data(), packet.size());
  Breakpoint_ClearAll();
  Debug_ForgetHandles();
  return 0;
}
