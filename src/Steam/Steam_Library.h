// Loading the Steam library and binding its entry points and interfaces.
//
// The library is opened with lazy binding; each entry point is looked up by
// name and stays null when missing, and every call through the table tests
// its entry first. The interface table is filled in a fixed order from the
// client: the first refused fetch stops the fill.
#pragma once

#include "Steam/Steam_API.h"

struct SteamEntryPoints {
  bool (*init)();  // looked up, never called: the safe start is used
  bool (*initSafe)();
  ISteamClient* (*client)();
  void (*runCallbacks)();
  void (*shutdown)();
  HSteamUser (*getHSteamUser)();
  HSteamPipe (*getHSteamPipe)();
  void (*registerCallback)(CCallbackBase* object, int32_t callbackId);
  void (*unregisterCallback)(CCallbackBase* object);
  void (*registerCallResult)(CCallbackBase* object, SteamAPICall_t call);
  void (*unregisterCallResult)(CCallbackBase* object, SteamAPICall_t call);
};
extern SteamEntryPoints g_SteamAPI;

// Opens "libsteam_api.so" and binds its entry points. On failure prints the
// loader's error, sets *errorText to "Error loading libsteam_api.so" and
// returns false.
bool LoadSteamLib(const char** errorText);
void LoadSteamFunctions();
// Closes the library (when open) and clears the entry points.
void UnloadSteamLib();
bool SteamLib_IsOpen();

// Fills `out` (zeroed first) from the client with the user and pipe handles;
// false when the client or any interface is missing.
bool Steam_GetInterfaces(SteamInterfaces* out);
// The version text of each slot of SteamInterfaces, in order.
extern const char* const kSteamInterfaceVersions[20];
