// The keyboard events of a running game: keys pressed and released by the
// game itself raise the Key Press, Key and Key Release events of every key
// code the frame looks at, including those above 128 (the shift keys, 255).
#include <gtest/gtest.h>

#include <string>

#include "Linux/RunnerProcess.h"

namespace {

using runnerprocess::ReadFile;
using runnerprocess::RunResult;

class KeyEventsTest : public runnerprocess::RunnerProcessTest {};

TEST_F(KeyEventsTest, EveryKeyRaisesItsPressHeldAndReleaseEvents) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/key_events.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({"-noerrors"}, true, 0);  // the game ends itself after its frames
  EXPECT_EQ(0, r.status) << r.output;
  ASSERT_NE(std::string::npos, r.output.find("\nended\n")) << r.output;
  for (int key : {65, 160, 161, 255}) {
    const std::string k = std::to_string(key);
    const size_t press = r.output.find("\npress " + k + "\n");
    const size_t held = r.output.find("\nkey " + k + "\n");
    const size_t release = r.output.find("\nrelease " + k + "\n");
    EXPECT_NE(std::string::npos, press) << k << "\n" << r.output;
    EXPECT_NE(std::string::npos, held) << k << "\n" << r.output;
    ASSERT_NE(std::string::npos, release) << k << "\n" << r.output;
    EXPECT_LT(press, release) << k;
    EXPECT_LT(held, release) << k;
  }
}

}  // namespace
