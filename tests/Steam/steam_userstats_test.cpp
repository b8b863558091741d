// Statistics and achievements against the tests' Steam library: nothing
// before the statistics arrive, changes stored once per frame and what is
// left at shutdown before the link stops, refused stores retried, events of
// other games ignored.
#include <gtest/gtest.h>

#include <string>

#include "Steam/Steam_UserStats.h"
#include "SteamTestSupport.h"

namespace {

using steamtest::SteamTest;

// Drives the SteamStats_ functions against a fake library and checks three things: what they
// return, the text a Pump prints and the calls the fake logged. SetUp defines two statistics and
// two achievements and starts the link, but leaves the statistics unreceived. A test that needs
// them calls Receive first, which posts the library's answer and pumps it through. Changes made
// after that reach the library at once, while the store that keeps them waits for the next Pump or
// for Steam_Shutdown.
class SteamStatsTest : public SteamTest {
 protected:
  void SetUp() override {
    SteamTest::SetUp();
    // The starting values differ from the 0 that a refused read returns, so a test can tell a
    // refusal from a real value. ACH_LOSE starts achieved for the same reason.
    FakeSteam_DefineStatInt("kills", 5);
    FakeSteam_DefineStatFloat("distance", 2.5f);
    FakeSteam_DefineAchievement("ACH_WIN", false);
    FakeSteam_DefineAchievement("ACH_LOSE", true);
    Start();
  }

  // The library reports the statistics of `game` with `result`.
  static std::string Receive(uint64_t game = 480, int32_t result = k_EResultOK) {
    PostCallback(UserStatsReceived_t{game, result, 1});
    return Pump();
  }
};

TEST_F(SteamStatsTest, NothingIsReadOrChangedBeforeTheStatisticsArrive) {
  // Drops whatever SetUp logged, so that the empty log expected at the end speaks for this test
  // alone.
  FakeSteam_ClearCalls();
  EXPECT_EQ(0, SteamStats_IsReady());
  EXPECT_EQ(0, SteamStats_SetAchievement("ACH_WIN"));
  EXPECT_EQ(0, SteamStats_GetAchievement("ACH_LOSE"));
  EXPECT_EQ(0, SteamStats_SetStatInt("kills", 9));
  EXPECT_EQ(0, SteamStats_GetStatInt("kills"));
  EXPECT_EQ(0.0f, SteamStats_GetStatFloat("distance"));
  // A reset returns no result to check. The silent Pump after it shows that it left nothing
  // waiting to be stored.
  SteamStats_ResetAll(true);
  EXPECT_EQ("", Pump());
  EXPECT_EQ("", Calls()) << "nothing reached the library";
}

// The two answers that must not count come before the good one, as readiness could not show their
// effect once it was 1. Another game's answer is dropped silently, while a failure for this game
// is printed with its result.
TEST_F(SteamStatsTest, StatisticsOfAnotherGameOrAFailedRequestChangeNothing) {
  EXPECT_EQ("", Receive(481));
  EXPECT_EQ(0, SteamStats_IsReady());
  EXPECT_EQ("RequestStats - failed: 2\n", Receive(480, 2));
  EXPECT_EQ(0, SteamStats_IsReady());
  EXPECT_EQ("Received stats and achievements from Steam\n", Receive());
  EXPECT_EQ(1, SteamStats_IsReady());
}

TEST_F(SteamStatsTest, ReadsAndChangesGoThroughTheLibrary) {
  Receive();
  struct Case {
    const char* what;
    int32_t got;
    int32_t expected;
  };
  // The calls run while the table is built, in row order, so the reads see the values from SetUp
  // and the changes follow them. The loop below only compares results already taken.
  const Case cases[] = {
      {"get stat", SteamStats_GetStatInt("kills"), 5},
      {"get unknown stat", SteamStats_GetStatInt("nothing"), 0},
      {"get achieved", SteamStats_GetAchievement("ACH_LOSE"), 1},
      {"get not achieved", SteamStats_GetAchievement("ACH_WIN"), 0},
      {"get unknown achievement", SteamStats_GetAchievement("ACH_NONE"), 0},
      {"set stat", SteamStats_SetStatInt("kills", 7), 1},
      {"set unknown stat", SteamStats_SetStatInt("nothing", 7), 0},
      {"set float stat", SteamStats_SetStatFloat("distance", 4.0f), 1},
      {"set average rate", SteamStats_SetStatAvgRate("distance", 10.0f, 4.0), 1},
      {"set achievement", SteamStats_SetAchievement("ACH_WIN"), 1},
      {"clear achievement", SteamStats_ClearAchievement("ACH_LOSE"), 1},
      {"clear unknown achievement", SteamStats_ClearAchievement("ACH_NONE"), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, c.got) << c.what;
  EXPECT_EQ(7, SteamStats_GetStatInt("kills"));
  // 10 over 4 seconds gives 2.5, which is also the starting value. The row that sets 4.0 in
  // between proves that the rate was really written.
  EXPECT_EQ(2.5f, SteamStats_GetStatFloat("distance"));  // the average rate, read as a float
  EXPECT_EQ(1, SteamStats_GetAchievement("ACH_WIN"));
  EXPECT_EQ(0, SteamStats_GetAchievement("ACH_LOSE"));
}

TEST_F(SteamStatsTest, ChangesOfOneFrameAreStoredOnceOnTheNextPump) {
  Receive();
  FakeSteam_ClearCalls();
  EXPECT_EQ(1, SteamStats_SetAchievement("ACH_WIN"));
  EXPECT_EQ(1, SteamStats_ClearAchievement("ACH_LOSE"));
  EXPECT_EQ("StoreStats called\n", Pump());
  EXPECT_EQ("", Pump()) << "stored: nothing left to store";
  // The log covers both pumps, so a single StoreStats() confirms that two changes share one store.
  EXPECT_EQ("SetAchievement(ACH_WIN)\nClearAchievement(ACH_LOSE)\nStoreStats()\n", Calls());

  // A refused change marks nothing.
  EXPECT_EQ(0, SteamStats_SetStatInt("nothing", 1));
  EXPECT_EQ("", Pump());
  // A reset always marks.
  SteamStats_ResetAll(false);
  EXPECT_EQ("StoreStats called\n", Pump());
}

// Changes made after the last pump (the game ended in their frame or the
// next, or its extensions' finalisation made them) are stored while the link
// still runs; with nothing changed, or the statistics never received, the
// shutdown stores nothing.
TEST_F(SteamStatsTest, ChangesLeftAtShutdownAreStoredBeforeTheLinkStops) {
  const struct {
    const char* name;
    bool received;
    // Unlike a table of results, this holds functions, so each change runs inside the loop, after
    // its own case has been set up.
    int (*change)();
    const char* call;  // the change's call
    bool stored;
  } cases[] = {
      {"achievement", true, [] { return int(SteamStats_SetAchievement("ACH_WIN")); }, "SetAchievement(ACH_WIN)", true},
      {"statistic", true, [] { return int(SteamStats_SetStatInt("kills", 9)); }, "SetStat(kills,9)", true},
      {"reset", true, [] { return (SteamStats_ResetAll(true), 1); }, "ResetAllStats(1)", true},
      {"nothing changed", true, [] { return 1; }, "", false},
      {"never received", false, [] { return int(SteamStats_SetAchievement("ACH_WIN")); }, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!Steam_IsInitialised()) {  // stopped by the case before
      FakeSteam_Reset();
      FakeSteam_DefineStatInt("kills", 5);
      FakeSteam_DefineAchievement("ACH_WIN", false);
      Start();
    }
    if (c.received) Receive();
    Pump();
    // From here the log holds only the change and the shutdown, so any store found was made by
    // Steam_Shutdown.
    FakeSteam_ClearCalls();
    EXPECT_EQ(c.received ? 1 : 0, c.change());
    testing::internal::CaptureStdout();
    Steam_Shutdown();
    testing::internal::GetCapturedStdout();
    const std::string calls = Calls();
    // An empty call is found at 0, but those rows leave the loop before the position is used. In
    // the other rows a missing call gives npos, the largest value, and fails the order check
    // below.
    const size_t change = calls.find(c.call), store = calls.find("StoreStats()\n");
    const size_t stop = calls.find("SteamAPI_Shutdown()\n");
    ASSERT_NE(std::string::npos, stop) << calls;
    if (!c.stored) {
      EXPECT_EQ(std::string::npos, store) << calls;
      continue;
    }
    ASSERT_NE(std::string::npos, store) << calls;
    EXPECT_LT(change, store) << calls;
    EXPECT_LT(store, stop) << calls;
  }
}

TEST_F(SteamStatsTest, ARefusedStoreIsTriedAgainEveryFrame) {
  Receive();
  FakeSteam_SetInt("StoreStats", 0);
  SteamStats_SetStatInt("kills", 1);
  EXPECT_EQ("StoreStats called\n", Pump());
  // No new change was made, so this second attempt shows that a refused store keeps its mark. The
  // line is printed for each attempt, whatever its outcome, and only the silent fourth Pump shows
  // that the accepted store cleared the mark.
  EXPECT_EQ("StoreStats called\n", Pump());
  FakeSteam_SetInt("StoreStats", 1);
  EXPECT_EQ("StoreStats called\n", Pump());
  EXPECT_EQ("", Pump());
}

// Receive is not called here: results are reported even when the statistics have not arrived. The
// last row repeats the successful result with another game's id, so the id alone silences it.
TEST_F(SteamStatsTest, StoreResultsAreReportedForThisGameOnly) {
  struct Case {
    uint64_t game;
    int32_t result;
    const char* line;
  };
  const Case cases[] = {
      {480, 1, "StoreStats - success\n"},
      {480, 8, "StoreStats - some failed to validate\n"},
      {480, 2, "Error storing stats\n"},
      {481, 1, ""},
  };
  for (const Case& c : cases) {
    PostCallback(UserStatsStored_t{c.game, c.result});
    EXPECT_EQ(c.line, Pump()) << c.result;
  }
  UserAchievementStored_t stored{};
  stored.gameId = 480;
  PostCallback(stored);
  EXPECT_EQ("achievement store SUCCESS\n", Pump());
}

}  // namespace
