// The whole runner drawing a tool-made game, frame by frame as the main loop
// runs it (frame tick, then the swap), against the same pictures made with
// the least work the GL driver allows, in the same run.
//   Runner_EmptyFrame   a frame of an empty room (clear, application surface,
//                       the copy to the window, the swap)
//   Ref_EmptyFrame      the window cleared and swapped, nothing else
//   Runner_EmptyFrame_Filtered  the same with texture filtering on (the
//                       game itself has it off), as most games draw
//   Runner_Instances    the most instances of a 32 x 32 sprite, each moving
//                       and drawn by the default draw, that the runner holds
//                       at 60 frames a second (instances_at_60fps), and the
//                       frame time at that count
//   Ref_Instances       the same count of quads written straight into the
//                       batcher, one flush and the swap a frame
// Each pair reports ratio = the runner's frame time over the reference's; the
// empty frame also reports processor time (cpu_ms, the driver's threads
// included) and its ratio, steadier on a busy machine.
// Run under a display: xvfb-run -a -s "-screen 0 1280x1024x24" with
// LP_NUM_THREADS=2 for the figures of the issue.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <ctime>
#include <string>

#include "Graphics/Graphics_Main.h"
#include "Graphics/Graphics_RenderState.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics_API/CommonOpenGL/GL_Batch.h"
#include "Graphics_API/CommonOpenGL/GL_Common.h"
#include "Graphics_API/CommonOpenGL/GL_Matrices.h"
#include "IO/Linux/Window_Main.h"
#include "Javascript/Instance.h"
#include "Linux/Tessarine.h"
#include "Linux/TessarineM.h"
#include "Linux/Tessarine_CommandLine.h"
#include "Object/Object_Class.h"
#include "Room/Room_Main.h"
#include "Run/Run_Command.h"
#include "Run/Run_Frame.h"
#include "Run/Startup_State.h"
#include "Sprite/Sprite_Class.h"
#include "Sprite/Sprite_Table.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 960, kHeight = 540;
constexpr double kFrameBudget = 1.0 / 60.0;
constexpr int kTimedFrames = 30;

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Processor time of the whole process, the driver's rendering threads
// included: steadier than the wall clock on a busy machine.
double ProcessSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The runner started in this process on the benchmark's game, as the main
// program starts it, in its empty first room.
bool StartRunnerOnGame() {
  static bool started = [] {
    if (getenv("DISPLAY") == nullptr) return false;
    char pattern[] = "/tmp/zq-draw-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return false;
    // The folder goes when the program ends.
    static struct Folder {
      fs::path path;
      ~Folder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
      }
    } folder{pattern};
    std::error_code error;
    fs::create_directories(folder.path / "assets", error);
    fs::create_directories(folder.path / "home", error);
    fs::copy_file(ZQ_DRAW_BENCH_GAME, folder.path / "assets" / "game.unx", error);
    if (error) return false;
    setenv("HOME", (folder.path / "home").c_str(), 1);
    setenv("ALSOFT_DRIVERS", "null", 1);
    fs::current_path(folder.path);
    CommandLine_ResetAll();
    ParseCommandLine("-noerrors -noaudio -game game.unx");
    if (!EarlyInit() || !StartRunner() || !g_Running) return false;
    g_FrameWaitEnabled = false;
    return true;
  }();
  return started;
}

// One frame as the main loop makes it; the GL work is finished before the
// clock stops, so a driver that queues work cannot hide it.
void RunnerFrame() {
  Frame_Tick();
  Window_SwapBuffers();
  glFinish();
}

void GoToRoom(int room) {
  Command_RoomGoto(room);
  RunnerFrame();
}

// n instances of oBox spread over the room, each moving slowly enough to
// stay on screen for the frames timed.
void Populate(int n) {
  const int32_t object = Object_Find("oBox");
  uint32_t seed = 12345;
  for (int i = 0; i < n; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const float x = static_cast<float>(seed % (kWidth - 96) + 32);
    seed = seed * 1664525u + 1013904223u;
    const float y = static_cast<float>(seed % (kHeight - 96) + 32);
    CInstance* instance = Command_InstanceCreate(object, x, y);
    if (instance == nullptr) continue;
    instance->SetHSpeed(static_cast<float>(static_cast<int>(seed >> 8) % 5 - 2) * 0.25f);
    instance->SetVSpeed(static_cast<float>(static_cast<int>(seed >> 16) % 5 - 2) * 0.25f);
  }
}

// Mean seconds a frame of the runner with n instances (the room is restarted
// empty and filled each time).
double RunnerFrameTime(int n) {
  GoToRoom(1);
  Populate(n);
  RunnerFrame();  // the new instances' first frame
  const double start = Now();
  for (int i = 0; i < kTimedFrames; ++i) RunnerFrame();
  return (Now() - start) / kTimedFrames;
}

// The texture page and rectangle of the sprite the instances show.
struct Quad {
  CGLTexture* texture = nullptr;
  float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
};

Quad SpriteQuad() {
  Quad q;
  CSprite* sprite = Sprite_Get(Sprite_Find("sBox"));
  TexturePageEntry* e = sprite != nullptr ? sprite->GetPageEntry(0) : nullptr;
  TexturePage* page = e != nullptr ? Texture_Get(e->texture) : nullptr;
  if (page == nullptr) return q;
  q.texture = page->texture;
  q.u0 = e->srcX * page->texelW;
  q.v0 = e->srcY * page->texelH;
  q.u1 = (e->srcX + e->srcW) * page->texelW;
  q.v1 = (e->srcY + e->srcH) * page->texelH;
  return q;
}

// The reference frame: n quads of the sprite written straight into the
// batcher over a cleared window, flushed and swapped.
void ReferenceFrame(const Quad& q, int n) {
  Start_Frame();
  Graphics_SetViewPort(0, 0, kWidth, kHeight);
  Graphics_SetViewArea(0, 0, kWidth, kHeight, 0);
  Graphics_Clear(0xFF000000u, 0, 7, 1.0f);
  uint32_t seed = 12345;
  int left = n;
  while (left > 0) {
    const int count = left < Graphics_GetMaxBatchVerts() / 6 ? left : Graphics_GetMaxBatchVerts() / 6;
    auto* v = static_cast<float*>(Graphics_AllocVerts(kPrTriangleList, q.texture, kLayoutTextured, count * 6));
    if (v == nullptr) break;
    for (int i = 0; i < count; ++i) {
      seed = seed * 1664525u + 1013904223u;
      const float x = static_cast<float>(seed % (kWidth - 96) + 32);
      seed = seed * 1664525u + 1013904223u;
      const float y = static_cast<float>(seed % (kHeight - 96) + 32);
      const float corners[6][4] = {{q.u0, q.v0, x, y},           {q.u1, q.v0, x + 32, y},
                                   {q.u1, q.v1, x + 32, y + 32}, {q.u1, q.v1, x + 32, y + 32},
                                   {q.u0, q.v1, x, y + 32},      {q.u0, q.v0, x, y}};
      for (const auto& c : corners) {
        v[0] = c[0];
        v[1] = c[1];
        uint32_t white = 0xFFFFFFFFu;
        memcpy(&v[2], &white, 4);
        v[3] = c[2];
        v[4] = c[3];
        v[5] = 0;
        v += 6;
      }
    }
    left -= count;
  }
  End_Frame(true);
  Window_SwapBuffers();
  glFinish();
}

double ReferenceFrameTime(const Quad& q, int n) {
  ReferenceFrame(q, n);
  const double start = Now();
  for (int i = 0; i < kTimedFrames; ++i) ReferenceFrame(q, n);
  return (Now() - start) / kTimedFrames;
}

// Empty frames of the runner, each beside a reference frame.
void EmptyFrames(benchmark::State& state) {
  GoToRoom(0);
  double runner = 0, reference = 0, runnerCpu = 0, referenceCpu = 0;
  const Quad q = SpriteQuad();
  for (auto _ : state) {
    double start = Now(), cpu = ProcessSeconds();
    RunnerFrame();
    runner += Now() - start;
    runnerCpu += ProcessSeconds() - cpu;
    start = Now();
    cpu = ProcessSeconds();
    ReferenceFrame(q, 0);
    reference += Now() - start;
    referenceCpu += ProcessSeconds() - cpu;
  }
  const double frames = static_cast<double>(state.iterations());
  state.counters["frame_ms"] = runner / frames * 1000.0;
  state.counters["ref_frame_ms"] = reference / frames * 1000.0;
  state.counters["cpu_ms"] = runnerCpu / frames * 1000.0;
  state.counters["ref_cpu_ms"] = referenceCpu / frames * 1000.0;
  state.counters["ratio"] = reference > 0 ? runner / reference : 0;
  state.counters["cpu_ratio"] = referenceCpu > 0 ? runnerCpu / referenceCpu : 0;
}

void BM_Runner_EmptyFrame(benchmark::State& state) {
  if (!StartRunnerOnGame()) {
    state.SkipWithError("the runner did not start (display, build)");
    return;
  }
  EmptyFrames(state);
}
BENCHMARK(BM_Runner_EmptyFrame)->Unit(benchmark::kMillisecond)->Iterations(300);

void BM_Runner_EmptyFrame_Filtered(benchmark::State& state) {
  if (!StartRunnerOnGame()) {
    state.SkipWithError("the runner did not start (display, build)");
    return;
  }
  const bool filtering = Graphics_GetTextureInterpolation();
  Graphics_SetTextureInterpolation(true);
  EmptyFrames(state);
  Graphics_SetTextureInterpolation(filtering);
}
BENCHMARK(BM_Runner_EmptyFrame_Filtered)->Unit(benchmark::kMillisecond)->Iterations(300);

// The largest count whose mean frame fits the budget, by doubling and then
// halving the step (to a step of 50 instances).
int CountAt60(double (*frameTime)(int)) {
  int low = 0, high = 500;
  while (frameTime(high) <= kFrameBudget && high < 200000) {
    low = high;
    high *= 2;
  }
  while (high - low > 50) {
    const int middle = (low + high) / 2;
    if (frameTime(middle) <= kFrameBudget) low = middle;
    else high = middle;
  }
  return low;
}

void BM_Runner_Instances(benchmark::State& state) {
  if (!StartRunnerOnGame()) {
    state.SkipWithError("the runner did not start (display, build)");
    return;
  }
  const Quad q = SpriteQuad();
  for (auto _ : state) {
    const int count = CountAt60(RunnerFrameTime);
    const double runner = RunnerFrameTime(count);
    const double reference = ReferenceFrameTime(q, count);
    state.counters["instances_at_60fps"] = count;
    state.counters["frame_ms"] = runner * 1000.0;
    state.counters["ref_frame_ms"] = reference * 1000.0;
    state.counters["ratio"] = reference > 0 ? runner / reference : 0;
  }
  GoToRoom(0);
}
BENCHMARK(BM_Runner_Instances)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
