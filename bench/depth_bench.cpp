// Placing instances by depth must cost what the work does and no more: each
// benchmark runs at N and at 8N instances in one program, and the ratio column
// of the 8N row is its time over the N row's (about 8 for a linear cost, about
// 64 for a quadratic one). On the layer tests' game (a room built of layers):
//   BM_CreateAtDistinctDepths   instance_create_depth of N instances, each at
//                               a depth of its own in a shuffled order (the
//                               "depth = -y" of a game): into the active list
//                               by depth and onto a runner-made layer each
//   BM_DepthChangeStep          N instances made at one depth, then each
//                               sets a depth of its own and the step applies
//                               the changes (each moves to a layer of its depth)
//   BM_RoomEndAtDistinctDepths  the end of a room of N instances made at depths
//                               of their own: each leaves its object's lists in
//                               the active list's order, not the order made
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "Code/Code_Variable.h"
#include "Code/Variable_BuiltIn.h"
#include "Code/Variable_Services.h"
#include "Javascript/Instance.h"
#include "Object/Object_Class.h"
#include "RatioPairs.h"
#include "Room/Room_Main.h"
#include "Run/Run_Command.h"
#include "Run/Run_Frame.h"
#include "Run/Run_Pending.h"
#include "Run/Run_Room.h"
#include "Run/Startup_State.h"
#include "Runner/Code_Link.h"
#include "Runner/GameData_Services.h"
#include "Runner/Runner_Load.h"
#include "Support/Clock.h"

namespace {

std::vector<uint8_t> g_image;

// The C heap keeps what it is given back (as in ds_bench), and each benchmark
// makes its instances once before it is timed: a size that runs a single
// iteration would otherwise pay page faults its smaller partner does not.
const bool kHeap = [] {
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  return true;
}();

bool LoadGame() {
  static bool loaded = [] {
    Timing_Init();
    Variable_BuiltIn_Init();
    Object_RegisterServices();
    Run_RegisterServices();
    Variable_RegisterInstanceServices();
    RunState_Init();
    Frame_Reset();
    static CompiledVariableRef* noVariables[] = {nullptr};
    static CompiledFunctionRef* noFunctions[] = {nullptr};
    static CompiledCodeEntry noCode[] = {{nullptr, nullptr}};
    Code_Link_SetCompiledGame(CompiledGameInfo{nullptr, 0, 0, 0, 0, noVariables, noFunctions, noCode, nullptr});
    std::ifstream in(ZQ_DEPTH_BENCH_GAME, std::ios::binary);
    g_image.assign(std::istreambuf_iterator<char>(in), {});
    return !g_image.empty() && PreLoadGameData(g_image.data(), uint32_t(g_image.size())) &&
           LoadGameData(g_image.data(), uint32_t(g_image.size()));
  }();
  return loaded;
}

std::vector<int32_t> ShuffledDepths(int n) {
  std::vector<int32_t> depths(static_cast<size_t>(n));
  for (int k = 0; k < n; ++k) depths[size_t(k)] = -k;
  std::shuffle(depths.begin(), depths.end(), std::mt19937(11));
  return depths;
}

void BM_CreateAtDistinctDepths(benchmark::State& state) {
  if (!LoadGame()) return state.SkipWithError("the game did not load");
  const int n = int(state.range(0));
  const std::vector<int32_t> depths = ShuffledDepths(n);
  const int32_t object = Object_Find("oThing");
  auto make = [&] {
    for (int k = 0; k < n; ++k) Command_InstanceCreateDepth(object, depths[size_t(k)], float(k % 300), float(k / 300));
  };
  Game_StartRun();
  make();
  Game_EndRun();
  for (auto _ : state) {
    state.PauseTiming();
    Game_StartRun();
    state.ResumeTiming();
    make();
    benchmark::DoNotOptimize(g_RunRoom->active.count);
    state.PauseTiming();
    Game_EndRun();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_CreateAtDistinctDepths)->Arg(2500)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_DepthChangeStep(benchmark::State& state) {
  if (!LoadGame()) return state.SkipWithError("the game did not load");
  const int n = int(state.range(0));
  const std::vector<int32_t> depths = ShuffledDepths(n);
  const int32_t object = Object_Find("oThing");
  std::vector<CInstance*> made;
  auto make = [&] {
    made.clear();
    for (int k = 0; k < n; ++k) made.push_back(Command_InstanceCreateDepth(object, 0, float(k % 300), float(k / 300)));
  };
  auto change = [&] {
    for (int k = 0; k < n; ++k) {
      made[size_t(k)]->i_depth = float(depths[size_t(k)]);
      InstancePendingList_AddOnce(&PendingDepthChangeList, made[size_t(k)]);
    }
    UpdateActiveLists();
  };
  Game_StartRun();
  make();
  change();
  Game_EndRun();
  for (auto _ : state) {
    state.PauseTiming();
    Game_StartRun();
    make();
    state.ResumeTiming();
    change();
    state.PauseTiming();
    Game_EndRun();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_DepthChangeStep)->Arg(2500)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_RoomEndAtDistinctDepths(benchmark::State& state) {
  if (!LoadGame()) return state.SkipWithError("the game did not load");
  const int n = int(state.range(0));
  const std::vector<int32_t> depths = ShuffledDepths(n);
  const int32_t object = Object_Find("oThing");
  auto make = [&] {
    for (int k = 0; k < n; ++k) Command_InstanceCreateDepth(object, depths[size_t(k)], float(k % 300), float(k / 300));
  };
  Game_StartRun();
  make();
  Game_EndRun();
  for (auto _ : state) {
    state.PauseTiming();
    Game_StartRun();
    make();
    state.ResumeTiming();
    Game_EndRun();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_RoomEndAtDistinctDepths)->Arg(2500)->Arg(20000)->Unit(benchmark::kMillisecond);

ZQ_RATIO_PAIR("BM_CreateAtDistinctDepths/20000", "BM_CreateAtDistinctDepths/2500");
ZQ_RATIO_PAIR("BM_DepthChangeStep/20000", "BM_DepthChangeStep/2500");
ZQ_RATIO_PAIR("BM_RoomEndAtDistinctDepths/20000", "BM_RoomEndAtDistinctDepths/2500");

}  // namespace
