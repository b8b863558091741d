// The runner started with -headless on a tool-made older-format game whose
// room creation code builds, saves, loads and draws a model and moves and
// stacks the world transform through the d3d_ built-ins.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Linux/OutputChecks.h"
#include "Linux/RunnerProcess.h"

namespace {

using runnerprocess::ReadFile;
using runnerprocess::RunResult;

class D3DBuiltinsGameTest : public runnerprocess::RunnerProcessTest {};

TEST_F(D3DBuiltinsGameTest, TheRoomCodeSavesLoadsAndTransforms) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/d3d_builtins.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({"-headless", "-noerrors"});
  const char* expected[] = {
      "\n1\n",       // a second model
      "\n1\n",       // its slot again after destroying it
      "\n1\n",       // the model loaded from the save area
      "d3d_model_load - unable to find file none.d3d\n",
      "\n0\n",       // the missing file
      "\n100\n",     // the buffer's first line
      "\n6\n",       // the command count
      // The console line has no line break of its own; then (1, 1, 1) scaled
      // by (2, 3, 4) after a move by (1, 1, 1).
      "\nCalling d3d_model_load_buffer{ { 3,4,5 },  }\n",
      "\n1\n", "\n1\n", "\n0\n",  // empty, pushed, not empty
      "\n1\n",       // popped
      "\n{ { 3,4,5 },  }\n",  // the pushed transform again
      "\n0\n",       // nothing left to discard
      "\nd3d done\n",
  };
  size_t at = 0;
  for (const char* line : expected) {
    size_t found = r.output.find(line, at);
    ASSERT_NE(std::string::npos, found) << "missing, in order: " << line << "\n" << r.output;
    at = found + 1;
  }
  EXPECT_EQ(0, r.status) << r.output;
  // The file saved, the one loaded from the buffer and saved again: the same bytes.
  std::string first, again;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_ / "home")) {
    if (entry.path().filename() == "m.d3d") first = ReadFile(entry.path().c_str());
    if (entry.path().filename() == "again.d3d") again = ReadFile(entry.path().c_str());
  }
  EXPECT_EQ(0u, first.find("100\n6\n0     4.0000")) << first;
  EXPECT_NE(std::string::npos, first.find("\n11     0.0000     0.0000     0.0000    10.0000    10.0000    20.0000"
                                          "     1.0000     1.0000     1.0000    24.0000\n"))
      << first;
  EXPECT_EQ(first, again);
}

class GpuStateGameTest : public runnerprocess::RunnerProcessTest {
 protected:
  RunResult RunGame(const char* name, bool headless = true) {
    return headless ? RunFixture(name, {"-headless", "-noerrors"}) : RunFixture(name, {"-noerrors"});
  }
};

// A state map destroyed by one of its own values while gpu_set_state reads
// it: nothing is read from the freed map, and there is no map left to set
// the state from.
TEST_F(GpuStateGameTest, AMapDestroyedByItsOwnValueEndsTheWalk) {
  RunResult r = RunGame("gpu_state_map_destroyed.unx");
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(outputcheck::InOrder(r.output, {"calling gpu_set_state\n", "ret=-1\n", "cull=", "zfunc=", "ref=",
                                              "end\n"}))
      << r.output;
}

// Values whose valueOf changes the map or array still to be read: every
// struct among them is converted first, then the container is read as that
// code left it. A new zfunc stored by the cull mode's value is set (the walk
// had set zfunc already), and an array grown and stored into by its first
// item gives its new item (the setter read the freed one) or, grown past the
// four an exact setter takes, is refused.
TEST_F(GpuStateGameTest, ValuesChangedByAnotherValuesCodeAreSet) {
  RunResult r = RunGame("gpu_state_values_changed.unx");
  EXPECT_TRUE(outputcheck::InOrder(r.output, {"zfunc_changes_cull cull 2 zfunc 3\n",
                                              "cull_changes_zfunc cull 2 zfunc 5\n", "ext { { 5,7 },  }\n",
                                              "gpu_set_blendmode_ext_sepalpha() - invalid array (must be 4 values)",
                                              "sepalpha { { 5,7,5,7 },  }\n", "done\n"}))
      << r.output;
}

// A setter whose value's valueOf throws leaves every state as it was, the
// state map's walk included; the model recorder adds no command.
TEST_F(GpuStateGameTest, AThrowingValueLeavesTheStateAndTheModelAsTheyWere) {
  RunResult r = RunGame("gpu_setters_throwing_values.unx");
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(outputcheck::InOrder(r.output, {"after ext (unchanged [5,6] expected)={ { 5,6 },  }\n",
                                              "sep before={ { 5,6,5,6 },  }\n",
                                              "after sepalpha={ { 5,6,5,6 },  }\n",
                                              "after fog={ { 0,0,0,1 },  }\n",
                                              "after cw={ { 1,1,1,1 },  }\n", "after zfunc (4 expected)=4\n",
                                              "after set_state cull=0\n", "end\n"}))
      << r.output;
  RunResult m = RunGame("model_recorder_throwing_value.unx");
  EXPECT_EQ(0, m.status) << m.output;
  EXPECT_NE(std::string::npos, m.output.find("\ncommand count after the caught throw (0 expected)=0\n")) << m.output;
}

// A model or a 3D shape drawn with repeat on puts every texture stage's repeat
// flag back as the game set it, not stage 0's flag on all of them.
TEST_F(GpuStateGameTest, ModelsAndShapesKeepEachStagesRepeatFlag) {
  RunResult r = RunGame("model_draw_keeps_stage_repeat.unx", false);
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(outputcheck::InOrder(r.output, {"f2 u=0.2:255 u=1.25:255\n", "f3 u=0.2:255 u=1.25:255\n",
                                              "f4 u=0.2:255 u=1.25:255\n"}))
      << r.output;
}

// Sprites drawn through a projection the game set are not culled against
// the room's view: they show like the rectangle and the block beside them.
TEST_F(GpuStateGameTest, SpritesUnderTheGamesProjectionAreNotCulled) {
  RunResult r = RunGame("projection_sprites_not_culled.unx", false);
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(outputcheck::InOrder(r.output, {"ortho: draw_sprite at room (1100,100) -> window (104,104): 16711680\n",
                                              "ortho: draw_sprite_ext at room (1200,100) -> window (204,104): 16711680\n",
                                              "(310,110): 65280\n",
                                              "3D: draw_sprite at room (1996,1996) -> window centre (512,384): 16711680\n",
                                              "3D: draw_sprite_ext", "(512,384): 16711680\n"}))
      << r.output;
}

// A command added after a model's first draw is drawn by the next draw.
TEST_F(GpuStateGameTest, AModelChangedAfterItsFirstDrawDrawsItsNewCommands) {
  RunResult r = RunGame("model_changed_after_draw.unx");
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(outputcheck::InOrder(r.output, {"first draw (32,32)=0\n", "second draw (2,2)=255\n",
                                              "second draw (32,32)=65281\n", "fresh model (32,32)=65281\n"}))
      << r.output;
}

}  // namespace
