// The resource built-ins through the real function table over the real
// resource tables: the registration lists of both data layouts, and the
// handlers' results, reports and edge cases.
#include <cmath>
#include <string>
#include <vector>

#include "Background/Background_Class.h"
#include "DsTestSupport.h"
#include "Graphics/Graphics_Bitmap32.h"
#include "Javascript/RefArray.h"
#include "Font/Font_Class.h"
#include "Function/Function_Resource.h"
#include "Object/Object_Class.h"
#include "Path/Path_Class.h"
#include "Room/Room_Main.h"
#include "Sprite/Sprite_Class.h"
#include "Sprite/Sprite_Table.h"
#include "TimeLine/TimeLine.h"

using namespace dstest;

namespace {

// The names every layout registers, in order, with the places where the two
// layouts differ marked by the layout that has the name.
enum Layout { kBoth, kOnlyFirst, kOnlySecond };
// One row of the expected table. An argCount of -1, as script_execute has, is compared like any
// other count, so the row must carry the exact number that was registered.
struct Expected {
  const char* name;
  int argCount;
  Layout layout;
};

// The order of the rows matters: after filtering by layout, a row's position is compared with the
// function's index in the table. A name added in the middle must therefore go in the same place
// here as in the registration.
const Expected kFirstHalf[] = {
    {"sprite_name", 1, kBoth}, {"sprite_exists", 1, kBoth}, {"sprite_get_name", 1, kBoth},
    {"sprite_get_number", 1, kBoth}, {"sprite_get_width", 1, kBoth}, {"sprite_get_height", 1, kBoth},
    {"sprite_get_transparent", 1, kBoth}, {"sprite_get_smooth", 1, kBoth}, {"sprite_get_preload", 1, kBoth},
    {"sprite_get_xoffset", 1, kBoth}, {"sprite_get_yoffset", 1, kBoth}, {"sprite_get_bbox_mode", 1, kBoth},
    {"sprite_get_bbox_left", 1, kBoth}, {"sprite_get_bbox_right", 1, kBoth}, {"sprite_get_bbox_top", 1, kBoth},
    {"sprite_get_bbox_bottom", 1, kBoth}, {"sprite_get_precise", 1, kBoth}, {"sprite_collision_mask", 9, kBoth},
    {"sprite_set_cache_size", 2, kBoth}, {"sprite_set_cache_size_ext", 3, kBoth}, {"font_set_cache_size", 2, kBoth},
    {"sprite_get_tpe", 2, kBoth}, {"sprite_set_offset", 3, kBoth}, {"sprite_set_bbox_mode", 2, kBoth},
    {"sprite_set_bbox", 5, kBoth}, {"sprite_set_precise", 2, kBoth}, {"sprite_set_alpha_from_sprite", 2, kBoth},
    {"sprite_add", 6, kBoth}, {"sprite_create_from_screen", 8, kBoth}, {"sprite_add_from_screen", 7, kBoth},
    {"sprite_create_from_surface", 9, kBoth}, {"sprite_add_from_surface", 8, kBoth}, {"sprite_replace", 7, kBoth},
    {"sprite_add_sprite", 1, kBoth}, {"sprite_replace_sprite", 2, kBoth}, {"sprite_save_strip", 2, kBoth},
    {"sprite_delete", 1, kBoth}, {"sprite_duplicate", 1, kBoth}, {"sprite_assign", 2, kBoth},
    {"sprite_merge", 2, kBoth}, {"sprite_save", 3, kBoth}, {"sprite_prefetch", 1, kBoth},
    {"sprite_prefetch_multi", 1, kBoth}, {"sprite_flush", 1, kBoth}, {"sprite_flush_multi", 1, kBoth},
    {"sprite_set_speed", 3, kOnlySecond}, {"sprite_get_speed_type", 1, kOnlySecond},
    {"sprite_get_speed", 1, kOnlySecond},
    {"background_name", 1, kBoth}, {"background_exists", 1, kBoth}, {"background_get_name", 1, kBoth},
    {"background_get_width", 1, kBoth}, {"background_get_height", 1, kBoth},
    {"background_get_transparent", 1, kBoth}, {"background_get_smooth", 1, kBoth},
    {"background_get_preload", 1, kBoth}, {"background_set_alpha_from_background", 2, kBoth},
    {"background_create_color", 3, kBoth}, {"background_create_colour", 3, kBoth},
    {"background_replace", 4, kBoth}, {"background_create_from_screen", 6, kBoth},
    {"background_create_from_surface", 7, kBoth}, {"background_create_gradient", 5, kBoth},
    {"background_add", 3, kBoth}, {"background_add_background", 1, kBoth},
    {"background_replace_background", 2, kBoth}, {"background_delete", 1, kBoth},
    {"background_duplicate", 1, kBoth}, {"background_assign", 2, kBoth}, {"background_save", 2, kBoth},
    {"background_prefetch", 1, kBoth}, {"background_prefetch_multi", 1, kBoth}, {"background_flush", 1, kBoth},
    {"background_flush_multi", 1, kBoth}, {"texture_is_ready", 1, kOnlySecond},
    {"texture_prefetch", 1, kOnlySecond}, {"texture_flush", 1, kOnlySecond},
    {"texturegroup_get_textures", 1, kOnlySecond}, {"texturegroup_get_sprites", 1, kOnlySecond},
    {"texturegroup_get_fonts", 1, kOnlySecond}, {"texturegroup_get_tilesets", 1, kOnlySecond},
    {"texture_debug_messages", 1, kOnlySecond},
};

// These rows follow the first half without a gap in the test, since the sound names that sit
// between the halves are not registered there. Its kOnlyFirst rows are names that layout 2 drops,
// such as object_get_depth.
const Expected kSecondHalf[] = {
    {"font_name", 1, kBoth}, {"font_exists", 1, kBoth}, {"font_get_name", 1, kBoth},
    {"font_get_fontname", 1, kBoth}, {"font_get_size", 1, kBoth}, {"font_get_bold", 1, kBoth},
    {"font_get_italic", 1, kBoth}, {"font_get_first", 1, kBoth}, {"font_get_last", 1, kBoth},
    {"font_add_enable_aa", 1, kBoth}, {"font_add_get_enable_aa", 0, kBoth}, {"font_add", 6, kBoth},
    {"font_add_sprite", 4, kBoth}, {"font_add_sprite_ext", 4, kBoth}, {"font_replace_sprite", 5, kBoth},
    {"font_replace_sprite_ext", 5, kBoth}, {"font_delete", 1, kBoth}, {"font_set_dynamic_texture_size", 1, kBoth},
    {"font_get_dynamic_texture_size", 0, kBoth},
    {"script_exists", 1, kBoth}, {"script_get_name", 1, kBoth}, {"script_get_text", 1, kBoth},
    {"script_execute", -1, kBoth},
    {"path_name", 1, kBoth}, {"path_exists", 1, kBoth}, {"path_get_name", 1, kBoth}, {"path_get_length", 1, kBoth},
    {"path_get_time", 2, kBoth}, {"path_get_kind", 1, kBoth}, {"path_get_closed", 1, kBoth},
    {"path_get_precision", 1, kBoth}, {"path_get_number", 1, kBoth}, {"path_get_point_x", 2, kBoth},
    {"path_get_point_y", 2, kBoth}, {"path_get_point_speed", 2, kBoth}, {"path_get_x", 2, kBoth},
    {"path_get_y", 2, kBoth}, {"path_get_speed", 2, kBoth}, {"path_set_kind", 2, kBoth},
    {"path_set_closed", 2, kBoth}, {"path_set_precision", 2, kBoth}, {"path_add", 0, kBoth},
    {"path_duplicate", 1, kBoth}, {"path_assign", 2, kBoth}, {"path_append", 2, kBoth}, {"path_delete", 1, kBoth},
    {"path_add_point", 4, kBoth}, {"path_insert_point", 5, kBoth}, {"path_change_point", 5, kBoth},
    {"path_delete_point", 2, kBoth}, {"path_clear_points", 1, kBoth}, {"path_reverse", 1, kBoth},
    {"path_mirror", 1, kBoth}, {"path_flip", 1, kBoth}, {"path_rotate", 2, kBoth}, {"path_rescale", 3, kBoth},
    {"path_shift", 3, kBoth},
    {"timeline_name", 1, kBoth}, {"timeline_exists", 1, kBoth}, {"timeline_get_name", 1, kBoth},
    {"timeline_add", 0, kBoth}, {"timeline_delete", 1, kBoth}, {"timeline_moment_clear", 2, kBoth},
    {"timeline_clear", 1, kBoth}, {"timeline_moment_add", 3, kBoth}, {"timeline_moment_add_script", 3, kBoth},
    {"timeline_size", 1, kBoth}, {"timeline_max_moment", 1, kBoth},
    {"object_name", 1, kBoth}, {"object_exists", 1, kBoth}, {"object_get_name", 1, kBoth},
    {"object_get_sprite", 1, kBoth}, {"object_get_solid", 1, kBoth}, {"object_get_visible", 1, kBoth},
    {"object_get_depth", 1, kOnlyFirst}, {"object_set_depth", 2, kOnlyFirst},
    {"object_get_persistent", 1, kBoth}, {"object_get_mask", 1, kBoth}, {"object_get_parent", 1, kBoth},
    {"object_get_physics", 1, kBoth}, {"object_is_ancestor", 2, kBoth}, {"object_set_sprite", 2, kBoth},
    {"object_set_solid", 2, kBoth}, {"object_set_visible", 2, kBoth}, {"object_set_persistent", 2, kBoth},
    {"object_set_mask", 2, kBoth}, {"object_set_parent", 2, kBoth}, {"object_set_collisions", 2, kBoth},
    {"object_add", 0, kBoth}, {"object_delete", 1, kBoth}, {"object_event_clear", 3, kBoth},
    {"object_event_add", 4, kBoth},
    {"room_name", 1, kBoth}, {"room_exists", 1, kBoth}, {"room_get_name", 1, kBoth}, {"room_set_width", 2, kBoth},
    {"room_set_height", 2, kBoth}, {"room_set_caption", 2, kBoth}, {"room_set_persistent", 2, kBoth},
    {"room_set_code", 2, kBoth}, {"room_set_background_color", 3, kBoth},
    {"room_set_background_colour", 3, kBoth}, {"room_set_background", 12, kBoth},
    {"room_set_view", 16, kOnlyFirst}, {"room_set_viewport", 7, kOnlySecond},
    {"room_get_viewport", 2, kOnlySecond}, {"room_set_view_enabled", 2, kBoth}, {"room_add", 0, kBoth},
    {"room_duplicate", 1, kBoth}, {"room_assign", 2, kBoth}, {"room_instance_add", 4, kBoth},
    {"room_instance_clear", 1, kBoth}, {"room_tile_add", 9, kBoth}, {"room_tile_add_ext", 12, kBoth},
    {"room_tile_clear", 1, kBoth}, {"room_get_camera", 2, kOnlySecond}, {"room_set_camera", 3, kOnlySecond},
    {"asset_get_index", 1, kBoth}, {"asset_get_type", 1, kBoth},
};

// Builds the list for one layout by filtering both halves in order. For version2 true, a
// kOnlySecond row gives true == true and stays, while a kOnlyFirst row gives false == true and
// goes. For version2 false the two results swap, and kBoth rows stay in either case.
std::vector<Expected> ListFor(bool version2) {
  std::vector<Expected> out;
  auto take = [&](const Expected* begin, const Expected* end) {
    for (const Expected* e = begin; e != end; ++e)
      if (e->layout == kBoth || (e->layout == kOnlySecond) == version2) out.push_back(*e);
  };
  take(std::begin(kFirstHalf), std::end(kFirstHalf));
  take(std::begin(kSecondHalf), std::end(kSecondHalf));
  return out;
}

TEST(ResourceRegistration, EachLayoutRegistersItsListInOrder) {
  // With the 11 sound-resource names between the halves: 209 and 197.
  const struct {
    bool version2;
    size_t count;
  } cases[] = {{true, 209 - 11}, {false, 197 - 11}};
  for (const auto& c : cases) {
    // Indices count from the start of the table, so each layout needs an empty one. Without this
    // the second pass would find its names behind those of the first.
    Function_Clear();
    Resource_RegisterFirstFor(c.version2);
    Resource_RegisterSecondFor(c.version2);
    const std::vector<Expected> expected = ListFor(c.version2);
    // The hand-written list is checked against the count first and the table second, so a failure
    // tells which of them is off. Both checks stop the test, which keeps the loop below from
    // asking for entries past the end of a shorter table.
    ASSERT_EQ(c.count, expected.size());
    ASSERT_EQ(static_cast<int32_t>(c.count), Function_Count()) << "layout 2: " << c.version2;
    for (size_t i = 0; i < expected.size(); ++i) {
      const BuiltinFunction* f = Function_Entry(static_cast<int32_t>(i));
      EXPECT_STREQ(expected[i].name, f->name) << i;
      EXPECT_EQ(expected[i].argCount, f->argCount) << expected[i].name;
    }
  }
  Function_Clear();
}

// The two names of a pair must lead to the same function pointer, so a change to one cannot leave
// the other behind. The pairs are the short and the "get" form of a name, and the two spellings of
// colour.
TEST(ResourceRegistration, PairedNamesShareOneHandler) {
  Function_Clear();
  Resource_RegisterFirstFor(true);
  Resource_RegisterSecondFor(true);
  const std::pair<const char*, const char*> pairs[] = {
      {"sprite_name", "sprite_get_name"},           {"background_name", "background_get_name"},
      {"background_create_color", "background_create_colour"}, {"font_name", "font_get_name"},
      {"path_name", "path_get_name"},               {"timeline_name", "timeline_get_name"},
      {"object_name", "object_get_name"},           {"room_name", "room_get_name"},
      {"room_set_background_color", "room_set_background_colour"},
  };
  for (const auto& [a, b] : pairs) {
    int32_t i = -1, j = -1;
    ASSERT_TRUE(Function_Find(a, &i));
    ASSERT_TRUE(Function_Find(b, &j));
    EXPECT_EQ(Function_Entry(i)->handler, Function_Entry(j)->handler) << a;
  }
  Function_Clear();
}

// Gives each test the full layout 2 table and empty sprite, path, timeline, object and font
// tables. These tables are global, so they are cleared both before and after a test. Backgrounds
// are not among them: tests that use backgrounds clear those themselves.
class ResourceFamilyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Function_Clear();
    Resource_RegisterFirstFor(true);
    Resource_RegisterSecondFor(true);
    // The flags are set after the reset so that they hold whatever the reset does to them.
    // Reported keeps the same order when it sets suppressed again.
    Error_Reset();
    g_Error.headless = true;
    g_Error.dialogs = false;
    g_Error.suppressed = true;
    Sprite_Clear();
    Path_FreeAll();
    TimeLine_FreeAll();
    Object_FreeAll();
    Font_Init();
    Sprite_RegisterFontLink();
  }
  void TearDown() override {
    // The fonts go before the sprites, because some of them are built from sprites.
    Font_Shutdown();
    Sprite_Clear();
    Path_FreeAll();
    TimeLine_FreeAll();
    Object_FreeAll();
    Function_Clear();
    Error_Reset();
    g_Error.suppressed = false;
  }
  // The reports made since the last call, in order.
  std::string Reported() {
    // The message is read only when scriptFlag says a report was made, otherwise the result is an
    // empty string. The reset after it matters: tests use an empty result as proof that a call
    // reported nothing, which an older message would spoil.
    std::string m = g_Error.scriptFlag ? ReportMessage(LastReport()) : "";
    Error_Reset();
    g_Error.suppressed = true;
    return m;
  }
  // A sprite of `frames` frames of 4 x 2 opaque pixels, each frame's red
  // channel its index.
  static int32_t MakeSprite(int frames) {
    // The frames lie side by side in one strip, so a row is 4 * frames pixels wide with 4 bytes
    // each. All bytes start at 255 and only red is overwritten. For 3 frames, the pixel x = 5, y =
    // 1 starts at byte (1 * 12 + 5) * 4 = 68 and gets red 5 / 4 = 1, its frame index.
    std::vector<uint8_t> rgba(static_cast<size_t>(frames) * 4 * 2 * 4, 255);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4 * frames; ++x) rgba[(static_cast<size_t>(y) * 4 * frames + x) * 4] = uint8_t(x / 4);
    // The size passed is that of the whole strip. With the frame count it is cut into frames 4
    // pixels wide, which is why sprite_get_width gives 4 and not 12 for three frames.
    return Sprite_AddFromPixels(rgba.data(), 4 * frames, 2, frames, false, false, 0, 0);
  }
};

TEST_F(ResourceFamilyTest, SpriteQueriesOfMissingSpritesGiveTheirMissingValues) {
  const int32_t s = MakeSprite(3);
  const int32_t gone = MakeSprite(1);
  ASSERT_EQ(1.0, Num("sprite_delete", {gone}));
  // Deleting a missing sprite answers -1, unlike the font, background, path, timeline and object
  // deletions in this suite, which answer 0.
  EXPECT_EQ(-1.0, Num("sprite_delete", {gone}));
  // The three indices are missing in different ways: a slot that was used and freed, a negative
  // number, and one past the end of the table. All must give the same answers, and sprite_exists
  // gives 0 where the other number queries give -1.
  for (int32_t index : {gone, -1, 99}) {
    EXPECT_EQ(-1.0, Num("sprite_get_width", {index})) << index;
    EXPECT_EQ(-1.0, Num("sprite_get_precise", {index})) << index;
    EXPECT_EQ("<undefined>", Call("sprite_get_name", {index}).Text()) << index;
    EXPECT_EQ(0.0, Num("sprite_exists", {index})) << index;
  }
  EXPECT_EQ(3.0, Num("sprite_get_number", {s}));
  EXPECT_EQ(4.0, Num("sprite_get_width", {s}));
  // A sprite made from pixels starts with speed 30 and speed type 0, and its default name ends in
  // its own index.
  EXPECT_EQ(30.0, Num("sprite_get_speed", {s}));
  EXPECT_EQ(0.0, Num("sprite_get_speed_type", {s}));
  EXPECT_EQ("__newsprite" + std::to_string(s), Call("sprite_get_name", {s}).Text());
}

TEST_F(ResourceFamilyTest, SpriteSettersKeepTheirRules) {
  const int32_t s = MakeSprite(1);
  Call("sprite_set_offset", {s, 3, 1});
  EXPECT_EQ(3.0, Num("sprite_get_xoffset", {s}));
  EXPECT_EQ(1.0, Num("sprite_get_yoffset", {s}));
  // Modes outside 0 .. 2 (compared unsigned) change nothing.
  const double mode = Num("sprite_get_bbox_mode", {s});
  for (int bad : {3, -1}) {
    Call("sprite_set_bbox_mode", {s, bad});
    EXPECT_EQ(mode, Num("sprite_get_bbox_mode", {s})) << bad;
  }
  // A manual box is stored only in mode 2.
  Call("sprite_set_bbox_mode", {s, 0});
  // The right edge is read before the call so that it can be compared afterwards. The same box of
  // 1, 0, 2, 1 is sent twice: in mode 0 the edge keeps its old value, in mode 2 it becomes 2.
  const double right = Num("sprite_get_bbox_right", {s});
  Call("sprite_set_bbox", {s, 1, 0, 2, 1});
  EXPECT_EQ(right, Num("sprite_get_bbox_right", {s}));
  Call("sprite_set_bbox_mode", {s, 2});
  Call("sprite_set_bbox", {s, 1, 0, 2, 1});
  EXPECT_EQ(2.0, Num("sprite_get_bbox_right", {s}));
  // The speed is kept as a fraction: 12.5 comes back unrounded, and the type is stored beside it.
  Call("sprite_set_speed", {s, 12.5, 1});
  EXPECT_EQ(12.5, Num("sprite_get_speed", {s}));
  EXPECT_EQ(1.0, Num("sprite_get_speed_type", {s}));
}

// Follows the frame counts through the copies. The duplicate has the 3 frames of a, assigning a to
// b replaces the 2 frames of b with 3, and merging the duplicate into b adds its frames behind
// them, 3 + 3 = 6.
TEST_F(ResourceFamilyTest, SpriteCopiesAndTheirChecks) {
  const int32_t a = MakeSprite(3), b = MakeSprite(2);
  const int32_t copy = static_cast<int32_t>(Num("sprite_duplicate", {a}));
  EXPECT_EQ(3.0, Num("sprite_get_number", {copy}));
  // A missing source makes sprite_duplicate answer -1, since 0 could be the index of a real
  // sprite. sprite_assign hands back no index and tells of the failure by a report instead.
  EXPECT_EQ(-1.0, Num("sprite_duplicate", {77}));
  Call("sprite_assign", {b, 77});
  EXPECT_EQ("Cannot assign to or from non-existing sprite", Reported());
  Call("sprite_assign", {b, a});
  EXPECT_EQ("", Reported());
  EXPECT_EQ(3.0, Num("sprite_get_number", {b}));
  Call("sprite_merge", {b, copy});
  EXPECT_EQ(6.0, Num("sprite_get_number", {b}));
  // The older and current forms are chosen by count; any other count is refused.
  EXPECT_EQ(-1.0, Num("sprite_replace", {a, "x.png", 1, 0, 0, 0, 0, 0}));
  EXPECT_EQ(-1.0, Num("sprite_add", {"x.png", 1, 0, 0, 0}));
  EXPECT_NE("", Reported());
  // Six arguments are an accepted count, so this call gets past that check and answers -1 because
  // the image file does not exist.
  EXPECT_EQ(-1.0, Num("sprite_add", {"missing.png", 1, 0, 0, 0, 0}));
}

TEST_F(ResourceFamilyTest, AlphaFromASpriteOfFewerFramesWrapsItsFrames) {
  // The target has one frame more than the source, so target frame 2 takes its alpha from source
  // frame 2 % 2 = 0.
  const int32_t target = MakeSprite(3), source = MakeSprite(2);
  Call("sprite_set_alpha_from_sprite", {target, source});
  EXPECT_EQ("", Reported());
  const CSprite* t = Sprite_Get(target);
  // Source frame i % 2 has red i, green and blue 255: grey (i + 510) / 3.
  const uint32_t expected[] = {170, 170, 170};
  for (int f = 0; f < 3; ++f) {
    // The division drops the remainder: red 0 gives 510 / 3 = 170 and red 1 gives 511 / 3 = 170.
    // The three target frames therefore end with the same alpha.
    const uint32_t grey = (static_cast<uint32_t>(f % 2) + 510) / 3;
    EXPECT_EQ(grey, Pixel_Alpha(t->bitmaps[f]->Pixel(0, 0))) << f << " " << expected[f];
  }
}

TEST_F(ResourceFamilyTest, FontFromASpriteMapsItsFramesFromTheFirstCharacter) {
  const int32_t s = MakeSprite(3);
  // 65 is the code of 'A', so frames 0, 1 and 2 become A, B and C, and 'D' has no glyph. The last
  // argument is the separation.
  const int32_t f = static_cast<int32_t>(Num("font_add_sprite", {s, 65, 0, 1}));
  ASSERT_GE(f, 0);
  const CFontTS* font = Font_Get(f);
  ASSERT_NE(nullptr, font);
  const char* letters = "ABC";
  for (int i = 0; i < 3; ++i) {
    const FontGlyph* g = const_cast<CFontTS*>(font)->GetGlyph(static_cast<uint32_t>(letters[i]));
    ASSERT_NE(nullptr, g) << letters[i];
    // In a font made from a sprite, the glyph's width field holds the number of the frame to draw.
    // The step to the next character is in shift instead: frame width 4 plus separation 1 gives 5.
    EXPECT_EQ(i, g->width) << "frame of " << letters[i];
    EXPECT_EQ(5, g->shift) << "width + separation";
  }
  EXPECT_EQ(nullptr, const_cast<CFontTS*>(font)->GetGlyph('D'));
  // The count is taken before the failing call to show that a refused font leaves no entry in the
  // table.
  const double count = Font_Count();
  EXPECT_EQ(-1.0, Num("font_add_sprite", {99, 65, 0, 0}));
  EXPECT_EQ("Trying to create font from non-existing sprite.", Reported());
  EXPECT_EQ(count, Font_Count());
  // The ext form takes its characters from a string, in frame order, so 'z' as the third character
  // gets frame 2.
  const int32_t ext = static_cast<int32_t>(Num("font_add_sprite_ext", {s, "xyz", 0, 0}));
  ASSERT_NE(nullptr, Font_Get(ext));
  EXPECT_EQ(2, Font_Get(ext)->GetGlyph('z')->width);
  // A separation past what a glyph holds keeps its far end instead of
  // wrapping into a small or backward step.
  for (const double separation : {2147483647.0, -2147483648.0}) {
    // The shift is a signed 16-bit value. 2147483647 + 4 ends at 32767 and -2147483648 + 4 ends at
    // -32768. The trace adds the separation to a failure message, as both passes run the same
    // checks.
    SCOPED_TRACE(separation);
    const int32_t far = static_cast<int32_t>(Num("font_add_sprite", {s, 65, 0, separation}));
    ASSERT_NE(nullptr, Font_Get(far));
    EXPECT_EQ(separation > 0 ? 32767 : -32768, const_cast<CFontTS*>(Font_Get(far))->GetGlyph('A')->shift);
  }
  // Replacing answers 0 on failure, where adding answers -1: no index is expected back, only
  // whether it worked.
  EXPECT_EQ(0.0, Num("font_replace_sprite", {f, 99, 65, 0, 0}));
  EXPECT_EQ("Trying to replace font from non-existing sprite.", Reported());
  // No test step has changed these two settings, so they show the values in force after the
  // fixture's Font_Init.
  EXPECT_EQ(1024.0, Num("font_get_dynamic_texture_size"));
  EXPECT_EQ(1.0, Num("font_add_get_enable_aa"));
  EXPECT_EQ(1.0, Num("font_delete", {f}));
  EXPECT_EQ(0.0, Num("font_delete", {f}));
  EXPECT_EQ("Trying to delete non-existing font.", Reported());
}

TEST_F(ResourceFamilyTest, BackgroundsMadeCopiedAndDeleted) {
  // The fixture does not clear backgrounds, so the test empties the table at its start and again
  // at its end. The first clear also makes sure that index 99 names nothing below.
  Background_Clear();
  const int32_t colour = static_cast<int32_t>(Num("background_create_colour", {5, 3, 0x0000FF}));
  EXPECT_EQ(5.0, Num("background_get_width", {colour}));
  EXPECT_EQ(3.0, Num("background_get_height", {colour}));
  EXPECT_EQ(1.0, Num("background_get_preload", {colour}));
  EXPECT_EQ(0.0, Num("background_get_transparent", {colour}));
  // A size of 0 stays 0 while the image is 1 x 1.
  const int32_t tiny = static_cast<int32_t>(Num("background_create_color", {0, 0, 0}));
  EXPECT_EQ(0.0, Num("background_get_width", {tiny}));
  EXPECT_EQ(0.0, Num("background_get_height", {tiny}));
  ASSERT_NE(nullptr, Background_Get(tiny)->GetBitmap());
  EXPECT_EQ(1, Background_Get(tiny)->GetBitmap()->GetWidth());
  // The gradient keeps a size of 0 in the same way as the plain colour.
  const int32_t flat = static_cast<int32_t>(Num("background_create_gradient", {0, 0, 0, 0xFFFFFF, 1}));
  EXPECT_EQ(0.0, Num("background_get_width", {flat}));
  EXPECT_EQ(0.0, Num("background_get_height", {flat}));
  const int32_t gradient = static_cast<int32_t>(Num("background_create_gradient", {7, 2, 0, 0xFFFFFF, 1}));
  EXPECT_EQ(7.0, Num("background_get_width", {gradient}));
  const int32_t copy = static_cast<int32_t>(Num("background_duplicate", {colour}));
  EXPECT_EQ(5.0, Num("background_get_width", {copy}));
  // A missing source gives -1 together with a report. Reading the report here also empties it for
  // the next check.
  EXPECT_EQ(-1.0, Num("background_duplicate", {99}));
  EXPECT_EQ("Trying to duplicate non-existing background.", Reported());
  EXPECT_EQ(1.0, Num("background_delete", {copy}));
  // The second delete finds an empty slot, answers 0 and reports. From then on copy serves as an
  // index that names no background.
  EXPECT_EQ(0.0, Num("background_delete", {copy}));
  EXPECT_EQ("Trying to delete non-existing background.", Reported());
  EXPECT_EQ(0.0, Num("background_exists", {copy}));
  EXPECT_EQ(-1.0, Num("background_get_transparent", {copy}));
  // The source was deleted above. The refused assignment must leave the target as it was, so the
  // gradient still has width 7. The next assignment, from an existing source, changes it to 5.
  Call("background_assign", {gradient, copy});
  EXPECT_EQ("Error assigning a background.", Reported());
  EXPECT_EQ(7.0, Num("background_get_width", {gradient}));
  Call("background_assign", {gradient, colour});
  EXPECT_EQ(5.0, Num("background_get_width", {gradient}));
  EXPECT_EQ(-1.0, Num("background_add", {"missing.png", 0, 0}));
  // Both the background and the file are missing here, and the report names the background.
  EXPECT_EQ(0.0, Num("background_replace", {99, "missing.png", 0, 0}));
  EXPECT_EQ("Trying to replace non-existing background.", Reported());
  Background_Clear();
}

TEST_F(ResourceFamilyTest, CollisionMasksFollowTheAlphaTolerance) {
  // One frame whose left half has alpha 128, right half 0.
  std::vector<uint8_t> rgba(4 * 2 * 4, 255);
  // The fourth byte of a pixel is its alpha. Columns 0 and 1 get 128 and columns 2 and 3 get 0, so
  // 2 columns by 2 rows leave 4 pixels that can be solid.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) rgba[(static_cast<size_t>(y) * 4 + x) * 4 + 3] = x < 2 ? 128 : 0;
  const int32_t s = Sprite_AddFromPixels(rgba.data(), 4, 2, 1, false, false, 0, 0);
  // A pixel is solid when its alpha is greater than the tolerance. With 127, 128 > 127 holds and 4
  // pixels count; with 128 it fails and none do. Tolerance 0 still leaves out the right half,
  // because 0 > 0 is false.
  const struct {
    int tolerance;
    int solid;  // solid pixels of the mask
  } cases[] = {{0, 4}, {127, 4}, {128, 0}, {255, 0}};
  for (const auto& c : cases) {
    // The shape argument before the tolerance is 0, which builds the mask from the pixels' alpha.
    // The shapes 1 to 3 in the next test take it from the box.
    Call("sprite_collision_mask", {s, 0, 1, 0, 0, 3, 1, 0, c.tolerance});
    const CSprite* sprite = Sprite_Get(s);
    ASSERT_EQ(1, sprite->maskCount);
    int solid = 0;
    // Mask bytes are 0 or 1, so their sum is the number of solid pixels.
    for (int i = 0; i < sprite->masks[0].size; ++i) solid += sprite->masks[0].data[i];
    EXPECT_EQ(c.solid, solid) << c.tolerance;
    // The call turns the precise flag on even when the mask has no solid pixel, as with tolerance
    // 128.
    EXPECT_EQ(1.0, Num("sprite_get_precise", {s}));
  }
  // A sprite without frames is left alone, precise flag included.
  const int32_t empty = Sprite_AddEmpty();
  // The flag is cleared by hand first. Otherwise the check below could not tell a call that left
  // it alone from one that set it.
  Sprite_Get(empty)->precise = false;
  Call("sprite_collision_mask", {empty, 0, 1, 0, 0, 3, 1, 0, 0});
  EXPECT_EQ(0.0, Num("sprite_get_precise", {empty}));
}

// A box set past the 32-bit range keeps its ends (sprite_set_bbox), and a
// mask made in a mode that keeps the box (one outside 0 .. 2) covers the
// sprite's pixels inside it: the box's centre is taken in 64 bits (the sum
// of its two edges passed the range).
TEST_F(ResourceFamilyTest, MasksOfABoxAtTheEndsOfTheRangeCoverThePixelsInsideIt) {
  const int32_t s = MakeSprite(1);  // 4 x 2
  // A rectangle over the whole sprite covers 4 * 2 = 8 pixels. From column 1 to far right it
  // covers 3 * 2 = 6, and from far left to column 1 it covers 2 * 2 = 4. A box that ends at -1
  // touches no pixel. Ellipses and diamonds in the huge boxes give 0, as their centre lies far
  // from the sprite. With edges 1 and 2147483647 the sum is already 2147483648, one past the
  // 32-bit range.
  const struct {
    double left, top, right, bottom;
    int kind;   // rectangle, ellipse, diamond
    int solid;  // solid pixels of the mask
  } cases[] = {
      {0, 0, 3, 1, 1, 8},         {0, 0, 3, 1, 2, 3},          {0, 0, 3, 1, 3, 3},
      {1, 0, 1e10, 1e10, 1, 6},   {1, 0, 1e10, 1e10, 2, 0},    {1, 0, 1e10, 1e10, 3, 0},
      {-1e10, -1e10, -1, -1, 1, 0}, {-1e10, -1e10, -1, -1, 2, 0}, {-1e10, 0, 1, 1, 1, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "box " << c.left << " " << c.top << " " << c.right << " " << c.bottom
                                    << ", kind " << c.kind);
    // Mode 2 must come before the box, since sprite_set_bbox stores its values only in that mode.
    // The mask call then passes mode 3, which keeps the stored box, so the four zeros after it are
    // not used as edges.
    Call("sprite_set_bbox_mode", {s, 2});
    Call("sprite_set_bbox", {s, c.left, c.top, c.right, c.bottom});
    Call("sprite_collision_mask", {s, 0, 3, 0, 0, 0, 0, c.kind, 0});
    // Edges are limited to the 32-bit range when stored: -1e10 reads back as -2147483648 and 1e10
    // as 2147483647. They are read after the mask call, so this also shows that the call did not
    // change the box.
    EXPECT_EQ(c.left < -2147483648.0 ? -2147483648.0 : c.left, Num("sprite_get_bbox_left", {s}));
    EXPECT_EQ(c.right > 2147483647.0 ? 2147483647.0 : c.right, Num("sprite_get_bbox_right", {s}));
    const CSprite* sprite = Sprite_Get(s);
    ASSERT_EQ(1, sprite->maskCount);
    int solid = 0;
    for (int i = 0; i < sprite->masks[0].size; ++i) solid += sprite->masks[0].data[i];
    EXPECT_EQ(c.solid, solid);
  }
}

// The control points of a path as "x,y x,y ...".
std::string Points(int32_t p) {
  // The points are read through the built-ins and not from the path itself, so each comparison
  // also passes through path_get_number and the two point getters.
  std::string out;
  const int n = static_cast<int>(Num("path_get_number", {p}));
  for (int i = 0; i < n; ++i) {
    char text[64];
    // Rounding to three decimals removes the tiny errors that sine and cosine leave after a
    // rotation, and %g then prints whole numbers without a fraction. The longest %g result has 13
    // characters, so two of them with the space and the comma fit well within 64 bytes.
    snprintf(text, sizeof text, "%s%g,%g", i > 0 ? " " : "", std::round(Num("path_get_point_x", {p, i}) * 1000) / 1000,
             std::round(Num("path_get_point_y", {p, i}) * 1000) / 1000);
    out += text;
  }
  return out;
}

TEST_F(ResourceFamilyTest, PathTransformsMoveTheControlPoints) {
  // The points are (0,0) and (10,0), with the centre at (5,0). All transforms here except the
  // shift and the reversal work around that centre. Rotating by 90 moves the first point from 5
  // left of it to 5 along y, giving 5,5. Rescaling by 2 in x gives 5 - 10 = -5 and 5 + 10 = 15.
  // The flip changes nothing, as both points lie on the centre's y.
  const struct {
    const char* call;
    std::vector<Value> extra;
    const char* points;
  } cases[] = {
      {"path_rotate", {90}, "5,5 5,-5"},
      {"path_mirror", {}, "10,0 0,0"},
      {"path_flip", {}, "0,0 10,0"},
      {"path_rescale", {2, 3}, "-5,0 15,0"},
      {"path_shift", {1, -2}, "1,-2 11,-2"},
      {"path_reverse", {}, "10,0 0,0"},
  };
  for (const auto& c : cases) {
    // Each case gets a new path, so that one transform does not start from the result of another.
    const int32_t p = static_cast<int32_t>(Num("path_add"));
    Call("path_add_point", {p, 0, 0, 100});
    Call("path_add_point", {p, 10, 0, 100});
    // The path index comes first and the case's own arguments follow, which lets one loop call
    // built-ins with one, two or three arguments.
    std::vector<Value> args{p};
    for (const Value& v : c.extra) args.push_back(v);
    Call(c.call, args);
    EXPECT_EQ(c.points, Points(p)) << c.call;
  }
}

TEST_F(ResourceFamilyTest, PathEditsAndTheirEdges) {
  const int32_t p = static_cast<int32_t>(Num("path_add"));
  // The path is opened so that its length is only the way along the points. A closed path would
  // add the way back to the start.
  Call("path_set_closed", {p, 0});
  for (int i = 0; i < 3; ++i) Call("path_add_point", {p, i * 10, 0, 100});
  // An index past the last point gives speed 1 and not -1.
  EXPECT_EQ(1.0, Num("path_get_point_speed", {p, 99}));
  // The path has 3 points, so position 3 is just behind the last one and the point is added at the
  // end. With 4 points, position 5 would leave a gap, and the call changes nothing.
  Call("path_insert_point", {p, 3, 30, 0, 100});
  EXPECT_EQ(4.0, Num("path_get_number", {p}));
  Call("path_insert_point", {p, 5, 50, 0, 100});
  EXPECT_EQ(4.0, Num("path_get_number", {p}));
  // Values out of range are treated in two ways: an unknown kind of 5 becomes 0, while a precision
  // of 12 is lowered to the upper limit of 8.
  Call("path_set_kind", {p, 5});
  EXPECT_EQ(0.0, Num("path_get_kind", {p}));
  Call("path_set_precision", {p, 12});
  EXPECT_EQ(8.0, Num("path_get_precision", {p}));
  // The open path runs straight from x = 0 to x = 30. All points share the speed 100, so time
  // grows evenly along it and half the path takes half the time.
  EXPECT_EQ(30.0, Num("path_get_length", {p}));
  EXPECT_DOUBLE_EQ(Num("path_get_time", {p, 1}) / 2, Num("path_get_time", {p, 0.5}));
  // The mirror turns x into 30 - x, so doing it twice must bring back the same points in the same
  // order.
  Call("path_mirror", {p});
  Call("path_mirror", {p});
  EXPECT_EQ("0,0 10,0 20,0 30,0", Points(p));
  // A missing path: -1 for the copy (0 would name a path), with the report.
  EXPECT_EQ(-1.0, Num("path_duplicate", {42}));
  EXPECT_EQ("Trying to duplicate non-existing path.", Reported());
  const int32_t copy = static_cast<int32_t>(Num("path_duplicate", {p}));
  EXPECT_EQ(Points(p), Points(copy));
  // Assigning a path to itself is refused and reported with the general assignment error.
  Call("path_assign", {p, p});
  EXPECT_EQ("Error assigning a path.", Reported());
  // Only a missing target is reported. A missing source is passed over silently and leaves the
  // target at its 4 points, so the later append of the copy gives 4 + 4 = 8.
  Call("path_append", {p, 42});
  EXPECT_EQ("", Reported());
  Call("path_append", {42, p});
  EXPECT_EQ("Appending a non-existing path.", Reported());
  Call("path_append", {p, copy});
  EXPECT_EQ(8.0, Num("path_get_number", {p}));
  EXPECT_EQ(1.0, Num("path_delete", {copy}));
  EXPECT_EQ(0.0, Num("path_delete", {copy}));
  EXPECT_EQ(-1.0, Num("path_get_length", {copy}));
}

TEST_F(ResourceFamilyTest, TimelineMomentsAndDeletion) {
  const int32_t t = static_cast<int32_t>(Num("timeline_add"));
  // The second timeline is never edited. It is there to show, at the end, that deleting the first
  // one does not move it to another index.
  const int32_t next = static_cast<int32_t>(Num("timeline_add"));
  // An existing timeline without moments answers 0 and a missing one answers -1, so a script can
  // tell them apart.
  EXPECT_EQ(0.0, Num("timeline_max_moment", {t}));
  EXPECT_EQ(-1.0, Num("timeline_max_moment", {99}));
  // The steps are given out of order and 30 comes twice. The second 30 replaces script 1 with
  // script 3 and adds no moment, so four calls leave the three moments 10, 20 and 30.
  const struct {
    int step, script;
  } adds[] = {{30, 1}, {10, 2}, {30, 3}, {20, 4}};
  for (const auto& a : adds) Call("timeline_moment_add_script", {t, a.step, a.script});
  EXPECT_EQ(3.0, Num("timeline_size", {t}));
  EXPECT_EQ(30.0, Num("timeline_max_moment", {t}));
  const CTimeLine* line = TimeLine_Get(t);
  // A moment's position in the list is not its step number, so FindMoment has to turn step 30 into
  // a position before GetScript can use it.
  EXPECT_EQ(3, line->GetScript(line->FindMoment(30)));
  // No moment has step 15, so nothing is removed: only an exact step matches. Clearing step 20
  // then takes the size from 3 to 2.
  Call("timeline_moment_clear", {t, 15});
  EXPECT_EQ(3.0, Num("timeline_size", {t}));
  Call("timeline_moment_clear", {t, 20});
  EXPECT_EQ(2.0, Num("timeline_size", {t}));
  // The table keeps every other timeline at its index.
  const std::string nextName = Call("timeline_get_name", {next}).Text();
  EXPECT_EQ(1.0, Num("timeline_delete", {t}));
  EXPECT_EQ(0.0, Num("timeline_exists", {t}));
  EXPECT_EQ(nextName, Call("timeline_get_name", {next}).Text());
  EXPECT_EQ(0.0, Num("timeline_delete", {t}));
  EXPECT_EQ("Trying to delete non-existing timeline.", Reported());
}

TEST_F(ResourceFamilyTest, ObjectParentsRefuseCycles) {
  const int32_t a = static_cast<int32_t>(Num("object_add"));
  const int32_t b = static_cast<int32_t>(Num("object_add"));
  // New objects get consecutive indices, here a and a + 1.
  EXPECT_EQ(a + 1, b);
  EXPECT_EQ("__newobject" + std::to_string(a), Call("object_get_name", {a}).Text());
  EXPECT_EQ(1.0, Num("object_get_visible", {a}));
  Call("object_set_parent", {b, a});
  EXPECT_EQ("", Reported());
  EXPECT_EQ(static_cast<double>(a), Num("object_get_parent", {b}));
  EXPECT_EQ(1.0, Num("object_is_ancestor", {b, a}));
  // An object is not its own ancestor. Asking about -1 answers 1 for a, whose missing parent also
  // reads as -1.
  EXPECT_EQ(0.0, Num("object_is_ancestor", {a, a}));
  EXPECT_EQ(1.0, Num("object_is_ancestor", {a, -1}));
  // a is an ancestor of b: b cannot become a's parent.
  Call("object_set_parent", {a, b});
  EXPECT_EQ("Creating a cycle in the parent relation.", Reported());
  EXPECT_EQ(-1.0, Num("object_get_parent", {a}));
  Call("object_set_parent", {a, 77});
  EXPECT_EQ("Setting a non-existing parent.", Reported());
  // A negative index means no parent and is stored as -1, whatever its value: -5 reads back as -1.
  // A positive index that names no object, such as 77 above, is reported as an error.
  Call("object_set_parent", {b, -5});
  EXPECT_EQ(-1.0, Num("object_get_parent", {b}));
  // A number becomes a flag by its size and not by being non-zero: 0.4 counts as false and 1 as
  // true.
  Call("object_set_solid", {a, 0.4});
  EXPECT_EQ(0.0, Num("object_get_solid", {a}));
  Call("object_set_solid", {a, 1});
  EXPECT_EQ(1.0, Num("object_get_solid", {a}));
  EXPECT_EQ(-1.0, Num("object_get_sprite", {77}));
  EXPECT_EQ(0.0, Num("object_delete", {77}));
  EXPECT_EQ("Trying to delete non-existing object.", Reported());
  EXPECT_EQ(1.0, Num("object_delete", {b}));
}

TEST_F(ResourceFamilyTest, AssetLookupFindsResourcesByName) {
  // The fixture registers the built-ins and the sprites' font link but not these services, so the
  // test that looks names up registers them itself.
  Sprite_RegisterServices();
  Object_RegisterServices();
  const int32_t s = MakeSprite(1);
  const std::string name = "__newsprite" + std::to_string(s);
  EXPECT_EQ(static_cast<double>(s), Num("asset_get_index", {name.c_str()}));
  // The type is 1 for a sprite, 0 for an object and -1 for a name that is not found. As 0 is a
  // real type, a caller must test for -1 and not for zero.
  EXPECT_EQ(1.0, Num("asset_get_type", {name.c_str()}));
  EXPECT_EQ(-1.0, Num("asset_get_index", {"no_such_asset"}));
  EXPECT_EQ(-1.0, Num("asset_get_type", {"no_such_asset"}));
  const int32_t o = static_cast<int32_t>(Num("object_add"));
  const std::string object = "__newobject" + std::to_string(o);
  EXPECT_EQ(0.0, Num("asset_get_type", {object.c_str()}));
  // Among 5,000 sprites every name finds its own index.
  std::vector<int32_t> made;
  for (int i = 0; i < 5000; ++i) made.push_back(Sprite_AddEmpty());
  // Steps of 499 take 11 samples, from position 0 to 4990, spread over the whole range. This keeps
  // the run short and still reaches both early and late entries.
  for (size_t i = 0; i < made.size(); i += 499) {
    const std::string n = Sprite_GetName(made[i]);
    EXPECT_EQ(static_cast<double>(made[i]), Num("asset_get_index", {n.c_str()})) << n;
  }
  // The name is rebuilt from the index after the delete, because the sprite that held it is gone.
  // The lookup must then miss it and not answer with the old index.
  ASSERT_TRUE(Sprite_Delete(made.back()));
  const std::string gone = "__newsprite" + std::to_string(made.back());
  EXPECT_EQ(-1.0, Num("asset_get_index", {gone.c_str()}));
}

}  // namespace

// The prefetch and flush lists go on past entries that are no numbers and ids
// that name nothing, saying which.
TEST_F(ResourceFamilyTest, PrefetchListsNameWrongEntriesAndMissingIds) {
  // Backgrounds need clearing here so that id 99 is surely missing. The sprite table was already
  // emptied by SetUp.
  Background_Clear();
  Value list;
  RValue_MakeArray(&list.v);
  // The missing id comes before the entry of the wrong type, so the second line of output proves
  // that the loop went on after the first problem. Entry numbers start at 0, which makes "x" entry
  // 1.
  Array_Append(&list.v, Value(99).P());
  Array_Append(&list.v, Value("x").P());
  for (const char* name : {"background_prefetch_multi", "sprite_flush_multi"}) {
    // The first letter of the built-in's name is enough to pick the word its message uses, as the
    // list holds just one background and one sprite function.
    const std::string kind = name[0] == 'b' ? "Background" : "Sprite";
    testing::internal::CaptureStdout();
    // Wrong entries do not turn the answer into an error value: it stays 0, and the console is
    // where the problems show.
    EXPECT_EQ(0, Num(name, {list})) << name;
    EXPECT_EQ(std::string(name) + ": " + kind + " id 99 not found\n" + name + ": array entry 1 has wrong type\n",
              testing::internal::GetCapturedStdout());
  }
}
