// The JSON object: parse maps json-c's values to script values, stringify
// maps script values to json-c's and prints them. Script objects become JSON
// objects of their enumerable names (Arrays too, with their indices as names).
#include <json-c/json.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ScriptObjects/JS_Runtime.h"

namespace {

// The largest magnitude up to which every integer has an exact double.
constexpr int64_t kExactDouble = int64_t{1} << 53;

json_object* ScalarToJson(const RValue* value);

// The conversion of values that carry a data-structure mark (a map or list
// index): the engine's JSON routines, when they are there.
JSJsonConverter g_markedConverter = nullptr;

// The objects whose members are being converted, outermost first: meeting
// one of them again means the value refers to itself.
// Each such meeting counts here (the member becomes null).
std::vector<ZQObjectBase*> g_path;
uint64_t g_cycles = 0;

json_object* NumberToJson(double x) {
  if (!std::isfinite(x)) return nullptr;  // JSON has no text for these: null
  RValue number, text;
  RValue_MakeReal(&number, x);
  RValue_InitUnset(&text);
  json_object* out = nullptr;
  if (JS_ToString(&text, &number) == 0 && RValue_StringText(&text) != nullptr)
    out = json_object_new_double_s(x, RValue_StringText(&text));
  else
    out = json_object_new_double(x);
  RValue_Free(&text);
  return out;
}

// Every kind a script value has; objects through JS_ObjectToJson.
json_object* ScalarToJson(const RValue* value) {
  if ((value->kind & ~KIND_MASK) != 0 && g_markedConverter != nullptr) return g_markedConverter(value);
  switch (RValue_Kind(value)) {
    case VALUE_REAL: return NumberToJson(value->val);
    case VALUE_INT32: return json_object_new_int64(value->v32);
    case VALUE_INT64: return json_object_new_int64(value->v64);
    case VALUE_BOOL: return json_object_new_boolean(value->val != 0);
    case VALUE_STRING: {
      const char* t = RValue_StringText(value);
      return json_object_new_string(t != nullptr ? t : "");
    }
    case VALUE_OBJECT: return value->pObj != nullptr ? JS_ObjectToJson(value->pObj) : nullptr;
    default: return nullptr;
  }
}

void MakeUndefined(RValue* out) {
  out->v64 = 0;
  out->flags = 0;
  out->kind = VALUE_UNDEFINED;
}

// A parsed value (depth-bounded by the tokener) as a new script value in out.
void JsonToValue(json_object* json, RValue* out) {
  MakeUndefined(out);
  switch (json == nullptr ? json_type_null : json_object_get_type(json)) {
    case json_type_null: break;
    case json_type_boolean: RValue_MakeReal(out, json_object_get_boolean(json) ? 1 : 0); break;
    case json_type_double: RValue_MakeReal(out, json_object_get_double(json)); break;
    case json_type_int: {
      // The whole 64-bit value: a double when exact, else an int64.
      int64_t n = json_object_get_int64(json);
      if (n >= -kExactDouble && n <= kExactDouble)
        RValue_MakeReal(out, double(n));
      else
        RValue_MakeInt64(out, n);
      break;
    }
    case json_type_string: RValue_InitString(out, json_object_get_string(json)); break;
    case json_type_object: {
      ZQObjectBase* o = JS_NewObject();
      GCOwnerScope owner(o);
      json_object_object_foreach(json, key, member) {
        RValue v;
        JsonToValue(member, &v);
        JS_SetOwn(o, key, &v, JS_ATTR_ALL);
        RValue_Free(&v);
      }
      out->pObj = o;
      out->kind = VALUE_OBJECT;
      break;
    }
    case json_type_array: {
      size_t n = json_object_array_length(json);
      JS_MakeArray(out, int32_t(n));
      ZQObjectBase* store = JS_InternalObject(out->pObj, 1);
      for (size_t i = 0; i < n; ++i) {
        RValue v;
        JsonToValue(json_object_array_get_idx(json, i), &v);
        JS_ElementStore_Set(store, uint32_t(i), &v, JS_ATTR_ALL);
        RValue_Free(&v);
      }
      break;
    }
  }
}

// The deepest nesting of arrays and objects a parse accepts.
constexpr int kMaxDepth = 512;

// A strict reading of the JSON grammar (json-c's own tokener accepts more:
// single quotes, NaN, "2." and others), which json-c then builds.
class Checker {
 public:
  explicit Checker(const char* text) : p_(text), start_(text) {}

  // True when the text holds one value; *end is where the value and the
  // white space after it stop.
  bool Check(size_t* end) {
    Space();
    if (!Value(0)) return false;
    Space();
    *end = size_t(p_ - start_);
    return true;
  }

 private:
  void Space() {
    while (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r') ++p_;
  }

  bool Digits() {
    if (*p_ < '0' || *p_ > '9') return false;
    while (*p_ >= '0' && *p_ <= '9') ++p_;
    return true;
  }

  bool Word(const char* word) {
    size_t n = strlen(word);
    if (strncmp(p_, word, n) != 0) return false;
    p_ += n;
    return true;
  }

  bool Number() {
    if (*p_ == '-') ++p_;
    if (*p_ == '0') {
      ++p_;
    } else if (!Digits()) {
      return false;
    }
    if (*p_ == '.') {
      ++p_;
      if (!Digits()) return false;
    }
    if (*p_ == 'e' || *p_ == 'E') {
      ++p_;
      if (*p_ == '+' || *p_ == '-') ++p_;
      if (!Digits()) return false;
    }
    return true;
  }

  bool String() {
    ++p_;  // the opening quote
    for (;;) {
      unsigned char c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c < 0x20) return false;  // the end of the text, or a control character
      ++p_;
      if (c != '\\') continue;
      char e = *p_++;
      if (e == 'u') {
        for (int i = 0; i < 4; ++i, ++p_)
          if (!isxdigit(static_cast<unsigned char>(*p_))) return false;
      } else if (strchr("\"\\/bfnrt", e) == nullptr || e == '\0') {
        return false;
      }
    }
  }

  bool Value(int depth) {
    switch (*p_) {
      case '{': return Container(depth, '}', true);
      case '[': return Container(depth, ']', false);
      case '"': return String();
      case 't': return Word("true");
      case 'f': return Word("false");
      case 'n': return Word("null");
      default: return Number();
    }
  }

  bool Container(int depth, char close, bool members) {
    if (depth >= kMaxDepth) return false;
    ++p_;
    Space();
    if (*p_ == close) {
      ++p_;
      return true;
    }
    for (;;) {
      if (members) {
        if (*p_ != '"' || !String()) return false;
        Space();
        if (*p_++ != ':') return false;
        Space();
      }
      if (!Value(depth + 1)) return false;
      Space();
      if (*p_ == close) {
        ++p_;
        return true;
      }
      if (*p_++ != ',') return false;
      Space();
    }
  }

  const char* p_;
  const char* start_;
};

void Parse(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  RValue text;
  RValue_InitUnset(&text);
  RValue undefined;
  MakeUndefined(&undefined);
  int status = JS_ToString(&text, argc > 0 ? &args[0] : &undefined);
  if (status != 0) {
    RValue_Free(&text);
    if (status == 1) JS_ThrowTypeError("Could not convert JSON.parse argument to string before parsing");
    return;
  }
  const char* source = RValue_StringText(&text) != nullptr ? RValue_StringText(&text) : "";
  size_t length = strlen(source);
  size_t end = 0;
  if (!Checker(source).Check(&end)) {
    RValue_Free(&text);
    JS_ThrowSyntaxError("JSON.parse - error parsing input data");
    return;
  }
  if (end < length) {
    char message[1024];
    snprintf(message, sizeof message, "JSON.parse - unexpected non-whitespace character at pos %d of input", int(end));
    RValue_Free(&text);
    JS_ThrowSyntaxError(message);
    return;
  }
  json_tokener* tokener = json_tokener_new_ex(kMaxDepth + 1);
  // The terminating zero byte ends a number standing last in the text.
  json_object* parsed = json_tokener_parse_ex(tokener, source, int(length + 1));
  json_tokener_error error = json_tokener_get_error(tokener);
  json_tokener_free(tokener);
  RValue_Free(&text);
  if (error != json_tokener_success) {
    json_object_put(parsed);
    JS_ThrowSyntaxError("JSON.parse - error parsing input data");
    return;
  }
  RValue value;
  JsonToValue(parsed, &value);
  json_object_put(parsed);
  RValue_Free(&result);
  result = value;
}

void Stringify(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  RValue undefined;
  MakeUndefined(&undefined);
  uint64_t cycles = g_cycles;
  json_object* json = ScalarToJson(argc > 0 ? &args[0] : &undefined);
  if (g_cycles != cycles) {
    json_object_put(json);
    JS_ThrowTypeError("JSON.stringify cannot convert a value that contains itself");
    return;
  }
  RValue_Free(&result);
  RValue_InitString(&result, json_object_to_json_string(json));
  json_object_put(json);
}

}  // namespace

void JS_SetJsonMarkedConverter(JSJsonConverter converter) { g_markedConverter = converter; }

json_object* JS_ValueToJson(const RValue* value) { return ScalarToJson(value); }

json_object* JS_ObjectToJson(ZQObjectBase* object) {
  for (ZQObjectBase* o : g_path) {
    if (o == object) {
      ++g_cycles;
      return nullptr;
    }
  }
  json_object* out = json_object_new_object();
  g_path.push_back(object);
  JS_ForInIterator* it = JS_ForInIterator_New(object, VALUE_FLAG_ENUMERABLE, true, false, nullptr);
  RValue key;
  RValue_InitUnset(&key);
  while (JS_ForInNext(it, &key)) {
    const char* name = RValue_StringText(&key);
    if (name == nullptr) continue;
    RValue found;
    JS_GetProperty(object, &found, name);
    json_object_object_add(out, name, ScalarToJson(&found));
  }
  RValue_Free(&key);
  JS_ForInIterator_Free(it);
  g_path.pop_back();
  return out;
}

void JS_InitJSON(ZQObjectBase* json) {
  JS_SetOwnObject(json, "parse", JS_MakeNativeFunction(Parse, 0, false), JS_ATTR_METHOD);
  JS_SetOwnObject(json, "stringify", JS_MakeNativeFunction(Stringify, 0, false), JS_ATTR_METHOD);
}
