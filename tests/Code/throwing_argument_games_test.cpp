// Built-ins handed an argument whose valueOf or toString throws, on the whole
// runner (tool-made games, script-object mode, each call in a try block): the
// game's catch gets the exception and the built-in has changed nothing a game
// can see, whichever family it belongs to and whether the machine calls it
// directly or through a struct's method. And what a built-in holds while it
// reads an argument (a block it freed to replace, a vertex begun) is whole
// after such a read threw.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Linux/OutputChecks.h"
#include "Linux/RunnerProcess.h"

namespace {

using runnerprocess::RunResult;

class ThrowingArgumentGameTest : public runnerprocess::RunnerProcessTest {};

// Each row: the catch's line, then what the game reads back after it.
struct Row {
  const char* family;
  const char* builtin;
  std::vector<std::string> after;
};

// The resources the rows name are number 0 of their kind: a built-in that
// read the throwing value as 0 and went on would act on them.
TEST_F(ThrowingArgumentGameTest, ABuiltinWhoseArgumentThrowsChangesNothing) {
  RunResult r = RunFixture("throwing_argument_leaves.unx", {"-noerrors"});
  EXPECT_EQ(0, r.status) << r.output;
  ASSERT_TRUE(outputcheck::InOrder(r.output, {"\nmade 0\n", "surface 0\n", "socket 0\n"})) << r.output;
  const Row rows[] = {
      // Settings: as they were set before the call.
      {"settings", "draw_set_colour", {"colour 255"}},
      {"settings", "draw_set_alpha", {"alpha 0.50"}},
      {"settings", "draw_set_halign", {"halign 1"}},
      {"settings", "game_set_speed", {"speed 60"}},
      {"settings", "texture_set_interpolation_ext", {"stage 0 filter 0"}},
      {"settings", "shader_set", {"shader -1"}},
      {"settings", "matrix_set", {"view after 1"}},
      {"settings", "display_set_gui_size", {}},
      {"settings", "display_set_gui_maximise", {"gui width 100"}},
      // Drawing into surface 0, cleared to red (255) and drawn on in white:
      // the throwing clear and rectangle leave it red, the open primitive
      // keeps its two vertices and takes no third, so the triangle is drawn.
      {"drawing", "draw_clear", {"cleared 255"}},
      {"drawing", "draw_rectangle_colour", {"rectangle 255"}},
      {"drawing", "draw_primitive_begin", {"primitive 16777215"}},
      {"drawing", "draw_vertex", {"vertex 16777215"}},
      // Writes and sends.
      {"writes", "buffer_delete", {"buffer 0 1"}},
      {"writes", "file_write_real", {"written [", "]"}},
      {"writes", "network_destroy", {"next socket 1"}},
      {"writes", "zip_unzip", {"unpacked 0"}},
      // Game state.
      {"state", "alarm_set", {"alarm 0 -1"}},
      {"state", "variable_instance_set", {"named nothing undefined"}},
      {"state", "highscore_add", {"best 0"}},
      {"state", "array_set", {"element 0 1"}},
      // Through a struct's method: a function value of the built-in.
      {"method", "method draw_set_colour", {"method colour 255"}},
      {"method", "method buffer_delete", {"method buffer 0 1"}},
      // Surface 0 itself.
      {"surface 0", "surface_free", {"surface 0 1"}},
      {"surface 0", "surface_set_target", {"target -1", "created"}},
      // Input: the press would be read at the next step.
      {"input", "keyboard_key_press", {"any key 0", "done"}},
  };
  size_t at = 0;
  for (const Row& row : rows) {
    std::vector<std::string> lines{std::string("\nthrown stopped ") + row.builtin + "\n"};
    for (const std::string& line : row.after) lines.push_back("\n" + line + "\n");
    for (const std::string& line : lines) {
      size_t found = r.output.find(line, at);
      EXPECT_NE(std::string::npos, found) << row.family << ", " << row.builtin << ": missing " << line << "\n"
                                          << r.output;
      if (found != std::string::npos) at = found + line.size() - 1;
    }
  }
  EXPECT_EQ(std::string::npos, r.output.find("went on")) << r.output;
}

// A caption freed before the throwing text was read was freed again by the
// next caption; a vertex whose position threw kept the position marked as
// written, and the game could never finish that vertex.
TEST_F(ThrowingArgumentGameTest, WhatABuiltinHeldAcrossAThrowingReadIsWhole) {
  RunResult r = RunFixture("throwing_argument_holds.unx", {"-headless"});
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(outputcheck::InOrder(r.output, {"\nthrown stopped splash_set_caption\n", "caption set again\n",
                                              "thrown stopped vertex_position\n", "vertices 1\n", "done\n"}))
      << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("ERROR")) << r.output;
}

}  // namespace
