// Saving and loading the whole run state against moving the same bytes with
// plain memory copies in the same run.
//   Save/N      SaveState_WriteStream of a room with N instances, its layers
//               and a 512 x 512 tile map into a fresh stream
//   RefWrite/N  writing the same bytes into a fresh stream in one piece
//   Load/N      SaveState_Apply of that state (read, checked, put in place)
//   RefRead/N   copying the same bytes out into a fresh vector
// Each reports bytes: the size of the saved state. Read Save/N against
// RefWrite/N and Load/N against RefRead/N.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

#include "Code/Code_Variable.h"
#include "Code/Variable_BuiltIn.h"
#include "Code/Variable_Services.h"
#include "Javascript/Instance.h"
#include "Object/Object_Class.h"
#include "RatioPairs.h"
#include "Room/Room_Layers.h"
#include "Room/Room_Main.h"
#include "Run/Run_Frame.h"
#include "Run/Run_Room.h"
#include "Run/Run_SaveState.h"
#include "Run/Startup_State.h"
#include "Runner/Code_Link.h"
#include "Runner/GameData_Services.h"
#include "Runner/Runner_Load.h"
#include "Support/Clock.h"
#include "Support/MemoryStream.h"

namespace {

std::vector<uint8_t> g_image;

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
    std::ifstream in(ZQ_SAVE_BENCH_GAME, std::ios::binary);
    g_image.assign(std::istreambuf_iterator<char>(in), {});
    if (g_image.empty()) return false;
    if (!PreLoadGameData(g_image.data(), uint32_t(g_image.size()))) return false;
    if (!LoadGameData(g_image.data(), uint32_t(g_image.size()))) return false;
    Game_StartRun();
    if (g_RunRoom == nullptr) return false;
    // A 512 x 512 tile map on a layer of its own, kept through every load.
    CLayer* layer = Layer_Create(g_RunRoom, 200, "BenchMap");
    CLayerTilemapElement* map = Layer_NewTilemapElement();
    if (layer == nullptr || map == nullptr || !Layer_TilemapAllocCells(map, 512, 512, "bench")) return false;
    for (int32_t c = 0; c < 512 * 512; ++c) map->cells[c] = uint32_t(c % 7);
    Layer_AddElement(g_RunRoom, layer, map, true);
    return true;
  }();
  return loaded;
}

// The saved state of the room holding n instances, made once per n.
const std::vector<uint8_t>& StateWith(int n) {
  static std::map<int, std::vector<uint8_t>> states;
  auto found = states.find(n);
  if (found != states.end()) return found->second;
  g_RunRoom->ClearActiveInstances();
  const int32_t object = Object_Find("oThing");
  for (int i = 0; i < n; ++i) g_RunRoom->CreateInstance(object, float(i % 1000), float(i / 1000));
  MemoryStream s;
  SaveState_WriteStream(&s);
  return states[n] = std::vector<uint8_t>(s.GetData(), s.GetData() + s.GetPosition());
}

void Save(benchmark::State& state) {
  if (!LoadGame()) return state.SkipWithError("the game did not load");
  const std::vector<uint8_t>& bytes = StateWith(int(state.range(0)));
  if (!SaveState_Apply(bytes.data(), bytes.size(), nullptr)) return state.SkipWithError("the state did not load");
  for (auto _ : state) {
    MemoryStream s(131072);
    SaveState_WriteStream(&s);
    benchmark::DoNotOptimize(s.GetData());
  }
  state.counters["bytes"] = double(bytes.size());
}

void RefWrite(benchmark::State& state) {
  if (!LoadGame()) return state.SkipWithError("the game did not load");
  const std::vector<uint8_t>& bytes = StateWith(int(state.range(0)));
  for (auto _ : state) {
    MemoryStream s(131072);
    s.WriteBytes(bytes.data(), int64_t(bytes.size()));
    benchmark::DoNotOptimize(s.GetData());
  }
  state.counters["bytes"] = double(bytes.size());
}

void Load(benchmark::State& state) {
  if (!LoadGame()) return state.SkipWithError("the game did not load");
  const std::vector<uint8_t>& bytes = StateWith(int(state.range(0)));
  for (auto _ : state) {
    bool ok = SaveState_Apply(bytes.data(), bytes.size(), nullptr);
    if (!ok) return state.SkipWithError("the state did not load");
  }
  state.counters["bytes"] = double(bytes.size());
}

void RefRead(benchmark::State& state) {
  if (!LoadGame()) return state.SkipWithError("the game did not load");
  const std::vector<uint8_t>& bytes = StateWith(int(state.range(0)));
  for (auto _ : state) {
    std::vector<uint8_t> copy(bytes.size());
    memcpy(copy.data(), bytes.data(), bytes.size());
    benchmark::DoNotOptimize(copy.data());
  }
  state.counters["bytes"] = double(bytes.size());
}

BENCHMARK(Save)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(RefWrite)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(Load)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(RefRead)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Each project benchmark against its reference (the "ratio" column).
ZQ_RATIO_PAIR("Save", "RefWrite");
ZQ_RATIO_PAIR("Load", "RefRead");

}  // namespace
