// The one table of built-in arguments that are read as 32-bit patterns.
//
// An integer argument past the int32 range reads as the end of the range it
// lies beyond: an id or handle then names nothing, a count, size or time is
// the largest. The arguments below are not numbers but patterns of bits (a
// colour with its alpha byte, a tile's data word with its flags, a mask of
// flags, a seed), which a game builds with bit operators and whose high bit
// may be set: they keep their low 32 bits, so 0xFFFFFFFF stays that colour
// rather than becoming 0x7FFFFFFF.
//
// A name not in the table has no such argument. The table is sorted by name
// (checked once, at the first lookup).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "Code/Code_Function.h"

namespace {

struct BitArguments {
  const char* name;
  uint32_t mask;  // bit n: argument n
};

constexpr uint32_t Args(std::initializer_list<int> positions) {
  uint32_t mask = 0;
  for (int n : positions) mask |= 1u << n;
  return mask;
}

// Colours (with their alpha byte where the built-in takes one), tile data
// words, masks and flags of bits, seeds.
constexpr BitArguments kTable[] = {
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
    {"draw_tile", Args({1})},
    {"draw_triangle_color", Args({6, 7, 8})},
    {"draw_triangle_colour", Args({6, 7, 8})},
    {"draw_vertex_color", Args({2})},
    {"draw_vertex_colour", Args({2})},
    {"draw_vertex_texture_color", Args({4})},
    {"draw_vertex_texture_colour", Args({4})},
    {"gif_open", Args({2})},
    {"gpu_set_fog", Args({1})},
    {"layer_background_blend", Args({1})},
    {"layer_sprite_blend", Args({1})},
    {"merge_color", Args({0, 1})},
    {"merge_colour", Args({0, 1})},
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
    {"window_set_color", Args({0})},
    {"window_set_colour", Args({0})},
};

bool Before(const BitArguments& a, const char* name) { return strcmp(a.name, name) < 0; }

}  // namespace

uint32_t Function_BitArguments(const char* name) {
  static const bool sorted = std::is_sorted(std::begin(kTable), std::end(kTable),
                                            [](const BitArguments& a, const BitArguments& b) {
                                              return strcmp(a.name, b.name) < 0;
                                            });
  if (!sorted || name == nullptr) return 0;
  const auto* at = std::lower_bound(std::begin(kTable), std::end(kTable), name, Before);
  return at != std::end(kTable) && strcmp(at->name, name) == 0 ? at->mask : 0;
}
