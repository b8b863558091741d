// A game that uses Steam, run where no Steam library can be loaded: the start
// of the link fails with its messages, the Steam built-ins that the room
// creation code calls answer their not-started values, and the game goes on.
#include <gtest/gtest.h>

#include <string>

#include "Linux/RunnerProcess.h"

namespace {

using runnerprocess::ReadFile;
using runnerprocess::RunResult;

class SteamBuiltinsTest : public runnerprocess::RunnerProcessTest {};

TEST_F(SteamBuiltinsTest, WithoutTheLibraryTheBuiltinsAnswerNotStartedAndTheGameRuns) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/steam_builtins.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({"-headless", "-noerrors"});
  // steam_initialised, steam_get_stat_int, steam_get_user_steam_id (int64),
  // steam_file_read between markers, steam_activate_overlay_store,
  // steam_reset_all_stats (stores nothing, so the bytecode call's result
  // stays the 0 it starts as), steam_ugc_create_query_all (int64) and
  // steam_file_write.
  const char* expected[] = {"Failed LoadSteamLib() call: Error loading libsteam_api.so\n",
                            "SteamInit failed: Error loading libsteam_api.so\n",
                            "\n0\n",
                            "\n-1\n",
                            "\n-1\n",
                            "\n<\n\n>\n",
                            "\n0\n",
                            "\n0\n",
                            "\n-1\n",
                            "\n-1\n",
                            "\ngame went on\n"};
  size_t at = 0;
  for (const char* line : expected) {
    size_t found = r.output.find(line, at);
    ASSERT_NE(std::string::npos, found) << "missing, in order: " << line << "\n" << r.output;
    at = found + 1;
  }
}

}  // namespace
