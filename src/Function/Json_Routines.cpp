#include "Function/Json_Routines.h"

#include <json-c/json.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Base/Json_Reader.h"
#include "Base/Json_Writer.h"
#include "Code/Code_Args.h"
#include "Code/Code_Function.h"
#include "Javascript/RefArray.h"
#include "Javascript/RefString.h"
#include "Javascript/Value_Convert.h"
#include "Platform/MemoryManager.h"
#include "ScriptObjects/JS_Runtime.h"
#include "Support/Support_Data_Structures.h"

namespace {

// The largest magnitude up to which every integer has an exact double.
constexpr int64_t kExactDouble = int64_t{1} << 53;

char* CopyText(const char* text, size_t n) {
  auto* out = static_cast<char*>(MemoryManager_Alloc(n + 1, __FILE__, __LINE__, false));
  memcpy(out, text, n);
  out[n] = '\0';
  return out;
}

void WriteValue(JsonWriter& out, const RValue* value);
bool WriteMap(JsonWriter& out, int32_t index);

// A string value's text as a JSON string (or member name); it ends at a zero
// byte, as a C string would.
void WriteText(JsonWriter& out, const RValue* value, bool member) {
  const RefString* s = value->pRefString;
  const char* text = s != nullptr && s->text != nullptr ? s->text : "";
  size_t length = s != nullptr && s->text != nullptr ? static_cast<size_t>(s->length) : 0;
  if (member) {
    out.Member(text, length);
  } else {
    out.String(text, length);
  }
}

// The maps and lists being written, outermost first. A structure marked as
// holding itself (or an outer one) would be written without end; meeting one
// again writes null instead.
std::vector<std::pair<bool, int32_t>> g_writing;

struct WritingScope {
  WritingScope(bool map, int32_t index) { g_writing.emplace_back(map, index); }
  ~WritingScope() { g_writing.pop_back(); }
  static bool Contains(bool map, int32_t index) {
    for (const auto& w : g_writing)
      if (w.first == map && w.second == index) return true;
    return false;
  }
};

void WriteList(JsonWriter& out, int32_t index) {
  CDS_List* list = g_DSLists.Get(index);
  if (list == nullptr || WritingScope::Contains(false, index) || !out.Nest()) {
    out.Null();
    return;
  }
  WritingScope writing(false, index);
  out.BeginArray();
  for (int32_t i = 0; i < list->Size(); ++i) {
    out.Element();
    WriteValue(out, list->GetEntry(i));
  }
  out.EndArray();
}

void WriteArray(JsonWriter& out, const RValue* value) {
  if (!out.Nest()) return out.Null();
  out.BeginArray();
  const RefArray* a = value->pRefArray;
  if (a != nullptr && a->rows != nullptr) {
    for (int32_t row = 0; row < a->rowCount; ++row) {
      const ArrayRow& r = a->rows[row];
      for (int32_t i = 0; i < r.length; ++i) {
        out.Element();
        WriteValue(out, &r.items[i]);
      }
    }
  }
  out.EndArray();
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

// Maps and lists built straight from strict JSON text, as the json-c route
// below would build them from the same text. Where the two could differ it
// stops instead, and the caller takes the json-c route: a key met twice in
// one object (json-c keeps the last value in the first place), a value that
// is no object at the top, and anything the strict grammar refuses (json-c
// forgives some of it). The depth limit is json-c's.
class DsBuilder {
 public:
  static constexpr int kMaxDepth = 32;

  // Reads text[0, length) as one object into a new map (or, with key, an
  // array into a new map's member of that name). The new map, or -1 when the
  // text must take the json-c route; nothing made is left behind then.
  static int32_t Build(const char* text, size_t length, const char* key) {
    DsLockScope lock;
    DsBuilder builder;
    int depth = kMaxDepth;
    if (key != nullptr) {
      builder.Open(DS_NewMap(256), -1);
      RValue_InitString(&builder.key_, key);
      --depth;
    }
    JsonReader<DsBuilder> reader(text, builder, depth);
    size_t end = 0;
    JsonReadStatus status = reader.Read(&end);
    if (status == JsonReadStatus::kOk && end == length && builder.root_ >= 0) return builder.root_;
    if (builder.root_ >= 0) DS_DestroyMapAt(builder.root_);
    return -1;
  }

  bool BeginObject() {
    if (levels_.empty()) {
      if (root_ >= 0) return false;
      Open(DS_NewMap(256), -1);
      return true;
    }
    int32_t map = DS_NewMap(256);
    RValue value;
    RValue_MakeReal(&value, map);
    value.kind |= DS_MARK_MAP;
    if (!Put(&value)) {
      DS_DestroyMapAt(map);
      return false;
    }
    Open(map, -1);
    return true;
  }
  bool BeginArray() {
    if (levels_.empty()) return false;
    int32_t list = DS_NewList();
    RValue value;
    RValue_MakeReal(&value, list);
    value.kind |= DS_MARK_LIST;
    if (!Put(&value)) {
      DS_DestroyListAt(list);
      return false;
    }
    Open(-1, list);
    return true;
  }
  bool EndObject() { return Close(); }
  bool EndArray() { return Close(); }
  bool Key(const char* text, size_t) {
    RValue_Free(&key_);
    RValue_InitString(&key_, text);
    return true;
  }
  bool String(const char* text, size_t) {
    RValue value;
    RValue_InitString(&value, text);
    bool put = Put(&value);
    RValue_Free(&value);
    return put;
  }
  bool Integer(int64_t n) {
    RValue value;
    if (n >= -kExactDouble && n <= kExactDouble) {
      RValue_MakeReal(&value, static_cast<double>(n));
    } else {
      RValue_MakeInt64(&value, n);
    }
    return Put(&value);
  }
  bool Double(double x) {
    RValue value;
    RValue_MakeReal(&value, x);
    return Put(&value);
  }
  bool Bool(bool b) { return Double(b ? 1 : 0); }
  bool Null() {
    if (levels_.empty()) return false;  // null at the top
    Level& level = levels_.back();
    if (level.list != nullptr) {
      RValue value;
      RValue_MakeReal(&value, 0);
      value.kind = VALUE_UNDEFINED;
      level.list->Add(&value);
      return true;
    }
    // A member left out; it must not come again with a value.
    if (level.map == nullptr || level.map->Find(&key_) != nullptr) return false;
    const char* name = RValue_StringText(&key_);
    return level.nullKeys.insert(name != nullptr ? name : "").second;
  }

  ~DsBuilder() { RValue_Free(&key_); }
  DsBuilder(const DsBuilder&) = delete;
  DsBuilder& operator=(const DsBuilder&) = delete;

 private:
  struct Level {
    CDS_Map* map;
    CDS_List* list;
    std::unordered_set<std::string> nullKeys;  // members left out for null
  };

  DsBuilder() { RValue_InitUnset(&key_); }

  void Open(int32_t map, int32_t list) {
    if (root_ < 0) root_ = map;
    levels_.push_back({g_DSMaps.Get(map), g_DSLists.Get(list), {}});
  }
  bool Close() {
    levels_.pop_back();
    return true;
  }
  // A value into the open map (under the pending key) or list.
  bool Put(const RValue* value) {
    if (levels_.empty()) return false;  // a scalar at the top
    Level& level = levels_.back();
    if (level.list != nullptr) {
      level.list->Add(value);
      return true;
    }
    if (!level.nullKeys.empty()) {
      const char* name = RValue_StringText(&key_);
      if (level.nullKeys.count(name != nullptr ? name : "") != 0) return false;
    }
    return level.map->Add(&key_, value);
  }

  std::vector<Level> levels_;
  RValue key_;
  int32_t root_ = -1;
};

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

void Json_FromValue(JsonWriter& out, const RValue* value) {
  DsLockScope lock;
  WriteValue(out, value);
}

namespace {

// The value's JSON; the caller holds DsLock.
void WriteValue(JsonWriter& out, const RValue* value) {
  if (value->kind & (DS_MARK_MAP | DS_MARK_LIST)) {
    int32_t index = -1;
    if (!DS_MarkedIndex(value, &index)) {
      out.Null();
    } else if (value->kind & DS_MARK_MAP) {
      if (!WriteMap(out, index)) out.Null();
    } else {
      WriteList(out, index);
    }
    return;
  }
  switch (value->kind) {
    case VALUE_REAL:
      out.Fixed6(value->val);
      return;
    case VALUE_STRING:
      WriteText(out, value, false);
      return;
    case VALUE_ARRAY:
      WriteArray(out, value);
      return;
    case VALUE_PTR: {
      char text[32];
      int n = snprintf(text, sizeof text, "%p", value->ptr);
      out.String(text, static_cast<size_t>(n));
      return;
    }
    case VALUE_INT32:
      out.Integer(value->v32);
      return;
    case VALUE_INT64:
      out.Integer(value->v64);
      return;
    case VALUE_BOOL:
      out.Bool(value->val != 0);
      return;
    case VALUE_OBJECT:
      if (value->pObj != nullptr) {
        JS_ObjectToJson(out, value->pObj);
      } else {
        out.Null();
      }
      return;
    default:
      out.Null();
      return;
  }
}

// A key that is no text, in its text form. An array or a script object key
// gives an empty name: its text form can run game code (a toString) inside
// the walk of the map.
void KeyText(const RValue* key, char* name, size_t size) {
  if (RValue_FormatScalar(key, name, size) >= 0) return;
  switch (RValue_Kind(key)) {
    case VALUE_UNDEFINED:
    case VALUE_UNSET:
      snprintf(name, size, "undefined");
      return;
    case VALUE_PTR:
      snprintf(name, size, "%p", key->ptr);
      return;
    default:
      name[0] = 0;
      return;
  }
}

// The map's JSON object; false (nothing written) when there is no map. The
// caller holds DsLock.
bool WriteMap(JsonWriter& out, int32_t index) {
  CDS_Map* map = g_DSMaps.Get(index);
  if (map == nullptr) return false;
  if (WritingScope::Contains(true, index) || !out.Nest()) {
    out.Null();
    return true;
  }
  WritingScope writing(true, index);
  out.BeginObject();
  for (DSMapElement* e = map->FindFirst(); e != nullptr; e = map->Next(e)) {
    if (RValue_Kind(&e->key) == VALUE_STRING) {
      WriteText(out, &e->key, true);
    } else {
      char name[512];
      KeyText(&e->key, name, sizeof name);
      out.Member(name, strlen(name));
    }
    WriteValue(out, &e->value);
  }
  out.EndObject();
  return true;
}

}  // namespace

bool Json_FromMap(JsonWriter& out, int32_t index) {
  DsLockScope lock;
  return WriteMap(out, index);
}

char* Json_EncodeMap(int32_t index) {
  DsLockScope lock;
  JsonWriter out;
  if (!WriteMap(out, index)) return CopyText("", 0);
  out.ReportCut("json_encode");
  return CopyText(out.Text().data(), out.Text().size());
}

void Json_MapToText(int32_t index, char** slot) {
  DsLockScope lock;
  if (g_DSMaps.Get(index) == nullptr) return;
  char* text = Json_EncodeMap(index);
  MemoryManager_Free(*slot);
  *slot = text;
}

int32_t Json_TextToMap(const char* text, int32_t index) {
  if (index < 0) {
    int32_t map = DsBuilder::Build(text, strlen(text), nullptr);
    if (map >= 0) return map;
  }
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
      DS_DestroyMarked(&value);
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
    int32_t map = DsBuilder::Build(text, length, nullptr);
    if (map >= 0) return map;
    current.assign(text, length);
    parsed = json_tokener_parse(current.c_str());
  } else if (array) {
    int32_t map = DsBuilder::Build(text, length, "default");
    if (map >= 0) return map;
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
