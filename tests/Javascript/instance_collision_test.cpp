// Instance bounding boxes (scaled and rotated), oriented boxes and the shape
// and instance collision tests.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "InstanceTestWorld.h"
#include "Javascript/Instance_Collision.h"

namespace {

using instancetest::InstanceWorldTest;
using instancetest::Square16;
using instancetest::TheWorld;

class CollisionTest : public InstanceWorldTest {
 protected:
  CInstance* WithSprite(float x, float y, int32_t sprite, int32_t id = 100001) {
    CInstance* i = Make(x, y, id);
    i->SetSpriteIndex(sprite);
    return i;
  }
};

// EXPECT rather than ASSERT lets one bad edge still report the other three; the label says which
// table row or step failed.
void ExpectBox(const CInstance* i, int32_t l, int32_t t, int32_t r, int32_t b, const char* what) {
  EXPECT_EQ(i->i_bbox.left, l) << what;
  EXPECT_EQ(i->i_bbox.top, t) << what;
  EXPECT_EQ(i->i_bbox.right, r) << what;
  EXPECT_EQ(i->i_bbox.bottom, b) << what;
}

// Truncation goes toward zero, so -3.2 becomes -3 where a floor would give -4. With no sprite the
// box has equal edges, and computing it leaves both the dirty and the precise bit clear.
TEST_F(CollisionTest, NoSpriteGivesTheTruncatedPosition) {
  CInstance* i = Make(10.7f, -3.2f);
  Compute_BoundingBox(i, false);
  ExpectBox(i, 10, -3, 10, -3, "no sprite");
  EXPECT_EQ(i->instanceFlags & (INSTANCE_BBOX_DIRTY | INSTANCE_PRECISE), 0u);
}

// Edges are inclusive: 16 pixels from x = 10 end at 25, and doubled they end at 41. Mirroring runs
// the same width the other way from the origin, -6 to 9. Positive angles turn anticlockwise with y
// pointing down, so 90 degrees about the top-left origin gives the same box as the vertical flip.
// At 30 degrees the width is 16cos30 + 16sin30 = 21.86, which takes the right edge from 10 to 31.
TEST_F(CollisionTest, BoundingBoxes) {
  TheWorld().sprites[0] = Square16();
  TheWorld().sprites[1] = Square16(8, 8);
  struct Case {
    const char* what;
    int32_t sprite;
    float xscale, yscale, angle;
    InstanceBBox box;
  } cases[] = {
      {"plain", 0, 1, 1, 0, {10, 10, 25, 25}},
      {"mirrored", 0, -1, 1, 0, {-6, 10, 9, 25}},
      {"flipped", 0, 1, -1, 0, {10, -6, 25, 9}},
      {"doubled", 0, 2, 2, 0, {10, 10, 41, 41}},
      {"centred", 1, 1, 1, 0, {2, 2, 17, 17}},
      {"30 degrees", 0, 1, 1, 30, {10, 2, 31, 23}},
      {"30 degrees centred", 1, 1, 1, 30, {-1, -1, 20, 20}},
      {"90 degrees", 0, 1, 1, 90, {10, -6, 25, 9}},
  };
  for (const Case& c : cases) {
    CInstance* i = WithSprite(10, 10, c.sprite);
    i->SetImageXScale(c.xscale);
    i->SetImageYScale(c.yscale);
    i->SetImageAngle(c.angle);
    Compute_BoundingBox(i, false);
    ExpectBox(i, c.box.left, c.box.top, c.box.right, c.box.bottom, c.what);
    EXPECT_EQ(i->instanceFlags & INSTANCE_BBOX_DIRTY, 0u) << c.what;
  }
}

// INT32_MIN minus one would wrap to INT32_MAX and give a box spanning the whole range. The rotated
// case and the zero-scale case are both checked.
TEST_F(CollisionTest, PositionThatIsNotANumberGivesTheLowestEdges) {
  // A saved game can bring back any bits; the inclusive edge must not wrap round.
  TheWorld().sprites[0] = Square16();
  CInstance* i = WithSprite(std::nanf(""), std::nanf(""), 0);
  i->SetImageAngle(30);
  Compute_BoundingBox(i, false);
  ExpectBox(i, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, "rotated");
  i->SetImageAngle(0);
  i->SetImageXScale(0);
  i->SetImageYScale(0);
  Compute_BoundingBox(i, false);
  ExpectBox(i, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, "no extent");
}

// A sprite's offset and box keep the end of the 32-bit range they were set
// past (sprite_set_offset, sprite_set_bbox); the box's distance from the
// origin is measured in doubles, so the instance's box lies at the nearer
// end too (the difference taken in int32 went round to the other end).
TEST_F(CollisionTest, OriginsAndBoxesAtTheEndsOfTheRangeGiveBoxesAtTheNearerEnd) {
  // Worked from position 10: an origin at INT32_MAX gives 10 + 0 - 2147483647 = -2147483637 on the
  // left, which still fits. An origin at INT32_MIN gives 2147483658, which is past the range and
  // stays at INT32_MAX.
  struct Case {
    const char* what;
    int32_t left, top, right, bottom, originX, originY;
    InstanceBBox box;
  } cases[] = {
      {"origin at the low end", 0, 0, 15, 15, INT32_MIN, INT32_MIN, {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX}},
      {"origin at the high end", 0, 0, 15, 15, INT32_MAX, INT32_MAX,
       {-2147483637, -2147483637, -2147483622, -2147483622}},
      {"box from the low end", INT32_MIN, INT32_MIN, 15, 15, 8, 8, {-2147483646, -2147483646, 17, 17}},
      {"box at the high end", INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, -1, -1,
       {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX}},
  };
  for (const Case& c : cases) {
    InstanceSpriteInfo s = Square16(c.originX, c.originY);
    s.bboxLeft = c.left;
    s.bboxTop = c.top;
    s.bboxRight = c.right;
    s.bboxBottom = c.bottom;
    TheWorld().sprites[0] = s;
    CInstance* i = WithSprite(10, 10, 0);
    Compute_BoundingBox(i, false);
    ExpectBox(i, c.box.left, c.box.top, c.box.right, c.box.bottom, c.what);
  }
}

// The far edge is rounded first and then made inclusive: 10.5 + 16 = 26.5 rounds to 26, giving 25,
// while 11.5 + 16 = 27.5 rounds to 28, giving 27. Rounding 10.5 + 15 directly would give 26
// instead.
TEST_F(CollisionTest, RoundingFollowsTheGameOption) {
  TheWorld().sprites[0] = Square16();
  CInstance* i = WithSprite(10.5f, 11.5f, 0);
  Compute_BoundingBox(i, false);
  ExpectBox(i, 10, 12, 25, 27, "halves to even");
  g_InstanceOptions.truncatePositions = true;
  // Nothing on the instance changed since the last call, so this also relies on
  // Compute_BoundingBox recalculating when the box is not marked dirty.
  Compute_BoundingBox(i, false);
  ExpectBox(i, 10, 11, 25, 26, "truncated");
}

// The inclusive box 10 to 25 covers the span from 10 up to but not including 26, so 25.9 hits and
// 26 misses. The point is not rounded first, or 9.9 would become 10 and hit.
TEST_F(CollisionTest, PointTestIsHalfOpen) {
  TheWorld().sprites[0] = Square16();
  CInstance* i = WithSprite(10, 10, 0);
  struct Case {
    float x, y;
    bool hit;
  } cases[] = {{10, 10, true}, {25, 25, true}, {25.9f, 20, true}, {26, 20, false}, {9.9f, 20, false}, {20, 26, false}};
  for (const Case& c : cases) EXPECT_EQ(i->CollisionPoint(false, c.x, c.y), c.hit) << c.x << "," << c.y;
  // (12, 12) lies inside the box, so the destroyed flag alone turns the answer to false.
  i->instanceFlags |= INSTANCE_DESTROYED;
  EXPECT_FALSE(i->CollisionPoint(false, 12, 12));
}

TEST_F(CollisionTest, OrientedBoxesThatTouchAreApart) {
  OrientedBox a = OrientedBox_FromRect(0, 0, 10, 10);
  OrientedBox touching = OrientedBox_FromRect(10, 0, 20, 10);
  OrientedBox overlapping = OrientedBox_FromRect(9.5, 0, 20, 10);
  EXPECT_FALSE(OrientedBox_Overlaps(&a, &touching));
  EXPECT_TRUE(OrientedBox_Overlaps(&a, &overlapping));
  EXPECT_TRUE(OrientedBox_ContainsPoint(&a, 5, 5));
  EXPECT_FALSE(OrientedBox_ContainsPoint(&a, 10, 5));
  EXPECT_TRUE(OrientedBox_OverlapsSegment(&a, -5, -5, 15, 15));
  EXPECT_FALSE(OrientedBox_OverlapsSegment(&a, 12, -5, 30, 15));
  // The ellipse is given by centre and radii: from x = 15 a radius of 6 reaches 9, inside the box,
  // while a radius of 5 just touches the edge at 10 and counts as apart.
  EXPECT_TRUE(OrientedBox_OverlapsEllipse(&a, 15, 5, 6, 2));
  EXPECT_FALSE(OrientedBox_OverlapsEllipse(&a, 15, 5, 5, 2));
}

TEST_F(CollisionTest, RotatedBoxSpritesUseTheOrientedBox) {
  InstanceSpriteInfo s = Square16(8, 8);
  s.rotatedBox = true;
  TheWorld().sprites[0] = s;
  CInstance* i = WithSprite(100, 100, 0);
  i->SetImageAngle(45);
  // The corner of the axis-aligned box lies outside the rotated square.
  EXPECT_FALSE(i->CollisionPoint(false, 89.5f, 89.5f));
  // The turned square reaches 8 * sqrt(2) = 11.31 from its centre along each axis, so a point 11
  // above the centre is still inside.
  EXPECT_TRUE(i->CollisionPoint(false, 100, 89));
  EXPECT_FALSE(i->CollisionRectangle(false, 88, 88, 91, 91));
  EXPECT_TRUE(i->CollisionRectangle(false, 95, 95, 105, 105));
  EXPECT_TRUE(i->CollisionLine(false, 80, 100, 120, 100));
  // This segment crosses the corner of the axis-aligned box at (90, 90), but there |dx| + |dy| is
  // 20, well beyond the diamond's 11.31.
  EXPECT_FALSE(i->CollisionLine(false, 88, 92, 92, 88));
}

TEST_F(CollisionTest, EllipseAndLineTests) {
  TheWorld().sprites[0] = Square16();
  CInstance* i = WithSprite(10, 10, 0);  // box (10, 10, 25, 25)
  // An ellipse whose bounding rectangle overlaps only the box's corner region.
  EXPECT_FALSE(i->CollisionEllipse(false, 0, 0, 11, 11));
  EXPECT_TRUE(i->CollisionEllipse(false, 0, 0, 24, 24));
  EXPECT_TRUE(i->CollisionEllipse(false, 15, 0, 20, 30));
  // Degenerate in x after rounding: decided as a rectangle.
  EXPECT_TRUE(i->CollisionEllipse(false, 12.2f, 0, 12.4f, 30));
  EXPECT_TRUE(i->CollisionLine(false, 0, 0, 30, 30));
  EXPECT_FALSE(i->CollisionLine(false, 0, 20, 20, 40));  // passes below-left of the box
  EXPECT_TRUE(i->CollisionLine(false, 12, 0, 12, 40));   // vertical through the box
}

// The rectangle gives centre (5, 2) and halves 5 and 2. (10, 2) scores exactly 1 and counts as
// inside; (10, 4) scores 1 + 1 = 2 and is out. The flat rectangle has a half-height of zero, which
// must not spoil the division: points on its row can hit, others miss.
TEST_F(CollisionTest, EllipseContainsPointUsesIntegerHalves) {
  InstanceBBox r = {0, 0, 10, 4};
  EXPECT_TRUE(EllipseContainsPoint(&r, 5, 2));
  EXPECT_TRUE(EllipseContainsPoint(&r, 10, 2));
  EXPECT_FALSE(EllipseContainsPoint(&r, 10, 4));
  InstanceBBox flat = {0, 3, 10, 3};
  EXPECT_TRUE(EllipseContainsPoint(&flat, 5, 3));
  EXPECT_FALSE(EllipseContainsPoint(&flat, 5, 4));
}

TEST_F(CollisionTest, InstanceAgainstInstance) {
  TheWorld().sprites[0] = Square16();
  InstanceSpriteInfo rotated = Square16(8, 8);
  rotated.rotatedBox = true;
  TheWorld().sprites[1] = rotated;
  CInstance* a = WithSprite(0, 0, 0, 100001);
  CInstance* b = WithSprite(15, 15, 0, 100002);
  CInstance* c = WithSprite(16, 0, 0, 100003);
  EXPECT_TRUE(Collision_Instance(a, b, false));   // share the pixel (15, 15)
  EXPECT_FALSE(Collision_Instance(a, c, false));  // side by side
  EXPECT_FALSE(Collision_Instance(a, a, false));

  // Two diamonds whose axis-aligned boxes overlap but whose shapes do not.
  CInstance* d = WithSprite(100, 100, 1, 100004);
  // The centres are 28.28 apart along the diagonal, more than the two half-widths of 8 + 8, so
  // that axis separates the squares. Moving e to (110, 100) cuts the distance on it to 7.07.
  CInstance* e = WithSprite(120, 120, 1, 100005);
  d->SetImageAngle(45);
  e->SetImageAngle(45);
  EXPECT_FALSE(Collision_Instance(d, e, false));
  e->SetPosition(110, 100);
  EXPECT_TRUE(Collision_Instance(d, e, false));
  // The boxes of a and b still share their pixel; the flag on either side of the pair is enough to
  // rule out a collision.
  b->instanceFlags |= INSTANCE_DESTROYED;
  EXPECT_FALSE(Collision_Instance(a, b, false));
}

TEST_F(CollisionTest, PreciseStepOnlyWhenAskedAndTheMaskHasPixels) {
  InstanceSpriteInfo s = Square16();
  s.preciseMask = true;
  TheWorld().sprites[0] = s;
  TheWorld().sprites[1] = Square16();
  CInstance* i = WithSprite(10.5f, 20.5f, 0);
  EXPECT_TRUE(i->CollisionPoint(false, 12.5f, 22.5f));
  EXPECT_EQ(TheWorld().preciseCalls, 0);
  // The box contains the point, so the miss comes from the world's per-pixel answer, which is
  // still false here.
  EXPECT_FALSE(i->CollisionPoint(true, 12.5f, 22.5f));
  ASSERT_EQ(TheWorld().preciseCalls, 1);
  // Positions and the point are rounded, halves to even.
  EXPECT_EQ(TheWorld().preciseArgs[0], 10);
  EXPECT_EQ(TheWorld().preciseArgs[1], 20);
  EXPECT_EQ(TheWorld().preciseArgs[2], 12);
  EXPECT_EQ(TheWorld().preciseArgs[3], 22);
  TheWorld().preciseAnswer = true;
  EXPECT_TRUE(i->CollisionPoint(true, 12.5f, 22.5f));
  // The precise bit follows the sprite: set while its sprite has per-pixel masks, cleared again
  // after the switch to sprite 1 below.
  EXPECT_NE(i->instanceFlags & INSTANCE_PRECISE, 0u);
  i->SetSpriteIndex(1);  // no per-pixel masks: the box decides
  TheWorld().preciseAnswer = false;
  EXPECT_TRUE(i->CollisionPoint(true, 12.5f, 22.5f));
  // Still two calls, both made with sprite 0, so the last hit never consulted the mask.
  EXPECT_EQ(TheWorld().preciseCalls, 2);
  EXPECT_EQ(i->instanceFlags & INSTANCE_PRECISE, 0u);
}

// No test step calls Compute_BoundingBox here. SetPosition leaves the stored box stale, and the
// point test has to refresh it before deciding; with the old box, (5, 5) would still hit.
TEST_F(CollisionTest, TestsRecomputeADirtyBox) {
  TheWorld().sprites[0] = Square16();
  CInstance* i = WithSprite(0, 0, 0);
  EXPECT_TRUE(i->CollisionPoint(false, 5, 5));
  i->SetPosition(100, 100);
  EXPECT_FALSE(i->CollisionPoint(false, 5, 5));
  EXPECT_TRUE(i->CollisionPoint(false, 105, 105));
}

}  // namespace
