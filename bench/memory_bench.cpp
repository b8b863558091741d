// The memory manager against the system allocator: a batch of 64 allocations of
// one size class, each touched, then freed, on one thread and on four threads
// that contend for "MemoryManagerMutex". Compare each Manager line with the
// Malloc line of the same size and thread count.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "Platform/MemoryManager.h"

namespace {

constexpr int kBatch = 64;

template <typename Alloc, typename Free>
void Churn(benchmark::State& state, Alloc alloc, Free release) {
  const size_t size = static_cast<size_t>(state.range(0));
  void* blocks[kBatch];
  for (auto _ : state) {
    for (void*& b : blocks) {
      b = alloc(size);
      static_cast<char*>(b)[0] = 1;
    }
    benchmark::ClobberMemory();
    for (void* b : blocks) release(b);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_Manager(benchmark::State& state) {
  MemoryManager_Init();
  Churn(state, [](size_t n) { return MemAlloc(n); }, [](void* p) { MemFree(p); });
}

void BM_Malloc(benchmark::State& state) {
  Churn(state, [](size_t n) { return std::malloc(n); }, [](void* p) { std::free(p); });
}

void SizeClasses(benchmark::internal::Benchmark* b) {
  for (int size : {8, 16, 32, 64, 128, 256, 512, 16384, 4096 /* a big block */}) b->Arg(size);
}

}  // namespace

BENCHMARK(BM_Manager)->Apply(SizeClasses)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_Malloc)->Apply(SizeClasses)->Threads(1)->Threads(4)->UseRealTime();
