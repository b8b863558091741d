// Costs that must grow with the work and no faster: each benchmark runs the
// same work at N and at 8N in one program, and the ratio column of the 8N row
// is its time over the N row's. A linear cost shows about 8 (an n log n one a
// little more); a quadratic one shows about 64.
//   BM_TileAdd                 tile_add of N tiles into a running room
//   BM_TileSortRisingDepths    the first draw's sort of N tiles laid the
//                              shallowest first (each one moves to the front)
//   BM_ParticlesCreate         part_particles_create of N particles in one call
//   BM_InstanceIdLoop          instance_id[i] for every i of N instances, in order
//   BM_ListSortCloseNumbers    ds_list_sort of N random reals in [0, 1), half
//                              of them within the structures' precision of another
//   BM_SmoothPathAddPoints     path_add_point of N points to a smooth path at
//                              precision 8, then its length read
//   BM_ParticleTablesCreate    part_type_create and part_emitter_create N times
//                              each (every id a new slot at the end)
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <random>
#include <vector>

#include "Background/Background_Class.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Variable_Game.h"
#include "Function/Function_Tiles.h"
#include "Javascript/Instance.h"
#include "Javascript/RValue.h"
#include "Particle/Particle_Main.h"
#include "Path/Path_Class.h"
#include "Platform/MemoryManager.h"
#include "RatioPairs.h"
#include "Room/Room_Main.h"
#include "Run/Run_Pending.h"
#include "Support/Support_Data_Structures.h"

namespace {

// The C heap keeps what it is given back and serves blocks up to 32 MiB
// itself, as in ds_bench: otherwise a large block freed at the end of one
// iteration goes back to the kernel and is faulted in again by the next, and
// a size that runs a single iteration pays the faults its smaller partner
// does not.
const bool kSetUp = [] {
  MemoryManager_Init();
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  return true;
}();

void BM_TileAdd(benchmark::State& state) {
  const int n = int(state.range(0));
  Function_Clear();
  Tile_Register();
  g_Error.headless = true;
  g_Error.dialogs = false;
  Background_Clear();
  const int background = Background_AddEmpty();
  int32_t index = -1;
  Function_Find("tile_add", &index);
  const auto handler = Function_Entry(index)->handler;
  CRoom* saved = g_RunRoom;
  for (auto _ : state) {
    state.PauseTiming();
    auto* room = new CRoom();
    g_RunRoom = room;
    state.ResumeTiming();
    RValue args[8], result;
    for (int k = 0; k < n; ++k) {
      const double values[8] = {double(background), 0, 0, 16, 16, double(k % 640), double(k / 640), double(k % 7)};
      for (int a = 0; a < 8; ++a) RValue_MakeReal(&args[a], values[a]);
      handler(result, nullptr, nullptr, 8, args);
    }
    benchmark::DoNotOptimize(room->tileCount);
    state.PauseTiming();
    g_RunRoom = saved;
    delete room;
    state.ResumeTiming();
  }
  Background_Clear();
  Function_Clear();
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_TileAdd)->Arg(10000)->Arg(80000)->Unit(benchmark::kMillisecond);

void BM_TileSortRisingDepths(benchmark::State& state) {
  const int n = int(state.range(0));
  CRoom* saved = g_RunRoom;
  auto* room = new CRoom();
  g_RunRoom = room;
  room->tiles = static_cast<RoomTile*>(MemAlloc(sizeof(RoomTile) * size_t(n)));
  room->tileCapacity = n;
  for (auto _ : state) {
    state.PauseTiming();
    for (int k = 0; k < n; ++k) {
      room->tiles[k] = RoomTile{};
      room->tiles[k].id = k + 1;
      room->tiles[k].depth = float(k / 4);
    }
    room->tileCount = n;
    state.ResumeTiming();
    room->SortTiles();
    benchmark::DoNotOptimize(room->tiles[0].id);
  }
  g_RunRoom = saved;
  delete room;
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_TileSortRisingDepths)->Arg(5000)->Arg(40000)->Unit(benchmark::kMillisecond);

void BM_ParticlesCreate(benchmark::State& state) {
  const int n = int(state.range(0));
  Particles_Init();
  const int32_t system = ParticleSystem_Create(-1, true), type = ParticleType_Create();
  ParticleSystem_CreateParticles(system, type, 10, 20, n);  // the heap's pages, faulted in once
  ParticleSystem_ClearParticles(system);
  for (auto _ : state) {
    ParticleSystem_CreateParticles(system, type, 10, 20, n);
    benchmark::DoNotOptimize(ParticleSystem_ParticleCount(system));
    state.PauseTiming();
    ParticleSystem_ClearParticles(system);
    state.ResumeTiming();
  }
  Particles_Init();
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ParticlesCreate)->Arg(25000)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_InstanceIdLoop(benchmark::State& state) {
  const int n = int(state.range(0));
  static InstanceList list;
  list = {};
  InstanceRoomHooks saved = Instance_Room();
  InstanceRoomHooks hooks = saved;
  hooks.activeList = [] { return &list; };
  Instance_SetRoomHooks(&hooks);
  std::vector<CInstance*> made;
  for (int k = 0; k < n; ++k) {
    made.push_back(new CInstance(0, 0, 100001 + k, -1, false));
    PendingLists_InsertByDepth(&list, made.back());
  }
  RValue out;
  for (auto _ : state) {
    double sum = 0;
    for (int k = 0; k < n; ++k) {
      GV_InstanceId(nullptr, k, &out);
      sum += out.val;
    }
    benchmark::DoNotOptimize(sum);
  }
  for (CInstance* i : made) PendingLists_Unlink(&list, i);
  for (CInstance* i : made) delete i;
  Instance_SetRoomHooks(&saved);
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_InstanceIdLoop)->Arg(5000)->Arg(40000)->Unit(benchmark::kMillisecond);

void BM_ListSortCloseNumbers(benchmark::State& state) {
  const int n = int(state.range(0));
  std::mt19937 random(3);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  // Every other value lies within the precision of the one before it, at
  // either size, so that both sizes sort by the same way.
  std::vector<double> values(static_cast<size_t>(n));
  for (size_t k = 0; k < values.size(); ++k) values[k] = k % 2 == 0 ? unit(random) : values[k - 1] + DsPrecision / 2;
  CDS_List list;
  for (auto _ : state) {
    state.PauseTiming();
    list.Clear();
    for (double v : values) {
      RValue r;
      RValue_MakeReal(&r, v);
      list.Add(&r);
    }
    state.ResumeTiming();
    list.Sort(true);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ListSortCloseNumbers)->Arg(5000)->Arg(40000)->Unit(benchmark::kMillisecond);

void BM_SmoothPathAddPoints(benchmark::State& state) {
  const int n = int(state.range(0));
  std::mt19937 random(4);
  for (auto _ : state) {
    CPath path;
    path.SetKind(1);
    path.SetClosed(false);
    path.SetPrecision(8);
    for (int k = 0; k < n; ++k) path.AddPoint(float(random() % 1000), float(random() % 1000), 100);
    benchmark::DoNotOptimize(path.GetLength());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SmoothPathAddPoints)->Arg(500)->Arg(4000)->Unit(benchmark::kMillisecond);

void BM_ParticleTablesCreate(benchmark::State& state) {
  const int n = int(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    Particles_Init();
    const int32_t system = ParticleSystem_Create(-1, true);
    state.ResumeTiming();
    int32_t last = 0;
    for (int k = 0; k < n; ++k) last += ParticleType_Create() + ParticleEmitter_Create(system);
    benchmark::DoNotOptimize(last);
  }
  Particles_Init();
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ParticleTablesCreate)->Arg(4000)->Arg(32000)->Unit(benchmark::kMillisecond);

ZQ_RATIO_PAIR("BM_TileAdd/80000", "BM_TileAdd/10000");
ZQ_RATIO_PAIR("BM_ParticlesCreate/200000", "BM_ParticlesCreate/25000");
ZQ_RATIO_PAIR("BM_InstanceIdLoop/40000", "BM_InstanceIdLoop/5000");
ZQ_RATIO_PAIR("BM_ListSortCloseNumbers/40000", "BM_ListSortCloseNumbers/5000");
ZQ_RATIO_PAIR("BM_SmoothPathAddPoints/4000", "BM_SmoothPathAddPoints/500");
ZQ_RATIO_PAIR("BM_ParticleTablesCreate/32000", "BM_ParticleTablesCreate/4000");

}  // namespace
