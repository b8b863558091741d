#include "Function/Json_Routines.h"

#include <json-c/json.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "Code/Code_Args.h"
#include "Code/Code_Function.h"
#include "Javascript/RefArray.h"
#include "Javascript/Value_Convert.h"
#include "Platform/MemoryManager.h"
#include "ScriptObjects/JS_Runtime.h"
#include "Support/Support_Data_Structures.h"

namespace {

// The largest magnitude up to which every integer has an exact double.
constexpr int64_t kExactDouble = int64_t{1} << 53;

char* CopyText(const char* text) {
  size_t n = strlen(text);
  auto* out = static_cast<char*>(MemoryManager_Alloc(n + 1, __FILE__, __LINE__, false));
  memcpy(out, text, n + 1);
  return out;
}

json_object* NewDouble(double x) {
  if (!std::isfinite(x)) return json_object_new_double(x);
  char text[512];
  snprintf(text, sizeof text, "%lf", x);
  return json_object_new_double_s(x, text);
}

json_object* FromList(int32_t index) {
  CDS_List* list = g_DSLists.Get(index);
  if (list == nullptr) return nullptr;
  json_object* array = json_object_new_array();
  for (int32_t i = 0; i < list->Size(); ++i) json_object_array_add(array, Json_FromValue(list->GetEntry(i)));
  return array;
}

json_object* FromArray(const RValue* value) {
  json_object* out = json_object_new_array();
  const RefArray* a = value->pRefArray;
  if (a == nullptr || a->rows == nullptr) return out;
  for (int32_t row = 0; row < a->rowCount; ++row) {
    const ArrayRow& r = a->rows[row];
    for (int32_t i = 0; i < r.length; ++i) json_object_array_add(out, Json_FromValue(&r.items[i]));
  }
  return out;
}

// A list made from a JSON array, stored in the first free list slot.
int32_t CreateList(json_object* array) {
  int32_t list = DS_NewList();
  Json_FillList(array, list);
  return list;
}

// The script value for one JSON value inside a container: nested maps and
// lists are created and marked.
void ToNested(json_object* json, RValue* out) {
  RValue_MakeReal(out, 0);
  out->kind = VALUE_UNDEFINED;
  switch (json_object_get_type(json)) {
    case json_type_object:
      RValue_MakeReal(out, Json_CreateMap(json));
      out->kind |= DS_MARK_MAP;
      break;
    case json_type_array:
      RValue_MakeReal(out, CreateList(json));
      out->kind |= DS_MARK_LIST;
      break;
    default:
      Json_ToValue(json, out);
      break;
  }
}

int32_t MapWithDefault(const char* text) {
  int32_t map = DS_NewMap(256);
  RValue key, value;
  RValue_InitString(&key, "default");
  RValue_InitString(&value, text);
  {
    DsLockScope lock;
    g_DSMaps.Get(map)->Add(&key, &value);
  }
  RValue_Free(&key);
  RValue_Free(&value);
  return map;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

void F_JsonEncode(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  char* text = Json_EncodeMap(Arg_GetInt32(args, 0));
  RValue_Free(&result);
  RValue_AdoptString(&result, text, static_cast<int32_t>(strlen(text)));
}

void F_JsonDecode(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  int32_t map;
  if (RValue_Kind(&args[0]) == VALUE_STRING) {
    map = Json_Decode(Arg_GetString(args, 0));
  } else {
    double x = Arg_GetReal(args, 0);
    int n = snprintf(nullptr, 0, "%.2f", x);
    std::string text(static_cast<size_t>(n), '\0');
    snprintf(text.data(), text.size() + 1, "%.2f", x);
    map = MapWithDefault(text.c_str());
  }
  RValue_Free(&result);
  RValue_MakeReal(&result, map);
}

}  // namespace

json_object* Json_FromValue(const RValue* value) {
  DsLockScope lock;
  if (value->kind & DS_MARK_MAP) return Json_FromMap(static_cast<int32_t>(value->val));
  if (value->kind & DS_MARK_LIST) return FromList(static_cast<int32_t>(value->val));
  switch (value->kind) {
    case VALUE_REAL:
      return NewDouble(value->val);
    case VALUE_STRING: {
      const char* t = RValue_StringText(value);
      return json_object_new_string(t != nullptr ? t : "");
    }
    case VALUE_ARRAY:
      return FromArray(value);
    case VALUE_PTR: {
      char text[32];
      snprintf(text, sizeof text, "%p", value->ptr);
      return json_object_new_string(text);
    }
    case VALUE_INT32:
      return json_object_new_int64(value->v32);
    case VALUE_INT64:
      return json_object_new_int64(value->v64);
    case VALUE_BOOL:
      return json_object_new_boolean(value->val != 0);
    case VALUE_OBJECT:
      return value->pObj != nullptr ? JS_ObjectToJson(value->pObj) : nullptr;
    default:
      return nullptr;
  }
}

json_object* Json_FromMap(int32_t index) {
  DsLockScope lock;
  CDS_Map* map = g_DSMaps.Get(index);
  if (map == nullptr) return nullptr;
  json_object* object = json_object_new_object();
  for (DSMapElement* e = map->FindFirst(); e != nullptr; e = map->Next(e)) {
    char name[512];
    const char* key = name;
    if (RValue_Kind(&e->key) == VALUE_STRING) {
      key = RValue_StringText(&e->key);
      if (key == nullptr) key = "";
    } else {
      RValue_FormatScalar(&e->key, name, sizeof name);
    }
    json_object_object_add(object, key, Json_FromValue(&e->value));
  }
  return object;
}

char* Json_EncodeMap(int32_t index) {
  DsLockScope lock;
  json_object* object = Json_FromMap(index);
  if (object == nullptr) return CopyText("");
  char* text = CopyText(json_object_to_json_string(object));
  json_object_put(object);
  return text;
}

void Json_MapToText(int32_t index, char** slot) {
  DsLockScope lock;
  if (g_DSMaps.Get(index) == nullptr) return;
  char* text = Json_EncodeMap(index);
  MemoryManager_Free(*slot);
  *slot = text;
}

int32_t Json_TextToMap(const char* text, int32_t index) {
  json_object* object = json_tokener_parse(text);
  if (object == nullptr) return -1;
  int32_t result = -1;
  if (json_object_get_type(object) == json_type_object) {
    DsLockScope lock;
    if (index < 0) {
      result = Json_CreateMap(object);
    } else if (g_DSMaps.Get(index) != nullptr) {
      Json_FillMap(object, index);
    }
  }
  json_object_put(object);
  return result;
}

int32_t Json_CreateMap(json_object* object) {
  DsLockScope lock;
  int32_t map = DS_NewMap(256);
  Json_FillMap(object, map);
  return map;
}

void Json_FillMap(json_object* object, int32_t index) {
  DsLockScope lock;
  json_object_object_foreach(object, name, member) {
    if (member == nullptr || json_object_get_type(member) == json_type_null) continue;
    RValue key, value;
    RValue_InitString(&key, name);
    ToNested(member, &value);
    CDS_Map* map = g_DSMaps.Get(index);
    if (map == nullptr || !map->Add(&key, &value)) {
      // The key was there already: the new value (and what it owns) goes.
      if (value.kind & DS_MARK_MAP) DS_DestroyMapAt(static_cast<int32_t>(value.val));
      if (value.kind & DS_MARK_LIST) DS_DestroyListAt(static_cast<int32_t>(value.val));
    }
    RValue_Free(&key);
    RValue_Free(&value);
  }
}

void Json_FillList(json_object* array, int32_t index) {
  DsLockScope lock;
  size_t n = json_object_array_length(array);
  for (size_t i = 0; i < n; ++i) {
    RValue value;
    ToNested(json_object_array_get_idx(array, i), &value);
    if (CDS_List* list = g_DSLists.Get(index)) list->Add(&value);
    RValue_Free(&value);
  }
}

void Json_ToValue(json_object* json, RValue* out) {
  switch (json == nullptr ? json_type_null : json_object_get_type(json)) {
    case json_type_null:
      RValue_Free(out);
      RValue_MakeReal(out, 0);
      out->kind = VALUE_UNDEFINED;
      break;
    case json_type_boolean:
      RValue_Free(out);
      RValue_MakeReal(out, json_object_get_boolean(json) ? 1 : 0);
      break;
    case json_type_double:
      RValue_Free(out);
      RValue_MakeReal(out, json_object_get_double(json));
      break;
    case json_type_int: {
      RValue_Free(out);
      int64_t n = json_object_get_int64(json);
      if (n >= -kExactDouble && n <= kExactDouble) {
        RValue_MakeReal(out, static_cast<double>(n));
      } else {
        RValue_MakeInt64(out, n);
      }
      break;
    }
    case json_type_string:
      RValue_Free(out);
      RValue_InitString(out, json_object_get_string(json));
      break;
    default:
      break;
  }
}

namespace {

// Whether text, put between the quotes of `{ "default" : "%s" }`, stays one
// string value: no quote of its own ends it early and no backslash escapes
// the closing one. Only such a wrap is parsed; any other would let the text
// add members of its own (or cut itself short), so it counts as a failed parse.
bool StaysOneString(const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (text[i] == '"') return false;
    if (text[i] == '\\' && ++i >= length) return false;
  }
  return true;
}

json_object* ParseWrappedAsString(const char* text, size_t length) {
  if (!StaysOneString(text, length)) return nullptr;
  std::string wrapped = "{ \"default\" : \"";
  wrapped.append(text, length);
  wrapped += "\" }";
  return json_tokener_parse(wrapped.c_str());
}

// Whether text[0, length) is exactly one JSON value (blanks around it allowed).
bool IsOneJsonValue(const char* text, size_t length) {
  json_tokener* tokener = json_tokener_new();
  if (tokener == nullptr) return false;
  json_object* parsed = json_tokener_parse_ex(tokener, text, static_cast<int>(length));
  bool whole = json_tokener_get_error(tokener) == json_tokener_success;
  size_t end = json_tokener_get_parse_end(tokener);
  json_tokener_free(tokener);
  json_object_put(parsed);
  while (whole && end < length && IsBlank(text[end])) ++end;
  return whole && end == length;
}

bool IsObject(json_object* parsed) { return parsed != nullptr && json_object_get_type(parsed) == json_type_object; }

}  // namespace

int32_t Json_Decode(const char* text) {
  if (text == nullptr) text = "";
  if (strncmp(text, "\xEF\xBB\xBF", 3) == 0) text += 3;
  size_t length = strlen(text);
  size_t first = 0, last = length;
  while (text[first] != '\0' && IsBlank(text[first])) ++first;
  while (last > first && IsBlank(text[last - 1])) --last;
  bool object = last > first && text[first] == '{' && text[last - 1] == '}';
  bool array = last > first && text[first] == '[' && text[last - 1] == ']';
  // The first parse: the object itself, an array as the value of "default",
  // or anything else as the string value of "default".
  std::string current;
  json_object* parsed = nullptr;
  if (object) {
    current.assign(text, length);
    parsed = json_tokener_parse(current.c_str());
  } else if (array) {
    current = "{ \"default\" : " + std::string(text, length) + " }";
    parsed = json_tokener_parse(current.c_str());
  } else {
    parsed = ParseWrappedAsString(text, length);
    if (parsed == nullptr) {
      // A JSON string alone (quotes and all) is kept as the text of "default",
      // as any other JSON scalar is. Anything else that failed here holds a quote
      // or a bad escape; the wrap of the wrap holds the wrap's own quotes and
      // fails as well.
      bool quoted = last > first + 1 && text[first] == '"' && text[last - 1] == '"';
      if (quoted && length < static_cast<size_t>(INT32_MAX) && IsOneJsonValue(text, length)) {
        return MapWithDefault(text);
      }
      return -1;
    }
  }
  // Then once more, the text of the first attempt as a string.
  if (!IsObject(parsed)) {
    json_object_put(parsed);
    parsed = object ? ParseWrappedAsString(current.data(), current.size()) : nullptr;
    if (!IsObject(parsed)) {
      json_object_put(parsed);
      return -1;
    }
  }
  int32_t map = Json_CreateMap(parsed);
  json_object_put(parsed);
  return map;
}

void Json_Register() {
  Function_Add("json_encode", F_JsonEncode, 1, -1);
  Function_Add("json_decode", F_JsonDecode, 1, -1);
  JS_SetJsonMarkedConverter(Json_FromValue);
}
