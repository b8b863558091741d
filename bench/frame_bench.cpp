// The frame step and the frame wait against plain C++ in the same run.
//   Frame_Step/N     one DoAStep over N instances with a Step and an Alarm
//                    event (compiled functions) and motion
//   Ref_Step/N       the same work on a plain array: a call per event, the
//                    alarm count-down and the move, no instance lists
//   Frame_Wait       60 frame ticks of an empty game paced to 60 per second:
//                    frame-start jitter p50 and p99 (us) and the processor
//                    time used per second of waiting
//   Ref_Wait         the same 60 frame starts by clock_nanosleep to an
//                    absolute deadline (the kernel's own pacing)
// Read Frame_Step/N against Ref_Step/N (the goal: 10,000 instances under 2 ms
// a frame), and the jitter and processor counters of the two waits.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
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
#include "Run/Run_Step.h"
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

// Loads the game once and starts its empty room.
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
    std::ifstream in(ZQ_FRAME_BENCH_GAME, std::ios::binary);
    g_image.assign(std::istreambuf_iterator<char>(in), {});
    if (g_image.empty()) return false;
    if (!PreLoadGameData(g_image.data(), uint32_t(g_image.size()))) return false;
    if (!LoadGameData(g_image.data(), uint32_t(g_image.size()))) return false;
    Game_StartRun();
    return g_RunRoom != nullptr;
  }();
  return loaded;
}

// Fills the room with n instances, each moving, with its alarm at a
// different count so a thirtieth of them fire each frame.
void Populate(int n) {
  g_RunRoom->ClearActiveInstances();
  int32_t object = Object_Find("oBusy");
  for (int i = 0; i < n; ++i) {
    CInstance* instance = g_RunRoom->CreateInstance(object, float(i % 1000), float(i / 1000));
    instance->SetHSpeed(0.5f);
    instance->SetVSpeed(0.25f);
    instance->i_friction = 0.01f;
    instance->SetAlarm(0, 1 + i % 30);
  }
}

void Frame_Step(benchmark::State& state) {
  if (!LoadGame()) {
    state.SkipWithError("the benchmark game did not load");
    return;
  }
  Populate(int(state.range(0)));
  for (auto _ : state) DoAStep();
  state.SetItemsProcessed(state.iterations() * state.range(0));
  g_RunRoom->ClearActiveInstances();
}
BENCHMARK(Frame_Step)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

struct PlainInstance {
  float x, y, hspeed, vspeed, speed, friction, angle;
  int32_t alarm;
};
using PlainEvent = void (*)(PlainInstance*);
void PlainStep(PlainInstance* p) { p->angle += 1.0f; }
void PlainAlarm(PlainInstance* p) { p->alarm = 30; }

void Ref_Step(benchmark::State& state) {
  std::vector<PlainInstance> all(size_t(state.range(0)));
  for (size_t i = 0; i < all.size(); ++i) all[i] = {float(i % 1000), float(i / 1000), 0.5f, 0.25f, 0.56f, 0.01f, 0, 1 + int32_t(i % 30)};
  PlainEvent volatile step = PlainStep, alarm = PlainAlarm;
  for (auto _ : state) {
    for (PlainInstance& p : all) {
      if (p.alarm >= 0 && --p.alarm == 0) alarm(&p);
    }
    for (PlainInstance& p : all) step(&p);
    for (PlainInstance& p : all) {
      float s = p.speed - p.friction;
      if (s < 0) s = 0;
      float k = p.speed > 0 ? s / p.speed : 0;
      p.speed = s;
      p.hspeed *= k;
      p.vspeed *= k;
      p.x += p.hspeed;
      p.y += p.vspeed;
    }
    benchmark::DoNotOptimize(all.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(Ref_Step)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

double ProcessSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Adds the distance of each frame period of one run from the ideal one.
void AddJitter(const std::vector<int64_t>& starts, std::vector<int64_t>* jitter) {
  for (size_t i = 1; i < starts.size(); ++i) jitter->push_back(std::abs(starts[i] - starts[i - 1] - 16666));
}

// Jitter of frame starts, p50 and p99 in microseconds, and processor time.
void ReportJitter(benchmark::State& state, std::vector<int64_t> jitter, double cpu, double wall) {
  std::sort(jitter.begin(), jitter.end());
  if (jitter.empty()) return;
  state.counters["jitter_p50_us"] = double(jitter[jitter.size() / 2]);
  state.counters["jitter_p99_us"] = double(jitter[std::min(jitter.size() - 1, jitter.size() * 99 / 100)]);
  state.counters["cpu_per_second"] = wall > 0 ? cpu / wall : 0;
}

void Frame_Wait(benchmark::State& state) {
  if (!LoadGame()) {
    state.SkipWithError("the benchmark game did not load");
    return;
  }
  g_RunRoom->ClearActiveInstances();
  std::vector<int64_t> jitter;
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    std::vector<int64_t> starts;
    g_Running = true;
    double cpu0 = ProcessSeconds();
    int64_t wall0 = Timing_Now();
    for (int frame = 0; frame < 60; ++frame) {
      Frame_Tick();
      starts.push_back(g_FrameTiming.frameStart);
    }
    cpu += ProcessSeconds() - cpu0;
    wall += double(Timing_Now() - wall0) * 1e-6;
    AddJitter(starts, &jitter);
  }
  ReportJitter(state, jitter, cpu, wall);
}
BENCHMARK(Frame_Wait)->Iterations(3)->Unit(benchmark::kMillisecond);

void Ref_Wait(benchmark::State& state) {
  std::vector<int64_t> jitter;
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    std::vector<int64_t> starts;
    double cpu0 = ProcessSeconds();
    int64_t wall0 = Timing_Now();
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    for (int frame = 0; frame < 60; ++frame) {
      deadline.tv_nsec += 16666667;
      if (deadline.tv_nsec >= 1000000000) {
        deadline.tv_nsec -= 1000000000;
        ++deadline.tv_sec;
      }
      clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
      starts.push_back(Timing_Now());
    }
    cpu += ProcessSeconds() - cpu0;
    wall += double(Timing_Now() - wall0) * 1e-6;
    AddJitter(starts, &jitter);
  }
  ReportJitter(state, jitter, cpu, wall);
}
BENCHMARK(Ref_Wait)->Iterations(3)->Unit(benchmark::kMillisecond);

// Each project benchmark against its reference (the "ratio" column).
ZQ_RATIO_PAIR("Frame_Step", "Ref_Step");
ZQ_RATIO_PAIR("Frame_Wait", "Ref_Wait", "jitter_p99_us");

}  // namespace
