// The frame profiler's mark cost: a loop of pushes and pops of a few marks
// nested as a frame nests them, against the same loop with the marks skipped
// (the active flag off, as when nothing captures) and against an empty loop
// that only reads the clock the profiler reads. Read the ratio of the first
// to the reference loops.
#include <benchmark/benchmark.h>

#include "Debug/Debug_Profiler.h"
#include "RatioPairs.h"
#include "Support/Clock.h"

namespace {

constexpr int kMarks = 8;

void Marks(benchmark::State& state) {
  for (auto _ : state) {
    Profiler_BeginFrame();
    for (int i = 0; i < 64; ++i) {
      if (Profiler_Active()) Profiler_Push(PROFILE_CODE, i % kMarks);
      if (Profiler_Active()) Profiler_Push(PROFILE_BUILTIN, i % 3);
      benchmark::ClobberMemory();
      if (Profiler_Active()) Profiler_Pop();
      if (Profiler_Active()) Profiler_Pop();
    }
    Profiler_EndFrame();
    // Keep the tree from growing into a new window's allocations.
    if (Profiler_FrameCount() > 1000) Profiler_Reset();
  }
  state.SetItemsProcessed(state.iterations() * 128);
}

void BM_Profiler_PushPopCapturing(benchmark::State& state) {
  Timing_Init();
  Profiler_Init(nullptr, 0);
  Profiler_SetCaptureEnabled(true);
  Marks(state);
  Profiler_Free();
}
BENCHMARK(BM_Profiler_PushPopCapturing);

void BM_Profiler_PushPopNotCapturing(benchmark::State& state) {
  Profiler_Init(nullptr, 0);
  Marks(state);
  Profiler_Free();
}
BENCHMARK(BM_Profiler_PushPopNotCapturing);

// Reference: the empty loop with the two clock reads a mark pair costs at least.
void BM_Reference_EmptyLoopWithClock(benchmark::State& state) {
  Timing_Init();
  for (auto _ : state) {
    for (int i = 0; i < 64; ++i) {
      int64_t t = Timing_Now();
      benchmark::DoNotOptimize(t);
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(state.iterations() * 128);
}
BENCHMARK(BM_Reference_EmptyLoopWithClock);

// Each project benchmark against its reference (the "ratio" column).
ZQ_RATIO_PAIR("BM_Profiler_PushPopCapturing", "BM_Reference_EmptyLoopWithClock");
ZQ_RATIO_PAIR("BM_Profiler_PushPopNotCapturing", "BM_Reference_EmptyLoopWithClock");

}  // namespace
