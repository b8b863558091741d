// The runner started on tool-made games whose room creation code calls the
// interaction built-ins that need no answer from a user: what they return
// and log reaches the release console in order, and the high scores they
// enter are there for the next run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Linux/RunnerProcess.h"

namespace {

using runnerprocess::ReadFile;
using runnerprocess::RunResult;

class InteractionBuiltinsTest : public runnerprocess::RunnerProcessTest {
 protected:
  // Runs the game once per text given, in the same save area: each run's
  // output holds its text.
  void ExpectRunsPrint(const char* fixture, const std::vector<std::string>& perRun) {
    std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/" + fixture).c_str());
    ASSERT_FALSE(game.empty());
    WriteGame("game.unx", game);
    for (const std::string& text : perRun) {
      RunResult r = Run({"-headless", "-noerrors"});
      EXPECT_NE(std::string::npos, r.output.find(text)) << text << "\n" << r.output;
    }
  }
};

TEST_F(InteractionBuiltinsTest, RoomCodePrintsThroughTheInteractionFamily) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/interaction_builtins.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({"-headless", "-noerrors"});
  const char* expected[] = {
      // High scores: an equal score goes after, a score that beats none is not entered.
      "\nann\n", "\ncat\n", "\n50\n", "\n<nobody>\n", "\n\n",
      // A clear gives the default name set by highscore_set_strings.
      "\nnobody here\n",
      // vk_nokey, vk_anykey, no key pressed, a code out of range.
      "\n1\n", "\n0\n", "\n1\n", "\n0\n",
      // A key map and its reset.
      "\n66\n", "\n65\n",
      // mb_none, mb_any, a button that does not exist.
      "\n1\n", "\n0\n", "\n0\n",
      "show_message_ext(str,but1,but2,but3) not impleneted\n", "\n1\n",
      "get_directory(dname) not implemented.\n", "\n\n",
      // No file dialog on this platform, then the menu's stand-in.
      "\n\n", "show_menu(str,default) not implemented.\n", "\n0\n",
      // Two queued dialogs get two ids in order.
      "\n0\n", "\n1\n", "\ndone\n",
  };
  size_t at = 0;
  for (const char* line : expected) {
    size_t found = r.output.find(line, at);
    ASSERT_NE(std::string::npos, found) << "missing, in order: [" << line << "]\n" << r.output;
    at = found + 1;
  }
}

// A score entered under an empty name is in the file the run leaves: the next
// run finds it (it was written with score 0), and the run after that still
// does (the second run's load had made it an entry without a name, saved as 0).
TEST_F(InteractionBuiltinsTest, AnEmptyNamesScoreIsKeptForTheNextRuns) {
  ExpectRunsPrint("highscore_empty_name.unx", {"\n0\nadded\n", "\n50\nadded\n", "\n50\nadded\n"});
}

// A name longer than 256 bytes is saved whole and read back whole at the next
// start, and so are the places below it.
TEST_F(InteractionBuiltinsTest, ALongNameAndThePlacesBelowItAreKeptForTheNextRun) {
  ExpectRunsPrint("highscore_long_name.unx", {"\n0\n0\nadded\n", "\n200\n100\nadded\n"});
}

}  // namespace
