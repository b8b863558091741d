// The collector against plain C++ references in the same run:
// - GC_Collect/<generation>/<live objects>: one collection of a generation
//   with that many reachable objects; Ref_MarkGraph/<live objects> marks a
//   plain node graph of the same shape. Read the ratio.
// - GC_FramePauses: 1,000 frames with steady allocation; the counters give
//   the collection pause at the 50th and 99th percentile and, as the
//   reference, the median time the frame's own allocation took.
// - GC_ThreadIdleCpu: CPU time the collector's thread uses while nothing is
//   handed over, against Ref_SpinWaitCpu, a thread that waits by spinning
//   (the way the thread waited before it slept on a condition variable).
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "Javascript/GC_Collector.h"
#include "Javascript/GC_Thread.h"
#include "Javascript/ObjectBase.h"
#include "RatioPairs.h"
#include "Support/Clock.h"

namespace {

// A binary tree of n objects in the live-object table: node i holds nodes
// 2i+1 and 2i+2 in its two slots; the root hangs off the global object.
ZQObjectBase* BuildHeap(int64_t n) {
  GC_SetScriptObjectMode(true);
  ZQObjectBase* global = ZQObjectBase::Alloc(0, VALUE_UNSET, false);
  GC_AdoptGlobalObject(global);
  std::vector<ZQObjectBase*> nodes(static_cast<size_t>(n));
  for (auto& node : nodes) node = ZQObjectBase::Alloc(2, VALUE_UNDEFINED, true);
  for (int64_t i = 0; i < n; ++i) {
    for (int64_t k = 0; k < 2; ++k) {
      int64_t child = 2 * i + 1 + k;
      if (child >= n) break;
      RValue* slot = &nodes[i]->slots[k];
      slot->pObj = nodes[child];
      slot->kind = VALUE_OBJECT;
    }
  }
  RValue* root = global->FindOrAllocVar(0);
  root->pObj = nodes[0];
  root->kind = VALUE_OBJECT;
  GC_WriteBarrier(global, nodes[0]);
  return global;
}

void TearDownHeap() {
  GC_FreeAllObjects();
  GC_Reset();
  ZQObjectBase::DeletePool();
  GC_SetScriptObjectMode(false);
}

void GC_CollectGeneration(benchmark::State& state) {
  int32_t generation = static_cast<int32_t>(state.range(0));
  BuildHeap(state.range(1));
  int32_t step = 0;
  GC_Collect(generation, step++, true);  // promotion settles after the first
  for (auto _ : state) GC_Collect(generation, step++, true);
  state.counters["marked"] = GC_MarkedCount();
  TearDownHeap();
}
BENCHMARK(GC_CollectGeneration)
    ->ArgsProduct({{0, 1, 2, 3}, {10000, 100000, 1000000}})
    ->Unit(benchmark::kMicrosecond);

struct Node {
  Node* child[2];
  uint32_t stamp;
};

void Ref_MarkGraph(benchmark::State& state) {
  int64_t n = state.range(0);
  std::vector<Node*> nodes(static_cast<size_t>(n));
  for (auto& node : nodes) node = new Node{{nullptr, nullptr}, 0};
  for (int64_t i = 0; i < n; ++i) {
    for (int64_t k = 0; k < 2; ++k) {
      if (2 * i + 1 + k < n) nodes[i]->child[k] = nodes[2 * i + 1 + k];
    }
  }
  std::vector<Node*> stack;
  uint32_t pass = 0;
  for (auto _ : state) {
    ++pass;
    int64_t marked = 0;
    stack.push_back(nodes[0]);
    while (!stack.empty()) {
      Node* node = stack.back();
      stack.pop_back();
      if (node->stamp == pass) continue;
      node->stamp = pass;
      ++marked;
      for (Node* c : node->child) {
        if (c != nullptr) stack.push_back(c);
      }
    }
    benchmark::DoNotOptimize(marked);
  }
  for (Node* node : nodes) delete node;
}
BENCHMARK(Ref_MarkGraph)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

double Percentile(std::vector<int64_t> values, double p) {
  std::sort(values.begin(), values.end());
  size_t at = std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())));
  return static_cast<double>(values[at]);
}

// Each frame makes 500 objects; one in five replaces an entry of a 2,000-entry
// ring hung off the global object, the rest die young.
void GC_FramePauses(benchmark::State& state) {
  constexpr int kFrames = 1000;
  constexpr int kPerFrame = 500;
  constexpr int kRing = 2000;
  std::vector<int64_t> pauses;
  std::vector<int64_t> allocation;
  for (auto _ : state) {
    ZQObjectBase* global = BuildHeap(1);
    GC_StartThread();
    int ring = 0;
    pauses.clear();
    allocation.clear();
    for (int frame = 0; frame < kFrames; ++frame) {
      int64_t t0 = Timing_Now();
      GC_Step();
      int64_t t1 = Timing_Now();
      for (int n = 0; n < kPerFrame; ++n) {
        ZQObjectBase* o = ZQObjectBase::Alloc(1, VALUE_UNDEFINED, true);
        if (n % 5 == 0) {
          RValue* cell = global->FindOrAllocVar(1 + ring);
          cell->pObj = o;
          cell->kind = VALUE_OBJECT;
          GC_WriteBarrier(global, o);
          ring = (ring + 1) % kRing;
        }
      }
      int64_t t2 = Timing_Now();
      pauses.push_back(t1 - t0);
      allocation.push_back(t2 - t1);
    }
    GC_StopThread();
    TearDownHeap();
  }
  state.counters["pause_p50_us"] = Percentile(pauses, 0.50);
  state.counters["pause_p99_us"] = Percentile(pauses, 0.99);
  state.counters["ref_alloc_p50_us"] = Percentile(allocation, 0.50);
}
BENCHMARK(GC_FramePauses)->Unit(benchmark::kMillisecond)->Iterations(3);

double ProcessCpuMicroseconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

constexpr auto kIdleSpan = std::chrono::milliseconds(200);

void GC_ThreadIdleCpu(benchmark::State& state) {
  GC_SetScriptObjectMode(true);
  GC_StartThread();
  double used = 0;
  for (auto _ : state) {
    double before = ProcessCpuMicroseconds();
    std::this_thread::sleep_for(kIdleSpan);
    used = ProcessCpuMicroseconds() - before;
  }
  GC_StopThread();
  GC_SetScriptObjectMode(false);
  state.counters["cpu_us_per_200ms"] = used;
}
BENCHMARK(GC_ThreadIdleCpu)->Iterations(3)->Unit(benchmark::kMillisecond);

void Ref_SpinWaitCpu(benchmark::State& state) {
  std::atomic<int32_t> requested{0};
  std::atomic<int32_t> done{0};
  std::atomic<bool> stop{false};
  std::thread spinner([&] {
    while (!stop.load(std::memory_order_acquire)) {
      while (done.load(std::memory_order_acquire) >= requested.load(std::memory_order_acquire) &&
             !stop.load(std::memory_order_acquire)) {
      }
    }
  });
  double used = 0;
  for (auto _ : state) {
    double before = ProcessCpuMicroseconds();
    std::this_thread::sleep_for(kIdleSpan);
    used = ProcessCpuMicroseconds() - before;
  }
  stop.store(true, std::memory_order_release);
  spinner.join();
  state.counters["cpu_us_per_200ms"] = used;
}
BENCHMARK(Ref_SpinWaitCpu)->Iterations(3)->Unit(benchmark::kMillisecond);

// Each project benchmark against its reference (the "ratio" column).
ZQ_RATIO_PAIR("GC_CollectGeneration/0", "Ref_MarkGraph");
ZQ_RATIO_PAIR("GC_CollectGeneration/1", "Ref_MarkGraph");
ZQ_RATIO_PAIR("GC_CollectGeneration/2", "Ref_MarkGraph");
ZQ_RATIO_PAIR("GC_CollectGeneration/3", "Ref_MarkGraph");
ZQ_RATIO_PAIR("GC_ThreadIdleCpu", "Ref_SpinWaitCpu", "cpu_us_per_200ms");

}  // namespace
