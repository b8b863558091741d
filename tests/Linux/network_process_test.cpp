// The runner started on a tool-made game whose instance connects to a server
// of its own: the connection event reaches the object's networking event with
// async_load naming its map.
#include <gtest/gtest.h>

#include <string>

#include "Linux/OutputChecks.h"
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

// Misuse of the network built-ins is reported as a runtime error that does
// not end the game: each built-in gives its neutral result, the creation code
// runs on, and the run ends with status 1 for the reports.
TEST_F(NetworkProcessTest, MisuseIsReportedAndTheGameGoesOn) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/network_errors.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({"-headless"}, true, 0);
  EXPECT_EQ(1, r.status) << r.output;
  EXPECT_TRUE(outputcheck::InOrder(
      r.output, {"Error: Bluetooth not yet implemented", "\n-1\n",
                 "Maximum number of clients for server must be less than 1014 on this platform", "\n-1\n",
                 "network_set_config : unknown parameter", "\n-1\n", "Illegal socket index",
                 "\n-1\n0\nwent on\n"}))
      << r.output;
}

// Ports outside 0 to 65535 would be cut to 16 bits and used as another port;
// a negative connect time-out would make a blocking connect wait for ever; a
// broadcast called with too few arguments would read them from below the
// call. Each is refused with a report and -1, and the game goes on.
TEST_F(NetworkProcessTest, PortsTimeOutsAndArgumentCountsOutsideTheirRangeAreRefused) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/network_ports.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({"-headless"}, true, 0);
  if (r.output.find("Can't bind port") != std::string::npos) GTEST_SKIP() << "port 39531 is taken";
  EXPECT_EQ(1, r.status) << r.output;
  EXPECT_TRUE(outputcheck::InOrder(
      r.output,
      {"network_create_server: port 112927 is outside 0 to 65535", "\n-1\n",
       "network_create_server: port -1 is outside 0 to 65535", "\n-1\n0\n",
       "network_connect_raw: port 105067 is outside 0 to 65535", "\n-1\n",
       "network_create_socket_ext: port 105068 is outside 0 to 65535", "\n-1\n",
       "network_send_udp_raw: port 70000 is outside 0 to 65535", "\n-1\n",
       "network_send_udp: port -5 is outside 0 to 65535", "\n-1\n",
       "network_send_broadcast: port 70000 is outside 0 to 65535", "\n-1\n",
       "network_set_config : the connect time-out -1 is negative", "\n-1\n",
       "Illegal argument count", "\n-1\n0\n", "Illegal argument count", "\n-1\nwent on\n"}))
      << r.output;
}

}  // namespace
