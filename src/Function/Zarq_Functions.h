// The platform-service family: the built-ins that on a phone, console or web
// host would talk to the platform (achievements, cloud saves, advertising,
// URLs, device and OS information, virtual keys, hashes, analytics) and the
// built-ins of other platforms, which answer here as a Linux desktop without
// those services does. Also the OS constants and the six OS variables.
#pragma once

#include <cstdint>

// Once per run of the runner, with the other families: makes the family's two
// locks, loads the pending-achievement cache and registers every name in the
// family's fixed order (the operators of the script object runtime follow).
void PlatformServices_Register();
// Saves the pending-achievement cache (once, at shutdown).
void PlatformServices_Shutdown();
// The os_, device_, browser_, achievement_, asset_, ds_type_ and (newer data
// layout only) kbv_ constants, added last by the constant table.
void RegisterOSConstants();
// Gives os_type, os_device, os_version, os_browser, browser_width and
// browser_height their getters.
void RegisterOSVariables();
// The running system's os_type: 6, os_linux.
double OS_GetType();

int32_t OS_GetDevice();

// The game that zqk_player_run names as the one to return to: the "-game"
// name of the first run of this process that a game change started (kept
// once, never replaced); null before such a run.
const char* PlatformServices_ReturnGame();
