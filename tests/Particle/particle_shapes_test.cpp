// The fourteen built-in particle shape images of the program's embedded
// image table: white 64 x 64 pictures whose alpha holds the shape, within the
// extents and at the values each shape is known by.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "Graphics/Graphics_Embedded.h"

namespace {

// The pixel (x, y) of shape `shape` as 0xAABBGGRR.
uint32_t Pixel(int shape, int x, int y) {
  // Image numbers run one above shape numbers, and the pixels follow a 16-byte header in rows of
  // 64. Pixel (1, 2) is therefore at 16 + 4 * (2 * 64 + 1) = 532. Nothing checks x and y, so
  // callers keep them in 0 to 63.
  const uint8_t* data = EmbeddedImage_GetData(shape + 1);
  uint32_t p;
  memcpy(&p, data + 16 + 4 * (y * 64 + x), 4);
  return p;
}
int Alpha(int shape, int x, int y) { return static_cast<int>(Pixel(shape, x, y) >> 24); }

// The smallest box holding every pixel with alpha.
struct Box {
  // The box starts inside out, so the first pixel found sets all four edges. A shape without alpha
  // keeps x1 at -1, which the test for empty shapes relies on.
  int x0 = 64, y0 = 64, x1 = -1, y1 = -1;
};
Box Extent(int shape) {
  Box b;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      if (Alpha(shape, x, y) > 0) {
        b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y);
        b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
      }
  return b;
}

class ParticleShapesTest : public ::testing::Test {
 protected:
  void SetUp() override { EmbeddedImages_Init(nullptr); }
};

TEST_F(ParticleShapesTest, EveryShapeIsWhiteAndInItsExtent) {
  struct Case {
    const char* what;
    // The corners are inclusive: the line, 4 to 59 by 27 to 37, covers 56 columns and 11 rows.
    // Shapes 8 and 11 have no entry here, so only the loop below looks at them.
    int shape, x0, y0, x1, y1;
  } cases[] = {
      {"pixel", 0, 30, 30, 34, 34},  {"disk", 1, 3, 3, 60, 59},   {"square", 2, 3, 3, 60, 60},
      {"line", 3, 4, 27, 59, 37},    {"circle", 5, 4, 4, 59, 59}, {"ring", 6, 4, 4, 59, 59},
      {"sphere", 7, 2, 2, 61, 61},   {"snow", 13, 6, 3, 57, 60},  {"star", 4, 8, 5, 58, 56},
      {"spark", 9, 4, 3, 55, 57},    {"explosion", 10, 1, 1, 62, 62}, {"smoke", 12, 2, 0, 63, 63},
  };
  for (const Case& c : cases) {
    const Box b = Extent(c.shape);
    EXPECT_EQ(c.x0, b.x0) << c.what;
    EXPECT_EQ(c.y0, b.y0) << c.what;
    EXPECT_EQ(c.x1, b.x1) << c.what;
    EXPECT_EQ(c.y1, b.y1) << c.what;
  }
  // The colour is sampled on a coarse grid, 10 rows of 13 pixels, which also falls on transparent
  // pixels: those must be white too, not just the visible ones.
  for (int shape = 0; shape < 14; ++shape) {
    const uint8_t* data = EmbeddedImage_GetData(shape + 1);
    ASSERT_EQ(0, memcmp(data, "RAW ", 4)) << shape;
    for (int y = 0; y < 64; y += 7)
      for (int x = 0; x < 64; x += 5) ASSERT_EQ(0xFFFFFFu, Pixel(shape, x, y) & 0xFFFFFF) << shape;
    EXPECT_GT(Extent(shape).x1, 0) << "shape " << shape << " is empty";
  }
}

TEST_F(ParticleShapesTest, AlphaValuesAtKnownPoints) {
  struct Case {
    const char* what;
    // A tolerance of 0 asks for the exact alpha. The ring peak, 239 give or take 20, accepts 219
    // up to the full 255.
    int shape, x, y, alpha, tolerance;
  } cases[] = {
      {"pixel centre", 0, 32, 32, 255, 0},   {"pixel axis", 0, 33, 32, 118, 0},
      {"pixel diagonal", 0, 31, 31, 45, 1},  {"pixel two away", 0, 32, 34, 26, 1},
      {"pixel beyond", 0, 35, 32, 0, 0},     {"disk inside", 1, 31, 31, 255, 0},
      {"square inside", 2, 10, 40, 255, 0},  {"square rim", 2, 3, 30, 105, 1},
      {"line middle", 3, 30, 31, 255, 0},    {"ring hollow", 6, 31, 31, 0, 0},
      {"ring peak", 6, 31, 7, 239, 20},      {"circle hollow", 5, 31, 31, 0, 0},
      {"sphere centre", 7, 31, 31, 238, 6},  {"sphere at 11", 7, 31, 20, 143, 8},
      {"sphere at 23", 7, 31, 8, 50, 8},     {"flare core", 8, 31, 31, 255, 0},
      {"flare at 13", 8, 31, 18, 70, 8},     {"flare edge", 8, 31, 0, 10, 2},
      {"spark centre", 9, 31, 31, 255, 0},   {"smoke centre", 12, 32, 31, 205, 35},
      {"cloud faint", 11, 31, 31, 92, 45},   {"snow hub", 13, 31, 31, 255, 0},
      {"star centre", 4, 33, 33, 222, 5},
  };
  for (const Case& c : cases) EXPECT_NEAR(c.alpha, Alpha(c.shape, c.x, c.y), c.tolerance) << c.what;
  // Nothing of the cloud passes alpha 92.
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) ASSERT_LE(Alpha(11, x, y), 92);
}

}  // namespace
