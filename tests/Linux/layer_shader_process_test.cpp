// The runner started on a tool-made game with two layers whose shader indices
// name no shader: the room is drawn for six frames, and each bad index is
// reported once instead of once a frame.
#include <gtest/gtest.h>

#include <string>

#include "Linux/RunnerProcess.h"

namespace {

using runnerprocess::ReadFile;
using runnerprocess::RunResult;

class LayerShaderProcessTest : public runnerprocess::RunnerProcessTest {};

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(LayerShaderProcessTest, ABadLayerShaderIsReportedOncePerIndex) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/layer_shader.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  // Not headless: a headless run ends once the first room has started, and
  // this game runs over frames until it ends itself.
  RunResult r = Run({"-noerrors"}, true, 0);
  ASSERT_NE(std::string::npos, r.output.find("\nsix frames\n")) << r.output;
  EXPECT_EQ(2, Count(r.output, "Illegal shader handle")) << r.output;
}

}  // namespace
