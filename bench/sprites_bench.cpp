// Frame time for many moving 32x32 sprites drawn through texture page entries
// (the runner's real path: GR_D3D_Init on the game window, Start_Frame,
// TexturePageEntry_DrawExt per sprite, End_Frame, swap) against a minimal
// reference renderer in the same program: its own window and context, one
// shader, one buffer object filled once per frame, one draw call, state set
// once. Both draw the same sprites with the same blending at 1280x720 and
// wait for the GPU (llvmpipe under Xvfb) each frame, so read the ratio.
// Also the CPU cost per sprite on the calling thread, without GL.
// Run under xvfb-run -a -s "-screen 0 1280x1024x24".
#include <benchmark/benchmark.h>

#include "Graphics_API/CommonOpenGL/GL_Common.h"
#include <GL/glx.h>
#include <X11/Xlib.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include "Graphics/Graphics_Main.h"
#include "Graphics/Graphics_Links.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics_API/CommonOpenGL/GL_Batch.h"
#include "IO/Linux/Window_Main.h"
#include "RatioPairs.h"

namespace {

constexpr int kWidth = 1280, kHeight = 720;
constexpr int kSprite = 32;
constexpr int kFrames = 16;  // sprite images on one 128 x 128 page

struct Sprite {
  float x, y, dx, dy;
};

std::vector<Sprite> MakeSprites(int n) {
  std::vector<Sprite> s(n);
  for (int i = 0; i < n; ++i)
    s[i] = {static_cast<float>((i * 37) % (kWidth - kSprite)), static_cast<float>((i * 53) % (kHeight - kSprite)),
            static_cast<float>(i % 7) - 3.0f, static_cast<float>(i % 5) - 2.0f};
  return s;
}

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The frame rate a machine with nothing else to do would give is hidden by a
// busy one; the CPU time of all threads (the calling thread and llvmpipe's
// rasteriser threads) per frame is less so. Reported in milliseconds.
void ReportFrameCounters(benchmark::State& state, double processCpuStart) {
  state.counters["sprites_per_60fps_frame"] =
      benchmark::Counter(static_cast<double>(state.range(0)) * state.iterations() / 60.0, benchmark::Counter::kIsRate);
  if (state.iterations() > 0)
    state.counters["all_threads_cpu_ms"] =
        (ProcessCpuSeconds() - processCpuStart) * 1000.0 / static_cast<double>(state.iterations());
}

void Move(std::vector<Sprite>& sprites) {
  for (Sprite& s : sprites) {
    s.x += s.dx;
    s.y += s.dy;
    if (s.x < 0 || s.x > kWidth - kSprite) s.dx = -s.dx;
    if (s.y < 0 || s.y > kHeight - kSprite) s.dy = -s.dy;
  }
}

std::vector<uint8_t> PagePixels() {
  std::vector<uint8_t> p(128 * 128 * 4);
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) {
      uint8_t* t = &p[(y * 128 + x) * 4];
      t[0] = static_cast<uint8_t>(x * 2);
      t[1] = static_cast<uint8_t>(y * 2);
      t[2] = 128;
      t[3] = ((x / 4 + y / 4) & 1) ? 255 : 160;
    }
  return p;
}

// --- the runner's path --------------------------------------------------------------

struct RunnerSide {
  bool ok = false;
  int page = -1;
  TexturePageEntry entries[kFrames];
};

RunnerSide& Runner() {
  static RunnerSide r = [] {
    RunnerSide side;
    if (getenv("DISPLAY") == nullptr) return side;
    // The window logs its creation; keep it off the benchmark's output.
    fflush(stdout);
    const int saved = dup(1), null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    CreateDesktopWindow(kWidth, kHeight);
    Window_SetVSync(0);
    side.ok = g_Window.context != nullptr && GR_D3D_Init(g_Window.gameWindow, kWidth, kHeight, 0);
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    close(null);
    if (!side.ok) return side;
    std::vector<uint8_t> pixels = PagePixels();
    side.page = Texture_CreateFromImage(128, 128, pixels.data(), static_cast<int>(pixels.size()));
    for (int i = 0; i < kFrames; ++i)
      side.entries[i] = TexturePageEntry{static_cast<int16_t>((i % 4) * 32), static_cast<int16_t>((i / 4) * 32),
                                         kSprite, kSprite, 0, 0, kSprite, kSprite, kSprite, kSprite,
                                         static_cast<int16_t>(side.page)};
    return side;
  }();
  return r;
}

void DrawSprites(RunnerSide& r, const std::vector<Sprite>& sprites) {
  for (size_t i = 0; i < sprites.size(); ++i)
    TexturePageEntry_DrawExt(&r.entries[i % kFrames], 0xFFFFFF, 16, 16, sprites[i].x + 16, sprites[i].y + 16, 1, 1,
                             0, 1);
}

// One frame of each side, kept out of line (and apart) so a profiler can count the steady
// frames (Steady = 1) apart from start-up and the first frame, which builds
// llvmpipe's programs: valgrind --tool=callgrind --collect-atstart=no
// --toggle-collect='*RunnerFrame<1>*' counts the calling thread's instructions.
template <int Steady>
__attribute__((noipa)) void RunnerFrame(RunnerSide& r, const std::vector<Sprite>& sprites) {
  Start_Frame();
  Draw_Clear(0xFF202020u);
  DrawSprites(r, sprites);
  End_Frame(true);
  Window_SwapBuffers();
  glFinish();
}

void BM_RunnerSprites(benchmark::State& state) {
  RunnerSide& r = Runner();
  if (!r.ok) {
    state.SkipWithError("no X display with GLX");
    return;
  }
  std::vector<Sprite> sprites = MakeSprites(static_cast<int>(state.range(0)));
  RunnerFrame<0>(r, sprites);
  const double cpuStart = ProcessCpuSeconds();
  for (auto _ : state) {
    Move(sprites);
    RunnerFrame<1>(r, sprites);
  }
  ReportFrameCounters(state, cpuStart);
}
BENCHMARK(BM_RunnerSprites)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The calling thread's cost per sprite: the draws into the batch, no GL.
void BM_RunnerSpritesCpuOnly(benchmark::State& state) {
  RunnerSide& r = Runner();
  if (!r.ok) {
    state.SkipWithError("no X display with GLX");
    return;
  }
  std::vector<Sprite> sprites = MakeSprites(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Move(sprites);
    DrawSprites(r, sprites);
    Graphics_ResetBatch();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RunnerSpritesCpuOnly)->Arg(20000);

// --- the reference renderer -----------------------------------------------------------

struct Reference {
  bool ok = false;
  Display* display = nullptr;
  Window window = 0;
  GLXContext context = nullptr;
  GLuint program = 0, buffer = 0, texture = 0;
  GLint position = -1, uv = -1, colour = -1;
};

GLuint Compile(GLenum kind, const char* source) {
  GLuint s = glCreateShader(kind);
  glShaderSource(s, 1, &source, nullptr);
  glCompileShader(s);
  return s;
}

Reference& Ref() {
  static Reference ref = [] {
    Reference r;
    r.display = XOpenDisplay(nullptr);
    if (r.display == nullptr) return r;
    int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 4, GLX_GREEN_SIZE, 4, GLX_BLUE_SIZE, 4,
                        GLX_DEPTH_SIZE, 24, None};
    XVisualInfo* visual = glXChooseVisual(r.display, DefaultScreen(r.display), attributes);
    if (visual == nullptr) return r;
    Window root = RootWindow(r.display, visual->screen);
    XSetWindowAttributes swa{};
    swa.colormap = XCreateColormap(r.display, root, visual->visual, AllocNone);
    r.window = XCreateWindow(r.display, root, 0, 0, kWidth, kHeight, 0, visual->depth, InputOutput, visual->visual,
                             CWColormap, &swa);
    XMapWindow(r.display, r.window);
    r.context = glXCreateContext(r.display, visual, nullptr, True);
    XFree(visual);
    return r;
  }();
  return ref;
}

bool MakeReferenceCurrent() {
  Reference& r = Ref();
  if (r.context == nullptr || !glXMakeCurrent(r.display, r.window, r.context)) return false;
  if (r.ok) return true;
  const char* vs =
      "#version 120\nattribute vec2 position; attribute vec2 uv; attribute vec4 colour;\n"
      "varying vec2 v_uv; varying vec4 v_colour;\n"
      "void main() { v_uv = uv; v_colour = colour;\n"
      "  gl_Position = vec4(position.x / 640.0 - 1.0, 1.0 - position.y / 360.0, 0.0, 1.0); }\n";
  const char* fs =
      "#version 120\nuniform sampler2D tex; varying vec2 v_uv; varying vec4 v_colour;\n"
      "void main() { gl_FragColor = texture2D(tex, v_uv) * v_colour; }\n";
  r.program = glCreateProgram();
  glAttachShader(r.program, Compile(GL_VERTEX_SHADER, vs));
  glAttachShader(r.program, Compile(GL_FRAGMENT_SHADER, fs));
  glLinkProgram(r.program);
  glUseProgram(r.program);
  r.position = glGetAttribLocation(r.program, "position");
  r.uv = glGetAttribLocation(r.program, "uv");
  r.colour = glGetAttribLocation(r.program, "colour");
  glGenTextures(1, &r.texture);
  glBindTexture(GL_TEXTURE_2D, r.texture);
  std::vector<uint8_t> pixels = PagePixels();
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 128, 128, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  // Unfiltered, as the runner draws with texture interpolation off (linear
  // filtering costs llvmpipe about a quarter more work per pixel).
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glGenBuffers(1, &r.buffer);
  glBindBuffer(GL_ARRAY_BUFFER, r.buffer);
  glEnableVertexAttribArray(static_cast<GLuint>(r.position));
  glEnableVertexAttribArray(static_cast<GLuint>(r.uv));
  glEnableVertexAttribArray(static_cast<GLuint>(r.colour));
  glVertexAttribPointer(static_cast<GLuint>(r.uv), 2, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<void*>(0));
  glVertexAttribPointer(static_cast<GLuint>(r.colour), 4, GL_UNSIGNED_BYTE, GL_TRUE, 24, reinterpret_cast<void*>(8));
  glVertexAttribPointer(static_cast<GLuint>(r.position), 2, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<void*>(12));
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glViewport(0, 0, kWidth, kHeight);
  glClearColor(0.125f, 0.125f, 0.125f, 1.0f);
  r.ok = true;
  return true;
}

template <int Steady>
__attribute__((noipa)) void ReferenceFrame(Reference& r, const std::vector<Sprite>& sprites,
                                              std::vector<VertexTC>& vertices) {
  for (size_t i = 0; i < sprites.size(); ++i) {
    const int f = static_cast<int>(i % kFrames);
    const float u0 = (f % 4) * 0.25f, v0 = (f / 4) * 0.25f, u1 = u0 + 0.25f, v1 = v0 + 0.25f;
    const float x0 = sprites[i].x, y0 = sprites[i].y, x1 = x0 + kSprite, y1 = y0 + kSprite;
    VertexTC* v = &vertices[i * 6];
    v[0] = {u0, v0, 0xFFFFFFFFu, x0, y0, 0};
    v[1] = {u1, v0, 0xFFFFFFFFu, x1, y0, 0};
    v[2] = {u1, v1, 0xFFFFFFFFu, x1, y1, 0};
    v[3] = v[2];
    v[4] = {u0, v1, 0xFFFFFFFFu, x0, y1, 0};
    v[5] = v[0];
  }
  glClear(GL_COLOR_BUFFER_BIT);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(VertexTC)), vertices.data(),
               GL_STREAM_DRAW);
  glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertices.size()));
  glXSwapBuffers(r.display, r.window);
  glFinish();
}

void BM_ReferenceSprites(benchmark::State& state) {
  if (!MakeReferenceCurrent()) {
    state.SkipWithError("no X display with GLX");
    return;
  }
  Reference& r = Ref();
  std::vector<Sprite> sprites = MakeSprites(static_cast<int>(state.range(0)));
  std::vector<VertexTC> vertices(sprites.size() * 6);
  ReferenceFrame<0>(r, sprites, vertices);
  const double cpuStart = ProcessCpuSeconds();
  for (auto _ : state) {
    Move(sprites);
    ReferenceFrame<1>(r, sprites, vertices);
  }
  ReportFrameCounters(state, cpuStart);
  // Hand the runner's context back for the benchmarks that follow.
  if (Runner().ok) glXMakeCurrent(static_cast<Display*>(g_Window.display), g_Window.gameWindow,
                                  static_cast<GLXContext>(g_Window.context));
}
BENCHMARK(BM_ReferenceSprites)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each project benchmark against its reference (the "ratio" column).
ZQ_RATIO_PAIR("BM_RunnerSprites", "BM_ReferenceSprites");

}  // namespace
