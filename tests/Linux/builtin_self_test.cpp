// Built-ins that read their instance, called where self is no instance: in a
// with over a structure and from a script-object game's room creation code
// (whose self is the global object). The runner runs each tool-made game with
// its window, as a user would; the built-ins answer as for a missing instance
// and the game ends itself.
#include <gtest/gtest.h>

#include <string>

#include "Linux/RunnerProcess.h"

namespace {

using runnerprocess::ReadFile;
using runnerprocess::RunResult;

class BuiltinSelfTest : public runnerprocess::RunnerProcessTest {};

TEST_F(BuiltinSelfTest, BuiltinsWithoutAnInstanceAnswerAsForNone) {
  struct Case {
    const char* game;
    const char* printed;  // in order, each after a line break
  } cases[] = {
      // skeleton_animation_get "", _set 0, _set_ext -1; the structure keeps
      // its a; the instance's own image_index is untouched
      {"self_skeleton_struct", "\n\n0\n-1\n1\n0\ndone\n"},
      // draw_tile and draw_tilemap draw (at depth 0) and give -1
      {"self_tile_struct", "\n-1\n-1\n1\ndone\n"},
      // room creation code: the skeleton built-ins, then the two draws
      {"self_room_code", "\n\n0\n-1\n-1\n-1\ndone\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.game);
    std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/" + c.game + ".unx").c_str());
    ASSERT_FALSE(game.empty());
    WriteGame("game.unx", game);
    RunResult r = Run({"-noerrors"});
    EXPECT_EQ(0, r.status) << r.output;
    EXPECT_NE(std::string::npos, r.output.find(c.printed)) << r.output;
    EXPECT_EQ(std::string::npos, r.output.find("ERROR")) << r.output;
  }
}

}  // namespace
