// Room layers and views as a game sees them, on the runner drawing in a real
// window: views of a game without layers following an instance (kept inside
// the room, limited in speed, centred when narrow), and layer elements read
// back from the application surface (a background without a sprite filling
// the room, a stretched background, a mirrored and rotated tile-map cell, a
// tile moved into view by its layer's offset, and a layer stopped by a
// deactivated instance whose scripts still run), element destruction
// emptying a layer, and the layer built-ins before there is any room.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Linux/RunnerProcess.h"

namespace {

using runnerprocess::ReadFile;
using runnerprocess::RunResult;

// True when `lines` appear one after another among the lines printed.
::testing::AssertionResult PrintsInARow(const std::string& output, const std::vector<std::string>& lines) {
  std::vector<std::string> printed;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) printed.push_back(line);
  for (size_t at = 0; at + lines.size() <= printed.size(); ++at)
    if (std::equal(lines.begin(), lines.end(), printed.begin() + static_cast<std::ptrdiff_t>(at)))
      return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "not printed in a row:\n" << output;
}

class RoomLayersGameTest : public runnerprocess::RunnerProcessTest {
 protected:
  RunResult RunGame(const char* name) {
    std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/" + name + ".unx").c_str());
    EXPECT_FALSE(game.empty());
    WriteGame("game.unx", game);
    // The games end themselves.
    return Run({"-noerrors"}, true, 0);
  }
};

TEST_F(RoomLayersGameTest, ViewsFollowTheirInstanceInsideTheRoom) {
  RunResult r = RunGame("view_follow");
  EXPECT_EQ(0, r.status) << r.output;
  // Each line: views 0, 1 and 2 after the last frame's update. The instance
  // jumps from x 10 to 150: view 0 (speed 4) comes 4 pixels a frame, view 1
  // (wider than the room) sits at room width - view width, view 2 (not wider
  // than two borders) centres it.
  EXPECT_TRUE(PrintsInARow(r.output, {"views 0 0 0", "views 4 -100 120", "views 8 -100 120", "views 12 -100 120"}));
}

TEST_F(RoomLayersGameTest, LayerElementsReachTheApplicationSurface) {
  RunResult r = RunGame("layer_draw_edges");
  EXPECT_EQ(0, r.status) << r.output;
  std::map<std::string, long> pixel;
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string px, name;
    long value = 0;
    if (words >> px >> name >> value && px == "px") pixel[name] = value;
  }
  ASSERT_EQ(6u, pixel.size()) << r.output;
  // The half-transparent blue fill over the black room, wherever nothing else is drawn.
  for (const char* name : {"fill", "fill2"}) {
    EXPECT_EQ(0, pixel[name] & 0xFFFF) << name;
    EXPECT_NEAR(128, pixel[name] >> 16, 1) << name;
  }
  EXPECT_EQ(0x00FF00, pixel["stretch"]) << "the sprite's last pixel stretched to the room's corner";
  EXPECT_EQ(0x0000FF, pixel["turned"]) << "the tile's red quarter mirrored and turned to the bottom right";
  EXPECT_EQ(0xFFFFFF, pixel["unturned"]);
  EXPECT_EQ(0x0000FF, pixel["tile"]) << "drawn at its x plus the layer's offset";
  EXPECT_NE(std::string::npos, r.output.find("\nsleep begin\n")) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("\nsleep end\n")) << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("sleeper drew")) << r.output;
}

TEST_F(RoomLayersGameTest, DestroyingTheLastElementRemovesOnlyARunnerMadeLayer) {
  RunResult r = RunGame("layer_element_destroy");
  EXPECT_EQ(0, r.status) << r.output;
  // The instance's element (kind 2); the sprite made on the runner's layer;
  // that layer still there with the instance, then gone with its element,
  // the instance alive; the room's own layer empty and still there.
  EXPECT_TRUE(PrintsInARow(r.output, {"2", "1", "1", "0", "1", "0", "1"}));
}

TEST_F(RoomLayersGameTest, BeforeTheFirstRoomLayersAreMadeForNoRoomAndNothingIsFound) {
  RunResult r = RunGame("layer_no_room");
  EXPECT_EQ(0, r.status) << r.output;
  // Two layers made (ids 2 and 3), then nothing found: each built-in's answer
  // and what it says.
  EXPECT_TRUE(PrintsInARow(
      r.output, {"init", "2", "3", "layer_get_depth() - layer not found in current room", "-1", "-1", "-1", "-1",
                 "layer_background_create() - could not find specified layer in current room-1", "1",
                 "ERROR!!! :: layer_add_instance() - could not find specified layer in current room", "-1", "0"}));
  EXPECT_TRUE(PrintsInARow(r.output, {"room", "-1"})) << "the named layer belongs to no room";
}

// A tile's blend colour keeps all 32 bits (read in single precision, 0xFF0000FF
// came back as 0xFF000100 and 0xFFFFFFFE as 0).
TEST_F(RoomLayersGameTest, TileBlendColoursKeepAllTheirBits) {
  RunResult r = RunGame("layer_tile_blend_bits");
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(PrintsInARow(r.output, {"blend 4278190335", "blend 4294967294", "blend 16777215"})) << r.output;
}

// The count of lines printed exactly as `line`.
size_t Count(const std::string& output, const std::string& line) {
  size_t n = 0;
  std::istringstream in(output);
  for (std::string printed; std::getline(in, printed);) n += printed == line ? 1 : 0;
  return n;
}

TEST_F(RoomLayersGameTest, ALayerWhoseDestroyEventsMakeSuccessorsOnItIsDestroyedOnce) {
  RunResult r = RunGame("layer_destroy_respawn");
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(PrintsInARow(r.output, {"-- layer_destroy(L)", "R destroy event, respawning on its own layer: count 1",
                                      "-- layer_destroy returned; destroy events 1"}));
}

// Room drawing goes on over what the events it runs destroy or move: every
// pixel read back is white in every frame (the layers in front drawn, the
// destroyed layer's shader reset), and every instance is drawn once.
TEST_F(RoomLayersGameTest, DrawingGoesOnPastLayersAndElementsItsEventsRemove) {
  for (const char* game : {"layer_draw_destroys_layer", "layer_draw_begin_destroys_layer"}) {
    RunResult r = RunGame(game);
    EXPECT_EQ(0, r.status) << r.output;
    EXPECT_EQ(12u, Count(r.output, " front sprite (white expected) 16777215") +
                       Count(r.output, " back sprite (white expected) 16777215") +
                       Count(r.output, " draw-end rectangle (white expected) 16777215"))
        << game << "\n"
        << r.output;
  }
  RunResult moved = RunGame("layer_draw_moves_instance");
  EXPECT_EQ(0, moved.status) << moved.output;
  EXPECT_TRUE(PrintsInARow(moved.output, {" A moves itself to layer Other in its Draw event", " B drew",
                                          " C (on layer Other) drew", "frame 1",
                                          " sprite on A's old layer L at (108,108): 16777215"}));
  RunResult gui = RunGame("layer_gui_destroys_layer");
  EXPECT_TRUE(PrintsInARow(gui.output, {"  M1 destroys its own layer Mid", "Front GUI, frame 2"}));
  RunResult element = RunGame("layer_draw_element_destroy");
  EXPECT_TRUE(PrintsInARow(element.output, {"  M1 deletes its own element with layer_sprite_destroy",
                                            "M2 drawn, frame 2", "F drawn, frame 2"}));
}

TEST_F(RoomLayersGameTest, ADeactivatedInstanceOfADestroyedLayerIsDrawnOnceActivated) {
  RunResult r = RunGame("layer_destroy_deactivated");
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(PrintsInARow(r.output, {"step 1", " A exists 1", " A's layer -1", " layers { { 1 },  }", " A drew"}));
}

TEST_F(RoomLayersGameTest, TheTargetRoomIsTheRoomThePlayerSees) {
  RunResult r = RunGame("layer_target_live_room");
  EXPECT_EQ(0, r.status) << r.output;
  // Targeting the running room by its index changes it at once (the instance
  // moved as in the running room, taking the layer's depth); a persistent room
  // changed from another room keeps the changes for its return.
  EXPECT_TRUE(PrintsInARow(r.output, {"running room: Made is layer 1", "running room: sprite on Back 1",
                                      "running room: on Back 1", "running room: depth 100",
                                      "other room: Made2 here 0", "back in the persistent room: Made2 is layer 1",
                                      "back in the persistent room: its sprite on Back 1"}));
}

TEST_F(RoomLayersGameTest, RunTimeLayerIdsAfterALoadInANewProcessAreNew) {
  // The first run makes its layer and saves; the second loads (in a new
  // process, whose id counter starts again) and makes one more.
  RunResult first = RunGame("layer_load_ids");
  EXPECT_TRUE(PrintsInARow(first.output, {"first run: Saved has id 2"})) << first.output;
  RunResult second = RunGame("layer_load_ids");
  EXPECT_EQ(0, second.status) << second.output;
  EXPECT_TRUE(PrintsInARow(second.output, {"loaded: Saved has id 2", "loaded: Fresh has id 3",
                                           "loaded: that id names Fresh",
                                           "loaded: Saved still named by its id Saved"}));
}

TEST_F(RoomLayersGameTest, LayerCreateRefusesWhenNoLayerIdIsLeft) {
  RunResult r = RunGame("layer_ids_exhausted");
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(PrintsInARow(r.output, {"ERROR!!! :: layer_create() - can't create layer",
                                      "ERROR!!! :: layer_create() - can't create layer", "first -1", "second -1",
                                      "layers { { 2147483647 },  }", "placed by depth, layer -1"}));
  EXPECT_TRUE(PrintsInARow(r.output, {"frame 3"})) << "the game goes on to its end";
}

TEST_F(RoomLayersGameTest, AGameWithoutLayeredRoomsMakesNoLayerAndKeepsDrawing) {
  RunResult r = RunGame("layer_create_legacy");
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(PrintsInARow(r.output, {"A drawn, frame 1", "ERROR!!! :: layer_create() - can't create layer",
                                      "layer_create gives -1", "ERROR!!! :: layer_create() - can't create layer",
                                      "named layer_create gives -1", "layer_get_id finds -1", "A drawn, frame 2",
                                      "A drawn, frame 3"}));
}

// A duplicated room shows its layers as the room it was made from does.
TEST_F(RoomLayersGameTest, ADuplicatedRoomStacksItsElementsAsItsSource) {
  RunResult r = RunGame("layer_duplicate_order");
  EXPECT_EQ(0, r.status) << r.output;
  for (const char* room : {"room 0", "room 1"})
    EXPECT_TRUE(PrintsInARow(r.output, {room, " pixel where red (first) and green (second) sprites overlap: 65280",
                                        " elements of Assets: { { 1,2 },  }"}));
}

// A persistent room entered again runs its layer's begin script for every
// draw-type event, every frame, as on its first visit.
TEST_F(RoomLayersGameTest, APersistentRoomEnteredAgainRunsItsLayerScripts) {
  for (const char* game : {"layer_scripts_persistent", "layer_scripts_persistent_so"}) {
    RunResult r = RunGame(game);
    EXPECT_EQ(0, r.status) << r.output;
    for (const char* frame : {"1", "4", "5"}) {
      std::vector<std::string> events;
      for (const char* event : {"76", "72", "0", "73", "77", "74", "64", "75"})
        events.push_back(std::string("scB frame ") + frame + " event " + event);
      EXPECT_TRUE(PrintsInARow(r.output, events)) << game << ", frame " << frame;
    }
  }
}

// An instance merged onto a runner-made layer after its particle system
// still gets the draw-type events the layer walks run.
TEST_F(RoomLayersGameTest, AnInstanceMergedAfterAParticleSystemGetsItsGUIEvent) {
  RunResult r = RunGame("layer_merge_event_walk");
  EXPECT_EQ(0, r.status) << r.output;
  // The merged layer: B, the particle system (kind 6), A.
  EXPECT_TRUE(PrintsInARow(r.output, {" elements of the depth-10 layer { { 1,4,3 },  }", " their types 2", "6", "2",
                                      " B draw", " A draw", " B gui", " A gui", "frame 2"}));
  EXPECT_EQ(3u, Count(r.output, " A gui")) << r.output;
}

// Draw-type events run in drawing order, the back instance first, in rooms
// without layers as in rooms with them.
TEST_F(RoomLayersGameTest, DrawTypeEventsRunBackToFront) {
  for (const char* game : {"draw_events_order_legacy", "draw_events_order_layers"}) {
    RunResult r = RunGame(game);
    EXPECT_EQ(0, r.status) << r.output;
    EXPECT_TRUE(PrintsInARow(r.output, {"begin Back", "begin Front", "draw Back", "draw Front", "end Back",
                                        "end Front", "gui Back", "gui Front"}))
        << game;
  }
}

// draw_tilemap into a surface larger than the room's view draws the cells
// the surface shows, beyond the view.
TEST_F(RoomLayersGameTest, ATileMapDrawnIntoASurfaceIsCulledToTheSurface) {
  RunResult r = RunGame("tilemap_into_surface");
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(PrintsInARow(r.output, {"cell (0,0) at (8,8): 255", "cell (20,5) at (328,88): 255",
                                      "cell (37,37) at (600,600): 255"}));
}

}  // namespace
