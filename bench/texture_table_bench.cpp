// Making and freeing the textures of a strip cut into many frames: N texture
// pages of 1 x 4096 made from pixels and freed again, oldest first (as a
// sprite frees its frames), against a plain loop that allocates, fills and
// frees the same pixel blocks and records, kept in a vector. Without a GL
// context the work is the records' own: their ids, their list and the page
// table. The ratio should stay flat as N grows; a table or list walked per
// texture makes it grow with N. Each side makes and frees its N once before
// it is timed, so that neither pays for the heap's first use.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "Graphics/Graphics_Texture.h"
#include "Platform/MemoryManager.h"
#include "RatioPairs.h"

namespace {

constexpr int kWidth = 1, kHeight = 4096;
constexpr int kBytes = kWidth * kHeight * 4;

const std::vector<uint8_t>& Pixels() {
  static const std::vector<uint8_t> pixels(kBytes, 0x7f);
  return pixels;
}

void BM_MakeAndFreeTextures(benchmark::State& state) {
  const int n = int(state.range(0));
  std::vector<int> pages(size_t(n), -1);
  const auto makeAndFree = [&] {
    for (int i = 0; i < n; ++i) pages[size_t(i)] = Texture_CreateFromImage(kWidth, kHeight, Pixels().data(), kBytes);
    for (int i = 0; i < n; ++i) Texture_Free(pages[size_t(i)]);
    benchmark::DoNotOptimize(pages.data());
  };
  makeAndFree();
  for (auto _ : state) makeAndFree();
  state.counters["textures"] = n;
}
BENCHMARK(BM_MakeAndFreeTextures)->Arg(1024)->Arg(4096)->Arg(16384)->Unit(benchmark::kMillisecond);

// A record about the size of a texture's.
struct Record {
  uint8_t* pixels;
  int fields[40];
};

void BM_MakeAndFreeTextures_Reference(benchmark::State& state) {
  const int n = int(state.range(0));
  std::vector<Record*> records(size_t(n), nullptr);
  const auto makeAndFree = [&] {
    for (int i = 0; i < n; ++i) {
      auto* r = new Record{};
      r->pixels = static_cast<uint8_t*>(MemAllocClear(size_t(kBytes) + 16));
      memcpy(r->pixels, Pixels().data(), kBytes);
      records[size_t(i)] = r;
    }
    for (int i = 0; i < n; ++i) {
      MemFree(records[size_t(i)]->pixels);
      delete records[size_t(i)];
    }
    benchmark::DoNotOptimize(records.data());
  };
  makeAndFree();
  for (auto _ : state) makeAndFree();
  state.counters["textures"] = n;
}
BENCHMARK(BM_MakeAndFreeTextures_Reference)->Arg(1024)->Arg(4096)->Arg(16384)->Unit(benchmark::kMillisecond);

}  // namespace

ZQ_RATIO_PAIR("BM_MakeAndFreeTextures", "BM_MakeAndFreeTextures_Reference");
