// CInstance: defaults, the object it belongs to, setters and their change
// tests, motion, paths, the id map, the dump and the saved-game record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Base/Console.h"
#include "InstanceTestWorld.h"
#include "Javascript/Instance.h"
#include "Platform/MemoryManager.h"
#include "Support/MemoryStream.h"

namespace {

using instancetest::InstanceWorldTest;
using instancetest::TheWorld;

// Make, AddObject and Forget come from InstanceWorldTest. A test that itself deletes an instance
// obtained from Make pairs the delete with Forget, while instances made with plain new need no
// Forget.
class InstanceTest : public InstanceWorldTest {};

// No object index is passed, so the instance has no object although i_objindex reads 0. Test the
// object pointer, not the index, to tell whether there is one.
TEST_F(InstanceTest, ConstructionDefaults) {
  CInstance* i = Make(12.5f, -3.0f, 100007);
  EXPECT_EQ(i->objectKind, OBJECT_KIND_INSTANCE);
  EXPECT_GE(i->liveIndex, 0);
  EXPECT_EQ(i->i_id, 100007);
  EXPECT_EQ(i->i_objindex, 0);  // -1 is stored as 0
  EXPECT_EQ(i->object, nullptr);
  EXPECT_EQ(i->i_spriteindex, -1);
  EXPECT_EQ(i->i_maskindex, -1);
  EXPECT_EQ(i->i_x, 12.5f);
  EXPECT_EQ(i->i_xstart, 12.5f);
  EXPECT_EQ(i->i_xprevious, 12.5f);
  EXPECT_EQ(i->i_ystart, -3.0f);
  EXPECT_EQ(i->i_imagespeed, 1.0f);
  EXPECT_EQ(i->i_imagescalex, 1.0f);
  EXPECT_EQ(i->i_imageblend, 0xFFFFFFu);
  EXPECT_EQ(i->i_gravitydir, 270.0f);
  EXPECT_EQ(i->layerId, -1);
  EXPECT_EQ(i->mouseOverState, 0);
  EXPECT_EQ(i->lastSkeletonFrames, -1.0f);
  EXPECT_EQ(i->collisionStamp, -1);
  EXPECT_EQ(i->path, nullptr);
  // An idle alarm holds -1, the same value GetAlarm returns for an index outside the range.
  for (int n = 0; n < INSTANCE_ALARM_COUNT; ++n) EXPECT_EQ(i->i_timer[n], -1);
  EXPECT_NE(i->instanceFlags & INSTANCE_SIMPLE_DRAW, 0u);
  // The links are circular nodes, and one that is in no list points at itself in both directions
  // rather than holding null.
  for (const InstanceObjectLink& link : i->objectLinks) {
    EXPECT_EQ(link.next, &link);
    EXPECT_EQ(link.prev, &link);
  }
}

// Constructing with an object index copies the sprite, depth and flags from the object and puts
// the instance on the object's own list. The destructor must undo that listing, or the object
// would keep a pointer to freed memory.
TEST_F(InstanceTest, ObjectGivesSpriteDepthAndFlags) {
  TheWorld().sprites[3] = instancetest::Square16();
  AddObject(5, "obj_wall", -1, OBJECT_SOLID | OBJECT_VISIBLE | OBJECT_PERSISTENT, 3, -20.0f);
  CInstance* i = Make(0, 0, 100001, 5);
  EXPECT_EQ(i->i_objindex, 5);
  EXPECT_EQ(i->i_spriteindex, 3);
  EXPECT_EQ(i->i_depth, -20.0f);
  // The wanted bits are compared as a mask, so other flags may be set without failing the test.
  uint32_t wanted = INSTANCE_SOLID | INSTANCE_VISIBLE | INSTANCE_PERSISTENT | INSTANCE_BBOX_DIRTY;
  EXPECT_EQ(i->instanceFlags & wanted, wanted);
  EXPECT_EQ(TheWorld().objects[5]->own.size(), 1u);
  EXPECT_GT(TheWorld().markDirtyCalls, 0);
  // Deleting takes the instance off its object's lists.
  delete i;
  Forget(i);
  EXPECT_TRUE(TheWorld().objects[5]->own.empty());
}

// ChangeObject works in two stages: the instance's own fields change at once, while the lists that
// other code may be walking stay as they are until RelinkByDepth.
TEST_F(InstanceTest, ChangeObjectIsPendingUntilRelinked) {
  AddObject(1, "obj_a", -1, OBJECT_VISIBLE, -1, 10.0f);
  AddObject(2, "obj_b", -1, 0, -1, 5.0f);
  CInstance* a = Make(0, 0, 100001, 1, true);
  CInstance* b = Make(0, 0, 100002, 1, true);
  // Both start at sort depth 10, the depth of obj_a, so b's move to depth 5 is a real change of
  // order.
  a->sortedDepth = b->sortedDepth = 10.0f;
  b->ChangeObject(2);
  // The repeated call must not queue b a second time, so both pending counts stay at 1.
  b->ChangeObject(2);
  EXPECT_EQ(PendingObjectChangeList.count, 1);
  EXPECT_EQ(PendingDepthChangeList.count, 1);
  EXPECT_EQ(b->i_objindex, 2);
  EXPECT_EQ(b->i_depth, 5.0f);
  EXPECT_EQ(b->instanceFlags & INSTANCE_VISIBLE, 0u);
  // Still listed under the old object until the room applies the change.
  EXPECT_EQ(TheWorld().objects[1]->own.size(), 2u);
  // One call settles both kinds of list: b leaves obj_a's list (2 to 1) for obj_b's (0 to 1), and
  // is put in its new place among the active instances.
  b->RelinkByDepth();
  EXPECT_EQ(TheWorld().objects[1]->own.size(), 1u);
  EXPECT_EQ(TheWorld().objects[2]->own.size(), 1u);
  // Depth 5 sorts before depth 10: b is now the head of the active list.
  EXPECT_EQ(TheWorld().active.head, b);
  EXPECT_EQ(TheWorld().active.tail, a);
  EXPECT_EQ(TheWorld().active.count, 2);
}

// Relinking takes the instance out and inserts it behind those of the same depth. From a, b, c the
// order becomes b, c, a, so even a relink at an unchanged depth changes the order among equals.
TEST_F(InstanceTest, RelinkKeepsArrivalOrderAmongEqualDepths) {
  CInstance* a = Make(0, 0, 100001, -1, true);
  CInstance* b = Make(0, 0, 100002, -1, true);
  CInstance* c = Make(0, 0, 100003, -1, true);
  a->RelinkByDepth();  // all depth 0: a moves behind the others
  EXPECT_EQ(TheWorld().active.head, b);
  EXPECT_EQ(b->nextInRoom, c);
  EXPECT_EQ(c->nextInRoom, a);
  EXPECT_EQ(TheWorld().active.tail, a);
}

TEST_F(InstanceTest, DeactivationRequestsRebuildOnlyOnChange) {
  CInstance* i = Make(0, 0);
  // SetDeactivated returns the flags as they were before the call, which is why the bit is still
  // clear in old.
  uint32_t old = i->SetDeactivated(true);
  EXPECT_EQ(old & INSTANCE_DEACTIVATED, 0u);
  // Asking for the state the instance already has requests no rebuild, so the counter stays at 1
  // until the flag really flips back.
  i->SetDeactivated(true);
  EXPECT_EQ(TheWorld().rebuildRequests, 1);
  i->SetDeactivated(false);
  EXPECT_EQ(TheWorld().rebuildRequests, 2);
  EXPECT_EQ(i->instanceFlags & INSTANCE_DEACTIVATED, 0u);
}

// Setting components recomputes direction and speed, and setting direction or speed recomputes the
// components. y grows downwards, so a vspeed of -4 points up: with hspeed 3 the angle is about
// 53.13 degrees and the speed is the square root of 9 + 16, which is 5.
TEST_F(InstanceTest, MotionEdgeCases) {
  CInstance* i = Make(0, 0);
  i->SetHSpeed(3);
  i->SetVSpeed(-4);
  EXPECT_NEAR(i->i_direction, 53.130f, 1e-3f);
  // Snapping applies to values very near a whole number. A direction such as 53.13 must keep its
  // fraction.
  EXPECT_NE(i->i_direction, std::round(i->i_direction));
  EXPECT_EQ(i->i_speed, 5.0f);

  i->SetSpeed(2);
  // 450 is brought down by one full turn to 90. The exact 0 expected for hspeed needs snapping,
  // because the cosine of 90 degrees computed in floating point leaves a tiny remainder.
  i->SetDirection(450);
  EXPECT_EQ(i->i_direction, 90.0f);
  EXPECT_EQ(i->i_hspeed, 0.0f);
  EXPECT_EQ(i->i_vspeed, -2.0f);

  // A negative angle within one turn keeps its sign: -90 is stored as -90 and not as 270, though
  // it moves the instance straight down just the same. Code that compares directions has to allow
  // for both forms.
  i->SetDirection(-90);
  EXPECT_EQ(i->i_direction, -90.0f);
  EXPECT_EQ(i->i_hspeed, 0.0f);
  EXPECT_EQ(i->i_vspeed, 2.0f);

  CInstance* j = Make(0, 0, 100002);
  j->SetVSpeed(2);
  EXPECT_EQ(j->i_direction, 270.0f);
  EXPECT_EQ(j->i_speed, 2.0f);
  // The push of 2 towards 180 adds -2 to hspeed and leaves vspeed at 2, so the motion becomes (-2,
  // 2), which is down and left at 225 degrees.
  j->AddMotion(180, 2);
  EXPECT_EQ(j->i_hspeed, -2.0f);
  EXPECT_EQ(j->i_direction, 225.0f);
}

// Friction pulls the speed towards zero from either side and stops there. With speed 0.5 and
// friction 2 a plain subtraction would give -1.5 and send the instance backwards; the result must
// be 0.
TEST_F(InstanceTest, FrictionStopsWithoutReversing) {
  struct Case {
    float speed, friction, expected;
  } cases[] = {{3, 1, 2}, {0.5f, 2, 0}, {-0.5f, 2, 0}, {-3, 1, -2}, {0, 1, 0}};
  for (const Case& c : cases) {
    CInstance* i = Make(0, 0);
    i->SetSpeed(c.speed);
    i->i_friction = c.friction;
    i->ApplyFrictionAndGravity();
    EXPECT_EQ(i->i_speed, c.expected) << "speed " << c.speed << " friction " << c.friction;
  }
}

// The gravity direction is left at its default of 270, straight down. Two steps of 0.5 therefore
// bring vspeed to 1, and direction and speed are derived from the components again after each
// step.
TEST_F(InstanceTest, GravityAddsAlongItsDirection) {
  CInstance* i = Make(0, 0);
  i->i_gravity = 0.5f;
  i->ApplyFrictionAndGravity();
  i->ApplyFrictionAndGravity();
  // Gravity adds the unsnapped components; direction and speed are snapped.
  EXPECT_NEAR(i->i_hspeed, 0.0f, 1e-6f);
  EXPECT_EQ(i->i_vspeed, 1.0f);
  EXPECT_EQ(i->i_direction, 270.0f);
  EXPECT_EQ(i->i_speed, 1.0f);
}

// Valid alarm indices run from 0 to 11. A write outside them is dropped silently and a read gives
// -1, so a caller can't tell a bad index from an idle alarm.
TEST_F(InstanceTest, AlarmsOutsideTheRangeAreIgnored) {
  CInstance* i = Make(0, 0);
  i->SetAlarm(3, 7);
  i->SetAlarm(12, 5);
  i->SetAlarm(-1, 5);
  EXPECT_EQ(i->GetAlarm(3), 7);
  EXPECT_EQ(i->GetAlarm(12), -1);
  EXPECT_EQ(i->GetAlarm(-1), -1);
  // The other entries are checked as well, to show that the writes to 12 and -1 did not land in a
  // neighbouring alarm.
  for (int n = 0; n < INSTANCE_ALARM_COUNT; ++n) {
    if (n == 3) continue;
    EXPECT_EQ(i->i_timer[n], -1);
  }
}

// The cases run in order on one instance and build on each other. The final one leaves the angle
// as NaN, which is why the simple-draw flag is expected to be clear after the loop. NaN is unequal
// to itself, so a setter that compares old with new sees a change each time and marks the box
// dirty again.
TEST_F(InstanceTest, SettersMarkDirtyOnlyOnChange) {
  CInstance* i = Make(4, 4);
  struct Case {
    const char* what;
    void (*apply)(CInstance*);
    bool dirty;
  } cases[] = {
      {"same position", [](CInstance* x) { x->SetPosition(4, 4); }, false},
      {"new position", [](CInstance* x) { x->SetPosition(5, 4); }, true},
      {"same mask", [](CInstance* x) { x->SetMaskIndex(-1); }, false},
      {"new mask", [](CInstance* x) { x->SetMaskIndex(2); }, true},
      {"same scale", [](CInstance* x) { x->SetImageXScale(1); }, false},
      {"NaN angle", [](CInstance* x) { x->SetImageAngle(std::numeric_limits<float>::quiet_NaN()); }, true},
      {"NaN angle again", [](CInstance* x) { x->SetImageAngle(std::numeric_limits<float>::quiet_NaN()); }, true},
  };
  for (const Case& c : cases) {
    // The bit is cleared before each case, since the setters set it and a mark left from an
    // earlier case would hide a missing one.
    i->instanceFlags &= ~INSTANCE_BBOX_DIRTY;
    c.apply(i);
    EXPECT_EQ((i->instanceFlags & INSTANCE_BBOX_DIRTY) != 0, c.dirty) << c.what;
  }
  EXPECT_EQ(i->instanceFlags & INSTANCE_SIMPLE_DRAW, 0u);
  // With the angle back at 0 the drawing fields are at their plain values again, so the setter
  // must restore the flag and not just clear it.
  i->SetImageAngle(0);
  EXPECT_NE(i->instanceFlags & INSTANCE_SIMPLE_DRAW, 0u);
}

// The index is reset when it lies at or beyond the new sprite's frame count. 2.5 is valid for
// three frames but not for sprite 2, so it falls back to 0.
TEST_F(InstanceTest, SpriteChangeResetsImageIndexPastTheEnd) {
  InstanceSpriteInfo three = instancetest::Square16();
  three.frameCount = 3;
  TheWorld().sprites[1] = three;
  TheWorld().sprites[2] = instancetest::Square16();
  CInstance* i = Make(0, 0);
  i->SetSpriteIndex(1);
  i->i_imageindex = 2.5f;
  EXPECT_EQ(i->GetImageNumber(), 3);
  i->SetSpriteIndex(2);
  EXPECT_EQ(i->i_imageindex, 0.0f);
  i->i_imageindex = 0.5f;
  // With no frames even 0.5 is past the end, so a missing sprite also resets the index instead of
  // leaving a frame that can't be drawn.
  i->SetSpriteIndex(9);  // missing sprite: 0 frames
  EXPECT_EQ(i->i_imageindex, 0.0f);
  EXPECT_EQ(i->GetImageNumber(), 0);
}

// The path is 100 long, so a speed of -25 moves the position by a quarter each step: from 1
// through 0.75, 0.5 and 0.25 to 0, where the fourth step reports the end. End action 3 keeps the
// path and turns the speed positive.
TEST_F(InstanceTest, PathWithNegativeSpeedStartsAtTheEndAndReverses) {
  CInstance* i = Make(50, 50);
  i->StartPath(0, true, 3, -25.0f, 1.0f, 0.0f);
  ASSERT_NE(i->path, nullptr);
  EXPECT_EQ(i->path->position, 1.0f);
  EXPECT_EQ(i->path->originX, 50.0f);
  bool ended = false;
  for (int step = 0; step < 4 && !ended; ++step) ended = i->AdvancePath();
  EXPECT_TRUE(ended);
  EXPECT_EQ(i->path->position, 0.0f);
  EXPECT_GT(i->path->speed, 0.0f);
  EXPECT_EQ(i->path->pathIndex, 0);
  EXPECT_EQ(i->i_x, 50.0f);  // back at the path's start
  // While on a path the instance is placed directly and its own speed stays 0. Otherwise ordinary
  // motion would be added on top of the path's.
  EXPECT_EQ(i->i_speed, 0.0f);
  // The next step runs forwards: position 0.25 of a path of 100 is 25 from the origin at 50,
  // giving x 75.
  i->AdvancePath();
  EXPECT_EQ(i->path->position, 0.25f);
  EXPECT_EQ(i->i_x, 75.0f);
  EXPECT_EQ(i->i_direction, 0.0f);  // moving right along the path
}

// At speed 50 the path of 100 ends on the second step. Action 0 stops at x 100 with index -1,
// action 1 jumps back to the start at x 0, and action 2 restarts the position at 0 but leaves the
// instance at 100. An unknown action such as 7 behaves like 0.
TEST_F(InstanceTest, PathEndActions) {
  struct Case {
    int32_t action;
    float position;
    int32_t index;
    float x;
  } cases[] = {{0, 1.0f, -1, 100.0f}, {1, 0.0f, 0, 0.0f}, {2, 0.0f, 0, 100.0f}, {7, 1.0f, -1, 100.0f}};
  for (const Case& c : cases) {
    CInstance* i = Make(0, 0);
    i->StartPath(0, false, c.action, 50.0f, 1.0f, 0.0f);
    i->AdvancePath();
    EXPECT_TRUE(i->AdvancePath()) << "action " << c.action;
    EXPECT_EQ(i->path->position, c.position) << "action " << c.action;
    EXPECT_EQ(i->path->pathIndex, c.index) << "action " << c.action;
    EXPECT_EQ(i->i_x, c.x) << "action " << c.action;
  }
}

// StartPath still leaves a path record behind when it refuses to run, so a non-null path does not
// mean that the instance is following one. A pathIndex of -1 is the sign to test for.
TEST_F(InstanceTest, MissingPathOrNegativeScaleStopsAtOnce) {
  CInstance* i = Make(0, 0);
  i->StartPath(4, true, 0, 1.0f, 1.0f, 0.0f);
  EXPECT_EQ(i->path->pathIndex, -1);
  i->StartPath(0, true, 0, 1.0f, -1.0f, 0.0f);
  EXPECT_EQ(i->path->pathIndex, -1);
  // False means that no end was reached on this step, which is also the answer when no path is
  // running.
  EXPECT_FALSE(i->AdvancePath());
  // Both setters clamp to the range 0 to 1, even with no path running: 2 becomes 1 and -1 becomes
  // 0.
  i->SetPathPosition(2.0f);
  i->SetPathPositionPrevious(-1.0f);
  EXPECT_EQ(i->path->position, 1.0f);
  EXPECT_EQ(i->path->positionPrevious, 0.0f);
}

// SetId with true moves the map entry to the new id. With false it changes the instance alone, and
// the map goes on answering under the old id.
TEST_F(InstanceTest, IdMapFollowsIdsAndDeletion) {
  CInstance* i = Make(0, 0, 100010);
  InstanceIdMap_Add(i);
  EXPECT_EQ(InstanceIdMap_Find(100010), i);
  i->SetId(100011, true);
  EXPECT_EQ(InstanceIdMap_Find(100010), nullptr);
  EXPECT_EQ(InstanceIdMap_Find(100011), i);
  i->SetId(100012, false);
  EXPECT_EQ(i->i_id, 100012);
  EXPECT_EQ(InstanceIdMap_Find(100011), i);
  // The id is set back to the mapped one before the delete, because the destructor removes the
  // entry found under the instance's current id.
  i->SetId(100011, false);
  delete i;
  Forget(i);
  EXPECT_EQ(InstanceIdMap_Find(100011), nullptr);

  // Freed as a script object, an instance is destroyed, not pooled.
  CInstance* freed = new CInstance(0, 0, 100015, -1, false);
  InstanceIdMap_Add(freed);
  ZQObjectBase::Free(freed, false);
  EXPECT_EQ(InstanceIdMap_Find(100015), nullptr);

  // These instances are made with plain new because InstanceIdMap_DeleteAll deletes the instances
  // themselves as well as the entries; nothing else here may own them.
  for (int32_t id = 100020; id < 100030; ++id) InstanceIdMap_Add(new CInstance(0, 0, id, -1, false));
  EXPECT_EQ(InstanceIdMap_Count(), 10);
  InstanceIdMap_DeleteAll();
  EXPECT_EQ(InstanceIdMap_Count(), 0);
}

// A loaded record or an assigned instance brings a new id: the map entry
// must move with it, or deleting the instance leaves the map naming freed
// memory under the old id.
TEST_F(InstanceTest, IdMapEntryMovesWhenLoadOrAssignChangesTheId) {
  // The source instance is not added to the map, so a lookup of 100042 can only be answered by the
  // instance under test.
  CInstance* saved = Make(0, 0, 100042);
  MemoryStream record;
  ASSERT_TRUE(saved->Save(&record));
  // The unmapped cases matter as much as the mapped ones: a load or an assignment may move an
  // entry but must not create one.
  const struct {
    const char* how;
    bool mapped;
  } cases[] = {{"load", true}, {"assign", true}, {"load", false}, {"assign", false}};
  for (const auto& c : cases) {
    CInstance* i = new CInstance(0, 0, 100001, -1, false);
    if (c.mapped) InstanceIdMap_Add(i);
    if (std::string(c.how) == "load") {
      // The same record is read in two of the cases, so it has to be rewound each time.
      record.SetPosition(0);
      ASSERT_TRUE(i->Load(&record, false)) << c.how;
    } else {
      i->Assign(saved, false);
    }
    EXPECT_EQ(i->i_id, 100042) << c.how;
    EXPECT_EQ(InstanceIdMap_Find(100001), nullptr) << c.how << c.mapped;
    EXPECT_EQ(InstanceIdMap_Find(100042), c.mapped ? i : nullptr) << c.how << c.mapped;
    // The id is 100042 by now. If the entry had not moved with it, the destructor would miss it
    // and the map would keep a dangling pointer.
    delete i;
    EXPECT_EQ(InstanceIdMap_Find(100001), nullptr) << c.how << c.mapped;
    EXPECT_EQ(InstanceIdMap_Find(100042), nullptr) << c.how << c.mapped;
  }
}

// The id map against a plain model through thousands of adds, removals, id
// changes and deletions: ids shared by two instances, ids 512 apart (one
// bucket), ids used again after removal, and far-off ids. A lookup answers
// the first instance still mapped under the id, a removed id answers none,
// and a walk goes bucket by bucket (id & 511), each in the order of adding.
TEST_F(InstanceTest, IdMapMatchesAModelThroughManyChanges) {
  std::vector<int32_t> ids;
  // 1500 ids in a row fill each of the 512 buckets with about three.
  for (int32_t k = 0; k < 1500; ++k) ids.push_back(100000 + k);
  // Steps of 512 leave the low nine bits alone, so these 300 ids all share the bucket of 100000,
  // which is 160. That makes one very long bucket.
  for (int32_t k = 1; k <= 300; ++k) ids.push_back(100000 + 512 * k);
  // Negative ids must pick a valid bucket too: -1 & 511 is 511, and the smallest integer gives 0.
  for (int32_t id : {0, -1, -100000, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()})
    ids.push_back(id);
  struct Entry {
    int32_t id;
    CInstance* instance;
  };
  std::vector<Entry> model;  // in the order of adding
  // Both id and instance must match, because several instances can share an id. Finding no match
  // changes nothing, which the removal step below relies on when it picks an instance that is not
  // in the map.
  auto modelRemove = [&](int32_t id, const CInstance* instance) {
    for (size_t k = 0; k < model.size(); ++k) {
      if (model[k].id == id && model[k].instance == instance) {
        model.erase(model.begin() + std::ptrdiff_t(k));
        return;
      }
    }
  };
  auto modelFind = [&](int32_t id) -> CInstance* {
    for (const Entry& e : model)
      if (e.id == id) return e.instance;
    return nullptr;
  };
  auto mapped = [&](const CInstance* instance) {
    for (const Entry& e : model)
      if (e.instance == instance) return true;
    return false;
  };
  // An ASSERT returns from this lambda alone and not from the test, so the callers look at
  // HasFatalFailure afterwards.
  auto check = [&](int step) {
    ASSERT_EQ(InstanceIdMap_Count(), int32_t(model.size())) << "step " << step;
    for (int32_t id : ids) ASSERT_EQ(InstanceIdMap_Find(id), modelFind(id)) << "id " << id << " step " << step;
    std::vector<Entry> order = model;
    // The sort has to be stable, so that entries of one bucket keep their order of adding.
    std::stable_sort(order.begin(), order.end(), [](const Entry& a, const Entry& b) { return (a.id & 511) < (b.id & 511); });
    std::vector<CInstance*> expected, walked;
    for (const Entry& e : order) expected.push_back(e.instance);
    // The walk takes a plain function and a context pointer, so the lambda captures nothing and
    // gets the vector through out. Returning true continues the walk.
    InstanceIdMap_ForEach([](CInstance* i, void* out) {
      static_cast<std::vector<CInstance*>*>(out)->push_back(i);
      return true;
    }, &walked);
    ASSERT_EQ(walked, expected) << "step " << step;
  };

  std::vector<CInstance*> all;
  uint32_t seed = 12345;
  // A small generator with a fixed seed makes each run take the same steps. The low eight bits are
  // dropped because they repeat with a short period.
  auto next = [&seed](uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  for (int step = 0; step < 6000; ++step) {
    const uint32_t op = next(100);
    // Forcing an insertion below 20 instances also guarantees that the later branches never pick
    // from an empty list, where the modulo would divide by zero.
    if (op < 45 || all.size() < 20) {  // a new instance, mapped
      CInstance* i = Make(0, 0, ids[next(uint32_t(ids.size()))]);
      all.push_back(i);
      InstanceIdMap_Add(i);
      model.push_back({i->i_id, i});
    } else if (op < 60) {  // one more instance under an id in use
      // The model can be empty while instances are alive, because removal from the map does not
      // delete them. A fixed id is used then.
      const Entry shared = model.empty() ? Entry{100001, nullptr} : model[next(uint32_t(model.size()))];
      CInstance* i = Make(0, 0, shared.id);
      all.push_back(i);
      InstanceIdMap_Add(i);
      model.push_back({i->i_id, i});
    } else if (op < 75) {  // removed from the map, kept alive
      CInstance* i = all[next(uint32_t(all.size()))];
      InstanceIdMap_Remove(i->i_id, i);
      modelRemove(i->i_id, i);
    } else if (op < 80) {  // put back in the map
      CInstance* i = all[next(uint32_t(all.size()))];
      // An instance is kept in the map at most once. Added twice, it would leave a second entry
      // behind when deleted.
      if (!mapped(i)) {
        InstanceIdMap_Add(i);
        model.push_back({i->i_id, i});
      }
    } else if (op < 90) {  // deleted: its own entry goes
      const size_t k = next(uint32_t(all.size()));
      CInstance* i = all[k];
      // The model entry has to go while the instance can still be read, since its id is the key.
      modelRemove(i->i_id, i);
      all.erase(all.begin() + std::ptrdiff_t(k));
      Forget(i);
      delete i;
    } else if (op < 95) {  // a new id; the entry moves along when lookups answer it
      CInstance* i = all[next(uint32_t(all.size()))];
      const int32_t id = ids[next(uint32_t(ids.size()))];
      // (An entry left behind under the old id would outlive the instance.)
      if (modelFind(i->i_id) != i && mapped(i)) continue;
      // ChangeId with the same id leaves the entry where it is. With a different one the entry
      // goes to the end of its new bucket, which the model mirrors by removing and appending.
      if (id != i->i_id && modelFind(i->i_id) == i) {
        modelRemove(i->i_id, i);
        model.push_back({id, i});
      }
      i->ChangeId(id);
    } else {  // a new id with the map updated
      CInstance* i = all[next(uint32_t(all.size()))];
      // SetId with true takes the entry out and adds it again, so it moves to the end even if the
      // id is unchanged, and an instance that was not mapped becomes mapped. The old id must be
      // used for the model before SetId replaces it.
      modelRemove(i->i_id, i);
      i->SetId(ids[next(uint32_t(ids.size()))], true);
      model.push_back({i->i_id, i});
    }
    // Comparing 1805 ids with a linear model is slow, so it happens at steps 499, 999 and so on. A
    // step left through continue skips its turn; the check after the loop covers the final state.
    if (step % 500 == 499) check(step);
    if (HasFatalFailure()) return;
  }
  check(-1);
  if (HasFatalFailure()) return;

  // Shutdown deletes every mapped instance once and leaves nothing behind.
  for (const Entry& e : model) Forget(e.instance);
  InstanceIdMap_DeleteAll();
  EXPECT_EQ(InstanceIdMap_Count(), 0);
  for (int32_t id : ids) EXPECT_EQ(InstanceIdMap_Find(id), nullptr) << id;
}

// A copy follows its path from the same start point (a persistent instance
// carried to the next room, instance_copy).
TEST_F(InstanceTest, AssignCopiesStateAndPathOrigin) {
  CInstance* a = Make(7, 8, 100001);
  a->SetHSpeed(2);
  a->SetAlarm(5, 9);
  a->StartPath(0, true, 1, 2.0f, 1.0f, 30.0f);
  a->i_imagealpha = 0.5f;
  a->layerId = 4;
  CInstance* b = Make(0, 0, 100002);
  b->Assign(a, false);
  // Assign copies the id too, so both instances now carry 100001. Neither is in the id map here,
  // so no entry is affected.
  EXPECT_EQ(b->i_id, 100001);
  EXPECT_EQ(b->i_x, 7.0f);
  EXPECT_EQ(b->i_hspeed, 2.0f);
  EXPECT_EQ(b->GetAlarm(5), 9);
  EXPECT_EQ(b->i_imagealpha, 0.5f);
  EXPECT_EQ(b->layerId, 4);
  ASSERT_NE(b->path, nullptr);
  EXPECT_EQ(b->path->orientation, 30.0f);
  // b stood at (0, 0) before the assignment. The origin has to be copied from a, not worked out
  // again from b's own position.
  EXPECT_EQ(b->path->originX, a->path->originX);
  EXPECT_EQ(b->path->originY, a->path->originY);
  EXPECT_EQ(b->instanceFlags, a->instanceFlags);
}

TEST_F(InstanceTest, DumpWritesTheFieldsInOrder) {
  CInstance* i = Make(3, 4, 100005);
  TErrStreamConsole console;
  i->Dump(&console);
  std::string text = console.Text();
  // Searching backwards from position 0 can match only at the very start, so this requires i_id to
  // be the first line.
  EXPECT_EQ(text.rfind("i_id                   = 100005\n", 0), 0u);
  EXPECT_NE(text.find("i_spriteindex          = -1(<undefined>)\n"), std::string::npos);
  EXPECT_NE(text.find("i_x                    = 3.000000\n"), std::string::npos);
  EXPECT_LT(text.find("i_bbox.right"), text.find("i_bbox.top"));
  EXPECT_NE(text.find("i_timer[11]           = -1\n"), std::string::npos);
}

// Kind 0 is a circle and kind 2 a polygon, and the count is in points of two floats. With image
// scale 2 and physics scale 0.5, the centre (4, 2) gives the offset (-8, -4), which takes the
// image scale alone, while the radius is 10 * 2 * 0.5 = 10. Unequal axes fall back to scale 1,
// giving radius 5. Mirroring negates x and reverses the point order, which preserves the winding.
TEST_F(InstanceTest, PhysicsFixtureShapes) {
  const float circle[] = {4, 2, 10, 0};
  const float triangle[] = {0, 0, 10, 0, 0, 5};
  struct Case {
    const char* what;
    InstancePhysicsShape shape;
    float xscale, yscale;
    InstanceFixtureShape expected;
    std::vector<float> points;
    const char* message;
  } cases[] = {
      {"circle", {0, circle, 2}, 2, 2, {0, -8, -4, 10, 0, nullptr}, {}, ""},
      {"stretched circle", {0, circle, 2}, 2, 3, {0, -4, -2, 5, 0, nullptr}, {},
       "Image scale for physics object using circle collision should not vary across axes: obj_ball\n"},
      {"short circle", {0, circle, 1}, 1, 1, {0, -4, -2, 0, 0, nullptr}, {}, "Corrupt shape data for obj_ball\n"},
      {"polygon", {2, triangle, 3}, 2, 1, {2, 0, 0, 0, 3, nullptr}, {0, 0, 10, 0, 0, 2.5f}, ""},
      {"mirrored polygon", {2, triangle, 3}, -1, 1, {2, 0, 0, 0, 3, nullptr}, {0, 2.5f, -5, 0, 0, 0}, ""},
      {"unknown kind", {9, triangle, 3}, 1, 1, {-1, 0, 0, 0, 0, nullptr}, {}, ""},
  };
  for (const Case& c : cases) {
    InstanceFixtureShape out;
    char message[256];
    Instance_BuildFixtureShape(c.shape, c.xscale, c.yscale, 0.5f, "obj_ball", &out, message, sizeof message);
    EXPECT_EQ(out.kind, c.expected.kind) << c.what;
    EXPECT_EQ(out.offsetX, c.expected.offsetX) << c.what;
    EXPECT_EQ(out.offsetY, c.expected.offsetY) << c.what;
    EXPECT_EQ(out.radius, c.expected.radius) << c.what;
    // A shape without points yields an empty range here, which matches the empty list in the
    // table.
    EXPECT_EQ(std::vector<float>(out.points, out.points + 2 * out.pointCount), c.points) << c.what;
    EXPECT_STREQ(message, c.message) << c.what;
    // The caller owns the point array and must release it through the memory manager.
    MemFree(out.points);
  }
}

// Instance_ShowEachReport is given a callback without a context argument, so the lambdas need a
// global to write to.
std::vector<std::string> g_reports;

// A single point and scales of 1 and 2 raise both faults at once. They share one buffer, each
// ending in a newline, and the newline is where Instance_ShowEachReport splits them. An empty
// buffer gives no report at all.
TEST_F(InstanceTest, EachFixtureFaultIsAReportOfItsOwn) {
  const float circle[] = {4, 2};
  InstanceFixtureShape out;
  char message[256];
  Instance_BuildFixtureShape({0, circle, 1}, 1, 2, 0.5f, "obj_ball", &out, message, sizeof message);
  g_reports.clear();
  Instance_ShowEachReport(message, [](const char* text) { g_reports.emplace_back(text); });
  EXPECT_EQ((std::vector<std::string>{
                "Image scale for physics object using circle collision should not vary across axes: obj_ball\n",
                "Corrupt shape data for obj_ball\n"}),
            g_reports);
  g_reports.clear();
  Instance_ShowEachReport("", [](const char* text) { g_reports.emplace_back(text); });
  EXPECT_TRUE(g_reports.empty());
}

// Takes the bytes up to the current position, so it must be called straight after writing, before
// any rewind.
std::vector<uint8_t> Bytes(const MemoryStream& s) {
  return std::vector<uint8_t>(s.GetData(), s.GetData() + s.GetPosition());
}

// Saving, loading into a different instance and saving again must give the same bytes. This
// catches a field that is written but not read back without listing the fields one by one.
TEST_F(InstanceTest, SavedRecordRoundTripsByteForByte) {
  CInstance* a = Make(10.25f, -4.5f, 100042);
  a->SetSpeed(3);
  a->SetDirection(30);
  a->i_friction = 0.125f;
  a->SetAlarm(0, 12);
  a->SetAlarm(11, 1);
  a->instanceFlags |= INSTANCE_PERSISTENT | INSTANCE_TIMELINE_LOOP;
  a->StartPath(0, true, 2, 4.0f, 1.5f, 45.0f);
  a->layerId = 7;
  a->i_imageblend = 0x123456;

  MemoryStream first;
  ASSERT_TRUE(a->Save(&first));
  // id, flags ... 44 fixed words, 13 path words, the layer; no variables.
  EXPECT_EQ(first.GetPosition(), (44 + 13 + 1) * 4);
  int32_t id;
  memcpy(&id, first.GetData(), 4);
  EXPECT_EQ(id, 100042);

  MemoryStream reader;
  reader.WriteBytes(first.GetData(), first.GetPosition());
  reader.SetPosition(0);
  CInstance* b = Make(0, 0, 1);
  // The layer flag describes where the receiving instance is now, so the flags from the record
  // must not overwrite it.
  b->instanceFlags |= INSTANCE_ON_LAYER;
  ASSERT_TRUE(b->Load(&reader, false));
  EXPECT_EQ(b->i_id, 100042);
  EXPECT_NE(b->instanceFlags & INSTANCE_ON_LAYER, 0u);  // kept across a load
  // a did not have this flag, so it is cleared before the second save to make the flags
  // comparable.
  b->instanceFlags &= ~INSTANCE_ON_LAYER;
  MemoryStream second;
  ASSERT_TRUE(b->Save(&second));
  EXPECT_EQ(Bytes(first), Bytes(second));
}

int32_t TwoVariables() { return 2; }

TEST_F(InstanceTest, VariablesWithoutASerialiserAreNotSavedShort) {
  // The hooks must be in place before Make, because the constructor takes the slot count from
  // them. They are global, so the test puts them back to null at the end.
  static const VariableNameHooks names = {nullptr, nullptr, TwoVariables};
  Value_SetVariableNameHooks(&names);
  Instance_SetValueCodec(nullptr);
  CInstance* a = Make(1, 2, 100001);
  EXPECT_EQ(a->slotCount, 2u);
  MemoryStream s;
  EXPECT_FALSE(a->Save(&s));
  // Save refuses before writing anything, so a failure leaves no partial record in the stream.
  EXPECT_EQ(s.GetPosition(), 0);
  Value_SetVariableNameHooks(nullptr);
}

// A codec of whole numbers in one word each; a negative word is damage.
void WordSerialise(const RValue* v, MemoryStream* s) {
  s->WriteInt32(RValue_Kind(v) == VALUE_REAL ? static_cast<int32_t>(v->val) : 0);
}
bool WordDeserialise(RValue* v, MemoryStream* s) {
  // The remaining length is tested before reading, and a stream that is too short counts as damage
  // just like a negative word. The value is still initialised on failure, so the caller is not
  // left with garbage to release.
  int32_t word = s->Left() >= 4 ? s->ReadInt32() : -1;
  if (word < 0) {
    RValue_InitUnset(v);
    return false;
  }
  RValue_MakeReal(v, word);
  return true;
}

// An instance may not have its slot array yet, in which case FindOrAllocVar provides the cell.
RValue* VariableOf(CInstance* i, int32_t n) { return i->slots != nullptr ? &i->slots[n] : i->FindOrAllocVar(n); }

TEST_F(InstanceTest, DamagedSavedVariableFailsTheLoad) {
  static const VariableNameHooks names = {nullptr, nullptr, TwoVariables};
  static const InstanceValueCodec codec = {WordSerialise, WordDeserialise};
  Value_SetVariableNameHooks(&names);
  Instance_SetValueCodec(&codec);
  CInstance* a = Make(1, 2, 100001);
  RValue_MakeReal(VariableOf(a, 0), 5);
  RValue_MakeReal(VariableOf(a, 1), 6);
  MemoryStream full;
  ASSERT_TRUE(a->Save(&full));

  auto loadInto = [&](CInstance* b, int32_t lastWord) {
    MemoryStream reader;
    // The last four bytes of the record are the second variable, so swapping that one word damages
    // the variable and leaves all before it intact.
    reader.WriteBytes(full.GetData(), full.GetPosition() - 4);
    reader.WriteInt32(lastWord);
    reader.SetPosition(0);
    return b->Load(&reader, false);
  };
  CInstance* good = Make(0, 0, 100002);
  EXPECT_TRUE(loadInto(good, 6));
  EXPECT_EQ(VariableOf(good, 0)->val, 5.0);
  EXPECT_EQ(VariableOf(good, 1)->val, 6.0);

  CInstance* b = Make(0, 0, 100003);
  RValue_MakeReal(VariableOf(b, 1), 99);
  // Variables are read in order and not rolled back: the first is already 5 when the second fails.
  // A failed load can therefore leave the instance partly changed.
  EXPECT_FALSE(loadInto(b, -1));
  EXPECT_EQ(VariableOf(b, 0)->val, 5.0);
  Instance_SetValueCodec(nullptr);
  Value_SetVariableNameHooks(nullptr);
}

// Load must find out that the fixed part is incomplete before it touches a field. The cuts try an
// empty stream, one ending inside the 44 fixed words (100 of 176 bytes) and one missing just the
// final byte.
TEST_F(InstanceTest, RecordCutShortLeavesTheInstanceAlone) {
  CInstance* a = Make(1, 2, 100001);
  a->StartPath(0, true, 0, 1.0f, 1.0f, 0.0f);
  MemoryStream full;
  ASSERT_TRUE(a->Save(&full));
  for (int64_t cut : {int64_t{0}, int64_t{100}, full.GetPosition() - 1}) {
    MemoryStream reader;
    if (cut > 0) reader.WriteBytes(full.GetData(), cut);
    reader.SetPosition(0);
    CInstance* b = Make(99, 99, 100002);
    EXPECT_FALSE(b->Load(&reader, false)) << cut;
    EXPECT_EQ(b->i_id, 100002) << cut;
    EXPECT_EQ(b->i_x, 99.0f) << cut;
    EXPECT_EQ(b->path, nullptr) << cut;
  }
}

}  // namespace
