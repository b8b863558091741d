// The work behind the misc family of built-ins: debug output and debug
// commands, the game speed, running events by hand, and calling native
// functions with script values. Handlers and the compiled game call these.
#pragma once

#include <cstdint>

#include "Javascript/RValue.h"

class CInstance;

// ---- Debug --------------------------------------------------------------------------

// Prints the value's text and a line end on the release console; texts over
// 1024 characters go out in pieces of 1023 (one line all the same).
void Builtin_ShowDebugMessage(const RValue* value);

// Switches that debug_event sets; each is read by the part that owns it.
struct DebugSwitches {
  bool vmTrace;
  bool badRefsIgnore;
  bool outputDebug;
  bool breakOnError;
};
extern DebugSwitches g_DebugSwitches;
// The overlay flag of the graphics back end's flags word.
constexpr int32_t DEBUG_OVERLAY_ON = 2;
void Debug_ShowOverlay(bool on);

// Live counts that "ResourceCounts" prints, one per kind, in its order; a kind
// whose owner has registered no counter has nothing alive.
enum class ResourceKind { Instances, Sprites, Surfaces, Paths, Buffers, Fonts, Rooms, Timelines, AudioEmitters,
                          ParticleSystems, ParticleTypes, ParticleEmitters, Count };
void Debug_SetResourceCounter(ResourceKind kind, int32_t (*counter)());

// Performs one debug command, matched by its first letters (unknown: nothing).
void Debug_Command(const char* command);

// ---- Game speed ------------------------------------------------------------------------

constexpr int32_t GAMESPEED_FPS = 0;
constexpr int32_t GAMESPEED_MICROSECONDS = 1;
// A negative value shows the error and changes nothing.
void Game_SetSpeed(double value, int32_t type);
double Game_GetSpeed(int32_t type);

// ---- Events ----------------------------------------------------------------------------

// User event n is Other event EVENT_USER0 + n.
constexpr int32_t EVENT_USER0 = 10;
// The parent's event of the current event's type and subtype, for the same
// self and other; nothing without a current object or parent.
void Builtin_EventInherited(CInstance* self, CInstance* other);

// ---- External functions ---------------------------------------------------------------

// external_define's checks and messages around External_Define; -1 on failure.
int32_t External_DefineChecked(const char* library, const char* function, int32_t callType, int32_t argCount,
                               const int32_t* argKinds, bool textResult);
// Converts the script values, calls, and stores the native result (0 when
// nothing was called).
void External_CallValues(int32_t id, int32_t argCount, const RValue* args, RValue* result);
// Hands the map and event entry points to the external-function layer.
void External_RegisterCallbacks();
