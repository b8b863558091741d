// The runner started on a tool-made game with a Steam app id: the app id file
// beside the executable, the start against the tests' Steam library (found
// through LD_LIBRARY_PATH, its answers set through ZQ_FAKE_STEAM), and a run
// that goes on normally whenever the link cannot start.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Linux/OutputChecks.h"
#include "Linux/RunnerProcess.h"

namespace {

using runnerprocess::ReadFile;
using runnerprocess::RunResult;

class SteamProcessTest : public runnerprocess::RunnerProcessTest {
 protected:
  void TearDown() override {
    unsetenv("LD_LIBRARY_PATH");
    unsetenv("ZQ_FAKE_STEAM");
    unsetenv("ZQ_FAKE_STEAM_LOG");
    RunnerProcessTest::TearDown();
  }

  // The fixture game with its app id word (GEN8 field at 120) replaced.
  static std::string GameWithAppId(int32_t appId) {
    std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/steam_game.unx").c_str());
    size_t chunk = game.find("GEN8");
    if (chunk == std::string::npos || chunk + 8 + 124 > game.size()) return "";
    memcpy(&game[chunk + 8 + 120], &appId, 4);
    return game;
  }

  std::string AppIdFile() const { return ReadFile((folder_ / "steam_appid.txt").c_str()); }
  bool HasAppIdFile() const { return std::filesystem::exists(folder_ / "steam_appid.txt"); }
};

struct Case {
  const char* name;
  int32_t appId;
  bool withLibrary;
  const char* knobs;           // ZQ_FAKE_STEAM, or null
  const char* appIdFile;       // expected content, null: no file
  std::vector<const char*> lines;  // in this order in the output
  std::vector<const char*> absent;
};

TEST_F(SteamProcessTest, AppIdsAndStartsAsTheLibraryAnswers) {
  const Case cases[] = {
      {"app id 480 with the library", 480, true, nullptr, "480",
       {"steamfile:", "/steam_appid.txt\n", "Steam_Init\n", "Steam - SteamAPI_InitSafe\n",
        "LoadSteamLib and _steamInit both ok\n", "steam game running", "Steam_Shutdown1\n", "Steam_Shutdown9\n"},
       {"Failed", "Steam being initialised"}},
      {"app id -480 with the library", -480, true, nullptr, nullptr,
       {"Steam being initialised with appId 480\n", "LoadSteamLib and _steamInit both ok\n", "steam game running",
        "Steam_Shutdown9\n"},
       {"Failed"}},
      {"app id 0 with the library", 0, true, nullptr, nullptr,
       {"steam game running", "Not shutting down steam as it is not initialised\n"},
       {"steamfile:", "Steam_Init", "SteamInit"}},
      {"app id 480 without the library", 480, false, nullptr, "480",
       {"Steam_Init\n", "Error: Failed to load libsteam_api.so: ",
        "Failed LoadSteamLib() call: Error loading libsteam_api.so\n",
        "SteamInit failed: Error loading libsteam_api.so\n", "steam game running",
        "Not shutting down steam as it is not initialised\n"},
       {"SteamAPI_InitSafe"}},
      {"app id -480 without the library", -480, false, nullptr, nullptr,
       {"Steam being initialised with appId 480\n", "SteamInit failed: Error loading libsteam_api.so\n",
        "steam game running"},
       {}},
      {"safe start refused", 480, true, "InitSafe=0", "480",
       {"Steam - SteamAPI_InitSafe\n", "SteamAPI_InitSafe() failed\n",
        "SteamInit failed: Steam must be running to play this game (SteamAPI_InitSafe() failed)\n",
        "steam game running", "Not shutting down steam as it is not initialised\n"},
       {"Steam - Steam_UserStats_Init"}},
      {"user statistics interface refused", 480, true, "MissingInterface=5", "480",
       {"Steam - interface SteamUserStats is missing\n", "SteamInit failed: Steam interfaces missing\n",
        "steam game running", "Not shutting down steam as it is not initialised\n"},
       {"Steam - Steam_UserStats_Init"}},
      {"an unused interface refused", 480, true, "MissingInterface=14", "480",
       {"LoadSteamLib and _steamInit both ok\n", "steam game running", "Steam_Shutdown9\n"},
       {"is missing"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(folder_ / "steam_appid.txt");
    std::string game = GameWithAppId(c.appId);
    ASSERT_FALSE(game.empty());
    WriteGame("game.unx", game);
    if (c.withLibrary)
      setenv("LD_LIBRARY_PATH", ZQ_FAKE_STEAM_DIR, 1);
    else
      unsetenv("LD_LIBRARY_PATH");
    if (c.knobs != nullptr)
      setenv("ZQ_FAKE_STEAM", c.knobs, 1);
    else
      unsetenv("ZQ_FAKE_STEAM");
    RunResult r = Run({"-noerrors"});  // over frames, closed as a user would
    EXPECT_EQ(0, r.status) << r.output;
    size_t at = 0;
    for (const char* line : c.lines) {
      size_t found = r.output.find(line, at);
      ASSERT_NE(std::string::npos, found) << "missing, in order: " << line << "\n" << r.output;
      at = found;
    }
    for (const char* text : c.absent) EXPECT_EQ(std::string::npos, r.output.find(text)) << text << "\n" << r.output;
    if (c.appIdFile != nullptr)
      EXPECT_EQ(c.appIdFile, AppIdFile());
    else
      EXPECT_FALSE(HasAppIdFile());
  }
}

// The frame step pumps the library: a notice the library gives during the
// third pump reaches the overlay feature inside the run.
TEST_F(SteamProcessTest, TheFrameStepPumpsTheLibrary) {
  WriteGame("game.unx", GameWithAppId(480));
  setenv("LD_LIBRARY_PATH", ZQ_FAKE_STEAM_DIR, 1);
  setenv("ZQ_FAKE_STEAM", "OverlayAfterPumps=3", 1);
  // The window closes once the notice has come, however many frames that took.
  RunResult r = Run({"-noerrors"}, true, 0, "Steam overlay now active\n");
  EXPECT_EQ(0, r.status) << r.output;
  size_t main = r.output.find("Entering main loop.\n");
  size_t shown = r.output.find("Steam overlay now active\n");
  ASSERT_NE(std::string::npos, shown) << r.output;
  EXPECT_LT(main, shown) << "delivered by a frame step";
  EXPECT_LT(shown, r.output.find("Steam_Shutdown1\n"));
}

// Every call of the run reaches the library through its pump and the
// shutdown closes the link: the library's record of the run.
TEST_F(SteamProcessTest, TheRunStartsAndStopsTheLibraryOnce) {
  WriteGame("game.unx", GameWithAppId(480));
  setenv("LD_LIBRARY_PATH", ZQ_FAKE_STEAM_DIR, 1);
  std::string log = (folder_ / "calls.txt").string();
  setenv("ZQ_FAKE_STEAM_LOG", log.c_str(), 1);
  RunResult r = Run({"-noerrors"});
  EXPECT_EQ(0, r.status) << r.output;
  std::string calls = ReadFile(log.c_str());
  EXPECT_EQ(0u, calls.find("SteamAPI_InitSafe()\n")) << calls;
  for (const char* call : {"RequestCurrentStats()\n", "HookScreenshots(1)\n", "SetWarningMessageHook()\n"})
    EXPECT_NE(std::string::npos, calls.find(call)) << call << "\n" << calls;
  EXPECT_EQ(calls.size() - strlen("SteamAPI_Shutdown()\n"), calls.find("SteamAPI_Shutdown()\n")) << calls;
}

// A game with an app id changes to one without: the second game does not
// start the library (it did, the first game's choice carried over).
TEST_F(SteamProcessTest, AGameChangedToWithoutAnAppIdDoesNotStartTheLibrary) {
  WriteGame("game.unx", ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/steam_change_game_a.unx").c_str()));
  WriteGame("b.unx", ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/steam_change_game_b.unx").c_str()));
  setenv("LD_LIBRARY_PATH", ZQ_FAKE_STEAM_DIR, 1);
  std::string log = (folder_ / "calls.txt").string();
  setenv("ZQ_FAKE_STEAM_LOG", log.c_str(), 1);
  RunResult r = Run({"-noerrors"}, true, 0);
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(outputcheck::InOrder(r.output, {"A init=1\n", "B init=0\n", "B post=-1\n"})) << r.output;
  std::string calls = ReadFile(log.c_str());
  EXPECT_EQ(calls.find("SteamAPI_InitSafe()"), calls.rfind("SteamAPI_InitSafe()")) << calls;
}

// Results the library gives in one pump reach the game in the order the game
// asked for them: an upload's and a Workshop item's events come before those
// of a download asked after them (they came after it, their place in the
// asynchronous phase taken only when the library answered).
TEST_F(SteamProcessTest, ResultsReadyTogetherReachTheGameInTheOrderAsked) {
  WriteGame("game.unx", ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/steam_event_order.unx").c_str()));
  setenv("LD_LIBRARY_PATH", ZQ_FAKE_STEAM_DIR, 1);
  setenv("ZQ_FAKE_STEAM", "AnswerCalls=1", 1);
  std::string log = (folder_ / "calls.txt").string();
  setenv("ZQ_FAKE_STEAM_LOG", log.c_str(), 1);
  RunResult r = Run({"-noerrors"}, true, 0);
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(outputcheck::InOrder(r.output, {"found leaderboard: Best\n", "event leaderboard_upload\n",
                                              "event ugc_create_item\n", "event leaderboard_download\n"}))
      << r.output;
  EXPECT_TRUE(outputcheck::InOrder(ReadFile(log.c_str()),
                                   {"UploadLeaderboardScore(", "CreateItem(", "DownloadLeaderboardEntries("}))
      << "asked in this order";
}

// Leaderboard names are kept and compared over 128 bytes: two names that
// differ only in their 128th byte are two leaderboards, each looked for under
// the name the game gave; a name's 129th byte is not part of it.
TEST_F(SteamProcessTest, LeaderboardNamesAreTheirFirst128Bytes) {
  WriteGame("game.unx", ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/steam_leaderboard_names.unx").c_str()));
  setenv("LD_LIBRARY_PATH", ZQ_FAKE_STEAM_DIR, 1);
  std::string log = (folder_ / "calls.txt").string();
  setenv("ZQ_FAKE_STEAM_LOG", log.c_str(), 1);
  RunResult r = Run({"-noerrors"}, true, 0);
  EXPECT_EQ(0, r.status) << r.output;
  std::string calls = ReadFile(log.c_str());
  std::string finds;
  for (size_t at = calls.find("FindLeaderboard("); at != std::string::npos; at = calls.find("FindLeaderboard(", at + 1))
    finds += calls.substr(at, calls.find('\n', at) + 1 - at);
  const std::string name(127, 'L');
  EXPECT_EQ("FindLeaderboard(" + name + "A)=1\nFindLeaderboard(" + name + "B)=2\n", finds) << calls;
}

// Achievements set in the frame that ends the game and in the frame before
// it (whose Steam pump the ending frame never reaches), and a statistic set
// by an extension's finalisation script, are stored before the link stops.
TEST_F(SteamProcessTest, ChangesLeftAtTheEndAreStoredBeforeTheLinkStops) {
  WriteGame("game.unx", ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/steam_store_at_end.unx").c_str()));
  setenv("LD_LIBRARY_PATH", ZQ_FAKE_STEAM_DIR, 1);
  setenv("ZQ_FAKE_STEAM", "AnswerStats=1", 1);
  std::string log = (folder_ / "calls.txt").string();
  setenv("ZQ_FAKE_STEAM_LOG", log.c_str(), 1);
  RunResult r = Run({"-noerrors"}, true, 0);
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(outputcheck::InOrder(r.output, {"set before\n", "set last\n", "final script\n", "Steam_Shutdown1\n"}))
      << r.output;
  std::string calls = ReadFile(log.c_str());
  const size_t last = calls.rfind("StoreStats()\n");
  ASSERT_NE(std::string::npos, last) << calls;
  for (const char* change : {"SetAchievement(ACH_BEFORE)\n", "SetAchievement(ACH_LAST)\n", "SetStat(kills,7)\n"}) {
    const size_t at = calls.find(change);
    ASSERT_NE(std::string::npos, at) << change << calls;
    EXPECT_LT(at, last) << change << " was never stored\n" << calls;
  }
  EXPECT_LT(last, calls.find("SteamAPI_Shutdown()\n")) << calls;
}

}  // namespace
