// Frame time with ten surface set/reset pairs (each drawing one shape into a
// 64 x 64 surface) against the same frame without surfaces, on the GL driver
// at hand (Mesa llvmpipe under Xvfb). Both frames draw the same 200 shapes on
// the screen and end with glFinish, so the difference is what the surface
// stack's target switches cost: read the ratio of the two frame times.
#include <benchmark/benchmark.h>

#include "BenchWindow.h"

#include "Graphics/Graphics_Main.h"
#include "Graphics/Graphics_Primitives.h"
#include "Graphics/Graphics_RenderState.h"
#include "Graphics/Graphics_Links.h"
#include "Graphics/Graphics_Surface.h"
#include "Graphics_API/CommonOpenGL/GL_Device.h"
#include "RatioPairs.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;

bool MakeContext() {
  static bool ok = [] {
    BenchWindow w;
    if (!Bench_OpenWindow(kWidth, kHeight, &w)) return false;
    Display* display = w.display;
    Window window = w.window;
    g_GraphicsWindow.display = display;
    g_GraphicsWindow.window = window;
    return GR_D3D_Init(window, kWidth, kHeight, 0);
  }();
  return ok;
}

void DrawScreenShapes() {
  for (int i = 0; i < 200; ++i) {
    const float x = static_cast<float>((i * 37) % (kWidth - 20)), y = static_cast<float>((i * 53) % (kHeight - 20));
    Draw_SetColour(static_cast<uint32_t>(i * 0x010305));
    Draw_Rectangle(false, x, y, x + 16, y + 16);
  }
}

void Frame(int pairs, const int32_t* surfaces) {
  Start_Frame();
  Draw_Clear(0xFF000000u);
  for (int k = 0; k < pairs; ++k) {
    Surface_SetTarget(0, surfaces[k]);
    Draw_Clear(0xFF202020u);
    Draw_Rectangle(false, 4, 4, 40, 40);
    Surface_ResetTarget();
  }
  DrawScreenShapes();
  for (int k = 0; k < pairs; ++k) Surface_DrawSimple(surfaces[k], static_cast<float>(k * 64), 400);
  End_Frame(false);
  glFinish();
}

void Run(benchmark::State& state, int pairs) {
  if (!MakeContext()) {
    state.SkipWithError("no X display with GLX");
    return;
  }
  int32_t surfaces[10];
  for (int32_t& s : surfaces) s = Surface_Create(64, 64, -1);
  for (auto _ : state) Frame(pairs, surfaces);
  for (int32_t s : surfaces) Surface_Free(s, true);
}

void BM_FrameWithoutSurfaces(benchmark::State& state) { Run(state, 0); }
void BM_FrameWithTenSurfaceSetResetPairs(benchmark::State& state) { Run(state, 10); }

// Each project benchmark against its reference (the "ratio" column).
ZQ_RATIO_PAIR("BM_FrameWithTenSurfaceSetResetPairs", "BM_FrameWithoutSurfaces");

}  // namespace

BENCHMARK(BM_FrameWithoutSurfaces)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_FrameWithTenSurfaceSetResetPairs)->Unit(benchmark::kMicrosecond)->UseRealTime();
