// The render state manager: change flags, the save stack, the setters, and
// what reaches GL at a flush.
#include <string>

#include "Graphics/Graphics_RenderState.h"
#include "Graphics_API/CommonOpenGL/GL_RenderState.h"
#include "Graphics_API/CommonOpenGL/GL_TestContext.h"

namespace {

// Exercises the static render state manager at two levels. The tests on this fixture set states
// and read them back from the manager, starting from a reset whose changes are already flushed.
// The GLTest ones go further: they flush, then check the context through GL queries or window
// pixels. A set value stays pending until a flush makes it the applied one, and both groups depend
// on that difference. The manager is shared by all of them, so a test must not count on what an
// earlier one left set.
class RenderState : public ::testing::Test {
 protected:
  void SetUp() override {
    // The order matters: flushing after the reset turns whatever the reset changed into applied
    // values, so AnyChange() starts out false.
    RenderStateManager::Reset();
    RenderStateManager::Flush();
  }
};

// The flag compares with the applied value, not with the previous set. Blend enable is applied as
// 1 here, so 0 raises the flag and going back to 1 drops it.
TEST_F(RenderState, SettingBackToTheAppliedValueClearsTheFlag) {
  RenderStateManager::SetRenderState(RS_BlendEnable, 0);
  EXPECT_TRUE(RenderStateManager::AnyChange());
  RenderStateManager::SetRenderState(RS_BlendEnable, 1);
  EXPECT_FALSE(RenderStateManager::AnyChange());
  EXPECT_FALSE(RenderStateManager::RenderStatePending(RS_BlendEnable));
}

// Stage 0 already has 16 applied, so the second set has nothing to send. It may clear only its own
// flag; clearing the overall one would lose the pending change on stage 7.
TEST_F(RenderState, SamplerChangeSurvivesAnotherStateSetToItsAppliedValue) {
  RenderStateManager::SetSamplerState(7, SS_AddressU, 1);
  RenderStateManager::SetSamplerState(0, SS_MaxAniso, 16);
  EXPECT_TRUE(RenderStateManager::AnyChange());
  RenderStateManager::Flush();
  EXPECT_EQ(RenderStateManager::GetAppliedSamplerState(7, SS_AddressU), 1u);
  EXPECT_EQ(g_GLSamplerStates[7][SS_AddressU], 1u);
}

// The stack holds 32 entries. The pushes store alpha references 0 to 31; the 33rd, made with 32
// current, is refused with a message and leaves the depth at 32.
TEST_F(RenderState, StackOverflowAndUnderflowAreReported) {
  testing::internal::CaptureStdout();
  for (int i = 0; i < 33; ++i) {
    RenderStateManager::SetRenderState(RS_AlphaRef, static_cast<uint32_t>(i));
    RenderStateManager::SaveStates();
  }
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("GPU state stack has run out of space"), std::string::npos);
  EXPECT_EQ(RenderStateManager::StackDepth(), 32);
  testing::internal::CaptureStdout();
  // The first pop must give 31, which shows that the refused push did not overwrite the top entry.
  for (int i = 31; i >= 0; --i) {
    RenderStateManager::RestoreStates();
    EXPECT_EQ(RenderStateManager::GetRenderState(RS_AlphaRef), static_cast<uint32_t>(i));
  }
  out = testing::internal::GetCapturedStdout();
  // Exactly 32 pops empty the stack, so none of them may complain yet.
  EXPECT_EQ(out.find("bottom"), std::string::npos);
  testing::internal::CaptureStdout();
  // The 33rd and 34th pops restore the bottom entry again and say so each time.
  RenderStateManager::SetRenderState(RS_AlphaRef, 77);
  RenderStateManager::RestoreStates();
  // 77 gives way to 0, the value saved by the first push.
  EXPECT_EQ(RenderStateManager::GetRenderState(RS_AlphaRef), 0u);
  RenderStateManager::SetRenderState(RS_AlphaRef, 78);
  RenderStateManager::RestoreStates();
  out = testing::internal::GetCapturedStdout();
  const std::string message = "Attempting to drop below bottom of GPU state stack";
  // Asserted rather than expected, because the next search starts from this position and would
  // wrap round to 0 if nothing had been found.
  ASSERT_NE(out.find(message), std::string::npos);
  // Searching from one past the first match succeeds only if the message was printed twice.
  EXPECT_NE(out.find(message, out.find(message) + 1), std::string::npos) << out;
  EXPECT_EQ(RenderStateManager::GetRenderState(RS_AlphaRef), 0u);
  EXPECT_EQ(RenderStateManager::StackDepth(), 0);
}

// Before any push the bottom entry was never saved (all zero): a pop says so
// and leaves every state as it is.
TEST_F(RenderState, APopBeforeAnyPushLeavesTheStates) {
  // A nonzero marker: restoring the all-zero entry would turn it into 0.
  RenderStateManager::SetRenderState(RS_AlphaRef, 55);
  testing::internal::CaptureStdout();
  RenderStateManager::RestoreStates();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Attempting to drop below bottom of GPU state stack"), std::string::npos);
  EXPECT_EQ(RenderStateManager::GetRenderState(RS_AlphaRef), 55u);
  EXPECT_NE(RenderStateManager::GetRenderState(RS_ColourWriteEnable), 0u);
}

// The restore puts back the values that are still applied, so the flags raised in between drop
// again and a flush would have nothing to send.
TEST_F(RenderState, PushChangePopWithinABatchSendsNothing) {
  RenderStateManager::SaveStates();
  RenderStateManager::SetRenderState(RS_ZWriteEnable, 0);
  Graphics_SetBlendMode(1);
  RenderStateManager::RestoreStates();
  EXPECT_FALSE(RenderStateManager::AnyChange());
}

TEST_F(RenderState, BlendModes) {
  const struct {
    int mode;
    // Mode 9 is expected to give the same pair as mode 0.
    uint32_t src, dest;
  } cases[] = {{0, 5, 6}, {1, 5, 2}, {2, 5, 4}, {3, 1, 4}, {9, 5, 6}};
  for (const auto& c : cases) {
    Graphics_SetBlendMode(c.mode);
    EXPECT_EQ(RenderStateManager::GetRenderState(RS_SrcBlend), c.src) << c.mode;
    EXPECT_EQ(RenderStateManager::GetRenderState(RS_DestBlend), c.dest) << c.mode;
    EXPECT_EQ(RenderStateManager::GetRenderState(RS_SrcBlendAlpha), c.src) << c.mode;
    EXPECT_EQ(RenderStateManager::GetRenderState(RS_DestBlendAlpha), c.dest) << c.mode;
  }
  // Subtract: zero and one-minus-source-colour for colour, their alpha forms for alpha.
  EXPECT_EQ(GL_BlendFactor(1, false), static_cast<unsigned>(GL_ZERO));
  EXPECT_EQ(GL_BlendFactor(4, false), static_cast<unsigned>(GL_ONE_MINUS_SRC_COLOR));
  EXPECT_EQ(GL_BlendFactor(4, true), static_cast<unsigned>(GL_ONE_MINUS_SRC_ALPHA));
  EXPECT_EQ(GL_BlendFactor(9, true), static_cast<unsigned>(GL_DST_ALPHA));
  EXPECT_EQ(GL_BlendFactor(12, false), static_cast<unsigned>(GL_ZERO));
}

TEST_F(RenderState, CompareFunctionsAndStencilOps) {
  // 0 and 9 lie either side of the values 1 to 8 and both fall back to GL_ALWAYS, so an unknown
  // function lets everything pass.
  const struct {
    int value;
    unsigned func;
  } funcs[] = {{0, GL_ALWAYS}, {1, GL_NEVER}, {4, GL_LEQUAL}, {7, GL_GEQUAL}, {8, GL_ALWAYS}, {9, GL_ALWAYS}};
  for (const auto& f : funcs) EXPECT_EQ(GL_CompareFunc(f.value), f.func) << f.value;
  EXPECT_EQ(GL_StencilOp(7), static_cast<unsigned>(GL_INCR));
  EXPECT_EQ(GL_StencilOp(0), static_cast<unsigned>(GL_KEEP));
}

TEST_F(RenderState, FogOffKeepsItsColourAndRange) {
  Graphics_SetFog(true, 0x112233, 10, 200);
  // The colour is stored with its top byte forced to FF.
  EXPECT_EQ(RenderStateManager::GetRenderState(RS_FogColour), 0xFF112233u);
  EXPECT_EQ(RenderStateManager::GetRenderState(RS_FogKind), 3u);
  // The zeros passed along with false must be ignored: only the enable state changes.
  Graphics_SetFog(false, 0, 0, 0);
  EXPECT_EQ(RenderStateManager::GetRenderState(RS_FogEnable), 0u);
  EXPECT_EQ(RenderStateManager::GetRenderState(RS_FogColour), 0xFF112233u);
  float start;
  uint32_t bits = RenderStateManager::GetRenderState(RS_FogStart);
  // The state word holds the float's bit pattern, so it is copied, not converted; a numeric cast
  // of 10.0f's bits would give 1092616192.
  memcpy(&start, &bits, 4);
  EXPECT_EQ(start, 10.0f);
}

TEST_F(RenderState, TextureSettersAndGetters) {
  Graphics_SetTextureRepeat(true);
  EXPECT_TRUE(Graphics_GetTextureRepeat());
  // Repeat is stored as 0 and clamping as 1. The call without a stage reaches stage 4 too.
  EXPECT_EQ(RenderStateManager::GetSamplerState(4, SS_AddressV), 0u);
  Graphics_SetTextureRepeatStage(2, false);
  EXPECT_FALSE(Graphics_GetTextureRepeatStage(2));
  EXPECT_EQ(RenderStateManager::GetSamplerState(2, SS_AddressU), 1u);
  // Past the last stage, 7, the repeat getter answers false while the interpolation getter below
  // answers true.
  EXPECT_FALSE(Graphics_GetTextureRepeatStage(9));
  Graphics_SetTextureInterpolationStage(1, false);
  EXPECT_FALSE(Graphics_GetTextureInterpolationStage(1));
  EXPECT_TRUE(Graphics_GetTextureInterpolationStage(12));
  EXPECT_EQ(RenderStateManager::GetSamplerState(1, SS_MinFilter), 0u);
  Graphics_SetColourWriteEnable(true, false, true, false);
  // Red is bit 0 and blue bit 2, so 1 + 4 = 5.
  EXPECT_EQ(RenderStateManager::GetRenderState(RS_ColourWriteEnable), 5u);
  EXPECT_EQ(RenderStateManager::GetRenderState(99), 0u);
  EXPECT_EQ(RenderStateManager::GetSamplerState(8, 0), 0u);
}

TEST_F(RenderState, WritesThirtyFiveWords) {
  std::string bytes;
  // The callback returns bytes, yet the total comes back in words: 35 words of 4 bytes make 140.
  int words = RenderStateManager::WriteToBuffer(&bytes, [](void* buffer, const void* data, int n) {
    static_cast<std::string*>(buffer)->append(static_cast<const char*>(data), n);
    return n;
  });
  EXPECT_EQ(words, 35);
  ASSERT_EQ(bytes.size(), 140u);
  // States are numbered from 1, so state 6 starts at byte (6 - 1) * 4 = 20. Reading 5 from its
  // first byte relies on little-endian order.
  EXPECT_EQ(static_cast<uint8_t>(bytes[(RS_SrcBlend - 1) * 4]), 5);  // state 6 is the sixth word
}

// --- through GL ---------------------------------------------------------------------------

TEST_F(GLTest, FlushSendsStatesToGL) {
  RenderStateManager::SetRenderState(RS_BlendEnable, 1);
  Graphics_SetBlendMode(3);
  RenderStateManager::SetRenderState(RS_ZFunc, 9);
  Graphics_Flush();
  EXPECT_TRUE(glIsEnabled(GL_BLEND));
  GLint v = 0;
  glGetIntegerv(GL_BLEND_SRC_RGB, &v);
  EXPECT_EQ(v, GL_ZERO);
  glGetIntegerv(GL_BLEND_DST_RGB, &v);
  EXPECT_EQ(v, GL_ONE_MINUS_SRC_COLOR);
  // Colour and alpha share the stored factor 4, but alpha goes out in its alpha form.
  glGetIntegerv(GL_BLEND_DST_ALPHA, &v);
  EXPECT_EQ(v, GL_ONE_MINUS_SRC_ALPHA);
  glGetIntegerv(GL_DEPTH_FUNC, &v);
  EXPECT_EQ(v, GL_ALWAYS);
}

TEST_F(GLTest, CullingOnASurfaceMakesClockwiseFrontFacing) {
  RenderStateManager::SetRenderState(RS_CullMode, 1);
  Graphics_Flush();
  GLint front = 0;
  glGetIntegerv(GL_FRONT_FACE, &front);
  EXPECT_EQ(front, GL_CCW);
  CGLTexture* target = CGLTexture::Create(8, 8, 2, kTexFormatRGBA8888);
  Graphics_PushRenderTarget();
  Graphics_SetRenderTarget(0, target);
  // Sent to GL directly: the manager already has 1 applied, so setting it there again would count
  // as no change and send nothing.
  GL_SetRenderState(RS_CullMode, 1);
  glGetIntegerv(GL_FRONT_FACE, &front);
  EXPECT_EQ(front, GL_CW);
  // Popped before the texture is freed, so that it is no longer the render target by then.
  Graphics_PopRenderTarget();
  RenderStateManager::SetRenderState(RS_CullMode, 0);
  Graphics_Flush();
  target->Free();
}

TEST_F(GLTest, StateQueuedBeforeAChangeDrawsWithTheOldState) {
  // A red quad queued with colour writes on, then colour writes switched off:
  // the quad must still appear, the one after the change must not.
  auto quad = [](float x) {
    auto* v = static_cast<VertexPC*>(Graphics_AllocVerts(kPrTriangleList, nullptr, kLayoutColour, 6));
    const uint32_t red = Colour(255, 0, 0);
    v[0] = VertexPC{x, 0, 0, red};
    v[1] = VertexPC{x + 30, 0, 0, red};
    v[2] = VertexPC{x + 30, 30, 0, red};
    v[3] = VertexPC{x + 30, 30, 0, red};
    v[4] = VertexPC{x, 30, 0, red};
    v[5] = VertexPC{x, 0, 0, red};
  };
  quad(0);
  // This change has to draw the queued vertices first, while colour writes are still on.
  Graphics_SetColourWriteEnable(false, false, false, false);
  quad(100);
  // Draws the second quad while writes are still off. If it stayed queued until the flush, it
  // would appear at x = 100.
  Graphics_SetColourWriteEnable(true, true, true, true);
  Graphics_Flush();
  EXPECT_EQ(ScreenRGB(15, 15), Colour(255, 0, 0, 0));
  EXPECT_EQ(ScreenRGB(115, 15), Colour(0, 0, 0, 0));
}

TEST_F(GLTest, AlphaTestDiscardsAtOrBelowTheReference) {
  RenderStateManager::SetRenderState(RS_AlphaTestEnable, 1);
  // With a reference of 128, the quad of alpha 100 is discarded and the one of alpha 200 is drawn.
  Graphics_SetAlphaRef(128);
  auto quad = [](float x, uint8_t alpha) { QueueRect(x, 0, x + 30, 30, Colour(0, 255, 0, alpha)); };
  quad(0, 100);
  Graphics_Flush();
  quad(100, 200);
  Graphics_Flush();
  RenderStateManager::SetRenderState(RS_AlphaTestEnable, 0);
  Graphics_Flush();
  EXPECT_EQ(ScreenRGB(15, 15), Colour(0, 0, 0, 0));
  EXPECT_EQ(ScreenRGB(115, 15), Colour(0, 255, 0, 0));
}

}  // namespace
