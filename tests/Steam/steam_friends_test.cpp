// Screenshots, the overlay and the user's and game's identity against the
// tests' Steam library.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "Steam/Steam_Friends.h"
#include "SteamTestSupport.h"

namespace {

using steamtest::SteamTest;

// Checks the overlay, screenshot and identity functions, both by the calls they pass to the
// library and by the values they hand back. Some answers are read from the library when asked,
// while others are remembered from notices that PostCallback queues and Pump delivers. Persona
// names come back as events, matched to their request by id. The fixture starts the link and then
// empties the call log; the last test uses the base fixture instead, to run without a start.
class SteamFriendsTest : public SteamTest {
 protected:
  void SetUp() override {
    SteamTest::SetUp();
    Start();
    FakeSteam_ClearCalls();
  }
};

TEST_F(SteamFriendsTest, OverlayDialogsOpenByIndexAndNothingOutsideTheList) {
  // The position in this list is the index a caller passes, so index 0 opens "Friends" and index 5
  // "Achievements".
  const char* names[] = {"Friends", "Community", "Players", "Settings", "OfficialGameGroup", "Achievements"};
  std::string expected;
  for (int32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(1, SteamOverlay_Activate(i)) << i;
    expected += std::string("ActivateGameOverlay(") + names[i] + ")\n";
  }
  // 6 is one past the last dialog. The log compared below has six lines, which shows that neither
  // refused index reached the library.
  EXPECT_EQ(0, SteamOverlay_Activate(6));
  EXPECT_EQ(0, SteamOverlay_Activate(-1));
  EXPECT_EQ(expected, Calls());

  FakeSteam_ClearCalls();
  EXPECT_EQ(1, SteamOverlay_ActivateWebPage("https://example.org/"));
  EXPECT_EQ(1, SteamOverlay_ActivateUser("steamid", 76561197960287931LL));
  EXPECT_EQ(1, SteamOverlay_ActivateStore(480));
  EXPECT_EQ(
      "ActivateGameOverlayToWebPage(https://example.org/)\n"
      "ActivateGameOverlayToUser(steamid,76561197960287931)\n"
      "ActivateGameOverlayToStore(480,0)\n",
      Calls());
}

TEST_F(SteamFriendsTest, TheOverlayFlagFollowsTheLibrarysNotices) {
  EXPECT_EQ(1, SteamOverlay_IsEnabled());
  FakeSteam_SetInt("IsOverlayEnabled", 0);
  // The enabled state is asked of the library on each call, so the new setting shows without a
  // pump. The activated state changes only when a notice is delivered.
  EXPECT_EQ(0, SteamOverlay_IsEnabled());
  EXPECT_EQ(0, SteamOverlay_IsActivated());
  PostCallback(GameOverlayActivated_t{1});
  EXPECT_EQ("Steam overlay now active\n", Pump());
  EXPECT_EQ(1, SteamOverlay_IsActivated());
  PostCallback(GameOverlayActivated_t{0});
  EXPECT_EQ("Steam overlay now inactive\n", Pump());
  EXPECT_EQ(0, SteamOverlay_IsActivated());
}

TEST_F(SteamFriendsTest, ScreenshotRequestsAreReportedOncePerRequest) {
  EXPECT_EQ(0, SteamScreenshot_IsRequested());
  PostCallback(ScreenshotRequested_t{});
  PostCallback(ScreenshotRequested_t{});
  Pump();
  // Two notices delivered by one pump set a single flag, not a count. The first query reports it
  // and clears it, so the second gives 0.
  EXPECT_EQ(1, SteamScreenshot_IsRequested());
  EXPECT_EQ(0, SteamScreenshot_IsRequested());
}

TEST_F(SteamFriendsTest, AScreenshotIsSentFromTheSaveAreaOrTheBundle) {
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before it is sent.
  std::ofstream(SaveDir() / "shot.png") << "png";
  std::ofstream(BundleDir() / "title.png") << "png";
  EXPECT_EQ(7, SteamScreenshot_Send("shot.png", 640, 480));
  EXPECT_EQ(7, SteamScreenshot_Send("title.png", 32, 16));
  // The library gets the resolved location, not the name passed in: the save area's prefix for the
  // first file, "assets/" for the second.
  EXPECT_EQ("AddScreenshotToLibrary(" + prefix_ + "shot.png,(null),640,480)\n" +
                "AddScreenshotToLibrary(assets/title.png,(null),32,16)\n",
            Calls());
  testing::internal::CaptureStdout();
  EXPECT_EQ(-1, SteamScreenshot_Send("missing.png", 1, 1));
  EXPECT_EQ("steam_send_screenshot: failed to find file missing.png\n", testing::internal::GetCapturedStdout());
}

TEST_F(SteamFriendsTest, TheUserAndTheGameAreReadFromTheLibrary) {
  FakeSteam_SetInt("SteamID", 0x0110000100ABCDEFLL);
  FakeSteam_SetText("PersonaName", "Ada");
  FakeSteam_SetInt("AppID", 480);
  FakeSteam_SetText("Language", "german");
  EXPECT_EQ(0x0110000100ABCDEFLL, SteamUser_GetSteamID());
  // The account id is the low 32 bits of the Steam id: 0x0110000100ABCDEF leaves 0x00ABCDEF.
  EXPECT_EQ(0x00ABCDEFu, SteamUser_GetAccountID());
  EXPECT_STREQ("Ada", SteamUser_GetPersonaName());
  EXPECT_EQ(1, SteamUser_IsLoggedOn());
  FakeSteam_SetInt("BLoggedOn", 0);
  EXPECT_EQ(0, SteamUser_IsLoggedOn());
  EXPECT_EQ(480u, SteamApp_GetAppID());
  EXPECT_STREQ("german", SteamApp_GetCurrentGameLanguage());
  EXPECT_STREQ("english,german", SteamApp_GetAvailableGameLanguages());
}

TEST_F(SteamFriendsTest, AKnownPersonaNameIsPostedAtOnceWithItsOwnRequestId) {
  FakeSteam_SetFriendName(76561197960287930ULL, "Me \"quoted\"");
  Request_FreeAll();
  int32_t first = SteamUser_RequestPersonaName(76561197960287930LL);
  int32_t second = SteamUser_RequestPersonaName(76561197960287930LL);
  // Asking twice for the same user still gives two ids, so each caller can pick out its own event.
  EXPECT_NE(first, second);
  auto events = TakeSteamEvents();
  ASSERT_EQ(2u, events.size());
  // Values are compared as text. The quotes in the name must survive unchanged, and the Steam id
  // ends in "L", unlike the request id.
  steamtest::Entries expected = {{"id", std::to_string(first)},
                                 {"event_type", "user_persona_name"},
                                 {"persona_name", "Me \"quoted\""},
                                 {"steamid", "76561197960287930L"}};
  EXPECT_EQ(expected, events[0]);
  EXPECT_EQ(std::to_string(second), events[1]["id"]);

  // A name the library has to fetch first: an id and no event.
  FakeSteam_SetInt("RequestUserInformation", 1);
  // With this setting the library reports that the name is still being fetched. The request keeps
  // its id, which continues the rising sequence.
  int32_t third = SteamUser_RequestPersonaName(5);
  EXPECT_GT(third, second);
  EXPECT_TRUE(TakeSteamEvents().empty());
}

// Before any start there are no interfaces: the operations that test theirs
// answer as for a missing one.
TEST_F(SteamTest, WithoutInterfacesThePersonaIsUnknownAndTheOverlayAbsent) {
  // No Start has run here, so the name falls back to a fixed text and the flags to 0.
  EXPECT_STREQ("Unknown", SteamUser_GetPersonaName());
  EXPECT_EQ(0, SteamOverlay_IsEnabled());
  EXPECT_EQ(0, SteamOverlay_IsActivated());
  // Index 0 is valid and gives 1 once started, so the 0 here comes from the absent interface.
  EXPECT_EQ(0, SteamOverlay_Activate(0));
  EXPECT_EQ(0, SteamScreenshot_IsRequested());
  EXPECT_EQ("", Calls());
}

}  // namespace
