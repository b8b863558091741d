// Workshop items: creation, updates, subscriptions, install state, UGC
// downloads and the allow-list of install folders (see Steam_UGC.h).
#include "Steam/Steam_UGC.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Base/Console.h"
#include "Function/Function_Data_Structures.h"
#include "IO/LoadSave.h"
#include "Javascript/RefArray.h"
#include "Platform/MemoryManager.h"
#include "Steam/Steam_UGCInternal.h"
#include "Support/Paths.h"

using namespace steamugc;

namespace {

// Item state bits of the library.
constexpr uint32_t kStateLegacy = 2;
constexpr uint32_t kStateInstalled = 4;
constexpr uint32_t kStateNeedsUpdate = 8;
constexpr uint32_t kStateDownloading = 16;
constexpr uint32_t kStateDownloadPending = 32;

// Turns one state bit into the 1.0 or 0.0 a map entry holds. State 12 is 8 + 4, so the
// needs-update and installed bits give 1.0 and the downloading bit (16) gives 0.0.
inline double Bit(uint32_t state, uint32_t bit) { return (state & bit) != 0 ? 1.0 : 0.0; }

// Posts a map of (key, number or text) pairs plus int64 entries as event 69;
// an answer in the place its request took (see ResultHandler).
struct EventMap {
  int32_t map;
  // Ids and handles go in separately because the map's plain numbers are doubles, which hold whole
  // numbers exactly only up to 2^53. The cast keeps all 64 bits, so a value from 2^63 up shows as
  // negative.
  void Int64(const char* key, uint64_t value) { DSMap_AddInt64(map, key, static_cast<int64_t>(value)); }
  // The default place of 0 is what the library callbacks use, as they answer no request.
  void Post(uint64_t place = 0) { Async_PostEventAt(map, kSteamEvent, place); }
};

// Splits a path into its components, dropping empty and "." ones; false at
// a ".." component.
bool Components(const char* path, std::vector<std::string>* parts) {
  std::string part;
  for (const char* p = path;; ++p) {
    // The closing zero counts as one more separator, so the last component is checked and stored
    // before the return. "/a//./b" gives "a" and "b". A backslash separates too, so "a\..\b" is
    // refused just like "a/../b".
    if (*p == '/' || *p == '\\' || *p == 0) {
      // A ".." is refused, not resolved. The test is on the whole component, so a name such as
      // "..a" passes. Components found earlier are already in the list, so callers must ignore it
      // on false.
      if (part == "..") return false;
      if (!part.empty() && part != ".") parts->push_back(part);
      part.clear();
      if (*p == 0) return true;
    } else {
      part += *p;
    }
  }
}

// Writes the components with single slashes: "a" and "b" give "a/b", or "/a/b" with the leading
// slash. When the result does not fit, false comes back and `out` is left unwritten.
bool Join(const std::vector<std::string>& parts, bool leadingSlash, char* out, size_t capacity) {
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0 || leadingSlash) text += '/';
    text += parts[i];
  }
  // The 1 is for the zero byte: three characters fit a capacity of 4, four do not.
  if (text.size() + 1 > capacity) return false;
  memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

// The allow-list step for a folder the library reported into a text of
// `capacity` bytes. A folder that fills its text may have been cut short, and
// a cut folder can name the item's parent: it is not added.
void AllowFolder(const char* reported, size_t capacity, bool legacy) {
  // With a 512-byte text, a name of 511 characters fills it and is refused; 510 characters is the
  // longest accepted.
  if (strlen(reported) + 1 >= capacity) {
    ReleaseConsole.Output("Workshop item folder not added to whitelist (its name may be cut short): %s\n", reported);
    return;
  }
  // For a legacy item the reported text is reduced to its directory, and that is what gets
  // allowed. The block belongs to this function and is freed at the end.
  char* dir = legacy ? Filename_GetDir(reported) : nullptr;
  const char* folder = legacy ? dir : reported;
  char normal[FILE_PATH_MAX];
  if (!SteamUGC_NormaliseFolder(folder, normal, sizeof(normal))) {
    ReleaseConsole.Output("Workshop item folder not added to whitelist (not a plain absolute path): %s\n", folder);
  } else if (!AllowedPaths_MatchPrefix(AllowedPaths, normal)) {
    // Reached only when no listed prefix covers the folder, so reporting the same item again does
    // not make the list grow.
    ReleaseConsole.Output("Adding Workshop Item to whitelist: %s\n", normal);
    AllowedPaths_Add(&AllowedPaths, normal, true);
  }
  // Freed last, because `folder` may point into it and the console line above still prints it.
  if (dir != nullptr) MemFree(dir);
}

// ---- Call-result handlers -------------------------------------------------------

class CUGCDownloadResultHandler : public ResultHandler<CUGCDownloadResultHandler, RemoteStorageDownloadUGCResult_t> {
 public:
  CUGCDownloadResultHandler(int32_t id, const char* destination) : ResultHandler(id) {
    // Keeps the destination as the script wrote it, not the full path in the save area, so the
    // event gives back the name the script knows. snprintf cuts a longer text and still ends it
    // with a zero.
    snprintf(destination_, sizeof(destination_), "%s", destination);
  }
  void Report(RemoteStorageDownloadUGCResult_t* r, bool ioFailure) {
    // The first argument is the number of entries that follow, and each entry is a key, a number
    // and a text, with a null text where the number counts. Adding an entry means raising the
    // count as well.
    EventMap e{DSMap_CreateFromArgs(5, "id", static_cast<double>(requestId), nullptr, "event_type", 0.0, "ugc_download",
                                    "result", static_cast<double>(ResultCode(r->result, ioFailure)), nullptr,
                                    "original_filename", 0.0, ioFailure ? "" : FieldText(r->fileName).c_str(), "dest_filename", 0.0,
                                    destination_)};
    // After an I/O failure the handle is reported as 0 instead of being taken from the result.
    e.Int64("ugc_handle", ioFailure ? 0 : r->file);
    e.Post(place);
  }

 private:
  char destination_[1024];
};

class CCreateItemResultHandler : public ResultHandler<CCreateItemResultHandler, CreateItemResult_t> {
 public:
  using ResultHandler::ResultHandler;
  void Report(CreateItemResult_t* r, bool ioFailure) {
    // The whole && is the condition, so an I/O failure reports 0.0 without reading the flag.
    double legal = !ioFailure && r->userNeedsToAcceptWorkshopLegalAgreement ? 1.0 : 0.0;
    EventMap e{DSMap_CreateFromArgs(4, "id", static_cast<double>(requestId), nullptr, "event_type", 0.0,
                                    "ugc_create_item", "result", static_cast<double>(ResultCode(r->result, ioFailure)),
                                    nullptr, "legal_agreement_required", legal, nullptr)};
    // The new item's id reaches the script only here; SteamUGC_CreateItem returns before the id is
    // known. The script needs it to start an update of the item.
    e.Int64("published_file_id", ioFailure ? 0 : r->publishedFileId);
    e.Post(place);
  }
};

class CSubmitItemUpdateResultHandler : public ResultHandler<CSubmitItemUpdateResultHandler, SubmitItemUpdateResult_t> {
 public:
  using ResultHandler::ResultHandler;
  void Report(SubmitItemUpdateResult_t* r, bool ioFailure) {
    double legal = !ioFailure && r->userNeedsToAcceptWorkshopLegalAgreement ? 1.0 : 0.0;
    // This answer carries no item id, so a script that has several updates running must tell them
    // apart by "id", the request number.
    EventMap e{DSMap_CreateFromArgs(4, "id", static_cast<double>(requestId), nullptr, "event_type", 0.0,
                                    "ugc_update_item", "result", static_cast<double>(ResultCode(r->result, ioFailure)),
                                    nullptr, "legal_agreement_required", legal, nullptr)};
    e.Post(place);
  }
};

class CSubscribeItemResultHandler
    : public ResultHandler<CSubscribeItemResultHandler, RemoteStorageSubscribePublishedFileResult_t> {
 public:
  using ResultHandler::ResultHandler;
  void Report(RemoteStorageSubscribePublishedFileResult_t* r, bool ioFailure) {
    EventMap e{DSMap_CreateFromArgs(3, "id", static_cast<double>(requestId), nullptr, "event_type", 0.0,
                                    "ugc_subscribe_item", "result",
                                    static_cast<double>(ResultCode(r->result, ioFailure)), nullptr)};
    // Names the item beside the request number; 0 stands for an answer lost to an I/O failure.
    e.Int64("published_file_id", ioFailure ? 0 : r->publishedFileId);
    e.Post(place);
  }
};

class CUnsubscribeItemResultHandler
    : public ResultHandler<CUnsubscribeItemResultHandler, RemoteStorageUnsubscribePublishedFileResult_t> {
 public:
  using ResultHandler::ResultHandler;
  void Report(RemoteStorageUnsubscribePublishedFileResult_t* r, bool ioFailure) {
    // The same entries as the subscribe answer; "event_type" is what tells the two apart.
    EventMap e{DSMap_CreateFromArgs(3, "id", static_cast<double>(requestId), nullptr, "event_type", 0.0,
                                    "ugc_unsubscribe_item", "result",
                                    static_cast<double>(ResultCode(r->result, ioFailure)), nullptr)};
    e.Int64("published_file_id", ioFailure ? 0 : r->publishedFileId);
    e.Post(place);
  }
};

// ---- Library callbacks -------------------------------------------------------------

class CUGCCallbacks {
 public:
  // Each callback member is tied to this object, so the object has to live as long as events may
  // arrive. Creating and deleting it is how the start and stop switch them on and off.
  CUGCCallbacks()
      : subscribed(this, &CUGCCallbacks::OnSubscribed),
        unsubscribed(this, &CUGCCallbacks::OnUnsubscribed),
        installed(this, &CUGCCallbacks::OnInstalled) {}

  void OnSubscribed(RemoteStoragePublishedFileSubscribed_t* e) {
    // Events about another app's items are dropped here, before anything is logged or posted. The
    // other two callbacks start with the same test.
    if (e->appId != OwnAppId()) return;
    ReleaseConsole.Output("Steam UGC - an item was subscribed (%ld)\n", static_cast<long>(e->publishedFileId));
    EventMap m{DSMap_CreateFromArgs(1, "event_type", 0.0, "ugc_item_subscribed")};
    m.Int64("published_file_id", e->publishedFileId);
    m.Post();
  }
  void OnUnsubscribed(RemoteStoragePublishedFileUnsubscribed_t* e) {
    if (e->appId != OwnAppId()) return;
    ReleaseConsole.Output("Steam UGC - an item was unsubscribed (%ld)\n", static_cast<long>(e->publishedFileId));
    EventMap m{DSMap_CreateFromArgs(1, "event_type", 0.0, "ugc_item_unsubscribed")};
    m.Int64("published_file_id", e->publishedFileId);
    m.Post();
  }
  void OnInstalled(ItemInstalled_t* e) {
    if (e->appId != OwnAppId()) return;
    ReleaseConsole.Output("SteamUGC - an item was installed (%x)\n", static_cast<uint32_t>(e->publishedFileId));
    // Done before the event is posted, so the folder has been through the allow-list step by the
    // time the script hears of the item.
    SteamUGC_AllowItemFolder(e->publishedFileId);
    EventMap m{DSMap_CreateFromArgs(1, "event_type", 0.0, "ugc_item_installed")};
    m.Int64("published_file_id", e->publishedFileId);
    m.Post();
  }

  CCallback<CUGCCallbacks, RemoteStoragePublishedFileSubscribed_t> subscribed;
  CCallback<CUGCCallbacks, RemoteStoragePublishedFileUnsubscribed_t> unsubscribed;
  CCallback<CUGCCallbacks, ItemInstalled_t> installed;
};
CUGCCallbacks* g_callbacks = nullptr;

// Maps a script's file or folder name into the save area, else the bundle.
bool MapDirectory(const char* name, char* path) {
  // The save area wins when both places hold the directory. The second try overwrites `path`, so
  // its content means something only when the answer is true.
  if (File_SavePath(path, name) >= 0 && Directory_Exists(path)) return true;
  return File_BundlePath(path, name) >= 0 && Directory_Exists(path);
}
bool MapFile(const char* name, char* path) {
  // Existence decides the place before the path is built: a file found in the save area is not
  // looked for in the bundle, even if building its path fails.
  if (File_ExistsSave(name)) return File_SavePath(path, name) >= 0;
  if (File_ExistsBundle(name)) return File_BundlePath(path, name) >= 0;
  return false;
}

}  // namespace

// ---- Paths ------------------------------------------------------------------------

bool SteamUGC_NormaliseFolder(const char* folder, char* out, size_t capacity) {
  // Only a path that starts with a slash or backslash counts as absolute here, so "C:\mods" is
  // refused. "/mods//./42/" becomes "/mods/42", and "/" alone is refused because it has no
  // components.
  if (folder == nullptr || (folder[0] != '/' && folder[0] != '\\')) return false;
  std::vector<std::string> parts;
  if (!Components(folder, &parts) || parts.empty()) return false;
  return Join(parts, true, out, capacity);
}

bool SteamUGC_NormaliseDestination(const char* name, char* out, size_t capacity) {
  if (name == nullptr) return false;
  std::vector<std::string> parts;
  if (!Components(name, &parts) || parts.empty()) return false;
  // No leading slash is written, so "/maps/a.dat" becomes "maps/a.dat", a name that can be put
  // behind the save area's path.
  return Join(parts, false, out, capacity);
}

const char* SteamUGC_UpdateStatusName(int32_t status) {
  static const char* const kNames[] = {"Invalid",          "PreparingConfig",      "PreparingContent",
                                       "UploadingContent", "UploadingPreviewFile", "CommittingChanges"};
  // The names stand in the order of the library's status values, so the value is the index: 3
  // gives "UploadingContent". A value outside 0 to 5 gives "unknown" instead of reading past the
  // table.
  return status >= 0 && status < 6 ? kNames[status] : "unknown";
}

// ---- Start and stop ---------------------------------------------------------------

void Steam_UGC_Init() {
  // Made before the interface test below, so the callbacks exist even when the start stops early
  // at a missing UGC interface.
  if (g_callbacks == nullptr) g_callbacks = new CUGCCallbacks;
  if (User() != nullptr && User()->BLoggedOn())
    ReleaseConsole.Output("Logged in steam user id %ld\n", static_cast<long>(User()->GetSteamID()));
  if (UGC() == nullptr) {
    ReleaseConsole.Output("SteamUGC is NULL, stopping init\n");
    return;
  }
  uint32_t n = UGC()->GetNumSubscribedItems();
  ReleaseConsole.Output("Found %d subscribed items\n", static_cast<int>(n));
  if (n == 0) return;
  // The vector is sized from the first call, and the library is told that size so that it does not
  // write past the end.
  std::vector<PublishedFileId_t> ids(n);
  uint32_t got = UGC()->GetSubscribedItems(ids.data(), n);
  // Items installed in an earlier run need not raise an install event in this one, so their
  // folders are allowed here. The loop stops at the smaller count: with room for 5, an answer of 3
  // uses 3 and an answer of 7 uses 5.
  for (uint32_t i = 0; i < got && i < n; ++i) SteamUGC_AllowItemFolder(ids[i]);
}

void Steam_UGC_Shutdown() {
  // Deleting null does nothing, so a stop without a start, or a second stop, is harmless.
  delete g_callbacks;  // each callback unregisters itself when registered
  g_callbacks = nullptr;
}

void SteamUGC_AllowItemFolder(uint64_t publishedFileId) {
  ISteamUGC* ugc = UGC();
  if (ugc == nullptr) return;
  uint32_t state = ugc->GetItemState(publishedFileId);
  uint64_t size = 0;
  uint32_t stamp = 0;
  char folder[1024] = {0};
  // An item without install information has no folder to allow, so nothing is added for it.
  if (!ugc->GetItemInstallInfo(publishedFileId, &size, folder, sizeof(folder), &stamp)) return;
  // AllowFolder measures the text with strlen, so it must end inside the buffer whatever the call
  // wrote.
  folder[sizeof(folder) - 1] = 0;
  AllowFolder(folder, sizeof(folder), (state & kStateLegacy) != 0);
}

// ---- Items ------------------------------------------------------------------------

int32_t SteamUGC_Download(uint64_t ugcHandle, const char* destination) {
  ISteamRemoteStorage* storage = Storage();
  if (storage == nullptr || destination == nullptr) return -1;
  // As long a name as the game's own file functions take (a 1 KB text cut
  // longer names the save area holds and refused them as outside it).
  char normal[FILE_PATH_MAX];
  if (!SteamUGC_NormaliseDestination(destination, normal, sizeof(normal))) {
    ReleaseConsole.Output("steam_ugc_download: destination \"%s\" refused: it must name a file inside the save area\n",
                          destination);
    return -1;
  }
  // `normal` has neither a leading slash nor a ".." component, so the joined text names something
  // below the save area's path.
  const std::string path = std::string(GetSavePrePend()) + normal;
  auto* handler = new CUGCDownloadResultHandler(Request_NextId(), destination);
  // The call is sent here and its answer goes to the handler, which passes into Await's care;
  // nothing in this function frees it. The other requests that report by event end in the same
  // way.
  return Await(handler, storage->UGCDownloadToLocation(ugcHandle, path.c_str(), 0));
}

// The return value stands for the request, with -1 when the interface is missing. The outcome
// follows as a "ugc_create_item" event.
int32_t SteamUGC_CreateItem(uint32_t consumerAppId, int32_t fileType) {
  if (UGC() == nullptr) return -1;
  auto* handler = new CCreateItemResultHandler(Request_NextId());
  return Await(handler, UGC()->CreateItem(consumerAppId, fileType));
}

int64_t SteamUGC_StartItemUpdate(uint32_t appId, uint64_t publishedFileId) {
  if (UGC() == nullptr) return 0;
  // The update handle is passed out as a signed number with the same bits, and the setters take it
  // back as unsigned. 0 stands for no update. Changes made through the setters gather under this
  // handle until SteamUGC_SubmitItemUpdate sends them.
  return static_cast<int64_t>(UGC()->StartItemUpdate(appId, publishedFileId));
}

// An answer of 1 means the title was taken into the update, not that the Workshop shows it yet.
// The description and visibility setters answer likewise.
int32_t SteamUGC_SetItemTitle(uint64_t updateHandle, const char* title) {
  return UGC() != nullptr && UGC()->SetItemTitle(updateHandle, title) ? 1 : 0;
}

int32_t SteamUGC_SetItemDescription(uint64_t updateHandle, const char* description) {
  return UGC() != nullptr && UGC()->SetItemDescription(updateHandle, description) ? 1 : 0;
}

int32_t SteamUGC_SetItemVisibility(uint64_t updateHandle, int32_t visibility) {
  return UGC() != nullptr && UGC()->SetItemVisibility(updateHandle, visibility) ? 1 : 0;
}

int32_t SteamUGC_SetItemTags(uint64_t updateHandle, const RValue* tags) {
  if (UGC() == nullptr || tags == nullptr || RValue_Kind(tags) != VALUE_ARRAY) return 0;
  const RefArray* array = tags->pRefArray;
  if (array == nullptr || array->rowCount < 1 || array->rows == nullptr) return 0;
  std::vector<const char*> texts;
  // Tags are read from the first row only; further rows of a two-dimensional array are ignored.
  const ArrayRow& row = array->rows[0];
  for (int32_t i = 0; i < row.length; ++i) {
    // Entries that are not strings are skipped, so an array of "map", 5 and "hard" gives two tags.
    if (RValue_Kind(&row.items[i]) != VALUE_STRING) continue;
    const char* text = RValue_StringText(&row.items[i]);
    texts.push_back(text != nullptr ? text : "");
  }
  // An array without a string in it answers 0 and leaves the update's tags alone; it does not
  // clear them.
  if (texts.empty()) return 0;
  SteamParamStringArray_t list;
  // The list borrows the vector's storage, and the vector borrows the texts of the script's array,
  // so neither may change before the call below returns.
  list.strings = texts.data();
  list.count = static_cast<int32_t>(texts.size());
  return UGC()->SetItemTags(updateHandle, &list) ? 1 : 0;
}

int32_t SteamUGC_SetItemContent(uint64_t updateHandle, const char* directory) {
  if (UGC() == nullptr || directory == nullptr) return 0;
  char path[FILE_PATH_MAX];
  // A script's name is relative to the save area or the bundle, while the library is given the
  // full path, so the directory must exist in one of the two.
  if (!MapDirectory(directory, path)) {
    ReleaseConsole.Output("ERROR:failed to find content directory %s\n", directory);
    return 0;
  }
  ReleaseConsole.Output("Found content directory: %s\n", path);
  bool ok = UGC()->SetItemContent(updateHandle, path);
  ReleaseConsole.Output("SetItemContent result=%d\n", ok ? 1 : 0);
  return ok ? 1 : 0;
}

int32_t SteamUGC_SetItemPreview(uint64_t updateHandle, const char* file) {
  if (UGC() == nullptr || file == nullptr) return 0;
  char path[FILE_PATH_MAX];
  // Works like the content setter, but for a single file, which must already exist in the save
  // area or the bundle.
  if (!MapFile(file, path)) {
    ReleaseConsole.Output("ERROR:failed to find preview file %s\n", file);
    return 0;
  }
  ReleaseConsole.Output("found preview file: %s\n", path);
  bool ok = UGC()->SetItemPreview(updateHandle, path);
  ReleaseConsole.Output("SetItemPreview result=%d\n", ok ? 1 : 0);
  return ok ? 1 : 0;
}

// Sends the changes gathered under the handle. The result comes as a "ugc_update_item" event, and
// SteamUGC_GetItemUpdateProgress can be asked in the meantime.
int32_t SteamUGC_SubmitItemUpdate(uint64_t updateHandle, const char* changeNote) {
  if (UGC() == nullptr) return -1;
  auto* handler = new CSubmitItemUpdateResultHandler(Request_NextId());
  return Await(handler, UGC()->SubmitItemUpdate(updateHandle, changeNote));
}

int32_t SteamUGC_GetItemUpdateProgress(uint64_t updateHandle, int32_t map) {
  if (UGC() == nullptr) return 0;
  uint64_t processed = 0, total = 0;
  int32_t status = static_cast<int32_t>(UGC()->GetItemUpdateProgress(updateHandle, &processed, &total));
  // A negative map means the caller wants no details. Otherwise the map is emptied first, so no
  // key from an earlier query is left behind.
  if (map >= 0) {
    DSMap_Clear(map);
    DSMap_AddReal(map, "status_code", status);
    DSMap_AddString(map, "status_string", SteamUGC_UpdateStatusName(status));
    // Byte counts are stored as doubles, which stay exact up to 2^53 bytes.
    DSMap_AddReal(map, "bytes_processed", static_cast<double>(processed));
    DSMap_AddReal(map, "bytes_total", static_cast<double>(total));
  }
  // Answers 1 whenever the interface exists, even for status 0; the state of the update itself is
  // told by "status_code".
  return 1;
}

// Only asks for the subscription. Its answer is a "ugc_subscribe_item" event, while the installed
// files are announced separately by OnInstalled.
int32_t SteamUGC_SubscribeItem(uint64_t publishedFileId) {
  if (UGC() == nullptr) return -1;
  auto* handler = new CSubscribeItemResultHandler(Request_NextId());
  return Await(handler, UGC()->SubscribeItem(publishedFileId));
}

int32_t SteamUGC_UnsubscribeItem(uint64_t publishedFileId) {
  if (UGC() == nullptr) return -1;
  auto* handler = new CUnsubscribeItemResultHandler(Request_NextId());
  return Await(handler, UGC()->UnsubscribeItem(publishedFileId));
}

int32_t SteamUGC_GetNumSubscribedItems() {
  return UGC() != nullptr ? static_cast<int32_t>(UGC()->GetNumSubscribedItems()) : 0;
}

int32_t SteamUGC_GetSubscribedItems(int32_t list) {
  if (UGC() == nullptr) return 0;
  uint32_t n = UGC()->GetNumSubscribedItems();
  if (list < 0) return 0;
  // Emptied before the count is tested, so a user without subscriptions gets an empty list and not
  // the ids of an earlier call.
  DSList_Clear(list);
  if (n == 0) return 0;
  std::vector<PublishedFileId_t> ids(n);
  uint32_t got = UGC()->GetSubscribedItems(ids.data(), n);
  // Keeps the loop inside the vector should the library report more ids than there was room for,
  // and makes the returned count match the list.
  if (got > n) got = n;
  // Added as 64-bit integers, since an id turned into a double could lose its last digits.
  for (uint32_t i = 0; i < got; ++i) DSList_AddInt64(list, static_cast<int64_t>(ids[i]));
  return static_cast<int32_t>(got);
}

int32_t SteamUGC_GetItemInstallInfo(uint64_t publishedFileId, int32_t map) {
  ISteamUGC* ugc = UGC();
  if (ugc == nullptr) return 0;
  uint32_t state = ugc->GetItemState(publishedFileId);
  uint64_t size = 0;
  uint32_t stamp = 0;
  char folder[512] = {0};
  // The library's answer decides everything below: on failure a given map is left empty, no folder
  // is allowed and the result is 0.
  bool ok = ugc->GetItemInstallInfo(publishedFileId, &size, folder, sizeof(folder), &stamp);
  folder[sizeof(folder) - 1] = 0;
  if (map >= 0) {
    DSMap_Clear(map);
    if (ok) {
      DSMap_AddReal(map, "size_on_disk", static_cast<double>(size));
      DSMap_AddReal(map, "legacy_item", Bit(state, kStateLegacy));
      DSMap_AddString(map, "folder", folder);
    }
  }
  // Runs with or without a map, so asking about an installed item also puts its folder through the
  // allow-list step. The buffer size passed on is this function's 512, which sets the length at
  // which a name counts as cut.
  if (ok) AllowFolder(folder, sizeof(folder), (state & kStateLegacy) != 0);
  return ok ? 1 : 0;
}

int32_t SteamUGC_GetItemUpdateInfo(uint64_t publishedFileId, int32_t map) {
  ISteamUGC* ugc = UGC();
  if (ugc == nullptr) return 0;
  uint64_t downloaded = 0, total = 0;
  // This call alone decides between success and failure. The state bits are read either way but
  // reach the map only when it succeeded.
  bool ok = ugc->GetItemDownloadInfo(publishedFileId, &downloaded, &total);
  uint32_t state = ugc->GetItemState(publishedFileId);
  if (map >= 0) {
    DSMap_Clear(map);
    if (ok) {
      // The flags are independent bits, so several can be set together: state 40 is 32 + 8 and
      // gives 1.0 for "needs_update" and "is_download_pending" and 0.0 for the other three.
      DSMap_AddReal(map, "needs_update", Bit(state, kStateNeedsUpdate));
      DSMap_AddReal(map, "is_downloading", Bit(state, kStateDownloading));
      DSMap_AddReal(map, "bytes_downloaded", static_cast<double>(downloaded));
      DSMap_AddReal(map, "bytes_total", static_cast<double>(total));
      DSMap_AddReal(map, "is_legacy", Bit(state, kStateLegacy));
      DSMap_AddReal(map, "is_download_pending", Bit(state, kStateDownloadPending));
      DSMap_AddReal(map, "is_installed", Bit(state, kStateInstalled));
    }
  }
  return ok ? 1 : 0;
}
