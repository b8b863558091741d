// The keyboard events of a running game: keys pressed and released by the
// game itself raise the Key Press, Key and Key Release events of every key
// code the frame looks at, including those above 128 (the shift keys, 255),
// from the first room's Create event on; and the input a run records plays
// back, whatever its first bytes.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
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

// A key pressed in a Create event of the first room reaches the first frame
// as it does in any later room (the process's first latch copied the frame
// half over the press).
TEST_F(KeyEventsTest, AKeyPressedInTheFirstRoomsCreateEventReachesTheFirstFrame) {
  WriteGame("game.unx", ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/key_press_first_room.unx").c_str()));
  RunResult r = Run({"-noerrors"}, true, 0);
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("\npressed=1 held=1 lastkey=75\n")) << r.output;
}

// A recording whose first bytes are gzip's magic, because the game set its
// last character to chr(35615), plays back: it was read as compressed, failed,
// and the run went on with live input.
TEST_F(KeyEventsTest, ARecordingThatBeginsAsGzipDoesPlaysBack) {
  WriteGame("game.unx", ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/recording_gzip_magic.unx").c_str()));
  const std::string recording = (folder_ / "magic.rec").string();
  RunResult recorded = Run({"-noerrors", "-record", recording}, true, 0);
  ASSERT_EQ(0, recorded.status) << recorded.output;
  std::ifstream in(recording, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GE(bytes.size(), 2u);
  ASSERT_EQ("\x1f\x8b", bytes.substr(0, 2));
  const size_t frames = bytes.size() / 5086;
  ASSERT_EQ(frames * 5086, bytes.size());

  // One argument more: the game runs one frame past the recording's end.
  RunResult played = Run({"-noerrors", "-playback", recording, "more"}, true, 0);
  EXPECT_EQ(0, played.status) << played.output;
  EXPECT_EQ(std::string::npos, played.output.find("input is live again")) << played.output;
  EXPECT_EQ(std::string::npos, played.output.find("input stays live")) << played.output;
  EXPECT_NE(std::string::npos,
            played.output.find("Playback: the recording ended after " + std::to_string(frames) + " frames\n"))
      << played.output;
}

}  // namespace
