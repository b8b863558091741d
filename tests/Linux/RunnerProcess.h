// Runs the real runner executable for the process tests. Each test copies it
// into a fresh folder (the runner moves to its own folder and looks for its
// game there), points HOME at a folder inside it, starts it from another
// working directory, and collects what it prints and its exit status.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "XServerKeeper.h"

namespace runnerprocess {

namespace fs = std::filesystem;

struct RunResult {
  int status = -1;  // exit status, or -1 when the process did not exit normally
  std::string output;  // standard output and standard error, interleaved
};

class RunnerProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The runner opens its window on this display.
    ASSERT_TRUE(KeepXServerUp()) << "no X display";
    char pattern[] = "/tmp/zq-runner-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    folder_ = pattern;
    fs::create_directories(folder_ / "home");
    fs::create_directories(folder_ / "elsewhere");
    fs::copy_file(ZQ_RUNNER_EXECUTABLE, folder_ / "runner");
  }

  void TearDown() override { fs::remove_all(folder_); }

  // The runner opens its window on the test's X display (Xvfb in the test
  // runs); `withDisplay` false takes the display away.
  RunResult Run(const std::vector<std::string>& arguments, bool withDisplay = true) {
    int pipeFds[2];
    EXPECT_EQ(0, pipe(pipeFds));
    std::string runner = (folder_ / "runner").string();
    std::string home = (folder_ / "home").string();
    std::string elsewhere = (folder_ / "elsewhere").string();
    pid_t pid = fork();
    if (pid == 0) {
      dup2(pipeFds[1], 1);
      dup2(pipeFds[1], 2);
      close(pipeFds[0]);
      close(pipeFds[1]);
      if (chdir(elsewhere.c_str()) != 0) _exit(126);
      setenv("HOME", home.c_str(), 1);
      if (!withDisplay) unsetenv("DISPLAY");
      // A runner that waits for ever is ended (the alarm outlives exec) and
      // shows as a run that did not exit.
      alarm(30);
      std::vector<char*> argv = {const_cast<char*>(runner.c_str())};
      for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(runner.c_str(), argv.data());
      _exit(127);
    }
    close(pipeFds[1]);
    RunResult result;
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
      if (n > 0) result.output.append(buffer, static_cast<size_t>(n));
    }
    close(pipeFds[0]);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
    return result;
  }

  void WriteGame(const std::string& name, const std::string& bytes) {
    fs::create_directories(folder_ / "assets");
    std::ofstream(folder_ / "assets" / name, std::ios::binary) << bytes;
  }

  fs::path folder_;
};

// The bytes of a file (a game made at build time), or "" when it cannot be read.
inline std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace runnerprocess
