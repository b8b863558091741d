// The collision step and the upkeep of the collision tree.
//
// With the fast-collision option the bounding boxes of the tracked instances
// of the current room live in one R-tree. An instance is tracked when its
// object has collisions enabled and it is solid, or its object takes part in
// collision events (or was marked for queries), or every instance was put in
// for a query. Changes reach the tree lazily: a changed instance goes on the
// dirty list (its entry is refreshed before the tree is next used) and, for
// objects with collision events, on the moved list (it is asked about at the
// next step). Each pair is collected once per step, from the first of its two
// instances that is a mover, by the collision stamp.
//
// Without the option the step walks the object pairs of the collision pair
// list and tests every instance of one object against every instance of the
// other.
#pragma once

#include <cstdint>

#include "Javascript/Instance_Services.h"
#include "Run/Run_RTree.h"

class CInstance;

// The tree's links live in the instances themselves.
struct InstanceTreeLinks {
  static RTreeLink Load(const CInstance* instance);
  static void Store(CInstance* instance, RTreeLink link);
  static void Drop(CInstance* instance);
};

using CollisionTree = RTree<CInstance*, InstanceTreeLinks>;

// The frame step's collision phase.
void HandleCollision();

void Collision_MarkDirty(CInstance* instance);
void Collision_UpdateTreeEntry(CInstance* instance, const InstanceBBox* oldBox);
void Collision_UpdateDirty();
void Collision_AddInstance(CInstance* instance);
void Collision_RemoveInstance(CInstance* instance);
// Files an instance that is not in the tree yet (the queries' on-demand
// insertion), creating the tree when there is none.
void Collision_InsertInstance(CInstance* instance);
// Files the live instances of the room that are tracked but not in the tree
// (their object became tracked when a parent changed) and puts every instance
// of an object with collision events on the moved list, so that the next step
// finds the pairs the change made.
void Collision_FileTracked();
void Collision_ResetTree();
void Collision_RebuildTree(bool clearObjectBits);

// The tree (null when there is none) and the flag of the collision queries
// that every instance has been put in.
CollisionTree* Collision_Tree();
extern bool g_CollisionAllInserted;
// Rooms destroying this many instances in one pass rebuild the tree instead.
constexpr int32_t COLLISION_REBUILD_AFTER = 251;

// The pair array's size and capacity (for tests and the debug overlay).
int32_t Collision_PairCapacity();

// Registers the collision hooks of instances.
void Collision_RegisterServices();
