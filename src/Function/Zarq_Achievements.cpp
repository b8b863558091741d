// The pending-achievement cache and the achievement built-ins (see
// Zarq_Achievements.h). This platform has no achievement or social service:
// achievements are unavailable from start-up, the post built-ins check their
// arguments and post nothing, and the others answer as the service's absence
// gives (0, "" or nothing).
#include "Function/Zarq_Achievements.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <list>

#include "Base/Console.h"
#include "Function/Zarq_Internal.h"
#include "IO/LoadSave.h"
#include "Platform/MemoryManager.h"
#include "Support/Linux/Mutex.h"

namespace {

struct Pending {
  int32_t kind;
  std::string name;
  uint8_t value[4];
};

Mutex* g_lock = nullptr;
std::list<Pending> g_pending;
std::list<Pending>::iterator g_current;
bool g_hasCurrent = false;
// Set by the platform's reply, which may come from another thread.
std::atomic<int32_t> g_state{kSendIdle};
int32_t g_backOff = 0;
bool g_available = false;

// The platform's player name; the cache file is named after it.
const char* PlayerName() { return "player"; }

void Lock() {
  if (g_lock == nullptr) g_lock = Mutex_New("comsachievementcache");
  Mutex_Lock(g_lock);
}
void Unlock() { Mutex_Unlock(g_lock); }

void PutInt32(std::vector<uint8_t>* out, int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) out->push_back(static_cast<uint8_t>(v >> shift));
}

void Remove(std::list<Pending>::iterator entry) {
  g_pending.erase(entry);
  AchievementCache_Save();
}

// What the platform's send operations do here: say so on the console.
void SendToPlatform(const Pending& entry) {
  if (entry.kind == 1) ReleaseConsole.Output("Post High Score %s\n", entry.name.c_str());
  else ReleaseConsole.Output("Post Achievement %s\n", entry.name.c_str());
}

}  // namespace

void AchievementCache_Init() {
  if (g_lock == nullptr) g_lock = Mutex_New("comsachievementcache");
  g_pending.clear();
  g_hasCurrent = false;
  g_state = kSendIdle;
  g_backOff = 0;
}

std::string AchievementCache_FileName() { return std::string(PlayerName()) + "achievementcache.dat"; }

std::vector<PendingAchievementView> AchievementCache_Parse(const uint8_t* data, size_t size) {
  std::vector<PendingAchievementView> records;
  size_t at = 0;
  while (at < size) {
    if (size - at < 4) break;
    PendingAchievementView r{};
    uint32_t kind = 0;
    for (int i = 0; i < 4; ++i) kind |= static_cast<uint32_t>(data[at + i]) << (8 * i);
    r.kind = static_cast<int32_t>(kind);
    at += 4;
    const void* end = memchr(data + at, 0, size - at);
    if (end == nullptr) break;
    const size_t length = static_cast<const uint8_t*>(end) - (data + at);
    r.name.assign(reinterpret_cast<const char*>(data + at), length);
    at += length + 1;
    if (size - at < 4) break;
    memcpy(r.value, data + at, 4);
    at += 4;
    records.push_back(std::move(r));
  }
  return records;
}

void AchievementCache_Load() {
  if (!g_pending.empty()) return;
  size_t size = 0;
  char* data = File_ReadSave(AchievementCache_FileName().c_str(), &size);
  if (data == nullptr) return;
  const std::vector<PendingAchievementView> records =
      AchievementCache_Parse(reinterpret_cast<const uint8_t*>(data), size);
  MemFree(data);
  // The list changes only under the sender's lock: a platform may queue an
  // entry, and so load, from its own thread while the sender walks the list.
  Lock();
  for (const PendingAchievementView& r : records) {
    if (static_cast<int32_t>(g_pending.size()) >= kAchievementCacheLimit) break;
    Pending p{r.kind, r.name, {}};
    memcpy(p.value, r.value, 4);
    g_pending.push_back(std::move(p));
  }
  // Once, not per record: this also drops a damaged tail from the file.
  AchievementCache_Save();
  Unlock();
}

void AchievementCache_Save() {
  const std::string name = AchievementCache_FileName();
  if (g_pending.empty()) {
    // No file is the empty list: a stale file would send its entries again.
    char path[FILE_PATH_MAX];
    if (File_SavePath(path, name.c_str()) > 0) File_Remove(path);
    return;
  }
  std::vector<uint8_t> block;
  for (const Pending& p : g_pending) {
    PutInt32(&block, p.kind);
    block.insert(block.end(), p.name.begin(), p.name.end());
    block.push_back(0);
    block.insert(block.end(), p.value, p.value + 4);
  }
  // Entries not yet sent live only in this file across runs; when it cannot
  // be written they would be lost without a word, so the log says so.
  if (!File_WriteSave(name.c_str(), block.data(), block.size()))
    ReleaseConsole.Output("Could not write the achievement cache %s\n", name.c_str());
}

void AchievementCache_Add(int32_t kind, const char* name, const void* value4) {
  Lock();
  if (static_cast<int32_t>(g_pending.size()) < kAchievementCacheLimit) {
    Pending p{kind, name != nullptr ? name : "", {}};
    memcpy(p.value, value4, 4);
    g_pending.push_back(std::move(p));
    AchievementCache_Save();
  }
  Unlock();
}

void AchievementCache_Queue(int32_t kind, const char* name, const void* value4) {
  AchievementCache_Load();
  AchievementCache_Add(kind, name, value4);
}

void AchievementCache_Process() {
  if (!g_available || g_pending.empty()) return;
  Lock();
  switch (g_state) {
    case kSendIdle: {
      if (g_pending.empty()) break;
      g_current = g_pending.begin();
      g_hasCurrent = true;
      g_state = kSendWaiting;
      const int32_t kind = g_current->kind;
      if (kind == 1 || kind == 2 || kind == 3) {
        SendToPlatform(*g_current);
      } else {
        g_hasCurrent = false;
        Remove(g_current);
        g_backOff = kAchievementBackOffFrames;
        g_state = kSendBackingOff;
      }
      break;
    }
    case kSendWaiting:
      break;
    case kSendSucceeded:
      if (g_hasCurrent) Remove(g_current);
      g_hasCurrent = false;
      g_state = kSendIdle;
      break;
    case kSendFailed:
      g_backOff = kAchievementBackOffFrames;
      g_state = kSendBackingOff;
      if (g_hasCurrent) {
        g_pending.splice(g_pending.end(), g_pending, g_current);
        AchievementCache_Save();
      }
      g_hasCurrent = false;
      break;
    case kSendBackingOff:
      if (g_backOff > 0) --g_backOff;
      else g_state = kSendIdle;
      break;
    default:
      g_state = kSendIdle;
      break;
  }
  Unlock();
}

void AchievementCache_SetState(int32_t state) { g_state = state; }
int32_t AchievementCache_State() { return g_state; }
int32_t AchievementCache_BackOff() { return g_backOff; }
int32_t AchievementCache_Count() { return static_cast<int32_t>(g_pending.size()); }

std::vector<PendingAchievementView> AchievementCache_Entries() {
  std::vector<PendingAchievementView> out;
  for (const Pending& p : g_pending) {
    PendingAchievementView v{p.kind, p.name, {}};
    memcpy(v.value, p.value, 4);
    out.push_back(std::move(v));
  }
  return out;
}

void Achievement_SetAvailable(bool available) { g_available = available; }
bool Achievement_IsAvailable() { return g_available; }

// ---- Built-ins ------------------------------------------------------------------

namespace zarq {
namespace {

void F_Nothing(RValue&, CInstance*, CInstance*, int, Args) {}
void F_Zero(RValue& result, CInstance*, CInstance*, int, Args) { SetReal(result, 0); }
void F_EmptyText(RValue& result, CInstance*, CInstance*, int, Args) { SetString(result, ""); }

void F_Available(RValue& result, CInstance*, CInstance*, int, Args) {
  SetReal(result, Achievement_IsAvailable() ? 1 : 0);
}

// achievement_post, achievement_increment and achievement_post_score: a name
// and a number, passed on only while achievements are available (never here).
void F_Post(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, 0);
  if (argc != 2) {
    Error_Report("Illegal argument count", false);
    return;
  }
  if (!IsString(&args[0]) || !IsNumber(&args[1])) {
    Error_Report("Illegal argument type", false);
    return;
  }
}

void F_Event(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, 0);
  // The argument first: one that throws leaves before the trace line.
  ReadArgs(argc, args, "s");
  ReleaseConsole.Output("Calling F_Zarq_AchievementEvent\n");
}

// The leaderboard's type is read only when exactly three arguments came.
void F_MapLeaderboard(RValue&, CInstance*, CInstance*, int argc, Args args) {
  ReadArgs(argc, args, argc == 3 ? "ssi" : "ss");
}

// The social and leaderboard operations have no service behind them: their
// handlers read the arguments a service would take, and nothing else.
// achievement_show is registered with two arguments; a third, when given, is
// read as the integer it would pass.
const Entry kAchievements[] = {
    {"Zarq_LoginAchievements", F_Nothing, 0},
    {"Zarq_LogoutAchievements", F_Nothing, 0},
    {"Zarq_PostAchievement", F_Post, 2},
    {"Zarq_PostScore", F_Post, 2},
    {"Zarq_AchievementsAvailable", F_Available, 0},
    {"achievement_available", F_Available, 0},
    {"achievement_post_score", F_Post, 2},
    {"achievement_post", F_Post, 2},
    {"achievement_increment", F_Post, 2},
    {"achievement_event", F_Event, 1},
    {"achievement_login", F_Nothing, 0},
    {"achievement_logout", F_Nothing, 0},
    {"achievement_reset", F_Nothing, 0},
    {"achievement_show_achievements", F_Nothing, 0},
    {"achievement_show", F_Pass<"isi">, 2},
    {"achievement_show_leaderboards", F_Nothing, 0},
    {"achievement_load_friends", F_Nothing, 0},
    {"achievement_load_leaderboard", F_PassZero<"siii">, 4},
    {"achievement_get_pic", F_Pass<"s">, 1},
    {"achievement_get_info", F_PassZero<"s">, 1},
    {"achievement_load_progress", F_Zero, 0},
    {"achievement_send_challenge", F_PassZero<"ssiis">, 5},
    {"achievement_get_challenges", F_Nothing, 0},
    {"achievement_show_challenge_notifications", F_Pass<"iii">, 3},
};

const Entry kSocial[] = {
    {"Zarq_OF_StartDashboard", F_Nothing, 0},
    {"Zarq_OF_AddAchievement", F_Pass<"ss">, 2},
    {"Zarq_OF_AddLeaderboard", F_MapLeaderboard, 3},
    {"Zarq_OF_SendChallenge", F_Pass<"sss">, 3},
    {"Zarq_OF_SendInvite", F_Pass<"s">, 1},
    {"Zarq_OF_SendSocial", F_Pass<"sss">, 3},
    {"Zarq_OF_SetURL", F_Pass<"s">, 1},
    {"Zarq_OF_AcceptChallenge", F_EmptyText, 0},
    {"Zarq_OF_IsOnline", F_Zero, 0},
    {"Zarq_OF_SendChallengeResult", F_Pass<"is">, 2},
    {"openfeint_start", F_Nothing, 0},
    {"achievement_map_achievement", F_Pass<"ss">, 2},
    {"achievement_map_leaderboard", F_MapLeaderboard, 3},
    {"openfeint_send_challenge", F_Pass<"sss">, 3},
    {"openfeint_send_invite", F_Pass<"s">, 1},
    {"openfeint_send_social", F_Pass<"sss">, 3},
    {"openfeint_set_url", F_Pass<"s">, 1},
    {"openfeint_accept_challenge", F_EmptyText, 0},
    {"achievement_login_status", F_Zero, 0},
    {"openfeint_send_result", F_Pass<"is">, 2},
};

}  // namespace

void RegisterAchievements() { AddAll(kAchievements); }
void RegisterSocial() { AddAll(kSocial); }

}  // namespace zarq
