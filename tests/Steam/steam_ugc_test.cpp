// Workshop items, their details and queries against the tests' Steam
// library: the calls the runner makes, the asynchronous events the answers
// become, the maps and lists it fills, and the install folders it lets the
// file functions read.
#include "Steam/Steam_UGC.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Code/Code_Function.h"
#include "Javascript/RefArray.h"
#include "Javascript/Value_NativeCall.h"
#include "Steam/Steam_Functions.h"
#include "SteamTestSupport.h"

namespace {

using steamtest::Entries;
using steamtest::MapEntries;
using steamtest::SteamTest;

// The fixture starts the link and clears the call log, and each test then calls the Workshop
// functions directly or posts callbacks to them. An operation returns a request id, its library
// call is answered through PostResult, and the pump turns the answer into an event whose map
// carries that id. Values the library returns at once are set beforehand as named integers and
// texts. Maps are compared whole as string entries, so an added, missing or retyped key fails a
// test. Some tests run script built-ins, fill the game's maps and lists, or check which folders
// file functions may read.
class SteamUgcTest : public SteamTest {
 protected:
  void SetUp() override {
    SteamTest::SetUp();
    Start();
    FakeSteam_ClearCalls();
  }
  void TearDown() override {
    // Frees the maps and lists that the tests and the query events created, so their indices do
    // not carry over into the next test.
    DS_DestroyAll();
    SteamTest::TearDown();
  }

  template <typename F>
  static std::string Printed(F&& f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
  }

  static std::string Id(int32_t id) { return std::to_string(id); }

  // Fills an item with values that differ from field to field where possible, so that two keys
  // swapped in the event map would show. ItemEntries repeats these values and must change together
  // with this function.
  static SteamUGCDetails_t Item(PublishedFileId_t id, const char* title, CSteamID owner) {
    SteamUGCDetails_t d{};
    d.publishedFileId = id;
    d.result = 1;
    d.fileType = 0;
    d.creatorAppId = 480;
    d.consumerAppId = 480;
    snprintf(d.title, sizeof d.title, "%s", title);
    snprintf(d.description, sizeof d.description, "about %s", title);
    d.owner = owner;
    d.timeCreated = 1700000000;
    d.timeUpdated = 1700000100;
    d.timeAddedToUserList = 1700000200;
    d.visibility = 2;
    d.banned = false;
    d.acceptedForUse = true;
    d.tagsTruncated = true;
    snprintf(d.tags, sizeof d.tags, "maps,hard");
    d.file = 5001;
    d.previewFile = 5002;
    snprintf(d.fileName, sizeof d.fileName, "%s.bin", title);
    d.fileSize = 1234;
    d.previewFileSize = 56;
    snprintf(d.url, sizeof d.url, "https://example.org/%s", title);
    d.votesUp = 10;
    d.votesDown = 3;
    d.score = 0.75f;
    d.numChildren = 2;
    return d;
  }

  // The 27 keys of one item, as MapEntries shows them.
  static Entries ItemEntries(const SteamUGCDetails_t& d, const char* accountIdOwner) {
    // 64-bit ids appear with an "L" at the end because they are stored as int64 values; the other
    // numbers are plain. The owner's account id is passed in by the caller, since it is derived
    // from the Steam id and not a field of its own.
    const std::string title = d.title;
    return {{"published_file_id", std::to_string(d.publishedFileId) + "L"},
            {"result", "1"},
            {"file_type", "0"},
            {"creator_app_id", "480"},
            {"consumer_app_id", "480"},
            {"title", title},
            {"description", "about " + title},
            {"steam_id_owner", std::to_string(static_cast<int64_t>(d.owner)) + "L"},
            {"time_created", "1700000000"},
            {"time_updated", "1700000100"},
            {"time_added_to_user_list", "1700000200"},
            {"visibility", "2"},
            {"banned", "0"},
            {"accepted_for_use", "1"},
            {"tags_truncated", "1"},
            {"tags", "maps,hard"},
            {"handle_file", "5001L"},
            {"handle_preview_file", "5002L"},
            {"filename", title + ".bin"},
            {"file_size", "1234"},
            {"preview_file_size", "56"},
            {"url", "https://example.org/" + title},
            {"votes_up", "10"},
            {"votes_down", "3"},
            {"score", "0.75"},
            {"num_children", "2"},
            {"account_id_owner", accountIdOwner}};
  }
};

TEST_F(SteamUgcTest, SubscriptionNoticesOfThisGamePostEvents) {
  PostCallback(RemoteStoragePublishedFileSubscribed_t{55, 480});
  // Application 999 is not the running game, 480, so this notice must print nothing and post
  // nothing.
  PostCallback(RemoteStoragePublishedFileSubscribed_t{56, 999});
  PostCallback(RemoteStoragePublishedFileUnsubscribed_t{55, 480});
  PostCallback(RemoteStoragePublishedFileUnsubscribed_t{56, 999});
  EXPECT_EQ("Steam UGC - an item was subscribed (55)\nSteam UGC - an item was unsubscribed (55)\n", Pump());
  std::vector<Entries> events = TakeSteamEvents();
  ASSERT_EQ(2u, events.size());
  EXPECT_EQ((Entries{{"event_type", "ugc_item_subscribed"}, {"published_file_id", "55L"}}), events[0]);
  EXPECT_EQ((Entries{{"event_type", "ugc_item_unsubscribed"}, {"published_file_id", "55L"}}), events[1]);
}

// An item folder longer than the text the install notice reads it into.
const std::string kLongFolder = "/ws/long/" + std::string(1013, 'x') + "/item5";
// The folder has 9 + 1013 + 6 = 1028 characters, and a 1,024-byte text keeps 1,023 of them. That
// cuts exactly after the slash that follows the x's, leaving the parent folder of the item.
const std::string kLongFolderRefused =
    "Workshop item folder not added to whitelist (its name may be cut short): " + kLongFolder.substr(0, 1023) + "\n";
// Another item under the same parent. It would become readable if the shortened folder were put on
// the allow-list.
const std::string kLongSibling = "/ws/long/" + std::string(1013, 'x') + "/item6/secret.txt";

TEST_F(SteamUgcTest, InstalledItemsReachTheAllowListOnceAndOnlyAtFolderBoundaries) {
  struct Step {
    PublishedFileId_t id;
    uint32_t state;
    const char* folder;
    const char* printed;  // after the installed line
  };
  // A folder already covered, by itself or by a parent, adds no line. State bit 2 marks a legacy
  // item, whose "folder" is really a file, so the folder around it is added:
  // "/ws/legacy/7/item.bin" gives "/ws/legacy/7".
  const Step steps[] = {
      {0x101, 4, "/ws/content/1", "Adding Workshop Item to whitelist: /ws/content/1\n"},
      {0x101, 4, "/ws/content/1", ""},
      {0x102, 4, "/ws/content/12", "Adding Workshop Item to whitelist: /ws/content/12\n"},
      {0x103, 4, "/ws/content/1/sub", ""},
      {0x104, 4 | 2, "/ws/legacy/7/item.bin", "Adding Workshop Item to whitelist: /ws/legacy/7\n"},
      {0x105, 4 | 2, "/ws/legacy/7/other.bin", ""},
      {0x106, 4, "//ws\\content/./9/", "Adding Workshop Item to whitelist: /ws/content/9\n"},
      {0x107, 4, "/ws/content/../../etc",
       "Workshop item folder not added to whitelist (not a plain absolute path): /ws/content/../../etc\n"},
      {0x108, 4, "relative/dir",
       "Workshop item folder not added to whitelist (not a plain absolute path): relative/dir\n"},
      // A folder that fills the 1024-byte text may be cut, here to the item's
      // parent "/ws/long/<1013 x>/": not added.
      {0x10A, 4, kLongFolder.c_str(), kLongFolderRefused.c_str()},
  };
  FakeSteam_SetInt("ItemInstalled", 1);
  for (const Step& s : steps) {
    FakeSteam_SetInt("ItemState", s.state);
    FakeSteam_SetText("ItemFolder", s.folder);
    PostCallback(ItemInstalled_t{480, s.id});
    // The console line shows the id in hexadecimal, so 0x101 prints as 101, while the event below
    // carries it in decimal as 257L.
    char installed[64];
    snprintf(installed, sizeof installed, "SteamUGC - an item was installed (%x)\n", static_cast<unsigned>(s.id));
    EXPECT_EQ(std::string(installed) + s.printed, Pump()) << s.folder;
    std::vector<Entries> events = TakeSteamEvents();
    // The event is posted even when the folder is refused: the game learns of the install, though
    // its file functions cannot read there.
    ASSERT_EQ(1u, events.size()) << s.folder;
    EXPECT_EQ((Entries{{"event_type", "ugc_item_installed"}, {"published_file_id", std::to_string(s.id) + "L"}}),
              events[0]);
  }
  // A notice for another application is dropped before the folder is looked at, so there is
  // neither text nor event.
  PostCallback(ItemInstalled_t{999, 0x109});
  EXPECT_EQ("", Pump());
  EXPECT_TRUE(TakeSteamEvents().empty());

  // A match must end at a folder boundary: "/ws/content/1" covers "/ws/content/1/readme.txt" but
  // not "/ws/content/1x". A path that climbs out with ".." is refused although its beginning
  // matches.
  const std::pair<const char*, bool> covered[] = {
      {"/ws/content/1/readme.txt", true},
      {"/ws/content/12/a", true},
      {"/ws/content/13/a", false},
      {"/ws/content/1x", false},
      {"/ws/legacy/7/x", true},
      {"/ws/content/9/x", true},
      {"/etc/passwd", false},
      {"/ws/content/1/../../../etc/passwd", false},
      {kLongSibling.c_str(), false},
  };
  for (const auto& [path, expected] : covered)
    EXPECT_EQ(expected, AllowedPaths_MatchPrefix(AllowedPaths, path)) << path;
}

TEST_F(SteamUgcTest, AsynchronousOperationsReportTheirResultsAsEvents) {
  // Each case pairs the function that sends an operation with one that posts its matching result
  // type, so one loop can run them all. The expected entries leave out the id, which is known only
  // after the call.
  struct Case {
    const char* name;
    std::function<int32_t()> call;
    std::function<void(SteamAPICall_t, bool)> answer;
    bool ioFailure;
    Entries expected;  // without "id"
  };
  const std::string dest = "mods/level one.bin";
  // The lambdas marked with & refer to dest, which is declared first and so outlives the table.
  const Case cases[] = {
      {"download",
       [&] { return SteamUGC_Download(42, dest.c_str()); },
       [](SteamAPICall_t call, bool io) {
         RemoteStorageDownloadUGCResult_t r{};
         r.result = 1;
         r.file = 42;
         r.appId = 480;
         r.sizeInBytes = 10;
         snprintf(r.fileName, sizeof r.fileName, "level.bin");
         // The file name in the answer is the original one; the destination in the event comes
         // from the request, which has to remember it until now.
         PostResult(call, r, io);
       },
       false,
       {{"event_type", "ugc_download"},
        {"result", "1"},
        {"original_filename", "level.bin"},
        {"dest_filename", "mods/level one.bin"},
        {"ugc_handle", "42L"}}},
      {"download failing",
       [&] { return SteamUGC_Download(42, dest.c_str()); },
       [](SteamAPICall_t call, bool io) { PostResult(call, RemoteStorageDownloadUGCResult_t{}, io); },
       true,
       {{"event_type", "ugc_download"},
        {"result", "0"},
        {"original_filename", ""},
        {"dest_filename", "mods/level one.bin"},
        {"ugc_handle", "0L"}}},
      {"create",
       [] { return SteamUGC_CreateItem(480, 0); },
       [](SteamAPICall_t call, bool io) {
         PostResult(call, CreateItemResult_t{1, 99, true}, io);
       },
       false,
       {{"event_type", "ugc_create_item"},
        {"result", "1"},
        {"legal_agreement_required", "1"},
        {"published_file_id", "99L"}}},
      {"submit",
       [] { return SteamUGC_SubmitItemUpdate(800, "first"); },
       [](SteamAPICall_t call, bool io) {
         // Result 2 is a failure from the library and reaches the game unchanged. This differs
         // from an I/O failure, which is shown as 0.
         PostResult(call, SubmitItemUpdateResult_t{2, false}, io);
       },
       false,
       {{"event_type", "ugc_update_item"}, {"result", "2"}, {"legal_agreement_required", "0"}}},
      {"subscribe",
       [] { return SteamUGC_SubscribeItem(55); },
       [](SteamAPICall_t call, bool io) {
         PostResult(call, RemoteStorageSubscribePublishedFileResult_t{1, 55}, io);
       },
       false,
       {{"event_type", "ugc_subscribe_item"}, {"result", "1"}, {"published_file_id", "55L"}}},
      {"unsubscribe",
       [] { return SteamUGC_UnsubscribeItem(55); },
       [](SteamAPICall_t call, bool io) {
         PostResult(call, RemoteStorageUnsubscribePublishedFileResult_t{1, 55}, io);
       },
       false,
       {{"event_type", "ugc_unsubscribe_item"}, {"result", "1"}, {"published_file_id", "55L"}}},
  };
  for (const Case& c : cases) {
    int32_t id = c.call();
    // The handler has to be registered before the answer is posted, or the pump would have nobody
    // to deliver it to.
    EXPECT_TRUE(FakeSteam_CallResultPending(FakeSteam_LastCall())) << c.name;
    c.answer(FakeSteam_LastCall(), c.ioFailure);
    Pump();
    std::vector<Entries> events = TakeSteamEvents();
    ASSERT_EQ(1u, events.size()) << c.name;
    Entries expected = c.expected;
    // The id returned by the call is what lets a game match the event to its request.
    expected["id"] = Id(id);
    EXPECT_EQ(expected, events[0]) << c.name;
  }
  // Two operations take two request ids.
  EXPECT_NE(SteamUGC_SubscribeItem(1), SteamUGC_SubscribeItem(1));
}

TEST_F(SteamUgcTest, DownloadsLandInTheSaveAreaAndNeverLeaveIt) {
  // Backslashes and doubled slashes are normalised before the save area's prefix is joined on,
  // giving "a/b/c.bin".
  EXPECT_GE(SteamUGC_Download(42, "a\\b//c.bin"), 0);
  EXPECT_EQ("UGCDownloadToLocation(42," + prefix_ + "a/b/c.bin,0)=1\n", Calls());
  FakeSteam_ClearCalls();
  // A name of 1,212 bytes, as the save area and the game's file functions
  // take, goes whole to the library.
  std::string longName;
  // Six folders of 200 characters and a slash make 1,206, and the six of "dl.bin" bring the name
  // to 1,212.
  for (int i = 0; i < 6; ++i) longName += std::string(200, 'c') + "/";
  longName += "dl.bin";
  EXPECT_GE(SteamUGC_Download(42, longName.c_str()), 0);
  EXPECT_EQ("UGCDownloadToLocation(42," + prefix_ + longName + ",0)=2\n", Calls());  // the second call
  FakeSteam_ClearCalls();
  // Paths that climb out and paths that name no file are refused with -1 and a message showing the
  // text as it was given.
  for (const char* bad : {"../escape.bin", "mods/../../escape.bin", "", "/"}) {
    std::string out = Printed([&] { EXPECT_EQ(-1, SteamUGC_Download(42, bad)); });
    EXPECT_EQ(std::string("steam_ugc_download: destination \"") + bad +
                  "\" refused: it must name a file inside the save area\n",
              out);
  }
  // A refused destination must not reach the library at all.
  EXPECT_EQ("", Calls());
}

// A request whose library call was never made (handle 0) ends at once: its
// event reports an I/O failure, so a game waiting on the id hears back.
TEST_F(SteamUgcTest, ACallTheLibraryCouldNotMakeEndsAsFailed) {
  FakeSteam_SetInt("FailNextCalls", 1);
  int32_t id = SteamUGC_CreateItem(480, 0);
  // The caller still gets a usable id, because the failure is reported through the event and not
  // through the return value.
  EXPECT_GE(id, 0);
  EXPECT_EQ(0u, FakeSteam_LastCall());
  Pump();
  std::vector<Entries> events = TakeSteamEvents();
  ASSERT_EQ(1u, events.size());
  Entries expected = {{"id", Id(id)},
                      {"event_type", "ugc_create_item"},
                      {"result", "0"},
                      {"legal_agreement_required", "0"},
                      {"published_file_id", "0L"}};
  EXPECT_EQ(expected, events[0]);
  // A second pump posts nothing more, so the request is finished and not reported again.
  Pump();
  EXPECT_TRUE(TakeSteamEvents().empty());
}

TEST_F(SteamUgcTest, ItemUpdatesSetTheirFieldsThroughTheLibrary) {
  EXPECT_EQ(800, SteamUGC_StartItemUpdate(480, 77));
  EXPECT_EQ(1, SteamUGC_SetItemTitle(800, "Title"));
  EXPECT_EQ(1, SteamUGC_SetItemDescription(800, "Words"));
  EXPECT_EQ(1, SteamUGC_SetItemVisibility(800, 2));
  // Makes the library refuse the title; the 0 must come back to the game, while the call itself is
  // still made.
  FakeSteam_SetInt("SetItemTitle", 0);
  EXPECT_EQ(0, SteamUGC_SetItemTitle(800, "Refused"));
  EXPECT_EQ(
      "StartItemUpdate(480,77)\nSetItemTitle(800,Title)\nSetItemDescription(800,Words)\nSetItemVisibility(800,2)\n"
      "SetItemTitle(800,Refused)\n",
      Calls());

  // Tags: the strings of the array's first row; numbers are skipped.
  FakeSteam_ClearCalls();
  RValue tags;
  RValue_MakeArray(&tags);
  RValue x;
  RValue_MakeReal(&x, 3);
  // A number placed first in the array, to show that it is skipped and does not end the reading of
  // tags.
  Array_Append(&tags, &x);
  RValue_InitString(&x, "maps");
  Array_Append(&tags, &x);
  // Released once it is in the array; the array must still have the text when the tags are read
  // further down.
  RValue_Free(&x);
  RValue_InitString(&x, "hard");
  Array_Append(&tags, &x);
  RValue_Free(&x);
  EXPECT_EQ(1, SteamUGC_SetItemTags(800, &tags));
  RValue_Free(&tags);
  RValue onlyNumbers;
  RValue_MakeArray(&onlyNumbers);
  RValue_MakeReal(&x, 1);
  Array_Append(&onlyNumbers, &x);
  // With no string in the array there is nothing to send: the result is 0 and, as the log below
  // shows, no library call is made. A value that is not an array ends the same way.
  EXPECT_EQ(0, SteamUGC_SetItemTags(800, &onlyNumbers));
  RValue_Free(&onlyNumbers);
  RValue_MakeReal(&x, 5);
  EXPECT_EQ(0, SteamUGC_SetItemTags(800, &x));
  EXPECT_EQ("SetItemTags(800,maps|hard)\n", Calls());

  // Content folders and preview files from the save area, then the bundle.
  FakeSteam_ClearCalls();
  // One folder exists only in the save area and the other only in the bundle, so each lookup shows
  // which place it was found in.
  std::filesystem::create_directories(SaveDir() / "mymod");
  std::filesystem::create_directories(BundleDir() / "basemod");
  WriteBytes(BundleDir() / "preview.png", "png");
  EXPECT_EQ("Found content directory: " + prefix_ + "mymod\nSetItemContent result=1\n",
            Printed([] { EXPECT_EQ(1, SteamUGC_SetItemContent(800, "mymod")); }));
  EXPECT_EQ("Found content directory: assets/basemod\nSetItemContent result=1\n",
            Printed([] { EXPECT_EQ(1, SteamUGC_SetItemContent(800, "basemod")); }));
  // A folder found in neither place fails before the library is asked, so "nomod" is missing from
  // the calls compared at the end.
  EXPECT_EQ("ERROR:failed to find content directory nomod\n",
            Printed([] { EXPECT_EQ(0, SteamUGC_SetItemContent(800, "nomod")); }));
  EXPECT_EQ("found preview file: assets/preview.png\nSetItemPreview result=1\n",
            Printed([] { EXPECT_EQ(1, SteamUGC_SetItemPreview(800, "preview.png")); }));
  EXPECT_EQ("ERROR:failed to find preview file none.png\n",
            Printed([] { EXPECT_EQ(0, SteamUGC_SetItemPreview(800, "none.png")); }));
  EXPECT_EQ("SetItemContent(800," + prefix_ + "mymod)\nSetItemContent(800,assets/basemod)\n" +
                "SetItemPreview(800,assets/preview.png)\n",
            Calls());
}

TEST_F(SteamUgcTest, ProgressSubscriptionsAndInstallStateFillTheGamesStructures) {
  // Update progress, with a status past the named ones.
  int32_t map = DSMap_Create();
  FakeSteam_SetInt("UpdateStatus", 3);
  FakeSteam_SetInt("UpdateProcessed", 10);
  FakeSteam_SetInt("UpdateTotal", 40);
  EXPECT_EQ(1, SteamUGC_GetItemUpdateProgress(800, map));
  EXPECT_EQ((Entries{{"status_code", "3"},
                     {"status_string", "UploadingContent"},
                     {"bytes_processed", "10"},
                     {"bytes_total", "40"}}),
            MapEntries(map));
  // A status past the named ones still fills the map and returns 1; only its text becomes
  // "unknown".
  FakeSteam_SetInt("UpdateStatus", 7);
  EXPECT_EQ(1, SteamUGC_GetItemUpdateProgress(800, map));
  EXPECT_EQ("unknown", MapEntries(map)["status_string"]);
  // Map index -1 names no map, yet the call still succeeds.
  EXPECT_EQ(1, SteamUGC_GetItemUpdateProgress(800, -1));

  // Subscribed items as int64 values; list index -1 touches nothing.
  FakeSteam_SetInt("NumSubscribedItems", 2);
  EXPECT_EQ(2, SteamUGC_GetNumSubscribedItems());
  // Two items are subscribed, but without a list to fill the count returned is 0.
  EXPECT_EQ(0, SteamUGC_GetSubscribedItems(-1));
  int32_t list = DSList_Create();
  // An old entry that must be gone afterwards: the list is emptied before the ids go in, so its
  // size becomes 2 and not 3.
  DSList_AddReal(list, 9);
  EXPECT_EQ(2, SteamUGC_GetSubscribedItems(list));
  CDS_List* l = g_DSLists.Get(list);
  ASSERT_EQ(2, l->Size());
  // Item ids have 64 bits and a real holds whole numbers exactly only up to 2^53, so the ids are
  // stored as int64.
  EXPECT_EQ(VALUE_INT64, RValue_Kind(l->GetEntry(0)));
  EXPECT_EQ(1000, l->GetEntry(0)->v64);
  EXPECT_EQ(1001, l->GetEntry(1)->v64);
  // With no subscriptions the ids from the earlier call must not stay in the list.
  FakeSteam_SetInt("NumSubscribedItems", 0);
  EXPECT_EQ(0, SteamUGC_GetSubscribedItems(list));
  EXPECT_EQ(0, l->Size());

  // Install information of a legacy item: its folder as the library gives it,
  // and the folder holding its file on the allow-list.
  FakeSteam_SetInt("ItemInstalled", 1);
  // Bit 2 marks the item as legacy. The map then gives the file path as the library reports it,
  // while the allow-list gets the folder that holds the file.
  FakeSteam_SetInt("ItemState", 1 | 2 | 4);
  FakeSteam_SetInt("ItemSize", 2048);
  FakeSteam_SetText("ItemFolder", "/ws/legacy/3/file.bin");
  EXPECT_EQ("Adding Workshop Item to whitelist: /ws/legacy/3\n",
            Printed([&] { EXPECT_EQ(1, SteamUGC_GetItemInstallInfo(3, map)); }));
  EXPECT_EQ((Entries{{"size_on_disk", "2048"}, {"legacy_item", "1"}, {"folder", "/ws/legacy/3/file.bin"}}),
            MapEntries(map));
  FakeSteam_SetInt("ItemInstalled", 0);
  // The map still holds the previous answer; a failed request has to empty it, or the game would
  // read old install data as current.
  EXPECT_EQ(0, SteamUGC_GetItemInstallInfo(3, map));
  EXPECT_EQ(Entries{}, MapEntries(map));

  // Download state: every flag from the item's state bits.
  FakeSteam_SetInt("ItemDownloadInfo", 1);
  FakeSteam_SetInt("ItemDownloaded", 5);
  FakeSteam_SetInt("ItemTotal", 9);
  // These bits set needs_update, is_downloading and is_download_pending in that order. The legacy
  // bit 2 and the installed bit 4 are absent, so those two keys are 0.
  FakeSteam_SetInt("ItemState", 8 | 16 | 32);
  EXPECT_EQ(1, SteamUGC_GetItemUpdateInfo(3, map));
  EXPECT_EQ((Entries{{"needs_update", "1"},
                     {"is_downloading", "1"},
                     {"bytes_downloaded", "5"},
                     {"bytes_total", "9"},
                     {"is_legacy", "0"},
                     {"is_download_pending", "1"},
                     {"is_installed", "0"}}),
            MapEntries(map));
  FakeSteam_SetInt("ItemDownloadInfo", 0);
  EXPECT_EQ(0, SteamUGC_GetItemUpdateInfo(3, map));
  EXPECT_EQ(Entries{}, MapEntries(map));
}

// The link started in the test itself, after its knobs are set.
class SteamUgcStartTest : public SteamTest {};

TEST_F(SteamUgcStartTest, StartUpAllowsTheFoldersOfSubscribedItems) {
  // The values are set before Start because the subscribed items are read during start-up, which
  // is why this test does not use the fixture that starts the link in SetUp.
  FakeSteam_SetInt("NumSubscribedItems", 2);
  FakeSteam_SetInt("ItemInstalled", 1);
  FakeSteam_SetInt("ItemState", 1 | 4);
  FakeSteam_SetText("ItemFolder", "/ws/items/shared");
  std::string out = Start();
  // Both items report the same folder, so it is added and printed once. The text that follows
  // shows that this happens before the link is marked as initialised.
  EXPECT_NE(std::string::npos,
            out.find("Found 2 subscribed items\nAdding Workshop Item to whitelist: /ws/items/shared\n"
                     "g_bSteamInitialised"))
      << out;
  // The library is asked about each of the two ids, even though the second one's folder is already
  // covered.
  EXPECT_NE(std::string::npos, Calls().find("GetItemInstallInfo(1000)\nGetItemInstallInfo(1001)\n")) << Calls();
  EXPECT_TRUE(AllowedPaths_MatchPrefix(AllowedPaths, "/ws/items/shared/a.txt"));
}

TEST_F(SteamUgcTest, ItemDetailsCarryTheItemsKeysOnlyWhenTheyWereFound) {
  // An owner whose account id has its top bit set shows it as negative.
  SteamUGCDetails_t d = Item(77, "castle", 0x01100001F0000001ULL);
  SteamUGCRequestUGCDetailsResult_t answer{};
  answer.details = d;
  answer.cachedData = true;
  int32_t id = SteamUGC_RequestItemDetails(77, 60);
  EXPECT_EQ("RequestUGCDetails(77,60)=1\n", Calls());
  PostResult(FakeSteam_LastCall(), answer);
  Pump();
  std::vector<Entries> events = TakeSteamEvents();
  ASSERT_EQ(1u, events.size());
  // The account id is the low 32 bits of the owner, 0xF0000001 or 4026531841. Read as a signed
  // number it is that less 4294967296, which gives -268435455.
  Entries expected = ItemEntries(d, "-268435455");
  expected["id"] = Id(id);
  expected["event_type"] = "ugc_item_details";
  expected["cached_data"] = "1";
  EXPECT_EQ(expected, events[0]);

  // Not found, and an I/O failure: the four keys only.
  struct Case {
    int32_t result;
    bool ioFailure;
    const char* shown;
  };
  // Result 9 is the library's own answer and is shown as it is, with the cached flag it came with.
  // On an I/O failure the posted struct is ignored: its result 1 and cached flag are both shown as
  // 0.
  for (const Case c : {Case{9, false, "9"}, Case{1, true, "0"}}) {
    answer.details.result = c.result;
    id = SteamUGC_RequestItemDetails(77, 0);
    PostResult(FakeSteam_LastCall(), answer, c.ioFailure);
    Pump();
    events = TakeSteamEvents();
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ((Entries{{"id", Id(id)},
                       {"event_type", "ugc_item_details"},
                       {"result", c.shown},
                       {"cached_data", c.ioFailure ? "0" : "1"}}),
              events[0]);
  }
}

// The built-ins take app and account ids as unsigned 32-bit numbers: an id
// from 2^31 up reaches the library as it is (not as the end of the int32
// range), -1 as the word it always gave, and one past 2^32 - 1 as no id (0),
// not as the one its low bits name.
TEST_F(SteamUgcTest, AppAndAccountIdsAreReadAsUnsigned32BitNumbers) {
  // The function table is shared by the whole process, so it is emptied before registering and
  // again at the end.
  Function_Clear();
  testing::internal::CaptureStdout();
  Steam_RegisterFunctions();
  testing::internal::GetCapturedStdout();
  // Calls a built-in by its script name with real arguments, as a game would, so the conversion
  // from real to unsigned number is tested along with the function.
  auto call = [](const char* name, std::vector<double> numbers) {
    int32_t index = -1;
    EXPECT_TRUE(Function_Find(name, &index)) << name;
    std::vector<RValue> args(numbers.size());
    for (size_t i = 0; i < numbers.size(); ++i) RValue_MakeReal(&args[i], numbers[i]);
    RValue result;
    RValue_MakeReal(&result, 0);
    const BuiltinFunction* entry = Function_Entry(index);
    // The entry's bitArgs is passed along with the handler and the arguments, so the built-in runs
    // with the settings it was registered with.
    NativeCall_Run(entry->handler, result, nullptr, nullptr, int(args.size()), args.data(), entry->bitArgs);
    RValue_Free(&result);
  };
  const double kTwo32 = 4294967296.0;
  // The account id 3000000000 lies above 2^31 and stays as it is, -1 becomes 4294967295, and 2^32
  // + 480 becomes 0. Keeping only the low bits would turn the last one into 480, a different
  // application.
  call("steam_ugc_create_query_user_ex", {0, 1, 2, 3, 3000000000.0, -1, kTwo32 + 480});
  // 4294967295 is the largest id that fits and passes unchanged; 2^32 is one too many and becomes
  // 0.
  call("steam_ugc_create_query_all_ex", {4, 5, 6, 4294967295.0, kTwo32});
  call("steam_ugc_create_item", {3000000000.0, 0});
  EXPECT_EQ("CreateQueryUserUGCRequest(3000000000,0,1,2,4294967295,0,3)\nCreateQueryAllUGCRequest(4,5,4294967295,0,6)\n"
            "CreateItem(3000000000,0)=1\n",
            Calls());
  Function_Clear();
}

TEST_F(SteamUgcTest, QueriesAreBuiltSentAnsweredWithAListOfItemMapsAndReleased) {
  // The short form fills in the rest itself: the user's own account, 0 as the first application id
  // and the running game, 480, as the second.
  EXPECT_EQ(900, SteamUGC_CreateQueryUser(0, 1, 2, 3));
  // The numbers 4 to 10 differ so that the log shows the reordering: the account, 8, goes first
  // and the page, 7, goes last.
  EXPECT_EQ(900, SteamUGC_CreateQueryUserEx(4, 5, 6, 7, 8, 9, 10));
  EXPECT_EQ(900, SteamUGC_CreateQueryAll(11, 12, 13));
  EXPECT_EQ(900, SteamUGC_CreateQueryAllEx(14, 15, 16, 17, 18));
  EXPECT_EQ(1, SteamUGC_QuerySetCloudFileNameFilter(900, "a.bin"));
  EXPECT_EQ(1, SteamUGC_QuerySetMatchAnyTag(900, true));
  EXPECT_EQ(1, SteamUGC_QuerySetSearchText(900, "castle"));
  EXPECT_EQ(1, SteamUGC_QuerySetRankedByTrendDays(900, 7));
  EXPECT_EQ(1, SteamUGC_QueryAddRequiredTag(900, "maps"));
  EXPECT_EQ(1, SteamUGC_QueryAddExcludedTag(900, "easy"));
  EXPECT_EQ(1, SteamUGC_QuerySetReturnLongDescription(900, false));
  EXPECT_EQ(1, SteamUGC_QuerySetReturnTotalOnly(900, true));
  EXPECT_EQ(1, SteamUGC_QuerySetAllowCachedResponse(900, 30));
  // A refusal by the library must come back as 0 and not be replaced by a fixed success value.
  FakeSteam_SetInt("SetSearchText", 0);
  EXPECT_EQ(0, SteamUGC_QuerySetSearchText(900, "refused"));
  // The user's own account id is the low 32 bits of the Steam id.
  EXPECT_EQ(
      "CreateQueryUserUGCRequest(22202,0,1,2,0,480,3)\nCreateQueryUserUGCRequest(8,4,5,6,9,10,7)\n"
      "CreateQueryAllUGCRequest(11,12,0,480,13)\nCreateQueryAllUGCRequest(14,15,17,18,16)\n"
      "SetCloudFileNameFilter(900,a.bin)\nSetMatchAnyTag(900,1)\nSetSearchText(900,castle)\n"
      "SetRankedByTrendDays(900,7)\nAddRequiredTag(900,maps)\nAddExcludedTag(900,easy)\n"
      "SetReturnLongDescription(900,0)\nSetReturnTotalOnly(900,1)\nSetAllowCachedResponse(900,30)\n"
      "SetSearchText(900,refused)\n",
      Calls());

  // Three results returned, the middle one unreadable: two item maps.
  SteamUGCDetails_t first = Item(1, "first", 76561197960287930ULL);
  SteamUGCDetails_t third = Item(3, "third", 76561197960287931ULL);
  FakeSteam_AddQueryResult(&first);
  // A null entry makes reading that result fail, though the answer still counts it.
  FakeSteam_AddQueryResult(nullptr);
  FakeSteam_AddQueryResult(&third);
  FakeSteam_ClearCalls();
  int32_t id = SteamUGC_SendQuery(900);
  PostResult(FakeSteam_LastCall(), SteamUGCQueryCompleted_t{900, 1, 3, 25, false});
  Pump();
  // The results are read through the query handle, so the release has to come after the last of
  // them.
  EXPECT_EQ(
      "SendQueryUGCRequest(900)=1\nGetQueryUGCResult(900,0)\nGetQueryUGCResult(900,1)\nGetQueryUGCResult(900,2)\n"
      "ReleaseQueryUGCRequest(900)\n",
      Calls());
  std::vector<Entries> events = TakeSteamEvents();
  ASSERT_EQ(1u, events.size());
  Entries top = events[0];
  ASSERT_EQ(1u, top.count("results_list"));
  // The event carries the list's index as a number. It is taken out of the map before the
  // comparison, since its value depends on what was created earlier.
  int32_t list = std::stoi(top["results_list"]);
  top.erase("results_list");
  // num_results repeats the library's count of 3 although one result could not be read, so the
  // list's own size is the one to use when walking it.
  EXPECT_EQ((Entries{{"id", Id(id)},
                     {"event_type", "ugc_query"},
                     {"result", "1"},
                     {"num_results", "3"},
                     {"total_matching", "25"},
                     {"ugc_query_handle", "900L"},
                     {"cached_data", "0"}}),
            top);
  CDS_List* items = g_DSLists.Get(list);
  ASSERT_NE(nullptr, items);
  ASSERT_EQ(2, items->Size());
  // Each list entry holds the index of a map as a real, and the third result moves up into the
  // place of the unreadable one.
  EXPECT_EQ(ItemEntries(first, "22202"), MapEntries(static_cast<int32_t>(items->GetEntry(0)->val)));
  EXPECT_EQ(ItemEntries(third, "22203"), MapEntries(static_cast<int32_t>(items->GetEntry(1)->val)));

  // No results, and an I/O failure: no list, and the handle is still released.
  struct Case {
    int32_t result;
    uint32_t returned;
    bool ioFailure;
    const char* shown;
  };
  // The second case announces three results but failed in transit, so its count must not be
  // trusted: no list is made and the result is shown as 0.
  for (const Case c : {Case{1, 0, false, "1"}, Case{1, 3, true, "0"}}) {
    FakeSteam_ClearCalls();
    SteamUGC_SendQuery(901);
    PostResult(FakeSteam_LastCall(), SteamUGCQueryCompleted_t{901, c.result, c.returned, 5, true}, c.ioFailure);
    Pump();
    // Without this release each empty or failed query would keep its handle in the library.
    EXPECT_NE(std::string::npos, Calls().find("ReleaseQueryUGCRequest(901)\n")) << Calls();
    events = TakeSteamEvents();
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(0u, events[0].count("results_list"));
    EXPECT_EQ(c.shown, events[0]["result"]);
  }
}

}  // namespace
