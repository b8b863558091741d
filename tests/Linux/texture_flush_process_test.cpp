// The runner started on a tool-made game that calls draw_texture_flush while
// the application surface and a surface of its own hold pixels.
#include <gtest/gtest.h>

#include <string>

#include "Linux/RunnerProcess.h"

namespace {

using runnerprocess::RunResult;

class TextureFlushProcessTest : public runnerprocess::RunnerProcessTest {};

// Surfaces have nothing to be rebuilt from: after the flush the white
// rectangle is still on the application surface, and the green surface is
// still green, drawn onto the screen and read directly (0xBBGGRR).
TEST_F(TextureFlushProcessTest, SurfacesKeepTheirPixels) {
  RunResult r = RunFixture("texture_flush_surfaces.unx", {"-noerrors"});
  EXPECT_EQ(0, r.status) << r.output;
  const char* expected =
      "\nscreen after flush 16777215\nsurface drawn after flush 65280\nsurface read after flush 65280\n";
  EXPECT_NE(std::string::npos, r.output.find(expected)) << r.output;
}

}  // namespace
