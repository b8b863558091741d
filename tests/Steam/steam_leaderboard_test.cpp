// Leaderboards against the tests' Steam library: finds, queued requests,
// upload methods and detail values, download events and their JSON text, and
// the failures that must still report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Buffer/Buffer_Manager.h"
#include "Buffer/IBuffer.h"
#include "Run/Run_Async.h"
#include "Run/Run_Services.h"
#include "Steam/Steam_Leaderboard.h"
#include "Steam/Steam_UGC.h"
#include "SteamTestSupport.h"

namespace {

using steamtest::Entries;
using steamtest::SteamTest;

// Requests go out through the runner's leaderboard functions, the tests answer the numbered
// library calls by posting result structs, and a pump runs the handlers and returns the printed
// text. A request for a name not yet found starts a find or joins one under way, and its own call
// goes out when that find is answered, so an answer to the find has to be posted and pumped first.
// Upload results are read as posted events, while downloads stay in the request list until their
// complete callback builds a map. Call numbers run on through a test, even when the call log is
// cleared.
constexpr SteamLeaderboard_t kBoard = 77;

class SteamLeaderboardTest : public SteamTest {
 protected:
  void SetUp() override {
    SteamTest::SetUp();
    FakeSteam_SetLeaderboardName(kBoard, "Best");
    Start();
    // Start-up logs library calls of its own; with them cleared, a test can compare the whole call
    // text. None of them takes a call number, so a test's first find is call 1.
    FakeSteam_ClearCalls();
    // The tests walk the global request list and one expects its head to be null, so nothing from
    // start-up may remain in it.
    Request_FreeAll();
  }

  // Answers the last call (a find) with the leaderboard found or not.
  static std::string AnswerFind(bool found, bool ioFailure = false) {
    // The handle is kBoard whichever name was asked for and whether or not it was found; the found
    // byte is what tells the two answers apart.
    LeaderboardFindResult_t result{kBoard, static_cast<uint8_t>(found ? 1 : 0)};
    // The find must still be the newest library call here. Any call made in between would become
    // FakeSteam_LastCall and receive a find result meant for another.
    PostResult(FakeSteam_LastCall(), result, ioFailure);
    return Pump();
  }

  // Takes the call handle as an argument because several uploads can be waiting at once, where
  // FakeSteam_LastCall would name only the newest.
  static std::string AnswerUpload(SteamAPICall_t call, bool success, bool changed, int32_t score) {
    LeaderboardScoreUploaded_t result{};
    result.success = success ? 1 : 0;
    result.leaderboard = kBoard;
    result.score = score;
    result.scoreChanged = changed ? 1 : 0;
    PostResult(call, result);
    return Pump();
  }

  // The download events' maps, delivered as the asynchronous phase does.
  static std::vector<Entries> DeliverDownloads() {
    std::vector<Entries> events;
    // The step to c->next comes after complete has run, so the callback must leave its context
    // allocated. Delivered requests stay in the list and are marked by a null complete pointer.
    for (RequestContext* c = Request_ListHead(); c != nullptr; c = c->next) {
      // Skips requests still waiting, those delivered by an earlier call, and posted events, which
      // are left for TakeSteamEvents. A test can therefore collect downloads first and upload
      // events afterwards.
      if (c->state != REQUEST_FINISHED || c->complete == nullptr || dynamic_cast<PostedEvent*>(c) != nullptr) continue;
      int32_t map = -1;
      // The callback creates the map and passes its index back through the last argument; from
      // then on the caller has to destroy it.
      EXPECT_EQ(69, c->complete(c, c->userData, &map));
      // The entries are copied out as strings before the map is destroyed, so the returned vector
      // does not depend on it.
      events.push_back(steamtest::MapEntries(map));
      DSMap_Destroy(map);
      c->complete = nullptr;  // delivered
    }
    return events;
  }

  // Writes the bytes 1, 2, 3 and so on one at a time, which leaves the buffer's position at the
  // given count. The cast wraps, so the 256th byte is 0. The largest count used, 300, fits the 512
  // asked for.
  static int32_t BufferWith(int32_t bytes) {
    int32_t id = Buffer_Create(512, 1, 1);
    IBuffer* buffer = Buffer_Get(id);
    for (int32_t i = 0; i < bytes; ++i) {
      uint8_t b = static_cast<uint8_t>(i + 1);
      buffer->WriteRaw(&b, 1, 1);
    }
    return id;
  }
};

TEST_F(SteamLeaderboardTest, AnUploadWaitsForTheFindAndKeepsItsForceFlag) {
  testing::internal::CaptureStdout();
  int32_t kept = Leaderboard_UploadScore("Best", -1, false, 10);
  int32_t forced = Leaderboard_UploadScore("Best", -1, true, 20);
  testing::internal::GetCapturedStdout();
  // Post ids are handed out when the upload is asked for, before the leaderboard is known, so two
  // uploads in a row get neighbouring ids.
  EXPECT_EQ(kept + 1, forced);
  EXPECT_EQ("FindLeaderboard(Best)=1\n", Calls()) << "one find for both";
  // Queued requests are sent newest first: 20 was asked second and goes out before 10.
  EXPECT_EQ(
      "found leaderboard: Best\n"
      "Sending queued LB post: Best, 20 \n"
      "Sending queued LB post: Best, 10 \n",
      AnswerFind(true));
  // The second argument is the upload method, 2 for a forced score and 1 for one that keeps the
  // best, so each queued request must carry its own flag. The brackets hold the detail values,
  // empty here because the buffer index is -1.
  EXPECT_EQ(
      "FindLeaderboard(Best)=1\n"
      "UploadLeaderboardScore(77,2,20,[])=2\n"
      "UploadLeaderboardScore(77,1,10,[])=3\n",
      Calls());

  // Once found, uploads go at once with their own method.
  FakeSteam_ClearCalls();
  // The find and the two queued uploads used call numbers 1 to 3, so these two get 4 and 5, now in
  // the order asked.
  Leaderboard_UploadScore("Best", -1, true, 30);
  Leaderboard_UploadScore("Best", -1, false, 40);
  EXPECT_EQ("UploadLeaderboardScore(77,2,30,[])=4\nUploadLeaderboardScore(77,1,40,[])=5\n", Calls());
}

TEST_F(SteamLeaderboardTest, UploadResultsPostOneEventEach) {
  SteamLeaderboard_t handle = 0;
  // The first request for the handle only starts the find, so its return value is not checked; the
  // same request after the answer returns true and fills the handle.
  Leaderboard_GetHandle("Best", &handle);
  AnswerFind(true);
  ASSERT_TRUE(Leaderboard_GetHandle("Best", &handle));
  EXPECT_EQ(kBoard, handle);
  int32_t a = Leaderboard_UploadScore("Best", -1, false, 5);
  // The handle is saved straight after each upload, since the next upload replaces the last call.
  SteamAPICall_t callA = FakeSteam_LastCall();
  int32_t b = Leaderboard_UploadScore("Best", -1, false, 6);
  SteamAPICall_t callB = FakeSteam_LastCall();
  int32_t c = Leaderboard_UploadScore("Best", -1, false, 7);
  SteamAPICall_t callC = FakeSteam_LastCall();
  // Empties the event queue so that the count of three below covers the upload answers alone.
  TakeSteamEvents();
  EXPECT_EQ("uploaded score 5 to lb Best - score was updated\n", AnswerUpload(callA, true, true, 5));
  EXPECT_EQ("uploaded score 6 to lb Best - score was not updated\n", AnswerUpload(callB, true, false, 6));
  // A failed upload still has to post an event, with both success and updated at 0 and the score
  // that was sent.
  EXPECT_EQ("Failed to upload score 7 to \"Best\"\n", AnswerUpload(callC, false, false, 7));
  auto events = TakeSteamEvents();
  ASSERT_EQ(3u, events.size());
  auto upload = [](int32_t post, const char* success, const char* updated, const char* score) {
    return Entries{{"event_type", "leaderboard_upload"}, {"lb_name", "Best"},       {"success", success},
                   {"updated", updated},                 {"post_id", std::to_string(post)}, {"score", score}};
  };
  EXPECT_EQ(upload(a, "1", "1", "5"), events[0]);
  EXPECT_EQ(upload(b, "1", "0", "6"), events[1]);
  EXPECT_EQ(upload(c, "0", "0", "7"), events[2]);
}

// The event types the asynchronous phase delivers, in its order (each event's
// map is read as the phase frees it).
std::vector<std::string> g_delivered;

// Runs the asynchronous phase with its map-freeing hook replaced by one that notes the event type
// first. The event maps exist only during the phase, so this is the moment to see their order.
std::vector<std::string> RunAsyncPhase() {
  g_delivered.clear();
  // Copied by value so the original hooks can be put back after the phase; otherwise later tests
  // would keep recording into g_delivered.
  const RunFrameHooks saved = Run_FrameHooks();
  RunFrameHooks hooks = saved;
  // The lambda captures nothing and so has to write to a namespace-scope vector. It replaces the
  // hook that frees maps, and must destroy the map itself after reading it.
  hooks.mapDestroy = [](int32_t map) {
    g_delivered.push_back(steamtest::MapEntries(map)["event_type"]);
    DSMap_Destroy(map);
  };
  Run_SetFrameHooks(&hooks);
  HandleAsyncEvents();
  Run_SetFrameHooks(&saved);
  return g_delivered;
}

// An upload and a Workshop item asked before a download, all answered in one
// pump in that order, reach the game in that order: their events take their
// places when the game asks, not when the library answers.
TEST_F(SteamLeaderboardTest, ResultsReadyTogetherAreDeliveredInTheOrderAsked) {
  SteamLeaderboard_t handle = 0;
  Leaderboard_GetHandle("Best", &handle);
  AnswerFind(true);
  testing::internal::CaptureStdout();
  Leaderboard_UploadScore("Best", -1, false, 42);
  const SteamAPICall_t upload = FakeSteam_LastCall();
  SteamUGC_CreateItem(480, 0);
  const SteamAPICall_t item = FakeSteam_LastCall();
  Leaderboard_DownloadScores("Best", 0, 1, 10);
  const SteamAPICall_t download = FakeSteam_LastCall();
  LeaderboardScoreUploaded_t uploaded{};
  uploaded.success = 1;
  uploaded.leaderboard = kBoard;
  // All three answers are posted before the single pump, so they become ready together and only
  // the order of asking can decide their places.
  PostResult(upload, uploaded);
  PostResult(item, CreateItemResult_t{1, 9000, false});
  PostResult(download, LeaderboardScoresDownloaded_t{kBoard, 800, 0});
  Steam_Process();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ((std::vector<std::string>{"leaderboard_upload", "ugc_create_item", "leaderboard_download"}),
            RunAsyncPhase());

  // Answered the other way round, in two pumps: the same order.
  testing::internal::CaptureStdout();
  Leaderboard_DownloadScores("Best", 0, 1, 10);
  const SteamAPICall_t first = FakeSteam_LastCall();
  Leaderboard_UploadScore("Best", -1, false, 43);
  const SteamAPICall_t second = FakeSteam_LastCall();
  // The upload was asked second but is answered and pumped first. Its event has to wait behind the
  // download's place, because the asynchronous phase runs only after both pumps.
  PostResult(second, uploaded);
  Steam_Process();
  PostResult(first, LeaderboardScoresDownloaded_t{kBoard, 801, 0});
  Steam_Process();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ((std::vector<std::string>{"leaderboard_download", "leaderboard_upload"}), RunAsyncPhase());
}

TEST_F(SteamLeaderboardTest, DetailValuesComeFromTheBufferUpToItsPosition) {
  SteamLeaderboard_t handle = 0;
  Leaderboard_GetHandle("Best", &handle);
  AnswerFind(true);
  struct Case {
    int32_t bytes;  // -1: no buffer index; 1000: an index that names no buffer
    const char* values;
    const char* line;
  };
  // Bytes are grouped in fours, low byte first: 1, 2, 3, 4 give 0x04030201, which is 67305985, and
  // the lone fifth byte is padded with zeros to 5. A null values field means that only the number
  // of values is checked.
  const Case cases[] = {
      {5, "67305985 5", ""},  // bytes 1..4, then 5 and three zero bytes
      {0, "", ""},
      {-1, "", ""},
      {1000, "", "buffer index 9999 does not exist - no data will be uploaded\n"},
      {300, nullptr, "steam_upload_score_buffer: requested upload of 300 bytes was truncated to max of 256 bytes\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    // Turns the table's markers into indices: -1 is passed on, 1000 becomes the unused index 9999,
    // and other counts make a real buffer with that many bytes.
    int32_t index = c.bytes == -1 ? -1 : c.bytes == 1000 ? 9999 : BufferWith(c.bytes);
    FakeSteam_ClearCalls();
    testing::internal::CaptureStdout();
    // The upload goes out in each of the cases; a missing buffer or too many bytes costs detail
    // values, not the score.
    EXPECT_GT(Leaderboard_UploadScore("Best", index, false, 1), 0);
    EXPECT_EQ(c.line, testing::internal::GetCapturedStdout());
    std::string call = Calls();
    size_t open = call.find('['), close = call.find(']');
    ASSERT_NE(std::string::npos, close) << call;
    std::string values = call.substr(open + 1, close - open - 1);
    if (c.values != nullptr) {
      EXPECT_EQ(c.values, values);
    } else {
      // 256 bytes make 64 four-byte values, which the call log separates with 63 spaces.
      EXPECT_EQ(63u, static_cast<size_t>(std::count(values.begin(), values.end(), ' '))) << "64 values";
    }
  }
}

TEST_F(SteamLeaderboardTest, ALeaderboardThatDoesNotExistFailsEveryWaitingRequest) {
  int32_t post = Leaderboard_UploadScore("Nope", -1, false, 3);
  // Waits on the same find as the upload above, so one negative answer has to end both.
  int32_t download = Leaderboard_DownloadScores("Nope", 0, 1, 10);
  TakeSteamEvents();
  EXPECT_EQ("Failed to find leaderboard \"Nope\"\n", AnswerFind(false));
  std::vector<Entries> downloads = DeliverDownloads();
  ASSERT_EQ(1u, downloads.size());
  // The failed download shows "0" for name, count and entries, and only its id ties it to the
  // request. The upload event below does carry the name.
  EXPECT_EQ((Entries{{"event_type", "leaderboard_download"}, {"id", std::to_string(download)}, {"status", "-1"},
                     {"lb_name", "0"}, {"num_entries", "0"}, {"entries", "0"}}),
            downloads[0]);
  auto events = TakeSteamEvents();
  ASSERT_EQ(1u, events.size()) << "the queued upload reports too";
  EXPECT_EQ("0", events[0]["success"]);
  EXPECT_EQ(std::to_string(post), events[0]["post_id"]);
  EXPECT_EQ("Nope", events[0]["lb_name"]);
  // The name is forgotten: a later request starts a new find.
  FakeSteam_ClearCalls();
  Leaderboard_UploadScore("Nope", -1, false, 3);
  EXPECT_EQ("FindLeaderboard(Nope)=2\n", Calls());
}

TEST_F(SteamLeaderboardTest, FindRetriesAfterIoFailuresAreBounded) {
  int32_t post = Leaderboard_UploadScore("Flaky", -1, false, 3);
  std::string out;
  // Each I/O failure makes the link send a new find, which becomes the last call, so the next turn
  // answers the retry and not the original.
  for (int32_t i = 0; i < kLeaderboardFindRetries; ++i) out += AnswerFind(false, true);
  const std::string calls = Calls();
  // One original find plus one per retry, each on its own line of the call log.
  EXPECT_EQ(static_cast<size_t>(kLeaderboardFindRetries) + 1,
            static_cast<size_t>(std::count(calls.begin(), calls.end(), '\n')))
      << calls;
  // Clears the queue before the last failure, so the single event counted below comes from giving
  // up and not from an earlier retry.
  TakeSteamEvents();
  out += AnswerFind(false, true);
  EXPECT_NE(std::string::npos, out.find("IO Error finding leaderboard \"Flaky\" - retrying\n"));
  EXPECT_NE(std::string::npos, out.find("IO Error finding leaderboard \"Flaky\" - giving up\n")) << out;
  auto events = TakeSteamEvents();
  ASSERT_EQ(1u, events.size());
  EXPECT_EQ(std::to_string(post), events[0]["post_id"]);
  EXPECT_EQ("0", events[0]["success"]);
}

TEST_F(SteamLeaderboardTest, ACallThatCouldNotBeMadeFailsAtOnceWithItsEvent) {
  // The find itself.
  FakeSteam_SetInt("FailNextCalls", 1);
  testing::internal::CaptureStdout();
  // This upload's find uses up the one failure set above; the download after it, under another
  // name, gets a find that is really made.
  int32_t post = Leaderboard_UploadScore("Gone", -1, false, 4);
  int32_t download = Leaderboard_DownloadScores("Gone2", 1, 0, 0);
  testing::internal::GetCapturedStdout();
  auto events = TakeSteamEvents();
  ASSERT_EQ(1u, events.size());
  EXPECT_EQ(std::to_string(post), events[0]["post_id"]);
  EXPECT_EQ("0", events[0]["success"]);
  // The second name's find was made: its download waits.
  EXPECT_EQ(0u, DeliverDownloads().size());
  EXPECT_GT(download, 0);

  // The upload and download calls of a found leaderboard.
  SteamLeaderboard_t handle = 0;
  // The find for "Gone2" is still unanswered, but this one is newer, so AnswerFind reaches "Best".
  Leaderboard_GetHandle("Best", &handle);
  AnswerFind(true);
  // Two failures, one for the upload call and one for the download call. Both requests must report
  // without any answer being posted or pumped.
  FakeSteam_SetInt("FailNextCalls", 2);
  testing::internal::CaptureStdout();
  post = Leaderboard_UploadScore("Best", -1, true, 8);
  download = Leaderboard_DownloadScores("Best", 0, 1, 5);
  testing::internal::GetCapturedStdout();
  events = TakeSteamEvents();
  ASSERT_EQ(1u, events.size());
  EXPECT_EQ(std::to_string(post), events[0]["post_id"]);
  EXPECT_EQ("0", events[0]["success"]);
  std::vector<Entries> downloads = DeliverDownloads();
  ASSERT_EQ(1u, downloads.size());
  EXPECT_EQ(std::to_string(download), downloads[0]["id"]);
  EXPECT_EQ("-1", downloads[0]["status"]);
}

TEST_F(SteamLeaderboardTest, DownloadedEntriesBecomeOneJsonText) {
  // As little-endian 32-bit values these are the bytes 01 00 00 00 02 00 00 00, whose Base64 text
  // is the "AQAAAAIAAAA=" expected below.
  const int32_t details[] = {1, 2};
  FakeSteam_SetFriendName(100, "Ann");
  // The name holds quotes, a backslash and a slash: in the JSON text the first two are escaped and
  // the slash stays as it is.
  FakeSteam_SetFriendName(101, "Bo \"B\" \\o/");
  FakeSteam_AddDownloadedEntry(500, 100, 1, 900, details, 2);
  FakeSteam_AddDownloadedEntry(500, 101, 2, 800, nullptr, 0);
  int32_t first = Leaderboard_DownloadScores("Best", 0, 1, 2);
  int32_t second = Leaderboard_DownloadScores("Best", 2, 0, 0);
  EXPECT_EQ(
      "found leaderboard: Best\n"
      "Sending queued LB get: Best, " + std::to_string(second) + ", 2, 0, 0 \n"
      "Sending queued LB get: Best, " + std::to_string(first) + ", 0, 1, 2 \n",
      AnswerFind(true));
  // The newest queued request is sent first, so the second download has the call before last and
  // the first download the last one.
  SteamAPICall_t secondCall = FakeSteam_LastCall() - 1;
  SteamAPICall_t firstCall = FakeSteam_LastCall();
  PostResult(firstCall, LeaderboardScoresDownloaded_t{kBoard, 500, 2});
  PostResult(secondCall, LeaderboardScoresDownloaded_t{kBoard, 501, 0});
  EXPECT_EQ("got scores for lb:Best 2 entries\ngot scores for lb:Best 0 entries\n", Pump());
  std::vector<Entries> events = DeliverDownloads();
  ASSERT_EQ(2u, events.size());
  const Entries* byId[2] = {};
  // Sorts the events by request id, so the checks below do not depend on the order in which the
  // list gives them.
  for (const Entries& e : events) byId[e.at("id") == std::to_string(first) ? 0 : 1] = &e;
  ASSERT_TRUE(byId[0] != nullptr && byId[1] != nullptr);
  // An entry with detail values has a "data" key, and one without them leaves the key out instead
  // of giving it empty text.
  EXPECT_EQ((Entries{{"event_type", "leaderboard_download"},
                     {"id", std::to_string(first)},
                     {"status", "0"},
                     {"lb_name", "Best"},
                     {"num_entries", "2"},
                     {"entries",
                      "{\n\"entries\": [\n"
                      "{ \"name\":\"Ann\" , \"score\":900 , \"rank\":1, \"data\":\"AQAAAAIAAAA=\" },\n"
                      "{ \"name\":\"Bo \\\"B\\\" \\\\o/\" , \"score\":800 , \"rank\":2 }\n"
                      "]}"}}),
            *byId[0]);
  // A download with no entries still gives a complete JSON object with an empty array, which a
  // game can parse like any other.
  EXPECT_EQ("{\n\"entries\": [\n]}", byId[1]->at("entries"));
  EXPECT_EQ("0", byId[1]->at("num_entries"));
}

TEST_F(SteamLeaderboardTest, ADownloadKeepsAtMostOneHundredEntries) {
  for (int32_t i = 0; i < 150; ++i) FakeSteam_AddDownloadedEntry(600, 200 + static_cast<uint64_t>(i), i + 1, i, nullptr, 0);
  SteamLeaderboard_t handle = 0;
  Leaderboard_GetHandle("Best", &handle);
  AnswerFind(true);
  Leaderboard_DownloadScores("Best", 0, 1, 150);
  // The answer announces all 150 entries, so the limit of 100 has to come from the runner's own
  // reading.
  PostResult(FakeSteam_LastCall(), LeaderboardScoresDownloaded_t{kBoard, 600, 150});
  EXPECT_EQ("got scores for lb:Best 100 entries\n", Pump());
  std::vector<Entries> events = DeliverDownloads();
  ASSERT_EQ(1u, events.size());
  EXPECT_EQ("100", events[0]["num_entries"]);
  const std::string& json = events[0]["entries"];
  // Each entry opens one brace and the enclosing object one more: 101 braces less 1 are 100
  // entries.
  EXPECT_EQ(100u, static_cast<size_t>(std::count(json.begin(), json.end(), '{')) - 1);
}

TEST_F(SteamLeaderboardTest, NotLoggedOnMakesNoRequestAndUsesNoIds) {
  FakeSteam_SetInt("BLoggedOn", 0);
  testing::internal::CaptureStdout();
  // Uploads and downloads refuse with -1 while a create refuses with 0, so callers cannot test all
  // three in the same way.
  EXPECT_EQ(-1, Leaderboard_UploadScore("Best", -1, false, 1));
  EXPECT_EQ(-1, Leaderboard_DownloadScores("Best", 0, 1, 2));
  EXPECT_EQ(0, Leaderboard_Create("Best", 1, 1));
  EXPECT_EQ(
      "Upload score failed: must be logged on\nDownload scores failed: must be logged on\n"
      "Create leaderboard failed: must be logged on\n",
      testing::internal::GetCapturedStdout());
  EXPECT_EQ("", Calls());
  EXPECT_EQ(nullptr, Request_ListHead());
  FakeSteam_SetInt("BLoggedOn", 1);
  EXPECT_EQ(1, Leaderboard_Create("Best", 2, 1));
  // The second create of the same name also returns 1 but adds no library call.
  EXPECT_EQ(1, Leaderboard_Create("Best", 2, 1));
  EXPECT_EQ("FindOrCreateLeaderboard(Best,2,1)=1\n", Calls()) << "one create per name";
}

// Names are kept and compared over 128 bytes: two names that differ only in
// their 128th byte are two leaderboards, each found under its own name; a
// 129th byte is not part of the name; a download reports the whole name.
TEST_F(SteamLeaderboardTest, NamesAreKeptAndComparedOver128Bytes) {
  const std::string a = std::string(127, 'L') + "A", b = std::string(127, 'L') + "B";
  FakeSteam_SetLeaderboardName(kBoard, a.c_str());
  int32_t download = Leaderboard_DownloadScores(a.c_str(), 0, 1, 1);
  Leaderboard_UploadScore(b.c_str(), -1, false, 2);
  // 129 characters, cut to 128, equal the first name, so this upload joins the first name's find
  // and no third one is made.
  Leaderboard_UploadScore((a + "Z").c_str(), -1, false, 3);
  EXPECT_EQ("FindLeaderboard(" + a + ")=1\nFindLeaderboard(" + b + ")=2\n", Calls());
  FakeSteam_ClearCalls();
  // Answers call 1, the find for the first name. Call 2 stays open, so the upload of score 2 under
  // the second name must not be sent.
  PostResult(1, LeaderboardFindResult_t{kBoard, 1});
  EXPECT_EQ("found leaderboard: " + a + "\nSending queued LB post: " + a + ", 3 \nSending queued LB get: " + a + ", " +
                std::to_string(download) + ", 0, 1, 1 \n",
            Pump());
  EXPECT_EQ("UploadLeaderboardScore(77,1,3,[])=3\nDownloadLeaderboardEntries(77,0,1,1)=4\n", Calls());
  PostResult(4, LeaderboardScoresDownloaded_t{kBoard, 700, 0});
  EXPECT_EQ("got scores for lb:" + a + " 0 entries\n", Pump());
  std::vector<Entries> events = DeliverDownloads();
  ASSERT_EQ(1u, events.size());
  EXPECT_EQ(a, events[0]["lb_name"]);
}

}  // namespace
