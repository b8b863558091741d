// The 3D primitive batch on the GL driver at hand (Mesa llvmpipe under Xvfb in
// the test runs): one frame of 9,999 vertices (3,333 small triangles) added
// with d3d_vertex calls, against the same triangles drawn with the 2D
// primitive built-ins (draw_primitive_begin, draw_vertex, draw_primitive_end
// in primitives of 999 vertices, the most the 2D builder holds). Both call
// their handlers with script values as the machine does; each frame ends with
// glFinish so the driver's work is counted.
#include <benchmark/benchmark.h>

#include <vector>

#include "BenchWindow.h"

#include "Code/Code_Function.h"
#include "Function/Function_D3D.h"
#include "Function/Function_Graphic.h"
#include "Graphics/Graphics_3D.h"
#include "Graphics/Graphics_Primitives.h"
#include "Graphics_API/CommonOpenGL/GL_Batch.h"
#include "Graphics_API/CommonOpenGL/GL_Device.h"
#include "Javascript/RValue.h"
#include "RatioPairs.h"

namespace {

constexpr int kWidth = 512, kHeight = 512, kVertices = 9999, kPerPrimitive = 999;

bool MakeContext() {
  static bool ok = [] {
    BenchWindow w;
    if (!Bench_OpenWindow(kWidth, kHeight, &w)) return false;
    if (!Graphics_InitDevice(w.window, kWidth, kHeight, 0)) return false;
    D3D_SetProjectionOrtho(0, 0, kWidth, kHeight, 0);
    Function_Clear();
    Graphic_Register(GraphicFamilyLinks{});
    return true;
  }();
  return ok;
}

BuiltinHandler Handler(const char* name) {
  int32_t index = -1;
  return Function_Find(name, &index) ? Function_Entry(index)->handler : nullptr;
}

// Small triangles spread over the window, as script values (x, y and z = 0).
std::vector<RValue> Positions() {
  std::vector<RValue> values(static_cast<size_t>(kVertices) * 3);
  for (int i = 0; i < kVertices; ++i) {
    RValue_MakeReal(&values[i * 3], (i / 3) % 50 * 10 + (i % 3 == 1 ? 8 : 0));
    RValue_MakeReal(&values[i * 3 + 1], (i / 3) / 50 % 50 * 10 + (i % 3 == 2 ? 8 : 0));
    RValue_MakeReal(&values[i * 3 + 2], 0);
  }
  return values;
}

void BM_D3DVertex(benchmark::State& state) {
  if (!MakeContext()) {
    state.SkipWithError("no X display with GLX");
    return;
  }
  std::vector<RValue> positions = Positions();
  RValue result, kind;
  RValue_MakeReal(&result, 0);
  RValue_MakeReal(&kind, kPrTriangleList);
  for (auto _ : state) {
    F_D3DPrimitiveBegin(result, nullptr, nullptr, 1, &kind);
    for (int i = 0; i < kVertices; ++i) F_D3DVertex(result, nullptr, nullptr, 3, &positions[i * 3]);
    F_D3DPrimitiveEnd(result, nullptr, nullptr, 0, nullptr);
    Graphics_Flush();
    glFinish();
  }
  state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_D3DVertex)->Unit(benchmark::kMillisecond);

// The reference: the 2D primitive built-ins drawing the same triangles.
void BM_DrawPrimitive(benchmark::State& state) {
  if (!MakeContext()) {
    state.SkipWithError("no X display with GLX");
    return;
  }
  const BuiltinHandler begin = Handler("draw_primitive_begin"), vertex = Handler("draw_vertex"),
                       end = Handler("draw_primitive_end");
  if (begin == nullptr || vertex == nullptr || end == nullptr) {
    state.SkipWithError("the 2D primitive built-ins are not registered");
    return;
  }
  std::vector<RValue> positions = Positions();
  RValue result, kind;
  RValue_MakeReal(&result, 0);
  RValue_MakeReal(&kind, kPrTriangleList);
  for (auto _ : state) {
    for (int first = 0; first < kVertices; first += kPerPrimitive) {
      begin(result, nullptr, nullptr, 1, &kind);
      for (int i = first; i < first + kPerPrimitive && i < kVertices; ++i)
        vertex(result, nullptr, nullptr, 2, &positions[i * 3]);
      end(result, nullptr, nullptr, 0, nullptr);
    }
    Graphics_Flush();
    glFinish();
  }
  state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_DrawPrimitive)->Unit(benchmark::kMillisecond);

// Each project benchmark against its reference (the "ratio" column).
ZQ_RATIO_PAIR("BM_D3DVertex", "BM_DrawPrimitive");

}  // namespace
