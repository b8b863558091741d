// json_decode and json_encode against json-c alone, each pair timed in the same
// iteration (counter "ratio": project time over json-c's).
//
// Decoding: a 3 MB document of a million small objects ([{},{},...]) through
// json_decode (json-c's parse plus the maps and the list it becomes) against
// json-c parsing the same text. The memory benchmark runs once in a fresh
// process state and compares the heap bytes held by the decoded maps and list
// with those held by json-c's tree of the same text ("mem_ratio").
// Encoding: json_encode of a map of 10,000 members (numbers, strings, a nested
// list) against json-c printing the equal tree.
// Documents of nested empty Arrays and of nested empty objects through
// JSON.parse and through json_decode: the heap the values hold per byte of
// text against json-c's tree ("mem_ratio").
// Hostile texts for JSON.parse (the script-object test game loaded through the
// real reader sets up the standard objects): one object of 10,000 to 160,000
// distinct member names, each a new variable name, against json-c parsing the
// same text (a flat ratio across the sizes means linear time; "mem_ratio" is
// the heap the parsed object and its new names hold over json-c's tree); and
// an array one element longer than an Array can be, refused, against json-c
// parsing it whole ("mem_ratio": the peak of what the refusal held over the
// bytes of json-c's tree).
#include <benchmark/benchmark.h>
#include <json-c/json.h>
#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unordered_map>
#include <vector>

#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/Code_Variable.h"
#include "Code/VM_Exec.h"
#include "Function/Json_Routines.h"
#include "Platform/MemoryManager.h"
#include "RatioClock.h"
#include "Runner/GameData_Services.h"
#include "Runner/Runner_Load.h"
#include "Script/Script_Main.h"
#include "ScriptObjects/JS_Runtime.h"
#include "Support/Support_Data_Structures.h"

namespace {

constexpr int kObjects = 1000000;

// The runner's allocator set-up: small blocks come from the pools. The C
// heap keeps what it is given back (as the runner's graphics set-up makes it
// do), so neither side pays for the system handing hundreds of megabytes of
// pages back and forth between rounds.
const bool kPools = [] {
  MemoryManager_Init();
  mallopt(M_TRIM_THRESHOLD, INT32_MAX);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  return true;
}();

const std::string& MillionObjects() {
  static const std::string text = [] {
    std::string t = "[";
    t.reserve(3 * kObjects + 2);
    for (int i = 0; i < kObjects; ++i) t += i == 0 ? "{}" : ",{}";
    return t + "]";
  }();
  return text;
}

// A large request makes the C heap merge the small blocks a freed tree left
// in its fast lists, here rather than inside the next timed call.
void SettleHeap() {
  void* volatile block = malloc(1 << 16);
  free(block);
}

double HeapInUse() {
  struct mallinfo2 m = mallinfo2();
  return static_cast<double>(m.uordblks + m.hblkhd);
}

// Once, first in the run: the decoded structures' heap bytes against json-c's
// tree (pool pages the structures take are fresh then).
void BM_JsonDecodeMemory(benchmark::State& state) {
  const std::string& text = MillionObjects();
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    double before = HeapInUse();
    int32_t map = Json_Decode(text.c_str());
    ours = HeapInUse() - before;
    before = HeapInUse();
    json_object* parsed = json_tokener_parse(text.c_str());
    theirs = HeapInUse() - before;
    json_object_put(parsed);
    DS_DestroyMapAt(map);
  }
  state.counters["mem_ratio"] = theirs > 0 ? ours / theirs : 0;
  state.counters["ours_MiB"] = ours / (1 << 20);
  state.counters["jsonc_MiB"] = theirs / (1 << 20);
}
BENCHMARK(BM_JsonDecodeMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_JsonDecodeMillionObjects(benchmark::State& state) {
  const std::string& text = MillionObjects();
  RatioClock clock;
  for (auto _ : state) {
    int32_t map = -1;
    clock.Project([&] { map = Json_Decode(text.c_str()); });
    // json-c is timed on a heap that has just held its own tree of the text
    // (its blocks are at hand, as in a program that parses again and again),
    // not on one that has to fault in hundreds of megabytes first.
    state.PauseTiming();
    DS_DestroyMapAt(map);
    json_object_put(json_tokener_parse(text.c_str()));
    state.ResumeTiming();
    json_object* parsed = nullptr;
    clock.Reference([&] { parsed = json_tokener_parse(text.c_str()); });
    state.PauseTiming();
    json_object_put(parsed);
    SettleHeap();
    state.ResumeTiming();
  }
  clock.Report(state);
  state.counters["ours_ms"] = 1000 * clock.ProjectSeconds() / double(state.iterations());
  state.counters["jsonc_ms"] = 1000 * clock.ReferenceSeconds() / double(state.iterations());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_JsonDecodeMillionObjects)->Unit(benchmark::kMillisecond)->Iterations(5);

int32_t EncodeSample() {
  static int32_t map = [] {
    std::string text = "{";
    for (int i = 0; i < 10000; ++i) {
      if (i > 0) text += ",";
      text += "\"key" + std::to_string(i) + "\": ";
      switch (i % 3) {
        case 0: text += std::to_string(i * 0.5); break;
        case 1: text += "\"text " + std::to_string(i) + " with \\\"quotes\\\" and a / slash\""; break;
        default: text += "[1, 2, \"x\", {\"k\": true}]"; break;
      }
    }
    return Json_Decode((text + "}").c_str());
  }();
  return map;
}

void BM_JsonEncode(benchmark::State& state) {
  int32_t map = EncodeSample();
  char* sample = Json_EncodeMap(map);
  json_object* tree = json_tokener_parse(sample);
  MemoryManager_Free(sample);
  RatioClock clock;
  size_t bytes = 0;
  for (auto _ : state) {
    clock.Project([&] {
      char* text = Json_EncodeMap(map);
      bytes = strlen(text);
      MemoryManager_Free(text);
    });
    // json-c keeps the printed text in the value: print a fresh copy each round.
    state.PauseTiming();
    json_object* copy = nullptr;
    json_object_deep_copy(tree, &copy, nullptr);
    state.ResumeTiming();
    clock.Reference([&] { benchmark::DoNotOptimize(strlen(json_object_to_json_string(copy))); });
    json_object_put(copy);
  }
  json_object_put(tree);
  clock.Report(state);
  state.counters["ours_ms"] = 1000 * clock.ProjectSeconds() / double(state.iterations());
  state.counters["jsonc_ms"] = 1000 * clock.ReferenceSeconds() / double(state.iterations());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_JsonEncode)->Unit(benchmark::kMillisecond);

// ---- JSON.parse of hostile texts ------------------------------------------------------------

void Quiet(RValue& result, CInstance*, CInstance*, int, RValue*) { RValue_MakeReal(&result, 0.0); }

// The standard objects as a game load sets them up, once.
bool ScriptObjectsReady() {
  static std::vector<uint8_t> image;
  static const bool ready = [] {
    Process_SetExitHook([](int) {});  // the game's top-level scripts throw what nothing catches
    Code_Init();
    Function_Clear();
    JS_RegisterOperators();
    Function_Add("js_record", Quiet, -1, 0);
    Function_Add("js_apply", Quiet, 1, 0);
    Code_Variable_FreeAll();
    VM_Init();
    JS_InstallServices();
    std::ifstream in(ZQ_SCRIPT_OBJECT_BENCH_GAME, std::ios::binary);
    image.assign(std::istreambuf_iterator<char>(in), {});
    bool ok = !image.empty() && PreLoadGameData(image.data(), uint32_t(image.size())) &&
              LoadGameData(image.data(), uint32_t(image.size())) && Script_Prepare() && JS.objectPrototype != nullptr;
    ScriptObjectMode = true;
    return ok;
  }();
  return ready;
}

// JSON.parse(text) of a string value: the value made, undefined when it
// threw (the exception is dropped).
RValue ScriptParse(RValue* text) {
  RValue json, parse, result;
  JS_GetProperty(JS.global, &json, "JSON");
  JS_GetProperty(json.pObj, &parse, "parse");
  RValue_InitUnset(&result);
  JS_CallValue(json.pObj, &result, &parse, 1, text);
  JS_ResetExceptionState();
  return result;
}

// One object of n member names never seen before ("round" keeps them new).
std::string ManyNames(int n, int round) {
  std::string text = "{";
  const std::string prefix = "\"r" + std::to_string(round) + "_";
  for (int i = 0; i < n; ++i) text += (i > 0 ? "," : "") + prefix + std::to_string(i) + "\":" + std::to_string(i);
  return text + "}";
}

void BM_JsonParseManyNames(benchmark::State& state) {
  if (!ScriptObjectsReady()) return state.SkipWithError("the game did not load");
  static int round = 0;
  const int names = int(state.range(0));
  RatioClock clock;
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string text = ManyNames(names, round++);
    RValue argument;
    RValue_InitString(&argument, text.c_str());
    SettleHeap();
    state.ResumeTiming();
    RValue parsed;
    double before = HeapInUse();
    clock.Project([&] { parsed = ScriptParse(&argument); });
    if (ours == 0) ours = HeapInUse() - before;
    if (RValue_Kind(&parsed) != VALUE_OBJECT) return state.SkipWithError("JSON.parse refused the text");
    json_object* tree = nullptr;
    before = HeapInUse();
    clock.Reference([&] { tree = json_tokener_parse(text.c_str()); });
    if (theirs == 0) theirs = HeapInUse() - before;
    state.PauseTiming();
    json_object_put(tree);
    RValue_Free(&parsed);
    RValue_Free(&argument);
    state.ResumeTiming();
  }
  clock.Report(state);
  state.counters["mem_ratio"] = theirs > 0 ? ours / theirs : 0;
  state.counters["ours_ns_per_name"] = 1e9 * clock.ProjectSeconds() / double(state.iterations()) / names;
  state.counters["jsonc_ns_per_name"] = 1e9 * clock.ReferenceSeconds() / double(state.iterations()) / names;
}
BENCHMARK(BM_JsonParseManyNames)->Arg(10000)->Arg(40000)->Arg(160000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The bytes the memory manager holds, and the most it held since the last Start.
struct PeakRecorder {
  static void Start() {
    Sizes().clear();
    held = peak = 0;
    MemoryManager_SetRecorder(Record);
  }
  static void Stop() { MemoryManager_SetRecorder(nullptr); }
  static void Record(const void* block, size_t size) {
    if (size > 0) {
      Sizes()[block] = size;
      held += size;
      peak = std::max(peak, held);
    } else if (auto it = Sizes().find(block); it != Sizes().end()) {
      held -= it->second;
      Sizes().erase(it);
    }
  }
  static std::unordered_map<const void*, size_t>& Sizes() {
    static std::unordered_map<const void*, size_t> sizes;
    return sizes;
  }
  static inline size_t held = 0, peak = 0;
};

void BM_JsonParseLongArray(benchmark::State& state) {
  if (!ScriptObjectsReady()) return state.SkipWithError("the game did not load");
  std::string text = "[";
  text.reserve(2 * size_t(JS_ELEMENT_LIMIT) + 4);
  for (uint32_t i = 0; i < JS_ELEMENT_LIMIT; ++i) text += "0,";
  text += "0]";
  RValue argument;
  RValue_InitString(&argument, text.c_str());
  RatioClock clock;
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    RValue parsed;
    PeakRecorder::Start();
    clock.Project([&] { parsed = ScriptParse(&argument); });
    PeakRecorder::Stop();
    ours = double(PeakRecorder::peak);
    if (RValue_Kind(&parsed) == VALUE_OBJECT) {
      RValue_Free(&argument);
      return state.SkipWithError("JSON.parse took the text");
    }
    json_object* tree = nullptr;
    double before = HeapInUse();
    clock.Reference([&] { tree = json_tokener_parse(text.c_str()); });
    theirs = HeapInUse() - before;
    state.PauseTiming();
    json_object_put(tree);
    SettleHeap();
    state.ResumeTiming();
  }
  RValue_Free(&argument);
  clock.Report(state);
  state.counters["mem_ratio"] = theirs > 0 ? ours / theirs : 0;
  state.counters["ours_peak_MiB"] = ours / (1 << 20);
  state.counters["jsonc_MiB"] = theirs / (1 << 20);
  state.counters["ours_ms"] = 1000 * clock.ProjectSeconds() / double(state.iterations());
  state.counters["jsonc_ms"] = 1000 * clock.ReferenceSeconds() / double(state.iterations());
}
BENCHMARK(BM_JsonParseLongArray)->Unit(benchmark::kMillisecond)->Iterations(1);

// A document of nested empty Arrays ({"a":[[[[]]],[[[]]],...]}) or of nested
// empty objects ({"a":[{"b":{"c":{}}},...]}) of about 4 MB.
std::string NestedEmpty(bool objects) {
  const std::string unit = objects ? "{\"b\":{\"c\":{}}}" : "[[[[]]]]";
  std::string text = "{\"a\":[";
  while (text.size() < (4u << 20)) text += unit + ",";
  return text + unit + "]}";
}

// The heap JSON.parse holds when it returns (a parse only grows, so this is
// its peak: every value it made) per byte of text, against json-c's tree of
// the same text ("mem_ratio": ours over json-c's). Arg 0: Arrays, 1: objects.
// Run it alone (--benchmark_filter=NestedEmpty) for figures untouched by the
// objects earlier benchmarks leave pooled.
void BM_JsonParseNestedEmpty(benchmark::State& state) {
  if (!ScriptObjectsReady()) return state.SkipWithError("the game did not load");
  const std::string text = NestedEmpty(state.range(0) != 0);
  RValue argument;
  RValue_InitString(&argument, text.c_str());
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    SettleHeap();
    double before = HeapInUse();
    RValue parsed = ScriptParse(&argument);
    ours = HeapInUse() - before;
    if (RValue_Kind(&parsed) != VALUE_OBJECT) {
      RValue_Free(&argument);
      return state.SkipWithError("JSON.parse refused the text");
    }
    before = HeapInUse();
    json_object* tree = json_tokener_parse(text.c_str());
    theirs = HeapInUse() - before;
    state.PauseTiming();
    json_object_put(tree);
    RValue_Free(&parsed);
    state.ResumeTiming();
  }
  RValue_Free(&argument);
  const double bytes = double(text.size());
  state.counters["mem_ratio"] = theirs > 0 ? ours / theirs : 0;
  state.counters["ours_per_byte"] = ours / bytes;
  state.counters["jsonc_per_byte"] = theirs / bytes;
}
BENCHMARK(BM_JsonParseNestedEmpty)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same documents through json_decode (its maps and lists, read straight
// from the text): the heap they hold per byte of text against json-c's tree.
void BM_JsonDecodeNestedEmpty(benchmark::State& state) {
  const std::string text = NestedEmpty(state.range(0) != 0);
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    SettleHeap();
    double before = HeapInUse();
    int32_t map = Json_Decode(text.c_str());
    ours = HeapInUse() - before;
    if (map < 0) return state.SkipWithError("json_decode refused the text");
    before = HeapInUse();
    json_object* tree = json_tokener_parse(text.c_str());
    theirs = HeapInUse() - before;
    state.PauseTiming();
    json_object_put(tree);
    DS_DestroyMapAt(map);
    state.ResumeTiming();
  }
  const double bytes = double(text.size());
  state.counters["mem_ratio"] = theirs > 0 ? ours / theirs : 0;
  state.counters["ours_per_byte"] = ours / bytes;
  state.counters["jsonc_per_byte"] = theirs / bytes;
}
BENCHMARK(BM_JsonDecodeNestedEmpty)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
