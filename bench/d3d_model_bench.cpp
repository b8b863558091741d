// 3D models on the GL driver at hand (Mesa llvmpipe under Xvfb in the test
// runs). A model of 10,000 triangles drawn per frame (its recorder's GL
// buffer objects, made at the first draw) against the same triangles in a
// frozen vertex buffer of the same 36-byte layout; the recorder drawing from
// client memory instead of buffer objects; and one replay of the model into
// a new recorder, against copying the same vertices into a plain array. Each
// draw ends with glFinish so the driver's work is counted.
#include <benchmark/benchmark.h>

#include <vector>

#include "BenchWindow.h"

#include "Buffer/Buffer_Vertex.h"
#include "Graphics/Graphics_3D.h"
#include "Graphics/Graphics_3D_Model.h"
#include "Graphics/Graphics_Links.h"
#include "Graphics/Graphics_VertexFormat.h"
#include "Graphics_API/CommonOpenGL/GL_Batch.h"
#include "Graphics_API/CommonOpenGL/GL_Device.h"
#include "Graphics_API/GraphicsRecorder.h"
#include "RatioPairs.h"

namespace {

constexpr int kWidth = 512, kHeight = 512, kTriangles = 10000, kVertices = 3 * kTriangles;

bool MakeContext() {
  static bool ok = [] {
    BenchWindow w;
    if (!Bench_OpenWindow(kWidth, kHeight, &w)) return false;
    if (!Graphics_InitDevice(w.window, kWidth, kHeight, 0)) return false;
    D3D_SetProjectionOrtho(0, 0, kWidth, kHeight, 0);
    return true;
  }();
  return ok;
}

// Small triangles spread over the window, in explicit colours.
float X(int i) { return static_cast<float>((i / 3) % 100 * 5 + (i % 3 == 1 ? 4 : 0)); }
float Y(int i) { return static_cast<float>((i / 3) / 100 % 100 * 5 + (i % 3 == 2 ? 4 : 0)); }
constexpr int32_t kColour = 0x00FF00;

int32_t Model() {
  static int32_t m = [] {
    const int32_t id = D3DModel_Create();
    D3DModel_PrimitiveBegin(id, kPrTriangleList);
    for (int i = 0; i < kVertices; ++i) D3DModel_VertexNormalTextureColour(id, X(i), Y(i), 0, 0, 0, 1, 0, 0, kColour, 1);
    D3DModel_PrimitiveEnd(id);
    return id;
  }();
  return m;
}

// The 36-byte layout: position, normal, colour, texture coordinate.
int Format() {
  static int id = [] {
    auto* f = new CVertexFormat();
    VertexFormat_AddElement(f, 3, 1, 1);
    VertexFormat_AddElement(f, 3, 3, 2);
    VertexFormat_AddElement(f, 5, 2, 4);
    VertexFormat_AddElement(f, 2, 4, 8);
    return VertexFormat_Finish(f);
  }();
  return id;
}

template <bool BufferObjects>
void BM_ModelDraw(benchmark::State& state) {
  if (!MakeContext()) {
    state.SkipWithError("no X display with GLX");
    return;
  }
  GraphicsRecorder::s_UseBufferObjects = BufferObjects;
  const int32_t m = Model();
  D3DModel_Clear(m);  // the recorder is made for this run's setting
  D3DModel_PrimitiveBegin(m, kPrTriangleList);
  for (int i = 0; i < kVertices; ++i) D3DModel_VertexNormalTextureColour(m, X(i), Y(i), 0, 0, 0, 1, 0, 0, kColour, 1);
  D3DModel_PrimitiveEnd(m);
  D3DModel_Draw(m, -1, 0, 0, 0);
  for (auto _ : state) {
    D3DModel_Draw(m, -1, 0, 0, 0);
    glFinish();
  }
  state.SetItemsProcessed(state.iterations() * kTriangles);
  GraphicsRecorder::s_UseBufferObjects = true;
}
BENCHMARK(BM_ModelDraw<true>)->Name("BM_ModelDrawBufferObjects");
BENCHMARK(BM_ModelDraw<false>)->Name("BM_ModelDrawClientArrays");

// The reference: the same triangles in a frozen vertex buffer.
void BM_FrozenVertexBuffer(benchmark::State& state) {
  if (!MakeContext()) {
    state.SkipWithError("no X display with GLX");
    return;
  }
  const int id = VertexBuffer_Create(kVertices * 36);
  VertexBuffer_Begin(id, Format());
  for (int i = 0; i < kVertices; ++i) {
    Vertex_Position3D(id, X(i), Y(i), 0);
    Vertex_Normal(id, 0, 0, 1);
    Vertex_Colour(id, kColour, 1);
    Vertex_TexCoord(id, 0, 0);
  }
  VertexBuffer_End(id);
  VertexBuffer_Freeze(VertexBuffer_Get(id));
  for (auto _ : state) {
    VertexBuffer_Draw(VertexBuffer_Get(id), kPrTriangleList, -1);
    Graphics_Flush();
    glFinish();
  }
  state.SetItemsProcessed(state.iterations() * kTriangles);
  VertexBuffer_Delete(id);
}
BENCHMARK(BM_FrozenVertexBuffer);

// One replay into a recorder (the first draw's work without the upload)...
void BM_Record(benchmark::State& state) {
  std::vector<VertexNC> v(kVertices);
  for (int i = 0; i < kVertices; ++i) v[static_cast<size_t>(i)] = VertexNC{X(i), Y(i), 0, 0, 0, 1, 0xFF00FF01u, 0, 0};
  for (auto _ : state) {
    GraphicsRecorder r;
    r.Record(kPrTriangleStrip, kVertices, v.data());
    benchmark::DoNotOptimize(r.triangles.data);
  }
  state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_Record);

// ...against the same output vertices pushed into a plain vector reserved once.
void BM_RecordPlainVector(benchmark::State& state) {
  std::vector<VertexNC> v(kVertices);
  for (int i = 0; i < kVertices; ++i) v[static_cast<size_t>(i)] = VertexNC{X(i), Y(i), 0, 0, 0, 1, 0xFF00FF01u, 0, 0};
  for (auto _ : state) {
    std::vector<VertexNC> out;
    out.reserve(3 * (kVertices - 2));
    for (int i = 0; i + 2 < kVertices; ++i) {
      out.push_back(v[static_cast<size_t>(i)]);
      out.push_back(v[static_cast<size_t>(i + 1)]);
      out.push_back(v[static_cast<size_t>(i + 2)]);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_RecordPlainVector);

// Each project benchmark against its reference (the "ratio" column).
ZQ_RATIO_PAIR("BM_ModelDrawBufferObjects", "BM_FrozenVertexBuffer");
ZQ_RATIO_PAIR("BM_ModelDrawClientArrays", "BM_FrozenVertexBuffer");
ZQ_RATIO_PAIR("BM_Record", "BM_RecordPlainVector");

}  // namespace
