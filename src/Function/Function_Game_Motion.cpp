// Handlers of the motion, path and motion-planning built-ins. Handlers that
// move the calling instance do nothing when there is none (code run without
// an instance). Grid handlers pass indices to the grid table, which ignores
// grids that do not exist.
#include <cmath>

#include "Base/Random.h"
#include "Code/Code_Args.h"
#include "Code/Code_ArgNumbers.h"
#include "Function/Function_Game.h"
#include "Function/Function_Game_Internal.h"
#include "Graphics/Graphics_Primitives.h"
#include "Javascript/Instance.h"
#include "Javascript/Instance_Collision.h"
#include "Motion/Motion_Grid.h"
#include "Motion/Motion_Planning.h"
#include "Object/Object_Class.h"
#include "Path/Path_Class.h"
#include "Room/Room_Main.h"
#include "Run/Run_Command.h"
#include "Support/Support_Data_Structures.h"

namespace {

// Stands for "nothing to measure to". Instance_BoxDistance returns it when it cannot measure, and
// F_DistanceToObject starts from it, so a target with no other live instance gives 1000000.
constexpr double kFar = 1000000.0;

// Both flags must be clear. The instance walks below test this on each instance they are handed
// before using it.
bool Live(const CInstance* i) { return (i->instanceFlags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)) == 0; }

// Read boxes through here, not from i_bbox directly: a box flagged dirty is computed again first.
// The reference points into the instance, so a later computation changes what it shows.
const InstanceBBox& Box(CInstance* i) {
  if ((i->instanceFlags & INSTANCE_BBOX_DIRTY) != 0) Compute_BoundingBox(i, true);
  return i->i_bbox;
}

// The gap between two closed integer ranges, 0 when they overlap (in 64 bits:
// boxes at the two ends of the 32-bit range are 2^32 apart).
int64_t Gap(int64_t lo, int64_t hi, int64_t otherLo, int64_t otherHi) {
  // The sign tells the side: 10..20 against 0..4 gives -6, against 25..30 gives 5. The caller
  // squares it, so only the size counts there. Since the ranges are closed, neighbours such as
  // 0..10 and 11..20 are 1 apart, not 0.
  if (otherHi < lo) return otherHi - lo;
  if (otherLo > hi) return otherLo - hi;
  return 0;
}

// The path a path built-in fills, or null after the report.
CPath* PathToFill(int32_t index) {
  // The index comes straight from a script, so it is tested on each call. Callers must stop on
  // null, and they then leave their result unset.
  if (!Path_Exists(index)) {
    Error_Report("Trying to assign to a non-existing path.", false);
    return nullptr;
  }
  return Path_Get(index);
}

}  // namespace

void Builtin_MotionSet(CInstance* instance, float direction, float speed) {
  // The null test sits here, so F_MotionSet can pass self on as it is.
  if (instance == nullptr) return;
  instance->SetDirection(direction);
  instance->SetSpeed(speed);
}

double Instance_BoxDistance(CInstance* instance, CInstance* other) {
  // Only `instance` is tested for being live; whoever passes `other` filters it, as
  // F_DistanceToObject does.
  if (instance == nullptr || other == nullptr || instance == other || !Live(instance)) return kFar;
  const InstanceBBox& a = Box(instance);
  const InstanceBBox& b = Box(other);
  int64_t dx = Gap(a.left, a.right, b.left, b.right);
  int64_t dy = Gap(a.top, a.bottom, b.top, b.bottom);
  // The squares are taken in double because a gap of 2^32 squared is 2^64, too large for int64_t.
  // The sum is narrowed to float before the root, so the distance has float precision: gaps of 3
  // and 4 give 5.
  return std::sqrt(static_cast<float>(double(dx) * double(dx) + double(dy) * double(dy)));
}

// Up to `attempts` random places on the grid, within the room with the instance's
// box inside it; the first free one is taken, else the instance stays.
void Builtin_MoveRandom(CInstance* self, int32_t hsnap, int32_t vsnap, int32_t attempts) {
  if (self == nullptr || g_RunRoom == nullptr) return;
  int32_t left = 0, top = 0, width = g_RunRoom->width, height = g_RunRoom->height;
  InstanceSpriteInfo sprite;
  // Without a collision sprite there is no box to keep inside, and the draw covers the whole room
  // from 0.
  if (self->GetCollisionSprite(&sprite)) {
    const InstanceBBox& b = Box(self);
    // The distance from the box's left edge to the position is the smallest x that keeps the box
    // in the room. With x at 100 and a box of 90..120, left is 10.
    left = int32_t(std::lrint(self->i_x - float(b.left)));
    top = int32_t(std::lrint(self->i_y - float(b.top)));
    // The largest x that fits, less the smallest. In a room 640 wide, the same instance gives 640
    // + 100 - 120 = 620, less 10, so a range of 610.
    width = int32_t(std::lrint(float(g_RunRoom->width) + self->i_x - float(b.right))) - left;
    height = int32_t(std::lrint(float(g_RunRoom->height) + self->i_y - float(b.bottom))) - top;
  }
  // A box exactly as wide (or high) as the room leaves no range on that
  // axis: the margin itself is the one place (a draw needs a range).
  auto draw = [](int32_t range) { return range != 0 ? int32_t(Random_Int(range)) : 0; };
  for (int32_t attempt = 0; attempt < attempts; ++attempt) {
    // x is drawn before y, and both anew on each attempt. Swapping them would change the places
    // that a given random sequence leads to.
    int32_t rx = draw(width);
    int32_t ry = draw(height);
    // Rounds down to a multiple of the snap: 37 with a snap of 16 becomes 32. A snap below 1 means
    // no grid on that axis, which also keeps zero out of the division.
    float x = hsnap >= 1 ? float(hsnap * int32_t(std::floor(double(left + rx) / hsnap))) : float(left + rx);
    float y = vsnap >= 1 ? float(vsnap * int32_t(std::floor(double(top + ry) / vsnap))) : float(top + ry);
    // The snapped place is what gets tested, so the instance moves only to a spot that was found
    // free.
    if (Command_PlaceFree(self, x, y)) {
      self->SetPosition(x, y);
      return;
    }
  }
}

namespace gamefamily {

// ---- Motion and paths ---------------------------------------------------------------------------

GAME_HANDLER(F_PlaceSnapped) {
  // Without an instance there is no answer, and the result stays as the caller set it.
  if (self == nullptr) return;
  double hsnap = Arg_GetReal(args, 0);
  double vsnap = Arg_GetReal(args, 1);
  // Measures how far v is from the nearest multiple of snap, with a tolerance of 0.001: for a snap
  // of 16, 32.0004 is on the grid and 31.9 is off. A snap of zero or less never counts as off, so
  // that axis is ignored.
  auto off = [](double v, double snap) {
    return snap > 0.0 && std::fabs(v - snap * std::nearbyint(v / snap)) >= 0.001;
  };
  SetReal(result, off(self->i_x, hsnap) || off(self->i_y, vsnap) ? 0 : 1);
}

GAME_HANDLER(F_MoveWrap) {
  bool horizontal = Arg_GetBool(args, 0);
  bool vertical = Arg_GetBool(args, 1);
  float margin = Arg_GetFloat(args, 2);
  if (self == nullptr || g_RunRoom == nullptr) return;
  const float width = float(g_RunRoom->width);
  const float height = float(g_RunRoom->height);
  if (horizontal) {
    // One jump covers the room and both margins: with a width of 640 and a margin of 10, x = -11
    // becomes 649, still within the far limit of 650, so the next test does not send it back. A
    // position exactly on the margin stays.
    if (self->i_x < -margin) self->SetPosition(self->i_x + width + 2 * margin, self->i_y);
    if (self->i_x > width + margin) self->SetPosition(self->i_x - width - 2 * margin, self->i_y);
  }
  if (vertical) {
    // i_x is read again here, so a horizontal wrap made just above is kept when both axes wrap in
    // one call.
    if (self->i_y < -margin) self->SetPosition(self->i_x, self->i_y + height + 2 * margin);
    if (self->i_y > height + margin) self->SetPosition(self->i_x, self->i_y - height - 2 * margin);
  }
}

GAME_HANDLER(F_MotionSet) { Builtin_MotionSet(self, Arg_GetFloat(args, 0), Arg_GetFloat(args, 1)); }

GAME_HANDLER(F_MotionAdd) {
  float direction = Arg_GetFloat(args, 0);
  float speed = Arg_GetFloat(args, 1);
  if (self != nullptr) self->AddMotion(direction, speed);
}

GAME_HANDLER(F_DistanceToPoint) {
  double x = Arg_GetReal(args, 0);
  double y = Arg_GetReal(args, 1);
  if (self == nullptr) return;
  const InstanceBBox& b = Box(self);
  // A point between the edges counts as 0 on this axis. For a box of 10..20 both ways, the point
  // (26, 28) is 6 and 8 away, so the distance is 10.
  double dx = x < b.left ? x - b.left : x > b.right ? x - b.right : 0.0;
  double dy = y < b.top ? y - b.top : y > b.bottom ? y - b.bottom : 0.0;
  SetReal(result, std::sqrt(dx * dx + dy * dy));
}

GAME_HANDLER(F_DistanceToObject) {
  int32_t target = Arg_GetInt32(args, 0);
  double best = kFar;
  if (self != nullptr) {
    InstanceIterator it;
    for (InstanceIterator_Init(&it, target, self, other, false); CInstance* i = InstanceIterator_Current(&it);
         InstanceIterator_Next(&it)) {
      // The caller is often among its own target, as with all, and must not be measured against
      // itself.
      if (i == self || !Live(i)) continue;
      double d = Instance_BoxDistance(self, i);
      if (d < best) best = d;
    }
  }
  // Set even without an instance, when it is kFar, unlike F_DistanceToPoint, which then leaves the
  // result alone.
  SetReal(result, best);
}

GAME_HANDLER(F_PathStart) {
  int32_t path = Arg_GetInt32(args, 0);
  float speed = Arg_GetFloat(args, 1);
  int32_t endAction = Arg_GetInt32(args, 2);
  bool absolute = Arg_GetBool(args, 3);
  // The flag is turned round: StartPath takes the opposite sense of the script's "absolute"
  // argument.
  if (self != nullptr) self->StartPath(path, !absolute, endAction, speed, 1.0f, 0.0f);
}

GAME_HANDLER(F_PathEnd) {
  // A path is ended through the same call that starts one, with -1 as the path index and a speed
  // of 0.
  if (self != nullptr) self->StartPath(-1, false, 0, 0.0f, 1.0f, 0.0f);
}

// ---- Motion planning --------------------------------------------------------------------------------

GAME_HANDLER(F_MpPotentialSettings) {
  float maxRotation = Arg_GetFloat(args, 0);
  float rotationStep = Arg_GetFloat(args, 1);
  float ahead = Arg_GetFloat(args, 2);
  // The script's fourth argument goes first here, and the three numbers follow in their own order.
  Motion_PotentialSettings(Arg_GetBool(args, 3), maxRotation, rotationStep, ahead);
}

GAME_HANDLER(F_MpGridCreate) {
  int32_t v[6];
  for (int n = 0; n < 6; ++n) v[n] = Arg_GetInt32(args, n);
  SetReal(result, MotionGrid_Create(v[0], v[1], v[2], v[3], v[4], v[5]));
}

GAME_HANDLER(F_MpGridDestroy) { MotionGrid_Destroy(Arg_GetInt32(args, 0)); }
GAME_HANDLER(F_MpGridClearAll) { MotionGrid_ClearAll(Arg_GetInt32(args, 0)); }

GAME_HANDLER(F_MpGridClearCell) {
  MotionGrid_ClearCell(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1), Arg_GetInt32(args, 2));
}

GAME_HANDLER(F_MpGridAddCell) {
  MotionGrid_AddCell(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1), Arg_GetInt32(args, 2));
}

GAME_HANDLER(F_MpGridGetCell) {
  SetReal(result, MotionGrid_GetCell(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1), Arg_GetInt32(args, 2)));
}

GAME_HANDLER(F_MpGridClearRectangle) {
  MotionGrid_ClearRectangle(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1), Arg_GetInt32(args, 2),
                            Arg_GetInt32(args, 3), Arg_GetInt32(args, 4));
}

GAME_HANDLER(F_MpGridAddRectangle) {
  MotionGrid_AddRectangle(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1), Arg_GetInt32(args, 2),
                          Arg_GetInt32(args, 3), Arg_GetInt32(args, 4));
}

GAME_HANDLER(F_MpGridAddInstances) {
  int32_t grid = Arg_GetInt32(args, 0);
  int32_t target = Arg_GetInt32(args, 1);
  bool precise = Arg_GetBool(args, 2);
  // A grid that does not exist ends the call before any instance is walked.
  if (MotionGrid_Get(grid) == nullptr) return;
  InstanceIterator it;
  for (InstanceIterator_Init(&it, target, self, other, false); CInstance* i = InstanceIterator_Current(&it);
       InstanceIterator_Next(&it))
    if (Live(i)) MotionGrid_AddInstance(grid, i, precise);
}

GAME_HANDLER(F_MpGridPath) {
  int32_t grid = Arg_GetInt32(args, 0);
  // The pointer is held while the remaining arguments are read, so those reads must not run script
  // code that could delete the path. This relies on the arguments having been settled beforehand,
  // as Checked does by default.
  CPath* path = PathToFill(Arg_GetInt32(args, 1));
  if (path == nullptr) return;
  int32_t v[4];
  // Arguments 2 to 5 fill v and the flag is argument 6, so the handler needs a count of seven.
  for (int n = 0; n < 4; ++n) v[n] = Arg_GetInt32(args, 2 + n);
  bool diagonal = Arg_GetBool(args, 6);
  SetReal(result, MotionGrid_Path(grid, path, v[0], v[1], v[2], v[3], diagonal) ? 1 : 0);
}

GAME_HANDLER(F_MpGridDraw) {
  const CGrid* g = MotionGrid_Get(Arg_GetInt32(args, 0));
  if (g == nullptr) return;
  for (int32_t x = 0; x < g->horizontalCells; ++x) {
    for (int32_t y = 0; y < g->verticalCells; ++y) {
      // A cell of -1 gets a colour of its own; every other value shares the second one.
      uint32_t colour = g->GetCell(x, y) == -1 ? 0x0000FFu : 0x008000u;
      // Edges are worked out in whole numbers from the grid's corner: with left at 32 and cells 16
      // wide, column 2 spans 64 to 80, where column 3 begins.
      Draw_RectangleColour(colour, colour, colour, colour, false, float(g->left + x * g->cellWidth),
                           float(g->top + y * g->cellHeight), float(g->left + (x + 1) * g->cellWidth),
                           float(g->top + (y + 1) * g->cellHeight));
    }
  }
}

GAME_HANDLER(F_MpGridToDsGrid) {
  const CGrid* g = MotionGrid_Get(Arg_GetInt32(args, 0));
  int32_t ds = Arg_GetInt32(args, 1);
  int32_t count = 0;
  CDS_Grid** pool = DSGrid_GetPool(&count);
  // The index is checked against the pool's size before it is used. A slot within range may still
  // be null, which the next test catches along with a missing source.
  CDS_Grid* target = ds >= 0 && ds < count ? pool[ds] : nullptr;
  if (g == nullptr || target == nullptr) {
    Error_Report("Invalid source or destination grid", false);
    return;
  }
  // Equal sizes let one pair of loops index both grids without leaving either. On a mismatch
  // nothing has been written yet.
  if (target->width != g->horizontalCells || target->height != g->verticalCells) {
    Error_Report("Error, grid sizes do not match (mp_grid_to_ds_grid) ", false);
    return;
  }
  for (int32_t y = 0; y < g->verticalCells; ++y) {
    for (int32_t x = 0; x < g->horizontalCells; ++x) {
      RValue* cell = target->Cell(x, y);
      // The old value is released before it is overwritten, since a cell may hold something other
      // than a number, such as a string.
      RValue_Free(cell);
      RValue_MakeReal(cell, g->GetCell(x, y));
    }
  }
}

// ---- Moves by rule --------------------------------------------------------------------------------

GAME_HANDLER(F_MoveSnap) {
  float h = Arg_GetFloat(args, 0), v = Arg_GetFloat(args, 1);
  if (self != nullptr) Command_MoveSnap(self, h, v);
}

GAME_HANDLER(F_MoveTowardsPoint) {
  float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1), speed = Arg_GetFloat(args, 2);
  if (self != nullptr) Command_MoveTowardsPoint(self, x, y, speed);
}

// To contact when free where it stands, else out of contact; solid
// instances, at most 1000 steps.
GAME_HANDLER(F_MoveContact) {
  float direction = Arg_GetFloat(args, 0);
  if (self == nullptr) return;
  // Asking about the place where it already stands tells whether it starts out overlapping, and so
  // which of the two moves applies.
  if (Command_PlaceFree(self, self->i_x, self->i_y))
    Command_MoveContact(self, false, direction, -1.0f);
  else
    Command_MoveOutside(self, false, direction, -1.0f);
}

namespace {
// The common body of the four handlers below. `all` widens the move from solid instances to all of
// them, and `outside` picks moving out of contact over moving into it.
void Contact(CInstance* self, Args args, bool all, bool outside) {
  float direction = Arg_GetFloat(args, 0), maximum = Arg_GetFloat(args, 1);
  if (self == nullptr) return;
  if (outside)
    Command_MoveOutside(self, all, direction, maximum);
  else
    Command_MoveContact(self, all, direction, maximum);
}
}  // namespace

// The two flags are `all`, then `outside`; both are plain bools, so a swap would compile
// unnoticed.
GAME_HANDLER(F_MoveContactSolid) { Contact(self, args, false, false); }
GAME_HANDLER(F_MoveContactAll) { Contact(self, args, true, false); }
GAME_HANDLER(F_MoveOutsideSolid) { Contact(self, args, false, true); }
GAME_HANDLER(F_MoveOutsideAll) { Contact(self, args, true, true); }

// move_bounce and move_bounce_solid share this handler.
GAME_HANDLER(F_MoveBounce) {
  bool advanced = Arg_GetBool(args, 0);
  if (self != nullptr) Command_MoveBounce(self, advanced, false);
}

GAME_HANDLER(F_MoveBounceAll) {
  bool advanced = Arg_GetBool(args, 0);
  if (self != nullptr) Command_MoveBounce(self, advanced, true);
}

// A null self or a missing room is dealt with inside Builtin_MoveRandom. After 100 failed attempts
// the instance stays where it was.
GAME_HANDLER(F_MoveRandom) { Builtin_MoveRandom(self, Arg_GetInt32(args, 0), Arg_GetInt32(args, 1), 100); }

// ---- Local planners -----------------------------------------------------------------------------

namespace {

using StepPlanner = bool (*)(CInstance*, int32_t, bool, float, float, float);

// The step forms: x, y, step size, then check-all (target all) or an object
// (checked).
void Step(RValue& result, CInstance* self, Args args, bool byObject, StepPlanner step) {
  float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1), size = Arg_GetFloat(args, 2);
  // Argument 3 has two meanings: the object in the object forms, the check-all flag in the others.
  int32_t target = byObject ? Arg_GetInt32(args, 3) : TARGET_ALL;
  // The order matters: with byObject set, argument 3 is not read as a flag, where object 0 would
  // come out as false.
  bool all = byObject || Arg_GetBool(args, 3);
  if (self != nullptr) SetReal(result, step(self, target, all, x, y, size) ? 1 : 0);
}

// The path forms: path, x goal, y goal, step size [, factor], then check-all
// or an object.
void PlanPath(RValue& result, CInstance* self, Args args, bool byObject, bool potential) {
  // Its numbers are settled before the path is looked up: a valueOf may
  // delete the path.
  const ArgNumbers settled(potential ? 6 : 5, args);
  // Looked up ahead of the test for self, so a bad path index is reported even when no instance is
  // calling.
  CPath* path = PathToFill(Arg_GetInt32(args, 0));
  if (path == nullptr) return;
  float x = Arg_GetFloat(args, 1), y = Arg_GetFloat(args, 2), size = Arg_GetFloat(args, 3);
  float factor = potential ? Arg_GetFloat(args, 4) : 0.0f;
  // The factor at index 4 pushes the last argument back by one in the potential forms, matching
  // the 6 or 5 arguments settled above.
  const int last = potential ? 5 : 4;
  int32_t target = byObject ? Arg_GetInt32(args, last) : TARGET_ALL;
  bool all = byObject || Arg_GetBool(args, last);
  if (self == nullptr) return;
  bool found = potential ? Motion_PotentialPath(self, path, target, all, x, y, size, factor)
                         : Motion_LinearPath(self, path, target, all, x, y, size);
  SetReal(result, found ? 1 : 0);
}

}  // namespace

// Each step handler is Step with a planner of the same signature; the bool says whether argument 3
// names an object.
GAME_HANDLER(F_MpLinearStep) { Step(result, self, args, false, Motion_LinearStep); }
GAME_HANDLER(F_MpLinearStepObject) { Step(result, self, args, true, Motion_LinearStep); }
GAME_HANDLER(F_MpPotentialStep) { Step(result, self, args, false, Motion_PotentialStep); }
GAME_HANDLER(F_MpPotentialStepObject) { Step(result, self, args, true, Motion_PotentialStep); }
// Here the flags are byObject, then potential. The second also decides how many arguments are
// read, so it must agree with the count the handler is registered with.
GAME_HANDLER(F_MpLinearPath) { PlanPath(result, self, args, false, false); }
GAME_HANDLER(F_MpLinearPathObject) { PlanPath(result, self, args, true, false); }
GAME_HANDLER(F_MpPotentialPath) { PlanPath(result, self, args, false, true); }
GAME_HANDLER(F_MpPotentialPathObject) { PlanPath(result, self, args, true, true); }

}  // namespace gamefamily
