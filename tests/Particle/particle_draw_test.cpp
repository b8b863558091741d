// Particle drawing through the real batcher and GL under Xvfb: the quad of a
// built-in shape (truncated position, rotation, colour with alpha), the draw
// order, the blend mode switched only where additivity changes and normal
// afterwards, where drawing stops, and the built-in effects read back as
// pixels of their colour around their centre.
#include "Graphics_API/CommonOpenGL/GL_TestContext.h"

#include <vector>

#include "Base/Random.h"
#include "Graphics/DrawRecorder.h"
#include "Graphics/Graphics_Embedded.h"
#include "Graphics/Graphics_Texture.h"
#include "Particle/Particle_Main.h"
#include "Runner/GameData_State.h"

namespace {

class ParticleDrawTest : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    if (IsSkipped()) return;
    g_Header.version2 = false;
    EmbeddedImages_Init(nullptr);
    Particles_Init();
    ParticleShapes_CreateTextures();
    Random_SetSeed(5);
    g_DrawDepth = 0;
    system_ = ParticleSystem_Create(-1, true);
    type_ = ParticleType_Create();
    ParticleType_Shape(type_, 1);
  }
  void TearDown() override {
    if (IsSkipped()) return;
    Particles_Shutdown();
    g_DrawDepth = 0;
  }
  // One particle of type t at (x, y) with the given colour.
  void Put(int32_t t, float x, float y, int32_t colour) {
    ParticleSystem_CreateParticlesColour(system_, t, x, y, colour, 1);
  }
  static std::vector<VertexTC> Vertices(const std::vector<RecordedBatch>& batches) {
    std::vector<VertexTC> out;
    for (const RecordedBatch& b : batches) out.insert(out.end(), b.tc.begin(), b.tc.end());
    return out;
  }
  // The sums of red, green and blue over a square around (cx, cy).
  static void SumAround(int cx, int cy, int half, uint64_t sums[3]) {
    const int w = 2 * half;
    uint8_t* p = Screen_ReadPixels(cx - half, cy - half, w, w);
    sums[0] = sums[1] = sums[2] = 0;
    for (int i = 0; i < w * w; ++i)
      for (int c = 0; c < 3; ++c) sums[c] += p[4 * i + c];
    MemoryManager_Free(p);
  }
  int32_t system_ = -1, type_ = -1;
};

TEST_F(ParticleDrawTest, ShapeQuadsTruncateTheirPositionAndTurnCounterClockwise) {
  struct Case {
    const char* what;
    float orientation;
    float corners[4][2];  // top-left, top-right, bottom-right, bottom-left
  } cases[] = {
      {"unrotated", 0.00005f, {{-22, -12}, {42, -12}, {42, 52}, {-22, 52}}},
      {"quarter turn", 90, {{-22, 52}, {-22, -12}, {42, -12}, {42, 52}}},
  };
  g_DrawDepth = 3;
  for (const Case& c : cases) {
    ParticleSystem_ClearParticles(system_);
    ParticleType_Orientation(type_, c.orientation, c.orientation, 0, 0, false);
    ParticleType_Alpha1(type_, 0.5f);
    Put(type_, 10.7f, 20.2f, 0x123456);
    DrawRecorder recorder;
    ParticleSystem_Draw(system_);
    std::vector<RecordedBatch> batches = recorder.Take();
    ASSERT_EQ(1u, batches.size()) << c.what;
    EXPECT_EQ(kPrTriangleList, batches[0].type);
    std::vector<VertexTC> v = Vertices(batches);
    ASSERT_EQ(6u, v.size()) << c.what;
    const int order[6] = {0, 1, 2, 2, 3, 0};
    const float us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
    for (int i = 0; i < 6; ++i) {
      const int k = order[i];
      EXPECT_NEAR(c.corners[k][0], v[i].x, 1e-3) << c.what << " vertex " << i;
      EXPECT_NEAR(c.corners[k][1], v[i].y, 1e-3) << c.what << " vertex " << i;
      EXPECT_EQ(us[k], v[i].u);
      EXPECT_EQ(vs[k], v[i].v);
      EXPECT_EQ(3.0f, v[i].z);
      EXPECT_EQ(0x7F123456u, v[i].colour);
    }
  }
}

TEST_F(ParticleDrawTest, OrderBlendingAndWhereDrawingStops) {
  const int32_t glow = ParticleType_Create();
  ParticleType_Shape(glow, 1);
  ParticleType_Blend(glow, true);
  Put(type_, 10, 10, 1);
  Put(glow, 20, 10, 2);
  Put(type_, 30, 10, 3);
  {
    DrawRecorder recorder;
    ParticleSystem_Draw(system_);
    std::vector<RecordedBatch> batches = recorder.Take();
    // Additivity changes twice: three batches, the blend mode normal afterwards.
    ASSERT_EQ(3u, batches.size());
    EXPECT_EQ(0x1u, batches[0].tc[0].colour & 0xFFFFFF);
    EXPECT_EQ(0x2u, batches[1].tc[0].colour & 0xFFFFFF);
    EXPECT_EQ(0x3u, batches[2].tc[0].colour & 0xFFFFFF);
    EXPECT_EQ(6u, RenderStateManager::GetRenderState(RS_DestBlend));
  }
  {
    // Newest first when oldest-first is off.
    ParticleSystem_SetDrawOrder(system_, false);
    ParticleType_Blend(glow, false);
    DrawRecorder recorder;
    ParticleSystem_Draw(system_);
    std::vector<VertexTC> v = Vertices(recorder.Take());
    ASSERT_EQ(18u, v.size());
    EXPECT_EQ(0x3u, v[0].colour & 0xFFFFFF);
    EXPECT_EQ(0x1u, v[12].colour & 0xFFFFFF);
  }
  {
    // A shape outside 0..13 ends the system's drawing at that particle.
    ParticleSystem_SetDrawOrder(system_, true);
    ParticleType_Shape(glow, 14);
    DrawRecorder recorder;
    ParticleSystem_Draw(system_);
    EXPECT_EQ(6u, Vertices(recorder.Take()).size());
    // Automatic drawing off: the room does not draw it, drawit still does.
    ParticleSystem_SetAutomaticDraw(system_, false);
    ParticleSystem_DrawAutomatic(system_);
    EXPECT_EQ(0u, Vertices(recorder.Take()).size());
    ParticleSystem_Draw(system_);
    EXPECT_EQ(6u, Vertices(recorder.Take()).size());
    ParticleSystem_Draw(99);
    EXPECT_EQ(0u, Vertices(recorder.Take()).size());
  }
}

TEST_F(ParticleDrawTest, EffectsReadBackInTheirColourAroundTheirCentre) {
  struct Case {
    const char* what;
    int32_t kind, size, colour;
    int32_t particles;
    int channel;  // the only channel lit
  } cases[] = {
      {"medium explosion", 0, 1, 0x0000FF, 21, 0},
      {"medium firework", 3, 1, 0x00FF00, 150, 1},
      {"large ring", 1, 2, 0xFF0000, 1, 2},
  };
  RenderStateManager::SetRenderState(RS_BlendEnable, 1);
  for (const Case& c : cases) {
    Effect_Clear();
    Effect_Create(false, c.kind, c.size, c.colour, 128, 128);
    ASSERT_EQ(c.particles, ParticleSystem_ParticleCount(Effect_AboveSystem())) << c.what;
    for (int k = 0; k < 4; ++k) ParticleSystem_Update(Effect_AboveSystem());
    Graphics_Clear(0xFF000000u, 0, 3, 1.0f);
    ParticleSystem_Draw(Effect_AboveSystem());
    Graphics_Flush();
    uint64_t sums[3];
    SumAround(128, 128, 40, sums);
    for (int ch = 0; ch < 3; ++ch) {
      if (ch == c.channel) EXPECT_GT(sums[ch], 2000u) << c.what;
      else EXPECT_EQ(0u, sums[ch]) << c.what << " channel " << ch;
    }
  }
  // Effects of a kind outside 0..11 make the systems and types but no particles.
  Effect_Clear();
  Effect_Create(true, 12, 1, 0, 0, 0);
  Effect_Create(true, -1, 1, 0, 0, 0);
  EXPECT_EQ(0, ParticleSystem_ParticleCount(Effect_BelowSystem()));
  EXPECT_EQ(100000.0f, ParticleSystem_Get(Effect_BelowSystem())->depth);
  EXPECT_EQ(-100000.0f, ParticleSystem_Get(Effect_AboveSystem())->depth);
}

}  // namespace
