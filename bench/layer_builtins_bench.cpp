// The layer built-ins per call, through their handlers with script values,
// against plain C++ doing the same work in the same run: read each Builtin_*
// figure against its Ref_* partner.
//   tilemap_set on a 64 x 64 map            vs  a bounds-checked store into a
//                                               std::vector of cells
//   tilemap_get on the same map             vs  the bounds-checked load
//   layer_get_id by name, 1,000 layers      vs  std::unordered_map of
//                                               lower-cased names (the key
//                                               lower-cased per call)
// The map's tile set index names no tile set, so tilemap_set makes no index check.
#include <benchmark/benchmark.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "Javascript/RValue.h"
#include "RatioPairs.h"
#include "Room/Layer_Builtins.h"
#include "Room/Room_Layers.h"
#include "Room/Room_Main.h"
#include "Runner/GameData_State.h"

namespace {

constexpr int32_t kSide = 64;
constexpr int32_t kLayers = 1000;

struct Setup {
  Setup() {
    g_Header.version2 = true;
    Layer_SystemInit();
  }
};
const Setup g_setup;

struct MapRoom {
  CRoom room;
  int32_t map = -1;
  MapRoom() {
    g_RunRoom = &room;
    CLayer* layer = Layer_Create(&room, 0, "Ground");
    auto* e = Layer_NewTilemapElement();
    Layer_TilemapAllocCells(e, kSide, kSide, "bench");
    map = Layer_AddElement(&room, layer, e, true);
  }
  ~MapRoom() {
    Layer_ClearRoom(&room);
    g_RunRoom = nullptr;
  }
};

void BM_Builtin_TilemapSet(benchmark::State& state) {
  MapRoom r;
  RValue args[4], result;
  RValue_MakeReal(&args[0], r.map);
  RValue_MakeReal(&result, 0);
  int32_t k = 0;
  for (auto _ : state) {
    RValue_MakeReal(&args[1], k & 7);
    RValue_MakeReal(&args[2], k % kSide);
    RValue_MakeReal(&args[3], (k / kSide) % kSide);
    F_TilemapSet(result, nullptr, nullptr, 4, args);
    benchmark::DoNotOptimize(result.val);
    ++k;
  }
}
BENCHMARK(BM_Builtin_TilemapSet);

void BM_Ref_TilemapSet(benchmark::State& state) {
  std::vector<uint32_t> cells(size_t(kSide) * kSide);
  int32_t k = 0;
  for (auto _ : state) {
    double data = k & 7, x = k % kSide, y = (k / kSide) % kSide;
    benchmark::DoNotOptimize(data);
    benchmark::DoNotOptimize(x);
    benchmark::DoNotOptimize(y);
    int32_t cx = int32_t(x), cy = int32_t(y);
    bool stored = cx >= 0 && cy >= 0 && cx < kSide && cy < kSide;
    if (stored) cells[size_t(cy) * kSide + size_t(cx)] = uint32_t(int32_t(data));
    benchmark::DoNotOptimize(stored);
    ++k;
  }
  benchmark::DoNotOptimize(cells.data());
}
BENCHMARK(BM_Ref_TilemapSet);

void BM_Builtin_TilemapGet(benchmark::State& state) {
  MapRoom r;
  RValue args[3], result;
  RValue_MakeReal(&args[0], r.map);
  RValue_MakeReal(&result, 0);
  int32_t k = 0;
  for (auto _ : state) {
    RValue_MakeReal(&args[1], k % kSide);
    RValue_MakeReal(&args[2], (k / kSide) % kSide);
    F_TilemapGet(result, nullptr, nullptr, 3, args);
    benchmark::DoNotOptimize(result.val);
    ++k;
  }
}
BENCHMARK(BM_Builtin_TilemapGet);

void BM_Ref_TilemapGet(benchmark::State& state) {
  std::vector<uint32_t> cells(size_t(kSide) * kSide, 5);
  int32_t k = 0;
  for (auto _ : state) {
    double x = k % kSide, y = (k / kSide) % kSide;
    benchmark::DoNotOptimize(x);
    benchmark::DoNotOptimize(y);
    int32_t cx = int32_t(x), cy = int32_t(y);
    double out = -1;
    if (cx >= 0 && cy >= 0 && cx < kSide && cy < kSide) out = cells[size_t(cy) * kSide + size_t(cx)];
    benchmark::DoNotOptimize(out);
    ++k;
  }
}
BENCHMARK(BM_Ref_TilemapGet);

std::string LayerName(int32_t i) {
  char name[32];
  snprintf(name, sizeof name, "Layer_%04d", i);
  return name;
}

// Looks up the layer at position range(0) of the list (0 front, 999 back).
void BM_Builtin_LayerGetIdByName(benchmark::State& state) {
  CRoom room;
  g_RunRoom = &room;
  for (int32_t i = 0; i < kLayers; ++i) Layer_Create(&room, i, LayerName(i).c_str());
  RValue arg, result;
  RValue_InitString(&arg, LayerName(int32_t(state.range(0))).c_str());
  RValue_MakeReal(&result, 0);
  for (auto _ : state) {
    F_LayerGetId(result, nullptr, nullptr, 1, &arg);
    benchmark::DoNotOptimize(result.val);
  }
  RValue_Free(&arg);
  Layer_ClearRoom(&room);
  g_RunRoom = nullptr;
}
BENCHMARK(BM_Builtin_LayerGetIdByName)->Arg(0)->Arg(kLayers / 2)->Arg(kLayers - 1);

void BM_Ref_LayerGetIdByName(benchmark::State& state) {
  std::unordered_map<std::string, int32_t> byName;
  for (int32_t i = 0; i < kLayers; ++i) {
    std::string key = LayerName(i);
    for (char& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
    byName.emplace(key, i + 1);
  }
  const std::string wanted = LayerName(int32_t(state.range(0)));
  for (auto _ : state) {
    std::string key = wanted;
    for (char& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
    auto it = byName.find(key);
    double id = it != byName.end() ? it->second : -1;
    benchmark::DoNotOptimize(id);
  }
}
BENCHMARK(BM_Ref_LayerGetIdByName)->Arg(0)->Arg(kLayers / 2)->Arg(kLayers - 1);

// Each project benchmark against its reference (the "ratio" column).
ZQ_RATIO_PAIR("BM_Builtin_TilemapSet", "BM_Ref_TilemapSet");
ZQ_RATIO_PAIR("BM_Builtin_TilemapGet", "BM_Ref_TilemapGet");
ZQ_RATIO_PAIR("BM_Builtin_LayerGetIdByName", "BM_Ref_LayerGetIdByName");

}  // namespace
