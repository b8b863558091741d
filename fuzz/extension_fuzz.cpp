// Fuzz target for the extension chunk reader: the input is a whole data file
// image, and the first "EXTN" chunk found in it is read. Whatever the bytes,
// the reader must load the packages or refuse with a message, never read
// outside the image.
#include <cstdint>
#include <cstring>
#include <vector>

#include "Extension/Extension_Main.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 24)) return 0;
  // The image is exactly the input, so any read past it is caught.
  std::vector<uint8_t> image(data, data + size);
  for (uint64_t at = 8; at + 8 <= size;) {
    uint32_t length;
    memcpy(&length, &image[at + 4], 4);
    if (length > size - at - 8) break;
    if (memcmp(&image[at], "EXTN", 4) == 0) {
      Extension_LoadChunk(image.data() + at + 8, length, image.data(), static_cast<uint32_t>(size));
      break;
    }
    at += 8 + uint64_t(length);
  }
  Extension_Reset();
  return 0;
}
