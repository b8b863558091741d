// The runner started on tool-made games that save themselves to a file in
// their save area and load it: the next frame step brings the saved values
// back (also from a game's buffer with its own alignment), and a load still
// queued when a game ends goes with it. What the saving step changed but had
// not yet applied comes back too, and a save made with another count of
// globals is refused for that reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Linux/OutputChecks.h"
#include "Linux/RunnerProcess.h"

namespace {

using runnerprocess::ReadFile;
using runnerprocess::RunResult;

class SaveGameTest : public runnerprocess::RunnerProcessTest {};

TEST_F(SaveGameTest, ALoadBringsBackTheSavedStateAtTheNextStep) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/save_game.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({"-noerrors"}, true, 0);
  EXPECT_EQ(0, r.status) << r.output;
  // Score, global and instance variable as saved; the second load in the
  // same step was refused; a missing file is reported.
  const char* expected[] = {"WARNING: Load game being ignored due to load game already queued\n", "\n42\n",
                            "\nbefore\n", "\n5\n", "WARNING: Game load failed, missing.sav not found\n"};
  size_t at = 0;
  for (const char* line : expected) {
    size_t found = r.output.find(line, at);
    ASSERT_NE(std::string::npos, found) << "missing, in order: " << line << "\n" << r.output;
    at = found + 1;
  }
  // The file is in the save area and starts with the format's version.
  std::string saved;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_ / "home"))
    if (entry.path().filename() == "slot.sav") saved = ReadFile(entry.path().c_str());
  ASSERT_GE(saved.size(), 4u) << r.output;
  EXPECT_EQ(std::string("\x54\x03\x00\x00", 4), saved.substr(0, 4));
}

// A buffer with alignment 8 holds the saved values as the game's own
// buffer_read finds them (each at the alignment), and loads back from there.
TEST_F(SaveGameTest, ASaveIntoAnAlignedBufferKeepsItsAlignmentAndLoadsBack) {
  RunResult r = RunFixture("save_buffer_aligned.unx", {"-noerrors"});
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(outputcheck::InOrder(r.output, {"\nlayout\n42\n3\n", "\nloaded\n42\n"})) << r.output;
}

// A game that queues a load and ends in the same step, with "-exit" naming
// another game: the load is dropped with the game that queued it, and the
// next game keeps its own score (it was given the first game's 77).
TEST_F(SaveGameTest, ALoadQueuedWhenTheGameEndsIsNotAppliedToTheNextGame) {
  for (const char* name : {"save_load_first.unx", "save_load_next.unx"}) {
    std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/" + name).c_str());
    ASSERT_FALSE(game.empty()) << name;
    WriteGame(std::string(name) == "save_load_first.unx" ? "game.unx" : name, game);
  }
  RunResult r = Run({"-noerrors", "-exit", "save_load_next.unx"}, true, 0);
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(outputcheck::InOrder(r.output, {"\nfirst ends\n", "\nnext step\n0\n"})) << r.output;
}

// Saved in the step that deactivated every instance but the saver, set
// oBox's depth to 50 and activated oOther again: after the load oBox is
// deactivated and comes back with activate_all (it once stayed on the active
// list, out of reach, and instance_number stayed 0), oOther is active (it
// stayed on the deactivated list), the depth is 50 (it came back 0), and
// oBox keeps the visible 0 and solid 1 of its own (it took its object's).
TEST_F(SaveGameTest, ALoadKeepsWhatTheSavingStepChanged) {
  RunResult r = RunFixture("save_pending_changes.unx", {"-noerrors"});
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(outputcheck::InOrder(r.output, {"\nloaded\n0\n1\nactivated\n1\n50\n0\n1\n"})) << r.output;
}

// Pointers saved in globals and an instance variable load back as the same
// pointers: pointer_null, ptr(1234) and pointer_invalid (they loaded as
// undefined, and p1 == pointer_null was false).
TEST_F(SaveGameTest, PointersLoadBackUnchanged) {
  RunResult r = RunFixture("save_pointers.unx", {"-noerrors"});
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(outputcheck::InOrder(r.output, {"\ninstance var ip after load:\nptr\nafter load:\nptr\n(nil)\nptr\n"
                                              "0x4d2\nptr\n0xffffffffffffffff\np1 == pointer_null:\n1\n"}))
      << r.output;
}

// A game that saved with one global, and a game of the same name (the same
// save area) with three that loads the file, run as a game change: the load
// says the save game format has changed (it was refused naming the saved
// global flags as damaged, and the game went on).
TEST_F(SaveGameTest, ASaveWithAnotherCountOfGlobalsSaysItsFormatHasChanged) {
  for (const char* name : {"save_globals_count.unx", "save_globals_more.unx"}) {
    std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/" + name).c_str());
    ASSERT_FALSE(game.empty()) << name;
    WriteGame(std::string(name) == "save_globals_count.unx" ? "game.unx" : name, game);
  }
  RunResult r = Run({"-noerrors", "-exit", "save_globals_more.unx"}, true, 0);
  EXPECT_TRUE(outputcheck::InOrder(r.output, {"\nsaved\n", "\nloading\n", "Save game format has changed"}))
      << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("still running")) << r.output;
}

}  // namespace
