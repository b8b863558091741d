// Fuzz target for the game data reader: both passes over arbitrary bytes.
// Whatever the input, the reader must fail with a message or load, never read
// or write outside the image.
#include <cstdint>
#include <cstring>
#include <vector>

#include "Code/Code_Function.h"
#include "Code/Code_Variable.h"
#include "Javascript/GC_Barrier.h"
#include "Javascript/GC_Collector.h"
#include "Runner/Code_Link_Names.h"
#include "Runner/Runner_Load.h"

namespace {
void Noop(RValue&, CInstance*, CInstance*, int, RValue*) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    Function_Add("reader_builtin", Noop, -1, 0);
    Function_Add("show_debug_message", Noop, -1, 0);
    return true;
  }();
  (void)once;
  if (size > (1u << 24)) return 0;
  // The image is exactly the input, so any read past it is caught.
  std::vector<uint8_t> image(data, data + size);
  if (PreLoadGameData(image.data(), uint32_t(size))) LoadGameData(image.data(), uint32_t(size));
  // End the load as the runner's shutdown does: a script-object game's
  // objects (its prototypes, made at every load) go with the global object,
  // or each input would keep the last one's.
  if (GC_ScriptObjectMode()) LinkNames_ForgetGlobalObject();
  GC_FreeAllObjects();
  GC_Reset();
  GameData_Free();
  Code_Variable_FreeAll();
  return 0;
}
