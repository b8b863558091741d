// The game family against plain references in the same run (read the ratios):
// - mp_grid_path's search (the grid table's path through a serpent of walls)
//   on 256 x 256 and 1024 x 1024 cells, against a plain A* with a binary heap
//   and the Manhattan distance over the same cells;
// - instance_find and instance_number over 10,000 instances, called through
//   the built-in table, against a plain loop over an array of the same
//   instances.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <queue>
#include <vector>

#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/Variable_BuiltIn.h"
#include "Function/Function_Game.h"
#include "Javascript/Instance.h"
#include "Motion/Motion_Grid.h"
#include "Object/Object_Class.h"
#include "Path/Path_Class.h"
#include "RatioPairs.h"
#include "Room/Room_Main.h"
#include "Run/Run_Room.h"
#include "Runner/GameData_Services.h"
#include "Runner/Runner_Load.h"
#include "Sprite/Sprite_Table.h"

namespace {

constexpr int32_t kCellSize = 4;

// Walls every 8 columns, open at the bottom and the top in turn: the path
// winds through the whole grid.
void Serpent(int32_t grid, int32_t n) {
  for (int32_t x = 4; x < n; x += 8) {
    const bool openAtBottom = (x / 8) % 2 == 0;
    const int32_t y0 = openAtBottom ? 0 : 1, y1 = openAtBottom ? n - 2 : n - 1;
    MotionGrid_AddRectangle(grid, x * kCellSize, y0 * kCellSize, x * kCellSize + 1, y1 * kCellSize + 1);
  }
}

// A plain A* over the grid's cells (column after column, -1 blocked), four
// neighbours; the length of the path in cells, or -1.
int32_t PlainAStar(const CGrid& g, int32_t start, int32_t goal) {
  const int32_t h = g.verticalCells, count = g.cellCount;
  static std::vector<int32_t> cost;
  cost.assign(size_t(count), -1);
  auto estimate = [&](int32_t c) { return std::abs(c / h - goal / h) + std::abs(c % h - goal % h); };
  using Entry = std::pair<int32_t, int32_t>;  // (cost + estimate, cell)
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
  cost[size_t(start)] = 0;
  open.push({estimate(start), start});
  while (!open.empty()) {
    auto [f, c] = open.top();
    open.pop();
    if (c == goal) return cost[size_t(c)];
    if (f - estimate(c) > cost[size_t(c)]) continue;  // a stale entry
    const int32_t x = c / h, y = c % h;
    const int32_t next[4][2] = {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}};
    for (const auto& [nx, ny] : next) {
      if (nx < 0 || ny < 0 || nx >= g.horizontalCells || ny >= h) continue;
      const int32_t d = nx * h + ny;
      if (g.cells[d] == -1) continue;
      if (cost[size_t(d)] == -1 || cost[size_t(c)] + 1 < cost[size_t(d)]) {
        cost[size_t(d)] = cost[size_t(c)] + 1;
        open.push({cost[size_t(d)] + estimate(d), d});
      }
    }
  }
  return -1;
}

void BM_MpGridPath(benchmark::State& state) {
  const auto n = int32_t(state.range(0));
  const int32_t grid = MotionGrid_Create(0, 0, n, n, kCellSize, kCellSize);
  Serpent(grid, n);
  CPath path;
  const int32_t far = (n - 1) * kCellSize + kCellSize / 2;
  for (auto _ : state) {
    bool found = MotionGrid_Path(grid, &path, 2, 2, far, far, false);
    benchmark::DoNotOptimize(found);
  }
  state.counters["points"] = double(path.GetCount());
  MotionGrid_Destroy(grid);
}
BENCHMARK(BM_MpGridPath)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

void BM_PlainAStar(benchmark::State& state) {
  const auto n = int32_t(state.range(0));
  const int32_t grid = MotionGrid_Create(0, 0, n, n, kCellSize, kCellSize);
  Serpent(grid, n);
  const CGrid& g = *MotionGrid_Get(grid);
  int32_t length = 0;
  for (auto _ : state) {
    length = PlainAStar(g, 0, n * n - 1);
    benchmark::DoNotOptimize(length);
  }
  state.counters["points"] = double(length + 1);
  MotionGrid_Destroy(grid);
}
BENCHMARK(BM_PlainAStar)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

// ---- Instances ----------------------------------------------------------------------------------

constexpr int32_t oActor = 1, oChild = 2;

struct Room10000 {
  Room10000() {
    Code_Init();
    Variable_BuiltIn_Init();
    Object_RegisterServices();
    Run_RegisterServices();
    Sprite_RegisterServices();
    std::ifstream in(ZQ_GAME_FAMILY_BENCH_GAME, std::ios::binary);
    image.assign(std::istreambuf_iterator<char>(in), {});
    if (!PreLoadGameData(image.data(), uint32_t(image.size())) || !LoadGameData(image.data(), uint32_t(image.size())))
      std::abort();
    Function_Clear();
    Game_Register();
    Game_StartRun();
    if (g_RunRoom == nullptr) std::abort();
    // Children and actors in turn: an object target walks both.
    for (int i = 0; i < 10000; ++i)
      instances.push_back(g_RunRoom->CreateInstance(i % 2 == 0 ? oActor : oChild, float(i % 100), float(i / 100)));
    Function_Find("instance_number", &numberId);
    Function_Find("instance_find", &findId);
  }
  std::vector<uint8_t> image;
  std::vector<CInstance*> instances;
  int32_t numberId = -1, findId = -1;
};

Room10000& TheRoom() {
  static Room10000 room;
  return room;
}

RValue Number(double x) {
  RValue v;
  RValue_MakeReal(&v, x);
  return v;
}

bool PlainLive(const CInstance* i) { return (i->instanceFlags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)) == 0; }
bool PlainOf(const CInstance* i) { return i->i_objindex == oActor || i->i_objindex == oChild; }

void BM_InstanceNumber(benchmark::State& state) {
  Room10000& room = TheRoom();
  RValue target = Number(oActor);
  RValue* args[] = {&target};
  RValue result;
  for (auto _ : state) {
    RValue_Clear(&result);
    Function_CallBuiltin(nullptr, nullptr, &result, 1, room.numberId, args);
    benchmark::DoNotOptimize(result.val);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 10000);
}
BENCHMARK(BM_InstanceNumber);

void BM_PlainCount(benchmark::State& state) {
  Room10000& room = TheRoom();
  for (auto _ : state) {
    int32_t n = 0;
    for (const CInstance* i : room.instances) n += PlainLive(i) && PlainOf(i) ? 1 : 0;
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 10000);
}
BENCHMARK(BM_PlainCount);

// The last instance, so the whole target is walked.
void BM_InstanceFind(benchmark::State& state) {
  Room10000& room = TheRoom();
  RValue target = Number(oActor), n = Number(9999);
  RValue* args[] = {&target, &n};
  RValue result;
  for (auto _ : state) {
    RValue_Clear(&result);
    Function_CallBuiltin(nullptr, nullptr, &result, 2, room.findId, args);
    benchmark::DoNotOptimize(result.val);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 10000);
}
BENCHMARK(BM_InstanceFind);

void BM_PlainFind(benchmark::State& state) {
  Room10000& room = TheRoom();
  for (auto _ : state) {
    int32_t seen = -1;
    const CInstance* found = nullptr;
    for (const CInstance* i : room.instances)
      if (PlainLive(i) && PlainOf(i) && ++seen == 9999) {
        found = i;
        break;
      }
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 10000);
}
BENCHMARK(BM_PlainFind);

// Each project benchmark against its reference (the "ratio" column).
ZQ_RATIO_PAIR("BM_MpGridPath", "BM_PlainAStar");
ZQ_RATIO_PAIR("BM_InstanceNumber", "BM_PlainCount");
ZQ_RATIO_PAIR("BM_InstanceFind", "BM_PlainFind");

}  // namespace
