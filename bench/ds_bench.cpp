// Data structures against the standard containers: map add, find and delete
// (CDS_Map against std::unordered_map), list add, find and sort (CDS_List
// against std::vector and std::stable_sort), and the text form's write and
// read against hex coding the same bytes alone. Read the ratio of each pair.
//
// Both sides hold the same records: a structure stores each key and value as
// a 16-byte value record (payload, flags, kind), so the references keep value
// records too (a vector of them, a hash map from a number key record to a
// value record), not bare doubles of half the size.
//
// The declared pairs make, fill and destroy a structure in each iteration and
// time the two sides in separate runs; the *Ratio benchmarks time only the
// adds (or finds), both sides back to back in the same iteration, and report
// the ratio as a counter, which holds better on a busy machine. The map walks
// (ds_map_find_next from the first key to the last, number and string keys)
// run at two sizes against following the element chain directly: a flat ratio
// across sizes means the walk is linear.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "Platform/MemoryManager.h"
#include "RatioClock.h"
#include "RatioPairs.h"
#include "Support/MemoryStream.h"
#include "Support/Support_Data_Structures.h"

namespace {

// The runner's allocator set-up: small blocks come from the pools, and the C
// heap keeps what it is given back and serves blocks below 4 MiB itself (as
// the runner's graphics set-up makes it do). With glibc's defaults a block of
// a few hundred KiB freed at the top of the heap goes back to the kernel and
// is faulted in again by the next iteration, or not, depending on what ran
// before: the list pair then measured page faults (18x one run, 8x the next).
const bool kPools = [] {
  MemoryManager_Init();
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  return true;
}();

RValue Number(double d) {
  RValue v;
  RValue_MakeReal(&v, d);
  return v;
}

// The reference map's key: a number's value record, hashed by its number and
// equal when kind and number are (std::hash<double>'s work on the same record).
struct RecordHash {
  size_t operator()(const RValue& k) const noexcept { return std::hash<double>{}(k.val); }
};
struct RecordEqual {
  bool operator()(const RValue& a, const RValue& b) const noexcept { return a.kind == b.kind && a.val == b.val; }
};
using ReferenceMap = std::unordered_map<RValue, RValue, RecordHash, RecordEqual>;

std::vector<double> Keys(int64_t n) {
  std::vector<double> keys;
  std::mt19937 rng{uint32_t(n)};
  for (int64_t i = 0; i < n; ++i) keys.push_back(double(rng()));
  return keys;
}

void BM_MapAdd(benchmark::State& state) {
  std::vector<double> keys = Keys(state.range(0));
  for (auto _ : state) {
    CDS_Map map;
    for (double k : keys) {
      RValue key = Number(k), value = Number(1);
      map.Add(&key, &value);
    }
    benchmark::DoNotOptimize(map.Size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MapAdd)->Arg(1000)->Arg(10000)->Arg(100000);

void BM_MapAdd_Reference(benchmark::State& state) {
  std::vector<double> keys = Keys(state.range(0));
  for (auto _ : state) {
    ReferenceMap map;
    for (double k : keys) map.emplace(Number(k), Number(1));
    benchmark::DoNotOptimize(map.size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MapAdd_Reference)->Arg(1000)->Arg(10000)->Arg(100000);

void BM_MapFind(benchmark::State& state) {
  std::vector<double> keys = Keys(state.range(0));
  CDS_Map map;
  for (double k : keys) {
    RValue key = Number(k), value = Number(1);
    map.Add(&key, &value);
  }
  for (auto _ : state)
    for (double k : keys) {
      RValue key = Number(k);
      benchmark::DoNotOptimize(map.Find(&key));
    }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MapFind)->Arg(1000)->Arg(10000)->Arg(100000);

void BM_MapFind_Reference(benchmark::State& state) {
  std::vector<double> keys = Keys(state.range(0));
  ReferenceMap map;
  for (double k : keys) map.emplace(Number(k), Number(1));
  for (auto _ : state)
    for (double k : keys) benchmark::DoNotOptimize(map.find(Number(k)));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MapFind_Reference)->Arg(1000)->Arg(10000)->Arg(100000);

void BM_MapDelete(benchmark::State& state) {
  std::vector<double> keys = Keys(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto* map = new CDS_Map();
    for (double k : keys) {
      RValue key = Number(k), value = Number(1);
      map->Add(&key, &value);
    }
    state.ResumeTiming();
    for (double k : keys) {
      RValue key = Number(k);
      map->Delete(&key);
    }
    state.PauseTiming();
    delete map;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MapDelete)->Arg(1000)->Arg(10000)->Arg(100000);

void BM_MapDelete_Reference(benchmark::State& state) {
  std::vector<double> keys = Keys(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto* map = new ReferenceMap();
    for (double k : keys) map->emplace(Number(k), Number(1));
    state.ResumeTiming();
    for (double k : keys) map->erase(Number(k));
    state.PauseTiming();
    delete map;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MapDelete_Reference)->Arg(1000)->Arg(10000)->Arg(100000);

constexpr int kListSize = 10000;

void BM_ListAdd(benchmark::State& state) {
  for (auto _ : state) {
    CDS_List list;
    for (int i = 0; i < kListSize; ++i) {
      RValue v = Number(i);
      list.Add(&v);
    }
    benchmark::DoNotOptimize(list.items);
  }
  state.SetItemsProcessed(state.iterations() * kListSize);
}
BENCHMARK(BM_ListAdd);

void BM_ListAdd_Reference(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<RValue> list;
    for (int i = 0; i < kListSize; ++i) list.push_back(Number(i));
    benchmark::DoNotOptimize(list.data());
  }
  state.SetItemsProcessed(state.iterations() * kListSize);
}
BENCHMARK(BM_ListAdd_Reference);

void BM_ListFind(benchmark::State& state) {
  CDS_List list;
  for (int i = 0; i < kListSize; ++i) {
    RValue v = Number(i);
    list.Add(&v);
  }
  RValue last = Number(kListSize - 1);
  for (auto _ : state) benchmark::DoNotOptimize(list.FindIndex(&last));
  state.SetItemsProcessed(state.iterations() * kListSize);
}
BENCHMARK(BM_ListFind);

// The first record holding the number x.
int64_t FindRecord(const std::vector<RValue>& list, double x) {
  auto at = std::find_if(list.begin(), list.end(), [x](const RValue& v) { return v.kind == VALUE_REAL && v.val == x; });
  return at - list.begin();
}

void BM_ListFind_Reference(benchmark::State& state) {
  std::vector<RValue> list;
  for (int i = 0; i < kListSize; ++i) list.push_back(Number(i));
  for (auto _ : state) benchmark::DoNotOptimize(FindRecord(list, kListSize - 1.0));
  state.SetItemsProcessed(state.iterations() * kListSize);
}
BENCHMARK(BM_ListFind_Reference);

void BM_ListSort(benchmark::State& state) {
  std::vector<double> keys = Keys(kListSize);
  CDS_List list;
  for (auto _ : state) {
    state.PauseTiming();
    list.Clear();
    for (double k : keys) {
      RValue v = Number(k);
      list.Add(&v);
    }
    state.ResumeTiming();
    list.Sort(true);
  }
  state.SetItemsProcessed(state.iterations() * kListSize);
}
BENCHMARK(BM_ListSort);

void BM_ListSort_Reference(benchmark::State& state) {
  std::vector<RValue> records;
  for (double k : Keys(kListSize)) records.push_back(Number(k));
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<RValue> list = records;
    state.ResumeTiming();
    std::stable_sort(list.begin(), list.end(), [](const RValue& a, const RValue& b) { return a.val < b.val; });
  }
  state.SetItemsProcessed(state.iterations() * kListSize);
}
BENCHMARK(BM_ListSort_Reference);

CDS_List* TextList() {
  static CDS_List* list = [] {
    auto* l = new CDS_List();
    for (double k : Keys(kListSize)) {
      RValue v = Number(k);
      l->Add(&v);
    }
    return l;
  }();
  return list;
}

void BM_TextWrite(benchmark::State& state) {
  CDS_List* list = TextList();
  int64_t bytes = 0;
  for (auto _ : state) {
    char* text = list->Write();
    bytes += int64_t(strlen(text)) / 2;
    MemFree(text);
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_TextWrite);

void BM_TextRead(benchmark::State& state) {
  char* text = TextList()->Write();
  CDS_List list;
  for (auto _ : state) list.Read(text, false);
  state.SetBytesProcessed(state.iterations() * int64_t(strlen(text)) / 2);
  MemFree(text);
}
BENCHMARK(BM_TextRead);

// Hex coding the same number of bytes, without the structure: to text (the
// write's reference) and back (the read's).
void TextHex(benchmark::State& state, bool toText) {
  char* text = TextList()->Write();
  MemoryStream stream;
  stream.FromHex(text);
  stream.position = stream.size;
  for (auto _ : state) {
    if (toText) {
      char* hex = stream.ToHex();
      benchmark::DoNotOptimize(hex);
      MemFree(hex);
    } else {
      MemoryStream back;
      back.FromHex(text);
      benchmark::DoNotOptimize(back.size);
    }
  }
  state.SetBytesProcessed(state.iterations() * stream.size);
  MemFree(text);
}
void BM_TextToHex_Reference(benchmark::State& state) { TextHex(state, true); }
void BM_TextFromHex_Reference(benchmark::State& state) { TextHex(state, false); }
BENCHMARK(BM_TextToHex_Reference);
BENCHMARK(BM_TextFromHex_Reference);

// ---- Ratios in one run ----------------------------------------------------------------

void BM_ListAddRatio(benchmark::State& state) {
  RatioClock clock;
  for (auto _ : state) {
    CDS_List list;
    clock.Project([&] {
      for (int i = 0; i < kListSize; ++i) {
        RValue v = Number(i);
        list.Add(&v);
      }
    });
    benchmark::DoNotOptimize(list.items);
    std::vector<RValue> reference;
    clock.Reference([&] {
      for (int i = 0; i < kListSize; ++i) reference.push_back(Number(i));
    });
    benchmark::DoNotOptimize(reference.data());
  }
  clock.Report(state);
  state.SetItemsProcessed(state.iterations() * kListSize);
}
BENCHMARK(BM_ListAddRatio);

void BM_ListFindRatio(benchmark::State& state) {
  CDS_List list;
  std::vector<RValue> reference;
  for (int i = 0; i < kListSize; ++i) {
    RValue v = Number(i);
    list.Add(&v);
    reference.push_back(v);
  }
  RValue last = Number(kListSize - 1);
  RatioClock clock;
  for (auto _ : state) {
    clock.Project([&] { benchmark::DoNotOptimize(list.FindIndex(&last)); });
    clock.Reference([&] { benchmark::DoNotOptimize(FindRecord(reference, kListSize - 1.0)); });
  }
  clock.Report(state);
  state.SetItemsProcessed(state.iterations() * kListSize);
}
BENCHMARK(BM_ListFindRatio);

void BM_MapAddRatio(benchmark::State& state) {
  std::vector<double> keys = Keys(state.range(0));
  RatioClock clock;
  for (auto _ : state) {
    auto* map = new CDS_Map();
    clock.Project([&] {
      for (double k : keys) {
        RValue key = Number(k), value = Number(1);
        map->Add(&key, &value);
      }
    });
    auto* reference = new ReferenceMap();
    clock.Reference([&] {
      for (double k : keys) reference->emplace(Number(k), Number(1));
    });
    state.PauseTiming();
    delete map;
    delete reference;
    state.ResumeTiming();
  }
  clock.Report(state);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MapAddRatio)->Arg(1000)->Arg(10000)->Arg(100000);

// find_first, then find_next until the end, against following the chain.
void MapWalk(benchmark::State& state, bool strings) {
  const int64_t n = state.range(0);
  CDS_Map map;
  for (double k : Keys(n)) {
    RValue key, value = Number(1);
    if (strings) {
      RValue_InitString(&key, ("key " + std::to_string(k)).c_str());
    } else {
      key = Number(k);
    }
    map.Add(&key, &value);
    RValue_Free(&key);
  }
  RatioClock clock;
  for (auto _ : state) {
    int64_t steps = 0;
    clock.Project([&] {
      for (DSMapElement* e = map.FindFirst(); e != nullptr; e = map.FindNext(&e->key)) ++steps;
    });
    clock.Reference([&] {
      for (DSMapElement* e = map.FindFirst(); e != nullptr; e = map.Next(e)) benchmark::DoNotOptimize(++steps);
    });
  }
  clock.Report(state);
  state.SetItemsProcessed(state.iterations() * n);
}
void BM_MapWalkNumbers(benchmark::State& state) { MapWalk(state, false); }
void BM_MapWalkStrings(benchmark::State& state) { MapWalk(state, true); }
BENCHMARK(BM_MapWalkNumbers)->Arg(1000)->Arg(10000);
BENCHMARK(BM_MapWalkStrings)->Arg(1000)->Arg(10000);

// Each project benchmark against its reference (the "ratio" column).
ZQ_RATIO_PAIR("BM_MapAdd", "BM_MapAdd_Reference");
ZQ_RATIO_PAIR("BM_MapFind", "BM_MapFind_Reference");
ZQ_RATIO_PAIR("BM_MapDelete", "BM_MapDelete_Reference");
ZQ_RATIO_PAIR("BM_ListAdd", "BM_ListAdd_Reference");
ZQ_RATIO_PAIR("BM_ListFind", "BM_ListFind_Reference");
ZQ_RATIO_PAIR("BM_ListSort", "BM_ListSort_Reference");
ZQ_RATIO_PAIR("BM_TextWrite", "BM_TextToHex_Reference");
ZQ_RATIO_PAIR("BM_TextRead", "BM_TextFromHex_Reference");

}  // namespace
