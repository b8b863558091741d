// The runner started on tool-made games that watch behaviour a game sees over
// its frames or through drawing: the GPU state across a display reset, camera
// scripts and camera ids, surface targets under a view's camera, timelines
// run backward and with relative actions, a path drawn at a position (and
// one far too long to draw at a line every 4 pixels), a
// spinning particle group's angle, a particle's birth size, particle systems
// drawn by depth (each at its own), after a load and in the slot of a
// destroyed one with a depth change pending, the letterboxed application
// surface, surfaces across a texture flush, a world transform with and
// without the debug overlay, pixels read back from a room stretched over the
// surface, the instance lists of a parent chain cut by deleting an object in its middle, pads
// named outside the pad table, bounding boxes beyond the 32-bit range,
// things drawn at depths far in front or far behind, textures freed or
// made while vertices wait to be drawn, sprites culled only when out of
// sight, a perspective view of negative width, a world translation of a
// fraction of a pixel, window sizes out of range, and the runner's own
// drawing (clears, surface copies, the application surface) under the GPU
// state stack, matrices and fog a game left set, and the drawing state a
// restarted game starts with.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Linux/OutputChecks.h"
#include "Linux/RunnerProcess.h"

namespace {

using runnerprocess::ReadFile;
using runnerprocess::RunResult;

class FrameBehaviourGameTest : public runnerprocess::RunnerProcessTest {
 protected:
  // -headless ends the run once the first room has started; the others run
  // frames until the game ends itself.
  RunResult RunGame(const char* name, bool headless) {
    std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/" + name).c_str());
    EXPECT_FALSE(game.empty()) << name;
    WriteGame("game.unx", game);
    return Run(headless ? std::vector<std::string>{"-headless"} : std::vector<std::string>{"-noerrors"}, true, 0);
  }
};

TEST_F(FrameBehaviourGameTest, GamesSeeWhatTheyDid) {
  struct Case {
    const char* game;
    bool headless;
    std::vector<std::string> lines;
  } cases[] = {
      // A newer-layout game keeps blending off across a display reset.
      {"display_reset_states.unx", true, {"blend after reset\n0\n"}},
      // An older-format game keeps the fog, texture repeat and interpolation it
      // set across a display reset: white fogged red, two texels (white, black)
      // blended where they meet (0x838383), and u 1.25 wrapped onto white.
      {"display_reset_stored_states.unx", false,
       {"Entering main loop.", "\nfog after reset 255\ninterpolation after reset 8618883\nrepeat after reset 16777215\n"}},
      // The same when a resized window resets the display at the next frame.
      {"window_resize_stored_states.unx", false,
       {"Entering main loop.", "\nfog after reset 255\ninterpolation after reset 8618883\nrepeat after reset 16777215\n"}},
      // The room's definition made cameras 1 to 8 (one per view slot) after the
      // default camera 0, and its running copy cameras 9 to 16: with camera 0
      // destroyed, a new camera still comes after the rooms' cameras. The
      // update script runs on the global object (script-object mode): self's
      // mark is the global the creation code set, each step finds what it
      // stored on self the step before, and the global holds the last store.
      {"camera_scripts.unx", false, {"\n17\n9\n", "Entering main loop.", "\n5\n6\n7\n8\n"}},
      // A Draw event sets a surface target, destroys the view's camera and
      // resets the target: the destroyed camera does not come back as the
      // active one, and the surface's view left the default camera as it was.
      {"surface_camera.unx", false, {"Entering main loop.", "\nactive after reset\n-1\ndefault width kept\n"}},
      // A smooth closed path drawn, not absolute, at (100, 100) starts there.
      {"draw_path_start.unx", true, {"pixel at the drawn start\n16777215\n"}},
      // A path 2e9 pixels long is drawn in one call with a bounded number of
      // lines, still from its start to 4 pixels before its end.
      {"draw_path_far.unx", true, {"start 16777215\nend 16777215\nbetween 0\n"}},
      // A timeline moment's actions start absolute: the moment before it set
      // its own relative, and action_move_to(10, 0) still lands on 10.
      {"timeline_relative.unx", false, {"Entering main loop.", "\n10\n"}},
      // A rigid group spinning at 90 degrees a second, 30 steps a second.
      {"particle_group_spin.unx", false, {"Entering main loop.", "\n0\n3\n6\n9\n"}},
      // A size range from 0.25 to NaN gives its minimum: a square particle
      // 16 pixels wide covers the pixel at its place.
      {"particle_range_nan.unx", false, {"Entering main loop.", "\n16777215\n"}},
      // In a room without layers, systems at depths 10.004 and 10.0 are drawn
      // together, once each: half-alpha white on black is 0x7F7F7F, not the
      // 0xBFBFBF of a square drawn twice.
      {"particle_depth_walk.unx", false,
       {"Entering main loop.", "\ndepth 10.004\n8355711\nsys_10.0\n8355711\nsys_10.02_alone\n8355711\n"}},
      // Systems at depths 0.005 and -0.004, within 0.01 of each other, are
      // each drawn at their own depth: the first behind an instance at depth
      // 0 (its green shows), the second in front of it (it was drawn with
      // the first, and the instance covered it).
      {"particle_depth_own_place.unx", false,
       {"Entering main loop.", "\nbehind (depth 0.005)\n65280\nin front (depth -0.004)\n16777215\n"}},
      // With the keep-aspect flag a 320 by 480 application surface sits in the
      // middle of a 640 by 480 window.
      {"keep_aspect.unx", false, {"Entering main loop.", "application position\n{ { 160,0,480,480 },  }\n"}},
      // Surfaces have nothing to be rebuilt from: after draw_texture_flush the
      // white rectangle is still on the application surface, and the green
      // surface is still green, drawn onto the screen and read directly.
      {"texture_flush_surfaces.unx", false,
       {"\nscreen after flush 16777215\nsurface drawn after flush 65280\nsurface read after flush 65280\n"}},
      // Blue cleared, a green square drawn from 40 to 60 in the room. A 320 by
      // 240 room without views fills a 640 by 480 application surface, so a
      // room position is read where the room was stretched to; a room of the
      // surface's own size, and a view whose port stretches it, read the same.
      {"getpixel_room_scaled.unx", false,
       {"Entering main loop.", "[50, 50] =\n65280\n", "[25, 25] =\n255\n", "[10, 10] =\n255\n",
        "_ext[50, 50] =\n4278255360\n"}},
      {"getpixel_room_unscaled.unx", false,
       {"Entering main loop.", "[50, 50] =\n65280\n", "[25, 25] =\n255\n", "[10, 10] =\n255\n",
        "_ext[50, 50] =\n4278255360\n"}},
      {"getpixel_room_views.unx", false, {"Entering main loop.", "[50, 50] =\n65280\n", "[25, 25] =\n255\n"}},
      // oP <- oQ <- oR: deleting oQ takes oR's instance off oP's list too, so
      // making oP its parent again lists it once, destroying it leaves oP
      // with its own instance only, and a new unrelated instance is not found
      // through oP where the freed one was.
      {"object_delete_middle.unx", false, {"Entering main loop.", "\n0\n1\n", "\n2\n1\n1\n-4\n"}},
      // A pad outside the table gives the neutral result and no message; pad 0
      // has no options and says so, and logs the colour.
      {"gamepad_out_of_range.unx", true,
       {"\npad 40\npad 0\nCould not get option 'anything' for gamepad 0.\n"
        "Failed to set option 'anything' for gamepad 0.\nsetting pad color to 0x10000ff\npads done\n"}},
      // Beyond the 32-bit range a box stands at the nearer end of it: at x 3e9
      // a 16 by 16 box is (2147483647, 2147483647) and does not meet one at
      // x -3e9, only one also far to the right; a spriteless instance at
      // (3e9, -3e9) has its box at the two ends.
      {"bbox_far.unx", false,
       {"Entering main loop.", "\n2147483647\n2147483647\n0\n1\n2147483647\n-2147483648\n"}},
      // Precise collisions: a NaN angle maps no pixel (no read of the mask at
      // INT32_MIN); two instances at y 3e9, and a rectangle or ellipse over an
      // instance at x 3e9, whose boxes reach INT32_MAX, meet no solid pixel
      // and the tests end; lines through the origin whose ends lie 3e9 and
      // 6e9 apart hit the solid instance there, as a steep one and one of
      // 2e9 do.
      {"precise_far_nan.unx", false,
       {"Entering main loop.", "\n0\n0\n-4\n-4\n100003\n100003\n100003\n100003\n"}},
      // Nothing vanishes for its depth: instances, particle systems, tiles and
      // sprites far in front or far behind are drawn (white on black) as
      // those at depth 0 are, in a room without layers and in one with them.
      {"depth_extremes_legacy.unx", false,
       {"Entering main loop.", "\ninstance -100000 16777215\ninstance 0 16777215\nparticles -100000 16777215\n"
        "particles -2000000 16777215\nparticles 0 16777215\nparticles -40000 16777215\ntile -100000 16777215\n"
        "tile 0 16777215\n"}},
      {"depth_extremes_layers.unx", false,
       {"Entering main loop.", "\nsprite 16001 16777215\ninstance 16001 16777215\nsprite 20000 16777215\n"
        "instance 20000 16777215\nsprite 100000 16777215\ninstance 100000 16777215\nsprite -100000 16777215\n"
        "instance -100000 16777215\nsprite -2000000 16777215\ninstance -2000000 16777215\nsprite 0 16777215\n"
        "instance 0 16777215\ndraw_tile 100001 16777215\ndraw_tilemap 100001 16777215\n"}},
      // Queued vertices keep the textures they were queued with: a sprite and
      // a background made from a red surface and deleted right after drawing
      // still draw red, and a shader's second sampler (a green surface) stays
      // bound for sprites drawn before and after a surface is made.
      {"texture_make_free.unx", false,
       {"Entering main loop.", "\nsprite deleted after drawing 255\nbackground deleted after drawing 255\n"
        "second sampler before a texture is made 65280\nsecond sampler after 65280\n"}},
      // Sprites partly in the room are not culled: draw_sprite_general with
      // mirroring scales at the right and bottom edges, and a sprite whose
      // origin sprite_set_offset moved far from its pixels.
      {"sprite_cull_edges.unx", false,
       {"Entering main loop.", "\ngeneral -1 -1 16777215\ngeneral -1 1 16777215\ngeneral 1 -1 16777215\n"
        "origin moved 16777215\n"}},
      // In 3D mode with perspective, a view of width -160 looks at the room
      // from the other side: its centre square is seen, as with width 160, and
      // what lies left of the centre shows on the right, mirrored.
      // A world translation of a fraction of a pixel moves a rectangle by
      // that fraction: its left edge at 10.35 covers pixel 10 (centre 10.5),
      // at 9.55 it leaves pixel 9 (centre 9.5) out.
      {"subpixel_translation.unx", false, {"\nquarter 0 16777215\nthree quarters 0 16777215\n"}},
      // A restarted game draws as it did at its first start: textures clamp
      // (u 1.25 reads the black texel at the edge) and the repeat setting
      // reads 0, though the ended game switched repeat on; the built-in
      // programs draw (white stays white) and no shader is current, though
      // the ended game had set one that paints green.
      {"restart_tex_repeat.unx", false, {"texture repeat\n0\n0\n", "texture repeat\n0\n0\n"}},
      {"restart_shader.unx", false, {"shader\n16777215\n-1\n", "shader\n16777215\n-1\n"}},
      // An older-format game that started 3D drawing and restarted draws in 2D
      // again: its red square is where it was (under the 3D projection the
      // restarted game left it off the screen).
      {"restart_3d.unx", false, {"pixels\n255\n12632256\n", "pixels\n255\n12632256\n"}},
      {"perspective_negative_width.unx", false,
       {"Entering main loop.", "\nwidth 160 16777215\nwidth -160 16777215\nleft of centre, width 160 16777215\n"
        "left of centre, width -160 16777215\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.game);
    RunResult r = RunGame(c.game, c.headless);
    EXPECT_EQ(0, r.status) << r.output;
    EXPECT_TRUE(outputcheck::InOrder(r.output, c.lines)) << r.output;
  }
}

// The runner's own drawing under what a game left set, and window sizes asked
// for at run time: each game's lines appear and none of the messages listed
// as absent.
// Outside View tests the area the view shows: a view turned as it is drawn,
// wound backwards by a negative width, a perspective camera's area where the
// room is drawn, and edges on whole pixels with nothing of the inverse
// matrix's rounding.
TEST_F(FrameBehaviourGameTest, ViewEventsTestTheAreaTheViewShows) {
  struct Case {
    const char* game;
    std::vector<std::string> present, absent;
  } cases[] = {
      {"view_rotated_outside.unx", {"\nframe 1: Outside View 0 for the dot at 250,65\n"},
       {"for the dot at 160,90"}},
      {"view_rotated_negative.unx", {}, {"View 0"}},
      {"view_perspective_outside.unx", {}, {"Outside View 0"}},
      {"view_camera_edge.unx", {}, {"Outside View 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.game);
    RunResult r = RunGame(c.game, false);
    EXPECT_EQ(0, r.status) << r.output;
    ASSERT_NE(std::string::npos, r.output.find("Entering main loop.")) << r.output;
    for (const std::string& line : c.present) EXPECT_NE(std::string::npos, r.output.find(line)) << r.output;
    for (const std::string& text : c.absent) EXPECT_EQ(std::string::npos, r.output.find(text)) << r.output;
  }
}

TEST_F(FrameBehaviourGameTest, RunnerDrawingKeepsToItselfUnderTheGamesSettings) {
  struct Case {
    const char* game;
    std::vector<std::string> lines;
    std::vector<std::string> absent;
  } cases[] = {
      // 100000 x 100000 is cut to the screen; 0 x 0 and -5 x 100 are refused,
      // the window keeps its size and the picture its square.
      {"window_size_bounds.unx", {"\nhuge 0 0\n", "\nzero 0 0\n", "\nnegative 0 0\npixel 16777215\n"}, {}},
      // A pointer warp and a window move past 16 bits go to the far edge, not
      // to what X's 16 bits keep of them (50, 60; x 10). The pointer moves only
      // while the window has the focus, which a test beside this one on the
      // same display may hold: where it lands is not asserted, only that it is
      // not at the wrapped place.
      {"window_position_far.unx", {"\npos 32767 20\n"}, {"\nm 50 60\n", "\nd 50 60\n"}},
      // The clear, the surface copy and the application surface's draw keep
      // their states apart from the game's full GPU state stack: its additive
      // blend mode stays, and its 32 pops come back to the bottom.
      {"runner_saves_full_stack.unx",
       {"\nblend after clear 1\nblend after copy 1", "\nblend in gui 1", "\nblend after pops 0\n"},
       {"GPU state stack has run out of space", "Attempting to drop below bottom"}},
      // A copy lands where it was asked, in its own colours: green over 4 .. 11,
      // black at 12 and at 24 (where a world translation of 20 would put it).
      {"surface_copy_world.unx",
       {"\ncopy 65280 65280 0 0\ncopy part 65280 65280 0 0\ncopy in fog 65280 65280 0 0\n"},
       {}},
      // The application surface fills the window whatever projection or view
      // the Post-Draw event left set.
      {"post_draw_matrices.unx", {"\nprojection 65280 65280", "\nview 65280 65280\n"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.game);
    RunResult r = RunGame(c.game, false);
    EXPECT_EQ(0, r.status) << r.output;
    EXPECT_TRUE(outputcheck::InOrder(r.output, c.lines)) << r.output;
    for (const std::string& message : c.absent) EXPECT_EQ(std::string::npos, r.output.find(message)) << r.output;
  }
}

// With -intel the clear draws a quad: fog the game left on does not tint it,
// so a surface cleared to opaque blue under green fog reads opaque blue (it
// read the fog's green).
TEST_F(FrameBehaviourGameTest, TheClearQuadIsNotFogged) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/intel_clear_fog.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({"-noerrors", "-intel"}, true, 0);
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(outputcheck::InOrder(r.output, {"\ncleared under fog\n4294901760\n"})) << r.output;
}

// Going backward, every moment the position passes is performed, whatever
// the step lands on: at speed -1.5 from 4, moments 4 and 3 in the first step,
// 2 in the second and 1 in the third. Taking only the moments down to the
// first one at or after the new position would skip 3 and 1.
TEST_F(FrameBehaviourGameTest, TimelineRunBackwardPerformsEveryMomentItPasses) {
  RunResult r = RunGame("timeline_backward.unx", false);
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(outputcheck::InOrder(r.output, {"moment 4\n", "moment 3\n", "moment 2\n", "moment 1\n"})) << r.output;
  EXPECT_EQ(1u, outputcheck::Count(r.output, "moment 3\n")) << r.output;
}

// A translation set once in the Create event moves what the first frame
// draws into the application surface, and the surface is shown where it is,
// not moved a second time. The end of each frame leaves the world matrix at
// identity, with the debug overlay shown or not, so the second frame draws
// the same in both runs. Pixels at x 20, 120 and 220 of row 60 of the window.
TEST_F(FrameBehaviourGameTest, AWorldTransformMovesDrawingOnceAndTheOverlayChangesNothing) {
  const std::vector<std::string> lines = {"Entering main loop.", "\nframe 1 0 16777215 0\n",
                                          "frame 2 16777215 0 0\n"};
  for (const auto& arguments : {std::vector<std::string>{"-noerrors"}, std::vector<std::string>{"-debug", "-noerrors"}}) {
    SCOPED_TRACE(arguments.front());
    WriteGame("game.unx", ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/world_transform_frames.unx").c_str()));
    RunResult r = Run(arguments, true, 0);
    EXPECT_EQ(0, r.status) << r.output;
    EXPECT_TRUE(outputcheck::InOrder(r.output, lines)) << r.output;
  }
}


// Particle systems keep their layers: a system made on a user layer in the
// slot of one destroyed with a depth change still pending is not moved by
// the dead system's depth; after a load, systems are on the loaded room's
// layers and drawn (a script system's red square, and the cloud of a large
// effect whose particle lives on); systems made or moved onto a layer by a
// Clean Up event while a room is destroyed are on a layer of the next room.
TEST_F(FrameBehaviourGameTest, ParticleSystemsKeepTheirLayersAcrossDestroysAndLoads) {
  struct Case {
    const char* game;
    std::vector<std::string> lines;
  } cases[] = {
      {"particle_depth_destroyed_slot.unx",
       {"\nb 0 layer Parts 2 2\n", "\nafter the pending depth list was applied: b layer 2 Parts 50\n"}},
      {"particle_systems_after_load.unx",
       {"\nbefore load: pixel 255 layer 2 count 1\n", "after load: pixel 255 layer 2 count 1 exists 1\n"}},
      {"particle_systems_room_destroyed.unx", {"\nclean up\n", "made 1\n", "moved 1\n"}},
  };
  for (const Case& c : cases) {
    RunResult r = RunGame(c.game, false);
    EXPECT_EQ(0, r.status) << c.game << r.output;
    EXPECT_TRUE(outputcheck::InOrder(r.output, c.lines)) << c.game << r.output;
  }

  RunResult r = RunGame("particle_effects_after_load.unx", false);
  EXPECT_EQ(0, r.status) << r.output;
  const std::string mark = "\nafter load: cloud pixel ";
  const size_t at = r.output.find(mark);
  ASSERT_NE(std::string::npos, at) << r.output;
  EXPECT_NE(0L, std::strtol(r.output.c_str() + at + mark.size(), nullptr, 10)) << r.output;
  EXPECT_NE(std::string::npos, r.output.find(" count 1\n", at)) << r.output;
}

}  // namespace
