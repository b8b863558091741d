// The game family of built-ins: moving instances and starting paths, motion
// planning and its grids, collision and instance queries, creating and
// destroying instances, activation, room and game control, and geometry
// tests. Game_Register adds them in their fixed order (the order fixes the
// built-in ids). The work belongs to the runner core; the handlers read their
// arguments, call it and store the result.
#pragma once

#include <cstdint>
#include <vector>

#include "Base/PointInTriangle.h"

struct RValue;
class CInstance;
class CDS_List;

// Registers the family; `instance_create` only when the game data is not of
// the newer format.
void Game_Register();

// The names Game_Register adds, in order (for the registration test).
int32_t Game_RegisteredCount();
const char* Game_RegisteredName(int32_t n);

// ---- Direct forms for compiled code -----------------------------------------------------

void Builtin_MotionSet(CInstance* instance, float direction, float speed);
// move_random with a number of attempts: random places on the grid, within
// the room with the instance's box inside it; the first free one is taken,
// else the instance stays.
void Builtin_MoveRandom(CInstance* instance, int32_t hsnap, int32_t vsnap, int32_t attempts);
// The bounding-box distance between two instances; 1000000 when the first is
// null, is the second or is not live.
double Instance_BoxDistance(CInstance* instance, CInstance* other);
bool Builtin_InstanceExists(CInstance* self, CInstance* other, int32_t target);
// instance_number: -1 and -2 count self or other (1 when there is one and it
// is live); any other target goes to the run command.
int32_t Builtin_InstanceNumber(CInstance* self, CInstance* other, int32_t target);
// place_free's answer: no solid instance would meet the instance at (x, y).
bool Builtin_PlaceFree(CInstance* instance, float x, float y);
// position_meeting's answer: -1 and -2 name self and other; the collision
// tree is searched at the whole pixel when it holds the target's instances.
bool Builtin_PositionMeeting(CInstance* self, CInstance* other, int32_t target, float x, float y);
// Appends the hits' ids to the list, in the order met, or nearest first to
// (rx, ry) by squared distance of their positions (equal distances in no
// defined order).
void CollisionList_CopyIds(const std::vector<CInstance*>& hits, CDS_List* list, bool ordered, float rx, float ry);
// Destroys one live instance as instance_destroy does (nothing for null or
// an instance that is not live): with the Destroy event through the run
// command, else only Clean Up; either way at most once.
void Instance_DestroyOne(CInstance* instance, bool performDestroyEvent);
// instance_destroy with the argument values given by pointer: no argument
// is self with its Destroy event, one is the target, a second says whether
// Destroy runs.
void Builtin_InstanceDestroy(CInstance* self, CInstance* other, int argc, RValue** args);
// The new instance's id, -1 when the object does not exist.
int32_t Builtin_InstanceCreate(int32_t object, float x, float y);
void Builtin_InstanceChange(CInstance* instance, int32_t object, bool perform);
// The unnamed handler that sets the calling instance's sprite (argument 0).
void Builtin_SetSprite(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

void Builtin_RoomGotoPrevious();
void Builtin_RoomGotoNext();
void Builtin_RoomRestart();
void Builtin_GameRestart();
// game_end: with an argument the exit code becomes it; then the game's end
// code and the request to end, unless an end is already under way. Also what
// the error paths call to end a game.
void Builtin_GameEnd(int argc, RValue* args);
// True when a live instance waiting on the activation list is of the object
// or descends from it.
bool PendingList_HasObject(int32_t objectIndex);
void Builtin_InstanceActivateObject(CInstance* self, CInstance* other, int32_t target);

// ---- Geometry (single precision) -------------------------------------------------------------

// Smallest and largest of ax * x + ay * y over count points (x, y pairs).
void Polygon_ProjectOnAxis(const float* points, int32_t count, float ax, float ay, float* minimum, float* maximum);
int32_t Geometry_PointInRectangle(float px, float py, float x1, float y1, float x2, float y2);
int32_t Geometry_PointInCircle(float px, float py, float cx, float cy, float radius);
int32_t Geometry_RectangleInRectangle(float sx1, float sy1, float sx2, float sy2, float dx1, float dy1, float dx2,
                                      float dy2);
int32_t Geometry_RectangleInTriangle(float sx1, float sy1, float sx2, float sy2, float x1, float y1, float x2,
                                     float y2, float x3, float y3);
int32_t Geometry_RectangleInCircle(float sx1, float sy1, float sx2, float sy2, float cx, float cy, float radius);
// The rule of the unnamed handler with the arguments of rectangle_in_circle:
// 2 when the circle meets the rectangle, 1 when every edge lies farther than
// the radius from the centre, 0 when apart.
int32_t Geometry_CircleInRectangle(float sx1, float sy1, float sx2, float sy2, float cx, float cy, float radius);
