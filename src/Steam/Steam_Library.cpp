// Loading the Steam library and binding its entry points and interfaces (see
// Steam_Library.h).
#include "Steam/Steam_Library.h"

#include <dlfcn.h>

#include <cstring>

#include "Base/Console.h"

// Opens the Steam library at run time, fills a table of its entry points, and fetches the
// interfaces the rest of the link calls. LoadSteamLib has to come first, then the library's own
// start, then Steam_GetInterfaces, which needs a client. UnloadSteamLib clears the table, after
// which the call wrappers at the end do nothing. g_Library and g_SteamAPI are the state shared by
// these steps.
SteamEntryPoints g_SteamAPI = {};

// The order must match the fields of SteamInterfaces, because Steam_GetInterfaces stores by index.
const char* const kSteamInterfaceVersions[20] = {
    "SteamUser018",
    "SteamFriends015",
    "SteamUtils007",
    "SteamMatchMaking009",
    "SteamMatchMakingServers002",
    "STEAMUSERSTATS_INTERFACE_VERSION011",
    "STEAMAPPS_INTERFACE_VERSION007",
    "SteamNetworking005",
    "STEAMREMOTESTORAGE_INTERFACE_VERSION013",
    "STEAMSCREENSHOTS_INTERFACE_VERSION002",
    "STEAMHTTP_INTERFACE_VERSION002",
    "STEAMUNIFIEDMESSAGES_INTERFACE_VERSION001",
    "SteamController003",
    "STEAMUGC_INTERFACE_VERSION007",
    "STEAMAPPLIST_INTERFACE_VERSION001",
    "STEAMMUSIC_INTERFACE_VERSION001",
    "STEAMMUSICREMOTE_INTERFACE_VERSION001",
    "STEAMHTMLSURFACE_INTERFACE_VERSION_003",
    "STEAMINVENTORY_INTERFACE_V001",
    "STEAMVIDEO_INTERFACE_V001",
};

namespace {

// The utilities interface is fetched by its own client method, which takes the pipe but no user.
constexpr int kUtilsSlot = 2;

void* g_Library = nullptr;

template <typename F>
void Bind(F* entry, const char* name) {
  // Clears any older error, so that the text read after dlsym belongs to this lookup.
  dlerror();
  void* symbol = dlsym(g_Library, name);
  const char* error = dlerror();
  if (symbol == nullptr) {
    ReleaseConsole.Output("ERROR: Failed to find function %s :error %s\n", name,
                          error != nullptr ? error : "no such symbol");
    *entry = nullptr;
    return;
  }
  *entry = reinterpret_cast<F>(symbol);
}

}  // namespace

bool LoadSteamLib(const char** errorText) {
  g_Library = dlopen("libsteam_api.so", RTLD_LAZY);
  if (g_Library == nullptr) {
    const char* error = dlerror();
    ReleaseConsole.Output("Error: Failed to load libsteam_api.so: %s\n", error != nullptr ? error : "");
    *errorText = "Error loading libsteam_api.so";
    return false;
  }
  // Missing entry points do not make the load fail; Steam_Init tests initSafe itself before using
  // it.
  LoadSteamFunctions();
  return true;
}

void LoadSteamFunctions() {
  Bind(&g_SteamAPI.init, "SteamAPI_Init");
  Bind(&g_SteamAPI.initSafe, "SteamAPI_InitSafe");
  Bind(&g_SteamAPI.client, "SteamClient");
  Bind(&g_SteamAPI.runCallbacks, "SteamAPI_RunCallbacks");
  Bind(&g_SteamAPI.shutdown, "SteamAPI_Shutdown");
  Bind(&g_SteamAPI.getHSteamUser, "SteamAPI_GetHSteamUser");
  Bind(&g_SteamAPI.getHSteamPipe, "SteamAPI_GetHSteamPipe");
  Bind(&g_SteamAPI.registerCallback, "SteamAPI_RegisterCallback");
  Bind(&g_SteamAPI.unregisterCallback, "SteamAPI_UnregisterCallback");
  Bind(&g_SteamAPI.registerCallResult, "SteamAPI_RegisterCallResult");
  Bind(&g_SteamAPI.unregisterCallResult, "SteamAPI_UnregisterCallResult");
}

void UnloadSteamLib() {
  // The test is needed because a failed load also ends here, through FailureTail, with no library
  // open.
  if (g_Library != nullptr) dlclose(g_Library);
  g_Library = nullptr;
  g_SteamAPI = SteamEntryPoints{};
}

bool SteamLib_IsOpen() { return g_Library != nullptr; }

bool Steam_GetInterfaces(SteamInterfaces* out) {
  memset(out, 0, sizeof *out);
  ISteamClient* client = g_SteamAPI.client != nullptr ? g_SteamAPI.client() : nullptr;
  if (client == nullptr) return false;
  HSteamUser user = g_SteamAPI.getHSteamUser != nullptr ? g_SteamAPI.getHSteamUser() : 0;
  HSteamPipe pipe = g_SteamAPI.getHSteamPipe != nullptr ? g_SteamAPI.getHSteamPipe() : 0;
  static_assert(sizeof(SteamInterfaces) == sizeof(void*) * 20, "one pointer per interface");
  for (int i = 0; i < 20; ++i) {
    void* found = i == kUtilsSlot ? client->GetISteamUtils(pipe, kSteamInterfaceVersions[i])
                                  : client->GetISteamGenericInterface(user, pipe, kSteamInterfaceVersions[i]);
    // Slots from the refused one on stay null. If slot 14 is refused, 0 to 13 are filled, and
    // Steam_Init, which ignores this result and checks the slots it uses, can still go on.
    if (found == nullptr) return false;
    memcpy(reinterpret_cast<char*>(out) + i * sizeof(void*), &found, sizeof found);
  }
  return true;
}

// Together with the three wrappers below, this lets callback objects register or unregister when
// no library is loaded, with no effect.
void SteamAPI_Call_RegisterCallback(CCallbackBase* object, int32_t callbackId) {
  if (g_SteamAPI.registerCallback != nullptr) g_SteamAPI.registerCallback(object, callbackId);
}
void SteamAPI_Call_UnregisterCallback(CCallbackBase* object) {
  if (g_SteamAPI.unregisterCallback != nullptr) g_SteamAPI.unregisterCallback(object);
}
void SteamAPI_Call_RegisterCallResult(CCallbackBase* object, SteamAPICall_t call) {
  if (g_SteamAPI.registerCallResult != nullptr) g_SteamAPI.registerCallResult(object, call);
}
void SteamAPI_Call_UnregisterCallResult(CCallbackBase* object, SteamAPICall_t call) {
  if (g_SteamAPI.unregisterCallResult != nullptr) g_SteamAPI.unregisterCallResult(object, call);
}
