// Vertices batched per second into the draw batcher, without GL: sprites of
// six textured vertices written in place through Graphics_AllocVerts, against
// writing the same vertices into a plain preallocated array (the reference).
// The batcher's price is its per-request checks and the strip bookkeeping.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "Graphics/Graphics_RenderState.h"
#include "Graphics_API/CommonOpenGL/GL_Batch.h"
#include "Graphics_API/CommonOpenGL/GL_Textures.h"
#include "RatioPairs.h"

namespace {

inline void WriteQuad(VertexTC* v, float x, float y, uint32_t colour) {
  v[0] = VertexTC{0, 0, colour, x, y, 0};
  v[1] = VertexTC{1, 0, colour, x + 32, y, 0};
  v[2] = VertexTC{1, 1, colour, x + 32, y + 32, 0};
  v[3] = VertexTC{1, 1, colour, x + 32, y + 32, 0};
  v[4] = VertexTC{0, 1, colour, x, y + 32, 0};
  v[5] = VertexTC{0, 0, colour, x, y, 0};
}

void BM_ReferenceArray(benchmark::State& state) {
  std::vector<VertexTC> array(Graphics_GetMaxBatchVerts());
  size_t at = 0;
  float x = 0.0f;
  for (auto _ : state) {
    if (at + 6 > array.size()) at = 0;
    WriteQuad(&array[at], x, 1.0f, 0xFFFFFFFFu);
    at += 6;
    x += 1.0f;
    benchmark::DoNotOptimize(array.data());
  }
  state.SetItemsProcessed(state.iterations() * 6);
}
BENCHMARK(BM_ReferenceArray);

void BM_BatcherTriangleList(benchmark::State& state) {
  RenderStateManager::Flush();
  CGLTexture* texture = CGLTexture::Create(32, 32, 0, kTexFormatRGBA8888);
  float x = 0.0f;
  for (auto _ : state) {
    auto* v = static_cast<VertexTC*>(Graphics_AllocVerts(kPrTriangleList, texture, kLayoutTextured, 6));
    WriteQuad(v, x, 1.0f, 0xFFFFFFFFu);
    x += 1.0f;
    benchmark::DoNotOptimize(v);
  }
  Graphics_ResetBatch();
  state.SetItemsProcessed(state.iterations() * 6);
  texture->Free();
}
BENCHMARK(BM_BatcherTriangleList);

void BM_BatcherJoinedStrips(benchmark::State& state) {
  RenderStateManager::Flush();
  CGLTexture* texture = CGLTexture::Create(32, 32, 0, kTexFormatRGBA8888);
  float x = 0.0f;
  for (auto _ : state) {
    auto* v = static_cast<VertexTC*>(Graphics_AllocVerts(kPrTriangleStrip, texture, kLayoutTextured, 4));
    v[0] = VertexTC{0, 0, 0xFFFFFFFFu, x, 1, 0};
    v[1] = VertexTC{1, 0, 0xFFFFFFFFu, x + 32, 1, 0};
    v[2] = VertexTC{0, 1, 0xFFFFFFFFu, x, 33, 0};
    v[3] = VertexTC{1, 1, 0xFFFFFFFFu, x + 32, 33, 0};
    x += 1.0f;
    benchmark::DoNotOptimize(v);
  }
  Graphics_ResetBatch();
  state.SetItemsProcessed(state.iterations() * 4);
  texture->Free();
}
BENCHMARK(BM_BatcherJoinedStrips);

// Each project benchmark against its reference (the "ratio" column).
ZQ_RATIO_PAIR("BM_BatcherTriangleList", "BM_ReferenceArray");
ZQ_RATIO_PAIR("BM_BatcherJoinedStrips", "BM_ReferenceArray");

}  // namespace
