// The constants table and the built-in constants, family by family in their
// registration order. Two switches decide whether some members exist: the
// game header's second-generation flag (FrameTimerGameFlag, which still holds
// what the previous load in this process left, since the constants come
// before the game data) and the "-steam" option.
#include "Code/Code_Constant.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "Base/Console.h"
#include "Code/Variable_GameLinks.h"
#include "Javascript/GC_Barrier.h"
#include "Javascript/RefArray.h"
#include "Javascript/RefString.h"
#include "Platform/MemoryManager.h"
#include "Script/Script_Main.h"
#include "Support/FrameTimer.h"

namespace {

// Builds a table of named script values as two parallel arrays that grow by one entry per
// registration. Built-in families, numbered names and declared names all reach it through
// Code_Constant_Add, so position in the arrays is registration order. Both lookups walk backwards
// from the newest entry, which is how a later name hides an earlier one.
// Code_Constant_SetSteamOption has to run before Code_Constant_Init to have an effect, and
// Code_Constant_SetGameConstants before Code_Constant_Prepare. Code_Constant_Free empties the
// arrays but leaves the steam option and the declared list as they were.
const char* const kSource = "Code_Constant";

// Entry i here names entry i of g_values. The strings are the table's own copies, released in
// Code_Constant_Free.
char** g_names = nullptr;
// The block can move whenever an entry is added, so a pointer into it is good only until the next
// registration.
RValue* g_values = nullptr;
int32_t g_count = 0;

// Read once, inside Code_Constant_Init; a change made after that shows up only at the next
// initialisation.
bool g_steamOption = false;

// Borrowed, not copied: the list and its strings must still be alive when Code_Constant_Prepare
// runs.
const char* const* g_gameNames = nullptr;
int32_t g_gameCount = 0;

struct Constant {
  const char* name;
  double value;
};

// Taking the array by reference lets the compiler deduce its length, so a family can gain entries
// without a count to keep in step.
template <size_t N>
void AddAll(const Constant (&family)[N]) {
  for (const Constant& c : family) Code_Constant_AddReal(c.name, c.value);
}

// Names built from a pattern with one %d, numbered first..first+count-1, with
// values from value upwards.
void AddNumbered(const char* pattern, int first, int count, double value) {
  // One buffer serves every pass, which works because Code_Constant_Add duplicates the name before
  // the next pass overwrites it.
  char name[64];
  for (int i = 0; i < count; ++i) {
    snprintf(name, sizeof name, pattern, first + i);
    // With "vk_f%d", first 1, count 10 and value 112, this registers vk_f1 as 112 and ends with
    // vk_f10 as 121.
    Code_Constant_AddReal(name, value + i);
  }
}

// Names listed in order with consecutive values.
void AddSequence(const char* const* names, size_t count, double first) {
  // The position in the list is the value, so inserting or reordering a name shifts the value of
  // every name after it.
  for (size_t i = 0; i < count; ++i) Code_Constant_AddReal(names[i], first + static_cast<double>(i));
}

// Plain ASCII ranges, so the answer does not depend on the locale, and bytes of 0x80 and above are
// not accepted.
bool IsIdentifierStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsIdentifierByte(char c) { return IsIdentifierStart(c) || (c >= '0' && c <= '9'); }

// The instance keywords are negative, so they cannot collide with a resource index, which
// Code_Constant_Find accepts only from 0 up. The value -6 has no name here.
const Constant kInstances[] = {
    {"self", -1},
    {"other", -2},
    {"all", -3},
    {"noone", -4},
    {"global", -5},
    {"local", -7},
    {"true", 1},
    {"false", 0},
    // Single-precision pi widened to a double, not the double nearest pi.
    {"pi", static_cast<double>(3.14159265358979323846f)},
};

const Constant kPrimitives[] = {
    {"pr_pointlist", 1},    {"pr_linelist", 2},      {"pr_linestrip", 3},
    {"pr_trianglelist", 4}, {"pr_trianglestrip", 5}, {"pr_trianglefan", 6},
};

// Packed 0x00BBGGRR.
const Constant kColours[] = {
    {"c_aqua", 16776960}, {"c_black", 0},        {"c_blue", 16711680},  {"c_dkgray", 4210752},  {"c_fuchsia", 16711935},
    {"c_gray", 8421504},  {"c_green", 32768},    {"c_lime", 65280},     {"c_ltgray", 12632256}, {"c_maroon", 128},
    {"c_navy", 8388608},  {"c_olive", 32896},    {"c_purple", 8388736}, {"c_red", 255},         {"c_silver", 12632256},
    {"c_teal", 8421376},  {"c_white", 16777215}, {"c_yellow", 65535},   {"c_orange", 4235519},
};

// Two numberings share this table: bm_normal to bm_subtract run from 0 to 3, and the factors from
// bm_zero start again at 1. A value such as 1 therefore stands for both bm_add and bm_zero, and
// only the place of use tells them apart.
const Constant kBlend[] = {
    {"bm_normal", 0},
    {"bm_add", 1},
    {"bm_max", 2},
    {"bm_subtract", 3},
    {"bm_zero", 1},
    {"bm_one", 2},
    {"bm_src_color", 3},
    {"bm_src_colour", 3},
    {"bm_inv_src_color", 4},
    {"bm_inv_src_colour", 4},
    {"bm_src_alpha", 5},
    {"bm_inv_src_alpha", 6},
    {"bm_dest_alpha", 7},
    {"bm_inv_dest_alpha", 8},
    {"bm_dest_color", 9},
    {"bm_dest_colour", 9},
    {"bm_inv_dest_colour", 10},
    {"bm_src_alpha_sat", 11},
};

// The tf_ and mip_ names each count from 0. Code_Constant_Init registers them only when the
// second-generation flag is set.
const Constant kTextureFilters[] = {
    {"tf_point", 0}, {"tf_linear", 1}, {"tf_anisotropic", 2}, {"mip_off", 0}, {"mip_on", 1}, {"mip_markedonly", 2},
};

const Constant kAudio[] = {
    {"audio_falloff_none", 0},
    {"audio_falloff_inverse_distance", 1},
    {"audio_falloff_inverse_distance_clamped", 2},
    {"audio_falloff_linear_distance", 3},
    {"audio_falloff_linear_distance_clamped", 4},
    {"audio_falloff_exponent_distance", 5},
    {"audio_falloff_exponent_distance_clamped", 6},
    {"audio_old_system", 0},
    {"audio_new_system", 1},
    {"audio_mono", 0},
    {"audio_stereo", 1},
    {"audio_3d", 2},
};

// The horizontal and vertical names each use 0 to 2, so fa_left equals fa_top. The fa_ prefix is
// shared with the file attributes further down.
const Constant kTextAlign[] = {
    {"fa_left", 0}, {"fa_center", 1}, {"fa_right", 2}, {"fa_top", 0}, {"fa_middle", 1}, {"fa_bottom", 2},
};

const Constant kMouseButtons[] = {
    {"mb_any", -1}, {"mb_none", 0}, {"mb_left", 1}, {"mb_right", 2}, {"mb_middle", 3},
};

// Apart from 0 and 1 for no key and any key, these are Windows virtual-key codes. vk_enter and
// vk_return share 13, so a code cannot be turned back into a unique name.
const Constant kKeysHead[] = {
    {"vk_nokey", 0},    {"vk_anykey", 1},  {"vk_enter", 13},       {"vk_return", 13}, {"vk_shift", 16},
    {"vk_control", 17}, {"vk_alt", 18},    {"vk_escape", 27},      {"vk_space", 32},  {"vk_backspace", 8},
    {"vk_tab", 9},      {"vk_pause", 19},  {"vk_printscreen", 44}, {"vk_left", 37},   {"vk_right", 39},
    {"vk_up", 38},      {"vk_down", 40},   {"vk_home", 36},        {"vk_end", 35},    {"vk_delete", 46},
    {"vk_insert", 45},  {"vk_pageup", 33}, {"vk_pagedown", 34},
};

// vk_f11 and vk_f12 are 128 and 129, the codes the keyboard translation gives.
const Constant kKeysF11[] = {{"vk_f11", 128}, {"vk_f12", 129}};

// The left and right modifier keys have codes of their own: vk_lshift is 160 and vk_rshift 161,
// while the plain vk_shift is 16.
const Constant kKeysTail[] = {
    {"vk_divide", 111},  {"vk_multiply", 106}, {"vk_subtract", 109}, {"vk_add", 107},
    {"vk_decimal", 110}, {"vk_lshift", 160},   {"vk_lcontrol", 162}, {"vk_lalt", 164},
    {"vk_rshift", 161},  {"vk_rcontrol", 163}, {"vk_ralt", 165},
};

// Numbered by position from 32769, so gp_face1 is 32769 and gp_axisrv, the twentieth name, is
// 32788.
const char* const kPadControls[] = {
    "gp_face1",      "gp_face2",  "gp_face3",  "gp_face4",  "gp_shoulderl", "gp_shoulderr", "gp_shoulderlb",
    "gp_shoulderrb", "gp_select", "gp_start",  "gp_stickl", "gp_stickr",    "gp_padu",      "gp_padd",
    "gp_padl",       "gp_padr",   "gp_axislh", "gp_axislv", "gp_axisrh",    "gp_axisrv",
};

// The order of registration is not the order of the values (ev_clean_up, 12, comes third), so each
// value is written out instead of being derived from its position.
const Constant kEventTypes[] = {
    {"ev_create", 0},   {"ev_destroy", 1},     {"ev_clean_up", 12}, {"ev_step", 3},  {"ev_alarm", 2},
    {"ev_keyboard", 5}, {"ev_mouse", 6},       {"ev_collision", 4}, {"ev_other", 7}, {"ev_draw", 8},
    {"ev_keypress", 9}, {"ev_keyrelease", 10}, {"ev_trigger", 11},
};

// ev_cleanup is a second spelling of 12, beside ev_clean_up, which is registered whatever the flag
// says.
const Constant kEventTypesSecond[] = {{"ev_cleanup", 12}, {"ev_gesture", 13}, {"ev_pre_create", 14}};

// The first joystick's directions end at 19; its buttons, 21 to 28, are generated in
// Code_Constant_Init right after this table.
const Constant kMouseEvents[] = {
    {"ev_left_button", 0},   {"ev_right_button", 1},    {"ev_middle_button", 2},   {"ev_no_button", 3},
    {"ev_left_press", 4},    {"ev_right_press", 5},     {"ev_middle_press", 6},    {"ev_left_release", 7},
    {"ev_right_release", 8}, {"ev_middle_release", 9},  {"ev_mouse_enter", 10},    {"ev_mouse_leave", 11},
    {"ev_global_press", 12}, {"ev_global_release", 13}, {"ev_joystick1_left", 16}, {"ev_joystick1_right", 17},
    {"ev_joystick1_up", 18}, {"ev_joystick1_down", 19},
};

// Kept apart from the first joystick so that the generated button names of that joystick can be
// registered in between.
const Constant kJoystick2[] = {
    {"ev_joystick2_left", 31},
    {"ev_joystick2_right", 32},
    {"ev_joystick2_up", 33},
    {"ev_joystick2_down", 34},
};

const Constant kGlobalMouseEvents[] = {
    {"ev_global_left_button", 50},  {"ev_global_right_button", 51},  {"ev_global_middle_button", 52},
    {"ev_global_left_press", 53},   {"ev_global_right_press", 54},   {"ev_global_middle_press", 55},
    {"ev_global_left_release", 56}, {"ev_global_right_release", 57}, {"ev_global_middle_release", 58},
    {"ev_mouse_wheel_up", 60},      {"ev_mouse_wheel_down", 61},
};

// These end at 9, and the generated ev_user names continue from 10.
const Constant kOtherEvents[] = {
    {"ev_outside", 0},     {"ev_boundary", 1},       {"ev_game_start", 2},    {"ev_game_end", 3},
    {"ev_room_start", 4},  {"ev_room_end", 5},       {"ev_no_more_lives", 6}, {"ev_animation_end", 7},
    {"ev_end_of_path", 8}, {"ev_no_more_health", 9},
};

// ev_close_button carries on the numbering of the other events, past the last user event at 25,
// while the three step names start a numbering of their own at 0.
const Constant kStepEvents[] = {
    {"ev_close_button", 30},
    {"ev_step_normal", 0},
    {"ev_step_begin", 1},
    {"ev_step_end", 2},
};

// Only the stems: each yields two constants, one prefixed ev_gesture_ and one prefixed
// ev_global_gesture_. A stem's position fixes both values, so the order must not change.
const char* const kGestures[] = {
    "tap",      "double_tap", "drag_start", "dragging",     "drag_end", "flick",      "pinch_start",
    "pinch_in", "pinch_out",  "pinch_end",  "rotate_start", "rotating", "rotate_end",
};

// Values run from 62 to 75, with 65 left without a name.
const Constant kAsyncEvents[] = {
    {"ev_async", 62},        {"ev_dialog", 63},          {"ev_gui", 64},
    {"ev_iap", 66},          {"ev_cloud", 67},           {"ev_networking", 68},
    {"ev_steam", 69},        {"ev_social", 70},          {"ev_push_notification", 71},
    {"ev_save_load", 72},    {"ev_audio_recording", 73}, {"ev_audio_playback", 74},
    {"ev_system_event", 75},
};

const Constant kArgumentKinds[] = {{"ty_real", 0}, {"ty_string", 1}};
const Constant kCallConventions[] = {{"dll_cdecl", 0}, {"dll_stdcall", 1}};

// Single bits that can be combined: a read-only hidden file has 1 + 2 = 3.
const Constant kFileAttributes[] = {
    {"fa_readonly", 1}, {"fa_hidden", 2},     {"fa_sysfile", 4},
    {"fa_volumeid", 8}, {"fa_directory", 16}, {"fa_archive", 32},
};

// Cursor numbers go downwards from 0, and -5 has no name.
const Constant kCursors[] = {
    {"cr_default", 0},     {"cr_none", -1},      {"cr_arrow", -2},     {"cr_cross", -3},     {"cr_beam", -4},
    {"cr_size_nesw", -6},  {"cr_size_ns", -7},   {"cr_size_nwse", -8}, {"cr_size_we", -9},   {"cr_uparrow", -10},
    {"cr_hourglass", -11}, {"cr_drag", -12},     {"cr_nodrop", -13},   {"cr_hsplit", -14},   {"cr_vsplit", -15},
    {"cr_multidrag", -16}, {"cr_sqlwait", -17},  {"cr_no", -18},       {"cr_appstart", -19}, {"cr_help", -20},
    {"cr_handpoint", -21}, {"cr_size_all", -22},
};

// Positions are the values: pt_shape_pixel is 0 and pt_shape_snow 13.
const char* const kParticleShapes[] = {
    "pt_shape_pixel",     "pt_shape_disk",  "pt_shape_square", "pt_shape_line",  "pt_shape_star",
    "pt_shape_circle",    "pt_shape_ring",  "pt_shape_sphere", "pt_shape_flare", "pt_shape_spark",
    "pt_shape_explosion", "pt_shape_cloud", "pt_shape_smoke",  "pt_shape_snow",
};

// Each group (distribution, shape, force, deflection, change) restarts at 0, so a value has
// meaning only together with the parameter it is passed for.
const Constant kParticleSystems[] = {
    {"ps_distr_linear", 0},  {"ps_distr_gaussian", 1},  {"ps_distr_invgaussian", 2}, {"ps_shape_rectangle", 0},
    {"ps_shape_ellipse", 1}, {"ps_shape_diamond", 2},   {"ps_shape_line", 3},        {"ps_force_constant", 0},
    {"ps_force_linear", 1},  {"ps_force_quadratic", 2}, {"ps_deflect_vertical", 0},  {"ps_deflect_horizontal", 1},
    {"ps_change_all", 0},    {"ps_change_shape", 1},    {"ps_change_motion", 2},
};

const char* const kEffects[] = {
    "ef_explosion", "ef_ring",  "ef_ellipse", "ef_firework", "ef_smoke", "ef_smokeup",
    "ef_star",      "ef_spark", "ef_flare",   "ef_cloud",    "ef_rain",  "ef_snow",
};

// The system names stop at 1 here because Code_Constant_Init may place os_psp, value 2, before the
// next table.
const Constant kDisplay[] = {
    {"display_landscape", 0},
    {"display_portrait", 1},
    {"display_landscape_flipped", 2},
    {"display_portrait_flipped", 3},
    {"os_unknown", -1},
    {"os_win32", 0},
    {"os_windows", 0},
    {"os_macosx", 1},
};

// Continues at 3; 19 has no name, so the numbers cannot be derived from the position.
const Constant kOperatingSystems[] = {
    {"os_ios", 3},        {"os_android", 4}, {"os_symbian", 5},  {"os_linux", 6},   {"os_winphone", 7}, {"os_tizen", 8},
    {"os_win8native", 9}, {"os_wiiu", 10},   {"os_3ds", 11},     {"os_psvita", 12}, {"os_bb10", 13},    {"os_ps4", 14},
    {"os_xboxone", 15},   {"os_ps3", 16},    {"os_xbox360", 17}, {"os_uwp", 18},    {"os_tvos", 20},
};

// The joint names are plain indices, with phy_joint_angle (8) listed ahead of
// phy_joint_motor_speed (7). The phy_debug_render names are bits to be combined: shapes with
// bounding boxes is 1 + 8 = 9.
const Constant kPhysics[] = {
    {"phy_joint_anchor_1_x", 0},
    {"phy_joint_anchor_1_y", 1},
    {"phy_joint_anchor_2_x", 2},
    {"phy_joint_anchor_2_y", 3},
    {"phy_joint_reaction_force_x", 4},
    {"phy_joint_reaction_force_y", 5},
    {"phy_joint_reaction_torque", 6},
    {"phy_joint_angle", 8},
    {"phy_joint_motor_speed", 7},
    {"phy_joint_motor_torque", 9},
    {"phy_joint_max_motor_torque", 10},
    {"phy_joint_translation", 11},
    {"phy_joint_speed", 12},
    {"phy_joint_motor_force", 13},
    {"phy_joint_max_motor_force", 14},
    {"phy_joint_length_1", 15},
    {"phy_joint_length_2", 16},
    {"phy_joint_damping_ratio", 17},
    {"phy_joint_frequency", 18},
    {"phy_debug_render_shapes", 1},
    {"phy_debug_render_joints", 2},
    {"phy_debug_render_coms", 4},
    {"phy_debug_render_aabb", 8},
    {"phy_debug_render_obb", 16},
    {"phy_debug_render_core_shapes", 32},
    {"phy_debug_render_collision_pairs", 64},
};

const Constant kMatrices[] = {{"matrix_view", 0}, {"matrix_projection", 1}, {"matrix_world", 2}};

// The ov_, lb_sort_ and lb_disp_ groups each count from 0.
const Constant kSteam[] = {
    {"ov_friends", 0},         {"ov_community", 1},    {"ov_players", 2},      {"ov_settings", 3},
    {"ov_gamegroup", 4},       {"ov_achievements", 5}, {"lb_sort_none", 0},    {"lb_sort_ascending", 1},
    {"lb_sort_descending", 2}, {"lb_disp_none", 0},    {"lb_disp_numeric", 1}, {"lb_disp_time_sec", 2},
    {"lb_disp_time_ms", 3},
};

const Constant kWorkshopHead[] = {
    {"ugc_result_success", 1},    {"ugc_filetype_community", 0},      {"ugc_filetype_microtrans", 1},
    {"ugc_visibility_public", 0}, {"ugc_visibility_friends_only", 1}, {"ugc_visibility_private", 2},
};

// Numbered by position, 0 to 11. The mixed case matters, since Code_Constant_Find compares names
// exactly.
const char* const kWorkshopQueries[] = {
    "ugc_query_RankedByVote",
    "ugc_query_RankedByPublicationDate",
    "ugc_query_AcceptedForGameRankedByAcceptanceDate",
    "ugc_query_RankedByTrend",
    "ugc_query_FavoritedByFriendsRankedByPublicationDate",
    "ugc_query_CreatedByFriendsRankedByPublicationDate",
    "ugc_query_RankedByNumTimesReported",
    "ugc_query_CreatedByFollowedUsersRankedByPublicationDate",
    "ugc_query_NotYetRated",
    "ugc_query_RankedByTotalVotesAsc",
    "ugc_query_RankedByVotesUp",
    "ugc_query_RankedByTextSearch",
};

const char* const kWorkshopSortOrders[] = {
    "ugc_sortorder_CreationOrderDesc", "ugc_sortorder_CreationOrderAsc",     "ugc_sortorder_TitleAsc",
    "ugc_sortorder_LastUpdatedDesc",   "ugc_sortorder_SubscriptionDateDesc", "ugc_sortorder_VoteScoreDesc",
    "ugc_sortorder_ForModeration",
};

const char* const kWorkshopLists[] = {
    "ugc_list_Published",  "ugc_list_VotedOn",       "ugc_list_VotedUp",
    "ugc_list_VotedDown",  "ugc_list_WillVoteLater", "ugc_list_Favorited",
    "ugc_list_Subscribed", "ugc_list_UsedOrPlayed",  "ugc_list_Followed",
};

// Position is the value here too: ugc_match_Items is 0 and ugc_match_ControllerBindings 11.
const char* const kWorkshopMatches[] = {
    "ugc_match_Items",     "ugc_match_Items_Mtx",        "ugc_match_Items_ReadyToUse", "ugc_match_Collections",
    "ugc_match_Artwork",   "ugc_match_Videos",           "ugc_match_Screenshots",      "ugc_match_AllGuides",
    "ugc_match_WebGuides", "ugc_match_IntegratedGuides", "ugc_match_UsableInGame",     "ugc_match_ControllerBindings",
};

const Constant kTimeZones[] = {{"timezone_local", 0}, {"timezone_utc", 1}};

// Buffer kinds, data types and seek origins overlap: buffer_grow, buffer_u8 and
// buffer_seek_relative are all 1.
const Constant kBuffers[] = {
    {"buffer_fixed", 0},    {"buffer_grow", 1},         {"buffer_wrap", 2},       {"buffer_fast", 3},
    {"buffer_vbuffer", 4},  {"buffer_u8", 1},           {"buffer_s8", 2},         {"buffer_u16", 3},
    {"buffer_s16", 4},      {"buffer_u32", 5},          {"buffer_s32", 6},        {"buffer_f16", 7},
    {"buffer_f32", 8},      {"buffer_f64", 9},          {"buffer_bool", 10},      {"buffer_string", 11},
    {"buffer_u64", 12},     {"buffer_text", 13},        {"buffer_seek_start", 0}, {"buffer_seek_relative", 1},
    {"buffer_seek_end", 2}, {"buffer_surface_copy", 0},
};

// Deduces the length and forwards to the three-argument version, so callers give only the list and
// its first value.
template <size_t N>
void AddSequence(const char* const (&names)[N], double first) {
  AddSequence(names, N, first);
}

}  // namespace

// Appends one entry without looking for an existing one of the same name. When memory runs out it
// returns without adding anything and without reporting it; the entries already present stay
// usable.
void Code_Constant_Add(const char* name, const RValue* value) {
  size_t count = static_cast<size_t>(g_count) + 1;
  char** names = static_cast<char**>(MemoryManager_Realloc(g_names, sizeof(char*) * count, kSource, 74));
  if (names == nullptr) return;
  // Stored before the second reallocation, because the old block may already be gone. Should that
  // second step fail, the name array merely has a spare slot, as g_count has not changed.
  g_names = names;
  // Kept as an integer because the pointer itself may no longer be used once the reallocation has
  // released its block.
  uintptr_t oldValues = reinterpret_cast<uintptr_t>(g_values);
  RValue* values = static_cast<RValue*>(MemoryManager_Realloc(g_values, sizeof(RValue) * count, kSource, 75));
  if (values == nullptr) return;
  g_values = values;
  // Arrays are owned by value address: follow the block if it moved.
  if (oldValues != 0 && oldValues != reinterpret_cast<uintptr_t>(values))
    Array_RelocateOwners(values, oldValues, g_count);
  // A null name is stored as an empty string, so the lookups can compare every entry without a
  // null check.
  g_names[g_count] = String_Duplicate(name != nullptr ? name : "");
  {
    GCOwnerScope owner(nullptr);
    RValue_Copy(&g_values[g_count], value);
  }
  // Raised last, so an entry counts only once both its name and its value are in place.
  ++g_count;
}

void Code_Constant_AddReal(const char* name, double value) {
  RValue v;
  RValue_MakeReal(&v, value);
  Code_Constant_Add(name, &v);
}

// Trims and checks the text, then registers it with the value 0. Surrounding blanks are dropped,
// so "  MAX_HP " becomes MAX_HP, while "2fast", blank text and null are refused. Existing names
// are not checked: declaring pi after the built-ins makes Code_Constant_Find give 0 for it.
bool Code_Constant_Define(const char* text) {
  if (text == nullptr) text = "";
  // Bytes below '!' as signed bytes are trimmed from both ends: blanks and
  // control bytes, and every byte of 0x80 and above (a no-break space a name
  // was copied with among them).
  const char* start = text;
  while (*start != '\0' && static_cast<signed char>(*start) < '!') ++start;
  size_t length = strlen(start);
  while (length > 0 && static_cast<signed char>(start[length - 1]) < '!') --length;
  // The first byte has the stricter rule, as a digit may not start a name; the loop below
  // therefore begins at index 1.
  bool valid = length > 0 && IsIdentifierStart(start[0]);
  for (size_t i = 1; valid && i < length; ++i) valid = IsIdentifierByte(start[i]);
  if (!valid) {
    char message[600];
    // The precision stops the output at the trimmed end, since the source text has no terminator
    // there. Capped at 512 bytes, the name and the 29 fixed characters fit the 600-byte buffer.
    snprintf(message, sizeof message, "Constant name %.*s  is not valid.",
             static_cast<int>(length < 512 ? length : 512), start);
    ShowMessage(message);
    return false;
  }
  // A terminated copy is needed because any trimmed tail still follows the name in the source. It
  // can be freed straight after the registration, which makes its own duplicate.
  char* name = static_cast<char*>(MemAlloc(length + 1));
  memcpy(name, start, length);
  name[length] = '\0';
  Code_Constant_AddReal(name, 0.0);
  MemFree(name);
  return true;
}

// Replaces the previous list by storing the pointers alone; nothing is registered until
// Code_Constant_Prepare. A negative count or a null list counts as empty.
void Code_Constant_SetGameConstants(const char* const* names, const char* const* values, int32_t count) {
  (void)values;  // a declared constant's value text is not used: it is defined as 0
  g_gameNames = names;
  g_gameCount = names != nullptr && count > 0 ? count : 0;
}

// Stops at the first refused name, but names defined before it stay in the table. An empty list
// succeeds. Running it again appends the same names again, since nothing marks the list as used.
bool Code_Constant_Prepare() {
  for (int32_t i = 0; i < g_gameCount; ++i)
    if (!Code_Constant_Define(g_gameNames[i])) return false;
  return true;
}

// Case is ignored, so "VK_SPACE" finds vk_space. The result points into the table itself: a later
// registration may move the block, and Code_Constant_Free releases it, so use the value at once.
RValue* Code_Constant_GetValue(const char* name) {
  if (name == nullptr) return nullptr;
  for (int32_t i = g_count - 1; i >= 0; --i)
    if (strcasecmp(g_names[i], name) == 0) return &g_values[i];
  return nullptr;
}

// When several kinds of resource share a name, the first kind in the search order wins, and any
// resource wins over a constant. The result is a bare index that does not say which kind matched.
// value is written before the name is checked, so it must not be null.
bool Code_Constant_Find(const char* name, RValue* value) {
  RValue_MakeReal(value, -1.0);
  if (name == nullptr) return false;
  // The order is part of the behaviour: moving a kind changes which resource a shared name gives.
  static const GameResourceKind kBeforeScripts[] = {
      GAME_RESOURCE_SPRITE,     GAME_RESOURCE_SOUND, GAME_RESOURCE_OBJECT, GAME_RESOURCE_AUDIO,
      GAME_RESOURCE_BACKGROUND, GAME_RESOURCE_PATH,  GAME_RESOURCE_FONT,   GAME_RESOURCE_TIMELINE,
  };
  int32_t index = -1;
  for (GameResourceKind kind : kBeforeScripts) {
    index = GameLinks_FindResource(kind, name);
    if (index >= 0) break;
  }
  if (index < 0) index = Script_Find(name);
  if (index < 0) index = GameLinks_FindResource(GAME_RESOURCE_ROOM, name);
  if (index < 0) index = GameLinks_FindResource(GAME_RESOURCE_SHADER, name);
  // Index 0 is a valid resource, so only negative numbers mean that nothing was found.
  if (index >= 0) {
    // The type was already set to real by the call at the top, so storing the number is enough.
    value->val = index;
    return true;
  }
  // Exact comparison, unlike Code_Constant_GetValue: "PI" is not found here although "pi" is.
  for (int32_t i = g_count - 1; i >= 0; --i) {
    if (strcmp(g_names[i], name) == 0) {
      GCOwnerScope owner(nullptr);
      RValue_Copy(value, &g_values[i]);
      return true;
    }
  }
  return false;
}

void Code_Constant_SetSteamOption(bool on) { g_steamOption = on; }

// Appends to whatever the table already holds, so a second run without Code_Constant_Free would
// register everything twice. The order decides which entry wins when a name occurs more than once.
void Code_Constant_Init() {
  // Read once, so every family in this run follows the same setting.
  bool second = FrameTimerGameFlag;
  AddAll(kInstances);
  AddAll(kPrimitives);
  AddAll(kColours);
  AddAll(kBlend);
  if (second) AddAll(kTextureFilters);
  AddAll(kAudio);
  AddAll(kTextAlign);
  AddAll(kMouseButtons);
  AddAll(kKeysHead);
  AddNumbered("vk_f%d", 1, 10, 112);
  AddAll(kKeysF11);
  // Gives vk_numpad0 as 96 up to vk_numpad9 as 105.
  AddNumbered("vk_numpad%d", 0, 10, 96);
  AddAll(kKeysTail);
  AddSequence(kPadControls, 32769);
  AddAll(kEventTypes);
  if (second) AddAll(kEventTypesSecond);
  AddAll(kMouseEvents);
  AddNumbered("ev_joystick1_button%d", 1, 8, 21);
  AddAll(kJoystick2);
  // Buttons 1 to 8 of the second joystick become 36 to 43, the same spacing after its directions
  // as for the first.
  AddNumbered("ev_joystick2_button%d", 1, 8, 36);
  AddAll(kGlobalMouseEvents);
  AddAll(kOtherEvents);
  // Sixteen names, ev_user0 as 10 to ev_user15 as 25.
  AddNumbered("ev_user%d", 0, 16, 10);
  AddAll(kStepEvents);
  if (second) {
    char name[64];
    for (size_t i = 0; i < sizeof kGestures / sizeof kGestures[0]; ++i) {
      snprintf(name, sizeof name, "ev_gesture_%s", kGestures[i]);
      Code_Constant_AddReal(name, static_cast<double>(i));
    }
    for (size_t i = 0; i < sizeof kGestures / sizeof kGestures[0]; ++i) {
      snprintf(name, sizeof name, "ev_global_gesture_%s", kGestures[i]);
      // The same stems shifted by 64: ev_gesture_tap is 0 and ev_global_gesture_tap 64, and the
      // last stem, rotate_end, gives 12 and 76.
      Code_Constant_AddReal(name, 64.0 + static_cast<double>(i));
    }
  }
  AddAll(kAsyncEvents);
  AddAll(kArgumentKinds);
  if (!g_steamOption) AddAll(kCallConventions);
  AddAll(kFileAttributes);
  AddAll(kCursors);
  AddSequence(kParticleShapes, 0);
  AddAll(kParticleSystems);
  AddSequence(kEffects, 0);
  AddAll(kDisplay);
  // Fills the value 2 between os_macosx and os_ios; with the second-generation flag set, no name
  // has that value.
  if (!second) Code_Constant_AddReal("os_psp", 2);
  AddAll(kOperatingSystems);
  AddAll(kPhysics);
  // The audio names were registered above as well. The values are the same, so lookups do not
  // change, but Code_Constant_Count includes both sets.
  AddAll(kAudio);
  AddAll(kMatrices);
  AddAll(kSteam);
  AddAll(kWorkshopHead);
  AddSequence(kWorkshopQueries, 0);
  AddSequence(kWorkshopSortOrders, 0);
  AddSequence(kWorkshopLists, 0);
  AddSequence(kWorkshopMatches, 0);
  AddAll(kTimeZones);
  AddAll(kBuffers);
  // The hook is optional. Running last, it can hide a built-in constant by registering the same
  // name.
  if (GameLinks().registerOSConstants != nullptr) GameLinks().registerOSConstants();
}

// Releases what each entry owns before the arrays that hold the entries. With the pointers back at
// null and the count at 0, the next registration starts a new block and skips the owner
// relocation.
void Code_Constant_Free() {
  for (int32_t i = 0; i < g_count; ++i) {
    MemFree(g_names[i]);
    RValue_Free(&g_values[i]);
  }
  MemFree(g_names);
  MemFree(g_values);
  g_names = nullptr;
  g_values = nullptr;
  g_count = 0;
}

// Counts hidden duplicates too, so it can exceed the number of distinct names.
int32_t Code_Constant_Count() { return g_count; }

// Indices follow registration order. The string belongs to the table and stays in place while the
// table grows, until Code_Constant_Free.
const char* Code_Constant_GetName(int32_t index) { return index >= 0 && index < g_count ? g_names[index] : nullptr; }
