// buffer_fill against std::fill of the same bytes, timed in the same iteration
// (counter "ratio": buffer_fill's time over std::fill's): a 1 MiB fixed buffer
// filled with a u32 and with an f64 value, from the start and from an aligned
// offset, the gaps zeroed as the built-in does.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "Buffer/IBuffer.h"
#include "RatioClock.h"

namespace {

constexpr int kBytes = 1 << 20;

void Fill(benchmark::State& state, int type, int32_t offset) {
  Buffer_Standard buffer(kBytes, BUFFER_FIXED, 8);
  RValue value;
  RValue_MakeReal(&value, 7);
  std::vector<uint64_t> reference(kBytes / 8);
  RatioClock clock;
  for (auto _ : state) {
    clock.Project([&] { buffer.Fill(offset, -1, type, &value, -1, true); });
    benchmark::DoNotOptimize(buffer.data);
    clock.Reference([&] {
      if (type == BUFFER_U32) {
        auto* words = reinterpret_cast<uint32_t*>(reference.data());
        std::fill(words + offset / 4, words + kBytes / 4, 7u);
      } else {
        std::fill(reference.begin() + offset / 8, reference.end(), uint64_t{0x401c000000000000});
      }
      benchmark::ClobberMemory();
    });
  }
  clock.Report(state);
  state.SetBytesProcessed(state.iterations() * (kBytes - offset));
}

void BM_BufferFillU32(benchmark::State& state) { Fill(state, BUFFER_U32, 0); }
void BM_BufferFillF64(benchmark::State& state) { Fill(state, BUFFER_F64, 0); }
void BM_BufferFillU32FromOffset(benchmark::State& state) { Fill(state, BUFFER_U32, 4096); }
BENCHMARK(BM_BufferFillU32);
BENCHMARK(BM_BufferFillF64);
BENCHMARK(BM_BufferFillU32FromOffset);

}  // namespace
