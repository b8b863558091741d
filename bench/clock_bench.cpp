// The frame wait: how far Timing_Wait(16000) overshoots its deadline and how
// much CPU it burns, against a plain nanosleep of 16 ms in the same run.
// Counters: overshoot_us (mean lateness) and cpu_pct (thread CPU time as a
// share of the wait).
#include <benchmark/benchmark.h>
#include <time.h>

#include "RatioPairs.h"
#include "Support/Clock.h"

namespace {

constexpr int64_t kWait = 16000;

int64_t ThreadCpuMicroseconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1000000LL + ts.tv_nsec / 1000;
}

template <typename Wait>
void MeasureWait(benchmark::State& state, Wait wait) {
  Timing_Init();
  int64_t overshoot = 0;
  int64_t cpu = 0;
  int64_t worst = 0;
  for (auto _ : state) {
    int64_t cpuBefore = ThreadCpuMicroseconds();
    int64_t before = Timing_Now();
    wait();
    int64_t late = Timing_Now() - before - kWait;
    cpu += ThreadCpuMicroseconds() - cpuBefore;
    overshoot += late;
    if (late > worst) worst = late;
  }
  double n = static_cast<double>(state.iterations());
  state.counters["overshoot_us"] = static_cast<double>(overshoot) / n;
  state.counters["worst_us"] = static_cast<double>(worst);
  state.counters["cpu_pct"] = 100.0 * static_cast<double>(cpu) / (n * kWait);
}

void BM_Timing_Wait16ms(benchmark::State& state) {
  MeasureWait(state, [] { Timing_Wait(kWait); });
}
BENCHMARK(BM_Timing_Wait16ms)->Iterations(60)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Nanosleep16ms(benchmark::State& state) {
  MeasureWait(state, [] {
    timespec ts{0, kWait * 1000};
    nanosleep(&ts, nullptr);
  });
}
BENCHMARK(BM_Nanosleep16ms)->Iterations(60)->UseRealTime()->Unit(benchmark::kMillisecond);

// Each project benchmark against its reference (the "ratio" column).
ZQ_RATIO_PAIR("BM_Timing_Wait16ms", "BM_Nanosleep16ms", "overshoot_us");

}  // namespace
