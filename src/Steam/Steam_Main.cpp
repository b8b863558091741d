// Start-up, frame pump and shutdown of the Steam link (see Steam_Main.h).
#include "Steam/Steam_Main.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Base/Console.h"
#include "Code/Variable_GameLinks.h"
#include "Platform/MemoryManager.h"
#include "Runner/GameData_State.h"
#include "Steam/Steam_Friends.h"
#include "Steam/Steam_Library.h"
#include "Steam/Steam_PendingCalls.h"
#include "Steam/Steam_RemoteStorage.h"
#include "Steam/Steam_UGC.h"
#include "Steam/Steam_UserStats.h"
#include "Support/Clock.h"

SteamInterfaces* g_SteamInterfaces = nullptr;

namespace {

bool g_bSteamInitialised = false;
bool g_StartFailed = false;
bool g_UseSteam = false;
const char* g_StartError = nullptr;

// Interfaces the features call; a start without one of them fails.
struct UsedSlot {
  const char* name;
  bool present;
};

// The interface table goes with the library that filled it.
void FreeInterfaces() {
  free(g_SteamInterfaces);
  g_SteamInterfaces = nullptr;
}

void FailureTail() {
  g_StartFailed = true;
  FreeInterfaces();
  if (g_StartError != nullptr)
    ReleaseConsole.Output("SteamInit failed: %s\n", g_StartError);
  else
    ReleaseConsole.Output("SteamInit failed with no msg\n");
  UnloadSteamLib();
}

void WriteAppIdFile(int32_t appId) {
  char* dir = GameLinks_ProgramDirectory();
  // The whole folder, however long: a name cut short would write the file
  // somewhere else under a name the library never reads.
  const std::string path = std::string(dir != nullptr ? dir : "") + "/steam_appid.txt";
  MemFree(dir);
  ReleaseConsole.Output("steamfile:%s\n", path.c_str());
  g_UseSteam = true;
  if (appId > 0) {
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr) {
      ReleaseConsole.Output("Failed to open %s\n", path.c_str());
      return;
    }
    fprintf(file, "%d", appId);
    fclose(file);
  } else {
    ReleaseConsole.Output("Steam being initialised with appId %d\n", -appId);
  }
}

}  // namespace

bool Steam_IsInitialised() { return g_bSteamInitialised; }

void Steam_WarningHook(int, const char* text) { ReleaseConsole.Output("%s", text != nullptr ? text : ""); }

void Steam_Init() {
  if (g_bSteamInitialised || g_StartFailed) {
    ReleaseConsole.Output("Steam already initialised\n");
    return;
  }
  int32_t appId = static_cast<int32_t>(g_Header.storeAppId);
  // Each game decides for itself: a game changed to from one with an app id
  // does not start the link without one of its own.
  g_UseSteam = false;
  // -2147483648 has no absolute value: it names no app.
  if (appId != 0 && appId != INT32_MIN) WriteAppIdFile(appId);
  if (!g_UseSteam) return;

  ReleaseConsole.Output("Steam_Init\n");
  if (!LoadSteamLib(&g_StartError)) {
    ReleaseConsole.Output("Failed LoadSteamLib() call: %s\n", g_StartError);
    FailureTail();
    return;
  }
  ReleaseConsole.Output("Steam - SteamAPI_InitSafe\n");
  if (g_SteamAPI.initSafe == nullptr || !g_SteamAPI.initSafe()) {
    ReleaseConsole.Output("SteamAPI_InitSafe() failed\n");
    g_StartError = "Steam must be running to play this game (SteamAPI_InitSafe() failed)";
    ReleaseConsole.Output("Steam_Init\n");
    FailureTail();
    return;
  }
  g_SteamInterfaces = static_cast<SteamInterfaces*>(calloc(1, sizeof(SteamInterfaces)));
  Steam_GetInterfaces(g_SteamInterfaces);
  const SteamInterfaces& s = *g_SteamInterfaces;
  const UsedSlot used[] = {{"SteamUser", s.user != nullptr},
                           {"SteamFriends", s.friends != nullptr},
                           {"SteamUtils", s.utils != nullptr},
                           {"SteamUserStats", s.userStats != nullptr},
                           {"SteamApps", s.apps != nullptr},
                           {"SteamRemoteStorage", s.remoteStorage != nullptr},
                           {"SteamScreenshots", s.screenshots != nullptr},
                           {"SteamUGC", s.ugc != nullptr}};
  for (const UsedSlot& slot : used) {
    if (slot.present) continue;
    ReleaseConsole.Output("Steam - interface %s is missing\n", slot.name);
    g_StartError = "Steam interfaces missing";
    if (g_SteamAPI.shutdown != nullptr) g_SteamAPI.shutdown();
    FailureTail();
    return;
  }

  ReleaseConsole.Output("Steam - SteamClient()->SetWarningMessageHook()\n");
  if (g_SteamAPI.client != nullptr) {
    if (ISteamClient* client = g_SteamAPI.client()) client->SetWarningMessageHook(Steam_WarningHook);
  }
  ReleaseConsole.Output("Steam - Steam_UserStats_Init()\n");
  Steam_UserStats_Init();
  ReleaseConsole.Output("Steam - Steam_RemoteStorage_Init()\n");
  Steam_RemoteStorage_Init();
  ReleaseConsole.Output("Steam - Steam_Screenshots_Init()\n");
  Steam_Screenshots_Init();
  ReleaseConsole.Output("Steam - Steam_Friends_Init()\n");
  Steam_Friends_Init();
  ReleaseConsole.Output("Steam - Steam_UGC_Init()\n");
  Steam_UGC_Init();

  g_bSteamInitialised = true;
  ReleaseConsole.Output("g_bSteamInitialised being set to true");
  ReleaseConsole.Output("Steam_Init\n");
  ReleaseConsole.Output("LoadSteamLib and _steamInit both ok\n");
}

void Steam_Process() {
  if (!g_bSteamInitialised) return;
  if (g_SteamAPI.runCallbacks != nullptr) g_SteamAPI.runCallbacks();
  Steam_UserStats_StoreIfDirty();
}

void Steam_Shutdown() {
  if (!g_bSteamInitialised) {
    ReleaseConsole.Output("Not shutting down steam as it is not initialised\n");
    return;
  }
  // Changes made since the last frame's store (in the frame that ended the
  // game or the one before, by Clean Up or Game End events, or by an
  // extension's finalisation) would be lost with the link.
  Steam_UserStats_StoreIfDirty();
  ReleaseConsole.Output("Steam_Shutdown1\n");
  // Calls still waiting for their answer go first, while the library can take
  // their cancellations and before the features they would report to stop.
  SteamPendingCalls_ReleaseAll();
  Steam_UserStats_Shutdown();
  ReleaseConsole.Output("Steam_Shutdown2\n");
  Steam_RemoteStorage_Shutdown();
  ReleaseConsole.Output("Steam_Shutdown3\n");
  Steam_Screenshots_Shutdown();
  ReleaseConsole.Output("Steam_Shutdown4\n");
  Steam_Friends_Shutdown();
  ReleaseConsole.Output("Steam_Shutdown5\n");
  Steam_UGC_Shutdown();
  ReleaseConsole.Output("Steam_Shutdown6\n");
  if (g_SteamAPI.shutdown != nullptr) g_SteamAPI.shutdown();
  ReleaseConsole.Output("Steam_Shutdown7\n");
  g_bSteamInitialised = false;
  ReleaseConsole.Output("Steam_Shutdown8\n");
  FreeInterfaces();
  UnloadSteamLib();
  ReleaseConsole.Output("Steam_Shutdown9\n");
  Timing_Wait(1000000);
}
