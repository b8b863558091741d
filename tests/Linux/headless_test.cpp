// "-headless": the process ends with the game's exit code right after the
// first room creation code that runs; rooms without creation code do not end
// it. The exit code the creation code sets is the status.
#include <gtest/gtest.h>

#include <string>

#include "Linux/RunnerProcess.h"

namespace {

using runnerprocess::ReadFile;
using runnerprocess::RunResult;

class HeadlessTest : public runnerprocess::RunnerProcessTest {};

TEST_F(HeadlessTest, TheRunEndsAfterTheFirstRoomCreationCode) {
  struct Case {
    const char* game;
    std::vector<std::string> arguments;
    bool endsByItself;  // else the test closes its window once it runs
    bool endsInsideTheRoomStart;
    int status;
  } cases[] = {
      {"headless_game.unx", {"-headless"}, true, true, 0},
      {"headless_game.unx", {}, false, false, 0},
      {"startup_game.unx", {"-headless"}, false, false, 0},  // its room has no creation code: it runs on
      {"headless_exit_game.unx", {"-headless"}, true, true, 3},  // the creation code calls game_end(3)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.game) + (c.arguments.empty() ? "" : " -headless"));
    std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/" + c.game).c_str());
    ASSERT_FALSE(game.empty());
    WriteGame("game.unx", game);
    RunResult r = Run(c.arguments, true, c.endsByItself ? 0 : 2);
    EXPECT_EQ(c.status, r.status) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("Zarq Games Runner")) << r.output;
    // The memory total is printed once the first room has started.
    EXPECT_EQ(!c.endsInsideTheRoomStart, r.output.find("Total memory used = ") != std::string::npos) << r.output;
  }
}

// A first room without creation code runs its frames; the run ends right
// after the creation code of the room the game goes to later, before that
// room's Room Start events.
TEST_F(HeadlessTest, ALaterRoomsCreationCodeEndsTheRun) {
  WriteGame("game.unx", ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/headless_later_creation_code.unx").c_str()));
  // It must end by itself: its window is never closed for it.
  RunResult r = Run({"-headless"}, true, 0);
  EXPECT_EQ(0, r.status) << r.output;
  const size_t loop = r.output.find("Entering main loop.\n");
  ASSERT_NE(std::string::npos, loop) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("\n1\n2\ncc\n", loop)) << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("rsR")) << r.output;
}

// Script-object mode end to end: a value thrown in the room's creation code is
// caught by its try block, comparisons follow the script-object rules
// (2 === true is false), and a value that nothing catches is reported through
// the runner's error report with the text of the value.
TEST_F(HeadlessTest, ScriptObjectExceptionsInTheFirstRoom) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/script_object_headless.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({"-headless"});
  size_t caught = r.output.find("thrown and caught\n");
  // The comparison's bool is printed as the engine prints bools (0).
  size_t compared = r.output.find("thrown and caught\n0\n");
  size_t report = r.output.find("Unable to find a handler for exception x\nNO CALLSTACK\n");
  EXPECT_NE(std::string::npos, caught) << r.output;
  EXPECT_NE(std::string::npos, compared) << r.output;
  EXPECT_NE(std::string::npos, report) << r.output;
  EXPECT_LT(compared, report) << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("not reached")) << r.output;
}

// The standard objects from a game's own code: String, RegExp and Date methods
// called on the creation code's values, their answers printed in order.
TEST_F(HeadlessTest, ScriptObjectTextMethodsInTheFirstRoom) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/script_object_text_headless.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({"-headless"});
  // "a" U+1F600 "b" is four units; lastIndexOf("bc") in "abcabc"; the
  // upper case of "\u00e9t\u00e9"; a split joined again; a global replace;
  // the ISO text of the time value -1; then < between the lone bytes of
  // \u00e9 and \u0109 (C3 A9 and C4 89), incomplete sequences that decode
  // alike and so are ordered by their bytes: C3 before C4, 89 before A9.
  EXPECT_NE(std::string::npos,
            r.output.find("4\n4\n\xC3\x89T\xC3\x89\nx+y+z\na#b#c\n1969-12-31T23:59:59.999Z\n1\n0\n0\n1\n"))
      << r.output;
}

// Functions made by bind, called from a game's own code: a bound script
// function sees the bound this (while other stays the caller's: "0" for
// other === this) and takes the bound argument before the call's own; binding
// it again adds arguments after those and keeps the first this; a bound native
// function (Math.max) takes its bound argument too.
TEST_F(HeadlessTest, BoundFunctionsCalledFromTheFirstRoom) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/script_object_bound_calls.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({"-headless"});
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("fennet\n40\n2\n0\n42\nfennet\n40\n7\n0\n47\n5\n9\n")) << r.output;
}

// Script-object mode: global "resource" names every resource with its index;
// a room named like an object takes the name over (rooms come later); the
// audio engine's sounds are there by their names.
TEST_F(HeadlessTest, ScriptObjectGamesNameTheirResourcesInTheResourceObject) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/script_object_resources.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({"-headless"});
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("\n4\n1\n0\n1\n0\n")) << r.output;
}

}  // namespace
