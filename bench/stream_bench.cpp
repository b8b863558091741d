// MemoryStream's zlib paths against zlib called directly in the same run:
// deflate (default level) and inflate of a 1 MiB stream of typed values, plus
// the typed writes themselves.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <vector>

#include "RatioPairs.h"
#include "Support/MemoryStream.h"

namespace {

constexpr int kValues = 1 << 17;  // 128 Ki values of 8 bytes: 1 MiB

// A save-like stream: counters, coordinates and repeated names.
MemoryStream* Source() {
  // Created once and shared by the benchmarks, which also share its position: whoever reads the
  // stream through MemoryStream must rewind it first.
  static MemoryStream* source = [] {
    auto* s = new MemoryStream(0);
    // Each round writes 4 + 4 + 8 = 16 bytes, two 8-byte units, hence half of kValues: 65536
    // rounds give 1048576 bytes.
    for (int i = 0; i < kValues / 2; ++i) {
      s->WriteInt32(i);
      s->WriteInt32(i % 7);
      s->WriteReal(i * 0.25);
    }
    // The size is set to the length actually written before the rewind, because the benchmarks use
    // it as the input length and for their throughput.
    s->size = s->position;
    s->position = 0;
    return s;
  }();
  return source;
}

MemoryStream* Packed() {
  static MemoryStream* packed = [] {
    auto* p = new MemoryStream(0);
    Source()->position = 0;  // an earlier benchmark may have left it at the end
    MemoryStream::Deflate(Source(), p, Z_DEFAULT_COMPRESSION);
    Source()->position = 0;
    // From here size is the compressed length, which BM_Zlib_Uncompress passes to zlib as its
    // input length.
    p->size = p->position;
    p->position = 0;
    return p;
  }();
  return packed;
}

void BM_Stream_Deflate(benchmark::State& state) {
  MemoryStream* source = Source();
  for (auto _ : state) {
    // A new output stream per iteration puts its allocation and growth inside the timing, whereas
    // the zlib counterpart writes into one buffer allocated up front.
    MemoryStream out(0);
    source->position = 0;
    MemoryStream::Deflate(source, &out, Z_DEFAULT_COMPRESSION);
    benchmark::DoNotOptimize(out.data);
  }
  state.SetBytesProcessed(state.iterations() * Source()->size);
}
BENCHMARK(BM_Stream_Deflate)->Unit(benchmark::kMillisecond);

void BM_Zlib_Compress2(benchmark::State& state) {
  MemoryStream* source = Source();
  // compressBound gives the worst-case compressed length, so compress2 cannot run out of room even
  // on data that does not shrink.
  std::vector<Bytef> out(compressBound(static_cast<uLong>(source->size)));
  for (auto _ : state) {
    // In and out value: capacity before the call, compressed length after it. It is set again each
    // time, or the next call would be told the buffer is only as large as the last result.
    uLongf n = out.size();
    compress2(out.data(), &n, source->data, static_cast<uLong>(source->size), Z_DEFAULT_COMPRESSION);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * Source()->size);
}
BENCHMARK(BM_Zlib_Compress2)->Unit(benchmark::kMillisecond);

void BM_Stream_Inflate(benchmark::State& state) {
  MemoryStream* packed = Packed();
  for (auto _ : state) {
    MemoryStream out(0);
    packed->position = 0;
    ZDecompressStream(packed, &out);
    benchmark::DoNotOptimize(out.data);
  }
  // Throughput counts the unpacked bytes, not the packed input, so the figures compare directly
  // with those of the deflate benchmarks.
  state.SetBytesProcessed(state.iterations() * Source()->size);
}
BENCHMARK(BM_Stream_Inflate)->Unit(benchmark::kMillisecond);

void BM_Zlib_Uncompress(benchmark::State& state) {
  MemoryStream* packed = Packed();
  // The unpacked length is known from the source, so the buffer fits the result exactly.
  std::vector<Bytef> out(static_cast<size_t>(Source()->size));
  for (auto _ : state) {
    uLongf n = out.size();
    uncompress(out.data(), &n, packed->data, static_cast<uLong>(packed->size));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * Source()->size);
}
BENCHMARK(BM_Zlib_Uncompress)->Unit(benchmark::kMillisecond);

void BM_Stream_TypedWrites(benchmark::State& state) {
  for (auto _ : state) {
    MemoryStream s(0);
    for (int i = 0; i < 4096; ++i) {
      s.WriteInt32(i);
      s.WriteReal(i * 0.5);
    }
    benchmark::DoNotOptimize(s.data);
  }
  // Each of the 4096 rounds writes a 4-byte integer and an 8-byte real, 12 bytes, for 49152 bytes
  // per iteration.
  state.SetBytesProcessed(state.iterations() * 4096 * 12);
}
BENCHMARK(BM_Stream_TypedWrites);

// The vector starts empty without a reserve, so its regrowth is timed, and each value is appended
// separately to mirror the two typed writes per round.
void BM_Vector_Appends(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<uint8_t> v;
    for (int i = 0; i < 4096; ++i) {
      int32_t n = i;
      double d = i * 0.5;
      v.insert(v.end(), reinterpret_cast<uint8_t*>(&n), reinterpret_cast<uint8_t*>(&n) + 4);
      v.insert(v.end(), reinterpret_cast<uint8_t*>(&d), reinterpret_cast<uint8_t*>(&d) + 8);
    }
    benchmark::DoNotOptimize(v.data());
  }
  state.SetBytesProcessed(state.iterations() * 4096 * 12);
}
BENCHMARK(BM_Vector_Appends);

// Each project benchmark against its reference (the "ratio" column).
ZQ_RATIO_PAIR("BM_Stream_Deflate", "BM_Zlib_Compress2");
ZQ_RATIO_PAIR("BM_Stream_Inflate", "BM_Zlib_Uncompress");
ZQ_RATIO_PAIR("BM_Stream_TypedWrites", "BM_Vector_Appends");

}  // namespace
