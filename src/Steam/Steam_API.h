// The Steam library as the runner sees it: its handle types, the event and
// result structures it hands to callbacks, the interfaces the runner calls,
// and the callback objects it calls back.
//
// The library ("libsteam_api.so") is closed and loaded at run time; nothing
// here links to it. The interfaces are abstract classes reached through the
// pointers that the client entry point hands out (Steam_Library.cpp); only the
// methods the runner calls are declared, in this header's own slot order, and
// a library answering them must be built against this header (the tests'
// library is).
//
// Callback objects keep two facts the library reads and writes: the flags
// (bit 0: registered) and the callback id. A call result is registered for
// one call handle at a time and never for handle 0, which the library gives
// when a call could not be made.
#pragma once

#include <cstdint>

using HSteamUser = int32_t;
using HSteamPipe = int32_t;
using SteamAPICall_t = uint64_t;
using SteamLeaderboard_t = uint64_t;
using SteamLeaderboardEntries_t = uint64_t;
using UGCHandle_t = uint64_t;
using PublishedFileId_t = uint64_t;
using UGCUpdateHandle_t = uint64_t;
using UGCQueryHandle_t = uint64_t;
using AppId_t = uint32_t;
using AccountID_t = uint32_t;
using ScreenshotHandle = uint32_t;
using CSteamID = uint64_t;  // the 64-bit id; its low 32 bits are the account id
using SteamWarningHook_t = void (*)(int severity, const char* text);

constexpr int32_t k_EResultOK = 1;
constexpr int32_t k_EResultInvalidParam = 8;  // a store where some values failed to validate

// ---- Event and result structures (by callback id) ---------------------------------

struct UserStatsReceived_t {
  static constexpr int k_iCallback = 1101;
  uint64_t gameId;
  int32_t result;
  CSteamID user;
};
struct UserStatsStored_t {
  static constexpr int k_iCallback = 1102;
  uint64_t gameId;
  int32_t result;
};
struct UserAchievementStored_t {
  static constexpr int k_iCallback = 1103;
  uint64_t gameId;
  bool groupAchievement;
  char achievementName[128];
  uint32_t currentProgress;
  uint32_t maxProgress;
};
struct LeaderboardFindResult_t {
  static constexpr int k_iCallback = 1104;
  SteamLeaderboard_t leaderboard;
  uint8_t found;
};
struct LeaderboardScoresDownloaded_t {
  static constexpr int k_iCallback = 1105;
  SteamLeaderboard_t leaderboard;
  SteamLeaderboardEntries_t entries;
  int32_t entryCount;
};
struct LeaderboardScoreUploaded_t {
  static constexpr int k_iCallback = 1106;
  uint8_t success;
  SteamLeaderboard_t leaderboard;
  int32_t score;
  uint8_t scoreChanged;
  int32_t globalRankNew;
  int32_t globalRankPrevious;
};
struct LeaderboardEntry_t {
  CSteamID user;
  int32_t globalRank;
  int32_t score;
  int32_t details;  // detail values the entry carries
  UGCHandle_t ugc;
};
struct GameOverlayActivated_t {
  static constexpr int k_iCallback = 331;
  uint8_t active;
};
struct ScreenshotRequested_t {
  static constexpr int k_iCallback = 2302;
  uint8_t unused;
};
struct RemoteStorageFileShareResult_t {
  static constexpr int k_iCallback = 1307;
  int32_t result;
  UGCHandle_t file;
  char fileName[260];
};
struct RemoteStoragePublishFileResult_t {
  static constexpr int k_iCallback = 1309;
  int32_t result;
  PublishedFileId_t publishedFileId;
  bool userNeedsToAcceptWorkshopLegalAgreement;
};
struct RemoteStorageSubscribePublishedFileResult_t {
  static constexpr int k_iCallback = 1313;
  int32_t result;
  PublishedFileId_t publishedFileId;
};
struct RemoteStorageUnsubscribePublishedFileResult_t {
  static constexpr int k_iCallback = 1315;
  int32_t result;
  PublishedFileId_t publishedFileId;
};
struct RemoteStorageDownloadUGCResult_t {
  static constexpr int k_iCallback = 1317;
  int32_t result;
  UGCHandle_t file;
  AppId_t appId;
  int32_t sizeInBytes;
  char fileName[260];
  CSteamID owner;
};
struct RemoteStoragePublishedFileSubscribed_t {
  static constexpr int k_iCallback = 1321;
  PublishedFileId_t publishedFileId;
  AppId_t appId;
};
struct RemoteStoragePublishedFileUnsubscribed_t {
  static constexpr int k_iCallback = 1322;
  PublishedFileId_t publishedFileId;
  AppId_t appId;
};
struct SteamUGCDetails_t {
  PublishedFileId_t publishedFileId;
  int32_t result;
  int32_t fileType;
  AppId_t creatorAppId;
  AppId_t consumerAppId;
  char title[129];
  char description[8000];
  CSteamID owner;
  uint32_t timeCreated;
  uint32_t timeUpdated;
  uint32_t timeAddedToUserList;
  int32_t visibility;
  bool banned;
  bool acceptedForUse;
  bool tagsTruncated;
  char tags[1025];
  UGCHandle_t file;
  UGCHandle_t previewFile;
  char fileName[260];
  int32_t fileSize;
  int32_t previewFileSize;
  char url[256];
  uint32_t votesUp;
  uint32_t votesDown;
  float score;
  uint32_t numChildren;
};
struct SteamUGCQueryCompleted_t {
  static constexpr int k_iCallback = 3401;
  UGCQueryHandle_t handle;
  int32_t result;
  uint32_t numResultsReturned;
  uint32_t totalMatchingResults;
  bool cachedData;
};
struct SteamUGCRequestUGCDetailsResult_t {
  static constexpr int k_iCallback = 3402;
  SteamUGCDetails_t details;
  bool cachedData;
};
struct CreateItemResult_t {
  static constexpr int k_iCallback = 3403;
  int32_t result;
  PublishedFileId_t publishedFileId;
  bool userNeedsToAcceptWorkshopLegalAgreement;
};
struct SubmitItemUpdateResult_t {
  static constexpr int k_iCallback = 3404;
  int32_t result;
  bool userNeedsToAcceptWorkshopLegalAgreement;
};
struct ItemInstalled_t {
  static constexpr int k_iCallback = 3405;
  AppId_t appId;
  PublishedFileId_t publishedFileId;
};
struct SteamParamStringArray_t {
  const char** strings;
  int32_t count;
};

// ---- Interfaces -------------------------------------------------------------------

class ISteamClient {
 public:
  // Any interface by its version text; null when the library has none.
  virtual void* GetISteamGenericInterface(HSteamUser user, HSteamPipe pipe, const char* version) = 0;
  // The utilities are per pipe, not per user.
  virtual void* GetISteamUtils(HSteamPipe pipe, const char* version) = 0;
  virtual void SetWarningMessageHook(SteamWarningHook_t hook) = 0;

 protected:
  ~ISteamClient() = default;
};

class ISteamUser {
 public:
  virtual bool BLoggedOn() = 0;
  virtual CSteamID GetSteamID() = 0;

 protected:
  ~ISteamUser() = default;
};

class ISteamFriends {
 public:
  virtual const char* GetPersonaName() = 0;
  virtual const char* GetFriendPersonaName(CSteamID user) = 0;
  virtual void ActivateGameOverlay(const char* dialog) = 0;
  virtual void ActivateGameOverlayToUser(const char* dialog, CSteamID user) = 0;
  virtual void ActivateGameOverlayToWebPage(const char* url) = 0;
  virtual void ActivateGameOverlayToStore(AppId_t app, int32_t flag) = 0;
  // True when the name has to be fetched first (a notice follows later).
  virtual bool RequestUserInformation(CSteamID user, bool nameOnly) = 0;

 protected:
  ~ISteamFriends() = default;
};

class ISteamUtils {
 public:
  virtual AppId_t GetAppID() = 0;
  virtual bool IsOverlayEnabled() = 0;

 protected:
  ~ISteamUtils() = default;
};

class ISteamUserStats {
 public:
  virtual bool RequestCurrentStats() = 0;
  virtual bool GetStat(const char* name, int32_t* value) = 0;
  virtual bool GetStat(const char* name, float* value) = 0;
  virtual bool SetStat(const char* name, int32_t value) = 0;
  virtual bool SetStat(const char* name, float value) = 0;
  virtual bool UpdateAvgRateStat(const char* name, float countThisSession, double sessionLength) = 0;
  virtual bool GetAchievement(const char* name, bool* achieved) = 0;
  virtual bool SetAchievement(const char* name) = 0;
  virtual bool ClearAchievement(const char* name) = 0;
  virtual bool StoreStats() = 0;
  virtual bool ResetAllStats(bool achievementsToo) = 0;
  virtual SteamAPICall_t FindOrCreateLeaderboard(const char* name, int32_t sortMethod, int32_t displayType) = 0;
  virtual SteamAPICall_t FindLeaderboard(const char* name) = 0;
  virtual const char* GetLeaderboardName(SteamLeaderboard_t leaderboard) = 0;
  // kind: 0 global, 1 around the user, 2 friends.
  virtual SteamAPICall_t DownloadLeaderboardEntries(SteamLeaderboard_t leaderboard, int32_t kind, int32_t start,
                                                    int32_t end) = 0;
  virtual bool GetDownloadedLeaderboardEntry(SteamLeaderboardEntries_t entries, int32_t index,
                                             LeaderboardEntry_t* entry, int32_t* details, int32_t detailsMax) = 0;
  // method: 1 keep the best score, 2 force the update.
  virtual SteamAPICall_t UploadLeaderboardScore(SteamLeaderboard_t leaderboard, int32_t method, int32_t score,
                                                const int32_t* details, int32_t detailCount) = 0;

 protected:
  ~ISteamUserStats() = default;
};

class ISteamApps {
 public:
  virtual const char* GetCurrentGameLanguage() = 0;
  virtual const char* GetAvailableGameLanguages() = 0;

 protected:
  ~ISteamApps() = default;
};

class ISteamRemoteStorage {
 public:
  virtual bool FileWrite(const char* name, const void* data, int32_t count) = 0;
  virtual int32_t FileRead(const char* name, void* data, int32_t count) = 0;
  virtual bool FileForget(const char* name) = 0;
  virtual bool FileDelete(const char* name) = 0;
  virtual SteamAPICall_t FileShare(const char* name) = 0;
  virtual bool SetSyncPlatforms(const char* name, uint32_t platforms) = 0;
  virtual bool FileExists(const char* name) = 0;
  virtual bool FilePersisted(const char* name) = 0;
  virtual int32_t GetFileSize(const char* name) = 0;
  virtual bool GetQuota(int32_t* total, int32_t* available) = 0;
  virtual bool IsCloudEnabledForAccount() = 0;
  virtual bool IsCloudEnabledForApp() = 0;
  virtual SteamAPICall_t UGCDownloadToLocation(UGCHandle_t file, const char* location, uint32_t priority) = 0;
  virtual SteamAPICall_t PublishWorkshopFile(const char* file, const char* preview, AppId_t consumerApp,
                                             const char* title, const char* description, int32_t visibility,
                                             const SteamParamStringArray_t* tags, int32_t fileType) = 0;

 protected:
  ~ISteamRemoteStorage() = default;
};

class ISteamScreenshots {
 public:
  virtual ScreenshotHandle AddScreenshotToLibrary(const char* file, const char* thumbnail, int32_t width,
                                                  int32_t height) = 0;
  virtual void HookScreenshots(bool hook) = 0;

 protected:
  ~ISteamScreenshots() = default;
};

class ISteamUGC {
 public:
  virtual UGCQueryHandle_t CreateQueryUserUGCRequest(AccountID_t account, int32_t listType, int32_t matchingType,
                                                     int32_t sortOrder, AppId_t creatorApp, AppId_t consumerApp,
                                                     uint32_t page) = 0;
  virtual UGCQueryHandle_t CreateQueryAllUGCRequest(int32_t queryType, int32_t matchingType, AppId_t creatorApp,
                                                    AppId_t consumerApp, uint32_t page) = 0;
  virtual SteamAPICall_t SendQueryUGCRequest(UGCQueryHandle_t query) = 0;
  virtual bool GetQueryUGCResult(UGCQueryHandle_t query, uint32_t index, SteamUGCDetails_t* details) = 0;
  virtual bool ReleaseQueryUGCRequest(UGCQueryHandle_t query) = 0;
  virtual bool AddRequiredTag(UGCQueryHandle_t query, const char* tag) = 0;
  virtual bool AddExcludedTag(UGCQueryHandle_t query, const char* tag) = 0;
  virtual bool SetReturnLongDescription(UGCQueryHandle_t query, bool on) = 0;
  virtual bool SetReturnTotalOnly(UGCQueryHandle_t query, bool on) = 0;
  virtual bool SetAllowCachedResponse(UGCQueryHandle_t query, uint32_t maxAgeSeconds) = 0;
  virtual bool SetCloudFileNameFilter(UGCQueryHandle_t query, const char* fileName) = 0;
  virtual bool SetMatchAnyTag(UGCQueryHandle_t query, bool on) = 0;
  virtual bool SetSearchText(UGCQueryHandle_t query, const char* text) = 0;
  virtual bool SetRankedByTrendDays(UGCQueryHandle_t query, uint32_t days) = 0;
  virtual SteamAPICall_t RequestUGCDetails(PublishedFileId_t item, uint32_t maxAgeSeconds) = 0;
  virtual SteamAPICall_t CreateItem(AppId_t consumerApp, int32_t fileType) = 0;
  virtual UGCUpdateHandle_t StartItemUpdate(AppId_t consumerApp, PublishedFileId_t item) = 0;
  virtual bool SetItemTitle(UGCUpdateHandle_t update, const char* title) = 0;
  virtual bool SetItemDescription(UGCUpdateHandle_t update, const char* description) = 0;
  virtual bool SetItemVisibility(UGCUpdateHandle_t update, int32_t visibility) = 0;
  virtual bool SetItemTags(UGCUpdateHandle_t update, const SteamParamStringArray_t* tags) = 0;
  virtual bool SetItemContent(UGCUpdateHandle_t update, const char* folder) = 0;
  virtual bool SetItemPreview(UGCUpdateHandle_t update, const char* file) = 0;
  virtual SteamAPICall_t SubmitItemUpdate(UGCUpdateHandle_t update, const char* changeNote) = 0;
  // The update status (0 invalid .. 5 committing changes).
  virtual int32_t GetItemUpdateProgress(UGCUpdateHandle_t update, uint64_t* processed, uint64_t* total) = 0;
  virtual SteamAPICall_t SubscribeItem(PublishedFileId_t item) = 0;
  virtual SteamAPICall_t UnsubscribeItem(PublishedFileId_t item) = 0;
  virtual uint32_t GetNumSubscribedItems() = 0;
  virtual uint32_t GetSubscribedItems(PublishedFileId_t* items, uint32_t max) = 0;
  // Bits: 1 subscribed, 2 legacy item, 4 installed, 8 needs update,
  // 16 downloading, 32 download pending.
  virtual uint32_t GetItemState(PublishedFileId_t item) = 0;
  virtual bool GetItemInstallInfo(PublishedFileId_t item, uint64_t* sizeOnDisk, char* folder, uint32_t folderSize,
                                  uint32_t* timeStamp) = 0;
  virtual bool GetItemDownloadInfo(PublishedFileId_t item, uint64_t* downloaded, uint64_t* total) = 0;

 protected:
  ~ISteamUGC() = default;
};

// The interfaces in the order they are fetched from the client. A fetch that
// is refused stops there: that slot and every later one stay null.
struct SteamInterfaces {
  ISteamUser* user;
  ISteamFriends* friends;
  ISteamUtils* utils;
  void* matchmaking;
  void* matchmakingServers;
  ISteamUserStats* userStats;
  ISteamApps* apps;
  void* networking;
  ISteamRemoteStorage* remoteStorage;
  ISteamScreenshots* screenshots;
  void* http;
  void* unifiedMessages;
  void* controller;
  ISteamUGC* ugc;
  void* appList;
  void* music;
  void* musicRemote;
  void* htmlSurface;
  void* inventory;
  void* video;
};

// ---- Callback objects ---------------------------------------------------------------

constexpr uint8_t k_ECallbackFlagsRegistered = 0x01;

// What the library calls: run(data) for a callback, run(data, I/O failure,
// call handle) for a call result, and the size of the structure it expects.
class CCallbackBase {
 public:
  virtual void Run(void* data) = 0;
  virtual void Run(void* data, bool ioFailure, SteamAPICall_t call) = 0;
  virtual int GetCallbackSizeBytes() = 0;

  uint8_t callbackFlags = 0;
  int32_t callbackId = 0;

 protected:
  ~CCallbackBase() = default;
};

// The library's registration entry points; each does nothing when the
// library did not export it (Steam_Library.cpp).
void SteamAPI_Call_RegisterCallback(CCallbackBase* object, int32_t callbackId);
void SteamAPI_Call_UnregisterCallback(CCallbackBase* object);
void SteamAPI_Call_RegisterCallResult(CCallbackBase* object, SteamAPICall_t call);
void SteamAPI_Call_UnregisterCallResult(CCallbackBase* object, SteamAPICall_t call);

// A callback of `Event` on a member of `Handler`: registered while it lives.
template <class Handler, class Event>
class CCallback final : public CCallbackBase {
 public:
  using Func = void (Handler::*)(Event* event);
  CCallback(Handler* object, Func func) : object_(object), func_(func) {
    callbackId = Event::k_iCallback;
    SteamAPI_Call_RegisterCallback(this, Event::k_iCallback);
  }
  ~CCallback() { Unregister(); }
  CCallback(const CCallback&) = delete;
  CCallback& operator=(const CCallback&) = delete;

  void Unregister() {
    if ((callbackFlags & k_ECallbackFlagsRegistered) != 0) SteamAPI_Call_UnregisterCallback(this);
    callbackFlags &= static_cast<uint8_t>(~k_ECallbackFlagsRegistered);
  }
  void Run(void* data) override { (object_->*func_)(static_cast<Event*>(data)); }
  void Run(void* data, bool, SteamAPICall_t) override { (object_->*func_)(static_cast<Event*>(data)); }
  int GetCallbackSizeBytes() override { return static_cast<int>(sizeof(Event)); }

 private:
  Handler* object_;
  Func func_;
};

// The result of one library call, delivered to a member of `Handler` with the
// I/O failure flag. The handle is cleared before the handler runs, so the
// handler may set the object again (a retry) or delete its owner.
template <class Handler, class Result>
class CCallResult final : public CCallbackBase {
 public:
  using Func = void (Handler::*)(Result* result, bool ioFailure);
  CCallResult() { callbackId = Result::k_iCallback; }
  ~CCallResult() { Cancel(); }
  CCallResult(const CCallResult&) = delete;
  CCallResult& operator=(const CCallResult&) = delete;

  // Waits for `call`; a pending one is dropped first. Handle 0 (no call) is
  // not registered: false.
  bool Set(SteamAPICall_t call, Handler* object, Func func) {
    Cancel();
    object_ = object;
    func_ = func;
    call_ = call;
    if (call == 0) return false;
    SteamAPI_Call_RegisterCallResult(this, call);
    return true;
  }
  bool IsActive() const { return call_ != 0; }
  void Cancel() {
    if (call_ != 0) SteamAPI_Call_UnregisterCallResult(this, call_);
    call_ = 0;
  }
  void Run(void* data) override { Run(data, false, call_); }
  void Run(void* data, bool ioFailure, SteamAPICall_t call) override {
    if (call == 0 || call != call_) return;
    call_ = 0;
    (object_->*func_)(static_cast<Result*>(data), ioFailure);
  }
  int GetCallbackSizeBytes() override { return static_cast<int>(sizeof(Result)); }

 private:
  Handler* object_ = nullptr;
  Func func_ = nullptr;
  SteamAPICall_t call_ = 0;
};
