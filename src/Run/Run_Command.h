// The run commands: the engine side of the built-ins that ask about the
// instances of the current room (targets, collision queries, placement
// tests), that move one instance by rule (snap, wrap, contact, bounce), and
// that change the game (create, destroy and change instances, go to rooms,
// end or restart the game, save the screen). Built-in handlers read their
// arguments, call these and turn the results into ids.
//
// The target rule of every query: -3 is every instance of the current room's
// active list; an id (100000 or more) is that one instance; anything else is
// an object index, standing for the instances of that object and of all its
// descendants. Only live instances (neither marked destroyed nor deactivated)
// are ever found.
//
// Rectangle, line and placement queries ask the collision tree when the
// fast-collision option is on, else walk lists; both ways find the same
// instances (only the order of hits in a list may differ), except that
// Command_PlaceFree with the tree does not see solid instances of objects
// whose collisions are switched off.
//
// A query never creates or destroys instances; a placement test moves self
// to the place asked about and back, through the position setter, so the
// caller sees self unchanged afterwards.
#pragma once

#include <cstdint>
#include <vector>

#include "Javascript/Instance_Services.h"

class CInstance;
class CObjectDef;

// The hits of the `_list` forms, in the order the query met them.
using InstanceHits = std::vector<CInstance*>;

// ---- Targets, collision queries and placement tests --------------------------------------

// With a list, every hit is appended and the result is none; without one the
// first hit is returned.
CInstance* Command_CollisionPoint(CInstance* self, int32_t target, bool precise, bool notMe, InstanceHits* list,
                                  float x, float y);
CInstance* Command_CollisionRectangle(CInstance* self, int32_t target, bool precise, bool notMe, InstanceHits* list,
                                      float x1, float y1, float x2, float y2);
// The ellipse inside the rectangle (x1, y1)-(x2, y2).
CInstance* Command_CollisionEllipse(CInstance* self, int32_t target, bool precise, bool notMe, InstanceHits* list,
                                    float x1, float y1, float x2, float y2);
CInstance* Command_CollisionLine(CInstance* self, int32_t target, bool precise, bool notMe, InstanceHits* list,
                                 float x1, float y1, float x2, float y2);
// The first instance whose mask (precise) contains the point.
CInstance* Command_InstancePosition(int32_t target, InstanceHits* list, float x, float y);
// Live instances of the target; for an object, also those waiting on the
// object-change and activation lists whose object is exactly that one.
int32_t Command_InstanceNumber(int32_t target);
// By the squared distance of the instance's origin; an id finds nothing; on
// equal distances the first met wins.
CInstance* Command_InstanceNearest(int32_t target, float x, float y);
CInstance* Command_InstanceFurthest(int32_t target, float x, float y);
// The first instance of the target that self would meet at (x, y).
CInstance* Command_InstancePlace(CInstance* self, int32_t target, InstanceHits* list, float x, float y);
bool Command_PlaceMeeting(CInstance* self, int32_t target, float x, float y);
bool Command_PlaceEmpty(CInstance* self, int32_t target, float x, float y);
// No solid instance would meet self at (x, y).
bool Command_PlaceFree(CInstance* self, float x, float y);
bool Command_PlaceFreeOrEmpty(CInstance* self, bool all, float x, float y);
// The box around every instance that can stop self (every other live
// instance with all, else the solid ones); false when there is none.
bool Command_ObstacleBounds(CInstance* self, bool all, InstanceBBox* bounds);
bool Command_PositionMeeting(int32_t target, float x, float y);

// Whether a rectangle-based query of the target may use the collision tree,
// after putting the instances it needs into it: 1 use the tree, 2 scan the
// lists, -1 nothing can be found. `object` receives the target's object
// (null for -3, an id, or no such object).
constexpr int32_t COLLISION_TREE_NONE = -1;
constexpr int32_t COLLISION_TREE_USE = 1;
constexpr int32_t COLLISION_TREE_SCAN = 2;
int32_t Collision_EnsureTree(int32_t target, CObjectDef** object);

// ---- Motion commands ----------------------------------------------------------------------------
//
// One instance moved by rule. An obstacle is, with `all`, any other instance
// (place_empty of -3), else a solid one (place_free). Directions are in
// degrees, counter-clockwise, 0 to the right, with y growing downwards.

// To the nearest multiple of each snap (halves to even); a snap of 0 or less
// leaves that coordinate.
void Command_MoveSnap(CInstance* self, float hsnap, float vsnap);
// Across the room's edges in the direction of motion, by the room's size
// plus the sprite's (scaled) size.
void Command_MoveWrap(CInstance* self, bool horizontal, bool vertical);
// Heads towards the point at the speed.
void Command_MoveTowardsPoint(CInstance* self, float x, float y, float speed);
// Unit steps in the direction while the next place is free, at most the
// maximum distance (rounded; 1000 when it is not positive); nothing when the
// instance starts on an obstacle.
void Command_MoveContact(CInstance* self, bool all, float direction, float maximum);
// Unit steps in the direction while the place is not free, as many as
// Command_MoveContact may make; whether it ends free.
bool Command_MoveOutside(CInstance* self, bool all, float direction, float maximum);
// Off the obstacles at the instance's place or in its way: the simple form
// reverses the blocked speed components, the advanced one searches the free
// directions on either side in steps of 10 degrees.
void Command_MoveBounce(CInstance* self, bool advanced, bool all);

// ---- Instance, room and game-end commands ----------------------------------------------------
//
// Instances are made in the current room and receive Pre-Create, then Create;
// a destroyed instance receives Destroy, then Clean Up, exactly once, and is
// only marked: the room removes it before drawing. Room changes and the end
// of the game are requested through the room-change code, which the frame
// tick acts on after the frame step.

// None (with a non-fatal report) for an object that does not exist, and
// when there is no current room.
CInstance* Command_InstanceCreate(int32_t object, float x, float y);
CInstance* Command_InstanceCreateDepth(int32_t object, int32_t depth, float x, float y);
// On a layer of the current room; a missing layer is a console line for the
// id and a raised script error for the name.
CInstance* Command_InstanceCreateLayer(int32_t object, int32_t layerId, float x, float y);
CInstance* Command_InstanceCreateLayerName(int32_t object, const char* layerName, float x, float y);
void Command_InstanceDestroy(CInstance* instance);
// Destroys every live instance the target selects (an id, an object with its
// descendants, or -3).
void Command_InstanceDestroyMatching(int32_t target);
// With perform: Destroy and Clean Up as the old object (unless the instance
// is being destroyed), then Pre-Create and Create as the new one.
void Command_InstanceChange(CInstance* instance, int32_t object, bool perform);
void Command_PositionDestroy(float x, float y);
void Command_PositionChange(int32_t object, bool perform, float x, float y);
void Command_SetSprite(CInstance* instance, int32_t sprite);

// A room that does not exist is a fatal report and ends the game (-400).
void Command_RoomGoto(int32_t room);
void Command_RoomGotoPrevious();
void Command_RoomGotoNext();
void Command_RoomRestart();
// Runs the game's end code list (once in a run of the process: the list is
// used up), then asks for the end of the game (-100). Nothing while the end
// code is running or a restart by the debugger is pending.
void Command_GameEnd();
// Asks for a restart (-200).
void Command_GameRestart();
// Saves the device area of the back buffer as a PNG file in the save area.
void Command_ScreenSave(const char* fileName);

// Set by the remote debugger when it restarts the game; cleared when the
// restart is carried out.
extern bool g_DebuggerRestartPending;

// What the commands reach above the runner core, registered at start-up:
// the back buffer's device area read into a new memory-manager block of RGBA
// pixels (null when nothing can be read; it sets the size it read), a PNG
// writer into the save area, and the remote debugger's message queue. Until
// they register, no screen can be saved and no debugger hears of a restart.
struct RunCommandHooks {
  uint8_t* (*readScreen)(int* width, int* height);
  bool (*writePng)(const char* fileName, const uint8_t* pixels, int width, int height);
  void (*debuggerMessage)(const char* text, int32_t kind);
};
void Run_SetCommandHooks(const RunCommandHooks* hooks);
const RunCommandHooks& Run_CommandHooks();
