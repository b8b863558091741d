// The runner started on a tool-made game whose object's Create event calls
// the action built-ins: what they did, and what they reported, reaches the
// console in order.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Linux/RunnerProcess.h"

namespace {

using runnerprocess::ReadFile;
using runnerprocess::RunResult;

class ActionBuiltinsTest : public runnerprocess::RunnerProcessTest {};

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST_F(ActionBuiltinsTest, CreateEventCallsTheActionsInOrder) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/action_builtins.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({"-headless", "-noerrors"});
  const char* expected[] = {
      "\n110\n",          // relative move by (10, 0) from (100, 100)
      "\n10\n",           // two relative scores of 5
      "\nno more lives\n",
      "\nlives done\n",   // the second fall to 0 ran nothing
      "\n1\n",            // 3 and 3.000001 are equal within the epsilon
      "\n1\n",            // a die of one side
      "\n15\n",           // the script's five arguments added
      "Creating instance for non-existing object: 99",
      "The particle emitter must first be created.",
      "action_parttype_life: particle type slot 16 is outside 0..15.",
      "\ndestroyed\n",
      "\ncreate done\n",
  };
  size_t at = 0;
  for (const char* line : expected) {
    size_t found = r.output.find(line, at);
    ASSERT_NE(std::string::npos, found) << "missing, in order: " << line << "\n" << r.output;
    at = found + 1;
  }
  EXPECT_EQ(1u, Occurrences(r.output, "\nno more lives\n")) << r.output;
  EXPECT_EQ(1u, Occurrences(r.output, "\ndestroyed\n")) << r.output;
  // The saved game reached the save area.
  bool saved = false;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_ / "home"))
    saved = saved || (entry.path().filename() == "act.sav" && std::filesystem::file_size(entry.path()) > 0);
  EXPECT_TRUE(saved) << r.output;
}

// A number where an action takes a text is read as its text, and a script
// that does not exist runs nothing, reports nothing and leaves the run's
// status alone.
TEST_F(ActionBuiltinsTest, NumbersAreReadAsTextsAndAMissingScriptRunsNothing) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/action_text_arguments.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({"-headless"}, true, 0);
  EXPECT_EQ(0, r.status) << r.output;
  // The save under "5" exists; the captions are the numbers' texts.
  EXPECT_NE(std::string::npos, r.output.find("\n1\n42\n7\n3.50\nafter the script\n")) << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("must be a string")) << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("non-existing script")) << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("ERROR")) << r.output;
}

TEST_F(ActionBuiltinsTest, SoundActionsPlayStopAndAskThroughEitherSoundLayer) {
  struct Case {
    const char* game;
    bool reportsMissing;  // the legacy layer reports; the audio engine ignores
  };
  for (const Case& c : {Case{"action_sound_legacy", true}, Case{"action_sound_engine", false}}) {
    std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/" + c.game + ".unx").c_str());
    ASSERT_FALSE(game.empty());
    WriteGame("game.unx", game);
    RunResult r = Run({"-headless", "-noerrors"});
    // Playing, then stopped, then a sound that does not exist is not playing.
    size_t at = r.output.find("\n1\n0\n0\n");
    ASSERT_NE(std::string::npos, at) << c.game << "\n" << r.output;
    EXPECT_NE(std::string::npos, r.output.find("\nsounds done\n", at)) << c.game << "\n" << r.output;
    EXPECT_EQ(c.reportsMissing, r.output.find("Trying to play non-existing sound.") != std::string::npos)
        << c.game << "\n" << r.output;
    EXPECT_EQ(c.reportsMissing, r.output.find("Trying to stop non-existing sound.") != std::string::npos)
        << c.game << "\n" << r.output;
  }
}

}  // namespace

// Relative score and lives are held at the ends of the 32-bit range as the
// variables are (lives of 5 plus 2147483647 are 2147483647, and No More Lives
// does not run); the relative flag one instance's creation code sets reaches
// neither the next instance's creation code nor the room's; two billion life
// images draw the copies the window shows and the frame goes on.
TEST_F(ActionBuiltinsTest, RelativeAmountsAreHeldAndCreationCodeStartsAbsolute) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/action_relative_edges.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({}, true, 0);
  EXPECT_EQ(0, r.status) << r.output;
  for (const char* line : {"\nx 100\n", "\nlives 2147483647\n", "\nscore -2147483648\n", "\nroom relative 0\n",
                           "\npixel 4 16777215\n", "\npixel 60 16777215\n"})
    EXPECT_NE(std::string::npos, r.output.find(line)) << line << "\n" << r.output;
  EXPECT_EQ(0u, Occurrences(r.output, "no more lives")) << r.output;
}
