// RobinHoodMap against std::unordered_map: insertion, hits and misses from a
// thousand to a million keys. Read the ratio of the pairs, not the times.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Platform/RobinHoodMap.h"
#include "RatioPairs.h"

namespace {

// n distinct keys, then n more distinct keys that are not among them.
struct KeySet {
  // No key occurs twice within a list or in both, so looking up `absent` in a map filled from
  // `present` misses each time.
  std::vector<int32_t> present, absent;
};

// Builds the keys once per size and shares them, so both sides of a pair work on the same data.
// The returned reference stays valid as the cache grows, because std::unordered_map does not move
// its elements on a rehash.
const KeySet& Keys(int64_t n) {
  static std::unordered_map<int64_t, KeySet> cache;
  auto it = cache.find(n);
  if (it != cache.end()) return it->second;
  KeySet& keys = cache[n];
  std::mt19937 rng{uint32_t(n)};
  std::unordered_set<int32_t> seen;
  // Loops on the size reached, not on the draws made, since a repeated number is skipped.
  while (int64_t(keys.present.size()) < n) {
    int32_t k = int32_t(rng());
    if (seen.insert(k).second) keys.present.push_back(k);
  }
  // `seen` still holds the present keys, which is what keeps the two lists apart.
  while (int64_t(keys.absent.size()) < n) {
    int32_t k = int32_t(rng());
    if (seen.insert(k).second) keys.absent.push_back(k);
  }
  return keys;
}

void BM_RobinHood_Insert(benchmark::State& state) {
  const KeySet& keys = Keys(state.range(0));
  for (auto _ : state) {
    // Created inside the timed loop, so construction and destruction count along with the
    // insertions; the reference does the same.
    RobinHoodMap<int32_t, int32_t> map(8, -1);
    for (int32_t k : keys.present) map.Insert(k, k);
    benchmark::DoNotOptimize(map.count);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_StdUnordered_Insert(benchmark::State& state) {
  const KeySet& keys = Keys(state.range(0));
  for (auto _ : state) {
    std::unordered_map<int32_t, int32_t> map;
    for (int32_t k : keys.present) map[k] = k;
    benchmark::DoNotOptimize(map.size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The flag selects the keys to probe; filling the map stays outside the timed loop.
template <bool kHit>
void BM_RobinHood_Find(benchmark::State& state) {
  const KeySet& keys = Keys(state.range(0));
  RobinHoodMap<int32_t, int32_t> map(8, -1);
  for (int32_t k : keys.present) map.Insert(k, k);
  const std::vector<int32_t>& probe = kHit ? keys.present : keys.absent;
  for (auto _ : state) {
    int64_t sum = 0;
    for (int32_t k : probe) sum += map.Find(k);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <bool kHit>
void BM_StdUnordered_Find(benchmark::State& state) {
  const KeySet& keys = Keys(state.range(0));
  std::unordered_map<int32_t, int32_t> map;
  for (int32_t k : keys.present) map[k] = k;
  const std::vector<int32_t>& probe = kHit ? keys.present : keys.absent;
  for (auto _ : state) {
    int64_t sum = 0;
    for (int32_t k : probe) {
      auto it = map.find(k);
      // A miss adds -1, matching the -1 given to the RobinHoodMap, so both sides do a comparable
      // sum.
      sum += it == map.end() ? -1 : it->second;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Names like the variable names a game registers.
const std::vector<std::string>& Names(int64_t n) {
  static std::unordered_map<int64_t, std::vector<std::string>> cache;
  // Creates an empty list for a new size, which the test below then fills once.
  auto& names = cache[n];
  if (names.empty()) {
    char text[32];
    for (int64_t i = 0; i < n; ++i) {
      // Gives obj_var_0, obj_var_7919, obj_var_15838 and so on. At 100,000 names the longest has
      // 17 characters, well within the buffer.
      snprintf(text, sizeof text, "obj_var_%lld", static_cast<long long>(i * 7919));
      names.emplace_back(text);
    }
  }
  return names;
}

void BM_RobinHood_StringHit(benchmark::State& state) {
  const auto& names = Names(state.range(0));
  // The keys point into the strings of the static cache, which outlive this map.
  RobinHoodMap<const char*, int32_t> map(128, -1);
  for (size_t i = 0; i < names.size(); ++i) map.Insert(names[i].c_str(), int32_t(i));
  std::vector<std::string> probes(names);  // other pointers, same texts
  for (auto _ : state) {
    int64_t sum = 0;
    for (const auto& s : probes) sum += map.Find(s.c_str());
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_StdUnordered_StringHit(benchmark::State& state) {
  const auto& names = Names(state.range(0));
  std::unordered_map<std::string_view, int32_t> map;
  for (size_t i = 0; i < names.size(); ++i) map[names[i]] = int32_t(i);
  std::vector<std::string> probes(names);
  for (auto _ : state) {
    int64_t sum = 0;
    // Building the view from c_str() measures the length anew, so this side also starts from a
    // bare C string. The result is used without a check for end(), which holds because each probe
    // is a copy of an inserted name.
    for (const auto& s : probes) sum += map.find(std::string_view(s.c_str()))->second;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Each project benchmark against its reference (the "ratio" column).
ZQ_RATIO_PAIR("BM_RobinHood_Insert", "BM_StdUnordered_Insert");
// These are the names given with Name() at registration below, not those of the template
// functions; both places must agree.
ZQ_RATIO_PAIR("BM_RobinHood_Hit", "BM_StdUnordered_Hit");
ZQ_RATIO_PAIR("BM_RobinHood_Miss", "BM_StdUnordered_Miss");
ZQ_RATIO_PAIR("BM_RobinHood_StringHit", "BM_StdUnordered_StringHit");

}  // namespace

// The multiplier of 10 yields 1,000, 10,000, 100,000 and 1,000,000 keys.
BENCHMARK(BM_RobinHood_Insert)->RangeMultiplier(10)->Range(1000, 1000000);
BENCHMARK(BM_StdUnordered_Insert)->RangeMultiplier(10)->Range(1000, 1000000);
BENCHMARK(BM_RobinHood_Find<true>)->Name("BM_RobinHood_Hit")->RangeMultiplier(10)->Range(1000, 1000000);
BENCHMARK(BM_StdUnordered_Find<true>)->Name("BM_StdUnordered_Hit")->RangeMultiplier(10)->Range(1000, 1000000);
BENCHMARK(BM_RobinHood_Find<false>)->Name("BM_RobinHood_Miss")->RangeMultiplier(10)->Range(1000, 1000000);
BENCHMARK(BM_StdUnordered_Find<false>)->Name("BM_StdUnordered_Miss")->RangeMultiplier(10)->Range(1000, 1000000);
// The string pairs stop at 100,000 names.
BENCHMARK(BM_RobinHood_StringHit)->RangeMultiplier(10)->Range(1000, 100000);
BENCHMARK(BM_StdUnordered_StringHit)->RangeMultiplier(10)->Range(1000, 100000);
