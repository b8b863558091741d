// Action_Register: the action family's names in their fixed order (the order
// fixes the built-in ids), each with the argument count a call passes. A call
// short of its arguments is reported and leaves the result alone.
#include <iterator>

#include "Action/Action_Internal.h"
#include "Action/Action_Main.h"
#include "Code/Code_Function.h"
#include "Function/Function_Game_Internal.h"

namespace {

using namespace actions;

// One row of the table below: what a script calls, what runs, and how many arguments go with it.
// Action_Register hands the three fields on to Function_Add.
struct ActionBuiltin {
  const char* name;
  // Either a handler itself or a Checked wrapper around it; both have the same signature, so
  // Action_Register need not know which it has.
  BuiltinHandler handler;
  // Passed to Function_Add and also reported by Action_RegisteredArgCount. In a plain row it is
  // stated on its own, without a wrapper that enforces it.
  int32_t argCount;
};

// The count is written once and used twice, as the limit the wrapper checks and as the registered
// count, so the two can't drift apart. It has to cover the highest index the handler reads: F_Path
// reads index 3, so its row says 4.
#define ACTION(name, handler, count) {name, gamefamily::Checked<handler, count>, count}
// Actions that read a text or keep a value as it is: not settled as numbers.
#define ACTION_TEXT(name, handler, count) {name, gamefamily::Checked<handler, count, false>, count}

// The position of a row is part of its meaning: adding, removing or moving one in the middle
// shifts the ids of those after it. Two spellings of a name, such as action_color and
// action_colour, are two rows with two ids even though they share a handler. The F_Nothing rows
// are plain because that handler reads no arguments; action_highscore_show is the one other plain
// row. Choose ACTION_TEXT for a handler that reads text through S or must see a value unconverted,
// since plain ACTION settles the arguments as numbers first.
const ActionBuiltin kActions[] = {
    // Names kept for old games that stand for nothing here.
    {"action_path_old", F_Nothing, 3},
    ACTION("action_set_sprite", F_SetSprite, 2),
    {"action_draw_font", F_Nothing, 1},
    {"action_draw_font_old", F_Nothing, 6},
    {"action_fill_color", F_Nothing, 1},
    {"action_fill_colour", F_Nothing, 1},
    {"action_line_color", F_Nothing, 1},
    {"action_line_colour", F_Nothing, 1},
    {"action_highscore", F_Nothing, 0},
    ACTION("action_set_relative", F_SetRelative, 1),
    ACTION_TEXT("action_move", F_Move, 2),
    ACTION("action_set_motion", F_SetMotion, 2),
    ACTION("action_set_hspeed", F_SetHSpeed, 1),
    ACTION("action_set_vspeed", F_SetVSpeed, 1),
    ACTION("action_set_gravity", F_SetGravity, 2),
    ACTION("action_set_friction", F_SetFriction, 1),
    ACTION("action_move_point", F_MovePoint, 3),
    ACTION("action_move_to", F_MoveTo, 2),
    ACTION("action_move_start", F_MoveStart, 0),
    ACTION("action_move_random", F_MoveRandom, 2),
    ACTION("action_snap", F_Snap, 2),
    ACTION("action_wrap", F_Wrap, 1),
    ACTION("action_reverse_xdir", F_ReverseXDir, 0),
    ACTION("action_reverse_ydir", F_ReverseYDir, 0),
    ACTION("action_move_contact", F_MoveContact, 3),
    ACTION("action_bounce", F_Bounce, 2),
    ACTION("action_path", F_Path, 4),
    ACTION("action_path_end", F_PathEnd, 0),
    ACTION("action_path_position", F_PathPosition, 1),
    ACTION("action_path_speed", F_PathSpeed, 1),
    ACTION("action_linear_step", F_LinearStep, 4),
    ACTION("action_potential_step", F_PotentialStep, 4),
    ACTION("action_kill_object", F_KillObject, 0),
    ACTION("action_create_object", F_CreateObject, 3),
    ACTION("action_create_object_motion", F_CreateObjectMotion, 5),
    ACTION("action_create_object_random", F_CreateObjectRandom, 6),
    ACTION("action_change_object", F_ChangeObject, 2),
    ACTION("action_kill_position", F_KillPosition, 2),
    ACTION("action_sprite_set", F_SpriteSet, 3),
    ACTION("action_sprite_transform", F_SpriteTransform, 4),
    ACTION("action_sprite_color", F_SpriteColour, 2),
    ACTION("action_sprite_colour", F_SpriteColour, 2),
    ACTION("action_sound", F_Sound, 2),
    ACTION("action_end_sound", F_EndSound, 1),
    ACTION("action_if_sound", F_IfSound, 1),
    ACTION("action_another_room", F_AnotherRoom, 1),
    ACTION("action_current_room", F_CurrentRoom, 0),
    ACTION("action_previous_room", F_PreviousRoom, 0),
    ACTION("action_next_room", F_NextRoom, 0),
    ACTION("action_if_previous_room", F_IfPreviousRoom, 0),
    ACTION("action_if_next_room", F_IfNextRoom, 0),
    ACTION("action_set_alarm", F_SetAlarm, 2),
    ACTION("action_sleep", F_Sleep, 2),
    ACTION("action_set_timeline", F_SetTimeline, 2),
    ACTION("action_set_timeline_position", F_SetTimelinePosition, 1),
    ACTION("action_set_timeline_speed", F_SetTimelineSpeed, 1),
    ACTION("action_timeline_set", F_TimelineSet, 4),
    ACTION("action_timeline_start", F_TimelineStart, 0),
    ACTION("action_timeline_pause", F_TimelinePause, 0),
    ACTION("action_timeline_stop", F_TimelineStop, 0),
    ACTION_TEXT("action_message", F_Message, 1),
    ACTION("action_show_info", F_ShowInfo, 0),
    ACTION_TEXT("action_show_video", F_ShowVideo, 3),
    ACTION("action_end_game", F_EndGame, 0),
    ACTION("action_restart_game", F_RestartGame, 0),
    ACTION_TEXT("action_save_game", F_SaveGame, 1),
    ACTION_TEXT("action_load_game", F_LoadGame, 1),
    ACTION_TEXT("action_replace_sprite", F_ReplaceSprite, 3),
    ACTION_TEXT("action_replace_sound", F_ReplaceSound, 2),
    ACTION_TEXT("action_replace_background", F_ReplaceBackground, 2),
    ACTION("action_if_empty", F_IfEmpty, 3),
    ACTION("action_if_collision", F_IfCollision, 3),
    ACTION_TEXT("action_if", F_If, 1),
    ACTION("action_if_number", F_IfNumber, 3),
    ACTION("action_if_object", F_IfObject, 3),
    ACTION_TEXT("action_if_question", F_IfQuestion, 1),
    ACTION("action_if_dice", F_IfDice, 1),
    ACTION("action_if_mouse", F_IfMouse, 1),
    ACTION("action_if_aligned", F_IfAligned, 2),
    ACTION_TEXT("action_execute_script", F_ExecuteScript, 6),
    ACTION("action_inherited", F_Inherited, 0),
    ACTION_TEXT("action_if_variable", F_IfVariable, 3),
    ACTION_TEXT("action_draw_variable", F_DrawVariable, 3),
    ACTION("action_set_score", F_SetScore, 1),
    ACTION("action_if_score", F_IfScore, 2),
    ACTION_TEXT("action_draw_score", F_DrawScore, 3),
    {"action_highscore_show", F_HighscoreShow, 11},
    ACTION("action_highscore_clear", F_HighscoreClear, 0),
    ACTION("action_set_life", F_SetLife, 1),
    ACTION("action_if_life", F_IfLife, 2),
    ACTION_TEXT("action_draw_life", F_DrawLife, 3),
    ACTION("action_draw_life_images", F_DrawLifeImages, 3),
    ACTION("action_set_health", F_SetHealth, 1),
    ACTION("action_if_health", F_IfHealth, 2),
    ACTION("action_draw_health", F_DrawHealth, 6),
    ACTION_TEXT("action_set_caption", F_SetCaption, 6),
    ACTION("action_partsyst_create", F_PartSystCreate, 1),
    ACTION("action_partsyst_destroy", F_PartSystDestroy, 0),
    ACTION("action_partsyst_clear", F_PartSystClear, 0),
    ACTION("action_parttype_create_old", F_PartTypeCreateOld, 6),
    ACTION("action_parttype_create", F_PartTypeCreate, 6),
    ACTION("action_parttype_color", F_PartTypeColour, 6),
    ACTION("action_parttype_colour", F_PartTypeColour, 6),
    ACTION("action_parttype_life", F_PartTypeLife, 3),
    ACTION("action_parttype_speed", F_PartTypeSpeed, 6),
    ACTION("action_parttype_gravity", F_PartTypeGravity, 3),
    ACTION("action_parttype_secondary", F_PartTypeSecondary, 5),
    ACTION("action_partemit_create", F_PartEmitCreate, 6),
    ACTION("action_partemit_destroy", F_PartEmitDestroy, 1),
    ACTION("action_partemit_burst", F_PartEmitBurst, 3),
    ACTION("action_partemit_stream", F_PartEmitStream, 3),
    ACTION("action_cd_play", F_CdPlay, 2),
    {"action_cd_stop", F_Nothing, 0},
    {"action_cd_pause", F_Nothing, 0},
    {"action_cd_resume", F_Nothing, 0},
    ACTION("action_cd_present", F_CdPresent, 0),
    ACTION("action_cd_playing", F_CdPlaying, 0),
    ACTION("action_set_cursor", F_SetCursor, 2),
    ACTION_TEXT("action_webpage", F_Webpage, 1),
    ACTION("action_draw_sprite", F_DrawSprite, 4),
    ACTION("action_draw_background", F_DrawBackground, 4),
    ACTION_TEXT("action_draw_text", F_DrawText, 3),
    ACTION_TEXT("action_draw_text_transformed", F_DrawTextTransformed, 6),
    ACTION("action_draw_rectangle", F_DrawRectangle, 5),
    ACTION("action_draw_gradient_hor", F_DrawGradientHor, 6),
    ACTION("action_draw_gradient_vert", F_DrawGradientVert, 6),
    ACTION("action_draw_ellipse", F_DrawEllipse, 5),
    ACTION("action_draw_ellipse_gradient", F_DrawEllipseGradient, 6),
    ACTION("action_draw_line", F_DrawLine, 4),
    ACTION("action_draw_arrow", F_DrawArrow, 5),
    ACTION("action_color", F_Colour, 1),
    ACTION("action_colour", F_Colour, 1),
    ACTION("action_font", F_Font, 2),
    ACTION("action_fullscreen", F_Fullscreen, 1),
    ACTION_TEXT("action_snapshot", F_Snapshot, 1),
    ACTION("action_effect", F_Effect, 6),
};
// Stops the build when a row is added or lost by accident. It can't notice two rows that changed
// places or a wrong count within a row, so those need care by hand. A deliberate addition has to
// change this number too.
static_assert(std::size(kActions) == 136, "the action family registers 136 names");

}  // namespace

// Goes through the table from first row to last, which is what turns row order into id order.
// Since ids follow the order of registration, the point at which this is called among other
// registrations matters as well, and a second call would add the names again.
void Action_Register() {
  // The names are string literals that live as long as the program, so the pointers stay valid
  // after the loop. The last argument is the same -1 for each row.
  for (const ActionBuiltin& a : kActions) Function_Add(a.name, a.handler, a.argCount, -1);
}

// Taken from the table itself, so it follows when rows are added and needs no separate upkeep. The
// two lookups below use it as their exclusive upper limit.
int32_t Action_RegisteredCount() { return int32_t(std::size(kActions)); }

// Accepts 0 to 135: 0 gives "action_path_old" and 135 gives "action_effect". A negative number or
// 136 and above gives null, so a caller must test the pointer before using it as text.
const char* Action_RegisteredName(int32_t n) {
  return n >= 0 && n < Action_RegisteredCount() ? kActions[n].name : nullptr;
}

// Uses the same range as the name lookup, so both answer for the same rows. Outside it the answer
// is -1 and not 0, because 0 is a real count: "action_move_start", for one, takes no arguments.
int32_t Action_RegisteredArgCount(int32_t n) {
  return n >= 0 && n < Action_RegisteredCount() ? kActions[n].argCount : -1;
}
