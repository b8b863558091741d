// Handlers of the collision and placement queries and of the instance
// questions that the run commands answer (number, nearest, furthest). The
// `_list` forms look the script's list up first (a missing list is reported
// and nothing else is read), let the command collect its hits, then append
// the hits' ids to the script's list, in the order met or nearest first.
#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "Code/Code_Args.h"
#include "Code/Code_ArgNumbers.h"
#include "Code/Code_Error.h"
#include "Function/Function_Game.h"
#include "Function/Function_Game_Internal.h"
#include "Javascript/Instance.h"
#include "Object/Object_Class.h"
#include "Run/Run_Collision.h"
#include "Run/Run_Command.h"
#include "Support/Support_Data_Structures.h"

namespace {

bool Live(const CInstance* i) { return (i->instanceFlags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)) == 0; }

// -1 and -2 name self and other by id, where there is one.
int32_t TranslateSelfOther(int32_t target, CInstance* self, CInstance* other) {
  if (target == TARGET_SELF && self != nullptr) return self->i_id;
  if (target == TARGET_OTHER && other != nullptr) return other->i_id;
  return target;
}

struct Distance {
  int32_t id;
  float squared;
};

}  // namespace

void CollisionList_CopyIds(const InstanceHits& hits, CDS_List* list, bool ordered, float rx, float ry) {
  if (hits.empty()) return;
  RValue v;
  if (!ordered) {
    for (const CInstance* i : hits) {
      RValue_MakeReal(&v, i->i_id);
      list->Add(&v);
    }
    return;
  }
  std::vector<Distance> byDistance;
  byDistance.reserve(hits.size());
  for (const CInstance* i : hits) {
    float dx = i->i_x - rx;
    float dy = i->i_y - ry;
    byDistance.push_back({i->i_id, dy * dy + dx * dx});
  }
  // Equal distances keep no defined order.
  std::sort(byDistance.begin(), byDistance.end(),
            [](const Distance& a, const Distance& b) { return a.squared < b.squared; });
  for (const Distance& d : byDistance) {
    RValue_MakeReal(&v, d.id);
    list->Add(&v);
  }
}

namespace {

// position_meeting's tree search: the one-point rectangle, the target rule,
// then the precise point test.
struct PointQuery {
  float x, y;
  int32_t target;
  bool found;
};

// -3 is every instance, an id that one, else an object or an ancestor.
bool Matches(const CInstance* i, int32_t target) {
  if (target == TARGET_ALL) return true;
  if (target > 99999) return i->i_id == target;
  if (i->i_objindex == target) return true;
  const CObjectDef* def = Object_Get(i->i_objindex);
  return def != nullptr && def->HasAncestor(target);
}

bool PositionMeetingVisit(CInstance* i, void* context) {
  auto* q = static_cast<PointQuery*>(context);
  if (!Live(i) || !Matches(i, q->target)) return true;
  if (!i->CollisionPoint(true, q->x, q->y)) return true;
  q->found = true;
  return false;
}

}  // namespace

bool Builtin_PositionMeeting(CInstance* self, CInstance* other, int32_t target, float x, float y) {
  target = TranslateSelfOther(target, self, other);
  CObjectDef* object = nullptr;
  int32_t use = Collision_EnsureTree(target, &object);
  if (use == COLLISION_TREE_NONE) return false;
  if (use == COLLISION_TREE_SCAN || Collision_Tree() == nullptr || !std::isfinite(x) || !std::isfinite(y))
    return Command_PositionMeeting(target, x, y);
  Collision_UpdateDirty();
  // The tree holds whole pixels: it is asked for the pixels round the point,
  // and each instance it gives is tested at the point itself, as the scan
  // does (a point truncated toward zero moved negative and fractional points
  // onto another pixel).
  auto pixel = [](double v) { return int32_t(std::clamp(v, double(INT32_MIN), double(INT32_MAX))); };
  PointQuery q{x, y, target, false};
  int32_t count = 0;
  const RTreeRect around{{pixel(std::floor(x)), pixel(std::floor(y))}, {pixel(std::ceil(x)), pixel(std::ceil(y))}};
  Collision_Tree()->Search(around, &count, PositionMeetingVisit, &q);
  return q.found;
}

bool Builtin_PlaceFree(CInstance* instance, float x, float y) {
  return instance != nullptr && Command_PlaceFree(instance, x, y);
}

namespace gamefamily {

namespace {

float F(Args args, int n) { return Arg_GetFloat(args, n); }

// The script's list of a `_list` form, or null after the report.
CDS_List* ScriptList(Args args, int n) {
  const int32_t index = Arg_GetInt32(args, n);
  int32_t count = 0;
  CDS_List** pool = DSList_GetPool(&count);
  CDS_List* list = index >= 0 && index < count ? pool[index] : nullptr;
  if (list == nullptr) Error_Report("Data structure with index does not exist.", false);
  return list;
}

void Answer(RValue& result, const InstanceHits& hits, CDS_List* list, bool ordered, float rx, float ry) {
  SetReal(result, double(hits.size()));
  CollisionList_CopyIds(hits, list, ordered, rx, ry);
}

}  // namespace

// ---- Placement -----------------------------------------------------------------------------------

GAME_HANDLER(F_PlaceFree) {
  float x = F(args, 0), y = F(args, 1);
  if (self != nullptr) SetReal(result, Command_PlaceFree(self, x, y) ? 1 : 0);
}

GAME_HANDLER(F_PlaceEmpty) {
  float x = F(args, 0), y = F(args, 1);
  int32_t target = argc == 3 ? Arg_GetInt32(args, 2) : TARGET_ALL;
  if (self != nullptr) SetReal(result, Command_PlaceEmpty(self, target, x, y) ? 1 : 0);
}

GAME_HANDLER(F_PlaceMeeting) {
  int32_t target = TranslateSelfOther(Arg_GetInt32(args, 2), self, other);
  if (target == TARGET_NOONE) return SetReal(result, 0);
  float x = F(args, 0), y = F(args, 1);
  if (self != nullptr) SetReal(result, Command_PlaceMeeting(self, target, x, y) ? 1 : 0);
}

GAME_HANDLER(F_InstancePlace) {
  float x = F(args, 0), y = F(args, 1);
  int32_t target = Arg_GetInt32(args, 2);
  SetInstanceId(result, self != nullptr ? Command_InstancePlace(self, target, nullptr, x, y) : nullptr);
}

GAME_HANDLER(F_InstancePlaceList) {
  CDS_List* list = ScriptList(args, 3);
  if (list == nullptr || self == nullptr) return;
  bool ordered = Arg_GetBool(args, 4);
  float x = F(args, 0), y = F(args, 1);
  InstanceHits hits;
  Command_InstancePlace(self, Arg_GetInt32(args, 2), &hits, x, y);
  Answer(result, hits, list, ordered, x, y);
}

GAME_HANDLER(F_PositionEmpty) {
  float x = F(args, 0), y = F(args, 1);
  SetReal(result, Command_PositionMeeting(TARGET_ALL, x, y) ? 0 : 1);
}

GAME_HANDLER(F_PositionMeeting) {
  bool found = Builtin_PositionMeeting(self, other, Arg_GetInt32(args, 2), F(args, 0), F(args, 1));
  RValue_Free(&result);
  RValue_MakeBool(&result, found);
}

GAME_HANDLER(F_InstancePosition) {
  float x = F(args, 0), y = F(args, 1);
  SetInstanceId(result, Command_InstancePosition(Arg_GetInt32(args, 2), nullptr, x, y));
}

GAME_HANDLER(F_InstancePositionList) {
  CDS_List* list = ScriptList(args, 3);
  if (list == nullptr) return;
  bool ordered = Arg_GetBool(args, 4);
  float x = F(args, 0), y = F(args, 1);
  InstanceHits hits;
  Command_InstancePosition(Arg_GetInt32(args, 2), &hits, x, y);
  Answer(result, hits, list, ordered, x, y);
}

// ---- Collision shapes ------------------------------------------------------------------------------

GAME_HANDLER(F_CollisionPoint) {
  float x = F(args, 0), y = F(args, 1);
  SetInstanceId(result, Command_CollisionPoint(self, Arg_GetInt32(args, 2), Arg_GetBool(args, 3),
                                               Arg_GetBool(args, 4), nullptr, x, y));
}

GAME_HANDLER(F_CollisionPointList) {
  CDS_List* list = ScriptList(args, 5);
  if (list == nullptr) return;
  bool ordered = Arg_GetBool(args, 6);
  float x = F(args, 0), y = F(args, 1);
  InstanceHits hits;
  Command_CollisionPoint(self, Arg_GetInt32(args, 2), Arg_GetBool(args, 3), Arg_GetBool(args, 4), &hits, x, y);
  Answer(result, hits, list, ordered, x, y);
}

namespace {

using Shape = CInstance* (*)(CInstance*, int32_t, bool, bool, InstanceHits*, float, float, float, float);

// The four-coordinate shapes: x1, y1, x2, y2, target, precise, not-me.
void ShapeQuery(RValue& result, CInstance* self, Args args, Shape shape) {
  float x1 = F(args, 0), y1 = F(args, 1), x2 = F(args, 2), y2 = F(args, 3);
  SetInstanceId(result, shape(self, Arg_GetInt32(args, 4), Arg_GetBool(args, 5), Arg_GetBool(args, 6), nullptr, x1,
                              y1, x2, y2));
}

// Their list forms, with the reference point of the ordering: the middle of
// the rectangle, or the line's start.
void ShapeListQuery(RValue& result, CInstance* self, Args args, Shape shape, bool fromStart) {
  // Its numbers are settled before the list is looked up: a valueOf may
  // destroy the list.
  const ArgNumbers settled(9, args);
  CDS_List* list = ScriptList(args, 7);
  if (list == nullptr) return;
  bool ordered = Arg_GetBool(args, 8);
  float x1 = F(args, 0), y1 = F(args, 1), x2 = F(args, 2), y2 = F(args, 3);
  InstanceHits hits;
  shape(self, Arg_GetInt32(args, 4), Arg_GetBool(args, 5), Arg_GetBool(args, 6), &hits, x1, y1, x2, y2);
  if (fromStart)
    Answer(result, hits, list, ordered, x1, y1);
  else
    Answer(result, hits, list, ordered, (x1 + x2) / 2, (y1 + y2) / 2);
}

}  // namespace

GAME_HANDLER(F_CollisionRectangle) { ShapeQuery(result, self, args, Command_CollisionRectangle); }
GAME_HANDLER(F_CollisionRectangleList) { ShapeListQuery(result, self, args, Command_CollisionRectangle, false); }
GAME_HANDLER(F_CollisionEllipse) { ShapeQuery(result, self, args, Command_CollisionEllipse); }
GAME_HANDLER(F_CollisionEllipseList) { ShapeListQuery(result, self, args, Command_CollisionEllipse, false); }
GAME_HANDLER(F_CollisionLine) { ShapeQuery(result, self, args, Command_CollisionLine); }
GAME_HANDLER(F_CollisionLineList) { ShapeListQuery(result, self, args, Command_CollisionLine, true); }

GAME_HANDLER(F_CollisionCircle) {
  float x = F(args, 0), y = F(args, 1), r = F(args, 2);
  SetInstanceId(result, Command_CollisionEllipse(self, Arg_GetInt32(args, 3), Arg_GetBool(args, 4),
                                                 Arg_GetBool(args, 5), nullptr, x - r, y - r, x + r, y + r));
}

GAME_HANDLER(F_CollisionCircleList) {
  CDS_List* list = ScriptList(args, 6);
  if (list == nullptr) return;
  bool ordered = Arg_GetBool(args, 7);
  float x = F(args, 0), y = F(args, 1), r = F(args, 2);
  InstanceHits hits;
  Command_CollisionEllipse(self, Arg_GetInt32(args, 3), Arg_GetBool(args, 4), Arg_GetBool(args, 5), &hits, x - r,
                           y - r, x + r, y + r);
  Answer(result, hits, list, ordered, x, y);
}

// ---- Counting and distances ------------------------------------------------------------------------

GAME_HANDLER(F_InstanceNumber) {
  SetReal(result, Builtin_InstanceNumber(self, other, Arg_GetInt32(args, 0)));
}

GAME_HANDLER(F_InstanceNearest) {
  float x = F(args, 0), y = F(args, 1);
  SetInstanceId(result, Command_InstanceNearest(Arg_GetInt32(args, 2), x, y));
}

GAME_HANDLER(F_InstanceFurthest) {
  float x = F(args, 0), y = F(args, 1);
  SetInstanceId(result, Command_InstanceFurthest(Arg_GetInt32(args, 2), x, y));
}

}  // namespace gamefamily

int32_t Builtin_InstanceNumber(CInstance* self, CInstance* other, int32_t target) {
  if (target == TARGET_SELF || target == TARGET_OTHER) {
    CInstance* i = target == TARGET_SELF ? self : other;
    return i != nullptr && Live(i) ? 1 : 0;
  }
  return Command_InstanceNumber(target);
}
