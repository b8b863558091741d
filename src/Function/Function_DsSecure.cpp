#include "Function/Function_DsSecure.h"

#include <cstring>

#include "Base/Base64.h"
#include "Base/MachineHeader.h"
#include "Code/Code_Args.h"
#include "Code/Code_Error.h"
#include "Function/Json_Routines.h"
#include "IO/LoadSave.h"
#include "Platform/MemoryManager.h"

namespace {

char* CopyText(const char* text) {
  const size_t n = strlen(text) + 1;
  auto* copy = static_cast<char*>(MemAlloc(n));
  memcpy(copy, text, n);
  return copy;
}

void SetReal(RValue& result, double x) {
  RValue_Free(&result);
  RValue_MakeReal(&result, x);
}

}  // namespace

char* DsSecure_MakeText(int32_t map) {
  char* json = CopyText("{ }");
  Json_MapToText(map, &json);  // under the data-structure lock; kept when no map
  const size_t jsonBytes = strlen(json) + 1;  // the NUL is coded too
  char* header = DSMapSecure_MachineHeader();
  auto* text = static_cast<char*>(MemAlloc(DS_SECURE_HEADER_LENGTH + Base64_EncodedSize(jsonBytes)));
  memcpy(text, header, DS_SECURE_HEADER_LENGTH);
  Base64_Encode(json, jsonBytes, text + DS_SECURE_HEADER_LENGTH);
  MemFree(header);
  MemFree(json);
  return text;
}

int32_t DsSecure_ReadText(const char* text, size_t length) {
  if (!DSMapSecure_CheckHeader(text, length)) return -1;
  // The payload as its own text: the bytes after the header, up to `length`.
  const size_t payloadBytes = length - DS_SECURE_HEADER_LENGTH;
  auto* payload = static_cast<char*>(MemAlloc(payloadBytes + 1));
  memcpy(payload, text + DS_SECURE_HEADER_LENGTH, payloadBytes);
  payload[payloadBytes] = '\0';
  const int size = Base64_DecodedSize(payload) + 4;
  auto* json = static_cast<char*>(MemAlloc(size_t(size)));
  Base64_Decode(payload, size, json, true);
  const int32_t map = Json_TextToMap(json, -1);
  MemFree(json);
  MemFree(payload);
  return map;
}

void F_DsMapSecureSave(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  if (argc < 2) return;
  // Nothing is saved when reading an argument threw.
  const int32_t map = Arg_GetInt32(args, 0);
  const char* name = Arg_GetString(args, 1);
  char* text = DsSecure_MakeText(map);
  // A write that fails says so (the file, if any, is left as it was).
  const bool written = name != nullptr && File_WriteSave(name, text, strlen(text));
  MemFree(text);
  SetReal(result, written ? 0 : -1);
}

void F_DsMapSecureLoad(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  SetReal(result, -1);
  if (argc < 1) return;
  const char* name = Arg_GetString(args, 0);
  size_t size = 0;
  char* text = name != nullptr ? File_ReadSave(name, &size) : nullptr;
  if (text == nullptr) return;
  SetReal(result, DsSecure_ReadText(text, size));
  MemFree(text);
}

void F_DsMapSecureNeedsBuffers(RValue&, CInstance*, CInstance*, int, RValue*) {
  Error_Report("ds_map_secure_*_buffer needs the buffer family, which is not registered", false);
}
