// The runner started on a tool-made game with an extension package bound to a
// library the tests build, copied into the game bundle beside the runner:
// initialisation functions before the first room, calls with numbers and
// texts from the room's creation code, an event the library posts, the
// finalisation functions at game end, and the refusals.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Linux/RunnerProcess.h"

namespace {

using runnerprocess::ReadFile;
using runnerprocess::RunResult;
namespace fs = std::filesystem;

class ExtensionProcessTest : public runnerprocess::RunnerProcessTest {
 protected:
  void SetUp() override {
    RunnerProcessTest::SetUp();
    game_ = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/extension_builtins.unx").c_str());
    ASSERT_FALSE(game_.empty());
    WriteGame("game.unx", game_);
    fs::copy_file(ZQ_EXTENSION_LIBRARY, folder_ / "assets" / "libext.so");
  }
  void TearDown() override {
    unsetenv("ZQ_EXT_FAIL");
    RunnerProcessTest::TearDown();
  }
  // True when every text appears in the output, in this order.
  static ::testing::AssertionResult InOrder(const std::string& output, const std::vector<std::string>& texts) {
    size_t at = 0;
    for (const std::string& text : texts) {
      size_t found = output.find(text, at);
      if (found == std::string::npos)
        return ::testing::AssertionFailure() << "missing, in order: " << text << "\n" << output;
      at = found + 1;
    }
    return ::testing::AssertionSuccess();
  }

  std::string game_;
};

TEST_F(ExtensionProcessTest, HeadlessGameCallsItsPackageFunctions) {
  RunResult r = Run({"-headless", "-noerrors"});
  EXPECT_TRUE(InOrder(r.output, {"Extension function ext_missing (ext_no_such_symbol in libext.so) could not be bound",
                                 "\ninit script\n", "ext: init b\n", "\n3.75\n", "\nfox:3\n", "\n5\n"}));
  EXPECT_EQ(std::string::npos, r.output.find("after the failed call")) << r.output;
  // The initialisation name is also a package function's: the script runs instead.
  EXPECT_EQ(std::string::npos, r.output.find("ext: init a")) << r.output;
  EXPECT_EQ(0, r.status) << r.output;
}

// The persistent room's instance is cleaned up, calling into the library,
// before the libraries are finalised.
TEST_F(ExtensionProcessTest, LibraryEventReachesTheInstanceAndFinalFunctionsRunAtGameEnd) {
  RunResult r = Run({"-noerrors"}, true, 0);
  EXPECT_TRUE(InOrder(r.output, {"\ninit script\n", "ext: init b\n", "\n3.75\n", "\nevent from\n", "\next\n",
                                 "\n7\n", "\ncleanup event ran\n", "\n42\n", "ext: final a\n", "ext: final b\n"}));
  EXPECT_EQ(std::string::npos, r.output.find("cleanup event ran", r.output.find("ext: final a"))) << r.output;
}

// A function whose binding failed answers 0 and the game goes on.
TEST_F(ExtensionProcessTest, CallingAFunctionWhoseBindingFailedAnswersZero) {
  setenv("ZQ_EXT_FAIL", "1", 1);
  RunResult r = Run({"-headless", "-noerrors"});
  EXPECT_TRUE(InOrder(r.output, {"could not be bound: calling it returns 0", "\n5\n", "\n0\n",
                                 "\nafter the failed call\n"}));
  EXPECT_EQ(std::string::npos, r.output.find("is not available")) << r.output;
  EXPECT_EQ(0, r.status) << r.output;
}

// An initialisation function that cannot be found stops the game before its
// first room starts.
TEST_F(ExtensionProcessTest, AFailedInitialisationStopsTheGameBeforeTheFirstRoom) {
  WriteGame("game.unx", ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/extension_init_missing.unx").c_str()));
  RunResult r = Run({"-headless", "-noerrors"});
  EXPECT_NE(std::string::npos, r.output.find("Could not locate initialization function ext_nowhere")) << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("first room")) << r.output;
  EXPECT_NE(-1, r.status) << "the runner exits: " << r.output;
}

// A package function declared with an argument count of -1 (any number) is
// read with its package and bound; calls with any number of arguments answer 0.
TEST_F(ExtensionProcessTest, AFunctionOfAnyArgumentCountIsBoundAndAnswersZero) {
  WriteGame("game.unx", ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/extension_any_count.unx").c_str()));
  RunResult r = Run({"-headless", "-noerrors"});
  EXPECT_TRUE(InOrder(r.output, {"\n0\n0\nwent on\n"}));
  EXPECT_EQ(std::string::npos, r.output.find("Chunk EXTN")) << r.output;
  EXPECT_EQ(0, r.status) << r.output;
}

// A package whose file count is -1 has no files, and a file whose function
// count is -1 no functions: the game loads and the other file's function is
// bound and called.
TEST_F(ExtensionProcessTest, NegativeFileAndFunctionCountsAreEmptyLists) {
  WriteGame("game.unx", ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/extension_negative_counts.unx").c_str()));
  RunResult r = Run({"-headless", "-noerrors"});
  EXPECT_TRUE(InOrder(r.output, {"\n5\n"}));
  EXPECT_EQ(std::string::npos, r.output.find("Chunk EXTN")) << r.output;
  EXPECT_EQ(0, r.status) << r.output;
}

// An initialisation script that keeps its self (the temporary instance) in a
// global: afterwards with over that value runs nothing (it ran on the freed
// instance), before and after an instance is made.
TEST_F(ExtensionProcessTest, AKeptTemporaryInstanceIsGoneAfterItsScript) {
  WriteGame("game.unx", ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/extension_keeps_temporary.unx").c_str()));
  RunResult r = Run({"-headless", "-noerrors"});
  EXPECT_EQ(std::string::npos, r.output.find("in with")) << r.output;
  EXPECT_EQ(0, r.status) << r.output;
}

TEST_F(ExtensionProcessTest, AGameFromTheSaveAreaBindsNoLibrary) {
  // The game and a library of the same name in the save area, started from there.
  fs::path area = folder_ / "home" / ".config" / "ExtBuiltins";
  fs::create_directories(area);
  std::ofstream(area / "game.unx", std::ios::binary) << game_;
  fs::copy_file(ZQ_EXTENSION_LIBRARY, area / "libext.so");
  RunResult r = Run({"-headless", "-noerrors", "-game", (area / "game.unx").string()});
  EXPECT_NE(std::string::npos, r.output.find("Extension packages not bound: the game data")) << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("ext: init b")) << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("\n3.75\n")) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("extension function 0 is not available")) << r.output;
}

}  // namespace
