// The visible virtual keys drawn over a frame as white quads, read back from
// the screen, whatever drawing state the game left behind.
#include "Graphics_API/CommonOpenGL/GL_TestContext.h"

#include <functional>

#include "Graphics/Graphics_Main.h"
#include "Graphics/Graphics_Primitives.h"
#include "Graphics/Graphics_RenderState.h"
#include "Graphics_API/CommonOpenGL/GL_Matrices.h"
#include "IO/IO_Main.h"
#include "IO/IO_VirtualKeys.h"

namespace {

// Draws the virtual keys into a real GL window and reads pixels back after the frame ends. Each
// test writes keys straight into the key table, clears the screen to black, calls
// VirtualKey_DrawAll between Start_Frame and End_Frame, then compares single pixels with white or
// black. The fixture sets the global device size to the test window's, so key coordinates match
// screen pixels. When the base fixture skips the test, both setup and teardown stop early, so
// input is never shut down without having been started.
class VirtualKeysDrawTest : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(GR_D3D_Init(TestGL().window, kTestWindowSize, kTestWindowSize, 0));
    g_DeviceWidth = g_DeviceHeight = kTestWindowSize;
    Input_Startup();
  }
  void TearDown() override {
    if (IsSkipped()) return;
    Input_Shutdown();
    Draw_ResetColour();
  }
};

TEST_F(VirtualKeysDrawTest, OnlyShownKeysAreDrawnAsWhiteQuadsAtTheirWindowPlace) {
  // The slot counts as free until its in-use flag is written, so this key must be filled in before
  // the next VirtualKey_FindFree call. The initialiser reads shown->index before the assignment,
  // which keeps the slot's own index.
  VirtualKey* shown = VirtualKey_FindFree();
  *shown = VirtualKey{kVirtualKeyInUse | kVirtualKeyVisible, shown->index, 0, 0, 100, 50, 100, 50, 0, 0, 'A', 0};
  VirtualKey* hidden = VirtualKey_FindFree();
  *hidden = VirtualKey{kVirtualKeyInUse, hidden->index, 150, 150, 200, 200, 50, 50, 0, 0, 'B', 0};
  ASSERT_TRUE(Start_Frame());
  Draw_Clear(0xFF000000u);
  VirtualKey_DrawAll();
  ASSERT_TRUE(End_Frame(true));
  struct Probe {
    int x, y;
    bool white;
  };
  // The right and bottom edges are exclusive: for a key from (0, 0) to (100, 50), pixel 99,49 is
  // white while 100,0 and 0,50 stay black. Pixel 175,175 is the middle of the hidden key.
  const Probe probes[] = {{0, 0, true},    {99, 0, true},    {0, 49, true},     {99, 49, true},  {100, 0, false},
                          {0, 50, false},  {50, 25, true},   {175, 175, false}, {255, 255, false}};
  for (const Probe& p : probes)
    EXPECT_EQ(p.white ? Colour(255, 255, 255, 0) : Colour(0, 0, 0, 0), ScreenRGB(p.x, p.y)) << p.x << "," << p.y;
}

// The keys are drawn in window pixels with world identity, and with z-test,
// culling and fog off; the game's own state is back afterwards.
TEST_F(VirtualKeysDrawTest, KeysIgnoreTheStateTheGameLeft) {
  VirtualKey* shown = VirtualKey_FindFree();
  *shown = VirtualKey{kVirtualKeyInUse | kVirtualKeyVisible, shown->index, 0, 0, 100, 50, 100, 50, 0, 0, 'A', 0};
  struct Case {
    const char* name;
    std::function<void()> set;
    int state;             // a render state that must be as the game left it afterwards (-1: none)
    uint32_t stateValue;
  };
  const Case cases[] = {
      {"cull mode 1", [] { RenderStateManager::SetRenderState(RS_CullMode, 1); }, RS_CullMode, 1},
      {"world translated by (40, 30)",
       [] {
         // If this translation leaked into the keys, the quad would cover 40 to 140 by 30 to 80,
         // leaving pixel 0,0 black and turning 120,70 white. Both are probed below.
         float m[16];
         Graphics_MatrixIdentity(m);
         m[12] = 40.0f;
         m[13] = 30.0f;
         Graphics_SetMatrix(kMatrixWorld, m);
       },
       -1, 0},
      {"red fog",
       [] {
         RenderStateManager::SetRenderState(RS_FogEnable, 1);
         RenderStateManager::SetRenderState(RS_FogColour, 0xFF0000FFu);
         RenderStateManager::SetRenderStateFloat(RS_FogStart, 0.0f);
         RenderStateManager::SetRenderStateFloat(RS_FogEnd, 0.0001f);
       },
       RS_FogEnable, 1},
      {"z-test that never passes",
       [] {
         RenderStateManager::SetRenderState(RS_ZTestEnable, 1);
         RenderStateManager::SetRenderState(RS_ZFunc, 1);
       },
       RS_ZTestEnable, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Saved and restored around each case, so one case's render states don't reach the next.
    RenderStateManager::SaveStates();
    ASSERT_TRUE(Start_Frame());
    Draw_Clear(0xFF000000u);
    // Set after the clear, so the leftover state is in force just when the keys are drawn.
    c.set();
    VirtualKey_DrawAll();
    // Read before End_Frame, so it is VirtualKey_DrawAll itself that must have put the state back.
    if (c.state >= 0) {
      EXPECT_EQ(c.stateValue, RenderStateManager::GetRenderState(c.state));
    }
    ASSERT_TRUE(End_Frame(true));
    EXPECT_EQ(Colour(255, 255, 255, 0), ScreenRGB(0, 0));
    EXPECT_EQ(Colour(255, 255, 255, 0), ScreenRGB(99, 49));
    EXPECT_EQ(Colour(0, 0, 0, 0), ScreenRGB(120, 70));
    // The world matrix is set apart from the render states, so it is put back to identity by hand.
    float identity[16];
    Graphics_MatrixIdentity(identity);
    Graphics_SetMatrix(kMatrixWorld, identity);
    RenderStateManager::RestoreStates();
  }
}

}  // namespace
