// Starting and ending a room against plain C++ in the same run.
//   Room_StartEnd/N   Room_Switch into a room whose N instance records
//                     create N instances (Pre-Create, Create, Room Start),
//                     then back to the empty first room, which ends it
//   Room_Carry/N      N persistent instances carried from one empty room
//                     into another (Room End, Room Start)
//   Ref_AllocFree/N   allocating N plain structs of an instance's size,
//                     linking them in a list, and freeing them
// Both report peak_bytes: the heap in use with every instance (or struct)
// alive, above what was in use before. Read the times and the peak bytes of
// Room_StartEnd/N and Room_Carry/N against Ref_AllocFree/N.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

#include "Code/Code_Variable.h"
#include "Code/Variable_BuiltIn.h"
#include "Javascript/Instance.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Platform/MemoryManager.h"
#include "RatioPairs.h"
#include "Room/Room_Main.h"
#include "Run/Run_Frame.h"
#include "Run/Run_Room.h"
#include "Run/Startup_State.h"
#include "Runner/Code_Link.h"
#include "Runner/GameData_Services.h"
#include "Runner/Runner_Load.h"
#include "Support/Clock.h"

namespace {

void BusyStep(CInstance* self, CInstance*) { self->i_imageangle += 1.0f; }
void BusyAlarm(CInstance* self, CInstance*) { self->SetAlarm(0, 30); }

const CompiledCodeEntry kTable[] = {
    {"tsl_Object_oBusy_Step_0", reinterpret_cast<void*>(&BusyStep)},
    {"tsl_Object_oBusy_Alarm_0", reinterpret_cast<void*>(&BusyAlarm)},
};

std::vector<uint8_t> g_image;

// Loads the frame benchmark's game once and starts its empty room.
bool LoadGame() {
  static bool loaded = [] {
    // Pools on, as the runner has them from its start.
    MemoryManager_Init();
    Timing_Init();
    Variable_BuiltIn_Init();
    Object_RegisterServices();
    Run_RegisterServices();
    RunState_Init();
    Frame_Reset();
    static CompiledVariableRef* noVariables[] = {nullptr};
    static CompiledFunctionRef* noFunctions[] = {nullptr};
    Code_Link_SetCompiledGame(CompiledGameInfo{nullptr, 0, 0, 0, int32_t(std::size(kTable)), noVariables,
                                               noFunctions, kTable, nullptr});
    std::ifstream in(ZQ_ROOM_BENCH_GAME, std::ios::binary);
    g_image.assign(std::istreambuf_iterator<char>(in), {});
    if (g_image.empty()) return false;
    if (!PreLoadGameData(g_image.data(), uint32_t(g_image.size()))) return false;
    if (!LoadGameData(g_image.data(), uint32_t(g_image.size()))) return false;
    Game_StartRun();
    return g_RunRoom != nullptr;
  }();
  return loaded;
}

// A room added at run time with n instance records of oBusy, made once per n.
int32_t RoomWith(int n) {
  static std::map<int, int32_t> rooms;
  auto found = rooms.find(n);
  if (found != rooms.end()) return found->second;
  int32_t index = Room_Add();
  CRoom* room = Room_Get(index);
  int32_t object = Object_Find("oBusy");
  // A negative n makes an empty room of its own (one per n).
  for (int i = 0; i < n; ++i) room->AddInstanceRecord(object, float(i % 1000), float(i / 1000));
  rooms[n] = index;
  return index;
}

int64_t HeapInUse() {
  struct mallinfo2 m = mallinfo2();
  return int64_t(m.uordblks + m.hblkhd);
}

void Room_StartEnd(benchmark::State& state) {
  if (!LoadGame()) {
    state.SkipWithError("the benchmark game did not load");
    return;
  }
  const int32_t first = Room_GetFirst();
  const int32_t full = RoomWith(int(state.range(0)));
  // One untimed start and end first: the heap and the pools grow to the
  // room's size once, and a size that gets few iterations does not report
  // that first growth as the cost of a start.
  Room_Switch(full);
  Room_Switch(first);
  int64_t peak = 0;
  for (auto _ : state) {
    const int64_t before = HeapInUse();
    Room_Switch(full);
    state.PauseTiming();
    peak = std::max(peak, HeapInUse() - before);
    if (g_RunRoom == nullptr || g_RunRoom->active.count != state.range(0)) {
      state.SkipWithError("the room did not start with its instances");
      break;
    }
    state.ResumeTiming();
    Room_Switch(first);
  }
  state.counters["peak_bytes"] = double(peak);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(Room_StartEnd)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// N persistent instances go from room to room: each switch copies them out
// at the room's end and places them in the next room at its start.
void Room_Carry(benchmark::State& state) {
  if (!LoadGame()) {
    state.SkipWithError("the benchmark game did not load");
    return;
  }
  const int n = int(state.range(0));
  const int32_t rooms[2] = {RoomWith(-2 * n - 1), RoomWith(-2 * n - 2)};
  const int32_t full = RoomWith(n);
  Room_Switch(full);
  for (CInstance* i = g_RunRoom->active.head; i != nullptr; i = i->nextInRoom) i->instanceFlags |= INSTANCE_PERSISTENT;
  Room_Switch(rooms[0]);
  int turn = 1;
  for (auto _ : state) {
    Room_Switch(rooms[turn]);
    turn ^= 1;
  }
  if (g_RunRoom == nullptr || g_RunRoom->active.count != n) state.SkipWithError("the instances were not carried");
  // The instances go with the room they are in.
  for (CInstance* i = g_RunRoom->active.head; i != nullptr; i = i->nextInRoom) i->instanceFlags &= ~INSTANCE_PERSISTENT;
  Room_Switch(Room_GetFirst());
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(Room_Carry)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

struct PlainInstance {
  PlainInstance* next;
  unsigned char body[sizeof(CInstance) - sizeof(PlainInstance*)];
};

void Ref_AllocFree(benchmark::State& state) {
  const int n = int(state.range(0));
  int64_t peak = 0;
  for (auto _ : state) {
    const int64_t before = HeapInUse();
    PlainInstance* head = nullptr;
    for (int i = 0; i < n; ++i) {
      auto* p = new PlainInstance();
      p->next = head;
      p->body[0] = static_cast<unsigned char>(i);
      head = p;
    }
    benchmark::DoNotOptimize(head);
    state.PauseTiming();
    peak = std::max(peak, HeapInUse() - before);
    state.ResumeTiming();
    while (head != nullptr) {
      PlainInstance* next = head->next;
      delete head;
      head = next;
    }
  }
  state.counters["peak_bytes"] = double(peak);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(Ref_AllocFree)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// Each project benchmark against its reference (the "ratio" column).
ZQ_RATIO_PAIR("Room_StartEnd", "Ref_AllocFree");
ZQ_RATIO_PAIR("Room_Carry", "Ref_AllocFree");

}  // namespace
