// The runner started on tool-made games whose code frees or replaces what the
// runner holds across that code: a camera destroyed by its own update or
// begin script, or while the outside-view pass updates it; a camera destroyed
// under a surface target and another made under its id; a camera destroyed
// by the valueOf of a setter's argument; a tile deleted by a Draw event in
// the middle of the tile walk; a sprite deleted under a skeleton attachment
// made from it or under an open primitive begun with its texture; the game's
// open 3D primitive under a model's first draw. And
// skeletons posed at frames that are no number, or by the room's simple draw
// of an instance with the default transform.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Linux/OutputChecks.h"
#include "Linux/RunnerProcess.h"

namespace {

using runnerprocess::ReadFile;
using runnerprocess::RunResult;

class HeldResourcesGameTest : public runnerprocess::RunnerProcessTest {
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

constexpr const char* kMainLoop = "Entering main loop.";
// The buffer that took the destroyed camera's memory still holds only the
// ones it was filled with.
constexpr const char* kUntouched = "\n1\n";

TEST_F(HeldResourcesGameTest, GamesSeeWhatTheyDid) {
  struct Case {
    const char* game;
    bool headless;
    std::vector<std::string> lines;
  } cases[] = {
      // A camera script destroys its camera and makes a buffer, which gets the
      // freed record: the runner does not go on with the destroyed camera
      // after the update script (it built matrices into the buffer, 0), nor
      // after the begin script (it applied it), nor after the update that the
      // outside-view pass runs for a moved camera.
      {"camera_update_destroys.unx", false, {kMainLoop, kUntouched}},
      {"camera_begin_destroys.unx", false, {kMainLoop, kUntouched}},
      {"camera_corners_destroys.unx", false, {kMainLoop, kUntouched}},
      // A camera made under the id of the camera a surface target saved is
      // not given that camera's view when the target is reset (it came back
      // as 0, 0, 160, 120), by the game's own reset or by the room draw's
      // reset of a view drawn into a surface.
      {"surface_camera_reused.unx", false, {kMainLoop, "\nsame id\n10\n20\n50\n60\n"}},
      {"view_surface_camera_reused.unx", false, {kMainLoop, "\nsame id\n10\n20\n50\n60\n"}},
      // A setter's argument whose valueOf destroys the camera: nothing is
      // written into the freed camera, which a buffer now holds (0: the
      // buffer's bytes were overwritten).
      {"camera_argument_destroys.unx", true,
       {"camera_set_view_pos\n1\ncamera_set_view_size\n1\ncamera_set_view_angle\n1\ncamera_set_view_speed\n1\n"
        "camera_set_view_border\n1\ncamera_set_view_target\n1\ncamera_set_update_script\n1\ndone\n"}},
      // NaN and the infinities are no frame: the track stays at frame 5 (it
      // was held at NaN) and takes a finite frame afterwards.
      {"skeleton_set_frame_nan.unx", true, {"\n5\n5\n5\n5\n7\ndone\n"}},
      // The room's simple draw poses a skeleton at the instance's image
      // index, as the full draw does (it posed it at the whole frame 10).
      {"skeleton_simple_draw_frame.unx", false, {kMainLoop, "\n10.50\n"}},
      // A Draw event deleting a tile already drawn: the next tile is still
      // drawn that frame (it was skipped, the pixel black).
      {"tile_deleted_in_draw.unx", false,
       {kMainLoop, "\nfirst 16777215\nsecond 16777215\nthird 16777215\n"}},
      // An attachment of a deleted sprite draws nothing, not the pixels of
      // the sprite that took its texture page's id (16711680, blue).
      {"skeleton_attachment_sprite_deleted.unx", false, {kMainLoop, "\narm 65280\n"}},
      // The same for a 2D and a 3D primitive begun with a sprite's texture:
      // drawn untextured in the draw colour, as with a deleted texture.
      {"primitive_texture_replaced.unx", false, {kMainLoop, "\n2D 16777215\n3D 16777214\n"}},
      // A model's first draw inside the game's open primitive looks as its
      // later draws do: the game's triangles both drawn, the model once, at
      // its place (A was lost, and the model's triangle drawn again at the
      // origin).
      {"model_first_draw_in_primitive.unx", false,
       {kMainLoop, "\ngame A 255\nmodel 16711681\ngame B 65281\norigin 0\n"}},
  };
  for (const Case& c : cases) {
    RunResult r = RunGame(c.game, c.headless);
    EXPECT_EQ(0, r.status) << c.game << "\n" << r.output;
    EXPECT_TRUE(outputcheck::InOrder(r.output, c.lines)) << c.game << "\n" << r.output;
  }
}

}  // namespace
