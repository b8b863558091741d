// The graphics recorder: strips, fans and line strips become lists, the
// triangles are drawn from GL buffer objects of at most 999,999 vertices,
// recolouring touches only draw-colour vertices, and a draw moves the
// geometry without leaving the world matrix changed. Pixels are read back.
#include "Graphics_API/CommonOpenGL/GL_TestContext.h"

#include <vector>

#include "Graphics_API/GraphicsRecorder.h"

namespace {

// Vertex i sits at x = i, so a recorded vertex tells which input it was.
std::vector<VertexNC> Numbered(int n) {
  std::vector<VertexNC> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) v[static_cast<size_t>(i)] = VertexNC{float(i), 0, 0, 0, 0, 0, 0, 0, 0};
  return v;
}

std::vector<int> Indices(const RecorderVertexList& list) {
  std::vector<int> out;
  for (int i = 0; i < list.count; ++i) out.push_back(static_cast<int>(list.data[i].x));
  return out;
}

// A pixel's RGB without the lowest bit of red, which marks how a vertex got its colour.
uint32_t Pixel(int x, int y) { return ScreenRGB(x, y) & ~1u; }

struct DecompositionCase {
  const char* name;
  int kind;
  int count;
  std::vector<int> triangles, lines, points;
};

TEST(GraphicsRecorderTest, PrimitivesBecomeLists) {
  const DecompositionCase cases[] = {
      {"triangle strip", kPrTriangleStrip, 5, {0, 1, 2, 3, 2, 1, 2, 3, 4}, {}, {}},
      {"triangle fan", kPrTriangleFan, 6, {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 5}, {}, {}},
      {"line strip", kPrLineStrip, 3, {}, {0, 1, 1, 2}, {}},
      {"triangle list kept as given", kPrTriangleList, 4, {0, 1, 2, 3}, {}, {}},
      {"line list kept as given", kPrLineList, 3, {}, {0, 1, 2}, {}},
      {"point list", kPrPointList, 2, {}, {}, {0, 1}},
      {"strip of two", kPrTriangleStrip, 2, {}, {}, {}},
      {"fan of two", kPrTriangleFan, 2, {}, {}, {}},
      {"line strip of one", kPrLineStrip, 1, {}, {}, {}},
      {"kind 0", 0, 4, {}, {}, {}},
      {"kind 7", 7, 4, {}, {}, {}},
  };
  for (const DecompositionCase& c : cases) {
    GraphicsRecorder r;
    const std::vector<VertexNC> v = Numbered(c.count);
    r.Record(c.kind, c.count, v.data());
    EXPECT_EQ(c.triangles, Indices(r.triangles)) << c.name;
    EXPECT_EQ(c.lines, Indices(r.lines)) << c.name;
    EXPECT_EQ(c.points, Indices(r.points)) << c.name;
  }
}

TEST(GraphicsRecorderTest, ListsGrowByDoublingAndAppend) {
  GraphicsRecorder r;
  const std::vector<VertexNC> v = Numbered(5);
  r.Record(kPrTriangleList, 3, v.data());
  EXPECT_EQ(3, r.triangles.capacity);
  r.Record(kPrTriangleList, 2, v.data() + 3);
  EXPECT_EQ(6, r.triangles.capacity);
  r.Record(kPrTriangleList, -1, v.data());
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4}), Indices(r.triangles));
}

// Vertices with bit 0 of their colour set were coloured explicitly.
TEST(GraphicsRecorderTest, RecolouringTouchesOnlyDrawColourVertices) {
  GraphicsRecorder r;
  r.colour = 0xFF0000FEu;
  std::vector<VertexNC> v = Numbered(4);
  v[0].colour = v[2].colour = 0xFF0000FEu;
  v[1].colour = 0xFF0000FFu;  // explicit red
  v[3].colour = 0xFF00FF01u;
  r.Record(kPrTriangleList, 2, v.data());
  r.Record(kPrLineList, 2, v.data() + 2);
  r.SetColour(0xFFFFFFFFu);
  EXPECT_EQ(0xFFFFFFFEu, r.colour);
  EXPECT_EQ(0xFFFFFFFEu, r.triangles.data[0].colour);
  EXPECT_EQ(0xFF0000FFu, r.triangles.data[1].colour);
  EXPECT_EQ(0xFFFFFFFEu, r.lines.data[0].colour);
  EXPECT_EQ(0xFF00FF01u, r.lines.data[1].colour);

  GraphicsRecorder fixed;
  fixed.colour = 1;  // nothing took the draw colour
  fixed.Record(kPrTriangleList, 2, v.data());
  fixed.SetColour(0xFF00FF00u);
  EXPECT_EQ(1u, fixed.colour);
  EXPECT_EQ(0xFF0000FEu, fixed.triangles.data[0].colour);
}

class GraphicsRecorderDrawTest : public GLTest {
 protected:
  void TearDown() override {
    GraphicsRecorder::s_UseBufferObjects = true;
    ResetTo2D();
  }
  static std::vector<float> World() {
    float m[16];
    Graphics_GetMatrix(kMatrixWorld, m);
    return std::vector<float>(m, m + 16);
  }
};

// Two triangles covering (x0, y0) .. (x1, y1).
void RecordQuad(GraphicsRecorder* r, float x0, float y0, float x1, float y1, uint32_t colour) {
  const VertexNC a{x0, y0, 0, 0, 0, 0, colour, 0, 0}, b{x1, y0, 0, 0, 0, 0, colour, 0, 0},
      c{x0, y1, 0, 0, 0, 0, colour, 0, 0}, d{x1, y1, 0, 0, 0, 0, colour, 0, 0};
  const VertexNC strip[] = {a, b, c, d};
  r->Record(kPrTriangleStrip, 4, strip);
}

TEST_F(GraphicsRecorderDrawTest, DrawsMovedFromBufferObjectsAndLeavesTheWorldAlone) {
  GraphicsRecorder r;
  r.colour = 1;
  RecordQuad(&r, 0, 0, 20, 20, Colour(255, 0, 0) | 1u);
  float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1};  // 5 to the right
  Graphics_SetMatrix(kMatrixWorld, world);
  const std::vector<float> before = World();
  r.Draw(100, 50, 0);
  EXPECT_EQ(before, World());
  EXPECT_EQ(1, r.ChunkCount());
  EXPECT_EQ(6, r.ChunkVertices(0));
  EXPECT_EQ(Colour(254, 0, 0, 0), Pixel(115, 60));
  EXPECT_EQ(Colour(0, 0, 0, 0), Pixel(100, 60));  // the world's 5 pixels act after the move
  EXPECT_EQ(Colour(254, 0, 0, 0), Pixel(124, 69));
  EXPECT_EQ(Colour(0, 0, 0, 0), Pixel(126, 60));
  EXPECT_FALSE(Graphics_GetTextureRepeat());

  // Drawn again from the same buffer objects; recolouring a fixed-colour
  // recorder keeps them.
  Graphics_Clear(0xFF000000u, 0, 3, 1.0f);
  r.SetColour(0xFF00FF00u);
  EXPECT_EQ(1, r.ChunkCount());
  r.Draw(0, 0, 0);
  EXPECT_EQ(Colour(254, 0, 0, 0), Pixel(10, 10));
}

TEST_F(GraphicsRecorderDrawTest, RecolouredAndClientArraysAndLinesDrawTheSame) {
  GraphicsRecorder r;
  r.colour = 0xFFFFFFFEu;
  RecordQuad(&r, 10, 10, 30, 30, 0xFFFFFFFEu);
  const VertexNC line[] = {{40, 5.5f, 0, 0, 0, 0, 0xFFFFFFFEu, 0, 0}, {80, 5.5f, 0, 0, 0, 0, 0xFFFFFFFEu, 0, 0}};
  r.Record(kPrLineStrip, 2, line);
  const VertexNC point[] = {{90.5f, 90.5f, 0, 0, 0, 0, Colour(0, 0, 255) | 1u, 0, 0}};
  r.Record(kPrPointList, 1, point);
  r.Draw(0, 0, 0);
  EXPECT_EQ(Colour(254, 255, 255, 0), Pixel(20, 20));
  EXPECT_EQ(Colour(254, 255, 255, 0), Pixel(60, 5));
  EXPECT_EQ(Colour(0, 0, 255, 0), Pixel(90, 90));

  r.SetColour(Colour(0, 255, 0));
  EXPECT_EQ(0, r.ChunkCount());  // made again at the next draw
  GraphicsRecorder::s_UseBufferObjects = false;
  Graphics_Clear(0xFF000000u, 0, 3, 1.0f);
  r.Draw(0, 0, 0);
  EXPECT_EQ(0, r.ChunkCount());
  EXPECT_EQ(Colour(0, 255, 0, 0), Pixel(20, 20));
  EXPECT_EQ(Colour(0, 255, 0, 0), Pixel(60, 5));
  EXPECT_EQ(Colour(0, 0, 255, 0), Pixel(90, 90));
}

TEST_F(GraphicsRecorderDrawTest, TwoMillionVerticesMakeThreeBuffers) {
  GraphicsRecorder r;
  r.colour = 1;
  std::vector<VertexNC> v(2000000, VertexNC{0, 0, 0, 0, 0, 0, 0xFF0000FFu, 0, 0});  // degenerate: nothing lit
  r.Record(kPrTriangleList, static_cast<int>(v.size()), v.data());
  r.Draw(0, 0, 0);
  ASSERT_EQ(3, r.ChunkCount());
  EXPECT_EQ(999999, r.ChunkVertices(0));
  EXPECT_EQ(999999, r.ChunkVertices(1));
  EXPECT_EQ(2, r.ChunkVertices(2));
  EXPECT_EQ(2000000, r.triangles.capacity);  // shrunk to the count before the upload
}

}  // namespace
