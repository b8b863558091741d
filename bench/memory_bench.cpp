// The memory manager against the system allocator, each Manager line against
// the Malloc line of the same size and thread count:
// - a batch of 64 allocations of one size class, each touched, then freed, on
//   one thread and on four threads at once, and on one thread with both timed
//   in the same iteration (counter "ratio", the manager's time over malloc's);
// - a producer and a consumer: one thread allocates blocks and hands them over
//   a queue, the other frees them;
// - a mixed workload recorded from loading and starting a tool-made game (the
//   collision benchmark's game) and replayed allocation for allocation.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <unordered_map>
#include <vector>

#include "CollisionGame.h"
#include "Platform/MemoryManager.h"
#include "RatioClock.h"
#include "RatioPairs.h"

namespace {

constexpr int kBatch = 64;

void* ManagerAlloc(size_t n) { return MemAlloc(n); }
void ManagerFree(void* p) { MemFree(p); }
void* SystemAlloc(size_t n) { return std::malloc(n); }
void SystemFree(void* p) { std::free(p); }

using AllocFn = void* (*)(size_t);
using FreeFn = void (*)(void*);

void Churn(benchmark::State& state, AllocFn alloc, FreeFn release) {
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
  Churn(state, ManagerAlloc, ManagerFree);
}

void BM_Malloc(benchmark::State& state) { Churn(state, SystemAlloc, SystemFree); }

void SizeClasses(benchmark::internal::Benchmark* b) {
  for (int size : {8, 16, 32, 64, 128, 256, 512, 16384, 4096 /* a big block */}) b->Arg(size);
}

BENCHMARK(BM_Manager)->Apply(SizeClasses)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_Malloc)->Apply(SizeClasses)->Threads(1)->Threads(4)->UseRealTime();

// The same churn on one thread, the manager and malloc timed one after the
// other in every iteration (16 batches each): the counter "ratio" is the
// manager's time over malloc's.
void BM_ChurnRatio(benchmark::State& state) {
  MemoryManager_Init();
  RatioClock clock;
  auto batches = [&](AllocFn alloc, FreeFn release) {
    const size_t size = static_cast<size_t>(state.range(0));
    void* blocks[kBatch];
    for (int round = 0; round < 16; ++round) {
      for (void*& b : blocks) {
        b = alloc(size);
        static_cast<char*>(b)[0] = 1;
      }
      benchmark::ClobberMemory();
      for (void* b : blocks) release(b);
    }
  };
  for (auto _ : state) {
    clock.Project([&] { batches(ManagerAlloc, ManagerFree); });
    clock.Reference([&] { batches(SystemAlloc, SystemFree); });
  }
  clock.Report(state);
  state.SetItemsProcessed(state.iterations() * kBatch * 16);
}
BENCHMARK(BM_ChurnRatio)->Arg(8)->Arg(16)->Arg(32)->Arg(64);

// One thread allocates 64-byte blocks into a ring, another frees them.
void ProducerConsumer(benchmark::State& state, AllocFn alloc, FreeFn release) {
  MemoryManager_Init();
  constexpr size_t kRing = 4096;
  constexpr int64_t kBlocks = 1 << 20;
  std::vector<std::atomic<void*>> ring(kRing);
  for (auto _ : state) {
    std::thread consumer([&] {
      for (int64_t i = 0; i < kBlocks; ++i) {
        std::atomic<void*>& slot = ring[static_cast<size_t>(i) % kRing];
        void* p;
        while ((p = slot.exchange(nullptr, std::memory_order_acquire)) == nullptr) {
        }
        release(p);
      }
    });
    for (int64_t i = 0; i < kBlocks; ++i) {
      void* p = alloc(64);
      static_cast<char*>(p)[0] = 1;
      std::atomic<void*>& slot = ring[static_cast<size_t>(i) % kRing];
      while (slot.load(std::memory_order_relaxed) != nullptr) {
      }
      slot.store(p, std::memory_order_release);
    }
    consumer.join();
  }
  state.SetItemsProcessed(state.iterations() * kBlocks);
}
void BM_ProducerConsumerManager(benchmark::State& state) { ProducerConsumer(state, ManagerAlloc, ManagerFree); }
void BM_ProducerConsumerMalloc(benchmark::State& state) { ProducerConsumer(state, SystemAlloc, SystemFree); }
BENCHMARK(BM_ProducerConsumerManager)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProducerConsumerMalloc)->UseRealTime()->Unit(benchmark::kMillisecond);

// ---- a recorded workload ----------------------------------------------------

// An allocation of `size` into slot `id`, or (size 0) a free of slot `id`.
struct Event {
  uint32_t id;
  uint32_t size;
};

struct Recording {
  std::vector<Event> events;
  std::unordered_map<const void*, uint32_t> live;
  uint32_t slots = 0;
};
Recording* g_recording = nullptr;

void Record(const void* block, size_t size) {
  Recording& r = *g_recording;
  if (size > 0) {
    r.live[block] = r.slots;
    r.events.push_back({r.slots++, static_cast<uint32_t>(size)});
  } else if (auto it = r.live.find(block); it != r.live.end()) {
    r.events.push_back({it->second, 0});
    r.live.erase(it);
  }
}

// The allocations and frees of loading the game and starting its first room,
// recorded once.
const Recording& GameStartRecording() {
  static Recording* recording = [] {
    auto* r = new Recording;
    MemoryManager_Init();
    g_recording = r;
    MemoryManager_SetRecorder(Record);
    if (collision_game::Load(ZQ_MEMORY_BENCH_GAME)) Game_StartRun();
    MemoryManager_SetRecorder(nullptr);
    return r;
  }();
  return *recording;
}

void Replay(benchmark::State& state, AllocFn alloc, FreeFn release) {
  const Recording& r = GameStartRecording();
  if (r.events.empty()) {
    state.SkipWithError("the game did not load");
    return;
  }
  std::vector<void*> slots(r.slots, nullptr);
  for (auto _ : state) {
    for (const Event& e : r.events) {
      if (e.size > 0) {
        slots[e.id] = alloc(e.size);
        static_cast<char*>(slots[e.id])[0] = 1;
      } else {
        release(slots[e.id]);
        slots[e.id] = nullptr;
      }
    }
    for (void*& p : slots) {
      if (p != nullptr) release(p);
      p = nullptr;
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(r.events.size()));
  state.counters["events"] = static_cast<double>(r.events.size());
}
void BM_GameStartManager(benchmark::State& state) { Replay(state, ManagerAlloc, ManagerFree); }
void BM_GameStartMalloc(benchmark::State& state) { Replay(state, SystemAlloc, SystemFree); }
BENCHMARK(BM_GameStartManager)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GameStartMalloc)->Unit(benchmark::kMicrosecond);

// Each project benchmark against its reference (the "ratio" column).
ZQ_RATIO_PAIR("BM_Manager", "BM_Malloc");
ZQ_RATIO_PAIR("BM_ProducerConsumerManager", "BM_ProducerConsumerMalloc");
ZQ_RATIO_PAIR("BM_GameStartManager", "BM_GameStartMalloc");

}  // namespace
