// buffer_fill against std::fill of the same bytes, timed in the same iteration
// (counter "ratio": buffer_fill's time over std::fill's), on a 1 MiB buffer
// with the gaps zeroed as the built-in does:
// - the first three fill a u32 and an f64 and compare with a fill of those
//   words (from the start and from an aligned offset);
// - the rest cover every data type, every buffer kind, elements with gaps
//   (alignment above the element), elements that are not a power of two
//   (strings and texts), an unaligned start and a wrap buffer's range running
//   round its end; their reference is std::fill of 64-bit words over the same
//   number of bytes.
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

struct Case {
  uint32_t kind;
  int32_t alignment;
  int type;
  const char* text;  // the value for strings and texts, else the number 7
  int32_t offset;
};

void FillCase(benchmark::State& state, Case c) {
  // A fast buffer is bytes only: its alignment is 1.
  Buffer_Standard standard(kBytes, c.kind, c.alignment);
  Buffer_Fast fast(kBytes, BUFFER_FAST, 1);
  IBuffer& buffer = c.kind == BUFFER_FAST ? static_cast<IBuffer&>(fast) : standard;
  RValue value;
  if (c.text != nullptr) {
    RValue_InitString(&value, c.text);
  } else {
    RValue_MakeReal(&value, 7);
  }
  // Bytes the fill covers: round the end of a wrap buffer, a whole size.
  int64_t covered = c.kind == BUFFER_WRAP ? kBytes : kBytes - c.offset;
  std::vector<uint64_t> reference(kBytes / 8);
  RatioClock clock;
  for (auto _ : state) {
    clock.Project([&] { buffer.Fill(c.offset, -1, c.type, &value, -1, true); });
    benchmark::DoNotOptimize(buffer.data);
    clock.Reference([&] {
      std::fill(reference.begin(), reference.begin() + covered / 8, uint64_t{0x0707070707070707});
      benchmark::ClobberMemory();
    });
  }
  clock.Report(state);
  state.SetBytesProcessed(state.iterations() * covered);
  RValue_Free(&value);
}

BENCHMARK_CAPTURE(FillCase, u8, Case{BUFFER_FIXED, 1, BUFFER_U8, nullptr, 0});
BENCHMARK_CAPTURE(FillCase, s8_gap1, Case{BUFFER_FIXED, 2, BUFFER_S8, nullptr, 0});
BENCHMARK_CAPTURE(FillCase, u16, Case{BUFFER_FIXED, 2, BUFFER_U16, nullptr, 0});
BENCHMARK_CAPTURE(FillCase, s16_gap2, Case{BUFFER_FIXED, 4, BUFFER_S16, nullptr, 0});
BENCHMARK_CAPTURE(FillCase, s32, Case{BUFFER_FIXED, 4, BUFFER_S32, nullptr, 0});
BENCHMARK_CAPTURE(FillCase, f16, Case{BUFFER_FIXED, 2, BUFFER_F16, nullptr, 0});
BENCHMARK_CAPTURE(FillCase, f32_gap4, Case{BUFFER_FIXED, 8, BUFFER_F32, nullptr, 0});
BENCHMARK_CAPTURE(FillCase, bool_gap3, Case{BUFFER_FIXED, 4, BUFFER_BOOL, nullptr, 0});
BENCHMARK_CAPTURE(FillCase, u64, Case{BUFFER_FIXED, 8, BUFFER_U64, nullptr, 0});
BENCHMARK_CAPTURE(FillCase, string4, Case{BUFFER_FIXED, 1, BUFFER_STRING, "abc", 0});
BENCHMARK_CAPTURE(FillCase, text5, Case{BUFFER_FIXED, 1, BUFFER_TEXT, "abcde", 0});
BENCHMARK_CAPTURE(FillCase, text5_gap3, Case{BUFFER_FIXED, 8, BUFFER_TEXT, "abcde", 0});
BENCHMARK_CAPTURE(FillCase, u32_unaligned_start, Case{BUFFER_FIXED, 4, BUFFER_U32, nullptr, 4097});
BENCHMARK_CAPTURE(FillCase, u32_grow, Case{BUFFER_GROW, 4, BUFFER_U32, nullptr, 0});
BENCHMARK_CAPTURE(FillCase, u8_fast, Case{BUFFER_FAST, 1, BUFFER_U8, nullptr, 0});
BENCHMARK_CAPTURE(FillCase, u32_wrap_round_end, Case{BUFFER_WRAP, 4, BUFFER_U32, nullptr, kBytes / 2 + 4});
BENCHMARK_CAPTURE(FillCase, s16_gap2_wrap_round_end, Case{BUFFER_WRAP, 4, BUFFER_S16, nullptr, kBytes / 2 + 4});

}  // namespace
