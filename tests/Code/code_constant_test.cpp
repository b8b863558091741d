// The constants table: the built-in families in registration order with
// their switches, the game's declared names, and the three lookups.
#include "Code/Code_Constant.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Base/Console.h"
#include "Code/Variable_GameLinks.h"
#include "Support/FrameTimer.h"

namespace {

// The list sits inside a function because the dialog callback is a plain function pointer with no
// room for context; both the callback and the tests reach the same static through this call.
std::vector<std::string>& Messages() {
  static std::vector<std::string> messages;
  return messages;
}

void RecordMessage(const char* text) { Messages().push_back(text); }

// The two finders answer the same name with different indices, 5 for the sprite and 9 for the
// room, so the value a lookup returns tells which kind of resource was found. -1 means no such
// resource.
int32_t SpriteNamedHero(const char* name) { return strcmp(name, "hero") == 0 ? 5 : -1; }
int32_t RoomNamedHero(const char* name) { return strcmp(name, "hero") == 0 ? 9 : -1; }
void AddPlatformConstant() { Code_Constant_AddReal("os_amazon", 19); }

class Constants : public ::testing::Test {
 protected:
  // The table, the Steam option, the game's names, the link hooks and the dialog outlive a test,
  // so all are put back to a known state here. The generation flag is saved first because Init
  // overwrites it.
  void SetUp() override {
    savedFlag_ = FrameTimerGameFlag;
    Code_Constant_Free();
    Code_Constant_SetSteamOption(false);
    Code_Constant_SetGameConstants(nullptr, nullptr, 0);
    GameLinks_SetHooks(nullptr);
    Messages().clear();
    ShowMessage_SetDialog(RecordMessage);
  }

  void TearDown() override {
    Code_Constant_Free();
    Code_Constant_SetSteamOption(false);
    Code_Constant_SetGameConstants(nullptr, nullptr, 0);
    GameLinks_SetHooks(nullptr);
    ShowMessage_SetDialog(nullptr);
    FrameTimerGameFlag = savedFlag_;
  }

  // The flag has to be set before Code_Constant_Init, which reads it to choose the families.
  // Freeing first lets one test call this repeatedly and still compare exact counts.
  static void Init(bool secondGeneration) {
    Code_Constant_Free();
    FrameTimerGameFlag = secondGeneration;
    Code_Constant_Init();
  }

  static int Occurrences(const char* name) {
    int n = 0;
    // The comparison adds 1 for a match and 0 otherwise, so a name registered twice counts as 2.
    for (int32_t i = 0; i < Code_Constant_Count(); ++i) n += strcmp(Code_Constant_GetName(i), name) == 0;
    return n;
  }

  static double Value(const char* name) {
    RValue v;
    // EXPECT_TRUE does not end the function, so after a miss the caller still gets v.val and its
    // own comparison runs too.
    EXPECT_TRUE(Code_Constant_Find(name, &v)) << name;
    return v.val;
  }

  bool savedFlag_ = false;
};

// The counts hang together: the first row's 513 less dll_cdecl and dll_stdcall is 511. The second
// row loses 35 members of the newer generation and gains os_psp, 513 - 35 + 1 = 479. A constant
// added to a family changes the rows in which that family is registered.
TEST_F(Constants, SwitchesDecideWhichMembersExist) {
  struct Case {
    bool second;
    bool steam;
    int32_t count;
  } cases[] = {
      {true, false, 513},   // every conditional member but os_psp
      {false, false, 479},  // without texture filters, newer events and gestures; with os_psp
      {true, true, 511},    // without dll_cdecl and dll_stdcall
  };
  for (const Case& c : cases) {
    // The option must be in place before Init, since the DLL names are left out while the table is
    // being built.
    Code_Constant_SetSteamOption(c.steam);
    Init(c.second);
    EXPECT_EQ(Code_Constant_Count(), c.count) << c.second << c.steam;
    EXPECT_EQ(Occurrences("os_psp"), c.second ? 0 : 1);
    EXPECT_EQ(Occurrences("tf_linear"), c.second ? 1 : 0);
    EXPECT_EQ(Occurrences("ev_global_gesture_tap"), c.second ? 1 : 0);
    EXPECT_EQ(Occurrences("dll_stdcall"), c.steam ? 0 : 1);
    // The audio group is registered twice.
    EXPECT_EQ(Occurrences("audio_3d"), 2);
  }
}

// Colours hold blue in the high byte: c_orange is 4235519 = 0x40A0FF, which is red 255, green 160,
// blue 64. The function keys are not one run: vk_f1 to vk_f10 go from 112 to 121, then vk_f11
// jumps to 128.
TEST_F(Constants, BuiltInValues) {
  Init(true);
  struct Case {
    const char* name;
    double value;
  } cases[] = {
      {"self", -1},
      {"noone", -4},
      {"local", -7},
      {"true", 1},
      {"c_silver", 12632256},
      {"c_orange", 4235519},
      {"bm_inv_dest_colour", 10},
      {"bm_src_alpha_sat", 11},
      {"vk_f1", 112},
      {"vk_f10", 121},
      {"vk_f11", 128},
      {"vk_f12", 129},
      {"vk_numpad9", 105},
      {"vk_ralt", 165},
      {"gp_face1", 32769},
      {"gp_axisrv", 32788},
      {"ev_pre_create", 14},
      {"ev_joystick1_button8", 28},
      {"ev_joystick2_button1", 36},
      {"ev_user15", 25},
      {"ev_gesture_rotate_end", 12},
      {"ev_global_gesture_tap", 64},
      {"ev_global_gesture_rotate_end", 76},
      {"ev_system_event", 75},
      {"cr_size_nesw", -6},
      {"cr_size_all", -22},
      {"pt_shape_snow", 13},
      {"ef_snow", 11},
      {"os_tvos", 20},
      {"phy_joint_angle", 8},
      {"matrix_world", 2},
      {"ugc_query_RankedByTextSearch", 11},
      {"ugc_sortorder_ForModeration", 6},
      {"ugc_list_Followed", 8},
      {"ugc_match_ControllerBindings", 11},
      {"timezone_utc", 1},
      {"buffer_text", 13},
      {"buffer_surface_copy", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Value(c.name), c.value) << c.name;
  // This blend mode exists under the British spelling alone, so the American one must not turn up.
  EXPECT_EQ(Occurrences("bm_inv_dest_color"), 0);

  // Single-precision pi widened, not the double nearest pi.
  double pi = Value("pi");
  uint64_t bits;
  // Copying the bytes allows a comparison of the exact bits. A float widened to double has its low
  // 29 bits clear, hence the zeros at the end, where the double nearest pi ends in 54442D18.
  memcpy(&bits, &pi, 8);
  EXPECT_EQ(bits, 0x400921FB60000000ull);

  const char* first[] = {"self", "other", "all", "noone", "global", "local", "true", "false", "pi", "pr_pointlist"};
  for (int32_t i = 0; i < 10; ++i) EXPECT_STREQ(Code_Constant_GetName(i), first[i]);
  EXPECT_STREQ(Code_Constant_GetName(Code_Constant_Count() - 1), "buffer_surface_copy");
}

TEST_F(Constants, PlatformFamiliesComeLast) {
  GameLinkHooks hooks = {};
  hooks.registerOSConstants = AddPlatformConstant;
  // The hook is installed before Init because the platform's names are added during Init, after
  // the built-in families.
  GameLinks_SetHooks(&hooks);
  Init(true);
  EXPECT_STREQ(Code_Constant_GetName(Code_Constant_Count() - 1), "os_amazon");
}

TEST_F(Constants, OnlyTheConfigurationLookupIgnoresCase) {
  Init(true);
  RValue* v = Code_Constant_GetValue("VK_LEFT");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->val, 37);
  EXPECT_EQ(Code_Constant_GetValue("MB_RIGHT")->val, 2);
  EXPECT_EQ(Code_Constant_GetValue("VK_NOSUCHKEY"), nullptr);
  // Code_Constant_Find compares case, so the upper-case spelling that GetValue accepted above is a
  // miss here, and a miss leaves val at -1.
  RValue found;
  EXPECT_FALSE(Code_Constant_Find("VK_LEFT", &found));
  EXPECT_EQ(found.val, -1);
}

TEST_F(Constants, DefineTrimsAndAcceptsOnlyIdentifiers) {
  struct Case {
    const char* text;
    bool valid;
    const char* name;
  } cases[] = {
      {"  my_const\t", true, "my_const"}, {"_x9", true, "_x9"}, {"2fast", false, "2fast"},
      {"my-const", false, "my-const"},    {"", false, ""},      {"   ", false, ""},
      // Bytes of 0x80 and above at either end go too: a no-break space, an accent.
      {"\xC2\xA0LIMIT\xC2\xA0", true, "LIMIT"}, {"\xC3\xA9_x", true, "_x"}, {"a\xC3\xA9", true, "a"},
  };
  for (const Case& c : cases) {
    Messages().clear();
    // The count before the call is also the index the new entry will get, which is how the stored,
    // trimmed name is read back below.
    int32_t before = Code_Constant_Count();
    EXPECT_EQ(Code_Constant_Define(c.text), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(Code_Constant_Count(), before + 1);
      EXPECT_STREQ(Code_Constant_GetName(before), c.name);
      EXPECT_TRUE(Messages().empty());
    } else {
      EXPECT_EQ(Code_Constant_Count(), before);
      // The message quotes the trimmed name and has two spaces after it. For blank input the name
      // is empty, so three spaces stand in a row.
      EXPECT_EQ(Messages(), std::vector<std::string>{"Constant name " + std::string(c.name) + "  is not valid."});
    }
  }
}

TEST_F(Constants, GameConstantsHideBuiltInsAndStopAtTheFirstBadName) {
  Init(true);
  const char* names[] = {"c_red", "bad name", "never_reached"};
  const char* values[] = {"7", "1", "2"};
  // A count of 1 hands over c_red alone. After Prepare it reads 0, not the 7 of its value text,
  // and both lookups find the game's entry ahead of the built-in.
  Code_Constant_SetGameConstants(names, values, 1);
  EXPECT_TRUE(Code_Constant_Prepare());
  EXPECT_EQ(Value("c_red"), 0);
  EXPECT_EQ(Code_Constant_GetValue("C_RED")->val, 0);

  // Moving both arrays on by one makes "bad name" the first entry. Its space makes it invalid, so
  // Prepare returns false and the name after it is not registered.
  Code_Constant_SetGameConstants(names + 1, values + 1, 2);
  EXPECT_FALSE(Code_Constant_Prepare());
  EXPECT_EQ(Occurrences("never_reached"), 0);
}

// The same name is given to a constant (77), a room (9) and a sprite (5) in turn. Each addition
// changes the answer, which shows the order: sprite, then room, then the constants table.
TEST_F(Constants, ResourcesComeBeforeConstants) {
  Init(true);
  Code_Constant_AddReal("hero", 77);
  EXPECT_EQ(Value("hero"), 77);
  GameLinkHooks hooks = {};
  hooks.findResource[GAME_RESOURCE_ROOM] = RoomNamedHero;
  GameLinks_SetHooks(&hooks);
  EXPECT_EQ(Value("hero"), 9);
  hooks.findResource[GAME_RESOURCE_SPRITE] = SpriteNamedHero;
  GameLinks_SetHooks(&hooks);
  EXPECT_EQ(Value("hero"), 5);
  RValue v;
  EXPECT_FALSE(Code_Constant_Find("nobody", &v));
  EXPECT_EQ(v.val, -1);
}

}  // namespace
