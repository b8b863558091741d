// Vector shape drawing against writing the same vertices into the batch by
// hand, in the same run:
//   Shape/0, Shape/1     a 10,000-triangle shape (a strip of quads) drawn
//                        without and with its fringe (one edge per quad side
//                        along the outline), transformed, coloured and queued
//   Ref_Vertices         the shape's 30,000 already-placed vertices copied
//                        into the batch with their colour
// Each iteration flushes the batch, so GL's drawing is included in both.
// Read triangles per ms (the counter) of Shape/0 against Ref_Vertices.
#include <benchmark/benchmark.h>

#include <vector>

#include "BenchWindow.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics/Graphics_Vector.h"
#include "Graphics_API/CommonOpenGL/GL_Batch.h"
#include "Graphics_API/CommonOpenGL/GL_Device.h"
#include "RatioPairs.h"

namespace {

constexpr int kQuads = 5000;  // 10,000 triangles

bool MakeContext() {
  static bool ok = [] {
    BenchWindow w;
    return Bench_OpenWindow(1024, 768, &w) && Graphics_InitDevice(w.window, 1024, 768, 0);
  }();
  return ok;
}

// A strip of quads 10 units wide: vertices 2k, 2k + 1 on the top and bottom.
VectorItem StripShape() {
  VectorItem item;
  item.type = kVectorItemShape;
  item.styleGroups.resize(1);
  VectorStyleGroup& g = item.styleGroups[0];
  auto* fill = new VectorFill;
  fill->kind = kVectorFillSolid;
  fill->colour = 0xFF3080C0u;
  g.fills.push_back(fill);
  VectorSubShape s;
  s.fillIndex = 0;
  for (int k = 0; k <= kQuads; ++k) {
    const float x = float(k % 1000) * 10.0f, y = float(k / 1000) * 400.0f;
    s.fillVertices.push_back({x, y});
    s.fillVertices.push_back({x, y + 200.0f});
    s.fillFringeOffsets.push_back({0, -1});
    s.fillFringeOffsets.push_back({0, 1});
  }
  for (int k = 0; k < kQuads; ++k) {
    const uint16_t a = uint16_t(2 * k), b = uint16_t(2 * k + 1), c = uint16_t(2 * k + 2), d = uint16_t(2 * k + 3);
    s.fillTriangles.push_back({a, c, b});
    s.fillTriangles.push_back({b, c, d});
    s.fillFringeEdges.push_back({a, c});
    s.fillFringeEdges.push_back({b, d});
  }
  g.subShapes.push_back(s);
  return item;
}

void BM_Shape(benchmark::State& state) {
  if (!MakeContext()) {
    state.SkipWithError("no display: run under xvfb-run");
    return;
  }
  static VectorItem item = StripShape();
  const bool fringe = state.range(0) != 0;
  VectorMatrix m{};
  m.m[0] = m.m[5] = 0.05f;
  m.m[10] = m.m[15] = 1.0f;
  const int32_t draw[4] = {255, 255, 255, 255}, edge[4] = {255, 255, 255, 0}, mul[4] = {256, 256, 256, 256},
                add[4] = {0, 0, 0, 0};
  VectorDrawSource source;
  int triangles = 0;
  for (auto _ : state) {
    triangles = VectorShape_Draw(source, item, fringe, false, Vector_GradientNormaliser(), draw, 1.0f, 0, 0, m, edge,
                                 mul, add, add, nullptr);
    Graphics_Flush();
  }
  state.counters["triangles_per_ms"] =
      benchmark::Counter(double(triangles) * double(state.iterations()) / 1000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Shape)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Ref_Vertices(benchmark::State& state) {
  if (!MakeContext()) {
    state.SkipWithError("no display: run under xvfb-run");
    return;
  }
  std::vector<VertexPC> vertices;
  for (int k = 0; k < kQuads; ++k) {
    const float x = float(k % 1000) * 0.5f, y = float(k / 1000) * 20.0f;
    const VertexPC a{x, y, 0, 0xFE3080C0u}, b{x, y + 10, 0, 0xFE3080C0u}, c{x + 0.5f, y, 0, 0xFE3080C0u},
        d{x + 0.5f, y + 10, 0, 0xFE3080C0u};
    for (const VertexPC& v : {a, c, b, b, c, d}) vertices.push_back(v);
  }
  const int run = Graphics_GetMaxBatchVerts() / 3 * 3;
  for (auto _ : state) {
    for (size_t from = 0; from < vertices.size(); from += size_t(run)) {
      const int n = int(std::min(vertices.size() - from, size_t(run)));
      auto* out = static_cast<VertexPC*>(Graphics_AllocVerts(kPrTriangleList, nullptr, kLayoutColour, n));
      std::copy(vertices.begin() + long(from), vertices.begin() + long(from) + n, out);
    }
    Graphics_Flush();
  }
  state.counters["triangles_per_ms"] =
      benchmark::Counter(double(vertices.size() / 3) * double(state.iterations()) / 1000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Ref_Vertices)->Unit(benchmark::kMillisecond);

// Each project benchmark against its reference (the "ratio" column).
ZQ_RATIO_PAIR("BM_Shape", "BM_Ref_Vertices");

}  // namespace
