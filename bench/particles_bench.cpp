// The particle step and particle drawing against plain loops doing the same
// work in the same run.
//
// Step: one system of 10^4 or 10^5 particles with speed, a speed increment,
// a turning direction, gravity, a growing size and an alpha fade, stepped as
// the frame steps it; the reference is a structure-of-arrays loop doing the
// same motion, size and alpha arithmetic over plain float arrays.
// Draw: the same particles drawn as built-in shapes into the batcher on the GL
// driver at hand (Mesa under Xvfb), each particle under a pixel so the cost is
// the batcher's and the vertex stage's; the reference writes the same six
// vertices per particle into a plain array. The counter "ns_per_particle" is
// the time per particle; "vertices_per_second" the drawing rate.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "BenchWindow.h"

#include "Base/Random.h"
#include "Graphics/Graphics_3D.h"
#include "Graphics/Graphics_Embedded.h"
#include "Graphics/Graphics_RenderState.h"
#include "Graphics/Graphics_Links.h"
#include "Graphics_API/CommonOpenGL/GL_Batch.h"
#include "Graphics_API/CommonOpenGL/GL_Device.h"
#include "Graphics_API/CommonOpenGL/GL_Matrices.h"
#include "Particle/Particle_Main.h"
#include "RatioPairs.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;

bool MakeContext() {
  static bool ok = [] {
    BenchWindow w;
    if (!Bench_OpenWindow(kWidth, kHeight, &w)) return false;
    Window window = w.window;
    return Graphics_InitDevice(window, kWidth, kHeight, 0);
  }();
  return ok;
}

// One system of n long-lived particles spread over the window, of the given
// size (the drawing bench keeps them tiny so the rasteriser's fill does not
// hide the batcher's cost).
int32_t MakeSystem(int32_t n, float size = 0.2f) {
  Particles_Init();
  Random_SetSeed(3);
  const int32_t s = ParticleSystem_Create(-1, true), t = ParticleType_Create();
  ParticleType_Shape(t, 1);
  ParticleType_Life(t, 1 << 30, 1 << 30);
  ParticleType_Speed(t, 0.5f, 2, 0.001f, 0);
  ParticleType_Direction(t, 0, 360, 0.5f, 0);
  ParticleType_Gravity(t, 0.01f, 270);
  ParticleType_Size(t, size, size, 0.0001f, 0);
  ParticleType_Alpha2(t, 1, 0.2f);
  const int32_t e = ParticleEmitter_Create(s);
  ParticleEmitter_Region(s, e, 0, kWidth, 0, kHeight, 0, 0);
  ParticleEmitter_Burst(s, e, t, n);
  return s;
}

void BM_ParticleStep(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  const int32_t s = MakeSystem(n);
  for (auto _ : state) ParticleSystem_Update(s);
  state.counters["ns_per_particle"] =
      benchmark::Counter(double(n) * double(state.iterations()), benchmark::Counter::kIsRate |
                                                                      benchmark::Counter::kInvert);
  Particles_Init();
}

// The same motion, size and alpha arithmetic over plain arrays.
void BM_PlainArraysStep(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  std::vector<float> x(n), y(n), speed(n), direction(n), size(n), alpha(n);
  std::vector<int32_t> age(n), life(n, 1 << 30);
  for (size_t i = 0; i < n; ++i) {
    x[i] = float(i % kWidth);
    y[i] = float(i % kHeight);
    speed[i] = 0.5f + float(i % 3) * 0.5f;
    direction[i] = float(i % 360);
    size[i] = 0.2f;
  }
  const float rad = 3.1415927f / 180.0f, g = 0.01f, gd = 270.0f * rad;
  for (auto _ : state) {
    for (size_t i = 0; i < n; ++i) {
      ++age[i];
      speed[i] = std::fmax(0.0f, speed[i] + 0.001f);
      direction[i] += 0.5f;
      const float d = direction[i] * rad;
      const float vx = std::cos(d) * speed[i] + std::cos(gd) * g;
      const float vy = -std::sin(d) * speed[i] - std::sin(gd) * g;
      float a = std::atan2(vy, vx) * 180.0f / 3.1415927f;
      a = a > 0 ? 360.0f - a : -a;
      direction[i] = a - 360.0f * std::floor(a / 360.0f);
      speed[i] = std::sqrt(vx * vx + vy * vy);
      const float m = direction[i] * rad;
      x[i] += std::cos(m) * speed[i];
      y[i] -= std::sin(m) * speed[i];
      size[i] = std::fmax(0.0f, size[i] + 0.0001f);
      const float f = 2.0f * float(age[i]) / float(life[i]);
      alpha[i] = f < 1 ? (1 - f) * 1.0f + f * 0.6f : (2 - f) * 0.6f + (f - 1) * 0.2f;
    }
    benchmark::DoNotOptimize(x.data());
    benchmark::DoNotOptimize(alpha.data());
  }
  state.counters["ns_per_particle"] =
      benchmark::Counter(double(n) * double(state.iterations()), benchmark::Counter::kIsRate |
                                                                      benchmark::Counter::kInvert);
}

void BM_ParticleDraw(benchmark::State& state) {
  if (!MakeContext()) {
    state.SkipWithError("no X display with GLX");
    return;
  }
  const int32_t n = static_cast<int32_t>(state.range(0));
  EmbeddedImages_Init(nullptr);
  const int32_t s = MakeSystem(n, 0.01f);
  ParticleShapes_CreateTextures();
  RenderStateManager::SetRenderState(RS_BlendEnable, 1);
  D3D_SetProjectionOrtho(0.0f, 0.0f, float(kWidth), float(kHeight), 0.0f);
  for (auto _ : state) {
    ParticleSystem_Draw(s);
    Graphics_Flush();
    glFinish();
  }
  state.counters["vertices_per_second"] =
      benchmark::Counter(6.0 * n * double(state.iterations()), benchmark::Counter::kIsRate);
  Particles_Shutdown();
}

// Six textured vertices per particle written into a plain array.
void BM_PlainVertexWrite(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  const int32_t s = MakeSystem(n, 0.01f);
  const CParticleSystem* system = ParticleSystem_Get(s);
  std::vector<VertexTC> out(size_t(n) * 6);
  for (auto _ : state) {
    VertexTC* v = out.data();
    for (int32_t i = 0; i < n; ++i, v += 6) {
      const CParticle& p = system->particles[i];
      const float l = std::trunc(p.x) - 32 * p.size, t = std::trunc(p.y) - 32 * p.size;
      const float r = l + 64 * p.size, b = t + 64 * p.size;
      const uint32_t c = uint32_t(p.colour) | uint32_t(p.alpha * 255.0f) << 24;
      v[0] = VertexTC{0, 0, c, l, t, 0};
      v[1] = VertexTC{1, 0, c, r, t, 0};
      v[2] = VertexTC{1, 1, c, r, b, 0};
      v[3] = v[2];
      v[4] = VertexTC{0, 1, c, l, b, 0};
      v[5] = v[0];
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["vertices_per_second"] =
      benchmark::Counter(6.0 * n * double(state.iterations()), benchmark::Counter::kIsRate);
  Particles_Init();
}

BENCHMARK(BM_ParticleStep)->Arg(10000)->Arg(100000);
BENCHMARK(BM_PlainArraysStep)->Arg(10000)->Arg(100000);
BENCHMARK(BM_ParticleDraw)->Arg(10000)->Arg(100000);
BENCHMARK(BM_PlainVertexWrite)->Arg(10000)->Arg(100000);

// Each project benchmark against its reference (the "ratio" column).
ZQ_RATIO_PAIR("BM_ParticleStep", "BM_PlainArraysStep");
ZQ_RATIO_PAIR("BM_ParticleDraw", "BM_PlainVertexWrite");

}  // namespace
