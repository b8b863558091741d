// GIF capture and secure map files against references in the same run:
// - NeuQuant learning and mapping one 640 x 480 frame, against putting the
//   same frame on the fixed palette (a table lookup per pixel);
// - giflib encoding of quantised 640 x 480 frames (frames per second);
// - a secure save and load of a 10,000-entry map, against the map's plain
//   JSON text made and parsed back.
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "Base/MachineHeader.h"
#include "Base/NeuQuant.h"
#include "Function/Function_Data_Structures.h"
#include "Function/Function_DsSecure.h"
#include "Function/Json_Routines.h"
#include "Platform/MemoryManager.h"
#include "RatioPairs.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;

// A frame with gradients and noise, like a game screen.
const std::vector<uint32_t>& Frame() {
  static const std::vector<uint32_t> pixels = [] {
    std::vector<uint32_t> p(size_t(kWidth) * kHeight);
    std::mt19937 rng(7);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const uint32_t r = uint32_t(x * 255 / kWidth), g = uint32_t(y * 255 / kHeight), b = (rng() & 63) + 96;
        p[size_t(y) * kWidth + x] = r | g << 8 | b << 16 | 0xFF000000u;
      }
    return p;
  }();
  return pixels;
}

void BM_NeuQuantFrame(benchmark::State& state) {
  const auto& pixels = Frame();
  std::vector<uint8_t> out(pixels.size());
  for (auto _ : state) {
    NeuQuant q(pixels.data(), int32_t(pixels.size()));
    q.Learn();
    q.BuildIndex();
    for (size_t i = 0; i < pixels.size(); ++i) {
      const uint32_t v = pixels[i];
      out[i] = uint8_t(q.Map((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF));
    }
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_NeuQuantFrame)->Unit(benchmark::kMillisecond);

void BM_FixedPaletteFrameReference(benchmark::State& state) {
  const auto& pixels = Frame();
  std::vector<uint8_t> out(pixels.size());
  for (auto _ : state) {
    for (size_t i = 0; i < pixels.size(); ++i) {
      const uint32_t v = pixels[i];
      out[i] = uint8_t(((v >> 16) & 0xFF) * 4 / 256 + (((v >> 8) & 0xFF) * 8 / 256) * 4 + ((v & 0xFF) * 8 / 256) * 32);
    }
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_FixedPaletteFrameReference)->Unit(benchmark::kMillisecond);

int Discard(GifFileType* gif, const GifByteType*, int count) {
  *static_cast<size_t*>(gif->UserData) += size_t(count);
  return count;
}

// Ten quantised frames encoded by giflib into nothing but a byte count.
void BM_GifEncodeFrames(benchmark::State& state) {
  const auto& pixels = Frame();
  NeuQuant q(pixels.data(), int32_t(pixels.size()));
  q.Learn();
  q.BuildIndex();
  GifColorType colours[256];
  for (int e = 0; e < 256; ++e) q.Entry(e, &colours[e].Red, &colours[e].Green, &colours[e].Blue);
  std::vector<GifByteType> raster(pixels.size());
  for (size_t i = 0; i < pixels.size(); ++i)
    raster[i] = GifByteType(q.Map((pixels[i] >> 16) & 0xFF, (pixels[i] >> 8) & 0xFF, pixels[i] & 0xFF));
  constexpr int kFrames = 10;
  size_t bytes = 0;
  for (auto _ : state) {
    int error = 0;
    GifFileType* gif = EGifOpen(&bytes, Discard, &error);
    gif->SWidth = kWidth;
    gif->SHeight = kHeight;
    gif->SColorResolution = 8;
    gif->SColorMap = GifMakeMapObject(256, colours);
    for (int f = 0; f < kFrames; ++f) {
      SavedImage frame{};
      frame.ImageDesc.Width = kWidth;
      frame.ImageDesc.Height = kHeight;
      frame.RasterBits = raster.data();
      GifMakeSavedImage(gif, &frame);
    }
    EGifSpew(gif);
  }
  state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()) * kFrames, benchmark::Counter::kIsRate);
  state.counters["bytes_per_frame"] = double(bytes) / double(state.iterations() * kFrames);
}
BENCHMARK(BM_GifEncodeFrames)->Unit(benchmark::kMillisecond);

int32_t BigMap() {
  static const int32_t map = [] {
    const int32_t m = DSMap_Create();
    char key[32];
    for (int i = 0; i < 10000; ++i) {
      snprintf(key, sizeof key, "entry%05d", i);
      if (i % 2 == 0) DSMap_AddReal(m, key, i * 1.5);
      else DSMap_AddString(m, key, "a text value of some length");
    }
    return m;
  }();
  return map;
}

void BM_SecureSaveLoad10k(benchmark::State& state) {
  MemoryManager_Init();
  DSMapSecure_SetIdentity("benchmark machine");
  const int32_t map = BigMap();
  for (auto _ : state) {
    char* text = DsSecure_MakeText(map);
    const int32_t loaded = DsSecure_ReadText(text, strlen(text));
    DSMap_Destroy(loaded);
    MemFree(text);
  }
}
BENCHMARK(BM_SecureSaveLoad10k)->Unit(benchmark::kMillisecond);

void BM_PlainJsonSaveLoad10kReference(benchmark::State& state) {
  MemoryManager_Init();
  const int32_t map = BigMap();
  for (auto _ : state) {
    char* text = Json_EncodeMap(map);
    const int32_t loaded = Json_Decode(text);
    DSMap_Destroy(loaded);
    MemFree(text);
  }
}
BENCHMARK(BM_PlainJsonSaveLoad10kReference)->Unit(benchmark::kMillisecond);

// Each project benchmark against its reference (the "ratio" column).
ZQ_RATIO_PAIR("BM_NeuQuantFrame", "BM_FixedPaletteFrameReference");
ZQ_RATIO_PAIR("BM_SecureSaveLoad10k", "BM_PlainJsonSaveLoad10kReference");

}  // namespace
