// Script chunks and script streams from anywhere. The first byte picks the
// form: a script chunk read in place as the whole image (code indices or
// source texts), or the stream form. Whatever loads must answer its lookups
// and give back every text without reading outside the data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Code/Code_Main.h"
#include "Platform/MemoryManager.h"
#include "Script/Script_Main.h"
#include "Support/MemoryStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint8_t mode = data[0];
  std::vector<uint8_t> image(data + 1, data + size);
  bool loaded;
  if ((mode & 1) == 0) {
    CompiledMode = (mode & 2) != 0;
    // The chunk's data starts after an 8-byte chunk header inside the image.
    if (image.size() < 8) return 0;
    Script_SetImage(image.data(), image.size());
    loaded = Script_Load(image.data() + 8, static_cast<uint32_t>(image.size() - 8), image.data());
  } else {
    MemoryStream stream;
    MemoryStream_Attach(&stream, image.data(), static_cast<int64_t>(image.size()));
    loaded = Script_LoadStream(&stream);
  }
  if (!loaded && Script_Count() != 0) abort();
  for (int32_t i = 0; i < Script_Count(); ++i) {
    CScript* script = Script_Get(i);
    if (script == nullptr) continue;
    if (Script_Find(Script_GetName(i)) < i) abort();
    char* text = script->GetText();
    if (text == nullptr) abort();
    MemFree(text);
  }
  Script_Shutdown();
  Script_SetImage(nullptr, 0);
  CompiledMode = false;
  return 0;
}
