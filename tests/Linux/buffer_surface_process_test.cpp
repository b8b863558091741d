// The runner started on a tool-made game whose room creation code reads a
// surface into a buffer with buffer_get_surface and uploads bytes back with
// buffer_set_surface.
#include <gtest/gtest.h>

#include <string>

#include "Linux/RunnerProcess.h"

namespace {

using runnerprocess::ReadFile;
using runnerprocess::RunResult;

class BufferSurfaceProcessTest : public runnerprocess::RunnerProcessTest {};

TEST_F(BufferSurfaceProcessTest, PixelsGoIntoTheBufferAndBack) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/buffer_surface.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({"-headless", "-noerrors"}, true, 0);
  // Red (FF 00 00 FF) from offset 2; byte 1 before it and byte 10 past the row
  // keep their zeros. Then pixel (1, 0) is the poked green, and pixel (0, 0)
  // the bytes 0 to 3: 00 00 FF 00, blue.
  const char* expected = "\nread back\n0\n255\n0\n255\n255\n0\nuploaded\n65280\n16711680\n";
  EXPECT_NE(std::string::npos, r.output.find(expected)) << r.output;
}

}  // namespace
