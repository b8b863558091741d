// The controller mapping database: one text line per pad model tells which
// device button, axis or hat plays each control of the standard layout.
// Lines read "GUID,name,target:binding,...,platform:Linux," where a binding is
// "b<n>" (button), "a<n>" (axis, optionally "+"/"-" before and "~" after) or
// "h<hat>.<mask>" (hat direction bits 1 up, 2 right, 4 down, 8 left).
//
// Invariants:
// - The database is a singly linked list, newest entry first; entries are
//   added at the head and live until Gamepad_ClearMappings (so a lookup finds
//   the entry loaded last, and a pad may keep a pointer to an entry).
// - Parsing reads only the bytes it is given: a line without its end, a number
//   without its digits or an over-long line never reads past the text.
// - The "+", "-" and "~" markers are kept as flags only; no value changes by them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr int kGamepadTargets = 21;
// Longest mapping line accepted; a longer one is skipped with a message.
constexpr size_t kGamepadMappingLineMax = 4096;

// Platform codes of a mapping (the os type numbering).
constexpr int32_t kGamepadPlatformWindows = 0;
constexpr int32_t kGamepadPlatformMac = 1;
constexpr int32_t kGamepadPlatformAndroid = 4;
constexpr int32_t kGamepadPlatformLinux = 6;
// The system this runner runs on.
constexpr int32_t kGamepadPlatformHere = kGamepadPlatformLinux;

enum GamepadBindingKind : int32_t { kBindNone = 0, kBindAxis = 1, kBindButton = 2, kBindHat = 3 };

// Flag bits of a binding.
constexpr int32_t kBindPlus = 1;
constexpr int32_t kBindMinus = 2;
constexpr int32_t kBindInverted = 4;

struct GamepadBinding {
  int32_t kind = kBindNone;
  int32_t index = -1;
  int32_t hatMask = -1;
  int32_t flags = 0;
};

struct GamepadMapping {
  GamepadMapping(std::string_view guidText, std::string_view nameText);

  GamepadMapping* next = nullptr;
  std::string guid;
  std::string name;
  int32_t platform = kGamepadPlatformHere;
  int32_t inDatabase = 0;  // 1: shared database entry; 0: a pad's own
  GamepadBinding bindings[kGamepadTargets];
};

// Target names in target order ("a" .. "righty", "back"); -1 for no target.
const char* GamepadTarget_Name(int target);
int GamepadTarget_Find(std::string_view name);

// One line to a new mapping (not in the database), or null when the line has
// no GUID and name fields.
GamepadMapping* ParseGamepadMapping(std::string_view text);
// Every line of the text to the database; the number of mappings added.
int32_t Gamepad_LoadMappingText(const char* text, size_t length);
// Puts a parsed mapping at the head of the database (it becomes shared).
void Gamepad_AddMapping(GamepadMapping* mapping);
// The newest entry for this running system whose GUID matches the 16 bytes
// written as 32 hexadecimal digits (case ignored), or null.
GamepadMapping* Gamepad_FindMapping(const uint8_t guid[16]);
GamepadMapping* Gamepad_MappingHead();
// The mapping as one line: GUID, name, platform, then each bound target.
std::string GamepadMapping_ToString(const GamepadMapping* mapping);
// The 16 bytes as 32 lower-case hexadecimal digits.
std::string Gamepad_GuidText(const uint8_t guid[16]);

// The mappings the runner knows without any file.
std::string_view Gamepad_BuiltinMappingText();
// Start-up: the built-in text, then "gamecontrollerdb.txt" (save area, else
// bundle), then the environment variable "SDL_GAMECONTROLLERCONFIG".
void Gamepad_FillMappingDatabase();
// Loads a mapping file from the save area, else the bundle; the count added.
int32_t Gamepad_LoadMappingFile(const char* name);
// Frees every database entry (shutdown and tests).
void Gamepad_ClearMappings();
