// Games that call failing built-ins of the resource families, and a few state
// and texture built-ins, from their room creation code: each failure is the
// framed, non-fatal runtime error report (the script goes on, the run ends
// with status 1), and the states read back are the ones the built-ins give.
#include <gtest/gtest.h>

#include <string>

#include "Linux/RunnerProcess.h"

namespace {

using runnerprocess::ReadFile;
using runnerprocess::RunResult;

class ResourceErrorsTest : public runnerprocess::RunnerProcessTest {
 protected:
  RunResult RunGame(const char* name) {
    std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/" + name + ".unx").c_str());
    EXPECT_FALSE(game.empty()) << name;
    WriteGame("game.unx", game);
    return Run({"-headless"});
  }
  // Each text in turn, each after the one before it.
  static void ExpectInOrder(const std::string& output, std::initializer_list<std::string> texts) {
    size_t at = 0;
    for (const std::string& text : texts) {
      const size_t found = output.find(text, at);
      ASSERT_NE(std::string::npos, found) << "missing, in order: " << text << "\n" << output;
      at = found + text.size();
    }
  }
  static int Count(const std::string& output, const std::string& text) {
    int n = 0;
    for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1)) ++n;
    return n;
  }
};

TEST_F(ResourceErrorsTest, FailingResourceBuiltInsReportAndTheScriptGoesOn) {
  RunResult r = RunGame("resource_errors");
  EXPECT_EQ(1, r.status) << "a runtime error was reported: " << r.output;
  const struct {
    const char* text;
    const char* builtin;
  } reports[] = {
      {"Trying to delete non-existing background.", "background_delete"},
      {"Trying to delete non-existing font.", "font_delete"},
      {"Trying to delete non-existing path.", "path_delete"},
      {"Error assigning a room.", "room_assign"},
      {"Trying to delete non-existing sound.", "sound_delete"},
      {"Tile does not exist.", "tile_delete"},
  };
  for (const auto& report : reports) {
    SCOPED_TRACE(report.builtin);
    ExpectInOrder(r.output, {"ERROR in Room Creation Code for room rStart", report.text,
                             std::string("called from - ") + report.builtin, std::string("after ") + report.builtin});
    EXPECT_EQ(std::string::npos, r.output.find(std::string("ERROR!!! :: ") + report.text)) << "printed bare";
  }
  // The anisotropy refusal is a console line, not a report.
  ExpectInOrder(r.output, {"after tile_delete", "gpu_set_tex_max_aniso() - value must be between 1 and 16",
                           "after aniso"});
  EXPECT_EQ(std::string::npos, r.output.find("called from - gpu_set_tex_max_aniso"));
  // Popping below the bottom after a push restores the bottom entry (blending
  // on, as pushed) and says so every time.
  ExpectInOrder(r.output, {"Attempting to drop below bottom of GPU state stack", "blend after the empty pop\n1\n",
                           "Attempting to drop below bottom of GPU state stack", "popped again"});
  EXPECT_EQ(2, Count(r.output, "Attempting to drop below bottom of GPU state stack"));
  // A deleted font slot filled again by a replace has an empty name.
  ExpectInOrder(r.output, {"Trying to replace non-existing font.", "called from - font_replace_sprite",
                           "refilled font name\n[]\n"});
  // draw_clear_alpha(-1, 0) keeps the colour's top byte: opaque white.
  ExpectInOrder(r.output, {"cleared pixel\n4294967295\n"});
  // A sprite frame's texture value (a pointer) is read by texture_get_uvs.
  ExpectInOrder(r.output, {"uvs of a sprite texture\n8\n", "went on"});
  // A size the back end refuses makes no surface, plain or special.
  ExpectInOrder(r.output, {"a surface wider than a texture\n", "a texture of 20000x16 is too large\n-1\n",
                           "a texture of 20000x16 is too large\n-1\n", "went on"});
}

// A newer-layout game with one tile set and no sprite: the tile set's UVs
// and texture come from the background table.
TEST_F(ResourceErrorsTest, TileSetUVsComeFromTheTileSet) {
  RunResult r = RunGame("tileset_uvs");
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("non-existing background")) << r.output;
  ExpectInOrder(r.output, {"tileset uvs\n8\n"});
  const size_t at = r.output.find("tileset uvs\n8\n");
  ASSERT_NE(std::string::npos, at);
  const std::string rest = r.output.substr(at + 14);
  const double right = std::stod(rest);
  EXPECT_GT(right, 0.0) << rest;
  EXPECT_LE(right, 1.0) << rest;
  ExpectInOrder(rest, {"\n1\n"});
}

// A sprite whose frame was read back from its texture page (for its
// automatic bounding box) still draws through one page entry per frame:
// merging frames into it is refused as into any sprite not duplicated. Its
// duplicate owns its frames (the bitmaps read back are not page entries of
// its own) and takes both merges and alpha.
TEST_F(ResourceErrorsTest, MergingIntoASpriteOnTexturePagesIsRefused) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/sprite_merge_pages.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({"-noerrors"}, true, 0);  // a window: the frame is read back from its page
  ExpectInOrder(r.output, {"bbox left\n1\n", "sprite_merge() requires the destination sprite to have been duplicated",
                           "called from - sprite_merge", "frames after merge\n1\n", "copy frames\n2\n",
                           "alpha copied"});
  EXPECT_EQ(1, Count(r.output, "to have been duplicated")) << r.output;
}

TEST_F(ResourceErrorsTest, SpriteMaskRefusalsOfASkeletonSpriteAreReports) {
  RunResult r = RunGame("skeleton_masks");
  EXPECT_EQ(1, r.status) << r.output;
  ExpectInOrder(r.output,
                {"sprite_set_precise: can't set precise collision on vector sprite with no collision masks generated",
                 "called from - sprite_set_precise", "after sprite_set_precise",
                 "sprite_collision_mask: not supported for vector sprites", "called from - sprite_collision_mask",
                 "after sprite_collision_mask"});
}

}  // namespace
