// Throughput of the runner's hashes in MB/s, with zlib's crc32 over the same
// buffers as the reference: read each figure against BM_ZlibCrc32.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "Base/Base64.h"
#include "Base/CRC32.h"
#include "Base/MD5.h"
#include "Base/MurmurHash3.h"
#include "Base/SHA1.h"
#include "RatioPairs.h"

namespace {

// One buffer shared by all the benchmarks here; it only grows, so it may be longer than the n
// asked for.
const std::vector<uint8_t>& Data(int64_t n) {
  static std::vector<uint8_t> data;
  if (int64_t(data.size()) < n) {
    // Seeded afresh and refilled from the start on each growth, so the first n bytes are the same
    // whatever sizes ran before.
    std::mt19937 rng(42);
    data.resize(size_t(n));
    for (auto& b : data) b = uint8_t(rng());
  }
  return data;
}

template <typename F>
void Run(benchmark::State& state, F f) {
  // Fetched before the loop so that filling the buffer is not timed. The length passed on is the
  // range, not data.size(), which may be larger.
  const auto& data = Data(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(f(data.data(), size_t(state.range(0))));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_ZlibCrc32(benchmark::State& state) {
  Run(state, [](const uint8_t* p, size_t n) { return crc32(0, p, uInt(n)); });
}

void BM_CRC32_Buffer(benchmark::State& state) {
  Run(state, [](const uint8_t* p, size_t n) { return CRC32_Buffer(p, int64_t(n)); });
}

void BM_MD5(benchmark::State& state) {
  Run(state, [](const uint8_t* p, size_t n) {
    uint8_t digest[16];
    MD5_Digest(p, n, digest);
    // The digest is local; returning a byte of it gives DoNotOptimize a value that depends on the
    // hash.
    return digest[0];
  });
}

void BM_SHA1(benchmark::State& state) {
  Run(state, [](const uint8_t* p, size_t n) {
    uint8_t digest[20];
    SHA1_Digest(p, n, digest);
    return digest[0];
  });
}

void BM_Murmur3(benchmark::State& state) {
  Run(state, [](const uint8_t* p, size_t n) { return Hash_Murmur3(p, n, 0); });
}

void BM_Base64_Encode(benchmark::State& state) {
  // Kept between iterations: after the first, resize finds the size unchanged and allocates
  // nothing.
  static std::vector<char> out;
  Run(state, [](const uint8_t* p, size_t n) {
    out.resize(Base64_EncodedSize(n));
    Base64_Encode(p, n, out.data());
    return out[0];
  });
}

// Each project benchmark against its reference (the "ratio" column).
ZQ_RATIO_PAIR("BM_CRC32_Buffer", "BM_ZlibCrc32");
ZQ_RATIO_PAIR("BM_MD5", "BM_ZlibCrc32");
ZQ_RATIO_PAIR("BM_SHA1", "BM_ZlibCrc32");
ZQ_RATIO_PAIR("BM_Murmur3", "BM_ZlibCrc32");
ZQ_RATIO_PAIR("BM_Base64_Encode", "BM_ZlibCrc32");

}  // namespace

BENCHMARK(BM_ZlibCrc32)->Arg(64)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK(BM_CRC32_Buffer)->Arg(64)->Arg(64 << 10)->Arg(1 << 20);
// MD5 and SHA-1 pad a 64-byte input to two 64-byte blocks, so the smallest size hashes 128 bytes
// for 64 counted.
BENCHMARK(BM_MD5)->Arg(64)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK(BM_SHA1)->Arg(64)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK(BM_Murmur3)->Arg(64)->Arg(64 << 10)->Arg(1 << 20);
// 65536 input bytes, a size the reference also runs.
BENCHMARK(BM_Base64_Encode)->Arg(64 << 10);
