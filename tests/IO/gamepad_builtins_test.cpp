// The gamepad_ built-ins called through the function table on a pad table
// without devices, and on a pad whose values are set directly.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "IO/Gamepad_Builtins.h"
#include "IO/Gamepad_Class.h"
#include "IO/Gamepad_Mapping.h"
#include "IO/Linux/Gamepad_Linux.h"
#include "IO/save_area_fixture.h"
#include "Javascript/RefString.h"

namespace {

// Lets a braced list mix numbers and strings as built-in arguments. It has no destructor of its
// own: Call copies the values out of the list and frees those copies after the handler has run.
struct Arg {
  Arg(double x) { RValue_MakeReal(&v, x); }  // NOLINT: table convenience
  // Needed beside the double form: a literal 0 converts equally well to double and to a null const
  // char*, so {0} would be ambiguous without an exact match for int.
  Arg(int x) { RValue_MakeReal(&v, x); }     // NOLINT
  Arg(const char* s) { RValue_InitString(&v, s); }
  RValue v{};
};

// Gives each test an empty function table holding just the gamepad family, an empty mapping
// database and a pad object in each slot, none of them connected. The tables are global, so they
// are cleared both before and after a test.
class GamepadBuiltinsTest : public SaveAreaTest {
 protected:
  void SetUp() override {
    SaveAreaTest::SetUp();
    Function_Clear();
    Gamepad_RegisterFunctions();
    Gamepad_Shutdown();
    Gamepad_ClearMappings();
    Gamepad_SetCount(kGamepadSlots);
    for (int n = 0; n < kGamepadSlots; ++n) Gamepad_Set(n, new CGamepad(16, 4));
    Error_Reset();
    // Set after Error_Reset, so that the reset cannot undo them; no dialog may hold up a test run.
    g_Error.headless = true;
    g_Error.dialogs = false;
    g_Error.suppressed = false;
  }
  void TearDown() override {
    RValue_Free(&result_);
    Gamepad_Shutdown();
    Gamepad_ClearMappings();
    Error_Reset();
    SaveAreaTest::TearDown();
  }

  // Runs a built-in by name as a script would, through its table entry. The reference returned is
  // to result_, which the next Call frees and overwrites, so read it before calling again.
  const RValue& Call(const char* name, std::initializer_list<Arg> list = {}) {
    int32_t index = -1;
    EXPECT_TRUE(Function_Find(name, &index)) << name;
    std::vector<RValue> args;
    for (const Arg& a : list) args.push_back(a.v);
    RValue_Free(&result_);
    // Starts as undefined, so a handler that stores nothing is seen as returning undefined and not
    // as the value of the call before.
    result_.v64 = 0;
    result_.flags = 0;
    result_.kind = VALUE_UNDEFINED;
    // An unknown name has already failed the EXPECT above, which does not leave the function; this
    // keeps index -1 away from the table.
    if (index >= 0) {
      Function_Entry(index)->handler(result_, nullptr, nullptr, static_cast<int>(args.size()), args.data());
    }
    for (RValue& a : args) RValue_Free(&a);
    return result_;
  }
  // Accepts a real or a bool, the latter as 0 or 1. Other kinds become -999, which no test
  // expects, so a wrong result type fails the comparison.
  double Num(const char* name, std::initializer_list<Arg> list = {}) {
    const RValue& r = Call(name, list);
    return RValue_Kind(&r) == VALUE_REAL ? r.val : (RValue_Kind(&r) == VALUE_BOOL ? r.v32 : -999);
  }
  // A result that is not a string fails here and then reads as "", so the kind check matters where
  // "" is the expected text.
  std::string Text(const char* name, std::initializer_list<Arg> list = {}) {
    const RValue& r = Call(name, list);
    EXPECT_EQ(static_cast<uint32_t>(VALUE_STRING), RValue_Kind(&r)) << name;
    return RValue_Kind(&r) == VALUE_STRING && r.pRefString->text != nullptr ? r.pRefString->text : "";
  }

  RValue result_{};
};

TEST_F(GamepadBuiltinsTest, RegistersTheFamilyInOrder) {
  int32_t first = -1, last = -1, colour = -1, color = -1;
  ASSERT_TRUE(Function_Find("gamepad_is_supported", &first));
  ASSERT_TRUE(Function_Find("gamepad_get_option", &last));
  // A difference of 28 means the family spans 29 indices, both ends counted; adding or moving a
  // built-in between these two changes it.
  EXPECT_EQ(28, last - first);
  ASSERT_TRUE(Function_Find("gamepad_set_colour", &colour));
  ASSERT_TRUE(Function_Find("gamepad_set_color", &color));
  EXPECT_EQ(Function_Entry(colour)->handler, Function_Entry(color)->handler);
}

// Valid devices are 0 to 31. A slot with an unconnected pad and an index outside the table give
// different texts for the GUID and the mapping.
TEST_F(GamepadBuiltinsTest, EmptySlotsAndOutOfRangeDevices) {
  EXPECT_EQ(1, Num("gamepad_is_supported"));
  EXPECT_EQ(32, Num("gamepad_get_device_count"));
  for (int i = 0; i < 32; ++i) EXPECT_EQ(0, Num("gamepad_is_connected", {double(i)}));
  EXPECT_EQ("none", Text("gamepad_get_guid", {5}));
  EXPECT_EQ("device index out of range", Text("gamepad_get_guid", {40}));
  EXPECT_EQ("device index out of range", Text("gamepad_get_mapping", {-1}));
  EXPECT_EQ("no mapping", Text("gamepad_get_mapping", {0}));
  EXPECT_EQ("", Text("gamepad_get_description", {32}));
  // Out of range gives 0, not the 0.5 that a pad in the table starts with.
  EXPECT_EQ(0, Num("gamepad_get_button_threshold", {32}));
  EXPECT_EQ(0, Num("gamepad_button_count", {0}));
  EXPECT_EQ(0, Num("gamepad_button_check", {99, 0}));
}

TEST_F(GamepadBuiltinsTest, ThresholdAndDeadZoneRanges) {
  EXPECT_EQ(0.5, Num("gamepad_get_button_threshold", {0}));
  // The upper end belongs to the range: 1 is taken, while 1.01 below is refused with a message.
  Call("gamepad_set_button_threshold", {0, 1});
  EXPECT_EQ(1, Num("gamepad_get_button_threshold", {0}));
  testing::internal::CaptureStdout();
  Call("gamepad_set_button_threshold", {0, 1.01});
  Call("gamepad_set_axis_deadzone", {0, -0.1});
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("Button threshold is outside the accepted range")) << out;
  EXPECT_NE(std::string::npos, out.find("Axis dead zone is outside the accepted range")) << out;
  // The refused 1.01 left the earlier 1 in place.
  EXPECT_EQ(1, Num("gamepad_get_button_threshold", {0}));
  Call("gamepad_set_axis_deadzone", {0, 0.25});
  EXPECT_EQ(0.25, Num("gamepad_get_axis_deadzone", {0}));
}

TEST_F(GamepadBuiltinsTest, ConnectedPadQueriesAndMappings) {
  // SetUp emptied the database, so the built-in entries must be loaded before the pad can find one
  // for its GUID.
  std::string_view builtin = Gamepad_BuiltinMappingText();
  Gamepad_LoadMappingText(builtin.data(), builtin.size());
  CGamepad* pad = Gamepad_Get(0);
  const uint8_t guid[16] = {0x03, 0, 0, 0, 0x5e, 0x04, 0, 0, 0x8e, 0x02, 0, 0, 0x14, 0x01, 0, 0};
  pad->SetGUID(guid);
  pad->connected = true;
  pad->SetCounts(17, 4, 1);
  // SetValues takes bare pointers, so the arrays must be as long as the counts just set: 17
  // buttons, 4 axes and 1 hat.
  std::vector<float> buttons(17, 0.0f);
  buttons[0] = 1.0f;
  float axes[4] = {0.0f, 0.6f, 0.0f, 0.0f};
  int32_t hats[1] = {3};
  pad->SetValues(buttons.data(), axes, hats);
  // 32769 goes through the mapping, where a:b0 leads to raw button 0; the plain 0 below names that
  // raw button directly.
  EXPECT_EQ(1, Num("gamepad_button_check", {0, 32769}));
  EXPECT_EQ(1, Num("gamepad_button_check", {0, 0}));
  // Button 0 went from up to down with the first values set, which counts as a press.
  EXPECT_EQ(1, Num("gamepad_button_check_pressed", {0, 32769}));
  EXPECT_EQ(0, Num("gamepad_button_check_released", {0, 32769}));
  EXPECT_EQ(17, Num("gamepad_button_count", {0}));
  EXPECT_EQ(4, Num("gamepad_axis_count", {0}));
  EXPECT_EQ(1, Num("gamepad_hat_count", {0}));
  EXPECT_EQ(3, Num("gamepad_hat_value", {0, 0}));
  Call("gamepad_set_axis_deadzone", {0, 0.2});
  // The mapping's lefty:a1 leads to axis 1 at 0.6. What lies beyond the dead zone is stretched
  // over the full range: (0.6 - 0.2) / (1 - 0.2) = 0.5.
  EXPECT_FLOAT_EQ(0.5f, static_cast<float>(Num("gamepad_axis_value", {0, 32786})));    // gp_axislv
  // The number that named a button above acts here as 32768 plus raw axis 1, and gives that axis
  // with its sign turned.
  EXPECT_FLOAT_EQ(-0.5f, static_cast<float>(Num("gamepad_axis_value", {0, 32768 + 1})));
  EXPECT_EQ("030000005e0400008e02000014010000", Text("gamepad_get_guid", {0}));
  EXPECT_EQ(
      "030000005e0400008e02000014010000,X360 Controller,platform:linux,a:b0,b:b1,x:b2,y:b3,leftshoulder:b4,"
      "rightshoulder:b5,lefttrigger:a2,righttrigger:a5,guide:b8,start:b7,leftstick:b9,rightstick:b10,dpup:h0.1,"
      "dpdown:h0.4,dpleft:h0.8,dpright:h0.2,leftx:a0,lefty:a1,rightx:a3,righty:a4,back:b6,",
      Text("gamepad_get_mapping", {0}));
  // The text goes to the pad in slot 0 even though its GUID field "g" is not the pad's own.
  Call("gamepad_test_mapping", {0, "g,Mine,a:b3,"});
  EXPECT_EQ("g,Mine,platform:linux,a:b3,", Text("gamepad_get_mapping", {0}));
  Call("gamepad_remove_mapping", {0});
  // Removing does not fall back to the built-in entry that matched the pad before.
  EXPECT_EQ("no mapping", Text("gamepad_get_mapping", {0}));
  EXPECT_EQ(0, Num("gamepad_set_vibration", {0, 3, 0.5}));
  // A strength of 3 is held at 1.
  EXPECT_EQ(1.0f, pad->VibrationLeft());
  // NaN, which no comparison places, is no strength.
  Call("gamepad_set_vibration", {0, std::nan(""), std::nan("")});
  // The left motor stood at 1, so 0 shows that NaN replaces the old strength and is not merely
  // ignored.
  EXPECT_EQ(0.0f, pad->VibrationLeft());
  EXPECT_EQ(0.0f, pad->VibrationRight());
}

TEST_F(GamepadBuiltinsTest, HardwareMappingsOptionsAndColour) {
  Call("gamepad_add_hardware_mapping_from_string", {"g1,First,a:b0,"});
  testing::internal::CaptureStdout();
  Call("gamepad_add_hardware_mapping_from_string", {"no commas"});
  EXPECT_EQ("Unable to parse mapping string - no commas\n", testing::internal::GetCapturedStdout());
  WriteBytes(SaveDir() / "pads.txt", "# three pads\ng2,A,\ng3,B,\ng4,C,b:b1,\n");
  // Counts mappings added, not lines read: the comment line is left out.
  EXPECT_EQ(3, Num("gamepad_add_hardware_mapping_from_file", {"pads.txt"}));
  EXPECT_EQ(0, Num("gamepad_add_hardware_mapping_from_file", {"missing.txt"}));
  // New entries go to the front, so the file's last line comes first and g1, added before the
  // file, comes last. The text without commas left no entry.
  EXPECT_EQ(
      "g4,C,platform:linux,b:b1,\ng3,B,platform:linux,\ng2,A,platform:linux,\ng1,First,platform:linux,a:b0,\n",
      Text("gamepad_get_hardware_mappings"));

  testing::internal::CaptureStdout();
  const RValue& set = Call("gamepad_set_option", {0, "anything", 1});
  EXPECT_EQ(static_cast<uint32_t>(VALUE_BOOL), RValue_Kind(&set));
  // set refers to result_, so it has to be checked before the gamepad_get_option call below
  // replaces it.
  EXPECT_EQ(0, set.v32);
  EXPECT_TRUE(RValue_Kind(&Call("gamepad_get_option", {0, "anything"})) == VALUE_UNDEFINED);
  Call("gamepad_set_colour", {0, 0x12345678});
  EXPECT_EQ(
      "Failed to set option 'anything' for gamepad 0.\nCould not get option 'anything' for gamepad 0.\n"
      "setting pad color to 0x1345678\n",
      testing::internal::GetCapturedStdout());
}

}  // namespace
