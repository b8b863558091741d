// Keyboard and mouse state: the incoming half fed through the event entry
// points, latched once per frame by Input_Update, read through the queries.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <string>
#include <vector>

#include "IO/IO_Main.h"

namespace {

class InputTest : public ::testing::Test {
 protected:
  // Input state belongs to the process, not to this object, so each test restarts it and spends
  // one latch before feeding anything.
  void SetUp() override {
    Input_Startup();
    Input_Update();
  }
  void TearDown() override { Input_Startup(); }

  // Types each byte as one character, with no UTF-8 decoding. The loop variable is unsigned so
  // that a byte of 0x80 or more arrives as 128 to 255, not as a negative number.
  static void Type(const std::string& text) {
    for (unsigned char c : text) Input_CharTyped(c);
  }
};

TEST_F(InputTest, KeysymsTranslateToKeyCodes) {
  struct Case {
    unsigned long keysym;
    int character;
    int code;
  };
  // A letter is translated through its character: XK_a gives 65 with 'a' but 0, no key, without
  // one. Keypad and function keys need no character, and keypad 0 is 96 under both of its keysyms.
  // The codes are not one run: F10 is 121, F11 is 128.
  const Case cases[] = {
      {XK_BackSpace, 8, 8},    {XK_Return, 13, 13},     {XK_Escape, 27, 27},    {XK_space, ' ', 32},
      {XK_Left, 0, 37},        {XK_Down, 0, 40},        {XK_KP_0, '0', 96},     {XK_KP_Insert, 0, 96},
      {XK_KP_Begin, 0, 101},   {XK_KP_Prior, 0, 105},   {XK_KP_Subtract, '-', 109}, {XK_KP_Delete, 0, 110},
      {XK_F1, 0, 112},         {XK_F10, 0, 121},        {XK_F11, 0, 128},       {XK_F12, 0, 129},
      {XK_Shift_L, 0, 160},    {XK_Control_R, 0, 163},  {XK_Alt_R, 0, 165},     {XK_ISO_Level3_Shift, 0, 165},
      {XK_semicolon, ';', 186}, {XK_grave, '`', 223},   {XK_apostrophe, '\'', 192}, {XK_numbersign, '#', 222},
      {XK_a, 'a', 'A'},        {XK_z, 'z', 'Z'},        {XK_5, '5', '5'},       {XK_Hyper_L, 0, 0},
      {XK_a, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.code, Input_TranslateKeysym(c.keysym, c.character)) << std::hex << c.keysym;
}

TEST_F(InputTest, HeldKeyIsPressedInItsFirstFrameOnlyAndReleasedTheFrameAfter) {
  struct Frame {
    const char* event;  // "down", "up" or "" before the latch
    bool held, pressed, released;
  };
  // The rows are successive frames of one key, not separate cases, so their order matters. The
  // empty events latch without new input: held carries over, while pressed and released last for
  // one latch.
  const Frame frames[] = {
      {"down", true, true, false}, {"", true, false, false}, {"", true, false, false},
      {"up", false, false, true},  {"", false, false, false},
  };
  for (const Frame& f : frames) {
    if (std::string(f.event) == "down") Input_KeyDown(XK_a, 'a');
    if (std::string(f.event) == "up") Input_KeyUp(XK_a, 'a');
    Input_Update();
    EXPECT_EQ(f.held, Input_KeyHeld('A')) << f.event;
    EXPECT_EQ(f.pressed, Input_KeyPressed('A')) << f.event;
    EXPECT_EQ(f.released, Input_KeyReleased('A')) << f.event;
  }
}

// The release takes back the pressed flag before the latch sees it, so a tap shorter than a frame
// shows only through the released flag. The last key is not taken back and still names B.
TEST_F(InputTest, PressAndReleaseInOneFrameReachTheFrameAsAReleaseOnly) {
  Input_KeyDown(XK_b, 'b');
  Input_KeyUp(XK_b, 'b');
  Input_Update();
  EXPECT_FALSE(Input_KeyHeld('B'));
  EXPECT_FALSE(Input_KeyPressed('B'));
  EXPECT_TRUE(Input_KeyReleased('B'));
  EXPECT_EQ('B', Input_GetLastKey());
}

TEST_F(InputTest, ModifierPairsMergeIntoTheGenericCode) {
  struct Step {
    unsigned long keysym;
    bool down;
    bool shiftHeld, shiftPressed, shiftReleased;
  };
  // Left shift down, right shift down, left up (16 stays held), right up.
  const Step steps[] = {
      {XK_Shift_L, true, true, true, false},
      {XK_Shift_R, true, true, true, false},
      {XK_Shift_L, false, true, false, true},
      {XK_Shift_R, false, false, false, true},
  };
  for (const Step& s : steps) {
    if (s.down) Input_KeyDown(s.keysym, 0);
    else Input_KeyUp(s.keysym, 0);
    Input_Update();
    EXPECT_EQ(s.shiftHeld, Input_KeyHeld(16));
    EXPECT_EQ(s.shiftPressed, Input_KeyPressed(16));
    EXPECT_EQ(s.shiftReleased, Input_KeyReleased(16));
  }
  // One side is enough to set the generic code: right control gives 163 and 17, left alt 164 and
  // 18. Both shifts went up above, so 16 stays clear.
  Input_KeyDown(XK_Control_R, 0);
  Input_KeyDown(XK_Alt_L, 0);
  Input_Update();
  EXPECT_TRUE(Input_KeyHeld(163));
  EXPECT_TRUE(Input_KeyHeld(17));
  EXPECT_TRUE(Input_KeyHeld(164));
  EXPECT_TRUE(Input_KeyHeld(18));
  EXPECT_FALSE(Input_KeyHeld(16));
}

TEST_F(InputTest, KeyboardStringTable) {
  struct Case {
    std::vector<int> typed;
    std::string text;
    int lastChar;
  };
  const Case cases[] = {
      {{'a', 'b', 8, 'c'}, "ac", 'c'},
      {{8}, "", 8},              // a backspace on an empty string does nothing but is the last char
      {{'x', 13, 9, 'y'}, "xy", 'y'},  // control characters are not stored
      {{0}, "", 0},              // no character: nothing stored, last char unchanged
      {{0xE9}, "\xC3\xA9", 0xE9},  // a Latin-1 byte is one code point
      {{0x141}, "A", 'A'},       // only the low 8 bits count
  };
  for (const Case& c : cases) {
    // Text carries over from latch to latch, so each case must start empty. This also sets the
    // last character to 0, which is what the row that types 0 expects to find unchanged.
    Input_ClearAll();
    for (int ch : c.typed) Input_CharTyped(ch);
    Input_Update();
    EXPECT_EQ(c.text, Input_GetKeyboardString());
    EXPECT_EQ(c.lastChar, Input_GetLastChar());
  }
}

TEST_F(InputTest, TheStringRestartsWithItsLastCharacterWhenFull) {
  // 1023 typed characters still fit, 1022 times 'a' and a closing 'z'. The next one finds the
  // string full, so only the 'z' is kept and 'q' follows it.
  std::string full(1023, 'a');
  full.back() = 'z';
  Type(full);
  Input_Update();
  EXPECT_EQ(1023u, std::string(Input_GetKeyboardString()).size());
  Input_CharTyped('q');
  Input_Update();
  EXPECT_STREQ("zq", Input_GetKeyboardString());
}

TEST_F(InputTest, SetKeyboardStringDecodesUtf8AndFeedsTheIncomingHalf) {
  Input_SetKeyboardString("h\xC3\xA9llo");
  // The new text is readable without a latch, and the typing below continues from it: the
  // backspace takes the 'o' and '!' takes its place. Had only the frame half been set, the latch
  // would bring back the old text.
  EXPECT_STREQ("h\xC3\xA9llo", Input_GetKeyboardString());
  Input_CharTyped(8);
  Input_CharTyped('!');
  Input_Update();
  EXPECT_STREQ("h\xC3\xA9ll!", Input_GetKeyboardString());
  Input_SetKeyboardString(nullptr);
  EXPECT_STREQ("", Input_GetKeyboardString());
  // Setting a string cuts it at 1024 characters, one more than typing can reach.
  Input_SetKeyboardString(std::string(2000, 'k').c_str());
  EXPECT_EQ(1024u, std::string(Input_GetKeyboardString()).size());
}

TEST_F(InputTest, AnyKeyAndNoKeyAndOutOfRangeCodes) {
  struct Case {
    int key;
    bool idle, withAHeld;
  };
  // Key 0 asks whether no key is down and key 1 whether any is, so these two swap their answers
  // once A is held. Codes outside 0 to 255 answer false instead of indexing the tables.
  const Case cases[] = {{0, true, false}, {1, false, true}, {'A', false, true},
                        {'B', false, false}, {256, false, false}, {-1, false, false}};
  for (const Case& c : cases) EXPECT_EQ(c.idle, Input_KeyboardCheck(c.key)) << c.key;
  Input_KeyDown(XK_a, 'a');
  Input_Update();
  for (const Case& c : cases) EXPECT_EQ(c.withAHeld, Input_KeyboardCheck(c.key)) << c.key;
  EXPECT_FALSE(Input_KeyPressed(300));
  EXPECT_FALSE(Input_KeyReleased(-5));
}

TEST_F(InputTest, RemappedKeySetsItsTarget) {
  Input_SetKeyMap('A', 'B');
  Input_KeyDown(XK_a, 'a');
  Input_Update();
  EXPECT_TRUE(Input_KeyboardCheck('B'));
  EXPECT_FALSE(Input_KeyboardCheck('A'));
  Input_KeyUp(XK_a, 'a');
  // A simulated key is given by its code before mapping, so 'A' arrives as 'B'. A release followed
  // by a press in one frame leaves the pressed flag set, the reverse of the short tap.
  Input_SimulateKeyDown('A');
  Input_Update();
  EXPECT_TRUE(Input_KeyPressed('B'));
  Input_ResetKeyMap();
  EXPECT_EQ('A', Input_MapKey('A'));
  EXPECT_EQ(300, Input_MapKey(300));  // passes unchanged, then ignored
  // A key mapped out of range is ignored.
  Input_SetKeyMap('C', 999);
  Input_KeyDown(XK_c, 'c');
  Input_Update();
  EXPECT_FALSE(Input_KeyHeld('C'));
  // The ignored key leaves no trace in the last key either, which still names the earlier B.
  EXPECT_EQ('B', Input_GetLastKey());
}

// The current key is the newest one pressed. When it goes up, a key still held takes over, and 0
// means none is left. Releases do not touch the last key.
TEST_F(InputTest, CurrentKeyFallsBackToTheKeyStillHeld) {
  Input_KeyDown(XK_a, 'a');
  Input_KeyDown(XK_b, 'b');
  Input_Update();
  EXPECT_EQ('B', Input_GetCurrentKey());
  Input_KeyUp(XK_b, 'b');
  Input_Update();
  EXPECT_EQ('A', Input_GetCurrentKey());
  Input_KeyUp(XK_a, 'a');
  Input_Update();
  EXPECT_EQ(0, Input_GetCurrentKey());
  EXPECT_EQ('B', Input_GetLastKey());  // the last key pressed
}

TEST_F(InputTest, KeyboardKeySetterLastsUntilTheNextLatch) {
  // A code out of range is dropped and the old value stays. A valid one changes only the current
  // frame, since the latch works the current key out anew; the last key set below survives its
  // latch.
  Input_SetCurrentKey(300);
  EXPECT_EQ(0, Input_GetCurrentKey());
  Input_SetCurrentKey(10);
  EXPECT_EQ(10, Input_GetCurrentKey());
  Input_Update();
  EXPECT_EQ(0, Input_GetCurrentKey());
  Input_SetLastKey(65);
  Input_Update();
  EXPECT_EQ(65, Input_GetLastKey());
}

TEST_F(InputTest, MouseButtonsWheelAndCurrentButton) {
  Input_MouseDown(1);
  Input_MouseDown(2);
  Input_Update();
  EXPECT_TRUE(Input_CheckMouseButton(1, 0));
  EXPECT_TRUE(Input_CheckMouseButtonPressed(2, 0));
  EXPECT_EQ(2, Input_GetMouseButton(0));
  EXPECT_EQ(2, Input_GetLastButton(0));
  // Releasing the left one empties the current button although the right is held.
  Input_MouseUp(1);
  Input_Update();
  EXPECT_EQ(0, Input_GetMouseButton(0));
  EXPECT_TRUE(Input_CheckMouseButton(2, 0));
  EXPECT_TRUE(Input_CheckMouseButtonReleased(1, 0));
  EXPECT_FALSE(Input_CheckMouseButtonPressed(2, 0));

  // Button 4 is a turn of the wheel, not a button that can be held: it shows for one latch and
  // clears itself.
  Input_MouseDown(4);
  Input_MouseUp(4);  // ignored
  Input_Update();
  EXPECT_TRUE(Input_MouseWheelUp(0));
  EXPECT_FALSE(Input_MouseWheelDown(0));
  Input_Update();
  EXPECT_FALSE(Input_MouseWheelUp(0));

  struct OutOfRange {
    int button, device;
  };
  // The queries take buttons 1 to 3, so 4 is refused here although it can be fed as the wheel.
  // Device numbers -1 and 10 lie just outside the range.
  for (OutOfRange o : {OutOfRange{0, 0}, OutOfRange{4, 0}, OutOfRange{2, -1}, OutOfRange{2, 10}}) {
    EXPECT_FALSE(Input_CheckMouseButton(o.button, o.device));
    EXPECT_FALSE(Input_CheckMouseButtonPressed(o.button, o.device));
    EXPECT_FALSE(Input_CheckMouseButtonReleased(o.button, o.device));
  }
  EXPECT_FALSE(Input_MouseWheelUp(10));
  EXPECT_EQ(0, Input_GetMouseButton(10));
}

TEST_F(InputTest, ClearOperations) {
  Input_KeyDown(XK_a, 'a');
  Input_CharTyped('a');
  Input_MouseDown(1);
  g_InputIncoming.mouseX = 40;
  Input_Update();
  // A clear has to reach both halves. With the frame half alone, the next latch would copy the
  // held key back from the incoming half.
  Input_ClearKey('A');
  EXPECT_FALSE(Input_KeyHeld('A'));
  Input_Update();
  EXPECT_FALSE(Input_KeyHeld('A'));  // the incoming half was cleared too

  Input_ClearMouseButton(1, 0);
  EXPECT_FALSE(Input_CheckMouseButton(1, 0));
  Input_Update();
  EXPECT_FALSE(Input_CheckMouseButton(1, 0));

  Input_KeyDown(XK_b, 'b');
  Input_Update();
  Input_ClearAll();
  EXPECT_FALSE(Input_KeyHeld('B'));
  EXPECT_STREQ("", Input_GetKeyboardString());
  EXPECT_EQ(0, Input_GetLastKey());
  Input_Update();
  EXPECT_FALSE(Input_KeyHeld('B'));
  EXPECT_EQ(40, g_InputFrame.mouseX[0]);  // the pointer is kept
}

}  // namespace
