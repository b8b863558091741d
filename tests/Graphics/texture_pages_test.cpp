// Texture pages and the texture draw family: the vertex tables each member
// writes (seen through the real batcher), and whole frames drawn through
// GR_D3D_Init, Start_Frame and End_Frame and read back from the screen.
#include "Graphics_API/CommonOpenGL/GL_TestContext.h"

#include <cmath>
#include <vector>

#include "Graphics/DrawRecorder.h"
#include "Graphics/Graphics_Links.h"
#include "Graphics/Graphics_Bitmap.h"
#include "Graphics/Graphics_Bitmap32.h"
#include "Graphics/Graphics_Main.h"
#include "Graphics/Graphics_Primitives.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics/ImageEncoders.h"

namespace {

class TexturePagesTest : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    if (IsSkipped()) return;
    Texture_FreeAll();
    Colour_SetCornerIdMode(false);
    g_DrawDepth = 0.0f;
    page_ = Texture_CreateEmpty(64, 32, false, 0, 0);  // texel scales 1/64, 1/32
    entry_ = TexturePageEntry{8, 4, 16, 8, 2, 3, 16, 8, 20, 12, static_cast<int16_t>(page_)};
  }
  void TearDown() override {
    if (!IsSkipped()) Texture_FreeAll();
    Colour_SetCornerIdMode(false);
    Draw_ResetColour();
  }

  int page_ = -1;
  TexturePageEntry entry_{};
};

void ExpectCorners(const std::vector<VertexTC>& v, const float (*xy)[2], int n) {
  ASSERT_EQ(static_cast<size_t>(n), v.size());
  for (int i = 0; i < n; ++i) {
    EXPECT_NEAR(xy[i][0], v[i].x, 1e-3) << "vertex " << i;
    EXPECT_NEAR(xy[i][1], v[i].y, 1e-3) << "vertex " << i;
  }
}

// Under a texture scale above 1 a game's texture image is halved at upload
// only when its chunk flag allows it; a page made from image data (a font's)
// keeps its size.
TEST_F(TexturePagesTest, OnlyTheChunkFlagLetsTheTextureScaleHalveAnImage) {
  const image_encoders::Bytes png =
      image_encoders::EncodePNG(4, 4, PNG_COLOR_TYPE_RGB_ALPHA, 8, image_encoders::Bytes(64, 0xFF));
  const uint32_t size = static_cast<uint32_t>(png.size());
  g_TextureGlobalScale = 2;
  const int pages[] = {Texture_LoadFromChunk(png.data(), size, true), Texture_LoadFromChunk(png.data(), size, false),
                       Texture_CreateFromData(png.data(), static_cast<int>(size))};
  const int widths[] = {2, 4, 4};
  for (int i = 0; i < 3; ++i) {
    CGLTexture* t = Texture_GetGLTexture(pages[i]);
    ASSERT_NE(nullptr, t) << i;
    t->Upload(true, 0);
    EXPECT_EQ(widths[i], t->width) << i;
  }
  g_TextureGlobalScale = 1;
}

TEST_F(TexturePagesTest, FreedIndicesAreReusedLowestFirst) {
  const int a = Texture_CreateEmpty(4, 4, false, 0, 0);
  const int b = Texture_CreateEmpty(4, 4, false, 0, 0);
  EXPECT_EQ(page_ + 1, a);
  EXPECT_EQ(page_ + 2, b);
  Texture_Free(a);
  EXPECT_FALSE(Texture_Exists(a));
  EXPECT_EQ(a, Texture_CreateEmpty(8, 8, false, 0, 0));
  EXPECT_EQ(3, Texture_Count());
  EXPECT_FLOAT_EQ(1.0f, Texture_GetUVWidth(page_));
  EXPECT_FLOAT_EQ(1.0f, Texture_GetUVWidth(99));
  EXPECT_EQ(nullptr, Texture_Get(Texture_Count()));
  EXPECT_EQ(nullptr, Texture_GetGLTexture(-1));
}

TEST_F(TexturePagesTest, BadPagesAndNullEntriesDrawNothing) {
  DrawRecorder recorder;
  const int count = Texture_Count();
  TexturePageEntry bad = entry_;
  bad.texture = static_cast<int16_t>(count);
  EXPECT_FALSE(Texture_DrawExt(count, 0xFFFFFF, 0, 0, 0, 0, 1, 1, 0, 1));
  EXPECT_FALSE(Texture_DrawSimple(-1, 0, 0));
  EXPECT_FALSE(TexturePageEntry_DrawExt(nullptr, 0xFFFFFF, 0, 0, 0, 0, 1, 1, 0, 1));
  EXPECT_FALSE(TexturePageEntry_DrawExt(&bad, 0xFFFFFF, 0, 0, 0, 0, 1, 1, 0, 1));
  EXPECT_FALSE(TexturePageEntry_DrawTiled(&entry_, true, true, 0xFFFFFF, 0, 0, 0, 0, 0.0f, 1, 1));
  EXPECT_TRUE(recorder.Take().empty());
}

TEST_F(TexturePagesTest, ExtendedDrawTurnsFromTheThresholdAndMeasuresTheOriginInTheFrame) {
  struct Case {
    float angle;
    bool turned;
  };
  for (Case c : {Case{0.0009f, false}, Case{-0.0009f, false}, Case{0.0011f, true}}) {
    DrawRecorder recorder;
    ASSERT_TRUE(TexturePageEntry_DrawExt(&entry_, 0x00FF00, 6, 5, 100, 50, 2, 3, c.angle, 1));
    auto batches = recorder.Take();
    ASSERT_EQ(1u, batches.size());
    const auto& v = batches[0].tc;
    // ox = (6 − 2)·2 = 8, oy = (5 − 3)·3 = 6; w' = 16·2 − 8 = 24, h' = 8·3 − 6 = 18.
    const float dx[4] = {-8, 24, 24, -8}, dy[4] = {-6, -6, 18, 18};
    const float s = c.turned ? sinf(c.angle) : 0, co = c.turned ? cosf(c.angle) : 1;
    const int corner[6] = {0, 1, 2, 2, 3, 0};
    for (int i = 0; i < 6; ++i) {
      const int k = corner[i];
      EXPECT_FLOAT_EQ(100 + dx[k] * co + dy[k] * s, v[i].x) << i;
      EXPECT_FLOAT_EQ(50 - dx[k] * s + dy[k] * co, v[i].y) << i;
    }
    // Source rectangle (8, 4, 16, 8) on a 64 x 32 page, a thousandth of a
    // texel (1/1024) inside each edge.
    constexpr float kIn = 1.0f / 1024;
    EXPECT_FLOAT_EQ((8.0f + kIn) / 64, v[0].u);
    EXPECT_FLOAT_EQ((4.0f + kIn) / 32, v[0].v);
    EXPECT_FLOAT_EQ((24.0f - kIn) / 64, v[2].u);
    EXPECT_FLOAT_EQ((12.0f - kIn) / 32, v[2].v);
    EXPECT_EQ(0xFF00FF00u, v[0].colour);
    EXPECT_EQ(batches[0].texture, Texture_GetGLTexture(page_));
    EXPECT_EQ(kPrTriangleList, batches[0].type);
  }
}

TEST_F(TexturePagesTest, ZeroTargetSizeIsRepairedAtTheFirstDraw) {
  entry_.tgtW = 0;
  entry_.tgtH = 0;
  DrawRecorder recorder;
  ASSERT_TRUE(TexturePageEntry_DrawExt(&entry_, 0xFFFFFF, 0, 0, 0, 0, 1, 1, 0, 1));
  EXPECT_EQ(1, entry_.tgtW);
  EXPECT_EQ(1, entry_.tgtH);
}

TEST_F(TexturePagesTest, GeneralDrawTurnsFromATenthOfTheThreshold) {
  struct Case {
    float angle;
    bool turned;
  };
  for (Case c : {Case{0.00009f, false}, Case{0.0001f, true}}) {
    DrawRecorder recorder;
    ASSERT_TRUE(Texture_DrawGeneral(page_, 1, 2, 3, 4, 0, 0, 10, 10, 0, 0, 1, 1, c.angle, 0.5f));
    auto v = recorder.Take().at(0).tc;
    EXPECT_EQ(c.turned, v[1].y != 0.0f) << c.angle;
    // Alpha 0.5 truncates to 127 in this member; colours go to their corners.
    EXPECT_EQ(0x7F000001u, v[0].colour);
    EXPECT_EQ(0x7F000002u, v[1].colour);
    EXPECT_EQ(0x7F000003u, v[2].colour);
    EXPECT_EQ(0x7F000004u, v[4].colour);
  }
}

TEST_F(TexturePagesTest, AlphaBytesTruncateOrRound) {
  struct Case {
    float alpha;
    uint8_t truncated, rounded;
  };
  for (Case c : {Case{1.5f, 255, 255}, Case{-0.2f, 0, 0}, Case{0.5f, 127, 128}, Case{1.0f, 255, 255}}) {
    EXPECT_EQ(c.truncated, Colour_AlphaByte(c.alpha)) << c.alpha;
    EXPECT_EQ(c.rounded, Colour_AlphaByteRounded(c.alpha)) << c.alpha;
  }
  DrawRecorder recorder;
  TexturePageEntry_DrawGeneral(&entry_, 0x10, 0x10, 0x10, 0x10, 0, 0, 8, 8, 0, 0, 1, 1, 0, 0.5f);
  EXPECT_EQ(0x80000010u, recorder.Take().at(0).tc[0].colour);
}

TEST_F(TexturePagesTest, CornerIdModeMarksEachCorner) {
  uint32_t c[4];
  Colour_SetCornerIdMode(true);
  Colour_MakeCorners(0xFFFFFF, 1.0f, c);
  EXPECT_EQ((std::vector<uint32_t>{0xFFFEFFFEu, 0xFFFEFFFFu, 0xFFFFFFFEu, 0xFFFFFFFFu}),
            std::vector<uint32_t>(c, c + 4));
  Colour_MakeCorners(0x123456, 1.0f, c);
  EXPECT_EQ((std::vector<uint32_t>{0xFF123456u, 0xFF123457u, 0xFF133456u, 0xFF133457u}),
            std::vector<uint32_t>(c, c + 4));
  Colour_SetCornerIdMode(false);
  Colour_MakeCorners(0xFFFFFF, 0.5f, c);
  EXPECT_EQ(0x7FFFFFFFu, c[3]);
  Colour_MakeCorners(0xFFFFFF, 1.0f, c);
  EXPECT_EQ(0xFFFFFFFFu, c[0]);
}

TEST_F(TexturePagesTest, PartDrawOfAnEntryMovesPastTheTrimmedMargin) {
  entry_.tgtX = 4;
  entry_.tgtY = 0;
  entry_.tgtW = 10;
  entry_.srcW = 10;
  DrawRecorder recorder;
  ASSERT_TRUE(TexturePageEntry_DrawPart(&entry_, 0xFFFFFF, 0, 0, 10, 8, 20.0f, 30.0f, 1.5f, 1.0f, 0, 1));
  auto v = recorder.Take().at(0).tc;
  // x moves by truncate(4 · 1.5) = 6; 10 − 4 = 6 texels remain, 9 pixels wide.
  const float xy[6][2] = {{26, 30}, {35, 30}, {26, 38}, {35, 30}, {35, 38}, {26, 38}};
  ExpectCorners(v, xy, 6);
  EXPECT_FLOAT_EQ(8.0f / 64, v[0].u);
  EXPECT_FLOAT_EQ(14.0f / 64, v[1].u);

  ASSERT_TRUE(TexturePageEntry_DrawPart(&entry_, 0xFFFFFF, 30, 0, 5, 5, 0, 0, 1, 1, 0, 1));
  EXPECT_TRUE(recorder.Take().empty());
}

TEST_F(TexturePagesTest, TiledEntryDrawWithoutTilingIsOneExtendedQuad) {
  DrawRecorder recorder;
  ASSERT_TRUE(TexturePageEntry_DrawTiled(&entry_, false, false, 0xFFFFFF, 0, 0, 5, 5, 1, 1, 1));
  auto batches = recorder.Take();
  ASSERT_EQ(1u, batches.size());
  EXPECT_EQ(6, batches[0].count());

  Graphics_SetViewBounds(0, 0, 100, 60, 0);  // view rectangle (−0.999 truncated) 0..100 x 0..60
  ASSERT_TRUE(TexturePageEntry_DrawTiled(&entry_, true, false, 0xFFFFFF, 0, 0, 5, 5, 1, 1, 1));
  batches = recorder.Take();
  ASSERT_EQ(1u, batches.size());
  // Frame width 20: ((19 + 100) / 20 + 2) = 7.95 → 7 columns, one row.
  EXPECT_EQ(7 * 6, batches[0].count());
  // First column at fmod(5, 20) − 20 + target x 2 = −13; bottom-left vertex first.
  EXPECT_FLOAT_EQ(-13.0f, batches[0].tc[0].x);
  EXPECT_FLOAT_EQ(5 + 3 + 8, batches[0].tc[0].y);
  EXPECT_FLOAT_EQ(5 + 3, batches[0].tc[1].y);
}

// Tiles far smaller than a pixel (scale 0.0001 of a 20-pixel frame) over a
// 100 by 60 view: only the tile under each pixel centre can be seen, so one a
// pixel is drawn (the tiles reach over 99 by 59 of them), not the 50,000 by
// 30,000 the view holds.
TEST_F(TexturePagesTest, TiledEntryDrawFarBelowAPixelDrawsOneTileAPixel) {
  Graphics_SetViewBounds(0, 0, 100, 60, 0);
  DrawRecorder recorder;
  ASSERT_TRUE(TexturePageEntry_DrawTiled(&entry_, true, true, 0xFFFFFF, 0, 0, 5, 5, 0.0001f, 0.0001f, 1));
  int vertices = 0;
  for (auto& b : recorder.Take()) vertices += b.count();
  EXPECT_GE(vertices, 99 * 59 * 6);
  EXPECT_LE(vertices, 103 * 63 * 6);
}

// Under an active camera that is not plain 2D (the camera code answers
// through Graphics_ActiveCameraIs2D) a tiled draw is one extended quad.
TEST_F(TexturePagesTest, TilingIsOffUnderACameraThatIsNotPlain2D) {
  Graphics_SetViewBounds(0, 0, 100, 60, 0);
  DrawRecorder recorder;
  const struct {
    bool (*is2D)();
    int vertices;
  } cases[] = {{[] { return false; }, 6}, {[] { return true; }, 7 * 6 * 7}, {nullptr, 7 * 6 * 7}};
  for (const auto& c : cases) {
    Graphics_ActiveCameraIs2D = c.is2D;
    ASSERT_TRUE(TexturePageEntry_DrawTiled(&entry_, true, true, 0xFFFFFF, 0, 0, 5, 5, 1, 1, 1));
    int vertices = 0;
    for (auto& b : recorder.Take()) vertices += b.count();
    EXPECT_EQ(c.vertices, vertices);
  }
  Graphics_ActiveCameraIs2D = nullptr;
}

TEST_F(TexturePagesTest, EntryIdsAreNotAddresses) {
  const int64_t id = TexturePageEntry_Id(&entry_);
  EXPECT_GE(id, kEntryIdBase);
  EXPECT_EQ(id, TexturePageEntry_Id(&entry_));
  EXPECT_EQ(&entry_, TexturePageEntry_FromId(id));
  EXPECT_EQ(nullptr, TexturePageEntry_FromId(reinterpret_cast<intptr_t>(&entry_)));
  EXPECT_EQ(nullptr, TexturePageEntry_FromId(id + 1));
  EXPECT_EQ(nullptr, TexturePageEntry_FromId(0x4001));
}

// A page over a texture another owner keeps still names its page in the
// texture, as every other page's texture does.
TEST_F(TexturePagesTest, APageOverAnOwnedTextureIsNamedInTheTexture) {
  CGLTexture* owned = CGLTexture::Create(4, 4, 0, kTexFormatRGBA8888);
  ASSERT_NE(nullptr, owned);
  const int page = Texture_CreateFromGLTexture(owned, 4, 4);
  EXPECT_EQ(page_ + 1, page);
  EXPECT_EQ(page, owned->textureIndex);
  EXPECT_EQ(page_, Texture_GetGLTexture(page_)->textureIndex);
  Texture_Free(page);
  owned->Free();
}

// The RGBA texels of a page's texture, read back from GL.
std::vector<uint8_t> PageTexels(int page) {
  CGLTexture* t = Texture_GetGLTexture(page);
  Graphics_SetTexture(0, t);
  std::vector<uint8_t> texels(static_cast<size_t>(t->width) * t->height * 4);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  Graphics_SetTexture(0, nullptr);
  return texels;
}

// A page from a bitmap read as an opaque image: with background removal the
// colour of the bottom-left pixel goes transparent, and smoothing then takes
// alpha from the pixels next to a transparent one; smoothing alone does
// nothing. The bitmap itself is left as it was.
TEST_F(TexturePagesTest, BitmapPagesWithFlagsTakeTheFlagsToTheTexels) {
  CBitmap32 bitmap(3, 1, 0);
  uint32_t* pixels = bitmap.GetPixels();
  pixels[0] = 0xFFFF0000u;  // the background colour
  pixels[1] = 0x8000FF00u;  // half transparent in the bitmap
  pixels[2] = 0xFF0000FFu;
  const struct {
    bool removeBackground, smooth;
    uint8_t alpha[3];
  } cases[] = {
      {false, false, {255, 255, 255}},
      {false, true, {255, 255, 255}},
      {true, false, {0, 255, 255}},
      {true, true, {0, 0xDF, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.removeBackground << c.smooth);
    const int page = Texture_CreateFromBitmapFlags(&bitmap, c.removeBackground, c.smooth);
    ASSERT_TRUE(Texture_Exists(page));
    EXPECT_EQ(3, Texture_Get(page)->width);
    const std::vector<uint8_t> texels = PageTexels(page);
    ASSERT_EQ(12u, texels.size());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(c.alpha[i], texels[i * 4 + 3]) << "texel " << i;
    EXPECT_EQ(0xFFu, texels[2 * 4 + 0]);  // the blue pixel's colour bytes come through unchanged
    Texture_Free(page);
  }
  EXPECT_EQ(0x8000FF00u, pixels[1]);
  EXPECT_EQ(-1, Texture_CreateFromBitmapFlags(nullptr, true, true));
}

// --- whole frames --------------------------------------------------------------------------

class FrameTest : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    if (IsSkipped()) return;
    g_WindowWidth = g_WindowHeight = kTestWindowSize;
    ASSERT_TRUE(GR_D3D_Init(TestGL().window, kTestWindowSize, kTestWindowSize, 0));
    RenderStateManager::SetRenderState(RS_BlendEnable, 0);
  }
  void TearDown() override {
    if (IsSkipped()) return;
    Texture_FreeAll();
    Draw_ResetColour();
    Graphics_SetTextureInterpolation(true);
  }
};

TEST_F(FrameTest, ClearAndARedSquareAtTheTopLeftReadBackTheRightWayUp) {
  ASSERT_TRUE(Start_Frame());
  Draw_Clear(0xFF000000u);
  Draw_SetColour(0x0000FF);  // red
  Draw_Rectangle(false, 0, 0, 9, 9);
  ASSERT_TRUE(End_Frame(true));
  EXPECT_TRUE(Graphics_PresentFlag);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x)
      EXPECT_EQ(x < 10 && y < 10 ? Colour(255, 0, 0, 0) : Colour(0, 0, 0, 0), ScreenRGB(x, y)) << x << "," << y;
  EXPECT_EQ(Colour(0, 0, 0, 0), ScreenRGB(5, kTestWindowSize - 5));
}

TEST_F(FrameTest, ARoomChangeLeavesTheFrameUnshown) {
  g_RoomChangeCode = 3;
  ASSERT_TRUE(Start_Frame());
  ASSERT_TRUE(End_Frame(true));
  EXPECT_FALSE(Graphics_PresentFlag);
  g_RoomChangeCode = -1;
}

TEST_F(FrameTest, RotatedTintedSpriteReadsBackPixelByPixel) {
  // A 2 x 2 page: white, red / green, blue; drawn 16 times larger, a quarter
  // turn counter-clockwise, tinted yellow.
  const uint8_t texels[16] = {255, 255, 255, 255, 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255};
  const int page = Texture_CreateFromImage(2, 2, texels, 16);
  ASSERT_TRUE(Texture_Exists(page));
  Graphics_SetTextureInterpolation(false);
  ASSERT_TRUE(Start_Frame());
  Draw_Clear(0xFF404040u);
  ASSERT_TRUE(Texture_DrawExt(page, 0x00FFFF, 0, 0, 100, 100, 16, 16, static_cast<float>(M_PI / 2), 1));
  ASSERT_TRUE(End_Frame(true));
  struct Probe {
    int x, y;
    uint32_t rgb;
  };
  const Probe probes[] = {
      {108, 92, Colour(255, 255, 0, 0)},  // white texel, tinted
      {108, 76, Colour(255, 0, 0, 0)},    // red
      {124, 92, Colour(0, 255, 0, 0)},    // green
      {124, 76, Colour(0, 0, 0, 0)},      // blue loses its only channel
      {140, 92, Colour(64, 64, 64, 0)},   // outside: the clear colour
      {108, 104, Colour(64, 64, 64, 0)},
  };
  for (const Probe& p : probes) EXPECT_EQ(p.rgb, ScreenRGB(p.x, p.y)) << p.x << "," << p.y;
}

// The back buffer read into a bitmap: the rectangle starts at 0 at the least,
// is cut to the view area, and nothing is made when none of it is left.
TEST_F(FrameTest, ScreenBitmapsHoldTheClippedRectangleTopRowFirst) {
  ASSERT_TRUE(Start_Frame());
  Draw_Clear(0xFF000000u);
  Draw_SetColour(0x0000FF);  // red over the top-left 4 x 4
  Draw_Rectangle(false, 0, 0, 3, 3);
  Graphics_Flush();
  struct Case {
    int x, y, w, h;
    int width, height;  // of the bitmap; 0 for none
  };
  const Case cases[] = {
      {-5, -5, 10, 10, 10, 10},
      {0, 0, 4, 2, 4, 2},
      {kTestWindowSize - 6, 0, 10, 3, 6, 3},
      {kTestWindowSize, 0, 10, 10, 0, 0},
      {0, 0, 0, 5, 0, 0},
  };
  for (const Case& c : cases) {
    IBitmap* bitmap = Screen_CreateBitmap(c.x, c.y, c.w, c.h);
    if (c.width == 0) {
      EXPECT_EQ(nullptr, bitmap) << c.x << "," << c.y;
      continue;
    }
    ASSERT_NE(nullptr, bitmap) << c.x << "," << c.y;
    EXPECT_EQ(c.width, bitmap->GetWidth());
    EXPECT_EQ(c.height, bitmap->GetHeight());
    EXPECT_EQ(kBitmap32, bitmap->GetPixelFormat());
    uint8_t* line = nullptr;
    int pitch = 0;
    bitmap->GetScanLine(0, &line, &pitch);
    ASSERT_NE(nullptr, line);
    // Row 0 is the top row: red inside the square, black past it.
    const int x0 = c.x < 0 ? 0 : c.x;
    for (int x = 0; x < c.width; ++x) {
      const bool red = x0 + x < 4;
      EXPECT_EQ(red ? 255 : 0, line[x * 4]) << c.x << ": " << x;
      EXPECT_EQ(0, line[x * 4 + 1]) << c.x << ": " << x;
    }
    delete bitmap;
  }
  IBitmap* all = Screen_CreateBitmapAll();
  ASSERT_NE(nullptr, all);
  EXPECT_EQ(kTestWindowSize, all->GetWidth());
  EXPECT_EQ(kTestWindowSize, all->GetHeight());
  delete all;
  ASSERT_TRUE(End_Frame(false));
}

TEST_F(FrameTest, InitSetsTheViewAndMakesTheWhitePage) {
  EXPECT_TRUE(Texture_Exists(g_GraphicsView.whiteTexture));
  EXPECT_EQ(0, g_GraphicsView.whiteTexture);
  EXPECT_EQ(0, g_GraphicsView.viewLeft);  // 0 − 0.999, truncated toward zero
  EXPECT_EQ(kTestWindowSize, g_GraphicsView.viewRight);
  EXPECT_EQ(kTestWindowSize, g_GraphicsView.viewportW);
}

// Graphics shutdown frees every page and deletes each page's GL texture while
// the context is still there; a texture another owner keeps stays.
TEST_F(FrameTest, ShutdownFreesEveryPageAndItsGLTexture) {
  const uint8_t texels[4] = {1, 2, 3, 4};
  const int pages[] = {Texture_CreateFromImage(1, 1, texels, 4), Texture_CreateEmpty(8, 8, false, 0, 0),
                       Texture_CreateEmpty(16, 16, true, 0, 0)};
  CGLTexture* owned = CGLTexture::Create(2, 2, 0, kTexFormatRGBA8888);
  Texture_CreateFromGLTexture(owned, 2, 2);
  std::vector<GLuint> names;
  for (CGLTexture* t : {Texture_GetGLTexture(pages[0]), Texture_GetGLTexture(pages[1]),
                        Texture_GetGLTexture(pages[2]), owned}) {
    Graphics_SetTexture(0, t);
    ASSERT_GT(t->glTexture, 0);
    names.push_back(static_cast<GLuint>(t->glTexture));
  }
  Graphics_SetTexture(0, nullptr);
  for (GLuint name : names) ASSERT_TRUE(glIsTexture(name)) << name;
  const int records = GLTexture_Count();
  Graphics_ShutdownDevice();
  EXPECT_EQ(0, Texture_Count());
  for (int page : pages) EXPECT_FALSE(Texture_Exists(page));
  for (size_t i = 0; i + 1 < names.size(); ++i) EXPECT_FALSE(glIsTexture(names[i])) << "page " << pages[i];
  EXPECT_TRUE(glIsTexture(names.back()));
  // The white page went too; the owned record and the default texture stay.
  EXPECT_EQ(records - 4, GLTexture_Count());
  owned->Free();
}

TEST(GraphicsViewTest, ViewBoundsWithAndWithoutRotation) {
  Graphics_SetViewBounds(10, 20, 100, 50, 0.0005f);
  EXPECT_EQ(9, g_GraphicsView.viewLeft);
  EXPECT_EQ(19, g_GraphicsView.viewTop);
  EXPECT_EQ(110, g_GraphicsView.viewRight);
  EXPECT_EQ(70, g_GraphicsView.viewBottom);
  Graphics_SetViewBounds(0, 0, 100, 100, 90);
  EXPECT_NEAR(100, g_GraphicsView.viewRight - g_GraphicsView.viewLeft, 1);
  EXPECT_NEAR(100, g_GraphicsView.viewBottom - g_GraphicsView.viewTop, 1);
}

// A texture flush drops what can be uploaded again from its source, but a
// surface has no source: it keeps its pixels and stays usable as the target,
// even when it is the target at the time of the flush.
TEST_F(TexturePagesTest, TextureFlushKeepsRenderTargets) {
  const uint8_t white[4] = {255, 255, 255, 255};
  const int image = Texture_CreateFromImage(1, 1, white, 4);
  const int surface = Texture_CreateEmpty(8, 8, true, 0, 0);
  CGLTexture* target = Texture_GetGLTexture(surface);
  ASSERT_TRUE(Graphics_PushRenderTarget());
  ASSERT_TRUE(Graphics_SetRenderTarget(0, target));
  Graphics_SetViewportGL(0, 0, 8, 8);
  D3D_SetProjectionOrtho(0, 0, 8, 8, 0);
  Graphics_Clear(Colour(0, 255, 0), 0, 1, 1.0f);
  Texture_FlushAll(false);
  EXPECT_FALSE(Texture_GetGLTexture(image)->IsResident());
  EXPECT_TRUE(target->IsResident());
  QueueRect(0, 0, 4, 8, Colour(255, 0, 0));  // drawing goes on into the surface
  ASSERT_TRUE(Graphics_PopRenderTarget());
  uint8_t* p = CGLTexture::ReadTargetPixels(target, 0, 0, 8, 1);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Colour(p[4], p[5], p[6], 0), Colour(255, 0, 0, 0));     // drawn after the flush
  EXPECT_EQ(Colour(p[24], p[25], p[26], 0), Colour(0, 255, 0, 0));  // cleared before it
  MemoryManager_Free(p);
}

}  // namespace
