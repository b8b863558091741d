// The run commands' queries, each against a reference in the same run:
// - place_meeting and instance_place per call at 1,000 and 10,000 instances,
//   with the collision tree against the walk over the lists (the option off);
// - instance_nearest over 10,000 instances against a plain loop over an
//   array of the same positions;
// - collision_line over 10,000 instances, tree against lists.
#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Code/Code_Main.h"
#include "Code/Code_Variable.h"
#include "Code/Variable_BuiltIn.h"
#include "Javascript/Instance.h"
#include "Object/Object_Class.h"
#include "Option/Option_Main.h"
#include "RatioPairs.h"
#include "Room/Room_Main.h"
#include "Run/Run_Command.h"
#include "Run/Run_Room.h"
#include "Runner/Code_Link.h"
#include "Runner/GameData_Services.h"
#include "Runner/Runner_Load.h"
#include "Sprite/Sprite_Table.h"

namespace {

// Empty body shared by the table entries below, so the events they name add only the cost of a
// call.
void Nothing(CInstance*, CInstance*) {}
// Code names tied to the empty handler. StartGame takes the count from std::size(kTable), so an
// entry can be added here without changing a number elsewhere.
const CompiledCodeEntry kTable[] = {
    {"tsl_Object_oLogger_PreCreate_0", reinterpret_cast<void*>(&Nothing)},
    {"tsl_Object_oLogger_Create_0", reinterpret_cast<void*>(&Nothing)},
    {"tsl_Object_oLogger_Destroy_0", reinterpret_cast<void*>(&Nothing)},
    {"tsl_Object_oLogger_CleanUp_0", reinterpret_cast<void*>(&Nothing)},
    {"tsl_Object_oShifter_Destroy_0", reinterpret_cast<void*>(&Nothing)},
    {"tsl_Object_oShifter_CleanUp_0", reinterpret_cast<void*>(&Nothing)},
    {"tsl_Object_oTwice_Destroy_0", reinterpret_cast<void*>(&Nothing)},
    {"tsl_Object_oPair_Collision_oLoner", reinterpret_cast<void*>(&Nothing)},
    {"tsl_GameEnd_0", reinterpret_cast<void*>(&Nothing)},
};
// Objects of the game (see the tests' description of it).
constexpr int32_t oWall = 0, oParent = 1, oChild = 2, oLoner = 3;

std::vector<uint8_t>& Game() {
  // Static, so the bytes stay in place after StartGame returns and for all later runs.
  static std::vector<uint8_t> image;
  return image;
}

// Loads the game on the first successful call; later calls only set the collision option and start
// a new run. A failed load leaves `loaded` false, so the next benchmark tries the whole setup
// again. The result is also false when the run starts without a room, since Scene creates its
// instances in g_RunRoom.
bool StartGame(bool fast) {
  static bool loaded = false;
  if (!loaded) {
    Code_Init();
    Variable_BuiltIn_Init();
    Object_RegisterServices();
    Run_RegisterServices();
    Sprite_RegisterServices();
    // One null element each, because C++ has no empty arrays; static because their addresses are
    // handed over in the game info.
    static CompiledVariableRef* noVariables[] = {nullptr};
    static CompiledFunctionRef* noFunctions[] = {nullptr};
    Code_Link_SetCompiledGame(
        CompiledGameInfo{nullptr, 0, 0, 0, int32_t(std::size(kTable)), noVariables, noFunctions, kTable, nullptr});
    std::ifstream in(ZQ_COMMAND_BENCH_GAME, std::ios::binary);
    Game().assign(std::istreambuf_iterator<char>(in), {});
    if (!PreLoadGameData(Game().data(), uint32_t(Game().size())) ||
        !LoadGameData(Game().data(), uint32_t(Game().size())))
      return false;
    loaded = true;
  }
  // Set before the run starts, so the room and its instances come into being under the path being
  // measured.
  g_Options.fastCollision = fast;
  Game_StartRun();
  return g_RunRoom != nullptr;
}

// n instances of walls, parents, children and loners spread so that each
// touches a few others; returns them.
std::vector<CInstance*> Scene(int n) {
  // The fixed seed gives the tree and list variants the same sequence of draws, so a pair measures
  // equal scenes.
  std::mt19937 rng(7);
  // The side grows with the square root of n, which keeps the density at one instance per 24 x 24
  // pixels: 10,000 instances get a side of 2400, 1,000 get 758.
  const uint32_t side = uint32_t(std::sqrt(double(n)) * 24.0);
  const int32_t kinds[] = {oWall, oParent, oChild, oLoner};
  std::vector<CInstance*> made;
  for (int i = 0; i < n; ++i)
    made.push_back(g_RunRoom->CreateInstance(kinds[rng() % 4], float(rng() % side), float(rng() % side)));
  return made;
}

// One query per iteration, at places and with callers taken in turn.
template <typename Query>
void RunQuery(benchmark::State& state, bool fast, Query&& query) {
  if (!StartGame(fast)) {
    state.SkipWithError("the command game did not load");
    return;
  }
  const int n = int(state.range(0));
  // Needs the room that StartGame made, and is done before the loop so that creating instances is
  // not timed.
  std::vector<CInstance*> scene = Scene(n);
  const float side = float(std::sqrt(double(n)) * 24.0);
  std::mt19937 rng(11);
  // Drawn ahead of the loop to keep the random generator out of the measured time.
  std::vector<float> places(1024);
  for (float& p : places) p = float(rng() % uint32_t(side));
  size_t k = 0;
  int64_t found = 0;
  for (auto _ : state) {
    // Callers and places wrap at different lengths, so the combinations take long to repeat: with
    // 1,000 instances and 1024 places, only after 128,000 iterations.
    CInstance* self = scene[k % scene.size()];
    found += query(self, places[k % places.size()], places[(k + 1) % places.size()]) ? 1 : 0;
    ++k;
  }
  // Using the sum keeps the compiler from dropping the queries as having no effect.
  benchmark::DoNotOptimize(found);
  // Shows whether the queries mostly hit or miss, which matters when reading the times. The
  // condition avoids a division by zero.
  state.counters["hit_fraction"] = double(found) / double(state.iterations() > 0 ? state.iterations() : 1);
  state.SetItemsProcessed(state.iterations());
  // Ends the run, so the next benchmark begins with its own instances and option.
  Game_EndRun();
}

bool PlaceMeeting(CInstance* self, float x, float y) { return Command_PlaceMeeting(self, oParent, x, y); }
// Reduces the found instance to a bool, the form in which RunQuery counts hits.
bool InstancePlace(CInstance* self, float x, float y) {
  return Command_InstancePlace(self, TARGET_ALL, nullptr, x, y) != nullptr;
}
// Both values are used twice to vary the line: x = 100 and y = 40 pass 100, 40, 40 and 160 as the
// last four arguments.
bool CollisionLine(CInstance* self, float x, float y) {
  return Command_CollisionLine(self, oWall, false, true, nullptr, x, y, y, x + 60.0f) != nullptr;
}

void BM_PlaceMeetingTree(benchmark::State& state) { RunQuery(state, true, PlaceMeeting); }
void BM_PlaceMeetingLists(benchmark::State& state) { RunQuery(state, false, PlaceMeeting); }
void BM_InstancePlaceTree(benchmark::State& state) { RunQuery(state, true, InstancePlace); }
void BM_InstancePlaceLists(benchmark::State& state) { RunQuery(state, false, InstancePlace); }
void BM_CollisionLineTree(benchmark::State& state) { RunQuery(state, true, CollisionLine); }
void BM_CollisionLineLists(benchmark::State& state) { RunQuery(state, false, CollisionLine); }
BENCHMARK(BM_PlaceMeetingTree)->Arg(1000)->Arg(10000);
BENCHMARK(BM_PlaceMeetingLists)->Arg(1000)->Arg(10000);
BENCHMARK(BM_InstancePlaceTree)->Arg(1000)->Arg(10000);
BENCHMARK(BM_InstancePlaceLists)->Arg(1000)->Arg(10000);
BENCHMARK(BM_CollisionLineTree)->Arg(10000);
BENCHMARK(BM_CollisionLineLists)->Arg(10000);

// The caller is ignored here; RunQuery still picks one, so its overhead is part of this time.
void BM_InstanceNearest(benchmark::State& state) {
  RunQuery(state, true, [](CInstance*, float x, float y) { return Command_InstanceNearest(TARGET_ALL, x, y); });
}
BENCHMARK(BM_InstanceNearest)->Arg(10000);

// Reference: the nearest of the same positions kept in a plain array.
void BM_NearestInArray(benchmark::State& state) {
  std::mt19937 rng(7);
  const int n = int(state.range(0));
  const uint32_t side = uint32_t(std::sqrt(double(n)) * 24.0);
  std::vector<float> xs(static_cast<size_t>(n)), ys(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    // Scene spends three draws on each instance, one of them for the object; this discarded draw
    // keeps the same pace.
    rng();
    xs[size_t(i)] = float(rng() % side);
    ys[size_t(i)] = float(rng() % side);
  }
  size_t k = 0;
  for (auto _ : state) {
    // Taking y from seven items further on mixes two items, so the point is not simply the
    // position of one of them, at distance zero.
    const float px = xs[k % xs.size()], py = ys[(k + 7) % ys.size()];
    float best = std::numeric_limits<float>::max();
    int found = -1;
    for (int i = 0; i < n; ++i) {
      const float dx = xs[size_t(i)] - px, dy = ys[size_t(i)] - py;
      // Squared distances order the same way as real ones, so no square root is needed. The strict
      // comparison below keeps the first of equally near items.
      const float d = dx * dx + dy * dy;
      if (d < best) {
        best = d;
        found = i;
      }
    }
    benchmark::DoNotOptimize(found);
    ++k;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NearestInArray)->Arg(10000);

// Each project benchmark against its reference (the "ratio" column).
ZQ_RATIO_PAIR("BM_PlaceMeetingTree", "BM_PlaceMeetingLists");
ZQ_RATIO_PAIR("BM_InstancePlaceTree", "BM_InstancePlaceLists");
ZQ_RATIO_PAIR("BM_CollisionLineTree", "BM_CollisionLineLists");
ZQ_RATIO_PAIR("BM_InstanceNearest", "BM_NearestInArray");

}  // namespace
