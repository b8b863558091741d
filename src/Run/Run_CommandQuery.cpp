// The questions the run commands ask of the current room: walking a target,
// the collision queries by shape, the instance queries and the placement
// tests, each by a walk over instance lists or by a search of the collision
// tree.
//
// A tree search first gathers the candidates the target accepts and tests
// them afterwards, in the order the search met them: a shape test may
// recompute a candidate's bounding box, and that must not refile an entry of
// the tree while the search is still walking it. Queries do not nest (no
// events run inside one), so one gathering array serves them all.
#include <cmath>
#include <limits>
#include <unordered_set>

#include "Javascript/Instance.h"
#include "Javascript/Instance_Collision.h"
#include "Object/Object_Class.h"
#include "Option/Option_Main.h"
#include "Room/Room_Main.h"
#include "Run/Run_Collision.h"
#include "Run/Run_Command.h"
#include "Sprite/Sprite_Table.h"

namespace {

constexpr int32_t kFirstInstanceId = 100000;

bool Live(const CInstance* i) { return (i->instanceFlags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)) == 0; }
bool InTree(const CInstance* i) { return (i->instanceFlags & INSTANCE_IN_COLLISION_TREE) != 0; }

// The whole pixel a float coordinate lies in, held inside int32. Rounding
// down (not toward zero) keeps the tree's closed rectangles true to the shape
// tests on the negative side as well: a box edge l is reached by hi exactly
// when floor(hi) >= l, and a box's far edge r by lo exactly when floor(lo) <= r.
int32_t Pixel(float v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483520.0f) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(std::floor(v));
}

RTreeRect RectOf(float x1, float y1, float x2, float y2) {
  return RTreeRect{{Pixel(std::fmin(x1, x2)), Pixel(std::fmin(y1, y2))},
                   {Pixel(std::fmax(x1, x2)), Pixel(std::fmax(y1, y2))}};
}

RTreeRect BoxRect(const InstanceBBox& b) {
  return RTreeRect{{std::min(b.left, b.right), std::min(b.top, b.bottom)},
                   {std::max(b.left, b.right), std::max(b.top, b.bottom)}};
}

// ---- Walking a target ----------------------------------------------------------------------

// Runs `test` over the target's live instances (self left out when notMe);
// with a list every hit is appended and the result is none, without one the
// first hit is returned. `known` is the target's object when the caller has
// looked it up already.
template <typename Test>
CInstance* WalkTarget(CInstance* self, int32_t target, bool notMe, InstanceHits* list, CObjectDef* known,
                      Test&& test) {
  if (target == TARGET_ALL) {
    if (g_RunRoom == nullptr) return nullptr;
    for (CInstance* i = g_RunRoom->active.head; i != nullptr;) {
      CInstance* next = i->nextInRoom;
      if (!(notMe && i == self) && Live(i) && test(i)) {
        if (list == nullptr) return i;
        list->push_back(i);
      }
      i = next;
    }
    return nullptr;
  }
  if (target >= kFirstInstanceId) {
    if (notMe && self != nullptr && self->i_id == target) return nullptr;
    CInstance* i = InstanceIdMap_Find(target);
    if (i == nullptr || !Live(i) || !test(i)) return nullptr;
    if (list == nullptr) return i;
    list->push_back(i);
    return nullptr;
  }
  CObjectDef* object = known != nullptr ? known : (target >= 0 ? Object_Get(target) : nullptr);
  if (object == nullptr) return nullptr;
  for (InstanceNodeList::Node* n = object->instancesRecursive.head; n != nullptr;) {
    InstanceNodeList::Node* next = n->next;
    CInstance* i = n->item;
    if (i != nullptr && !(notMe && i == self) && Live(i) && test(i)) {
      if (list == nullptr) return i;
      list->push_back(i);
    }
    n = next;
  }
  return nullptr;
}

// ---- The collision tree ----------------------------------------------------------------------

// Whether the tree holds an object's instances without a query's help: those
// of collision-pair objects (unless their collisions are switched off) and
// those of objects a query marked.
bool HasTreeBit(const CObjectDef* def) {
  return (def->flags & OBJDEF_TREE_MARK) != 0 ||
         (def->flags & (OBJDEF_COLLISION_PAIR | OBJDEF_COLLISIONS_ENABLED)) ==
             (OBJDEF_COLLISION_PAIR | OBJDEF_COLLISIONS_ENABLED);
}

void MarkWithDescendants(CObjectDef* def) {
  def->flags |= OBJDEF_TREE_MARK;
  def->children.ForEach([](int32_t, CObjectDef* child) {
    if (child != nullptr && !HasTreeBit(child)) MarkWithDescendants(child);
  });
}

// The target rule of the tree's visitors, with the checks every visitor
// makes first.
bool Accepts(const CInstance* i, int32_t target) {
  if (!Live(i) || i->objectKind != OBJECT_KIND_INSTANCE) return false;
  if (target == TARGET_ALL) return true;
  if (target >= kFirstInstanceId) return i->i_id == target;
  return i->i_objindex == target || (i->object != nullptr && i->object->HasAncestor(target));
}

struct Gather {
  int32_t target;
  std::vector<CInstance*>* out;
};

bool GatherVisit(CInstance* i, void* context) {
  auto* g = static_cast<Gather*>(context);
  if (Accepts(i, g->target)) g->out->push_back(i);
  return true;
}

std::vector<CInstance*>& Candidates() {
  static std::vector<CInstance*> candidates;
  return candidates;
}

// The target's instances whose tree entries overlap the rectangle, in the
// order of the search.
std::vector<CInstance*>& TreeCandidates(const RTreeRect& rect, int32_t target) {
  std::vector<CInstance*>& out = Candidates();
  out.clear();
  if (CollisionTree* tree = Collision_Tree()) {
    Gather g{target, &out};
    int32_t count = 0;
    tree->Search(rect, &count, GatherVisit, &g);
  }
  return out;
}

// Whether the segment meets the rectangle (clipped parametrically).
bool SegmentMeets(const double* s, double left, double top, double right, double bottom) {
  double t0 = 0.0, t1 = 1.0;
  auto clip = [&](double p, double q) {
    if (p == 0.0) return q >= 0.0;
    const double r = q / p;
    if (p < 0.0) {
      if (r > t1) return false;
      if (r > t0) t0 = r;
    } else {
      if (r < t0) return false;
      if (r < t1) t1 = r;
    }
    return true;
  };
  const double dx = s[2] - s[0], dy = s[3] - s[1];
  return clip(-dx, s[0] - left) && clip(dx, right - s[0]) && clip(-dy, s[1] - top) && clip(dy, bottom - s[1]);
}

// The entries near the segment, walking the tree in its branch order. The
// segment is taken exactly and every rectangle with a pixel to spare around
// it, so that no entry the exact shape test would accept is passed over (a
// segment in whole numbers misses boxes whose corner it only grazes).
void GatherAlongSegment(const CollisionTree::Node* node, const double* segment, Gather* g) {
  for (int32_t k = 0; k < node->count; ++k) {
    const RTreeRect& r = node->rect[k];
    if (!SegmentMeets(segment, double(r.min[0]) - 1.0, double(r.min[1]) - 1.0, double(r.max[0]) + 2.0,
                      double(r.max[1]) + 2.0))
      continue;
    if (node->level > 0)
      GatherAlongSegment(node->slot[k].child, segment, g);
    else
      GatherVisit(node->slot[k].item, g);
  }
}

std::vector<CInstance*>& TreeLineCandidates(float x1, float y1, float x2, float y2, int32_t target) {
  std::vector<CInstance*>& out = Candidates();
  out.clear();
  if (CollisionTree* tree = Collision_Tree()) {
    const double segment[4] = {x1, y1, x2, y2};
    Gather g{target, &out};
    GatherAlongSegment(tree->Root(), segment, &g);
  }
  return out;
}

// The first candidate that passes (none with a list, which gets them all).
template <typename Test>
CInstance* TestCandidates(const std::vector<CInstance*>& candidates, CInstance* self, bool notMe,
                          InstanceHits* list, Test&& test) {
  for (CInstance* i : candidates) {
    if (notMe && i == self) continue;
    if (!test(i)) continue;
    if (list == nullptr) return i;
    list->push_back(i);
  }
  return nullptr;
}

// Moves self for a placement test and back again when it goes out of scope.
class ProbePosition {
 public:
  ProbePosition(CInstance* self, float x, float y) : self_(self), x_(self->i_x), y_(self->i_y) {
    self->SetPosition(x, y);
  }
  ~ProbePosition() { self_->SetPosition(x_, y_); }
  ProbePosition(const ProbePosition&) = delete;
  ProbePosition& operator=(const ProbePosition&) = delete;

 private:
  CInstance* self_;
  float x_, y_;
};

bool Dirty(const CInstance* i) { return (i->instanceFlags & INSTANCE_BBOX_DIRTY) != 0; }

// Whether no candidate of the tree that `blocks` self at (x, y), self's own
// entry left out.
template <typename Blocks>
bool ClearInTree(CInstance* self, int32_t target, float x, float y, Blocks&& blocks) {
  Collision_UpdateDirty();
  ProbePosition probe(self, x, y);
  if (Dirty(self)) Compute_BoundingBox(self, true);
  for (CInstance* i : TreeCandidates(BoxRect(self->i_bbox), target))
    if (i->i_id != self->i_id && blocks(i)) return false;
  return true;
}

// The nearest or the furthest by squared distance.
CInstance* Extreme(int32_t target, float x, float y, bool nearest) {
  if (target >= kFirstInstanceId) return nullptr;
  float best = nearest ? std::numeric_limits<float>::max() : -1.0f;
  CInstance* found = nullptr;
  WalkTarget(nullptr, target, false, nullptr, nullptr, [&](CInstance* i) {
    const float dx = i->i_x - x;
    const float dy = i->i_y - y;
    const float d = dx * dx + dy * dy;
    if (nearest ? d < best : d > best) {
      best = d;
      found = i;
    }
    return false;  // go on: every instance is weighed
  });
  return found;
}

}  // namespace

// ---- Collision_EnsureTree ------------------------------------------------------------------------

int32_t Collision_EnsureTree(int32_t target, CObjectDef** object) {
  if (object != nullptr) *object = nullptr;
  if (target >= kFirstInstanceId || !g_Options.fastCollision) return COLLISION_TREE_SCAN;
  if (target == TARGET_ALL) {
    if (g_CollisionAllInserted) return COLLISION_TREE_USE;
    g_CollisionAllInserted = true;
    if (g_ObjectHash == nullptr) return COLLISION_TREE_USE;
    for (auto& node : *g_ObjectHash) {
      CObjectDef* def = node.value;
      if (def == nullptr || HasTreeBit(def)) continue;
      def->flags |= OBJDEF_TREE_MARK;
      if (def->instancesRecursive.count == 0 || def->instances.count == 0) continue;
      for (InstanceNodeList::Node* n = def->instances.head; n != nullptr; n = n->next) {
        CInstance* i = n->item;
        if (i == nullptr || !Live(i) || InTree(i)) continue;
        const int32_t sprite = i->i_maskindex >= 0 ? i->i_maskindex : i->i_spriteindex;
        if (Sprite_Exists(sprite)) Collision_InsertInstance(i);
      }
    }
    return COLLISION_TREE_USE;
  }
  CObjectDef* def = target >= 0 ? Object_Get(target) : nullptr;
  if (def == nullptr) return COLLISION_TREE_NONE;
  if (object != nullptr) *object = def;
  if (def->instancesRecursive.count == 0) return COLLISION_TREE_NONE;
  CollisionTree* tree = Collision_Tree();
  if (tree != nullptr && def->instancesRecursive.count < tree->Root()->level) return COLLISION_TREE_SCAN;
  if (HasTreeBit(def) || g_CollisionAllInserted) return COLLISION_TREE_USE;
  MarkWithDescendants(def);
  for (InstanceNodeList::Node* n = def->instancesRecursive.head; n != nullptr; n = n->next)
    if (n->item != nullptr && Live(n->item) && !InTree(n->item)) Collision_InsertInstance(n->item);
  return COLLISION_TREE_USE;
}

// ---- Collision queries ---------------------------------------------------------------------------

CInstance* Command_CollisionPoint(CInstance* self, int32_t target, bool precise, bool notMe, InstanceHits* list,
                                  float x, float y) {
  return WalkTarget(self, target, notMe, list, nullptr,
                    [&](CInstance* i) { return i->CollisionPoint(precise, x, y); });
}

CInstance* Command_CollisionRectangle(CInstance* self, int32_t target, bool precise, bool notMe, InstanceHits* list,
                                      float x1, float y1, float x2, float y2) {
  CObjectDef* object = nullptr;
  const int32_t rc = Collision_EnsureTree(target, &object);
  if (rc == COLLISION_TREE_NONE) return nullptr;
  auto test = [&](CInstance* i) { return i->CollisionRectangle(precise, x1, y1, x2, y2); };
  if (rc == COLLISION_TREE_SCAN) return WalkTarget(self, target, notMe, list, object, test);
  Collision_UpdateDirty();
  return TestCandidates(TreeCandidates(RectOf(x1, y1, x2, y2), target), self, notMe, list, test);
}

CInstance* Command_CollisionEllipse(CInstance* self, int32_t target, bool precise, bool notMe, InstanceHits* list,
                                    float x1, float y1, float x2, float y2) {
  return WalkTarget(self, target, notMe, list, nullptr,
                    [&](CInstance* i) { return i->CollisionEllipse(precise, x1, y1, x2, y2); });
}

CInstance* Command_CollisionLine(CInstance* self, int32_t target, bool precise, bool notMe, InstanceHits* list,
                                 float x1, float y1, float x2, float y2) {
  CObjectDef* object = nullptr;
  const int32_t rc = Collision_EnsureTree(target, &object);
  if (rc == COLLISION_TREE_NONE) return nullptr;
  auto test = [&](CInstance* i) { return i->CollisionLine(precise, x1, y1, x2, y2); };
  if (rc == COLLISION_TREE_SCAN) return WalkTarget(self, target, notMe, list, object, test);
  Collision_UpdateDirty();
  return TestCandidates(TreeLineCandidates(x1, y1, x2, y2, target), self, notMe, list, test);
}

// ---- Instance queries ----------------------------------------------------------------------------

CInstance* Command_InstancePosition(int32_t target, InstanceHits* list, float x, float y) {
  return WalkTarget(nullptr, target, false, list, nullptr, [&](CInstance* i) { return i->CollisionPoint(true, x, y); });
}

int32_t Command_InstanceNumber(int32_t target) {
  int32_t count = 0;
  if (target == TARGET_ALL) {
    if (g_RunRoom == nullptr) return 0;
    for (CInstance* i = g_RunRoom->active.head; i != nullptr; i = i->nextInRoom)
      if (Live(i)) ++count;
    return count;
  }
  if (target >= kFirstInstanceId) {
    CInstance* i = InstanceIdMap_Find(target);
    return i != nullptr && Live(i) ? 1 : 0;
  }
  CObjectDef* object = target >= 0 ? Object_Get(target) : nullptr;
  if (object == nullptr) return 0;
  // An instance waiting on a pending list may still be in the object's list
  // (changed from a descendant, or deactivated and activated again in the
  // same step), and may wait on both lists: each instance counts once.
  const bool pending = PendingObjectChangeList.count > 0 || PendingActivationList.count > 0;
  std::unordered_set<const CInstance*> counted;
  for (InstanceNodeList::Node* n = object->instancesRecursive.head; n != nullptr; n = n->next)
    if (n->item != nullptr && Live(n->item)) {
      ++count;
      if (pending) counted.insert(n->item);
    }
  for (const InstancePendingList* list : {&PendingObjectChangeList, &PendingActivationList})
    for (int32_t k = 0; k < list->count; ++k) {
      const CInstance* i = list->items[k];
      if (i != nullptr && Live(i) && i->i_objindex == target && counted.insert(i).second) ++count;
    }
  return count;
}

CInstance* Command_InstanceNearest(int32_t target, float x, float y) { return Extreme(target, x, y, true); }
CInstance* Command_InstanceFurthest(int32_t target, float x, float y) { return Extreme(target, x, y, false); }

// ---- Placement tests -----------------------------------------------------------------------------

CInstance* Command_InstancePlace(CInstance* self, int32_t target, InstanceHits* list, float x, float y) {
  if (self == nullptr) return nullptr;
  CObjectDef* object = nullptr;
  const int32_t rc = Collision_EnsureTree(target, &object);
  if (rc == COLLISION_TREE_NONE) return nullptr;
  auto meets = [&](CInstance* i) { return Collision_Instance(i, self, true); };
  if (rc == COLLISION_TREE_SCAN) {
    ProbePosition probe(self, x, y);
    return WalkTarget(self, target, false, list, object, meets);
  }
  Collision_UpdateDirty();
  if (Dirty(self)) Compute_BoundingBox(self, true);
  const InstanceBBox saved = self->i_bbox;
  CInstance* hit = nullptr;
  {
    ProbePosition probe(self, x, y);
    // The probe's box stays out of the tree: self's entry keeps its place.
    if (Dirty(self)) Compute_BoundingBox(self, false);
    hit = TestCandidates(TreeCandidates(BoxRect(self->i_bbox), target), self, true, list, meets);
  }
  self->i_bbox = saved;
  return hit;
}

bool Command_PlaceMeeting(CInstance* self, int32_t target, float x, float y) {
  return Command_InstancePlace(self, target, nullptr, x, y) != nullptr;
}

bool Command_PlaceEmpty(CInstance* self, int32_t target, float x, float y) {
  if (self == nullptr) return true;
  CObjectDef* object = nullptr;
  const int32_t rc = Collision_EnsureTree(target, &object);
  if (rc == COLLISION_TREE_NONE) return true;
  auto meets = [&](CInstance* i) { return Collision_Instance(i, self, true); };
  if (rc == COLLISION_TREE_SCAN) {
    ProbePosition probe(self, x, y);
    return WalkTarget(self, target, false, nullptr, object, meets) == nullptr;
  }
  return ClearInTree(self, target, x, y, meets);
}

bool Command_PlaceFree(CInstance* self, float x, float y) {
  if (self == nullptr) return true;
  auto blocks = [&](CInstance* i) {
    return (i->instanceFlags & INSTANCE_SOLID) != 0 && Collision_Instance(i, self, true);
  };
  if (!g_Options.fastCollision) {
    ProbePosition probe(self, x, y);
    return WalkTarget(self, TARGET_ALL, false, nullptr, nullptr, blocks) == nullptr;
  }
  return ClearInTree(self, TARGET_ALL, x, y, blocks);
}

bool Command_ObstacleBounds(CInstance* self, bool all, InstanceBBox* bounds) {
  bool any = false;
  if (g_RunRoom == nullptr) return false;
  for (CInstance* i = g_RunRoom->active.head; i != nullptr; i = i->nextInRoom) {
    if (i == self || !Live(i) || (!all && (i->instanceFlags & INSTANCE_SOLID) == 0)) continue;
    if (Dirty(i)) Compute_BoundingBox(i, true);
    const RTreeRect r = BoxRect(i->i_bbox);
    if (!any) *bounds = InstanceBBox{r.min[0], r.min[1], r.max[0], r.max[1]};
    bounds->left = std::min(bounds->left, r.min[0]);
    bounds->top = std::min(bounds->top, r.min[1]);
    bounds->right = std::max(bounds->right, r.max[0]);
    bounds->bottom = std::max(bounds->bottom, r.max[1]);
    any = true;
  }
  return any;
}

bool Command_PlaceFreeOrEmpty(CInstance* self, bool all, float x, float y) {
  return all ? Command_PlaceEmpty(self, TARGET_ALL, x, y) : Command_PlaceFree(self, x, y);
}

bool Command_PositionMeeting(int32_t target, float x, float y) {
  return Command_InstancePosition(target, nullptr, x, y) != nullptr;
}
