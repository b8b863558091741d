// The Steam built-in functions: one thin handler per name, registered in the
// table's order (the order fixes the built-in ids).
//
// Every handler asks Steam_IsInitialised first. While the link is not
// started it stores the name's not-started value and calls nothing, so no
// handler reaches an interface of a link that never started (or stopped
// half-way). The four overlay and persona handlers whose not-started value is
// 0 store it before asking; the two resets and steam_ugc_start_item_update
// store nothing then (the caller's undefined stays).
#include "Steam/Steam_Functions.h"

#include <cstdint>
#include <iterator>

#include "Code/Code_Args.h"
#include "Code/Code_Function.h"
#include "Javascript/RValue.h"
#include "Platform/MemoryManager.h"
#include "Steam/Steam_Friends.h"
#include "Steam/Steam_Leaderboard.h"
#include "Steam/Steam_Main.h"
#include "Steam/Steam_RemoteStorage.h"
#include "Steam/Steam_UGC.h"
#include "Steam/Steam_UserStats.h"

namespace {

using Args = RValue*;

// Turns calls made by built-in name into calls of the Steam link's features.
// Steam_RegisterFunctions starts the link and then hands the rows of kSteamFunctions to
// Function_Add. When a handler runs, it reads its arguments by position, passes them to a feature
// function and stores the answer in result through SetReal, SetInt64 or SetText. The guard runs
// before the arguments are read, so a link that is not started skips that work too. The handlers
// keep no state of their own; handles and request numbers travel through the script that calls
// them.
void SetReal(RValue& result, double x) {
  RValue_Free(&result);
  RValue_MakeReal(&result, x);
}
// For answers that need all 64 bits, such as Steam ids and workshop handles, which a double would
// round. The old value is released before the new one is written, so a result may be set more than
// once.
void SetInt64(RValue& result, int64_t n) {
  RValue_Free(&result);
  RValue_MakeInt64(&result, n);
}
// A null pointer is stored as an empty string, so a text answer stays text even when the feature
// has nothing to give.
void SetText(RValue& result, const char* text) { RValue_SetString(&result, text != nullptr ? text : ""); }

// The not-started answers: true (and the value stored) while the link is
// not started. A start that missed an interface the features use counts as
// not started, so no handler calls through a missing interface.
bool Down(RValue& result) {
  // False leaves result untouched and tells the handler to go on; after true the handler must
  // return without storing anything else.
  if (Steam_IsInitialised()) return false;
  SetReal(result, -1);
  return true;
}
// The guard for names that answer with text, so the script gets a string whether or not the link
// runs.
bool DownText(RValue& result) {
  if (Steam_IsInitialised()) return false;
  SetText(result, "");
  return true;
}
// The guard for names that answer with a 64-bit id or handle, so the value keeps the same integer
// type in both cases.
bool DownInt64(RValue& result) {
  if (Steam_IsInitialised()) return false;
  SetInt64(result, -1);
  return true;
}

// Spells out the signature that BuiltinHandler expects. The two instances and the argument count
// stay unnamed because no handler uses them; args is marked because the handlers without arguments
// leave it alone. The two resets write the signature by hand, as they do not use result either.
#define STEAM_HANDLER(name) void name(RValue& result, CInstance*, CInstance*, int, [[maybe_unused]] Args args)

// ---- Overlay and user ----------------------------------------------------------

STEAM_HANDLER(F_SteamActivateOverlay) {
  // The index goes on unchecked, since SteamOverlay_Activate does the range test. The script can
  // therefore see -1 for no link, 0 for a bad index such as 6, and 1 when the overlay was asked to
  // open.
  if (!Down(result)) SetReal(result, SteamOverlay_Activate(Arg_GetInt32(args, 0)));
}
STEAM_HANDLER(F_SteamIsOverlayEnabled) {
  if (!Down(result)) SetReal(result, SteamOverlay_IsEnabled());
}
STEAM_HANDLER(F_SteamIsOverlayActivated) {
  // The value is the last notice Steam sent, not a fresh question to Steam, so it changes only
  // when callbacks are delivered.
  if (!Down(result)) SetReal(result, SteamOverlay_IsActivated());
}
STEAM_HANDLER(F_SteamGetPersonaName) {
  if (!DownText(result)) SetText(result, SteamUser_GetPersonaName());
}
// Needs no guard, because the state of the link is itself the answer: 0 here where the other
// numeric queries would give -1.
STEAM_HANDLER(F_SteamInitialised) { SetReal(result, Steam_IsInitialised() ? 1 : 0); }

// ---- Cloud -----------------------------------------------------------------------

STEAM_HANDLER(F_SteamIsCloudEnabledForApp) {
  if (!Down(result)) SetReal(result, SteamCloud_IsEnabledForApp());
}
STEAM_HANDLER(F_SteamIsCloudEnabledForAccount) {
  if (!Down(result)) SetReal(result, SteamCloud_IsEnabledForAccount());
}
STEAM_HANDLER(F_SteamFilePersisted) {
  if (!Down(result)) SetReal(result, SteamCloud_FilePersisted(Arg_GetString(args, 0)));
}
STEAM_HANDLER(F_SteamGetQuotaTotal) {
  if (!Down(result)) SetReal(result, SteamCloud_GetQuotaTotal());
}
STEAM_HANDLER(F_SteamGetQuotaFree) {
  if (!Down(result)) SetReal(result, SteamCloud_GetQuotaFree());
}
STEAM_HANDLER(F_SteamFileWrite) {
  if (Down(result)) return;
  // The arguments are read into locals first because C++ does not fix the order in which the
  // arguments of one call are evaluated. With only the last read left inside the call, they are
  // read from left to right; the other handlers with several arguments follow the same pattern.
  const char* name = Arg_GetString(args, 0);
  const char* data = Arg_GetString(args, 1);
  SetReal(result, SteamCloud_FileWrite(name, data, Arg_GetInt32(args, 2)));
}
STEAM_HANDLER(F_SteamFileWriteFile) {
  if (Down(result)) return;
  const char* name = Arg_GetString(args, 0);
  SetReal(result, SteamCloud_FileWriteFile(name, Arg_GetString(args, 1)));
}
STEAM_HANDLER(F_SteamFileRead) {
  if (DownText(result)) return;
  // The handler owns this buffer and has to release it; null means there is no text to return.
  char* text = SteamCloud_FileRead(Arg_GetString(args, 0));
  SetText(result, text != nullptr ? text : "");
  // Freed only after SetText has used it. This order holds as long as the stored string is a copy
  // of its own, so keep it in mind when changing SetText.
  if (text != nullptr) MemFree(text);
}
STEAM_HANDLER(F_SteamFileDelete) {
  if (!Down(result)) SetReal(result, SteamCloud_FileDelete(Arg_GetString(args, 0)));
}
STEAM_HANDLER(F_SteamFileExists) {
  if (!Down(result)) SetReal(result, SteamCloud_FileExists(Arg_GetString(args, 0)));
}
STEAM_HANDLER(F_SteamFileSize) {
  if (!Down(result)) SetReal(result, SteamCloud_FileSize(Arg_GetString(args, 0)));
}
STEAM_HANDLER(F_SteamFileShare) {
  if (!Down(result)) SetReal(result, SteamCloud_FileShare(Arg_GetString(args, 0)));
}
STEAM_HANDLER(F_SteamPublishWorkshopFile) {
  if (Down(result)) return;
  // Four text pointers are held at the same time here and must all remain valid until the call
  // below.
  const char* file = Arg_GetString(args, 0);
  const char* preview = Arg_GetString(args, 1);
  const char* title = Arg_GetString(args, 2);
  const char* description = Arg_GetString(args, 3);
  SetReal(result, SteamCloud_PublishWorkshopFile(file, preview, title, description));
}

// ---- Screenshots, user, app ------------------------------------------------------

STEAM_HANDLER(F_SteamIsScreenshotRequested) {
  // Asking clears a pending request, so a script should act on the 1 it receives; a second call in
  // the same step gives 0.
  if (!Down(result)) SetReal(result, SteamScreenshot_IsRequested());
}
STEAM_HANDLER(F_SteamSendScreenshot) {
  if (Down(result)) return;
  const char* file = Arg_GetString(args, 0);
  int32_t width = Arg_GetInt32(args, 1);
  // The handle is 32 bits wide in Steam, so the double holds it exactly. A file that was not found
  // also gives -1, the same number as a link that is not started.
  SetReal(result, static_cast<double>(SteamScreenshot_Send(file, width, Arg_GetInt32(args, 2))));
}
STEAM_HANDLER(F_SteamIsUserLoggedOn) {
  if (!Down(result)) SetReal(result, SteamUser_IsLoggedOn());
}
STEAM_HANDLER(F_SteamGetUserSteamId) {
  // A Steam id does not fit a double: 76561197960265729 lies above 2^56, where neighbouring
  // doubles are 16 apart, and would come back as 76561197960265728.
  if (!DownInt64(result)) SetInt64(result, SteamUser_GetSteamID());
}
STEAM_HANDLER(F_SteamCurrentGameLanguage) {
  if (!DownText(result)) SetText(result, SteamApp_GetCurrentGameLanguage());
}
STEAM_HANDLER(F_SteamAvailableLanguages) {
  if (!DownText(result)) SetText(result, SteamApp_GetAvailableGameLanguages());
}
STEAM_HANDLER(F_SteamActivateOverlayBrowser) {
  SetReal(result, 0);
  // Overwrites the 0 stored above. The 1 says that the request went to the overlay, not that a
  // page was shown.
  if (Steam_IsInitialised()) SetReal(result, SteamOverlay_ActivateWebPage(Arg_GetString(args, 0)));
}
STEAM_HANDLER(F_SteamActivateOverlayUser) {
  SetReal(result, 0);
  if (!Steam_IsInitialised()) return;
  // Unlike steam_activate_overlay, this takes the dialog by name, and the text goes to Steam
  // without a check against the table of dialogs.
  const char* dialog = Arg_GetString(args, 0);
  SetReal(result, SteamOverlay_ActivateUser(dialog, Arg_GetInt64(args, 1)));
}
STEAM_HANDLER(F_SteamActivateOverlayStore) {
  SetReal(result, 0);
  if (Steam_IsInitialised()) SetReal(result, SteamOverlay_ActivateStore(Arg_GetInt32(args, 0)));
}
// Answers with a request id and not with the name. The name comes in an asynchronous event whose
// "id" entry carries the same number, so the script must keep the id to match the two.
STEAM_HANDLER(F_SteamGetUserPersonaName) {
  SetReal(result, 0);
  if (Steam_IsInitialised())
    SetReal(result, SteamUser_RequestPersonaName(Arg_GetInt64(args, 0)));
}

// ---- Statistics and achievements -------------------------------------------------

STEAM_HANDLER(F_SteamSetAchievement) {
  if (!Down(result)) SetReal(result, SteamStats_SetAchievement(Arg_GetString(args, 0)));
}
STEAM_HANDLER(F_SteamGetAchievement) {
  if (!Down(result)) SetReal(result, SteamStats_GetAchievement(Arg_GetString(args, 0)));
}
STEAM_HANDLER(F_SteamClearAchievement) {
  if (!Down(result)) SetReal(result, SteamStats_ClearAchievement(Arg_GetString(args, 0)));
}
STEAM_HANDLER(F_SteamSetStatInt) {
  if (Down(result)) return;
  const char* name = Arg_GetString(args, 0);
  SetReal(result, SteamStats_SetStatInt(name, Arg_GetInt32(args, 1)));
}
STEAM_HANDLER(F_SteamSetStatFloat) {
  if (Down(result)) return;
  const char* name = Arg_GetString(args, 0);
  // Steam's float statistics have 32 bits, so the script's double is narrowed here. Whole numbers
  // survive up to 2^24: 16777217 is stored as 16777216.
  SetReal(result, SteamStats_SetStatFloat(name, static_cast<float>(Arg_GetReal(args, 1))));
}
STEAM_HANDLER(F_SteamSetStatAvgRate) {
  if (Down(result)) return;
  const char* name = Arg_GetString(args, 0);
  // The count is narrowed to float but the third argument stays a double, which matches the types
  // Steam takes for updating an average rate.
  auto count = static_cast<float>(Arg_GetReal(args, 1));
  SetReal(result, SteamStats_SetStatAvgRate(name, count, Arg_GetReal(args, 2)));
}
STEAM_HANDLER(F_SteamGetStatInt) {
  if (!Down(result)) SetReal(result, SteamStats_GetStatInt(Arg_GetString(args, 0)));
}
STEAM_HANDLER(F_SteamGetStatFloat) {
  if (!Down(result)) SetReal(result, SteamStats_GetStatFloat(Arg_GetString(args, 0)));
}
STEAM_HANDLER(F_SteamGetStatAvgRate) {
  // Steam hands out an average-rate statistic as a plain float, so reading one needs no function
  // of its own. Only the setting side differs, because it takes two numbers.
  if (!Down(result)) SetReal(result, SteamStats_GetStatFloat(Arg_GetString(args, 0)));
}
void F_SteamResetAllStats(RValue&, CInstance*, CInstance*, int, Args) {
  // Nothing is stored in result on either path. The flag is the single difference from the next
  // handler: false here, true where the achievements are to be reset as well.
  if (Steam_IsInitialised()) SteamStats_ResetAll(false);
}
void F_SteamResetAllStatsAchievements(RValue&, CInstance*, CInstance*, int, Args) {
  if (Steam_IsInitialised()) SteamStats_ResetAll(true);
}
STEAM_HANDLER(F_SteamStatsReady) {
  if (!Down(result)) SetReal(result, SteamStats_IsReady());
}

// ---- Leaderboards ----------------------------------------------------------------

STEAM_HANDLER(F_SteamCreateLeaderboard) {
  if (Down(result)) return;
  const char* name = Arg_GetString(args, 0);
  // The second and third arguments are passed on as plain integers, with no range test in this
  // handler.
  int32_t sort = Arg_GetInt32(args, 1);
  SetReal(result, Leaderboard_Create(name, sort, Arg_GetInt32(args, 2)));
}
STEAM_HANDLER(F_SteamUploadScore) {
  if (Down(result)) return;
  const char* name = Arg_GetString(args, 0);
  // The score is the script's second argument but the callee's last. The -1 stands where the
  // buffer variants pass a buffer index, and false where the Ext variants pass their own flag: a
  // score of 500 for "Board" becomes ("Board", -1, false, 500).
  SetReal(result, Leaderboard_UploadScore(name, -1, false, Arg_GetInt32(args, 1)));
}
// Shared by the two downloads that take a range. It has no guard of its own, so callers must ask
// Down first. The kind follows Steam's numbering of leaderboard requests: 0 for the global list, 1
// for the entries around the user, 2 for friends.
void DownloadScores(RValue& result, Args args, int32_t kind) {
  const char* name = Arg_GetString(args, 0);
  int32_t start = Arg_GetInt32(args, 1);
  SetReal(result, Leaderboard_DownloadScores(name, kind, start, Arg_GetInt32(args, 2)));
}
STEAM_HANDLER(F_SteamDownloadScoresAroundUser) {
  if (!Down(result)) DownloadScores(result, args, 1);
}
STEAM_HANDLER(F_SteamDownloadScores) {
  if (!Down(result)) DownloadScores(result, args, 0);
}
STEAM_HANDLER(F_SteamDownloadFriendsScores) {
  // The range is 0 to 0 because Steam ignores it for a friends request and returns the friends'
  // entries regardless.
  if (!Down(result)) SetReal(result, Leaderboard_DownloadScores(Arg_GetString(args, 0), 2, 0, 0));
}
STEAM_HANDLER(F_SteamUploadScoreBuffer) {
  if (Down(result)) return;
  const char* name = Arg_GetString(args, 0);
  int32_t score = Arg_GetInt32(args, 1);
  // The order changes between script and callee: the buffer is the third argument but is passed
  // second, ahead of the score.
  SetReal(result, Leaderboard_UploadScore(name, Arg_GetInt32(args, 2), false, score));
}
STEAM_HANDLER(F_SteamUploadScoreExt) {
  if (Down(result)) return;
  const char* name = Arg_GetString(args, 0);
  int32_t score = Arg_GetInt32(args, 1);
  // The -1 again means that no buffer is attached; only the flag comes from the script.
  SetReal(result, Leaderboard_UploadScore(name, -1, Arg_GetBool(args, 2), score));
}
STEAM_HANDLER(F_SteamUploadScoreBufferExt) {
  if (Down(result)) return;
  const char* name = Arg_GetString(args, 0);
  int32_t score = Arg_GetInt32(args, 1);
  int32_t buffer = Arg_GetInt32(args, 2);
  // The full form, with nothing filled in: ("Board", 500, 7, true) from the script is passed on as
  // ("Board", 7, true, 500).
  SetReal(result, Leaderboard_UploadScore(name, buffer, Arg_GetBool(args, 3), score));
}
STEAM_HANDLER(F_SteamGetAppId) {
  if (!Down(result)) SetReal(result, SteamApp_GetAppID());
}
STEAM_HANDLER(F_SteamGetUserAccountId) {
  // A real is enough here, unlike for the full Steam id: a double holds any unsigned 32-bit number
  // exactly, up to 4294967295.
  if (!Down(result)) SetReal(result, SteamUser_GetAccountID());
}

// ---- Workshop items --------------------------------------------------------------

uint64_t Id(Args args, int n) { return static_cast<uint64_t>(Arg_GetInt64(args, n)); }

// An app or account id: an unsigned 32-bit number, which the integer reader
// would give as the end of the int32 range from 2^31 up. It is read whole:
// a number of the int32 range gives the word it always gave (-1 is
// 0xFFFFFFFF), one up to 2^32 - 1 is that id, and one past both names no app
// or account (0, the library's invalid id) rather than the one its low bits
// name.
uint32_t AppOrAccount(Args args, int n) {
  const int64_t id = Arg_GetInt64(args, n);
  // Worked cases: 3000000000 passes and stays itself; 4294967301, which is 2^32 + 5, gives 0 where
  // a bare cast would give 5; -2147483649 is just below the range and gives 0 too.
  return id >= INT32_MIN && id <= int64_t{UINT32_MAX} ? static_cast<uint32_t>(id) : 0u;
}

STEAM_HANDLER(F_SteamUgcDownload) {
  if (Down(result)) return;
  uint64_t handle = Id(args, 0);
  SetReal(result, SteamUGC_Download(handle, Arg_GetString(args, 1)));
}
STEAM_HANDLER(F_SteamUgcCreateItem) {
  if (Down(result)) return;
  // Read with AppOrAccount because app ids are unsigned; the second argument is an ordinary int32.
  const uint32_t app = AppOrAccount(args, 0);
  SetReal(result, SteamUGC_CreateItem(app, Arg_GetInt32(args, 1)));
}
STEAM_HANDLER(F_SteamUgcStartItemUpdate) {
  if (!Steam_IsInitialised()) return;
  const uint32_t app = AppOrAccount(args, 0);
  // The answer is the update handle that the set_item handlers and steam_ugc_submit_item_update
  // expect as their first argument. It is stored as an integer because a rounded handle would no
  // longer name the update.
  SetInt64(result, SteamUGC_StartItemUpdate(app, Id(args, 1)));
}
STEAM_HANDLER(F_SteamUgcSetItemTitle) {
  if (Down(result)) return;
  // An update handle and not an item id: it has to come from steam_ugc_start_item_update, and the
  // change takes effect only once that update is submitted.
  uint64_t handle = Id(args, 0);
  SetReal(result, SteamUGC_SetItemTitle(handle, Arg_GetString(args, 1)));
}
STEAM_HANDLER(F_SteamUgcSetItemDescription) {
  if (Down(result)) return;
  uint64_t handle = Id(args, 0);
  SetReal(result, SteamUGC_SetItemDescription(handle, Arg_GetString(args, 1)));
}
STEAM_HANDLER(F_SteamUgcSetItemVisibility) {
  if (Down(result)) return;
  uint64_t handle = Id(args, 0);
  SetReal(result, SteamUGC_SetItemVisibility(handle, Arg_GetInt32(args, 1)));
}
STEAM_HANDLER(F_SteamUgcSetItemTags) {
  // The second argument is passed as the value itself, not as converted text or a number, and is
  // left to SteamUGC_SetItemTags to take apart. The pointer is into args, so it is good only
  // during this call.
  if (!Down(result)) SetReal(result, SteamUGC_SetItemTags(Id(args, 0), &args[1]));
}
STEAM_HANDLER(F_SteamUgcSetItemContent) {
  if (Down(result)) return;
  uint64_t handle = Id(args, 0);
  SetReal(result, SteamUGC_SetItemContent(handle, Arg_GetString(args, 1)));
}
STEAM_HANDLER(F_SteamUgcSetItemPreview) {
  if (Down(result)) return;
  uint64_t handle = Id(args, 0);
  SetReal(result, SteamUGC_SetItemPreview(handle, Arg_GetString(args, 1)));
}
STEAM_HANDLER(F_SteamUgcSubmitItemUpdate) {
  if (Down(result)) return;
  uint64_t handle = Id(args, 0);
  // The last step of an update: the title, tags, content and other settings must have been made on
  // the same handle before this call.
  SetReal(result, SteamUGC_SubmitItemUpdate(handle, Arg_GetString(args, 1)));
}
STEAM_HANDLER(F_SteamUgcGetItemUpdateProgress) {
  if (Down(result)) return;
  uint64_t handle = Id(args, 0);
  SetReal(result, SteamUGC_GetItemUpdateProgress(handle, Arg_GetInt32(args, 1)));
}
STEAM_HANDLER(F_SteamUgcSubscribeItem) {
  // Takes the id of a published item, not the handle of an update.
  if (!Down(result)) SetReal(result, SteamUGC_SubscribeItem(Id(args, 0)));
}
STEAM_HANDLER(F_SteamUgcUnsubscribeItem) {
  if (!Down(result)) SetReal(result, SteamUGC_UnsubscribeItem(Id(args, 0)));
}
STEAM_HANDLER(F_SteamUgcNumSubscribedItems) {
  if (!Down(result)) SetReal(result, SteamUGC_GetNumSubscribedItems());
}
STEAM_HANDLER(F_SteamUgcGetSubscribedItems) {
  if (!Down(result)) SetReal(result, SteamUGC_GetSubscribedItems(Arg_GetInt32(args, 0)));
}
STEAM_HANDLER(F_SteamUgcGetItemInstallInfo) {
  if (Down(result)) return;
  // Also an item id, read in full 64 bits before the second argument.
  uint64_t id = Id(args, 0);
  SetReal(result, SteamUGC_GetItemInstallInfo(id, Arg_GetInt32(args, 1)));
}
STEAM_HANDLER(F_SteamUgcGetItemUpdateInfo) {
  if (Down(result)) return;
  uint64_t id = Id(args, 0);
  SetReal(result, SteamUGC_GetItemUpdateInfo(id, Arg_GetInt32(args, 1)));
}

// ---- Workshop details and queries ------------------------------------------------

STEAM_HANDLER(F_SteamUgcRequestItemDetails) {
  if (Down(result)) return;
  uint64_t id = Id(args, 0);
  // The cast wraps a negative number round to a large one: -1 becomes 4294967295. The page,
  // trend-days and cached-response arguments below are converted in the same way.
  SetReal(result, SteamUGC_RequestItemDetails(id, static_cast<uint32_t>(Arg_GetInt32(args, 1))));
}
STEAM_HANDLER(F_SteamUgcCreateQueryUser) {
  // The 64-bit guard, because success stores a query handle. The script passes that handle to the
  // query setters and finally to steam_ugc_send_query.
  if (DownInt64(result)) return;
  int32_t list = Arg_GetInt32(args, 0);
  int32_t matching = Arg_GetInt32(args, 1);
  int32_t sort = Arg_GetInt32(args, 2);
  SetInt64(result, SteamUGC_CreateQueryUser(list, matching, sort, static_cast<uint32_t>(Arg_GetInt32(args, 3))));
}
STEAM_HANDLER(F_SteamUgcCreateQueryUserEx) {
  if (DownInt64(result)) return;
  int32_t list = Arg_GetInt32(args, 0);
  int32_t matching = Arg_GetInt32(args, 1);
  int32_t sort = Arg_GetInt32(args, 2);
  auto page = static_cast<uint32_t>(Arg_GetInt32(args, 3));
  // The declarators are initialised from left to right, so the three ids are read in argument
  // order. An id outside the 32-bit ranges arrives as 0.
  const uint32_t account = AppOrAccount(args, 4), creator = AppOrAccount(args, 5), consumer = AppOrAccount(args, 6);
  SetInt64(result, SteamUGC_CreateQueryUserEx(list, matching, sort, page, account, creator, consumer));
}
STEAM_HANDLER(F_SteamUgcCreateQueryAll) {
  if (DownInt64(result)) return;
  int32_t type = Arg_GetInt32(args, 0);
  int32_t matching = Arg_GetInt32(args, 1);
  // Unlike the user query this has no list or sort argument, so the page is already the third
  // argument.
  SetInt64(result, SteamUGC_CreateQueryAll(type, matching, static_cast<uint32_t>(Arg_GetInt32(args, 2))));
}
STEAM_HANDLER(F_SteamUgcCreateQueryAllEx) {
  if (DownInt64(result)) return;
  int32_t type = Arg_GetInt32(args, 0);
  int32_t matching = Arg_GetInt32(args, 1);
  auto page = static_cast<uint32_t>(Arg_GetInt32(args, 2));
  // The short form leaves these two ids out; here the script chooses the creator and consumer apps
  // itself.
  const uint32_t creator = AppOrAccount(args, 3), consumer = AppOrAccount(args, 4);
  SetInt64(result, SteamUGC_CreateQueryAllEx(type, matching, page, creator, consumer));
}
STEAM_HANDLER(F_SteamUgcQuerySetCloudFilenameFilter) {
  if (Down(result)) return;
  uint64_t query = Id(args, 0);
  // Like the setters that follow, this changes a query that was created but not yet sent; Steam
  // does not apply settings to a query after it has been sent.
  SetReal(result, SteamUGC_QuerySetCloudFileNameFilter(query, Arg_GetString(args, 1)));
}
STEAM_HANDLER(F_SteamUgcQuerySetMatchAnyTag) {
  if (Down(result)) return;
  uint64_t query = Id(args, 0);
  // A nonzero integer counts as true, so 2 and -1 turn the setting on just as 1 does.
  SetReal(result, SteamUGC_QuerySetMatchAnyTag(query, Arg_GetInt32(args, 1) != 0));
}
STEAM_HANDLER(F_SteamUgcQuerySetSearchText) {
  if (Down(result)) return;
  uint64_t query = Id(args, 0);
  SetReal(result, SteamUGC_QuerySetSearchText(query, Arg_GetString(args, 1)));
}
STEAM_HANDLER(F_SteamUgcQuerySetRankedByTrendDays) {
  if (Down(result)) return;
  uint64_t query = Id(args, 0);
  // Trend days are unsigned for Steam, so the value is cast and not tested here.
  SetReal(result, SteamUGC_QuerySetRankedByTrendDays(query, static_cast<uint32_t>(Arg_GetInt32(args, 1))));
}
STEAM_HANDLER(F_SteamUgcQueryAddRequiredTag) {
  if (Down(result)) return;
  uint64_t query = Id(args, 0);
  SetReal(result, SteamUGC_QueryAddRequiredTag(query, Arg_GetString(args, 1)));
}
STEAM_HANDLER(F_SteamUgcQueryAddExcludedTag) {
  if (Down(result)) return;
  uint64_t query = Id(args, 0);
  // Adds one tag per call, so a script excludes several tags by calling repeatedly with the same
  // handle.
  SetReal(result, SteamUGC_QueryAddExcludedTag(query, Arg_GetString(args, 1)));
}
STEAM_HANDLER(F_SteamUgcQuerySetReturnLongDescription) {
  if (Down(result)) return;
  uint64_t query = Id(args, 0);
  SetReal(result, SteamUGC_QuerySetReturnLongDescription(query, Arg_GetInt32(args, 1) != 0));
}
STEAM_HANDLER(F_SteamUgcQuerySetReturnTotalOnly) {
  if (Down(result)) return;
  uint64_t query = Id(args, 0);
  SetReal(result, SteamUGC_QuerySetReturnTotalOnly(query, Arg_GetInt32(args, 1) != 0));
}
STEAM_HANDLER(F_SteamUgcQuerySetAllowCachedResponse) {
  if (Down(result)) return;
  uint64_t query = Id(args, 0);
  SetReal(result, SteamUGC_QuerySetAllowCachedResponse(query, static_cast<uint32_t>(Arg_GetInt32(args, 1))));
}
STEAM_HANDLER(F_SteamUgcSendQuery) {
  // Ends the setup of a query. Its items are not in this answer, since Steam delivers query
  // results asynchronously.
  if (!Down(result)) SetReal(result, SteamUGC_SendQuery(Id(args, 0)));
}

#undef STEAM_HANDLER

// One row of the registration table. The handlers index args without looking at the count they are
// given, so argCount must cover the highest index read: steam_ugc_create_query_user_ex reads up to
// args[6] and therefore declares 7.
struct Entry {
  const char* name;
  BuiltinHandler handler;
  int32_t argCount;
};

// Add new names at the end, since a row put in or taken out further up shifts the ids of the rows
// after it.
const Entry kSteamFunctions[] = {
    {"steam_activate_overlay", F_SteamActivateOverlay, 1},
    {"steam_is_overlay_enabled", F_SteamIsOverlayEnabled, 0},
    {"steam_is_overlay_activated", F_SteamIsOverlayActivated, 0},
    {"steam_get_persona_name", F_SteamGetPersonaName, 0},
    {"steam_initialised", F_SteamInitialised, 0},
    {"steam_is_cloud_enabled_for_app", F_SteamIsCloudEnabledForApp, 0},
    {"steam_is_cloud_enabled_for_account", F_SteamIsCloudEnabledForAccount, 0},
    {"steam_file_persisted", F_SteamFilePersisted, 1},
    {"steam_get_quota_total", F_SteamGetQuotaTotal, 0},
    {"steam_get_quota_free", F_SteamGetQuotaFree, 0},
    {"steam_file_write", F_SteamFileWrite, 3},
    {"steam_file_write_file", F_SteamFileWriteFile, 2},
    {"steam_file_read", F_SteamFileRead, 1},
    {"steam_file_delete", F_SteamFileDelete, 1},
    {"steam_file_exists", F_SteamFileExists, 1},
    {"steam_file_size", F_SteamFileSize, 1},
    {"steam_file_share", F_SteamFileShare, 1},
    {"steam_publish_workshop_file", F_SteamPublishWorkshopFile, 4},
    {"steam_is_screenshot_requested", F_SteamIsScreenshotRequested, 0},
    {"steam_send_screenshot", F_SteamSendScreenshot, 3},
    {"steam_is_user_logged_on", F_SteamIsUserLoggedOn, 0},
    {"steam_get_user_steam_id", F_SteamGetUserSteamId, 0},
    {"steam_current_game_language", F_SteamCurrentGameLanguage, 1},
    {"steam_available_languages", F_SteamAvailableLanguages, 1},
    {"steam_activate_overlay_browser", F_SteamActivateOverlayBrowser, 1},
    {"steam_activate_overlay_user", F_SteamActivateOverlayUser, 2},
    {"steam_activate_overlay_store", F_SteamActivateOverlayStore, 1},
    {"steam_get_user_persona_name", F_SteamGetUserPersonaName, 1},
    {"steam_set_achievement", F_SteamSetAchievement, 1},
    {"steam_get_achievement", F_SteamGetAchievement, 1},
    {"steam_clear_achievement", F_SteamClearAchievement, 1},
    {"steam_set_stat_int", F_SteamSetStatInt, 2},
    {"steam_set_stat_float", F_SteamSetStatFloat, 2},
    {"steam_set_stat_avg_rate", F_SteamSetStatAvgRate, 3},
    {"steam_get_stat_int", F_SteamGetStatInt, 1},
    {"steam_get_stat_float", F_SteamGetStatFloat, 1},
    {"steam_get_stat_avg_rate", F_SteamGetStatAvgRate, 1},
    {"steam_reset_all_stats", F_SteamResetAllStats, 0},
    {"steam_reset_all_stats_achievements", F_SteamResetAllStatsAchievements, 0},
    {"steam_stats_ready", F_SteamStatsReady, 0},
    {"steam_create_leaderboard", F_SteamCreateLeaderboard, 3},
    {"steam_upload_score", F_SteamUploadScore, 2},
    {"steam_download_scores_around_user", F_SteamDownloadScoresAroundUser, 3},
    {"steam_download_scores", F_SteamDownloadScores, 3},
    {"steam_download_friends_scores", F_SteamDownloadFriendsScores, 1},
    {"steam_upload_score_buffer", F_SteamUploadScoreBuffer, 3},
    {"steam_upload_score_ext", F_SteamUploadScoreExt, 3},
    {"steam_upload_score_buffer_ext", F_SteamUploadScoreBufferExt, 4},
    {"steam_get_app_id", F_SteamGetAppId, 0},
    {"steam_get_user_account_id", F_SteamGetUserAccountId, 0},
    {"steam_ugc_download", F_SteamUgcDownload, 2},
    {"steam_ugc_create_item", F_SteamUgcCreateItem, 2},
    {"steam_ugc_start_item_update", F_SteamUgcStartItemUpdate, 2},
    {"steam_ugc_set_item_title", F_SteamUgcSetItemTitle, 2},
    {"steam_ugc_set_item_description", F_SteamUgcSetItemDescription, 2},
    {"steam_ugc_set_item_visibility", F_SteamUgcSetItemVisibility, 2},
    {"steam_ugc_set_item_tags", F_SteamUgcSetItemTags, 2},
    {"steam_ugc_set_item_content", F_SteamUgcSetItemContent, 2},
    {"steam_ugc_set_item_preview", F_SteamUgcSetItemPreview, 2},
    {"steam_ugc_submit_item_update", F_SteamUgcSubmitItemUpdate, 2},
    {"steam_ugc_get_item_update_progress", F_SteamUgcGetItemUpdateProgress, 2},
    {"steam_ugc_subscribe_item", F_SteamUgcSubscribeItem, 1},
    {"steam_ugc_unsubscribe_item", F_SteamUgcUnsubscribeItem, 1},
    {"steam_ugc_num_subscribed_items", F_SteamUgcNumSubscribedItems, 0},
    {"steam_ugc_get_subscribed_items", F_SteamUgcGetSubscribedItems, 1},
    {"steam_ugc_get_item_install_info", F_SteamUgcGetItemInstallInfo, 2},
    {"steam_ugc_get_item_update_info", F_SteamUgcGetItemUpdateInfo, 2},
    {"steam_ugc_request_item_details", F_SteamUgcRequestItemDetails, 2},
    {"steam_ugc_create_query_user", F_SteamUgcCreateQueryUser, 4},
    {"steam_ugc_create_query_user_ex", F_SteamUgcCreateQueryUserEx, 7},
    {"steam_ugc_create_query_all", F_SteamUgcCreateQueryAll, 3},
    {"steam_ugc_create_query_all_ex", F_SteamUgcCreateQueryAllEx, 5},
    {"steam_ugc_query_set_cloud_filename_filter", F_SteamUgcQuerySetCloudFilenameFilter, 2},
    {"steam_ugc_query_set_match_any_tag", F_SteamUgcQuerySetMatchAnyTag, 2},
    {"steam_ugc_query_set_search_text", F_SteamUgcQuerySetSearchText, 2},
    {"steam_ugc_query_set_ranked_by_trend_days", F_SteamUgcQuerySetRankedByTrendDays, 2},
    {"steam_ugc_query_add_required_tag", F_SteamUgcQueryAddRequiredTag, 2},
    {"steam_ugc_query_add_excluded_tag", F_SteamUgcQueryAddExcludedTag, 2},
    {"steam_ugc_query_set_return_long_description", F_SteamUgcQuerySetReturnLongDescription, 2},
    {"steam_ugc_query_set_return_total_only", F_SteamUgcQuerySetReturnTotalOnly, 2},
    {"steam_ugc_query_set_allow_cached_response", F_SteamUgcQuerySetAllowCachedResponse, 2},
    {"steam_ugc_send_query", F_SteamUgcSendQuery, 1},
};

}  // namespace

void Steam_RegisterFunctions() {
  // The result of the start is not looked at: the names are registered even when Steam is absent,
  // and scripts that use them then get the not-started answers.
  Steam_Init();
  for (const Entry& e : kSteamFunctions) Function_Add(e.name, e.handler, e.argCount, -1);
}

// Taken from the table itself, so the count follows when rows are added.
int32_t Steam_FunctionCount() { return static_cast<int32_t>(std::size(kSteamFunctions)); }
