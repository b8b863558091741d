// 3D mode, the drawing depth, the projections and the world transform stack on
// the real back end's matrices.
#include "Graphics_API/CommonOpenGL/GL_TestContext.h"

#include <vector>

#include "Graphics/Graphics_3D.h"
#include "Graphics/Graphics_Main.h"
#include "Graphics/Graphics_Texture.h"

namespace {

class Graphics3DTest : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    if (IsSkipped()) return;
    D3D_SetMode(false);
    D3D_SetNewerLayout(false);
    D3D_TransformStackClear();
    D3D_TransformSetIdentity();
  }
  void TearDown() override {
    D3D_SetMode(false);
    D3D_SetNewerLayout(false);
    D3D_TransformStackClear();
    g_DrawDepth = 0.0f;
    ResetTo2D();
  }
  static std::vector<float> World() {
    float m[16];
    Graphics_GetMatrix(kMatrixWorld, m);
    return std::vector<float>(m, m + 16);
  }
  static void ExpectNear(const std::vector<float>& a, const std::vector<float>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 1e-5) << i;
  }
};

TEST_F(Graphics3DTest, TheStackHoldsFiftyOneWorldMatrices) {
  for (int i = 0; i < 51; ++i) {
    D3D_TransformSetTranslation(float(i), 0, 0);
    EXPECT_TRUE(D3D_TransformStackPush()) << i;
  }
  D3D_TransformSetTranslation(99, 0, 0);
  EXPECT_FALSE(D3D_TransformStackPush());
  EXPECT_FLOAT_EQ(99, World()[12]);
  g_GraphicsView.cullStale = false;
  EXPECT_TRUE(D3D_TransformStackTop());
  EXPECT_FLOAT_EQ(50, World()[12]);
  // The world changed, so sprites are culled against the new one's rectangle.
  EXPECT_TRUE(g_GraphicsView.cullStale);
  EXPECT_TRUE(D3D_TransformStackDiscard());
  EXPECT_TRUE(D3D_TransformStackPop());
  EXPECT_FLOAT_EQ(49, World()[12]);
  D3D_TransformStackClear();
  EXPECT_TRUE(D3D_TransformStackEmpty());
  const std::vector<float> before = World();
  EXPECT_FALSE(D3D_TransformStackPop());
  EXPECT_FALSE(D3D_TransformStackDiscard());
  EXPECT_FALSE(D3D_TransformStackTop());
  EXPECT_EQ(before, World());
}

TEST_F(Graphics3DTest, SetAndAddTransformsActInOrder) {
  D3D_TransformSetTranslation(10, 0, 0);
  D3D_TransformAddRotationZ(90);
  float x = 0, y = 0, z = 0;
  D3D_TransformVertex(&x, &y, &z);
  EXPECT_NEAR(0, x, 1e-4);
  EXPECT_NEAR(-10, y, 1e-4);
  EXPECT_NEAR(0, z, 1e-4);
  for (float angle : {30.0f, 90.0f, -45.0f}) {
    D3D_TransformSetRotationAxis(0, 0, 1, angle);
    const std::vector<float> axis = World();
    D3D_TransformSetRotationZ(angle);
    ExpectNear(World(), axis);
  }
  D3D_TransformSetScaling(2, 3, 4);
  D3D_TransformAddTranslation(1, 1, 1);
  x = y = z = 1;
  D3D_TransformVertex(&x, &y, &z);
  EXPECT_FLOAT_EQ(3, x);
  EXPECT_FLOAT_EQ(4, y);
  EXPECT_FLOAT_EQ(5, z);
}

TEST_F(Graphics3DTest, ModeAndDepth) {
  D3D_SetDepth(-50);
  EXPECT_EQ(0.0f, g_DrawDepth);  // 2D in an older-layout game
  D3D_SetNewerLayout(true);
  D3D_SetDepth(-50);
  EXPECT_EQ(-50.0f, g_DrawDepth);
  D3D_SetNewerLayout(false);
  // Switching on flushes the batch once; a second switch-on changes nothing.
  QueueRect(0, 0, 4, 4, 0xFFFFFFFFu);
  EXPECT_GT(g_Batch.count, 0);
  EXPECT_TRUE(D3D_SetMode(true));
  EXPECT_EQ(0, g_Batch.count);
  EXPECT_TRUE(Graphics_GetPerspective());
  EXPECT_TRUE(Graphics_GetHidden());
  QueueRect(0, 0, 4, 4, 0xFFFFFFFFu);
  EXPECT_TRUE(D3D_SetMode(true));
  EXPECT_GT(g_Batch.count, 0);
  D3D_SetDepth(20000);
  EXPECT_EQ(16000.0f, g_DrawDepth);
  D3D_SetMode(false);
  EXPECT_FALSE(Graphics_GetPerspective());
}

// The orthographic projection's height takes the render target's sign, so a
// surface is not drawn upside down; the perspective one sets the projection
// kind the sprite drawing reads.
TEST_F(Graphics3DTest, ProjectionsFollowTheRenderTarget) {
  float p[16];
  D3D_SetProjectionOrtho(0, 0, 200, 100, 0);
  Graphics_GetMatrix(kMatrixProjection, p);
  EXPECT_FLOAT_EQ(0.01f, p[0]);
  EXPECT_FLOAT_EQ(-0.02f, p[5]);
  EXPECT_TRUE(g_GraphicsView.orthographic);
  const int sign = g_RenderTargetSign;
  g_RenderTargetSign = -1;
  D3D_SetProjectionOrtho(0, 0, 200, 100, 0);
  g_RenderTargetSign = sign;
  Graphics_GetMatrix(kMatrixProjection, p);
  EXPECT_FLOAT_EQ(0.02f, p[5]);
  D3D_SetProjectionPerspective(0, 0, 200, 100, 0);
  EXPECT_FALSE(g_GraphicsView.orthographic);
  float v[16];
  Graphics_GetMatrix(kMatrixView, v);
  EXPECT_FLOAT_EQ(200, v[14]);  // the eye 200 in front of the plane z = 0
  D3D_SetProjectionExt(0, 0, -10, 0, 0, 0, 0, 1, 0, 90, 1, 1, 100);
  Graphics_GetMatrix(kMatrixProjection, p);
  EXPECT_NEAR(1, p[0], 1e-5);
  EXPECT_FLOAT_EQ(1, g_GraphicsView.nearZ);
  EXPECT_FLOAT_EQ(100, g_GraphicsView.farZ);
}

}  // namespace
