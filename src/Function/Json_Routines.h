// Conversions between script values (with the maps and lists they point to)
// and JSON text, and the json_encode / json_decode built-ins. Text is written
// directly in json-c's layout; strict JSON is read straight into new maps and
// lists, and the rest goes through json-c's forgiving parser and its objects.
//
// Every walk of the data-structure pools runs under DsLock. Integers keep all
// 64 bits in both directions; an integer too large for a double's exact range
// comes back as an int64 value.
#pragma once

#include <cstdint>

#include "Javascript/RValue.h"

struct json_object;
class JsonWriter;

// Writes the JSON of a value (marks first, then the kind); null for values
// that have no JSON form.
void Json_FromValue(JsonWriter& out, const RValue* value);
// Writes one member per map entry in the map's iteration order; false (and
// nothing written) when the index names no map.
bool Json_FromMap(JsonWriter& out, int32_t map);
// Replaces *slot (memory-manager text) by the map's JSON text when the index
// names a map; otherwise leaves it.
void Json_MapToText(int32_t map, char** slot);
// Parses text; -1 on failure or when it is no JSON object. A negative index
// makes a new map and returns it; otherwise fills that map and returns -1.
int32_t Json_TextToMap(const char* text, int32_t map);
int32_t Json_CreateMap(json_object* object);
void Json_FillMap(json_object* object, int32_t map);
void Json_FillList(json_object* array, int32_t list);
// Scalars only; null gives undefined; objects and arrays leave *out as it was.
void Json_ToValue(json_object* json, RValue* out);

// The JSON text of a map, "" when the index names none.
char* Json_EncodeMap(int32_t map);
// json_decode on a text: the new map, or -1.
int32_t Json_Decode(const char* text);

// Registers json_encode and json_decode.
void Json_Register();
