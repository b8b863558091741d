// Built-ins of other platforms: the phone-tile built-ins, which check their
// arguments and say that the platform has no such functionality, and the
// console, online-service, matchmaking, video and handheld names, which all
// answer -1 without a word. They are registered so that games naming them
// load and run here.
#include <iterator>

#include "Base/Console.h"
#include "Function/Zarq_Internal.h"

namespace zarq {
namespace {

// The line that the tile handlers print for a call they accept. It carries its own newline, and
// the handlers pass it as the value of a "%s" format, so a percent sign added to the text later
// would print as it stands.
constexpr const char kNotSupported[] = "Windows Phone functionality not supported on this platform\n";

// The one handler behind every row of kOtherPlatforms. Its count and argument parameters are
// unnamed because neither is looked at: a call gives -1 whatever the number or kinds of its
// arguments, and no argument is converted, so no conversion error can come from here. SetReal
// frees what the result held before it stores the number.
void F_OtherPlatformStub(RValue& result, CInstance*, CInstance*, int, Args) { SetReal(result, -1); }

// One string argument: the not-supported line; anything else: the usage line.
template <const char* Usage>
void F_TileText(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  // Set before the check, so the accepted call and the refused one both return 0. A script can't
  // tell them apart by the result, only by the line on the console.
  SetReal(result, 0);
  // The count is tested first, so args[0] is read only when the call gave exactly one argument.
  // IsString looks at the kind and converts nothing: "Score" gets the not-supported line, while
  // the number 5, or two strings, gets the text in Usage. Neither case raises an error, unlike
  // F_TileCycleImages.
  if (argc == 1 && IsString(&args[0])) ReleaseConsole.Output("%s", kNotSupported);
  else ReleaseConsole.Output("%s", Usage);
}

// Leaves the result as the caller passed it, where the other tile handlers set 0. Arguments aren't
// looked at, so there is no usage line for the count and background colour names that share this
// handler. Code that needs a definite number back has to set it, as F_TileWideContent does.
void F_TileNotSupported(RValue&, CInstance*, CInstance*, int, Args) { ReleaseConsole.Output("%s", kNotSupported); }

// Differs from F_TileNotSupported only in giving 0. The name is registered with two arguments, but
// neither is checked, so a call with arguments of the wrong kind gets the same line as a correct
// one.
void F_TileWideContent(RValue& result, CInstance*, CInstance*, int, Args) {
  SetReal(result, 0);
  ReleaseConsole.Output("%s", kNotSupported);
}

// Takes a list of varying length, so its row in kPhoneTiles registers -1 in place of a fixed count
// and the limits of one to nine are kept here. It is the only handler in this file that reports an
// error.
void F_TileCycleImages(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  // Stored ahead of the check, so the result already holds 0 when the refused path reaches
  // Error_Report.
  SetReal(result, 0);
  // The lower bound comes before IsString so that an empty call never reads args[0]. Only the
  // first argument's kind is tested: ("a.png", 5) passes with argc 2, while (5, "a.png") is
  // refused, as are a call with no arguments and one with ten.
  if (argc >= 1 && argc <= 9 && IsString(&args[0])) {
    ReleaseConsole.Output("%s", kNotSupported);
    // Ends the accepted call here. Without it, control would run on into the usage line and the
    // error below.
    return;
  }
  // The text is itself the format string here, not the value of a "%s" as in the other handlers,
  // so a percent sign put into it would be read as a conversion.
  ReleaseConsole.Output("incorrect arguments to winphone_tile_cycle_images( filename1, filename2, ... up to filename9 )\n");
  // Reached for a count outside one to nine and also for a first argument that isn't a string, so
  // one number alone, with argc 1, ends in this same report. The usage line above is already
  // printed by then and names the expected form.
  Error_Report("Illegal argument count", false);
}

// The usage texts are named arrays because F_TileText takes its text as a template argument, and a
// string literal can't be one: the pointer must lead to an object with static storage. Each
// constant makes its own instance of F_TileText. That is how a handler whose fixed signature has
// no room for extra data still knows which built-in to name.
constexpr const char kUsage_title[] = "incorrect arguments to winphone_tile_title( title )\n";
constexpr const char kUsage_back_title[] = "incorrect arguments to winphone_tile_back_title( title )\n";
constexpr const char kUsage_back_content[] = "incorrect arguments to winphone_tile_back_content( content )\n";
// The text spells out the built-in's full name, and nothing ties it to the row that uses it.
// Renaming a built-in means changing its row in kPhoneTiles and its text here together, or the
// usage line will name another function.
constexpr const char kUsage_back_content_wide[] = "incorrect arguments to winphone_tile_back_content_wide( content )\n";
// From here on the texts call the parameter a filename, but the handler only checks that it is a
// string. No file is looked up or opened, so a name that exists nowhere is accepted like any
// other.
constexpr const char kUsage_front_image[] = "incorrect arguments to winphone_tile_front_image( filename )\n";
constexpr const char kUsage_front_image_small[] = "incorrect arguments to winphone_tile_front_image_small( filename )\n";
constexpr const char kUsage_front_image_wide[] = "incorrect arguments to winphone_tile_front_image_wide( filename )\n";
constexpr const char kUsage_back_image[] = "incorrect arguments to winphone_tile_back_image( filename )\n";
constexpr const char kUsage_back_image_wide[] = "incorrect arguments to winphone_tile_back_image_wide( filename )\n";
constexpr const char kUsage_icon_image[] = "incorrect arguments to winphone_tile_icon_image( filename )\n";
constexpr const char kUsage_small_icon_image[] = "incorrect arguments to winphone_tile_small_icon_image( filename )\n";
// Used by the last row of kPhoneTiles, after the wide-content and cycle-images rows, which take no
// text from this list. The order of these constants has no effect; the order of the table's rows
// does.
constexpr const char kUsage_small_background_image[] = "incorrect arguments to winphone_tile_small_background_image( filename )\n";

// AddAll registers the rows from first to last, so their order is part of the family's fixed order
// and a new name shouldn't simply be sorted in. The compiler accepts any usage constant in any
// row, so check the pairing by eye. The two spellings, color and colour, are separate rows with
// the same handler and count.
const Entry kPhoneTiles[] = {
    {"winphone_tile_title", F_TileText<kUsage_title>, 1},
    {"winphone_tile_count", F_TileNotSupported, 1},
    {"winphone_tile_back_title", F_TileText<kUsage_back_title>, 1},
    {"winphone_tile_back_content", F_TileText<kUsage_back_content>, 1},
    {"winphone_tile_back_content_wide", F_TileText<kUsage_back_content_wide>, 1},
    {"winphone_tile_front_image", F_TileText<kUsage_front_image>, 1},
    {"winphone_tile_front_image_small", F_TileText<kUsage_front_image_small>, 1},
    {"winphone_tile_front_image_wide", F_TileText<kUsage_front_image_wide>, 1},
    {"winphone_tile_back_image", F_TileText<kUsage_back_image>, 1},
    {"winphone_tile_back_image_wide", F_TileText<kUsage_back_image_wide>, 1},
    {"winphone_tile_background_color", F_TileNotSupported, 1},
    {"winphone_tile_background_colour", F_TileNotSupported, 1},
    {"winphone_tile_icon_image", F_TileText<kUsage_icon_image>, 1},
    {"winphone_tile_small_icon_image", F_TileText<kUsage_small_icon_image>, 1},
    {"winphone_tile_wide_content", F_TileWideContent, 2},
    {"winphone_tile_cycle_images", F_TileCycleImages, -1},
    {"winphone_tile_small_background_image", F_TileText<kUsage_small_background_image>, 1},
};

// An Entry without the handler, since every name in kOtherPlatforms shares F_OtherPlatformStub.
// AddAll accepts only arrays of Entry, which is why RegisterOtherPlatforms has a loop of its own.
// A name that needs behaviour of its own can't be expressed as a Stub and has to be registered
// with its own handler, at the same place in the order.
struct Stub {
  // Points at a string literal, which lives as long as the program, so the pointer handed to
  // Function_Add stays valid after registration.
  const char* name;
  // Handed to Function_Add unchanged. A value of -1 marks a name without a fixed count, as it does
  // for winphone_tile_cycle_images. The stub handler makes no check of its own against this
  // number.
  int32_t argCount;
};

// Rows are registered in the order written, which is why some groups stop and continue further
// down: the uwp_ names sit between two runs of xboxlive_ names, and the matchmaking_ names between
// two runs of psn_ names. Don't merge them. Names that look like twins may differ in count:
// xboxone_matchmaking_create takes 4, xboxlive_matchmaking_create has -1. Copy a count from the
// exact name, not from its counterpart.
const Stub kOtherPlatforms[] = {
    // Console sharing and touch pad
    {"ps4_share_screenshot_enable", 1}, {"ps4_share_video_enable", 1}, {"ps4_touchpad_mouse_enable", 1},
    // Console user, statistics, matchmaking and chat functions
    {"xboxone_get_user_count", 0}, {"xboxone_get_user", 1}, {"xboxone_get_activating_user", 1},
    {"xboxone_user_is_active", 1}, {"xboxone_user_is_guest", 1}, {"xboxone_user_is_signed_in", 1},
    {"xboxone_user_is_remote", 1}, {"xboxone_gamedisplayname_for_user", 1},
    {"xboxone_appdisplayname_for_user", 1}, {"xboxone_user_id_for_user", 1}, {"xboxone_agegroup_for_user", 1},
    {"xboxone_gamerscore_for_user", 1}, {"xboxone_reputation_for_user", 1}, {"xboxone_user_for_pad", 1},
    {"xboxone_pad_count_for_user", 1}, {"xboxone_pad_for_user", 2}, {"xboxone_sponsor_for_user", 2},
    {"xboxone_show_account_picker", 2}, {"xboxone_sprite_add_from_gamerpicture", 4},
    {"xboxone_show_profile_card_for_user", 2}, {"xboxone_generate_player_session_id", 0},
    {"xboxone_set_savedata_user", 1}, {"xboxone_get_savedata_user", 0}, {"xboxone_get_file_error", 0},
    {"xboxone_was_terminated", 0}, {"xboxone_is_suspending", 0}, {"xboxone_is_constrained", 0},
    {"xboxone_suspend", 0}, {"xboxone_show_help", 1}, {"xboxone_check_privilege", 3},
    {"xboxone_fire_event", -1}, {"xboxone_get_stats_for_user", -1}, {"xboxone_stats_setup", 2},
    {"xboxone_stats_set_stat_real", 3}, {"xboxone_stats_set_stat_int", 3},
    {"xboxone_stats_set_stat_string", 3}, {"xboxone_stats_delete_stat", 2}, {"xboxone_stats_get_stat", 2},
    {"xboxone_stats_get_stat_names", 1}, {"xboxone_stats_add_user", 1}, {"xboxone_stats_remove_user", 1},
    {"xboxone_stats_flush_user", 2}, {"xboxone_stats_get_leaderboard", 6},
    {"xboxone_stats_get_social_leaderboard", 7}, {"xboxone_achievements_set_progress", 3},
    {"xboxone_set_rich_presence", 3}, {"xboxone_matchmaking_create", 4}, {"xboxone_matchmaking_find", 3},
    {"xboxone_matchmaking_start", 1}, {"xboxone_matchmaking_stop", 1},
    {"xboxone_matchmaking_session_get_users", 1}, {"xboxone_matchmaking_session_leave", 1},
    {"xboxone_matchmaking_send_invites", 3}, {"xboxone_matchmaking_set_joinable_session", 2},
    {"xboxone_matchmaking_join_invite", 4}, {"xboxone_matchmaking_join_session", 3},
    {"xboxone_matchmaking_set_find_timeout", 1}, {"xboxone_chat_add_user_to_channel", 2},
    {"xboxone_chat_remove_user_from_channel", 2}, {"xboxone_chat_set_muted", 2}, {"xboxone_chat_get_muted", 1},
    {"xboxone_chat_add_user", 1}, {"xboxone_chat_remove_user", 1},
    {"xboxone_chat_set_communication_relationship", 3}, {"xboxone_set_service_configuration_id", 1},
    {"xboxone_read_player_leaderboard", 4},
    // Online user, statistics, matchmaking and chat functions
    {"xboxlive_get_user_count", 0}, {"xboxlive_get_user", 1}, {"xboxlive_get_activating_user", 1},
    {"xboxlive_user_is_active", 1}, {"xboxlive_user_is_guest", 1}, {"xboxlive_user_is_signed_in", 1},
    {"xboxlive_user_is_signing_in", 1}, {"xboxlive_user_is_remote", 1},
    {"xboxlive_gamedisplayname_for_user", 1}, {"xboxlive_appdisplayname_for_user", 1},
    {"xboxlive_gamertag_for_user", -1}, {"xboxlive_user_id_for_user", 1}, {"xboxlive_agegroup_for_user", 1},
    {"xboxlive_gamerscore_for_user", 1}, {"xboxlive_reputation_for_user", 1}, {"xboxlive_user_for_pad", 1},
    {"xboxlive_pad_count_for_user", 1}, {"xboxlive_pad_for_user", 2}, {"xboxlive_sponsor_for_user", 2},
    {"xboxlive_show_account_picker", 2}, {"xboxlive_sprite_add_from_gamerpicture", 4},
    {"xboxlive_show_profile_card_for_user", 2}, {"xboxlive_generate_player_session_id", 0},
    {"xboxlive_read_player_leaderboard", 4}, {"xboxlive_set_savedata_user", 1},
    {"xboxlive_get_savedata_user", 0}, {"xboxlive_get_file_error", 0},
    // Universal application lifecycle and privilege functions
    {"uwp_was_terminated", 0}, {"uwp_is_suspending", 0}, {"uwp_is_constrained", 0}, {"uwp_suspend", 0},
    {"uwp_show_help", 1}, {"uwp_check_privilege", 3},
    // Online user, statistics, matchmaking and chat functions, continued
    {"xboxlive_fire_event", -1}, {"xboxlive_get_stats_for_user", -1}, {"xboxlive_stats_setup", 2},
    {"xboxlive_stats_set_stat_real", 3}, {"xboxlive_stats_set_stat_int", 3},
    {"xboxlive_stats_set_stat_string", 3}, {"xboxlive_stats_delete_stat", 2}, {"xboxlive_stats_get_stat", 2},
    {"xboxlive_stats_get_stat_names", 1}, {"xboxlive_stats_add_user", 1}, {"xboxlive_stats_remove_user", 1},
    {"xboxlive_stats_flush_user", 2}, {"xboxlive_stats_get_leaderboard", 6},
    {"xboxlive_stats_get_social_leaderboard", 7}, {"xboxlive_achievements_set_progress", 3},
    {"xboxlive_set_rich_presence", 3}, {"xboxlive_matchmaking_create", -1}, {"xboxlive_matchmaking_find", -1},
    {"xboxlive_matchmaking_start", 1}, {"xboxlive_matchmaking_stop", 1},
    {"xboxlive_matchmaking_session_get_users", 1}, {"xboxlive_matchmaking_session_leave", 1},
    {"xboxlive_matchmaking_send_invites", 3}, {"xboxlive_matchmaking_set_joinable_session", 2},
    {"xboxlive_matchmaking_join_invite", 4}, {"xboxlive_matchmaking_join_session", 3},
    {"xboxlive_matchmaking_set_find_timeout", 1}, {"xboxlive_chat_add_user_to_channel", 2},
    {"xboxlive_chat_remove_user_from_channel", 2}, {"xboxlive_chat_set_muted", 2},
    {"xboxlive_chat_get_muted", 1}, {"xboxlive_chat_add_user", 1}, {"xboxlive_chat_remove_user", 1},
    {"xboxlive_chat_set_communication_relationship", 3}, {"xboxlive_set_service_configuration_id", 1},
    // Online network, trophy, leaderboard and storage functions
    {"psn_get_leaderboard_score_range", 4}, {"psn_default_user_name", 0}, {"psn_name_for_pad", 1},
    {"psn_unlock_trophy", 2}, {"psn_get_trophy_unlock_state", 1}, {"psn_init_np_libs", 3},
    {"psn_exit_np_libs", 0}, {"psn_get_leaderboard_score", 2}, {"psn_post_leaderboard_score", 3},
    {"psn_post_leaderboard_score_comment", 4}, {"psn_check_np_availability", 2}, {"psn_tick_error_dialog", 0},
    {"psn_get_friends_scores", 4}, {"psn_name_for_user", 1}, {"psn_default_user", 0}, {"psn_user_for_pad", 1},
    // Generic matchmaking sessions
    {"matchmaking_reset_create_params", 0}, {"matchmaking_add_create_param", 2},
    {"matchmaking_session_create", 2}, {"matchmaking_session_get_users", 1},
    {"matchmaking_session_get_owner", 1}, {"matchmaking_session_set_closed", 1},
    {"matchmaking_session_set_open", 1}, {"matchmaking_session_set_hidden", 1},
    {"matchmaking_reset_find_params", 0}, {"matchmaking_add_find_param", 3}, {"matchmaking_session_find", 0},
    {"matchmaking_session_join", 1}, {"matchmaking_session_leave", 1}, {"matchmaking_session_update", 1},
    {"matchmaking_start", 2}, {"matchmaking_stop", 0}, {"matchmaking_session_invite_start", 1},
    {"matchmaking_send_invites_no_ui", 4}, {"matchmaking_send_invites", 3}, {"matchmaking_tick_invites", 0},
    {"matchmaking_join_invite", 1},
    // Online network, trophy, leaderboard and storage functions, continued
    {"psn_set_content_restriction", 1}, {"psn_load_modules", 0}, {"psn_get_avatar_url", 1},
    {"psn_get_tus_data", 2}, {"psn_set_tus_data", 4}, {"psn_get_tus_variable", 2}, {"psn_set_tus_variable", 3},
    {"psn_delete_tus_data", 2}, {"psn_content_restriction_add", 2}, {"psn_net_check", 1},
    {"psn_setup_trophies", 0}, {"psn_tick", 0}, {"psn_init_trophy", 1}, {"psn_np_status", 1},
    {"psn_show_error_dialog", 1}, {"psn_check_free_space", 2},
    // Video playback
    {"video_open", 1}, {"video_close", 0}, {"video_draw", 0}, {"video_set_volume", 1},
    // Handheld console functions (performance, controllers, motion sensors, screenshots, save data, accounts, infrared sensor, vibration files, matchmaking, leaderboards, error dialogs)
    {"switch_get_operation_mode", 0}, {"switch_get_performance_mode", 0}, {"switch_set_performance_config", 2},
    {"switch_set_cpu_boost_mode", 1}, {"switch_get_performance_config", 1},
    {"switch_language_get_desired_language", 0}, {"switch_set_local_network_mode", 1},
    {"switch_controller_vibration_permitted", 0}, {"switch_controller_show_strap_guide", 0},
    {"switch_controller_support_show", 0}, {"switch_controller_support_set_defaults", 0},
    {"switch_controller_support_set_all", 8}, {"switch_controller_support_set_identification_color", 2},
    {"switch_controller_support_set_identification_colour", 2},
    {"switch_controller_support_set_show_explain_text", 1},
    {"switch_controller_support_set_show_identification_colors", 1},
    {"switch_controller_support_set_show_identification_colours", 1},
    {"switch_controller_support_set_left_justify", 1}, {"switch_controller_support_set_permit_joycon_dual", 1},
    {"switch_controller_support_set_singleplayer_only", 1},
    {"switch_controller_support_set_maintain_connections", 1}, {"switch_controller_support_set_player_min", 1},
    {"switch_controller_support_set_player_max", 1}, {"switch_controller_support_set_explain_text", 2},
    {"switch_controller_support_get_player_count", 0}, {"switch_controller_support_get_selected_id", 0},
    {"switch_controller_joycon_set_holdtype", 1}, {"switch_controller_joycon_get_holdtype", 0},
    {"switch_controller_joycon_left_connected", 1}, {"switch_controller_joycon_right_connected", 1},
    {"switch_controller_set_supported_styles", 1}, {"switch_controller_get_supported_styles", 0},
    {"switch_controller_set_handheld_activation_mode", 1},
    {"switch_controller_get_handheld_activation_mode", 0}, {"switch_controller_vibrate_hd", 6},
    {"switch_controller_acceleration", -1}, {"switch_controller_angular_velocity", -1},
    {"switch_controller_direction", -1}, {"switch_controller_angle", -1}, {"switch_controller_is_at_rest", -1},
    {"switch_controller_get_sixaxis_handle_count", 1}, {"switch_controller_set_gyro_zero_drift_mode", 2},
    {"switch_controller_get_gyro_zero_drift_mode", 3}, {"switch_controller_is_sensor_fusion_enabled", 2},
    {"switch_controller_enable_sensor_fusion", 3}, {"switch_controller_set_sensor_fusion_params", 4},
    {"switch_controller_get_sensor_fusion_params", 2}, {"switch_controller_reset_sensor_fusion_params", 2},
    {"switch_screenshot_disable", 0}, {"switch_screenshot_enable", 0},
    {"switch_screenshot_set_orientation", 1}, {"switch_recording_enable", 0}, {"switch_recording_disable", 0},
    {"switch_save_data_mount", 1}, {"switch_save_data_commit", 0}, {"switch_save_data_unmount", 0},
    {"switch_theme_set", 1}, {"switch_add_ssl_certificate", 2}, {"switch_accounts_get_accounts", 0},
    {"switch_accounts_get_nickname", 1}, {"switch_accounts_open_preselected_user", 0},
    {"switch_accounts_open_user", 1}, {"switch_accounts_close_user", 1}, {"switch_accounts_login_user", 1},
    {"switch_accounts_is_user_open", 1}, {"switch_accounts_is_user_online", 1},
    {"switch_accounts_select_account", 3}, {"switch_accounts_get_online_token", 1},
    {"switch_irsensor_get_mode", 1}, {"switch_irsensor_set_mode", 2},
    {"switch_irsensor_common_config_set_all", 5}, {"switch_irsensor_common_config_set_exposure_time", 2},
    {"switch_irsensor_common_config_set_light_target", 2}, {"switch_irsensor_common_config_set_gain", 2},
    {"switch_irsensor_common_config_is_negative_image_used", 2},
    {"switch_irsensor_cluster_config_set_defaults", 1},
    {"switch_irsensor_cluster_config_set_window_of_interest", 5},
    {"switch_irsensor_cluster_config_set_object_pixel_count_min", 2},
    {"switch_irsensor_cluster_config_set_object_pixel_count_max", 2},
    {"switch_irsensor_cluster_config_set_object_intensity_min", 2},
    {"switch_irsensor_cluster_config_set_external_light_filtering", 2},
    {"switch_irsensor_cluster_create_state_buffer", 1}, {"switch_irsensor_moment_config_set_defaults", 1},
    {"switch_irsensor_moment_config_set_window_of_interest", 5},
    {"switch_irsensor_moment_config_set_preprocess", 2},
    {"switch_irsensor_moment_config_set_preprocess_intensity_threshold", 2},
    {"switch_irsensor_moment_create_state_buffer", 1}, {"switch_irsensor_image_config_set_defaults", 1},
    {"switch_irsensor_image_config_set_format", 2}, {"switch_irsensor_image_config_set_orig_format", 2},
    {"switch_irsensor_image_config_set_trimming_format", 2},
    {"switch_irsensor_image_config_set_trimming_start", 3},
    {"switch_irsensor_image_config_set_external_light_filtering", 2},
    {"switch_irsensor_image_create_state_buffers", 1}, {"switch_irsensor_hand_config_set_mode", 2},
    {"switch_irsensor_hand_create_state_buffers", 1}, {"switch_bnvib_load", 1}, {"switch_bnvib_unload", 1},
    {"switch_bnvib_get_value", 2}, {"switch_bnvib_is_looping", 1}, {"switch_bnvib_get_loop_end_position", 1},
    {"switch_bnvib_get_loop_interval", 1}, {"switch_bnvib_get_loop_start_position", 1},
    {"switch_bnvib_get_length", 1}, {"switch_bnvib_get_sampling_rate", 1}, {"switch_matchmaking_start", 1},
    {"switch_matchmaking_stop", 1}, {"switch_matchmaking_session_create", 6},
    {"switch_matchmaking_session_leave", 2}, {"switch_matchmaking_session_find", 3},
    {"switch_matchmaking_session_join", 2}, {"switch_matchmaking_session_autojoin", 3},
    {"switch_gameserver_login_user", 3}, {"switch_gameserver_logout_user", 1},
    {"switch_controller_get_default_joycon_assignment", 0},
    {"switch_controller_set_default_joycon_assignment", 1}, {"switch_controller_start_lr_assignment", 0},
    {"switch_controller_stop_lr_assignment", 0}, {"switch_leaderboard_get_scores", -1},
    {"switch_leaderboard_post_score", 3}, {"switch_leaderboard_post_common_data", -1},
    {"switch_error_show_os_code", 1}, {"switch_error_get_os_code_info", 1}, {"switch_error_begin", 0},
    {"switch_error_end", 0}, {"switch_error_set_application_code", 1}, {"switch_error_set_dialog_message", 1},
    {"switch_error_set_fullscreen_message", 1}, {"switch_error_set_language_code", 1},
};
// The array takes its size from its rows, so without this check a row lost or added in an edit
// would compile unnoticed; with one row dropped the size is 322 and the build stops. Only the
// number is checked: a misspelt name, a wrong count, a repeated name or two swapped rows still
// pass. A deliberate addition has to change the number and the message too.
static_assert(std::size(kOtherPlatforms) == 323, "323 names of other platforms");

}  // namespace

// Stands outside the unnamed namespace, as RegisterOtherPlatforms does, because
// PlatformServices_Register calls both through their declarations in Zarq_Internal.h. The table
// stays private to this file, and AddAll deduces its length, so a new row needs no other change
// here.
void RegisterPhoneTiles() { AddAll(kPhoneTiles); }

// Kept apart from RegisterPhoneTiles, so the two tables are separate steps in the family's order.
// Swapping the calls, or moving rows between the tables, would change the order in which names are
// registered.
void RegisterOtherPlatforms() {
  // Does for Stub rows what AddAll does for Entry rows, with the handler filled in:
  // {"xboxone_pad_for_user", 2} becomes a Function_Add call with that name, F_OtherPlatformStub, 2
  // and -1. The closing -1 is the same last argument that AddAll passes. It is neither the row's
  // count nor the -1 that the stub returns to scripts.
  for (const Stub& s : kOtherPlatforms) Function_Add(s.name, F_OtherPlatformStub, s.argCount, -1);
}

}  // namespace zarq
