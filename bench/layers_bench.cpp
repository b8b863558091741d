// The layer system against plain C++ containers doing the same bookkeeping in
// the same run: read each Layer_* figure against its Ref_* partner.
//   Layer map insert + lookup by id         vs  std::unordered_map, both made
//                                               fresh (cold) and both emptied
//                                               and refilled (warm, as a room's
//                                               maps are between rooms)
//   Layer_PlaceInstance of 10,000 instances vs  std::map of depth -> vector
//                                               plus an id index
//   depth changes of 10,000 instances       vs  moving them between the sets
//                                               of a std::map of depth -> set
//   building a room of 100,000 tiles        vs  decoding the records into a
//                                               vector plus an id index
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Javascript/Instance.h"
#include "RatioPairs.h"
#include "Room/Room_Layers.h"
#include "Room/Room_Main.h"
#include "Runner/GameData_State.h"

namespace {

// With depths handed out in rotation, 10,000 instances over 100 depths make 100 instances share
// each depth, so layers are shared rather than one per instance.
constexpr int32_t kInstances = 10000;
constexpr int32_t kDepths = 100;

// Runs as a namespace-scope constructor, before main starts any benchmark, so every room below is
// made after the version flag is set and Layer_SystemInit has been called.
struct Setup {
  Setup() {
    g_Header.version2 = true;
    Layer_SystemInit();
  }
};
const Setup g_setup;

// The caller owns the instances and hands them back to FreeInstances. Ids run on from
// INSTANCE_ID_FIRST without gaps, and depths cycle through 0, 10, ... 990: instance 257 gets (257
// % 100) * 10 = 570. Neighbours in the list therefore always differ in depth.
std::vector<CInstance*> MakeInstances() {
  std::vector<CInstance*> out;
  for (int32_t i = 0; i < kInstances; ++i) {
    auto* instance = new CInstance(float(i), 0, INSTANCE_ID_FIRST + i, -1, false);
    instance->i_depth = float((i % kDepths) * 10);
    out.push_back(instance);
  }
  return out;
}

void FreeInstances(std::vector<CInstance*>& instances) {
  for (CInstance* i : instances) delete i;
  instances.clear();
}

// ---- The id maps ----------------------------------------------------------------------------

void BM_Layer_MapInsertLookup(benchmark::State& state) {
  const int32_t n = int32_t(state.range(0));
  for (auto _ : state) {
    // Made inside the timed loop, so constructing and destroying the map count towards the cold
    // figure.
    RobinHoodMap<int32_t, CLayerElementBase*> map(128);
    // The pointers are made-up numbers that are stored and summed but must not be dereferenced.
    // The + 1 keeps id 0 from being stored as null: id 0 gives 64, id 127 gives 8192.
    for (int32_t id = 0; id < n; ++id) map.Insert(id, reinterpret_cast<CLayerElementBase*>(uintptr_t(id + 1) * 64));
    uintptr_t sum = 0;
    // Twice as many ids are looked up as were inserted, so half the lookups miss: with n = 128,
    // ids 128 to 255 are absent.
    for (int32_t id = 0; id < 2 * n; ++id) sum += reinterpret_cast<uintptr_t>(map.Find(id));
    benchmark::DoNotOptimize(sum);
  }
  // One item stands for one insert and two lookups, not for a single map operation.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Ref_MapInsertLookup(benchmark::State& state) {
  const int32_t n = int32_t(state.range(0));
  for (auto _ : state) {
    std::unordered_map<int32_t, CLayerElementBase*> map;
    for (int32_t id = 0; id < n; ++id) map[id] = reinterpret_cast<CLayerElementBase*>(uintptr_t(id + 1) * 64);
    uintptr_t sum = 0;
    for (int32_t id = 0; id < 2 * n; ++id) {
      // Uses find, because operator[] would insert each missing id and double the map during the
      // lookup half.
      auto it = map.find(id);
      sum += it != map.end() ? reinterpret_cast<uintptr_t>(it->second) : 0;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Layer_MapInsertLookupWarm(benchmark::State& state) {
  const int32_t n = int32_t(state.range(0));
  // Lives across iterations, and each round starts by emptying it. Just the first round fills a
  // map that has held nothing before.
  RobinHoodMap<int32_t, CLayerElementBase*> map(128);
  for (auto _ : state) {
    map.Clear();
    for (int32_t id = 0; id < n; ++id) map.Insert(id, reinterpret_cast<CLayerElementBase*>(uintptr_t(id + 1) * 64));
    uintptr_t sum = 0;
    for (int32_t id = 0; id < 2 * n; ++id) sum += reinterpret_cast<uintptr_t>(map.Find(id));
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Ref_MapInsertLookupWarm(benchmark::State& state) {
  const int32_t n = int32_t(state.range(0));
  std::unordered_map<int32_t, CLayerElementBase*> map;
  for (auto _ : state) {
    map.clear();
    for (int32_t id = 0; id < n; ++id) map[id] = reinterpret_cast<CLayerElementBase*>(uintptr_t(id + 1) * 64);
    uintptr_t sum = 0;
    for (int32_t id = 0; id < 2 * n; ++id) {
      auto it = map.find(id);
      sum += it != map.end() ? reinterpret_cast<uintptr_t>(it->second) : 0;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// ---- Placing instances ----------------------------------------------------------------------

void BM_Layer_PlaceInstances(benchmark::State& state) {
  std::vector<CInstance*> instances = MakeInstances();
  for (auto _ : state) {
    // A new room each round, so every round starts with no layers and has to make them as the
    // first instance of each depth arrives.
    CRoom room;
    for (CInstance* i : instances) Layer_PlaceInstance(&room, i);
    benchmark::DoNotOptimize(room.layers.count);
    state.PauseTiming();
    // The instances outlive this room and are placed in another one next round, so they are taken
    // off their layers before the room is destroyed. The removal is left out of the timing.
    for (CInstance* i : instances) Layer_RemoveInstanceFromItsLayer(&room, i);
    state.ResumeTiming();
  }
  FreeInstances(instances);
  state.SetItemsProcessed(state.iterations() * kInstances);
}

void BM_Ref_PlaceInstances(benchmark::State& state) {
  std::vector<CInstance*> instances = MakeInstances();
  for (auto _ : state) {
    std::map<int32_t, std::vector<CInstance*>> byDepth;
    std::unordered_map<int32_t, CInstance*> byId;
    for (CInstance* i : instances) {
      // The depths are whole numbers, so the cast to an integer key loses nothing and no two
      // depths merge.
      byDepth[int32_t(i->i_depth)].push_back(i);
      byId[i->i_id] = i;
    }
    benchmark::DoNotOptimize(byDepth.size());
    benchmark::DoNotOptimize(byId.size());
  }
  FreeInstances(instances);
  state.SetItemsProcessed(state.iterations() * kInstances);
}

// Every instance moves 50 deeper and back again: off its shared layer onto
// another one each time.
void BM_Layer_DepthChanges(benchmark::State& state) {
  std::vector<CInstance*> instances = MakeInstances();
  CRoom room;
  for (CInstance* i : instances) Layer_PlaceInstance(&room, i);
  // A multiple of the depth spacing, so most moves land on a depth already in use. Depths 0 to 990
  // become 50 to 1040: 0 to 40 lose all their instances and 1000 to 1040 are new, and the next
  // pass reverses this. The sums are exact in float, so depths do not drift however many passes
  // run.
  float step = 50;
  for (auto _ : state) {
    for (CInstance* i : instances) {
      // The new depth is stored first because the call receives just the room and the instance,
      // with no depth argument.
      i->i_depth += step;
      Layer_InstanceDepthChanged(&room, i);
    }
    step = -step;
  }
  benchmark::DoNotOptimize(room.layers.count);
  // The room is still alive when the instances are deleted, so they come off its layers first.
  for (CInstance* i : instances) Layer_RemoveInstanceFromItsLayer(&room, i);
  FreeInstances(instances);
  state.SetItemsProcessed(state.iterations() * kInstances);
}

void BM_Ref_DepthChanges(benchmark::State& state) {
  std::vector<CInstance*> instances = MakeInstances();
  std::map<int32_t, std::unordered_set<CInstance*>> byDepth;
  for (CInstance* i : instances) byDepth[int32_t(i->i_depth)].insert(i);
  float step = 50;
  for (auto _ : state) {
    for (CInstance* i : instances) {
      // Looked up before i_depth changes, since the set is filed under the old depth. The find
      // cannot fail: each instance is always in the set its current depth names.
      auto from = byDepth.find(int32_t(i->i_depth));
      from->second.erase(i);
      // Dropping emptied sets keeps the map to depths in use. Each pass empties five sets and
      // creates five.
      if (from->second.empty()) byDepth.erase(from);
      i->i_depth += step;
      byDepth[int32_t(i->i_depth)].insert(i);
    }
    step = -step;
  }
  benchmark::DoNotOptimize(byDepth.size());
  FreeInstances(instances);
  state.SetItemsProcessed(state.iterations() * kInstances);
}

// ---- Building a room -----------------------------------------------------------------------

constexpr uint32_t kTiles = 100000;

// An image holding one asset layer of kTiles legacy tile records.
std::vector<uint8_t> TileImage() {
  // Offsets from the start of the image. The tile list is a count, then one 4-byte offset per
  // tile, then the 48-byte records: the first record is at 80 + 4 + 400,000 = 400,084. Bytes not
  // written below stay zero.
  constexpr uint32_t kList = 16, kLayer = 32, kTileList = 80;
  const uint32_t records = kTileList + 4 + 4 * kTiles;
  std::vector<uint8_t> image(records + 48 * kTiles, 0);
  auto put = [&](uint32_t at, uint32_t v) { memcpy(image.data() + at, &v, 4); };
  auto putF = [&](uint32_t at, float v) { memcpy(image.data() + at, &v, 4); };
  put(kList, 1);
  put(kList + 4, kLayer);
  put(kLayer + 4, 1);  // id
  put(kLayer + 8, 3);  // assets
  put(kLayer + 32, 1);
  put(kLayer + 36, kTileList);
  put(kTileList, kTiles);
  for (uint32_t t = 0; t < kTiles; ++t) {
    uint32_t rec = records + 48 * t;
    put(kTileList + 4 + 4 * t, rec);
    // Positions advance one unit per tile in rows of 640, so the last tile, 99,999, is at x 159, y
    // 156.
    put(rec, t % 640);
    put(rec + 4, t / 640);
    put(rec + 20, 16);
    put(rec + 24, 16);
    putF(rec + 36, 1);
    putF(rec + 40, 1);
    put(rec + 44, 0xFFFFFFFF);
  }
  return image;
}

void BM_Layer_BuildRoom100kTiles(benchmark::State& state) {
  std::vector<uint8_t> image = TileImage();
  char error[256];
  for (auto _ : state) {
    CRoom room;
    // The 16 is the offset of the layer list, kList in TileImage, and has to change with it.
    bool ok = Layer_BuildRoomLayers(&room, image.data(), uint32_t(image.size()), 16, error, sizeof error);
    benchmark::DoNotOptimize(ok);
    state.PauseTiming();
    Layer_ClearRoom(&room);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kTiles);
}

void BM_Ref_BuildRoom100kTiles(benchmark::State& state) {
  std::vector<uint8_t> image = TileImage();
  int32_t nextId = 0;
  for (auto _ : state) {
    std::vector<CLayerTileElement> tiles;
    std::unordered_map<int32_t, CLayerTileElement*> byId;
    tiles.reserve(kTiles);
    uint32_t count;
    // 80 and 84 repeat TileImage's layout: the tile count, then the first record offset.
    memcpy(&count, image.data() + 80, 4);
    for (uint32_t t = 0; t < count; ++t) {
      uint32_t rec;
      memcpy(&rec, image.data() + 84 + 4 * t, 4);
      int32_t v[12];
      memcpy(v, image.data() + rec, sizeof v);
      CLayerTileElement& e = tiles.emplace_back();
      e.id = nextId++;
      e.x = float(v[0]);
      e.y = float(v[1]);
      e.spriteIndex = v[2];
      e.left = v[3];
      e.top = v[4];
      e.width = v[5];
      e.height = v[6];
      // The scales are floats, so their bytes are copied from the image; converting v[9] would
      // turn the bits of 1.0 into 1065353216.
      memcpy(&e.xscale, image.data() + rec + 36, 4);
      memcpy(&e.yscale, image.data() + rec + 40, 4);
      e.blend = uint32_t(v[11]) & 0xFFFFFF;
      // Made unsigned before the shift, as a signed -1 would stay -1. 0xFFFFFFFF gives blend
      // 0xFFFFFF and alpha 255 / 255 = 1.
      e.alpha = float(uint32_t(v[11]) >> 24) / 255.0f;
      e.visible = true;
    }
    // Pointers are taken after the vector is full, because growth could move the elements.
    for (CLayerTileElement& e : tiles) byId[e.id] = &e;
    benchmark::DoNotOptimize(byId.size());
  }
  state.SetItemsProcessed(state.iterations() * kTiles);
}

// Each project benchmark against its reference (the "ratio" column).
ZQ_RATIO_PAIR("BM_Layer_MapInsertLookup", "BM_Ref_MapInsertLookup");
ZQ_RATIO_PAIR("BM_Layer_MapInsertLookupWarm", "BM_Ref_MapInsertLookupWarm");
ZQ_RATIO_PAIR("BM_Layer_PlaceInstances", "BM_Ref_PlaceInstances");
ZQ_RATIO_PAIR("BM_Layer_DepthChanges", "BM_Ref_DepthChanges");
ZQ_RATIO_PAIR("BM_Layer_BuildRoom100kTiles", "BM_Ref_BuildRoom100kTiles");

}  // namespace

// Partners are registered with the same sizes so that each figure has a counterpart.
BENCHMARK(BM_Layer_MapInsertLookup)->Arg(128)->Arg(10000);
BENCHMARK(BM_Ref_MapInsertLookup)->Arg(128)->Arg(10000);
BENCHMARK(BM_Layer_MapInsertLookupWarm)->Arg(128)->Arg(10000);
BENCHMARK(BM_Ref_MapInsertLookupWarm)->Arg(128)->Arg(10000);
BENCHMARK(BM_Layer_PlaceInstances);
BENCHMARK(BM_Ref_PlaceInstances);
BENCHMARK(BM_Layer_DepthChanges);
BENCHMARK(BM_Ref_DepthChanges);
BENCHMARK(BM_Layer_BuildRoom100kTiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ref_BuildRoom100kTiles)->Unit(benchmark::kMillisecond);
