// Objects and events against plain C++ in the same run: read each Object_*
// figure against its Ref_* partner.
//   PerformEvent on an instance whose object inherits the event from an
//   ancestor 1, 8 or 32 generations up   vs  one std::unordered_map lookup
//   Linking 2,000 objects with 20 events each (inheritance and spreading)
//                                        vs  inserting the same 40,000 keys into std::unordered_maps
//   UpdateActiveLists with 10,000 and 100,000 depth changes in a room without layers
//                                        vs  std::stable_sort of as many depths
//   LiveObjects_Find (is a pointer-kind value a live object?) with 1,000 and
//   100,000 live objects                 vs  std::unordered_set::find over as many
//   addresses (the two should grow alike: not at all)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Javascript/Instance.h"
#include "Javascript/ObjectBase.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Run/Run_Pending.h"
#include "Support/Clock.h"
#include "RatioPairs.h"

namespace {

// A chain of `depth` + 1 objects: object 0 defines Step, each next one is the
// child of the one before.
void BuildChain(int32_t depth) {
  Object_CreateTable();
  for (int32_t i = 0; i <= depth; ++i) {
    Object_Add();
    Object_Get(i)->parentIndex = i - 1;
  }
  EventMap_Insert(&Object_Get(0)->events, EventKey(EVENT_STEP, 0), new CEvent(nullptr, 0));
  for (int32_t e = 1; e < 6; ++e)
    EventMap_Insert(&Object_Get(depth)->events, EventKey(EVENT_ALARM, e), new CEvent(nullptr, depth));
  char error[256];
  Object_LinkParentsAndEvents(error, sizeof error);
}

void Object_PerformEvent(benchmark::State& state) {
  Timing_Init();
  const int32_t depth = int32_t(state.range(0));
  BuildChain(depth);
  {
    CInstance instance(0, 0, 100001, depth, false);
    for (auto _ : state) PerformEvent(&instance, &instance, depth, EVENT_STEP, 0);
  }
  Object_FreeAll();
}
BENCHMARK(Object_PerformEvent)->Arg(1)->Arg(8)->Arg(32);

void Ref_PerformEvent(benchmark::State& state) {
  std::unordered_map<int64_t, void*> map;
  for (int32_t e = 0; e < 6; ++e) map[EventKey(e == 0 ? EVENT_STEP : EVENT_ALARM, e == 0 ? 0 : e)] = &map;
  const int64_t key = EventKey(EVENT_STEP, 0);
  for (auto _ : state) {
    auto it = map.find(key);
    benchmark::DoNotOptimize(it);
  }
}
BENCHMARK(Ref_PerformEvent);

constexpr int32_t kObjects = 2000;
constexpr int32_t kEvents = 20;

void Object_Link2000(benchmark::State& state) {
  Timing_Init();
  for (auto _ : state) {
    state.PauseTiming();
    Object_CreateTable();
    for (int32_t i = 0; i < kObjects; ++i) {
      Object_Add();
      CObjectDef* def = Object_Get(i);
      def->parentIndex = i % 10 == 0 ? -1 : i - 1;
      for (int32_t e = 0; e < kEvents; ++e)
        EventMap_Insert(&def->events, EventKey(e % 2 == 0 ? EVENT_ALARM : EVENT_OTHER, (i + e) % 12),
                        new CEvent(nullptr, i));
    }
    state.ResumeTiming();
    char error[256];
    Object_LinkParentsAndEvents(error, sizeof error);
  }
  Object_FreeAll();
}
BENCHMARK(Object_Link2000)->Unit(benchmark::kMillisecond);

void Ref_Link2000(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<std::unordered_map<int64_t, void*>> maps(kObjects);
    for (int32_t i = 0; i < kObjects; ++i)
      for (int32_t e = 0; e < kEvents; ++e)
        maps[size_t(i)][EventKey(e % 2 == 0 ? EVENT_ALARM : EVENT_OTHER, (i + e) % 12)] = &maps;
    benchmark::DoNotOptimize(maps.data());
  }
}
BENCHMARK(Ref_Link2000)->Unit(benchmark::kMillisecond);

std::vector<float> Depths(int32_t count) {
  std::mt19937 random(7);
  std::vector<float> depths(size_t(count), 0.0f);
  for (float& d : depths) d = float(random() % 1000);
  return depths;
}

void Object_UpdateActiveLists(benchmark::State& state) {
  const int32_t count = int32_t(state.range(0));
  static InstanceList active;
  active = InstanceList{nullptr, nullptr, 0};
  InstanceRoomHooks saved = Instance_Room();
  InstanceRoomHooks hooks = saved;
  hooks.activeList = [] { return &active; };
  Instance_SetRoomHooks(&hooks);
  std::vector<CInstance*> instances;
  for (int32_t i = 0; i < count; ++i) {
    instances.push_back(new CInstance(0, 0, 100001 + i, -1, false));
    PendingLists_InsertByDepth(&active, instances.back());
  }
  std::vector<float> depths = Depths(count);
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (int32_t i = 0; i < count; ++i) {
      instances[size_t(i)]->i_depth = depths[size_t((i + round) % count)];
      InstancePendingList_AddOnce(&PendingDepthChangeList, instances[size_t(i)]);
    }
    ++round;
    state.ResumeTiming();
    UpdateActiveLists();
  }
  for (CInstance* i : instances) delete i;
  Instance_SetRoomHooks(&saved);
}
BENCHMARK(Object_UpdateActiveLists)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void Ref_UpdateActiveLists(benchmark::State& state) {
  std::vector<float> depths = Depths(int32_t(state.range(0)));
  std::vector<float> sorted(depths.size());
  int round = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < sorted.size(); ++i) sorted[i] = depths[(i + size_t(round)) % sorted.size()];
    ++round;
    std::stable_sort(sorted.begin(), sorted.end());
    benchmark::DoNotOptimize(sorted.data());
  }
}
BENCHMARK(Ref_UpdateActiveLists)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Each project benchmark against its reference (the "ratio" column).
ZQ_RATIO_PAIR("Object_PerformEvent", "Ref_PerformEvent");
ZQ_RATIO_PAIR("Object_Link2000", "Ref_Link2000");
ZQ_RATIO_PAIR("Object_UpdateActiveLists", "Ref_UpdateActiveLists");

// Asks about every live object in turn, and as often about addresses that
// hold none (a pointer value that is no object).
void Object_FindLive(benchmark::State& state) {
  std::vector<ZQObjectBase*> objects;
  for (int64_t n = 0; n < state.range(0); ++n) objects.push_back(ZQObjectBase::Alloc(0, VALUE_UNSET, false));
  size_t at = 0;
  for (auto _ : state) {
    ZQObjectBase* o = objects[at];
    benchmark::DoNotOptimize(LiveObjects_Find(o));
    benchmark::DoNotOptimize(LiveObjects_Find(reinterpret_cast<char*>(o) + 8));
    if (++at == objects.size()) at = 0;
  }
  for (ZQObjectBase* o : objects) ZQObjectBase::Free(o, false);
}
BENCHMARK(Object_FindLive)->Arg(1000)->Arg(100000);

void Ref_FindLive(benchmark::State& state) {
  std::vector<std::unique_ptr<char[]>> blocks;
  std::unordered_set<const void*> set;
  for (int64_t n = 0; n < state.range(0); ++n) {
    blocks.emplace_back(new char[64]);
    set.insert(blocks.back().get());
  }
  size_t at = 0;
  for (auto _ : state) {
    const char* p = blocks[at].get();
    benchmark::DoNotOptimize(set.find(p));
    benchmark::DoNotOptimize(set.find(p + 8));
    if (++at == blocks.size()) at = 0;
  }
}
BENCHMARK(Ref_FindLive)->Arg(1000)->Arg(100000);

}  // namespace
