// Screenshots, overlay and user information of the Steam link (see
// Steam_Friends.h).
#include "Steam/Steam_Friends.h"

#include "Base/Console.h"
#include "Function/Function_Data_Structures.h"
#include "IO/LoadSave.h"
#include "IO/Linux/LoadSave_Request.h"
#include "Steam/Steam_Main.h"

namespace {

// Answers the game's polls about screenshots, the overlay and the user, and opens overlay pages.
// Two heap objects listen for Steam's notices and turn them into flags, which the query functions
// read later. The Init functions create these listeners and the Shutdown functions delete them;
// outside that span both flags read as 0. The remaining functions go straight to the Steam
// interfaces.
constexpr int32_t kSteamEvent = 69;

const char* const kOverlayDialogs[] = {"Friends", "Community", "Players", "Settings", "OfficialGameGroup",
                                       "Achievements"};

class ScreenshotCallbacks {
 public:
  // A flag, not a count: several requests before the next poll collapse into one.
  void OnRequested(ScreenshotRequested_t*) { requested = 1; }

  // Registers with this object's address during construction, so the object must stay in place
  // until it is deleted.
  CCallback<ScreenshotCallbacks, ScreenshotRequested_t> callback{this, &ScreenshotCallbacks::OnRequested};
  uint8_t requested = 0;
};

class CSteamFriendsCallbacks {
 public:
  void OnOverlay(GameOverlayActivated_t* event) {
    active = event->active;
    ReleaseConsole.Output(active != 0 ? "Steam overlay now active\n" : "Steam overlay now inactive\n");
  }

  CCallback<CSteamFriendsCallbacks, GameOverlayActivated_t> callback{this, &CSteamFriendsCallbacks::OnOverlay};
  uint8_t active = 0;
};

ScreenshotCallbacks* g_Screenshots = nullptr;
CSteamFriendsCallbacks* g_Friends = nullptr;

// One null test on the answer covers both a missing interface table and a missing friends
// interface.
ISteamFriends* Friends() { return g_SteamInterfaces != nullptr ? g_SteamInterfaces->friends : nullptr; }

}  // namespace

void Steam_Screenshots_Init() {
  g_Screenshots = new ScreenshotCallbacks();
  // Hooking makes Steam report the key instead of taking the picture itself, so the listener is
  // created first.
  g_SteamInterfaces->screenshots->HookScreenshots(true);
}

void Steam_Screenshots_Shutdown() {
  delete g_Screenshots;  // its callback unregisters when registered
  g_Screenshots = nullptr;
}

void Steam_Friends_Init() { g_Friends = new CSteamFriendsCallbacks(); }

void Steam_Friends_Shutdown() {
  delete g_Friends;
  g_Friends = nullptr;
}

// Reading consumes the request: the first poll after a notice gives 1, the next gives 0.
int32_t SteamScreenshot_IsRequested() {
  if (g_Screenshots == nullptr || g_Screenshots->requested == 0) return 0;
  g_Screenshots->requested = 0;
  return 1;
}

int64_t SteamScreenshot_Send(const char* fileName, int32_t width, int32_t height) {
  char path[FILE_PATH_MAX];
  // The save area wins when both places hold a file of this name.
  if (File_ExistsSave(fileName)) {
    File_SavePath(path, fileName);
  } else if (File_ExistsBundle(fileName)) {
    File_BundlePath(path, fileName);
  } else {
    ReleaseConsole.Output("steam_send_screenshot: failed to find file %s\n", fileName);
    return -1;
  }
  return g_SteamInterfaces->screenshots->AddScreenshotToLibrary(path, nullptr, width, height);
}

int32_t SteamOverlay_IsEnabled() {
  ISteamUtils* utils = g_SteamInterfaces != nullptr ? g_SteamInterfaces->utils : nullptr;
  return utils != nullptr && utils->IsOverlayEnabled() ? 1 : 0;
}

int32_t SteamOverlay_IsActivated() { return g_Friends != nullptr && g_Friends->active != 0 ? 1 : 0; }

int32_t SteamOverlay_Activate(int32_t dialog) {
  // The range check keeps the index inside the six-entry table.
  if (dialog < 0 || dialog > 5 || Friends() == nullptr) return 0;
  Friends()->ActivateGameOverlay(kOverlayDialogs[dialog]);
  return 1;
}

// Steam returns nothing here, so 1 means only that the call was made; the link must already be up.
int32_t SteamOverlay_ActivateWebPage(const char* url) {
  Friends()->ActivateGameOverlayToWebPage(url);
  return 1;
}

int32_t SteamOverlay_ActivateUser(const char* dialog, int64_t steamId) {
  Friends()->ActivateGameOverlayToUser(dialog, static_cast<CSteamID>(steamId));
  return 1;
}

int32_t SteamOverlay_ActivateStore(int32_t appId) {
  Friends()->ActivateGameOverlayToStore(static_cast<AppId_t>(appId), 0);
  return 1;
}

const char* SteamUser_GetPersonaName() { return Friends() != nullptr ? Friends()->GetPersonaName() : "Unknown"; }

int32_t SteamUser_RequestPersonaName(int64_t steamId) {
  int32_t id = Request_NextId();
  CSteamID user = static_cast<CSteamID>(steamId);
  // True means Steam still has to fetch the name, so no event is posted here.
  if (Friends()->RequestUserInformation(user, true)) return id;
  int32_t map = DSMap_CreateFromArgs(3, "id", static_cast<double>(id), static_cast<const char*>(nullptr),
                                     "event_type", 0.0, "user_persona_name", "persona_name", 0.0,
                                     Friends()->GetFriendPersonaName(user));
  // Stored as an integer because a double is exact only up to 2^53, and Steam ids are larger.
  DSMap_AddInt64(map, "steamid", steamId);
  Async_PostEvent(map, kSteamEvent);
  return id;
}

int32_t SteamUser_IsLoggedOn() { return g_SteamInterfaces->user->BLoggedOn() ? 1 : 0; }

int64_t SteamUser_GetSteamID() { return static_cast<int64_t>(g_SteamInterfaces->user->GetSteamID()); }

// The low 32 bits of a Steam id are the account number: 0x011000010000002A gives 42.
uint32_t SteamUser_GetAccountID() { return static_cast<uint32_t>(g_SteamInterfaces->user->GetSteamID()); }

uint32_t SteamApp_GetAppID() { return g_SteamInterfaces->utils->GetAppID(); }

const char* SteamApp_GetCurrentGameLanguage() { return g_SteamInterfaces->apps->GetCurrentGameLanguage(); }

const char* SteamApp_GetAvailableGameLanguages() { return g_SteamInterfaces->apps->GetAvailableGameLanguages(); }
