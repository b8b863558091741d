// The platform-service family's registrar, its constants and variables, and
// the built-ins of cloud saves, URLs, advertising, analytics, device and OS
// information and the runner's own switches (see Zarq_Functions.h).
//
// This platform has no cloud, advertising, rating, store or analytics
// service: those built-ins check their arguments, report misuse, and answer
// as the service's absence gives (0, nothing, or a request that never
// completes), never with a success.
#include "Function/Zarq_Functions.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Base/Console.h"
#include "Buffer/Buffer_Vertex.h"
#include "Code/Code_Constant.h"
#include "Code/Variable_BuiltIn.h"
#include "Function/Function_Data_Structures.h"
#include "Function/Function_GraphicArgs.h"
#include "Function/Function_OS_Info.h"
#include "Function/Zarq_Achievements.h"
#include "Function/Zarq_Callbacks.h"
#include "Function/Zarq_Internal.h"
#include "IO/Linux/Window_Main.h"
#include "IO/LoadSave.h"
#include "IO/Window_Ports.h"
#include "Platform/MemoryManager.h"
#include "Run/Run_Async.h"
#include "Run/Startup_State.h"
#include "Runner/GameData_State.h"
#include "Support/Clock.h"
#include "Support/FrameTimer.h"
#include "Support/Linux/OS.h"

namespace {

// Owned copy of the kept name, null until KeepReturnGame has stored one. It is set at most once
// and then stays for the rest of the process.
char* g_returnGame = nullptr;

// The first run that a game change started keeps its "-game" name.
void KeepReturnGame() {
  // Nothing is kept when a name is already held, when no game change started this run, or when the
  // command line has no game file. The first test makes the earliest name stick, so a repeated
  // registration neither replaces it nor leaks the old copy.
  if (g_returnGame != nullptr || !g_LaunchedGame || g_CommandLine.gameFile == nullptr) return;
  const size_t n = strlen(g_CommandLine.gameFile);
  // A private copy, so the kept name does not depend on what later happens to
  // g_CommandLine.gameFile. The extra byte takes the terminating zero along.
  g_returnGame = static_cast<char*>(MemAlloc(n + 1));
  memcpy(g_returnGame, g_CommandLine.gameFile, n + 1);
}

}  // namespace

// ---- The platform layer --------------------------------------------------------------

double OS_GetType() { return 6; }
// Equals device_ios_unknown in kOsTail, as the 6 of OS_GetType equals os_linux; scripts compare
// against those constants, so the numbers must stay in step.
int32_t OS_GetDevice() { return -1; }

// Null when no name was kept. The caller gets the stored pointer itself and must not free it.
const char* PlatformServices_ReturnGame() { return g_returnGame; }

// ---- Built-ins ---------------------------------------------------------------------------

namespace zarq {

// Runs the getter that each letter of kinds names and drops the value; what counts is the error a
// getter may raise. Reading stops at the shorter of argc and kinds: three arguments with "ii" read
// only the first two, and a missing argument is not reported here. Callers that need a fixed count
// must test argc themselves.
bool ReadArgs(int argc, Args args, const char* kinds) {
  // Made before the first read, so that the answer below covers errors raised by these
  // conversions.
  const ErrorWatch errors;
  for (int n = 0; n < argc && kinds[n] != '\0'; ++n) {
    switch (kinds[n]) {
      case 's': Arg_GetString(args, n); break;
      case 'i': Arg_GetInt32(args, n); break;
      case 'b': Arg_GetBool(args, n); break;
      // An unknown letter skips its argument but keeps its place, so the letters after it still
      // line up with their arguments.
      default: break;
    }
  }
  return !errors.Raised();
}

namespace {

// The result is left as the caller prepared it, and the arguments are not looked at, so wrong
// types go unreported.
void F_Nothing(RValue&, CInstance*, CInstance*, int, Args) {}
void F_Zero(RValue& result, CInstance*, CInstance*, int, Args) { SetReal(result, 0); }
void F_One(RValue& result, CInstance*, CInstance*, int, Args) { SetReal(result, 1); }
void F_EmptyText(RValue& result, CInstance*, CInstance*, int, Args) { SetString(result, ""); }

// Exactly two string arguments, else a report and false.
bool CheckTwoTexts(int argc, Args args) {
  // The count comes first because the type test below reads args[0] and args[1].
  if (argc != 2) {
    Error_Report("Illegal argument count", false);
    return false;
  }
  // The kinds are tested as they stand, without conversion: a number is reported here, not turned
  // into text.
  if (!IsString(&args[0]) || !IsString(&args[1])) {
    Error_Report("Illegal argument type", false);
    return false;
  }
  return true;
}

// ---- Cloud ----

// The request that would carry the reply; no cloud service ever completes it.
void F_CloudFileSave(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  // Set before any check, so that each early return below answers 0.
  SetReal(result, 0);
  if (!CheckTwoTexts(argc, args)) return;
  const char* name = Arg_GetString(args, 0);
  char path[FILE_PATH_MAX] = {};
  // The save area wins over the bundle. A file must both exist and map to a path in the same area;
  // if the saved one has no path, the bundled one is still tried.
  if (!(File_ExistsSave(name) && File_SavePath(path, name) > 0) &&
      !(File_ExistsBundle(name) && File_BundlePath(path, name) > 0)) {
    ReleaseConsole.Output("ERROR!!! :: Failed to open file: %s\n", name);
    return;
  }
  size_t size = 0;
  // The file is read in full only to learn whether it can be read. The contents go nowhere and are
  // released at once.
  char* text = File_ReadWhole(path, &size);
  if (text == nullptr) {
    ReleaseConsole.Output("ERROR!!! :: Failed to open file: %s\n", path);
    return;
  }
  MemFree(text);
  // Reached only after the whole file could be read, so a script gets the request's number for a
  // readable file and 0 otherwise.
  SetReal(result, Request_PeekId());
}

void F_CloudStringSave(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, 0);
  if (!CheckTwoTexts(argc, args)) return;
  // The two texts have been checked for kind only; their contents are not used.
  SetReal(result, Request_PeekId());
}

void F_CloudSynchronise(RValue& result, CInstance*, CInstance*, int, Args) { SetReal(result, Request_PeekId()); }

// ---- URLs ----

// The opener's answer: 0 once it is started (it is not waited for).
void OpenURL(RValue& result, const char* url) {
  // A failed start shows up only in the console: the script gets 0 in both cases.
  if (!OS_OpenURL(url)) ReleaseConsole.Output("Could not start the URL opener for %s\n", url);
  SetReal(result, 0);
}

// The mapped path made absolute, without empty or "." components.
std::string AbsolutePath(const char* path) {
  std::filesystem::path p(path);
  std::error_code error;
  // The error_code form keeps current_path from throwing. Should it fail, it gives an empty path
  // and p simply stays relative.
  if (p.is_relative()) p = std::filesystem::current_path(error) / p;
  // Purely textual, with no disk access and no links resolved: "/home/u/./a//b.txt" becomes
  // "/home/u/a/b.txt".
  return p.lexically_normal().string();
}

void F_UrlOpen(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, 0);
  if (argc != 1) {
    Error_Report("Illegal argument count", false);
    return;
  }
  if (!IsString(&args[0])) {
    Error_Report("Illegal argument type", false);
    return;
  }
  const char* text = Arg_GetString(args, 0);
  const char* colon = strchr(text, ':');
  if (colon == nullptr || colon == text + 1) {
    // A file name (a colon second is a drive letter): the saved or the
    // bundled file, as an absolute file URL.
    char path[FILE_PATH_MAX] = {};
    // The same order as in F_CloudFileSave: the saved file first, then the bundled one, each
    // needing both existence and a path.
    if (!(File_ExistsSave(text) && File_SavePath(path, text) > 0) &&
        !(File_ExistsBundle(text) && File_BundlePath(path, text) > 0)) {
      Error_Report(
          "Protocol missing from URL. Should start with http, https, mailto etc or reference a saved or included "
          "file.",
          false);
      return;
    }
    // An empty path would turn into the URL of the current directory, so the text then falls
    // through to the checks below instead.
    if (path[0] != '\0') {
      OpenURL(result, ("file://" + AbsolutePath(path)).c_str());
      return;
    }
  }
  // Letter case is ignored, so "FILE:/x" is refused as well. Files are reached by plain name
  // through the branch above.
  if (strncasecmp(text, "file:/", 6) == 0) {
    Error_Report("file URI protocol not support.", false);
    return;
  }
  OpenURL(result, text);
}

// The _ext and _full forms open their first argument only.
void F_UrlOpenFirst(RValue& result, CInstance* self, CInstance* other, int argc, Args args) {
  // F_UrlOpen insists on exactly one argument, so two or more are passed on as 1. A count of 0 is
  // passed as it is and still gets the count report.
  F_UrlOpen(result, self, other, argc >= 2 ? 1 : argc, args);
}

void F_UrlGetDomain(RValue& result, CInstance*, CInstance*, int, Args) { SetString(result, "localhost"); }

// ---- Advertising, clickables and rating ----

// A slot 0..4, else a report and false.
bool CheckSlot(int argc, Args args, int n) {
  // This test keeps the read below inside args; n is the slot's own index, which differs between
  // callers.
  if (n >= argc) {
    Error_Report("Illegal argument count", false);
    return false;
  }
  // The unsigned cast checks both ends at once: -1 becomes 4294967295 and fails like 5 does, while
  // 0 to 4 pass.
  if (static_cast<uint32_t>(Arg_GetInt32(args, n)) > 4) {
    Error_Report("Illegal advertising slot number", false);
    return false;
  }
  return true;
}

// The check is the whole job, done for its reports; its answer is dropped because nothing follows.
void F_AdsDisable(RValue&, CInstance*, CInstance*, int argc, Args args) { CheckSlot(argc, args, 0); }
void F_AdsMove(RValue&, CInstance*, CInstance*, int argc, Args args) {
  // The slot is the third argument but is checked first. With a bad slot the two integers are not
  // read, so they cannot add a second error.
  if (CheckSlot(argc, args, 2)) ReadArgs(argc, args, "ii");
}
void F_AdsDisplaySize(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  // A bad slot leaves the result untouched, so 0 is written only for a valid one.
  if (CheckSlot(argc, args, 0)) SetReal(result, 0);
}

// ---- Analytics ----

void F_AnalyticsEventExt(RValue&, CInstance*, CInstance*, int argc, Args args) {
  // A name that raised an error ends the call here, before the pairs could add a second message.
  if (!ReadArgs(argc, args, "s")) return;  // the event name
  bool malformed = false;
  // Pairs start after the name at (1, 2), then (3, 4) and so on. The bound i + 1 < argc keeps the
  // number's index inside args: with argc 4 only (1, 2) is examined.
  for (int i = 1; i + 1 < argc; i += 2)
    if (!IsString(&args[i]) || !IsNumber(&args[i + 1])) malformed = true;
  // Shown once after the loop, however many pairs are bad.
  if (malformed) Error_Show("malformed analytics parameter must be string, number pair", false);
}

// ---- Device and OS information ----

void F_GetTimer(RValue& result, CInstance*, CInstance*, int, Args) {
  SetReal(result, static_cast<double>(Timing_Now()));
}
void F_GetPlatform(RValue& result, CInstance*, CInstance*, int, Args) { SetReal(result, OS_GetType()); }
void F_GetDevice(RValue& result, CInstance*, CInstance*, int, Args) { SetReal(result, OS_GetDevice()); }
void F_GetConfig(RValue& result, CInstance*, CInstance*, int, Args) { SetString(result, g_Header.configName); }

void F_OsGetInfo(RValue& result, CInstance*, CInstance*, int, Args) {
  const int32_t map = OS_GetInfo();
  char* identity = OS_GetMachineId();
  // This text is how OS_GetMachineId says it has no identity. The "udid" key is then left out, so
  // a script can tell by its absence.
  if (strcmp(identity, "NOT YET SUPPORTED") != 0) DSMap_AddStringLocked(map, "udid", identity);
  // Released with free(), unlike the File_ReadWhole text above, which goes back through MemFree;
  // the two must not be mixed up.
  free(identity);
  SetReal(result, map);
}

void F_OsGetLanguage(RValue& result, CInstance*, CInstance*, int, Args) { SetString(result, OS_GetLanguage()); }
void F_OsGetRegion(RValue& result, CInstance*, CInstance*, int, Args) { SetString(result, "us"); }
void F_DpiX(RValue& result, CInstance*, CInstance*, int, Args) { SetReal(result, OS_GetDpiX()); }
void F_DpiY(RValue& result, CInstance*, CInstance*, int, Args) { SetReal(result, OS_GetDpiY()); }

// No orientation can be locked on a desktop: the answer is 0 either way.
void F_LockOrientation(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, 0);
  // The argument is still read although nothing uses it, so one that does not convert is reported.
  ReadArgs(argc, args, "i");
}

// ---- Runner switches ----

void F_ReleaseMode(RValue&, CInstance*, CInstance*, int argc, Args args) {
  // Release mode means checks off, hence the reversed test: 1 gives false, while 0 or no argument
  // gives true. Grids and vertex builders get the same flag and so change together.
  const bool checked = argc < 1 || RValue_ToReal(&args[0]) < 0.5;
  DSGrid_SetBoundsChecking(checked);
  VertexBuilder_SetChecking(checked);
}

void F_SurfaceDrawEnable(RValue&, CInstance*, CInstance*, int argc, Args args) {
  // Without an argument the setting stays as it is. Exactly 0.5 counts as false.
  if (argc >= 1) g_WindowPlacement.applicationSurfaceDraw = RValue_ToReal(&args[0]) > 0.5;
}

void F_SurfaceEnable(RValue&, CInstance*, CInstance*, int argc, Args args) {
  if (argc < 1) return;
  // The size is remembered only while the surface is still enabled, so a second disabling call
  // does not overwrite it. This must come before the assignment below, since the test needs the
  // old flag.
  if (g_WindowPlacement.applicationSurfaceEnabled) {
    g_WindowPlacement.restoreWidth = g_WindowPlacement.applicationWidth;
    g_WindowPlacement.restoreHeight = g_WindowPlacement.applicationHeight;
  }
  g_WindowPlacement.applicationSurfaceEnabled = RValue_ToReal(&args[0]) > 0.5;
}

void F_SurfaceIsEnabled(RValue& result, CInstance*, CInstance*, int, Args) {
  SetReal(result, g_WindowPlacement.applicationSurfaceEnabled ? 1 : 0);
}

void F_ApplicationGetPosition(RValue& result, CInstance*, CInstance*, int, Args) {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  Window_GetApplicationPosition(&x0, &y0, &x1, &y1);
  // A new four-element array in the order left, top, right, bottom as the window code fills it:
  // x0, y0, x1, y1.
  RValue_MakeRealArray(&result, {static_cast<double>(x0), static_cast<double>(y0), static_cast<double>(x1),
                                 static_cast<double>(y1)});
}

// Ends this game and starts the named one in its place; the restart line
// quotes both names.
void F_PlayerRun(RValue&, CInstance*, CInstance*, int argc, Args args) {
  // ReadArgs accepts an empty argument list, so this check is what keeps the read of argument 0
  // below within bounds.
  if (argc < 1) {
    Error_Report("Illegal argument count", false);
    return;
  }
  // The second path is read as the game file is, and has no effect here.
  if (!ReadArgs(argc, args, "ss")) return;
  const char* name = Arg_GetString(args, 0);
  char path[FILE_PATH_MAX] = {};
  // The bundle is used only when the name is there and not in the save area. A name found in
  // neither place is mapped into the save area, so this line alone does not reject a missing file.
  const bool fromSave = File_ExistsSave(name) || !File_ExistsBundle(name);
  // A name with no path (no save area, too long, or leading outside its area)
  // would end this game only to restart with an empty "-game": keep playing.
  if ((fromSave ? File_SavePath(path, name) : File_BundlePath(path, name)) <= 0) {
    Error_Report("zqk_player_run: the game file cannot be reached", false);
    return;
  }
  // The second name is null unless KeepReturnGame stored one, that is, unless a game change
  // started this run.
  GameChange_Request(path, PlatformServices_ReturnGame());
  ReleaseConsole.Output("Launching game from zqk_player_run..\n");
}

void F_PlayerRestarted(RValue& result, CInstance*, CInstance*, int, Args) { SetReal(result, g_FirstRun ? 0 : 1); }
void F_PlayerLaunchArgs(RValue& result, CInstance*, CInstance*, int, Args) {
  SetString(result, g_CommandLine.launchArgument);
}

// Each row gives the script name, its handler and the argument count it is registered with.
// Handlers that care check argc again themselves.
const Entry kCloud[] = {
    {"cloud_file_save", F_CloudFileSave, 2},
    {"cloud_string_save", F_CloudStringSave, 2},
    {"cloud_synchronise", F_CloudSynchronise, 0},
};

// Old and new names share handlers, so a change to F_UrlOpen reaches all the opening forms, the
// _ext and _full ones through F_UrlOpenFirst.
const Entry kUrls[] = {
    {"Zarq_OpenURL", F_UrlOpen, 1}, {"Zarq_OpenURL_ext", F_UrlOpenFirst, 2}, {"Zarq_OpenURL_full", F_UrlOpenFirst, 3},
    {"url_open", F_UrlOpen, 1},     {"url_open_ext", F_UrlOpenFirst, 2},     {"url_open_full", F_UrlOpenFirst, 3},
    {"url_get_domain", F_UrlGetDomain, 1},
};

// The letters given to F_Pass say which leading arguments are read and as what, and may be fewer
// than the registered count: ads_setup is registered with two and reads one. Rows with F_Nothing
// or F_Zero read none.
const Entry kAdvertising[] = {
    {"Zarq_EnableAds", F_Pass<"ii">, 5},
    {"Zarq_DisableAds", F_AdsDisable, 0},
    {"Zarq_LeaveRating", F_Pass<"ssss">, 4},
    {"ads_enable", F_Pass<"iii">, 3},
    {"ads_disable", F_AdsDisable, 1},
    {"ads_event", F_Pass<"s">, 1},
    {"ads_event_preload", F_Pass<"s">, 1},
    {"ads_get_display_width", F_AdsDisplaySize, 1},
    {"ads_get_display_height", F_AdsDisplaySize, 1},
    {"ads_move", F_AdsMove, 3},
    {"ads_interstitial_available", F_Zero, 0},
    {"ads_interstitial_display", F_Zero, 0},
    {"ads_engagement_available", F_Zero, 1},
    {"ads_engagement_launch", F_Nothing, 1},
    {"ads_engagement_active", F_Zero, 1},
    {"ads_setup", F_Pass<"s">, 2},
    {"ads_set_reward_callback", F_Nothing, 1},
    {"clickable_add", F_Nothing, 6},
    {"clickable_add_ext", F_Nothing, 8},
    {"clickable_change", F_Nothing, 4},
    {"clickable_change_ext", F_Nothing, 5},
    {"clickable_delete", F_Nothing, 1},
    {"clickable_exists", F_Nothing, 1},
    {"clickable_set_style", F_Nothing, 2},
    {"shop_leave_rating", F_Pass<"ssss">, 4},
};

// The display_*_gui_* handlers live with the GUI settings in Zarq_Display.cpp. The maximise setter
// is registered with two arguments but reads up to four, the last two being offsets.
const Entry kSystem[] = {
    {"Zarq_GetTimer", F_GetTimer, 0},
    {"Zarq_GetPlatform", F_GetPlatform, 0},
    {"Zarq_GetDevice", F_GetDevice, 0},
    {"Zarq_GetCPUDetails", F_Zero, 0},
    {"Zarq_GetConfig", F_GetConfig, 0},
    {"get_timer", F_GetTimer, 0},
    {"os_get_config", F_GetConfig, 0},
    {"os_get_info", F_OsGetInfo, 0},
    {"os_get_language", F_OsGetLanguage, 0},
    {"os_get_region", F_OsGetRegion, 0},
    {"os_request_permission", F_Zero, 1},
    {"os_check_permission", F_Zero, 1},
    {"code_is_compiled", F_One, 0},
    {"display_get_dpi_x", F_DpiX, 0},
    {"display_get_dpi_y", F_DpiY, 0},
    {"display_set_gui_size", F_DisplaySetGuiSize, 2},
    {"display_get_gui_width", F_DisplayGetGuiWidth, 0},
    {"display_get_gui_height", F_DisplayGetGuiHeight, 0},
    {"display_set_gui_maximise", F_DisplaySetGuiMaximise, 2},
    {"display_set_gui_maximize", F_DisplaySetGuiMaximise, 2},
};

// The two pause names read the flag that PauseFrameHook keeps up to date; window_has_focus is a
// constant and does not follow it.
const Entry kPause[] = {
    {"Zarq_OSPauseEvent", F_OsIsPaused, 0},
    {"os_is_paused", F_OsIsPaused, 0},
    {"window_has_focus", F_One, 0},
};

// The -1 stands where other rows have a fixed count: F_AnalyticsEventExt walks however many name
// and number pairs argc brings.
const Entry kNetworkAndAnalytics[] = {
    {"os_is_network_connected", F_One, 0},
    {"os_powersave_enable", F_Pass<"b">, 1},
    {"os_lock_orientation", F_LockOrientation, 1},
    {"analytics_event", F_Pass<"s">, 1},
    {"analytics_event_ext", F_AnalyticsEventExt, -1},
};

// zqk_player_run is registered with four arguments, of which its handler reads the first two as
// strings.
const Entry kRunner[] = {
    {"tsl_release_mode", F_ReleaseMode, 1},
    {"application_surface_draw_enable", F_SurfaceDrawEnable, 1},
    {"application_get_position", F_ApplicationGetPosition, 0},
    {"application_surface_enable", F_SurfaceEnable, 1},
    {"application_surface_is_enabled", F_SurfaceIsEnabled, 0},
    {"zqk_player_run", F_PlayerRun, 4},
    {"zqk_player_restarted", F_PlayerRestarted, 0},
    {"zqk_player_launch_args", F_PlayerLaunchArgs, 0},
    {"extension_stubfunc_real", F_Zero, 0},
    {"extension_stubfunc_string", F_EmptyText, 0},
};

// ---- Variables ----

bool GV_OsType(CInstance*, int32_t, RValue* out) {
  // The GV_ getters ignore the instance and the index, so a variable reads the same from
  // everywhere. The value is fetched at each read, not stored.
  RValue_MakeReal(out, OS_GetType());
  return true;
}
bool GV_OsDevice(CInstance*, int32_t, RValue* out) {
  RValue_MakeReal(out, OS_GetDevice());
  return true;
}
bool GV_OsVersion(CInstance*, int32_t, RValue* out) {
  RValue_MakeReal(out, OS_GetVersion());
  return true;
}
bool GV_OsBrowser(CInstance*, int32_t, RValue* out) {
  // The value of browser_not_a_browser in kOsTail.
  RValue_MakeReal(out, -1);
  return true;
}
bool GV_BrowserWidth(CInstance*, int32_t, RValue* out) {
  // With no browser, the game window's size stands in for it, so browser_width follows the window.
  RValue_MakeReal(out, OS_GetWindowWidth());
  return true;
}
bool GV_BrowserHeight(CInstance*, int32_t, RValue* out) {
  RValue_MakeReal(out, OS_GetWindowHeight());
  return true;
}

struct Constant {
  const char* name;
  double value;
};

// Kept apart from kOsTail so that os_psp, with value 2, can be added between them in numeric
// order.
const Constant kOsHead[] = {{"os_unknown", -1}, {"os_win32", 0}, {"os_windows", 0}, {"os_macosx", 1}};
// Values are unique only within a group, and not always there: device_ios_ipad and device_tablet
// are both 2. An os_llvm_ value is 65536 plus the plain one, so os_linux 6 gives os_llvm_linux
// 65542.
const Constant kOsTail[] = {
    {"os_ios", 3},          {"os_android", 4},          {"os_symbian", 5},         {"os_linux", 6},
    {"os_winphone", 7},     {"os_tizen", 8},            {"os_win8native", 9},      {"os_wiiu", 10},
    {"os_3ds", 11},         {"os_psvita", 12},          {"os_bb10", 13},           {"os_ps4", 14},
    {"os_xboxone", 15},     {"os_ps3", 16},             {"os_xbox360", 17},        {"os_uwp", 18},
    {"os_amazon", 19},      {"os_llvm_win32", 65536},   {"os_llvm_macosx", 65537}, {"os_llvm_psp", 65538},
    {"os_llvm_ios", 65539}, {"os_llvm_android", 65540}, {"os_llvm_symbian", 65541}, {"os_llvm_linux", 65542},
    {"os_llvm_winphone", 65543},
    {"device_ios_unknown", -1}, {"device_ios_iphone", 0}, {"device_ios_iphone_retina", 1}, {"device_ios_ipad", 2},
    {"device_ios_ipad_retina", 3}, {"device_ios_iphone5", 4}, {"device_emulator", 256}, {"device_tablet", 2},
    {"browser_not_a_browser", -1}, {"browser_unknown", 0}, {"browser_ie", 1}, {"browser_firefox", 2},
    {"browser_chrome", 3}, {"browser_safari", 4}, {"browser_safari_mobile", 5}, {"browser_opera", 6},
    {"browser_android_default", 7}, {"browser_windows_store", 8}, {"browser_tizen", 9}, {"browser_ie_mobile", 10},
    {"of_challenge_win", 0}, {"of_challenge_lose", 1}, {"of_challenge_tie", 2},
    {"leaderboard_type_number", 0}, {"leaderboard_type_time_mins_secs", 1},
    {"achievement_our_info", 1002}, {"achievement_friends_info", 1003}, {"achievement_leaderboard_info", 1004},
    {"achievement_achievement_info", 1005}, {"achievement_pic_loaded", 1006},
    {"achievement_challenge_completed", 1007}, {"achievement_challenge_completed_by_remote", 1008},
    {"achievement_challenge_received", 1009}, {"achievement_challenge_list_received", 1010},
    {"achievement_challenge_launched", 1011}, {"achievement_stat_event", 1015},
    {"achievement_filter_all_players", 0}, {"achievement_filter_friends_only", 1},
    {"achievement_filter_favorites_only", 2}, {"achievement_filter_friends_alt", 3},
    {"achievement_type_achievement_challenge", 0}, {"achievement_type_achievement_score", 1},
    {"asset_unknown", -1}, {"asset_object", 0}, {"asset_sprite", 1}, {"asset_sound", 2}, {"asset_room", 3},
    {"asset_background", 4}, {"asset_path", 5}, {"asset_script", 6}, {"asset_font", 7}, {"asset_timeline", 8},
    {"ds_type_map", 1}, {"ds_type_list", 2}, {"ds_type_stack", 3}, {"ds_type_queue", 4}, {"ds_type_grid", 5},
    {"ds_type_priority", 6},
};
// Three groups, for type, return key and capitalisation, each numbered from 0; a value means
// nothing without its group.
const Constant kKeyboardViews[] = {
    {"kbv_type_default", 0}, {"kbv_type_ascii", 1}, {"kbv_type_url", 2}, {"kbv_type_email", 3},
    {"kbv_type_numbers", 4}, {"kbv_type_phone", 5}, {"kbv_type_phone_name", 6},
    {"kbv_returnkey_default", 0}, {"kbv_returnkey_go", 1}, {"kbv_returnkey_google", 2},
    {"kbv_returnkey_join", 3}, {"kbv_returnkey_next", 4}, {"kbv_returnkey_route", 5},
    {"kbv_returnkey_search", 6}, {"kbv_returnkey_send", 7}, {"kbv_returnkey_yahoo", 8},
    {"kbv_returnkey_done", 9}, {"kbv_returnkey_continue", 10}, {"kbv_returnkey_emergency", 11},
    {"kbv_autocapitalize_none", 0}, {"kbv_autocapitalize_words", 1}, {"kbv_autocapitalize_sentences", 2},
    {"kbv_autocapitalize_characters", 3},
};

// N is deduced from the table itself, so a new row needs no count changed elsewhere. A bare
// pointer would not compile.
template <size_t N>
void AddConstants(const Constant (&constants)[N]) {
  for (const Constant& c : constants) Code_Constant_AddReal(c.name, c.value);
}

}  // namespace
}  // namespace zarq

void RegisterOSConstants() {
  using namespace zarq;
  AddConstants(kOsHead);
  // FrameTimerGameFlag chooses between two sets: when clear, os_psp exists and the kbv_ names do
  // not; when set, it is the other way round. It must have its final value before this function
  // runs.
  if (!FrameTimerGameFlag) Code_Constant_AddReal("os_psp", 2);
  AddConstants(kOsTail);
  if (FrameTimerGameFlag) AddConstants(kKeyboardViews);
}

void RegisterOSVariables() {
  using namespace zarq;
  Variable_BuiltIn_Bind("os_type", GV_OsType, nullptr);
  Variable_BuiltIn_Bind("os_device", GV_OsDevice, nullptr);
  Variable_BuiltIn_Bind("os_version", GV_OsVersion, nullptr);
  Variable_BuiltIn_Bind("os_browser", GV_OsBrowser, nullptr);
  Variable_BuiltIn_Bind("browser_width", GV_BrowserWidth, nullptr);
  Variable_BuiltIn_Bind("browser_height", GV_BrowserHeight, nullptr);
}

void PlatformServices_Register() {
  using namespace zarq;
  // Must come before the load: it empties the list, and AchievementCache_Load does nothing when
  // entries are already there. In the other order the loaded entries would be dropped from memory.
  AchievementCache_Init();
  // Makes the lock now, so that it exists before another thread queues its first callback.
  ScriptCallbacks_MakeLock();
  // Also writes the list back, which trims a damaged tail from the file.
  AchievementCache_Load();
  // This platform has no achievement service.
  Achievement_SetAvailable(false);
  // Reads g_LaunchedGame and the command line, so both must be set up before registration.
  KeepReturnGame();
  // Puts the GUI settings back to their defaults and gives the virtual keys -1 by -1, so no
  // earlier size carries over.
  GuiSize_Reset();

  RegisterVirtualKeys();
  RegisterAchievements();
  AddAll(kCloud);
  AddAll(kUrls);
  AddAll(kAdvertising);
  AddAll(kSystem);
  RegisterSocial();
  RegisterDeviceInput();
  AddAll(kPause);
  RegisterHashes();
  AddAll(kNetworkAndAnalytics);
  RegisterPhoneTiles();
  AddAll(kRunner);
  RegisterOtherPlatforms();
}

// Changes to the list are saved as they happen, so this mostly repeats the last write and gives
// one that failed another try. An empty list removes the file.
void PlatformServices_Shutdown() { AchievementCache_Save(); }
