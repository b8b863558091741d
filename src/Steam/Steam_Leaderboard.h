// Leaderboards: scripts name them by text, the library knows them by a handle
// it gives only after an asynchronous find. A table maps names to handles; an
// upload or download for a name not yet found waits in a queue and is sent
// when the find succeeds. Every upload and download reports exactly once, as
// asynchronous event 69: "leaderboard_upload" with a map, or
// "leaderboard_download" with its entries as one JSON text.
//
// Invariants:
// - A name has at most one table entry; a found entry keeps its handle for
//   the run and is never looked up again.
// - A queued request leaves the queue only by being sent or by failing with
//   its event; a find that cannot succeed (not found, retries used up, no
//   call made) fails every request waiting for its name.
// - A library call that gives handle 0 was not made: its request fails at
//   once with its event instead of waiting for ever.
#pragma once

#include <cstdint>
#include <string>

#include "Steam/Steam_API.h"

class ISteamFriends;

constexpr int32_t kLeaderboardMaxEntries = 100;
constexpr int32_t kLeaderboardMaxDetails = 64;
// The bytes of a leaderboard name that are kept and compared (the library's
// own limit); a name is stored with its end after them.
constexpr int32_t kLeaderboardNameMax = 128;
// I/O failures of one find that are retried; the next one fails the find.
constexpr int32_t kLeaderboardFindRetries = 3;

// What a download stores in its request context's buffer.
struct LeaderboardScoresBuffer {
  SteamLeaderboard_t leaderboard;
  char name[kLeaderboardNameMax + 1];
  int32_t count;  // 0 .. kLeaderboardMaxEntries
  LeaderboardEntry_t entries[kLeaderboardMaxEntries];
  struct {
    int32_t count;  // 0 .. kLeaderboardMaxDetails
    int32_t values[kLeaderboardMaxDetails];
  } details[kLeaderboardMaxEntries];
};

// The table and queue's life (the user statistics feature's start and stop).
void Leaderboard_Init();
void Leaderboard_Shutdown();

// 1, or 0 when the user is not logged on.
int32_t Leaderboard_Create(const char* name, int32_t sortMethod, int32_t displayType);
// The post id, or -1 when the user is not logged on. bufferIndex -1: no
// detail values; force: replace the score even when it is worse.
int32_t Leaderboard_UploadScore(const char* name, int32_t bufferIndex, bool force, int32_t score);
// The request id, or -1 when the user is not logged on. kind: 0 global,
// 1 around the user, 2 friends.
int32_t Leaderboard_DownloadScores(const char* name, int32_t kind, int32_t start, int32_t end);
bool Leaderboard_GetHandle(const char* name, SteamLeaderboard_t* handle);
bool Leaderboard_GetHandleOrCreate(const char* name, SteamLeaderboard_t* handle, int32_t sortMethod,
                                   int32_t displayType);

// The "entries" JSON text of a download; names come from `friends`.
void Leaderboard_EntriesJson(const LeaderboardScoresBuffer& scores, ISteamFriends* friends, std::string* out);
