// The tests' Steam library: the entry points and interfaces the runner binds,
// answering from knobs, recording each call and delivering what the tests
// post (see FakeSteam.h). Built as "libsteam_api.so".
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "FakeSteam.h"

// Plays the Steam library inside the test process: C entry points hand out fake interface objects
// whose answers come from one shared State. The runner starts it, fetches interfaces through
// SteamClient, and gets back call handles for its asynchronous requests. Results and callbacks are
// put in a queue, either by the tests or by the fakes themselves, and reach the registered objects
// when SteamAPI_RunCallbacks is called. FakeSteam_Reset replaces the whole State, so knobs,
// recorded calls and registrations set before it are gone. The macro gives functions C linkage and
// default visibility so they can be found by their plain names.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// One queued delivery. With isResult set, call and ioFailure matter and the object is looked up by
// handle; otherwise callbackId selects the registered objects.
struct Posted {
  bool isResult;
  int32_t callbackId;
  SteamAPICall_t call;
  bool ioFailure;
  // A byte copy of the posted structure, so the poster's own variable may go out of scope before
  // the pump.
  std::vector<unsigned char> data;
};

// The detail values are kept beside the entry because LeaderboardEntry_t carries just their count.
struct DownloadedEntry {
  LeaderboardEntry_t entry;
  std::vector<int32_t> details;
};

// Everything a test can change or observe lives here, which lets FakeSteam_Reset restore the
// defaults with a single assignment.
struct State {
  // Numeric knobs that were set; a name that is absent falls back to the default given where it is
  // read. The pump counter "Pumps" is stored here too.
  std::map<std::string, int64_t> ints;
  std::map<std::string, std::string> texts;
  std::string calls;
  // Starts at 1 because handle 0 stands for a call that failed.
  SteamAPICall_t nextCall = 1;
  SteamAPICall_t lastCall = 0;
  std::vector<Posted> queue;
  // Pairs of object and callback id, in registration order. The objects belong to the runner and
  // are not freed here.
  std::vector<std::pair<CCallbackBase*, int32_t>> callbacks;
  // One object per call handle; the entry goes away when the result is delivered or the object is
  // unregistered.
  std::map<SteamAPICall_t, CCallbackBase*> results;
  SteamWarningHook_t warningHook = nullptr;
  std::map<std::string, int32_t> statInts;
  std::map<std::string, float> statFloats;
  std::map<std::string, bool> achievements;
  std::map<CSteamID, std::string> friendNames;
  std::map<SteamLeaderboard_t, std::string> leaderboardNames;
  std::map<SteamLeaderboardEntries_t, std::vector<DownloadedEntry>> downloads;
  // Cloud files by name, with the contents held as raw bytes in memory; nothing is written to
  // disk.
  std::map<std::string, std::string> files;
  // The items a sent query returns, by index; an empty slot cannot be read.
  std::vector<std::pair<bool, SteamUGCDetails_t>> queryResults;
};

// Built on first use, so it is ready even if an entry point is called while other globals are
// still being constructed.
State& S() {
  static State state;
  return state;
}

// The default is passed at the place of use, so a knob read in several places, such as "AppID"
// with 480, needs the same fallback in each of them.
int64_t Int(const char* name, int64_t fallback) {
  auto it = S().ints.find(name);
  return it != S().ints.end() ? it->second : fallback;
}

// The returned pointer refers to the stored knob, so it goes stale when that text is set again or
// the state is reset.
const char* Text(const char* name, const char* fallback) {
  auto it = S().texts.find(name);
  return it != S().texts.end() ? it->second.c_str() : fallback;
}

// Declared separately to carry the attribute that makes the compiler check the arguments against
// the format string.
void Record(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Record(const char* format, ...) {
  // A longer line is cut to 4095 characters plus the terminator, in the recorded calls and in the
  // log alike.
  char line[4096];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  S().calls += line;
  S().calls += '\n';
  if (const char* log = getenv("ZQ_FAKE_STEAM_LOG")) {
    // Opened for append and closed again for each line, so lines already recorded stay in the log
    // if the process ends abruptly. FakeSteam_ClearCalls does not touch this log.
    if (FILE* file = fopen(log, "a")) {
      fprintf(file, "%s\n", line);
      fclose(file);
    }
  }
}

// Passing a null pointer to %s is undefined, so arguments that may be null are recorded through
// this.
const char* Str(const char* text) { return text != nullptr ? text : "(null)"; }

// Hands out the next handle, or 0 while "FailNextCalls" is above zero. A failed call uses up no
// number and leaves lastCall alone: with the knob at 2 on a fresh state, three calls give 0, 0 and
// 1.
SteamAPICall_t NextCall() {
  int64_t failing = Int("FailNextCalls", 0);
  if (failing > 0) {
    S().ints["FailNextCalls"] = failing - 1;
    return 0;
  }
  S().lastCall = S().nextCall++;
  return S().lastCall;
}

// "AnswerCalls" 1: every call handed out is answered on the next pump with a
// success, in the order the calls were made (for games run by the runner,
// which cannot post answers themselves).
template <typename Result>
void Answer(SteamAPICall_t call, const Result& result) {
  // A failed call has handle 0 and gets no answer. The result is queued and not delivered here,
  // which gives the caller time to register its object for the handle it is about to receive.
  if (call != 0 && Int("AnswerCalls", 0) != 0)
    FakeSteam_PostCallResult(call, &result, static_cast<int32_t>(sizeof result), false);
}

// The handle a found leaderboard answers with: one per name, from 100 on.
SteamLeaderboard_t BoardFor(const char* name) {
  // Searched by name first, so asking twice for one leaderboard gives the same handle. Names set
  // through FakeSteam_SetLeaderboardName are found here as well.
  for (const auto& board : S().leaderboardNames)
    if (board.second == name) return board.first;
  // The map size is taken before the insertion: with no names known, the first new name gets 100
  // and the second 101.
  SteamLeaderboard_t handle = 100 + S().leaderboardNames.size();
  S().leaderboardNames[handle] = name;
  return handle;
}

// Splits the setting at semicolons and stores each "name=number" piece as a numeric knob. Pieces
// without an equals sign are skipped, and a value that does not start with a number becomes 0.
void ReadEnvironmentKnobs() {
  const char* settings = getenv("ZQ_FAKE_STEAM");
  if (settings == nullptr) return;
  std::string all = settings;
  size_t at = 0;
  while (at < all.size()) {
    size_t end = all.find(';', at);
    // The last piece has no semicolon after it. Without this step end + 1 would wrap round to 0
    // and the loop would start over forever.
    if (end == std::string::npos) end = all.size();
    std::string pair = all.substr(at, end - at);
    size_t eq = pair.find('=');
    if (eq != std::string::npos) S().ints[pair.substr(0, eq)] = strtoll(pair.c_str() + eq + 1, nullptr, 10);
    // Steps past the semicolon: in "AnswerCalls=1;AppID=5" the first piece ends at 13 and the next
    // begins at 14. After the last piece this lands beyond the text and ends the loop.
    at = end + 1;
  }
}

// Both answers come straight from knobs and are not recorded, so reading them leaves the list of
// calls unchanged.
class FakeUser final : public ISteamUser {
 public:
  bool BLoggedOn() override { return Int("BLoggedOn", 1) != 0; }
  CSteamID GetSteamID() override { return static_cast<CSteamID>(Int("SteamID", 76561197960287930LL)); }
};

class FakeFriends final : public ISteamFriends {
 public:
  const char* GetPersonaName() override { return Text("PersonaName", "Player One"); }
  // An unknown user gives an empty string and not null, so the result can be used as text without
  // a check.
  const char* GetFriendPersonaName(CSteamID user) override {
    auto it = S().friendNames.find(user);
    return it != S().friendNames.end() ? it->second.c_str() : "";
  }
  void ActivateGameOverlay(const char* dialog) override { Record("ActivateGameOverlay(%s)", Str(dialog)); }
  void ActivateGameOverlayToUser(const char* dialog, CSteamID user) override {
    Record("ActivateGameOverlayToUser(%s,%llu)", Str(dialog), static_cast<unsigned long long>(user));
  }
  void ActivateGameOverlayToWebPage(const char* url) override {
    Record("ActivateGameOverlayToWebPage(%s)", Str(url));
  }
  void ActivateGameOverlayToStore(AppId_t app, int32_t flag) override {
    Record("ActivateGameOverlayToStore(%u,%d)", app, flag);
  }
  // False, the default, is Steam's way of saying that the user's details are already at hand; true
  // means they are still being fetched. No callback is queued for the true case, so a test has to
  // post it.
  bool RequestUserInformation(CSteamID user, bool nameOnly) override {
    Record("RequestUserInformation(%llu,%d)", static_cast<unsigned long long>(user), nameOnly ? 1 : 0);
    return Int("RequestUserInformation", 0) != 0;
  }
};

class FakeUtils final : public ISteamUtils {
 public:
  AppId_t GetAppID() override { return static_cast<AppId_t>(Int("AppID", 480)); }
  bool IsOverlayEnabled() override { return Int("IsOverlayEnabled", 1) != 0; }
};

// Statistics and achievements live in three separate maps, so one name may exist as an integer and
// as a float independently. Setters record the call before looking up the name, which means
// refused calls show up in the record too.
class FakeUserStats final : public ISteamUserStats {
 public:
  bool RequestCurrentStats() override {
    Record("RequestCurrentStats()");
    if (Int("AnswerStats", 0) != 0) {
      // The application id must match what GetAppID answers, hence the same knob and the same
      // default of 480.
      UserStatsReceived_t received{static_cast<uint64_t>(Int("AppID", 480)), k_EResultOK, CSteamID{}};
      // Queued for the next pump, so the answer arrives after this request has returned, as an
      // asynchronous one would.
      FakeSteam_PostCallback(UserStatsReceived_t::k_iCallback, &received, static_cast<int32_t>(sizeof received));
    }
    return true;
  }
  // For an unknown name the caller's variable is left untouched, so its value means something just
  // when true comes back.
  bool GetStat(const char* name, int32_t* value) override {
    auto it = S().statInts.find(name);
    if (it == S().statInts.end()) return false;
    *value = it->second;
    return true;
  }
  bool GetStat(const char* name, float* value) override {
    auto it = S().statFloats.find(name);
    if (it == S().statFloats.end()) return false;
    *value = it->second;
    return true;
  }
  bool SetStat(const char* name, int32_t value) override {
    Record("SetStat(%s,%d)", name, value);
    // emplace adds the name at 0 if it is new and leaves an existing value alone. The lookup below
    // then succeeds, so with "AnswerStats" on, integer statistics need no FakeSteam_DefineStatInt
    // before being set.
    if (Int("AnswerStats", 0) != 0) S().statInts.emplace(name, 0);
    auto it = S().statInts.find(name);
    if (it == S().statInts.end()) return false;
    it->second = value;
    return true;
  }
  // Unlike the integer version this has no automatic definition: the name must come from
  // FakeSteam_DefineStatFloat.
  bool SetStat(const char* name, float value) override {
    Record("SetStat(%s,%g)", name, static_cast<double>(value));
    auto it = S().statFloats.find(name);
    if (it == S().statFloats.end()) return false;
    it->second = value;
    return true;
  }
  bool UpdateAvgRateStat(const char* name, float count, double length) override {
    Record("UpdateAvgRateStat(%s,%g,%g)", name, static_cast<double>(count), length);
    auto it = S().statFloats.find(name);
    // A zero or negative session length is refused before the division below.
    if (it == S().statFloats.end() || length <= 0) return false;
    // The stored value is the rate of this one session and replaces the previous one without
    // averaging: a count of 10 over a length of 4 stores 2.5.
    it->second = static_cast<float>(count / length);
    return true;
  }
  bool GetAchievement(const char* name, bool* achieved) override {
    auto it = S().achievements.find(name);
    if (it == S().achievements.end()) return false;
    *achieved = it->second;
    return true;
  }
  bool SetAchievement(const char* name) override {
    Record("SetAchievement(%s)", name);
    // As in the integer SetStat: with "AnswerStats" on, a new name is added as not achieved and
    // then set below.
    if (Int("AnswerStats", 0) != 0) S().achievements.emplace(name, false);
    auto it = S().achievements.find(name);
    if (it == S().achievements.end()) return false;
    it->second = true;
    return true;
  }
  bool ClearAchievement(const char* name) override {
    Record("ClearAchievement(%s)", name);
    auto it = S().achievements.find(name);
    if (it == S().achievements.end()) return false;
    it->second = false;
    return true;
  }
  // Nothing is saved and no callback is queued; the knob alone decides the answer.
  bool StoreStats() override {
    Record("StoreStats()");
    return Int("StoreStats", 1) != 0;
  }
  // The stored statistics and achievements keep their values; a test sees the reset through the
  // recorded line.
  bool ResetAllStats(bool achievementsToo) override {
    Record("ResetAllStats(%d)", achievementsToo ? 1 : 0);
    return Int("ResetAllStats", 1) != 0;
  }
  SteamAPICall_t FindOrCreateLeaderboard(const char* name, int32_t sort, int32_t display) override {
    // The handle is drawn before recording because the line ends with it, for example
    // "FindLeaderboard(name)=3".
    SteamAPICall_t call = NextCall();
    Record("FindOrCreateLeaderboard(%s,%d,%d)=%llu", name, sort, display, static_cast<unsigned long long>(call));
    // The knob is tested here as well as in Answer because BoardFor is evaluated first and adds
    // the name to the map. Without the test, a plain lookup would leave a leaderboard behind.
    if (Int("AnswerCalls", 0) != 0) Answer(call, LeaderboardFindResult_t{BoardFor(name), 1});
    return call;
  }
  SteamAPICall_t FindLeaderboard(const char* name) override {
    SteamAPICall_t call = NextCall();
    Record("FindLeaderboard(%s)=%llu", name, static_cast<unsigned long long>(call));
    if (Int("AnswerCalls", 0) != 0) Answer(call, LeaderboardFindResult_t{BoardFor(name), 1});
    return call;
  }
  const char* GetLeaderboardName(SteamLeaderboard_t leaderboard) override {
    auto it = S().leaderboardNames.find(leaderboard);
    return it != S().leaderboardNames.end() ? it->second.c_str() : "";
  }
  SteamAPICall_t DownloadLeaderboardEntries(SteamLeaderboard_t leaderboard, int32_t kind, int32_t start,
                                            int32_t end) override {
    SteamAPICall_t call = NextCall();
    Record("DownloadLeaderboardEntries(%llu,%d,%d,%d)=%llu", static_cast<unsigned long long>(leaderboard), kind,
           start, end, static_cast<unsigned long long>(call));
    // The call handle doubles as the handle of the downloaded entries, and the entry count is 0,
    // so the automatic answer describes an empty set.
    Answer(call, LeaderboardScoresDownloaded_t{leaderboard, call, 0});
    return call;
  }
  bool GetDownloadedLeaderboardEntry(SteamLeaderboardEntries_t entries, int32_t index, LeaderboardEntry_t* entry,
                                     int32_t* details, int32_t detailsMax) override {
    auto it = S().downloads.find(entries);
    // An unknown set or an index outside it fails before the caller's buffers are written.
    if (it == S().downloads.end() || index < 0 || index >= static_cast<int32_t>(it->second.size())) return false;
    const DownloadedEntry& d = it->second[static_cast<size_t>(index)];
    *entry = d.entry;
    // Copies no more than the caller has room for, while the entry still reports the full count:
    // with three details and detailsMax 2, two are written and the entry says 3.
    for (int32_t i = 0; i < detailsMax && i < static_cast<int32_t>(d.details.size()); ++i) details[i] = d.details[i];
    return true;
  }
  SteamAPICall_t UploadLeaderboardScore(SteamLeaderboard_t leaderboard, int32_t method, int32_t score,
                                        const int32_t* details, int32_t count) override {
    SteamAPICall_t call = NextCall();
    std::string values;
    // Details are joined with spaces for the recorded line, so 1, 2 and 3 appear as "[1 2 3]" and
    // a count of 0 as "[]".
    for (int32_t i = 0; i < count; ++i) values += (i > 0 ? " " : "") + std::to_string(details[i]);
    Record("UploadLeaderboardScore(%llu,%d,%d,[%s])=%llu", static_cast<unsigned long long>(leaderboard), method,
           score, values.c_str(), static_cast<unsigned long long>(call));
    // Cleared first, so the fields not set below, such as ranks, read as zero.
    LeaderboardScoreUploaded_t uploaded{};
    uploaded.success = 1;
    uploaded.leaderboard = leaderboard;
    uploaded.score = score;
    // The automatic answer reports a changed score whatever the upload method was; scores are not
    // compared or kept.
    uploaded.scoreChanged = 1;
    Answer(call, uploaded);
    return call;
  }
};

class FakeApps final : public ISteamApps {
 public:
  const char* GetCurrentGameLanguage() override { return Text("Language", "english"); }
  const char* GetAvailableGameLanguages() override { return Text("Languages", "english,german"); }
};

// A small in-memory file store. What FileWrite puts in is what FileRead, the size and the quota
// report afterwards, until FileDelete or a reset.
class FakeRemoteStorage final : public ISteamRemoteStorage {
 public:
  bool FileWrite(const char* name, const void* data, int32_t count) override {
    Record("FileWrite(%s,%d)", name, count);
    // A negative count would turn into a huge size in the conversion below.
    if (count < 0) return false;
    // Replaces the whole content. The explicit length keeps zero bytes inside the data.
    S().files[name].assign(static_cast<const char*>(data), static_cast<size_t>(count));
    return true;
  }
  int32_t FileRead(const char* name, void* data, int32_t count) override {
    Record("FileRead(%s,%d)", name, count);
    auto it = S().files.find(name);
    if (it == S().files.end() || count < 0) return 0;
    // Reads from the start and is limited by the file: asking for 100 bytes of a 40 byte file
    // copies 40 and returns 40.
    int32_t n = std::min(count, static_cast<int32_t>(it->second.size()));
    memcpy(data, it->second.data(), static_cast<size_t>(n));
    return n;
  }
  // Reports whether the file exists but keeps it, so it can still be read afterwards.
  bool FileForget(const char* name) override {
    Record("FileForget(%s)", name);
    return S().files.count(name) != 0;
  }
  bool FileDelete(const char* name) override {
    Record("FileDelete(%s)", name);
    return S().files.erase(name) != 0;
  }
  // "AnswerCalls" does not cover this one; the result has to be posted with
  // FakeSteam_PostCallResult.
  SteamAPICall_t FileShare(const char* name) override {
    SteamAPICall_t call = NextCall();
    Record("FileShare(%s)=%llu", name, static_cast<unsigned long long>(call));
    return call;
  }
  bool SetSyncPlatforms(const char* name, uint32_t platforms) override {
    Record("SetSyncPlatforms(%s,%u)", name, platforms);
    return S().files.count(name) != 0;
  }
  bool FileExists(const char* name) override { return S().files.count(name) != 0; }
  bool FilePersisted(const char* name) override { return S().files.count(name) != 0; }
  // An empty file and an unknown one both give 0; FileExists tells them apart.
  int32_t GetFileSize(const char* name) override {
    auto it = S().files.find(name);
    return it != S().files.end() ? static_cast<int32_t>(it->second.size()) : 0;
  }
  // The space left is the "QuotaTotal" knob minus the bytes of the stored files: files of 300 and
  // 200 bytes with the default total leave 999500.
  bool GetQuota(int32_t* total, int32_t* available) override {
    int64_t used = 0;
    for (const auto& file : S().files) used += static_cast<int64_t>(file.second.size());
    *total = static_cast<int32_t>(Int("QuotaTotal", 1000000));
    *available = static_cast<int32_t>(*total - used);
    return true;
  }
  bool IsCloudEnabledForAccount() override { return Int("IsCloudEnabledForAccount", 1) != 0; }
  bool IsCloudEnabledForApp() override { return Int("IsCloudEnabledForApp", 1) != 0; }
  SteamAPICall_t UGCDownloadToLocation(UGCHandle_t file, const char* location, uint32_t priority) override {
    SteamAPICall_t call = NextCall();
    Record("UGCDownloadToLocation(%llu,%s,%u)=%llu", static_cast<unsigned long long>(file), location, priority,
           static_cast<unsigned long long>(call));
    // Only the result code and the file handle are filled in; nothing is written at the requested
    // location.
    RemoteStorageDownloadUGCResult_t downloaded{};
    downloaded.result = 1;
    downloaded.file = file;
    Answer(call, downloaded);
    return call;
  }
  SteamAPICall_t PublishWorkshopFile(const char* file, const char* preview, AppId_t app, const char* title,
                                     const char* description, int32_t visibility, const SteamParamStringArray_t* tags,
                                     int32_t fileType) override {
    SteamAPICall_t call = NextCall();
    // The tags are recorded as present or null, without their text.
    Record("PublishWorkshopFile(%s,%s,%u,%s,%s,%d,%s,%d)=%llu", Str(file), Str(preview), app, Str(title),
           Str(description), visibility, tags != nullptr ? "tags" : "(null)", fileType,
           static_cast<unsigned long long>(call));
    return call;
  }
};

class FakeScreenshots final : public ISteamScreenshots {
 public:
  ScreenshotHandle AddScreenshotToLibrary(const char* file, const char* thumbnail, int32_t width,
                                          int32_t height) override {
    Record("AddScreenshotToLibrary(%s,%s,%d,%d)", Str(file), Str(thumbnail), width, height);
    return static_cast<ScreenshotHandle>(Int("AddScreenshotToLibrary", 7));
  }
  void HookScreenshots(bool hook) override { Record("HookScreenshots(%d)", hook ? 1 : 0); }
};

// Query and update handles are fixed by knobs and not checked, so the items added by a test are
// returned for whatever query handle is passed.
class FakeUGC final : public ISteamUGC {
 public:
  UGCQueryHandle_t CreateQueryUserUGCRequest(AccountID_t account, int32_t list, int32_t matching, int32_t sort,
                                             AppId_t creator, AppId_t consumer, uint32_t page) override {
    Record("CreateQueryUserUGCRequest(%u,%d,%d,%d,%u,%u,%u)", account, list, matching, sort, creator, consumer,
           page);
    return static_cast<UGCQueryHandle_t>(Int("QueryHandle", 900));
  }
  UGCQueryHandle_t CreateQueryAllUGCRequest(int32_t query, int32_t matching, AppId_t creator, AppId_t consumer,
                                            uint32_t page) override {
    Record("CreateQueryAllUGCRequest(%d,%d,%u,%u,%u)", query, matching, creator, consumer, page);
    return static_cast<UGCQueryHandle_t>(Int("QueryHandle", 900));
  }
  SteamAPICall_t SendQueryUGCRequest(UGCQueryHandle_t query) override {
    SteamAPICall_t call = NextCall();
    Record("SendQueryUGCRequest(%llu)=%llu", static_cast<unsigned long long>(query),
           static_cast<unsigned long long>(call));
    // The automatic answer reports success with both counts 0, regardless of the items added
    // through FakeSteam_AddQueryResult.
    Answer(call, SteamUGCQueryCompleted_t{query, 1, 0, 0, false});
    return call;
  }
  bool GetQueryUGCResult(UGCQueryHandle_t query, uint32_t index, SteamUGCDetails_t* details) override {
    Record("GetQueryUGCResult(%llu,%u)", static_cast<unsigned long long>(query), index);
    // Cleared before the checks, so after a failed read the caller sees zeros and not leftovers
    // from the previous item.
    memset(details, 0, sizeof *details);
    // Fails past the last item and also for a slot that was added as null.
    if (index >= S().queryResults.size() || !S().queryResults[index].first) return false;
    *details = S().queryResults[index].second;
    return true;
  }
  bool ReleaseQueryUGCRequest(UGCQueryHandle_t query) override {
    Record("ReleaseQueryUGCRequest(%llu)", static_cast<unsigned long long>(query));
    return true;
  }
  bool AddRequiredTag(UGCQueryHandle_t query, const char* tag) override { return Query("AddRequiredTag", query, tag); }
  bool AddExcludedTag(UGCQueryHandle_t query, const char* tag) override { return Query("AddExcludedTag", query, tag); }
  bool SetReturnLongDescription(UGCQueryHandle_t query, bool on) override {
    return Query("SetReturnLongDescription", query, on ? "1" : "0");
  }
  bool SetReturnTotalOnly(UGCQueryHandle_t query, bool on) override {
    return Query("SetReturnTotalOnly", query, on ? "1" : "0");
  }
  bool SetAllowCachedResponse(UGCQueryHandle_t query, uint32_t age) override {
    return Query("SetAllowCachedResponse", query, std::to_string(age).c_str());
  }
  bool SetCloudFileNameFilter(UGCQueryHandle_t query, const char* name) override {
    return Query("SetCloudFileNameFilter", query, name);
  }
  bool SetMatchAnyTag(UGCQueryHandle_t query, bool on) override {
    return Query("SetMatchAnyTag", query, on ? "1" : "0");
  }
  bool SetSearchText(UGCQueryHandle_t query, const char* text) override {
    return Query("SetSearchText", query, text);
  }
  bool SetRankedByTrendDays(UGCQueryHandle_t query, uint32_t days) override {
    return Query("SetRankedByTrendDays", query, std::to_string(days).c_str());
  }
  SteamAPICall_t RequestUGCDetails(PublishedFileId_t item, uint32_t age) override {
    SteamAPICall_t call = NextCall();
    Record("RequestUGCDetails(%llu,%u)=%llu", static_cast<unsigned long long>(item), age,
           static_cast<unsigned long long>(call));
    if (Int("AnswerCalls", 0) != 0) {
      // Value-initialised, so beyond the item id and the result code the details come back as
      // zeros and empty text.
      SteamUGCRequestUGCDetailsResult_t details{};
      details.details.publishedFileId = item;
      details.details.result = 1;
      Answer(call, details);
    }
    return call;
  }
  SteamAPICall_t CreateItem(AppId_t app, int32_t fileType) override {
    SteamAPICall_t call = NextCall();
    Record("CreateItem(%u,%d)=%llu", app, fileType, static_cast<unsigned long long>(call));
    // The new item's id is derived from the call handle, which keeps ids distinct: the call with
    // handle 3 creates item 5003.
    Answer(call, CreateItemResult_t{1, 5000 + call, false});
    return call;
  }
  UGCUpdateHandle_t StartItemUpdate(AppId_t app, PublishedFileId_t item) override {
    Record("StartItemUpdate(%u,%llu)", app, static_cast<unsigned long long>(item));
    return static_cast<UGCUpdateHandle_t>(Int("UpdateHandle", 800));
  }
  bool SetItemTitle(UGCUpdateHandle_t update, const char* title) override { return Query("SetItemTitle", update, title); }
  bool SetItemDescription(UGCUpdateHandle_t update, const char* text) override {
    return Query("SetItemDescription", update, text);
  }
  bool SetItemVisibility(UGCUpdateHandle_t update, int32_t visibility) override {
    return Query("SetItemVisibility", update, std::to_string(visibility).c_str());
  }
  bool SetItemTags(UGCUpdateHandle_t update, const SteamParamStringArray_t* tags) override {
    std::string all;
    // Joins the tags with a bar, so "a" and "b" are recorded as "a|b". A null array gives an empty
    // text.
    for (int32_t i = 0; tags != nullptr && i < tags->count; ++i) all += (i > 0 ? "|" : "") + std::string(tags->strings[i]);
    return Query("SetItemTags", update, all.c_str());
  }
  bool SetItemContent(UGCUpdateHandle_t update, const char* folder) override {
    return Query("SetItemContent", update, folder);
  }
  bool SetItemPreview(UGCUpdateHandle_t update, const char* file) override {
    return Query("SetItemPreview", update, file);
  }
  SteamAPICall_t SubmitItemUpdate(UGCUpdateHandle_t update, const char* note) override {
    SteamAPICall_t call = NextCall();
    Record("SubmitItemUpdate(%llu,%s)=%llu", static_cast<unsigned long long>(update), Str(note),
           static_cast<unsigned long long>(call));
    Answer(call, SubmitItemUpdateResult_t{1, false});
    return call;
  }
  // The status and both byte counts are independent knobs, so a test has to move all three to
  // imitate progress.
  int32_t GetItemUpdateProgress(UGCUpdateHandle_t update, uint64_t* processed, uint64_t* total) override {
    *processed = static_cast<uint64_t>(Int("UpdateProcessed", 0));
    *total = static_cast<uint64_t>(Int("UpdateTotal", 0));
    return static_cast<int32_t>(Int("UpdateStatus", 0));
  }
  SteamAPICall_t SubscribeItem(PublishedFileId_t item) override {
    SteamAPICall_t call = NextCall();
    Record("SubscribeItem(%llu)=%llu", static_cast<unsigned long long>(item), static_cast<unsigned long long>(call));
    Answer(call, RemoteStorageSubscribePublishedFileResult_t{1, item});
    return call;
  }
  SteamAPICall_t UnsubscribeItem(PublishedFileId_t item) override {
    SteamAPICall_t call = NextCall();
    Record("UnsubscribeItem(%llu)=%llu", static_cast<unsigned long long>(item), static_cast<unsigned long long>(call));
    Answer(call, RemoteStorageUnsubscribePublishedFileResult_t{1, item});
    return call;
  }
  uint32_t GetNumSubscribedItems() override { return static_cast<uint32_t>(Int("NumSubscribedItems", 0)); }
  uint32_t GetSubscribedItems(PublishedFileId_t* items, uint32_t max) override {
    // Bounded by the caller's array: with three subscribed items and max 2, ids 1000 and 1001 are
    // written and 2 is returned.
    uint32_t n = std::min(max, GetNumSubscribedItems());
    for (uint32_t i = 0; i < n; ++i) items[i] = static_cast<PublishedFileId_t>(1000 + i);
    return n;
  }
  // One knob serves all items, so the id is ignored.
  uint32_t GetItemState(PublishedFileId_t) override { return static_cast<uint32_t>(Int("ItemState", 0)); }
  bool GetItemInstallInfo(PublishedFileId_t item, uint64_t* size, char* folder, uint32_t folderSize,
                          uint32_t* timeStamp) override {
    Record("GetItemInstallInfo(%llu)", static_cast<unsigned long long>(item));
    // While the item counts as not installed, the output arguments are not written.
    if (Int("ItemInstalled", 0) == 0) return false;
    *size = static_cast<uint64_t>(Int("ItemSize", 0));
    // Cuts the path to the caller's buffer and terminates it.
    snprintf(folder, folderSize, "%s", Text("ItemFolder", ""));
    *timeStamp = 0;
    return true;
  }
  bool GetItemDownloadInfo(PublishedFileId_t, uint64_t* downloaded, uint64_t* total) override {
    if (Int("ItemDownloadInfo", 0) == 0) return false;
    *downloaded = static_cast<uint64_t>(Int("ItemDownloaded", 0));
    *total = static_cast<uint64_t>(Int("ItemTotal", 0));
    return true;
  }

 private:
  // Shared by the query and item setters. The method name serves twice, in the recorded line and
  // as the knob that decides the result: setting "SetItemTitle" to 0 makes that setter fail while
  // the call is still recorded.
  static bool Query(const char* method, uint64_t handle, const char* text) {
    Record("%s(%llu,%s)", method, static_cast<unsigned long long>(handle), Str(text));
    return Int(method, 1) != 0;
  }
};

// The fakes declare no fields of their own and read State on each call, so interface pointers the
// runner holds stay valid across FakeSteam_Reset.
FakeUser g_User;
FakeFriends g_Friends;
FakeUtils g_Utils;
FakeUserStats g_UserStats;
FakeApps g_Apps;
FakeRemoteStorage g_RemoteStorage;
FakeScreenshots g_Screenshots;
FakeUGC g_UGC;
// Slots the runner does not call still need an answer.
char g_Unused[20];

// Looks up an interface by its exact version string; both getters of the client end here. An
// unknown version gives null and is not recorded.
void* Interface(const char* version) {
  // The order matters: the position is the slot number that "MissingInterface" refers to, so 2
  // refuses "SteamUtils007". The unused slots point at the byte with their own index, which gives
  // each a distinct non-null address.
  static const std::pair<const char*, void*> kSlots[] = {
      {"SteamUser018", &g_User},
      {"SteamFriends015", &g_Friends},
      {"SteamUtils007", &g_Utils},
      {"SteamMatchMaking009", &g_Unused[3]},
      {"SteamMatchMakingServers002", &g_Unused[4]},
      {"STEAMUSERSTATS_INTERFACE_VERSION011", &g_UserStats},
      {"STEAMAPPS_INTERFACE_VERSION007", &g_Apps},
      {"SteamNetworking005", &g_Unused[7]},
      {"STEAMREMOTESTORAGE_INTERFACE_VERSION013", &g_RemoteStorage},
      {"STEAMSCREENSHOTS_INTERFACE_VERSION002", &g_Screenshots},
      {"STEAMHTTP_INTERFACE_VERSION002", &g_Unused[10]},
      {"STEAMUNIFIEDMESSAGES_INTERFACE_VERSION001", &g_Unused[11]},
      {"SteamController003", &g_Unused[12]},
      {"STEAMUGC_INTERFACE_VERSION007", &g_UGC},
      {"STEAMAPPLIST_INTERFACE_VERSION001", &g_Unused[14]},
      {"STEAMMUSIC_INTERFACE_VERSION001", &g_Unused[15]},
      {"STEAMMUSICREMOTE_INTERFACE_VERSION001", &g_Unused[16]},
      {"STEAMHTMLSURFACE_INTERFACE_VERSION_003", &g_Unused[17]},
      {"STEAMINVENTORY_INTERFACE_V001", &g_Unused[18]},
      {"STEAMVIDEO_INTERFACE_V001", &g_Unused[19]},
  };
  int64_t missing = Int("MissingInterface", -1);
  // The bound has to equal the number of table entries and must change along with the table.
  for (int64_t i = 0; i < 20; ++i) {
    if (strcmp(kSlots[i].first, version) != 0) continue;
    Record("GetInterface(%s)", version);
    // A refused interface has been recorded by now, so a test can see that it was asked for.
    return i == missing ? nullptr : kSlots[i].second;
  }
  return nullptr;
}

class FakeClient final : public ISteamClient {
 public:
  void* GetISteamGenericInterface(HSteamUser, HSteamPipe, const char* version) override { return Interface(version); }
  void* GetISteamUtils(HSteamPipe, const char* version) override { return Interface(version); }
  void SetWarningMessageHook(SteamWarningHook_t hook) override {
    Record("SetWarningMessageHook()");
    // Stored for FakeSteam_WarningHook to return; the library itself does not call it.
    S().warningHook = hook;
  }
};

FakeClient g_Client;

// Removes the object under every id it was registered for. Call results are kept apart and are not
// affected.
void Unregister(CCallbackBase* object) {
  auto& list = S().callbacks;
  // The index advances only when nothing was erased, because an erase moves the next entry into
  // the current position.
  for (size_t i = 0; i < list.size();) {
    if (list[i].first == object)
      list.erase(list.begin() + static_cast<long>(i));
    else
      ++i;
  }
  // Clears the registered bit alone and keeps the object's other flags.
  object->callbackFlags &= static_cast<uint8_t>(~k_ECallbackFlagsRegistered);
}

}  // namespace

// Succeeds unconditionally: the "InitSafe" knob and the environment settings apply to
// SteamAPI_InitSafe.
FAKE_EXPORT bool SteamAPI_Init() {
  Record("SteamAPI_Init()");
  return true;
}

FAKE_EXPORT bool SteamAPI_InitSafe() {
  // Comes before the knob is read so that the environment can make the start itself fail. It also
  // overrides numeric knobs of the same name that were set earlier.
  ReadEnvironmentKnobs();
  Record("SteamAPI_InitSafe()");
  return Int("InitSafe", 1) != 0;
}

FAKE_EXPORT ISteamClient* SteamClient() { return &g_Client; }

// Delivers what was queued up to now, in posting order. What a handler posts while it runs waits
// for the next pump.
FAKE_EXPORT void SteamAPI_RunCallbacks() {
  // "OverlayAfterPumps" N: the overlay opens during the N-th pump.
  int64_t pumps = ++S().ints["Pumps"];
  // The count is at least 1 here, so the default of 0 does not match. The callback is queued ahead
  // of the swap below and thus arrives in this same pump.
  if (pumps == Int("OverlayAfterPumps", 0)) {
    GameOverlayActivated_t shown{1};
    FakeSteam_PostCallback(GameOverlayActivated_t::k_iCallback, &shown, static_cast<int32_t>(sizeof shown));
  }
  std::vector<Posted> batch;
  // Taking the queue away first lets handlers post freely: they append to the emptied queue and
  // not to the vector being walked.
  batch.swap(S().queue);
  for (Posted& posted : batch) {
    if (posted.isResult) {
      auto it = S().results.find(posted.call);
      // A result whose object was never registered, or has been unregistered since, is dropped.
      if (it == S().results.end()) continue;
      CCallbackBase* object = it->second;
      // Removed before the handler runs, because a result is delivered once and the handler may
      // change the registrations itself.
      S().results.erase(it);
      object->Run(posted.data.data(), posted.ioFailure, posted.call);
    } else {
      // Collected first because a handler may register or unregister objects, which would
      // invalidate a loop over the live list. An object added meanwhile does not get this
      // callback.
      std::vector<CCallbackBase*> targets;
      for (const auto& entry : S().callbacks)
        if (entry.second == posted.callbackId) targets.push_back(entry.first);
      for (CCallbackBase* object : targets) object->Run(posted.data.data());
    }
  }
}

// Just recorded; registrations, knobs and the queue survive until FakeSteam_Reset.
FAKE_EXPORT void SteamAPI_Shutdown() { Record("SteamAPI_Shutdown()"); }
// User 1 and pipe 2 are fixed nonzero handles; the fake client ignores both when asked for an
// interface.
FAKE_EXPORT HSteamUser SteamAPI_GetHSteamUser() { return 1; }
FAKE_EXPORT HSteamPipe SteamAPI_GetHSteamPipe() { return 2; }

FAKE_EXPORT void SteamAPI_RegisterCallback(CCallbackBase* object, int32_t callbackId) {
  object->callbackFlags |= k_ECallbackFlagsRegistered;
  object->callbackId = callbackId;
  // Registering the same object and id twice adds two entries, and the callback would then run
  // twice.
  S().callbacks.emplace_back(object, callbackId);
}

FAKE_EXPORT void SteamAPI_UnregisterCallback(CCallbackBase* object) { Unregister(object); }

FAKE_EXPORT void SteamAPI_RegisterCallResult(CCallbackBase* object, SteamAPICall_t call) {
  // A later registration for the same handle replaces the earlier object.
  S().results[call] = object;
}

FAKE_EXPORT void SteamAPI_UnregisterCallResult(CCallbackBase* object, SteamAPICall_t call) {
  auto it = S().results.find(call);
  // The entry is removed only if it still belongs to this object, so a late unregister cannot take
  // away another object's result.
  if (it != S().results.end() && it->second == object) S().results.erase(it);
}

// ---- Control ----------------------------------------------------------------------

FAKE_EXPORT void FakeSteam_Reset() { S() = State{}; }
FAKE_EXPORT void FakeSteam_SetInt(const char* name, int64_t value) { S().ints[name] = value; }
FAKE_EXPORT void FakeSteam_SetText(const char* name, const char* text) { S().texts[name] = text; }
// The pointer is into the live record, so copy the text before further calls are recorded or
// cleared.
FAKE_EXPORT const char* FakeSteam_Calls() { return S().calls.c_str(); }
FAKE_EXPORT void FakeSteam_ClearCalls() { S().calls.clear(); }
// Calls that failed with handle 0 do not count; the last valid handle remains.
FAKE_EXPORT SteamAPICall_t FakeSteam_LastCall() { return S().lastCall; }

FAKE_EXPORT void FakeSteam_PostCallback(int32_t callbackId, const void* data, int32_t size) {
  Posted posted{false, callbackId, 0, false, {}};
  // The size must be that of the callback's structure, since the receiver gets a bare pointer to
  // these bytes.
  posted.data.assign(static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + size);
  S().queue.push_back(std::move(posted));
}

// The handle is not checked here. The registered object is looked up at the pump, so a result may
// be posted before its object is registered.
FAKE_EXPORT void FakeSteam_PostCallResult(SteamAPICall_t call, const void* data, int32_t size, bool ioFailure) {
  Posted posted{true, 0, call, ioFailure, {}};
  posted.data.assign(static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + size);
  S().queue.push_back(std::move(posted));
}

FAKE_EXPORT int32_t FakeSteam_CallbackCount(int32_t callbackId) {
  int32_t n = 0;
  // Counts registrations, so an object registered twice for the id counts as two.
  for (const auto& entry : S().callbacks) n += entry.second == callbackId ? 1 : 0;
  return n;
}

// Turns false as soon as the pump hands the result over, just before the handler runs.
FAKE_EXPORT bool FakeSteam_CallResultPending(SteamAPICall_t call) { return S().results.count(call) != 0; }
FAKE_EXPORT SteamWarningHook_t FakeSteam_WarningHook() { return S().warningHook; }

FAKE_EXPORT void FakeSteam_DefineStatInt(const char* name, int32_t value) { S().statInts[name] = value; }
FAKE_EXPORT void FakeSteam_DefineStatFloat(const char* name, float value) { S().statFloats[name] = value; }
FAKE_EXPORT void FakeSteam_DefineAchievement(const char* name, bool achieved) { S().achievements[name] = achieved; }
FAKE_EXPORT void FakeSteam_SetFriendName(CSteamID user, const char* name) { S().friendNames[user] = name; }
// Also makes the name known to BoardFor, so an automatic find answers with this handle.
FAKE_EXPORT void FakeSteam_SetLeaderboardName(SteamLeaderboard_t leaderboard, const char* name) {
  S().leaderboardNames[leaderboard] = name;
}
FAKE_EXPORT void FakeSteam_AddQueryResult(const SteamUGCDetails_t* details) {
  SteamUGCDetails_t copy{};
  if (details != nullptr) copy = *details;
  // A null item still takes up a slot, marked unreadable, so the items after it keep their
  // indexes.
  S().queryResults.emplace_back(details != nullptr, copy);
}

FAKE_EXPORT void FakeSteam_AddDownloadedEntry(SteamLeaderboardEntries_t entries, CSteamID user, int32_t rank,
                                              int32_t score, const int32_t* details, int32_t detailCount) {
  DownloadedEntry d{};
  d.entry.user = user;
  d.entry.globalRank = rank;
  d.entry.score = score;
  // Holds the full number of details, even when a reader later has room for fewer.
  d.entry.details = detailCount;
  d.details.assign(details, details + detailCount);
  // Entries are returned in the order they were added; the rank does not sort them.
  S().downloads[entries].push_back(std::move(d));
}
