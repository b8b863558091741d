// JSON text from anywhere (saved maps, the network, files) through the
// engine's reader. Strict JSON is read straight into maps and lists, the rest
// through json-c's forgiving parser and its objects: both routes must give the
// same answer for every text (the same map text, or -1 from both), nothing
// made on a refused text may stay behind, and what json_encode writes must
// read back to the same text.
#include <json-c/json.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Function/Json_Routines.h"
#include "Platform/MemoryManager.h"
#include "Support/Support_Data_Structures.h"

namespace {

// The json-c route alone: its parse, then the maps and lists of its objects.
int32_t ThroughJsonC(const char* text) {
  json_object* parsed = json_tokener_parse(text);
  int32_t map = -1;
  if (parsed != nullptr && json_object_get_type(parsed) == json_type_object) map = Json_CreateMap(parsed);
  json_object_put(parsed);
  return map;
}

std::string Encoded(int32_t map) {
  char* text = Json_EncodeMap(map);
  std::string out = text;
  MemoryManager_Free(text);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    MemoryManager_Init();
    return true;
  }();
  (void)ready;
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();  // script texts end at a zero byte
  const int32_t live = g_DSMaps.CountLive() + g_DSLists.CountLive();

  const int32_t ours = Json_TextToMap(text.c_str(), -1);
  const int32_t theirs = ThroughJsonC(text.c_str());
  if ((ours < 0) != (theirs < 0)) abort();
  if (ours >= 0) {
    const std::string a = Encoded(ours), b = Encoded(theirs);
    if (a != b) abort();
    // The written text reads back to itself.
    const int32_t again = Json_TextToMap(a.c_str(), -1);
    if (again < 0 || Encoded(again) != a) abort();
    DS_DestroyMapAt(again);
    DS_DestroyMapAt(ours);
    DS_DestroyMapAt(theirs);
  }
  // json_decode's own wrapping of what is no object.
  const int32_t decoded = Json_Decode(text.c_str());
  if (decoded >= 0) DS_DestroyMapAt(decoded);
  if (g_DSMaps.CountLive() + g_DSLists.CountLive() != live) abort();
  return 0;
}
