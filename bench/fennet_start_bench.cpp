// Fennet's start-up and a level's frame, each against a reference in the same run.
//   Startup/Fennet     process start of build/fennet/fennet on the Fennet data
//                      until it prints "Entering main loop."
//   Startup/Empty      the same for build/runner on the least game the start-up
//                      sequence loads (a header and one room)
//   LevelFrame/N       one frame (step and draw) of the first level with N
//                      extra instances: walls standing along the floor and
//                      ants walking on it, half each
// Read Startup/Fennet against Startup/Empty (the goal: at most 50 ms more) and
// LevelFrame/500 against LevelFrame/0. Run under a display (xvfb-run).
#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "IO/Linux/Window_Main.h"
#include "Linux/Tessarine.h"
#include "Linux/TessarineM.h"
#include "Linux/Tessarine_CommandLine.h"
#include "RatioPairs.h"
#include "Run/Run_Command.h"
#include "Run/Run_Frame.h"
#include "Run/Startup_State.h"
#include "game/fennet/Fennet.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

const fs::path kBuild = fs::path(ZQ_BENCH_BUILD_DIR);

// A fresh folder holding the executable and its game in assets/.
fs::path MakeBundle(const fs::path& program, const fs::path& game) {
  char pattern[] = "/tmp/zq-fennet-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return {};
  const fs::path folder = pattern;
  std::error_code error;
  fs::create_directories(folder / "assets" , error);
  fs::create_directories(folder / "home", error);
  fs::copy_file(program, folder / program.filename(), error);
  if (!error) fs::copy_file(game, folder / "assets" / "game.unx", error);
  if (error) {
    fs::remove_all(folder);
    return {};
  }
  return folder;
}

// Starts the program, reads its output until the main loop is entered, then
// ends it; false when it never got there.
bool RunToMainLoop(const fs::path& program, const fs::path& home) {
  int out[2];
  if (pipe(out) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  // The runner's output is a pipe here, which standard output would fill in
  // blocks: stdbuf makes it hand over each line as it is printed.
  const std::string path = program.string(), homeVar = "HOME=" + home.string();
  char* argv[] = {const_cast<char*>("/usr/bin/stdbuf"), const_cast<char*>("-oL"), const_cast<char*>(path.c_str()),
                  const_cast<char*>("-noerrors"), nullptr};
  // This process's environment (the display and its authority) with HOME
  // moved into the bundle and no sound card needed.
  std::vector<std::string> vars{homeVar, "ALSOFT_DRIVERS=null"};
  for (char** e = environ; *e != nullptr; ++e)
    if (strncmp(*e, "HOME=", 5) != 0 && strncmp(*e, "ALSOFT_DRIVERS=", 15) != 0) vars.emplace_back(*e);
  std::vector<char*> env;
  for (std::string& v : vars) env.push_back(v.data());
  env.push_back(nullptr);
  pid_t pid = 0;
  const bool spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, env.data()) == 0;
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  bool reached = false;
  if (spawned) {
    std::string text;
    char buffer[4096];
    pollfd p{out[0], POLLIN, 0};
    while (!reached && poll(&p, 1, 10000) > 0) {
      ssize_t n = read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, static_cast<size_t>(n));
      reached = text.find("Entering main loop.") != std::string::npos;
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
  }
  close(out[0]);
  return reached;
}

void Startup(benchmark::State& state, const fs::path& program, const fs::path& game) {
  if (getenv("DISPLAY") == nullptr) {
    state.SkipWithError("no display: run under xvfb-run");
    return;
  }
  const fs::path folder = MakeBundle(program, game);
  if (folder.empty()) {
    state.SkipWithError("program or game not built");
    return;
  }
  for (auto _ : state) {
    if (!RunToMainLoop(folder / program.filename(), folder / "home")) {
      state.SkipWithError("the main loop was not reached");
      break;
    }
  }
  fs::remove_all(folder);
}

void BM_Startup_Fennet(benchmark::State& state) {
  Startup(state, kBuild / "fennet" / "fennet", kBuild / "fennet" / "assets" / "game.unx");
}
void BM_Startup_Empty(benchmark::State& state) {
  Startup(state, kBuild / "runner", ZQ_EMPTY_GAME);
}
BENCHMARK(BM_Startup_Empty)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_Startup_Fennet)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// Fennet started in this process, as the game tests do, in its first level.
bool StartFennetLevel() {
  static bool started = [] {
    if (getenv("DISPLAY") == nullptr) return false;
    static fs::path folder = MakeBundle(kBuild / "fennet" / "fennet", kBuild / "fennet" / "assets" / "game.unx");
    if (folder.empty()) return false;
    setenv("HOME", (folder / "home").c_str(), 1);
    setenv("ALSOFT_DRIVERS", "null", 1);
    fs::current_path(folder);
    CommandLine_ResetAll();
    fennet::Use();
    ParseCommandLine("-noerrors -game game.unx");
    if (!EarlyInit() || !StartRunner() || !g_Running) return false;
    g_FrameWaitEnabled = false;
    Command_RoomGoto(2);
    for (int i = 0; i < 12; ++i) Frame_Tick();  // past the opening transition
    return true;
  }();
  return started;
}

void BM_LevelFrame(benchmark::State& state) {
  if (!StartFennetLevel()) {
    state.SkipWithError("Fennet did not start (display, build)");
    return;
  }
  Command_RoomGoto(2);
  Frame_Tick();
  const int n = static_cast<int>(state.range(0));
  for (int i = 0; i < n; ++i) {
    const float x = 64.0f + static_cast<float>((i * 16) % 1200);
    if (i % 2 == 0) Command_InstanceCreate(fennet::kObjWall, x, 288.0f + 16.0f * static_cast<float>(i / 150));
    else Command_InstanceCreate(16, x, 264.0f);  // oAnt
  }
  for (auto _ : state) Frame_Tick();
  state.counters["instances"] = n;
}
BENCHMARK(BM_LevelFrame)->Arg(0)->Arg(500)->Unit(benchmark::kMillisecond);

// Each project benchmark against its reference (the "ratio" column).
ZQ_RATIO_PAIR("BM_Startup_Fennet", "BM_Startup_Empty");
ZQ_RATIO_PAIR("BM_LevelFrame/500", "BM_LevelFrame/0");

}  // namespace
