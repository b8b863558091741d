// Handlers of the instance built-ins that find, count and copy instances, and
// of activation. Activating or deactivating flips the instance's deactivated
// bit at once and queues it on the activation list; the room moves it between
// its active and deactivated lists when it next applies its pending lists.
//
// To find candidates quickly the whole-room built-ins reuse two snapshots, one
// of active and one of deactivated instances, rebuilt only when the run core
// has raised its flag for that list (an instance's activation changed, an
// instance was destroyed or freed, a room ended or started) or when a walk
// tests a region. Until
// the pending lists are applied an instance may sit in the "wrong" room list,
// so while the activation list is not empty each walk looks into both.
#include <cmath>
#include <vector>

#include "Code/Code_Args.h"
#include "Function/Function_Game.h"
#include "Function/Function_Game_Internal.h"
#include "Javascript/GC_Barrier.h"
#include "Javascript/Instance.h"
#include "Javascript/Instance_Collision.h"
#include "Javascript/Instance_List.h"
#include "Javascript/RefArray.h"
#include "Javascript/Value_Convert.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Room/Room_Main.h"
#include "Run/Run_Pending.h"

namespace {

bool Live(const CInstance* i) { return (i->instanceFlags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)) == 0; }
bool Deactivated(const CInstance* i) {
  return (i->instanceFlags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)) == INSTANCE_DEACTIVATED;
}

const InstanceBBox& Box(CInstance* i) {
  if ((i->instanceFlags & INSTANCE_BBOX_DIRTY) != 0) Compute_BoundingBox(i, true);
  return i->i_bbox;
}

// An instance whose activation changes twice before the lists are applied is
// listed once: listed twice, it was counted and visited twice.
void Queue(CInstance* i) { InstancePendingList_AddOnce(&PendingActivationList, i); }

void Deactivate(CInstance* i) {
  Queue(i);
  i->SetDeactivated(true);
}

void Activate(CInstance* i) {
  Queue(i);
  i->SetDeactivated(false);
}

// The instance is of the object or descends from it.
bool OfObject(const CInstance* i, int32_t object) {
  if (i->i_objindex == object) return true;
  const CObjectDef* def = Object_Get(i->i_objindex);
  return def != nullptr && def->HasAncestor(object);
}

// ---- Snapshots ------------------------------------------------------------------------------------

using Test = void (*)(CInstance*);

std::vector<CInstance*> g_activeSnapshot;
std::vector<CInstance*> g_deactivatedSnapshot;

void VisitList(CInstance* head, bool (*keep)(const CInstance*), Test test, std::vector<CInstance*>* out) {
  for (CInstance* i = head; i != nullptr;) {
    CInstance* next = i->nextInRoom;
    if (keep(i)) {
      if (test != nullptr) test(i);
      out->push_back(i);
    }
    i = next;
  }
}

const std::vector<CInstance*>& WalkActive(Test test) {
  if (test == nullptr && !g_ActiveListChanged) return g_activeSnapshot;
  g_activeSnapshot.clear();
  g_ActiveListChanged = false;
  if (g_RunRoom == nullptr) return g_activeSnapshot;
  const bool pending = PendingActivationList.count > 0;
  VisitList(g_RunRoom->active.head, Live, test, &g_activeSnapshot);
  // Instances activated since the last update still sit in the deactivated list.
  if (pending) VisitList(g_RunRoom->inactive.head, Live, test, &g_activeSnapshot);
  return g_activeSnapshot;
}

const std::vector<CInstance*>& WalkDeactivated(Test test) {
  if (test == nullptr && !g_DeactivatedListChanged) return g_deactivatedSnapshot;
  g_deactivatedSnapshot.clear();
  g_DeactivatedListChanged = false;
  if (g_RunRoom == nullptr) return g_deactivatedSnapshot;
  if (PendingActivationList.count > 0) VisitList(g_RunRoom->active.head, Deactivated, test, &g_deactivatedSnapshot);
  VisitList(g_RunRoom->inactive.head, Deactivated, test, &g_deactivatedSnapshot);
  return g_deactivatedSnapshot;
}

// ---- Region tests ----------------------------------------------------------------------------------

struct Region {
  bool inside;
  float x1, y1, x2, y2;
  const RValue* exempt;  // arrays of the special form, null when not given
  const RValue* forced;
};
Region g_region;

// Reads inside first, then left, top, width and height.
void ReadRegion(const RValue* args) {
  g_region.inside = Arg_GetBool(args, 4);
  g_region.x1 = Arg_GetFloat(args, 0);
  g_region.y1 = Arg_GetFloat(args, 1);
  g_region.x2 = g_region.x1 + Arg_GetFloat(args, 2);
  g_region.y2 = g_region.y1 + Arg_GetFloat(args, 3);
  g_region.exempt = g_region.forced = nullptr;
}

bool BoxOutside(CInstance* i) {
  const InstanceBBox& b = Box(i);
  return float(b.left) > g_region.x2 || g_region.y1 > float(b.bottom) || float(b.top) > g_region.y2 ||
         g_region.x1 > float(b.right);
}

void DeactivateRegionTest(CInstance* i) {
  if (!Live(i)) return;
  if (BoxOutside(i) != g_region.inside) Deactivate(i);
}

// An entry of the array names the instance: its object, its id, or an
// ancestor of its object.
bool ArrayNames(const RValue* array, const CInstance* i) {
  const RefArray* a = array->pRefArray;
  if (a == nullptr) return false;
  for (int32_t r = 0; r < a->rowCount; ++r) {
    const ArrayRow& row = a->rows[r];
    for (int32_t n = 0; n < row.length; ++n) {
      const RValue* v = &row.items[n];
      uint32_t kind = RValue_Kind(v);
      if (kind != VALUE_REAL && kind != VALUE_INT32 && kind != VALUE_INT64 && kind != VALUE_BOOL) continue;
      double value = RValue_ToReal(v);
      if (value == i->i_objindex || value == i->i_id) return true;
      if (std::fabs(value) < 2147483647.0 && Object_Exists(int32_t(value)) && OfObject(i, int32_t(value)))
        return true;
    }
  }
  return false;
}

void DeactivateRegionSpecialTest(CInstance* i) {
  if (!Live(i)) return;
  if (g_region.forced != nullptr && ArrayNames(g_region.forced, i)) {
    Deactivate(i);
    return;
  }
  if (g_region.exempt != nullptr && ArrayNames(g_region.exempt, i)) return;
  DeactivateRegionTest(i);
}

void ActivateRegionTest(CInstance* i) {
  InstanceSpriteInfo sprite;
  bool outside;
  if (i->GetCollisionSprite(&sprite)) {
    outside = BoxOutside(i);
  } else {
    outside = i->i_y > g_region.y2 || i->i_x > g_region.x2 || i->i_y < g_region.y1 || g_region.x1 > i->i_x;
  }
  if (outside != g_region.inside && Deactivated(i)) Activate(i);
}

// The caller stays active when not-me asks for it.
void KeepCaller(CInstance* self, bool notMe) {
  if (self != nullptr && notMe && (self->instanceFlags & INSTANCE_DESTROYED) == 0) Activate(self);
}

}  // namespace

// ---- Direct forms ------------------------------------------------------------------------------------

bool Builtin_InstanceExists(CInstance* self, CInstance* other, int32_t target) {
  InstanceIterator it;
  for (InstanceIterator_Init(&it, target, self, other, false); CInstance* i = InstanceIterator_Current(&it);
       InstanceIterator_Next(&it))
    if (Live(i)) return true;
  return false;
}

bool PendingList_HasObject(int32_t objectIndex) {
  for (int32_t n = 0; n < PendingActivationList.count; ++n) {
    const CInstance* i = PendingActivationList.items[n];
    if (Live(i) && OfObject(i, objectIndex)) return true;
  }
  return false;
}

void Builtin_InstanceActivateObject(CInstance* self, CInstance* other, int32_t target) {
  if (target == TARGET_ALL) {
    for (CInstance* i : WalkDeactivated(nullptr))
      if (Deactivated(i)) Activate(i);
  } else if (target == TARGET_SELF || target == TARGET_OTHER) {
    CInstance* i = target == TARGET_SELF ? self : other;
    if (i != nullptr && (i->instanceFlags & INSTANCE_DESTROYED) == 0) Activate(i);
  } else if (target > 99999) {
    CInstance* i = InstanceIdMap_Find(target);
    if (i != nullptr && Deactivated(i)) Activate(i);
  } else {
    for (CInstance* i : WalkDeactivated(nullptr))
      if (Deactivated(i) && OfObject(i, target)) Activate(i);
  }
}

namespace gamefamily {

// ---- Instances ----------------------------------------------------------------------------------------

// The instance itself in script-object mode, else its id; none is a null
// reference, or the given number.
void SetInstanceResult(RValue& result, CInstance* instance, double none) {
  if (!GC_ScriptObjectMode()) {
    SetReal(result, instance != nullptr ? double(instance->i_id) : none);
    return;
  }
  RValue_Free(&result);
  if (instance == nullptr) {
    result.ptr = nullptr;
    result.flags = 0;
    result.kind = VALUE_NULL;
    return;
  }
  result.pObj = instance;
  result.flags = 0;
  result.kind = VALUE_OBJECT;
}

namespace {

// Where the last walk for instance_find(object, n) stopped: the iterator just
// after the live instance numbered `counter` (`last`), and the count of
// changes it was taken under. A loop over n = 0, 1, 2, ... walks on from there
// instead of from the first instance each time. The walk reads only what
// g_InstanceWalkSerial counts (the object's lists, the pending lists, the
// instances' objects and their destroyed and deactivated bits), so while the
// count stands the walk from the first instance would meet the same ones.
struct FindPosition {
  bool valid = false;
  uint64_t serial = 0;
  int32_t target = 0;
  CObjectDef* object = nullptr;
  int32_t counter = -1;
  CInstance* last = nullptr;
  InstanceIterator after{};
};
FindPosition g_findPosition;

}  // namespace

CInstance* FindNthLive(int32_t target, int32_t n, CInstance* self, CInstance* other) {
  if (n < 0) return nullptr;
  // Only an object's walk is remembered: self, other and an id name one
  // instance, and all walks the room's list.
  const bool byObject = target >= 0 && target < INSTANCE_ID_FIRST;
  FindPosition& memo = g_findPosition;
  InstanceIterator it;
  int32_t counter = -1;
  CInstance* last = nullptr;
  if (byObject && memo.valid && memo.serial == g_InstanceWalkSerial && memo.target == target &&
      memo.object == Object_Get(target) && memo.counter <= n) {
    if (memo.counter == n) return memo.last;
    it = memo.after;
    counter = memo.counter;
    last = memo.last;
  } else {
    InstanceIterator_Init(&it, target, self, other, false);
  }
  CInstance* found = nullptr;
  for (; CInstance* i = InstanceIterator_Current(&it); InstanceIterator_Next(&it)) {
    if (!Live(i)) continue;
    last = i;
    if (++counter == n) {
      found = i;
      InstanceIterator_Next(&it);
      break;
    }
  }
  if (byObject) memo = FindPosition{true, g_InstanceWalkSerial, target, Object_Get(target), counter, last, it};
  return found;
}

GAME_HANDLER(F_InstanceFind) {
  SetInstanceResult(result, FindNthLive(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1), self, other), -4);
}

GAME_HANDLER(F_InstanceExists) { SetReal(result, Builtin_InstanceExists(self, other, Arg_GetInt32(args, 0)) ? 1 : 0); }

GAME_HANDLER(F_InstanceCopy) {
  bool perform = Arg_GetBool(args, 0);
  if (self == nullptr || g_RunRoom == nullptr) return;
  int32_t id = Room_NextInstanceId();
  if (id < 0) {
    SetReal(result, -4);
    return;
  }
  auto* copy = new CInstance(self->i_x, self->i_y, id, self->i_objindex, true);
  copy->Assign(self, true);
  copy->SetId(id, false);
  // The copy is on no layer and in no collision tree yet, and its Create
  // event has not run; the room enters it below.
  copy->instanceFlags &= ~(INSTANCE_ON_LAYER | INSTANCE_IN_COLLISION_TREE | INSTANCE_CREATED);
  g_RunRoom->AddInstance(copy);
  if (perform) {
    PerformEventInstance(copy, copy, EVENT_PRECREATE, 0);
    PerformEventInstance(copy, copy, EVENT_CREATE, 0);
    copy->instanceFlags |= INSTANCE_CREATED;
  }
  SetReal(result, id);
}

GAME_HANDLER(F_InstanceIdGet) {
  int32_t n = Arg_GetInt32(args, 0);
  SetInstanceId(result, g_RunRoom != nullptr ? InstanceList_At(&g_RunRoom->active, n) : nullptr);
}

// ---- Activation -----------------------------------------------------------------------------------------

GAME_HANDLER(F_InstanceDeactivateAll) {
  for (CInstance* i : WalkActive(nullptr))
    if (Live(i)) Deactivate(i);
  if (self != nullptr) KeepCaller(self, Arg_GetBool(args, 0));
}

GAME_HANDLER(F_InstanceDeactivateObject) {
  int32_t target = Arg_GetInt32(args, 0);
  std::vector<CInstance*> met;
  met.reserve(32);
  InstanceIterator it;
  for (InstanceIterator_Init(&it, target, self, other, false); CInstance* i = InstanceIterator_Current(&it);
       InstanceIterator_Next(&it)) {
    if (!Live(i)) continue;
    i->SetDeactivated(true);
    met.push_back(i);
  }
  for (CInstance* i : met) Queue(i);
}

GAME_HANDLER(F_InstanceDeactivateRegion) {
  ReadRegion(args);
  bool notMe = Arg_GetBool(args, 5);
  WalkActive(DeactivateRegionTest);
  if (self != nullptr && notMe && Deactivated(self)) Activate(self);
}

GAME_HANDLER(F_InstanceDeactivateRegionSpecial) {
  ReadRegion(args);
  // The arguments hold their arrays for the whole call; the tests only flip
  // flags, so nothing can free them meanwhile.
  g_region.exempt = RValue_Kind(&args[6]) == VALUE_ARRAY ? &args[6] : nullptr;
  g_region.forced = RValue_Kind(&args[7]) == VALUE_ARRAY ? &args[7] : nullptr;
  WalkActive(DeactivateRegionSpecialTest);
  g_region.exempt = g_region.forced = nullptr;
  bool notMe = Arg_GetBool(args, 5);
  if (self != nullptr && notMe && Deactivated(self)) Activate(self);
}

GAME_HANDLER(F_InstanceActivateAll) {
  for (CInstance* i : WalkDeactivated(nullptr))
    if (Deactivated(i)) Activate(i);
}

GAME_HANDLER(F_InstanceActivateObject) { Builtin_InstanceActivateObject(self, other, Arg_GetInt32(args, 0)); }

GAME_HANDLER(F_InstanceActivateRegion) {
  ReadRegion(args);
  WalkDeactivated(ActivateRegionTest);
}

}  // namespace gamefamily
