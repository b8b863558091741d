// The motion commands: snapping with halves to even, wrapping by the room
// and the sprite's size, heading towards a point, moving to contact and out
// of overlap, and the simple and advanced bounces against walls and corners.
#include <cmath>
#include <limits>

#include "Run/CommandTestSupport.h"

namespace {

using namespace commandtest;

class CommandMotionTest : public CommandFixture {
 protected:
  void SetUp() override {
    CommandFixture::SetUp();
    Start(true);
  }
  // A solid column of walls at x from y0 to y1 (inclusive), 8 pixels apart.
  void Column(float x, float y0, float y1) {
    for (float y = y0; y <= y1; y += 8) Make(oWall, x, y);
  }
  void Row(float y, float x0, float x1) {
    for (float x = x0; x <= x1; x += 8) Make(oWall, x, y);
  }
};

TEST_F(CommandMotionTest, SnapRoundsHalvesToEven) {
  const struct {
    float x, hsnap, expected;
  } cases[] = {
      {24, 16, 32}, {8, 16, 0}, {40, 16, 32}, {-24, 16, -32}, {25, 16, 32}, {24, 0, 24}, {24, -16, 24}, {7.5f, 5, 10},
  };
  CInstance* i = Make(oLoner, 0, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " by " << c.hsnap);
    i->SetPosition(c.x, c.x);
    Command_MoveSnap(i, c.hsnap, c.hsnap);
    EXPECT_FLOAT_EQ(c.expected, i->i_x);
    EXPECT_FLOAT_EQ(c.expected, i->i_y);
  }
  Command_MoveSnap(nullptr, 16, 16);
}

TEST_F(CommandMotionTest, WrapAddsTheRoomAndTheSpriteSize) {
  // The room is 640 x 480, the box sprite 8 x 8.
  const struct {
    int32_t object;
    float x, y, hspeed, vspeed, xscale;
    bool horizontal, vertical;
    float ex, ey;
  } cases[] = {
      {oLoner, -3, 10, -2, 0, 1, true, false, 645, 10},
      {oLoner, 640, 10, 2, 0, 1, true, false, -8, 10},
      {oLoner, 639, 10, 2, 0, 1, true, false, 639, 10},
      {oLoner, -3, 10, 2, 0, 1, true, false, -3, 10},   // moving right: no wrap on the left
      {oLoner, -3, -1, -2, -1, 1, false, true, -3, 487},
      {oLoner, 10, 480, 0, 1, 1, true, true, 10, -8},
      {oLoner, -3, 10, -2, 0, 2, true, false, 653, 10},  // scaled sprite: 16 wide
      {oBare, -3, 10, -2, 0, 1, true, false, 637, 10},   // no sprite: no size
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    CInstance* i = Make(c.object, c.x, c.y);
    i->SetImageXScale(c.xscale);
    i->SetHSpeed(c.hspeed);
    i->SetVSpeed(c.vspeed);
    Command_MoveWrap(i, c.horizontal, c.vertical);
    EXPECT_FLOAT_EQ(c.ex, i->i_x);
    EXPECT_FLOAT_EQ(c.ey, i->i_y);
  }
}

TEST_F(CommandMotionTest, TowardsAPointSetsDirectionThenSpeed) {
  CInstance* i = Make(oLoner, 0, 0);
  Command_MoveTowardsPoint(i, 3, -4, 10);
  EXPECT_NEAR(6.0f, i->i_hspeed, 1e-4);
  EXPECT_NEAR(-8.0f, i->i_vspeed, 1e-4);
  EXPECT_NEAR(53.130f, i->i_direction, 1e-2);
  EXPECT_FLOAT_EQ(10.0f, i->i_speed);
  EXPECT_FLOAT_EQ(0.0f, i->i_x);  // only the motion changes
}

TEST_F(CommandMotionTest, ContactStopsOnTheLastFreePlace) {
  Make(oWall, 100, 0);    // x 100..107
  Make(oWall, 0, -50);    // y -50..-43
  Make(oLoner, 40, 200);  // not solid
  const struct {
    const char* what;
    float x, y;
    bool all;
    float direction, maximum;
    float ex, ey;
  } cases[] = {
      {"to the wall", 0, 0, false, 0, -1, 92, 0},
      {"at most 10", 0, 0, false, 0, 10, 10, 0},
      {"10.5 rounds to 10", 0, 0, false, 0, 10.5f, 10, 0},
      {"11.5 rounds to 12", 0, 0, false, 0, 11.5f, 12, 0},
      {"starting inside", 98, 0, false, 0, -1, 98, 0},
      {"upwards", 0, 0, false, 90, -1, 0, -42},
      {"past a non-solid one", 0, 200, false, 0, 50, 50, 200},
      {"stopped by it with all", 0, 200, true, 0, 50, 32, 200},
      {"nothing in the way: 1000 steps", 0, 300, false, 180, 0, -1000, 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CInstance* i = Make(oLoner, c.x, c.y);
    Command_MoveContact(i, c.all, c.direction, c.maximum);
    EXPECT_NEAR(c.ex, i->i_x, 1e-3);
    EXPECT_NEAR(c.ey, i->i_y, 1e-3);
    i->instanceFlags |= INSTANCE_DESTROYED;
  }
}

TEST_F(CommandMotionTest, OutsideStepsUntilFreeAndSaysWhether) {
  Make(oWall, 100, 0);
  Make(oLoner, 0, 100);
  const struct {
    const char* what;
    float x, y;
    bool all;
    float direction, maximum;
    float ex;
    bool free;
  } cases[] = {
      {"out to the left", 98, 0, false, 180, -1, 92, true},
      {"not far enough", 98, 0, false, 180, 2, 96, false},
      {"already free", 50, 0, false, 180, -1, 50, true},
      {"free of solids, not of all", 4, 100, true, 0, -1, 8, true},
      {"already free of solids", 4, 100, false, 0, -1, 4, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CInstance* i = Make(oLoner, c.x, c.y);
    EXPECT_EQ(c.free, Command_MoveOutside(i, c.all, c.direction, c.maximum));
    EXPECT_NEAR(c.ex, i->i_x, 1e-3);
    i->instanceFlags |= INSTANCE_DESTROYED;
  }
}

// A direction that is no number, infinite or too large for radians makes no
// step (the instance keeps its place, the answer is the test where it
// stands), and a walk out whose unit steps no longer move the position ends
// there: neither runs on through the largest step counts.
TEST_F(CommandMotionTest, OutsideAndContactMakeNoStepWithoutADirectionOrMovement) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::nanf("");
  const float far = 33554432.0f;  // 2^25: a unit step leaves x as it is
  Make(oWall, 100, 0);
  Make(oWall, far, 0);
  const struct {
    const char* what;
    float x;
    float direction, maximum;
  } cases[] = {
      {"NaN direction inside a wall", 100, nan, inf},
      {"infinite direction inside a wall", 100, inf, 2147483648.0f},
      {"direction past radians inside a wall", 100, 3e38f, inf},
      {"steps that do not move, inside a far wall", far, 0, inf},
      {"NaN direction, free", 50, nan, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool all : {false, true}) {
      CInstance* i = Make(oLoner, c.x, 0);
      EXPECT_EQ(c.x == 50, Command_MoveOutside(i, all, c.direction, c.maximum));
      EXPECT_FLOAT_EQ(c.x, i->i_x);
      EXPECT_FLOAT_EQ(0.0f, i->i_y);
      i->instanceFlags |= INSTANCE_DESTROYED;
      if (std::isfinite(c.direction) && c.direction < 1e30f) continue;
      i = Make(oLoner, 50, 0);
      Command_MoveContact(i, all, c.direction, c.maximum);
      EXPECT_FLOAT_EQ(50.0f, i->i_x);
      EXPECT_FLOAT_EQ(0.0f, i->i_y);
      i->instanceFlags |= INSTANCE_DESTROYED;
    }
  }
}

TEST_F(CommandMotionTest, SimpleBounceReversesTheBlockedComponents) {
  Column(100, 0, 96);  // x 100..107, y 0..103
  Row(200, 0, 96);     // a floor at y 200
  Column(300, 200, 296);
  Row(300, 200, 296);  // with the column, a corner at (300, 300)
  Make(oWall, 400, 400);  // a lone block
  const struct {
    const char* what;
    float x, y, hspeed, vspeed;
    float eh, ev;
  } cases[] = {
      {"against the vertical wall", 90, 20, 4, 4, -4, 4},
      {"onto the floor", 20, 190, 4, 4, 4, -4},
      {"into the corner", 290, 290, 4, 4, -4, -4},
      {"onto the block's corner only", 390, 390, 4, 4, -4, -4},
      {"nothing in the way", 500, 20, 4, 4, 4, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CInstance* i = Make(oLoner, c.x, c.y);
    i->SetHSpeed(c.hspeed);
    i->SetVSpeed(c.vspeed);
    Command_MoveBounce(i, false, false);
    EXPECT_NEAR(c.eh, i->i_hspeed, 1e-4);
    EXPECT_NEAR(c.ev, i->i_vspeed, 1e-4);
    i->instanceFlags |= INSTANCE_DESTROYED;
  }
  // Starting inside a wall: back to the previous place first.
  CInstance* i = Make(oLoner, 98, 20);
  i->i_xprevious = 80;
  i->i_yprevious = 20;
  i->SetHSpeed(4);
  Command_MoveBounce(i, false, false);
  EXPECT_FLOAT_EQ(80.0f, i->i_x);
  EXPECT_FLOAT_EQ(4.0f, i->i_hspeed);  // from 80, the next step is free
}

TEST_F(CommandMotionTest, AdvancedBounceSearchesBothWaysInStepsOfTen) {
  Column(100, -200, 200);
  CInstance* free = Make(oLoner, 0, 0);
  free->SetDirection(33);
  free->SetSpeed(4);
  Command_MoveBounce(free, true, false);
  EXPECT_FLOAT_EQ(33.0f, free->i_direction);  // both neighbours free, no contact
  CInstance* i = Make(oLoner, 90, 20);
  i->SetDirection(0);
  i->SetSpeed(4);
  Command_MoveBounce(i, true, false);
  // The first free directions are -60 and +60: the bounce heads back.
  EXPECT_NEAR(180.0f, i->i_direction, 1e-3);
  EXPECT_NEAR(-4.0f, i->i_hspeed, 1e-3);
  // With all, a non-solid neighbour counts as well.
  CInstance* j = Make(oLoner, 300, 20);
  Make(oLoner, 310, 20);
  j->SetDirection(0);
  j->SetSpeed(4);
  Command_MoveBounce(j, true, false);
  EXPECT_FLOAT_EQ(0.0f, j->i_direction);
  Command_MoveBounce(j, true, true);
  EXPECT_NEAR(180.0f, j->i_direction, 1e-3);
}

}  // namespace
