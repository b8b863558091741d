// Screenshots taken through the overlay, the overlay itself, and the user's
// and game's identity.
//
// The overlay's screenshot key only reports a request once screenshots are
// hooked; the game then sends its own image file. The overlay flag follows
// the library's notices. Every request id comes from the one counter of the
// asynchronous request list.
#pragma once

#include <cstdint>

void Steam_Screenshots_Init();
void Steam_Screenshots_Shutdown();
void Steam_Friends_Init();
void Steam_Friends_Shutdown();

int32_t SteamScreenshot_IsRequested();
// The screenshot handle, or -1 when the file is in neither the save area nor
// the bundle.
int64_t SteamScreenshot_Send(const char* fileName, int32_t width, int32_t height);

int32_t SteamOverlay_IsEnabled();
int32_t SteamOverlay_IsActivated();
// 0 to 5: Friends, Community, Players, Settings, OfficialGameGroup,
// Achievements; any other index opens nothing and answers 0.
int32_t SteamOverlay_Activate(int32_t dialog);
int32_t SteamOverlay_ActivateWebPage(const char* url);
int32_t SteamOverlay_ActivateUser(const char* dialog, int64_t steamId);
int32_t SteamOverlay_ActivateStore(int32_t appId);

const char* SteamUser_GetPersonaName();
// A request id; when the name is known at once, asynchronous event 69 with
// "user_persona_name" is posted now.
int32_t SteamUser_RequestPersonaName(int64_t steamId);
int32_t SteamUser_IsLoggedOn();
int64_t SteamUser_GetSteamID();
uint32_t SteamUser_GetAccountID();
uint32_t SteamApp_GetAppID();
const char* SteamApp_GetCurrentGameLanguage();
const char* SteamApp_GetAvailableGameLanguages();
