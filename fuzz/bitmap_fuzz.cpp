// Fuzz target for the pixel and font records read from data: bitmap stream
// records (versions 800 and 540), BMP files through TBitmap, FONT entries and
// the EMBI chunk. The first byte picks the reader; every input must load or be
// refused with a message, never read outside the data.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Font/Font_Class.h"
#include "Graphics/Graphics_Bitmap.h"
#include "Graphics/Graphics_Bitmap32.h"
#include "Graphics/Graphics_Embedded.h"
#include "Support/MemoryStream.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (freopen("/dev/null", "w", stdout) == nullptr) return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 20)) return 0;
  std::vector<uint8_t> copy(data + 1, data + size);  // writable, as the game data image is
  const uint32_t n = static_cast<uint32_t>(copy.size());
  switch (data[0] % 4) {
    case 0: {
      MemoryStream s;
      MemoryStream_Attach(&s, copy.data(), n);
      CBitmap32 b(&s);
      if (b.IsValid() && b.GetPixels() != nullptr) {
        volatile uint32_t sink = b.GetPixels()[static_cast<size_t>(b.GetWidth()) * b.GetHeight() - 1];
        (void)sink;
      }
      break;
    }
    case 1: {
      MemoryStream s;
      MemoryStream_Attach(&s, copy.data(), n);
      TBitmap t;
      if (t.LoadFromStream(&s)) {
        CBitmap32 b(&t, (data[0] & 4) != 0, (data[0] & 8) != 0, (data[0] & 16) != 0);
      }
      break;
    }
    case 2: {
      // The entry sits at the offset named by the first word.
      if (n < 4) break;
      uint32_t at;
      memcpy(&at, copy.data(), 4);
      if (at >= n) break;
      CFontTS font;
      char error[128];
      if (font.LoadFromChunk(copy.data() + at, copy.data(), n, 16 + (data[0] & 4 ? 1 : 0), error, sizeof error)) {
        font.GetGlyph('A');
        font.GetGlyph(0x25AF);
      }
      break;
    }
    default:
      EmbeddedTextures_Load(copy.data(), n, copy.data(), n);
      EmbeddedTexture_Find("pt_shape", true);
      EmbeddedTextures_Free();
      break;
  }
  return 0;
}
