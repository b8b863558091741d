// Collision masks and the per-pixel tests: generated masks of every kind,
// tolerance, shared masks, and sprite against sprite, point, rectangle,
// ellipse and line.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Sprite/Sprite_Class.h"

namespace {

// A sprite of one or more frames drawn as rows of '#' (opaque white) and '.'
// (transparent), with masks made from the pixels.
std::unique_ptr<CSprite> FromRows(const std::vector<std::vector<std::string>>& frames, int32_t xo = 0,
                                  int32_t yo = 0) {
  // The size is read from the first row of the first frame, so there must be at least one frame
  // with at least one row, and the rest must match it: a shorter row would be indexed past its end
  // below.
  const int32_t w = int32_t(frames[0][0].size()), h = int32_t(frames[0].size());
  const int32_t n = int32_t(frames.size());
  std::vector<uint8_t> rgba(size_t(w * n * h) * 4, 0);
  // Frames lie side by side in one strip w * n pixels wide, so a row of the strip runs through
  // every frame before the next row begins. With two frames 4 wide, pixel (0, 1) of frame 1 is
  // strip pixel 1 * 8 + 4 = 12, which is bytes 48 to 51.
  for (int32_t f = 0; f < n; ++f)
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        if (frames[size_t(f)][size_t(y)][size_t(x)] == '#')
          for (int k = 0; k < 4; ++k) rgba[(size_t(y) * size_t(w * n) + size_t(f * w + x)) * 4 + size_t(k)] = 255;
  auto s = std::make_unique<CSprite>();
  // EXPECT rather than ASSERT, here and below, because an ASSERT returns without a value and so
  // cannot stand in a function that returns the sprite.
  EXPECT_TRUE(s->LoadFromPixels(rgba.data(), w * n, h, n, true, false, false, xo, yo, true));
  s->transparent = true;
  s->CreateMasks();
  EXPECT_TRUE(s->masksReady);
  return s;
}

// The one frame is h copies of a row of w '#' characters, so no pixel is left clear.
std::unique_ptr<CSprite> Solid(int32_t w, int32_t h, int32_t xo = 0, int32_t yo = 0) {
  return FromRows({std::vector<std::string>(size_t(h), std::string(size_t(w), '#'))}, xo, yo);
}

// Writes a mask as text, each row closed by '/', so that a whole mask compares with one literal
// and a failure prints as a picture. The index must be below the sprite's mask count; it is not
// checked here.
std::string MaskRows(const CSprite& s, int32_t mask) {
  std::string out;
  for (int32_t y = 0; y < s.height; ++y) {
    for (int32_t x = 0; x < s.width; ++x) out += s.masks[mask].data[y * s.width + x] ? '#' : '.';
    out += '/';
  }
  return out;
}

// Mode 1 makes the box the whole frame, which leaves the four box arguments without effect. The
// masks are read as y * 10 + x, and each call builds the masks anew over those of the call before.
TEST(SpriteMaskTest, EllipseAndDiamondMasksOfATenByTenBox) {
  auto s = Solid(10, 10);
  s->SetCollisionMask(true, 1, 0, 0, 0, 0, MASK_ELLIPSE, 0);
  EXPECT_EQ(0, s->masks[0].data[0]);       // (0, 0)
  EXPECT_EQ(1, s->masks[0].data[4]);       // (4, 0)
  EXPECT_EQ(1, s->masks[0].data[4 * 10]);  // (0, 4)
  EXPECT_EQ(1, s->masks[0].data[4 * 10 + 4]);
  s->SetCollisionMask(true, 1, 0, 0, 0, 0, MASK_DIAMOND, 0);
  EXPECT_EQ(1, s->masks[0].data[4 * 10]);  // (0, 4): 4 / 4.5 < 1
  EXPECT_EQ(0, s->masks[0].data[0]);
  EXPECT_EQ(0, s->masks[0].data[1 * 10 + 1]);  // 3.5/4.5 * 2 > 1
  // In mode 2 the four numbers are left, top, right and bottom, both ends included: 2, 3, 4, 5
  // sets columns 2 to 4 of rows 3 to 5, three pixels each way.
  s->SetCollisionMask(true, 2, 2, 3, 4, 5, MASK_RECTANGLE, 0);
  EXPECT_EQ("........../........../........../..###...../..###...../..###...../........../........../........../"
            "........../",
            MaskRows(*s, 0));
  s->SetCollisionMask(true, 5, 0, 0, 0, 0, 7, 0);  // an unknown kind leaves the mask clear
  EXPECT_EQ(std::string(10, '.') + "/", MaskRows(*s, 0).substr(0, 11));
}

TEST(SpriteMaskTest, ManualBoxesAreClampedToTheFrame) {
  auto s = Solid(10, 6);
  // Each side is out of range: -5 and -1 rise to 0, 99 falls to the last column 9 and 6 to the
  // last row 5. The bottom is just one too large, which catches a clamp to the height instead of
  // height - 1.
  s->SetCollisionMask(true, 2, -5, -1, 99, 6, MASK_RECTANGLE, 0);
  EXPECT_EQ(0, s->bbox[0]);
  EXPECT_EQ(0, s->bbox[1]);
  EXPECT_EQ(9, s->bbox[2]);
  EXPECT_EQ(5, s->bbox[3]);
}

TEST(SpriteMaskTest, AlphaTolerance) {
  // One pixel per alpha level 0, 1, 128, 255.
  const uint8_t alpha[4] = {0, 1, 128, 255};
  // All bytes start at 255, and just the fourth byte of each pixel, its alpha, is replaced, so the
  // four pixels differ in nothing else.
  std::vector<uint8_t> rgba(16, 255);
  for (int i = 0; i < 4; ++i) rgba[size_t(i) * 4 + 3] = alpha[i];
  struct Case {
    uint32_t tolerance;
    const char* mask;
  } cases[] = {{0, ".###/"}, {1, "..##/"}, {128, "...#/"}, {255, "..../"}};
  for (const Case& c : cases) {
    CSprite s;
    ASSERT_TRUE(s.LoadFromPixels(rgba.data(), 4, 1, 1, true, false, false, 0, 0, true));
    // The tolerance travels in the top byte of a colour word. A pixel is solid when its alpha is
    // strictly greater: at tolerance 128 the pixel of alpha 128 is clear and the one of 255 is
    // solid. The shift is done unsigned, since 128 << 24 does not fit a signed 32-bit integer.
    s.SetCollisionMask(true, 1, 0, 0, 0, 0, MASK_PRECISE, c.tolerance << 24);
    EXPECT_EQ(c.mask, MaskRows(s, 0)) << "tolerance " << c.tolerance;
  }
  // The automatic box follows the tolerance; 255 leaves no pixel: (0, 0, 0, 0).
  CSprite s;
  ASSERT_TRUE(s.LoadFromPixels(rgba.data(), 4, 1, 1, true, false, false, 0, 0, true));
  // Mode 0 fits the box to the solid pixels. At 128 that is column 3 alone, so the left side moves
  // to 3.
  s.SetCollisionMask(true, 0, 0, 0, 0, 0, MASK_PRECISE, 128u << 24);
  EXPECT_EQ(3, s.bbox[0]);
  s.SetCollisionMask(true, 0, 0, 0, 0, 0, MASK_PRECISE, 255u << 24);
  EXPECT_EQ(0, s.bbox[0]);
  EXPECT_EQ(0, s.bbox[2]);
}

TEST(SpriteMaskTest, SharedMasksJoinEveryFrameWithTheFirst) {
  auto s = FromRows({{"#.", ".."}, {"..", ".#"}, {"..", "#."}});
  // With the first argument false, a later frame's mask is its own pixels together with those of
  // frame 0, not of every frame: mask 1 has (0, 0) from frame 0 and its own (1, 1), but not the
  // (0, 1) of frame 2.
  s->SetCollisionMask(false, 1, 0, 0, 0, 0, MASK_PRECISE, 0);
  EXPECT_EQ("#./../", MaskRows(*s, 0));
  EXPECT_EQ("#./.#/", MaskRows(*s, 1));
  EXPECT_EQ("#./#./", MaskRows(*s, 2));
  // Going back to separate masks must start again from the pixels; clearing or adding to the
  // joined masks could not tell which pixels came from frame 0.
  s->SetCollisionMask(true, 1, 0, 0, 0, 0, MASK_PRECISE, 0);
  EXPECT_EQ("../.#/", MaskRows(*s, 1));
}

TEST(SpriteMaskTest, BoundsByModeAndTheOpaquePixels) {
  auto s = FromRows({{"....", ".#..", "...."}, {"....", "....", "..#."}});
  // The automatic box is one for all frames: (1, 1) in frame 0 and (2, 2) in frame 1 give 1, 1, 2,
  // 2, though neither frame fills it alone.
  EXPECT_EQ(1, s->bbox[0]);
  EXPECT_EQ(1, s->bbox[1]);
  EXPECT_EQ(2, s->bbox[2]);
  EXPECT_EQ(2, s->bbox[3]);
  s->SetBBoxMode(1);
  EXPECT_EQ(3, s->bbox[2]);
  s->SetBBox(0, 0, 1, 1);  // ignored outside the manual mode
  EXPECT_EQ(3, s->bbox[2]);
  s->SetBBoxMode(2);
  s->SetBBox(0, 0, 1, 1);
  EXPECT_EQ(1, s->bbox[2]);
}

// One sprite as it stands in the room. The pointer is borrowed, so the unique_ptr it came from
// must outlive it.
struct Placed {
  CSprite* sprite;
  int32_t x, y;
  float xs, ys, angle;
  // Room bounds as left, top, right, bottom, both ends included. They are written by hand in each
  // test and not worked out from position, scale or angle, so a changed placement needs a changed
  // box.
  int32_t box[4];
};

bool Hit(const Placed& a, const Placed& b, int32_t frameA = 0, int32_t frameB = 0) {
  return PreciseCollision(a.sprite, frameA, a.box, a.x, a.y, a.xs, a.ys, a.angle, b.sprite, frameB, b.box, b.x, b.y,
                          b.xs, b.ys, b.angle);
}

TEST(SpriteMaskTest, SpritesTouchingAtOneColumnCollide) {
  auto right = FromRows({{"...#", "...#"}});  // solid in its last column
  auto left = FromRows({{"#...", "#..."}});   // solid in its first column
  struct Case {
    int32_t x;
    bool hit;
  } cases[] = {{3, true}, {4, false}, {2, false}, {0, false}};
  for (const Case& c : cases) {
    // The solid columns lie at room column 3 for a and at c.x for b. At 4 they are neighbours and
    // the boxes do not meet; at 2 and 0 the boxes overlap but the solid pixels do not, so the
    // masks must decide.
    Placed a{right.get(), 0, 0, 1, 1, 0, {0, 0, 3, 1}};
    Placed b{left.get(), c.x, 0, 1, 1, 0, {c.x, 0, c.x + 3, 1}};
    EXPECT_EQ(c.hit, Hit(a, b)) << "x " << c.x;
    // The answer may not depend on which sprite is given first, so each pair is tried both ways.
    EXPECT_EQ(c.hit, Hit(b, a)) << "x " << c.x;
  }
}

TEST(SpriteMaskTest, ZeroScaleNeverCollides) {
  auto s = Solid(4, 4);
  Placed a{s.get(), 0, 0, 1, 1, 0, {0, 0, 3, 3}};
  // Negative zero equals zero but divides to minus infinity, so it is tried as well. The boxes
  // overlap and both sprites are solid, which leaves the scale as the sole reason for a miss, on
  // either axis and in either argument place.
  for (float zero : {0.0f, -0.0f}) {
    Placed b{s.get(), 1, 1, zero, 1, 0, {0, 0, 5, 5}};
    EXPECT_FALSE(Hit(a, b));
    Placed c{s.get(), 1, 1, 1, zero, 0, {0, 0, 5, 5}};
    EXPECT_FALSE(Hit(c, a));
  }
}

TEST(SpriteMaskTest, MirroredSpriteCoversTheReflectedPixels) {
  auto line = FromRows({{"#..#.."}});  // frame columns 0 and 3
  auto dot = Solid(1, 1);
  // x scale -1 at x 10: room column 9 - n shows frame column n.
  for (int32_t x = 2; x <= 12; ++x) {
    // Six columns mirrored at x 10 cover room columns 9 down to 4. Frame columns 0 and 3 land on 9
    // and 6, and the dot sweeps past both ends to show that nothing else is hit.
    Placed a{line.get(), 10, 0, -1, 1, 0, {4, 0, 10, 0}};
    Placed b{dot.get(), x, 0, 1, 1, 0, {x, 0, x, 0}};
    EXPECT_EQ(x == 9 || x == 6, Hit(a, b)) << "x " << x;
  }
}

TEST(SpriteMaskTest, SpritesWithoutMasksCountTheirWholeFrame) {
  auto bare = Solid(4, 4);
  // Freeing the masks leaves the size, and the frame then acts as a solid 4 x 4 block: the dot
  // hits at x 0 to 3 and misses at -1 and 4.
  bare->FreeMasks();
  auto dot = Solid(1, 1);
  for (int32_t x = -1; x <= 4; ++x) {
    Placed a{bare.get(), 0, 0, 1, 1, 0, {0, 0, 3, 3}};
    Placed b{dot.get(), x, 2, 1, 1, 0, {x, 2, x, 2}};
    EXPECT_EQ(x >= 0 && x <= 3, Hit(a, b)) << "x " << x;
  }
}

TEST(SpriteMaskTest, RotatedSpriteTurnsCounterClockwise) {
  auto bar = FromRows({{"####"}});
  auto dot = Solid(1, 1);
  struct Case {
    int32_t x, y;
    bool hit;
  } cases[] = {{10, 10, true}, {10, 7, true}, {10, 6, false}, {11, 8, false}, {9, 8, false}, {13, 10, false}};
  for (const Case& c : cases) {
    // Room y grows downwards, so a counter-clockwise quarter turn sends frame column n to row 10 -
    // n: the bar covers (10, 10) up to (10, 7). The case (13, 10) is where its end would lie
    // unturned. The box is wider than the bar, so near misses are settled by pixels.
    Placed a{bar.get(), 10, 10, 1, 1, 90, {5, 5, 15, 15}};
    Placed b{dot.get(), c.x, c.y, 1, 1, 0, {c.x, c.y, c.x, c.y}};
    EXPECT_EQ(c.hit, Hit(a, b)) << c.x << "," << c.y;
  }
}

TEST(SpriteMaskTest, ShapeTests) {
  // Solid only at frame pixel (5, 3) of a 10 x 10 frame placed at (0, 0).
  std::vector<std::string> rows(10, std::string(10, '.'));
  rows[3][5] = '#';
  auto s = FromRows({rows});
  const int32_t box[4] = {0, 0, 9, 9};
  // The diagonal from (2, 0) to (8, 6) passes through (5, 3) exactly, while the steep line is at x
  // 5.33 on row 3 and counts as column 5. The thin ellipses are two columns wide and solid on the
  // left one, so 5 to 6 hits and 4 to 5 misses.
  struct Case {
    const char* what;
    int shape;  // 0 point, 1 rectangle, 2 ellipse, 3 line
    // Point cases use x1 and y1 alone and leave the second pair at 0.
    int32_t x1, y1, x2, y2;
    float angle;
    bool hit;
  } cases[] = {
      {"point on", 0, 5, 3, 0, 0, 0, true},
      {"point off", 0, 4, 3, 0, 0, 0, false},
      {"point, angle below the threshold", 0, 5, 3, 0, 0, 0.00005f, true},
      {"rectangle over", 1, 4, 2, 6, 4, 0, true},
      {"rectangle beside", 1, 6, 0, 9, 9, 0, false},
      {"thin ellipse on the centre column", 2, 5, 0, 6, 8, 0, true},
      {"thin ellipse off the centre column", 2, 4, 0, 5, 8, 0, false},
      {"horizontal line", 3, 2, 3, 8, 3, 0, true},
      {"horizontal line reversed", 3, 8, 3, 2, 3, 0, true},
      {"horizontal line above", 3, 8, 2, 2, 2, 0, false},
      {"diagonal line", 3, 2, 0, 8, 6, 0, true},
      {"diagonal line reversed", 3, 8, 6, 2, 0, 0, true},
      {"steep line", 3, 5, 0, 6, 9, 0, true},
      {"steep line reversed", 3, 6, 9, 5, 0, 0, true},
  };
  for (const Case& c : cases) {
    bool got = false;
    switch (c.shape) {
      case 0: got = s->PointCollision(0, 0, 0, c.x1, c.y1, 1, 1, c.angle); break;
      case 1: got = s->RectangleCollision(0, box, 0, 0, c.x1, c.y1, c.x2, c.y2, 1, 1, c.angle); break;
      case 2: got = s->EllipseCollision(0, box, 0, 0, c.x1, c.y1, c.x2, c.y2, 1, 1, c.angle); break;
      default: got = s->LineCollision(0, box, 0, 0, c.x1, c.y1, c.x2, c.y2, 1, 1, c.angle); break;
    }
    EXPECT_EQ(c.hit, got) << c.what;
  }
  // Without masks every shape test leaves the answer to the bounding boxes.
  s->FreeMasks();
  // With masks both calls would miss, since (0, 0) and row 9 are clear; true here shows that no
  // pixel was looked at.
  EXPECT_TRUE(s->PointCollision(0, 0, 0, 0, 0, 1, 1, 0));
  EXPECT_TRUE(s->LineCollision(0, box, 0, 0, 0, 9, 9, 9, 1, 1, 0));
}

TEST(SpriteMaskTest, StripsAreCutIntoFramesOfTheImageWidthOverTheCount) {
  std::vector<uint8_t> rgba(96 * 32 * 4, 255);
  struct Case {
    // The frame width is rounded down: 96 / 5 is 19, and the last column of the image belongs to
    // no frame. A count of 0 or below is taken as 1.
    int32_t frames, count, width;
  } cases[] = {{3, 3, 32}, {0, 1, 96}, {5, 5, 19}, {-2, 1, 96}};
  for (const Case& c : cases) {
    CSprite s;
    ASSERT_TRUE(s.LoadFromPixels(rgba.data(), 96, 32, c.frames, false, false, false, 0, 0, true));
    EXPECT_EQ(c.count, s.frameCount) << c.frames;
    EXPECT_EQ(c.width, s.width) << c.frames;
    EXPECT_EQ(c.count, s.bitmapCount);
  }
  // More frames than columns: refused with a message, no frames.
  CSprite s;
  // A capture must be ended by GetCapturedStdout before another may start, which is why the second
  // one below is fetched although its text is not used.
  testing::internal::CaptureStdout();
  EXPECT_FALSE(s.LoadFromPixels(rgba.data(), 96, 32, 97, false, false, false, 0, 0, true));
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("cannot hold 97 frames"));
  EXPECT_EQ(0, s.frameCount);
  // A sprite that had frames keeps them when a new image cannot be cut.
  ASSERT_TRUE(s.LoadFromPixels(rgba.data(), 96, 32, 3, false, false, false, 0, 0, true));
  testing::internal::CaptureStdout();
  EXPECT_FALSE(s.LoadFromPixels(rgba.data(), 96, 32, 97, false, false, false, 0, 0, true));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(3, s.frameCount);
  EXPECT_EQ(32, s.width);
  EXPECT_EQ(3, s.bitmapCount);
}

TEST(SpriteMaskTest, RemovedBackgroundMakesTheBottomLeftColourTransparent) {
  // Magenta background, one red pixel.
  std::vector<uint8_t> rgba = {255, 0, 255, 255, 255, 0, 0, 255, 255, 0, 255, 255, 255, 0, 255, 255};
  CSprite s;
  ASSERT_TRUE(s.LoadFromPixels(rgba.data(), 2, 2, 1, true, true, false, 0, 0, false));
  ASSERT_TRUE(s.masksReady);
  // The rows run from the top, so the bottom left pixel is the third, magenta. Every pixel has
  // alpha 255, so just the removed colour can clear the mask, leaving the red one at (1, 0).
  EXPECT_EQ(".#/../", MaskRows(s, 0));
  EXPECT_EQ(1, s.bbox[0]);
  EXPECT_EQ(1, s.bbox[2]);
}

}  // namespace
