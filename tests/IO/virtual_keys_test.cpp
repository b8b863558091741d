// Virtual keys: the options.ini table, touches turning into key and button
// edges, the quads they are drawn as, and the saved-state block.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Base/IniFile.h"
#include "Code/Code_Constant.h"
#include "Graphics/Graphics_Links.h"
#include "IO/IO_Main.h"
#include "IO/IO_VirtualKeys.h"
#include "IO/Window_Ports.h"

namespace {

// Checks the virtual key table without drawing anything: how ini text fills it, how touches on a
// key's rectangle become key and mouse button edges, which rectangles would be drawn, and how the
// table is saved and loaded. Tests fill the table through Load or by writing to a slot, then look
// at it through the VirtualKey functions or the Input queries. Touch points, device size, GUI size
// and window placement are globals shared with other tests, so teardown resets them and restarts
// input.
class VirtualKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Code_Constant_Init();
    Input_Startup();
    Input_Update();
    savedWidth_ = g_DeviceWidth;
    savedHeight_ = g_DeviceHeight;
  }
  void TearDown() override {
    memset(g_TouchPoints, 0, sizeof g_TouchPoints);
    VirtualKeys_SetGuiSize(-1, -1);
    g_DeviceWidth = savedWidth_;
    g_DeviceHeight = savedHeight_;
    g_WindowPlacement = WindowPlacement{};
    Input_Shutdown();
    Input_Startup();
  }

  // The ini is deleted before the caller looks at the table, so whatever the loader keeps, such as
  // the texture name, must not point into it.
  static void Load(const char* text) {
    IniFile* ini = IniFile::OpenFromString(text);
    Input_LoadVirtualButtons(ini);
    delete ini;
  }

  int savedWidth_ = 0, savedHeight_ = 0;
};

TEST_F(VirtualKeysTest, TheIniTableDeclaresKeysInUseAndHidden) {
  Load(
      "[IO_VIRTUAL_BUTTONS]\nNUM_BUTTONS=6\nTEXTURE=buttons.png\n"
      "[IO_BUTTON_0]\nX=10\nY=20\nW=30\nH=40\nU=5\nV=6\nKEY=A\n"
      "[IO_BUTTON_1]\nKEY=VK_LEFT\n"
      "[IO_BUTTON_2]\nKEY=MB_LEFT\n"
      "[IO_BUTTON_3]\nBUTTON=MB_LEFT\n"
      "[IO_BUTTON_4]\nKEY=\nBUTTON=LEFT\n"
      "[IO_BUTTON_5]\nKEY=VK_NOSUCHKEY\nBUTTON=MB_RIGHT\n"
      "[IPAD_OPTIONS]\nCLICK_ON_TAP=1\n");
  struct Expect {
    int key, button;
  };
  // Key and button for each section in order. A single letter gives its character code (A is 65)
  // and a VK_ name its key code. A mouse button name under KEY gives no key, LEFT without its MB_
  // prefix gives no button, and an unknown key name leaves 0 without spoiling the BUTTON beside
  // it.
  const Expect expected[] = {{65, 0}, {37, 0}, {0, 0}, {0, 1}, {0, 0}, {0, 2}};
  for (int i = 0; i < 6; ++i) {
    const VirtualKey* k = VirtualKey_Get(i);
    ASSERT_NE(nullptr, k);
    // Compared for equality, not as a bit test, so a visible flag set by the loader would fail
    // here.
    EXPECT_EQ(kVirtualKeyInUse, k->flags) << i;
    EXPECT_EQ(expected[i].key, k->key) << i;
    EXPECT_EQ(expected[i].button, k->button) << i;
  }
  const VirtualKey* first = VirtualKey_Get(0);
  EXPECT_EQ(10, first->x);
  EXPECT_EQ(20, first->y);
  // Edges are position plus size: 10 + 30 = 40 and 20 + 40 = 60.
  EXPECT_EQ(40, first->right);
  EXPECT_EQ(60, first->bottom);
  EXPECT_EQ(5, first->u);
  EXPECT_EQ(6, first->v);
  EXPECT_EQ(0, VirtualKey_Get(6)->flags);
  EXPECT_STREQ("buttons.png", VirtualKeys_Texture());
  EXPECT_TRUE(VirtualKeys_ClickOnTap());
  EXPECT_TRUE(VirtualKey_DrawRectangles().empty()) << "declared keys are not drawn until shown";
}

// A count of 200 fills all 128 slots and goes no further, even though no button has a section of
// its own. With the table full there is no free slot; a deleted one becomes free again, and after
// deleting all the search starts from slot 0.
TEST_F(VirtualKeysTest, DeclarationsBeyondTheTableAreSkipped) {
  Load("[IO_VIRTUAL_BUTTONS]\nNUM_BUTTONS=200\n");
  for (int i = 0; i < kVirtualKeyCount; ++i) EXPECT_EQ(kVirtualKeyInUse, VirtualKey_Get(i)->flags);
  EXPECT_EQ(nullptr, VirtualKey_FindFree());
  VirtualKey_Delete(7);
  EXPECT_EQ(VirtualKey_Get(7), VirtualKey_FindFree());
  VirtualKey_DeleteAll();
  EXPECT_EQ(VirtualKey_Get(0), VirtualKey_FindFree());
}

// X + W and Y + H would both leave the 32-bit range here, so the edges stop at its ends instead of
// wrapping round.
TEST_F(VirtualKeysTest, DeclaredEdgesPastTheRangeKeepItsEnd) {
  Load("[IO_VIRTUAL_BUTTONS]\nNUM_BUTTONS=1\n[IO_BUTTON_0]\nX=2147483647\nY=-2147483648\nW=10\nH=-10\nKEY=Q\n");
  EXPECT_EQ(INT32_MAX, VirtualKey_Get(0)->right);
  EXPECT_EQ(INT32_MIN, VirtualKey_Get(0)->bottom);
}

// Each row is one Input_Update, and the rows depend on each other because an edge comes from
// comparing with the frame before. The key is pressed at 10,10, held at 99,49 and released at
// 100,10, since x 100 is already outside its right edge. Pressed and held are never true together,
// and the release lasts one frame.
TEST_F(VirtualKeysTest, TouchesBecomeKeyAndButtonEdges) {
  Load(
      "[IO_VIRTUAL_BUTTONS]\nNUM_BUTTONS=2\n"
      "[IO_BUTTON_0]\nX=0\nY=0\nW=100\nH=50\nKEY=VK_LEFT\n"
      "[IO_BUTTON_1]\nX=200\nY=0\nW=100\nH=50\nBUTTON=MB_RIGHT\n");
  struct Frame {
    int x, y;  // a new touch, or -1 for none
    bool keyPressed, keyHeld, keyReleased, buttonPressed, buttonHeld;
  };
  const Frame frames[] = {
      {10, 10, true, false, false, false, false},  {99, 49, false, true, false, false, false},
      {100, 10, false, false, true, false, false}, {250, 0, false, false, false, true, false},
      {299, 49, false, false, false, false, true}, {-1, -1, false, false, false, false, false},
  };
  for (const Frame& f : frames) {
    // Status -1 marks a new touch. The update sets it back to 0, so a finger that stays down has
    // to be written again for each frame.
    if (f.x >= 0) g_TouchPoints[3] = TouchPoint{-1, f.x, f.y};
    Input_Update();
    EXPECT_EQ(0, g_TouchPoints[3].status) << "a tested touch is consumed";
    EXPECT_EQ(f.keyPressed, Input_KeyPressed(37)) << f.x;
    EXPECT_EQ(f.keyHeld, Input_KeyHeld(37)) << f.x;
    EXPECT_EQ(f.keyReleased, Input_KeyReleased(37)) << f.x;
    EXPECT_EQ(f.buttonPressed, Input_CheckMouseButtonPressed(2, 0)) << f.x;
    EXPECT_EQ(f.buttonHeld, Input_CheckMouseButton(2, 0)) << f.x;
  }
}

TEST_F(VirtualKeysTest, QuadsFollowTheGuiSizeAndTheLetterbox) {
  g_DeviceWidth = 800;
  g_DeviceHeight = 600;
  VirtualKey* k = VirtualKey_FindFree();
  *k = VirtualKey{kVirtualKeyInUse | kVirtualKeyVisible, k->index, 0, 0, 100, 50, 100, 50, 0, 0, 'A', 0};
  // No GUI size (any negative one): the key's own pixels at the window's top left.
  for (const int32_t unset : {-1, -5, INT32_MIN}) {
    // Unequal negative values, down to the smallest integer, must all count as unset and not be
    // used as a divisor.
    VirtualKeys_SetGuiSize(unset, unset);
    EXPECT_EQ((std::vector<float>{0, 0, 100, 50}), VirtualKey_DrawRectangles()) << unset;
  }
  // A GUI of 400 x 300 doubles it.
  VirtualKeys_SetGuiSize(400, 300);
  EXPECT_EQ((std::vector<float>{0, 0, 200, 100}), VirtualKey_DrawRectangles());
  // Letterboxed 80 pixels on each side: shifted by 80 and scaled by 640 / 800.
  VirtualKeys_SetGuiSize(-1, -1);
  // The 500 x 400 surface fits an 800 x 512 window at scale 1.28, the smaller of 1.6 and 1.28.
  // That makes it 640 x 512, with (800 - 640) / 2 = 80 pixels on each side.
  g_WindowPlacement.keepAspect = true;
  g_DeviceHeight = 512;
  g_WindowPlacement.applicationWidth = 500;
  g_WindowPlacement.applicationHeight = 400;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  Window_GetApplicationPosition(&x0, &y0, &x1, &y1);
  ASSERT_EQ(80, x0) << "the placement this case expects";
  const std::vector<float> r = VirtualKey_DrawRectangles();
  ASSERT_EQ(4u, r.size());
  EXPECT_FLOAT_EQ(80.0f, r[0]);
  // The key's right edge lands at 100 / 800 * 640 + 80 = 160. The height fills the window, so y
  // values stay as they are.
  EXPECT_FLOAT_EQ(100.0f / 800.0f * 640.0f + 80.0f, r[2]);
  EXPECT_FLOAT_EQ(0.0f, r[1]);
  EXPECT_FLOAT_EQ(50.0f, r[3]);
}

TEST_F(VirtualKeysTest, StateRoundTripsAndRefusesOtherVersionsAndShortData) {
  Load("[IO_VIRTUAL_BUTTONS]\nNUM_BUTTONS=1\n[IO_BUTTON_0]\nX=-5\nY=7\nW=9\nH=11\nU=1\nV=2\nKEY=Q\n");
  VirtualKey_Get(0)->flags |= kVirtualKeyVisible;
  VirtualKey_Get(1)->flags = kVirtualKeyInUse;
  VirtualKey_Get(1)->button = 3;
  std::vector<uint8_t> state;
  VirtualKey_WriteState(&state);
  // An 8-byte header, then 44 bytes for each of the 128 slots, used or not.
  ASSERT_EQ(8u + 128u * 44u, state.size());
  // The version is stored low byte first: 852 is 0x354, so the first byte is 0x54 and writing 0x55
  // there below makes it 853.
  EXPECT_EQ(852, state[0] | state[1] << 8);

  std::vector<VirtualKey> before(VirtualKey_Get(0), VirtualKey_Get(0) + kVirtualKeyCount);
  // Emptied first, so the comparison can't pass on keys that were already there.
  VirtualKey_DeleteAll();
  size_t used = 0;
  ASSERT_TRUE(VirtualKey_ReadState(state.data(), state.size(), &used));
  EXPECT_EQ(state.size(), used);
  EXPECT_EQ(0, memcmp(before.data(), VirtualKey_Get(0), sizeof(VirtualKey) * kVirtualKeyCount));

  std::vector<uint8_t> wrongVersion = state;
  wrongVersion[0] = 0x55;
  std::vector<uint8_t> tooMany = state;
  // The low byte of the slot count, raised from 128 to one more than the table holds.
  tooMany[4] = 129;
  VirtualKey_DeleteAll();
  for (const std::vector<uint8_t>* bad : {&wrongVersion, &tooMany}) {
    EXPECT_FALSE(VirtualKey_ReadState(bad->data(), bad->size(), &used));
    EXPECT_EQ(0, VirtualKey_Get(0)->flags) << "a refused state changes nothing";
  }
  // No data, a cut inside the version, the header alone, and all but the last byte. In the last
  // case slot 0's record is complete, yet it must stay empty, so a short block is refused as a
  // whole and not loaded up to the cut.
  for (size_t cut : {size_t{0}, size_t{3}, size_t{8}, state.size() - 1}) {
    EXPECT_FALSE(VirtualKey_ReadState(state.data(), cut, &used)) << cut;
    EXPECT_EQ(0, VirtualKey_Get(0)->flags) << cut;
  }
}

}  // namespace
