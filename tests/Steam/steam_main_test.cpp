// Start-up, frame pump and shutdown of the Steam link against the tests'
// Steam library.
#include <gtest/gtest.h>

#include <string>

#include "Steam/Steam_Friends.h"
#include "Steam/Steam_Library.h"
#include "SteamTestSupport.h"

namespace {

using steamtest::SteamTest;

// Starts the link, shuts it down, and posts a warning and a callback in between, comparing console
// text, call log and registered callbacks exactly. The expected start-up text depends on the order
// in which the features are initialised, so reordering them changes it. Tests call Start first,
// and clear the call log where only later calls matter.
constexpr const char* kStartTail =
    "Steam being initialised with appId 480\n"
    "Steam_Init\n"
    "Steam - SteamAPI_InitSafe\n"
    "Steam - SteamClient()->SetWarningMessageHook()\n"
    "Steam - Steam_UserStats_Init()\n"
    "Steam - Steam_RemoteStorage_Init()\n"
    "Steam - Steam_Screenshots_Init()\n"
    "Steam - Steam_Friends_Init()\n"
    "Steam - Steam_UGC_Init()\n"
    "Logged in steam user id 76561197960287930\n"
    "Found 0 subscribed items\n"
    "g_bSteamInitialised being set to trueSteam_Init\n"
    "LoadSteamLib and _steamInit both ok\n";

TEST_F(SteamTest, StartsFetchesEveryInterfaceAndRegistersTheFeatureCallbacks) {
  std::string out = Start();
  ASSERT_TRUE(Steam_IsInitialised()) << out;
  // The first line holds a path that depends on where the test runs, so only its beginning and end
  // are checked; the text after the first newline must match exactly.
  ASSERT_EQ(0u, out.find("steamfile:")) << out;
  EXPECT_NE(std::string::npos, out.find("/steam_appid.txt\n")) << out;
  EXPECT_EQ(kStartTail, out.substr(out.find('\n') + 1));

  std::string expected = "SteamAPI_InitSafe()\n";
  // Expects one fetch per entry of kSteamInterfaceVersions, in the table's own order.
  for (const char* version : kSteamInterfaceVersions) expected += std::string("GetInterface(") + version + ")\n";
  expected += "SetWarningMessageHook()\nRequestCurrentStats()\nHookScreenshots(1)\n";
  EXPECT_EQ(expected, Calls());
  for (int id : {UserStatsReceived_t::k_iCallback, UserStatsStored_t::k_iCallback,
                 UserAchievementStored_t::k_iCallback, ScreenshotRequested_t::k_iCallback,
                 GameOverlayActivated_t::k_iCallback})
    EXPECT_EQ(1, FakeSteam_CallbackCount(id)) << id;
}

TEST_F(SteamTest, ShutdownStopsTheFeaturesOnceAndASecondShutdownOnlySaysSo) {
  Start();
  FakeSteam_ClearCalls();
  testing::internal::CaptureStdout();
  Steam_Shutdown();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(
      "Steam_Shutdown1\nSteam_Shutdown2\nSteam_Shutdown3\nSteam_Shutdown4\nSteam_Shutdown5\nSteam_Shutdown6\n"
      "Steam_Shutdown7\nSteam_Shutdown8\nSteam_Shutdown9\n",
      out);
  EXPECT_FALSE(Steam_IsInitialised());
  EXPECT_EQ("SteamAPI_Shutdown()\n", Calls());
  // The numbers of the five callbacks that the start-up test checks by type; each must be
  // unregistered again.
  for (int id : {1101, 1102, 1103, 2302, 331}) EXPECT_EQ(0, FakeSteam_CallbackCount(id)) << id;
  EXPECT_FALSE(SteamLib_IsOpen());

  testing::internal::CaptureStdout();
  Steam_Shutdown();
  EXPECT_EQ("Not shutting down steam as it is not initialised\n", testing::internal::GetCapturedStdout());
}

TEST_F(SteamTest, TheWarningHookPrintsTheTextAsItIs) {
  Start();
  SteamWarningHook_t hook = FakeSteam_WarningHook();
  ASSERT_NE(nullptr, hook);
  testing::internal::CaptureStdout();
  // Used as a format string, this text would make printf read arguments that do not exist.
  hook(1, "disk %s full %d\n");
  EXPECT_EQ("disk %s full %d\n", testing::internal::GetCapturedStdout());
}

// Callbacks and call results arrive only inside the frame's pump.
TEST_F(SteamTest, TheLibraryDeliversOnlyInsideTheFramePump) {
  Start();
  GameOverlayActivated_t shown{1};
  PostCallback(shown);
  EXPECT_EQ(0, SteamOverlay_IsActivated());
  EXPECT_EQ("Steam overlay now active\n", Pump());
  EXPECT_EQ(1, SteamOverlay_IsActivated());
  // The callback was consumed by the first pump and is not delivered twice.
  EXPECT_EQ("", Pump());
}

}  // namespace
