// The runner started on tool-made games that free, outgrow or mirror images
// and read back what they draw: the texture values of deleted and reassigned
// sprites, a model drawn with a deleted sprite's texture, backgrounds made
// larger than any texture, images made after 65,600 textures, and a skeleton
// turned to face left and one shrunk to half its size.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Linux/OutputChecks.h"
#include "Linux/RunnerProcess.h"

namespace {

using runnerprocess::ReadFile;
using runnerprocess::RunResult;
namespace fs = std::filesystem;

class ImageLifetimeGameTest : public runnerprocess::RunnerProcessTest {
 protected:
  // Runs frames until the game ends itself.
  RunResult RunGame(const char* name) {
    std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/" + name).c_str());
    EXPECT_FALSE(game.empty()) << name;
    WriteGame("game.unx", game);
    return Run({"-noerrors"}, true, 0);
  }
};

// A deleted sprite's texture value names no texture, even once another
// sprite has been made where its memory was: texture_exists gives 0, its
// width is 1 and a primitive drawn with it comes out as with a value never
// handed out (untextured white, with the report), not in the new sprite's
// green. The same for the frames sprite_assign replaced.
TEST_F(ImageLifetimeGameTest, TheTextureValueOfADeletedSpriteNamesNoTexture) {
  RunResult r = RunGame("texture_ids_freed.unx");
  EXPECT_TRUE(outputcheck::InOrder(r.output, {"\nsprite\n1\n255\n0\n0\n1", "\nassigned\n0", "\ndraws",
                                              "Illegal texture supplied.", "\n16777215\n16777215\ndone\n"}))
      << r.output;
}

// A deleted background's or file font's texture value names no texture once
// new images may have taken its texture: texture_exists gives 0, the width is
// 1 and a primitive drawn with it is untextured white with the report, not in
// the new image's green. The same for a background that background_assign
// gave other pixels and for a freed surface's texture. texture_prefetch and
// texture_flush take the value (a pointer) while it lives.
TEST_F(ImageLifetimeGameTest, TheTextureValueOfADeletedBackgroundFontOrSurfaceNamesNoTexture) {
  const fs::path area = folder_ / "home" / ".config" / "TextureIdsOfFreedImages";
  fs::create_directories(area);
  fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", area / "f.ttf");
  RunResult r = RunGame("texture_ids_freed_images.unx");
  EXPECT_TRUE(outputcheck::InOrder(
      r.output, {"\nbackground\nexists=1\ndrawn=255\nprefetch=-1\nflush=-1\nold exists=0\nold width=1\n",
                 "Illegal texture supplied.",
                 "old drawn=16777215\nassigned exists=0\nsurface\nsurface exists=1\nsurface old exists=0\nfont\n",
                 "\nfont exists=1\nfont old exists=0\nfont old drawn=16777215\ndone\n"}))
      << r.output;
}

// An image index past the 32-bit range picks the frame it names (3e9 is a
// multiple of the three frames, so frame 0, red): drawn by default, by
// draw_self, by draw_sprite with subimage -1 and by a background layer, given
// by sprite_get_texture with subimage -1, and tested by the precise mask
// (frame 1 is clear).
TEST_F(ImageLifetimeGameTest, AnImageIndexPastTheIntegerRangePicksItsFrame) {
  RunResult r = RunGame("frames_past_int32.unx");
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(outputcheck::InOrder(
      r.output, {"\nframes\ndefault 255\ndraw_self 255\ndraw_sprite 255\nlayer 255\ntexture 1\n", "precise 1", "\ndone\n"}))
      << r.output;
}

// A model drawn each frame with a sprite's texture goes on drawing after the
// sprite (and its surface) were deleted and other surfaces made: untextured in
// the draw colour (white, bit 0 clear), never through the freed texture.
TEST_F(ImageLifetimeGameTest, AModelDrawnWithADeletedSpritesTextureDrawsUntextured) {
  RunResult r = RunGame("model_entry_sprite_deleted.unx");
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(outputcheck::InOrder(r.output, {"\nstep 2 model tri 254\n", "step 3 model tri 16777214\n",
                                              "step 4 model tri 16777214\n", "step 5 model tri 16777214\n"}))
      << r.output;
}

// A background asked for wider or taller than the largest texture is
// reported and made at that size, in red, with a texture it draws with; a
// small one is made as asked.
TEST_F(ImageLifetimeGameTest, ABackgroundLargerThanATextureIsReportedAndClamped) {
  RunResult r = RunGame("background_too_large.unx");
  EXPECT_EQ(0, r.status) << r.output;
  const std::string report = "Error creating background: image width or height exceeds maximum texture size of ";
  const size_t at = r.output.find(report);
  ASSERT_NE(std::string::npos, at) << r.output;
  const std::string limit = r.output.substr(at + report.size(), r.output.find('\n', at) - at - report.size());
  EXPECT_TRUE(outputcheck::InOrder(r.output, {report + limit, "\ncolour\n" + limit + "\n2\n255\n1",
                                              report + limit, "\ngradient\n2\n" + limit + "\n255\n1",
                                              "\nsmall\n3\n2\n65280\n1", "\ndone\n"}))
      << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("Trying to draw non-existing background.")) << r.output;
}

// Texture ids count every texture made, so a game that keeps many images
// alive hands out ids past 16 bits: a background made after 32,800 others
// and one after 65,600, a sprite added from a file and a new surface's
// texture each draw their own green pixel (cut to 16 bits, the id named no
// texture, so nothing was drawn, and then a red background's).
TEST_F(ImageLifetimeGameTest, ImagesMadePastSixteenBitsOfTextureIdsDrawThemselves) {
  RunResult r = RunGame("texture_ids_past_16_bits.unx");
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(outputcheck::InOrder(r.output, {"\nbackground after 32800=65280\nbackground after 65600=65280\n"
                                              "sprite=65280\nsurface texture=65280\n"}))
      << r.output;
}

// A skeleton facing left (image_xscale -1) lists the slots under a point
// inside its body, top first, where collision_point finds it; shrunk to half
// size, its hitbox (92..108) is met by ellipses reaching either end of it
// and missed by one clear of it.
TEST_F(ImageLifetimeGameTest, AMirroredOrScaledSkeletonIsHitWhereItIs) {
  RunResult r = RunGame("skeleton_mirrored_scaled.unx");
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(outputcheck::InOrder(
      r.output, {"\nmirrored\n100001\n2\nhitbox", "\nscaled\n100001\n100001\n-4\ndone\n"}))
      << r.output;
}

}  // namespace
