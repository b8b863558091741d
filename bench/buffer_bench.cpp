// Buffers against plain references in the same run: typed writes and reads
// per type against memcpy of the same bytes, copies (contiguous and wrapping)
// and fill against memcpy/memset, base64, MD5, SHA-1, compress and decompress
// against calling the coders directly. Read the ratio of each pair.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <vector>

#include "Base/Base64.h"
#include "Base/MD5.h"
#include "Base/SHA1.h"
#include "Buffer/IBuffer.h"
#include "Platform/MemoryManager.h"
#include "RatioPairs.h"

namespace {

// Values written and then read in each iteration. The buffer and the reference block are sized
// from it, so changing it keeps both in step.
constexpr int kValues = 4096;
constexpr int kBytes = 1 << 20;

// The argument is the type code. One RValue serves both directions, so what the last read leaves
// in v is what the next iteration writes.
void BM_TypedWriteRead(benchmark::State& state) {
  int type = static_cast<int>(state.range(0));
  int n = Buffer_SizeOf(type);
  // Sized to the byte: with alignment 1 the values lie back to back, so 4096 values of 8 bytes
  // fill exactly 32768 bytes of a fixed buffer.
  Buffer_Standard b(kValues * n, BUFFER_FIXED, 1);
  RValue v;
  RValue_MakeReal(&v, 100);
  for (auto _ : state) {
    b.Seek(0, 0);
    for (int i = 0; i < kValues; ++i) b.Write(type, &v);
    // Writing leaves the position at the end of the data, so it must go back to the start before
    // reading.
    b.Seek(0, 0);
    for (int i = 0; i < kValues; ++i) b.Read(type, &v);
  }
  // The factor 2 counts each value once written and once read.
  state.SetBytesProcessed(state.iterations() * kValues * n * 2);
}
BENCHMARK(BM_TypedWriteRead)->DenseRange(1, 10)->Arg(12);

// Copies the first n bytes of a 64-bit value, so n must not exceed 8 or memcpy would run past
// value and back.
void BM_TypedWriteRead_Reference(benchmark::State& state) {
  int n = Buffer_SizeOf(static_cast<int>(state.range(0)));
  std::vector<uint8_t> block(static_cast<size_t>(kValues * n));
  uint64_t value = 100, back = 0;
  for (auto _ : state) {
    for (int i = 0; i < kValues; ++i) memcpy(block.data() + i * n, &value, static_cast<size_t>(n));
    for (int i = 0; i < kValues; ++i) memcpy(&back, block.data() + i * n, static_cast<size_t>(n));
    benchmark::DoNotOptimize(back);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kValues * n * 2);
}
// Takes the same arguments as the typed benchmark, 1 to 10 and 12, so each type has its
// counterpart.
BENCHMARK(BM_TypedWriteRead_Reference)->DenseRange(1, 10)->Arg(12);

void BM_Copy(benchmark::State& state) {
  bool wrap = state.range(0) != 0;
  Buffer_Standard source(kBytes, BUFFER_FIXED, 1), destination(kBytes, wrap ? BUFFER_WRAP : BUFFER_FIXED, 1);
  // When wrapping, the copy starts at 524288 of 1048576: the first half fills the destination to
  // its end and the second half continues from offset 0.
  for (auto _ : state) source.CopyTo(0, kBytes, &destination, wrap ? kBytes / 2 : 0);
  state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_Copy)->Arg(0)->Arg(1);

// Takes no argument, as both the contiguous and the wrapping copy move the same kBytes.
void BM_Copy_Reference(benchmark::State& state) {
  std::vector<uint8_t> a(kBytes), b(kBytes);
  for (auto _ : state) {
    memcpy(b.data(), a.data(), kBytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_Copy_Reference);

void BM_Fill(benchmark::State& state) {
  Buffer_Standard b(kBytes, BUFFER_FIXED, 4);
  RValue v;
  RValue_MakeReal(&v, 7);
  // Four-byte elements at alignment 4 leave no gaps, so this writes the same 262144 words as the
  // reference.
  for (auto _ : state) b.Fill(0, -1, BUFFER_U32, &v, -1, true);
  state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_Fill);

void BM_Fill_Reference(benchmark::State& state) {
  std::vector<uint32_t> a(kBytes / 4);
  for (auto _ : state) {
    std::fill(a.begin(), a.end(), 7u);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_Fill_Reference);

// Built on the first call, then shared by the coding, hashing and compression benchmarks, which
// must leave it unchanged. The bytes run 0, 7, 14 up to 245, then 1 (252 % 251), and repeat every
// 251 bytes, so the data compresses very well.
Buffer_Standard& Filled() {
  static Buffer_Standard* b = [] {
    auto* x = new Buffer_Standard(kBytes, BUFFER_FIXED, 1);
    for (int i = 0; i < kBytes; ++i) x->data[i] = static_cast<uint8_t>(i * 7 % 251);
    // The loop stores straight into data, which bypasses the buffer's own writes, so the used
    // length is set by hand.
    x->used = kBytes;
    return x;
  }();
  return *b;
}

void BM_Base64(benchmark::State& state) {
  RValue r;
  RValue_MakeReal(&r, 0);
  for (auto _ : state) Filled().Base64Encode(&r, 0, -1);
  // r is reused by each iteration, so the last result is still held here.
  RValue_Free(&r);
  state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_Base64);

void BM_Base64_Reference(benchmark::State& state) {
  // Allocated once outside the loop, so the reference times the encoding alone.
  std::vector<char> out(Base64_EncodedSize(kBytes));
  for (auto _ : state) Base64_Encode(Filled().data, kBytes, out.data());
  state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_Base64_Reference);

void BM_MD5(benchmark::State& state) {
  RValue r;
  RValue_MakeReal(&r, 0);
  for (auto _ : state) Filled().MD5(&r, 0, -1);
  RValue_Free(&r);
  state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_MD5);

// Stops at the raw 16-byte digest, with no RValue result to make.
void BM_MD5_Reference(benchmark::State& state) {
  uint8_t digest[16];
  for (auto _ : state) MD5_Digest(Filled().data, kBytes, digest);
  state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_MD5_Reference);

void BM_SHA1(benchmark::State& state) {
  RValue r;
  RValue_MakeReal(&r, 0);
  for (auto _ : state) Filled().SHA1(&r, 0, -1);
  RValue_Free(&r);
  state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_SHA1);

void BM_SHA1_Reference(benchmark::State& state) {
  uint8_t digest[20];
  for (auto _ : state) SHA1_Digest(Filled().data, kBytes, digest);
  state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_SHA1_Reference);

void BM_Compress(benchmark::State& state) {
  for (auto _ : state) {
    int32_t n = 0;
    // Compress hands back a new block that the caller must free, so the time includes an
    // allocation and a release.
    MemFree(Filled().Compress(0, -1, &n));
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_Compress);

void BM_Compress_Reference(benchmark::State& state) {
  // compressBound gives the worst-case packed size, so compress cannot run out of room.
  std::vector<uint8_t> out(compressBound(kBytes));
  for (auto _ : state) {
    // In and out: compress reads the capacity from n and overwrites it with the packed size, so it
    // must be reset each time.
    uLongf n = out.size();
    compress(out.data(), &n, Filled().data, kBytes);
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_Compress_Reference);

void BM_Decompress(benchmark::State& state) {
  int32_t n = 0;
  uint8_t* packed = Filled().Compress(0, -1, &n);
  Buffer_Standard b(packed, n, BUFFER_FIXED, 1, true);
  b.used = n;
  for (auto _ : state) {
    int32_t length = 0;
    MemFree(b.Decompress(&length));
  }
  // Counts unpacked bytes, as the reference does, so the two rates compare directly.
  state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_Decompress);

void BM_Decompress_Reference(benchmark::State& state) {
  int32_t n = 0;
  uint8_t* packed = Filled().Compress(0, -1, &n);
  std::vector<uint8_t> out(kBytes);
  for (auto _ : state) {
    // uncompress also overwrites length, so the full capacity is given again each time.
    uLongf length = out.size();
    uncompress(out.data(), &length, packed, static_cast<uLong>(n));
  }
  MemFree(packed);
  state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_Decompress_Reference);

// Each project benchmark against its reference (the "ratio" column).
ZQ_RATIO_PAIR("BM_TypedWriteRead", "BM_TypedWriteRead_Reference");
// The names are plain strings, so renaming a benchmark function means changing its pair too.
ZQ_RATIO_PAIR("BM_Copy", "BM_Copy_Reference");
ZQ_RATIO_PAIR("BM_Fill", "BM_Fill_Reference");
ZQ_RATIO_PAIR("BM_Base64", "BM_Base64_Reference");
ZQ_RATIO_PAIR("BM_MD5", "BM_MD5_Reference");
ZQ_RATIO_PAIR("BM_SHA1", "BM_SHA1_Reference");
ZQ_RATIO_PAIR("BM_Compress", "BM_Compress_Reference");
ZQ_RATIO_PAIR("BM_Decompress", "BM_Decompress_Reference");

}  // namespace
