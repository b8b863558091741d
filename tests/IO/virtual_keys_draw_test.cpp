// The visible virtual keys drawn over a frame as white quads, read back from
// the screen.
#include "Graphics_API/CommonOpenGL/GL_TestContext.h"

#include "Graphics/Graphics_Main.h"
#include "Graphics/Graphics_Primitives.h"
#include "IO/IO_Main.h"
#include "IO/IO_VirtualKeys.h"

namespace {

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
  const Probe probes[] = {{0, 0, true},    {99, 0, true},    {0, 49, true},     {99, 49, true},  {100, 0, false},
                          {0, 50, false},  {50, 25, true},   {175, 175, false}, {255, 255, false}};
  for (const Probe& p : probes)
    EXPECT_EQ(p.white ? Colour(255, 255, 255, 0) : Colour(0, 0, 0, 0), ScreenRGB(p.x, p.y)) << p.x << "," << p.y;
}

}  // namespace
