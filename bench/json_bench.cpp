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
#include <benchmark/benchmark.h>
#include <json-c/json.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "Function/Json_Routines.h"
#include "Platform/MemoryManager.h"
#include "RatioClock.h"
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

}  // namespace
