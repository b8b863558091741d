// The buffer forms of the secure map files: ds_map_secure_save_buffer writes a
// map's secure text into a buffer at its cursor (as text without a NUL),
// ds_map_secure_load_buffer reads one from the buffer's cursor to its end.
#include <cstring>

#include "Buffer/Buffer_Manager.h"
#include "Buffer/IBuffer.h"
#include "Code/Code_Args.h"
#include "Code/Code_Function.h"
#include "Function/Function_DsSecure.h"
#include "Platform/MemoryManager.h"

namespace {

void SetReal(RValue& result, double x) {
  RValue_Free(&result);
  RValue_MakeReal(&result, x);
}

void F_DsMapSecureSaveBuffer(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  if (argc < 2) return;
  // Both read before the text is made: a valueOf that throws leaves the
  // built-in, and the text would be lost.
  const int32_t map = Arg_GetInt32(args, 0), buffer = Arg_GetInt32(args, 1);
  char* text = DsSecure_MakeText(map);
  RValue value{};
  RValue_AdoptString(&value, text, int32_t(strlen(text)));
  SetReal(result, Builtin_BufferWrite(buffer, BUFFER_TEXT, &value));
  RValue_Free(&value);
}

void F_DsMapSecureLoadBuffer(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  SetReal(result, -1);
  if (argc < 1) return;
  IBuffer* b = Buffer_Get(Arg_GetInt32(args, 0));
  if (b == nullptr || b->data == nullptr || b->cursor < 0 || b->cursor >= b->size) return;
  SetReal(result, DsSecure_ReadText(reinterpret_cast<const char*>(b->data) + b->cursor, size_t(b->size - b->cursor)));
}

}  // namespace

void Buffer_RegisterSecureMap() {
  Function_Replace("ds_map_secure_save_buffer", F_DsMapSecureSaveBuffer);
  Function_Replace("ds_map_secure_load_buffer", F_DsMapSecureLoadBuffer);
}
