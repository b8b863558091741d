// Textured 32x32 sprites drawn per frame on the GL driver at hand (Mesa
// llvmpipe under Xvfb in the test runs): the batcher and its GLSL programs
// against plain OpenGL immediate mode (glBegin / glEnd with the fixed
// pipeline), drawing the same sprites with the same texture and blending in the
// same run. Each frame ends with glFinish so the driver's work is counted.
// The counter "quads_at_60fps" is how many such sprites fit in 1/60 s.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "BenchWindow.h"

#include "Graphics/Graphics_3D.h"
#include "Graphics/Graphics_RenderState.h"
#include "Graphics/Graphics_Links.h"
#include "Graphics_API/CommonOpenGL/GL_Batch.h"
#include "Graphics_API/CommonOpenGL/GL_Device.h"
#include "Graphics_API/CommonOpenGL/GL_Matrices.h"
#include "Graphics_API/CommonOpenGL/GL_Textures.h"
#include "Graphics_API/CommonOpenGL/ShaderManagerM.h"
#include "RatioPairs.h"

namespace {

constexpr int kWidth = 1024, kHeight = 768;

bool MakeContext() {
  static bool ok = [] {
    BenchWindow w;
    if (!Bench_OpenWindow(kWidth, kHeight, &w)) return false;
    Window window = w.window;
    return Graphics_InitDevice(window, kWidth, kHeight, 0);
  }();
  return ok;
}

struct Sprite {
  float x, y;
};

std::vector<Sprite> Sprites(int n) {
  std::vector<Sprite> s(n);
  uint32_t seed = 12345;
  for (auto& p : s) {
    seed = seed * 1664525u + 1013904223u;
    p.x = static_cast<float>(seed % (kWidth - 32));
    seed = seed * 1664525u + 1013904223u;
    p.y = static_cast<float>(seed % (kHeight - 32));
  }
  return s;
}

CGLTexture* SpriteTexture() {
  static CGLTexture* texture = [] {
    std::vector<uint8_t> pixels(32 * 32 * 4);
    for (int i = 0; i < 32 * 32; ++i) {
      pixels[i * 4] = static_cast<uint8_t>(i * 7);
      pixels[i * 4 + 1] = static_cast<uint8_t>(i * 3);
      pixels[i * 4 + 2] = 200;
      pixels[i * 4 + 3] = (i % 32 < 4) ? 0 : 255;
    }
    return CGLTexture::CreateFromRGBA(pixels.data(), 32, 32, nullptr);
  }();
  return texture;
}

void Setup2D() {
  RenderStateManager::Reset();
  RenderStateManager::ApplyAll();
  Graphics_SetViewportGL(0, 0, kWidth, kHeight);
  float identity[16];
  Graphics_MatrixIdentity(identity);
  Graphics_SetMatrix(kMatrixWorld, identity);
  D3D_SetProjectionOrtho(0, 0, kWidth, kHeight, 0);
}

// Wall-clock figures: llvmpipe rasterises on worker threads, so CPU time of
// the calling thread says little.
void Report(benchmark::State& state, int quads, double seconds) {
  const double frameSeconds = seconds / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations() * quads);
  state.counters["frame_ms"] = frameSeconds * 1000.0;
  state.counters["quads_at_60fps"] = quads * (1.0 / 60.0) / frameSeconds;
}

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void BM_BatcherSprites(benchmark::State& state) {
  if (!MakeContext()) {
    state.SkipWithError("no X display with GLX");
    return;
  }
  const int n = static_cast<int>(state.range(0));
  auto sprites = Sprites(n);
  Setup2D();
  CGLTexture* texture = SpriteTexture();
  const double start = Now();
  for (auto _ : state) {
    Graphics_Clear(0xFF000000u, 0, 1, 1.0f);
    for (const Sprite& s : sprites) {
      auto* v = static_cast<VertexTC*>(Graphics_AllocVerts(kPrTriangleList, texture, kLayoutTextured, 6));
      const uint32_t c = 0xFFFFFFFFu;
      v[0] = VertexTC{0, 0, c, s.x, s.y, 0};
      v[1] = VertexTC{1, 0, c, s.x + 32, s.y, 0};
      v[2] = VertexTC{1, 1, c, s.x + 32, s.y + 32, 0};
      v[3] = VertexTC{1, 1, c, s.x + 32, s.y + 32, 0};
      v[4] = VertexTC{0, 1, c, s.x, s.y + 32, 0};
      v[5] = VertexTC{0, 0, c, s.x, s.y, 0};
    }
    Graphics_Flush();
    glFinish();
  }
  Report(state, n, Now() - start);
}
BENCHMARK(BM_BatcherSprites)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ImmediateModeSprites(benchmark::State& state) {
  if (!MakeContext()) {
    state.SkipWithError("no X display with GLX");
    return;
  }
  const int n = static_cast<int>(state.range(0));
  auto sprites = Sprites(n);
  Setup2D();
  CGLTexture* texture = SpriteTexture();
  Graphics_SetTexture(0, texture);
  Graphics_Flush();
  Shader_UseProgram(0);  // the fixed pipeline
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, kWidth, kHeight, 0, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glEnable(GL_TEXTURE_2D);
  const double start = Now();
  for (auto _ : state) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor4ub(255, 255, 255, 255);
    glBegin(GL_QUADS);
    for (const Sprite& s : sprites) {
      glTexCoord2f(0, 0);
      glVertex2f(s.x, s.y);
      glTexCoord2f(1, 0);
      glVertex2f(s.x + 32, s.y);
      glTexCoord2f(1, 1);
      glVertex2f(s.x + 32, s.y + 32);
      glTexCoord2f(0, 1);
      glVertex2f(s.x, s.y + 32);
    }
    glEnd();
    glFinish();
  }
  glDisable(GL_TEXTURE_2D);
  Report(state, n, Now() - start);
}
BENCHMARK(BM_ImmediateModeSprites)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each project benchmark against its reference (the "ratio" column).
ZQ_RATIO_PAIR("BM_BatcherSprites", "BM_ImmediateModeSprites");

}  // namespace
