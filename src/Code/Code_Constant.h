// The constants table: names mapped to script values, filled with the built-in
// constants at start-up, then with the names that the game and its extension
// packages declare. Compiled code carries constant values inline; the table
// serves lookups by name at run time (asset_get_index, and the key and
// mouse-button names that configuration files give in capitals).
//
// Invariants:
// - Names are not unique: a later registration of a name hides the earlier
//   one, because every lookup searches from the newest entry backwards.
// - Lookups compare exactly, except Code_Constant_GetValue, which ignores
//   ASCII case (the configuration key names).
// - Entries are only appended; the table is emptied as a whole.
#pragma once

#include <cstdint>

#include "Javascript/RValue.h"

void Code_Constant_Add(const char* name, const RValue* value);
void Code_Constant_AddReal(const char* name, double value);
// Defines a name that the game or an extension declares, with the value 0.
// The text is trimmed; a name that is not an identifier is refused with the
// message "Constant name %s  is not valid." and false.
bool Code_Constant_Define(const char* text);

// The game's declared constants, in order, as the game data reader found them
// in the options data (names and value texts point into the loaded data; the
// values are not used). Null clears the list.
void Code_Constant_SetGameConstants(const char* const* names, const char* const* values, int32_t count);
// Defines every declared name; false at the first that fails.
bool Code_Constant_Prepare();

// The newest value whose name equals name ignoring ASCII case, or null.
RValue* Code_Constant_GetValue(const char* name);
// Resource-or-constant lookup: a resource's index first (sprites, sounds,
// objects, audio, backgrounds, paths, fonts, timelines, scripts, rooms,
// shaders), else an exact constant name. value is -1 when nothing knows it.
bool Code_Constant_Find(const char* name, RValue* value);

// "-steam": the external-call conventions dll_cdecl and dll_stdcall are then
// not defined.
void Code_Constant_SetSteamOption(bool on);
// Registers the built-in constants (then the platform's families).
void Code_Constant_Init();
void Code_Constant_Free();

int32_t Code_Constant_Count();
const char* Code_Constant_GetName(int32_t index);
