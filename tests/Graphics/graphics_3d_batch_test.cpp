// The 3D primitive batch and the solid shapes on the real back end: what each
// batch holds (through a recorder, as a model would take them), what reaches
// GL, and pixels read back from the window.
#include "Graphics_API/CommonOpenGL/GL_TestContext.h"

#include <cstring>
#include <vector>

#include "Graphics/Graphics_3D.h"
#include "Graphics/Graphics_3DBatch.h"
#include "Graphics/Graphics_Primitives.h"
#include "Graphics/Graphics_Texture.h"

namespace {

struct Taken {
  int kind;
  std::vector<VertexNC> vertices;
};

class Collect : public D3DBatchRecorder {
 public:
  void Record(int kind, int count, const VertexNC* vertices) override {
    batches.push_back(Taken{kind, std::vector<VertexNC>(vertices, vertices + count)});
  }
  std::vector<Taken> batches;
};

// Numbered vertices: x holds the number.
void Numbered(int from, int to) {
  for (int i = from; i <= to; ++i) D3D_Vertex(static_cast<float>(i), 0, 0);
}
std::vector<int> Numbers(const Taken& t) {
  std::vector<int> out;
  for (const VertexNC& v : t.vertices) out.push_back(static_cast<int>(v.x));
  return out;
}

class D3DBatchTest : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    if (IsSkipped()) return;
    D3D_SetRecorder(&collect_);
    Draw_SetColour(0xFFFFFF);
    Draw_SetAlpha(1.0f);
  }
  void TearDown() override {
    D3D_SetRecorder(nullptr);
    D3D_SetMode(false);
    Graphics_SetLighting(false);
    Graphics_SetTextureRepeat(false);
    Draw_SetColour(0);
    ResetTo2D();
  }
  std::vector<Taken> Take() {
    std::vector<Taken> out;
    out.swap(collect_.batches);
    return out;
  }
  Collect collect_;
};

TEST_F(D3DBatchTest, FullBatchesGoOnWhereTheyStopped) {
  struct Case {
    int kind;
    int vertices;
    std::vector<int> sizes;       // of every batch drawn
    std::vector<int> secondHead;  // the numbers the second batch starts with
  };
  const Case cases[] = {
      {kPrTriangleList, 1200, {999, 201}, {1000, 1001, 1002}},  // whole triangles only
      {kPrTriangleList, 1000, {999, 1}, {1000}},
      {kPrTriangleStrip, 1001, {1000, 3}, {999, 1000, 1001}},   // even count: the last two
      {kPrTriangleStrip, 1500, {1000, 502}, {999, 1000, 1001}},
      {kPrTriangleFan, 2000, {1000, 1000, 4}, {1, 1000, 1001}},  // the first and the last drawn
      {kPrLineStrip, 1001, {1000, 2}, {1000, 1001}},
      {kPrLineList, 1001, {1000, 1}, {1001}},
      {kPrPointList, 2500, {1000, 1000, 500}, {1001}},
  };
  for (const Case& c : cases) {
    D3D_PrimitiveBegin(c.kind, -1);
    Numbered(1, c.vertices);
    D3D_PrimitiveEnd();
    const std::vector<Taken> t = Take();
    std::vector<int> sizes;
    for (const Taken& b : t) {
      sizes.push_back(static_cast<int>(b.vertices.size()));
      EXPECT_EQ(c.kind, b.kind);
    }
    EXPECT_EQ(c.sizes, sizes) << "kind " << c.kind;
    ASSERT_GE(t.size(), 2u);
    const std::vector<int> second = Numbers(t[1]);
    EXPECT_EQ(c.secondHead, std::vector<int>(second.begin(), second.begin() + c.secondHead.size())) << c.kind;
    if (c.kind == kPrTriangleFan) {  // every continuation starts at the fan's first vertex
      EXPECT_EQ(1, Numbers(t[2])[0]);
      EXPECT_EQ(1998, Numbers(t[2])[1]);
    }
  }
}

TEST_F(D3DBatchTest, EndDrawsPendingWithoutClearingAndBeginDropsIt) {
  D3D_PrimitiveBegin(kPrTriangleList, -1);
  Numbered(1, 3);
  D3D_PrimitiveEnd();
  D3D_PrimitiveEnd();
  std::vector<Taken> t = Take();
  ASSERT_EQ(2u, t.size());
  EXPECT_EQ(Numbers(t[0]), Numbers(t[1]));
  Numbered(4, 5);  // never ended
  D3D_PrimitiveBegin(kPrTriangleList, -1);
  Numbered(6, 8);
  D3D_PrimitiveEnd();
  t = Take();
  ASSERT_EQ(1u, t.size());
  EXPECT_EQ((std::vector<int>{6, 7, 8}), Numbers(t[0]));
}

TEST_F(D3DBatchTest, KindsThatDrawNothing) {
  for (int kind : {0, 7, 8, -1, 1000}) {
    EXPECT_EQ(kind == 7 ? 50 : 0, D3D_PrimitiveBegin(kind, -1));
    Numbered(1, 120);
    D3D_PrimitiveEnd();
    EXPECT_TRUE(Take().empty()) << kind;
    EXPECT_LE(D3D_BatchCount(), 50) << kind;
  }
}

TEST_F(D3DBatchTest, ColourBitTellsGivenFromDrawColour) {
  Draw_SetColour(0x123456);
  Draw_SetAlpha(1.0f);
  D3D_PrimitiveBegin(kPrPointList, -1);
  D3D_Vertex(0, 0, 0);
  D3D_VertexColour(0, 0, 0, 0x000000, 0.5f);
  D3D_VertexNormalTextureColour(0, 0, 0, 1, 2, 3, 4, 5, 0x0000FF, 2.0f);
  D3D_VertexTexture(0, 0, 0, 0.25f, 0.75f);
  D3D_PrimitiveEnd();
  const std::vector<Taken> t = Take();
  ASSERT_EQ(1u, t.size());
  const std::vector<VertexNC>& v = t[0].vertices;
  EXPECT_EQ(0xFF123456u, v[0].colour);  // bit 0 cleared (it was already clear)
  EXPECT_EQ(0x7F000001u, v[1].colour);  // given: bit 0 set, alpha 0.5 -> 127
  EXPECT_EQ(0xFF0000FFu, v[2].colour);  // alpha clamped to 1
  EXPECT_FLOAT_EQ(3, v[2].nz);
  EXPECT_FLOAT_EQ(5, v[2].v);
  EXPECT_FLOAT_EQ(0.75f, v[3].v);
  Draw_SetColour(0x123457);
  D3D_PrimitiveBegin(kPrPointList, -1);
  D3D_Vertex(0, 0, 0);
  D3D_PrimitiveEnd();
  EXPECT_EQ(0xFF123456u, Take()[0].vertices[0].colour);
}

TEST_F(D3DBatchTest, ShapesHaveTheirVertexCounts) {
  struct Case {
    const char* what;
    void (*draw)();
    std::vector<int> sizes;
  };
  const Case cases[] = {
      {"block", [] { D3D_DrawBlock(-1, 0, 0, 0, 1, 1, 1, 1, 1); }, {36}},
      {"closed cylinder, 2 steps -> 3", [] { D3D_DrawCylinder(-1, true, 2, 0, 0, 0, 1, 1, 1, 1, 1); }, {5, 8, 5}},
      {"open cylinder, 1000 steps -> 128", [] { D3D_DrawCylinder(-1, false, 1000, 0, 0, 0, 1, 1, 1, 1, 1); }, {258}},
      {"closed cone", [] { D3D_DrawCone(-1, true, 4, 0, 0, 0, 1, 1, 1, 1, 1); }, {10, 6}},
      {"ellipsoid, 4 steps", [] { D3D_DrawEllipsoid(-1, 4, 0, 0, 0, 1, 1, 1, 1, 1); }, {10, 10}},
      {"ellipsoid, 5 steps", [] { D3D_DrawEllipsoid(-1, 5, 0, 0, 0, 1, 1, 1, 1, 1); }, {12, 12, 12}},
      {"wall", [] { D3D_DrawWall(-1, 0, 0, 0, 1, 1, 1, 1, 1); }, {4}},
      {"degenerate wall", [] { D3D_DrawWall(-1, 3, 4, 0, 3, 4, 1, 1, 1); }, {}},
      {"floor", [] { D3D_DrawFloor(-1, 0, 0, 0, 1, 1, 1, 1, 1); }, {4}},
      {"degenerate floor", [] { D3D_DrawFloor(-1, 2, 0, 5, 2, 9, 5, 1, 1); }, {}},
  };
  for (const Case& c : cases) {
    Graphics_SetTextureRepeat(false);
    c.draw();
    std::vector<int> sizes;
    for (const Taken& b : Take()) sizes.push_back(static_cast<int>(b.vertices.size()));
    EXPECT_EQ(c.sizes, sizes) << c.what;
    EXPECT_FALSE(Graphics_GetTextureRepeat()) << c.what << ": the repeat setting is put back";
  }
  // The block's first face: z1, normal (0, 0, -1), corners with the repeats.
  D3D_DrawBlock(-1, 1, 2, 3, 4, 5, 6, 2, 3);
  const std::vector<Taken> t = Take();
  const VertexNC& c = t.at(0).vertices.at(2);
  EXPECT_EQ((std::vector<float>{4, 5, 3, 0, 0, -1, 2, 3}), (std::vector<float>{c.x, c.y, c.z, c.nx, c.ny, c.nz, c.u, c.v}));
  EXPECT_EQ(0u, t[0].vertices[0].colour & 1u);
}

TEST_F(D3DBatchTest, EntryTexturesMapCoordinatesIntoTheEntry) {
  const int page = Texture_CreateEmpty(64, 32, false, 0, 0);
  TexturePageEntry entry{8, 4, 16, 8, 0, 0, 16, 8, 16, 8, static_cast<int16_t>(page)};
  D3D_PrimitiveBegin(kPrPointList, TexturePageEntry_Id(&entry));
  EXPECT_EQ(page, D3D_BatchTexture());
  D3D_VertexTexture(0, 0, 0, 1.0f, 1.0f);
  D3D_PrimitiveEnd();
  const VertexNC v = Take().at(0).vertices.at(0);
  EXPECT_FLOAT_EQ(24.0f / 64, v.u);
  EXPECT_FLOAT_EQ(12.0f / 32, v.v);
  // A page index is used as it is; a number that names neither draws untextured.
  D3D_PrimitiveBegin(kPrPointList, page);
  EXPECT_EQ(page, D3D_BatchTexture());
  D3D_PrimitiveBegin(kPrPointList, 0x7FFF1234);
  EXPECT_EQ(-1, D3D_BatchTexture());

  // The sprite deleted between the start and the vertices: the entry's place
  // was taken at the start, the freed entry is not read.
  TexturePageEntry gone{8, 4, 16, 8, 0, 0, 16, 8, 16, 8, static_cast<int16_t>(page)};
  D3D_PrimitiveBegin(kPrPointList, TexturePageEntry_Id(&gone));
  TexturePageEntry_Forget(&gone);
  memset(&gone, 0x7F, sizeof gone);
  D3D_VertexTexture(0, 0, 0, 1.0f, 1.0f);
  D3D_PrimitiveEnd();
  const VertexNC after = Take().at(0).vertices.at(0);
  EXPECT_FLOAT_EQ(24.0f / 64, after.u);
  EXPECT_FLOAT_EQ(12.0f / 32, after.v);
  Texture_Free(page);
}

// ---- on screen ------------------------------------------------------------------------------

// Vertices coloured by the draw colour carry it with bit 0 cleared: a full red
// channel reads back as 254.
class D3DScreenTest : public D3DBatchTest {
 protected:
  void SetUp() override {
    D3DBatchTest::SetUp();
    if (IsSkipped()) return;
    D3D_SetRecorder(nullptr);
  }
};

TEST_F(D3DScreenTest, ATriangleListPastTheLimitDrawsAllItsTriangles) {
  // 400 triangles of 3 x 3 pixels along the window's rows: the last 67 come
  // in the second batch.
  D3D_PrimitiveBegin(kPrTriangleList, -1);
  for (int i = 0; i < 400; ++i) {
    const float x = static_cast<float>((i % 40) * 6), y = static_cast<float>((i / 40) * 6);
    D3D_Vertex(x, y, 0);
    D3D_Vertex(x + 5, y, 0);
    D3D_Vertex(x, y + 5, 0);
  }
  D3D_PrimitiveEnd();
  Graphics_Flush();
  for (int i : {0, 332, 333, 399}) {
    const int x = (i % 40) * 6 + 1, y = (i / 40) * 6 + 1;
    EXPECT_EQ(Colour(254, 255, 255, 0), ScreenRGB(x, y)) << "triangle " << i;
  }
  EXPECT_EQ(Colour(0, 0, 0, 0), ScreenRGB(4, 4));  // outside the first triangle
}

TEST_F(D3DScreenTest, TheNearerBlockWinsWithTheDepthTest) {
  D3D_SetMode(true);
  D3D_SetProjectionPerspective(0, 0, 256, 256, 0);
  Graphics_Clear(0xFF000000u, 0, 3, 1.0f);
  Draw_SetColour(0x0000FF);  // red, near
  D3D_DrawBlock(-1, 100, 100, -60, 156, 156, -40, 1, 1);
  Draw_SetColour(0x00FF00);  // green, farther, drawn later
  D3D_DrawBlock(-1, 80, 80, 0, 176, 176, 20, 1, 1);
  EXPECT_EQ(Colour(254, 0, 0, 0), ScreenRGB(128, 128));
  EXPECT_EQ(Colour(0, 255, 0, 0), ScreenRGB(84, 128));
  // Without the depth test the later block covers it.
  Graphics_SetHidden(false);
  Draw_SetColour(0x0000FF);
  D3D_DrawBlock(-1, 100, 100, -60, 156, 156, -40, 1, 1);
  Draw_SetColour(0x00FF00);
  D3D_DrawBlock(-1, 80, 80, 0, 176, 176, 20, 1, 1);
  EXPECT_EQ(Colour(0, 255, 0, 0), ScreenRGB(128, 128));
}

TEST_F(D3DScreenTest, WallAndFloorFillTheirRectangles) {
  // Seen straight on in the 2D view (looking along +z): a wall from (40, 40)
  // to (40, 200) spans z only, so it is edge-on; a floor along x at y's
  // extent covers its rectangle.
  Draw_SetColour(0xFF0000);  // blue
  D3D_DrawFloor(-1, 40, 60, 0, 200, 100, 0, 1, 1);
  Graphics_Flush();
  EXPECT_EQ(Colour(0, 0, 255, 0), ScreenRGB(120, 80));
  EXPECT_EQ(Colour(0, 0, 0, 0), ScreenRGB(120, 110));
  // A wall seen from above: look down the y axis.
  D3D_SetProjection(128, -1000, 128, 128, 0, 128, 0, 0, 1);
  Draw_SetColour(0x00FFFF);  // yellow
  D3D_DrawWall(-1, 60, 0, 100, 196, 0, 156, 1, 1);
  Graphics_Flush();
  int lit = 0;
  for (int x = 0; x < 256; x += 8) lit += ScreenRGB(x, 128) == Colour(254, 255, 0, 0) ? 1 : 0;
  EXPECT_GE(lit, 15);  // about 136 of 256 pixels wide
  EXPECT_LE(lit, 19);
}

TEST_F(D3DScreenTest, ACylindersTextureRepeatsAroundIt) {
  // Two texels, red then blue; nearest sampling.
  const int page = Texture_CreateEmpty(2, 1, false, 0, 0);
  const uint8_t pixels[8] = {255, 0, 0, 255, 0, 0, 255, 255};
  CGLTexture::SetPixels(Texture_GetGLTexture(page), 2, 1, pixels);
  Graphics_SetTextureInterpolation(false);
  D3D_SetMode(true);
  // Look along +y at the cylinder (its axis is z, upright on the screen).
  D3D_SetProjection(0, -1000, 0, 0, 0, 0, 0, 0, 1);
  Graphics_Clear(0xFF000000u, 0, 3, 1.0f);
  // hrepeat 4: the half facing the viewer holds two whole repeats.
  D3D_DrawCylinder(page, false, 64, -100, -100, -50, 100, 100, 50, 4, 1);
  uint32_t at[4];
  const int xs[4] = {128 - 93, 128 - 39, 128 + 37, 128 + 92};
  for (int i = 0; i < 4; ++i) at[i] = ScreenRGB(xs[i], 128);
  const uint32_t red = Colour(254, 0, 0, 0), blue = Colour(0, 0, 255, 0);
  EXPECT_TRUE((at[0] == red && at[1] == blue) || (at[0] == blue && at[1] == red)) << std::hex << at[0] << " " << at[1];
  EXPECT_EQ(at[0], at[2]);
  EXPECT_EQ(at[1], at[3]);
  Texture_Free(page);
}

}  // namespace
