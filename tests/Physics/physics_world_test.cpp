// The physics world over Box2D with real instances of real objects: sub-steps
// and the write-back, a box settling on the ground, contacts and sensors,
// collision categories, joints and their value codes, refused preconditions,
// the particle system, the phy_ variables and the built-in list.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Buffer/Buffer_Manager.h"
#include "Buffer/IBuffer.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Variable_BuiltIn.h"
#include "Javascript/Instance.h"
#include "Javascript/Value_Convert.h"
#include "Object/Object_Class.h"
#include "Object/Object_Lists.h"
#include "Path/Path_Class.h"
#include "Physics/Physics_Main.h"
#include "Physics/Physics_Fixture.h"
#include "Physics/Physics_Functions.h"
#include "Physics/Physics_Particles.h"
#include "Physics/Physics_World.h"
#include "Room/Room_Main.h"
#include "Support/FrameTimer.h"
#include "QuietErrors.h"

namespace {


// Gives each test a room, four objects and a world it makes itself. The engine is reached through
// globals: g_RunRoom points at room_, and g_CollisionPairs points into pairs_. Tests call
// MakeWorld first, because the Bind helpers read world_->scale, and call SetPairs before binding,
// because a fixture's collision bits are worked out when it is bound. Positions and sizes passed
// to the helpers are in pixels, while Box2D works in metres, pixels times scale.
class PhysicsWorldTest : public ::testing::Test {
 protected:
  // The four objects get indices 0 to 3, which the tests use as plain numbers. The pair table
  // starts empty, so nothing collides through categories until a test names its pairs.
  void SetUp() override {
    Object_CreateTable();
    for (int i = 0; i < 4; ++i) Object_Add();
    room_ = new CRoom();
    room_->speed = 30;
    g_RunRoom = room_;
    FrameTimerGameFlag = false;
    SetPairs({});
    // Errors are kept, not shown: the tests read the last message.
    QuietErrors_Begin();
  }
  // The world goes first and takes its Box2D bodies with it; the CPhysicsObject wrappers left on
  // the instances are deleted afterwards. SetPairs({}) resets the global table before pairs_ is
  // destroyed, so no pointer into the vector outlives the fixture.
  void TearDown() override {
    delete world_;
    room_->physicsWorldObject = nullptr;
    for (CInstance* i : made_) {
      if (i->physicsObject != nullptr) delete i->physicsObject;
      // Cleared before the instance is deleted, so that the instance never holds a pointer to a
      // wrapper that is already gone.
      i->physicsObject = nullptr;
      delete i;
    }
    g_RunRoom = nullptr;
    delete room_;
    SetPairs({});
    Object_FreeAll();
    QuietErrors_End();
  }
  // The global table is only a view of pairs_, so pointer and count are set again after the vector
  // is filled, since push_back may move its storage. With no pairs the pointer is null and the
  // count 0.
  void SetPairs(std::vector<std::pair<int32_t, int32_t>> pairs) {
    pairs_.clear();
    for (auto& p : pairs) pairs_.push_back(CollisionPair{p.first, p.second, nullptr, nullptr, 1});
    g_CollisionPairs = pairs_.empty() ? nullptr : pairs_.data();
    g_CollisionPairCount = static_cast<int32_t>(pairs_.size());
  }
  // Replaces world_ without deleting the world held before. A test that needs several worlds in
  // turn deletes each one and sets world_ to null itself; otherwise TearDown would free only the
  // last.
  CPhysicsWorld* MakeWorld(int32_t speed, float scale) {
    world_ = new CPhysicsWorld(speed, scale);
    room_->physicsWorldObject = world_;
    return world_;
  }
  // The id follows from the number of instances made so far, so it stays unique as long as nothing
  // is taken out of made_. The instance is not entered in the room's or the object's lists; tests
  // that look instances up or move them along paths do that themselves and undo it before they
  // end.
  CInstance* Make(int32_t object, float x, float y) {
    auto* i = new CInstance(x, y, INSTANCE_ID_FIRST + 1 + static_cast<int32_t>(made_.size()), object, false);
    i->i_x = x;
    i->i_y = y;
    made_.push_back(i);
    return i;
  }
  // A box definition of half size (w, h) pixels with a density.
  int32_t BindBox(CInstance* i, float w, float h, float density, float ox = 0, float oy = 0) {
    // The definition is only a template: once bound, it is deleted and the fixture lives on in the
    // body. Half sizes become metres here, so 10 pixels at a scale of 0.1 make a box 2 metres
    // square. The result is the fixture's id within its body, or a negative number when binding is
    // refused.
    CPhysicsFixture* f = PhysicsFixture_Create();
    f->SetBoxShape(w * world_->scale, h * world_->scale);
    f->density = density;
    const int32_t id = world_->BindFixture(f, i, ox, oy);
    PhysicsFixture_Delete(f->id);
    return id;
  }
  // Works as BindBox does, with the radius in pixels and no offset. A sensor reports overlaps but
  // does not push bodies apart.
  int32_t BindCircle(CInstance* i, float r, float density, bool sensor = false) {
    CPhysicsFixture* f = PhysicsFixture_Create();
    f->SetCircleShape(r * world_->scale);
    f->density = density;
    f->sensor = sensor;
    const int32_t id = world_->BindFixture(f, i, 0, 0);
    PhysicsFixture_Delete(f->id);
    return id;
  }
  // A static ground of object 1 whose top is at 390 and a box of object 0,
  // 20 pixels square, centred at (320, y); the two collide.
  CInstance* BoxOverGround(float y, CInstance** ground) {
    // Set before the two binds below, so that both objects get collision bits that match each
    // other.
    SetPairs({{0, 1}});
    *ground = Make(1, 320, 400);
    // Density 0 makes the body static. The top lies at 400 - 10 = 390, so a box of half height 10
    // rests with its centre at 380.
    BindBox(*ground, 200, 10, 0);
    CInstance* box = Make(0, 320, y);
    BindBox(box, 10, 10, 1);
    return box;
  }
  // The text of the last error shown.
  static std::string Reported() {
    // Gives an empty string when there is no last error or it has no text, so a test can compare
    // with "" to show that nothing was reported.
    return g_Error.last != nullptr && g_Error.last->text != nullptr ? g_Error.last->text : "";
  }
  CRoom* room_ = nullptr;
  CPhysicsWorld* world_ = nullptr;
  // Owns every instance from Make; TearDown deletes them together with the physics objects they
  // still hold.
  std::vector<CInstance*> made_;
  // Storage behind g_CollisionPairs. Change it through SetPairs only, or the global pointer and
  // count no longer match it.
  std::vector<CollisionPair> pairs_;
};

// Gravity points down the screen, where y grows. The copy takes over gravity, iterations, update
// speed and scale. It is not held in world_, so the test has to delete it itself.
TEST_F(PhysicsWorldTest, ANewWorldHasItsStartingState) {
  CPhysicsWorld* w = MakeWorld(60, 0.1f);
  EXPECT_EQ(b2Vec2(0, 10), w->world->GetGravity());
  EXPECT_EQ(10, w->iterations);
  EXPECT_EQ(0, w->contactCount);
  EXPECT_EQ(10, w->contactCapacity);
  for (const CollisionCategory& c : w->categories) EXPECT_EQ(-1, c.objectIndex);
  EXPECT_EQ(0, w->particles->Count());
  EXPECT_TRUE(w->particles->slots.empty());
  w->SetGravity(1.5f, 3);
  w->iterations = 7;
  CPhysicsWorld* copy = CPhysicsWorld::CopyConstruct(w);
  EXPECT_EQ(b2Vec2(1.5f, 3), copy->world->GetGravity());
  EXPECT_EQ(7, copy->iterations);
  EXPECT_EQ(60, copy->updateSpeed);
  EXPECT_FLOAT_EQ(0.1f, copy->scale);
  EXPECT_EQ(0, copy->world->GetBodyCount());
  delete copy;
}

// Box2D raises the velocity before it moves the body, hence n(n+1)/2 and not n^2/2. At 120 against
// 60 the ratio is 2, so the fall is 30/14400 metres. A ratio below 1 still gives one step of the
// whole frame. At 90 against 60 the ratio is 1.5: a full step of 1/90, then the remaining half
// step of 1/180, taken at the speed 10/60 reached by then.
TEST_F(PhysicsWorldTest, SubStepsFollowTheRatioOfUpdateSpeedToFrameRate) {
  // A body falling from rest at 10 m/s^2: n steps of h end at 10 h^2 n(n+1)/2.
  struct Case {
    int32_t speed, fps;
    float y;  // metres after one update
  } cases[] = {
      {120, 60, 10.0f * 3.0f / (120.0f * 120.0f)},           // two steps of 1/120
      {60, 60, 10.0f / 3600.0f},                             // one step of 1/60
      {30, 60, 10.0f / 3600.0f},                             // one step of 1/60
      {90, 60, 10.0f / 8100.0f + (10.0f / 60.0f) / 180.0f},  // 1/90 then 1/180
      {45, 30, 10.0f / 2025.0f + (10.0f / 30.0f) / 90.0f},   // 1/45 then 1/90
      {0, 60, 0.0f},                                         // no step
  };
  for (const Case& c : cases) {
    // The scale of 1 makes pixels and metres the same, so i_y can be compared with the table
    // directly.
    CPhysicsWorld* w = MakeWorld(c.speed, 1.0f);
    CInstance* i = Make(0, 0, 0);
    BindCircle(i, 1, 1);
    w->Update(c.fps, false);
    EXPECT_NEAR(c.y, i->i_y, 1e-6f) << c.speed << " at " << c.fps;
    delete w;
    // Keeps TearDown from deleting this world a second time. The wrapper is deleted after the
    // world, in the same order as in TearDown.
    world_ = nullptr;
    delete i->physicsObject;
    i->physicsObject = nullptr;
  }
}

TEST_F(PhysicsWorldTest, AFrameRunsAtMostTheMostSubStepsWhateverTheUpdateSpeed) {
  // Steps of h = 1/2147483647 s from rest at 10 m/s^2: n of them end at
  // 10 h^2 n(n+1)/2 metres; all 2^31 that the ratio asks for would take
  // minutes.
  CPhysicsWorld* w = MakeWorld(2147483647, 1.0f);
  CInstance* i = Make(0, 0, 0);
  BindCircle(i, 1, 1);
  // At one frame per second the ratio is the update speed itself, 2147483647 steps. The expected
  // fall is worked out for kMaxPhysicsSubSteps steps of the unchanged length h, so the cap drops
  // the remaining steps and does not stretch the ones it runs.
  w->Update(1, false);
  const double h = 1.0 / 2147483647.0, n = static_cast<double>(kMaxPhysicsSubSteps);
  EXPECT_NEAR(10.0 * h * h * n * (n + 1.0) / 2.0, i->i_y, 1e-11);
}

// The body sits at the instance's position less the offset turned by the body's angle. With no
// turn, 100 - 16 = 84 on both axes. With the body at +90 degrees the offset (10, 0) becomes (0,
// 10), which puts the body at (100, 90). Update has to add the same turned offset back.
TEST_F(PhysicsWorldTest, WriteBackRotatesTheOffsetByTheBodyAngle) {
  CPhysicsWorld* w = MakeWorld(60, 0.1f);
  w->SetGravity(0, 0);
  struct Case {
    float angle, ox, oy;
    float bodyX, bodyY;  // pixels
  } cases[] = {
      {0, 16, 16, 84, 84},
      {-90, 10, 0, 100, 90},  // image_angle -90 is a body turned by +90 degrees
  };
  for (const Case& c : cases) {
    CInstance* i = Make(0, 100, 100);
    i->SetImageAngle(c.angle);
    BindBox(i, 8, 8, 0, c.ox, c.oy);
    const b2Vec2 p = i->physicsObject->body->GetPosition();
    EXPECT_NEAR(c.bodyX, p.x / 0.1f, 1e-3f);
    EXPECT_NEAR(c.bodyY, p.y / 0.1f, 1e-3f);
    // Wiped so that the 100 checked below can only come from the write-back in Update, which
    // therefore also reaches static bodies such as this one of density 0.
    i->i_x = i->i_y = 0;
    w->Update(60, false);
    EXPECT_NEAR(100, i->i_x, 1e-3f);
    EXPECT_NEAR(100, i->i_y, 1e-3f);
    EXPECT_NEAR(c.angle, i->i_imageangle, 1e-3f);
  }
}

// The drop from 100 to 380 is 28 metres, which takes about 2.4 of the 4 simulated seconds. That
// leaves time for the box to come to rest and for Box2D, which wants half a second of stillness,
// to put it to sleep.
TEST_F(PhysicsWorldTest, ABoxFallingOntoTheGroundSettlesOnIt) {
  CPhysicsWorld* w = MakeWorld(60, 0.1f);
  CInstance* ground = nullptr;
  CInstance* box = BoxOverGround(100, &ground);
  for (int frame = 0; frame < 240; ++frame) w->Update(60, false);
  // The box's centre rests one half height above the ground's top.
  EXPECT_NEAR(380, box->i_y, 0.5f);
  EXPECT_NEAR(320, box->i_x, 0.01f);
  EXPECT_NEAR(0, box->i_imageangle, 0.01f);
  EXPECT_FALSE(box->physicsObject->body->IsAwake());
}

// The floor is asked through CPhysicsObject, the box through its Box2D body. After the first 60
// frames the box has fallen about 5 metres and is still in the air; after 240 more it has landed
// and gone to sleep, and the floor's answer changes with it.
TEST_F(PhysicsWorldTest, AStaticBodyIsAwakeUntilTheBodiesOnItFallAsleep) {
  CPhysicsWorld* w = MakeWorld(60, 0.1f);
  CInstance* ground = nullptr;
  CInstance* box = BoxOverGround(100, &ground);
  const CPhysicsObject* floor = ground->physicsObject;
  EXPECT_TRUE(floor->IsAwake());
  for (int frame = 0; frame < 60; ++frame) w->Update(60, false);
  EXPECT_TRUE(floor->IsAwake());
  for (int frame = 0; frame < 240; ++frame) w->Update(60, false);
  ASSERT_FALSE(box->physicsObject->body->IsAwake());
  EXPECT_FALSE(floor->IsAwake());
  // Moved, it is awake again, and stays so while the box sleeps on.
  ground->physicsObject->SetPosition(32.0f, 40.0f);
  // The position just set, (32, 40) metres, is where the ground already was, at (320, 400) pixels.
  // So the call itself wakes the body, not a change of place.
  w->Update(60, false);
  EXPECT_TRUE(floor->IsAwake());
  // A definition that starts its body asleep.
  CInstance* rock = Make(2, 100, 100);
  CPhysicsFixture* f = PhysicsFixture_Create();
  f->SetBoxShape(1, 1);
  f->awake = false;
  w->BindFixture(f, rock, 0, 0);
  PhysicsFixture_Delete(f->id);
  EXPECT_FALSE(rock->physicsObject->IsAwake());
}

// Binding the first fixture of an object hands out a category slot, and the slot number gives the
// bit: slot 0 is bit 1, slot 1 is bit 2. A mask can only name objects that already have a slot, so
// A starts with mask 0 and gets mask 2 when B is bound.
TEST_F(PhysicsWorldTest, CategoriesLetOnlyObjectsWithCollisionEventsCollide) {
  MakeWorld(60, 0.1f);
  SetPairs({{0, 1}});  // A and B collide; C has no collision event
  CInstance* a = Make(0, 0, 0);
  BindCircle(a, 4, 1);
  EXPECT_EQ(0, a->physicsObject->categorySlot);
  // Points at the data held by the fixture, not at a copy. The rows below read it again after B is
  // bound and see the new mask.
  const PhysicsFixtureData* da = Physics_FixtureData(a->physicsObject->body->GetFixtureList());
  EXPECT_EQ(1u, da->categoryBits);
  EXPECT_EQ(0u, da->maskBits);
  CInstance* b = Make(1, 50, 0);
  BindCircle(b, 4, 1);
  const PhysicsFixtureData* db = Physics_FixtureData(b->physicsObject->body->GetFixtureList());
  struct Row {
    const char* what;
    const PhysicsFixtureData* data;
    uint32_t category, mask;
  } rows[] = {{"A refiltered", da, 1, 2}, {"B", db, 2, 1}};
  for (const Row& r : rows) {
    EXPECT_EQ(r.category, r.data->categoryBits) << r.what;
    EXPECT_EQ(r.mask, r.data->maskBits) << r.what;
  }
  CInstance* c = Make(2, 100, 0);
  BindCircle(c, 4, 1);
  const PhysicsFixtureData* dc = Physics_FixtureData(c->physicsObject->body->GetFixtureList());
  // An object in no pair gets no slot, and both its category and mask bits stay 0, which keeps it
  // apart from A.
  EXPECT_EQ(-1, c->physicsObject->categorySlot);
  EXPECT_EQ(0u, dc->categoryBits | dc->maskBits);
  EXPECT_TRUE(Physics_ShouldCollide(*da, *db));
  EXPECT_FALSE(Physics_ShouldCollide(*da, *dc));
  // Groups: equal positive groups always collide, equal negative never.
  PhysicsFixtureData g1{1, 0, 3}, g2{2, 0, 3}, n1{1, 2, -3}, n2{2, 1, -3};
  EXPECT_TRUE(Physics_ShouldCollide(g1, g2));
  EXPECT_FALSE(Physics_ShouldCollide(n1, n2));
}

// Object 2 collides with the same objects as its parent 0, so both use slot 0, which is recorded
// under the parent although the child asked for it. Object 3 also collides with itself, which its
// parent does not, so it needs a slot of its own, and that slot's mask contains its own bit.
TEST_F(PhysicsWorldTest, AChildWithTheParentsCollisionsSharesItsSlot) {
  CPhysicsWorld* w = MakeWorld(60, 0.1f);
  Object_Get(2)->parentIndex = 0;
  Object_Get(3)->parentIndex = 0;
  // 0 and 2 each pair with 1; 3 pairs with 1 and with itself.
  SetPairs({{0, 1}, {2, 1}, {3, 1}, {3, 3}});
  EXPECT_EQ(0, w->AssignCollisionCategory(2));
  EXPECT_EQ(0, w->categories[0].objectIndex);
  // Expects slot 1; the 1 added to the result is matched by the 2.
  EXPECT_EQ(2, w->AssignCollisionCategory(3) + 1);
  EXPECT_EQ(3, w->categories[1].objectIndex);
  EXPECT_NE(0u, w->categories[1].maskBits & w->categories[1].categoryBits);
}

// The box starts with its lower edge exactly on the ground, so it touches from the first step. A
// pair keeps a single entry, and each step adds a manifold of two points: 4 steps make 8 points,
// numbered straight through the manifolds. Point 2 is therefore the first point of manifold 1.
TEST_F(PhysicsWorldTest, TouchingBodiesMakeOneEntryWithAManifoldPerSubStep) {
  CPhysicsWorld* w = MakeWorld(240, 0.1f);
  CInstance* ground = nullptr;
  CInstance* box = BoxOverGround(380, &ground);
  // Steps the Box2D world directly instead of calling Update, so that the contacts gathered over
  // several steps can be looked at before DispatchCollisions runs.
  for (int n = 0; n < 4; ++n) w->world->Step(1.0f / 240.0f, 10, 10);
  ASSERT_EQ(1, w->contactCount);
  EXPECT_EQ(4, w->contacts[0].manifoldCount);
  // The point and normal queries read whichever entry currentContact names, from the side of
  // either instance. With no current contact they find 0 points.
  w->currentContact = &w->contacts[0];
  EXPECT_EQ(8, w->GetCollisionPointCount(box));
  EXPECT_EQ(8, w->GetCollisionPointCount(ground));
  float x = -1, y = -1, nx = 0, ny = 0;
  ASSERT_TRUE(w->GetCollisionPoint(box, 2, &x, &y));
  EXPECT_FLOAT_EQ(w->contacts[0].worldManifolds[1].points[0].x / 0.1f, x);
  EXPECT_NEAR(390, y, 0.5f);
  ASSERT_TRUE(w->GetCollisionNormal(box, 2, &nx, &ny));
  EXPECT_NEAR(1, std::fabs(ny), 1e-4f);
  // Marks the outputs, so that the check on x shows a refused index leaves them alone. Index 8 is
  // the first one past the end.
  x = y = -7;
  EXPECT_FALSE(w->GetCollisionPoint(box, 8, &x, &y));
  EXPECT_FALSE(w->GetCollisionPoint(box, -1, &x, &y));
  EXPECT_EQ(-7, x);
  w->currentContact = nullptr;
  EXPECT_EQ(0, w->GetCollisionPointCount(box));
  // Dispatch empties the stack.
  w->DispatchCollisions();
  EXPECT_EQ(0, w->contactCount);
}

// The ball lies inside the sensor from the start and, without gravity, stays there. Only the first
// step records a contact, whereas touching solid bodies add a manifold at every step.
TEST_F(PhysicsWorldTest, ASensorReportsOnlyWhenTheOverlapBegins) {
  CPhysicsWorld* w = MakeWorld(60, 0.1f);
  w->SetGravity(0, 0);
  SetPairs({{0, 1}});
  CInstance* sensor = Make(1, 100, 100);
  BindCircle(sensor, 30, 0, true);
  CInstance* ball = Make(0, 110, 100);
  BindCircle(ball, 5, 1);
  std::vector<int32_t> recorded;
  for (int frame = 0; frame < 4; ++frame) {
    w->world->Step(1.0f / 60.0f, 10, 10);
    recorded.push_back(w->contactCount);
    // Emptied after each step, so that every number recorded belongs to one step alone.
    w->DispatchCollisions();
  }
  EXPECT_EQ(std::vector<int32_t>({1, 0, 0, 0}), recorded);
}

// The boxes stand at 40, 90 and so on up to 540, all on a ground that reaches from 20 to 620. They
// are 30 pixels apart and object 0 is not paired with itself, so there are exactly 11 pairs, one
// more than the 10 entries a new world has room for.
TEST_F(PhysicsWorldTest, AnEleventhPairGrowsTheContactStackByTen) {
  CPhysicsWorld* w = MakeWorld(60, 0.1f);
  SetPairs({{0, 1}});
  CInstance* ground = Make(1, 320, 400);
  BindBox(ground, 300, 10, 0);
  for (int n = 0; n < 11; ++n) BindBox(Make(0, 40.0f + 50.0f * n, 380), 10, 10, 1);
  w->world->Step(1.0f / 60.0f, 10, 10);
  EXPECT_EQ(11, w->contactCount);
  EXPECT_EQ(20, w->contactCapacity);
}

// Both fixtures belong to one body, as the body count shows. Removing id 0 does not renumber the
// other: id 1 still answers with its own density and friction. A removed id reads as 0, and
// removing it again returns false.
TEST_F(PhysicsWorldTest, FixtureIdsCountPerBodyAndRemovalForgetsThem) {
  CPhysicsWorld* w = MakeWorld(60, 0.1f);
  CInstance* i = Make(0, 50, 50);
  EXPECT_EQ(0, BindCircle(i, 4, 1));
  EXPECT_EQ(1, BindBox(i, 4, 4, 2));
  EXPECT_FLOAT_EQ(2, i->physicsObject->GetDensity(1));
  EXPECT_TRUE(i->physicsObject->RemoveFixture(0));
  EXPECT_FALSE(i->physicsObject->RemoveFixture(0));
  EXPECT_EQ(0, i->physicsObject->GetFriction(0));
  EXPECT_FLOAT_EQ(0.2f, i->physicsObject->GetFriction(1));
  EXPECT_EQ(1, w->world->GetBodyCount());
}

// AddPoint returns false in two different cases. A point that gives a polygon the wrong winding is
// stored all the same, so the count still reaches 3, while a ninth polygon point is not stored.
// Chains have no such limit here and grow as needed.
TEST_F(PhysicsWorldTest, FixtureDefinitionsCheckTheirPoints) {
  CPhysicsFixture* f = PhysicsFixture_Create();
  const int32_t first = f->id;
  f->SetPolygonShape();
  // Screen-clockwise points pass; the other winding is refused but kept.
  EXPECT_TRUE(f->AddPoint(0, 0));
  EXPECT_TRUE(f->AddPoint(10, 0));
  EXPECT_TRUE(f->AddPoint(10, 10));
  // Choosing the shape again drops the points added before, so each part of the test starts with
  // none.
  f->SetPolygonShape();
  EXPECT_TRUE(f->AddPoint(0, 0));
  EXPECT_TRUE(f->AddPoint(0, 10));
  EXPECT_FALSE(f->AddPoint(10, 10));
  EXPECT_EQ(3, f->pointCount);

  f->SetPolygonShape();
  // The angle runs backwards, so these points have the refused winding. They are stored anyway,
  // and only the count matters, which is why the results are thrown away.
  for (int n = 0; n < 8; ++n) f->pointCount < 8 ? (void)f->AddPoint(std::cos(-n * 0.7f), std::sin(-n * 0.7f)) : (void)0;
  EXPECT_EQ(8, f->pointCount);
  EXPECT_FALSE(f->AddPoint(5, 5));
  EXPECT_EQ(8, f->pointCount);
  f->SetChainShape(false);
  std::vector<int32_t> capacities;
  for (int n = 0; n < 28; ++n) {
    f->AddPoint(static_cast<float>(n), 0);
    if (capacities.empty() || capacities.back() != f->pointCapacity) capacities.push_back(f->pointCapacity);
  }
  // A full list grows by half, rounded down: 8, 12, 18, 27, then 40 from 40.5. The 28th point is
  // the one that forces the last step.
  EXPECT_EQ(std::vector<int32_t>({8, 12, 18, 27, 40}), capacities);
  f->SetFriction(-1);
  EXPECT_EQ(0, f->friction);
  PhysicsFixture_Delete(first);
  // An id is not handed out again after its definition is deleted; the count goes on from the last
  // one.
  EXPECT_EQ(first + 1, PhysicsFixture_Create()->id);
  PhysicsFixture_Delete(first + 1);
}

// The check has to give the same answer as the build, because Box2D asserts on a polygon it cannot
// make. Besides points on a line, it must catch points so close that Box2D merges them: in the
// sliver case the first three lie within about 0.0022 of each other, so only two distinct points
// are left.
TEST_F(PhysicsWorldTest, PolygonsBox2DCannotBuildAreRefusedBeforeItSeesThem) {
  CPhysicsWorld* w = MakeWorld(60, 1.0f);
  CInstance* body = Make(0, 100, 100);
  struct Case {
    const char* name;
    std::vector<b2Vec2> points;
    bool buildable;
  } cases[] = {
      {"a triangle", {{0, 0}, {1, 0}, {0, 1}}, true},
      {"a square", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, true},
      {"three points on a line", {{0, 0}, {1, 0}, {2, 0}}, false},
      {"three points nearly on a line, far from the origin",
       {{32.138465881347656f, 33.37646484375f}, {60.97724914550781f, 59.49386978149414f},
        {-26.327369689941406f, -19.572223663330078f}},
       false},
      {"two of three points welded", {{0, 0}, {0.001f, 0}, {1, 1}}, false},
      {"a sliver Box2D welds to two points", {{0, 0}, {0.002f, 0.001f}, {0.001f, 0.002f}, {1, 1}}, false},
      {"a point that is no number", {{0, 0}, {1, 0}, {NAN, 1}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t count = static_cast<int32_t>(c.points.size());
    EXPECT_EQ(c.buildable, Physics_PolygonIsBuildable(c.points.data(), count));
    b2PolygonShape polygon;
    EXPECT_EQ(c.buildable, Physics_SetPolygon(&polygon, c.points.data(), count));
    // Bound as a fixture, a shape that cannot be built is reported and binds nothing.
    CPhysicsFixture* f = PhysicsFixture_Create();
    f->SetPolygonShape();
    // Written straight into the definition, past the checks in AddPoint, so that binding has to
    // find the bad shape by itself.
    for (const b2Vec2& p : c.points) f->points[f->pointCount++] = p;
    f->density = 1;
    EXPECT_EQ(c.buildable, w->BindFixture(f, body, 0, 0) >= 0);
    if (!c.buildable) {
      EXPECT_NE(std::string::npos, Reported().find("has no area")) << Reported();
    }
    PhysicsFixture_Delete(f->id);
  }
}

TEST_F(PhysicsWorldTest, RefusedPreconditionsDoNotStopTheProcess) {
  CPhysicsWorld* w = MakeWorld(60, 1.0f);
  CInstance* a = Make(0, 0, 0);
  CInstance* b = Make(0, 50, 0);
  BindCircle(a, 4, 1);
  BindCircle(b, 4, 1);
  std::vector<std::wstring> refused;
  static std::vector<std::wstring>* sink = nullptr;
  // The hook is a plain function and cannot capture a local, so it reaches the list through this
  // static pointer. The list lives only as long as the test, which is why the hook is taken out
  // again before the end.
  sink = &refused;
  Physics_SetAssertHook([](bool holds, const wchar_t* expression) {
    if (!holds) sink->push_back(expression);
  });
  // A chain of one point, a polygon of three points on a line and a flat box
  // bind nothing.
  CPhysicsFixture* chain = PhysicsFixture_Create();
  chain->SetChainShape(true);
  chain->AddPoint(1, 1);
  CPhysicsFixture* line = PhysicsFixture_Create();
  line->SetPolygonShape();
  line->AddPoint(0, 0);
  line->AddPoint(1, 0);
  line->AddPoint(2, 0);
  CPhysicsFixture* flat = PhysicsFixture_Create();
  flat->SetBoxShape(1, 0);
  for (CPhysicsFixture* f : {chain, line, flat}) EXPECT_EQ(-1, w->BindFixture(f, b, 0, 0));
  // A chain bound twice gets a fresh shape each time.
  CPhysicsFixture* loop = PhysicsFixture_Create();
  loop->SetChainShape(true);
  for (auto p : {b2Vec2(0, 0), b2Vec2(10, 0), b2Vec2(10, 10)}) loop->AddPoint(p.x, p.y);
  // The circle bound at the start has id 0. The three refused binds used up no ids, so the loop
  // gets 1 and then 2.
  EXPECT_EQ(1, w->BindFixture(loop, b, 0, 0));
  EXPECT_EQ(2, w->BindFixture(loop, b, 0, 0));
  // A pulley of ratio 0, inverted limits, an inertia below the mass's share
  // and a gear on a weld joint are refused.
  EXPECT_EQ(-1, w->CreatePulleyJoint(a, b, false, 0, -50, 50, -50, 0, 0, 0, 0, 0));
  EXPECT_EQ(-1, w->CreateRevoluteJoint(a, b, true, false, false, 0, 0, 1, -1, 0, 0));
  // The inertia is taken about the body's origin, so a mass of 1 placed 5 away already accounts
  // for 1 * 5 * 5 = 25. The 1 given here would leave a negative inertia about the centre of mass.
  EXPECT_FALSE(a->physicsObject->SetMassProperties(1, 5, 0, 1));
  const int32_t weld = w->CreateWeldJoint(a, b, false, 25, 0, 0, 0, 0);
  const int32_t hinge = w->CreateRevoluteJoint(a, b, false, false, false, 25, 0, 0, 0, 0, 0);
  ASSERT_GT(weld, 0);
  ASSERT_GT(hinge, 0);
  // Counted before the gear is tried, so the second check shows that the refused call left no
  // joint behind. Box2D builds gears only on revolute and prismatic joints.
  const int32_t joints = w->world->GetJointCount();
  EXPECT_EQ(-1, w->CreateGearJoint(Physics_FindJoint(weld), Physics_FindJoint(hinge), 1));
  EXPECT_EQ(joints, w->world->GetJointCount());
  // Seven calls are refused above but only three expressions reach the hook, so at least four of
  // them are turned away before an assertion is tested.
  EXPECT_EQ(3u, refused.size());
  Physics_SetAssertHook(nullptr);
  for (CPhysicsFixture* f : {chain, line, flat, loop}) PhysicsFixture_Delete(f->id);
}

// One set of codes serves every kind of joint, and a code that a kind does not have reads as 0, as
// an unknown one such as 99 does. Lengths and anchors come back in pixels and angles in degrees:
// code 15 gives 164 - 100 = 64, and the limits passed in radians read as -45 and 30.
TEST_F(PhysicsWorldTest, JointValueCodesReadAndWriteByKind) {
  CPhysicsWorld* w = MakeWorld(60, 0.1f);
  CInstance* a = Make(0, 100, 100);
  CInstance* b = Make(0, 164, 100);
  BindBox(a, 4, 4, 0);
  BindBox(b, 4, 4, 1);
  const int32_t distance = w->CreateDistanceJoint(a, b, 100, 100, 164, 100, false);
  const int32_t hinge = w->CreateRevoluteJoint(a, b, true, false, false, 132, 100, -45 * kPhysicsPi / 180,
                                               30 * kPhysicsPi / 180, 5, 2);
  const int32_t rope = w->CreateRopeJoint(a, b, 100, 100, 164, 100, 80, false);
  EXPECT_EQ(distance + 1, hinge);
  CPhysicsJoint* d = Physics_FindJoint(distance);
  CPhysicsJoint* h = Physics_FindJoint(hinge);
  CPhysicsJoint* r = Physics_FindJoint(rope);
  struct Read {
    CPhysicsJoint* joint;
    int32_t code;
    float value;
  } reads[] = {
      {d, 0, 100}, {d, 3, 100}, {d, 15, 64},  {d, 7, 0},    {d, 99, 0},   {h, 19, -45},
      {h, 20, 30}, {h, 21, 1},  {h, 10, 5},   {h, 7, 2},    {h, 15, 0},   {r, 22, 80},
      {r, 15, 0},  {d, 18, 0},  {d, 17, 0},   {h, 22, 0},
  };
  for (const Read& x : reads) EXPECT_NEAR(x.value, x.joint->GetValue(x.code), 1e-3f) << "code " << x.code;
  d->SetValue(15, 48);
  EXPECT_NEAR(48, d->GetValue(15), 1e-3f);
  // Box2D holds at least its slop; the game reads back the length it set.
  d->SetValue(15, 0);
  EXPECT_EQ(0, d->GetValue(15));
  const float angle = h->GetValue(8);
  // This code can only be read, so writing to it changes nothing.
  h->SetValue(8, 1);
  EXPECT_EQ(angle, h->GetValue(8));
  h->SetValue(19, 60);  // above the upper limit: refused
  EXPECT_NEAR(-45, h->GetValue(19), 1e-3f);
  // Switches turn on only above 0.5, so exactly 0.5 turns the limits off.
  h->SetValue(21, 0.5f);
  EXPECT_EQ(0, h->GetValue(21));
  d->SetValue(18, 4);
  EXPECT_EQ(4, d->GetValue(18));
  // Destroying an instance's body deletes the records of its joints.
  a->physicsObject->Release();
  delete a->physicsObject;
  a->physicsObject = nullptr;
  // The records are looked up by id again, because d, h and r point at joints that went with the
  // body.
  EXPECT_EQ(nullptr, Physics_FindJoint(distance));
  EXPECT_EQ(nullptr, Physics_FindJoint(rope));
}

// Box2D solves for impulses, so the force has to be worked out with the length of the step. The
// box is 0.8 metres square with density 1, a mass of 0.64, and so should read 6.4 for steps of
// 1/30, 1/60 and 1/120 alike. The 120 frames give the joint four seconds to settle.
TEST_F(PhysicsWorldTest, AJointHoldingAWeightReadsItsWeightAsTheReactionForce) {
  // The reaction is a force whatever the update speed: the box's mass (0.64)
  // times the gravity (10).
  for (int32_t speed : {30, 60, 120}) {
    SCOPED_TRACE(speed);
    CPhysicsWorld* w = MakeWorld(speed, 0.1f);
    CInstance* anchor = Make(0, 200, 100);
    BindBox(anchor, 4, 4, 0);
    CInstance* weight = Make(0, 200, 150);
    BindBox(weight, 4, 4, 1);
    CPhysicsJoint* j = Physics_FindJoint(w->CreateDistanceJoint(anchor, weight, 200, 100, 200, 150, false));
    for (int frame = 0; frame < 120; ++frame) w->Update(30, false);
    EXPECT_NEAR(0, j->GetValue(4), 0.05f);
    EXPECT_NEAR(6.4f, std::fabs(j->GetValue(5)), 0.1f);
    EXPECT_NEAR(0, j->GetValue(6), 0.05f);
    delete world_;  // and the two bodies with it
    world_ = nullptr;
    room_->physicsWorldObject = nullptr;
  }
}

// The ball starts 30 pixels to the side with a rope of 50, so it falls freely until it is 40
// pixels down, since 30, 40 and 50 make a right triangle. That takes about 0.9 of the 3 seconds.
// The upper bound allows the solver half a pixel of stretch.
TEST_F(PhysicsWorldTest, ARopeHoldsItsMaximumLength) {
  CPhysicsWorld* w = MakeWorld(60, 0.1f);
  CInstance* anchor = Make(0, 200, 100);
  BindBox(anchor, 4, 4, 0);
  CInstance* ball = Make(0, 230, 100);
  BindCircle(ball, 4, 1);
  w->CreateRopeJoint(anchor, ball, 200, 100, 230, 100, 50, false);
  float longest = 0;
  for (int frame = 0; frame < 180; ++frame) {
    w->Update(60, false);
    longest = std::fmax(longest, std::hypot(ball->i_x - 200, ball->i_y - 100));
  }
  EXPECT_LT(longest, 50.5f);
  EXPECT_GT(longest, 49.0f);  // it fell until the rope was taut
}

// No collision pairs are set, so the ground is in no category, yet the particle still rests on it:
// particles do not depend on the object categories.
TEST_F(PhysicsWorldTest, OneParticleRestsOnTheGround) {
  CPhysicsWorld* w = MakeWorld(60, 0.1f);
  CInstance* ground = Make(0, 320, 400);
  BindBox(ground, 200, 10, 0);
  PhysicsParticleSystem* p = w->particles;
  p->radius = 0.3f;
  p->Create(0, b2Vec2(32, 30), b2Vec2(0, 0), 0, 0);
  for (int frame = 0; frame < 300; ++frame) w->Update(60, false);
  // One radius above the ground's top at 39 metres (less its skin).
  EXPECT_NEAR(38.7f, p->position[0].y, 0.05f);
}

// A group is made in three moves: begin fills the world's one definition, the shape is then
// written into it, and end creates the particles and returns the slot. The vertices are metres
// around the group's position, so this square is 40 pixels wide around (320, 200).
TEST_F(PhysicsWorldTest, AParticleBoxFallsAndRestsOnAStaticBody) {
  CPhysicsWorld* w = MakeWorld(60, 0.1f);
  SetPairs({{0, 0}});
  CInstance* ground = Make(0, 320, 400);
  BindBox(ground, 200, 10, 0);
  PhysicsParticleSystem* p = w->particles;
  p->radius = 0.3f;  // 3 pixels
  Physics_BeginParticleGroup(w, 0, 0, 0x0000FF, 7, 320, 200, 0, 0, 0, 0, 1, 1);
  p->definition.shapeKind = 2;
  p->definition.vertexCount = 4;
  const b2Vec2 box[4] = {{-2, -2}, {2, -2}, {2, 2}, {-2, 2}};
  for (int k = 0; k < 4; ++k) p->definition.vertices[k] = box[k];
  EXPECT_EQ(0, Physics_EndParticleGroup(w));
  const int32_t count = p->Count();
  ASSERT_GT(count, 50);
  const double startY = Physics_ParticleGroupQuery(w, 0, 3);
  EXPECT_NEAR(200, startY, 5);
  for (int frame = 0; frame < 300; ++frame) w->Update(60, false);
  EXPECT_EQ(count, p->Count());
  float lowest = 0, fastest = 0;
  for (int32_t i = 0; i < count; ++i) {
    // Since y grows downwards, the largest y belongs to the lowest particle. Above 380 it has
    // reached the ground, and below 390 it has not sunk in.
    lowest = std::fmax(lowest, p->position[static_cast<size_t>(i)].y / 0.1f);
    fastest = std::fmax(fastest, p->velocity[static_cast<size_t>(i)].Length() / 0.1f);
  }
  // No particle is inside the ground (its top is at 390) and all are still.
  EXPECT_LT(lowest, 390.0f);
  EXPECT_GT(lowest, 380.0f);
  EXPECT_LT(fastest, 20.0f);
  EXPECT_EQ(7, p->userData[0]);
}

// The slot list grows to one and a half times the number needed, rounded down: 1 for the first
// group, 3 for the second, 6 for the fourth and 10 for the seventh. A freed slot is used again
// before the list grows.
TEST_F(PhysicsWorldTest, GroupSlotsGrowAndAreReusedAndDeletionWaitsForTheStep) {
  CPhysicsWorld* w = MakeWorld(60, 1.0f);
  w->SetGravity(0, 0);
  // A reference to the single definition the world keeps, so one variable serves every group. The
  // shape is set after each begin.
  PhysicsParticleGroupDef& def = Physics_GroupDefinition(w);
  std::vector<size_t> sizes;
  for (int n = 0; n < 7; ++n) {
    Physics_BeginParticleGroup(w, 0, 0, 0, 0, 10.0f * n, 0, 30, 0, 0, 0, 1, 1);
    def.shapeKind = 1;
    def.radius = 2.5f;
    EXPECT_EQ(n, Physics_EndParticleGroup(w));
    sizes.push_back(w->particles->slots.size());
  }
  EXPECT_EQ(std::vector<size_t>({1, 3, 3, 6, 6, 6, 10}), sizes);
  // The begin angle is turned round as an instance's image_angle is; the
  // angle reads back in the body's sense.
  EXPECT_NEAR(-30, Physics_ParticleGroupQuery(w, 0, 9), 1e-4);
  const int32_t before = w->particles->Count();
  // Read before the deletion, because the slot is given up once the group is gone. Deleting only
  // marks the group; the particles disappear in the next Update.
  const int32_t inGroup = w->particles->slots[1]->count;
  Physics_DeleteParticleGroup(w, 1);
  EXPECT_EQ(before, w->particles->Count());
  w->Update(60, false);
  EXPECT_EQ(before - inGroup, w->particles->Count());
  Physics_BeginParticleGroup(w, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1);
  EXPECT_EQ(1, Physics_EndParticleGroup(w));
  // A description without a shape is refused with a message.
  def.shapeKind = 0;
  EXPECT_EQ(-1, Physics_EndParticleGroup(w));
}

// An entry holds 8 manifolds, so 16 points. The ninth step still finds the pair touching, but
// prints the warning and leaves the count as it was. Output is captured in two parts to show that
// the first eight steps print nothing.
TEST_F(PhysicsWorldTest, ANinthManifoldOfOnePairIsLeftOutWithAWarning) {
  CPhysicsWorld* w = MakeWorld(540, 0.1f);
  CInstance* ground = nullptr;
  CInstance* box = BoxOverGround(380, &ground);
  testing::internal::CaptureStdout();
  for (int n = 0; n < 8; ++n) w->world->Step(1.0f / 540.0f, 10, 10);
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  testing::internal::CaptureStdout();
  w->world->Step(1.0f / 540.0f, 10, 10);
  EXPECT_EQ("WARNING: Too many manifolds in collision\n", testing::internal::GetCapturedStdout());
  ASSERT_EQ(1, w->contactCount);
  EXPECT_EQ(8, w->contacts[0].manifoldCount);
  w->currentContact = &w->contacts[0];
  EXPECT_EQ(16, w->GetCollisionPointCount(box));
  w->currentContact = nullptr;
  w->DispatchCollisions();
}

TEST_F(PhysicsWorldTest, TheThirtyThirdObjectGetsNoCategoryAndAMessage) {
  CPhysicsWorld* w = MakeWorld(60, 0.1f);
  // Object_Add returns the new index, so this ends with objects 0 to 32, one more than the 32 bits
  // of a category mask can tell apart.
  while (Object_Add() < 32) {
  }
  // Each object collides with its own kind, so each needs a slot of its own.
  std::vector<std::pair<int32_t, int32_t>> pairs;
  for (int32_t o = 0; o < 33; ++o) pairs.emplace_back(o, o);
  SetPairs(pairs);
  for (int32_t o = 0; o < 32; ++o) {
    ASSERT_GE(BindBox(Make(o, 20.0f * static_cast<float>(o), 100), 5, 5, 1), 0);
    EXPECT_EQ(o, made_.back()->physicsObject->categorySlot);
  }
  EXPECT_EQ("", Reported());
  CInstance* last = Make(32, 0, 300);
  // Running out of categories is reported but does not stop the bind: the fixture exists, just
  // with no bits set.
  EXPECT_GE(BindBox(last, 5, 5, 1), 0);
  EXPECT_NE(std::string::npos,
            Reported().find("Unable to assign a collision category for object __newobject32.\nConsider using "
                            "parenting to reduce collision overheads where possible."))
      << Reported();
  EXPECT_EQ(-1, last->physicsObject->categorySlot);
  // Its fixture is in no category, so it meets nothing.
  const PhysicsFixtureData* data = Physics_FixtureData(last->physicsObject->body->GetFixtureList());
  ASSERT_NE(nullptr, data);
  EXPECT_EQ(0u, data->categoryBits);
  EXPECT_EQ(0u, data->maskBits);
  // Another instance of an object that has its slot binds as before.
  Error_Reset();
  BindBox(Make(5, 0, 200), 5, 5, 1);
  EXPECT_EQ(5, made_.back()->physicsObject->categorySlot);
  EXPECT_EQ("", Reported());
  (void)w;
}

// Both boxes have a half width of 10, and the left edge of b is at 120. At x = 108 the caller's
// right edge is at 118 and misses; turned by 45 degrees its corner reaches 108 + 14.1 = 122.1 and
// hits.
TEST_F(PhysicsWorldTest, TestOverlapPutsTheCallersShapesAtThePointAndAngle) {
  MakeWorld(60, 0.1f);
  Function_Clear();
  Physics_Register();
  int32_t index = -1;
  ASSERT_TRUE(Function_Find("physics_test_overlap", &index));
  CInstance* a = Make(0, 100, 100);
  BindBox(a, 10, 10, 1);
  CInstance* b = Make(1, 130, 100);
  BindBox(b, 10, 10, 0);
  CInstance* bare = Make(2, 100, 100);
  for (CInstance* i : {a, b, bare}) {
    // The target may be an object index or an instance id, so the instances have to be in the
    // room's and the object's lists. They are taken out at the end, before TearDown deletes them.
    room_->AddInstance(i);
    Object_Get(i->i_objindex)->AddInstance(i);
  }
  struct Case {
    float x, y, angle;
    int32_t target;
    double overlaps;
  } cases[] = {
      {100, 100, 0, 1, 0},      // ten pixels apart
      {115, 100, 0, 1, 1},
      {108, 100, 0, 1, 0},      // two pixels apart
      {108, 100, 45, 1, 1},     // turned, a corner reaches into it
      {108, 100, 45, b->i_id, 1},
      {108, 100, 45, 2, 0},     // an instance without a body
      {130, 300, 0, 1, 0},
  };
  auto call = [index](CInstance* self, float x, float y, float angle, int32_t target) {
    RValue args[4]{};
    RValue_MakeReal(&args[0], x);
    RValue_MakeReal(&args[1], y);
    RValue_MakeReal(&args[2], angle);
    RValue_MakeReal(&args[3], target);
    RValue* pointers[4] = {&args[0], &args[1], &args[2], &args[3]};
    RValue result{};
    // Starts at -1, so a call that never writes its result cannot pass for a 0.
    RValue_MakeReal(&result, -1);
    Function_CallBuiltin(self, self, &result, 4, index, pointers);
    return result.val;
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.overlaps, call(a, c.x, c.y, c.angle, c.target)) << c.x << " " << c.angle << " " << c.target;
  // The caller's own body stays where it was.
  EXPECT_NEAR(10.0f, a->physicsObject->body->GetPosition().x, 1e-5f);
  // A caller without a body is told so and gets 0.
  Error_Reset();
  // The same place would overlap b if the caller had a shape, so the 0 comes from the missing
  // body.
  EXPECT_EQ(0, call(bare, 130, 100, 0, 1));
  EXPECT_NE(std::string::npos, Reported().find("The instance does not have an associated physics representation"))
      << Reported();
  for (CInstance* i : {a, b, bare}) {
    Object_Get(i->i_objindex)->RemoveInstance(i);
    room_->UnlinkInstance(i);
  }
}

// Five frames at a path speed of 4 move both instances from 50 to 70 pixels, which is 7 metres for
// the body that follows.
TEST_F(PhysicsWorldTest, APausedWorldStillMovesKinematicBodiesOnPaths) {
  CPhysicsWorld* w = MakeWorld(60, 0.1f);
  Path_RegisterServices();
  const int32_t path = Path_Add();
  Path_Get(path)->AddPoint(0, 0, 100);
  Path_Get(path)->AddPoint(200, 0, 100);
  CInstance* kinematic = Make(0, 50, 50);
  CPhysicsFixture* f = PhysicsFixture_Create();
  f->SetBoxShape(0.5f, 0.5f);
  f->density = 0;
  f->kinematic = true;
  w->BindFixture(f, kinematic, 0, 0);
  CInstance* dynamic = Make(0, 50, 150);
  // The same definition is used again with its kinematic flag still set. With a density above 0
  // the flag has no effect, so this body does not follow the path.
  f->density = 1;
  w->BindFixture(f, dynamic, 0, 0);
  PhysicsFixture_Delete(f->id);
  ASSERT_EQ(b2_kinematicBody, kinematic->physicsObject->body->GetType());
  for (CInstance* i : {kinematic, dynamic}) {
    room_->AddInstance(i);
    i->StartPath(path, true, 0, 4, 1, 0);
  }
  w->paused = true;
  for (int frame = 0; frame < 5; ++frame) w->Update(60, true);
  // Both instances went 20 pixels along the path; only the kinematic body
  // followed (the dynamic one waits for the world, which does not step).
  EXPECT_NEAR(70, kinematic->i_x, 1e-3f);
  EXPECT_NEAR(70, dynamic->i_x, 1e-3f);
  EXPECT_NEAR(7.0f, kinematic->physicsObject->body->GetPosition().x, 1e-4f);
  EXPECT_NEAR(5.0f, kinematic->physicsObject->body->GetPosition().y, 1e-4f);
  EXPECT_TRUE(kinematic->physicsObject->body->IsAwake());
  EXPECT_NEAR(5.0f, dynamic->physicsObject->body->GetPosition().x, 1e-4f);
  EXPECT_NEAR(15.0f, dynamic->physicsObject->body->GetPosition().y, 1e-4f);
  // Without the path flag nothing moves.
  w->Update(60, false);
  EXPECT_NEAR(70, kinematic->i_x, 1e-3f);
  for (CInstance* i : {kinematic, dynamic}) room_->UnlinkInstance(i);
  Path_FreeAll();
}

// The flags choose the fields and the lowest bit is written first: 1 flags, 2 position, 4
// velocity, 8 colour, 16 category. Positions and velocities are divided by the scale, so 1 metre
// reads as 10. Red and blue change places in the colour: 0x80FF2010 is written as 0x801020FF. The
// range takes in first but not end.
TEST_F(PhysicsWorldTest, ParticleDataGoesIntoABufferThatKeepsItsPosition) {
  CPhysicsWorld* w = MakeWorld(60, 0.1f);
  PhysicsParticleSystem* p = w->particles;
  // Alpha 0x80, blue 0xFF, green 0x20, red 0x10.
  p->Create(5, b2Vec2(1, 2), b2Vec2(0.3f, -0.4f), 0x80FF2010u, 7);
  p->Create(0, b2Vec2(3, 4), b2Vec2(0, 0), 0, -2);
  const int32_t id = Buffer_Create(64, 1, 1);
  IBuffer* buffer = Buffer_Get(id);
  ASSERT_NE(nullptr, buffer);
  buffer->Seek(0, 4);
  auto read = [buffer](int type) {
    RValue v{};
    buffer->Read(type, &v);
    return RValue_ToReal(&v);
  };
  struct Case {
    uint32_t flags;
    int32_t first, end;
    std::vector<std::pair<int, double>> values;
  } cases[] = {
      {2 | 16, 0, 2, {{BUFFER_F32, 10}, {BUFFER_F32, 20}, {BUFFER_S32, 7}, {BUFFER_F32, 30}, {BUFFER_F32, 40},
                      {BUFFER_S32, -2}}},
      {31, 0, 1, {{BUFFER_U32, 5}, {BUFFER_F32, 10}, {BUFFER_F32, 20}, {BUFFER_F32, 3}, {BUFFER_F32, -4},
                  {BUFFER_U32, 0x801020FFu}, {BUFFER_S32, 7}}},
      {1 | 8, 1, 2, {{BUFFER_U32, 0}, {BUFFER_U32, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    Physics_WriteParticleData(w, buffer, c.flags, c.first, c.end);
    // Writing starts at the cursor but puts it back, so the values can be read from the same place
    // at once.
    EXPECT_EQ(4, buffer->cursor);
    for (auto [type, value] : c.values) EXPECT_NEAR(value, read(type), 1e-4);
    buffer->Seek(0, 4);
  }
  // Ranges outside the particles write nothing.
  std::vector<uint8_t> before(buffer->data, buffer->data + 64);
  // With two particles these start past the last one, run backwards, start below 0 and end too
  // late. The last two cover real particles as well, yet nothing is written for them either.
  for (auto [first, end] : std::vector<std::pair<int32_t, int32_t>>{{2, 3}, {1, 0}, {-1, 1}, {0, 3}}) {
    Physics_WriteParticleData(w, buffer, 31, first, end);
    EXPECT_EQ(4, buffer->cursor);
  }
  EXPECT_EQ(before, std::vector<uint8_t>(buffer->data, buffer->data + 64));
  Buffer_Free(id);
}

// Getters and setters are called through the table of built-in variables, as game code would reach
// them. phy_linear_velocity_x is in pixels per second and phy_speed_x in pixels per step: 3 metres
// per second are 30 pixels per second, or 1 per step at an update speed of 30. Setting 2 gives 2 *
// 30 * 0.1 = 6 metres per second.
TEST_F(PhysicsWorldTest, PhysicsVariablesReadAndSetInPixelsAndSteps) {
  Variable_BuiltIn_Init();
  Physics_BindVariables();
  auto get = [](const char* name, CInstance* i) {
    RValue v{};
    const int32_t index = Variable_BuiltIn_Find(name);
    EXPECT_GE(index, 0) << name;
    BuiltinVariables[index].getter(i, 0, &v);
    return v;
  };
  auto set = [](const char* name, CInstance* i, double x) {
    RValue v{};
    RValue_MakeReal(&v, x);
    return BuiltinVariables[Variable_BuiltIn_Find(name)].setter(i, 0, &v);
  };
  CInstance* plain = Make(0, 0, 0);
  Object_Get(0)->SetName("oPlain");
  // Make leaves this link to the test; the error text checked below takes the object's name.
  plain->object = Object_Get(0);
  EXPECT_EQ(VALUE_UNDEFINED, get("phy_mass", plain).kind);
  EXPECT_FALSE(set("phy_position_x", plain, 3));  // no world: the world's error
  EXPECT_STREQ("Can not set any physics properties as physics has not been in this room.", Error_LastMessage());
  EXPECT_FALSE(set("phy_bullet", plain, 1));
  EXPECT_STREQ("Can not set the physics property for object \"oPlain\", as physics have not been enabled for this object.",
               Error_LastMessage());
  CPhysicsWorld* w = MakeWorld(30, 0.1f);
  EXPECT_FALSE(set("phy_active", plain, 1));
  CInstance* i = Make(0, 100, 100);
  BindCircle(i, 4, 1);
  i->physicsObject->body->SetLinearVelocity(b2Vec2(3, 0));
  EXPECT_NEAR(30, get("phy_linear_velocity_x", i).val, 1e-4);
  EXPECT_NEAR(1, get("phy_speed_x", i).val, 1e-5);
  EXPECT_TRUE(set("phy_speed_x", i, 2));
  EXPECT_NEAR(6, i->physicsObject->body->GetLinearVelocity().x, 1e-5);
  EXPECT_TRUE(set("phy_rotation", i, 90));
  // phy_rotation has the body's own sense, so 90 is a positive quarter turn, unlike image_angle,
  // which is negated.
  EXPECT_NEAR(kPhysicsPi / 2, i->physicsObject->body->GetAngle(), 1e-6);
  EXPECT_NEAR(90, get("phy_rotation", i).val, 1e-4);
  set("phy_bullet", i, 0.5);
  EXPECT_EQ(0, get("phy_bullet", i).val);
  set("phy_bullet", i, 0.51);
  EXPECT_EQ(1, get("phy_bullet", i).val);
  EXPECT_TRUE(set("phy_position_x", i, 250));
  EXPECT_NEAR(250, get("phy_position_x", i).val, 1e-3);
  EXPECT_EQ(0, get("phy_collision_points", i).val);
  // Outside a collision there are no points, and the position reads as unset rather than as 0.
  EXPECT_EQ(VALUE_UNSET, get("phy_collision_x", i).kind);
  EXPECT_EQ(1, get("phy_dynamic", i).val);
  (void)w;
}

// The order is compared as well as the names, so a new function has to be added to this list at
// the same place as in the table.
TEST_F(PhysicsWorldTest, BuiltInsAreRegisteredInTheirOrder) {
  const char* const expected[] = {
      "physics_world_create", "physics_world_gravity", "physics_world_update_speed",
      "physics_world_update_iterations", "physics_world_draw_debug", "physics_pause_enable",
      "physics_fixture_create", "physics_fixture_set_kinematic", "physics_fixture_set_awake",
      "physics_fixture_set_density", "physics_fixture_set_restitution", "physics_fixture_set_friction",
      "physics_fixture_set_collision_group", "physics_fixture_set_sensor", "physics_fixture_set_linear_damping",
      "physics_fixture_set_angular_damping", "physics_fixture_set_circle_shape", "physics_fixture_set_box_shape",
      "physics_fixture_set_edge_shape", "physics_fixture_set_polygon_shape", "physics_fixture_set_chain_shape",
      "physics_fixture_add_point", "physics_fixture_bind", "physics_fixture_bind_ext", "physics_fixture_delete",
      "physics_apply_force", "physics_apply_impulse", "physics_apply_angular_impulse", "physics_apply_local_force",
      "physics_apply_local_impulse", "physics_apply_torque", "physics_mass_properties", "physics_draw_debug",
      "physics_test_overlap", "physics_remove_fixture", "physics_get_friction", "physics_get_density",
      "physics_get_restitution", "physics_set_friction", "physics_set_density", "physics_set_restitution",
      "physics_joint_distance_create", "physics_joint_rope_create", "physics_joint_revolute_create",
      "physics_joint_prismatic_create", "physics_joint_pulley_create", "physics_joint_wheel_create",
      "physics_joint_gear_create", "physics_joint_weld_create", "physics_joint_friction_create",
      "physics_joint_enable_motor", "physics_joint_get_value", "physics_joint_set_value", "physics_joint_delete",
      "physics_particle_create", "physics_particle_delete", "physics_particle_delete_region_circle",
      "physics_particle_delete_region_box", "physics_particle_delete_region_poly", "physics_particle_set_flags",
      "physics_particle_set_category_flags", "physics_particle_draw", "physics_particle_draw_ext",
      "physics_particle_count", "physics_particle_get_data", "physics_particle_get_data_particle",
      "physics_particle_group_begin", "physics_particle_group_circle", "physics_particle_group_box",
      "physics_particle_group_polygon", "physics_particle_group_add_point", "physics_particle_group_end",
      "physics_particle_group_join", "physics_particle_group_delete", "physics_particle_group_count",
      "physics_particle_group_get_data", "physics_particle_group_get_mass", "physics_particle_group_get_inertia",
      "physics_particle_group_get_centre_x", "physics_particle_group_get_centre_y",
      "physics_particle_group_get_vel_x", "physics_particle_group_get_vel_y", "physics_particle_group_get_ang_vel",
      "physics_particle_group_get_x", "physics_particle_group_get_y", "physics_particle_group_get_angle",
      "physics_particle_set_group_flags", "physics_particle_get_group_flags", "physics_particle_get_max_count",
      "physics_particle_get_radius", "physics_particle_get_density", "physics_particle_get_damping",
      "physics_particle_get_gravity_scale", "physics_particle_set_max_count", "physics_particle_set_radius",
      "physics_particle_set_density", "physics_particle_set_damping", "physics_particle_set_gravity_scale",
  };
  ASSERT_EQ(98, Physics_FunctionCount());
  // Has to stop the test when it fails, because the loop below indexes expected by the table's
  // count.
  ASSERT_EQ(std::size(expected), static_cast<size_t>(Physics_FunctionCount()));
  for (int32_t n = 0; n < Physics_FunctionCount(); ++n) EXPECT_STREQ(expected[n], Physics_FunctionName(n)) << n;
}

}  // namespace
