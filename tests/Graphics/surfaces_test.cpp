// Surfaces and the surface stack on a real GL context: ids, drawing into a
// surface and reading it back, drawing a surface to the screen and into
// another surface, the stack's nesting limit and balance, and the messages.
#include "Graphics_API/CommonOpenGL/GL_TestContext.h"

#include <string>
#include <vector>

#include "Graphics/Graphics_Main.h"
#include "Graphics/Graphics_Primitives.h"
#include "Graphics/Graphics_Surface.h"
#include "Graphics/Graphics_Texture.h"
#include "QuietErrors.h"

namespace {

// The fatal runtime error raised since the last call, "" when none (a
// non-fatal report is dropped).
std::string Raised() {
  // The flag is read before QuietErrors_Take, so the answer does not depend on what the take does
  // to it. The take runs in either case, which drops a non-fatal report instead of leaving it for
  // the next check.
  const bool raised = g_Error.occurred;
  std::string text = QuietErrors_Take();
  return raised ? text : "";
}
// The non-fatal report made since the last call (the whole report, its
// message inside), "" when none.
std::string Reported() {
  // With the flag set, the taken text belongs to a fatal error and is dropped here. A test must
  // therefore call the helper that fits the kind it expects, because either one uses up the
  // pending report.
  const bool raised = g_Error.occurred;
  std::string text = QuietErrors_Take();
  return raised ? "" : text;
}

// Each test body runs inside an open frame on a freshly initialised device. Blending and texture
// interpolation are off, so pixels read back can be compared exactly with the colours drawn.
class SurfaceTest : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    // A skip in the base SetUp returns from that function alone, so it has to be tested again here
    // before the device is touched.
    if (IsSkipped()) return;
    g_WindowWidth = g_WindowHeight = kTestWindowSize;
    ASSERT_TRUE(GR_D3D_Init(TestGL().window, kTestWindowSize, kTestWindowSize, 0));
    RenderStateManager::SetRenderState(RS_BlendEnable, 0);
    Graphics_SetTextureInterpolation(false);
    // Error capture starts after the device is up and lasts until QuietErrors_End in TearDown;
    // Raised and Reported depend on it.
    QuietErrors_Begin();
    ASSERT_TRUE(Start_Frame());
  }
  void TearDown() override {
    if (IsSkipped()) return;
    // The frame is closed without being shown. The loop after it pops whatever a failed ASSERT
    // left on the surface stack.
    End_Frame(false);
    while (Surface_StackDepth() > 0) Surface_ResetTarget();
    // The stack is empty by now, so no surface is still a target when it is freed. The colour and
    // interpolation are then put back for later tests.
    Surface_FreeAll();
    Texture_FreeAll();
    Draw_ResetColour();
    Graphics_SetTextureInterpolation(true);
    QuietErrors_End();
  }

  // The RGB of a surface pixel.
  static uint32_t SurfaceRGB(int32_t id, int x, int y) { return Surface_GetPixel(id, x, y) & 0xFFFFFFu; }
};

// If the first id is 0, the three surfaces are 0, 1 and 2. After 0 is freed the next one is 3, and
// the live ones are 1, 2 and 3, hence the count of 3.
TEST_F(SurfaceTest, IdsCountUpAndAFreedIdIsNotReused) {
  const int32_t first = Surface_Create(8, 8, -1);
  ASSERT_GE(first, 0);
  const int32_t second = Surface_Create(8, 8, -1), third = Surface_Create(8, 8, -1);
  EXPECT_EQ(first + 1, second);
  EXPECT_EQ(first + 2, third);
  Surface_Free(first, false);
  EXPECT_FALSE(Surface_Exists(first));
  EXPECT_EQ(-1, Surface_GetWidth(first));
  EXPECT_EQ(first + 3, Surface_Create(8, 8, -1));
  // The refused call must add no surface, which the count after it confirms.
  EXPECT_EQ(-1, Surface_Create(8, 8, first)) << "an explicit id must name a surface";
  EXPECT_EQ(3, Surface_Count());
}

TEST_F(SurfaceTest, DrawingIntoASurfaceReadsBackTopRowFirst) {
  const int32_t s = Surface_Create(16, 8, -1);
  ASSERT_TRUE(Surface_SetTarget(0, s));
  EXPECT_EQ(s, Surface_GetTarget());
  EXPECT_EQ(16, g_GraphicsView.viewportW);
  // Colours hold red in the low byte and blue in the third, so 0xFF0000FF is opaque red and
  // 0xFF0000 is blue.
  Draw_Clear(0xFF0000FFu);  // red
  Draw_SetColour(0xFF0000);  // blue
  // Both corners belong to the rectangle: it fills x 2 to 4 and y 1 to 2, three pixels by two.
  Draw_Rectangle(false, 2, 1, 4, 2);
  ASSERT_TRUE(Surface_ResetTarget());
  EXPECT_EQ(-1, Surface_GetTarget());
  EXPECT_EQ(kTestWindowSize, g_GraphicsView.viewportW) << "the window's viewport comes back";
  struct Probe {
    int x, y;
    uint32_t rgb;
  };
  // The probes take the first and last pixel of the block, the pixels just past its right and
  // bottom edges, and two opposite corners of the surface. Read upside down, the block would sit
  // in rows 5 and 6, and (2, 1) would be red.
  const Probe probes[] = {{0, 0, Colour(255, 0, 0, 0)}, {2, 1, Colour(0, 0, 255, 0)}, {4, 2, Colour(0, 0, 255, 0)},
                         {5, 2, Colour(255, 0, 0, 0)},  {2, 3, Colour(255, 0, 0, 0)}, {15, 7, Colour(255, 0, 0, 0)}};
  for (const Probe& p : probes) EXPECT_EQ(p.rgb, SurfaceRGB(s, p.x, p.y)) << p.x << "," << p.y;

  // Drawn to the screen at (100, 50), the blue block lands at (102, 51).
  Draw_Clear(0xFF000000u);
  ASSERT_TRUE(Surface_DrawSimple(s, 100, 50));
  // The draw may still be queued in the batcher, so it is flushed before the screen is read.
  Graphics_Flush();
  EXPECT_EQ(Colour(255, 0, 0, 0), ScreenRGB(100, 50));
  EXPECT_EQ(Colour(0, 0, 255, 0), ScreenRGB(102, 51));
  EXPECT_EQ(Colour(0, 0, 255, 0), ScreenRGB(104, 52));
  EXPECT_EQ(Colour(255, 0, 0, 0), ScreenRGB(102, 53));
  // The surface is 16 wide and covers x 100 to 115, so 116 is the first column it leaves black.
  EXPECT_EQ(Colour(0, 0, 0, 0), ScreenRGB(116, 50));

  // Stretched to twice the size: the block covers (104..109, 102..105).
  Draw_Clear(0xFF000000u);
  // The scale is 32 / 16 = 2 across and 16 / 8 = 2 down. Block columns 2 to 4 become 100 + 2 * 2 =
  // 104 up to 100 + 5 * 2 - 1 = 109, and rows 1 to 2 become 102 up to 105.
  ASSERT_TRUE(Surface_DrawStretched(s, 0xFFFFFF, 100, 100, 32, 16, 1));
  Graphics_Flush();
  EXPECT_EQ(Colour(0, 0, 255, 0), ScreenRGB(104, 102));
  EXPECT_EQ(Colour(0, 0, 255, 0), ScreenRGB(109, 105));
  EXPECT_EQ(Colour(255, 0, 0, 0), ScreenRGB(110, 105));
  // A target width of zero is refused instead of being drawn as nothing.
  EXPECT_FALSE(Surface_DrawStretched(s, 0xFFFFFF, 0, 0, 0, 16, 1));
}

TEST_F(SurfaceTest, APartOfOneSurfaceCopiesIntoAnother) {
  const int32_t source = Surface_Create(8, 8, -1), target = Surface_Create(8, 8, -1);
  ASSERT_TRUE(Surface_SetTarget(0, source));
  Draw_Clear(0xFF00FF00u);  // green
  Draw_SetColour(0xFFFFFF);
  Draw_Rectangle(false, 4, 4, 7, 7);
  ASSERT_TRUE(Surface_ResetTarget());
  ASSERT_TRUE(Surface_SetTarget(0, target));
  Draw_Clear(0xFF000000u);
  // The 2 by 2 part starts at (3, 3), one pixel before the white block. Source (3, 3) is green and
  // lands on (0, 0), source (4, 4) is white and lands on (1, 1), and (2, 2) lies past the part and
  // keeps the black clear.
  ASSERT_TRUE(Surface_DrawPart(source, 0xFFFFFF, 3, 3, 2, 2, 0, 0, 1, 1, 1));
  ASSERT_TRUE(Surface_ResetTarget());
  EXPECT_EQ(Colour(0, 255, 0, 0), SurfaceRGB(target, 0, 0));
  EXPECT_EQ(Colour(255, 255, 255, 0), SurfaceRGB(target, 1, 1));
  EXPECT_EQ(Colour(0, 0, 0, 0), SurfaceRGB(target, 2, 2));
}

TEST_F(SurfaceTest, TheEighteenthNestedSetRaisesAndNothingChanges) {
  const int32_t a = Surface_Create(4, 4, -1), b = Surface_Create(4, 4, -1);
  // The two surfaces alternate so that each set changes the target. Setting one surface repeatedly
  // would fill the surface stack without nesting the render targets.
  for (int i = 0; i < kSurfaceStackSize; ++i) ASSERT_TRUE(Surface_SetTarget(0, i % 2 == 0 ? a : b)) << i;
  EXPECT_EQ("", Raised());
  EXPECT_FALSE(Surface_SetTarget(0, a));
  EXPECT_EQ("Surface stack is full - ensure surface_reset_target() is called for each surface_set_target().",
            Raised());
  EXPECT_EQ(kSurfaceStackSize, Surface_StackDepth());
  // As many resets as there were successful sets empty both stacks, so the refused set left no
  // entry on either.
  for (int i = 0; i < kSurfaceStackSize; ++i) ASSERT_TRUE(Surface_ResetTarget()) << i;
  EXPECT_EQ(0, Graphics_RenderTargetDepth());
  EXPECT_EQ(-1, Surface_GetTarget());
}

// The surface stack counts calls, while the render target stack grows when the target changes. Two
// sets of one surface give depths 2 and 1, and the first reset leaves the surface as the target.
TEST_F(SurfaceTest, EverySetNeedsItsResetEvenOfTheSameSurface) {
  const int32_t s = Surface_Create(4, 4, -1);
  ASSERT_TRUE(Surface_SetTarget(0, s));
  ASSERT_TRUE(Surface_SetTarget(0, s));
  EXPECT_EQ(2, Surface_StackDepth());
  EXPECT_EQ(1, Graphics_RenderTargetDepth()) << "the second set binds nothing new";
  EXPECT_TRUE(Surface_ResetTarget());
  EXPECT_EQ(s, Surface_GetTarget());
  EXPECT_TRUE(Surface_ResetTarget());
  EXPECT_EQ(-1, Surface_GetTarget());
  EXPECT_FALSE(Surface_ResetTarget());
  EXPECT_EQ("Unbalanced surface stack. you are trying to pop a surface that has not been set.", Raised());
}

// Slot 0 opens a stack entry and the other slots attach to it. Surface b in slot 2 therefore
// counts as on the stack while the depth stays 1, and a single reset clears both slots.
TEST_F(SurfaceTest, OtherSlotsPushNothingAndComeBackWithTheSlotZeroReset) {
  const int32_t a = Surface_Create(4, 4, -1), b = Surface_Create(4, 4, -1);
  ASSERT_TRUE(Surface_SetTarget(0, a));
  ASSERT_TRUE(Surface_SetTarget(2, b));
  EXPECT_EQ(1, Surface_StackDepth());
  EXPECT_EQ(b, Surface_GetTargetExt(2));
  EXPECT_TRUE(Surface_IsOnStack(b));
  // Slot 4 is out of range: reading it gives -1 and setting it fails.
  EXPECT_EQ(-1, Surface_GetTargetExt(4));
  EXPECT_FALSE(Surface_SetTarget(4, a));
  ASSERT_TRUE(Surface_ResetTarget());
  EXPECT_EQ(-1, Surface_GetTargetExt(0));
  EXPECT_EQ(-1, Surface_GetTargetExt(2));
  EXPECT_FALSE(Surface_IsOnStack(a));
}

// Ids count up and s is the newest, so s + 100 names no surface. Setting a missing target is a
// fatal error, drawing a part of one is a non-fatal report, and the other calls tested fail
// without a fatal error.
TEST_F(SurfaceTest, MissingSurfacesAreRefusedWithTheirMessages) {
  const int32_t s = Surface_Create(4, 4, -1);
  EXPECT_FALSE(Surface_SetTarget(0, s + 100));
  EXPECT_EQ("Trying to set a surface target that does not exist.", Raised());
  EXPECT_EQ(0, Surface_StackDepth());
  EXPECT_FALSE(Surface_DrawPart(s + 100, 0xFFFFFF, 0, 0, 1, 1, 0, 0, 1, 1, 1));
  // The message is searched for because the report carries more text around it.
  EXPECT_NE(std::string::npos, Reported().find("Trying to use non-existing surface."));
  EXPECT_FALSE(Surface_DrawSimple(s + 100, 0, 0));
  EXPECT_EQ("", Raised());
  EXPECT_FALSE(Surface_Resize(s + 100, 8, 8));
  EXPECT_EQ("", Raised());
  EXPECT_EQ(nullptr, Surface_ReadPixels(s + 100, 0, 0, 1, 1));
  EXPECT_EQ("", Raised());

  ASSERT_TRUE(Surface_SetTarget(0, s));
  // The size is locked while the surface is on the stack; the same surface resizes once it has
  // been reset.
  EXPECT_FALSE(Surface_Resize(s, 8, 8));
  EXPECT_EQ(
      "Surface in use via surface_set_target(). It can not be resized until it has been removed from the surface "
      "stack.",
      Raised());
  ASSERT_TRUE(Surface_ResetTarget());
  EXPECT_TRUE(Surface_Resize(s, 8, 6));
  EXPECT_EQ(8, Surface_GetWidth(s));
  EXPECT_EQ(6, Surface_GetHeight(s));
}

TEST_F(SurfaceTest, ReadingPastTheEdgeGivesZerosThere) {
  const int32_t s = Surface_Create(4, 4, -1);
  ASSERT_TRUE(Surface_SetTarget(0, s));
  Draw_Clear(0xFFFFFFFFu);
  ASSERT_TRUE(Surface_ResetTarget());
  // The row covers x -2 to 1. The two pixels left of the surface give eight zero bytes, and the
  // two inside give eight bytes of 255.
  uint8_t* p = Surface_ReadPixels(s, -2, 0, 4, 1);
  ASSERT_NE(nullptr, p);
  const uint8_t expected[16] = {0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255};
  EXPECT_EQ(0, memcmp(expected, p, 16));
  // The caller owns the returned buffer and must release it with MemoryManager_Free.
  MemoryManager_Free(p);
  p = Surface_ReadPixels(s, 10, 10, 2, 2);  // wholly outside
  ASSERT_NE(nullptr, p);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(0, p[i]);
  MemoryManager_Free(p);
}

TEST_F(SurfaceTest, TheApplicationSurfaceKeepsItsOwnSize) {
  const int32_t s = Surface_Create(4, 4, -1);
  g_ApplicationSurface = s;
  // An explicit id that names a live surface remakes that surface at the new size and returns the
  // same id.
  ASSERT_EQ(s, Surface_Create(32, 16, s));
  EXPECT_EQ(32, Surface_GetWidth(s));
  // Releasing the texture keeps the surface and its id, but its size becomes 1 by 1 and it has no
  // texture.
  ASSERT_TRUE(Surface_ReleaseTexture(s));
  EXPECT_EQ(1, Surface_GetWidth(s));
  EXPECT_EQ(1, Surface_GetHeight(s));
  EXPECT_EQ(-1, Surface_GetTexture(s));
  Surface_Free(s, false);
  EXPECT_TRUE(Surface_Exists(s)) << "only a forced free takes the application surface";
  Surface_Free(s, true);
  EXPECT_FALSE(Surface_Exists(s));
  Surface_FreeAll();
  EXPECT_EQ(kNoApplicationSurface, g_ApplicationSurface);
}

TEST_F(SurfaceTest, FreeingACurrentTargetPopsTheStack) {
  const int32_t s = Surface_Create(4, 4, -1);
  ASSERT_TRUE(Surface_SetTarget(0, s));
  // No reset is called after this: the free itself has to take the entry off the surface stack and
  // the render target stack.
  Surface_Free(s, false);
  EXPECT_EQ(0, Surface_StackDepth());
  EXPECT_EQ(0, Graphics_RenderTargetDepth());
  EXPECT_EQ(-1, Surface_GetTarget());
}

TEST_F(SurfaceTest, ADisplayResetFreesEverySurface) {
  Surface_Create(4, 4, -1);
  Surface_Create(4, 4, -1);
  ASSERT_TRUE(Graphics_ResetDisplay());
  EXPECT_EQ(0, Surface_Count());
}

}  // namespace
