// Control of the tests' Steam library (fake_steam_api.cpp, built as
// "libsteam_api.so"). The library answers the runner's calls from knobs the
// tests set, records every call as a line "Method(arguments)", hands out call
// handles 1, 2, 3, ... and delivers the callbacks and call results the tests
// post on the next SteamAPI_RunCallbacks, in posting order.
//
// Knobs (FakeSteam_SetInt / FakeSteam_SetText), with their defaults:
//   "InitSafe" 1, "BLoggedOn" 1, "SteamID" 76561197960287930, "AppID" 480,
//   "IsOverlayEnabled" 1, "RequestUserInformation" 0, "StoreStats" 1,
//   "ResetAllStats" 1, "PersonaName" "Player One", "Language" "english",
//   "Languages" "english,german", "AddScreenshotToLibrary" 7,
//   "MissingInterface" -1 (slot index of the first interface the client
//   refuses), "FailNextCalls" 0 (that many next calls give handle 0),
//   "OverlayAfterPumps" 0 (the overlay opens during that pump, counted in
//   "Pumps"),
//   "AnswerCalls" 0 (1: every leaderboard and Workshop call handed out is
//   answered with a success on the next pump, in call order; a leaderboard
//   is found under a handle of its own from 100 on),
//   "AnswerStats" 0 (1: the request for the statistics is answered with a
//   success on the next pump, and every integer statistic and achievement
//   name is known, at 0 and not achieved until set).
// Cloud and Workshop knobs: "QuotaTotal" 1000000, "IsCloudEnabledForApp" /
//   "IsCloudEnabledForAccount" 1, "NumSubscribedItems" 0 (ids 1000, 1001,
//   ...), "ItemState" 0, "ItemInstalled" 0 with "ItemSize" and "ItemFolder",
//   "ItemDownloadInfo" 0 with "ItemDownloaded" and "ItemTotal", "UpdateStatus",
//   "UpdateProcessed", "UpdateTotal", "QueryHandle" 900, "UpdateHandle" 800,
//   and each query or item setter's own name (1: it succeeds).
// A process without the tests' calls can set knobs through the environment:
// ZQ_FAKE_STEAM="Name=value;Name=value" (numbers), read at the safe start,
// and ZQ_FAKE_STEAM_LOG=path appends every recorded call line to the file.
#pragma once

#include <cstdint>

#include "Steam/Steam_API.h"

extern "C" {
void FakeSteam_Reset();
void FakeSteam_SetInt(const char* name, int64_t value);
void FakeSteam_SetText(const char* name, const char* text);
// Recorded calls since the last reset, one per line.
const char* FakeSteam_Calls();
void FakeSteam_ClearCalls();
// The last call handle handed out (0 before any).
SteamAPICall_t FakeSteam_LastCall();
// Queues a callback of `callbackId` for every object registered for it.
void FakeSteam_PostCallback(int32_t callbackId, const void* data, int32_t size);
// Queues the result of a call for the object registered for its handle.
void FakeSteam_PostCallResult(SteamAPICall_t call, const void* data, int32_t size, bool ioFailure);
// Objects registered now for a callback id, and whether a handle has one.
int32_t FakeSteam_CallbackCount(int32_t callbackId);
bool FakeSteam_CallResultPending(SteamAPICall_t call);
// The warning hook the runner installed (null before).
SteamWarningHook_t FakeSteam_WarningHook();

// Statistics and achievements the library knows; unknown names fail.
void FakeSteam_DefineStatInt(const char* name, int32_t value);
void FakeSteam_DefineStatFloat(const char* name, float value);
void FakeSteam_DefineAchievement(const char* name, bool achieved);
// Names of users and leaderboards.
void FakeSteam_SetFriendName(CSteamID user, const char* name);
void FakeSteam_SetLeaderboardName(SteamLeaderboard_t leaderboard, const char* name);
// An entry of a downloaded set, in order, with its detail values.
void FakeSteam_AddDownloadedEntry(SteamLeaderboardEntries_t entries, CSteamID user, int32_t rank, int32_t score,
                                  const int32_t* details, int32_t detailCount);
// The next item a sent query returns (GetQueryUGCResult by index); null adds
// one that cannot be read.
void FakeSteam_AddQueryResult(const SteamUGCDetails_t* details);
}
