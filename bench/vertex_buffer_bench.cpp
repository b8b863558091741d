// Vertex buffers on the GL driver at hand (Mesa llvmpipe under Xvfb in the
// test runs). Building: 10,000 vertices (x y z and a colour) written through
// the vertex builder's fast writers against the same values stored into a
// plain array. Submitting: the same 10,000-vertex triangle list submitted
// unfrozen (copied into the draw batch) and frozen (drawn from its GL buffer
// object) against raw GL calls drawing a prepared buffer object with the same
// program. Each draw ends with glFinish so the driver's work is counted.
#include <benchmark/benchmark.h>

#include <vector>

#include "BenchWindow.h"

#include "Buffer/Buffer_Vertex.h"
#include "Graphics/Graphics_3D.h"
#include "Graphics/Graphics_Links.h"
#include "Graphics/Graphics_VertexFormat.h"
#include "Graphics_API/CommonOpenGL/GL_Batch.h"
#include "Graphics_API/CommonOpenGL/GL_Device.h"
#include "Graphics_API/CommonOpenGL/GL_Matrices.h"
#include "Graphics_API/CommonOpenGL/ShaderManagerM.h"
#include "RatioPairs.h"

namespace {

constexpr int kWidth = 512, kHeight = 512, kVertices = 9999;  // a whole number of triangles

bool MakeContext() {
  static bool ok = [] {
    BenchWindow w;
    if (!Bench_OpenWindow(kWidth, kHeight, &w)) return false;
    Window window = w.window;
    if (!Graphics_InitDevice(window, kWidth, kHeight, 0)) return false;
    D3D_SetProjectionOrtho(0, 0, kWidth, kHeight, 0);
    return true;
  }();
  return ok;
}

// x y z and a colour: 16 bytes, the layout of the built-in colour programs.
int Format() {
  static int id = [] {
    auto* f = new CVertexFormat();
    VertexFormat_AddElement(f, 3, 1, 1);
    VertexFormat_AddElement(f, 5, 2, 2);
    return VertexFormat_Finish(f);
  }();
  return id;
}

struct Vertex {
  float x, y, z;
  uint32_t colour;
};

// Small triangles spread over the window.
float X(int i) { return static_cast<float>((i / 3) % 50 * 10 + (i % 3 == 1 ? 8 : 0)); }
float Y(int i) { return static_cast<float>((i / 3) / 50 % 50 * 10 + (i % 3 == 2 ? 8 : 0)); }

int Build(int id) {
  VertexBuffer_Begin(id, Format());
  for (int i = 0; i < kVertices; ++i) {
    Vertex_Position3D(id, X(i), Y(i), 0.0f);
    Vertex_Colour(id, 0x00FF00, 1.0f);
  }
  VertexBuffer_End(id);
  return id;
}

void BM_BuildThroughTheBuilder(benchmark::State& state) {
  VertexFormat_Get(Format());
  const int id = VertexBuffer_Create(256);
  for (auto _ : state) {
    Build(id);
    benchmark::DoNotOptimize(VertexBuffer_Get(id)->data);
  }
  state.SetItemsProcessed(state.iterations() * kVertices);
  VertexBuffer_Delete(id);
}
BENCHMARK(BM_BuildThroughTheBuilder);

void BM_BuildPlainArray(benchmark::State& state) {
  std::vector<Vertex> vertices;
  for (auto _ : state) {
    vertices.clear();
    for (int i = 0; i < kVertices; ++i) vertices.push_back(Vertex{X(i), Y(i), 0.0f, 0xFF00FF00u});
    benchmark::DoNotOptimize(vertices.data());
  }
  state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_BuildPlainArray);

template <bool Frozen>
void BM_Submit(benchmark::State& state) {
  if (!MakeContext()) {
    state.SkipWithError("no X display with GLX");
    return;
  }
  const int id = Build(VertexBuffer_Create(256));
  if (Frozen) VertexBuffer_Freeze(VertexBuffer_Get(id));
  for (auto _ : state) {
    VertexBuffer_Draw(VertexBuffer_Get(id), kPrTriangleList, -1);
    Graphics_Flush();
    glFinish();
  }
  state.SetItemsProcessed(state.iterations() * kVertices);
  VertexBuffer_Delete(id);
}
BENCHMARK(BM_Submit<false>)->Name("BM_SubmitUnfrozen");
BENCHMARK(BM_Submit<true>)->Name("BM_SubmitFrozen");

// The reference: the same vertices in a buffer object drawn by hand with the
// built-in colour program.
void BM_SubmitRawGL(benchmark::State& state) {
  if (!MakeContext()) {
    state.SkipWithError("no X display with GLX");
    return;
  }
  std::vector<Vertex> vertices;
  for (int i = 0; i < kVertices; ++i) vertices.push_back(Vertex{X(i), Y(i), 0.0f, 0xFF00FF00u});
  GLuint buffer = 0;
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(Vertex)), vertices.data(),
               GL_STATIC_DRAW);
  Graphics_Flush();
  const ShaderProgram* p = ShaderProgram_Get(Shader_BuiltinIndex(kSetColour, 0));
  glUseProgram(static_cast<GLuint>(p->program));
  glUniformMatrix4fv(p->engine[kU_Matrices], 5, GL_FALSE, Graphics_MatrixArray());
  for (auto _ : state) {
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glEnableVertexAttribArray(static_cast<GLuint>(p->position));
    glEnableVertexAttribArray(static_cast<GLuint>(p->colour));
    glVertexAttribPointer(static_cast<GLuint>(p->position), 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
    glVertexAttribPointer(static_cast<GLuint>(p->colour), 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex),
                          reinterpret_cast<const void*>(12));
    glDrawArrays(GL_TRIANGLES, 0, kVertices);
    glDisableVertexAttribArray(static_cast<GLuint>(p->position));
    glDisableVertexAttribArray(static_cast<GLuint>(p->colour));
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glFinish();
  }
  state.SetItemsProcessed(state.iterations() * kVertices);
  glDeleteBuffers(1, &buffer);
  Shader_UseProgram(-1);
}
BENCHMARK(BM_SubmitRawGL);

// Each project benchmark against its reference (the "ratio" column).
ZQ_RATIO_PAIR("BM_BuildThroughTheBuilder", "BM_BuildPlainArray");
ZQ_RATIO_PAIR("BM_SubmitUnfrozen", "BM_SubmitRawGL");
ZQ_RATIO_PAIR("BM_SubmitFrozen", "BM_SubmitRawGL");

}  // namespace
