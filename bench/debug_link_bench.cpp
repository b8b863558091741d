// The debugger's big answers: the game-structure packet of the machine
// benchmarks' game with 1,000 more global names, and the global state (every
// global's value and the room's instance list) with 1,000 globals and 1,000
// instances. Each is measured against copying a packet of the same size (the
// least any answer of that size costs); read the ratios. Counters: bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Buffer/IBuffer.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/Code_Variable.h"
#include "Code/VM_Exec.h"
#include "Debug/Debug_Link.h"
#include "Javascript/Instance.h"
#include "Javascript/ObjectBase.h"
#include "RatioPairs.h"
#include "Room/Room_Main.h"
#include "Runner/Runner_Load.h"
#include "Script/Script_Main.h"

namespace {

constexpr int kCount = 1000;

struct Game {
  Game() {
    Code_Init();
    Function_Clear();
    Code_Variable_FreeAll();
    VM_Init();
    std::ifstream in(ZQ_VM_BENCH_GAME, std::ios::binary);
    image.assign(std::istreambuf_iterator<char>(in), {});
    ok = !image.empty() && PreLoadGameData(image.data(), uint32_t(image.size())) &&
         LoadGameData(image.data(), uint32_t(image.size())) && Script_Prepare();
    const CodeChunkView* chunk = Code_GetChunk();
    for (int32_t i = 0; ok && i < chunk->entryCount; ++i) codes.push_back(new CCode(i, 0));
    // A table of 1,000 named globals in the newer layout, in place of the game's own.
    NewerDataLayout = true;
    Code_Variable_Init(kCount, Code_Variable_InstanceCount());
    const int32_t first = 0;
    for (int i = 0; i < kCount; ++i)
      Code_Variable_Register(("bench_global_" + std::to_string(i)).c_str(), VARIABLE_GLOBAL, first + i);
    globals = ZQObjectBase::Alloc(static_cast<uint32_t>(first + kCount), VALUE_UNSET, true);
    for (int i = 0; i < kCount; ++i) RValue_MakeReal(&globals->slots[first + i], i * 0.5);
    Code_Variable_SetGlobalObject(globals);
    for (int i = 0; i < kCount; ++i) room.InsertActive(new CInstance(i, i, 200000 + i, 0, false));
    g_RunRoom = &room;
    Debug_CreateLink(true);
  }
  std::vector<uint8_t> image;
  std::vector<CCode*> codes;
  ZQObjectBase* globals = nullptr;
  CRoom room;
  bool ok = false;
};

Game& TheGame() {
  static Game game;
  return game;
}

template <typename Write>
void Measure(benchmark::State& state, Write write) {
  if (!TheGame().ok) {
    state.SkipWithError("the benchmark game did not load");
    return;
  }
  IBuffer out(1 << 20, BUFFER_GROW, 1);
  int64_t bytes = 0;
  for (auto _ : state) {
    out.cursor = out.used = 0;
    write(&out);
    bytes = out.cursor;
    benchmark::DoNotOptimize(out.data);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_Debug_GameStructure(benchmark::State& state) { Measure(state, Debug_WriteGameStructure); }
BENCHMARK(BM_Debug_GameStructure)->Unit(benchmark::kMicrosecond);

void BM_Debug_GlobalState(benchmark::State& state) {
  Measure(state, [](IBuffer* out) { Debug_WriteGlobalState(out, 1 | 8); });
}
BENCHMARK(BM_Debug_GlobalState)->Unit(benchmark::kMicrosecond);

// Reference: copying a finished packet of the same size.
template <typename Write>
void CopyPacket(benchmark::State& state, Write write) {
  if (!TheGame().ok) {
    state.SkipWithError("the benchmark game did not load");
    return;
  }
  IBuffer packet(1 << 20, BUFFER_GROW, 1);
  write(&packet);
  std::vector<uint8_t> copy(static_cast<size_t>(packet.cursor));
  for (auto _ : state) {
    memcpy(copy.data(), packet.data, copy.size());
    benchmark::DoNotOptimize(copy.data());
  }
  state.counters["bytes"] = static_cast<double>(copy.size());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(copy.size()));
}
void BM_Reference_CopyStructure(benchmark::State& state) { CopyPacket(state, Debug_WriteGameStructure); }
BENCHMARK(BM_Reference_CopyStructure)->Unit(benchmark::kMicrosecond);
void BM_Reference_CopyGlobalState(benchmark::State& state) {
  CopyPacket(state, [](IBuffer* out) { Debug_WriteGlobalState(out, 1 | 8); });
}
BENCHMARK(BM_Reference_CopyGlobalState)->Unit(benchmark::kMicrosecond);

// Each project benchmark against its reference (the "ratio" column).
ZQ_RATIO_PAIR("BM_Debug_GameStructure", "BM_Reference_CopyStructure");
ZQ_RATIO_PAIR("BM_Debug_GlobalState", "BM_Reference_CopyGlobalState");

}  // namespace
