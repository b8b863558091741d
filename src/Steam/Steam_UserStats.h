// The user's statistics and achievements: asked for once at start, readable
// and changeable once they have arrived, written back once per frame.
//
// Invariants:
// - Until the library reports this game's statistics (ready), every
//   operation but SteamStats_IsReady does nothing and answers 0.
// - Dirty is set by every accepted change and cleared only when the library
//   accepts a store; a refused store is tried again on the next frame.
#pragma once

#include <cstdint>

void Steam_UserStats_Init();
void Steam_UserStats_Shutdown();
// Stores the changes of the frame (Steam_Process, after the callbacks).
void Steam_UserStats_StoreIfDirty();

int32_t SteamStats_SetAchievement(const char* name);
int32_t SteamStats_GetAchievement(const char* name);
int32_t SteamStats_ClearAchievement(const char* name);
int32_t SteamStats_SetStatInt(const char* name, int32_t value);
int32_t SteamStats_SetStatFloat(const char* name, float value);
int32_t SteamStats_SetStatAvgRate(const char* name, float count, double duration);
int32_t SteamStats_GetStatInt(const char* name);
float SteamStats_GetStatFloat(const char* name);
void SteamStats_ResetAll(bool achievementsToo);
int32_t SteamStats_IsReady();
