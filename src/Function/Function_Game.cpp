// The game family's registration table, and its room, game and geometry
// handlers. Every handler reads only the arguments it was given: the table
// wraps each in the count check of its registered count (the handlers with a
// variable count check their own). The table's order fixes the built-in ids.
#include "Function/Function_Game.h"

#include <cstdint>
#include <iterator>
#include <string_view>

#include "Code/Code_Args.h"
#include "Function/Function_Game_Internal.h"
#include "Function/Function_Game_Save.h"
#include "Javascript/Instance.h"
#include "Room/Room_Main.h"
#include "Run/Run_Command.h"
#include "Runner/GameData_State.h"
#include "Support/Clock.h"

namespace gamefamily {

// A null instance is written as -4, so a handler can pass on the result of a search that found
// nothing without testing it first.
void SetInstanceId(RValue& result, const CInstance* instance) {
  SetReal(result, instance != nullptr ? instance->i_id : -4);
}

// ---- Rooms and the game ---------------------------------------------------------------------

GAME_HANDLER(F_RoomGoto) { Command_RoomGoto(Arg_GetInt32(args, 0)); }
// Like the other handlers here that only issue a command, this one leaves the result value as it
// was handed in.
GAME_HANDLER(F_RoomGotoPrevious) { Command_RoomGotoPrevious(); }
GAME_HANDLER(F_RoomGotoNext) { Command_RoomGotoNext(); }
GAME_HANDLER(F_RoomRestart) { Command_RoomRestart(); }
GAME_HANDLER(F_GameRestart) { Command_GameRestart(); }
// Any number of arguments: the first, when given, is the exit code.
GAME_HANDLER(F_GameEnd) { Builtin_GameEnd(argc, args); }

// The existence test comes first and the first-room test second, so Room_GetPrevious is asked only
// about an existing room that has one before it. With rooms in the order 3, 7, 5, asking for 7
// gives 3, while asking for 3, or for a room that does not exist, gives -1.
GAME_HANDLER(F_RoomPrevious) {
  int32_t room = Arg_GetInt32(args, 0);
  SetReal(result, Room_Exists(room) && room != Room_GetFirst() ? Room_GetPrevious(room) : -1);
}

// The mirror of F_RoomPrevious: the last room and an unknown room both give -1 without reaching
// Room_GetNext. With rooms in the order 3, 7, 5, asking for 7 gives 5 and asking for 5 gives -1.
GAME_HANDLER(F_RoomNext) {
  int32_t room = Arg_GetInt32(args, 0);
  SetReal(result, Room_Exists(room) && room != Room_GetLast() ? Room_GetNext(room) : -1);
}

// Transitions are not carried out: both answer -1 and read nothing.
GAME_HANDLER(F_TransitionDefine) { SetReal(result, -1); }
GAME_HANDLER(F_TransitionExists) { SetReal(result, -1); }

GAME_HANDLER(F_Sleep) {
  // Milliseconds to microseconds as a 32-bit product (wrapping, as the
  // argument has always been taken), then widened.
  auto microseconds = static_cast<int32_t>(static_cast<uint32_t>(Arg_GetInt32(args, 0)) * 1000u);
  // Zero and negative times return at once, and so do products that wrap below zero. 2147483 ms is
  // the longest time that does not wrap; 3000000 ms becomes -1294967296 and does not wait, while
  // 5000000 ms wraps round to 705032704 microseconds, about 705 seconds.
  if (microseconds > 0) Timing_Wait(microseconds);
}

// ---- Geometry -----------------------------------------------------------------------------------

namespace {
// Coordinates reach the geometry tests in single precision, so whole numbers beyond 16777216 may
// be rounded. The handlers below call this several times within one argument list, where C++ fixes
// no order of evaluation, so it must not gain effects that depend on which argument is read first.
float F(Args args, int n) { return Arg_GetFloat(args, n); }
}  // namespace

GAME_HANDLER(F_PointInRectangle) {
  SetReal(result, Geometry_PointInRectangle(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5)));
}

// The answer is used as a condition here and turned into 1 or 0, unlike the other geometry
// handlers, which hand the function's return value straight to SetReal.
GAME_HANDLER(F_PointInTriangle) {
  SetReal(result, Math_PointInTriangle(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5),
                                       F(args, 6), F(args, 7)) ? 1 : 0);
}

GAME_HANDLER(F_PointInCircle) {
  SetReal(result, Geometry_PointInCircle(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4)));
}

// The number from the geometry function is passed on as it is, not reduced to 1 or 0, so a change
// to its return values is seen directly by scripts.
GAME_HANDLER(F_RectangleInRectangle) {
  SetReal(result, Geometry_RectangleInRectangle(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4),
                                                F(args, 5), F(args, 6), F(args, 7)));
}

// Reads arguments 0 to 9 with no check of its own; the 10 in this handler's table row is what
// guarantees they are there. Raise the highest index and that count together.
GAME_HANDLER(F_RectangleInTriangle) {
  SetReal(result, Geometry_RectangleInTriangle(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4),
                                               F(args, 5), F(args, 6), F(args, 7), F(args, 8), F(args, 9)));
}

GAME_HANDLER(F_RectangleInCircle) {
  SetReal(result, Geometry_RectangleInCircle(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5),
                                             F(args, 6)));
}

}  // namespace gamefamily

// These four entry points lie outside the namespace and need no argument array. They issue the
// same commands as the script handlers, so a change to a command affects both routes.
void Builtin_RoomGotoPrevious() { Command_RoomGotoPrevious(); }
void Builtin_RoomGotoNext() { Command_RoomGotoNext(); }
void Builtin_RoomRestart() { Command_RoomRestart(); }
void Builtin_GameRestart() { Command_GameRestart(); }

// Shared by the game_end handler and direct callers, who may pass a count of 0 and null arguments.
void Builtin_GameEnd(int argc, RValue* args) {
  // The code is stored before the command is issued, and even when the command then does nothing.
  // game_end(3) stores 3; game_end() keeps whatever code was set earlier, and arguments after the
  // first are ignored.
  if (argc > 0 && args != nullptr) g_Error.exitCode = Arg_GetInt32(args, 0);
  // The command does nothing while the end code runs.
  Command_GameEnd();
}

// ---- Registration ---------------------------------------------------------------------------------

namespace {

using namespace gamefamily;

// One row of the table below: a script name, the function that runs for it and the count it is
// registered with.
struct GameBuiltin {
  // A string literal, so the pointer Game_RegisteredName returns stays valid for the whole run and
  // must not be freed.
  const char* name;
  BuiltinHandler handler;
  // -1 marks a handler that takes a variable number of arguments and must test argc itself, as
  // Builtin_GameEnd does.
  int32_t argCount;
};

// Fills two fields of a row from one number, so the count that is checked and the count that is
// registered cannot drift apart: CHECKED(F_PlaceFree, 2) becomes Checked<F_PlaceFree, 2>, 2.
#define CHECKED(handler, count) Checked<handler, count>, count
// Handlers that read a text: their arguments are not settled as numbers.
#define CHECKED_TEXT(handler, count) Checked<handler, count, false>, count

// A row added in the middle shifts every later one. The two transition rows have a fixed count but
// no wrapper, as their handlers read no arguments.
const GameBuiltin kGameBuiltins[] = {
    {"move_random", CHECKED(F_MoveRandom, 2)},
    {"place_free", CHECKED(F_PlaceFree, 2)},
    {"place_empty", CHECKED(F_PlaceEmpty, 2)},
    {"place_meeting", CHECKED(F_PlaceMeeting, 3)},
    {"place_snapped", CHECKED(F_PlaceSnapped, 2)},
    {"move_snap", CHECKED(F_MoveSnap, 2)},
    {"move_towards_point", CHECKED(F_MoveTowardsPoint, 3)},
    {"move_contact", CHECKED(F_MoveContact, 1)},
    {"move_contact_solid", CHECKED(F_MoveContactSolid, 2)},
    {"move_contact_all", CHECKED(F_MoveContactAll, 2)},
    {"move_outside_solid", CHECKED(F_MoveOutsideSolid, 2)},
    {"move_outside_all", CHECKED(F_MoveOutsideAll, 2)},
    {"move_bounce", CHECKED(F_MoveBounce, 1)},
    {"move_bounce_solid", CHECKED(F_MoveBounce, 1)},
    {"move_bounce_all", CHECKED(F_MoveBounceAll, 1)},
    {"move_wrap", CHECKED(F_MoveWrap, 3)},
    {"motion_set", CHECKED(F_MotionSet, 2)},
    {"motion_add", CHECKED(F_MotionAdd, 2)},
    {"distance_to_point", CHECKED(F_DistanceToPoint, 2)},
    {"distance_to_object", CHECKED(F_DistanceToObject, 1)},
    {"path_start", CHECKED(F_PathStart, 4)},
    {"path_end", CHECKED(F_PathEnd, 0)},
    {"mp_linear_step", CHECKED(F_MpLinearStep, 4)},
    {"mp_linear_path", CHECKED(F_MpLinearPath, 5)},
    {"mp_linear_step_object", CHECKED(F_MpLinearStepObject, 4)},
    {"mp_linear_path_object", CHECKED(F_MpLinearPathObject, 5)},
    {"mp_potential_settings", CHECKED(F_MpPotentialSettings, 4)},
    {"mp_potential_step", CHECKED(F_MpPotentialStep, 4)},
    {"mp_potential_path", CHECKED(F_MpPotentialPath, 6)},
    {"mp_potential_step_object", CHECKED(F_MpPotentialStepObject, 4)},
    {"mp_potential_path_object", CHECKED(F_MpPotentialPathObject, 6)},
    {"mp_grid_create", CHECKED(F_MpGridCreate, 6)},
    {"mp_grid_destroy", CHECKED(F_MpGridDestroy, 1)},
    {"mp_grid_clear_all", CHECKED(F_MpGridClearAll, 1)},
    {"mp_grid_clear_cell", CHECKED(F_MpGridClearCell, 3)},
    {"mp_grid_clear_rectangle", CHECKED(F_MpGridClearRectangle, 5)},
    {"mp_grid_add_cell", CHECKED(F_MpGridAddCell, 3)},
    {"mp_grid_get_cell", CHECKED(F_MpGridGetCell, 3)},
    {"mp_grid_add_rectangle", CHECKED(F_MpGridAddRectangle, 5)},
    {"mp_grid_add_instances", CHECKED(F_MpGridAddInstances, 3)},
    {"mp_grid_path", CHECKED(F_MpGridPath, 7)},
    {"mp_grid_draw", CHECKED(F_MpGridDraw, 1)},
    {"mp_grid_to_ds_grid", CHECKED(F_MpGridToDsGrid, 2)},
    {"collision_point", CHECKED(F_CollisionPoint, 5)},
    {"collision_point_list", CHECKED(F_CollisionPointList, 7)},
    {"collision_rectangle", CHECKED(F_CollisionRectangle, 7)},
    {"collision_rectangle_list", CHECKED(F_CollisionRectangleList, 9)},
    {"collision_circle", CHECKED(F_CollisionCircle, 6)},
    {"collision_circle_list", CHECKED(F_CollisionCircleList, 8)},
    {"collision_ellipse", CHECKED(F_CollisionEllipse, 7)},
    {"collision_ellipse_list", CHECKED(F_CollisionEllipseList, 9)},
    {"collision_line", CHECKED(F_CollisionLine, 7)},
    {"collision_line_list", CHECKED(F_CollisionLineList, 9)},
    {"instance_find", CHECKED(F_InstanceFind, 2)},
    {"instance_exists", CHECKED(F_InstanceExists, 1)},
    {"instance_number", CHECKED(F_InstanceNumber, 1)},
    {"instance_position", CHECKED(F_InstancePosition, 3)},
    {"instance_position_list", CHECKED(F_InstancePositionList, 5)},
    {"instance_nearest", CHECKED(F_InstanceNearest, 3)},
    {"instance_furthest", CHECKED(F_InstanceFurthest, 3)},
    {"instance_place", CHECKED(F_InstancePlace, 3)},
    {"instance_place_list", CHECKED(F_InstancePlaceList, 5)},
    {"instance_create", CHECKED(F_InstanceCreate, 3)},
    {"instance_create_depth", CHECKED(F_InstanceCreateDepth, 4)},
    {"instance_create_layer", CHECKED(F_InstanceCreateLayer, 4)},
    {"instance_copy", CHECKED(F_InstanceCopy, 1)},
    {"instance_change", CHECKED(F_InstanceChange, 2)},
    {"instance_destroy", F_InstanceDestroy, -1},
    {"position_empty", CHECKED(F_PositionEmpty, 2)},
    {"position_meeting", CHECKED(F_PositionMeeting, 3)},
    {"position_destroy", CHECKED(F_PositionDestroy, 2)},
    {"position_change", CHECKED(F_PositionChange, 4)},
    {"instance_id_get", CHECKED(F_InstanceIdGet, 1)},
    {"instance_deactivate_all", CHECKED(F_InstanceDeactivateAll, 1)},
    {"instance_deactivate_object", CHECKED(F_InstanceDeactivateObject, 1)},
    {"instance_deactivate_region", CHECKED(F_InstanceDeactivateRegion, 6)},
    {"instance_activate_all", CHECKED(F_InstanceActivateAll, 0)},
    {"instance_activate_object", CHECKED(F_InstanceActivateObject, 1)},
    {"instance_activate_region", CHECKED(F_InstanceActivateRegion, 5)},
    {"instance_deactivate_region_special", CHECKED(F_InstanceDeactivateRegionSpecial, 8)},
    {"room_goto", CHECKED(F_RoomGoto, 1)},
    {"room_goto_previous", CHECKED(F_RoomGotoPrevious, 0)},
    {"room_goto_next", CHECKED(F_RoomGotoNext, 0)},
    {"room_previous", CHECKED(F_RoomPrevious, 1)},
    {"room_next", CHECKED(F_RoomNext, 1)},
    {"room_restart", CHECKED(F_RoomRestart, 0)},
    {"game_end", F_GameEnd, -1},
    {"game_restart", CHECKED(F_GameRestart, 0)},
    {"game_load", CHECKED_TEXT(F_GameLoad, 1)},
    {"game_save", CHECKED_TEXT(F_GameSave, 1)},
    {"game_save_buffer", CHECKED(F_GameSaveBuffer, 1)},
    {"game_load_buffer", CHECKED(F_GameLoadBuffer, 1)},
    {"transition_define", F_TransitionDefine, 2},
    {"transition_exists", F_TransitionExists, 1},
    {"sleep", CHECKED(F_Sleep, 1)},
    {"point_in_rectangle", CHECKED(F_PointInRectangle, 6)},
    {"point_in_triangle", CHECKED(F_PointInTriangle, 8)},
    {"point_in_circle", CHECKED(F_PointInCircle, 5)},
    {"rectangle_in_rectangle", CHECKED(F_RectangleInRectangle, 8)},
    {"rectangle_in_triangle", CHECKED(F_RectangleInTriangle, 10)},
    {"rectangle_in_circle", CHECKED(F_RectangleInCircle, 7)},
};

#undef CHECKED

// Registered only for games of the older format.
bool Registered(const GameBuiltin& b) { return !(g_Header.version2 && b.name == std::string_view("instance_create")); }

}  // namespace

// Registered looks at g_Header.version2, so the header must be filled in before this runs, and
// must not change afterwards if the two functions below are to describe what was registered.
void Game_Register() {
  for (const GameBuiltin& b : kGameBuiltins)
    if (Registered(b)) Function_Add(b.name, b.handler, b.argCount, -1);
}

// Counted afresh on each call with the same filter as registration: 101 for the older format, 100
// when version2 is set.
int32_t Game_RegisteredCount() {
  int32_t n = 0;
  for (const GameBuiltin& b : kGameBuiltins) n += Registered(b) ? 1 : 0;
  return n;
}

// Numbers only the rows that are registered, from 0: n is not decremented for a skipped row,
// because the filter is tested first. Position 62 is instance_create in the older format and
// instance_create_depth when version2 is set.
const char* Game_RegisteredName(int32_t n) {
  for (const GameBuiltin& b : kGameBuiltins)
    if (Registered(b) && n-- == 0) return b.name;
  // Reached when n is negative or not below Game_RegisteredCount, so callers can also stop at the
  // first null.
  return nullptr;
}
