/*
 * Checks the matrix builders and the colour conversions against worked values. Matrices are 16
 * floats, row by row, with the translation in the last row, so points are row vectors; rotations
 * take degrees, but the field of view is in radians. One table runs the builders over a matrix
 * filled with NaN and compares each element, and input that gives no usable matrix must give the
 * identity. In the HSV tests red is the low byte, and hue, saturation and value all run from 0 to
 * 255.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Base/ColourRoutines.h"
#include "Base/Matrix.h"

namespace {

// Wrapping each call in a function lets builders with different parameters share one loop; the
// name identifies the case in a failure message.
struct MatrixCase {
  std::string name;
  std::function<void(Matrix&)> build;
  std::vector<float> expected;  // 16 elements, row-major
};

constexpr float kNaN = NAN;

std::vector<float> Identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

TEST(MatrixTest, ConstructorsGiveTheExpectedElements) {
  // Ortho scales by 2 / width, so 640 gives 0.003125; near 10 and far 20 give 1 / (20 - 10) = 0.1
  // and -10 / 10 = -1. Perspective 4 by 2 with near 1 and far 3 gives 2 * 1 / 4 = 0.5, 2 * 1 / 2 =
  // 1 and 3 / (3 - 1) = 1.5. A field of view of 90 degrees gives the same, as 1 / tan(45 degrees)
  // = 1 and the aspect of 2 halves it.
  const std::vector<MatrixCase> cases = {
      {"rotation z 90", [](Matrix& m) { Matrix_BuildRotationZ(m, 90); },
       {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
      {"rotation x 90", [](Matrix& m) { Matrix_BuildRotationX(m, 90); },
       {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1}},
      {"rotation y 90", [](Matrix& m) { Matrix_BuildRotationY(m, 90); },
       {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1}},
      {"rotation about an unnormalised z axis matches the transpose of rotation z",
       [](Matrix& m) {
         // Not const, as the builder normalises the axis in place.
         float axis[3] = {0, 0, 5};
         Matrix_BuildRotationAxis(m, axis, 90);
       },
       {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
      {"look-at from behind the origin",
       [](Matrix& m) {
         // The origin lies 10 units ahead of the eye, hence the 10 in the last row.
         const float eye[3] = {0, 0, -10}, at[3] = {0, 0, 0}, up[3] = {0, 1, 0};
         Matrix_BuildLookAt(m, eye, at, up);
       },
       {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 10, 1}},
      {"look-at along x",
       [](Matrix& m) {
         // Row 0 becomes (0, 0, 1): the direction of sight, here x, is turned onto positive z. The
         // up vector has length 2, yet the result holds only unit rows, so its length does not
         // matter.
         const float eye[3] = {0, 0, 0}, at[3] = {5, 0, 0}, up[3] = {0, 2, 0};
         Matrix_BuildLookAt(m, eye, at, up);
       },
       {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1}},
      {"ortho 640x480", [](Matrix& m) { Matrix_BuildOrtho(m, 640, 480, 0, 1); },
       {0.003125f, 0, 0, 0, 0, 1.0f / 240.0f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
      {"ortho near 10 far 20", [](Matrix& m) { Matrix_BuildOrtho(m, 2, 4, 10, 20); },
       {1, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.1f, 0, 0, 0, -1, 1}},
      {"ortho width 0", [](Matrix& m) { Matrix_BuildOrtho(m, 0, 480, 0, 1); }, Identity()},
      {"ortho near equals far", [](Matrix& m) { Matrix_BuildOrtho(m, 640, 480, 3, 3); }, Identity()},
      {"perspective", [](Matrix& m) { Matrix_BuildPerspective(m, 4, 2, 1, 3); },
       {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.5f, 1, 0, 0, -1.5f, 0}},
      {"perspective height 0", [](Matrix& m) { Matrix_BuildPerspective(m, 4, 0, 1, 3); }, Identity()},
      {"perspective fov 90", [](Matrix& m) { Matrix_BuildPerspectiveFov(m, float(M_PI / 2), 2, 1, 3); },
       {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.5f, 1, 0, 0, -1.5f, 0}},
      {"perspective fov 0", [](Matrix& m) { Matrix_BuildPerspectiveFov(m, 0, 2, 1, 3); }, Identity()},
      {"perspective aspect 0", [](Matrix& m) { Matrix_BuildPerspectiveFov(m, 1, 0, 1, 3); }, Identity()},
      {"perspective near equals far", [](Matrix& m) { Matrix_BuildPerspectiveFov(m, 1, 1, 2, 2); },
       Identity()},
      // Degenerate input gives the identity, never elements that are not numbers.
      {"look-at from where it looks",
       [](Matrix& m) {
         // The direction of sight has length 0, and normalising it would divide 0 by 0.
         const float eye[3] = {1, 2, 3}, at[3] = {1, 2, 3}, up[3] = {0, 1, 0};
         Matrix_BuildLookAt(m, eye, at, up);
       },
       Identity()},
      {"look-at with no up",
       [](Matrix& m) {
         const float eye[3] = {0, 0, 0}, at[3] = {0, 0, 1}, up[3] = {0, 0, 0};
         Matrix_BuildLookAt(m, eye, at, up);
       },
       Identity()},
      {"look-at with up along the line of sight",
       [](Matrix& m) {
         // Up is parallel to the line of sight, though opposite, so their cross product is zero
         // and there is no sideways axis.
         const float eye[3] = {0, 0, 0}, at[3] = {0, 0, 1}, up[3] = {0, 0, -5};
         Matrix_BuildLookAt(m, eye, at, up);
       },
       Identity()},
      {"look-at from infinity",
       [](Matrix& m) {
         // Normalising an infinite vector divides infinity by infinity, which is NaN.
         const float eye[3] = {INFINITY, 0, 0}, at[3] = {0, 0, 0}, up[3] = {0, 1, 0};
         Matrix_BuildLookAt(m, eye, at, up);
       },
       Identity()},
      {"perspective of a width that is not a number", [](Matrix& m) { Matrix_BuildPerspective(m, kNaN, 1, 1, 3); },
       Identity()},
      {"perspective of infinite height", [](Matrix& m) { Matrix_BuildPerspective(m, 1, -INFINITY, 1, 3); },
       Identity()},
      {"perspective negative width mirrors", [](Matrix& m) { Matrix_BuildPerspective(m, -4, 2, 1, 3); },
       {-0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.5f, 1, 0, 0, -1.5f, 0}},
      {"perspective fov not a number", [](Matrix& m) { Matrix_BuildPerspectiveFov(m, kNaN, 1, 1, 3); },
       Identity()},
      {"perspective far infinite", [](Matrix& m) { Matrix_BuildPerspectiveFov(m, 1, 1, 1, INFINITY); },
       Identity()},
      {"ortho height not a number", [](Matrix& m) { Matrix_BuildOrtho(m, 640, kNaN, 0, 1); }, Identity()},
      {"rotation about no axis",
       [](Matrix& m) {
         float axis[3] = {0, 0, 0};
         Matrix_BuildRotationAxis(m, axis, 30);
       },
       Identity()},
      {"rotation by an angle that is not a number", [](Matrix& m) { Matrix_BuildRotationZ(m, kNaN); }, Identity()},
  };
  for (const auto& c : cases) {
    Matrix m;
    for (float& e : m.m) e = kNaN;  // every element must be written
    c.build(m);
    // A NaN left in place fails here too, since a comparison with NaN is false. The tolerance is
    // needed because the cosine of 90 degrees does not come out as exactly 0 in floating point.
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(m.m[i], c.expected[i], 1e-6f) << c.name << " element " << i;
  }
}

TEST(MatrixTest, RotationAxisNormalisesTheCallersAxis) {
  // Length 5, so the axis becomes 0.6, 0, 0.8. The caller's own array changes, so a caller that
  // still needs the original vector has to keep a copy.
  float axis[3] = {3, 0, 4};
  Matrix m;
  Matrix_BuildRotationAxis(m, axis, 30);
  EXPECT_FLOAT_EQ(axis[0], 0.6f);
  EXPECT_FLOAT_EQ(axis[1], 0.0f);
  EXPECT_FLOAT_EQ(axis[2], 0.8f);
}

TEST(MatrixTest, MultiplyAndTranspose) {
  Matrix a, b, out;
  for (int i = 0; i < 16; ++i) {
    // The elements within each matrix all differ, so a swapped operand or a row taken for a column
    // changes the sums.
    a.m[i] = float(i + 1);
    b.m[i] = float(16 - i);
  }
  Matrix_Multiply(out, a, b);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      float sum = 0;
      for (int k = 0; k < 4; ++k) sum += a.At(r, k) * b.At(k, c);
      // Exact comparison works because the sums are small whole numbers, which float holds without
      // rounding.
      EXPECT_EQ(out.At(r, c), sum) << r << "," << c;
    }
  EXPECT_EQ(out.At(0, 0), 80.0f);  // 1*16 + 2*12 + 3*8 + 4*4

  // A rotation composed with its opposite is the identity.
  Matrix forward, back;
  Matrix_BuildRotationZ(forward, 33);
  Matrix_BuildRotationZ(back, -33);
  Matrix_Multiply(out, forward, back);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(out.m[i], Identity()[i], 1e-6f) << i;

  Matrix t;
  Matrix_Transpose(t, a);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(t.At(r, c), a.At(c, r));
  // Output and input are the same matrix. Copying element by element would read places already
  // overwritten, so the result is compared with the transpose made separately above.
  Matrix_Transpose(a, a);  // in place
  for (int i = 0; i < 16; ++i) EXPECT_EQ(a.m[i], t.m[i]);
}

TEST(ColourTest, Packing) {
  const uint8_t bytes[3] = {0x12, 0x34, 0x56};
  struct Case {
    uint32_t got, expected;
  } cases[] = {
      {Colour_Pack(0x12, 0x34, 0x56), 0x123456u},
      {Colour_Pack(0x12, 0x1234, 0x1256), 0x123456u},  // middle and low are masked to a byte
      {Colour_PackBytes(bytes), 0x123456u},
      {Colour_SwapRB(0x00112233u), 0x00332211u},
      {Colour_SwapRB(0xAA112233u), 0xAA332211u},
  };
  // The swap exchanges the lowest and the third byte and leaves the other two: 0xAA112233 becomes
  // 0xAA332211.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(ColourTest, ToHSV) {
  struct Case {
    uint32_t colour;
    // Hue is degrees * 255 / 360, so 120 degrees is 85. For the orange case green is 128, and 60 *
    // 128 / 255 = 30.1176 degrees.
    float h, s, v;
  } cases[] = {
      {0x000000FFu, 0, 255, 255},           // red
      {0x0000FF00u, 85, 255, 255},          // green: 120 degrees
      {0x00FF0000u, 170, 255, 255},         // blue: 240 degrees
      {0x00FF00FFu, 212.5f, 255, 255},      // magenta: 300 degrees
      {0x00000000u, 0, 0, 0},               // black: saturation 0 when max is 0
      {0x00808080u, 0, 0, 128},             // grey
      {0x000000FF | 0x00008000u, 255.0f * 30.1176f / 360.0f, 255, 255},  // orange
  };
  for (const auto& c : cases) {
    ColourHSV hsv = Colour_ToHSV(c.colour);
    EXPECT_NEAR(hsv.h, c.h, 0.01f) << std::hex << c.colour;
    EXPECT_NEAR(hsv.s, c.s, 0.01f) << std::hex << c.colour;
    EXPECT_NEAR(hsv.v, c.v, 0.01f) << std::hex << c.colour;
  }
}

TEST(ColourTest, FromHSV) {
  struct Case {
    float h, s, v;
    // A hue of 42.5 is 60 degrees, where red and green are both full. With saturation 0 all three
    // channels take v.
    uint32_t expected;
  } cases[] = {
      {0, 255, 255, 0x000000FFu},     {85, 255, 255, 0x0000FF00u},  {170, 255, 255, 0x00FF0000u},
      {255, 255, 255, 0x000000FFu},   // hue 360 counts as 0
      {42.5f, 255, 255, 0x0000FFFFu},  // yellow
      {0, 0, 128, 0x00808080u},       // saturation 0 gives grey v
      {0, 0, 254.6f, 0x00FFFFFFu},    // channel above 254 becomes 255
      {0, 0, 254, 0x00FEFEFEu},       // a channel of 254 stays 254
      {0, 0, -10, 0x00000000u},       // negative channel becomes 0
      {0, 255, 0, 0x00000000u},
  };
  for (const auto& c : cases) EXPECT_EQ(Colour_FromHSV(c.h, c.s, c.v), c.expected) << c.h << " " << c.s << " " << c.v;
}

TEST(ColourTest, ClampAndRoundTrip) {
  // Each component is held to 0 to 255 on its own: -3 becomes 0, 300 becomes 255 and 100 stays.
  ColourHSV clamped = Colour_ClampHSV(-3, 300, 100);
  EXPECT_EQ(clamped.h, 0.0f);
  EXPECT_EQ(clamped.s, 255.0f);
  EXPECT_EQ(clamped.v, 100.0f);
  // Pure hues, greys and channels of 254 must come back exactly. 254 is the delicate one: the
  // slightest rounding upwards on the way would turn it into 255.
  for (uint32_t colour :
       {0x000000FFu, 0x0000FF00u, 0x00FF0000u, 0x00FFFFFFu, 0x00404040u, 0x0000FFFFu, 0x00FEFEFEu, 0x000000FEu}) {
    ColourHSV hsv = Colour_ToHSV(colour);
    EXPECT_EQ(Colour_FromHSV(hsv.h, hsv.s, hsv.v), colour) << std::hex << colour;
  }
}

TEST(ColourTest, Merge) {
  struct Case {
    uint32_t c1, c2;
    // The share of c2: 0 gives c1 and 1 gives c2. At 0.25 red is 255 * 0.75 = 191.25, rounded to
    // 0xBF, and blue is 255 * 0.25 = 63.75, rounded to 0x40.
    double amount;
    uint32_t expected;
  } cases[] = {
      {0x00000000u, 0x00FFFFFFu, 0.5, 0x00808080u},  // 127.5 rounds to even
      {0x00000000u, 0x00FFFFFFu, 0.0, 0x00000000u},
      {0x00000000u, 0x00FFFFFFu, 1.0, 0x00FFFFFFu},
      {0x00000001u, 0x00000002u, 0.5, 0x00000002u},  // 1.5 rounds to 2
      {0x00000002u, 0x00000003u, 0.5, 0x00000002u},  // 2.5 rounds to 2
      {0x000000FFu, 0x00FF0000u, 0.25, 0x004000BFu},
      {0xFF000000u, 0xFF000000u, 0.5, 0x00000000u},  // the top byte is not carried
  };
  for (const auto& c : cases) EXPECT_EQ(Colour_Merge(c.c1, c.c2, c.amount), c.expected) << c.amount;
}

}  // namespace
