// The Steam built-ins registered through the real function table while the
// link is not started (no Steam library is loaded): every name is there, in
// the table's order, and answers its not-started value without reading its
// arguments or calling into the link.
#include "Steam/Steam_Functions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Code/Code_Function.h"
#include "Javascript/RValue.h"
#include "Runner/GameData_State.h"
#include "Steam/Steam_Main.h"

namespace {

// Registers the Steam built-ins in the global function table with Steam not started, then checks
// the registration and what each handler answers. Both tests are driven by one list of expected
// names, argument counts and answers: the first compares it by position, the second looks up each
// name and calls its handler. An answer stands for a kind of value as well as its content, so a
// real -1 and a 64-bit -1 are different results.
enum Answer { kMinusOne, kZero, kEmptyText, kInt64MinusOne, kUndefined };

struct Case {
  const char* name;
  // Used twice: as the count the table must hold and as the number of arguments passed to the
  // handler.
  int32_t argCount;
  Answer answer;
};

// The whole table, in registration order.
const Case kTable[] = {
    {"steam_activate_overlay", 1, kMinusOne},
    {"steam_is_overlay_enabled", 0, kMinusOne},
    {"steam_is_overlay_activated", 0, kMinusOne},
    {"steam_get_persona_name", 0, kEmptyText},
    {"steam_initialised", 0, kZero},
    {"steam_is_cloud_enabled_for_app", 0, kMinusOne},
    {"steam_is_cloud_enabled_for_account", 0, kMinusOne},
    {"steam_file_persisted", 1, kMinusOne},
    {"steam_get_quota_total", 0, kMinusOne},
    {"steam_get_quota_free", 0, kMinusOne},
    {"steam_file_write", 3, kMinusOne},
    {"steam_file_write_file", 2, kMinusOne},
    {"steam_file_read", 1, kEmptyText},
    {"steam_file_delete", 1, kMinusOne},
    {"steam_file_exists", 1, kMinusOne},
    {"steam_file_size", 1, kMinusOne},
    {"steam_file_share", 1, kMinusOne},
    {"steam_publish_workshop_file", 4, kMinusOne},
    {"steam_is_screenshot_requested", 0, kMinusOne},
    {"steam_send_screenshot", 3, kMinusOne},
    {"steam_is_user_logged_on", 0, kMinusOne},
    {"steam_get_user_steam_id", 0, kInt64MinusOne},
    {"steam_current_game_language", 1, kEmptyText},
    {"steam_available_languages", 1, kEmptyText},
    {"steam_activate_overlay_browser", 1, kZero},
    {"steam_activate_overlay_user", 2, kZero},
    {"steam_activate_overlay_store", 1, kZero},
    {"steam_get_user_persona_name", 1, kZero},
    {"steam_set_achievement", 1, kMinusOne},
    {"steam_get_achievement", 1, kMinusOne},
    {"steam_clear_achievement", 1, kMinusOne},
    {"steam_set_stat_int", 2, kMinusOne},
    {"steam_set_stat_float", 2, kMinusOne},
    {"steam_set_stat_avg_rate", 3, kMinusOne},
    {"steam_get_stat_int", 1, kMinusOne},
    {"steam_get_stat_float", 1, kMinusOne},
    {"steam_get_stat_avg_rate", 1, kMinusOne},
    {"steam_reset_all_stats", 0, kUndefined},
    {"steam_reset_all_stats_achievements", 0, kUndefined},
    {"steam_stats_ready", 0, kMinusOne},
    {"steam_create_leaderboard", 3, kMinusOne},
    {"steam_upload_score", 2, kMinusOne},
    {"steam_download_scores_around_user", 3, kMinusOne},
    {"steam_download_scores", 3, kMinusOne},
    {"steam_download_friends_scores", 1, kMinusOne},
    {"steam_upload_score_buffer", 3, kMinusOne},
    {"steam_upload_score_ext", 3, kMinusOne},
    {"steam_upload_score_buffer_ext", 4, kMinusOne},
    {"steam_get_app_id", 0, kMinusOne},
    {"steam_get_user_account_id", 0, kMinusOne},
    {"steam_ugc_download", 2, kMinusOne},
    {"steam_ugc_create_item", 2, kMinusOne},
    {"steam_ugc_start_item_update", 2, kUndefined},
    {"steam_ugc_set_item_title", 2, kMinusOne},
    {"steam_ugc_set_item_description", 2, kMinusOne},
    {"steam_ugc_set_item_visibility", 2, kMinusOne},
    {"steam_ugc_set_item_tags", 2, kMinusOne},
    {"steam_ugc_set_item_content", 2, kMinusOne},
    {"steam_ugc_set_item_preview", 2, kMinusOne},
    {"steam_ugc_submit_item_update", 2, kMinusOne},
    {"steam_ugc_get_item_update_progress", 2, kMinusOne},
    {"steam_ugc_subscribe_item", 1, kMinusOne},
    {"steam_ugc_unsubscribe_item", 1, kMinusOne},
    {"steam_ugc_num_subscribed_items", 0, kMinusOne},
    {"steam_ugc_get_subscribed_items", 1, kMinusOne},
    {"steam_ugc_get_item_install_info", 2, kMinusOne},
    {"steam_ugc_get_item_update_info", 2, kMinusOne},
    {"steam_ugc_request_item_details", 2, kMinusOne},
    {"steam_ugc_create_query_user", 4, kInt64MinusOne},
    {"steam_ugc_create_query_user_ex", 7, kInt64MinusOne},
    {"steam_ugc_create_query_all", 3, kInt64MinusOne},
    {"steam_ugc_create_query_all_ex", 5, kInt64MinusOne},
    {"steam_ugc_query_set_cloud_filename_filter", 2, kMinusOne},
    {"steam_ugc_query_set_match_any_tag", 2, kMinusOne},
    {"steam_ugc_query_set_search_text", 2, kMinusOne},
    {"steam_ugc_query_set_ranked_by_trend_days", 2, kMinusOne},
    {"steam_ugc_query_add_required_tag", 2, kMinusOne},
    {"steam_ugc_query_add_excluded_tag", 2, kMinusOne},
    {"steam_ugc_query_set_return_long_description", 2, kMinusOne},
    {"steam_ugc_query_set_return_total_only", 2, kMinusOne},
    {"steam_ugc_query_set_allow_cached_response", 2, kMinusOne},
    {"steam_ugc_send_query", 1, kMinusOne},
};

class SteamFunctionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The function table is global and the first test compares its exact size, so entries left by
    // other tests have to go before these are registered.
    Function_Clear();
    g_Header.storeAppId = 0;  // a game that does not use Steam
    Steam_RegisterFunctions();
  }
  // Empties the table again so that later tests do not find these names in it.
  void TearDown() override { Function_Clear(); }
};

TEST_F(SteamFunctionsTest, EveryNameIsRegisteredInTheTablesOrderWithItsArgumentCount) {
  // The expected answers hold only while Steam is not started, so the test stops here if it is.
  ASSERT_FALSE(Steam_IsInitialised());
  // This assertion and the next stop the test on a mismatch. That keeps the loop from indexing
  // past the end of kTable when more functions are registered than it lists.
  ASSERT_EQ(static_cast<int32_t>(std::size(kTable)), Steam_FunctionCount());
  ASSERT_EQ(Steam_FunctionCount(), Function_Count());
  for (int32_t i = 0; i < Function_Count(); ++i) {
    const BuiltinFunction* entry = Function_Entry(i);
    // Compared by position, so two swapped entries fail even if both names are present.
    EXPECT_STREQ(kTable[i].name, entry->name) << "position " << i;
    EXPECT_EQ(kTable[i].argCount, entry->argCount) << kTable[i].name;
  }
}

TEST_F(SteamFunctionsTest, EveryNameAnswersItsNotStartedValue) {
  for (const Case& c : kTable) {
    int32_t index = -1;
    // A name that is not found ends the test here, before the index of -1 could be used to fetch
    // an entry.
    ASSERT_TRUE(Function_Find(c.name, &index)) << c.name;
    // As the caller makes it: the result undefined, the arguments filled up
    // with undefined values. A result left at 7 would show a handler that
    // read its arguments or stored nothing where it must store.
    std::vector<RValue> args(static_cast<size_t>(c.argCount) + 1);
    // Every argument is the real number 7, which matches none of the expected answers, so a
    // handler that passes an argument through is caught. The one extra element keeps the array
    // non-empty for functions that take no arguments.
    for (RValue& a : args) RValue_MakeReal(&a, 7);
    RValue result;
    // Made a real 0 first so that the value field is set, then marked undefined. A handler that
    // stores nothing therefore leaves 0.0 behind with an undefined kind.
    RValue_MakeReal(&result, 0);
    result.kind = VALUE_UNDEFINED;
    // Both pointers are null and Steam is not started, so a handler has to answer without using
    // either.
    Function_Entry(index)->handler(result, nullptr, nullptr, c.argCount, args.data());
    switch (c.answer) {
      case kMinusOne:
      case kZero:
        // The kind is what catches a missing answer for kZero: an untouched result also holds 0.0,
        // so the number alone would pass.
        EXPECT_EQ(VALUE_REAL, RValue_Kind(&result)) << c.name;
        EXPECT_EQ(c.answer == kZero ? 0.0 : -1.0, result.val) << c.name;
        break;
      case kEmptyText: {
        // Fatal on a wrong kind, because the text is read next and that makes sense only for a
        // string.
        ASSERT_EQ(VALUE_STRING, RValue_Kind(&result)) << c.name;
        const char* text = RValue_StringText(&result);
        // A string value may have no text pointer; that counts as empty here.
        EXPECT_STREQ("", text != nullptr ? text : "") << c.name;
        break;
      }
      case kInt64MinusOne:
        // A real -1 would equal the expected number but fails on its kind: these functions answer
        // with a 64-bit integer.
        EXPECT_EQ(VALUE_INT64, RValue_Kind(&result)) << c.name;
        EXPECT_EQ(-1, result.v64) << c.name;
        break;
      case kUndefined:
        // The result started out undefined, so this passes both for a handler that stores nothing
        // and for one that stores undefined.
        EXPECT_EQ(VALUE_UNDEFINED, RValue_Kind(&result)) << c.name;
        break;
    }
    // Released on each pass, since a string answer can hold storage of its own.
    RValue_Free(&result);
  }
}

}  // namespace
