// The runner started on a tool-made game whose instance connects to a server
// of its own: the connection event reaches the object's networking event with
// async_load naming its map.
#include <gtest/gtest.h>

#include <string>

#include "Linux/RunnerProcess.h"

namespace {

using runnerprocess::ReadFile;
using runnerprocess::RunResult;

class NetworkProcessTest : public runnerprocess::RunnerProcessTest {};

TEST_F(NetworkProcessTest, AConnectionRunsTheNetworkingEvent) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/network_builtins.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({"-headless", "-noerrors"});
  if (r.output.find("Can't bind port") != std::string::npos) GTEST_SKIP() << "port 39517 is taken";
  const char* expected[] = {"\nnetworking event\n", "\n1\n", "\n127.0.0.1\n", "\nconnect returned\n", "\n0\n"};
  size_t at = 0;
  for (const char* line : expected) {
    size_t found = r.output.find(line, at);
    ASSERT_NE(std::string::npos, found) << "missing, in order: " << line << "\n" << r.output;
    at = found + 1;
  }
}

}  // namespace
