// The pending-achievement cache: posts waiting for the platform's achievement
// service, mirrored to "<player>achievementcache.dat" in the save area and
// sent one at a time by a per-frame sender that backs off after a failure.
//
// File layout, record after record to the end of the file, no header: kind
// (4 bytes little-endian, signed), the name's bytes and a zero byte, the
// 4 value bytes (a signed score for kind 1, a single-precision number for
// kinds 2 and 3, copied without interpretation).
//
// Invariants:
// - At most kAchievementCacheLimit entries are pending; a further add is
//   ignored (and saves nothing).
// - The file mirrors the list after every change: an empty list leaves no
//   file, so a sent entry never comes back at the next start.
// - A damaged file loads the records that lie wholly inside it and stops at
//   the first that does not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t kAchievementCacheLimit = 2049;
constexpr int32_t kAchievementBackOffFrames = 600;

enum AchievementSendState : int32_t {
  kSendIdle = 0,
  kSendWaiting = 1,
  kSendSucceeded = 2,
  kSendFailed = 3,
  kSendBackingOff = 4,
};

struct PendingAchievementView {
  int32_t kind;
  std::string name;
  uint8_t value[4];
};

// Makes the lock and empties the list (registration).
void AchievementCache_Init();
// Reads the file when the list is empty (a missing file leaves it empty) and
// writes the list back once.
void AchievementCache_Load();
// Writes the list as the whole file; removes the file when the list is empty.
void AchievementCache_Save();
// Appends an entry and saves; ignored when the list is full.
void AchievementCache_Add(int32_t kind, const char* name, const void* value4);
// A platform's post: loads the file first (nothing when entries are pending).
void AchievementCache_Queue(int32_t kind, const char* name, const void* value4);
// One step of the sender (each frame).
void AchievementCache_Process();
// The platform's reply to a send: kSendSucceeded or kSendFailed.
void AchievementCache_SetState(int32_t state);
int32_t AchievementCache_State();
int32_t AchievementCache_BackOff();
int32_t AchievementCache_Count();
std::vector<PendingAchievementView> AchievementCache_Entries();
// The file's name in the save area: "playerachievementcache.dat" here.
std::string AchievementCache_FileName();
// The record bytes of one file's contents parsed as the loader parses them.
std::vector<PendingAchievementView> AchievementCache_Parse(const uint8_t* data, size_t size);

void Achievement_SetAvailable(bool available);
bool Achievement_IsAvailable();
