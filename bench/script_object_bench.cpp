// The script object runtime against plain references in the same run:
// property get and put along a three-level prototype chain against
// std::unordered_map lookups (one per level), JS_CallFunction of a script
// function against VM::Exec of the same code, for-in over 10, 100 and 1,000
// keys against walking a std::unordered_map of as many keys (per key: a flat
// ratio means the walk is linear), and JS_InitPrototypes with about 2,900
// built-ins against filling a std::unordered_map with as many named entries
// (time, and heap bytes and objects made per set-up as counters). The game is
// the script-object test game, loaded through the real reader. Standard
// objects: Array.prototype.sort of 100,000 numbers (by text, and with a
// native comparator) against std::sort with the same comparisons, and
// JSON.parse and JSON.stringify of about 1 MB against json-c alone, each pair
// in the same iteration (counter "ratio": project time over json-c's); over about 1 MB of text, String indexOf against a byte search plus
// the unit count to the hit, charAt near the end against decoding up to the
// same unit, and a global RegExp replace of about 100,000 matches against PCRE
// called directly with the result built in a std::string.
#include <benchmark/benchmark.h>
#include <json-c/json.h>
#include <malloc.h>
#include <pcre.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <unordered_map>
#include <vector>

#include "Base/UTF8.h"
#include "RatioClock.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/Code_Variable.h"
#include "Code/VM_Exec.h"
#include "RatioPairs.h"
#include "Runner/GameData_Services.h"
#include "Runner/Runner_Load.h"
#include "Script/Script_Class.h"
#include "Script/Script_Main.h"
#include "ScriptObjects/JS_Runtime.h"
#include "ScriptObjects/JS_String.h"

namespace {

void Ignore(RValue& result, CInstance*, CInstance*, int, RValue*) { RValue_MakeReal(&result, 0.0); }

struct World {
  World() {
    // Preparation runs the game's top-level scripts, one of which throws
    // what nothing catches: its report must not end the benchmark.
    Process_SetExitHook([](int) {});
    // The C heap keeps what it is given back, so that json-c's side does not
    // pay for the system handing pages back and forth between rounds.
    mallopt(M_TRIM_THRESHOLD, INT32_MAX);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    Code_Init();
    Function_Clear();
    JS_RegisterOperators();
    Function_Add("js_record", Ignore, -1, 0);
    Function_Add("js_apply", Ignore, 1, 0);
    Code_Variable_FreeAll();
    VM_Init();
    JS_InstallServices();
    std::ifstream in(ZQ_SCRIPT_OBJECT_BENCH_GAME, std::ios::binary);
    image.assign(std::istreambuf_iterator<char>(in), {});
    ok = !image.empty() && PreLoadGameData(image.data(), uint32_t(image.size())) &&
         LoadGameData(image.data(), uint32_t(image.size())) && Script_Prepare() && JS.objectPrototype != nullptr;
    ScriptObjectMode = true;
  }
  std::vector<uint8_t> image;
  bool ok = false;
};

World& TheWorld() {
  static World world;
  return world;
}

// Three objects, the property on the farthest.
struct Chain {
  ZQObjectBase* levels[3];
  Chain() {
    for (auto*& o : levels) o = JS_NewObject();
    levels[0]->prototype = levels[1];
    levels[1]->prototype = levels[2];
    RValue v;
    RValue_MakeReal(&v, 1.0);
    JS_SetOwn(levels[2], "far", &v, JS_ATTR_ALL);
    JS_SetOwn(levels[0], "near", &v, JS_ATTR_ALL);
    for (int i = 0; i < 8; ++i) {  // some neighbours on every level
      std::string name = "filler" + std::to_string(i);
      for (ZQObjectBase* o : levels) JS_SetOwn(o, name.c_str(), &v, JS_ATTR_ALL);
    }
  }
};

void BM_PropertyGetChain(benchmark::State& state) {
  if (!TheWorld().ok) return state.SkipWithError("the game did not load");
  Chain c;
  RValue out;
  for (auto _ : state) {
    JS_GetProperty(c.levels[0], &out, "far");
    benchmark::DoNotOptimize(out.val);
  }
}
BENCHMARK(BM_PropertyGetChain);

void BM_PropertyPutOwn(benchmark::State& state) {
  if (!TheWorld().ok) return state.SkipWithError("the game did not load");
  Chain c;
  RValue v;
  RValue_MakeReal(&v, 2.0);
  for (auto _ : state) {
    v.val += 1.0;
    JS_Put(c.levels[0], &v, "near", false);
  }
}
BENCHMARK(BM_PropertyPutOwn);

using Map = std::unordered_map<std::string, double>;

void BM_UnorderedMapChainGet(benchmark::State& state) {
  Map levels[3];
  for (int i = 0; i < 8; ++i)
    for (Map& m : levels) m["filler" + std::to_string(i)] = 1.0;
  levels[2]["far"] = 1.0;
  const char* name = "far";
  for (auto _ : state) {
    std::string key(name);  // the runtime also starts from a text
    double found = 0;
    for (Map& m : levels) {
      auto it = m.find(key);
      if (it != m.end()) {
        found = it->second;
        break;
      }
    }
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_UnorderedMapChainGet);

void BM_UnorderedMapPut(benchmark::State& state) {
  Map m;
  for (int i = 0; i < 8; ++i) m["filler" + std::to_string(i)] = 1.0;
  double v = 0;
  for (auto _ : state) {
    v += 1.0;
    m[std::string("near")] = v;
  }
  benchmark::DoNotOptimize(m);
}
BENCHMARK(BM_UnorderedMapPut);

void BM_CallScriptFunction(benchmark::State& state) {
  if (!TheWorld().ok) return state.SkipWithError("the game did not load");
  CScriptRef* f = JS_MakeScriptFunction(1, nullptr);  // plus_one
  RValue arg, result;
  RValue_MakeReal(&arg, 1.0);
  RValue_InitUnset(&result);
  for (auto _ : state) {
    JS_CallFunction(nullptr, &result, f, 1, &arg);
    benchmark::DoNotOptimize(result.val);
  }
}
BENCHMARK(BM_CallScriptFunction);

void BM_ExecSameCode(benchmark::State& state) {
  if (!TheWorld().ok) return state.SkipWithError("the game did not load");
  CCode* code = Script_Get(1)->GetCode();
  RValue arg, result;
  RValue_MakeReal(&arg, 1.0);
  RValue_InitUnset(&result);
  for (auto _ : state) {
    VM::Exec(code, nullptr, nullptr, &result, nullptr, 1, &arg, 0, nullptr);
    benchmark::DoNotOptimize(result.val);
  }
}
BENCHMARK(BM_ExecSameCode);

void BM_ForIn(benchmark::State& state) {
  if (!TheWorld().ok) return state.SkipWithError("the game did not load");
  ZQObjectBase* o = JS_NewObject();
  RValue v;
  RValue_MakeReal(&v, 1.0);
  for (int64_t i = 0; i < state.range(0); ++i) JS_SetOwn(o, ("key" + std::to_string(i)).c_str(), &v, JS_ATTR_ALL);
  RValue key;
  RValue_InitUnset(&key);
  for (auto _ : state) {
    JS_ForInIterator* it = JS_ForInIterator_New(o, VALUE_FLAG_ENUMERABLE, true, false, nullptr);
    while (JS_ForInNext(it, &key)) RValue_Free(&key);
    JS_ForInIterator_Free(it);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ForIn)->Arg(10)->Arg(100)->Arg(1000);

void BM_UnorderedMapWalk(benchmark::State& state) {
  Map m;
  for (int64_t i = 0; i < state.range(0); ++i) m["key" + std::to_string(i)] = 1.0;
  for (auto _ : state) {
    for (auto& entry : m) {
      std::string key = entry.first;  // each visited key handed out as a new text
      benchmark::DoNotOptimize(key);
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_UnorderedMapWalk)->Arg(10)->Arg(100)->Arg(1000);

// About 2,900 built-ins, as the full runner registers.
void FillBuiltins() {
  static bool filled = false;
  if (filled) return;
  filled = true;
  for (int32_t i = Function_Count(); i < 2900; ++i) Function_Add(("bench_builtin_" + std::to_string(i)).c_str(), Ignore, i % 4, 0);
}

void BM_InitPrototypes(benchmark::State& state) {
  if (!TheWorld().ok) return state.SkipWithError("the game did not load");
  FillBuiltins();
  int64_t bytes = 0, objects = 0;
  for (auto _ : state) {
    size_t before = mallinfo2().uordblks;
    int32_t liveBefore = LiveObjects()->count;
    JS_InitPrototypes();
    bytes += int64_t(mallinfo2().uordblks) - int64_t(before);
    objects += LiveObjects()->count - liveBefore;
  }
  state.counters["heap_bytes"] = benchmark::Counter(double(bytes) / double(state.iterations()));
  state.counters["objects"] = benchmark::Counter(double(objects) / double(state.iterations()));
  state.counters["builtins"] = Function_Count();
}
BENCHMARK(BM_InitPrototypes)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_UnorderedMapOfBuiltins(benchmark::State& state) {
  FillBuiltins();
  for (auto _ : state) {
    std::unordered_map<std::string, std::function<void()>> table;
    for (int32_t i = 0; i < Function_Count(); ++i) {
      const char* name = nullptr;
      BuiltinHandler handler = nullptr;
      int32_t argc = 0;
      Function_GetEntry(i, &name, &handler, &argc);
      table[name] = [handler] { benchmark::DoNotOptimize(handler); };
    }
    benchmark::DoNotOptimize(table);
  }
}
BENCHMARK(BM_UnorderedMapOfBuiltins)->Unit(benchmark::kMillisecond)->Iterations(20);

// ---- standard objects --------------------------------------------------------------------

constexpr int kSortCount = 100000;

std::vector<double> SortInput() {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> pick(0, 1000000);
  std::vector<double> values(kSortCount);
  for (double& v : values) v = pick(random);
  return values;
}

void Subtract(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  RValue_MakeReal(&result, args[0].val - args[1].val);
}

// Array.prototype.sort of a fresh Array of the same numbers each round.
void SortArray(benchmark::State& state, bool withComparator) {
  if (!TheWorld().ok) return state.SkipWithError("the game did not load");
  std::vector<double> input = SortInput();
  RValue sort, comparator = JS_ObjectValue(JS_MakeNativeFunction(Subtract, 2, false));
  JS_GetProperty(JS.arrayPrototype, &sort, "sort");
  for (auto _ : state) {
    state.PauseTiming();
    RValue array;
    JS_MakeArray(&array, kSortCount);
    ZQObjectBase* store = JS_InternalObject(array.pObj, 1);
    for (int i = 0; i < kSortCount; ++i) {
      RValue v;
      RValue_MakeReal(&v, input[size_t(i)]);
      JS_ElementStore_Set(store, uint32_t(i), &v, JS_ATTR_ALL);
    }
    RValue result;
    RValue_InitUnset(&result);
    state.ResumeTiming();
    JS_CallValue(array.pObj, &result, &sort, withComparator ? 1 : 0, &comparator);
    benchmark::DoNotOptimize(store->slots);
  }
}

void BM_ArraySortByText(benchmark::State& state) { SortArray(state, false); }
BENCHMARK(BM_ArraySortByText)->Unit(benchmark::kMillisecond);

void BM_ArraySortWithComparator(benchmark::State& state) { SortArray(state, true); }
BENCHMARK(BM_ArraySortWithComparator)->Unit(benchmark::kMillisecond);

// The same orders with std::sort: the text of each number compared byte-wise,
// and the difference through a function pointer.
void BM_StdSortByText(benchmark::State& state) {
  std::vector<double> input = SortInput();
  for (auto _ : state) {
    std::vector<double> values = input;
    std::sort(values.begin(), values.end(), [](double a, double b) {
      char ta[32], tb[32];
      snprintf(ta, sizeof ta, "%.17g", a);
      snprintf(tb, sizeof tb, "%.17g", b);
      return strcmp(ta, tb) < 0;
    });
    benchmark::DoNotOptimize(values.data());
  }
}
BENCHMARK(BM_StdSortByText)->Unit(benchmark::kMillisecond);

double (*volatile g_difference)(double, double) = [](double a, double b) { return a - b; };

void BM_StdSortWithComparator(benchmark::State& state) {
  std::vector<double> input = SortInput();
  for (auto _ : state) {
    std::vector<double> values = input;
    std::sort(values.begin(), values.end(), [](double a, double b) { return g_difference(a, b) < 0; });
    benchmark::DoNotOptimize(values.data());
  }
}
BENCHMARK(BM_StdSortWithComparator)->Unit(benchmark::kMillisecond);

// About 1 MB of JSON: an array of small objects.
std::string JsonText() {
  std::string text = "[";
  for (int i = 0; i < 16000; ++i) {
    if (i > 0) text += ",";
    text += "{\"id\": " + std::to_string(i) + ", \"name\": \"item number " + std::to_string(i) +
            "\", \"tags\": [1, 2.5, true, null]}";
  }
  return text + "]";
}

// JSON.parse of the text against json-c parsing it, in the same iteration.
void BM_JsonParse(benchmark::State& state) {
  if (!TheWorld().ok) return state.SkipWithError("the game did not load");
  std::string text = JsonText();
  RValue parse, json, argument;
  JS_GetProperty(JS.global, &json, "JSON");
  JS_GetProperty(json.pObj, &parse, "parse");
  RValue_InitString(&argument, text.c_str());
  RatioClock clock;
  for (auto _ : state) {
    RValue result;
    RValue_InitUnset(&result);
    clock.Project([&] { JS_CallValue(json.pObj, &result, &parse, 1, &argument); });
    benchmark::DoNotOptimize(result.pObj);
    RValue_Free(&result);
    json_object* parsed = nullptr;
    clock.Reference([&] { parsed = json_tokener_parse(text.c_str()); });
    benchmark::DoNotOptimize(parsed);
    json_object_put(parsed);
  }
  clock.Report(state);
  state.counters["ours_ms"] = 1000 * clock.ProjectSeconds() / double(state.iterations());
  state.counters["jsonc_ms"] = 1000 * clock.ReferenceSeconds() / double(state.iterations());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
  RValue_Free(&argument);
}
BENCHMARK(BM_JsonParse)->Unit(benchmark::kMillisecond);

// JSON.stringify of the parsed value against json-c printing its own tree of
// the same text, in the same iteration.
void BM_JsonStringify(benchmark::State& state) {
  if (!TheWorld().ok) return state.SkipWithError("the game did not load");
  std::string text = JsonText();
  RValue parse, stringify, json, argument, value;
  JS_GetProperty(JS.global, &json, "JSON");
  JS_GetProperty(json.pObj, &parse, "parse");
  JS_GetProperty(json.pObj, &stringify, "stringify");
  RValue_InitString(&argument, text.c_str());
  RValue_InitUnset(&value);
  JS_CallValue(json.pObj, &value, &parse, 1, &argument);
  JS_SetOwn(JS.global, "bench_json_value", &value, JS_ATTR_ALL);
  json_object* tree = json_tokener_parse(text.c_str());
  RatioClock clock;
  size_t bytes = 0;
  for (auto _ : state) {
    RValue result;
    RValue_InitUnset(&result);
    clock.Project([&] { JS_CallValue(json.pObj, &result, &stringify, 1, &value); });
    bytes = strlen(RValue_StringText(&result) != nullptr ? RValue_StringText(&result) : "");
    RValue_Free(&result);
    // json-c keeps the printed text in the value: a fresh copy of the tree each round.
    json_object* copy = nullptr;
    json_object_deep_copy(tree, &copy, nullptr);
    clock.Reference([&] { benchmark::DoNotOptimize(strlen(json_object_to_json_string(copy))); });
    json_object_put(copy);
  }
  json_object_put(tree);
  clock.Report(state);
  state.counters["ours_ms"] = 1000 * clock.ProjectSeconds() / double(state.iterations());
  state.counters["jsonc_ms"] = 1000 * clock.ReferenceSeconds() / double(state.iterations());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
  RValue_Free(&argument);
}
BENCHMARK(BM_JsonStringify)->Unit(benchmark::kMillisecond);

// ---- String and RegExp over 1 MB ------------------------------------------------------------

constexpr size_t kTextBytes = 1 << 20;

// About 1 MB of text with two-byte characters mixed in, and a needle at its end.
const std::string& MegabyteText() {
  static std::string text = [] {
    std::string t;
    t.reserve(kTextBytes + 16);
    while (t.size() < kTextBytes) t += "abcd\xC3\xA9" "fgh ";
    t += "needle";
    return t;
  }();
  return text;
}

// Calls String.prototype.<method> on a String object of the megabyte text.
void StringMethod(benchmark::State& state, const char* method, std::vector<RValue> args) {
  if (!TheWorld().ok) return state.SkipWithError("the game did not load");
  RValue text, f, result;
  RValue_InitString(&text, MegabyteText().c_str());
  ZQObjectBase* self = JS_NewStringObject(&text);
  JS_SetOwnObject(JS.global, "bench_text", self, JS_ATTR_ALL);
  JS_GetProperty(JS.stringPrototype, &f, method);
  RValue_InitUnset(&result);
  for (auto _ : state) {
    JS_CallValue(self, &result, &f, int(args.size()), args.data());
    benchmark::DoNotOptimize(result.kind);
    RValue_Free(&result);
    RValue_InitUnset(&result);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(MegabyteText().size()));
  for (RValue& a : args) RValue_Free(&a);
  RValue_Free(&text);
}

void BM_StringIndexOf(benchmark::State& state) {
  RValue needle;
  RValue_InitString(&needle, "needle");
  StringMethod(state, "indexOf", {needle});
}
BENCHMARK(BM_StringIndexOf)->Unit(benchmark::kMillisecond);

// The reference: the byte search, then the unit count up to the hit.
void BM_StdFindAndCount(benchmark::State& state) {
  const std::string& text = MegabyteText();
  for (auto _ : state) {
    size_t at = text.find("needle");
    int64_t units = 0;
    for (const char* p = text.c_str(); p < text.c_str() + at;) units += UTF8_ReadChar(&p) > 0xFFFF ? 2 : 1;
    benchmark::DoNotOptimize(units);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_StdFindAndCount)->Unit(benchmark::kMillisecond);

void BM_StringCharAtNearTheEnd(benchmark::State& state) {
  RValue at;
  RValue_MakeReal(&at, double(UTF8_UnitCount(MegabyteText().c_str()) - 3));
  StringMethod(state, "charAt", {at});
}
BENCHMARK(BM_StringCharAtNearTheEnd)->Unit(benchmark::kMillisecond);

// The reference: decoding the text up to the same unit.
void BM_DecodeToUnit(benchmark::State& state) {
  const std::string& text = MegabyteText();
  int64_t target = UTF8_UnitCount(text.c_str()) - 3;
  for (auto _ : state) {
    int64_t units = 0;
    uint32_t cp = 0;
    for (const char* p = text.c_str(); *p && units <= target;) {
      cp = UTF8_ReadChar(&p);
      units += cp > 0xFFFF ? 2 : 1;
    }
    benchmark::DoNotOptimize(cp);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_DecodeToUnit)->Unit(benchmark::kMillisecond);

// A global replace of every "d" (about 100,000 matches) by two letters.
void BM_RegExpGlobalReplace(benchmark::State& state) {
  if (!TheWorld().ok) return state.SkipWithError("the game did not load");
  RValue ctor, pattern, flags, made, replacement;
  JS_GetProperty(JS.global, &ctor, "RegExp");
  RValue_InitString(&pattern, "d");
  RValue_InitString(&flags, "g");
  RValue_InitUnset(&made);
  RValue args[2] = {pattern, flags};
  static_cast<CScriptRef*>(ctor.pObj)->construct(made, nullptr, nullptr, 2, args);
  JS_SetOwn(JS.global, "bench_pattern", &made, JS_ATTR_ALL);
  RValue_InitString(&replacement, "xy");
  StringMethod(state, "replace", {made, replacement});
  RValue_Free(&pattern);
  RValue_Free(&flags);
}
BENCHMARK(BM_RegExpGlobalReplace)->Unit(benchmark::kMillisecond);

// The reference: PCRE called directly, the result built in a std::string.
void BM_PcreGlobalReplace(benchmark::State& state) {
  const std::string& text = MegabyteText();
  const char* error = nullptr;
  int offset = 0;
  pcre* code = pcre_compile("d", PCRE_JAVASCRIPT_COMPAT, &error, &offset, nullptr);
  pcre_extra* extra = pcre_study(code, 0, &error);
  int vector[3];
  for (auto _ : state) {
    std::string out;
    out.reserve(text.size());
    int at = 0, copied = 0;
    while (pcre_exec(code, extra, text.c_str(), int(text.size()), at, 0, vector, 3) > 0) {
      out.append(text, size_t(copied), size_t(vector[0] - copied));
      out += "xy";
      copied = vector[1];
      at = vector[1] + (vector[1] == vector[0] ? 1 : 0);
    }
    out.append(text, size_t(copied), std::string::npos);
    benchmark::DoNotOptimize(out.data());
  }
  pcre_free(extra);
  pcre_free(code);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_PcreGlobalReplace)->Unit(benchmark::kMillisecond);

// Each project benchmark against its reference (the "ratio" column).
ZQ_RATIO_PAIR("BM_PropertyGetChain", "BM_UnorderedMapChainGet");
ZQ_RATIO_PAIR("BM_PropertyPutOwn", "BM_UnorderedMapPut");
ZQ_RATIO_PAIR("BM_CallScriptFunction", "BM_ExecSameCode");
ZQ_RATIO_PAIR("BM_ForIn", "BM_UnorderedMapWalk");
ZQ_RATIO_PAIR("BM_InitPrototypes", "BM_UnorderedMapOfBuiltins");
ZQ_RATIO_PAIR("BM_ArraySortByText", "BM_StdSortByText");
ZQ_RATIO_PAIR("BM_ArraySortWithComparator", "BM_StdSortWithComparator");
ZQ_RATIO_PAIR("BM_StringIndexOf", "BM_StdFindAndCount");
ZQ_RATIO_PAIR("BM_StringCharAtNearTheEnd", "BM_DecodeToUnit");
ZQ_RATIO_PAIR("BM_RegExpGlobalReplace", "BM_PcreGlobalReplace");

}  // namespace
