// The JSON object: parse reads the text straight into script values,
// stringify writes script values straight to text (json-c's layout). Script
// objects become JSON objects of their enumerable names (Arrays too, with
// their indices as names).
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Base/Json_Reader.h"
#include "Base/Json_Writer.h"
#include "Code/Code_Variable.h"
#include "Javascript/GC_Barrier.h"
#include "Javascript/PropertyMap.h"
#include "Javascript/RefArray.h"
#include "ScriptObjects/JS_Runtime.h"
#include "ScriptObjects/JS_String.h"

namespace {

// The largest magnitude up to which every integer has an exact double.
constexpr int64_t kExactDouble = int64_t{1} << 53;

// The deepest nesting of arrays and objects a parse accepts.
constexpr int kMaxDepth = 512;

void ScalarToJson(JsonWriter& out, const RValue* value);

// The conversion of values that carry a data-structure mark (a map or list
// index): the engine's JSON routines, when they are there.
JSJsonConverter g_markedConverter = nullptr;

// The objects whose members are being converted, outermost first: meeting
// one of them again means the value refers to itself. Each such meeting
// counts here; the engine's own writers get null for that member, and
// JSON.stringify throws once the walk is over, as a script expects.
std::vector<ZQObjectBase*> g_path;
uint64_t g_cycles = 0;
// The same for the engine arrays whose elements are being converted.
std::vector<const RefArray*> g_arrayPath;

void NumberToJson(JsonWriter& out, double x) {
  if (!std::isfinite(x)) return out.Null();  // JSON has no text for these
  char text[64];
  int n = JS_NumberText(x, text, int(sizeof text));
  out.Raw(text, size_t(n));
}

// An engine array: a JSON array of its elements, row after row, as the
// engine's own writer gives it.
void EngineArrayToJson(JsonWriter& out, const RefArray* array) {
  for (const RefArray* a : g_arrayPath) {
    if (a == array) {
      ++g_cycles;
      return out.Null();
    }
  }
  if (!out.Nest()) return out.Null();
  out.BeginArray();
  if (array != nullptr && array->rows != nullptr) {
    g_arrayPath.push_back(array);
    for (int32_t row = 0; row < array->rowCount; ++row) {
      const ArrayRow& r = array->rows[row];
      for (int32_t i = 0; i < r.length; ++i) {
        out.Element();
        ScalarToJson(out, &r.items[i]);
      }
    }
    g_arrayPath.pop_back();
  }
  out.EndArray();
}

// Every kind a script value has; objects through JS_ObjectToJson.
void ScalarToJson(JsonWriter& out, const RValue* value) {
  if ((value->kind & ~KIND_MASK) != 0 && g_markedConverter != nullptr) return g_markedConverter(out, value);
  switch (RValue_Kind(value)) {
    case VALUE_REAL: return NumberToJson(out, value->val);
    case VALUE_INT32: return out.Integer(value->v32);
    case VALUE_INT64: return out.Integer(value->v64);
    case VALUE_BOOL: return out.Bool(value->val != 0);
    case VALUE_STRING: {
      const char* t = RValue_StringText(value);
      if (t == nullptr) t = "";
      return out.String(t, strlen(t));
    }
    case VALUE_OBJECT: return value->pObj != nullptr ? JS_ObjectToJson(out, value->pObj) : out.Null();
    case VALUE_ARRAY: return EngineArrayToJson(out, value->pRefArray);
    case VALUE_PTR: {
      // The pointer's "%p" text, as the engine's writer gives it.
      char text[32];
      int n = snprintf(text, sizeof text, "%p", value->ptr);
      return out.String(text, size_t(n));
    }
    default: return out.Null();
  }
}

void MakeUndefined(RValue* out) {
  out->v64 = 0;
  out->flags = 0;
  out->kind = VALUE_UNDEFINED;
}

// Script values made as the reader goes: each object or Array is complete
// before it is stored in its holder (by name, or as the next element).
class ValueBuilder {
 public:
  ValueBuilder() { MakeUndefined(&result_); }
  ~ValueBuilder() {
    // A parse that stopped half way leaves its objects to the collector.
    while (!levels_.empty()) Pop();
    RValue_Free(&result_);
  }
  ValueBuilder(const ValueBuilder&) = delete;
  ValueBuilder& operator=(const ValueBuilder&) = delete;

  // The value read (the builder keeps nothing of it afterwards).
  RValue Take() {
    RValue v = result_;
    MakeUndefined(&result_);
    return v;
  }

  bool BeginObject() {
    Level level;
    level.value.pObj = JS_NewObject();
    level.value.flags = 0;
    level.value.kind = VALUE_OBJECT;
    level.array = false;
    level.pushed = GC_ScriptObjectMode();
    if (level.pushed) GCOwner_Push(level.value.pObj);
    Open(level);
    return true;
  }
  bool BeginArray() {
    Level level;
    JS_MakeArray(&level.value, 0);
    level.array = true;
    level.pushed = false;
    Open(level);
    return true;
  }
  bool EndObject() { return Close(); }
  bool EndArray() { return Close(); }
  bool Key(const char* text, size_t) {
    key_ = text;  // up to a \u0000 inside, as member names end there
    return true;
  }
  bool String(const char* text, size_t) {
    RValue v;
    RValue_InitString(&v, text);
    return Put(&v);
  }
  bool Integer(int64_t n) {
    RValue v;
    // The whole 64-bit value: a double when exact, else an int64. Cutting it
    // to 32 bits would turn the ids and times that services send into other
    // numbers.
    if (n >= -kExactDouble && n <= kExactDouble) {
      RValue_MakeReal(&v, double(n));
    } else {
      RValue_MakeInt64(&v, n);
    }
    return Put(&v);
  }
  bool Double(double x) {
    RValue v;
    RValue_MakeReal(&v, x);
    return Put(&v);
  }
  bool Bool(bool b) { return Double(b ? 1 : 0); }
  bool Null() {
    RValue v;
    MakeUndefined(&v);
    return Put(&v);
  }

 private:
  struct Level {
    RValue value;
    bool array;
    bool pushed;      // its owner entry is on the collector's owner stack
    std::string key;  // the member of the holder it goes under
  };

  void Open(Level& level) {
    level.key = key_;
    levels_.push_back(std::move(level));
  }
  void Pop() {
    Level& level = levels_.back();
    if (level.pushed) GCOwner_Pop();
    levels_.pop_back();
  }
  bool Close() {
    RValue v = levels_.back().value;
    key_ = levels_.back().key;
    Pop();
    return Put(&v);
  }
  // Stores v (and releases this hold of it) in the open holder, or keeps it
  // as the result.
  bool Put(RValue* v) {
    if (levels_.empty()) {
      RValue_Free(&result_);
      result_ = *v;
      return true;
    }
    Level& level = levels_.back();
    if (level.array) {
      ZQObjectBase* store = JS_ArrayElementStore(level.value.pObj);
      bool stored = JS_ElementStore_Set(store, store->slotCount, v, JS_ATTR_ALL);
      RValue_Free(v);
      return stored;
    }
    JS_SetOwn(level.value.pObj, key_.c_str(), v, JS_ATTR_ALL);
    RValue_Free(v);
    return true;
  }

  std::vector<Level> levels_;
  std::string key_;
  RValue result_;
};

// The check before anything is made: the grammar (the reader's), and that no
// array holds more elements than an Array can. An array past that limit ends
// the reading at its first extra element, so a hostile text costs one read of
// its head and no values.
class ParseCheck {
 public:
  bool BeginObject() { return Open(false); }
  bool Key(const char*, size_t) { return true; }
  bool EndObject() { return Close(); }
  bool BeginArray() { return Open(true); }
  bool EndArray() { return Close(); }
  bool String(const char*, size_t) { return Element(); }
  bool Integer(int64_t) { return Element(); }
  bool Double(double) { return Element(); }
  bool Bool(bool) { return Element(); }
  bool Null() { return Element(); }

  bool tooLong = false;

 private:
  struct Level {
    bool array;
    uint32_t elements;
  };
  bool Open(bool array) {
    levels_.push_back({array, 0});
    return true;
  }
  bool Close() {
    levels_.pop_back();
    return Element();
  }
  bool Element() {
    if (levels_.empty() || !levels_.back().array) return true;
    if (++levels_.back().elements <= JS_ELEMENT_LIMIT) return true;
    tooLong = true;
    return false;
  }
  std::vector<Level> levels_;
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
  // The text is checked whole before anything is made: a refused text
  // leaves no objects and no new member names behind.
  size_t end = 0;
  ParseCheck check;
  JsonReadStatus checked = JsonReader<ParseCheck>(source, check, kMaxDepth).Read(&end);
  if (checked != JsonReadStatus::kOk && check.tooLong) {
    RValue_Free(&text);
    JS_ThrowRangeError("JSON.parse - array longer than the largest array the runtime holds");
    return;
  }
  // A reading that stopped short of the end, whether after a whole value or
  // at a byte that cannot continue the text, names where it stopped; a text
  // read to its end that is still no value is simply not JSON.
  if (end < length) {
    char message[1024];
    snprintf(message, sizeof message, "JSON.parse - unexpected non-whitespace character at pos %d of input", int(end));
    RValue_Free(&text);
    JS_ThrowSyntaxError(message);
    return;
  }
  if (checked != JsonReadStatus::kOk) {
    RValue_Free(&text);
    JS_ThrowSyntaxError("JSON.parse - error parsing input data");
    return;
  }
  ValueBuilder builder;
  JsonReadStatus built = JsonReader<ValueBuilder>(source, builder, kMaxDepth).Read(&end);
  RValue_Free(&text);
  // A store that refused a value has thrown; what was made goes to the collector.
  if (built != JsonReadStatus::kOk) return;
  RValue_Free(&result);
  result = builder.Take();
}

void Stringify(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  RValue undefined;
  MakeUndefined(&undefined);
  uint64_t cycles = g_cycles;
  JsonWriter out;
  ScalarToJson(out, argc > 0 ? &args[0] : &undefined);
  if (g_cycles != cycles) {
    JS_ThrowTypeError("JSON.stringify cannot convert a value that contains itself");
    return;
  }
  out.ReportCut("JSON.stringify");
  RValue_Free(&result);
  RValue_InitString(&result, out.Text().c_str());
}

}  // namespace

void JS_SetJsonMarkedConverter(JSJsonConverter converter) { g_markedConverter = converter; }

void JS_ValueToJson(JsonWriter& out, const RValue* value) { ScalarToJson(out, value); }

namespace {

const char* KeyName(int32_t slot) { return Code_Variable_GetName(nullptr, VARIABLE_SELF, slot + VARIABLE_ID_BASE); }

bool InternalName(const char* name) { return name[0] == '[' && name[1] == '[' && name[2] != '\0'; }

// Whether a value found under a name is one the for-in enumeration offers.
bool Offered(const char* name, const RValue& v) {
  return name != nullptr && RValue_Kind(&v) != VALUE_UNSET && !InternalName(name) &&
         (v.flags & VALUE_FLAG_ENUMERABLE) != 0;
}

// Calls visit(name) for every name the for-in enumeration yields for the
// object's own properties, in the same order: the property cells, then a
// String object's indices or the element store's.
template <class Visit>
void OwnNames(ZQObjectBase* o, Visit&& visit) {
  if (const PropertyMap* map = o->properties) {
    for (int32_t i = 0; i < map->capacity; ++i) {
      const PropertyEntry& e = map->entries[i];
      if (e.hash == 0) continue;
      const char* name = KeyName(e.key);
      if (Offered(name, *e.cell)) visit(name);
    }
  }
  char index[16];
  if (int32_t units = JS_StringObjectUnits(o); units > 0) {
    for (int32_t i = 0; i < units; ++i) {
      snprintf(index, sizeof index, "%d", i);
      visit(index);
    }
    return;
  }
  ZQObjectBase* store = JS_ElementStoreOf(o);
  if (store == nullptr || store->slots == nullptr) return;
  for (uint32_t i = 0; i < store->slotCount; ++i) {
    if (RValue_Kind(&store->slots[i]) == VALUE_UNSET || (store->slots[i].flags & VALUE_FLAG_ENUMERABLE) == 0) continue;
    snprintf(index, sizeof index, "%u", i);
    visit(index);
  }
}

// Whether the object offers any name of its own to the enumeration.
bool OffersNames(ZQObjectBase* o) {
  bool any = false;
  OwnNames(o, [&](const char*) { any = true; });
  return any;
}

}  // namespace

void JS_ObjectToJson(JsonWriter& out, ZQObjectBase* object) {
  for (ZQObjectBase* o : g_path) {
    if (o == object) {
      ++g_cycles;
      return out.Null();
    }
  }
  if (!out.Nest()) return out.Null();
  out.BeginObject();
  g_path.push_back(object);
  auto member = [&](const char* name) {
    RValue found;
    JS_GetProperty(object, &found, name);
    out.Member(name, strlen(name));
    ScalarToJson(out, &found);
  };
  // Prototypes that offer nothing (as the standard ones offer nothing) leave
  // the object's own names, read straight from its cells; otherwise the
  // general enumeration decides which inherited names are seen.
  bool inherited = false;
  for (ZQObjectBase* p = object->prototype; p != nullptr && !inherited; p = p->prototype) inherited = OffersNames(p);
  if (!inherited) {
    OwnNames(object, member);
  } else {
    JS_ForInIterator* it = JS_ForInIterator_New(object, VALUE_FLAG_ENUMERABLE, true, false, nullptr);
    RValue key;
    RValue_InitUnset(&key);
    while (JS_ForInNext(it, &key)) {
      const char* name = RValue_StringText(&key);
      if (name != nullptr) member(name);
    }
    RValue_Free(&key);
    JS_ForInIterator_Free(it);
  }
  g_path.pop_back();
  out.EndObject();
}

void JS_InitJSON(ZQObjectBase* json) {
  JS_SetOwnObject(json, "parse", JS_MakeNativeFunction(Parse, 0, false), JS_ATTR_METHOD);
  JS_SetOwnObject(json, "stringify", JS_MakeNativeFunction(Stringify, 0, false), JS_ATTR_METHOD);
}
