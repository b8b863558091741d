// The collision step, its moved and dirty lists, and the collision tree's
// upkeep.
#include "Run/Run_Collision.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "Code/Code_Services.h"
#include "Javascript/Instance.h"
#include "Javascript/Instance_Collision.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Object/Object_Lists.h"
#include "Option/Option_Main.h"
#include "Platform/MemoryManager.h"
#include "Room/Room_Main.h"

bool g_CollisionAllInserted = false;

namespace {

constexpr int32_t kNodesPerBlock = 1024;
constexpr int32_t kEventCollision = 4;

CollisionTree* g_tree = nullptr;
int32_t g_stamp = 0;

struct Pair {
  CInstance* mover;
  CInstance* other;
};
Pair* g_pairs = nullptr;
int32_t g_pairCount = 0;
int32_t g_pairCapacity = 0;

// An intrusive list of instances through one of their links, newest first.
struct InstanceChain {
  InstanceCollisionLink CInstance::*link;
  CInstance* head = nullptr;

  void Remove(CInstance* i) {
    InstanceCollisionLink& l = i->*link;
    if (!l.listed) return;
    if (l.prev != nullptr)
      (l.prev->*link).next = l.next;
    else
      head = l.next;
    if (l.next != nullptr) (l.next->*link).prev = l.prev;
    l = InstanceCollisionLink{};
  }
  void PushFront(CInstance* i) {
    Remove(i);
    InstanceCollisionLink& l = i->*link;
    l.next = head;
    l.prev = nullptr;
    l.listed = true;
    if (head != nullptr) (head->*link).prev = i;
    head = i;
  }
  void Clear() {
    while (head != nullptr) Remove(head);
  }
};

std::vector<CInstance*> g_recheck;
InstanceChain g_moved{&CInstance::movedLink};
InstanceChain g_dirty{&CInstance::dirtyLink};

bool Fast() { return g_Options.fastCollision; }

uint32_t ObjectFlags(const CInstance* i) { return i->object != nullptr ? i->object->flags : 0; }

// Instances a query put in (their object marked, or every instance) are kept
// whatever their object's collision setting, so that a query finds in the
// tree what a walk over the lists finds.
bool Tracked(const CInstance* i) {
  if (!Fast() || i->object == nullptr) return false;
  uint32_t flags = ObjectFlags(i);
  if ((flags & OBJDEF_TREE_MARK) != 0 || g_CollisionAllInserted) return true;
  if ((flags & OBJDEF_COLLISIONS_ENABLED) == 0) return false;
  return (i->instanceFlags & INSTANCE_SOLID) != 0 || (flags & OBJDEF_COLLISION_PAIR) != 0;
}

RTreeRect Normalised(const InstanceBBox& b) {
  return RTreeRect{{std::min(b.left, b.right), std::min(b.top, b.bottom)},
                   {std::max(b.left, b.right), std::max(b.top, b.bottom)}};
}

bool SameRect(const RTreeRect& a, const RTreeRect& b) {
  return a.min[0] == b.min[0] && a.min[1] == b.min[1] && a.max[0] == b.max[0] && a.max[1] == b.max[1];
}

CollisionTree* EnsureTree() {
  if (g_tree == nullptr) g_tree = new CollisionTree(kNodesPerBlock);
  return g_tree;
}

void AppendPair(CInstance* mover, CInstance* other) {
  if (g_pairCount == g_pairCapacity) {
    g_pairCapacity = 2 * std::max(g_pairCapacity, 32);
    g_pairs = static_cast<Pair*>(MemRealloc(g_pairs, sizeof(Pair) * size_t(g_pairCapacity)));
  }
  g_pairs[g_pairCount++] = Pair{mover, other};
}

bool HasCollisionEvent(const CInstance* owner, const CInstance* other) {
  return owner->object != nullptr && owner->object->FindEvent(kEventCollision, other->i_objindex) != nullptr;
}

bool PairFilter(CInstance* item, void* context) {
  auto* mover = static_cast<CInstance*>(context);
  if (item == mover || item->collisionStamp == g_stamp) return true;
  // In the tree for the queries only: no part in the collision events.
  if ((ObjectFlags(item) & OBJDEF_COLLISIONS_ENABLED) == 0) return true;
  if (!HasCollisionEvent(mover, item) && !HasCollisionEvent(item, mover)) return true;
  AppendPair(mover, item);
  return true;
}

void MoveBack(CInstance* i) {
  i->SetPosition(i->i_xprevious, i->i_yprevious);
  if (i->path != nullptr && i->path->pathIndex >= 0) i->SetPathPosition(i->path->positionPrevious);
}

bool EitherSolid(const CInstance* a, const CInstance* b) {
  return (a->instanceFlags & INSTANCE_SOLID) != 0 || (b->instanceFlags & INSTANCE_SOLID) != 0;
}

// Solid rule, both events, second solid part. The events may change either
// instance's solid flag, so the second part asks again.
void Collide(CInstance* a, CInstance* b) {
  if (EitherSolid(a, b)) {
    MoveBack(a);
    MoveBack(b);
  }
  PerformEventInstance(a, b, kEventCollision, b->i_objindex);
  PerformEventInstance(b, a, kEventCollision, a->i_objindex);
  if (!EitherSolid(a, b)) return;
  for (CInstance* i : {a, b}) {
    if (i->path != nullptr && i->path->pathIndex >= 0) i->AdvancePath();
    i->SetPosition(i->i_x + i->i_hspeed, i->i_y + i->i_vspeed);
  }
  if (Collision_Instance(a, b, true)) {
    MoveBack(a);
    MoveBack(b);
  }
}

bool Live(const CInstance* i) { return (i->instanceFlags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)) == 0; }

void HandleFast() {
  g_pairCount = 0;
  std::vector<CInstance*>& recheckList = g_recheck;
  recheckList.clear();
  if (g_tree != nullptr) {
    Collision_UpdateDirty();
    while (CInstance* mover = g_moved.head) {
      g_moved.Remove(mover);
      if (!Live(mover)) continue;
      // An object with collisions switched off takes no part: it is never in
      // the tree, and it asks the tree nothing either.
      if ((ObjectFlags(mover) & OBJDEF_COLLISIONS_ENABLED) == 0) continue;
      if ((mover->instanceFlags & INSTANCE_BBOX_DIRTY) != 0) Compute_BoundingBox(mover, true);
      int32_t count = 0;
      g_tree->Search(Normalised(mover->i_bbox), &count, PairFilter, mover);
      InstanceSpriteInfo s;
      if ((mover->instanceFlags & INSTANCE_PRECISE) != 0 && mover->GetCollisionSprite(&s) && s.frameCount >= 2)
        recheckList.push_back(mover);
      mover->collisionStamp = g_stamp;
    }
  }
  ++g_stamp;
  g_moved.Clear();
  // The re-check list holds the instances in the order they were examined;
  // pushing them to the front of the moved list from its last one leaves the
  // moved list in that order.
  for (auto i = recheckList.rbegin(); i != recheckList.rend(); ++i) g_moved.PushFront(*i);
  for (int32_t k = 0; k < g_pairCount; ++k) {
    CInstance* a = g_pairs[k].mover;
    CInstance* b = g_pairs[k].other;
    if ((a->instanceFlags & INSTANCE_DEACTIVATED) != 0 || (b->instanceFlags & INSTANCE_DEACTIVATED) != 0) continue;
    // An instance destroyed by an earlier pair's event is still in the room,
    // but the overlap test refuses destroyed instances: it gets no further
    // Collision event this step, as without the fast option.
    if (!Collision_Instance(a, b, true)) continue;
    if ((ObjectFlags(b) & OBJDEF_COLLISION_PAIR) != 0) g_moved.PushFront(b);
    Collide(a, b);
  }
}

void HandleSlow() {
  // The pairs as they stood at the start of the step: an event that changes a
  // parent rebuilds the pair list at once, and reading the new list at the old
  // position would test a pair twice or pass one over. A new pair is first
  // tested in the next step.
  std::vector<std::pair<int32_t, int32_t>> pairs;
  pairs.reserve(size_t(std::max(g_CollisionPairCount, 0)));
  for (int32_t p = 0; p < g_CollisionPairCount; ++p)
    pairs.emplace_back(g_CollisionPairs[p].first, g_CollisionPairs[p].second);
  for (const auto& [firstIndex, secondIndex] : pairs) {
    // Looked up again: object_delete leaves the pair list as it was.
    CObjectDef* first = Object_Get(firstIndex);
    CObjectDef* second = Object_Get(secondIndex);
    if (first == nullptr || second == nullptr || first->instances.head == nullptr) continue;
    const uint64_t s = g_InstanceIterationCounter++;
    // The lists can change under the events; the instances met at the start
    // are the ones tested (destroyed ones are passed over).
    std::vector<CInstance*> as, bs;
    for (auto* n = first->instances.head; n != nullptr; n = n->next) as.push_back(n->item);
    for (auto* n = second->instances.head; n != nullptr; n = n->next) bs.push_back(n->item);
    for (CInstance* a : as) {
      if (!Live(a) || a->createdStamp > s) continue;
      for (CInstance* b : bs) {
        if (!Live(a)) break;
        if (!Live(b) || b->createdStamp > s) continue;
        if (Collision_Instance(a, b, true)) Collide(a, b);
      }
    }
  }
}

// The instance hooks.
void MoveHook(CInstance* instance, const InstanceBBox* oldBox) { Collision_UpdateTreeEntry(instance, oldBox); }
bool AllInsertedHook() { return g_CollisionAllInserted; }

}  // namespace

RTreeLink InstanceTreeLinks::Load(const CInstance* instance) {
  return RTreeLink{instance->treeLink.leaf, instance->treeLink.tree};
}
void InstanceTreeLinks::Store(CInstance* instance, RTreeLink link) {
  instance->treeLink = InstanceTreeLink{link.leaf, link.tree};
}
void InstanceTreeLinks::Drop(CInstance* instance) { instance->treeLink = InstanceTreeLink{}; }

CollisionTree* Collision_Tree() { return g_tree; }
int32_t Collision_PairCapacity() { return g_pairCapacity; }

void HandleCollision() {
  EngineStepScope mark(MARK_HANDLE_COLLISION);
  if (Fast())
    HandleFast();
  else
    HandleSlow();
}

void Collision_MarkDirty(CInstance* instance) {
  if (!Fast() || instance->object == nullptr) return;
  uint32_t flags = ObjectFlags(instance);
  // Also whatever the tree holds or is to hold, so no entry is left behind.
  if ((flags & (OBJDEF_COLLISION_PAIR | OBJDEF_TREE_MARK)) == 0 &&
      (instance->instanceFlags & (INSTANCE_SOLID | INSTANCE_IN_COLLISION_TREE)) == 0 && !g_CollisionAllInserted)
    return;
  g_dirty.PushFront(instance);
  if ((flags & OBJDEF_COLLISION_PAIR) != 0) g_moved.PushFront(instance);
}

void Collision_UpdateTreeEntry(CInstance* instance, const InstanceBBox* oldBox) {
  if (!Fast()) return;
  // An entry, once filed, follows its instance until it is removed: a stale
  // entry would hide the instance from the queries.
  const bool inTree = (instance->instanceFlags & INSTANCE_IN_COLLISION_TREE) != 0;
  if (!inTree && (!Live(instance) || !Tracked(instance))) return;
  EnsureTree();
  RTreeRect fresh = Normalised(instance->i_bbox);
  if (inTree) {
    RTreeRect old = Normalised(*oldBox);
    if (SameRect(fresh, old)) return;
    g_tree->Remove(old, instance, true);
  }
  g_tree->Insert(fresh, instance);
  instance->instanceFlags |= INSTANCE_IN_COLLISION_TREE;
}

void Collision_UpdateDirty() {
  const InstanceSkeletonHooks& sk = Instance_Skeleton();
  while (CInstance* i = g_dirty.head) {
    g_dirty.Remove(i);
    if (!Live(i)) continue;
    if (i->skeleton != nullptr && sk.boundingBox != nullptr) {
      InstanceBBox old = i->i_bbox;
      int32_t box[4];
      if (sk.boundingBox(i, box)) i->i_bbox = InstanceBBox{box[0], box[1], box[2], box[3]};
      Collision_UpdateTreeEntry(i, &old);
    } else {
      Compute_BoundingBox(i, true);
    }
  }
}

void Collision_AddInstance(CInstance* instance) {
  if (!Fast()) return;
  EnsureTree();
  Compute_BoundingBox(instance, true);
  if ((ObjectFlags(instance) & OBJDEF_COLLISION_PAIR) != 0) g_moved.PushFront(instance);
}

void Collision_InsertInstance(CInstance* instance) {
  EnsureTree();
  if ((instance->instanceFlags & INSTANCE_BBOX_DIRTY) != 0) Compute_BoundingBox(instance, false);
  g_tree->Insert(Normalised(instance->i_bbox), instance);
  instance->instanceFlags |= INSTANCE_IN_COLLISION_TREE;
}

void Collision_RemoveInstance(CInstance* instance) {
  // Not only with the option: the tree and the lists must never keep an
  // instance that is going away.
  if (g_tree != nullptr && (instance->instanceFlags & INSTANCE_IN_COLLISION_TREE) != 0) {
    g_tree->Remove(Normalised(instance->i_bbox), instance, true);
    instance->instanceFlags &= ~INSTANCE_IN_COLLISION_TREE;
  }
  g_dirty.Remove(instance);
  g_moved.Remove(instance);
}

void Collision_FileTracked() {
  if (!Fast() || g_RunRoom == nullptr) return;
  for (CInstance* i = g_RunRoom->active.head; i != nullptr; i = i->nextInRoom) {
    if (!Live(i)) continue;
    if ((i->instanceFlags & INSTANCE_IN_COLLISION_TREE) == 0 && Tracked(i))
      Collision_AddInstance(i);
    else if ((ObjectFlags(i) & OBJDEF_COLLISION_PAIR) != 0 && !i->movedLink.listed)
      g_moved.PushFront(i);
  }
}

void Collision_ResetTree() {
  delete g_tree;
  g_tree = new CollisionTree(kNodesPerBlock);
  g_dirty.Clear();
  g_moved.Clear();
}

void Collision_RebuildTree(bool clearObjectBits) {
  delete g_tree;
  g_tree = new CollisionTree(kNodesPerBlock);
  if (g_RunRoom == nullptr) return;
  if (clearObjectBits)
    for (int32_t k = 0; k < g_ObjectNumber; ++k)
      if (CObjectDef* def = Object_Get(k)) def->flags &= ~OBJDEF_TREE_MARK;
  for (CInstance* i = g_RunRoom->active.head; i != nullptr; i = i->nextInRoom) {
    i->instanceFlags &= ~INSTANCE_IN_COLLISION_TREE;
    i->instanceFlags |= INSTANCE_BBOX_DIRTY;
    Collision_MarkDirty(i);
    if (Live(i) && (ObjectFlags(i) & OBJDEF_COLLISIONS_ENABLED) != 0) Compute_BoundingBox(i, true);
  }
  for (CInstance* i = g_RunRoom->inactive.head; i != nullptr; i = i->nextInRoom)
    i->instanceFlags &= ~INSTANCE_IN_COLLISION_TREE;
}

void Collision_RegisterServices() {
  InstanceRoomHooks room = Instance_Room();
  room.collisionMarkDirty = Collision_MarkDirty;
  room.collisionRemove = Collision_RemoveInstance;
  room.collisionMove = MoveHook;
  room.allInstancesInTree = AllInsertedHook;
  Instance_SetRoomHooks(&room);
}
