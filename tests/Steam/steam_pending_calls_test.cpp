// Calls whose answer never came before the link was shut down: every kind of
// call-result handler the layer makes (cloud shares, Workshop publishing,
// leaderboard finds, uploads and downloads, Workshop item operations and
// queries) is released and unregistered by the shutdown, and one whose
// answer did come is not released a second time.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Steam/Steam_Leaderboard.h"
#include "Steam/Steam_RemoteStorage.h"
#include "Steam/Steam_UGC.h"
#include "SteamTestSupport.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

using steamtest::SteamTest;

constexpr SteamLeaderboard_t kBoard = 77;

class SteamPendingCallsTest : public SteamTest {
 protected:
  static void Shutdown() {
    testing::internal::CaptureStdout();
    Steam_Shutdown();
    testing::internal::GetCapturedStdout();
  }

  // Finds "Best" and answers the find, so later leaderboard calls go out at
  // once.
  static void FindBoard() {
    SteamLeaderboard_t handle = 0;
    testing::internal::CaptureStdout();
    Leaderboard_GetHandle("Best", &handle);
    testing::internal::GetCapturedStdout();
    PostResult(FakeSteam_LastCall(), LeaderboardFindResult_t{kBoard, 1});
    Pump();
  }

  // Sends with the console captured; the handle of the last call made.
  template <typename F>
  static SteamAPICall_t Sent(F&& send) {
    testing::internal::CaptureStdout();
    send();
    testing::internal::GetCapturedStdout();
    return FakeSteam_LastCall();
  }
};

TEST_F(SteamPendingCallsTest, ShutdownReleasesEveryCallStillWaitingForItsAnswer) {
  struct Case {
    const char* name;
    // Sends the calls and gives the handles left unanswered.
    std::function<std::vector<SteamAPICall_t>()> send;
  };
  const Case cases[] = {
      {"cloud share",
       [] {
         SteamCloud_FileWrite("a.txt", "a", 2);
         return std::vector<SteamAPICall_t>{Sent([] { SteamCloud_FileShare("a.txt"); })};
       }},
      {"workshop publish with a preview",
       [] {
         SteamCloud_FileWrite("level.dat", "l", 2);
         SteamCloud_FileWrite("shot.png", "s", 2);
         SteamAPICall_t last = Sent([] { SteamCloud_PublishWorkshopFile("level.dat", "shot.png", "T", "D"); });
         return std::vector<SteamAPICall_t>{last - 1, last};
       }},
      {"leaderboard find",
       [] { return std::vector<SteamAPICall_t>{Sent([] { Leaderboard_UploadScore("Waiting", -1, false, 5); })}; }},
      {"leaderboard create",
       [] { return std::vector<SteamAPICall_t>{Sent([] { Leaderboard_Create("Made", 1, 1); })}; }},
      {"leaderboard find retried after an I/O failure",
       [] {
         SteamAPICall_t first = Sent([] { Leaderboard_DownloadScores("Retried", 0, 1, 10); });
         PostResult(first, LeaderboardFindResult_t{}, true);
         Pump();
         return std::vector<SteamAPICall_t>{FakeSteam_LastCall()};
       }},
      {"leaderboard upload",
       [] { return std::vector<SteamAPICall_t>{Sent([] { Leaderboard_UploadScore("Best", -1, true, 5); })}; }},
      {"leaderboard download",
       [] { return std::vector<SteamAPICall_t>{Sent([] { Leaderboard_DownloadScores("Best", 0, 1, 10); })}; }},
      {"workshop item download", [] { return std::vector<SteamAPICall_t>{Sent([] { SteamUGC_Download(42, "a.bin"); })}; }},
      {"workshop item create", [] { return std::vector<SteamAPICall_t>{Sent([] { SteamUGC_CreateItem(480, 0); })}; }},
      {"workshop item update",
       [] { return std::vector<SteamAPICall_t>{Sent([] { SteamUGC_SubmitItemUpdate(800, "note"); })}; }},
      {"workshop subscribe", [] { return std::vector<SteamAPICall_t>{Sent([] { SteamUGC_SubscribeItem(55); })}; }},
      {"workshop unsubscribe", [] { return std::vector<SteamAPICall_t>{Sent([] { SteamUGC_UnsubscribeItem(55); })}; }},
      {"workshop item details",
       [] { return std::vector<SteamAPICall_t>{Sent([] { SteamUGC_RequestItemDetails(55, 0); })}; }},
      {"workshop query", [] { return std::vector<SteamAPICall_t>{Sent([] { SteamUGC_SendQuery(900); })}; }},
  };
  Start();
  ASSERT_TRUE(Steam_IsInitialised());
  FindBoard();
  std::vector<std::pair<const char*, SteamAPICall_t>> waiting;
  for (const Case& c : cases) {
    for (SteamAPICall_t call : c.send()) {
      EXPECT_TRUE(FakeSteam_CallResultPending(call)) << c.name << " " << call;
      waiting.emplace_back(c.name, call);
    }
  }
  Shutdown();
  // A handler left behind is still registered for its call: the library
  // would hand it an answer, or keep it for the rest of the run.
  for (const auto& [name, call] : waiting) EXPECT_FALSE(FakeSteam_CallResultPending(call)) << name << " " << call;
#if defined(__SANITIZE_ADDRESS__)
  // With the library's own records gone, nothing must be left unreachable.
  FakeSteam_Reset();
  EXPECT_EQ(0, __lsan_do_recoverable_leak_check());
#endif
}

TEST_F(SteamPendingCallsTest, AnAnsweredCallIsNotReleasedAgain) {
  Start();
  SteamCloud_FileWrite("a.txt", "a", 2);
  SteamCloud_FileWrite("b.txt", "b", 2);
  SteamAPICall_t answered = Sent([] { SteamCloud_FileShare("a.txt"); });
  SteamAPICall_t waiting = Sent([] { SteamCloud_FileShare("b.txt"); });
  // The share of a publish answers; the publish call it sends is left waiting.
  SteamCloud_FileWrite("level.dat", "l", 2);
  SteamAPICall_t publishShare = Sent([] { SteamCloud_PublishWorkshopFile("level.dat", "", "T", "D"); });
  RemoteStorageFileShareResult_t shared{};
  shared.result = k_EResultOK;
  PostResult(answered, shared);
  PostResult(publishShare, shared);
  EXPECT_EQ("File share success\nFile share success\n", Pump());
  SteamAPICall_t publish = FakeSteam_LastCall();
  EXPECT_FALSE(FakeSteam_CallResultPending(answered));
  EXPECT_FALSE(FakeSteam_CallResultPending(publishShare));
  EXPECT_TRUE(FakeSteam_CallResultPending(waiting));
  EXPECT_TRUE(FakeSteam_CallResultPending(publish));
  Shutdown();
  EXPECT_FALSE(FakeSteam_CallResultPending(waiting));
  EXPECT_FALSE(FakeSteam_CallResultPending(publish));

  // A later link starts with nothing waiting: an answer for a call of the
  // earlier one reaches nobody.
  Start();
  PostResult(waiting, shared);
  EXPECT_EQ("", Pump());
}

}  // namespace
