// Time from process start to exit of the runner in a folder without a game,
// against starting and ending /bin/true the same way: the ratio is what the
// runner's own start-up and clean failure cost over a bare process.
// The runner is taken from beside the bench folder (build/runner) unless
// ZQ_RUNNER names another one; it is copied into a temporary folder first,
// since it looks for its game beside itself.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "RatioPairs.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::string RunnerSource() {
  if (const char* path = getenv("ZQ_RUNNER")) return path;
  return (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "runner").string();
}

// Spawns the program with standard output and error sent to /dev/null and
// waits for it; the exit status.
int SpawnAndWait(const std::string& program) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t pid = 0;
  int status = -1;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) == 0) waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_RunnerNoGame(benchmark::State& state) {
  char pattern[] = "/tmp/zq-startup-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  fs::path folder = pattern;
  fs::path runner = folder / "runner";
  std::error_code error;
  fs::copy_file(RunnerSource(), runner, error);
  if (error) {
    state.SkipWithError("runner not found; build it or set ZQ_RUNNER");
    fs::remove_all(folder);
    return;
  }
  for (auto _ : state) {
    if (SpawnAndWait(runner.string()) != 1) {
      state.SkipWithError("the runner did not end with the no-game status 1");
      break;
    }
  }
  fs::remove_all(folder);
}
BENCHMARK(BM_RunnerNoGame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReferenceTrue(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(SpawnAndWait("/bin/true"));
}
BENCHMARK(BM_ReferenceTrue)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each project benchmark against its reference (the "ratio" column).
ZQ_RATIO_PAIR("BM_RunnerNoGame", "BM_ReferenceTrue");

}  // namespace
