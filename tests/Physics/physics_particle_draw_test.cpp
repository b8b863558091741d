// Physics particles drawn with a sprite frame through the real batcher and GL
// under Xvfb, read back as pixels: each particle in its own colour where it
// is, the type mask and the category choosing which are drawn, the look of
// physics_particle_draw_ext, and more particles than one batch holds.
#include "Graphics_API/CommonOpenGL/GL_TestContext.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Graphics/DrawRecorder.h"
#include "Graphics/Graphics_Main.h"
#include "Graphics/Graphics_Primitives.h"
#include "Graphics/Graphics_Texture.h"
#include "Linux/Startup_Services.h"
#include "Physics/Physics_Functions.h"
#include "Physics/Physics_Particles.h"
#include "Physics/Physics_World.h"
#include "Sprite/Sprite_Table.h"

namespace {

constexpr uint32_t kBlack = 0;

class PhysicsParticleDrawTest : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    if (IsSkipped()) return;
    g_WindowWidth = g_WindowHeight = kTestWindowSize;
    ASSERT_TRUE(GR_D3D_Init(TestGL().window, kTestWindowSize, kTestWindowSize, 0));
    RenderStateManager::SetRenderState(RS_BlendEnable, 0);
    Graphics_SetTextureInterpolation(false);
    Startup_RegisterSpriteGraphics();
    // Two white 4 x 4 frames, origin (2, 2).
    std::vector<uint8_t> rgba(8 * 4 * 4, 255);
    sprite_ = Sprite_AddFromPixels(rgba.data(), 8, 4, 2, false, false, 2, 2);
    ASSERT_GE(sprite_, 0);
    world_ = new CPhysicsWorld(60, 0.1f);
    PhysicsParticleSystem* p = world_->particles;
    // At (100, 100), (150, 100) and (200, 100) pixels: red with no flags,
    // green viscous of category 7, blue powder of category 7.
    p->Create(0, b2Vec2(10, 10), b2Vec2_zero, 0xFF0000FFu, 0);
    p->Create(kParticleViscous, b2Vec2(15, 10), b2Vec2_zero, 0xFF00FF00u, 7);
    p->Create(kParticlePowder, b2Vec2(20, 10), b2Vec2_zero, 0xFFFF0000u, 7);
  }
  void TearDown() override {
    if (IsSkipped()) return;
    delete world_;
    Sprite_FreeAll();
    Texture_FreeAll();
    Draw_ResetColour();
    Graphics_SetTextureInterpolation(true);
  }
  template <typename F>
  void Frame(F f) {
    ASSERT_TRUE(Start_Frame());
    Draw_Clear(0xFF000000u);
    f();
    ASSERT_TRUE(End_Frame(true));
  }
  int32_t sprite_ = -1;
  CPhysicsWorld* world_ = nullptr;
};

TEST_F(PhysicsParticleDrawTest, TheMaskAndCategoryChooseTheParticlesDrawnInTheirColours) {
  struct Case {
    uint32_t mask;
    int32_t category;
    uint32_t at100, at150, at200;
  } cases[] = {
      // A particle without flags passes every mask.
      {kParticleViscous, 0, Colour(255, 0, 0, 0), Colour(0, 255, 0, 0), kBlack},
      {kParticlePowder, 0, Colour(255, 0, 0, 0), kBlack, Colour(0, 0, 255, 0)},
      {0xFFFFFFFFu, 7, kBlack, Colour(0, 255, 0, 0), Colour(0, 0, 255, 0)},
      {kParticleSpring, 7, kBlack, kBlack, kBlack},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mask << " " << c.category);
    Frame([&] { Physics_DrawParticles(world_, c.mask, c.category, sprite_, 1, nullptr); });
    // The 4 x 4 frame around each particle: 98..101.
    EXPECT_EQ(c.at100, ScreenRGB(100, 100));
    EXPECT_EQ(c.at100, ScreenRGB(98, 98));
    EXPECT_EQ(c.at100, ScreenRGB(101, 101));
    EXPECT_EQ(kBlack, ScreenRGB(102, 100));
    EXPECT_EQ(kBlack, ScreenRGB(97, 100));
    EXPECT_EQ(c.at150, ScreenRGB(150, 100));
    EXPECT_EQ(c.at200, ScreenRGB(200, 100));
  }
}

TEST_F(PhysicsParticleDrawTest, TheExtendedFormDrawsScaledInOneColour) {
  PhysicsParticleLook look{3, 2, 0, 0x00FFFF, 1};  // yellow
  Frame([&] { Physics_DrawParticles(world_, 0xFFFFFFFFu, 0, sprite_, 0, &look); });
  // Three times as wide and twice as high about the origin: 94..105 x 96..103.
  for (int x : {94, 105, 144, 155, 194, 205}) EXPECT_EQ(Colour(255, 255, 0, 0), ScreenRGB(x, 100)) << x;
  EXPECT_EQ(Colour(255, 255, 0, 0), ScreenRGB(100, 96));
  EXPECT_EQ(Colour(255, 255, 0, 0), ScreenRGB(100, 103));
  EXPECT_EQ(kBlack, ScreenRGB(93, 100));
  EXPECT_EQ(kBlack, ScreenRGB(106, 100));
  EXPECT_EQ(kBlack, ScreenRGB(100, 104));
  // Turned a quarter: three times as high and twice as wide.
  look.angle = 3.1415927f / 2;
  Frame([&] { Physics_DrawParticles(world_, 0xFFFFFFFFu, 0, sprite_, 0, &look); });
  EXPECT_EQ(Colour(255, 255, 0, 0), ScreenRGB(100, 95));
  EXPECT_EQ(Colour(255, 255, 0, 0), ScreenRGB(100, 104));
  EXPECT_EQ(kBlack, ScreenRGB(94, 100));
}

TEST_F(PhysicsParticleDrawTest, MoreParticlesThanOneBatchAreEachDrawnOnce) {
  PhysicsParticleSystem* p = world_->particles;
  // 3,000 more after the three above, in 50 rows of 60 spaced four pixels
  // apart, covering 0..239 x 0..199.
  for (int n = 0; n < 3000; ++n)
    p->Create(0, b2Vec2(0.4f * static_cast<float>(n % 60) + 0.2f, 0.4f * static_cast<float>(n / 60) + 0.2f),
              b2Vec2_zero, 0xFFFFFFFFu, 0);
  ASSERT_GT(p->Count() * 6, Graphics_GetMaxBatchVerts());
  for (bool ext : {false, true}) {
    SCOPED_TRACE(ext);
    DrawRecorder recorder;
    PhysicsParticleLook look{1, 1, 0, 0xFFFFFF, 1};
    Physics_DrawParticles(world_, 0xFFFFFFFFu, 0, sprite_, 0, ext ? &look : nullptr);
    // Whole quads, one with its top left corner two pixels above and left of
    // each particle (the frame's origin), each exactly once.
    std::vector<std::pair<float, float>> corners, expected;
    for (const RecordedBatch& b : recorder.Take()) {
      ASSERT_EQ(0u, b.tc.size() % 6);
      for (size_t q = 0; q < b.tc.size(); q += 6) corners.emplace_back(b.tc[q].x, b.tc[q].y);
    }
    for (int32_t i = 0; i < p->Count(); ++i)
      expected.emplace_back(std::round(p->position[static_cast<size_t>(i)].x / 0.1f) - 2,
                            std::round(p->position[static_cast<size_t>(i)].y / 0.1f) - 2);
    for (auto& c : corners) c = {std::round(c.first), std::round(c.second)};
    std::sort(corners.begin(), corners.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, corners);
  }
  Frame([&] { Physics_DrawParticles(world_, 0xFFFFFFFFu, 0, sprite_, 0, nullptr); });
  // The first and the last of the rows (the last ones drawn, in the second
  // batch), and nothing beyond them.
  EXPECT_EQ(Colour(255, 255, 255, 0), ScreenRGB(0, 0));
  EXPECT_EQ(Colour(255, 255, 255, 0), ScreenRGB(239, 199));
  EXPECT_EQ(kBlack, ScreenRGB(240, 100));
  EXPECT_EQ(kBlack, ScreenRGB(100, 200));
}

}  // namespace
