// The platform-service family's registration: every name at its place with
// its argument count, the aliases sharing their partner's handler, the OS
// constants by data layout and the six OS variables.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "Code/Code_Constant.h"
#include "Code/Variable_BuiltIn.h"
#include "IO/Linux/Window_Main.h"
#include "Support/FrameTimer.h"
#include "Support/Linux/OS.h"
#include "ZarqTestSupport.h"

using namespace zarqtest;

namespace {

// Checks three global tables by looking entries up by name, as a game would. The function tests
// read a table that is already filled when their bodies start. The constant tests fill theirs
// themselves, once for each setting of FrameTimerGameFlag, because the flag decides which groups
// RegisterOSConstants adds. The variable test has no fixture, so it sets up and frees its table in
// its own body.
class ZarqRegistrationTest : public ZarqTest {};

TEST_F(ZarqRegistrationTest, NamesCountsAndOrder) {
  // A sample of positions spread over the table, not a full list. Together with the total it pins
  // the order: one extra entry at 50 would move shop_leave_rating from 66 to 67 and raise the
  // count to 498.
  struct Case {
    int32_t index;
    const char* name;
    int32_t argCount;
  } cases[] = {
      {0, "Zarq_AddVirtualKey", 5},          {7, "virtual_key_hide", 1},
      {8, "Zarq_LoginAchievements", 0},      {14, "achievement_post_score", 2},
      {22, "achievement_show", 2},           {31, "achievement_show_challenge_notifications", 3},
      {32, "cloud_file_save", 2},            {34, "cloud_synchronise", 0},
      {35, "Zarq_OpenURL", 1},               {41, "url_get_domain", 1},
      {42, "Zarq_EnableAds", 5},             {43, "Zarq_DisableAds", 0},
      {66, "shop_leave_rating", 4},          {67, "Zarq_GetTimer", 0},
      {82, "display_set_gui_size", 2},       {86, "display_set_gui_maximize", 2},
      {87, "Zarq_OF_StartDashboard", 0},     {106, "openfeint_send_result", 2},
      {107, "Zarq_MouseCheckButton", 2},     {125, "device_mouse_x_to_gui", 1},
      {130, "device_is_keypad_open", 0},     {131, "Zarq_OSPauseEvent", 0},
      {133, "window_has_focus", 0},          {134, "base64_encode", 1},
      {141, "sha1_file", 1},                 {142, "os_is_network_connected", 0},
      {146, "analytics_event_ext", -1},      {147, "winphone_tile_title", 1},
      {162, "winphone_tile_cycle_images", -1}, {163, "winphone_tile_small_background_image", 1},
      {164, "tsl_release_mode", 1},          {173, "extension_stubfunc_string", 0},
      {174, "ps4_share_screenshot_enable", 1}, {177, "xboxone_get_user_count", 0},
      {326, "psn_user_for_pad", 1},          {364, "video_open", 1},
      {368, "switch_get_operation_mode", 0}, {496, "switch_error_set_language_code", 1},
  };
  // Indices start at 0, so the last sampled entry, 496, is also the last in the table.
  EXPECT_EQ(497, Function_Count());
  for (const Case& c : cases) {
    int32_t index = -1;
    // Fatal on failure, because index would stay -1 and then be passed to Function_Entry.
    ASSERT_TRUE(Function_Find(c.name, &index)) << c.name;
    EXPECT_EQ(c.index, index) << c.name;
    EXPECT_EQ(c.argCount, Function_Entry(index)->argCount) << c.name;
  }
  // Looking up a name yields a single index and would not reveal a second entry with the same
  // name. The set merges equal names, so one repeat among 497 entries would leave 496.
  std::set<std::string> names;
  for (int32_t i = 0; i < Function_Count(); ++i) names.insert(Function_Entry(i)->name);
  EXPECT_EQ(static_cast<size_t>(Function_Count()), names.size()) << "a name is registered twice";
}

TEST_F(ZarqRegistrationTest, AliasesShareTheirPartnersHandler) {
  const char* const kPairs[][2] = {
      {"Zarq_AddVirtualKey", "virtual_key_add"},
      {"Zarq_HideVirtualKey", "virtual_key_hide"},
      {"Zarq_LoginAchievements", "achievement_login"},
      {"Zarq_PostAchievement", "achievement_post"},
      {"Zarq_PostScore", "achievement_post_score"},
      {"Zarq_AchievementsAvailable", "achievement_available"},
      {"Zarq_OpenURL", "url_open"},
      {"Zarq_OpenURL_full", "url_open_full"},
      {"Zarq_DisableAds", "ads_disable"},
      {"Zarq_LeaveRating", "shop_leave_rating"},
      {"Zarq_GetTimer", "get_timer"},
      {"Zarq_GetConfig", "os_get_config"},
      {"display_set_gui_maximize", "display_set_gui_maximise"},
      {"Zarq_OF_AddLeaderboard", "achievement_map_leaderboard"},
      {"Zarq_OF_IsOnline", "achievement_login_status"},
      {"Zarq_MouseYRaw", "device_mouse_raw_y"},
      {"Zarq_GetTiltZ", "device_get_tilt_z"},
      {"Zarq_OSPauseEvent", "os_is_paused"},
      {"winphone_tile_background_color", "winphone_tile_background_colour"},
      {"xboxone_get_user", "switch_error_end"},
  };
  for (const auto& pair : kPairs) {
    int32_t a = -1, b = -1;
    ASSERT_TRUE(Function_Find(pair[0], &a)) << pair[0];
    ASSERT_TRUE(Function_Find(pair[1], &b)) << pair[1];
    // Compares the handlers themselves, so a separate function with the same behaviour would fail.
    // Argument counts are not compared here.
    EXPECT_EQ(Function_Entry(a)->handler, Function_Entry(b)->handler) << pair[0] << " = " << pair[1];
  }
}

class ZarqConstantsTest : public ::testing::Test {
 protected:
  // Both the flag and the constant table are global; resetting them keeps one layout from leaking
  // into tests that run later in the process.
  void TearDown() override {
    FrameTimerGameFlag = false;
    Code_Constant_Free();
  }
  // The constant's value, or NaN when there is none.
  static double ValueOf(const char* name) {
    // No ordinary number could mark a missing constant, since -1 and 0 are real values here
    // (os_unknown, os_win32). NaN equals nothing, so EXPECT_EQ fails on a missing name, and
    // absence has to be tested with isnan.
    RValue* v = Code_Constant_GetValue(name);
    return v != nullptr ? RValue_ToReal(v) : std::nan("");
  }
};

TEST_F(ZarqConstantsTest, ValuesAndTheGroupsOfEachDataLayout) {
  struct Case {
    const char* name;
    double value;
  } always[] = {{"os_unknown", -1},          {"os_win32", 0},          {"os_windows", 0},
                {"os_linux", 6},             {"os_amazon", 19},        {"os_llvm_win32", 65536},
                {"os_llvm_winphone", 65543}, {"device_ios_ipad", 2},   {"device_tablet", 2},
                {"device_emulator", 256},    {"browser_not_a_browser", -1}, {"browser_ie_mobile", 10},
                {"of_challenge_tie", 2},     {"leaderboard_type_time_mins_secs", 1},
                {"achievement_challenge_launched", 1011}, {"achievement_stat_event", 1015},
                {"achievement_filter_friends_alt", 3}, {"asset_unknown", -1}, {"asset_timeline", 8},
                {"ds_type_map", 1},          {"ds_type_priority", 6}};
  for (bool newer : {false, true}) {
    // Must be set before RegisterOSConstants, which picks its groups by it.
    FrameTimerGameFlag = newer;
    // Without this, os_psp from the first pass would still be found in the second, where it must
    // be absent.
    Code_Constant_Free();
    RegisterOSConstants();
    for (const Case& c : always) EXPECT_EQ(c.value, ValueOf(c.name)) << c.name << " newer=" << newer;
    if (newer) {
      EXPECT_TRUE(std::isnan(ValueOf("os_psp")));
      EXPECT_EQ(0, ValueOf("kbv_type_default"));
      EXPECT_EQ(11, ValueOf("kbv_returnkey_emergency"));
      EXPECT_EQ(3, ValueOf("kbv_autocapitalize_characters"));
    } else {
      EXPECT_EQ(2, ValueOf("os_psp"));
      EXPECT_TRUE(std::isnan(ValueOf("kbv_type_default")));
    }
    // The values between achievement_challenge_launched (1011) and achievement_stat_event (1015)
    // must stay unused, so every registered constant is compared with 1012, 1013 and 1014 in both
    // layouts.
    for (double code = 1012; code <= 1014; ++code)
      for (int32_t i = 0; i < Code_Constant_Count(); ++i)
        EXPECT_NE(code, RValue_ToReal(Code_Constant_GetValue(Code_Constant_GetName(i)))) << Code_Constant_GetName(i);
  }
}

TEST(ZarqVariablesTest, TheSixOsVariablesReadTheirPlatformValues) {
  Variable_BuiltIn_Init();
  RegisterOSVariables();
  auto read = [](const char* name) {
    RValue out;
    // Prefilled with a value that none of the fixed checks expects, so a read that writes nothing
    // cannot pass for a real -1 or 6.
    RValue_MakeReal(&out, -999);
    const int32_t id = Variable_BuiltIn_Find(name);
    // EXPECT rather than ASSERT: a fatal assertion returns without a value, which a lambda
    // returning a double does not allow.
    EXPECT_GE(id, 0) << name;
    EXPECT_TRUE(Variable_GetValue(nullptr, id, ARRAY_INDEX_NONE, &out)) << name;
    EXPECT_EQ(VALUE_REAL, RValue_Kind(&out)) << name;
    return out.val;
  };
  EXPECT_EQ(6, read("os_type"));
  EXPECT_EQ(-1, read("os_device"));
  EXPECT_EQ(-1, read("os_browser"));
  // Size and version depend on the machine, so they are compared with what the OS functions
  // return, not with fixed numbers.
  EXPECT_EQ(OS_GetWindowWidth(), read("browser_width"));
  EXPECT_EQ(OS_GetWindowHeight(), read("browser_height"));
  EXPECT_EQ(OS_GetVersion(), read("os_version"));
  EXPECT_EQ(6, OS_GetType());
  Variable_BuiltIn_Free();
}

}  // namespace
