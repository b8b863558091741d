// Fennet in this process, on its real data, in a 960x540 window on the X
// display (run under xvfb-run on Mesa's llvmpipe):
//   Fennet_PlayThrough     the recorded play-through (title, New game, every
//                          level, the win, the title, Exit) replayed through
//                          "-playback" without frame pacing: its wall time
//                          and frames per second
//   Ref_TitleFrames        the same number of frames of the title room, idle
//   Fennet_LevelFrames     300 frames of the last level (ants, pepper, the
//                          heads-up display): frames per second
//   Ref_ClearFrames        300 frames that only clear and present the same
//                          window
// Read Fennet_PlayThrough against Ref_TitleFrames (what the levels cost over
// the title screen, frame for frame) and Fennet_LevelFrames against
// Ref_ClearFrames (frames per second of the game against the window's bare
// present rate). The paced play-through, as CI runs it, takes its frame count
// divided by 60 seconds on top of the start-up.
#include <benchmark/benchmark.h>

#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include "Code/Code_Error.h"
#include "Graphics_API/CommonOpenGL/GL_Common.h"
#include "Graphics_API/CommonOpenGL/GL_Device.h"
#include "IO/Linux/Window_Main.h"
#include "Linux/Tessarine.h"
#include "RatioPairs.h"
#include "Runner/Runner_Load.h"
#include "Linux/TessarineM.h"
#include "Linux/Tessarine_CommandLine.h"
#include "Run/Run_Command.h"
#include "Run/Run_Frame.h"
#include "Run/Startup_State.h"
#include "Runner/GameData_Services.h"
#include "Support/RoomChangeCode.h"
#include "game/fennet/Fennet.h"

namespace fs = std::filesystem;

namespace {

// A run of the game in a temporary folder with HOME pointed into it.
class Run {
 public:
  explicit Run(const std::string& extra) {
    char pattern[] = "/tmp/zq-fennet-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    folder_ = pattern;
    previous_ = fs::current_path();
    fs::create_directories(folder_ / "home");
    fs::create_directories(folder_ / "assets");
    setenv("HOME", (folder_ / "home").c_str(), 1);
    setenv("ALSOFT_DRIVERS", "null", 1);
    fs::copy_file(ZQ_FENNET_DATA, folder_ / "assets" / "game.unx");
    fs::current_path(folder_);
    CommandLine_ResetAll();
    RunOutcome_Reset();
    g_Running = false;
    fennet::Use();
    ParseCommandLine(("-noerrors -game game.unx " + extra).c_str());
    ok_ = EarlyInit() && StartRunner() && g_Running;
    g_FrameWaitEnabled = false;
  }
  ~Run() {
    Window_Destroy();
    GameData_Free();
    Error_Reset();
    CommandLine_ResetAll();
    RunOutcome_Reset();
    g_Running = false;
    g_RoomChangeCode = -1;
    g_FrameWaitEnabled = true;
    CompiledGame_Use(nullptr);
    if (!folder_.empty()) {
      fs::current_path(previous_);
      fs::remove_all(folder_);
    }
  }
  bool ok() const { return ok_; }
  const fs::path& folder() const { return folder_; }

 private:
  fs::path folder_, previous_;
  bool ok_ = false;
};

// The recorded play-through, unpacked once.
const std::string& Recording() {
  static const std::string path = [] {
    std::string out = "/tmp/zq-fennet-bench-playthrough.rec";
    gzFile in = gzopen(ZQ_FENNET_RECORDING, "rb");
    if (in == nullptr) return std::string();
    std::ofstream file(out, std::ios::binary);
    char chunk[1 << 16];
    int n;
    while ((n = gzread(in, chunk, sizeof chunk)) > 0) file.write(chunk, n);
    gzclose(in);
    return out;
  }();
  return path;
}

int g_playFrames = 0;

// Shows the frame as the main loop does.
void Present() {
  if (g_Window.doubleBuffered && Graphics_PresentFlag) Window_SwapBuffers();
}

void Fennet_PlayThrough(benchmark::State& state) {
  if (Recording().empty()) {
    state.SkipWithError("no recording");
    return;
  }
  int frames = 0;
  for (auto _ : state) {
    Run run("-playback " + Recording());
    if (!run.ok()) {
      state.SkipWithError("the game did not start (no X display?)");
      return;
    }
    frames = 0;
    while (g_Running && frames < 100000) {
      Frame_Tick();
      Present();
      ++frames;
    }
  }
  g_playFrames = frames;
  state.counters["frames"] = frames;
  state.counters["fps"] = benchmark::Counter(double(frames) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(Fennet_PlayThrough)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void Ref_TitleFrames(benchmark::State& state) {
  const int frames = g_playFrames > 0 ? g_playFrames : 3000;
  for (auto _ : state) {
    Run run("");
    if (!run.ok()) {
      state.SkipWithError("the game did not start (no X display?)");
      return;
    }
    for (int i = 0; i < frames; ++i) {
      Frame_Tick();
      Present();
    }
  }
  state.counters["frames"] = frames;
  state.counters["fps"] = benchmark::Counter(double(frames) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(Ref_TitleFrames)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

constexpr int kLevelFrames = 300;

void Fennet_LevelFrames(benchmark::State& state) {
  Run run("");
  if (!run.ok()) {
    state.SkipWithError("the game did not start (no X display?)");
    return;
  }
  Command_RoomGoto(6);
  Frame_Tick();
  for (auto _ : state)
    for (int i = 0; i < kLevelFrames; ++i) {
      Frame_Tick();
      Present();
    }
  state.counters["fps"] =
      benchmark::Counter(double(kLevelFrames) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(Fennet_LevelFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

void Ref_ClearFrames(benchmark::State& state) {
  Run run("");
  if (!run.ok()) {
    state.SkipWithError("the game did not start (no X display?)");
    return;
  }
  for (auto _ : state)
    for (int i = 0; i < kLevelFrames; ++i) {
      glClearColor(0.1f, 0.2f, 0.3f, 1.0f);
      glClear(GL_COLOR_BUFFER_BIT);
      Window_SwapBuffers();
    }
  state.counters["fps"] =
      benchmark::Counter(double(kLevelFrames) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(Ref_ClearFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each project benchmark against its reference (the "ratio" column).
ZQ_RATIO_PAIR("Fennet_PlayThrough", "Ref_TitleFrames");
ZQ_RATIO_PAIR("Fennet_LevelFrames", "Ref_ClearFrames");

}  // namespace
