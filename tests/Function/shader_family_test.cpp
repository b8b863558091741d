// The texture-stage built-in on a real GL context: which texture each kind of
// texture value leaves bound on a stage, seen both in the stage cache the
// draws use and in GL's own binding of that texture unit.
// The value helpers before the X headers, whose macros (Bool) they would trip over.
#include "DsTestSupport.h"
#include "Graphics_API/CommonOpenGL/GL_TestContext.h"

#include "Function/Function_Shader.h"
#include "Graphics/Graphics_Texture.h"

using namespace dstest;

namespace {

class TextureStageTest : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    if (IsSkipped()) return;
    Function_Clear();
    Shader_RegisterFunctions();
    const uint8_t red[4] = {255, 0, 0, 255}, green[4] = {0, 255, 0, 255};
    live_ = Texture_CreateFromImage(1, 1, red, 4);
    other_ = Texture_CreateFromImage(1, 1, green, 4);
    freed_ = Texture_CreateFromImage(1, 1, green, 4);
    Texture_Free(freed_);
  }
  void TearDown() override {
    if (IsSkipped()) return;
    Graphics_SetTexture(kStage, nullptr);
    Graphics_SetTexture(0, nullptr);
    Texture_Free(live_);
    Texture_Free(other_);
    TexturePageEntry_ClearRegistry();
  }
  // The GL texture name bound on the stage's unit, read from GL.
  static GLint BoundName() {
    glActiveTexture(GL_TEXTURE0 + kStage);
    GLint name = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
    glActiveTexture(GL_TEXTURE0 + Graphics_GetActiveStage());
    return name;
  }

  static constexpr int kStage = 1;
  int live_ = -1, other_ = -1, freed_ = -1;
};

TEST_F(TextureStageTest, AnEntryWhosePageIsGoneLeavesTheStageAsItWas) {
  TexturePageEntry onLive{0, 0, 1, 1, 0, 0, 1, 1, 1, 1, static_cast<int16_t>(other_)};
  TexturePageEntry onFreed{0, 0, 1, 1, 0, 0, 1, 1, 1, 1, static_cast<int16_t>(freed_)};
  const double onLiveId = static_cast<double>(TexturePageEntry_Id(&onLive));
  const double onFreedId = static_cast<double>(TexturePageEntry_Id(&onFreed));
  CGLTexture* const before = Texture_GetGLTexture(live_);
  struct Case {
    const char* what;
    double value;
    CGLTexture* bound;  // null: the white texture that stands for none
  } cases[] = {
      {"an entry on a freed page", onFreedId, before},
      {"a number past the table that names no entry", onFreedId + 1000, before},
      {"an entry on a live page", onLiveId, Texture_GetGLTexture(other_)},
      {"a live page", static_cast<double>(other_), Texture_GetGLTexture(other_)},
      {"-1", -1, nullptr},
      {"a freed page's index", static_cast<double>(freed_), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Call("texture_set_stage", {kStage, live_});
    ASSERT_EQ(before, Graphics_GetStageTexture(kStage));
    Call("texture_set_stage", {kStage, c.value});
    CGLTexture* const want = c.bound != nullptr ? c.bound : Graphics_GetDefaultTexture();
    EXPECT_EQ(want, Graphics_GetStageTexture(kStage));
    EXPECT_EQ(want->glTexture, BoundName());
  }
}

}  // namespace
