// 2D primitives and the draw colour: the batches each shape hands the real
// batcher, vertex by vertex, and a few shapes drawn and read back.
#include "Graphics_API/CommonOpenGL/GL_TestContext.h"

#include <cstring>
#include <string>
#include <vector>

#include "Graphics/DrawRecorder.h"
#include "QuietErrors.h"
#include "Graphics/Graphics_Main.h"
#include "Graphics/Graphics_Primitives.h"
#include "Graphics/Graphics_Texture.h"

namespace {

// Draws through the real batcher while recorder_ collects the batches. A test draws a shape, calls
// Take and compares type, vertices and colours. Take also empties the recorder, so each call sees
// just what was drawn since the last one.
class PrimitivesTest : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    // A skip in the base SetUp returns from that function alone, so it has to be checked here
    // before any drawing state is touched.
    if (IsSkipped()) return;
    Draw_ResetColour();
    Draw_SetCirclePrecision(24);
    g_DrawDepth = 0.0f;
  }
  void TearDown() override {
    Draw_ResetColour();
    Draw_SetCirclePrecision(24);
    // Done here and not in the test, so that a test that stops at a failed assertion does not
    // leave error reports held back for the next.
    QuietErrors_End();
  }

  // A batch keeps its vertices in pc or in tc, depending on the vertex format. Both are read, so a
  // comparison of positions need not know which format a shape uses.
  static std::vector<std::pair<float, float>> XY(const RecordedBatch& b) {
    std::vector<std::pair<float, float>> out;
    for (const VertexPC& v : b.pc) out.emplace_back(v.x, v.y);
    for (const VertexTC& v : b.tc) out.emplace_back(v.x, v.y);
    return out;
  }
  DrawRecorder recorder_;
};

using Points = std::vector<std::pair<float, float>>;

TEST_F(PrimitivesTest, CirclePrecisionIsAMultipleOfFourUpTo64) {
  struct Case {
    int asked, got;
  };
  // The number is rounded down to a multiple of 4 and then kept within 4 to 64: 30 gives 28, 7
  // gives 4, and -5 is raised to 4.
  for (Case c : {Case{2, 4}, Case{30, 28}, Case{64, 64}, Case{65, 64}, Case{100, 64}, Case{-5, 4}, Case{7, 4}}) {
    Draw_SetCirclePrecision(c.asked);
    EXPECT_EQ(c.got, Draw_GetCirclePrecision()) << c.asked;
  }
  Draw_SetCirclePrecision(4);
  const float cosines[5] = {1, 0, -1, 0, 1};
  // The table has one entry more than the precision. The last repeats the first, so a loop over
  // the segments closes the circle without wrapping its index.
  for (int k = 0; k <= 4; ++k) EXPECT_NEAR(cosines[k], Draw_CircleCos(k), 1e-6) << k;
  Draw_Circle(true, 10, 10, 5);
  auto batches = recorder_.Take();
  ASSERT_EQ(1u, batches.size());
  EXPECT_EQ(kPrLineStrip, batches[0].type);
  // Four segments need five vertices, the last one back at the start. The filled circle below
  // takes four triangles of three vertices each.
  EXPECT_EQ(5, batches[0].count());
  Draw_Circle(false, 10, 10, 5);
  batches = recorder_.Take();
  EXPECT_EQ(kPrTriangleList, batches.at(0).type);
  EXPECT_EQ(12, batches.at(0).count());
}

TEST_F(PrimitivesTest, FilledRectangleReachesOnePixelFurtherAndTheOutlineSetsItsCorners) {
  // The corners are given bottom right first and must be put in order. The far edges then move by
  // one, 20 to 21, so that the pixels at 20 are covered too.
  Draw_Rectangle(false, 20, 20, 10, 10);
  auto batches = recorder_.Take();
  ASSERT_EQ(1u, batches.size());
  EXPECT_EQ(kPrTriangleList, batches[0].type);
  EXPECT_EQ((Points{{10, 10}, {21, 10}, {21, 21}, {21, 21}, {10, 21}, {10, 10}}), XY(batches[0]));
  EXPECT_EQ(batches[0].texture, Graphics_WhiteTexture() ? Graphics_WhiteTexture() : batches[0].texture);

  Draw_Rectangle(true, 10, 10, 20, 20);
  batches = recorder_.Take();
  ASSERT_EQ(2u, batches.size());
  EXPECT_EQ(kPrLineStrip, batches[0].type);
  // The outline does not get the extra pixel, just the shift of 0.01, and its fifth vertex closes
  // the strip. The four corner points are another primitive type and so form a second batch.
  EXPECT_EQ((Points{{10.01f, 10.01f}, {20.01f, 10.01f}, {20.01f, 20.01f}, {10.01f, 20.01f}, {10.01f, 10.01f}}),
            XY(batches[0]));
  EXPECT_EQ(kPrPointList, batches[1].type);
  EXPECT_EQ(4, batches[1].count());
}

TEST_F(PrimitivesTest, ColouredRectangleNudgesWholeRightAndBottomEdges) {
  // The far edge 9 becomes 10, and as that is a whole number it is nudged to 10.01. The colours go
  // clockwise from the top left; the fan's fifth vertex repeats the first corner and so carries
  // colour 1 again.
  Draw_RectangleColour(1, 2, 3, 4, false, 0, 0, 9, 9);
  auto b = recorder_.Take().at(0);
  EXPECT_EQ(kPrTriangleFan, b.type);
  EXPECT_EQ((Points{{0, 0}, {10.01f, 0}, {10.01f, 10.01f}, {0, 10.01f}, {0, 0}}), XY(b));
  EXPECT_EQ(0xFF000001u, b.tc[0].colour);
  EXPECT_EQ(0xFF000003u, b.tc[2].colour);
  EXPECT_EQ(0xFF000001u, b.tc[4].colour);
  // Corners in the other order cover the same pixels.
  Draw_RectangleColour(1, 2, 3, 4, false, 9, 9, 0, 0);
  EXPECT_EQ((Points{{0, 0}, {10.01f, 0}, {10.01f, 10.01f}, {0, 10.01f}, {0, 0}}), XY(recorder_.Take().at(0)));
}

// Triangles, filled or outlined, sit 0.01 right of and below their points.
TEST_F(PrimitivesTest, TrianglesAreOffsetByAHundredthOfAPixel) {
  for (bool outline : {false, true}) {
    SCOPED_TRACE(outline);
    Draw_Triangle(outline, 0, 0, 10, 0, 0, 10);
    Points xy = XY(recorder_.Take().at(0));
    ASSERT_GE(xy.size(), 3u);
    // The outline may carry further vertices to close itself, so the first three are compared for
    // both forms.
    EXPECT_EQ((Points{{0.01f, 0.01f}, {10.01f, 0.01f}, {0.01f, 10.01f}}), Points(xy.begin(), xy.begin() + 3));
  }
}

TEST_F(PrimitivesTest, HealthBarTable) {
  struct Case {
    float amount;
    // Direction 1 fixes the bar to the right edge: at 50 it starts at 99 - 49.5 = 49.5. The
    // unknown value 7 is drawn like 0, from the left. An amount of 150 is cut to a full bar.
    int direction;
    bool showBorder;
    std::vector<int> types;  // batches in order
    Points bar;              // the bar's fan (empty: no bar)
  };
  const Case cases[] = {
      {0, 0, false, {kPrTriangleFan}, {}},
      {0, 0, true, {kPrTriangleFan, kPrLineStrip}, {}},
      {50, 0, true, {kPrTriangleFan, kPrLineStrip, kPrTriangleFan, kPrLineStrip},
       {{0, 0}, {50.5f, 0}, {50.5f, 10.01f}, {0, 10.01f}, {0, 0}}},  // 99 · 0.5 + 1: not whole, not nudged
      {50, 7, false, {kPrTriangleFan, kPrTriangleFan}, {{0, 0}, {50.5f, 0}, {50.5f, 10.01f}, {0, 10.01f}, {0, 0}}},
      {50, 1, false, {kPrTriangleFan, kPrTriangleFan}, {{49.5f, 0}, {100.01f, 0}, {100.01f, 10.01f}, {49.5f, 10.01f}, {49.5f, 0}}},
      {150, 0, false, {kPrTriangleFan, kPrTriangleFan}, {{0, 0}, {100.01f, 0}, {100.01f, 10.01f}, {0, 10.01f}, {0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.amount) + " dir " + std::to_string(c.direction));
    Draw_Healthbar(0x111111, 0x0000FF, 0x00FFFF, 0x00FF00, c.direction, true, 0, 0, 99, 9, c.amount, c.showBorder);
    auto batches = recorder_.Take();
    std::vector<int> types;
    for (const auto& b : batches) types.push_back(b.type);
    EXPECT_EQ(c.types, types);
    if (!c.bar.empty() && batches.size() >= 2) {
      // With borders the order is background, its border, bar, bar's border, so the bar is third;
      // without them it directly follows the background.
      const RecordedBatch& bar = batches[c.showBorder ? 2 : 1];
      EXPECT_EQ(c.bar, XY(bar));
    }
    if (c.showBorder && c.amount > 0) {
      // The last border runs around the shortened bar: the left half.
      EXPECT_EQ((Points{{0.01f, 0.01f}, {49.51f, 0.01f}, {49.51f, 9.01f}, {0.01f, 9.01f}, {0.01f, 0.01f}}),
                XY(batches.back()));
    }
  }
  // At 50 the colour is the middle one; at 25 half way from min to mid.
  Draw_Healthbar(0, 0x0000FF, 0x00FFFF, 0x00FF00, 0, false, 0, 0, 99, 9, 50, false);
  // The background is switched off in these calls, so the first batch is the bar itself.
  EXPECT_EQ(0xFF00FFFFu, recorder_.Take().at(0).tc[0].colour);
  Draw_Healthbar(0, 0x0000FF, 0x00FFFF, 0x00FF00, 0, false, 0, 0, 99, 9, 25, false);
  // Green is half way from 0 to 255, and 127.5 comes out as 128 = 0x80; red is 255 at both ends
  // and stays.
  EXPECT_EQ(0xFF0080FFu, recorder_.Take().at(0).tc[0].colour);
  // The mix is merge_colour's: red 1 to 51 at 13.5 / 50 gives 15 (a mix in
  // single precision lands just under the half and gives 14).
  Draw_Healthbar(0, 0x01, 0x33, 0x65, 0, false, 0, 0, 99, 9, 13.5f, false);
  EXPECT_EQ(0xFF00000Fu, recorder_.Take().at(0).tc[0].colour);
}

// A line without length has no direction across which to lay its width, so the three calls must
// leave no batch at all, not even an empty one.
TEST_F(PrimitivesTest, ZeroLengthLinesDrawNothing) {
  Draw_LineWidth(5, 5, 5, 5, 3);
  Draw_LineWidthColour(1, 2, 7, 7, 7, 7, 3);
  Draw_Arrow(1, 1, 1, 1, 4);
  EXPECT_TRUE(recorder_.Take().empty());
  Draw_LineWidth(0, 0, 10, 0, 4);
  auto b = recorder_.Take().at(0);
  EXPECT_EQ(kPrTriangleFan, b.type);
  // Width 4 puts the long edges 2 above and 2 below the line; the shift of 0.01 makes them 2.01
  // and -1.99.
  EXPECT_EQ((Points{{0.01f, 2.01f}, {10.01f, 2.01f}, {10.01f, -1.99f}, {0.01f, -1.99f}}), XY(b));
}

TEST_F(PrimitivesTest, DrawColourAndAlpha) {
  Draw_SetColour(0x123456);
  EXPECT_EQ(0xFF123456u, Draw_GetColour());
  Draw_SetAlpha(0.5f);
  // Colours hold blue in the high byte and red in the low one, with alpha above them. Half of 255
  // is 127.5, which is cut to 127 = 0x7F.
  EXPECT_EQ(0x7F123456u, Draw_GetColour());
  EXPECT_EQ(0x56, Draw_GetRed());
  EXPECT_EQ(0x12, Draw_GetBlue());
  EXPECT_NEAR(127.0f / 255, Draw_GetAlpha(), 1e-6);
  Draw_SetAlpha(3.0f);
  EXPECT_EQ(255, g_DrawAlpha);
  Draw_SetColourRGBA(0x11, 0x22, 0x33, 0.0f);
  // The two functions place their arguments in opposite order: here the first byte lands in bits
  // 16 to 23, while Colour_FromBytes puts it in the lowest byte.
  EXPECT_EQ(0x00112233u, Draw_GetColour());
  EXPECT_EQ(0x00332211u, Colour_FromBytes(0x11, 0x22, 0x33));
  Draw_Point(3, 4);
  auto b = recorder_.Take().at(0);
  EXPECT_EQ(kPrPointList, b.type);
  EXPECT_EQ(0x00112233u, b.pc[0].colour);
  EXPECT_FLOAT_EQ(3.01f, b.pc[0].x);
}

TEST_F(PrimitivesTest, PrimitiveBuilderKeepsAtMost1001VerticesAndSkipsEmptyPrimitives) {
  Draw_PrimitiveBegin(kPrPointList, -1);
  // Vertex 1002 is dropped without disturbing the 1001 already stored, which are still drawn.
  for (int i = 0; i < 1002; ++i) Draw_PrimitiveVertex(static_cast<float>(i), 0);
  EXPECT_EQ(1001, Draw_PrimitiveCount());
  Draw_PrimitiveEnd();
  EXPECT_EQ(1001, recorder_.Take().at(0).count());

  // Each primitive here is one vertex short of its first shape: a line needs two and a triangle
  // three. Ending it must send nothing to the batcher.
  Draw_PrimitiveBegin(kPrLineStrip, -1);
  Draw_PrimitiveVertex(1, 1);
  Draw_PrimitiveEnd();
  Draw_PrimitiveBegin(kPrTriangleList, -1);
  Draw_PrimitiveVertex(1, 1);
  Draw_PrimitiveVertex(2, 1);
  Draw_PrimitiveEnd();
  Draw_PrimitiveBegin(9, -1);
  Draw_PrimitiveVertex(1, 1);
  Draw_PrimitiveEnd();
  EXPECT_TRUE(recorder_.Take().empty());
}

TEST_F(PrimitivesTest, PrimitiveTexturesAreIndicesOrEntryIdsNeverAddresses) {
  Texture_FreeAll();
  const int page = Texture_CreateEmpty(64, 32, false, 0, 0);
  TexturePageEntry entry{8, 4, 16, 8, 0, 0, 16, 8, 16, 8, static_cast<int16_t>(page)};
  QuietErrors_Begin();

  // The entry is named by its id, and its place on the page turns the coordinates into page
  // coordinates: u = (16 * 0.5 + 8) / 64 = 0.25 and v = (8 * 1 + 4) / 32 = 0.375.
  Draw_PrimitiveBegin(kPrTriangleList, TexturePageEntry_Id(&entry));
  Draw_PrimitiveVertexTexture(0, 0, 0.5f, 1.0f);
  Draw_PrimitiveVertex(1, 0);
  Draw_PrimitiveVertexColour(0, 1, 0x0000FF, 0.5f);
  Draw_PrimitiveEnd();
  auto b = recorder_.Take().at(0);
  EXPECT_EQ(Texture_GetGLTexture(page), b.texture);
  EXPECT_FLOAT_EQ((16 * 0.5f + 8) / 64, b.tc[0].u);
  EXPECT_FLOAT_EQ((8 * 1.0f + 4) / 32, b.tc[0].v);
  EXPECT_EQ(0x7F0000FFu, b.tc[2].colour);
  EXPECT_EQ("", QuietErrors_Take());

  // The entry's address as a number is not an entry: reported, drawn untextured.
  Draw_PrimitiveBegin(kPrTriangleList, reinterpret_cast<intptr_t>(&entry));
  Draw_PrimitiveVertexTexture(0, 0, 0.5f, 1.0f);
  Draw_PrimitiveVertex(1, 0);
  Draw_PrimitiveVertex(0, 1);
  Draw_PrimitiveEnd();
  b = recorder_.Take().at(0);
  EXPECT_NE(std::string::npos, QuietErrors_Take().find("\n\nIllegal texture supplied.\n"));  // a fatal report
  EXPECT_EQ(Graphics_WhiteTexture(), b.texture);
  // With no entry to map through, the coordinate stays as it was given.
  EXPECT_FLOAT_EQ(0.5f, b.tc[0].u);

  // The sprite deleted between the start and the vertices: the entry's place
  // was taken at the start, the freed entry is not read.
  TexturePageEntry gone = entry;
  Draw_PrimitiveBegin(kPrTriangleList, TexturePageEntry_Id(&gone));
  TexturePageEntry_Forget(&gone);
  // Overwrites the forgotten entry, so that reading it after this point would give other
  // coordinates than the 0.25 and 0.375 expected below.
  memset(&gone, 0x7F, sizeof gone);
  Draw_PrimitiveVertexTexture(0, 0, 0.5f, 1.0f);
  Draw_PrimitiveVertex(1, 0);
  Draw_PrimitiveVertex(0, 1);
  Draw_PrimitiveEnd();
  b = recorder_.Take().at(0);
  EXPECT_FLOAT_EQ((16 * 0.5f + 8) / 64, b.tc[0].u);
  EXPECT_FLOAT_EQ((8 * 1.0f + 4) / 32, b.tc[0].v);
  Texture_FreeAll();
}

}  // namespace
