// The record of the compiled game: its variable and built-in references, the
// compiled functions by code index, and the Pre-Create events (which only
// inherit).
#include "game/fennet/Fennet.h"

#include <iterator>

#include "Function/Misc_Routines.h"

namespace fennet {

namespace {
// The game's own variables, slots 0 to 54.
CompiledVariableRef own_c{"c", 0};
// The second field is the slot and matches the entry's position in g_variables: own_cam is slot 1
// and stands second there. The names run in alphabetical order without regard to case, which is
// why camera_top precedes cSound. A name inserted in the middle shifts the slots after it, so this
// list and the array have to be changed together.
CompiledVariableRef own_cam{"cam", 1};
CompiledVariableRef own_camera_bottom{"camera_bottom", 2};
CompiledVariableRef own_camera_left{"camera_left", 3};
CompiledVariableRef own_camera_right{"camera_right", 4};
CompiledVariableRef own_camera_top{"camera_top", 5};
// oMenuMain stores the jingle's sound index here in Create; its Step uses the same value to start
// the sound and later to ask whether it has finished.
CompiledVariableRef own_cSound{"cSound", 6};
// One while the title intro runs and zero once the menu is open. Step and Draw of oMenuMain both
// branch on it, so they switch over together.
CompiledVariableRef own_cutscene{"cutscene", 7};
CompiledVariableRef own_delta{"delta", 8};
// Read as a global: oMenuMain copies it into menu_font, while oWin hands it straight to the text
// script.
CompiledVariableRef own_fMain{"fMain", 9};
CompiledVariableRef own_follow{"follow", 10};
CompiledVariableRef own_fullscreen{"fullscreen", 11};
// Refreshed in each Draw of oMenuMain after the GUI size has been set, so there it holds 144; the
// title's height and the rows are worked out from it.
CompiledVariableRef own_gui_height{"gui_height", 12};
CompiledVariableRef own_gui_width{"gui_width", 13};
CompiledVariableRef own_h{"h", 14};
CompiledVariableRef own_h_half{"h_half", 15};
CompiledVariableRef own_height{"height", 16};
CompiledVariableRef own_holding{"holding", 17};
// Horizontal step per instance. The locus adds it to x in each step and keeps -1 or 1 in it; the
// creation code of rLevel_3 stores 2 instead.
CompiledVariableRef own_hsp{"hsp", 18};
CompiledVariableRef own_jumpspeed{"jumpspeed", 19};
// Unlike its three neighbours this one records a key being held, not the moment of the press, so a
// key that was already down also ends the intro.
CompiledVariableRef own_key_any{"key_any", 20};
// Filled from S in the menu, while key_u is filled from W.
CompiledVariableRef own_key_d{"key_d", 21};
CompiledVariableRef own_key_e{"key_e", 22};
CompiledVariableRef own_key_u{"key_u", 23};
// Scratch value for the row being drawn; the menu's Draw overwrites it in each pass of its loop.
CompiledVariableRef own_lty{"lty", 24};
// An array of item texts counted from the bottom of the screen, so element 0 is the lowest row.
CompiledVariableRef own_menu{"menu", 25};
// Minus one means that nothing has been chosen. Any other value is a copy of the cursor taken when
// E was pressed.
CompiledVariableRef own_menu_committed{"menu_committed", 26};
// Gates the menu keys: zero during the intro and again after a choice, one in between.
CompiledVariableRef own_menu_control{"menu_control", 27};
// After the wrap in the two alarm events this lies between 0 and menu_items - 1.
CompiledVariableRef own_menu_cursor{"menu_cursor", 28};
CompiledVariableRef own_menu_font{"menu_font", 29};
// Three without a saved game to resume and four with one. It is taken once from the length of the
// menu array in Create, and the cursor's wrap relies on it.
CompiledVariableRef own_menu_items{"menu_items", 30};
CompiledVariableRef own_minute{"minute", 31};
CompiledVariableRef own_mode{"mode", 32};
CompiledVariableRef own_movespeed{"movespeed", 33};
CompiledVariableRef own_percent{"percent", 34};
// A global that New game sets back to zero along with the seeds.
CompiledVariableRef own_placeanywhere{"placeanywhere", 35};
CompiledVariableRef own_reso_height{"reso_height", 36};
CompiledVariableRef own_reso_width{"reso_width", 37};
CompiledVariableRef own_scroll_text{"scroll_text", 38};
// Runs from 0 to 72 in steps of 0.5 during the intro. It is set in Create just when the intro is
// to be shown, and read just while cutscene is not zero.
CompiledVariableRef own_scroll_y{"scroll_y", 39};
CompiledVariableRef own_second{"second", 40};
// A global count: New game sets it to 0 and winning sets it to 999 before the game is saved.
CompiledVariableRef own_seeds{"seeds", 41};
// A global, so it outlives the menu instance. It becomes one when the intro ends, and a menu
// created after that opens directly.
CompiledVariableRef own_started{"started", 42};
CompiledVariableRef own_target{"target", 43};
// A global list handle; New game passes it to the fill script together with 30 and the text
// "00.00".
CompiledVariableRef own_time{"time", 44};
CompiledVariableRef own_txt{"txt", 45};
CompiledVariableRef own_ty{"ty", 46};
CompiledVariableRef own_view_h_half{"view_h_half", 47};
CompiledVariableRef own_view_w_half{"view_w_half", 48};
CompiledVariableRef own_vsp{"vsp", 49};
CompiledVariableRef own_w{"w", 50};
// The menu keeps 0.1 here and passes it through Seconds to get the alarm count between a key and
// the cursor's move.
CompiledVariableRef own_wait{"wait", 51};
// A global set to one by oWin just before it saves. oMenuwin copies it into visible when it is
// created, so a later change does not show until that object is created again.
CompiledVariableRef own_win{"win", 52};
CompiledVariableRef own_xTo{"xTo", 53};
// The last of the 55 own variables. A further one would take slot 55, and the own count given to
// kRecord has to agree with that.
CompiledVariableRef own_yTo{"yTo", 54};
}  // namespace

namespace bv {
// These belong to the runtime, so -1 stands where an own variable has its slot. They have external
// linkage, unlike the own_ references above, and other sources pass them by name to GetBuiltin and
// SetBuiltin.
CompiledVariableRef room{"room", -1};
CompiledVariableRef room_last{"room_last", -1};
CompiledVariableRef room_first{"room_first", -1};
CompiledVariableRef font_texture_page_size{"font_texture_page_size", -1};
// Read on the running instance in most places here, but the locus also reads it from the player
// through GetOfObject, after checking that a player exists.
CompiledVariableRef x{"x", -1};
CompiledVariableRef y{"y", -1};
// SaveFolder puts this in front of the save directory's name.
CompiledVariableRef working_directory{"working_directory", -1};
// An array built-in, so the index matters: the menu sets element 0 to move the cursor up and
// element 1 to move it down, and each runs its own Alarm event at zero.
CompiledVariableRef alarm{"alarm", -1};
CompiledVariableRef delta_time{"delta_time", -1};
CompiledVariableRef cursor_sprite{"cursor_sprite", -1};
CompiledVariableRef room_speed{"room_speed", -1};
// A higher depth is drawn further back, so the door's 250 puts it behind instances with smaller
// values.
CompiledVariableRef depth{"depth", -1};
CompiledVariableRef view_camera{"view_camera", -1};
CompiledVariableRef view_enabled{"view_enabled", -1};
CompiledVariableRef xstart{"xstart", -1};
CompiledVariableRef ystart{"ystart", -1};
CompiledVariableRef room_width{"room_width", -1};
CompiledVariableRef room_height{"room_height", -1};
CompiledVariableRef visible{"visible", -1};
// Zero holds the sprite on its current frame; oWin and oMenuwin both rely on this to stay still.
CompiledVariableRef image_speed{"image_speed", -1};
CompiledVariableRef layer{"layer", -1};
// A scale of -1 mirrors the sprite about its origin without changing its size; oWin uses it to
// face the other way.
CompiledVariableRef image_xscale{"image_xscale", -1};
CompiledVariableRef image_index{"image_index", -1};
CompiledVariableRef sprite_index{"sprite_index", -1};
}  // namespace bv

namespace bf {
// The string is the runtime's name for the function, and code elsewhere passes the reference
// itself to CallBuiltin. A function added here also needs its address in g_functions.
CompiledFunctionRef file_exists{"file_exists", 0};
// New game removes the old save with this before it resets the globals.
CompiledFunctionRef file_delete{"file_delete", 0};
CompiledFunctionRef ds_map_create{"ds_map_create", 0};
CompiledFunctionRef ds_map_add_list{"ds_map_add_list", 0};
CompiledFunctionRef json_encode{"json_encode", 0};
CompiledFunctionRef buffer_create{"buffer_create", 0};
CompiledFunctionRef string_byte_length{"string_byte_length", 0};
CompiledFunctionRef buffer_save{"buffer_save", 0};
CompiledFunctionRef buffer_seek{"buffer_seek", 0};
CompiledFunctionRef buffer_load{"buffer_load", 0};
CompiledFunctionRef buffer_read{"buffer_read", 0};
CompiledFunctionRef room_goto{"room_goto", 0};
CompiledFunctionRef buffer_delete{"buffer_delete", 0};
CompiledFunctionRef json_decode{"json_decode", 0};
CompiledFunctionRef ds_map_find_value{"ds_map_find_value", 0};
CompiledFunctionRef font_add_sprite_ext{"font_add_sprite_ext", 0};
CompiledFunctionRef sprite_get_width{"sprite_get_width", 0};
CompiledFunctionRef sprite_get_height{"sprite_get_height", 0};
CompiledFunctionRef sprite_get_number{"sprite_get_number", 0};
CompiledFunctionRef sprite_get_xoffset{"sprite_get_xoffset", 0};
CompiledFunctionRef sprite_get_yoffset{"sprite_get_yoffset", 0};
CompiledFunctionRef surface_create{"surface_create", 0};
CompiledFunctionRef draw_clear_alpha{"draw_clear_alpha", 0};
CompiledFunctionRef gpu_set_blendmode_ext{"gpu_set_blendmode_ext", 0};
CompiledFunctionRef sprite_create_from_surface{"sprite_create_from_surface", 0};
CompiledFunctionRef sprite_add_from_surface{"sprite_add_from_surface", 0};
CompiledFunctionRef sprite_delete{"sprite_delete", 0};
CompiledFunctionRef gpu_set_blendmode{"gpu_set_blendmode", 0};
CompiledFunctionRef sprite_assign{"sprite_assign", 0};
CompiledFunctionRef sprite_set_alpha_from_sprite{"sprite_set_alpha_from_sprite", 0};
CompiledFunctionRef surface_free{"surface_free", 0};
CompiledFunctionRef draw_set_colour{"draw_set_colour", 0};
// Tests a position without moving the instance. oWin asks about x - 1, so it finds a player who
// touches its left side without overlapping it.
CompiledFunctionRef place_meeting{"place_meeting", 0};
// PlayUnlessPlaying asks this before it calls audio_play_sound. The menu also uses it to wait for
// the end of the jingle.
CompiledFunctionRef audio_is_playing{"audio_is_playing", 0};
CompiledFunctionRef audio_play_sound{"audio_play_sound", 0};
CompiledFunctionRef ds_list_set{"ds_list_set", 0};
CompiledFunctionRef randomise{"randomise", 0};
CompiledFunctionRef ds_list_create{"ds_list_create", 0};
CompiledFunctionRef tsl_release_mode{"tsl_release_mode", 0};
CompiledFunctionRef window_set_size{"window_set_size", 0};
CompiledFunctionRef window_set_fullscreen{"window_set_fullscreen", 0};
// The menu calls this before it asks for the GUI width and height, so the answers are the 256 by
// 144 it has just set.
CompiledFunctionRef display_set_gui_size{"display_set_gui_size", 0};
CompiledFunctionRef window_set_color{"window_set_color", 0};
CompiledFunctionRef audio_channel_num{"audio_channel_num", 0};
CompiledFunctionRef directory_exists{"directory_exists", 0};
CompiledFunctionRef directory_create{"directory_create", 0};
CompiledFunctionRef window_center{"window_center", 0};
// True for the one step in which the key goes down, so holding W moves the menu's cursor once.
CompiledFunctionRef keyboard_check_pressed{"keyboard_check_pressed", 0};
CompiledFunctionRef window_set_cursor{"window_set_cursor", 0};
CompiledFunctionRef game_get_speed{"game_get_speed", 0};
CompiledFunctionRef game_set_speed{"game_set_speed", 0};
CompiledFunctionRef display_get_gui_width{"display_get_gui_width", 0};
CompiledFunctionRef display_get_gui_height{"display_get_gui_height", 0};
CompiledFunctionRef window_get_fullscreen{"window_get_fullscreen", 0};
// Inside bf this name does not clash with a string type elsewhere; callers have to write
// bf::string.
CompiledFunctionRef string{"string", 0};
CompiledFunctionRef shader_current{"shader_current", 0};
CompiledFunctionRef draw_text{"draw_text", 0};
CompiledFunctionRef ds_list_find_value{"ds_list_find_value", 0};
CompiledFunctionRef ds_list_destroy{"ds_list_destroy", 0};
CompiledFunctionRef room_restart{"room_restart", 0};
CompiledFunctionRef view_set_visible{"view_set_visible", 0};
CompiledFunctionRef camera_set_view_size{"camera_set_view_size", 0};
CompiledFunctionRef camera_get_view_width{"camera_get_view_width", 0};
CompiledFunctionRef camera_get_view_height{"camera_get_view_height", 0};
CompiledFunctionRef instance_deactivate_object{"instance_deactivate_object", 0};
CompiledFunctionRef instance_activate_region{"instance_activate_region", 0};
CompiledFunctionRef clamp{"clamp", 0};
CompiledFunctionRef camera_set_view_pos{"camera_set_view_pos", 0};
// Gives the highest assigned index plus one, so a menu filled from 3 down to 0 counts four.
CompiledFunctionRef array_length_1d{"array_length_1d", 0};
// Takes eleven arguments here; four of them are corner colours, and the menu passes the same slot
// for all four.
CompiledFunctionRef draw_text_transformed_color{"draw_text_transformed_color", 0};
CompiledFunctionRef instance_create_layer{"instance_create_layer", 0};
CompiledFunctionRef instance_place{"instance_place", 0};
// Called without arguments it destroys the running instance, which is how the locus vanishes on a
// vine.
CompiledFunctionRef instance_destroy{"instance_destroy", 0};
CompiledFunctionRef room_goto_next{"room_goto_next", 0};
CompiledFunctionRef shader_set{"shader_set", 0};
CompiledFunctionRef shader_reset{"shader_reset", 0};
// The last argument chooses an outline; the menu passes false and gets a filled backdrop.
CompiledFunctionRef draw_rectangle{"draw_rectangle", 0};
CompiledFunctionRef surface_reset_target{"surface_reset_target", 0};
CompiledFunctionRef game_end{"game_end", 0};
CompiledFunctionRef window_get_width{"window_get_width", 0};
CompiledFunctionRef window_get_height{"window_get_height", 0};
CompiledFunctionRef buffer_get_size{"buffer_get_size", 0};
CompiledFunctionRef buffer_peek{"buffer_peek", 0};
CompiledFunctionRef ds_list_copy{"ds_list_copy", 0};
CompiledFunctionRef ds_map_destroy{"ds_map_destroy", 0};
// The last of 86 function references; g_functions lists them in this same order.
CompiledFunctionRef ds_exists{"ds_exists", 0};
}  // namespace bf

namespace {

// The own variables come first, in slot order, then the 24 built-ins, then a null that marks the
// end, since no length is passed for this array. An entry left out would move the later own
// variables away from their slots. The array holds addresses of objects with static lifetime, so
// the pointers stay valid for the whole run.
CompiledVariableRef* g_variables[] = {
    &own_c,
    &own_cam,
    &own_camera_bottom,
    &own_camera_left,
    &own_camera_right,
    &own_camera_top,
    &own_cSound,
    &own_cutscene,
    &own_delta,
    &own_fMain,
    &own_follow,
    &own_fullscreen,
    &own_gui_height,
    &own_gui_width,
    &own_h,
    &own_h_half,
    &own_height,
    &own_holding,
    &own_hsp,
    &own_jumpspeed,
    &own_key_any,
    &own_key_d,
    &own_key_e,
    &own_key_u,
    &own_lty,
    &own_menu,
    &own_menu_committed,
    &own_menu_control,
    &own_menu_cursor,
    &own_menu_font,
    &own_menu_items,
    &own_minute,
    &own_mode,
    &own_movespeed,
    &own_percent,
    &own_placeanywhere,
    &own_reso_height,
    &own_reso_width,
    &own_scroll_text,
    &own_scroll_y,
    &own_second,
    &own_seeds,
    &own_started,
    &own_target,
    &own_time,
    &own_txt,
    &own_ty,
    &own_view_h_half,
    &own_view_w_half,
    &own_vsp,
    &own_w,
    &own_wait,
    &own_win,
    &own_xTo,
    &own_yTo,
    &bv::room,
    &bv::room_last,
    &bv::room_first,
    &bv::font_texture_page_size,
    &bv::x,
    &bv::y,
    &bv::working_directory,
    &bv::alarm,
    &bv::delta_time,
    &bv::cursor_sprite,
    &bv::room_speed,
    &bv::depth,
    &bv::view_camera,
    &bv::view_enabled,
    &bv::xstart,
    &bv::ystart,
    &bv::room_width,
    &bv::room_height,
    &bv::visible,
    &bv::image_speed,
    &bv::layer,
    &bv::image_xscale,
    &bv::image_index,
    &bv::sprite_index,
    nullptr};

// Ended by a null like the variable table; the 86 addresses before it follow the order of the
// definitions in bf. The null has to stay last, because an entry placed after it would lie beyond
// the end mark.
CompiledFunctionRef* g_functions[] = {
    &bf::file_exists,
    &bf::file_delete,
    &bf::ds_map_create,
    &bf::ds_map_add_list,
    &bf::json_encode,
    &bf::buffer_create,
    &bf::string_byte_length,
    &bf::buffer_save,
    &bf::buffer_seek,
    &bf::buffer_load,
    &bf::buffer_read,
    &bf::room_goto,
    &bf::buffer_delete,
    &bf::json_decode,
    &bf::ds_map_find_value,
    &bf::font_add_sprite_ext,
    &bf::sprite_get_width,
    &bf::sprite_get_height,
    &bf::sprite_get_number,
    &bf::sprite_get_xoffset,
    &bf::sprite_get_yoffset,
    &bf::surface_create,
    &bf::draw_clear_alpha,
    &bf::gpu_set_blendmode_ext,
    &bf::sprite_create_from_surface,
    &bf::sprite_add_from_surface,
    &bf::sprite_delete,
    &bf::gpu_set_blendmode,
    &bf::sprite_assign,
    &bf::sprite_set_alpha_from_sprite,
    &bf::surface_free,
    &bf::draw_set_colour,
    &bf::place_meeting,
    &bf::audio_is_playing,
    &bf::audio_play_sound,
    &bf::ds_list_set,
    &bf::randomise,
    &bf::ds_list_create,
    &bf::tsl_release_mode,
    &bf::window_set_size,
    &bf::window_set_fullscreen,
    &bf::display_set_gui_size,
    &bf::window_set_color,
    &bf::audio_channel_num,
    &bf::directory_exists,
    &bf::directory_create,
    &bf::window_center,
    &bf::keyboard_check_pressed,
    &bf::window_set_cursor,
    &bf::game_get_speed,
    &bf::game_set_speed,
    &bf::display_get_gui_width,
    &bf::display_get_gui_height,
    &bf::window_get_fullscreen,
    &bf::string,
    &bf::shader_current,
    &bf::draw_text,
    &bf::ds_list_find_value,
    &bf::ds_list_destroy,
    &bf::room_restart,
    &bf::view_set_visible,
    &bf::camera_set_view_size,
    &bf::camera_get_view_width,
    &bf::camera_get_view_height,
    &bf::instance_deactivate_object,
    &bf::instance_activate_region,
    &bf::clamp,
    &bf::camera_set_view_pos,
    &bf::array_length_1d,
    &bf::draw_text_transformed_color,
    &bf::instance_create_layer,
    &bf::instance_place,
    &bf::instance_destroy,
    &bf::room_goto_next,
    &bf::shader_set,
    &bf::shader_reset,
    &bf::draw_rectangle,
    &bf::surface_reset_target,
    &bf::game_end,
    &bf::window_get_width,
    &bf::window_get_height,
    &bf::buffer_get_size,
    &bf::buffer_peek,
    &bf::ds_list_copy,
    &bf::ds_map_destroy,
    &bf::ds_exists,
    nullptr};

// This event and the ones below are defined ahead of g_table because the table names them as
// template arguments. They sit in the unnamed namespace and are reached through the table. The
// text passed to InheritOnly names the stack frame, so it has to be kept equal to the event's own
// name. This one has code index 19, the last of the ten events of oVariableControl.
FENNET_EVENT(tsl_Object_oVariableControl_PreCreate_0) { InheritOnly("tsl_Object_oVariableControl_PreCreate_0", self, other); }
FENNET_EVENT(tsl_Object_oTransitions_PreCreate_0) { InheritOnly("tsl_Object_oTransitions_PreCreate_0", self, other); }
FENNET_EVENT(tsl_Object_oCamera_PreCreate_0) { InheritOnly("tsl_Object_oCamera_PreCreate_0", self, other); }
FENNET_EVENT(tsl_Object_oMenuMain_PreCreate_0) { InheritOnly("tsl_Object_oMenuMain_PreCreate_0", self, other); }
FENNET_EVENT(tsl_Object_oScore_PreCreate_0) { InheritOnly("tsl_Object_oScore_PreCreate_0", self, other); }
// Code index 38, and the one event that this object has in the table; the same holds for oWall at
// 46 and oSeed at 47.
FENNET_EVENT(tsl_Object_pEnemy_PreCreate_0) { InheritOnly("tsl_Object_pEnemy_PreCreate_0", self, other); }
FENNET_EVENT(tsl_Object_oMenuwin_PreCreate_0) { InheritOnly("tsl_Object_oMenuwin_PreCreate_0", self, other); }
FENNET_EVENT(tsl_Object_oPlayer_PreCreate_0) { InheritOnly("tsl_Object_oPlayer_PreCreate_0", self, other); }
FENNET_EVENT(tsl_Object_oWall_PreCreate_0) { InheritOnly("tsl_Object_oWall_PreCreate_0", self, other); }
FENNET_EVENT(tsl_Object_oSeed_PreCreate_0) { InheritOnly("tsl_Object_oSeed_PreCreate_0", self, other); }
FENNET_EVENT(tsl_Object_oRandGrass_PreCreate_0) { InheritOnly("tsl_Object_oRandGrass_PreCreate_0", self, other); }
FENNET_EVENT(tsl_Object_oPlaceSeed_PreCreate_0) { InheritOnly("tsl_Object_oPlaceSeed_PreCreate_0", self, other); }
FENNET_EVENT(tsl_Object_oSprout_PreCreate_0) { InheritOnly("tsl_Object_oSprout_PreCreate_0", self, other); }
// oVine at index 55 and oVineRot at 56 have no other events of their own here, so what a vine does
// to others, such as ending a locus, is written in the other object's events.
FENNET_EVENT(tsl_Object_oVine_PreCreate_0) { InheritOnly("tsl_Object_oVine_PreCreate_0", self, other); }
FENNET_EVENT(tsl_Object_oVineRot_PreCreate_0) { InheritOnly("tsl_Object_oVineRot_PreCreate_0", self, other); }
FENNET_EVENT(tsl_Object_oDoor_PreCreate_0) { InheritOnly("tsl_Object_oDoor_PreCreate_0", self, other); }
FENNET_EVENT(tsl_Object_oAnt_PreCreate_0) { InheritOnly("tsl_Object_oAnt_PreCreate_0", self, other); }
FENNET_EVENT(tsl_Object_oPepper_PreCreate_0) { InheritOnly("tsl_Object_oPepper_PreCreate_0", self, other); }
FENNET_EVENT(tsl_Object_oLocus_PreCreate_0) { InheritOnly("tsl_Object_oLocus_PreCreate_0", self, other); }
FENNET_EVENT(tsl_Object_oProjectile_PreCreate_0) { InheritOnly("tsl_Object_oProjectile_PreCreate_0", self, other); }
// Code index 71, between the last event of oProjectile and the first of oUltraseed.
FENNET_EVENT(tsl_Object_oBush_PreCreate_0) { InheritOnly("tsl_Object_oBush_PreCreate_0", self, other); }
FENNET_EVENT(tsl_Object_oUltraseed_PreCreate_0) { InheritOnly("tsl_Object_oUltraseed_PreCreate_0", self, other); }
// Code index 79, the last object event; the room creation code follows it at 80.
FENNET_EVENT(tsl_Object_oWin_PreCreate_0) { InheritOnly("tsl_Object_oWin_PreCreate_0", self, other); }

// By code index.
const CompiledCodeEntry g_table[] = {
    game::Script<tsl_Script_savegame_file_write>("tsl_Script_savegame_file_write"),
    game::Script<tsl_Script_savegame_file_load>("tsl_Script_savegame_file_load"),
    game::Script<tsl_Script_savegame_file_load_special>("tsl_Script_savegame_file_load_special"),
    game::Script<tsl_Script_extract_texture_font>("tsl_Script_extract_texture_font"),
    game::Script<tsl_Script_sprite_replace_color>("tsl_Script_sprite_replace_color"),
    game::Script<tsl_Script_seconds>("tsl_Script_seconds"),
    game::Script<tsl_Script_draw_set_text>("tsl_Script_draw_set_text"),
    game::Script<tsl_Script_slide_transitions>("tsl_Script_slide_transitions"),
    game::Script<tsl_Script_move_player>("tsl_Script_move_player"),
    game::Script<tsl_Script_fill_list>("tsl_Script_fill_list"),
    game::Event<tsl_Object_oVariableControl_Create_0>("tsl_Object_oVariableControl_Create_0"),
    game::Event<tsl_Object_oVariableControl_Alarm_0>("tsl_Object_oVariableControl_Alarm_0"),
    game::Event<tsl_Object_oVariableControl_Alarm_1>("tsl_Object_oVariableControl_Alarm_1"),
    game::Event<tsl_Object_oVariableControl_Step_0>("tsl_Object_oVariableControl_Step_0"),
    game::Event<tsl_Object_oVariableControl_Other_4>("tsl_Object_oVariableControl_Other_4"),
    game::Event<tsl_Object_oVariableControl_Draw_72>("tsl_Object_oVariableControl_Draw_72"),
    game::Event<tsl_Object_oVariableControl_Draw_77>("tsl_Object_oVariableControl_Draw_77"),
    game::Event<tsl_Object_oVariableControl_Draw_64>("tsl_Object_oVariableControl_Draw_64"),
    game::Event<tsl_Object_oVariableControl_CleanUp_0>("tsl_Object_oVariableControl_CleanUp_0"),
    game::Event<tsl_Object_oVariableControl_PreCreate_0>("tsl_Object_oVariableControl_PreCreate_0"),
    game::Event<tsl_Object_oTransitions_Create_0>("tsl_Object_oTransitions_Create_0"),
    game::Event<tsl_Object_oTransitions_Step_0>("tsl_Object_oTransitions_Step_0"),
    game::Event<tsl_Object_oTransitions_Draw_64>("tsl_Object_oTransitions_Draw_64"),
    game::Event<tsl_Object_oTransitions_PreCreate_0>("tsl_Object_oTransitions_PreCreate_0"),
    game::Event<tsl_Object_oCamera_Create_0>("tsl_Object_oCamera_Create_0"),
    game::Event<tsl_Object_oCamera_Alarm_0>("tsl_Object_oCamera_Alarm_0"),
    game::Event<tsl_Object_oCamera_Step_0>("tsl_Object_oCamera_Step_0"),
    game::Event<tsl_Object_oCamera_PreCreate_0>("tsl_Object_oCamera_PreCreate_0"),
    game::Event<tsl_Object_oMenuMain_Create_0>("tsl_Object_oMenuMain_Create_0"),
    game::Event<tsl_Object_oMenuMain_Alarm_0>("tsl_Object_oMenuMain_Alarm_0"),
    game::Event<tsl_Object_oMenuMain_Alarm_1>("tsl_Object_oMenuMain_Alarm_1"),
    game::Event<tsl_Object_oMenuMain_Step_0>("tsl_Object_oMenuMain_Step_0"),
    game::Event<tsl_Object_oMenuMain_Draw_64>("tsl_Object_oMenuMain_Draw_64"),
    game::Event<tsl_Object_oMenuMain_PreCreate_0>("tsl_Object_oMenuMain_PreCreate_0"),
    game::Event<tsl_Object_oScore_Create_0>("tsl_Object_oScore_Create_0"),
    game::Event<tsl_Object_oScore_Step_0>("tsl_Object_oScore_Step_0"),
    game::Event<tsl_Object_oScore_Draw_64>("tsl_Object_oScore_Draw_64"),
    game::Event<tsl_Object_oScore_PreCreate_0>("tsl_Object_oScore_PreCreate_0"),
    game::Event<tsl_Object_pEnemy_PreCreate_0>("tsl_Object_pEnemy_PreCreate_0"),
    game::Event<tsl_Object_oMenuwin_Create_0>("tsl_Object_oMenuwin_Create_0"),
    game::Event<tsl_Object_oMenuwin_PreCreate_0>("tsl_Object_oMenuwin_PreCreate_0"),
    game::Event<tsl_Object_oPlayer_Create_0>("tsl_Object_oPlayer_Create_0"),
    game::Event<tsl_Object_oPlayer_Step_0>("tsl_Object_oPlayer_Step_0"),
    game::Event<tsl_Object_oPlayer_Other_0>("tsl_Object_oPlayer_Other_0"),
    game::Event<tsl_Object_oPlayer_Other_4>("tsl_Object_oPlayer_Other_4"),
    game::Event<tsl_Object_oPlayer_PreCreate_0>("tsl_Object_oPlayer_PreCreate_0"),
    game::Event<tsl_Object_oWall_PreCreate_0>("tsl_Object_oWall_PreCreate_0"),
    game::Event<tsl_Object_oSeed_PreCreate_0>("tsl_Object_oSeed_PreCreate_0"),
    game::Event<tsl_Object_oRandGrass_Create_0>("tsl_Object_oRandGrass_Create_0"),
    game::Event<tsl_Object_oRandGrass_PreCreate_0>("tsl_Object_oRandGrass_PreCreate_0"),
    game::Event<tsl_Object_oPlaceSeed_Create_0>("tsl_Object_oPlaceSeed_Create_0"),
    game::Event<tsl_Object_oPlaceSeed_PreCreate_0>("tsl_Object_oPlaceSeed_PreCreate_0"),
    game::Event<tsl_Object_oSprout_Create_0>("tsl_Object_oSprout_Create_0"),
    game::Event<tsl_Object_oSprout_Alarm_0>("tsl_Object_oSprout_Alarm_0"),
    game::Event<tsl_Object_oSprout_PreCreate_0>("tsl_Object_oSprout_PreCreate_0"),
    game::Event<tsl_Object_oVine_PreCreate_0>("tsl_Object_oVine_PreCreate_0"),
    game::Event<tsl_Object_oVineRot_PreCreate_0>("tsl_Object_oVineRot_PreCreate_0"),
    game::Event<tsl_Object_oDoor_Create_0>("tsl_Object_oDoor_Create_0"),
    game::Event<tsl_Object_oDoor_PreCreate_0>("tsl_Object_oDoor_PreCreate_0"),
    game::Event<tsl_Object_oAnt_Create_0>("tsl_Object_oAnt_Create_0"),
    game::Event<tsl_Object_oAnt_Step_0>("tsl_Object_oAnt_Step_0"),
    game::Event<tsl_Object_oAnt_PreCreate_0>("tsl_Object_oAnt_PreCreate_0"),
    game::Event<tsl_Object_oPepper_Create_0>("tsl_Object_oPepper_Create_0"),
    game::Event<tsl_Object_oPepper_Alarm_0>("tsl_Object_oPepper_Alarm_0"),
    game::Event<tsl_Object_oPepper_PreCreate_0>("tsl_Object_oPepper_PreCreate_0"),
    game::Event<tsl_Object_oLocus_Create_0>("tsl_Object_oLocus_Create_0"),
    game::Event<tsl_Object_oLocus_Step_0>("tsl_Object_oLocus_Step_0"),
    game::Event<tsl_Object_oLocus_PreCreate_0>("tsl_Object_oLocus_PreCreate_0"),
    game::Event<tsl_Object_oProjectile_Create_0>("tsl_Object_oProjectile_Create_0"),
    game::Event<tsl_Object_oProjectile_Step_0>("tsl_Object_oProjectile_Step_0"),
    game::Event<tsl_Object_oProjectile_PreCreate_0>("tsl_Object_oProjectile_PreCreate_0"),
    game::Event<tsl_Object_oBush_PreCreate_0>("tsl_Object_oBush_PreCreate_0"),
    game::Event<tsl_Object_oUltraseed_Create_0>("tsl_Object_oUltraseed_Create_0"),
    game::Event<tsl_Object_oUltraseed_Step_0>("tsl_Object_oUltraseed_Step_0"),
    game::Event<tsl_Object_oUltraseed_Draw_64>("tsl_Object_oUltraseed_Draw_64"),
    game::Event<tsl_Object_oUltraseed_PreCreate_0>("tsl_Object_oUltraseed_PreCreate_0"),
    game::Event<tsl_Object_oWin_Create_0>("tsl_Object_oWin_Create_0"),
    game::Event<tsl_Object_oWin_Step_0>("tsl_Object_oWin_Step_0"),
    game::Event<tsl_Object_oWin_Draw_64>("tsl_Object_oWin_Draw_64"),
    game::Event<tsl_Object_oWin_PreCreate_0>("tsl_Object_oWin_PreCreate_0"),
    game::Event<tsl_RoomCC_rLevel_3_0_Create>("tsl_RoomCC_rLevel_3_0_Create"),
};
// The position in the table is the code index: scripts take 0 to 9, object events 10 to 79 and the
// creation code of rLevel_3 takes 80. For example, oMenuMain's Create is 28 and its Pre-Create 33.
// The check stops the build when an entry is missing or extra, but two swapped entries keep the
// size at 81 and pass, so the order has to be kept by hand.
static_assert(std::size(g_table) == 81, "one entry per code index");

// Filled by position, so the order of the values must follow the members of CompiledGameRecord.
// The own variable count fills the first two places. The code table has no null at its end and is
// passed with its length, 81, which is taken from the array itself and so follows any change to
// it. The record stores pointers to the tables above and has to be defined after them.
const CompiledGameRecord kRecord = {kOwnVariableCount, kOwnVariableCount, g_variables, g_functions, g_table,
                                     static_cast<int32_t>(std::size(g_table))};

}  // namespace

// Hands out a reference to the one static record, so callers may keep it for the whole run.
const CompiledGameRecord& Record() { return kRecord; }
// Passes the record's address to the runtime. Static lifetime keeps that pointer valid after the
// call returns.
void Use() { CompiledGame_Use(&kRecord); }

// Shared body of the Pre-Create events. The frame is opened first so that it is in place while the
// parent's event runs, and it lasts until the function returns. The check after the inherited call
// therefore picks up an error raised in the parent while this event's frame is still there. The
// name is passed by pointer; the callers here give string literals, which outlive the frame.
void InheritOnly(const char* name, CInstance* self, CInstance* other) {
  Frame frame(name, 1);
  Builtin_EventInherited(self, other);
  game::CheckRaised();
}

}  // namespace fennet
