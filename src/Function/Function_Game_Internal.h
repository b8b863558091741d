// What the files of the game family share: the result setters, the argument
// count check that every registered handler goes through, and the handlers
// the registration table lists.
#pragma once

#include <cstdint>

#include "Code/Code_ArgNumbers.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Javascript/Instance.h"
#include "Javascript/RValue.h"

class CInstance;

namespace gamefamily {

using Args = RValue*;

inline void SetReal(RValue& result, double x) {
  RValue_Free(&result);
  RValue_MakeReal(&result, x);
}

// The id of an instance as a number, -4 (noone) for none.
void SetInstanceId(RValue& result, const CInstance* instance);
// In script-object mode the instance itself (a null reference for none),
// else its id, or `none` when there is no instance.
void SetInstanceResult(RValue& result, CInstance* instance, double none);
// The live instance numbered n (from 0) in the walk of a target (an object,
// an id, self, other or all), null when there are fewer; instance_find.
CInstance* FindNthLive(int32_t target, int32_t n, CInstance* self, CInstance* other);

// A handler that reads `count` arguments, called only when the call gave at
// least that many; a shorter call is reported and leaves the result alone.
// Self and other come from the call as instances or null (the function
// table's rule), which every handler of the family takes as "no instance".
// The handlers of the game and action families read numbers, deep inside
// what they call: their arguments are settled first (ArgNumbers), so no
// valueOf runs once the handler has made, moved, saved or drawn anything.
// Those that read a text or keep a value as it is (kSettled false) would run
// an object's valueOf where its toString or nothing is asked for: they read
// their arguments themselves before they act.
template <BuiltinHandler handler, int count, bool kSettled = true>
void Checked(RValue& result, CInstance* self, CInstance* other, int argc, Args args) {
  if (argc < count) {
    Error_Raise("%s: needs %d arguments, %d given", Function_CurrentName(), count, argc);
    return;
  }
  if constexpr (kSettled) {
    const ArgNumbers settled(argc, args);
    handler(result, self, other, argc, args);
  } else {
    handler(result, self, other, argc, args);
  }
}

#define GAME_HANDLER(name) void name(RValue& result, CInstance* self, CInstance* other, int argc, Args args)

// Motion and paths.
GAME_HANDLER(F_MoveRandom);
GAME_HANDLER(F_PlaceSnapped);
GAME_HANDLER(F_MoveSnap);
GAME_HANDLER(F_MoveTowardsPoint);
GAME_HANDLER(F_MoveContact);
GAME_HANDLER(F_MoveContactSolid);
GAME_HANDLER(F_MoveContactAll);
GAME_HANDLER(F_MoveOutsideSolid);
GAME_HANDLER(F_MoveOutsideAll);
GAME_HANDLER(F_MoveBounce);
GAME_HANDLER(F_MoveBounceAll);
GAME_HANDLER(F_MoveWrap);
GAME_HANDLER(F_MotionSet);
GAME_HANDLER(F_MotionAdd);
GAME_HANDLER(F_DistanceToPoint);
GAME_HANDLER(F_DistanceToObject);
GAME_HANDLER(F_PathStart);
GAME_HANDLER(F_PathEnd);

// Motion planning.
GAME_HANDLER(F_MpLinearStep);
GAME_HANDLER(F_MpLinearPath);
GAME_HANDLER(F_MpLinearStepObject);
GAME_HANDLER(F_MpLinearPathObject);
GAME_HANDLER(F_MpPotentialSettings);
GAME_HANDLER(F_MpPotentialStep);
GAME_HANDLER(F_MpPotentialPath);
GAME_HANDLER(F_MpPotentialStepObject);
GAME_HANDLER(F_MpPotentialPathObject);
GAME_HANDLER(F_MpGridCreate);
GAME_HANDLER(F_MpGridDestroy);
GAME_HANDLER(F_MpGridClearAll);
GAME_HANDLER(F_MpGridClearCell);
GAME_HANDLER(F_MpGridClearRectangle);
GAME_HANDLER(F_MpGridAddCell);
GAME_HANDLER(F_MpGridGetCell);
GAME_HANDLER(F_MpGridAddRectangle);
GAME_HANDLER(F_MpGridAddInstances);
GAME_HANDLER(F_MpGridPath);
GAME_HANDLER(F_MpGridDraw);
GAME_HANDLER(F_MpGridToDsGrid);

// Collision queries and placement.
GAME_HANDLER(F_PlaceFree);
GAME_HANDLER(F_PlaceEmpty);
GAME_HANDLER(F_PlaceMeeting);
GAME_HANDLER(F_CollisionPoint);
GAME_HANDLER(F_CollisionPointList);
GAME_HANDLER(F_CollisionRectangle);
GAME_HANDLER(F_CollisionRectangleList);
GAME_HANDLER(F_CollisionCircle);
GAME_HANDLER(F_CollisionCircleList);
GAME_HANDLER(F_CollisionEllipse);
GAME_HANDLER(F_CollisionEllipseList);
GAME_HANDLER(F_CollisionLine);
GAME_HANDLER(F_CollisionLineList);
GAME_HANDLER(F_InstancePosition);
GAME_HANDLER(F_InstancePositionList);
GAME_HANDLER(F_InstancePlace);
GAME_HANDLER(F_InstancePlaceList);
GAME_HANDLER(F_PositionEmpty);
GAME_HANDLER(F_PositionMeeting);
GAME_HANDLER(F_InstanceNumber);
GAME_HANDLER(F_InstanceNearest);
GAME_HANDLER(F_InstanceFurthest);

// Instances.
GAME_HANDLER(F_InstanceFind);
GAME_HANDLER(F_InstanceExists);
GAME_HANDLER(F_InstanceCopy);
GAME_HANDLER(F_InstanceIdGet);
GAME_HANDLER(F_InstanceCreate);
GAME_HANDLER(F_InstanceCreateDepth);
GAME_HANDLER(F_InstanceCreateLayer);
GAME_HANDLER(F_InstanceChange);
GAME_HANDLER(F_InstanceDestroy);
GAME_HANDLER(F_PositionDestroy);
GAME_HANDLER(F_PositionChange);

// Activation.
GAME_HANDLER(F_InstanceDeactivateAll);
GAME_HANDLER(F_InstanceDeactivateObject);
GAME_HANDLER(F_InstanceDeactivateRegion);
GAME_HANDLER(F_InstanceActivateAll);
GAME_HANDLER(F_InstanceActivateObject);
GAME_HANDLER(F_InstanceActivateRegion);
GAME_HANDLER(F_InstanceDeactivateRegionSpecial);

// Rooms and the game.
GAME_HANDLER(F_RoomGoto);
GAME_HANDLER(F_RoomGotoPrevious);
GAME_HANDLER(F_RoomGotoNext);
GAME_HANDLER(F_RoomPrevious);
GAME_HANDLER(F_RoomNext);
GAME_HANDLER(F_RoomRestart);
GAME_HANDLER(F_GameEnd);
GAME_HANDLER(F_GameRestart);
GAME_HANDLER(F_TransitionDefine);
GAME_HANDLER(F_TransitionExists);
GAME_HANDLER(F_Sleep);

// Geometry.
GAME_HANDLER(F_PointInRectangle);
GAME_HANDLER(F_PointInTriangle);
GAME_HANDLER(F_PointInCircle);
GAME_HANDLER(F_RectangleInRectangle);
GAME_HANDLER(F_RectangleInTriangle);
GAME_HANDLER(F_RectangleInCircle);

}  // namespace gamefamily
