// The graphics built-ins' own cost: shapes called through the built-in table
// into the batcher against the same vertices written straight into the batch
// (the reference), and a gpu_get_state + gpu_set_state round trip against
// building and destroying a map of the same 98 entries with the map code
// itself. Read the ratios. The batch is emptied without drawing between
// rounds, so only the CPU side is measured; a GL context is made because the
// batcher lives on one (Xvfb in the test runs).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "BenchWindow.h"

#include "Code/Code_Function.h"
#include "Function/Function_Data_Structures.h"
#include "Function/Function_Graphic.h"
#include "Graphics/Graphics_Main.h"
#include "Graphics/Graphics_Primitives.h"
#include "Graphics/Graphics_Links.h"
#include "Graphics_API/CommonOpenGL/GL_Batch.h"
#include "Graphics_API/CommonOpenGL/GL_Device.h"
#include "RatioPairs.h"
#include "Support/Support_Data_Structures.h"

namespace {

constexpr int kSize = 256;

bool Ready() {
  static bool ok = [] {
    BenchWindow w;
    if (!Bench_OpenWindow(kSize, kSize, &w)) return false;
    Window window = w.window;
    if (!Graphics_InitDevice(window, kSize, kSize, 0)) return false;
    Function_Clear();
    Graphic_Register(GraphicFamilyLinks{});
    Gpu_RegisterState();
    DS_Register();
    return true;
  }();
  return ok;
}

BuiltinHandler Handler(const char* name) {
  int32_t index = -1;
  Function_Find(name, &index);
  return index >= 0 ? Function_Entry(index)->handler : nullptr;
}

std::vector<RValue> Reals(std::initializer_list<double> values) {
  std::vector<RValue> out;
  for (double x : values) {
    RValue v;
    RValue_MakeReal(&v, x);
    out.push_back(v);
  }
  return out;
}

constexpr int kShapesPerRound = 64;

void CallShapes(benchmark::State& state, const char* name, std::vector<RValue> args) {
  if (!Ready()) {
    state.SkipWithError("no X display with GLX");
    return;
  }
  Draw_SetCirclePrecision(64);
  BuiltinHandler h = Handler(name);
  RValue result;
  RValue_MakeReal(&result, 0);
  for (auto _ : state) {
    for (int i = 0; i < kShapesPerRound; ++i) h(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
    Graphics_ResetBatch();
  }
  state.SetItemsProcessed(state.iterations() * kShapesPerRound);
}

// The reference: the same vertices written straight into the batch.
void RawShapes(benchmark::State& state, int verticesPerShape) {
  if (!Ready()) {
    state.SkipWithError("no X display with GLX");
    return;
  }
  for (auto _ : state) {
    for (int i = 0; i < kShapesPerRound; ++i) {
      auto* v = static_cast<VertexPC*>(
          Graphics_AllocVerts(kPrTriangleList, Graphics_WhiteTexture(), kLayoutColour, verticesPerShape));
      for (int k = 0; k < verticesPerShape; ++k) v[k] = VertexPC{float(k), float(i), 0.0f, 0xFF0000FFu};
    }
    Graphics_ResetBatch();
  }
  state.SetItemsProcessed(state.iterations() * kShapesPerRound);
}

void BM_RectangleBuiltin(benchmark::State& state) { CallShapes(state, "draw_rectangle", Reals({10, 10, 50, 40, 0})); }
void BM_RectangleRawBatch(benchmark::State& state) { RawShapes(state, 6); }
void BM_Circle64Builtin(benchmark::State& state) { CallShapes(state, "draw_circle", Reals({100, 100, 30, 0})); }
void BM_Circle64RawBatch(benchmark::State& state) { RawShapes(state, 3 * 64); }
BENCHMARK(BM_RectangleBuiltin);
BENCHMARK(BM_RectangleRawBatch);
BENCHMARK(BM_Circle64Builtin);
BENCHMARK(BM_Circle64RawBatch);

void BM_GpuStateRoundTrip(benchmark::State& state) {
  if (!Ready()) {
    state.SkipWithError("no X display with GLX");
    return;
  }
  BuiltinHandler get = Handler("gpu_get_state"), set = Handler("gpu_set_state");
  RValue result;
  RValue_MakeReal(&result, 0);
  for (auto _ : state) {
    get(result, nullptr, nullptr, 0, nullptr);
    const int32_t map = static_cast<int32_t>(result.val);
    set(result, nullptr, nullptr, 1, &result);
    RValue_MakeReal(&result, map);
    DS_DestroyMapAt(map);
  }
}
BENCHMARK(BM_GpuStateRoundTrip)->Unit(benchmark::kMicrosecond);

// The reference: a map of 98 named reals made, walked and destroyed by the map code.
void BM_MapOf98Reference(benchmark::State& state) {
  if (!Ready()) {
    state.SkipWithError("no X display with GLX");
    return;
  }
  char keys[98][24];
  for (int i = 0; i < 98; ++i) std::snprintf(keys[i], sizeof keys[i], "key%d", i);
  double sum = 0;
  for (auto _ : state) {
    const int32_t index = DS_NewMap(256);
    CDS_Map* map = DSMap_Get(index);
    for (int i = 0; i < 98; ++i) map->AddStringOrReal(keys[i], nullptr, i);
    for (const DSMapElement* e = map->FindFirst(); e != nullptr; e = map->Next(e)) sum += e->value.val;
    DS_DestroyMapAt(index);
  }
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_MapOf98Reference)->Unit(benchmark::kMicrosecond);

// Each project benchmark against its reference (the "ratio" column).
ZQ_RATIO_PAIR("BM_RectangleBuiltin", "BM_RectangleRawBatch");
ZQ_RATIO_PAIR("BM_Circle64Builtin", "BM_Circle64RawBatch");
ZQ_RATIO_PAIR("BM_GpuStateRoundTrip", "BM_MapOf98Reference");

}  // namespace
