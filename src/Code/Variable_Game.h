// The game-wide built-in variables: the running script's arguments, constant
// values, the current room, score, lives and health, the game's identity and
// folders, timing, the clock, the current event, errors and values that
// other layers publish (Variable_Game.cpp); the room's background and view
// slots, mouse and keyboard, the cursor and the score display
// (Variable_View.cpp). They ignore the instance an access is made on.
//
// The table entries stand from start-up in the built-in variable table; these
// families give them their handlers with Variable_Game_Bind, which start-up
// calls right after Variable_BuiltIn_Init.
#pragma once

#include <cstdint>

#include "Javascript/RValue.h"

class CInstance;

// An argument list: count values. The arguments of the code being run are
// the virtual machine's current list (VM_CurrentArgs), which every call sets
// and restores afterwards; the argument variables read and write that list.
struct ScriptArgumentList {
  int32_t count;
  RValue* values;
};

// The highest argument a script sees through argument0 .. argument15.
constexpr int32_t SCRIPT_NAMED_ARGUMENTS = 16;

// Binds both families into the built-in variable table; false when a name is
// missing from the table.
bool Variable_Game_Bind();
bool Variable_View_Bind();

// The view handlers, which the view built-in functions call directly.
bool GV_ViewVisible(CInstance* self, int32_t index, RValue* out);
bool SV_ViewVisible(CInstance* self, int32_t index, RValue* value);
bool GV_ViewSurfaceId(CInstance* self, int32_t index, RValue* out);
bool SV_ViewSurfaceId(CInstance* self, int32_t index, RValue* value);
bool GV_ViewCamera(CInstance* self, int32_t index, RValue* out);
bool SV_ViewCamera(CInstance* self, int32_t index, RValue* value);

// The instance_id getter, which instance_id_get calls directly.
bool GV_InstanceId(CInstance* self, int32_t index, RValue* out);

// Builds a folder text that ends in a separator: the text itself when it ends
// in '/' or '\\', else the text with '/' appended.
void RValue_SetDirectoryString(RValue* out, const char* text);
