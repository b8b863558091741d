// Statistics and achievements of the Steam link (see Steam_UserStats.h).
#include "Steam/Steam_UserStats.h"

#include "Base/Console.h"
#include "Steam/Steam_Leaderboard.h"
#include "Steam/Steam_Main.h"

namespace {

// Holds back reads and changes of statistics until the library has delivered them, then gathers
// changes for a store. Init registers the callbacks and asks for the statistics, OnReceived sets
// the ready flag, accepted changes set the dirty flag, and Steam_UserStats_StoreIfDirty sends them
// and clears it.
bool g_StatsReady = false;
bool g_StatsDirty = false;

// Dereferences g_SteamInterfaces, so Init must run after it is set; the other functions get here
// only once g_StatsReady is true.
ISteamUserStats* Stats() { return g_SteamInterfaces->userStats; }

// An event of another game is not ours.
bool ForThisGame(uint64_t gameId) { return gameId == g_SteamInterfaces->utils->GetAppID(); }

class UserStatCallbacks {
 public:
  // Only logs the outcome: the dirty flag was settled earlier, when StoreStats returned.
  void OnStored(UserStatsStored_t* event) {
    if (!ForThisGame(event->gameId)) return;
    if (event->result == k_EResultOK)
      ReleaseConsole.Output("StoreStats - success\n");
    else if (event->result == k_EResultInvalidParam)
      ReleaseConsole.Output("StoreStats - some failed to validate\n");
    else
      ReleaseConsole.Output("Error storing stats\n");
  }
  void OnAchievementStored(UserAchievementStored_t* event) {
    if (!ForThisGame(event->gameId)) return;
    ReleaseConsole.Output("achievement store SUCCESS\n");
  }
  void OnReceived(UserStatsReceived_t* event) {
    if (!ForThisGame(event->gameId)) return;
    if (event->result == k_EResultOK) {
      ReleaseConsole.Output("Received stats and achievements from Steam\n");
      // From here on the get and set functions reach the library. Changes tried earlier answered 0
      // and were not kept.
      g_StatsReady = true;
    } else {
      ReleaseConsole.Output("RequestStats - failed: %d\n", event->result);
    }
  }

  // Each member registers itself with this object's address, so creating the object is what starts
  // the events, and it must outlive them.
  CCallback<UserStatCallbacks, UserStatsStored_t> stored{this, &UserStatCallbacks::OnStored};
  CCallback<UserStatCallbacks, UserAchievementStored_t> achievementStored{this,
                                                                          &UserStatCallbacks::OnAchievementStored};
  CCallback<UserStatCallbacks, UserStatsReceived_t> received{this, &UserStatCallbacks::OnReceived};
};

UserStatCallbacks* g_Callbacks = nullptr;

// A refused change leaves the flag alone, so it cannot cancel the store that an earlier accepted
// change still needs.
int32_t Changed(bool accepted) {
  if (accepted) g_StatsDirty = true;
  return accepted ? 1 : 0;
}

}  // namespace

void Steam_UserStats_Init() {
  g_Callbacks = new UserStatCallbacks();
  Leaderboard_Init();
  // Cleared before the request, so a second start waits for its own answer.
  g_StatsReady = false;
  g_StatsDirty = false;
  Stats()->RequestCurrentStats();
}

void Steam_UserStats_Shutdown() {
  if (g_Callbacks != nullptr) {
    // Unregistered before the delete, so no event can reach a freed object.
    g_Callbacks->received.Unregister();
    g_Callbacks->achievementStored.Unregister();
    g_Callbacks->stored.Unregister();
    delete g_Callbacks;
    g_Callbacks = nullptr;
  }
  Leaderboard_Shutdown();
}

void Steam_UserStats_StoreIfDirty() {
  if (!g_StatsDirty || !g_StatsReady) return;
  ReleaseConsole.Output("StoreStats called\n");
  // A refusal keeps the flag set, so the next call sends these changes along with newer ones.
  if (Stats()->StoreStats()) g_StatsDirty = false;
}

int32_t SteamStats_SetAchievement(const char* name) { return g_StatsReady ? Changed(Stats()->SetAchievement(name)) : 0; }

int32_t SteamStats_GetAchievement(const char* name) {
  if (!g_StatsReady) return 0;
  bool achieved = false;
  // An unknown name and an achievement not yet earned both give 0.
  return Stats()->GetAchievement(name, &achieved) && achieved ? 1 : 0;
}

int32_t SteamStats_ClearAchievement(const char* name) {
  return g_StatsReady ? Changed(Stats()->ClearAchievement(name)) : 0;
}

int32_t SteamStats_SetStatInt(const char* name, int32_t value) {
  // The type of value picks the library's integer SetStat; the float function below picks the
  // other overload.
  return g_StatsReady ? Changed(Stats()->SetStat(name, value)) : 0;
}

int32_t SteamStats_SetStatFloat(const char* name, float value) {
  return g_StatsReady ? Changed(Stats()->SetStat(name, value)) : 0;
}

int32_t SteamStats_SetStatAvgRate(const char* name, float count, double duration) {
  return g_StatsReady ? Changed(Stats()->UpdateAvgRateStat(name, count, duration)) : 0;
}

int32_t SteamStats_GetStatInt(const char* name) {
  int32_t value = 0;
  // A 0 can also be the real value; SteamStats_IsReady rules out only the case where nothing has
  // arrived yet.
  if (!g_StatsReady || !Stats()->GetStat(name, &value)) return 0;
  return value;
}

float SteamStats_GetStatFloat(const char* name) {
  float value = 0;
  if (!g_StatsReady || !Stats()->GetStat(name, &value)) return 0;
  return value;
}

void SteamStats_ResetAll(bool achievementsToo) {
  if (!g_StatsReady || Stats() == nullptr) return;
  Stats()->ResetAllStats(achievementsToo);
  g_StatsDirty = true;
}

int32_t SteamStats_IsReady() { return g_StatsReady ? 1 : 0; }
