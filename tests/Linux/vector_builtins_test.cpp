// The runner started on a tool-made game whose room creation code adds a
// vector sprite file from the bundle and asks collision_shape about points
// inside and outside its shape.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Linux/RunnerProcess.h"
#include "Sprite/VectorData.h"

namespace {

using runnerprocess::ReadFile;
using runnerprocess::RunResult;

class VectorBuiltinsTest : public runnerprocess::RunnerProcessTest {};

TEST_F(VectorBuiltinsTest, AVectorFileBecomesASpriteWithItsShapes) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/vector_builtins.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  const std::vector<uint8_t> shape = SquaresSprite(6, 200, {0xFF0000FFu}, {{1, 0}});  // 10 x 10 px, shape id 1
  WriteGame("shape.zqs", std::string(shape.begin(), shape.end()));

  RunResult r = Run({"-headless", "-noerrors"});
  // Width 10, one frame, the point (5, 5) inside the shape, (25, 5) outside;
  // turned by 90 degrees the shape covers (5, -5), not (-5, 5). The square's
  // first triangle is (0,0) (10,0) (10,10): its edge from the second corner to
  // the third, the right edge (10, 5), is outside; its top edge (5, 0) inside.
  const char* expected[] = {"\n10\n", "\n1\n", "\n1\n", "\n0\n", "\n1\n", "\n0\n", "\n0\n", "\n1\n",
                            "\nvector done\n"};
  size_t at = 0;
  for (const char* line : expected) {
    size_t found = r.output.find(line, at);
    ASSERT_NE(std::string::npos, found) << "missing, in order: " << line << "\n" << r.output;
    at = found + 1;
  }
}

}  // namespace
