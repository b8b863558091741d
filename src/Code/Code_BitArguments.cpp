// The one table of built-in arguments that are read as 32-bit patterns.
//
// An integer argument past the int32 range reads as the end of the range it
// lies beyond: an id or handle then names nothing, a count, size or time is
// the largest. The arguments below are not numbers but patterns of bits,
// which a game builds with bit operators and whose high bit may be set: they
// keep their low 32 bits, so 0xFFFFFFFF stays that colour rather than
// becoming 0x7FFFFFFF. Only arguments read through Arg_GetInt32 (or a helper
// over it) need an entry: Arg_GetUInt32 keeps the low bits already, and a
// value read other than as an argument of the call (an array element, a map
// entry) or written as a typed value (buffer_write) keeps them by its own
// reader.
//
// A name not in the table has no such argument. Each group says why its
// arguments are patterns; a built-in in two groups takes the arguments of
// both. The test of the table
// (BitArgumentsNameRegisteredBuiltins) checks every name and position
// against the registered built-ins.
#include "Code/Code_BitArguments.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "Code/Code_Function.h"

namespace {

constexpr uint32_t Args(std::initializer_list<int> positions) {
  uint32_t mask = 0;
  for (int n : positions) mask |= 1u << n;
  return mask;
}

// Colours: 0xBBGGRR words, with the alpha byte on top where the built-in
// takes one, so that words of 0x80000000 and above are everyday values.
constexpr BitArguments kColours[] = {
    {"action_color", Args({0})},
    {"action_colour", Args({0})},
    {"action_draw_ellipse_gradient", Args({4, 5})},
    {"action_draw_gradient_hor", Args({4, 5})},
    {"action_draw_gradient_vert", Args({4, 5})},
    {"action_effect", Args({4})},
    {"action_parttype_color", Args({2, 3})},
    {"action_parttype_colour", Args({2, 3})},
    {"action_parttype_create_old", Args({4, 5})},
    {"action_sprite_color", Args({0})},
    {"action_sprite_colour", Args({0})},
    {"background_create_color", Args({2})},
    {"background_create_colour", Args({2})},
    {"background_create_gradient", Args({2, 3})},
    {"color_get_blue", Args({0})},
    {"color_get_green", Args({0})},
    {"color_get_hue", Args({0})},
    {"color_get_red", Args({0})},
    {"color_get_saturation", Args({0})},
    {"color_get_value", Args({0})},
    {"colour_get_blue", Args({0})},
    {"colour_get_green", Args({0})},
    {"colour_get_hue", Args({0})},
    {"colour_get_red", Args({0})},
    {"colour_get_saturation", Args({0})},
    {"colour_get_value", Args({0})},
    {"d3d_light_define_ambient", Args({0})},
    {"d3d_light_define_direction", Args({4})},
    {"d3d_light_define_point", Args({5})},
    {"d3d_model_vertex_color", Args({4})},
    {"d3d_model_vertex_colour", Args({4})},
    {"d3d_model_vertex_normal_color", Args({7})},
    {"d3d_model_vertex_normal_colour", Args({7})},
    {"d3d_model_vertex_normal_texture_color", Args({9})},
    {"d3d_model_vertex_normal_texture_colour", Args({9})},
    {"d3d_model_vertex_texture_color", Args({6})},
    {"d3d_model_vertex_texture_colour", Args({6})},
    {"d3d_vertex_color", Args({3})},
    {"d3d_vertex_colour", Args({3})},
    {"d3d_vertex_normal_color", Args({6})},
    {"d3d_vertex_normal_colour", Args({6})},
    {"d3d_vertex_normal_texture_color", Args({8})},
    {"d3d_vertex_normal_texture_colour", Args({8})},
    {"d3d_vertex_texture_color", Args({5})},
    {"d3d_vertex_texture_colour", Args({5})},
    {"draw_background_ext", Args({6})},
    {"draw_background_general", Args({10, 11, 12, 13})},
    {"draw_background_part_ext", Args({9})},
    {"draw_background_stretched_ext", Args({5})},
    {"draw_background_tiled_ext", Args({5})},
    {"draw_circle_color", Args({3, 4})},
    {"draw_circle_colour", Args({3, 4})},
    {"draw_clear", Args({0})},
    {"draw_clear_alpha", Args({0})},
    {"draw_ellipse_color", Args({4, 5})},
    {"draw_ellipse_colour", Args({4, 5})},
    {"draw_healthbar", Args({5, 6, 7})},
    {"draw_light_define_ambient", Args({0})},
    {"draw_light_define_direction", Args({4})},
    {"draw_light_define_point", Args({5})},
    {"draw_line_color", Args({4, 5})},
    {"draw_line_colour", Args({4, 5})},
    {"draw_line_width_color", Args({5, 6})},
    {"draw_line_width_colour", Args({5, 6})},
    {"draw_point_color", Args({2})},
    {"draw_point_colour", Args({2})},
    {"draw_rectangle_color", Args({4, 5, 6, 7})},
    {"draw_rectangle_colour", Args({4, 5, 6, 7})},
    {"draw_roundrect_color", Args({4, 5})},
    {"draw_roundrect_color_ext", Args({6, 7})},
    {"draw_roundrect_colour", Args({4, 5})},
    {"draw_roundrect_colour_ext", Args({6, 7})},
    {"draw_set_color", Args({0})},
    {"draw_set_colour", Args({0})},
    {"draw_shape", Args({9, 10})},
    {"draw_sprite_ext", Args({7})},
    {"draw_sprite_general", Args({11, 12, 13, 14})},
    {"draw_sprite_part_ext", Args({10})},
    {"draw_sprite_stretched_ext", Args({6})},
    {"draw_sprite_tiled_ext", Args({6})},
    {"draw_surface_ext", Args({6})},
    {"draw_surface_general", Args({10, 11, 12, 13})},
    {"draw_surface_part_ext", Args({9})},
    {"draw_surface_stretched_ext", Args({5})},
    {"draw_surface_tiled_ext", Args({5})},
    {"draw_text_color", Args({3, 4, 5, 6})},
    {"draw_text_colour", Args({3, 4, 5, 6})},
    {"draw_text_ext_color", Args({5, 6, 7, 8})},
    {"draw_text_ext_colour", Args({5, 6, 7, 8})},
    {"draw_text_ext_transformed_color", Args({8, 9, 10, 11})},
    {"draw_text_ext_transformed_colour", Args({8, 9, 10, 11})},
    {"draw_text_transformed_color", Args({6, 7, 8, 9})},
    {"draw_text_transformed_colour", Args({6, 7, 8, 9})},
    {"draw_triangle_color", Args({6, 7, 8})},
    {"draw_triangle_colour", Args({6, 7, 8})},
    {"draw_vertex_color", Args({2})},
    {"draw_vertex_colour", Args({2})},
    {"draw_vertex_texture_color", Args({4})},
    {"draw_vertex_texture_colour", Args({4})},
    {"effect_create_above", Args({4})},
    {"effect_create_below", Args({4})},
    {"gamepad_set_color", Args({1})},
    {"gamepad_set_colour", Args({1})},
    {"gif_open", Args({2})},
    {"highscore_set_colors", Args({0, 1, 2})},
    {"highscore_show_ext", Args({3, 4})},
    {"layer_background_blend", Args({1})},
    {"layer_sprite_blend", Args({1})},
    {"merge_color", Args({0, 1})},
    {"merge_colour", Args({0, 1})},
    {"part_particles_create_color", Args({4})},
    {"part_particles_create_colour", Args({4})},
    {"part_type_color", Args({1, 2, 3})},
    {"part_type_color1", Args({1})},
    {"part_type_color2", Args({1, 2})},
    {"part_type_color3", Args({1, 2, 3})},
    {"part_type_color_mix", Args({1, 2})},
    {"part_type_colour", Args({1, 2, 3})},
    {"part_type_colour1", Args({1})},
    {"part_type_colour2", Args({1, 2})},
    {"part_type_colour3", Args({1, 2, 3})},
    {"part_type_colour_mix", Args({1, 2})},
    {"physics_particle_create", Args({5})},
    {"physics_particle_draw_ext", Args({7})},
    {"physics_particle_group_begin", Args({8})},
    {"room_set_background_color", Args({1})},
    {"room_set_background_colour", Args({1})},
    {"show_text", Args({2})},
    {"splash_set_color", Args({0})},
    {"tile_set_blend", Args({1})},
    {"window_set_color", Args({0})},
    {"window_set_colour", Args({0})},
    // Read by the pattern reader (Arg_GetUInt32) too: listed so that the
    // table names every pattern argument.
    {"draw_skeleton", Args({9})},
    {"draw_skeleton_collision", Args({8})},
    {"draw_skeleton_time", Args({9})},
    {"gpu_set_fog", Args({1})},
    {"skeleton_attachment_create_color", Args({8})},
    {"skeleton_attachment_create_colour", Args({8})},
    {"skeleton_slot_color_set", Args({1})},
    {"skeleton_slot_colour_set", Args({1})},
    {"vertex_argb", Args({1})},
    {"vertex_color", Args({1})},
    {"vertex_colour", Args({1})},
};

// Tile data words: the tile index in the low bits, the mirror, flip and
// rotate flags in bits 28 to 30; a cell stores the word as the game gave it.
constexpr BitArguments kTileData[] = {
    {"draw_tile", Args({1})},
    {"tile_get_empty", Args({0})},
    {"tile_get_flip", Args({0})},
    {"tile_get_index", Args({0})},
    {"tile_get_mirror", Args({0})},
    {"tile_get_rotate", Args({0})},
    {"tile_set_empty", Args({0})},
    {"tile_set_flip", Args({0})},
    {"tile_set_index", Args({0})},
    {"tile_set_mirror", Args({0})},
    {"tile_set_rotate", Args({0})},
    {"tilemap_clear", Args({1})},
    {"tilemap_set", Args({1})},
    {"tilemap_set_at_pixel", Args({1})},
};

// Masks and flags: one bit per listener, per tile bit kept, per particle
// behaviour or data field, per debug view.
constexpr BitArguments kMasks[] = {
    {"audio_emitter_set_listener_mask", Args({1})},
    {"audio_set_listener_mask", Args({0})},
    {"audio_sound_set_listener_mask", Args({1})},
    {"physics_particle_create", Args({0})},
    {"physics_particle_draw", Args({0})},
    {"physics_particle_draw_ext", Args({0})},
    {"physics_particle_get_data", Args({1})},
    {"physics_particle_get_data_particle", Args({2})},
    {"physics_particle_group_begin", Args({0, 1})},
    {"physics_particle_group_get_data", Args({2})},
    {"physics_particle_set_category_flags", Args({1})},
    {"physics_particle_set_flags", Args({1})},
    {"physics_particle_set_group_flags", Args({1})},
    {"physics_world_draw_debug", Args({0})},
    {"tilemap_set_global_mask", Args({0})},
    {"tilemap_set_mask", Args({1})},
};

// Seeds: every 32-bit word is its own sequence.
constexpr BitArguments kSeeds[] = {
    {"random_set_seed", Args({0})},
};

// Bytes written: the value's low 8 bits, as a buffer_u8 write keeps them.
constexpr BitArguments kBytes[] = {
    {"ansi_char", Args({0})},
    {"file_bin_write_byte", Args({1})},
    {"string_set_byte_at", Args({2})},
    {"vertex_ubyte4", Args({1, 2, 3, 4})},
};

bool ByName(const BitArguments& a, const BitArguments& b) { return strcmp(a.name, b.name) < 0; }

const std::vector<BitArguments>& Table() {
  static const std::vector<BitArguments> table = [] {
    std::vector<BitArguments> all;
    for (std::span<const BitArguments> group :
         {std::span<const BitArguments>(kColours), std::span<const BitArguments>(kTileData),
          std::span<const BitArguments>(kMasks), std::span<const BitArguments>(kSeeds),
          std::span<const BitArguments>(kBytes)})
      all.insert(all.end(), group.begin(), group.end());
    std::sort(all.begin(), all.end(), ByName);
    // A built-in in two groups (a colour and a mask) has one entry with both.
    std::vector<BitArguments> merged;
    for (const BitArguments& b : all) {
      if (!merged.empty() && strcmp(merged.back().name, b.name) == 0) {
        merged.back().mask |= b.mask;
      } else {
        merged.push_back(b);
      }
    }
    return merged;
  }();
  return table;
}

}  // namespace

std::span<const BitArguments> Function_BitArgumentsTable() { return Table(); }

uint32_t Function_BitArguments(const char* name) {
  if (name == nullptr) return 0;
  const std::vector<BitArguments>& table = Table();
  const BitArguments key{name, 0};
  const auto at = std::lower_bound(table.begin(), table.end(), key, ByName);
  return at != table.end() && strcmp(at->name, name) == 0 ? at->mask : 0;
}
