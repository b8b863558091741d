// Secure map files: a map's JSON text, base64-coded behind this machine's
// header, in a save-area file (ds_map_secure_save / ds_map_secure_load) or in a
// binary buffer (the buffer forms, registered by the buffer family).
#pragma once

#include <cstddef>
#include <cstdint>

#include "Javascript/RValue.h"

class CInstance;

// The secure text of a map (a new memory-manager text): the header, then the
// base64 of the map's JSON text and its NUL; "{ }" stands for a missing map.
char* DsSecure_MakeText(int32_t map);
// A new map from `length` bytes of secure text, or -1 (wrong header, or text
// that is no JSON object).
int32_t DsSecure_ReadText(const char* text, size_t length);

void F_DsMapSecureSave(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DsMapSecureLoad(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// The buffer forms before the buffer family replaces them at registration.
void F_DsMapSecureNeedsBuffers(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
