// Fuzz target for the image decoders: PNG (libpng), JPEG (libjpeg) and GIF
// (giflib) data from memory, the PNG header reader, the halving of decoded
// PNGs under a texture scale, and the texture record's header sniffing
// ("RAW " blocks and PVR headers). Every input must either decode or fail
// with a message; nothing may crash, leak or read outside the data.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "Graphics/Graphics_Image.h"
#include "Graphics/Graphics_Links.h"
#include "Graphics_API/CommonOpenGL/GL_Textures.h"
#include "Platform/MemoryManager.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The decoders report on the release console (standard output); keep the
  // fuzzer's own output readable.
  if (freopen("/dev/null", "w", stdout) == nullptr) return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 22)) return 0;
  const int n = static_cast<int>(size);
  int w = 0, h = 0;
  uint8_t* pixels = Image_DecodeAny(data, n, &w, &h);
  if (pixels != nullptr) {
    // Touch the corners: the reported size must match the block.
    volatile uint8_t sink = pixels[0] ^ pixels[static_cast<size_t>(w) * h * 4 - 1];
    (void)sink;
    MemoryManager_Free(pixels);
  }
  PNG_GetSize(data, n, &w, &h);
  if (size > 0 && PNG_IsPNG(data, n)) {
    g_TextureGlobalScale = 1 + (data[size - 1] & 7);
    uint8_t* halved = PNG_DecodeToRGBA(data, n, &w, &h, true);
    if (halved != nullptr) {
      volatile uint8_t sink = halved[static_cast<size_t>(w) * h * 4 - 1];
      (void)sink;
    }
    PNG_FreeDecoded();
    g_TextureGlobalScale = 1;
  }
  TextureInfo info{};
  CGLTexture* record = CGLTexture::CreateFromImage(data, n, &info, kTexFormatRGBA8888, true);
  bool decoded = false;
  uint8_t* source = record->GetPixels(&decoded);
  if (decoded) PNG_FreeDecoded();
  (void)source;
  record->Free();
  return 0;
}
