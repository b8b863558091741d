// Fennet: the game's compiled events and scripts.
//
// Every function here follows the binding's conventions (game/Game_*.h): a
// debug frame with the line of the statement being run, temporaries that
// release themselves, own variables by slot, built-in variables and built-in
// functions through the reference entries that the binding fills at load.
#pragma once

#include <cstdint>

#include "Javascript/Instance.h"
#include "game/Game_Calls.h"
#include "game/Game_Record.h"
#include "game/Game_Variables.h"
#include "game/Game_With.h"

namespace fennet {

using game::Frame;
using game::Temp;

// The game's own variables: the slot number of each name, in instances and in
// the global object alike.
enum Var : int32_t {
  kC, kCam, kCameraBottom, kCameraLeft, kCameraRight, kCameraTop, kCSound, kCutscene, kDelta, kFMain,
  kFollow, kFullscreen, kGuiHeight, kGuiWidth, kH, kHHalf, kHeight, kHolding, kHsp, kJumpspeed,
  kKeyAny, kKeyD, kKeyE, kKeyU, kLty, kMenu, kMenuCommitted, kMenuControl, kMenuCursor, kMenuFont,
  kMenuItems, kMinute, kMode, kMovespeed, kPercent, kPlaceanywhere, kResoHeight, kResoWidth,
  kScrollText, kScrollY, kSecond, kSeeds, kStarted, kTarget, kTime, kTxt, kTy, kViewHHalf, kViewWHalf,
  kVsp, kW, kWait, kWin, kXTo, kYTo,
  kOwnVariableCount
};

// Built-in variables (ids filled at load).
namespace bv {
extern CompiledVariableRef room, room_last, room_first, font_texture_page_size, x, y, working_directory, alarm,
    delta_time, cursor_sprite, room_speed, depth, view_camera, view_enabled, xstart, ystart, room_width,
    room_height, visible, image_speed, layer, image_xscale, image_index, sprite_index;
}

// Built-in functions (ids filled at load).
namespace bf {
extern CompiledFunctionRef file_exists, file_delete, ds_map_create, ds_map_add_list, json_encode, buffer_create,
    string_byte_length, buffer_save, buffer_seek, buffer_load, buffer_read, room_goto, buffer_delete, json_decode,
    ds_map_find_value, font_add_sprite_ext, sprite_get_width, sprite_get_height, sprite_get_number,
    sprite_get_xoffset, sprite_get_yoffset, surface_create, draw_clear_alpha, gpu_set_blendmode_ext,
    sprite_create_from_surface, sprite_add_from_surface, sprite_delete, gpu_set_blendmode, sprite_assign,
    sprite_set_alpha_from_sprite, surface_free, draw_set_colour, place_meeting, audio_is_playing,
    audio_play_sound, ds_list_set, randomise, ds_list_create, tsl_release_mode, window_set_size,
    window_set_fullscreen, display_set_gui_size, window_set_color, audio_channel_num, directory_exists,
    directory_create, window_center, keyboard_check_pressed, window_set_cursor, game_get_speed, game_set_speed,
    display_get_gui_width, display_get_gui_height, window_get_fullscreen, string, shader_current, draw_text,
    ds_list_find_value, ds_list_destroy, room_restart, view_set_visible, camera_set_view_size,
    camera_get_view_width, camera_get_view_height, instance_deactivate_object, instance_activate_region, clamp,
    camera_set_view_pos, array_length_1d, draw_text_transformed_color, instance_create_layer, instance_place;
// Built-ins this program has no direct entry point for yet, bound the same way.
extern CompiledFunctionRef instance_destroy, room_goto_next, shader_set, shader_reset, draw_rectangle,
    surface_reset_target, game_end, window_get_width, window_get_height, buffer_get_size, buffer_peek, ds_list_copy,
    ds_map_destroy, ds_exists;
}  // namespace bf

// Object, sprite and sound indices of the game data.
enum Object : int32_t {
  kObjTransitions = 1, kObjCamera = 2, kObjEnemy = 5, kObjPlayer = 7, kObjWall = 8, kObjSeed = 9,
  kObjPlaceSeed = 11, kObjSprout = 12, kObjVine = 13, kObjDoor = 15, kObjAnt = 16, kObjPepper = 17, kObjLocus = 18,
  kObjProjectile = 19, kObjMegaSeed = 21, kObjWin = 22
};
enum Sprite : int32_t { kSprFont = 4, kSprCursor = 5, kSprSproutGrown = 10 };
enum Sound : int32_t { kSndMusic = 0, kSndBump = 2, kSndJump = 3, kSndMenuMove = 4, kSndJingle = 6 };
// Key codes.
enum Key : int { kVkAnyKey = 1, kVkEscape = 27, kVkA = 65, kVkD = 68, kVkE = 69, kVkQ = 81, kVkS = 83, kVkW = 87 };

// The dark colour of the game's text and covers, (7, 24, 33).
int32_t DarkColour();

// ---- Small helpers shared by the game's code --------------------------------------------

// A value read as a number / as an integer (raising as the runner's conversions do).
double Real(const RValue& value);
int32_t Int(const RValue& value);
// The value of a built-in variable of self, as a number.
double BuiltinReal(CInstance* self, const CompiledVariableRef& ref, int32_t index = game::kNotIndexed);
void SetBuiltinReal(CInstance* self, const CompiledVariableRef& ref, double x, int32_t index = game::kNotIndexed);
// place_meeting(x, y, object) for self.
bool PlaceMeeting(CInstance* self, CInstance* other, double x, double y, int32_t object);
// keyboard_check(key).
bool KeyHeld(int key);
// audio_play_sound(sound, 100, false) unless the sound is playing already.
void PlayUnlessPlaying(CInstance* self, CInstance* other, int32_t sound);
// working_directory + "Saves\\".
void SaveFolder(CInstance* self, Temp* out);
// -- in place: numbers and bools lose 1 (as numbers), a string is read as a
// number and loses 1, 32- and 64-bit integers are decremented; any other kind
// raises the operator error "--".
void Decrement(RValue* value);
// The GUI message of every taken (invisible) mega seed, drawn on the seeds'
// behalf by the controller's GUI drawing.
void TakenMegaSeedMessages(CInstance* self, CInstance* other);
// A Pre-Create event: its parent's event, nothing else.
void InheritOnly(const char* name, CInstance* self, CInstance* other);

// ---- Scripts (script shape) ---------------------------------------------------------------

#define FENNET_SCRIPT(name) void name(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
#define FENNET_EVENT(name) void name(CInstance* self, CInstance* other)

FENNET_SCRIPT(tsl_Script_savegame_file_write);
FENNET_SCRIPT(tsl_Script_savegame_file_load);
FENNET_SCRIPT(tsl_Script_savegame_file_load_special);
// Whether the save at `path` loads and would resume in a room of the game (the
// title menu's "Resume game" is offered only then).
bool SaveGame_Resumable(CInstance* self, CInstance* other, const RValue& path);
FENNET_SCRIPT(tsl_Script_extract_texture_font);
FENNET_SCRIPT(tsl_Script_sprite_replace_color);
FENNET_SCRIPT(tsl_Script_seconds);
FENNET_SCRIPT(tsl_Script_draw_set_text);
FENNET_SCRIPT(tsl_Script_slide_transitions);
FENNET_SCRIPT(tsl_Script_move_player);
FENNET_SCRIPT(tsl_Script_fill_list);

// seconds(s) as a number of steps.
double Seconds(CInstance* self, CInstance* other, double s);

// ---- Events ---------------------------------------------------------------------------

FENNET_EVENT(tsl_Object_oVariableControl_Create_0);
FENNET_EVENT(tsl_Object_oVariableControl_Alarm_0);
FENNET_EVENT(tsl_Object_oVariableControl_Alarm_1);
FENNET_EVENT(tsl_Object_oVariableControl_Step_0);
FENNET_EVENT(tsl_Object_oVariableControl_Other_4);
FENNET_EVENT(tsl_Object_oVariableControl_Draw_72);
FENNET_EVENT(tsl_Object_oVariableControl_Draw_77);
FENNET_EVENT(tsl_Object_oVariableControl_Draw_64);
FENNET_EVENT(tsl_Object_oVariableControl_CleanUp_0);
FENNET_EVENT(tsl_Object_oTransitions_Create_0);
FENNET_EVENT(tsl_Object_oTransitions_Step_0);
FENNET_EVENT(tsl_Object_oTransitions_Draw_64);
FENNET_EVENT(tsl_Object_oCamera_Create_0);
FENNET_EVENT(tsl_Object_oCamera_Alarm_0);
FENNET_EVENT(tsl_Object_oCamera_Step_0);
FENNET_EVENT(tsl_Object_oMenuMain_Create_0);
FENNET_EVENT(tsl_Object_oMenuMain_Alarm_0);
FENNET_EVENT(tsl_Object_oMenuMain_Alarm_1);
FENNET_EVENT(tsl_Object_oMenuMain_Step_0);
FENNET_EVENT(tsl_Object_oMenuMain_Draw_64);
FENNET_EVENT(tsl_Object_oScore_Create_0);
FENNET_EVENT(tsl_Object_oScore_Step_0);
FENNET_EVENT(tsl_Object_oScore_Draw_64);
FENNET_EVENT(tsl_Object_oMenuwin_Create_0);
FENNET_EVENT(tsl_Object_oPlayer_Create_0);
FENNET_EVENT(tsl_Object_oPlayer_Step_0);
FENNET_EVENT(tsl_Object_oPlayer_Other_0);
FENNET_EVENT(tsl_Object_oPlayer_Other_4);
FENNET_EVENT(tsl_Object_oRandGrass_Create_0);
FENNET_EVENT(tsl_Object_oPlaceSeed_Create_0);
FENNET_EVENT(tsl_Object_oSprout_Create_0);
FENNET_EVENT(tsl_Object_oSprout_Alarm_0);
FENNET_EVENT(tsl_Object_oDoor_Create_0);
FENNET_EVENT(tsl_Object_oAnt_Create_0);
FENNET_EVENT(tsl_Object_oAnt_Step_0);
FENNET_EVENT(tsl_Object_oPepper_Create_0);
FENNET_EVENT(tsl_Object_oPepper_Alarm_0);
FENNET_EVENT(tsl_Object_oLocus_Create_0);
FENNET_EVENT(tsl_Object_oLocus_Step_0);
FENNET_EVENT(tsl_Object_oProjectile_Create_0);
FENNET_EVENT(tsl_Object_oProjectile_Step_0);
FENNET_EVENT(tsl_Object_oUltraseed_Create_0);
FENNET_EVENT(tsl_Object_oUltraseed_Step_0);
FENNET_EVENT(tsl_Object_oUltraseed_Draw_64);
FENNET_EVENT(tsl_Object_oWin_Create_0);
FENNET_EVENT(tsl_Object_oWin_Step_0);
FENNET_EVENT(tsl_Object_oWin_Draw_64);
FENNET_EVENT(tsl_RoomCC_rLevel_3_0_Create);

// The game's record, and making it the one the runner binds at the next load.
const CompiledGameRecord& Record();
void Use();

}  // namespace fennet
